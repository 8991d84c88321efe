// The view copy, whose item getters are bounded by the source's counts at
// the moment of copying, and the deep in-memory copy.

#include <algorithm>

#include "core/src/mesh/mesh_internal.h"
#include "quorvane/mesh_copy.h"
#include "common/support/qv_memory.h"

namespace qv {

// The largest number of extra vertices a code can ask for (its remainder
// modulo 1000).
constexpr int kMaxExtraVertices = 999;

// One bounded getter's record: the source's count when the copy was made,
// and the source's getter with its user data.
template <class Getter>
struct mesh_view_bound {
  int count;
  Getter getter;
  void *getter_user_data;
};

template <class Getter>
mesh_view_bound<Getter> *mesh_view_bound_new(int count, Getter getter, void *getter_user_data) {
  auto *bound = alloc_array<mesh_view_bound<Getter>>(1);
  if (bound) *bound = {count, getter, getter_user_data};
  return bound;
}

void mesh_view_bound_free(void *bound) { quorvane_free(bound); }

namespace {

// The item a bounded getter writes above its bound, by the shape of the
// getter's outputs. A NULL output is refused rather than written through.
template <int W>
int zero_item(int *values) {  // W ints: an integer attribute or element vertices
  if (!values) return QUORVANE_STATUS_ERROR;
  std::fill_n(values, W, 0);
  return QUORVANE_STATUS_OK;
}
template <int W>
int zero_item(double *xyz) {
  if (!xyz) return QUORVANE_STATUS_ERROR;
  std::fill_n(xyz, 3, 0.0);
  return QUORVANE_STATUS_OK;
}
template <int W>
int zero_item(int, double *xyz) {  // the local vertex is not examined
  return zero_item<W>(xyz);
}
template <int W>
int zero_item(int *code, int *) {  // the vertex list is not touched
  if (!code) return QUORVANE_STATUS_ERROR;
  *code = 0;
  return QUORVANE_STATUS_OK;
}

template <class Getter, int W, class... Outputs>
int bounded_get(void *user_data, int i, Outputs... outputs) {
  const auto *bound = static_cast<const mesh_view_bound<Getter> *>(user_data);
  if (!bound || i < 1) return QUORVANE_STATUS_ERROR;
  if (i > bound->count) return zero_item<W>(outputs...);
  if (!bound->getter) return QUORVANE_STATUS_ERROR;
  return bound->getter(i, outputs..., bound->getter_user_data);
}

using count_reader = quorvane_status_t (*)(quorvane_mesh_t *, int *);

// Installs one bounded getter on the copy; the caller ignores the status.
template <class Slot>
int wrap(quorvane_mesh_t *copy, quorvane_mesh_t *source, count_reader read_count, const Slot &from, Slot &to,
         decltype(Slot::getter) bounded) {
  int count = 0;
  if (int status = read_count(source, &count)) return status;
  auto *bound = mesh_view_bound_new(count, from.getter, from.getter_user_data);
  if (!bound) return QUORVANE_STATUS_NOMEM;
  if (int status = quorvane_mesh_attach_object(copy, bound, mesh_view_bound_free)) {
    mesh_view_bound_free(bound);
    return status;
  }
  to.getter = bounded;
  to.getter_user_data = bound;
  return QUORVANE_STATUS_OK;
}

}  // namespace

// mesh_view_get_<attr> and mesh_view_wrap_<attr> for every attribute but
// the counts.
#define QV_VIEW_FOR_count(attr, form, kind, width)
#define QV_VIEW_FUNCTIONS_(attr, form, kind, width)                                                          \
  int mesh_view_get_##attr(QUORVANE_MESH_GET_PARAMS_##form, void *user_data) {                              \
    return bounded_get<quorvane_mesh_get_##form##_fn, width>(user_data, QV_MESH_GET_ARGS_##form);           \
  }                                                                                                         \
  int mesh_view_wrap_##attr(quorvane_mesh_t *copy, quorvane_mesh_t *source) {                               \
    return wrap(copy, source, quorvane_mesh_get_##kind##_count, source->attr, copy->attr, mesh_view_get_##attr); \
  }
#define QV_VIEW_FOR_coordinates QV_VIEW_FUNCTIONS_
#define QV_VIEW_FOR_int QV_VIEW_FUNCTIONS_
#define QV_VIEW_FOR_vertices QV_VIEW_FUNCTIONS_
#define QV_VIEW_FOR_local_coordinates QV_VIEW_FUNCTIONS_
#define QV_VIEW_FOR_extra_vertices QV_VIEW_FUNCTIONS_
#define QV_VIEW_(position, attr, form, kind, width) QV_VIEW_FOR_##form(attr, form, kind, width)
QUORVANE_MESH_ELEMENT_ATTRIBUTES(QV_VIEW_)
#undef QV_VIEW_

