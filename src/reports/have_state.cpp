#include "reports/have_state.h"

void loadHaveState() {}  // NEEDSWORK
bool readCollectionDb() { return false; }
void readHaveList() {}
void readHaveListFrom(FILE*) {}
void writeHaveState() {}
