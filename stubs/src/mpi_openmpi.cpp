#include "quorvane/mpi.h"

// The C interface only: the C++ bindings are deprecated and need their own
// library.
#define OMPI_SKIP_MPICXX 1
#include <mpi.h>

#include <mutex>
#include <new>
#include <vector>

// The message-passing glue over an MPI runtime, on MPI_COMM_WORLD. Errors
// come back as statuses (the world communicator returns them instead of
// aborting), so a bad argument is a non-zero status, never the end of the
// job. Every call made before init or after finalize fails at once.

namespace {

constexpr int kFailure = 1;

// Derived types are kept as int handles above the built-in codes; a freed
// slot is reused. Guarded: several threads of a rank may create types.
constexpr int kFirstHandle = 16;
std::mutex type_lock;
std::vector<MPI_Datatype> derived;  // MPI_DATATYPE_NULL: free slot

bool running() {
  int started = 0, ended = 0;
  MPI_Initialized(&started);
  MPI_Finalized(&ended);
  return started && !ended;
}

bool type_of(int code, MPI_Datatype *out) {
  switch (code) {
    case 1:
      *out = MPI_INT;
      return true;
    case 3:
      *out = MPI_FLOAT;
      return true;
    case 4:
      *out = MPI_DOUBLE;
      return true;
    default:
      break;
  }
  std::lock_guard<std::mutex> guard(type_lock);
  const long slot = static_cast<long>(code) - kFirstHandle;
  if (slot < 0 || slot >= static_cast<long>(derived.size()) || derived[slot] == MPI_DATATYPE_NULL)
    return false;
  *out = derived[slot];
  return true;
}

// Operation 1 is the maximum, the only one the mesher uses.
bool operation_of(int code, MPI_Op *out) {
  if (code != 1) return false;
  *out = MPI_MAX;
  return true;
}

int status(int mpi_status) { return mpi_status == MPI_SUCCESS ? 0 : kFailure; }

}  // namespace

int quorvane_mpi_init(int *argc, char ***argv) {
  int started = 0;
  MPI_Initialized(&started);
  if (started) return kFailure;
  if (MPI_Init(argc, argv) != MPI_SUCCESS) return kFailure;
  return status(MPI_Comm_set_errhandler(MPI_COMM_WORLD, MPI_ERRORS_RETURN));
}

int quorvane_mpi_finalize(void) {
  if (!running()) return kFailure;
  {
    std::lock_guard<std::mutex> guard(type_lock);
    for (MPI_Datatype &t : derived)
      if (t != MPI_DATATYPE_NULL) MPI_Type_free(&t);
    derived.clear();
  }
  return status(MPI_Finalize());
}

int quorvane_mpi_abort(int error_code) {
  if (!running()) return kFailure;
  return status(MPI_Abort(MPI_COMM_WORLD, error_code));
}

int quorvane_mpi_rank(int *rank) {
  if (!rank || !running()) return kFailure;
  return status(MPI_Comm_rank(MPI_COMM_WORLD, rank));
}

int quorvane_mpi_size(int *size) {
  if (!size || !running()) return kFailure;
  return status(MPI_Comm_size(MPI_COMM_WORLD, size));
}

int quorvane_mpi_barrier(void) { return running() ? status(MPI_Barrier(MPI_COMM_WORLD)) : kFailure; }

int quorvane_mpi_send(void *buffer, int count, int type, int destination, int tag) {
  MPI_Datatype t;
  if (!running() || !type_of(type, &t)) return kFailure;
  return status(MPI_Send(buffer, count, t, destination, tag, MPI_COMM_WORLD));
}

int quorvane_mpi_recv(void *buffer, int count, int type, int source, int tag) {
  MPI_Datatype t;
  if (!running() || !type_of(type, &t)) return kFailure;
  return status(MPI_Recv(buffer, count, t, source == -1 ? MPI_ANY_SOURCE : source, tag, MPI_COMM_WORLD,
                         MPI_STATUS_IGNORE));
}

// A handler is one request.
quorvane_mpi_handler_t quorvane_mpi_handler_new(void) {
  MPI_Request *request = new (std::nothrow) MPI_Request;
  if (request) *request = MPI_REQUEST_NULL;
  return request;
}

void quorvane_mpi_handler_delete(quorvane_mpi_handler_t handler) {
  MPI_Request *request = static_cast<MPI_Request *>(handler);
  if (request && *request != MPI_REQUEST_NULL && running()) MPI_Request_free(request);
  delete request;
}

