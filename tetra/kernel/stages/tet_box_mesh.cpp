/*
 * Sets up the working frame: maps the input into a cube of 65535 units a side, sizes the bucket
 * grid over the input's own box, and starts the mesh as five tetrahedra filling the cube. echel3
 * does the scaling and sizing. tet_init_box_mesh runs it first, because the sizes, circumspheres
 * and lattice need the mapped frame, and builds nothing when LERROR is set. tet_box_surface_points
 * stands apart and lays an ordered set of points on the cube given by its own H, F and CTR.
 */
#include "tetra/kernel/stages/tet_box_mesh.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string_view>

#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/messages/interface_words.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/stages/tet_boundary_input.h"
#include "tetra/kernel/geometry/tet_circumsphere.h"
#include "tetra/kernel/messages/units.h"

namespace qv::tetra {
namespace {

constexpr kint kPrecision = 65535;

// A trace line: the label, then the values in free format.
void trace(const kint &k, std::string_view label, std::initializer_list<double> values) {
  KernelLine line;
  line.text(label);
  for (double v : values) line.real(v);
  tet_unit_write(k, tet_sd_record(k).m_utvor1.IMPRIM, line.view());
}

void trace_integers(const kint &k, std::string_view label, std::initializer_list<kint> values) {
  KernelLine line;
  line.text(label);
  for (kint v : values) line.integer(v);
  tet_unit_write(k, tet_sd_record(k).m_utvor1.IMPRIM, line.view());
}

// Cells along a span; at least one (a span is at least 2 after rounding,
// but a caller's box in MODE 1 may be anything).
kint cells(double value) {
  // The results serve as divisors, so 0 must not come out; the negated test sends a NaN to 1 as
  // well. 7.9 gives 7, 0.4 gives 1.
  if (!(value >= 1)) return 1;
  return static_cast<kint>(value);
}

// The corners of the cube [lo, hi] in the box numbering.
void write_corners(double *COOR, const double lo[3], const double hi[3]) {
  static constexpr int high[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                     {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  for (int c = 0; c < 8; ++c)
    for (int a = 0; a < 3; ++a) COOR[3 * c + a] = high[c][a] ? hi[a] : lo[a];
}

void cube(const double *H, const double &F, const double *CTR, double lo[3], double hi[3]) {
  const double e = std::max({H[0], H[1], H[2]}) * F;
  for (int a = 0; a < 3; ++a) {
    lo[a] = CTR[a] - e;
    hi[a] = CTR[a] + e;
  }
}

// The five elements of the cube: the central one (3) holds the face
// diagonals, each other cuts off corner 2, 4, 5 or 7.

}  // namespace

// A coordinate x becomes s x + b with s = 65535 / d and b = -s lo. A cube from -10 to 10 has s =
// 3276.75 and b = 32767.5, so its centre 0 goes to 32767.5. MODE 1 keeps the identity, yet the box
// is still rounded and the grid still sized.
void echel3(const kint &k, const kint &MODE, double *XFORM, double *STEP, double *COOR, const kint &NP,
            double *CTR, const double *H, const double &F) {
  KernelRecord &r = tet_sd_record(k);
  const bool tracing = r.m_utvor1.IMPRE < 0;
  if (tracing) {
    trace(k, " distmi ", {r.m_contr9.DISTMI});
    trace_integers(k, " PRECIS", {r.m_contr7.PRECIS, kPrecision, 1048575});
  }
  r.m_contr7.PRECIS = kPrecision;
  const double precis = static_cast<double>(kPrecision);
  if (MODE != 0) {
    for (int a = 0; a < 3; ++a) {
      STEP[2 * a] = 1;
      STEP[2 * a + 1] = 0;
    }
  }

  if (MODE != 1) {
    double lo[3], hi[3];
    cube(H, F, CTR, lo, hi);
    const double dx = hi[0] - lo[0], dy = hi[1] - lo[1], dz = hi[2] - lo[2];
    const double d = std::max({dx, dy, dz});
    if (tracing) {
      trace_integers(k, " PRECIS2", {r.m_contr7.PRECIS});
      KernelLine line;
      line.text(" PRECIS").integer(r.m_contr7.PRECIS).real(d).real(dx).real(dy).real(dz);
      tet_unit_write(k, r.m_utvor1.IMPRIM, line.view());
    }
    // d = 0 makes this infinite and an infinite d makes it 0, so both are caught by the test
    // below, before COOR or XFORM is touched.
    const double s = precis / d;
    // A cube of no size (or of no finite size) has no working frame.
    if (!(d > 0) || !std::isfinite(s) || !(s > 0)) {
      r.m_utvor1.CODERR = 9999;
      r.m_utvor6.NAMERR.assign("ECHEL3");
      r.m_utvor4.LERROR = true;
      return;
    }
    // The corners go in unmapped because the loop over the NP vertices maps them with the rest; NP
    // has to count them.
    write_corners(COOR, lo, hi);
    for (int a = 0; a < 3; ++a) {
      STEP[2 * a] = s;
      STEP[2 * a + 1] = -precis * lo[a] / d;
      XFORM[2 * a] *= s;
      // The old mapping S x + B followed by this one is s S x + (s B + b), so the old offset is
      // scaled before the new one is added.
      XFORM[2 * a + 1] = XFORM[2 * a + 1] * s + STEP[2 * a + 1];
    }
    // This call's scale maps the current coordinates: the cumulative one
    // would apply earlier calls twice.
    for (kint v = 0; v < NP; ++v)
      for (int a = 0; a < 3; ++a) COOR[3 * v + a] = (COOR[3 * v + a] - lo[a]) * s;

    const double hmin = r.m_parameters.HMIN, hmax = r.m_parameters.HMAX;
    if (tracing) trace(k, "echel3: A Hmin,Hmax=", {hmin, hmax});
    const double hmin2 = hmin > 0 ? hmin * s : hmin, hmax2 = hmax > 0 ? hmax * s : hmax;
    tet_set_hmin(k, hmin2);
    tet_set_hmax(k, hmax2);
    if (tracing) trace(k, "echel3: B Hmin,Hmax=", {hmin2, hmax2});
  }

  // The input box in working units, rounded outward.
  auto &box = r.m_contr6;
  auto &grid = r.m_contr5;
  double *mins[3] = {&box.X1MIN, &box.Y1MIN, &box.Z1MIN};
  double *maxs[3] = {&box.X1MAX, &box.Y1MAX, &box.Z1MAX};
  for (int a = 0; a < 3; ++a) {
    *mins[a] = std::round(STEP[2 * a] * *mins[a] + STEP[2 * a + 1]) - 1;
    *maxs[a] = std::round(STEP[2 * a] * *maxs[a] + STEP[2 * a + 1]) + 1;
  }
  // A mapped minimum of 100.4 has become 99 and a maximum of 200.6 has become 202, so points on
  // the surface of the input box lie strictly inside the grid.
  grid.X2MIN = box.X1MIN;
  grid.Y2MIN = box.Y1MIN;
  grid.Z2MIN = box.Z1MIN;
  grid.CRECI1 = box.X1MAX - box.X1MIN;
  grid.CRECI2 = box.Y1MAX - box.Y1MIN;
  grid.CRECI3 = box.Z1MAX - box.Z1MIN;
  if (tracing) {
    trace(k, "X1 Y1 Z1 MIN", {box.X1MIN, box.Y1MIN, box.Z1MIN});
    trace(k, "X1 Y1 Z1 MAX", {box.X1MAX, box.Y1MAX, box.Z1MAX});
    trace(k, "CRECI1 2 3 ", {grid.CRECI1, grid.CRECI2, grid.CRECI3});
    trace(k, " +++++ (echel3) ", {});
  }
  if (!std::isfinite(grid.CRECI1) || !std::isfinite(grid.CRECI2) || !std::isfinite(grid.CRECI3)) {
    r.m_utvor1.CODERR = 9999;
    r.m_utvor6.NAMERR.assign("ECHEL3");
    r.m_utvor4.LERROR = true;
    return;
  }

  // Grid sizing: the first guess from the proportions of the box, then
  // cells widened until the grid holds no more than (N+1)^3 nodes. Fewer
  // than one cell a side is taken as one, so the search ends.
  auto &g = r.m_grilll;
  const kint n = std::max<kint>(g.INT64, 1);
  const double c1 = grid.CRECI1, c2 = grid.CRECI2, c3 = grid.CRECI3, third = 0.333333;
  // The three ratios multiply to 1, so the first guess has about n^3 cells in the shape of the
  // box. Spans 400, 100, 100 with n = 10 give 25, 6, 6 cells; the least width 16 plus 1 makes
  // BOXES 17, which then gives 23, 5, 5 cells and 24 x 6 x 6 = 864 nodes, within 11^3 = 1331.
  g.LONG1 = cells(std::pow(c1 * c1 / (c3 * c2), third) * static_cast<double>(n));
  g.LONG2 = cells(std::pow(c2 * c2 / (c1 * c3), third) * static_cast<double>(n));
  g.LONG3 = cells(std::pow(c3 * c3 / (c2 * c1), third) * static_cast<double>(n));
  grid.BOXES = cells(std::min({c1 / static_cast<double>(g.LONG1), c2 / static_cast<double>(g.LONG2),
                               c3 / static_cast<double>(g.LONG3)}) +
                     1);
  const kint expected = (n + 1) * (n + 1) * (n + 1);
  // Wider cells bring the counts down to 1 a side and 8 nodes at the least, which expected, itself
  // at least 2^3, admits.
  for (;;) {
    const double width = static_cast<double>(grid.BOXES);
    g.LONG1 = cells(c1 / width);
    g.LONG2 = cells(c2 / width);
    g.LONG3 = cells(c3 / width);
    const kint total = (g.LONG1 + 1) * (g.LONG2 + 1) * (g.LONG3 + 1);
    if (tracing) trace_integers(k, " LTOTAL LPREVU", {total, expected, g.LONG1, g.LONG2, g.LONG3});
    if (total <= expected) break;
    ++grid.BOXES;
  }

  // CTR is mapped last because cube needs it in the old coordinates; after an error return it is
  // still unmapped.
  for (int a = 0; a < 3; ++a) CTR[a] = STEP[2 * a] * CTR[a] + STEP[2 * a + 1];
}

void tet_init_box_mesh(const kint &k, kint &NP, kint &NE, double *COOR, double *SIZE, kint *ELEM, kint *NEIG,
                       double *CENT, double *RAD, const double &F, const double *H, double *CTR,
                       kint &RESOLUTION, kint &NBEFORE, kint &BUDGET, double *XFORM, const kint &MODE,
                       const kint &CFLAG) {
  KernelRecord &r = tet_sd_record(k);
  double step[6];
  if (MODE == 1) {
    echel3(k, MODE, XFORM, step, COOR, NP, CTR, H, F);
    RESOLUTION = NP;
    return;
  }
  double own[24];
  // echel3 overwrites vertices 1..8 with the cube's corners, so the caller's own are kept here and
  // mapped below with the same step.
  if (MODE == 2) std::copy_n(COOR, 24, own);
  echel3(k, MODE, XFORM, step, COOR, NP, CTR, H, F);
  if (r.m_utvor4.LERROR) return;
  // Sizes are lengths, so they take the scale but not the offset; step[0] stands for all three
  // axes.
  for (kint v = 0; v < NP; ++v) SIZE[v] *= step[0];
  if (MODE == 2) {
    for (int c = 0; c < 8; ++c)
      for (int a = 0; a < 3; ++a) COOR[3 * c + a] = step[2 * a] * own[3 * c + a] + step[2 * a + 1];
    return;
  }
  std::copy_n(kBoxElements, 20, ELEM);
  std::copy_n(kBoxNeighbours, 20, NEIG);
  for (kint e = 0; e < 5; ++e) tet_circumsphere_sorted(k, COOR, ELEM + 4 * e, CENT + 3 * e, RAD[e]);
  NE = 5;
  tet_add_box_face_points(k, COOR, NP, RESOLUTION, NBEFORE, BUDGET, CTR, CFLAG);
}

void tet_box_surface_points(const kint &k, const kint &NP, kint &NADD, kint *ORDER, double *COOR,
                            const double &F, const double *H, const double *CTR, const kint &M) {
  KernelRecord &r = tet_sd_record(k);
  const kint g = static_cast<kint>(std::sqrt(static_cast<double>(M) / 512 + 1) / 3 - 1);
  // M = 1100000 gives 14.45, cut to 14 and made odd as 15, for 1530 points. The upper limit of 21
  // is also the length of t below.
  const kint n = g < 5 ? 5 : g < 20 ? (g & ~kint{1}) + 1 : 21;
  const kint added = 6 * n * n + 12 * n;
  NADD = 0;
  if (NP + 1 + added >= r.m_utvor2.NPOMAX) {
    r.m_utvor4.LPLMEM = true;
    r.m_utvor2.NPOMAX = NP + 1 + added;
    return;
  }

  double lo[3], hi[3];
  cube(H, F, CTR, lo, hi);
  double t[21];
  for (kint j = 0; j < n; ++j) t[j] = static_cast<double>(j + 1) / static_cast<double>(n + 1);
  // Axis a at t: t = 1/(n+1) lies next to the max end.
  auto at = [&](int a, double u) { return lo[a] * u + (1 - u) * hi[a]; };
  kint next = NP;
  auto point = [&](double x, double y, double z) {
    double *p = COOR + 3 * next++;
    p[0] = x, p[1] = y, p[2] = z;
    return next;
  };
  kint listed = 0;
  auto order = [&](kint v) { ORDER[listed++] = v; };

  // The faces at low and high z bring their four edges along. The edge points are written side by
  // side but listed in turn: with n = 5 ORDER starts first, first + 5, first + 10, first + 15,
  // first + 1.
  for (double z : {lo[2], hi[2]}) {
    const kint first = next + 1;
    for (kint l = 0; l < n; ++l) point(at(0, t[l]), lo[1], z);
    for (kint l = 0; l < n; ++l) point(hi[0], at(1, t[l]), z);
    for (kint l = 0; l < n; ++l) point(at(0, t[l]), hi[1], z);
    for (kint l = 0; l < n; ++l) point(lo[0], at(1, t[l]), z);
    for (kint l = 0; l < n; ++l)
      for (kint side = 0; side < 4; ++side) order(first + side * n + l);
    for (kint m = 0; m < n; ++m)
      for (kint q = 0; q < n; ++q) order(point(at(0, t[m]), at(1, t[q]), z));
  }
  // The edges along x already exist from the z faces, so only the two upright edges of each y face
  // are new. The x faces after this need inner points alone.
  for (double y : {lo[1], hi[1]}) {
    const kint first = next + 1;
    for (kint l = 0; l < n; ++l) point(hi[0], y, at(2, t[l]));
    for (kint l = 0; l < n; ++l) point(lo[0], y, at(2, t[l]));
    for (kint l = 0; l < n; ++l) order(first + l), order(first + n + l);
    // x runs from the xmin side here.
    for (kint p = 0; p < n; ++p)
      for (kint o = 0; o < n; ++o) order(point(hi[0] * t[o] + lo[0] * (1 - t[o]), y, at(2, t[p])));
  }
  for (double x : {hi[0], lo[0]})
    for (kint v = 0; v < n; ++v)
      for (kint u = 0; u < n; ++u) order(point(x, at(1, t[v]), at(2, t[u])));

  // In a cube from -10 to 10 a face point at 10 goes to 8.55. The points keep their fractions
  // here, where tet_add_box_face_points cuts them to whole numbers.
  for (kint v = NP; v < next; ++v)
    for (int a = 0; a < 3; ++a) COOR[3 * v + a] = 0.855 * COOR[3 * v + a] + 0.145 * (lo[a] + hi[a]) / 2;
  NADD = added;
}

}  // namespace qv::tetra
