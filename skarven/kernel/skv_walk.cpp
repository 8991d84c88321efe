// The segment walk. Line volumes of a face (X0, X1, X2) as seen from the
// tetrahedron being left: for its edge (Xi, Xj), (A - Xi) . ((Xj - Xi) x
// (B - Xi)); all three are positive when the line AB passes inside the face.

#include "skarven/kernel/skv_walk.h"

#include <algorithm>

namespace {

// Positions (0-based) of face m's vertices in the walk's order.
constexpr int kWalkFace[4][3] = {{1, 3, 2}, {0, 2, 3}, {0, 3, 1}, {0, 1, 2}};

struct face_volumes {
  int vertex[3];  // X0, X1, X2
  double volume[3];  // edges 1 = (X2, X0), 2 = (X0, X1), 3 = (X1, X2)
  double least, sum;
};

double line_volume(const double *a, const double *b, const double *xi, const double *xj) {
  const double e[3] = {xj[0] - xi[0], xj[1] - xi[1], xj[2] - xi[2]};
  const double f[3] = {b[0] - xi[0], b[1] - xi[1], b[2] - xi[2]};
  const double c[3] = {e[1] * f[2] - e[2] * f[1], e[2] * f[0] - e[0] * f[2], e[0] * f[1] - e[1] * f[0]};
  return (a[0] - xi[0]) * c[0] + (a[1] - xi[1]) * c[1] + (a[2] - xi[2]) * c[2];
}

face_volumes volumes_of(const skv_kernel *kernel, int t, int m, const double *a, const double *b) {
  face_volumes f{};
  const int *tv = skv_tetra_of(kernel, t);
  for (int k = 0; k < 3; ++k) f.vertex[k] = skv_abs(tv[kWalkFace[m][k]]);
  const double *x[3] = {skv_coords_of(kernel, f.vertex[0]), skv_coords_of(kernel, f.vertex[1]),
                        skv_coords_of(kernel, f.vertex[2])};
  f.volume[0] = line_volume(a, b, x[2], x[0]);
  f.volume[1] = line_volume(a, b, x[0], x[1]);
  f.volume[2] = line_volume(a, b, x[1], x[2]);
  f.least = std::min({f.volume[0], f.volume[1], f.volume[2]});
  f.sum = f.volume[0] + f.volume[1] + f.volume[2];
  return f;
}

// The degeneracy ladder: the probability of an edge report and the bound
// under which an edge is a candidate; false when there is no edge test.
bool ladder(const face_volumes &f, double *y, double *x) {
  if (f.least < 0.0001 * f.sum) {
    *y = 0.7;
    *x = 0.0001 * f.sum;
  } else if (f.least < 0.01 * f.sum) {
    *y = 0.5;
    *x = 0.01 * f.sum;
  } else if (f.least < 1.0) {
    *y = 0.1;
    *x = 1.0;
  } else {
    *y = 0;
    *x = 0;
    return false;
  }
  return true;
}

bool draw_below(skv_kernel *kernel, double probability) {
  return skv_random_next(kernel) <= probability * 2147483648.0;
}

// One of the edges whose volume is at most bound (a draw among several);
// false when there is none.
bool pick_edge(skv_kernel *kernel, const face_volumes &f, double bound, int *from, int *to) {
  int candidates[3], count = 0;
  for (int e = 0; e < 3; ++e)
    if (f.volume[e] <= bound) candidates[count++] = e;
  if (count == 0) return false;
  const int e = count == 1 ? candidates[0] : candidates[skv_random_next(kernel) % count];
  static constexpr int kEnds[3][2] = {{2, 0}, {0, 1}, {1, 2}};
  *from = f.vertex[kEnds[e][0]];
  *to = f.vertex[kEnds[e][1]];
  return true;
}

// With probability p, an edge of the face at most `bound` as kind 2 held
// by t with weight y; false when none was reported.
bool report_edge(skv_kernel *kernel, skv_segment_walk *walk, const face_volumes &f, double p, double bound, int t,
                 double y) {
  int from = 0, to = 0;
  if (!draw_below(kernel, p) || !pick_edge(kernel, f, bound, &from, &to)) return false;
  walk->kind = SKV_WALK_EDGE;
  walk->entity_a = from;
  walk->entity_b = to;
  walk->entity_c = t;
  walk->outcome_weight = static_cast<float>(y);
  return true;
}

int position_in(const skv_kernel *kernel, int t, int v) {
  const int *tv = skv_tetra_of(kernel, t);
  for (int j = 0; j < 4; ++j)
    if (skv_abs(tv[j]) == v) return j;
  return -1;
}

// Kind 3 or 4 for leaving t through face m (0-based) into n.
void report_face(skv_kernel *kernel, skv_segment_walk *walk, int t, int m, int n, float weight) {
  const int back = [&] {
    const int *nb = skv_neighbours_of(kernel, n);
    for (int j = 0; j < 4; ++j)
      if (nb[j] == t) return j;
    return 0;
  }();
  walk->kind = skv_abs(skv_tetra_of(kernel, n)[back]) == walk->end_vertex ? SKV_WALK_LAST_FACE : SKV_WALK_FACE;
  walk->entity_a = t;
  walk->entity_b = n;
  walk->entity_c = m + 1;
  walk->outcome_weight = weight;
}

}  // namespace

