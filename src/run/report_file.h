// Report placement: every report, list and log the program reads or writes
// by name is reached here. Names containing ".db" live beside the program
// (programDir); every other name gets ".txt" (unless it has it) and lives in
// the start folder (startDir), with the user's home folder as the fallback
// place, for reading as well as for writing.
//
// Paths are never shortened or capped here: the system decides what it
// accepts, and a refusal is a failure like any other. While startDir or
// programDir is still empty no report has a place at all, so that nothing
// lands in the root or the current folder by accident.
//
// Every file goes through the platform seam's safe forms: reads are bounded
// and only of regular files, appends never go through a link, and files
// written whole are written beside their place and renamed over it.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "run/run_state.h"

// True for names that live beside the program (they contain ".db").
[[nodiscard]] bool isProgramFolderReport(const char* baseName);

// folder + baseName, with a separator between them when folder lacks one and
// ".txt" behind unless baseName contains it. False for an empty folder.
[[nodiscard]] bool composeTextReportPath(const std::string& folder, const char* baseName, std::string& path);

// The first place a report belongs: the start folder's path for a text
// report, the program folder's for a ".db" name. False when that folder is
// not known yet.
[[nodiscard]] bool reportPath(const RunState& state, const char* baseName, std::string& path);

// Reads a whole report (at most kTextFileLimit bytes). A text report missing
// from the start folder is looked for in the fallback folder. Returns the
// seam's code of the last attempt; openedPath tells which file was read.
[[nodiscard]] int readReport(RunState& state, const char* baseName, std::string& contents,
                             std::string* openedPath = nullptr);

// Opens a report for appending (never through a link). The fallback folder
// is tried for a text report the start folder refuses, a folder, pipe or
// socket at the name included; a link at the name is not worked around
// (kErrNotRegular).
[[nodiscard]] int appendReport(RunState& state, const char* baseName, FILE*& file,
                               std::string* openedPath = nullptr);

// Starts writing a report whole (see beginReplacement), with the same
// fallback. replacement.finalPath tells where it will land.
[[nodiscard]] int replaceReport(RunState& state, const char* baseName, Replacement& replacement);

// As the three above with the fallback folder given instead of the home
// folder (it must end with '/'), so the fallback can be exercised without
// touching the user's home.
[[nodiscard]] int readReportWithFallback(RunState& state, const char* baseName,
                                         const std::string& fallbackFolder, std::string& contents,
                                         std::string* openedPath);
[[nodiscard]] int appendReportWithFallback(RunState& state, const char* baseName,
                                           const std::string& fallbackFolder, FILE*& file,
                                           std::string* openedPath);
[[nodiscard]] int replaceReportWithFallback(RunState& state, const char* baseName,
                                            const std::string& fallbackFolder, Replacement& replacement);

// The folder a text report goes to when the start folder refuses it (the
// home folder, or the system's fixed one); false when there is none.
[[nodiscard]] bool fallbackReportFolder(std::string& folder);

// A failed write-side operation: one line on standard error with the
// system's reason, and one more to the run's count of failed operations.
void reportWriteFailure(RunState& state, const char* what, const std::string& path, int code);

// A file name as it may appear inside a text report: control characters
// (a line end, a tab...) become '?', so no name can add or split lines.
[[nodiscard]] std::string reportSafeName(const std::string& name);

// The open file of a walk report, opening it on first use. A name that is a
// link or not a regular file is refused for the rest of the run with
// "Not writing %s: not a regular file" on standard error; any other failure
// is reported once with its reason and tried again at the next line. Either
// counts as a failed operation.
[[nodiscard]] FILE* walkReportFile(RunState& state, WalkReport& report, const char* baseName);

// Closes a walk report, reporting a write that failed on the way.
void closeWalkReport(RunState& state, WalkReport& report);

// Closes whichever of the change log, scan listing and ZIP error log are open.
void closeWalkReports(RunState& state);

// Starts writing a report whole (replaceReport). A failure is reported with
// its reason and counted; falling back to writing the file in place is said
// on standard error. False when nothing can be written.
[[nodiscard]] bool startWholeReport(RunState& state, const char* baseName, Replacement& replacement);

// Puts a report started with startWholeReport in place; a failure is
// reported and counted, and the old version stays. While a ReportBatch is
// open the report is handed to it instead, and it is the batch's commit that
// puts it in place (or reports it).
bool finishWholeReport(RunState& state, Replacement& replacement);

// The reports a run writes at its end, put in place together: each one is
// still renamed over its place whole, but the disk is waited for once for
// all of them rather than three times for each. Reports finished while the
// batch is open wait for commit(); one never committed is abandoned, its
// old version kept.
class ReportBatch {
 public:
  explicit ReportBatch(RunState& state);
  ~ReportBatch();
  ReportBatch(const ReportBatch&) = delete;
  ReportBatch& operator=(const ReportBatch&) = delete;
  void commit();

 private:
  RunState& state_;
  std::vector<Replacement> pending_;
};

// Text for a report's stream gathered into large blocks: the stream writes a
// block it is handed in one piece, where line by line it would write once
// per stdio buffer (4 KiB). Nothing reaches the stream before flush(), which
// must come before the stream is closed; a block is passed on as it fills.
class ReportBlock {
 public:
  explicit ReportBlock(FILE* file) : file_(file) {}
  ReportBlock(const ReportBlock&) = delete;
  ReportBlock& operator=(const ReportBlock&) = delete;

  void append(std::string_view text) {
    text_.append(text);
    if (text_.size() >= kBlockBytes) flush();
  }
  void appendLine(std::string_view text) {
    text_.append(text);
    text_.push_back('\n');
    if (text_.size() >= kBlockBytes) flush();
  }
  void flush();

 private:
  static constexpr size_t kBlockBytes = 64 * 1024;
  FILE* file_;
  std::string text_;
};
