#include "hybrid/kernel/normals/hyb_normals.h"
#include "hybrid/kernel/output/hyb_imprint.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/numerics/vec.h"
#include "quorvane/alloc.h"

namespace {

using qv::vec3;

// ---------------------------------------------------------------------------
// newton3 on the matrix divided by its largest entry.

struct cubic {
  double alpha, beta, gamma;
  double at(double x) const { return ((x + alpha) * x + beta) * x + gamma; }
  double slope(double x) const { return (3 * x + 2 * alpha) * x + beta; }
};

vec3 row(const double *a, int i, double lambda) {
  vec3 r = vec3::of(a + 3 * i);
  if (i == 0) r.x -= lambda;
  if (i == 1) r.y -= lambda;
  if (i == 2) r.z -= lambda;
  return r;
}

// The unit vector of the kernel of (A - lambda I): the longest cross product
// of two of its rows, ties going to the later candidate.
void kernel_vector(const double *a, double lambda, double *out) {
  const vec3 r0 = row(a, 0, lambda), r1 = row(a, 1, lambda), r2 = row(a, 2, lambda);
  const vec3 candidates[3] = {qv::cross(r0, r2), qv::cross(r0, r1), qv::cross(r1, r2)};
  int best = 0;
  for (int c = 1; c < 3; ++c)
    if (qv::norm2(candidates[c]) >= qv::norm2(candidates[best])) best = c;
  (candidates[best] / qv::norm(candidates[best])).store(out);
}

int no_root(double fx) {
  std::fprintf(stderr, "  ## ERR 9102, newton3, no root found (fx %E).\n", fx);
  return 0;
}

}  // namespace

int newton3(const double a_in[9], double eigenvalues[3], double eigenvectors[3][3]) {
  for (int i = 0; i < 3; ++i) {
    eigenvalues[i] = a_in[4 * i];
    for (int j = 0; j < 3; ++j) eigenvectors[i][j] = i == j;
  }
  double s = 0;
  for (int i = 0; i < 9; ++i) s = std::fmax(s, std::fabs(a_in[i]));
  if (s < 5e-6) return 1;
  double a[9];
  for (int i = 0; i < 9; ++i) a[i] = a_in[i] / s;
  const double off = std::fmax(std::fabs(a[1]), std::fmax(std::fabs(a[2]), std::fmax(std::fabs(a[3]),
                     std::fmax(std::fabs(a[5]), std::fmax(std::fabs(a[6]), std::fabs(a[7]))))));
  if (off < 1e-15) return 1;
  const double det = a[0] * (a[4] * a[8] - a[5] * a[7]) - a[1] * (a[3] * a[8] - a[5] * a[6]) +
                     a[2] * (a[3] * a[7] - a[4] * a[6]);
  const cubic p{-(a[0] + a[4] + a[8]), a[0] * a[4] - a[1] * a[3] + a[0] * a[8] - a[2] * a[6] + a[4] * a[8] - a[5] * a[7],
                -det};
  const double q = 2 * p.alpha, y = q * q - 12 * p.beta, z = 1e-10 * q * q;
  double lambda[3];
  bool double_root = false;
  if (y > z) {
    const double j = (std::sqrt(y) - q) / 6, k = (-q - std::sqrt(y)) / 6;
    if (std::fabs(p.at(j)) < 1e-15) {
      lambda[0] = lambda[1] = j;
      lambda[2] = -2 * j - p.alpha;
      if (std::fabs(p.at(lambda[2])) > 1e-10) return 0;
      double_root = true;
    } else if (std::fabs(p.at(k)) < 1e-15) {
      lambda[0] = lambda[1] = k;
      lambda[2] = -2 * k - p.alpha;
      double_root = true;
    }
  } else if (std::fabs(y) < z) {
    const double triple = -p.alpha / 3;
    if (std::fabs(p.at(triple)) > 1e-10) return 0;
    for (int i = 0; i < 3; ++i) eigenvalues[i] = triple * s;
    return 3;
  } else {
    return 0;
  }
  if (double_root) {
    kernel_vector(a, lambda[2], eigenvectors[2]);
    const vec3 r0 = row(a, 0, lambda[2]), r1 = row(a, 1, lambda[2]);
    const vec3 e1 = qv::norm2(r0) > qv::norm2(r1) ? r0 : r1;
    (e1 / qv::norm(e1)).store(eigenvectors[0]);
    const vec3 e2 = qv::cross(vec3::of(eigenvectors[2]), vec3::of(eigenvectors[0]));
    (e2 / qv::norm(e2)).store(eigenvectors[1]);
    for (int i = 0; i < 3; ++i) eigenvalues[i] = lambda[i] * s;
    return 2;
  }
  // Three distinct roots: Newton from the inflection point, then the quadratic.
  double x = -p.alpha / 3, next = x;
  bool found = false;
  for (int step = 0; step < 50 && !found; ++step) {
    next = x - p.at(x) / p.slope(x);
    if (std::fabs(p.at(next)) < 1e-15) {
      found = true;
    } else if (std::fabs((next - x) / next) < 1e-10) {
      if (std::fabs(p.at(next)) > 1e-10) return no_root(p.at(next));
      found = true;
    }
    x = next;
  }
  if (!found && !(std::fabs(p.at(next)) <= 1e-10)) return no_root(p.at(next));
  lambda[0] = next;
  const double mu = lambda[0] + p.alpha;
  const double d = mu * mu - 4 * (lambda[0] * mu + p.beta);
  if (!(d > 0)) {
    std::fprintf(stderr, "  ## ERR 9103, newton3, det = 0.\n");
    return 0;
  }
  lambda[1] = (std::sqrt(d) - mu) / 2;
  lambda[2] = (-mu - std::sqrt(d)) / 2;
  for (int i = 0; i < 3; ++i) {
    kernel_vector(a, lambda[i], eigenvectors[i]);
    eigenvalues[i] = lambda[i] * s;
  }
  return 1;
}

