/*
 * Turns catalogue messages and exceptions into texts for the host. Formatted messages go into the
 * host's fixed buffer or into a last-error record, and CurrentExceptionText names the exception
 * being handled.
 */
#include "feedprobe/common/error_reporting.h"

#include <cstring>

#include "xmlmonitorshared/exceptions.h"

namespace feedprobe {

// Example: "abcdef" with capacity 4 copies "abcd", and then the last byte becomes NUL, leaving
// "abc".
void CopyToFailureBuffer(char* buffer, int32_t capacity, const std::string& text) {
  if (buffer == nullptr || capacity < 1) return;
  size_t size = static_cast<size_t>(capacity);
  size_t length = std::min(text.size(), size);
  std::memcpy(buffer, text.data(), length);
  std::memset(buffer + length, 0, size - length);
  buffer[size - 1] = '\0';
}

void ReportError(char* buffer, int32_t capacity, int32_t number,
                 std::initializer_list<platform::MessageArg> args) {
  // The check comes before formatting, so no message is built when there is no buffer to hold it.
  if (buffer == nullptr || capacity < 1) return;
  CopyToFailureBuffer(buffer, capacity, platform::ProcessCatalogue().Format(number, args));
}

void ReportToRecord(LastErrorRecord& record, int32_t status, int32_t number,
                    std::initializer_list<platform::MessageArg> args) {
  std::string text = platform::ProcessCatalogue().Format(number, args);
  record.Set(status, text.c_str());
}

// Must be called while an exception is being handled: the bare throw rethrows it so the catches
// below can tell its kind.
std::string CurrentExceptionText() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (CVkBaseException& e) {
    // The exception's conversion to a C string gives its text; a null text falls back to the class
    // name.
    const char* text = *e;
    return text ? text : "CVkBaseException";
  } catch (...) {
    return "unknown exception";
  }
}

}  // namespace feedprobe
