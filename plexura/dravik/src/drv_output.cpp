// The output CAD and discrete CAD, built from the working CAD's own records:
// one face per live face, one polyline edge per live edge use with the
// representative curve id, vertex ids from the point classes, copies of the
// free wires, and the tags, original ids, required properties and required
// discretisations of the input carried through the classes.

#include "plexura/dravik/src/drv_output.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "plexura/dravik/kernel/model/drv_classes.h"
#include "plexura/dravik/kernel/model/drv_geometry.h"
#include "plexura/dravik/kernel/periodicity/drv_periodicity.h"
#include "plexura/dravik/kernel/model/drv_topology.h"
#include "common/support/qv_memory.h"
#include "quorvane/tag_system.h"
#include "quorvane/status.h"

namespace {

// Leaves the enclosing function with the first non-zero status. The do-while form makes it a
// single statement, so it can stand unbraced between if and else, as in build_edge. Cleanup on
// such an early return rests on destructors: Handle for entity handles, Build for everything else.
#define DRV_TRY(call)                 \
  do {                                \
    const int status_ = (call);       \
    if (status_ != 0) return status_; \
  } while (0)

// Copies src's original ids (its own id when it has no list) onto dst,
// whose list is emptied first.
template <class Src, class Dst>
int add_original_ids(Src *src, Dst *dst, int (*count_of)(Src *, int *), int (*get)(Src *, int, int *),
                     int (*add)(Dst *, int)) {
  // The list positions run from 1 to n. Nothing is cleared here: the caller resets dst's list
  // beforehand, which lets several sources be added to one destination.
  int n = 0;
  DRV_TRY(count_of(src, &n));
  for (int i = 1; i <= n; ++i) {
    int id = 0;
    DRV_TRY(get(src, i, &id));
    DRV_TRY(add(dst, id));
  }
  return 0;
}

int face_original_ids(quorvane_cad_face_t *src, quorvane_cad_face_t *dst) {
  return add_original_ids(src, dst, quorvane_cad_face_get_original_id_count, quorvane_cad_face_get_original_id,
                          quorvane_cad_face_add_original_id);
}
// Runs once per support of an output edge, so the ids of all the input edges behind it pile up in
// one list.
int edge_original_ids(quorvane_cad_edge_t *src, quorvane_cad_edge_t *dst) {
  return add_original_ids(src, dst, quorvane_cad_edge_get_original_id_count, quorvane_cad_edge_get_original_id,
                          quorvane_cad_edge_add_original_id);
}
int wire_original_ids(quorvane_cad_wire_t *src, quorvane_cad_wire_t *dst) {
  return add_original_ids(src, dst, quorvane_cad_wire_get_original_id_count, quorvane_cad_wire_get_original_id,
                          quorvane_cad_wire_add_original_id);
}

// A handle on an entity of a model is a reference on the model: each one we
// make is given back when it goes out of scope, so that the caller's one
// delete frees the output.
template <class T, void (*Release)(T *)>
class Handle {
 public:
  // Takes over the pointer, null included; test the handle before using get().
  explicit Handle(T *p) : p_(p) {}
  // A copy would give the same reference back twice.
  Handle(const Handle &) = delete;
  Handle &operator=(const Handle &) = delete;
  ~Handle() { Release(p_); }
  T *get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T *p_;
};
using FaceHandle = Handle<quorvane_cad_face_t, quorvane_cad_face_delete>;
using EdgeHandle = Handle<quorvane_cad_edge_t, quorvane_cad_edge_delete>;
using WireHandle = Handle<quorvane_cad_wire_t, quorvane_cad_wire_delete>;

// A null edge or a failed query counts as "property not set".
bool edge_has(quorvane_cad_edge_t *edge, int bit) {
  int any = 0;
  return edge && quorvane_cad_edge_query_property(edge, bit, &any) == 0 && any != 0;
}

// One build of the output. run() goes through prepare, scan_input, gather_tags, the faces, the
// wires and finish, and stops at the first non-zero status. What was made up to then stays in the
// members and is released by the destructor, unless take_cad and take_dcad have moved it out. The
// object is meant for a single run: prepare allocates its tables without freeing earlier ones.
class Build {
 public:
  // The session is dereferenced right here, so it must be checked before construction, as
  // drv_cad_build_output does. trace_ reads s_, which works because s_ is declared before it.
  explicit Build(drv_cad &cad)
      : cad_(cad), s_(*cad.session), trace_(s_.tolerances.trace_level) {
    const std::uint8_t flags = s_.tolerances.tag_flags;
    // The tag mode and the required mode are fields of several bits within one byte, hence mask
    // and compare; the two composite options below are single bits and either one is enough.
    tags_clear_ = (flags & DRV_TAGS_MASK) == DRV_TAGS_CLEAR;
    required_clear_ = (flags & DRV_REQUIRED_MASK) == DRV_REQUIRED_CLEAR;
    composite_ = (flags & (DRV_CREATE_TAG_ON_COLLISION | DRV_PROPAGATE_TAG_ON_COLLAPSE)) != 0;
    discard_topology_ = (s_.flags_a & DRV_DISCARD_INPUT_TOPOLOGY) != 0;
  }
  Build(const Build &) = delete;
  Build &operator=(const Build &) = delete;
  ~Build();

  int run(bool want_dcad);
  // Hands the results over; the build no longer deletes them.
  quorvane_cad_t *take_cad() { return std::exchange(out_, nullptr); }
  quorvane_dcad_t *take_dcad() { return std::exchange(dcad_, nullptr); }

