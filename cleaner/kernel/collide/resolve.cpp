#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <vector>

#include "cleaner/kernel/clean/pending.h"
#include "cleaner/kernel/clean/stl_bool.h"
#include "cleaner/kernel/collide/collide.h"
#include "cleaner/kernel/mesh/cut_triangulation.h"
#include "cleaner/kernel/collide/intersection.h"
#include "cleaner/kernel/collide/pair_lists.h"
#include "cleaner/kernel/collide/patch_remesh.h"
#include "cleaner/kernel/mesh/pnt_intersection.h"
#include "cleaner/kernel/mesh/maillage.h"
#include "cleaner/kernel/mesh/tables.h"
#include "common/containers/union_find.h"
#include "common/numerics/bucket_grid.h"
#include "common/numerics/packed_grid.h"
#include "common/numerics/vec.h"
#include "common/predicates/robust_predicates.h"
#include "common/support/page_release.h"

namespace {

// Sets of sides (point pairs, lower address first), of triangles and points.
using edge_set = cln_key_set<qv::pointer_pair_key>;
using address_set = cln_key_set<qv::pointer_key>;

// Orders pairs by first, then second member, without the library's synthesised comparison.
struct pair_less {
  template <class P>
  bool operator()(const P &a, const P &b) const {
    return a.first < b.first || (!(b.first < a.first) && a.second < b.second);
  }
};

qv::pointer_pair edge_key(const Stl_Point *p, const Stl_Point *q) {
  return p < q ? qv::pointer_pair{p, q} : qv::pointer_pair{q, p};
}

// The real triangles of the mesh with their corners in doubles.
inline std::uint64_t mix64(std::uint64_t x) { return cln_mix64(x); }

struct tri_set {
  std::vector<Stl_Triangle *> tris;
  std::vector<double> xyz;  // 9 per triangle
  // What the crossing search reads of the set (each triangle's corners:
  // the points and their coordinates), summed over its triangles in two
  // independent hashes: the same triangles in any order give the same print.
  std::uint64_t print[2] = {0, 0};
  Stl_Maillage *mesh = nullptr;

  // Without coordinates the set serves the pair search only, which reads
  // the corners from the points (72 bytes a triangle fewer at its peak).
  void load(Stl_Maillage &m, bool coordinates = true) {
    mesh = &m;
    tris.clear();
    xyz.clear();
    xyz.shrink_to_fit();
    print[0] = print[1] = 0;
    // Room for every triangle of the pool at once: grown by doubling, the
    // coordinates took up to twice their size at the search's peak.
    tris.reserve(static_cast<std::size_t>(m.triangles.liveCount));
    if (coordinates) xyz.reserve(9 * static_cast<std::size_t>(m.triangles.liveCount));
    cln_pool_iter it;
    cln_pool_iter_init(&it, &m.triangles);
    while (auto *t = static_cast<Stl_Triangle *>(cln_pool_iter_next(&it))) {
      if (!t->vertex[1] || !t->real()) continue;
      tris.push_back(t);
      std::uint64_t h[2] = {0x243F6A8885A308D3ull, 0x13198A2E03707344ull};
      for (int k = 0; k < 3; ++k) {
        const Stl_Point *p = t->vertex[k];
        if (coordinates) {
          xyz.push_back(p->x);
          xyz.push_back(p->y);
          xyz.push_back(p->z);
        }
        std::uint32_t bits[3];
        std::memcpy(bits, &p->x, sizeof(float));
        std::memcpy(bits + 1, &p->y, sizeof(float));
        std::memcpy(bits + 2, &p->z, sizeof(float));
        const std::uint64_t words[2] = {static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p)) ^ bits[2],
                                        static_cast<std::uint64_t>(bits[0]) << 32 | bits[1]};
        for (const std::uint64_t w : words) {
          h[0] = mix64(h[0] ^ w);
          h[1] = mix64(h[1] + w * 0x9E3779B97F4A7C15ull);
        }
      }
      print[0] += h[0];
      print[1] += h[1];
    }
  }
  // The corners in doubles for a set loaded without them.
  void add_coordinates() {
    if (!xyz.empty()) return;
    xyz.reserve(9 * tris.size());
    for (const Stl_Triangle *t : tris)
      for (int k = 0; k < 3; ++k) {
        const Stl_Point *p = t->vertex[k];
        xyz.push_back(p->x);
        xyz.push_back(p->y);
        xyz.push_back(p->z);
      }
  }
  const double *corner(std::size_t i, int k) const { return &xyz[9 * i + 3 * static_cast<std::size_t>(k)]; }
  // The three corners of triangle i, with or without stored coordinates.
  void corners(std::size_t i, double *out) const {
    if (!xyz.empty()) {
      std::memcpy(out, &xyz[9 * i], 9 * sizeof(double));
      return;
    }
    for (int k = 0; k < 3; ++k) {
      const Stl_Point *p = tris[i]->vertex[k];
      out[3 * k] = p->x, out[3 * k + 1] = p->y, out[3 * k + 2] = p->z;
    }
  }
};

// Signed volume of the tetrahedron (a, b, c, d) times 6, in doubles: only
// its ratio to another is used (a crossing's position).
double orient_value(const double *a, const double *b, const double *c, const double *d) {
  const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const double v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  const double w[3] = {d[0] - a[0], d[1] - a[1], d[2] - a[2]};
  return qv::det3(u, v, w);
}

// One end of the intersection segment of two triangles: side s of the
// first (second when onSecond) crossing the other triangle.
struct crossing_end {
  int onSecond;
  int side;
  double p[3];
};

// A crossing is near-degenerate when one of its ends lies closer to a corner
// or a side than this fraction: the pieces it would make are too thin for
// the single-precision coordinates of the mesh.
constexpr double kNearFraction = 1e-4;

enum class pair_class { apart, crossing, near, degenerate };

// Decides exactly whether two triangles without common corner cross, and
// gives the two ends of their intersection segment when they do.
pair_class classify_pair(const double *const T[3], const double *const U[3], crossing_end ends[2]) {
  int sT[3], sU[3];
  for (int k = 0; k < 3; ++k) sT[k] = qv::orient3d_sign(U[0], U[1], U[2], T[k]);
  if ((sT[0] > 0 && sT[1] > 0 && sT[2] > 0) || (sT[0] < 0 && sT[1] < 0 && sT[2] < 0)) return pair_class::apart;
  for (int k = 0; k < 3; ++k) sU[k] = qv::orient3d_sign(T[0], T[1], T[2], U[k]);
  if ((sU[0] > 0 && sU[1] > 0 && sU[2] > 0) || (sU[0] < 0 && sU[1] < 0 && sU[2] < 0)) return pair_class::apart;
  if (!qv::triangles_meet(T, U)) return pair_class::apart;
  // They meet: only a transversal crossing through the sides' interiors is handled.
  for (int k = 0; k < 3; ++k)
    if (sT[k] == 0 || sU[k] == 0) return pair_class::degenerate;
  int count = 0;
  bool near = false;
  for (int second = 0; second < 2; ++second) {
    const double *const *A = second ? U : T;
    const double *const *B = second ? T : U;
    const int *s = second ? sU : sT;
    for (int side = 0; side < 3; ++side) {
      const double *a = A[side], *b = A[(side + 1) % 3];
      if (s[side] == s[(side + 1) % 3]) continue;
      const int e0 = qv::orient3d_sign(a, b, B[0], B[1]), e1 = qv::orient3d_sign(a, b, B[1], B[2]),
                e2 = qv::orient3d_sign(a, b, B[2], B[0]);
      if (e0 == 0 || e1 == 0 || e2 == 0) {
        // The side passes through a side of the other triangle (or misses it on a line).
        if ((e0 >= 0 && e1 >= 0 && e2 >= 0) || (e0 <= 0 && e1 <= 0 && e2 <= 0)) return pair_class::degenerate;
        continue;
      }
      if (e0 != e1 || e1 != e2) continue;
      if (count == 2) return pair_class::degenerate;
      const double oa = orient_value(B[0], B[1], B[2], a), ob = orient_value(B[0], B[1], B[2], b);
      const double t = std::clamp(oa / (oa - ob), 0.0, 1.0);
      // The three volumes of the side with the other triangle's sides are its
      // crossing's barycentric weights there.
      const double w0 = std::fabs(orient_value(a, b, B[0], B[1])), w1 = std::fabs(orient_value(a, b, B[1], B[2])),
                   w2 = std::fabs(orient_value(a, b, B[2], B[0]));
      if (t < kNearFraction || t > 1 - kNearFraction || std::min({w0, w1, w2}) < kNearFraction * (w0 + w1 + w2))
        near = true;
      crossing_end &e = ends[count++];
      e.onSecond = second;
      e.side = side;
      for (int i = 0; i < 3; ++i) e.p[i] = a[i] + t * (b[i] - a[i]);
    }
  }
  if (count != 2) return pair_class::degenerate;
  return near ? pair_class::near : pair_class::crossing;
}

