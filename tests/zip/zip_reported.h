// The ZIP reader notes its errors instead of printing them; these wrappers
// publish each call's notes at once, as the run does for a candidate, so the
// tests can hold the reader to the exact console and log texts.
#pragma once

#include <string>

#include "front/candidate_handler.h"
#include "scan/notices.h"
#include "support/test_support.h"
#include "zip/zip_extract.h"
#include "zip/zip_reader.h"

inline ZipNotices& testZipNotices() {
  static ZipNotices notices;
  return notices;
}

inline void publishTestZip(const std::string& path) {
  Notices out;
  takeZipNotices(testZipNotices(), path.c_str(), out);
  publishNotices(gRun.state, out);
}

inline ZipArchive* reportedOpen(const char* path) {
  ZipArchive* archive = openZipArchive(path, testZipNotices());
  publishTestZip(path);
  return archive;
}

inline ZipArchive* reportedOpenFromSource(ZipSource source, const char* path) {
  ZipArchive* archive = openZipArchiveFromSource(source, path, testZipNotices());
  publishTestZip(path);
  return archive;
}

inline ZipArchive* reportedOpenFromMemory(const unsigned char* data, size_t size, const char* path) {
  ZipArchive* archive = openZipArchiveFromMemory(data, size, path, testZipNotices());
  publishTestZip(path);
  return archive;
}

inline const ZipEntry* reportedNext(ZipArchive* archive) {
  const ZipEntry* entry = nextZipEntry(archive);
  publishTestZip(archive->path);
  return entry;
}

inline int reportedRead(ZipArchive* archive, const ZipEntry* entry, unsigned char* buffer) {
  int result = readZipEntry(archive, entry, buffer);
  publishTestZip(archive->path);
  return result;
}

inline void reportedError(const char* logText, const char* consoleText, const char* path) {
  noteZipError(&testZipNotices(), logText, consoleText);
  publishTestZip(path);
}
