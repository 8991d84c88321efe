/*
 * Rewrites tetrahedra in place when a vertex is added or removed, and searches a point list for
 * the one nearest a stored position. The splits and the merge rest on one rule: NEIG slot j names
 * the element across the face opposite vertex slot j, so both rows are permuted together. They
 * test first and link afterwards, so a refusal leaves the connectivity as it was, apart from the
 * slot order in the merge. Once the new rows stand, outer neighbours are relinked and VELEM is
 * moved off elements that lost a vertex.
 */
#include "tetra/kernel/mesh/tet_element_split.h"

#include <algorithm>
#include <cmath>

#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/geometry/tet_orient.h"

namespace qv::tetra {
namespace {

kint *row_of(kint *A, kint e) { return A + 4 * (e - 1); }

// In NEIG row `e`, the first entry naming `from` now names `to` (or every
// one when `all`).
void relink(kint *NEIG, kint e, kint from, kint to, bool all = false) {
  // Neighbour 0 is the mesh boundary and has no row to update.
  if (e <= 0) return;
  kint *n = row_of(NEIG, e);
  for (int j = 0; j < 4; ++j)
    if (n[j] == from) {
      n[j] = to;
      if (!all) return;
    }
}

}  // namespace

void tet_split_element_at_centroid(const kint &k, double *COOR, kint *ELEM, kint *NEIG, kint &NE,
                                   const kint &NEMAX, const kint &P, const kint &, const kint &E, kint *VELEM,
                                   kint &STATUS) {
  STATUS = 1;
  // Tested here as well as in the call below, so that a full element array returns before COOR is
  // written.
  if (NEMAX - 10 < NE) return;
  const kint *row = row_of(ELEM, E);
  for (int i = 0; i < 3; ++i) {
    double sum = 0;
    for (int j = 0; j < 4; ++j) sum += COOR[3 * (row[j] - 1) + i];
    COOR[3 * (P - 1) + i] = sum * 0.25;
  }
  tet_split_element_at_point(k, COOR, ELEM, NEIG, NE, NEMAX, P, E, VELEM, STATUS);
}

void tet_split_element_at_point(const kint &k, const double *COOR, kint *ELEM, kint *NEIG, kint &NE,
                                const kint &NEMAX, const kint &P, const kint &E, kint *VELEM, kint &STATUS) {
  STATUS = 1;
  if (NEMAX - 10 < NE) return;
  kint *row = row_of(ELEM, E);
  const kint a1 = row[0], a2 = row[1], a3 = row[2], a4 = row[3];
  // A flat parent could never give four parts above EPSVOL, so its parts need only be
  // non-negative.
  const double tau = tet_orient4_sorted(k, COOR, a1, a2, a3, a4) != 0 ? tet_sd_record(k).m_volbd.EPSVOL : 0.0;
  const kint parts[4][4] = {{a1, a2, a3, P}, {a1, a2, P, a4}, {a1, P, a3, a4}, {P, a2, a3, a4}};
  for (const auto &p : parts)
    if (tet_orient4_sorted(k, COOR, p[0], p[1], p[2], p[3]) < tau) return;

  const kint ne = NE;
  kint *nr = row_of(NEIG, E);
  const kint o1 = nr[0], o2 = nr[1], o3 = nr[2], o4 = nr[3];
  // Each part is the parent row with one vertex replaced by P, which keeps the orientation. The
  // parent's neighbour stays in the slot of P: E keeps the face (a1, a2, a3) and with it o4.
  const kint rows[4][8] = {
      {a1, a2, a3, P, ne + 3, ne + 2, ne + 1, o4},
      {a1, a2, P, a4, ne + 3, ne + 2, o3, E},
      {a1, P, a3, a4, ne + 3, o2, ne + 1, E},
      {P, a2, a3, a4, o1, ne + 2, ne + 1, E},
  };
  const kint ids[4] = {E, ne + 1, ne + 2, ne + 3};
  for (int t = 0; t < 4; ++t)
    for (int j = 0; j < 4; ++j) {
      row_of(ELEM, ids[t])[j] = rows[t][j];
      row_of(NEIG, ids[t])[j] = rows[t][4 + j];
    }
  // o4 needs no change, since it still borders E; the other three now border new elements.
  relink(NEIG, o3, E, ne + 1);
  relink(NEIG, o2, E, ne + 2);
  relink(NEIG, o1, E, ne + 3);
  // E still holds a1, a2 and a3, so their VELEM entries stay valid; only a4 has left it.
  VELEM[a4 - 1] = ne + 3;
  VELEM[P - 1] = ne + 3;
  NE = ne + 3;
  STATUS = 0;
}

void tet_merge_four_element_ball(const kint &, kint *ELEM, kint *NEIG, const kint &, const kint &V,
                                 const kint &, const kint *BALL, kint *VELEM, kint &STATUS) {
  STATUS = 0;
  // The even orders that bring each slot of V last.
  static constexpr int kTurn[4][4] = {{1, 3, 2, 0}, {0, 2, 3, 1}, {0, 3, 1, 2}, {0, 1, 2, 3}};
  int slot[4];
  // All four slots are found before any row is turned, so a BALL element without V returns with
  // nothing changed.
  for (int i = 0; i < 4; ++i) {
    const kint *r = row_of(ELEM, BALL[i]);
    slot[i] = -1;
    for (int j = 0; j < 4; ++j)
      if (r[j] == V) slot[i] = j;
    if (slot[i] < 0) return;
  }
  // With V last in each row, slot 3 of NEIG is the neighbour outside the ball and slots 0 to 2
  // lead to other ball elements.
  for (int i = 0; i < 4; ++i) {
    kint *r = row_of(ELEM, BALL[i]), *n = row_of(NEIG, BALL[i]);
    const kint rv[4] = {r[0], r[1], r[2], r[3]}, nv[4] = {n[0], n[1], n[2], n[3]};
    for (int j = 0; j < 4; ++j) {
      r[j] = rv[kTurn[slot[i]][j]];
      n[j] = nv[kTurn[slot[i]][j]];
    }
  }
  const kint f = BALL[0];
  kint *fr = row_of(ELEM, f);
  const kint b1 = fr[0], b2 = fr[1], b3 = fr[2];
  const kint *second = row_of(ELEM, BALL[1]);
  kint x = 0;
  // The second element shares two of its outer vertices with the first; the one left over is the
  // fourth corner of the merged element.
  for (int j = 0; j < 3; ++j)
    if (second[j] != b1 && second[j] != b2 && second[j] != b3) x = second[j];
  // Two of the four on the same vertices: no ball to merge.
  if (x == 0) return;
  // An outer neighbour already shares three vertices with the merged element, so equal sums mean
  // the same fourth vertex: with face (2, 5, 7) and x = 9, a neighbour (2, 5, 7, v) reaches 23
  // only for v = 9. Merging would then create the same element twice.
  const kint sum = b1 + b2 + b3 + x;
  for (int i = 0; i < 4; ++i) {
    const kint y = row_of(NEIG, BALL[i])[3];
    if (y == 0) continue;
    const kint *yr = row_of(ELEM, y);
    if (yr[0] + yr[1] + yr[2] + yr[3] == sum) return;
  }

  fr[3] = x;
  for (kint w : {b1, b2, b3, x}) VELEM[w - 1] = f;
  VELEM[V - 1] = 0;
  kint *fn = row_of(NEIG, f);
  // Slot 3 already holds the neighbour across (b1, b2, b3). The others stay 0 where the loop below
  // finds the mesh boundary.
  fn[0] = fn[1] = fn[2] = 0;
  // Faces of f holding x, opposite slots 1, 2, 3: sum, smallest, largest.
  const kint faces[3][3] = {{b2, b3, x}, {b1, b3, x}, {b1, b2, x}};
  // Sum, smallest and largest fix the middle vertex too, so faces compare equal in any vertex
  // order: (4, 9, 6) and (6, 4, 9) both give 19, 4, 9.
  auto key = [](kint p, kint q, kint r, kint out[3]) {
    out[0] = p + q + r;
    out[1] = std::min({p, q, r});
    out[2] = std::max({p, q, r});
  };
  for (int i = 1; i < 4; ++i) {
    const kint d = BALL[i];
    const kint y = row_of(NEIG, d)[3];
    if (y != 0) {
      const kint *dr = row_of(ELEM, d);
      kint kd[3];
      key(dr[0], dr[1], dr[2], kd);
      for (int j = 0; j < 3; ++j) {
        kint kf[3];
        key(faces[j][0], faces[j][1], faces[j][2], kf);
        if (kf[0] == kd[0] && kf[1] == kd[1] && kf[2] == kd[2]) {
          fn[j] = y;
          kint *yn = row_of(NEIG, y);
          for (int s = 0; s < 4; ++s)
            if (yn[s] > 0 && yn[s] == d) yn[s] = f;
        }
      }
    }
    // A first word of 0 marks the row as free. It is cleared last because the face key above reads
    // it; NE does not shrink.
    row_of(ELEM, d)[0] = 0;
  }
  STATUS = 1;
}

void tet_find_coincident_point(const kint &k, const double *PTS, const kint &M, kint &INDEX, kint &NOTFOUND) {
  NOTFOUND = 1;
  if (M < 1) return;
  const KernelRecord &r = tet_sd_record(k);
  const double px = r.m_sittes.P1, py = r.m_sittes.P2, pz = r.m_sittes.P3;
  double best = 1.0e30;
  kint found = 0;
  for (kint i = 1; i <= M; ++i) {
    const double *q = PTS + 3 * (i - 1);
    const double d = (px - q[0]) * (px - q[0]) + (py - q[1]) * (py - q[1]) + (pz - q[2]) * (pz - q[2]);
    // Written as a negation so that a distance that is not a number is skipped too; on equal
    // distances the earlier point stays.
    if (!(d < best)) continue;
    // Squared distance, hence 0.1. The first point this close wins even if a later one is closer:
    // distances 0.09 at point 2 and 0 at point 5 give INDEX 2.
    if (d < 0.01) {
      INDEX = i;
      NOTFOUND = 0;
      return;
    }
    best = d;
    found = i;
  }
  if (found != 0) {
    INDEX = found;
    NOTFOUND = 0;
  }
}

void cr6tet(const kint &k, const double *COOR, kint *ELEM, kint *NEIG, kint &NE, const kint &NEMAX,
            const kint &P, const kint *, const kint &E1, const kint &E2, kint *VELEM, kint &FAIL) {
  if (NEMAX - 10 < NE) {
    FAIL = 1;
    return;
  }
  int j1 = -1, j2 = -1;
  for (int j = 3; j >= 0; --j) {
    if (row_of(NEIG, E1)[j] == E2) j1 = j;
    if (row_of(NEIG, E2)[j] == E1) j2 = j;
  }
  // FAIL keeps its incoming value here, so a caller has to look at LERROR as well.
  if (j1 < 0 || j2 < 0) {
    KernelRecord &r = tet_sd_record(k);
    r.m_utvor1.CODERR = 9999;
    r.m_utvor6.NAMERR.assign("CR6TET");
    r.m_utvor4.LERROR = true;
    return;
  }
  // Row j: slot j first, then the other three keeping the orientation.
  static constexpr int kFace[4][4] = {{0, 1, 2, 3}, {1, 2, 0, 3}, {2, 0, 1, 3}, {3, 0, 2, 1}};
  const int *f1 = kFace[j1], *f2 = kFace[j2];
  const kint *r1 = row_of(ELEM, E1), *n1 = row_of(NEIG, E1);
  const kint *r2 = row_of(ELEM, E2), *n2 = row_of(NEIG, E2);
  const kint a1 = r1[f1[0]], c2 = r1[f1[1]], c3 = r1[f1[2]], c4 = r1[f1[3]];
  const kint o2 = n1[f1[1]], o3 = n1[f1[2]], o4 = n1[f1[3]];
  const kint a2 = r2[f2[0]];
  const kint e[3] = {r2[f2[1]], r2[f2[2]], r2[f2[3]]}, m[3] = {n2[f2[1]], n2[f2[2]], n2[f2[3]]};
  // E2's face rotated so that its last vertex is c4: (d2, d3, d4) from
  // (e2, e3, e4), (e4, e2, e3) or (e3, e4, e2).
  static constexpr int kRotation[3][3] = {{0, 1, 2}, {2, 0, 1}, {1, 2, 0}};
  // Seen from E2 the shared face runs the other way, so once c4 is last, d2 is c3 and d3 is c2.
  // With (c2, c3, c4) = (5, 6, 7) and E2's face (7, 6, 5), rotation 2 gives d2 = 6, d3 = 5. The
  // links in the rows below rely on this match.
  const int rotation = e[2] == c4 ? 0 : e[1] == c4 ? 1 : e[0] == c4 ? 2 : -1;
  if (rotation < 0) {
    FAIL = 1;
    return;
  }
  const int *o = kRotation[rotation];
  const kint d2 = e[o[0]], d3 = e[o[1]];
  const kint p2 = m[o[0]], p3 = m[o[1]], p4 = m[o[2]];

  const kint ne = NE;
  const kint rows[6][8] = {
      {a1, P, c3, c4, ne + 4, o2, ne + 2, ne + 1}, {a1, c2, c3, P, ne + 3, E1, ne + 2, o4},
      {a1, c2, P, c4, E2, E1, o3, ne + 1},         {a2, P, d3, c4, ne + 2, p2, ne + 4, ne + 3},
      {a2, d2, d3, P, ne + 1, E2, ne + 4, p4},     {a2, d2, P, c4, E1, E2, p3, ne + 3},
  };
  // All six are measured before the first store, so a refusal leaves the two old elements intact.
  for (const auto &row : rows) {
    // Not above 0, or not a number: refused.
    if (!(tet_element_shape_quality_sorted(k, row, COOR) > 0)) {
      FAIL = 1;
      return;
    }
  }
  const kint ids[6] = {E1, ne + 1, ne + 2, E2, ne + 3, ne + 4};
  for (int t = 0; t < 6; ++t)
    for (int j = 0; j < 4; ++j) {
      row_of(ELEM, ids[t])[j] = rows[t][j];
      row_of(NEIG, ids[t])[j] = rows[t][4 + j];
    }
  // o2 and p2 are left out because E1 and E2 keep those outer faces.
  relink(NEIG, o3, E1, ne + 2, true);
  relink(NEIG, o4, E1, ne + 1, true);
  relink(NEIG, p3, E2, ne + 4, true);
  relink(NEIG, p4, E2, ne + 3, true);
  // The shared vertices are stored twice under their two names, and the later store stands: c2 is
  // also d3 and ends at E2, c3 is also d2 and ends at NE + 3. Both elements hold them.
  for (kint v : {P, a1, c3}) VELEM[v - 1] = E1;
  VELEM[c2 - 1] = ne + 1;
  for (kint v : {a2, d3, c4}) VELEM[v - 1] = E2;
  VELEM[d2 - 1] = ne + 3;
  NE = ne + 4;
  FAIL = 0;
}

}  // namespace qv::tetra
