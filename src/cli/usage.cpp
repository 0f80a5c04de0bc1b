/*
 * The three functions have empty bodies, so calls print nothing.
 */
#include "cli/usage.h"

void printBanner(FILE*) {}
void printUsage() {}
void printStatistics() {}
