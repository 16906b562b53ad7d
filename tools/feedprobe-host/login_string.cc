#include "login_string.h"

#include <cstdint>
#include <vector>

namespace fphost {
namespace {

constexpr uint32_t kScrambleMask = 0x5A3C96E1;

// The plug-in's scrambler: a shift register whose low bit decides, bit by bit, whether the
// byte's bit flips; running it again with the same state sequence undoes it.
uint8_t Unscramble(uint8_t byte, uint32_t& state) {
  for (uint8_t bit = 0x80; bit != 0; bit >>= 1) {
    if (state & 1u) {
      state = (state >> 1) ^ kScrambleMask;
      byte ^= bit;
    } else {
      state >>= 1;
    }
  }
  return byte;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The plain login string of a scrambled form; the text itself when it is not one.
std::string Unscrambled(const std::string& text) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    int high = HexDigit(text[i]);
    int low = HexDigit(text[i + 1]);
    if (high < 0 || low < 0) return text;
    bytes.push_back(static_cast<uint8_t>(high * 16 + low));
  }
  // An odd last character is the empty text's "e" marker.
  if (bytes.size() < 4) return text;
  uint32_t state = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) |
                   (uint32_t{bytes[2]} << 8) | bytes[3];
  std::string plain;
  for (size_t i = 4; i < bytes.size(); ++i) plain += static_cast<char>(Unscramble(bytes[i], state));
  return plain;
}

}  // namespace

std::optional<LoginFields> ReadLoginString(const std::string& text) {
  const std::string plain = Unscrambled(text);
  // Values stand verbatim between the keys: each ends two characters (quotation mark and
  // space) before the next key, the last one before the closing quotation mark.
  const char* keys[] = {"username=\"", " password=\"", " port=\"", " useHttps=\"", " account=\""};
  if (plain.rfind(keys[0], 0) != 0 || plain.size() < 2 || plain.back() != '"') return std::nullopt;
  std::vector<std::string> values;
  size_t start = std::string(keys[0]).size();
  const size_t end = plain.size() - 1;
  for (size_t k = 1; k < 5 && start <= end; ++k) {
    size_t next = plain.find(keys[k], start);
    if (next == std::string::npos || next > end) break;
    values.push_back(plain.substr(start, next - 1 - start));
    start = next + std::string(keys[k]).size();
  }
  if (start <= end) values.push_back(plain.substr(start, end - start));
  if (values.size() < 2) return std::nullopt;
  values.resize(4);
  return LoginFields{values[0], values[1], values[2], values[3]};
}

}  // namespace fphost
