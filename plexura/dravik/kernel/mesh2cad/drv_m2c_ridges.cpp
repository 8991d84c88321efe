// Ridges, corners, soft and anisotropic ridges of the imported mesh, their
// prolongation into cut edges, and the per-face copies of the edge marks.

#include <cmath>

#include "common/numerics/vec.h"
#include "common/support/qv_memory.h"
#include "plexura/dravik/kernel/mesh2cad/drv_mesh2cad.h"
#include "quorvane/status.h"

namespace {

constexpr int kNomem = QUORVANE_STATUS_NOMEM;
// Rounded up by about 3.5e-7, and both cosines below carry that rounding: 90 * kPi / 180 is
// 1.5707965, whose cosine is about -1.73e-7 and not 0.
constexpr double kPi = 3.141593;
constexpr double kSoftCosine = 0.9396926076215445;  // cos 20 degrees
constexpr double kRightCosine = -1.7320510330969933e-7;  // cos 90 degrees
// Above this quality a triangle is too thin for its normal to be used in an angle test.
constexpr double kSliver = 1000.0;

// What every test of an edge needs: the face's normal and quality, the
// edge's ends, the opposite vertices and the neighbour's normal across it.
struct edge_view {
  const drv_mesh2cad *b;
  int f;
  double n[3];
  double q;

  edge_view(const drv_mesh2cad *builder, int face) : b(builder), f(face) {
    const int *v = b->faces[f].v;
    const double *p0 = b->vertices[v[0]].xyz, *p1 = b->vertices[v[1]].xyz, *p2 = b->vertices[v[2]].xyz;
    double e1[3], e2[3];
    // Same sense as neighbour_normal, so two faces of a flat sheet give a dot product of 1 and a
    // full fold gives -1.
    qv::sub3(p2, p0, e1);
    qv::sub3(p1, p0, e2);
    qv::cross3(e1, e2, n);
    qv::normalize3(n);
    q = drv_m2c_triangle_quality(p0, p1, p2);
  }
  // Edges count from 1, and edge k lies opposite v[k - 1]: edge 1 joins v[1] and v[2], edge 3
  // joins v[0] and v[1].
  int a(int k) const { return b->faces[f].v[k % 3]; }
  int c(int k) const { return b->faces[f].v[(k + 1) % 3]; }
  // The neighbour's vertex opposite the shared edge.
  int opposite(int k) const {
    const drv_m2c_face &face = b->faces[f];
    const int g = face.neighbour[k - 1];
    // By that numbering, the neighbour's edge number less 1 is the index of the vertex wanted.
    // Callers must have ruled out neighbour 0.
    return b->faces[g].v[face.neighbour_edge[k - 1] - 1];
  }
  const double *x(int vertex) const { return b->vertices[vertex].xyz; }
  // Uses this face's direction of the edge, so the neighbour's own vertex order cannot flip the
  // result.
  void neighbour_normal(int k, double *m) const {
    double e1[3], e2[3];
    qv::sub3(x(c(k)), x(a(k)), e1);
    qv::sub3(x(opposite(k)), x(a(k)), e2);
    qv::cross3(e1, e2, m);
    qv::normalize3(m);
  }
  double opposite_quality(int k) const { return drv_m2c_triangle_quality(x(a(k)), x(opposite(k)), x(c(k))); }
};

// Valence counters: the first count of a vertex stores 1, each further one
// adds 1.
bool count_vertex(drv_intmap *map, int vertex) {
  int value = 0;
  const int slot = drv_intmap_find(map, vertex, &value);
  return drv_intmap_set(map, vertex, slot ? value + 1 : 1) != 0;
}

// A vertex inside a simple line has two of the counted edges; ends and branches have another
// number and become corners. The result counts only vertices newly flagged.
int corners_from(drv_mesh2cad *b, const drv_intmap *valence) {
  int made = 0;
  for (int slot = 1; slot <= valence->count; ++slot) {
    drv_m2c_vertex &v = b->vertices[valence->keys[slot]];
    if (valence->values[slot] != 2 && !(v.flags & DRV_M2C_VERTEX_CORNER)) {
      v.flags |= DRV_M2C_VERTEX_CORNER;
      ++made;
    }
  }
  return made;
}

// The marks must be the vertex array belonging to the set, because drv_m2c_is_feature_vertex reads
// the marks alone. Returns 0 on success, unlike the insert calls.
int add_edge(drv_pairset *set, std::int32_t *marks, int x, int y) {
  const int edge[2] = {x, y};
  if (drv_pairset_insert(set, edge) == 0) return kNomem;
  marks[x] = marks[y] = 1;
  return 0;
}

// Entering both directions makes the graph's keys the vertices on ridges: an open chain of 3
// ridges reports (3, 4), a closed loop of 3 reports (3, 3).
int ridge_vertex_report(drv_mesh2cad *b) {
  if (b->ridges->count == 0) return 0;
  drv_intmultimap *graph = drv_intmultimap_new(b->ridges->count, b->ridges->count, 4 * b->ridges->count, 2);
  if (!graph) return kNomem;
  for (int e = 1; e <= b->ridges->count; ++e) {
    const qv::int_pair &p = b->ridges->keys[e];
    if (drv_intmultimap_insert(graph, p.a, p.b) == 0 || drv_intmultimap_insert(graph, p.b, p.a) == 0) {
      drv_intmultimap_free(graph);
      return kNomem;
    }
  }
  drv_m2c_say(b, 20, "Following ridges (%i, %i) \n", b->ridges->count, graph->key_set->count);
  drv_intmultimap_free(graph);
  return 0;
}

bool in_feature_set(const drv_mesh2cad *b, const int *edge) {
  return drv_pairset_find(b->soft_ridges, edge) || drv_pairset_find(b->aniso_ridges, edge) ||
         drv_pairset_find(b->cut_edges, edge);
}

// Prolongs a soft or anisotropic ridge from x, arriving from y, unless x
// already lies on a line.
int extend_from(drv_mesh2cad *b, int x, int y, const std::int32_t *other) {
  // Marks of the ridge's own kind are not tested, since x carries them as an end of the ridge
  // being prolonged.
  if (b->vertex_on_ridge[x] || other[x] || b->vertex_on_cut[x]) return 0;
  return drv_m2c_extend_line(b, x, y, 0);
}

}  // namespace

