// Joining of the dangling ends that two edge uses leave on a degenerate
// side of a face's domain after crossing each other just before it: a pole
// where two curves overshoot each other in the parameter plane.

#include "plexura/dravik/kernel/uv/drv_crossing_ends.h"

#include <cstdlib>

#include "plexura/dravik/kernel/model/drv_classes.h"
#include "plexura/dravik/kernel/model/drv_geometry.h"
#include "plexura/dravik/kernel/model/drv_session.h"
#include "plexura/dravik/kernel/uv/drv_uv_domain.h"

namespace {

bool real_use(const drv_edge *e) {
  return e && e->points && !(e->flags1 & DRV_EDGE_REMOVED) && !(e->flags3 & DRV_EDGE_ISOLATED_POINT);
}

drv_uv_point_class *end_class(const drv_face *face, const drv_edge *e, int end) {
  const int i = e->end_uv_points[end];
  return i > 0 && i < face->uv_point_classes.count ? drv_face_uv_class(face, i) : nullptr;
}

bool on_some_side(const drv_uv_point_class *c) {
  for (int s = 0; s < 4; ++s)
    if (drv_uv_class_side_state(c, s) != 0) return true;
  return false;
}

// The face's degenerate-side mark of a side (umin, umax, vmin, vmax); the
// flag word keeps them in the order umin, vmin, umax, vmax.
bool degenerate_side(const drv_face *face, int side) {
  const unsigned shift = 14u + 4u * static_cast<unsigned>(side & 1) + 2u * static_cast<unsigned>(side >> 1);
  return ((face->flags >> shift) & 3u) != 0;
}

bool share_degenerate_side(const drv_face *face, const drv_uv_point_class *p, const drv_uv_point_class *q) {
  for (int s = 0; s < 4; ++s)
    if (drv_uv_class_side_state(p, s) != 0 && drv_uv_class_side_state(q, s) != 0 && degenerate_side(face, s))
      return true;
  return false;
}

const double *uv(const drv_edge *e, int k) { return drv_edge_point(e, k) + 1; }

// Segments of an edge use walked from one of its ends, under a budget of
// squared steps in space.
struct Walk {
  const drv_edge *e;
  int start, step;
  double budget;
  Walk(const drv_edge *use, int end)
      : e(use),
        start(end == 1 ? use->last - 1 : use->first),
        step(end == 1 ? -1 : 1),
        budget(0.1 * use->xyz_length * use->xyz_length) {}
  bool inside(int o) const { return o >= e->first && o < e->last; }
  // Squared length in space from point o to the next point walked.
  double next_step2(int o) const {
    const int n = o + step;
    if (n < e->first || n > e->last) return 0.0;
    const double *a = drv_edge_point(e, o) + 3, *b = drv_edge_point(e, n) + 3;
    return (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]);
  }
  // The point the end is cut back to when segment o crosses.
  int cut_index(int end, int o) const { return end == 1 && o != e->last - 1 ? o + 1 : o; }
};

bool segments_cross(const drv_edge *a, int o, const drv_edge *b, int c) {
  return drv_uv_segments_touch(uv(a, o), uv(a, o + 1), uv(b, c), uv(b, c + 1), 0.0) != 0;
}

// Walks both uses from their ends; at the first crossing found, cuts both
// back to it and merges the two ends. True when joined.
bool join_at_crossing(drv_face *face, drv_edge *a, int j, drv_edge *b, int m, int level) {
  const Walk wa(a, j), wb(b, m);
  double sa = 0.0, sb = 0.0;  // sb runs on over A's segments
  for (int o = wa.start; wa.inside(o); o += wa.step) {
    for (int c = wb.start; wb.inside(c); c += wb.step) {
      // Neighbouring segments of one use always touch.
      if ((a != b || std::abs(o - c) > 1) && segments_cross(a, o, b, c)) {
        const int an = wa.cut_index(j, o), bn = wb.cut_index(m, c);
        if (level > 9)
          drv_send_format(face->cad->session, 0, " dgaf found @%i : %i %i : %i %i %e - %i %i %e\n", face->id,
                          a->end_uv_points[j], b->end_uv_points[m], j, an, 0.0, m, bn, 0.0);
        drv_edge_cut_at(a, j, an, 0.0);
        drv_edge_cut_at(b, m, bn, 0.0);
        drv_face_point_classes_merge(face, a->end_uv_points[j], b->end_uv_points[m]);
        drv_point_classes_merge(face->cad, a->end_point_ids[j], b->end_point_ids[m]);
        return true;
      }
      sb += wb.next_step2(c);
      if (sb >= wb.budget) break;
    }
    sa += wa.next_step2(o);
    if (sa >= wa.budget) break;
  }
  return false;
}

}  // namespace

int drv_face_join_crossing_dangling_ends(drv_face *face) {
  constexpr std::uint32_t kDegenerateSides = 0xffu << 14;
  if (!face || !face->cad || !face->cad->session || !(face->flags & kDegenerateSides) || face->edge_use_count <= 0 ||
      !face->edge_uses.items)
    return 0;
  drv_face_closing_analysis(face, 0, nullptr, nullptr);
  const int level = face->cad->session->tolerances.trace_level;
  drv_session *session = face->cad->session;
  const int n = face->edge_use_count;
  for (int i = 0; i < n; ++i) {
    drv_edge *a = drv_face_edge(face, i);
    if (!real_use(a)) continue;
    for (int j = 0; j < 2; ++j) {
      const drv_uv_point_class *p = end_class(face, a, j);
      if (!p || p->member_count != 1 || !on_some_side(p)) continue;
      for (int l = i; l < n; ++l) {
        drv_edge *b = drv_face_edge(face, l);
        if (!real_use(b)) continue;
        for (int m = 0; m < 2; ++m) {
          if (l == i && m == j) continue;
          // A join makes the end no longer dangling.
          p = end_class(face, a, j);
          const drv_uv_point_class *q = end_class(face, b, m);
          if (!p || p->member_count != 1 || !q || q->member_count != 1 || !share_degenerate_side(face, p, q))
            continue;
          if (level > 9)
            drv_send_format(session, 0, " dgaf candidate found @%i : %i %i \n", face->id, a->end_uv_points[j],
                            b->end_uv_points[m]);
          if (!drv_uv_segments_touch(uv(a, a->first), uv(a, a->last), uv(b, b->first), uv(b, b->last), 0.0))
            continue;
          if (level > 9)
            drv_send_format(session, 0, " dgaf strong candidate found @%i : %i %i (%i %i - %i %i) \n", face->id,
                            a->end_uv_points[j], b->end_uv_points[m], i, j, l, m);
          join_at_crossing(face, a, j, b, m, level);
        }
      }
    }
  }
  return 0;
}
