/*
 * A terminal screen model. Feed runs a byte-level state machine (ground, escape, charset, control
 * sequence, string) whose state survives between calls; it hands printable characters to Print, C0
 * controls to Control, ESC sequences to Escape and CSI sequences to Sequence. Two grids of cell
 * strings, main and alternate, are chosen by screen(); a cell holds one character, possibly
 * several UTF-8 bytes. The cursor, scroll margins, pending wrap and saved cursor are shared by
 * both grids. Row, Text and FindRow read whichever grid is shown, with trailing blanks trimmed.
 */
#include "support/virtual_terminal.h"

#include <algorithm>
#include <cstdlib>

namespace testing_support {

namespace {

// DEC line drawing: corners and crossings as +, lines as - and |.
std::string LineDrawing(char c) {
  switch (c) {
    case 'j': case 'k': case 'l': case 'm': case 'n': case 't': case 'u': case 'v': case 'w':
      return "+";
    case 'q':
      return "-";
    case 'x':
      return "|";
    // Any other byte, letters included, prints as itself while the line-drawing set is active.
    default:
      return std::string(1, c);
  }
}

// The UTF-8 length follows from the lead byte: 0xF0 and above gives 4, 0xE0 gives 3, 0xC0 gives 2.
// A stray continuation byte (0x80 to 0xBF) counts as a whole character of length 1, so Feed prints
// it alone instead of waiting for more bytes.
std::size_t Utf8Length(unsigned char lead) {
  return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
}

}  // namespace

// Both grids start as rows × columns single blanks, and the scroll region covers the whole screen.
VirtualTerminal::VirtualTerminal(int rows, int columns)
    : rows_(rows),
      columns_(columns),
      main_grid_(rows, std::vector<std::string>(columns, " ")),
      alternate_grid_(main_grid_),
      scroll_bottom_(rows - 1) {}

// The rows of both grids are cut or padded, and new rows become blank cells after row.resize. The
// scroll region resets to the full screen and the cursor is pulled inside: shrinking 24×80 to
// 10×40 with the cursor at (20, 70) puts it at (9, 39).
void VirtualTerminal::Resize(int rows, int columns) {
  for (Grid* grid : {&main_grid_, &alternate_grid_}) {
    grid->resize(rows);
    for (auto& row : *grid) row.resize(columns, " ");
  }
  rows_ = rows;
  columns_ = columns;
  scroll_top_ = 0;
  scroll_bottom_ = rows - 1;
  row_ = std::min(row_, rows - 1);
  column_ = std::min(column_, columns - 1);
}

std::string VirtualTerminal::Row(int row) const {
  std::string out;
  for (const std::string& cell : screen()[row]) out += cell;
  // For a row of only blanks, find_last_not_of gives npos, and npos + 1 wraps to 0, so the result
  // is the empty string.
  return out.substr(0, out.find_last_not_of(' ') + 1);
}

std::string VirtualTerminal::Text() const {
  std::string out;
  for (int row = 0; row < rows_; ++row) out += Row(row) + "\n";
  return out;
}

// Each row is searched after trimming, so text split across two rows is not found.
int VirtualTerminal::FindRow(const std::string& text) const {
  for (int row = 0; row < rows_; ++row) {
    if (Row(row).find(text) != std::string::npos) return row;
  }
  return -1;
}

void VirtualTerminal::Feed(const std::string& bytes) {
  for (char c : bytes) {
    switch (state_) {
      case State::kGround:
        // Once a byte of 0x80 or more has started a character, every following byte, even ESC, is
        // collected until the length given by the lead byte is reached. A three-byte character is
        // printed into one cell after its third byte.
        if (!utf8_.empty() || static_cast<unsigned char>(c) >= 0x80) {
          utf8_ += c;
          if (utf8_.size() >= Utf8Length(static_cast<unsigned char>(utf8_[0]))) {
            Print(utf8_);
            utf8_.clear();
          }
        } else if (c == '\033') {
          state_ = State::kEscape;
        } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          Control(c);
        } else {
          // Only ASCII goes through line drawing; UTF-8 characters print unchanged.
          Print(line_drawing_ ? LineDrawing(c) : std::string(1, c));
        }
        break;
      case State::kEscape:
        Escape(c);
        break;
      case State::kCharset:
        // A '0' selects line drawing, and any other designator byte returns to plain characters.
        line_drawing_ = c == '0';
        state_ = State::kGround;
        break;
      case State::kSequence:
        // A byte from 0x40 to 0x7E ends the sequence. The parameters, '?' and intermediate bytes
        // before it wait in sequence_ for Parameter.
        if (c >= 0x40 && c <= 0x7E) {
          Sequence(c);
          sequence_.clear();
          state_ = State::kGround;
        } else {
          sequence_ += c;
        }
        break;
      case State::kString:
        // OSC and DCS strings are skipped until BEL or ST (ESC \). An ESC followed by anything
        // else goes back into the string.
        if (c == '\007') state_ = State::kGround;
        if (c == '\033') state_ = State::kStringEscape;
        break;
      case State::kStringEscape:
        state_ = c == '\\' ? State::kGround : State::kString;
        break;
    }
  }
}

