#pragma once

#include "../Parallel/TProcessGroup.h"

namespace kartlo {

/// The processes of an MPI job (MPI_COMM_WORLD). Making one starts MPI in this process,
/// discarding it ends MPI; only one may exist at a time, and MPI calls are made from the
/// thread that made it.
class TMpiGroup final : public TProcessGroup {
 public:
  TMpiGroup(int* argc, char*** argv);
  ~TMpiGroup() override;
  TMpiGroup(const TMpiGroup&) = delete;
  TMpiGroup& operator=(const TMpiGroup&) = delete;

  /// Whether this process was started by an MPI launcher (mpirun, mpiexec, srun), told by
  /// the environment it set; a program started otherwise runs alone without MPI.
  static bool Launched();

  int Rank() const override { return rank_; }
  int Size() const override { return size_; }
  std::vector<std::int64_t> AllGather(std::int64_t value) override;
  void Sum(TInt128* values, std::size_t count) override;
  void Max(double* values, std::size_t count) override;
  void Send(int to, const double* values, std::size_t count) override;
  void Receive(int from, double* values, std::size_t count) override;
  /// MPI_Abort: the launcher ends every process of the job.
  void Abort(int status) override;

  /// Makes SIGINT, SIGTERM and SIGHUP end this process with status 1 and the message
  /// "program: rank R of N: stopped by signal S (NAME)", so that the launcher, which ends
  /// the whole job when one process fails, reports a failure (status 1) rather than a signal.
  void StopOnSignals(const char* program) const;
  /// Gives those signals their default action again: once a process knows how its run ends,
  /// the launcher ending the job tells nothing new.
  void LeaveSignals() const;

 private:
  int rank_ = 0;
  int size_ = 1;
};

}  // namespace kartlo
