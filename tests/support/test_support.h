// Shared test helpers: synthetic Game Boy images with a chosen CRC-32, a
// fresh temporary folder per test, small file helpers, a run of the test's
// own and a reset of what the process shares.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "context/run_context.h"
#include "db/rom_database.h"
#include "front/standard_console.h"
#include "rename/rename.h"
#include "run/report_file.h"
#include "scan/identify.h"
#include "scan/image_buffer.h"
#include "scan/scan_context.h"
#include "support/platform_fake.h"

using Bytes = std::vector<unsigned char>;

// Offset of the four bytes that forceCrc rewrites in a synthetic image
// (after the cartridge header, inside no signature field).
constexpr size_t kForgeOffset = 0x150;

// Rewrites the four bytes at offset so that the CRC-32 of the whole buffer
// becomes wanted. The CRC is affine in the data, so four free bytes reach
// any value.
void forceCrc(Bytes& data, size_t offset, uint32_t wanted);

// A synthetic image of `size` bytes with the logo bytes CE ED 66 66 at 0x104,
// filler derived from `seed`, the colour flag at 0x143 when asked, and the
// CRC-32 forced to `crc`.
Bytes makeImage(size_t size, uint32_t crc, uint32_t seed = 1, bool colour = false);

// The CRC-32 of a buffer (zlib), for expectations.
uint32_t crcOf(const Bytes& data);

// The CRC of table entry `index`, as a number.
uint32_t tableCrc(int index);
// Entry `index` as the table's source writes it: "crc8 name".
std::string tableText(int index);

// fopen for a UTF-8 name on every system.
FILE* openStdio(const std::string& path, const char* mode);
void writeFile(const std::string& path, const Bytes& data);
void writeText(const std::string& path, const std::string& text);
bool readFile(const std::string& path, Bytes& out);
// The file's bytes as text. On Windows a file whose every line ends with
// CRLF comes back with LF, as text mode reads it.
std::string readText(const std::string& path);
bool fileExists(const std::string& path);
// Names that differ only in case name one file (as on Windows' file systems).
#ifdef _WIN32
inline constexpr bool kNamesIgnoreCase = true;
#else
inline constexpr bool kNamesIgnoreCase = false;
#endif

// A path written with '/' in the form the program builds and prints on
// this system (kPathSeparator).
std::string nativePath(const std::string& path);
// Text written with LF line ends as a text report holds it on this system
// (kTextLineEnd), for files that mix it with lines the test wrote itself.
std::string textLines(const std::string& text);
// Hides a name the way the system does: on Windows the hidden attribute,
// on POSIX the leading dot the name must already have.
bool markHidden(const std::string& path);
// Makes one folder level on every system; false when it could not.
bool makeDirectory(const std::string& path);
// Relative paths of every regular file under root, sorted.
std::vector<std::string> listTree(const std::string& root);
// The lines of a text, without their line ends; a last line without one
// still counts.
std::vector<std::string> splitLines(const std::string& text);

// A catalogue in clrmamepro text written out as Logiqx XML (header name,
// games, roms with their fields), so that a test or a benchmark can give the
// same catalogue in both formats. Empty when the text does not parse.
std::string datAsLogiqx(const std::string& clrmamepro);

// The built-in table as the tests' runs identify against; resetSharedState
// clears its counters and key.
extern Catalogue gCatalogue;

// What the front hands down to a run, owned here for the tests that drive
// the layers below the front directly: options, configuration, state, the
// catalogue and one renamer. Each test builds its own, so nothing of one
// run leaks into the next.
struct TestRun {
  // The start and program folders are `folder` when one is given: reports
  // land there, never in the real home folder.
  explicit TestRun(const std::string& folder = std::string());
  // Closes the reports the run still holds open and lets go of its folder.
  ~TestRun();
  TestRun(const TestRun&) = delete;
  TestRun& operator=(const TestRun&) = delete;

  // The program's own console: what a test captures from the standard
  // streams is what the program would print.
  StandardConsole console;
  RunOptions options;
  CategoryConfig config;
  RunState state;
  RunContext context{options, config, state, gCatalogue};
  Renamer& renamer() { return *renamer_; }
  // What identification reads of the run, as the run hands it down.
  ScanContext scanContext() const { return ScanContext{options, config.extensionList, gCatalogue}; }

  // Starts over as a fresh run in `folder`, for a test that runs one case
  // after another: the reports of the last one are closed, and nothing of
  // its options, configuration, state or renamer is left.
  void restart(const std::string& folder);
  // The start and program folders become `folder`; nothing else changes.
  void moveTo(const std::string& folder);

  // The renamer fed with an entry's CRC text, as identification would hand
  // it the entry.
  int renameImage(const std::string& crcText, const std::string& sourceName, bool fromArchive = false,
                  WalkPass pass = WalkPass::kFirst);
  // The run's handling of one candidate identified in line, and of a result.
  void handleCandidate(const char* path, uint64_t size, ImageBuffer& buffer);
  void applyIdentification(const std::string& path, const Identification& result);

 private:
  std::unique_ptr<Renamer> renamer_ = std::make_unique<Renamer>(context);
};

// The program's console on the standard streams, for a test that reads what
// a function of the front prints by capturing them.
Console& streamConsole();

// Clears what every test shares with the others because the process has one
// of it: the table's counters and key (and the built-in table back in place
// after a DAT catalogue), and the platform seam's armed faults.
void resetSharedState();

// A fresh folder under the system's temporary folder, made current for the
// test's lifetime; the previous current folder is restored and the tree
// removed on destruction.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string previous_;
};

// A test that drives the layers below the front on a run of its own: a fresh
// folder made current, and a run (options, configuration, state, context,
// renamer) whose reports land in that folder, both living and dying with the
// test. Only what the process has one of is reset, in SetUp.
class RunTest : public ::testing::Test {
 protected:
  void SetUp() override { resetSharedState(); }
  void TearDown() override { resetPlatformFaults(); }

  int renameImage(const std::string& crcText, const std::string& sourceName, bool fromArchive = false,
                  WalkPass pass = WalkPass::kFirst) {
    return run_.renameImage(crcText, sourceName, fromArchive, pass);
  }
  void handleCandidate(const char* path, uint64_t size, ImageBuffer& buffer) {
    run_.handleCandidate(path, size, buffer);
  }
  void applyIdentification(const std::string& path, const Identification& result) {
    run_.applyIdentification(path, result);
  }

  // A case of a table that wants a fresh run in a fresh folder of its own.
  void freshRun(const std::string& folder) {
    resetSharedState();
    run_.restart(folder);
  }

  TempFolder folder_;
  TestRun run_{folder_.path()};
};
