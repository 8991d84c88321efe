// The discrete CAD: discretisations of a model's edges and wires, created
// empty on first request and kept until the discrete CAD is deleted.

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "core/src/cad/dcad_internal.h"
#include "common/support/qv_memory.h"

namespace qv::dcad {
namespace {

using EdgeDisc = quorvane_dcad_edge_discretization_t;
using WireDisc = quorvane_dcad_wire_discretization_t;

// Capacity used when the faces report no edges at all. It sizes the edge table, and the wire table
// too if the model does have wires.
constexpr int kSizeWithoutEdges = 50000;
constexpr int kWireTableWithoutWires = 23;

// The wire record has no uv member, so code touching disc->uv must sit under if constexpr on this
// flag. A plain if would not compile for wires.
template <class D>
constexpr bool kHasUv = std::is_same_v<D, EdgeDisc>;

// On partial failure, whichever allocation succeeded stays in the table for table_free to release.
// Slots count from 1, hence one pointer more than size.
bool table_init(Table &table, int size) {
  table.keys = key_set_new<pointer_key>(size, size);
  table.values = alloc_array<void *>(static_cast<long long>(size) + 1);
  // Zero capacity when values is null keeps the loop in table_free from reading through it.
  table.value_capacity = table.values ? size : 0;
  return table.keys && table.values;
}

template <class D>
void disc_free(D *disc) {
  if (!disc) return;
  quorvane_free(disc->t);
  if constexpr (kHasUv<D>) quorvane_free(disc->uv);
  quorvane_free(disc->xyz);
  quorvane_free(disc->tags);
  quorvane_free(disc);
}

// The table owns its discretisations. They go first, because the key set's count bounds the walk
// over the slots. The final reset leaves null pointers and zero capacity behind.
template <class D>
void table_free(Table &table) {
  if (table.keys)
    for (int slot = 1; slot <= table.keys->count && slot <= table.value_capacity; ++slot)
      disc_free(static_cast<D *>(table.values[slot]));
  if (table.keys) key_set_free(table.keys);
  quorvane_free(table.values);
  table = Table{};
}

// Also used on a half-built object by quorvane_dcad_new. It ends the life of every discretisation
// pointer handed out, but leaves the model and context alone, as they are only borrowed.
void dcad_free(quorvane_dcad_t *dcad) {
  table_free<EdgeDisc>(dcad->edges);
  table_free<WireDisc>(dcad->wires);
  quorvane_free(dcad);
}

template <class D>
D *table_find(const Table &table, const void *entity) {
  // Slot 0 means the entity is not in the key set. Any other slot indexes values directly, so each
  // key needs its entry in values.
  const int slot = key_set_find(table.keys, entity);
  return slot != 0 ? static_cast<D *>(table.values[slot]) : nullptr;
}

// The entity's discretisation, made empty when absent: 0, or -5.
template <class D>
int table_get(Table &table, const void *entity, D **out) {
  // This assignment also sets *out to null when the entity is absent, so the failure returns below
  // leave the caller with null.
  if ((*out = table_find<D>(table, entity)) != nullptr) return QUORVANE_STATUS_OK;
  // The record is allocated before the key goes in, so running out of memory here leaves the table
  // unchanged.
  D *disc = alloc_array<D>(1);
  if (!disc) return QUORVANE_STATUS_NOMEM;
  // Compared with the count after insertion, this tells whether a key was really added and has to
  // be taken back on failure.
  const int before = table.keys->count;
  const int slot = key_set_insert(table.keys, entity);
  if (slot == 0) {
    disc_free(disc);
    return QUORVANE_STATUS_NOMEM;
  }
  // The key set may have grown past the values array. With value_capacity 23 and slot 24, values
  // is enlarged to the key set's own new capacity; if that were 46, it would get 47 pointers and
  // entries 24 to 46 would be cleared.
  if (slot > table.value_capacity) {
    const int capacity = table.keys->capacity;
    void **values = realloc_array(table.values, static_cast<long long>(capacity) + 1);
    if (!values) {
      // A key left behind without a value would make the next table_find for this entity read past
      // the end of values.
      if (table.keys->count > before) key_set_drop_last(table.keys);
      disc_free(disc);
      return QUORVANE_STATUS_NOMEM;
    }
    for (int i = table.value_capacity + 1; i <= capacity; ++i) values[i] = nullptr;
    table.values = values;
    table.value_capacity = capacity;
  }
  // Only the pointer is stored here, so records handed out earlier stay at their address when
  // values is reallocated.
  table.values[slot] = disc;
  *out = disc;
  return QUORVANE_STATUS_OK;
}

// Resizes every per-vertex array to n, keeping the first vertices and
// zeroing the added ones; unchanged on failure.
template <class D>
int resize(D *disc, int n) {
  if (!disc || n < 0) return QUORVANE_STATUS_ERROR;
  // An unchanged count keeps the existing arrays. Any other successful call replaces them all.
  if (n == disc->count) return QUORVANE_STATUS_OK;
  // Going from 5 vertices to 3 keeps 3; going from 2 to 4 keeps 2, and the last two stay as
  // allocated.
  const int kept = n < disc->count ? n : disc->count;
  double *t = n ? alloc_array<double>(n) : nullptr;
  // For wires this stays null and is never stored. The 2LL and 3LL factors make the products
  // 64-bit, so a large n does not overflow int.
  double *uv = kHasUv<D> && n ? alloc_array<double>(2LL * n) : nullptr;
  double *xyz = n ? alloc_array<double>(3LL * n) : nullptr;
  int *tags = n ? alloc_array<int>(n) : nullptr;
  // All new arrays exist before any old one is released, which is what lets a failure leave the
  // record as it was. With n equal to 0 the null pointers are intended, not a failure.
  if (n && (!t || !xyz || !tags || (kHasUv<D> && !uv))) {
    quorvane_free(t);
    quorvane_free(uv);
    quorvane_free(xyz);
    quorvane_free(tags);
    return QUORVANE_STATUS_NOMEM;
  }
  // A new record has null arrays and count 0, so copying is skipped when nothing is kept.
  if (kept > 0) {
    std::memcpy(t, disc->t, sizeof(double) * kept);
    std::memcpy(xyz, disc->xyz, sizeof(double) * 3 * kept);
    std::memcpy(tags, disc->tags, sizeof(int) * kept);
  }
  quorvane_free(disc->t);
  quorvane_free(disc->xyz);
  quorvane_free(disc->tags);
  if constexpr (kHasUv<D>) {
    if (kept > 0) std::memcpy(uv, disc->uv, sizeof(double) * 2 * kept);
    quorvane_free(disc->uv);
    disc->uv = uv;
  }
  disc->t = t;
  disc->xyz = xyz;
  disc->tags = tags;
  disc->count = n;
  return QUORVANE_STATUS_OK;
}

// Vertices are numbered from 1. A new record has count 0 and rejects every index, so the vertex
// count must be set before coordinates or tags. The null test covers the callers too.
template <class D>
bool valid_vertex(const D *disc, int i) {
  return disc && i >= 1 && i <= disc->count;
}

// The parameter t is always written, while a null uv or xyz leaves the stored values as they are.
// Vertex 3 goes to t[2], uv[4..5] and xyz[6..8].
template <class D>
int set_coordinates(D *disc, int i, double t, const double *uv, const double *xyz) {
  if (!valid_vertex(disc, i)) return QUORVANE_STATUS_ERROR;
  disc->t[i - 1] = t;
  if constexpr (kHasUv<D>)
    if (uv) std::memcpy(disc->uv + 2 * (i - 1), uv, 2 * sizeof(double));
  if (xyz) std::memcpy(disc->xyz + 3 * (i - 1), xyz, 3 * sizeof(double));
  return QUORVANE_STATUS_OK;
}

// Null output pointers are skipped, so a caller can ask for just some of the values.
template <class D>
int get_coordinates(D *disc, int i, double *t, double *uv, double *xyz) {
  if (!valid_vertex(disc, i)) return QUORVANE_STATUS_ERROR;
  if (t) *t = disc->t[i - 1];
  if constexpr (kHasUv<D>)
    if (uv) std::memcpy(uv, disc->uv + 2 * (i - 1), 2 * sizeof(double));
  if (xyz) std::memcpy(xyz, disc->xyz + 3 * (i - 1), 3 * sizeof(double));
  return QUORVANE_STATUS_OK;
}

template <class D>
int get_count(D *disc, int *n) {
  if (!disc || !n) return QUORVANE_STATUS_ERROR;
  *n = disc->count;
  return QUORVANE_STATUS_OK;
}

template <class D>
int set_tag(D *disc, int i, int tag) {
  if (!valid_vertex(disc, i)) return QUORVANE_STATUS_ERROR;
  disc->tags[i - 1] = tag;
  return QUORVANE_STATUS_OK;
}

template <class D>
int get_tag(D *disc, int i, int *tag) {
  if (!valid_vertex(disc, i)) return QUORVANE_STATUS_ERROR;
  if (tag) *tag = disc->tags[i - 1];
  return QUORVANE_STATUS_OK;
}

template <class D>
int set_property(D *disc, int bits) {
  if (!disc) return QUORVANE_STATUS_ERROR;
  // Bits accumulate; no function here clears them, and resizing does not touch them.
  disc->properties |= bits;
  return QUORVANE_STATUS_OK;
}

// Reports whether at least one of the asked bits is set, not whether all are. With 5 stored,
// asking for 6 gives 1 (bit 4 is shared), asking for 2 gives 0, and asking for 0 always gives 0.
template <class D>
int query_property(D *disc, int bits, int *any_set) {
  if (!disc || !any_set) return QUORVANE_STATUS_ERROR;
  *any_set = (disc->properties & bits) != 0 ? 1 : 0;
  return QUORVANE_STATUS_OK;
}

// The model of an edge (through its face) or of a wire.
int model_of(quorvane_cad_edge_t *edge, quorvane_cad_t **model) {
  *model = nullptr;
  quorvane_cad_face_t *face = nullptr;
  if (int status = quorvane_cad_edge_get_face(edge, &face); status != QUORVANE_STATUS_OK) return status;
  // The lookup can succeed and still leave face null, and an edge without a face has no way to its
  // model.
  if (!face) return QUORVANE_STATUS_ERROR;
  return quorvane_cad_face_get_cad(face, model);
}

int model_of(quorvane_cad_wire_t *wire, quorvane_cad_t **model) {
  *model = nullptr;
  return quorvane_cad_wire_get_cad(wire, model);
}

// The member pointer picks the edge or wire table, and the entity's type picks the model_of
// overload. *disc is cleared first, so later errors leave it null.
template <class D, class Entity>
int get_discretization(quorvane_dcad_t *dcad, Table quorvane_dcad_t::*table, Entity *entity, D **disc) {
  if (!disc) return QUORVANE_STATUS_ERROR;
  *disc = nullptr;
  if (!dcad || !entity) return QUORVANE_STATUS_ERROR;
  quorvane_cad_t *model = nullptr;
  if (int status = model_of(entity, &model); status != QUORVANE_STATUS_OK) return status;
  // An entity of another model is refused before table_get can create an entry for it.
  if (!model || model != dcad->model) return QUORVANE_STATUS_ERROR;
  return table_get(dcad->*table, entity, disc);
}

// Unlike get_discretization, this never creates a record and does not check the entity's model. An
// entity without a discretisation gives an OK status with *disc null, so callers must test the
// pointer as well.
template <class D, class Entity>
int query_discretization(quorvane_dcad_t *dcad, Table quorvane_dcad_t::*table, Entity *entity, D **disc) {
  if (!dcad || !disc) return QUORVANE_STATUS_ERROR;
  *disc = table_find<D>(dcad->*table, entity);
  return QUORVANE_STATUS_OK;
}

}  // namespace
}  // namespace qv::dcad

