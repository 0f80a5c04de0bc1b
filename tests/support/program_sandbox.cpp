#include "support/program_sandbox.h"

#include <sys/stat.h>
#include <sys/wait.h>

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

RunResult ProgramSandbox::run(const std::string& arguments, const std::string& folder) const {
  const std::string command = "cd '" + folder + "' && '" + programFolder() + "/VellQor' " + arguments +
                              " >'" + root() + "/out/stdout' 2>'" + root() + "/out/stderr' </dev/null";
  // A run that never gets to write its output must not pass off the last
  // run's output as its own.
  std::remove((root() + "/out/stdout").c_str());
  std::remove((root() + "/out/stderr").c_str());
  RunResult result;
  int raw = std::system(command.c_str());
  if (raw != -1 && WIFEXITED(raw)) result.status = WEXITSTATUS(raw);
  result.out = readText(root() + "/out/stdout");
  result.err = readText(root() + "/out/stderr");
  return result;
}
