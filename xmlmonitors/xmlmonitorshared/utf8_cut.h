// Cutting UTF-8 text to a byte limit without splitting a character, so that a cut field is
// still valid UTF-8 when its text was.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The longest prefix length of at most limit bytes that ends at a character boundary. Bytes
// that are not valid UTF-8 count as characters of their own, so a broken text loses at most
// what a valid one would.
std::size_t Utf8CutLength(std::string_view text, std::size_t limit);

// The text cut to at most limit bytes at a character boundary.
std::string Utf8Cut(std::string_view text, std::size_t limit);
