// Constructors and destructors of the working CAD's records.

#include "plexura/dravik/kernel/model/drv_cad.h"

#include <algorithm>
#include <limits>

#include "plexura/dravik/kernel/model/drv_classes.h"
#include "plexura/dravik/kernel/model/drv_face_domain.h"
#include "common/support/qv_memory.h"
#include "quorvane/status.h"

// Attached to the input model's context after the model: a context being
// deleted destroys it before the model and before any session, so the
// working CAD learns in time that the model goes whatever its references.
struct drv_input_watch {
  // Not owned, and written through by input_released, so the watch must be detached before this
  // working CAD is freed.
  drv_cad *cad;
  // Kept so that drv_cad_free can detach the watch without going back through the input model.
  quorvane_context_t *context;
};

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr int kCellSetSize = 11;

// Run by the input model's context when it is deleted.
void input_released(void *object) {
  auto *watch = static_cast<drv_input_watch *>(object);
  // From here on clones_alive answers false, and the destructors free their own memory but skip
  // every clone deletion.
  watch->cad->input_released = 1;
  // Cleared before the watch is freed, so drv_cad_free neither detaches nor frees it a second
  // time.
  watch->cad->input_watch = nullptr;
  quorvane_free(watch);
}

// Whether the clones of the input model's entities may still be given back.
bool clones_alive(const drv_cad *cad) { return !cad || !cad->input_released; }

// Number of holder slots that can be visited: the smaller of the recorded count and the holder's
// own, or 0 without storage. A count of 5 over a holder of 3 gives 3, which keeps a partly filled
// record freeable.
int holder_size(std::int32_t count, const drv_ptrarray &holder) {
  return holder.items ? (count < holder.count ? count : holder.count) : 0;
}

}  // namespace

int drv_cad_watch_input(drv_cad *cad) {
  if (!cad || !cad->input_cad) return -1;
  // A repeated call succeeds without attaching a second watch, so a working CAD has at most one.
  if (cad->input_watch) return 0;
  quorvane_context_t *context = nullptr;
  if (quorvane_cad_get_context(cad->input_cad, &context) != 0 || !context) return -1;
  auto *watch = qv::alloc_array<drv_input_watch>(1);
  if (!watch) return QUORVANE_STATUS_NOMEM;
  watch->cad = cad;
  watch->context = context;
  // Until the attachment succeeds the watch belongs to this function, which frees it on failure.
  // Afterwards either input_released or drv_cad_free frees it, whichever comes first.
  if (quorvane_context_attach_object(context, watch, input_released) != 0) {
    quorvane_free(watch);
    return QUORVANE_STATUS_NOMEM;
  }
  cad->input_watch = watch;
  return 0;
}

drv_required_discretization *drv_required_discretization_new(int vertex_count) {
  if (vertex_count < 0) return nullptr;
  auto *record = qv::alloc_array<drv_required_discretization>(1);
  if (!record) return nullptr;
  // At least one element is allocated even for zero vertices, so a null array below can only mean
  // a failed allocation.
  const long long n = vertex_count > 0 ? vertex_count : 1;
  record->abscissae = qv::alloc_array<double>(n);
  record->tags = qv::alloc_array<std::int32_t>(n);
  if (!record->abscissae || !record->tags) {
    quorvane_free(record->abscissae);
    quorvane_free(record->tags);
    quorvane_free(record);
    return nullptr;
  }
  record->vertex_count = vertex_count;
  // The reference belongs to the caller. Every further edge use or wire that shares the record
  // must raise the count, since each one drops a reference when freed.
  record->reference_count = 1;
  return record;
}

void drv_required_discretization_release(drv_required_discretization *record) {
  // The null test comes before the decrement. With two owners, the first release takes the count
  // from 2 to 1 and returns; the second reaches 0 and frees the arrays.
  if (!record || --record->reference_count > 0) return;
  quorvane_free(record->abscissae);
  quorvane_free(record->tags);
  quorvane_free(record);
}

// ---------------------------------------------------------------------------
// Edge uses

