// Recovery of missing faces: the mesh edges that pierce a missing triangle
// are found in the rings around its edges, ranked by how clearly they
// pierce it and removed; Steiner vertices on both sides when that fails.

#include <cmath>

#include "common/support/qv_memory.h"
#include "common/numerics/vec.h"
#include "quorvane/alloc.h"
#include "skarven/kernel/skv_constraints.h"
#include "skarven/kernel/skv_edge_ops.h"
#include "skarven/kernel/skv_locate.h"
#include "skarven/kernel/skv_recovery.h"

namespace {

// Draws from skv_random_next are compared as if spread over 0 to 2^31, so kTwo31 turns a
// probability into a threshold and kTwo30 is the halfway mark.
constexpr double kTwo30 = 1073741824.0, kTwo31 = 2147483648.0;

bool coin(skv_kernel *kernel) { return skv_random_next(kernel) <= kTwo30; }
bool draw_at_most(skv_kernel *kernel, double p) { return skv_random_next(kernel) <= p * kTwo31; }
// Probabilities of 1 and above or 0 and below are settled without a draw, so they leave the random
// sequence where it was. Otherwise the top part of the range wins: with p = 0.25 the draw must
// exceed 0.75 * 2^31 = 1610612736.
bool take_with(skv_kernel *kernel, double p) {
  if (p >= 1) return true;
  if (p <= 0) return false;
  return skv_random_next(kernel) > (1 - p) * kTwo31;
}

const double *at(const skv_kernel *kernel, int v) { return skv_coords_of(kernel, v); }

// Tells whether a remembered tetrahedron number can still be used for edge ab. The number may be
// out of range or its slot emptied (first vertex 0) after mesh changes, so both are tested before
// the vertices. Stored vertex numbers can be negative, hence the absolute values.
bool holds(const skv_kernel *kernel, int t, int a, int b) {
  if (t < 1 || t > kernel->nt) return false;
  const int *tv = skv_tetra_of(kernel, t);
  if (tv[0] == 0) return false;
  bool ha = false, hb = false;
  for (int k = 0; k < 4; ++k) {
    ha = ha || skv_abs(tv[k]) == a;
    hb = hb || skv_abs(tv[k]) == b;
  }
  return ha && hb;
}

// The segment pq crosses the triangle, ends strictly beyond 1e-12 apart.
bool required_and_crossing(const skv_kernel *kernel, int p, int q, const int abc[3]) {
  // The table lookup comes first, so the geometric test is run only for edges that are required.
  const int pq[2] = {p, q};
  return skv_required_edge_find(kernel, pq) && skv_segment_crosses_triangle(kernel, pq, abc);
}

// Once the face is in intersecting_faces, recover_face_list passes over it, since a required edge
// and a required face that cross cannot both be in the mesh. An insert result of 0 is taken as
// running out of memory.
int mark_intersecting(skv_kernel *kernel, skv_recovery_work *work, int p, int q, const int abc[3]) {
  if (!skv_face_table_insert(work->intersecting_faces, abc)) return SKV_NOMEM;
  const int pq[2] = {p, q};
  return skv_record_edge_face_intersection(kernel, work, pq, abc);
}

// The shell is reset first, so whatever it held from an earlier edge is lost; callers must finish
// with a shell before collecting into it again. Callers read ring and tetras in step: tetrahedron
// k is the one holding ring vertices k and k + 1. They test *closed separately from the status,
// because an open shell is not an error.
int collect(skv_kernel *kernel, skv_edge_shell *shell, int a, int b, int seed, const skv_recovery_pass *pass,
            int *closed) {
  skv_edge_shell_reset(shell);
  shell->edge_a = a;
  shell->edge_b = b;
  shell->seed = seed;
  return skv_collect_edge_shell(kernel, shell, &pass->swap, closed);
}

// Steps 1 and 2 of both face operators: *present when the face is a face of
// the mesh; edge_tetra the tetrahedra of ab, bc, ca (0 absent).
int look_up(skv_kernel *kernel, const int abc[3], bool *present, int edge_tetra[3]) {
  int t = 0;
  int status = skv_find_face_tetra(kernel, abc[0], abc[1], abc[2], &t);
  *present = t != 0;
  // The edges are searched only while the face is absent, so edge_tetra must be zeroed by the
  // caller to have a meaning when the face is found or a search fails.
  for (int e = 0; e < 3 && status == SKV_OK && !*present; ++e)
    status = skv_find_edge_tetra(kernel, abc[e], abc[(e + 1) % 3], &edge_tetra[e]);
  return status;
}

// Step 3: in the first cycle, edge removals around the triangle's vertices.
int swap_vertices_first(skv_kernel *kernel, const int abc[3], const skv_recovery_pass *pass, skv_recovery_work *work,
                        bool *changed) {
  *changed = false;
  // Written as a negation so that a NaN probability also skips the step.
  if (!(pass->vertex_op_probability > 0)) return SKV_OK;
  // The loop ends at the first vertex that gave a change: the caller then starts a new cycle and
  // looks the face up again before doing more.
  for (int k = 0; k < 3 && !*changed; ++k) {
    if (!take_with(kernel, pass->vertex_op_probability)) continue;
    int done = 0;
    const int status = skv_swap_around_vertex(kernel, abc[k], pass, work, &done);
    if (status != SKV_OK) return status;
    *changed = done != 0;
  }
  return SKV_OK;
}

// Step 5: random edge removals over the shells of the triangle's edges.
int swap_edge_shells(skv_kernel *kernel, const int abc[3], const skv_recovery_pass *pass, skv_recovery_work *work,
                     bool *changed) {
  *changed = false;
  // A change at one edge does not end this loop, so one call may alter the mesh around all three
  // edges. The seed is 0 rather than a tetrahedron found earlier, because swaps around a previous
  // edge may have replaced it.
  for (int e = 0; e < 3; ++e) {
    int closed = 0;
    int status = collect(kernel, &work->shell, abc[e], abc[(e + 1) % 3], 0, pass, &closed);
    if (status != SKV_OK) return status;
    if (!closed) continue;
    int count = 0;
    status = skv_swap_around_tetrahedra(kernel, work->shell.tetras, pass, work, &count);
    if (status != SKV_OK) return status;
    if (count > 0) *changed = true;
  }
  return SKV_OK;
}

// The candidate leaves the list (the last one takes its place) and the
// table of candidate pairs.
void drop_candidate(skv_recovery_work *work, int index) {
  // The pair is copied and unlinked before its slot is overwritten; in the other order the table
  // would lose the wrong pair. A loop that drops entry i must look at i again: with 5 candidates,
  // dropping index 1 moves entry 4 into slot 1 and leaves 4.
  const int ab[2] = {work->candidates[index].a, work->candidates[index].b};
  skv_constraint_table_unlink(work->candidate_edges, 2, ab);
  work->candidates[index] = work->candidates[--work->candidate_count];
}

// List and table have to change together, as the table is what later keeps a pair from being
// listed twice. The array may move here, so no reference to a candidate may be held across a call.
int append_candidate(skv_recovery_work *work, int a, int b, int tetra, float priority) {
  if (work->candidate_count == work->candidate_capacity) {
    // The added constant makes growth work from an empty array: capacity goes 0, 21, 48 and so on.
    // If the reallocation fails, work keeps its old array and capacity.
    const long long grown = static_cast<long long>(1.3 * work->candidate_capacity) + 21;
    auto *items = qv::realloc_array(work->candidates, grown);
    if (!items) return SKV_NOMEM;
    work->candidates = items;
    work->candidate_capacity = static_cast<int>(grown);
  }
  work->candidates[work->candidate_count++] = skv_recovery_candidate{a, b, tetra, priority};
  const int ab[2] = {a, b};
  return skv_constraint_table_push_front(work->candidate_edges, 2, ab);
}

}  // namespace

