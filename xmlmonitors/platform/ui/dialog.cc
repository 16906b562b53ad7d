/*
 * Runs a template's dialog through its procedure. The constructor builds one control object per
 * template entry and sizes the window from dialog units plus the frame. The user-action methods
 * turn front-end input into kCommand, kHelp or kSizing messages, and Destroy sends kDestroy and
 * then clears the trees and lists. RunDialog picks a front-end session, links it to the dialog
 * both ways and delivers kInit. It runs the session only if the procedure has not already ended
 * the dialog, then destroys it. ShowMessageBox builds its own template and runs it only on the
 * platform session.
 */
#include "platform/ui/dialog.h"

#include <algorithm>

#include "platform/os/debug_output.h"
#include "platform/ui/front_end.h"

namespace platform::ui {

Dialog::Dialog(const DialogTemplate& dialog_template, FeedprobeHostWindow* parent,
               DialogProcedure procedure)
    : template_id_(dialog_template.id),
      resizable_(dialog_template.resizable),
      parent_(parent),
      procedure_(std::move(procedure)),
      caption_(dialog_template.caption) {
  // Trees and lists get their own classes so that Tree, List and Destroy can find them by
  // dynamic_cast; every other kind becomes a plain Control.
  for (const ControlTemplate& control : dialog_template.controls) {
    switch (control.kind) {
      case ControlKind::kTreeView:
        controls_.push_back(std::make_unique<TreeView>(this, control));
        break;
      case ControlKind::kListView:
        controls_.push_back(std::make_unique<ListView>(this, control));
        break;
      default:
        controls_.push_back(std::make_unique<Control>(this, control));
        break;
    }
  }
  // The template's size is in dialog units, and the pixel frame margins are added so that the
  // window rect includes the frame; ClientRect takes them off again.
  window_ = PixelRect{0, 0, UnitsToPixelsX(dialog_template.width) + kFrameLeft + kFrameRight,
                      UnitsToPixelsY(dialog_template.height) + kFrameTop + kFrameBottom};
}

Dialog::~Dialog() = default;

Control* Dialog::FindControl(int id) const {
  for (const auto& control : controls_) {
    if (control->id() == id) return control.get();
  }
  return nullptr;
}

TreeView* Dialog::Tree(int id) const { return dynamic_cast<TreeView*>(FindControl(id)); }
ListView* Dialog::List(int id) const { return dynamic_cast<ListView*>(FindControl(id)); }

std::string Dialog::ControlText(int id) const {
  const Control* control = FindControl(id);
  return control == nullptr ? std::string() : control->text();
}

void Dialog::SetControlText(int id, const std::string& text) {
  if (Control* control = FindControl(id)) control->SetText(text);
}

PixelRect Dialog::ClientRect() const {
  return PixelRect{0, 0, window_.width() - kFrameLeft - kFrameRight,
                   window_.height() - kFrameTop - kFrameBottom};
}

void Dialog::EndDialog(int code) {
  // A second EndDialog keeps the first code.
  if (ended_) return;
  ended_ = true;
  end_code_ = code;
}

// The Cancel command still reaches the procedure, but the end code is forced to 0 whatever the
// procedure did with it.
void Dialog::Abandon() {
  if (!ended_) Cancel();
  ended_ = true;
  end_code_ = 0;
}

void Dialog::Update() {
  if (session_ != nullptr) session_->Update(*this);
}

bool Dialog::Deliver(Message& message) { return procedure_ ? procedure_(*this, message) : false; }

bool Dialog::PressButton(int id) {
  Control* button = FindControl(id);
  if (button == nullptr || button->kind() != ControlKind::kPushButton || !button->visible() ||
      !button->enabled()) {
    return false;
  }
  // Cancel follows the same path as Esc, so an unhandled Cancel still ends with 0; any other
  // button only sends kButtonClicked, and ending the dialog is left to the procedure.
  if (id == kIdCancel) {
    Cancel();
    return true;
  }
  Message message;
  message.kind = MessageKind::kCommand;
  message.control_id = id;
  message.code = kButtonClicked;
  Deliver(message);
  return true;
}

int Dialog::DefaultButtonId() const {
  for (const auto& control : controls_) {
    if (control->kind() == ControlKind::kPushButton && control->HasStyle(kStyleDefaultButton)) {
      return control->id();
    }
  }
  // With no button marked default, kIdOk is used even when no control has that id.
  return kIdOk;
}

void Dialog::PressDefault() {
  const int id = DefaultButtonId();
  // Unlike PressButton, an id with no control behind it still sends the command, so a procedure
  // can act on Enter without an OK button.
  const Control* button = FindControl(id);
  // A hidden or disabled default button is not pressed.
  if (button != nullptr && (!button->visible() || !button->enabled())) return;
  if (id == kIdCancel) {
    Cancel();
    return;
  }
  Message message;
  message.kind = MessageKind::kCommand;
  message.control_id = id;
  message.code = kButtonClicked;
  Deliver(message);
}

void Dialog::Cancel() {
  Message message;
  message.kind = MessageKind::kCommand;
  message.control_id = kIdCancel;
  message.code = kButtonClicked;
  // A false return means the command went unhandled, so the dialog ends with 0; a procedure that
  // returns true keeps the dialog open unless it calls EndDialog.
  if (!Deliver(message)) EndDialog(0);
}

void Dialog::RequestHelp(int focused_id) {
  Message message;
  message.kind = MessageKind::kHelp;
  message.control_id = focused_id;
  Deliver(message);
}

bool Dialog::ProposeSize(const PixelRect& proposed) {
  if (!resizable_) return false;
  // The procedure edits this copy through message.proposed, and the copy, not the input, becomes
  // the window.
  PixelRect rect = proposed;
  Message message;
  message.kind = MessageKind::kSizing;
  message.proposed = &rect;
  Deliver(message);
  // The window never turns inside out, whatever the procedure made of the proposal.
  if (rect.right < rect.left + kFrameLeft + kFrameRight)
    rect.right = rect.left + kFrameLeft + kFrameRight;
  if (rect.bottom < rect.top + kFrameTop + kFrameBottom)
    rect.bottom = rect.top + kFrameTop + kFrameBottom;
  window_ = rect;
  return true;
}

bool Dialog::TypeText(int edit_id, const std::string& text) {
  Control* edit = FindControl(edit_id);
  if (edit == nullptr || edit->kind() != ControlKind::kEdit || !edit->visible() ||
      !edit->enabled() || edit->HasStyle(kStyleReadOnly)) {
    return false;
  }
  // The text is set before kEditChanged is sent, so the procedure reads the new text through
  // ControlText.
  edit->SetText(text);
  Message message;
  message.kind = MessageKind::kCommand;
  message.control_id = edit_id;
  message.code = kEditChanged;
  Deliver(message);
  return true;
}

void Dialog::Destroy() {
  // Destroy runs once, so kDestroy is never delivered twice.
  if (destroyed_) return;
  destroyed_ = true;
  Message message;
  message.kind = MessageKind::kDestroy;
  Deliver(message);
  // Items are cleared only after kDestroy has been handled, so the procedure still sees full trees
  // and lists while it handles kDestroy.
  for (const auto& control : controls_) {
    if (auto* tree = dynamic_cast<TreeView*>(control.get())) tree->DeleteAllItems();
    if (auto* list = dynamic_cast<ListView*>(control.get())) list->DeleteAllItems();
  }
}

namespace {

std::unique_ptr<FrontEndSession> OpenSession(const DialogTemplate& dialog_template) {
  const FrontEndChoice choice = ChooseFrontEnd();
  switch (choice.kind) {
    case FrontEndKind::kPlatform:
      return OpenPlatformSession(dialog_template);
    case FrontEndKind::kScript:
      return OpenScriptSession(choice.script_path, dialog_template);
    // kNone gives no session, so RunDialog returns 0 and the procedure receives no message.
    case FrontEndKind::kNone:
      break;
  }
  return nullptr;
}

int RunWithSession(FrontEndSession& session, const DialogTemplate& dialog_template,
                   FeedprobeHostWindow* parent, const DialogProcedure& procedure,
                   intptr_t parameter) {
  Dialog dialog(dialog_template, parent, procedure);
  // Dialog and session are linked before kInit, so an Update call made while handling kInit can
  // already draw.
  dialog.AttachSession(&session);
  session.Attach(dialog);
  Message init;
  init.kind = MessageKind::kInit;
  init.parameter = parameter;
  dialog.Deliver(init);
  // A procedure that calls EndDialog during kInit means the session is never run.
  if (!dialog.ended()) session.Run(dialog);
  dialog.Destroy();
  dialog.AttachSession(nullptr);
  return dialog.end_code();
}

}  // namespace

int RunDialog(const DialogTemplate& dialog_template, FeedprobeHostWindow* parent,
              const DialogProcedure& procedure, intptr_t parameter) {
  std::unique_ptr<FrontEndSession> session = OpenSession(dialog_template);
  if (session == nullptr) return 0;
  return RunWithSession(*session, dialog_template, parent, procedure, parameter);
}

void ShowMessageBox(FeedprobeHostWindow* parent, const std::string& text,
                    const std::string& caption) {
  const FrontEndChoice choice = ChooseFrontEnd();
  // A script run has no user to press OK, so the box goes to the debug output and the call returns
  // at once.
  if (choice.kind == FrontEndKind::kScript) {
    platform::DebugOutput("feedprobe ui: message box \"" + caption + "\": " + text + "\n");
    return;
  }
  if (choice.kind != FrontEndKind::kPlatform) return;

  // A static text as wide as the longest line (within 60 characters), rows for the wrapped
  // text, and OK below; in dialog units, 4 per character column and 8 per row.
  int columns = 10, rows = 0, line = 0;
  // The appended "\n" closes the last line. A 130-character line gives 60 columns and 1 + 130/61 =
  // 3 rows; columns start at 10, so a short text still gets some width.
  for (char c : text + "\n") {
    if (c == '\n') {
      columns = std::max(columns, std::min(line, 60));
      rows += 1 + line / 61;
      line = 0;
    } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      ++line;
    }
  }
  // However long the text, the box is at most 12 rows high.
  rows = std::min(rows, 12);
  DialogTemplate box;
  box.id = 0;
  box.caption = caption;
  // 8 units of margin on each side; the height holds the text rows, then OK at rows*8 + 16, 14
  // units high, and 6 units below it. For example, 10 columns and 2 rows give 56 by 52.
  box.width = columns * 4 + 16;
  box.height = rows * 8 + 36;
  box.controls.push_back({kUnaddressedId, ControlKind::kStatic, text,
                          UnitRect{8, 6, columns * 4, rows * 8}, kStyleMultiLine});
  // box.width / 2 - 20 centres the 40-unit button, at x 8 in a 56-unit box.
  box.controls.push_back({kIdOk, ControlKind::kPushButton, "OK",
                          UnitRect{box.width / 2 - 20, rows * 8 + 16, 40, 14},
                          kStyleDefaultButton});
  std::unique_ptr<FrontEndSession> session = OpenPlatformSession(box);
  if (session == nullptr) return;
  RunWithSession(
      *session, box, parent,
      [](Dialog& dialog, Message& message) {
        if (message.kind == MessageKind::kCommand && message.code == kButtonClicked &&
            (message.control_id == kIdOk || message.control_id == kIdCancel)) {
          dialog.EndDialog(message.control_id);
          return true;
        }
        return false;
      },
      0);
}

intptr_t SendToRootOwner(FeedprobeHostWindow* window, uint32_t message, uintptr_t wparam,
                         intptr_t lparam) {
  // The marker check turns away a pointer that holds no host window record before its callback is
  // called.
  if (window == nullptr || window->marker != FEEDPROBE_HOST_WINDOW_MARKER ||
      window->send_message == nullptr) {
    return 0;
  }
  return window->send_message(window->context, message, wparam, lparam);
}

}  // namespace platform::ui
