// The run options: one record the front fills from the command line and
// completes (list mode implies renaming, the thread count is settled) before
// anything runs; every other part reads it through a const reference.
#pragma once

// The archive kinds a run opens (--archives=), as bits of RunOptions::archiveKinds.
enum ArchiveKindBit : unsigned {
  kArchiveZip = 1u,
  kArchive7z = 2u,
  kArchiveRar = 4u,
};
constexpr unsigned kEveryArchiveKind = kArchiveZip | kArchive7z | kArchiveRar;

struct RunOptions {
  bool bannerToStdout = false;
  bool renameMode = false;
  bool moveMode = false;
  bool inplaceMode = false;
  bool fixedFolderMove = false;
  bool scanMode = false;
  bool scanNewOnly = false;
  bool scanRecursive = false;
  bool listMode = false;
  bool listRecursive = false;
  bool auditMode = false;
  bool audit2 = false;
  bool audit3 = false;
  bool audit4 = false;
  bool audit5 = false;
  bool dirsMode = false;
  bool deepMode = false;
  bool quiet = false;
  bool noDb = false;
  bool force63 = false;
  bool separatorGiven = false;
  bool noSeparator = false;
  char separatorChar = ' ';
  bool logChanges = false;
  bool logAllChanges = true;
  bool logReversed = false;
  int messMode = 0;  // 1: MESS export; 2: clashing options; nonzero silences the statistics
  bool messVariant = false;
  int threads = 0;                            // identification threads; 0 until the front settles it
  unsigned archiveKinds = kEveryArchiveKind;  // of those this build reads
  bool verify = false;  // archive members are read and checked before their stored CRC is trusted
  bool dryRun = false;  // nothing is written; what would be is told
};

// Whether identified files are moved: a list only counts what it finds,
// unless the fixed-folder move is asked for.
inline bool runMovesFiles(const RunOptions& options) {
  return options.renameMode && (options.fixedFolderMove || !options.listMode);
}