// Rates how clearly segment pq passes through triangle abc, from 1 (well inside) down to 0 (misses
// it). Callers treat 1 as certain and use values in between as the probability of trying to remove
// the edge. The result does not depend on which end is given first, apart from rounding, since the
// ends are put in order below.
float skv_piercing_priority(const skv_kernel *kernel, const int abc[3], int p, int q) {
  const double *a = at(kernel, abc[0]), *b = at(kernel, abc[1]), *c = at(kernel, abc[2]);
  double dp = skv_orient3d(a, b, c, at(kernel, p)), dq = skv_orient3d(a, b, c, at(kernel, q));
  constexpr double kTol = 1e-6;
  // Both ends clearly on the same side of the plane: the segment cannot pierce the triangle.
  if ((dp < -kTol && dq < -kTol) || (dp > kTol && dq > kTol)) return 0;
  static constexpr float kStrict[4] = {1, 0.5f, 0.25f, 0.125f}, kTouching[4] = {0.5f, 0.25f, 0.125f, 0.0625f};
  // Strict means the ends lie on opposite sides by more than the tolerance. If at least one end is
  // within 1e-6 of the plane, the segment only touches it, and the ladder with halved values
  // applies.
  const bool strict = (dp < -kTol && dq > kTol) || (dp > kTol && dq < -kTol);
  const float *ladder = strict ? kStrict : kTouching;
  // From the negative side to the positive one.
  const bool p_negative = strict ? dp < 0 : (std::fabs(dp) >= std::fabs(dq) ? dp < 0 : dq > 0);
  // When an end is almost in the plane its sign is noise, so the end with the larger magnitude
  // decides. For dp = 0.3 and dq = 0 the ends are swapped, giving dp = 0, dq = 0.3 and a positive
  // total.
  if (!p_negative) {
    std::swap(p, q);
    std::swap(dp, dq);
  }
  const double total = dq - dp;
  // Zero when both ends give the same volume, as when both lie in the plane; there is then nothing
  // to measure the shares against. NaN ends here too.
  if (!(total > 0)) return 0;
  const double *pp = at(kernel, p), *pq = at(kernel, q);
  // The volumes that pq spans with the three sides add up to total, so the third comes from
  // subtraction. They act as unscaled barycentric coordinates of the piercing point, and the
  // smallest shows how near it is to a side or how far outside.
  const double s1 = skv_orient3d(pp, pq, a, b), s2 = skv_orient3d(pp, pq, c, a), s3 = total - s1 - s2;
  const double s = std::fmin(s1, std::fmin(s2, s3));
  // With total = 1 and shares 0.5, 0.3 and 0.2 the smallest is 0.2, so a strict crossing rates 1
  // and a touching one 0.5. A smallest share of 0.005 gives 0.5 or 0.25; -0.005, slightly outside,
  // still gives 0.125 or 0.0625; -0.02 gives 0.
  if (s > 0.01 * total) return ladder[0];
  if (s > 0.0001 * total) return ladder[1];
  if (s > -0.0001 * total) return ladder[2];
  if (s > -0.01 * total) return ladder[3];
  return 0;
}

