#include "tetra/kernel/operators/tet_self_centre.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "common/numerics/vec.h"
#include "common/support/qv_memory.h"
#include "tetra/kernel/geometry/tet_circumsphere.h"
#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/mesh/tet_faces.h"
#include "tetra/kernel/mesh/tet_hash_lookup.h"
#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/kernel/reports/tet_reports.h"
#include "tetra/kernel/state/m_global_sd.h"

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

// The measures of a ball: the smallest volume, the worst shape value, the
// worst element and its position, and the position of the element that
// ended a refused measure.
struct BallMeasure {
  double vmin = 0, worst = -1;
  const kint *worst_row = nullptr;
  kint worst_at = 0, refused = 0;
};

// The volume and shape value of each element as the ball measures take
// them at a position other than the first, kept through one sweep until a
// vertex of the element moves: a sweep moves vertices and never changes an
// element's vertices, so these are the values a measure would compute.
// Without room for them (ON false) every measure computes its own.
class ElementMeasures {
 public:
  struct Entry {
    double d, q;
  };
  explicit ElementMeasures(kint ne)
      : entry_(qv::alloc_array<Entry>(ne + 1)), known_(qv::alloc_array<unsigned char>(ne + 1)) {
    if (!entry_ || !known_) entry_.reset(), known_.reset();
  }
  bool on() const { return known_ != nullptr; }
  const Entry *find(kint e) const { return known_[e] ? &entry_[e] : nullptr; }
  void keep(kint e, double d, double q) { entry_[e] = {d, q}, known_[e] = 1; }
  // The elements of the ball of a vertex that moved.
  void forget(const kint *BALL, kint n) {
    for (kint i = 0; i < n; ++i) known_[BALL[i]] = 0;
  }

 private:
  std::unique_ptr<Entry[], qv::FreeDeleter> entry_;
  std::unique_ptr<unsigned char[], qv::FreeDeleter> known_;
};

// The measures of a ball; false as soon as a volume is not positive or,
// when bounded, as soon as the worst shape value is not below the bound
// (what follows cannot change either verdict: the smallest volume only
// falls and the worst only rises). Q, when given, receives the shape value
// of each position measured; KEPT, when on, serves and keeps the values of
// the positions after the first.
bool ball_measures(const kint &k, const kint *BALL, const kint &n, const kint *ELEM, const double *COOR,
                   bool bounded, double bound, BallMeasure &M, double *Q = nullptr,
                   ElementMeasures *kept = nullptr) {
  if (kept && !kept->on()) kept = nullptr;
  const double eps = tet_sd_record(k).m_volbd.EPSVOL;
  const kint *first = ELEM + 4 * (BALL[0] - 1);
  M.worst_row = first;
  M.worst_at = M.refused = 0;
  M.vmin = tet_element_volume_sorted(k, first, COOR);
  if (!(M.vmin > 0)) return false;
  M.worst = tet_element_shape_quality(k, first, COOR);
  if (Q) Q[0] = M.worst;
  if (bounded && !(M.worst < bound)) return false;
  for (kint i = 1; i < n; ++i) {
    const kint *row = ELEM + 4 * (BALL[i] - 1);
    const ElementMeasures::Entry *known = kept ? kept->find(BALL[i]) : nullptr;
    const double d = known ? known->d : tet_element_volume_sorted(k, row, COOR);
    M.vmin = std::min(M.vmin, d);
    M.refused = i;
    if (!(M.vmin > 0)) return false;
    const double q = known ? known->q : d > eps ? shape_value(row, COOR, d) : kFlatShape;
    if (kept && !known) kept->keep(BALL[i], d, q);
    if (Q) Q[i] = q;
    if (q > M.worst) {
      M.worst = q, M.worst_row = row, M.worst_at = i;
      if (bounded && !(M.worst < bound)) return false;
    }
  }
  return true;
}

// The shape value of ROW as the bounded measure takes it at the first
// position or at another, and whether that element alone makes the measure
// refuse: a volume not positive, or a value not below the bound. The measure
// refuses exactly when one element does, whatever the order they are looked
// at in.
double element_value(const kint &k, const kint *row, bool first, const double *COOR, double bound, bool &refuses) {
  const double d = tet_element_volume_sorted(k, row, COOR);
  if (first) {
    const double q = tet_element_shape_quality(k, row, COOR);
    refuses = !(d > 0) || !(q < bound);
    return q;
  }
  const double q = d > tet_sd_record(k).m_volbd.EPSVOL ? shape_value(row, COOR, d) : kFlatShape;
  refuses = d <= 0 || (!std::isnan(q) && !(q < bound));
  return q;
}

// Up to kLeads positions that a trial looks at before the others.
constexpr int kLeads = 4;
struct Leads {
  kint at[kLeads];
  int n = 0;
  bool has(kint i) const { return std::find(at, at + n, i) != at + n; }
};

// The positions of the largest values of Q(0..n-1), largest first: an
// element near the worst is the likeliest to refuse a move.
Leads largest_positions(const double *Q, kint n) {
  Leads l;
  for (kint i = 0; i < n; ++i) {
    int j = l.n < kLeads ? l.n++ : kLeads;
    for (; j > 0 && Q[i] > Q[l.at[j - 1]]; --j)
      if (j < kLeads) l.at[j] = l.at[j - 1];
    if (j < kLeads) l.at[j] = i;
  }
  return l;
}

