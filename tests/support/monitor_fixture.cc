/*
 * Drives a copied plug-in against a local HTTP server. The constructor seeds a shared data
 * document, and ServeSample registers the /list and /data routes. Start then writes the
 * stylesheets and the monitor .ini into the program folder, starts the server and calls
 * InitMonitor through PluginCopy. Each call wrapper resolves its export by name, passes a zeroed
 * 1024-byte message buffer and hands back the buffer's text. SetData and the /data handler share
 * one string guarded by a file-wide mutex, so the served data can change while tests run.
 */
#include "support/monitor_fixture.h"

#ifdef _WIN32
#include <winsock2.h>
#include <windows.h>
#else
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <chrono>
#include <fstream>
#include <sstream>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/os/environment.h"

namespace testing_support {

// Matches every attribute and node and copies each with its children, so the output equals the
// input; Start configures it for every stylesheet key that UseStylesheet has not overridden.
const char kIdentityStylesheet[] = R"xsl(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:template match="@*|node()"><xsl:copy><xsl:apply-templates select="@*|node()"/></xsl:copy></xsl:template>
</xsl:stylesheet>)xsl";

const char kSampleList[] = R"(<PerformanceMonitor>
  <object name="JVM">
    <counter name="Heap" class="Memory" desc="Heap in use"/>
    <counter name="Threads"/>
  </object>
</PerformanceMonitor>)";

// Each path selects the object by name and the counter by each of its attributes except val, each
// term in parentheses and joined by "and"; Threads has only a name, so its predicate has one term.
const char kHeapId[] =
    "/PerformanceMonitor/object[(@name=\"JVM\")]/counter[(@name=\"Heap\") and (@class=\"Memory\")]";
const char kThreadsId[] = "/PerformanceMonitor/object[(@name=\"JVM\")]/counter[(@name=\"Threads\")]";

// Values are inserted without escaping; SampleData("12.5", "7") yields the constructor's starting
// document, with val="12.5" on Heap and val="7" on Threads.
std::string SampleData(const std::string& heap, const std::string& threads) {
  return "<PerformanceMonitor><object name=\"JVM\"><counter name=\"Heap\" class=\"Memory\" val=\"" +
         heap + "\"/><counter name=\"Threads\" val=\"" + threads +
         "\"/></object></PerformanceMonitor>";
}

namespace {
// One lock shared by every fixture, so a concurrent SetData and /data response never see a
// half-written string.
std::mutex data_mutex;
}

// The data string sits behind a shared_ptr so the /data handler can hold its own reference,
// independent of the fixture's lifetime.
MonitorFixture::MonitorFixture(std::string type)
    : type_(std::move(type)), server_(std::make_unique<TestServer>()),
      data_(std::make_shared<std::string>(SampleData("12.5", "7"))) {}

// TerminateMonitor runs while the library is still loaded and the server still answers; the
// plug-in copy is then released before the server.
MonitorFixture::~MonitorFixture() {
  if (plugin_) plugin_->Terminate();
  plugin_.reset();
  server_.reset();
}

std::string MonitorFixture::host() const { return "127.0.0.1:" + std::to_string(server_->port()); }

// /list always answers the text given now, while /data reads the shared string on each request, so
// a later SetData changes responses without touching the routes; routes must be set before the
// server starts.
void MonitorFixture::ServeSample(const std::string& list) {
  server_->Reply("/list", 200, list, "text/xml");
  std::shared_ptr<std::string> data = data_;
  server_->Get("/data", [data](const httplib::Request&, httplib::Response& response) {
    std::lock_guard<std::mutex> lock(data_mutex);
    response.set_content(*data, "text/xml");
  });
}

// Replaces the contents in place, not the pointer, because the handler keeps its own copy of the
// pointer.
void MonitorFixture::SetData(const std::string& data) {
  std::lock_guard<std::mutex> lock(data_mutex);
  *data_ = data;
}

// started_ lets Start follow an explicit StartServer, or run twice, without starting the server
// again.
void MonitorFixture::StartServer() {
  if (!started_) {
    server_->Start();
    started_ = true;
  }
}

// Rewrites the configuration on every call, but creates the plug-in copy only once, so a second
// Start re-runs InitMonitor on the same library with the new file. Example: type "alpha" with no
// overrides writes alpha.ini as "[alpha]", then the three XSL keys each set to
// ../dat/monitors/identity.xsl, then MetricListURL=/list and MetricDataURL=/data, then extra_keys
// verbatim.
int32_t MonitorFixture::Start(const std::string& extra_keys, std::string* failure) {
  StartServer();
  folder_.Write("dat/monitors/identity.xsl", kIdentityStylesheet);
  std::string stylesheet_keys;
  for (const char* key : {"MetricListXSL", "MetricDataXSL", "MetricRequestXSL"}) {
    auto chosen = stylesheets_.find(key);
    stylesheet_keys += std::string(key) + "=../dat/monitors/" +
                       (chosen != stylesheets_.end() ? chosen->second : "identity.xsl") + "\n";
  }
  folder_.WriteMonitorConfig(type_ + ".ini", "[" + type_ + "]\n" + stylesheet_keys +
                             std::string(default_urls_ ? "MetricListURL=/list\nMetricDataURL=/data\n" : "") +
                             extra_keys);
  if (!plugin_) plugin_ = std::make_unique<PluginCopy>(folder_, type_);
  return plugin_->Init(failure);
}

