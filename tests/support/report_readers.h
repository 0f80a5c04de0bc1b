// Readers for what the written reports hold, independent of the writers:
// a CSV reader after RFC 4180 and a check that a page is well-formed XML.
#pragma once

#include <string>
#include <vector>

using CsvRow = std::vector<std::string>;

// Every row of an RFC 4180 text (CR LF or LF row ends; quoted fields may hold
// commas, doubled quotes and line ends). False, with the rows read so far,
// when a quote is left open or stray text follows a closing quote.
bool parseCsv(const std::string& text, std::vector<CsvRow>& rows);

// Empty when `text` is well-formed: every element closed in order, every
// attribute quoted, every '&' an entity, no '<' in text. Otherwise the first
// fault and where it is.
std::string wellFormedFault(const std::string& text);

// The text content of the element with the given id attribute ("" if none).
std::string elementTextById(const std::string& page, const std::string& id);
