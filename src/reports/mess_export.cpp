#include "reports/mess_export.h"

#include <cstdio>
#include <string_view>

#include "db/rom_database.h"
#include "run/run_options.h"
#include "common/banned.h"

namespace {

// Finds the year tag: the first of "(19", "(2000)", "(2001)" that occurs at
// all is the only one looked at.
size_t findYearTag(const std::string& name) {
  static constexpr const char* kYearStarts[] = {"(19", "(2000)", "(2001)"};
  for (const char* start : kYearStarts) {
    size_t pos = name.find(start);
    if (pos != std::string::npos) return pos;
  }
  return std::string::npos;
}

// Takes "(1993)" or "(1998-99)" out of the name together with the character
// before it, whatever it is (in the table always the separating blank); a tag
// at the very start of the name has none to take.
std::string takeYear(std::string& name) {
  size_t open = findYearTag(name);
  if (open == std::string::npos) return "";
  size_t yearLength = 0;
  if (open + 5 < name.size() && name[open + 5] == ')') {
    yearLength = 4;
  } else if (open + 8 < name.size() && name[open + 8] == ')') {
    yearLength = 7;
  } else {
    return "";
  }
  std::string year = name.substr(open + 1, yearLength);
  size_t removeFrom = open > 0 ? open - 1 : 0;
  name.erase(removeFrom, open + yearLength + 2 - removeFrom);
  return year;
}

std::string takeStatus(std::string& name, bool variant) {
  size_t bad = name.find("[b");
  if (bad != std::string::npos) {
    if (!variant) {
      size_t close = name.find(']', bad);
      size_t end = close == std::string::npos ? name.size() : close + 1;
      size_t from = bad > 0 && name[bad - 1] == ' ' ? bad - 1 : bad;
      name.erase(from, end - from);
    }
    return kKnownBadDump;
  }
  size_t brace = name.find('{');
  if (brace != std::string::npos) {
    size_t close = name.find('}', brace + 1);
    size_t end = close == std::string::npos ? name.size() : close;
    std::string status = name.substr(brace + 1, end - brace - 1);
    name.resize(brace);
    return status;
  }
  return "";
}

}  // namespace

std::string buildMessLine(const char* crcText, const char* name, bool variant) {
  std::string cleaned = name ? name : "";
  size_t angle = cleaned.find('<');
  if (angle != std::string::npos) cleaned.resize(angle);
  std::string year = variant ? std::string() : takeYear(cleaned);
  std::string status = takeStatus(cleaned, variant);

  std::string line = crcText ? crcText : "";
  line += "= ";
  line += cleaned;
  line += " | ";
  line += year;
  line += " | | ";
  line += status;
  line += '\n';  // the trailing text is always empty
  return line;
}

void writeMessCrcFile(const RunOptions& options, const Catalogue& catalogue, Console& console) {
  console.say("# This MESS CRC file was generated from Drellan's Vell databases (%s)\n", kVersion);
  console.say("# Please keep this notice intact if editing this file\n");
  console.say("# crc= Game Name | Year | Manufacturer | Emulation Status\n");
  console.say("\n");
  console.say("[gameboy]\n");
  const bool variant = options.messVariant;
  for (int i = 0; i < catalogue.entryCount(); ++i) {
    std::string crcText = catalogue.crcText(i);
    console.write(buildMessLine(crcText.c_str(), catalogue.entryName(i), variant).c_str());
  }
}
