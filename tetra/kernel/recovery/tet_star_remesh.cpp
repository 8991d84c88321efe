#include "tetra/kernel/recovery/tet_star_remesh.h"

#include <algorithm>

#include "common/numerics/vec.h"
#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/mesh/tet_star_links.h"
#include "tetra/kernel/state/m_global_sd.h"

namespace qv::tetra {
namespace {

// Larger cavities are refused: the new elements' side faces must fit the
// session's matching tables.
constexpr kint kMaxCavity = 16383;

// The faces opposite slots 1..4 in positive order seen from that slot.
constexpr int kFace[4][3] = {{1, 2, 3}, {2, 0, 3}, {0, 1, 3}, {0, 2, 1}};

// Six times the signed volume of (a, b, c, d).
double orient(const double *a, const double *b, const double *c, const double *d) {
  double u[3], v[3], w[3], n[3];
  sub3(b, a, u);
  sub3(c, a, v);
  sub3(d, a, w);
  cross3(u, v, n);
  return dot3(n, w);
}

// The new element of boundary face i (0-based) of the row (W, X, Y, Z), the
// point in slot 1: a reused row takes the face as kFace lists it, an
// appended one this order.
constexpr int kAppended[4][3] = {{1, 2, 3}, {0, 3, 2}, {3, 0, 1}, {0, 2, 1}};

}  // namespace

void tet_split_star_cavity(const kint &k, kint *L, const kint &N, kint &NE, const double *COOR, kint *ELEM,
                           kint *NEIG, const kint &MARK, const kint *ELEMENT_MARK, kint &KEPT,
                           kint &FAIL_ELEM, kint &NEW_COUNT) {
  KernelRecord &r = tet_sd_record(k);
  const double eps = r.m_etoile.EPSCON;
  const double p[3] = {r.m_sittes.P1, r.m_sittes.P2, r.m_sittes.P3};
  KEPT = 0, NEW_COUNT = 0, FAIL_ELEM = 0;
  const auto boundary = [&](kint e, int i) {
    const kint n = NEIG[4 * (e - 1) + i];
    return ELEMENT_MARK[std::max<kint>(n, 0)] != MARK;
  };
  const auto at = [&](kint v) { return COOR + 3 * (v - 1); };
  // The test, from the last element to the first; nothing changes before
  // every element has passed.
  for (kint j = N; j >= 1; --j) {
    const kint e = L[j - 1];
    const kint *v = ELEM + 4 * (e - 1);
    bool b[4];
    int count = 0;
    for (int i = 0; i < 4; ++i) count += (b[i] = boundary(e, i));
    for (int i = 0; i < 4; ++i) {
      if (!b[i]) continue;
      // The element with the point in slot i, and for an element of four
      // boundary faces the point's distance to the face's plane.
      const double *x[4] = {at(v[0]), at(v[1]), at(v[2]), at(v[3])};
      x[i] = p;
      const double six = orient(x[0], x[1], x[2], x[3]);
      bool fails = six < eps;
      if (count == 4) {
        double u[3], w[3], n[3];
        sub3(at(v[kFace[i][1]]), at(v[kFace[i][0]]), u);
        sub3(at(v[kFace[i][2]]), at(v[kFace[i][0]]), w);
        cross3(u, w, n);
        fails = six < eps * norm3(n);
      }
      if (fails) {
        FAIL_ELEM = e;
        return;
      }
    }
  }
  // The rows: the reused ones written last, so the parents' vertices and
  // links are read before they are overwritten.
  const kint ne0 = NE;
  for (kint j = 1; j <= N; ++j) {
    const kint e = L[j - 1];
    kint *v = ELEM + 4 * (e - 1), *nb = NEIG + 4 * (e - 1);
    const kint old[4] = {v[0], v[1], v[2], v[3]}, links[4] = {nb[0], nb[1], nb[2], nb[3]};
    int lowest = -1;
    for (int i = 0; i < 4; ++i) {
      if (!boundary(e, i)) continue;
      if (lowest < 0) {
        lowest = i;
        continue;
      }
      const kint a = ++NE;
      kint *row = ELEM + 4 * (a - 1), *link = NEIG + 4 * (a - 1);
      row[0] = e;  // the parent until mjstr4
      for (int c = 0; c < 3; ++c) row[c + 1] = old[kAppended[i][c]];
      link[0] = links[i];
      link[1] = link[2] = link[3] = 0;
    }
    if (lowest < 0) {
      v[0] = 0;
      continue;
    }
    v[0] = e;  // the point's slot, written by mjstr4
    for (int c = 0; c < 3; ++c) v[c + 1] = old[kFace[lowest][c]];
    nb[0] = links[lowest];
    nb[1] = nb[2] = nb[3] = 0;
    L[KEPT++] = e;
  }
  NEW_COUNT = NE - ne0;
  for (kint j = 1; j <= NEW_COUNT; ++j) L[N + j - 1] = ne0 + j;
}

void tet_remesh_cavity_from_point(const kint &k, const kint &POINT, const kint &MARK, kint &NE,
                                  const double *COOR, kint *ELEM, kint *NEIG, kint &RESULT, kint &FAIL_ELEM,
                                  kint *L, const kint &N, kint *ELEMENT_MARK, const kint &NEMAX, kint *VELEM,
                                  kint *MATCH_HEADS) {
  KernelRecord &r = tet_sd_record(k);
  ELEMENT_MARK[0] = -100;
  r.m_etoile.EPSCON = 0.01;
  const double *p = COOR + 3 * (POINT - 1);
  r.m_sittes.P1 = p[0], r.m_sittes.P2 = p[1], r.m_sittes.P3 = p[2];
  RESULT = 0;
  FAIL_ELEM = 0;
  if (N > kMaxCavity) return;
  // The side faces of the new elements must fit the session's tables.
  kint faces = 0;
  for (kint j = 0; j < N; ++j)
    for (int i = 0; i < 4; ++i) faces += ELEMENT_MARK[std::max<kint>(NEIG[4 * (L[j] - 1) + i], 0)] != MARK;
  if (3 * faces > static_cast<kint>(r.m_qhxkor.TABLE1.size())) return;
  if (NE + 2 * N >= NEMAX) {
    RESULT = -1;
    return;
  }
  kint kept = 0, added = 0;
  tet_split_star_cavity(k, L, N, NE, COOR, ELEM, NEIG, MARK, ELEMENT_MARK, kept, FAIL_ELEM, added);
  if (FAIL_ELEM != 0 || kept == 0) return;
  mjstr4(k, ELEM, NEIG, POINT, kept, N, L, added, VELEM, MATCH_HEADS);
  if (r.m_utvor4.LERROR) return;
  RESULT = 1;
}

}  // namespace qv::tetra
