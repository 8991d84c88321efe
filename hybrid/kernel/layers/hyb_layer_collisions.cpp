#include "hybrid/kernel/layers/hyb_layer_collisions.h"

#include <algorithm>

#include "hybrid/kernel/geometry/hyb_predicates.h"

namespace {

// 1 - 0.999 and 1 - 0.99 as computed in double.
constexpr double kTopKeep = 0.999, kTopPull = 1.0 - 0.999;
constexpr double kShrinkKeep = 0.99, kShrinkPull = 1.0 - 0.99;

void vertex_point(const hyb_front *front, int v, double *out) {
  out[0] = front->verts[v].x, out[1] = front->verts[v].y, out[2] = front->verts[v].z;
}

void face_triangle(const hyb_front *front, int g, double tri[9]) {
  for (int m = 0; m < 3; ++m) vertex_point(front, front->faces[g].v[kHybFaceVertex + m], tri + 3 * m);
}

void shrink(double tri[9]) {
  double c[3];
  for (int a = 0; a < 3; ++a) c[a] = (tri[a] + tri[3 + a] + tri[6 + a]) / 3;
  for (int m = 0; m < 3; ++m)
    for (int a = 0; a < 3; ++a) tri[3 * m + a] = kShrinkKeep * tri[3 * m + a] + kShrinkPull * c[a];
}

void pack(const double *p0, const double *p1, const double *p2, double tri[9]) {
  for (int a = 0; a < 3; ++a) tri[a] = p0[a], tri[3 + a] = p1[a], tri[6 + a] = p2[a];
}

void face_box(const hyb_front *interface, int g, double out[6]) {
  const hyb_face_record &face = interface->faces[g];
  const int nv = face.v[kHybFaceKind] == 4 ? 4 : 3;
  for (int m = 0; m < nv; ++m) {
    const hyb_vertex_record &r = interface->verts[face.v[kHybFaceVertex + m]];
    const double p[3] = {r.x, r.y, r.z};
    for (int a = 0; a < 3; ++a) {
      out[a] = m == 0 ? p[a] : std::min(out[a], p[a]);
      out[3 + a] = m == 0 ? p[a] : std::max(out[3 + a], p[a]);
    }
  }
}

// Face g's box: the workspace's when it holds one (a candidate's box read
// from its vertices was a tenth of a run on the slivers of a cylinder).
const double *candidate_box(const hyb_front *interface, int g, const hyb_conflict_workspace *w, double scratch[6]) {
  if (w->face_boxes != nullptr && g < w->box_count) return w->face_boxes + 6 * static_cast<std::size_t>(g);
  face_box(interface, g, scratch);
  return scratch;
}

// True when box g and the box lo..hi are apart on an axis: then none of
// the tests below can meet (each works inside the two boxes).
bool apart(const double g[6], const double lo[3], const double hi[3]) {
  for (int a = 0; a < 3; ++a)
    if (g[3 + a] < lo[a] || hi[a] < g[a]) return true;
  return false;
}

// The next candidate of the walk, or of the tree's list at `*at`.
bool next_candidate(hyb_conflict_workspace *w, std::size_t *at, int *g) {
  if (w->tree == nullptr) return hyb_conflict_walker_next(&w->walker, g);
  if (*at >= w->found->size()) return false;
  *g = (*w->found)[(*at)++];
  return true;
}

// The tree's candidates for the triangles (t0, t1, t2) and, for a
// quadrangle, (t0, t2, t3): boxes meeting the shape's box and straddling
// one of its triangles' planes.
void query_tree(hyb_conflict_workspace *w, const double *const *p, int count) {
  hyb_box_query q{};
  for (int a = 0; a < 3; ++a) {
    q.lo[a] = q.hi[a] = p[0][a];
    for (int m = 1; m < count; ++m) q.lo[a] = std::min(q.lo[a], p[m][a]), q.hi[a] = std::max(q.hi[a], p[m][a]);
  }
  hyb_box_query_add_plane(&q, p[0], p[1], p[2]);
  if (count == 4) hyb_box_query_add_plane(&q, p[0], p[2], p[3]);
  hyb_box_tree_query(w->tree, &q, w->found);
}

}  // namespace

int hyb_triangle_meets_face(const hyb_front *interface, int g, const double *p0, const double *p1, const double *p2) {
  double tested[9];
  pack(p0, p1, p2, tested);
  hyb_intersection hit;
  if (hyb_face_is_triangle(interface, g)) {
    double tri[9];
    face_triangle(interface, g, tri);
    return hyb_triangle_triangle_intersection(&hit, tri, tested);
  }
  double t[4][9];
  hyb_front_quad_triangles(interface, g, t[0], t[1], t[2], t[3]);
  int n = 0;
  for (auto &tri : t) n += hyb_triangle_triangle_intersection(&hit, tri, tested);
  return n;
}