// Tries to bring the face back without adding vertices. Each cycle looks the face up afresh, then
// goes from targeted to random: swaps at its corners (first cycle only), removal of edges that
// pierce it, then random swaps around its sides. A successful operation starts the next cycle,
// because tetrahedron numbers found before it may no longer hold. Not getting the face back is no
// error: the status is SKV_OK with *restored 0.
int skv_recover_face_by_swaps(skv_kernel *kernel, const int face[3], const skv_recovery_pass *pass,
                              skv_recovery_work *work, int *restored) {
  *restored = 0;
  for (int cycle = 0; cycle < 8; ++cycle) {
    bool present = false;
    int edge_tetra[3] = {0, 0, 0};
    int status = look_up(kernel, face, &present, edge_tetra);
    if (status != SKV_OK) return status;
    if (present) {
      *restored = 1;
      return SKV_OK;
    }
    // With none of the three sides in the mesh there is no ring to search for piercing edges, so
    // the face is left for another pass.
    if (!edge_tetra[0] && !edge_tetra[1] && !edge_tetra[2]) return SKV_OK;
    bool changed = false;
    if (cycle == 0) {
      status = swap_vertices_first(kernel, face, pass, work, &changed);
      if (status != SKV_OK) return status;
      // Moving on to cycle 1 also means that the corner swaps are not repeated for this face.
      if (changed) continue;
    }
    for (int e = 0; e < 3 && !changed; ++e) {
      if (!edge_tetra[e]) continue;
      int closed = 0;
      status = collect(kernel, &work->shell, face[e], face[(e + 1) % 3], edge_tetra[e], pass, &closed);
      if (status != SKV_OK) return status;
      const int m = work->shell.ring->count;
      // An open shell gives no full ring around the side, and fewer than three vertices cannot
      // surround it.
      if (!closed || m < 3) continue;
      for (int k = 0; k < m && !changed; ++k) {
        // Consecutive ring vertices form the mesh edge opposite the side in tetrahedron k. The
        // modulo closes the ring, pairing the last vertex with the first.
        const int p = work->shell.ring->items[k], q = work->shell.ring->items[(k + 1) % m];
        const float priority = skv_piercing_priority(kernel, face, p, q);
        if (priority <= 0) continue;
        // A certain piercer is tried without a draw. If it is a required edge, the conflict is
        // recorded as well, but the removal below is still attempted. Weaker candidates pass by
        // chance: a priority of 0.25 lets about one in four through.
        if (priority >= 1) {
          if (required_and_crossing(kernel, p, q, face)) {
            status = mark_intersecting(kernel, work, p, q, face);
            if (status != SKV_OK) return status;
          }
        } else if (!draw_at_most(kernel, priority)) {
          continue;
        }
        int crossing_closed = 0, removed = 0;
        // Tetrahedron k holds both p and q, so it can seed the shell of pq without a search. The
        // shell goes into crossing_shell because the loop is still reading the ring in
        // work->shell.
        status = collect(kernel, &work->crossing_shell, p, q, work->shell.tetras->items[k], pass, &crossing_closed);
        if (status == SKV_OK && crossing_closed)
          status = skv_remove_edge_by_ring_triangulation(kernel, &work->crossing_shell, &pass->swap, &removed);
        if (status != SKV_OK) return status;
        changed = removed != 0;
      }
    }
    // Random swaps are used only when no piercing edge could be removed.
    if (changed) continue;
    status = swap_edge_shells(kernel, face, pass, work, &changed);
    if (status != SKV_OK) return status;
    // The first two cycles may end without a change and still be followed by another, since the
    // draws differ from cycle to cycle. From the third on, an idle cycle ends the attempt.
    if (!changed && cycle > 1) return SKV_OK;
  }
  return SKV_OK;
}

// Last resort for an edge that plain ring triangulation could not remove. The caller must have
// collected crossing_shell around the edge. After the re-meshing fails, the edge's ends are pushed
// away from the face's plane in growing steps, and the removal is tried again after each
// successful move. Moves that did not lead to a removal are kept.
int skv_clear_face_crossing_edge(skv_kernel *kernel, skv_edge_shell *crossing_shell, const int face[3],
                                 const skv_recovery_pass *pass, skv_recovery_work *work, int *done) {
  // Re-meshing of the shell first: its ring vertices by cavities, then
  // flips between its tetrahedra.
  const int remeshed = skv_remesh_edge_shell(kernel, crossing_shell, pass, work, done);
  if (remeshed != SKV_OK || *done) return remeshed;
  double lift[3];
  skv_face_lift(kernel, face, lift);
  const double *a = at(kernel, face[0]);
  const int ends[2] = {crossing_shell->edge_a, crossing_shell->edge_b};
  // Steps are fractions of the face's lift vector and run 0.05, 0.15 and so on up to 0.95 over the
  // ten attempts.
  double step = 0.05;
  for (int attempt = 0; attempt < 10; ++attempt, step += 0.1) {
    for (int e : ends) {
      // Vertices numbered up to nv_fix keep their position; if both ends are among them, the loop
      // does nothing.
      if (e <= kernel->nv_fix) continue;
      skv_ball *ball = &work->crossing_ball;
      int complete = 0;
      int status = skv_collect_ball_of(kernel, ball, e, 0, &complete);
      if (status != SKV_OK) return status;
      if (!complete) continue;
      // The position is read again on each attempt, so steps add up: moves of 0.05 and then 0.15
      // leave the end 0.2 lifts from where it began.
      const double *pe = at(kernel, e);
      // The sign of this dot product tells on which side of the face's plane the end lies, and the
      // end is pushed further out on that side. Within 1e-6 of zero the side means nothing and a
      // coin decides.
      const double j = lift[0] * (pe[0] - a[0]) + lift[1] * (pe[1] - a[1]) + lift[2] * (pe[2] - a[2]);
      const double sign = j > 1e-6 ? 1 : j < -1e-6 ? -1 : (coin(kernel) ? 1 : -1);
      const double target[3] = {pe[0] + sign * step * lift[0], pe[1] + sign * step * lift[1], pe[2] + sign * step * lift[2]};
      int moved = 0;
      status = skv_move_vertex_to(kernel, ball, target, &pass->apex_move, &moved);
      if (status != SKV_OK) return status;
      if (!moved) continue;
      status = skv_remove_edge_by_ring_triangulation(kernel, crossing_shell, &pass->swap, done);
      if (status != SKV_OK || *done) return status;
    }
  }
  return SKV_OK;
}

