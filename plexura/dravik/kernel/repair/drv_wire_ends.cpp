// Attachment of free wire ends to the wires they nearly touch.

#include "plexura/dravik/kernel/repair/drv_wire_ends.h"

#include <algorithm>
#include <cmath>

#include "plexura/dravik/kernel/model/drv_classes.h"
#include "plexura/dravik/kernel/repair/drv_collapse.h"
#include "plexura/dravik/kernel/model/drv_geometry.h"
#include "plexura/dravik/kernel/model/drv_session.h"
#include "common/support/qv_memory.h"
#include "quorvane/status.h"

namespace {

// A wire or a face edge use seen as one polyline in space.
struct Curve {
  // One of the two pointers is set, and w wins when it is not null; the accessors below rely on
  // this and do not check e.
  const drv_wire *w = nullptr;
  const drv_edge *e = nullptr;
  int first() const { return w ? w->first : e->first; }
  int last() const { return w ? w->last : e->last; }
  int end_point(int k) const { return w ? w->end_point_ids[k] : e->end_point_ids[k]; }
  double length() const { return w ? w->xyz_length : e->xyz_length; }
  // Squared distance of p to the polyline; its segment and parameter there
  // (the first nearest segment; a single point is its own segment).
  double project(const double *p, int *k, double *h) const {
    const double d = w ? drv_wire_closest_point(p, w, h, k, HUGE_VAL) : drv_edge_closest_point(p, e, h, k, HUGE_VAL);
    if (first() == last()) *k = first(), *h = 0.0;
    return d;
  }
  // Length along the polyline from fraction f0 of segment i0 to fraction f1 of segment i1.
  double length_between(int i0, int i1, double f0, double f1) const {
    return w ? drv_wire_xyz_length_from(w, i0, i1, f0, f1) : drv_edge_xyz_length_from(e, i0, i1, f0, f1);
  }
};

// A wire passing within the tolerance of the end being attached, with the foot of the end on it.
// dist2 is squared, so it compares with d_ and not with tol_.
struct Candidate {
  double dist2;
  const drv_wire *wire;
  int segment;
  double h;
};

// A wire of a single point (last == first) is usable. Required wires are refused when they are to
// be respected, both as the wire being attached and as its target.
bool usable_wire(const drv_wire *w, bool respect_required) {
  return w && w->points && w->last >= w->first && !(respect_required && (w->flags & DRV_WIRE_REQUIRED));
}

// Ids outside the class table read as mark 0, so such an end is not skipped by the caller's mark
// test.
int class_mark(const drv_cad *cad, int point_id) {
  const drv_topo_class *c = point_id > 0 && point_id < cad->point_classes.count ? drv_point_class(cad, point_id)
                                                                                : nullptr;
  return c ? c->mark : 0;
}

void set_class_mark(drv_cad *cad, int point_id, int mark) {
  if (point_id > 0 && point_id < cad->point_classes.count)
    if (drv_topo_class *c = drv_point_class(cad, point_id)) c->mark = mark;
}

class Attacher {
 public:
  Attacher(drv_cad *cad, bool respect_required) : cad_(cad), respect_(respect_required) {
    const double tol = cad->session->tolerances.sewing_tolerance;
    tol_ = tol;
    // Projections return squared distances, so a tolerance of 0.01 is compared as 0.0001.
    d_ = tol * tol;
  }
  ~Attacher() { quorvane_free(candidates_); }
  Attacher(const Attacher &) = delete;
  Attacher &operator=(const Attacher &) = delete;

  // Grows the candidate array and never shrinks it. On failure the old array stays in place and
  // the destructor still frees it.
  int reserve(int n) {
    if (n <= capacity_) return 0;
    auto *grown = qv::realloc_array(candidates_, n);
    if (!grown) return QUORVANE_STATUS_NOMEM;
    candidates_ = grown;
    capacity_ = n;
    return 0;
  }