drv_edge *drv_edge_create(drv_face *face, quorvane_cad_edge_t *input_edge) {
  auto *edge = qv::alloc_array<drv_edge>(1);
  if (!edge) return nullptr;
  edge->face = face;
  edge->multiplicity = 1;
  // Done before any path that calls drv_edge_free, because that destructor releases the set. If it
  // fails, only the bare record exists and is freed directly.
  if (qv::int_set_init(&edge->cells, kCellSetSize, kCellSetSize) != 0) {
    quorvane_free(edge);
    return nullptr;
  }
  // Without an input edge, cad_edge and supports stay null and support_count stays 0, which the
  // destructor accepts.
  if (input_edge) {
    edge->supports = qv::alloc_array<drv_edge_support>(1);
    edge->cad_edge = quorvane_cad_edge_clone(input_edge);
    if (!edge->supports || !edge->cad_edge) {
      drv_edge_free(edge);
      return nullptr;
    }
    // A second clone, separate from cad_edge: the destructor gives back both, so the two fields
    // must not share one.
    edge->supports[0].edge = quorvane_cad_edge_clone(input_edge);
    if (!edge->supports[0].edge) {
      drv_edge_free(edge);
      return nullptr;
    }
    // Counted only once the clone is held, so a failure above leaves the destructor no support
    // entry to give back.
    edge->support_count = 1;
  }
  return edge;
}

void drv_edge_free(drv_edge *edge) {
  if (!edge) return;
  // Reads through the owning face to its working CAD, so an edge use must be freed while both
  // still exist. An edge use without a face counts its clones as alive.
  const bool clones = clones_alive(edge->face ? edge->face->cad : nullptr);
  quorvane_free(edge->points);
  qv::int_set_release(&edge->cells);
  if (clones) quorvane_cad_edge_delete(edge->cad_edge);
  drv_required_discretization_release(edge->required);
  // The flag sits in the loop condition: when the input model is gone no support is visited, yet
  // the array itself is still freed below.
  for (int i = 0; clones && edge->supports && i < edge->support_count; ++i)
    quorvane_cad_edge_delete(edge->supports[i].edge);
  quorvane_free(edge->supports);
  quorvane_free(edge);
}

// ---------------------------------------------------------------------------
// Wires

drv_wire *drv_wire_new(drv_cad *cad, quorvane_cad_wire_t *input_wire) {
  auto *wire = qv::alloc_array<drv_wire>(1);
  if (!wire) return nullptr;
  wire->cad = cad;
  wire->multiplicity = 1;
  if (qv::int_set_init(&wire->cells, kCellSetSize, kCellSetSize) != 0) {
    quorvane_free(wire);
    return nullptr;
  }
  // Unlike an edge use, a wire has its support and clones made unconditionally. The rest follows
  // the same order: cell set first, support counted last.
  wire->supports = qv::alloc_array<drv_wire_support>(1);
  wire->cad_wire = quorvane_cad_wire_clone(input_wire);
  if (!wire->supports || !wire->cad_wire) {
    drv_wire_free(wire);
    return nullptr;
  }
  wire->supports[0].wire = quorvane_cad_wire_clone(input_wire);
  if (!wire->supports[0].wire) {
    drv_wire_free(wire);
    return nullptr;
  }
  wire->support_count = 1;
  return wire;
}

void drv_wire_free(drv_wire *wire) {
  if (!wire) return;
  // The wire reaches the working CAD directly, so it too must be freed before that record.
  const bool clones = clones_alive(wire->cad);
  quorvane_free(wire->points);
  qv::int_set_release(&wire->cells);
  if (clones) quorvane_cad_wire_delete(wire->cad_wire);
  drv_required_discretization_release(wire->required);
  for (int i = 0; clones && wire->supports && i < wire->support_count; ++i)
    quorvane_cad_wire_delete(wire->supports[i].wire);
  quorvane_free(wire->supports);
  quorvane_free(wire);
}

// ---------------------------------------------------------------------------
// Faces

drv_face *drv_face_new(drv_cad *cad, quorvane_cad_face_t *input_face) {
  auto *face = qv::alloc_array<drv_face>(1);
  if (!face) return nullptr;
  face->cad = cad;
  face->cad_face = quorvane_cad_face_clone(input_face);
  if (!face->cad_face) {
    quorvane_free(face);
    return nullptr;
  }
  face->flags &= ~DRV_FACE_UV_VALID;
  face->uv_scale[0] = face->uv_scale[1] = 1.0;
  // An empty box until the import measures the face.
  for (int k = 0; k < 2; ++k) {
    // Minimum above maximum, so the first value merged by min and max sets both ends: 0.3 turns
    // (+inf, -inf) into (0.3, 0.3).
    face->uv_min[k] = kInfinity;
    face->uv_max[k] = -kInfinity;
  }
  for (int k = 0; k < 3; ++k) {
    face->xyz_min[k] = kInfinity;
    face->xyz_max[k] = -kInfinity;
  }
  return face;
}

