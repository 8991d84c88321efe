// The size field along the front, the candidate of a front face, the
// filter that merges candidates with the vertices around them, the lookup
// behind a front face and the front's edge optimisation.

#include <cmath>

#include "common/support/qv_memory.h"
#include "common/support/qv_metric.h"
#include "quorvane/alloc.h"
#include "skarven/kernel/skv_constraints.h"
#include "skarven/kernel/skv_edge_ops.h"
#include "skarven/kernel/skv_frontal.h"
#include "skarven/kernel/skv_locate.h"
#include "common/numerics/vec.h"

namespace {

// A bound of 0 or less is switched off. With bounds 0.5 and 2, a size of 0.1 becomes 0.5 and 3
// becomes 2. A zero size rises to the minimum when there is one, and the maximum is applied last,
// so it wins if the two cross.
float clamp_size(const skv_kernel *k, float s) {
  if (k->min_size_scaled > 0 && s < k->min_size_scaled) s = k->min_size_scaled;
  else if (s < 0) s = 0;
  if (k->max_size_scaled > 0 && s > k->max_size_scaled) s = k->max_size_scaled;
  else if (s < 0) s = 0;
  return s;
}

// The user's size or metric at a point of the internal frame.
int user_size(skv_kernel *k, const double p[3], float *out) {
  double real[3];
  skv_to_user(k, p, real);
  // A zero first coefficient is read as scale 1, which keeps the divisions below defined.
  const double scale = k->coef[0] != 0 ? k->coef[0] : 1.0;
  if (k->metric_size == 6) {
    float m[6] = {0, 0, 0, 0, 0, 0};
    const int status = k->aniso_size_callback ? k->aniso_size_callback(real, m, k->aniso_size_user_data) : SKV_ERROR;
    // On failure only out[0] is written, and the callback's own status goes back to the caller.
    if (status != 0) {
      out[0] = clamp_size(k, 0);
      return status;
    }
    // Metric entries are inverse squared lengths, so they shrink with the square of the scale
    // while a plain size grows with it. At scale 2 an entry of 4 (length 0.5) becomes 1 (length
    // 1), and a plain size of 0.5 becomes 1.
    for (int i = 0; i < 6; ++i) out[i] = static_cast<float>(m[i] / (scale * scale));
    out[0] = clamp_size(k, out[0]);
    return SKV_OK;
  }
  float h = 0;
  const int status = k->iso_size_callback ? k->iso_size_callback(real, &h, k->iso_size_user_data) : SKV_ERROR;
  out[0] = clamp_size(k, status == 0 ? static_cast<float>(h * scale) : 0.0f);
  return status;
}

double quadratic(const float *m, const double *d) { return qv::metric::square_length(m, d); }

// A box corner or a vertex beyond the input's box (by more than the box's
// single-precision rounding): the box and its armour.
bool outside_input_box(const skv_kernel *k, int v) {
  if (v <= k->voffset) return true;
  const double *p = skv_coords_of(k, v);
  for (int a = 0; a < 3; ++a) {
    // The margin follows each axis's own extent: an extent of 10 gives 0.001, and a flat axis
    // gives none.
    const double margin = 1e-4 * (static_cast<double>(k->input_box_max[a]) - k->input_box_min[a]);
    if (p[a] < k->input_box_min[a] - margin || p[a] > k->input_box_max[a] + margin) return true;
  }
  return false;
}

// Callers index the result without a null test, so a vertex passed here must already have its size
// stored.
float *metric_of(skv_kernel *k, int v) {
  float *m = nullptr;
  skv_vertex_metric_ptr(k, v, &m);
  return m;
}

// Either flag means the record already has its vertex. Creating a vertex in new_vertex sets
// neither of them; merging into a found vertex sets SKV_FRONT_EXISTING.
bool finished(const skv_front_face &r) { return (r.flags & (SKV_FRONT_EXISTING | SKV_FRONT_INSERTED)) != 0; }

// A new kernel vertex at the record's point, in the grid. 0, -5 or the
// reservation's status.
int new_vertex(skv_kernel *k, skv_front_face &r) {
  // Space comes first, so that the coordinate pointer below is taken after the reservation and the
  // writes have room.
  const int status = skv_reserve_vertices(k, 1);
  if (status != SKV_OK) return status;
  // Vertex ids start at 1, hence the v - 1 in the per-vertex arrays below.
  const int v = ++k->nv;
  double *p = skv_coords_of(k, v);
  for (int a = 0; a < 3; ++a) p[a] = r.point[a];
  k->vertex_tetra[v - 1] = 0;
  if (k->vertex_sizes) k->vertex_sizes[v - 1] = r.size[0];
  skv_set_vertex_metric(k, v, r.size);
  r.candidate_vertex = v;
  // The grid is handed just the id, so the coordinates and size must be in place before this call.
  // A failure here leaves the vertex counted in nv, and any grid error is reported as SKV_NOMEM.
  return skv_vertex_grid_insert_vertex(k, v) == SKV_OK ? SKV_OK : SKV_NOMEM;
}

}  // namespace

