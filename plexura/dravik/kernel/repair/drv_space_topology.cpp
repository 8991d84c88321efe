// The schedules of the repairs in space. Ends are first joined under a
// tenth and a hundredth of the sewing tolerance, so that the closest
// neighbours pair up before wider searches can pick a wrong partner; then,
// on request, the tolerance rises pass by pass while curves shared by more
// than two faces (or, for closed geometry, free curves) remain.

#include <cmath>

#include "plexura/dravik/kernel/repair/drv_cleaning.h"
#include "plexura/dravik/kernel/model/drv_classes.h"
#include "plexura/dravik/kernel/model/drv_geometry.h"
#include "plexura/dravik/kernel/repair/drv_overlaps.h"
#include "plexura/dravik/kernel/repair/drv_removal.h"
#include "plexura/dravik/kernel/repair/drv_space.h"
#include "plexura/dravik/kernel/repair/drv_thin_gaps.h"
#include "plexura/dravik/kernel/model/drv_topology.h"
#include "quorvane/status.h"

namespace {

// The one status drv_process_topology lets end its run; the three-step schedules stop on any
// status that is not 0.
constexpr int kNoMemory = QUORVANE_STATUS_NOMEM;
// Passes never raise the tolerance to this length or beyond (model units).
constexpr double kToleranceCeiling = 0.01;
// The growth is per pass and compounds: from 0.005 the passes run at 0.00605, 0.00732 and 0.00886,
// and a fourth is refused because 0.01072 would cross the ceiling.
constexpr double kPassGrowth = 1.21;

// Entries are positional and must keep the member order of drv_space_steps. The
// collapse_short_curves slot is filled by drv_close_thin_gaps, whose count drives the loops of
// drv_process_topology.
const drv_space_steps kBuilt = {
    drv_project_curve_ends,           drv_merge_wire_ends,        drv_project_wire_ends,
    drv_analyse_topology,             drv_face_detect_degenerated_edges,
    drv_correct_face_overlaps,        drv_close_thin_gaps,        drv_process_periodic_faces,
    drv_remove_duplicate_faces,       drv_remove_non_manifold_faces,
};

// The session's tolerance for the length of a schedule, given back as it
// was found on every way out.
class ToleranceScope {
 public:
  // Reads the tolerance on construction, so the scope has to be created before the schedule writes
  // its first reduced value.
  explicit ToleranceScope(drv_session *session) : value_(session->tolerances.sewing_tolerance), session_(session) {}
  ~ToleranceScope() { session_->tolerances.sewing_tolerance = value_; }
  // A copy would write the tolerance back a second time, at the end of its own lifetime, possibly
  // in the middle of a schedule.
  ToleranceScope(const ToleranceScope &) = delete;
  ToleranceScope &operator=(const ToleranceScope &) = delete;
  double entry() const { return value_; }

 private:
  double value_;
  drv_session *session_;
};

// What one schedule run shares: the CAD, its session and the table of operations, which is the
// CAD's own when set and kBuilt otherwise. It dereferences both pointers, so the entry points
// check cad and cad->session before building one.
struct Schedule {
  drv_cad *cad;
  drv_session *session;
  const drv_space_steps *steps;

  explicit Schedule(drv_cad *c)
      : cad(c), session(c->session), steps(c->space_steps ? c->space_steps : &kBuilt) {}

  // A reference into the session, not a copy: assigning through it is how a schedule changes the
  // tolerance for the operations it calls next.
  double &tolerance() const { return session->tolerances.sewing_tolerance; }
  bool traced(int above) const { return session->tolerances.trace_level > above; }
  bool debug() const { return session->debug != 0; }

  void trace(int above, const char *text) const {
    if (traced(above)) drv_send_message(session, 0, text);
  }
  // Chosen when there are values to print; a text without values goes to the overload above and is
  // sent as it stands, without format processing.
  template <class... Args>
  void trace(int above, const char *format, Args... args) const {
    if (traced(above)) drv_send_format(session, 0, format, args...);
  }

  void analyse_in_debug() const {
    if (!debug()) return;
    trace(19, "Analysing topology...\n");
    steps->analyse_topology(cad);
  }

  // Resets the marks of every curve class that is not manifold, and of the
  // point classes at its ends, so that the next runs visit them again;
  // counts the free and the non-manifold classes.
  void sweep(int *free_count, int *non_manifold_count) const {
    int f = 0, n = 0;
    for (int j = 1; j <= cad->curve_count; ++j) {
      const drv_edge *e = drv_curve_edge(cad, j);
      if (!e || (e->flags1 & (DRV_EDGE_DEGENERATE | DRV_EDGE_REMOVED))) continue;
      // Curve ids can run past the class array, so the scan ends at its count before
      // drv_curve_class is asked for an entry.
      if (j >= cad->curve_classes.count) break;
      drv_topo_class *c = drv_curve_class(cad, j);
      // Only the representative's id is let through, so a class joining several curves is counted
      // once. A use count of 2 is the manifold case, and such classes keep their marks.
      if (!c || c->rep_id != j || c->use_count == 2) continue;
      c->mark = 0;
      for (const int p : e->end_point_ids)
        if (p > 0 && p < cad->point_classes.count && drv_point_class(cad, p)) drv_point_class(cad, p)->mark = 0;
      if (c->use_count == 1) ++f;
      if (c->use_count > 2) ++n;
    }
    if (free_count) *free_count = f;
    if (non_manifold_count) *non_manifold_count = n;
  }

