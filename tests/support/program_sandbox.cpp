#include "support/program_sandbox.h"

#include "front/run.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/windows_impl.h"
#else
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <vector>

ProgramSandbox::ProgramSandbox() {
  if (root().empty()) {
    failure_ = "no temporary folder";
    return;
  }
  for (const char* folder : {"/prog", "/work", "/out"}) {
    if (!makeDirectory(root() + folder)) {
      failure_ = std::string("cannot make ") + folder;
      return;
    }
  }
  Bytes program;
  if (!readFile(VQ_BINARY_PATH, program)) {
    failure_ = std::string("cannot read ") + VQ_BINARY_PATH;
    return;
  }
  const std::string copy = programFolder() + "/" + kSandboxProgramName;
  writeFile(copy, program);
#ifndef _WIN32
  if (chmod(copy.c_str(), 0700) != 0) failure_ = "cannot make " + copy + " executable";
#endif
}

testing::AssertionResult ProgramSandbox::ready() const {
  if (failure_.empty()) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "program sandbox: " << failure_;
}

RunResult ProgramSandbox::run(const std::string& arguments, const std::string& folder) const {
  return run(arguments, folder, RunSetup{});
}

RunResult runProgramInProcess(std::vector<std::string> words) {
  std::vector<char*> argv;
  std::string name = "VellQor";
  argv.push_back(name.data());
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  RunResult result;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  result.status = runProgram(static_cast<int>(words.size()) + 1, argv.data());
  std::fflush(stdout);
  result.out = testing::internal::GetCapturedStdout();
  result.err = testing::internal::GetCapturedStderr();
  return result;
}

