#ifndef QV_TETRA_STAGE_BODIES_H
#define QV_TETRA_STAGE_BODIES_H

// The stage bodies: each readies the scratch arrays a kernel routine needs,
// calls it (through the session's kernel table) on the session's arrays,
// frees the scratch and turns the kernel's status into the stage's: 0, -5
// for a lack of memory, the session's error_status for a kernel error.

#include <cstdint>

#include "tetra/src/tetra_session.h"

// Bits of state_flags.
constexpr unsigned char kVertexTetraCurrent = 2;
constexpr unsigned char kNeighboursRebuilt = 8;

// Takes and clears the kernel status of record k: -1 error, 1 lack of
// memory, 0 otherwise.
int tet_reset_core_status(std::int64_t k);
// Raises `code` in the kernel, clears the status, marks the allocation
// failure (memory_status 3) and gives -5.
int tet_memory_failure(quorvane_tetra_session_t *session, std::int64_t code);

// Array upkeep.
int tet_rebuild_vertex_tetra(quorvane_tetra_session_t *session);
int tet_drop_flagged_tetras(quorvane_tetra_session_t *session);
int tet_compact_tetras(quorvane_tetra_session_t *session);
int tet_rebuild_neighbours(quorvane_tetra_session_t *session);
// Flagged elements dropped, holes filled (as tet_drop_flagged_tetras and
// tet_compact_tetras do), then the neighbours tet_rebuild_neighbours would
// give, and its vertex order: the kept links follow the compaction, and
// are rebuilt from scratch only when they do not hold (a link not returned
// across the same face, a face without a link that another element has).
int tet_compact_relinking(quorvane_tetra_session_t *session);
int tet_rebuild_neighbours_of(const std::int64_t &k, std::int64_t &nt, std::int64_t &nv, std::int64_t *tetras,
                              std::int64_t *neighbours);

// Stages 2, 4 and 5.
int tet_run_input_check(quorvane_tetra_session_t *session);
// Stages 3 and 4 of a surface input. A surface without vertices (stage 3)
// or without triangles (stage 4, which needs a closed boundary) is refused
// plainly (25) with error_status. After a failed recovery, the sides that
// no other triangle shares are named (3109): an open boundary is the likely
// cause.
int tet_refuse_empty_surface(quorvane_tetra_session_t *session, bool triangles);
// A min_size or max_size no mesh of the input surface can follow
// (volume_input.h): refused with its message before the first stage.
int tet_refuse_sizes_beyond_input(quorvane_tetra_session_t *session);
void tet_report_open_edges(quorvane_tetra_session_t *session);
// Before a run reports success, and once more on the mesh as it is handed
// out (the caller's coordinates): every element must be strictly positive
// by the exact orientation sign. Otherwise each inverted or flat element is named
// (9000, then the 9001 summary) and the run fails plainly (25) with
// error_status: nearly coincident input vertices could leave such elements
// that the stages took for sound.
int tet_refuse_inverted_elements(quorvane_tetra_session_t *session);
int tet_run_boundary_recovery(quorvane_tetra_session_t *session);
int tet_run_volume_insertion(quorvane_tetra_session_t *session);

// Stages 6, 9 and 10.
int tet_run_optimisation(quorvane_tetra_session_t *session);
// WORKERS 0: the run's worker count.
int tet_run_hilbert_renumbering(quorvane_tetra_session_t *session, std::int64_t workers = 0);
int tet_run_threaded_optimisation(quorvane_tetra_session_t *session, std::int64_t pass_limit = 0);
int tet_run_quadratic(quorvane_tetra_session_t *session);
int tet_run_subdomain_identification(quorvane_tetra_session_t *session);
int tet_run_vertex_cleanup(quorvane_tetra_session_t *session);
// The recovery mode's input vertices get the caller's coordinates back bit
// for bit when they are within rounding of them (its kernel keeps the
// working frame to itself).
void tet_restore_recovered_input_coordinates(quorvane_tetra_session_t *session);
int tet_build_subdomain_descriptions(quorvane_tetra_session_t *session);
// While it lives, the regions the input surface's records seed are named
// to the kernel's component searches of the session, which then keep the
// named ones inside a cavity (with outside_components only).
struct tet_recorded_regions {
  explicit tet_recorded_regions(quorvane_tetra_session_t *session);
  ~tet_recorded_regions();
  tet_recorded_regions(const tet_recorded_regions &) = delete;
  tet_recorded_regions &operator=(const tet_recorded_regions &) = delete;
  std::int64_t slot = 0;
};
// Whether the input surface has subdomain records seeded by triangles: its
// closed shells are kept apart as regions.
bool tet_surface_seeds_regions(const quorvane_tetra_session_t *session);
// The regions renumbered by the input surface's subdomain records: each
// takes the tag of the record whose seed triangle bounds it on the record's
// side, and the regions are numbered in the order of their tags (those no
// record names last), their seeds and descriptions moved along. 0 or -5.
int tet_tag_regions_from_surface(quorvane_tetra_session_t *session);

// The Jacobian repair mode handed to the quadratic conversion.
std::int64_t tet_jacobian_mode(const tet_param_block &parameters);

#endif
