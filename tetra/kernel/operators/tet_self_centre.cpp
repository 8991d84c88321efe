#include "tetra/kernel/operators/tet_self_centre.h"

#include <algorithm>
#include <cmath>

#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/geometry/tet_circumsphere.h"
#include "tetra/kernel/mesh/tet_hash_lookup.h"
#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/reports/tet_reports.h"
#include "tetra/kernel/mesh/tet_shell.h"
#include "common/numerics/vec.h"

namespace qv::tetra {
namespace {

using geom::vertex;

constexpr kint kBallCap = 1024;
constexpr double kDegrees = 57.29577951308232;
constexpr double kFlatShape = 100000;

// Shape value hmax x sum |Fi| / D of a row with orientation value D.
double shape_value(const kint *row, const double *COOR, double d) {
  return geom::shape_scale(vertex(COOR, row[0]), vertex(COOR, row[1]), vertex(COOR, row[2]),
                           vertex(COOR, row[3])) /
         d;
}

// The face (IF1, IF2, IF3) of a row opposite its slot j, oriented so that
// its normal points toward that slot's vertex.
constexpr int kInwardFace[4][3] = {{3, 2, 1}, {0, 2, 3}, {3, 1, 0}, {0, 1, 2}};

}  // namespace

void tet_point_sub_volumes(const kint &, const double *COOR, const double *X, const kint *ROW, double *SUB) {
  const double *p[4] = {vertex(COOR, ROW[0]), vertex(COOR, ROW[1]), vertex(COOR, ROW[2]), vertex(COOR, ROW[3])};
  for (int i = 0; i < 4; ++i) {
    const double *q[4] = {p[0], p[1], p[2], p[3]};
    q[i] = X;
    SUB[i] = geom::orient_points(q[0], q[1], q[2], q[3]);
  }
}

double tet_small_sub_volume_sum(const kint &k, const double *COOR, const double *X, const kint *ROW) {
  double sub[4];
  tet_point_sub_volumes(k, COOR, X, ROW, sub);
  double sum = 0;
  for (double v : sub)
    if (v < 10) sum += v;
  return sum;
}

namespace {

// The smallest volume, the worst shape value and the worst element of a
// ball; false as soon as a volume is not positive or, when bounded, as soon
// as the worst shape value is not below the bound (what follows cannot
// change either verdict: the smallest volume only falls and the worst only
// rises).
bool ball_measures(const kint &k, const kint *BALL, const kint &n, const kint *ELEM, const double *COOR,
                   bool bounded, double bound, double &VMIN, double &WORST, const kint *&worst) {
  const double eps = tet_sd_record(k).m_volbd.EPSVOL;
  const kint *first = ELEM + 4 * (BALL[0] - 1);
  worst = first;
  VMIN = tet_element_volume_sorted(k, first, COOR);
  if (!(VMIN > 0)) return false;
  WORST = tet_element_shape_quality(k, first, COOR);
  if (bounded && !(WORST < bound)) return false;
  for (kint i = 2; i <= n; ++i) {
    const kint *row = ELEM + 4 * (BALL[i - 1] - 1);
    const double d = tet_element_volume_sorted(k, row, COOR);
    VMIN = std::min(VMIN, d);
    if (!(VMIN > 0)) return false;
    const double q = d > eps ? shape_value(row, COOR, d) : kFlatShape;
    if (q > WORST) {
      WORST = q, worst = row;
      if (bounded && !(WORST < bound)) return false;
    }
  }
  return true;
}

// The dihedral angle of the row furthest from 90 degrees toward its side.
double extreme_angle(const kint &k, const kint *worst, const double *COOR) {
  constexpr int kEdges[6][4] = {{0, 1, 2, 3}, {0, 2, 1, 3}, {0, 3, 1, 2}, {1, 2, 0, 3}, {1, 3, 0, 2}, {2, 3, 0, 1}};
  double smallest = 1e300, largest = -1e300;
  for (const auto &e : kEdges) {
    double c = 0;
    tet_dihedral_cos(k, worst[e[0]], worst[e[1]], worst[e[2]], worst[e[3]], COOR, c);
    const double angle = 180.0 - std::acos(c) * kDegrees;
    smallest = std::min(smallest, angle);
    largest = std::max(largest, angle);
  }
  return smallest > 180.0 - largest ? largest : smallest;
}

}  // namespace

void tet_ball_quality_angles(const kint &k, const kint *BALL, const kint &n, const kint *ELEM, const double *COOR,
                             double &VMIN, double &WORST, double &ANGLE) {
  WORST = -1;
  ANGLE = 200;
  VMIN = 0;
  if (n < 1) return;
  const kint *worst = nullptr;
  if (!ball_measures(k, BALL, n, ELEM, COOR, false, 0, VMIN, WORST, worst)) return;
  ANGLE = extreme_angle(k, worst, COOR);
}

void tet_move_vertex_toward_face_apex(const kint &k, const kint &V, double *COOR, double &REF, const kint &A,
                                      const kint &B, const kint &C, const kint *ELEM, const kint &E,
                                      const kint *NEIG, kint *LIST, kint *MARK, kint &STAMP) {
  kint n = 0;
  boulem(k, ELEM, NEIG, V, E, LIST, n, kBallCap, MARK, STAMP);
  if (n < 1) return;
  double vmin = 0, q0 = 0, a0 = 0;
  tet_ball_quality_angles(k, LIST, n, ELEM, COOR, vmin, q0, a0);

  // The apex T above the face's centroid G.
  const double *pa = vertex(COOR, A), *pb = vertex(COOR, B), *pc = vertex(COOR, C);
  double g[3], nrm[3];
  for (int i = 0; i < 3; ++i) g[i] = (pa[i] + pb[i] + pc[i]) / 3.0;
  const double r1 = std::sqrt(qv::dist2_3(g, pa)), r2 = std::sqrt(qv::dist2_3(g, pb)),
               r3 = std::sqrt(qv::dist2_3(g, pc));
  const double h = 0.75 * std::max({r1, r2, r3}) + (r1 + r2 + r3) / 12.0;
  const double u[3] = {pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2]};
  const double w[3] = {pc[0] - pa[0], pc[1] - pa[1], pc[2] - pa[2]};
  nrm[0] = u[1] * w[2] - u[2] * w[1];
  nrm[1] = u[2] * w[0] - u[0] * w[2];
  nrm[2] = u[0] * w[1] - u[1] * w[0];
  const double len = std::sqrt(nrm[0] * nrm[0] + nrm[1] * nrm[1] + nrm[2] * nrm[2]);
  if (!(len > 0)) return;
  double t[3];
  for (int i = 0; i < 3; ++i) t[i] = g[i] + h * nrm[i] / len;