// Works on a whole list of piercing edges instead of stopping at the first one removed. A cycle
// gathers candidates from the rings of the sides, sweeps twice over them while widening the list
// to neighbouring edges, and then may insert Steiner vertices. As in the swap version, failure to
// restore the face shows only in *restored.
int skv_recover_face_with_steiner(skv_kernel *kernel, const int face[3], const skv_recovery_pass *pass,
                                  int steiner_allowed, skv_recovery_work *work, int *restored) {
  *restored = 0;
  // Counts over all cycles, so once one cycle has put vertices in, later ones go back to removals
  // and swaps.
  int inserted = 0;
  for (int cycle = 0; cycle < 8; ++cycle) {
    // Table and count are emptied together; a pair left in the table would keep that edge from
    // being listed when the candidates are extended.
    skv_constraint_table_clear(work->candidate_edges);
    work->candidate_count = 0;
    bool present = false;
    int edge_tetra[3] = {0, 0, 0};
    int status = look_up(kernel, face, &present, edge_tetra);
    if (status != SKV_OK) return status;
    if (present) {
      *restored = 1;
      return SKV_OK;
    }
    bool changed = false;
    if (cycle == 0) {
      status = swap_vertices_first(kernel, face, pass, work, &changed);
      if (status != SKV_OK) return status;
      if (changed) continue;
    }
    // Candidates from the rings around the triangle's edges.
    for (int e = 0; e < 3; ++e) {
      // An absent side only contributes no candidates. Even with all three absent the cycle goes
      // on to the Steiner step, where the swap version gives up.
      if (!edge_tetra[e]) continue;
      int closed = 0;
      status = collect(kernel, &work->shell, face[e], face[(e + 1) % 3], edge_tetra[e], pass, &closed);
      if (status != SKV_OK) return status;
      const int m = work->shell.ring->count;
      if (!closed || m < 3) continue;
      for (int k = 0; k < m; ++k) {
        const int p = work->shell.ring->items[k], q = work->shell.ring->items[(k + 1) % m];
        const float priority = skv_piercing_priority(kernel, face, p, q);
        if (priority <= 0) continue;
        // An edge that lies in the rings of two sides is appended once for each. When the first
        // entry is removed from the mesh, the second finds no tetrahedron in the sweep and is
        // dropped there.
        status = append_candidate(work, p, q, work->shell.tetras->items[k], priority);
        if (status != SKV_OK) return status;
      }
    }
    // Both sweeps run over every candidate and the Steiner pair follows
    // whatever they removed: stopping at the first removal let a pair of
    // piercing edges trade places cycle after cycle (each removal making
    // the other) and the Steiner vertices that break the tie were never
    // tried.
    for (int sweep = 0; sweep < 2; ++sweep) {
      for (int i = 0; i < work->candidate_count;) {
        // Taken by value, because drop_candidate overwrites the slot.
        const skv_recovery_candidate c = work->candidates[i];
        if (c.priority >= 1 && required_and_crossing(kernel, c.a, c.b, face)) {
          status = mark_intersecting(kernel, work, c.a, c.b, face);
          if (status != SKV_OK) return status;
        }
        // A candidate that loses its draw stays in the list, and may be drawn again in the second
        // sweep or serve to find neighbouring edges.
        if (c.priority <= 0 || (c.priority < 1 && !draw_at_most(kernel, c.priority))) {
          ++i;
          continue;
        }
        // Earlier removals in this sweep may have replaced the remembered tetrahedron, so it is
        // checked first and the search is made only if it no longer holds the edge.
        int t = holds(kernel, c.tetra, c.a, c.b) ? c.tetra : 0;
        if (t == 0) {
          status = skv_find_edge_tetra(kernel, c.a, c.b, &t);
          if (status != SKV_OK) return status;
        }
        // The edge has already gone as a side effect of another operation, which counts as
        // success.
        if (t == 0) {
          drop_candidate(work, i);
          continue;
        }
        int closed = 0, removed = 0;
        status = collect(kernel, &work->crossing_shell, c.a, c.b, t, pass, &closed);
        if (status == SKV_OK && closed) {
          status = skv_remove_edge_by_ring_triangulation(kernel, &work->crossing_shell, &pass->swap, &removed);
          // The heavier treatment, which can move vertices, waits for the second sweep, when the
          // plain removals have had a chance everywhere.
          if (status == SKV_OK && !removed && sweep == 1)
            status = skv_clear_face_crossing_edge(kernel, &work->crossing_shell, face, pass, work, &removed);
        }
        if (status != SKV_OK) return status;
        if (removed)
          drop_candidate(work, i);
        else
          ++i;
      }
      // Check, then extension around the remaining candidates.
      for (int i = 0; i < work->candidate_count;) {
        skv_recovery_candidate &c = work->candidates[i];
        if (!holds(kernel, c.tetra, c.a, c.b)) {
          status = skv_find_edge_tetra(kernel, c.a, c.b, &c.tetra);
          if (status != SKV_OK) return status;
          if (c.tetra == 0) {
            drop_candidate(work, i);
            continue;
          }
        }
        ++i;
      }
      // Going down from the last index keeps the loop off the entries it appends. With 4
      // candidates it visits 3 to 0, while new ones land at 4 and beyond and wait for the next
      // sweep.
      for (int i = work->candidate_count - 1; i >= 0; --i) {
        // A copy is needed: append_candidate may reallocate the array while this candidate is
        // still in use.
        const skv_recovery_candidate c = work->candidates[i];
        int closed = 0;
        status = collect(kernel, &work->crossing_shell, c.a, c.b, c.tetra, pass, &closed);
        if (status != SKV_OK) return status;
        const skv_edge_shell &s = work->crossing_shell;
        for (int k = 0; k < s.ring->count; ++k)
          for (int e : {c.a, c.b}) {
            // The edges looked at join a ring vertex to either end of the candidate. When an edge
            // cannot be removed, its neighbours that also pierce the face may be what holds it in
            // place.
            const int we[2] = {s.ring->items[k], e};
            // Neighbouring candidates share such edges, so without this test the same pair would
            // be listed repeatedly.
            if (skv_edge_table_find(work->candidate_edges, we)) continue;
            const float priority = skv_piercing_priority(kernel, face, we[0], we[1]);
            if (priority <= 0) continue;
            status = append_candidate(work, we[0], we[1], s.tetras->items[k], priority);
            if (status != SKV_OK) return status;
          }
      }
    }
    // Steiner vertices go in during one cycle at most for each call, and only if the caller and
    // the pass both allow them.
    if (steiner_allowed && inserted == 0 && pass->steiner_level != 0) {
      int t = 0;
      // The sweeps may have restored the face since the lookup at the top of the cycle; without
      // this check vertices would be added around a face that is already there.
      status = skv_find_face_tetra(kernel, face[0], face[1], face[2], &t);
      if (status != SKV_OK) return status;
      if (t != 0) {
        *restored = 1;
        return SKV_OK;
      }
      int count = 0;
      // Level 1 places one vertex on each side of the face. Other levels are passed on as the
      // number of subdivisions of a lattice of points.
      status = pass->steiner_level == 1
                   ? skv_insert_face_steiner_pair(kernel, face, pass, work, &count)
                   : skv_insert_face_steiner_points(kernel, face, pass->steiner_level, &pass->steiner_insertion, work,
                                                    &count);
      if (status != SKV_OK) return status;
      inserted += count;
      // The next cycle looks for the face again and gathers new candidates from the changed mesh.
      if (count > 0) continue;
    }
    status = swap_edge_shells(kernel, face, pass, work, &changed);
    if (status != SKV_OK) return status;
    if (!changed && cycle > 1) return SKV_OK;
  }
  return SKV_OK;
}

