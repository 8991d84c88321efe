/*
 * Scores the two elements that a ring triangle forms with the ends of an edge and returns the
 * worse score. Both public functions go through ring_pair, one without a limit and one with a
 * limit that lets it stop after the first element. A rejected triangle comes back as zero or a
 * negative number, so the sign has to be read before the size.
 */
#include "tetra/kernel/geometry/tet_ring_triangle.h"

#include <cmath>

#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/geometry/tet_orient.h"

namespace qv::tetra {
namespace {

using geom::vertex;

double ring_pair(const kint &k, kint q, kint r, kint s, kint E1, kint E2, const double *COOR, const double *T) {
  const double v1 = tet_orient4_sorted(k, COOR, q, r, s, E1);
  const double epsvol = tet_sd_record(k).m_volbd.EPSVOL;
  if (v1 <= epsvol) return -std::fabs(v1);
  const double v2 = tet_orient4_sorted(k, COOR, q, r, E2, s);
  if (v2 <= epsvol) return -std::fabs(v2);
  // Differences from the smallest-numbered vertex of the first element; the
  // second shares the triangle and issues from the same corner, or from E2
  // in place of E1.
  kint base = q, o1 = r, o2 = s;
  // After both tests base is the lowest of the three: (7, 5, 3) gives base 5 first, then base 3
  // with o1 = 7 and o2 = 5.
  if (r < base) base = r, o1 = q, o2 = s;
  if (s < base) base = s, o1 = q, o2 = r;
  const bool from_end = E1 < base;
  const double *pb = vertex(COOR, base), *p1 = vertex(COOR, o1), *p2 = vertex(COOR, o2);
  const double *e1 = vertex(COOR, E1), *e2 = vertex(COOR, E2);
  const double q1 = from_end ? v1 / geom::shape_scale(e1, pb, p1, p2) : v1 / geom::shape_scale(pb, p1, p2, e1);
  // A null T switches this early exit off.
  if (T != nullptr && q1 <= *T) return -std::fabs(q1);
  const double q2 = from_end ? v2 / geom::shape_scale(e2, pb, p1, p2) : v2 / geom::shape_scale(pb, p1, p2, e2);
  return q2 < q1 ? q2 : q1;
}

}  // namespace

double tet_ring_triangle_quality(const kint &k, const kint &q, const kint &r, const kint &s, const kint &E1,
                                 const kint &E2, const double *COOR) {
  return ring_pair(k, q, r, s, E1, E2, COOR, nullptr);
}

double tet_ring_triangle_quality_above(const kint &k, const kint &q, const kint &r, const kint &s,
                                       const kint &E1, const kint &E2, const double *COOR, const double &T) {
  return ring_pair(k, q, r, s, E1, E2, COOR, &T);
}

}  // namespace qv::tetra
