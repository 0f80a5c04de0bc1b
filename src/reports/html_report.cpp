/*
 * Turns the catalogue's entries, and optionally the digest of a run, into one HTML page with its
 * style inside, returned as a string. renderHtmlReport sorts the entries into groups by category,
 * region, kind and colour; addEntry counts each one as owned, left out or missing, and the row and
 * bar helpers draw those counts. For the parts about a run, addToDigest must have been given the
 * run's records first. The helpers append to one string, and some leave an element open for their
 * caller to close, so the order of calls is the structure of the page.
 */
#include "reports/html_report.h"

#include <algorithm>
#include <map>
#include <utility>

#include "reports/report_text.h"
#include "common/banned.h"

namespace {

// Kept to what every browser of the last years draws the same; the page is
// also well-formed XML (quoted attributes, closed elements), so any XML
// reader can take the numbers out of it.
constexpr const char* kStyle =
    "body{font:15px/1.4 system-ui,-apple-system,'Segoe UI',sans-serif;color:#1d1d1f;background:#fff;"
    "margin:0 auto;max-width:64em;padding:.6em 1em 2em}"
    "h1{font-size:1.35em;margin:.2em 0 0}"
    "h2{font-size:1.1em;margin:1.4em 0 .3em;padding-bottom:.15em;border-bottom:2px solid #ddd}"
    ".sub{color:#555;margin:0 0 .6em;font-size:.9em}"
    ".sum{display:grid;grid-template-columns:repeat(auto-fit,minmax(14em,1fr));gap:.5em}"
    ".box{border:1px solid #d4d4d4;border-radius:6px;padding:.35em .6em}"
    ".k{font-size:.8em;color:#555;text-transform:uppercase;letter-spacing:.04em}"
    ".n{font-size:1.7em;font-weight:700;line-height:1.15}"
    ".b{display:block;width:100%;height:.9em;margin:.2em 0}"
    ".r{display:grid;grid-template-columns:minmax(6em,15em) minmax(5em,1fr) minmax(7em,auto);"
    "gap:0 .7em;align-items:center;padding:.2em 0;border-top:1px solid #eee}"
    ".l{overflow-wrap:anywhere}.l small{color:#666}"
    ".c{text-align:right;white-space:nowrap;font-variant-numeric:tabular-nums}"
    ".r details{grid-column:1/-1}"
    "summary{cursor:pointer;color:#0b57a4;font-size:.9em}"
    ".m{white-space:pre-line;columns:19em;column-gap:1.5em;font-size:.85em;margin:.2em 0 .4em}"
    ".key span{display:inline-block;width:.8em;height:.8em;margin:0 .25em 0 .6em;vertical-align:-.05em}"
    "table{border-collapse:collapse;width:100%;font-size:.9em}"
    "td,th{text-align:left;padding:.15em .4em;border-top:1px solid #eee;overflow-wrap:anywhere}"
    "dl.run{display:grid;grid-template-columns:auto auto auto auto;gap:0 .5em;margin:.2em 0;font-size:.9em}"
    "dl.run dd{margin:0;text-align:right;font-variant-numeric:tabular-nums}"
    "@media (max-width:40em){body{padding:.4em .6em 2em}.sum{grid-template-columns:1fr 1fr}"
    ".r{grid-template-columns:1fr auto}.r .b{grid-column:1/-1;grid-row:2}.n{font-size:1.4em}"
    ".wide{grid-column:1/-1}}"
    "@media print{summary{color:#000}.box,.r{break-inside:avoid}}";

// The bars and the colour key in the page header both take their colours from here, so the key
// matches what is drawn.
constexpr const char* kOwnedColour = "#2e7d4f";
constexpr const char* kMissingColour = "#e8a097";
constexpr const char* kLeftOutColour = "#d9d9d9";

// The counts behind one bar. addEntry keeps owned + leftOut + missing.size() equal to total, and
// bar relies on that. The missing names are views, not copies, so the names of the entries must
// outlive the group.
struct Group {
  std::string label;
  std::string note;
  size_t owned = 0;
  size_t total = 0;
  size_t leftOut = 0;
  std::vector<std::string_view> missing;
};

// Puts the entry into just one of the three counts. Ownership is tested first, so an owned entry
// counts as owned even if its category is not counted.
void addEntry(Group& group, const ReportEntry& entry, bool leftOut) {
  ++group.total;
  if (entry.copies > 0)
    ++group.owned;
  else if (leftOut)
    ++group.leftOut;
  else
    group.missing.push_back(entry.name);
}

void text(std::string& out, std::string_view value) { appendMarkupEscaped(out, value); }

void number(std::string& out, size_t value) { out += std::to_string(value); }

// open, the escaped value, close: the one way outside text enters the page.
void wrapped(std::string& out, const char* open, std::string_view value, const char* close) {
  out += open;
  text(out, value);
  out += close;
}

// Rounds to the nearest tenth of a percent in whole numbers: 2 of 3 gives (2000 + 1) / 3 = 667
// tenths, shown as 66.7%. An empty group gives 0% rather than a division by zero.
std::string percentOf(size_t part, size_t whole) {
  if (whole == 0) return "0%";
  const size_t tenths = (part * 1000 + whole / 2) / whole;
  std::string value = std::to_string(tenths / 10);
  // A zero tenth is dropped, so 1 of 2 reads 50% and not 50.0%.
  if (tenths < 1000 && tenths % 10 != 0) value += "." + std::to_string(tenths % 10);
  return value + "%";
}

// The bar's units are entries, so no width needs a fraction.
void bar(std::string& out, const Group& group) {
  // An empty group still needs a viewBox with some width, as SVG draws nothing for a width of
  // zero; it then shows as a plain grey bar.
  const std::string total = std::to_string(group.total == 0 ? 1 : group.total);
  const std::string owned = std::to_string(group.owned);
  // Three layers: grey over the full width, the owned part from the left, the missing part right
  // after it. What stays grey is the left-out share: with 10 entries, 6 owned and 3 missing, the
  // missing part covers 6 to 9 and the last unit is grey.
  out += "<svg class=\"b\" viewBox=\"0 0 " + total +
         " 1\" preserveAspectRatio=\"none\" role=\"img\" aria-label=\"" + owned + " of " +
         std::to_string(group.total) + " owned\"><rect width=\"" + total + "\" height=\"1\" fill=\"" +
         kLeftOutColour + "\"/><rect width=\"" + owned + "\" height=\"1\" fill=\"" + kOwnedColour +
         "\"/><rect x=\"" + owned + "\" width=\"" + std::to_string(group.missing.size()) +
         "\" height=\"1\" fill=\"" + kMissingColour + "\"/></svg>";
}

void missingDetails(std::string& out, const Group& group) {
  if (group.missing.empty()) return;
  out += "<details><summary>";
  number(out, group.missing.size());
  out += " missing</summary><div class=\"m\">";
  for (std::string_view name : group.missing) {
    text(out, name);
    // The line break is what separates the names on screen: class m is styled with
    // white-space:pre-line, which keeps it.
    out += '\n';
  }
  out += "</div></details>";
}

// "owned / total (percent)"
void ratio(std::string& out, const Group& group) {
  number(out, group.owned);
  out += " / ";
  // The total includes the left-out entries, so 60 owned, 30 missing and 10 left out read as 60 /
  // 100 (60%).
  number(out, group.total);
  out += " (" + percentOf(group.owned, group.total) + ")";
}

// The order label, bar, count matches the three grid columns of class r; the folded list of
// missing names comes last and spans the full width.
void groupRow(std::string& out, const Group& group) {
  wrapped(out, "<div class=\"r\"><div class=\"l\">", group.label, "");
  if (!group.note.empty()) wrapped(out, " <small>", group.note, "</small>");
  out += "</div>";
  bar(out, group);
  out += "<div class=\"c\">";
  ratio(out, group);
  if (group.leftOut > 0) {
    out += "<br/><small>";
    number(out, group.leftOut);
    out += " left out</small>";
  }
  out += "</div>";
  missingDetails(out, group);
  out += "</div>\n";
}

// id and title go in unescaped, so they must be literals free of markup characters.
void section(std::string& out, const char* id, const char* title, const std::vector<Group>& groups) {
  out += "<section id=\"";
  out += id;
  out += "\"><h2>";
  out += title;
  out += "</h2>\n";
  for (const Group& group : groups) groupRow(out, group);
  out += "</section>\n";
}

// Left out means not owned and in a category that is not counted. A category index outside the
// list never leaves an entry out, so such an entry counts as missing.
bool isLeftOut(const HtmlReportInput& input, const ReportEntry& entry) {
  return entry.copies == 0 && entry.category >= 0 &&
         static_cast<size_t>(entry.category) < input.categories.size() &&
         !input.categories[static_cast<size_t>(entry.category)].counted;
}

std::vector<Group> byCategory(const HtmlReportInput& input) {
  // One group for each category at the same index, plus a last one for entries whose category
  // index is negative or too large.
  std::vector<Group> groups(input.categories.size() + 1);
  for (size_t i = 0; i < input.categories.size(); ++i) {
    const ReportCategory& category = input.categories[i];
    groups[i].label = category.folder.empty() ? category.pattern : category.folder;
    groups[i].note = category.pattern;
    if (!category.counted) groups[i].note += ", not counted";
  }
  groups.back().label = "no category";
  for (const ReportEntry& entry : input.entries) {
    const bool inRange = entry.category >= 0 && static_cast<size_t>(entry.category) < input.categories.size();
    Group& group = inRange ? groups[static_cast<size_t>(entry.category)] : groups.back();
    addEntry(group, entry, isLeftOut(input, entry));
  }
  // Empty groups may go only now: the loop above finds its group by category index, and removing
  // one earlier would shift the rest.
  std::erase_if(groups, [](const Group& group) { return group.total == 0; });
  return groups;
}

// Largest first, so the regions a collector cares most about lead; the
// names without a region tag come last whatever their number.
std::vector<Group> byRegion(const HtmlReportInput& input) {
  std::map<std::string, Group> regions;
  Group none;
  none.label = "no region tag";
  for (const ReportEntry& entry : input.entries) {
    std::string region = regionOf(entry.name);
    Group& group = region.empty() ? none : regions[region];
    // A label is still empty only when the map has just created the group, so it is set once for
    // each region.
    if (group.label.empty()) group.label = "(" + region + ")";
    addEntry(group, entry, isLeftOut(input, entry));
  }
  std::vector<Group> groups;
  // The map hands the regions over in alphabetical order, and the stable sort keeps that order
  // among equal totals: J with 500, then E and U with 300 each.
  for (auto& [region, group] : regions) groups.push_back(std::move(group));
  std::stable_sort(groups.begin(), groups.end(),
                   [](const Group& a, const Group& b) { return a.total > b.total; });
  // Added after the sort, which is what keeps this group last.
  if (none.total > 0) groups.push_back(std::move(none));
  return groups;
}

std::vector<Group> byKind(const HtmlReportInput& input) {
  // Both tables are indexed by the value of EntryKind, so their order must follow that enum, and a
  // new kind needs a line in each table and a larger group count below.
  static constexpr const char* kLabels[] = {"verified", "alternate", "bad dump", "hack/trainer", "other"};
  static constexpr const char* kNotes[] = {"[!]", "[a]", "[b] [o]", "[h] [t]", ""};
  std::vector<Group> groups(5);
  for (size_t i = 0; i < groups.size(); ++i) {
    groups[i].label = kLabels[i];
    groups[i].note = kNotes[i];
  }
  for (const ReportEntry& entry : input.entries)
    addEntry(groups[static_cast<size_t>(kindOf(entry.name))], entry, isLeftOut(input, entry));
  std::erase_if(groups, [](const Group& group) { return group.total == 0; });
  return groups;
}

std::vector<Group> byColour(const HtmlReportInput& input) {
  // Unlike the other groupings, this one keeps its empty groups, so both lines appear in the
  // summary even for an empty catalogue.
  std::vector<Group> groups(2);
  groups[0].label = "colour";
  groups[0].note = "[C]";
  groups[1].label = "monochrome";
  for (const ReportEntry& entry : input.entries)
    addEntry(groups[isColourName(entry.name) ? 0 : 1], entry, isLeftOut(input, entry));
  return groups;
}

// Leaves the outer box element open so that the caller can add a bar or a hidden number; the
// caller must append the closing div. key and id are not escaped.
void summaryBox(std::string& out, const char* key, const char* id, size_t value, const std::string& detail) {
  out +=
      std::string("<div class=\"box\"><div class=\"k\">") + key + "</div><div class=\"n\" id=\"" + id + "\">";
  number(out, value);
  wrapped(out, "</div><div>", detail, "</div>");
}

void compactGroup(std::string& out, const Group& group) {
  wrapped(out, "<div>", group.label, ": ");
  ratio(out, group);
  out += "</div>";
  bar(out, group);
}

struct RunCount {
  const char* label;
  size_t value;
};

// Folds the counters of the digest into the lines shown. Every status falls into one line, so for
// a digest filled by addToDigest the status lines add up to the files met. The lines on moves come
// from the actions and count some of the same files again.
std::vector<RunCount> runCounts(const RunDigest& run, bool dryRun) {
  auto status = [&](FileStatus s) { return run.byStatus[static_cast<size_t>(s)]; };
  auto action = [&](FileAction a) { return run.byAction[static_cast<size_t>(a)]; };
  return {
      {"files met", run.files},
      {"known", status(FileStatus::kKnown)},
      {dryRun ? "would move" : "moved",
       action(FileAction::kRenamed) + action(FileAction::kMoved) + action(FileAction::kInPlace)},
      {"to QorDupes", action(FileAction::kToDupes)},
      {"unknown", status(FileStatus::kUnknown)},
      {"not images", status(FileStatus::kNotImage)},
      {"not looked at", status(FileStatus::kNotLookedAt)},
      {"damaged", status(FileStatus::kDamaged)},
      {"skipped", status(FileStatus::kSeveralImages) + status(FileStatus::kEmulator)},
      {"not read", status(FileStatus::kNotRead)},
      {"failed moves", action(FileAction::kFailed)},
  };
}

void runBox(std::string& out, const RunDigest& run, bool dryRun) {
  out += "<div class=\"box wide\"><div class=\"k\">";
  out += dryRun ? "This run (dry run)" : "This run";
  out += "</div><dl class=\"run\">";
  for (const RunCount& count : runCounts(run, dryRun)) {
    out += "<dt>";
    out += count.label;
    out += "</dt><dd>";
    number(out, count.value);
    out += "</dd>";
  }
  out += "</dl></div>\n";
}

// One table for two uses: with moves it shows the action and a column for the new path, without it
// the status, and dryRun then has no effect.
void recordTable(std::string& out, const std::vector<FileRecord>& records, bool moves, bool dryRun) {
  out += "<table><thead><tr><th>file</th><th>";
  out += moves ? "action" : "status";
  out += "</th>";
  if (moves) out += "<th>new path</th>";
  out += "</tr></thead><tbody>\n";
  for (const FileRecord& record : records) {
    // The cell stays open here, so the name of an archive member can follow the path in the same
    // cell.
    wrapped(out, "<tr><td>", record.path, "");
    if (!record.member.empty()) wrapped(out, " <small>(", record.member, ")</small>");
    wrapped(out, "</td><td>", moves ? actionText(record, dryRun) : statusText(record), "</td>");
    // Written even when the new path is empty, as the row would otherwise be a cell short of the
    // heading.
    if (moves) wrapped(out, "<td>", record.newPath, "</td>");
    out += "</tr>\n";
  }
  out += "</tbody></table>";
}

void duplicatesSection(std::string& out, const HtmlReportInput& input) {
  // Pointers into input.entries, which stays unchanged while the page is made.
  std::vector<const ReportEntry*> duplicates;
  for (const ReportEntry& entry : input.entries)
    if (entry.copies > 1) duplicates.push_back(&entry);
  out += "<section id=\"duplicates\"><h2>Duplicates</h2><p><span id=\"duplicate-count\">";
  number(out, duplicates.size());
  out += "</span> entries owned more than once.</p>";
  if (!duplicates.empty()) {
    out += "<details><summary>names</summary><div class=\"m\">";
    for (const ReportEntry* entry : duplicates) {
      text(out, entry->name);
      out += " \xC3\x97";  // a multiplication sign
      // Only entries with more than one copy are in the list, so the cast never meets a negative
      // number.
      number(out, static_cast<size_t>(entry->copies));
      out += '\n';
    }
    out += "</div></details>";
  }
  out += "</section>\n";
}

// Needs input.run to be set; renderHtmlReport calls it only then. The troubled files are shown
// openly, the moved ones in a folded list, and both counts are written even when they are zero.
void runSections(std::string& out, const HtmlReportInput& input) {
  const RunDigest& run = *input.run;
  out += "<section id=\"troubled\"><h2>Damaged or unreadable</h2><p><span id=\"troubled-count\">";
  number(out, run.troubled.size());
  out += "</span> files.</p>";
  if (!run.troubled.empty()) recordTable(out, run.troubled, false, input.dryRun);
  out += "</section>\n<section id=\"moved\"><h2>";
  out += input.dryRun ? "What this run would move" : "What this run moved";
  out += "</h2><p><span id=\"moved-count\">";
  number(out, run.moved.size());
  out += "</span> files.</p>";
  if (!run.moved.empty()) {
    out += "<details><summary>list</summary>";
    recordTable(out, run.moved, true, input.dryRun);
    out += "</details>";
  }
  out += "</section>\n";
}

bool isSingleRegionLetter(char c) {
  return std::string_view("UJEWGFSIDABCKR").find(c) != std::string_view::npos;
}

bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool isLower(char c) { return c >= 'a' && c <= 'z'; }

// A run of region codes: single capitals of the table's regions, a capital
// and a small letter ("Tw", "As", and any other region's first two
// letters), or HK and UK.
bool isRegionTag(std::string_view tag) {
  if (tag.empty()) return false;
  size_t at = 0;
  while (at < tag.size()) {
    const std::string_view rest = tag.substr(at);
    // Tested before the single letters: in "As" the A alone would pass as a region and the s left
    // over would reject the tag.
    if (rest.size() >= 2 && isUpper(rest[0]) && isLower(rest[1])) {
      at += 2;
    } else if (rest.substr(0, 2) == "HK" || rest.substr(0, 2) == "UK") {
      // HK depends on this branch, as H is not among the single letters.
      at += 2;
    } else if (isSingleRegionLetter(rest[0])) {
      at += 1;
    } else {
      // One unreadable character rejects the whole tag: "Rev A" takes "Re" as a pair, then stops
      // at the v.
      return false;
    }
  }
  return true;
}

}  // namespace

