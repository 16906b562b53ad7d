#include "feedprobe/plugin/startup.h"

#include <optional>

#include "feedprobe/common/configuration.h"
#include "feedprobe/common/error_reporting.h"
#include "feedprobe/common/request_headers.h"
#include "feedprobe/plugin/plugin_state.h"
#include "feedprobe/transport/com_server.h"
#include "platform/com/runtime.h"

namespace feedprobe {
namespace {

constexpr int32_t kUuidReadSize = 128;
constexpr int32_t kLibraryReadSize = 128;

// Loads one configured document into *root; a key without a file keeps what *root has.
// Reports -47597 with location when a stylesheet fails.
bool LoadConfiguredDocument(const std::string& config, const char* key,
                            platform::xml::XmlNode* root, bool report,
                            const std::string& location, char* text, int32_t capacity) {
  std::string file = ConfigString(config, key, "", kPathReadSize);
  if (file.empty()) return true;
  CXmlDocLoader loader;
  std::string error;
  // Stylesheets are compiled now, so that a broken import fails start-up, not every pass.
  bool loaded = report ? loadStylesheetFromFile(file, loader, error)
                       : loadXMLFromFile(file, loader, error, false);
  *root = loader.root_node();
  if (loaded || !report) return true;
  ReportError(text, capacity, kMsgStartupFailed, {error, location});
  return false;
}

// ListFormat or DataFormat; false with *why naming key, value and the accepted values.
bool ReadFormatKey(const std::string& config, const char* key, DocumentFormat* format,
                   std::string* why) {
  static const char* const kDefaultFormat = "xml";
  std::string value = ConfigString(config, key, kDefaultFormat, kValueReadSize);
  std::optional<DocumentFormat> parsed = ParseDocumentFormat(value);
  if (parsed) {
    *format = *parsed;
    return true;
  }
  *why = std::string("The configuration key ") + key + " has the value \"" + value +
         "\"; the accepted values are " + AcceptedDocumentFormats();
  return false;
}

// The formats and request headers; a bad value stops start-up with a text that names its key.
bool ReadRequestSettings(const std::string& config, LoadedConfiguration& loaded, char* text,
                         int32_t capacity) {
  std::string why;
  if (!ReadFormatKey(config, "ListFormat", &loaded.list_format, &why) ||
      !ReadFormatKey(config, "DataFormat", &loaded.data_format, &why)) {
    ReportError(text, capacity, kMsgStartupFailed, {why, "InitMonitor"});
    return false;
  }
  // The transport reads the lines itself at each connect; start-up only refuses bad ones.
  RequestHeaders headers = ReadRequestHeaders(config);
  if (!headers.error.empty()) {
    ReportError(text, capacity, kMsgStartupFailed, {headers.error, "InitMonitor"});
    return false;
  }
  return true;
}

}  // namespace

bool CreateTransportProvider(const std::string& config,
                             platform::ComPtr<IMonitorTransport>* transport) {
  RegisterOwnClasses();
  std::string value = ConfigString(config, "TransportProviderUUID", "", kUuidReadSize);
  platform::CLSID clsid = CLSID_HTTPTransport;
  // A malformed identifier parses as the null identifier, whose creation fails.
  if (!value.empty()) platform::ParseGuid(value, &clsid);
  transport->Reset();
  if (platform::FAILED(platform::CoCreateInstance(clsid, nullptr, platform::CLSCTX_ALL,
                                                  IID_IMonitorTransport, transport->out_void())))
    return false;
  return platform::SUCCEEDED((*transport)->initialize(0));
}

bool LoadTransportAndDocuments(const std::string& config, LoadedConfiguration& loaded,
                               std::string& step, char* text, int32_t capacity) {
  {
    CXmlDocLoader probe;
    if (!probe.CreateParser()) {
      ReportError(text, capacity, kMsgStartupFailed, {probe.error_text(), "InitMonitor"});
      return false;
    }
  }

  step = "reading the request settings";
  if (!ReadRequestSettings(config, loaded, text, capacity)) return false;

  step = "loading transport provider UUID";
  if (!CreateTransportProvider(config, &loaded.transport)) {
    ReportError(text, capacity, kMsgTransportCreation, {DialogTitle(), step});
    return false;
  }

  step = "loading description file";
  LoadConfiguredDocument(config, "DescriptionFile", &loaded.description, false, step, text,
                         capacity);
  step = "loading metric list XSL";
  if (!LoadConfiguredDocument(config, "MetricListXSL", &loaded.metric_list_xsl, true, step, text,
                              capacity))
    return false;
  step = "loading metric data XSL";
  if (!LoadConfiguredDocument(config, "MetricDataXSL", &loaded.metric_data_xsl, true,
                              "InitMonitor", text, capacity))
    return false;
  step = "loading metric control XSL";
  return LoadConfiguredDocument(config, "MetricRequestXSL", &loaded.metric_request_xsl, true,
                                step, text, capacity);
}

void LoadExtension(const std::string& config) {
  std::string name = ConfigString(config, "ExtensionDll", "", kLibraryReadSize);
  if (name.empty()) return;
  PluginState& state = State();
  platform::DynamicLibrary library;
  if (!library.Open(name)) return;
  // A sampling thread may still run in the library of an earlier start-up.
  state.extension.KeepLoaded();
  state.extension = std::move(library);
  state.start_pullhub.store(
      reinterpret_cast<StartPullhubFunction>(state.extension.Symbol("StartPullhub")));
}

void ReleaseTransport() {
  PluginState& state = State();
  std::shared_ptr<const LoadedConfiguration> current = state.Loaded();
  if (!current || !current->transport) return;
  current->transport->shutdown(0);
  auto next = std::make_shared<LoadedConfiguration>(*current);
  next->transport.Reset();
  state.Publish(std::move(next));
}

}  // namespace feedprobe
