// Constrained edges and faces lost by local changes, brought back by swaps
// alone (edge removals and flips), limited to one region, under three rows
// of parameters of decreasing strictness.

#include <cmath>

#include "skarven/kernel/skv_constraints.h"
#include "skarven/kernel/skv_edge_ops.h"
#include "skarven/kernel/skv_locate.h"
#include "skarven/kernel/skv_recovery.h"

namespace {

constexpr std::uint8_t kRespectConstraints = 12;

constexpr skv_op_params op(double volume, float quality_factor) {
  return skv_op_params{volume, 0, 0, quality_factor, 0, 3, 6, kRespectConstraints};
}

constexpr double kTwo30 = 1073741824.0, kTwo31 = 2147483648.0;

// The first shell of the kernel, for the edge ab seeded at t, collected.
int collect(skv_kernel *kernel, skv_edge_shell *shell, int a, int b, int t, int region, const skv_op_params *params,
            int *closed) {
  // Region 0 lifts the tag limit. *closed stays 0 when the ring meets the hull or a tetrahedron
  // outside the region.
  skv_edge_shell_reset(shell);
  shell->edge_a = a;
  shell->edge_b = b;
  shell->seed = t;
  shell->region = region;
  return skv_collect_edge_shell(kernel, shell, params, closed);
}

// Offers the faces of the listed tetrahedra that lead out of the list to
// the region-limited flip; *count 1 at the first success.
int flip_out_of(skv_kernel *kernel, const qv::int_array *list, int region, const skv_op_params *params, int *count) {
  *count = 0;
  if (skv_fresh_tetra_mark(kernel) != SKV_OK) return SKV_NOMEM;
  const int mark = kernel->tetra_mark;
  // All listed tetrahedra are stamped before any face is looked at; otherwise a face towards a
  // later entry would pass for one leading out.
  for (int i = 0; i < list->count; ++i) kernel->tetra_marks[list->items[i]] = mark;
  for (int i = 0; i < list->count; ++i) {
    const int t = list->items[i];
    if (skv_tetra_of(kernel, t)[0] == 0) continue;
    for (int f = 1; f <= 4; ++f) {
      const int n = skv_neighbours_of(kernel, t)[f - 1];
      if (n == 0 || kernel->tetra_marks[n] == mark) continue;
      // The first flip ends the scan, since the list and the marks describe the mesh as it was
      // before.
      const int status = skv_flip_face_in_region(kernel, t, f, region, params, count);
      if (status != SKV_OK || *count) return status;
    }
  }
  return SKV_OK;
}

}  // namespace

// Tried in this order, a later row only when something is still missing. The first operation
// loosens from row to row (volume 1e-6 to 1e-8, quality factor 1 to 0.5 to 0); the second keeps
// 1.01 throughout.
const skv_constraint_set skv_restore_parameter_sets[3] = {
    {op(1e-6, 1.0f), op(1e-6, 1.01f), 0},
    {op(1e-8, 0.5f), op(1e-8, 1.01f), 0},
    {op(1e-8, 0.0f), op(1e-8, 1.01f), 0},
};

// Walks the segment from edge[0] to edge[1], swaps away an obstacle, then walks again. Giving up
// is not an error: the result is SKV_OK with *found 0, and the swaps already made stay in the
// mesh.
int skv_restore_edge_by_swaps(skv_kernel *kernel, const int edge[2], int region, const skv_constraint_set *row,
                              int *found) {
  *found = 0;
  if (!kernel->edge_shells[0]) return SKV_NOMEM;
  skv_edge_shell *shell = kernel->edge_shells[0];
  skv_segment_walk walk{};
  walk.start_vertex = edge[0];
  walk.end_vertex = edge[1];
  // A swap outdates the tetrahedron and face numbers held by the walk, so each round starts a new
  // one. Eleven rounds bound the work.
  for (int step = 0; step < 11; ++step) {
    skv_segment_walk_start(kernel, &walk);
    bool progressed = false;
    // Counts the crossed faces that refused to flip in this walk, not the flips carried out.
    int flips = 0;
    for (bool walking = true; walking && !progressed;) {
      int done = 0, status = SKV_OK;
      switch (walk.kind) {
        case SKV_WALK_EDGE_EXISTS:
          *found = 1;
          return SKV_OK;
        case SKV_WALK_EDGE: {
          int closed = 0;
          status = collect(kernel, shell, walk.entity_a, walk.entity_b, walk.entity_c, region, &row->removal, &closed);
          if (status != SKV_OK) return status;
          if (!closed) return SKV_OK;
          status = skv_remove_edge_by_ring_triangulation(kernel, shell, &row->removal, &done);
          if (status != SKV_OK) return status;
          // Only a row with flip_fallback above 0 gets this second chance: a flip on the outside
          // of the shell, after which the next round walks again.
          if (!done && row->flip_fallback > 0) status = flip_out_of(kernel, shell->tetras, region, &row->flip, &done);
          if (status != SKV_OK) return status;
          if (!done) return SKV_OK;
          progressed = true;
          break;
        }
        case SKV_WALK_LAST_FACE:
        case SKV_WALK_FACE: {
          status = skv_flip_face_in_region(kernel, walk.entity_a, walk.entity_c, region, &row->removal, &done);
          if (status != SKV_OK) return status;
          if (done) {
            // Flipping the last face joins the vertices on either side of it, the two ends of the
            // segment, so no further walk has to confirm the edge.
            if (walk.kind == SKV_WALK_LAST_FACE) {
              *found = 1;
              return SKV_OK;
            }
            progressed = true;
            break;
          }
          if (walk.kind == SKV_WALK_LAST_FACE) {
            if (row->flip_fallback <= 0) return SKV_OK;
            const int beyond = walk.entity_b;
            for (int f = 1; f <= 4 && !done; ++f) {
              status = skv_flip_face_in_region(kernel, beyond, f, region, &row->flip, &done);
              if (status != SKV_OK) return status;
            }
            if (!done) return SKV_OK;
            progressed = true;
            break;
          }
          // A crossed face that would not flip: walk on, at most 8 flips
          // a walk, a draw deciding after the second failure.
          ++flips;
          // The first refusal walks on, the second to seventh only for a draw up to 2^30, and the
          // eighth gives up. The draw comes before the count is tested, so moving it would shift
          // the random sequence for later decisions.
          if (flips >= 2) {
            const int r = skv_random_next(kernel);
            if (flips >= 8 || r > kTwo30) return SKV_OK;
          }
          skv_segment_walk_next(kernel, &walk);
          break;
        }
        default:
          return SKV_OK;
      }
    }
  }
  return SKV_OK;
}

