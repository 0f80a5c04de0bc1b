/*
 * Turns CSV text into rows of fields, checks a page's markup with a stack of open element names,
 * and picks the text of one element by its id. The functions share no state and can be called in
 * any order. parseCsv reports failure by its return value, wellFormedFault by a non-empty message
 * built with fault(), and elementTextById by an empty string.
 */
#include "support/report_readers.h"

#include <cstring>

// One pass over the text: a field gathers in field, a comma moves it to row, and a line end moves
// row to rows. A blank line therefore gives a row with one empty field.
bool parseCsv(const std::string& text, std::vector<CsvRow>& rows) {
  rows.clear();
  CsvRow row;
  std::string field;
  size_t at = 0;
  bool fieldStarted = false;
  while (at < text.size()) {
    const char c = text[at];
    // A quote opens a quoted field at the field's start; later in an unquoted field, as in a"b, it
    // is kept as a plain character.
    if (c == '"' && !fieldStarted) {
      ++at;
      for (;;) {
        if (at >= text.size()) return false;
        if (text[at] == '"') {
          if (at + 1 < text.size() && text[at + 1] == '"') {
            field += '"';
            at += 2;
            continue;
          }
          ++at;
          break;
        }
        field += text[at++];
      }
      // Marks even an empty quoted field as present, so a text that ends in "" still gets its last
      // row.
      fieldStarted = true;
      if (at < text.size() && text[at] != ',' && text[at] != '\r' && text[at] != '\n') return false;
      continue;
    }
    if (c == ',') {
      row.push_back(field);
      field.clear();
      fieldStarted = false;
      ++at;
    } else if (c == '\r' || c == '\n') {
      row.push_back(field);
      rows.push_back(row);
      row.clear();
      field.clear();
      fieldStarted = false;
      at += (c == '\r' && at + 1 < text.size() && text[at + 1] == '\n') ? 2 : 1;
    } else {
      field += c;
      fieldStarted = true;
      ++at;
    }
  }
  // The last row may lack a line end. After "a," no field has started but row holds "a", so the
  // empty second field is still added.
  if (fieldStarted || !row.empty()) {
    row.push_back(field);
    rows.push_back(row);
  }
  return true;
}

namespace {

bool isNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == ':' || c == '.';
}

// An entity starting at text[at] == '&': named XML ones or numeric.
bool isEntity(const std::string& text, size_t at) {
  // At most nine characters may stand between '&' and ';'. Numeric references are decimal: &#38;
  // passes, &#x26; does not.
  const size_t end = text.find(';', at);
  if (end == std::string::npos || end - at > 10) return false;
  const std::string name = text.substr(at + 1, end - at - 1);
  if (name == "amp" || name == "lt" || name == "gt" || name == "quot" || name == "apos") return true;
  return name.size() >= 2 && name[0] == '#' && name.find_first_not_of("0123456789", 1) == std::string::npos;
}

std::string fault(const char* what, size_t at) {
  return std::string(what) + " at byte " + std::to_string(at);
}

}  // namespace

std::string wellFormedFault(const std::string& text) {
  std::vector<std::string> open;
  size_t at = 0;
  while (at < text.size()) {
    if (text[at] == '&') {
      if (!isEntity(text, at)) return fault("bare &", at);
      ++at;
      continue;
    }
    if (text[at] != '<') {
      ++at;
      continue;
    }
    // Declarations and processing instructions open no element, so nothing goes on the stack.
    if (text.compare(at, 2, "<!") == 0 || text.compare(at, 2, "<?") == 0) {
      const size_t end = text.find('>', at);
      if (end == std::string::npos) return fault("unclosed declaration", at);
      at = end + 1;
      continue;
    }
    const bool closing = at + 1 < text.size() && text[at + 1] == '/';
    size_t pos = at + (closing ? 2 : 1);
    const size_t nameStart = pos;
    while (pos < text.size() && isNameChar(text[pos])) ++pos;
    const std::string name = text.substr(nameStart, pos - nameStart);
    if (name.empty()) return fault("'<' in text", at);
    // Attributes: name="value" with no '<' in the value.
    for (;;) {
      while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\n' || text[pos] == '\t')) ++pos;
      if (pos >= text.size()) return fault("unclosed tag", at);
      if (text[pos] == '>' || text.compare(pos, 2, "/>") == 0) break;
      if (closing) return fault("attribute on a closing tag", pos);
      const size_t attrStart = pos;
      while (pos < text.size() && isNameChar(text[pos])) ++pos;
      if (pos == attrStart || pos + 1 >= text.size() || text[pos] != '=' || text[pos + 1] != '"')
        return fault("unquoted attribute", attrStart);
      const size_t valueEnd = text.find('"', pos + 2);
      if (valueEnd == std::string::npos) return fault("unclosed attribute", attrStart);
      const std::string value = text.substr(pos + 2, valueEnd - pos - 2);
      if (value.find('<') != std::string::npos) return fault("'<' in an attribute", attrStart);
      // The main loop resumes after the tag and won't see this value, so its entities are checked
      // here.
      for (size_t amp = value.find('&'); amp != std::string::npos; amp = value.find('&', amp + 1))
        if (!isEntity(value, amp)) return fault("bare & in an attribute", attrStart);
      pos = valueEnd + 1;
    }
    const bool selfClosing = text[pos] == '/';
    at = pos + (selfClosing ? 2 : 1);
    // Style and script bodies are text to XML as well; '<' may not appear.
    if (closing) {
      // A closing tag must match the innermost open element: <a><b></a> gives "unexpected </a> at
      // byte 8".
      if (open.empty() || open.back() != name)
        return fault(("unexpected </" + name + ">").c_str(), nameStart);
      open.pop_back();
    } else if (!selfClosing) {
      open.push_back(name);
    }
  }
  if (!open.empty()) return "<" + open.back() + "> never closed";
  return {};
}

std::string elementTextById(const std::string& page, const std::string& id) {
  // The leading space keeps data-id="x" from matching a search for x.
  const size_t attribute = page.find(" id=\"" + id + "\"");
  if (attribute == std::string::npos) return {};
  const size_t start = page.find('>', attribute);
  const size_t end = page.find('<', start);
  if (start == std::string::npos || end == std::string::npos) return {};
  return page.substr(start + 1, end - start - 1);
}
