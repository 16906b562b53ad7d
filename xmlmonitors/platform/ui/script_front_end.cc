// The script front-end: each dialog takes the next section of the script named by
// FEEDPROBE_UI=script:PATH and performs its lines as user actions (docs/dialog-scripts.md).
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/os/debug_output.h"
#include "platform/ui/dialog.h"
#include "platform/ui/front_end.h"

namespace platform::ui {

namespace {

// The number counts blank and comment lines too, so messages cite the line as it stands in the
// file.
struct ScriptLine {
  int number = 0;
  std::string text;
};

// Beyond the values noted on its fields, header_line -1 marks a used-up script and dialog_id -2
// marks a "dialog" line whose id did not parse; Run handles each.
struct Section {
  int header_line = 0;  // 0: the lines before the first "dialog" line
  int dialog_id = -1;   // -1: any dialog
  std::vector<ScriptLine> lines;
};

// The unsigned char cast keeps isspace defined for bytes above 127. An all-blank text gives "".
std::string Trim(const std::string& text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

// stoi throws on text without a leading number ("ten") or outside int range, and both become
// false. used must cover the whole text, so "12a" fails as well.
bool ParseInt(const std::string& text, int* value) {
  if (text.empty()) return false;
  std::size_t used = 0;
  try {
    *value = std::stoi(text, &used);
  } catch (...) {
    return false;
  }
  return used == text.size();
}

// Lets a check store its message and return false in one statement.
bool Refuse(std::string* error, const std::string& text) {
  *error = text;
  return false;
}

// Compares byte by byte after tolower, so "ok" equals "OK", but the lengths must match.
bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// The scripts read so far, with the next section of each. A rewritten file starts anew.
class ScriptStore {
 public:
  static ScriptStore& Instance() {
    static ScriptStore store;
    return store;
  }

  // False when the file cannot be read. Otherwise the next section, or none (an empty
  // section with dialog_id -1 and header_line -1) when the script has no more.
  bool NextSection(const std::string& path, Section* section) {
    // One lock covers reading, parsing and advancing, so two dialogs opened at once cannot take
    // the same section.
    std::lock_guard<std::mutex> lock(mutex_);
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::stringstream content;
    content << in.rdbuf();
    std::error_code error;
    // The error_code overload keeps a failed time lookup from throwing. A changed time alone, with
    // identical content, also restarts the script.
    const auto stamp = std::filesystem::last_write_time(path, error);
    Script& script = scripts_[path];
    // A reparse sets next to 0, so a rewritten script runs from its first section.
    if (script.content != content.str() || script.stamp != stamp) {
      script = Script{content.str(), stamp, Parse(content.str()), 0};
    }
    // After the last section every further dialog gets the used-up marker, which Run turns into a
    // cancel.
    if (script.next >= script.sections.size()) {
      *section = Section{-1, -1, {}};
      return true;
    }
    *section = script.sections[script.next++];
    return true;
  }

 private:
  struct Script {
    std::string content;
    std::filesystem::file_time_type stamp;
    std::vector<Section> sections;
    std::size_t next = 0;
  };

  static std::vector<Section> Parse(const std::string& content) {
    // The first section collects the lines before any header; its header_line 0 and dialog_id -1
    // let it serve whichever dialog comes first.
    std::vector<Section> sections(1);
    std::istringstream in(content);
    std::string raw;
    for (int number = 1; std::getline(in, raw); ++number) {
      const std::string line = Trim(raw);
      if (line.empty() || line[0] == '#') continue;
      // "dialog" must stand alone or be followed by a blank, so a line such as "dialogue" stays an
      // ordinary line and later fails as an unknown command.
      if (line.rfind("dialog", 0) == 0 &&
          (line.size() == 6 || std::isspace(static_cast<unsigned char>(line[6])))) {
        Section section;
        section.header_line = number;
        // A missing or non-numeric id is kept as -2, so Run can report it at the header line.
        if (!ParseInt(Trim(line.substr(6)), &section.dialog_id)) section.dialog_id = -2;
        sections.push_back(section);
        continue;
      }
      sections.back().lines.push_back({number, line});
    }
    // For example, "dialog 203\nenter\n" gives an empty leading section, which is erased, and then
    // {1, 203, [{2, "enter"}]}.
    if (sections.front().lines.empty()) sections.erase(sections.begin());
    return sections;
  }

  std::mutex mutex_;
  std::map<std::string, Script> scripts_;
};

// Splits "a > b > c" at unescaped '>'; "\>" is a '>' and "\\" a backslash.
std::vector<std::string> SplitPath(const std::string& text) {
  std::vector<std::string> labels;
  std::string current;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only "\>" and "\\" are escapes; any other backslash stays as written. For example, "Root >
    // a\>b" gives "Root" and "a>b".
    if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '>' || text[i + 1] == '\\')) {
      current += text[++i];
    } else if (text[i] == '>') {
      labels.push_back(Trim(current));
      current.clear();
    } else {
      current += text[i];
    }
  }
  labels.push_back(Trim(current));
  return labels;
}

