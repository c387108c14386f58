#include "Mpi/TMpiGroup.h"

#include <mpi.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace kartlo {

namespace {

/// Values per MPI call: counts are ints there.
constexpr std::size_t kPiece = std::size_t{1} << 26;

MPI_Datatype g_int128 = MPI_DATATYPE_NULL;
MPI_Op g_sum128 = MPI_OP_NULL;
MPI_Op g_max = MPI_OP_NULL;

/// Integer sums: exact and associative, so the result does not depend on how MPI groups
/// the processes.
extern "C" void SumInt128(void* in, void* inout, int* count, MPI_Datatype*) {
  for (int i = 0; i < *count; ++i) {
    TInt128 a, b;
    std::memcpy(&a, static_cast<const char*>(in) + 16 * i, 16);
    std::memcpy(&b, static_cast<const char*>(inout) + 16 * i, 16);
    const TInt128 sum = static_cast<TInt128>(static_cast<TUInt128>(a) + static_cast<TUInt128>(b));
    std::memcpy(static_cast<char*>(inout) + 16 * i, &sum, 16);
  }
}

/// TProcessGroup::MaxOf, which unlike MPI_MAX picks the same value of −0 and +0 (and of a
/// NaN and a number) whatever the order.
extern "C" void MaxDouble(void* in, void* inout, int* count, MPI_Datatype*) {
  const double* a = static_cast<const double*>(in);
  double* b = static_cast<double*>(inout);
  for (int i = 0; i < *count; ++i) b[i] = TProcessGroup::MaxOf(a[i], b[i]);
}

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
/// The message for each of kStopSignals, made before any signal can come.
std::string g_stopMessages[3];

extern "C" void StopOnSignal(int signal) {
  for (std::size_t i = 0; i < 3; ++i) {
    if (kStopSignals[i] != signal) continue;
    const std::string& text = g_stopMessages[i];
    ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
    (void)written;
  }
  ::_exit(1);
}

void Check(int code, const char* what) {
  if (code == MPI_SUCCESS) return;
  char text[MPI_MAX_ERROR_STRING];
  int length = 0;
  MPI_Error_string(code, text, &length);
  throw std::runtime_error(std::string(what) + ": " + std::string(text, static_cast<std::size_t>(length)));
}

}  // namespace

TMpiGroup::TMpiGroup(int* argc, char*** argv) {
  int provided = 0;
  // Threads share the work between MPI calls; only this thread calls MPI.
  Check(MPI_Init_thread(argc, argv, MPI_THREAD_FUNNELED, &provided), "MPI_Init_thread");
  // Failures come back as codes (and become exceptions) rather than ending the job at once.
  MPI_Comm_set_errhandler(MPI_COMM_WORLD, MPI_ERRORS_RETURN);
  MPI_Comm_rank(MPI_COMM_WORLD, &rank_);
  MPI_Comm_size(MPI_COMM_WORLD, &size_);
  MPI_Type_contiguous(16, MPI_BYTE, &g_int128);
  MPI_Type_commit(&g_int128);
  MPI_Op_create(&SumInt128, 1, &g_sum128);
  MPI_Op_create(&MaxDouble, 1, &g_max);
}

TMpiGroup::~TMpiGroup() {
  MPI_Op_free(&g_max);
  MPI_Op_free(&g_sum128);
  MPI_Type_free(&g_int128);
  MPI_Finalize();
}

bool TMpiGroup::Launched() {
  // Open MPI's mpirun, PMIx launchers (srun among them) and MPICH's Hydra.
  for (const char* name : {"OMPI_COMM_WORLD_SIZE", "PMIX_RANK", "PMI_RANK", "PMI_SIZE"}) {
    if (std::getenv(name) != nullptr) return true;
  }
  return false;
}

std::vector<std::int64_t> TMpiGroup::AllGather(std::int64_t value) {
  std::vector<std::int64_t> values(static_cast<std::size_t>(size_));
  Check(MPI_Allgather(&value, 1, MPI_INT64_T, values.data(), 1, MPI_INT64_T, MPI_COMM_WORLD),
        "MPI_Allgather");
  return values;
}

void TMpiGroup::Sum(TInt128* values, std::size_t count) {
  for (std::size_t at = 0; at < count; at += kPiece) {
    const int n = static_cast<int>(std::min(kPiece, count - at));
    Check(MPI_Allreduce(MPI_IN_PLACE, values + at, n, g_int128, g_sum128, MPI_COMM_WORLD),
          "MPI_Allreduce");
  }
}

void TMpiGroup::Max(double* values, std::size_t count) {
  for (std::size_t at = 0; at < count; at += kPiece) {
    const int n = static_cast<int>(std::min(kPiece, count - at));
    Check(MPI_Allreduce(MPI_IN_PLACE, values + at, n, MPI_DOUBLE, g_max, MPI_COMM_WORLD),
          "MPI_Allreduce");
  }
}

void TMpiGroup::Send(int to, const double* values, std::size_t count) {
  for (std::size_t at = 0; at < count; at += kPiece) {
    const int n = static_cast<int>(std::min(kPiece, count - at));
    Check(MPI_Send(values + at, n, MPI_DOUBLE, to, 0, MPI_COMM_WORLD), "MPI_Send");
  }
}

void TMpiGroup::Receive(int from, double* values, std::size_t count) {
  for (std::size_t at = 0; at < count; at += kPiece) {
    const int n = static_cast<int>(std::min(kPiece, count - at));
    Check(MPI_Recv(values + at, n, MPI_DOUBLE, from, 0, MPI_COMM_WORLD, MPI_STATUS_IGNORE),
          "MPI_Recv");
  }
}

void TMpiGroup::Abort(int status) { MPI_Abort(MPI_COMM_WORLD, status); }

void TMpiGroup::StopOnSignals(const char* program) const {
  for (std::size_t i = 0; i < 3; ++i) {
    const int signal = kStopSignals[i];
    g_stopMessages[i] = std::string(program) + ": rank " + std::to_string(rank_) + " of " +
                        std::to_string(size_) + ": stopped by signal " + std::to_string(signal) +
                        " (" + ::strsignal(signal) + ")\n";
    struct sigaction action {};
    action.sa_handler = &StopOnSignal;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
  }
}

void TMpiGroup::LeaveSignals() const {
  for (int signal : kStopSignals) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
  }
}

}  // namespace kartlo
