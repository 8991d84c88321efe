/*
 * Pulls back the columns of colliding elements, evens out neighbouring columns, then recuts the
 * quadrangles under hexahedra that grew at only some corners. The two height passes rebuild each
 * growing face's element from index arithmetic and move vertices in place; they share the caller's
 * root table and stamp array, and the gradation pass runs second so that it measures the shortened
 * columns. The front update comes after the elements are built: it reads their top links from
 * `pyramids` and edits the working triangle and quadrangle lists, not the front.
 */
#include "hybrid/kernel/layers/hyb_front_advance.h"

#include <cmath>
#include <cstdio>

#include "common/numerics/vec.h"
#include "hybrid/kernel/containers/hyb_tables.h"
#include "hybrid/kernel/records/hyb_records.h"
#include "quorvane/alloc.h"

namespace {

using qv::vec3;

vec3 position(const kmesh *k, int v) { return {k->vertices[v].x, k->vertices[v].y, k->vertices[v].z}; }

double distance(const kmesh *k, int a, int b) { return qv::norm(position(k, a) - position(k, b)); }

// Moves every vertex of v's column lying off the root R to R + s (V - R).
void scale_column(kmesh *k, int v, int root, double s) {
  const vec3 r = position(k, root);
  // One factor for the whole column keeps its layers in proportion: heights 1, 2, 3 with s = 2/3
  // become 0.67, 1.33, 2. Vertices at the root's place, the root included, stay put.
  for (int w = v; w >= 0; w = k->vertices[w].parent) {
    const vec3 p = position(k, w);
    if (!(qv::norm(p - r) > 0)) continue;
    const vec3 q = r + s * (p - r);
    k->vertices[w].x = q.x, k->vertices[w].y = q.y, k->vertices[w].z = q.z;
  }
}

// One index serves both fronts: the interface must number its first faces as the front does.
bool growing(const hyb_front *interface, int f) { return interface->face_state[f] != 0; }

int top(const hyb_layer_element &e, int i) { return e.v[kHybVolumeVertex + 4 + i]; }
int bottom(const hyb_layer_element &e, int i) { return e.v[kHybVolumeVertex + i]; }

// A top corner grew when its link is -1, stopped when it links to a vertex
// (vertex 0 included: a column stopped over it links to 0).
bool grown(const kmesh *k, int v) { return k->vertices[v].link == -1; }
// Not the opposite of grown: a link below -1 is neither, so such a corner matches no split
// pattern.
bool stopped(const kmesh *k, int v) { return k->vertices[v].link >= 0; }

// Trace lines of the working mesh's debug mode.
void debug_line(const kmesh *k, const char *text) {
  if (k->debug) std::printf("%s\n", text);
}

}  // namespace

void hyb_layer_element_of_face(hyb_layer_element *out, const hyb_front *front, int face, int count, int stride,
                               int shift) {
  *out = {};
  const int *c = front->faces[face].v + kHybFaceVertex;
  const bool triangle = c[3] == -1;
  for (int i = 0; i < 4; ++i) {
    // With count 1, stride 200 and shift 100 (second layer over 100 vertices), face vertex 130
    // gives bottom 130 and top 230.
    const int v = triangle && i == 3 ? c[2] : c[i];
    out->v[kHybVolumeVertex + i] = v + (count - 1) * stride;
    out->v[kHybVolumeVertex + 4 + i] = v + count * stride - shift;
  }
  out->v[kHybVolumeRef] = face;
  out->v[kHybVolumeFlag] = triangle ? 1 : 0;
}

int hyb_column_root(const kmesh *k, int v) {
  // A chain longer than the vertex count loops: stop where it stands.
  for (int steps = 0; steps < k->vertex_count && k->vertices[v].parent >= 0; ++steps) v = k->vertices[v].parent;
  return v;
}

void hyb_decrease_colliding_columns(kmesh *k, const int *roots, hyb_vertex_stamps *stamp, const hyb_front *front,
                                    const hyb_front *interface, const int *verdicts, const int *order, int count,
                                    int stride, int shift) {
  // Raising the stamp makes all earlier marks stale without clearing the array.
  ++stamp->stamp;
  double s = 1;  // a corner at its root before any other keeps its column
  for (int n = 0; n < front->nbface; ++n) {
    const int f = order[n];
    if (!growing(interface, f) || verdicts[f] == 0) continue;
    hyb_layer_element e;
    hyb_layer_element_of_face(&e, front, f, count, stride, shift);
    for (int j = 0; j < 3; ++j) {
      const int t = top(e, j), r = roots[t];
      const double h = distance(k, t, r);
      // A bottom at 2 and a top at 3 give s = 2/3, so the top lands at 2 and the bottom moves down
      // to 1.33. A bottom that is the root gives 0 and the column collapses onto it.
      if (h > 0) s = distance(k, bottom(e, j), r) / h;
      if (stamp->marks[t] == stamp->stamp) continue;
      // Colliding faces share corners; without the mark a second face would scale the same column
      // again, from 2 to 1.33.
      stamp->marks[t] = stamp->stamp;
      scale_column(k, t, r, s);
    }
  }
}