namespace {

// Words separated by blanks; single quotes keep everything literally,
// double quotes keep blanks.
std::vector<std::string> shellWords(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  char quote = 0;
  for (char c : text) {
    if (quote) {
      if (c == quote) {
        quote = 0;
      } else {
        word += c;
      }
    } else if (c == '\'' || c == '"') {
      quote = c;
      inWord = true;
    } else if (c == ' ' || c == '\t') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

}  // namespace

#ifdef _WIN32

// Windows starts a program with one command line, which the program's C
// runtime splits into words; the shell words of a test are split here and
// quoted again the way that runtime reads them back.

namespace {

// One word of a command line as the C runtime reads it: quoted when it holds
// a blank or a quote or is empty; backslashes doubled only before a quote.
std::wstring commandLineWord(const std::string& word) {
  const std::wstring wide = wideFromUtf8(word);
  if (!wide.empty() && wide.find_first_of(L" \t\"") == std::wstring::npos) return wide;
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : wide) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, L'\\');
  return quoted + L"\"";
}

HANDLE inheritableFile(const std::string& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(windowsPathOf(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                     disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The assignments of RunSetup::environment, set in this process for the
// child to inherit and put back as they were afterwards.
class EnvironmentForRun {
 public:
  explicit EnvironmentForRun(const std::string& assignments) {
    for (const std::string& word : shellWords(assignments)) {
      size_t equals = word.find('=');
      if (equals == std::string::npos) continue;
      const std::wstring name = wideFromUtf8(word.substr(0, equals));
      wchar_t old[32768];
      DWORD n = GetEnvironmentVariableW(name.c_str(), old, 32768);
      saved_.push_back({name, n > 0 && n < 32768, std::wstring(old, n < 32768 ? n : 0)});
      SetEnvironmentVariableW(name.c_str(), wideFromUtf8(word.substr(equals + 1)).c_str());
    }
  }
  ~EnvironmentForRun() {
    for (const Saved& s : saved_) SetEnvironmentVariableW(s.name.c_str(), s.had ? s.value.c_str() : nullptr);
  }
  EnvironmentForRun(const EnvironmentForRun&) = delete;
  EnvironmentForRun& operator=(const EnvironmentForRun&) = delete;

 private:
  struct Saved {
    std::wstring name;
    bool had;
    std::wstring value;
  };
  std::vector<Saved> saved_;
};

}  // namespace

ProgramSandbox::~ProgramSandbox() = default;

RunResult ProgramSandbox::run(const std::string& arguments, const std::string& folder,
                              const RunSetup& setup) const {
  RunResult result;
  // Runs without write access are made only by tests that first asked
  // allowRunsWithoutWriteAccess, which says no on Windows.
  if (setup.withoutWriteAccess) {
    ADD_FAILURE() << "a run without write access has no Windows form here";
    return result;
  }
  const std::string out = root() + "/out/stdout";
  const std::string err = root() + "/out/stderr";
  // A run that never gets to write its output must not pass off the last
  // run's output as its own.
  (void)DeleteFileW(windowsPathOf(out).c_str());
  (void)DeleteFileW(windowsPathOf(err).c_str());

  HANDLE output = inheritableFile(out, GENERIC_WRITE, CREATE_ALWAYS);
  HANDLE errors = setup.mergeStderr ? output : inheritableFile(err, GENERIC_WRITE, CREATE_ALWAYS);
  HANDLE input = INVALID_HANDLE_VALUE;
  HANDLE inputWriter = nullptr;  // held open until the program ends: its input never ends
  if (setup.stdinNeverEnds) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    if (CreatePipe(&input, &inputWriter, &inherit, 0)) {
      SetHandleInformation(inputWriter, HANDLE_FLAG_INHERIT, 0);
    } else {
      input = INVALID_HANDLE_VALUE;
    }
  } else {
    input = inheritableFile("NUL", GENERIC_READ, OPEN_EXISTING);
  }

  std::wstring commandLine = commandLineWord(programFolder() + "\\" + kSandboxProgramName);
  for (const std::string& word : shellWords(arguments)) commandLine += L" " + commandLineWord(word);
  std::wstring start = wideFromUtf8(folder);
  for (wchar_t& c : start)
    if (c == L'/') c = L'\\';

  if (output != INVALID_HANDLE_VALUE && errors != INVALID_HANDLE_VALUE && input != INVALID_HANDLE_VALUE) {
    EnvironmentForRun environment(setup.environment);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = errors;
    PROCESS_INFORMATION process{};
    if (CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, start.c_str(),
                       &startup, &process)) {
      WaitForSingleObject(process.hProcess, INFINITE);
      DWORD code = 0;
      if (GetExitCodeProcess(process.hProcess, &code)) result.status = static_cast<int>(code);
      CloseHandle(process.hThread);
      CloseHandle(process.hProcess);
    }
  }
  for (HANDLE h : {output, setup.mergeStderr ? INVALID_HANDLE_VALUE : errors, input, inputWriter})
    if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  result.out = readText(out);
  result.err = readText(err);
  return result;
}

testing::AssertionResult ProgramSandbox::allowRunsWithoutWriteAccess() {
  return testing::AssertionFailure()
         << "runs without write access to the program's folder are made as another user, and Wine runs "
            "every program as the one user who owns the prefix";
}

bool ProgramSandbox::makeSharedFolder(const std::string& path) const { return makeDirectory(path); }

#else

namespace {

// Root passes every permission check, so a run that must be refused writing
// is made as nobody.
bool runningAsRoot() { return geteuid() == 0; }

}  // namespace

ProgramSandbox::~ProgramSandbox() {
  // A read-only prog/ could not be emptied when the temporary folder goes.
  if (!root().empty()) chmod(programFolder().c_str(), 0700);
}

// The program is started directly (fork and exec), never through a shell
// command line, so no folder or argument can be read as shell syntax.
RunResult ProgramSandbox::run(const std::string& arguments, const std::string& folder,
                              const RunSetup& setup) const {
  const std::string out = root() + "/out/stdout";
  const std::string err = root() + "/out/stderr";
  const std::string fifo = root() + "/out/stdin";
  if (setup.stdinNeverEnds && access(fifo.c_str(), F_OK) != 0) mkfifo(fifo.c_str(), 0600);
  const std::string program = programFolder() + "/" + kSandboxProgramName;
  std::vector<std::string> words = shellWords(arguments);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<std::string> assignments = shellWords(setup.environment);
  const bool asNobody = setup.withoutWriteAccess && runningAsRoot();
  // A run that never gets to write its output must not pass off the last
  // run's output as its own.
  std::remove(out.c_str());
  std::remove(err.c_str());
  RunResult result;
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(folder.c_str()) != 0) _exit(126);
    if (setup.startFolderVanishes && rmdir(folder.c_str()) != 0) _exit(126);
    // Opened for reading and writing, the pipe has a writer for as long as
    // the program runs (the program itself), so it never reports its end.
    int input = setup.stdinNeverEnds ? open(fifo.c_str(), O_RDWR) : open("/dev/null", O_RDONLY);
    int output = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int errors = setup.mergeStderr ? output : open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (input < 0 || output < 0 || errors < 0) _exit(126);
    dup2(input, 0);
    dup2(output, 1);
    dup2(errors, 2);
    for (std::string& assignment : assignments) putenv(assignment.data());
    if (setup.addressSpaceLimit != 0) {
      const rlimit limit{setup.addressSpaceLimit, setup.addressSpaceLimit};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
    }
    if (asNobody && (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
                     setresuid(65534, 65534, 65534) != 0))
      _exit(126);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int raw = 0;
  if (pid > 0 && waitpid(pid, &raw, 0) == pid && WIFEXITED(raw)) result.status = WEXITSTATUS(raw);
  result.out = readText(out);
  result.err = readText(err);
  return result;
}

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
  // Asked as nobody in a child of our own: the program can be run, the start
  // folder written and the program's folder not.
  const std::string program = programFolder() + "/VellQor";
  const std::string work = workFolder();
  const std::string prog = programFolder();
  pid_t pid = fork();
  if (pid == 0) {
    if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
        setresuid(65534, 65534, 65534) != 0)
      _exit(2);
    bool usable = access(program.c_str(), X_OK) == 0 && access(work.c_str(), W_OK) == 0 &&
                  access(prog.c_str(), W_OK) != 0;
    _exit(usable ? 0 : 1);
  }
  int raw = 0;
  if (pid <= 0 || waitpid(pid, &raw, 0) != pid || !WIFEXITED(raw) || WEXITSTATUS(raw) != 0)
    return testing::AssertionFailure() << "nobody cannot use the sandbox under " << root();
  return testing::AssertionSuccess();
}

bool ProgramSandbox::makeSharedFolder(const std::string& path) const {
  // chmod after mkdir: the umask would take the bits for others away.
  return mkdir(path.c_str(), 0777) == 0 && chmod(path.c_str(), 0777) == 0;
}

#endif  // _WIN32
