// Curve and wire ends in space: each end looks, in its proximity cell, for
// the curves passing within the sewing tolerance, closest first; an end
// projecting onto a first or last segment merges with that curve end, one
// projecting inside a curve cuts every use of the curve there. A
// back-projection onto the curves around the end refuses curves that merely
// run alongside it. One engine serves the three runs; they differ only in
// what projects, onto what, and in what an interior projection does.

#include <cmath>
#include <limits>

#include "plexura/dravik/kernel/model/drv_classes.h"
#include "plexura/dravik/kernel/repair/drv_collapse.h"
#include "plexura/dravik/kernel/model/drv_geometry.h"
#include "plexura/dravik/kernel/model/drv_ids.h"
#include "plexura/dravik/kernel/repair/drv_space.h"
#include "plexura/dravik/kernel/model/drv_topology.h"
#include "common/support/qv_memory.h"
#include "quorvane/status.h"

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr int kNoMemory = QUORVANE_STATUS_NOMEM;

// Curve ends project face edge uses onto other edge uses, wire ends project free wires onto edge
// uses, and wire merge projects wires onto wires. The first two may cut the curve they meet; the
// last one only joins ends to ends.
enum class Run { curve_ends, wire_ends, wire_merge };

// A face edge use or a free wire, as a polyline in space.
struct Curve {
  // At most one of the two pointers is set. With both null the Curve is empty and tests false,
  // which is what curve_of returns for an id without a record; the accessors below need a
  // non-empty one.
  drv_edge *edge = nullptr;
  drv_wire *wire = nullptr;

  explicit operator bool() const { return edge || wire; }
  bool operator==(const Curve &o) const { return edge == o.edge && wire == o.wire; }
  int first() const { return edge ? edge->first : wire->first; }
  int last() const { return edge ? edge->last : wire->last; }
  int point(int end) const { return edge ? edge->end_point_ids[end] : wire->end_point_ids[end]; }
  int curve_id() const { return edge ? edge->curve_id : wire->curve_id; }
  double xyz_length() const { return edge ? edge->xyz_length : wire->xyz_length; }
  bool has_points() const { return (edge ? edge->points : wire->points) != nullptr; }
  // The coordinates sit at different offsets: an edge point holds one value, then uv, then xyz
  // from index 3, while a wire point holds one value and then xyz from index 1.
  const double *xyz(int k) const { return edge ? drv_edge_point(edge, k) + 3 : drv_wire_point(wire, k) + 1; }
  // A single point is at segment `first`.
  double closest(const double *x, double *s, int *k, double bound) const {
    const double d2 = edge ? drv_edge_closest_point(x, edge, s, k, bound) : drv_wire_closest_point(x, wire, s, k, bound);
    if (first() == last()) *k = first();
    return d2;
  }
  // The segment of the last position a polyline holds.
  int top() const { return last() > first() ? last() - 1 : first(); }
  void point_at(int k, double s, double *out) const {
    if (edge)
      drv_edge_point_at(edge, k, s, out);
    else
      drv_wire_point_at(wire, k, s, out);
  }
  double length_from(int i0, int i1, double f0, double f1) const {
    return edge ? drv_edge_xyz_length_from(edge, i0, i1, f0, f1) : drv_wire_xyz_length_from(wire, i0, i1, f0, f1);
  }
  // Zero stands for "no face", so wires and faceless edges give 0.
  int face_number() const { return edge && edge->face ? edge->face->id : 0; }
};

bool dead(const drv_edge *e) { return (e->flags1 & (DRV_EDGE_DEGENERATE | DRV_EDGE_REMOVED)) != 0; }
bool required_edge(const drv_edge *e) { return (e->flags2 & DRV_EDGE_PROPERTY_2) != 0; }
bool required_wire(const drv_wire *w) { return (w->flags & DRV_WIRE_REQUIRED) != 0; }

// Ids start at 1, so 0 and negative ids count as absent, as do ids past the table and slots
// without a record.
drv_curve_slot *slot_of(const drv_cad *cad, int id) {
  if (id <= 0 || id >= cad->curve_slots.count || !cad->curve_slots.items) return nullptr;
  auto *slot = static_cast<drv_curve_slot *>(cad->curve_slots.items[id]);
  return slot && slot->record ? slot : nullptr;
}

