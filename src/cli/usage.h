// The banner, the usage screen and the one-line statistics of the table.
#pragma once

#include <cstdio>

void printBanner(FILE* out);
void printUsage();
void printStatistics();
