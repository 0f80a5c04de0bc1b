#include "front/run.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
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
#include "front/standard_console.h"
#include "front/usage.h"
#include "platform/dry_run.h"
#include "platform/platform.h"
#include "platform/platform_texts.h"
#include "platform/seam.h"
#include "rename/rename.h"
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

void printModeError(Console& console) {
  console.writeError("Cannot use more than one of scan,list,rename\n");
  console.writeError("and cannot mix 'sep' and 'nosep' or 'dirs' and 'inplace'\n");
}

// Both folders are needed before anything is read or written: reports go to
// the start folder, the configuration and the collection database live in the
// program's folder (or the user's configuration folder when the program is
// installed where its user cannot write). Without them the run stops before
// it touches a file.
bool recordFolders(RunState& state) {
  Console& console = *state.console;
  if (getCurrentFolder(state.startDir) != kPlatformOk || state.startDir.empty()) {
    console.writeError("Cannot determine the current folder\n");
    return false;
  }
  // The folder itself, not its path, is where the walks start again, and
  // its identity tells later whether the path still names it.
  releaseHeldFolder(state.startFolder);
  if (holdCurrentFolder(state.startFolder) != kPlatformOk) state.startFolder = nullptr;
  state.startIdentityKnown = identifyFolder(state.startDir, state.startIdentity) == kPlatformOk;
  if (!findSettingsFolder(state.programDir, &state.programDirMadeOnNeed)) {
    console.writeError("Cannot determine the program's folder\n");
    return false;
  }
  return true;
}

// The start folder stays held until the run's state goes: a run made
// inside a longer-lived process (the tests) must not keep it open.
struct StartFolderRelease {
  explicit StartFolderRelease(RunState& state) : state_(state) {}
  ~StartFolderRelease() {
    releaseHeldFolder(state_.startFolder);
    state_.startFolder = nullptr;
  }
  StartFolderRelease(const StartFolderRelease&) = delete;
  StartFolderRelease& operator=(const StartFolderRelease&) = delete;

 private:
  RunState& state_;
};

// The walk restores the folder it was started in, but a failed restore deep
// inside it could leave any folder current; every walk starts from startDir.
bool returnToStartFolder(const RunState& state) {
  if (state.startFolder ? returnToHeldFolder(state.startFolder) == kPlatformOk
                        : setCurrentFolder(state.startDir) == kPlatformOk)
    return true;
  state.console->warn("Cannot return to %s\n", safeName(state.startDir).c_str());
  return false;
}

void walkCollection(const RunContext& context, RunReports& reports) {
  const RunOptions& options = context.options;
  RunState& state = context.state;
  const std::string& extensions = context.config.extensionList;
  Console& console = context.console();
  // The one buffer every candidate of the walk is read into, reused; it is
  // allocated by the first candidate, at the size that one needs.
  ImageBuffer buffer;
  console.say("Scanning .%c*%s\n", kPathSeparator, extensions.c_str());
  if (!options.quiet) console.statusStart(state.startDir);
  const ScanContext scan{options, extensions, context.catalogue};
  std::unique_ptr<IdentifyAhead> ahead;
  if (options.threads > 1) ahead = std::make_unique<IdentifyAhead>(scan, options.threads);
  Renamer renamer(context);
  RunWalkHandler handler(context, renamer, buffer, ahead.get(), &reports);
  walkFolder(".", options, extensions, WalkPass::kFirst, handler, state.interrupted, console);
  state.walked = true;
  // An in-place rename that had to park a file under a temporary name is
  // finished by a second pass over the start folder.
  if (renamer.parkedFiles() && !state.interrupted && returnToStartFolder(state)) {
    handler.setPass(WalkPass::kSecond);
    walkFolder(".", options, extensions, WalkPass::kSecond, handler, state.interrupted, console);
  }
  console.statusStop();
  closeWalkReports(state);
}

