// The Windows resources of feedprobe.rc, linked into this program, read back the way the
// system reads them and compared with the tables in code that the rest of the plug-in uses.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "feedprobe/resources/dialogs.h"
#include "feedprobe/resources/registry_script.h"
#include "feedprobe/resources/string_table.h"
#include "feedprobe_version.h"

namespace feedprobe {
namespace {

namespace ui = platform::ui;

// The bytes of one resource of this program; empty when it does not exist.
std::string ResourceBytes(LPCSTR type, int id) {
  // A null module name gives the executable itself, so only resources linked into the test program
  // are found.
  HMODULE module = GetModuleHandleA(nullptr);
  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), type);
  // Callers treat an empty result as a missing resource.
  if (found == nullptr) return {};
  HGLOBAL loaded = LoadResource(module, found);
  const void* data = LockResource(loaded);
  // Resource memory belongs to the loaded module, so nothing is unlocked or freed.
  return std::string(static_cast<const char*>(data), SizeofResource(module, found));
}

// Reads the fields of a dialog resource in order.
class TemplateReader {
 public:
  // Only a reference is kept, so the bytes must outlive the reader.
  explicit TemplateReader(const std::string& bytes) : bytes_(bytes) {}

  template <typename T>
  T Read() {
    T value{};
    // A read past the end marks overrun and returns a zeroed value without moving, so every later
    // read also fails and Text's loop stops.
    if (offset_ + sizeof value > bytes_.size()) {
      overrun_ = true;
      return value;
    }
    std::memcpy(&value, bytes_.data() + offset_, sizeof value);
    offset_ += sizeof value;
    return value;
  }
  // A zero-terminated UTF-16 text, given back as ASCII (the resources hold only ASCII).
  std::string Text() {
    std::string text;
    for (uint16_t c = Read<uint16_t>(); c != 0 && !overrun_; c = Read<uint16_t>())
      text += c < 0x80 ? static_cast<char>(c) : '?';
    return text;
  }
  // A name or a number: 0xFFFF then the number, else a text. Numbers come back as "#n".
  std::string NameOrNumber() {
    uint16_t first = Read<uint16_t>();
    // For example, the words 0xFFFF 0x0080 give "#128".
    if (first == 0xFFFF) return "#" + std::to_string(Read<uint16_t>());
    // Steps back so that Text reads the first character again.
    offset_ -= sizeof first;
    return Text();
  }
  // Rounds up to a multiple of four: offset 22 becomes (22 + 3) & ~3 = 24.
  void AlignToFour() { offset_ = (offset_ + 3) & ~size_t{3}; }
  // No bounds check here; the next Read notices if the offset went past the end.
  void Skip(size_t count) { offset_ += count; }
  bool overrun() const { return overrun_; }

 private:
  const std::string& bytes_;
  size_t offset_ = 0;
  bool overrun_ = false;
};

struct ResourceControl {
  uint32_t style = 0;
  int id = 0;
  std::string window_class;
  std::string text;
  ui::UnitRect rect;
};

struct ResourceDialog {
  uint32_t style = 0;
  std::string caption;
  int width = 0;
  int height = 0;
  int font_size = 0;
  std::string font;
  std::vector<ResourceControl> controls;
};

// The classes that a dialog resource names by number.
std::string ClassName(const std::string& name) {
  // Ids 128 to 130 are the predefined class atoms for button, edit and static controls.
  if (name == "#128") return "Button";
  if (name == "#129") return "Edit";
  if (name == "#130") return "Static";
  return name;
}

