/*
 * Searches for a better place for one mesh point by trial steps measured against fixed copies of
 * the faces opposite it. Both entry points load a Ball with one face per element, give up if some
 * element is not positive at the start, and pass the worst quality to search. The search writes
 * each trial straight into COOR and puts the last accepted place back after a failed one. Quality
 * here grows with better shape, while TARGET, REFERENCE and QUALITY are its inverses. The faces
 * lie in the scratch of session k, so only one Ball per session can be in use at a time.
 */
#include "tetra/kernel/operators/tet_ball_relocation.h"

#include <cmath>

#include "common/numerics/vec.h"
#include "tetra/kernel/mesh/tet_faces.h"
#include "tetra/kernel/state/m_global_sd.h"

namespace qv::tetra {
namespace {

// Apex height per unit of face perimeter: an equilateral face of edge 1 has perimeter 3, and 3 x
// 0.27217 = 0.8165 is the height of the regular tetrahedron.
constexpr double kSqrt6Over9 = 0.2721655269759087;
constexpr double kVertexHeight = 0.28886;  // lower apex for a vertex of the mesh
constexpr double kMinStep = 0.00001;
constexpr double kStartWorst = 100.0;
constexpr double kEdgeVolumeRatio = 25000.0;

double *point(double *COOR, kint v) { return COOR + 3 * (v - 1); }

struct IdealPoints {
  double x[kRelocationBallCap], y[kRelocationBallCap], z[kRelocationBallCap];
};

// The ball in the scratch, with the moving point's coordinates.
class Ball {
 public:
  Ball(mod::m_qhxqor &s, kint n, double height) : s_(s), n_(n), height_(height) {}

  // Stores face i (A, B, C) and its ideal point.
  void load(kint i, const double *A, const double *B, const double *C) {
    // The corners are copied, so during the search only the moving point is read from COOR.
    s_.CORA1(i) = A[0], s_.CORA2(i) = A[1], s_.CORA3(i) = A[2];
    s_.CORB1(i) = B[0], s_.CORB2(i) = B[1], s_.CORB3(i) = B[2];
    s_.CORC1(i) = C[0], s_.CORC2(i) = C[1], s_.CORC3(i) = C[2];
    const double ab[3] = {B[0] - A[0], B[1] - A[1], B[2] - A[2]};
    const double ac[3] = {C[0] - A[0], C[1] - A[1], C[2] - A[2]};
    double nrm[3];
    qv::cross3(ab, ac, nrm);
    for (int c = 0; c < 3; ++c) s_.ABC(c + 1, i) = nrm[c];
    // The length of the cross product is twice the face area; measure sums its other three faces
    // on the same doubled scale.
    const double area = qv::norm3(nrm);
    s_.SURFA4(i) = area;
    const double lab = qv::dist2_3(A, B), lac = qv::dist2_3(A, C), lbc = qv::dist2_3(B, C);
    s_.RAPABC(i) = std::fmax(lab, std::fmax(lac, lbc));
    const double perimeter = std::sqrt(lab) + std::sqrt(lac) + std::sqrt(lbc);
    // nrm is as long as area, so the offset nrm x h from the centroid has length perimeter x
    // height_.
    const double h = perimeter * height_ / area;
    ideal_.x[i - 1] = (A[0] + B[0] + C[0]) / 3 + nrm[0] * h;
    ideal_.y[i - 1] = (A[1] + B[1] + C[1]) / 3 + nrm[1] * h;
    ideal_.z[i - 1] = (A[2] + B[2] + C[2]) / 3 + nrm[2] * h;
  }