// A character printed in the last column leaves the cursor there and sets wrap_pending_, and the
// wrap happens only when the next character arrives. With 80 columns, the 80th character lands in
// column 79 and the 81st in column 0 of the next line.
void VirtualTerminal::Print(const std::string& character) {
  if (wrap_pending_) {
    wrap_pending_ = false;
    column_ = 0;
    LineFeed();
  }
  screen()[row_][column_] = character;
  // CSI b repeats this character.
  last_printed_ = character;
  if (column_ + 1 < columns_) {
    ++column_;
  } else {
    wrap_pending_ = true;
  }
}

// At the bottom margin the region scrolls. Below the margin the cursor moves down until the last
// row, where it stays without scrolling.
void VirtualTerminal::LineFeed() {
  if (row_ == scroll_bottom_) {
    ScrollUp(scroll_top_, scroll_bottom_, 1);
  } else if (row_ + 1 < rows_) {
    ++row_;
  }
}

// Erasing the top row and inserting a blank row at bottom keeps the row count and moves only rows
// top..bottom. With top 2 and bottom 5, rows 3–5 move to 2–4 and row 5 becomes blank.
void VirtualTerminal::ScrollUp(int top, int bottom, int count) {
  for (int i = 0; i < count; ++i) {
    screen().erase(screen().begin() + top);
    screen().insert(screen().begin() + bottom, std::vector<std::string>(columns_, " "));
  }
}

void VirtualTerminal::ScrollDown(int top, int bottom, int count) {
  for (int i = 0; i < count; ++i) {
    screen().erase(screen().begin() + bottom);
    screen().insert(screen().begin() + top, std::vector<std::string>(columns_, " "));
  }
}

// Both bounds are clamped to the row and end is never below begin, so a range past the edge or
// reversed clears only what lies inside.
void VirtualTerminal::ClearCells(int row, int from, int to) {
  auto& line = screen()[row];
  const int begin = std::clamp(from, 0, columns_), end = std::clamp(to, begin, columns_);
  std::fill(line.begin() + begin, line.begin() + end, std::string(" "));
}

void VirtualTerminal::Control(char c) {
  switch (c) {
    case '\r':
      column_ = 0;
      wrap_pending_ = false;
      break;
    case '\n':
    case '\v':
    case '\f':
      wrap_pending_ = false;
      LineFeed();
      break;
    case '\b':
      if (column_ > 0) --column_;
      wrap_pending_ = false;
      break;
    case '\t':
      // Tab moves to the next multiple of 8, never past the last column. From column 13 it goes to
      // 16; from 78 on 80 columns it goes to 79.
      column_ = std::min(columns_ - 1, (column_ / 8 + 1) * 8);
      break;
    default:
      break;  // bell, shift in and out
  }
}

void VirtualTerminal::Escape(char c) {
  // The state goes back to ground unless the byte opens a longer sequence.
  state_ = State::kGround;
  switch (c) {
    case '[':
      state_ = State::kSequence;
      break;
    case ']':
    case 'P':
      state_ = State::kString;
      break;
    case '(':
      state_ = State::kCharset;
      break;
    case ')':
    case '*':
    case '+':
      state_ = State::kCharset;  // other sets than G0 are not shown; read and dropped
      break;
    // ESC 7 and ESC 8 use the same saved slots as the alternate-screen switch in Sequence.
    case '7':
      saved_row_ = row_;
      saved_column_ = column_;
      break;
    case '8':
      row_ = saved_row_;
      column_ = saved_column_;
      break;
    case '=':
      application_keys_ = true;
      break;
    case '>':
      application_keys_ = false;
      break;
    case 'D':
      LineFeed();
      break;
    case 'E':
      column_ = 0;
      LineFeed();
      break;
    // Reverse index: at the top margin the region scrolls down; elsewhere the cursor moves up,
    // stopping at row 0.
    case 'M':
      if (row_ == scroll_top_) ScrollDown(scroll_top_, scroll_bottom_, 1);
      else if (row_ > 0) --row_;
      break;
    default:
      break;
  }
}

// Returns the index-th ';'-separated number after a leading '?' or '>'. A missing field, a zero,
// or a field that is not a number gives the fallback. For "5;12", index 0 is 5 and index 1 is 12;
// for "" or ";7", index 0 gives the fallback.
int VirtualTerminal::Parameter(std::size_t index, int fallback) const {
  std::string text = sequence_;
  if (!text.empty() && (text[0] == '?' || text[0] == '>')) text.erase(0, 1);
  std::size_t start = 0;
  for (std::size_t i = 0; i < index; ++i) {
    start = text.find(';', start);
    if (start == std::string::npos) return fallback;
    ++start;
  }
  const int value = std::atoi(text.c_str() + start);
  return value > 0 ? value : fallback;
}

