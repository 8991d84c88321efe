// H VARIATION: the extreme sizes and a ten-bin histogram of the finished
// patch's vertex sizes (ratio of the two sizes when anisotropic), and in
// file exchange the size files of the vertices.

#include <cmath>
#include <cstdio>

#include "common/numerics/number_io.h"
#include "plexura/kernel/xotms_m/xotms_kernel.h"
#include "common/support/side_file.h"

namespace {

// Only one half is meaningful: h in the isotropic case (h1 and h2 stay 0), or h1 and h2 in the
// anisotropic case (h stays 0), so callers choose by m.aniso.
struct Sizes {
  double h, h1, h2;
};

Sizes sizes_of(const xoqms_msh &m, const xotms_vertex &p) {
  if (m.aniso != 1) {
    const double q = p.m11 * m.scale2;
    return {q > 0 ? 1 / std::sqrt(q) : 0, 0, 0};
  }
  // The eigenvalues of the symmetric 2x2 metric are (t + r) / 2 and (t - r) / 2, and a size is 1 /
  // sqrt(eigenvalue). With m11 = 4, m22 = 1, m12 = 0: t = 5, r = 3, so h1 = sqrt(2 / 8) = 0.5 and
  // h2 = sqrt(2 / 2) = 1. The larger eigenvalue gives h1, the smaller size.
  const double t = p.m11 + p.m22, r = std::sqrt((p.m11 - p.m22) * (p.m11 - p.m22) + 4 * p.m12 * p.m12);
  // An eigenvalue that is not positive has no finite size; 1e38 stands in for it and avoids a
  // division by zero or the root of a negative number.
  const double h1 = t + r > 0 ? std::sqrt(2 / (t + r)) : 1e38, h2 = t - r > 0 ? std::sqrt(2 / (t - r)) : 1e38;
  return {0, h1, h2};
}

// The histogram bin of a value: 10 for the maximum; -1 for no bin.
int bin(double x, double max) {
  // Written as !(max > 0) so that a NaN maximum is refused too; converting a non-finite quotient
  // to int would be undefined.
  if (!(max > 0) || !std::isfinite(x) || !std::isfinite(max)) return -1;
  // With max = 2, x = 0.7 gives trunc(3.5) = bin 3, and x = 2 gives bin 10, the last slot of the
  // 11 counters.
  const double k = std::trunc(10 * x / max);
  return k < 0 ? -1 : k > 10 ? 10 : static_cast<int>(k);
}

}  // namespace

