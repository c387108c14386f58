/*
 * Hands the command line and standard streams to RunKartloInspect and exits with its status.
 */
#include <iostream>

#include "Driver/KartloInspect.h"

int main(int argc, char** argv) {
  return kartlo::RunKartloInspect(argc, argv, std::cin, std::cout, std::cerr);
}
