#include "front/standard_console.h"

#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "platform/platform_texts.h"
#include "common/banned.h"

// A line is never drawn while the program's own output has left a line
// unfinished on the terminal, which the line would overwrite.

namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);  // at most ten redraws a second
constexpr const char* kEllipsis = "...";

void put(FILE* stream, std::string_view text) {
  if (!text.empty()) (void)std::fwrite(text.data(), 1, text.size(), stream);
}

// The tail of text that fits in `room` bytes behind an ellipsis. A byte
// never takes more than one column, so counting bytes keeps the line inside
// the terminal; the cut never splits a UTF-8 sequence.
std::string tailThatFits(const std::string& text, size_t room) {
  if (text.size() <= room) return text;
  size_t ellipsis = std::char_traits<char>::length(kEllipsis);
  if (room <= ellipsis) return "";
  size_t from = text.size() - (room - ellipsis);
  while (from < text.size() && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80) ++from;
  return kEllipsis + text.substr(from);
}

}  // namespace

void StandardConsole::write(std::string_view text) {
  if (on_ && stdoutOnTerminal_) {
    eraseLine();
    put(stdout, text);
    std::fflush(stdout);
    if (!text.empty()) atLineStart_ = text.back() == '\n';
    return;
  }
  put(stdout, text);
}

void StandardConsole::writeError(std::string_view text) {
  std::fflush(stdout);
  if (on_) {
    eraseLine();
    if (!text.empty()) atLineStart_ = text.back() == '\n';
  }
  put(stderr, text);
  std::fflush(stderr);
}

bool StandardConsole::showsStatus() const { return terminalColumns(stderr) > 0; }

void StandardConsole::statusStart(const std::string& startDir) {
  if (on_ || !showsStatus()) return;
  std::fflush(stdout);
  std::fflush(stderr);
  on_ = true;
  stdoutOnTerminal_ = terminalColumns(stdout) > 0;
  startDir_ = startDir;
  shownColumns_ = 0;
  atLineStart_ = true;
  drawnOnce_ = false;
  files_ = images_ = bytes_ = 0;
  started_ = Clock::now();
}

void StandardConsole::statusFile() {
  if (!on_) return;
  ++files_;
  drawIfDue();
}

void StandardConsole::statusImage(uint64_t bytes) {
  if (!on_) return;
  ++images_;
  bytes_ += bytes;
  drawIfDue();
}

void StandardConsole::statusStop() {
  if (!on_) return;
  std::fflush(stdout);
  eraseLine();
  on_ = false;
}

void StandardConsole::eraseLine() {
  if (shownColumns_ == 0) return;
  // Built in place: GCC 12 at -O3 sees a false overlap in operator+ here.
  std::string blank(shownColumns_ + 2, ' ');
  blank.front() = '\r';
  blank.back() = '\r';
  shownColumns_ = 0;
  put(stderr, blank);
  std::fflush(stderr);
}

// The folder being walked, relative to the start folder when inside it.
// Control characters in a name would move the cursor; they show as '?'.
std::string StandardConsole::currentFolderText() const {
  std::string folder;
  if (getCurrentFolder(folder) != kPlatformOk) return "";
  const std::string& start = startDir_;
  if (!start.empty() && folder.compare(0, start.size(), start) == 0 &&
      (folder.size() == start.size() || isPathSeparator(folder[start.size()]))) {
    folder.replace(0, start.size(), ".");
  }
  for (char& c : folder) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) c = '?';
  }
  return folder;
}

std::string StandardConsole::statusText(Clock::time_point now, size_t columns) const {
  const double seconds = std::chrono::duration<double>(now - started_).count();
  const double rate = seconds > 0 ? static_cast<double>(bytes_) / 1e6 / seconds : 0.0;
  char head[128];
  int length =
      std::snprintf(head, sizeof head, "%llu files, %llu images, %.1f MB/s  ",
                    static_cast<unsigned long long>(files_), static_cast<unsigned long long>(images_), rate);
  if (length < 0) return "";
  std::string text(head,
                   static_cast<size_t>(length) < sizeof head ? static_cast<size_t>(length) : sizeof head - 1);
  // The last column is left free: writing into it makes some terminals wrap.
  size_t limit = columns > 1 ? columns - 1 : 1;
  if (text.size() >= limit) return text.substr(0, limit);
  return text + tailThatFits(currentFolderText(), limit - text.size());
}

void StandardConsole::drawIfDue() {
  const Clock::time_point now = Clock::now();
  if (drawnOnce_ && now - lastDraw_ < kRedrawInterval) return;
  if (!atLineStart_) return;
  const int width = terminalColumns(stderr);
  if (width <= 0) return;
  std::string text = statusText(now, static_cast<size_t>(width));
  // Spaces cover whatever a longer earlier line left behind.
  size_t columns = text.size() > shownColumns_ ? text.size() : shownColumns_;
  std::string line = "\r" + text + std::string(columns - text.size(), ' ');
  put(stderr, line);
  std::fflush(stderr);
  shownColumns_ = columns;
  lastDraw_ = now;
  drawnOnce_ = true;
}
