#include "feedprobe/plugin/check.h"

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>

#include "feedprobe/collection/host_monitor_registry.h"
#include "feedprobe/common/configuration.h"
#include "feedprobe/common/error_reporting.h"
#include "feedprobe/common/host_text.h"
#include "feedprobe/common/login_string.h"
#include "feedprobe/feedprobe.h"
#include "feedprobe/plugin/check_analysis.h"
#include "feedprobe/plugin/plugin_state.h"
#include "feedprobe/xml/host_failure.h"
#include "feedprobe/xml/xml_doc_loader.h"
#include "platform/support/host_services.h"
#include "xmlmonitorshared/format_string.h"
#include "xmlmonitorshared/xml_text.h"

namespace feedprobe {
namespace {

using platform::xml::XmlDocument;
using platform::xml::XmlNode;

// Local files that stand for the server's documents.
struct CheckOptions {
  std::string list_file;
  std::string data_file;
};

// <CheckOptions><ListFile>...</ListFile><DataFile>...</DataFile></CheckOptions>, both optional;
// a null or empty text gives no options.
bool ParseOptions(const char* text, CheckOptions& options) {
  if (text == nullptr || *text == '\0') return true;
  XmlDocument document;
  if (!document.LoadXml(text)) return false;
  XmlNode root = document.DocumentElement();
  if (!root || root.Name() != "CheckOptions") return false;
  for (const XmlNode& child : root.ChildNodes()) {
    if (child.Type() != platform::xml::XmlNodeType::kElement) continue;
    if (child.Name() == "ListFile") options.list_file = child.Text();
    else if (child.Name() == "DataFile") options.data_file = child.Text();
    else return false;
  }
  return true;
}

// One pass of the check: where its document comes from and what loading it gave.
struct CheckedPass {
  const char* name;
  std::string source;      // request target, or local file
  bool from_file = false;
  bool ran = false;
  std::string stylesheet;  // the configured file name
  double milliseconds = 0;
  bool loaded = false;
  std::string error;
  std::string raw;         // the document as received
  std::string normalised;  // after the stylesheet
};

std::string ReadLocalFile(std::string path) {
  if (path.rfind("file://", 0) == 0) path.erase(0, 7);
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// In account mode the request targets carry the password.
std::string MaskPassword(std::string target) {
  const std::string key = "_password=";
  size_t at = target.find(key);
  if (at == std::string::npos) return target;
  at += key.size();
  size_t end = target.find('&', at);
  target.replace(at, end == std::string::npos ? std::string::npos : end - at, "***");
  return target;
}

double MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// Loads the pass's document as a list or data pass does: through the transport (or from the
// local file) and the configured stylesheet.
void RunPass(CheckedPass& pass, const XmlNode& stylesheet, const LoaderSettings* server,
             CXmlDocLoader& loader) {
  loader.CreateParser();
  if (server != nullptr) {
    loader.SetTransport(server->transport.get());
    loader.SetCredentials(server->user, server->password);
    loader.SetServer(server->host, server->port, server->flags);
  }
  auto start = std::chrono::steady_clock::now();
  pass.loaded = loader.LoadDocument(pass.source, stylesheet, pass.from_file);
  pass.milliseconds = MillisecondsSince(start);
  pass.raw = pass.from_file ? ReadLocalFile(pass.source) : loader.raw_text();
  if (loader.document() != nullptr) pass.normalised = loader.document()->Xml();
  // A load without a recorded error failed for want of a root element; the analysis says so.
  if (!pass.loaded && loader.error_kind() != kLoaderNoError) pass.error = FormatHostFailure(loader);
}

// The document the analysis reads: none when the load itself failed.
XmlDocument* Analysed(const CheckedPass& pass, CXmlDocLoader& loader) {
  return pass.error.empty() ? loader.document() : nullptr;
}

std::string Attribute(const char* name, const std::string& value) {
  return std::string(" ") + name + "=\"" + EscapeXml(value) + "\"";
}

std::string Milliseconds(double value) { return StringPrintf("%.1f", value); }

class ReportWriter {
 public:
  ReportWriter(const std::string& host, size_t problems) {
    out_ << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<FeedprobeCheck"
         << Attribute("monitorType", MonitorType()) << Attribute("host", host)
         << Attribute("problems", std::to_string(problems)) << ">\n";
  }

  void SetUp(const std::string& server, double milliseconds, const std::string& error) {
    out_ << "  <setup" << Attribute("server", server) << Attribute("ms", Milliseconds(milliseconds))
         << (error.empty() ? "" : Attribute("error", error)) << "/>\n";
  }

  void Pass(const CheckedPass& pass) {
    out_ << "  <document" << Attribute("pass", pass.name) << Attribute("source", pass.source)
         << Attribute("from", pass.from_file ? "file" : "server")
         << Attribute("stylesheet", pass.stylesheet)
         << Attribute("ms", Milliseconds(pass.milliseconds))
         << Attribute("loaded", pass.loaded ? "1" : "0")
         << (pass.error.empty() ? "" : Attribute("error", pass.error)) << ">\n"
         << "    <raw>" << EscapeXml(pass.raw) << "</raw>\n"
         << "    <normalised>" << EscapeXml(pass.normalised) << "</normalised>\n"
         << "  </document>\n";
  }

  void Analysis(const CheckAnalysis& analysis) {
    for (const CheckedComponent& component : analysis.components) {
      out_ << "  <component" << Attribute("path", component.path) << Attribute("id", component.id)
           << Attribute("counters", std::to_string(component.counters)) << "/>\n";
    }
    for (const CheckedCounter& counter : analysis.counters) {
      out_ << "  <counter" << Attribute("path", counter.path) << Attribute("id", counter.id)
           << Attribute("state", counter.state) << Attribute("value", counter.value);
      if (!counter.nearest_id.empty()) {
        out_ << Attribute("nearestPath", counter.nearest_path)
             << Attribute("nearestId", counter.nearest_id);
      }
      out_ << "/>\n";
    }
    for (const CheckProblem& problem : analysis.problems) {
      out_ << "  <problem" << Attribute("kind", problem.kind) << Attribute("pass", problem.pass)
           << Attribute("subject", problem.subject) << ">" << EscapeXml(problem.text)
           << "</problem>\n";
    }
  }

  std::string Finish() {
    out_ << "</FeedprobeCheck>\n";
    return out_.str();
  }

 private:
  std::ostringstream out_;
};

// A host monitor used for its set-up only, torn down with this object.
struct SetUpMonitor {
  std::shared_ptr<HostMonitor> monitor;
  ~SetUpMonitor() {
    if (monitor) monitor->Teardown();
  }
};

int32_t RunCheck(const std::string& host, const char* encoded_login, const CheckOptions& options,
                 char** report) {
  PluginState& state = State();
  std::shared_ptr<const LoadedConfiguration> loaded = state.Loaded();
  std::string config = GetConfigFilePath();
  CheckedPass list{"list"}, data{"data"};
  list.stylesheet = ConfigString(config, "MetricListXSL", "", kPathReadSize);
  data.stylesheet = ConfigString(config, "MetricDataXSL", "", kPathReadSize);
  // Files given in the options first, then the type's debug files, as its passes use them.
  list.source = !options.list_file.empty() ? options.list_file
                : loaded->debug_mode       ? loaded->debug_list_url
                                           : "";
  data.source = !options.data_file.empty() ? options.data_file
                : loaded->debug_mode       ? loaded->debug_data_url
                                           : "";
  list.from_file = !list.source.empty() || loaded->debug_mode;
  data.from_file = !data.source.empty() || loaded->debug_mode;

  std::vector<CheckProblem> step_problems;
  SetUpMonitor set_up;
  std::string server, setup_error;
  double setup_milliseconds = 0;
  if (!list.from_file || !data.from_file) {
    auto start = std::chrono::steady_clock::now();
    std::unique_ptr<char, void (*)(void*)> login(
        encoded_login ? DecodeLoginString(encoded_login, nullptr) : nullptr, platform::SharedFree);
    bool ok = false;
    set_up.monitor = state.registry->CreateUnregistered(host, login.get(), &ok);
    setup_milliseconds = MillisecondsSince(start);
    if (ok) {
      const LoaderSettings& settings = set_up.monitor->loader_settings();
      server = settings.host + ":" + std::to_string(settings.port);
      if (!list.from_file) list.source = set_up.monitor->list_url();
      if (!data.from_file) data.source = set_up.monitor->data_url();
    } else {
      set_up.monitor->TakeLastError(setup_error, false);
      if (setup_error.empty()) setup_error = host.empty() ? "no host was given" : "the set-up failed";
      step_problems.push_back({"setup-failed", "", host, "the set-up of " + host + " failed: " + setup_error});
    }
  }

  const LoaderSettings* settings =
      set_up.monitor && setup_error.empty() ? &set_up.monitor->loader_settings() : nullptr;
  CXmlDocLoader list_loader, data_loader;
  list_loader.SetFormat(loaded->list_format);
  data_loader.SetFormat(loaded->data_format);
  for (auto [pass, stylesheet, loader] :
       {std::tuple{&list, loaded->metric_list_xsl, &list_loader},
        std::tuple{&data, loaded->metric_data_xsl, &data_loader}}) {
    if (!pass->from_file && settings == nullptr) continue;
    RunPass(*pass, stylesheet, pass->from_file ? nullptr : settings, *loader);
    pass->ran = true;
    pass->source = MaskPassword(pass->source);
    if (!pass->error.empty())
      step_problems.push_back({"load-failed", pass->name, pass->source, pass->error});
  }

  CheckAnalysis analysis =
      AnalyseDocuments(Analysed(list, list_loader), Analysed(data, data_loader),
                       ValueRulesOfThisType(state.measure_current_value));
  analysis.problems.insert(analysis.problems.begin(), step_problems.begin(), step_problems.end());
  // The loader takes the namespaces off the plug-in's elements after a transform; name them.
  for (auto [pass, loader] : {std::pair{&list, &list_loader}, std::pair{&data, &data_loader}}) {
    for (const std::string& uri : loader->removed_namespaces()) {
      analysis.problems.push_back(
          {"namespace", pass->name, uri,
           std::string("the ") + pass->name + " stylesheet's output puts elements in the namespace " +
               uri + ": the plug-in reads them as if they had none, but its elements have no "
               "namespace (remove the xmlns that the stylesheet's output carries)"});
    }
  }

  ReportWriter writer(host, analysis.problems.size());
  if (set_up.monitor) writer.SetUp(server, setup_milliseconds, setup_error);
  for (const CheckedPass* pass : {&list, &data})
    if (pass->ran) writer.Pass(*pass);
  writer.Analysis(analysis);
  std::string text = writer.Finish();
  if (report != nullptr) *report = AllocateHostText(text, text.size() + 1);
  return analysis.problems.empty() ? FEEDPROBE_OK : FEEDPROBE_CHECK_FOUND_PROBLEMS;
}

}  // namespace

int32_t CheckHost(const char* host, const char* encoded_login, const char* options,
                  char** report, char* text, int32_t capacity) {
  return GuardEntryPoint(text, capacity, "(entry point FeedprobeCheckHost)",
                         FEEDPROBE_CHECK_FAILED, [&]() -> int32_t {
    CopyToFailureBuffer(text, capacity, "");
    if (report != nullptr) *report = nullptr;
    if (!State().registry || !State().Loaded()) {
      CopyToFailureBuffer(text, capacity, "The monitor is not started (InitMonitor first).");
      return FEEDPROBE_CHECK_FAILED;
    }
    CheckOptions parsed;
    if (!ParseOptions(options, parsed)) {
      CopyToFailureBuffer(text, capacity,
                          "The check options are not understood: expected <CheckOptions> with "
                          "<ListFile> and <DataFile>.");
      return FEEDPROBE_CHECK_FAILED;
    }
    return RunCheck(host ? host : "", encoded_login, parsed, report);
  });
}

}  // namespace feedprobe
