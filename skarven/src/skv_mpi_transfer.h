#ifndef SKV_MPI_TRANSFER_H
#define SKV_MPI_TRANSFER_H

// A subdomain handed from one process to another after a split: a header
// of counts, the input vertex, edge and triangle records each with its own
// record type, then one block of ints, one of doubles and one of floats,
// each sent only when not empty. The receiver trusts nothing: every count
// and every vertex or global number is checked before use.

#include "skarven/src/skv_subdomain.h"

inline constexpr int kSkvTransferHeader = 30;

// Header positions.
enum skv_transfer_field {
  skv_tf_status,  // 0, or the sender's failure: no blocks follow
  skv_tf_first, skv_tf_mid, skv_tf_last,
  skv_tf_nv_total, skv_tf_ne_total, skv_tf_nf_total,
  skv_tf_next_vertex, skv_tf_last_vertex,
  skv_tf_input_offset, skv_tf_nv_in, skv_tf_ne_in, skv_tf_nf_in,
  skv_tf_vertex_numbers, skv_tf_edge_numbers, skv_tf_face_numbers,
  skv_tf_voffset, skv_tf_nv_fix, skv_tf_nv_bli, skv_tf_nv, skv_tf_ne, skv_tf_nf, skv_tf_nt,
  skv_tf_metric_size, skv_tf_has_metric, skv_tf_has_sizes,
  skv_tf_int_count, skv_tf_real_count, skv_tf_float_count,
  // 1 when the tetrahedra are a split's band handed over (the kernel's
  // inherited_mesh), 0 for a half made from its own records.
  skv_tf_inherited_mesh
};

struct skv_subdomain_message {
  int header[kSkvTransferHeader];
  // The input records: the sent subdomain's own arrays (not copied), or
  // blocks of the receiver (owned).
  skv_input_vertex *vertices;
  skv_input_edge *edges;
  skv_input_triangle *triangles;
  bool owns_records;
  int *ints;  // number tables, kernel edges, faces and tetrahedra
  double *reals;  // the kernel's frame and vertex coordinates
  float *floats;  // vertex sizes and metric
};

// The record types of the message-passing layer: the input vertex, edge
// and triangle records and the statistics record, registered once per run.
struct skv_mpi_types {
  int vertex, edge, triangle, stats;
  int made;  // how many of the four are registered, in that order
};

// 0, or -1 with nothing left registered (always -1 outside the
// message-passing build).
int skv_mpi_create_types(skv_mpi_types *types);
// Releases what skv_mpi_create_types registered; a second call does nothing.
void skv_mpi_free_types(skv_mpi_types *types);

// The message to `destination` under tag 2: the header, the input records
// through their record types, then the blocks; a failure message is its
// header alone. Traced at `verbose` above 6. 0 or -1.
int skv_mpi_send_subdomain(skv_session *session, const skv_mpi_types *types, skv_subdomain_message *message,
                           int destination);
// The subdomain one rank sends this one (any source, tag 2), checked and
// rebuilt as a new subdomain of `session`. 0, -1 (a failed receive, the
// sender's failure or an invalid message) or -5; *out null on failure.
int skv_mpi_receive_subdomain(skv_session *session, const skv_mpi_types *types, skv_subdomain **out);

// The message of a subdomain (blocks allocated here). 0, -5, or -1 when a
// block would pass INT_MAX items.
int skv_pack_subdomain(const skv_subdomain *record, skv_subdomain_message *message);
// The same with copies of the input records, owned by the message: a
// snapshot that stays whole while the subdomain goes on. 0, -5 or -1.
int skv_pack_subdomain_copy(const skv_subdomain *record, skv_subdomain_message *message);
// A message of failure alone, carrying `status`.
void skv_failure_message(skv_subdomain_message *message, int status);
// 0 when the header's counts agree with each other and every block fits
// an int count; the block counts are then header[skv_tf_*_count]. -1 else.
int skv_check_transfer_header(const int header[kSkvTransferHeader]);
// Blocks (records included) sized from a checked header, uninitialised.
// 0 or -5.
int skv_alloc_transfer_blocks(skv_subdomain_message *message);
// A new subdomain of `session` from a checked message: -1 on any number
// out of its range, -5 without memory, *out null then.
int skv_unpack_subdomain(skv_session *session, const skv_subdomain_message *message, skv_subdomain **out);
void skv_free_transfer_blocks(skv_subdomain_message *message);
// At `verbose` above 6, the trace of a sent subdomain's part `part`:
// " 1 \n" to " 7 \n" for the input vertices, edges and triangles, then the
// kernel's vertices, edges, triangles and tetrahedra, each whether it held
// anything or not (a subdomain without input entities still gives " 1 \n"
// to " 3 \n").
void skv_trace_sent_part(skv_session *session, int part);

#endif
