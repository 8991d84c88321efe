// "Getting input periodicity": the model's face-set and edge-set
// declarations read into pairings, with repeats dropped,
// inconsistent ones refused, sides numbered as shared nodes, translations
// found from the sides' boxes when there is no callback, and inverses
// sampled.

#include <cmath>
#include <limits>

#include "plexura/dravik/kernel/periodicity/drv_periodicity.h"
#include "common/support/qv_memory.h"
#include "quorvane/status.h"

namespace {

// Reads the declared face and edge periodicities of the input model into arrays of pairings.
// drv_periodicity_read_input clears earlier results and runs read_kind for faces, then for edges;
// Kind selects the arrays and counters, so both share one path. For each declaration read_kind
// fills the id buffers, pairing_create checks the sides, numbers them and sets up both transforms,
// and register_sides makes the ids visible to later declarations. A refused pairing keeps its
// array entry with accepted at 0, while a repeated one leaves none. Refusal is not an error: only
// a non-zero status stops the reading.
constexpr int kNoMemory = QUORVANE_STATUS_NOMEM;
constexpr double kInfinity = std::numeric_limits<double>::infinity();

int trace_level(const drv_cad *cad) { return cad->session ? cad->session->tolerances.trace_level : 0; }

void info(drv_cad *cad, const char *format, int id) {
  if (trace_level(cad) > 19) drv_send_format(cad->session, 0, format, id);
}

// The id -> (pairing index, side) registry of earlier declarations;
// a tuple's bucket is the parity of index + side.
using Registry = qv::key_multimap;

// The accessors return references to the periodicity's own members, so callers can write through
// them and see a new array after a resize. A pairing pointer taken before a resize must not be
// used after it.
struct Kind {
  bool faces;
  drv_periodic_pairing *&pairings(drv_periodicity *p) const {
    return faces ? p->face_pairings : p->edge_pairings;
  }
  std::int32_t &pairing_count(drv_periodicity *p) const {
    return faces ? p->face_pairing_count : p->edge_pairing_count;
  }
  std::int32_t &capacity(drv_periodicity *p) const {
    return faces ? p->face_pairing_capacity : p->edge_pairing_capacity;
  }
  std::int32_t &node_count(drv_periodicity *p) const {
    return faces ? p->face_node_count : p->edge_node_count;
  }
  const char *repeated_id() const {
    return faces ? "Same face %d appears several times in the same group of periodicity\n"
                 : "Same edge %d appears several times in the same group of periodicity\n";
  }
  const char *shared_id() const {
    return faces ? "intersection not allowed : face %d belongs to two groups of periodic face\n"
                 : "edge %d belongs to two groups of periodic edge\n";
  }
};

// A borrowed list: the ids lie in the reader's buffers and hold only until the next declaration is
// read into them.
struct Side {
  const int *ids;
  int count;
};

// The node number of side s; match receives the (pairing, side) it
// equals, {-1, 0} when it takes a new number.
int side_node(const drv_periodicity *p, const Kind &kind, Side s, const Registry *registry,
              bool first_id_only, int match[2], std::int32_t *node_count) {
  match[0] = -1;
  match[1] = 0;
  const drv_periodic_pairing *pairings = kind.faces ? p->face_pairings : p->edge_pairings;
  for (int k = 0; k < s.count && registry; ++k) {
    qv::key_multimap_cursor cursor;
    // An equal earlier side would have registered this id as well, so an id the registry does not
    // know settles that the side is new.
    if (!qv::key_multimap_cursor_seek(&cursor, registry, s.ids[k])) break;
    while (const int *pair = qv::key_multimap_next_tuple(&cursor)) {
      const drv_periodic_pairing &other = pairings[pair[0]];
      // A refused pairing is no node of the graph.
      if (!other.accepted) continue;
      const drv_intset *set = pair[1] == 1 ? other.side1 : other.side2;
      const int size = pair[1] == 1 ? other.count1 : other.count2;
      if (!set || size != s.count) continue;
      bool all = true;
      // Equal size plus every id found means equal sets, because sides with repeated ids were
      // refused before this call. Order does not matter: {3, 5} matches an earlier {5, 3}, while
      // {3, 5, 7} already fails on its size.
      for (int i = 0; i < s.count && all; ++i) all = drv_intset_find(set, s.ids[i]) != 0;
      if (!all) continue;
      match[0] = pair[0];
      match[1] = pair[1];
      return pair[1] == 1 ? other.node1 : other.node2;
    }
    if (first_id_only) break;
  }
  // The counter starts at 0 for each kind, so real nodes begin at 1 and 0 is left for refused
  // pairings.
  return ++*node_count;
}

// The boxes of both sides (and, when asked, the translation from side 1 to
// side 2): 0, or -1 when a face id is unknown or no translation fits.
int side_boxes(drv_cad *cad, const Kind &kind, drv_periodic_pairing *pairing, Side s1, Side s2, double *t) {
  drv_periodicity *p = cad->periodicity;
  for (int k = 0; k < 3; ++k) {
    // The boxes start inside out, so the first point or face box grown into them replaces both
    // limits. A side that matches nothing keeps its infinities, which the finite test below relies
    // on.
    pairing->bbox1_max[k] = pairing->bbox2_max[k] = -kInfinity;
    pairing->bbox1_min[k] = pairing->bbox2_min[k] = kInfinity;
  }
  const auto grow = [](double *lo, double *hi, const double *a, const double *b) {
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::fmin(lo[k], a[k]);
      hi[k] = std::fmax(hi[k], b[k]);
    }
  };
  if (kind.faces) {
    const Side sides[2] = {s1, s2};
    for (int side = 0; side < 2; ++side)
      for (int i = 0; i < sides[side].count; ++i) {
        int position = 0;
        // The map gives positions counted from 1, while drv_cad_face takes an index from 0. A
        // position past face_count is refused before it can be used as an index.
        if (!p->face_index_of_id || !drv_intmap_find(p->face_index_of_id, sides[side].ids[i], &position) ||
            position < 1 || position > cad->face_count)
          return -1;
        const drv_face *face = drv_cad_face(cad, position - 1);
        grow(side == 0 ? pairing->bbox1_min : pairing->bbox2_min,
             side == 0 ? pairing->bbox1_max : pairing->bbox2_max, face->xyz_min, face->xyz_max);
      }
  } else {
    for (int f = 0; f < cad->face_count; ++f) {
      const drv_face *face = drv_cad_face(cad, f);
      if (face->flags & DRV_FACE_REMOVED) continue;
      for (int i = 0; i < face->edge_use_count; ++i) {
        const drv_edge *e = drv_face_edge(face, i);
        int id = 0;
        if (!e->cad_edge || quorvane_cad_edge_get_id(e->cad_edge, &id) != 0) continue;
        const bool in1 = drv_intset_find(pairing->side1, id) != 0,
                   in2 = drv_intset_find(pairing->side2, id) != 0;
        // Edge sides have no stored box here, so each sampled point of a matching edge is taken,
        // the one at e->last included. An edge used by two faces is visited twice, which does not
        // change the box.
        for (int k = e->first; k <= e->last && (in1 || in2); ++k) {
          const double *xyz = drv_edge_point(e, k) + 3;
          if (in1) grow(pairing->bbox1_min, pairing->bbox1_max, xyz, xyz);
          if (in2) grow(pairing->bbox2_min, pairing->bbox2_max, xyz, xyz);
        }
      }
    }
  }
  // With a callback only the boxes are wanted, and the comparison of their shapes is skipped.
  if (!t) return 0;
  double dmin[3], dmax[3], size2 = 0.0, mismatch2 = 0.0;
  for (int k = 0; k < 3; ++k) {
    // A pure translation moves both corners by the same amount, so dmin and dmax should agree.
    // Their difference measures how far the two boxes differ in extent.
    dmin[k] = pairing->bbox2_min[k] - pairing->bbox1_min[k];
    dmax[k] = pairing->bbox2_max[k] - pairing->bbox1_max[k];
    size2 +=
        (pairing->bbox2_max[k] - pairing->bbox2_min[k]) * (pairing->bbox2_max[k] - pairing->bbox2_min[k]);
    mismatch2 += (dmax[k] - dmin[k]) * (dmax[k] - dmin[k]);
  }
  const double size = std::sqrt(size2), mismatch = std::sqrt(mismatch2);
  // An empty side gives no number: refused as no translation.
  if (!std::isfinite(size) || !std::isfinite(mismatch) || size == 0.0 || mismatch > size / 100.0) {
    if (trace_level(cad) > 19)
      drv_send_message(cad->session, 0, "Wrong periodic specification : cannot find any translation\n");
    return -1;
  }
  // The mean of the two corner shifts spreads a small mismatch evenly. If x runs 0 to 1 on side 1
  // and 10 to 11.002 on side 2, the shifts are 10 and 10.002, and t[0] is 10.001.
  for (int k = 0; k < 3; ++k) t[k] = 0.5 * (dmin[k] + dmax[k]);
  return 0;
}

