// Recovery of missing edges: a walk along the segment ab attacks the
// entities it crosses one at a time (edge removal, face flip, random edge
// removals around nearby vertices, vertex relocation, re-meshing of the
// crossed shell, apex moves and a Steiner vertex), within fixed budgets.

#include <algorithm>
#include <cmath>

#include "common/numerics/vec.h"
#include "common/support/qv_memory.h"
#include "quorvane/alloc.h"
#include "skarven/kernel/skv_constraints.h"
#include "skarven/kernel/skv_edge_ops.h"
#include "skarven/kernel/skv_locate.h"
#include "skarven/kernel/skv_recovery.h"

namespace {

// The scale of the random draws: 2 to the power 31 is taken as their full range and 2 to the power
// 30 as its middle, which makes the coin below an even one.
constexpr double kTwo30 = 1073741824.0, kTwo31 = 2147483648.0;

bool coin(skv_kernel *kernel) { return skv_random_next(kernel) <= kTwo30; }

// An item taken with probability p.
bool take_with(skv_kernel *kernel, double p) {
  // At either end the answer is certain and no random number is drawn, so the sequence seen by
  // later choices does not move on.
  if (p >= 1) return true;
  if (p <= 0) return false;
  // With p = 0.25 the draw must exceed 0.75 times 2 to the power 31, which leaves the top quarter
  // of the range.
  return skv_random_next(kernel) > (1 - p) * kTwo31;
}

bool face_required(const skv_kernel *kernel, int t, int f) { return !skv_tetra_face_is_not_required(kernel, t, f); }

// Records ab as crossing a required entity when the walk's report shows one.
int check_crossing(skv_kernel *kernel, skv_recovery_work *work, const int ab[2], const skv_segment_walk &walk) {
  // A report that weighs less than 1 is not tested as a crossing at all.
  if (walk.outcome_weight < 1.0f) return SKV_OK;
  int status = SKV_OK;
  if (walk.kind == SKV_WALK_EDGE) {
    // The meaning of the entity fields depends on the kind of report. For an edge, a and b are its
    // end vertices and c is a tetrahedron to start its shell from; for a face, a is the
    // tetrahedron and c the number of the face in it.
    const int cd[2] = {walk.entity_a, walk.entity_b};
    if (skv_required_edge_find(kernel, cd) && skv_segments_cross(kernel, ab, cd)) {
      // Entering ab in the table takes it out of the work: recover_list passes over the edges
      // found there in later calls.
      if (!skv_edge_table_insert(work->intersecting_edges, ab)) return SKV_NOMEM;
      status = skv_record_edge_edge_intersection(kernel, work, ab, cd);
    }
  } else if (walk.kind == SKV_WALK_LAST_FACE || walk.kind == SKV_WALK_FACE) {
    const int t = walk.entity_a, f = walk.entity_c;
    if (face_required(kernel, t, f) && skv_segment_crosses_tetra_face(kernel, ab, t, f)) {
      if (!skv_edge_table_insert(work->intersecting_edges, ab)) return SKV_NOMEM;
      status = skv_record_edge_tetra_face_intersection(kernel, work, ab, t, f);
    }
  }
  return status;
}

// Removes the crossed edge cd of the walk: *removed 1 when it went; *open
// 1 when its shell does not close.
int remove_crossed_edge(skv_kernel *kernel, const skv_segment_walk &walk, const skv_recovery_pass *pass,
                        skv_recovery_work *work, int *removed, int *open) {
  *removed = *open = 0;
  // The shell lives in the work record and stays filled after a removal that fails. attack_edge
  // goes on to use its tetrahedra and ring, so nothing may reset it in between.
  skv_edge_shell *shell = &work->shell;
  skv_edge_shell_reset(shell);
  shell->edge_a = walk.entity_a;
  shell->edge_b = walk.entity_b;
  shell->seed = walk.entity_c;
  int closed = 0;
  int status = skv_collect_edge_shell(kernel, shell, &pass->swap, &closed);
  if (status != SKV_OK) return status;
  // An open shell is no error. There is no closed ring to triangulate, and the caller gives the
  // edge up.
  if (!closed) {
    *open = 1;
    return SKV_OK;
  }
  return skv_remove_edge_by_ring_triangulation(kernel, shell, &pass->swap, removed);
}

// Flips face f of t with the swap parameters.
int flip(skv_kernel *kernel, int t, int f, const skv_recovery_pass *pass, int *done) {
  return skv_flip_face(kernel, t, f, &pass->swap, done);
}

// Builds the cavity of the record's vertex (with extra seeds) and fills
// it; *done 1 when the mesh changed.
int cavity_insert(skv_kernel *kernel, skv_cavity *cavity, const qv::int_array *seeds, const skv_insertion_params *params,
                  int *done) {
  *done = 0;
  // Each cavity gets fresh vertex and tetrahedron marks, so that marks left by an earlier one are
  // not taken for its own.
  if (skv_next_vertex_mark(kernel) != SKV_OK || skv_next_tetra_mark(kernel) != SKV_OK) return SKV_NOMEM;
  int accepted = 0;
  const int status = seeds ? skv_build_cavity_with_seeds(kernel, cavity, seeds, params, &accepted)
                           : skv_build_cavity_from_vertex(kernel, cavity, params, &accepted);
  // A refused cavity gives SKV_OK with *done still 0, which tells the caller to try something
  // else.
  if (status != SKV_OK || !accepted) return status;
  return skv_fill_cavity(kernel, cavity, done);
}

// The single-edge operator of both variants.
int recover_edge(skv_kernel *kernel, const int ab[2], const skv_recovery_pass *pass, skv_recovery_work *work,
                 bool cavities, int *restored) {
  *restored = 0;
  // Shared by all the walks of this call and not reset when a new one starts. The first round of
  // swaps is charged even if it fails, while the last attempt is charged only when it changes the
  // mesh.
  int budget = 0;  // vertex operations spent, at most 7
  skv_segment_walk walk{};
  walk.start_vertex = ab[0];
  walk.end_vertex = ab[1];
  int status = SKV_OK;
  // Tries the face operations after a failed flip of face f of t: true
  // when one of them changed the mesh (the next walk follows).
  auto face_operations = [&](int t, int f, bool two_coins, bool *give_up) -> bool {
    *give_up = false;
    int count = 0;
    if (budget <= 6) {
      bool first = coin(kernel);
      if (two_coins) first = !first && budget <= 6 && coin(kernel);
      if (first) {
        status = skv_swap_around_face(kernel, t, f, pass, work, &count);
        ++budget;
        // False covers both an error and no change, so callers test the status before they read
        // the result.
        if (status != SKV_OK || count > 0) return status == SKV_OK;
      }
    }
    // Opening the face is not charged to the budget and runs even when that is spent, so the
    // cavity variant gets further on a face that resists.
    if (cavities) {
      int done = 0;
      const int crossing[2] = {ab[0], ab[1]};
      status = skv_open_crossed_face(kernel, t, f, crossing, pass, work, &done);
      if (status != SKV_OK || done) return status == SKV_OK;
    }
    if (budget > 6) {
      *give_up = true;
      return false;
    }
    status = skv_swap_around_face(kernel, t, f, pass, work, &count);
    if (status != SKV_OK) return false;
    if (count > 0) {
      ++budget;
      return true;
    }
    *give_up = true;
    return false;
  };
  // A crossed edge: removal, then vertex operations (and, with cavities,
  // the re-meshing of its shell). 1 next walk, 0 give up.
  auto attack_edge = [&]() -> int {
    int removed = 0, open = 0;
    status = check_crossing(kernel, work, ab, walk);
    if (status == SKV_OK) status = remove_crossed_edge(kernel, walk, pass, work, &removed, &open);
    // Later steps need the closed ring of the shell, so an open one ends the attempt here.
    if (status != SKV_OK || open) return 0;
    if (removed) return 1;
    if (budget > 6) return 0;
    int count = 0;
    // The toss decides whether the vertex swaps also get a turn ahead of the shell re-meshing, so
    // repeated cycles do not attack the same edge in the same order.
    if (coin(kernel)) {
      status = skv_swap_around_tetrahedra(kernel, work->shell.tetras, pass, work, &count);
      ++budget;
      if (status != SKV_OK) return 0;
      if (count > 0) return 1;
      // Without cavities a spent budget leaves nothing more to try; with them the shell is still
      // re-meshed before the budget is tested again.
      if (budget > 6 && !cavities) return 0;
    }
    if (cavities) {
      int done = 0;
      status = skv_remesh_edge_shell(kernel, &work->shell, pass, work, &done);
      if (status != SKV_OK) return 0;
      if (done) return 1;
      if (budget > 6) return 0;
    }
    // Reached only when nothing above changed the mesh, so the shell's tetrahedra are still the
    // ones collected around the crossed edge.
    status = skv_swap_around_tetrahedra(kernel, work->shell.tetras, pass, work, &count);
    if (status != SKV_OK || count == 0) return 0;
    ++budget;
    return 1;
  };

  // After a change the walk starts again from ab[0], because the tetrahedra in the last report may
  // be gone. The limit of 11 walks ends an edge whose changes keep leading to new obstacles.
  for (int walks = 0; walks < 11 && status == SKV_OK; ++walks) {
    skv_segment_walk_start(kernel, &walk);
    bool next_walk = false, give_up = false;
    switch (walk.kind) {
      case SKV_WALK_EDGE_EXISTS:
        *restored = 1;
        return SKV_OK;
      case SKV_WALK_VERTEX: {
        // Only the cavity variant moves a vertex out of the segment's way.
        if (!cavities) return SKV_OK;
        skv_ball *ball = &work->ball;
        int complete = 0, moved = 0;
        status = skv_collect_ball_of(kernel, ball, walk.entity_a, walk.entity_b, &complete);
        if (status == SKV_OK && complete) status = skv_relocate_vertex(kernel, ball, &pass->relocate, &moved);
        // A vertex that stays where it is still blocks the segment, so another walk would only
        // meet it again.
        if (status != SKV_OK || !moved) return status;
        continue;
      }
      case SKV_WALK_EDGE: {
        const int next = attack_edge();
        if (status != SKV_OK || next == 0) return status;
        continue;
      }
      case SKV_WALK_LAST_FACE:
      case SKV_WALK_FACE: {
        status = check_crossing(kernel, work, ab, walk);
        if (status != SKV_OK) return status;
        int done = 0;
        status = flip(kernel, walk.entity_a, walk.entity_c, pass, &done);
        if (status != SKV_OK) return status;
        // When the last crossed face flips, the new edge is ab itself, so no further walk is
        // needed to confirm it. A flip of an earlier face only clears the way, and the walk starts
        // again.
        if (done) {
          if (walk.kind == SKV_WALK_LAST_FACE) {
            *restored = 1;
            return SKV_OK;
          }
          continue;
        }
        if (walk.kind == SKV_WALK_LAST_FACE && budget > 6 && !cavities) return SKV_OK;
        next_walk = face_operations(walk.entity_a, walk.entity_c, false, &give_up);
        if (status != SKV_OK) return status;
        if (next_walk) continue;
        if (walk.kind == SKV_WALK_LAST_FACE) return SKV_OK;
        break;
      }
      default:
        return SKV_OK;
    }
    // Onward along the segment past a face that would not flip.
    const int steps = cavities ? 11 : 10;
    for (int step = 0; step < steps && !next_walk && !give_up; ++step) {
      skv_segment_walk_next(kernel, &walk);
      if (walk.kind == SKV_WALK_EDGE) {
        const int next = attack_edge();
        if (status != SKV_OK || next == 0) return status;
        next_walk = true;
      } else if (walk.kind == SKV_WALK_LAST_FACE || walk.kind == SKV_WALK_FACE) {
        status = check_crossing(kernel, work, ab, walk);
        if (status != SKV_OK) return status;
        int done = 0;
        const int t = walk.entity_a, f = walk.entity_c;
        status = flip(kernel, t, f, pass, &done);
        if (status != SKV_OK) return status;
        if (done) {
          next_walk = true;
          break;
        }
        if (walk.kind == SKV_WALK_LAST_FACE && budget > 6 && !cavities) return SKV_OK;
        next_walk = face_operations(t, f, walk.kind == SKV_WALK_FACE, &give_up);
        if (status != SKV_OK) return status;
        if (walk.kind == SKV_WALK_LAST_FACE && !next_walk) return SKV_OK;
        give_up = false;  // a crossed face that resists: walk on
        if (walk.kind == SKV_WALK_LAST_FACE) break;
        // The walk continues from the face it reported.
        walk.kind = SKV_WALK_FACE;
      } else {
        return SKV_OK;
      }
    }
    if (!next_walk) return SKV_OK;
  }
  return status;
}

// Sorts the list's edges by length, shortest first, and runs the operator
// on every one not known to intersect.
int recover_list(skv_kernel *kernel, qv::int_array *missing, const skv_recovery_pass *pass, skv_recovery_work *work,
                 bool cavities) {
  const int n = missing->count;
  if (n == 0) return SKV_OK;
  // The index is a position in the missing list, not a table entry, so that a restored edge can be
  // struck out in its place.
  struct keyed {
    float length2;
    int index;
  };
  keyed *order = qv::alloc_array<keyed>(n);
  if (!order) return SKV_NOMEM;
  const skv_constraint_table *table = kernel->required_edges_table;
  for (int i = 0; i < n; ++i) {
    const int *e = table->entries + 2L * missing->items[i];
    float d2 = 0;
    for (int k = 0; k < 3; ++k) {
      // The difference is taken in double and then narrowed; single precision is enough, as the
      // result serves only to order the edges.
      const float d = static_cast<float>(skv_coords_of(kernel, e[0])[k] - skv_coords_of(kernel, e[1])[k]);
      d2 += d * d;
    }
    order[i] = keyed{d2, i};
  }
  std::sort(order, order + n, [](const keyed &x, const keyed &y) { return x.length2 < y.length2; });
  int status = SKV_OK;
  for (int i = 0; i < n && status == SKV_OK; ++i) {
    const int entry = missing->items[order[i].index];
    if (entry == 0) continue;
    const int *e = table->entries + 2L * entry;
    // The edge stays in the list, so it still counts as missing and the pass cannot report a full
    // recovery because of it.
    if (skv_edge_table_find(work->intersecting_edges, e)) continue;
    int ab[2] = {e[0], e[1]};
    // Either end may start the walk, so an edge that fails from one side can be met from the other
    // in a later cycle.
    if (!coin(kernel)) std::swap(ab[0], ab[1]);
    int restored = 0;
    status = recover_edge(kernel, ab, pass, work, cavities, &restored);
    // Only marked here. Moving items now would upset the positions held in the sorted order.
    if (status == SKV_OK && restored) missing->items[order[i].index] = 0;
  }
  quorvane_free(order);
  // Fills each gap with the last item and looks at the same position again, since that item may be
  // 0 too: {5, 0, 7, 0} becomes {5, 0, 7}, then {5, 7}. This runs after an error as well, so the
  // list keeps no zeros for later users.
  for (int i = 0; i < missing->count;) {
    if (missing->items[i] != 0) {
      ++i;
      continue;
    }
    missing->items[i] = missing->items[missing->count - 1];
    --missing->count;
  }
  return status;
}

}  // namespace