// Two triangles whose only common corner is T[i] == U[j] (a fold at a
// vertex): whether they cross beyond that corner. The intersection then runs
// from the corner (ends[0], side -1 - i of T) to where the opposite side of
// one crosses the other (ends[1]). A corner of one lying on the other's plane
// is taken as apart: flat fans round a vertex are everywhere on CAD surfaces.
pair_class classify_shared_corner(const double *const T[3], const double *const U[3], int i, int j,
                                  crossing_end ends[2]) {
  const double *Ta = T[(i + 1) % 3], *Tb = T[(i + 2) % 3], *Ua = U[(j + 1) % 3], *Ub = U[(j + 2) % 3];
  // T's far corners on one side of U's plane settle most fans round a vertex
  // before U's are asked.
  const int sa = qv::orient3d_sign(U[0], U[1], U[2], Ta);
  if (sa == 0) return pair_class::apart;
  const int sb = qv::orient3d_sign(U[0], U[1], U[2], Tb);
  if (sb == 0 || sa == sb) return pair_class::apart;
  const int ua = qv::orient3d_sign(T[0], T[1], T[2], Ua);
  if (ua == 0) return pair_class::apart;
  const int ub = qv::orient3d_sign(T[0], T[1], T[2], Ub);
  if (ub == 0 || ua == ub) return pair_class::apart;
  int found = 0;
  bool near = false;
  crossing_end far{};
  for (int second = 0; second < 2; ++second) {
    const double *const *B = second ? T : U;
    const double *a = second ? Ua : Ta, *b = second ? Ub : Tb;
    const int e0 = qv::orient3d_sign(a, b, B[0], B[1]), e1 = qv::orient3d_sign(a, b, B[1], B[2]),
              e2 = qv::orient3d_sign(a, b, B[2], B[0]);
    if (e0 == 0 || e1 == 0 || e2 == 0) {
      if ((e0 >= 0 && e1 >= 0 && e2 >= 0) || (e0 <= 0 && e1 <= 0 && e2 <= 0)) return pair_class::degenerate;
      continue;
    }
    if (e0 != e1 || e1 != e2) continue;
    ++found;
    const double oa = orient_value(B[0], B[1], B[2], a), ob = orient_value(B[0], B[1], B[2], b);
    const double t = std::clamp(oa / (oa - ob), 0.0, 1.0);
    const double w0 = std::fabs(orient_value(a, b, B[0], B[1])), w1 = std::fabs(orient_value(a, b, B[1], B[2])),
                 w2 = std::fabs(orient_value(a, b, B[2], B[0]));
    if (t < kNearFraction || t > 1 - kNearFraction || std::min({w0, w1, w2}) < kNearFraction * (w0 + w1 + w2))
      near = true;
    far.onSecond = second;
    far.side = second ? (j + 1) % 3 : (i + 1) % 3;
    for (int d = 0; d < 3; ++d) far.p[d] = a[d] + t * (b[d] - a[d]);
  }
  if (found == 0) return pair_class::apart;
  if (found == 2) return pair_class::degenerate;
  ends[0].onSecond = 0;
  ends[0].side = -1 - i;
  for (int d = 0; d < 3; ++d) ends[0].p[d] = T[i][d];
  ends[1] = far;
  return near ? pair_class::near : pair_class::crossing;
}

// Calls f(i, j, class, ends) for every pair of real triangles without a
// common corner whose boxes meet, each pair once.
template <class F>
void for_each_candidate_pair(const tri_set &set, cln_collision_counts &counts, F f) {
  const std::size_t n = set.tris.size();
  if (n < 2) return;
  // Triangles searched before without any pair meeting: none meets now.
  Stl_Maillage *mesh = set.mesh;
  if (mesh && mesh->apartCandidates >= 0 && mesh->apartPrint[0] == set.print[0] &&
      mesh->apartPrint[1] == set.print[1]) {
    counts.candidates += mesh->apartCandidates;
    return;
  }
  const cln_collision_counts before = counts;
  bool met = false;
  // The blocks the repairs freed go back to the system before this search's
  // arrays are made: kept by the C library, they stood on top of its peak.
  qv::release_freed_pages();
  double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
  // Corners are floats widened, so float boxes hold them exactly. The
  // corner points are read from the triangle only for boxes that meet
  // (their copies here made this search the run's peak of memory).
  struct candidate {
    float box[6];
  };
  std::vector<candidate> cands(n);
  for (std::size_t i = 0; i < n; ++i) {
    double c[9];
    set.corners(i, c);
    float *b = cands[i].box;
    for (int d = 0; d < 3; ++d) {
      const double l = std::min({c[d], c[3 + d], c[6 + d]}), h = std::max({c[d], c[3 + d], c[6 + d]});
      b[d] = static_cast<float>(l);
      b[3 + d] = static_cast<float>(h);
      lo[d] = std::min(lo[d], l);
      hi[d] = std::max(hi[d], h);
    }
  }
  // Cells of about two triangles each; every cell's triangles in one array
  // (by a count per cell: half the room of chained entries), walked in the
  // cells' storage order, each cell's latest triangle first.
  qv::grid_frame<3> frame;
  frame.build(lo, hi, static_cast<double>(n) / 2);
  const int fast = frame.axis_by_speed(0), middle = frame.axis_by_speed(1), slow = frame.axis_by_speed(2);
  const auto cells_of = [&](const float *box, int *a, int *b) {
    for (int d = 0; d < 3; ++d) {
      a[d] = frame.coordinate(d, box[d]);
      b[d] = std::max(a[d], frame.coordinate(d, box[3 + d]));
    }
  };
  // visit(cell coordinates, cell index) for the cells of [a, b] in storage order.
  const auto each_cell = [&](const int *a, const int *b, auto &&visit) {
    int c[3];
    for (c[slow] = a[slow]; c[slow] <= b[slow]; ++c[slow])
      for (c[middle] = a[middle]; c[middle] <= b[middle]; ++c[middle])
        for (c[fast] = a[fast]; c[fast] <= b[fast]; ++c[fast]) visit(c, frame.index(c));
  };
  // Each cell's candidates in one run, in candidate order.
  std::vector<std::uint32_t> start(frame.cell_count() + 1, 0);
  std::vector<std::int32_t> members;
  qv::pack_boxes(
      frame, start.data(),
      [&](auto &&enter) {
        for (std::size_t i = 0; i < n; ++i) {
          int a[3], b[3];
          cells_of(cands[i].box, a, b);
          enter(a, b, static_cast<std::int32_t>(i));
        }
      },
      [&](std::uint32_t entries) {
        members.resize(entries);
        return true;
      },
      [&](std::uint32_t slot, std::int32_t i) { members[slot] = i; });
  for (std::size_t i = 0; i < n; ++i) {
    double ci[9];
    const float *bi = cands[i].box;
    set.corners(i, ci);
    const double *T[3] = {ci, ci + 3, ci + 6};
    const Stl_Point *const *tv = set.tris[i]->vertex;
    int lowCell[3], highCell[3];
    cells_of(bi, lowCell, highCell);
    // A pair is taken in the first cell of the walk that both boxes cover
    // (the lower corner of their cells' overlap), so once without a mark
    // per triangle.
    each_cell(lowCell, highCell, [&](const int *at, std::size_t cell) {
      for (std::uint32_t m = start[cell + 1]; m-- > start[cell];) {
        const std::int32_t j = members[m];
        if (static_cast<std::size_t>(j) <= i) continue;
        const candidate &cand = cands[static_cast<std::size_t>(j)];
        const float *bj = cand.box;
        bool apart = false;
        for (int d = 0; d < 3; ++d) apart = apart || bj[d] > bi[3 + d] || bi[d] > bj[3 + d];
        if (apart) continue;
        // j lies in this cell, so its low cell is at most `at`: only where
        // i's starts below it must j's be computed (a division) to match.
        bool first = true;
        for (int d = 0; d < 3 && first; ++d)
          first = lowCell[d] == at[d] || frame.coordinate(d, bj[d]) == at[d];
        if (!first) continue;
        const Stl_Point *const *uv = set.tris[static_cast<std::size_t>(j)]->vertex;
        int shared = 0, si = -1, sj = -1;
        for (int a = 0; a < 3; ++a)
          for (int b = 0; b < 3; ++b)
            if (tv[a] == uv[b]) ++shared, si = a, sj = b;
        if (shared > 1) continue;
        ++counts.candidates;
        double cj[9];
        set.corners(static_cast<std::size_t>(j), cj);
        const double *U[3] = {cj, cj + 3, cj + 6};
        crossing_end ends[2];
        const pair_class c = shared ? classify_shared_corner(T, U, si, sj, ends) : classify_pair(T, U, ends);
        if (c == pair_class::crossing || c == pair_class::near) ++counts.crossing;
        if (c == pair_class::near) ++counts.near;
        if (c == pair_class::degenerate) ++counts.degenerate;
        if (c != pair_class::apart) {
          met = true;
          f(i, static_cast<std::size_t>(j), c, ends);
        }
      }
    });
  }
  if (!mesh) return;
  if (met) {
    mesh->apartCandidates = -1;
    return;
  }
  mesh->apartPrint[0] = set.print[0];
  mesh->apartPrint[1] = set.print[1];
  mesh->apartCandidates = counts.candidates - before.candidates;
}

