/*
 * Turns a mesh into plain zero-based vertex and triangle arrays and back, and counts the defects
 * of such a surface. The topological checks compare the directions in which triangles run along
 * their common sides, while the geometric ones measure vertex distances, signed volume and
 * crossings. Crossing candidates come from a uniform grid and are then settled by testing the
 * sides of each triangle against the other. A separate check compares two sets of vertices under a
 * translation. The functions share no state, and findings are returned as counts rather than
 * raised as test failures.
 */
#include "programs/demo/tests/surface_checker.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <utility>

namespace demo_test {
namespace {

vec3 sub(const vec3 &a, const vec3 &b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
vec3 cross(const vec3 &a, const vec3 &b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const vec3 &a, const vec3 &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Whether segment pq meets triangle abc (touching counts, within eps).
bool segment_meets_triangle(const vec3 &p, const vec3 &q, const vec3 &a, const vec3 &b, const vec3 &c,
                            double eps) {
  // The normal is left unnormalised, so dp and dq are true distances multiplied by its length.
  // That is why each tolerance below is multiplied by scale.
  const vec3 n = cross(sub(b, a), sub(c, a));
  const double dp = dot(n, sub(p, a)), dq = dot(n, sub(q, a));
  const double scale = std::sqrt(dot(n, n));
  // A triangle of zero area has no plane to cross.
  if (scale == 0.0) return false;
  if ((dp > eps * scale && dq > eps * scale) || (dp < -eps * scale && dq < -eps * scale)) return false;
  if (std::abs(dp - dq) <= eps * scale) return false;  // parallel: left to the other triangle's sides
  // Where the segment cuts the plane: dp = 2 and dq = -6 give t = 0.25. The parallel test above
  // keeps the divisor away from zero.
  const double t = dp / (dp - dq);
  const vec3 x = {p[0] + t * (q[0] - p[0]), p[1] + t * (q[1] - p[1]), p[2] + t * (q[2] - p[2])};
  const vec3 corners[3] = {a, b, c};
  for (int k = 0; k < 3; ++k) {
    const vec3 &u = corners[k], &v = corners[(k + 1) % 3];
    // The product is the distance of x from side uv, positive inwards, times the lengths of uv and
    // n, so eps is scaled by both. Reversing the triangle flips n as well, so the winding does not
    // matter.
    if (dot(cross(sub(v, u), sub(x, u)), n) < -eps * scale * std::sqrt(dot(sub(v, u), sub(v, u))))
      return false;
  }
  return true;
}

struct box {
  vec3 lo, hi;
};

box bounds(const surface &s, const std::array<int, 3> &t) {
  box b{s.vertices[t[0]], s.vertices[t[0]]};
  for (int v : t)
    for (int k = 0; k < 3; ++k) {
      b.lo[k] = std::min(b.lo[k], s.vertices[v][k]);
      b.hi[k] = std::max(b.hi[k], s.vertices[v][k]);
    }
  return b;
}

// Tests the three sides of each triangle against the other, because one triangle may pierce the
// other's interior without any of its own sides being crossed.
bool triangles_meet(const surface &s, const std::array<int, 3> &t, const std::array<int, 3> &u, double eps) {
  const auto &V = s.vertices;
  for (int k = 0; k < 3; ++k) {
    if (segment_meets_triangle(V[t[k]], V[t[(k + 1) % 3]], V[u[0]], V[u[1]], V[u[2]], eps)) return true;
    if (segment_meets_triangle(V[u[k]], V[u[(k + 1) % 3]], V[t[0]], V[t[1]], V[t[2]], eps)) return true;
  }
  return false;
}

}  // namespace

// Triangles come first and keep their order; each quadrangle then appends two. Indices from the
// mesh's triangle count onwards therefore no longer match mesh triangle numbers.
surface read_surface(quorvane_mesh_t *mesh) {
  surface s;
  int nv = 0, nt = 0;
  quorvane_mesh_get_vertex_count(mesh, &nv);
  quorvane_mesh_get_triangle_count(mesh, &nt);
  s.vertices.resize(nv);
  for (int i = 0; i < nv; ++i) quorvane_mesh_get_vertex_coordinates(mesh, i + 1, s.vertices[i].data());
  s.triangles.resize(nt);
  for (int i = 0; i < nt; ++i) {
    int v[3] = {0, 0, 0};
    quorvane_mesh_get_triangle_vertices(mesh, i + 1, v);
    s.triangles[i] = {v[0] - 1, v[1] - 1, v[2] - 1};
  }
  // A quadrangle is checked as its two triangles on the diagonal from its first corner.
  int nq = 0;
  quorvane_mesh_get_quadrangle_count(mesh, &nq);
  for (int i = 0; i < nq; ++i) {
    int v[4] = {0, 0, 0, 0};
    quorvane_mesh_get_quadrangle_vertices(mesh, i + 1, v);
    // Both halves keep the quadrangle's winding, so their common diagonal is run in opposite ways
    // and adds no defect: corners 5 6 7 8 become {4, 5, 6} and {4, 6, 7}.
    s.triangles.push_back({v[0] - 1, v[1] - 1, v[2] - 1});
    s.triangles.push_back({v[0] - 1, v[2] - 1, v[3] - 1});
  }
  return s;
}

// Writes the zero-based arrays back with numbers from 1, setting each count before the entries it
// covers. Quadrangles split by read_surface come back as triangles.
quorvane_mesh_t *make_mesh(quorvane_context_t *context, const surface &s) {
  quorvane_mesh_t *mesh = quorvane_mesh_new_in_memory(context);
  quorvane_mesh_set_vertex_count(mesh, static_cast<int>(s.vertices.size()));
  for (std::size_t i = 0; i < s.vertices.size(); ++i)
    quorvane_mesh_set_vertex_coordinates(mesh, static_cast<int>(i) + 1, s.vertices[i].data());
  quorvane_mesh_set_triangle_count(mesh, static_cast<int>(s.triangles.size()));
  for (std::size_t i = 0; i < s.triangles.size(); ++i) {
    const int v[3] = {s.triangles[i][0] + 1, s.triangles[i][1] + 1, s.triangles[i][2] + 1};
    quorvane_mesh_set_triangle_vertices(mesh, static_cast<int>(i) + 1, v);
  }
  return mesh;
}

// Diagonal of the bounding box, 0 without vertices; check_surface derives its crossing tolerance
// from it.
double diagonal(const surface &s) {
  if (s.vertices.empty()) return 0.0;
  vec3 lo = s.vertices[0], hi = s.vertices[0];
  for (const vec3 &v : s.vertices)
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], v[k]);
      hi[k] = std::max(hi[k], v[k]);
    }
  const vec3 d = sub(hi, lo);
  return std::sqrt(dot(d, d));
}

