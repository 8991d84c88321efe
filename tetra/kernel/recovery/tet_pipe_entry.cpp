#include "tetra/kernel/recovery/tet_pipe_entry.h"

#include <algorithm>
#include <cmath>

#include "common/numerics/vec.h"
#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/geometry/tet_random.h"
#include "tetra/kernel/geometry/tet_swap_tests.h"
#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/messages/units.h"
#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/kernel/mesh/tet_walks.h"
#include "tetra/kernel/operators/tet_flips.h"
#include "tetra/kernel/state/m_global_sd.h"

namespace qv::tetra {
namespace {

constexpr kint kLocal = 2048;
// Flips one call may make before it stops flipping: each restarts the
// search, and a bound keeps a cycle of flips from running for ever.
constexpr int kMaxFlips = 64;
// Slots of the face opposite slot j (0-based), in this routine's order.
constexpr int kFace[4][3] = {{1, 3, 2}, {0, 2, 3}, {0, 3, 1}, {0, 1, 2}};

const kint *row_of(const kint *A, kint e) { return A + 4 * (e - 1); }
const double *at(const double *COOR, kint v) { return COOR + 3 * (v - 1); }

int slot_of(const kint *row, kint v) {
  for (int s = 0; s < 4; ++s)
    if (row[s] == v) return s;
  return -1;
}

// The two searches differ only in their constants and in a few tests.
struct Variant {
  bool ball;              // ttyaud
  double coplanar;        // step 5's volume threshold
  double flip_volume;     // step 8's |W_k| threshold
  double flip_factor;     // the flip test's factor
};
constexpr Variant kBall{true, 1e-6, 10.0, 1.0};
constexpr Variant kWhole{false, 0.001, 100.0, 2.0};

enum class Verdict { reject, answered, flipped, stop };

struct Search {
  const kint &k;
  KernelRecord &r;
  const Variant &v;
  kint *ELEM, *NEIG;
  double *COOR;
  kint &NE;
  kint scratch;
  kint a, b;
  kint *L;
  kint &n;
  kint capacity;
  kint nemax;
  kint *VELEM;
  kstatus &CODE;
  kint *TRI;
  kint a0 = 0, first_new = 0;
  kint flips = 0;

  double orient(kint p, kint q, kint s, kint t) const { return tet_orient4_sorted(k, COOR, p, q, s, t); }
  double replaced(kint e, int slot, kint p) const {
    kint w[4];
    std::copy_n(row_of(ELEM, e), 4, w);
    w[slot] = p;
    return orient(w[0], w[1], w[2], w[3]);
  }
  bool tracing() const { return r.m_utvor1.IMPRE < 0; }
  void trace(const KernelLine &line) const {
    if (tracing()) tet_unit_write(k, KernelUnits::kStandardOutput, line.view());
  }

  // A shell holding two of A0 and the edge's own new points.
  bool own_points_twice(const kint *shell, kint count) const {
    for (kint i = 0; i < count; ++i) {
      const kint *row = row_of(ELEM, shell[i]);
      int own = 0;
      for (int s = 0; s < 4; ++s) own += row[s] == a0 || row[s] >= first_new;
      if (own > 1) return true;
    }
    return false;
  }

