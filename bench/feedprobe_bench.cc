// The plug-in's data path against the XML engine's own cost, with real servers on 127.0.0.1:
//   baseline/N              bare libxml2 parse + libxslt transform of the status document
//   data_pass/N/P           fetch, parse, transform and value extraction, P % of N counters active
//   data_pass_json/N, data_pass_prometheus/N  the data pass of every counter over the same N
//                           values published as JSON or as Prometheus text
//   list_pass/N             fetch, parse and transform of the metric list
//   measurement_collection/N  list pass, AnnotateCounters and the annotated text
//   get_new_data/N          one GetNewData call with N active measurements of one host
//   many_hosts/H/C          H host monitors x C active counters at 3000 ms for a while: CPU
//                           time per second of the whole process, resident memory and heap in
//                           use per monitor; C = 100 and 400
//   thousand_hosts/H/C      H = 10 to 2,000 host monitors x C = 100 counters at 3000 ms against
//                           one server, each host by its own path, GetNewData from 4 host
//                           threads: CPU per counter and round, resident memory per monitor,
//                           threads, descriptors, latency of the calls, every value checked
//   get_new_data_beside_hanging/H/G  GetNewData from 4 host threads for H healthy hosts while
//                           the data requests of G more hosts hang: latency median, 99th
//                           percentile and maximum of the calls
// --smoke runs each once with small sizes (for CI: it checks that the suite builds and runs).
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <malloc.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltutils.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench_server.h"
#include "documents.h"
#include "latency_histogram.h"
#include "static_nginx.h"
#include "feedprobe/collection/host_monitor.h"
#include "feedprobe/plugin/measurements.h"
#include "feedprobe/plugin/lifecycle.h"
#include "feedprobe/plugin/plugin_state.h"
#include "feedprobe/plugin/small_entry_points.h"
#include "feedprobe/selection/measurement_collection.h"
#include "platform/os/open_file_limit.h"
#include "platform/os/paths.h"
#include "platform/os/process.h"
#include "support/program_folder.h"

namespace feedprobe_bench {
namespace {

bool g_smoke = false;
// --many_hosts=HOSTS/COUNTERS/SECONDS replaces the sizes of the many-hosts benchmark.
int g_hosts = 100, g_counters = 100, g_seconds = 30;

// The plug-in linked into this program, configured in a program folder of its own; its
// monitor type is this program's file name.
class Plugin {
 public:
  static Plugin& Get() {
    if (!instance_) instance_.reset(new Plugin());
    return *instance_;
  }
  // Terminates the plug-in and removes its program folder.
  static void Finish() { instance_.reset(); }
  ~Plugin() { feedprobe::TerminateMonitor(); }

  // Activates the counters every `step`-th of ids for the host; the first creates the host
  // monitor and loads its metric list.
  std::shared_ptr<feedprobe::HostMonitor> Activate(const std::string& host,
                                                   const std::vector<std::string>& ids,
                                                   int step) {
    char text[1024] = {};
    for (size_t i = 0; i < ids.size(); i += step) {
      if (feedprobe::ActivateMeasurement(ids[i].c_str(), host.c_str(), nullptr, text,
                                         sizeof text) != 0)
        throw std::runtime_error("activation failed: " + std::string(text));
    }
    return feedprobe::State().registry->Find(host);
  }
  // Deactivates them again, which releases the host monitor.
  void Deactivate(const std::string& host, const std::vector<std::string>& ids, int step) {
    char text[1024] = {};
    for (size_t i = 0; i < ids.size(); i += step)
      feedprobe::DeActivateMeasurement(ids[i].c_str(), host.c_str(), text, sizeof text);
  }

 private:
  Plugin() {
    std::string type = platform::FileNameOf(platform::ModulePath());
    folder_.Write("dat/monitors/list.xsl", kListStylesheet);
    folder_.Write("dat/monitors/data.xsl", kDataStylesheet);
    folder_.Write("dat/monitors/descriptions.xml",
                  "<descriptions><object class=\"JVM\">The Java virtual machine.</object>"
                  "<counter name=\"Heap\" class=\"Memory\">Heap in use.</counter></descriptions>");
    folder_.WriteMonitorConfig(type + ".ini", "[" + type + "]\n"
                               "MetricListXSL=../dat/monitors/list.xsl\n"
                               "MetricDataXSL=../dat/monitors/data.xsl\n"
                               "MetricRequestXSL=../dat/monitors/list.xsl\n"
                               "DescriptionFile=../dat/monitors/descriptions.xml\n"
                               "ShowNameWhenNoDescription=0\n"
                               "MetricListURL=status\nMetricDataURL=status\n");
    char text[1024] = {};
    if (feedprobe::InitMonitor(nullptr, text, sizeof text) != 0)
      throw std::runtime_error("InitMonitor failed: " + std::string(text));
  }