  // The two reduced-tolerance steps (s = 1, 2) and the full one (s = 3) of
  // the end and wire schedules.
  template <class Step>
  int three_steps(const char *tolerance_text, const char *step_text, Step step) const {
    const ToleranceScope scope(session);
    // Dividing by 1000 first lets the loop multiply by 10 on each turn: an entry tolerance of 1e-3
    // gives 1e-5 for step 1 and 1e-4 for step 2, then 1e-3 again for step 3.
    tolerance() = scope.entry() / 1000.0;
    for (int s = 1; s <= 2; ++s) {
      tolerance() *= 10.0;
      trace(29, tolerance_text, tolerance(), cad->diagonal * tolerance());
      // The topology is analysed again after each change of tolerance and before the step that
      // works under it.
      steps->analyse_topology(cad);
      trace(19, step_text, s);
      if (const int status = step(s); status != 0) return status;
      analyse_in_debug();
    }
    // Set explicitly because step 3 must run at the entry value; the scope's destructor acts only
    // after that step has returned.
    tolerance() = scope.entry();
    trace(19, tolerance_text, tolerance(), cad->diagonal * tolerance());
    steps->analyse_topology(cad);
    trace(19, step_text, 3);
    return step(3);
  }
};

}  // namespace

const drv_space_steps *drv_space_steps_default() { return &kBuilt; }

int drv_process_xyz_topology(drv_cad *cad) {
  if (!cad || !cad->session) return -1;
  const Schedule run(cad);
  // One step joins curve ends first and corrects face overlaps second, both in mode 1. Steps 1 and
  // 2 also run the degenerate edge pass on each remaining face beforehand; step 3 goes without it.
  // The first status that is not 0 ends the whole schedule.
  const auto step = [&](int s) {
    if (s < 3) {
      for (int f = 0; f < cad->face_count; ++f) {
        drv_face *face = drv_cad_face(cad, f);
        if (!face || (face->flags & DRV_FACE_REMOVED)) continue;
        if (const int status = run.steps->face_mark_degenerate_edges(face); status != 0) return status;
      }
    }
    if (const int status = run.steps->project_curve_ends(cad, 1); status != 0) return status;
    run.trace(19, "Processing XYZ topology - step %i-2...\n", s);
    return run.steps->correct_face_overlaps(cad, 1);
  };
  return run.three_steps("e : %e - %e\n", "Processing XYZ topology - step %i-1...\n", step);
}

