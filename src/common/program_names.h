// The program's names, as every report, banner and state file writes them.
#pragma once

#include <cstdint>

constexpr const char* kProgramName = "VellQor";
constexpr const char* kVersion = "1.00";
constexpr const char* kSystemName = "Gameboy-Gameboy Color";
// The system number the collection database's header carries.
constexpr uint32_t kSystemType = 4;
