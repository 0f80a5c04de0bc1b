/*
 * Splits text into UTF-8 sequences and rewrites whatever a report cannot carry. sequenceLength
 * judges the bytes at one position, cleanReportText copies, masks or replaces them by that
 * verdict, and appendMarkupEscaped escapes the cleaned result. No state is kept between calls.
 */
#include "reports/report_text.h"

#include <cstdint>

#include "common/banned.h"

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Length of the well-formed sequence starting at text[at], or 0.
size_t sequenceLength(std::string_view text, size_t at) {
  const unsigned char lead = static_cast<unsigned char>(text[at]);
  size_t length = 0;
  // The smallest code point that needs this many bytes. A lower result is an overlong form: E0 80
  // 80 decodes to 0, below 0x800, and is refused.
  uint32_t lowest = 0;
  uint32_t code = 0;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    lowest = 0x80;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    lowest = 0x800;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    lowest = 0x10000;
    code = lead & 0x07;
  } else {
    return 0;
  }
  // The caller keeps at below text.size(), so the subtraction cannot wrap.
  if (text.size() - at < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    const unsigned char next = static_cast<unsigned char>(text[at + i]);
    if (!isContinuation(next)) return 0;
    code = (code << 6) | (next & 0x3F);
  }
  if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

std::string cleanReportText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const size_t length = sequenceLength(text, at);
    if (length == 0) {
      out += kReplacement;
      // Skips one byte only, so a good character after a broken lead survives: C3 41 gives U+FFFD,
      // then 'A'.
      ++at;
      continue;
    }
    const unsigned char byte = static_cast<unsigned char>(text[at]);
    if (length == 1 && (byte < 0x20 || byte == 0x7F))
      out += '?';
    else
      out.append(text.substr(at, length));
    at += length;
  }
  return out;
}

void appendMarkupEscaped(std::string& out, std::string_view text) {
  for (char c : cleanReportText(text)) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
}
