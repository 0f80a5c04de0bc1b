#include "reports/audit.h"

void runAudit() {}  // NEEDSWORK
void writeAuditCsv() {}
