// The have state: which table entries the user owns, kept in VellQor.db
// beside the program and in QorHave.txt in the start folder.
#pragma once

#include <cstdio>

void loadHaveState();
[[nodiscard]] bool readCollectionDb();
void readHaveList();
// Reads a have list from an open file (the parser behind readHaveList).
void readHaveListFrom(FILE* file);
void writeHaveState();
