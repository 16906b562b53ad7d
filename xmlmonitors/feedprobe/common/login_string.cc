/*
 * Builds and splits the attribute-style login string and converts it to and from its scrambled
 * hexadecimal form. ScrambleByte is the shared core: the bits it flips depend only on the state,
 * never on the byte. Encoding and decoding therefore start from the same seed and run the same
 * state sequence, so decoding undoes encoding. Every result is allocated in the shared heap.
 */
#include "feedprobe/common/login_string.h"

#include <cstring>
#include <ctime>
#include <vector>

#include "platform/support/host_services.h"
#include "xmlmonitorshared/format_string.h"

namespace feedprobe {
namespace {

constexpr uint32_t kFeedbackMask = 0x5A3C96E1u;
constexpr size_t kTwoFieldLength = 23;   // username="" password=""
constexpr size_t kFourFieldLength = 43;  // ... port="" useHttps=""

// Gives -1 for any character that is not a hexadecimal digit of either case.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Always allocates length + 1 bytes, so a zero length gives a one-byte empty string. Null only
// when the shared heap has no room.
char* CopyToSharedHeap(const char* data, size_t length) {
  auto* copy = static_cast<char*>(platform::SharedAlloc(length + 1));
  if (copy == nullptr) return nullptr;
  if (length > 0) std::memcpy(copy, data, length);
  copy[length] = '\0';
  return copy;
}

}  // namespace

std::string FormatUserData(const char* user, const char* password, const char* port,
                           const char* use_https, const char* account) {
  auto text = [](const char* value) { return value ? value : ""; };
  if (account != nullptr) {
    return StringPrintf(R"(username="%s" password="%s" port="%s" useHttps="%s" account="%s")",
                        text(user), text(password), text(port), text(use_https), account);
  }
  return StringPrintf(R"(username="%s" password="%s" port="%s" useHttps="%s")", text(user),
                      text(password), text(port), text(use_https));
}

// Values are found by searching for the keys in a fixed order, not by matching quotes, so a quote
// inside a value stays part of it.
void ParseUserData(const char* text, std::string* user, std::string* password, std::string* port,
                   std::string* use_https, std::string* account) {
  std::string line = text ? text : "";
  if (line.size() < kTwoFieldLength) return;
  // Dropping the last character lets the last value run to the end. A text without a closing quote
  // loses a real character instead, as in the test's "...her".
  line.pop_back();  // the closing quotation mark

  // Each key found ends the previous value two characters before it (quote and blank).
  const size_t value_start = 10;  // length of username="
  std::vector<std::string> keys = {"password=\""};
  std::vector<std::string*> outputs = {user, password};
  // The later keys are searched for only when the text is at least as long as the empty four-field
  // form, 43 characters (42 after the pop).
  if (line.size() + 1 >= kFourFieldLength) {
    keys.insert(keys.end(), {"port=\"", "useHttps=\"", "account=\""});
    outputs.insert(outputs.end(), {port, use_https, account});
  }
  size_t start = value_start;
  size_t index = 0;
  for (; index < keys.size(); ++index) {
    // Once start is past the end, find is not called and the key counts as missing.
    size_t found = start <= line.size() ? line.find(keys[index], start) : std::string::npos;
    if (found == std::string::npos) break;
    // Example: in username="u" password=..., start is 10 and password=" is found at 13, so end is
    // 11 and the value is "u". A key found less than two characters after start gives an empty
    // value.
    size_t end = found >= start + 2 ? found - 2 : start;
    if (outputs[index]) *outputs[index] = line.substr(start, end - start);
    // The next value starts right after the key's opening quote.
    start = found + keys[index].size();
  }
  // The last value found runs to the end. Without the optional account key the account
  // output stays as it was; a missing required key empties every value after it.
  if (outputs[index]) *outputs[index] = start <= line.size() ? line.substr(start) : "";
  bool only_account_missing = keys.size() == 4 && index == 3;
  if (!only_account_missing) {
    for (size_t rest = index + 1; rest < outputs.size(); ++rest)
      if (outputs[rest]) outputs[rest]->clear();
  }
}

// Goes from the high bit down. Each step shifts the state right; when the bit shifted out was 1,
// the step mixes in the feedback mask and flips that bit of the byte.
uint8_t ScrambleByte(uint8_t byte, uint32_t& state) {
  for (uint8_t mask = 0x80; mask != 0; mask >>= 1) {
    if (state & 1u) {
      state = (state >> 1) ^ kFeedbackMask;
      byte ^= mask;
    } else {
      state >>= 1;
    }
  }
  return byte;
}

char* EncodeLoginString(const char* text, int32_t length) {
  return EncodeLoginStringAt(text, length, static_cast<uint32_t>(std::time(nullptr)));
}

char* EncodeLoginStringAt(const char* text, int32_t length, uint32_t seconds) {
  static const char kHex[] = "0123456789abcdef";
  // A zero state would never flip a bit, so a zero clock is replaced by seed 1.
  uint32_t seed = seconds == 0 ? 1 : seconds;
  size_t size = text == nullptr ? 0 : length < 0 ? std::strlen(text) : static_cast<size_t>(length);
  // Room for 8 seed digits, 2 digits per byte, then "e" and the NUL: an empty text needs exactly
  // 10 bytes.
  auto* out = static_cast<char*>(platform::SharedAlloc((size + 5) * 2));
  if (out == nullptr) return nullptr;

  size_t at = 0;
  auto put = [&](uint8_t byte) {
    out[at++] = kHex[byte >> 4];
    out[at++] = kHex[byte & 0x0F];
  };
  // The seed goes first, most significant byte first: 0x01020304 gives "01020304".
  for (int shift = 24; shift >= 0; shift -= 8) put(static_cast<uint8_t>(seed >> shift));
  uint32_t state = seed;
  for (size_t i = 0; i < size; ++i) put(ScrambleByte(static_cast<uint8_t>(text[i]), state));
  // The "e" makes the empty text's form odd in length, so decoding can tell it from the seed
  // alone.
  if (size == 0 && text != nullptr) out[at++] = 'e';
  out[at] = '\0';
  return out;
}

char* DecodeLoginString(const char* text, int32_t* length) {
  if (length) *length = 0;
  if (text == nullptr) return nullptr;
  size_t size = std::strlen(text);
  bool all_hex = size > 0;
  for (size_t i = 0; i < size && all_hex; ++i) all_hex = HexDigit(text[i]) >= 0;
  size_t pairs = size / 2;
  // Any text that is not all hexadecimal, or has fewer than 8 digits, comes back as a copy with
  // its own length. Any all-hex text of 10 or more digits is taken to be scrambled.
  if (!all_hex || pairs < 4) {
    if (length) *length = static_cast<int32_t>(size);
    return CopyToSharedHeap(text, size);
  }
  // Exactly four pairs is a bare seed: null when nothing follows, the empty text when one odd
  // digit follows.
  if (pairs == 4) return size > 8 ? CopyToSharedHeap("", 0) : nullptr;

  // An odd last digit is dropped by the pair count: "0000000741a" decodes the pair "41" and
  // ignores "a".
  std::vector<uint8_t> bytes(pairs);
  for (size_t i = 0; i < pairs; ++i)
    bytes[i] = static_cast<uint8_t>(HexDigit(text[2 * i]) << 4 | HexDigit(text[2 * i + 1]));
  // The first four bytes rebuild the seed big-endian, the state that encoding started from.
  uint32_t state = static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
                   static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
  std::string plain;
  plain.reserve(pairs - 4);
  for (size_t i = 4; i < pairs; ++i) plain += static_cast<char>(ScrambleByte(bytes[i], state));
  if (length) *length = static_cast<int32_t>(plain.size());
  return CopyToSharedHeap(plain.data(), plain.size());
}

}  // namespace feedprobe