namespace {

// Shared driver of both passes. Restored faces leave `missing`, so on return it holds those still
// absent, in an order that may have changed. Faces known to cross a required edge are skipped but
// stay in the list.
int recover_face_list(skv_kernel *kernel, qv::int_array *missing, const skv_recovery_pass *pass, int steiner,
                      int steiner_allowed, skv_recovery_work *work) {
  for (int i = 0; i < missing->count;) {
    // Entries are numbered from 1 with three vertices each, so face 2 starts at element 6.
    const int *face = kernel->required_faces_table->entries + 3L * missing->items[i];
    if (skv_face_table_find(work->intersecting_faces, face)) {
      ++i;
      continue;
    }
    int restored = 0;
    const int status = steiner ? skv_recover_face_with_steiner(kernel, face, pass, steiner_allowed, work, &restored)
                               : skv_recover_face_by_swaps(kernel, face, pass, work, &restored);
    if (status != SKV_OK) return status;
    // The last face takes the freed place and i stays put, so that the moved face is tried as
    // well.
    if (restored)
      missing->items[i] = missing->items[--missing->count];
    else
      ++i;
  }
  return SKV_OK;
}

}  // namespace

int skv_recover_faces_by_swaps(skv_kernel *kernel, qv::int_array *missing_faces, const skv_recovery_pass *pass,
                               skv_recovery_work *work) {
  return recover_face_list(kernel, missing_faces, pass, 0, 0, work);
}

// With steiner_allowed 0 the candidate sweeps, including the moves of edge ends, still run; only
// the insertion is left out.
int skv_recover_faces_with_steiner(skv_kernel *kernel, qv::int_array *missing_faces, const skv_recovery_pass *pass,
                                   int steiner_allowed, skv_recovery_work *work) {
  return recover_face_list(kernel, missing_faces, pass, 1, steiner_allowed, work);
}

// --- Steiner vertices ----------------------------------------------------------------------------------

int skv_face_centre_and_lift(const skv_kernel *kernel, const int face[3], double centre[3], double lift[3]) {
  // The lift is a vector along the face's normal, scaled to the size of the face. Other code uses
  // it as a unit of distance from the plane, so steps adapt to large and small faces alike.
  const double *a = at(kernel, face[0]), *b = at(kernel, face[1]), *c = at(kernel, face[2]);
  for (int k = 0; k < 3; ++k) centre[k] = (a[k] + b[k] + c[k]) / 3;
  double n[3];
  skv_triangle_normal(a, b, c, n);
  // A usable normal has a squared length near 1. A degenerate triangle falls below 0.5 and gets a
  // zero lift, so points placed by the lift then stay in the plane. The negated test also catches
  // NaN.
  if (!(n[0] * n[0] + n[1] * n[1] + n[2] * n[2] > 0.5)) n[0] = n[1] = n[2] = 0;
  // For an equilateral face of side 1 the corners are 0.5774 from the centre, which gives a lift
  // of about 0.4714.
  const double h =
      0.816496580927726 * (qv::dist3(centre, a) + qv::dist3(centre, b) + qv::dist3(centre, c)) / 3;
  for (int k = 0; k < 3; ++k) lift[k] = n[k] * h;
  return SKV_OK;
}

int skv_face_lift(const skv_kernel *kernel, const int face[3], double lift[3]) {
  double centre[3];
  return skv_face_centre_and_lift(kernel, face, centre, lift);
}

// Normal random number by the polar method: points are drawn in the square from -1 to 1 until one
// falls inside the unit circle, then the first coordinate is scaled. The number of draws used
// therefore varies from call to call.
double skv_normal_deviate(skv_kernel *kernel) {
  double u1, u2, s;
  do {
    u1 = 2.0 * skv_random_next(kernel) / kTwo31 - 1;
    u2 = 2.0 * skv_random_next(kernel) / kTwo31 - 1;
    s = u1 * u1 + u2 * u2;
  } while (s >= 1);
  // Keeps the logarithm and the division below away from zero. Since s is 0 only when u1 is 0 too,
  // the value returned here is 0.
  if (s == 0) return u1 * std::sqrt(2 * 10000 * std::log(10000.0));
  return u1 * std::sqrt(-2 * std::log(s) / s);
}

namespace {

// A new vertex at p inserted by its Delaunay cavity from the tetrahedron of
// `start`; *inserted 1 when it went in (appended to `list`).
int insert_steiner(skv_kernel *kernel, int s, const double p[3], int start, const skv_insertion_params *params,
                   skv_recovery_work *work, qv::int_array *list, int *inserted) {
  *inserted = 0;
  // The position is written on each call, so a caller may retry the same vertex number at another
  // point as long as it has not gone in.
  std::copy(p, p + 3, skv_coords_of(kernel, s));
  skv_cavity *cavity = skv_cavity_reset(&work->face_steiner_cavity);
  cavity->vertex = s;
  // `start` is a vertex already in the mesh, in practice a corner of the face or an end of the
  // edge; its tetrahedron is where the cavity search begins. The array is indexed from 0, vertices
  // from 1.
  cavity->start_tetra = kernel->vertex_tetra[start - 1];
  cavity->tolerance_scale = 0;
  // Fresh marks keep vertices and tetrahedra visited for an earlier cavity from counting as
  // visited in this one.
  if (skv_next_vertex_mark(kernel) != SKV_OK || skv_next_tetra_mark(kernel) != SKV_OK) return SKV_NOMEM;
  int accepted = 0;
  int status = skv_build_cavity_from_vertex(kernel, cavity, params, &accepted);
  if (status == SKV_OK && accepted) status = skv_fill_cavity(kernel, cavity, inserted);
  // A rejected cavity is not an error: the caller sees SKV_OK with *inserted 0 and may try another
  // point.
  if (status != SKV_OK || !*inserted) return status;
  ++work->steiner_inserted;
  return qv::int_array_push(list, s) != 0 ? SKV_OK : SKV_NOMEM;
}

// Room must have been reserved beforehand, as nothing is checked here. The tetrahedron entry of 0
// marks the vertex as not attached to the mesh until an insertion succeeds.
int new_vertex(skv_kernel *kernel) {
  const int s = ++kernel->nv;
  kernel->vertex_tetra[s - 1] = 0;
  if (kernel->vertex_sizes) kernel->vertex_sizes[s - 1] = 0;
  return s;
}

}  // namespace

