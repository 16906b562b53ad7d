/*
 * Asks for a host's user name and password in a modal dialog and turns them into a login string. A
 * preset login string from an environment variable is decoded to prefill both fields and to supply
 * the port and HTTPS choice, which the dialog cannot edit. On OK each field is cut to 127 bytes,
 * and the formatted string is copied into the caller's kLoginBufferSize buffer.
 */
#include "feedprobe/selection/login_dialog.h"

#include <string>

#include "feedprobe/common/error_reporting.h"
#include "feedprobe/common/login_string.h"
#include "feedprobe/resources/dialogs.h"
#include "feedprobe/selection/browse_dialog.h"
#include "platform/os/environment.h"
#include "platform/support/host_services.h"
#include "platform/ui/dialog.h"
#include "xmlmonitorshared/utf8_cut.h"

namespace feedprobe {

namespace ui = platform::ui;

namespace {
// The bytes each field keeps (its 128-byte buffer less the terminator).
constexpr size_t kFieldLimit = 127;

// Each field stays empty when there is no preset or it cannot be decoded.
struct LoginPreset {
  std::string user, password, port, use_https;
};

// The login string a host hands the dialog to start from (kLoginPresetVariable).
LoginPreset ReadPreset() {
  LoginPreset preset;
  std::optional<std::string> value = platform::EnvironmentValue(kLoginPresetVariable);
  // An unset or empty variable means no preset.
  if (!value || value->empty()) return preset;
  // A preset that fails to decode is treated as no preset.
  char* plain = DecodeLoginString(value->c_str(), nullptr);
  if (plain == nullptr) return preset;
  ParseUserData(plain, &preset.user, &preset.password, &preset.port, &preset.use_https, nullptr);
  // The decoded text is released with SharedFree only after its fields have been copied out.
  platform::SharedFree(plain);
  return preset;
}

}  // namespace

bool ShowLoginDialog(FeedprobeHostWindow* parent, char* login_buffer) {
  const LoginPreset preset = ReadPreset();
  // The preset is captured by reference, which holds because RunDialog runs modally inside this
  // function.
  auto procedure = [login_buffer, &preset](ui::Dialog& dialog, ui::Message& message) {
    switch (message.kind) {
      case ui::MessageKind::kInit:
        dialog.SetControlText(kLoginUser, preset.user);
        dialog.SetControlText(kLoginPassword, preset.password);
        return false;
      case ui::MessageKind::kHelp:
        RequestHelp(dialog.parent(), 1);
        return true;
      case ui::MessageKind::kCommand:
        if (message.code != ui::kButtonClicked) return false;
        if (message.control_id == kLoginOk) {
          // Each field is cut to kFieldLimit bytes by Utf8Cut before formatting.
          std::string user = Utf8Cut(dialog.ControlText(kLoginUser), kFieldLimit);
          std::string password = Utf8Cut(dialog.ControlText(kLoginPassword), kFieldLimit);
          // The dialog has no fields for port and HTTPS: a preset's values stay.
          std::string login = FormatUserData(user.c_str(), password.c_str(), preset.port.c_str(),
                                             preset.use_https.c_str());
          // Copies the string into the caller's buffer, bounded by kLoginBufferSize.
          CopyToFailureBuffer(login_buffer, kLoginBufferSize, login);
          dialog.EndDialog(1);
          return true;
        }
        if (message.control_id == kLoginCancel) {
          dialog.EndDialog(0);
          return true;
        }
        return false;
      default:
        return false;
    }
  };
  // Only an end code of 1, which OK alone produces, counts as confirmed.
  return ui::RunDialog(LoginDialogTemplate(), parent, procedure, 0) == 1;
}

}  // namespace feedprobe
