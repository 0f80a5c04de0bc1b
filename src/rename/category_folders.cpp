#include "rename/category_folders.h"

int createCategoryFolders() { return 1; }  // NEEDSWORK