// Node numbers already drawn from the counter are not given back, so a pairing refused late can
// leave a gap in the numbering.
void refuse(drv_periodic_pairing *pairing) {
  pairing->accepted = 0;
  pairing->node1 = pairing->node2 = 0;
}

// Pairing `index` from one declaration: 0 or -5; *repeated when it
// repeats an earlier one (no entry is left then).
int pairing_create(drv_cad *cad, const Kind &kind, Side s1, Side s2, int index, const Registry *registry,
                   int *repeated, drv_transform_fn fn, void *user_data) {
  drv_periodicity *p = cad->periodicity;
  *repeated = 0;
  // Growth must come before the entry's address is taken below. Capacity doubles, or starts at 8
  // when there is none.
  if (index >= kind.capacity(p)) {
    const int grown = kind.capacity(p) > 0 ? 2 * kind.capacity(p) : 8;
    const int status =
        kind.faces ? drv_face_pairings_resize(cad, grown) : drv_edge_pairings_resize(cad, grown);
    if (status != 0) return status;
  }
  drv_periodic_pairing *pairing = &kind.pairings(p)[index];
  *pairing = {};
  pairing->count1 = s1.count;
  pairing->count2 = s2.count;
  pairing->accepted = 1;
  pairing->side1 = drv_intset_new(s1.count > 0 ? s1.count : 1, s1.count > 0 ? s1.count : 1);
  pairing->side2 = drv_intset_new(s2.count > 0 ? s2.count : 1, s2.count > 0 ? s2.count : 1);
  if (!pairing->side1 || !pairing->side2) return kNoMemory;
  const Side sides[2] = {s1, s2};
  drv_intset *sets[2] = {pairing->side1, pairing->side2};
  for (int side = 0; side < 2 && pairing->accepted; ++side)
    for (int i = 0; i < sides[side].count; ++i) {
      const int before = sets[side]->count;
      if (drv_intset_insert(sets[side], sides[side].ids[i]) == 0) return kNoMemory;
      // A set that does not grow on insert already held the id. For a side {4, 4} the second
      // insert leaves the count at 1, and the pairing is refused.
      if (sets[side]->count == before) {
        info(cad, kind.repeated_id(), sides[side].ids[i]);
        refuse(pairing);
        break;
      }
    }
  for (int i = 0; i < s1.count && pairing->accepted; ++i)
    if (drv_intset_find(pairing->side2, s1.ids[i])) {
      info(cad, kind.shared_id(), s1.ids[i]);
      refuse(pairing);
    }
  // Returning 0 with *repeated still 0 makes the caller keep this entry, so the refusal stays
  // visible in the array.
  if (!pairing->accepted) return 0;

  // Sides equal to a side of an earlier pairing share its node.
  int m1[2], m2[2];
  // The first pairing has nothing to compare with, so it gets no registry and takes two new
  // numbers. When side 1 matches, side 2 is looked up by its first id only.
  pairing->node1 = side_node(p, kind, s1, index > 0 ? registry : nullptr, false, m1, &kind.node_count(p));
  pairing->node2 =
      side_node(p, kind, s2, index > 0 ? registry : nullptr, m1[0] >= 0, m2, &kind.node_count(p));
  // Both sides match the two different sides of one earlier pairing, in either direction. After A
  // to B as pairing 0, a declaration B to A gives m1 = {0, 2} and m2 = {0, 1}. Both nodes were
  // reused, so the counter has not moved; the transform plays no part in the test.
  if (m1[0] >= 0 && m1[0] == m2[0] && m1[1] != m2[1]) {
    drv_face_pairing_free(pairing);
    *pairing = {};
    *repeated = 1;
    return 0;
  }

  pairing->inverse_data = qv::alloc_array<drv_affine_transform>(1);
  if (!pairing->inverse_data) return kNoMemory;
  pairing->inverse = drv_affine_transform_apply;
  if (fn) {
    pairing->transform = fn;
    pairing->transform_data = user_data;
    // The boxes are computed even though no translation is needed, and an unknown face id still
    // refuses the pairing. The callback's data stays the caller's: owns_transform_data was cleared
    // with the entry.
    if (side_boxes(cad, kind, pairing, s1, s2, nullptr) != 0 ||
        drv_transform_inverse(cad, fn, user_data, pairing->inverse_data) != 0)
      refuse(pairing);
    return 0;
  }
  double t[3];
  if (side_boxes(cad, kind, pairing, s1, s2, t) != 0) {
    refuse(pairing);
    return 0;
  }
  auto *forward = qv::alloc_array<drv_affine_transform>(1);
  if (!forward) return kNoMemory;
  *forward = {};
  *pairing->inverse_data = {};
  for (int k = 0; k < 3; ++k) {
    // Indices 0, 4 and 8 are the diagonal, so both matrices are the identity. The forward
    // transform holds t as its translation; the inverse holds it as its center and leaves the
    // translation at zero.
    forward->matrix[4 * k] = pairing->inverse_data->matrix[4 * k] = 1.0;
    forward->translation[k] = t[k];
    pairing->inverse_data->center[k] = t[k];
  }
  pairing->transform = drv_affine_transform_apply;
  pairing->transform_data = forward;
  // The forward transform was allocated here, unlike a callback's data, so the pairing has to be
  // marked as its owner.
  pairing->owns_transform_data = 1;
  return 0;
}