// Takes effect at the next Start; a second call for the same key replaces the file name.
void MonitorFixture::UseStylesheet(const std::string& key, const std::string& file_name,
                                   const std::string& text) {
  folder_.Write("dat/monitors/" + file_name, text);
  stylesheets_[key] = file_name;
}

// Counts over the server's whole record of requests, comparing paths exactly.
int MonitorFixture::RequestsFor(const std::string& path) const {
  int count = 0;
  for (const ReceivedRequest& request : server_->received())
    if (request.path == path) ++count;
  return count;
}

std::vector<ReceivedRequest> MonitorFixture::RequestsTo(const std::string& path) const {
  std::vector<ReceivedRequest> requests;
  for (const ReceivedRequest& request : server_->received())
    if (request.path == path) requests.push_back(request);
  return requests;
}

// The destructor unsets the variable rather than restoring any earlier value.
ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
  platform::SetEnvironmentValue(name, value.c_str());
}

ScopedEnv::~ScopedEnv() { platform::SetEnvironmentValue(name_.c_str(), nullptr); }

#ifdef _WIN32
// Only Wine's ntdll exports wine_get_version, so its presence identifies Wine.
bool UnderWine() {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Counts every kernel handle of the process, not only files and sockets, so tests compare two
// counts rather than absolute values.
int OpenDescriptors() {
  DWORD count = 0;
  GetProcessHandleCount(GetCurrentProcess(), &count);
  return static_cast<int>(count);
}

// Binding port 0 lets the system pick a free port, which getsockname reveals. The socket closes at
// once, so the port may be taken again before use. Returns -1 when Winsock, bind or getsockname
// fails.
int FreePort() {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return -1;
  SOCKET socket_handle = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int size = sizeof address;
  int port = -1;
  if (bind(socket_handle, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
      getsockname(socket_handle, reinterpret_cast<sockaddr*>(&address), &size) == 0)
    port = ntohs(address.sin_port);
  closesocket(socket_handle);
  WSACleanup();
  return port;
}
#else
bool UnderWine() { return false; }

// Every entry counts, including "." and ".." and the descriptor opendir holds, so the result
// exceeds the open descriptors by a fixed amount; it is 0 when /proc is unreadable.
int OpenDescriptors() {
  int count = 0;
  if (DIR* folder = opendir("/proc/self/fd")) {
    while (readdir(folder) != nullptr) ++count;
    closedir(folder);
  }
  return count;
}

// Same port-0 probe as on Windows, without Winsock setup; -1 on failure.
int FreePort() {
  int socket_fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = -1;
  if (bind(socket_fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
      getsockname(socket_fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
    port = ntohs(address.sin_port);
  close(socket_fd);
  return port;
}
#endif

// Binary mode keeps the bytes unchanged; a file that cannot be opened inserts nothing, giving an
// empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

namespace {
// Reads up to the first zero byte; the buffers are zero-filled, so a plug-in that writes no
// message yields an empty string.
std::string Collect(const std::vector<char>& buffer) { return std::string(buffer.data()); }
}  // namespace

// Needs Start to have created plugin_; the size passed, 1024, equals the buffer's size.
int32_t MonitorFixture::Activate(const std::string& id, const std::string& host, const char* login,
                                 std::string* text) {
  std::vector<char> buffer(1024, '\0');
  int32_t result = plugin_->Get<decltype(::ActivateMeasurement)>("ActivateMeasurement")(
      id.c_str(), host.c_str(), login, buffer.data(), 1024);
  if (text) *text = Collect(buffer);
  return result;
}

int32_t MonitorFixture::Deactivate(const std::string& id, const std::string& host,
                                   std::string* text) {
  std::vector<char> buffer(1024, '\0');
  int32_t result = plugin_->Get<decltype(::DeActivateMeasurement)>("DeActivateMeasurement")(
      id.c_str(), host.c_str(), buffer.data(), 1024);
  if (text) *text = Collect(buffer);
  return result;
}

// A null record is replaced by a local one, so the export always receives a valid pointer.
int32_t MonitorFixture::NewData(const std::string& id, const std::string& host,
                                SampleRecord* record, std::string* text) {
  std::vector<char> buffer(1024, '\0');
  SampleRecord ignored{};
  int32_t result = plugin_->Get<decltype(::GetNewData)>("GetNewData")(
      id.c_str(), host.c_str(), record ? record : &ignored, buffer.data(), 1024);
  if (text) *text = Collect(buffer);
  return result;
}

int32_t MonitorFixture::Test(const std::string& host, const char* login, std::string* text) {
  std::vector<char> buffer(1024, '\0');
  int32_t result = plugin_->Get<decltype(::TestMachine)>("TestMachine")(host.c_str(), login,
                                                                        buffer.data(), 1024);
  if (text) *text = Collect(buffer);
  return result;
}

// Returns 0 as soon as GetNewData does, otherwise its last result; with limit_ms of zero or less
// the loop never runs and -1 comes back. The defaults allow about 200 polls of 50 ms.
int32_t MonitorFixture::WaitForValue(const std::string& id, const std::string& host,
                                     SampleRecord* record, int limit_ms, int interval_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  int32_t result = -1;
  while (std::chrono::steady_clock::now() < deadline) {
    result = NewData(id, host, record);
    if (result == 0) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(interval_ms));
  }
  return result;
}

}  // namespace testing_support