// Leaves vertices on the segment alone and neither re-meshes shells nor opens faces. Restored
// edges are taken out of the list, and the order of the rest may change.
int skv_recover_edges_by_swaps(skv_kernel *kernel, qv::int_array *missing_edges, const skv_recovery_pass *pass,
                               skv_recovery_work *work) {
  return recover_list(kernel, missing_edges, pass, work, false);
}

int skv_recover_edges_by_cavities(skv_kernel *kernel, qv::int_array *missing_edges, const skv_recovery_pass *pass,
                                  skv_recovery_work *work) {
  return recover_list(kernel, missing_edges, pass, work, true);
}

// Works on one given edge with no list: the caller reads *restored, and also has to leave out
// edges already known to intersect.
int skv_recover_edge_by_swaps(skv_kernel *kernel, const int edge[2], const skv_recovery_pass *pass,
                              skv_recovery_work *work, int *restored) {
  return recover_edge(kernel, edge, pass, work, false, restored);
}

int skv_recover_edge_by_cavities(skv_kernel *kernel, const int edge[2], const skv_recovery_pass *pass,
                                 skv_recovery_work *work, int *restored) {
  return recover_edge(kernel, edge, pass, work, true, restored);
}

// Removes at most one edge at the vertex. It returns right after the first success, because the
// collected ball no longer matches the changed mesh.
int skv_swap_around_vertex(skv_kernel *kernel, int vertex, const skv_recovery_pass *pass, skv_recovery_work *work,
                           int *done) {
  *done = 0;
  // This ball and the shell below are separate from the ones recover_edge works with, whose
  // contents are still needed after this call returns.
  skv_ball *ball = &work->vertex_ball;
  int complete = 0;
  int status = skv_collect_ball_of(kernel, ball, vertex, 0, &complete);
  if (status != SKV_OK || !complete) return status;
  const int size = ball->tetrahedra->count;
  // With a sample of 10 and a ball of 40 tetrahedra each is taken with probability 0.25, so about
  // 10 are looked at. A sample of 0, or one no smaller than the ball, takes them all.
  const double ratio = pass->ball_sample > 0 && pass->ball_sample < size ? static_cast<double>(pass->ball_sample) / size : 1.0;
  if (skv_fresh_vertex_mark(kernel) != SKV_OK) return SKV_NOMEM;
  const int mark = kernel->vertex_mark;
  skv_edge_shell *shell = &work->vertex_shell;
  for (int i = 0; i < size; ++i) {
    if (!take_with(kernel, ratio)) continue;
    const int t = ball->tetrahedra->items[i];
    for (int k = 0; k < 4; ++k) {
      const int w = skv_abs(skv_tetra_of(kernel, t)[k]);
      // Neighbouring tetrahedra of the ball share vertices; the mark lets each edge from the
      // vertex be tried only once.
      if (w == vertex || kernel->vertex_marks[w] == mark) continue;
      kernel->vertex_marks[w] = mark;
      const int vw[2] = {vertex, w};
      // Required edges are spared only if the swap flags ask for it, but constrained edges are
      // spared in any case.
      if ((pass->vertex_swap.flags & SKV_OP_KEEP_REQUIRED_EDGES) && skv_required_edge_find(kernel, vw)) continue;
      if (skv_find_edge(kernel->constrained_edges, vertex, w)) continue;
      skv_edge_shell_reset(shell);
      shell->edge_a = vertex;
      shell->edge_b = w;
      shell->seed = t;
      int closed = 0;
      status = skv_collect_edge_shell(kernel, shell, &pass->vertex_swap, &closed);
      if (status != SKV_OK) return status;
      if (!closed) continue;
      status = skv_remove_edge_by_ring_triangulation(kernel, shell, &pass->vertex_swap, done);
      if (status != SKV_OK || *done) return status;
    }
  }
  return SKV_OK;
}

