// Corrections of two crossing triangles.

#include "plexura/kernel/mesh/pxr_crossing_corrections.h"

#include <algorithm>

#include "plexura/kernel/mesh/pxr_adjacency.h"
#include "plexura/kernel/mesh/pxr_geometry.h"
#include "plexura/kernel/mesh/pxr_grids.h"
#include "plexura/kernel/mesh/pxr_insert.h"
#include "plexura/kernel/mesh/pxr_intersect.h"
#include "plexura/kernel/mesh/pxr_local.h"
#include "plexura/kernel/mesh/pxr_split.h"
#include "plexura/kernel/mesh/pxr_swap.h"
#include "common/numerics/vec.h"

namespace {

// The level bits are masked out and compared as one number, so other flags do not matter. Only
// pxr_mpp_split_crossing_curve_side tests this.
inline bool frozen(const pxr_element &e) { return (e.flags & kPxrElementLevel) == 3; }
inline const double *xyz(pxr_mesh *mesh, int v) { return pxr_mesh_vertex(mesh, v).xyz; }
bool has_corner(const pxr_element &e, int v) {
  return std::find(e.nodes, e.nodes + e.corner_count, v) != e.nodes + e.corner_count;
}

// Does nothing for e <= 0, so a swap may hand in a neighbour number of 0. The element's first
// location decides the face; without a face record both the (u,v) grid and the face go in as null.
int register_element(pxr_mesh *mesh, int e) {
  if (!mesh->uniform_grid || e <= 0) return 0;
  const pxr_element &E = pxr_mesh_element(mesh, e);
  pxr_face_record *r = E.location_count > 0 ? mesh->element_locations[E.locations[0]].face_record : nullptr;
  return pxr_mpp_register_element_in_grids(mesh, r ? r->uv_grid : nullptr, r ? r->face : nullptr, e);
}
// Takes the new vertex to be the last one of the mesh, so it has to run right after the split,
// before another vertex is appended.
int register_new_vertex(pxr_mesh *mesh) {
  return mesh->uniform_grid ? pxr_mpp_register_ball_in_grids(mesh, mesh->vertex_count, 0) : 0;
}

// Whether side i of e passes through f (shares no corner; exactly a
// crossing when strict, any contact otherwise).
bool side_passes_through(pxr_mesh *mesh, const pxr_element &e, int i, int f, double tolerance, bool strict) {
  const pxr_element &F = pxr_mesh_element(mesh, f);
  const int a = e.nodes[i], b = e.nodes[(i + 1) % 3];
  // Triangles that share a corner touch there anyway, which would count as a contact in the test
  // that is not strict.
  if (has_corner(F, a) || has_corner(F, b)) return false;
  const double *normal = (F.flags & kPxrElementNormalValid) ? F.normal : nullptr;
  const int r = pxr_triangle_segment_intersect_boxed(xyz(mesh, F.nodes[0]), xyz(mesh, F.nodes[1]), xyz(mesh, F.nodes[2]),
                                                     xyz(mesh, a), xyz(mesh, b), normal, tolerance, 1);
  return strict ? r == 1 : r != 0;
}

bool on_cad_edge(pxr_mesh *mesh, int a, int b) {
  const int pair[2] = {a, b};
  return pxr_mesh_find_cad_edge_edge(mesh, pair) != 0;
}

// Splits (a, b) of e at its middle; split and folded as the split says.
int split(pxr_mesh *mesh, int e, int a, int b, int &done, int &folded) {
  // A status of 0 with done 0 means the split was refused, and folded then tells whether folding
  // was the reason. Callers have to read both.
  done = folded = 0;
  const int status = pxr_mpp_split_element_edge(mesh, e, a, b, 0.5, 0.0001, &done, &folded, 0);
  if (status != 0) return status;
  return done ? register_new_vertex(mesh) : 0;
}

// A refused swap gives status 0 with swapped 0 and registers nothing. After a swap both triangles
// have new corners, so both are entered in the grids again.
int swap(pxr_mesh *mesh, int e, int side, double ratio, double weight, double fold, int &neighbour, int &swapped) {
  neighbour = swapped = 0;
  int status = pxr_mpp_try_swap(mesh, e, side, 0, 0, &neighbour, 1, 1, ratio, weight, fold, &swapped, 0);
  if (status != 0 || !swapped) return status;
  if ((status = register_element(mesh, neighbour)) != 0) return status;
  return register_element(mesh, e);
}

// The side number (1..3) of the longer other side of e at (x, y): (y, z)
// when |z - x| <= |z - y|, else (z, x).
int longer_other_side(pxr_mesh *mesh, int e, int x, int y) {
  // Expects y to follow x in e; only x is looked up. With x at position 2, y is at 0 and z at 1,
  // so the result is side 1 for (y, z) or side 2 for (z, x). Equal lengths give (y, z).
  const pxr_element &E = pxr_mesh_element(mesh, e);
  int px = 0;
  while (px < 3 && E.nodes[px] != x) ++px;
  if (px == 3) return 0;
  const int py = (px + 1) % 3, pz = (px + 2) % 3, z = E.nodes[pz];
  return qv::dist2_3(xyz(mesh, z), xyz(mesh, x)) <= qv::dist2_3(xyz(mesh, z), xyz(mesh, y)) ? py + 1 : pz + 1;
}

// The element of the two holding the side (a, b) with a before b, 0 if none.
int holding(pxr_mesh *mesh, int first, int second, int a, int b) {
  // The order of a and b counts: a triangle that has the side as (b, a) does not match. Numbers <=
  // 0 are skipped, so a single element can be tested by passing 0 for the other.
  for (int e : {first, second}) {
    if (e <= 0) continue;
    const pxr_element &E = pxr_mesh_element(mesh, e);
    for (int c = 0; c < 3; ++c)
      if (E.nodes[c] == a && E.nodes[(c + 1) % 3] == b) return e;
  }
  return 0;
}

// The squared distance of side i's middle from the surface, 0 when it
// cannot be measured.
int side_deviation(pxr_mesh *mesh, const pxr_element &e, int i, double &dev) {
  // Reads the element's first location without a check, so the caller must make sure that
  // location_count is not 0.
  dev = 0.0;
  const pxr_element_location &L = mesh->element_locations[e.locations[0]];
  return pxr_face_chord_deviation(mesh, e.nodes[i], L.corner_locations[i], e.nodes[(i + 1) % 3],
                                  L.corner_locations[(i + 1) % 3], &dev);
}

}  // namespace