int hyb_segment_meets_face(const hyb_front *interface, int g, const double *a, const double *b) {
  double tri[9];
  face_triangle(interface, g, tri);
  hyb_intersection hit;
  hyb_segment_triangle_intersection(&hit, a, a, b, tri, tri + 3, tri + 6);
  return hit.hit && hit.s > 0 && hit.s < 1 ? 1 : 0;
}

int hyb_triangle_meets_face_shrunk(const hyb_front *interface, int g, const double *p0, const double *p1,
                                   const double *p2) {
  double tested[9];
  pack(p0, p1, p2, tested);
  hyb_intersection hit;
  if (hyb_face_is_triangle(interface, g)) {
    double tri[9];
    face_triangle(interface, g, tri);
    shrink(tri);
    return hyb_triangle_triangle_intersection(&hit, tri, tested);
  }
  shrink(tested);
  double t[4][9];
  hyb_front_quad_triangles(interface, g, t[0], t[1], t[2], t[3]);
  int n = 0;
  for (auto &tri : t) n += hyb_triangle_triangle_intersection(&hit, tri, tested);
  return n;
}

int hyb_candidate_collides(const hyb_front *interface, int g, int d, const double *p0, const double *p1,
                           const double *p2, int i0, int i1, int i2, int i3, hyb_visit_stamps *stamps) {
  if (g == d || stamps->marks[g] == stamps->stamp) return 0;
  const int *w = interface->faces[g].v + kHybFaceVertex;
  if (stamps->skip_side_faces) {
    bool side = true;
    for (int a = 0; a < 4 && side; ++a) side = (a == 3 && w[a] == -1) || interface->verts[w[a]].aux > 0;
    if (side) return 0;
  }
  const int *o = interface->faces[d].v + kHybFaceVertex;
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b)
      if (w[a] == o[b]) return 0;  // touches the own face
  // The tested face itself, either of its two triangles.
  if ((i0 == w[0] && i1 == w[1] && i2 == w[2]) || (i0 == w[0] && i1 == w[2] && i3 == w[1])) return 0;
  const int ids[3] = {i0, i1, i2};
  int shared = 0, which = -1;
  for (int m = 0; m < 3; ++m) {
    if (ids[m] == -1) continue;
    for (int a = 0; a < 4; ++a)
      if (w[a] != -1 && ids[m] == w[a]) {
        ++shared, which = m;
        break;
      }
  }
  if (shared == 1) {
    const double *a = which == 0 ? p1 : p0, *b = which == 2 ? p1 : p2;
    if (hyb_segment_meets_face(interface, g, a, b)) return 1;
  } else if (shared == 0) {
    const bool fourth = i3 == w[0] || i3 == w[1] || i3 == w[2] || (w[3] != -1 && i3 == w[3]);
    if (!fourth) {
      stamps->marks[g] = stamps->stamp;
      return hyb_triangle_meets_face(interface, g, p0, p1, p2) > 0 ? 1 : 0;
    }
  }
  return hyb_triangle_meets_face_shrunk(interface, g, p0, p1, p2) > 0 ? 1 : 0;
}

int hyb_triangle_hits_candidates(const hyb_front *interface, const double *p0, const double *p1, const double *p2,
                                 int d, int i0, int i1, int i2, int i3, hyb_visit_stamps *stamps,
                                 hyb_conflict_workspace *workspace) {
  ++stamps->stamp;
  double lo[3], hi[3];
  for (int a = 0; a < 3; ++a) lo[a] = std::min({p0[a], p1[a], p2[a]}), hi[a] = std::max({p0[a], p1[a], p2[a]});
  int g;
  std::size_t at = 0;
  // The walk returns a face once for every cell it lies in (a long sliver
  // fills many): a face already answered for this triangle is skipped, so
  // that each costs one test whatever the cells it spans.
  while (next_candidate(workspace, &at, &g)) {
    if (stamps->marks[g] == stamps->stamp) continue;
    double scratch[6];
    if (!apart(candidate_box(interface, g, workspace, scratch), lo, hi) &&
        hyb_candidate_collides(interface, g, d, p0, p1, p2, i0, i1, i2, i3, stamps))
      return 1;
    stamps->marks[g] = stamps->stamp;
  }
  return 0;
}

