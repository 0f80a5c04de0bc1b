// Turns the table file (data/rom_table.txt, one "crc8 name" entry per line)
// and its sizes (data/rom_sizes.txt, one "crc8 size" line per entry in the
// same order) into a C++ translation unit holding the entries as constant
// strings and the sizes as numbers, in the file's order. Run by the build;
// its output is never edited by hand.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

bool readLines(const char* path, std::vector<std::string>& lines) {
  FILE* in = std::fopen(path, "rb");
  if (!in) {
    std::fprintf(stderr, "embed_table: cannot open %s\n", path);
    return false;
  }
  std::string line;
  int c;
  while ((c = std::fgetc(in)) != EOF) {
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) lines.push_back(line);
      line.clear();
    } else {
      line += static_cast<char>(c);
    }
  }
  if (!line.empty()) lines.push_back(line);
  std::fclose(in);
  return true;
}

// A sizes file that drifted from the table (another order, a missing line)
// would give entries each other's sizes, so the build stops instead.
bool readSizes(const char* path, const std::vector<std::string>& entries, std::vector<unsigned long>& sizes) {
  std::vector<std::string> lines;
  if (!readLines(path, lines)) return false;
  if (lines.size() != entries.size()) {
    std::fprintf(stderr, "embed_table: %s has %zu lines for %zu entries\n", path, lines.size(),
                 entries.size());
    return false;
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    char* end = nullptr;
    const unsigned long size = line.size() > 9 ? std::strtoul(line.c_str() + 9, &end, 10) : 0;
    if (line.size() <= 9 || line.compare(0, 9, entries[i], 0, 9) != 0 || end == nullptr || *end != '\0' ||
        size > 0xFFFFFFFFul) {
      std::fprintf(stderr, "embed_table: %s line %zu does not match the table\n", path, i + 1);
      return false;
    }
    sizes.push_back(size);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: embed_table TABLE.txt SIZES.txt OUT.cpp\n");
    return 2;
  }
  std::vector<std::string> lines;
  std::vector<unsigned long> sizes;
  if (!readLines(argv[1], lines) || !readSizes(argv[2], lines, sizes)) return 1;

  FILE* out = std::fopen(argv[3], "wb");
  if (!out) {
    std::fprintf(stderr, "embed_table: cannot create %s\n", argv[3]);
    return 1;
  }
  std::fprintf(
      out,
      "// Generated from data/rom_table.txt and data/rom_sizes.txt by tools/embed_table.cpp; do not edit.\n");
  std::fprintf(out, "extern const char* const kRomTable[];\nextern const int kRomTableSize;\n");
  std::fprintf(out, "const char* const kRomTable[] = {\n");
  for (const std::string& entry : lines) {
    std::fputs("    \"", out);
    for (char ch : entry) {
      if (ch == '"' || ch == '\\') std::fputc('\\', out);
      if (ch == '?') {
        std::fputs("\\?", out);  // keeps "??x" from ever reading as a trigraph
        continue;
      }
      std::fputc(ch, out);
    }
    std::fputs("\",\n", out);
  }
  std::fprintf(out, "};\nconst int kRomTableSize = %zu;\n", lines.size());
  std::fprintf(
      out,
      "#include <cstdint>\nextern const uint32_t kRomTableSizes[];\nconst uint32_t kRomTableSizes[] = {\n");
  for (unsigned long size : sizes) std::fprintf(out, "    %luu,\n", size);
  std::fprintf(out, "};\n");
  if (std::fclose(out) != 0) {
    std::fprintf(stderr, "embed_table: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