  // 6V and the shape quality of element i with the point at P.
  void measure(kint i, const double *P, double &six_v, double &quality) const {
    const double A[3] = {s_.CORA1(i), s_.CORA2(i), s_.CORA3(i)};
    const double B[3] = {s_.CORB1(i), s_.CORB2(i), s_.CORB3(i)};
    const double C[3] = {s_.CORC1(i), s_.CORC2(i), s_.CORC3(i)};
    // Positive when P is on the side the stored normal points to, so the corner order given to
    // load decides which side is valid.
    six_v = s_.ABC(1, i) * (P[0] - A[0]) + s_.ABC(2, i) * (P[1] - A[1]) + s_.ABC(3, i) * (P[2] - A[2]);
    const double pa[3] = {A[0] - P[0], A[1] - P[1], A[2] - P[2]};
    const double pb[3] = {B[0] - P[0], B[1] - P[1], B[2] - P[2]};
    const double pc[3] = {C[0] - P[0], C[1] - P[1], C[2] - P[2]};
    double w[3];
    double faces = s_.SURFA4(i);
    qv::cross3(pb, pc, w);
    faces += qv::norm3(w);
    qv::cross3(pa, pc, w);
    faces += qv::norm3(w);
    qv::cross3(pb, pa, w);
    faces += qv::norm3(w);
    const double l2 = std::fmax(s_.RAPABC(i), std::fmax(qv::dist2_3(P, A), std::fmax(qv::dist2_3(P, B), qv::dist2_3(P, C))));
    // Regular element of edge 1: 6V is 0.7071 and the four doubled areas sum to 3.4641, giving
    // 0.2041 = 1 / (2 sqrt 6).
    quality = six_v / (std::sqrt(l2) * faces);
  }

  void add_ideal(kint i, double w, double *sum) const {
    sum[0] += w * ideal_.x[i - 1];
    sum[1] += w * ideal_.y[i - 1];
    sum[2] += w * ideal_.z[i - 1];
  }

  kint size() const { return n_; }

