// What the ZIP tests share: the texts an archive error prints and logs, and a
// fixture that gives each test a run of its own in a temporary start folder.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "front/candidate_handler.h"
#include "scan/notices.h"
#include "support/test_support.h"
#include "zip/zip_extract.h"
#include "zip/zip_reader.h"

// The two console lines of an archive error.
inline std::string consoleFor(const std::string& path, const char* consoleText) {
  return "Error in zipfile " + path + "\n" + consoleText + "\n";
}

// The line an archive error adds to the ZIP error log.
inline std::string logFor(const std::string& path, const char* logText) {
  return "Error in zipfile " + path + ": " + logText + "\n";
}

// A run of the test's own in a fresh folder, where the ZIP error log lands.
// The reader notes its errors instead of printing them; the reported*
// wrappers publish each call's notes at once, as the run does for a
// candidate, so the tests can hold the reader to the exact console and log
// texts.
class ZipFolderTest : public RunTest {
 protected:
  std::string logText() const { return readText(folder_.path() + "/Vell_ZIP.txt"); }

  void publishTestZip(const std::string& path) {
    Notices out;
    takeZipNotices(zipNotices_, path.c_str(), out);
    publishNotices(run_.state, out);
  }

  ZipArchive* reportedOpen(const char* path) {
    ZipArchive* archive = openZipArchive(path, zipNotices_);
    publishTestZip(path);
    return archive;
  }

  ZipArchive* reportedOpenFromSource(ZipSource source, const char* path) {
    ZipArchive* archive = openZipArchiveFromSource(source, path, zipNotices_);
    publishTestZip(path);
    return archive;
  }

  ZipArchive* reportedOpenFromMemory(const unsigned char* data, size_t size, const char* path) {
    ZipArchive* archive = openZipArchiveFromMemory(data, size, path, zipNotices_);
    publishTestZip(path);
    return archive;
  }

  const ZipEntry* reportedNext(ZipArchive* archive) {
    const ZipEntry* entry = nextZipEntry(archive);
    publishTestZip(archive->path);
    return entry;
  }

  int reportedRead(ZipArchive* archive, const ZipEntry* entry, unsigned char* buffer) {
    int result = readZipEntry(archive, entry, buffer);
    publishTestZip(archive->path);
    return result;
  }

  void reportedError(const char* logText, const char* consoleText, const char* path) {
    noteZipError(&zipNotices_, logText, consoleText);
    publishTestZip(path);
  }

  ZipNotices zipNotices_;
};