bool drv_m2c_is_feature_vertex(const drv_mesh2cad *b, int v) {
  return b->vertex_on_ridge[v] || b->vertex_on_soft_ridge[v] || b->vertex_on_aniso_ridge[v] || b->vertex_on_cut[v];
}

bool drv_m2c_is_feature_edge(const drv_mesh2cad *b, const int *edge) {
  return drv_pairset_find(b->ridges, edge) || in_feature_set(b, edge);
}

// Walks on from x, away from y, adding the straightest edge at each vertex to cut_edges. It ends
// where another line already passes, where no edge fits or where it joins a line. Each further
// step marks a vertex that had no mark, so the walk is finite. With sharp_counts set, ridges count
// as lines too.
int drv_m2c_extend_line(drv_mesh2cad *b, int x, int y, int sharp_counts) {
  for (;;) {
    drv_intmultimap_iter it{};
    it.map = b->edge_graph;
    drv_intmultimap_iter_begin(&it, &x);
    if (it.key_entry == 0) return -1;
    int taken = 0, best = 0;
    double best_gap = 5.0;
    double back[3];
    qv::sub3(b->vertices[y].xyz, b->vertices[x].xyz, back);
    const double back_length = std::sqrt(qv::dot3(back, back));
    for (int e = drv_intmultimap_next(&it); e != 0; e = drv_intmultimap_next(&it)) {
      const int w = drv_intmultimap_value(b->edge_graph, e);
      const int edge[2] = {x, w};
      // Counted before y is skipped, so the edge walked in on is included when it is a line; a
      // second one stops the walk.
      if (drv_m2c_is_feature_vertex(b, w) && (sharp_counts ? drv_m2c_is_feature_edge(b, edge) : in_feature_set(b, edge)))
        ++taken;
      if (w == y) continue;
      double out[3];
      qv::sub3(b->vertices[w].xyz, b->vertices[x].xyz, out);
      const double l = std::sqrt(qv::dot3(out, out)) * back_length;
      if (!(l > 0.0)) continue;
      const double cosine = qv::dot3(out, back) / l;
      // Straight on is cosine -1. With back (-1,0,0), an edge (1,1,0) has a gap of 0.293, while
      // (2,0,0) has 0 and wins. Turns of 90 degrees or more are refused.
      if (cosine < kRightCosine && std::fabs(cosine + 1.0) < best_gap) {
        best_gap = std::fabs(cosine + 1.0);
        best = w;
      }
    }
    if (taken > 1 || best == 0) return 0;
    const int edge[2] = {x, best};
    if (drv_pairset_insert(b->cut_edges, edge) == 0) return kNomem;
    // Has to come before the marking: once marked, best would itself pass this test and end the
    // walk after one edge.
    if (drv_m2c_is_feature_vertex(b, best)) return 0;
    b->vertex_on_cut[best] = 1;
    y = x;
    x = best;
  }
}