namespace {

// Cycles of edge removals around the vertices, each taken with the pass's
// probability, while a cycle succeeds.
int swap_around_vertices(skv_kernel *kernel, const int *vertices, int count_in, const skv_recovery_pass *pass,
                         skv_recovery_work *work, int *count) {
  for (int cycle = 0; cycle < pass->vertex_op_repeats; ++cycle) {
    int successes = 0;
    for (int i = 0; i < count_in; ++i) {
      // The draw is made anew in each cycle. A cycle in which no vertex is drawn has no success
      // either and ends the loop like a failed one.
      if (!take_with(kernel, pass->vertex_op_probability)) continue;
      int done = 0;
      const int status = skv_swap_around_vertex(kernel, vertices[i], pass, work, &done);
      if (status != SKV_OK) return status;
      successes += done;
    }
    *count += successes;
    if (successes == 0) break;
  }
  return SKV_OK;
}

}  // namespace

// Tries edge removals around the face's three vertices and the apexes on both sides, five vertices
// at most. A face without a neighbour beyond it gives four.
int skv_swap_around_face(skv_kernel *kernel, int t, int f, const skv_recovery_pass *pass, skv_recovery_work *work,
                         int *count) {
  *count = 0;
  if (pass->vertex_op_probability <= 0) return SKV_OK;
  int vertices[5], n = 0;
  // The numbers are copied out before the first removal, which may delete either tetrahedron.
  for (int k = 0; k < 4; ++k) vertices[n++] = skv_abs(skv_tetra_of(kernel, t)[k]);
  const int other = skv_neighbours_of(kernel, t)[f - 1];
  // In the neighbour, the position whose own neighbour is t lies opposite the shared face, so the
  // vertex there is the far apex.
  if (other != 0)
    for (int k = 0; k < 4; ++k)
      if (skv_neighbours_of(kernel, other)[k] == t) vertices[n++] = skv_abs(skv_tetra_of(kernel, other)[k]);
  return swap_around_vertices(kernel, vertices, n, pass, work, count);
}

