/*
 * Scores triangles by longest edge over inradius and folds the scores of a range into extremes and
 * a ten-slice count. Unless a triangle is void, its turn is tested in the (u, v) plane, while
 * lengths and area are measured there or in space. mesqua and mesq25 loop over a scoring function,
 * fill a histogram and pass it to the printer; pm_shape_range_normals gives the extremes alone.
 * Scores of zero or below mark void or bad triangles.
 */
#include "cleaner/tavrel/srcMesh/quality_stats.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "cleaner/tavrel/srcC/pm_io.h"
#include "common/numerics/vec.h"

namespace tavrel {

namespace {

constexpr double kSqrt3 = 1.7320508075688772;

// Corner numbers count from 1 as triangles do, hence the - 1 wherever they index a point table.
const word *corners(const word *triangles, word t) { return triangles + 3 * (t - 1); }

// Twice the signed area: positive when the corners turn counter-clockwise, 0 when they are in
// line.
double orientation(const double *uv, const word *v) {
  const double *a = uv + 2 * (v[0] - 1), *b = uv + 2 * (v[1] - 1), *c = uv + 2 * (v[2] - 1);
  return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
}

// Longest edge and half-perimeter of the corners in `dim` dimensions.
void edges(const double *points, int dim, const word *v, double &longest, double &half) {
  longest = 0.0;
  half = 0.0;
  for (int k = 0; k < 3; ++k) {
    const double *a = points + dim * (v[k] - 1), *b = points + dim * (v[(k + 1) % 3] - 1);
    double l2 = 0.0;
    for (int c = 0; c < dim; ++c) l2 += (b[c] - a[c]) * (b[c] - a[c]);
    double l = std::sqrt(l2);
    longest = std::max(longest, l);
    half += l / 2;
  }
}

// Callers take half the length of n as the triangle's area, so n must not be normalised.
void cross(const double *xyz, const word *v, double n[3]) {
  const double *a = xyz + 3 * (v[0] - 1), *b = xyz + 3 * (v[1] - 1), *c = xyz + 3 * (v[2] - 1);
  qv::triangle_normal(qv::vec3::of(a), qv::vec3::of(b), qv::vec3::of(c)).store(n);
}

// A void triangle: q 0, area 0, status 4.
bool is_void(const word *v, double &q, double &area, word &status) {
  if (v[0] >= 1) return false;
  q = 0.0;
  area = 0.0;
  status = 4;
  return true;
}

struct histogram {
  word slices[10] = {};
  void add(double q) {
    // Scores of 1 or less fall in no slice, which leaves out voids and inverted triangles. 2.3
    // rounds up to 3, so k = 2, while exactly 2 gives k = 1; the tenth slice takes what is above
    // 10, kDegenerateShape included, as it is below 1e10.
    if (q <= 1.0 || q > 1e10) return;
    word k = q > 10.0 ? 10 : static_cast<word>(std::ceil(q)) - 1;
    ++slices[k - 1];
  }
};

void print_statistics(const char *name, double minimum, double maximum, const histogram &h) {
  if (pm_system_value("BAVARD") <= 1) return;
  word language = pm_system_value("LANGUE");
  if (language != 0 && language != 1) return;
  word unit = pm_system_value("IMPRIMANTE");
  bool en = language == 1;
  std::string head = std::string("(' ** ") + name + (en ? " :  EXTREME QUALITIES : '" : " :  QUALITES MINI ET MAXI : '") +
                     ",2F15.7)";
  pm_write(unit, head, {minimum, maximum});
  const word *s = h.slices;
  pm_write(unit, en ? "(' ** DISTRIBUTION : ',5I8/19X,5I8)" : "(' ** REPARTITION PAR TRANCHE : ',5I8/30X,5I8)",
           {s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8], s[9]});
}

}  // namespace

void pm_tri_shape_2d(const double *uv, const word *triangles, word t, double &q) {
  const word *v = corners(triangles, t);
  if (v[0] < 1) {
    q = 0.0;
    return;
  }
  double d = orientation(uv, v);
  // Corners in line are refused too, which keeps a zero area out of the division below.
  if (d <= 0.0) {
    q = -1.0;
    return;
  }
  double longest, half;
  edges(uv, 2, v, longest, half);
  // Right triangle (0,0), (1,0), (0,1): d = 1, half-perimeter 1.7071, inradius 0.2929, longest
  // edge 1.4142, so q is about 1.394.
  q = longest * kSqrt3 / (6.0 * (d / 2) / half);
}