int pxr_mpp_split_crossing_curve_side(pxr_mesh *mesh, int t1, int t2, const pxr_mpp_params *params) {
  // Squared, as it is compared with squared distances: a diagonal of 100 gives a length of 1e-4
  // and a tol of 1e-8.
  const double tol = (1e-6 * mesh->bbox_diagonal) * (1e-6 * mesh->bbox_diagonal);
  double best = 0.0;
  int chosen = 0, chosen_side = -1;
  // Each triangle in turn gives the sides and the other one is the triangle they may pass through.
  for (const auto &[e, f] : {std::pair{t1, t2}, std::pair{t2, t1}}) {
    const pxr_element &E = pxr_mesh_element(mesh, e);
    if (frozen(E)) continue;
    for (int i = 0; i < 3; ++i) {
      if (!on_cad_edge(mesh, E.nodes[i], E.nodes[(i + 1) % 3]) ||
          !side_passes_through(mesh, E, i, f, params->test_tolerance, true))
        continue;
      const double g = pxr_mpp_side_cad_distance(mesh, e, i, nullptr);
      // The largest distance over both triangles wins; on a tie the side found first stays.
      if (g >= tol && g > best) best = g, chosen = e, chosen_side = i;
    }
  }
  if (chosen == 0) return 0;
  const pxr_element &C = pxr_mesh_element(mesh, chosen);
  // Copied out before the split, so that the retry with swaps still names the same side whatever
  // happens to the element.
  const int a = C.nodes[chosen_side], b = C.nodes[(chosen_side + 1) % 3];
  int done = 0, folded = 0;
  const int status = split(mesh, chosen, a, b, done, folded);
  // Only a split refused for folding goes on to the swaps; one refused for another reason ends
  // here with status 0.
  if (status != 0 || done || !folded) return status;
  return pxr_mpp_split_side_with_swaps(mesh, chosen, a, b, &done, params->quality_ratio, params->weight);
}

