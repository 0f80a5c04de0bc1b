// The Logiqx XML reader, on expat. Expat was chosen over a tree parser
// because it streams: nothing holds the document, its own stack is on the
// heap (a million nested elements cost memory, never the C stack), it gives
// the line of every fault, it never fetches an external entity, and it
// limits entity expansion; on top of that this reader refuses any entity
// declaration and any nesting deeper than a catalogue has.
#include <expat.h>

#include <algorithm>
#include <memory>

#include "db/dat_file.h"

#include "common/banned.h"

namespace {

// kOther covers each element the reader passes over. No branch in start looks for children of
// kOther, so a <rom> inside an unknown element is passed over with it.
enum class Element { kDatafile, kHeader, kHeaderName, kGame, kRom, kOther };

struct ParserFree {
  void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

// The state of one parse, reached by the callbacks through expat's user data pointer. The three
// pointers are borrowed from parseLogiqx and stay valid until it returns.
struct Reader {
  XML_Parser parser = nullptr;
  DatContents* contents = nullptr;
  DatError* error = nullptr;
  bool failed = false;
  std::vector<Element> open;  // innermost last
  // Copied into each rom of the game. A game without a name attribute empties it, so the previous
  // game's name does not carry over.
  std::string game;

  // The first fault wins: later calls return at once, so line and message stay those of the
  // original cause. XML_FALSE makes the stop final, and XML_Parse then reports an error to
  // parseLogiqx.
  void fail(std::string message) {
    if (failed) return;
    failed = true;
    error->line = static_cast<int>(XML_GetCurrentLineNumber(parser));
    error->message = std::move(message);
    XML_StopParser(parser, XML_FALSE);
  }

  // expat passes names and values in turn, ended by a null. A missing attribute and an empty one
  // give the same empty view. The view points into expat's memory, so it must be copied before the
  // callback returns.
  static std::string_view attribute(const XML_Char** attributes, std::string_view key) {
    for (int i = 0; attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2) {
      if (key == attributes[i]) return attributes[i + 1];
    }
    return {};
  }

  // A missing size or CRC is accepted and leaves its flag false; a malformed one ends the whole
  // parse before the rom is added.
  void readRom(const XML_Char** attributes) {
    DatRom rom;
    rom.game = game;
    rom.line = static_cast<int>(XML_GetCurrentLineNumber(parser));
    rom.name.assign(attribute(attributes, "name"));
    const std::string_view size = attribute(attributes, "size");
    if (!size.empty()) {
      if (!readDatSize(size, rom.size)) return fail("size \"" + std::string(size) + "\" is not a number");
      rom.hasSize = true;
    }
    const std::string_view crc = attribute(attributes, "crc");
    if (!crc.empty()) {
      if (!readDatCrc(crc, rom.crc)) return fail("crc \"" + std::string(crc) + "\" is not a CRC-32");
      rom.hasCrc = true;
    }
    rom.md5.assign(attribute(attributes, "md5"));
    rom.sha1.assign(attribute(attributes, "sha1"));
    rom.status.assign(attribute(attributes, "status"));
    contents->roms.push_back(std::move(rom));
  }

  void start(std::string_view name, const XML_Char** attributes) {
    // expat can still deliver some callbacks after XML_StopParser.
    if (failed) return;
    if (open.size() >= static_cast<size_t>(kDatNestingLimit)) return fail("elements nested too deep");
    Element element = Element::kOther;
    const Element parent = open.empty() ? Element::kOther : open.back();
    if (open.empty()) {
      if (name != "datafile")
        return fail("the document is <" + std::string(name) + ">, not a Logiqx <datafile>");
      element = Element::kDatafile;
    } else if (parent == Element::kDatafile && name == "header") {
      element = Element::kHeader;
    } else if (parent == Element::kDatafile && (name == "game" || name == "machine")) {
      element = Element::kGame;
      game.assign(attribute(attributes, "name"));
    } else if (parent == Element::kHeader && name == "name") {
      element = Element::kHeaderName;
      // onText appends, so without this a second <name> would be joined to the first instead of
      // replacing it.
      contents->name.clear();
    } else if (parent == Element::kGame && name == "rom") {
      element = Element::kRom;
      readRom(attributes);
    }
    // Unknown elements are pushed too, because onEnd pops one entry per closing tag without
    // looking at its name.
    open.push_back(element);
  }

  static void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char** attributes) {
    static_cast<Reader*>(data)->start(name, attributes);
  }
  static void XMLCALL onEnd(void* data, const XML_Char*) {
    Reader* reader = static_cast<Reader*>(data);
    if (!reader->open.empty()) reader->open.pop_back();
  }
  static void XMLCALL onText(void* data, const XML_Char* text, int length) {
    Reader* reader = static_cast<Reader*>(data);
    // expat may deliver one text in several pieces, hence the append. Text of an element nested
    // inside <name> is not taken, as that element is then the innermost.
    if (!reader->failed && !reader->open.empty() && reader->open.back() == Element::kHeaderName) {
      reader->contents->name.append(text, static_cast<size_t>(length));
    }
  }
  // Entities are how an XML file grows without bound or reaches for other
  // files; no catalogue declares one.
  static void XMLCALL onEntity(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                               const XML_Char*, const XML_Char*, const XML_Char*) {
    static_cast<Reader*>(data)->fail("entity declarations are not accepted");
  }
};

}  // namespace

bool logiqxSupported() { return true; }

std::string datFormatsText() {
  return std::string("clrmamepro text and Logiqx XML (") + XML_ExpatVersion() + ")";
}

// When this returns false, contents may still hold the roms read before the fault.
bool parseLogiqx(std::string_view bytes, DatContents& contents, DatError& error) {
  std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreate(nullptr));
  if (!parser) {
    error.line = 0;
    error.message = "out of memory";
    return false;
  }
  Reader reader;
  reader.parser = parser.get();
  reader.contents = &contents;
  reader.error = &error;
  XML_SetUserData(parser.get(), &reader);
  XML_SetElementHandler(parser.get(), Reader::onStart, Reader::onEnd);
  XML_SetCharacterDataHandler(parser.get(), Reader::onText);
  XML_SetEntityDeclHandler(parser.get(), Reader::onEntity);
  XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
  // Fed in pieces, since expat takes an int length.
  constexpr size_t kPiece = 1u << 20;
  size_t at = 0;
  // The body runs once even for empty input, so that expat is told the document has ended and
  // reports the missing root element.
  do {
    const size_t length = std::min(kPiece, bytes.size() - at);
    // With 2.5 MiB the pieces are 1, 1 and 0.5 MiB and the third is last; with exactly 2 MiB the
    // second already is.
    const bool last = at + length == bytes.size();
    if (XML_Parse(parser.get(), bytes.data() + at, static_cast<int>(length), last ? XML_TRUE : XML_FALSE) !=
        XML_STATUS_OK) {
      // After a stop by fail, expat's own code says just that parsing was aborted, which would
      // hide the real reason.
      if (!reader.failed) {
        error.line = static_cast<int>(XML_GetCurrentLineNumber(parser.get()));
        error.message = XML_ErrorString(XML_GetErrorCode(parser.get()));
      }
      return false;
    }
    at += length;
  } while (at < bytes.size());
  if (reader.failed) return false;
  return true;
}
