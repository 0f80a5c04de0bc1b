/*
 * Builds the XML in one string, front to back: a fixed prologue, the header elements, then one
 * game element with a single rom for each entry, in the order given. Two helpers write the
 * elements and attributes, so the caller's names, dates and hashes pass through
 * appendMarkupEscaped. Nothing is written to disk here; the caller gets the text.
 */
#include "reports/fixdat.h"

#include <cstdio>

#include "reports/report_text.h"
#include "common/banned.h"

namespace {

// Only text is escaped; indent and tag go in as they are, so they must be plain literals.
void appendElement(std::string& out, const char* indent, const char* tag, const std::string& text) {
  out += indent;
  out += '<';
  out += tag;
  out += '>';
  appendMarkupEscaped(out, text);
  out += "</";
  out += tag;
  out += ">\n";
}

void appendAttribute(std::string& out, const char* name, const std::string& value) {
  out += ' ';
  out += name;
  out += "=\"";
  appendMarkupEscaped(out, value);
  out += '"';
}

}  // namespace

std::string formatFixdat(const FixdatHeader& header, const std::vector<FixdatEntry>& entries) {
  std::string out;
  out.reserve(256 + entries.size() * 160);
  out +=
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE datafile PUBLIC \"-//Logiqx//DTD ROM Management Datafile//EN\" "
      "\"http://www.logiqx.com/Dats/datafile.dtd\">\n"
      "<datafile>\n"
      "\t<header>\n";
  appendElement(out, "\t\t", "name", "Fixdat: " + header.catalogueName);
  appendElement(out, "\t\t", "description",
                "Missing from " + header.catalogueName + " (" + std::to_string(entries.size()) + " entries)");
  appendElement(out, "\t\t", "version", header.date);
  appendElement(out, "\t\t", "date", header.date);
  appendElement(out, "\t\t", "author", header.author);
  appendElement(out, "\t\t", "comment", "What the collection lacks on " + header.date);
  out += "\t</header>\n";
  // Large enough for either number: a 64-bit size has at most 20 digits, the CRC has 8.
  char number[32];
  for (const FixdatEntry& entry : entries) {
    out += "\t<game";
    appendAttribute(out, "name", entry.name);
    out += ">\n";
    appendElement(out, "\t\t", "description", entry.name);
    out += "\t\t<rom";
    appendAttribute(out, "name", entry.romName);
    if (entry.sizeKnown) {
      std::snprintf(number, sizeof number, "%llu", static_cast<unsigned long long>(entry.size));
      appendAttribute(out, "size", number);
    }
    // Padded with zeros to eight digits, so 0x1a2b becomes 00001a2b.
    std::snprintf(number, sizeof number, "%08lx", static_cast<unsigned long>(entry.crc));
    appendAttribute(out, "crc", number);
    // An empty hash drops its attribute instead of writing an empty value.
    if (!entry.sha1.empty()) appendAttribute(out, "sha1", entry.sha1);
    if (!entry.md5.empty()) appendAttribute(out, "md5", entry.md5);
    out += "/>\n\t</game>\n";
  }
  out += "</datafile>\n";
  return out;
}
