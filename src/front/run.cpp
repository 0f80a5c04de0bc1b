#include "front/run.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/safe_text.h"
#include "config/category_config.h"
#include "db/rom_database.h"
#include "front/arguments.h"
#include "front/candidate_handler.h"
#include "front/dat_catalogue.h"
#include "front/long_options.h"
#include "front/progress.h"
#include "front/usage.h"
#include "platform/dry_run.h"
#include "platform/platform.h"
#include "platform/platform_texts.h"
#include "reports/audit.h"
#include "reports/have_state.h"
#include "reports/mess_export.h"
#include "reports/missing_list.h"
#include "reports/run_reports.h"
#include "run/report_file.h"
#include "run/run_locks.h"
#include "run/run_options.h"
#include "run/run_state.h"
#include "run/settings_folder.h"
#include "scan/identify_ahead.h"
#include "scan/walk.h"
#include "common/banned.h"

namespace {

void printModeError() {
  std::fputs("Cannot use more than one of scan,list,rename\n", stderr);
  std::fputs("and cannot mix 'sep' and 'nosep' or 'dirs' and 'inplace'\n", stderr);
}

// Both folders are needed before anything is read or written: reports go to
// the start folder, the configuration and the collection database live in the
// program's folder (or the user's configuration folder when the program is
// installed where its user cannot write). Without them the run stops before
// it touches a file.
bool recordFolders() {
  if (getCurrentFolder(gRunState.startDir) != kPlatformOk || gRunState.startDir.empty()) {
    std::fputs("Cannot determine the current folder\n", stderr);
    return false;
  }
  // The folder itself, not its path, is where the walks start again, and
  // its identity tells later whether the path still names it.
  releaseHeldFolder(gRunState.startFolder);
  if (holdCurrentFolder(gRunState.startFolder) != kPlatformOk) gRunState.startFolder = nullptr;
  gRunState.startIdentityKnown = identifyFolder(gRunState.startDir, gRunState.startIdentity) == kPlatformOk;
  if (!findSettingsFolder(gRunState.programDir, &gRunState.programDirMadeOnNeed)) {
    std::fputs("Cannot determine the program's folder\n", stderr);
    return false;
  }
  return true;
}

// The walk restores the folder it was started in, but a failed restore deep
// inside it could leave any folder current; every walk starts from startDir.
bool returnToStartFolder() {
  if (gRunState.startFolder ? returnToHeldFolder(gRunState.startFolder) == kPlatformOk
                            : setCurrentFolder(gRunState.startDir) == kPlatformOk)
    return true;
  std::fprintf(stderr, "Cannot return to %s\n", safeName(gRunState.startDir).c_str());
  return false;
}

void walkCollection(RunReports& reports) {
  // The one buffer every candidate of the walk is read into, reused.
  ImageBuffer buffer;
  bool haveBuffer = buffer.allocate(kInitialImageCapacity);
  // List mode records every identified image through the renamer without
  // moving it, so that the have and missing lists come out at the end.
  if (gOptions.listMode) gOptions.renameMode = true;
  if (haveBuffer) {
    std::printf("Scanning .%c*%s\n", kPathSeparator, gConfig.extensionList.c_str());
    std::fflush(stdout);
    progressStart(gOptions.quiet);
    // A dry run answers questions about the disk from an overlay the run's
    // own moves change, so it identifies one file at a time, in line.
    int threads = gOptions.threads > 0 ? gOptions.threads : defaultThreadCount();
    if (dryRunActive()) threads = 1;
    std::unique_ptr<IdentifyAhead> ahead;
    if (threads > 1) ahead = std::make_unique<IdentifyAhead>(gOptions, gConfig.extensionList, threads);
    RunWalkHandler handler(buffer, ahead.get(), &reports);
    walkFolder(".", gOptions, gConfig.extensionList, handler, gRunState.interrupted);
    gRunState.walked = true;
    // An in-place rename that had to park a file under a temporary name is
    // finished by a second pass over the start folder.
    if (gOptions.secondPassNeeded && !gRunState.interrupted && returnToStartFolder()) {
      gOptions.secondPass = true;
      walkFolder(".", gOptions, gConfig.extensionList, handler, gRunState.interrupted);
    }
    progressStop();
    closeWalkReports();
  }
}

// The start folder and the settings folder are held for the whole run. A
// start folder that takes no new file sends the reports to the fallback
// folder, which is then held from the start too, in the same order.
struct RunLocksScope {
  RunLocksScope() {
    // The user's configuration folder may not be there yet: nothing in it
    // to share then (it is made when the first file is written into it).
    std::string settings = gRunState.programDir;
    FileIdentity there;
    if (gRunState.programDirMadeOnNeed && identifyFolder(settings, there) != kPlatformOk) settings.clear();
    std::string fallback;
    if (!isWritableFolder(gRunState.startDir) && !fallbackReportFolder(fallback)) fallback.clear();
    lockRunFolders(gRunState.startDir, settings, fallback);
  }
  ~RunLocksScope() { releaseRunLocks(); }
  RunLocksScope(const RunLocksScope&) = delete;
  RunLocksScope& operator=(const RunLocksScope&) = delete;
};

// "1,874": counts of a large collection read at a glance. Built from the
// front, one character at a time: GCC 12 sees false overlaps in
// std::string's insert here.
std::string withThousands(uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

// What a walk did, in one line on a terminal, where the running status line
// has shown it so far; a file or a pipe gets exactly what it always got.
void printSummary(std::chrono::steady_clock::time_point started) {
  if (!gRunState.walked || !progressWanted(gOptions.quiet)) return;
  const RunTally& t = gRunState.tally;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::string line;
  const auto add = [&line](const char* before, uint64_t value, const char* after) {
    line.append(before);
    line.append(withThousands(value));
    line.append(after);
  };
  add("", t.files, t.files == 1 ? " file: " : " files: ");
  add("", t.images, t.images == 1 ? " image" : " images");
  if (gOptions.renameMode && !gOptions.listMode) {
    add(", ", t.moved, " moved");
    add(", ", t.toDupes, " to QorDupes");
  }
  add(", ", t.unknown, " unknown");
  add(", ", t.files - t.images, " skipped");
  add(", ", static_cast<uint64_t>(gRunState.failedOperations), " failed");
  std::fflush(stdout);
  std::fprintf(stderr, "%s (%.1f s)\n", line.c_str(), seconds);
}

// The exit status: a stop request wins, then any failed write-side
// operation; the count is the last line on standard error.
int finishRun(std::chrono::steady_clock::time_point started) {
  std::fflush(stdout);
  printSummary(started);
  const bool interrupted = gRunState.interrupted || stopRequested();
  if (interrupted) std::fputs("Interrupted\n", stderr);
  if (gRunState.failedOperations > 0)
    std::fprintf(stderr, "%d operations failed\n", gRunState.failedOperations);
  if (interrupted) return kExitInterrupted;
  return gRunState.failedOperations > 0 ? kExitFailures : kExitOk;
}

// A dry run's folders are told just before the next move or file: the
// category folders are made while their "Creating" lines are being put into
// two columns, which a line of our own would split.
std::vector<std::string> gUntoldFolders;

void tellUntoldFolders() {
  for (const std::string& folder : gUntoldFolders)
    std::printf("would create folder %s\n", safeName(folder).c_str());
  gUntoldFolders.clear();
}

void tellDryRunStep(const DryRunStep& step) {
  switch (step.kind) {
    case DryRunStep::Kind::kFolder:
      gUntoldFolders.push_back(step.to);
      return;
    case DryRunStep::Kind::kMove:
      tellUntoldFolders();
      std::printf("would move %s -> %s\n", safeName(step.from).c_str(), safeName(step.to).c_str());
      return;
    case DryRunStep::Kind::kFile:
      tellUntoldFolders();
      std::printf("would create file %s\n", safeName(step.to).c_str());
      return;
  }
}

// On for the whole run once the start folder is known, so that nothing at
// all is written: no move, folder, report, state file or lock file.
struct DryRunScope {
  explicit DryRunScope(bool on) : on_(on) {
    if (on_) startDryRun(gRunState.startDir, tellDryRunStep);
  }
  ~DryRunScope() {
    if (!on_) return;
    tellUntoldFolders();
    std::fflush(stdout);
    stopDryRun();
  }
  DryRunScope(const DryRunScope&) = delete;
  DryRunScope& operator=(const DryRunScope&) = delete;

 private:
  bool on_;
};

int runSequence(bool dryRun, const ReportRequest& request) {
  // First of all: a stop request from now on is answered at a file
  // boundary, never by ending the process part-way through a write.
  installStopHandlers();
  const auto started = std::chrono::steady_clock::now();
  returnLargeBlocksToTheSystem();
  printBanner(gOptions.bannerToStdout ? stdout : stderr);
  if (!recordFolders()) return kExitNoPlace;
  // The user's configuration folder is made before it is locked, so that a
  // first run finds it there; a dry run leaves it to the first real run.
  if (gRunState.programDirMadeOnNeed && !dryRun) (void)makeFolderPath(gRunState.programDir);
  DryRunScope dryRunScope(dryRun);
  RunLocksScope locks;
  // Stopped while waiting: nothing was read or written yet.
  if (stopRequested()) return finishRun(started);
  loadCategoryConfig(gRunState.programDir);
  gDb.resetCounters();
  loadHaveState();
  printStatistics();
  if (gOptions.messMode != 0) {
    writeMessCrcFile();
  } else if (gOptions.auditMode) {
    runAudit();
  } else {
    RunReports reports(request, dryRun);
    {
      DryRunSetAside writesReal;
      reports.begin();
    }
    walkCollection(reports);
    // Written even when the buffer could not be had: the have state loaded
    // at start must not be lost by a run that found nothing.
    if (gOptions.renameMode) {
      writeMissingList();
      writeHaveState();
    }
    (void)returnToStartFolder();
    DryRunSetAside writesReal;
    reports.finish();
  }
  (void)returnToStartFolder();
  // The folders made last are told before the closing lines.
  tellUntoldFolders();
  return finishRun(started);
}

}  // namespace

int runProgram(int argc, char** argv) {
  const LongOptionRequest request = findLongOption(argc, argv);
  if (request.option != LongOption::kNone) return answerLongOption(request);
  readArguments(argc, argv, gOptions);
  applyClashChecks(gOptions);
  int modes = countModes(gOptions);
  // The user's catalogue is read whole before the banner: a DAT that cannot
  // be used ends the run before any image is read or moved.
  std::vector<std::string> datFiles;
  std::string badDat;
  if (!askedDatFiles(argc, argv, datFiles, badDat)) {
    std::fprintf(stderr, "%s names no DAT file\n", badDat.c_str());
    return kExitUsage;
  }
  if (!datFiles.empty() && !useDatCatalogue(datFiles)) return kExitUsage;
  if (modes == 0) {
    gOptions.bannerToStdout = true;
    printUsage();
    printStatistics();
    return kExitOk;
  }
  if (modes >= 2) {
    printUsage();
    printModeError();
    return kExitUsage;
  }
  std::string badThreads;
  gOptions.threads = askedThreadCount(argc, argv, badThreads);
  if (gOptions.threads < 0) {
    std::fprintf(stderr, "Bad thread count in %s: give a whole number from 1 to %d\n",
                 safeName(badThreads).c_str(), kMaxThreads);
    return kExitUsage;
  }
  std::string badArchives;
  const int archiveKinds = askedArchiveKinds(argc, argv, badArchives);
  if (archiveKinds == kArchiveListBad) {
    std::fprintf(stderr, "Bad archive list in %s: give kinds from zip,7z,rar separated by commas\n",
                 safeName(badArchives).c_str());
    return kExitUsage;
  }
  if (archiveKinds == kArchiveListUnreadable) {
    std::fprintf(stderr, "Cannot honour %s: this build reads zip archives only (no libarchive)\n",
                 safeName(badArchives).c_str());
    return kExitUsage;
  }
  gOptions.archiveKinds = static_cast<unsigned>(archiveKinds);
  gOptions.verify = asksForVerify(argc, argv);
  ReportRequest reports;
  std::string badReport;
  if (!askedReports(argc, argv, reports, badReport)) {
    std::fprintf(stderr, "No file named in %s: give it as %sFILE\n", safeName(badReport).c_str(),
                 safeName(badReport).c_str());
    return kExitUsage;
  }
  return runSequence(asksForDryRun(argc, argv), reports);
}
