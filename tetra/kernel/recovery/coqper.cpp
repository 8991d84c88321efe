/*
 * Collects the mesh edges that pierce the region bounded by a polygon, as rows (smaller vertex,
 * larger vertex, kind) in CROSS_EDGES. border() turns around each polygon side and tests the
 * opposite edge of every element there, which seeds the list; triangles already closed by a face
 * point go into the face table instead. front() then spreads from each listed edge to the other
 * edges of its shell until nothing new crosses. Both rely on tet_segment_triangle_verdict for the
 * geometry. Failures leave a tag in NAMERR with LERROR or LPLMEM set, which the caller has to test
 * since coqper returns nothing.
 */
#include "tetra/kernel/recovery/coqper.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/numerics/vec.h"
#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/mesh/tet_hash_lookup.h"
#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/kernel/mesh/tet_walks.h"
#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/messages/units.h"
#include "tetra/kernel/recovery/bdarfa.h"
#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/state/m_global_sd.h"

namespace qv::tetra {
namespace {

const double *at(const double *COOR, kint v) { return COOR + 3 * (v - 1); }

// count refers to the caller's CROSS_COUNT, and row j occupies rows[3j-3] to rows[3j-1]. LIST is
// overwritten by each shell walk. COOR is written in slot npmax alone.
struct Piercing {
  const kint &k;
  KernelRecord &r;
  const FaceTable &t;
  kint &entered;
  const kint *req_entries, *req_heads;
  kint req_head_count;
  const kint *polygon;
  kint n;
  const kint *face_points;
  kint nfp;
  double *COOR;
  const kint *VELEM;
  kint npmax;
  const kint *ELEM, *NEIG;
  kint NE;
  kint *LIST;
  kint list_capacity;
  kint *rows;
  kint capacity;
  kint &count;
  kint *MARK;
  kint &STAMP;
  bool centroid_done = false;