namespace {

// ---------------------------------------------------------------------------
// Deep copy, one attribute at a time through the accessors.

// Callback forms, to choose how the items of an attribute are copied.
struct form_coordinates {};
struct form_int {};
struct form_vertices {};
struct form_local_coordinates {};
struct form_extra_vertices {};

template <class Get, class Set, class... Item>
int copy_item(Get get, Set set, quorvane_mesh_t *source, quorvane_mesh_t *copy, int k, Item... item) {
  if (int status = get(source, k, item...)) return status;
  return set(copy, k, item...);
}

// Whole items of N values of T.
template <class T, int N, class Get, class Set>
int copy_whole(quorvane_mesh_t *source, quorvane_mesh_t *copy, int count, Get get, Set set) {
  T values[N];
  for (int k = 1; k <= count; ++k)
    if (int status = copy_item(get, set, source, copy, k, values)) return status;
  return QUORVANE_STATUS_OK;
}
template <int W, class Get, class Set>
int copy_items(form_int, quorvane_mesh_t *source, quorvane_mesh_t *copy, int count, Get get, Set set, int *) {
  return copy_whole<int, W>(source, copy, count, get, set);
}
template <int W, class Get, class Set>
int copy_items(form_vertices, quorvane_mesh_t *source, quorvane_mesh_t *copy, int count, Get get, Set set, int *) {
  return copy_whole<int, W>(source, copy, count, get, set);
}
template <int W, class Get, class Set>
int copy_items(form_coordinates, quorvane_mesh_t *source, quorvane_mesh_t *copy, int count, Get get, Set set,
               int *) {
  return copy_whole<double, 3>(source, copy, count, get, set);
}

// A vector at each of the W local vertices of every element.
template <int W, class Get, class Set>
int copy_items(form_local_coordinates, quorvane_mesh_t *source, quorvane_mesh_t *copy, int count, Get get,
               Set set, int *) {
  double xyz[3];
  for (int k = 1; k <= count; ++k)
    for (int local_vertex = 1; local_vertex <= W; ++local_vertex)
      if (int status = copy_item(get, set, source, copy, k, local_vertex, xyz)) return status;
  return QUORVANE_STATUS_OK;
}

// The buffer has room for the largest code's list.
template <int W, class Get, class Set>
int copy_items(form_extra_vertices, quorvane_mesh_t *source, quorvane_mesh_t *copy, int count, Get get, Set set,
               int *buffer) {
  for (int k = 1; k <= count; ++k) {
    int code = 0;
    if (int status = get(source, k, &code, buffer)) return status;
    if (int status = set(copy, k, code, buffer)) return status;
  }
  return QUORVANE_STATUS_OK;
}

// An attribute the source does not offer: its getter is the default of a
// new mesh, or the in-memory store's own with no array behind it.
template <class Slot>
bool absent(const quorvane_mesh_t &source, const Slot &slot, const Slot &default_slot, int position) {
  return slot.getter == default_slot.getter || mesh_in_memory_lacks(source, position);
}

int copy_elements(quorvane_mesh_t *source, quorvane_mesh_t *copy, int *extra) {
  const quorvane_mesh_t &defaults = mesh_default_callbacks();
  int count = 0;
  int status = QUORVANE_STATUS_OK;
#define QV_COPY_FOR_count(position, attr, form, kind, width)                           \
  if ((status = quorvane_mesh_get_##attr(source, &count)) != QUORVANE_STATUS_OK ||      \
      (status = quorvane_mesh_set_##attr(copy, count)) != QUORVANE_STATUS_OK)           \
    return status;
#define QV_COPY_ITEMS_(position, attr, form, kind, width)                                               \
  if ((status = quorvane_mesh_get_##kind##_count(source, &count)) != QUORVANE_STATUS_OK) return status;  \
  if (!absent(*source, source->attr, defaults.attr, position) &&                                        \
      (status = copy_items<width>(form_##form{}, source, copy, count, quorvane_mesh_get_##attr,          \
                                  quorvane_mesh_set_##attr, extra)) != QUORVANE_STATUS_OK)              \
    return status;
#define QV_COPY_FOR_coordinates QV_COPY_ITEMS_
#define QV_COPY_FOR_int QV_COPY_ITEMS_
#define QV_COPY_FOR_vertices QV_COPY_ITEMS_
#define QV_COPY_FOR_local_coordinates QV_COPY_ITEMS_
#define QV_COPY_FOR_extra_vertices QV_COPY_ITEMS_
#define QV_COPY_(position, attr, form, kind, width) QV_COPY_FOR_##form(position, attr, form, kind, width)
  QUORVANE_MESH_ELEMENT_ATTRIBUTES(QV_COPY_)
#undef QV_COPY_
  return QUORVANE_STATUS_OK;
}

// A source whose subdomain count cannot be read gives a copy without
// subdomains.
int copy_subdomains(quorvane_mesh_t *source, quorvane_mesh_t *copy) {
  int count = 0;
  if (quorvane_mesh_get_subdomain_count(source, &count) != QUORVANE_STATUS_OK) return QUORVANE_STATUS_OK;
  if (int status = quorvane_mesh_set_subdomain_count(copy, count)) return status;
  for (int k = 1; k <= count; ++k) {
    int tag = 0, seed_type = 0, seed_index = 0, orientation = 0;
    if (int status = quorvane_mesh_get_subdomain_description(source, k, &tag, &seed_type, &seed_index, &orientation))
      return status;
    if (int status = quorvane_mesh_set_subdomain_description(copy, k, tag, seed_type, seed_index, orientation))
      return status;
  }
  return QUORVANE_STATUS_OK;
}

// The copy takes a clone of the source's tag system, if it has one.
bool clone_tag_system(const quorvane_mesh_t *source, quorvane_mesh_t *copy) {
  if (!source->tag_system) return true;
  copy->tag_system = quorvane_tag_system_clone(source->tag_system);
  return copy->tag_system != nullptr;
}

}  // namespace

}  // namespace qv

extern "C" {

quorvane_mesh_t *quorvane_mesh_new_copy(quorvane_mesh_t *mesh) {
  if (!mesh) return nullptr;
  quorvane_mesh_t *copy = quorvane_mesh_new(mesh->context);
  if (!copy) return nullptr;
  // Counts are shared whole; every other attribute keeps the source's setter
  // and gets a bounded getter (or stays at the default when that fails).
#define QV_VIEW_SLOT_count(attr) copy->attr = mesh->attr;
#define QV_VIEW_SLOT_BOUNDED_(attr)                      \
  copy->attr.setter = mesh->attr.setter;                 \
  copy->attr.setter_user_data = mesh->attr.setter_user_data; \
  qv::mesh_view_wrap_##attr(copy, mesh);
#define QV_VIEW_SLOT_coordinates QV_VIEW_SLOT_BOUNDED_
#define QV_VIEW_SLOT_int QV_VIEW_SLOT_BOUNDED_
#define QV_VIEW_SLOT_vertices QV_VIEW_SLOT_BOUNDED_
#define QV_VIEW_SLOT_local_coordinates QV_VIEW_SLOT_BOUNDED_
#define QV_VIEW_SLOT_extra_vertices QV_VIEW_SLOT_BOUNDED_
#define QV_VIEW_SLOT_(position, attr, form, kind, width) QV_VIEW_SLOT_##form(attr)
  QUORVANE_MESH_ELEMENT_ATTRIBUTES(QV_VIEW_SLOT_)
#undef QV_VIEW_SLOT_
  if (!qv::clone_tag_system(mesh, copy)) {
    quorvane_mesh_delete(copy);
    return nullptr;
  }
  copy->subdomain_count = mesh->subdomain_count;
  copy->subdomain_description = mesh->subdomain_description;
  copy->dimension = mesh->dimension;
  return copy;
}

quorvane_mesh_t *quorvane_mesh_new_in_memory_copy(quorvane_mesh_t *mesh) {
  if (!mesh) return nullptr;
  quorvane_mesh_t *copy = quorvane_mesh_new_in_memory(mesh->context);
  if (!copy) return nullptr;
  qv::unique_block<int> extra(qv::alloc_array<int>(qv::kMaxExtraVertices));
  if (!extra || qv::copy_elements(mesh, copy, extra.get()) != QUORVANE_STATUS_OK ||
      qv::copy_subdomains(mesh, copy) != QUORVANE_STATUS_OK || !qv::clone_tag_system(mesh, copy)) {
    quorvane_mesh_delete(copy);
    return nullptr;
  }
  copy->dimension = mesh->dimension;
  return copy;
}

}  // extern "C"
