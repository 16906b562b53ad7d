// printf-style formatting into a string; the result is never cut. Formats are always
// literals of the code, never texts from files or servers.
#pragma once

#include <cstdarg>
#include <string>

#include "xmlmonitorshared/cstring.h"

// MinGW checks "printf" formats against the Microsoft runtime's; its C++ runtime formats as C99.
#ifdef __MINGW32__
#define FEEDPROBE_PRINTF_FORMAT gnu_printf
#else
#define FEEDPROBE_PRINTF_FORMAT printf
#endif

std::string StringPrintf(const char* format, ...)
    __attribute__((format(FEEDPROBE_PRINTF_FORMAT, 1, 2)));
std::string StringPrintfV(const char* format, va_list args);
void FormatString(CString& target, const char* format, ...)
    __attribute__((format(FEEDPROBE_PRINTF_FORMAT, 2, 3)));
