#include "tetra/kernel/optimisation/tet_vertex_passes.h"

#include <algorithm>
#include <cmath>

#include "common/numerics/vec.h"
#include "tetra/kernel/mesh/tet_element_split.h"
#include "tetra/kernel/mesh/tet_faces.h"
#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/kernel/messages/prierr.h"
#include "tetra/kernel/operators/tet_ball_relocation.h"
#include "tetra/kernel/optimisation/tet_slivers.h"
#include "tetra/kernel/state/m_global_sd.h"

namespace qv::tetra {
namespace {

constexpr kint kBallCap = 1024;
constexpr double kSqrt6Over9 = 0.2721655269759087;

const double *point(const double *COOR, kint v) { return COOR + 3 * (v - 1); }

// The face of ROW opposite V as tet_face_opposite takes it, without its
// normal until six_volume asks for it.
struct OppositeFace {
  const double *a, *b, *c;
  OppositeFace(const kint *row, kint v, const double *COOR) {
    const int *f = kFaceOpposite[tet_slot_of(row, v)];
    a = point(COOR, row[f[0]]), b = point(COOR, row[f[1]]), c = point(COOR, row[f[2]]);
  }
  void normal(double *n) const {
    double u[3], w[3];
    qv::sub3(b, a, u);
    qv::sub3(c, a, w);
    qv::cross3(u, w, n);
  }
  // six_volume of the face with its normal, the vertex at P.
  double six_volume(const double *P) const {
    double n[3], d[3];
    normal(n);
    qv::sub3(P, a, d);
    return qv::dot3(n, d);
  }
};

// The ball face opposite the moving vertex, with its normal.
struct Face {
  const double *a, *b, *c;
  double n[3];
};
Face face_of(const kint *ELEM, kint e, kint v, const double *COOR) {
  const OppositeFace o(ELEM + 4 * (e - 1), v, COOR);
  Face f{o.a, o.b, o.c, {}};
  o.normal(f.n);
  return f;
}

double six_volume(const Face &f, const double *P) {
  return f.n[0] * (P[0] - f.a[0]) + f.n[1] * (P[1] - f.a[1]) + f.n[2] * (P[2] - f.a[2]);
}

// A ball face with the part of its edge sum that does not move with the
// vertex: (ab + ac) + bc, the first terms of shape_value's sum.
struct BallFace {
  Face f;
  double fixed;
};

BallFace ball_face(const kint *ELEM, kint e, kint v, const double *COOR) {
  BallFace b{face_of(ELEM, e, v, COOR), 0};
  b.fixed = qv::dist2_3(b.f.a, b.f.b) + qv::dist2_3(b.f.a, b.f.c) + qv::dist2_3(b.f.b, b.f.c);
  return b;
}

// 6V / S^1.5 of the face with the vertex at P, and its 6V; S summed as
// ab + ac + bc + Pa + Pb + Pc.
double shape_value(const BallFace &b, const double *P, double &v) {
  const double s = b.fixed + qv::dist2_3(P, b.f.a) + qv::dist2_3(P, b.f.b) + qv::dist2_3(P, b.f.c);
  v = six_volume(b.f, P);
  return v / (s * std::sqrt(s));
}

// The faces of one ball opposite its vertex, each built on first use and
// kept while the vertex moves (its faces do not). Entries past kCached are
// built at each use.
class BallFaces {
 public:
  void start(const kint *ELEM, const kint *ball, kint v, const double *COOR) {
    elem_ = ELEM, ball_ = ball, v_ = v, coor_ = COOR;
    if (++tag_ == 0) {
      std::fill(std::begin(made_), std::end(made_), 0u);
      tag_ = 1;
    }
  }
  const BallFace &operator[](kint i) {
    if (i >= kCached) return spare_ = build(i);
    if (made_[i] != tag_) faces_[i] = build(i), made_[i] = tag_;
    return faces_[i];
  }

