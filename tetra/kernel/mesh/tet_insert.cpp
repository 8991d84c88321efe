#include "tetra/kernel/mesh/tet_insert.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/numerics/vec.h"
#include "common/predicates/robust_predicates.h"
#include "tetra/kernel/geometry/hilbert_sort.h"
#include "tetra/kernel/geometry/tet_circumsphere.h"
#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/mesh/tet_cavity.h"
#include "tetra/kernel/mesh/tet_faces.h"
#include "tetra/kernel/mesh/tet_hash_lookup.h"
#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/kernel/mesh/tet_star_links.h"
#include "tetra/kernel/mesh/tet_walks.h"
#include "tetra/kernel/messages/kernel_lines.h"
#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/messages/prierr.h"
#include "tetra/kernel/messages/units.h"
#include "tetra/kernel/mesh/tet_point_grid.h"
#include "tetra/kernel/state/m_global_sd.h"

namespace qv::tetra {
namespace {

// A cavity of this many elements is given up.
constexpr kint kCavityLimit = 8192;
// The first correction iterations may grow the cavity; later ones only
// shrink it.
constexpr kint kGrowingIterations = 20;
// A cavity that the reach's band alone grows to this size is grown again
// with the band decided by the tie rule (in_sphere_tie_band). Points on one
// sphere fall in the band of every element between them, so there the band
// takes in most of the mesh at each insertion (a cost that grows with the
// square of the points); the rings of a torus or the corners of a grid make
// band cavities of a few hundred elements, which stay as they are unless
// the caller keeps ranks (TieCount::rank), as the boundary points do on
// surfaces in rings.
constexpr kint kBandCavity = 1024;
// The tie rule decides a run's later insertions from the start once at
// least kTieEvidence of its band cavities, and a quarter of its insertions,
// have reached kBandCavity: points of common spheres reach it at nearly
// every insertion, the rings of a torus at a few dozen of thousands, where
// the rule taken for the rest of the run made the recovery split three
// times as many edges.
constexpr kint kTieEvidence = 16;
// The words of one CavitySlot in the session's room for them.
constexpr kint kCavitySlotWords = (sizeof(CavitySlot) + sizeof(double) - 1) / sizeof(double);

kint *row_of(kint *A, kint e) { return A + 4 * (e - 1); }
const kint *row_of(const kint *A, kint e) { return A + 4 * (e - 1); }

// The vertices of the face of `row` opposite slot j.
struct Face {
  kint a, b, c;
};
Face face_of(const kint *row, int j) {
  kint v[3];
  int n = 0;
  for (int x = 0; x < 4; ++x)
    if (x != j) v[n++] = std::llabs(row[x]);
  return {v[0], v[1], v[2]};
}

// START when live, else the nearest live element below it, else above it;
// 0 when the mesh holds none.
kint live_start(const kint *ELEM, kint start, kint ne) {
  if (ne < 1) return 0;
  const kint e = std::clamp<kint>(start, 1, ne);
  for (kint x = e; x >= 1; --x)
    if (row_of(ELEM, x)[0] >= 1) return x;
  for (kint x = e + 1; x <= ne; ++x)
    if (row_of(ELEM, x)[0] >= 1) return x;
  return 0;
}

// What the members share: the mesh, the work arrays and the face hash.
struct Insertion {
  const kint &k;
  KernelRecord &r;
  kint p;
  kint &STAMP;
  kint &NE;
  const double *COOR;
  kint *ELEM;
  kint *NEIG;
  double *CENT;
  double *RAD;
  kint *L;
  kint *MARK;
  kint *VLIST;
  kint *VMARK;
  kint NEMAX;
  const kint *FENT;  // null: nothing is protected
  const kint *FHEAD;
  kint NFHEAD;
  kint *HEAD;
  kint *VELEM;
  const kint *RANK = nullptr;  // the tie rule's order (TieCount::rank; null: by number)
  kint RANKED = 0;             // the vertices RANK covers

  void set_point() {
    const double *x = geom::vertex(COOR, p);
    r.m_sittes.P1 = x[0];
    r.m_sittes.P2 = x[1];
    r.m_sittes.P3 = x[2];
  }

  // The face is in the protected-face hash (left in IF1..IF3).
  bool is_protected(const Face &f) const {
    if (FENT == nullptr) return false;
    const kint sum = f.a + f.b + f.c;
    if (sum < 1 || sum > NFHEAD || FHEAD[sum - 1] == 0) return false;
    r.m_farski.IF1 = f.a;
    r.m_farski.IF2 = f.b;
    r.m_farski.IF3 = f.c;
    return tet_face_hash_next_match(k, FENT, FHEAD[sum - 1]) != 0;
  }

