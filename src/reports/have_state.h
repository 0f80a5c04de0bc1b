// The have state: which table entries the user owns, kept in VellQor.db
// beside the program and in QorHave.txt in the start folder.
#pragma once

#include <cstddef>

void loadHaveState();
[[nodiscard]] bool readCollectionDb();
// The parser behind readCollectionDb, on the file's bytes: false when the
// header is not a collection database of this system.
[[nodiscard]] bool parseCollectionDb(const unsigned char* data, size_t size);
void readHaveList();
// The parser behind readHaveList, on the list's bytes.
void readHaveListFrom(const unsigned char* data, size_t size);
void writeHaveState();
void resetHaveState();
