#ifndef QV_TETRA_STAGE_DRIVER_H
#define QV_TETRA_STAGE_DRIVER_H

// The stage driver: runs the stages from the session's stage_counter up to
// target - 1 on the caller's thread, polling the interrupt callback before
// each, reporting progress after each and retrying with larger arrays when
// the kernel runs short of memory. With `extraction` set, stage 5 only
// purges flagged elements and stages 6 to 8 do nothing. A target not above
// the counter winds the session back to it.

#include <cstdint>

#include "tetra/src/tetra_session.h"

// Stage numbers (the value of stage_counter before the stage runs).
enum TetStage : std::uint32_t {
  kStageActivate = 0,
  kStageImport = 1,
  kStageInputCheck = 2,
  kStageBoundaryVertices = 3,
  kStageRecovery = 4,
  kStageVolumeVertices = 5,
  kStageOptimise = 6,
  kStageOverconstrained = 7,
  kStageSlivers = 8,
  kStageQuadratic = 9,
  kStageSubdomains = 10,
  kStageDone = 11,
};

int tet_stage_driver(quorvane_tetra_session_t *session, std::uint32_t target, int extraction);
// Adds SECONDS of wall time to the session's stage_seconds[stage] and, above
// verbose 19, sends "Stage N name: S s (E elements)"; kStageDone times the
// building of the output mesh.
void tet_time_stage(quorvane_tetra_session_t *session, std::uint32_t stage, double seconds);
// The boundary run of quorvane_tetra_mesh_boundary: stages 0 to 4, then
// the optimisation unless optimisation_level is -1; leaves the session
// before stage 9.
int tet_mesh_boundary_stages(quorvane_tetra_session_t *session);

// The kernel's 8-character mesh kinds (first seven characters significant).
constexpr char kKindInitial[8] = {'I', 'N', 'I', 'T', 'I', 'A', 'L', '\0'};
constexpr char kKindBox[8] = {'B', 'O', 'I', 'T', 'E', ' ', ' ', '\0'};
constexpr char kKindNoBox[8] = {'N', 'O', 'B', 'O', 'I', 'T', 'E', '\0'};

#endif
