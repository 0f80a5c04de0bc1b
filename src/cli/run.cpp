#include "cli/run.h"

#include <cstdio>

#include "cli/arguments.h"
#include "cli/run_options.h"
#include "cli/run_state.h"
#include "cli/usage.h"
#include "config/category_config.h"
#include "db/rom_database.h"
#include "platform/platform.h"
#include "platform/platform_texts.h"
#include "reports/audit.h"
#include "reports/have_state.h"
#include "reports/mess_export.h"
#include "reports/missing_list.h"
#include "scan/walk.h"
#include "common/banned.h"

namespace {

void printModeError() {
  std::fputs("Cannot use more than one of scan,list,rename\n", stderr);
  std::fputs("and cannot mix 'sep' and 'nosep' or 'dirs' and 'inplace'\n", stderr);
}

// Both folders are needed before anything is read or written: reports go to
// the start folder, the configuration and the collection database live in the
// program's folder. Without them the run stops before it touches a file.
bool recordFolders() {
  if (getCurrentFolder(gRunState.startDir) != kPlatformOk || gRunState.startDir.empty()) {
    std::fputs("Cannot determine the current folder\n", stderr);
    return false;
  }
  std::string programPath;
  if (getProgramPath(programPath) != kPlatformOk ||
      !programFolderFromPath(programPath, gRunState.programDir)) {
    std::fputs("Cannot determine the program's folder\n", stderr);
    return false;
  }
  return true;
}

// The walk restores the folder it was started in, but a failed restore deep
// inside it could leave any folder current; every walk starts from startDir.
bool returnToStartFolder() {
  if (setCurrentFolder(gRunState.startDir) == kPlatformOk) return true;
  std::fprintf(stderr, "Cannot return to %s\n", gRunState.startDir.c_str());
  return false;
}

void walkCollection() {
  bool haveBuffer = allocateImageBuffer(kInitialImageCapacity);
  // List mode records every identified image through the renamer without
  // moving it, so that the have and missing lists come out at the end.
  if (gOptions.listMode) gOptions.renameMode = true;
  if (haveBuffer) {
    std::printf("Scanning .%c*%s\n", kPathSeparator, gConfig.extensionList.c_str());
    std::fflush(stdout);
    walkFolder(".");
    // An in-place rename that had to park a file under a temporary name is
    // finished by a second pass over the start folder.
    if (gOptions.secondPassNeeded && returnToStartFolder()) {
      gOptions.secondPass = true;
      walkFolder(".");
    }
    closeWalkReports();
  }
  releaseImageBuffer();
}

int runSequence() {
  printBanner(gOptions.bannerToStdout ? stdout : stderr);
  if (!recordFolders()) return kExitNoPlace;
  loadCategoryConfig();
  parseDatabase();
  loadHaveState();
  printStatistics();
  if (gOptions.messMode != 0) {
    writeMessCrcFile();
  } else if (gOptions.auditMode) {
    runAudit();
  } else {
    walkCollection();
    // Written even when the buffer could not be had: the have state loaded
    // at start must not be lost by a run that found nothing.
    if (gOptions.renameMode) {
      writeMissingList();
      writeHaveState();
    }
  }
  (void)returnToStartFolder();
  return kExitOk;
}

}  // namespace

bool programFolderFromPath(const std::string& programPath, std::string& folder) {
  size_t cut = programPath.find_last_of(kPathSeparators);
  if (cut == std::string::npos) return false;
  folder = programPath.substr(0, cut + 1);
  return true;
}

int runProgram(int argc, char** argv) {
  readArguments(argc, argv, gOptions);
  applyClashChecks(gOptions);
  int modes = countModes(gOptions);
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
  return runSequence();
}
