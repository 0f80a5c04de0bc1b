// The have state: which table entries the user owns, kept in VellQor.db
// beside the program and in QorHave.txt in the start folder.
#pragma once

#include <cstddef>

#include "context/run_context.h"

void loadHaveState(const RunContext& context);
[[nodiscard]] bool readCollectionDb(const RunContext& context);
// The parser behind readCollectionDb, on the file's bytes: false when the
// header is not a collection database of this system.
[[nodiscard]] bool parseCollectionDb(Catalogue& catalogue, const unsigned char* data, size_t size);
void readHaveList(const RunContext& context);
// The parser behind readHaveList, on the list's bytes.
void readHaveListFrom(Catalogue& catalogue, const unsigned char* data, size_t size);
void writeHaveState(const RunContext& context);
