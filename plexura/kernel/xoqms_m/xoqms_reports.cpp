// Statistics and history reports of the quad patch mesher, one line per
// message. Percentages are in single precision as the reports print them;
// an empty population prints counts only (no NaN, no stars).

#include <algorithm>
#include <cmath>

#include "plexura/kernel/xoqms_m/xoqms.h"

namespace {

// Turns the figures stored in w->msh into printed histograms, averages and timings. A report walks
// its population, sorts values into classes, then prints rows with count, percentage and stars.
// The two complix quality reports do their sums at any verbosity, because they store quality_min
// and quality_average, which Q_MeshHistory prints; whichever ran last supplies them. The other
// reports return early at low verbosity. Q_EdgeLengthReport also writes to the mesh, stamping
// complix sides with its pass number.
constexpr int kReport = 49;

// Percentage in single precision; 0 for an empty population.
float percent(long long k, long long n) { return n > 0 ? static_cast<float>(k) * 100.0f / static_cast<float>(n) : 0.0f; }

// The stars of a class line, then its end of line.
void stars(xow *w, long long k, long long n) {
  // Fifty stars stand for the whole population, rounded to nearest: 1 of 100 gives 0.5 + 0.5 = 1
  // star, 1 of 200 gives 0.75 and so none.
  const int count = n > 0 ? static_cast<int>(static_cast<double>(k) * 50 / static_cast<double>(n) + 0.5) : 0;
  for (int i = 0; i < count; ++i) xoqms_say(w, kReport, "*");
  xoqms_say(w, kReport, "\n");
}

// Class of a quality from 0 to 1 (10 for exactly 1); -1 outside [0, 1] or NaN.
int quality_class(double q, int above) {
  // The negated test also catches NaN, for which q >= 0 is false; the cast below would be
  // undefined for it.
  if (!(q >= 0)) return -1;
  if (q > 1) return above;
  return static_cast<int>(q * 10);
}

struct Histogram {
  // Edge lengths need the 21 classes 0 to 20; the other reports fill only 0 to 10.
  long long count[21] = {};
  void add(int c) {
    if (c >= 0 && c <= 20) ++count[c];
  }
};

void quality_lines(xow *w, const Histogram &h, long long n) {
  xoqms_say(w, kReport, "Quality histogram ...\n");
  // Class 10 has no row and unclassed values are still in n, so the percentages can add up to less
  // than 100.
  for (int i = 0; i < 10; ++i) {
    xoqms_say(w, kReport, " %3.1f < Q < %3.1f --> %10lld    %6.3f   ", i / 10.0, (i + 1) / 10.0, h.count[i],
              percent(h.count[i], n));
    stars(w, h.count[i], n);
  }
}

}  // namespace

void Q_ComplixQuality(xow *w) {
  xoqms_msh &m = w->msh;
  // These starting values are also the result when no complix qualifies: minimum 1, average 0.
  m.quality_min = 1;
  m.quality_average = 0;
  double sum = 0;
  long long n = 0, null_triangles = 0, null_quadrilaterals = 0;
  Histogram h;
  for (std::int32_t i = 1; i <= m.ncx; ++i) {
    const xoqms_complix &c = m.cx[i];
    // A NaN let through here would turn the sum, and with it the stored average, into NaN.
    if (!xoqms_in_subdomain_complix(w, c.reference) || std::isnan(c.quality)) continue;
    m.quality_min = std::min(m.quality_min, c.quality);
    sum += c.quality;
    ++n;
    // Negative qualities count as null too, though they get no histogram class.
    if (c.quality <= 0) ++(c.corner_count == 4 ? null_quadrilaterals : null_triangles);
    h.add(quality_class(c.quality, -1));
  }
  if (n > 0) m.quality_average = sum / static_cast<double>(n);
  xoqms_say(w, kReport, "---------- COMPLIX QUALITY ----------\n");
  xoqms_say(w, kReport, "quality min --> %lf\n", m.quality_min);
  xoqms_say(w, kReport, "quality moy --> %lf\n", m.quality_average);
  if (null_triangles || null_quadrilaterals)
    xoqms_say(w, kReport, "%lld null triangles -- %lld null quadrilaterals\n", null_triangles, null_quadrilaterals);
  quality_lines(w, h, n);
}

void Q_ComplixBisQuality(xow *w) {
  xoqms_msh &m = w->msh;
  m.quality_min = 1;
  m.quality_average = 0;
  double sum = 0;
  long long n = 0, zero = 0;
  Histogram h;
  for (std::int32_t i = 1; i <= m.ncbx; ++i) {
    const xoqms_complix &c = m.cbx[i];
    if (!xoqms_in_subdomain_complix(w, c.reference) || std::isnan(c.quality)) continue;
    m.quality_min = std::min(m.quality_min, c.quality);
    sum += c.quality;
    ++n;
    // Exact zeros only: a negative quality lowers the minimum but is not in the number printed
    // beside it.
    if (c.quality == 0) ++zero;
    h.add(quality_class(c.quality, -1));
  }
  if (n > 0) m.quality_average = sum / static_cast<double>(n);
  xoqms_say(w, kReport, "---------- COMPLIX BIS QUALITY ----------\n");
  xoqms_say(w, kReport, "quality min --> %lf (%lld)\n", m.quality_min, zero);
  xoqms_say(w, kReport, "quality moy --> %lf\n", m.quality_average);
  quality_lines(w, h, n);
}

