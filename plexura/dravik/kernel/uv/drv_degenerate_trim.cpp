// Sides of a face's parameter domain that are one point in space (the pole
// of a sphere, the apex of a cone): coded in the face's flags, and the
// curves running along them trimmed so that the boundary touches such a
// side at single points only.

#include <cmath>
#include <limits>

#include "plexura/dravik/kernel/model/drv_classes.h"
#include "plexura/dravik/kernel/repair/drv_collapse.h"
#include "plexura/dravik/kernel/model/drv_curves.h"
#include "plexura/dravik/kernel/model/drv_ids.h"
#include "plexura/dravik/kernel/model/drv_topology.h"
#include "plexura/dravik/kernel/uv/drv_uv_domain.h"
#include "plexura/dravik/kernel/uv/drv_uv_process.h"
#include "quorvane/status.h"

namespace {

// Stands for an open surface bound, and is also the start value of the minimum and maximum scans.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Sides in the order of the flag codes.
enum Side { kUmin = 0, kVmin = 1, kUmax = 2, kVmax = 3 };
// Names and path numbers (1 umin, 2 umax, 3 vmin, 4 vmax) in path order.
constexpr Side kPathOrder[4] = {kUmin, kUmax, kVmin, kVmax};
// Traces number the sides in path order while the flags use Side order: kVmin is 1 as a Side but 3
// as a path number.
constexpr int kPathNumber[4] = {1, 3, 2, 4};  // by Side
constexpr const char *kName[4] = {"umin", "vmin", "umax", "vmax"};

int level(const drv_face *face) { return face->cad->session ? face->cad->session->tolerances.trace_level : 0; }
drv_session *session(const drv_face *face) { return face->cad->session; }
bool live(const drv_edge *e) { return e && !(e->flags1 & DRV_EDGE_REMOVED); }
bool point_edge(const drv_edge *e) { return (e->flags3 & DRV_EDGE_ISOLATED_POINT) != 0; }
bool required(const drv_edge *e) { return (e->flags2 & DRV_EDGE_HAS_REQUIRED_DISCRETIZATION) != 0; }

// Replaces the two bits at shift and leaves the other flags alone. With shift 8 and value 2, bits
// 0x300 are cleared and 0x200 is set.
void set_code(drv_face *face, int shift, int value) {
  face->flags = (face->flags & ~(3u << shift)) | (static_cast<std::uint32_t>(value & 3) << shift);
}

// The first support repeats the edge's own span, so this must follow each change of first or last.
void sync_span(drv_edge *e) {
  if (e->support_count > 0) {
    e->supports[0].first = e->first;
    e->supports[0].last = e->last;
  }
}

// Tells whether a point closes a support's span; such points must survive the filtering of
// interior points.
bool span_end(const drv_edge *e, int i) {
  for (int k = 0; k < e->support_count; ++k)
    if (e->supports[k].first == i || e->supports[k].last == i) return true;
  return false;
}

// Marks the class of a trimmed end against dissociation. Index 0 and indices past the table are
// ignored.
void mark_path_end(drv_face *face, int uv_index) {
  if (uv_index <= 0 || uv_index >= face->uv_point_classes.count) return;
  if (drv_uv_point_class *c = drv_face_uv_class(face, uv_index)) c->side_states |= DRV_UV_NO_DISSOCIATION;
}

// The trim of one path (k0, k1) along side of J: 0 or -5.
int handle_path(drv_face *face, drv_edge *J, int k0, int k1, Side side) {
  // Three cases follow: the path is the whole use, touches one of its ends, or lies strictly
  // inside it.
  const int lv = level(face);
  drv_session *s = session(face);
  double lo_u = kInf, hi_u = -kInf, lo_v = kInf, hi_v = -kInf;
  for (int k = k0; k <= k1; ++k) {
    const double *p = drv_edge_point(J, k);
    lo_u = std::fmin(lo_u, p[1]);
    hi_u = std::fmax(hi_u, p[1]);
    lo_v = std::fmin(lo_v, p[2]);
    hi_v = std::fmax(hi_v, p[2]);
  }
  // The outermost coordinate reached by the path on its side; the trimmed curve will end there.
  const double extreme = side == kUmin ? lo_u : side == kUmax ? hi_u : side == kVmin ? lo_v : hi_v;
  const int coordinate = side == kUmin || side == kUmax ? 1 : 2;
  // Nothing of the curve lies off the side, so both ends leave their classes and the use is
  // removed. J's flags are still read afterwards for the warning.
  if (k0 == J->first && k1 == J->last) {
    if (lv >= 100) drv_send_message(s, 0, " dtr01\n");
    drv_face_point_class_split(J, J->end_uv_points[0]);
    drv_face_point_class_split(J, J->end_uv_points[1]);
    drv_face_edge_remove(J);
    if (required(J) && lv >= 5)
      drv_send_format(s, 0, "  Warning : removing a degenerated curve with a required discretization @%i\n", face->id);
    return 0;
  }
  if (k0 == J->first || k1 == J->last) {
    const bool opens = k0 == J->first;
    if (lv >= 100) drv_send_message(s, 0, opens ? " dtr0\n" : " dtr1\n");
    // The inner end of the path becomes the new curve end. It takes the space position of the old
    // end and the extreme coordinate, and keeps its other parameter. For a umin path 0..3 of a use
    // 0..10, point 3 gets the position of point 0 and the smallest u of points 0 to 3, then first
    // becomes 3.
    double *kept = drv_edge_point(J, opens ? k1 : k0);
    const double *pole = drv_edge_point(J, opens ? k0 : J->last);
    for (int c = 3; c < 6; ++c) kept[c] = pole[c];
    kept[coordinate] = extreme;
    if (opens)
      J->first = k1;
    else
      J->last = k0;
    sync_span(J);
    // Lengths depend on the span and on the moved point, so they are computed after both changes.
    drv_edge_polyline_lengths(J);
    const int end = opens ? 0 : 1;
    drv_face_point_class_split(J, J->end_uv_points[end]);
    // The class index is read again after the split, so the mark goes to the class the end has by
    // then.
    mark_path_end(face, J->end_uv_points[end]);
    if (required(J) && lv >= 5)
      drv_send_format(s, 0, "  Warning : trimming a degenerated curve with a required discretization @%i\n", face->id);
    return 0;
  }
  if (lv >= 100) drv_send_message(s, 0, " dtrs\n");
  int status = 0;
  // J keeps the part before the path and P takes the part after it. P is appended to the face's
  // uses, so the caller's loop reaches it later and looks for further paths on it.
  drv_edge *P = drv_face_split_edge(J, k0, 0, 1, 0, 0.0, &status);
  if (!P) return QUORVANE_STATUS_NOMEM;
  P->index = face->edge_use_count - 1;
  // J also gives up the split point, and P, whose points are counted from k0, starts at the far
  // end of the path. For a path 4..7, J ends at 3 and P starts at its point 3, the former point 7.
  --J->last;
  sync_span(J);
  P->first = k1 - k0;
  sync_span(P);
  // P's first end uses the same row with both signs turned round.
  static constexpr int kShift[4][2] = {{-1, 0}, {0, -1}, {1, 0}, {0, 1}};  // J's last end, by Side
  drv_face_point_class_split(J, J->end_uv_points[1]);
  drv_trim_discretized_edge(J, 1, kShift[side][0], kShift[side][1], 0, 0);
  drv_face_point_class_split(P, P->end_uv_points[0]);
  drv_trim_discretized_edge(P, 0, -kShift[side][0], -kShift[side][1], 0, 0);
  drv_edge_polyline_lengths(J);
  mark_path_end(face, J->end_uv_points[1]);
  mark_path_end(face, P->end_uv_points[0]);
  return 0;
}

}  // namespace

