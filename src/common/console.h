// Where the program's messages go: what the user asked for (lists, moves,
// notices) on one side, trouble on the other. The front owns one console
// for a run and hands it down; on a terminal it also keeps the walk's
// status line out of the way of every message, and a test can hand down one
// that records what was said.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The formats are checked as the C library in use reads them: MinGW's own
// printf family (which takes %zu and %lld) rather than the system's.
#if defined(__MINGW32__)
#define VQ_PRINTF_LIKE(formatAt, argumentsAt) __attribute__((format(gnu_printf, formatAt, argumentsAt)))
#else
#define VQ_PRINTF_LIKE(formatAt, argumentsAt) __attribute__((format(printf, formatAt, argumentsAt)))
#endif

class Console {
 public:
  virtual ~Console() = default;

  // The run's own output (standard output).
  virtual void write(std::string_view text) = 0;
  // Trouble (standard error), out after everything said before it.
  virtual void writeError(std::string_view text) = 0;

  // The same, formatted as printf formats.
  void say(const char* format, ...) VQ_PRINTF_LIKE(2, 3);
  void warn(const char* format, ...) VQ_PRINTF_LIKE(2, 3);

  // The walk's status line: files seen, images identified, MB/s and the
  // folder being walked. Only a console on a terminal shows it; it costs a
  // counter and a clock read otherwise.
  virtual void statusStart(const std::string& startDir) { (void)startDir; }
  virtual void statusFile() {}
  virtual void statusImage(uint64_t bytes) { (void)bytes; }
  virtual void statusStop() {}
  // Whether a status line would be shown: where it is, the run's closing
  // summary is too.
  [[nodiscard]] virtual bool showsStatus() const { return false; }
};

// printf's formatting, into a string.
[[nodiscard]] std::string formatted(const char* format, ...) VQ_PRINTF_LIKE(1, 2);

// One side of a console chosen at run time: the usage screen goes to the
// run's output when asked for, in front of a run's messages otherwise.
class ConsoleSide {
 public:
  ConsoleSide(Console& console, bool trouble) : console_(console), trouble_(trouble) {}
  void put(std::string_view text) { trouble_ ? console_.writeError(text) : console_.write(text); }
  [[nodiscard]] Console& console() const { return console_; }

 private:
  Console& console_;
  bool trouble_;
};