  static inline std::unique_ptr<Plugin> instance_;
  testing_support::ProgramFolder folder_;
};

// A server on 127.0.0.1 serving a status document of N values at /status.
struct Site {
  explicit Site(int values) : Site(values, StatusDocument(values, 1)) {}
  Site(int values, std::string document)
      : ids(CounterIds(values)),
        server(std::move(document)),
        host("127.0.0.1:" + std::to_string(server.port())) {}
  std::vector<std::string> ids;
  BenchServer server;
  std::string host;
};

// Data passes run on the benchmark's thread: the sampling threads must never find a pass due.
void HoldSamplingThreads() { feedprobe::State().sampling_rate = UINT32_MAX; }

// Minor page faults of the whole process (all threads, the in-process servers included) from
// construction to Report, which sets the benchmark's counter `faults` per iteration. A round
// that faults is paying for memory the allocator gave back to the kernel in the round before.
class PageFaults {
 public:
  PageFaults() : start_(Now()) {}
  void Report(benchmark::State& state) const {
    state.counters["faults"] = benchmark::Counter(static_cast<double>(Now() - start_),
                                                  benchmark::Counter::kAvgIterations);
  }

 private:
  static long Now() {
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
  }
  long start_;
};

void Baseline(benchmark::State& state, int values) {
  std::string text = StatusDocument(values, 1);
  xmlDocPtr sheet = xmlReadMemory(kDataStylesheet.data(), static_cast<int>(kDataStylesheet.size()), nullptr, nullptr,
                                  XML_PARSE_NONET);
  xsltStylesheetPtr style = xsltParseStylesheetDoc(sheet);
  if (style == nullptr) {
    state.SkipWithError("stylesheet");
    return;
  }
  PageFaults faults;
  for (auto _ : state) {
    xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                                  XML_PARSE_NONET);
    xmlDocPtr result = xsltApplyStylesheet(style, doc, nullptr);
    benchmark::DoNotOptimize(result);
    xmlFreeDoc(result);
    xmlFreeDoc(doc);
  }
  faults.Report(state);
  xsltFreeStylesheet(style);
  state.counters["bytes"] = static_cast<double>(text.size());
}

// The same through the plug-in's XML engine layer, without fetch and extraction.
void Engine(benchmark::State& state, int values) {
  std::string text = StatusDocument(values, 1);
  platform::xml::XmlDocument sheet;
  sheet.LoadXml(kDataStylesheet);
  PageFaults faults;
  for (auto _ : state) {
    platform::xml::XmlDocument source, result;
    source.LoadBytes(text);
    if (!source.TransformNodeToObject(sheet.DocumentElement(), result)) {
      state.SkipWithError("transform");
      break;
    }
  }
  faults.Report(state);
}

void DataPass(benchmark::State& state, int values, int percent) {
  Plugin& plugin = Plugin::Get();
  HoldSamplingThreads();
  Site site(values);
  int step = 100 / percent;
  auto monitor = plugin.Activate(site.host, site.ids, step);
  PageFaults faults;
  for (auto _ : state) {
    if (!monitor->DataPass()) {
      state.SkipWithError("data pass failed");
      break;
    }
  }
  faults.Report(state);
  size_t stored = monitor->StoredValueCount();
  if (stored != (site.ids.size() + step - 1) / step) state.SkipWithError("values missing");
  state.counters["active"] = static_cast<double>(stored);
  monitor.reset();
  plugin.Deactivate(site.host, site.ids, step);
}

// The configuration of the plug-in with the formats and stylesheets of a JSON or Prometheus
// server, for the lifetime of the object; the XML configuration comes back afterwards.
class OtherFormat {
 public:
  OtherFormat(feedprobe::DocumentFormat format, const std::string& list_stylesheet,
              const std::string& data_stylesheet)
      : previous_(feedprobe::State().Loaded()) {
    list_.LoadXml(list_stylesheet);
    data_.LoadXml(data_stylesheet);
    auto next = std::make_shared<feedprobe::LoadedConfiguration>(*previous_);
    next->list_format = next->data_format = format;
    next->metric_list_xsl = list_.DocumentElement();
    next->metric_data_xsl = data_.DocumentElement();
    feedprobe::State().Publish(std::move(next));
  }
  ~OtherFormat() { feedprobe::State().Publish(previous_); }

