#include <iostream>

#include "Driver/KartloTrain.h"
#ifdef KARTLO_MPI
#include "Mpi/TMpiGroup.h"
#endif

int main(int argc, char** argv) {
#ifdef KARTLO_MPI
  // Started by an MPI launcher: one process of the job. Started otherwise: alone, without MPI.
  if (kartlo::TMpiGroup::Launched()) {
    kartlo::TMpiGroup group(&argc, &argv);
    group.StopOnSignals("kartlo-train");
    const int status = kartlo::RunKartloTrain(argc, argv, std::cin, std::cout, std::cerr, group);
    group.LeaveSignals();
    return status;
  }
#endif
  return kartlo::RunKartloTrain(argc, argv, std::cin, std::cout, std::cerr);
}