Curve curve_of(const drv_cad *cad, int id) {
  const drv_curve_slot *slot = slot_of(cad, id);
  Curve c;
  if (!slot) return c;
  if (slot->kind == DRV_SLOT_EDGE) c.edge = static_cast<drv_edge *>(slot->record);
  if (slot->kind == DRV_SLOT_WIRE) c.wire = static_cast<drv_wire *>(slot->record);
  return c;
}

// Null for an id outside the table, so callers test the result instead of checking ids themselves.
// curve_class does the same for curves.
drv_topo_class *point_class(const drv_cad *cad, int id) {
  if (id <= 0 || id >= cad->point_classes.count || !cad->point_classes.items) return nullptr;
  return drv_point_class(cad, id);
}

drv_topo_class *curve_class(const drv_cad *cad, int id) {
  if (id <= 0 || id >= cad->curve_classes.count || !cad->curve_classes.items) return nullptr;
  return drv_curve_class(cad, id);
}

// Null when there is no grid, its step is not positive (a NaN included) or the point falls in no
// cell. Callers take that as having no neighbours.
const drv_intset *cell_of(const drv_cad *cad, const double *x) {
  if (!cad->grid_cells || cad->grid_cell_count <= 0 || !(cad->grid.step[0] > 0.0)) return nullptr;
  const int cell = drv_grid_cell_of_point(cad, x);
  return cell >= 0 && cell < cad->grid_cell_count ? &cad->grid_cells[cell] : nullptr;
}

double sq(double x) { return x * x; }

// One object serves one run. run() walks the ends and hands each to project_end, which gathers
// candidates with collect, checks them with back_project, then either merges the end with a curve
// end or goes through apply_interior to split_class. The three buffers are owned here, allocated
// in run() and freed by the destructor, so copying is disabled. Only running out of memory ends a
// run with a non-zero status.
class Projector {
 public:
  Projector(drv_cad *cad, Run run, int mode) : cad_(cad), run_(run), mode_(mode) {}
  ~Projector() {
    quorvane_free(candidates_);
    drv_intarray_free(orientations_);
    drv_intset_free(split_classes_);
  }
  Projector(const Projector &) = delete;
  Projector &operator=(const Projector &) = delete;

  int run();

 private:
  // Tells project_end whether to go on to the next nearest candidate or to finish with this end.
  enum class Next { candidate, stop };

  int project_end(const Curve &from, int end);
  int collect(const Curve &from, const double *x, int *found);
  double shortest_live_curve(const drv_topo_class *points) const;
  Curve back_project(const Curve &from, const Curve &onto, int q, const double *y, int *s, double *p, double *d2);
  bool back_candidate(const Curve &from, const Curve &onto, const Curve &a, const drv_topo_class *points) const;
  int apply_interior(const Curve &from, const Curve &onto, int q, const double *x, Next *next);
  bool class_holds_inside(const drv_topo_class *k, const double *x) const;
  int split_class(drv_topo_class *k, int q, const double *x);
  bool trace(int above) const { return trace_level_ > above; }

  drv_cad *cad_;
  Run run_;
  // Mark bits of point classes to pass over, tested in project_end.
  int mode_;
  double tolerance_ = 0.0, tolerance2_ = 0.0;
  bool respect_required_ = false;
  int trace_level_ = 0;
  drv_sort_quad *candidates_ = nullptr;  // key d2, second p, value curve id, third segment
  int capacity_ = 0, count_ = 0;
  // Runs parallel to the members of the class being cut: item m is the direction of member m
  // relative to the first live one.
  drv_intarray *orientations_ = nullptr;
  // Representative ids of the shared classes already cut for the current end; project_end empties
  // it for each end.
  drv_intset *split_classes_ = nullptr;
};

