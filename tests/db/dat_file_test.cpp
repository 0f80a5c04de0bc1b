// The two DAT readers over small catalogues and over every kind of damage,
// and the names that come out of them.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "db/dat_file.h"
#include "db/dat_names.h"
#include "support/test_support.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// One catalogue in both formats: the header's name, a game whose name comes
// after its rom, a rom with lower-case digits, one without a CRC, one in a
// game with a nested block the reader does not know.
const char* const kText =
    "clrmamepro (\n"
    "\tname \"Test - Set\"\n"
    "\tversion 1\n"
    ")\n"
    "game (\n"
    "\trom ( name \"Alpha (USA).gb\" size 32768 crc 0A1B2C3D md5 00 sha1 11 )\n"
    "\tname \"Alpha (USA)\"\n"
    ")\n"
    "game ( name Beta release ( name x region EUR ) rom ( name \"Beta.gbc\" size 65536 crc deadbeef status "
    "verified ) "
    ")\n"
    "game ( name \"Gamma\" rom ( name \"Gamma.gb\" size 1 status nodump ) )\n";

const char* const kXml =
    "<?xml version=\"1.0\"?>\n"
    "<!DOCTYPE datafile PUBLIC \"-//Logiqx//DTD ROM Management Datafile//EN\" "
    "\"http://www.logiqx.com/Dats/datafile.dtd\">\n"
    "<datafile>\n"
    "  <header><name>Test - Set</name><version>1</version></header>\n"
    "  <game name=\"Alpha (USA)\">\n"
    "    <rom name=\"Alpha (USA).gb\" size=\"32768\" crc=\"0A1B2C3D\" md5=\"00\" sha1=\"11\"/>\n"
    "  </game>\n"
    "  <game name=\"Beta\"><release name=\"x\" region=\"EUR\"/>"
    "<rom name=\"Beta.gbc\" size=\"65536\" crc=\"deadbeef\" status=\"verified\"/></game>\n"
    "  <game name=\"Gamma\"><rom name=\"Gamma.gb\" size=\"1\" status=\"nodump\"/></game>\n"
    "</datafile>\n";

// The line numbers are parameters because the two formats lay the same roms out differently;
// everything else must be equal. Gamma has no CRC but must still be in the list, with hasCrc
// false: dropping such roms is not the parser's job.
void expectTestSet(const DatContents& contents, int alphaLine, int betaLine) {
  EXPECT_EQ(contents.name, "Test - Set");
  // Stops this helper before roms[0] to roms[2] are indexed on a shorter list.
  ASSERT_EQ(contents.roms.size(), 3u);
  const DatRom& alpha = contents.roms[0];
  EXPECT_EQ(alpha.game, "Alpha (USA)");
  EXPECT_EQ(alpha.name, "Alpha (USA).gb");
  EXPECT_TRUE(alpha.hasSize && alpha.hasCrc);
  EXPECT_EQ(alpha.size, 32768u);
  EXPECT_EQ(alpha.crc, 0x0A1B2C3Du);
  EXPECT_EQ(alpha.md5, "00");
  EXPECT_EQ(alpha.sha1, "11");
  EXPECT_EQ(alpha.line, alphaLine);
  EXPECT_EQ(contents.roms[1].game, "Beta");
  EXPECT_EQ(contents.roms[1].crc, 0xDEADBEEFu);
  EXPECT_EQ(contents.roms[1].status, "verified");
  EXPECT_EQ(contents.roms[1].line, betaLine);
  EXPECT_FALSE(contents.roms[2].hasCrc);
}

