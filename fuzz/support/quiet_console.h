// A console that says nothing: a fuzz target runs millions of inputs, and
// what the program would print for them is not what is being tested.
#pragma once

#include "common/console.h"

class QuietConsole final : public Console {
 public:
  void write(std::string_view) override {}
  void writeError(std::string_view) override {}
};
