#!/usr/bin/env python3
"""Writes feedprobe.ico, the icon of the tree items: a small bar chart in a frame, in 16
colours, at 32 x 32 and 16 x 16 pixels. Run it again after changing the drawing."""
import os
import struct

# The 16-colour palette as (blue, green, red, 0) entries.
PALETTE = [
    (0, 0, 0), (0, 0, 128), (0, 128, 0), (0, 128, 128), (128, 0, 0), (128, 0, 128),
    (128, 128, 0), (192, 192, 192), (128, 128, 128), (0, 0, 255), (0, 255, 0),
    (0, 255, 255), (255, 0, 0), (255, 0, 255), (255, 255, 0), (255, 255, 255),
]
TRANSPARENT, BLACK, NAVY, GREEN, YELLOW, AQUA, WHITE = None, 0, 4, 10, 11, 14, 15


def pixel(x, y, size):
    """The colour at (x, y), y counted from the top, in a drawing scaled to size."""
    u, v = x * 16 // size, y * 16 // size  # the drawing is made on a 16 x 16 grid
    if u in (0, 15) or v in (1, 14):
        return BLACK if 1 <= v <= 14 else TRANSPARENT
    if v == 0 or v == 15:
        return TRANSPARENT
    if v == 12:
        return WHITE  # the chart's base line
    for left, top, colour in ((3, 7, GREEN), (7, 4, YELLOW), (11, 9, AQUA)):
        if left <= u < left + 3 and top <= v < 12:
            return colour
    return NAVY


def image(size):
    """One icon image: header, palette, colour bitmap and transparency mask, bottom row first."""
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 4, 0, 0, 0, 0, 16, 0)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for b, g, r in PALETTE)
    colour_row = (size * 4 + 31) // 32 * 4
    mask_row = (size + 31) // 32 * 4
    colours, mask = b"", b""
    for y in reversed(range(size)):
        row = [pixel(x, y, size) for x in range(size)]
        nibbles = bytearray(colour_row)
        bits = bytearray(mask_row)
        for x, colour in enumerate(row):
            if colour is None:
                bits[x // 8] |= 0x80 >> (x % 8)
            else:
                nibbles[x // 2] |= colour << (4 if x % 2 == 0 else 0)
        colours += bytes(nibbles)
        mask += bytes(bits)
    return header + palette + colours + mask


def main():
    images = [image(32), image(16)]
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = len(directory) + 16 * len(images)
    entries = b""
    for size, data in zip((32, 16), images):
        entries += struct.pack("<BBBBHHII", size, size, 16, 0, 1, 4, len(data), offset)
        offset += len(data)
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "feedprobe.ico")
    with open(path, "wb") as out:
        out.write(directory + entries + b"".join(images))


if __name__ == "__main__":
    main()