void xotms_h_variation(xow *w) {
  xoqms_msh &m = w->msh;
  const xo2d_settings &s = w->xo2d;
  const bool aniso = m.aniso == 1;
  // Four vertices are left out, as many as the box corners counted in nv. n may be 0 or less: the
  // loops then do nothing and the printing helpers test for it.
  const int n = m.nv - 4;
  xotms_say(w, 49, "      ---------- H VARIATION ----------\n");
  // fmin and fmax pass over a NaN operand, so one bad size does not spoil the extremes.
  double hmin = 1e30, hmax = 0, h1min = 1e30, h1max = 0, h2min = 1e30, h2max = 0, rmin = 1e30, rmax = 0;
  for (int i = 1; i <= n; ++i) {
    const Sizes z = sizes_of(m, m.vx[i]);
    if (!aniso) {
      hmin = std::fmin(hmin, z.h), hmax = std::fmax(hmax, z.h);
    } else {
      h1min = std::fmin(h1min, z.h1), h1max = std::fmax(h1max, z.h1);
      h2min = std::fmin(h2min, z.h2), h2max = std::fmax(h2max, z.h2);
      rmin = std::fmin(rmin, z.h2 / z.h1), rmax = std::fmax(rmax, z.h2 / z.h1);
    }
  }
  const double max = aniso ? rmax : hmax;
  int counts[11] = {};
  std::FILE *hs = nullptr;
  // Quadrilateral elements take this branch even when file_h is not 1, but files are written in
  // file exchange only.
  const bool file_branch = s.file_h == 1 || s.element[0] == 'q';
  if (file_branch && s.communication == 1) {
    auto open = [&](const char *extension, const char *log) -> std::FILE * {
      if (!xo_patch_file_name(w, s.prefix, s.geom, m.adapt_index, extension)) {
        xotms_fail(w, __LINE__, 3, "      file %s%s error\n", w->file_dir, s.prefix);
        return nullptr;
      }
      xotms_say(w, 49, log, w->file_name);
      std::FILE *f = qv::open_side_file(w->file_name, "w", qv::side_file_kind::whole);
      if (!f) xotms_fail(w, __LINE__, 3, "      file %s error\n", w->file_name);
      return f;
    };
    if (s.metric_flag == 1) {
      std::FILE *iso = open("hsiso", "   ********** write metrics iso -- %s **********\n");
      if (!iso) return;
      qv::print_c(iso, "%d ", n);
      qv::print_c(iso, "1\n");
      for (int i = 1; i <= n; ++i) qv::print_c(iso, "%1.17e\n", m.vx[i].h);
      std::fclose(iso);
    }
    hs = open("hs", "   ********** write metrics -- %s **********\n");
    if (!hs) return;
    qv::print_c(hs, "%d ", n);
  }
  if (file_branch) {
    m.hs_kind = aniso && s.metric_flag != 1 ? 3 : 1;
    // Completes the header begun with n. The kind must agree with the values per line written
    // below: three metric terms for 3, one size for 1.
    if (hs) qv::print_c(hs, "%d\n", m.hs_kind);
  }
  for (int i = 1; i <= n; ++i) {
    const xotms_vertex &p = m.vx[i];
    const Sizes z = sizes_of(m, p);
    const int k = bin(aniso ? z.h2 / z.h1 : z.h, max);
    if (k >= 0) ++counts[k];
    if (!hs) continue;
    if (aniso && s.metric_flag == 1)
      qv::print_c(hs, "%1.17e\n", p.h);
    else if (aniso)
      qv::print_c(hs, "%1.17e  %1.17e  %1.17e\n", p.m11 * m.scale2, p.m12 * m.scale2, p.m22 * m.scale2);
    else
      qv::print_c(hs, "%1.17e\n", z.h);
  }
  if (hs) std::fclose(hs);
  if (s.verb <= 49) return;
  const char *name = aniso ? "h2/h1" : "h";
  if (!aniso) {
    xo_send(w, "      hmin --> %f     hmax --> %f\n", hmin, hmax);
  } else {
    xo_send(w, "      h1min --> %f    h1max --> %f\n", h1min, h1max);
    xo_send(w, "      h2min --> %f    h2max --> %f\n", h2min, h2max);
    xo_send(w, "      h2/h1 min --> %f     h2/h1 max --> %f\n", rmin, rmax);
  }
  xo_send(w, "      %s histogram ...\n", name);
  auto stars = [&](int count) {
    // Fifty stars stand for all vertices, rounded to nearest: 30 of 120 gives 12.5 + 0.5, so 13
    // stars.
    const int k = n > 0 ? static_cast<int>(count * 50.0 / n + 0.5) : 0;
    for (int j = 0; j < k; ++j) xo_send(w, "*");
  };
  auto percent = [&](int count) {
    return n > 0 ? static_cast<double>(static_cast<float>(count) * 100 / static_cast<float>(n)) : 0.0;
  };
  for (int k = 0; k < 10; ++k) {
    // The printed bounds are fractions of the maximum, not sizes.
    xo_send(w, aniso ? "       %3.1f <= h2/h1 < %3.1f --> %10d    %5.2f   " : "       %3.1f <= h < %3.1f --> %10d    %5.2f   ",
            k / 10.0, (k + 1) / 10.0, counts[k], percent(counts[k]));
    stars(counts[k]);
    xo_send(w, "\n");
  }
  xo_send(w, aniso ? "       %3.1f  = h2/h1       --> %10d    %5.2f   " : "       %3.1f  = h       --> %10d    %5.2f   ", 1.0,
          counts[10], percent(counts[10]));
  stars(counts[10]);
  xo_send(w, "\n");
}