 private:
  static constexpr kint kCached = 256;
  BallFace build(kint i) const { return ball_face(elem_, ball_[i], v_, coor_); }
  const kint *elem_ = nullptr, *ball_ = nullptr;
  kint v_ = 0;
  const double *coor_ = nullptr;
  unsigned tag_ = 0;  // the current ball's mark in made_
  unsigned made_[kCached] = {};
  BallFace faces_[kCached];
  BallFace spare_{};
};

// The apex over the face's incentre at the height of the regular element.
void ideal_point(const Face &f, double *out) {
  const double la = qv::dist3(f.b, f.c), lb = qv::dist3(f.a, f.c), lc = qv::dist3(f.a, f.b);
  const double perimeter = la + lb + lc;
  const double norm = std::sqrt(f.n[0] * f.n[0] + f.n[1] * f.n[1] + f.n[2] * f.n[2]);
  const double h = perimeter * kSqrt6Over9 / norm;
  for (int i = 0; i < 3; ++i) out[i] = (la * f.a[i] + lb * f.b[i] + lc * f.c[i]) / perimeter + f.n[i] * h;
}

// Calls visit(v) for FIRST..LAST in `stride` interleaved sub-sweeps.
template <class Visit>
void interleaved(kint first, kint last, kint stride, Visit visit) {
  for (kint m = 0; m < stride; ++m)
    for (kint v = first + m; v <= last; v += stride) visit(v);
}

// The mean ideal point of every fifth element of a ball of n.
void ideal_mean(BallFaces &faces, kint n, double *t) {
  t[0] = t[1] = t[2] = 0;
  kint samples = 0;
  for (kint i = 0; i < n; i += 5, ++samples) {
    double ideal[3];
    ideal_point(faces[i].f, ideal);
    for (int c = 0; c < 3; ++c) t[c] += ideal[c];
  }
  for (int c = 0; c < 3; ++c) t[c] /= static_cast<double>(samples);
}

void progress(const kint &k, kint number, kint first, kint last, kint moves) {
  KernelRecord &r = tet_sd_record(k);
  if (r.m_utvor1.IMPRE >= 0) return;
  r.m_utvor5.INDERR(1) = first;
  r.m_utvor5.INDERR(2) = last;
  r.m_utvor5.INDERR(3) = moves;
  prierr(k, 5, number);
}

// Smoothing passes over FIRST..LAST: visit(v) says whether v moved; a pass
// of more than `stride` moves is reported and followed, after next_pass(),
// by another, up to max_passes.
template <class Visit, class NextPass>
void smoothing_passes(const kint &k, kint first, kint last, int max_passes, Visit visit, NextPass next_pass) {
  const kint stride = std::max<kint>((last - first) / 100, 1);
  kint moves = 0;
  for (int pass = 1;; ++pass) {
    moves = 0;
    interleaved(first, last, stride, [&](kint v) { moves += visit(v) ? 1 : 0; });
    if (moves <= stride || pass >= max_passes) break;
    progress(k, 5000, first, last, moves);
    next_pass();
  }
  progress(k, 5001, first, last, moves);
}

}  // namespace

void tet_nudge_vertices(const kint &k, const kint *ELEM, const kint *NEIG, double *COOR, const kint &FIRST,
                        const kint &LAST, const kint *VELEM, kint *MARK, kint &STAMP) {
  if (FIRST < 1 || LAST < FIRST) return;
  const double epsvol = tet_sd_record(k).m_volbd.EPSVOL;
  kint ball[kBallCap];
  interleaved(FIRST, LAST, std::max<kint>((LAST - FIRST) / 73, 1), [&](kint v) {
    kint n = 0;
    boulem(k, ELEM, NEIG, v, VELEM[v - 1], ball, n, kBallCap, MARK, STAMP);
    if (n < 1) return;
    double m[3] = {0, 0, 0};
    kint samples = 0;
    for (kint i = 0; i < n; i += 5, ++samples) {
      const OppositeFace f(ELEM + 4 * (ball[i] - 1), v, COOR);
      for (int c = 0; c < 3; ++c) m[c] += 0.333 * (f.a[c] + f.b[c] + f.c[c]);
    }
    double *P = COOR + 3 * (v - 1);
    double trial[3];
    for (int c = 0; c < 3; ++c) trial[c] = P[c] + 0.001 * (m[c] / samples - P[c]);
    for (kint i = 0; i < n; ++i)
      if (!(OppositeFace(ELEM + 4 * (ball[i] - 1), v, COOR).six_volume(trial) > epsvol)) return;
    std::copy(trial, trial + 3, P);
  });
}

void tet_smooth_vertices(const kint &k, const kint *ELEM, const kint *NEIG, const kint &NE, double *COOR,
                         const kint &FIRST, const kint &LAST, const double &TARGET, kint *WORST_ELEMENT,
                         kint *FLAGS, double *WORST_VALUE, kint &STAMP, const TetChangeJudge *JUDGE) {
  const double g = 1 / std::fabs(TARGET);
  const int max_passes = TARGET > 0 ? 3 : 1;
  for (kint v = 1; v <= LAST; ++v) WORST_VALUE[v - 1] = 100;
  for (kint e = 1; e <= NE; ++e) {
    const kint *row = ELEM + 4 * (e - 1);
    if (row[0] <= 0 || FLAGS[e] == -100) continue;
    double v6 = 0;
    const double G = shape_value(ball_face(ELEM, e, row[3], COOR), point(COOR, row[3]), v6);
    if (G > 0.024) {
      FLAGS[e] = -100;
      continue;
    }
    if (!(G < g)) continue;
    for (int j = 0; j < 4; ++j) {
      const kint v = row[j];
      if (v <= LAST && G < WORST_VALUE[v - 1]) WORST_VALUE[v - 1] = G, WORST_ELEMENT[v - 1] = e;
    }
  }
  if (FIRST < 1 || LAST < FIRST) return;
  double omega = 0.16, x = 1.001;
  kint ball[kBallCap];
  BallFaces faces;
  smoothing_passes(
      k, FIRST, LAST, max_passes,
      [&](kint v) {
        const double worst = WORST_VALUE[v - 1];
        if (!(worst < g) || worst == 100) return false;
        kint n = 0;
        boulem(k, ELEM, NEIG, v, WORST_ELEMENT[v - 1], ball, n, kBallCap, FLAGS, STAMP);
        if (n < 1) return false;
        faces.start(ELEM, ball, v, COOR);
        double t[3];
        ideal_mean(faces, n, t);
        double *P = COOR + 3 * (v - 1);
        double trial[3];
        for (int c = 0; c < 3; ++c) trial[c] = P[c] + omega * (t[c] - P[c]);
        for (kint i = 0; i < n; ++i) {
          double v6 = 0;
          const double G = shape_value(faces[i], trial, v6);
          // An inverted element around the vertex must not let a trial
          // invert another one.
          if (x * worst > G || !(v6 > 0)) return false;
        }
        if (!JUDGE) {
          std::copy(trial, trial + 3, P);
          return true;
        }
        auto ball_score = [&] {
          double s = 0;
          for (kint i = 0; i < n; ++i) s += JUDGE->score(ELEM + 4 * (ball[i] - 1));
          return s;
        };
        const double before = ball_score();
        const double kept[3] = {P[0], P[1], P[2]};
        std::copy(trial, trial + 3, P);
        if (JUDGE->accept(before, n, ball_score(), n)) return true;
        std::copy(kept, kept + 3, P);
        return false;
      },
      [&] {
        omega /= 2;
        x = 1.015;
      });
}

void tet_smooth_or_remove_vertices(const kint &k, kint *ELEM, kint *NEIG, const kint &REMOVAL_ARG, const kint &NE,
                                   double *COOR, const kint &REMOVAL_ARG2, const kint &FIRST, const kint &LAST,
                                   const kint &LAST_REMOVABLE, const double &TARGET, kint *WORST_ELEMENT,
                                   const double *ELEMENT_Z, kint *FLAGS, double *WORST_VALUE, kint *VELEM,
                                   kint &STAMP) {
  const double reference = 1 / std::fabs(TARGET);
  const int max_passes = TARGET > 0 ? 2 : 1;
  for (kint v = 1; v <= LAST; ++v) WORST_VALUE[v - 1] = 10000;
  for (kint e = 1; e <= NE; ++e) {
    // Most elements fail the bar: test it before reading their rows.
    if (!(ELEMENT_Z[e - 1] >= TARGET)) continue;
    const kint *row = ELEM + 4 * (e - 1);
    if (row[0] <= 0 || FLAGS[e] == -100) continue;
    const double w = 1 / ELEMENT_Z[e - 1];
    for (int j = 0; j < 4; ++j) {
      const kint v = row[j];
      if (v >= 1 && v <= LAST && w < WORST_VALUE[v - 1]) WORST_VALUE[v - 1] = w, WORST_ELEMENT[v - 1] = e;
    }
  }
  if (FIRST < 1 || LAST < FIRST) return;
  double x = 1.001;
  kint ball[kBallCap];
  BallFaces faces;
  smoothing_passes(
      k, FIRST, LAST, max_passes,
      [&](kint v) {
        const double worst = WORST_VALUE[v - 1];
        if (!(worst < reference)) return false;
        kint n = 0;
        boulem(k, ELEM, NEIG, v, WORST_ELEMENT[v - 1], ball, n, kBallCap, FLAGS, STAMP);
        if (n < 1) return false;
        if (n == 4 && v <= LAST_REMOVABLE) {
          kint status = 0;
          tet_merge_four_element_ball(k, ELEM, NEIG, REMOVAL_ARG, v, REMOVAL_ARG2, ball, VELEM, status);
          return false;
        }
        faces.start(ELEM, ball, v, COOR);
        double t[3];
        ideal_mean(faces, n, t);
        double *P = COOR + 3 * (v - 1);
        double omega = 0.98;
        const double bar = x * worst;
        // The verdict and the best value do not depend on the order the
        // ball is checked in: the element that refused a longer step is
        // checked first at the next one (the seed, the worst, at the first).
        kint lead = 0;
        for (int attempt = 0; attempt < 4; ++attempt, omega /= 2) {
          double trial[3];
          for (int c = 0; c < 3; ++c) trial[c] = P[c] + omega * (t[c] - P[c]);
          double best = worst;
          bool ok = true;
          for (kint j = 0; j < n && ok; ++j) {
            const kint i = j == 0 ? lead : j <= lead ? j - 1 : j;
            double v6 = 0;
            const double G = shape_value(faces[i], trial, v6);
            ok = v6 > 0 && !(G < bar);
            best = std::max(best, G);
            if (!ok) lead = i;
          }
          if (!ok) continue;
          std::copy(trial, trial + 3, P);
          WORST_VALUE[v - 1] = best;
          return true;
        }
        return false;
      },
      [&] { x = 0.925; });
}

namespace {

// The largest |cosine| of a dihedral angle of ROW with its vertex V at P.
double extreme_cosine(const kint *row, kint v, const double *P, const double *COOR) {
  const double *x[4];
  for (int j = 0; j < 4; ++j) x[j] = row[j] == v ? P : point(COOR, row[j]);
  double c[6];
  tet_dihedral_cosines(x[0], x[1], x[2], x[3], c);
  double m = 0;
  for (double ci : c) m = std::max(m, std::fabs(ci));
  return m;
}

// Whether ROW has a dihedral angle whose |cosine| is above the square root
// of BAR2: the scan's test, without the roots and divisions of the angles.
bool beyond_bar(const kint *row, const double *COOR, double bar2) {
  const double *a = point(COOR, row[0]), *b = point(COOR, row[1]), *c = point(COOR, row[2]), *d = point(COOR, row[3]);
  double ab[3], ac[3], ad[3], bc[3], bd[3], n[4][3];
  qv::sub3(b, a, ab);
  qv::sub3(c, a, ac);
  qv::sub3(d, a, ad);
  qv::sub3(c, b, bc);
  qv::sub3(d, b, bd);
  qv::cross3(ac, ab, n[0]);  // face abc
  qv::cross3(ab, ad, n[1]);  // face abd
  qv::cross3(ad, ac, n[2]);  // face acd
  qv::cross3(bd, bc, n[3]);  // face bcd
  double q[4];
  for (int i = 0; i < 4; ++i) q[i] = qv::dot3(n[i], n[i]);
  for (int i = 0; i < 4; ++i)
    for (int j = i + 1; j < 4; ++j) {
      const double m = qv::dot3(n[i], n[j]);
      if (m * m > bar2 * q[i] * q[j]) return true;
    }
  return false;
}

// The shape measure of ROW with its vertex V at P, from its six-fold volume
// V6: longest edge times the faces' area over the volume (larger is worse),
// as the passes before judge elements.
double shape_measure(const kint *row, kint v, const double *P, const double *COOR, double v6) {
  const double *x[4];
  for (int j = 0; j < 4; ++j) x[j] = row[j] == v ? P : point(COOR, row[j]);
  double longest = 0;
  for (int i = 0; i < 4; ++i)
    for (int j = i + 1; j < 4; ++j) longest = std::max(longest, qv::dist2_3(x[i], x[j]));
  static constexpr int kFaces[4][3] = {{1, 2, 3}, {0, 2, 3}, {0, 1, 3}, {0, 1, 2}};
  double area = 0;
  for (const auto &f : kFaces) {
    double u[3], w[3], n[3];
    qv::sub3(x[f[1]], x[f[0]], u);
    qv::sub3(x[f[2]], x[f[0]], w);
    qv::cross3(u, w, n);
    area += qv::norm3(n);
  }
  return std::sqrt(longest) * area / v6;
}

// The ball's largest |cosine| with V at P; 2 when an element would not stay
// above EPSVOL or would have a shape measure over CEILING, or once it
// reaches CUT (a trial already lost). SHAPE := the ball's largest measure.
double ball_extreme(const kint *ELEM, const kint *ball, kint n, kint v, const double *P, const double *COOR,
                    double epsvol, double ceiling, double cut, double &shape) {
  double m = 0;
  shape = 0;
  for (kint i = 0; i < n; ++i) {
    const kint *row = ELEM + 4 * (ball[i] - 1);
    const double v6 = OppositeFace(row, v, COOR).six_volume(P);
    if (!(v6 > epsvol)) return 2;
    shape = std::max(shape, shape_measure(row, v, P, COOR, v6));
    if (!(shape <= ceiling)) return 2;
    m = std::max(m, extreme_cosine(row, v, P, COOR));
    if (m >= cut) return 2;
  }
  return m;
}

// Compass search for V over its ball from its place, steps from a tenth of
// the mean edge to the ball; true when V moved.
bool lift_vertex(const kint *ELEM, const kint *ball, kint n, kint v, double *COOR, double epsvol) {
  double *P = COOR + 3 * (v - 1);
  double reach = 0;
  kint edges = 0;
  for (kint i = 0; i < n; ++i) {
    const kint *row = ELEM + 4 * (ball[i] - 1);
    for (int j = 0; j < 4; ++j)
      if (row[j] != v) reach += std::sqrt(qv::dist2_3(P, point(COOR, row[j]))), ++edges;
  }
  if (edges == 0) return false;
  // The ball's worst shape bounds every trial: a place of better angles may
  // still make a needle of an element.
  double ceiling = 0, shape = 0;
  const double start = ball_extreme(ELEM, ball, n, v, P, COOR, epsvol, 1e300, 3, ceiling);
  if (!(start < 2)) return false;
  double at[3] = {P[0], P[1], P[2]}, best = start, h = 0.1 * reach / static_cast<double>(edges);
  const double stop = h / 256;
  static constexpr double kDirections[14][3] = {
      {1, 0, 0},  {-1, 0, 0}, {0, 1, 0},  {0, -1, 0}, {0, 0, 1},  {0, 0, -1}, {0.577, 0.577, 0.577},
      {-0.577, -0.577, -0.577}, {0.577, -0.577, 0.577}, {-0.577, 0.577, -0.577}, {0.577, 0.577, -0.577},
      {-0.577, -0.577, 0.577}, {-0.577, 0.577, 0.577}, {0.577, -0.577, -0.577}};
  for (int step = 0; step < 60 && h > stop; ++step) {
    double next[3] = {at[0], at[1], at[2]}, found = best;
    for (const auto &d : kDirections) {
      const double trial[3] = {at[0] + h * d[0], at[1] + h * d[1], at[2] + h * d[2]};
      const double f = ball_extreme(ELEM, ball, n, v, trial, COOR, epsvol, ceiling, found, shape);
      if (f < found) found = f, std::copy(trial, trial + 3, next);
    }
    if (found < best) {
      best = found;
      std::copy(next, next + 3, at);
    } else {
      h /= 2;
    }
  }
  if (!(best < start)) return false;
  std::copy(at, at + 3, P);
  return true;
}

}  // namespace

void tet_lift_small_dihedrals(const kint &k, const kint *ELEM, const kint *NEIG, const kint &NE, double *COOR,
                              const kint &NPFIX, kint *MARK, const double &BOUND, const kint &CAPACITY,
                              kint &MOVED) {
  MOVED = 0;
  constexpr kint kMostCandidates = 1024;
  const kint capacity = std::clamp<kint>(CAPACITY, 0, kMostCandidates);
  if (NE < 1 || capacity == 0 || !(BOUND > 0 && BOUND < 90)) return;
  const double bar = std::cos(BOUND * 3.141592653589793 / 180), epsvol = tet_sd_record(k).m_volbd.EPSVOL;
  // The worst elements over the bar, kept by a bounded list: a mesh of many
  // bad elements is not this pass's to mend.
  kint list[kMostCandidates];
  double key[kMostCandidates];
  kint held = 0, least = 0;
  kint stamp = 0;
  for (kint e = 1; e <= NE; ++e) {
    stamp = std::max(stamp, MARK[e]);
    const kint *row = ELEM + 4 * (e - 1);
    if (row[0] <= 0) continue;
    if (!beyond_bar(row, COOR, bar * bar)) continue;
    const double c = extreme_cosine(row, 0, nullptr, COOR);
    if (!(c > bar)) continue;
    if (held < capacity) {
      list[held] = e, key[held] = c;
      if (key[held] < key[least]) least = held;
      ++held;
    } else if (c > key[least]) {
      list[least] = e, key[least] = c;
      for (kint i = 0; i < held; ++i)
        if (key[i] < key[least]) least = i;
    }
  }
  if (held == 0) return;
  // Marks of the walks below start above every mark the passes left.
  stamp = std::max(stamp, MARK[0]);
  kint order[kMostCandidates];
  for (kint i = 0; i < held; ++i) order[i] = i;
  std::sort(order, order + held, [&](kint a, kint b) { return key[a] > key[b] || (key[a] == key[b] && list[a] < list[b]); });
  kint ball[kBallCap];
  // The vertices whose search found nothing since the last move: their
  // balls stand as they were (this pass only moves vertices), so the same
  // search would find nothing again. Many candidates share a vertex: one
  // inside a capped cylinder's fan was searched 124 times, moved 4.
  kint idle[4 * kMostCandidates];
  kint idle_count = 0;
  auto is_idle = [&](kint v) { return std::find(idle, idle + idle_count, v) != idle + idle_count; };
  for (int round = 0; round < 2; ++round)
    for (kint i = 0; i < held; ++i) {
      const kint e = list[order[i]];
      const kint *row = ELEM + 4 * (e - 1);
      if (row[0] <= 0 || !(extreme_cosine(row, 0, nullptr, COOR) > bar)) continue;
      for (int j = 0; j < 4; ++j) {
        const kint v = row[j];
        if (v <= NPFIX || is_idle(v)) continue;
        kint n = 0;
        boulem(k, ELEM, NEIG, v, e, ball, n, kBallCap, MARK, stamp);
        if (n < 1) continue;
        if (lift_vertex(ELEM, ball, n, v, COOR, epsvol)) {
          ++MOVED;
          idle_count = 0;
        } else if (idle_count < 4 * kMostCandidates) {
          idle[idle_count++] = v;
        }
      }
    }
}

}  // namespace qv::tetra