 private:
  mod::m_qhxqor &s_;
  kint n_;
  double height_;
  IdealPoints ideal_;
};

struct Outcome {
  bool stepped = false;  // some trial stood
  bool kept = false;     // the point stays away from its start
  double worst = 0;      // worst quality of the last accepted place
};

// The step search from the loaded ball, whose worst quality is W; the point
// is P (in COOR) and starts at its current place.
Outcome search(const Ball &ball, double *P, double W, kint maxiter, double reference, bool edge_ratio) {
  const kint n = ball.size();
  const double P0[3] = {P[0], P[1], P[2]};
  double T[3] = {0, 0, 0}, total = 0;
  for (kint i = 1; i <= n; ++i) {
    double v, e;
    ball.measure(i, P0, v, e);
    // An element of quality 0.05 pulls with weight 20, one of 0.2 with weight 5. The callers have
    // already returned on v <= 0, so e is positive here.
    ball.add_ideal(i, 1 / e, T);
    total += 1 / e;
  }
  for (double &t : T) t /= total;
  const double tol = 0.0005 * std::sqrt(qv::dist2_3(T, P0));
  double omega = 0.05;
  double Pold[3] = {P0[0], P0[1], P0[2]};
  Outcome out;
  // Accepted and rejected trials both count towards maxiter, and the first trial is made whatever
  // maxiter is.
  for (kint count = 1;; ++count) {
    for (int c = 0; c < 3; ++c) P[c] = Pold[c] + omega * (T[c] - Pold[c]);
    double sum[3] = {0, 0, 0}, weights = 0, worst = kStartWorst;
    double vmin = 1000000.0, vmax = 0;
    kint failed = 0;
    for (kint i = 1; i <= n && failed == 0; ++i) {
      double v, e;
      ball.measure(i, P, v, e);
      if (edge_ratio) {
        vmin = std::fmin(vmin, v);
        vmax = std::fmax(vmax, v);
      }
      // The volume test stands before the ratio, so vmin is positive whenever it divides. W rises
      // with each accepted step, which makes the next trial harder to pass.
      if (e <= W || v <= 0 || (edge_ratio && vmax / vmin > kEdgeVolumeRatio)) {
        failed = i;
        break;
      }
      worst = std::fmin(worst, e);
      ball.add_ideal(i, 1 / e, sum);
      weights += 1 / e;
    }
    if (failed == 0) {
      out.stepped = true;
      double next[3];
      for (int c = 0; c < 3; ++c) next[c] = sum[c] / weights;
      W = worst;
      if (omega * std::sqrt(qv::dist2_3(next, Pold)) <= tol || omega <= kMinStep || count >= maxiter) break;
      for (int c = 0; c < 3; ++c) Pold[c] = P[c], T[c] = next[c];
      continue;
    }
    for (int c = 0; c < 3; ++c) P[c] = Pold[c];
    // The step is not enlarged again after a success. Starting from 0.05, the 13th halving takes
    // it below kMinStep.
    omega /= 2;
    if (omega > kMinStep && count < maxiter) {
      // sum and weights cover just the elements before the failing one, whose mean becomes the new
      // target. A failure at element 1 leaves weights at 0, so the old target stays.
      if (failed > 1)
        for (int c = 0; c < 3; ++c) T[c] = sum[c] / weights;
      continue;
    }
    if (!out.stepped) return out;
    break;
  }
  out.worst = W;
  // With a reference of 10 the worst inverse must end below 9.9; otherwise all accepted steps are
  // undone together, while worst still reports the last of them.
  out.kept = !(1 / W >= 0.99 * reference);
  if (!out.kept)
    for (int c = 0; c < 3; ++c) P[c] = P0[c];
  return out;
}

}  // namespace

void tet_face_opposite(const kint *ROW, const kint &V, kint &A, kint &B, kint &C) {
  const int *f = kFaceOpposite[tet_slot_of(ROW, V)];
  A = ROW[f[0]], B = ROW[f[1]], C = ROW[f[2]];
}

void tet_relocate_vertex_in_ball(const kint &k, const kint *ELEM, const kint *BALL, const kint &NBALL,
                                 double *COOR, const kint &V, const kint &MAXITER, const double &TARGET,
                                 const double &REFERENCE) {
  if (NBALL <= 0 || NBALL > kRelocationBallCap) return;
  Ball ball(tet_sd_record(k).m_qhxqor, NBALL, kVertexHeight * kSqrt6Over9);
  double *P = point(COOR, V);
  double W = kStartWorst;
  for (kint i = 1; i <= NBALL; ++i) {
    kint a, b, c;
    tet_face_opposite(ELEM + 4 * (BALL[i - 1] - 1), V, a, b, c);
    ball.load(i, point(COOR, a), point(COOR, b), point(COOR, c));
    double v, e;
    ball.measure(i, P, v, e);
    if (v <= 0) return;
    W = std::fmin(W, e);
  }
  if (W >= 1 / TARGET) return;
  search(ball, P, W, MAXITER, REFERENCE, false);
}

void tet_local_config_quality_b(const kint &k, const kint *RING, const kint &n, const kint &X, const kint &Y,
                                const kint &S, double *COOR, const kint &MAXITER, const double &REFERENCE,
                                kint &MOVED, double &QUALITY) {
  MOVED = 0;
  if (n <= 0 || 2 * n > kRelocationBallCap) return;
  Ball ball(tet_sd_record(k).m_qhxqor, 2 * n, kSqrt6Over9);
  double *P = point(COOR, S);
  double W = kStartWorst;
  for (kint j = 1; j <= n; ++j) {
    // For j = n the second point is RING(n+1), which must repeat RING(1) to close the ring.
    const double *r = point(COOR, RING[j - 1]), *r1 = point(COOR, RING[j]);
    ball.load(2 * j - 1, r1, point(COOR, X), r);
    ball.load(2 * j, r, point(COOR, Y), r1);
    for (kint i = 2 * j - 1; i <= 2 * j; ++i) {
      double v, e;
      ball.measure(i, P, v, e);
      if (v <= 0) return;
      W = std::fmin(W, e);
    }
  }
  // Set before the search, so it holds the starting value when no trial stands.
  QUALITY = 1 / W;
  const Outcome out = search(ball, P, W, MAXITER, REFERENCE, true);
  if (!out.stepped) return;
  MOVED = out.kept ? 1 : 0;
  QUALITY = 1 / out.worst;
}

}  // namespace qv::tetra
