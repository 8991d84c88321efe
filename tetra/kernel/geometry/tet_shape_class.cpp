/*
 * Sorts a bad element into a TYPE by asking first whether it is nearly flat and then comparing
 * edge lengths. A flat element is judged by how the face sizes are shared out; if neither face
 * pattern fits, it goes on to the length tests like the rest. There the ratio of longest to
 * shortest edge picks the branch. EVALUA of record k must be filled before the call.
 */
#include "tetra/kernel/geometry/tet_shape_class.h"

#include <cmath>

#include "tetra/kernel/state/m_global_sd.h"

namespace qv::tetra {
namespace {

// The first of the twelve face comparisons f Lj > (sum of the other two
// edges of a face) that holds, as j; 0 when none does.
kint near_flat_face(const double *l, double f) {
  struct Test {
    int j, a, b;
  };
  static constexpr Test tests[12] = {{4, 1, 2}, {2, 1, 4}, {1, 4, 2}, {5, 1, 3}, {3, 1, 5}, {1, 5, 3},
                                     {6, 2, 3}, {3, 2, 6}, {2, 3, 6}, {6, 4, 5}, {5, 4, 6}, {4, 5, 6}};
  // The table order decides which edge is returned when several comparisons hold. With f = 1.25 an
  // edge of 5 against 3 and 3 counts, as 6.25 > 6.
  for (const Test &t : tests)
    if (f * l[t.j] > l[t.a] + l[t.b]) return t.j;
  return 0;
}

}  // namespace

void tet_classify_element_shape(const kint &k, kint &TYPE, kint *INDEX) {
  const mod::m_evalua &v = tet_sd_record(k).m_evalua;
  const double rap[7] = {0, v.RAP1, v.RAP2, v.RAP3, v.RAP4, v.RAP5, v.RAP6};
  const double s[5] = {0, v.S1, v.S2, v.S3, v.S4};
  double l[7] = {0};
  for (int j = 1; j <= 6; ++j) l[j] = std::sqrt(rap[j]);
  kint imin = 2, imax = 1;
  if (rap[1] < rap[2]) imin = 1, imax = 2;
  for (int j = 3; j <= 6; ++j) {
    if (rap[j] > rap[imax])
      imax = j;
    else if (rap[j] <= rap[imin])
      imin = j;
  }
  const double lmin = l[imin], lmax = l[imax];
  const double rho = lmax / lmin;

  if (v.VOL <= 0.001 * lmin * lmin * lmin) {
    // Four equal faces of 1 give a bar of 1.7: no face passes alone, but each pair sum of 2 does,
    // which leads to the second pattern.
    const double a = 0.425 * (s[1] + s[2] + s[3] + s[4]);
    int count = 0;
    kint face = 0;
    for (int j = 1; j <= 4; ++j)
      if (s[j] > a) ++count, face = j;
    if (count == 1) {
      double big = s[1], small = s[1];
      for (int j = 2; j <= 4; ++j) big = s[j] > big ? s[j] : big, small = s[j] < small ? s[j] : small;
      if (big > 4 * small) {
        TYPE = 3;
        INDEX[0] = imax;
      } else {
        TYPE = 2;
        INDEX[0] = face;
      }
      return;
    }
    if (s[1] + s[2] > a && s[1] + s[3] > a && s[1] + s[4] > a) {
      if (rho > 4) {
        TYPE = 4;
        INDEX[0] = imin;
      } else {
        TYPE = 1;
        INDEX[0] = 1;
        INDEX[1] = 6;
      }
      return;
    }
  }

  // Six zero lengths make rho NaN, which fails rho > 5 and goes on to the count below.
  if (rho >= 4 || std::isnan(rho)) {
    INDEX[0] = imin;
    if (rho > 5) {
      TYPE = 4;
      return;
    }
    int count = 0;
    // The shortest edge counts itself, so a count of 1 means that no other edge is near it in
    // length.
    for (int j = 1; j <= 6; ++j)
      if (l[j] <= 2 * lmin) ++count;
    if (count <= 1) {
      const kint j = near_flat_face(l, 1.25);
      TYPE = j != 0 ? 6 : 4;
      if (j != 0) INDEX[0] = j;
    } else if (count == 2) {
      TYPE = 7;
    } else if (count == 3) {
      TYPE = 5;
    } else {
      TYPE = 3;
      INDEX[0] = imax;
    }
    return;
  }
  TYPE = 3;
  const kint j = near_flat_face(l, 1.5);
  if (j != 0)
    INDEX[0] = j;
  else
    TYPE = 7;
}

}  // namespace qv::tetra
