// Splits the input at zero bytes into command-line arguments and reads them
// as a run does: the long options first (the table's, unknown ones and ours
// without their dashes), then every recognition rule, the clash
// checks and the mode count. Each argument gets an allocation of exactly its
// own length, so a rule that looks past the end of a short word reads
// outside it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <string>

#include "front/arguments.h"
#include "front/long_options.h"
#include "scan/identify_ahead.h"
#include "support/quiet_console.h"
#include "common/banned.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::unique_ptr<char[]>> words;
  size_t start = 0;
  for (size_t i = 0; i <= size; ++i) {
    if (i < size && data[i] != 0) continue;
    auto word = std::make_unique<char[]>(i - start + 1);
    if (i > start) std::memcpy(word.get(), data + start, i - start);
    word[i - start] = '\0';
    words.push_back(std::move(word));
    start = i + 1;
  }
  static char programName[] = "VellQor";
  std::vector<char*> argv{programName};
  for (auto& word : words) argv.push_back(word.get());
  argv.push_back(nullptr);

  const int argc = static_cast<int>(argv.size() - 1);
  const LongOptionRequest request = findLongOption(argc, argv.data());
  // A refused word is named: an unknown one begins with '-', one without its
  // dashes does not and comes with the option it stands for.
  const std::string& word = request.word;
  if (request.option == LongOption::kUnknown && (word.empty() || word[0] != '-')) __builtin_trap();
  if (request.option == LongOption::kDashless &&
      (word.empty() || word[0] == '-' || request.suggestion.compare(0, 2, "--") != 0))
    __builtin_trap();
  (void)asksForDryRun(argc, argv.data());
  std::string badWord;
  const int threads = askedThreadCount(argc, argv.data(), badWord);
  if (threads < -1 || threads > kMaxThreads || (threads == -1) != !badWord.empty()) __builtin_trap();

  RunOptions options;
  QuietConsole console;
  readArguments(argc, argv.data(), options, console);
  const bool clash = applyClashChecks(options);
  const int modes = countModes(options);
  // A clash is what messMode 2 means, and five flags plus messMode bound the count.
  if (clash != (options.messMode == 2) || modes < 0 || modes > 7) __builtin_trap();
  // The "convert" word answers on standard output; keep it from piling up.
  std::fflush(stdout);
  return 0;
}
