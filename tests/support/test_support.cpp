/*
 * Builds images with a CRC-32 chosen beforehand, wraps file access for both systems, and drives
 * single runs of the renaming layers. A TestRun points its state at a folder and passes candidates
 * and results to a RunWalkHandler made for that call, while state and renamer last until restart.
 * gCatalogue belongs to the process, so its counters and key carry over from run to run until
 * resetSharedState clears them. TempFolder changes the process's current folder, so nested ones
 * must end in reverse order of creation.
 */
#include "support/test_support.h"

#ifdef _WIN32
#include <windows.h>

#include <filesystem>

#include "platform/windows_impl.h"
#else
#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "common/crc_forge.h"
#include "config/category_config.h"
#include "db/dat_file.h"
#include "db/rom_database.h"
#include "front/candidate_handler.h"
#include "platform/platform_texts.h"
#include "run/report_file.h"
#include "run/run_locks.h"
#include "support/platform_fake.h"

void forceCrc(Bytes& data, size_t offset, uint32_t wanted) {
  forceCrc32(data.data(), data.size(), offset, wanted);
}

// The same arguments give the same bytes, since the filler is a linear congruential sequence
// started from seed. The size must be at least 0x154, because the header bytes and the four forged
// bytes are written at fixed offsets.
Bytes makeImage(size_t size, uint32_t crc, uint32_t seed, bool colour) {
  Bytes data(size);
  uint32_t state = seed * 2654435761u + 12345u;
  for (size_t i = 0; i < size; ++i) {
    state = state * 1103515245u + 12345u;
    // The low bits of such a sequence repeat after a few steps, so the byte is taken from bits 16
    // to 23.
    data[i] = static_cast<unsigned char>(state >> 16);
  }
  const unsigned char logo[4] = {0xCE, 0xED, 0x66, 0x66};
  std::memcpy(&data[0x104], logo, 4);
  data[0x143] = colour ? 0x80 : 0x00;
  // Has to be the last write, as a later change to the data would alter the CRC. It touches 0x150
  // to 0x153, so the logo and the colour flag survive.
  forceCrc(data, kForgeOffset, crc);
  return data;
}

uint32_t crcOf(const Bytes& data) { return static_cast<uint32_t>(crc32_z(0, data.data(), data.size())); }

uint32_t tableCrc(int index) { return gCatalogue.entryCrc(index); }

std::string tableText(int index) { return gCatalogue.crcText(index) + " " + gCatalogue.entryName(index); }

// Names are UTF-8 everywhere in the tests; Windows' fopen would read them
// in the ANSI code page.
FILE* openStdio(const std::string& path, const char* mode) {
#ifdef _WIN32
  return _wfopen(windowsPathOf(path).c_str(), wideFromUtf8(mode).c_str());
#else
  return std::fopen(path.c_str(), mode);
#endif
}

// A path that cannot be opened is passed over without a report. Empty data still leaves an empty
// file, because "wb" creates or truncates it.
void writeFile(const std::string& path, const Bytes& data) {
  FILE* f = openStdio(path, "wb");
  if (!f) return;
  if (!data.empty()) std::fwrite(data.data(), 1, data.size(), f);
  std::fclose(f);
}

void writeText(const std::string& path, const std::string& text) {
  writeFile(path, Bytes(text.begin(), text.end()));
}

// The buffer is cleared before the open, so a false return leaves it empty and not with old
// contents.
bool readFile(const std::string& path, Bytes& out) {
  out.clear();
  FILE* f = openStdio(path, "rb");
  if (!f) return false;
  unsigned char chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out.insert(out.end(), chunk, chunk + n);
  std::fclose(f);
  return true;
}

std::string nativePath(const std::string& path) {
  std::string native = path;
  for (char& c : native)
    if (c == '/') c = kPathSeparator;
  return native;
}

std::string textLines(const std::string& text) {
  std::string lines;
  for (char c : text) {
    if (c == '\n') {
      lines += kTextLineEnd;
    } else {
      lines += c;
    }
  }
  return lines;
}

// A file that cannot be opened reads as "", the same as an empty one; use fileExists where the
// difference matters.
std::string readText(const std::string& path) {
  Bytes b;
  readFile(path, b);
  std::string text(b.begin(), b.end());
#ifdef _WIN32
  // Read back as Windows programs read text: a file whose every line ends
  // with CRLF compares with the same expectations as on POSIX. A file with
  // any bare LF is left as it is, so a report that missed text mode fails.
  size_t lf = 0, crlf = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n') continue;
    ++lf;
    if (i > 0 && text[i - 1] == '\r') ++crlf;
  }
  // With "a\r\nb\n" lf is 2 and crlf is 1, so the text stays as it was read.
  if (lf > 0 && lf == crlf) {
    std::string plain;
    plain.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
      if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) plain.push_back(text[i]);
    text = std::move(plain);
  }
#endif
  return text;
}

#ifdef _WIN32

namespace {

std::filesystem::path fsPath(const std::string& path) { return std::filesystem::path(windowsPathOf(path)); }

std::string utf8Of(const std::filesystem::path& path) { return utf8FromWide(path.wstring()); }

}  // namespace

