/*
 * Measures the angles between the faces of a tetrahedron through the face normals. The four
 * normals all point inward or all outward, depending on the orientation, so each pair gives the
 * interior angle either way. The largest cosine belongs to the sharpest angle, hence a smaller
 * result means a better element.
 */
#include "tetra/kernel/geometry/tet_dihedral.h"

#include <algorithm>
#include <cmath>

#include "common/numerics/vec.h"

namespace qv::tetra {
namespace {

// The normal (a - o) x (b - o).
void normal_at(const double *o, const double *a, const double *b, double *n) {
  double u[3], v[3];
  qv::sub3(a, o, u);
  qv::sub3(b, o, v);
  qv::cross3(u, v, n);
}

void unit(double *n) {
  const double l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  if (l > 0) n[0] /= l, n[1] /= l, n[2] /= l;
}

double cosine(const double *m, const double *n) {
  const double mm = m[0] * m[0] + m[1] * m[1] + m[2] * m[2], nn = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
  // A zero normal stays zero in unit() and ends here; the negated test also catches NaN, so no NaN
  // reaches the maximum.
  if (!(mm * nn > 0)) return -0.0;
  return -(m[0] * n[0] + m[1] * n[1] + m[2] * n[2]) / std::sqrt(mm * nn);
}

}  // namespace

double tet_dihedral_cosines(const double *P1, const double *P2, const double *P3, const double *P4,
                            double *COSINES) {
  double na[3], nb[3], nc[3], nd[3];
  normal_at(P1, P2, P3, na);
  normal_at(P1, P3, P4, nb);
  normal_at(P2, P4, P3, nc);
  normal_at(P1, P4, P2, nd);
  for (double *n : {na, nb, nc, nd}) unit(n);
  // The faces are 123, 134, 243 and 142, so the pairs meet at edges (1,3) (1,2) (2,3) (1,4) (3,4)
  // (2,4), in this order.
  const double *pairs[6][2] = {{na, nb}, {na, nd}, {na, nc}, {nb, nd}, {nb, nc}, {nc, nd}};
  double largest = -2;
  for (int i = 0; i < 6; ++i) {
    COSINES[i] = cosine(pairs[i][0], pairs[i][1]);
    largest = std::max(largest, COSINES[i]);
  }
  return largest;
}

double tet_tetra_quality(const double *P1, const double *P2, const double *P3, const double *P4,
                         double *COSINES) {
  double p[4][3], c[6];
  for (int j = 0; j < 3; ++j) p[0][j] = P1[j], p[1][j] = P2[j], p[2][j] = P3[j], p[3][j] = P4[j];
  const double largest = tet_dihedral_cosines(p[0], p[1], p[2], p[3], c);
  std::copy(c, c + 6, COSINES);
  return largest;
}

}  // namespace qv::tetra
