#ifndef QUORVANE_MPI_H
#define QUORVANE_MPI_H

/* Message-passing glue. The library shipped with the system is a
 * single-process stub: init prints a notice and every call fails, so a
 * program linked against it stops at start-up. An integrator replaces it by
 * a build over a real runtime under the same name.
 *
 * Status: 0 success, non-zero failure. Type codes: 1 int, 3 float, 4 double,
 * or a handle from quorvane_mpi_type_new. Ranks are 0-based; a source of -1
 * receives from any rank. */

/* Threads: make these calls from one thread of each process, the one that
 * called init, as message-passing runtimes commonly require. */

#include "quorvane/export.h"

QUORVANE_BEGIN_DECLS

typedef void *quorvane_mpi_handler_t;

QUORVANE_API int quorvane_mpi_init(int *argc, char ***argv);
QUORVANE_API int quorvane_mpi_finalize(void);
QUORVANE_API int quorvane_mpi_abort(int error_code);
QUORVANE_API int quorvane_mpi_rank(int *rank);
QUORVANE_API int quorvane_mpi_size(int *size);
QUORVANE_API int quorvane_mpi_barrier(void);
QUORVANE_API int quorvane_mpi_send(void *buffer, int count, int type, int destination, int tag);
QUORVANE_API int quorvane_mpi_recv(void *buffer, int count, int type, int source, int tag);
QUORVANE_API quorvane_mpi_handler_t quorvane_mpi_handler_new(void);
QUORVANE_API void quorvane_mpi_handler_delete(quorvane_mpi_handler_t handler);
QUORVANE_API int quorvane_mpi_isend(void *buffer, int count, int type, int destination, int tag,
                                    quorvane_mpi_handler_t handler);
QUORVANE_API int quorvane_mpi_wait(quorvane_mpi_handler_t handler);
QUORVANE_API int quorvane_mpi_reduce(void *send_buffer, void *receive_buffer, int count, int type,
                                     int operation, int root);
QUORVANE_API int quorvane_mpi_allreduce(void *send_buffer, void *receive_buffer, int count, int type,
                                        int operation);
QUORVANE_API int quorvane_mpi_gather(void *send_buffer, int send_count, int send_type,
                                     void *receive_buffer, int receive_count, int receive_type,
                                     int root);
QUORVANE_API int quorvane_mpi_allgather(void *send_buffer, int send_count, int send_type,
                                        void *receive_buffer, int receive_count, int receive_type);
QUORVANE_API int quorvane_mpi_allgatherv(void *send_buffer, int send_count, int send_type,
                                         void *receive_buffer, int *receive_counts,
                                         int *displacements, int receive_type);
QUORVANE_API int quorvane_mpi_type_new(int block_count, int *block_lengths, long *displacements,
                                       int *types, int *new_type);
QUORVANE_API int quorvane_mpi_type_delete(int type);

QUORVANE_END_DECLS

#endif
