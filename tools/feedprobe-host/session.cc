#include <cstdio>

#include "commands.h"

namespace fphost {

Session::Session(const Context& context)
    : plugin_(std::make_unique<Plugin>(ChooseType(context.program_folder, context.requested_type))),
      monitor_(std::make_unique<Monitor>(*plugin_)) {
  // Start-up succeeds without a section, but a server then gets every default (a request for /).
  std::string note = MissingSectionNote(context.program_folder, plugin_->type().name);
  if (!note.empty()) std::fprintf(stderr, "feedprobe-host: note: %s\n", note.c_str());
}

bool HelpRequested(const std::vector<std::string>& args, const char* help) {
  for (const std::string& arg : args) {
    if (arg == "--") break;
    if (arg == "--help" || arg == "-h") {
      std::fputs(help, stdout);
      return true;
    }
  }
  return false;
}

}  // namespace fphost
