// The program's exit statuses, in one place: every answer the front gives
// ends with one of them.
#pragma once

constexpr int kExitOk = 0;
constexpr int kExitNoPlace = 1;
constexpr int kExitFailures = 1;
constexpr int kExitInterrupted = 130;
constexpr int kExitUsage = 2;
