/*
 * Finds the centre and radius of the sphere through four vertices, for one element, a list of
 * elements or the whole mesh. Each route ends in the same linear solve; they differ in which
 * vertex serves as origin and which as reference, and that choice settles the rounding. The single
 * and list routes first put the vertex numbers in a fixed order, while the full sweep takes the
 * slots as they stand, so its last bits can differ from theirs.
 */
#include "tetra/kernel/geometry/tet_circumsphere.h"

#include <cmath>

#include "tetra/kernel/geometry/tet_orient.h"

namespace qv::tetra {
namespace {

// Sphere through O, V, W, R: bisector planes of R-V, R-W and R-O, with
// coordinates relative to O.
void sphere(const double *o, const double *v, const double *w, const double *r, double *centre,
            double &radius) {
  const double xr[3] = {r[0] - o[0], r[1] - o[1], r[2] - o[2]};
  const double xv[3] = {v[0] - o[0], v[1] - o[1], v[2] - o[2]};
  const double xw[3] = {w[0] - o[0], w[1] - o[1], w[2] - o[2]};
  double n1[3] = {xr[0] - xv[0], xr[1] - xv[1], xr[2] - xv[2]};
  double n2[3] = {xr[0] - xw[0], xr[1] - xw[1], xr[2] - xw[2]};
  double n3[3] = {xr[0], xr[1], xr[2]};
  for (double *n : {n1, n2, n3}) {
    const double inv = 1.0 / std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    n[0] *= inv;
    n[1] *= inv;
    n[2] *= inv;
  }
  // Each h is twice the plane's offset along its unit normal, because the midpoint sum is not
  // halved; the 0.5 in g makes up for it. With O at the origin and V, W, R at unit distance on x,
  // y, z: h1 = h2 = 0, h3 = 1, d = 0.5, g = 1, and the centre is (0.5, 0.5, 0.5).
  const double h1 = (xv[0] + xr[0]) * n1[0] + (xv[1] + xr[1]) * n1[1] + (xv[2] + xr[2]) * n1[2];
  const double h2 = (xw[0] + xr[0]) * n2[0] + (xw[1] + xr[1]) * n2[1] + (xw[2] + xr[2]) * n2[2];
  const double h3 = xr[0] * n3[0] + xr[1] * n3[1] + xr[2] * n3[2];
  // Cofactors: the columns of the inverse of the rows (n1, n2, n3).
  const double c23[3] = {n2[1] * n3[2] - n2[2] * n3[1], n2[2] * n3[0] - n2[0] * n3[2],
                         n2[0] * n3[1] - n2[1] * n3[0]};
  const double c31[3] = {n3[1] * n1[2] - n3[2] * n1[1], n3[2] * n1[0] - n3[0] * n1[2],
                         n3[0] * n1[1] - n3[1] * n1[0]};
  const double c12[3] = {n1[1] * n2[2] - n1[2] * n2[1], n1[2] * n2[0] - n1[0] * n2[2],
                         n1[0] * n2[1] - n1[1] * n2[0]};
  const double d = n3[0] * c12[0] + n3[1] * c12[1] + n3[2] * c12[2];
  const double g = 0.5 / d;
  double x[3];
  for (int i = 0; i < 3; ++i) x[i] = (h1 * c23[i] + h2 * c31[i] + h3 * c12[i]) * g;
  const double dx = x[0] - xr[0], dy = x[1] - xr[1], dz = x[2] - xr[2];
  radius = std::sqrt(dx * dx + dy * dy + dz * dz);
  centre[0] = o[0] + x[0];
  centre[1] = o[1] + x[1];
  centre[2] = o[2] + x[2];
}

// Origin the smallest vertex, V the second, reference the largest for an
// even order and the third for an odd one.
void canonical_sphere(const double *coor, kint a, kint b, kint c, kint d, double *centre, double &radius) {
  const geom::Sorted4 s = geom::sort4(a, b, c, d);
  // Swapping the last two roles for an odd order keeps the solve an even reordering of the input.
  // For 7, 3, 9, 5 the sorted set 3, 5, 7, 9 is odd, so R is 7 and W is 9.
  const kint r = s.odd ? s.s[2] : s.s[3];
  const kint w = s.odd ? s.s[3] : s.s[2];
  sphere(geom::vertex(coor, s.s[0]), geom::vertex(coor, s.s[1]), geom::vertex(coor, w), geom::vertex(coor, r),
         centre, radius);
}

}  // namespace

void tet_element_circumsphere(const kint &, const double *COOR, const kint *VERTICES, double *CENTRE,
                              double &RADIUS) {
  canonical_sphere(COOR, VERTICES[0], VERTICES[1], VERTICES[2], VERTICES[3], CENTRE, RADIUS);
}

void tet_circumsphere_sorted(const kint &k, const double *COOR, const kint *VERTICES, double *CENTRE,
                             double &RADIUS) {
  // Sorted numbers always reach the inner routine as an even order, so the parity no longer
  // affects the bits.
  const geom::Sorted4 s = geom::sort4(VERTICES[0], VERTICES[1], VERTICES[2], VERTICES[3]);
  tet_element_circumsphere(k, COOR, s.s, CENTRE, RADIUS);
}

void tet_all_circumspheres(const kint &, const kint *ELEM, const kint *, const kint &NE, const kint *,
                           const double *COOR, double *CENT, double *RAD) {
  for (kint e = 1; e <= NE; ++e) {
    const kint *row = ELEM + 4 * (e - 1);
    if (row[0] <= 0) continue;
    sphere(geom::vertex(COOR, row[0]), geom::vertex(COOR, row[1]), geom::vertex(COOR, row[2]),
           geom::vertex(COOR, row[3]), CENT + 3 * (e - 1), RAD[e - 1]);
  }
}

void tet_list_circumspheres(const kint &, const kint &FIRST, const kint &LAST, const kint *LIST,
                            const double *COOR, const kint *ELEM, double *CENT, double *RAD) {
  for (kint i = FIRST; i <= LAST; ++i) {
    // The results go to the element's own place in CENT and RAD, not to its place in LIST. Listed
    // elements must hold positive vertex numbers, as no slot is tested here; FIRST above LAST does
    // nothing.
    const kint e = LIST[i - 1];
    const kint *row = ELEM + 4 * (e - 1);
    canonical_sphere(COOR, row[0], row[1], row[2], row[3], CENT + 3 * (e - 1), RAD[e - 1]);
  }
}

}  // namespace qv::tetra
