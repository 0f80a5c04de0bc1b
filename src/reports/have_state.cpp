// The have state. Loading only ever marks entries (haveCount = 1); writing
// walks the table in order, so the files always hold the union of what was
// owned before and what this run found.
//
// The have list, the collection database and the list of duplicates owned
// are each written under a temporary name beside their place and renamed
// over the old version only once they are complete and on the disk, so a run
// that dies or fills the disk half-way leaves the previous version whole.
// The list of this run's duplicates is appended to, never through a link.
//
// A collection database that exists but cannot be read is never replaced:
// it may hold a collection this run knows nothing of.
#include "reports/have_state.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "common/safe_text.h"
#include "db/rom_database.h"
#include "platform/platform.h"
#include "run/report_file.h"
#include "run/run_state.h"

// Last: its macros must not reach the headers above.
#include "common/banned.h"

namespace {

constexpr const char* kHaveListName = "QorHave";
constexpr const char* kDupesTotalName = "QorDupesG";
constexpr const char* kDupesSessionName = "QorDupesL";
constexpr const char* kUnitWord = "ROMS";
constexpr unsigned char kDbMagic[4] = {'V', 'E', 'L', 'L'};
constexpr size_t kDbHeaderSize = 8;
constexpr size_t kHaveLinePiece = 199;  // characters per read, as written by every version

void putBigEndian(unsigned char* out, uint32_t value) {
  out[0] = static_cast<unsigned char>(value >> 24);
  out[1] = static_cast<unsigned char>(value >> 16);
  out[2] = static_cast<unsigned char>(value >> 8);
  out[3] = static_cast<unsigned char>(value);
}

uint32_t getBigEndian(const unsigned char* in) {
  return (static_cast<uint32_t>(in[0]) << 24) | (static_cast<uint32_t>(in[1]) << 16) |
         (static_cast<uint32_t>(in[2]) << 8) | static_cast<uint32_t>(in[3]);
}

std::string formatHeader(int owned, int known) {
  char header[256];
  int n = std::snprintf(header, sizeof header, "You have %d of %d known %s (%s) %s\n\n", owned, known,
                        kSystemName, kVersion, kUnitWord);
  if (n < 0 || static_cast<size_t>(n) >= sizeof header) return std::string();
  return header;
}

// The next piece of the list as a line-by-line read with a 200-byte buffer
// delivers it: up to and including a line end, at most kHaveLinePiece
// characters, and (being C text) ending at a zero byte.
std::string_view nextHavePiece(const unsigned char* data, size_t size, size_t& pos) {
  const size_t start = pos;
  const size_t limit = size - pos < kHaveLinePiece ? size : pos + kHaveLinePiece;
  while (pos < limit) {
    if (data[pos++] == '\n') break;
  }
  std::string_view piece(reinterpret_cast<const char*>(data + start), pos - start);
  size_t nul = piece.find('\0');
  return nul == std::string_view::npos ? piece : piece.substr(0, nul);
}

// Rename and list runs write the have state back at their end.
bool savesHaveState(const RunOptions& options) { return options.renameMode || options.listMode; }

std::string readFailureText(int code) {
  if (code == kErrNotRegular) return "not a regular file";
  if (code == kErrTooLarge) return "file too large";
  const std::string reason = lastPlatformError();
  return reason.empty() ? "failed" : reason;
}

void addDbRecord(ReportBlock& records, bool first, uint32_t crc) {
  if (first) {
    unsigned char dbHeader[kDbHeaderSize];
    std::memcpy(dbHeader, kDbMagic, 4);
    putBigEndian(dbHeader + 4, kSystemType);
    records.append(std::string_view(reinterpret_cast<const char*>(dbHeader), sizeof dbHeader));
  }
  unsigned char record[4];
  putBigEndian(record, crc);
  records.append(std::string_view(reinterpret_cast<const char*>(record), sizeof record));
}

}  // namespace

void loadHaveState(const RunContext& context) {
  Console& console = context.console();
  if (readCollectionDb(context)) {
    if (!context.options.quiet && !context.options.messMode)
      console.say("Found %s, Ignoring %s\n", context.state.collectionDbName.c_str(), kHaveListName);
    return;
  }
  readHaveList(context);
}

bool readCollectionDb(const RunContext& context) {
  Console& console = context.console();
  RunState& state = context.state;
  const char* dbName = state.collectionDbName.c_str();
  if (context.options.noDb) {
    if (!context.options.quiet) console.say("NODB specified, ignoring %s\n", dbName);
    return false;
  }
  std::string contents;
  std::string path;
  int code = readReport(state, dbName, contents, &path);
  if (code != kPlatformOk) {
    console.say("Unable to open %s\n", dbName);
    // Missing is the ordinary first run; anything else means a database is
    // there that this run cannot see, and writing ours would replace it.
    if (code != kErrNotFound && reportPath(state, dbName, path)) {
      state.keepCollectionDb = true;
      console.warn("Cannot read %s: %s; it is left as it is\n", safeName(path).c_str(),
                   readFailureText(code).c_str());
      // A run that saves what it finds cannot: that is a failure, whatever
      // else goes well. A scan saves nothing and loses nothing.
      if (savesHaveState(context.options)) countFailedOperation(state);
    }
    return false;
  }
  return parseCollectionDb(context.catalogue, reinterpret_cast<const unsigned char*>(contents.data()),
                           contents.size());
}