// First finds which sides are degenerate and codes them in the flags, then drops points beyond the
// surface, trims the paths along those sides, and removes uses left wholly beyond a trimmed path.
// Returns 0, -1 on missing input or a face without uv size, or the status of a step that failed. A
// failure can leave earlier trims in place.
int drv_face_trim_degenerate_curves(drv_face *face) {
  if (!face || !face->cad || !face->cad_face) return -1;
  // The diagonal is a divisor further down; the negated test also refuses NaN.
  if (!(face->uv_diagonal > 0.0)) return -1;
  const int lv = level(face);
  drv_session *s = session(face);
  drv_cad *cad = face->cad;
  int periodic[2] = {0, 0};
  double period[2] = {0, 0};
  quorvane_cad_face_get_surface_periodicity(face->cad_face, &periodic[0], &periodic[1], &period[0], &period[1]);
  double ur[2] = {-kInf, kInf}, vr[2] = {-kInf, kInf};
  // When the range cannot be had, the surface counts as unbounded, so no side is found degenerate.
  if (quorvane_cad_face_get_surface_parametric_range(face->cad_face, ur, vr) != 0) {
    ur[0] = vr[0] = -kInf;
    ur[1] = vr[1] = kInf;
  }
  const double fumin = face->uv_min[0], fvmin = face->uv_min[1], fumax = face->uv_max[0], fvmax = face->uv_max[1];
  // Open bounds are replaced by the face's box, so that the side tests and lengths below work with
  // finite numbers.
  const double ua = ur[0] == -kInf ? fumin : ur[0], ub = ur[1] == kInf ? fumax : ur[1];
  const double va = vr[0] == -kInf ? fvmin : vr[0], vb = vr[1] == kInf ? fvmax : vr[1];
  const double ulen = ub - ua, vlen = vb - va;
  const auto degenerate = [face](double a0, double a1, double b0, double b1) {
    const double a[2] = {a0, a1}, b[2] = {b0, b1};
    return drv_face_path_is_degenerate(face, a, b) ? 1 : 0;
  };

  // S: the surface's side is degenerate; B: the face's box side is.
  int S[4] = {0, 0, 0, 0}, B[4] = {0, 0, 0, 0};
  const bool hidden_u = (face->flags & DRV_FACE_HIDDEN_U_PERIODICITY) != 0;
  const bool hidden_v = (face->flags & DRV_FACE_HIDDEN_V_PERIODICITY) != 0;
  // An open or periodic direction has no side here that could shrink to a point, so S and B stay
  // 0.
  if (!(ur[0] == -kInf || periodic[0] || hidden_u)) {
    S[kUmin] = degenerate(ua, va, ua, vb);
    // The box side matters when it lies within 5 % of the surface's length from the surface side.
    // If the box reaches that side, it takes the surface's answer; otherwise it is tested on its
    // own. For u from 0 to 10, a box starting at 0.3 is tested at u = 0.3, while one starting at
    // 0.6 keeps B at 0.
    if (std::fabs(ur[0] - fumin) < 0.05 * ulen) B[kUmin] = ur[0] >= fumin ? S[kUmin] : degenerate(fumin, fvmin, fumin, fvmax);
  }
  if (!(vr[0] == -kInf || periodic[1] || hidden_v)) {
    S[kVmin] = degenerate(ua, va, ub, va);
    if (std::fabs(vr[0] - fvmin) < 0.05 * vlen) B[kVmin] = vr[0] >= fvmin ? S[kVmin] : degenerate(fumin, fvmin, fumax, fvmin);
  }
  if (!(ur[1] == kInf || periodic[0] || hidden_u)) {
    S[kUmax] = degenerate(ub, va, ub, vb);
    if (std::fabs(ur[1] - fumax) < 0.05 * ulen) B[kUmax] = ur[1] <= fumax ? S[kUmax] : degenerate(fumax, fvmin, fumax, fvmax);
  }
  if (!(vr[1] == kInf || periodic[1] || hidden_v)) {
    S[kVmax] = degenerate(ua, vb, ub, vb);
    if (std::fabs(vr[1] - fvmax) < 0.05 * vlen) B[kVmax] = vr[1] <= fvmax ? S[kVmax] : degenerate(fumin, fvmax, fumax, fvmax);
  }

  // Surface range pulled back to a degenerate side of the surface.
  const double bound[4] = {ur[0], vr[0], ur[1], vr[1]};
  const double box[4] = {fumin, fvmin, fumax, fvmax};
  // surface_range is stored as umin, umax, vmin, vmax, so the two middle entries change places to
  // follow Side order.
  double *range_of[4] = {&face->surface_range[0], &face->surface_range[2], &face->surface_range[1],
                         &face->surface_range[3]};
  int code[4];
  for (int k = 0; k < 4; ++k) {
    const bool low = k < 2;
    // True when the face's stored range runs past the surface's own bound on this side.
    const bool inside = low ? bound[k] > *range_of[k] : bound[k] < *range_of[k];
    if (S[k] && inside) {
      if (lv >= 100)
        drv_send_format(s, 0, "  correcting surface range (2) @%i on %s : %e -> %e \n", face->id, kName[k], *range_of[k],
                        bound[k]);
      *range_of[k] = bound[k];
      // A box reaching past the bound by more than the 5 % above is caught here: for u from 0 to
      // 10 and a box starting at -2, B becomes 1 if the surface side is degenerate.
      if (!B[k] && (low ? bound[k] >= box[k] : bound[k] <= box[k])) B[k] = 1;
    }
    code[k] = B[k] ? 1 : 0;
  }
  for (int k = 0; k < 4; ++k) {
    // The box codes take bits 6 to 13 and the surface codes bits 14 to 21; umax, Side 2, uses
    // shifts 10 and 18. A box code is raised from 1 to 2 once a path is found on that side.
    set_code(face, 6 + 2 * k, code[k]);
    set_code(face, 14 + 2 * k, S[k]);
  }
  if (lv >= 70)
    drv_send_format(s, 0, " degen sr pathes @%i : %i %i %i %i \n", face->id, S[kUmin], S[kUmax], S[kVmin], S[kVmax]);
  // The flags are already written at this point, so they are valid even when there is nothing to
  // trim.
  if (!B[0] && !B[1] && !B[2] && !B[3]) return 0;
  if (lv >= 70)
    drv_send_format(s, 0, " degen pathes @%i : %i %i %i %i \n", face->id, B[kUmin], B[kUmax], B[kVmin], B[kVmax]);

  // Interior points beyond a degenerate side of the surface.
  static constexpr const char *kFilter[4] = {"  umin degen filtering @%i : %i  %e -> %e  \n",
                                             "  vmin degen filtering @%i : %i   %e -> %e  \n",
                                             "  umax degen filtering @%i : %i   %e -> %e  \n",
                                             "  vmax degen filtering @%i : %i   %e -> %e  \n"};
  for (int x = 0; x < face->edge_use_count; ++x) {
    drv_edge *e = drv_face_edge(face, x);
    if (!live(e) || point_edge(e) || !e->points) continue;
    // The two end points are left out, since they belong to point classes.
    for (int i = e->first + 1; i < e->last; ++i) {
      const double *p = drv_edge_point(e, i);
      bool outside = false;
      for (int k = 0; k < 4; ++k) {
        if (!S[k]) continue;
        const double value = p[k == kUmin || k == kUmax ? 1 : 2];
        if (k < 2 ? value < bound[k] : value > bound[k]) {
          outside = true;
          if (lv >= 100) drv_send_format(s, 0, kFilter[k], face->id, i, value, bound[k]);
        }
      }
      if (!outside || span_end(e, i)) continue;
      if (const int status = drv_edge_remove_point(e, i); status != 0) return status;
      // Removing a point shifts the ones behind it. The restart ends because the curve is one
      // point shorter each time.
      i = e->first;  // the scan starts again
    }
  }

  // Paths of degenerate segments along a degenerate box side.
  const double r2 = std::pow(0.003 * face->xyz_diagonal / face->uv_diagonal, 2);
  const double tu = 0.007 * face->uv_extent[0], tv = 0.007 * face->uv_extent[1];
  // Innermost coordinates of the trimmed paths, used by the artifact search. An infinite value
  // means no path was found on that side, and nothing compares as beyond it.
  double Au = -kInf, Bu = kInf, Av = -kInf, Bv = kInf;
  const auto in_strip = [&](Side k, const double *p) {
    switch (k) {
      case kUmin: return std::fabs(p[1] - fumin) < tu;
      case kUmax: return std::fabs(p[1] - fumax) < tu;
      case kVmin: return std::fabs(p[2] - fvmin) < tv;
      default: return std::fabs(p[2] - fvmax) < tv;
    }
  };
  // x is not advanced here because a use whose path changed sides is examined again after its
  // trim.
  for (int x = 0; x < face->edge_use_count;) {
    drv_edge *J = drv_face_edge(face, x);
    if (!live(J) || !(J->uv_length > 0.0) || point_edge(J) || !J->points) {
      ++x;
      continue;
    }
    int k0 = 0, k1 = 0;
    int path = -1;  // Side of the path, -1 when empty
    bool again = false;
    for (int i = J->first + 1; i <= J->last && !again; ++i) {
      const double *p = drv_edge_point(J, i - 1), *q = drv_edge_point(J, i);
      const double du = q[1] - p[1], dv = q[2] - p[2];
      const double dx = q[3] - p[3], dy = q[4] - p[4], dz = q[5] - p[5];
      // A segment is degenerate when it is very short in space for its length in uv. With
      // diagonals of 100 in space and 10 in uv the ratio is 0.003 * 10 = 0.03, so a segment of uv
      // length 1 must be shorter than 0.03 in space.
      if (!(r2 * (du * du + dv * dv) > dx * dx + dy * dy + dz * dz)) continue;
      if (lv >= 100) drv_send_format(s, 0, " degen trim @%i - %i ??? \n", face->id, i - 1);
      for (const Side k : kPathOrder) {
        // Both ends must lie in the strip, so a segment that merely leaves the side is not part of
        // the path.
        if (!B[k] || !in_strip(k, p) || !in_strip(k, q)) continue;
        if (lv >= 100) drv_send_format(s, 0, " degen trim %s \n", kName[k]);
        set_code(face, 6 + 2 * k, 2);
        if (path < 0) {
          path = k;
          k0 = i - 1;
          k1 = i;
        } else if (path == k) {
          // A path must be unbroken. Segments 2-3 and 3-4 give the path 2..4; a later segment 6-7
          // on the same side is left out.
          if (k1 >= i - 1)
            k1 = i;
          else if (lv >= 100)
            drv_send_format(s, 0, " degen trim %s : hole !\n", kName[k]);
        } else {
          if (lv >= 100)
            drv_send_format(s, 0, " degen trim %s : dchg %i -> %i \n", kName[k], kPathNumber[path], kPathNumber[k]);
          // At a corner of the domain the path turns onto another side. What was gathered so far
          // is trimmed alone, and the rest is found when J is scanned again.
          again = true;
          break;
        }
      }
    }
    if (path < 0) {
      ++x;
      continue;
    }
    // This box has to be taken before the trim, which moves points and changes the span.
    double H = -kInf, L = kInf, Vh = -kInf, Vl = kInf;
    for (int k = k0; k <= k1; ++k) {
      const double *p = drv_edge_point(J, k);
      H = std::fmax(H, p[1]);
      L = std::fmin(L, p[1]);
      Vh = std::fmax(Vh, p[2]);
      Vl = std::fmin(Vl, p[2]);
    }
    if (lv >= 70)
      drv_send_format(s, 0, "found degen path on %i : %i -> %i (%i) (%i-%i)\n", x + 1, k0, k1, kPathNumber[path],
                      J->first, J->last);
    if (required(J)) {
      if (lv >= 5)
        drv_send_format(s, 0, "  Warning : degenerated curve has a required discretization @%i\n", face->id);
      ++cad->required_discretization_conflicts;
    }
    switch (path) {
      // The innermost reach is kept: umin paths reaching u = 0.02 and u = 0.05 leave Au at 0.05.
      case kUmin: Au = std::fmax(Au, H); break;
      case kUmax: Bu = std::fmin(Bu, L); break;
      case kVmin: Av = std::fmax(Av, Vh); break;
      default: Bv = std::fmin(Bv, Vl); break;
    }
    if (const int status = handle_path(face, J, k0, k1, static_cast<Side>(path)); status != 0) return status;
    if (!again) ++x;
  }

  // Artifacts: uses lying wholly beyond a trimmed path.
  for (int x = 0; x < face->edge_use_count; ++x) {
    drv_edge *e = drv_face_edge(face, x);
    if (!live(e) || !(e->uv_length > 0.0) || point_edge(e) || !e->points) continue;
    double umn = kInf, umx = -kInf, vmn = kInf, vmx = -kInf;
    for (int k = e->first; k <= e->last; ++k) {
      const double *p = drv_edge_point(e, k);
      umn = std::fmin(umn, p[1]);
      umx = std::fmax(umx, p[1]);
      vmn = std::fmin(vmn, p[2]);
      vmx = std::fmax(vmx, p[2]);
    }
    // Kind 3 covers both v sides; the number is used for the trace alone.
    const int kind = umx <= Au ? 1 : umn >= Bu ? 2 : (vmx <= Av || vmn >= Bv) ? 3 : 0;
    if (!kind) continue;
    if (lv >= 20) drv_send_format(s, 0, "found artifact on %i @ %i : %i -> %i (%i)\n", x + 1, face->id, e->first, e->last, kind);
    if (lv >= 100) drv_send_message(s, 0, " dtra01\n");
    // The use vanishes into one point in space, so its two end points are made one before it goes,
    // keeping its neighbours connected there.
    if (drv_point_classes_merge(cad, e->end_point_ids[1], e->end_point_ids[0]) == QUORVANE_STATUS_NOMEM) return QUORVANE_STATUS_NOMEM;
    drv_face_point_class_split(e, e->end_uv_points[0]);
    drv_face_point_class_split(e, e->end_uv_points[1]);
    drv_face_edge_remove(e);
    if (required(e) && lv >= 5)
      drv_send_format(s, 0, "  Warning : removing a degenerated curve artifact with a required discretization @%i\n",
                      face->id);
  }
  // Trims and removals change what the uses cover, so the face's uv box is computed anew.
  drv_face_uv_bounds(face);
  return 0;
}
