/*
 * Hands the command line and standard streams to RunKartloConvert and exits with its status.
 */
#include <iostream>

#include "Driver/KartloConvert.h"

int main(int argc, char** argv) {
  return kartlo::RunKartloConvert(argc, argv, std::cin, std::cout, std::cerr);
}
