/*
 * Checks the names in the catalogue and prints the findings, or exports each entry as one
 * comma-separated row. runAudit chooses between the two: with audit5 it hands over to
 * writeAuditCsv and returns, otherwise it runs the checks and reloads the category rules before
 * looking for names they do not match. A row is made by cutting pieces out of one working copy of
 * the name, flags first and tags second, and what is left becomes the name field.
 */
#include "reports/audit.h"

#include <cstdio>
#include <string_view>
#include <utility>

#include "config/category_config.h"
#include "db/rom_database.h"
#include "run/run_options.h"
#include "run/run_state.h"
#include "common/banned.h"

namespace {

// Column 0 takes "!", 1-26 the flags starting a-z, 27-52 those starting A-Z;
// -1 for any other first character.
int flagColumn(char kind) {
  if (kind == '!') return 0;
  // Case keeps two flags apart: 'b' gives column 2, 'B' column 28.
  if (kind >= 'a' && kind <= 'z') return 1 + (kind - 'a');
  if (kind >= 'A' && kind <= 'Z') return 27 + (kind - 'A');
  return -1;
}

// Moves every bracketed flag out of the working name into its column, until
// the first flag of unknown kind, which stays with everything after it.
void takeFlags(std::string& working, std::string (&columns)[kFlagColumnCount], std::string& notices) {
  // Each pass either returns or erases one '[', so the loop ends.
  while (true) {
    size_t open = working.find('[');
    if (open == std::string::npos) return;
    // The blank before a flag goes with it, so "Foo [b1] Bar" becomes "Foo Bar". open steps back
    // to stay on the bracket.
    if (open > 0 && working[open - 1] == ' ') {
      working.erase(open - 1, 1);
      --open;
    }
    // A '[' that ends the name yields '\0', which flagColumn rejects like any other unknown kind.
    char kind = open + 1 < working.size() ? working[open + 1] : '\0';
    int column = flagColumn(kind);
    if (column < 0) {
      notices += "Unknown Flag\n";
      return;
    }
    // A repeat is reported but still stored: "[b1][b2]" leaves "b2" in column 2.
    if (!columns[column].empty()) notices += "Multiple flags of same type\n";
    size_t close = working.find(']', open + 1);
    size_t textEnd = close == std::string::npos ? working.size() : close;
    columns[column] = working.substr(open + 1, textEnd - open - 1);
    working.erase(open, close == std::string::npos ? std::string::npos : close - open + 1);
  }
}

// The first listed tag ends the name; the first unlisted one becomes the
// other tag; later unlisted tags stay in the name.
void takeTags(std::string& working, std::string& listedTag, std::string& otherTag) {
  const std::string_view listed = kListedTags;
  size_t open = working.find('(');
  while (open != std::string::npos) {
    size_t close = working.find(')', open + 1);
    size_t innerEnd = close == std::string::npos ? working.size() : close;
    std::string inner = working.substr(open + 1, innerEnd - open - 1);
    // The parentheses are part of the search text, so an inner "re" does not match within
    // "(pre-release)".
    std::string tag = "(" + inner + ")";
    if (listed.find(tag) != std::string_view::npos) {
      listedTag = inner;
      // Drops the tag and all text behind it, but keeps the blank in front: "Foo (U)" becomes "Foo
      // " with its trailing blank.
      working.resize(open);
      return;
    }
    if (otherTag.empty()) {
      otherTag = inner;
      working.erase(open, close == std::string::npos ? std::string::npos : close - open + 1);
      // The removal shifts the rest of the name, so the search starts over
      // near the front; it skips the first character because a name never
      // starts with a tag.
      open = working.find('(', 1);
    } else {
      // Steps over a tag that stays in the name; a listed tag further on can still end it.
      open = working.find('(', open + 1);
    }
  }
}

// Removing a tag from the middle leaves the blanks of both its sides: "Foo (X) Bar" turns into
// "Foo", two blanks, "Bar". Each run shrinks to one blank, also at the ends of the name.
void foldBlanks(std::string& working) {
  std::string folded;
  folded.reserve(working.size());
  for (char c : working) {
    if (c == ' ' && !folded.empty() && folded.back() == ' ') continue;
    folded.push_back(c);
  }
  working = std::move(folded);
}

// Writes the comma first, so the row's first field has to be in the line already.
void appendField(std::string& line, std::string_view text) {
  line += ",\"";
  line += text;
  line += '"';
}

}  // namespace

