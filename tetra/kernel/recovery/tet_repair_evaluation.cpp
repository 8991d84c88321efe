/*
 * Judges flips around flat or inverted tetrahedra by comparing signed volumes, and in one
 * evaluator shape measures, of the old and new elements. The shell evaluators first bring the
 * shell to normal form, which rewrites its rows, and read the ring from the leading vertices; the
 * shell checks read the ring the same way and so need that form already in place. The evaluators
 * answer through an accept flag or a choice number, and the checks then rule out flips that would
 * create an edge or face the mesh already has. The face evaluators take their face from the
 * session record, which must be set beforehand.
 */
#include "tetra/kernel/recovery/tet_repair_evaluation.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/geometry/tet_swap_tests.h"
#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/kernel/mesh/tet_walks.h"
#include "tetra/kernel/recovery/tet_face_crossing.h"
#include "tetra/kernel/state/m_global_sd.h"

namespace qv::tetra {
namespace {

// The factor just below 1 demands a real decrease, so a flip that leaves the tangle sum equal is
// refused.
constexpr double kTangled = 1e-6, kUntangles = 0.9995, kPenalty = -1e12;
constexpr kint kWalk = 1024;  // elements a check's walk may queue

// The tolerance and the boundary limit are read once, on construction, so a Judge must not outlive
// a change to either.
struct Judge {
  const kint &k;
  const double *COOR;
  double epsvol;
  kint boundary_points;

