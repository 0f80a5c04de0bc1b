#include "config/category_config.h"

// NEEDSWORK: stubs until the configuration module lands.
CategoryConfig gConfig;

void resetCategoryConfig() { gConfig = CategoryConfig{}; }
void loadCategoryConfig() {}
void parseCategoryConfig(const unsigned char*, size_t) {}
int matchCategory(int) { return -1; }
int matchCategoryName(const char*) { return -1; }
