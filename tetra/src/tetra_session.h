#ifndef QV_TETRA_SESSION_H
#define QV_TETRA_SESSION_H

// The tetra session record, its action flags and the library's slot table.
// Session k lives in slot k, and k is also the number of its kernel record:
// the kernel names a session by k and finds it again here.

#include <cstdint>
#include <mutex>

#include "quorvane/tetra.h"
#include "tetra/src/tetra_params.h"
#include "common/session/session_base.h"

class KernelUnits;
struct quorvane_sizemap_t_;
struct tet_kernel_table;

// Wall-clock time in seconds; sessions read it through their `clock` so
// tests can drive progress and interrupt polling.
using tet_clock_fn = double (*)();
double tet_wall_clock();

#define TET_ACTION_FLAGS(X)                \
  X(required_vertices_inserted, 1)         \
  X(required_faces_recovered, 1)           \
  X(volume_vertices_inserted, 1)           \
  X(volume_optimised, 1)                   \
  X(volume_overconstrained, 0)             \
  X(volume_del_topo_slivers, 0)            \
  X(subdomains_identified, 1)

struct tet_action_flags {
#define TET_ACTION_FIELD(name, default_value) std::int32_t name;
  TET_ACTION_FLAGS(TET_ACTION_FIELD)
#undef TET_ACTION_FIELD
};

constexpr int kTetMessageTextSize = 512;
constexpr int kTetDebugDirectorySize = 1024;

// The working arrays a session owns (freed with it).
#define TET_SESSION_ARRAYS(X)                                                                      \
  X(coords) X(sizes) X(faces) X(faces_p2) X(face_hash) X(face_hash_heads) X(sd_seeds)             \
  X(sd_descriptions) X(edges) X(edge_links) X(tetras) X(neighbours) X(tetras_p2) X(vertex_tetra)  \
  X(tetra_work_a) X(tetra_work_b) X(point_grid) X(cavity_values) X(shell_records)

struct quorvane_tetra_session_t_ {
  quorvane_context_t *context;
  quorvane_mesh_t *surface_mesh;
  quorvane_mesh_t *volume_mesh;
  quorvane_mesh_t *mesh_out;
  quorvane_sizemap_t_ *sizemap_in;
  quorvane_sizemap_t_ *sizemap_out;
  std::int64_t num_sd;
  std::int32_t mesh_out_stale;
  std::uint32_t stage_counter;
  // The stage whose kernel failed (0: none). Its arrays are left half
  // changed, so a later call does not resume there; a run from the import
  // clears it.
  std::uint32_t failed_stage;
  unsigned char warning_issued;
  qv::session_base *base;  // context, callbacks, sending and interrupt polls; owned
  std::int32_t interrupted;
  double last_progress;
  double pass_mark;
  double progress_clock;
  char message_text[kTetMessageTextSize];
  std::int32_t debug;
  tet_action_flags *actions;
  tet_param_block *parameters;
  double interrupt_clock;
  std::int32_t error_status;
  std::int32_t banner_level;
  double *coords;
  double *sizes;
  std::int64_t voffset;
  std::int64_t nv;
  std::int64_t nv_max;
  std::int64_t nv_bli;
  std::int64_t nv_fix;
  std::int64_t nv_before_recovery;
  std::int64_t nv2, nv3;
  std::int64_t meshp2;
  std::int64_t *faces;
  std::int64_t *faces_p2;
  std::int64_t nf;
  std::int64_t nf_max;
  std::int64_t *face_hash, *face_hash_heads;
  std::int64_t inf;
  std::int64_t *sd_seeds;
  std::int64_t sd_seed_capacity;
  std::int64_t *sd_descriptions;
  std::int64_t nsd;
  // A surface that names no regions but holds several solids: one record
  // per solid (tag, seed triangle, side), as a surface naming them would
  // carry (made by the import).
  std::int64_t *shell_records;
  std::int64_t shell_record_count;
  std::int64_t nf_edges;
  std::int64_t ne_max, ne;
  std::int64_t *edges, *edge_links;
  double coef[6];
  double extrem[6];
  std::int64_t *tetras;
  std::int64_t *neighbours;
  std::int64_t *tetras_p2;
  std::int64_t *vertex_tetra;
  std::int64_t nt, nt_max;
  std::int64_t *tetra_work_a, *tetra_work_b;
  // Phase 1's point-location grid, made on first use.
  std::int64_t *point_grid;
  // What an insertion's star correction knows of its cavity, made on first use.
  double *cavity_values;
  std::int64_t empty;
  std::int64_t signal;
  double ratio;
  std::int64_t hole;
  std::int64_t typeout;
  std::int64_t grid;
  std::int64_t insert_counts[2];
  // Wall-clock seconds spent in each stage of the driver (by stage number),
  // summed over the session's runs; sent as messages above verbose 19.
  double stage_seconds[12];
  unsigned char state_flags;

  // The kernel's output units of this session, and the clock it reads.
  KernelUnits *units;
  tet_clock_fn clock;
  // The kernel routines the stages call; null: the library's table.
  const tet_kernel_table *kernels;
  // Where debug mode writes its mesh files; empty: nowhere.
  char debug_directory[kTetDebugDirectorySize];
  // Shared with the output view and size map, which outlive the session.
  struct tet_output_anchor *output_anchor;
  // While set, error messages are kept back there instead of sent.
  class tet_error_hold *error_hold;
  // The input's triangles as the failure reports name them, read on the
  // first question of a run (input_faces.h).
  struct tet_input_faces *input_faces;
};

// A session in `context` with its parameter defaults, default actions, the
// context's callbacks and banner level and its own units; not yet in a slot.
// Null when memory runs out.
quorvane_tetra_session_t *tet_session_construct(quorvane_context_t *context);
// Frees the session and everything it owns (it must have left its slot).
void tet_session_destruct(quorvane_tetra_session_t *session);

// Slot table. Creation and deletion of sessions change it under
// tet_slots_mutex(); the readers below take that lock themselves (so they
// must not be called with it held), since the last deletion frees the table.
std::mutex &tet_slots_mutex();
std::int64_t tet_slot_count();
std::int64_t tet_highest_slot();
// The session in slot k; null for an empty slot, a k outside 1..N or while
// no table exists.
quorvane_tetra_session_t *tet_session_in_slot(std::int64_t k);
// The kernel units of the session in slot k; null when the slot is empty.
KernelUnits *tet_units_of_slot(std::int64_t k);
// Creates the kernel records and a table of n slots; 0, -1 when n < 1, the
// table exists or the records cannot be made, -5 when memory runs out.
// Caller holds tet_slots_mutex().
int tet_slot_table_create(std::int64_t n);
// Puts the session in the lowest free slot, creating the slot table and the
// kernel records when none exist; sets num_sd and the block's slot_index.
// 0, -1 when every slot is taken or the records cannot be made, -5 when
// memory runs out. Caller holds tet_slots_mutex().
int tet_slot_take(quorvane_tetra_session_t *session);
// Frees the session's slot; with the last session the table and the kernel
// records go too. Caller holds tet_slots_mutex().
void tet_slot_release(quorvane_tetra_session_t *session);

#endif