  // One end of wire w: 0 or -5.
  int attach_end(const drv_wire *w, int end) {
    // The coordinates start one value into the point record, hence the + 1.
    const double *x_e = drv_wire_point(w, end == 0 ? w->first : w->last) + 1;
    const int point = w->end_point_ids[end];
    const drv_intset &cell = cad_->grid_cells[drv_grid_cell_of_point(cad_, x_e)];
    // Each key of the cell gives at most one candidate, so room for cell.count entries is enough
    // and the loop below needs no check.
    if (cell.count >= capacity_ && reserve(cell.count + 5) != 0) return QUORVANE_STATUS_NOMEM;
    int n = 0;
    for (int s = 1; s <= cell.count; ++s) {
      const drv_wire *r = drv_curve_wire(cad_, cell.keys[s]);
      if (!usable_wire(r, respect_)) continue;
      Candidate c{0.0, r, 0, 0.0};
      c.dist2 = Curve{r}.project(x_e, &c.segment, &c.h);
      if (c.dist2 <= d_) candidates_[n++] = c;
    }
    // The comparison is a plain less-than on the distance, so sort_heap leaves the nearest
    // candidate first.
    const auto farther = [](const Candidate &a, const Candidate &b) { return a.dist2 < b.dist2; };
    std::make_heap(candidates_, candidates_ + n, farther);
    std::sort_heap(candidates_, candidates_ + n, farther);

    // Set once a projection fails both tests at an end of its nearest curve, even if the other end
    // then accepts it. It decides the mark left on the point class.
    bool far = false;
    for (int i = 0; i < n; ++i) {
      const Candidate &c = candidates_[i];
      double x[3];
      drv_wire_point_at(c.wire, c.segment, c.h, x);
      Curve nearest;
      if (!nearest_curve(w, c.wire, x, &nearest)) break;
      int k = 0;
      double h = 0.0;
      nearest.project(x, &k, &h);
      // At most 0.3 of the curve, so that on a short curve the two end zones cannot meet: with
      // length 0.02 and tolerance 0.01 the limit is 0.006, not 0.01.
      const double lim = std::fmin(0.3 * nearest.length(), tol_);
      // Near an end by the segment, or else by the length along the curve.
      const auto near_start = [&] {
        if (k == nearest.first() && h < 0.5) return true;
        if (nearest.length_between(nearest.first(), k, 0.0, h) < lim) return true;
        far = true;
        return false;
      };
      const auto near_end = [&] {
        if (k == nearest.last() - 1 && h > 0.5) return true;
        if (nearest.length_between(k, nearest.last(), h, 0.0) < lim) return true;
        far = true;
        return false;
      };
      // Representatives are looked up again for each candidate because attach_to may have merged
      // classes in the previous round.
      const int own = drv_point_rep_id(cad_, point);
      const bool is_s = own == drv_point_rep_id(cad_, nearest.end_point(0));
      const bool is_t = own == drv_point_rep_id(cad_, nearest.end_point(1));
      bool attach = false;
      // Both ends of the nearest curve are this point, as on a closed wire, so closeness to either
      // end will do.
      if (is_s && is_t)
        attach = near_end() || near_start();
      else if (is_s)
        attach = near_start();
      else if (is_t)
        attach = near_end();
      // The first refusal ends the search: the candidates left are no nearer, and they are not
      // tried.
      if (!attach) break;
      attach_to(c, point);
    }
    // 9 carries bit 8, which lets drv_attach_wire_ends visit another end of the same class; 6
    // carries bit 4 without 8, which makes it skip that end.
    set_class_mark(cad_, point, far ? 9 : 6);
    return 0;
  }

