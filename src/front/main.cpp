#include <cstdio>

#include "front/run.h"
#include "common/banned.h"

int main(int argc, char** argv) {
  // Lines on standard output and standard error keep the order they were
  // printed in when both go to one file (VellQor scand >log 2>&1): standard
  // output hands each line on as it ends instead of holding a block back.
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  return runProgram(argc, argv);
}
