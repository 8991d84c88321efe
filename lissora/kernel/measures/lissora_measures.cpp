// Measurements of a surface, one value (or one metric) a vertex.

#include "lissora/kernel/measures/lissora_measures.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "common/numerics/vec.h"

namespace lsr {

namespace {

const char *const kKinds[] = {"quality",          "eigen_metric",        "proximity",      "Gaussian_curvatures",
                              "face_coplanarity", "vertex_degree",       "average_edge_length", "average_radius",
                              "gradation_check",  "map_check"};

const double kPi = std::acos(-1.0);

// Aspect ratio of a triangle, 1 when equilateral, larger when worse, a huge
// value when flat.
double triangle_quality(const double *a, const double *b, const double *c) {
  const double area2 = qv::triangle_cross_norm(a, b, c);
  const double sum = qv::dist2_3(a, b) + qv::dist2_3(b, c) + qv::dist2_3(c, a);
  if (!(area2 > 0)) return 1e30;
  return sum / (2.0 * std::sqrt(3.0) * area2);
}

// What the measurements share: neighbours, incident triangles, normals.
struct topology {
  std::vector<std::vector<int>> neighbours, triangles;
  std::vector<qv::vec3> face_normals, vertex_normals;  // unit
  explicit topology(const surface &s) {
    const int n = s.vertex_count();
    neighbours.resize(n);
    triangles.resize(n);
    vertex_normals.assign(n, qv::vec3{0, 0, 0});
    std::vector<std::set<int>> sets(n);
    for (std::size_t t = 0; t < s.triangles.size(); ++t) {
      const auto &v = s.triangles[t];
      const qv::vec3 area = qv::triangle_normal(qv::vec3::of(s.point(v[0])), qv::vec3::of(s.point(v[1])),
                                                qv::vec3::of(s.point(v[2])));
      face_normals.push_back(qv::normalized(area));
      for (int k = 0; k < 3; ++k) {
        sets[v[k]].insert(v[(k + 1) % 3]);
        sets[v[k]].insert(v[(k + 2) % 3]);
        triangles[v[k]].push_back(static_cast<int>(t));
        vertex_normals[v[k]] += area;
      }
    }
    for (int i = 0; i < n; ++i) {
      neighbours[i].assign(sets[i].begin(), sets[i].end());
      vertex_normals[i] = qv::normalized(vertex_normals[i]);
    }
  }
};

// Size of the field at vertex v along the direction of edge e (a metric's
// unit length there).
double size_along(const size_field &f, int v, const double *a, const double *b) {
  if (!f.anisotropic) return f.values[static_cast<std::size_t>(v)];
  const double l = metric_length(&f.values[6 * static_cast<std::size_t>(v)], a, b);
  return l > 0 ? std::sqrt(qv::dist2_3(a, b)) / l : 0;
}

// Distance along the surface's normal at `origin` (both ways) to the first
// triangle it meets, -1 when it meets none.
double ray_hit(const surface &s, int t, const double origin[3], const qv::vec3 &d) {
  const auto &tri = s.triangles[static_cast<std::size_t>(t)];
  const qv::vec3 a = qv::vec3::of(s.point(tri[0])), e1 = qv::vec3::of(s.point(tri[1])) - a,
                 e2 = qv::vec3::of(s.point(tri[2])) - a;
  const qv::vec3 p = qv::cross(d, e2);
  const double det = qv::dot(e1, p);
  if (std::fabs(det) < 1e-300) return -1;
  const qv::vec3 o = qv::vec3::of(origin) - a;
  const double u = qv::dot(o, p) / det;
  if (u < 0 || u > 1) return -1;
  const qv::vec3 q = qv::cross(o, e1);
  const double v = qv::dot(d, q) / det;
  if (v < 0 || u + v > 1) return -1;
  return std::fabs(qv::dot(e2, q) / det);
}

// The gap across: from each vertex along its normal, inwards or outwards,
// the distance to the first triangle off its ring (the bounding box's
// diagonal when the line meets none).
bool proximity(const surface &s, const topology &top, std::vector<double> &value) {
  locator near;
  if (!near.build(s)) return false;
  const qv::bucket_grid<3, int> &grid = near.grid();
  const double span = near.span();
  value.assign(static_cast<std::size_t>(s.vertex_count()), span);
  for (int v = 0; v < s.vertex_count(); ++v) {
    const qv::vec3 n = top.vertex_normals[v];
    double best = 1e300;
    // Boxes round the points of the line at growing distances.
    for (double r = span / 16, searched = 0; searched < 2 * span && best > searched; searched = r, r *= 2) {
      grid.for_each_near(s.point(v), r, [&](int t) {
        const auto &tri = s.triangles[static_cast<std::size_t>(t)];
        if (tri[0] == v || tri[1] == v || tri[2] == v) return true;
        const double d = ray_hit(s, t, s.point(v), n);
        if (d > 0) best = std::min(best, d);
        return true;
      });
    }
    if (best < 1e300) value[v] = best;
  }
  return true;
}

}  // namespace

bool is_measure(const char *kind) {
  bool known = false;
  for (const char *k : kKinds) known = known || std::strcmp(k, kind) == 0;
  return known;
}

bool measure(const char *kind, const surface &r, const size_field &f, std::vector<double> &value) {
  const int n = r.vertex_count();
  const topology top(r);
  const bool metric = std::strcmp(kind, "eigen_metric") == 0;
  value.assign(static_cast<std::size_t>(n) * (metric ? 6 : 1), 0.0);

  if (metric) {
    for (int v = 0; v < n; ++v) {
      double *m = &value[6 * static_cast<std::size_t>(v)];
      if (f.anisotropic) {
        std::copy_n(&f.values[6 * static_cast<std::size_t>(v)], 6, m);
      } else {
        const double h = f.values[static_cast<std::size_t>(v)], d = h > 0 ? 1 / (h * h) : 0;
        m[0] = m[2] = m[5] = d;
      }
    }
  } else if (std::strcmp(kind, "quality") == 0) {
    // The worst aspect ratio of the vertex's triangles.
    for (int v = 0; v < n; ++v)
      for (int t : top.triangles[v]) {
        const auto &tri = r.triangles[static_cast<std::size_t>(t)];
        value[v] = std::max(value[v], triangle_quality(r.point(tri[0]), r.point(tri[1]), r.point(tri[2])));
      }
  } else if (std::strcmp(kind, "vertex_degree") == 0) {
    for (int v = 0; v < n; ++v) value[v] = static_cast<double>(top.neighbours[v].size());
  } else if (std::strcmp(kind, "average_edge_length") == 0) {
    for (int v = 0; v < n; ++v) {
      for (int w : top.neighbours[v]) value[v] += std::sqrt(qv::dist2_3(r.point(v), r.point(w)));
      if (!top.neighbours[v].empty()) value[v] /= static_cast<double>(top.neighbours[v].size());
    }
  } else if (std::strcmp(kind, "Gaussian_curvatures") == 0) {
    // Angle defect over a third of the vertex's triangles' area.
    for (int v = 0; v < n; ++v) {
      double angles = 0, area = 0;
      for (int t : top.triangles[v]) {
        const auto &tri = r.triangles[static_cast<std::size_t>(t)];
        const int k = tri[0] == v ? 0 : tri[1] == v ? 1 : 2;
        const qv::vec3 p = qv::vec3::of(r.point(v)), a = qv::vec3::of(r.point(tri[(k + 1) % 3])) - p,
                       b = qv::vec3::of(r.point(tri[(k + 2) % 3])) - p;
        angles += std::acos(std::clamp(qv::dot(a, b) / (qv::norm(a) * qv::norm(b)), -1.0, 1.0));
        area += qv::norm(qv::cross(a, b)) / 2;
      }
      value[v] = area > 0 ? (2 * kPi - angles) / (area / 3) : 0;
    }
  } else if (std::strcmp(kind, "face_coplanarity") == 0) {
    // The largest angle, in degrees, between the normals of two triangles
    // sharing an edge at the vertex: 0 where its faces are coplanar.
    for (int v = 0; v < n; ++v)
      for (std::size_t i = 0; i < top.triangles[v].size(); ++i)
        for (std::size_t j = i + 1; j < top.triangles[v].size(); ++j) {
          const auto &a = r.triangles[static_cast<std::size_t>(top.triangles[v][i])];
          const auto &b = r.triangles[static_cast<std::size_t>(top.triangles[v][j])];
          int shared = 0;
          for (int x : a)
            for (int y : b) shared += x == y;
          if (shared < 2) continue;
          const double c = qv::dot(top.face_normals[static_cast<std::size_t>(top.triangles[v][i])],
                                   top.face_normals[static_cast<std::size_t>(top.triangles[v][j])]);
          value[v] = std::max(value[v], std::acos(std::clamp(c, -1.0, 1.0)) * 180 / kPi);
        }
  } else if (std::strcmp(kind, "average_radius") == 0) {
    // The mean, over the vertex's edges, of the radius of the circle through
    // both ends tangent to the surface at the vertex; the bounding box's
    // diagonal where the surface is flat.
    double lo[3], hi[3];
    bounds(r, lo, hi);
    const double cap = std::sqrt(qv::dist2_3(lo, hi));
    for (int v = 0; v < n; ++v) {
      for (int w : top.neighbours[v]) {
        const qv::vec3 e = qv::vec3::of(r.point(w)) - qv::vec3::of(r.point(v));
        const double across = std::fabs(qv::dot(e, top.vertex_normals[v]));
        value[v] += across > 0 ? std::min(cap, qv::dot(e, e) / (2 * across)) : cap;
      }
      if (!top.neighbours[v].empty()) value[v] /= static_cast<double>(top.neighbours[v].size());
    }
  } else if (std::strcmp(kind, "gradation_check") == 0) {
    // The largest ratio of the sizes at the two ends of the vertex's edges
    // (1 where the sizes do not change).
    for (int v = 0; v < n; ++v) {
      value[v] = 1;
      for (int w : top.neighbours[v]) {
        const double a = size_along(f, v, r.point(v), r.point(w)), b = size_along(f, w, r.point(v), r.point(w));
        if (a > 0 && b > 0) value[v] = std::max(value[v], std::max(a / b, b / a));
      }
    }
  } else if (std::strcmp(kind, "map_check") == 0) {
    // The mean length of the vertex's edges in the size map (1 is on size).
    for (int v = 0; v < n; ++v) {
      for (int w : top.neighbours[v]) {
        const double a = size_along(f, v, r.point(v), r.point(w)), b = size_along(f, w, r.point(v), r.point(w));
        const double l = std::sqrt(qv::dist2_3(r.point(v), r.point(w)));
        value[v] += a > 0 && b > 0 ? l * 0.5 * (1 / a + 1 / b) : 0;
      }
      if (!top.neighbours[v].empty()) value[v] /= static_cast<double>(top.neighbours[v].size());
    }
  } else {  // proximity
    return proximity(r, top, value);
  }
  return true;
}

void skewness(const surface &s, double &mean, double &worst) {
  double sum = 0;
  worst = 0;
  for (const auto &t : s.triangles) {
    const double *p[3] = {s.point(t[0]), s.point(t[1]), s.point(t[2])};
    double lo = 180, hi = 0;
    for (int k = 0; k < 3; ++k) {
      const qv::vec3 a = qv::vec3::of(p[(k + 1) % 3]) - qv::vec3::of(p[k]),
                     b = qv::vec3::of(p[(k + 2) % 3]) - qv::vec3::of(p[k]);
      const double c = qv::dot(a, b) / (qv::norm(a) * qv::norm(b));
      const double angle = std::acos(std::clamp(c, -1.0, 1.0)) * 180 / std::acos(-1.0);
      lo = std::min(lo, angle), hi = std::max(hi, angle);
    }
    const double skew = std::max((hi - 60) / 120, (60 - lo) / 60);
    worst = std::max(worst, skew);
    sum += skew;
  }
  mean = sum / static_cast<double>(s.triangles.size());
}

}  // namespace lsr