TEST(DatFile, BothFormatsReadTheSameCatalogue) {
  DatContents text;
  DatError error;
  ASSERT_EQ(detectDatFormat(kText), DatFormat::kClrmamepro);
  ASSERT_TRUE(parseDat(kText, text, error)) << error.line << ": " << error.message;
  expectTestSet(text, 6, 9);
  // A byte order mark and blanks in front still say which format it is.
  ASSERT_EQ(detectDatFormat(std::string("\xEF\xBB\xBF \n") + kXml), DatFormat::kLogiqx);
  // The skip ends the test here, after the clrmamepro half and the format detection have been
  // checked; detection has to work even in a build that cannot parse XML.
  if (!logiqxSupported()) GTEST_SKIP() << "this build reads clrmamepro text only";
  DatContents xml;
  ASSERT_TRUE(parseDat(kXml, xml, error)) << error.line << ": " << error.message;
  expectTestSet(xml, 6, 8);
}

// The real catalogue, through the file reader, and its XML form give the
// same roms field for field.
TEST(DatFile, NoIntroCatalogueReadsAlikeInBothFormats) {
  DatContents text;
  std::string message;
  const std::string path = std::string(VQ_SOURCE_DIR) + "/data/sources/no-intro--game-boy.dat";
  ASSERT_TRUE(loadDatFile(path, text, message)) << message;
  EXPECT_EQ(text.name, "Nintendo - Game Boy");
  // A lower bound, so a catalogue that gains roms still passes while a reader that stops early
  // does not.
  ASSERT_GE(text.roms.size(), 2254u);
  if (!logiqxSupported()) GTEST_SKIP() << "this build reads clrmamepro text only";
  const std::string xmlText = datAsLogiqx(readText(path));
  DatContents xml;
  DatError error;
  // Calls the XML parser directly, so a failure here cannot come from format detection.
  ASSERT_TRUE(parseLogiqx(xmlText, xml, error)) << error.line << ": " << error.message;
  EXPECT_EQ(xml.name, text.name);
  // Equal lengths first, since the loop indexes both lists with the same i.
  ASSERT_EQ(xml.roms.size(), text.roms.size());
  for (size_t i = 0; i < text.roms.size(); ++i) {
    const DatRom& a = text.roms[i];
    const DatRom& b = xml.roms[i];
    // The line is left out of the comparison because it depends on the layout of each format;
    // status is not compared either.
    ASSERT_EQ(std::tie(a.game, a.name, a.size, a.hasSize, a.crc, a.hasCrc, a.md5, a.sha1),
              std::tie(b.game, b.name, b.size, b.hasSize, b.crc, b.hasCrc, b.md5, b.sha1))
        << a.name;
  }
}

// All openings come first, then all closings: nested("x (", ")", 2) gives "x (x ())". A depth of 0
// gives an empty string.
std::string nested(const char* open, const char* close, int depth) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += open;
  for (int i = 0; i < depth; ++i) text += close;
  return text;
}

// One damaged input with the 1-based line the error must name. The bytes are a std::string so that
// a case can contain zero bytes.
struct Damage {
  std::string bytes;
  int line;
  const char* words;  // part of the message
};

// Every case is taken for the format and refused at its line.
void expectRefused(const std::vector<Damage>& cases, DatFormat format) {
  for (const Damage& c : cases) {
    // Only the first 40 bytes go into the trace, because the deeply nested cases are megabytes
    // long: a million times "x (" and ")" is 4,000,000 bytes.
    SCOPED_TRACE(c.bytes.substr(0, 40));
    DatContents contents;
    DatError error;
    // A wrong format leaves the helper at once and the remaining cases do not run; the checks
    // below only record a failure and go on.
    ASSERT_EQ(detectDatFormat(c.bytes), format);
    EXPECT_FALSE(parseDat(c.bytes, contents, error));
    EXPECT_EQ(error.line, c.line);
    // Needed beside the search below: an empty c.words is found in any string, even an empty
    // message, so cases that leave the wording open rely on this line.
    EXPECT_FALSE(error.message.empty());
    EXPECT_NE(error.message.find(c.words), std::string::npos) << error.message;
  }
}

