#ifndef SKV_MPI_TRANSFER_H
#define SKV_MPI_TRANSFER_H

// A subdomain handed from one process to another after a split: a header
// of counts, then one block of ints, one of doubles and one of floats, each
// sent only when not empty. The receiver trusts nothing: every count and
// every vertex or global number is checked before use.

#include "skarven/session/skv_subdomain.h"

inline constexpr int kSkvTransferHeader = 29;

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
  skv_tf_int_count, skv_tf_real_count, skv_tf_float_count
};

struct skv_subdomain_message {
  int header[kSkvTransferHeader];
  int *ints;
  double *reals;
  float *floats;
};

// The message of a subdomain (blocks allocated here). 0, -5, or -1 when a
// block would pass INT_MAX items.
int skv_pack_subdomain(const skv_subdomain *record, skv_subdomain_message *message);
// A message of failure alone, carrying `status`.
void skv_failure_message(skv_subdomain_message *message, int status);
// 0 when the header's counts agree with each other and every block fits
// an int count; the block counts are then header[skv_tf_*_count]. -1 else.
int skv_check_transfer_header(const int header[kSkvTransferHeader]);
// Blocks sized from a checked header, uninitialised. 0 or -5.
int skv_alloc_transfer_blocks(skv_subdomain_message *message);
// A new subdomain of `session` from a checked message: -1 on any number
// out of its range, -5 without memory, *out null then.
int skv_unpack_subdomain(skv_session *session, const skv_subdomain_message *message, skv_subdomain **out);
void skv_free_transfer_blocks(skv_subdomain_message *message);
// At `verbose` above 6, the trace of a sent subdomain's parts: " 1 \n" to
// " 7 \n" for the input vertices, edges and triangles, then the kernel's
// vertices, edges, triangles and tetrahedra, each whether it held
// anything or not (a subdomain without input entities still gives " 1 \n"
// to " 3 \n").
void skv_trace_sent_parts(skv_session *session);

#endif
