#include "feedprobe/collection/host_monitor.h"

#include <cstdlib>
#include <utility>

#include "feedprobe/collection/counter_value.h"
#include "feedprobe/collection/xml_source.h"
#include "feedprobe/common/configuration.h"
#include "feedprobe/xml/host_failure.h"
#include "feedprobe/common/login_string.h"
#include "feedprobe/xml/performance_monitor.h"
#include "platform/inet/url.h"
#include "platform/os/debug_output.h"
#include "platform/os/environment.h"
#include "xmlmonitorshared/cstring.h"
#include "xmlmonitorshared/format_string.h"
#include "xmlmonitorshared/replace_all.h"
#include "xmlmonitorshared/xml_text.h"

namespace feedprobe {
namespace {

using platform::MutexLock;
using platform::xml::XmlNode;

constexpr uint32_t kTeardownWaitMs = 3000;
// Of those, what a released host monitor's shutdown step may take before it is aborted.
constexpr uint32_t kShutdownStepWaitMs = 2500;
constexpr uint32_t kListRetryMs = 3000;
constexpr size_t kAddressPartCapacity = 256;

// The number a text begins with (leading digits), 0 when there is none.
int32_t LeadingNumber(const std::string& text) { return std::atoi(text.c_str()); }

// Percent-encoding for a value inside a query string.
std::string EncodeQueryValue(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

// Sets a counter's enabled attribute, creating it on the node's document when absent.
void SetEnabled(XmlNode node, bool enabled) {
  if (node.Type() == platform::xml::XmlNodeType::kElement)
    node.SetAttribute("enabled", enabled ? "1" : "0");
}

}  // namespace

// Counters that share an identity path: only the first of them can ever be sampled.
void HostMonitor::TraceDuplicateIdentities(const XmlNode& list_root) const {
  for (const std::string& identity : DuplicateIdentityPaths(list_root)) {
    platform::DebugOutput(StringPrintf(
        "%s: more than one counter of the metric list has the identity path %s; only the "
        "first can be sampled\r\n",
        MonitorType().c_str(), identity.c_str()));
  }
}

// A loader lent out of one of the host monitor's slots for one operation; it goes back to
// its slot when that is empty, and is dropped (disconnecting) otherwise.
class HostMonitor::BorrowedLoader {
 public:
  BorrowedLoader(HostMonitor& monitor, Slot slot) EXCLUDES(monitor.mutex_)
      : monitor_(monitor), slot_(slot) {
    {
      MutexLock lock(&monitor_.mutex_);
      loader_ = std::move(Kept());
    }
    if (!loader_) loader_ = monitor_.NewLoader();
  }
  ~BorrowedLoader() EXCLUDES(monitor_.mutex_) {
    {
      MutexLock lock(&monitor_.mutex_);
      std::unique_ptr<CXmlDocLoader>& kept = Kept();
      if (!kept) kept = std::move(loader_);
    }
    loader_.reset();  // a surplus loader disconnects outside the lock
  }
  BorrowedLoader(const BorrowedLoader&) = delete;
  BorrowedLoader& operator=(const BorrowedLoader&) = delete;

  CXmlDocLoader* operator->() const { return loader_.get(); }
  CXmlDocLoader& operator*() const { return *loader_; }

 private:
  std::unique_ptr<CXmlDocLoader>& Kept() REQUIRES(monitor_.mutex_) {
    return slot_ == Slot::kControl ? monitor_.kept_control_loader_ : monitor_.kept_list_loader_;
  }

