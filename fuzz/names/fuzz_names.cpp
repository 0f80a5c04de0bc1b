// Arbitrary bytes as a file name, everywhere a name the walk found is
// written or turned into another name: the report-safe form, the change log
// line, the scan listing line, and the rename destination (canonical name,
// separator reshaping, the force63 shortening, category folders and
// extensions, the numbered names of QorDupes, parking) with the moves made
// on the memory disk; and extension matching against a configured list.
//
// Every line written must be exactly one line; every destination must be
// the folder it belongs in (the output folder and the category's, QorDupes,
// or the folder itself) followed by one name, with no separator, not "." or
// "..", and within the length rules.
//
// Input: a byte of flags, the separator character, two bytes choosing the
// table entry, then the name, and after a zero byte the [Qor] section of a
// category configuration (its EXT= list, its categories for dirs mode).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "config/category_config.h"
#include "db/rom_database.h"
#include "front/arguments.h"
#include "platform/platform_texts.h"
#include "rename/change_log.h"
#include "rename/rename.h"
#include "reports/scan_listing.h"
#include "run/report_file.h"
#include "run/run_options.h"
#include "run/run_state.h"
#include "scan/candidate.h"
#include "support/memory_disk.h"
#include "support/quiet_console.h"

namespace {

enum Flags : uint8_t {
  kInplace = 1,
  kMove = 2,
  kForce63 = 4,
  kSeparator = 8,  // sepX with the input's character
  kNoSeparator = 16,
  kFromArchive = 32,
  kReversedLog = 64,
  kDirs = 128,  // with the configuration's categories; scan lines in detail
};

constexpr size_t kHeader = 4;
constexpr size_t kForceLimit = 60;
constexpr const char* kParkingPrefix = "{Vell}";

// A copy in an allocation of exactly its length and terminator, so a read
// past the terminator is caught.
std::unique_ptr<char[]> exactText(const uint8_t* data, size_t length) {
  auto text = std::make_unique<char[]>(length + 1);
  if (length > 0) std::memcpy(text.get(), data, length);
  text[length] = '\0';
  return text;
}

// A stream in memory standing in for a report; its text once closed.
struct MemoryReport {
  char* bytes = nullptr;
  size_t length = 0;
  FILE* file = open_memstream(&bytes, &length);
  std::string close() {
    if (file) std::fclose(file);
    file = nullptr;
    std::string text = bytes ? std::string(bytes, length) : std::string();
    std::free(bytes);
    bytes = nullptr;
    length = 0;
    return text;
  }
  ~MemoryReport() { close(); }
};

// Nothing or exactly one line, ending with its only line end.
void requireOneLine(const std::string& text, bool mayBeEmpty) {
  if (text.empty() && mayBeEmpty) return;
  if (text.empty() || text.back() != '\n' || text.find('\n') != text.size() - 1 ||
      text.find('\r') != std::string::npos)
    __builtin_trap();
}

bool hasSeparator(const std::string& text) {
  for (char c : text)
    if (isPathSeparator(c)) return true;
  return false;
}

std::string extensionOf(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
}

// Where a move may put the file: the output folder (and the category's
// folder in it), QorDupes, or the folder itself for parking and in-place
// names; behind that, one name of that folder.
void requireSafeDestination(const RunContext& run, const std::string& to, const std::string& source,
                            int index) {
  const RunOptions& options = run.options;
  const CategoryConfig& config = run.config;
  const std::string sep(1, kPathSeparator);
  std::string output = (options.inplaceMode ? "." : "QorRen") + sep;
  const int rule =
      options.dirsMode && !options.moveMode ? matchCategoryName(config, run.catalogue.entryName(index)) : -1;
  if (rule >= 0) output += config.rules[rule].folder;
  const std::string folders[] = {output, "QorDupes" + sep, "." + sep};
  std::string name;
  bool canonical = false;
  for (const std::string& folder : folders) {
    if (to.compare(0, folder.size(), folder) != 0) continue;
    name = to.substr(folder.size());
    canonical = folder == output;
    if (!hasSeparator(name)) break;
  }
  if (name.empty() || name == "." || name == ".." || hasSeparator(name)) __builtin_trap();
  // The shortened table name, then an extension (the source's, the
  // category's or ".zip"); the move mode keeps the source's own name.
  // A name parked for the second walk carries a prefix until then.
  if (options.force63 && canonical && !options.moveMode) {
    const std::string ext = extensionOf(source);
    const size_t parked =
        name.compare(0, std::strlen(kParkingPrefix), kParkingPrefix) == 0 ? std::strlen(kParkingPrefix) : 0;
    if (name.size() - parked > kForceLimit + (ext.size() > 6 ? ext.size() : 6)) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Catalogue catalogue = builtInCatalogue();
  if (size < kHeader || catalogue.entryCount() == 0) return 0;
  const uint8_t flags = data[0];
  const size_t nameEnd = [&] {
    const void* zero = std::memchr(data + kHeader, 0, size - kHeader);
    return zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - data) : size;
  }();
  const auto name = exactText(data + kHeader, nameEnd - kHeader);
  const size_t listStart = nameEnd < size ? nameEnd + 1 : size;
  const auto list = exactText(data + listStart, size - listStart);
  const std::string nameText = name.get();
  CategoryConfig config;
  const std::string configText = std::string("[Qor]\n") + list.get();
  QuietConsole quiet;
  parseCategoryConfig(config, reinterpret_cast<const unsigned char*>(configText.data()), configText.size(),
                      quiet);
  const int index = static_cast<int>((data[2] | (data[3] << 8)) % catalogue.entryCount());

  // Extension matching against a configured list, and the archive test.
  (void)matchesExtList(name.get(), list.get());
  (void)matchesExtList(name.get(), config.extensionList.c_str());
  (void)extMatches(name.get(), ".zip");

  const std::string safe = reportSafeName(nameText);
  if (safe.size() != nameText.size() || safe.find('\n') != std::string::npos ||
      safe.find('\r') != std::string::npos)
    __builtin_trap();

  RunOptions options;
  RunState state;
  QuietConsole console;
  state.console = &console;
  const RunContext run{options, config, state, catalogue};
  Renamer renamer(run);
  memoryDiskClear();
  options.quiet = true;
  options.renameMode = true;
  options.inplaceMode = (flags & kInplace) != 0;
  options.moveMode = (flags & kMove) != 0 && !options.inplaceMode;
  options.force63 = (flags & kForce63) != 0;
  options.separatorGiven = (flags & (kSeparator | kNoSeparator)) != 0;
  options.noSeparator = (flags & kNoSeparator) != 0;
  if ((flags & kSeparator) != 0) options.separatorChar = static_cast<char>(data[1]);
  options.logChanges = true;
  options.logReversed = (flags & kReversedLog) != 0;
  options.deepMode = (flags & kDirs) != 0;
  options.dirsMode = (flags & kDirs) != 0;

  // The change log line.
  MemoryReport changeLog;
  state.changeLog.file = changeLog.file;
  logChange(run, name.get(), catalogue.entryName(index));
  state.changeLog.file = nullptr;
  requireOneLine(changeLog.close(), false);

  // The scan listing line.
  MemoryReport listing;
  state.scanFile.file = listing.file;
  writeScanLine(run, index, catalogue.entryCrc(index), name.get(), nullptr, 4096);
  state.scanFile.file = nullptr;
  requireOneLine(listing.close(), true);

  // A walk's listing never holds a separator or a zero byte in a name, nor
  // the folder itself or its parent; and options that clash never get as
  // far as a move.
  if (nameText.empty() || nameText == "." || nameText == ".." || hasSeparator(nameText)) return 0;
  if (applyClashChecks(options)) return 0;
  // Three copies under one name: the first takes the canonical name, the
  // next are set aside (parked, then numbered in QorDupes).
  MemoryReport moveLog;
  state.changeLog.file = moveLog.file;
  const bool fromArchive = (flags & kFromArchive) != 0;
  const unsigned char image[1] = {0};
  for (int copy = 0; copy < 3; ++copy) {
    memoryDiskPut(nameText, image, sizeof image);
    (void)renamer.renameIdentified(index, name.get(), fromArchive);
  }
  state.changeLog.file = nullptr;
  (void)moveLog.close();
  for (const auto& [from, to] : memoryDiskMoves()) {
    if (from != nameText) __builtin_trap();
    requireSafeDestination(run, to, nameText, index);
  }
  std::fflush(stdout);
  return 0;
}