void drv_face_free(drv_face *face) {
  if (!face) return;
  drv_intarray_free(face->absorbed_faces);
  drv_face_plane_free(face->plane);
  drv_face_point_classes_free(face);
  const int uses = holder_size(face->edge_use_count, face->edge_uses);
  // Edge uses go before the face record, because drv_edge_free reads edge->face to decide about
  // its clones.
  for (int i = 0; i < uses; ++i) drv_edge_free(drv_face_edge(face, i));
  quorvane_free(face->edge_uses.items);
  // Merged contour classes share slots: freed by reference count.
  drv_face_free_contour_classes(face);
  if (clones_alive(face->cad)) quorvane_cad_face_delete(face->cad_face);
  quorvane_free(face);
}

void drv_face_free_contour_classes(drv_face *face) {
  if (!face || !face->contour_classes.items) return;
  // Slots are used from 1, so a holder of 5 slots has at most classes 1 to 4. An empty holder
  // gives -1 and the loop does not run.
  const int n = std::min(face->contour_class_count, face->contour_classes.count - 1);
  for (int i = 1; i <= n; ++i) {
    auto *c = static_cast<drv_contour_class *>(face->contour_classes.items[i]);
    // ref_count must equal the number of slots pointing at the class. If slots 2 and 4 share one,
    // slot 2 lowers the count from 2 to 1 and slot 4 frees it, so no later slot reads freed
    // memory.
    if (!c || --c->ref_count > 0) continue;
    drv_intarray_free(c->members);
    quorvane_free(c);
  }
  quorvane_free(face->contour_classes.items);
  // Resetting the holder makes another call return at once, so the classes may be dropped before
  // drv_face_free runs.
  face->contour_classes.items = nullptr;
  face->contour_classes.count = 0;
  face->contour_class_count = 0;
}

int drv_face_is_periodic(const drv_face *face) {
  if (!face || !face->cad || !face->cad->periodicity || !face->cad->periodicity->periodic_face_ids) return 0;
  int id = 0;
  // The lookup uses the id stored in the input face, not face->id, which is the working CAD's own
  // numbering. A failed query answers 0, like a face that is not periodic.
  if (!face->cad_face || quorvane_cad_face_get_id(face->cad_face, &id) != 0) return 0;
  return drv_intset_find(face->cad->periodicity->periodic_face_ids, id) != 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------
// The working CAD

void drv_cad_free(drv_cad *cad) {
  if (!cad) return;
  const int faces = holder_size(cad->face_count, cad->faces);
  // Faces and wires are freed while cad is intact, since their destructors read
  // cad->input_released.
  for (int i = 0; i < faces; ++i) drv_face_free(drv_cad_face(cad, i));
  quorvane_free(cad->faces.items);
  const int wires = holder_size(cad->wire_count, cad->wires);
  for (int i = 0; i < wires; ++i) drv_wire_free(drv_cad_wire(cad, i));
  quorvane_free(cad->wires.items);
  drv_point_classes_free(cad);
  drv_curve_classes_free(cad);
  for (int i = 0; cad->grid_cells && i < cad->grid_cell_count; ++i)
    if (cad->grid_cells[i].heads) qv::int_set_release(&cad->grid_cells[i]);  // most were never made
  quorvane_free(cad->grid_cells);
  drv_pairset_free(cad->non_duplicate_pairs);
  quorvane_free(cad->seam_points.xyz);
  drv_intmultimap_free(cad->seam_point_map);
  drv_periodicity_free(cad);
  // Null when no watch was attached or the context has already run it. Otherwise it must be
  // detached before cad is freed, or a later deletion of the context would write into released
  // memory.
  if (cad->input_watch) {
    quorvane_context_detach_object(cad->input_watch->context, cad->input_watch);
    quorvane_free(cad->input_watch);
  }
  quorvane_free(cad);
}
