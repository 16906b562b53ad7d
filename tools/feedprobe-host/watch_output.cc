#include "watch_output.h"

#include <sstream>

#include "formats.h"
#include "platform/os/environment.h"

namespace fphost {
namespace {

std::string ValueText(const Watched& watched) {
  return watched.has_value ? FormatNumber(watched.value) : "";
}

std::string RateText(const Watched& watched) {
  return watched.rate ? FormatRate(*watched.rate) : "";
}

std::string StateText(const Watched& watched) {
  std::string state = StateName(watched.state);
  return watched.text.empty() ? state : state + ": " + watched.text;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The lines of a round on a terminal of this size: at most one line less than its height (so
// that it never scrolls), the title and the header kept, the rows that do not fit counted in
// the last line, every line cut to the width.
std::vector<std::string> FitToScreen(std::vector<std::string> lines, size_t header_lines,
                                     const platform::TerminalSize& size) {
  size_t height = static_cast<size_t>(size.rows > 1 ? size.rows - 1 : 1);
  if (lines.size() > height) {
    size_t shown = height > header_lines + 1 ? height - header_lines - 1 : 0;
    size_t hidden = lines.size() - header_lines - shown;
    lines.resize(header_lines + shown);
    lines.push_back("... " + std::to_string(hidden) + " more");
  }
  for (std::string& line : lines) line = CutToWidth(line, static_cast<size_t>(size.columns));
  return lines;
}

}  // namespace

void WatchOutput::Table(const std::vector<Watched>& all, long round) {
  std::optional<platform::TerminalSize> size = platform::StandardOutputTerminalSize();
  // On a terminal a long display path gives up its start, so that the values stay in sight.
  size_t path_width = size ? static_cast<size_t>(size->columns) * 2 / 5 : std::string::npos;
  std::vector<std::vector<std::string>> rows;
  for (const Watched& watched : all) {
    // The time of day only: the date is the same for every row and would crowd the screen.
    std::string time = FormatTime(watched.seconds, watched.microseconds);
    rows.push_back({CutToWidth(Shown(watched.counter.path), path_width, true), ValueText(watched),
                    RateText(watched), StateText(watched), time.empty() ? "" : time.substr(11, 12),
                    Sparkline(watched.history)});
  }
  std::ostringstream table;
  table << title_ << ", round " << round << " (Ctrl-C stops)\n\n";
  PrintTable(table, {"COUNTER", "VALUE", "RATE", "STATE", "TIME", "HISTORY"}, rows);
  if (!size) {
    // Home and clear, then the whole table: the terminal shows the latest round only.
    out_ << "\x1b[H\x1b[2J" << table.str();
    return;
  }
  // Redrawn in place: each line overwrites the last round's and clears what is left of it.
  out_ << "\x1b[H";
  for (const std::string& line : FitToScreen(Lines(table.str()), 3, *size)) {
    out_ << line << "\x1b[K\n";
  }
  out_ << "\x1b[J";
}

void WatchOutput::Round(const Sampler& sampler, long round) {
  const std::vector<Watched>& all = sampler.watched();
  switch (format_) {
    case WatchFormat::kTable:
      Table(all, round);
      break;
    case WatchFormat::kCsv:
      if (!header_written_) out_ << "round,host,path,state,value,time,text,id,rate\n";
      for (const Watched& watched : all) {
        out_ << round << ',' << CsvField(watched.host) << ','
             << CsvField(Shown(watched.counter.path)) << ',' << StateName(watched.state) << ','
             << (watched.fresh ? FormatNumber(watched.value) : "") << ','
             << (watched.fresh ? FormatTime(watched.seconds, watched.microseconds) : "") << ','
             << CsvField(watched.text) << ',' << CsvField(watched.counter.id) << ','
             << (watched.fresh && watched.rate ? FormatNumber(*watched.rate) : "") << '\n';
      }
      break;
    case WatchFormat::kJson:
      for (const Watched& watched : all) {
        out_ << "{\"round\": " << round << ", \"host\": " << JsonString(watched.host)
             << ", \"path\": " << JsonString(Shown(watched.counter.path))
             << ", \"state\": " << JsonString(StateName(watched.state));
        if (watched.fresh) {
          out_ << ", \"value\": " << FormatNumber(watched.value) << ", \"time\": "
               << JsonString(FormatTime(watched.seconds, watched.microseconds));
          if (watched.rate) out_ << ", \"rate\": " << FormatNumber(*watched.rate);
        }
        if (!watched.text.empty()) out_ << ", \"text\": " << JsonString(watched.text);
        out_ << ", \"id\": " << JsonString(watched.counter.id) << "}\n";
      }
      break;
  }
  header_written_ = true;
  out_.flush();
}

}  // namespace fphost
