// The bad-edge finder: folds of one domain seen in the collision list as
// pairs of its own triangles whose edges come within twice the tolerance,
// on the wrong side of each other, grouped by shared edge and repaired by
// moving or inserting a vertex off the other sheet.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cleaner/kernel/clean/stl_bool.h"
#include "cleaner/kernel/collide/pair_lists.h"
#include "cleaner/kernel/mesh/maillage.h"
#include "common/numerics/vec.h"

namespace {

using qv::vec3;

vec3 pos(const Stl_Point *p) { return {p->x, p->y, p->z}; }

constexpr int kFoldCode = 11;  // the detection list's code of a bad-edge group

// The slot test runs first, so real() is asked only of a pointer that has passed it.
bool live(const Stl_Triangle *t) { return cln_valid_slot(t) && t->real(); }

// The key of a triangle edge, the same from both sides: the tagged link of
// the triangle first in the pool, and its rank (4 x place + edge), by which
// the pairs are ordered: the order of the lower tagged link were the pool's
// chunks laid out in hand-out order, but the same from run to run.
struct edge_id {
  std::uint64_t link, rank;
};
// Both triangles of an edge must yield one key, so the link through the triangle earlier in the
// pool is taken. Seen from place 7 with the neighbour at place 3 across its edge 1, the
// neighbour's link is chosen and the rank is 3 * 4 + 1 = 13. Seen from place 3, its own link gives
// 13 again. A free edge has no neighbour and uses its own link.
edge_id edge_key(const cln_pool_positions &at, Stl_Triangle *t, int e) {
  const std::uintptr_t own = cln_make_link(t, e), link = t->neighbour[e];
  const Stl_Triangle *n = cln_link_triangle(link);
  const long pt = at.of(t), pn = n ? at.of(n) : -1;
  const bool across = n && pn < pt;
  const std::uintptr_t chosen = across ? link : own;
  const long place = across ? pn : pt;
  return {static_cast<std::uint64_t>(chosen),
          static_cast<std::uint64_t>(place < 0 ? 0 : place) * 4 + static_cast<std::uint64_t>(cln_link_edge(chosen))};
}

// Gives 1 for a domain of positive volume and -1 for everything else, including a missing domain
// map or a number outside it. Domain numbers start at 1 while the map starts at 0, hence d - 1.
int domain_sign(Stl_Maillage &m, const Stl_Triangle *t) {
  const int d = t->domain();
  if (!m.domainMap || d < 1 || d > m.domainMapSize) return -1;
  const auto *r = static_cast<const Stl_Domain *>(cln_pool_item(&m.domains, m.domainMap[d - 1]));
  return r && r->volume > 0 ? 1 : -1;
}

struct bad_item {
  std::uint64_t key[2];   // tagged links, key[0] the one of lower rank
  std::uint64_t rank[2];
  // Where the closest approach lies along each edge, from 0 at vertex kNext[e] to 1 at vertex
  // kPrev[e].
  double position[2];
  int sign[2];
  // How many pairs share key[side]; filled by runLengths() once the pairs are sorted.
  int run[2];
  // Zero or more when an edge pierces the other triangle, negative when the edges only come close.
  // repairRun() picks its direction and its limit test by this sign.
  double distance;
  // Set once a pair has been dealt with, whether repaired, refused or only listed, so that it is
  // not taken up again through its other edge.
  int done;
};

}  // namespace

// Projects p on the line a-b and clamps to the segment, with the clamped parameter in *t. A
// segment of zero length gives s = 0, so the result is the distance to a and nothing is divided by
// zero.
double cln_point_segment_param_distance(double *t, const double *p, const double *a, const double *b) {
  const vec3 A = vec3::of(a), d = vec3::of(b) - A, ap = vec3::of(p) - A;
  const double l2 = qv::dot(d, d);
  double s = l2 > 0 ? qv::dot(ap, d) / l2 : 0;
  if (s <= 0) {
    *t = 0;
    return qv::norm(ap);
  }
  if (s >= 1) {
    *t = 1;
    return qv::norm(vec3::of(p) - vec3::of(b));
  }
  *t = s;
  return qv::norm(ap - s * d);
}

