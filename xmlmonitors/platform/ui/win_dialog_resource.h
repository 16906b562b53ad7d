// Dialog templates for the dialog manager: the plug-in's own dialog resource of an id, or one
// built in memory from a toolkit template.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "platform/ui/dialog_template.h"

namespace platform::ui {

// The module that holds this code (the plug-in DLL, or the program it is linked into).
HMODULE ModuleOfThisCode();

// The RT_DIALOG resource with the id in the module, or null when it has none.
const DLGTEMPLATE* FindDialogResource(HMODULE module, int id);

// The bytes of a DLGTEMPLATE with its items for the template, hidden at creation (the
// session shows it), with the 8-point shell dialog font. Kept in DWORDs for the alignment the
// dialog manager needs.
std::vector<uint32_t> BuildDialogTemplate(const DialogTemplate& dialog_template);

// The window styles a control of the kind and toolkit styles is created with.
DWORD ControlWindowStyle(const ControlTemplate& control);

}  // namespace platform::ui
