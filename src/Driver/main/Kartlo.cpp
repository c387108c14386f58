#include <iostream>

#include "Driver/Kartlo.h"

int main(int argc, char** argv) {
  // Standard input is then read through a buffer of its own, in large pieces.
  std::ios::sync_with_stdio(false);
  return kartlo::RunKartlo(argc, argv, std::cin, std::cout, std::cerr);
}
