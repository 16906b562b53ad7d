// Environment variables and process identity.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// The variable's value, or none when it does not exist (an empty value exists).
std::optional<std::string> EnvironmentValue(const char* name);

// Sets the variable (an empty value exists), or removes it when the value is null.
void SetEnvironmentValue(const char* name, const char* value);

// The name of this computer (its host name), at most 15 characters as hosts expect.
std::string ComputerName();

// Identifier of the current process.
uint32_t CurrentProcessId();

// True when the process's standard output is a terminal (a console on Windows).
bool StandardOutputIsTerminal();

// True when a person can be asked through the platform's own dialogs: Linux: the controlling
// terminal (/dev/tty) opens; Windows: always (the dialog manager needs no console).
bool InteractiveUserReachable();

struct TerminalSize {
  int columns = 0;
  int rows = 0;
};
// The visible size of the terminal (console window) of standard output; none when standard
// output is no terminal or the size is unknown.
std::optional<TerminalSize> StandardOutputTerminalSize();

}  // namespace platform
