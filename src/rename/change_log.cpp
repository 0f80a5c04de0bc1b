// The change log. The file opens at the first line written and stays open
// for the rest of the walk (the run closes it afterwards); lines accumulate
// across runs.
#include "rename/change_log.h"

#include <cstdio>
#include <string>

#include "rename/naming.h"
#include "run/report_file.h"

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

std::string changeLine(bool reversed, const std::string& oldName, const std::string& newName) {
  if (reversed) return "O: \"" + oldName + "\"  N: \"" + newName + "\"\n";
  return "N: \"" + newName + "\"  O: \"" + oldName + "\"\n";
}

}  // namespace

void logChange(const RunContext& context, const char* sourceName, const char* dbName) {
  const RunOptions& options = context.options;
  if (!options.logChanges) return;
  const std::string newName = reshapeSeparators(dbName ? dbName : "", options);
  const std::string oldName = withoutExtension(sourceName ? sourceName : "");
  if (!options.logAllChanges && oldName == newName) return;

  FILE* log = walkReportFile(context.state, context.state.changeLog, kChangeLogName);
  if (!options.quiet) context.console().write(changeLine(options.logReversed, oldName, newName));
  // A file name with a line end in it must not forge lines of the log, nor
  // may a separator character from the command line.
  if (log)
    std::fputs(changeLine(options.logReversed, reportSafeName(oldName), reportSafeName(newName)).c_str(),
               log);
}