int skv_swap_around_tetrahedra(skv_kernel *kernel, const qv::int_array *tetrahedra, const skv_recovery_pass *pass,
                               skv_recovery_work *work, int *count) {
  *count = 0;
  if (pass->vertex_op_probability <= 0) return SKV_OK;
  // The marks serve only to list each vertex once. The list is complete before the swaps begin, as
  // these take fresh marks themselves and may delete the tetrahedra read here.
  if (skv_fresh_vertex_mark(kernel) != SKV_OK) return SKV_NOMEM;
  const int mark = kernel->vertex_mark;
  qv::int_array *vertices = work->shell_vertices;
  vertices->count = 0;
  for (int i = 0; i < tetrahedra->count; ++i) {
    const int *tv = skv_tetra_of(kernel, tetrahedra->items[i]);
    if (tv[0] == 0) continue;
    for (int k = 0; k < 4; ++k) {
      const int v = skv_abs(tv[k]);
      if (kernel->vertex_marks[v] == mark) continue;
      kernel->vertex_marks[v] = mark;
      if (qv::int_array_push(vertices, v) == 0) return SKV_NOMEM;
    }
  }
  return swap_around_vertices(kernel, vertices->items, vertices->count, pass, work, count);
}

// Tries the ring's vertices in turn, each with a cavity seeded by the whole shell, and stops at
// the first that changes the mesh. If none does, one flip of a face inside the shell is the last
// resort. The shell must still describe the current mesh.
int skv_remesh_edge_shell(skv_kernel *kernel, skv_edge_shell *shell, const skv_recovery_pass *pass,
                          skv_recovery_work *work, int *done) {
  *done = 0;
  for (int k = 0; k < shell->ring->count; ++k) {
    skv_cavity *cavity = skv_cavity_reset(&work->ring_cavity);
    cavity->vertex = shell->ring->items[k];
    cavity->tolerance_scale = 0;
    const int status = cavity_insert(kernel, cavity, shell->tetras, &pass->ring_insertion, done);
    if (status != SKV_OK || *done) return status;
  }
  return skv_flip_first_interior_face(kernel, shell->tetras, &pass->swap, done);
}

