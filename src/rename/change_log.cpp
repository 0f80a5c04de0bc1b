// The change log. The file opens at the first line written and stays open
// for the rest of the walk (the run closes it afterwards); lines accumulate
// across runs.
#include "rename/change_log.h"

#include <cstdio>
#include <string>

#include "rename/rename.h"
#include "run/report_file.h"
#include "run/run_options.h"
#include "run/run_state.h"

// Last: its macros must not reach the headers above.
#include "common/banned.h"

namespace {

constexpr const char* kChangeLogName = "QorLog";

// The source name without its extension: a name whose only dot is its first
// character stays whole, a name ending in a dot loses just that dot.
std::string withoutExtension(const std::string& name) {
  std::string::size_type dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name;
  return name.substr(0, dot);
}

std::string changeLine(const std::string& oldName, const std::string& newName) {
  if (gOptions.logReversed) return "O: \"" + oldName + "\"  N: \"" + newName + "\"\n";
  return "N: \"" + newName + "\"  O: \"" + oldName + "\"\n";
}

}  // namespace

void logChange(const char* sourceName, const char* dbName) {
  if (!gOptions.logChanges) return;
  const std::string newName = reshapeSeparators(dbName ? dbName : "");
  const std::string oldName = withoutExtension(sourceName ? sourceName : "");
  if (!gOptions.logAllChanges && oldName == newName) return;

  FILE* log = walkReportFile(gRunState.changeLog, kChangeLogName);
  if (!gOptions.quiet) std::fputs(changeLine(oldName, newName).c_str(), stdout);
  // A file name with a line end in it must not forge lines of the log, nor
  // may a separator character from the command line.
  if (log) std::fputs(changeLine(reportSafeName(oldName), reportSafeName(newName)).c_str(), log);
}
