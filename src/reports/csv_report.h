// The CSV report: one row per file the walk met, in walk order, after a
// header row. RFC 4180: fields holding a comma, a quote or a line end are
// quoted with inner quotes doubled, and rows end with CR LF. The text is
// UTF-8 throughout, and no name can break a row: control characters (line
// ends included) become '?' and bytes that are not UTF-8 become U+FFFD.
//
// A field a spreadsheet would take for a formula (one starting with =, +,
// - or @) is written with a leading apostrophe, so that a file name planted
// in a collection cannot run anything on the collector's machine when the
// report is opened.
#pragma once

#include <string>
#include <string_view>

#include "reports/file_record.h"

// "path,size,crc32,container,member,status,catalogue name,action,new path"
// and the row end.
[[nodiscard]] std::string csvHeaderRow();

// Appends one row. crc32 is 8 lower-case hex digits, empty when not computed.
void appendCsvRow(std::string& out, const FileRecord& record, bool dryRun);

// Appends one field, quoted when it needs to be.
void appendCsvField(std::string& out, std::string_view text);
