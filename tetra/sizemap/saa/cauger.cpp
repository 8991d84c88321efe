/*
 * Improves the elements around one vertex by moving it, a larger quality number meaning a worse
 * element. The entry routine collects the vertex's ball, then repeats a cycle: find a target,
 * interpolate a metric at the trial position, write both into the shared COOR and MET, and rate
 * the ball there. A refused trial is undone from saved copies, and TRAY is written only for an
 * accepted one.
 */
#include "tetra/sizemap/saa/cauger.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "common/numerics/vec.h"
#include "common/support/qv_metric.h"
#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/messages/units.h"
#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/sizemap/saa/tet_aniso_quality.h"

namespace qv::tetra {

namespace {

constexpr kint kBallLimit = 1024;
// Height of the regular tetrahedron of unit edge.
const double kUnitHeight = std::sqrt(2.0 / 3.0);


// Element rows may hold negated vertex numbers, so the sign goes before the index is formed: -5
// gives COOR + 12.
const double *point(const double *COOR, kint v) { return COOR + 3 * (std::llabs(v) - 1); }

}  // namespace

void tet_aniso_opposite_face(const kint *ROW, const kint &v, const double *COOR, const double *f[3]) {
  int c = 0;
  // The corners come out in row order, so the orientation of the face depends on where v sits in
  // the row. The test on c keeps f within three entries if v is not a corner.
  for (int j = 0; j < 4; ++j)
    if (std::llabs(ROW[j]) != v && c < 3) f[c++] = point(COOR, ROW[j]);
}

void tet_aniso_ideal_target(const kint *ELEM, const double *COOR, const kint *ball, const kint &n, const kint &v,
                            const double *M, double T[3]) {
  const double *P = point(COOR, v);
  T[0] = T[1] = T[2] = 0.0;
  for (kint i = 0; i < n; ++i) {
    const double *f[3];
    tet_aniso_opposite_face(ELEM + 4 * (ball[i] - 1), v, COOR, f);
    // Each corner is weighted by the edge facing it, which yields the incentre. These lengths are
    // Euclidean; M enters only through the height.
    const double a = qv::dist3(f[1], f[2]), b = qv::dist3(f[2], f[0]), cc = qv::dist3(f[0], f[1]);
    const double w = a + b + cc;
    double I[3];
    for (int x = 0; x < 3; ++x) I[x] = (a * f[0][x] + b * f[1][x] + cc * f[2][x]) / w;
    double u[3], s[3], nrm[3], to[3];
    qv::sub3(f[1], f[0], u);
    qv::sub3(f[2], f[0], s);
    qv::cross3(u, s, nrm);
    qv::sub3(P, f[0], to);
    // The corner order does not tell which side v is on, so a normal pointing away from P is
    // reversed.
    if (qv::dot3(nrm, to) < 0.0)
      for (double &x : nrm) x = -x;
    // Dividing by the normal's length in M makes h * nrm one unit height long in M: with M the
    // identity and nrm (0, 0, 2), h is 0.408 and the apex stands 0.816 above the face.
    const double h = kUnitHeight / std::sqrt(qv::metric::square_length(M, nrm));
    for (int x = 0; x < 3; ++x) T[x] += I[x] + h * nrm[x];
  }
  for (int x = 0; x < 3; ++x) T[x] /= static_cast<double>(n);
}

void tet_aniso_ball_metric(const kint &k, const kint *ELEM, const double *COOR, const double *MET, const kint *ball,
                           const kint &n, const double X[3], double out[6]) {
  // Host and weights start as the fallback, used when X lies outside the whole ball.
  kint host = ball[0];
  double w[4] = {0.25, 0.25, 0.25, 0.25};
  for (kint i = 0; i < n; ++i) {
    double b[4];
    tet_point_in_element_coords(k, ELEM + 4 * (ball[i] - 1), COOR, X[0], X[1], X[2], b);
    if (std::all_of(b, b + 4, [](double x) { return x >= 0.0 && x <= 1.0; })) {
      host = ball[i];
      std::copy(b, b + 4, w);
      break;
    }
  }
  const kint *row = ELEM + 4 * (host - 1);
  for (int c = 0; c < 6; ++c) out[c] = 0.0;
  for (int j = 0; j < 4; ++j)
    for (int c = 0; c < 6; ++c) out[c] += w[j] * MET[6 * (std::llabs(row[j]) - 1) + c];
}

void cauger(const kint &k, const kint *ELEM, const kint *NEIG, const kint *, const kint *, double *COOR, double *MET,
            const kint *, kint &V, kint &MOVES, const kint *TDEP, kint *MARK, double *TRAY, kint &STAMP) {
  KernelRecord &r = tet_sd_record(k);
  const bool trace = V < 0;
  V = std::llabs(V);
  MOVES = 0;
  const kint v = V;
  kint ball[kBallLimit];
  kint n = 0;
  boulem(k, ELEM, NEIG, v, TDEP[v - 1], ball, n, kBallLimit, MARK, STAMP);
  if (n <= 0) return;
  double worst = 0.0;
  for (kint i = 0; i < n; ++i) worst = std::max(worst, TRAY[ball[i] - 1]);
  if (worst < 10.0) return;

  // The qualities of a tried position: per call, so that sessions may run
  // on several threads at once.
  double q[kBallLimit];
  // P and M point into COOR and MET, so writing through them is what makes the quality calls see
  // the trial vertex.
  double *P = COOR + 3 * (v - 1), *M = MET + 6 * (v - 1);
  double step = 0.64;
  for (kint t = 1;;) {
    double T[3], X[3], MX[6];
    tet_aniso_ideal_target(ELEM, COOR, ball, n, v, M, T);
    for (int x = 0; x < 3; ++x) X[x] = P[x] + step * (T[x] - P[x]);
    // This must come before P is overwritten, because X is located in the ball as it stands with
    // the old position.
    tet_aniso_ball_metric(k, ELEM, COOR, MET, ball, n, X, MX);
    double oldP[3], oldM[6];
    std::copy(P, P + 3, oldP);
    std::copy(M, M + 6, oldM);
    std::copy(X, X + 3, P);
    std::copy(MX, MX + 6, M);
    // With a worst of 20, each element has to end below 18.
    const double bound = 0.9 * worst;
    double now = 0.0;
    bool ok = true;
    for (kint i = 0; i < n; ++i) {
      tet_aniso_element_quality(k, ELEM + 4 * (ball[i] - 1), COOR, MET, q[i]);
      ok = ok && q[i] > 0.0 && q[i] < bound;
      now = std::max(now, q[i]);
    }
    if (!ok) {
      std::copy(oldP, oldP + 3, P);
      std::copy(oldM, oldM + 6, M);
    } else {
      ++MOVES;
      if (trace && kw::IMPRE(r) < 0)
        tet_unit_write(k, kw::IMPRIM(r),
                       KernelLine().integer(v).text(" de ").real(worst).text(" a ").real(now).text(" : ").integer(t).integer(n).view());
      for (kint i = 0; i < n; ++i) TRAY[ball[i] - 1] = q[i];
      worst = now;
      // An accepted move does not use up a try, since t is raised again below, but the step is
      // halved all the same. Eight refused tries end the loop.
      --t;
    }
    if (t > 7 || worst < 10.0) return;
    ++t;
    step *= 0.5;
  }
}

}  // namespace qv::tetra
