#include "tetra/kernel/operators/tet_edge_collapse.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/mesh/tet_shell.h"

namespace qv::tetra {
namespace {

constexpr kint kBall = 1024;

kint *row_of(kint *A, kint e) { return A + 4 * (e - 1); }

int slot_of(const kint *row, kint v) {
  for (int j = 0; j < 4; ++j)
    if (row[j] == v) return j;
  return -1;
}

// The ball of a vertex with the flags of its shell elements.
struct Ball {
  kint list[kBall];
  bool shell[kBall];
  kint n = 0;
  void gather(const kint &k, const kint *ELEM, const kint *NEIG, kint v, const kint *VELEM, kint *MARK, kint &STAMP) {
    n = 0;
    if (VELEM[v - 1] >= 1) boulem(k, ELEM, NEIG, v, VELEM[v - 1], list, n, kBall, MARK, STAMP);
    std::fill_n(shell, n, false);
  }
};

// A point's coordinates, put back on every rejection.
struct Saved {
  double *at;
  double x[3];
  explicit Saved(double *p) : at(p), x{p[0], p[1], p[2]} {}
  void restore() const { std::copy_n(x, 3, at); }
};

struct Collapse {
  const kint &k;
  KernelRecord &r;
  std::string_view name;
  kint *ELEM;
  kint *NEIG;
  double *COOR;
  kint *VELEM;

  double *point(kint v) const { return COOR + 3 * (v - 1); }

  // Q of element e as it stands: longest edge x twice the face area / 6V,
  // -|6V| when 6V is not above EPSVOL.
  double quality(kint e) const {
    const kint *row = row_of(ELEM, e);
    const double v6 = tet_element_volume_sorted(k, row, COOR);
    if (!(v6 > r.m_volbd.EPSVOL)) return -std::abs(v6);
    return geom::shape_scale(point(row[0]), point(row[1]), point(row[2]), point(row[3])) / v6;
  }

  // The ball's elements without w keep 0 < Q < bound; the others are
  // flagged as the shell.
  bool acceptable(Ball &ball, kint w, double bound) const {
    for (kint i = 0; i < ball.n; ++i) {
      const kint e = ball.list[i];
      if (slot_of(row_of(ELEM, e), w) >= 0) {
        ball.shell[i] = true;
        continue;
      }
      const double q = quality(e);
      if (!(q > 0 && q < bound)) return false;
    }
    return true;
  }

  void fail() const {
    r.m_utvor1.CODERR = 9999;
    r.m_utvor6.NAMERR.assign(name);
    r.m_utvor4.LERROR = true;
  }

  bool live(kint e) const { return row_of(ELEM, e)[0] != 0; }
  bool holds(kint e, kint x) const { return slot_of(row_of(ELEM, e), x) >= 0; }
  bool names(kint n, kint e) const { return slot_of(row_of(NEIG, n), e) >= 0; }

  enum class Links { sound, refused, broken };

  // Whether v can go onto w without breaking the links. Broken: an outer
  // neighbour of the shell is no live element or does not name its shell
  // element back (the mesh is damaged: 9999). Refused: an outer neighbour
  // holds both ends (it would be deleted too, and its gluing would touch a
  // deleted element), or the two neighbours glued together are one element
  // or already beside each other, or an element of the ball would hold the
  // same four vertices as its neighbour across v. Nearly coincident
  // vertices (a tiny inner shell) give such links; the collapse used to
  // relink deleted elements.
  Links links(const Ball &ball, kint v, kint w) const {
    if (ball.n >= kBall) return Links::refused;  // perhaps cut short: the shell may be incomplete
    for (kint i = 0; i < ball.n; ++i) {
      const kint e = ball.list[i];
      const kint *row = row_of(ELEM, e);
      const int sv = slot_of(row, v), sw = slot_of(row, w);
      if (sv < 0) return Links::broken;
      if (!ball.shell[i]) {
        // e becomes (w, x, y, z); its neighbour across v must not be
        // (x, y, z, w).
        const kint n = row_of(NEIG, e)[sv];
        if (n <= 0) continue;
        if (!live(n)) return Links::broken;
        const int back = slot_of(row_of(NEIG, n), e);
        if (back >= 0 && row_of(ELEM, n)[back] == w) return Links::refused;
        continue;
      }
      if (sw < 0) return Links::broken;
      const kint nv = row_of(NEIG, e)[sv], nw = row_of(NEIG, e)[sw];
      for (kint n : {nv, nw}) {
        if (n <= 0) continue;
        if (!live(n) || !names(n, e)) return Links::broken;
        if (holds(n, v) && holds(n, w)) return Links::refused;
      }
      if (nv > 0 && nw > 0 && (nv == nw || names(nv, nw))) return Links::refused;
    }
    return Links::sound;
  }