// The first segment is sampled and each sample is measured exactly against the second, so swapping
// the segments can change the result slightly. The return value is the smallest sampled distance,
// an approximation from above.
double cln_segment_segment_distance(double *s, double *t, const double *p0, const double *p1, const double *q0,
                                    const double *q1) {
  const vec3 P0 = vec3::of(p0), D = vec3::of(p1) - P0;
  double best = 1e10, previous = 0, change = 0;
  *s = *t = 0;
  const auto sample = [&](double u) {
    double x[3], tu = 0;
    (P0 + u * D).store(x);
    const double d = cln_point_segment_param_distance(&tu, x, q0, q1);
    if (d < best) best = d, *s = u, *t = tu;
    return d;
  };
  for (int i = 0; i <= 100; ++i) {
    const double d = sample(i / 100.0);
    if (i >= 1) {
      const double c = d - previous;
      // The distance has turned between growing and shrinking, so the last coarse step is sampled
      // again in steps of 0.0001 and the scan ends. A turn noticed at i = 40 samples 0.3999 down
      // to 0.39. Without a turn all 101 coarse samples are used, and among equal distances the
      // earliest stays.
      if (i >= 2 && ((c > 0 && change < 0) || (c < 0 && change > 0))) {
        for (int j = 1; j <= 100; ++j) sample(i / 100.0 - j / 10000.0);
        break;
      }
      change = c;
    }
    previous = d;
  }
  return best;
}

// Tells whether edge ea of a crosses the inside of b. It refreshes the stored normal of b on the
// way, so b is modified.
bool cln_edge_pierces_triangle(Stl_Triangle *a, int ea, Stl_Triangle *b, int eb) {
  cln_tri_update_normal(Stl_Triedge(b, eb));
  double n[3];
  cln_tri_get_normal(b, n);
  const vec3 N = vec3::of(n), o = pos(b->vertex[kNext[eb]]);
  // Edge e lies opposite vertex e, so its ends are the vertices kNext[e] and kPrev[e]. The same
  // indexing is used wherever edge ends are read here.
  const vec3 s0 = pos(a->vertex[kNext[ea]]), s1 = pos(a->vertex[kPrev[ea]]);
  const double h0 = qv::dot(s0 - o, N), h1 = qv::dot(s1 - o, N);
  // The ends must lie strictly on opposite sides of b's plane. An edge that touches the plane or
  // lies in it gives a product of zero and does not count, and the negated test also turns away
  // NaN.
  if (!(h0 * h1 < 0)) return false;
  // The heights give the crossing point by proportion: h0 = 3 and h1 = -1 put it at 3 / 4 of the
  // way from s0 to s1. The sign test above keeps the divisor from being zero.
  const vec3 X = s0 + (h0 / (h0 - h1)) * (s1 - s0);
  for (int i = 0, k = eb; i < 3; ++i, k = kNext[k]) {
    cln_frame f;
    if (cln_load_triangle_frame(&f, Stl_Triedge(b, k)) != 0) return false;
    // The crossing must be strictly on the positive W side of all three edge frames, so a point
    // exactly on the border of b is rejected.
    if (!(qv::dot(X - vec3::of(f.P0), vec3::of(f.W)) > 0)) return false;
  }
  return true;
}