// Puts up to one vertex on either side of the face, near the line through its centre along the
// normal. *count is 0, 1 or 2, since each side succeeds or fails by itself.
int skv_insert_face_steiner_pair(skv_kernel *kernel, const int face[3], const skv_recovery_pass *pass,
                                 skv_recovery_work *work, int *count) {
  *count = 0;
  int status = skv_reserve_vertices(kernel, 4);
  if (status != SKV_OK) return status;
  const double sigma = pass->steiner_spread;
  double centre[3], lift[3];
  skv_face_centre_and_lift(kernel, face, centre, lift);
  const double length = std::sqrt(lift[0] * lift[0] + lift[1] * lift[1] + lift[2] * lift[2]);
  for (int side : {1, -1}) {
    const int s = new_vertex(kernel);
    // One vertex number serves all 71 attempts of a side; only its position changes.
    for (int attempt = 0; attempt < 71; ++attempt) {
      double g = 0.5;
      // g is the distance from the centre in lifts, spread around 0.5 and held between 0.01 and 3,
      // so the point stays on its side of the face. With sigma = 1 a deviate of 1 gives 0.75. A
      // sigma of 0 uses no draws and keeps 0.5.
      if (sigma / 4 != 0) g = std::fmin(3.0, std::fmax(0.01, 0.5 + (sigma / 4) * skv_normal_deviate(kernel)));
      double p[3];
      for (int k = 0; k < 3; ++k) p[k] = centre[k] + side * g * lift[k];
      for (int k = 0; k < 3; ++k) {
        // Each coordinate gets its own scatter, in proportion to the distance from the face. With
        // sigma = 1, g = 0.75 and a deviate of 1 the shift is 0.11 * 0.75 = 0.0825 lift lengths.
        const double m = 0.11 * sigma != 0 ? std::fmin(2.0, std::fmax(-2.0, 0.11 * sigma * skv_normal_deviate(kernel))) : 0;
        p[k] += m * g * length;
      }
      int inserted = 0;
      status = insert_steiner(kernel, s, p, face[0], &pass->steiner_insertion, work, work->face_steiner_vertices,
                              &inserted);
      if (status != SKV_OK) return status;
      if (inserted) {
        ++*count;
        break;
      }
    }
  }
  return SKV_OK;
}

// Covers the face with a triangular lattice of n steps per side and inserts a point just above and
// just below each lattice node. Unlike the pair version, each point gets a single attempt and its
// own vertex number.
int skv_insert_face_steiner_points(skv_kernel *kernel, const int face[3], int n, const skv_insertion_params *params,
                                   skv_recovery_work *work, int *count) {
  *count = 0;
  // Also keeps the division by n below from meeting zero.
  if (n <= 0) return SKV_OK;
  double centre[3], lift[3];
  skv_face_centre_and_lift(kernel, face, centre, lift);
  double corner[3][3];
  // The lattice spans a triangle pushed outwards by 11 percent from the centre, so its corner
  // nodes lie beyond the face's own vertices instead of on them.
  for (int v = 0; v < 3; ++v)
    for (int k = 0; k < 3; ++k) corner[v][k] = at(kernel, face[v])[k] + 0.11 * (at(kernel, face[v])[k] - centre[k]);
  // The loops use (n + 1)(n + 2) numbers, which this covers for n of 1 and more: 6 against 8 for n
  // = 1, 12 against 27 for n = 2.
  int status = skv_reserve_vertices(kernel, (n + 1) * (n + 1) * (n + 1));
  if (status != SKV_OK) return status;
  for (int i = 0; i <= n; ++i)
    for (int j = 0; j <= n - i; ++j) {
      // The three weights add up to n. For n = 2 the node i = 1, j = 1, l = 0 is the midpoint of
      // the first two corners.
      const int l = n - i - j;
      double x[3];
      for (int k = 0; k < 3; ++k) x[k] = (i * corner[0][k] + j * corner[1][k] + l * corner[2][k]) / n;
      for (int side : {1, -1}) {
        double p[3];
        for (int k = 0; k < 3; ++k) p[k] = x[k] + side * 0.001 * lift[k];
        int inserted = 0;
        status = insert_steiner(kernel, new_vertex(kernel), p, face[0], params, work, work->face_steiner_vertices,
                                &inserted);
        if (status != SKV_OK) return status;
        *count += inserted;
      }
    }
  return SKV_OK;
}

// Alternates between collapsing Steiner vertices and swapping around those that resist, because
// swaps change a vertex's surroundings and may make the next collapse possible. Vertices that
// cannot be removed stay in their lists, and that is not an error.
int skv_remove_steiner_vertices(skv_kernel *kernel, const skv_recovery_pass *pass, skv_recovery_work *work) {
  // Number of cycles in a row in which no vertex was removed.
  int barren = 0;
  for (int j = 1; j <= pass->collapse_cycles; ++j) {
    int removed = 0, swapped = 0;
    for (qv::int_array *list : {work->edge_steiner_vertices, work->face_steiner_vertices}) {
      for (int i = 0; i < list->count;) {
        const int v = list->items[i];
        int complete = 0, done = 0;
        int status = skv_collect_ball_of(kernel, &work->ball, v, 0, &complete);
        if (status == SKV_OK && complete) status = skv_collapse_vertex(kernel, &work->ball, &pass->collapse, &done);
        if (status != SKV_OK) return status;
        if (done) {
          // Both lists name only vertices still to be dealt with; the last one fills the gap and
          // is tried next at the same index.
          list->items[i] = list->items[--list->count];
          ++work->steiner_removed;
          ++removed;
        } else {
          ++i;
        }
      }
    }
    // No swaps after the last round of collapses, since nothing would follow to profit from them.
    if (j < pass->collapse_cycles)
      for (qv::int_array *list : {work->edge_steiner_vertices, work->face_steiner_vertices})
        for (int i = 0; i < list->count; ++i) {
          int done = 0;
          const int status = skv_swap_around_vertex(kernel, list->items[i], pass, work, &done);
          if (status != SKV_OK) return status;
          swapped += done;
        }
    barren = removed > 0 ? 0 : barren + 1;
    // A cycle that removes nothing but swaps 3 edges makes barren 1 and the work goes on; a second
    // such cycle makes it 2 and ends it. A cycle with neither removals nor swaps ends it at once.
    if (barren >= 2 || (removed == 0 && swapped == 0)) break;
  }
  return SKV_OK;
}

