// Marks what a module exports to its host: functions with C linkage and shared classes.
// Everything else stays inside the module.
#pragma once

#ifdef _WIN32
#define FEEDPROBE_MODULE_EXPORT __declspec(dllexport)
#else
#define FEEDPROBE_MODULE_EXPORT __attribute__((visibility("default")))
#endif