 private:
  int prepare();
  int scan_input();
  int note_tag(int tag);
  int note_vertex(int id, int tag);
  int gather_tags();
  int add_point_tag(int point_id);
  int tag_of(drv_intmultimap *lists, drv_intmap *cache, int key, int *tag);
  int build_face(int index, drv_face *face);
  int build_point(drv_face *face, quorvane_cad_face_t *copy, drv_edge *e);
  int build_edge(drv_face *face, quorvane_cad_face_t *copy, drv_edge *e);
  int required_discretization(drv_face *face, drv_edge *e, quorvane_cad_edge_t *edge);
  int build_wire(drv_wire *w);
  int copy_vertex(int point_id);
  int finish();
  bool reserve_scratch(int n);

  drv_cad &cad_;
  drv_session &s_;
  const int trace_;
  bool tags_clear_ = false, required_clear_ = false, composite_ = false, discard_topology_ = false;
  // Borrowed from the input CAD and not deleted here. Null means that the input has no tag system.
  quorvane_tag_system_t *input_tags_ = nullptr;  // the input's
  quorvane_tag_system_t *tags_ = nullptr;        // ours until the output CAD takes it
  // Input vertex id to the first non-zero tag met for it.
  drv_intmap *vertex_tags_ = nullptr;
  // Output ids to the tags found behind them: face id, representative curve id and representative
  // point id. gather_tags fills them and tag_of reads them.
  drv_intmultimap *face_tags_ = nullptr, *curve_tags_ = nullptr, *point_tags_ = nullptr;
  // Tags already resolved by tag_of, so that a curve or point used by several edges is worked out
  // once.
  drv_intmap *curve_cache_ = nullptr, *point_cache_ = nullptr;
  // Work list of tag_of, emptied at each use to save an allocation per entity.
  drv_intarray *tag_list_ = nullptr;
  quorvane_cad_t *out_ = nullptr;
  quorvane_dcad_t *dcad_ = nullptr;
  // Edge ends, not edges: one edge can add 2.
  int ghosts_ = 0;
  // Per-edge arrays, grown to the longest polyline.
  double *t_ = nullptr, *uv_ = nullptr, *xyz_ = nullptr;
  quorvane_cad_edge_t **supports_ = nullptr;
  // Capacity in polyline points, shared by the four arrays; 0 when they are not all allocated.
  int scratch_ = 0;
};

Build::~Build() {
  drv_intmap_free(vertex_tags_);
  drv_intmultimap_free(face_tags_);
  drv_intmultimap_free(curve_tags_);
  drv_intmultimap_free(point_tags_);
  drv_intmap_free(curve_cache_);
  drv_intmap_free(point_cache_);
  drv_intarray_free(tag_list_);
  quorvane_free(t_);
  quorvane_free(uv_);
  quorvane_free(xyz_);
  quorvane_free(supports_);
  // The discrete CAD was created on out_, so it goes first. Results that were handed over, and a
  // tag system taken by the output CAD, are null by now.
  quorvane_dcad_delete(dcad_);
  quorvane_cad_delete(out_);
  quorvane_tag_system_delete(tags_);
}

bool Build::reserve_scratch(int n) {
  // Grows only: after 10 points, a request for 7 changes nothing and one for 12 reallocates.
  if (n <= scratch_) return true;
  // The old contents are not carried over, which is fine because build_edge fills the arrays
  // afresh for each edge.
  quorvane_free(t_);
  quorvane_free(uv_);
  quorvane_free(xyz_);
  quorvane_free(supports_);
  t_ = qv::alloc_array<double>(n);
  // The long long factor keeps the product from overflowing int for very long polylines.
  uv_ = qv::alloc_array<double>(2LL * n);
  xyz_ = qv::alloc_array<double>(3LL * n);
  supports_ = qv::alloc_array<quorvane_cad_edge_t *>(n);
  // If one of the four allocations fails the capacity drops to 0, so a later call starts over
  // instead of trusting a partial set. The pointers that did succeed are freed by that call or by
  // the destructor.
  scratch_ = t_ && uv_ && xyz_ && supports_ ? n : 0;
  return scratch_ != 0;
}

int Build::prepare() {
  // Never below 2, so that an empty model still asks for tables of a positive size.
  const int curves = cad_.curve_count > 2 ? cad_.curve_count : 2;
  const int faces = cad_.face_count > 2 ? cad_.face_count : 2;
  vertex_tags_ = drv_intmap_new(curves, curves);
  face_tags_ = drv_intmultimap_new(faces, faces, faces, 2);
  curve_tags_ = drv_intmultimap_new(curves, curves, curves, 2);
  point_tags_ = drv_intmultimap_new(curves, curves, curves, 2);
  // With 400 points this asks for 13; the added 3 keeps the size positive for small models.
  point_cache_ = drv_intmap_new(cad_.point_count / 40 + 3, cad_.point_count / 40 + 3);
  curve_cache_ = drv_intmap_new(cad_.curve_count / 20 + 3, cad_.curve_count / 20 + 3);
  tag_list_ = drv_intarray_new(faces);
  // Checked together: if one is missing, the destructor releases the others.
  if (!vertex_tags_ || !face_tags_ || !curve_tags_ || !point_tags_ || !point_cache_ || !curve_cache_ || !tag_list_)
    return QUORVANE_STATUS_NOMEM;
  // These counters live in the working CAD and outlast the build, so a second build must start
  // them from zero for the balance in finish to hold.
  cad_.required_vertex_kept = 0;
  cad_.required_ghost_extremities = 0;
  DRV_TRY(quorvane_cad_get_tag_system(cad_.input_cad, &input_tags_));
  // The work is done on a clone, so composite tags created for the output do not show up in the
  // input's system. With no input system, one is made only when composite tags are wanted;
  // otherwise tags_ stays null and finish hands nothing over.
  if (input_tags_) {
    tags_ = quorvane_tag_system_clone(input_tags_);
    if (!tags_) return QUORVANE_STATUS_NOMEM;
  } else if (composite_) {
    // For 10 faces, 40 points and 30 curves this asks for 10 + 10 + 15 + 11 = 46.
    tags_ = quorvane_tag_system_new(cad_.face_count + cad_.point_count / 4 + cad_.curve_count / 2 + 11);
    if (!tags_) return QUORVANE_STATUS_NOMEM;
  }
  return 0;
}

int Build::note_tag(int tag) {
  // Base tags are registered only in a system created by prepare, where tags_ is sure to exist. A
  // cloned system is used with the tags it already has, and tag 0 means "no tag".
  if (tag == 0 || !composite_ || input_tags_) return 0;
  return quorvane_tag_system_add_base_tag(tags_, tag);
}

int Build::note_vertex(int id, int tag) {
  DRV_TRY(note_tag(tag));
  // The first non-zero tag wins. A vertex met with tags 0, 12 and 15 keeps 12, as the 0 is not
  // stored and the 15 comes too late.
  if (tag == 0 || drv_intmap_find(vertex_tags_, id, nullptr) != 0) return 0;
  return drv_intmap_set(vertex_tags_, id, tag) != 0 ? 0 : QUORVANE_STATUS_NOMEM;
}

// Walks the input CAD rather than the working one, to register base tags and to fill vertex_tags_,
// which add_point_tag needs later. The positions passed to the getters start at 1.
int Build::scan_input() {
  quorvane_cad_t *input = cad_.input_cad;
  int faces = 0, wires = 0;
  DRV_TRY(quorvane_cad_get_face_count(input, &faces));
  for (int f = 1; f <= faces; ++f) {
    quorvane_cad_face_t *face = nullptr;
    int tag = 0, edges = 0, points = 0;
    DRV_TRY(quorvane_cad_get_face(input, f, &face));
    DRV_TRY(quorvane_cad_face_get_tag(face, &tag));
    DRV_TRY(note_tag(tag));
    DRV_TRY(quorvane_cad_face_get_edge_count(face, &edges));
    for (int k = 1; k <= edges; ++k) {
      quorvane_cad_edge_t *edge = nullptr;
      int v1 = 0, v2 = 0, t1 = 0, t2 = 0;
      DRV_TRY(quorvane_cad_face_get_edge(face, k, &edge));
      DRV_TRY(quorvane_cad_edge_get_tag(edge, &tag));
      DRV_TRY(note_tag(tag));
      DRV_TRY(quorvane_cad_edge_get_extremities_tag(edge, &t1, &t2));
      DRV_TRY(quorvane_cad_edge_get_extremities(edge, &v1, &v2));
      // Within a face the edge ends are noted before the face's points, so when both tag the same
      // vertex the edge's tag is kept. Wires come last, after all faces.
      DRV_TRY(note_vertex(v1, t1));
      DRV_TRY(note_vertex(v2, t2));
    }
    DRV_TRY(quorvane_cad_face_get_point_count(face, &points));
    for (int k = 1; k <= points; ++k) {
      quorvane_cad_point_t *point = nullptr;
      int id = 0;
      DRV_TRY(quorvane_cad_face_get_point(face, k, &point));
      DRV_TRY(quorvane_cad_point_get_id(point, &id));
      DRV_TRY(quorvane_cad_point_get_tag(point, &tag));
      DRV_TRY(note_vertex(id, tag));
    }
  }
  DRV_TRY(quorvane_cad_get_wire_count(input, &wires));
  for (int w = 1; w <= wires; ++w) {
    quorvane_cad_wire_t *wire = nullptr;
    int tag = 0, v1 = 0, v2 = 0, t1 = 0, t2 = 0;
    DRV_TRY(quorvane_cad_get_wire(input, w, &wire));
    DRV_TRY(quorvane_cad_wire_get_tag(wire, &tag));
    DRV_TRY(note_tag(tag));
    DRV_TRY(quorvane_cad_wire_get_extremities_tag(wire, &t1, &t2));
    DRV_TRY(quorvane_cad_wire_get_extremities(wire, &v1, &v2));
    DRV_TRY(note_vertex(v1, t1));
    DRV_TRY(note_vertex(v2, t2));
  }
  return 0;
}

// Follows a chain: working point, input vertex, vertex tag, then stores the tag under the point's
// representative. A break in the chain is not an error: the point simply adds no tag. Only a
// failed insert returns a non-zero status.
int Build::add_point_tag(int point_id) {
  int vertex = 0, tag = 0;
  if (drv_intmap_find(cad_.input_vertex_of_point, point_id, &vertex) == 0) return 0;
  if (drv_intmap_find(vertex_tags_, vertex, &tag) == 0) return 0;
  const int rep = drv_point_rep_id(&cad_, point_id);
  if (trace_ > 99)
    drv_send_format(&s_, 0, "point id tag mapping : %i <- %i : %i %i \n", rep, point_id, vertex, tag);
  return drv_intmultimap_insert(point_tags_, rep, tag) != 0 ? 0 : QUORVANE_STATUS_NOMEM;
}

int Build::gather_tags() {
  for (int i = 0; i < cad_.face_count; ++i) {
    drv_face *face = drv_cad_face(&cad_, i);
    if (!face || (face->flags & DRV_FACE_REMOVED)) continue;
    int tag = 0;
    // A getter that fails is treated like a missing tag here, whereas scan_input stops the build
    // on it.
    if (quorvane_cad_face_get_tag(face->cad_face, &tag) == 0 && tag != 0) {
      if (trace_ > 99) drv_send_format(&s_, 0, "face id tag mapping : %i : %i \n", face->id, tag);
      if (!drv_intmultimap_insert(face_tags_, face->id, tag)) return QUORVANE_STATUS_NOMEM;
    }
    // The surviving face also collects the tags of the faces it absorbed. They follow its own tag,
    // which matters without composite tags, as tag_of then takes the first in the list.
    for (int k = 0; face->absorbed_faces && k < face->absorbed_faces->count; ++k) {
      const int absorbed = face->absorbed_faces->items[k];
      const drv_face *other = absorbed >= 1 && absorbed <= cad_.face_count ? drv_cad_face(&cad_, absorbed - 1) : nullptr;
      if (!other || quorvane_cad_face_get_tag(other->cad_face, &tag) != 0 || tag == 0) continue;
      if (trace_ > 99) drv_send_format(&s_, 0, "face2 id tag mapping : %i : %i \n", face->id, tag);
      if (!drv_intmultimap_insert(face_tags_, face->id, tag)) return QUORVANE_STATUS_NOMEM;
    }
    for (int k = 0; k < face->edge_use_count; ++k) {
      drv_edge *e = drv_face_edge(face, k);
      const bool isolated = (e->flags3 & DRV_EDGE_ISOLATED_POINT) != 0;
      const bool removed = (e->flags1 & DRV_EDGE_REMOVED) != 0;
      // An isolated point is stored as an edge record but has no curve to tag, so it contributes
      // only point tags below.
      if (!removed && !isolated) {
        const int rep = drv_curve_rep_id(&cad_, e->curve_id);
        for (int p = 0; p < e->support_count; ++p) {
          if (quorvane_cad_edge_get_tag(e->supports[p].edge, &tag) != 0 || tag == 0) continue;
          if (trace_ > 99)
            drv_send_format(&s_, 0, "edge id tag mapping : %i <- %i : %i (%i / %i) \n", rep, e->curve_id, tag, p,
                            e->support_count);
          if (!drv_intmultimap_insert(curve_tags_, rep, tag)) return QUORVANE_STATUS_NOMEM;
        }
      }
      // An ordinary removed edge adds nothing, but an isolated point passes its vertex tags on
      // even when its record is removed. Those tags reach the output through the representative
      // point.
      if (!removed || isolated) {
        DRV_TRY(add_point_tag(e->end_point_ids[0]));
        DRV_TRY(add_point_tag(e->end_point_ids[1]));
      }
    }
  }
  // Only the wire ends are gathered; the tag of the wire itself is read directly in build_wire.
  for (int i = 0; i < cad_.wire_count; ++i) {
    const drv_wire *w = drv_cad_wire(&cad_, i);
    DRV_TRY(add_point_tag(w->end_point_ids[0]));
    DRV_TRY(add_point_tag(w->end_point_ids[1]));
  }
  return 0;
}

int Build::tag_of(drv_intmultimap *lists, drv_intmap *cache, int key, int *tag) {
  *tag = 0;
  // With tags cleared, faces, edges and points all get 0, and the tag system is not asked.
  if (tags_clear_) return 0;
  if (cache && drv_intmap_find(cache, key, tag) != 0) return 0;
  tag_list_->count = 0;
  drv_intmultimap_iter it{lists, 0, 0, 0};
  drv_intmultimap_iter_begin(&it, &key);
  for (int entry = drv_intmultimap_next(&it); entry != 0; entry = drv_intmultimap_next(&it))
    if (!drv_intarray_push(tag_list_, drv_intmultimap_value(lists, entry))) return QUORVANE_STATUS_NOMEM;
  // For a key with tags 5 and 9, composite mode returns the number the tag system gives to that
  // pair, while plain mode returns 5. An empty list gives 0 in both modes.
  if (composite_) {
    if (tag_list_->count > 0) DRV_TRY(quorvane_tag_system_get_composite_tag(tags_, tag_list_->items, tag_list_->count, tag));
  } else if (tag_list_->count > 0) {
    *tag = tag_list_->items[0];
  }
  // Only non-zero results are cached, so an untagged key has its empty list looked up again next
  // time.
  if (cache && *tag != 0 && drv_intmap_set(cache, key, *tag) == 0) return QUORVANE_STATUS_NOMEM;
  return 0;
}

int Build::copy_vertex(int point_id) {
  int id = 0;
  // Nothing is copied, and 0 is returned, when input topology is discarded or when the point does
  // not come from an input vertex. The lookup uses the id passed in, which at all the call sites
  // is a representative.
  if (discard_topology_ || drv_intmap_find(cad_.input_vertex_of_point, point_id, &id) == 0) return 0;
  quorvane_cad_vertex_t *vertex = nullptr;
  DRV_TRY(quorvane_cad_get_vertex(cad_.input_cad, id, &vertex));
  if (!vertex) return 0;
  double xyz[3];
  int uid = 0;
  DRV_TRY(quorvane_cad_vertex_get_coordinates(vertex, xyz));
  DRV_TRY(quorvane_cad_vertex_get_uid(vertex, &uid));
  // The copy takes the output id of the point but keeps the coordinates and the uid of the input
  // vertex.
  quorvane_cad_vertex_t *copy = quorvane_cad_vertex_new(out_, point_id, xyz);
  if (!copy) return QUORVANE_STATUS_NOMEM;
  return quorvane_cad_vertex_set_uid(copy, uid);
}

int Build::build_point(drv_face *, quorvane_cad_face_t *copy, drv_edge *e) {
  const int rep = drv_point_rep_id(&cad_, e->end_point_ids[0]);
  // An isolated point needs a single sample, the first one. A sample holds six doubles in the
  // order abscissa, u, v, x, y, z, so p + 1 is the uv position.
  const double *p = drv_edge_point(e, e->first);
  quorvane_cad_point_t *point = quorvane_cad_point_new(copy, rep, p + 1);
  if (!point) return QUORVANE_STATUS_NOMEM;
  DRV_TRY(copy_vertex(rep));
  int tag = 0;
  DRV_TRY(tag_of(point_tags_, point_cache_, rep, &tag));
  return quorvane_cad_point_set_tag(point, tag);
}

int Build::build_edge(drv_face *face, quorvane_cad_face_t *copy, drv_edge *e) {
  // Both ends count: first 3 and last 7 make 5 points. A record with fewer than 2 points has no
  // segment and yields no output edge.
  const int n = e->last - e->first + 1;
  if (n < 2) return 0;
  if (!reserve_scratch(n)) return QUORVANE_STATUS_NOMEM;
  int span = 0;
  // Splits the six-double samples into the separate arrays that the constructor takes and names
  // the input edge behind each point. Samples are visited in rising order, so span only moves
  // forward: with supports ending at 4 and 9, samples 0 to 4 belong to the first and 5 to 9 to the
  // second. It stops at the final support, which takes whatever is left.
  for (int k = 0; k < n; ++k) {
    const int index = e->first + k;
    while (span + 1 < e->support_count && index > e->supports[span].last) ++span;
    const double *p = drv_edge_point(e, index);
    t_[k] = p[0];
    std::memcpy(uv_ + 2 * k, p + 1, 2 * sizeof(double));
    std::memcpy(xyz_ + 3 * k, p + 3, 3 * sizeof(double));
    // Without supports, the record's own input edge stands behind the point.
    supports_[k] = e->support_count > 0 ? e->supports[span].edge : e->cad_edge;
  }
  const EdgeHandle handle(quorvane_cad_edge_new_newton1_with_ea(copy, e->curve_id, n, uv_, xyz_, supports_, t_));
  if (!handle) return QUORVANE_STATUS_NOMEM;
  quorvane_cad_edge_t *edge = handle.get();
  // Copied regardless of the required mode, unlike bits 2 and 4 further down.
  if (edge_has(e->cad_edge, 32)) DRV_TRY(quorvane_cad_edge_set_property(edge, 32));
  DRV_TRY(quorvane_cad_edge_set_degenerated(edge, (e->flags1 & DRV_EDGE_DEGENERATE) ? 1 : 0));
  const int rep = drv_curve_rep_id(&cad_, e->curve_id);
  // The edge is built with its own curve id and then renamed to the representative, so all output
  // edges on equivalent curves share one id.
  DRV_TRY(quorvane_cad_edge_set_id(edge, rep));
  // The reset has to come before the loop: what remains is then exactly the original ids of the
  // supports.
  DRV_TRY(quorvane_cad_edge_reset_original_id(edge));
  for (int p = 0; p < e->support_count; ++p) DRV_TRY(edge_original_ids(e->supports[p].edge, edge));
  const int start = drv_point_rep_id(&cad_, e->end_point_ids[0]);
  const int end = drv_point_rep_id(&cad_, e->end_point_ids[1]);
  DRV_TRY(quorvane_cad_edge_set_extremities(edge, start, end));
  DRV_TRY(quorvane_cad_edge_set_extremities_required_property(edge, (e->flags2 & DRV_EDGE_START_REQUIRED) ? 1 : 0,
                                                              (e->flags3 & DRV_EDGE_END_REQUIRED) ? 1 : 0));
  // Output uv vertices are named by class representative. Index 0, an index out of range or a
  // missing class gives 0.
  const auto uv_rep = [&](int index) {
    const drv_uv_point_class *c =
        index > 0 && index < face->uv_point_classes.count ? drv_face_uv_class(face, index) : nullptr;
    return c ? c->rep_index : 0;
  };
  DRV_TRY(quorvane_cad_edge_set_uv_extremities(edge, uv_rep(e->end_uv_points[0]), uv_rep(e->end_uv_points[1])));
  int tag = 0, tag1 = 0, tag2 = 0;
  DRV_TRY(tag_of(curve_tags_, curve_cache_, rep, &tag));
  DRV_TRY(quorvane_cad_edge_set_tag(edge, tag));
  DRV_TRY(copy_vertex(start));
  DRV_TRY(copy_vertex(end));
  DRV_TRY(tag_of(point_tags_, point_cache_, start, &tag1));
  DRV_TRY(tag_of(point_tags_, point_cache_, end, &tag2));
  DRV_TRY(quorvane_cad_edge_set_extremities_tag(edge, tag1, tag2));
  // Property 1 is written in both cases, so the result does not depend on what the constructor
  // left: edges flagged as bounding lose it, the others get it.
  if (e->flags2 & DRV_EDGE_BOUNDING)
    DRV_TRY(quorvane_cad_edge_unset_property(edge, 1));
  else
    DRV_TRY(quorvane_cad_edge_set_property(edge, 1));
  // The bits come from the record's input edge unless the session asks for required properties to
  // be cleared. In that case, or when the input lacks the bit, it is unset explicitly.
  for (int bit : {2, 4}) {
    if (!required_clear_ && edge_has(e->cad_edge, bit))
      DRV_TRY(quorvane_cad_edge_set_property(edge, bit));
    else
      DRV_TRY(quorvane_cad_edge_unset_property(edge, bit));
  }
  int coorientation = 1;
  // Direction is relative to the representative curve's edge. The representative itself keeps 1;
  // for the others a comparison result of 0 or less becomes -1.
  if (rep != e->curve_id) {
    const drv_edge *reference = drv_curve_edge(&cad_, rep);
    if (!reference) return 0;
    coorientation = drv_curve_orientation_compare(e, reference) < 1 ? -1 : 1;
  }
  DRV_TRY(quorvane_cad_edge_set_coorientation(edge, coorientation));
  if (dcad_ && (e->flags2 & DRV_EDGE_HAS_REQUIRED_DISCRETIZATION) && e->required)
    return required_discretization(face, e, edge);
  return 0;
}

// Places the imported required vertices on this edge. They are given by 3D abscissa along the
// input curve, while the output edge is parametrised by uv length, so the polyline is walked once
// with both lengths accumulated and each vertex is interpolated inside its segment. An end that no
// vertex reaches is marked as a ghost.
int Build::required_discretization(drv_face *face, drv_edge *e, quorvane_cad_edge_t *edge) {
  const drv_required_discretization &r = *e->required;
  if ((e->flags1 & DRV_EDGE_DEGENERATE) && trace_ > 4)
    drv_send_format(&s_, 0, "Warning : required discretization on a degenerated edge @%i (%e - %e / %e ) \n",
                    face->id, e->uv_length, e->xyz_length, cad_.diagonal);
  quorvane_dcad_edge_discretization_t *disc = nullptr;
  double range0 = 0.0, range1 = 0.0;
  DRV_TRY(quorvane_dcad_get_edge_discretization(dcad_, edge, &disc));
  DRV_TRY(quorvane_cad_edge_get_range(edge, &range0, &range1));
  const double *a = r.abscissae;
  const int c = r.vertex_count;
  // Selects the vertices i0 to i1 lying between the record's abscissae; both loops rely on the
  // abscissae being in ascending order. With 0, 1, 2, 3 and a range of 0.5 to 2, i0 is 1 and i1 is
  // 2.
  int i0 = 0;
  while (i0 + 1 < c && e->start_abscissa > a[i0]) ++i0;
  // Starts just before i0, so when no vertex qualifies i1 stays below i0 and the empty case is
  // taken.
  int i1 = i0 - 1;
  while (i1 + 1 < c && a[i1 + 1] <= e->end_abscissa) ++i1;
  bool ghost_start = false, ghost_end = false;
  double start = range0, end = range1;
  int count = 0;
  if (c <= 0 || i1 < i0) {
    DRV_TRY(quorvane_dcad_edge_discretization_set_vertex_count(disc, 0));
    // With no required vertex on the edge, neither end is held by one.
    ghost_start = ghost_end = true;
  } else {
    count = i1 - i0 + 1;
    // Part of the balance that finish checks; a vertex kept here must not be counted anywhere
    // else.
    cad_.required_vertex_kept += count;
    DRV_TRY(quorvane_dcad_edge_discretization_set_vertex_count(disc, count));
    // Relative to the face's size in uv: a diagonal of 10 gives 1e-7.
    const double uv_threshold = 1e-8 * face->uv_diagonal;
    const double nano = s_.tolerances.nano_tolerance;
    int k = e->first;
    // s is the 3D abscissa and lambda the uv length at sample k. They are not reset between
    // vertices, so each search goes on from the segment where the last one ended; this too needs
    // ascending abscissae.
    double s = e->start_abscissa, lambda = 0.0, previous = 0.0;
    for (int i = i0, j = 1; i <= i1; ++i, ++j) {
      while (k < e->last) {
        const double *p = drv_edge_point(e, k), *q = p + 6;
        const double length = drv_dist_3d(p + 3, q + 3);
        // Stops on the segment that contains the vertex. One lying exactly on a sample stays at
        // the end of the earlier segment.
        if (!(a[i] > s + length)) break;
        s += length;
        lambda += drv_dist_2d(p + 1, q + 1);
        ++k;
      }
      double t = lambda, uv[2], xyz[3];
      const double *p = drv_edge_point(e, k);
      if (k < e->last) {
        const double *q = p + 6;
        const double d = drv_dist_3d(p + 3, q + 3);
        // With s = 2, a segment 4 long in 3D and a vertex at abscissa 3, alpha is 0.25; if the
        // segment is 2 long in uv and lambda is 1, t becomes 1.5. A segment of zero length uses
        // alpha 0 to avoid the division, and the clamp below keeps the vertex on its segment.
        double alpha = d > 0.0 ? (a[i] - s) / d : 0.0;
        alpha = alpha < 0.0 ? 0.0 : alpha > 1.0 ? 1.0 : alpha;
        t = lambda + alpha * drv_dist_2d(p + 1, q + 1);
        for (int m = 0; m < 2; ++m) uv[m] = p[1 + m] + alpha * (q[1 + m] - p[1 + m]);
        for (int m = 0; m < 3; ++m) xyz[m] = p[3 + m] + alpha * (q[3 + m] - p[3 + m]);
      } else {
        // The walk reached the last sample, so there is no segment left to interpolate and its
        // position is taken as it is.
        std::memcpy(uv, p + 1, sizeof uv);
        std::memcpy(xyz, p + 3, sizeof xyz);
      }
      if (i > i0 && !(t > previous) && trace_ > 4)
        drv_send_format(&s_, 0, "Warning : required discretization with close points @%i (%e / %e)\n", face->id,
                        a[i] - a[i - 1], e->xyz_length);
      // Summed lengths can drift past the total by rounding, so t is held between 0 and the edge's
      // uv length.
      t = t < 0.0 ? 0.0 : t > e->uv_length ? e->uv_length : t;
      previous = t;
      // An exact match with the start needs nothing. Otherwise the start becomes a ghost only if
      // the first vertex is far from it in uv and in abscissa; being close in either one is enough
      // to treat the vertex as the end, and the edge's range then begins at t.
      if (i == i0 && a[i0] != e->start_abscissa) {
        const double gap = std::fabs(a[i0] - e->start_abscissa);
        if (drv_dist_2d(uv, drv_edge_point(e, e->first) + 1) > uv_threshold && gap > nano) {
          ghost_start = true;
        } else {
          start = t;
          if (trace_ > 19) drv_send_format(&s_, 0, "dedgc0 @%i : %e - %e\n", face->id, gap, nano);
        }
      }
      // The same test for the far end. It is independent of the first, so a lone vertex in the
      // middle of an edge leaves both ends as ghosts.
      if (i == i1 && a[i1] != e->end_abscissa) {
        const double gap = std::fabs(a[i1] - e->end_abscissa);
        if (drv_dist_2d(uv, drv_edge_point(e, e->last) + 1) > uv_threshold && gap > nano) {
          ghost_end = true;
        } else {
          end = t;
          if (trace_ > 19) drv_send_format(&s_, 0, "dedgc1 @%i : %e - %e\n", face->id, gap, nano);
        }
      }
      DRV_TRY(quorvane_dcad_edge_discretization_set_vertex_coordinates(disc, j, t, uv, xyz));
      // Tags are indexed over the whole imported list by i, while the output positions j start at
      // 1 for each edge.
      DRV_TRY(quorvane_dcad_edge_discretization_set_vertex_tag(disc, j, r.tags[i]));
    }
  }
  ghosts_ += (ghost_start ? 1 : 0) + (ghost_end ? 1 : 0);
  if (trace_ > 19)
    drv_send_format(&s_, 0, "ded @%i - %i : %i (%i -> %i) (%i||%i)\n", face->id, e->index, count, i0, i1,
                    ghost_start ? 1 : 0, ghost_end ? 1 : 0);
  // Equal to the old range unless a vertex close to an end moved it.
  DRV_TRY(quorvane_cad_edge_set_range(edge, start, end));
  if ((start != range0 || end != range1) && trace_ > 19)
    drv_send_format(&s_, 0, "dedprc @%i - %i : (%e,  %e) ->  (%e, %e)\n", face->id, e->index, range0, range1, start,
                    end);
  // Bit 1 marks the discretization, 2 a ghost start and 4 a ghost end: a ghost start alone gives
  // 3, two ghosts give 7.
  return quorvane_dcad_edge_discretization_set_property(disc, 1 | (ghost_start ? 2 : 0) | (ghost_end ? 4 : 0));
}

int Build::build_face(int index, drv_face *face) {
  const FaceHandle handle(quorvane_cad_face_new_copy(face->cad_face));
  if (!handle) return QUORVANE_STATUS_NOMEM;
  quorvane_cad_face_t *copy = handle.get();
  int tag = 0;
  // drv_face_id_mapping_new keys its entries by the same number; changing one without the other
  // would send size requests to the wrong face.
  DRV_TRY(quorvane_cad_face_set_id(copy, index + 1));
  DRV_TRY(quorvane_cad_face_reset_original_id(copy));
  DRV_TRY(face_original_ids(face->cad_face, copy));
  // No cache, since each face id is asked for once.
  DRV_TRY(tag_of(face_tags_, nullptr, face->id, &tag));
  DRV_TRY(quorvane_cad_face_attach(copy, out_));
  DRV_TRY(quorvane_cad_face_set_tag(copy, tag));
  // The copy starts from the input face, so its parametric range and periodicity are overwritten
  // here, with null bounds and zero periods.
  DRV_TRY(quorvane_cad_face_set_surface_parametric_range(copy, nullptr, nullptr));
  DRV_TRY(quorvane_cad_face_set_surface_periodicity(copy, 0, 0, 0.0, 0.0));
  for (int k = 0; k < face->edge_use_count; ++k) {
    drv_edge *e = drv_face_edge(face, k);
    // Removed isolated points are left out too, even though their tags were gathered.
    if (!e || (e->flags1 & DRV_EDGE_REMOVED)) continue;
    DRV_TRY((e->flags3 & DRV_EDGE_ISOLATED_POINT) ? build_point(face, copy, e) : build_edge(face, copy, e));
  }
  return 0;
}

int Build::build_wire(drv_wire *w) {
  const WireHandle handle(quorvane_cad_wire_new_copy(w->cad_wire));
  if (!handle) return QUORVANE_STATUS_NOMEM;
  quorvane_cad_wire_t *copy = handle.get();
  // Same numbering as the edges, and the same key that drv_edge_id_mapping_new stores for wires.
  DRV_TRY(quorvane_cad_wire_set_id(copy, drv_curve_rep_id(&cad_, w->curve_id)));
  DRV_TRY(quorvane_cad_wire_reset_original_id(copy));
  DRV_TRY(wire_original_ids(w->cad_wire, copy));
  DRV_TRY(quorvane_cad_wire_attach(copy, out_));
  const int start = drv_point_rep_id(&cad_, w->end_point_ids[0]);
  const int end = drv_point_rep_id(&cad_, w->end_point_ids[1]);
  DRV_TRY(quorvane_cad_wire_set_extremities(copy, start, end));
  int tag = 0, tag1 = 0, tag2 = 0;
  // The wire keeps its input tag directly; tags of equivalent curves are not combined, even in
  // composite mode.
  if (!tags_clear_) DRV_TRY(quorvane_cad_wire_get_tag(w->cad_wire, &tag));
  DRV_TRY(quorvane_cad_wire_set_tag(copy, tag));
  DRV_TRY(copy_vertex(start));
  DRV_TRY(copy_vertex(end));
  DRV_TRY(tag_of(point_tags_, point_cache_, start, &tag1));
  DRV_TRY(tag_of(point_tags_, point_cache_, end, &tag2));
  DRV_TRY(quorvane_cad_wire_set_extremities_tag(copy, tag1, tag2));
  if (!dcad_ || !(w->flags & DRV_WIRE_REQUIRED_DISCRETIZATION)) return 0;
  quorvane_dcad_wire_discretization_t *disc = nullptr, *input = nullptr;
  DRV_TRY(quorvane_dcad_get_wire_discretization(dcad_, copy, &disc));
  DRV_TRY(quorvane_dcad_query_wire_discretization(cad_.input_dcad, w->cad_wire, &input));
  // The flag promises a discretization on the input wire, so finding none stops the build.
  if (!input) return -1;
  int n = 0;
  DRV_TRY(quorvane_dcad_wire_discretization_get_vertex_count(input, &n));
  DRV_TRY(quorvane_dcad_wire_discretization_set_vertex_count(disc, n));
  // Unlike face edges, wires are copied whole, so the vertices keep their parameters and nothing
  // has to be interpolated or marked as a ghost. They are not added to required_vertex_kept.
  for (int j = 1; j <= n; ++j) {
    double t = 0.0, xyz[3];
    int vertex_tag = 0;
    DRV_TRY(quorvane_dcad_wire_discretization_get_vertex_coordinates(input, j, &t, xyz));
    DRV_TRY(quorvane_dcad_wire_discretization_get_vertex_tag(input, j, &vertex_tag));
    DRV_TRY(quorvane_dcad_wire_discretization_set_vertex_coordinates(disc, j, t, xyz));
    DRV_TRY(quorvane_dcad_wire_discretization_set_vertex_tag(disc, j, vertex_tag));
  }
  return quorvane_dcad_wire_discretization_set_property(disc, 1);
}

int Build::finish() {
  DRV_TRY(drv_copy_polygonal_faces(&cad_, out_));
  if (tags_) {
    DRV_TRY(quorvane_cad_set_tag_system(out_, tags_));
    // Once the output CAD has accepted the system, clearing the pointer stops the destructor from
    // deleting it. If the call fails the pointer is kept and the clone is released.
    tags_ = nullptr;
  }
  if (cad_.periodicity) DRV_TRY(drv_periodicity_declare_output(&cad_, out_));
  // Imported vertices must all be accounted for, either kept or dropped as duplicates. With 12
  // imported and 2 dropped, 10 kept balances; 9 kept means 1 lost, and the build fails although
  // the output is complete.
  const int imported = cad_.required_vertex_count, kept = cad_.required_vertex_kept;
  const int dropped = cad_.required_vertex_dropped;
  if (s_.tolerances.valid != 0) {
    drv_send_format(&s_, 0, "VALID.Dravik.%s = %i\n", "dcad.inserted_ghost.count", ghosts_);
    drv_send_format(&s_, 0, "VALID.Dravik.%s = %i\n", "dcad.input_required_vertices.count", imported);
    drv_send_format(&s_, 0, "VALID.Dravik.%s = %i\n", "dcad.duplicate_required_vertices.count", dropped);
    drv_send_format(&s_, 0, "VALID.Dravik.%s = %i\n", "dcad.output_required_vertices.count", kept);
    drv_send_format(&s_, 0, "VALID.Dravik.%s = %i\n", "dcad.lost_vertices.count", imported - kept - dropped);
  }
  if (ghosts_ != 0) {
    if (trace_ > 4)
      drv_send_format(&s_, 0, "Warning : %i ghost extremities have been inserted in required edges discretization \n",
                      ghosts_);
    // Written only when non-zero; prepare has already set it to 0.
    cad_.required_ghost_extremities = ghosts_;
  }
  if (dropped + kept == imported) return 0;
  // The trace level decides on the message alone; -1 is returned either way.
  if (trace_ >= 0)
    drv_send_format(&s_, 0, "ERROR : %i points have been removed from required edges discretization (%i %i %i)\n",
                    imported - kept - dropped, imported, kept + dropped, ghosts_);
  return -1;
}

int Build::run(bool want_dcad) {
  // The order matters: the tables must exist before the scan, and vertex_tags_ must be full before
  // gather_tags reads it. Faces and wires then need the gathered tags and an output CAD to attach
  // to.
  DRV_TRY(prepare());
  DRV_TRY(scan_input());
  DRV_TRY(gather_tags());
  out_ = quorvane_cad_new(cad_.context);
  if (!out_) return QUORVANE_STATUS_NOMEM;
  if (want_dcad) {
    dcad_ = quorvane_dcad_new(out_);
    if (!dcad_) return QUORVANE_STATUS_NOMEM;
  }
  for (int i = 0; i < cad_.face_count; ++i) {
    drv_face *face = drv_cad_face(&cad_, i);
    // Skipped faces leave gaps in the output ids, because the id follows the position in the
    // working CAD.
    if (face && !(face->flags & DRV_FACE_REMOVED)) DRV_TRY(build_face(i, face));
  }
  for (int i = 0; i < cad_.wire_count; ++i)
    if (drv_wire *w = drv_cad_wire(&cad_, i)) DRV_TRY(build_wire(w));
  return finish();
}

#undef DRV_TRY

}  // namespace

// Either output pointer may be null. Both results are cleared first, so on failure the caller
// holds nothing to delete; the destructor of the build releases the partial output.
int drv_cad_build_output(drv_cad *cad, quorvane_cad_t **out_cad, quorvane_dcad_t **out_dcad) {
  if (out_cad) *out_cad = nullptr;
  if (out_dcad) *out_dcad = nullptr;
  if (!cad || !cad->session || !cad->input_cad) return -1;
  Build build(*cad);
  // The discrete CAD is built only when the caller gave a place for it; without it, the required
  // discretization steps are skipped.
  const int status = build.run(out_dcad != nullptr);
  if (status != 0) return status;
  // Asked for the discrete CAD alone, the caller reaches the CAD through it.
  quorvane_dcad_t *dcad = build.take_dcad();
  quorvane_cad_t *model = build.take_cad();
  if (out_dcad) *out_dcad = dcad;
  // The CAD is deleted only when neither result was asked for.
  if (out_cad)
    *out_cad = model;
  else if (!out_dcad)
    quorvane_cad_delete(model);
  return 0;
}
