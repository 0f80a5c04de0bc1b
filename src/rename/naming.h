// The naming rules of renamed files, as pure functions of a name and the
// options: nothing here touches a file, prints or keeps state.
#pragma once

#include <string>

#include "run/run_options.h"

// The extension of a name: from its last dot to the end, dot included. A
// name without a dot, or whose only dot is its first character, has none.
[[nodiscard]] std::string extensionOf(const std::string& name);

[[nodiscard]] std::string lowerAscii(std::string text);

// The name with its blanks removed (nosep) or replaced by the sepX
// character; unchanged when neither option was given.
[[nodiscard]] std::string reshapeSeparators(const std::string& name, const RunOptions& options);

// The force63 shortening: a name of more than 60 characters loses its
// blanks, and if still too long becomes its first 21 characters, "..." and
// its last 36.
[[nodiscard]] std::string shortenLongName(const std::string& name);

// The next numbered variant of path (its last two characters count up), or
// an empty text when the numbers have run out.
[[nodiscard]] std::string nextDupeName(const std::string& path);