// Counts every record but keeps only those that the page lists by name. The values of the status
// and action enums serve as indices into the counters. The record is taken by value so that its
// strings can be moved into a list.
void addToDigest(RunDigest& digest, FileRecord record) {
  ++digest.files;
  ++digest.byStatus[static_cast<size_t>(record.status)];
  ++digest.byAction[static_cast<size_t>(record.action)];
  // Trouble goes first: a damaged file that was also moved is listed under troubled only, though
  // its action is counted above. The moved list can therefore be shorter than the move counts
  // suggest.
  if (record.status == FileStatus::kDamaged || record.status == FileStatus::kNotRead)
    digest.troubled.push_back(std::move(record));
  else if (isMove(record.action) || record.action == FileAction::kFailed)
    digest.moved.push_back(std::move(record));
}

// Looks only at the first parenthesis, and only if no square bracket tag comes before it. "Game
// (UE) [!]" gives "UE"; a first parenthesis that is not a region tag, or is never closed, gives an
// empty string.
std::string regionOf(std::string_view name) {
  const size_t open = name.find(" (");
  const size_t bracket = name.find(" [");
  if (open == std::string_view::npos || (bracket != std::string_view::npos && bracket < open)) return {};
  const size_t close = name.find(')', open);
  if (close == std::string_view::npos) return {};
  // Skips the blank and the parenthesis, two characters. The closing one is found after them, so
  // the length cannot fall below zero; "()" gives an empty tag, which isRegionTag rejects.
  const std::string_view tag = name.substr(open + 2, close - open - 2);
  return isRegionTag(tag) ? std::string(tag) : std::string();
}