void hyb_limit_column_gradation(kmesh *k, const hyb_front *interface, const hyb_front *front,
                                hyb_vertex_stamps *stamp, const int *order, const int *roots, double gradation,
                                int count, int stride, int shift) {
  ++stamp->stamp;
  const int nf = front->nbface;
  double *thickness = static_cast<double *>(quorvane_calloc(static_cast<std::size_t>(k->vertex_count) + 1, sizeof(double)));
  hyb_pair_set *edges = nf > 0 ? hyb_pair_set_new(2 * nf, 3 * nf) : nullptr;
  int *ends = nf > 0 ? static_cast<int *>(quorvane_malloc(sizeof(int) * 2 * (3 * static_cast<std::size_t>(nf) + 1)))
                     : nullptr;
  // When an allocation fails, or the front has no faces, the columns are left as they are and the
  // caller is not told.
  if (thickness && edges && ends) {
    // The top edges of the growing elements, keys numbered from 1.
    int keys = 0;
    for (int n = 0; n < nf; ++n) {
      const int f = order[n];
      if (!growing(interface, f)) continue;
      hyb_layer_element e;
      hyb_layer_element_of_face(&e, front, f, count, stride, shift);
      for (int i = 0; i < 3; ++i) {
        const int a = top(e, i), b = top(e, (i + 1) % 3);
        thickness[a] = distance(k, a, roots[a]);
        const int slot = hyb_pair_set_insert(edges, a, b);
        // Slots count up from 1, so one above the highest seen is a new edge; an edge met again
        // from the neighbouring element, or one not registered (0), is passed over.
        if (slot > keys && slot <= 3 * nf) {
          keys = slot;
          ends[2 * slot] = a, ends[2 * slot + 1] = b;
        }
      }
    }
    // The gradation must be at least 1: below that g is negative and a limit would fall under the
    // lower thickness.
    const double g = std::log(gradation);
    // Lowering one column can break the bound on its other edges, so the sweeps repeat until none
    // changes. Only `thickness` is edited here; no vertex moves yet.
    for (bool changed = true; changed;) {
      changed = false;
      for (int key = 1; key <= keys; ++key) {
        const int a = ends[2 * key], b = ends[2 * key + 1];
        const int lo = thickness[b] < thickness[a] ? b : a, hi = lo == a ? b : a;
        // With gradation 1.5 (g about 0.405), roots 2 apart and a lower thickness of 1, the limit
        // is about 1.81, and a neighbour at 3 comes down to it.
        const double limit = distance(k, roots[a], roots[b]) * g + thickness[lo];
        // The 1 % margin keeps tiny corrections from prolonging the sweeps. A zero limit, as from
        // two roots at one place under a column of no thickness, leaves the edge alone.
        if (limit != 0 && thickness[hi] > 1.01 * limit) {
          thickness[hi] = limit;
          changed = true;
        }
      }
    }
    double s = 1;
    for (int n = 0; n < nf; ++n) {
      const int f = order[n];
      if (!growing(interface, f)) continue;
      hyb_layer_element e;
      hyb_layer_element_of_face(&e, front, f, count, stride, shift);
      for (int i = 0; i < 3; ++i) {
        const int t = top(e, i);
        const double d = distance(k, t, roots[t]);
        // Target over current thickness, 1 for a column the sweeps did not lower.
        if (d > 0) s = thickness[t] / d;
        if (stamp->marks[t] == stamp->stamp) continue;
        stamp->marks[t] = stamp->stamp;
        scale_column(k, t, roots[t], s);
      }
    }
  }
  quorvane_free(ends);
  hyb_pair_set_free(edges);
  quorvane_free(thickness);
}