using namespace qv::dcad;

extern "C" {

quorvane_dcad_t *quorvane_dcad_new(quorvane_cad_t *cad) {
  quorvane_context_t *context = nullptr;
  if (!cad || quorvane_cad_get_context(cad, &context) != QUORVANE_STATUS_OK) return nullptr;
  int faces = 0;
  int wires = 0;
  if (quorvane_cad_get_face_count(cad, &faces) != QUORVANE_STATUS_OK ||
      quorvane_cad_get_wire_count(cad, &wires) != QUORVANE_STATUS_OK)
    return nullptr;
  // Edge counts are summed over the faces, in 64 bits so that the sum cannot overflow before the
  // limit below is tested. Six faces of 4 edges give 24.
  long long size = 0;
  for (int i = 1; i <= faces; ++i) {
    quorvane_cad_face_t *face = nullptr;
    int edges = 0;
    if (quorvane_cad_get_face(cad, i, &face) != QUORVANE_STATUS_OK ||
        quorvane_cad_face_get_edge_count(face, &edges) != QUORVANE_STATUS_OK)
      return nullptr;
    size += edges;
  }
  if (size > (1 << 28)) return nullptr;
  // The limit above makes the cast to int lossless. A sum of 1 is raised to 2.
  const int s = size == 0 ? kSizeWithoutEdges : std::max(static_cast<int>(size), 2);
  auto *dcad = qv::alloc_array<quorvane_dcad_t>(1);
  if (!dcad) return nullptr;
  dcad->context = context;
  dcad->model = cad;
  // With wires present, their table takes the size derived from the edges, not the wire count. If
  // the edge table fails, the wire table is never initialised, so dcad_free depends on alloc_array
  // having zeroed it.
  if (!table_init(dcad->edges, s) || !table_init(dcad->wires, wires == 0 ? kWireTableWithoutWires : s)) {
    dcad_free(dcad);
    return nullptr;
  }
  return dcad;
}

void quorvane_dcad_delete(quorvane_dcad_t *dcad) {
  if (dcad) dcad_free(dcad);
}

quorvane_status_t quorvane_dcad_get_cad(quorvane_dcad_t *dcad, quorvane_cad_t **cad) {
  if (!dcad || !cad) return QUORVANE_STATUS_ERROR;
  *cad = dcad->model;
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_dcad_edge_discretization_set_vertex_coordinates(quorvane_dcad_edge_discretization_t *disc,
                                                                           int i, double t, const double uv[2],
                                                                           const double xyz[3]) {
  return set_coordinates(disc, i, t, uv, xyz);
}

quorvane_status_t quorvane_dcad_edge_discretization_get_vertex_coordinates(quorvane_dcad_edge_discretization_t *disc,
                                                                           int i, double *t, double uv[2],
                                                                           double xyz[3]) {
  return get_coordinates(disc, i, t, uv, xyz);
}

quorvane_status_t quorvane_dcad_wire_discretization_set_vertex_coordinates(quorvane_dcad_wire_discretization_t *disc,
                                                                           int i, double t, const double xyz[3]) {
  // Wire vertices have no uv, so null is passed and the uv branch is not compiled for this type.
  return set_coordinates(disc, i, t, nullptr, xyz);
}

quorvane_status_t quorvane_dcad_wire_discretization_get_vertex_coordinates(quorvane_dcad_wire_discretization_t *disc,
                                                                           int i, double *t, double xyz[3]) {
  return get_coordinates(disc, i, t, nullptr, xyz);
}

// The edge and wire families differ only in their types and table.
#define QV_DCAD_FAMILY(kind)                                                                                       \
  quorvane_status_t quorvane_dcad_get_##kind##_discretization(quorvane_dcad_t *dcad, quorvane_cad_##kind##_t *e,   \
                                                              quorvane_dcad_##kind##_discretization_t **disc) {    \
    return get_discretization(dcad, &quorvane_dcad_t::kind##s, e, disc);                                          \
  }                                                                                                                \
  quorvane_status_t quorvane_dcad_query_##kind##_discretization(quorvane_dcad_t *dcad, quorvane_cad_##kind##_t *e, \
                                                                quorvane_dcad_##kind##_discretization_t **disc) {  \
    return query_discretization(dcad, &quorvane_dcad_t::kind##s, e, disc);                                        \
  }                                                                                                                \
  quorvane_status_t quorvane_dcad_##kind##_discretization_set_vertex_count(                                        \
      quorvane_dcad_##kind##_discretization_t *disc, int n) {                                                      \
    return resize(disc, n);                                                                                        \
  }                                                                                                                \
  quorvane_status_t quorvane_dcad_##kind##_discretization_get_vertex_count(                                        \
      quorvane_dcad_##kind##_discretization_t *disc, int *n) {                                                     \
    return get_count(disc, n);                                                                                     \
  }                                                                                                                \
  quorvane_status_t quorvane_dcad_##kind##_discretization_set_vertex_tag(                                          \
      quorvane_dcad_##kind##_discretization_t *disc, int i, int tag) {                                             \
    return set_tag(disc, i, tag);                                                                                  \
  }                                                                                                                \
  quorvane_status_t quorvane_dcad_##kind##_discretization_get_vertex_tag(                                          \
      quorvane_dcad_##kind##_discretization_t *disc, int i, int *tag) {                                            \
    return get_tag(disc, i, tag);                                                                                  \
  }                                                                                                                \
  quorvane_status_t quorvane_dcad_##kind##_discretization_set_property(                                            \
      quorvane_dcad_##kind##_discretization_t *disc, int bits) {                                                   \
    return set_property(disc, bits);                                                                               \
  }                                                                                                                \
  quorvane_status_t quorvane_dcad_##kind##_discretization_query_property(                                          \
      quorvane_dcad_##kind##_discretization_t *disc, int bits, int *any_set) {                                     \
    return query_property(disc, bits, any_set);                                                                    \
  }

// Each expansion defines the entry points of one family. The coordinate functions are written out
// above because only the edge versions take a uv argument.
QV_DCAD_FAMILY(edge)
QV_DCAD_FAMILY(wire)
#undef QV_DCAD_FAMILY

}  // extern "C"