void Q_EdgeQuality(xow *w) {
  if (w->xo2d.verb <= kReport) return;
  xoqms_msh &m = w->msh;
  double minimum = 1, sum = 0;
  Histogram h;
  for (std::int32_t e = 1; e <= m.nfx; ++e) {
    const double q = m.fx[e].quality;
    minimum = std::min(minimum, q);
    sum += q;
    // Values above 1 go to class 10 here, while the complix reports drop them.
    h.add(quality_class(q, 10));
  }
  xoqms_say(w, kReport, "---------- EDGE QUALITY ----------\n");
  xoqms_say(w, kReport, "quality min --> %lf\n", minimum);
  xoqms_say(w, kReport, "quality moy --> %lf\n", m.nfx > 0 ? sum / m.nfx : 0.0);
  quality_lines(w, h, m.nfx);
}

void Q_EdgeLengthReport(xow *w, int pass) {
  if (w->xo2d.verb <= kReport) return;
  xoqms_msh &m = w->msh;
  long long nl = 0, short_edges = 0, long_edges = 0;
  double minimum = 1e30, maximum = 0;
  Histogram h;
  for (std::int32_t i = 1; i <= m.ncbx; ++i) {
    xoqms_complix &c = m.cbx[i];
    if (!xoqms_in_subdomain_complix(w, c.reference)) continue;
    for (int k = 0; k < 4; ++k) {
      // The stamp makes a shared edge count once. The pass must differ from whatever the sides
      // already hold, or those sides are skipped as done.
      if (c.side[k] == pass) continue;
      c.side[k] = pass;
      const std::int32_t a = c.vertex[k], b = c.vertex[(k + 1) % 4];
      const std::int32_t n = c.neighbour[k];
      if (n > 0 && n <= m.ncbx) {
        // The neighbour's side that starts at corner k + 1.
        xoqms_complix &d = m.cbx[n];
        // Neighbours run along a shared side in opposite directions, so the side from a to b here
        // starts at b over there.
        for (int j = 0; j < 4; ++j)
          if (d.vertex[j] == b) d.side[j] = pass;
      }
      const double l = Q_EdgeLength(w, m.qvx[a], m.qvx[b]);
      ++nl;
      minimum = std::min(minimum, l);
      maximum = std::max(maximum, l);
      if (l <= 0.5) ++short_edges;
      if (l >= 2) ++long_edges;
      // NaN stays out of the histogram but is already counted in nl, the base of the percentages.
      if (!(l >= 0)) continue;
      // Classes are even in l up to 1 and even in 1 / l above it, so a length and its inverse
      // mirror each other around class 10: 0.5 gives 5, 2 gives 20 - 5 = 15. Beyond 20 the inverse
      // term truncates to 0, which gives class 20.
      h.add(l <= 1 ? static_cast<int>(10 * l + 0.5) : 20 - static_cast<int>(0.5 + 10 / l));
    }
  }
  xoqms_say(w, kReport, "---------- EDGE LENGTH ----------\n");
  xoqms_say(w, kReport, "Length edge    nl = %lld    min = %lf    max = %lf\n", nl, minimum, maximum);
  xoqms_say(w, kReport, "Length edge <= 0.5 --> %lld\n", short_edges);
  xoqms_say(w, kReport, "Length edge >= 2.0 --> %lld\n", long_edges);
  xoqms_say(w, kReport, "Length histogram ...\n");
  auto line = [&](int c, double low, double high) {
    xoqms_say(w, kReport, " %5.2f <= L < %5.2f --> %10lld    %6.3f   ", low, high, h.count[c], percent(h.count[c], nl));
    stars(w, h.count[c], nl);
  };
  line(0, 0, 0.05);
  for (int i = 1; i <= 10; ++i) line(i, (i - 0.5) / 10, (i + 0.5) / 10);
  // Bounds of the inverse classes: n = 5 is class 15, from 10 / 5.5 = 1.82 to 10 / 4.5 = 2.22,
  // which holds length 2.
  for (int n = 9; n >= 1; --n) line(20 - n, 10 / (n + 0.5), 10 / (n - 0.5));
  xoqms_say(w, kReport, " %5.2f <= L         --> %10lld    %6.3f   ", 20.0, h.count[20], percent(h.count[20], nl));
  stars(w, h.count[20], nl);
}

