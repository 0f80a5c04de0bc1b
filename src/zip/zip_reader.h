// Reading the central directory of a ZIP archive (single disk, 32-bit sizes
// and offsets), and reporting archive errors.
//
// Calling sequence:
//   ZipArchive* archive = openZipArchive(path);      // nullptr: reported
//   while (const ZipEntry* entry = nextZipEntry(archive)) {
//     ... readZipEntry(archive, entry, buffer) (zip_extract.h) while current
//   }
//   closeZipArchive(archive);
// An archive may be opened, walked and closed any number of times; every
// open reads the file again. A failed open leaves nothing to close.
//
// Ownership: the archive owns its source, its copy of the end record, the
// whole central directory and the current entry (with its name). An entry
// returned by nextZipEntry stays valid until the next call on the same
// archive or until the archive is closed.
//
// Every number read from the archive is measured against the bytes that are
// actually there before it is used, so a lying archive costs at most a failed
// open or a skipped entry, never a read outside a buffer or an allocation
// larger than the file.
//
// Errors are noted once, where they happen, in the ZipNotices the caller
// hands to the open: this module prints and writes nothing itself. The
// caller turns each error into two lines on standard output and one line of
// the ZIP error log ("Error in zipfile PATH\nCONSOLE\n" and
// "Error in zipfile PATH: LOG\n"), and each zlib diagnostic into a line of
// that log when it is already open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "zip/zip_source.h"

// Second lines of the console message.
constexpr const char* kZipFilesystemText = "Your filesystem seems to be corrupt, please check it";
constexpr const char* kZipCorruptText = "The zipfile seems to be corrupt, please check it";
constexpr const char* kZipUnsupportedText =
    "The format of this zipfile is not supported, please recompress it";

// Log text for archives and members that need the 64-bit extensions: their
// sizes and offsets are not where this reader looks for them.
constexpr const char* kZip64LogText = "ZIP64 extensions not supported";
// Log text for a member whose data, read whole, does not have the CRC its
// directory entry states.
constexpr const char* kZipCrcMismatchLogText = "member data does not match its directory CRC";

constexpr uint32_t kEndRecordSignature = 0x06054b50;  // "PK\5\6"
constexpr size_t kEndRecordSize = 22;
constexpr size_t kCentralHeaderSize = 46;
constexpr size_t kLocalHeaderSize = 30;
// The longest central directory read. An archive of a few images has a
// directory of a few hundred bytes, and even 65,535 entries with names of
// a dozen characters stay below it; a longer one is taken as damage, so
// that no archive's claim decides how much memory a read takes.
constexpr uint64_t kMaxCentralDirectorySize = 4u << 20;
// The end record is searched in tails of this size, doubling each time.
constexpr size_t kFirstTailWindow = 1024;
// An end record carries at most 65535 comment bytes, so the record of an
// archive that ends the file starts within this many bytes of its end: the
// tails stop growing here, and a kept copy of the record is never longer.
constexpr size_t kLongestTail = kEndRecordSize + 65535;
// Data appended after an archive can push its end record further back; the
// rest of the file is then searched backwards in steps of this size, each
// overlapping the stretch already searched by 3 bytes, so memory stays at one
// step whatever the size of the file.
constexpr size_t kEndRecordSearchStep = 65536;
// A 32-bit size or offset with this value means "see the 64-bit field".
constexpr uint32_t kZip64Marker = 0xFFFFFFFF;

// One error or diagnostic noted while reading an archive.
struct ZipNotice {
  bool diagnostic = false;            // a zlib detail: logText is the whole log line
  std::string logText;                // an error: the log text after "PATH: "
  const char* consoleText = nullptr;  // an error: the second console line
};
using ZipNotices = std::vector<ZipNotice>;

// Notes an error (a null list notes nothing).
void noteZipError(ZipNotices* notices, const char* logText, const char* consoleText);

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using OwnedBytes = std::unique_ptr<unsigned char[], FreeDeleter>;
using OwnedText = std::unique_ptr<char[], FreeDeleter>;

// One decoded central file header. The two bytes of "version needed to
// extract" are kept apart: the low byte is the version, the high byte the
// host system it names.
struct ZipEntry {
  uint32_t signature = 0;  // not verified
  uint8_t versionMadeBy = 0;
  uint8_t hostSystem = 0;
  uint8_t versionNeeded = 0;
  uint8_t hostSystemNeeded = 0;
  uint16_t flags = 0;
  uint16_t method = 0;
  uint16_t modificationTime = 0;
  uint16_t modificationDate = 0;
  uint32_t crc = 0;
  uint32_t compressedSize = 0;
  uint32_t uncompressedSize = 0;
  uint16_t nameLength = 0;
  uint16_t extraLength = 0;
  uint16_t commentLength = 0;
  uint16_t diskNumberStart = 0;
  uint16_t internalAttributes = 0;
  uint32_t externalAttributes = 0;
  uint32_t localHeaderOffset = 0;
  // nameLength bytes and a terminator; a name holding a zero byte reads
  // shorter as text than nameLength says.
  OwnedText name;
};

struct ZipArchive {
  std::string path;
  ZipSource source;
  int64_t length = 0;
  OwnedBytes endRecord;  // from the end-record signature to the end of the file, at most kLongestTail
  uint32_t endRecordLength = 0;
  OwnedBytes centralDirectory;
  uint32_t position = 0;  // of the next central file header in the directory
  ZipEntry currentEntry;
  uint32_t signature = 0;
  uint16_t diskNumber = 0;
  uint16_t centralDirectoryDisk = 0;
  uint16_t entriesOnDisk = 0;
  uint16_t totalEntries = 0;
  uint32_t centralDirectorySize = 0;
  uint32_t centralDirectoryOffset = 0;
  uint16_t commentLength = 0;     // as stated; only the bytes present are kept
  uint32_t commentOffset = 0;     // within endRecord
  ZipNotices* notices = nullptr;  // the caller's, for every error while the archive is open

  ZipArchive() = default;
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;
  ~ZipArchive() { closeZipSource(source); }
};

// Opens the archive at path; nullptr after an error (noted in `notices`, or
// silent when memory runs out). The archive keeps noting its errors there, so
// `notices` must outlive it. opened, when given, receives the file's identity
// as it was opened, whether or not it then reads as an archive.
[[nodiscard]] ZipArchive* openZipArchive(const char* path, ZipNotices& notices,
                                         std::optional<FileIdentity>* opened = nullptr);

// As openZipArchive, over bytes in memory that the caller keeps alive until
// the archive is closed; path is used only in messages.
[[nodiscard]] ZipArchive* openZipArchiveFromMemory(const unsigned char* data, size_t size, const char* path,
                                                   ZipNotices& notices);

// As openZipArchive over any source; the archive takes the source over, and
// a failed open closes it.
[[nodiscard]] ZipArchive* openZipArchiveFromSource(ZipSource source, const char* path, ZipNotices& notices);

// The next entry in directory order; nullptr at the end of the directory
// (silently) or after a damaged entry (noted).
[[nodiscard]] const ZipEntry* nextZipEntry(ZipArchive* archive);

// Releases the archive and everything it owns; nullptr is allowed.
void closeZipArchive(ZipArchive* archive);

// Starts the walk of the directory again from its first entry, as a fresh
// open of an unchanged archive would, without reading it again.
void rewindZipArchive(ZipArchive* archive);

struct ZipArchiveCloser {
  void operator()(ZipArchive* archive) const { closeZipArchive(archive); }
};
using ZipArchiveHandle = std::unique_ptr<ZipArchive, ZipArchiveCloser>;