// Writes one tuple per id, with sides counted from 1 as side_node expects. Pairing 3 with sides
// {5} and {8} gives 5 -> (3, 1) and 8 -> (3, 2).
int register_sides(Registry *registry, int index, Side s1, Side s2) {
  const Side sides[2] = {s1, s2};
  for (int side = 0; side < 2; ++side)
    for (int i = 0; i < sides[side].count; ++i) {
      const int pair[2] = {index, side + 1};
      if (qv::key_multimap_insert(registry, &sides[side].ids[i], pair) == 0) return kNoMemory;
    }
  return 0;
}

// Id buffers of the model, released with the reader.
struct Buffers {
  int *ids1 = nullptr;
  int *ids2 = nullptr;
  explicit Buffers(quorvane_cad_t *cad)
      : ids1(static_cast<int *>(quorvane_cad_calloc_generic_buffer(cad))),
        ids2(static_cast<int *>(quorvane_cad_calloc_generic_buffer(cad))) {}
  // Copying is disabled because two copies would free the same buffers twice.
  Buffers(const Buffers &) = delete;
  Buffers &operator=(const Buffers &) = delete;
  ~Buffers() {
    quorvane_cad_free_generic_buffer(ids1);
    quorvane_cad_free_generic_buffer(ids2);
  }
  bool ok() const { return ids1 && ids2; }
};