// The verdict of the bounded measure on the moved ball, looked at from
// LEAD, then the positions of LEADS, then the others; LEAD becomes the
// position that refused. On a pass, the worst element the measure in ball
// order finds (the first of the largest values). Q is scratch for n values.
bool trial_refuses(const kint &k, const kint *BALL, kint n, const kint *ELEM, const double *COOR, double bound,
                   const Leads &leads, kint &lead, double *Q, const kint *&worst_row) {
  auto refuses_at = [&](kint i) {
    bool refuses = false;
    Q[i] = element_value(k, ELEM + 4 * (BALL[i] - 1), i == 0, COOR, bound, refuses);
    if (refuses) lead = i;
    return refuses;
  };
  const kint first = lead;
  if (refuses_at(first)) return true;
  for (int j = 0; j < leads.n; ++j)
    if (leads.at[j] != first && refuses_at(leads.at[j])) return true;
  for (kint i = 0; i < n; ++i)
    if (i != first && !leads.has(i) && refuses_at(i)) return true;
  kint at = 0;
  for (kint i = 1; i < n; ++i)
    if (Q[i] > Q[at]) at = i;
  worst_row = ELEM + 4 * (BALL[at] - 1);
  return false;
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
  BallMeasure m;
  const bool measured = ball_measures(k, BALL, n, ELEM, COOR, false, 0, m);
  VMIN = m.vmin;
  WORST = m.worst;
  if (measured) ANGLE = extreme_angle(k, m.worst_row, COOR);
}

namespace {

// tet_move_vertex_toward_face_apex on the ball LIST(1..n) of V, with the
// element values KEPT through the sweep.
void move_toward_apex(const kint &k, const kint &V, double *COOR, double &REF, const kint &A, const kint &B,
                      const kint &C, const kint *ELEM, const kint &E, const kint *LIST, kint n,
                      ElementMeasures *kept) {
  // The ball as tet_ball_quality_angles measures it; its extreme angle,
  // needed only once a trial passes the measures, waits till then.
  BallMeasure m0;
  double q[kBallCap];
  const bool measured = ball_measures(k, LIST, n, ELEM, COOR, false, 0, m0, q, kept);
  const double q0 = m0.worst;
  double a0 = 200;
  bool angle_known = !measured;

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
  const double start[3] = {p[0], p[1], p[2]};
  double base[3] = {p[0], p[1], p[2]};
  const kint *row = ELEM + 4 * (E - 1);
  // The worst element of the unmoved ball, then the one that refused the
  // last trial, is tried first: it most often refuses the next one too.
  kint lead = measured ? m0.worst_at : m0.refused;
  const Leads leads = measured ? largest_positions(q, n) : Leads{};
  double step = 0.36;
  for (int trial = 2; trial <= 4;) {
    for (int i = 0; i < 3; ++i) p[i] = (1 - step) * base[i] + step * t[i];
    // A trial fails on a flat or inverted element, a worst shape not
    // below q0, or a worst angle further out than a0 when a0 is extreme:
    // measured only as far as the verdict needs.
    const kint *worst = nullptr;
    bool fails = trial_refuses(k, LIST, n, ELEM, COOR, q0, leads, lead, q, worst);
    if (!fails && !angle_known) {
      const double moved[3] = {p[0], p[1], p[2]};
      std::copy(start, start + 3, p);
      a0 = extreme_angle(k, m0.worst_row, COOR);
      std::copy(moved, moved + 3, p);
      angle_known = true;
    }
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
    step *= 0.5;
    trial += 2;
  }
}

}  // namespace

void tet_move_vertex_toward_face_apex(const kint &k, const kint &V, double *COOR, double &REF, const kint &A,
                                      const kint &B, const kint &C, const kint *ELEM, const kint &E,
                                      const kint *NEIG, kint *LIST, kint *MARK, kint &STAMP) {
  kint n = 0;
  boulem(k, ELEM, NEIG, V, E, LIST, n, kBallCap, MARK, STAMP);
  if (n >= 1) move_toward_apex(k, V, COOR, REF, A, B, C, ELEM, E, LIST, n, nullptr);
}

void tet_self_centre_boundary_elements(const kint &k, const kint *FENT, const kint *FHEAD, const kint *ELEM,
                                       const kint *NEIG, const kint &NE, double *COOR, kint *MARK, kint &STAMP) {
  KernelRecord &r = tet_sd_record(k);
  kint list[kBallCap];
  // A vertex stands on several boundary faces: the values of its ball's
  // elements serve again while none of their vertices has moved.
  ElementMeasures kept(NE);
  for (kint e = 1; e <= NE; ++e) {
    const kint *row = ELEM + 4 * (e - 1);
    if (row[0] < 1) continue;
    const kint bound = r.m_farski.NP3S3;
    int inner = -1, count = 0;
    for (int j = 0; j < 4; ++j)
      if (row[j] > bound) inner = j, ++count;
    if (count != 1) continue;
    const int *f = kFaceOpposite[inner];
    r.m_farski.IF1 = row[f[0]];
    r.m_farski.IF2 = row[f[1]];
    r.m_farski.IF3 = row[f[2]];
    if (tet_face_hash_lookup_checked(k, FENT, FHEAD) == 0) continue;
    double centre[3], radius = 0;
    tet_circumsphere_sorted(k, COOR, row, centre, radius);
    double ref = tet_small_sub_volume_sum(k, COOR, centre, row);
    if (!(ref < 100)) continue;
    const kint v = row[inner];
    kint n = 0;
    boulem(k, ELEM, NEIG, v, e, list, n, kBallCap, MARK, STAMP);
    if (n < 1) continue;
    const double *p = COOR + 3 * (v - 1);
    const double start[3] = {p[0], p[1], p[2]};
    move_toward_apex(k, v, COOR, ref, row[f[0]], row[f[1]], row[f[2]], ELEM, e, list, n, &kept);
    if (kept.on() && std::memcmp(start, p, sizeof start) != 0) kept.forget(list, n);
  }
}

}  // namespace qv::tetra
