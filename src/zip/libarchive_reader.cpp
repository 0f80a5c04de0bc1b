#include "zip/libarchive_reader.h"

#include <cstdlib>

#ifdef VQ_HAVE_LIBARCHIVE
#include <archive.h>
#include <archive_entry.h>

#include <cstdio>
#endif

#include "common/banned.h"

#ifdef VQ_HAVE_LIBARCHIVE

namespace {

// What libarchive is handed per read call; its own buffers sit behind this.
constexpr size_t kBlockSize = 65536;

// A member reason longer than this is cut: it goes on one console line and
// one log line.
constexpr size_t kLongestReason = 200;

}  // namespace

// The callbacks libarchive calls with the reader as client data: the
// archive's bytes come only from the reader's source.
struct LibarchiveCallbacks {
  static la_ssize_t read(archive*, void* client, const void** block) {
    auto* reader = static_cast<LibarchiveReader*>(client);
    const ZipSource& source = reader->source_;
    *block = reader->block_.get();
    return static_cast<la_ssize_t>(source.read(source.handle, reader->block_.get(), kBlockSize));
  }

  // Positions are clamped to the archive: libarchive asks where the end is
  // and never needs to stand beyond it.
  static la_int64_t seek(archive*, void* client, la_int64_t offset, int whence) {
    const ZipSource& source = static_cast<LibarchiveReader*>(client)->source_;
    const int64_t here = source.tell(source.handle);
    if (here < 0 || !source.seekEnd(source.handle)) return ARCHIVE_FATAL;
    const int64_t end = source.tell(source.handle);
    int64_t base = 0;
    if (whence == SEEK_CUR) base = here;
    if (whence == SEEK_END) base = end;
    int64_t target = 0;
    if (__builtin_add_overflow(base, offset, &target) || target < 0) {
      (void)source.seek(source.handle, static_cast<uint64_t>(here));
      return ARCHIVE_FATAL;
    }
    if (target > end) target = end;
    if (!source.seek(source.handle, static_cast<uint64_t>(target))) return ARCHIVE_FATAL;
    return target;
  }

  static la_int64_t skip(archive* a, void* client, la_int64_t request) {
    if (request <= 0) return 0;
    const ZipSource& source = static_cast<LibarchiveReader*>(client)->source_;
    const int64_t here = source.tell(source.handle);
    const la_int64_t landed = seek(a, client, request, SEEK_CUR);
    return landed < 0 || here < 0 ? 0 : landed - here;
  }
};

LibarchiveReader::~LibarchiveReader() { close(); }

void LibarchiveReader::close() {
  if (archive_) archive_read_free(archive_);
  archive_ = nullptr;
  closeZipSource(source_);
}

void LibarchiveReader::noteFailure(const char* fallback) {
  const char* words = archive_ ? archive_error_string(archive_) : nullptr;
  reason_ = words && *words ? words : fallback;
  if (reason_.size() > kLongestReason) reason_.resize(kLongestReason);
  // One line each on the console and in the log, whatever libarchive said.
  for (char& c : reason_)
    if (c == '\n' || c == '\r') c = ' ';
}