int Projector::run() {
  const drv_session *session = cad_->session;
  tolerance_ = session ? session->tolerances.sewing_tolerance : 0.0;
  tolerance2_ = tolerance_ * tolerance_;
  // A tolerance not positive and finite (a NaN included) joins nothing.
  if (!(tolerance_ > 0.0) || !std::isfinite(tolerance2_)) return 0;
  respect_required_ = (session->tolerances.tag_flags & DRV_REQUIRED_MASK) == DRV_REQUIRED_RESPECT;
  trace_level_ = session->tolerances.trace_level;
  orientations_ = drv_intarray_new(11);
  split_classes_ = drv_intset_new(11, 11);
  candidates_ = qv::alloc_array<drv_sort_quad>(71);
  if (!orientations_ || !split_classes_ || !candidates_) return kNoMemory;
  capacity_ = 71;

  if (run_ == Run::curve_ends) {
    for (int f = 0; f < cad_->face_count; ++f) {
      drv_face *face = drv_cad_face(cad_, f);
      if (!face) continue;
      for (int i = 0; i < face->edge_use_count; ++i) {
        drv_edge *e = drv_face_edge(face, i);
        if (!e || dead(e) || (respect_required_ && required_edge(e))) continue;
        for (int end = 0; end < 2; ++end)
          if (const int status = project_end(Curve{e, nullptr}, end); status != 0) return status;
      }
    }
  } else {
    for (int j = 0; j < cad_->wire_count; ++j) {
      drv_wire *w = drv_cad_wire(cad_, j);
      if (!w || (respect_required_ && required_wire(w))) continue;
      for (int end = 0; end < 2; ++end) {
        const std::uint8_t joined = end == 0 ? DRV_WIRE_FIRST_END_JOINED : DRV_WIRE_SECOND_END_JOINED;
        // An end joined by an earlier wire run is not projected again. The merge run does not look
        // at this flag.
        if (run_ == Run::wire_ends && (w->end_flags & joined)) continue;
        if (const int status = project_end(Curve{nullptr, w}, end); status != 0) return status;
      }
    }
  }
  // Bits 4 and 8 have a meaning only within one run, so they are dropped here. A point left at 9
  // keeps 1 and a point left at 6 keeps 2, which a later run can select through its mode.
  for (int p = 1; p <= cad_->point_count; ++p)
    if (drv_topo_class *c = point_class(cad_, p)) c->mark &= ~0x0C;
  return 0;
}

// The curves of x's cell passing within the tolerance: 0 or -5.
int Projector::collect(const Curve &from, const double *x, int *found) {
  count_ = 0;
  *found = 0;
  const drv_intset *cell = cell_of(cad_, x);
  if (!cell) return 0;
  // The cell's count bounds the number of candidates, so the buffer is sized once before the loop
  // and the writes below need no check.
  if (cell->count >= capacity_) {
    drv_sort_quad *grown = qv::realloc_array(candidates_, cell->count + 5L);
    if (!grown) return kNoMemory;
    candidates_ = grown;
    capacity_ = cell->count + 5;
  }
  for (int k = 1; k <= cell->count; ++k) {
    const Curve r = curve_of(cad_, cell->keys[k]);
    // The projecting curve is in the cell of its own end and would be found at distance zero, so
    // it is left out.
    if (!r || r == from || !r.has_points()) continue;
    if (run_ == Run::wire_merge) {
      if (!r.wire || (respect_required_ && required_wire(r.wire))) continue;
    } else if (!r.edge || dead(r.edge) || (respect_required_ && required_edge(r.edge))) {
      continue;
    }
    double p = 0.0;
    int s = 0;
    const double d2 = r.closest(x, &p, &s, tolerance2_);
    // Written as a negated test so that a NaN distance is dropped too.
    if (!(d2 <= tolerance2_)) continue;
    // The segment index travels in a double field of the sort record and is cast back in
    // project_end.
    candidates_[count_++] = {d2, p, r.curve_id(), static_cast<double>(s)};
  }
  *found = count_;
  return 0;
}

double Projector::shortest_live_curve(const drv_topo_class *points) const {
  // Stays infinite when no live edge meets the point; the limit in project_end then rests on the
  // candidate's length alone.
  double shortest = kInfinity;
  if (!points || !points->curve_ids) return shortest;
  for (int k = 1; k <= points->curve_ids->count; ++k) {
    const Curve c = curve_of(cad_, points->curve_ids->keys[k]);
    if (c.edge && !dead(c.edge) && !(c.edge->flags3 & DRV_EDGE_ISOLATED_POINT))
      shortest = std::fmin(shortest, c.edge->xyz_length);
  }
  return shortest;
}

