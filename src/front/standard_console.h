// The console of a run started from a shell: the run's own output on
// standard output, trouble on standard error, and on a terminal a status
// line for long walks (files seen, images identified, MB/s and the folder
// being walked), redrawn in place on standard error at most ten times a
// second. Every message first erases the line, so the line needs nothing of
// the code that prints; output that goes to a file or a pipe stays byte for
// byte what it would be without it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "common/console.h"

class StandardConsole final : public Console {
 public:
  StandardConsole() = default;
  ~StandardConsole() override { statusStop(); }
  StandardConsole(const StandardConsole&) = delete;
  StandardConsole& operator=(const StandardConsole&) = delete;

  void write(std::string_view text) override;
  void writeError(std::string_view text) override;

  // Switches the line on when standard error is a terminal.
  void statusStart(const std::string& startDir) override;
  void statusFile() override;
  void statusImage(uint64_t bytes) override;
  // Erases the line and switches it off.
  void statusStop() override;
  [[nodiscard]] bool showsStatus() const override;

 private:
  using Clock = std::chrono::steady_clock;

  void eraseLine();
  void drawIfDue();
  [[nodiscard]] std::string statusText(Clock::time_point now, size_t columns) const;
  [[nodiscard]] std::string currentFolderText() const;

  bool on_ = false;
  bool stdoutOnTerminal_ = false;  // only then can the run's output disturb the line
  std::string startDir_;           // folders inside it are shown relative to it
  size_t shownColumns_ = 0;        // width of the line now on the terminal; 0: none shown
  bool atLineStart_ = true;        // the output on the terminal ended with a line end
  bool drawnOnce_ = false;
  uint64_t files_ = 0;
  uint64_t images_ = 0;
  uint64_t bytes_ = 0;
  Clock::time_point started_{};
  Clock::time_point lastDraw_{};
};