  HostMonitor& monitor_;
  Slot slot_;
  std::unique_ptr<CXmlDocLoader> loader_;
};

HostMonitor::HostMonitor(std::shared_ptr<MonitorEnvironment> environment)
    : environment_(std::move(environment)),
      cancellation_(std::make_shared<platform::inet::TransferCancellationToken>()),
      shutdown_cancellation_(std::make_shared<platform::inet::TransferCancellationToken>()) {}

HostMonitor::~HostMonitor() = default;

void HostMonitor::SetDebug(bool mode, const std::string& list_url, const std::string& data_url) {
  MutexLock lock(&mutex_);
  debug_mode_ = mode;
  debug_list_url_ = list_url;
  debug_data_url_ = data_url;
}

std::unique_ptr<CXmlDocLoader> HostMonitor::NewLoader() const {
  auto loader = std::make_unique<CXmlDocLoader>();
  loader->CreateParser();
  loader->SetTransport(loader_settings_.transport.get());
  loader->SetCredentials(loader_settings_.user, loader_settings_.password);
  loader->SetServer(loader_settings_.host, loader_settings_.port, loader_settings_.flags);
  return loader;
}

std::string HostMonitor::ReadUrlKey(const char* key, const std::string& default_value) const {
  std::string value = environment_->ConfigString(key, default_value);
  std::string token = StringPrintf("%u:%s", platform::CurrentProcessId(), host_name_.c_str());
  return ReplacedCopy(value.c_str(), "%h", token.c_str());
}

bool HostMonitor::SetUp(const std::string& host_name, const char* login) {
  MonitorEnvironment& env = *environment_;
  configuration_path_ = env.ConfigurationPath();
  account_mode_ = env.ConfigInt("EnableAccount", 0) != 0;
  if (host_name.empty()) return false;

  host_name_ = host_name;
  int32_t default_port = env.ConfigInt("DefaultPort", 0);
  env.SetMeasureCurrentValue(env.ConfigInt("MeasureCurrentValue", 0) != 0);
  std::string source = env.ConfigString("SourceHost", host_name);

  // A source without a known scheme is read as an http address.
  auto cracked = platform::inet::CrackUrl(source, kAddressPartCapacity);
  if (!cracked || cracked->scheme == platform::inet::UrlScheme::kUnknown)
    cracked = platform::inet::CrackUrl("http://" + source, kAddressPartCapacity);
  if (cracked) {
    address_ = {cracked->scheme_name, cracked->host, cracked->port,
                cracked->user_name, cracked->password, cracked->path};
  }
  if (address_.scheme.empty()) address_.scheme = "http";
  if (address_.host.empty()) address_.host = host_name;
  if (address_.port == 0 || address_.port == 80) address_.port = default_port != 0 ? default_port : 80;
  port_ = address_.port;

  if (!XmlSourceCheck(*this, port_)) return false;
  address_.port = static_cast<uint16_t>(port_);

  int32_t flags = 0;
  if (EqualsIgnoringCase(address_.scheme, "https")) flags |= mtf_https_scheme;
  std::string user = address_.user, password = address_.password;
  if (login != nullptr) {
    login_string_ = login;
    std::string port_text, use_https;
    ParseUserData(login, &user, &password, &port_text, &use_https, nullptr);
    if (!port_text.empty() && LeadingNumber(port_text) > 0) {
      port_ = LeadingNumber(port_text);
      address_.port = static_cast<uint16_t>(port_);
    }
    if (!use_https.empty() && LeadingNumber(use_https) == 1) flags |= mtf_https_scheme;
  }
  std::shared_ptr<const LoadedConfiguration> loaded = env.Loaded();
  loader_settings_ = {loaded ? loaded->transport : nullptr, address_.host, port_, flags, user,
                      password};

  std::string& path = address_.path;
  if (!path.empty() && path.back() == '/') path.pop_back();

  counter_activation_mode_ = env.ConfigInt("ActivateCounters", 0) != 0;
  if (counter_activation_mode_) request_url_ = ReadUrlKey("MetricRequestURL", path);
  shutdown_url_ = ReadUrlKey("ShutdownHostURL", "");
  init_url_ = ReadUrlKey("InitHostURL", "");
  ping_path_ = ReadUrlKey("PingHostURL", "");

  {
    std::string title = env.ConfigString("DlgTitle", env.DialogTitle());
    std::string type_string = env.ConfigString("MonitorType", MonitorType());
    env.SetDialogSettings(title.size() < kValueReadSize - 1 ? title : env.DialogTitle(),
                          type_string.size() < kValueReadSize - 1 ? type_string
                                                                  : env.MonitorTypeString());
  }

  // The control loader always keeps its connection; the other two unless configured not to.
  keep_list_and_data_connections_ = env.ConfigInt("ReuseConnections", 1) != 0;
  data_loader_.CreateParser();
  data_loader_.SetTransport(loader_settings_.transport.get());
  data_loader_.SetCredentials(user, password);
  data_loader_.SetServer(address_.host, port_, flags);
  data_loader_.SetKeepConnection(keep_list_and_data_connections_);
  {
    auto control = NewLoader();
    auto list = NewLoader();
    list->SetKeepConnection(keep_list_and_data_connections_);
    MutexLock lock(&mutex_);
    kept_control_loader_ = std::move(control);
    kept_list_loader_ = std::move(list);
  }

  workers_ = SamplingWorkers::Shared();
  sampling_ = workers_->Add(shared_from_this());

  if (!InitHostStep()) return false;

  list_url_ = ReadUrlKey("MetricListURL", path);
  data_url_ = ReadUrlKey("MetricDataURL", path);
  if (!path.empty()) {
    for (std::string* url : {&list_url_, &data_url_, &request_url_})
      if (!url->empty()) *url = StringPrintf("%s/%s", path.c_str(), url->c_str());
  }
  if (account_mode_ && login != nullptr) {
    std::string account;
    ParseUserData(login, &user, &password, nullptr, nullptr, &account);
    if (!account.empty() && !user.empty() && !password.empty()) {
      // Values are percent-encoded so that they stay values of the query.
      std::string suffix = "&account=" + EncodeQueryValue(account) + "&_login=" +
                           EncodeQueryValue(user) + "&_password=" + EncodeQueryValue(password);
      list_url_ += suffix;
      data_url_ += suffix;
    }
  }
  return true;
}

std::string HostMonitor::LoginDocument() const {
  // Each value is escaped, so that the login information cannot add attributes or markup.
  std::string attributes;
  if (!login_string_.empty()) {
    std::string user, password, port, use_https, account = "\x01";
    ParseUserData(login_string_.c_str(), &user, &password, &port, &use_https, &account);
    attributes = "username=\"" + EscapeXml(user) + "\" password=\"" + EscapeXml(password) +
                 "\" port=\"" + EscapeXml(port) + "\" useHttps=\"" + EscapeXml(use_https) + "\"";
    if (account != "\x01") attributes += " account=\"" + EscapeXml(account) + "\"";
  }
  return StringPrintf(
      "<?xml version=\"1.0\" ?><PerformanceMonitor host=\"%s\" hosttype=\"%s\">\r\n <LoginInfo "
      "%s/>\r\n</PerformanceMonitor>\r\n",
      EscapeXml(host_name_).c_str(), EscapeXml(environment_->MonitorTypeString()).c_str(),
      attributes.c_str());
}

bool HostMonitor::InitHostStep() {
  // The extension may move the port; set-up takes that over, a later check does not.
  int32_t port = port_;
  if (!XmlSourceCheck(*this, port)) return false;
  if (init_url_.empty()) return true;
  BorrowedLoader control(*this, Slot::kControl);
  if (!control->document() || !control->document()->LoadXml(LoginDocument())) return true;
  std::string reply;
  control->Post(init_url_, XmlNode(), &reply);
  if (reply != "OK") {
    SetLastError(reply);
    return false;
  }
  return true;
}

bool HostMonitor::MarkActivation(const std::vector<std::string>& identifiers, bool enabled,
                                 bool send, std::string* failure) {
  {
    MutexLock lock(&mutex_);
    int32_t count = static_cast<int32_t>(identifiers.size());
    active_count_ += enabled ? count : -count;
  }
  if (!counter_activation_mode_) return true;
  return MarkCounters(identifiers, enabled, send, failure);
}

void HostMonitor::MarkLocked(const std::vector<std::string>& identifiers, bool enabled) {
  for (const std::string& identifier : identifiers) {
    request_pending_ = true;
    XmlNode node = SelectNodeByPath(identifier, list_root_);
    if (node) SetEnabled(node, enabled);
  }
}

bool HostMonitor::RequestBodyLocked(std::string* body) {
  // Made from the list document under the lock (a transform writes into its source); sent
  // without it.
  if (!list_document_) return false;
  std::shared_ptr<const LoadedConfiguration> loaded = environment_->Loaded();
  CXmlDocLoader scratch;
  return scratch.PostBody(*list_document_, loaded ? loaded->metric_request_xsl : XmlNode(),
                          body);
}

bool HostMonitor::MarkCounters(const std::vector<std::string>& identifiers, bool enabled,
                               bool send, std::string* failure) {
  std::string body;
  bool have_body;
  {
    MutexLock lock(&mutex_);
    MarkLocked(identifiers, enabled);
    if (!send || !request_pending_) return true;
    request_pending_ = false;
    have_body = RequestBodyLocked(&body);
  }
  BorrowedLoader list(*this, Slot::kList);
  bool sent = have_body && list->PostText(request_url_, body, nullptr);
  if (!sent && failure != nullptr) *failure = list->error_text();
  return sent;
}

void HostMonitor::Recover() {
  InitHostStep();
  std::vector<std::string> active;
  {
    MutexLock lock(&mutex_);
    active = ActiveIdentifiersLocked();
  }
  // The re-send happens whatever the mode and does not count as an activation.
  MarkCounters(active, true, true, nullptr);
}

std::vector<std::string> HostMonitor::ActiveIdentifiersLocked() {
  std::vector<std::string> active;
  for (const auto& [identifier, on] : active_set_)
    if (on) active.push_back(identifier);
  return active;
}

bool HostMonitor::LoadStep(Pass pass, CXmlDocLoader& loader) {
  bool list = pass == Pass::kList;
  std::shared_ptr<const LoadedConfiguration> loaded_configuration = environment_->Loaded();
  XmlNode stylesheet;
  if (loaded_configuration) {
    stylesheet = list ? loaded_configuration->metric_list_xsl
                      : loaded_configuration->metric_data_xsl;
    loader.SetFormat(list ? loaded_configuration->list_format
                          : loaded_configuration->data_format);
  }
  bool debug;
  std::string debug_source;
  {
    MutexLock lock(&mutex_);
    debug = debug_mode_;
    debug_source = list ? debug_list_url_ : debug_data_url_;
  }
  const std::string& target = list ? list_url_ : data_url_;

  bool loaded = false;
  if (debug) {
    loaded = loader.LoadDocument(debug_source, stylesheet, true);
  } else {
    loaded = loader.LoadDocument(target, stylesheet, false);
    // A pass aborted by teardown or release is not recovered: its requests would be aborted too,
    // and the re-send would take the pending request away from the shutdown step.
    if (!loaded && !cancellation_->cancelled() &&
        (loader.error_kind() == kLoaderTransferFailed || loader.raw_text() == "Host not found")) {
      // One recovery: log in again, re-send the activations, load once more.
      Recover();
      loaded = loader.LoadDocument(target, stylesheet, false);
    }
  }
  last_load_tick_.exchange(environment_->Ticks());
  return loaded;
}

bool HostMonitor::ListPass(std::string* failure) {
  BorrowedLoader loader(*this, Slot::kList);
  bool loaded = LoadStep(Pass::kList, *loader);
  std::optional<platform::xml::XmlDocument> document;
  XmlNode root;
  if (loaded) {
    root = loader->root_node();
    document = loader->TakeDocument();
    if (platform::DebugOutputEnabled()) TraceDuplicateIdentities(root);
  } else if (failure != nullptr) {
    *failure = FormatHostFailure(*loader);
  }
  // The list it replaces is freed once the lock is released: freeing a large tree takes a
  // while, and GetNewData waits for the lock.
  std::optional<platform::xml::XmlDocument> replaced_document;
  XmlNode replaced_root;
  MutexLock lock(&mutex_);
  list_error_kind_ = loader->error_kind();
  if (!loaded) return false;
  for (const auto& [identifier, on] : active_set_) {
    if (!on) continue;
    XmlNode node = SelectNodeByPath(identifier, root);
    if (node) SetEnabled(node, true);
  }
  replaced_document = std::exchange(list_document_, std::move(document));
  replaced_root = std::exchange(list_root_, std::move(root));
  list_loaded_ = true;
  return true;
}

bool HostMonitor::DataPass() {
  // Values are read from the data document only in its own pass; the old one can go first.
  data_loader_.ReleaseDocument();
  if (!LoadStep(Pass::kData, data_loader_)) return false;
  ExtractValues(data_loader_.root_node(), environment_->TimeOfDay());
  // Nothing reads the data document after its values are out; it need not wait for the next
  // pass to be freed.
  data_loader_.ReleaseDocument();
  return true;
}

void HostMonitor::Activate(const std::string& identifier) {
  bool list_due;
  {
    MutexLock lock(&mutex_);
    list_due = false;
    if (!list_loaded_) {
      uint32_t now = environment_->Ticks();
      bool retry = now - last_list_check_tick_ > kListRetryMs;
      last_list_check_tick_ = now;
      list_due = list_error_kind_ == kLoaderNoError || retry;
    }
  }
  // Its outcome is not reported here: GetNewData and the browse tell it.
  if (list_due) ListPass();
  {
    MutexLock lock(&mutex_);
    auto [entry, added] = active_set_.try_emplace(identifier, true);
    if (added || !entry->second) ++active_version_;
    entry->second = true;
  }
  MarkActivation({identifier}, true, false, nullptr);
  if (!counter_activation_mode_) Signal();
  MutexLock lock(&mutex_);
  last_list_check_tick_ = environment_->Ticks();
}

bool HostMonitor::Deactivate(const std::string& identifier) {
  {
    MutexLock lock(&mutex_);
    auto [entry, added] = active_set_.try_emplace(identifier, false);
    if (added || entry->second) ++active_version_;
    entry->second = false;
  }
  MarkActivation({identifier}, false, false, nullptr);
  MutexLock lock(&mutex_);
  return active_count_ == 0;
}

bool HostMonitor::ListSelectsLocked(std::string_view identifier) {
  uint64_t version = list_root_.TreeVersion();
  // Identifiers the host asks for without activating them must not grow this without bound.
  if (version != list_selects_version_ || list_selects_.size() > 2 * active_set_.size() + 1024) {
    list_selects_.clear();
    list_selects_version_ = version;
  }
  auto found = list_selects_.find(identifier);
  if (found != list_selects_.end()) return found->second;
  std::string key(identifier);
  bool selects = static_cast<bool>(SelectNodeByPath(key, list_root_));
  list_selects_.emplace(std::move(key), selects);
  return selects;
}

NextValue HostMonitor::TakeNextValue(std::string_view identifier, ValueRecord* value,
                                     std::string* text) {
  bool pending;
  {
    MutexLock lock(&mutex_);
    pending = request_pending_;
    if (!pending && data_pass_failed_) {
      last_error_.Take(*text, true);
      return NextValue::kPassFailed;
    }
    if (!pending) {
      if (!ListSelectsLocked(identifier) || value == nullptr) return NextValue::kNoValue;
      auto entry = value_table_.find(identifier);
      if (entry == value_table_.end() || entry->second.time.seconds == 0)
        return NextValue::kNoValue;
      *value = entry->second;
      if (IsNotANumber(value->text)) {
        *text = value->text;
        return NextValue::kNotANumber;
      }
      entry->second.time = {};
      return NextValue::kValue;
    }
  }
  // In counter activation mode the server learns of activations here, on the host's thread.
  if (!MarkActivation({}, true, true, text)) return NextValue::kRequestFailed;
  return NextValue::kRequestSent;
}

std::optional<std::string> HostMonitor::LatestValueText(std::string_view identifier) {
  MutexLock lock(&mutex_);
  auto entry = value_table_.find(identifier);
  if (entry == value_table_.end()) return std::nullopt;
  return entry->second.text;
}

void HostMonitor::ShutdownStep() {
  MarkActivation({}, false, true, nullptr);
  if (shutdown_url_.empty()) return;
  BorrowedLoader control(*this, Slot::kControl);
  if (control->document() &&
      control->document()->LoadXml(
          "<?xml version=\"1.0\" ?><PerformanceMonitor>\r\n</PerformanceMonitor>\r\n"))
    control->Post(shutdown_url_, XmlNode(), nullptr);
}

void HostMonitor::WithList(const ListFunction& fn) {
  MutexLock lock(&mutex_);
  fn(list_root_, browse_selection_);
}

bool HostMonitor::list_loaded() const {
  MutexLock lock(&mutex_);
  return list_loaded_;
}

size_t HostMonitor::StoredValueCount() const {
  MutexLock lock(&mutex_);
  return value_table_.size();
}

int32_t HostMonitor::TakeLastError(std::string& text, bool report_once) {
  MutexLock lock(&mutex_);
  return last_error_.Take(text, report_once);
}

void HostMonitor::SetLastError(const std::string& text) {
  MutexLock lock(&mutex_);
  last_error_.Set(FEEDPROBE_STATUS_HOST_ERROR, text.c_str());
}

void HostMonitor::RequestStop() {
  stop_requested_.store(true);
  cancellation_->Cancel();
  if (sampling_) sampling_->Wake();
}

// A step that does not finish in time is left to finish on its worker; the worker keeps this
// object alive until then.
void HostMonitor::Retire() {
  if (!sampling_) return;
  shutdown_requested_.store(true);
  // A data pass in flight ends now; the shutdown step has a token of its own.
  RequestStop();
  if (sampling_->WaitFinished(kShutdownStepWaitMs)) return;
  shutdown_cancellation_->Cancel();
  sampling_->WaitFinished(kTeardownWaitMs - kShutdownStepWaitMs);
}

void HostMonitor::Teardown() {
  if (!sampling_) return;
  RequestStop();
  sampling_->WaitFinished(kTeardownWaitMs);
}

}  // namespace feedprobe