// Finds the tetrahedron around p, then takes the first rule that applies: no tetrahedron gives
// size 0 with SKV_OK, crossed or equal bounds give the minimum, sizing mode 2 asks the user, and
// otherwise the four corner sizes are blended. `start` is both the walk's hint and its result, so
// a caller can chain lookups of nearby points. With a six-entry metric in mode 2, `size` needs
// room for six floats.
int skv_size_at_point(skv_kernel *kernel, const double p[3], float *size, int *start) {
  size[0] = 0;
  int t = 0;
  skv_walk_to_point(kernel, p, *start, &t);
  *start = t;
  if (t == 0) return SKV_OK;
  if (kernel->max_size_scaled > 0 && kernel->min_size_scaled >= kernel->max_size_scaled) {
    size[0] = kernel->min_size_scaled;
    return SKV_OK;
  }
  if (kernel->sizing_mode == 2) return user_size(kernel, p, size);
  const int *tv = skv_tetra_of(kernel, t);
  double d[4];
  float h[4];
  // One sized corner inside the input box is enough to drop the sizes of the corners outside it.
  // If there is none, the outside corners keep their say, so that the point still gets a size from
  // them.
  bool inner_sized = false;
  for (int i = 0; i < 4; ++i) {
    const int v = skv_abs(tv[i]);
    d[i] = qv::dist3(p, skv_coords_of(kernel, v));
    h[i] = metric_of(kernel, v)[0];
    inner_sized = inner_sized || (h[i] > 0 && !outside_input_box(kernel, v));
  }
  if (inner_sized)
    for (int i = 0; i < 4; ++i)
      if (outside_input_box(kernel, skv_abs(tv[i]))) h[i] = 0;
  // Each sized corner allows at most h + e * d at the point and asks for at least h - e * d. The
  // smallest upper value is taken, and e is raised until it meets the other corners' lower values.
  // Take sizes 1 and 4, both at distance 1, with e = 0.5 and no bounds: 1.5 is below 3.5, and
  // after twelve raises e is about 1.57 and the size about 2.57.
  auto e = static_cast<float>(kernel->log_gradation);
  float a = 1e30f;
  for (int round = 0; round < 101; ++round) {
    // This value remains when no corner has a positive size, since then there is nothing to
    // compare or to fail.
    a = 1e30f;
    int best = -1;
    for (int i = 0; i < 4; ++i) {
      if (h[i] <= 0) continue;
      const float b = clamp_size(kernel, static_cast<float>(h[i] + e * d[i]));
      if (best < 0 || b < a) {
        a = b;
        best = i;
      }
    }
    bool failed = false;
    for (int j = 0; j < 4 && !failed; ++j)
      if (j != best && h[j] > 0 && a < clamp_size(kernel, static_cast<float>(h[j] - e * d[j]))) failed = true;
    if (!failed) break;
    // A zero gradation could not grow by a factor, so it starts from 0.0001. After 101 rounds the
    // last value is used even if a corner still disagrees.
    e = e > 0 ? e * 1.1f : 0.0001f;
  }
  size[0] = a;
  return SKV_OK;
}

