/*
 * Inserts one point into a tetrahedral mesh by emptying a cavity around it and joining the point
 * to the cavity's faces. The point is located first, the elements holding it seed the list L, and
 * neighbours join while their circumsphere contains the point and no boundary facet would be
 * swallowed. tet_restar_point_cavity then tries to build the star, and each failure adds or
 * removes one element before the next try. Membership is MARK equal to the stamp s throughout, and
 * the seeds stay the first entries of L. mjsvob updates the links once the star is built.
 */
#include "tetra/sizemap/saa/tet_aniso_insert.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "common/numerics/vec.h"
#include "tetra/kernel/messages/prierr.h"
#include "tetra/kernel/mesh/tet_cavity.h"
#include "tetra/kernel/mesh/tet_hash_lookup.h"
#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/kernel/mesh/tet_star_links.h"
#include "tetra/kernel/mesh/tet_walks.h"
#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/state/m_global_sd.h"

namespace qv::tetra {

namespace {

constexpr kint kCavityLimit = 8192;
constexpr kint kGrowingCorrections = 20;

const double *vertex(const double *coor, kint v) { return coor + 3 * (v - 1); }
const kint *row_of(const kint *a, kint e) { return a + 4 * (e - 1); }

// The face of `row` opposite slot j is a boundary facet of the hash.
bool boundary_facet(KernelRecord &r, const kint &k, const kint *row, int j, const kint *fent, const kint *fhead,
                    kint nfhead) {
  kint f[3], n = 0;
  for (int x = 0; x < 4; ++x)
    if (x != j) f[n++] = std::llabs(row[x]);
  // The hash key is the sum of the three vertex numbers: the facet 4, 7, 9 is looked up at
  // fhead[19]. Different facets can share a sum, so the chain is matched on IF1..IF3.
  const kint sum = f[0] + f[1] + f[2];
  if (!fent || sum < 1 || sum > nfhead || fhead[sum - 1] == 0) return false;
  r.m_farski.IF1 = f[0], r.m_farski.IF2 = f[1], r.m_farski.IF3 = f[2];
  return tet_face_hash_next_match(k, fent, fhead[sum - 1]) != 0;
}

}  // namespace

// The centre lies on the plane halfway between V4's last vertex and each of the others, which
// gives three linear equations. With the last vertex at the origin and the others at unit distance
// on the axes, each row is a negative axis, each right side -0.5, the centre (0.5, 0.5, 0.5) and
// R2 0.75.
void tet_aniso_circumsphere(const kint &, const kint *V4, const double *COOR, double *CENTRE, double &R2) {
  const double *a4 = vertex(COOR, std::llabs(V4[3]));
  double u[3][3], rhs[3];
  for (int i = 0; i < 3; ++i) {
    const double *ai = vertex(COOR, std::llabs(V4[i]));
    qv::sub3(a4, ai, u[i]);
    const double n = qv::norm3(u[i]);
    for (double &c : u[i]) c /= n;
    double mid[3];
    for (int c = 0; c < 3; ++c) mid[c] = 0.5 * (ai[c] + a4[c]);
    rhs[i] = qv::dot3(u[i], mid);
  }
  // Cramer's rule on the rows u1, u2, u3.
  const double det = qv::det3(u[0], u[1], u[2]);
  for (int c = 0; c < 3; ++c) {
    double m[3][3];
    for (int i = 0; i < 3; ++i) {
      std::copy_n(u[i], 3, m[i]);
      m[i][c] = rhs[i];
    }
    CENTRE[c] = qv::det3(m[0], m[1], m[2]) / det;
  }
  R2 = qv::dist2_3(CENTRE, a4);
}

void tet_aniso_insert_boundary_point(const kint &k, const kint &P, kint &STAMP, kint &START, kint &NE,
                                     const double *COOR, kint *ELEM, kint *NEIG, const double *, kint &RESULT,
                                     kint *L, kint *MARK, kint *TDET, kint *COLO, const kint &NEMAX,
                                     const kint *TCFA, const kint *TCF2, const kint &NFHEAD, const kint &,
                                     kint *CODS, kint *TDEP) {
  KernelRecord &r = tet_sd_record(k);
  RESULT = 0;
  const double *p = vertex(COOR, P);
  r.m_sittes.P1 = p[0], r.m_sittes.P2 = p[1], r.m_sittes.P3 = p[2];
  if (NE < 1) return;
  // The walk needs a live start, so the number is brought into range and then stepped down past
  // rows whose first slot is below 1.
  START = std::clamp<kint>(START, 1, NE);
  while (START > 1 && row_of(ELEM, START)[0] < 1) --START;
  if (row_of(ELEM, START)[0] < 1) return;

  // Location: inside, on a face, on an edge, at a vertex, or lost. A stamp
  // of its own, so that the marks of the last cavity do not look visited.
  MARK[0] = ++STAMP;
  kint second = START, t = 0, code = -1;
  tet_walk_locate_point_classified(k, COOR, NE, ELEM, NEIG, second, t, code, MARK, STAMP);
  if (code == -1 || t < 1) return;
  if (code < -1) {
    kw::CODERR(r) = 2103;
    r.m_utvor5.INDERR(1) = P;
    r.m_utvor5.INDERR(2) = -code;
    prierr(k, 2, -1);
    RESULT = code;
    return;
  }
  // A fresh stamp for the cavity; the location walk's marks, one lower, now read as outside.
  const kint s = ++STAMP;
  MARK[0] = s;
  kint v = 1;
  L[0] = t;
  if (code > 10) {
    tet_collect_edge_shell(k, t, code - 10, second, ELEM, NEIG, v, std::min(kCavityLimit, NEMAX + 1), L);
    if (v < 1 || v >= kCavityLimit) return;
  } else if (code >= 1) {
    // On an outer face there is no second element, and the cavity starts from t alone.
    if (const kint across = row_of(NEIG, t)[code - 1]; across > 0) L[v++] = across;
  }
  for (kint i = 0; i < v; ++i) MARK[L[i]] = s;
  const kint seeds = v;
  if (r.m_etoile.EPSCON == -1.0) {
    double least = HUGE_VAL;
    for (int i = 0; i < 4; ++i) least = std::min(least, qv::dist2_3(p, vertex(COOR, std::llabs(row_of(ELEM, t)[i]))));
    r.m_etoile.EPSCON = 0.001 * least;
  }

  // Growth by neighbours whose sphere holds the point strictly, never across
  // or around a boundary facet.
  for (kint i = 0; i < v && v < kCavityLimit; ++i) {
    const kint e = L[i];
    for (int j = 0; j < 4 && v < kCavityLimit; ++j) {
      const kint n = row_of(NEIG, e)[j];
      if (n == 0 || MARK[n] == s) continue;
      if (boundary_facet(r, k, row_of(ELEM, e), j, TCFA, TCF2, NFHEAD)) continue;
      double centre[3], r2 = 0.0;
      tet_aniso_circumsphere(k, row_of(ELEM, n), COOR, centre, r2);
      // Written as a negation so that an element with zero determinant, whose centre is not
      // finite, stays out.
      if (!(r2 > qv::dist2_3(centre, p))) continue;
      // Only faces of n on the hull or toward another cavity element are looked up, the face to e
      // having been tested already. If one is a boundary facet, taking n would enclose it, so n
      // stays out.
      bool shut = false;
      for (int x = 0; x < 4 && !shut; ++x) {
        const kint m = row_of(NEIG, n)[x];
        if (m == e || (m != 0 && MARK[m] != s)) continue;
        shut = boundary_facet(r, k, row_of(ELEM, n), x, TCFA, TCF2, NFHEAD);
      }
      if (shut) continue;
      MARK[n] = s;
      L[v++] = n;
    }
  }
  // A cavity of v elements joined through faces has at most 2v + 2 outer faces, so the star may
  // need about twice v elements. With v = 50, NE = 900 and NEMAX = 1000 the point is refused
  // before the mesh is touched.
  if (2 * v + NE >= NEMAX) {
    RESULT = -1;
    return;
  }
  if (v >= kCavityLimit) return;
  const kint budget = std::max<kint>(20, 10 * (v - seeds));

  // Star check and correction.
  MARK[0] = -100;
  kint corrections = 0, last_removed = 0;
  bool removed_last = false;
  auto remove_at = [&](kint position) {
    const kint e = L[position - 1];
    // Shifting instead of swapping in the last entry keeps the order, so the seeds stay in front.
    std::copy(L + position, L + v, L + position - 1);
    --v;
    MARK[e] = s - 1;
    last_removed = e;
    removed_last = true;
  };
  for (;;) {
    kint n = v, kept = P, added = 0, bad = 0, status = 0;
    kint fail[2] = {0, 0};
    tet_restar_point_cavity(k, L, n, seeds, NE, COOR, ELEM, NEIG, s, STAMP, MARK, kept, added, fail, COLO, TDET,
                            bad, status);
    v = n;
    if (status == 0) {
      RESULT = 1;
      // The star's link update that writes the point into slot 1 (its
      // sibling leaves that slot to a sphere stamping this insertion skips).
      mjsvob(k, ELEM, NEIG, P, kept, v, L, added, TDEP, CODS);
      return;
    }
    ++STAMP;
    ++corrections;
    if (status == -2) {
      // An element the star must lose.
      if (bad < 1) return;
      kint position = v;
      while (position >= 1 && L[position - 1] != bad) --position;
      if (position < 1 || position <= seeds) return;
      remove_at(position);
      continue;
    }
    if (corrections >= budget) return;
    const kint position = fail[1];
    if (position < 1 || position > v) return;
    const kint owner = L[position - 1], across = fail[0];
    // The choice is between taking in the element across the failing face and dropping the face's
    // owner. Once something has been removed the cavity can only shrink, because removed_last is
    // cleared only on the growing path it bars; adding and removing therefore cannot alternate
    // forever.
    bool drop = removed_last || status > 0 || corrections > kGrowingCorrections || across == 0 ||
                across == last_removed;
    if (!drop) {
      int j = 0;
      while (j < 4 && row_of(NEIG, owner)[j] != across) ++j;
      drop = j < 4 && boundary_facet(r, k, row_of(ELEM, owner), j, TCFA, TCF2, NFHEAD);
    }
    if (drop) {
      // A seed touches the point itself, so the insertion is given up rather than lose one.
      if (position <= seeds) return;
      remove_at(position);
      continue;
    }
    MARK[across] = s;
    L[v++] = across;
    removed_last = false;
    if (2 * v + NE >= NEMAX) {
      RESULT = -1;
      return;
    }
    if (v >= kCavityLimit) return;
  }
}

}  // namespace qv::tetra
