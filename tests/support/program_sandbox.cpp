#include "support/program_sandbox.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

ProgramSandbox::ProgramSandbox() {
  if (root().empty()) {
    failure_ = "no temporary folder";
    return;
  }
  for (const char* folder : {"/prog", "/work", "/out"}) {
    if (mkdir((root() + folder).c_str(), 0700) != 0) {
      failure_ = std::string("cannot make ") + folder;
      return;
    }
  }
  Bytes program;
  if (!readFile(VQ_BINARY_PATH, program)) {
    failure_ = std::string("cannot read ") + VQ_BINARY_PATH;
    return;
  }
  const std::string copy = programFolder() + "/VellQor";
  writeFile(copy, program);
  if (chmod(copy.c_str(), 0700) != 0) failure_ = "cannot make " + copy + " executable";
}

testing::AssertionResult ProgramSandbox::ready() const {
  if (failure_.empty()) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "program sandbox: " << failure_;
}

namespace {

// Root passes every permission check, so a run that must be refused writing
// is made as nobody.
constexpr const char* kAsNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";

bool runningAsRoot() { return geteuid() == 0; }

}  // namespace

ProgramSandbox::~ProgramSandbox() {
  // A read-only prog/ could not be emptied when the temporary folder goes.
  if (!root().empty()) chmod(programFolder().c_str(), 0700);
}

RunResult ProgramSandbox::run(const std::string& arguments, const std::string& folder) const {
  return run(arguments, folder, RunSetup{});
}

RunResult ProgramSandbox::run(const std::string& arguments, const std::string& folder,
                              const RunSetup& setup) const {
  const std::string out = root() + "/out/stdout";
  const std::string err = root() + "/out/stderr";
  std::string input = " </dev/null";
  if (setup.stdinNeverEnds) {
    // Opened for reading and writing, the pipe has a writer for as long as
    // the program runs (the program itself), so it never reports its end.
    const std::string fifo = root() + "/out/stdin";
    if (access(fifo.c_str(), F_OK) != 0) mkfifo(fifo.c_str(), 0600);
    input = " <>'" + fifo + "'";
  }
  std::string prefix = setup.environment.empty() ? "" : setup.environment + " ";
  if (setup.withoutWriteAccess) prefix += withoutWriteAccessPrefix();
  const std::string errors = setup.mergeStderr ? " 2>&1" : " 2>'" + err + "'";
  const std::string command = "cd '" + folder + "' && " + prefix + "'" + programFolder() + "/VellQor' " +
                              arguments + " >'" + out + "'" + errors + input;
  // A run that never gets to write its output must not pass off the last
  // run's output as its own.
  std::remove(out.c_str());
  std::remove(err.c_str());
  RunResult result;
  int raw = std::system(command.c_str());
  if (raw != -1 && WIFEXITED(raw)) result.status = WEXITSTATUS(raw);
  result.out = readText(out);
  result.err = readText(err);
  return result;
}

std::string ProgramSandbox::withoutWriteAccessPrefix() const { return runningAsRoot() ? kAsNobody : ""; }

testing::AssertionResult ProgramSandbox::allowRunsWithoutWriteAccess() {
  if (!runningAsRoot()) {
    if (chmod(programFolder().c_str(), 0555) != 0) return testing::AssertionFailure() << "cannot close prog/";
    if (access(programFolder().c_str(), W_OK) == 0)
      return testing::AssertionFailure() << "prog/ stays writable";
    return testing::AssertionSuccess();
  }
  bool opened = chmod(root().c_str(), 0755) == 0 && chmod(programFolder().c_str(), 0755) == 0 &&
                chmod((programFolder() + "/VellQor").c_str(), 0755) == 0 &&
                chmod(workFolder().c_str(), 0777) == 0;
  if (!opened) return testing::AssertionFailure() << "cannot open the sandbox to nobody";
  const std::string probe = std::string(kAsNobody) + "sh -c \"test -x '" + programFolder() +
                            "/VellQor' && test -w '" + workFolder() + "' && ! test -w '" + programFolder() +
                            "'\" >/dev/null 2>&1";
  if (std::system(probe.c_str()) != 0)
    return testing::AssertionFailure() << "nobody cannot use the sandbox under " << root();
  return testing::AssertionSuccess();
}

bool ProgramSandbox::makeSharedFolder(const std::string& path) const {
  // chmod after mkdir: the umask would take the bits for others away.
  return mkdir(path.c_str(), 0777) == 0 && chmod(path.c_str(), 0777) == 0;
}