bool LibarchiveReader::open(ZipSource source, LibarchiveFormat format) {
  close();
  reason_.clear();
  source_ = source;
  block_ = OwnedBytes(static_cast<unsigned char*>(std::malloc(kBlockSize)));
  archive_ = archive_read_new();
  if (!block_ || !archive_) {
    close();
    reason_ = "out of memory";
    return false;
  }
  // Only the format the name promises, and no filter at all: a 7z or RAR
  // archive is never wrapped in one, and some of libarchive's filters would
  // start outside programs.
  const int supported = format == LibarchiveFormat::kSevenZip
                            ? archive_read_support_format_7zip(archive_)
                            : (archive_read_support_format_rar(archive_) == ARCHIVE_OK
                                   ? archive_read_support_format_rar5(archive_)
                                   : ARCHIVE_FATAL);
  int code = supported;
  if (code == ARCHIVE_OK) code = archive_read_set_read_callback(archive_, LibarchiveCallbacks::read);
  if (code == ARCHIVE_OK) code = archive_read_set_seek_callback(archive_, LibarchiveCallbacks::seek);
  if (code == ARCHIVE_OK) code = archive_read_set_skip_callback(archive_, LibarchiveCallbacks::skip);
  if (code == ARCHIVE_OK) code = archive_read_set_callback_data(archive_, this);
  if (code == ARCHIVE_OK) code = archive_read_open1(archive_);
  if (code != ARCHIVE_OK) {
    noteFailure("the archive cannot be opened");
    close();
    return false;
  }
  return true;
}

bool LibarchiveReader::next(LibarchiveMember& member) {
  if (!archive_) return false;
  archive_entry* entry = nullptr;
  const int code = archive_read_next_header(archive_, &entry);
  if (code == ARCHIVE_EOF) return false;
  // A warning (a name in a character set that does not convert, say) still
  // gives a usable header.
  if ((code != ARCHIVE_OK && code != ARCHIVE_WARN) || !entry) {
    noteFailure("damaged header");
    return false;
  }
  const char* name = archive_entry_pathname(entry);
  member.name = name ? name : "";
  member.sizeKnown = archive_entry_size_is_set(entry) != 0 && archive_entry_size(entry) >= 0;
  member.size = member.sizeKnown ? static_cast<uint64_t>(archive_entry_size(entry)) : 0;
  member.isFile = archive_entry_filetype(entry) == AE_IFREG;
  member.encrypted = archive_entry_is_data_encrypted(entry) != 0;
  encrypted_ = member.encrypted;
  return true;
}

int LibarchiveReader::readData(unsigned char* buffer, uint64_t size) {
  if (!archive_) return kZipReadIoError;
  if (encrypted_) {
    noteFailure("the member is encrypted");
    return kZipReadUnsupported;
  }
  uint64_t got = 0;
  while (got < size) {
    const la_ssize_t piece = archive_read_data(archive_, buffer + got, static_cast<size_t>(size - got));
    if (piece < 0) {
      noteFailure("the member cannot be read");
      return kZipReadCorrupt;
    }
    if (piece == 0) {
      reason_ = "the member is shorter than its header says";
      return kZipReadCorrupt;
    }
    got += static_cast<uint64_t>(piece);
  }
  // One byte more must find the end: that read also makes libarchive check
  // the member's CRC, and a member running on past its stated size stops
  // here however much more it would give.
  unsigned char probe = 0;
  const la_ssize_t more = archive_read_data(archive_, &probe, 1);
  if (more < 0) {
    noteFailure("the member cannot be read");
    return kZipReadCorrupt;
  }
  if (more > 0) {
    reason_ = "the member is longer than its header says";
    return kZipReadCorrupt;
  }
  return kZipReadOk;
}

bool libarchiveAvailable() { return true; }

std::string archiveKindsDescription() {
  return std::string("zip, 7z, rar (") + archive_version_string() + ")";
}

#else  // no libarchive: ZIP only

LibarchiveReader::~LibarchiveReader() { close(); }

void LibarchiveReader::close() { closeZipSource(source_); }

void LibarchiveReader::noteFailure(const char* fallback) { reason_ = fallback; }

bool LibarchiveReader::open(ZipSource source, LibarchiveFormat) {
  closeZipSource(source);
  noteFailure("this build reads ZIP archives only");
  return false;
}

bool LibarchiveReader::next(LibarchiveMember&) { return false; }

int LibarchiveReader::readData(unsigned char*, uint64_t) { return kZipReadUnsupported; }

bool libarchiveAvailable() { return false; }

std::string archiveKindsDescription() { return "zip only (built without libarchive)"; }

#endif