// Tries to clear the crossed face in stages, each only if the one before failed: move a free apex
// towards the crossing point and flip, collapse a Steiner vertex of the face, insert a Steiner
// vertex near an apex, and last insert one on the face beside the segment. The later two depend on
// the pass. *done 1 means the mesh changed usefully, not that the edge is there.
int skv_open_crossed_face(skv_kernel *kernel, int t, int f, const int edge[2], const skv_recovery_pass *pass,
                          skv_recovery_work *work, int *done) {
  *done = 0;
  // Faces are numbered from 1, positions from 0. A face with no tetrahedron beyond it cannot be
  // flipped and is left alone.
  const int n = skv_neighbours_of(kernel, t)[f - 1];
  if (n == 0) return SKV_OK;
  // (r0, r1, r2) with (r0, r1, r2, q) positive, q the apex on t's side.
  static constexpr int kFaceSlots[4][3] = {{3, 2, 1}, {2, 3, 0}, {3, 1, 0}, {1, 2, 0}};
  const int *tv = skv_tetra_of(kernel, t);
  const int face[3] = {skv_abs(tv[kFaceSlots[f - 1][0]]), skv_abs(tv[kFaceSlots[f - 1][1]]),
                       skv_abs(tv[kFaceSlots[f - 1][2]])};
  // The apex of t sits at position f - 1, the one missing from row f - 1 of the slots: face 1 has
  // corners 3, 2, 1 and apex 0.
  const int q = skv_abs(tv[f - 1]);
  int r = 0;
  for (int k = 0; k < 4; ++k)
    if (skv_neighbours_of(kernel, n)[k] == t) r = skv_abs(skv_tetra_of(kernel, n)[k]);
  double x[3];
  if (!skv_segment_plane_point(skv_coords_of(kernel, edge[0]), skv_coords_of(kernel, edge[1]),
                               skv_coords_of(kernel, face[0]), skv_coords_of(kernel, face[1]),
                               skv_coords_of(kernel, face[2]), x))
    return SKV_OK;
  // Room is made before nv grows and before a pointer to the new coordinates is taken, so that
  // pointer is not affected if reserving moves the storage.
  int status = skv_reserve_vertices(kernel, 2);
  if (status != SKV_OK) return status;
  // A trial vertex: the flip test reads points by vertex number, so a candidate position needs a
  // number of its own. It belongs to no tetrahedron, which the 0 in vertex_tetra records, until a
  // cavity takes it in.
  const int s = ++kernel->nv;
  kernel->vertex_tetra[s - 1] = 0;
  if (kernel->vertex_sizes) kernel->vertex_sizes[s - 1] = 0;
  double *slot = skv_coords_of(kernel, s);
  const int apexes[2] = {q, r};
  // Puts the trial vertex a share w of the way from apex u to the crossing point and tests whether
  // the face could be flipped with it in place of u. Nothing in the mesh changes.
  auto place = [&](int u, double w) {
    const double *pu = skv_coords_of(kernel, u);
    for (int k = 0; k < 3; ++k) slot[k] = (1 - w) * pu[k] + w * x[k];
    const int apex[2] = {u == q ? s : q, u == q ? r : s};
    return skv_test_flip_configuration(kernel, face, apex, &pass->swap) != 0;
  };
  // Small steps near the apex, larger ones beyond the middle: 0.01, 0.06 and so on to 0.51, then
  // 0.61, 0.71 and 0.81. The next, 0.91, is past the callers' limit, which makes 14 trials at
  // most.
  auto schedule_next = [](double w) { return w <= 0.5 ? w + 0.05 : w + 0.1; };
  // s where the slot says, by a Delaunay cavity; *done 1 when it went in.
  auto insert_steiner = [&]() {
    skv_cavity *cavity = skv_cavity_reset(&work->edge_steiner_cavity);
    cavity->vertex = s;
    // The search starts from a tetrahedron at a corner of the crossed face, close to where the new
    // vertex lies.
    cavity->start_tetra = kernel->vertex_tetra[face[0] - 1];
    cavity->tolerance_scale = 0;
    int filled = 0;
    int result = cavity_insert(kernel, cavity, nullptr, &pass->steiner_insertion, &filled);
    if (result == SKV_OK && filled) {
      if (qv::int_array_push(work->edge_steiner_vertices, s) == 0) result = SKV_NOMEM;
      ++work->steiner_inserted;
      *done = 1;
    }
    return result;
  };
  for (int i = 0; i < 2 && status == SKV_OK && !*done; ++i) {
    const int u = apexes[i];
    // Vertices up to nv_fix belong to the given surface and may not be moved.
    if (u <= kernel->nv_fix) continue;
    skv_ball *ball = &work->apex_ball;
    int complete = 0;
    status = skv_collect_ball_of(kernel, ball, u, 0, &complete);
    // An apex without a complete ball is passed over and the other one still gets its turn; an
    // error ends the loop through its condition.
    if (status != SKV_OK || !complete) continue;
    for (double w = 0.01; w < 0.9 && status == SKV_OK; w = schedule_next(w)) {
      if (!place(u, w)) continue;
      int moved = 0;
      const double target[3] = {slot[0], slot[1], slot[2]};
      status = skv_move_vertex_to(kernel, ball, target, &pass->apex_move, &moved);
      if (status != SKV_OK || !moved) continue;
      // The move only prepares the flip. If the flip fails, the apex stays where it was moved, and
      // the next share is measured from that new place.
      status = flip(kernel, t, f, pass, done);
      if (status != SKV_OK || *done) break;
    }
  }
  // A Steiner vertex of the crossed face itself (one put there for a face
  // or an edge, possibly outside the domain) is collapsed: with both apexes
  // fixed nothing else here can clear a face that carries it.
  for (int i = 0; i < 3 && status == SKV_OK && !*done; ++i) {
    if (face[i] <= kernel->nv_fix) continue;
    skv_ball *ball = &work->apex_ball;
    int complete = 0;
    status = skv_collect_ball_of(kernel, ball, face[i], 0, &complete);
    if (status == SKV_OK && complete) status = skv_collapse_vertex(kernel, ball, &pass->collapse, done);
    if (status == SKV_OK && *done) {
      // The collapsed vertex must leave the list that holds it, or later removal and relocation
      // would work on a vertex no longer in the mesh. The last item fills the gap, so the order is
      // not kept.
      for (qv::int_array *list : {work->edge_steiner_vertices, work->face_steiner_vertices})
        for (int j = 0; j < list->count; ++j)
          if (list->items[j] == face[i]) {
            list->items[j] = list->items[--list->count];
            ++work->steiner_removed;
            break;
          }
    }
  }
  if (status == SKV_OK && !*done && pass->steiner_level != 0) {
    for (int i = 0; i < 2 && status == SKV_OK && !*done; ++i) {
      const int u = apexes[i];
      if (u <= kernel->nv_fix) continue;
      // Walks through the same positions as the first stage, but leaves the apex where it is and
      // adds the trial vertex there instead. The next share is tried when the cavity is refused.
      for (double w = 0.01; w < 0.9 && status == SKV_OK; w = schedule_next(w)) {
        if (!place(u, w)) continue;
        status = insert_steiner();
        if (status != SKV_OK || *done) break;
      }
    }
  }
  // Both apexes on the surface (a wall just beyond the segment): nothing
  // goes beside them, so a vertex goes on the crossed face itself, beside
  // the segment, closer to it than the face's corners.
  if (status == SKV_OK && !*done && pass->beside_segment && q <= kernel->nv_fix && r <= kernel->nv_fix) {
    using qv::vec3;
    const double *f0 = skv_coords_of(kernel, face[0]), *f1 = skv_coords_of(kernel, face[1]),
                 *f2 = skv_coords_of(kernel, face[2]);
    double normal[3];
    skv_triangle_normal(f0, f1, f2, normal);
    const vec3 at = vec3::of(x), centre = (vec3::of(f0) + vec3::of(f1) + vec3::of(f2)) / 3;
    // Across the segment within the face's plane, towards its centre.
    const vec3 d = qv::cross(vec3::of(normal), vec3::of(skv_coords_of(kernel, edge[1])) -
                                                   vec3::of(skv_coords_of(kernel, edge[0])));
    const double length = qv::norm(d);
    // Distances are measured in shares of the gap to the nearest corner, so the new vertex lies
    // closer to the crossing point than any corner does.
    const double nearest = std::min({qv::dist3(f0, x), qv::dist3(f1, x), qv::dist3(f2, x)});
    // The direction vanishes when the segment is perpendicular to the face, and no vertex is tried
    // then.
    if (length > 0) {
      const double scale = (qv::dot(d, centre - at) < 0 ? -1 : 1) / length;
      // The shares are 0.3, 0.15, 0.075 and 0.0375, so at most four positions are tried, each
      // nearer to the segment.
      for (double share = 0.3; share > 0.02 && status == SKV_OK && !*done; share /= 2) {
        (at + share * nearest * scale * d).store(slot);
        status = insert_steiner();
      }
    }
  }
  // The trial vertex is given back if no cavity took it in, and only while it still has the
  // highest number, since lowering nv otherwise would cut off a vertex added after it.
  if (kernel->vertex_tetra[s - 1] == 0 && kernel->nv == s) kernel->nv = s - 1;
  return status;
}