 private:
  std::shared_ptr<const feedprobe::LoadedConfiguration> previous_;
  platform::xml::XmlDocument list_, data_;
};

// The data pass of every counter of a server that publishes its N values in another format.
void FormatDataPass(benchmark::State& state, int values, feedprobe::DocumentFormat format) {
  Plugin& plugin = Plugin::Get();
  HoldSamplingThreads();
  bool json = format == feedprobe::DocumentFormat::kJson;
  OtherFormat configuration(format, json ? kJsonListStylesheet : kPrometheusListStylesheet,
                            json ? kJsonDataStylesheet : kPrometheusDataStylesheet);
  Site site(values, json ? StatusJson(values, 1) : StatusPrometheusText(values, 1));
  auto monitor = plugin.Activate(site.host, site.ids, 1);
  PageFaults faults;
  for (auto _ : state) {
    if (!monitor->DataPass()) {
      state.SkipWithError("data pass failed");
      break;
    }
  }
  faults.Report(state);
  if (monitor->StoredValueCount() != site.ids.size()) state.SkipWithError("values missing");
  monitor.reset();
  plugin.Deactivate(site.host, site.ids, 1);
}

void ListPass(benchmark::State& state, int values) {
  Plugin& plugin = Plugin::Get();
  HoldSamplingThreads();
  Site site(values);
  auto monitor = plugin.Activate(site.host, site.ids, site.ids.size());
  for (auto _ : state) {
    if (!monitor->ListPass()) state.SkipWithError("list pass failed");
  }
  monitor.reset();
  plugin.Deactivate(site.host, site.ids, site.ids.size());
}

void MeasurementCollection(benchmark::State& state, int values) {
  Plugin& plugin = Plugin::Get();
  HoldSamplingThreads();
  Site site(values);
  // An active measurement keeps the host monitor between calls, as a host that measures does.
  auto monitor = plugin.Activate(site.host, site.ids, site.ids.size());
  HostLoginRecord login = {};
  std::snprintf(login.machine_name, sizeof login.machine_name, "%s", site.host.c_str());
  char text[1024] = {};
  size_t length = 0;
  for (auto _ : state) {
    char* output = nullptr;
    if (feedprobe::GetMeasurementsCollection(&login, nullptr, &output, text, sizeof text) != 0) {
      state.SkipWithError("GetMeasurementsCollection failed");
      break;
    }
    length = output ? std::char_traits<char>::length(output) : 0;
    feedprobe::FreeMonitorStringAllocation(&output);
  }
  state.counters["bytes"] = static_cast<double>(length);
  monitor.reset();
  plugin.Deactivate(site.host, site.ids, site.ids.size());
}

void GetNewData(benchmark::State& state, int values) {
  Plugin& plugin = Plugin::Get();
  HoldSamplingThreads();
  Site site(values);
  auto monitor = plugin.Activate(site.host, site.ids, 1);
  monitor->DataPass();
  SampleRecord record = {};
  char text[1024] = {};
  size_t next = 0;
  int64_t delivered = 0;
  for (auto _ : state) {
    if (feedprobe::GetNewData(site.ids[next].c_str(), site.host.c_str(), &record, text,
                              sizeof text) == 0)
      ++delivered;
    if (++next == site.ids.size()) {
      // A new pass, as the sampling thread makes one per rate: every call delivers a value.
      state.PauseTiming();
      monitor->DataPass();
      next = 0;
      state.ResumeTiming();
    }
  }
  state.counters["delivered"] =
      benchmark::Counter(static_cast<double>(delivered) / state.iterations());
  monitor.reset();
  plugin.Deactivate(site.host, site.ids, 1);
}

// Bytes the allocator has handed out and not got back, whatever it keeps resident.
int64_t HeapInUseBytes() {
  struct mallinfo2 info = mallinfo2();
  return static_cast<int64_t>(info.uordblks + info.hblkhd);
}

// A numeric field of /proc/self/status ("VmRSS:" in KiB, "Threads:").
int64_t ProcessStatusField(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::stoll(line.substr(field.size()));
  }
  return 0;
}