namespace {

// The length of ab in the size field: `estimate` gives it from the two end
// sizes; while it is not yet small enough, ab is halved at a size asked
// there and the halves' lengths are added.
template <class Estimate>
int length_by_halving(skv_kernel *kernel, const double a[3], const float *size_a, const double b[3],
                      const float *size_b, int depth, float *length, Estimate estimate) {
  // The estimate is stored before the tests, so stopping here returns it as it is. If a size
  // request fails further down, the output may hold this rough value; skv_edge_length_in_size
  // resets it to 0.
  const float e = estimate(a, size_a, b, size_b);
  *length = e;
  // Depths 0 to 3 are always halved, so an edge measured from depth 0 has at least 16 pieces. The
  // bars at depths 4, 5 and 6 match one total: 16 * 0.1875 = 32 * 0.09375 = 64 * 0.046875 = 3. A
  // piece above its bar therefore belongs to an edge of about 3 or more if the other pieces are
  // alike, and is not split further.
  static constexpr float kStop[7] = {0, 0, 0, 0, 0.1875f, 0.09375f, 0.046875f};
  if (depth >= 4 && ((depth <= 6 && e > kStop[depth]) || e < kernel->metric_subsegment_length ||
                     depth > kernel->metric_subsegment_level))
    return SKV_OK;
  const double m[3] = {(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2};
  float hm[6] = {0, 0, 0, 0, 0, 0};
  // Both halves share this midpoint size, so it is asked once per split.
  int status = user_size(kernel, m, hm);
  if (status != 0) return status;
  float left = 0, right = 0;
  status = length_by_halving(kernel, a, size_a, m, hm, depth + 1, &left, estimate);
  if (status == 0) status = length_by_halving(kernel, m, hm, b, size_b, depth + 1, &right, estimate);
  if (status != 0) return status;
  *length = left + right;
  return SKV_OK;
}

// The distance times the mean of the two inverse sizes. For distance 2 and sizes 1 and 2 this is 2
// * 0.5 * (1 + 0.5) = 1.5. An end without a positive size adds nothing, so sizes 1 and 0 give 1.
float iso_estimate(const double a[3], const float *size_a, const double b[3], const float *size_b) {
  const double ha = size_a[0], hb = size_b[0];
  return static_cast<float>(qv::dist3(a, b) * 0.5 * ((ha > 0 ? 1 / ha : 0) + (hb > 0 ? 1 / hb : 0)));
}

// The mean of the vector ab's lengths in the two end metrics. Both size arrays must hold six
// entries here, unlike in iso_estimate, which reads one.
float aniso_estimate(const double a[3], const float *size_a, const double b[3], const float *size_b) {
  const double d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const double da = quadratic(size_a, d), db = quadratic(size_b, d);
  return static_cast<float>(0.5 * ((da > 0 ? std::sqrt(da) : 0) + (db > 0 ? std::sqrt(db) : 0)));
}

}  // namespace

// `depth` is the level the count starts from: passing 4 or more lets the first estimate end the
// recursion, while 0 forces the four opening splits.
int skv_iso_length_by_halving(skv_kernel *kernel, const double a[3], const float *size_a, const double b[3],
                              const float *size_b, int depth, float *length) {
  return length_by_halving(kernel, a, size_a, b, size_b, depth, length, iso_estimate);
}

int skv_aniso_length_by_halving(skv_kernel *kernel, const double a[3], const float *size_a, const double b[3],
                                const float *size_b, int depth, float *length) {
  return length_by_halving(kernel, a, size_a, b, size_b, depth, length, aniso_estimate);
}

// A result of 1 means the edge is exactly as long as the sizes ask. Mode 2 integrates by asking
// the user along the edge; the other modes use the first entry of the two end sizes alone.
int skv_edge_length_in_size(skv_kernel *kernel, const double a[3], const float *size_a, const double b[3],
                            const float *size_b, float *length) {
  *length = 0;
  if (kernel->sizing_mode == 2) {
    const int status = kernel->metric_size == 6
                           ? skv_aniso_length_by_halving(kernel, a, size_a, b, size_b, 0, length)
                           : skv_iso_length_by_halving(kernel, a, size_a, b, size_b, 0, length);
    if (status != 0) *length = 0;
    return status;
  }
  const auto d = static_cast<float>(qv::dist3(a, b));
  const float ha = size_a[0], hb = size_b[0];
  if (hb - ha > 1e-6f) {
    // The exact integral of 1/h when h runs linearly between two positive sizes. Distance 2 with
    // sizes 1 and 2 gives 2 * ln 2 / 1, about 1.386. The gap of 1e-6 required above keeps equal
    // sizes away from 0/0.
    const float l = d * (std::log(hb) - std::log(ha)) / (hb - ha);
    if (l > 0) {
      *length = l;
      return SKV_OK;
    }
  }
  *length = ha != 0 ? d / ha : hb != 0 ? d / hb : 0.0f;
  return SKV_OK;
}

// Lifts the face's centroid along its normal, then pulls the point toward the place where its
// edges to a, b and c all measure 1. The order of a, b, c decides the side by the right-hand rule.
// The result is 1 for a placed point and 0 when a size or length lookup fails, not an SKV status.
int skv_place_front_candidate(skv_kernel *kernel, int a, int b, int c, double point[3], float *size) {
  const double *va = skv_coords_of(kernel, a), *vb = skv_coords_of(kernel, b), *vc = skv_coords_of(kernel, c);
  const double *v[3] = {va, vb, vc};
  const int ids[3] = {a, b, c};
  double n[3] = {(vb[1] - va[1]) * (vc[2] - va[2]) - (vb[2] - va[2]) * (vc[1] - va[1]),
                 (vb[2] - va[2]) * (vc[0] - va[0]) - (vb[0] - va[0]) * (vc[2] - va[2]),
                 (vb[0] - va[0]) * (vc[1] - va[1]) - (vb[1] - va[1]) * (vc[0] - va[0])};
  const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  if (len > 0)
    for (double &x : n) x /= len;
  double h = 0;
  for (int i : ids) {
    const float *m = metric_of(kernel, i);
    if (kernel->metric_size == 6) {
      const double q = quadratic(m, n);
      // In the unit direction n, 1/sqrt(q) is the distance that measures 1 in the metric; q = 4
      // gives 0.5.
      h += q > 0 ? 1 / std::sqrt(q) : 0;
    } else {
      h += m[0];
    }
  }
  h /= 3;
  // 0.8165 is sqrt(2/3), the height of a regular tetrahedron with edge 1. A mean size of 3 and a
  // gradation of 1 lift the point by about 2.45. A face without area has no normal and leaves the
  // point at its centroid.
  const double lift = len > 0 ? h * kernel->gradation * 0.816496580927726 : 0;
  for (int k = 0; k < 3; ++k) point[k] = (va[k] + vb[k] + vc[k]) / 3 + n[k] * lift;
  // Three moves at most. The fourth pass just looks up the size and lengths again, so the size
  // handed back always belongs to the final point.
  for (int round = 0; round <= 3; ++round) {
    int start = kernel->vertex_tetra[a - 1];
    if (skv_size_at_point(kernel, point, size, &start) != SKV_OK) return 0;
    float l[3];
    for (int i = 0; i < 3; ++i)
      if (skv_edge_length_in_size(kernel, v[i], metric_of(kernel, ids[i]), point, size, &l[i]) != SKV_OK) return 0;
    if (round == 3) break;
    if (std::fabs(l[0] - 1) <= 0.02f && std::fabs(l[1] - 1) <= 0.02f && std::fabs(l[2] - 1) <= 0.02f) break;
    double mean[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
      // Each vertex proposes the point on its own line that would measure 1 if the length scaled
      // evenly. A vertex at distance 3 with length 1.5 proposes distance 2. A length of 0 gives no
      // such ratio, so weight 1 proposes the present point.
      const double w = l[i] > 0 ? 1 / static_cast<double>(l[i]) : 1;
      for (int k = 0; k < 3; ++k) mean[k] += (v[i][k] + w * (point[k] - v[i][k])) / 3;
    }
    // Moving 0.7 of the way damps the step, as the size changes with the position and the
    // proposals are only estimates.
    for (int k = 0; k < 3; ++k) point[k] += 0.7 * (mean[k] - point[k]);
  }
  return 1;
}

// The vector must not be zero, as 0/0 would fill it with NaN; skv_face_unit_normal tests for this
// first.
void skv_normalize(double v[3]) {
  const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  for (int k = 0; k < 3; ++k) v[k] /= l;
}

// The right-hand normal of the vertices in the order given, so swapping two of them flips it. A
// face without area still returns SKV_OK, with n left at zero, and callers have to test n itself.
int skv_face_unit_normal(const skv_kernel *kernel, const int vertex[3], double n[3]) {
  const double *a = skv_coords_of(kernel, vertex[0]), *b = skv_coords_of(kernel, vertex[1]),
               *c = skv_coords_of(kernel, vertex[2]);
  n[0] = (b[1] - a[1]) * (c[2] - a[2]) - (b[2] - a[2]) * (c[1] - a[1]);
  n[1] = (b[2] - a[2]) * (c[0] - a[0]) - (b[0] - a[0]) * (c[2] - a[2]);
  n[2] = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
  if (n[0] * n[0] + n[1] * n[1] + n[2] * n[2] > 0) skv_normalize(n);
  return SKV_OK;
}

// Builds the metric in which a step of length a along u, or of length b along v or w, measures 1.
// This holds for orthonormal axes and nonzero a and b. With u along x, a = 2 and b = 1 the result
// is 0.25, 0, 1, 0, 0, 1, stored in the order xx, xy, yy, xz, yz, zz.
void skv_metric_from_axes(const skv_kernel *, const double u[3], const double v[3], const double w[3], double a,
                          double b, float out[6]) {
  const double ia = 1 / (a * a), ib = 1 / (b * b);
  auto m = [&](int i, int j) { return u[i] * u[j] * ia + (v[i] * v[j] + w[i] * w[j]) * ib; };
  out[0] = static_cast<float>(m(0, 0));
  out[1] = static_cast<float>(m(0, 1));
  out[2] = static_cast<float>(m(1, 1));
  out[3] = static_cast<float>(m(0, 2));
  out[4] = static_cast<float>(m(1, 2));
  out[5] = static_cast<float>(m(2, 2));
}

// The plane passes through q with normal n, whose length cancels out in t. The line is not cut at
// its ends: t may fall below 0 or above 1. A line with no component along n yields b.
void skv_line_plane_intersection(const double a[3], const double b[3], const double n[3], const double q[3],
                                 double out[3]) {
  const double d = n[0] * (b[0] - a[0]) + n[1] * (b[1] - a[1]) + n[2] * (b[2] - a[2]);
  if (d == 0) {
    for (int k = 0; k < 3; ++k) out[k] = b[k];
    return;
  }
  const double t = (n[0] * (q[0] - a[0]) + n[1] * (q[1] - a[1]) + n[2] * (q[2] - a[2])) / d;
  for (int k = 0; k < 3; ++k) out[k] = a[k] + t * (b[k] - a[k]);
}

// Lifts each vertex of the face along the one shared normal and then slides each point on the line
// to its own vertex until that edge measures about 1. Returns 1 when the points are usable, and 0
// for a face without area or when all three lookups of a pass fail; one or two failures are
// tolerated.
int skv_place_prism_candidates(skv_kernel *kernel, int a, int b, int c, double points[3][3], float sizes[3][6]) {
  const int ids[3] = {a, b, c};
  double n[3];
  skv_face_unit_normal(kernel, ids, n);
  if (n[0] == 0 && n[1] == 0 && n[2] == 0) return 0;
  for (int i = 0; i < 3; ++i) {
    const float *m = metric_of(kernel, ids[i]);
    double h;
    if (kernel->metric_size == 6) {
      const double q = quadratic(m, n);
      // A metric that gives no length along n leaves the candidate on its vertex.
      h = q > 0 ? 1 / std::sqrt(q) : 0;
    } else {
      h = m[0] * kernel->gradation;
    }
    const double *v = skv_coords_of(kernel, ids[i]);
    for (int k = 0; k < 3; ++k) points[i][k] = v[k] + n[k] * h;
  }
  // The hint is carried from point to point, so each walk begins where the one before it ended.
  int start = kernel->vertex_tetra[a - 1];
  float length[3] = {1, 1, 1};  // a point never evaluated counts as converged
  int failures = 0;
  for (int i = 0; i < 3; ++i) {
    for (int k = 0; k < 6; ++k) sizes[i][k] = 0;
    if (skv_size_at_point(kernel, points[i], sizes[i], &start) != SKV_OK ||
        skv_edge_length_in_size(kernel, skv_coords_of(kernel, ids[i]), metric_of(kernel, ids[i]), points[i], sizes[i],
                                &length[i]) != SKV_OK) {
      ++failures;
      length[i] = 1;
    }
  }
  if (failures == 3) return 0;
  for (int round = 0; round < 3; ++round) {
    bool converged = true;
    for (float l : length) converged = converged && std::fabs(l - 1) <= 0.02f;
    if (converged) break;
    failures = 0;
    // The size is read before the move, and that same size is stored and used for the new length.
    // A point whose lookup fails keeps its position, size and length from before.
    for (int i = 0; i < 3; ++i) {
      float size[6] = {0, 0, 0, 0, 0, 0};
      if (skv_size_at_point(kernel, points[i], size, &start) != SKV_OK) {
        ++failures;
        continue;
      }
      const double *v = skv_coords_of(kernel, ids[i]);
      const double w = length[i] > 0 ? 1 / static_cast<double>(length[i]) : 1;
      // The same damped step as in skv_place_front_candidate, with a single vertex to satisfy: at
      // distance 3 with length 1.5 the aim is 2, and the point lands at 2.3.
      for (int k = 0; k < 3; ++k) points[i][k] += 0.7 * (v[k] + w * (points[i][k] - v[k]) - points[i][k]);
      for (int k = 0; k < 6; ++k) sizes[i][k] = size[k];
      if (skv_edge_length_in_size(kernel, v, metric_of(kernel, ids[i]), points[i], size, &length[i]) != SKV_OK)
        length[i] = 1;
    }
    if (failures == 3) return 0;
  }
  return 1;
}

// Undoes the scaling of user_size so that the callback sees its own units: metric entries are
// multiplied by the squared scale and a plain size is divided by the scale. The callback's answer
// is returned unchanged, and 0 stands for no callback.
int skv_call_candidate_callback(skv_kernel *kernel, const double point[3], const float *size) {
  if (!kernel->size_callback) return 0;
  double real[3];
  skv_to_user(kernel, point, real);
  const double scale = kernel->coef[0] != 0 ? kernel->coef[0] : 1.0;
  float values[6] = {0, 0, 0, 0, 0, 0};
  if (kernel->metric_size == 6) {
    for (int i = 0; i < 6; ++i) values[i] = static_cast<float>(size[i] * scale * scale);
  } else {
    values[0] = static_cast<float>(size[0] / scale);
  }
  return kernel->size_callback(real, values, kernel->metric_size, kernel->size_user_data);
}

namespace {

// Records meet through their face edges: the edge map lists the records of
// each edge, the adjacency map the records each record meets, and a
// breadth-first walk over it filters neighbouring candidates in turn.
// `access` tells whether a record is finished, reads and sets its visited
// mark and filters it (0 or a status). 0, -5 or a status of the filter or
// the reservation.
template <class Record, class Access>
int filter_by_components(skv_kernel *kernel, Record *records, int count, Access &access) {
  // The mark is set before the finished test, so the record counts as visited on either path.
  if (count == 1) {
    // A lone record meets no other: filtered without the maps.
    access.set_visited(records[0], true);
    if (access.finished(records[0])) return SKV_OK;
    const int status = skv_reserve_vertices(kernel, 1);
    return status == SKV_OK ? access.filter(records[0]) : status;
  }
  const int n = count + 1;
  // The records of each edge (edges numbered by the pair set, records
  // listed by edge in increasing order), then the records beside each record.
  auto *edge_numbers = qv::key_set_new<qv::pair_key>(n, n);
  // A finished record writes no entries here, and the loops below read 0 as no edge, so this array
  // has to start zeroed. `first` relies on the same, since it is counted up from 0.
  auto *edge_of = qv::alloc_array<int>(3LL * count);
  auto *members = qv::alloc_array<int>(3LL * count);
  int *first = nullptr;
  qv::key_multimap *adjacent = qv::key_multimap_new(n, n, 3 * n, 1, 3);
  qv::int_array *work = qv::int_array_new(count);
  int status = edge_numbers && edge_of && members && adjacent && work ? SKV_OK : SKV_NOMEM;
  for (int r = 0; r < count && status == SKV_OK; ++r) {
    if (access.finished(records[r])) continue;
    for (int s = 0; s < 3 && status == SKV_OK; ++s) {
      edge_of[3 * r + s] =
          qv::key_set_insert(edge_numbers, qv::int_pair{records[r].vertex[s], records[r].vertex[(s + 1) % 3]});
      if (edge_of[3 * r + s] == 0) status = SKV_NOMEM;
    }
  }
  const int edge_count = status == SKV_OK ? edge_numbers->count : 0;
  // Two extra entries, because edges are numbered from 1 and edge e also reads first[e + 1] as its
  // end.
  if (status == SKV_OK && !(first = qv::alloc_array<int>(edge_count + 2LL))) status = SKV_NOMEM;
  if (status == SKV_OK) {
    // A counting sort of records by edge. If edge 1 has two records and edge 2 has one, the counts
    // become starts 0 and 2 with end 3. Filling advances each start to the next edge's start, and
    // the shift afterwards restores 0 and 2.
    for (int i = 0; i < 3 * count; ++i)
      if (edge_of[i] != 0) ++first[edge_of[i] + 1];
    for (int e = 1; e <= edge_count; ++e) first[e + 1] += first[e];
    for (int i = 0; i < 3 * count; ++i)
      if (edge_of[i] != 0) members[first[edge_of[i]]++] = i / 3;
    for (int e = edge_count; e >= 1; --e) first[e] = first[e - 1];  // back to each edge's start
  }
  // An edge's records once each, even ones first, then odd ones (the
  // order a two-bucket row of the edge would give).
  auto each_member = [&](int e, auto &&f) {
    // Members are in increasing order, so a record listed twice on one edge is caught by comparing
    // with the last one. This order carries over into the neighbour lists and so into which
    // candidate is filtered first, which affects the vertex numbers.
    for (int parity = 0; parity < 2; ++parity) {
      int last = -1;
      for (int i = first[e]; i < first[e + 1]; ++i)
        if (members[i] % 2 == parity && members[i] != last) f(last = members[i]);
    }
  };
  for (int e = 1; status == SKV_OK && e <= edge_count; ++e)
    each_member(e, [&](int rx) {
      each_member(e, [&](int ry) {
        // After a failure the shared status turns the remaining calls into no-ops, and control
        // still reaches the frees below.
        if (rx == ry || status != SKV_OK) return;
        if (qv::key_multimap_insert(adjacent, &rx, &ry) == 0 || qv::key_multimap_insert(adjacent, &ry, &rx) == 0)
          status = SKV_NOMEM;
      });
    });
  qv::key_set_free(edge_numbers);
  quorvane_free(edge_of);
  quorvane_free(members);
  quorvane_free(first);
  // A first block of room for new vertices; the filters still reserve for each vertex they create,
  // so this need not cover them all.
  if (status == SKV_OK) status = skv_reserve_vertices(kernel, count / 2 + 1);
  // Finished records are marked beforehand, which keeps them from starting a walk or being
  // filtered again.
  for (int r = 0; r < count; ++r) access.set_visited(records[r], access.finished(records[r]));
  for (int start = 0; start < count && status == SKV_OK; ++start) {
    // Each record still unmarked here opens a new component, since the walk below marks whatever
    // it can reach.
    if (access.visited(records[start])) continue;
    work->count = 0;
    access.set_visited(records[start], true);
    if (qv::int_array_push(work, start) == 0) status = SKV_NOMEM;
    for (int i = 0; i < work->count && status == SKV_OK; ++i) {
      const int r = work->items[i];
      qv::key_multimap_cursor near;
      qv::key_multimap_cursor_seek(&near, adjacent, r);
      for (const int *x = qv::key_multimap_next_tuple(&near); x != nullptr && status == SKV_OK;
           x = qv::key_multimap_next_tuple(&near)) {
        Record &other = records[*x];
        if (access.visited(other)) continue;
        // Marking on entry to the queue, not on leaving it, keeps a record with several queued
        // neighbours from being queued twice.
        access.set_visited(other, true);
        if (qv::int_array_push(work, *x) == 0) status = SKV_NOMEM;
      }
      // Filtering in queue order handles a candidate soon after those beside it, whose new
      // vertices are then already in the grid to merge with.
      if (status == SKV_OK) status = access.filter(records[r]);
    }
  }
  if (adjacent) qv::key_multimap_free(adjacent);
  if (work) qv::int_array_free(work);
  return status;
}

struct front_access {
  skv_kernel *kernel;
  long filtered = 0;
  // The global qualifier is needed: inside the struct the plain name would find this method
  // itself.
  bool finished(const skv_front_face &r) const { return ::finished(r); }
  bool visited(const skv_front_face &r) const { return (r.flags & SKV_FRONT_VISITED) != 0; }
  void set_visited(skv_front_face &r, bool on) const {
    r.flags = static_cast<unsigned char>(on ? r.flags | SKV_FRONT_VISITED : r.flags & ~SKV_FRONT_VISITED);
  }
  // Takes the vertex the grid reports for the candidate's point and size, or creates one. A new
  // vertex enters the grid at once, so later records in the same pass can merge into it.
  int filter(skv_front_face &record) {
    int found = 0;
    skv_vertex_grid_nearest(kernel, record.point, record.size, &found);
    if (found == 0) return new_vertex(kernel, record);
    record.candidate_vertex = found;
    record.flags |= SKV_FRONT_EXISTING;
    ++filtered;
    return SKV_OK;
  }
};

constexpr unsigned char kPrismExisting = 1, kPrismInserted = 2;

// A prism record's candidates (or its single one) filtered in slot order.
struct prism_access {
  skv_kernel *kernel;
  int *merges;  // per vertex; may be null
  int bound;    // vertices above it are new in this pass
  long filtered = 0;
  bool taken(const skv_prism_candidate &c) const { return (c.flags & (kPrismExisting | kPrismInserted)) != 0; }
  bool finished(const skv_prism_face &r) const {
    // Bit 0 of kind marks a record with three candidates; without it only slot 0 counts.
    if (!(r.kind & 1)) return taken(r.candidate[0]);
    return taken(r.candidate[0]) && taken(r.candidate[1]) && taken(r.candidate[2]);
  }
  bool visited(const skv_prism_face &r) const { return r.visited != 0; }
  void set_visited(skv_prism_face &r, bool on) const { r.visited = on ? 1 : 0; }
  int filter(skv_prism_face &record) {
    const bool prism = (record.kind & 1) != 0;
    for (int k = 0; k < (prism ? 3 : 1); ++k) {
      skv_prism_candidate &c = record.candidate[k];
      // Slots that already have a vertex are passed over, so a partly finished record creates no
      // duplicates.
      if (taken(c)) continue;
      int found = 0;
      skv_vertex_grid_nearest(kernel, c.point, c.size, &found);
      if (found != 0) {
        c.vertex = found;
        c.flags |= kPrismExisting;
        ++filtered;
        // The count acts as the weight of the vertex's present position. A missing array or a
        // count of 0 leaves the vertex where it is, and beyond 100 it no longer moves.
        const int m = merges ? merges[found - 1] : 0;
        if (prism && found > bound && !kernel->generate_boundary_layer && m >= 1 && m <= 100) {
          // A vertex new in this pass moves toward its candidates, along the
          // line from the face vertex, at the candidate's height.
          double *x = skv_coords_of(kernel, found);
          const double *a = skv_coords_of(kernel, record.vertex[k]);
          double target[3], normal[3], moved[3];
          for (int i = 0; i < 3; ++i) {
            // A running mean: with m = 1, a coordinate of 2 and a candidate at 4 give 3; with m =
            // 2, a next candidate at 6 gives (6 + 2 * 3) / 3 = 4.
            target[i] = (c.point[i] + m * x[i]) / (m + 1);
            normal[i] = c.point[i] - a[i];
          }
          // Averaging may change the height, so the mean is slid along its line from the face
          // vertex back to the candidate's plane. With the face vertex at the origin, the
          // candidate at (0, 0, 1) and a mean of (0.5, 0, 0.9), the vertex goes to about (0.556,
          // 0, 1).
          skv_line_plane_intersection(a, target, normal, c.point, moved);
          auto *grid = static_cast<skv_vertex_grid *>(kernel->vertex_grid);
          // The vertex leaves the grid before its coordinates change and returns afterwards, so
          // its entry matches the new place.
          if (grid) skv_vertex_grid_remove_vertex(grid, &found);
          for (int i = 0; i < 3; ++i) x[i] = moved[i];
          if (grid && skv_vertex_grid_insert_vertex(kernel, found) != SKV_OK) return SKV_NOMEM;
          ++merges[found - 1];
        }
        continue;
      }
      int status = skv_reserve_vertices(kernel, 1);
      if (status != SKV_OK) return status;
      const int v = ++kernel->nv;
      for (int i = 0; i < 3; ++i) skv_coords_of(kernel, v)[i] = c.point[i];
      kernel->vertex_tetra[v - 1] = 0;
      if (kernel->vertex_sizes) kernel->vertex_sizes[v - 1] = c.size[0];
      skv_set_vertex_metric(kernel, v, c.size);
      c.vertex = v;
      if (prism && kernel->generate_boundary_layer && kernel->layer_frame && kernel->layer_step && kernel->layer_limit) {
        // The new vertex carries on its base vertex's layer.
        const int b = record.vertex[k];
        // The layer arrays are indexed by the vertex id itself, not by id - 1 as vertex_tetra is.
        // The step grows while it is below the limit and may pass it once: from 1 with progression
        // 1.2 and limit 2 it runs 1.2, 1.44, 1.728, 2.0736 and then stays.
        const float step = kernel->layer_step[b], limit = kernel->layer_limit[b];
        kernel->layer_step[v] = limit > step ? step * kernel->boundary_layer_progression : step;
        kernel->layer_limit[v] = limit;
        for (int i = 0; i < 9; ++i) kernel->layer_frame[9L * v + i] = kernel->layer_frame[9L * b + i];
      }
      if (skv_vertex_grid_insert_vertex(kernel, v) != SKV_OK) return SKV_NOMEM;
    }
    return SKV_OK;
  }
};

}  // namespace

// On success each record that was unfinished has its candidate_vertex set, either found or new. On
// failure the records handled before it keep theirs, and the new vertices stay in the kernel.
int skv_filter_front_candidates(skv_kernel *kernel, skv_front_face *records, int count) {
  if (count <= 0) return SKV_OK;
  front_access access{kernel};
  const int status = filter_by_components(kernel, records, count, access);
  if (status == SKV_OK && kernel->verbose >= 10)
    skv_kernel_infof(kernel, "   filtered %ld vertices \n", access.filtered);
  return status;
}

// `merges` is indexed by vertex id - 1 and is updated in place as vertices move; passing null
// turns the averaging off.
int skv_filter_prism_candidates(skv_kernel *kernel, skv_prism_face *records, int count, int *merges, int bound) {
  if (count <= 0) return SKV_OK;
  prism_access access{kernel, merges, bound};
  const int status = filter_by_components(kernel, records, count, access);
  if (status == SKV_OK && kernel->verbose >= 10 && count > 1)
    skv_kernel_infof(kernel, "   filtered %ld vertices \n", access.filtered);
  return status;
}

// Appends a row of six ids, the face's vertices and then their candidates in the same slot order,
// so that row[k] and row[3 + k] form an upright edge. The caller provides the room: with *count at
// 2 the entries 12 to 17 are written.
int skv_store_prism_face(int *count, int *vertex_marks, const skv_prism_face *record, int a, int b, int c,
                         int *prisms) {
  for (int v : {a, b, c}) vertex_marks[v] = 1;
  int *row = prisms + 6L * *count;
  for (int k = 0; k < 3; ++k) {
    row[k] = record->vertex[k];
    row[3 + k] = record->candidate[k].vertex;
  }
  ++*count;
  return SKV_OK;
}

namespace {

// Both record kinds carry the face, the finished neighbour and its slot.
template <class Record>
int inner_tetra(skv_kernel *kernel, const Record *record, int *tetra, int *apex) {
  *tetra = *apex = 0;
  // A known finished neighbour makes this a direct step across the shared face, without a search.
  // face_in_done counts from 1, hence the - 1, and no tetrahedron beyond the face leaves both
  // outputs at 0.
  if (record->done_tetra != 0) {
    const int d = record->done_tetra;
    const int t = skv_neighbours_of(kernel, d)[record->face_in_done - 1];
    if (t == 0) return SKV_OK;
    const int *nb = skv_neighbours_of(kernel, t);
    // The slot that points back to d is also the slot of the vertex opposite the shared face,
    // which is the apex. Slot 3 is what remains when the first three do not match.
    int j = 3;
    for (int k = 0; k < 3; ++k)
      if (nb[k] == d) {
        j = k;
        break;
      }
    *tetra = t;
    *apex = skv_abs(skv_tetra_of(kernel, t)[j]);
    return SKV_OK;
  }
  int t = 0;
  const int status = skv_find_oriented_face_tetra(kernel, record->vertex[0], record->vertex[1], record->vertex[2], &t);
  if (status != SKV_OK || t == 0) return status;
  const int *tv = skv_tetra_of(kernel, t);
  for (int k = 0; k < 4; ++k) {
    // Stored ids may be negative, so they are compared by absolute value. The one corner that is
    // not on the face is the apex.
    const int v = skv_abs(tv[k]);
    if (v != record->vertex[0] && v != record->vertex[1] && v != record->vertex[2]) {
      *tetra = t;
      *apex = v;
      break;
    }
  }
  return SKV_OK;
}

}  // namespace

int skv_front_face_inner_tetra(skv_kernel *kernel, const skv_front_face *record, int *tetra, int *apex) {
  return inner_tetra(kernel, record, tetra, apex);
}

int skv_prism_face_inner_tetra(skv_kernel *kernel, const skv_prism_face *record, int *tetra, int *apex) {
  return inner_tetra(kernel, record, tetra, apex);
}

namespace {

// The front-edge rounds of both drivers; mark_front(mark) stamps the
// front's vertices with the fresh vertex mark.
template <class MarkFront>
int optimize_front_edges(skv_kernel *kernel, MarkFront mark_front, int region) {
  skv_edge_shell shell{};
  if (skv_edge_shell_init(&shell, 21) != SKV_OK) {
    skv_edge_shell_release(&shell);
    return SKV_NOMEM;
  }
  int status = skv_fresh_vertex_mark(kernel);
  if (status == SKV_OK) status = skv_next_vertex_mark(kernel);
  if (status == SKV_OK) status = skv_fresh_tetra_tag16b(kernel);
  if (status == SKV_OK) status = skv_next_tetra_tag16b(kernel);
  if (status != SKV_OK) {
    skv_edge_shell_release(&shell);
    return SKV_NOMEM;
  }
  const int mark = kernel->vertex_mark;
  // The front is stamped after the fresh mark is obtained, so older marks cannot pass for front
  // vertices.
  mark_front(mark);
  // Accepts live, unflagged tetrahedra of the region whose tag is at least `from`. Note that the
  // tags are indexed by t and the flags by t - 1.
  auto selected = [&](int t, int from) {
    const int *tv = skv_tetra_of(kernel, t);
    return tv[0] != 0 && (!kernel->tetra_flags || kernel->tetra_flags[t - 1] == 0) &&
           kernel->tetra_tags16a[t] == region && kernel->tetra_tags16b[t] >= from;
  };
  // Tag c marks the tetrahedra open to the first round. Each round draws a newer tag s and then
  // makes it the next threshold: with c = 5 and s = 6, the second round looks only at tags from 6
  // up, and so leaves out what the first round did not retag.
  int c = kernel->tetra_tag16b, n = 0;
  for (int t = 1; t <= kernel->nt; ++t)
    if (selected(t, 0)) {
      kernel->tetra_tags16b[t] = static_cast<std::uint16_t>(c);
      ++n;
    }
  // The set spares an edge from being tried once per tetrahedron around it. If it cannot be
  // allocated the rounds still work, with repeated attempts. It is emptied between rounds because
  // changed surroundings can make a failed edge removable.
  qv::key_set<qv::pair_key> *seen = qv::key_set_new<qv::pair_key>(2 * n + 11, 2 * n + 11);
  static constexpr int kEdges[6][2] = {{0, 1}, {1, 2}, {2, 0}, {3, 0}, {3, 1}, {3, 2}};
  const skv_op_params params{1e-8, 0, 0, 1.01f, 0, 3, 7, SKV_OP_KEEP_REQUIRED_EDGES | SKV_OP_KEEP_REQUIRED_FACES};
  for (int round = 0; round < 21 && status == SKV_OK; ++round) {
    if (skv_next_tetra_tag16b(kernel) != SKV_OK) {
      status = SKV_NOMEM;
      break;
    }
    const int s = kernel->tetra_tag16b;
    if (seen && round > 0) qv::key_set_clear(seen);
    long removed = 0, tried = 0;
    for (int t = 1; t <= kernel->nt && status == SKV_OK; ++t) {
      // Tetrahedra that already carry this round's tag are left for the next round.
      if (!selected(t, c) || kernel->tetra_tags16b[t] == s) continue;
      for (const auto &e : kEdges) {
        const int *tv = skv_tetra_of(kernel, t);
        const int a = skv_abs(tv[e[0]]), b = skv_abs(tv[e[1]]);
        // One end on the front is enough for an edge to qualify.
        if (kernel->vertex_marks[a] != mark && kernel->vertex_marks[b] != mark) continue;
        if (seen) {
          if (qv::key_set_find(seen, qv::int_pair{a, b}) != 0) continue;
          qv::key_set_insert(seen, qv::int_pair{a, b});  // without room the edge may come again
        }
        float length = 0;
        status = skv_edge_length_in_size(kernel, skv_coords_of(kernel, a), metric_of(kernel, a), skv_coords_of(kernel, b),
                                         metric_of(kernel, b), &length);
        // Only edges longer than sqrt(2) in the size field are worth removing here. The negated
        // comparison also turns away a NaN length.
        if (status != SKV_OK || !(length > 1.4142135623730951)) continue;
        skv_edge_shell_reset(&shell);
        shell.edge_a = a;
        shell.edge_b = b;
        shell.seed = t;
        shell.region = region;
        shell.stamp = s;
        int closed = 0;
        status = skv_collect_edge_shell(kernel, &shell, nullptr, &closed);
        if (status != SKV_OK) break;
        ++tried;
        // An edge whose shell does not close counts as tried but is left in place.
        if (!closed) continue;
        int done = 0;
        status = skv_remove_edge_by_ring_triangulation(kernel, &shell, &params, &done);
        if (status == SKV_OK && done) {
          ++removed;
          break;  // t is gone: on with the next tetrahedron
        }
      }
    }
    if (kernel->verbose > 9) skv_kernel_infof(kernel, "     optimizations : %ld / %ld \n", removed, tried);
    // A round without a removal ends the work early, since it leaves nothing new for another round
    // to look at.
    if (removed == 0) break;
    c = s;
  }
  skv_edge_shell_release(&shell);
  if (seen) qv::key_set_free(seen);
  skv_free_tetra_tag16b(kernel);
  return status;
}

}  // namespace

int skv_optimize_front_edges(skv_kernel *kernel, const skv_front_face *records, int count, int region) {
  if (count <= 0) return SKV_OK;
  return optimize_front_edges(
      kernel,
      [&](int mark) {
        // Both the corners of the front faces and their candidates count as front vertices. A
        // candidate of 0 means none and must not be used as an index.
        for (int r = 0; r < count; ++r) {
          for (int v : records[r].vertex) kernel->vertex_marks[v] = mark;
          if (records[r].candidate_vertex != 0) kernel->vertex_marks[records[r].candidate_vertex] = mark;
        }
      },
      region);
}

int skv_optimize_prism_front_edges(skv_kernel *kernel, const skv_prism_face *records, int count, int region) {
  if (count <= 0) return SKV_OK;
  return optimize_front_edges(
      kernel,
      [&](int mark) {
        for (int r = 0; r < count; ++r) {
          for (int v : records[r].vertex) kernel->vertex_marks[v] = mark;
          // All three slots are read whatever the record's kind, so an unused slot has to hold
          // vertex 0.
          for (const skv_prism_candidate &c : records[r].candidate)
            if (c.vertex != 0) kernel->vertex_marks[c.vertex] = mark;
        }
      },
      region);
}
