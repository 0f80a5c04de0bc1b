/*
 * Writes the CSV while the walk runs, and the HTML page and the DAT once it is over. The CSV file
 * stays open from begin() to finish(), while records for the page are gathered in a digest. The
 * page and the DAT take their entries from the catalogue as it stands when finish() is called. A
 * report that cannot be started is told and skipped, and the others still go ahead.
 */
#include "reports/run_reports.h"

#include <cstdio>
#include <ctime>
#include <utility>

#include "common/program_names.h"
#include "config/category_config.h"
#include "platform/platform_texts.h"
#include "reports/csv_report.h"
#include "reports/fixdat.h"
#include "reports/missing_list.h"
#include "run/report_file.h"
#include "run/run_state.h"
#include "common/banned.h"

namespace {

// A name given on the command line is taken against the start folder: the
// walk changes folders, and the file is finished after it.
std::string placeOf(const RunState& state, const std::string& path) {
  // A leading separator or a colon in second place ("C:...") marks a path that is not joined to
  // the start folder. An empty path also comes back as it is.
  if (path.empty() || isPathSeparator(path[0]) || (path.size() >= 2 && path[1] == ':')) return path;
  std::string folder = state.startDir;
  if (!folder.empty() && !isPathSeparator(folder.back())) folder += kPathSeparator;
  return folder + path;
}

// Tells and counts a failure itself, so callers only have to stop on false.
bool startReport(RunState& state, const std::string& path, Replacement& replacement) {
  const std::string place = placeOf(state, path);
  const int code = beginReplacement(place, false, replacement);
  if (code == kPlatformOk) return true;
  reportWriteFailure(state, "Cannot write", place, code);
  return false;
}

void writeWhole(RunState& state, const std::string& path, const std::string& contents) {
  Replacement replacement;
  if (!startReport(state, path, replacement)) return;
  std::fwrite(contents.data(), 1, contents.size(), replacement.file);
  // While a report batch is open this only hands the file over; the batch's commit puts it in
  // place.
  finishWholeReport(state, replacement);
}

std::string catalogueTitle() { return std::string(kSystemName) + " (" + kProgramName + " " + kVersion + ")"; }

std::string programTitle() { return std::string(kProgramName) + " " + kVersion; }

HtmlReportInput collectionInput(const RunContext& context, bool dryRun) {
  const Catalogue& catalogue = context.catalogue;
  HtmlReportInput input;
  input.catalogueName = catalogueTitle();
  input.date = reportDate();
  input.program = programTitle();
  input.dryRun = dryRun;
  for (const CategoryRule& rule : context.config.rules) {
    // Rules are copied in order up to the first empty pattern, so a rule's index in the
    // configuration is also its index here. The category number stored with each entry depends on
    // that.
    if (rule.pattern.empty()) break;
    input.categories.push_back({rule.pattern, rule.folder, rule.counted});
  }
  const int count = catalogue.entryCount();
  // Entries hold views of the catalogue's names, not copies, so the catalogue must outlive the
  // returned input.
  input.entries.reserve(static_cast<size_t>(count));
  for (int index = 0; index < count; ++index)
    input.entries.push_back({catalogue.entryName(index), catalogue.haveCount(index),
                             matchCategoryName(context.config, catalogue.entryName(index))});
  return input;
}

// The catalogue keeps no file extension: a colour image is a .gbc, any
// other a .gb, as the naming convention's [C] flag says.
std::vector<FixdatEntry> missingEntries(const RunContext& context) {
  const Catalogue& catalogue = context.catalogue;
  std::vector<FixdatEntry> entries;
  const int count = catalogue.entryCount();
  for (int index = 0; index < count; ++index) {
    // The same test as the missing list uses, so the DAT and QorMiss name the same entries.
    if (catalogue.isOwned(index) || isLeftOutOfMissing(context, index)) continue;
    FixdatEntry entry;
    entry.name = catalogue.entryName(index);
    entry.romName = entry.name + (isColourName(entry.name) ? ".gbc" : ".gb");
    entry.size = catalogue.entrySize(index);
    // A catalogue size of 0 stands for not known.
    entry.sizeKnown = entry.size != 0;
    entry.crc = catalogue.entryCrc(index);
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace

std::string reportDate() {
  // Read once, after the walk, by the one thread the run has then.
  const std::time_t now = std::time(nullptr);
  const std::tm* parts = std::localtime(&now);
  char text[32];
  if (!parts || std::strftime(text, sizeof text, "%Y-%m-%d", parts) == 0) return "unknown date";
  return text;
}

// The context is kept by reference and must outlive this object.
RunReports::RunReports(const RunContext& context, ReportRequest request, bool dryRun)
    : context_(context), request_(std::move(request)), dryRun_(dryRun) {}

RunReports::~RunReports() {
  // Still open here means finish() never ran: the partial CSV is given up, not put in place.
  if (csvOpen_) abandonReplacement(csv_);
}

// The DAT is left out because it needs only the catalogue's final have state.
bool RunReports::wantsRecords() const { return !request_.csvPath.empty() || !request_.htmlPath.empty(); }

void RunReports::begin() {
  // Set before the CSV is tried, so the page still gets the run's digest when the CSV is not asked
  // for or cannot be opened.
  walked_ = true;
  if (request_.csvPath.empty() || !startReport(context_.state, request_.csvPath, csv_)) return;
  csvOpen_ = true;
  const std::string header = csvHeaderRow();
  std::fwrite(header.data(), 1, header.size(), csv_.file);
}

void RunReports::record(FileRecord record) {
  if (csvOpen_) {
    std::string row;
    appendCsvRow(row, record, dryRun_);
    std::fwrite(row.data(), 1, row.size(), csv_.file);
  }
  // The record is moved from here, so the CSV row has to be built first.
  if (!request_.htmlPath.empty()) addToDigest(digest_, std::move(record));
}

void RunReports::finish() {
  if (csvOpen_) {
    // Cleared before the hand-over, so the destructor does not abandon a file that has already
    // been finished.
    csvOpen_ = false;
    finishWholeReport(context_.state, csv_);
  }
  if (!request_.htmlPath.empty()) {
    HtmlReportInput input = collectionInput(context_, dryRun_);
    // Without begin() the pointer stays null and the page has no run to describe.
    if (walked_) input.run = &digest_;
    writeWhole(context_.state, request_.htmlPath, renderHtmlReport(input));
  }
  if (!request_.fixdatPath.empty()) {
    const FixdatHeader header{catalogueTitle(), reportDate(), programTitle()};
    writeWhole(context_.state, request_.fixdatPath, formatFixdat(header, missingEntries(context_)));
  }
}