int pxr_mpp_split_side_with_swaps(pxr_mesh *mesh, int e, int a, int b, int *done, double quality_ratio,
                                  double weight) {
  *done = 0;
  // Every step works on the mesh directly and none is undone when a later one gives up. The mesh
  // can therefore have changed although done is still 0.
  int neighbour = 0, swapped = 0;
  const int side = longer_other_side(mesh, e, a, b);
  if (side == 0) return 0;
  const pxr_element &E = pxr_mesh_element(mesh, e);
  // The ends of the side about to be swapped, read while e still has it. Side 3 gives nodes[2] and
  // nodes[0], since 3 % 3 is 0.
  const int x = E.nodes[side - 1], y = E.nodes[side % 3];
  int status = swap(mesh, e, side, quality_ratio, weight, 0.00015, neighbour, swapped);
  if (status != 0 || !swapped) return status;
  // The side swapped away still on a CAD edge: it was not really swapped.
  if (on_cad_edge(mesh, x, y)) return 0;
  // After the swap (a, b) may belong to either of the two triangles, so its holder is looked up
  // before the split.
  const int s = holding(mesh, e, neighbour, a, b);
  if (s == 0) return 0;
  const int o = s == e ? neighbour : e;
  int split_done = 0, folded = 0;
  if ((status = split(mesh, s, a, b, split_done, folded)) != 0) return status;
  // The comma expression stores 1 in done and returns status 0.
  if (split_done) return *done = 1, 0;
  // The longest side of the other triangle, on a CAD edge, first.
  const pxr_element &O = pxr_mesh_element(mesh, o);
  // Starts from side 0 and moves on only for a strictly longer one, so the earliest of equal sides
  // is taken.
  int longest = 0;
  for (int i = 1; i < 3; ++i)
    if (qv::dist2_3(xyz(mesh, O.nodes[i]), xyz(mesh, O.nodes[(i + 1) % 3])) >
        qv::dist2_3(xyz(mesh, O.nodes[longest]), xyz(mesh, O.nodes[(longest + 1) % 3])))
      longest = i;
  const int la = O.nodes[longest], lb = O.nodes[(longest + 1) % 3];
  if (!on_cad_edge(mesh, la, lb)) return 0;
  if ((status = split(mesh, o, la, lb, split_done, folded)) != 0 || !split_done) return status;
  // The split of o may have changed s as well, so s is used again only if it still has the side
  // (a, b).
  const int s2 = holding(mesh, s, 0, a, b) ? s : 0;
  if (s2 == 0) return 0;
  if ((status = split(mesh, s2, a, b, split_done, folded)) != 0) return status;
  if (split_done) return *done = 1, 0;
  // One more swap is worth trying only when folding stopped the split. This second round is the
  // last, and its split alone decides done.
  if (!folded) return 0;
  const int side2 = longer_other_side(mesh, s2, a, b);
  if (side2 == 0) return 0;
  if ((status = swap(mesh, s2, side2, quality_ratio, weight, 0.00015, neighbour, swapped)) != 0 || !swapped)
    return status;
  const int s3 = holding(mesh, s2, neighbour, a, b);
  if (s3 == 0) return 0;
  if ((status = split(mesh, s3, a, b, split_done, folded)) != 0) return status;
  *done = split_done;
  return 0;
}

