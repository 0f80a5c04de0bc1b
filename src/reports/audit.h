// The audit of the table's names, and their comma-separated export.
//
// runAudit checks every name for balanced () and [] (echoing the groups when
// audit3/audit4 ask), lists names over kLongNameLimit characters (audit2),
// and lists the names no category of VellInfo.cfg covers. With audit5 it
// writes the export instead and nothing else. Everything goes to standard
// output; no file is written.
//
// The export line of one entry has 60 double-quoted fields: "[Qor]", the CRC
// text, an empty field, the working name, the listed tag, the other tag and
// 54 flag columns (0: "!", 1-26: a-z, 27-52: A-Z, 53: never filled). Field
// texts are written as they are; the table's names contain no '"'.
//
// Names with a "(" or "[" that is never closed do not occur in the table;
// the export treats such a group as closed at the end of the name, so it
// never reads past the name and nothing of the name is lost.
#pragma once

#include <cstddef>
#include <string>

#include "context/run_context.h"

constexpr int kFlagColumnCount = 54;
constexpr int kAuditCsvFieldCount = 60;
constexpr size_t kLongNameLimit = 61;
constexpr const char* kListedTags =
    "(1)(4)(5)(8)(B)(beta)(different beta)(C)(PD)(Chinese)(A)(F)(JEU)(JE)(JU)(pre-release)(J)(JEU)"
    "(U)(E)(EJU)(EU)(EUJ)(JUE)(UE)(UJE)(Unl)(UJ)(UEJ)";

// One entry's export: the notices printed before its line ("Unknown Flag\n",
// "Multiple flags of same type\n", in the order they arose) and the line
// itself without its line end.
struct AuditCsvRow {
  std::string notices;
  std::string line;
};

[[nodiscard]] AuditCsvRow buildAuditCsvRow(const char* crcText, const char* name);

// The balance check of one name: the echoed () groups (echoParens) and []
// groups (echoBrackets), then "unmatched () <name>" and "unmatched [] <name>"
// lines for a kind that does not balance. A closing character without an
// opening one counts as unbalanced too.
[[nodiscard]] std::string checkNameBalance(const char* name, bool echoParens, bool echoBrackets);

// config is the run's own configuration (the one context.config shows): it
// is read once more, which retries a file that could not be read at start,
// before the names no category matches are listed.
void runAudit(const RunContext& context, CategoryConfig& config);
void writeAuditCsv(const Catalogue& catalogue, Console& console);