void VirtualTerminal::Sequence(char final_byte) {
  const bool is_private = !sequence_.empty() && sequence_[0] == '?';
  const int n = Parameter(0, 1);
  // Every control sequence cancels a pending wrap.
  wrap_pending_ = false;
  auto clamp = [this] {
    row_ = std::clamp(row_, 0, rows_ - 1);
    column_ = std::clamp(column_, 0, columns_ - 1);
  };
  switch (final_byte) {
    // Moves may overshoot, and the clamp at the end brings the cursor back: CSI 99 A from row 3
    // lands on row 0.
    case 'A': row_ -= n; break;
    case 'B': row_ += n; break;
    case 'C': column_ += n; break;
    case 'D': column_ -= n; break;
    case 'G': case '`': column_ = n - 1; break;
    case 'd': row_ = n - 1; break;
    // Row and column are 1-based, so CSI H alone, or with zeros, goes to (0, 0).
    case 'H': case 'f':
      row_ = Parameter(0, 1) - 1;
      column_ = Parameter(1, 1) - 1;
      break;
    case 'J': {
      // Mode 0 clears from the cursor to the end of the screen, mode 1 from the start through the
      // cursor, and any other mode clears everything.
      const int mode = Parameter(0, 0);
      if (mode == 0) {
        ClearCells(row_, column_, columns_);
        for (int r = row_ + 1; r < rows_; ++r) ClearCells(r, 0, columns_);
      } else if (mode == 1) {
        for (int r = 0; r < row_; ++r) ClearCells(r, 0, columns_);
        ClearCells(row_, 0, column_ + 1);
      } else {
        for (int r = 0; r < rows_; ++r) ClearCells(r, 0, columns_);
      }
      break;
    }
    case 'K': {
      const int mode = Parameter(0, 0);
      if (mode == 0) ClearCells(row_, column_, columns_);
      if (mode == 1) ClearCells(row_, 0, column_ + 1);
      if (mode == 2) ClearCells(row_, 0, columns_);
      break;
    }
    case 'X': ClearCells(row_, column_, column_ + n); break;
    case 'b':
      // The repeats go through Print, so they wrap like typed characters.
      for (int i = 0; i < n; ++i) Print(last_printed_);
      break;
    case '@': {
      auto& line = screen()[row_];
      // Cells pushed past the right edge are dropped by the resize.
      line.insert(line.begin() + column_, n, " ");
      line.resize(columns_);
      break;
    }
    case 'P': {
      auto& line = screen()[row_];
      // The cells to the right of the deleted ones move left, and blanks fill the end.
      line.erase(line.begin() + column_, line.begin() + std::min(columns_, column_ + n));
      line.resize(columns_, " ");
      break;
    }
    // Insert and delete line act only inside the scroll region, from the cursor row down to the
    // bottom margin.
    case 'L': if (row_ >= scroll_top_ && row_ <= scroll_bottom_) ScrollDown(row_, scroll_bottom_, n); break;
    case 'M': if (row_ >= scroll_top_ && row_ <= scroll_bottom_) ScrollUp(row_, scroll_bottom_, n); break;
    case 'S': ScrollUp(scroll_top_, scroll_bottom_, n); break;
    case 'T': ScrollDown(scroll_top_, scroll_bottom_, n); break;
    // The margins are 1-based, and the bottom one defaults to and is capped at the last row. CSI
    // 5;20 r on 24 rows gives rows 4..19; the cursor then goes home.
    case 'r':
      scroll_top_ = Parameter(0, 1) - 1;
      scroll_bottom_ = std::min(rows_, Parameter(1, rows_)) - 1;
      row_ = column_ = 0;
      break;
    case 'h':
    case 'l': {
      // Only DEC private modes, those starting with '?', are handled.
      if (!is_private) break;
      const bool set = final_byte == 'h';
      // Each parameter is applied in turn until a missing or zero one, so CSI ?25;1049 l handles
      // both modes.
      for (std::size_t i = 0;; ++i) {
        const int mode = Parameter(i, 0);
        if (mode == 0) break;
        if (mode == 25) cursor_visible_ = set;
        if (mode == 1) application_keys_ = set;
        if (mode == 1049 || mode == 47 || mode == 1047) {
          // alternate_ is set before the clear, so ClearCells, going through screen(), blanks the
          // alternate grid and leaves the main grid for the return. Repeating a set or reset is
          // ignored, so the saved cursor is kept.
          if (set && !alternate_) {
            saved_row_ = row_;
            saved_column_ = column_;
            alternate_ = true;
            for (int r = 0; r < rows_; ++r) ClearCells(r, 0, columns_);
          } else if (!set && alternate_) {
            alternate_ = false;
            row_ = saved_row_;
            column_ = saved_column_;
          }
        }
      }
      break;
    }
    default:
      break;  // colours and attributes, reports
  }
  // The clamp runs after every sequence, including those that leave the cursor alone.
  clamp();
}

}  // namespace testing_support