// Damage in clrmamepro text, including bytes that are no text at all: detection must still choose
// this format for them, and the parser then refuses them.
TEST(DatFile, DamageIsReportedWithItsLine) {
  expectRefused(
      {
          {std::string(kText).substr(0, 120), 6, "ends inside a block"},
          {"game (\n name \"x\n)\n", 2, "string not closed"},
          {"game ( rom ( name a crc 12 ) ) )\n", 1, "without a block"},
          {"game\nname x\n", 1, "expected '('"},
          {"game ( rom ( crc XYZ ) )", 1, "not a CRC-32"},
          {"game ( rom ( crc 123456789 ) )", 1, "not a CRC-32"},
          {"game (\nrom ( size 99999999999999999999 ) )", 2, "not a number"},
          {"game ( \"quoted\" x )", 1, "expected a key"},
          {"game ( name )", 1, "no value after name"},
          {std::string("\x00\x01\x02\xff\xfe", 5), 1, "unexpected byte 0x00"},
          {"\n\ngame ( name \x01 )", 3, "unexpected byte 0x01"},
          {nested("x (", ")", 1000000), 1, "nested too deep"},
      },
      DatFormat::kClrmamepro);
}

TEST(DatFile, XmlDamageIsReportedWithItsLine) {
  if (!logiqxSupported()) GTEST_SKIP() << "this build reads clrmamepro text only";
  expectRefused(
      {
          {std::string(kXml).substr(0, 260), 6, ""},  // cut inside a rom: expat's own words
          {"<datafile>\n<game name=\"a\">\n</datafile>\n", 3, "mismatched tag"},
          {"<datafile><game><rom crc=\"zz\"/></game></datafile>", 1, "not a CRC-32"},
          {"<datafile>\n<game><rom size=\"-1\"/></game></datafile>", 2, "not a number"},
          {"<softwarelist/>", 1, "not a Logiqx <datafile>"},
          {"<!DOCTYPE d [<!ENTITY a \"aaaa\">]>\n<datafile>&a;</datafile>", 1, "entity declarations"},
          {"<datafile>" + nested("<x>", "</x>", 1000000) + "</datafile>", 1, "nested too deep"},
          {"<datafile>\n\x01</datafile>", 2, ""},
      },
      DatFormat::kLogiqx);
}

// Checks the whole message, not a part of it. A path with folders is reported by its last
// component, and a line appears only when the parser found the damage.
TEST(DatFile, FilesAreRefusedWithTheirNameAndLine) {
  TempFolder folder;
  writeText("good.dat", kText);
  writeText("bad.dat", "game (\n name \"x\n)\n");
  // Well-formed, but its only rom has no CRC; the refusal comes from the file loader, which wants
  // at least one entry that can be matched.
  writeText("empty.dat", "clrmamepro ( name x )\ngame ( name a rom ( name a.gb size 1 ) )\n");
  DatContents contents;
  std::string message;
  EXPECT_TRUE(loadDatFile(folder.path() + "/good.dat", contents, message)) << message;
  const struct {
    std::string path;
    const char* message;
  } cases[] = {
      {folder.path() + "/bad.dat", "Cannot read DAT bad.dat line 2: string not closed on its line"},
      {"empty.dat", "Cannot read DAT empty.dat: no entry with a CRC-32"},
      {"absent.dat", "Cannot read DAT absent.dat: no such file"},
      {".", "Cannot read DAT .: not a regular file"},
  };
  for (const auto& c : cases) {
    DatContents refused;
    EXPECT_FALSE(loadDatFile(c.path, refused, message));
    EXPECT_EQ(message, c.message);
  }
#ifndef _WIN32
  // Nothing ever writes to this pipe, so a loader that opened it in blocking mode would hang here
  // instead of failing.
  ASSERT_EQ(mkfifo("fifo.dat", 0600), 0);
  EXPECT_FALSE(loadDatFile("fifo.dat", contents, message));
  EXPECT_EQ(message, "Cannot read DAT fifo.dat: not a regular file");
  // Sparse: refused by its length before a byte is read.
  FILE* big = openStdio("big.dat", "wb");
  ASSERT_NE(big, nullptr);
  // One byte past the limit. ftruncate extends the file without writing that much data.
  ASSERT_EQ(ftruncate(fileno(big), static_cast<off_t>(kDatFileLimit) + 1), 0);
  std::fclose(big);
  EXPECT_FALSE(loadDatFile("big.dat", contents, message));
  EXPECT_EQ(message, "Cannot read DAT big.dat: larger than 256 MiB");
#endif
}

