// A console that keeps what was said, for tests that drive the layers below
// the front: what a run told the user is read from here, not from the
// process's streams.
#pragma once

#include <string>
#include <string_view>

#include "common/console.h"

class RecordingConsole final : public Console {
 public:
  void write(std::string_view text) override { said_.append(text); }
  void writeError(std::string_view text) override { trouble_.append(text); }

  [[nodiscard]] const std::string& said() const { return said_; }
  [[nodiscard]] const std::string& trouble() const { return trouble_; }

 private:
  std::string said_;
  std::string trouble_;
};