void pm_tri_shape_25d(const double *uv, const double *xyz, const word *triangles, word t, double &q, double &area,
                      word &status) {
  const word *v = corners(triangles, t);
  if (is_void(v, q, area, status)) return;
  status = orientation(uv, v) > 0.0 ? 0 : 2;
  double n[3];
  cross(xyz, v, n);
  area = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]) / 2;
  if (status == 2) {
    q = -1.0;
    return;
  }
  double longest, half;
  edges(xyz, 3, v, longest, half);
  double r = area / half;
  // Written as a negation so that the NaN of 0 / 0, when the three corners coincide, counts as
  // degenerate.
  q = !(r >= 1e-9) ? kDegenerateShape : longest * kSqrt3 / (6.0 * r);
}

void pm_tri_shape_normals(const double *uv, const double *xyz, const double *normals, const word *triangles, word t,
                          double &q, double &area, word &status) {
  const word *v = corners(triangles, t);
  if (is_void(v, q, area, status)) return;
  status = orientation(uv, v) <= 0.0 ? 2 : 0;
  double n[3];
  cross(xyz, v, n);
  double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  if (length == 0.0) status = 2;
  if (length > 0.0 && status == 0) {
    int disagree = 0;
    for (int k = 0; k < 3; ++k) {
      const double *m = normals + 3 * (v[k] - 1);
      double dot = n[0] * m[0] + n[1] * m[1] + n[2] * m[2];
      double size = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
      // A corner disagrees when its normal points away from the triangle's or is nearly at right
      // angles to it (cosine under 0.01); a zero normal gives dot 0 and disagrees too. One such
      // corner is tolerated.
      if (dot <= 0.0 || std::abs(dot) < 0.01 * length * size) ++disagree;
    }
    if (disagree >= 2) status = 2;
  }
  area = length / 2;
  double longest, half;
  edges(xyz, 3, v, longest, half);
  double r = half > 0.0 ? area / half : 0.0;
  if (status == 0) q = r < 1e-9 ? kDegenerateShape : longest * kSqrt3 / (6.0 * r);
  else q = std::abs(r) < 1e-9 ? -kDegenerateShape : -std::abs(longest * kSqrt3 / (6.0 * r));
}

void mesqua(const double *uv, const word *triangles, word first, word last, double &minimum, double &maximum) {
  minimum = 1e10;
  // Voids enter here with q 0, and an empty range returns 1e10 and 0.
  maximum = 0.0;
  histogram h;
  for (word t = first; t <= last; ++t) {
    double q = 0.0;
    pm_tri_shape_2d(uv, triangles, t, q);
    minimum = std::min(minimum, q);
    maximum = std::max(maximum, q);
    h.add(q);
  }
  print_statistics("MESQUA", minimum, maximum, h);
}

void mesq25(const double *uv, const double *xyz, const word *triangles, word first, word last, double &minimum,
            double &maximum) {
  minimum = 1e10;
  maximum = -1e10;
  histogram h;
  for (word t = first; t <= last; ++t) {
    double q = 0.0, area = 0.0;
    word status = 0;
    pm_tri_shape_25d(uv, xyz, triangles, t, q, area, status);
    // Voids are skipped, unlike in mesqua; a range of nothing but voids leaves 1e10 and -1e10.
    if (status == 4) continue;
    minimum = std::min(minimum, q);
    maximum = std::max(maximum, q);
    h.add(q);
  }
  print_statistics("MESQ25", minimum, maximum, h);
}

void pm_shape_range_normals(const double *uv, const double *xyz, const double *normals, const word *triangles,
                            word first, word last, double &minimum, double &maximum) {
  minimum = 1e10;
  maximum = -1e10;
  for (word t = first; t <= last; ++t) {
    double q = 0.0, area = 0.0;
    word status = 0;
    pm_tri_shape_normals(uv, xyz, normals, triangles, t, q, area, status);
    if (status >= 4) continue;
    minimum = std::min(minimum, q);
    maximum = std::max(maximum, q);
  }
}

}  // namespace tavrel