std::string surface_report::text() const {
  std::ostringstream out;
  out << "free " << free_sides << ", non-manifold " << non_manifold_sides << ", misoriented "
      << misoriented_sides << ", crossing " << crossing_pairs << ", off surface " << off_surface
      << ", volume " << volume;
  return out.str();
}

// The tolerance applies only to the vertices' distance from the expected surface; crossings use
// their own eps. Volume is positive when the triangles of a closed surface face outwards.
surface_report check_surface(const surface &s, const distance_fn &distance, double tolerance) {
  surface_report r;
  // Each side with the ways its triangles run along it (+1 low to high).
  std::map<std::pair<int, int>, std::vector<int>> sides;
  for (const auto &t : s.triangles)
    for (int k = 0; k < 3; ++k) {
      const int a = t[k], b = t[(k + 1) % 3];
      // Ordering the pair brings both neighbours to one key, and the sign keeps the direction.
      // Triangles {0, 1, 2} and {0, 2, 3} store -1 and +1 under (0, 2), which is a consistent
      // pair.
      sides[{std::min(a, b), std::max(a, b)}].push_back(a < b ? 1 : -1);
    }
  for (const auto &[side, ways] : sides) {
    // A side falls under at most one of these counts: orientation is judged only where exactly two
    // triangles meet.
    if (ways.size() == 1) ++r.free_sides;
    if (ways.size() > 2) ++r.non_manifold_sides;
    if (ways.size() == 2 && ways[0] == ways[1]) ++r.misoriented_sides;
  }
  for (const auto &t : s.triangles) {
    const vec3 &a = s.vertices[t[0]], &b = s.vertices[t[1]], &c = s.vertices[t[2]];
    r.volume += dot(a, cross(b, c)) / 6.0;
  }
  for (const vec3 &v : s.vertices)
    if (distance(v) > tolerance) ++r.off_surface;

  // Relative to the model's size, with a floor for models smaller than 1: a diagonal of 30 gives
  // 3e-11.
  const double eps = 1e-12 * std::max(diagonal(s), 1.0);
  std::vector<box> boxes;
  for (const auto &t : s.triangles) boxes.push_back(bounds(s, t));
  // Candidate pairs from a grid of cells about twice a triangle's box: each
  // triangle listed in the cells its box covers, a pair looked at only in
  // the first cell both cover, so once.
  if (s.triangles.empty()) return r;
  vec3 lo = boxes[0].lo, hi = boxes[0].hi;
  double extent = 0;
  for (const box &b : boxes)
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], b.lo[k]);
      hi[k] = std::max(hi[k], b.hi[k]);
      extent += b.hi[k] - b.lo[k];
    }
  // Extent sums the box sides over all three axes, so 100 boxes with a sum of 300 have a mean side
  // of 1 and get cells of 2. The eps floor prevents a division by zero when every box is a point.
  const double cell = std::max(2 * extent / (3 * static_cast<double>(boxes.size())), eps);
  std::array<long, 3> cells{};
  // The added 1 gives a flat axis one cell. The cap of 1024 per axis keeps the combined key below
  // 2^30, within even a 32-bit long.
  for (int k = 0; k < 3; ++k) cells[k] = std::min(static_cast<long>((hi[k] - lo[k]) / cell) + 1, 1024L);
  auto index = [&](double x, int k) {
    // The eps avoids 0 / 0 on a flat axis, and the clamp takes in boxes widened past the grid's
    // ends. With lo 0, hi 10 and 5 cells, x = 4.2 falls in cell 2 and x = 10 in cell 4.
    return std::clamp(static_cast<long>((x - lo[k]) / (hi[k] - lo[k] + eps) * cells[k]), 0L, cells[k] - 1);
  };
  auto range = [&](const box &b, int k) { return std::make_pair(index(b.lo[k] - eps, k), index(b.hi[k] + eps, k)); };
  std::map<long, std::vector<std::size_t>> grid;
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const auto [x0, x1] = range(boxes[i], 0);
    const auto [y0, y1] = range(boxes[i], 1);
    const auto [z0, z1] = range(boxes[i], 2);
    for (long x = x0; x <= x1; ++x)
      for (long y = y0; y <= y1; ++y)
        for (long z = z0; z <= z1; ++z) grid[(x * cells[1] + y) * cells[2] + z].push_back(i);
  }
  for (const auto &[key, members] : grid)
    for (std::size_t m = 0; m < members.size(); ++m)
      for (std::size_t n = m + 1; n < members.size(); ++n) {
        const std::size_t i = members[m], j = members[n];
        // On each axis the first common cell is the larger of the two lower ends: ranges 2 to 5
        // and 4 to 7 first meet in 4. Both triangles are listed there, so skipping other cells
        // loses no pair.
        const long first[3] = {std::max(range(boxes[i], 0).first, range(boxes[j], 0).first),
                               std::max(range(boxes[i], 1).first, range(boxes[j], 1).first),
                               std::max(range(boxes[i], 2).first, range(boxes[j], 2).first)};
        if ((first[0] * cells[1] + first[1]) * cells[2] + first[2] != key) continue;
        const auto &t = s.triangles[i], &u = s.triangles[j];
        bool apart = false;
        for (int k = 0; k < 3; ++k)
          apart = apart || boxes[i].hi[k] < boxes[j].lo[k] - eps || boxes[j].hi[k] < boxes[i].lo[k] - eps;
        if (apart) continue;
        // Sharing is decided by index, so triangles that touch at coincident but separately
        // numbered vertices are still tested.
        bool shared = false;
        for (int a : t)
          for (int b : u) shared = shared || a == b;
        // Neighbours meet at their common vertices by construction.
        if (shared) continue;
        if (triangles_meet(s, t, u, eps)) ++r.crossing_pairs;
      }
  return r;
}