int hyb_split_quad(kmesh *k, int q, int a) {
  // Checked for both triangles before anything is written, so a full list leaves the mesh
  // unchanged.
  if (k->triangle_count + 2 > k->triangle_capacity) return -5;
  const int *c = k->quadrangles[q].v + kHybFaceVertex;
  const int ref = k->quadrangles[q].v[kHybFaceRef];
  // Taken modulo 4, so callers may pass a + 1 = 4. Corners (10, 11, 12, 13) with a = 1 give (11,
  // 12, 10) and (12, 13, 10): the cut joins a's two neighbours and both triangles keep the
  // quadrangle's turning sense.
  const int ca = c[a % 4], cb = c[(a + 1) % 4], cc = c[(a + 2) % 4], cd = c[(a + 3) % 4];
  const int tris[2][3] = {{ca, cb, cd}, {cb, cc, cd}};
  for (const auto &t : tris) {
    const int n = k->triangle_count;
    k->triangle_count = hyb_set_triangle_record(k->triangles, n, t[0], t[1], t[2], ref);
    k->triangles[n].v[kHybFaceState] = 2;
  }
  return 0;
}

namespace {

// The quadrangle under element e, marked dropped once split.
int split_under(kmesh *k, const hyb_front *front, int e, int a) {
  // The element's ref is its front face, and quadrangles follow the triangles there. The front's
  // own count is needed: the working triangle count grows with each split.
  const int q = k->pyramids[e].v[kHybVolumeRef] - front->nbtri;
  const int status = hyb_split_quad(k, q, a);
  if (status != 0) return status;
  // Only marked here, since removing it at once would shift the numbers later elements use.
  k->quadrangles[q].v[kHybFaceState] = -2;
  return 1;
}

}  // namespace

int hyb_front_update_single(kmesh *k, const hyb_front *front, int e, int a) {
  const hyb_layer_element &el = k->pyramids[e];
  const int t[4] = {top(el, a % 4), top(el, (a + 1) % 4), top(el, (a + 2) % 4), top(el, (a + 3) % 4)};
  if (stopped(k, t[0]) && grown(k, t[1]) && grown(k, t[2]) && grown(k, t[3])) {
    debug_line(k, "front update 7");
    return split_under(k, front, e, a);
  }
  if (grown(k, t[0]) && stopped(k, t[1]) && stopped(k, t[2]) && stopped(k, t[3])) {
    debug_line(k, "front update 5");
    // Starting from a + 1 puts the cut through corner a, so both triangles hold the one grown
    // corner.
    return split_under(k, front, e, a + 1);
  }
  return 0;
}

int hyb_front_update_opposite(kmesh *k, const hyb_front *front, int e, int a) {
  const hyb_layer_element &el = k->pyramids[e];
  const int t[4] = {top(el, a % 4), top(el, (a + 1) % 4), top(el, (a + 2) % 4), top(el, (a + 3) % 4)};
  // The cut then joins the two grown corners, each triangle keeping one stopped corner.
  if (stopped(k, t[0]) && stopped(k, t[2]) && grown(k, t[1]) && grown(k, t[3])) {
    debug_line(k, "front update 6");
    return split_under(k, front, e, a);
  }
  return 0;
}

int hyb_front_update(kmesh *k, const hyb_front *front) {
  debug_line(k, "front update");
  for (int e = 0; e < k->pyramid_count; ++e) {
    // Prisms stand on triangles, which need no cutting.
    if (k->pyramids[e].v[kHybVolumeFlag] != 0) continue;
    int split = 0;
    for (int a = 0; a < 4 && split == 0; ++a) split = hyb_front_update_single(k, front, e, a);
    // Two starts are enough, as a and a + 2 give the same pattern. A hexahedron with two adjacent
    // corners stopped, or with all four alike, is not split.
    for (int a = 0; a < 2 && split == 0; ++a) split = hyb_front_update_opposite(k, front, e, a);
    // Splits made before the failure stay in the lists, with their quadrangles marked but not yet
    // removed.
    if (split < 0) return split;
  }
  int kept = 0;
  for (int q = 0; q < k->quadrangle_count; ++q) {
    // Copied, because the record written at `kept` may be this very one.
    const hyb_face_record f = k->quadrangles[q];
    if (f.v[kHybFaceState] == -2) continue;
    const int *c = f.v + kHybFaceVertex;
    hyb_set_quad_record(k->quadrangles, kept, c[0], c[1], c[2], c[3], f.v[kHybFaceRef]);
    // This also replaces the state 1 that the element build gave a held quadrangle.
    k->quadrangles[kept++].v[kHybFaceState] = 2;
  }
  k->quadrangle_count = kept;
  return 0;
}