// Compares the exact result only when expected is given; the rules below it hold for every raw
// name, whatever the outcome.
void expectSafeName(const std::string& raw, NameFix fix, const char* expected) {
  SCOPED_TRACE(raw);
  std::string safe;
  std::string why;
  EXPECT_EQ(makeSafeName(raw, safe, why), fix);
  if (expected != nullptr) {
    EXPECT_EQ(safe, expected);
  }
  EXPECT_LE(safe.size(), kDatNameLimit);
  EXPECT_EQ(safe.find_first_of("/\\:*?\"<>|{}\t\r\n"), std::string::npos);
  // A reason is given exactly when the name is left out: for kLeftOut the left side is true, so
  // why must not be empty; for kKept and kChanged it must be.
  EXPECT_NE(fix == NameFix::kLeftOut, why.empty());
}

// Device names count up to the first dot and without trailing blanks, whatever their case, so
// "con.x (USA)" and "LPT9 .gb" lose the dot, while "COM0" and "Conouts" are no devices. An
// accented e becomes a plain one whether it is one code point or a letter plus a combining mark.
// Letters without such a base form, cut-off UTF-8 and the overlong form of '/' leave the entry out
// instead of being guessed at.
TEST(DatNames, OutsideNamesBecomeSafeFileNames) {
  const struct {
    const char* raw;
    NameFix fix;
    const char* safe;
  } cases[] = {
      {"Tetris (World)", NameFix::kKept, "Tetris (World)"},
      {"../../evil", NameFix::kChanged, "evil"},
      {"a/b\\c:d", NameFix::kChanged, "a-b-c-d"},
      {"..", NameFix::kLeftOut, ""},
      {" . - ", NameFix::kLeftOut, ""},
      {"CON", NameFix::kChanged, "CON-"},
      {"con.x (USA)", NameFix::kChanged, "con-x (USA)"},
      {"LPT9 .gb", NameFix::kChanged, "LPT9 -gb"},
      {"COM0", NameFix::kKept, "COM0"},
      {"Console (USA)", NameFix::kKept, "Console (USA)"},
      {"bell\x07\tand\r\nbreak ", NameFix::kChanged, "bell and break"},
      {".hidden.", NameFix::kChanged, "hidden"},
      {"Pok\xC3\xA9mon", NameFix::kChanged, "Pokemon"},
      {"Poke\xCC\x81mon", NameFix::kChanged, "Pokemon"},
      {"\xE3\x83\x9D\xE3\x82\xB1\xE3\x83\xA2\xE3\x83\xB3", NameFix::kLeftOut, ""},
      {"Stra\xC3\x9F", NameFix::kLeftOut, ""},
      {"broken \xC3", NameFix::kLeftOut, ""},
      {"over\xC0\xAFlong", NameFix::kLeftOut, ""},
      // Each a single step away from a name kept as it is.
      {"Two  Blanks", NameFix::kChanged, "Two Blanks"},
      {"-Dash", NameFix::kChanged, "Dash"},
      {"Dot.", NameFix::kChanged, "Dot"},
      {"Blank ", NameFix::kChanged, "Blank"},
      {"Brace {x}", NameFix::kChanged, "Brace -x-"},
      {"Aux", NameFix::kChanged, "Aux-"},
      {"conout$.gb", NameFix::kChanged, "conout$-gb"},
      {"Conouts", NameFix::kKept, "Conouts"},
  };
  for (const auto& c : cases) {
    expectSafeName(c.raw, c.fix, c.safe);
  }
  // A name at the limit is cut, never left longer than a file name may be.
  std::string longName(kDatNameLimit - 1, 'x');
  // A cut at the limit would fall right after the blank, where a name may not end. The exact
  // result is left open with nullptr.
  longName.append(" .yy");
  expectSafeName(longName, NameFix::kChanged, nullptr);
  const std::string atLimit(kDatNameLimit, 'y');
  expectSafeName(atLimit, NameFix::kKept, atLimit.c_str());
  // One character over the limit is cut back to exactly the limit, and this counts as a change.
  expectSafeName(atLimit + "y", NameFix::kChanged, atLimit.c_str());
}