  Verdict candidate(kint e, bool last) {
    const kint *row = row_of(ELEM, e);
    const int ks = slot_of(row, a);
    if (ks < 0) return Verdict::reject;
    // Step 1: B strictly beyond the face opposite A.
    if (!(replaced(e, ks, b) < 0)) return Verdict::reject;
    const kint f[3] = {row[kFace[ks][0]], row[kFace[ks][1]], row[kFace[ks][2]]};
    double det = 0, w[3] = {0, 0, 0};
    kint flag = 0;
    tet_segment_crosses_triangle(k, COOR, nullptr, f[0], f[1], f[2], a, b, det, w, flag);
    if (flag != 0) return Verdict::reject;
    if (v.ball && !last && !(orient(row[0], row[1], row[2], row[3]) / det > 0.001)) return Verdict::reject;
    // Step 4: the weights next to an edge of the face.
    const double alpha = r.m_change.ALPHA;
    double d[3];
    bool small[3];
    for (int i = 0; i < 3; ++i) {
      if (v.ball) {
        d[i] = w[i] / qv::dist3(at(COOR, f[(i + 1) % 3]), at(COOR, f[(i + 2) % 3]));
        small[i] = d[i] <= alpha;
      } else {
        d[i] = w[i];
        small[i] = w[i] <= alpha * det;
      }
    }
    const int nsmall = small[0] + small[1] + small[2];
    int m = -1;
    bool edge = false;
    if (nsmall == 3) {
      trace(KernelLine().text(" mechant 3 aretes "));
      return Verdict::reject;
    }
    if (nsmall == 2) {
      int i1 = -1, i2 = -1;
      for (int i = 0; i < 3; ++i)
        if (small[i]) (i1 < 0 ? i1 : i2) = i;
      m = std::fabs(d[i1]) < std::fabs(d[i2]) ? i1 : i2;
      if (v.ball) trace(KernelLine().text(" mechant 2 aretes ").real(d[i1]).real(d[i2]));
      edge = true;
    } else if (nsmall == 1) {
      m = small[0] ? 0 : small[1] ? 1 : 2;
      edge = true;
    } else {
      m = 0;
      for (int i = 1; i < 3; ++i)
        if (v.ball ? w[i] < w[m] : w[i] <= w[m]) m = i;
      const kint e1 = f[(m + 1) % 3], e2 = f[(m + 2) % 3];
      edge = std::fabs(orient(e1, e2, a, b)) < v.coplanar;
    }
    if (edge) {
      // The edge opposite f_m, then f_m.
      TRI[0] = f[(m + 1) % 3];
      TRI[1] = f[(m + 2) % 3];
      TRI[2] = f[m];
      kint shell[kLocal];
      kint count = 0;
      tet_edge_shell_checked(k, e, TRI[0], TRI[1], ELEM, NEIG, count, std::min(capacity, kLocal), shell);
      if (v.ball && nsmall <= 1 && own_points_twice(shell, count)) return Verdict::reject;
      std::copy_n(shell, count, L);
      n = count;
      CODE.assign("COQUIL");
      return Verdict::answered;
    }
    // Step 7: through the inside of the face.
    const kint nb = row_of(NEIG, e)[ks];
    if (nb <= 0) return Verdict::reject;
    L[0] = e;
    L[1] = nb;
    n = 2;
    const kint *rn = row_of(ELEM, nb);
    if (slot_of(rn, b) >= 0) {
      CODE.assign("TUYAU2");
      return Verdict::answered;
    }
    TRI[0] = ks + 1;
    double *p = COOR + 3 * (scratch - 1);
    const double *x1 = at(COOR, f[0]), *x2 = at(COOR, f[1]), *x3 = at(COOR, f[2]);
    if (v.ball) {
      const double u1 = orient(f[2], b, a, f[0]), u2 = orient(f[0], b, a, f[1]), u3 = orient(f[1], b, a, f[2]);
      const double s = u1 + u2 + u3;
      for (int c = 0; c < 3; ++c) p[c] = (u3 * x1[c] + u1 * x2[c] + u2 * x3[c]) / s;
    } else {
      for (int c = 0; c < 3; ++c) p[c] = (w[0] * x1[c] + w[1] * x2[c] + w[2] * x3[c]) / det;
      const double *pa = at(COOR, a), *pb = at(COOR, b);
      const double len = qv::dist3(pa, pb);
      double step[3];
      for (int c = 0; c < 3; ++c) step[c] = 0.0015 * (pb[c] - pa[c]) / len;
      double ratio = orient(f[0], f[1], f[2], scratch) / det;
      if (ratio <= 1e-4) {
        CODE.assign("TUYDEB");
        return Verdict::answered;
      }
      for (int guard = 0; guard < 100000; ++guard) {
        const double saved[3] = {p[0], p[1], p[2]};
        for (int c = 0; c < 3; ++c) p[c] += step[c];
        const double trial = orient(f[0], f[1], f[2], scratch) / det;
        if (std::fabs(trial) < 0.9995 * std::fabs(ratio)) {
          ratio = trial;
          continue;
        }
        std::copy_n(saved, 3, p);
        break;
      }
    }
    double W[4];
    for (int j = 0; j < 4; ++j) W[j] = replaced(e, j, scratch);
    int apex_slot = -1;
    for (int s = 0; s < 4; ++s)
      if (slot_of(row, rn[s]) < 0) apex_slot = s;
    if (apex_slot < 0) return Verdict::reject;
    const kint apex = rn[apex_slot];
    // Step 8: the crossing clearly off the face, a 2-3 flip of it. As
    // written this never fires: P is an affine combination of the exit
    // face's three vertices (its weights sum to 1), so W[ks], the volume
    // of that face with P, is 0 up to rounding and never above the
    // threshold (outside the ball search the ratio test above has already
    // answered "TUYDEB" for such a P). Neither the flip nor the 3108 below
    // is reached; the computation is kept as it stands, not replaced by a
    // variant of our own.
    if (std::fabs(W[ks]) > v.flip_volume && flips < kMaxFlips) {
      r.m_farski.IF1 = f[0];
      r.m_farski.IF2 = f[1];
      r.m_farski.IF3 = f[2];
      const double eps = r.m_volbd.EPSVOL;
      r.m_volbd.EPSVOL = 0.001;
      kint ok = 0;
      tet_eval_face_flip(k, COOR, a, apex, v.flip_factor, ok);
      r.m_volbd.EPSVOL = eps;
      if (ok == 1) {
        if (NE > nemax - 10) {
          r.m_utvor1.CODERR = 3108;
          r.m_utvor4.LPLMEM = true;
          return Verdict::stop;
        }
        const kint pair[2] = {e, nb};
        mod2d3(k, pair, ELEM, NEIG, NE, VELEM);
        ++flips;
        return Verdict::flipped;
      }
    }
    if (!v.ball) {
      CODE.assign("TUYDEB");
      return Verdict::answered;
    }
    // Step 9: the crossing strictly inside the face from both sides.
    for (int j = 0; j < 4; ++j)
      if (j != ks && !(W[j] > 0)) return Verdict::reject;
    for (int j = 0; j < 4; ++j)
      if (j != apex_slot && !(replaced(nb, j, scratch) > 0)) return Verdict::reject;
    CODE.assign("TUYDEB");
    return Verdict::answered;
  }