// Reads the classic dialog template layout in its fixed field order: header, optional font, then
// each control starting on a four-byte boundary. Overrun is reported as a test failure, and
// whatever was parsed is still returned.
ResourceDialog ParseDialog(const std::string& bytes) {
  ResourceDialog dialog;
  TemplateReader reader(bytes);
  dialog.style = reader.Read<uint32_t>();
  reader.Read<uint32_t>();  // extended style
  const uint16_t count = reader.Read<uint16_t>();
  reader.Read<int16_t>();  // x and y: the dialog is placed at run time
  reader.Read<int16_t>();
  dialog.width = reader.Read<int16_t>();
  dialog.height = reader.Read<int16_t>();
  reader.NameOrNumber();  // menu
  reader.NameOrNumber();  // window class
  dialog.caption = reader.Text();
  // The point size and face name are present only when the dialog style has DS_SETFONT.
  if (dialog.style & DS_SETFONT) {
    dialog.font_size = reader.Read<uint16_t>();
    dialog.font = reader.Text();
  }
  // Stops at the first overrun so a truncated resource does not yield invented controls.
  for (uint16_t i = 0; i < count && !reader.overrun(); ++i) {
    reader.AlignToFour();
    ResourceControl control;
    control.style = reader.Read<uint32_t>();
    reader.Read<uint32_t>();  // extended style
    control.rect.x = reader.Read<int16_t>();
    control.rect.y = reader.Read<int16_t>();
    control.rect.width = reader.Read<int16_t>();
    control.rect.height = reader.Read<int16_t>();
    control.id = reader.Read<uint16_t>();
    control.window_class = ClassName(reader.NameOrNumber());
    control.text = reader.NameOrNumber();
    // The word read here gives the length of the control's creation data, which is then skipped.
    reader.Skip(reader.Read<uint16_t>());  // creation data
    dialog.controls.push_back(control);
  }
  EXPECT_FALSE(reader.overrun()) << "the dialog resource ends early";
  return dialog;
}

// Group boxes and push buttons share the Button class; tree and list views use the common control
// class names. The empty string after the switch covers values outside the enumeration.
const char* ExpectedClass(ui::ControlKind kind) {
  switch (kind) {
    case ui::ControlKind::kStatic: return "Static";
    case ui::ControlKind::kEdit: return "Edit";
    case ui::ControlKind::kGroupBox:
    case ui::ControlKind::kPushButton: return "Button";
    case ui::ControlKind::kTreeView: return WC_TREEVIEWA;
    case ui::ControlKind::kListView: return WC_LISTVIEWA;
  }
  return "";
}

// The template's styles that a Windows control carries in its style bits.
void ExpectSameStyles(const ui::ControlTemplate& wanted, const ResourceControl& control) {
  const uint32_t style = control.style;
  EXPECT_TRUE(style & WS_CHILD);
  // The template marks hidden controls, while the resource marks visible ones, so the two flags
  // are compared inverted.
  EXPECT_EQ(!(style & WS_VISIBLE), bool(wanted.styles & ui::kStyleHidden));
  EXPECT_EQ(bool(style & WS_DISABLED), bool(wanted.styles & ui::kStyleDisabled));
  switch (wanted.kind) {
    case ui::ControlKind::kStatic:
      // SS_LEFT is zero within the type mask, so this also rejects any other static type.
      EXPECT_EQ(style & SS_TYPEMASK, uint32_t{SS_LEFT});
      break;
    case ui::ControlKind::kGroupBox:
      EXPECT_EQ(style & BS_TYPEMASK, uint32_t{BS_GROUPBOX});
      break;
    case ui::ControlKind::kPushButton:
      // The template's default-button flag chooses between the two push button types.
      EXPECT_EQ(style & BS_TYPEMASK, uint32_t(wanted.styles & ui::kStyleDefaultButton
                                                  ? BS_DEFPUSHBUTTON
                                                  : BS_PUSHBUTTON));
      break;
    case ui::ControlKind::kEdit:
      EXPECT_EQ(bool(style & ES_PASSWORD), bool(wanted.styles & ui::kStylePassword));
      EXPECT_EQ(bool(style & ES_READONLY), bool(wanted.styles & ui::kStyleReadOnly));
      EXPECT_EQ(bool(style & ES_MULTILINE), bool(wanted.styles & ui::kStyleMultiLine));
      break;
    case ui::ControlKind::kListView:
      // Check boxes are an extended list view style, set when the dialog starts.
      EXPECT_EQ(style & LVS_TYPEMASK, uint32_t{LVS_REPORT});
      EXPECT_EQ(bool(style & LVS_SORTASCENDING), bool(wanted.styles & ui::kStyleSortAscending));
      break;
    case ui::ControlKind::kTreeView:
      break;
  }
}

