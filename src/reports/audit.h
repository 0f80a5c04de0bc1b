// The audit of the table's names, and their comma-separated export.
#pragma once

void runAudit();
void writeAuditCsv();
