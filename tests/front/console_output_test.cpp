// What the real program prints to a terminal and to a file: the status line
// of a long walk appears only on a terminal and is always erased before
// anything else is printed, and lines on the two streams keep their order
// when both go to one file.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <regex>
#include <string>
#include <vector>

#include "support/program_sandbox.h"
#include "support/test_support.h"

namespace {

constexpr const char* kScanning = "Scanning ./";
constexpr const char* kExtensions = "/*.gb.sgb.gbc.cgb.boy";

// Two subfolders, each with one file its user cannot open (a line on
// standard error inside the walk) and one known image.
void layTree(const std::string& folder) {
  for (const char* sub : {"Sub1", "Sub2"}) {
    const std::string path = folder + "/" + sub;
    ASSERT_EQ(mkdir(path.c_str(), 0777), 0);
    ASSERT_EQ(chmod(path.c_str(), 0777), 0);
    writeFile(path + "/known.gb", makeImage(32768, tableCrc(0)));
    writeFile(path + "/closed_" + sub + ".gb", makeImage(32768, 0x1234u));
    ASSERT_EQ(chmod((path + "/closed_" + sub + ".gb").c_str(), 0), 0);
  }
}

class ConsoleOutput : public InstalledSandboxTest {
 protected:
  // A fresh copy of the tree in a folder of its own, so that no run sees
  // what an earlier one wrote.
  std::string freshTree() {
    const std::string folder = root_ + "/tree" + std::to_string(++trees_);
    EXPECT_TRUE(sandbox_->makeSharedFolder(folder));
    layTree(folder);
    return folder;
  }

  int trees_ = 0;
};

TEST_F(ConsoleOutput, ErrorLinesStayUnderTheirScanningLineInOneFile) {
  RunSetup merged = setup_;
  merged.mergeStderr = true;
  RunResult r = sandbox_->run("scand", freshTree(), merged);
  EXPECT_EQ(r.status, 0);
  std::vector<std::string> lines = splitLines(r.out);
  for (const char* sub : {"Sub1", "Sub2"}) {
    SCOPED_TRACE(sub);
    const std::string scanning = std::string(kScanning) + sub + kExtensions;
    size_t at = 0;
    while (at < lines.size() && lines[at] != scanning) ++at;
    ASSERT_LT(at + 1, lines.size()) << r.out;
    EXPECT_EQ(lines[at + 1], std::string("Cannot open closed_") + sub + ".gb") << r.out;
  }
  EXPECT_EQ(r.out.find("MB/s"), std::string::npos);
}

struct TerminalRun {
  int status = -1;
  std::string screen;  // everything the terminal received
};

// Runs the program on a pseudo-terminal of 200 columns, as the sandbox's
// user without write access; standard error goes to errorFile instead when
// one is given.
TerminalRun runOnTerminal(const ProgramSandbox& sandbox, const std::string& argument, bool quiet,
                          const std::string& folder, const std::string& errorFile) {
  // Everything the child needs is made before the fork.
  std::string program = sandbox.programFolder() + "/VellQor";
  std::vector<std::string> words{program, argument};
  if (quiet) words.push_back("quiet");
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::string config = "XDG_CONFIG_HOME=" + sandbox.root() + "/config";
  std::string path = "PATH=/usr/bin:/bin";
  char* envp[] = {config.data(), path.data(), nullptr};
  const bool asNobody = geteuid() == 0;

  TerminalRun run;
  winsize size{};
  size.ws_col = 200;
  size.ws_row = 50;
  int terminal = -1;
  pid_t child = forkpty(&terminal, nullptr, nullptr, &size);
  if (child < 0) return run;
  if (child == 0) {
    if (chdir(folder.c_str()) != 0) _exit(120);
    if (!errorFile.empty()) {
      int fd = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd < 0 || dup2(fd, STDERR_FILENO) < 0) _exit(122);
    }
    if (asNobody && (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
                     setresuid(65534, 65534, 65534) != 0))
      _exit(121);
    execve(program.c_str(), argv.data(), envp);
    _exit(123);
  }
  char buffer[4096];
  for (;;) {
    ssize_t got = read(terminal, buffer, sizeof buffer);
    if (got > 0) {
      run.screen.append(buffer, static_cast<size_t>(got));
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO: the program has closed its side
    }
  }
  close(terminal);
  int raw = 0;
  if (waitpid(child, &raw, 0) == child && WIFEXITED(raw)) run.status = WEXITSTATUS(raw);
  return run;
}