// The start folder and the settings folder are held for the whole run. A
// start folder that takes no new file sends the reports to the fallback
// folder, which is then held from the start too, in the same order.
struct RunLocksScope {
  explicit RunLocksScope(RunState& state) {
    // The user's configuration folder may not be there yet: nothing in it
    // to share then (it is made when the first file is written into it).
    std::string settings = state.programDir;
    FileIdentity there;
    if (state.programDirMadeOnNeed && identifyFolder(settings, there) != kPlatformOk) settings.clear();
    std::string fallback;
    if (!isWritableFolder(state.startDir) && !fallbackReportFolder(fallback)) fallback.clear();
    lockRunFolders(state, state.startDir, settings, fallback);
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
void printSummary(const RunOptions& options, const RunState& state,
                  std::chrono::steady_clock::time_point started) {
  if (!state.walked || options.quiet || !state.console->showsStatus()) return;
  const RunTally& t = state.tally;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::string line;
  const auto add = [&line](const char* before, uint64_t value, const char* after) {
    line.append(before);
    line.append(withThousands(value));
    line.append(after);
  };
  add("", t.files, t.files == 1 ? " file: " : " files: ");
  add("", t.images, t.images == 1 ? " image" : " images");
  if (options.renameMode && !options.listMode) {
    add(", ", t.moved, " moved");
    add(", ", t.toDupes, " to QorDupes");
  }
  add(", ", t.unknown, " unknown");
  add(", ", t.files - t.images, " skipped");
  add(", ", static_cast<uint64_t>(state.failedOperations), " failed");
  state.console->warn("%s (%.1f s)\n", line.c_str(), seconds);
}

// The exit status: a stop request wins, then any failed write-side
// operation; the count is the last line on standard error.
int finishRun(const RunOptions& options, const RunState& state,
              std::chrono::steady_clock::time_point started) {
  Console& console = *state.console;
  printSummary(options, state, started);
  const bool interrupted = state.interrupted || stopRequested();
  if (interrupted) console.writeError("Interrupted\n");
  if (state.failedOperations > 0) console.warn("%d operations failed\n", state.failedOperations);
  if (interrupted) return kExitInterrupted;
  return state.failedOperations > 0 ? kExitFailures : kExitOk;
}

// On for the whole run once the start folder is known, so that nothing at
// all is written: no move, folder, report, state file or lock file. The
// layer goes above whatever seam is in use, and comes off at the end; this
// scope tells its steps as they are made.
class DryRunScope final : public DryRunListener {
 public:
  DryRunScope(bool on, const std::string& startDir, Console& console) : console_(console) {
    if (!on) return;
    seam_.emplace(currentSeam(), startDir, this);
    inUse_.emplace(*seam_);
  }
  ~DryRunScope() override {
    if (!seam_) return;
    tellUntoldFolders();
  }
  DryRunScope(const DryRunScope&) = delete;
  DryRunScope& operator=(const DryRunScope&) = delete;

  // The reports the user names on the command line (--csv, --html,
  // --fixdat) are what a dry run is asked for, so they alone are written:
  // through the seam beneath the dry run.
  [[nodiscard]] PlatformSeam& writesReal() const { return seam_ ? seam_->beneath() : currentSeam(); }

  void heard(const DryRunStep& step) override {
    switch (step.kind) {
      case DryRunStep::Kind::kFolder:
        untoldFolders_.push_back(step.to);
        return;
      case DryRunStep::Kind::kMove:
        tellUntoldFolders();
        console_.say("would move %s -> %s\n", safeName(step.from).c_str(), safeName(step.to).c_str());
        return;
      case DryRunStep::Kind::kFile:
        tellUntoldFolders();
        console_.say("would create file %s\n", safeName(step.to).c_str());
        return;
    }
  }

  // A dry run's folders are told just before the next move or file: the
  // category folders are made while their "Creating" lines are being put
  // into two columns, which a line of our own would split.
  void tellUntoldFolders() {
    for (const std::string& folder : untoldFolders_)
      console_.say("would create folder %s\n", safeName(folder).c_str());
    untoldFolders_.clear();
  }

 private:
  Console& console_;
  std::vector<std::string> untoldFolders_;
  std::optional<DryRunSeam> seam_;
  std::optional<UseSeam> inUse_;
};

// The catalogue a run identifies against, and the collection database that
// goes with it: the built-in table's, or one named after the user's DAT
// files.
struct RunCatalogue {
  Catalogue catalogue;
  std::string collectionDbName;  // empty: the built-in table's
};

int runSequence(const RunOptions& options, const ReportRequest& request, RunCatalogue& chosen,
                Console& console) {
  const bool dryRun = options.dryRun;
  // First of all: a stop request from now on is answered at a file
  // boundary, never by ending the process part-way through a write.
  installStopHandlers();
  const auto started = std::chrono::steady_clock::now();
  returnLargeBlocksToTheSystem();
  printBanner(ConsoleSide(console, !options.bannerToStdout));
  RunState state;
  state.console = &console;
  StartFolderRelease startFolderRelease(state);
  if (!chosen.collectionDbName.empty()) state.collectionDbName = chosen.collectionDbName;
  if (!recordFolders(state)) return kExitNoPlace;
  // The user's configuration folder is made before it is locked, so that a
  // first run finds it there; a dry run leaves it to the first real run.
  if (state.programDirMadeOnNeed && !dryRun) (void)makeFolderPath(state.programDir);
  DryRunScope dryRunScope(dryRun, state.startDir, console);
  RunLocksScope locks(state);
  // Stopped while waiting: nothing was read or written yet.
  if (stopRequested()) return finishRun(options, state, started);
  CategoryConfig config;
  loadCategoryConfig(config, state.programDir, console);
  Catalogue& catalogue = chosen.catalogue;
  catalogue.setLookupKey(config.crcKey);
  const RunContext context{options, config, state, catalogue};
  loadHaveState(context);
  printStatistics(options, catalogue, console);
  if (options.messMode != 0) {
    writeMessCrcFile(options, catalogue, console);
  } else if (options.auditMode) {
    runAudit(context, config);
  } else {
    RunReports reports(context, request, dryRun);
    {
      UseSeam writesReal(dryRunScope.writesReal());
      reports.begin();
    }
    walkCollection(context, reports);
    // Written even when the buffer could not be had: the have state loaded
    // at start must not be lost by a run that found nothing.
    if (options.renameMode) {
      ReportBatch endReports(state);
      writeMissingList(context);
      writeHaveState(context);
      endReports.commit();
    }
    (void)returnToStartFolder(state);
    UseSeam writesReal(dryRunScope.writesReal());
    reports.finish();
  }
  (void)returnToStartFolder(state);
  // The folders made last are told before the closing lines.
  dryRunScope.tellUntoldFolders();
  return finishRun(options, state, started);
}

// What follows from the options themselves is settled once, here, so that
// nothing later changes them.
void completeOptions(RunOptions& options) {
  // List mode records every identified image through the renamer without
  // moving it, so that the have and missing lists come out at the end.
  if (options.listMode) options.renameMode = true;
  if (options.threads == 0) options.threads = defaultThreadCount();
}

}  // namespace

int runProgram(int argc, char** argv) {
  // The one console of this run: everything said from here on goes
  // through it.
  StandardConsole console;
  const LongOptionRequest request = findLongOption(argc, argv);
  if (request.option != LongOption::kNone) return answerLongOption(request, console);
  RunOptions options;
  readArguments(argc, argv, options, console);
  applyClashChecks(options);
  int modes = countModes(options);
  // The user's catalogue is read whole before the banner: a DAT that cannot
  // be used ends the run before any image is read or moved.
  std::vector<std::string> datFiles;
  std::string badDat;
  if (!askedDatFiles(argc, argv, datFiles, badDat)) {
    console.warn("%s names no DAT file\n", badDat.c_str());
    return kExitUsage;
  }
  RunCatalogue chosen{builtInCatalogue(), std::string()};
  if (!datFiles.empty() && !useDatCatalogue(datFiles, chosen.catalogue, chosen.collectionDbName, console))
    return kExitUsage;
  if (modes == 0) {
    options.bannerToStdout = true;
    printUsage(options, console);
    printStatistics(options, chosen.catalogue, console);
    return kExitOk;
  }
  if (modes >= 2) {
    printUsage(options, console);
    printModeError(console);
    return kExitUsage;
  }
  std::string badThreads;
  options.threads = askedThreadCount(argc, argv, badThreads);
  if (options.threads < 0) {
    console.warn("Bad thread count in %s: give a whole number from 1 to %d\n", safeName(badThreads).c_str(),
                 kMaxThreads);
    return kExitUsage;
  }
  std::string badArchives;
  const int archiveKinds = askedArchiveKinds(argc, argv, badArchives);
  if (archiveKinds == kArchiveListBad) {
    console.warn("Bad archive list in %s: give kinds from zip,7z,rar separated by commas\n",
                 safeName(badArchives).c_str());
    return kExitUsage;
  }
  if (archiveKinds == kArchiveListUnreadable) {
    console.warn("Cannot honour %s: this build reads zip archives only (no libarchive)\n",
                 safeName(badArchives).c_str());
    return kExitUsage;
  }
  options.archiveKinds = static_cast<unsigned>(archiveKinds);
  options.verify = asksForVerify(argc, argv);
  ReportRequest reports;
  std::string badReport;
  if (!askedReports(argc, argv, reports, badReport)) {
    console.warn("No file named in %s: give it as %sFILE\n", safeName(badReport).c_str(),
                 safeName(badReport).c_str());
    return kExitUsage;
  }
  options.dryRun = asksForDryRun(argc, argv);
  completeOptions(options);
  return runSequence(options, reports, chosen, console);
}
