// Text as the written reports (CSV, HTML, XML) may carry it. File names come
// from the disk and catalogue names from a file the user supplies: either may
// hold bytes that are not UTF-8, control characters, quotes or markup, and
// none of them may break a row, a tag or the encoding a reader expects.
#pragma once

#include <string>
#include <string_view>

// The text as valid UTF-8: each byte that does not start a well-formed
// sequence (overlong forms, surrogates and code points past U+10FFFF
// included) becomes U+FFFD, and each control character (below 0x20, and
// 0x7F) becomes '?'.
[[nodiscard]] std::string cleanReportText(std::string_view text);

// Appends the cleaned text with & < > " and ' escaped, fit for HTML and XML
// content and attribute values alike.
void appendMarkupEscaped(std::string& out, std::string_view text);
