// Turns the table file (data/rom_table.txt, one "crc8 name" entry per line)
// into a C++ translation unit holding the entries as constant strings, in the
// file's order. Run by the build; its output is never edited by hand.
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: embed_table TABLE.txt OUT.cpp\n");
    return 2;
  }
  FILE* in = std::fopen(argv[1], "rb");
  if (!in) {
    std::fprintf(stderr, "embed_table: cannot open %s\n", argv[1]);
    return 1;
  }
  std::vector<std::string> lines;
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

  FILE* out = std::fopen(argv[2], "wb");
  if (!out) {
    std::fprintf(stderr, "embed_table: cannot create %s\n", argv[2]);
    return 1;
  }
  std::fprintf(out, "// Generated from data/rom_table.txt by tools/embed_table.cpp; do not edit.\n");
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
  if (std::fclose(out) != 0) {
    std::fprintf(stderr, "embed_table: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