int64_t ResidentBytes() { return ProcessStatusField("VmRSS:") * 1024; }

int64_t OpenDescriptors() {
  int64_t count = 0;
  for (auto entry = std::filesystem::directory_iterator("/proc/self/fd");
       entry != std::filesystem::directory_iterator(); ++entry)
    ++count;
  return count - 1;  // the listing's own
}

// CPU time of all threads of the process, user and system.
double ProcessCpuSeconds() {
  rusage usage = {};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& time) { return time.tv_sec + time.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Servers in a process of their own, so that only the plug-in's work is measured here.
class ServerProcess {
 public:
  // workers > 0: worker threads of each server, one per connection it must hold at once.
  ServerProcess(int count, int values, int workers = 0) {
    files_ = std::filesystem::temp_directory_path() /
             ("feedprobe-bench-" + std::to_string(std::chrono::steady_clock::now()
                                                      .time_since_epoch()
                                                      .count()));
    std::filesystem::create_directories(files_);
    std::string program =
        (std::filesystem::path(platform::ModulePath()).parent_path() / "bench_servers").string();
    std::string error;
    process_ = platform::Process::Start("\"" + program + "\" " + std::to_string(count) + " " +
                                            std::to_string(values) + " \"" + PortFile() +
                                            "\" \"" + StopFile() + "\"" +
                                            (workers > 0 ? " " + std::to_string(workers) : ""),
                                        files_.string(), &error);
    if (!process_) throw std::runtime_error("bench_servers: " + error);
    for (int waited = 0; !std::filesystem::exists(PortFile()); ++waited) {
      if (waited > 600) throw std::runtime_error("bench_servers did not start");
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::ifstream ports(PortFile());
    for (int port; ports >> port;) ports_.push_back(port);
  }
  ~ServerProcess() {
    std::ofstream(StopFile()) << "stop\n";
    int code = 0;
    if (!process_->Wait(15000, &code)) process_->Kill();
    std::error_code ignored;
    std::filesystem::remove_all(files_, ignored);
  }
  const std::vector<int>& ports() const { return ports_; }

 private:
  std::string PortFile() const { return (files_ / "ports").string(); }
  std::string StopFile() const { return (files_ / "stop").string(); }
  std::filesystem::path files_;
  std::unique_ptr<platform::Process> process_;
  std::vector<int> ports_;
};

void ManyHosts(benchmark::State& state, int hosts, int counters, int seconds) {
  Plugin& plugin = Plugin::Get();
  ServerProcess servers(hosts, counters);
  std::vector<std::string> ids = CounterIds(counters);
  std::vector<std::string> names;
  for (int port : servers.ports()) names.push_back("127.0.0.1:" + std::to_string(port));
  std::string list_text, data_text;
  {
    // The two documents of one host as text: the server's answer normalised by each stylesheet.
    platform::xml::XmlDocument status, sheet, list, data;
    status.LoadXml(StatusDocument(counters, 1));
    sheet.LoadXml(kListStylesheet);
    status.TransformNodeToObject(sheet.AsNode(), list);
    sheet.LoadXml(kDataStylesheet);
    status.TransformNodeToObject(sheet.AsNode(), data);
    list_text = list.Xml();
    data_text = data.Xml();
  }
  for (auto _ : state) {
    feedprobe::State().sampling_rate = 3000;
    int64_t resident_before = ResidentBytes();
    int64_t heap_before = HeapInUseBytes();
    for (const std::string& host : names) plugin.Activate(host, ids, 1);
    // The host asks for every value at the sampling rate.
    SampleRecord record = {};
    char text[1024] = {};
    std::clock_t cpu_start = std::clock();
    auto start = std::chrono::steady_clock::now();
    auto end = start + std::chrono::seconds(seconds);
    int64_t delivered = 0;
    for (auto round = start; round < end; round += std::chrono::milliseconds(3000)) {
      std::this_thread::sleep_until(round);
      for (const std::string& host : names)
        for (const std::string& id : ids)
          if (feedprobe::GetNewData(id.c_str(), host.c_str(), &record, text, sizeof text) == 0)
            ++delivered;
    }
    std::this_thread::sleep_until(end);
    double cpu = static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    int64_t resident_after = ResidentBytes();
    int64_t heap_after = HeapInUseBytes();
    for (const std::string& host : names) plugin.Deactivate(host, ids, 1);
    state.counters["cpu_per_second"] = cpu / wall;
    state.counters["resident_per_monitor"] =
        static_cast<double>(resident_after - resident_before) / hosts;
    state.counters["heap_per_monitor"] = static_cast<double>(heap_after - heap_before) / hosts;
    state.counters["documents_text"] = static_cast<double>(list_text.size() + data_text.size());
    state.counters["delivered"] = static_cast<double>(delivered);
    HoldSamplingThreads();
  }
}

// The values of a status document in document order: what the host must receive for its
// counters.
std::vector<double> DocumentValues(const std::string& document) {
  static const std::string kMarker = "value=\"";
  std::vector<double> values;
  for (size_t at = document.find(kMarker); at != std::string::npos;
       at = document.find(kMarker, at + 1))
    values.push_back(std::strtod(document.c_str() + at + kMarker.size(), nullptr));
  return values;
}

// The first host of which no counter delivered, with the last failure GetNewData reported for
// it, for the failure text of the run.
std::string FirstSilentHost(const std::vector<std::string>& names,
                            const std::vector<char>& delivered,
                            const std::vector<std::string>& last_failures) {
  auto counters = static_cast<std::ptrdiff_t>(delivered.size() / names.size());
  for (size_t host = 0; host < names.size(); ++host) {
    auto first = delivered.begin() + static_cast<std::ptrdiff_t>(host) * counters;
    if (std::find(first, first + counters, 1) != first + counters) continue;
    return "; the first host without any value: " + names[host] + ", its last failure: " +
           (last_failures[host].empty() ? "none" : last_failures[host]);
  }
  return "";
}

// H host monitors of C counters each against one server, each host by a path of its own, at
// the sampling rate `round`. Four host threads share the hosts (host i goes to thread i mod 4)
// and ask for every value of theirs once a round, as a controller at that rate does, each
// host at its own moment spread over the round; every call is timed and every delivered value
// compared with the document's. After the warm-up rounds the measured rounds give the
// process's CPU time, resident memory, threads and descriptors.
void ThousandHosts(benchmark::State& state, int hosts, int counters,
                   std::chrono::milliseconds round, int warm_up_rounds, int measured_rounds) {
  constexpr int kHostThreads = 4;
  Plugin& plugin = Plugin::Get();
  // A kept connection for the metric list and one for the data per host monitor.
  // nginx when it is installed: the bench servers' library holds a thread for every kept
  // connection, and at thousands of them that server takes the processors from the plug-in.
  std::unique_ptr<StaticNginx> nginx;
  std::unique_ptr<ServerProcess> server;
  if (StaticNginx::Installed()) {
    nginx = std::make_unique<StaticNginx>(StatusDocument(counters, 1), 2 * hosts + 8);
  } else {
    server = std::make_unique<ServerProcess>(1, counters, 2 * hosts + 8);
  }
  const std::string address =
      "127.0.0.1:" + std::to_string(nginx ? nginx->port() : server->ports().at(0));
  const std::vector<std::string> ids = CounterIds(counters);
  const std::vector<double> expected = DocumentValues(StatusDocument(counters, 1));
  std::vector<std::string> names;
  for (int i = 0; i < hosts; ++i) {
    char path[32];
    std::snprintf(path, sizeof path, "/host%04d", i);
    names.push_back(address + path);
  }
  // Made before the baseline figures, so that recording adds nothing to them.
  std::vector<LatencyHistogram> latencies(kHostThreads);
  std::vector<char> delivered(static_cast<size_t>(hosts) * counters, 0);
  std::vector<std::string> last_failures(hosts);  // each written by the host's thread only
  for (auto _ : state) {
    feedprobe::State().sampling_rate = static_cast<uint32_t>(round.count());
    // Free heap that earlier benchmarks left goes back first, so that the growth is what these
    // host monitors touch, whatever ran before.
    malloc_trim(0);
    int64_t resident_before = ResidentBytes();
    int64_t descriptors_before = OpenDescriptors();
    auto activation_start = std::chrono::steady_clock::now();
    for (const std::string& host : names) plugin.Activate(host, ids, 1);
    auto start = std::chrono::steady_clock::now();
    auto measure_start = start + round * warm_up_rounds;
    auto measure_end = measure_start + round * measured_rounds;
    std::vector<int64_t> mismatches(kHostThreads, 0), failures(kHostThreads, 0),
        measured_values(kHostThreads, 0);
    std::vector<std::thread> threads;
    for (int thread = 0; thread < kHostThreads; ++thread) {
      threads.emplace_back([&, thread] {
        SampleRecord record = {};
        char text[1024] = {};
        // One round past the window, so that the figures taken at its end see every thread.
        const int mine = (hosts - thread + kHostThreads - 1) / kHostThreads;
        for (auto round_start = start; round_start <= measure_end; round_start += round) {
          for (int host = thread, k = 0; host < hosts; host += kHostThreads, ++k) {
            std::this_thread::sleep_until(round_start + round * k / mine);
            for (int counter = 0; counter < counters; ++counter) {
              auto called = std::chrono::steady_clock::now();
              int32_t result = feedprobe::GetNewData(ids[counter].c_str(), names[host].c_str(),
                                                     &record, text, sizeof text);
              auto returned = std::chrono::steady_clock::now();
              bool measured = called >= measure_start && called < measure_end;
              if (measured) {
                latencies[thread].Record(
                    std::chrono::duration<double, std::micro>(returned - called).count());
              }
              if (result == FEEDPROBE_OK) {
                delivered[static_cast<size_t>(host) * counters + counter] = 1;
                if (record.value != expected[counter]) ++mismatches[thread];
                if (measured) ++measured_values[thread];
              } else if (result != FEEDPROBE_NO_NEW_VALUE) {
                ++failures[thread];
                if (text[0] != '\0') last_failures[host] = text;
              }
            }
          }
        }
      });
    }
    std::this_thread::sleep_until(measure_start);
    double cpu_start = ProcessCpuSeconds();
    std::this_thread::sleep_until(measure_end);
    double cpu = ProcessCpuSeconds() - cpu_start;
    int64_t resident_after = ResidentBytes();
    int64_t threads_running = ProcessStatusField("Threads:");
    int64_t descriptors = OpenDescriptors();
    for (std::thread& thread : threads) thread.join();
    auto teardown_start = std::chrono::steady_clock::now();
    for (const std::string& host : names) plugin.Deactivate(host, ids, 1);
    HoldSamplingThreads();
    state.counters["teardown_seconds"] =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - teardown_start).count();

    for (int thread = 1; thread < kHostThreads; ++thread) latencies[0].Add(latencies[thread]);
    int64_t wrong = 0, failed = 0, values = 0;
    for (int thread = 0; thread < kHostThreads; ++thread) {
      wrong += mismatches[thread];
      failed += failures[thread];
      values += measured_values[thread];
    }
    int64_t missing = std::count(delivered.begin(), delivered.end(), 0);
    double counter_rounds = static_cast<double>(hosts) * counters * measured_rounds;
    state.counters["activation_seconds"] =
        std::chrono::duration<double>(start - activation_start).count();
    state.counters["cpu_us_per_counter_round"] = cpu * 1e6 / counter_rounds;
    state.counters["cpu_share"] = cpu / (round.count() / 1000.0 * measured_rounds);
    state.counters["resident_per_monitor"] =
        static_cast<double>(resident_after - resident_before) / hosts;
    state.counters["process_threads"] = static_cast<double>(threads_running);
    state.counters["descriptors"] = static_cast<double>(descriptors);
    state.counters["descriptors_per_monitor"] =
        static_cast<double>(descriptors - descriptors_before) / hosts;
    state.counters["values_per_counter_round"] = values / counter_rounds;
    state.counters["p50_us"] = latencies[0].Quantile(0.5);
    state.counters["p99_us"] = latencies[0].Quantile(0.99);
    state.counters["max_us"] = latencies[0].max();
    state.counters["calls"] = static_cast<double>(latencies[0].count());
    state.counters["wrong_values"] = static_cast<double>(wrong);
    state.counters["missing_counters"] = static_cast<double>(missing);
    state.counters["failed_calls"] = static_cast<double>(failed);
    if (wrong > 0 || missing > 0) {
      std::string failure = std::to_string(wrong) + " wrong values, " +
                            std::to_string(missing) + " counters never delivered" +
                            FirstSilentHost(names, delivered, last_failures);
      // A failed run reports no counters: its figures go to the log.
      std::string figures;
      for (const auto& [name, counter] : state.counters)
        figures += " " + name + "=" + std::to_string(counter.value);
      std::fprintf(stderr, "thousand_hosts/%d/%d: %s;%s\n", hosts, counters, failure.c_str(),
                   figures.c_str());
      state.SkipWithError(failure.c_str());
    }
  }
}

// Every host thread asks for each value of its hosts once per round, as a host at a short
// sampling rate does; each call is timed on its own.
void GetNewDataBesideHanging(benchmark::State& state, int healthy, int hanging, int counters,
                             int seconds) {
  constexpr int kHostThreads = 4;
  constexpr auto kRound = std::chrono::milliseconds(250);
  Plugin& plugin = Plugin::Get();
  ServerProcess servers(healthy, counters);
  std::vector<std::string> ids = CounterIds(counters);
  std::vector<std::string> names;
  for (int port : servers.ports()) names.push_back("127.0.0.1:" + std::to_string(port));
  // In this process: their held requests cost nothing to measure. The list is answered, every
  // data request after it is held until the end.
  std::vector<std::unique_ptr<BenchServer>> hanging_servers;
  for (int i = 0; i < hanging; ++i) {
    hanging_servers.push_back(std::make_unique<BenchServer>(StatusDocument(counters, 1), 1));
    names.push_back("127.0.0.1:" + std::to_string(hanging_servers.back()->port()));
  }
  for (auto _ : state) {
    feedprobe::State().sampling_rate = 1000;
    for (const std::string& host : names) plugin.Activate(host, ids, 1);
    std::vector<std::vector<double>> latencies(kHostThreads);
    std::vector<int64_t> delivered(kHostThreads, 0);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::vector<std::thread> threads;
    for (int thread = 0; thread < kHostThreads; ++thread) {
      threads.emplace_back([&, thread] {
        SampleRecord record = {};
        char text[1024] = {};
        for (auto round = std::chrono::steady_clock::now(); round < end; round += kRound) {
          std::this_thread::sleep_until(round);
          for (size_t host = thread; host < names.size(); host += kHostThreads) {
            for (const std::string& id : ids) {
              auto started = std::chrono::steady_clock::now();
              int32_t result = feedprobe::GetNewData(id.c_str(), names[host].c_str(), &record,
                                                     text, sizeof text);
              latencies[thread].push_back(
                  std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() -
                                                            started)
                      .count());
              if (result == 0) ++delivered[thread];
            }
          }
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    std::vector<double> all;
    for (const auto& part : latencies) all.insert(all.end(), part.begin(), part.end());
    std::sort(all.begin(), all.end());
    auto at = [&](double fraction) {
      return all.empty() ? 0.0 : all[static_cast<size_t>(fraction * (all.size() - 1))];
    };
    state.counters["p50_us"] = at(0.5);
    state.counters["p99_us"] = at(0.99);
    state.counters["max_us"] = all.empty() ? 0.0 : all.back();
    state.counters["calls"] = static_cast<double>(all.size());
    int64_t values = 0;
    for (int64_t count : delivered) values += count;
    state.counters["delivered"] = static_cast<double>(values);
    // Releases every host monitor, the hanging ones' stalled transfers included.
    for (const std::string& host : names) plugin.Deactivate(host, ids, 1);
    HoldSamplingThreads();
  }
  hanging_servers.clear();
}

void Finish() { Plugin::Finish(); }

void Register() {
  std::vector<int> sizes = g_smoke ? std::vector<int>{200} : std::vector<int>{1000, 10000, 100000};
  auto configure = [](benchmark::internal::Benchmark* benchmark, int values) {
    benchmark->Unit(benchmark::kMillisecond)->UseRealTime();
    if (g_smoke) benchmark->Iterations(1);
    else if (values >= 100000) benchmark->MinTime(3.0);
  };
  // Many hosts first, while the process has not yet grown by the other benchmarks; the second
  // size shows what a host monitor costs per counter.
  if (g_smoke) g_hosts = 3, g_counters = 10, g_seconds = 2;
  std::vector<int> host_sizes{g_counters};
  if (int per_counter_size = g_smoke ? 40 : 400; per_counter_size != g_counters)
    host_sizes.push_back(per_counter_size);
  for (int counters : host_sizes) {
    benchmark::RegisterBenchmark(
        ("many_hosts/" + std::to_string(g_hosts) + "/" + std::to_string(counters)).c_str(),
        ManyHosts, g_hosts, counters, g_seconds)
        ->Iterations(1)
        ->Repetitions(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  // The scale run: 3000 ms rounds, 2 of warm-up and 5 measured.
  std::vector<int> scale_sizes =
      g_smoke ? std::vector<int>{3} : std::vector<int>{10, 100, 1000, 2000};
  int scale_counters = g_smoke ? 10 : 100;
  for (int hosts : scale_sizes) {
    benchmark::RegisterBenchmark(
        ("thousand_hosts/" + std::to_string(hosts) + "/" + std::to_string(scale_counters))
            .c_str(),
        ThousandHosts, hosts, scale_counters,
        std::chrono::milliseconds(g_smoke ? 300 : 3000), g_smoke ? 1 : 2, g_smoke ? 2 : 5)
        ->Iterations(1)
        ->Repetitions(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  configure(benchmark::RegisterBenchmark("baseline/100", Baseline, 100), 100);
  for (int values : sizes) {
    std::string n = std::to_string(values);
    configure(benchmark::RegisterBenchmark(("baseline/" + n).c_str(), Baseline, values), values);
    configure(benchmark::RegisterBenchmark(("engine/" + n).c_str(), Engine, values), values);
    configure(benchmark::RegisterBenchmark(("data_pass/" + n + "/100").c_str(), DataPass, values,
                                           100),
              values);
    configure(benchmark::RegisterBenchmark(("data_pass/" + n + "/10").c_str(), DataPass, values,
                                           10),
              values);
    configure(benchmark::RegisterBenchmark(("data_pass_json/" + n).c_str(), FormatDataPass,
                                           values, feedprobe::DocumentFormat::kJson),
              values);
    configure(benchmark::RegisterBenchmark(("data_pass_prometheus/" + n).c_str(), FormatDataPass,
                                           values, feedprobe::DocumentFormat::kPrometheus),
              values);
    configure(benchmark::RegisterBenchmark(("list_pass/" + n).c_str(), ListPass, values), values);
    configure(benchmark::RegisterBenchmark(("measurement_collection/" + n).c_str(),
                                           MeasurementCollection, values),
              values);
  }
  int active = g_smoke ? 200 : 10000;
  auto* get_new_data = benchmark::RegisterBenchmark(
      ("get_new_data/" + std::to_string(active)).c_str(), GetNewData, active);
  get_new_data->Unit(benchmark::kMicrosecond)->UseRealTime();
  if (g_smoke) get_new_data->Iterations(1000);
  int healthy = g_smoke ? 3 : 100, hanging = g_smoke ? 1 : 10;
  benchmark::RegisterBenchmark(("get_new_data_beside_hanging/" + std::to_string(healthy) + "/" +
                                std::to_string(hanging))
                                   .c_str(),
                               GetNewDataBesideHanging, healthy, hanging, g_smoke ? 5 : 10,
                               g_smoke ? 1 : 10)
      ->Iterations(1)
      ->Repetitions(1)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
}

}  // namespace
}  // namespace feedprobe_bench

int main(int argc, char** argv) {
  std::vector<char*> arguments;
  for (int i = 0; i < argc; ++i) {
    std::string argument = argv[i];
    if (argument == "--smoke") {
      feedprobe_bench::g_smoke = true;
    } else if (argument.rfind("--many_hosts=", 0) == 0) {
      std::sscanf(argument.c_str() + 13, "%d/%d/%d", &feedprobe_bench::g_hosts,
                  &feedprobe_bench::g_counters, &feedprobe_bench::g_seconds);
    } else {
      arguments.push_back(argv[i]);
    }
  }
  // Thousands of host monitors, each with its connections, need more than the usual 1024.
  platform::RaiseOpenFileLimit();
  int count = static_cast<int>(arguments.size());
  benchmark::Initialize(&count, arguments.data());
  feedprobe_bench::Register();
  benchmark::RunSpecifiedBenchmarks();
  feedprobe_bench::Finish();
  benchmark::Shutdown();
  return 0;
}
