// login-string, register, unregister and browse.
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "commands.h"
#include "errors.h"
#include "login.h"
#include "platform/os/environment.h"

namespace fphost {
namespace {

// Shows the result as its 32-bit pattern in eight upper-case hex digits, so -1 gives "0xFFFFFFFF";
// the 16-byte buffer holds "0x", eight digits and the terminator.
std::string Hresult(int32_t result) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%08X", static_cast<unsigned>(result));
  return text;
}

// Registration is a component-server call: the copy is loaded, not started (as a
// registration tool does), so that a copy whose configuration is broken can still be recorded.
int RunRegistration(const Context& context, const std::vector<std::string>& args, bool add) {
  static const char kRegisterHelp[] =
      "usage: feedprobe-host [-m TYPE] register\n"
      "\n"
      "Records the plug-in copy's HTTP transport component in the class registry\n"
      "(FEEDPROBE_REGISTRY, or feedprobe/registry under $XDG_DATA_HOME).\n";
  static const char kUnregisterHelp[] =
      "usage: feedprobe-host [-m TYPE] unregister\n"
      "\n"
      "Removes the plug-in copy's record from the class registry; the entries go with the last\n"
      "registered copy.\n";
  // The same entry serves both commands; add picks the help text, the plug-in call and the
  // wording.
  if (HelpRequested(args, add ? kRegisterHelp : kUnregisterHelp)) return 0;
  Arguments arguments(args, {});
  // No options are declared, and any positional argument is refused.
  if (!arguments.positional().empty()) throw UsageError("this command takes no arguments");
  // Only the type choice is made here; no Session is built, so the copy is never started.
  Plugin plugin(ChooseType(context.program_folder, context.requested_type));
  int32_t result = add ? plugin.register_server() : plugin.unregister_server();
  // Any nonzero result fails, naming the entry point and the library.
  if (result != 0) {
    throw HostError(std::string(add ? "DllRegisterServer" : "DllUnregisterServer") +
                    " of " + plugin.type().library + " failed with " + Hresult(result));
  }
  std::cout << plugin.type().name << (add ? ": registered\n" : ": unregistered\n");
  return 0;
}

// Which dialog front-end FEEDPROBE_UI names, as the plug-in chooses it. The plug-in treats a
// dialog it cannot show as cancelled, which would end browse with nothing and no reason.
#ifdef _WIN32
constexpr char kPlatformFrontEnd[] = "windows";
#else
constexpr char kPlatformFrontEnd[] = "terminal";
#endif

// Runs before the plug-in is loaded. An unset or empty FEEDPROBE_UI counts as the platform
// front-end, and any "script:" value is accepted without looking for a terminal. "none" and any
// other name are refused. The platform front-end must also reach an interactive user.
void RequireDialogFrontEnd() {
  std::string named = platform::EnvironmentValue("FEEDPROBE_UI").value_or("");
  // rfind from position 0 is a prefix test: only "script:" at the very start counts.
  if (named.rfind("script:", 0) == 0) return;
  if (named == "none") throw HostError("no dialog can be shown: FEEDPROBE_UI is none");
  if (!named.empty() && named != kPlatformFrontEnd) {
    throw HostError("FEEDPROBE_UI=\"" + named + "\" names no dialog front-end; it is " +
                    kPlatformFrontEnd + ", script:PATH or none");
  }
  // Reached only for an empty value or the platform name.
  if (!platform::InteractiveUserReachable()) {
    throw HostError(std::string("no dialog can be shown: the ") + kPlatformFrontEnd +
                    " front-end needs a terminal (/dev/tty), and this process has none");
  }
}

}  // namespace

