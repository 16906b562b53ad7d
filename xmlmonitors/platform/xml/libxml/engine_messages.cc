/*
 * Routes libxml2 and libxslt messages into the ErrorLog of the current engine call on this thread,
 * and sets up both engines once per process. EngineGlobals::Get runs Init under a once flag; Init
 * installs forbidding security preferences as the default, libxslt's process-wide message handler
 * and a node-set extension. Its destructor undoes these when the module unloads. EngineCall saves
 * this thread's libxml2 handlers and log, points them at its own log, and restores them when it
 * ends. The free functions format messages and keep them bounded.
 */
#include "platform/xml/libxml/engine_messages.h"

#include <libxml/parser.h>
#include <libxslt/extensions.h>
#include <libxslt/extra.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltutils.h>

#include <cstdio>
#include <sstream>

namespace platform::xml {
namespace {

// Log of the innermost EngineCall on this thread; null outside any call, and then both handlers
// drop the message.
thread_local ErrorLog* t_log = nullptr;

void OnStructuredError(void*, xmlErrorPtr error) {
  // Warnings are dropped, and AddError keeps only the first error of a call, so later errors never
  // overwrite it.
  if (t_log == nullptr || error == nullptr || error->level < XML_ERR_ERROR) return;
  t_log->AddError(error->code, error->line, error->message, error->file);
}

// Serves both libxml2's per-thread generic handler and libxslt's process-wide one.
void OnGenericMessage(void*, const char* format, ...) {
  if (t_log == nullptr || format == nullptr) return;
  va_list args;
  va_start(args, format);
  std::string text = FormatMessage(format, args);
  va_end(args);
  t_log->AddText(text);
}

}  // namespace

void AppendBounded(std::string& to, const std::string& text) {
  // Adds only what fits under kMaxLogText: with 4000 bytes held, a 200-byte text adds 96 bytes;
  // once full, nothing is added.
  if (to.size() < kMaxLogText) to.append(text, 0, kMaxLogText - to.size());
}

std::string Place(const std::string& file, int line) {
  std::string place = file;
  if (line > 0) place += (place.empty() ? "line " : " line ") + std::to_string(line);
  return place;
}

std::string Located(const std::string& file, int line, const std::string& reason) {
  std::string place = Place(file, line);
  // With no place known, the reason stands alone, without a leading ": ".
  return place.empty() ? reason : place + ": " + reason;
}

std::string JoinedLines(const std::string& text, std::string_view skip) {
  std::string joined;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // Also removes the '\r' that getline leaves on CRLF text.
    line = WithoutTrailingBreaks(line);
    size_t start = line.find_first_not_of(' ');
    // The skip test looks at the untrimmed line. "a.\nb\n c" gives "a. b; c".
    if (start == std::string::npos || (!skip.empty() && line.starts_with(skip))) continue;
    // A sentence needs no other separator.
    if (!joined.empty()) joined += joined.back() == '.' ? " " : "; ";
    joined += line.substr(start);
  }
  return joined;
}

std::string FormatMessage(const char* format, va_list args) {
  char buffer[1024];
  // Messages longer than 1023 bytes are cut.
  std::vsnprintf(buffer, sizeof buffer, format, args);
  return buffer;
}

EngineGlobals& EngineGlobals::Get() {
  static EngineGlobals globals;
  // Init runs once even when several threads call Get first together; an Init that got no
  // preferences is not retried, and ready() stays false.
  std::call_once(globals.once_, [] { globals.Init(); });
  return globals;
}

EngineGlobals::~EngineGlobals() {
  // Without preferences Init installed nothing, so there is nothing to undo.
  if (prefs_ == nullptr) return;
  // Back to libxslt's own handler rather than the one found at start-up: that one may belong
  // to another copy of the plug-in that is unloaded by now.
  if (xsltGenericError == OnGenericMessage) xsltSetGenericErrorFunc(nullptr, nullptr);
  if (xsltGetDefaultSecurityPrefs() == prefs_) xsltSetDefaultSecurityPrefs(nullptr);
  xsltFreeSecurityPrefs(prefs_);
  prefs_ = nullptr;  // no transform runs after this
}

void EngineGlobals::Init() {
  xmlInitParser();
  xsltInit();
  xsltSecurityPrefsPtr prefs = xsltNewSecurityPrefs();
  // Without preferences nothing else is installed: no message handler and no node-set function.
  if (prefs == nullptr) return;
  // Only these four are forbidden; reading local files stays allowed.
  for (xsltSecurityOption option : {XSLT_SECPREF_WRITE_FILE, XSLT_SECPREF_CREATE_DIRECTORY,
                                    XSLT_SECPREF_READ_NETWORK, XSLT_SECPREF_WRITE_NETWORK}) {
    xsltSetSecurityPrefs(prefs, option, xsltSecurityForbid);
  }
  // The default preferences also govern xsl:import and xsl:include while compiling.
  xsltSetDefaultSecurityPrefs(prefs);
  xsltSetGenericErrorFunc(nullptr, OnGenericMessage);
  // Stylesheets written for the platform's own engine convert result tree fragments with
  // msxsl:node-set; libxslt's node-set function does exactly that.
  xsltRegisterExtModuleFunction(reinterpret_cast<const xmlChar*>("node-set"),
                                reinterpret_cast<const xmlChar*>(
                                    "urn:schemas-microsoft-com:xslt"),
                                xsltFunctionNodeSet);
  // Set last, so ready() is true only once every step above has run.
  prefs_ = prefs;
}

EngineCall::EngineCall(ErrorLog* log)
    : saved_log_(t_log),
      saved_structured_(xmlStructuredError),
      saved_structured_context_(xmlStructuredErrorContext),
      saved_generic_(xmlGenericError),
      saved_generic_context_(xmlGenericErrorContext) {
  // Makes sure the once-per-process setup has run before any engine use on this thread.
  EngineGlobals::Get();
  t_log = log;
  xmlSetStructuredErrorFunc(nullptr, OnStructuredError);
  xmlSetGenericErrorFunc(nullptr, OnGenericMessage);
}

// Restoring what the constructor saved lets a nested EngineCall on the same thread hand the outer
// call back its own log and handlers.
EngineCall::~EngineCall() {
  xmlSetStructuredErrorFunc(saved_structured_context_, saved_structured_);
  xmlSetGenericErrorFunc(saved_generic_context_, saved_generic_);
  t_log = saved_log_;
}

}  // namespace platform::xml
