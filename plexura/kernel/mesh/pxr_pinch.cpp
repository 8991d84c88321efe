// Correction of pinched sides.

#include "plexura/kernel/mesh/pxr_pinch.h"

#include <algorithm>
#include <vector>

#include "plexura/kernel/mesh/pxr_split.h"
#include "quorvane/status.h"

namespace {

// Looks for triangle sides shared by more than two elements that are not mesh edges, and splits an
// element where two of them use the same pair of parametric points. Each pass builds its own side
// and edge tables, then walks the sides and tries the splits. Because a split alters the mesh
// while those tables stay as built, the driver starts again with fresh ones, for at most
// kMaxPasses rounds.
constexpr int kMaxPasses = 3;

// Puts the smaller number first, so a side met as (7, 3) in one element and (3, 7) in its
// neighbour becomes one key.
qv::int_pair unordered(int a, int b) { return qv::int_pair{std::min(a, b), std::max(a, b)}; }

int position(const pxr_element &e, int v) {
  for (int c = 0; c < e.corner_count; ++c)
    if (e.nodes[c] == v) return c;
  return -1;
}

// The parametric points (vertex locations) an element's first location
// gives the corners a and b; false without a location.
bool side_points(const pxr_mesh *mesh, const pxr_element &e, int a, int b, int out[2]) {
  const int pa = position(e, a), pb = position(e, b);
  // A location holds three corners, so a fourth corner of a quadrangle has no entry and is
  // refused, as is a vertex the element lacks.
  if (e.location_count == 0 || pa < 0 || pb < 0 || pa > 2 || pb > 2) return false;
  const pxr_element_location &L = mesh->element_locations[e.locations[0]];
  out[0] = L.corner_locations[pa];
  out[1] = L.corner_locations[pb];
  return true;
}

// Owns the three tables of one pass and frees them on each return path, including a build that
// stopped halfway. Copying is disabled because two owners would free the same tables twice.
struct Tables {
  pxr_pair_multimap *sides = nullptr;
  pxr_pair_hash *edges = nullptr;
  pxr_int_set *processed = nullptr;
  Tables() = default;
  Tables(const Tables &) = delete;
  Tables &operator=(const Tables &) = delete;
  ~Tables() {
    pxr_pair_multimap_free(sides);
    pxr_key_hash_free(edges);
    pxr_int_set_free(processed);
  }
};

// Every side of the live elements, listed even elements first, and the
// pairs of the live mesh edges. 0 or -5.
int build(pxr_mesh *mesh, Tables &t) {
  // Sized by what it will hold: at most one key and exactly one value per
  // element side (keys times values would grow with the square of the mesh).
  long long sides = 0;
  for (int i = 1; i <= mesh->element_count; ++i) {
    const pxr_element &e = pxr_mesh_element(mesh, i);
    if (!(e.flags & kPxrElementDeleted)) sides += e.corner_count;
  }
  // The sum is kept in 64 bits and checked here so that the cast to int below cannot overflow.
  if (sides > 0x7ffffff0) return QUORVANE_STATUS_NOMEM;
  const int rows = std::max(11, static_cast<int>(sides));
  t.sides = pxr_pair_multimap_new(rows, rows, 2, 1);
  t.edges = qv::key_set_new<qv::pair_key>(std::max(11, mesh->edge_count), std::max(11, mesh->edge_count));
  t.processed = pxr_int_set_new(11, 11);
  if (!t.sides || !t.edges || !t.processed) return QUORVANE_STATUS_NOMEM;
  for (int i = 1; i <= mesh->element_count; ++i) {
    const pxr_element &e = pxr_mesh_element(mesh, i);
    if (e.flags & kPxrElementDeleted) continue;
    for (int c = 0; c < e.corner_count; ++c)
      if (pxr_pair_multimap_add(t.sides, unordered(e.nodes[c], e.nodes[(c + 1) % e.corner_count]), i) == 0)
        return QUORVANE_STATUS_NOMEM;
  }
  for (int i = 1; i <= mesh->edge_count; ++i) {
    const pxr_edge &e = pxr_mesh_edge(mesh, i);
    if (!(e.flags & kPxrEdgeDeleted) && pxr_pair_hash_insert(t.edges, qv::int_pair{e.vertices[0], e.vertices[1]}) == 0)
      return QUORVANE_STATUS_NOMEM;
  }
  return 0;
}

bool periodic_element(const pxr_mesh *mesh, int e) {
  return pxr_mesh_setting(mesh, kPxrCarriesPeriodicIds) && mesh->periodic_elements &&
         qv::key_multimap_key_slot(mesh->periodic_elements, e) != 0;
}

// One pass; changed says whether a split was tried.
int pass(pxr_mesh *mesh, bool &changed) {
  Tables t;
  int status = build(mesh, t);
  if (status != 0) return status;
  std::vector<int> list;
  // The index of a side among the stored pairs is also its key in the map of elements.
  for (int s = 1; s <= t.sides->pairs->count; ++s) {
    const qv::int_pair side = t.sides->pairs->keys[s];
    if (qv::key_set_find(t.edges, side) != 0) continue;
    list.clear();
    bool quadrangle = false;
    pxr_multimap_for_each(t.sides->map, s, [&](int e) {
      quadrangle = quadrangle || pxr_mesh_element(mesh, e).corner_count == 4;
      list.push_back(e);
      return true;
    });
    // Two elements on a side are the ordinary case. A side that touches a quadrangle is left alone
    // altogether.
    if (quadrangle || list.size() <= 2) continue;
    // The processed set applies to one side at a time, so an element split for one side may be
    // examined again for the next.
    qv::int_set_clear(t.processed);
    bool split_made = false;
    const int n = static_cast<int>(list.size());
    for (int p = 0; p < n - 1; ++p) {
      const int v = list[p];
      if (periodic_element(mesh, v) || qv::int_set_find(t.processed, v) != 0) continue;
      for (int q = p + 1; q < n; ++q) {
        const int z = list[q];
        if (qv::int_set_find(t.processed, z) != 0 || qv::int_set_find(t.processed, v) != 0) continue;
        int pv[2], pz[2];
        if (!side_points(mesh, pxr_mesh_element(mesh, v), side.a, side.b, pv) ||
            !side_points(mesh, pxr_mesh_element(mesh, z), side.a, side.b, pz))
          continue;
        // Sharing the vertices is not enough: both elements must use the same two vertex
        // locations, in either direction, since neighbours may run along the side in opposite
        // senses.
        if (!((pv[0] == pz[0] && pv[1] == pz[1]) || (pv[0] == pz[1] && pv[1] == pz[0]))) continue;
        int done = 0, rejected = 0;
        status = pxr_mpp_split_element_edge(mesh, v, side.a, side.b, 0.5, 0.2, &done, &rejected, 0);
        if (status != 0) return status;
        // Set for an attempt as well as for a success, so a refused split also leads to another
        // pass. The limit on passes keeps this finite.
        changed = true;
        // The counter rises at most once per side, however many of its pairs are split.
        if (done && !split_made) {
          ++mesh->pinch_correction_count;
          if (qv::int_set_insert(t.processed, v) == 0 || qv::int_set_insert(t.processed, z) == 0) return QUORVANE_STATUS_NOMEM;
          split_made = true;
        }
      }
    }
  }
  return 0;
}

}  // namespace

// Stops early after a pass that tried no split. Returning 0 means no call failed; it can also
// follow a last pass that still made splits.
int pxr_mpp_correct_pinches(pxr_mesh *mesh) {
  for (int k = 0; k < kMaxPasses; ++k) {
    bool changed = false;
    const int status = pass(mesh, changed);
    if (status != 0) return status;
    if (!changed) break;
  }
  return 0;
}
