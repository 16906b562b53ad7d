// serve --listen ADDRESS:PORT HOST...: the counters of the hosts as a Prometheus exposition.
// Only this thread calls the plug-in; the HTTP server reads the text it publishes.
#include <iostream>
#include <sstream>

#include "catalogue.h"
#include "commands.h"
#include "errors.h"
#include "formats.h"
#include "list_schedule.h"
#include "metrics_server.h"
#include "open_files.h"
#include "sampler.h"
#include "stop_signals.h"

namespace fphost {
namespace {

struct ServedHost {
  std::string name;
  std::string encoded_login;
  bool tried = false;    // its set-up was attempted at least once
  bool active = false;   // its counters are activated
  bool failing = false;  // its last attempt (set-up, list or data) failed
};

// A read failure goes to standard error when a host starts failing, and a line when it is
// read again: once per change, not every round.
// The failure text names the host.
void ReportState(ServedHost& host, bool failing, const std::string& failure) {
  if (failing && !host.failing) {
    std::cerr << "feedprobe-host: " << failure << std::endl;
  } else if (!failing && host.failing) {
    std::cerr << "feedprobe-host: " << host.name << ": read again" << std::endl;
  }
  host.failing = failing;
}

// A value is exported while its host answers and it was read in the host's last round (or the
// round before: a list read may take the turn of one data read). Older values are left out, so
// that they go stale instead of standing still.
bool Current(const Watched& watched, const Sampler& sampler) {
  return watched.has_value && watched.rounds_since_value <= 1 && !sampler.HostFailed(watched.host);
}

void WriteValues(std::ostringstream& out, const std::string& type, const Sampler& sampler,
                 CounterKind kind) {
  const char* metric = kind == CounterKind::kCounter ? "feedprobe_value_total" : "feedprobe_value";
  if (kind == CounterKind::kCounter) {
    out << "# HELP " << metric << " The newest value of a counter that only grows.\n"
        << "# TYPE " << metric << " counter\n";
  } else {
    out << "# HELP " << metric << " The newest value of a counter of a monitored server.\n"
        << "# TYPE " << metric << " gauge\n";
  }
  for (const Watched& watched : sampler.watched()) {
    if (watched.counter.kind != kind || !Current(watched, sampler)) continue;
    out << metric << "{monitor_type=\"" << PrometheusLabel(type) << "\",host=\""
        << PrometheusLabel(watched.host) << "\",path=\""
        << PrometheusLabel(Shown(watched.counter.path)) << "\"} "
        << FormatNumber(watched.value) << '\n';
  }
}

std::string Exposition(const std::string& type, const std::vector<ServedHost>& hosts,
                       const Sampler& sampler) {
  std::ostringstream out;
  out << "# HELP feedprobe_up 1 when the last read of the monitored server succeeded.\n"
         "# TYPE feedprobe_up gauge\n";
  for (const ServedHost& host : hosts) {
    if (!host.tried) continue;  // no verdict before the first attempt
    bool up = host.active && !host.failing;
    out << "feedprobe_up{monitor_type=\"" << PrometheusLabel(type) << "\",host=\""
        << PrometheusLabel(host.name) << "\"} " << (up ? 1 : 0) << '\n';
  }
  WriteValues(out, type, sampler, CounterKind::kGauge);
  WriteValues(out, type, sampler, CounterKind::kCounter);
  return out.str();
}

}  // namespace

int RunServe(const Context& context, const std::vector<std::string>& args) {
  static const std::string kHelp = std::string(
      "usage: feedprobe-host [-m TYPE] serve --listen ADDRESS:PORT HOST... [options]\n"
      "\n"
      "Activates every counter of each HOST and serves their newest values on\n"
      "http://ADDRESS:PORT/metrics in the Prometheus text format: the gauge feedprobe_value\n"
      "and, for counters that only grow (type=\"counter\" in the list), the counter\n"
      "feedprobe_value_total, with the labels monitor_type, host and path (the display path),\n"
      "and feedprobe_up per host. Only values read in a host's last rounds are served; a host\n"
      "that cannot be read has none and is tried again every round, and its failure is written\n"
      "to standard error once (and a line when it is read again). The first scrape waits up to\n"
      "8 s for a first attempt of every host. The list of each host is read again every\n"
      "--list-every seconds: new counters are activated, vanished ones dropped. Port 0 takes a\n"
      "free port; the address served is printed first, then the open-file limit. Runs until\n"
      "Ctrl-C or SIGTERM; a port that cannot be listened on (in use, not allowed) ends it with\n"
      "exit status 1.\n"
      "\n"
      "options:\n"
      "  --listen A:P       where to serve (required); :PORT listens on every address\n"
      "  --rate MS          a slower sampling rate than the configured one\n"
      "  --list-every S     read the counter lists again every S seconds (default 60, 0: never)\n") +
      kLoginOptionsHelp + kLoginStringOptionHelp;
  if (HelpRequested(args, kHelp.c_str())) return 0;
  std::vector<OptionSpec> specs = LoginOptionSpecs();
  specs.push_back({"--listen", true});
  specs.push_back({"--rate", true});
  specs.push_back({"--list-every", true});
  Arguments arguments(args, specs);
  std::optional<std::string> listen = arguments.Value("--listen");
  if (!listen) throw UsageError("serve needs --listen ADDRESS:PORT");
  if (arguments.positional().empty()) throw UsageError("serve needs at least one HOST");
  std::optional<long> rate = arguments.PositiveNumber("--rate");
  ListSchedule list_schedule(arguments, std::chrono::seconds(60));
  Login login = Login::FromArguments(arguments);

  Session session(context);
  const Plugin& plugin = session.plugin();
  const std::string& type = plugin.type().name;
  uint32_t interval = session.monitor().SamplingRate();
  if (rate) interval = session.monitor().RaiseSamplingRate(static_cast<uint32_t>(*rate));
  std::vector<ServedHost> hosts;
  for (const std::string& name : arguments.positional()) {
    hosts.push_back({name, EncodedLogin(plugin, login, name)});
  }

  StopSignals stop;
  Sampler sampler(session.monitor());
  MetricsServer server(*listen);
  server.Publish(Exposition(type, hosts, sampler), false);
  std::cout << "serving " << server.url() << std::endl;
  if (context.open_files) std::cout << OpenFileLimitLine(*context.open_files) << std::endl;

  for (bool first_round = true;; first_round = false) {
    bool reread = list_schedule.Due();
    bool activated = false;
    for (ServedHost& host : hosts) {
      if (host.active && !reread) continue;
      try {
        std::vector<Counter> counters = LoadCollection(plugin, login, host.name);
        if (host.active) sampler.Forget(host.name, counters);
        sampler.Activate(host.name, counters, host.encoded_login, stop);
        activated = activated || !host.active;
        host.active = true;
      } catch (const HostError& error) {
        ReportState(host, true, error.what());
      }
      host.tried = true;
      if (first_round) server.Publish(Exposition(type, hosts, sampler), false);
    }
    // A host is read at most once per 0.3 x the sampling rate, counting the list read at
    // activation: the first poll after an activation waits for that.
    if (activated && !stop.Sleep(std::chrono::milliseconds(interval * 3 / 10 + 100))) break;
    sampler.Poll();
    for (ServedHost& host : hosts) {
      if (!host.active) continue;
      std::string text = sampler.HostFailure(host.name);
      ReportState(host, sampler.HostFailed(host.name),
                  host.name + ": the values cannot be read" + (text.empty() ? "." : ": " + text));
    }
    server.Publish(Exposition(type, hosts, sampler), true);
    if (!stop.Sleep(std::chrono::milliseconds(interval))) break;
  }
  return 0;
}

}  // namespace fphost
