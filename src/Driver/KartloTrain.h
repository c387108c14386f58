#pragma once

#include <iosfwd>

#include "../Parallel/TProcessGroup.h"

namespace kartlo {

/// The whole of kartlo-train: options, reading the rows, training, writing the map (and the
/// report); returns the exit status (0 success, 1 failure, 2 usage error). `in` stands for
/// standard input ("-"), `out` for standard output.
int RunKartloTrain(int argc, const char* const* argv, std::istream& in, std::ostream& out,
                   std::ostream& err);

/// The same as one process of `group`, every process running it with the same arguments:
/// each reads its share of the rows, all train the map together, and process 0 alone writes
/// the map, the report, the progress and the messages that concern the whole run (each
/// process reports failures of its own share; of failures in reading, only the first
/// process's with one is told).
int RunKartloTrain(int argc, const char* const* argv, std::istream& in, std::ostream& out,
                   std::ostream& err, TProcessGroup& group);

/// The number of threads training uses unless told otherwise: DefaultThreadCount().
int TrainingThreads();

}  // namespace kartlo
