#ifndef SKV_SESSION_H
#define SKV_SESSION_H

// The session record behind quorvane_skarven_session_t: the context and
// callbacks, the input and size functions, the parameters, the results of
// a run, and the emitters every part of the library sends its texts by.

#include <cstdio>
#include <mutex>

#include "common/session/param_table.h"
#include "quorvane/skarven.h"
#include "common/containers/qv_containers.h"
#include "common/session/session_base.h"
#include "skarven/kernel/skv_status.h"

struct quorvane_skarven_session_t_ {
  quorvane_context_t *context;
  // The callbacks, the deliveries and the polls; its callback lock is the
  // emit lock: workers emit at once, and the debug file, last_progress and
  // failed_recoveries change under it.
  qv::session_base *base;
  quorvane_mesh_t *input_mesh;  // borrowed
  quorvane_mesh_t *merged_mesh;  // owned, detached from the context
  int result_count;
  int *result_subdomain_numbers;
  quorvane_mesh_t **result_meshes;  // owned, detached from the context
  // Per slot, item j - 1 is the global number of local entity j.
  qv::int_array **result_vertex_numbers;
  qv::int_array **result_edge_numbers;
  qv::int_array **result_triangle_numbers;
  qv::int_array **result_tetrahedron_numbers;
  int discard_subdomains;
  double gradation;
  double max_size, max_size_relative;
  int merge_subdomains;
  double metric_subsegment_length;
  int metric_subsegment_level;
  double min_size, min_size_relative;
  int number_of_subdomains;
  int max_number_of_threads;
  int optimisation;
  int optimisation_level;
  int output_interfaces;
  int verbose;
  int metric;              // 0 isotropic, 1 anisotropic
  int element_generation;  // 0 regular, 1 orthogonal
  quorvane_sizemap_3d_fn iso_size_function;
  void *iso_size_user_data;
  quorvane_sizemap_3d_fn aniso_size_function;
  void *aniso_size_user_data;
  std::FILE *debug_file;
  int debug_refused;  // the debug file could not be opened: not tried again
  int banner_level;
  float last_progress;
  int debug;
  int valid;
  int generate_boundary_layer;
  double boundary_layer_height;
  double boundary_layer_progression;
  int boundary_layer_size_mode;  // 0 unset, 1 global, 2 local
  // Records the message-passing runs of this session carried through their
  // record types, sent and received: input vertices, edges, triangles and
  // statistics records. Nothing else moves them between processes.
  long long typed_records_sent[4];
  long long typed_records_received[4];
  // Subdomains of this run whose boundary recovery left entities missing
  // (crossing input aside), counted under the emit lock by the workers.
  int failed_recoveries;
  // The run meshes its one subdomain by the sequential road at once: the
  // decomposed run's recovery already failed on this surface.
  int road_at_once;
  // A failed phase 1 is answered by the sequential road: the kernel's lists
  // of what it left out stay unsaid, and the first subdomain's report is
  // held (under the emit lock) for the one line of the fallback, or said
  // as the run's error when the road cannot take it.
  int hold_recovery_reports;
  char held_recovery_report[400];
  char held_recovery_reason[400];  // "subdomain 2-2: 3 triangles ..., within ..."
  int held_recovery_first, held_recovery_last;  // the held subdomain's numbers: the lowest is kept
};

using skv_session = quorvane_skarven_session_t_;

// Recursive: the message callback may make the session send again (a
// parameter refused from inside it) on the thread that holds it.
inline std::recursive_mutex &skv_emit_lock(skv_session *session) { return session->base->callback_lock(); }

// Six result arrays of n zeroed slots (earlier results freed first); 0 or
// -5, the earlier results then kept.
int skv_session_alloc_results(skv_session *session, int n);
// Frees the results of a run (meshes, lists, arrays); count back to 0.
void skv_session_free_results(skv_session *session);
// The context's destructor of a session: frees it with all it owns.
void skv_session_free(void *session);
int skv_session_set_banner_level(skv_session *session, int level);

// Parameters: the stored values repaired for a run; the subdomain count
// chosen for a surface and a thread count (1..32; see
// skv_automatic_subdomain_count).
int skv_normalise_parameters(skv_session *session);
// The parameters set_param takes, in their order, described as the shared
// definitions do, for the page that lists them.
const qv::param_def *skv_parameter_definitions(int *count);
// The relations between parameters and against the input, before a run:
// 0, or -1 with a message naming the values.
int skv_check_parameters(skv_session *session);
// The fewest input vertices a subdomain of the automatic or a given count
// can be cut around.
inline constexpr int kSkvVerticesPerSubdomain = 8;
// The automatic count, measured where a run's wall time is lowest: one
// subdomain on one thread, or when the surface encloses fewer than
// kSkvCellsToSplit cubes of its edges (a split costs more than its halves
// save: a thin plate, a small part); one a thread up to
// kSkvCellsForTwicePerThread cubes, two a thread above (the splits' chain
// then waits less on the largest leaf); never more than the vertices feed,
// at most 32. 1 when the surface cannot be read.
inline constexpr double kSkvCellsToSplit = 50000;
inline constexpr double kSkvCellsForTwicePerThread = 500000;
int skv_automatic_subdomain_count(quorvane_mesh_t *mesh, int threads);

// The library's local code k as a message number: 0 stays 0, k > 0 maps
// into 9,000,001.., k < 0 into ..-9,000,001 (modulo one million).
int skv_shift_code(int code);
// Emitters: the callback's result, -1 when the message cannot be made.
int skv_message(skv_session *session, int code, const char *text);
int skv_message_with_data(skv_session *session, int code, const int *ints, int int_count, const double *reals,
                          int real_count, const char *text);
// Formats with the caller's fixed format into a bounded buffer and sends it
// with code 0; skipped when the buffer cannot be had.
int skv_messagef(skv_session *session, const char *format, ...) __attribute__((format(printf, 2, 3)));
// As skv_messagef, sent as an error: CODE is the positive local code, sent
// negated.
int skv_errorf(skv_session *session, int code, const char *format, ...) __attribute__((format(printf, 3, 4)));
// Progress at whole percentages, each above the last; 0 or -5.
int skv_report_progress(skv_session *session, double percent);

// The input surface's faults the kernel cannot fill, each refused with its
// cause: a file of another dimension, coordinates out of the kernel's
// range, an open shell, vertices at one place, a seed on the outer side of
// the part. 0, -1 with the error sent, or SKV_NOMEM.
inline constexpr int kSkvDoubledVerticesCode = 2231;
inline constexpr int kSkvDimensionCode = 2232;
inline constexpr int kSkvCoordinateRangeCode = 2233;
inline constexpr int kSkvSeedOutsideCode = 2234;
// Squares and cubes of lengths stay normal doubles within these.
inline constexpr double kSkvLargestCoordinate = 1e100;
inline constexpr double kSkvSmallestDiagonal = 1e-100;
int skv_check_input_surface(skv_session *session);

// Warnings: sent with their own codes (never 0, which the printers take for
// a note), at every verbosity.
inline constexpr int kSkvSequentialRoadWarning = 2240;
inline constexpr int kSkvRecoveryRetryWarning = 2241;

// The debug file's name, opened in the current directory.
inline constexpr char kSkvDebugFileName[] = "skarvendbg.txt";
inline constexpr char kSkvSender[] = "skarven";

#endif
