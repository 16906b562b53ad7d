// A component library for the Windows tests of platform/com: one class whose objects answer
// IPersist::GetClassID with kTestComponentClsid, so a test can tell that ole32 created the
// object from this library.
#pragma once

#include "platform/com/guid.h"

namespace platform {

// {5E0F4C1A-93B2-4D67-A8E1-2C7B90D4F3A6}: registered by the tests only, for themselves.
constexpr CLSID kTestComponentClsid{
    0x5E0F4C1A, 0x93B2, 0x4D67, {0xA8, 0xE1, 0x2C, 0x7B, 0x90, 0xD4, 0xF3, 0xA6}};

constexpr const char* kTestComponentFile = "feedprobe_com_test_component.dll";

}  // namespace platform
