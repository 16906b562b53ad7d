// A small terminal emulator for tests: it reads what a program writes to a pseudo-terminal
// (the xterm control sequences that curses uses) and keeps the screen as text, so that a test
// can look at what a person would see.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

class VirtualTerminal {
 public:
  VirtualTerminal(int rows, int columns);

  // Takes more output; sequences may be split between calls.
  void Feed(const std::string& bytes);
  // A new size, as the terminal window changes; the contents stay at the top left.
  void Resize(int rows, int columns);

  int rows() const { return rows_; }
  int columns() const { return columns_; }
  // One row of the screen shown, trailing blanks removed; line drawing appears as +, - and |.
  std::string Row(int row) const;
  // Every row, each ending with a new line.
  std::string Text() const;
  // The first row that contains the text, -1 when none does.
  int FindRow(const std::string& text) const;

  bool alternate_screen() const { return alternate_; }
  bool cursor_visible() const { return cursor_visible_; }
  bool application_keys() const { return application_keys_; }

 private:
  using Grid = std::vector<std::vector<std::string>>;
  Grid& screen() { return alternate_ ? alternate_grid_ : main_grid_; }
  const Grid& screen() const { return alternate_ ? alternate_grid_ : main_grid_; }
  void Print(const std::string& character);
  void LineFeed();
  void ScrollUp(int top, int bottom, int count);
  void ScrollDown(int top, int bottom, int count);
  void ClearCells(int row, int from, int to);
  void Control(char c);
  void Escape(char c);
  void Sequence(char final_byte);
  int Parameter(std::size_t index, int fallback) const;

  int rows_, columns_;
  Grid main_grid_, alternate_grid_;
  int row_ = 0, column_ = 0, saved_row_ = 0, saved_column_ = 0;
  bool wrap_pending_ = false;
  int scroll_top_ = 0, scroll_bottom_ = 0;
  bool alternate_ = false, cursor_visible_ = true, application_keys_ = false;
  bool line_drawing_ = false;
  std::string last_printed_ = " ";
  enum class State { kGround, kEscape, kCharset, kSequence, kString, kStringEscape } state_ =
      State::kGround;
  std::string sequence_;  // parameters and intermediates of a control sequence
  std::string utf8_;      // an unfinished UTF-8 character
};

}  // namespace testing_support
