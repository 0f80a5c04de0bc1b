// The clrmamepro text reader on arbitrary bytes (see dat_reader_fuzz.h).
#include "dat_reader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzzDatReader(parseClrmamepro, data, size);
}