// A walk from the other end meets the obstacles in another order and may succeed where the first
// failed. *tetra is 0 with SKV_OK when neither does.
int skv_restore_edge_both_ways(skv_kernel *kernel, const int edge[2], int region, const skv_constraint_set *row,
                               int *tetra) {
  int status = skv_find_edge_tetra(kernel, edge[0], edge[1], tetra);
  if (status != SKV_OK || *tetra) return status;
  int found = 0;
  status = skv_restore_edge_by_swaps(kernel, edge, region, row, &found);
  if (status == SKV_OK && !found) {
    const int reversed[2] = {edge[1], edge[0]};
    status = skv_restore_edge_by_swaps(kernel, reversed, region, row, &found);
  }
  if (status == SKV_OK && found) status = skv_find_edge_tetra(kernel, edge[0], edge[1], tetra);
  return status;
}

// Searches around those edges of the face that exist for a mesh edge piercing the triangle, and
// removes it. With none of the three edges in the mesh it returns SKV_OK and *tetra 0.
int skv_restore_face_by_swaps(skv_kernel *kernel, const int face[3], int region, const skv_constraint_set *row,
                              int *tetra) {
  *tetra = 0;
  if (!kernel->edge_shells[0] || !kernel->edge_shells[1]) return SKV_NOMEM;
  skv_edge_shell *shell = kernel->edge_shells[0], *piercing = kernel->edge_shells[1];
  // These pointers are kept over all attempts, so nothing called in the loop may move the
  // coordinate array.
  const double *u = skv_coords_of(kernel, face[0]), *v = skv_coords_of(kernel, face[1]), *w = skv_coords_of(kernel, face[2]);
  for (int attempt = 0; attempt < 9; ++attempt) {
    int edge_tetra[3];
    int status = skv_find_face_and_edge_tetra(kernel, face[0], face[1], face[2], tetra, &edge_tetra[0]);
    // The ninth pass only looks the face up, so at most eight edges are removed.
    if (status != SKV_OK || *tetra || attempt == 8) return status;
    for (int e = 1; e < 3 && status == SKV_OK; ++e)
      status = skv_find_edge_tetra(kernel, face[e], face[(e + 1) % 3], &edge_tetra[e]);
    if (status != SKV_OK) return status;
    if (!edge_tetra[0] && !edge_tetra[1] && !edge_tetra[2]) return SKV_OK;
    bool removed = false;
    for (int e = 0; e < 3 && !removed; ++e) {
      if (!edge_tetra[e]) continue;
      int closed = 0;
      status = collect(kernel, shell, face[e], face[(e + 1) % 3], edge_tetra[e], region, &row->removal, &closed);
      if (status != SKV_OK) return status;
      const int m = shell->ring->count;
      if (!closed || m <= 2) continue;
      for (int k = 0; k < m && !removed; ++k) {
        // Tetrahedron k of a closed shell holds the face edge and ring vertices k and k + 1, so
        // l-mm is the edge opposite the face edge.
        const int l = shell->ring->items[k], mm = shell->ring->items[(k + 1) % m];
        const double *pl = skv_coords_of(kernel, l), *pm = skv_coords_of(kernel, mm);
        double sl = skv_orient3d(u, v, w, pl), sm = skv_orient3d(u, v, w, pm);
        if ((sl < -1e-6 && sm < -1e-6) || (sl > 1e-6 && sm > 1e-6)) continue;
        // An end within 1e-6 of the plane leaves the crossing in doubt, which halves the chances.
        // Its sign may be rounding noise, so the end with the larger value then decides the
        // direction.
        const bool strict = (sl < -1e-6 && sm > 1e-6) || (sl > 1e-6 && sm < -1e-6);
        static constexpr double kStrict[4] = {1.0, 0.5, 0.25, 0.125}, kTouching[4] = {0.5, 0.25, 0.125, 0.0625};
        const double *ladder = strict ? kStrict : kTouching;
        // From the negative side to the positive one.
        bool l_negative = strict ? sl < 0 : (std::fabs(sl) >= std::fabs(sm) ? sl < 0 : sm > 0);
        const double *from = l_negative ? pl : pm, *to = l_negative ? pm : pl;
        const double span = std::fabs(sl - sm);
        // The three volumes around the line, one per face edge, add up to span, so k2 comes by
        // subtraction. A line through the triangle makes all three positive: span 6, k1 2 and k3 1
        // give k2 3 and least 1, above 0.06, hence the top chance.
        const double k1 = skv_orient3d(from, to, u, v), k3 = skv_orient3d(from, to, w, u), k2 = span - k1 - k3;
        const double least = std::fmin(k1, std::fmin(k2, k3));
        double probability = 0;
        // The chance falls as the crossing nears the border. For span 6, a least of 0.01 lies
        // between 0.0006 and 0.06 and gives 0.5 on the strict ladder.
        if (least > 0.01 * span)
          probability = ladder[0];
        else if (least > 0.0001 * span)
          probability = ladder[1];
        else if (least > -0.0001 * span)
          probability = ladder[2];
        else if (least > -0.01 * span)
          probability = ladder[3];
        else
          continue;
        if (probability < 1 && !(skv_random_next(kernel) <= probability * kTwo31)) continue;
        int piercing_closed = 0, done = 0;
        // A second shell is needed because the ring and tetrahedra of the first are read again if
        // this removal fails.
        status = collect(kernel, piercing, l, mm, shell->tetras->items[k], region, &row->removal, &piercing_closed);
        if (status == SKV_OK && piercing_closed)
          status = skv_remove_edge_by_ring_triangulation(kernel, piercing, &row->removal, &done);
        if (status != SKV_OK) return status;
        // Success leaves both loops, as the first shell and edge_tetra now describe an outdated
        // mesh.
        removed = done != 0;
      }
    }
    if (!removed) return SKV_OK;
  }
  return SKV_OK;
}