  void nothing(kint code) {
    n = 0;
    r.m_utvor1.CODERR = code;
    CODE.assign(kPipeNone);
  }
};

// ALPHA as found, on every way out.
struct AlphaGuard {
  double &alpha;
  double saved;
  explicit AlphaGuard(double &a) : alpha(a), saved(a) {}
  ~AlphaGuard() { alpha = saved; }
  AlphaGuard(const AlphaGuard &) = delete;
  AlphaGuard &operator=(const AlphaGuard &) = delete;
};

}  // namespace

void ttyaud(const kint &k, const kint &A0, const kint &FIRST_NEW, kint *ELEM, kint *NEIG, double *COOR, kint &NE,
            const kint &SCRATCH, const kint *SEG, kint *L, kint &n, const kint &CAPACITY, const kint &NEMAX,
            kint *VELEM, kstatus &CODE, kint *TRI, kint *MARK, kint &STAMP) {
  KernelRecord &r = tet_sd_record(k);
  AlphaGuard guard(r.m_change.ALPHA);
  Search s{k, r, kBall, ELEM, NEIG, COOR, NE, SCRATCH, SEG[0], SEG[1], L, n, CAPACITY, NEMAX, VELEM, CODE, TRI};
  s.a0 = A0;
  s.first_new = FIRST_NEW;
  kint ball[kLocal];
  const kint room = std::min(CAPACITY, kLocal);
  kint start = VELEM[SEG[0] - 1];
  for (kint pass = 0;;) {
    kint count = 0, out = 0;
    tet_find_edge_in_ball(k, SEG[0], SEG[1], ELEM, nullptr, NEIG, ball, count, room, start, out, MARK, STAMP);
    if (out > 0) {
      L[0] = out;
      n = 1;
      CODE.assign(kExiste);
      return;
    }
    if (out == -1) count = static_cast<kint>(static_cast<double>(count) / 1.2);
    bool restart = false;
    for (kint i = 0; i < count && !restart; ++i) {
      const kint e = ball[i];
      if (e <= 0 || slot_of(row_of(ELEM, e), SEG[0]) < 0) {
        s.nothing(9998);
        if (s.tracing()) r.m_utvor4.LWARNI = true;
        return;
      }
      switch (s.candidate(e, i + 1 == count)) {
        case Verdict::answered:
        case Verdict::stop:
          return;
        case Verdict::flipped:
          restart = true;
          break;
        case Verdict::reject:
          break;
      }
    }
    if (restart) {
      start = VELEM[SEG[0] - 1];
      pass = 0;
      continue;
    }
    ++pass;
    if (pass >= 4 || count == 0) {
      s.nothing(9998);
      if (s.tracing()) r.m_utvor4.LWARNI = true;
      return;
    }
    start = ball[std::max<kint>(1, count / pass) - 1];
    r.m_change.ALPHA *= 0.125;
  }
}

void tuyinf(const kint &k, kint *ELEM, kint *NEIG, double *COOR, kint &NE, const kint &SCRATCH, const kint *SEG,
            kint *L, kint &n, const kint &CAPACITY, const kint &NEMAX, kint *VELEM, kstatus &CODE, kint *TRI) {
  KernelRecord &r = tet_sd_record(k);
  AlphaGuard guard(r.m_change.ALPHA);
  Search s{k, r, kWhole, ELEM, NEIG, COOR, NE, SCRATCH, SEG[0], SEG[1], L, n, CAPACITY, NEMAX, VELEM, CODE, TRI};
  bool rejected_last = false, seen = false;
  for (kint e = 1; e <= NE; ++e) {
    const kint *row = row_of(ELEM, e);
    if (row[0] <= 0 || slot_of(row, SEG[0]) < 0) continue;
    seen = true;
    if (slot_of(row, SEG[1]) >= 0) {
      L[0] = e;
      n = 1;
      CODE.assign(kExiste);
      return;
    }
    switch (s.candidate(e, false)) {
      case Verdict::answered:
      case Verdict::stop:
        return;
      case Verdict::flipped:
        e = 0;  // from element 1 again
        rejected_last = false;
        break;
      case Verdict::reject:
        rejected_last = true;
        break;
    }
  }
  s.nothing(9998);
  s.trace(KernelLine().text(seen ? " tuyinf 2 " : " tuyinf 1, jamais trouve ").integer(r.m_utvor1.CODERR));
  if (s.tracing() || rejected_last) r.m_utvor4.LWARNI = true;
}

}  // namespace qv::tetra