namespace {

vec3 position(const kmesh *k, int v) {
  const hyb_vertex_record &r = k->vertices[v];
  return {r.x, r.y, r.z};
}

vec3 unit_or_zero(vec3 n) {
  const double length = qv::norm(n);
  return length > 0 ? n / length : n;
}

struct face_view {
  const int *c;
  int corners;
  int tag;
};

face_view boundary_face(const kmesh *k, int f) {
  if (f < k->triangle_count) {
    const hyb_face_record &r = k->triangles[f];
    return {r.v + kHybFaceVertex, 3, r.v[kHybFaceRef]};
  }
  const hyb_face_record &r = k->quadrangles[f - k->triangle_count];
  return {r.v + kHybFaceVertex, 4, r.v[kHybFaceRef]};
}

vec3 face_unit_normal(const kmesh *k, const int *c) {
  return unit_or_zero(qv::triangle_normal(position(k, c[0]), position(k, c[1]), position(k, c[2])));
}

// Interior angle in degrees between the edges a and b leaving a corner; 90
// when one has no length.
double corner_angle(vec3 a, vec3 b) {
  const double s = qv::norm2(a) * qv::norm2(b);
  if (!(s > 0)) return 90;
  double cosine = qv::dot(a, b) / std::sqrt(s);
  cosine = cosine < -1 ? -1 : cosine > 1 ? 1 : cosine;
  return std::acos(cosine) * 180 / M_PI;
}

// Vertex -> incident non-excluded faces (triangles first, in storage order)
// as compressed rows.
struct incidence {
  int *start = nullptr;  // vertex_count + 1
  int *faces = nullptr;
  ~incidence() {
    quorvane_free(start);
    quorvane_free(faces);
  }
};

// Fills IN with the faces SKIP does not exclude (by tag); false when memory
// runs out.
template <typename Skip>
bool build_incidence(const kmesh *k, const Skip &skip, incidence &in) {
  const int nv = k->vertex_count, nf = k->triangle_count + k->quadrangle_count;
  in.start = static_cast<int *>(quorvane_calloc(static_cast<std::size_t>(nv) + 1, sizeof(int)));
  if (!in.start) return false;
  long long uses = 0;
  for (int f = 0; f < nf; ++f) {
    const face_view face = boundary_face(k, f);
    if (skip(face.tag)) continue;
    for (int i = 0; i < face.corners; ++i) ++in.start[face.c[i] + 1];
    uses += face.corners;
  }
  in.faces = static_cast<int *>(quorvane_calloc(static_cast<std::size_t>(uses > 0 ? uses : 1), sizeof(int)));
  int *fill = static_cast<int *>(quorvane_calloc(static_cast<std::size_t>(nv > 0 ? nv : 1), sizeof(int)));
  if (!in.faces || !fill) {
    quorvane_free(fill);
    return false;
  }
  for (int v = 0; v < nv; ++v) in.start[v + 1] += in.start[v];
  for (int f = 0; f < nf; ++f) {
    const face_view face = boundary_face(k, f);
    if (skip(face.tag)) continue;
    for (int i = 0; i < face.corners; ++i) in.faces[in.start[face.c[i]] + fill[face.c[i]]++] = f;
  }
  quorvane_free(fill);
  return true;
}


// Where the faces round v spread so far (a rim past ~150 degrees) that
// the least-squares offset x leans behind one of them or within 15 degrees
// of its plane, the column over that face inverts, or its top angle passes
// 165 degrees, at any height. Such a vector turns towards the direction
// farthest in front of its worst face (the centre of the faces' normal
// cone, by subgradient steps on the smallest cosine), at unit length, when
// that direction is better; every other vector stays as it is.
vec3 facing_every_face(const kmesh *k, const incidence &in, int v, vec3 x) {
  constexpr double kFacing = 0.26;  // sin 15 degrees: the 165-degree angle check
  const double length = std::sqrt(qv::norm2(x));
  if (!(length > 0) || in.start[v] == in.start[v + 1]) return x;
  auto worst_face = [&](vec3 d, vec3 *normal) {
    double worst = 2;
    for (int u = in.start[v]; u < in.start[v + 1]; ++u) {
      const vec3 n = face_unit_normal(k, boundary_face(k, in.faces[u]).c);
      const double c = qv::dot(n, d);
      if (c < worst) worst = c, *normal = n;
    }
    return worst;
  };
  vec3 n{};
  vec3 d = x / length;
  double worst = worst_face(d, &n);
  if (worst >= kFacing) return x;
  vec3 best = d;
  double best_worst = worst;
  for (int step = 0; step < 200; ++step) {
    const double rate = 0.5 / (1 + 0.1 * step);
    d = unit_or_zero(d + rate * (n - qv::dot(n, d) * d));
    if (qv::norm2(d) == 0) break;
    worst = worst_face(d, &n);
    if (worst > best_worst) best = d, best_worst = worst;
  }
  return best_worst > worst_face(x / length, &n) ? best : x;
}

// The offset vector of v over the faces IN gives it: the least-squares x
// with x . n_i = 1, over the eigen-directions the faces fix; WEIGHTED (its
// angle-weighted unit normal) where the solve fails.
vec3 offset_vector(const kmesh *k, const incidence &in, int v, int (*solve)(const double *, double *, double (*)[3]),
                   vec3 weighted) {
  double t[9] = {};
  vec3 b{};
  for (int u = in.start[v]; u < in.start[v + 1]; ++u) {
    const vec3 n = face_unit_normal(k, boundary_face(k, in.faces[u]).c);
    b += n;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) t[3 * i + j] += n[i] * n[j];
  }
  double lambda[3], e[3][3];
  vec3 x{};
  if (in.start[v] < in.start[v + 1]) {
    if (solve(t, lambda, e) == 0) {
      x = weighted;  // a failed solve keeps the weighted normal
    } else {
      int order[3] = {0, 1, 2};
      for (int i = 1; i < 3; ++i)
        for (int j = i; j > 0 && lambda[order[j - 1]] < lambda[order[j]]; --j) std::swap(order[j - 1], order[j]);
      const double l1 = lambda[order[0]], l2 = lambda[order[1]], l3 = lambda[order[2]];
      const int m = l2 < 0.003 * l1 ? 1 : l3 >= 0.003 * l1 ? 3 : 2;
      for (int r = 0; r < m; ++r) {
        const double l = lambda[order[r]];
        if (!(l > 0)) continue;
        const vec3 ek = vec3::of(e[order[r]]);
        x += ek * (qv::dot(ek, b) / l);
      }
    }
  }
  return facing_every_face(k, in, v, x);
}

}  // namespace