// Performs one section against one dialog. It draws nothing, so Attach has nothing to place.
class ScriptSession : public FrontEndSession {
 public:
  ScriptSession(std::string path, Section section)
      : path_(std::move(path)), section_(std::move(section)) {}

  void Attach(Dialog& dialog) override { (void)dialog; }

  void Run(Dialog& dialog) override {
    // A negative header_line comes only from the used-up marker, so the note carries no line
    // number.
    if (section_.header_line < 0) {
      Note(0, "no actions left for dialog " + std::to_string(dialog.template_id()) +
                  "; it is cancelled");
      dialog.Cancel();
      // If the procedure does not end the dialog on Cancel, EndDialog(0) ends it, so Run never
      // returns with the dialog open.
      if (!dialog.ended()) dialog.EndDialog(0);
      return;
    }
    if (section_.dialog_id == -2) {
      Fail(dialog, section_.header_line, "\"dialog\" needs a template id");
      return;
    }
    // A header-less section (dialog_id -1) fits any dialog; a numbered one must match the template
    // id.
    if (section_.dialog_id >= 0 && section_.dialog_id != dialog.template_id()) {
      Fail(dialog, section_.header_line,
           "this section is for dialog " + std::to_string(section_.dialog_id) + ", but dialog " +
               std::to_string(dialog.template_id()) + " is shown");
      return;
    }
    for (std::size_t i = 0; i < section_.lines.size(); ++i) {
      // Once a close has been requested, no further line runs, and the loop falls through to the
      // cancel below.
      if (dialog.close_requested()) break;
      const ScriptLine& line = section_.lines[i];
      std::string error;
      // "show" gets the same whole-word test as "dialog". It only reads the dialog, so the ended
      // check is not needed after it.
      if (line.text.rfind("show", 0) == 0 &&
          (line.text.size() == 4 || std::isspace(static_cast<unsigned char>(line.text[4])))) {
        if (!Show(dialog, line, &error)) {
          Fail(dialog, line.number, error);
          return;
        }
        continue;
      }
      if (!Perform(dialog, line.text, &error)) {
        Fail(dialog, line.number, error);
        return;
      }
      if (dialog.ended()) {
        // The note cites the first line not performed, as in ":8: the dialog has closed".
        if (i + 1 < section_.lines.size()) {
          Note(section_.lines[i + 1].number,
               "the dialog has closed; the rest of its section is skipped");
        }
        return;
      }
    }
    // The script ends with the dialog still open: as if the user pressed Esc.
    dialog.Cancel();
    // The same fallback as for a used-up script: the dialog ends with 0 when the procedure ignores
    // Cancel.
    if (!dialog.ended()) dialog.EndDialog(0);
  }

 private:
  void Note(int line, const std::string& text) const {
    platform::DebugOutput("feedprobe ui: script " + path_ +
                          (line > 0 ? ":" + std::to_string(line) : std::string()) + ": " + text +
                          "\n");
  }

  void Fail(Dialog& dialog, int line, const std::string& text) {
    Note(line, text + "; the dialog is cancelled");
    // The error tests see this as the Cancel command being delivered and never OK.
    dialog.Abandon();
  }

