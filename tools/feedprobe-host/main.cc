// feedprobe-host: the reference host of the feedprobe plug-in. It loads the copy of a monitor
// type from its program folder and drives the exported functions the way a host does.
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "commands.h"
#include "errors.h"
#include "open_files.h"

namespace {

// The general help text, printed by the help check in main.
const char kUsage[] =
    "usage: feedprobe-host [-m TYPE] COMMAND [ARGS...]\n"
    "\n"
    "Loads the plug-in copy of a monitor type (-m TYPE, default: the only one installed) from\n"
    "its program folder and calls it as a host does.\n"
    "\n"
    "commands:\n"
    "  types                   the installed monitor types and their configuration files\n"
    "  check HOST              what the plug-in makes of the server and what is wrong with it:\n"
    "                          the way to develop a monitor type (--raw, --normalised,\n"
    "                          --list-file F, --data-file F)\n"
    "  test HOST               is the server reachable and its list of counters readable?\n"
    "  list HOST               the server's counters (--xml, --json)\n"
    "  browse HOST             choose counters in the terminal dialog\n"
    "  watch HOST [ID...]      live values of counters (--path P, --match TEXT, --all,\n"
    "                          --count N)\n"
    "  serve --listen 127.0.0.1:PORT HOST...\n"
    "                          the counters as Prometheus metrics on /metrics\n"
    "  login-string [HOST]     the scrambled login string of --user and --password\n"
    "  register, unregister    record the plug-in's transport component in the class registry\n"
    "\n"
    "At start it raises its soft open-file limit to the hard limit, so that many hosts can be\n"
    "watched; 'ulimit -Hn' sets that ceiling (Windows has no such limit).\n"
    "\n"
    "'feedprobe-host COMMAND --help' describes a command; 'feedprobe-host --version' gives\n"
    "the version.\n";

// Pairs a command word with the function that runs it.
struct Entry {
  const char* name;
  fphost::Command run;
};

const Entry kCommands[] = {
    {"types", fphost::RunTypes},         {"check", fphost::RunCheck},
    {"test", fphost::RunTest},
    {"list", fphost::RunList},           {"browse", fphost::RunBrowse},
    {"watch", fphost::RunWatch},         {"serve", fphost::RunServe},
    {"login-string", fphost::RunLoginString}, {"register", fphost::RunRegister},
    {"unregister", fphost::RunUnregister},
};

}  // namespace

int main(int argc, char** argv) {
  // argv[0], the program path, is skipped.
  std::vector<std::string> args(argv + 1, argv + argc);
  fphost::Context context;
  // Every monitored host keeps descriptors open: the limit goes up before the plug-in loads.
  context.open_files = fphost::RaiseOpenFilesAtStart();
  try {
    // -m TYPE may stand anywhere before "--".
    std::vector<std::string> rest;
    // Walks the arguments once, taking out -m/--monitor-type and its value and keeping everything
    // else in order. For example, "watch -m web h1" gives rest = {watch, h1} and requested_type
    // web.
    for (size_t i = 0; i < args.size(); ++i) {
      if (args[i] == "--") {
        // "--" and everything after it, the marker included, are passed on untouched, so a -m
        // written after it reaches the command as one of its arguments.
        rest.insert(rest.end(), args.begin() + static_cast<long>(i), args.end());
        break;
      }
      if (args[i] == "-m" || args[i] == "--monitor-type") {
        // A trailing -m with no value is a usage error. Without this check, an empty type would
        // make ChooseType take the only installed type.
        if (i + 1 >= args.size()) throw fphost::UsageError(args[i] + " needs a monitor type");
        context.requested_type = args[++i];
      } else {
        rest.push_back(args[i]);
      }
    }
    // No arguments at all counts as a mistake (usage on standard error, exit 2); asking for help
    // does not (standard output, exit 0).
    if (rest.empty() || rest[0] == "--help" || rest[0] == "-h" || rest[0] == "help") {
      std::fputs(kUsage, rest.empty() ? stderr : stdout);
      return rest.empty() ? 2 : 0;
    }
    if (rest[0] == "--version") {
      // FEEDPROBE_HOST_VERSION must be a string-literal macro, because it is joined to the
      // literals around it.
      std::cout << "feedprobe-host " FEEDPROBE_HOST_VERSION "\n";
      return 0;
    }
    for (const Entry& entry : kCommands) {
      if (rest[0] == entry.name) {
        // The program folder is looked up only once a command matches, so help, version and
        // unknown-command messages still work when it cannot be found.
        context.program_folder = fphost::ProgramFolder();
        // The command receives the arguments after its name, and what it returns becomes the exit
        // code.
        return entry.run(context, std::vector<std::string>(rest.begin() + 1, rest.end()));
      }
    }
    throw fphost::UsageError("unknown command '" + rest[0] + "' (feedprobe-host --help lists them)");
  } catch (const fphost::HostError& error) {
    std::cerr << "feedprobe-host: " << error.what() << '\n';
    return error.exit_code();
  } catch (const std::exception& error) {
    std::cerr << "feedprobe-host: " << error.what() << '\n';
    return 1;
  }
}