// A point of an intersection line: its exact-as-computed position, the
// mesh point made for it.
struct cut_point {
  double p[3];
  Stl_Point *point = nullptr;
  bool corner = false;  // an existing corner where a fold's cut line starts: `point` is set, nothing made
};

// What cuts one triangle: points on its sides, points inside, the
// intersection segments with other triangles (their numbers) and the pieces
// of those segments between the points on them.
struct tri_cut {
  std::vector<std::int32_t> onSide[3];
  std::vector<std::int32_t> inner;
  std::vector<std::int32_t> segmentIds;
  std::vector<std::array<std::int32_t, 2>> segments;
};

// The intersection segment of two triangles, from point a to point b, with
// the points where a third triangle crosses it.
struct cut_segment {
  std::int32_t a, b;
  std::size_t first, second;
  std::vector<std::int32_t> inner;
};

// The point where three planes meet (false when two are nearly parallel).
bool three_planes(const double *const T[3], const double *const U[3], const double *const V[3], double *out) {
  double n[3][3], d[3];
  const double *const *tri[3] = {T, U, V};
  for (int i = 0; i < 3; ++i) {
    const double *a = tri[i][0], *b = tri[i][1], *c = tri[i][2];
    const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    n[i][0] = u[1] * v[2] - u[2] * v[1];
    n[i][1] = u[2] * v[0] - u[0] * v[2];
    n[i][2] = u[0] * v[1] - u[1] * v[0];
    const double len = std::sqrt(n[i][0] * n[i][0] + n[i][1] * n[i][1] + n[i][2] * n[i][2]);
    if (!(len > 0)) return false;
    for (double &x : n[i]) x /= len;
    d[i] = n[i][0] * a[0] + n[i][1] * a[1] + n[i][2] * a[2];
  }
  const double det = qv::det3(n[0], n[1], n[2]);
  if (!(std::fabs(det) > 1e-9)) return false;
  for (int k = 0; k < 3; ++k) {
    double m[3][3];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) m[i][j] = j == k ? d[i] : n[i][j];
    out[k] = qv::det3(m[0], m[1], m[2]) / det;
  }
  return true;
}

void add_unique(std::vector<std::int32_t> &list, std::int32_t v) {
  if (std::find(list.data(), list.data() + list.size(), v) == list.data() + list.size()) list.push_back(v);
}

// Winding number of the triangles about p.
double winding_number(const tri_set &set, const double *p) {
  double sum = 0;
  for (std::size_t i = 0; i < set.tris.size(); ++i)
    sum += qv::triangle_solid_angle(qv::vec3::of(p), qv::vec3::of(set.corner(i, 0)), qv::vec3::of(set.corner(i, 1)),
                                   qv::vec3::of(set.corner(i, 2)));
  return sum / (4 * 3.141592653589793);
}

// Marks the triangles of the set whose connected piece is closed: every side
// run as often one way as the other (two triangles, or four where two closed
// parts touch along it: the winding number is a whole number off them all
// the same).
std::vector<char> closed_pieces(const tri_set &set) {
  const std::size_t n = set.tris.size();
  std::vector<std::int32_t> parent(n);
  for (std::size_t i = 0; i < n; ++i) parent[i] = static_cast<std::int32_t>(i);
  const auto root = [&](std::int32_t i) { return qv::union_root(parent, i); };
  struct use {
    std::int32_t first = -1, count = 0, turn = 0;
  };
  edge_set sides(static_cast<long>(3 * n / 2));
  std::vector<use> uses;  // per side slot
  uses.reserve(3 * n / 2);
  for (std::size_t i = 0; i < n; ++i)
    for (int s = 0; s < 3; ++s) {
      const Stl_Point *a = set.tris[i]->vertex[s], *b = set.tris[i]->vertex[(s + 1) % 3];
      const auto e = static_cast<std::size_t>(sides.add(edge_key(a, b)));
      if (e > uses.size()) uses.emplace_back();
      use &u = uses[e - 1];
      if (u.first < 0) u.first = static_cast<std::int32_t>(i);
      else parent[static_cast<std::size_t>(root(static_cast<std::int32_t>(i)))] = root(u.first);
      ++u.count;
      u.turn += a < b ? 1 : -1;
    }
  std::vector<char> open(n, 0), closed(n, 0);
  for (const use &u : uses)
    if (u.turn != 0) open[static_cast<std::size_t>(root(u.first))] = 1;
  for (std::size_t i = 0; i < n; ++i) closed[i] = !open[static_cast<std::size_t>(root(static_cast<std::int32_t>(i)))];
  return closed;
}

void triangle_normal(const double *a, const double *b, const double *c, double *n) {
  const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  qv::cross3(u, v, n);
}

void warn(Stl_Maillage &mesh, const char *format, long long a, long long b = 0) {
  char line[200];
  std::snprintf(line, sizeof line, format, a, b);
  mesh.warning("2collision", line);
}

// Builds the triangles replacing triangle i of the set, through the patch
// mesher when `viaMesher` and it succeeds (*meshed set), else by the cut
// triangulation; false when neither can.
bool triangulate_cut(const tri_set &set, std::size_t i, const tri_cut &cut, const std::vector<cut_point> &points,
                     cln_cut_triangulation &cdt, std::vector<std::int32_t> &local, bool viaMesher, bool *meshed) {
  const double *C[3] = {set.corner(i, 0), set.corner(i, 1), set.corner(i, 2)};
  double n[3];
  triangle_normal(C[0], C[1], C[2], n);
  int drop = 0;
  for (int d = 1; d < 3; ++d)
    if (std::fabs(n[d]) > std::fabs(n[drop])) drop = d;
  int ax = (drop + 1) % 3, ay = (drop + 2) % 3;
  if (n[drop] < 0) std::swap(ax, ay);
  cdt.reset();
  local.clear();  // mesh point per local point: -1 - corner for the corners
  for (int k = 0; k < 3; ++k) {
    cdt.addCorner(C[k][ax], C[k][ay]);
    local.push_back(-1 - k);
  }
  for (int s = 0; s < 3; ++s) {
    const double *a = C[s], *b = C[(s + 1) % 3];
    const double d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const double dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    std::vector<std::pair<double, std::int32_t>> order;
    for (std::int32_t q : cut.onSide[s]) {
      const double *p = points[static_cast<std::size_t>(q)].p;
      order.push_back({((p[0] - a[0]) * d[0] + (p[1] - a[1]) * d[1] + (p[2] - a[2]) * d[2]) / dd, q});
    }
    std::sort(order.data(), order.data() + order.size(), pair_less());
    for (const auto &[t, q] : order) {
      if (!(t > 0 && t < 1)) return false;
      cdt.addSidePoint(s, a[ax] + t * (b[ax] - a[ax]), a[ay] + t * (b[ay] - a[ay]));
      local.push_back(q);
    }
  }
  for (std::int32_t q : cut.inner) {
    const double *p = points[static_cast<std::size_t>(q)].p;
    cdt.addInnerPoint(p[ax], p[ay]);
    local.push_back(q);
  }
  const Stl_Triangle *tri = set.tris[i];
  const auto find_local = [&](std::int32_t q) {
    const cut_point &cp = points[static_cast<std::size_t>(q)];
    if (cp.corner) {
      for (int k = 0; k < 3; ++k)
        if (tri->vertex[k] == cp.point) return k;
      return static_cast<int>(local.size());
    }
    return static_cast<int>(std::find(local.data(), local.data() + local.size(), q) - local.data());
  };
  for (const auto &s : cut.segments) {
    const int a = find_local(s[0]), b = find_local(s[1]);
    if (a == b || a >= static_cast<int>(local.size()) || b >= static_cast<int>(local.size())) return false;
    cdt.segments.push_back({a, b});
  }
  *meshed = false;
  if (viaMesher && cln_remesh_cut_faces(cdt, cdt.triangles)) {
    *meshed = true;
    return true;
  }
  const char *why = nullptr;
  return cdt.build(&why);
}