int hyb_point_in_front_of_vertex(const kmesh *k, int vertex, const double point[3]) {
  const vec3 d = vec3::of(point) - position(k, vertex), n = vec3::of(k->normals + 3 * vertex);
  const double ld = qv::norm(d), ln = qv::norm(n);
  if (!(ld > 0) || !(ln > 0)) return 0;
  return qv::dot(d / ld, n / ln) > 0;
}

void hyb_mark_concave_vertices(const kmesh *k, int *flags) {
  const int nf = k->triangle_count + k->quadrangle_count;
  for (int f = 0; f < nf; ++f) {
    const face_view face = boundary_face(k, f);
    vec3 g{};
    for (int i = 0; i < face.corners; ++i) g += position(k, face.c[i]);
    g = g / face.corners;
    double centroid[3];
    g.store(centroid);
    for (int i = 0; i < face.corners; ++i) flags[face.c[i]] = hyb_point_in_front_of_vertex(k, face.c[i], centroid);
  }
}

int hyb_compute_vertex_normals(kmesh *k, const hyb_normal_settings *settings) {
  const int nv = k->vertex_count;
  const int nf = k->triangle_count + k->quadrangle_count;
  if (nv <= 0 || !k->normals) return nv <= 0 ? 0 : -5;
  auto excluded = [&](int tag) {
    if (settings->imprint_mode == 0) return false;
    for (int i = 0; i < settings->imprint_tag_count; ++i)
      if (settings->imprint_tags[i] == tag) return true;
    return false;
  };
  // Scratch: count, angle sum, inverse-cosine sum, unit normals of step A, flags.
  auto *scratch = static_cast<double *>(quorvane_calloc(static_cast<std::size_t>(nv), 6 * sizeof(double)));
  auto *flags = static_cast<int *>(quorvane_calloc(static_cast<std::size_t>(nv), sizeof(int)));
  incidence in;
  if (!scratch || !flags || !build_incidence(k, excluded, in)) {
    quorvane_free(scratch);
    quorvane_free(flags);
    return -5;
  }
  double *count = scratch, *angle_sum = scratch + nv, *inverse_cosines = scratch + 2 * nv, *unit = scratch + 3 * nv;

  // A. Angle-weighted unit normal.
  double *normals = k->normals;
  for (int f = 0; f < nf; ++f) {
    const face_view face = boundary_face(k, f);
    if (excluded(face.tag)) continue;
    const vec3 n = face_unit_normal(k, face.c);
    for (int i = 0; i < face.corners; ++i) {
      const int v = face.c[i];
      const vec3 p = position(k, v);
      const vec3 before = position(k, face.c[(i + face.corners - 1) % face.corners]);
      const vec3 after = position(k, face.c[(i + 1) % face.corners]);
      const double theta = corner_angle(before - p, after - p);
      (vec3::of(normals + 3 * v) + theta * n).store(normals + 3 * v);
      angle_sum[v] += theta;
      count[v] += 1;
    }
  }
  for (int v = 0; v < nv; ++v) {
    if (count[v] == 0) continue;
    const vec3 n = unit_or_zero(vec3::of(normals + 3 * v) / angle_sum[v]);
    n.store(normals + 3 * v);
    n.store(unit + 3 * v);
  }

  // B. Offset mode: least squares of x . n_i = 1 over the kept directions.
  const auto solve = settings->eigen_solver ? settings->eigen_solver : newton3;
  if (settings->offset_mode)
    for (int v = 0; v < nv; ++v) offset_vector(k, in, v, solve, vec3::of(unit + 3 * v)).store(normals + 3 * v);

  // C. Vectors pulled into the plane of their imprint support face; at a
  // corner of two support planes, onto their common line, lengthened so
  // that the vector's share along itself is kept (unless it lies within
  // about 78 degrees of square to the line: then the first plane alone).
  // A column can slide on its side only where its vector, pulled into the
  // side's plane, runs into the side's own faces and keeps half its length:
  // where a wall meets the side at a concave edge the pulled vector runs off
  // the side into the volume (the side and the layers' sides would overlap
  // there), and where the two are nearly flat it comes out too short to
  // carry the column. Those vertices are taken off the side: their vector is
  // the offset of every face round them, side faces included, so that the
  // side stays where it is and the layers end on it as on a face without
  // layers. Their mark turns negative: no support face, but a vertex of the
  // side, whose flat records go after the filling.
  if (settings->imprint_mode != 0) {
    incidence all;
    if (!build_incidence(k, [](int) { return false; }, all)) {
      quorvane_free(scratch);
      quorvane_free(flags);
      return -5;
    }
    // Whether D, in the plane of the faces, points into one of v's side faces.
    auto into_side = [&](int v, vec3 d) {
      const vec3 p = position(k, v), du = unit_or_zero(d);
      for (int u = all.start[v]; u < all.start[v + 1]; ++u) {
        const face_view face = boundary_face(k, all.faces[u]);
        if (!excluded(face.tag)) continue;
        int i = 0;
        while (i < face.corners && face.c[i] != v) ++i;
        if (i == face.corners) continue;
        const vec3 e1 = unit_or_zero(position(k, face.c[(i + 1) % face.corners]) - p);
        const vec3 e2 = unit_or_zero(position(k, face.c[(i + face.corners - 1) % face.corners]) - p);
        const vec3 n = unit_or_zero(qv::cross(e1, e2));
        if (qv::norm2(n) == 0) continue;
        if (qv::dot(qv::cross(e1, du), n) >= -1e-6 && qv::dot(qv::cross(du, e2), n) >= -1e-6) return true;
      }
      return false;
    };
    for (int v = 0; v < nv; ++v) {
      int faces[2];
      const int support = hyb_imprint_support(k, k->vertices[v].aux, faces);
      if (support == 0) continue;
      const int s = faces[0];
      if (support == 2) {
        double m1[3], m2[3], o[3];
        if (hyb_imprint_face_plane(k, faces[0], m1, o) && hyb_imprint_face_plane(k, faces[1], m2, o)) {
          const vec3 line = qv::cross(vec3::of(m1), vec3::of(m2)), n = vec3::of(normals + 3 * v);
          const double l = qv::norm(line), along = l > 0 ? qv::dot(n, line) / l : 0, nn = qv::norm2(n);
          if (std::fabs(along) > 0.2 * std::sqrt(nn)) {
            ((nn / (along * l)) * line).store(normals + 3 * v);
            continue;
          }
        }
      }
      const bool tri = s < k->input_triangle_count;
      if (!tri && s - k->input_triangle_count >= k->input_quadrangle_count) continue;
      const int *c = tri ? k->input_triangles[s].v + kHybFaceVertex
                         : k->input_quadrangles[s - k->input_triangle_count].v + kHybFaceVertex;
      const vec3 c0 = position(k, c[0]);
      const vec3 m = qv::cross(position(k, c[2]) - c0, position(k, c[1]) - c0);
      const double m2 = qv::norm2(m);
      if (!(m2 > 0)) continue;
      const vec3 p = position(k, v), n = vec3::of(normals + 3 * v);
      const vec3 q = p + n;
      const double t = -qv::dot(q - c0, m) / m2;
      const vec3 foot = q + t * m;
      if (support == 1 && qv::norm2(n) > 0 &&
          (qv::norm2(foot - p) < 0.25 * qv::norm2(n) || !into_side(v, foot - p))) {
        vec3 x{};
        if (settings->offset_mode) {
          x = offset_vector(k, all, v, solve, unit_or_zero(n));
        } else {
          for (int u = all.start[v]; u < all.start[v + 1]; ++u) x += face_unit_normal(k, boundary_face(k, all.faces[u]).c);
          x = unit_or_zero(x);
        }
        x.store(normals + 3 * v);
        k->vertices[v].aux = -k->vertices[v].aux;  // taken off: no support, but on the side
        continue;
      }
      (foot - p).store(normals + 3 * v);
    }
    // A side face joining a vertex taken off the side to one whose column
    // slides on it (a side exported with no vertex inside it, its faces
    // running from a convex rim to a concave one) cannot carry both
    // columns: its element keeps the sliding corners on the plane while the
    // other corner leaves it, and the next layer's wall faces on the plane
    // run under its top. There the taken-off vertex grows no column (a zero
    // vector), so the walls' layers come down to it at the side. (Snapped
    // columns follow their strips.)
    for (int f = 0; f < nf && settings->imprint_mode == 1; ++f) {
      const face_view face = boundary_face(k, f);
      if (!excluded(face.tag)) continue;
      bool off = false, slides = false;
      for (int i = 0; i < face.corners; ++i) {
        const int c = face.c[i];
        off = off || k->vertices[c].aux < 0;
        slides = slides || (k->vertices[c].aux > 0 && qv::norm2(vec3::of(normals + 3 * c)) > 0);
      }
      if (!off || !slides) continue;
      for (int i = 0; i < face.corners; ++i)
        if (k->vertices[face.c[i]].aux < 0) vec3{}.store(normals + 3 * face.c[i]);
    }
  }

  // D. Average mode: lengthened by the mean 1/cos where a centroid lies in front.
  if (!settings->offset_mode) {
    for (int f = 0; f < nf; ++f) {
      const face_view face = boundary_face(k, f);
      if (excluded(face.tag)) continue;
      const vec3 n = face_unit_normal(k, face.c);
      for (int i = 0; i < face.corners; ++i) {
        const double c = qv::dot(vec3::of(normals + 3 * face.c[i]), n);
        if (c != 0) inverse_cosines[face.c[i]] += 1 / c;  // a zero cosine gives no term
      }
    }
    auto scale = [&](int v) { return count[v] != 0 && inverse_cosines[v] != 0 ? inverse_cosines[v] / count[v] : 1.0; };
    for (int v = 0; v < nv; ++v) (vec3::of(normals + 3 * v) * scale(v)).store(normals + 3 * v);
    hyb_mark_concave_vertices(k, flags);
    for (int v = 0; v < nv; ++v)
      if (flags[v] == 0) (vec3::of(normals + 3 * v) / scale(v)).store(normals + 3 * v);
  }
  quorvane_free(scratch);
  quorvane_free(flags);
  return 0;
}