int pxr_mpp_swap_crossing_sides(pxr_mesh *mesh, int t1, int t2, const pxr_mpp_params *params) {
  struct Found {
    int side = -1;
    double dev = 0.0;
  } crossing[2];
  int best_element = 0, best_side = -1;
  double best = 0.0;
  const int elements[2] = {t1, t2};
  for (int w = 0; w < 2; ++w) {
    const int e = elements[w], f = elements[1 - w];
    const pxr_element &E = pxr_mesh_element(mesh, e);
    // Without a location on a recorded face the distance from the surface cannot be measured, so
    // such a triangle offers no sides.
    if (E.location_count == 0 || !mesh->element_locations[E.locations[0]].face_record) continue;
    for (int i = 0; i < 3; ++i) {
      if (on_cad_edge(mesh, E.nodes[i], E.nodes[(i + 1) % 3])) continue;
      double dev = 0.0;
      const int status = side_deviation(mesh, E, i, dev);
      if (status != 0) return status;
      // Remembers the farthest interior side of both triangles, crossing or not, for the last
      // attempt below. A distance of 0 never qualifies.
      if (dev > best) best = dev, best_element = e, best_side = i;
      if (side_passes_through(mesh, E, i, f, params->test_tolerance, false)) crossing[w] = {i, dev};
    }
  }
  // With no side passing through the other triangle nothing is swapped, not even the farthest
  // side.
  if (crossing[0].side < 0 && crossing[1].side < 0) return 0;
  // The crossing side farther from the surface goes first; when only one triangle has such a side,
  // that one does. Equal distances start with t2.
  const int first = crossing[0].side >= 0 && (crossing[1].side < 0 || crossing[0].dev > crossing[1].dev) ? 0 : 1;
  double ratio = params->quality_ratio;
  bool any = false;
  for (int w : {first, 1 - first}) {
    if (crossing[w].side < 0) continue;
    const int e = elements[w];
    const int v = pxr_mesh_element(mesh, e).nodes[crossing[w].side];
    const double now = pxr_mpp_min_ball_quality(mesh, v), recorded = pxr_mesh_vertex(mesh, v).min_quality;
    // With recorded 0.5 the limit is 0.005: a present quality of 0.001 gives ratio 1, while 0.02
    // gives 0.25 or quality_ratio if that is larger. A present quality of 0 takes the first
    // branch, so it is not divided by.
    ratio = now <= 0.01 * recorded ? 1.0 : std::max(0.01 * recorded / now, params->quality_ratio);
    int neighbour = 0, swapped = 0;
    const int status = swap(mesh, e, crossing[w].side + 1, ratio, params->weight, params->relative_tolerance,
                            neighbour, swapped);
    if (status != 0) return status;
    // Outside the final pass one swap is enough; in the final pass the other triangle's crossing
    // side is tried too.
    if (swapped && !params->final) return 0;
    any = any || swapped;
  }
  if (any || best_element == 0) return 0;
  int neighbour = 0, swapped = 0;
  // Reached when every crossing side was refused. The ratio is the one worked out for the last of
  // them.
  return swap(mesh, best_element, best_side + 1, ratio, params->weight, params->relative_tolerance, neighbour,
              swapped);
}

int pxr_mpp_swap_element_sides(pxr_mesh *mesh, int e) {
  // A swap reshapes e, so later side numbers refer to the triangle as it is by then. A refused
  // swap does not end the loop, a failing status does.
  for (int side = 1; side <= pxr_mesh_element(mesh, e).corner_count; ++side) {
    int neighbour = 0, swapped = 0;
    const int status = swap(mesh, e, side, 1.01, 1.01, 0.00015, neighbour, swapped);
    if (status != 0) return status;
  }
  return 0;
}
