// Correction of the topology imported from the input model: an input edge
// some of whose uses were collapsed away goes everywhere.

#include <algorithm>
#include <cstdio>

#include "plexura/dravik/kernel/model/drv_classes.h"
#include "plexura/dravik/kernel/repair/drv_collapse.h"
#include "common/support/qv_memory.h"
#include "quorvane/status.h"

namespace {

// The extremities of an input edge without regard to direction: survey_input puts the smaller
// vertex in lo, so uses running 7 to 3 and 3 to 7 compare equal. Ordering by edge_id first keeps
// the pairs of one edge next to each other, which adjust_class needs for its search.
struct VertexPair {
  int edge_id, lo, hi;
  bool operator<(const VertexPair &o) const {
    return edge_id != o.edge_id ? edge_id < o.edge_id : lo != o.lo ? lo < o.lo : hi < o.hi;
  }
  bool operator==(const VertexPair &o) const = default;
};

// What the input model says of its edges: the number of face uses of each
// edge id, and its distinct extremity pairs, sorted.
struct Survey {
  drv_intmap *uses = nullptr;
  VertexPair *pairs = nullptr;
  int count = 0;
  int capacity = 0;
  Survey() = default;
  Survey(const Survey &) = delete;
  Survey &operator=(const Survey &) = delete;
  ~Survey() {
    drv_intmap_free(uses);
    quorvane_free(pairs);
  }
  bool push(const VertexPair &p) {
    if (count == capacity) {
      // Grows by at least 11, and by a fifth once that is more: 0 becomes 11, 100 becomes 120.
      const int grown = std::max(capacity + 11, static_cast<int>(capacity * 1.2));
      // Held apart from pairs until tested, so that a failure does not lose the pointer the
      // destructor frees.
      VertexPair *more = qv::realloc_array(pairs, grown);
      if (!more) return false;
      pairs = more;
      capacity = grown;
    }
    pairs[count++] = p;
    return true;
  }
};

// 0, -5, or an input query's status.
int survey_input(quorvane_cad_t *input, Survey &s) {
  int faces = 0;
  if (const int status = quorvane_cad_get_face_count(input, &faces); status != 0) return status;
  // Faces and their edges are counted from 1 in the input queries.
  for (int f = 1; f <= faces; ++f) {
    quorvane_cad_face_t *face = nullptr;
    int edges = 0;
    if (int status = quorvane_cad_get_face(input, f, &face); status != 0 ||
        (status = quorvane_cad_face_get_edge_count(face, &edges)) != 0)
      return status;
    for (int k = 1; k <= edges; ++k) {
      quorvane_cad_edge_t *edge = nullptr;
      int id = 0, v1 = 0, v2 = 0;
      if (int status = quorvane_cad_face_get_edge(face, k, &edge); status != 0 ||
          (status = quorvane_cad_edge_get_id(edge, &id)) != 0)
        return status;
      // An id of 0 identifies no edge, so such uses can be neither counted nor compared.
      if (id == 0) continue;
      if (const int status = quorvane_cad_edge_get_extremities(edge, &v1, &v2); status != 0) return status;
      // Stays 0 for an id met for the first time, which then gets a count of 1.
      int n = 0;
      drv_intmap_find(s.uses, id, &n);
      if (!drv_intmap_set(s.uses, id, n + 1) || !s.push({id, std::min(v1, v2), std::max(v1, v2)})) return QUORVANE_STATUS_NOMEM;
    }
  }
  std::sort(s.pairs, s.pairs + s.count);
  // std::unique drops only neighbouring duplicates, hence the sort before it. An edge used alike
  // by three faces keeps one pair.
  s.count = static_cast<int>(std::unique(s.pairs, s.pairs + s.count) - s.pairs);
  return 0;
}

// The live edge record behind a curve id, or null when the id is out of range, its slot is empty
// or the slot holds a free wire.
drv_edge *face_edge_use(const drv_cad *cad, int curve_id) {
  if (curve_id <= 0 || curve_id >= cad->curve_slots.count || !cad->curve_slots.items) return nullptr;
  const auto *slot = static_cast<const drv_curve_slot *>(cad->curve_slots.items[curve_id]);
  return slot && slot->kind == DRV_SLOT_EDGE ? static_cast<drv_edge *>(slot->record) : nullptr;
}

// Compares the live uses of a curve class with the face uses the input model gives its edge. If
// the input has 3 uses and the live members add up to 2, one was collapsed and the rest are
// collapsed too. Contradictory or incomplete input data leaves the class as it is.
void adjust_class(drv_cad *cad, const drv_topo_class *c, const Survey &s) {
  const int level = cad->session ? cad->session->tolerances.trace_level : 0;
  int input_edge = -1, total = 0;
  for (int m = 0; m < c->members->count; ++m) {
    const drv_edge *e = face_edge_use(cad, c->members->items[m]);
    if (!e || (e->flags1 & (DRV_EDGE_REMOVED | DRV_EDGE_DEGENERATE))) continue;
    // Closing edges and isolated points stand for no input edge.
    if ((e->flags2 & DRV_EDGE_CLOSING) || (e->flags3 & DRV_EDGE_ISOLATED_POINT)) return;
    // The first live member answers for the whole class: -1 means not looked up yet, 0 means no
    // input edge.
    if (input_edge < 0) {
      input_edge = 0;
      if (cad->original_edge_map) drv_intmap_find(cad->original_edge_map, e->original_curve_id, &input_edge);
    }
    total += e->multiplicity;
  }
  if (total == 0 || input_edge <= 0) return;
  // The lowest int as lo makes the search land on the edge's first pair. It is spelt as a
  // subtraction because 2147483648 does not fit an int.
  const VertexPair *lo = std::lower_bound(s.pairs, s.pairs + s.count, VertexPair{input_edge, -2147483647 - 1, 0});
  const VertexPair *hi = lo;
  bool missing = false;
  // lo holds the smaller vertex id, so a 0 there shows an extremity without a vertex.
  for (; hi != s.pairs + s.count && hi->edge_id == input_edge; ++hi) missing = missing || hi->lo == 0;
  const int pairs = static_cast<int>(hi - lo);
  if (level > 99 && (missing || pairs > 1)) {
    drv_send_format(cad->session, 0, "import topo correction :  %i %i %i \n", input_edge, pairs, missing ? 1 : 0);
    for (const VertexPair *p = lo; p != hi; ++p) drv_send_format(cad->session, 0, "   %d - %d\n", p->lo, p->hi);
  }
  // Two different pairs under one id contradict each other, so its use count is no ground for a
  // collapse.
  if (pairs >= 2) {
    if (level > 19) drv_send_format(cad->session, 0, "Warning : suspect class of topology : incoherent data\n");
    return;
  }
  if (pairs == 1 && missing) {
    if (level > 19) drv_send_format(cad->session, 0, "Warning : suspect class of topology : topology is missing\n");
    return;
  }
  int uses = 0;
  drv_intmap_find(s.uses, input_edge, &uses);
  if (total >= uses) return;
  if (level > 4)
    drv_send_format(cad->session, 0,
                    "Warning : an edge from imported topology (%d) has been collapsed : collapsing its associated "
                    "ones\n",
                    input_edge);
  // Goes over the members again from the start, since the first pass only counted.
  // drv_edge_may_collapse decides for each use.
  for (int m = 0; m < c->members->count; ++m) {
    drv_edge *e = face_edge_use(cad, c->members->items[m]);
    if (e && drv_edge_may_collapse(e, 0)) drv_edge_collapse(e);
  }
}

}  // namespace

// Surveys the input model once, then adjusts the classes one by one. Failures of the survey are
// returned before any class has been touched.
int drv_adjust_import_topology(drv_cad *cad) {
  if (!cad || !cad->input_cad) return -1;
  Survey s;
  s.uses = drv_intmap_new(2 * std::max(2, cad->curve_count), 16);
  if (!s.uses) return QUORVANE_STATUS_NOMEM;
  if (const int status = survey_input(cad->input_cad, s); status != 0) return status;
  for (int d = 1; d <= cad->curve_count && d < cad->curve_classes.count; ++d) {
    // Merged curve ids share a class, so it is handled only at its representative id and not once
    // per member.
    const drv_topo_class *c = drv_curve_class(cad, d);
    if (c && c->rep_id == d && c->members) adjust_class(cad, c, s);
  }
  return 0;
}
