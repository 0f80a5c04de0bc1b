// The missing list. Entries the user lacks in a category marked as not
// counted are left out of the list and out of the known total, so a
// collector who ignores, say, demos is not told they miss them.
#include "reports/missing_list.h"

#include <cstdio>
#include <string>
#include <vector>

#include "db/rom_database.h"
#include "run/report_file.h"

// Last: its macros must not reach the headers above.
#include "common/banned.h"

namespace {

constexpr const char* kMissingListName = "QorMiss";
constexpr const char* kUnitWord = "ROMS";

// With no category left out, no name needs matching: a run in an empty
// folder lists every entry, and matching each against every pattern would
// be most of its work.
bool leavesAnyOut(const CategoryConfig& config) {
  for (const CategoryRule& rule : config.rules) {
    if (rule.pattern.empty()) break;
    if (!rule.counted) return true;
  }
  return false;
}

}  // namespace

bool isLeftOutOfMissing(const RunContext& context, int index) {
  int rule = matchCategoryName(context.config, context.catalogue.entryName(index));
  return rule >= 0 && !context.config.rules[rule].counted;
}

void writeMissingList(const RunContext& context) {
  Console& console = context.console();
  const Catalogue& catalogue = context.catalogue;
  const int count = catalogue.entryCount();
  const bool matching = leavesAnyOut(context.config);
  std::vector<int> listed;
  listed.reserve(static_cast<size_t>(count));
  int excluded = 0;
  for (int index = 0; index < count; ++index) {
    if (catalogue.isOwned(index)) continue;
    if (matching && isLeftOutOfMissing(context, index))
      ++excluded;
    else
      listed.push_back(index);
  }
  const int missing = static_cast<int>(listed.size());
  std::string note;
  if (excluded > 0) note = " (" + std::to_string(excluded) + " excluded)";

  // Written whole and renamed into place, like the have list: a run that
  // dies half-way leaves the previous list, and a link planted at the name
  // is replaced rather than written through.
  Replacement list;
  if (!startWholeReport(context.state, kMissingListName, list)) return;
  char header[256];
  int n = std::snprintf(header, sizeof header, "You are missing %d of %d known %s (%s) %s%s\n\n", missing,
                        count - excluded, kSystemName, kVersion, kUnitWord, note.c_str());
  if (n < 0 || static_cast<size_t>(n) >= sizeof header) header[0] = '\0';
  console.write(header);
  std::fprintf(list.file, " %s", header);
  ReportBlock names(list.file);
  for (int index : listed) names.appendLine(catalogue.entryName(index));
  names.flush();
  finishWholeReport(context.state, list);
}