int skv_segment_walk_start(skv_kernel *kernel, skv_segment_walk *walk) {
  walk->kind = SKV_WALK_NONE;
  const int a = walk->start_vertex, b = walk->end_vertex;
  if (skv_fresh_tetra_mark(kernel) != SKV_OK) return SKV_OK;
  const int mark = kernel->tetra_mark;
  int t = kernel->vertex_tetra ? kernel->vertex_tetra[a - 1] : 0;
  if (t == 0) return SKV_OK;
  const double *pa = skv_coords_of(kernel, a), *pb = skv_coords_of(kernel, b);
  // Around A to the tetrahedron through which the segment leaves it.
  for (bool moved = true; moved;) {
    moved = false;
    kernel->tetra_marks[t] = mark;
    if (position_in(kernel, t, b) >= 0) {
      walk->kind = SKV_WALK_EDGE_EXISTS;
      walk->outcome_weight = 1.0f;
      return SKV_OK;
    }
    const int m = position_in(kernel, t, a);
    for (int i = 0; i < 4 && !moved; ++i) {
      if (i == m || skv_orientation_replaced(kernel, t, i, pb) >= -1e-6) continue;
      const int n = skv_neighbours_of(kernel, t)[i];
      if (n != 0 && kernel->tetra_marks[n] != mark) {
        t = n;
        moved = true;
      }
    }
  }
  const int m = position_in(kernel, t, a);
  const int n = skv_neighbours_of(kernel, t)[m];
  if (n == 0) return SKV_OK;
  const face_volumes f = volumes_of(kernel, t, m, pa, pb);
  double y = 0, x = 1e-12, edge_probability = 0;
  const bool degenerate = f.least <= 1e-12;
  bool edge_test = true;
  if (degenerate) {
    y = 1.0;
    edge_probability = 0.9;
  } else {
    edge_test = ladder(f, &y, &x);
    edge_probability = y;
  }
  const bool small[3] = {f.volume[0] < 1e-6, f.volume[1] < 1e-6, f.volume[2] < 1e-6};
  if (small[0] + small[1] + small[2] >= 2 && draw_below(kernel, 0.7)) {
    const int v = small[0] && small[1] ? f.vertex[0] : small[0] && small[2] ? f.vertex[2] : f.vertex[1];
    walk->kind = SKV_WALK_VERTEX;
    walk->entity_a = v;
    walk->entity_b = t;
    walk->entity_c = position_in(kernel, t, v) + 1;
    walk->outcome_weight = 1.0f;
    return SKV_OK;
  }
  if (edge_test && report_edge(kernel, walk, f, edge_probability, x, t, y)) return SKV_OK;
  report_face(kernel, walk, t, m, n, degenerate ? 0.0f : static_cast<float>(1 - y));
  return SKV_OK;
}

int skv_segment_walk_next(skv_kernel *kernel, skv_segment_walk *walk) {
  if (walk->kind != SKV_WALK_FACE) return SKV_OK;
  walk->kind = SKV_WALK_NONE;
  const int e = walk->entity_b, left = walk->entity_a;
  const int a = walk->start_vertex, b = walk->end_vertex;
  if (position_in(kernel, e, b) >= 0) return SKV_OK;
  const double *pa = skv_coords_of(kernel, a), *pb = skv_coords_of(kernel, b);
  face_volumes faces[4];
  double least[4];
  for (int k = 0; k < 4; ++k) {
    const int n = skv_neighbours_of(kernel, e)[k];
    least[k] = -1e30;
    if (n == 0 || n == left || skv_tetra_of(kernel, n)[0] == 0) continue;
    faces[k] = volumes_of(kernel, e, k, pa, pb);
    least[k] = faces[k].least;
  }
  int p = 0;
  for (int k = 1; k < 4; ++k)
    if (least[k] > least[p]) p = k;
  if (least[p] <= 1e-6) {
    int candidates[4], count = 0;
    for (int k = 0; k < 4; ++k)
      if (least[k] >= -0.001) candidates[count++] = k;
    if (count == 1) p = candidates[0];
    if (count > 1) p = candidates[skv_random_next(kernel) % count];
  }
  if (least[p] <= -1e30) return SKV_OK;  // no face to leave through
  const face_volumes &f = faces[p];
  double y = 0.9, x = 1e-12;
  float face_weight = 1.0f - 0.9f;
  bool edge_test = true;
  if (!(f.least < 1e-12)) {
    edge_test = ladder(f, &y, &x);
    face_weight = edge_test ? static_cast<float>(1 - y) : 1.0f;
  }
  const double *x0 = skv_coords_of(kernel, f.vertex[0]), *x1 = skv_coords_of(kernel, f.vertex[1]),
               *x2 = skv_coords_of(kernel, f.vertex[2]);
  const double side_a = skv_orientation(x0, x1, x2, pa), side_b = skv_orientation(x0, x1, x2, pb);
  if ((side_a > 1e-12 && side_b > 1e-12) || (side_a < -1e-12 && side_b < -1e-12)) return SKV_OK;
  if (edge_test && report_edge(kernel, walk, f, y, x, e, y)) return SKV_OK;
  const int n = skv_neighbours_of(kernel, e)[p];
  if (n == 0) return SKV_OK;
  report_face(kernel, walk, e, p, n, face_weight);
  return SKV_OK;
}
