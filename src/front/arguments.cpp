#include "front/arguments.h"

#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/platform_texts.h"
#include "common/banned.h"

namespace {

// Options are recognised by their first letter and a character or two at
// fixed positions, not by the whole word, so short forms and variants such as
// "r", "rescan" or "listd" work. The rule table below is the whole grammar.
constexpr size_t kNoPosition = static_cast<size_t>(-1);

// True when the argument has the wanted character (compared in upper case) at
// the position; a position at or beyond the end never matches.
bool hasAt(std::string_view argument, size_t position, char wanted) {
  if (position >= argument.size()) return false;
  return std::toupper(static_cast<unsigned char>(argument[position])) == wanted;
}

using ApplyRule = void (*)(std::string_view argument, RunOptions& options);

struct ArgumentRule {
  char firstLetter;              // upper case
  size_t testPosition;           // kNoPosition: no further test
  char testCharacter;            // upper case, or a digit or punctuation
  size_t exactLength;            // 0: any length
  ApplyRule apply;               // may be null
  const char* answer = nullptr;  // said when the word is read
};

void setBannerToStdout(std::string_view, RunOptions& o) { o.bannerToStdout = true; }

void setList(std::string_view a, RunOptions& o) {
  o.listMode = true;
  if (hasAt(a, 4, 'D')) o.listRecursive = true;
}

void setRename(std::string_view, RunOptions& o) { o.renameMode = true; }
void setDirs(std::string_view, RunOptions& o) { o.dirsMode = true; }
void setDeep(std::string_view, RunOptions& o) { o.deepMode = true; }

void setScan(std::string_view a, RunOptions& o) {
  o.scanMode = true;
  if (hasAt(a, 4, 'N')) {
    o.scanNewOnly = true;
    if (hasAt(a, 7, 'D')) o.scanRecursive = true;
  }
  if (hasAt(a, 4, 'D')) o.scanRecursive = true;
}

void setQuiet(std::string_view, RunOptions& o) { o.quiet = true; }

void setAudit(std::string_view a, RunOptions& o) {
  o.auditMode = true;
  if (hasAt(a, 5, '2')) o.audit2 = true;
  if (hasAt(a, 5, '3')) o.audit3 = true;
  if (hasAt(a, 5, '4')) o.audit4 = true;
  if (hasAt(a, 5, '5')) o.audit5 = true;
}

void setNoDb(std::string_view, RunOptions& o) { o.noDb = true; }
void setForce63(std::string_view, RunOptions& o) { o.force63 = true; }

void setNoSeparator(std::string_view, RunOptions& o) {
  o.separatorGiven = true;
  o.noSeparator = true;
}

// The separator is taken as typed: "sepN" and "sepn" give different names.
void setSeparator(std::string_view a, RunOptions& o) {
  o.separatorGiven = true;
  o.separatorChar = a[3];
}

void setChanges(std::string_view a, RunOptions& o) {
  o.logChanges = true;
  if (hasAt(a, 7, 'N')) {
    o.logAllChanges = false;
    if (hasAt(a, 10, '-')) o.logReversed = true;
  }
  if (hasAt(a, 7, '-')) o.logReversed = true;
}

// Format conversion is not offered for Game Boy images; the word gets a plain
// answer instead of being ignored like an unknown one.
constexpr const char* kCannotConvert = "Cannot convert this system to other formats\n";

void setMove(std::string_view a, RunOptions& o) {
  o.moveMode = true;
  o.renameMode = true;
  if (hasAt(a, 4, 'I')) o.fixedFolderMove = true;
}

void setMess(std::string_view, RunOptions& o) { o.messMode = 1; }

void setMessVariant(std::string_view, RunOptions& o) {
  o.messMode = 1;
  o.messVariant = true;
}

void setInplace(std::string_view, RunOptions& o) {
  o.renameMode = true;
  o.inplaceMode = true;
}

// Every argument is tested against every rule, in this order; rules never
// exclude one another ("sepn" is both a separator and scan mode).
// clang-format off
constexpr ArgumentRule kArgumentRules[] = {
    {'V', 6,           'N', 0, setBannerToStdout},
    {'L', kNoPosition, 0,   0, setList},
    {'R', kNoPosition, 0,   0, setRename},
    {'D', 3,           'S', 0, setDirs},
    {'D', 3,           'P', 0, setDeep},
    {'S', 3,           'N', 0, setScan},
    {'Q', kNoPosition, 0,   0, setQuiet},
    {'A', 4,           'T', 0, setAudit},
    {'N', 3,           'B', 0, setNoDb},
    {'F', 6,           '3', 0, setForce63},
    {'N', 4,           'P', 0, setNoSeparator},
    {'S', 2,           'P', 4, setSeparator},
    {'C', 1,           'H', 0, setChanges},
    {'C', 6,           'T', 0, nullptr, kCannotConvert},
    {'M', 2,           'V', 0, setMove},
    {'M', 8,           'S', 0, setMess},
    {'M', 4,           'C', 0, setMessVariant},
    {'I', 6,           'E', 0, setInplace},
};
// clang-format on

bool ruleMatches(const ArgumentRule& rule, std::string_view argument) {
  if (!hasAt(argument, 0, rule.firstLetter)) return false;
  if (rule.testPosition != kNoPosition && !hasAt(argument, rule.testPosition, rule.testCharacter))
    return false;
  if (rule.exactLength != 0 && argument.size() != rule.exactLength) return false;
  return true;
}

}  // namespace

void applyArgument(const char* argument, RunOptions& options, Console& console) {
  if (!argument) return;
  std::string_view text(argument, std::strlen(argument));
  for (const ArgumentRule& rule : kArgumentRules) {
    if (!ruleMatches(rule, text)) continue;
    if (rule.apply) rule.apply(text, options);
    if (rule.answer) console.write(rule.answer);
  }
}

bool argumentRuleReads(const char* argument) {
  if (!argument) return false;
  std::string_view text(argument, std::strlen(argument));
  for (const ArgumentRule& rule : kArgumentRules)
    if (ruleMatches(rule, text)) return true;
  return false;
}

void readArguments(int argc, char* const* argv, RunOptions& options, Console& console) {
  for (int i = 1; i < argc; ++i) applyArgument(argv[i], options, console);
}

bool applyClashChecks(RunOptions& options) {
  // Blanks turned into a path separator would send an image into folders
  // named by pieces of its title, and a control character would put line
  // ends into file names and logs; neither can be honoured.
  const unsigned char separator = static_cast<unsigned char>(options.separatorChar);
  const bool unfitSeparator = isPathSeparator(options.separatorChar) || separator < 0x20 || separator == 0x7F;
  bool clash = (options.separatorChar != ' ' && options.noSeparator) || unfitSeparator ||
               (options.dirsMode && options.inplaceMode) || (options.moveMode && options.inplaceMode);
  if (clash) options.messMode = 2;
  return clash;
}

int countModes(const RunOptions& options) {
  return options.messMode + (options.scanMode ? 1 : 0) + (options.renameMode ? 1 : 0) +
         (options.listMode ? 1 : 0) + (options.bannerToStdout ? 1 : 0) + (options.auditMode ? 1 : 0);
}