// Looks among this triangle's edges that pierce the other triangle for the one farthest from the
// other's current edge. The caller's value is the floor: s, t and this object's own edge change
// only when a piercing edge exceeds it, otherwise value comes back unchanged.
double Stl_Triedge::farthestPiercingEdge(const Stl_Triedge &other, double *s, double *t, double value) {
  double best = value;
  int chosen = edge;
  const Stl_Triangle *o = other.triangle;
  double q0[3], q1[3];
  cln_point_position(o->vertex[kNext[other.edge]], q0);
  cln_point_position(o->vertex[kPrev[other.edge]], q1);
  for (int k = 0; k < 3; ++k) {
    if (!cln_edge_pierces_triangle(triangle, k, other.triangle, other.edge)) continue;
    double p0[3], p1[3], sk = 0, tk = 0;
    cln_point_position(triangle->vertex[kNext[k]], p0);
    cln_point_position(triangle->vertex[kPrev[k]], p1);
    const double d = cln_segment_segment_distance(&sk, &tk, p0, p1, q0, q1);
    if (d > best) best = d, chosen = k, *s = sk, *t = tk;
  }
  edge = chosen;
  return best;
}

bool Stl_Maillage::edgeBelowSurface(Stl_Triangle *a, int e, Stl_Triangle *b, double sign, double tol) {
  // Both ends must be at least a tenth of the tolerance below b's surface: with tol = 0.01, a
  // signed distance of -0.0005 fails and -0.002 passes.
  for (const int v : {kNext[e], kPrev[e]})
    if (signedSurfaceDistance(a->vertex[v], b, sign, nullptr, false) > -0.1 * tol) return false;
  return true;
}

namespace {

// The bad edge pairs of one step, sorted by each key.
struct Stl_BadEdgeList {
  Stl_Maillage *mesh = nullptr;
  double tol = 0;
  std::vector<bad_item> items;
  qv::value_table *keys = nullptr;  // every link met, each to its partner
  std::vector<std::int32_t> order[2];
  // Repairs not made: their move would take the surface farther than limit.
  double limit = 0;
  int refused = 0;
  double farthest = 0;

  // Holds where each point stood before the repairs moved it.
  Stl_Bool *owner = nullptr;

  Stl_BadEdgeList(Stl_Bool &b, double tolerance, double maxMove, std::size_t capacity)
      : mesh(b.mesh), tol(tolerance), limit(maxMove), owner(&b) {
    items.reserve(capacity);  // grows past it when more pairs come
    keys = cln_value_table_new(10000, qv::value_keys::scattered);
  }
  ~Stl_BadEdgeList() { qv::value_table_free(keys); }