// Regions between cut lines; those touching a cut line are removed when the
// outside of their faces is inside the surface (the winding numbers of the
// whole surface, else of its closed pieces). Counts the regions removed and
// those neither inside nor outside.
void remove_enclosed_regions(Stl_Maillage &mesh, const edge_set &cutEdges, const address_set &inClosed, int &dropped,
                             int &unsure) {
  tri_set set;
  set.load(mesh);
  const std::size_t m = set.tris.size();
  tri_set closedSurface;
  for (std::size_t i = 0; i < m; ++i)
    if (inClosed.contains(set.tris[i])) {
      closedSurface.tris.push_back(set.tris[i]);
      for (int k = 0; k < 9; ++k) closedSurface.xyz.push_back(set.xyz[9 * i + static_cast<std::size_t>(k)]);
    }
  // The triangles of each side in triangle order: side slot e holds
  // byEdge[start[e - 1]..start[e]); triangle i's side s is side slot sideOf[3 i + s].
  std::vector<std::int32_t> sideOf(3 * m), start, byEdge(3 * m);
  {
    edge_set sides(static_cast<long>(3 * m / 2));
    for (std::size_t i = 0; i < m; ++i)
      for (int s = 0; s < 3; ++s)
        sideOf[3 * i + static_cast<std::size_t>(s)] =
            sides.add(edge_key(set.tris[i]->vertex[s], set.tris[i]->vertex[(s + 1) % 3]));
    start.assign(static_cast<std::size_t>(sides.size()) + 1, 0);
    for (std::int32_t e : sideOf) ++start[static_cast<std::size_t>(e)];
    for (std::size_t e = 1; e < start.size(); ++e) start[e] += start[e - 1];
    std::vector<std::int32_t> fill(start.data(), start.data() + start.size() - 1);
    for (std::size_t k = 0; k < sideOf.size(); ++k)
      byEdge[static_cast<std::size_t>(fill[static_cast<std::size_t>(sideOf[k]) - 1]++)] = static_cast<std::int32_t>(k / 3);
  }
  double volume = 0;
  for (std::size_t i = 0; i < closedSurface.tris.size(); ++i) {
    const double *a = closedSurface.corner(i, 0), *b = closedSurface.corner(i, 1), *c = closedSurface.corner(i, 2);
    volume += qv::det3(a, b, c);
  }
  const double orientation = volume < 0 ? -1 : 1;
  double wholeVolume = 0;
  for (std::size_t i = 0; i < m; ++i) wholeVolume += qv::det3(set.corner(i, 0), set.corner(i, 1), set.corner(i, 2));
  const double wholeOrientation = wholeVolume < 0 ? -1 : 1;
  std::vector<std::int32_t> region(m, -1);
  std::vector<std::int32_t> stack, members;
  std::vector<Stl_Triangle *> removed;
  int regions = 0;
  dropped = unsure = 0;
  for (std::size_t seed = 0; seed < m; ++seed) {
    if (region[seed] >= 0) continue;
    members.clear();
    stack.assign(1, static_cast<std::int32_t>(seed));
    region[seed] = regions;
    bool touchesCut = false;
    while (!stack.empty()) {
      const std::int32_t i = stack.back();
      stack.pop_back();
      members.push_back(i);
      const Stl_Triangle *t = set.tris[static_cast<std::size_t>(i)];
      for (int s = 0; s < 3; ++s) {
        if (cutEdges.contains(edge_key(t->vertex[s], t->vertex[(s + 1) % 3]))) {
          touchesCut = true;
          continue;
        }
        const auto e = static_cast<std::size_t>(sideOf[3 * static_cast<std::size_t>(i) + static_cast<std::size_t>(s)]);
        for (std::int32_t k = start[e - 1]; k < start[e]; ++k)
          if (const std::int32_t j = byEdge[static_cast<std::size_t>(k)]; region[static_cast<std::size_t>(j)] < 0) {
            region[static_cast<std::size_t>(j)] = regions;
            stack.push_back(j);
          }
      }
    }
    ++regions;
    if (!touchesCut) continue;
    // Each vote asks the whole surface first and takes its answer when it is
    // a whole number to a tight margin: pieces that are not closed (a side of
    // three triangles, a small open border) shift it a little, an open sheet
    // by about a half. Otherwise a region of a closed piece asks the closed
    // pieces alone; a region of another piece is not decided.
    const bool closedSeed = inClosed.contains(set.tris[seed]);
    // The largest faces of the region vote: the winding number just outside them.
    std::vector<std::pair<double, std::int32_t>> largest;
    for (std::int32_t i : members) {
      double nrm[3];
      triangle_normal(set.corner(static_cast<std::size_t>(i), 0), set.corner(static_cast<std::size_t>(i), 1),
                      set.corner(static_cast<std::size_t>(i), 2), nrm);
      largest.push_back({-std::sqrt(nrm[0] * nrm[0] + nrm[1] * nrm[1] + nrm[2] * nrm[2]), i});
    }
    const std::size_t votes = std::min<std::size_t>(3, largest.size());
    std::partial_sort(largest.data(), largest.data() + votes, largest.data() + largest.size(), pair_less());
    int inside = 0, outside = 0;
    for (std::size_t v = 0; v < votes; ++v) {
      const std::size_t i = static_cast<std::size_t>(largest[v].second);
      const double *a = set.corner(i, 0), *b = set.corner(i, 1), *c = set.corner(i, 2);
      double nrm[3];
      triangle_normal(a, b, c, nrm);
      const double len = std::sqrt(nrm[0] * nrm[0] + nrm[1] * nrm[1] + nrm[2] * nrm[2]);
      if (!(len > 0)) continue;
      // Just outside and just inside the face: on a closed surface the two
      // are whole numbers one apart; anything else (an open surface) decides nothing.
      const auto vote = [&](const tri_set &voters, double sense, double margin, double *w) {
        const double step = 1e-3 * std::sqrt(len) / len * sense;
        double p[3], q[3];
        for (int d = 0; d < 3; ++d) {
          p[d] = (a[d] + b[d] + c[d]) / 3 + step * nrm[d];
          q[d] = (a[d] + b[d] + c[d]) / 3 - step * nrm[d];
        }
        *w = sense * winding_number(voters, p);
        const double wIn = sense * winding_number(voters, q);
        return std::fabs(*w - std::round(*w)) <= margin && std::fabs(wIn - *w - 1) <= margin;
      };
      double w = 0;
      if (!vote(set, wholeOrientation, 0.05, &w) && !(closedSeed && vote(closedSurface, orientation, 0.2, &w))) continue;
      if (std::round(w) == 0) ++outside;
      else ++inside;
    }
    if (inside > outside) {
      ++dropped;
      for (std::int32_t i : members) removed.push_back(set.tris[static_cast<std::size_t>(i)]);
    } else if (outside == 0) {
      ++unsure;  // open or inconsistently oriented around the cut: cut, nothing removed
    }
  }
  for (Stl_Triangle *t : removed) mesh.deleteTriangle(t);
  mesh.triangleCount -= static_cast<std::int32_t>(removed.size());
}

}  // namespace

cln_collision_counts cln_count_collisions(Stl_Maillage &mesh, std::vector<Stl_Triangle *> *crossing) {
  tri_set set;
  set.load(mesh, false);
  cln_collision_counts counts;
  std::vector<char> listed(crossing ? set.tris.size() : 0, 0);
  for_each_candidate_pair(set, counts, [&](std::size_t i, std::size_t j, pair_class c, const crossing_end *) {
    if (!crossing || (c != pair_class::crossing && c != pair_class::degenerate)) return;
    listed[i] = listed[j] = 1;
  });
  if (crossing) {
    crossing->clear();
    for (std::size_t i = 0; i < set.tris.size(); ++i)
      if (listed[i]) crossing->push_back(set.tris[i]);
  }
  return counts;
}

namespace {

// Moves the points of one triangle of each degenerate or near-degenerate
// pair by about a thousandth of its shortest side, in a direction fixed by the
// point's place in the pool (the same run gives the same result); required
// points stay. Returns the points moved.
int shake_degenerate_contacts(Stl_Maillage &mesh, const tri_set &set,
                              const std::vector<std::pair<std::size_t, std::size_t>> &pairs, int round) {
  address_set moved(static_cast<long>(3 * pairs.size()));
  const auto required = [](const Stl_Triangle *t) {
    for (int k = 0; k < 3; ++k)
      if (t->vertex[k]->flags & (kPointRequired | kPointFixed)) return true;
    return false;
  };
  int count = 0;
  for (const auto &[i, j] : pairs) {
    const Stl_Triangle *t = set.tris[required(set.tris[j]) ? i : j];
    if (required(t)) continue;
    double shortest = 1e300;
    for (int k = 0; k < 3; ++k) {
      const Stl_Point *a = t->vertex[k], *b = t->vertex[(k + 1) % 3];
      const double dx = a->x - b->x, dy = a->y - b->y, dz = a->z - b->z;
      shortest = std::min(shortest, std::sqrt(dx * dx + dy * dy + dz * dz));
    }
    const double amplitude = 1e-3 * (round + 1) * shortest;
    for (int k = 0; k < 3; ++k) {
      Stl_Point *p = t->vertex[k];
      if (!moved.insert(p)) continue;
      std::uint64_t h = static_cast<std::uint64_t>(cln_pool_index_of(&mesh.points, p)) * 0x9E3779B97F4A7C15ull +
                        static_cast<std::uint64_t>(round) * 0xBF58476D1CE4E5B9ull;
      double d[3];
      for (double &x : d) {
        h ^= h >> 31;
        h *= 0x94D049BB133111EBull;
        h ^= h >> 29;
        x = static_cast<double>(h >> 11) / 9007199254740992.0 * 2 - 1;
      }
      p->x = static_cast<float>(p->x + amplitude * d[0]);
      p->y = static_cast<float>(p->y + amplitude * d[1]);
      p->z = static_cast<float>(p->z + amplitude * d[2]);
      ++count;
    }
  }
  return count;
}

}  // namespace

