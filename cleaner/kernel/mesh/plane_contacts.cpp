// Solids lying face to face on one plane, each face triangulated its own
// way (a part's mounts standing on its plate, their faces in one plane but
// meshed apart): the outline of each face is cut into the other's triangles,
// the sides so split are split in the triangles across them too, and where
// a triangle facing one way is covered by triangles facing the other way
// the pieces of both go, as the union of the solids has no face there.
// Only faces of two pieces with no point in common are taken: within one
// piece such faces are a fold, left to the fold repairs. Two copies of one
// triangle on the same points are left to the passes that handle copies.
// Any step that cannot be done exactly leaves the mesh as it was.

#include "cleaner/kernel/mesh/plane_contacts.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "cleaner/kernel/mesh/cut_triangulation.h"
#include "cleaner/kernel/mesh/maillage.h"
#include "cleaner/kernel/mesh/tables.h"
#include "common/numerics/vec.h"
#include "common/predicates/robust_predicates.h"

namespace {

using qv::vec3;

struct face {
  Stl_Triangle *t;
  int v[3];     // point numbers
  vec3 n;       // unit normal
  int drop;     // axis left out of the 2-D frame
  bool swap;    // the frame's axes swapped so the corners run counter-clockwise
  double lo[3], hi[3];
};

struct point_rec {
  Stl_Point *p;  // null for a point made here
  vec3 x;
};

// A side by its point numbers, either way round.
qv::int_pair edge_key(int a, int b) { return {a, b}; }
using side_set = cln_key_set<qv::scattered_pair_key>;

struct cell_key {
  std::int64_t a, b, c;
  int axis;
};
// The sieve's bit of a cell (two probes a cell through the axis word).
struct cell_hash {
  std::size_t operator()(const cell_key &k) const {
    std::uint64_t h = 0x9E3779B97F4A7C15ull;
    for (std::uint64_t w : {static_cast<std::uint64_t>(k.a), static_cast<std::uint64_t>(k.b),
                            static_cast<std::uint64_t>(k.c), static_cast<std::uint64_t>(k.axis)}) {
      h = (h ^ w) * 0xFF51AFD7ED558CCDull;
      h ^= h >> 29;
    }
    return static_cast<std::size_t>(h);
  }
};

// A cell as a key of ints: the normal's two counts are within 101 of 0 (a
// unit normal in cells of 1/100) and the offset's within 868 (half the box's
// diagonal in cells of a thousandth of its largest side), so the offset
// and the axis share one int.
qv::int_triple cell_ints(const cell_key &k) {
  return {static_cast<int>(k.a), static_cast<int>(k.b), static_cast<int>(3 * k.c + k.axis)};
}

class contacts {
 public:
  explicit contacts(Stl_Maillage &m) : mesh(m) {}
  // Triangles removed, or -1 when nothing was changed for a step that failed.
  long run(long *cut);
  const char *failure = nullptr;  // why the faces were left as they were

 private:
  Stl_Maillage &mesh;
  std::vector<point_rec> points;
  cln_key_set<qv::pointer_key> numbered{256};  // the mesh's points numbered, numberOf[slot - 1]
  std::vector<int> numberOf;
  std::vector<face> faces;
  std::vector<std::vector<int>> partners;  // per face, faces of the other way overlapping it
  side_set sides{256};                     // sides met, onEdge[slot - 1] the points inside each
  std::vector<std::vector<int>> onEdge;
  cln_key_set<qv::scattered_pair_key> crossed{64};  // pairs of side slots, crossings[slot - 1] the point made
  std::vector<int> crossings;
  double extent = 0;
  double close = 0;  // in-plane distance taken as none

