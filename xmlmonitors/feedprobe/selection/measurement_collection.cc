/*
 * Implements the GetMeasurementsCollection entry point. It reads the port, the HTTPS choice and,
 * in account mode, the account from the properties XML, and it picks the host name, preferring the
 * long name from the properties when the record's field is full. It finds or creates the host's
 * monitor, runs a list pass, then under WithList appends a monitorData element and annotates the
 * counters. The resulting document goes out through output, and any failure text goes into the
 * caller's buffer. A monitor created by the call is released again afterwards, except for the
 * "tern_suite" monitor type.
 */
#include "feedprobe/selection/measurement_collection.h"

#include <string>

#include "feedprobe/collection/host_monitor_registry.h"
#include "feedprobe/common/configuration.h"
#include "feedprobe/common/error_reporting.h"
#include "feedprobe/xml/host_failure.h"
#include "feedprobe/common/login_string.h"
#include "feedprobe/plugin/plugin_state.h"
#include "feedprobe/xml/property_document.h"
#include "feedprobe/common/host_text.h"
#include "feedprobe/plugin/user_data.h"
#include "feedprobe/xml/performance_monitor.h"
#include "feedprobe/xml/xml_reader.h"
#include "xmlmonitorshared/cstring.h"
#include "xmlmonitorshared/xml_text.h"

namespace feedprobe {
namespace {

using platform::xml::XmlNode;

// A record machine name of exactly this many bytes may have been cut, so the properties are
// checked for the full name.
constexpr size_t kMachineNameField = 128;


// Appends <monitorData> with one prop per non-empty property, in the order account, port,
// useHttps. False with a text when it cannot.
bool AddMonitorData(XmlNode root, const std::string& account, const std::string& port,
                    const std::string& use_https, std::string& step_text) {
  if (!root) {
    step_text = "The metric list has no root element";
    return false;
  }
  std::string markup = "<monitorData>";
  for (const auto& [name, value] : {std::pair<const char*, const std::string*>{"account", &account},
                                    {"port", &port},
                                    {"useHttps", &use_https}}) {
    if (!value->empty())
      markup += std::string("<prop name=\"") + name + "\"><value>" + EscapeXml(*value) +
                "</value></prop>";
  }
  markup += "</monitorData>";
  platform::xml::XmlDocument factory;
  if (!factory.LoadXml(markup) || !root.AppendChild(factory.DocumentElement())) {
    step_text = "The monitor data element could not be added";
    return false;
  }
  return true;
}

int32_t CollectMeasurements(const HostLoginRecord* login, const char* properties, char** output,
                            char* text, int32_t capacity) {
  PluginState& state = State();
  // The account is read, and later shown or passed on, only when EnableAccount is non-zero.
  bool account_mode = ConfigInt("EnableAccount", 0) != 0;
  std::string port, use_https, account;
  // Null or empty properties, or ones that fail to load, leave port, use_https and account empty.
  if (properties != nullptr && properties[0] != '\0') {
    PropertyDocument document;
    if (document.Load(properties)) {
      document.GetConnectionProperties(port, use_https);
      if (account_mode) document.GetAccountProperty(account);
    }
  }
  std::string machine = login ? LoginRecordField(login->machine_name) : "";
  std::string host = machine;
  // On a load failure the text buffer gets "Failed to load xml" and the record's name is used.
  // Because the buffer is no longer empty, a later failure text is not written over it.
  if (machine.size() == kMachineNameField && properties != nullptr) {
    // The record's field may have cut the name; the properties carry it whole.
    CXmlReader reader;
    if (!reader.LoadXml(properties)) {
      CopyToFailureBuffer(text, capacity, "Failed to load xml");
    } else {
      XmlNode node;
      std::string long_name;
      if (CXmlReader::GetNode(reader.GetRoot(), reader, "./LongMachineName", node) &&
          CXmlReader::GetText(node, reader, long_name))
        host = long_name;
    }
  }

  HostMonitorRegistry* registry = state.registry.get();
  // With no registry there is no monitor to ask, so the call fails without writing any text.
  if (registry == nullptr) return FEEDPROBE_NO_COLLECTION;
  std::shared_ptr<HostMonitor> monitor = registry->Find(host);
  bool created = false;
  if (!monitor) {
    created = true;
    std::string user = login ? LoginRecordField(login->user_name) : "";
    std::string password = login ? LoginRecordField(login->password) : "";
    // The account goes into the login string only in account mode and only when it is not empty.
    std::string login_string =
        FormatUserData(user.c_str(), password.c_str(), port.c_str(), use_https.c_str(),
                       account_mode && !account.empty() ? account.c_str() : nullptr);
    // Keeps at most 1023 bytes of the login string.
    if (login_string.size() > 1023) login_string.resize(1023);
    std::optional<std::string> failure;
    monitor = registry->GetOrCreate(host, false, login_string.c_str(), &failure);
    if (!monitor) {
      // Registry failure text is cut to 1023 bytes before it is copied.
      if (failure) CopyToFailureBuffer(text, capacity, failure->substr(0, 1023));
      return FEEDPROBE_NO_COLLECTION;
    }
  }

  bool ok = false;
  std::string list_failure;
  try {
    // An exception from the list pass is reported into the text buffer and treated as a failed
    // pass.
    ok = monitor->ListPass(&list_failure);
  } catch (...) {
    ReportError(text, capacity, kMsgEntryPointFailed, {"(entry point GetMeasurementsCollection)"});
    ok = false;
  }
  if (ok) {
    std::string step_text, document_text;
    monitor->WithList([&](const XmlNode& root, std::map<std::string, bool>&) {
      std::string shown_account = account_mode ? account : "";
      // The monitorData element is added only when at least one of its values is set.
      if (!port.empty() || !use_https.empty() || !shown_account.empty())
        AddMonitorData(root, shown_account, port, use_https, step_text);
      std::string annotate_error;
      // A failed annotation replaces any text left by AddMonitorData.
      if (!AnnotateCounters(root, state.Loaded()->description,
                            state.show_name_when_no_description, annotate_error))
        step_text = annotate_error;
      // With a null root the document text stays empty.
      if (root) document_text = root.Xml();
    });
    // Success requires both document steps to succeed. Output is still filled when they fail.
    ok = step_text.empty();
    if (!ok) list_failure = step_text;
    // Only a monitor this call created is released, so monitors that already existed stay
    // registered.
    if (created && !EqualsIgnoringCase(MonitorType(), "tern_suite")) registry->Release(host);
    // The buffer is allocated one byte larger than the text to hold the terminator.
    if (output != nullptr) *output = AllocateHostText(document_text, document_text.size() + 1);
  }
  // Failure text is written only into an empty buffer, so earlier messages such as an XML load
  // failure or an exception report take precedence.
  if (!ok && capacity >= 1 && text != nullptr && text[0] == '\0')
    CopyToFailureBuffer(text, capacity, list_failure);
  return ok ? FEEDPROBE_OK : FEEDPROBE_COLLECTION_FAILED;
}

}  // namespace

// Runs CollectMeasurements through GuardEntryPoint, passing the same text buffer, the entry
// point's name and FEEDPROBE_COLLECTION_FAILED.
int32_t GetMeasurementsCollection(const HostLoginRecord* login, const char* properties,
                                  char** output, char* text, int32_t capacity) {
  return GuardEntryPoint(text, capacity, "(entry point GetMeasurementsCollection)",
                         FEEDPROBE_COLLECTION_FAILED, [&] {
    return CollectMeasurements(login, properties, output, text, capacity);
  });
}

}  // namespace feedprobe