  // "show ID": the control's text goes to the debugger output, as the script's record of
  // what the dialog showed at that point.
  bool Show(const Dialog& dialog, const ScriptLine& line, std::string* error) const {
    // The argument is quoted back as written, as in "control 13 shows ...".
    const std::string argument = Trim(line.text.substr(4));
    int id = 0;
    if (!ParseInt(argument, &id)) return Refuse(error, "show needs a control id");
    const Control* control = dialog.FindControl(id);
    if (control == nullptr) return Refuse(error, "no control " + argument);
    Note(line.number, "control " + argument + " shows \"" + control->text() + "\"");
    return true;
  }

  // Only the first tree and the first list in control order are driven; later ones cannot be
  // reached by a script.
  static TreeView* FirstTree(Dialog& dialog) {
    for (const auto& control : dialog.controls()) {
      if (auto* tree = dynamic_cast<TreeView*>(control.get())) return tree;
    }
    return nullptr;
  }

  static ListView* FirstList(Dialog& dialog) {
    for (const auto& control : dialog.controls()) {
      if (auto* list = dynamic_cast<ListView*>(control.get())) return list;
    }
    return nullptr;
  }

  // Hidden is checked before disabled, so a control that is both reports hidden.
  static bool Usable(const Control& control, std::string* error) {
    if (!control.visible()) {
      *error = "control " + std::to_string(control.id()) + " is hidden";
      return false;
    }
    if (!control.enabled()) {
      *error = "control " + std::to_string(control.id()) + " is disabled";
      return false;
    }
    return true;
  }