int hyb_triangle_hits_grid(const hyb_front *interface, int d, const double *p0, const double *p1, const double *p2,
                           int i0, int i1, int i2, hyb_visit_stamps *stamps, hyb_conflict_workspace *workspace) {
  // Only the cells the triangle meets: a candidate that cuts it lies in
  // one of them (the base face's box, over a sliver, covered most of a
  // thin part).
  const double *corners[3] = {p0, p1, p2};
  if (workspace->tree != nullptr) {
    query_tree(workspace, corners, 3);
  } else {
    hyb_conflict_shape shape;
    hyb_conflict_tested_shape(corners, 3, &shape);
    hyb_conflict_walker_start_shape(&workspace->walker, &shape);
  }
  return hyb_triangle_hits_candidates(interface, p0, p1, p2, d, i0, i1, i2, -2, stamps, workspace);
}

int hyb_quad_hits_grid(const hyb_front *interface, int d, const double *p0, const double *p1, const double *p2,
                       const double *p3, int i0, int i1, int i2, int i3, hyb_visit_stamps *stamps,
                       hyb_conflict_workspace *workspace) {
  const double *corners[4] = {p0, p1, p2, p3};
  if (workspace->tree != nullptr) {
    query_tree(workspace, corners, 4);
  } else {
    hyb_conflict_shape shape;
    hyb_conflict_tested_shape(corners, 4, &shape);
    hyb_conflict_walker_start_shape(&workspace->walker, &shape);
  }
  // One walk for both triangles (p0, p1, p2) and (p0, p2, p3): each
  // candidate is tested against each triangle under that triangle's own
  // stamp, as two walks would, and marked seen under the second.
  const int first = ++stamps->stamp, second = ++stamps->stamp;
  const double *t[2][3] = {{p0, p1, p2}, {p0, p2, p3}};
  const int ids[2][4] = {{i0, i1, i2, i3}, {i0, i2, i3, i1}};
  double lo[2][3], hi[2][3];
  for (int m = 0; m < 2; ++m)
    for (int a = 0; a < 3; ++a) {
      lo[m][a] = std::min({t[m][0][a], t[m][1][a], t[m][2][a]});
      hi[m][a] = std::max({t[m][0][a], t[m][1][a], t[m][2][a]});
    }
  bool hit[2] = {false, false};
  int g;
  std::size_t at = 0;
  while (!(hit[0] && hit[1]) && next_candidate(workspace, &at, &g)) {
    if (stamps->marks[g] == second) continue;
    double scratch[6];
    const double *box = candidate_box(interface, g, workspace, scratch);
    for (int m = 0; m < 2; ++m) {
      if (hit[m]) continue;
      stamps->stamp = m == 0 ? first : second;
      hit[m] = !apart(box, lo[m], hi[m]) &&
               hyb_candidate_collides(interface, g, d, t[m][0], t[m][1], t[m][2], ids[m][0], ids[m][1], ids[m][2],
                                      ids[m][3], stamps) != 0;
    }
    stamps->marks[g] = second;
  }
  stamps->stamp = second;
  return (hit[0] ? 1 : 0) + (hit[1] ? 1 : 0);
}

int hyb_layer_face_collides(const kmesh *k, const hyb_front *interface, int d, int c0, int c1, int c2, int c3,
                            int i0, int i1, int i2, int i3, hyb_visit_stamps *stamps, int top,
                            hyb_conflict_workspace *workspace) {
  const bool triangle = top == 1 && hyb_face_is_triangle(interface, d);
  const int corners[4] = {c0, c1, c2, c3};
  const int count = triangle ? 3 : 4;
  double p[4][3];
  bool as_is = c0 != i0;
  double centroid[3] = {0, 0, 0};
  for (int m = 0; m < count; ++m) {
    const hyb_vertex_record &r = k->vertices[corners[m]];
    p[m][0] = r.x, p[m][1] = r.y, p[m][2] = r.z;
    as_is = as_is && r.link == -1;
    for (int a = 0; a < 3; ++a) centroid[a] += p[m][a] / count;
  }
  // New tops standing for themselves would touch their neighbours' tops
  // along shared edges: pull them in a little.
  if (!as_is)
    for (int m = 0; m < count; ++m)
      for (int a = 0; a < 3; ++a) p[m][a] = kTopKeep * p[m][a] + kTopPull * centroid[a];
  if (triangle) return hyb_triangle_hits_grid(interface, d, p[0], p[1], p[2], i0, i1, i2, stamps, workspace);
  return hyb_quad_hits_grid(interface, d, p[0], p[1], p[2], p[3], i0, i1, i2, i3, stamps, workspace);
}

void hyb_interface_face_boxes(const hyb_front *interface, double *out) {
  for (int f = 0; f < interface->nbface; ++f) face_box(interface, f, out + 6 * static_cast<std::size_t>(f));
}