  Judge(const kint &k_, const double *coor) : k(k_), COOR(coor) {
    const KernelRecord &r = tet_sd_record(k);
    epsvol = r.m_volbd.EPSVOL;
    boundary_points = r.m_areski.NP2S2;
  }
  double volume(kint a, kint b, kint c, kint d) const { return tet_orient4_sorted(k, COOR, a, b, c, d); }
  bool on_boundary(kint a, kint b, kint c, kint d) const {
    return std::max({a, b, c, d}) <= boundary_points;
  }
  // The penalty also enters the tangle sum as 1e12, so one such element outweighs ordinary volumes
  // in both tests.
  double penalised(kint a, kint b, kint c, kint d) const {
    const double v = volume(a, b, c, d);
    return v <= epsvol && on_boundary(a, b, c, d) ? kPenalty : v;
  }
};

// Volumes {-2, 0, 3} give 2: the inverted one adds its size, the flat one nothing, and the good
// one is left out.
double tangle(const double *v, int n) {
  double s = 0;
  for (int i = 0; i < n; ++i)
    if (v[i] <= kTangled) s += std::abs(v[i]);
  return s;
}
double smallest(const double *v, int n) { return *std::min_element(v, v + n); }

// The shell in normal form and its ring, from L(1)'s leading vertex.
void ring_of(const kint &k, kint *ELEM, kint *NEIG, kint *L, kint n, kint p, kint p2, kint *ring) {
  // Both the element rows and the order of L may change here, which is why neither is const.
  tet_shell_normalise(k, ELEM, NEIG, L, n, p, p2);
  for (kint i = 0; i < n; ++i) ring[i] = ELEM[4 * (L[i] - 1)];
}

// The two new elements on the ring triangle (x, y, z) in turning order.
void fan_pair(const Judge &j, kint x, kint y, kint z, kint p, kint p2, double *out) {
  // The two vertex orders differ by an odd permutation once p and p2 are matched, so both volumes
  // are positive when p and p2 lie on opposite sides of the triangle.
  out[0] = j.penalised(y, x, z, p);
  out[1] = j.penalised(p2, y, x, z);
}

// The old volumes of a shell in normal form.
int shell_volumes(const Judge &j, const kint *ELEM, const kint *L, kint n, double *out) {
  for (kint i = 0; i < n; ++i) {
    const kint *x = ELEM + 4 * (L[i] - 1);
    out[i] = j.volume(x[0], x[1], x[2], x[3]);
  }
  return static_cast<int>(n);
}

// Untangling acceptance of NEW against OLD; the count rule when the old
// configuration is not tangled (the face flips only).
bool untangles(const double *fresh, int nf, const double *old, int no, bool count_rule) {
  // When every new volume is good, the old configuration does not matter.
  if (smallest(fresh, nf) > kTangled) return true;
  const double before = tangle(old, no), after = tangle(fresh, nf);
  if (before > kTangled) return after < kUntangles * before;
  // With count_rule, flat elements may be exchanged if their number does not grow: old {0, 5}
  // against new {0, 2, 3} has one low volume on each side and passes. The callers here, flip44
  // included, all ask for this rule.
  if (!count_rule || after > kTangled) return false;
  int low = 0, flat = 0;
  for (int i = 0; i < nf; ++i) low += fresh[i] <= kTangled;
  for (int i = 0; i < no; ++i) flat += std::abs(old[i]) <= kTangled;
  return low <= flat;
}

// Whether the edge (a, b) is in the ball of a walked from START (a walk
// that overflows counts as found).
bool edge_exists(const kint &k, const kint *ELEM, const kint *NEIG, kint a, kint b, kint start, kint *MARK,
                 kint &STAMP) {
  // Counting an overflowing walk as found errs towards refusing the flip, since an edge that could
  // not be ruled out might be duplicated.
  kint list[kWalk], n = 0, out = 0;
  tet_find_edge_in_ball(k, a, b, ELEM, nullptr, NEIG, list, n, kWalk, start, out, MARK, STAMP);
  return out != 0;
}

}  // namespace

void tet_eval_flip23_quality(const kint &k, const double *COOR, const kint &Q, const kint &R, const double &FACTOR,
                             kint &ACCEPT, kint &TANGLED) {
  ACCEPT = 0;
  const KernelRecord &r = tet_sd_record(k);
  const Judge j(k, COOR);
  const kint a = r.m_farski.IF1, b = r.m_farski.IF2, c = r.m_farski.IF3;
  const double old[2] = {j.volume(a, b, c, Q), j.volume(a, b, R, c)};
  TANGLED = old[0] <= kTangled || old[1] <= kTangled ? 1 : 0;
  // One new element for each edge of the old face, all sharing the edge Q-R.
  const kint fresh[3][4] = {{Q, R, a, c}, {Q, R, b, a}, {Q, R, c, b}};
  double v[3];
  for (int i = 0; i < 3; ++i) v[i] = j.penalised(fresh[i][0], fresh[i][1], fresh[i][2], fresh[i][3]);
  if (TANGLED) {
    ACCEPT = untangles(v, 3, old, 2, true) ? 1 : 0;
    return;
  }
  // A larger inverse measure is better here. With a worse old value of 0.2 and a FACTOR of 0.5,
  // each new element must exceed 0.4; FACTOR must not be 0.
  double reference = std::min(tet_element_inverse_quality(k, a, b, c, Q, COOR),
                              tet_element_inverse_quality(k, a, b, R, c, COOR)) /
                     FACTOR;
  reference = std::max(reference, r.m_contr4.ABSOLU);
  for (int i = 0; i < 3; ++i) {
    // This also stops penalised elements before their shape is measured.
    if (v[i] <= j.epsvol) return;
    if (!(tet_element_inverse_quality(k, fresh[i][0], fresh[i][1], fresh[i][2], fresh[i][3], COOR) > reference))
      return;
  }
  ACCEPT = 1;
}

void tet_eval_flip23_volume(const kint &k, const double *COOR, const kint &Q, const kint &R, kint &ACCEPT) {
  ACCEPT = 0;
  const KernelRecord &r = tet_sd_record(k);
  const Judge j(k, COOR);
  const kint a = r.m_farski.IF1, b = r.m_farski.IF2, c = r.m_farski.IF3;
  const double old[2] = {j.volume(a, b, c, Q), j.volume(a, b, R, c)};
  const double v[3] = {j.penalised(Q, R, a, c), j.penalised(Q, R, b, a), j.penalised(Q, R, c, b)};
  // The limit is 0 here, not 1e-6: an old volume of 1e-7 goes on to the plain comparison below.
  if (old[0] <= 0 || old[1] <= 0) {
    ACCEPT = untangles(v, 3, old, 2, true) ? 1 : 0;
    return;
  }
  ACCEPT = smallest(v, 3) > std::min(old[0], old[1]) ? 1 : 0;
}

void tet_eval_flip32(const kint &k, const double *COOR, kint *ELEM, kint *NEIG, kint *L, const kint &P,
                     const kint &P2, kint &ACCEPT) {
  ACCEPT = 0;
  const Judge j(k, COOR);
  kint ring[3];
  ring_of(k, ELEM, NEIG, L, 3, P, P2, ring);
  double old[3];
  shell_volumes(j, ELEM, L, 3, old);
  const double t = smallest(old, 3);
  // Boundary points only: refused whatever the volume.
  auto judged = [&](kint a, kint b, kint c, kint d) {
    return j.on_boundary(a, b, c, d) ? kPenalty : j.volume(a, b, c, d);
  };
  const double v[2] = {judged(ring[1], ring[0], ring[2], P), judged(P2, ring[1], ring[0], ring[2])};
  const double low = std::min(v[0], v[1]);
  // With a smallest old volume of 10 the new ones must exceed 11; with one at or below 0, passing
  // 1e-6 is enough.
  if (low > kTangled && low > 1.1 * t) {
    ACCEPT = 1;
  } else if (t <= 0 && tangle(v, 2) < kUntangles * tangle(old, 3)) {
    ACCEPT = 1;
  } else if (std::abs(old[0] + old[1] + old[2]) <= kTangled && v[0] >= 0 && v[1] >= 0) {
    // The old volumes cancel out, so the shell as a whole is flat and two new elements that are
    // not inverted will do.
    ACCEPT = 1;
  }
}

void tet_eval_flip44(const kint &k, const double *COOR, kint *ELEM, kint *NEIG, kint *L, const kint &P,
                     const kint &P2, kint &CHOICE) {
  CHOICE = 0;
  const Judge j(k, COOR);
  kint r[4];
  ring_of(k, ELEM, NEIG, L, 4, P, P2, r);
  double old[4];
  shell_volumes(j, ELEM, L, 4, old);
  if (!(smallest(old, 4) <= 0)) return;
  double c1[4], c2[4];
  // c1 holds the four elements around the diagonal r1-r3, and c2 those around r2-r4.
  fan_pair(j, r[0], r[1], r[2], P, P2, c1);
  fan_pair(j, r[0], r[2], r[3], P, P2, c1 + 2);
  fan_pair(j, r[0], r[1], r[3], P, P2, c2);
  fan_pair(j, r[1], r[2], r[3], P, P2, c2 + 2);
  const double l = smallest(c1, 4), m = smallest(c2, 4);
  if (l > kTangled) {
    // 12 leaves the final pick to tet_check_flip44, whereas 1 gives it no second diagonal to fall
    // back on.
    CHOICE = m > l ? 12 : 1;
    return;
  }
  if (m > kTangled) {
    CHOICE = 2;
    return;
  }
  const bool first = untangles(c1, 4, old, 4, true), second = untangles(c2, 4, old, 4, true);
  if (first && second)
    CHOICE = tangle(c2, 4) < tangle(c1, 4) ? 12 : 1;
  else if (first)
    CHOICE = 1;
  else if (second)
    CHOICE = 2;
}

void tet_eval_flip56(const kint &k, const double *COOR, kint *ELEM, kint *NEIG, kint *L, const kint &P,
                     const kint &P2, const kint *ALLOWED, kint &CHOICE) {
  CHOICE = 0;
  const Judge j(k, COOR);
  kint r[5];
  ring_of(k, ELEM, NEIG, L, 5, P, P2, r);
  double old[5];
  shell_volumes(j, ELEM, L, 5, old);
  const double old_min = smallest(old, 5), old_tangle = tangle(old, 5);
  // A later accepted fan overwrites an earlier one without comparing them, so the order of this
  // loop decides the result.
  for (int i = 1; i <= 5; ++i) {
    if (!ALLOWED[i - 1]) continue;
    // The index wraps around the ring: for i = 4 the fan starts at r4 and goes on with r5, r1, r2
    // and r3.
    auto at = [&](int s) { return r[(i - 1 + s) % 5]; };
    double v[6];
    fan_pair(j, at(0), at(1), at(2), P, P2, v);
    fan_pair(j, at(0), at(2), at(3), P, P2, v + 2);
    fan_pair(j, at(0), at(3), at(4), P, P2, v + 4);
    if (old_min >= 0 && !(smallest(v, 6) > old_min)) continue;
    // With an old tangle sum of 0 this can never hold, so a shell without tangle is left alone.
    if (!(tangle(v, 6) < kUntangles * old_tangle)) continue;
    CHOICE = i;
  }
}

void tet_check_flip32(const kint &k, const kint *ELEM, const kint *NEIG, const kint &NE, const kint *L,
                      const kint &, const kint &, kint *MARK, kint &STAMP, kint &ALLOWED) {
  // The leading vertices of the three rows are the ring, and the flip would create exactly this
  // face.
  const kint face[3] = {ELEM[4 * (L[0] - 1)], ELEM[4 * (L[1] - 1)], ELEM[4 * (L[2] - 1)]};
  kint start = L[0], found = 0;
  tet_find_face_element(k, face, ELEM, NEIG, NE, start, found, MARK, STAMP);
  ALLOWED = found ? 0 : 1;
}

void tet_check_flip44(const kint &k, const kint *ELEM, const kint *NEIG, const kint *L, const kint &, const kint &,
                      kint *MARK, kint &STAMP, kint &CHOICE, kint &ALLOWED) {
  auto ring = [&](int i) { return ELEM[4 * (L[i] - 1)]; };
  // Element 1 holds r1 and r2.
  const bool first_free = !edge_exists(k, ELEM, NEIG, ring(0), ring(2), L[0], MARK, STAMP);
  // L(1) also holds r2, so it can start the walk around either diagonal's first end.
  const bool second_free = !edge_exists(k, ELEM, NEIG, ring(1), ring(3), L[0], MARK, STAMP);
  ALLOWED = 0;
  if (CHOICE == 1 || CHOICE == 12) {
    // The preferred second diagonal is tried first; if it already exists, 12 falls back to the
    // first. CHOICE is settled only when ALLOWED is 1.
    if (CHOICE == 12 && second_free) {
      CHOICE = 2;
      ALLOWED = 1;
    } else if (first_free) {
      CHOICE = 1;
      ALLOWED = 1;
    }
  } else if (CHOICE == 2 && second_free) {
    ALLOWED = 1;
  }
}

void tet_check_flip56(const kint &k, const kint *ELEM, const kint *NEIG, const kint *L, const kint &, const kint &,
                      kint *MARK, kint &STAMP, kint *ALLOWED, kint &ANY) {
  auto ring = [&](int i) { return ELEM[4 * (L[i - 1] - 1)]; };
  std::fill(ALLOWED, ALLOWED + 5, 1);
  // Each diagonal found rules out the two fans that use it; element i
  // holds r_i and r_i+1.
  const struct {
    int a, b, start, fan1, fan2;
  } diagonals[] = {{1, 3, 1, 1, 3}, {1, 4, 1, 1, 4}, {2, 4, 2, 2, 4}, {2, 5, 2, 2, 5}, {3, 5, 3, 3, 5}};
  // The fan from r_i uses the diagonals to r_i+2 and r_i+3, so each diagonal belongs to the fans
  // of its two ends. If 1-3 and 2-4 exist, fans 1 to 4 are out and only fan 5 remains.
  for (const auto &d : diagonals)
    if (edge_exists(k, ELEM, NEIG, ring(d.a), ring(d.b), L[d.start - 1], MARK, STAMP))
      ALLOWED[d.fan1 - 1] = ALLOWED[d.fan2 - 1] = 0;
  ANY = std::count(ALLOWED, ALLOWED + 5, 1) > 0 ? 1 : 0;
}

}  // namespace qv::tetra
