#pragma once

#include <iosfwd>
#include <stdexcept>
#include <string>

#include "DataObject/TRowMatrix.h"

namespace kartlo {

/// The whole of kartlo-train: options, reading the rows, training, writing the map (and the
/// report); returns the exit status (0 success, 1 failure, 2 usage error). `in` stands for
/// standard input ("-"), `out` for standard output.
int RunKartloTrain(int argc, const char* const* argv, std::istream& in, std::ostream& out,
                   std::ostream& err);

/// The number of threads training uses unless told otherwise: DefaultThreadCount().
int TrainingThreads();

/// Why the rows to train on could not be read: a message, and the line it concerns (0 when
/// none).
struct TTrainingInputError : std::runtime_error {
  TTrainingInputError(const std::string& message, long line)
      : std::runtime_error(message), line(line) {}
  long line;
};

/// Fills `rows` with the rows to train on from the file `name` ("-": `standardInput`): a
/// data set file, recognised by its first character ('[' or the '/' of a comment), or
/// delimited text. A missing value is NaN. Throws TTrainingInputError.
void LoadTrainingRows(const std::string& name, std::istream& standardInput, TRowMatrix& rows);

}  // namespace kartlo