std::int64_t cln_resolve_collisions(Stl_Maillage &mesh, cln_resolve_stats *stats) {
  cln_resolve_stats ignored;
  cln_resolve_stats &stat = stats ? *stats : ignored;
  stat = {};
  tri_set set;
  std::vector<cut_point> points;
  // The cut triangles (set indices) in order of their first cut: cuts[slot - 1]
  // (a deque keeps a cut in place while later ones are added).
  cln_key_set<qv::int_key> cutSlots(64);
  std::deque<tri_cut> cuts;
  const auto cut_of = [&](std::size_t i) -> tri_cut & {
    const auto c = static_cast<std::size_t>(cutSlots.add(static_cast<int>(i)));
    if (c > cuts.size()) cuts.resize(c);
    return cuts[c - 1];
  };
  const auto cut_triangle = [&](std::size_t c) { return static_cast<std::size_t>(cutSlots.key(static_cast<int>(c) + 1)); };
  std::vector<cut_segment> segs;
  // The segment of a crossing pair of triangles (the lower set index first).
  cln_key_set<qv::pointer_pair_key> segmentKeys(64);
  std::vector<std::int32_t> segmentOf;
  cln_collision_counts counts;
  if ((stat.contactTriangles = cln_remove_contact_faces(mesh)) > 0) {
    char line[120];
    std::snprintf(line, sizeof line, "2 collisions: %lld triangles of faces where two parts touch removed",
                  static_cast<long long>(stat.contactTriangles));
    mesh.printInfo(line);
  }
  // Degenerate contacts (a corner on the other plane, sides meeting exactly)
  // are shaken apart and the search made again.
  for (int round = 0;; ++round) {
    // The corners in doubles only once a crossing is to be cut: a surface
    // without any is answered by the search alone.
    set.load(mesh, false);
    const std::size_t n = set.tris.size();
    // Triangles on each side (as a point pair), for the points on sides;
    // built at the first crossing (a surface without any needs none).
    // Sorted by point pair, then by triangle and side (the order the
    // triangles are met in): a table of one vector a side spent most of
    // the search's time allocating.
    struct side_entry {
      std::uintptr_t a, b;
      std::int32_t triangle, side;
    };
    std::vector<side_entry> sides;
    const auto before = [](const side_entry &x, const side_entry &y) {
      if (x.a != y.a) return x.a < y.a;
      if (x.b != y.b) return x.b < y.b;
      return x.triangle != y.triangle ? x.triangle < y.triangle : x.side < y.side;
    };
    const auto sides_of = [&](const qv::pointer_pair &key) {
      if (sides.empty()) {
        sides.reserve(3 * n);
        for (std::size_t i = 0; i < n; ++i)
          for (int s = 0; s < 3; ++s) {
            const qv::pointer_pair k = edge_key(set.tris[i]->vertex[s], set.tris[i]->vertex[(s + 1) % 3]);
            sides.push_back({reinterpret_cast<std::uintptr_t>(k.a), reinterpret_cast<std::uintptr_t>(k.b),
                             static_cast<std::int32_t>(i), s});
          }
        std::sort(sides.begin(), sides.end(), before);
      }
      const side_entry low{reinterpret_cast<std::uintptr_t>(key.a), reinterpret_cast<std::uintptr_t>(key.b), -1, -1};
      auto first = std::lower_bound(sides.begin(), sides.end(), low, before);
      auto last = first;
      while (last != sides.end() && last->a == low.a && last->b == low.b) ++last;
      return std::make_pair(first, last);
    };
    points.clear();
    cutSlots.clear();
    cuts.clear();
    segs.clear();
    segmentKeys.clear();
    segmentOf.clear();
    counts = {};
    // The cut point of a corner {v, null, null}, or of a side {a, b} inside
    // another triangle {a, b, other}: pointOf[slot - 1].
    cln_key_set<qv::pointer_triple_key> pointKeys(64);
    std::vector<std::int32_t> pointOf;
    std::vector<std::pair<std::size_t, std::size_t>> degenerate;
    for_each_candidate_pair(set, counts, [&](std::size_t i, std::size_t j, pair_class c, const crossing_end *ends) {
      if (c == pair_class::degenerate || c == pair_class::near) degenerate.push_back({i, j});
      if (c != pair_class::crossing) return;
      std::int32_t id[2];
      for (int e = 0; e < 2; ++e) {
        const std::size_t owner = ends[e].onSecond ? j : i, other = ends[e].onSecond ? i : j;
        const Stl_Triangle *t = set.tris[owner];
        const int s = ends[e].side;
        if (s < 0) {
          // The common corner of a fold: one cut point per corner, on no side.
          Stl_Point *v = t->vertex[-1 - s];
          const auto found = static_cast<std::size_t>(pointKeys.add({v, nullptr, nullptr}));
          if (found > pointOf.size()) {
            cut_point cp;
            std::memcpy(cp.p, ends[e].p, sizeof cp.p);
            cp.point = v;
            cp.corner = true;
            points.push_back(cp);
            pointOf.push_back(static_cast<std::int32_t>(points.size()) - 1);
          }
          id[e] = pointOf[found - 1];
          continue;
        }
        const qv::pointer_pair side = edge_key(t->vertex[s], t->vertex[(s + 1) % 3]);
        const auto found = static_cast<std::size_t>(pointKeys.add({side.a, side.b, set.tris[other]}));
        if (found > pointOf.size()) {
          cut_point cp;
          std::memcpy(cp.p, ends[e].p, sizeof cp.p);
          points.push_back(cp);
          const auto point = static_cast<std::int32_t>(points.size()) - 1;
          pointOf.push_back(point);
          // On the side of every triangle holding it, inside the other triangle.
          const auto range = sides_of(side);
          for (auto x = range.first; x != range.second; ++x)
            add_unique(cut_of(static_cast<std::size_t>(x->triangle)).onSide[x->side], point);
          add_unique(cut_of(other).inner, point);
        }
        id[e] = pointOf[found - 1];
      }
      if (id[0] == id[1]) return;
      const auto sid = static_cast<std::int32_t>(segs.size());
      segs.push_back({id[0], id[1], i, j, {}});
      if (static_cast<std::size_t>(segmentKeys.add({set.tris[std::min(i, j)], set.tris[std::max(i, j)]})) >
          segmentOf.size())
        segmentOf.push_back(sid);
      cut_of(i).segmentIds.push_back(sid);
      cut_of(j).segmentIds.push_back(sid);
    });
    if (counts.crossing == 0 && counts.degenerate == 0) return stat.contactTriangles;
    if (counts.degenerate == 0 && counts.near == 0) break;
    ++stat.shakeRounds;
    if (round == 5 || shake_degenerate_contacts(mesh, set, degenerate, round) == 0) {
      warn(mesh, "collisions not resolved: %lld degenerate contacts (%lld crossing pairs)",
           counts.degenerate + counts.near, counts.crossing);
      return counts.crossing + counts.degenerate;
    }
  }
  set.add_coordinates();
  // Where a triangle's segments with two others cross, the three meet: the
  // point goes on the three segments and inside the three triangles.
  {
    cln_key_set<qv::pointer_triple_key> triples(64);
    std::vector<std::size_t> cutOrder;
    for (std::size_t c = 0; c < cuts.size(); ++c) cutOrder.push_back(cut_triangle(c));
    std::sort(cutOrder.data(), cutOrder.data() + cutOrder.size());
    for (std::size_t i : cutOrder) {
      const tri_cut &cut = cut_of(i);
      double nrm[3];
      triangle_normal(set.corner(i, 0), set.corner(i, 1), set.corner(i, 2), nrm);
      int drop = 0;
      for (int d = 1; d < 3; ++d)
        if (std::fabs(nrm[d]) > std::fabs(nrm[drop])) drop = d;
      const int ax = (drop + 1) % 3, ay = (drop + 2) % 3;
      const auto at = [&](std::int32_t q, double *uv) {
        uv[0] = points[static_cast<std::size_t>(q)].p[ax];
        uv[1] = points[static_cast<std::size_t>(q)].p[ay];
      };
      for (std::size_t x = 0; x < cut.segmentIds.size(); ++x)
        for (std::size_t y = x + 1; y < cut.segmentIds.size(); ++y) {
          const cut_segment &s1 = segs[static_cast<std::size_t>(cut.segmentIds[x])];
          const cut_segment &s2 = segs[static_cast<std::size_t>(cut.segmentIds[y])];
          if (s1.a == s2.a || s1.a == s2.b || s1.b == s2.a || s1.b == s2.b) continue;
          double a[2], b[2], c[2], d[2];
          at(s1.a, a), at(s1.b, b), at(s2.a, c), at(s2.b, d);
          if (qv::orient2d_sign(a, b, c) * qv::orient2d_sign(a, b, d) >= 0 ||
              qv::orient2d_sign(c, d, a) * qv::orient2d_sign(c, d, b) >= 0)
            continue;
          const std::size_t u = s1.first == i ? s1.second : s1.first, v = s2.first == i ? s2.second : s2.first;
          const Stl_Triangle *key[3] = {set.tris[i], set.tris[u], set.tris[v]};
          std::sort(key, key + 3);
          if (!triples.insert({key[0], key[1], key[2]})) continue;
          const int other = segmentKeys.find({set.tris[std::min(u, v)], set.tris[std::max(u, v)]});
          cut_point cp;
          const double *T[3] = {set.corner(i, 0), set.corner(i, 1), set.corner(i, 2)};
          const double *U[3] = {set.corner(u, 0), set.corner(u, 1), set.corner(u, 2)};
          const double *V[3] = {set.corner(v, 0), set.corner(v, 1), set.corner(v, 2)};
          if (other == 0 || !three_planes(T, U, V, cp.p)) {
            warn(mesh, "collisions not resolved: three triangles meet without a common point (%lld crossing pairs)",
                 counts.crossing);
            return counts.crossing;
          }
          points.push_back(cp);
          ++stat.triplePoints;
          const auto id = static_cast<std::int32_t>(points.size()) - 1;
          segs[static_cast<std::size_t>(cut.segmentIds[x])].inner.push_back(id);
          segs[static_cast<std::size_t>(cut.segmentIds[y])].inner.push_back(id);
          segs[static_cast<std::size_t>(segmentOf[static_cast<std::size_t>(other) - 1])].inner.push_back(id);
          for (std::size_t w : {i, u, v}) add_unique(cut_of(w).inner, id);
        }
    }
    // Each segment in pieces, its inner points in order from a to b.
    for (tri_cut &cut : cuts)
      for (std::int32_t sid : cut.segmentIds) {
        const cut_segment &sg = segs[static_cast<std::size_t>(sid)];
        const double *A = points[static_cast<std::size_t>(sg.a)].p, *B = points[static_cast<std::size_t>(sg.b)].p;
        const double dir[3] = {B[0] - A[0], B[1] - A[1], B[2] - A[2]};
        std::vector<std::pair<double, std::int32_t>> along;
        for (std::int32_t q : sg.inner) {
          const double *P = points[static_cast<std::size_t>(q)].p;
          along.push_back({(P[0] - A[0]) * dir[0] + (P[1] - A[1]) * dir[1] + (P[2] - A[2]) * dir[2], q});
        }
        std::sort(along.data(), along.data() + along.size(), pair_less());
        std::int32_t from = sg.a;
        for (const auto &[t, q] : along) {
          cut.segments.push_back({from, q});
          from = q;
        }
        cut.segments.push_back({from, sg.b});
      }
  }

  // The point grid is the remeshing's partition: rebuilt from the current
  // triangles (which it renumbers), then given every cut point.
  mesh.upDatePartition(mesh.grid.tolerance);
  // Every cut triangle triangulated before the mesh changes.
  cln_cut_triangulation cdt;
  std::vector<std::int32_t> local;
  struct replacement {
    std::size_t tri;
    std::vector<std::int32_t> corners;  // 3 per triangle: a cut point, or -1 - corner
  };
  std::vector<replacement> replacements;
  replacements.reserve(cuts.size());
  std::vector<std::size_t> order;
  for (std::size_t c = 0; c < cuts.size(); ++c) order.push_back(cut_triangle(c));
  std::sort(order.data(), order.data() + order.size());
  std::size_t byMesher = 0;
  {
    cln_patch_mesher_hold hold;
  for (std::size_t i : order) {
    bool meshed = false;
    if (!triangulate_cut(set, i, cut_of(i), points, cdt, local, true, &meshed)) {
      warn(mesh, "collisions not resolved: triangle %lld cannot be cut (%lld crossing pairs)",
           set.tris[i]->number, counts.crossing);
      return counts.crossing;
    }
    byMesher += meshed;
    replacement r{i, {}};
    for (const auto &t : cdt.triangles)
      for (int k = 0; k < 3; ++k) r.corners.push_back(local[static_cast<std::size_t>(t[k])]);
    replacements.push_back(std::move(r));
  }
  }
  for (cut_point &cp : points) {
    if (cp.corner) continue;
    auto *p = cln_pool_new<Stl_Point>(&mesh.points);
    std::memset(p, 0, sizeof *p);
    p->x = static_cast<float>(cp.p[0]);
    p->y = static_cast<float>(cp.p[1]);
    p->z = static_cast<float>(cp.p[2]);
    p->numberWord = 7;
    ++mesh.pointCount;
    cp.point = p;
    double at[3];
    cln_point_position(p, at);
    mesh.grid.insertPoint(p, at);
  }
  // The cut lines, as point pairs: the borders between kept and removed parts.
  edge_set cutEdges(static_cast<long>(segs.size()));
  for (const tri_cut &cut : cuts)
    for (const auto &s : cut.segments)
      cutEdges.insert(edge_key(points[static_cast<std::size_t>(s[0])].point, points[static_cast<std::size_t>(s[1])].point));
  // Only closed pieces enclose anything: the others are cut and kept whole.
  address_set inClosed(static_cast<long>(set.tris.size()));
  {
    const std::vector<char> closed = closed_pieces(set);
    for (std::size_t i = 0; i < set.tris.size(); ++i)
      if (closed[i]) inClosed.insert(set.tris[i]);
  }
  std::size_t made = 0;  // new triangles (each a new record)
  cln_pool_reset(&mesh.remeshList);
  for (const replacement &r : replacements) {
    Stl_Triangle *old = set.tris[r.tri];
    const bool closedPiece = inClosed.contains(old);
    Stl_Point *corner[3] = {old->vertex[0], old->vertex[1], old->vertex[2]};
    for (std::size_t k = 0; k + 2 < r.corners.size(); k += 3) {
      Stl_Point *v[3];
      for (int m = 0; m < 3; ++m) {
        const std::int32_t q = r.corners[k + static_cast<std::size_t>(m)];
        v[m] = q < 0 ? corner[-1 - q] : points[static_cast<std::size_t>(q)].point;
      }
      Stl_Triangle *t = mesh.newTriangle(v);
      t->flags = old->flags & ~(kTriVisited | kTriQuadMask);
      t->tag = old->tag;
      // Sides along a side of the old triangle keep its attributes.
      for (int e = 0; e < 3; ++e) {
        const Stl_Point *a = v[kNext[e]], *b = v[kPrev[e]];
        for (int s = 0; s < 3; ++s) {
          // The old side s is its edge (s + 2) % 3; a sub-side lies on it when
          // both ends are on its segment.
          const auto onSide = [&](const Stl_Point *p) {
            if (p == corner[s] || p == corner[(s + 1) % 3]) return true;
            for (std::int32_t q : cut_of(r.tri).onSide[s])
              if (points[static_cast<std::size_t>(q)].point == p) return true;
            return false;
          };
          if (onSide(a) && onSide(b)) {
            const int oe = (s + 2) % 3;
            t->edgeFlags[e] = old->edgeFlags[oe];
            t->edgeTag[e] = old->edgeTag[oe];
          }
        }
      }
      mesh.linkTriangleVertices(t);
      cln_tri_update_normal(Stl_Triedge(t, 0));
      ++made;
      *static_cast<Stl_Triangle **>(cln_pool_alloc(&mesh.remeshList)) = t;
      if (closedPiece) inClosed.insert(t);
    }
  }
  for (const replacement &r : replacements) {
    inClosed.remove(set.tris[r.tri]);
    mesh.deleteTriangle(set.tris[r.tri]);
  }
  mesh.triangleCount += static_cast<std::int32_t>(made) - static_cast<std::int32_t>(replacements.size());
  // The new triangles' free edges joined to the one matching free edge of
  // their domain around them: the sheets stay linked across the cut lines,
  // where each sheet's two sides meet the other sheet's two.
  mesh.linkNewTriangles();

  // Regions between cut lines; those touching a cut line are kept when the
  // outside of their faces is outside the surface.
  int dropped = 0, unsure = 0;
  remove_enclosed_regions(mesh, cutEdges, inClosed, dropped, unsure);
  stat.cutTriangles = static_cast<std::int64_t>(replacements.size());
  stat.byPatchMesher = static_cast<std::int64_t>(byMesher);
  stat.regionsRemoved = dropped;
  stat.regionsUnsure = unsure;
  char line[200];
  std::snprintf(line, sizeof line,
                "2 collisions: %lld crossing pairs, %zu triangles cut (%zu through the patch mesher), %d regions removed",
                static_cast<long long>(counts.crossing), replacements.size(), byMesher, dropped);
  mesh.printInfo(line);
  if (unsure) warn(mesh, "%lld regions along the cut lines neither inside nor outside", unsure);
  return counts.crossing;
}