  // The table answers quickly for edges not met before; only when both are known is the list
  // scanned for this very pair. The keys are ordered by rank exactly as add() stores them, so the
  // order of the arguments does not matter.
  bool contains(const edge_id &a, const edge_id &b) const {
    const std::uint64_t ka = a.link, kb = b.link;
    if (!qv::value_table_find(keys, ka) || !qv::value_table_find(keys, kb)) return false;
    const std::uint64_t lo = b.rank < a.rank ? kb : ka, hi = b.rank < a.rank ? ka : kb;
    for (const bad_item &it : items)
      if (it.key[0] == lo && it.key[1] == hi) return true;
    return false;
  }
  // Stores the edge of lower rank in slot 0 and swaps position and sign along with it, so one
  // index reads matching values from every array. With ranks 13 and 6 the second edge goes to slot
  // 0 together with posB and signB. It does not look for duplicates; the caller asks contains()
  // first.
  void add(const edge_id &a, const edge_id &b, int signA, double posA, double posB, double distance, int signB) {
    const std::uint64_t ka = a.link, kb = b.link;
    cln_value_table_put(keys, ka, reinterpret_cast<void *>(kb));
    cln_value_table_put(keys, kb, reinterpret_cast<void *>(ka));
    bad_item it{};
    const bool swap = b.rank < a.rank;
    it.key[0] = swap ? kb : ka, it.key[1] = swap ? ka : kb;
    it.rank[0] = swap ? b.rank : a.rank, it.rank[1] = swap ? a.rank : b.rank;
    it.position[0] = swap ? posB : posA, it.position[1] = swap ? posA : posB;
    it.sign[0] = swap ? signB : signA, it.sign[1] = swap ? signA : signB;
    it.distance = distance;
    items.push_back(it);
  }
  void sortByKeys() {
    for (int side = 0; side < 2; ++side) {
      order[side].resize(items.size());
      for (std::size_t k = 0; k < items.size(); ++k) order[side][k] = static_cast<std::int32_t>(k);
      // Raw pointers and a local comparison: no library instantiation of
      // this file's is exported.
      std::int32_t *first = order[side].data();
      std::sort(first, first + order[side].size(), [&](std::int32_t x, std::int32_t y) {
        const std::uint64_t kx = items[static_cast<std::size_t>(x)].rank[side], ky = items[static_cast<std::size_t>(y)].rank[side];
        // Equal ranks fall back on the index, which makes the order of the pairs the same on every
        // run.
        return kx < ky || (kx == ky && x < y);
      });
    }
  }
  // Needs sortByKeys() first, since only neighbours in the order are compared. Keys 5, 5, 8 give
  // their pairs the runs 2, 2, 1 and the result is 2; an empty list gives 0.
  int runLengths(int side) {
    int longest = 0;
    const auto &o = order[side];
    for (std::size_t k = 0; k < o.size();) {
      std::size_t end = k;
      while (end < o.size() && items[o[end]].key[side] == items[o[k]].key[side]) ++end;
      const int run = static_cast<int>(end - k);
      for (std::size_t j = k; j < end; ++j) items[o[j]].run[side] = run;
      longest = std::max(longest, run);
      k = end;
    }
    return longest;
  }
  // Appends one record: the code, the two triangles of the shared edge, the two of each partner
  // edge, and a closing 0. A group of r pairs takes 2r + 4 words, so 8 words for two pairs.
  void writeGroup(int r, int side, std::size_t start) {
    cln_pool *list = cln_mesh_list(*mesh, 2);
    const auto push = [&](std::uint64_t w) { *static_cast<std::uint64_t *>(cln_pool_alloc(list)) = w; };
    const auto triangles_of = [&](std::uint64_t key) {
      const Stl_Triedge te = Stl_Triedge::fromLink(static_cast<std::uintptr_t>(key));
      push(reinterpret_cast<std::uint64_t>(te.triangle));
      push(reinterpret_cast<std::uint64_t>(cln_link_triangle(te.triangle->neighbour[te.edge])));
    };
    push(kFoldCode);
    triangles_of(items[order[side][start]].key[side]);
    for (int j = 0; j < r; ++j) triangles_of(items[order[side][start + static_cast<std::size_t>(j)]].key[1 - side]);
    push(0);
  }
  void repairRun(int r, int side, std::size_t start);
};

// Repairs r pairs that share the edge key[side] with one change to the surface. The deepest pair
// decides the place and the distance, while the normals of all partner edges together give the
// direction.
void Stl_BadEdgeList::repairRun(int r, int side, std::size_t start) {
  Stl_Maillage &m = *mesh;
  int shared = side;
  vec3 N{0, 0, 0};
  double dmax = -1e10, t = 0;
  int sign = 1;
  std::size_t kept = order[side][start];
  const auto normal_of = [&](std::uint64_t key) {
    const Stl_Triedge te = Stl_Triedge::fromLink(static_cast<std::uintptr_t>(key));
    double n[3];
    cln_tri_get_normal(te.triangle, n);
    vec3 sum = vec3::of(n);
    if (Stl_Triangle *x = cln_link_triangle(te.triangle->neighbour[te.edge]); live(x)) {
      cln_tri_get_normal(x, n);
      sum = sum + vec3::of(n);
    }
    return sum;
  };
  for (int j = 0; j < r; ++j) {
    const std::size_t k = order[side][start + static_cast<std::size_t>(j)];
    N = N + normal_of(items[k].key[1 - side]);
    // The pair with the largest distance is kept, the first one on a tie, along with its position
    // on the shared edge and the sign of its partner's domain.
    if (items[k].distance > dmax) dmax = items[k].distance, kept = k, t = items[k].position[side], sign = items[k].sign[1 - side];
  }
  bool insert;
  if (r == 1) {
    const bad_item &it = items[kept];
    // A single pair has no edge that must be the shared one, so the edge met nearer its middle is
    // taken. Positions 0.1 and 0.45 with side 0 switch to the second edge, and normal, sign and t
    // have to follow the switch.
    if (std::fabs(it.position[1 - side] - 0.5) < std::fabs(it.position[side] - 0.5)) {
      shared = 1 - side;
      N = normal_of(it.key[side]);
      sign = it.sign[side];
      t = std::fabs(it.position[shared]);
    }
    insert = std::fabs(t - 0.5) < 0.3;
  } else {
    // Between 0.2 and 0.8 along the edge a new vertex is inserted; nearer an end the existing
    // vertex is moved instead.
    insert = std::fabs(t - 0.5) < 0.3;
  }
  const Stl_Triedge se = Stl_Triedge::fromLink(static_cast<std::uintptr_t>(items[kept].key[shared]));
  const Stl_Triedge oe = Stl_Triedge::fromLink(static_cast<std::uintptr_t>(items[kept].key[1 - shared]));
  double p0[3], p1[3], q0[3], q1[3], K = 0, T = 0;
  cln_point_position(se.triangle->vertex[kNext[se.edge]], p0);
  cln_point_position(se.triangle->vertex[kPrev[se.edge]], p1);
  cln_point_position(oe.triangle->vertex[kNext[oe.edge]], q0);
  cln_point_position(oe.triangle->vertex[kPrev[oe.edge]], q1);
  // Measured again from the present coordinates, because earlier repairs may have moved these
  // vertices; K is the place on the edge being repaired.
  cln_segment_segment_distance(&K, &T, p0, p1, q0, q1);
  const double nl = qv::norm(N);
  // Normals of opposite sheets can cancel out and leave no direction to push in. The pairs stay
  // undone and may still come up through their other edge.
  if (nl < 1e-5 * m.tolerance) {
    m.warning("3normale", "AutoIntBadEdgeFind");
    return;
  }
  const vec3 n = N / nl;
  // A fifth more than depth plus tolerance. With tol = 0.01 a depth of 0.02 gives 0.036, and a
  // near pair stored as -0.004 gives 0.0072.
  const double push = 1.2 * (dmax + tol);
  const auto mark_done = [&] {
    for (int j = 0; j < r; ++j) items[order[side][start + static_cast<std::size_t>(j)]].done = 1;
  };
  // An edge deep through the other sheet is not pushed out: the move would
  // carry the sound surface round it as far; the cutting step takes that
  // crossing.
  const auto too_far = [&](double move) {
    if (move <= limit) return false;
    ++refused;
    farthest = std::max(farthest, move);
    mark_done();
    return true;
  };
  if (!insert) {
    Stl_Point *v = se.triangle->vertex[K < 0.5 ? kNext[se.edge] : kPrev[se.edge]];
    // A fixed vertex stays where it is, yet the group is still marked done below.
    if (!(v->flags & kPointFixed)) {
      vec3 to = pos(v) - (sign * push) * n;
      if (dmax >= 0 && too_far(push)) return;
      if (dmax < 0) {
        // Edges that come close without crossing: the vertex may lie on
        // either side of the other sheet, so it goes away from it, as an
        // inserted point does; along the normals it could be pushed through.
        double x[3], c[3], cn[3], d = 1e20;
        int code = 0;
        pos(v).store(x);
        cln_project_point_on_triangle(oe.triangle, x, &d, c, cn, &code);
        const vec3 away = pos(v) - vec3::of(c);
        const double a = qv::norm(away);
        // Dividing by a is allowed only when the vertex is clearly off the other triangle; closer
        // than that, the target along the normals stands.
        if (a > 1e-4 * tol) to = pos(v) + (push / a) * away;
      }
      // A point another repair moved before goes no farther from where it
      // started than the limit.
      double target[3];
      to.store(target);
      if (owner->refusedPast(owner->displacementIf(v, target), limit)) {
        mark_done();
        return;
      }
      v->x = static_cast<float>(to.x), v->y = static_cast<float>(to.y), v->z = static_cast<float>(to.z);
    }
    mark_done();
    return;
  }
  const vec3 X = vec3::of(p0) + K * (vec3::of(p1) - vec3::of(p0));
  double x[3], c[3], cn[3], d = 1e20;
  int code = 0;
  X.store(x);
  cln_project_point_on_triangle(oe.triangle, x, &d, c, cn, &code);
  const vec3 C = vec3::of(c);
  const double a = qv::norm(X - C);
  vec3 Y;
  if (a > 1e-4 * tol) {
    const vec3 u = (X - C) / a;
    // In a crossing X lies beyond the other sheet, so the point goes back towards C and past it:
    // 0.02 beyond with a push of 0.036 ends 0.016 on the near side. A pair that is only close
    // moves farther away from C.
    Y = dmax >= 0 ? X - push * u : X + push * u;
  } else {
    Y = X - (sign * push) * n;
  }
  // Tested before a point is taken from the pool, so a refused repair leaves points and pointCount
  // as they were.
  if (too_far(qv::norm(Y - X))) return;
  auto *p = cln_pool_new<Stl_Point>(&m.points);
  std::memset(p, 0, sizeof *p);
  p->x = static_cast<float>(Y.x), p->y = static_cast<float>(Y.y), p->z = static_cast<float>(Y.z);
  p->numberWord = 7;
  ++m.pointCount;
  // The new point's reference is where it sat on the edge.
  double onEdge[3];
  X.store(onEdge);
  owner->setStart(p, onEdge);
  // The pairs count as handled only when the point was put into the edge.
  if (m.addPointOnTriedge(se.triangle, se.edge, p)) mark_done();
}

}  // namespace