int quorvane_mpi_isend(void *buffer, int count, int type, int destination, int tag,
                       quorvane_mpi_handler_t handler) {
  MPI_Datatype t;
  if (!handler || !running() || !type_of(type, &t)) return kFailure;
  return status(
      MPI_Isend(buffer, count, t, destination, tag, MPI_COMM_WORLD, static_cast<MPI_Request *>(handler)));
}

int quorvane_mpi_wait(quorvane_mpi_handler_t handler) {
  if (!handler || !running()) return kFailure;
  return status(MPI_Wait(static_cast<MPI_Request *>(handler), MPI_STATUS_IGNORE));
}

int quorvane_mpi_reduce(void *send_buffer, void *receive_buffer, int count, int type, int operation,
                        int root) {
  MPI_Datatype t;
  MPI_Op op;
  if (!running() || !type_of(type, &t) || !operation_of(operation, &op)) return kFailure;
  return status(MPI_Reduce(send_buffer, receive_buffer, count, t, op, root, MPI_COMM_WORLD));
}

int quorvane_mpi_allreduce(void *send_buffer, void *receive_buffer, int count, int type, int operation) {
  MPI_Datatype t;
  MPI_Op op;
  if (!running() || !type_of(type, &t) || !operation_of(operation, &op)) return kFailure;
  return status(MPI_Allreduce(send_buffer, receive_buffer, count, t, op, MPI_COMM_WORLD));
}

int quorvane_mpi_gather(void *send_buffer, int send_count, int send_type, void *receive_buffer,
                        int receive_count, int receive_type, int root) {
  MPI_Datatype s, r;
  if (!running() || !type_of(send_type, &s) || !type_of(receive_type, &r)) return kFailure;
  return status(
      MPI_Gather(send_buffer, send_count, s, receive_buffer, receive_count, r, root, MPI_COMM_WORLD));
}

int quorvane_mpi_allgather(void *send_buffer, int send_count, int send_type, void *receive_buffer,
                           int receive_count, int receive_type) {
  MPI_Datatype s, r;
  if (!running() || !type_of(send_type, &s) || !type_of(receive_type, &r)) return kFailure;
  return status(MPI_Allgather(send_buffer, send_count, s, receive_buffer, receive_count, r, MPI_COMM_WORLD));
}

int quorvane_mpi_allgatherv(void *send_buffer, int send_count, int send_type, void *receive_buffer,
                            int *receive_counts, int *displacements, int receive_type) {
  MPI_Datatype s, r;
  if (!receive_counts || !displacements || !running() || !type_of(send_type, &s) ||
      !type_of(receive_type, &r))
    return kFailure;
  return status(MPI_Allgatherv(send_buffer, send_count, s, receive_buffer, receive_counts, displacements, r,
                               MPI_COMM_WORLD));
}

int quorvane_mpi_type_new(int block_count, int *block_lengths, long *displacements, int *types,
                          int *new_type) {
  if (block_count < 1 || !block_lengths || !displacements || !types || !new_type || !running())
    return kFailure;
  std::vector<MPI_Aint> offsets;
  std::vector<MPI_Datatype> members;
  try {
    offsets.resize(block_count);
    members.resize(block_count);
  } catch (const std::bad_alloc &) {
    return kFailure;
  }
  for (int i = 0; i < block_count; ++i) {
    if (block_lengths[i] < 0 || !type_of(types[i], &members[i])) return kFailure;
    offsets[i] = static_cast<MPI_Aint>(displacements[i]);
  }
  MPI_Datatype made;
  if (MPI_Type_create_struct(block_count, block_lengths, offsets.data(), members.data(), &made) !=
      MPI_SUCCESS)
    return kFailure;
  if (MPI_Type_commit(&made) != MPI_SUCCESS) {
    MPI_Type_free(&made);
    return kFailure;
  }
  std::lock_guard<std::mutex> guard(type_lock);
  std::size_t slot = 0;
  while (slot < derived.size() && derived[slot] != MPI_DATATYPE_NULL) ++slot;
  try {
    if (slot == derived.size())
      derived.push_back(made);
    else
      derived[slot] = made;
  } catch (const std::bad_alloc &) {
    MPI_Type_free(&made);
    return kFailure;
  }
  *new_type = kFirstHandle + static_cast<int>(slot);
  return 0;
}

int quorvane_mpi_type_delete(int type) {
  if (!running()) return kFailure;
  std::lock_guard<std::mutex> guard(type_lock);
  const long slot = static_cast<long>(type) - kFirstHandle;
  if (slot < 0 || slot >= static_cast<long>(derived.size()) || derived[slot] == MPI_DATATYPE_NULL)
    return kFailure;
  return status(MPI_Type_free(&derived[slot]));  // sets the slot to MPI_DATATYPE_NULL
}
