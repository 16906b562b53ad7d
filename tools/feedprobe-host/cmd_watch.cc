// watch HOST [ID...]: activates counters and polls GetNewData at the sampling rate.

#include <iostream>

#include "catalogue.h"
#include "platform/os/environment.h"
#include "commands.h"
#include "errors.h"
#include "formats.h"
#include "list_schedule.h"
#include "sampler.h"
#include "stop_signals.h"
#include "watch_output.h"

namespace fphost {
namespace {

// What the command line asks to watch.
struct Selection {
  std::vector<std::string> ids;           // identifiers, each must be in the list
  std::vector<std::string> paths;         // --path: display paths, each must be in the list
  std::vector<std::string> matches;       // --match: part of a display path or identifier
  std::vector<std::string> exact_matches; // --match-exact: a whole display path or identifier
  bool empty() const {
    return ids.empty() && paths.empty() && matches.empty() && exact_matches.empty();
  }
};

bool Matches(const Counter& counter, const Selection& selection) {
  for (const std::string& text : selection.matches) {
    if (Shown(counter.path).find(text) != std::string::npos ||
        counter.id.find(text) != std::string::npos) {
      return true;
    }
  }
  for (const std::string& text : selection.exact_matches) {
    if (Shown(counter.path) == text || counter.id == text) return true;
  }
  return false;
}

// Adds the counter unless it is chosen already (an identifier may also match).
void Add(std::vector<Counter>& chosen, const Counter& counter) {
  for (const Counter& known : chosen) {
    if (known.id == counter.id) return;
  }
  chosen.push_back(counter);
}

// The counters to watch: the given identifiers and display paths, those matching --match or
// --match-exact, or all of them. An identifier or display path that the list does not hold
// could never deliver a value: UsageError naming them.
std::vector<Counter> Select(const std::vector<Counter>& counters, const Selection& selection,
                            const std::string& host) {
  if (selection.empty()) return counters;
  std::vector<Counter> chosen;
  std::vector<std::string> unknown;
  auto take = [&](const std::string& wanted, bool by_path) {
    for (const Counter& counter : counters) {
      if ((by_path ? Shown(counter.path) : counter.id) == wanted) return Add(chosen, counter);
    }
    unknown.push_back(wanted);
  };
  for (const std::string& id : selection.ids) take(id, false);
  for (const std::string& path : selection.paths) take(path, true);
  if (!unknown.empty()) {
    std::string names;
    for (const std::string& name : unknown) names += "\n  " + name;
    throw UsageError(host + " lists no counter with " +
                     (unknown.size() == 1 ? "this identifier or display path:"
                                          : "these identifiers or display paths:") +
                     names + "\n('feedprobe-host list " + host +
                     "' shows them; display paths go with --path)");
  }
  for (const Counter& counter : counters) {
    if (Matches(counter, selection)) Add(chosen, counter);
  }
  return chosen;
}

}  // namespace

int RunWatch(const Context& context, const std::vector<std::string>& args) {
  static const std::string kHelp = std::string(
      "usage: feedprobe-host [-m TYPE] watch HOST [ID... | --path P | --match TEXT |\n"
      "       --match-exact TEXT | --all]\n"
      "                      [options]\n"
      "\n"
      "Activates counters of HOST and shows their newest values at the sampling rate, until\n"
      "Ctrl-C or --count rounds. On a terminal a live table (value, time stamp, history and the\n"
      "state: waiting, no new value, not a number, host failure) that is redrawn in place\n"
      "within the terminal's size; otherwise one CSV line per counter and round. Counters that\n"
      "only grow (type=\"counter\" in the list) show their rate per second beside the total.\n"
      "With --all, --match or --match-exact the list is read again every --list-every seconds:\n"
      "new counters are added, vanished ones dropped. Counters are deactivated on the way out.\n"
      "\n"
      "options:\n"
      "  ID                 a counter's identifier as 'list' shows it; one that the list\n"
      "                     does not hold is refused\n"
      "  --path P           the counter with the display path P, exactly as 'list' shows\n"
      "                     it (repeatable); one that the list does not hold is refused\n"
      "  --match TEXT       counters whose display path or identifier contains TEXT\n"
      "                     anywhere (a part of it, not a pattern; repeatable)\n"
      "  --match-exact TEXT counters whose display path or identifier is TEXT, whole\n"
      "                     (repeatable)\n"
      "  --all              every counter (the default without a choice above)\n"
      "  --count N          stop after N rounds\n"
      "  --rate MS          a slower sampling rate than the configured one\n"
      "  --format F         table, csv or json (JSON lines) instead of the automatic choice\n"
      "  --list-every S     with --all or a match: read the list again every S seconds\n"
      "                     (default 60, 0: never)\n") +
      kLoginOptionsHelp + kLoginStringOptionHelp;
  if (HelpRequested(args, kHelp.c_str())) return 0;
  std::vector<OptionSpec> specs = LoginOptionSpecs();
  specs.push_back({"--all", false});
  specs.push_back({"--path", true, true});
  specs.push_back({"--match", true, true});
  specs.push_back({"--match-exact", true, true});
  specs.push_back({"--count", true});
  specs.push_back({"--rate", true});
  specs.push_back({"--format", true});
  specs.push_back({"--list-every", true});
  Arguments arguments(args, specs);
  if (arguments.positional().empty()) throw UsageError("watch needs a HOST");
  const std::string host = arguments.positional()[0];
  Selection selection;
  selection.ids.assign(arguments.positional().begin() + 1, arguments.positional().end());
  selection.paths = arguments.Values("--path");
  selection.matches = arguments.Values("--match");
  selection.exact_matches = arguments.Values("--match-exact");
  if (arguments.Has("--all") && !selection.empty()) {
    throw UsageError("--all goes with no identifier, --path or --match");
  }
  std::optional<long> count = arguments.PositiveNumber("--count");
  std::optional<long> rate = arguments.PositiveNumber("--rate");
  WatchFormat format = platform::StandardOutputIsTerminal() ? WatchFormat::kTable : WatchFormat::kCsv;
  if (std::optional<std::string> name = arguments.Value("--format")) {
    if (*name == "table") format = WatchFormat::kTable;
    else if (*name == "csv") format = WatchFormat::kCsv;
    else if (*name == "json") format = WatchFormat::kJson;
    else throw UsageError("--format is table, csv or json, not '" + *name + "'");
  }
  // Identifiers and display paths name fixed counters; only a choice by --all or a match can
  // change.
  const bool fixed_choice = !selection.ids.empty() || !selection.paths.empty();
  ListSchedule list_schedule(arguments, fixed_choice ? std::chrono::seconds(0)
                                                     : std::chrono::seconds(60));
  Login login = Login::FromArguments(arguments);

  Session session(context);
  std::vector<Counter> chosen = Select(LoadCollection(session.plugin(), login, host), selection, host);
  if (chosen.empty()) throw HostError(host + ": no counter matches");
  uint32_t interval = session.monitor().SamplingRate();
  if (rate) {
    interval = session.monitor().RaiseSamplingRate(static_cast<uint32_t>(*rate));
    if (interval != static_cast<uint32_t>(*rate)) {
      std::cerr << "feedprobe-host: the sampling rate stays at the configured " << interval
                << " ms\n";
    }
  }
  StopSignals stop;
  Sampler sampler(session.monitor());
  const std::string encoded_login = EncodedLogin(session.plugin(), login, host);
  sampler.Activate(host, chosen, encoded_login, stop);
  if (stop.requested()) return 0;
  WatchOutput output(std::cout, format,
                     session.plugin().type().name + " on " + host + ", every " +
                         std::to_string(interval) + " ms");
  // The plug-in reads a host at most once per 0.3 x the sampling rate, counting the list read
  // at activation, and makes its first data read as soon as that allows; the first round comes
  // just after that.
  if (!stop.Sleep(std::chrono::milliseconds(interval * 3 / 10 + 100))) return 0;
  for (long round = 1;; ++round) {
    if (list_schedule.Due()) {
      try {
        chosen = Select(LoadCollection(session.plugin(), login, host), selection, host);
        sampler.Forget(host, chosen);
        sampler.Activate(host, chosen, encoded_login, stop);
      } catch (const HostError& error) {
        // The counters stay as they are; the rounds show whether the host answers.
        std::cerr << "feedprobe-host: " << error.what() << '\n';
      }
    }
    sampler.Poll();
    output.Round(sampler, round);
    if (count && round >= *count) break;
    if (!stop.Sleep(std::chrono::milliseconds(interval))) break;
  }
  return 0;
}

}  // namespace fphost