int RunLoginString(const Context& context, const std::vector<std::string>& args) {
  static const std::string kHelp = std::string(
      "usage: feedprobe-host [-m TYPE] login-string [HOST] [options]\n"
      "\n"
      "Prints the scrambled login string (GetUserDataStr) of the login options, for --login.\n"
      "\n"
      "options:\n") + kLoginOptionsHelp;
  if (HelpRequested(args, kHelp.c_str())) return 0;
  // With no HOST, the host stays an empty string for the login record and the properties text.
  Arguments arguments(args, LoginOptionSpecs(false));
  if (arguments.positional().size() > 1) throw UsageError("login-string takes at most one HOST");
  std::string host = arguments.positional().empty() ? "" : arguments.positional()[0];
  Login login = Login::FromArguments(arguments);

  Session session(context);
  HostLoginRecord record = LoginRecord(login, host);
  std::string properties = PropertiesText(login, host);
  // The plug-in writes its text through output.out(), and output.str() reads it back after the
  // call.
  PluginText output(session.plugin());
  session.plugin().get_user_data_str(&record, properties.c_str(), output.out());
  std::cout << output.str() << '\n';
  return 0;
}

int RunRegister(const Context& context, const std::vector<std::string>& args) {
  return RunRegistration(context, args, true);
}

int RunUnregister(const Context& context, const std::vector<std::string>& args) {
  return RunRegistration(context, args, false);
}

int RunBrowse(const Context& context, const std::vector<std::string>& args) {
  static const std::string kHelp = std::string(
      "usage: feedprobe-host [-m TYPE] browse HOST [options]\n"
      "\n"
      "Lets you choose counters of HOST in the plug-in's dialog (on the terminal; FEEDPROBE_UI\n"
      "chooses another front-end) and prints one line per chosen counter: display path,\n"
      "description and identifier, separated by tabs. The identifiers are what 'watch' takes.\n"
      "A monitor type that asks for login information shows the login dialog first; the\n"
      "login options fill it in. Exit status 1 when no dialog can be shown or the list of\n"
      "counters cannot be loaded.\n"
      "\n"
      "keys of the terminal dialog:\n"
      "  Tab, Shift-Tab     the next, the previous control\n"
      "  arrows, PgUp/PgDn  move in the tree and the list; Left/Right fold and unfold\n"
      "  Space              tick or untick a counter, fold or unfold a component, press\n"
      "                     the button in focus\n"
      "  Enter              OK (the default button)     Esc  Cancel     F1  help\n"
      "\n"
      "options:\n") +
      kLoginOptionsHelp + kLoginStringOptionHelp;
  if (HelpRequested(args, kHelp.c_str())) return 0;
  Arguments arguments(args, LoginOptionSpecs());
  if (arguments.positional().size() != 1) throw UsageError("browse takes one HOST");
  const std::string& host = arguments.positional()[0];
  Login login = Login::FromArguments(arguments);
  // Checked before the Session starts the plug-in, so a missing front-end fails fast with its
  // reason rather than as a cancelled dialog.
  RequireDialogFrontEnd();

  Session session(context);
  // The login dialog starts from the login options.
  std::string encoded = EncodedLogin(session.plugin(), login, host);
  // The login preset reaches the plug-in's dialog through the environment, and is set only when
  // there is one.
  if (!encoded.empty()) platform::SetEnvironmentValue(FEEDPROBE_LOGIN_PRESET_VARIABLE, encoded.c_str());
  BrowsedMeasurement* measurements = nullptr;
  int32_t count = 0;
  FailureText failure;
  // The plug-in fills the array and its count, and writes any failure text into the buffer, up to
  // its capacity.
  int32_t result = session.plugin().browse(nullptr, host.c_str(), &measurements, &count,
                                           failure.text, failure.capacity());
  if (result != 0) throw HostError(host + ": " + failure.str());
  // Result 0 with a text: the list could not be loaded, so nothing could be chosen.
  if (count == 0 && !failure.str().empty()) {
    throw HostError(host + ": the counters cannot be read: " + failure.str());
  }
  // Fields are written as the plug-in gives them, without escaping; one tab-separated line per
  // counter.
  for (int32_t i = 0; i < count; ++i) {
    const BrowsedMeasurement& m = measurements[i];
    std::cout << m.display_path << '\t' << m.description << '\t' << m.identifier << '\n';
  }
  // The plug-in's array is released with std::free once every line is printed.
  std::free(measurements);
  return 0;
}

}  // namespace fphost