// Builds a rom with a CRC and a fixed size of 131072 bytes; a case without a CRC has to clear
// hasCrc afterwards.
DatRom rom(const char* game, const char* name, uint32_t crc, int line) {
  DatRom r;
  r.game = game;
  r.name = name;
  r.crc = crc;
  r.hasCrc = true;
  r.size = 131072;
  r.hasSize = true;
  r.line = line;
  return r;
}

// Entries are taken in file order, then rom order, and the first one with a CRC wins: "Again"
// repeats CRC 1 and "Other" repeats CRC 2, so both disappear. Names must differ without regard to
// case across all files, so the second and third "alpha (usa)" get [a1] and [a2].
TEST(DatNames, EntriesAreFirstWinsUniqueAndReported) {
  std::vector<LoadedDat> files(2);
  files[0].fileName = "one.dat";
  files[0].contents.roms = {rom("Alpha", "Alpha (USA).gb", 1, 3),
                            rom("g", "", 2, 4),
                            rom("Dup", "ALPHA (usa).gbc", 3, 5),
                            rom("x", "a/b.gb", 4, 6),
                            rom("y", "..", 5, 7),
                            rom("z", "Dr. Mario (World)", 6, 8),
                            rom("Again", "Again.gb", 1, 9),
                            rom("w", "Bell\x1b[2J.gb", 7, 10)};
  files[1].fileName = "two.dat";
  files[1].contents.roms = {rom("Other", "Other.gb", 2, 1), rom("New", "alpha (usa).gb", 8, 2)};
  files[1].contents.roms[0].hasCrc = true;
  // The CRC value 0 does not mark it as absent; only hasCrc does.
  DatRom noCrc = rom("n", "No crc.gb", 0, 3);
  noCrc.hasCrc = false;
  files[1].contents.roms.push_back(noCrc);
  std::vector<DatEntry> entries;
  std::vector<std::string> notes;
  nameDatEntries(files, entries, notes);
  std::vector<std::string> names;
  for (const DatEntry& entry : entries) names.push_back(entry.name);
  // An empty rom name falls back to the game's name, "g". Only a real extension is removed: "Dr.
  // Mario (World)" keeps everything after its dot.
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha (USA)", "g", "ALPHA (usa) [a1]", "a-b",
                                             "Dr. Mario (World)", "Bell [2J", "alpha (usa) [a2]"}));
  EXPECT_EQ(entries[1].crc, 2u);  // one.dat's, not two.dat's
  EXPECT_EQ(entries[0].size, 131072u);
  // Only changed or left-out names are noted, in reading order. Repeated CRCs, the rom without a
  // CRC and the fallback to "g" pass silently. The control byte is written as the text \x1b, so a
  // note never sends it to a terminal.
  EXPECT_EQ(notes, (std::vector<std::string>{
                       "DAT one.dat line 5: \"ALPHA (usa)\" named \"ALPHA (usa) [a1]\"",
                       "DAT one.dat line 6: \"a/b\" named \"a-b\"",
                       "DAT one.dat line 7: left out \"..\": nothing usable is left of it",
                       "DAT one.dat line 10: \"Bell\\x1b[2J\" named \"Bell [2J\"",
                       "DAT two.dat line 2: \"alpha (usa)\" named \"alpha (usa) [a2]\"",
                   }));
}

}  // namespace
