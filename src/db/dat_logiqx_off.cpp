// The stand-in for builds without expat (the Windows cross-build): Logiqx
// XML is refused with a reason rather than read by a parser of our own.
#include "db/dat_file.h"

#include "common/banned.h"

bool logiqxSupported() { return false; }

std::string datFormatsText() { return "clrmamepro text only (this build has no XML reader)"; }

bool parseLogiqx(std::string_view, DatContents&, DatError& error) {
  error.line = 1;
  error.message = "Logiqx XML needs a build with expat; this one reads clrmamepro text only";
  return false;
}
