/*
 * Turns an empty counter list into a HostError that carries a reason. RequireCounters runs the
 * plug-in's check_host, parses the XML report and looks for the document element whose pass is
 * "list". When the report's root has no counter child, it throws, naming that pass's stylesheet
 * and the start of its raw answer. FailForEmptyList calls RequireCounters and throws a plain
 * message if that returns.
 */
#include "empty_list.h"

#include "errors.h"
#include "xml_scan.h"

namespace fphost {
namespace {

// Bytes of the raw answer quoted in the message; anything longer is cut there and ends in "...".
constexpr size_t kAnswerStartLength = 200;

// The list pass of the plug-in's check: which stylesheet ran on which answer.
const XmlElement* ListDocument(const XmlElement& report) {
  // The first matching child wins; a report without one yields null, and then RequireCounters lets
  // the host pass.
  for (const XmlElement& item : report.children) {
    if (item.name == "document" && item.Attribute("pass") == "list") return &item;
  }
  return nullptr;
}

}  // namespace

void RequireCounters(const Plugin& plugin, const std::string& host,
                     const std::string& encoded_login) {
  if (plugin.check_host == nullptr) return;  // an older copy: nothing to tell it by
  PluginText report(plugin);
  FailureText failure;
  // The outcome is read from the report text alone; an empty encoded login goes as a null pointer.
  plugin.check_host(host.c_str(), encoded_login.empty() ? nullptr : encoded_login.c_str(),
                    nullptr, report.out(), failure.text, failure.capacity());
  XmlElement parsed = ParseXml(report.str());
  const XmlElement* list = ListDocument(parsed);
  // No list pass, or any counter at the report's root, means there is nothing to explain.
  if (list == nullptr || parsed.Child("counter") != nullptr) return;
  std::string stylesheet = list->Attribute("stylesheet");
  const XmlElement* raw = list->Child("raw");
  std::string answer = raw == nullptr ? "" : raw->text;
  if (answer.size() > kAnswerStartLength) answer = answer.substr(0, kAnswerStartLength) + "...";
  throw HostError(host + ": the list of counters is empty: the list stylesheet " +
                  (stylesheet.empty() ? "(none configured)" : stylesheet) +
                  " made no counter of the server's answer, which begins with: " + answer);
}

void FailForEmptyList(const Plugin& plugin, const std::string& host,
                      const std::string& encoded_login) {
  RequireCounters(plugin, host, encoded_login);
  throw HostError(host + ": the list of counters is empty.");
}

}  // namespace fphost
