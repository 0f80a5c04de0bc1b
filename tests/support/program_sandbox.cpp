#include "support/program_sandbox.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/windows_impl.h"
#else
#include <sys/stat.h>
#include <sys/wait.h>
#endif

#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
namespace {
const std::string kProgramFile = std::string("/") + kSandboxProgramName;
bool makeSandboxFolder(const std::string& path) { return CreateDirectoryW(windowsPathOf(path).c_str(), nullptr); }
}  // namespace
#else
namespace {
const std::string kProgramFile = std::string("/") + kSandboxProgramName;
bool makeSandboxFolder(const std::string& path) { return mkdir(path.c_str(), 0700) == 0; }
}  // namespace
#endif

ProgramSandbox::ProgramSandbox() {
  if (root().empty()) {
    failure_ = "no temporary folder";
    return;
  }
  for (const char* folder : {"/prog", "/work", "/out"}) {
    if (!makeSandboxFolder(root() + folder)) {
      failure_ = std::string("cannot make ") + folder;
      return;
    }
  }
  Bytes program;
  if (!readFile(VQ_BINARY_PATH, program)) {
    failure_ = std::string("cannot read ") + VQ_BINARY_PATH;
    return;
  }
  const std::string copy = programFolder() + kProgramFile;
  writeFile(copy, program);
#ifndef _WIN32
  if (chmod(copy.c_str(), 0700) != 0) failure_ = "cannot make " + copy + " executable";
#endif
}

testing::AssertionResult ProgramSandbox::ready() const {
  if (failure_.empty()) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "program sandbox: " << failure_;
}

#ifdef _WIN32

// Windows has no shell words: the arguments go on the command line as typed,
// and the program splits them as every Windows program does.
RunResult ProgramSandbox::run(const std::string& arguments, const std::string& folder) const {
  const std::string outPath = root() + "/out/stdout";
  const std::string errPath = root() + "/out/stderr";
  std::remove(outPath.c_str());
  std::remove(errPath.c_str());
  RunResult result;
  SECURITY_ATTRIBUTES inherit = {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  auto create = [&](const std::string& path, DWORD access, DWORD disposition) {
    return CreateFileW(windowsPathOf(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  HANDLE in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                          nullptr);
  HANDLE out = create(outPath, GENERIC_WRITE, CREATE_ALWAYS);
  HANDLE err = create(errPath, GENERIC_WRITE, CREATE_ALWAYS);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  const std::wstring program = windowsPathOf(programFolder() + kProgramFile);
  std::wstring commandLine = L"\"" + program + L"\" " + wideFromUtf8(arguments);
  PROCESS_INFORMATION process = {};
  if (CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                     windowsPathOf(folder).c_str(), &startup, &process)) {
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    if (GetExitCodeProcess(process.hProcess, &status)) result.status = static_cast<int>(status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  for (HANDLE h : {in, out, err})
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  result.out = readText(outPath);
  result.err = readText(errPath);
  return result;
}

#else

RunResult ProgramSandbox::run(const std::string& arguments, const std::string& folder) const {
  const std::string command = "cd '" + folder + "' && '" + programFolder() + kProgramFile + "' " + arguments +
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

#endif
