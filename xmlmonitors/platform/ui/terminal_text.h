// UTF-8 text on the terminal, measured in code points (one cell each).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace platform::ui::terminal {

std::size_t CodePoints(const std::string& text);
// Byte offset of code point n (the size when the text is shorter).
std::size_t OffsetOf(const std::string& text, std::size_t n);
// count code points from code point from.
std::string Slice(const std::string& text, std::size_t from, std::size_t count);
std::string EncodeUtf8(wchar_t wide);
// UTF-8 to wide characters without the locale's help; a broken sequence gives U+FFFD.
std::wstring DecodeUtf8(const std::string& text);
// Word-wraps text into lines of at most width code points.
std::vector<std::string> Wrap(const std::string& text, int width);

}  // namespace platform::ui::terminal
