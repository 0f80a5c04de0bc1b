// The HTML report: one self-contained page (inline CSS and SVG; no script,
// no font or picture fetched from anywhere) drawing the collection against
// its catalogue: owned and missing as numbers and bars, overall and by
// category of VellInfo.cfg, by region tag, by kind of dump and by colour,
// with the missing names of each group folded away in <details>; the
// duplicates owned; and what this run met and did (moves, damaged and
// unreadable files with their folders). It reads at a laptop's width and at
// a phone's, and prints.
//
// A pure function of the values below: the run gathers them, and the page
// is written whole like every other report.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "reports/file_record.h"

// A category of VellInfo.cfg. Missing entries of one that is not counted
// are left out of the missing figures, as they are left out of QorMiss.
struct ReportCategory {
  std::string pattern;
  std::string folder;
  bool counted = true;
};

struct ReportEntry {
  std::string_view name;  // the catalogue's name; must outlive the rendering
  int copies = 0;         // copies owned (0: missing)
  int category = -1;      // index into the categories, -1 for none
};

// What the run met and did, gathered one record at a time in walk order, so
// that the records themselves need not be kept.
struct RunDigest {
  size_t files = 0;
  std::array<size_t, kFileStatusCount> byStatus{};
  std::array<size_t, kFileActionCount> byAction{};
  std::vector<FileRecord> troubled;  // damaged, or not read
  std::vector<FileRecord> moved;     // moved (or, in a dry run, to be), and failed moves
};

void addToDigest(RunDigest& digest, FileRecord record);

struct HtmlReportInput {
  std::string catalogueName;
  std::string date;
  std::string program;  // "VellQor 1.00"
  std::vector<ReportCategory> categories;
  std::vector<ReportEntry> entries;
  const RunDigest* run = nullptr;  // null when the run walked nothing
  bool dryRun = false;
};

// The kind of dump a catalogue name's flags say.
enum class EntryKind { kVerified, kAlternate, kBadDump, kHackTrainer, kOther };

// The region code of a name: its first parenthesised tag when that is made
// of region codes ("U", "UE", "Tw"), else empty.
[[nodiscard]] std::string regionOf(std::string_view name);
[[nodiscard]] EntryKind kindOf(std::string_view name);
[[nodiscard]] bool isColourName(std::string_view name);

[[nodiscard]] std::string renderHtmlReport(const HtmlReportInput& input);