namespace {

// True when two cut segments of one triangle cross each other (the tracer
// leaves the point where three surfaces meet to no line: the exact
// resolver computes it).
bool traced_segments_cross(Stl_Maillage &mesh) {
  std::vector<std::array<const Stl_Point *, 2>> segments;
  cln_pool_iter it;
  cln_pool_iter_init(&it, &mesh.triangles);
  while (auto *t = static_cast<Stl_Triangle *>(cln_pool_iter_next(&it))) {
    if (!t->vertex[1] || !t->real() || !cln_cut_points(t)) continue;
    segments.clear();
    const Stl_PntIntersection *previous = nullptr;
    Stl_LoopGuard guard(10000, 100);
    for (const Stl_PntIntersection *r = cln_cut_points(t); r && guard.step(r); previous = r, r = r->next)
      if (previous && r->number == previous->number - 1 && r->point != previous->point)
        segments.push_back({previous->point, r->point});
    if (segments.size() < 2) continue;
    double a[3], b[3], c[3], n[3];
    cln_point_position(t->vertex[0], a), cln_point_position(t->vertex[1], b), cln_point_position(t->vertex[2], c);
    triangle_normal(a, b, c, n);
    int drop = 0;
    for (int d = 1; d < 3; ++d)
      if (std::fabs(n[d]) > std::fabs(n[drop])) drop = d;
    const auto uv = [&](const Stl_Point *p, double *out) {
      const double x[3] = {p->x, p->y, p->z};
      out[0] = x[(drop + 1) % 3], out[1] = x[(drop + 2) % 3];
    };
    for (std::size_t i = 0; i < segments.size(); ++i)
      for (std::size_t j = i + 1; j < segments.size(); ++j) {
        const auto &s1 = segments[i], &s2 = segments[j];
        if (s1[0] == s2[0] || s1[0] == s2[1] || s1[1] == s2[0] || s1[1] == s2[1]) continue;
        double p[2], q[2], u[2], v[2];
        uv(s1[0], p), uv(s1[1], q), uv(s2[0], u), uv(s2[1], v);
        if (qv::orient2d_sign(p, q, u) * qv::orient2d_sign(p, q, v) < 0 &&
            qv::orient2d_sign(u, v, p) * qv::orient2d_sign(u, v, q) < 0)
          return true;
      }
  }
  return false;
}

// A crossing pair of the search and the ends of its intersection segment.
struct crossing_pair {
  Stl_Triangle *a, *b;
  double ends[6];
};

// The line passes through a corner of one triangle of the pair, recorded as
// a cut point of the other, and the whole crossing lies within `reach` of
// it: the corner stood within the tracer's tolerance of the other's face or
// side, where the tracer takes it to be, and the triangles of its fan that
// poke through by less carry no step. After the remeshing both triangles
// hold that point, so the cut has no gap there.
bool passes_at_corner(const crossing_pair &x, double reach) {
  for (const Stl_Triangle *t : {x.a, x.b}) {
    const Stl_Triangle *o = t == x.a ? x.b : x.a;
    Stl_LoopGuard guard(10000, 100);
    for (const Stl_PntIntersection *r = cln_cut_points(t); r && guard.step(r); r = r->next) {
      const Stl_Point *p = r->point;
      if (!p || (p != o->vertex[0] && p != o->vertex[1] && p != o->vertex[2])) continue;
      const double at[3] = {p->x, p->y, p->z};
      if (qv::dist3(at, x.ends) <= reach && qv::dist3(at, x.ends + 3) <= reach) return true;
    }
  }
  return false;
}

}  // namespace