// Runs in two parts. Up to five rounds at the current tolerance collapse short curves and repair
// what that disturbed; then, if manifold is set, passes under a growing tolerance go on while the
// sweep still counts bad curves. No ToleranceScope is used, so the raised value stays in the
// session. The result is the status of the last collapse call or, if no pass ran, of the periodic
// face step at substep 4.
int drv_process_topology(drv_cad *cad, int manifold, int closed) {
  if (!cad || !cad->session) return -1;
  const Schedule run(cad);
  const drv_space_steps *steps = run.steps;
  const bool duplicates = (cad->session->flags_a & DRV_REMOVE_DUPLICATE_CAD_FACES) != 0;
  const double diagonal = cad->diagonal;
  // Statuses inside are not looked at, except a lack of memory.
#define DRV_NO_MEMORY_ENDS(call)                   \
  do {                                             \
    if ((call) == kNoMemory) return kNoMemory;     \
  } while (0)

  run.trace(19, "Processing topology...substep 0-%i (%e - %e) ...\n", 0, run.tolerance(),
            diagonal * run.tolerance());
  DRV_NO_MEMORY_ENDS(steps->process_periodic_faces(cad));
  for (int i = 0; i < 5; ++i) {
    run.trace(19, "Processing topology...substep 1-%i (%e - %e) ...\n", i, run.tolerance(),
              diagonal * run.tolerance());
    // Starts at 0 so that a collapse call that fails without writing a count ends the rounds.
    int count = 0;
    DRV_NO_MEMORY_ENDS(steps->collapse_short_curves(cad, &count, manifold));
    if (count == 0) break;
    // Only the clearing of marks is wanted here, so that the projection below visits the ends
    // again; the counts are not needed yet.
    run.sweep(nullptr, nullptr);
    run.trace(19, "Processing topology...substep 2-%i...\n", i);
    DRV_NO_MEMORY_ENDS(steps->project_curve_ends(cad, 3));
    run.trace(19, "Processing topology...substep 3-%i...\n", i);
    DRV_NO_MEMORY_ENDS(steps->correct_face_overlaps(cad, 3));
  }
  run.trace(19, "Processing topology...substep 4...\n");
  int result = steps->process_periodic_faces(cad);
  if (result == kNoMemory) return result;
  if (duplicates) {
    run.trace(19, "Processing topology...substep 5...\n");
    DRV_NO_MEMORY_ENDS(steps->remove_duplicate_faces(cad));
  }
  int free_count = 0, non_manifold = 0;
  run.sweep(&free_count, &non_manifold);
  // Free curves keep the passes going only when closed is set, since an open model may have them
  // legitimately. With manifold 0 no pass runs, whatever the counts are.
  for (int k = 1; manifold && (non_manifold > 0 || (closed && free_count > 0)); ++k) {
    if (run.debug()) steps->analyse_topology(cad);
    const double t = run.tolerance();
    // Nothing to raise: a zero or broken tolerance would never reach the
    // ceiling.
    if (!(t > 0.0) || !std::isfinite(t)) break;
    // Tested before the assignment, so the session keeps the last value under the ceiling.
    // Starting at 0.009 no pass runs at all, as 1.21 * 0.009 is 0.01089.
    if (kPassGrowth * t >= kToleranceCeiling) break;
    run.tolerance() = kPassGrowth * t;
    run.trace(19, "Processing topology...pass %i substep 1 (%e - %e)...\n", k, run.tolerance() / diagonal,
              run.tolerance());
    DRV_NO_MEMORY_ENDS(steps->project_curve_ends(cad, 3));
    run.trace(19, "Processing topology...pass %i substep 2...\n", k);
    DRV_NO_MEMORY_ENDS(steps->correct_face_overlaps(cad, 3));
    run.trace(19, "Processing topology...pass %i substep 3...\n", k);
    DRV_NO_MEMORY_ENDS(steps->process_periodic_faces(cad));
    // Repeats at the same tolerance until a round collapses nothing or fails. A failure other than
    // a lack of memory leaves only this inner loop; the rest of the pass still runs.
    for (;;) {
      run.trace(19, "Processing topology...pass %i substep 4-%i...\n", k, 0);
      int count = 0;
      result = steps->collapse_short_curves(cad, &count, manifold);
      if (result == kNoMemory) return result;
      if (result != 0 || count == 0) break;
      run.trace(19, "Processing topology...pass %i substep 4a-%i...\n", k, 0);
      DRV_NO_MEMORY_ENDS(steps->project_curve_ends(cad, 3));
      run.trace(19, "Processing topology...pass %i substep 4b-%i...\n", k, 0);
      DRV_NO_MEMORY_ENDS(steps->correct_face_overlaps(cad, 3));
      run.trace(19, "Processing topology...pass %i substep 4c-%i...\n", k, 0);
      DRV_NO_MEMORY_ENDS(steps->process_periodic_faces(cad));
    }
    if (duplicates) {
      run.trace(19, "Processing topology...pass %i substep 5...\n", k);
      DRV_NO_MEMORY_ENDS(steps->remove_duplicate_faces(cad));
    }
    if (non_manifold > 0) {
      run.trace(19, "Processing topology...pass %i substep 6...\n", k);
      DRV_NO_MEMORY_ENDS(steps->remove_nonmanifold_faces(cad));
    }
    // Fresh counts decide whether another pass is needed, and so whether the tolerance rises
    // again.
    run.sweep(&free_count, &non_manifold);
  }
#undef DRV_NO_MEMORY_ENDS
  return result;
}

int drv_process_wire_ends_on_wires(drv_cad *cad) {
  if (!cad || !cad->session) return -1;
  // Without wires it returns before the tolerance is touched or the topology analysed.
  if (cad->wire_count == 0) return 0;
  const Schedule run(cad);
  return run.three_steps("w : %e - %e\n", "Processing wire XYZ topology - step %i-1...\n", [&](int s) {
    // The reduced steps merge wire ends with each other; the full-tolerance step runs the general
    // projection of curve ends instead.
    return s < 3 ? run.steps->merge_wire_ends(cad) : run.steps->project_curve_ends(cad, 1);
  });
}

int drv_process_wire_ends_on_curves(drv_cad *cad) {
  if (!cad || !cad->session) return -1;
  if (cad->wire_count == 0) return 0;
  const Schedule run(cad);
  const auto step = [&](int s) {
    return s < 3 ? run.steps->project_wire_ends(cad, 1) : run.steps->project_curve_ends(cad, 1);
  };
  return run.three_steps("w : %e - %e\n", "Processing wire XYZ topology - step %i-1...\n", step);
}

int drv_process_wire_topology(drv_cad *cad) {
  if (!cad || !cad->session) return -1;
  if (cad->wire_count == 0) return 0;
  // Wire ends are joined to each other before they are tried against face curves, and the second
  // schedule starts only if the first returned 0.
  if (const int status = drv_process_wire_ends_on_wires(cad); status != 0) return status;
  return drv_process_wire_ends_on_curves(cad);
}
