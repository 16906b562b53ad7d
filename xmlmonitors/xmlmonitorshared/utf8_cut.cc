#include "xmlmonitorshared/utf8_cut.h"

namespace {

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The number of bytes of the character that the lead byte starts; 1 for a byte that starts
// none.
std::size_t SequenceLength(char lead) {
  const auto byte = static_cast<unsigned char>(lead);
  if (byte >= 0xF0 && byte <= 0xF4) return 4;
  if (byte >= 0xE0 && byte <= 0xEF) return 3;
  if (byte >= 0xC2 && byte <= 0xDF) return 2;
  return 1;
}

}  // namespace

std::size_t Utf8CutLength(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text.size();
  // Step back over at most three continuation bytes to the start of the character that the
  // limit falls into; cut before it when it does not end within the limit.
  std::size_t start = limit;
  while (start > 0 && limit - start < 3 && IsContinuation(text[start])) --start;
  if (!IsContinuation(text[start]) && start + SequenceLength(text[start]) > limit) {
    // Cut before the lead byte only when its continuation bytes are really there: a broken
    // sequence is a run of single bytes, and the limit falls between them.
    std::size_t end = start + 1;
    while (end < text.size() && end - start < SequenceLength(text[start]) &&
           IsContinuation(text[end]))
      ++end;
    if (end - start == SequenceLength(text[start])) return start;
  }
  return limit;
}

std::string Utf8Cut(std::string_view text, std::size_t limit) {
  return std::string(text.substr(0, Utf8CutLength(text, limit)));
}