// Tosses once for the direction, as recover_list does for the edges of a list, and then runs the
// variant without cavities.
int skv_recover_edge_by_swaps_either_way(skv_kernel *kernel, const int edge[2], const skv_recovery_pass *pass,
                                         skv_recovery_work *work, int *restored) {
  const int reversed[2] = {edge[1], edge[0]};
  return recover_edge(kernel, coin(kernel) ? edge : reversed, pass, work, false, restored);
}

// The same toss for the variant with cavities, which may also move vertices and insert Steiner
// vertices.
int skv_recover_edge_by_cavities_either_way(skv_kernel *kernel, const int edge[2], const skv_recovery_pass *pass,
                                            skv_recovery_work *work, int *restored) {
  const int reversed[2] = {edge[1], edge[0]};
  return recover_edge(kernel, coin(kernel) ? edge : reversed, pass, work, true, restored);
}

int skv_swap_around_edge_ends(skv_kernel *kernel, const int edge[2], const skv_recovery_pass *pass,
                              skv_recovery_work *work, int *count) {
  *count = 0;
  // Cleared first because the call below adds to the list. It is kept apart from shell_vertices,
  // which skv_swap_around_tetrahedra refills while it reads these tetrahedra.
  work->edge_end_tetras->count = 0;
  if (skv_push_edge_end_tetras(kernel, edge, work->edge_end_tetras) != SKV_OK) return SKV_NOMEM;
  // A vertex out of the mesh has no tetrahedron to start from.
  for (int i = 0; i < work->edge_end_tetras->count;)
    if (work->edge_end_tetras->items[i] == 0)
      work->edge_end_tetras->items[i] = work->edge_end_tetras->items[--work->edge_end_tetras->count];
    else
      ++i;
  return skv_swap_around_tetrahedra(kernel, work->edge_end_tetras, pass, work, count);
}
