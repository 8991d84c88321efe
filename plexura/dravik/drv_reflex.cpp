// Two repairs of a face's uv topology around its corners and degenerate
// sides: the small gaps left at the corners of a loop (each end merged with
// its nearest end unless a third end is nearer to that one), and pairs of
// dangling ends on a degenerate side whose curves cross near those ends
// (both curves cut back to the crossing and joined there).

#include "drv_reflex.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "drv_classes.h"
#include "drv_geometry.h"
#include "drv_uv_domain.h"
#include "drv_uv_process.h"

namespace {

// Works on the ends of a face's edge uses, each named by its use and 0 or 1, and joins two ends by
// merging their uv classes first and their space point classes second. The corner repair searches
// twice through for_each_end, once for the nearest end and once for a rival of that one; the
// dangling-end repair runs the closing analysis, then walks pairs of polylines inwards from their
// ends. Both change the classes while looping, so class membership is read again as they go. Side
// states share one word with this mark, which takes bits 9 and 10, above the side bits 1 to 8.
constexpr std::uint16_t kReflexMark = 3u << 9;

bool live(const drv_edge *e) { return e && !(e->flags1 & DRV_EDGE_REMOVED); }
bool isolated(const drv_edge *e) { return (e->flags3 & DRV_EDGE_ISOLATED_POINT) != 0; }

// Index 0 and indices past the array give null, which callers treat as an end that cannot be
// joined.
drv_uv_point_class *class_of(const drv_face *face, int index) {
  return index > 0 && index < face->uv_point_classes.count ? drv_face_uv_class(face, index) : nullptr;
}
// The result points at t, so callers add 1 to reach u, v and 3 to reach x, y, z.
const double *end_point(const drv_edge *e, int end) { return drv_edge_point(e, end == 0 ? e->first : e->last); }
double uv_dist2(const double *a, const double *b) {
  const double x = a[1] - b[1], y = a[2] - b[2];
  return x * x + y * y;
}

// A null edge means that no candidate has been found yet.
struct End {
  drv_edge *edge = nullptr;
  int end = 0;
};

// Calls f on each end of the live uses to search: every use of the face
// (9 or fewer), or those of the grid cell of point xyz.
template <class F>
void for_each_end(drv_face *face, bool grid, const double *xyz, F f) {
  drv_cad *cad = face->cad;
  const auto visit = [&](drv_edge *e) {
    if (!live(e) || e->face != face || !e->points) return;
    f(End{e, 0});
    f(End{e, 1});
  };
  if (!grid) {
    for (int i = 0; i < face->edge_use_count; ++i) visit(drv_face_edge(face, i));
    return;
  }
  const drv_intset &cell = cad->grid_cells[drv_grid_cell_of_point(cad, xyz)];
  // Keys are stored from 1 to count. The cell is looked up by position in space and belongs to the
  // whole cad, which is why visit drops uses of other faces.
  for (int s = 1; s <= cell.count; ++s) visit(drv_curve_edge(cad, cell.keys[s]));
}

// Signs of the ends of segment cd against line ab: true when they are on
// opposite sides (a zero area counts for either side).
bool straddles(const double *a, const double *b, const double *c, const double *d) {
  // s1 and s2 are twice the signed areas of abc and abd. With a (0,0), b (1,0), c (0.5,-1) and d
  // (0.5,1) they are -1 and 1, so c and d lie on opposite sides.
  const double ux = b[0] - a[0], uy = b[1] - a[1];
  const double s1 = ux * (c[1] - a[1]) - uy * (c[0] - a[0]);
  const double s2 = ux * (d[1] - a[1]) - uy * (d[0] - a[0]);
  return (s1 <= 0 && s2 >= 0) || (s1 >= 0 && s2 <= 0);
}
bool boxes_apart(const double *a, const double *b, const double *c, const double *d) {
  // The comparisons are strict, so boxes that merely touch are not apart.
  for (int k = 0; k < 2; ++k)
    if (std::fmin(a[k], b[k]) > std::fmax(c[k], d[k]) || std::fmin(c[k], d[k]) > std::fmax(a[k], b[k])) return true;
  return false;
}
bool cross(const double *a, const double *b, const double *c, const double *d) {
  // The box test has to stay: two separate segments on one line have zero areas, so straddles
  // alone would report them as crossing.
  return !boxes_apart(a, b, c, d) && straddles(a, b, c, d) && straddles(c, d, a, b);
}

double step2(const drv_edge *e, int from, int to) {
  const double *p = drv_edge_point(e, from) + 3, *q = drv_edge_point(e, to) + 3;
  const double x = p[0] - q[0], y = p[1] - q[1], z = p[2] - q[2];
  return x * x + y * y + z * z;
}

}  // namespace

