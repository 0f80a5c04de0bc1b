/*
 * Prints the program's opening and closing texts and answers the long options. printUsage and
 * printHelp share one banner and one screen writer; a ConsoleSide picks the stream, and a flag
 * decides whether the screen stops for Enter. answerLongOption turns a parsed request into printed
 * output plus an exit status, handing the demo to makeDemoCollection. Nothing is kept between
 * calls: the texts come from constant tables, and the numbers from the catalogue passed in.
 */
#include "front/usage.h"

#include <string>

#include "common/safe_text.h"
#include "db/rom_database.h"
#include "front/demo.h"
#include "front/exit_codes.h"
#include "front/long_options.h"
#include "run/run_options.h"
#include "common/banned.h"

namespace {

// The pause reads one line into a buffer of this size; whatever is typed
// beyond it stays unread, since nothing else reads standard input.
constexpr int kPauseLineSize = 16;

// Display text only: writeUsageScreen alone reads the table built from it, in table order, so an
// edit there changes the screen and not which words a run accepts.
struct OptionLine {
  const char* word;
  const char* description;
};

constexpr OptionLine kOptionLines[] = {
    {"rename", "rename ROMs"},
    {"move", "move ROMs"},
    {"scan", "generate listing of all ROMs [w/dirs]"},
    {"scannew", "generate listing of unknown ROMs [w/dirs]"},
    {"list", "lists ROMs you have/need [w/dirs]"},
    {"audit", "prints names not matching any line in Vellinfo.cfg"},
    {"inplace", "renames files in same dir, not making 'Ren' dir"},
    {"changes", "log rename/move operations (- reverses)"},
    {"changesnew", "log rename/move operations that change a filename"},
    {"dirs", "move to dirs using Vellinfo.cfg info"},
    {"quiet", "suppress most non-error messages"},
    {"sepX", "replaces space in filenames with char X"},
    {"deep", "adds more detail to scanfiles where applicable"},
    {"force63", "force all filenames into Joliet CD format"},
};

// The worked examples that end --help; the manual page's EXAMPLES show the
// same ones (a test holds the two together).
struct Example {
  const char* command;
  const char* what;
};

// The program name is spelled out in these strings rather than taken from kProgramName, so a
// change of that constant does not reach them.
constexpr Example kExamples[] = {
    {"VellQor rename changes --dry-run", "preview a rename: every move it would make, nothing changed"},
    {"VellQor rename dirs changes", "rename into the category folders of VellInfo.cfg, logging each change"},
    {"VellQor list", "list what you have and what you miss (QorHave.txt, QorMiss.txt)"},
    {"VellQor scand", "list every image in this folder and all below it (QorScan.txt)"},
    {"VellQor scand --threads=4", "the same, read and identified by four threads"},
};

void waitForEnter(Console& console) {
  console.writeError("Hit ENTER to continue ");
  char line[kPauseLineSize];
  // fgets stores at most 15 characters and the closing null, so a bare Enter takes 2 of the 16
  // bytes. The text is never looked at.
  if (!std::fgets(line, sizeof line, stdin)) {
    // End of input (or a closed stream) continues just as Enter does.
  }
}

}  // namespace

void printBanner(ConsoleSide out) {
  out.put(formatted("%s: Game Boy ROM collection keeper by the %s developers V %s\n", kProgramName,
                    kProgramName, kVersion));
  out.put("Every cartridge image named, sorted and accounted for.\n");
}