  // Within the reach's band (between radius / factor and radius x factor)
  // the stored sphere cannot tell, and on points of one sphere every element
  // between them has the point in its band: taking the band whole, or the
  // exact sign of the rounded coordinates, made their cavities cover the
  // mesh. The band is taken as a tie and broken as if each vertex's lifted
  // height (|x|^2) were lowered by an amount that falls with its number, far
  // more for a lower number, and the new point's least of all: the point
  // then joins an element only beyond the face opposite its lowest-numbered
  // vertex (on that face, the next vertex decides), so a cavity takes what
  // the point sees of the mesh, not every element of its sphere.
  bool in_sphere_tie_band(kint e, double factor) const {
    const double *c = CENT + 3 * (e - 1);
    const double x = r.m_sittes.P1 - c[0], y = r.m_sittes.P2 - c[1], z = r.m_sittes.P3 - c[2];
    const double d2 = x * x + y * y + z * z;
    const double reach = factor * RAD[e - 1];
    if (d2 > reach * reach) return false;
    const double inner = RAD[e - 1] / factor;
    if (d2 < inner * inner) return true;
    const kint *row = row_of(ELEM, e);
    kint v[4];
    const double *x4[4];
    for (int j = 0; j < 4; ++j) {
      v[j] = std::llabs(row[j]);
      x4[j] = geom::vertex(COOR, v[j]);
    }
    const int whole = qv::orient3d_sign(x4[0], x4[1], x4[2], x4[3]);
    if (whole == 0) return true;  // a flat element still joins
    const double q[3] = {r.m_sittes.P1, r.m_sittes.P2, r.m_sittes.P3};
    int order[4] = {0, 1, 2, 3};
    if (RANK != nullptr) {
      kint key[4];
      for (int j = 0; j < 4; ++j) key[j] = v[j] <= RANKED ? RANK[v[j] - 1] : 0;
      std::sort(order, order + 4, [&](int a, int b) { return key[a] != key[b] ? key[a] < key[b] : v[a] < v[b]; });
    } else {
      std::sort(order, order + 4, [&](int a, int b) { return v[a] < v[b]; });
    }
    for (int t : order) {
      const double *y4[4] = {x4[0], x4[1], x4[2], x4[3]};
      y4[t] = q;
      // The sign of the point's barycentric weight for vertex t. With the
      // ranks, a weight within rounding of zero counts as zero: the point
      // then lies on the plane of t's opposite face (four points of one
      // circle), and the next vertex decides, as it would on exact input.
      if (RANK != nullptr && nearly_flat(y4)) continue;
      const int side = qv::orient3d_sign(y4[0], y4[1], y4[2], y4[3]) * whole;
      if (side != 0) return side < 0;
    }
    return true;
  }

  // Four points within rounding of one plane.
  static bool nearly_flat(const double *const y[4]) {
    double u[3], v[3], w[3];
    for (int a = 0; a < 3; ++a) u[a] = y[1][a] - y[0][a], v[a] = y[2][a] - y[0][a], w[a] = y[3][a] - y[0][a];
    const double det = qv::det3(u, v, w);
    const double uu = u[0] * u[0] + u[1] * u[1] + u[2] * u[2], vv = v[0] * v[0] + v[1] * v[1] + v[2] * v[2],
                 ww = w[0] * w[0] + w[1] * w[1] + w[2] * w[2];
    const double scale = std::sqrt(uu * vv * ww);
    return std::fabs(det) <= 1e-10 * scale;
  }

