/*
 * Prints how far the element heights spread above the lowest one in the mesh. hautel goes over the
 * live elements twice, first to find the smallest height and then to class each height divided by
 * it, which is why a smallest height of 0 or less ends the report early. tet_element_height
 * supplies the value in both passes.
 */
#include "tetra/kernel/reports/tet_heights.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/messages/units.h"
#include "common/numerics/vec.h"

namespace qv::tetra {
// The height over a face is 6V divided by twice the face's area, so the largest face gives the
// smallest height, and the result keeps the sign of the volume. For the origin and the three unit
// points on the axes, 6V is 1 and the longest cross product measures sqrt(3), giving about 0.577.
double tet_element_height(const double *P1, const double *P2, const double *P3, const double *P4) {
  double u[3], v[3], w[3], wu[3], wv[3];
  for (int i = 0; i < 3; ++i) {
    u[i] = P2[i] - P1[i], v[i] = P3[i] - P1[i], w[i] = P4[i] - P1[i];
    wu[i] = w[i] - u[i], wv[i] = w[i] - v[i];
  }
  double n1[3], n2[3], n3[3], n4[3];
  qv::cross3(wu, wv, n1);
  qv::cross3(v, w, n2);
  qv::cross3(wu, w, n3);
  qv::cross3(u, v, n4);
  const double volume = u[0] * n2[0] + u[1] * n2[1] + u[2] * n2[2];
  return volume / std::max({qv::norm3(n1), qv::norm3(n2), qv::norm3(n3), qv::norm3(n4)});
}

void hautel(const kint &k, const kint *ELEM, const kint &NE, const double *COOR) {
  const KernelRecord &r = tet_sd_record(k);
  const kint unit = r.m_utvor1.IMPRIM;
  const bool trace = r.m_utvor1.IMPRE < 0;
  auto height = [&](const kint *e) {
    auto p = [&](kint v) { return COOR + 3 * (v - 1); };
    return tet_element_height(p(e[0]), p(e[1]), p(e[2]), p(e[3]));
  };

  double hmin = 1e32;
  const kint *lowest = nullptr;
  for (kint i = 1; i <= NE; ++i) {
    const kint *e = ELEM + 4 * (i - 1);
    if (e[0] <= 0) continue;
    const double h = height(e);
    // Of equal heights the last element is kept; lowest stays null when no element is live.
    if (h <= hmin) hmin = h, lowest = e;
  }
  // Heights are measured against hmin: a flat or inverted element leaves
  // nothing to measure against but itself.
  const bool degenerate = lowest && !(hmin > 0);
  if ((trace || degenerate) && lowest) {
    tet_unit_write(k, unit, KernelLine().view());
    KernelLine line;
    line.text(" HEIGHT FROM ").real(hmin).text(" FOR  ");
    for (int s = 0; s < 4; ++s) line.integer(lowest[s] - 8);
    tet_unit_write(k, unit, line.view());
    tet_unit_write(k, unit, KernelLine().view());
  }
  if (degenerate) return;

  static constexpr char kBar[] = "************************************";
  static constexpr double kUpper[7] = {2, 3, 4, 5, 10, 50, 99};
  static constexpr double kLower[7] = {1, 2, 3, 4, 5, 10, 50};
  kint count[8] = {0, 0, 0, 0, 0, 0, 0, 0}, n = 0;
  const double inverse = 1 / hmin;
  for (kint i = 1; i <= NE; ++i) {
    const kint *e = ELEM + 4 * (i - 1);
    if (e[0] <= 0) continue;
    const double l = height(e) * inverse;
    ++n;
    // A ratio on a bound goes to the lower class: 2 lands in class 0 and 2.5 in class 1, while 120
    // passes all seven bounds and lands in class 7.
    const int c = static_cast<int>(std::find_if(kUpper, kUpper + 7, [l](double b) { return l <= b; }) - kUpper);
    ++count[c];
  }
  for (int c = 0; c < 8; ++c) {
    const double percent = n > 0 ? static_cast<double>(count[c]) * 100 / static_cast<double>(n) : 0.0;
    // A share of 100 % gives 36 stars and 50 % gives 18.
    const long stars = std::min(36L, std::lround(0.36 * percent));
    KernelLine line(KernelLine::Layout::fixed);
    if (c < 7)
      line.fixed(kLower[c], 6, 2).text("  < L <  ").fixed(kUpper[c], 5, 2);
    else
      line.text(" 99.    < L         ");
    line.text("   ").integer(std::lround(percent), 3).text("%  ").integer(count[c], 8).text(" ");
    line.text(std::string_view(kBar).substr(0, static_cast<std::size_t>(stars)));
    tet_unit_write(k, unit, line.view());
  }
  if (trace) tet_unit_write(k, unit, "  ");
}

}  // namespace qv::tetra
