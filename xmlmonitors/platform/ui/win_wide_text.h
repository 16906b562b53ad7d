// UTF-8 text of the toolkit to and from the UTF-16 text of the Windows controls.
#pragma once

#include <string>

namespace platform::ui {

// Broken UTF-8 or UTF-16 gives U+FFFD where it is broken.
std::wstring Widen(const std::string& text);
std::string Narrow(const std::wstring& text);

}  // namespace platform::ui
