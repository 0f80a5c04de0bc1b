#include "db/rom_database.h"

// NEEDSWORK: stubs until the table module lands.
extern const char* const kRomTable[];
extern const int kRomTableSize;

RomDatabaseState gDb;

int entryCount() { return kRomTableSize; }
const char* entryText(int index) { return kRomTable[index]; }
const char* entryName(int index) { return kRomTable[index] + kNameOffset; }
void parseDatabase() {}
int lookupCrc(uint32_t) { return -1; }
int lookupCrcText(const char*, int) { return -1; }
void countCopy(int) {}