struct Declaration {
  Side s1{}, s2{};
  drv_transform_fn fn = nullptr;
  void *data = nullptr;
};

// The getters take the buffer pointers by address, so the sides are set from b only after the
// call. They point into the buffers, and the next read makes them stale.
int read_declaration(drv_cad *cad, const Kind &kind, int i, Buffers &b, Declaration *d) {
  int count1 = 0, count2 = 0;
  const int status = kind.faces
                         ? quorvane_cad_get_face_multiple_periodicity(cad->input_cad, i, &b.ids1, &count1,
                                                                      &b.ids2, &count2, &d->fn, &d->data)
                         : quorvane_cad_get_edge_multiple_periodicity(cad->input_cad, i, &b.ids1, &count1,
                                                                      &b.ids2, &count2, &d->fn, &d->data);
  if (status != 0) return status;
  if (count1 < 0 || count2 < 0) return -1;
  d->s1 = {b.ids1, count1};
  d->s2 = {b.ids2, count2};
  return 0;
}

int read_kind(drv_cad *cad, const Kind &kind) {
  drv_periodicity *p = cad->periodicity;
  const int declared = kind.faces ? p->face_decl_count : p->edge_decl_count;
  if (declared <= 0) return 0;
  int count = 0;
  int status = kind.faces ? quorvane_cad_get_face_multiple_periodicity_count(cad->input_cad, &count)
                          : quorvane_cad_get_edge_multiple_periodicity_count(cad->input_cad, &count);
  if (status != 0) return status;
  Buffers buffers(cad->input_cad);
  if (!buffers.ok()) return kNoMemory;
  kind.node_count(p) = 0;
  const int keys = (kind.faces ? 8 : 6) * declared;
  Registry *registry = qv::key_multimap_new(keys, keys, 2 * keys, 2, 2);
  if (!registry) return kNoMemory;
  // Every exit after the registry exists goes through this, or the registry would leak. The id
  // buffers are released by their own destructor.
  const auto done = [&](int result) {
    qv::key_multimap_free(registry);
    return result;
  };
  drv_intset *&ids = kind.faces ? p->periodic_face_ids : p->periodic_edge_ids;
  ids = drv_intset_new(kind.faces ? 2 * declared : declared, kind.faces ? 2 * declared : declared);
  if (!ids) return done(kNoMemory);
  status =
      kind.faces ? drv_face_pairings_resize(cad, declared + 7) : drv_edge_pairings_resize(cad, declared + 7);
  if (status != 0) return done(status);
  kind.pairing_count(p) = 0;

  Declaration d;
  // Faces need a pass of their own first: side_boxes looks faces up in face_index_of_id, so the
  // map must be complete before any pairing is created. It takes in every face of the model, not
  // just the periodic ones.
  if (kind.faces) {
    for (int i = 1; i <= count; ++i) {
      if ((status = read_declaration(cad, kind, i, buffers, &d)) != 0) return done(status);
      for (const Side &s : {d.s1, d.s2})
        for (int k = 0; k < s.count; ++k)
          if (drv_intset_insert(ids, s.ids[k]) == 0) return done(kNoMemory);
    }
    int faces = 0;
    if ((status = quorvane_cad_get_face_count(cad->input_cad, &faces)) != 0) return done(status);
    const int n = ids->count > 0 ? ids->count : 1;
    p->face_index_of_id = drv_intmap_new(n, n);
    if (!p->face_index_of_id) return done(kNoMemory);
    for (int j = 1; j <= faces; ++j) {
      quorvane_cad_face_t *face = nullptr;
      int id = 0;
      if ((status = quorvane_cad_get_face(cad->input_cad, j, &face)) != 0 ||
          (status = quorvane_cad_face_get_id(face, &id)) != 0)
        return done(status);
      if (drv_intmap_set(p->face_index_of_id, id, j) == 0) return done(kNoMemory);
    }
  }
  for (int k = 1; k <= count; ++k) {
    if ((status = read_declaration(cad, kind, k, buffers, &d)) != 0) return done(status);
    const int index = kind.pairing_count(p);
    int repeated = 0;
    status = pairing_create(cad, kind, d.s1, d.s2, index, registry, &repeated, d.fn, d.data);
    if (status != 0) {
      // The failed entry is counted too, as it may already hold sets or an inverse.
      // drv_periodicity_read_input then resizes the arrays to 0.
      ++kind.pairing_count(p);
      return done(status);
    }
    // The count stays as it was, so the next declaration reuses this index.
    if (repeated) continue;
    ++kind.pairing_count(p);
    // The last declaration has no successor to look it up, so it is not registered.
    if (k < count && register_sides(registry, index, d.s1, d.s2) != 0) return done(kNoMemory);
    // Edge ids are gathered here, since edges have no earlier pass. Those of refused pairings go
    // in as well.
    if (!kind.faces)
      for (const Side &s : {d.s1, d.s2})
        for (int i = 0; i < s.count; ++i)
          if (drv_intset_insert(ids, s.ids[i]) == 0) return done(kNoMemory);
  }
  return done(0);
}

}  // namespace

