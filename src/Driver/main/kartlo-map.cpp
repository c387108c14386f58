/*
 * Hands the command line and standard streams to RunKartloMap and exits with its status.
 */
#include <iostream>

#include "Driver/KartloMap.h"

int main(int argc, char** argv) {
  return kartlo::RunKartloMap(argc, argv, std::cin, std::cout, std::cerr);
}