int skv_relocate_steiner_vertices(skv_kernel *kernel, const skv_recovery_pass *pass, skv_recovery_work *work) {
  // The bound is inclusive, so relocation_cycles = 0 still makes one sweep and 3 allows up to
  // four. A sweep that moves nothing ends the work early.
  for (int sweep = 0; sweep <= pass->relocation_cycles; ++sweep) {
    int moved = 0;
    for (qv::int_array *list : {work->edge_steiner_vertices, work->face_steiner_vertices})
      for (int i = 0; i < list->count; ++i) {
        const int v = list->items[i];
        int complete = 0, done = 0;
        int status = skv_collect_ball_of(kernel, &work->ball, v, 0, &complete);
        if (status == SKV_OK && complete) status = skv_relocate_vertex(kernel, &work->ball, &pass->relocate, &done);
        if (status != SKV_OK) return status;
        moved += done;
      }
    if (moved == 0) break;
  }
  return SKV_OK;
}

int skv_insert_face_steiner_pair_by_number(skv_kernel *kernel, int face_number, const skv_recovery_pass *pass,
                                           skv_recovery_work *work, int *count) {
  *count = 0;
  // Face numbers start at 1; an invalid one is reported as an error before the table is indexed.
  if (!kernel->required_faces_table || face_number < 1 || face_number > kernel->required_faces_table->count)
    return SKV_ERROR;
  return skv_insert_face_steiner_pair(kernel, kernel->required_faces_table->entries + 3L * face_number, pass, work,
                                      count);
}

int skv_insert_face_steiner_pairs(skv_kernel *kernel, const qv::int_array *faces, const skv_recovery_pass *pass,
                                  skv_recovery_work *work) {
  for (int i = 0; i < faces->count; ++i) {
    int count = 0;
    const int status = skv_insert_face_steiner_pair_by_number(kernel, faces->items[i], pass, work, &count);
    if (status != SKV_OK) return status;
  }
  return SKV_OK;
}

