/*
 * Moves vertices by small damped steps toward a weighted mean of the apex positions that suit the
 * faces around them. For each vertex bouger walks the ball, stores the opposite faces in the
 * m_qhxqor work tables and sums the target; StoredFace then judges the trial position from the
 * same tables. Coordinates and size are written only once the whole ball has passed, so a rejected
 * vertex stays as it was. An accepted move takes effect at once and is seen by the vertices
 * treated after it.
 */
#include "tetra/kernel/operators/tet_vertex_move.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/numerics/vec.h"
#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/mesh/tet_faces.h"
#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/messages/prierr.h"
#include "tetra/kernel/messages/units.h"
#include "tetra/kernel/state/m_global_sd.h"

namespace qv::tetra {
namespace {

constexpr kint kBallCapacity = 1024;
// sqrt(6)/9: the apex height of the regular element over the sum of the
// three edges of its base.
constexpr double kApexHeight = 0.2721655269759087;

// The face of ball element i opposite the moving vertex, in the work tables.
struct StoredFace {
  // The tables are shared record storage: entries 1 to the ball length describe the current vertex
  // only and are overwritten by the next one.
  mod::m_qhxqor &t;
  long i;
  void get(double *f1, double *f2, double *f3, double *n) const {
    f1[0] = t.CORA1(i), f1[1] = t.CORA2(i), f1[2] = t.CORA3(i);
    f2[0] = t.CORB1(i), f2[1] = t.CORB2(i), f2[2] = t.CORB3(i);
    f3[0] = t.CORC1(i), f3[1] = t.CORC2(i), f3[2] = t.CORC3(i);
    n[0] = t.ABC(1, i), n[1] = t.ABC(2, i), n[2] = t.ABC(3, i);
  }
  // (P - F1).N, and the shape value of the element with apex P (valid only
  // when the first is positive).
  double height(const double *p, double &shape) const {
    double f1[3], f2[3], f3[3], n[3];
    get(f1, f2, f3, n);
    const double a[3] = {p[0] - f1[0], p[1] - f1[1], p[2] - f1[2]};
    const double b[3] = {p[0] - f2[0], p[1] - f2[1], p[2] - f2[2]};
    const double c[3] = {p[0] - f3[0], p[1] - f3[1], p[2] - f3[2]};
    // N is the unnormalised cross product of two face edges, so this is six times the signed
    // volume. The four areas summed below are likewise twice the triangle areas.
    const double d = qv::dot3(a, n);
    const double area = qv::cross_norm3(b, c) + qv::cross_norm3(a, c) + qv::cross_norm3(a, b) + t.SURFA4(i);
    const double h2 = std::max({t.RAPABC(i), qv::dot3(a, a), qv::dot3(b, b), qv::dot3(c, c)});
    shape = d / (area * h2);
    return d;
  }
};

}  // namespace

void bouger(const kint &k, kint *ELEM, kint *NEIG, const kint *, const kint *, double *COOR, double *SIZE,
            const kint *, const kint &FIRST, const kint &LAST, const double &Q, kint *VELEM, kint *MARK,
            kint &STAMP) {
  KernelRecord &r = tet_sd_record(k);
  mod::m_qhxqor &t = r.m_qhxqor;
  const int max_passes = Q > 0 ? 6 : 1;
  // Q = 0 asks for nothing: a bound no shape value falls below.
  const double bound = Q > 0 ? 1 / Q : Q < 0 ? -1 / Q : -std::numeric_limits<double>::infinity();
  // The range is swept in interleaved strides: FIRST = 1 and LAST = 1000 give stride 9, so the
  // order is 1, 10, 19 and so on, then 2, 11, 20. Each vertex still comes up once per pass.
  const kint stride = std::max<kint>(1, (LAST - FIRST) / 100);
  kint ball[kBallCapacity];
  auto vertex = [&](kint v) { return COOR + 3 * (v - 1); };

  for (int pass = 1;; ++pass) {
    kint moved = 0;
    for (kint j = 1; j <= stride; ++j) {
      for (kint v = FIRST - 1 + j; v <= LAST; v += stride) {
        const kint e0 = VELEM[v - 1];
        if (e0 <= 0 || ELEM[4 * (e0 - 1)] <= 0) continue;
        kint len = 0;
        boulem(k, ELEM, NEIG, v, e0, ball, len, kBallCapacity, MARK, STAMP);
        if (len == 0) continue;

        double *p = vertex(v);
        double worst = 100, weight = 0, target[3] = {0, 0, 0};
        bool usable = true;
        for (kint i = 1; i <= len && usable; ++i) {
          const kint *row = ELEM + 4 * (ball[i - 1] - 1);
          // The slot of v selects its opposite face; 4 means that the element does not hold v, and
          // the vertex is then left alone.
          const int s = static_cast<int>(std::find(row, row + 4, v) - row);
          if (s == 4) {
            if (r.m_utvor1.IMPRE < 0) {
              tet_unit_write(k, r.m_utvor1.IMPRIM,
                             KernelLine()
                                 .text("  SIMP=")
                                 .integer(row[0])
                                 .integer(row[1])
                                 .integer(row[2])
                                 .integer(row[3])
                                 .text(" P=")
                                 .integer(v)
                                 .view());
              tet_unit_write(k, r.m_utvor1.IMPRIM, "BOUGER : ERROR P PAS TROUVE");
            }
            usable = false;
            break;
          }
          const double *f1 = vertex(row[kFaceOpposite[s][0]]), *f2 = vertex(row[kFaceOpposite[s][1]]),
                       *f3 = vertex(row[kFaceOpposite[s][2]]);
          const double u[3] = {f2[0] - f1[0], f2[1] - f1[1], f2[2] - f1[2]};
          const double w[3] = {f3[0] - f1[0], f3[1] - f1[1], f3[2] - f1[2]};
          const double n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
          const double area = std::sqrt(qv::dot3(n, n));
          t.CORA1(i) = f1[0], t.CORA2(i) = f1[1], t.CORA3(i) = f1[2];
          t.CORB1(i) = f2[0], t.CORB2(i) = f2[1], t.CORB3(i) = f2[2];
          t.CORC1(i) = f3[0], t.CORC2(i) = f3[1], t.CORC3(i) = f3[2];
          t.ABC(1, i) = n[0], t.ABC(2, i) = n[1], t.ABC(3, i) = n[2];
          t.SURFA4(i) = area;
          // The longest squared edge of the fixed face is stored because only the three edges at
          // the apex change with a trial position.
          t.RAPABC(i) = std::max({qv::dot3(u, u), qv::dot3(w, w), qv::dist2_3(f2, f3)});

          double shape = 0;
          // Written as a negation so that a NaN is refused too. Passing it also keeps the
          // divisions by shape below away from zero.
          if (!(StoredFace{t, i}.height(p, shape) > 0)) {
            usable = false;
            break;
          }
          // The height wanted is the base perimeter times kApexHeight: three unit edges give 3 x
          // 0.27217 = 0.8165, the height of the regular element. Dividing by the length of N lets
          // n be scaled directly.
          const double lambda = (std::sqrt(qv::dot3(u, u)) + std::sqrt(qv::dot3(w, w)) + std::sqrt(qv::dist2_3(f2, f3))) *
                                kApexHeight / area;
          for (int c = 0; c < 3; ++c)
            target[c] += ((f1[c] + f2[c] + f3[c]) / 3 + n[c] * lambda) / shape;
          // Poor elements pull harder: a shape of 0.1 weighs 10, one of 0.5 only 2.
          weight += 1 / shape;
          worst = std::min(worst, shape);
        }
        if (!usable || worst >= bound) continue;

        double moved_to[3];
        // Only a twentieth of the way is taken: from 1.0 toward 2.0 the trial is 1.05.
        for (int c = 0; c < 3; ++c) moved_to[c] = p[c] + 0.05 * (target[c] / weight - p[c]);
        bool accepted = true;
        for (kint i = 1; i <= len && accepted; ++i) {
          double shape = 0;
          // The comparison is with the worst shape of the whole old ball, not with the element's
          // own: a worst of 0.2 demands more than 0.18 everywhere.
          accepted = StoredFace{t, i}.height(moved_to, shape) > 0 && shape > 0.9 * worst;
        }
        if (!accepted) continue;

        // The size at the new position, from the old ball element holding it.
        kint holder = 0;
        double bary[4] = {0, 0, 0, 0};
        for (kint i = 1; i <= len && holder == 0; ++i) {
          const kint *row = ELEM + 4 * (ball[i - 1] - 1);
          tet_point_in_element_coords(k, row, COOR, moved_to[0], moved_to[1], moved_to[2], bary);
          // The small negative tolerance accepts a point that rounding puts just outside a face.
          if (std::min({bary[0], bary[1], bary[2], bary[3]}) >= -1e-6) holder = ball[i - 1];
        }
        if (holder == 0) return;
        const kint *row = ELEM + 4 * (holder - 1);
        const double size = bary[0] * SIZE[row[0] - 1] + bary[1] * SIZE[row[1] - 1] +
                            bary[2] * SIZE[row[2] - 1] + bary[3] * SIZE[row[3] - 1];
        // Written last, because the search above needs the old position of v, and the
        // interpolation reads the old SIZE of v as one of the corners.
        std::copy(moved_to, moved_to + 3, p);
        SIZE[v - 1] = size;
        ++moved;
      }
    }
    // The passes end early once a pass moves no more vertices than the stride, about one percent
    // of a long range.
    const bool done = moved <= stride || pass >= max_passes;
    if (r.m_utvor1.IMPRE < 0) {
      r.m_utvor5.INDERR(1) = FIRST;
      r.m_utvor5.INDERR(2) = LAST;
      r.m_utvor5.INDERR(3) = moved;
      prierr(k, 5, done ? 5001 : 5000);
    }
    if (done) return;
  }
}

}  // namespace qv::tetra
