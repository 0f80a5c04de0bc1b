#include "front/progress.h"

#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "common/banned.h"

// How the line stays out of the way of everything else printed: the program
// prints from dozens of places, all through stdio's stdout and stderr. While
// the line is on, those two names point at stdio streams of our own
// (fopencookie) whose only job is to erase the status line and then pass the
// bytes on to the real descriptor. So whatever is printed, from wherever,
// reaches the terminal only after the line is gone, and no printing call had
// to learn about the status line. The line itself is written straight to
// descriptor 2 and is redrawn by the next progress call. Standard output is
// only wrapped when it is a terminal too; output going to a file cannot
// disturb the line. A line is never drawn while the program's own output has
// left a line unfinished on the terminal, which the line would overwrite.

namespace {

constexpr long long kRedrawNanoseconds = 100000000;  // at most ten redraws a second
constexpr size_t kDefaultColumns = 80;
constexpr const char* kEllipsis = "...";

struct Progress {
  bool on = false;
  std::string startDir;  // folders inside it are shown relative to it
  FILE* savedStdout = nullptr;
  FILE* savedStderr = nullptr;
  FILE* ownStdout = nullptr;
  FILE* ownStderr = nullptr;
  size_t shownColumns = 0;  // width of the line now on the terminal; 0: none shown
  bool atLineStart = true;  // the program's own output ended with a line end
  bool drawnOnce = false;
  uint64_t files = 0;
  uint64_t images = 0;
  uint64_t bytes = 0;
  timespec started{};
  timespec lastDraw{};
};

Progress gProgress;

// The cookies of the two wrapping streams: the descriptor each writes to.
int gStdoutDescriptor = STDOUT_FILENO;
int gStderrDescriptor = STDERR_FILENO;

bool writeAll(int descriptor, const char* data, size_t size) {
  while (size > 0) {
    ssize_t done = write(descriptor, data, size);
    if (done < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += done;
    size -= static_cast<size_t>(done);
  }
  return true;
}

void eraseLine() {
  if (gProgress.shownColumns == 0) return;
  // Built in place: GCC 12 at -O3 sees a false overlap in operator+ here.
  std::string blank(gProgress.shownColumns + 2, ' ');
  blank.front() = '\r';
  blank.back() = '\r';
  gProgress.shownColumns = 0;
  (void)writeAll(STDERR_FILENO, blank.data(), blank.size());
}

ssize_t passThrough(void* cookie, const char* data, size_t size) {
  eraseLine();
  if (!writeAll(*static_cast<int*>(cookie), data, size)) return 0;  // 0 tells stdio of the error
  if (size > 0) gProgress.atLineStart = data[size - 1] == '\n';
  return static_cast<ssize_t>(size);
}

FILE* openWrapper(int* descriptor, int buffering) {
  cookie_io_functions_t calls{};
  calls.write = passThrough;
  FILE* stream = fopencookie(descriptor, "w", calls);
  if (stream && std::setvbuf(stream, nullptr, buffering, BUFSIZ) != 0) {
    std::fclose(stream);
    return nullptr;
  }
  return stream;
}

long long nanosecondsBetween(const timespec& from, const timespec& to) {
  return (static_cast<long long>(to.tv_sec) - from.tv_sec) * 1000000000LL + (to.tv_nsec - from.tv_nsec);
}

size_t terminalColumns() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return kDefaultColumns;
}

// The folder being walked, relative to the start folder when inside it.
// Control characters in a name would move the cursor; they show as '?'.
std::string currentFolderText() {
  std::string folder;
  if (getCurrentFolder(folder) != kPlatformOk) return "";
  const std::string& start = gProgress.startDir;
  if (!start.empty() && folder.compare(0, start.size(), start) == 0 &&
      (folder.size() == start.size() || folder[start.size()] == '/')) {
    folder.replace(0, start.size(), ".");
  }
  for (char& c : folder) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) c = '?';
  }
  return folder;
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

std::string statusText(const timespec& now, size_t columns) {
  double seconds = static_cast<double>(nanosecondsBetween(gProgress.started, now)) / 1e9;
  double rate = seconds > 0 ? static_cast<double>(gProgress.bytes) / 1e6 / seconds : 0.0;
  char head[128];
  int length = std::snprintf(head, sizeof head, "%llu files, %llu images, %.1f MB/s  ",
                             static_cast<unsigned long long>(gProgress.files),
                             static_cast<unsigned long long>(gProgress.images), rate);
  if (length < 0) return "";
  std::string text(head,
                   static_cast<size_t>(length) < sizeof head ? static_cast<size_t>(length) : sizeof head - 1);
  // The last column is left free: writing into it makes some terminals wrap.
  size_t limit = columns > 1 ? columns - 1 : 1;
  if (text.size() >= limit) return text.substr(0, limit);
  return text + tailThatFits(currentFolderText(), limit - text.size());
}

void drawIfDue() {
  timespec now{};
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return;
  if (gProgress.drawnOnce && nanosecondsBetween(gProgress.lastDraw, now) < kRedrawNanoseconds) return;
  if (!gProgress.atLineStart) return;
  std::string text = statusText(now, terminalColumns());
  // Spaces cover whatever a longer earlier line left behind.
  size_t columns = text.size() > gProgress.shownColumns ? text.size() : gProgress.shownColumns;
  std::string line = "\r" + text + std::string(columns - text.size(), ' ');
  if (!writeAll(STDERR_FILENO, line.data(), line.size())) return;
  gProgress.shownColumns = columns;
  gProgress.lastDraw = now;
  gProgress.drawnOnce = true;
}

}  // namespace

bool progressWanted(bool quiet) { return !quiet && isatty(STDERR_FILENO); }

void progressStart(bool quiet, const std::string& startDir) {
  if (gProgress.on || !progressWanted(quiet)) return;
  std::fflush(stdout);
  std::fflush(stderr);
  gProgress = Progress{};
  gProgress.startDir = startDir;
  gProgress.ownStderr = openWrapper(&gStderrDescriptor, _IONBF);
  if (!gProgress.ownStderr) return;
  if (isatty(STDOUT_FILENO)) {
    gProgress.ownStdout = openWrapper(&gStdoutDescriptor, _IOLBF);
    if (!gProgress.ownStdout) {
      std::fclose(gProgress.ownStderr);
      gProgress.ownStderr = nullptr;
      return;
    }
  }
  if (clock_gettime(CLOCK_MONOTONIC, &gProgress.started) != 0) gProgress.started = timespec{};
  gProgress.savedStderr = stderr;
  stderr = gProgress.ownStderr;
  if (gProgress.ownStdout) {
    gProgress.savedStdout = stdout;
    stdout = gProgress.ownStdout;
  }
  gProgress.on = true;
}

void progressFile() {
  if (!gProgress.on) return;
  ++gProgress.files;
  drawIfDue();
}

void progressImage(uint64_t bytes) {
  if (!gProgress.on) return;
  ++gProgress.images;
  gProgress.bytes += bytes;
  drawIfDue();
}

void progressClear() {
  if (gProgress.on) eraseLine();
}

void progressStop() {
  if (!gProgress.on) return;
  std::fflush(stdout);
  std::fflush(stderr);
  eraseLine();
  if (gProgress.ownStdout) {
    stdout = gProgress.savedStdout;
    std::fclose(gProgress.ownStdout);
  }
  stderr = gProgress.savedStderr;
  std::fclose(gProgress.ownStderr);
  gProgress = Progress{};
}
