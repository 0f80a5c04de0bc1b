/*
 * Builds the text of the CSV report by appending to a string the caller owns. appendCsvRow sends
 * free text through appendCsvField, which cleans, guards and quotes it, while numbers and
 * container words go in directly because they contain no comma or quote.
 */
#include "reports/csv_report.h"

#include <cstdio>

#include "reports/report_text.h"
#include "common/banned.h"

namespace {

constexpr const char* kRowEnd = "\r\n";

bool looksLikeFormula(const std::string& text) {
  return !text.empty() && (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@');
}

}  // namespace

// The column order here must match the order of the appends in appendCsvRow.
std::string csvHeaderRow() {
  return std::string("path,size,crc32,container,member,status,catalogue name,action,new path") + kRowEnd;
}

void appendCsvField(std::string& out, std::string_view text) {
  std::string clean = cleanReportText(text);
  // Comes before quoting so that the apostrophe lands inside the quotes: =a,b is written as
  // "'=a,b".
  if (looksLikeFormula(clean)) clean.insert(clean.begin(), '\'');
  if (clean.find_first_of(",\"") == std::string::npos) {
    out += clean;
    return;
  }
  out += '"';
  for (char c : clean) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

void appendCsvRow(std::string& out, const FileRecord& record, bool dryRun) {
  char number[32];
  appendCsvField(out, record.path);
  std::snprintf(number, sizeof number, "%llu", static_cast<unsigned long long>(record.size));
  out += ',';
  out += number;
  out += ',';
  // An unknown CRC leaves the field empty but keeps its comma, so later columns do not shift.
  if (record.crcKnown) {
    std::snprintf(number, sizeof number, "%08lx", static_cast<unsigned long>(record.crc));
    out += number;
  }
  out += ',';
  out += containerText(record.container);
  out += ',';
  appendCsvField(out, record.member);
  out += ',';
  appendCsvField(out, statusText(record));
  out += ',';
  appendCsvField(out, record.catalogueName);
  out += ',';
  appendCsvField(out, actionText(record, dryRun));
  out += ',';
  appendCsvField(out, record.newPath);
  out += kRowEnd;
}
