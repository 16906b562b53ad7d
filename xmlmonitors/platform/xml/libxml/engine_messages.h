// Messages of libxml2 and libxslt. libxml2 keeps its error handlers per thread: every engine
// call installs its own for the duration of the call and restores the previous ones. libxslt has
// one process-wide handler, installed once, that routes to the calling thread's log; outside an
// engine call of this copy of the plug-in it drops the message (it never hands it to a handler
// that might belong to a module that has since been unloaded). With two copies loaded, the later
// one's handler wins and the earlier one's compile messages are lost; its failures still report
// a general text.
#pragma once

#include <libxml/xmlerror.h>
#include <libxslt/security.h>

#include <cstdarg>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/xml/libxml/xml_chars.h"

namespace platform::xml {

constexpr size_t kMaxLogText = 4096;

void AppendBounded(std::string& to, const std::string& text);

struct ErrorLog {
  int code = 0;
  int line = 0;
  std::string file;    // where the first error is, when the parser knows
  std::string reason;  // first error of the call
  std::string text;    // free-form messages (libxslt, generic libxml2 output)

  void AddError(int error_code, int error_line, const char* message,
                const char* error_file = nullptr) {
    if (code != 0) return;
    code = error_code != 0 ? error_code : XML_ERR_INTERNAL_ERROR;
    line = error_line;
    file = error_file != nullptr ? error_file : "";
    reason = WithoutTrailingBreaks(message ? message : "");
  }
  void AddText(const std::string& message) { AppendBounded(text, message); }
  std::string Describe(const char* fallback) const {
    if (!reason.empty()) return reason;
    std::string free_text = WithoutTrailingBreaks(text);
    return free_text.empty() ? std::string(fallback) : free_text;
  }
};

// "file line 3", leaving out what is not known.
std::string Place(const std::string& file, int line);

// "file line 3: reason".
std::string Located(const std::string& file, int line, const std::string& reason);

// Messages put together line by line, each line trimmed, joined by "; " (by " " after a full
// stop); lines that begin with `skip` (when given) are left out.
std::string JoinedLines(const std::string& text, std::string_view skip = {});

// A printf-style message of libxml2 or libxslt, cut to 1023 bytes.
std::string FormatMessage(const char* format, va_list args);

// Process-wide set-up of libxml2 and libxslt, done once; undone when this module unloads.
class EngineGlobals {
 public:
  static EngineGlobals& Get();
  ~EngineGlobals();
  bool ready() const { return prefs_ != nullptr; }
  xsltSecurityPrefsPtr prefs() const { return prefs_; }

 private:
  void Init();

  std::once_flag once_;
  xsltSecurityPrefsPtr prefs_ = nullptr;
};

// One call into the engine on this thread: messages go to `log`, never to a standard stream.
class EngineCall {
 public:
  explicit EngineCall(ErrorLog* log);
  ~EngineCall();
  EngineCall(const EngineCall&) = delete;
  EngineCall& operator=(const EngineCall&) = delete;

 private:
  ErrorLog* saved_log_;
  xmlStructuredErrorFunc saved_structured_;
  void* saved_structured_context_;
  xmlGenericErrorFunc saved_generic_;
  void* saved_generic_context_;
};

}  // namespace platform::xml
