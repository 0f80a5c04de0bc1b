// The have state. Loading only ever marks entries (haveCount = 1); writing
// walks the table in order, so the files always hold the union of what was
// owned before and what this run found.
//
// The have list, the collection database and the list of duplicates owned
// are each written under a temporary name beside their place and renamed
// over the old version only once they are complete and on the disk, so a run
// that dies or fills the disk half-way leaves the previous version whole.
// The list of this run's duplicates is appended to, and is written directly.
#include "reports/have_state.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "cli/report_file.h"
#include "cli/run_options.h"
#include "db/rom_database.h"
#include "platform/platform.h"

// Last: its macros must not reach the headers above.
#include "common/banned.h"

namespace {

constexpr const char* kDbFileName = "VellQor.db";
constexpr const char* kHaveListName = "QorHave";
constexpr const char* kHaveListTemp = "QorHave.txt.new";
constexpr const char* kDbTemp = "VellQor.db.new";
constexpr const char* kDupesTotalTemp = "QorDupesG.txt.new";
constexpr const char* kDupesSessionName = "QorDupesL";
constexpr const char* kTempSuffix = ".new";
constexpr const char* kUnitWord = "ROMS";
constexpr unsigned char kDbMagic[4] = {'V', 'E', 'L', 'L'};
constexpr int kHaveLineSize = 200;  // 199 characters per read, as written by every version

// A report being written under a temporary name.
struct PendingReport {
  FILE* file = nullptr;
  std::string tempPath;
  std::string finalPath;
};

bool endsWith(const std::string& text, const char* suffix) {
  size_t n = std::strlen(suffix);
  return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

bool openPending(const char* tempBase, const char* mode, PendingReport& report) {
  report.file = openReportAt(tempBase, mode, &report.tempPath);
  if (!report.file) return false;
  if (endsWith(report.tempPath, kTempSuffix))
    report.finalPath = report.tempPath.substr(0, report.tempPath.size() - std::strlen(kTempSuffix));
  return true;
}

// Puts a complete report in place of the old one. On any failure the
// temporary file goes and the old version stays.
void commitPending(PendingReport& report) {
  if (!report.file) return;
  int code = syncAndCloseFile(report.file);
  report.file = nullptr;
  if (code == kPlatformOk && report.finalPath.empty()) code = kErrOther;
  if (code == kPlatformOk) code = replaceFile(report.tempPath, report.finalPath);
  if (code != kPlatformOk) {
    std::remove(report.tempPath.c_str());
    std::fprintf(stderr, "Error writing %s\n",
                 report.finalPath.empty() ? report.tempPath.c_str() : report.finalPath.c_str());
  }
}

bool isOwned(int index) { return gDb.haveCount[static_cast<size_t>(index)] != 0; }

void markOwned(int index) { gDb.haveCount[static_cast<size_t>(index)] = 1; }

void putBigEndian(unsigned char* out, uint32_t value) {
  out[0] = static_cast<unsigned char>(value >> 24);
  out[1] = static_cast<unsigned char>(value >> 16);
  out[2] = static_cast<unsigned char>(value >> 8);
  out[3] = static_cast<unsigned char>(value);
}

std::string formatHeader(int owned) {
  char header[256];
  int n = std::snprintf(header, sizeof header, "You have %d of %d known %s (%s) %s\n\n", owned, entryCount(),
                        kSystemName, kVersion, kUnitWord);
  if (n < 0 || static_cast<size_t>(n) >= sizeof header) return std::string();
  return header;
}

}  // namespace

void loadHaveState() {
  if (readCollectionDb()) {
    if (!gOptions.quiet && !gOptions.messMode)
      std::printf("Found %s.db, Ignoring %s\n", kProgramName, kHaveListName);
    return;
  }
  readHaveList();
}

bool readCollectionDb() {
  if (gOptions.noDb) {
    if (!gOptions.quiet) std::printf("NODB specified, ignoring %s\n", kDbFileName);
    return false;
  }
  FILE* file = openReport(kDbFileName, "rb");
  if (!file) {
    std::printf("Unable to open %s\n", kDbFileName);
    return false;
  }
  unsigned char header[8];
  if (std::fread(header, 1, sizeof header, file) != sizeof header || std::memcmp(header, kDbMagic, 4) != 0 ||
      header[7] != kSystemType) {
    std::fclose(file);
    return false;
  }
  unsigned char record[4];
  while (std::fread(record, 1, sizeof record, file) == sizeof record) {
    uint32_t crc = (static_cast<uint32_t>(record[0]) << 24) | (static_cast<uint32_t>(record[1]) << 16) |
                   (static_cast<uint32_t>(record[2]) << 8) | static_cast<uint32_t>(record[3]);
    int index = lookupCrc(crc);
    if (index >= 0) markOwned(index);
  }
  std::fclose(file);
  return true;
}

void readHaveList() {
  FILE* file = openReport(kHaveListName, "r");
  if (!file) return;
  readHaveListFrom(file);
  std::fclose(file);
}

void readHaveListFrom(FILE* file) {
  if (!file) return;
  const int count = entryCount();
  int resumeIndex = 0;
  char line[kHaveLineSize];
  while (std::fgets(line, sizeof line, file)) {
    size_t length = std::strlen(line);
    // A list carried over from Windows ends its lines with CR LF; the line
    // break is both characters there, as a text-mode read would see it.
    size_t breakLength = 0;
    if (length >= 1 && line[length - 1] == '\n')
      breakLength = (length >= 2 && line[length - 2] == '\r') ? 2 : 1;
    // The header (written with a leading blank), the empty line after it and
    // lines starting with a control or non-ASCII byte are not names.
    if (static_cast<signed char>(line[0]) <= 0x20) continue;
    if (length - (breakLength == 2 ? 1 : 0) <= 2) continue;
    line[length - breakLength] = '\0';
    // The list is written in table order, so one forward pass finds every
    // name; nothing before the last match is looked at again.
    for (int index = resumeIndex; index < count; ++index) {
      if (std::strcmp(line, entryName(index)) == 0) {
        markOwned(index);
        resumeIndex = index;
        break;
      }
    }
  }
}

void writeHaveState() {
  const int count = entryCount();
  int owned = 0;
  for (int index = 0; index < count; ++index)
    if (isOwned(index)) ++owned;
  if (owned == 0) return;

  PendingReport have;
  if (!openPending(kHaveListTemp, "w", have)) return;
  PendingReport db;
  if (!gOptions.noDb) (void)openPending(kDbTemp, "wb", db);

  const std::string header = formatHeader(owned);
  std::fputs(header.c_str(), stdout);
  std::fprintf(have.file, " %s", header.c_str());
  if (gOptions.noDb) std::printf("NODB specified, %s NOT updated\n", kDbFileName);

  PendingReport dupesTotal;
  FILE* dupesSession = nullptr;
  bool firstOwned = true;
  bool sessionHeading = false;
  int duplicateTotal = 0;
  for (int index = 0; index < count; ++index) {
    if (!isOwned(index)) continue;
    const char* name = entryName(index);
    std::fprintf(have.file, "%s\n", name);
    if (db.file) {
      if (firstOwned) {
        unsigned char dbHeader[8];
        std::memcpy(dbHeader, kDbMagic, 4);
        putBigEndian(dbHeader + 4, kSystemType);
        std::fwrite(dbHeader, 1, sizeof dbHeader, db.file);
      }
      unsigned char record[4];
      putBigEndian(record, gDb.crcValues[static_cast<size_t>(index)]);
      std::fwrite(record, 1, sizeof record, db.file);
    }
    firstOwned = false;
    const long haveCopies = gDb.haveCount[static_cast<size_t>(index)];
    if (haveCopies > 1) {
      if (duplicateTotal == 0) (void)openPending(kDupesTotalTemp, "w", dupesTotal);
      ++duplicateTotal;
      if (dupesTotal.file) std::fprintf(dupesTotal.file, "%s [%ld copies]\n", name, haveCopies);
    }
    const long sessionCopies = gDb.sessionCount[static_cast<size_t>(index)];
    if (sessionCopies > 1) {
      if (!sessionHeading) {
        sessionHeading = true;
        std::printf("Multiple copies of the following were found (this session):\n");
        dupesSession = openReport(kDupesSessionName, "a");
      }
      std::printf("%s [%ld copies]\n", name, sessionCopies);
      if (dupesSession) std::fprintf(dupesSession, "%s [%ld copies]\n", name, sessionCopies);
    }
  }

  commitPending(have);
  commitPending(db);
  commitPending(dupesTotal);
  if (dupesSession) std::fclose(dupesSession);
  if (duplicateTotal != 0)
    std::printf("%d duplicates in total were found (previous + this session)\n", duplicateTotal);
}
