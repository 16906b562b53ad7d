/*
 * Builds an in-memory dialog template in the classic DLGTEMPLATE layout from a DialogTemplate, and
 * finds dialog resources in the module that holds this code. TemplateWriter gathers the template
 * as 16-bit words and packs them into 32-bit values, which keeps the buffer and each control entry
 * DWORD-aligned as the dialog manager requires. ControlWindowStyle turns the toolkit's kinds and
 * style flags into the window style each control entry carries.
 */
#include "platform/ui/win_dialog_resource.h"

#include <commctrl.h>

#include <string>

#include "platform/ui/win_wide_text.h"

namespace platform::ui {

namespace {

// Ordinals of the dialog manager's predefined classes.
constexpr WORD kButtonClass = 0x0080;
constexpr WORD kEditClass = 0x0081;
constexpr WORD kStaticClass = 0x0082;

// Appends WORDs to a buffer that starts DWORD-aligned.
class TemplateWriter {
 public:
  void Word(WORD value) { words_.push_back(value); }
  // Low word first, as the template's little-endian layout expects.
  void Dword(DWORD value) {
    Word(LOWORD(value));
    Word(HIWORD(value));
  }
  // Each wide character becomes one WORD, then a zero terminator; an empty string is a single zero
  // word, which the template reads as no text.
  void Text(const std::string& text) {
    for (wchar_t c : Widen(text)) Word(static_cast<WORD>(c));
    Word(0);
  }
  // words_ starts aligned, so an even count of words is a DWORD boundary.
  void AlignToDword() {
    if (words_.size() % 2 != 0) Word(0);
  }
  std::vector<uint32_t> Finish() {
    AlignToDword();
    std::vector<uint32_t> out(words_.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
      // Example: the words 0x1234, 0xABCD become 0xABCD1234.
      const uint32_t low = words_[2 * i], high = words_[2 * i + 1];
      out[i] = low | high << 16;
    }
    return out;
  }

 private:
  std::vector<WORD> words_;
};

}  // namespace

// The address of this function names the module that contains it, whether a DLL or the program;
// the reference count is left unchanged, so nothing needs releasing. module stays null if the call
// fails.
HMODULE ModuleOfThisCode() {
  HMODULE module = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&ModuleOfThisCode), &module);
  return module;
}

const DLGTEMPLATE* FindDialogResource(HMODULE module, int id) {
  // Ordinal resource ids are 16 bits, so ids outside 1 to 0xFFFF are rejected. The returned
  // pointer points into the loaded module and lasts as long as it does.
  if (module == nullptr || id <= 0 || id > 0xFFFF) return nullptr;
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(5) /* RT_DIALOG */);
  if (found == nullptr) return nullptr;
  HGLOBAL loaded = LoadResource(module, found);
  return loaded == nullptr ? nullptr : static_cast<const DLGTEMPLATE*>(LockResource(loaded));
}

DWORD ControlWindowStyle(const ControlTemplate& control) {
  DWORD style = WS_CHILD;
  // Hidden controls lack WS_VISIBLE; every other control starts shown.
  if ((control.styles & kStyleHidden) == 0) style |= WS_VISIBLE;
  if (control.styles & kStyleDisabled) style |= WS_DISABLED;
  switch (control.kind) {
    case ControlKind::kStatic:
      return style | SS_LEFT;
    case ControlKind::kEdit:
      style |= WS_BORDER | WS_TABSTOP;
      // Multi-line edits scroll vertically with a scroll bar; single-line ones scroll sideways as
      // text is typed.
      if (control.styles & kStyleMultiLine) {
        style |= ES_MULTILINE | ES_AUTOVSCROLL | WS_VSCROLL;
      } else {
        style |= ES_AUTOHSCROLL;
      }
      if (control.styles & kStylePassword) style |= ES_PASSWORD;
      if (control.styles & kStyleReadOnly) style |= ES_READONLY;
      return style;
    case ControlKind::kGroupBox:
      return style | BS_GROUPBOX;
    case ControlKind::kPushButton:
      return style | WS_TABSTOP |
             ((control.styles & kStyleDefaultButton) ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
    case ControlKind::kTreeView:
      return style | WS_BORDER | WS_TABSTOP | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT |
             TVS_SHOWSELALWAYS;
    case ControlKind::kListView:
      // No sort style: the toolkit's list keeps the order, and the control shows it as is.
      return style | WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS |
             LVS_NOCOLUMNHEADER;
  }
  // A kind not listed above keeps only the child, visibility and disabled bits.
  return style;
}

std::vector<uint32_t> BuildDialogTemplate(const DialogTemplate& dialog_template) {
  TemplateWriter out;
  DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT | DS_CENTER;
  style |= dialog_template.resizable ? WS_THICKFRAME : DS_MODALFRAME;
  out.Dword(style);
  out.Dword(0);  // extended style
  // The item count must match the entries the loop below writes, one per control.
  out.Word(static_cast<WORD>(dialog_template.controls.size()));
  out.Word(0);  // x, y: DS_CENTER places the dialog
  out.Word(0);
  out.Word(static_cast<WORD>(dialog_template.width));
  out.Word(static_cast<WORD>(dialog_template.height));
  out.Word(0);  // no menu
  out.Word(0);  // the dialog class
  out.Text(dialog_template.caption);
  out.Word(8);  // DS_SETFONT: point size and face
  out.Text("MS Shell Dlg");

  for (const ControlTemplate& control : dialog_template.controls) {
    // Each control entry must start on a DWORD boundary; the caption, face name and the previous
    // entry's text leave any count of words.
    out.AlignToDword();
    out.Dword(ControlWindowStyle(control));
    out.Dword(0);  // extended style
    out.Word(static_cast<WORD>(control.rect.x));
    out.Word(static_cast<WORD>(control.rect.y));
    out.Word(static_cast<WORD>(control.rect.width));
    out.Word(static_cast<WORD>(control.rect.height));
    out.Word(static_cast<WORD>(control.id));
    // 0xFFFF followed by an ordinal names a predefined class, while the tree and list are named by
    // their common-control class names. Group boxes and push buttons share the button class and
    // differ only by style.
    switch (control.kind) {
      case ControlKind::kStatic:
        out.Word(0xFFFF), out.Word(kStaticClass);
        break;
      case ControlKind::kEdit:
        out.Word(0xFFFF), out.Word(kEditClass);
        break;
      case ControlKind::kGroupBox:
      case ControlKind::kPushButton:
        out.Word(0xFFFF), out.Word(kButtonClass);
        break;
      case ControlKind::kTreeView:
        out.Text("SysTreeView32");
        break;
      case ControlKind::kListView:
        out.Text("SysListView32");
        break;
    }
    // An edit's text is set by the session (line ends as the control wants them).
    out.Text(control.kind == ControlKind::kEdit ? std::string() : control.text);
    out.Word(0);  // no creation data
  }
  return out.Finish();
}

}  // namespace platform::ui