// Compares one dialog resource, found by the template's id, with the code's template. It checks
// caption, size, frame and window styles and font, then each control in order: id, class, text,
// rectangle and styles.
void ExpectSameDialog(const ui::DialogTemplate& wanted) {
  SCOPED_TRACE("dialog " + std::to_string(wanted.id));
  const std::string bytes = ResourceBytes(RT_DIALOG, wanted.id);
  // ASSERT here leaves only this helper, so the next dialog in the calling test is still checked.
  ASSERT_FALSE(bytes.empty());
  const ResourceDialog dialog = ParseDialog(bytes);

  EXPECT_EQ(dialog.caption, wanted.caption);
  EXPECT_EQ(dialog.width, wanted.width);
  EXPECT_EQ(dialog.height, wanted.height);
  // A resizable template must have a thick frame, and a fixed one must not.
  EXPECT_EQ(bool(dialog.style & WS_THICKFRAME), wanted.resizable);
  const uint32_t window = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  EXPECT_EQ(dialog.style & window, window);
  EXPECT_EQ(dialog.font_size, 8);
  EXPECT_EQ(dialog.font, "MS Sans Serif");

  // Equal counts are asserted first, so the loop indexes both lists safely.
  ASSERT_EQ(dialog.controls.size(), wanted.controls.size());
  for (size_t i = 0; i < wanted.controls.size(); ++i) {
    const ui::ControlTemplate& want = wanted.controls[i];
    const ResourceControl& control = dialog.controls[i];
    SCOPED_TRACE("control " + std::to_string(i) + ", id " + std::to_string(want.id));
    EXPECT_EQ(control.id, want.id);
    // windres writes class names in capitals; the system finds classes whatever the case.
    EXPECT_EQ(_stricmp(control.window_class.c_str(), ExpectedClass(want.kind)), 0)
        << control.window_class << " for " << ExpectedClass(want.kind);
    EXPECT_EQ(control.text, want.text);
    EXPECT_EQ(control.rect.x, want.rect.x);
    EXPECT_EQ(control.rect.y, want.rect.y);
    EXPECT_EQ(control.rect.width, want.rect.width);
    EXPECT_EQ(control.rect.height, want.rect.height);
    ExpectSameStyles(want, control);
  }
}

TEST(WinResources, DialogsMatchTheirTemplates) {
  ExpectSameDialog(BrowseDialogTemplate());
  ExpectSameDialog(LoginDialogTemplate());
}

// Styles that only the Windows controls have: how the tree, the list and the edit boxes
// look and scroll.
TEST(WinResources, DialogControlsCarryTheirWindowsStyles) {
  struct Case {
    int dialog;
    int control;
    uint32_t style;
  } cases[] = {
      {kBrowseDialogId, kBrowseTree,
       TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS | WS_BORDER |
           WS_TABSTOP},
      {kBrowseDialogId, kBrowseList,
       LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOCOLUMNHEADER | WS_BORDER |
           WS_TABSTOP},
      {kBrowseDialogId, kBrowseDescription,
       ES_AUTOVSCROLL | WS_VSCROLL | WS_BORDER},
      {kLoginDialogId, kLoginUser, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP},
      {kLoginDialogId, kLoginPassword, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP},
  };
  for (const Case& c : cases) {
    const ResourceDialog dialog = ParseDialog(ResourceBytes(RT_DIALOG, c.dialog));
    bool found = false;
    for (const ResourceControl& control : dialog.controls) {
      if (control.id != c.control) continue;
      found = true;
      // Only the listed bits must be present; the control may carry others.
      EXPECT_EQ(control.style & c.style, c.style) << "control " << c.control;
    }
    EXPECT_TRUE(found) << "control " << c.control;
  }
  // The browse dialog must also be centred.
  EXPECT_TRUE(ParseDialog(ResourceBytes(RT_DIALOG, kBrowseDialogId)).style & DS_CENTER);
}

// Every number from 0 to 65535: the string table and LoadResourceString hold the same texts.
TEST(WinResources, StringTableHoldsExactlyTheCodesStrings) {
  HMODULE module = GetModuleHandleA(nullptr);
  std::vector<std::string> differences;
  int strings = 0;
  for (int id = 0; id <= 0xFFFF; ++id) {
    char text[512];
    // LoadStringA gives the length copied, or zero when the id has no string; at most 511
    // characters fit beside the terminator.
    int length = LoadStringA(module, static_cast<UINT>(id), text, sizeof text);
    const std::string loaded(text, length > 0 ? length : 0);
    if (!loaded.empty()) ++strings;
    // An id with no string must also give an empty text from LoadResourceString.
    if (loaded != LoadResourceString(id))
      differences.push_back(std::to_string(id) + ": resource \"" + loaded + "\", code \"" +
                            LoadResourceString(id) + "\"");
  }
  EXPECT_TRUE(differences.empty()) << testing::PrintToString(differences);
  // This guards against both sides being empty, which would let the comparison pass with no
  // strings at all.
  EXPECT_GT(strings, 0);
  EXPECT_STREQ(LoadResourceString(kStrProcessNotStarted), "Failed to start process: '%s'");
}