// A given set limits just the angle test; boundary edges, tag changes and non-manifold edges
// become ridges regardless.
int drv_m2c_detect_ridges(drv_mesh2cad *b, const drv_pairset *only) {
  const int buckets = b->nb_vertices < 2240 ? 111 : b->nb_vertices / 20;
  drv_intmap *boundary = drv_intmap_new(buckets, buckets);
  drv_intmap *non_manifold = drv_intmap_new(buckets, buckets);
  int status = boundary && non_manifold ? 0 : kNomem;
  // With a ridge_angle of 40 the limit is about 0.766, so normals 45 degrees apart (0.707) make a
  // ridge.
  const double limit = std::cos(kPi * b->ridge_angle / 180.0);
  const bool tags = (b->session->tolerances.tag_flags & DRV_TAGS_MASK) == DRV_TAGS_RESPECT;
  for (int f = 1; f <= b->nb_faces && status == 0; ++f) {
    const edge_view view(b, f);
    const drv_m2c_face &face = b->faces[f];
    for (int k = 1; k <= 3 && status == 0; ++k) {
      const int x = view.a(k), y = view.c(k), g = face.neighbour[k - 1];
      const int edge[2] = {x, y};
      if (g == 0) {
        status = add_edge(b->ridges, b->vertex_on_ridge, x, y);
        if (status == 0 && (!count_vertex(boundary, x) || !count_vertex(boundary, y))) status = kNomem;
      } else if (g < f) {
        continue;
      } else if (b->faces[g].neighbour[face.neighbour_edge[k - 1] - 1] == f) {
        if (tags && b->faces[g].tag != face.tag) {
          status = add_edge(b->ridges, b->vertex_on_ridge, x, y);
        } else if (!only || drv_pairset_find(only, edge)) {
          if (view.q <= kSliver && view.opposite_quality(k) <= kSliver) {
            double m[3];
            view.neighbour_normal(k, m);
            if (qv::dot3(view.n, m) <= limit) status = add_edge(b->ridges, b->vertex_on_ridge, x, y);
          }
        }
      } else if (!drv_pairset_find(b->ridges, edge)) {
        // Several faces can meet here, and the search above keeps the edge from being counted
        // again at its ends.
        status = add_edge(b->ridges, b->vertex_on_ridge, x, y);
        if (status == 0 && (!count_vertex(non_manifold, x) || !count_vertex(non_manifold, y))) status = kNomem;
      }
    }
  }
  if (status == 0) {
    // The two counts stay apart: a vertex with one boundary and one non-manifold edge is a corner,
    // though the sum would be 2.
    const int c1 = corners_from(b, boundary);
    const int c2 = corners_from(b, non_manifold);
    drv_m2c_say(b, 20, " found %i + %i topological corners\n", c1, c2);
    drv_m2c_say(b, 20, " detected %i ridges\n", b->ridges->count);
    status = ridge_vertex_report(b);
  }
  if (boundary) drv_intmap_free(boundary);
  if (non_manifold) drv_intmap_free(non_manifold);
  return status;
}

