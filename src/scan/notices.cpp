#include "scan/notices.h"

#include <cstdio>

#include "common/safe_text.h"
#include "run/report_file.h"
#include "common/banned.h"

void addNotice(Notices& notices, NoticeSink sink, const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  Notice notice;
  notice.sink = sink;
  if (n > 0) {
    notice.text.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(notice.text.data(), notice.text.size(), format, again);
    notice.text.resize(static_cast<size_t>(n));
  }
  va_end(again);
  notices.push_back(std::move(notice));
}

void takeZipNotices(ZipNotices& zip, const char* path, Notices& notices) {
  for (const ZipNotice& note : zip) {
    if (note.diagnostic) {
      notices.push_back(Notice{NoticeSink::kZipLogIfOpen, note.logText});
      continue;
    }
    addNotice(notices, NoticeSink::kStdout, "Error in zipfile %s\n%s\n", safeName(path).c_str(),
              note.consoleText);
    // A file name with a line end in it must not forge lines of the log.
    addNotice(notices, NoticeSink::kZipLog, "Error in zipfile %s: %s\n", reportSafeName(path).c_str(),
              note.logText.c_str());
  }
  zip.clear();
}

void addArchiveError(Notices& notices, const char* path, const std::string& reason) {
  // libarchive's reason may quote a member's name: as much outside text as
  // the archive's own name.
  addNotice(notices, NoticeSink::kStdout, "Error in archive %s\n%s\n", safeName(path).c_str(),
            safeName(reason).c_str());
  addNotice(notices, NoticeSink::kZipLog, "Error in archive %s: %s\n", reportSafeName(path).c_str(),
            reportSafeName(reason).c_str());
}
