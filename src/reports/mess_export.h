// The whole table as a CRC file for the MESS emulator, on standard output.
//
// Each entry becomes "crc= name | year | | status": the name cut at '<', the
// year taken out of a "(19..", "(2000)" or "(2001)" tag, and the status
// "Known Bad Dump" for a "[b" flag (whose group leaves the name) or the text
// of a "{...}" group (where the name is cut). The variant keeps the year and
// the bad-dump flag in the name.
//
// Names with a "{" or "[b" group that is never closed do not occur in the
// table; such a group is treated as closed at the end of the name, so the
// export never reads past the name.
#pragma once

#include <string>

#include "common/console.h"
#include "db/catalogue.h"
#include "run/run_options.h"

constexpr const char* kKnownBadDump = "Known Bad Dump";

// The line of one entry, line end included.
[[nodiscard]] std::string buildMessLine(const char* crcText, const char* name, bool variant);

// The five header lines and one line per entry, in table order.
void writeMessCrcFile(const RunOptions& options, const Catalogue& catalogue, Console& console);