std::vector<double> cln_edge_end_places(const std::vector<cln_point_edge> &edges) {
  std::vector<double> places;
  places.reserve(6 * edges.size());
  for (const auto &[p, q] : edges)
    for (const Stl_Point *e : {p, q}) places.push_back(e->x), places.push_back(e->y), places.push_back(e->z);
  return places;
}

void cln_follow_fused_ends(Stl_Maillage &mesh, std::vector<cln_point_edge> &edges, const std::vector<double> &places,
                           double tol) {
  if (places.size() != 6 * edges.size()) return;
  // The live points in the order the triangles first name them: the grid
  // below hands equally near points in its filling order.
  address_set live(static_cast<long>(mesh.pointCount));
  std::vector<const Stl_Point *> liveOrder;
  cln_pool_iter it;
  cln_pool_iter_init(&it, &mesh.triangles);
  while (auto *t = static_cast<Stl_Triangle *>(cln_pool_iter_next(&it)))
    if (t->vertex[1] && t->real())
      for (const Stl_Point *v : t->vertex)
        if (live.insert(v)) liveOrder.push_back(v);
  // A point stands where it stood when it is still a vertex there: a freed
  // point's memory may hold a new point by now.
  const auto stands = [&](const Stl_Point *p, const double *at) {
    return live.contains(p) && p->x == at[0] && p->y == at[1] && p->z == at[2];
  };
  bool moved = false;
  for (std::size_t i = 0; i < edges.size() && !moved; ++i)
    moved = !stands(edges[i].first, &places[6 * i]) || !stands(edges[i].second, &places[6 * i + 3]);
  if (!moved) return;
  double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
  for (const Stl_Point *v : liveOrder) {
    const double at[3] = {v->x, v->y, v->z};
    for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], at[k]), hi[k] = std::max(hi[k], at[k]);
  }
  qv::bucket_grid<3, const Stl_Point *> grid;
  if (liveOrder.empty() || !grid.reset(lo, hi, liveOrder.size())) return;
  for (const Stl_Point *v : liveOrder) {
    const double at[3] = {v->x, v->y, v->z};
    if (!grid.insert(v, at)) return;
  }
  // The fusion measures in single precision: a little slack on its tolerance.
  const double reach = tol * (1 + 1e-6) + 1e-30;
  const auto follow = [&](const Stl_Point *p, const double *at) -> const Stl_Point * {
    if (stands(p, at)) return p;
    const Stl_Point *best = nullptr;
    double nearest = reach;
    grid.for_each_near(at, reach, [&](const Stl_Point *v) {
      const double there[3] = {v->x, v->y, v->z};
      const double d = qv::dist3(at, there);
      if (d <= nearest) nearest = d, best = v;
      return true;
    });
    return best;
  };
  std::size_t kept = 0;
  for (std::size_t i = 0; i < edges.size(); ++i) {
    const Stl_Point *p = follow(edges[i].first, &places[6 * i]);
    const Stl_Point *q = follow(edges[i].second, &places[6 * i + 3]);
    if (p && q && p != q) edges[kept++] = {p, q};
  }
  edges.resize(kept);
}