// Surrounds a missing edge with up to nine vertices, in three rings of three at a quarter, half
// and three quarters of its length. *count tells how many went in.
int skv_insert_edge_steiner_points(skv_kernel *kernel, int edge_entry, const skv_recovery_pass *pass,
                                   skv_recovery_work *work, int *count) {
  *count = 0;
  if (!kernel->required_edges_table || edge_entry < 1 || edge_entry > kernel->required_edges_table->count)
    return SKV_ERROR;
  const int *pq = kernel->required_edges_table->entries + 2L * edge_entry;
  const double *p = at(kernel, pq[0]), *q = at(kernel, pq[1]);
  const double d[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
  const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  // Ends that coincide leave no direction to build the rings around, so nothing is inserted.
  if (!(length > 0)) return SKV_OK;
  // u from two components of pq (the third 0), w = pq x u, both 0.2 d long.
  double u[3];
  // The choice keeps u from being zero: the first form is used only if the x or y component is at
  // least as large as z. For d = (0, 0, 1) the second gives u = (0, -1, 0) and w = (1, 0, 0).
  if (std::fabs(d[0]) >= std::fabs(d[2]) || std::fabs(d[1]) >= std::fabs(d[2])) {
    u[0] = -d[1];
    u[1] = d[0];
    u[2] = 0;
  } else {
    u[0] = 0;
    u[1] = -d[2];
    u[2] = d[1];
  }
  double w[3] = {d[1] * u[2] - d[2] * u[1], d[2] * u[0] - d[0] * u[2], d[0] * u[1] - d[1] * u[0]};
  for (double *x : {u, w}) {
    const double n = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
    for (int k = 0; k < 3; ++k) x[k] *= 0.2 * length / n;
  }
  // One random turn is drawn for the whole edge, so its three rings are aligned with each other.
  const float theta = 6.2831855f * static_cast<float>(skv_random_next(kernel)) / 2147483648.0f;
  for (int quarter = 1; quarter <= 3; ++quarter) {
    int status = skv_reserve_vertices(kernel, 3);
    if (status != SKV_OK) return status;
    // The points of a ring are a third of a turn apart. On an edge of length 10, those of the
    // first ring lie 2.5 along it and 2 away from it.
    for (double alpha : {static_cast<double>(theta), theta + 2.0943951, theta + 4.1887902}) {
      double c[3];
      for (int k = 0; k < 3; ++k) c[k] = p[k] + quarter / 4.0 * d[k] + std::cos(alpha) * u[k] + std::sin(alpha) * w[k];
      int inserted = 0;
      status = insert_steiner(kernel, new_vertex(kernel), c, pq[0], &pass->steiner_insertion, work,
                              work->edge_steiner_vertices, &inserted);
      if (status != SKV_OK) return status;
      *count += inserted;
    }
  }
  return SKV_OK;
}

int skv_insert_edge_steiner_points_all(skv_kernel *kernel, const qv::int_array *edges, const skv_recovery_pass *pass,
                                       skv_recovery_work *work) {
  for (int i = 0; i < edges->count; ++i) {
    int count = 0;
    const int status = skv_insert_edge_steiner_points(kernel, edges->items[i], pass, work, &count);
    if (status != SKV_OK) return status;
  }
  return SKV_OK;
}

int skv_reinsert_steiner_vertices(skv_kernel *kernel, const skv_recovery_pass *pass, skv_recovery_work *work) {
  int total = 0;
  for (int cycle = 0; cycle < 4; ++cycle) {
    for (qv::int_array *list : {work->edge_steiner_vertices, work->face_steiner_vertices})
      for (int i = 0; i < list->count; ++i) {
        const int v = list->items[i];
        // A vertex without a tetrahedron is not in the mesh and has no place from which to grow a
        // cavity.
        if (kernel->vertex_tetra[v - 1] == 0) continue;
        // No start tetrahedron is set, unlike in insert_steiner: the vertex is already part of the
        // mesh and keeps its position, and only the tetrahedra around it are rebuilt.
        skv_cavity *cavity = skv_cavity_reset(&work->face_steiner_cavity);
        cavity->vertex = v;
        cavity->tolerance_scale = 0;
        if (skv_next_vertex_mark(kernel) != SKV_OK || skv_next_tetra_mark(kernel) != SKV_OK) return SKV_NOMEM;
        int accepted = 0, filled = 0;
        int status = skv_build_cavity_from_vertex(kernel, cavity, &pass->steiner_insertion, &accepted);
        if (status == SKV_OK && accepted) status = skv_fill_cavity(kernel, cavity, &filled);
        if (status != SKV_OK) return status;
        total += filled;
        work->steiner_reinserted += filled;
      }
    if (total == 0) break;
  }
  return SKV_OK;
}

// Replaces the shell's edge by a vertex near its midpoint. The point is first improved by a search
// on coordinates alone, and the mesh is touched only if the result is good enough. *done stays 0
// when no acceptable point or cavity is found.
int skv_place_crossing_steiner_vertex(skv_kernel *kernel, skv_edge_shell *shell, const int edge[2],
                                      const skv_insertion_params *params, skv_recovery_work *work, int *done) {
  *done = 0;
  const double *a = at(kernel, shell->edge_a), *b = at(kernel, shell->edge_b);
  double n[3];
  skv_triangle_normal(a, b, at(kernel, edge[0]), n);
  // The search direction is normal to the plane through the shell's edge and one end of `edge`. If
  // the first end is in line with the shell's edge, its normal is unusable and the other end is
  // taken.
  if (!(n[0] * n[0] + n[1] * n[1] + n[2] * n[2] > 0.5)) skv_triangle_normal(a, b, at(kernel, edge[1]), n);
  double best[3] = {(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2};
  // The smallest volume measure of the shell's faces around the edge with
  // the point in place of the edge: the point is acceptable above 1e-5.
  auto score = [&](const double *p) {
    double least = 1e300;
    for (int k = 0; k < shell->ring->count; ++k) {
      const double *r = at(kernel, shell->ring->items[k]), *s = at(kernel, shell->ring->items[(k + 1) % shell->ring->count]);
      // Each ring pair forms two tetrahedra with the point, one towards each end of the old edge.
      // The volumes are signed, so a point that would turn any of them inside out scores below
      // zero.
      least = std::fmin(least, std::fmin(skv_orient3d(a, p, r, s), skv_orient3d(p, b, r, s)));
    }
    return least;
  };
  double value = score(best), step = 0.01;
  const double length = std::sqrt((b[0] - a[0]) * (b[0] - a[0]) + (b[1] - a[1]) * (b[1] - a[1]) + (b[2] - a[2]) * (b[2] - a[2]));
  // The step doubles after a gain and halves otherwise. Without any gain it runs 0.01, 0.005,
  // 0.0025, 0.00125, 0.000625, 0.0003125 and then falls under the limit, so a midpoint that is
  // already best costs six rounds.
  for (int i = 0; i < 15 && step >= 0.00021627185237270202; ++i) {
    bool improved = false;
    for (double sign : {1.0, -1.0}) {
      double trial[3];
      for (int k = 0; k < 3; ++k) trial[k] = best[k] + sign * step * length * n[k];
      const double v = score(trial);
      if (v > value) {
        value = v;
        std::copy(trial, trial + 3, best);
        improved = true;
        break;
      }
    }
    step = improved ? 2 * step : step / 2;
  }
  // Leaves before any vertex is reserved, so a hopeless shell changes nothing in the kernel.
  if (!(value > 0.00001)) return SKV_OK;
  int status = skv_reserve_vertices(kernel, 1);
  if (status != SKV_OK) return status;
  const int s = new_vertex(kernel);
  std::copy(best, best + 3, skv_coords_of(kernel, s));
  skv_cavity *cavity = skv_cavity_reset(&work->edge_steiner_cavity);
  cavity->vertex = s;
  cavity->start_tetra = shell->tetras->count > 0 ? shell->tetras->items[0] : 0;
  cavity->tolerance_scale = 0;
  if (skv_next_vertex_mark(kernel) != SKV_OK || skv_next_tetra_mark(kernel) != SKV_OK) return SKV_NOMEM;
  int accepted = 0;
  // The shell's tetrahedra are given as seeds, since they are the ones around the edge that is to
  // disappear.
  status = skv_build_cavity_with_seeds(kernel, cavity, shell->tetras, params, &accepted);
  if (status == SKV_OK && accepted) status = skv_fill_cavity(kernel, cavity, done);
  if (status == SKV_OK && *done) {
    ++work->steiner_inserted;
    if (qv::int_array_push(work->edge_steiner_vertices, s) == 0) status = SKV_NOMEM;
  }
  // A number that was not used is handed back, but only if it is still the last one; lowering nv
  // otherwise would cut off a different vertex.
  if (!*done && kernel->nv == s) --kernel->nv;
  return status;
}

// Moves v along the normal of triangle abc, trying small distances first and both directions at
// each, until a move is accepted. If none is, *done stays 0 and the status is still SKV_OK.
int skv_lift_vertex_off_face(skv_kernel *kernel, int v, int a, int b, int c, const skv_recovery_pass *pass,
                             skv_recovery_work *work, int *done) {
  *done = 0;
  skv_ball *ball = &work->spare_ball;
  int complete = 0;
  int status = skv_collect_ball_of(kernel, ball, v, 0, &complete);
  if (status != SKV_OK || !complete) return status;
  // The step: a hundredth of the mean edge length of the ball from v.
  double sum = 0;
  int edges = 0;
  const double *pv = at(kernel, v);
  for (int i = 0; i < ball->tetrahedra->count; ++i) {
    const int *tv = skv_tetra_of(kernel, ball->tetrahedra->items[i]);
    for (int k = 0; k < 4; ++k) {
      const double *q = at(kernel, skv_abs(tv[k]));
      const double d = std::sqrt((q[0] - pv[0]) * (q[0] - pv[0]) + (q[1] - pv[1]) * (q[1] - pv[1]) + (q[2] - pv[2]) * (q[2] - pv[2]));
      // Skips v itself, which is among the four vertices with distance 0. An edge is counted once
      // for each tetrahedron of the ball that holds it, so the mean is weighted accordingly.
      if (d > 0) {
        sum += d;
        ++edges;
      }
    }
  }
  if (edges == 0) return SKV_OK;
  const double step = 0.01 * sum / edges;
  double n[3];
  skv_triangle_normal(at(kernel, a), at(kernel, b), at(kernel, c), n);
  // pv points at the live coordinates of v, so the start is copied to measure each multiple from
  // the same place.
  const double p0[3] = {pv[0], pv[1], pv[2]};
  // The farthest trial is 50 hundredths, half the mean edge length.
  for (int multiple = 1; multiple <= 50 && !*done; ++multiple)
    for (double sign : {1.0, -1.0}) {
      const double target[3] = {p0[0] + sign * multiple * step * n[0], p0[1] + sign * multiple * step * n[1],
                                p0[2] + sign * multiple * step * n[2]};
      status = skv_move_vertex_to(kernel, ball, target, &pass->apex_move, done);
      if (status != SKV_OK || *done) return status;
    }
  return SKV_OK;
}