  int number(Stl_Point *p) {
    const auto slot = static_cast<std::size_t>(numbered.add(p));
    if (slot > numberOf.size()) {
      numberOf.push_back(static_cast<int>(points.size()));
      points.push_back({p, vec3{p->x, p->y, p->z}});
    }
    return numberOf[slot - 1];
  }
  // The points inside side a-b, nullptr when none was put there.
  const std::vector<int> *pointsOnEdge(int a, int b) const {
    const int slot = sides.find(edge_key(a, b));
    return slot && !onEdge[static_cast<std::size_t>(slot) - 1].empty() ? &onEdge[static_cast<std::size_t>(slot) - 1]
                                                                       : nullptr;
  }
  std::size_t sideSlot(int a, int b) {
    const auto slot = static_cast<std::size_t>(sides.add(edge_key(a, b)));
    if (slot > onEdge.size()) onEdge.resize(slot);
    return slot;
  }
  std::array<double, 2> uv(const face &f, int p) const {
    const vec3 &x = points[static_cast<std::size_t>(p)].x;
    const double c[3] = {x.x, x.y, x.z};
    const int a = (f.drop + 1) % 3, b = (f.drop + 2) % 3;
    return f.swap ? std::array<double, 2>{c[b], c[a]} : std::array<double, 2>{c[a], c[b]};
  }
  // The side of line a-b that c lies on in f's frame; 0 within `close` of
  // the line: the faces' points are in single precision and, off the axes'
  // planes, only near the common plane.
  static int side_of(const std::array<double, 2> &A, const std::array<double, 2> &B, const std::array<double, 2> &C,
                     double within) {
    const double dx = B[0] - A[0], dy = B[1] - A[1];
    const double det = dx * (C[1] - A[1]) - dy * (C[0] - A[0]);
    if (std::fabs(det) <= within * std::sqrt(dx * dx + dy * dy)) return 0;
    return qv::orient2d_sign(A.data(), B.data(), C.data());
  }
  int orient(const face &f, int a, int b, int c) const { return side_of(uv(f, a), uv(f, b), uv(f, c), close); }
  // 1 inside f, 0 on its boundary, -1 outside (in f's frame).
  int inside(const face &f, const std::array<double, 2> &q) const {
    int zero = 0;
    for (int k = 0; k < 3; ++k) {
      const int s = side_of(uv(f, f.v[k]), uv(f, f.v[(k + 1) % 3]), q, close);
      if (s < 0) return -1;
      if (s == 0) ++zero;
    }
    return zero ? 0 : 1;
  }
  bool fail(const char *why) {
    failure = why;
    return false;
  }
  bool overlap(const face &f, const face &g) const;
  void addOnEdge(int a, int b, int p) {
    auto &list = onEdge[sideSlot(a, b) - 1];
    if (std::find(list.begin(), list.end(), p) == list.end()) list.push_back(p);
  }
  void meetEdges(const face &f, int a0, int a1, int b0, int b1);
  bool between(const face &f, int a0, int a1, int p) const {
    const auto A = uv(f, a0), B = uv(f, a1), P = uv(f, p);
    const double dx = B[0] - A[0], dy = B[1] - A[1];
    const double t = ((P[0] - A[0]) * dx + (P[1] - A[1]) * dy) / (dx * dx + dy * dy);
    return t > 0 && t < 1;
  }
  std::vector<int> sortedOnEdge(int a, int b) const;
  bool triangulate(std::size_t i, bool withCuts, std::vector<std::array<int, 3>> &out);
};

bool contacts::overlap(const face &f, const face &g) const {
  // In f's frame g runs clockwise (it faces the other way); separated when
  // one side of either leaves the other wholly on or beyond its line.
  for (int k = 0; k < 3; ++k) {
    bool apart = true;
    for (int j = 0; j < 3 && apart; ++j) apart = orient(f, f.v[k], f.v[(k + 1) % 3], g.v[j]) <= 0;
    if (apart) return false;
    apart = true;
    for (int j = 0; j < 3 && apart; ++j) apart = orient(f, g.v[(k + 1) % 3], g.v[k], f.v[j]) <= 0;
    if (apart) return false;
  }
  return true;
}

// Where side a0-a1 of one face meets side b0-b1 of the other, in f's frame:
// a crossing makes a point on both; an end lying inside the other side is
// noted on it.
void contacts::meetEdges(const face &f, int a0, int a1, int b0, int b1) {
  if (a0 == b0 || a0 == b1 || a1 == b0 || a1 == b1) {
    // One end shared: only a collinear overlap puts the other end on a side.
    const int oa0 = orient(f, b0, b1, a0), oa1 = orient(f, b0, b1, a1);
    if (oa0 == 0 && oa1 == 0) {
      for (int p : {b0, b1})
        if (p != a0 && p != a1 && between(f, a0, a1, p)) addOnEdge(a0, a1, p);
      for (int p : {a0, a1})
        if (p != b0 && p != b1 && between(f, b0, b1, p)) addOnEdge(b0, b1, p);
    }
    return;
  }
  const int oa0 = orient(f, b0, b1, a0), oa1 = orient(f, b0, b1, a1);
  const int ob0 = orient(f, a0, a1, b0), ob1 = orient(f, a0, a1, b1);
  if (oa0 == 0 && oa1 == 0) {
    for (int p : {b0, b1})
      if (between(f, a0, a1, p)) addOnEdge(a0, a1, p);
    for (int p : {a0, a1})
      if (between(f, b0, b1, p)) addOnEdge(b0, b1, p);
    return;
  }
  for (int p : {b0, b1})
    if ((p == b0 ? ob0 : ob1) == 0 && between(f, a0, a1, p)) addOnEdge(a0, a1, p);
  for (int p : {a0, a1})
    if ((p == a0 ? oa0 : oa1) == 0 && between(f, b0, b1, p)) addOnEdge(b0, b1, p);
  if (oa0 * oa1 >= 0 || ob0 * ob1 >= 0) return;
  const qv::int_pair key{static_cast<int>(sideSlot(a0, a1)), static_cast<int>(sideSlot(b0, b1))};
  const int found = crossed.find(key);
  int p = -1;
  if (found != 0) {
    p = crossings[static_cast<std::size_t>(found) - 1];
  } else {
    const auto A0 = uv(f, a0), A1 = uv(f, a1), B0 = uv(f, b0), B1 = uv(f, b1);
    const double rx = A1[0] - A0[0], ry = A1[1] - A0[1], sx = B1[0] - B0[0], sy = B1[1] - B0[1];
    const double den = rx * sy - ry * sx;
    double t = ((B0[0] - A0[0]) * sy - (B0[1] - A0[1]) * sx) / den;
    t = std::clamp(t, 0.0, 1.0);
    const vec3 &x0 = points[static_cast<std::size_t>(a0)].x, &x1 = points[static_cast<std::size_t>(a1)].x;
    const vec3 x = x0 + (x1 - x0) * t;
    // Held in single precision like every point of the mesh.
    p = static_cast<int>(points.size());
    points.push_back({nullptr, vec3{static_cast<float>(x.x), static_cast<float>(x.y), static_cast<float>(x.z)}});
    crossed.add(key);
    crossings.push_back(p);
  }
  addOnEdge(a0, a1, p);
  addOnEdge(b0, b1, p);
}

// The points inside side a-b in their order from a.
std::vector<int> contacts::sortedOnEdge(int a, int b) const {
  std::vector<int> list;
  const std::vector<int> *found = pointsOnEdge(a, b);
  if (!found) return list;
  list = *found;
  const vec3 &x0 = points[static_cast<std::size_t>(a)].x, d = points[static_cast<std::size_t>(b)].x - x0;
  std::sort(list.begin(), list.end(), [&](int p, int q) {
    return qv::dot(points[static_cast<std::size_t>(p)].x - x0, d) < qv::dot(points[static_cast<std::size_t>(q)].x - x0, d);
  });
  return list;
}

// Face i cut along its sides' points and, withCuts, along the sides of the
// faces covering it; the pieces in point numbers, turned as the face.
bool contacts::triangulate(std::size_t i, bool withCuts, std::vector<std::array<int, 3>> &out) {
  const face &f = faces[i];
  cln_cut_triangulation cut;
  std::vector<int> global;
  cln_key_set<qv::int_key> placed(16);  // the points given to the triangulation, local[slot - 1] their number there
  std::vector<int> local;
  const auto add = [&](int p, int where) {
    const auto q = uv(f, p);
    const int l = where == 3 ? cut.addCorner(q[0], q[1]) : where >= 0 ? cut.addSidePoint(where, q[0], q[1])
                                                                       : cut.addInnerPoint(q[0], q[1]);
    global.push_back(p);
    if (static_cast<std::size_t>(placed.add(p)) > local.size()) local.push_back(l);
  };
  for (int k = 0; k < 3; ++k) add(f.v[k], 3);
  for (int k = 0; k < 3; ++k)
    for (int p : sortedOnEdge(f.v[k], f.v[(k + 1) % 3])) {
      if (placed.contains(p)) return fail("a point on two sides of one triangle");
      add(p, k);
    }
  if (withCuts) {
    // The covering faces' corners inside f, then their sides' pieces inside f.
    for (int j : partners[i])
      for (int c : faces[static_cast<std::size_t>(j)].v)
        if (!placed.contains(c) && inside(f, uv(f, c)) == 1) add(c, -1);
    side_set seen(16);
    for (int j : partners[i]) {
      const face &g = faces[static_cast<std::size_t>(j)];
      for (int k = 0; k < 3; ++k) {
        const int b0 = g.v[k], b1 = g.v[(k + 1) % 3];
        if (!seen.insert(edge_key(b0, b1))) continue;
        std::vector<int> chain{b0};
        for (int p : sortedOnEdge(b0, b1)) chain.push_back(p);
        chain.push_back(b1);
        for (std::size_t c = 0; c + 1 < chain.size(); ++c) {
          const auto P = uv(f, chain[c]), Q = uv(f, chain[c + 1]);
          const std::array<double, 2> mid{(P[0] + Q[0]) / 2, (P[1] + Q[1]) / 2};
          if (inside(f, mid) != 1) continue;
          const int lp = placed.find(chain[c]), lq = placed.find(chain[c + 1]);
          if (lp == 0 || lq == 0) return fail("an outline's point not on the triangle it crosses");
          cut.segments.push_back({local[static_cast<std::size_t>(lp) - 1], local[static_cast<std::size_t>(lq) - 1]});
        }
      }
    }
  }
  const char *why = nullptr;
  if (!cut.build(&why)) return fail(why);
  for (const auto &t : cut.triangles)
    out.push_back({global[static_cast<std::size_t>(t[0])], global[static_cast<std::size_t>(t[1])],
                   global[static_cast<std::size_t>(t[2])]});
  return true;
}

long contacts::run(long *cut) {
  *cut = 0;
  double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
  const auto each_triangle = [&](auto &&visit) {
    cln_pool_iter it;
    cln_pool_iter_init(&it, &mesh.triangles);
    while (auto *t = static_cast<Stl_Triangle *>(cln_pool_iter_next(&it)))
      if (t->vertex[1] && t->real() && !visit(t)) return false;
    return true;
  };
  std::size_t count = 0;
  // Linked already: a later run on a repaired mesh, not a loaded one.
  const bool loaded = each_triangle([&](Stl_Triangle *t) {
    if (t->neighbour[0] | t->neighbour[1] | t->neighbour[2]) return false;
    ++count;
    for (Stl_Point *p : t->vertex) {
      const double c[3] = {p->x, p->y, p->z};
      for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], c[k]), hi[k] = std::max(hi[k], c[k]);
    }
    return true;
  });
  if (!loaded || count < 2) return 0;
  for (int k = 0; k < 3; ++k) extent = std::max(extent, hi[k] - lo[k]);
  if (!(extent > 0)) return 0;
  const vec3 centre{(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2};
  const double flat = 1e-6 * extent;  // off the plane within this: on it
  close = 1e-7 * extent;
  const double normalCell = 1e-2, offsetCell = 1e-3 * extent;
  // A face's plane: its unit normal, the axis left out of its frame, which
  // way it faces along that axis, and its place among the cells of the
  // normal turned along that axis and of the plane's offset from the
  // centre. None for a face that cannot take part: a degenerate shape or a
  // required side.
  struct plane_place {
    vec3 n;
    int drop;
    bool up;
    double at[3];  // in cells
  };
  const auto place_of = [&](const Stl_Triangle *t, plane_place &q) {
    if (t->edgeFlags[0] | t->edgeFlags[1] | t->edgeFlags[2]) return false;
    const vec3 x0{t->vertex[0]->x, t->vertex[0]->y, t->vertex[0]->z};
    const vec3 c = qv::cross(vec3{t->vertex[1]->x, t->vertex[1]->y, t->vertex[1]->z} - x0,
                             vec3{t->vertex[2]->x, t->vertex[2]->y, t->vertex[2]->z} - x0);
    const double area2 = qv::norm(c);
    if (!(area2 > 1e-10 * extent * extent)) return false;
    q.n = c / area2;
    const double a[3] = {std::fabs(q.n.x), std::fabs(q.n.y), std::fabs(q.n.z)};
    q.drop = a[0] >= a[1] && a[0] >= a[2] ? 0 : a[1] >= a[2] ? 1 : 2;
    const double along = q.drop == 0 ? q.n.x : q.drop == 1 ? q.n.y : q.n.z;
    q.up = along > 0;
    const vec3 m = q.n * (along < 0 ? -1.0 : 1.0);
    const double mc[3] = {m.x, m.y, m.z};
    q.at[0] = mc[(q.drop + 1) % 3] / normalCell;
    q.at[1] = mc[(q.drop + 2) % 3] / normalCell;
    q.at[2] = qv::dot(m, x0 - centre) / offsetCell;
    return true;
  };
  // A first sieve in a bit table, a few bytes a triangle: the faces facing
  // down mark the cells round theirs, the faces facing up whose own cell is
  // marked may have a partner, and the faces facing down whose cells one of
  // those marks may too. Only these are looked at closely; on a surface
  // with no face lying on another nothing more is built.
  std::size_t bits = 1 << 16;
  while (bits < 64 * count) bits *= 2;
  std::vector<std::uint64_t> downMarks(bits / 64, 0), upMarks(bits / 64, 0);
  const auto cell_hash_of = [&](std::int64_t a, std::int64_t b, std::int64_t c, int axis, int probe) {
    return cell_hash{}(cell_key{a, b, c, axis * 2 + probe}) & (bits - 1);
  };
  const auto mark = [](std::vector<std::uint64_t> &table, std::size_t h) { table[h >> 6] |= std::uint64_t(1) << (h & 63); };
  const auto marked = [](const std::vector<std::uint64_t> &table, std::size_t h) {
    return (table[h >> 6] >> (h & 63) & 1) != 0;
  };
  // Within half a cell of each other on every count: the up face's nearest
  // cell is one of the two cells round the down face's place on each count.
  const auto for_cells_round = [](const plane_place &q, auto &&visit) {
    const std::int64_t f[3] = {static_cast<std::int64_t>(std::floor(q.at[0])), static_cast<std::int64_t>(std::floor(q.at[1])),
                               static_cast<std::int64_t>(std::floor(q.at[2]))};
    for (int corner = 0; corner < 8; ++corner)
      if (visit(f[0] + (corner & 1), f[1] + (corner >> 1 & 1), f[2] + (corner >> 2 & 1))) return true;
    return false;
  };
  const auto nearest = [](const plane_place &q, int k) { return static_cast<std::int64_t>(std::llround(q.at[k])); };
  plane_place place{};
  each_triangle([&](Stl_Triangle *t) {
    if (place_of(t, place) && !place.up)
      for_cells_round(place, [&](std::int64_t a, std::int64_t b, std::int64_t c) {
        mark(downMarks, cell_hash_of(a, b, c, place.drop, 0));
        mark(downMarks, cell_hash_of(a, b, c, place.drop, 1));
        return false;
      });
    return true;
  });
  const auto up_kept = [&](const plane_place &p) {
    const std::int64_t a = nearest(p, 0), b = nearest(p, 1), c = nearest(p, 2);
    return marked(downMarks, cell_hash_of(a, b, c, p.drop, 0)) && marked(downMarks, cell_hash_of(a, b, c, p.drop, 1));
  };
  bool any = false;
  each_triangle([&](Stl_Triangle *t) {
    if (!place_of(t, place) || !place.up || !up_kept(place)) return true;
    const std::int64_t a = nearest(place, 0), b = nearest(place, 1), c = nearest(place, 2);
    mark(upMarks, cell_hash_of(a, b, c, place.drop, 0));
    mark(upMarks, cell_hash_of(a, b, c, place.drop, 1));
    any = true;
    return true;
  });
  if (!any) return 0;
  // Kept in the pool's order, as the mesh is walked everywhere else.
  std::vector<Stl_Triangle *> maybe;
  each_triangle([&](Stl_Triangle *t) {
    if (!place_of(t, place)) return true;
    if (place.up ? up_kept(place) : for_cells_round(place, [&](std::int64_t a, std::int64_t b, std::int64_t c) {
          return marked(upMarks, cell_hash_of(a, b, c, place.drop, 0)) && marked(upMarks, cell_hash_of(a, b, c, place.drop, 1));
        }))
      maybe.push_back(t);
    return true;
  });
  std::vector<std::uint64_t>().swap(downMarks);
  std::vector<std::uint64_t>().swap(upMarks);
  // The faces kept by the sieve, by plane: a cell of the normal turned to
  // point along its largest axis and of the plane's offset from the centre.
  struct planed {
    std::size_t face;
    cell_key key;
    bool up;
  };
  std::vector<planed> byPlane;
  std::vector<face> candidates;
  for (Stl_Triangle *t : maybe) {
    if (!place_of(t, place)) continue;
    face f{};
    f.t = t;
    f.n = place.n;
    f.drop = place.drop;
    // Counter-clockwise in the frame (axes drop+1, drop+2) when the normal
    // points along the dropped axis.
    f.swap = !place.up;
    for (int k = 0; k < 3; ++k) {
      const double cx[3] = {t->vertex[k]->x, t->vertex[k]->y, t->vertex[k]->z};
      for (int d = 0; d < 3; ++d) {
        f.lo[d] = k ? std::min(f.lo[d], cx[d]) : cx[d];
        f.hi[d] = k ? std::max(f.hi[d], cx[d]) : cx[d];
      }
    }
    byPlane.push_back({candidates.size(), cell_key{nearest(place, 0), nearest(place, 1), nearest(place, 2), f.drop}, place.up});
    candidates.push_back(f);
  }
  // A triangle written more than once on the same points is left to the
  // passes that handle copies (and a pile of copies costs no pairs here).
  std::vector<char> copy(candidates.size(), 0);
  {
    cln_key_set<qv::pointer_triple_key> cornerSets(static_cast<long>(candidates.size()));
    std::vector<std::size_t> firstOf;  // per corner set, its first candidate
    for (std::size_t c = 0; c < candidates.size(); ++c) {
      std::array<const Stl_Point *, 3> k{candidates[c].t->vertex[0], candidates[c].t->vertex[1], candidates[c].t->vertex[2]};
      std::sort(k.begin(), k.end());
      const auto slot = static_cast<std::size_t>(cornerSets.add({k[0], k[1], k[2]}));
      if (slot > firstOf.size()) firstOf.push_back(c);
      else copy[c] = copy[firstOf[slot - 1]] = 1;
    }
  }
  // Each cell's faces of the other way in the order of their low end along
  // the frame's first axis, with the longest reach there: an up face meets
  // only those whose span along that axis can reach its own.
  struct down_list {
    std::vector<std::size_t> faces;
    double reach = 0;
  };
  cln_key_set<qv::scattered_triple_key> downCells(static_cast<long>(byPlane.size()));
  std::vector<down_list> downs;  // per cell slot
  std::vector<int> downAxis;
  for (const planed &p : byPlane)
    if (!p.up && !copy[p.face]) {
      const auto slot = static_cast<std::size_t>(downCells.add(cell_ints(p.key)));
      if (slot > downs.size()) downs.emplace_back(), downAxis.push_back(p.key.axis);
      downs[slot - 1].faces.push_back(p.face);
    }
  if (downs.empty()) return 0;
  for (std::size_t d = 0; d < downs.size(); ++d) {
    const int a = (downAxis[d] + 1) % 3;
    down_list &list = downs[d];
    std::sort(list.faces.begin(), list.faces.end(),
              [&](std::size_t x, std::size_t y) { return candidates[x].lo[a] < candidates[y].lo[a]; });
    for (std::size_t j : list.faces) list.reach = std::max(list.reach, candidates[j].hi[a] - candidates[j].lo[a]);
  }
  const auto boxes_meet = [](const face &f, const face &g) {
    for (int d = 0; d < 3; ++d)
      if (f.hi[d] < g.lo[d] || g.hi[d] < f.lo[d]) return false;
    return true;
  };
  const auto on_plane = [&](const face &f, const face &g) {
    const vec3 o{f.t->vertex[0]->x, f.t->vertex[0]->y, f.t->vertex[0]->z};
    for (Stl_Point *p : g.t->vertex)
      if (std::fabs(qv::dot(f.n, vec3{p->x, p->y, p->z} - o)) > flat) return false;
    return true;
  };
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  for (const planed &p : byPlane) {
    if (!p.up || copy[p.face]) continue;
    const face &f = candidates[p.face];
    const int a = (p.key.axis + 1) % 3;
    for (std::int64_t da = -1; da <= 1; ++da)
      for (std::int64_t db = -1; db <= 1; ++db)
        for (std::int64_t dc = -1; dc <= 1; ++dc) {
          const int found = downCells.find(cell_ints(cell_key{p.key.a + da, p.key.b + db, p.key.c + dc, p.key.axis}));
          if (found == 0) continue;
          const down_list &list = downs[static_cast<std::size_t>(found) - 1];
          const double from = f.lo[a] - list.reach;
          auto j = std::lower_bound(list.faces.begin(), list.faces.end(), from,
                                    [&](std::size_t x, double v) { return candidates[x].lo[a] < v; });
          for (; j != list.faces.end() && candidates[*j].lo[a] <= f.hi[a]; ++j) {
            const face &g = candidates[*j];
            if (!boxes_meet(f, g) || qv::dot(f.n, g.n) > -0.999 || !on_plane(f, g) || !on_plane(g, f)) continue;
            pairs.push_back({p.face, *j});
          }
        }
  }
  if (pairs.empty()) return 0;
  // Pieces by shared points: a pair within one piece is a fold of its own
  // surface (a sliver turned over its neighbour), left to the fold repairs.
  // A point's slot less one is its node in parent.
  cln_key_set<qv::pointer_key> pieceOfPoint(static_cast<long>(count));
  std::vector<std::uint32_t> parent;
  const auto root = [&](std::uint32_t a) {
    while (parent[a] != a) a = parent[a] = parent[parent[a]];
    return a;
  };
  each_triangle([&](Stl_Triangle *t) {
    std::uint32_t r[3];
    for (int k = 0; k < 3; ++k) {
      const auto node = static_cast<std::uint32_t>(pieceOfPoint.add(t->vertex[k]) - 1);
      if (node == parent.size()) parent.push_back(node);
      r[k] = root(node);
    }
    parent[r[1]] = r[0];
    parent[root(r[2])] = r[0];
    return true;
  });
  const auto piece = [&](const face &f) { return root(static_cast<std::uint32_t>(pieceOfPoint.find(f.t->vertex[0]) - 1)); };
  pairs.erase(std::remove_if(pairs.begin(), pairs.end(),
                             [&](const std::pair<std::size_t, std::size_t> &q) {
                               return piece(candidates[q.first]) == piece(candidates[q.second]);
                             }),
              pairs.end());
  if (pairs.empty()) return 0;
  // Numbered faces: those in a pair, neither of them held twice.
  cln_key_set<qv::int_key> numberedFaces(static_cast<long>(2 * pairs.size()));
  std::vector<int> faceOf;  // per candidate slot
  const auto face_number = [&](std::size_t c) {
    const auto slot = static_cast<std::size_t>(numberedFaces.add(static_cast<int>(c)));
    if (slot > faceOf.size()) {
      faceOf.push_back(static_cast<int>(faces.size()));
      face f = candidates[c];
      for (int k = 0; k < 3; ++k) f.v[k] = number(f.t->vertex[k]);
      faces.push_back(f);
      partners.emplace_back();
    }
    return faceOf[slot - 1];
  };
  std::vector<std::pair<int, int>> kept;
  for (const auto &[a, b] : pairs) {
    const int fa = face_number(a), fb = face_number(b);
    // A face seen from its own frame: the other may run either way there.
    if (!overlap(faces[static_cast<std::size_t>(fa)], faces[static_cast<std::size_t>(fb)])) continue;
    kept.push_back({fa, fb});
    partners[static_cast<std::size_t>(fa)].push_back(fb);
    partners[static_cast<std::size_t>(fb)].push_back(fa);
  }
  if (kept.empty()) return 0;
  for (const auto &[fa, fb] : kept) {
    const face &f = faces[static_cast<std::size_t>(fa)], &g = faces[static_cast<std::size_t>(fb)];
    for (int k = 0; k < 3; ++k)
      for (int j = 0; j < 3; ++j) meetEdges(f, f.v[k], f.v[(k + 1) % 3], g.v[j], g.v[(j + 1) % 3]);
  }
  // The faces cut, and every other triangle one of whose sides got points.
  std::vector<std::array<int, 3>> pieces;
  std::vector<std::size_t> pieceOf;  // the face a piece comes from, or faces.size() + k for other triangles
  std::vector<Stl_Triangle *> rebuilt;
  std::vector<Stl_Triangle *> parentOf;
  long removed = 0;
  for (std::size_t i = 0; i < faces.size(); ++i) {
    std::vector<std::array<int, 3>> out;
    if (!triangulate(i, true, out)) return -1;
    const face &f = faces[i];
    for (const auto &q : out) {
      const auto A = uv(f, q[0]), B = uv(f, q[1]), C = uv(f, q[2]);
      const std::array<double, 2> mid{(A[0] + B[0] + C[0]) / 3, (A[1] + B[1] + C[1]) / 3};
      bool covered = false;
      for (int j : partners[i]) {
        // The covering face in f's frame runs the other way: inside when on
        // the right of each of its sides.
        const face &g = faces[static_cast<std::size_t>(j)];
        bool in = true;
        for (int k = 0; k < 3 && in; ++k) {
          const auto P = uv(f, g.v[k]), Q = uv(f, g.v[(k + 1) % 3]);
          in = qv::orient2d_sign(P.data(), Q.data(), mid.data()) < 0;
        }
        if (in) covered = true;
      }
      if (covered) {
        ++removed;
        continue;
      }
      pieces.push_back(q);
      parentOf.push_back(f.t);
    }
    rebuilt.push_back(f.t);
  }
  cln_key_set<qv::pointer_key> isFace(static_cast<long>(faces.size()));
  for (const face &f : faces) isFace.insert(f.t);
  std::vector<Stl_Triangle *> all;
  each_triangle([&](Stl_Triangle *t) {
    all.push_back(t);
    return true;
  });
  for (Stl_Triangle *t : all) {
    bool touched = false;
    int v[3] = {-1, -1, -1};
    for (int k = 0; k < 3; ++k) {
      if (const int slot = numbered.find(t->vertex[k])) v[k] = numberOf[static_cast<std::size_t>(slot) - 1];
    }
    for (int k = 0; k < 3 && !touched; ++k)
      touched = v[k] >= 0 && v[(k + 1) % 3] >= 0 && pointsOnEdge(v[k], v[(k + 1) % 3]);
    if (!touched || isFace.contains(t)) continue;
    for (int k = 0; k < 3; ++k) v[k] = number(t->vertex[k]);
    // A triangle of any plane with points on its sides: split in its own frame.
    face f{};
    f.t = t;
    for (int k = 0; k < 3; ++k) f.v[k] = v[k];
    const vec3 x[3] = {points[static_cast<std::size_t>(v[0])].x, points[static_cast<std::size_t>(v[1])].x,
                       points[static_cast<std::size_t>(v[2])].x};
    f.n = qv::cross(x[1] - x[0], x[2] - x[0]);
    const double a[3] = {std::fabs(f.n.x), std::fabs(f.n.y), std::fabs(f.n.z)};
    f.drop = a[0] >= a[1] && a[0] >= a[2] ? 0 : a[1] >= a[2] ? 1 : 2;
    f.swap = (f.drop == 0 ? f.n.x : f.drop == 1 ? f.n.y : f.n.z) < 0;
    faces.push_back(f);
    partners.emplace_back();
    std::vector<std::array<int, 3>> out;
    if (!triangulate(faces.size() - 1, false, out)) return -1;
    for (const auto &q : out) {
      pieces.push_back(q);
      parentOf.push_back(t);
    }
    rebuilt.push_back(t);
  }
  // Everything is known: the mesh changes only now.
  for (std::size_t p = 0; p < points.size(); ++p) {
    if (points[p].p) continue;
    auto *q = cln_pool_new<Stl_Point>(&mesh.points);
    std::memset(q, 0, sizeof *q);
    q->numberWord = 7;
    q->x = static_cast<float>(points[p].x.x), q->y = static_cast<float>(points[p].x.y),
    q->z = static_cast<float>(points[p].x.z);
    points[p].p = q;
  }
  struct parent_copy {
    std::int32_t flags, tag;
  };
  std::vector<parent_copy> copies;
  copies.reserve(parentOf.size());
  for (Stl_Triangle *t : parentOf) copies.push_back({t->flags & ~7, t->tag});
  for (Stl_Triangle *t : rebuilt) mesh.deleteTriangle(t);
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    Stl_Point *v[3] = {points[static_cast<std::size_t>(pieces[k][0])].p, points[static_cast<std::size_t>(pieces[k][1])].p,
                       points[static_cast<std::size_t>(pieces[k][2])].p};
    Stl_Triangle *t = mesh.newTriangle(v);
    mesh.linkTriangleVertices(t);
    t->flags = copies[k].flags;
    t->tag = copies[k].tag;
  }
  // The points only the removed pieces used go with them: left, they would
  // be taken for isolated points of the input and kept.
  for (const point_rec &p : points)
    if (p.p && !p.p->ball && !p.p->freed()) p.p->numberWord = (p.p->numberWord & 0xF0000000u) | kFreedMark;
  mesh.triangleCount = static_cast<int>(mesh.triangles.liveCount);
  *cut = static_cast<long>(rebuilt.size());
  return removed;
}

}  // namespace

long cln_cut_plane_contacts(Stl_Maillage &mesh, long *cut, const char **why) {
  contacts work(mesh);
  const long removed = work.run(cut);
  *why = work.failure ? work.failure : "";
  return removed;
}
