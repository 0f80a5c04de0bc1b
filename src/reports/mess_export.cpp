#include "reports/mess_export.h"

void writeMessCrcFile() {}  // NEEDSWORK
