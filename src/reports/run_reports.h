// The reports a user asks for by name (--csv, --html, --fixdat): one row per
// file the walk met, a page of the collection against its catalogue, and a
// DAT of what is still missing. Each is written whole: under a temporary
// name beside its place, renamed over it once complete (never through a
// link), so a run that dies leaves the previous version.
//
// Calling sequence: begin() before the walk (the CSV is written row by row
// as files are met, so the rows need not be kept), record() for each file
// the walk met, in walk order, finish() once the have state is final.
#pragma once

#include <string>

#include "context/run_context.h"
#include "platform/platform.h"
#include "reports/file_record.h"
#include "reports/html_report.h"

struct ReportRequest {
  std::string csvPath;  // empty: not asked for
  std::string htmlPath;
  std::string fixdatPath;
};

class RunReports {
 public:
  RunReports(const RunContext& context, ReportRequest request, bool dryRun);
  ~RunReports();
  RunReports(const RunReports&) = delete;
  RunReports& operator=(const RunReports&) = delete;

  // Whether any report needs the walk's records.
  [[nodiscard]] bool wantsRecords() const;
  void begin();
  void record(FileRecord record);
  void finish();

 private:
  const RunContext& context_;
  ReportRequest request_;
  bool dryRun_;
  Replacement csv_;
  bool csvOpen_ = false;
  RunDigest digest_;
  bool walked_ = false;
};

// Today's date as YYYY-MM-DD, local time.
[[nodiscard]] std::string reportDate();