  double *p = COOR + 3 * (V - 1);
  double base[3] = {p[0], p[1], p[2]};
  const kint *row = ELEM + 4 * (E - 1);
  double m = 0.36;
  for (int trial = 2; trial <= 4;) {
    for (int i = 0; i < 3; ++i) p[i] = (1 - m) * base[i] + m * t[i];
    // A trial fails on a flat or inverted element, a worst shape not
    // below q0, or a worst angle further out than a0 when a0 is extreme:
    // measured only as far as the verdict needs.
    double s1 = 0, q1 = 0;
    const kint *worst = nullptr;
    bool fails = !ball_measures(k, LIST, n, ELEM, COOR, true, q0, s1, q1, worst);
    if (!fails && (a0 < 15 || a0 > 165)) {
      const double a1 = extreme_angle(k, worst, COOR);
      fails = (a0 < 15 && a1 < a0) || (a0 > 165 && a1 > a0);
    }
    if (!fails) {
      double centre[3], radius = 0, sub[4];
      tet_circumsphere_sorted(k, COOR, row, centre, radius);
      tet_point_sub_volumes(k, COOR, centre, row, sub);
      if (sub[0] > 0 && sub[1] > 0 && sub[2] > 0 && sub[3] > 0) return;
      double d = 0;
      for (double v : sub)
        if (!(v > 0)) d += v;
      if (d > 1.015 * REF) {
        for (int i = 0; i < 3; ++i) base[i] = p[i];
        REF = d;
        trial += 1;
        continue;
      }
    }
    for (int i = 0; i < 3; ++i) p[i] = base[i];
    m *= 0.5;
    trial += 2;
  }
}

void tet_self_centre_boundary_elements(const kint &k, const kint *FENT, const kint *FHEAD, const kint *ELEM,
                                       const kint *NEIG, const kint &NE, double *COOR, kint *MARK, kint &STAMP) {
  KernelRecord &r = tet_sd_record(k);
  kint list[kBallCap];
  for (kint e = 1; e <= NE; ++e) {
    const kint *row = ELEM + 4 * (e - 1);
    if (row[0] < 1) continue;
    const kint bound = r.m_farski.NP3S3;
    int inner = -1, count = 0;
    for (int j = 0; j < 4; ++j)
      if (row[j] > bound) inner = j, ++count;
    if (count != 1) continue;
    const int *f = kInwardFace[inner];
    r.m_farski.IF1 = row[f[0]];
    r.m_farski.IF2 = row[f[1]];
    r.m_farski.IF3 = row[f[2]];
    if (tet_face_hash_lookup_checked(k, FENT, FHEAD) == 0) continue;
    double centre[3], radius = 0;
    tet_circumsphere_sorted(k, COOR, row, centre, radius);
    double ref = tet_small_sub_volume_sum(k, COOR, centre, row);
    if (!(ref < 100)) continue;
    tet_move_vertex_toward_face_apex(k, row[inner], COOR, ref, row[f[0]], row[f[1]], row[f[2]], ELEM, e, NEIG,
                                     list, MARK, STAMP);
  }
}

}  // namespace qv::tetra
