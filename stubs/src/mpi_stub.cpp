#include "quorvane/mpi.h"

#include <unistd.h>

// Single-process stub: no runtime behind it, so every call fails and leaves
// its outputs untouched.

namespace {
constexpr int kFailure = 1;
constexpr char kNotice[] = " You are using an empty MPI stubs library. Please read the documentation\n";
}  // namespace

int quorvane_mpi_init(int *, char ***) {
  // One write, unbuffered, so the notice is never interleaved or lost.
  ssize_t written = write(STDOUT_FILENO, kNotice, sizeof kNotice - 1);
  (void)written;
  return kFailure;
}

int quorvane_mpi_finalize(void) { return kFailure; }
int quorvane_mpi_abort(int) { return kFailure; }
int quorvane_mpi_rank(int *) { return kFailure; }
int quorvane_mpi_size(int *) { return kFailure; }
int quorvane_mpi_barrier(void) { return kFailure; }
int quorvane_mpi_send(void *, int, int, int, int) { return kFailure; }
int quorvane_mpi_recv(void *, int, int, int, int) { return kFailure; }
quorvane_mpi_handler_t quorvane_mpi_handler_new(void) { return nullptr; }
void quorvane_mpi_handler_delete(quorvane_mpi_handler_t) {}
int quorvane_mpi_isend(void *, int, int, int, int, quorvane_mpi_handler_t) { return kFailure; }
int quorvane_mpi_wait(quorvane_mpi_handler_t) { return kFailure; }
int quorvane_mpi_reduce(void *, void *, int, int, int, int) { return kFailure; }
int quorvane_mpi_allreduce(void *, void *, int, int, int) { return kFailure; }
int quorvane_mpi_gather(void *, int, int, void *, int, int, int) { return kFailure; }
int quorvane_mpi_allgather(void *, int, int, void *, int, int) { return kFailure; }
int quorvane_mpi_allgatherv(void *, int, int, void *, int *, int *, int) { return kFailure; }
int quorvane_mpi_type_new(int, int *, long *, int *, int *) { return kFailure; }
int quorvane_mpi_type_delete(int) { return kFailure; }