// Whether curve a of the projected point's cell may stand for the end.
bool Projector::back_candidate(const Curve &from, const Curve &onto, const Curve &a,
                               const drv_topo_class *points) const {
  // What may compete with the projecting curve depends on the run. For curve ends it is a live
  // bounding edge of another face than the candidate's, and that face must already meet the end's
  // point class.
  if (!a || a == from || !a.has_points()) return false;
  switch (run_) {
    case Run::curve_ends: {
      const drv_edge *e = a.edge;
      return e && e->face != onto.edge->face && !dead(e) && (e->flags2 & DRV_EDGE_BOUNDING) && e->face &&
             points && drv_intset_find(points->face_ids, e->face->id);
    }
    case Run::wire_ends: {
      if (a.wire) return true;
      // Not the candidate, nor the curves meeting it at its ends.
      for (const int p : a.edge->end_point_ids) {
        const drv_topo_class *c = point_class(cad_, p);
        if (c && c->curve_ids && drv_intset_find(c->curve_ids, onto.curve_id())) return false;
      }
      return true;
    }
    case Run::wire_merge:
      return !(a == onto);
  }
  return false;
}

// The curve, among the projecting one and those around it, that the point
// y of the candidate falls back onto, with its position and squared
// distance (infinite when none lies within the tolerance).
Curve Projector::back_project(const Curve &from, const Curve &onto, int q, const double *y, int *s, double *p,
                              double *d2) {
  // The projecting curve is the first guess, and another replaces it only when strictly closer, so
  // a tie keeps it. A single-point curve is measured without a bound, so its distance is the real
  // one even beyond the tolerance.
  Curve best = from;
  *d2 = from.closest(y, p, s, from.first() == from.last() ? kInfinity : tolerance2_);
  const drv_intset *cell = cell_of(cad_, y);
  if (!cell) return best;
  const drv_topo_class *points = point_class(cad_, q);
  for (int k = 1; k <= cell->count; ++k) {
    const Curve a = curve_of(cad_, cell->keys[k]);
    if (!back_candidate(from, onto, a, points)) continue;
    double pa = 0.0;
    int sa = 0;
    const double da = a.closest(y, &pa, &sa, tolerance2_);
    if (da < *d2) {
      *d2 = da;
      *s = sa;
      *p = pa;
      best = a;
    }
  }
  return best;
}

// Every live use of the class holds x strictly inside one of its own CAD
// edges.
bool Projector::class_holds_inside(const drv_topo_class *k, const double *x) const {
  // One failing use refuses the whole class, because cutting only some uses would leave the others
  // whole. Removed uses and uses without points are passed over, so a class with nothing else
  // passes.
  for (int m = 0; m < k->members->count; ++m) {
    const drv_edge *e = drv_curve_edge(cad_, k->members->items[m]);
    if (!e || (e->flags1 & DRV_EDGE_REMOVED) || !e->points) continue;
    double pm = 0.0;
    int sm = 0;
    drv_edge_closest_point(x, e, &pm, &sm, kInfinity);
    // The exact ends are excluded. With first 0 and last 4, segment 0 at 0.0 and segment 3 at 1.0
    // fail, while segment 0 at 0.2 passes.
    const bool inside = sm >= e->first && !(sm == e->first && pm == 0.0) && sm < e->last &&
                        !(sm == e->last - 1 && pm == 1.0) && e->support_count < 2;
    if (!inside) return false;
  }
  return true;
}