  // Checks the links before anything changes: true to go on; false after
  // putting the point back, with 9999 when the mesh is damaged.
  bool links_allow(const Ball &ball, kint v, kint w, const auto &restore) const {
    const Links l = links(ball, v, w);
    if (l == Links::sound) return true;
    restore();
    if (l == Links::broken) fail();
    return false;
  }

  // The neighbour of n that was e becomes m; false when n does not name e
  // or is no live element.
  bool relink(kint n, kint e, kint m) const {
    if (!live(n)) return false;
    kint *nb = row_of(NEIG, n);
    for (int j = 0; j < 4; ++j)
      if (nb[j] == e) {
        nb[j] = m;
        const kint *row = row_of(ELEM, n);
        for (int x = 0; x < 4; ++x) VELEM[row[x] - 1] = n;
        return true;
      }
    return false;
  }

  // v goes onto w: the shell of the ball deleted, its outer neighbours
  // glued, v replaced by w in the rest. `once`: each end must occur exactly
  // once in a shell element.
  void run(const Ball &ball, kint v, kint w, bool once) const {
    for (kint i = 0; i < ball.n; ++i) {
      if (!ball.shell[i]) continue;
      const kint e = ball.list[i];
      kint *row = row_of(ELEM, e);
      const int sv = slot_of(row, v), sw = slot_of(row, w);
      if (sv < 0 || sw < 0 || (once && (std::count(row, row + 4, v) != 1 || std::count(row, row + 4, w) != 1)))
        return fail();
      const kint nv = row_of(NEIG, e)[sv], nw = row_of(NEIG, e)[sw];
      row[0] = 0;
      if (nv > 0 && !relink(nv, e, nw)) return fail();
      if (nw > 0 && !relink(nw, e, nv)) return fail();
    }
    for (kint i = 0; i < ball.n; ++i) {
      const kint e = ball.list[i];
      kint *row = row_of(ELEM, e);
      if (row[0] == 0) continue;
      for (int j = 0; j < 4; ++j) {
        if (row[j] == v) row[j] = w;
        // Every vertex keeps a live element, whatever was deleted around it.
        VELEM[row[j] - 1] = e;
      }
    }
    VELEM[v - 1] = 0;
  }
};

}  // namespace

void tuecoq(const kint &k, kint *ELEM, kint *NEIG, const kint &A, const kint &B, const kint &NPFIX, double *COOR,
            kint *VELEM, const double &QREF, kint *MARK, kint &STAMP) {
  const Collapse c{k, tet_sd_record(k), "TUECOQ", ELEM, NEIG, COOR, VELEM};
  const double bound = 1024 * QREF;
  Ball ball, other;
  for (const auto &[v, w] : {std::pair{A, B}, std::pair{B, A}}) {
    if (v <= NPFIX) continue;
    ball.gather(k, ELEM, NEIG, v, VELEM, MARK, STAMP);
    if (ball.n == 0) continue;
    const Saved saved(c.point(v));
    std::copy_n(c.point(w), 3, c.point(v));
    ++STAMP;
    if (!c.acceptable(ball, w, bound)) {
      saved.restore();
      continue;
    }
    if (!c.links_allow(ball, v, w, [&] { saved.restore(); })) {
      if (c.r.m_utvor4.LERROR) return;
      continue;
    }
    return c.run(ball, v, w, false);
  }
  if (A <= NPFIX || B <= NPFIX) return;
  // Both ends onto a point between them, B leaving the mesh.
  const Saved sa(c.point(A)), sb(c.point(B));
  auto restore = [&] {
    sa.restore();
    sb.restore();
  };
  for (double t : {0.25, 0.5, 0.75}) {
    ball.gather(k, ELEM, NEIG, A, VELEM, MARK, STAMP);
    if (ball.n == 0) return;
    double *pa = c.point(A), *pb = c.point(B);
    for (int i = 0; i < 3; ++i) pa[i] = pb[i] = t * sb.x[i] + (1 - t) * sa.x[i];
    if (!c.acceptable(ball, B, bound)) {
      restore();
      continue;
    }
    other.gather(k, ELEM, NEIG, B, VELEM, MARK, STAMP);
    if (other.n == 0) return restore();
    if (!c.acceptable(other, A, bound)) {
      restore();
      continue;
    }
    if (!c.links_allow(other, B, A, restore)) {
      if (c.r.m_utvor4.LERROR) return;
      continue;
    }
    return c.run(other, B, A, false);
  }
}

void tuekoq(const kint &k, kint *ELEM, kint *NEIG, const kint &A, const kint &B, double *COOR, kint *VELEM,
            kint *MARK, kint &STAMP) {
  const Collapse c{k, tet_sd_record(k), "TUEKOQ", ELEM, NEIG, COOR, VELEM};
  const double eps = c.r.m_volbd.EPSVOL;
  Ball ball;
  ball.gather(k, ELEM, NEIG, A, VELEM, MARK, STAMP);
  if (ball.n == 0) return;
  const Saved saved(c.point(A));
  ++STAMP;
  std::copy_n(c.point(B), 3, c.point(A));
  for (kint i = 0; i < ball.n; ++i) {
    const kint e = ball.list[i];
    const kint *row = row_of(ELEM, e);
    if (slot_of(row, B) >= 0) {
      ball.shell[i] = true;
      MARK[e] = STAMP;
      continue;
    }
    if (!(tet_element_volume_sorted(k, row, COOR) > eps) || !(tet_element_min_face_ratio(k, row, COOR) > eps))
      return saved.restore();
  }
  // Two elements would share two faces: the outer neighbour of a shell
  // element and an element beside it that already meets it across a.
  for (kint i = 0; i < ball.n; ++i) {
    if (!ball.shell[i]) continue;
    const kint e = ball.list[i];
    const int sa = slot_of(row_of(ELEM, e), A);
    if (sa < 0) continue;
    const kint na = row_of(NEIG, e)[sa];
    for (int j = 0; j < 4; ++j) {
      if (j == sa) continue;
      const kint n = row_of(NEIG, e)[j];
      if (n == 0 || MARK[n] == STAMP) continue;
      const int an = slot_of(row_of(ELEM, n), A);
      if (an < 0) continue;
      if (row_of(NEIG, n)[an] == na) return saved.restore();
    }
  }
  // An element and its neighbour across a would hold the same four
  // vertices.
  for (kint i = 0; i < ball.n; ++i) {
    if (ball.shell[i]) continue;
    const kint e = ball.list[i];
    const int sa = slot_of(row_of(ELEM, e), A);
    const kint n = sa < 0 ? 0 : row_of(NEIG, e)[sa];
    if (n <= 0) continue;
    const int back = slot_of(row_of(NEIG, n), e);
    if (back >= 0 && row_of(ELEM, n)[back] == B) return saved.restore();
  }
  if (!c.links_allow(ball, A, B, [&] { saved.restore(); })) return;
  c.run(ball, A, B, true);
}

}  // namespace qv::tetra