  // Point on vertex v: 2103 reported, the result -v.
  kint coincident(kint v) {
    r.m_utvor1.CODERR = 2103;
    r.m_utvor5.INDERR(1) = p;
    r.m_utvor5.INDERR(2) = v;
    prierr(k, 2, -1);
    return -v;
  }
};

struct GrowthRule {
  double factor;               // circumsphere reach
  bool protect;                // faces of the hash are never crossed
  bool only_boundary_toward;   // the faces toward the cavity only for boundary elements
  bool skip_flagged;           // neighbours whose first vertex is not positive
  bool strict = false;         // a point on the reach is outside
  kint limit = kCavityLimit;   // the growth stops at this size
  bool tie_band = false;       // the tie rule decides within the reach's band
};

// No extra rule on a candidate.
constexpr auto kNoGuard = [](kint) { return false; };

// Breadth-first growth of L(1..v) stamped s; returns the new size, at most
// the rule's limit. `refuse(n)` may veto a candidate last.
template <class Guard = decltype(kNoGuard)>
kint grow_cavity(Insertion &c, kint v, kint s, const GrowthRule &growth, Guard refuse = kNoGuard) {
  // Held in locals: the stores to the marks and the list could otherwise
  // alias them, and each candidate would load them again.
  const GrowthRule rule = growth;
  const kint np3s3 = c.r.m_farski.NP3S3;
  const kint limit = rule.limit;
  kint *const MARK = c.MARK;
  kint *const L = c.L;
  const kint *const ELEM = c.ELEM;
  const kint *const NEIG = c.NEIG;
  const double *const CENT = c.CENT;
  const double *const RAD = c.RAD;
  const double px = c.r.m_sittes.P1, py = c.r.m_sittes.P2, pz = c.r.m_sittes.P3;
  // The point within the factor times the circumradius of n (strict: not
  // on the reach).
  auto inside = [&](kint n) {
    const double *o = CENT + 3 * (n - 1);
    const double x = px - o[0], y = py - o[1], z = pz - o[2];
    if (rule.strict) return std::sqrt(x * x + y * y + z * z) < rule.factor * RAD[n - 1];
    if (rule.tie_band) return c.in_sphere_tie_band(n, rule.factor);
    const double reach = rule.factor * RAD[n - 1];
    return x * x + y * y + z * z <= reach * reach;
  };
  for (kint i = 1; i <= v && v < limit; ++i) {
    const kint w = L[i - 1];
    const kint *wrow = row_of(ELEM, w);
    const kint *wneig = row_of(NEIG, w);
    // Each candidate costs a few misses (its mark, row, circumsphere): ask
    // for those of all four at once so that they overlap.
    for (int j = 0; j < 4; ++j) {
      const kint n = wneig[j];
      __builtin_prefetch(MARK + n);
      __builtin_prefetch(row_of(ELEM, n));
      __builtin_prefetch(CENT + 3 * (n - 1));
      __builtin_prefetch(RAD + (n - 1));
    }
    for (int j = 0; j < 4 && v < limit; ++j) {
      const kint n = wneig[j];
      if (MARK[n] == s) continue;
      const kint *nrow = row_of(ELEM, n);
      if (nrow[0] == 0 || (rule.skip_flagged && nrow[0] < 0)) continue;
      // The sphere test first: it is a few products on rows already fetched,
      // while the protected-face lookup walks a hash chain, and most
      // candidates fail the sphere test.
      if (!inside(n)) continue;
      if (rule.protect && c.is_protected(face_of(wrow, j))) continue;
      if (rule.protect) {
        bool toward = true;
        if (rule.only_boundary_toward) {
          int boundary = 0;
          for (int x = 0; x < 4; ++x) boundary += std::llabs(nrow[x]) <= np3s3;
          toward = boundary >= 3;
        }
        bool shut = false;
        for (int x = 0; x < 4 && toward && !shut; ++x) {
          const kint m = row_of(NEIG, n)[x];
          if (m != 0 && m != w && MARK[m] == s) shut = c.is_protected(face_of(nrow, x));
        }
        if (shut) continue;
      }
      if (refuse(n)) continue;
      MARK[n] = s;
      L[v++] = n;
      __builtin_prefetch(row_of(NEIG, n));
    }
  }
  return v;
}

enum class Star { checked, fixed };

// The star correction of L(1..v) (stamp s0, the first `seeds` entries
// kept) and, once star-shaped, the new elements linked. Returns the
// insertion's result.
kint correct_and_build(Insertion &c, kint v, kint seeds, kint s0, kint budget, Star star) {
  c.MARK[0] = -100;
  kint iteration = 0, last_removed = 0;
  bool shrinking = false;
  // What is known of each cavity position (face values, rows, face codes):
  // every iteration below changes one element, so the others' are taken
  // from here instead of worked out again.
  // The session's room: this record (kept between insertions for its
  // stamp), the slots, their indices, the element table.
  static_assert(sizeof(CavitySlotKey) == 2 * sizeof(double) && sizeof(CavitySlots) <= 16 * sizeof(double));
  constexpr kint kSlots = kCavityLimit + 1;
  CavitySlots *seen = nullptr;
  // Then the positions of the slots, the failing list and the forgotten
  // codes (int32 each: kSlots, kSlots, kSlots + kCavityDirtyExtra).
  constexpr kint kLists = (3 * kSlots + kCavityDirtyExtra + 1) / 2;
  // Last, the failing positions' bits.
  constexpr kint kBits = kSlots / 64 + 2;
  if (double *room = tet_session_cavity_values(c.k, 16 + kCavitySlotWords * kSlots + kSlots + 2 * kCavityKeys +
                                                        kLists + kBits)) {
    auto *kept = reinterpret_cast<CavitySlots *>(room);
    if (kept->slot == nullptr) {
      kept->slot = reinterpret_cast<CavitySlot *>(room + 16);
      kept->at = reinterpret_cast<std::int32_t *>(room + 16 + kCavitySlotWords * kSlots);
      kept->free = kept->at + kSlots;
      kept->keys = reinterpret_cast<CavitySlotKey *>(room + 16 + kCavitySlotWords * kSlots + kSlots);
      kept->place = reinterpret_cast<std::int32_t *>(room + 16 + kCavitySlotWords * kSlots + kSlots + 2 * kCavityKeys);
      kept->failing_list = kept->place + kSlots;
      kept->dirty = kept->failing_list + kSlots;
      kept->failing_bits = reinterpret_cast<std::uint64_t *>(room + 16 + kCavitySlotWords * kSlots + kSlots +
                                                             2 * kCavityKeys + kLists);
      kept->capacity = kSlots;
    }
    // Every cavity keeps it: those that grow past kBandCavity are grown
    // again smaller, so the upkeep never meets the huge cavities of points
    // on one sphere, where it would cost more than it saves.
    if (v <= kept->capacity) {
      seen = kept;
      seen->start(c.L, v);
    }
  }
  auto remove_at = [&](kint position) {
    const kint e = c.L[position - 1];
    std::copy(c.L + position, c.L + v, c.L + position - 1);
    if (seen != nullptr) seen->remove(position, v);
    --v;
    c.MARK[e] = s0 - 1;
    last_removed = e;
    if (seen != nullptr) seen->joined_or_left(e, c.NEIG, c.MARK, s0);
  };
  auto append = [&](kint e) -> kint {
    c.MARK[e] = s0;
    if (seen != nullptr && (v >= seen->capacity || !seen->take(v + 1, e))) seen = nullptr;
    c.L[v++] = e;
    if (seen != nullptr) seen->joined_or_left(e, c.NEIG, c.MARK, s0);
    shrinking = false;
    if (2 * v + c.NE >= c.NEMAX) return -1;
    if (v >= kCavityLimit) return 0;
    return 1;
  };
  for (;;) {
    kint n = v, kept = c.p, added = 0, bad = 0, status = 0;
    kint fail[2] = {0, 0};
    tet_restar_point_cavity_seen(c.k, star == Star::fixed, c.L, n, seeds, c.NE, c.COOR, c.ELEM, c.NEIG, s0,
                                 c.STAMP, c.MARK, kept, added, fail, c.VMARK, c.VLIST, bad, status, seen);
    v = n;
    if (status == 0) {
      if (star == Star::checked) {
        mjsvo3(c.k, c.ELEM, c.NEIG, c.p, kept, v, c.L, added, c.VELEM, c.HEAD);
        if (c.r.m_utvor4.LERROR) return 1;
        tet_stamp_elements(c.k, kept + added, c.L, c.p, c.COOR, c.ELEM, c.CENT, c.RAD);
      } else {
        mjsvob(c.k, c.ELEM, c.NEIG, c.p, kept, v, c.L, added, c.VELEM, c.HEAD);
        if (c.r.m_utvor4.LERROR) return 1;
        tet_list_circumspheres(c.k, 1, kept + added, c.L, c.COOR, c.ELEM, c.CENT, c.RAD);
      }
      return 1;
    }
    ++c.STAMP;
    ++iteration;
    if (status == -2) {
      // An element that must leave so that no vertex is swallowed.
      if (bad < 1) return 0;
      kint position = v;
      while (position >= 1 && c.L[position - 1] != bad) --position;
      if (position <= seeds) return 0;
      remove_at(position);
      shrinking = true;
      continue;
    }
    if (iteration == budget) return 0;
    const kint position = fail[1];
    if (position < 1 || position > v) return 0;
    const bool seed = position <= seeds;
    const kint owner = c.L[position - 1], across = fail[0];
    if (star == Star::fixed) {
      if (shrinking || status > 0) {
        if (seed) return 0;
        remove_at(position);
        continue;
      }
    } else {
      if (iteration > kGrowingIterations || shrinking) {
        if (seed) return 0;
        remove_at(position);
        continue;
      }
      const kint *orow = row_of(c.ELEM, owner);
      int j = 0;
      while (j < 4 && row_of(c.NEIG, owner)[j] != across) ++j;
      if (j < 4 && c.is_protected(face_of(orow, j))) {
        if (seed) return 0;
        remove_at(position);
        shrinking = true;
        continue;
      }
    }
    if (across == 0 || across == last_removed) {
      if (seed) return 0;
      remove_at(position);
      shrinking = false;
      continue;
    }
    if (const kint grown = append(across); grown != 1) return grown;
  }
}

// The walk to P from a live element near START (written back); the element
// reached and the walk's status. False when the mesh has no live element.
template <class Walk>
bool locate(Insertion &c, kint &START, kint &reached, kint &status, Walk walk) {
  const kint start = live_start(c.ELEM, START, c.NE);
  if (start == 0) return false;
  START = start;
  // A stamp of its own, so that the marks of the previous cavity (which
  // carry the counter's value) do not look visited.
  c.MARK[0] = ++c.STAMP;
  walk(start, reached, status);
  return true;
}

struct Member {
  double factor;
  Star star;
  bool sized;
  // A cavity that the reach's band grows to this size is grown again with
  // the band decided by the tie rule (0: never).
  kint band_limit = 0;
};

// The members with a circumsphere cavity from the element reached.
void insert_delaunay(Insertion &c, kint &START, kint &RESULT, const Member &m, double *SIZE, TieCount *TIES = nullptr) {
  RESULT = 0;
  c.set_point();
  kint g = 0, status = -1;
  const bool plain = m.star == Star::fixed || m.sized;
  const bool found = locate(c, START, g, status, [&](kint start, kint &reached, kint &st) {
    (plain ? tet_walk_locate_point : tet_walk_locate_point_checked)(c.k, c.COOR, c.NE, c.ELEM, c.NEIG, start,
                                                                     reached, st, c.MARK, c.STAMP);
  });
  const kint s = ++c.STAMP;
  if (!found) return;
  if (plain && status != 0) return;
  if (status == -1) return;
  if (status < -1) {
    RESULT = c.coincident(-status);
    return;
  }
  c.MARK[0] = s;
  c.MARK[g] = s;
  c.L[0] = g;
  if (m.sized) tet_interpolate_point_value(c.k, c.L, 1, c.p, c.COOR, c.ELEM, SIZE);
  const bool protect = m.star == Star::checked;
  GrowthRule rule{m.factor, protect, false, false};
  if (m.band_limit > 0) rule.limit = m.band_limit;
  // With the caller's ranks, or once enough band cavities of its run have
  // reached the limit (its points lie on common spheres), the tie rule
  // decides from the start, instead of growing every cavity to the limit
  // first.
  const bool ranked = m.band_limit > 0 && TIES != nullptr && TIES->rank != nullptr && c.p <= TIES->ranked;
  const bool ties = ranked || (m.band_limit > 0 && TIES != nullptr && TIES->band_cavities >= kTieEvidence &&
                               4 * TIES->band_cavities >= TIES->insertions);
  if (ranked) {
    c.RANK = TIES->rank;
    c.RANKED = TIES->ranked;
  }
  if (TIES != nullptr) ++TIES->insertions;
  if (ties) {
    rule.limit = kCavityLimit;
    rule.tie_band = true;
  }
  kint v = grow_cavity(c, 1, s, rule), cavity = s;
  if (m.band_limit > 0 && !ties && v >= m.band_limit) {
    if (TIES != nullptr) ++TIES->band_cavities;
    cavity = ++c.STAMP;
    c.MARK[0] = cavity;
    c.MARK[g] = cavity;
    rule.limit = kCavityLimit;
    rule.tie_band = true;
    v = grow_cavity(c, 1, cavity, rule);
  }
  const kint budget = std::max<kint>(10 * (v - 1), protect ? 20 : 10);
  if (2 * v + c.NE >= c.NEMAX) {
    RESULT = -1;
    return;
  }
  if (v >= kCavityLimit) return;
  RESULT = correct_and_build(c, v, 1, cavity, budget, m.star);
  if (ranked && RESULT == 1) TIES->rank[c.p - 1] = ++TIES->clock;
}

// The work list behind a cavity of u elements for the kernels that build
// through tet_insert_point_in_cavity and mjstr4_core (31 words an element):
// the list itself with the new slots (at most 3u + 1 entries), then the face
// codes, the freed slots and the four side-face entry tables (at most
// 3u + 3 entries each, a star having at most 2u + 2 faces).
struct StarWork {
  kint *code, *freed;
  StarEntries entries;
  StarWork(kint *L, kint u) {
    code = L + 4 * u;
    freed = code + u;
    kint *e = freed + u;
    const kint n = 3 * u + 3;
    entries = {e, e + n, e + 2 * n, e + 3 * n};
  }
};

// The star of p over the cavity L(1..u) (stamp s, the seed first) built and
// linked; false when the star check refuses it (the mesh as it was).
bool build_star(Insertion &c, kint u, kint s) {
  StarWork w(c.L, u);
  kint n = u, kept = 0, added = 0;
  const kint ne0 = c.NE;
  tet_insert_point_in_cavity(c.k, c.L, 1, n, c.NE, c.COOR, c.p, c.ELEM, c.NEIG, s, c.MARK, kept, added, w.code,
                             w.freed);
  if (kept == 0) {
    c.NE = ne0;
    return false;
  }
  mjstr4_core(c.k, c.ELEM, c.NEIG, c.p, kept, n, c.L, added, c.VELEM, c.HEAD, c.COOR, c.CENT, c.RAD,
              w.entries.element, w.entries.face, w.entries.vertex, w.entries.next);
  return true;
}

// The walk to P from the caller's start element with the current stamp;
// false when the start or the element reached is not live (no walk for a
// start that is not).
template <class Walk>
bool walk_from_start(Insertion &c, kint start, kint &reached, kint &status, Walk walk) {
  c.set_point();
  if (start < 1 || c.ELEM[4 * (start - 1)] < 1) return false;
  c.MARK[0] = c.STAMP;
  walk(c.k, c.COOR, c.NE, c.ELEM, c.NEIG, start, reached, status, c.MARK, c.STAMP);
  return reached >= 1 && c.ELEM[4 * (reached - 1)] >= 1;
}

void debug_line(const kint &k, KernelRecord &r, const KernelLine &line) {
  tet_unit_write(k, r.m_utvor1.IMPRIM, line.view());
}

}  // namespace

void tet_insert_point(const kint &k, const kint &P, kint &STAMP, kint &START, kint &NE, const double *COOR,
                      kint *ELEM, kint *NEIG, double *CENT, double *RAD, kint &RESULT, kint *L, kint *MARK,
                      kint *VLIST, kint *VMARK, const kint &NEMAX, const kint *FENT, const kint *FHEAD,
                      const kint &NFHEAD, const kint *, kint *HEAD, kint *VELEM, TieCount *TIES) {
  Insertion c{k,    tet_sd_record(k), P,     STAMP, NE,   COOR,   ELEM,  NEIG, CENT, RAD,
              L,    MARK,             VLIST, VMARK, NEMAX, FENT, FHEAD, NFHEAD, HEAD, VELEM};
  insert_delaunay(c, START, RESULT, {1.00000001, Star::checked, false, kBandCavity}, nullptr, TIES);
}

void tet_insert_point_sized(const kint &k, const kint &P, kint &STAMP, kint &START, kint &NE,
                            const double *COOR, double *SIZE, kint *ELEM, kint *NEIG, double *CENT, double *RAD,
                            kint &RESULT, kint *L, kint *MARK, kint *VLIST, kint *VMARK, const kint &NEMAX,
                            const kint *FENT, const kint *FHEAD, const kint &NFHEAD, const kint *, kint *HEAD,
                            kint *VELEM) {
  Insertion c{k,    tet_sd_record(k), P,     STAMP, NE,   COOR,   ELEM,  NEIG, CENT, RAD,
              L,    MARK,             VLIST, VMARK, NEMAX, FENT, FHEAD, NFHEAD, HEAD, VELEM};
  insert_delaunay(c, START, RESULT, {1.0000002, Star::checked, true}, SIZE);
}

void tet_insert_point_walk_a(const kint &k, const kint &P, kint &STAMP, kint &START, kint &NE,
                             const double *COOR, kint *ELEM, kint *NEIG, double *CENT, double *RAD, kint &RESULT,
                             kint *L, kint *MARK, kint *VLIST, kint *VMARK, const kint &NEMAX, const kint *,
                             kint *HEAD, kint *VELEM) {
  Insertion c{k,    tet_sd_record(k), P,     STAMP, NE,      COOR,    ELEM, NEIG, CENT, RAD,
              L,    MARK,             VLIST, VMARK, NEMAX, nullptr, nullptr, 0,  HEAD, VELEM};
  insert_delaunay(c, START, RESULT, {1.0, Star::fixed, false}, nullptr);
}

void tet_insert_point_walk_b(const kint &k, const kint &P, kint &STAMP, kint &START, kint &NE,
                             const double *COOR, kint *ELEM, kint *NEIG, double *CENT, double *RAD, kint &RESULT,
                             kint *L, kint *MARK, const kint &NEMAX, kint *HEAD, kint *VELEM) {
  Insertion c{k,       tet_sd_record(k), P,       STAMP, NE,      COOR,    ELEM, NEIG, CENT, RAD,
              L,       MARK,             nullptr, nullptr, NEMAX, nullptr, nullptr, 0, HEAD, VELEM};
  RESULT = 0;
  c.set_point();
  kint g = 0, status = -1, second_face = 0;
  const bool found = locate(c, START, g, status, [&](kint start, kint &reached, kint &st) {
    second_face = start;
    tet_walk_locate_point_classified(k, COOR, NE, ELEM, NEIG, second_face, reached, st, MARK, STAMP);
  });
  const kint s = ++STAMP;
  if (!found || status == -1) return;
  if (status < -1) {
    RESULT = c.coincident(-status);
    return;
  }
  kint n = 1;
  L[0] = g;
  if (status >= 1 && status <= 10) {
    L[1] = row_of(NEIG, g)[status - 1];
    // On a face of the mesh's hull: nothing to split it with.
    if (L[1] == 0) return;
    n = 2;
  } else if (status > 10) {
    tet_collect_edge_shell(k, g, status - 10, second_face, ELEM, NEIG, n, std::min(kCavityLimit, NEMAX + 1), L);
    // An open shell or one of more than 8191 elements.
    if (n < 1 || n >= kCavityLimit) return;
  }
  for (kint i = 0; i < n; ++i) MARK[L[i]] = s;
  MARK[0] = -100;
  if (NE + (n == 1 ? 2 : 2 * n) >= NEMAX) {
    RESULT = -1;
    return;
  }
  const kint ne0 = NE;
  kint kept = 0, added = 0, total = 0, split = 0;
  tet_split_containing_elements(k, L, n, n, NE, COOR, ELEM, NEIG, s, MARK, kept, added, total, split);
  if (split != 0) {
    ++STAMP;
    NE = ne0;
    return;
  }
  RESULT = 1;
  mjsvo3(k, ELEM, NEIG, P, kept, n, L, added, VELEM, HEAD);
  if (c.r.m_utvor4.LERROR) return;
  tet_stamp_elements(k, kept + added, L, P, COOR, ELEM, CENT, RAD);
}

void tet_insert_point_trian(const kint &k, const kint &P, kint &STAMP, kint &NE, const double *COOR, kint *ELEM,
                            kint *NEIG, double *CENT, double *RAD, kint &RESULT, kint *L, const kint &NL,
                            kint *MARK, const kint &NEMAX, const kint *FENT, const kint *FHEAD,
                            const kint &NFHEAD, const kint *, kint *VELEM, kint *HEAD) {
  KernelRecord &r = tet_sd_record(k);
  Insertion c{k,       r,    P,       STAMP, NE,   COOR,  ELEM,   NEIG, CENT, RAD,
              L,       MARK, nullptr, nullptr, NEMAX, FENT, FHEAD, NFHEAD, HEAD, VELEM};
  RESULT = 0;
  c.set_point();
  if (NL < 1) return;
  kint s = ++STAMP;
  MARK[0] = s;
  for (kint i = 0; i < NL; ++i) MARK[L[i]] = s;
  kint v = grow_cavity(c, NL, s, {1.000005, true, true, true});
  if (v == NL) return;
  kint seeds = NL;
  if (const kint cap = NEMAX / 40; v >= cap) {
    v = cap - 1;
    STAMP += 2;
    s = STAMP;
    for (kint i = 0; i < v; ++i) MARK[L[i]] = s;
    seeds = std::min(seeds, v);
    if (v < 1) return;
  }
  if (2 * v + NE >= NEMAX) {
    RESULT = -1;
    return;
  }
  // The face codes and the side-face entries live in the record's tables
  // (three entries per new element, at most 2v + 2 of them).
  auto &codes = r.m_qhxkor.TABLE1;
  auto &entries = r.m_jvwkor;
  if (3 * (2 * v + 2) > entries.TABLE1.size() || v > codes.size()) return;
  MARK[0] = -100;
  kint kept = 0, added = 0;
  tet_retriangulate_cavity(k, L, seeds, v, NE, COOR, ELEM, NEIG, s, MARK, kept, added, codes.data);
  if (kept == 0) return;
  mjsrcv(k, ELEM, NEIG, P, kept, v, L, added, VELEM, HEAD, COOR, CENT, RAD, entries.TABLE1.data,
         entries.TABLE2.data, entries.TABLE3.data, entries.TABLE4.data);
  RESULT = r.m_utvor4.LERROR ? 0 : 1;
}

namespace {

// How a range insertion grows its cavities and meets a full element array:
// the default road stops there; the recovery road drops the point, raises
// FULL and goes on with the others.
struct RangeRule {
  GrowthRule growth;
  bool full_goes_on;
  bool along_curve = false;  // the passes' order in rounds along the Hilbert curve
};

// The points FIRST..LAST in the order of the interleaved passes, cut into
// rounds along the curve: consecutive insertions then touch neighbouring
// cavities, whose elements, neighbours and circumspheres are still in the
// caches.
std::vector<kint> curve_order(const double *COOR, kint FIRST, kint LAST, kint nstep) {
  std::vector<kint> order;
  order.reserve(static_cast<std::size_t>(LAST - FIRST + 1));
  for (kint pass = 1; pass <= nstep; ++pass)
    for (kint p = FIRST + pass - 1; p <= LAST; p += nstep) order.push_back(p);
  std::vector<plp_key_record> keys(order.size());
  plp_hilbert_order_rounds(COOR, order.data(), static_cast<kint>(order.size()), plp_hilbert_first_round, keys.data());
  return order;
}

void insert_range(const kint &k, kint FIRST, kint LAST, kint &STAMP, kint &NE, const double *COOR, kint *ELEM,
                  kint *NEIG, double *CENT, double *RAD, double *SIZE, kint &RESULT, kint *L, kint *MARK,
                  kint NEMAX, const kint *FENT, const kint *FHEAD, kint NFHEAD, kint *VELEM, kint *HEAD,
                  double FACTOR, kint *GHEAD, kint LONG1, kint LONG2, kint LONG3, kint *GNEXT, const RangeRule &rule,
                  kint &FULL) {
  KernelRecord &r = tet_sd_record(k);
  auto &refus = r.m_refusnik;
  refus.LOCALI = refus.DEBORDE = refus.DEBORDEM = refus.REFUSCAVITE = 0;
  RESULT = 0;
  FULL = 0;
  const kint n = LAST - FIRST + 1, nstep = n / 100 + 1;
  if (nstep <= 0) return;
  Insertion c{k,       r,    0,       STAMP, NE,   COOR,  ELEM,   NEIG, CENT, RAD,
              L,       MARK, nullptr, nullptr, NEMAX, FENT, FHEAD, NFHEAD, HEAD, VELEM};
  // The point leaves the grid and the map with size 0; the mesh is as it was.
  auto drop = [&](kint p) {
    SIZE[p - 1] = 0;
    const double *x = geom::vertex(COOR, p);
    tet_grid_remove_point(k, x[0], x[1], x[2], p, GHEAD, LONG1, LONG2, LONG3, GNEXT);
    VELEM[p - 1] = 0;
  };
  auto refuse = [&](kint p, double *counter) {
    ++RESULT;
    drop(p);
    if (counter) *counter += 1;
  };
  const std::vector<kint> order = rule.along_curve ? curve_order(COOR, FIRST, LAST, nstep) : std::vector<kint>{};
  const kint stride = rule.along_curve ? 1 : nstep;
  for (kint pass = 1; pass <= stride; ++pass)
    for (kint q = FIRST + pass - 1; q <= LAST; q += stride) {
      const kint p = rule.along_curve ? order[static_cast<std::size_t>(q - FIRST)] : q;
      const double size = SIZE[p - 1];
      if (size == 0) {
        refuse(p, nullptr);
        continue;
      }
      c.p = p;
      c.set_point();
      r.m_etoile.EPSCON = size * size * FACTOR;
      kint start = 0;
      tet_find_element_near_point(k, COOR, p, GHEAD, GNEXT, VELEM, NE, start);
      MARK[0] = ++STAMP;
      if (start < 1 || ELEM[4 * (start - 1)] == 0) {
        refuse(p, nullptr);
        continue;
      }
      kint g = start, status = -1;
      tet_walk_locate_stored_point(k, COOR, p, ELEM, NEIG, g, status, MARK, STAMP);
      if (status != 0 || g < 1 || ELEM[4 * (g - 1)] < 1) {
        refuse(p, &refus.LOCALI);
        continue;
      }
      const kint s = ++STAMP;
      MARK[0] = s;
      MARK[g] = s;
      L[0] = g;
      const kint u = grow_cavity(c, 1, s, rule.growth);
      MARK[0] = -100;
      if (31 * u >= NEMAX) {
        refuse(p, &refus.DEBORDE);
        continue;
      }
      if (2 * u + NE >= NEMAX) {
        drop(p);
        refus.DEBORDEM += 1;
        if (rule.full_goes_on) {
          FULL = 1;
          continue;
        }
        RESULT = -1;
        return;
      }
      refus.SOMMETOTAL += static_cast<double>(u);
      if (!build_star(c, u, s)) {
        refuse(p, &refus.REFUSCAVITE);
        continue;
      }
      if (r.m_utvor4.LERROR) return;
    }
}

}  // namespace

void tet_insert_field_point(const kint &k, const kint &FIRST, const kint &LAST, kint &STAMP, kint &NE,
                            const double *COOR, kint *ELEM, kint *NEIG, double *CENT, double *RAD, double *SIZE,
                            kint &RESULT, kint *L, kint *MARK, const kint &NEMAX, const kint *, const kint *FENT,
                            const kint *FHEAD, const kint &NFHEAD, const kint *, kint *VELEM, kint *HEAD,
                            const double &FACTOR, kint *GHEAD, const kint &LONG1, const kint &LONG2,
                            const kint &LONG3, const kint *, kint *GNEXT) {
  kint full = 0;
  insert_range(k, FIRST, LAST, STAMP, NE, COOR, ELEM, NEIG, CENT, RAD, SIZE, RESULT, L, MARK, NEMAX, FENT, FHEAD,
               NFHEAD, VELEM, HEAD, FACTOR, GHEAD, LONG1, LONG2, LONG3, GNEXT,
               {{1.00005, true, true, true, true, NEMAX + 1}, false, true}, full);
}

void tet_insert_point_range(const kint &k, const kint &FIRST, const kint &LAST, kint &STAMP, kint &NE,
                            const double *COOR, kint *ELEM, kint *NEIG, double *CENT, double *RAD, double *SIZE,
                            kint &DROPPED, kint *L, kint *MARK, const kint &NEMAX, const kint *, const kint *FENT,
                            const kint *FHEAD, const kint &NFHEAD, const kint *, kint *VELEM, kint *HEAD,
                            const double &FACTOR, kint *GHEAD, const kint &LONG1, const kint &LONG2,
                            const kint &LONG3, const kint *, kint *GNEXT, kint &FULL) {
  insert_range(k, FIRST, LAST, STAMP, NE, COOR, ELEM, NEIG, CENT, RAD, SIZE, DROPPED, L, MARK, NEMAX, FENT, FHEAD,
               NFHEAD, VELEM, HEAD, FACTOR, GHEAD, LONG1, LONG2, LONG3, GNEXT,
               {{1.0, true, true, true, false, NEMAX + 1}, true}, FULL);
}

void ttian4(const kint &k, const kint &P, kint &STAMP, kint &START, kint &NE, const double *COOR, kint *ELEM,
            kint *NEIG, double *CENT, double *RAD, kint &RESULT, kint *L, kint *MARK, const kint &NEMAX,
            const kint *FENT, const kint *FHEAD, const kint &NFHEAD, const kint *, kint *VELEM, kint *HEAD) {
  KernelRecord &r = tet_sd_record(k);
  Insertion c{k,       r,    P,       STAMP, NE,   COOR,  ELEM,   NEIG, CENT, RAD,
              L,       MARK, nullptr, nullptr, NEMAX, FENT, FHEAD, NFHEAD, HEAD, VELEM};
  RESULT = 0;
  c.set_point();
  MARK[0] = STAMP;
  // A dead start gives way to the nearest live element below it.
  while (START >= 1 && ELEM[4 * (START - 1)] < 1) --START;
  if (START < 1) {
    START = 0;
    return;
  }
  kint g = 0, status = -1;
  tet_walk_locate_point(k, COOR, NE, ELEM, NEIG, START, g, status, MARK, STAMP);
  if (status != 0 || g < 1 || ELEM[4 * (g - 1)] < 1) return;
  kint s = ++STAMP;
  MARK[0] = s;
  MARK[g] = s;
  L[0] = g;
  // On a sphere counts as inside.
  kint v = grow_cavity(c, 1, s, {1.0, true, true, true, false, NEMAX + 1});
  MARK[0] = -100;
  if (31 * v >= NEMAX) {
    r.m_utvor4.LWARNI = true;
    r.m_utvor1.CODERR = 4003;
    if (r.m_utvor1.IMPRE < -5)
      debug_line(k, r, KernelLine().text(" TRIAN4 IP ").integer(P).integer(v).integer(NEMAX));
    if (r.m_parameters.MSTOP == 0) {
      RESULT = v;
      return;
    }
    // The first entries of the breadth-first list stay: still a connected
    // cavity around the seed.
    STAMP += 2;
    s = STAMP;
    v = NEMAX / 31 - 1;
    for (kint i = 0; i < v; ++i) MARK[L[i]] = s;
  }
  if (v < 1) return;
  if (2 * v + NE >= NEMAX) {
    if (r.m_utvor1.IMPRE < 0) debug_line(k, r, KernelLine().text(" TTIANG4 DEBORDEMENT TOUT COUR"));
    RESULT = -1;
    return;
  }
  if (build_star(c, v, s)) RESULT = 1;
}

void trian4(const kint &k, const kint &P, kint &STAMP, const kint &START, kint &NE, const double *COOR,
            kint *ELEM, kint *NEIG, double *CENT, double *RAD, kint &RESULT, kint *L, kint *MARK,
            const kint &NEMAX, const kint *FENT, const kint *FHEAD, const kint &NFHEAD, const kint *, kint *VELEM,
            kint *HEAD) {
  KernelRecord &r = tet_sd_record(k);
  Insertion c{k,       r,    P,       STAMP, NE,   COOR,  ELEM,   NEIG, CENT, RAD,
              L,       MARK, nullptr, nullptr, NEMAX, FENT, FHEAD, NFHEAD, HEAD, VELEM};
  const kint incoming = RESULT;
  RESULT = 0;
  kint g = 0, status = -1;
  if (!walk_from_start(c, START, g, status, tet_walk_locate_point) || status != 0) return;
  kint s = ++STAMP;
  MARK[0] = s;
  MARK[g] = s;
  L[0] = g;
  kint v = grow_cavity(c, 1, s, {1.0, true, true, true, true, NEMAX + 1});
  const kint cap = NEMAX / 40;
  if (v >= cap) {
    r.m_utvor4.LWARNI = true;
    r.m_utvor1.CODERR = 4003;
    if (r.m_utvor1.IMPRE < -5) debug_line(k, r, KernelLine().text(" TRIAN4 IP").integer(P).integer(v).integer(NEMAX));
    if (r.m_parameters.MSTOP == 0) {
      MARK[0] = -100;
      RESULT = v;
      return;
    }
    // The first entries of the breadth-first list stay: still a connected
    // cavity around the seed.
    STAMP += 2;
    s = STAMP;
    v = cap - 1;
    for (kint i = 0; i < v; ++i) MARK[L[i]] = s;
  }
  MARK[0] = -100;
  if (v < 1) return;
  if (2 * v + NE >= NEMAX) {
    if (r.m_utvor1.IMPRE < 0)
      debug_line(k, r, KernelLine().text(" TRIAN4 NBELIM IP").integer(incoming).integer(P).integer(v).integer(NEMAX));
    RESULT = -1;
    return;
  }
  r.m_refusnik.SOMMETOTAL += static_cast<double>(v);
  // The work list behind the cavity: face codes, then the side-face tables.
  kint *code = L + 4 * v, *e = code + v;
  const kint n3 = 3 * v + 3;
  kint kept = 0, added = 0;
  tet_retriangulate_cavity(k, L, 1, v, NE, COOR, ELEM, NEIG, s, MARK, kept, added, code);
  if (kept == 0) return;
  RESULT = 1;
  mjsrcv(k, ELEM, NEIG, P, kept, v, L, added, VELEM, HEAD, COOR, CENT, RAD, e, e + n3, e + 2 * n3, e + 3 * n3);
}

void tet_cavity_guard_required_edges(const kint &k, const kint &N, const kint &NE, const kint *ELEM,
                                     const kint *NEIG, const kint &STAMP, const kint *MARK, kint *SHELL,
                                     const kint *REQ, const kint &NREQ, const kint &BOUND, kint &VERDICT) {
  VERDICT = -1;
  const kint *row = row_of(ELEM, N);
  const kint capacity = std::min<kint>(NE, 4096);
  for (int x = 0; x < 6; ++x) {
    const kint a = std::llabs(row[kLocalEdges[x][0]]), b = std::llabs(row[kLocalEdges[x][1]]);
    if (a > BOUND || b > BOUND) continue;
    for (kint i = 0; i < NREQ; ++i) {
      const kint u = REQ[2 * i], w = REQ[2 * i + 1];
      if (!((u == a && w == b) || (u == b && w == a))) continue;
      // The shell walk takes the edge by the slots of its opposite edge.
      kint len = 0;
      tet_collect_edge_shell(k, N, kLocalEdges[5 - x][0] + 1, kLocalEdges[5 - x][1] + 1, ELEM, NEIG, len,
                             capacity, SHELL);
      kint inside = 0;
      for (kint j = 0; j < len; ++j) inside += MARK[SHELL[j]] == STAMP;
      if (inside >= len - 1) return;
    }
  }
  VERDICT = 0;
}

void tet_insert_point_required_edges(const kint &k, const kint &P, kint &STAMP, const kint &START, const kint *,
                                     kint &NE, const double *COOR, kint *ELEM, kint *NEIG, double *CENT,
                                     double *RAD, kint &RESULT, kint *L, kint *MARK, const kint *, kint *SHELL,
                                     const kint &NEMAX, const kint *REQ, const kint &NREQ, const kint &BOUND,
                                     const kint *FENT, const kint *FHEAD, const kint &NFHEAD, const kint *,
                                     kint *VELEM, kint *HEAD) {
  KernelRecord &r = tet_sd_record(k);
  Insertion c{k,       r,    P,       STAMP, NE,   COOR,  ELEM,   NEIG, CENT, RAD,
              L,       MARK, nullptr, nullptr, NEMAX, FENT, FHEAD, NFHEAD, HEAD, VELEM};
  RESULT = 0;
  kint g = 0, status = -1;
  if (!walk_from_start(c, START, g, status, tet_walk_locate_point_checked)) return;
  const kint s = ++STAMP;
  MARK[0] = s;
  if (status != 0) return;
  MARK[g] = s;
  L[0] = g;
  auto guard = [&](kint n) {
    kint verdict = 0;
    tet_cavity_guard_required_edges(k, n, NE, ELEM, NEIG, s, MARK, SHELL, REQ, NREQ, BOUND, verdict);
    return verdict != 0;
  };
  const kint u = grow_cavity(c, 1, s, {1.0, true, false, false, false, NEMAX + 1}, guard);
  MARK[0] = -100;
  if (31 * u >= NEMAX) return;
  if (NE + 2 * u >= NEMAX) {
    RESULT = -1;
    return;
  }
  if (build_star(c, u, s)) RESULT = 1;
}

}  // namespace qv::tetra