// Counts the vertices of a without a partner in b after adding shift, plus those of b without one
// in a after subtracting it. With shift (0, 0, 10), (1, 2, 0) needs a partner near (1, 2, 10), and
// the reverse. Two empty sets give 0, so a caller must make sure that the predicates select
// something.
int unmatched_cap_vertices(const surface &s, const std::function<bool(const vec3 &)> &on_a,
                           const std::function<bool(const vec3 &)> &on_b, const vec3 &shift,
                           double tolerance) {
  std::vector<vec3> a, b;
  for (const vec3 &v : s.vertices) {
    if (on_a(v)) a.push_back(v);
    if (on_b(v)) b.push_back(v);
  }
  auto unmatched = [&](const std::vector<vec3> &from, const std::vector<vec3> &to, double sign) {
    int n = 0;
    for (const vec3 &v : from) {
      const vec3 image = {v[0] + sign * shift[0], v[1] + sign * shift[1], v[2] + sign * shift[2]};
      // Any vertex within tolerance will do, and one may serve several images; the pass in the
      // other direction finds extra vertices that have no counterpart.
      const bool found = std::any_of(to.begin(), to.end(), [&](const vec3 &w) {
        const vec3 d = sub(w, image);
        return std::sqrt(dot(d, d)) <= tolerance;
      });
      if (!found) ++n;
    }
    return n;
  };
  return unmatched(a, b, 1.0) + unmatched(b, a, -1.0);
}

}  // namespace demo_test