// Needs the finished ridges, which it skips. Prolongation waits until the loop is over because it
// walks the edge_graph filled here.
int drv_m2c_detect_soft_ridges(drv_mesh2cad *b) {
  for (int f = 1; f <= b->nb_faces; ++f) {
    const edge_view view(b, f);
    const drv_m2c_face &face = b->faces[f];
    for (int k = 1; k <= 3; ++k) {
      const int x = view.a(k), y = view.c(k), g = face.neighbour[k - 1];
      const int edge[2] = {x, y};
      // Drops boundary edges (g = 0) and the second visit to a shared edge.
      if (g <= f || drv_pairset_find(b->ridges, edge)) continue;
      // Entered ahead of the sliver test, so a line can also be prolonged along the edges of
      // slivers.
      if (b->nb_free_edge_vertices == 0 &&
          (drv_intmultimap_insert(b->edge_graph, x, y) == 0 || drv_intmultimap_insert(b->edge_graph, y, x) == 0))
        return kNomem;
      if (view.q > kSliver || view.opposite_quality(k) > kSliver) continue;
      double m[3];
      view.neighbour_normal(k, m);
      const double d = qv::dot3(view.n, m);
      if (d <= kSoftCosine) {
        if (add_edge(b->soft_ridges, b->vertex_on_soft_ridge, x, y) != 0) return kNomem;
        continue;
      }
      const int o = view.opposite(k), e = face.v[(k + 2) % 3];
      const double so = std::fmin(qv::dist2_3(view.x(x), view.x(o)), qv::dist2_3(view.x(y), view.x(o)));
      const double se = std::fmin(qv::dist2_3(view.x(x), view.x(e)), qv::dist2_3(view.x(y), view.x(e)));
      const double hi = std::fmax(so, se);
      // Looks for a bend between triangles of very unequal reach: 1 and 25 give 0.04, below 0.07.
      // The normals must differ by more than about 2.6 degrees, and hi > 0 keeps out 0 / 0.
      if (hi > 0.0 && std::fmin(so, se) / hi < 0.07 && 1.0 - std::fabs(d) > 0.001 &&
          add_edge(b->aniso_ridges, b->vertex_on_aniso_ridge, x, y) != 0)
        return kNomem;
    }
  }
  return drv_m2c_extend_soft_ridges(b);
}

int drv_m2c_extend_soft_ridges(drv_mesh2cad *b) {
  drv_m2c_say(b, 20, " detected %i soft ridges\n", b->soft_ridges->count);
  drv_m2c_say(b, 20, " detected %i aniso ridges\n", b->aniso_ridges->count);
  const drv_pairset *sets[2] = {b->soft_ridges, b->aniso_ridges};
  const std::int32_t *others[2] = {b->vertex_on_aniso_ridge, b->vertex_on_soft_ridge};
  for (int pass = 0; pass < 2; ++pass) {
    const drv_pairset *set = sets[pass];
    // Prolonging adds to cut_edges and not to the set walked here, so its count holds still. Cut
    // marks from the soft pass also stop the anisotropic one.
    for (int e = 1; e <= set->count; ++e) {
      const int p = set->keys[e].a, q = set->keys[e].b;
      if (extend_from(b, p, q, others[pass]) != 0 || extend_from(b, q, p, others[pass]) != 0) return kNomem;
    }
  }
  return 0;
}

// Copies the state of b->ridges at this moment; drv_m2c_grow_planes and drv_m2c_face_components
// see later ridges only after another call.
int drv_m2c_mark_ridge_edges(drv_mesh2cad *b) {
  for (int f = 1; f <= b->nb_faces; ++f) {
    drv_m2c_face &face = b->faces[f];
    for (int k = 1; k <= 3; ++k) {
      const int edge[2] = {face.v[k % 3], face.v[(k + 1) % 3]};
      face.ridge_edge[k - 1] = drv_pairset_find(b->ridges, edge) ? 1 : 0;
    }
  }
  return 0;
}

// Leaves out plain ridges, which is why drv_m2c_face_components tests both arrays. Has to follow
// the prolongation, or the new cut edges would be missing.
int drv_m2c_mark_feature_edges(drv_mesh2cad *b) {
  for (int f = 1; f <= b->nb_faces; ++f) {
    drv_m2c_face &face = b->faces[f];
    for (int k = 1; k <= 3; ++k) {
      const int edge[2] = {face.v[k % 3], face.v[(k + 1) % 3]};
      face.feature_edge[k - 1] = in_feature_set(b, edge) ? 1 : 0;
    }
  }
  return 0;
}