void Q_ComplixOrthogonalityReport(xow *w) {
  if (w->xo2d.verb <= kReport) return;
  xoqms_msh &m = w->msh;
  double maximum = 0, sum = 0;
  Histogram h;
  for (std::int32_t i = 1; i <= m.ncbx; ++i) {
    // The quality field must hold orthogonality values, on a scale of 0 to 90, when this runs.
    const double q = m.cbx[i].quality;
    maximum = std::max(maximum, q);
    sum += q;
    // Ten classes of width 9: 20 gives 200 / 90 = 2.2, class 2, printed as 18 to 27. From 90 up
    // the value lands in class 10, which has no row.
    if (q >= 0) h.add(q <= 90 ? static_cast<int>(q * 10 / 90) : 10);
  }
  xoqms_say(w, kReport, "---------- COMPLIX ORTHOGONALITY ----------\n");
  xoqms_say(w, kReport, "orthogonality max --> %lf\n", maximum);
  xoqms_say(w, kReport, "orthogonality moy --> %lf\n", m.ncbx > 0 ? sum / m.ncbx : 0.0);
  xoqms_say(w, kReport, "orthogonality histogram ...\n");
  for (int i = 0; i < 10; ++i) {
    xoqms_say(w, kReport, " %3.0f < Q < %3.0f --> %10lld    %6.3f   ", 9.0 * i, 9.0 * (i + 1), h.count[i],
              percent(h.count[i], m.ncbx));
    stars(w, h.count[i], m.ncbx);
  }
}

void xoqms_degree_report(xow *w, const char *title, int first, int last, bool (*counted)(const xow *, int)) {
  if (w->xo2d.verb <= kReport) return;
  const xoqms_msh &m = w->msh;
  long long count[11] = {}, n = 0, sum = 0;
  // With nothing counted, 1000 is what the report prints as the minimum.
  int minimum = 1000, maximum = 0;
  for (int v = first; v <= last; ++v) {
    if (!counted(w, v)) continue;
    const int d = std::max(0, m.qvx[v].degree);
    // The last class gathers degrees of 10 and more; degree 0 is counted in n but has no row.
    ++count[std::min(d, 10)];
    ++n;
    sum += d;
    minimum = std::min(minimum, d);
    maximum = std::max(maximum, d);
  }
  // Rounds to the nearest whole degree: 7 over 2 vertices is 3.5 and prints as 4.
  const int average = n > 0 ? static_cast<int>(static_cast<float>(sum) / static_cast<float>(n) + 0.5f) : 0;
  xoqms_say(w, kReport, "%s", title);
  xoqms_say(w, kReport, "Degree ---> min = %d     moy = %d     max = %d\n", minimum, average, maximum);
  for (int d = 1; d <= 10; ++d)
    xoqms_say(w, kReport, " d = %2d  ---> %10lld    %5.2f\n", d, count[d], percent(count[d], n));
}

void Q_MeshHistory(xow *w) {
  if (w->xo2d.verb <= 29) return;
  const xoqms_msh &m = w->msh;
  const bool q1 = xoqms_kind_is_q1(w);
  const std::int32_t elements = q1 ? m.ncx : m.ncbx;
  const double total = m.time.total;
  xoqms_say(w, 29, "<<<<<<<<<< MESH HISTORY >>>>>>>>>>\n");
  xoqms_say(w, 29, "MESH     -->  %d points, %d elements\n", m.nv, elements);
  xoqms_say(w, 29, "QUALITY  -->  minimum %lf, average %lf\n", m.quality_min, m.quality_average);
  xoqms_say(w, 29, "CPU TIME -->  %lf seconds\n", total);
  // Keeps the percentages and the speed below from dividing by a zero or tiny total.
  if (total < 1e-6) return;
  // Each format must take exactly two doubles, seconds then percentage. The total is read rather
  // than summed from the rows, so the percentages need not reach 100.
  auto row = [&](const char *format, double t) { xoqms_say(w, kReport, format, t, 100 * t / total); };
  xoqms_say(w, kReport, "  --------------------------------------------------------\n");
  row("  Read mesh                   --> %10.5lf   %4.1lf\n", m.time.read);
  row("  Edges definition            --> %10.5lf   %4.1lf\n", m.time.edges);
  row("  Generation Q1 mesh          --> %10.5lf   %4.1lf\n", m.time.q1_generation);
  row("  Optimization Q1 mesh        --> %10.5lf   %4.1lf\n", m.time.q1_optimisation);
  if (!q1) {
    row("  Generation Q1 mesh bis      --> %10.5lf   %4.1lf\n", m.time.bis_generation);
    row("  Optimization Q1 mesh bis    --> %10.5lf   %4.1lf\n", m.time.bis_optimisation);
  }
  if (w->xo2d.element[1] == '2') {
    if (q1)
      row("  Generation Q2 mesh          --> %10.5lf   %4.1lf\n", m.time.q2_generation);
    else
      row("  Generation Q2 mesh bis      --> %10.5lf   %4.1lf\n", m.time.q2_bis_generation);
  }
  row("  Write mesh                  --> %10.5lf   %4.1lf\n", m.time.write);
  xoqms_say(w, kReport, "  --------------------------------------------------------\n");
  xoqms_say(w, 29, "SPEED    -->  %d elements / second\n", static_cast<int>(elements / total));
}
