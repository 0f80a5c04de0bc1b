// The clrmamepro text reader: a tokenizer and a loop over blocks, with an
// explicit stack so that no input can drive the reader into deep recursion.
#include <cstdio>

#include "db/dat_file.h"

#include "common/banned.h"

namespace {

enum class Token { kEnd, kOpen, kClose, kWord, kString, kBad };

class Tokenizer {
 public:
  explicit Tokenizer(std::string_view text) : text_(text) {}

  // The next token; its text (words and strings) is in text(), its line in
  // line(). kBad leaves the reason in fault().
  Token next() {
    skipBlanks();
    line_ = lineNow_;
    if (pos_ >= text_.size()) return Token::kEnd;
    const unsigned char ch = static_cast<unsigned char>(text_[pos_]);
    if (ch == '(') {
      ++pos_;
      return Token::kOpen;
    }
    if (ch == ')') {
      ++pos_;
      return Token::kClose;
    }
    if (ch == '"') return readString();
    return readWord();
  }

  [[nodiscard]] std::string_view text() const { return word_; }
  [[nodiscard]] int line() const { return line_; }
  [[nodiscard]] const std::string& fault() const { return fault_; }

 private:
  static bool isBlank(unsigned char ch) {
    return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n' || ch == '\f' || ch == '\v';
  }
  // Bytes no text catalogue holds outside a string: a binary file, or one
  // in UTF-16, stops at the first of them instead of being read as words.
  static bool isJunk(unsigned char ch) { return ch < 0x20 || ch == 0x7f; }

  void skipBlanks() {
    while (pos_ < text_.size() && isBlank(static_cast<unsigned char>(text_[pos_]))) {
      if (text_[pos_] == '\n') ++lineNow_;
      ++pos_;
    }
  }

  Token readString() {
    const size_t start = ++pos_;
    while (pos_ < text_.size() && text_[pos_] != '"' && text_[pos_] != '\n') ++pos_;
    if (pos_ >= text_.size() || text_[pos_] != '"') {
      fault_ = "string not closed on its line";
      return Token::kBad;
    }
    word_ = text_.substr(start, pos_ - start);
    ++pos_;
    return Token::kString;
  }

  Token readWord() {
    const size_t start = pos_;
    while (pos_ < text_.size()) {
      const unsigned char ch = static_cast<unsigned char>(text_[pos_]);
      if (isBlank(ch) || ch == '(' || ch == ')' || ch == '"') break;
      if (isJunk(ch)) {
        char text[64];
        std::snprintf(text, sizeof text, "unexpected byte 0x%02x", ch);
        fault_ = text;
        return Token::kBad;
      }
      ++pos_;
    }
    word_ = text_.substr(start, pos_ - start);
    return Token::kWord;
  }

  std::string_view text_;
  size_t pos_ = 0;
  int lineNow_ = 1;
  int line_ = 1;
  std::string_view word_;
  std::string fault_;
};

// What the block being read is, which decides what its pairs mean.
enum class Block { kHeader, kGame, kRom, kOther };

struct Reader {
  Tokenizer tokens;
  DatContents& contents;
  DatError& error;
  std::string game;         // name of the game being read
  size_t gameFirstRom = 0;  // its first rom, should its name come after them

  bool fail(int line, std::string message) {
    error.line = line;
    error.message = std::move(message);
    return false;
  }

  // One "key value" pair of a block whose value is a word or a string.
  bool take(Block block, std::string_view key, std::string_view value, int line) {
    if (block == Block::kHeader && key == "name") {
      contents.name.assign(value);
    } else if (block == Block::kGame && key == "name") {
      game.assign(value);
      for (size_t i = gameFirstRom; i < contents.roms.size(); ++i) contents.roms[i].game = game;
    } else if (block == Block::kRom) {
      DatRom& rom = contents.roms.back();
      if (key == "name") {
        rom.name.assign(value);
      } else if (key == "size") {
        if (!readDatSize(value, rom.size))
          return fail(line, "size \"" + std::string(value) + "\" is not a number");
        rom.hasSize = true;
      } else if (key == "crc") {
        if (!readDatCrc(value, rom.crc))
          return fail(line, "crc \"" + std::string(value) + "\" is not a CRC-32");
        rom.hasCrc = true;
      } else if (key == "md5") {
        rom.md5.assign(value);
      } else if (key == "sha1") {
        rom.sha1.assign(value);
      } else if (key == "status" || key == "flags") {
        rom.status.assign(value);
      }
    }
    return true;
  }

  bool run() {
    // The kind of every open block, innermost last.
    std::vector<Block> open;
    for (;;) {
      Token token = tokens.next();
      const int line = tokens.line();
      if (token == Token::kBad) return fail(line, tokens.fault());
      if (token == Token::kEnd) {
        if (!open.empty()) return fail(line, "the file ends inside a block");
        return true;
      }
      if (token == Token::kClose) {
        if (open.empty()) return fail(line, "')' without a block to close");
        open.pop_back();
        continue;
      }
      if (token != Token::kWord) {
        return fail(line, open.empty() ? "expected the name of a block" : "expected a key");
      }
      // A view into the file's bytes, which outlive the reader.
      const std::string_view key = tokens.text();
      token = tokens.next();
      if (token == Token::kBad) return fail(tokens.line(), tokens.fault());
      if (token == Token::kOpen) {
        if (open.size() >= static_cast<size_t>(kDatNestingLimit)) return fail(line, "blocks nested too deep");
        Block block = Block::kOther;
        if (open.empty()) {
          if (key == "clrmamepro") block = Block::kHeader;
          if (key == "game" || key == "machine" || key == "resource") block = Block::kGame;
          game.clear();
          gameFirstRom = contents.roms.size();
        } else if (open.back() == Block::kGame && key == "rom") {
          block = Block::kRom;
          DatRom rom;
          rom.game = game;
          rom.line = line;
          contents.roms.push_back(std::move(rom));
        }
        open.push_back(block);
        continue;
      }
      if (open.empty()) return fail(line, "expected '(' after " + std::string(key));
      if (token != Token::kWord && token != Token::kString) {
        return fail(tokens.line(), token == Token::kEnd ? "the file ends inside a block"
                                                        : "no value after " + std::string(key));
      }
      if (!take(open.back(), key, tokens.text(), tokens.line())) return false;
    }
  }
};

}  // namespace

bool parseClrmamepro(std::string_view bytes, DatContents& contents, DatError& error) {
  // A byte order mark is all an editor adds in front of UTF-8 text.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  Reader reader{Tokenizer(bytes), contents, error, {}};
  return reader.run();
}