TEST(WinResources, RegistryScriptIsTheCodesTextByteForByte) {
  // The comparison covers the length too, so the resource must not carry a terminating zero.
  EXPECT_EQ(ResourceBytes("REGISTRY", 203), std::string(kTransportRegistryScript));
}

#pragma pack(push, 2)
// Packing to two bytes gives the 14-byte group icon entry that the resource stores, without
// padding before the id.
struct IconGroupEntry {
  BYTE width;
  BYTE height;
  BYTE colours;
  BYTE reserved;
  WORD planes;
  WORD bits_per_pixel;
  DWORD bytes;
  WORD id;
};
#pragma pack(pop)

// Icon 103: 16 colours at 32 x 32 and 16 x 16, each image a bitmap of its size.
TEST(WinResources, ComponentIconHasBothSizesInSixteenColours) {
  const std::string group = ResourceBytes(RT_GROUP_ICON, kComponentIconId);
  // The group header is three words: reserved, type and entry count, the count at offset 4.
  ASSERT_GE(group.size(), 6u);
  WORD count = 0;
  std::memcpy(&count, group.data() + 4, sizeof count);
  // The size must match exactly; two entries give 6 + 2 × 14 = 34 bytes.
  ASSERT_EQ(group.size(), 6 + count * sizeof(IconGroupEntry));
  std::vector<int> sizes;
  for (WORD i = 0; i < count; ++i) {
    IconGroupEntry entry;
    std::memcpy(&entry, group.data() + 6 + i * sizeof entry, sizeof entry);
    sizes.push_back(entry.width);
    EXPECT_EQ(entry.height, entry.width);
    EXPECT_EQ(entry.colours, 16);
    const std::string image = ResourceBytes(RT_ICON, entry.id);
    ASSERT_EQ(image.size(), entry.bytes);
    BITMAPINFOHEADER header;
    ASSERT_GE(image.size(), sizeof header);
    std::memcpy(&header, image.data(), sizeof header);
    EXPECT_EQ(header.biWidth, entry.width);
    EXPECT_EQ(header.biHeight, 2 * entry.height);  // colours and mask
    EXPECT_EQ(header.biBitCount, 4);
    HICON icon = CreateIconFromResourceEx(
        reinterpret_cast<BYTE*>(const_cast<char*>(image.data())), static_cast<DWORD>(image.size()),
        TRUE, 0x00030000, entry.width, entry.height, LR_DEFAULTCOLOR);
    EXPECT_NE(icon, nullptr) << "the system cannot read the " << int{entry.width} << " image";
    if (icon) DestroyIcon(icon);
  }
  // The order is checked too: the 32-pixel image comes first.
  EXPECT_EQ(sizes, (std::vector<int>{32, 16}));
}

TEST(WinResources, VersionInformationCarriesTheProjectVersion) {
  const std::string version = ResourceBytes(RT_VERSION, 1);
  const DWORD signature = VS_FFI_SIGNATURE;
  // The fixed file information follows a variable-length header, so it is found by searching for
  // its signature's four bytes.
  const size_t at = version.find(std::string(reinterpret_cast<const char*>(&signature), 4));
  ASSERT_NE(at, std::string::npos);
  VS_FIXEDFILEINFO info;
  ASSERT_GE(version.size(), at + sizeof info);
  std::memcpy(&info, version.data() + at, sizeof info);
  // The major version is the high word of the first half, the minor its low word, and the patch
  // the high word of the second half.
  EXPECT_EQ(HIWORD(info.dwFileVersionMS), FEEDPROBE_VERSION_MAJOR);
  EXPECT_EQ(LOWORD(info.dwFileVersionMS), FEEDPROBE_VERSION_MINOR);
  EXPECT_EQ(HIWORD(info.dwFileVersionLS), FEEDPROBE_VERSION_PATCH);
  EXPECT_EQ(info.dwFileType, DWORD{VFT_DLL});
}

}  // namespace
}  // namespace feedprobe