// Collects the bad pairs from the collision list, groups them by shared edge, records each group
// and, when fix is set, repairs it. Returns the number of groups recorded, which includes those
// whose repair was refused.
int Stl_Bool::fixBadEdges(int fix) {
  Stl_Maillage &m = *mesh;
  cln_pool *list = m.pPoolTriTest;
  if (!list || !list->initialised()) return 0;
  const double tol = tolerance;
  Stl_BadEdgeList bad(*this, tol, moveLimit(), static_cast<std::size_t>(list->liveCount / 4));
  // The places are taken once, before the pairs are read; the ranks of all keys rest on them, and
  // no triangle is added or released while pairs are collected.
  const cln_pool_positions at(m.triangles);
  cln_pool_iter it;
  cln_pool_iter_init(&it, list);
  cln_pair_record r{};
  while (cln_pair_record_next(it, r)) {
    Stl_Triedge ra = Stl_Triedge::fromLink(static_cast<std::uintptr_t>(r.first));
    Stl_Triedge rb = Stl_Triedge::fromLink(static_cast<std::uintptr_t>(r.second));
    Stl_Triangle *A = ra.triangle, *B = rb.triangle;
    if (!m.triangles.inRange(A) || !m.triangles.inRange(B) || !live(A) || !live(B) || A == B) continue;
    const int signA = domain_sign(m, A), signB = domain_sign(m, B);
    if (m.domainOf(A) != m.domainOf(B)) continue;
    if (r.code == 8 && counters[0] > 1000) continue;
    double E = 1e20, sA = 0, sB = 0;
    int D = ra.edge, w = rb.edge;
    // All nine edge pairs are compared, starting from the edges named in the record, so these win
    // when distances are equal.
    for (int i = 0, ei = ra.edge; i < 3; ++i, ei = kNext[ei])
      for (int j = 0, ej = rb.edge; j < 3; ++j, ej = kNext[ej]) {
        double p0[3], p1[3], q0[3], q1[3], s = 0, t = 0;
        cln_point_position(A->vertex[kNext[ei]], p0), cln_point_position(A->vertex[kPrev[ei]], p1);
        cln_point_position(B->vertex[kNext[ej]], q0), cln_point_position(B->vertex[kPrev[ej]], q1);
        const double d = cln_segment_segment_distance(&s, &t, p0, p1, q0, q1);
        if (d < E) E = d, D = ei, w = ej, sA = s, sB = t;
      }
    if (E > 2 * tol) continue;
    if (cln_fan_meets(A, D, B) || cln_fan_meets(B, w, A)) continue;  // close neighbours
    const bool pA = cln_edge_pierces_triangle(A, D, B, w), pB = cln_edge_pierces_triangle(B, w, A, D);
    if (!pA && !pB) {
      if (E > m.tolerance) continue;
      // The minus sign marks a pair that is close without crossing, for repairRun() to tell apart.
      E = -E;
    } else if (pA != pB) {
      Stl_Triedge fromA(A, D), fromB(B, w);
      E = fromA.farthestPiercingEdge(Stl_Triedge(B, w), &sA, &sB, E);
      E = fromB.farthestPiercingEdge(Stl_Triedge(A, D), &sB, &sA, E);
    }
    const Stl_Point *a0 = A->vertex[kNext[D]], *a1 = A->vertex[kPrev[D]];
    const Stl_Point *b0 = B->vertex[kNext[w]], *b1 = B->vertex[kPrev[w]];
    if (a0 == b0 || a0 == b1 || a1 == b0 || a1 == b1) continue;  // edges sharing a vertex
    // A crossing counts only if each edge lies below the other's surface. Pairs that are merely
    // close skip this test.
    if ((pA || pB) && (!m.edgeBelowSurface(A, D, B, signA, tol) || !m.edgeBelowSurface(B, w, A, signB, tol))) continue;
    const edge_id ka = edge_key(at, A, D), kb = edge_key(at, B, w);
    // Each edge may belong to two triangles, so up to four triangle pairs can report the same two
    // edges; one entry is enough.
    if (!bad.contains(ka, kb)) bad.add(ka, kb, signA, sA, sB, E, signB);
  }
  bad.sortByKeys();
  const int R = bad.items.empty() ? 0 : std::max(bad.runLengths(0), bad.runLengths(1));
  int groups = 0;
  // Longest runs first, so an edge caught in many pairs is dealt with by one repair before its
  // pairs are considered singly through their other edges.
  for (int run = R; run >= 1; --run)
    for (int side = 0; side < 2; ++side) {
      const auto &o = bad.order[side];
      for (std::size_t k = 0; k < o.size();) {
        const bad_item &item = bad.items[static_cast<std::size_t>(o[k])];
        if (item.done || item.run[side] != run || k + static_cast<std::size_t>(run) > o.size()) {
          ++k;
          continue;
        }
        // Recorded before the repair, which may split triangles the group names.
        bad.writeGroup(run, side, k);
        if (fix) {
          bad.repairRun(run, side, k);
        } else {
          // Without repairs nothing else marks the pairs, and the pass over the other side would
          // list them again.
          for (int j = 0; j < run; ++j) bad.items[static_cast<std::size_t>(o[k + static_cast<std::size_t>(j)])].done = 1;
        }
        ++groups;
        k += static_cast<std::size_t>(run);
      }
    }
  if (bad.refused) {
    char text[160];
    std::snprintf(text, sizeof text, "3 collisions: %d edges through another sheet not pushed out, each would move the surface by up to %g (limit %g)",
                  bad.refused, bad.farthest, moveLimit());
    m.printInfo(text);
  }
  reportChainRefusals("collisions", moveLimit());
  return groups;
}
