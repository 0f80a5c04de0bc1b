/*
 * Turns printf-style calls into finished strings, which say passes to write and warn to
 * writeError. Both share formattedList with formatted; a formatting error gives an empty text.
 */
#include "common/console.h"

#include <cstdarg>
#include <cstdio>

#include "common/banned.h"

namespace {

// Checked where it is called: the format comes from say, warn or formatted.
VQ_PRINTF_LIKE(1, 0) std::string formattedList(const char* format, va_list arguments) {
  char small[512];
  va_list again;
  // The first vsnprintf uses up arguments, so a second pass needs its own copy.
  va_copy(again, arguments);
  const int length = std::vsnprintf(small, sizeof small, format, arguments);
  std::string text;
  if (length < 0) {
    va_end(again);
    return text;
  }
  // The terminator needs a byte too: 511 characters fit, 512 take the second pass.
  if (static_cast<size_t>(length) < sizeof small) {
    text.assign(small, static_cast<size_t>(length));
  } else {
    // Room for the terminator vsnprintf writes: 600 characters need 601, trimmed back to 600
    // afterwards.
    text.resize(static_cast<size_t>(length) + 1);
    (void)std::vsnprintf(text.data(), text.size(), format, again);
    text.resize(static_cast<size_t>(length));
  }
  va_end(again);
  return text;
}

}  // namespace

std::string formatted(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::string text = formattedList(format, arguments);
  va_end(arguments);
  return text;
}

void Console::say(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const std::string text = formattedList(format, arguments);
  va_end(arguments);
  write(text);
}

void Console::warn(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const std::string text = formattedList(format, arguments);
  va_end(arguments);
  writeError(text);
}