int skv_flip_around_tetra(skv_kernel *kernel, int t, int region, const skv_constraint_set *row, int *count) {
  *count = 0;
  if (kernel->edge_shells[2]) kernel->edge_shells[2]->region = region;
  for (int f = 1; f <= 4 && !*count; ++f) {
    const int status = skv_flip_face_in_region(kernel, t, f, region, &row->flip, count);
    if (status != SKV_OK) return status;
  }
  return SKV_OK;
}

int skv_flip_around_tetra_list(skv_kernel *kernel, const qv::int_array *list, int region,
                               const skv_constraint_set *row, int *count) {
  if (kernel->edge_shells[2]) kernel->edge_shells[2]->region = region;
  return flip_out_of(kernel, list, region, &row->flip, count);
}

// Entities still missing come with SKV_OK, so callers must read *missing too. After an error it
// holds the total of the last completed row, or 0 during the first.
int skv_restore_constrained_entities(skv_kernel *kernel, int region, int *missing) {
  *missing = 0;
  const skv_constraint_table *edges = kernel->constrained_edges, *faces = kernel->constrained_faces;
  const int e_count = edges ? edges->count : 0, f_count = faces ? faces->count : 0;
  for (const skv_constraint_set &row : skv_restore_parameter_sets) {
    int missing_e = e_count, missing_f = f_count;
    // Edges go before faces because restoring a face needs at least one of its edges in the mesh.
    for (int e = 1; e <= e_count; ++e) {
      const int *xy = edges->entries + 2L * e;
      int t = 0;
      int status = skv_find_edge_tetra(kernel, xy[0], xy[1], &t);
      if (status != SKV_OK) return status;
      int found = t != 0;
      if (!found) status = skv_restore_edge_by_swaps(kernel, xy, region, &row, &found);
      if (status == SKV_OK && !found) {
        const int yx[2] = {xy[1], xy[0]};
        status = skv_restore_edge_by_swaps(kernel, yx, region, &row, &found);
      }
      if (status != SKV_OK) return status;
      missing_e -= found;
    }
    for (int f = 1; f <= f_count; ++f) {
      int t = 0;
      const int status = skv_restore_face_by_swaps(kernel, faces->entries + 3L * f, region, &row, &t);
      if (status != SKV_OK) return status;
      missing_f -= t != 0;
    }
    *missing = missing_e + missing_f;
    if (*missing == 0) break;
  }
  return SKV_OK;
}