int drv_periodicity_read_input(drv_cad *cad) {
  if (!cad || !cad->periodicity || !cad->input_cad) return -1;
  drv_periodicity *p = cad->periodicity;
  // A second reading starts afresh.
  drv_intset_free(p->periodic_face_ids);
  drv_intset_free(p->periodic_edge_ids);
  drv_intmap_free(p->face_index_of_id);
  // read_kind returns early for a kind without declarations, so a pointer left here would be freed
  // again by the next reading.
  p->periodic_face_ids = p->periodic_edge_ids = nullptr;
  p->face_index_of_id = nullptr;
  drv_face_pairings_resize(cad, 0);
  drv_edge_pairings_resize(cad, 0);
  p->split_count = 0;
  p->tolerance_conflict_count = 0;
  // Scales with the model: a diagonal of 200 gives 0.002.
  p->stop_distance = 1e-5 * cad->diagonal;
  int status = read_kind(cad, Kind{true});
  if (status == 0) status = read_kind(cad, Kind{false});
  // A failure in either kind empties both arrays, so callers do not see faces without their edges.
  // The id sets and the face map stay until the next reading.
  if (status != 0) {
    drv_face_pairings_resize(cad, 0);
    drv_edge_pairings_resize(cad, 0);
  }
  return status;
}