namespace {

// The screen after the banner. With the pause it is the screen of a run
// without a mode, which waits for Enter half-way; without it, the --help
// answer, which must never wait on standard input.
void writeUsageScreen(ConsoleSide out, bool pause) {
  out.put(
      formatted("Usage: %s [rename|move|scan[d]|scannew[d]|list[d]|audit[2]%s\n"
                "       [changes[-]] [changesnew[-]] [quiet] [dirs|inplace] [deep] [sep_]",
                kProgramName, ""));
  // The usage text has no line end of its own: the first one here closes it, the second leaves a
  // blank line.
  out.put("\n\n");
  // The column is 11 wide and the longest word, changesnew, has 10 letters, so the equals signs
  // line up. A word over 11 would not be cut but would push its sign to the right.
  for (const OptionLine& line : kOptionLines) out.put(formatted("%-11s= %s\n", line.word, line.description));
  if (pause) waitForEnter(out.console());
  out.put("\n");
  out.put("Several output files are created depending on selected options:\n");
  out.put("\n");
  std::string dbName = std::string(kProgramName) + ".db";
  out.put(formatted("%-13s= database of scanned ROMs\n", dbName.c_str()));
  out.put(formatted("%-13s= ROMs missing (if in rename/move/list mode)\n", "QorMiss"));
  out.put(formatted("%-13s= ROMS present (if in rename/move/list mode)\n", "QorHave"));
  out.put(formatted("%-13s= log of 'scan' and 'scannew'\n", "QorScan"));
  out.put(formatted("%-13s= log of 'changes' and 'changesnew'\n", "QorLog"));
  out.put(formatted("%-13s= log of ZIP errors\n", "Vell_ZIP"));
  out.put("\n");
}

}  // namespace

void printUsage(const RunOptions& options, Console& console) {
  // The second argument true means standard error, hence the negation: bannerToStdout set gives
  // false, standard output. The screen below goes to standard error either way.
  printBanner(ConsoleSide(console, !options.bannerToStdout));
  writeUsageScreen(ConsoleSide(console, true), true);
}

void printHelp(Console& console) {
  printBanner(ConsoleSide(console, false));
  writeUsageScreen(ConsoleSide(console, false), false);
  // Passed to write and not to say, whose first argument is a format: a percent sign in this text
  // is then printed as it stands.
  console.write(longOptionHelpText());
  console.say("More in the manual page: man %s\n", kProgramName);
  console.write("\nExamples:\n");
  for (const Example& example : kExamples) console.say("  %s\n      %s\n", example.command, example.what);
}

void printStatistics(const RunOptions& options, const Catalogue& catalogue, Console& console) {
  if (options.messMode != 0) return;
  TableStatistics stats = catalogue.statistics();
  std::string unclassedPart;
  // With 12 unclassed of 900 the line begins "Stats: 900 entries (12 unclassed), "; with none the
  // part stays empty and it reads "Stats: 900 entries, ".
  if (stats.unclassed > 0) unclassedPart = " (" + std::to_string(stats.unclassed) + " unclassed)";
  console.say("\nStats: %d entries%s, %d redumps, %d hacks/trainers, %d bad/overdumps\n", stats.entries,
              unclassedPart.c_str(), stats.redumps, stats.hacks, stats.badDumps);
}

// The switch has no default, so an option added without a case of its own would leave it as kNone
// does and give -1.
int answerLongOption(const LongOptionRequest& request, Console& console) {
  switch (request.option) {
    case LongOption::kHelp:
      printHelp(console);
      return kExitOk;
    case LongOption::kDemo:
      return makeDemoCollection(request.word, request.dryRun, console);
    case LongOption::kShowVersion:
      printVersion(console);
      return kExitOk;
    case LongOption::kUnknown:
      if (request.suggestion.empty()) {
        console.warn("Unknown option %s; see --help\n", safeName(request.word).c_str());
      } else {
        console.warn("Unknown option %s: did you mean %s?\n", safeName(request.word).c_str(),
                     safeName(request.suggestion).c_str());
      }
      return kExitUsage;
    // Unlike kUnknown, this case prints the suggestion without testing for an empty one, so a
    // request of this kind must carry it.
    case LongOption::kDashless:
      console.warn("Unknown word %s: did you mean %s?\n", safeName(request.word).c_str(),
                   safeName(request.suggestion).c_str());
      return kExitUsage;
    case LongOption::kNone:
      break;
  }
  return -1;
}