  // The command is the text up to the first blank or tab. The rest, trimmed, is its argument, or
  // "" when there is none.
  static bool Perform(Dialog& dialog, const std::string& line, std::string* error) {
    const std::size_t blank = line.find_first_of(" \t");
    const std::string command = line.substr(0, blank);
    const std::string argument = blank == std::string::npos ? "" : Trim(line.substr(blank));

    if (command == "select" || command == "expand" || command == "collapse") {
      TreeView* tree = FirstTree(dialog);
      if (tree == nullptr) return Refuse(error, "the dialog has no tree");
      if (!Usable(*tree, error)) return false;
      // The path goes through SplitPath, so "Root > B" looks up B under Root.
      const TreeItem item = tree->FindByPath(SplitPath(argument));
      if (item == kNoTreeItem) return Refuse(error, "no tree item \"" + argument + "\"");
      if (command == "select") {
        tree->Select(item);
      } else {
        // Expand takes true for expand and false for collapse.
        tree->Expand(item, command == "expand");
      }
      return true;
    }
    if (command == "tick" || command == "untick" || command == "pick") {
      ListView* list = FirstList(dialog);
      if (list == nullptr) return Refuse(error, "the dialog has no list");
      if (!Usable(*list, error)) return false;
      const int index = list->FindLabel(argument);
      if (index < 0) return Refuse(error, "no list item \"" + argument + "\"");
      if (command == "pick") {
        // The same bits serve as value and mask, so selected and focused are set and other state
        // bits stay.
        list->SetItemState(index, kItemSelected | kItemFocused, kItemSelected | kItemFocused);
      } else {
        if (!list->HasCheckBoxes()) return Refuse(error, "the list has no check boxes");
        // Tick and untick change only the state-image bits, so the selection is left alone.
        list->SetItemState(index, command == "tick" ? kStateTicked : kStateUnticked,
                           kStateImageMask);
      }
      return true;
    }
    if (command == "press") {
      const Control* button = nullptr;
      // A label match comes first, ignoring case and the mnemonic '&', so "press ok" finds "&OK".
      for (const auto& control : dialog.controls()) {
        if (control->kind() == ControlKind::kPushButton &&
            EqualsIgnoringCase(StripMnemonic(control->text()), argument)) {
          button = control.get();
          break;
        }
      }
      int id = 0;
      // An id is tried only when no label matches, and only a push button is accepted. "press 1"
      // reaches id 1 unless a button is labelled "1".
      if (button == nullptr && ParseInt(argument, &id)) {
        const Control* control = dialog.FindControl(id);
        if (control != nullptr && control->kind() == ControlKind::kPushButton) button = control;
      }
      if (button == nullptr) return Refuse(error, "no button \"" + argument + "\"");
      if (!Usable(*button, error)) return false;
      dialog.PressButton(button->id());
      return true;
    }
    if (command == "type") {
      // Only the first '=' splits, so "208 = \" s=cret \"" gives target "208" and a text that
      // keeps its own '='.
      const std::size_t equals = argument.find('=');
      if (equals == std::string::npos) return Refuse(error, "type needs TARGET = TEXT");
      const std::string target = Trim(argument.substr(0, equals));
      std::string text = Trim(argument.substr(equals + 1));
      // The quotes are stripped after trimming, so a quoted text keeps its leading and trailing
      // spaces.
      if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        text = text.substr(1, text.size() - 2);
      }
      const Control* edit = nullptr;
      int id = 0;
      if (ParseInt(target, &id)) {
        edit = dialog.FindControl(id);
      } else {
        // The label: a static text; its edit is the next edit in tab order.
        const auto& controls = dialog.controls();
        // Target "Username" matches a static text "Username:" as well as "Username". If a matching
        // label has no edit after it, the search goes on to the next label.
        for (std::size_t i = 0; i < controls.size() && edit == nullptr; ++i) {
          const std::string label = StripMnemonic(controls[i]->text());
          if (controls[i]->kind() != ControlKind::kStatic ||
              (label != target && label != target + ":")) {
            continue;
          }
          for (std::size_t j = i + 1; j < controls.size(); ++j) {
            if (controls[j]->kind() == ControlKind::kEdit) {
              edit = controls[j].get();
              break;
            }
          }
        }
      }
      // An id that names a control other than an edit gets the same error.
      if (edit == nullptr || edit->kind() != ControlKind::kEdit) {
        return Refuse(error, "no edit box \"" + target + "\"");
      }
      if (!Usable(*edit, error)) return false;
      if (edit->HasStyle(kStyleReadOnly)) {
        return Refuse(error, "edit box " + std::to_string(edit->id()) + " is read-only");
      }
      dialog.TypeText(edit->id(), text);
      return true;
    }
    if (command == "resize") {
      std::istringstream in(argument);
      std::string dw_text, dh_text, rest;
      in >> dw_text >> dh_text >> rest;
      int dw = 0, dh = 0;
      if (!ParseInt(dw_text, &dw) || !ParseInt(dh_text, &dh) || !rest.empty()) {
        return Refuse(error, "resize needs two numbers of pixels: WIDTH HEIGHT");
      }
      if (!dialog.resizable()) {
        return Refuse(error,
                      "dialog " + std::to_string(dialog.template_id()) + " is not resizable");
      }
      // The proposal keeps left and top and moves right and bottom by the pixel amounts; the
      // procedure may change it while sizing.
      PixelRect proposed = dialog.WindowRect();
      proposed.right += dw;
      proposed.bottom += dh;
      dialog.ProposeSize(proposed);
      return true;
    }
    // Every command below takes no argument, so "close now" is refused rather than performed as
    // close.
    if (!argument.empty()) return Refuse(error, "\"" + command + "\" takes no argument");
    if (command == "help" || command == "F1") {
      dialog.RequestHelp(0);
      return true;
    }
    if (command == "enter") {
      dialog.PressDefault();
      return true;
    }
    if (command == "close" || command == "esc") {
      dialog.Cancel();
      return true;
    }
    *error = "unknown command \"" + command + "\"";
    return false;
  }

  std::string path_;
  Section section_;
};

}  // namespace

// Each call takes the script's next section, whether or not the session goes on to perform it.
std::unique_ptr<FrontEndSession> OpenScriptSession(const std::string& path,
                                                   const DialogTemplate& dialog_template) {
  Section section;
  if (!ScriptStore::Instance().NextSection(path, &section)) {
    platform::DebugOutput("feedprobe ui: script " + path + " cannot be read; dialog " +
                          std::to_string(dialog_template.id) + " is not shown\n");
    return nullptr;
  }
  return std::make_unique<ScriptSession>(path, std::move(section));
}

}  // namespace platform::ui