 private:
  // The curve nearest to x within the tolerance: w itself, the other wires
  // of x's cell but r, and the face edge uses of that cell.
  bool nearest_curve(const drv_wire *w, const drv_wire *r, const double *x, Curve *out) {
    int k = 0;
    double h = 0.0;
    // Starts from w, and the comparison below is strict, so a curve at the same distance does not
    // displace w.
    double best = Curve{w}.project(x, &k, &h);
    Curve found{w};
    const drv_intset &cell = cad_->grid_cells[drv_grid_cell_of_point(cad_, x)];
    for (int s = 1; s <= cell.count; ++s) {
      const int id = cell.keys[s];
      Curve c;
      if (const drv_wire *o = drv_curve_wire(cad_, id)) {
        // r is left out because x lies on it: at distance zero it would win over the curves being
        // compared.
        if (o == w || o == r || !o->points) continue;
        c.w = o;
      } else if (const drv_edge *e = drv_curve_edge(cad_, id); e && e->points && !(e->flags1 & DRV_EDGE_REMOVED)) {
        c.e = e;
      } else {
        continue;
      }
      const double d = c.project(x, &k, &h);
      if (d < best) best = d, found = c;
    }
    if (best <= d_) {
      *out = found;
      return true;
    }
    if (cad_->session->tolerances.trace_level > 69)
      drv_send_format(cad_->session, 0, "no winvp %i %e\n", found.w ? found.w->curve_id : 0, best);
    return false;
  }

  // Joins the end's point to r's nearer end point when the projection lies
  // on r's first or last segment; a projection inside r joins nothing.
  void attach_to(const Candidate &c, int point) {
    const drv_wire *r = c.wire;
    // Segment k runs from point k to k + 1, so with points 0 to 3 the last segment is 2, and a
    // foot on segment 1 joins nothing.
    const bool on_first = c.segment == r->first, on_last = c.segment == r->last - 1 || r->last == r->first;
    // A wire of one segment: its nearer end, never both.
    if (on_first && (!on_last || c.h <= 0.5))
      drv_collapse_curve(cad_, point, r->end_point_ids[0]);
    else if (on_last)
      drv_collapse_curve(cad_, point, r->end_point_ids[1]);
  }

  drv_cad *cad_;
  bool respect_;
  double tol_ = 0.0, d_ = 0.0;
  Candidate *candidates_ = nullptr;
  int capacity_ = 0;
};

}  // namespace

int drv_attach_wire_ends(drv_cad *cad, int skip_marks) {
  if (!cad || !cad->session) return 0;
  const double tol = cad->session->tolerances.sewing_tolerance;
  // An infinite squared tolerance would let every wire of a cell qualify, so nothing is attached.
  if (std::isinf(tol * tol)) return 0;
  const bool respect = (cad->session->tolerances.tag_flags & DRV_REQUIRED_MASK) == DRV_REQUIRED_RESPECT;
  Attacher attacher(cad, respect);
  if (attacher.reserve(71) != 0) return QUORVANE_STATUS_NOMEM;
  int status = 0;
  if (cad->grid_cells && cad->grid_cell_count > 0) {
    for (int i = 0; i < cad->wire_count && status == 0; ++i) {
      const drv_wire *w = drv_cad_wire(cad, i);
      if (!usable_wire(w, respect)) continue;
      for (int end = 0; end < 2 && status == 0; ++end) {
        const int mark = class_mark(cad, w->end_point_ids[end]);
        // Bit 8 overrides the skip; otherwise bit 4 or a bit of skip_marks leaves the end alone.
        // Marks set by earlier ends in this loop count too.
        if (!(mark & 8) && (mark & (4 | skip_marks))) continue;
        status = attacher.attach_end(w, end);
      }
    }
  }
  // Bits 4 and 8 serve this pass alone and are cleared even after a failure or without a grid. A
  // mark of 9 ends as 1 and a mark of 6 as 2.
  for (int p = 1; p <= cad->point_count && p < cad->point_classes.count; ++p)
    if (drv_topo_class *c = drv_point_class(cad, p)) c->mark &= ~(4 | 8);
  return status;
}