// The first match wins, so the order of the tests ranks the tags: a name with both [a1] and [!] is
// an alternate, one with both [b1] and [h2] a hack. The bracket is left open in most patterns so
// that numbered tags match too.
EntryKind kindOf(std::string_view name) {
  auto has = [&](std::string_view piece) { return name.find(piece) != std::string_view::npos; };
  if (has("[h") || has("[t") || has("Hack)")) return EntryKind::kHackTrainer;
  if (has("[b") || has("[o")) return EntryKind::kBadDump;
  if (has("[a")) return EntryKind::kAlternate;
  if (has("[!]")) return EntryKind::kVerified;
  return EntryKind::kOther;
}

bool isColourName(std::string_view name) { return name.find("[C]") != std::string_view::npos; }

// A null input.run gives a page on the collection alone, without the box and the sections about a
// run.
std::string renderHtmlReport(const HtmlReportInput& input) {
  Group all;
  for (const ReportEntry& entry : input.entries) addEntry(all, entry, isLeftOut(input, entry));
  // Made once, as both the summary and the colours section show it.
  const std::vector<Group> colours = byColour(input);

  std::string out;
  out.reserve(4096 + input.entries.size() * 200);
  wrapped(out,
          "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"/>"
          "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\"/><title>",
          input.catalogueName, ": collection report</title><style>");
  // Goes in unescaped, as HTML does not decode entities inside a style element; for the page to
  // stay well-formed XML, kStyle must hold no ampersand or less-than sign.
  out += kStyle;
  wrapped(out, "</style></head>\n<body>\n<header><h1>", input.catalogueName, "</h1><p class=\"sub\">");
  wrapped(out, "", input.date, " \xC2\xB7 ");
  text(out, input.program);
  out += std::string("<span class=\"key\"><span style=\"background:") + kOwnedColour +
         "\"></span>owned<span style=\"background:" + kMissingColour +
         "\"></span>missing<span style=\"background:" + kLeftOutColour +
         "\"></span>left out</span></p></header>\n<section class=\"sum\" id=\"summary\">\n";

  summaryBox(out, "Owned", "owned", all.owned,
             "of " + std::to_string(all.total) + " (" + percentOf(all.owned, all.total) + ")");
  bar(out, all);
  out += "</div>\n";
  // The missing count excludes the left-out entries, which is why the detail calls them "more".
  summaryBox(out, "Missing", "missing", all.missing.size(),
             all.leftOut > 0 ? std::to_string(all.leftOut) + " more left out by VellInfo.cfg"
                             : std::string("none left out"));
  // Carries the left-out number for a reader of the markup, zero included. It sits inside the box
  // that summaryBox left open, and the next piece of text closes that box.
  out += "<span id=\"left-out\" hidden=\"hidden\">";
  number(out, all.leftOut);
  out += "</span></div>\n<div class=\"box\"><div class=\"k\">Colour / monochrome</div>";
  for (const Group& group : colours) compactGroup(out, group);
  out += "</div>\n";
  if (input.run) runBox(out, *input.run, input.dryRun);
  out += "</section>\n";

  // Without categories every entry would fall under "no category", so the section is dropped.
  if (!input.categories.empty()) section(out, "categories", "By category (VellInfo.cfg)", byCategory(input));
  section(out, "regions", "By region", byRegion(input));
  section(out, "kinds", "By kind", byKind(input));
  section(out, "colours", "Colour and monochrome", colours);
  duplicatesSection(out, input);
  if (input.run) runSections(out, input);
  out += "</body></html>\n";
  return out;
}
