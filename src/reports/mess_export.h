// The whole table as a CRC file for the MESS emulator, on standard output.
#pragma once

void writeMessCrcFile();
