/*
 * Computes point spacing, table lookups, list edits, triangle pairs and surface measurements in
 * buffers the caller owns. The routines keep no data of their own between calls, but the surface
 * helpers depend on shared settings: the batched ones read scale factors from pm_state and undo
 * them before each callback. Lengths along the surface come from pm_eval_segment_points, which
 * mjsc25 uses to decide whether a candidate point may join its bucket grid. Point and element
 * numbers start at 1, so array accesses subtract one.
 */
#include "cleaner/tavrel/srcMesh/mesh_utilities.h"

#include <algorithm>
#include <cmath>

#include "cleaner/tavrel/srcC/pm_glue.h"
#include "cleaner/tavrel/srcC/pm_io.h"
#include "cleaner/tavrel/srcMesh/adjacency.h"
#include "cleaner/tavrel/srcMesh/element_quality.h"
#include "cleaner/tavrel/srcMesh/tables.h"
#include "cleaner/tavrel/srcMesh/transform.h"

namespace tavrel {

// Places point j at fraction w of t·direction, where w follows a geometric progression of ratio q,
// or j / (n + 1) when q is close to 1. With n = 3 and s0 = s1 the fractions are 1/4, 1/2 and 3/4.
// Neither end of the segment is written.
void pm_graded_points_on_segment(double *out, const double a[2], double s0, double s1, word n, double t,
                                 const double direction[2], double e, word weighted, double g, double *sizes) {
  if (n <= 0) return;
  double f = (s1 + e) / (s0 + e);
  double m1 = static_cast<double>(n + 1);
  // Near a ratio of 1 the geometric formulas tend to 0/0, hence the even spacing. The negated
  // comparison also sends a NaN ratio there.
  bool uniform = !(std::abs(1.0 - f) > 0.001);
  double q = 1.0;
  if (!uniform) {
    double r = std::pow(f, m1);
    double l = (1.0 - f) * e / (f * (1.0 - r));
    double m = (1.0 - f) * e * r / (1.0 - r);
    q = (m + e) / (l + e);
    uniform = !(std::abs(q - 1.0) > 0.001);
  }
  for (word j = 1; j <= n; ++j) {
    double jd = static_cast<double>(j);
    double w = uniform ? jd / m1 : (1.0 - std::pow(q, jd)) / (1.0 - std::pow(q, m1));
    out[2 * (j - 1)] = a[0] + t * direction[0] * w;
    out[2 * (j - 1) + 1] = a[1] + t * direction[1] * w;
    double size = (1.0 - w) * s0 + w * s1;
    // For n = 5 the exponents are 0, 1, 2, 1, 0, so the end points keep their interpolated size.
    if (weighted != 0) size *= std::pow(g, static_cast<double>(std::min(std::min(j, n + 1 - j) - 1, word{10})));
    sizes[j - 1] = size;
  }
}

// During the search hi is the probe and upper the right end still open. For the table 1, 2, 3, 4,
// 5 and x = 3.5, probe 3 moves lo to 3, then probe 4 closes the interval [3, 4].
void pm_bisect_interval(const double *t, word n, double x, word &lo, word &hi) {
  auto T = [&](word i) { return t[i - 1]; };
  lo = 1;
  hi = (n + 1) / 2;
  word upper = n;
  // Each step halves the interval; n steps bound the loop.
  for (word guard = 0; guard <= n + 1; ++guard) {
    word m = hi;
    // The product is at most zero when x lies between the two values, whichever way the table
    // runs.
    if ((x - T(lo)) * (x - T(m)) <= 0.0) {
      if (m - lo < 2) {
        hi = m;
        return;
      }
      hi = (m + lo) / 2;
      upper = m;
    } else {
      lo = m;
      if (upper - m < 2) {
        hi = upper;
        return;
      }
      hi = (m + upper) / 2;
    }
  }
}

// Expects an ascending list with room for one more entry. Duplicates are kept: 5 put into 2, 5, 9
// gives 2, 5, 5, 9.
void pm_sorted_insert(word *list, word &n, word v) {
  word at = 0;
  while (at < n && list[at] < v) ++at;
  // Shifting from the end moves each entry before its slot is overwritten.
  for (word i = n; i > at; --i) list[i] = list[i - 1];
  list[at] = v;
  ++n;
}

// The two arrays must not overlap, since early rows would be overwritten before being read. With r
// = 2 and m = 3, 1 2 3 4 5 6 becomes 5 6 3 4 1 2.
void pm_reverse_rows(word r, const word *source, word *destination, word m) {
  if (r <= 0) return;
  for (word i = 1; i <= m; ++i)
    std::copy(source + (m - i) * r, source + (m - i + 1) * r, destination + (i - 1) * r);
}

// The order of the key words does not matter, so (3, 7) and (7, 3) collide. m must not be zero,
// and a negative sum gives a zero or negative result: -7 with m = 5 gives -2.
word pm_sum_hash(const word *key, word n, word m) {
  word sum = 0;
  for (word i = 0; i < n; ++i) sum += key[i];
  return sum % m;
}

// The test is signed: a negative x of any magnitude gives 1, and NaN gives 0.
word pm_is_negligible(double x) { return x < 1e-5 ? 1 : 0; }

// Pairs greedily in element order, so an earlier triangle can claim a neighbour a later one would
// want. As no element enters two pairs, pairs needs at most nt words.
void pm_pair_poor_triangles(word nt, const word *elements, const double *uv, const word *balls, word *pairs,
                            word &count, word *marks) {
  std::fill(marks, marks + nt, 0);
  count = 0;
  auto at = [&](word p) { return uv + 2 * (p - 1); };
  for (word k = 1; k <= nt; ++k) {
    const word *e = elements + 4 * (k - 1);
    if (e[3] != 0) continue;
    word c[3] = {e[0], e[1], e[2]};
    double q = 0.0;
    pm_tri_quality(2, at(c[0]), at(c[1]), at(c[2]), 2, q);
    if (!(q < 1.0 / 9.0)) continue;
    // The corner of the widest angle (smallest cosine below 1), earlier on ties.
    int widest = -1;
    double least = 1.0;
    for (int i = 0; i < 3; ++i) {
      const double *p = at(c[i]), *u = at(c[(i + 1) % 3]), *v = at(c[(i + 2) % 3]);
      double cs = cosang(p[0], p[1], u[0], u[1], v[0], v[1]);
      if (cs < least) {
        least = cs;
        widest = i;
      }
    }
    if (widest < 0) continue;
    word other = 0;
    pm_find_edge_element(elements, balls, k, c[(widest + 1) % 3], c[(widest + 2) % 3], other);
    // Without a neighbour across that edge, or when either element is already taken, k gets no
    // pair in this pass.
    if (other <= 0 || marks[k - 1] != 0 || marks[other - 1] != 0) continue;
    pairs[2 * count] = k;
    pairs[2 * count + 1] = other;
    ++count;
    marks[k - 1] = 1;
    marks[other - 1] = 1;
  }
}

// At least two samples are taken, so both buffers need room for two points even when n is 1. With
// n = 4 they sit at 0, 1/3, 2/3 and 1.
void pm_eval_segment_points(pm_memory M, const double a[2], const double b[2], double *uv, double *xyz,
                            double &length, word n) {
  length = 0.0;
  if (n <= 0) return;
  word samples = std::max<word>(n, 2);
  word handle = pm_sticky_value(0);
  word kept = 0;
  for (word i = 0; i < samples; ++i) {
    double s = static_cast<double>(i) / static_cast<double>(samples - 1);
    double p[2] = {a[0] + s * (b[0] - a[0]), a[1] + s * (b[1] - a[1])};
    if (n <= 2 && i > 0 && i < samples - 1) continue;
    word status = 1;
    pm_eval_surface_points(M, handle, 1, p, xyz + 3 * kept, status);
    // kept stays put, so the next sample reuses the slot and the length bridges the gap with one
    // chord. Fewer than two kept samples give length 0.
    if (status != 0) continue;
    uv[2 * kept] = p[0];
    uv[2 * kept + 1] = p[1];
    ++kept;
  }
  for (word i = 1; i < kept; ++i)
    length += std::sqrt((xyz[3 * i] - xyz[3 * i - 3]) * (xyz[3 * i] - xyz[3 * i - 3]) +
                        (xyz[3 * i + 1] - xyz[3 * i - 2]) * (xyz[3 * i + 1] - xyz[3 * i - 2]) +
                        (xyz[3 * i + 2] - xyz[3 * i - 1]) * (xyz[3 * i + 2] - xyz[3 * i - 1]));
}

// A failing batch does not stop the later ones; 250 points go out as 100, 100 and 50.
word pm_eval_points_batched(word handle, word count, const double *uv, double *xyz) {
  if (handle == -1) return 1;
  const double *s2 = pm_state().scale_2d;
  constexpr word kBatch = 100;
  double batch[2 * kBatch];
  word total = 0;
  for (word first = 0; first < count; first += kBatch) {
    word size = std::min(kBatch, count - first);
    for (word i = 0; i < size; ++i) {
      batch[2 * i] = (uv[2 * (first + i)] - s2[5]) / s2[4];
      batch[2 * i + 1] = (uv[2 * (first + i) + 1] - s2[7]) / s2[6];
    }
    word result = 0;
    pm_call_surface_callback(&handle, batch, xyz + 3 * first, &size, &result);
    total += result;
  }
  return total;
}

word pm_point_normals(word handle, word count, const double *uv, double *normals) {
  if (handle == -1) {
    pm_hook_no_surface_normals();
    return 0;
  }
  const pm_globals &s = pm_state();
  const double *s2 = s.scale_2d, *s3 = s.scale_3d;
  constexpr word kBatch = 100;
  double batch[2 * kBatch];
  for (word first = 0; first < count; first += kBatch) {
    word size = std::min(kBatch, count - first);
    for (word i = 0; i < size; ++i) {
      batch[2 * i] = (uv[2 * (first + i)] - s2[5]) / s2[4] / s.ruvxyz;
      batch[2 * i + 1] = (uv[2 * (first + i) + 1] - s2[7]) / s2[6];
    }
    double *n = normals + 3 * first;
    word result = pm_call_normal_callback(&handle, batch, n, &size);
    // Stops at once: earlier batches are already converted, later ones untouched.
    if (result != 0) return result;
    // A normal scales by the inverse of the cube's axis factors.
    for (word i = 0; i < size; ++i) {
      double *v = n + 3 * i;
      double length = 0.0;
      for (int c = 0; c < 3; ++c) {
        v[c] /= s3[6 + 2 * c];
        length += v[c] * v[c];
      }
      // Unequal axis factors change the length, so it is normalized again; a zero vector stays
      // zero.
      length = std::sqrt(length);
      if (length > 0.0)
        for (int c = 0; c < 3; ++c) v[c] /= length;
    }
  }
  return 0;
}

// Cells are w wide and indexed 0 to n on each axis. With n = 64, w is 32768 and a coordinate of
// 100000 falls in cell 3. The grid changes only on "INSERT"; the two trailing blanks of "RIEN  "
// belong to the result.
std::string_view mjsc25(pm_memory M, const double *uv, const double *xyz, const double *sizes, word k,
                        word *heads, word n, word *links, word m) {
  word w = 2097152 / n;
  const double *p = xyz + 3 * (k - 1);
  word cell[3];
  const char axis[3] = {'x', 'y', 'z'};
  for (int c = 0; c < 3; ++c) {
    double index = std::floor(p[c] / static_cast<double>(w));
    if (!(index >= 0.0 && index <= static_cast<double>(n))) {
      // Clamping first keeps the conversion to an integer within range.
      word shown = std::isfinite(index) ? static_cast<word>(std::clamp(index, -1e9, 1e9)) : -1;
      pm_write(pm_system_value("IMPRIMANTE"), "('indic',A1,' = ', I4, ' longue =', I4, ' long =', I4)",
               {std::string_view(&axis[c], 1), shown, w, n});
      return "ERREUR";
    }
    cell[c] = static_cast<word>(index);
  }
  double hk = sizes[k - 1];
  double reach = hk / static_cast<double>(w);
  // The search covers at least one cell to each side; comparing with n before the cast avoids
  // converting a huge value.
  word d = reach > static_cast<double>(n) ? n : std::max<word>(1, static_cast<word>(reach));
  word side = n + 1;
  double su[8], sx[12];
  for (word z = std::max<word>(0, cell[2] - d); z <= std::min(n, cell[2] + d); ++z)
    for (word y = std::max<word>(0, cell[1] - d); y <= std::min(n, cell[1] + d); ++y)
      for (word x = std::max<word>(0, cell[0] - d); x <= std::min(n, cell[0] + d); ++x)
        for (word f = heads[x + side * y + side * side * z]; f > 0; f = links[f - 1]) {
          double length = 0.0;
          pm_eval_segment_points(M, uv + 2 * (f - 1), uv + 2 * (k - 1), su, sx, length, 4);
          if (length <= 0.3625 * (sizes[f - 1] + hk)) return "RIEN  ";
        }
  word &head = heads[cell[0] + side * cell[1] + side * side * cell[2]];
  // The new point goes in front of its chain under number m. Later calls read uv and sizes at that
  // number, so the caller must have them stored there by then.
  links[m - 1] = head;
  head = m;
  return "INSERT";
}

}  // namespace tavrel