  bool debug() const { return r.m_utvor1.IMPRE < 0; }
  void trace(const KernelLine &line) const {
    if (debug()) tet_unit_write(k, KernelUnits::kStandardOutput, line.view());
  }
  bool fail(const char *tag, bool memory = false) {
    // Copies exactly eight characters, so a tag must have at least that many. The constant false
    // result lets callers write return fail(...).
    std::memcpy(kw::NAMERR(r), tag, 8);
    if (memory)
      r.m_utvor4.LPLMEM = true;
    else
      r.m_utvor4.LERROR = true;
    return false;
  }
  bool on_face(kint v) const { return std::find(face_points, face_points + nfp, v) != face_points + nfp; }
  bool listed(kint lo, kint hi) const {
    for (kint j = 1; j <= count; ++j)
      if (rows[3 * j - 3] == lo && rows[3 * j - 2] == hi) return true;
    return false;
  }
  // The shell of (a, b) into LIST, its length; -1 when the edge is absent.
  kint shell(kint a, kint b) {
    // A vertex without a starting element counts as an absent edge too, so -1 covers both cases
    // and differs from a walk that yields length 0.
    kint queued = 0, e = 0;
    const kint start = VELEM[a - 1];
    if (start < 1) return -1;
    tet_find_edge_in_ball(k, a, b, ELEM, nullptr, NEIG, LIST, queued, list_capacity, start, e, MARK, STAMP);
    if (e < 1) return -1;
    kint len = 0;
    tet_edge_shell_checked(k, e, a, b, ELEM, NEIG, len, list_capacity, LIST);
    return len;
  }
  void centroid() {
    if (centroid_done) return;
    double c[3] = {0, 0, 0};
    for (kint i = 0; i < n; ++i)
      for (int d = 0; d < 3; ++d) c[d] += at(COOR, polygon[i])[d];
    // The centroid borrows the last coordinate slot, which must therefore hold no mesh point. It
    // is computed once per Piercing, and not at all for a triangle.
    for (int d = 0; d < 3; ++d) COOR[3 * (npmax - 1) + d] = c[d] / static_cast<double>(n);
    centroid_done = true;
  }
  // The kind of the region's triangle (p, q) crosses, 0 when none.
  kint crossing(kint p, kint q) {
    char verdict = 'V';
    if (n == 3) {
      tet_segment_triangle_verdict(k, COOR, polygon, p, q, verdict);
      return verdict == 'F' ? 1 : 0;
    }
    // A polygon of more than three sides is cut into a fan around the centroid. Triangle i joins
    // it to vertices i and i + 1, wrapping at the end: with n = 5, i = 5 uses polygon[4] and
    // polygon[0]. The kind is -i of the first triangle hit, against 1 for a plain triangle.
    centroid();
    for (kint i = 1; i <= n; ++i) {
      const kint tri[3] = {npmax, polygon[i - 1], polygon[i % n]};
      tet_segment_triangle_verdict(k, COOR, tri, p, q, verdict);
      if (verdict == 'F') return -i;
    }
    return 0;
  }
  // Tests (p, q) and appends it when it crosses: false on a full list.
  bool test(kint p, kint q, bool phase1) {
    // Sorting gives each edge a single spelling, on which listed() and the removal of repetitions
    // depend. test() itself does not look for repeats.
    const kint lo = std::min(p, q), hi = std::max(p, q);
    const kint kind = crossing(lo, hi);
    if (kind == 0) return true;
    if (debug()) {
      // The lookups take their key from IEX1 and IEX2 and serve the traces only; the edge is
      // appended whatever they find.
      r.m_areski.IEX1 = lo, r.m_areski.IEX2 = hi;
      const kint required = lo + hi <= req_head_count ? tet_edge_hash_lookup(k, req_entries, req_heads) : 0;
      const kint boundary = tet_lookup_boundary_edge(k, t.edge_entries, t.edge_heads);
      if (required != 0 || boundary != 0) {
        trace(KernelLine().text(" arete initiale ou cassee ").integer(required).integer(boundary));
        trace(KernelLine().text(phase1 ? " PINCEMENT  AU DEPART A RESOUDRE "
                                       : " PINCEMENT  ENSUITE A RESOUDRE "));
      }
    }
    if (count >= capacity) return fail("COQPER04", true);
    ++count;
    rows[3 * count - 3] = lo, rows[3 * count - 2] = hi, rows[3 * count - 1] = kind;
    return true;
  }
  // The two vertices of element e other than a and b.
  void others(kint e, kint a, kint b, kint &x, kint &y) const {
    x = y = 0;
    for (int j = 0; j < 4; ++j) {
      const kint v = ELEM[4 * (e - 1) + j];
      if (v == a || v == b) continue;
      (x == 0 ? x : y) = v;
    }
  }

  bool border() {
    // Every side of the polygon has to be an edge of the mesh; a missing one ends the whole search
    // with COQPER01.
    for (kint i = 1; i <= n; ++i) {
      const kint a = polygon[i - 1], b = polygon[i % n];
      const kint len = shell(a, b);
      if (len < 0) {
        trace(KernelLine().text("  !!! coqper 1 , arete ").integer(a).integer(b).text(" pas trouvee "));
        trace(KernelLine().text("  !!! coqper 1 , departs ").integer(VELEM[a - 1]).integer(VELEM[b - 1]));
        trace(KernelLine().text("  on a perdu une arete de la peau cassee "));
        return fail("COQPER01");
      }
      for (kint j = 1; j <= len; ++j) {
        kint x = 0, y = 0;
        // An element around side (a, b) is described by its two other vertices. If either is a
        // face point, the triangle it makes with the side is entered in the face table; otherwise
        // edge (x, y) is tested for piercing.
        others(std::llabs(LIST[j - 1]), a, b, x, y);
        kint on = 0;
        if (nfp > 0) {
          for (kint m = 0; m < nfp && on == 0; ++m)
            if (face_points[m] == x || face_points[m] == y) on = face_points[m];
        }
        if (on != 0) {
          kint is_new = 0, index = 0;
          bdarfa(k, a, b, on, t.face_head_count, t.face_entries, t.face_heads, t.face_count, t.face_capacity,
                 t.edge_head_count, t.edge_entries, t.edge_heads, t.edge_count, t.edge_capacity, is_new,
                 index);
          // Only faces the table did not yet hold raise the count.
          entered += is_new;
          if (r.m_utvor4.LERROR || r.m_utvor4.LPLMEM) return false;
          continue;
        }
        if (!test(x, y, true)) return false;
      }
    }
    // Repetitions out, first occurrences kept in order.
    kint kept = 0;
    // The same edge can lie opposite two polygon sides and be appended twice. Compacting in place
    // works as kept does not pass j, but until here the repetitions take up capacity as well.
    for (kint j = 1; j <= count; ++j) {
      const kint lo = rows[3 * j - 3], hi = rows[3 * j - 2], kind = rows[3 * j - 1];
      bool seen = false;
      for (kint m = 1; m <= kept && !seen; ++m) seen = rows[3 * m - 3] == lo && rows[3 * m - 2] == hi;
      if (seen) continue;
      ++kept;
      rows[3 * kept - 3] = lo, rows[3 * kept - 2] = hi, rows[3 * kept - 1] = kind;
    }
    count = kept;
    return true;
  }