bool parseCollectionDb(Catalogue& catalogue, const unsigned char* data, size_t size) {
  if (size < kDbHeaderSize || std::memcmp(data, kDbMagic, 4) != 0 || data[7] != kSystemType) return false;
  for (size_t at = kDbHeaderSize; size - at >= 4; at += 4) {
    int index = catalogue.lookupCrc(getBigEndian(data + at));
    if (index >= 0) catalogue.markOwned(index);
  }
  return true;
}

void readHaveList(const RunContext& context) {
  Console& console = context.console();
  std::string contents;
  std::string path;
  int code = readReport(context.state, kHaveListName, contents, &path);
  if (code != kPlatformOk && code != kErrNotFound) {
    // The list will be written anew from what this run knows: what the
    // old one held is lost to it, so the run has failed.
    if (path.empty() && !reportPath(context.state, kHaveListName, path)) path = kHaveListName;
    console.warn("Not reading %s: %s\n", safeName(path).c_str(), readFailureText(code).c_str());
    if (savesHaveState(context.options)) countFailedOperation(context.state);
  }
  if (code != kPlatformOk) return;
  readHaveListFrom(context.catalogue, reinterpret_cast<const unsigned char*>(contents.data()),
                   contents.size());
}

void readHaveListFrom(Catalogue& catalogue, const unsigned char* data, size_t size) {
  if (!data) return;
  int resumeIndex = 0;
  size_t pos = 0;
  while (pos < size) {
    std::string_view line = nextHavePiece(data, size, pos);
    // The header (written with a leading blank), the empty line after it and
    // lines starting with a control or non-ASCII byte are not names.
    if (line.empty() || static_cast<signed char>(line[0]) <= 0x20) continue;
    // A list carried over from Windows ends its lines with CR LF; the line
    // break is both characters there, as a text-mode read would see it.
    size_t breakLength = 0;
    if (line.back() == '\n') breakLength = (line.size() >= 2 && line[line.size() - 2] == '\r') ? 2 : 1;
    if (line.size() - (breakLength == 2 ? 1 : 0) <= 2) continue;
    line.remove_suffix(breakLength);
    // The list is written in table order, so one forward pass finds every
    // name; a name met before the last match is not looked at again.
    const int found = catalogue.lookupName(line);
    if (found < 0 || found < resumeIndex) continue;
    catalogue.markOwned(found);
    resumeIndex = found;
  }
}

void writeHaveState(const RunContext& context) {
  Console& console = context.console();
  const Catalogue& catalogue = context.catalogue;
  RunState& state = context.state;
  const int count = catalogue.entryCount();
  int owned = 0;
  for (int index = 0; index < count; ++index)
    if (catalogue.isOwned(index)) ++owned;
  if (owned == 0) return;

  Replacement have;
  if (!startWholeReport(state, kHaveListName, have)) return;
  Replacement db;
  bool writeDb = !context.options.noDb && !state.keepCollectionDb;
  if (writeDb && !startWholeReport(state, state.collectionDbName.c_str(), db)) writeDb = false;

  const std::string header = formatHeader(owned, count);
  console.write(header.c_str());
  std::fprintf(have.file, " %s", header.c_str());
  if (context.options.noDb) console.say("NODB specified, %s NOT updated\n", state.collectionDbName.c_str());

  Replacement dupesTotal;
  bool dupesTotalOpen = false;
  WalkReport dupesSession;  // opened at the first duplicate of this session
  bool firstOwned = true;
  bool sessionHeading = false;
  int duplicateTotal = 0;
  ReportBlock haveNames(have.file);
  ReportBlock dbRecords(writeDb ? db.file : nullptr);
  for (int index = 0; index < count; ++index) {
    if (!catalogue.isOwned(index)) continue;
    const char* name = catalogue.entryName(index);
    haveNames.appendLine(name);
    if (writeDb) addDbRecord(dbRecords, firstOwned, catalogue.entryCrc(index));
    firstOwned = false;
    const long haveCopies = catalogue.haveCount(index);
    if (haveCopies > 1) {
      if (duplicateTotal == 0) dupesTotalOpen = startWholeReport(state, kDupesTotalName, dupesTotal);
      ++duplicateTotal;
      if (dupesTotalOpen) std::fprintf(dupesTotal.file, "%s [%ld copies]\n", name, haveCopies);
    }
    const long sessionCopies = catalogue.sessionCount(index);
    if (sessionCopies > 1) {
      if (!sessionHeading) {
        sessionHeading = true;
        console.say("Multiple copies of the following were found (this session):\n");
        (void)walkReportFile(state, dupesSession, kDupesSessionName);
      }
      console.say("%s [%ld copies]\n", name, sessionCopies);
      if (dupesSession.file) std::fprintf(dupesSession.file, "%s [%ld copies]\n", name, sessionCopies);
    }
  }

  haveNames.flush();
  finishWholeReport(state, have);
  if (writeDb) {
    dbRecords.flush();
    finishWholeReport(state, db);
  }
  if (dupesTotalOpen) finishWholeReport(state, dupesTotal);
  closeWalkReport(state, dupesSession);
  if (duplicateTotal != 0)
    console.say("%d duplicates in total were found (previous + this session)\n", duplicateTotal);
}
