/*
 * Replaces two tetrahedra that share a face by three around a new edge, and measures element sets
 * and edge shells. Elements are 1-based rows of four vertices in ELEM; slot j of the matching NEIG
 * row is the element across the face opposite vertex j, with 0 for none. Both two-to-three flips
 * choose the new rows, hand them to one shared relinking step, then update NE and VELEM
 * themselves. The first vertex of a row may carry a minus sign, so it is read through its absolute
 * value.
 */
#include "tetra/kernel/operators/tet_flips.h"

#include <cmath>
#include <cstdlib>

#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/kernel/operators/tet_shell_drivers.h"
#include "tetra/kernel/messages/units.h"

namespace qv::tetra {
namespace {

using geom::vertex;

kint *row_of(kint *A, kint e) { return A + 4 * (e - 1); }

// Vertex order is ignored, because two elements list their common face differently. The one-way
// test is enough as long as the three vertices are distinct.
bool same_face(const kint *x, const kint *y) {
  for (int i = 0; i < 3; ++i)
    if (y[0] != x[i] && y[1] != x[i] && y[2] != x[i]) return false;
  return true;
}

// The old elements replaced by the new rows (written into `ids`): the new
// elements are linked to each other by their shared faces and to the outer
// neighbours of the old ones, whose back links are redirected by face.
void replace(kint *ELEM, kint *NEIG, const kint *old, int nold, const kint (*rows)[4], const kint *ids,
             int nnew) {
  struct Outer {
    kint v[3], nb;
  };
  // The outer faces are saved before any row is written, since ids reuses old element numbers. Two
  // elements sharing one face leave 2 * 4 - 2 = 6 entries.
  Outer outer[8];
  int nouter = 0;
  for (int o = 0; o < nold; ++o) {
    const kint *r = row_of(ELEM, old[o]);
    const kint *nr = row_of(NEIG, old[o]);
    for (int j = 0; j < 4; ++j) {
      bool inner = false;
      for (int p = 0; p < nold; ++p) inner = inner || nr[j] == old[p];
      if (inner || nouter == 8) continue;
      Outer &f = outer[nouter++];
      for (int i = 0, m = 0; i < 4; ++i)
        if (i != j) f.v[m++] = std::llabs(r[i]);
      f.nb = nr[j];
    }
  }
  // The rows are stored as given, so a minus sign on an old first vertex survives only if the
  // caller put it in rows.
  for (int t = 0; t < nnew; ++t)
    for (int j = 0; j < 4; ++j) row_of(ELEM, ids[t])[j] = rows[t][j];
  for (int t = 0; t < nnew; ++t) {
    kint *nrow = row_of(NEIG, ids[t]);
    for (int j = 0; j < 4; ++j) {
      kint face[3];
      for (int i = 0, m = 0; i < 4; ++i)
        if (i != j) face[m++] = rows[t][i];
      nrow[j] = 0;
      bool found = false;
      // A face held by another new element is interior and links to it; only a face not found
      // there is looked up among the saved outer ones.
      for (int u = 0; u < nnew && !found; ++u) {
        if (u == t) continue;
        const kint *r = rows[u];
        bool holds = true;
        for (kint v : face) holds = holds && (r[0] == v || r[1] == v || r[2] == v || r[3] == v);
        if (holds) nrow[j] = ids[u], found = true;
      }
      for (int o = 0; o < nouter && !found; ++o) {
        if (!same_face(outer[o].v, face)) continue;
        found = true;
        nrow[j] = outer[o].nb;
        // A boundary face keeps its 0 link and has no neighbour row to redirect.
        if (outer[o].nb == 0) continue;
        const kint *orow = row_of(ELEM, outer[o].nb);
        for (int s = 0; s < 4; ++s) {
          const kint v = std::llabs(orow[s]);
          // The neighbour's one vertex outside the face marks the slot whose link crosses that
          // face.
          if (v != face[0] && v != face[1] && v != face[2]) row_of(NEIG, outer[o].nb)[s] = ids[t];
        }
      }
    }
  }
}

// The cosine of the angle between q - p and the unit vector u.
double cosine(const double *p, const double *q, const double *u) {
  const double w[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
  return (w[0] * u[0] + w[1] * u[1] + w[2] * u[2]) / std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
}

// If either cosine is positive the larger one is the bar, otherwise the smaller magnitude: (0.2,
// -0.5) gives 0.2 and (-0.3, -0.6) gives 0.3. The bar is thus not negative.
double threshold(double c, double d) {
  if (c > 0 || d > 0) return c > d ? c : d;
  return std::fabs(c) < std::fabs(d) ? std::fabs(c) : std::fabs(d);
}

}  // namespace

namespace flip {
// Returns the face so that (face, row[j]) has the orientation of row. For row (a, b, c, d) and j =
// 2, one exchange is odd, so (a, b, d) becomes (b, a, d).
void face_opposite(const kint *row, int j, kint *face) {
  for (int i = 0, m = 0; i < 4; ++i)
    if (i != j) face[m++] = std::llabs(row[i]);
  // Moving slot j last takes 3 - j exchanges.
  if ((3 - j) % 2) {
    const kint t = face[0];
    face[0] = face[1];
    face[1] = t;
  }
}
}  // namespace flip

void mod2d3(const kint &k, const kint *PAIR, kint *ELEM, kint *NEIG, kint &NE, kint *VELEM) {
  tet_sd_record(k).m_no2facemo.NAME.assign("MOD2D3");
  const kint e1 = PAIR[0], e2 = PAIR[1];
  const kint *r1 = row_of(ELEM, e1), *r2 = row_of(ELEM, e2);
  int j1 = 0, j2 = 0;
  while (j1 < 4 && row_of(NEIG, e1)[j1] != e2) ++j1;
  while (j2 < 4 && row_of(NEIG, e2)[j2] != e1) ++j2;
  // Without links in both directions the pair shares no usable face, and the mesh is left as it
  // was.
  if (j1 == 4 || j2 == 4) return;
  kint lig[3];
  flip::face_opposite(r1, j1, lig);
  const kint l = lig[0], i = lig[1], g = lig[2], h = std::llabs(r1[j1]), f = std::llabs(r2[j2]);
  const kint n = NE + 1;
  const kint old[2] = {e1, e2};
  // The three elements surround the new edge hf, one for each edge of the old common face (l, i,
  // g).
  const kint rows[3][4] = {{l, h, f, g}, {g, h, f, i}, {i, h, f, l}};
  const kint ids[3] = {e1, e2, n};
  replace(ELEM, NEIG, old, 2, rows, ids, 3);
  NE = n;
  // Each vertex must point to an element that holds it; i is absent from the new e1, so it gets
  // e2.
  for (kint v : {h, f, l, g}) VELEM[v - 1] = e1;
  VELEM[i - 1] = e2;
}

void tet_flip_3_2(const kint &k, const kint *, const kint *L, const kint *EDGE, kint *ELEM, kint *NEIG,
                  kint *VELEM) {
  tet_shell_update_3_2(k, L, EDGE, ELEM, NEIG, 0, VELEM);
}

void rod2d3(const kint &k, const kint *PAIR, kint *ELEM, kint *NEIG, kint &NE, kint *VELEM) {
  const kint e = PAIR[0], f = PAIR[1];
  const kint *re = row_of(ELEM, e), *rf = row_of(ELEM, f);
  const kint *ne = row_of(NEIG, e), *nf = row_of(NEIG, f);
  // The flip expects the common face opposite slot 0 of e and slot 3 of f, and a neighbour across
  // slot 1 of both. Otherwise it raises the error state and returns with the mesh unchanged; the
  // messages appear only for a negative IMPRE.
  if (ne[0] != f || nf[3] != e || ne[1] == 0 || nf[1] == 0) {
    KernelRecord &r = tet_sd_record(k);
    r.m_utvor1.CODERR = 9999;
    r.m_utvor4.LERROR = true;
    r.m_utvor6.NAMERR.assign("ROD2D3");
    if (r.m_utvor1.IMPRE < 0) {
      const kint unit = r.m_utvor1.IMPRIM;
      if (ne[1] == 0) tet_unit_write(k, unit, KernelLine().text(" Rod2d3 vois(2,iel1) ").integer(e).integer(ne[1]).view());
      if (nf[1] == 0) tet_unit_write(k, unit, KernelLine().text(" Rod2d3 vois(2,iel2) ").integer(f).integer(nf[1]).view());
      tet_unit_write(k, unit,
                     KernelLine()
                         .text(" rod2d3, appele par ")
                         .text(r.m_no2facemo.NAME.view())
                         .integer(re[0])
                         .integer(rf[3])
                         .view());
      tet_unit_write(k, unit, KernelLine().integer(e).integer(f).view());
      for (const kint *row : {re, rf})
        tet_unit_write(k, unit, KernelLine().integer(row[0]).integer(row[1]).integer(row[2]).integer(row[3]).view());
    }
    return;
  }
  const kint p = std::llabs(re[0]), c = re[1], d = re[2], q = re[3], s = rf[3];
  const kint n = NE + 1;
  const kint old[2] = {e, f};
  // The new edge is ps. The middle row takes the new number n, while f keeps the row (p, c, d, s).
  const kint rows[3][4] = {{q, p, s, c}, {d, p, s, q}, {p, c, d, s}};
  const kint ids[3] = {e, n, f};
  replace(ELEM, NEIG, old, 2, rows, ids, 3);
  NE = n;
  // The caller turns f's first two links back.
  kint *nr = row_of(NEIG, f);
  // Relinking left the neighbour over (c, d, s) in slot 0 and n in slot 1. After the exchange
  // these two links no longer match f's vertex order until the caller restores them.
  const kint t = nr[0];
  nr[0] = nr[1];
  nr[1] = t;
  for (kint v : {p, s, q, c}) VELEM[v - 1] = e;
  VELEM[d - 1] = f;
}

// For volumes 2, -1 and -3 this gives VMIN = -3, VNEG = 4 and QWORST = -1. An empty list gives
// three zeros.
void tet_ball_volume_quality(const kint &k, const kint *L, const kint &n, const kint *ELEM, const double *COOR,
                             double &VMIN, double &VNEG, double &QWORST) {
  VMIN = VNEG = QWORST = 0;
  if (n < 1) return;
  const double eps = tet_sd_record(k).m_volbd.EPSVOL;
  auto value = [&](kint i) {
    const kint *r = ELEM + 4 * (L[i - 1] - 1);
    if (i == 1) return tet_element_volume_sorted(k, r, COOR);
    return geom::orient_points(vertex(COOR, std::llabs(r[0])), vertex(COOR, r[1]), vertex(COOR, r[2]),
                               vertex(COOR, r[3]));
  };
  for (kint i = 1; i <= n; ++i) {
    const double v = value(i);
    // A NaN volume is taken on purpose: later comparisons with it are false, so it stays in VMIN
    // and leads to QWORST = -1 below.
    if (i == 1 || v < VMIN || std::isnan(v)) VMIN = v;
    if (v <= 0) VNEG += std::fabs(v);
  }
  if (!(VMIN >= 0)) {
    QWORST = -1;
    return;
  }
  const kint *first = ELEM + 4 * (L[0] - 1);
  QWORST = tet_element_shape_quality_sorted(k, first, COOR);
  for (kint i = 2; i <= n; ++i) {
    const kint *r = ELEM + 4 * (L[i - 1] - 1);
    const double v = value(i);
    // Larger is worse here; a volume not above EPSVOL gets a fixed large value instead of a
    // division by almost nothing.
    const double q =
        v > eps ? geom::shape_scale(vertex(COOR, std::llabs(r[0])), vertex(COOR, r[1]), vertex(COOR, r[2]),
                                    vertex(COOR, r[3])) /
                      v
                : 100000.0;
    if (q > QWORST) QWORST = q;
  }
}

// Looks for a shell vertex lying more nearly on the prolongation of AB than C and D do. RESULT is
// the position i in L when it is found at A, -i at B, and 0 when there is none or jordon fails.
void poicoq(const kint &k, kint *ELEM, kint *NEIG, const kint *, const kint *, const double *COOR, const kint *,
            const kint *, kint *L, const kint &CAPACITY, const kint &A, const kint &B, const kint &C, const kint &D,
            const kint &n, const kint *, kint &RESULT) {
  KernelRecord &r = tet_sd_record(k);
  r.m_no2facemo.NAME.assign("POICOQ");
  RESULT = 0;
  const double *pa = vertex(COOR, A), *pb = vertex(COOR, B), *pc = vertex(COOR, C), *pd = vertex(COOR, D);
  // u points from B to A, so a positive cosine at A means beyond A; the end B uses the opposite
  // direction. A and B must not coincide, or the division by len breaks down.
  double u[3] = {pa[0] - pb[0], pa[1] - pb[1], pa[2] - pb[2]};
  const double len = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
  for (double &x : u) x /= len;
  const double minus_u[3] = {-u[0], -u[1], -u[2]};
  const double at_a = threshold(cosine(pa, pc, u), cosine(pa, pd, u));
  const double at_b = threshold(cosine(pb, pc, minus_u), cosine(pb, pd, minus_u));
  kint count = n;
  jordon(k, ELEM, NEIG, nullptr, L, CAPACITY, count, A, B);
  if (r.m_utvor4.LERROR) return;
  for (kint i = 1; i <= count; ++i) {
    // Only slot 3 is examined, so the search depends on the vertex order of the rows after the
    // jordon call.
    const kint w = row_of(ELEM, L[i - 1])[3];
    if (w == C || w == D) continue;
    const double *pw = vertex(COOR, w);
    // The first vertex to pass ends the search, and A is tested before B, so a vertex passing at
    // both ends is reported as i.
    if (cosine(pa, pw, u) > at_a) {
      RESULT = i;
      return;
    }
    if (cosine(pb, pw, minus_u) > at_b) {
      RESULT = -i;
      return;
    }
  }
}

}  // namespace qv::tetra
