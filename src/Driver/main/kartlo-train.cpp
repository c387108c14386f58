#include <iostream>

#include "Driver/KartloTrain.h"

int main(int argc, char** argv) {
  return kartlo::RunKartloTrain(argc, argv, std::cin, std::cout, std::cerr);
}
