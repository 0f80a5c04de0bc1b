// What the ZIP tests share: the texts an archive error prints and logs, and a
// fixture that gives each test fresh process state and a temporary start
// folder, where the ZIP error log lands.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/test_support.h"

// The two console lines of an archive error.
inline std::string consoleFor(const std::string& path, const char* consoleText) {
  return "Error in zipfile " + path + "\n" + consoleText + "\n";
}

// The line an archive error adds to the ZIP error log.
inline std::string logFor(const std::string& path, const char* logText) {
  return "Error in zipfile " + path + ": " + logText + "\n";
}

class ZipFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetAllState();
    folder_ = std::make_unique<TempFolder>();
  }
  // The reset closes any report still open in the folder before it goes.
  void TearDown() override {
    resetAllState();
    folder_.reset();
  }

  std::string logText() const { return readText(folder_->path() + "/Vell_ZIP.txt"); }

  std::unique_ptr<TempFolder> folder_;
};