bool fileExists(const std::string& path) {
  return GetFileAttributesW(windowsPathOf(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool makeDirectory(const std::string& path) { return CreateDirectoryW(windowsPathOf(path).c_str(), nullptr); }

bool markHidden(const std::string& path) {
  const std::wstring wide = windowsPathOf(path);
  DWORD attributes = GetFileAttributesW(wide.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         SetFileAttributesW(wide.c_str(), attributes | FILE_ATTRIBUTE_HIDDEN);
}

std::vector<std::string> listTree(const std::string& root) {
  std::vector<std::string> out;
  std::error_code error;
  // Links and junctions are listed as what they are, never followed, as
  // nftw's FTW_PHYS does on POSIX.
  for (std::filesystem::recursive_directory_iterator it(fsPath(root), error), end; !error && it != end;
       it.increment(error)) {
    if (it->symlink_status(error).type() != std::filesystem::file_type::regular) continue;
    std::string relative = utf8Of(std::filesystem::relative(it->path(), fsPath(root), error));
    for (char& c : relative)
      if (c == '\\') c = '/';
    out.push_back(relative);
  }
  std::sort(out.begin(), out.end());
  return out;
}

#else

// lstat looks at the name itself, so a folder counts, and so does a link whose target is gone.
bool fileExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

bool makeDirectory(const std::string& path) { return mkdir(path.c_str(), 0700) == 0; }

bool markHidden(const std::string& path) {
  const size_t slash = path.rfind('/');
  return path[slash == std::string::npos ? 0 : slash + 1] == '.';
}

// nftw hands its callback no argument of the caller's, so listTree passes the list and prefix
// length through these. The pointer refers to a local of listTree and is valid during that walk;
// two walks must not overlap.
static std::vector<std::string>* gTreeOut;
static size_t gTreeRootLength;

static int collect(const char* path, const struct stat*, int type, struct FTW*) {
  if (type == FTW_F) gTreeOut->push_back(std::string(path).substr(gTreeRootLength));
  return 0;
}

std::vector<std::string> listTree(const std::string& root) {
  std::vector<std::string> out;
  gTreeOut = &out;
  // The cut includes the separator: "/tmp/a" gives 7, so "/tmp/a/b/c" is listed as "b/c". The root
  // must not be empty, as back() needs a character.
  gTreeRootLength = root.size() + (root.back() == '/' ? 0 : 1);
  nftw(root.c_str(), collect, 16, FTW_PHYS);
  // nftw promises no order among a folder's entries; sorting lets tests compare whole lists.
  std::sort(out.begin(), out.end());
  return out;
}

#endif

namespace {

// '>' and the apostrophe stay as they are, since neither needs escaping inside a double-quoted
// attribute.
std::string xmlEscaped(const std::string& text) {
  std::string out;
  for (char ch : text) {
    switch (ch) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += ch;
    }
  }
  return out;
}

}  // namespace

std::string datAsLogiqx(const std::string& clrmamepro) {
  DatContents contents;
  DatError error;
  if (!parseClrmamepro(clrmamepro, contents, error)) return "";
  std::string xml = "<?xml version=\"1.0\"?>\n<datafile>\n\t<header>\n\t\t<name>" +
                    xmlEscaped(contents.name) + "</name>\n\t</header>\n";
  for (size_t i = 0; i < contents.roms.size(); ++i) {
    const DatRom& rom = contents.roms[i];
    // Roms of one game follow each other; a game's element holds them all.
    if (i == 0 || contents.roms[i - 1].game != rom.game) {
      // A game's element is closed when the next game begins. Roms of games A, A, B give one
      // element with two roms and then another with one; an A after B would open a new element.
      if (i != 0) xml += "\t</game>\n";
      xml += "\t<game name=\"" + xmlEscaped(rom.game) + "\">\n";
    }
    xml += "\t\t<rom name=\"" + xmlEscaped(rom.name) + "\"";
    if (rom.hasSize) xml += " size=\"" + std::to_string(rom.size) + "\"";
    if (rom.hasCrc) {
      char crc[16];
      // Leading zeros are kept: 0x00abcdef is written as 00abcdef.
      std::snprintf(crc, sizeof crc, "%08x", rom.crc);
      xml += std::string(" crc=\"") + crc + "\"";
    }
    if (!rom.md5.empty()) xml += " md5=\"" + xmlEscaped(rom.md5) + "\"";
    if (!rom.sha1.empty()) xml += " sha1=\"" + xmlEscaped(rom.sha1) + "\"";
    if (!rom.status.empty()) xml += " status=\"" + xmlEscaped(rom.status) + "\"";
    xml += "/>\n";
  }
  // The loop closes a game at the start of the next, so the last one is still open here. Without
  // roms none was opened.
  if (!contents.roms.empty()) xml += "\t</game>\n";
  return xml + "</datafile>\n";
}

// "a\nb" and "a\nb\n" both give two lines, and an empty text gives none. A CR before the LF stays
// in the line.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

Catalogue gCatalogue = builtInCatalogue();
Console& streamConsole() {
  static StandardConsole console;
  return console;
}

TestRun::TestRun(const std::string& folder) {
  state.console = &console;
  moveTo(folder);
}

// startDir is kept without a trailing separator and programDir with one. An empty folder leaves
// both as they are.
void TestRun::moveTo(const std::string& folder) {
  if (folder.empty()) return;
  state.startDir = folder;
  state.programDir = folder + kPathSeparator;
}

TestRun::~TestRun() {
  closeWalkReports(state);
  releaseHeldFolder(state.startFolder);
  // A report that fell back on another folder locked it, as the front's
  // run would; the run lets go of it as the front's run does at its end,
  // not the process at its exit, when the seam may already be gone.
  releaseRunLocks();
}

// The last run is closed first, while state still holds its reports and start folder. The members
// are then assigned in place, because context was built from them and is not built again here.
void TestRun::restart(const std::string& folder) {
  closeWalkReports(state);
  releaseHeldFolder(state.startFolder);
  releaseRunLocks();
  options = RunOptions{};
  config = CategoryConfig{};
  state = RunState{};
  // The fresh RunState has replaced the console pointer, so it is set again before the renamer is
  // made.
  state.console = &console;
  moveTo(folder);
  renamer_ = std::make_unique<Renamer>(context);
}

int TestRun::renameImage(const std::string& crcText, const std::string& sourceName, bool fromArchive,
                         WalkPass pass) {
  return renamer_->renameIdentified(gCatalogue.lookupCrcText(crcText.c_str(), 0), sourceName, fromArchive,
                                    pass);
}

void TestRun::handleCandidate(const char* path, uint64_t size, ImageBuffer& buffer) {
  RunWalkHandler(context, *renamer_, buffer, nullptr).handleCandidate(path, size);
}

// The result is already finished, so an empty local buffer fills the handler's buffer parameter.
void TestRun::applyIdentification(const std::string& path, const Identification& result) {
  ImageBuffer unused;
  RunWalkHandler(context, *renamer_, unused, nullptr).applyIdentification(path, result);
}

void resetSharedState() {
  resetPlatformFaults();
  // A test may have run on a DAT catalogue; the next one starts on the table.
  if (gCatalogue.checksSizes()) gCatalogue = builtInCatalogue();
  // Done after the possible swap, so the counters and key cleared are those of the catalogue the
  // next test will use.
  gCatalogue.resetCounters();
  gCatalogue.setLookupKey(0);
}

#ifdef _WIN32

TempFolder::TempFolder() {
  std::string here;
  if (windowsGetCurrentFolder(here) == kPlatformOk) previous_ = here;
  wchar_t base[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, base);
  // Falls back on the current folder when the system gives no temporary path or one that is too
  // long for the buffer.
  std::string folder = n > 0 && n <= MAX_PATH ? utf8FromWide(std::wstring(base, n)) : std::string(".\\");
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 1000 && path_.empty(); ++attempt) {
    std::string candidate = folder + "vq_test_" + std::to_string(GetCurrentProcessId()) + "_" +
                            std::to_string(++counter) + "_" + std::to_string(GetTickCount64() % 100000);
    // CreateDirectoryW fails on a name that exists, so success means a new, empty folder;
    // otherwise the next counter value is tried.
    if (CreateDirectoryW(windowsPathOf(candidate).c_str(), nullptr)) path_ = candidate;
  }
  if (!path_.empty() && windowsSetCurrentFolder(path_) != kPlatformOk) path_.clear();
}

TempFolder::~TempFolder() {
  // The current folder must be left first, as Windows does not remove a folder that is a process's
  // current one.
  if (!previous_.empty()) (void)windowsSetCurrentFolder(previous_);
  if (path_.empty()) return;
  // A read-only file or folder would stop the removal, as a folder without
  // write permission does on POSIX.
  std::error_code error;
  for (std::filesystem::recursive_directory_iterator it(fsPath(path_), error), end; !error && it != end;
       it.increment(error))
    SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
  std::filesystem::remove_all(fsPath(path_), error);
}

#else

static int removeEntry(const char* path, const struct stat*, int, struct FTW*) {
  chmod(path, 0700);
  return remove(path);
}

TempFolder::TempFolder() {
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd)) previous_ = cwd;
  const char* base = getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/vq_test_XXXXXX";
  // mkdtemp writes the final name over the X's, so it needs a writable, zero-terminated copy.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data())) path_ = buffer.data();
  // When mkdtemp failed, path_ is empty and chdir fails on it too, so an empty path() is the sign
  // of failure.
  if (chdir(path_.c_str()) != 0) path_.clear();
}

TempFolder::~TempFolder() {
  if (!previous_.empty() && chdir(previous_.c_str()) != 0) {
    // Nothing more to do: the next test makes its own folder current.
  }
  // FTW_DEPTH visits a folder's contents before the folder, which remove() needs to find empty;
  // FTW_PHYS keeps the walk from following links out of the tree.
  if (!path_.empty()) nftw(path_.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

#endif