std::string checkNameBalance(const char* name, bool echoParens, bool echoBrackets) {
  std::string out;
  int parens = 0;
  int brackets = 0;
  for (const char* p = name; *p; ++p) {
    char c = *p;
    // Counting up before the echo and down after it puts both parentheses into the echoed group. A
    // ')' without a partner takes the count to -1, which the test for non-zero at the end reports.
    if (c == '(') ++parens;
    if (parens != 0 && echoParens) out += c;
    if (c == ')') {
      --parens;
      if (echoParens) out += '\n';
    } else if (c == '[') {
      ++brackets;
    }
    // The bracket echo takes every character inside brackets, a ')' too, so
    // a bracketed part always comes out whole.
    if (brackets != 0 && echoBrackets) out += c;
    if (c == ']') {
      --brackets;
      if (echoBrackets) out += '\n';
    }
  }
  if (parens != 0) out = out + "unmatched () " + name + "\n";
  if (brackets != 0) out = out + "unmatched [] " + name + "\n";
  return out;
}

namespace {

void listUnmatchedNames(const CategoryConfig& config, const Catalogue& catalogue, Console& console) {
  // An empty first pattern is taken to mean that no rules were loaded. The rules must have an
  // element 0 even then.
  if (config.rules[0].pattern.empty()) {
    console.say("VellInfo.cfg not found\n");
    return;
  }
  bool any = false;
  for (int i = 0; i < catalogue.entryCount(); ++i) {
    if (matchCategoryName(config, catalogue.entryName(i)) < 0) {
      console.say("%s\n", catalogue.entryName(i));
      any = true;
    }
  }
  if (!any) console.say("[None found]\n");
}

}  // namespace

AuditCsvRow buildAuditCsvRow(const char* crcText, const char* name) {
  AuditCsvRow row;
  std::string working = name ? name : "";
  std::string columns[kFlagColumnCount];
  std::string listedTag;
  std::string otherTag;

  // Flags have to go before tags: takeTags cuts the name at a listed tag, and in "Foo (U) [!]" the
  // "[!]" behind it would be lost.
  takeFlags(working, columns, row.notices);
  takeTags(working, listedTag, otherTag);
  foldBlanks(working);

  // Six leading fields and the 54 flag columns make the 60 of kAuditCsvFieldCount; empty texts are
  // written too, so each field keeps its position.
  row.line = "\"[Qor]\"";
  appendField(row.line, crcText ? crcText : "");
  appendField(row.line, "");
  appendField(row.line, working);
  appendField(row.line, listedTag);
  appendField(row.line, otherTag);
  for (const std::string& column : columns) appendField(row.line, column);
  return row;
}

void writeAuditCsv(const Catalogue& catalogue, Console& console) {
  for (int i = 0; i < catalogue.entryCount(); ++i) {
    std::string crcText = catalogue.crcText(i);
    AuditCsvRow row = buildAuditCsvRow(crcText.c_str(), catalogue.entryName(i));
    // Notices do not name their entry; they belong to the row printed right after them.
    console.write(row.notices.c_str());
    console.write(row.line.c_str());
    console.write("\n");
  }
}

void runAudit(const RunContext& context, CategoryConfig& config) {
  Console& console = context.console();
  const RunOptions& options = context.options;
  const Catalogue& catalogue = context.catalogue;
  if (options.audit5) {
    writeAuditCsv(catalogue, console);
    return;
  }
  for (int i = 0; i < catalogue.entryCount(); ++i) {
    // A balanced name gives an empty text when neither echo is on, so it leaves no trace in the
    // output.
    console.write(checkNameBalance(catalogue.entryName(i), options.audit3, options.audit4).c_str());
  }
  if (options.audit2) {
    for (int i = 0; i < catalogue.entryCount(); ++i) {
      const char* name = catalogue.entryName(i);
      size_t length = std::string_view(name).size();
      if (length > kLongNameLimit) console.say("Long: [%02d] %s\n", static_cast<int>(length), name);
    }
  }
  console.say("Unmatched listings in VellInfo.cfg\n");
  // Must come before listUnmatchedNames, which reads the rules loaded here.
  loadCategoryConfig(config, context.state.programDir, console);
  listUnmatchedNames(config, catalogue, console);
  console.say(" \n");
}