  bool front() {
    // The list doubles as a work queue: test() raises count inside the loop, so appended edges are
    // visited in turn. It ends because listed edges are skipped and capacity bounds the rest.
    for (kint j = 1; j <= count; ++j) {
      const kint u = rows[3 * j - 3], w = rows[3 * j - 2];
      const kint len = shell(u, w);
      if (len < 0) {
        trace(KernelLine().text("COQper , arete en pile ").integer(u).integer(w).text(" pas trouvee "));
        return fail("COQPER03");
      }
      for (kint i = 1; i <= len; ++i) {
        kint x = 0, y = 0;
        others(std::llabs(LIST[i - 1]), u, w, x, y);
        // The five edges of the element other than (u, w).
        const kint edges[5][2] = {{u, x}, {u, y}, {w, x}, {w, y}, {x, y}};
        for (const auto &e : edges) {
          // An edge ending at a face point touches the region at that point instead of passing
          // through it.
          if (on_face(e[0]) || on_face(e[1])) continue;
          if (listed(std::min(e[0], e[1]), std::max(e[0], e[1]))) continue;
          if (!test(e[0], e[1], false)) return false;
        }
        // The shell list is rebuilt for the next row only: keep reading
        // this one (test() does not touch LIST).
      }
    }
    return true;
  }
};

}  // namespace

// Verdicts: 'n' when U lies in the triangle's plane, 'N' when W does, 'F' when the segment crosses
// the strict interior, 'V' otherwise. The two coplanar cases are settled first by the orientation
// predicate; the rest is floating-point geometry.
void tet_segment_triangle_verdict(const kint &k, const double *COOR, const kint *T, const kint &U,
                                  const kint &W, char &VERDICT) {
  if (tet_orient4_sorted(k, COOR, T[0], T[1], T[2], U) == 0) {
    VERDICT = 'n';
    return;
  }
  if (tet_orient4_sorted(k, COOR, T[0], T[1], T[2], W) == 0) {
    VERDICT = 'N';
    return;
  }
  VERDICT = 'V';
  const double *a = at(COOR, T[0]), *b = at(COOR, T[1]), *c = at(COOR, T[2]);
  double ab[3], ac[3], normal[3];
  sub3(b, a, ab);
  sub3(c, a, ac);
  cross3(ab, ac, normal);
  const double area2 = norm3(normal);
  double unit[3] = {0, 0, 0}, offset = 0;
  // norm3 gives twice the area. For a near-degenerate triangle unit and offset stay zero, so du
  // and dw are both 0 and the test below returns with 'V'.
  if (area2 > 1e-7) {
    for (int d = 0; d < 3; ++d) unit[d] = normal[d] / area2;
    offset = dot3(unit, a);
  }
  const double *u = at(COOR, U), *w = at(COOR, W);
  const double du = dot3(unit, u) - offset, dw = dot3(unit, w) - offset;
  // Goes on only if the ends lie on opposite sides or one distance is exactly zero. With du = 2
  // and dw = -1 the product is -2, and the crossing point is x = (2w + u) / 3, nearer to w, the
  // closer end.
  if (!(du != dw && (du * dw < -1e-12 || du * dw == 0))) return;
  double x[3];
  for (int d = 0; d < 3; ++d) x[d] = (du * w[d] - dw * u[d]) / (du - dw);
  if (!(area2 > 0)) return;
  // Sub-areas signed by the triangle's normal, over its doubled area.
  const auto ratio = [&](const double *p, const double *q, const double *s) {
    double pq[3], ps[3], nn[3];
    sub3(q, p, pq);
    sub3(s, p, ps);
    cross3(pq, ps, nn);
    // The product of both doubled areas over the square of the whole one is the share of the
    // sub-triangle: doubled areas 2 and 6 give 12 / 36 = 1/3. It turns negative when x lies beyond
    // that side.
    return dot3(nn, normal) / (area2 * area2);
  };
  const double l1 = ratio(x, b, c), l2 = ratio(a, x, c), l3 = 1 - l1 - l2;
  // Strict bounds leave out a crossing on a side or at a corner, which keeps the verdict 'V'.
  if (l1 > 0 && l1 < 1 && l2 > 0 && l2 < 1 && l3 > 0 && l3 < 1) VERDICT = 'F';
}

void coqper(const kint &k, const FaceTable &t, kint &ENTERED, const kint *REQ_ENTRIES, const kint *REQ_HEADS,
            const kint &REQ_HEAD_COUNT, const kint *FACE_VERTICES, const kint *POLYGON, const kint &N,
            const kint *FACE_POINTS, const kint &NFACE_POINTS, double *COOR, const kint *VELEM,
            const kint &NPMAX, const kint *ELEM, const kint *NEIG, const kint &NE, kint *LIST,
            const kint &LIST_CAPACITY, kint *CROSS_EDGES, const kint &CROSS_CAPACITY, kint &CROSS_COUNT,
            kint *MARK, kint &STAMP) {
  KernelRecord &r = tet_sd_record(k);
  CROSS_COUNT = 0;
  Piercing pc{k,           r,    t,           ENTERED,      REQ_ENTRIES,   REQ_HEADS,   REQ_HEAD_COUNT,
              POLYGON,     N,    FACE_POINTS, NFACE_POINTS, COOR,          VELEM,       NPMAX,
              ELEM,        NEIG, NE,          LIST,         LIST_CAPACITY, CROSS_EDGES, CROSS_CAPACITY,
              CROSS_COUNT, MARK, STAMP};
  if (!pc.border()) return;
  pc.trace(KernelLine().text(" ....... ").integer(CROSS_COUNT).text(" aretes percantes au depart "));
  // Finding nothing is not an error: the count stays 0 and no flag is set.
  if (CROSS_COUNT == 0) {
    pc.trace(KernelLine()
                 .text(" pas trouve de percantes pour ")
                 .integer(FACE_VERTICES[0])
                 .integer(FACE_VERTICES[1])
                 .integer(FACE_VERTICES[2]));
    pc.trace(KernelLine().text(" # de faces au vol pour ").integer(ENTERED));
    pc.trace(KernelLine().text(" A VOIR . decoupe poly en triangles positifs "));
    return;
  }
  if (CROSS_COUNT == 1) {
    // When a single edge pierces the region, the polygon is expected to be the ring around it, so
    // its shell should have N elements. A different length is only traced, and the spreading below
    // still runs.
    const kint len = pc.shell(CROSS_EDGES[0], CROSS_EDGES[1]);
    if (len < 0) {
      pc.trace(KernelLine()
                   .text(" coqper 2 , arete ")
                   .integer(CROSS_EDGES[0])
                   .integer(CROSS_EDGES[1])
                   .text(" pas trouvee "));
      pc.fail("COQPER02");
      return;
    }
    if (len != N) {
      pc.trace(KernelLine().text(" erreur topologie ").integer(len));
      pc.trace(KernelLine().text(" pas = ").integer(N).integer(ENTERED));
      pc.trace(KernelLine().text(" coquille ").integer(CROSS_EDGES[0]).integer(CROSS_EDGES[1]));
    }
  }
  // The result can be dropped because a failure is already recorded in the kernel record.
  pc.front();
}

}  // namespace qv::tetra