int drv_face_merge_reflex_points(drv_face *face) {
  if (!face || !face->cad) return 0;
  drv_cad *cad = face->cad;
  drv_session *session = cad->session;
  const bool trace = session && session->tolerances.trace_level > 19;
  const double a = 0.01 * face->uv_diagonal;
  // Marks left by an earlier run are cleared first, because a marked class is skipped below and
  // would never be considered again.
  for (int i = 0; i < face->edge_use_count; ++i) {
    const drv_edge *e = drv_face_edge(face, i);
    for (int end = 0; e && end < 2; ++end)
      if (drv_uv_point_class *c = class_of(face, e->end_uv_points[end]))
        c->side_states = static_cast<std::uint16_t>(c->side_states & ~kReflexMark);
  }
  // The grid is used from 10 edge uses on, and only if it has been built; otherwise every use of
  // the face is scanned.
  const bool grid = face->edge_use_count >= 10 && cad->grid_cells && cad->grid_cell_count > 0;
  for (int i = 0; i < face->edge_use_count; ++i) {
    drv_edge *A = drv_face_edge(face, i);
    if (!live(A) || !A->points) continue;
    for (int k = 0; k < 2 && live(A); ++k) {
      const drv_uv_point_class *ca = class_of(face, A->end_uv_points[k]);
      if (!ca || ca->cut_pair != 0 || (ca->side_states & kReflexMark)) continue;
      const double *pa = end_point(A, k);
      End F;
      double d = std::numeric_limits<double>::infinity();
      for_each_end(face, grid, pa + 3, [&](End x) {
        // Only the end itself is left out. The other end of A stays a candidate, so a curve can be
        // closed onto itself.
        if (x.edge == A && x.end == k) return;
        const double w = uv_dist2(pa, end_point(x.edge, x.end));
        if (w < d) {
          d = w;
          F = x;
        }
      });
      if (!F.edge) continue;
      const double *pf = end_point(F.edge, F.end);
      const drv_uv_point_class *cf = class_of(face, F.edge->end_uv_points[F.end]);
      // d is a squared distance, hence a * a. The limits per direction matter on long, thin
      // domains: with uv_diagonal 10.05 and uv_extent (10, 1), a gap of 0.05 in v passes the first
      // test (0.1005) but fails the v limit of 0.01.
      if (!(d < a * a) || !cf || cf->cut_pair != 0 || !(std::fabs(pa[1] - pf[1]) < 0.01 * face->uv_extent[0]) ||
          !(std::fabs(pa[2] - pf[2]) < 0.01 * face->uv_extent[1]))
        continue;
      bool reject = false;
      for_each_end(face, grid, pf + 3, [&](End t) {
        if (reject || (t.edge == F.edge && t.end == F.end) || (t.edge == A && t.end == k)) return;
        const double w = uv_dist2(pf, end_point(t.edge, t.end));
        // A rival must be strictly nearer to F than A is; an equal distance does not reject the
        // pair.
        if (!(w < d)) return;
        reject = true;
        if (!trace) return;
        if (grid)
          drv_send_format(session, 0, "reflexrejl @%i : %e %e  : %i %i | %i %i | %i %i \n", face->id, w, d, A->curve_id,
                          k, F.edge->curve_id, F.end, t.edge->curve_id, t.end);
        else
          drv_send_format(session, 0, "reflexrejs @%i \n", face->id);
      });
      // In grid mode a use may be closed onto itself only when it carries DRV_EDGE_BOUNDING; the
      // full scan makes no such demand.
      if (!reject && grid && F.edge == A && !(A->flags2 & DRV_EDGE_BOUNDING)) {
        reject = true;
        if (trace) drv_send_format(session, 0, "irejl @%i \n", face->id);
      }
      if (reject) {
        if (grid && trace) drv_send_format(session, 0, "reflexrejl @%i \n", face->id);
        continue;
      }
      // The uv merge comes first, and when it returns -5 the space points are left unmerged too.
      if (drv_face_point_classes_merge(face, A->end_uv_points[k], F.edge->end_uv_points[F.end]) == -5) continue;
      drv_point_classes_merge(cad, A->end_point_ids[k], F.edge->end_point_ids[F.end]);
      // The class is looked up again because ca was fetched before the merge. The mark keeps other
      // ends in the joined class from starting a merge of their own in this run.
      if (drv_uv_point_class *c = class_of(face, A->end_uv_points[k])) c->side_states |= 1u << 9;
    }
  }
  return 0;
}

