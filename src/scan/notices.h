// What identifying one candidate has to say, kept as a value instead of being
// printed on the spot: the run prints and logs it when it takes the
// candidate's result, in the order it arose, so that identification itself
// has no side effects and can run ahead of the run's effects. The front
// publishes them.
#pragma once

#include <cstdarg>
#include <string>
#include <vector>

#include "zip/zip_reader.h"

enum class NoticeSink {
  kStdout,
  kStderr,
  kZipLog,        // a line of the ZIP error log, opening it when needed
  kZipLogIfOpen,  // a line of the ZIP error log only when it is already open
};

struct Notice {
  NoticeSink sink = NoticeSink::kStdout;
  std::string text;
};

using Notices = std::vector<Notice>;

// Adds a formatted notice.
__attribute__((format(printf, 3, 4))) void addNotice(Notices& notices, NoticeSink sink, const char* format,
                                                     ...);

// Turns the ZIP reader's notes about the archive at path into notices, in
// order, and empties `zip`: each error is two lines on standard output and
// one line of the ZIP error log; each diagnostic a log line when the log is
// open.
void takeZipNotices(ZipNotices& zip, const char* path, Notices& notices);

// An error of an archive read through libarchive, in the ZIP reader's form:
// two lines on standard output naming the archive and libarchive's reason,
// and one line of the archive error log.
void addArchiveError(Notices& notices, const char* path, const std::string& reason);