// Cuts every live use of class k where x projects on it, the pieces all on
// the same side of the cut made one class, the cut points in q's class.
int Projector::split_class(drv_topo_class *k, int q, const double *x) {
  // The directions are all taken before the first cut, while the uses still span the same curve;
  // comparing a cut use with a whole one would no longer be meaningful.
  orientations_->count = 0;
  const drv_edge *reference = nullptr;
  for (int m = 0; m < k->members->count; ++m) {
    const drv_edge *e = drv_curve_edge(cad_, k->members->items[m]);
    int orientation = 0;
    if (e && !(e->flags1 & DRV_EDGE_REMOVED)) {
      if (!reference) reference = e;
      orientation = e == reference ? 1 : drv_curve_orientation_compare(e, reference);
    }
    // A missing or removed use still gets an entry, 0, so that index m means the same member in
    // both loops.
    if (drv_intarray_push(orientations_, orientation) == 0) return kNoMemory;
  }
  // Zero means no piece has been made yet; the first one sets the class that the later ones are
  // merged into.
  int first_piece = 0;
  for (int m = 0; m < k->members->count && m < orientations_->count; ++m) {
    drv_edge *e = drv_curve_edge(cad_, k->members->items[m]);
    if (!e || dead(e) || !e->points) continue;
    const int orientation = orientations_->items[m];
    double pm = 0.0;
    int sm = 0;
    // Each use has its own polyline, so x is projected again on each one instead of reusing the
    // candidate's segment and position.
    const double d2 = drv_edge_closest_point(x, e, &pm, &sm, kInfinity);
    if (run_ == Run::curve_ends || run_ == Run::wire_ends) {
      if (k->use_count != 1 && trace(19))
        drv_send_format(cad_->session, 0, "  hot %i %i (%e %e %i (%i %i) %e %e (%i : %i %i))\n", e->curve_id,
                        drv_curve_rep_id(cad_, e->curve_id), d2, tolerance2_, sm, e->first, e->last, pm,
                        e->xyz_length, orientation, drv_point_rep_id(cad_, e->end_point_ids[0]),
                        drv_point_rep_id(cad_, e->end_point_ids[1]));
      if (d2 > tolerance2_ && trace(19)) drv_send_format(cad_->session, 0, "hotpl (%e %e %i %e)\n", d2, tolerance2_, sm, pm);
    }
    int status = 0;
    // Uses running against the reference pass 1 in place of 0, so that the new piece falls on the
    // same side of the cut for all of them. Without that the merge below would join opposite
    // halves.
    drv_edge *piece = drv_face_split_edge(e, sm, q, 0, orientation <= 0 ? 1 : 0, pm, &status);
    if (status == kNoMemory) return kNoMemory;
    // A use that could not be cut is passed over, and the cuts made in the others stay.
    if (!piece) {
      if (trace(19)) drv_send_message(cad_->session, 0, "!!!!!!!!!!!g\n");
      continue;
    }
    // Both halves are new curves for the sewing, which leaves out classes whose mark has a bit of
    // its skip mask; a zero mark makes them eligible again.
    if (drv_topo_class *c = curve_class(cad_, piece->curve_id)) c->mark = 0;
    if (drv_topo_class *c = curve_class(cad_, e->curve_id)) c->mark = 0;
    if (first_piece == 0)
      first_piece = piece->curve_id;
    else if (drv_curve_classes_merge(cad_, first_piece, piece->curve_id) < 0)
      return kNoMemory;
  }
  return 0;
}

// An interior projection of x (the end q of `from`) onto `onto`: 0 or -5,
// *next telling whether the end's other candidates are looked at.
int Projector::apply_interior(const Curve &from, const Curve &onto, int q, const double *x, Next *next) {
  *next = Next::candidate;
  // Wires are joined only end to end, so a wire passing through the middle of another leaves both
  // unchanged.
  if (run_ == Run::wire_merge) return 0;
  const drv_edge *r = onto.edge;
  const bool traced = run_ == Run::curve_ends;
  // A closing edge is not cut, and meeting one ends the search for this end, even if farther
  // candidates remain.
  if (r->flags2 & DRV_EDGE_CLOSING) {
    if (traced && trace(19))
      drv_send_format(cad_->session, 0, " seamprojrej @%i->%i\n", from.face_number(), onto.face_number());
    *next = Next::stop;
    return 0;
  }
  // When required entities are respected, collect has already left out the required edges, so the
  // stop below concerns isolated points. Otherwise the case is only traced and the cut goes ahead.
  if (required_edge(r) || (r->flags3 & DRV_EDGE_ISOLATED_POINT)) {
    const int discretized = (r->flags2 & DRV_EDGE_HAS_REQUIRED_DISCRETIZATION) ? 1 : 0;
    if (trace(19)) {
      if (traced)
        drv_send_format(cad_->session, 0,
                        respect_required_ ? " Rejecting projection on a required entity @%i->%i (%i) \n"
                                          : " projection on a required entity @%i->%i (%i) \n",
                        from.face_number(), onto.face_number(), discretized);
      else
        drv_send_format(cad_->session, 0,
                        respect_required_ ? " wRejecting projection on a required entity %i (%i) \n"
                                          : " wprojection on a required entity %i (%i) \n",
                        onto.face_number(), discretized);
    }
    if (respect_required_) {
      *next = Next::stop;
      return 0;
    }
  }
  drv_topo_class *k = curve_class(cad_, r->curve_id);
  if (!k || !k->members) return 0;
  // Refusing here leaves *next at candidate, so a farther curve can still take the end.
  if (!class_holds_inside(k, x)) {
    if (traced && trace(19))
      drv_send_format(cad_->session, 0, "hotpla %i @%i->%i (%i)\n", q, from.face_number(), onto.face_number(),
                      k->use_count);
    return 0;
  }
  // Several uses of a shared class can each be candidates of the same end. The first one cuts them
  // all, and the recorded representative id keeps the others from cutting again.
  if (k->use_count != 1) {
    if (traced && trace(19))
      drv_send_format(cad_->session, 0, "hotp %i @%i->%i (%i)\n", q, from.face_number(), onto.face_number(),
                      k->use_count);
    if (drv_intset_find(split_classes_, k->rep_id)) {
      if (traced && trace(19))
        drv_send_format(cad_->session, 0, "hotpabt @%i->%i (%i)\n", from.face_number(), onto.face_number(),
                        k->use_count);
      return 0;
    }
    if (drv_intset_insert(split_classes_, k->rep_id) == 0) return kNoMemory;
  }
  if (const int status = split_class(k, q, x); status != 0) return status;
  // A wire end is finished after one cut, whereas a curve end goes on and may cut further curves
  // within the tolerance.
  if (run_ == Run::wire_ends) {
    const int end = from.point(0) == q ? 0 : 1;
    from.wire->end_flags |= end == 0 ? DRV_WIRE_FIRST_END_JOINED : DRV_WIRE_SECOND_END_JOINED;
    *next = Next::stop;
  }
  return 0;
}