int drv_face_join_crossing_dangling_ends(drv_face *face) {
  if (!face || !face->cad || face->edge_use_count <= 0) return 0;
  // Sides (umin, umax, vmin, vmax) carrying a degenerate mark, from the box
  // and range codes (umin, vmin, umax, vmax order in the flags).
  static constexpr int kFlagSide[4] = {0, 2, 1, 3};
  bool degenerate[4];
  bool any = false;
  for (int s = 0; s < 4; ++s) {
    // The table converts the side order used here to the order of the flag codes: umax is side 1
    // here but code 2 there.
    degenerate[s] = drv_face_box_side_code(face, kFlagSide[s]) || drv_face_range_side_code(face, kFlagSide[s]);
    any = any || degenerate[s];
  }
  if (!any) return 0;
  // Runs before the member counts and side states are read below, and only on faces with at least
  // one degenerate side.
  drv_face_closing_analysis(face, 0, nullptr, nullptr);
  drv_cad *cad = face->cad;
  drv_session *session = cad->session;
  const bool trace = session && session->tolerances.trace_level > 9;
  const auto marked = [face](int index, int side) {
    const drv_uv_point_class *c = class_of(face, index);
    return c && drv_uv_class_side_state(c, side) != 0;
  };
  for (int i = 0; i < face->edge_use_count; ++i) {
    drv_edge *A = drv_face_edge(face, i);
    if (!live(A) || isolated(A) || !A->points) continue;
    for (int j = 0; j < 2; ++j) {
      const drv_uv_point_class *P = class_of(face, A->end_uv_points[j]);
      // A dangling end is the sole member of its uv class. The mask takes the four two-bit side
      // states, and an end with none set lies on no side.
      if (!P || P->member_count != 1 || ((P->side_states >> 1) & 0xff) == 0) continue;
      // Starting at i meets two different uses in one order only, and still pairs a use with
      // itself so that its own two ends can be joined.
      for (int l = i; l < face->edge_use_count; ++l) {
        drv_edge *B = drv_face_edge(face, l);
        if (!live(B) || isolated(B) || !B->points) continue;
        for (int m = 0; m < 2; ++m) {
          if (B == A && m == j) continue;
          const drv_uv_point_class *Q = class_of(face, B->end_uv_points[m]);
          if (!Q || Q->member_count != 1 || P->member_count != 1) continue;
          bool eligible = false;
          // Both ends must be marked on the same side, and that side must be degenerate.
          for (int s = 0; s < 4 && !eligible; ++s)
            eligible = degenerate[s] && marked(A->end_uv_points[j], s) && marked(B->end_uv_points[m], s);
          if (!eligible) continue;
          if (trace)
            drv_send_format(session, 0, " dgaf candidate found @%i : %i %i \n", face->id, A->end_uv_points[j],
                            B->end_uv_points[m]);
          const double *a0 = end_point(A, 0) + 1, *a1 = end_point(A, 1) + 1;
          const double *b0 = end_point(B, 0) + 1, *b1 = end_point(B, 1) + 1;
          // A cheap filter on the straight chords from end to end before the segments are
          // compared. A use paired with itself has identical chords, whose areas are all zero, so
          // it passes.
          if (boxes_apart(a0, a1, b0, b1) || !straddles(a0, a1, b0, b1) || !straddles(b0, b1, a0, a1)) continue;
          if (trace)
            drv_send_format(session, 0, " dgaf strong candidate found @%i : %i %i (%i %i - %i %i) \n", face->id,
                            A->end_uv_points[j], B->end_uv_points[m], i, j, l, m);
          double sa = 0, sb = 0;
          const double la = A->xyz_length * A->xyz_length, lb = B->xyz_length * B->xyz_length;
          const int da = j == 1 ? -1 : 1, db = m == 1 ? -1 : 1;
          bool joined = false;
          // o numbers the segment from point o to o + 1, so a walk from the last end starts at
          // last - 1 and goes down, while one from the first end goes up.
          for (int o = j == 1 ? A->last - 1 : A->first; !joined && o >= A->first && o < A->last; o += da) {
            for (int c = m == 1 ? B->last - 1 : B->first; c >= B->first && c < B->last; c += db) {
              // Within one use, a segment always meets itself and its neighbours at shared points,
              // so those pairs are not counted as crossings.
              if (!(A == B && std::abs(o - c) <= 1) &&
                  cross(drv_edge_point(A, o) + 1, drv_edge_point(A, o + 1) + 1, drv_edge_point(B, c) + 1,
                        drv_edge_point(B, c + 1) + 1)) {
                // Picks the index for the cut so that the crossing segment is kept. With last = 10
                // and a crossing in segment 7, an is 8, so point 9 becomes the last one and is
                // drawn close to point 8. In the final segment, 9, the index stays 9 because
                // drv_edge_cut_at needs it below last.
                const int an = (j == 1 && o != A->last - 1) ? o + 1 : o;
                const int bn = (m == 1 && c != B->last - 1) ? c + 1 : c;
                if (trace)
                  drv_send_format(session, 0, " dgaf found @%i : %i %i : %i %i %e - %i %i %e\n", face->id,
                                  A->end_uv_points[j], B->end_uv_points[m], j, an, 0.0, m, bn, 0.0);
                drv_edge_cut_at(A, j, an, 0);
                drv_edge_cut_at(B, m, bn, 0);
                drv_face_point_classes_merge(face, A->end_uv_points[j], B->end_uv_points[m]);
                drv_point_classes_merge(cad, A->end_point_ids[j], B->end_point_ids[m]);
                joined = true;
                break;
              }
              if (c + db >= B->first && c + db <= B->last) sb += step2(B, c, c + db);
              if (sb >= 0.1 * lb) break;
            }
            if (joined) break;
            if (o + da >= A->first && o + da <= A->last) sa += step2(A, o, o + da);
            // Keeps the search near the dangling end by summing squared steps. With xyz_length 10
            // the limit is 10, so steps of length 2 add 4 each and the walk stops after the third,
            // at 12.
            if (sa >= 0.1 * la) break;
          }
        }
      }
    }
  }
  return 0;
}
