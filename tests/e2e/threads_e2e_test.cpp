// Reading ahead on several threads must not change a single byte of what a
// run does: the same collection, run once with one thread and once with
// several, must give the same exit status, standard output, standard error,
// reports, moves and collection database, mode by mode.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "db/rom_database.h"
#include "support/program_sandbox.h"
#include "support/test_support.h"
#include "zip/zip_builder.h"

namespace {

using zipbuild::archiveOf;
using zipbuild::deflated;
using zipbuild::stored;
using Tree = std::map<std::string, Bytes>;

// A table entry from `from` on whose name can be a file name.
int fileSafeEntry(int from) {
  for (int i = from; i < gCatalogue.entryCount(); ++i) {
    const std::string name = gCatalogue.entryName(i);
    if (name.find_first_of("/\\:") == std::string::npos) return i;
  }
  return -1;
}

void put(const std::string& path, const Bytes& bytes) { writeFile(path, bytes); }

// Every kind of candidate a walk meets, in the start folder and below it:
// known images with copies and twins, images carrying each other's canonical
// name (an in-place rename parks one of each pair), unknown images, files
// that are no image or too small, archives good, refused and damaged, and a
// split image in two parts.
void buildCollection(const std::string& work, const std::string& program) {
  writeText(program + "/VellInfo.cfg", "[Qor]\nEXT=.gb.sgb.gbc.cgb.boy.1\n");
  for (const char* folder : {"/Sub", "/Sub/Deeper"}) ASSERT_TRUE(makeDirectory(work + folder));
  const int step = gCatalogue.entryCount() / 90;
  const char* extensions[] = {".gb", ".GB", ".gbc", ".sgb", ".cgb", ".boy"};
  for (int k = 0; k < 60; ++k) {
    const int index = k * step;
    const std::string folder = k % 5 == 0 ? "/Sub/" : k % 9 == 0 ? "/Sub/Deeper/" : "/";
    // Sizes from 4 KiB up to 160 KiB, so that workers finish out of order.
    const Bytes image = makeImage(4096 + 4096 * static_cast<size_t>((k * 7) % 40), tableCrc(index),
                                  100 + static_cast<uint32_t>(k), k % 2 == 1);
    put(work + folder + "rom" + std::to_string(k) + extensions[k % 6], image);
    if (k % 7 == 0)
      put(work + "/copy" + std::to_string(k) + ".gb", makeImage(8192, tableCrc(index), 500 + k));
    if (k % 11 == 0) put(work + "/twin" + std::to_string(k) + ".gbc", image);
  }
  for (int k = 0; k < 3; ++k) {
    const int a = fileSafeEntry(61 * step + 2 * k);
    const int b = fileSafeEntry(a + 1);
    put(work + "/" + gCatalogue.entryName(b) + ".gb",
        makeImage(4096, tableCrc(a), 900 + static_cast<uint32_t>(k)));
    put(work + "/" + gCatalogue.entryName(a) + ".gb",
        makeImage(4096, tableCrc(b), 950 + static_cast<uint32_t>(k)));
  }
  for (uint32_t u = 0; u < 12; ++u) {
    uint32_t crc = 0x5eed0000u + u * 7919u;
    while (gCatalogue.lookupCrc(crc) >= 0) ++crc;
    put(work + (u % 4 == 0 ? "/Sub/unknown" : "/unknown") + std::to_string(u) + ".gb",
        makeImage(4096, crc, u));
  }
  put(work + "/readme.txt.gb", Bytes(5000, 'x'));
  put(work + "/tiny.gb", Bytes(300, 'y'));
  put(work + "/notes.doc", Bytes(6000, 'z'));

  const int zipped = fileSafeEntry(70 * step);
  put(work + "/good.zip", archiveOf({deflated("in.gb", makeImage(65536, tableCrc(zipped), 7))}));
  put(work + "/unknown.zip", archiveOf({deflated("u.gb", makeImage(16384, 0x5eedf00du, 8))}));
  put(work + "/two.zip", archiveOf({stored("a.gb", makeImage(4096, tableCrc(71 * step), 9)),
                                    stored("b.gb", makeImage(4096, tableCrc(72 * step), 10))}));
  put(work + "/distro.zip", archiveOf({stored("emu.exe", Bytes(5000, 'e')),
                                       deflated("game.gb", makeImage(8192, tableCrc(73 * step), 11))}));
  Bytes damaged = archiveOf({deflated("bad.gb", makeImage(32768, tableCrc(74 * step), 12))});
  for (size_t i = 60; i < 90; ++i) damaged[i] ^= 0x5A;
  put(work + "/damaged.zip", damaged);
  put(work + "/cut.zip", Bytes(damaged.begin(), damaged.begin() + 100));
  put(work + "/Sub/inner.zip", archiveOf({deflated("i.gb", makeImage(4096, tableCrc(75 * step), 13))}));

  const Bytes split = makeImage(65536, tableCrc(76 * step), 14);
  put(work + "/split.1", Bytes(split.begin(), split.begin() + 32768));
  put(work + "/split.2", Bytes(split.begin() + 32768, split.end()));
}

struct Outcome {
  RunResult result;
  Tree work;
  Bytes database;
};

// The sandbox's own path appears in some lines; it is not part of what the
// run decided.
std::string withoutRoot(std::string text, const std::string& root) {
  for (size_t at = text.find(root); at != std::string::npos; at = text.find(root, at))
    text.replace(at, root.size(), "ROOT");
  return text;
}

Outcome runOnFreshCollection(const std::string& arguments, const RunSetup& setup = RunSetup{}) {
  Outcome outcome;
  ProgramSandbox sandbox;
  EXPECT_TRUE(sandbox.ready());
  buildCollection(sandbox.workFolder(), sandbox.programFolder());
  outcome.result = sandbox.run(arguments, sandbox.workFolder(), setup);
  outcome.result.out = withoutRoot(outcome.result.out, sandbox.root());
  outcome.result.err = withoutRoot(outcome.result.err, sandbox.root());
  for (const std::string& path : listTree(sandbox.workFolder()))
    readFile(sandbox.workFolder() + "/" + path, outcome.work[path]);
  readFile(sandbox.programFolder() + "/VellQor.db", outcome.database);
  return outcome;
}

void expectSameOutcome(const Outcome& several, const Outcome& one) {
  EXPECT_EQ(several.result.status, one.result.status);
  EXPECT_EQ(several.result.out, one.result.out);
  EXPECT_EQ(several.result.err, one.result.err);
  EXPECT_EQ(several.database, one.database);
  ASSERT_EQ(several.work.size(), one.work.size());
  for (const auto& [path, bytes] : one.work) {
    auto found = several.work.find(path);
    ASSERT_NE(found, several.work.end()) << path;
    EXPECT_TRUE(found->second == bytes) << path;
  }
  // The collection really exercised what it was built for.
  EXPECT_FALSE(one.result.out.empty());
}

TEST(ThreadsEndToEnd, EveryModeDoesTheSameWithOneThreadAndWithSeveral) {
  const char* modes[] = {"rename changes", "inplace changes", "rename dirs sep_ changes",
                         "move",           "listd",           "list",
                         "scan",           "scand deep",      "scannewd",
                         "rename quiet"};
  // A dry run reads ahead as a real run does, while its own moves change
  // what the disk looks like to the readers.
  for (const char* mode : modes) {
    for (const char* dry : {"", " --dry-run"}) {
      const std::string words = std::string(mode) + dry;
      SCOPED_TRACE(words);
      resetSharedState();
      const Outcome one = runOnFreshCollection(words + " --threads=1");
      const Outcome several = runOnFreshCollection(words + " --threads=4");
      expectSameOutcome(several, one);
    }
  }
}

// The sanitizers map far more address space than any limit below allows.
#if !defined(_WIN32) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Under a limit on address space, the most threads asked for start, read
// within one budget and end as one thread does: nothing aborts, nothing is
// reported differently, every state file is written.
TEST(ThreadsEndToEnd, UnderAMemoryLimitSixtyFourThreadsDoWhatOneDoes) {
  RunSetup limited;
  limited.addressSpaceLimit = 400u << 20;
  for (const char* mode : {"rename changes", "scand deep"}) {
    SCOPED_TRACE(mode);
    resetSharedState();
    const Outcome one = runOnFreshCollection(std::string(mode) + " --threads=1", limited);
    const Outcome many = runOnFreshCollection(std::string(mode) + " --threads=64", limited);
    EXPECT_EQ(one.result.status, 0) << one.result.err;
    expectSameOutcome(many, one);
  }
}
#endif

}  // namespace