// Takes every status line out of the screen: one or more drawings, each
// "\r" and the status, then the erasing "\r", blanks, "\r". Counts the
// drawings, and fails when an erasure is narrower than what it erases.
std::string withoutStatusLines(const std::string& screen, int& drawings) {
  static const std::regex kStatus(
      "((?:\r[0-9]+ files, [0-9]+ images, [0-9]+\\.[0-9] MB/s  [^\r\n]*)+)\r( *)\r");
  std::string rest;
  size_t from = 0;
  drawings = 0;
  for (std::sregex_iterator it(screen.begin(), screen.end(), kStatus), end; it != end; ++it) {
    const std::smatch& m = *it;
    rest += screen.substr(from, static_cast<size_t>(m.position(0)) - from);
    from = static_cast<size_t>(m.position(0) + m.length(0));
    const std::string drawn = m.str(1);
    for (size_t start = 0; start < drawn.size();) {
      size_t next = drawn.find('\r', start + 1);
      if (next == std::string::npos) next = drawn.size();
      ++drawings;
      EXPECT_LE(next - start - 1, m.str(2).size()) << "an erasure leaves part of the line";
      start = next;
    }
  }
  return rest + screen.substr(from);
}

// Takes the closing summary out of the screen: the counts it shows (the
// time aside), or "" when there is none.
std::string withoutSummary(std::string& screen) {
  static const std::regex kSummary("([0-9,]+ files?: [^\r\n]* failed) \\([0-9]+\\.[0-9] s\\)\r\n");
  std::smatch m;
  if (!std::regex_search(screen, m, kSummary)) return "";
  const std::string counts = m.str(1);
  screen.erase(static_cast<size_t>(m.position(0)), static_cast<size_t>(m.length(0)));
  return counts;
}

std::string terminalLineEnds(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

TEST_F(ConsoleOutput, StatusLineOnlyWhereStandardErrorIsATerminal) {
  static const struct {
    const char* name;
    bool quiet;
    bool errorsToFile;
    bool statusShown;
  } cases[] = {
      {"terminal", false, false, true},
      {"terminal, quiet", true, false, false},
      {"standard error to a file", false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string errorFile = c.errorsToFile ? root_ + "/out/terminal_stderr" : "";
    TerminalRun onTerminal = runOnTerminal(*sandbox_, "scand", c.quiet, freshTree(), errorFile);
    ASSERT_EQ(onTerminal.status, 0) << onTerminal.screen;

    // The same run with both streams in one file is what the terminal must
    // show once the status lines are taken out.
    RunSetup reference = setup_;
    reference.mergeStderr = !c.errorsToFile;
    RunResult inFiles =
        sandbox_->run(std::string("scand") + (c.quiet ? " quiet" : ""), freshTree(), reference);
    ASSERT_EQ(inFiles.status, 0);
    ASSERT_NE((inFiles.out + inFiles.err).find("Cannot open closed_Sub1.gb"), std::string::npos);
    EXPECT_EQ(inFiles.out.find("MB/s"), std::string::npos);

    int drawings = 0;
    std::string rest = withoutStatusLines(onTerminal.screen, drawings);
    EXPECT_EQ(drawings > 0, c.statusShown);
    // Where the status line was, the run ends with its summary: the files
    // it could not open held no image. A file gets neither.
    EXPECT_EQ(withoutSummary(rest), c.statusShown ? "4 files: 2 images, 0 unknown, 2 skipped, 0 failed" : "");
    EXPECT_EQ(rest, terminalLineEnds(inFiles.out));
    EXPECT_EQ(rest.find("MB/s"), std::string::npos);
    if (c.errorsToFile) {
      EXPECT_EQ(readText(errorFile), inFiles.err);
    }
  }
}

// The summary of a rename counts what the run did with each image.
TEST_F(ConsoleOutput, TheSummaryCountsTheMovesOfARename) {
  const std::string folder = root_ + "/flat";
  ASSERT_TRUE(sandbox_->makeSharedFolder(folder));
  writeFile(folder + "/a.gb", makeImage(32768, tableCrc(0), 1));
  writeFile(folder + "/b.gb", makeImage(32768, tableCrc(0), 2));
  writeFile(folder + "/c.gb", makeImage(32768, 0x1234u, 3));
  writeText(folder + "/d.gb", "not an image");
  TerminalRun onTerminal = runOnTerminal(*sandbox_, "rename", false, folder, "");
  ASSERT_EQ(onTerminal.status, 0) << onTerminal.screen;
  int drawings = 0;
  std::string rest = withoutStatusLines(onTerminal.screen, drawings);
  EXPECT_EQ(withoutSummary(rest), "4 files: 3 images, 1 moved, 1 to QorDupes, 1 unknown, 1 skipped, 0 failed")
      << onTerminal.screen;
}

}  // namespace