int Projector::project_end(const Curve &from, int end) {
  if (!from.has_points() || from.first() > from.last()) return 0;
  const int q = from.point(end);
  drv_topo_class *qc = point_class(cad_, q);
  if (!qc) return 0;
  // Bit 8 forces another look and bit 4 means done in this run. With mode 1, marks 0 and 2 are
  // taken, 1 and 6 are passed over, and 9 is taken because of its bit 8. Several curves share a
  // point, so this keeps a settled point from being projected once per curve.
  if (!((qc->mark & 0x08) || !(qc->mark & (mode_ | 0x04)))) return 0;
  double x[3];
  const double *at = from.xyz(end == 0 ? from.first() : from.last());
  // A copy keeps the projected position fixed for the whole loop, whatever the cuts do to the
  // polylines.
  x[0] = at[0], x[1] = at[1], x[2] = at[2];

  int found = 0;
  if (const int status = collect(from, x, &found); status != 0) return status;
  if (found == 0) return 0;
  drv_heapsort_quads(count_, candidates_);
  qv::int_set_clear(split_classes_);
  const double shortest = run_ == Run::curve_ends ? shortest_live_curve(qc) : kInfinity;
  bool far = false;
  const std::uint8_t joined = end == 0 ? DRV_WIRE_FIRST_END_JOINED : DRV_WIRE_SECOND_END_JOINED;

  for (int c = 0; c < found; ++c) {
    const drv_sort_quad candidate = candidates_[c];
    const Curve onto = curve_of(cad_, candidate.value);
    const int s = static_cast<int>(candidate.third);
    const double p = candidate.second, d2 = candidate.key;
    // A cut made for an earlier candidate may have shortened this curve.
    if (!onto || s < onto.first() || s > onto.top()) continue;
    // Fetched again for each candidate, since a collapse in an earlier step may have changed the
    // class and its faces. A candidate on a face that already meets the point is passed over.
    qc = point_class(cad_, q);
    if (run_ != Run::wire_merge && qc && drv_intset_find(qc->face_ids, onto.face_number())) continue;
    if (run_ == Run::curve_ends) {
      const drv_topo_class *k = curve_class(cad_, onto.curve_id());
      // A curve that is already shared is held to a much tighter distance, one percent of the
      // shorter length. With a shortest curve of 5 at the end and a candidate of length 2 the
      // limit is 0.02, so a squared distance above 0.0004 ends the search.
      const double limit = 0.01 * std::fmin(shortest, onto.xyz_length());
      if (k && k->use_count > 1 && d2 > limit * limit) {
        if (trace(19))
          drv_send_format(cad_->session, 0, " nmsr : %e : %e %e \n", d2, sq(shortest), sq(onto.xyz_length()));
        break;
      }
    }
    double y[3];
    onto.point_at(s, p, y);
    int sn = 0;
    double pn = 0.0, dn = 0.0;
    // The nearest point y of the candidate is projected back. It has to land near the end it came
    // from; landing farther along means the curves run side by side and do not meet there.
    const Curve n = back_project(from, onto, q, y, &sn, &pn, &dn);
    if (dn > tolerance2_) {
      if (trace(69)) {
        if (run_ == Run::curve_ends)
          drv_send_format(cad_->session, 0, "no invp %i %e\n", n.face_number(), dn);
        else
          drv_send_format(cad_->session, 0, "no winvp %i %e\n", n.wire ? n.curve_id() : 0, dn);
      }
      break;
    }

    // Near-end tests on the curve fallen back onto.
    const double lim = std::fmin(0.3 * n.xyz_length(), tolerance_);
    bool start_near = sn == n.first() && pn < 0.5, end_near = sn == n.last() - 1 && pn > 0.5;
    if (!start_near && n.length_from(n.first(), sn, 0.0, pn) < lim) {
      start_near = true;
      if (run_ == Run::curve_ends && trace(99))
        drv_send_format(cad_->session, 0, " soa0 @%i -> %i (%i) (%i %i %i | %e %e %e) \n", from.face_number(),
                        n.face_number(), q, sn, n.first(), n.last(), pn, lim, n.xyz_length());
    }
    if (!end_near && n.length_from(sn, n.last(), pn, 0.0) < lim) {
      end_near = true;
      if (run_ == Run::curve_ends && trace(99))
        drv_send_format(cad_->session, 0, " soa1 @%i -> %i (%i) (%i %i %i | %e %e %e) \n", from.face_number(),
                        n.face_number(), q, sn, n.first(), n.last(), pn, lim, n.xyz_length());
    }
    // Ends are compared by class representative, since points merged earlier keep different ids.
    const int rep = drv_point_rep_id(cad_, q);
    const bool a1 = drv_point_rep_id(cad_, n.point(0)) == rep, a2 = drv_point_rep_id(cad_, n.point(1)) == rep;
    bool apply = false;
    // If only one end of n is in the point's class, the fall must be near that end. If both are,
    // as on a closed curve, either end will do, but missing one of them still sets far. If neither
    // is, the candidate is refused without setting far.
    if (a1) {
      bool refused = false;
      if (!start_near) far = refused = true;
      if (!a2 || end_near) {
        apply = !a2 ? !refused : true;
      } else {
        far = true;
        apply = !refused;
      }
    } else if (a2) {
      apply = end_near;
      if (!end_near) far = true;
    }
    // A refusal ends the search; the farther candidates are not tried.
    if (!apply) break;

    // The whole first or last segment counts as the end, so x merges with the end point rather
    // than cutting off a piece shorter than a segment. On a one-segment curve, position 0.7 picks
    // the second end.
    if (s == onto.first() || s == onto.last() - 1) {
      // A curve of one segment has both ends there: the nearer one.
      const int side = onto.first() == onto.last() - 1 ? (p < 0.5 ? 0 : 1) : s == onto.first() ? 0 : 1;
      const int target = onto.point(side);
      drv_collapse_curve(cad_, q, target);
      if (run_ == Run::wire_ends) from.wire->end_flags |= joined;
      continue;
    }
    Next next = Next::candidate;
    if (const int status = apply_interior(from, onto, q, x, &next); status != 0) return status;
    if (next == Next::stop) break;
  }
  // The class is looked up once more because q may have been merged. Mark 9 lets another curve end
  // at this point try again in the same run, while 6 closes it. Ends that found no candidate
  // returned earlier and keep their mark.
  if (drv_topo_class *c = point_class(cad_, q)) c->mark = far ? 9 : 6;
  return 0;
}

}  // namespace

int drv_project_curve_ends(drv_cad *cad, int mode) {
  if (!cad) return 0;
  return Projector(cad, Run::curve_ends, mode).run();
}

int drv_merge_wire_ends(drv_cad *cad) {
  if (!cad) return 0;
  // The fixed mode 1 passes over points that an earlier run left with bit 1 and still takes those
  // left with 2.
  return Projector(cad, Run::wire_merge, 1).run();
}

int drv_project_wire_ends(drv_cad *cad, int mode) {
  if (!cad) return 0;
  return Projector(cad, Run::wire_ends, mode).run();
}