std::int64_t cln_resolve_by_tracing(Stl_Bool &cleaner, cln_resolve_stats *stats) {
  if (!cleaner.mesh) return 0;
  Stl_Maillage &mesh = *cleaner.mesh;
  if (!mesh.pPoolTriTest || !mesh.pPoolTriTest->initialised()) return 0;
  // Degenerate contacts (a corner on the other plane, faces in one plane)
  // are the exact resolver's: it shakes them apart first.
  std::vector<crossing_pair> crossing;
  {
    tri_set all;
    all.load(mesh, false);
    cln_collision_counts counts;
    for_each_candidate_pair(all, counts, [&](std::size_t i, std::size_t j, pair_class c, const crossing_end *ends) {
      if (c != pair_class::crossing) return;
      crossing_pair x{all.tris[i], all.tris[j], {}};
      std::memcpy(x.ends, ends[0].p, sizeof ends[0].p);
      std::memcpy(x.ends + 3, ends[1].p, sizeof ends[1].p);
      crossing.push_back(x);
    });
    if (counts.crossing == 0 || counts.degenerate || counts.near) return 0;
  }
  // Only closed pieces enclose anything: closedness is that of the piece
  // before the cut. Each triangle's reference tag holds its index while the
  // cut runs (the remeshing copies a seed's tag to its triangles); the tags
  // are given back on every way out.
  tri_set set;
  set.load(mesh);
  const std::vector<char> closed = closed_pieces(set);
  std::vector<std::int32_t> tags(set.tris.size());
  for (std::size_t i = 0; i < set.tris.size(); ++i) {
    tags[i] = set.tris[i]->tag;
    set.tris[i]->tag = static_cast<std::int32_t>(i);
  }
  address_set inClosed(static_cast<long>(set.tris.size()));
  struct restore {
    Stl_Maillage &mesh;
    const std::vector<std::int32_t> &tags;
    const std::vector<char> &closed;
    address_set &inClosed;
    bool &refused;  // the set could not grow: raised once the tags are back
    ~restore() {
      cln_pool_iter it;
      cln_pool_iter_init(&it, &mesh.triangles);
      while (auto *t = static_cast<Stl_Triangle *>(cln_pool_iter_next(&it))) {
        if (!t->vertex[1] || !t->real() || t->tag < 0 || static_cast<std::size_t>(t->tag) >= tags.size()) continue;
        if (closed[static_cast<std::size_t>(t->tag)] && !refused) {
          try {
            inClosed.insert(t);
          } catch (const cln_error &) {
            refused = true;
          }
        }
        t->tag = tags[static_cast<std::size_t>(t->tag)];
      }
    }
  };
  bool refused = false;
  edge_set cutEdges(64);
  int lines = 0;
  std::int64_t cut = 0;
  {
    restore back{mesh, tags, closed, inClosed, refused};
    cleaner.Intersection(1, 10);
    lines = cleaner.nbIntersections;
    // Every crossing pair must carry a step of a line: a cut with a gap would
    // join the inside to the outside. Otherwise the exact resolver cuts it
    // all (the tracer moved points by less than its tolerance at most).
    bool complete = lines > 0;
    for (const crossing_pair &x : crossing)
      if (!complete || (mesh.countSharedSteps(x.a, x.b) < 1 && !passes_at_corner(x, 4 * cleaner.boolMinSize))) {
        complete = false;
        break;
      }
    if (!complete || traced_segments_cross(mesh)) {
      mesh.clearIntersections();
      return 0;
    }
    // The cut segments: two records of consecutive steps on one triangle.
    edge_set segments(64);
    cln_pool_iter it;
    cln_pool_iter_init(&it, &mesh.triangles);
    while (auto *t = static_cast<Stl_Triangle *>(cln_pool_iter_next(&it))) {
      if (!t->vertex[1] || !t->real() || !cln_cut_points(t)) continue;
      ++cut;
      const Stl_PntIntersection *previous = nullptr;
      Stl_LoopGuard guard(10000, 100);
      for (const Stl_PntIntersection *r = cln_cut_points(t); r && guard.step(r); previous = r, r = r->next)
        if (previous && r->number == previous->number - 1 && r->point != previous->point)
          segments.insert(edge_key(previous->point, r->point));
    }
    if (cut == 0) return 0;
    cleaner.remeshPatches(0);
    cln_pool_iter_init(&it, &mesh.triangles);
    while (auto *t = static_cast<Stl_Triangle *>(cln_pool_iter_next(&it))) {
      if (!t->vertex[1] || !t->real()) continue;
      for (int e = 0; e < 3; ++e) {
        const qv::pointer_pair key = edge_key(t->vertex[kNext[e]], t->vertex[kPrev[e]]);
        if (t->edgeWord[e] == 1 || segments.contains(key)) cutEdges.insert(key);
        if (t->edgeWord[e] == 1) t->edgeWord[e] = 0;  // the remeshing's mark, read here only
      }
    }
    // The re-assembly fuses points closer than the mesh tolerance: the cut
    // edges follow their ends into the points that took their place.
    std::vector<cln_point_edge> edges;
    edges.reserve(static_cast<std::size_t>(cutEdges.size()));
    for (int e = 1; e <= cutEdges.size(); ++e)
      edges.push_back({static_cast<const Stl_Point *>(cutEdges.key(e).a), static_cast<const Stl_Point *>(cutEdges.key(e).b)});
    const std::vector<double> places = cln_edge_end_places(edges);
    cleaner.assembleRemeshed(0);
    cln_follow_fused_ends(mesh, edges, places, mesh.tolerance);
    cutEdges.clear();
    for (const auto &[p, q] : edges) cutEdges.insert(edge_key(p, q));
  }
  if (refused) cln_raise(kClnNoMemory);
  int dropped = 0, unsure = 0;
  remove_enclosed_regions(mesh, cutEdges, inClosed, dropped, unsure);
  if (stats) {
    stats->cutTriangles += cut;
    stats->byPatchMesher += cut;
    stats->regionsRemoved += dropped;
    stats->regionsUnsure += unsure;
  }
  char line[200];
  std::snprintf(line, sizeof line, "2 collisions: %d intersection lines traced, %lld triangles cut, %d regions removed",
                lines, static_cast<long long>(cut), dropped);
  mesh.printInfo(line);
  return lines;
}

cln_detect_colision_fn cln_detect_colision = detectColision;

namespace {
constexpr int kTangentDetectBit = 0x400000;
constexpr int kPointFixableBit = 0x200;
constexpr int kEdgeFixableBit = 0x400;
// Above this many overlapping areas the point and edge repairs of the pass are left out.
constexpr int kManyOverlaps = 100;
constexpr int kHoleFillBit = 0x800;
constexpr int kProjFreeBit = 0x2000000;
// The record code of a crossing pair in the list of defective pairs.
constexpr std::uint64_t kCrossingCode = 7;

// Whether a crossing pair of the defective pairs' list truly meets, by the
// exact predicates: the search's tolerance also calls sheets lying closer
// than it crossing. Stops at the first that does.
bool meets_exactly(cln_pool *list) {
  if (!list || !list->initialised()) return false;
  cln_pool_iter it;
  cln_pool_iter_init(&it, list);
  cln_pair_record r{};
  while (cln_pair_record_next(it, r)) {
    if (static_cast<std::uint64_t>(r.code) != kCrossingCode) continue;
    const Stl_Triangle *ab[2] = {cln_link_triangle(r.first), cln_link_triangle(r.second)};
    if (!ab[0] || !ab[1] || !ab[0]->real() || !ab[1]->real()) continue;
    double xyz[2][9];
    for (int s = 0; s < 2; ++s)
      for (int k = 0; k < 3; ++k)
        xyz[s][3 * k] = ab[s]->vertex[k]->x, xyz[s][3 * k + 1] = ab[s]->vertex[k]->y,
        xyz[s][3 * k + 2] = ab[s]->vertex[k]->z;
    int shared = 0, si = -1, sj = -1;
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b)
        if (ab[0]->vertex[a] == ab[1]->vertex[b]) ++shared, si = a, sj = b;
    if (shared > 1) continue;
    const double *T[3] = {xyz[0], xyz[0] + 3, xyz[0] + 6}, *U[3] = {xyz[1], xyz[1] + 3, xyz[1] + 6};
    crossing_end ends[2];
    const pair_class c = shared ? classify_shared_corner(T, U, si, sj, ends) : classify_pair(T, U, ends);
    if (c != pair_class::apart) return true;
  }
  return false;
}
}  // namespace

int detectColision(Stl_Bool *cleaner, int steps, int iteration, const Stl_BoolParams &params, int switchWord,
                   int level) {
  Stl_Maillage &mesh = *cleaner->mesh;
  std::int64_t found = 0;
  if (switchWord & kRunFixBit) {
    mesh.checkCrossing.clear();
    if (steps > 0 && cln_collision_search_stage(*cleaner, steps, iteration, params, level) != 0) {
      int word = switchWord;
      // Sheets that only lie on each other are cut along their zone borders
      // and one zone removed. Where sheets truly meet, the crossing
      // resolution takes their coplanar contacts too: a zone removal there
      // leaves the other piece's walls ending on the kept sheet (edges of
      // three triangles) that only a volume classification could remove.
      if ((word & kTangentDetectBit) && !meets_exactly(mesh.defaultsFilter) &&
          cleaner->ovArea_detect(word, params) > kManyOverlaps) {
        mesh.warning("3overlap", "many overlaps");
        word &= ~(kPointFixableBit | kEdgeFixableBit);
      }
      cleaner->progress.startStage(cleaner->progress.current + 1);
      cleaner->PointOnEdge(word);
      cleaner->progress.startStage(cleaner->progress.current + 1);
      std::int64_t pointId = 10;
      if (word & kProjFreeBit) cleaner->projFreeBounds(word & ~kHoleFillBit, params, &pointId);
      cleaner->progress.startStage(cleaner->progress.current + 1);
    }
    // The traced lines cut the surface; the exact resolver takes what they left.
    if (steps > 0 && cleaner->traceIntersections) found = cln_resolve_by_tracing(*cleaner);
    found += cln_resolve_collisions(mesh);
  } else {
    const cln_collision_counts counts = cln_count_collisions(mesh, &mesh.checkCrossing);
    found = counts.crossing + counts.degenerate;
    if (found) {
      char line[200];
      std::snprintf(line, sizeof line,
                    "1 collisions: %lld crossing pairs, %lld degenerate contacts (%zu intersecting triangles)",
                    static_cast<long long>(counts.crossing), static_cast<long long>(counts.degenerate),
                    mesh.checkCrossing.size());
      mesh.printInfo(line);
    }
  }
  if (found == 0) mesh.printInfo(" No collision");
  return found > 0x7fffffff ? 0x7fffffff : static_cast<int>(found);
}

// The check's collision count: crossing pairs and degenerate contacts; the
// mesh is only read.
int cln_detect_local_colision(Stl_Maillage *mesh, int, double, double) {
  const cln_collision_counts counts = cln_count_collisions(*mesh);
  const std::int64_t found = counts.crossing + counts.degenerate;
  return found > 0x7fffffff ? 0x7fffffff : static_cast<int>(found);
}
