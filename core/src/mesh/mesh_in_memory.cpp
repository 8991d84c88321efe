// The in-memory mesh: one count per kind of entity and one flat array per
// attribute. A count change touches no array; the next set of an attribute
// resizes its array to exactly the count. Items beyond an array read as
// zeros.

#include <algorithm>
#include <cstring>

#include "core/src/mesh/mesh_internal.h"
#include "common/support/qv_memory.h"

namespace qv {

namespace {

// Each item of a StoreArray is W values of T, items lying one after another.
template <class T, int W>
struct StoreArray {
  T *items;
  int allocated;  // items held by the array; 0 goes with no array
  T *item(int i) { return items + static_cast<std::size_t>(i - 1) * W; }
};

template <class Array>
inline constexpr int Width = 1;
template <class T, int W>
inline constexpr int Width<StoreArray<T, W>> = W;

// High-order vertices of one element: the list holds code % 1000 numbers
// when that remainder is positive, and is NULL otherwise. One array of
// entries keeps the code and the list together, so a resize either fully
// happens or leaves both untouched.
struct ExtraVertexEntry {
  int *list;
  int code;
};

int extra_vertex_count(int code) { return code % 1000; }  // sign of the code

struct form_count {};
struct form_coordinates {};
struct form_int {};
struct form_vertices {};
struct form_local_coordinates {};
struct form_extra_vertices {};
struct form_subdomain {};

template <class Form, int Width>
struct StoreField;
template <int Width>
struct StoreField<form_count, Width> {
  using type = int;
};
template <int Width>
struct StoreField<form_coordinates, Width> {
  using type = StoreArray<double, 3>;
};
template <int Width>
struct StoreField<form_int, Width> {
  using type = StoreArray<int, 1>;
};
template <int Width>
struct StoreField<form_vertices, Width> {
  using type = StoreArray<int, Width>;
};
template <int Width>
struct StoreField<form_local_coordinates, Width> {
  using type = StoreArray<double, 3 * Width>;
};
template <int Width>
struct StoreField<form_extra_vertices, Width> {
  using type = StoreArray<ExtraVertexEntry, 1>;
};
template <int Width>
struct StoreField<form_subdomain, Width> {
  using type = StoreArray<int, 4>;
};

}  // namespace

// Fields in the order of the attribute table: each kind's count, then one
// array per attribute of the kind.
struct mesh_in_memory_store {
#define QV_STORE_FIELD_(position, attr, form, kind, width) typename StoreField<form_##form, width>::type attr;
  QUORVANE_MESH_ATTRIBUTES(QV_STORE_FIELD_)
#undef QV_STORE_FIELD_
};

namespace {

bool in_range(int i, int count) { return i >= 1 && i <= count; }

void release_lists(ExtraVertexEntry *entries, int from, int to) {
  for (int k = from; k < to; ++k) {
    quorvane_free(entries[k].list);
    entries[k].list = nullptr;
  }
}
template <class T, int W>
void release_lists(StoreArray<T, W> &, int, int) {}
void release_lists(StoreArray<ExtraVertexEntry, 1> &array, int from, int to) {
  release_lists(array.items, from, to);
}

// Makes the array hold exactly n items: kept items first, zeros after.
// -5 with the array untouched when n is negative or memory is exhausted.
template <class T, int W>
int resize(StoreArray<T, W> &array, int n) {
  const int a = array.allocated;
  if (a == n) return QUORVANE_STATUS_OK;
  if (n < 0) return QUORVANE_STATUS_NOMEM;
  if (n == 0) {
    release_lists(array, 0, a);
    quorvane_free(array.items);
    array = {nullptr, 0};
    return QUORVANE_STATUS_OK;
  }
  const long long values = static_cast<long long>(n) * W;
  T *items = nullptr;
  if constexpr (std::is_same_v<T, ExtraVertexEntry>) {
    if (n < a) {
      // A shrinking realloc that failed after the dropped lists were freed
      // would lose them; copy instead, so failure keeps everything.
      items = alloc_array<T>(values);
      if (!items) return QUORVANE_STATUS_NOMEM;
      std::copy_n(array.items, n, items);
      release_lists(array, n, a);
      quorvane_free(array.items);
      array = {items, n};
      return QUORVANE_STATUS_OK;
    }
  }
  if (a == 0) {
    // calloc hands out zeroed pages without a pass over them.
    items = alloc_array<T>(values);
    if (!items) return QUORVANE_STATUS_NOMEM;
    array = {items, n};
    return QUORVANE_STATUS_OK;
  }
  items = realloc_array<T>(array.items, values);
  if (!items) return QUORVANE_STATUS_NOMEM;
  if (n > a) std::fill(items + static_cast<std::size_t>(a) * W, items + values, T{});
  array = {items, n};
  return QUORVANE_STATUS_OK;
}

// Count callbacks. A negative count would make every later resize fail, so
// it is refused here.
int store_get(form_count, int &count, int, int *n) {
  if (!n) return QUORVANE_STATUS_ERROR;
  *n = count;
  return QUORVANE_STATUS_OK;
}
int store_set(form_count, int &count, int, int n) {
  if (n < 0) return QUORVANE_STATUS_ERROR;
  count = n;
  return QUORVANE_STATUS_OK;
}

// Whole-item callbacks: 1 int, w ints or 3 doubles per item.
template <class Form, class T, int W>
int store_get(Form, StoreArray<T, W> &array, int count, int i, T *out) {
  if (!out || !in_range(i, count)) return QUORVANE_STATUS_ERROR;
  if (i <= array.allocated)
    std::copy_n(array.item(i), W, out);
  else
    std::fill_n(out, W, T{});
  return QUORVANE_STATUS_OK;
}
template <class Form, class T, int W>
int store_set(Form, StoreArray<T, W> &array, int count, int i, const T *in) {
  if (int status = resize(array, count)) return status;
  if (!in || !in_range(i, count)) return QUORVANE_STATUS_ERROR;
  std::copy_n(in, W, array.item(i));
  return QUORVANE_STATUS_OK;
}

// A vector at one of the M local vertices of an element.
template <int W>
int store_get(form_local_coordinates, StoreArray<double, W> &array, int count, int i, int local_vertex,
              double *xyz) {
  constexpr int m = W / 3;
  if (!xyz || !in_range(i, count) || !in_range(local_vertex, m)) return QUORVANE_STATUS_ERROR;
  if (i <= array.allocated)
    std::copy_n(array.item(i) + (local_vertex - 1) * 3, 3, xyz);
  else
    std::fill_n(xyz, 3, 0.0);
  return QUORVANE_STATUS_OK;
}
template <int W>
int store_set(form_local_coordinates, StoreArray<double, W> &array, int count, int i, int local_vertex,
              const double *xyz) {
  constexpr int m = W / 3;
  if (int status = resize(array, count)) return status;
  if (!xyz || !in_range(i, count) || !in_range(local_vertex, m)) return QUORVANE_STATUS_ERROR;
  std::copy_n(xyz, 3, array.item(i) + (local_vertex - 1) * 3);
  return QUORVANE_STATUS_OK;
}

// Extra vertices: vertices must have room for code % 1000 numbers; a NULL
// vertices asks for the code alone.
int store_get(form_extra_vertices, StoreArray<ExtraVertexEntry, 1> &array, int count, int i, int *code,
              int *vertices) {
  if (!code || !in_range(i, count)) return QUORVANE_STATUS_ERROR;
  if (i > array.allocated) {
    *code = 0;
    return QUORVANE_STATUS_OK;
  }
  const ExtraVertexEntry &entry = *array.item(i);
  *code = entry.code;
  const int r = extra_vertex_count(entry.code);
  if (r > 0 && vertices) std::copy_n(entry.list, r, vertices);
  return QUORVANE_STATUS_OK;
}
int store_set(form_extra_vertices, StoreArray<ExtraVertexEntry, 1> &array, int count, int i, int code,
              const int *vertices) {
  if (int status = resize(array, count)) return status;
  const int r = extra_vertex_count(code);
  if (!in_range(i, count) || (r > 0 && !vertices)) return QUORVANE_STATUS_ERROR;
  ExtraVertexEntry &entry = *array.item(i);
  quorvane_free(entry.list);
  entry = {nullptr, code};
  if (r > 0) {
    entry.list = alloc_array<int>(r);
    if (!entry.list) {
      entry.code = 0;
      return QUORVANE_STATUS_NOMEM;
    }
    std::copy_n(vertices, r, entry.list);
  }
  return QUORVANE_STATUS_OK;
}

// Subdomain records, kept as received; any output may be NULL.
int store_get(form_subdomain, StoreArray<int, 4> &array, int count, int i, int *tag, int *seed_type,
              int *seed_index, int *orientation) {
  if (!in_range(i, count)) return QUORVANE_STATUS_ERROR;
  const int zeros[4] = {0, 0, 0, 0};
  const int *record = i <= array.allocated ? array.item(i) : zeros;
  int *outputs[4] = {tag, seed_type, seed_index, orientation};
  for (int k = 0; k < 4; ++k)
    if (outputs[k]) *outputs[k] = record[k];
  return QUORVANE_STATUS_OK;
}
int store_set(form_subdomain, StoreArray<int, 4> &array, int count, int i, int tag, int seed_type,
              int seed_index, int orientation) {
  const int record[4] = {tag, seed_type, seed_index, orientation};
  return store_set(form_int{}, array, count, i, record);
}

void release(int &) {}
template <class T, int W>
void release(StoreArray<T, W> &array) {
  release_lists(array, 0, array.allocated);
  quorvane_free(array.items);
  array = {nullptr, 0};
}

}  // namespace

// The store's 102 callbacks, mesh_in_memory_get_<attr> and
// mesh_in_memory_set_<attr>, the store being their user data.
#define QV_STORE_CALLBACK_(dir, DIR, attr, form, kind)                                                     \
  int mesh_in_memory_##dir##_##attr(QUORVANE_MESH_##DIR##_PARAMS_##form, void *user_data) {                \
    auto *store = static_cast<mesh_in_memory_store *>(user_data);                                         \
    if (!store) return QUORVANE_STATUS_ERROR;                                                             \
    return store_##dir(form_##form{}, store->attr, store->kind##_count, QV_MESH_##DIR##_ARGS_##form);     \
  }
#define QV_STORE_CALLBACKS_(position, attr, form, kind, width) \
  QV_STORE_CALLBACK_(get, GET, attr, form, kind)               \
  QV_STORE_CALLBACK_(set, SET, attr, form, kind)
QUORVANE_MESH_ATTRIBUTES(QV_STORE_CALLBACKS_)
#undef QV_STORE_CALLBACKS_
#undef QV_STORE_CALLBACK_

namespace {
bool holds_no_array(const int &) { return false; }
template <class T, int W>
bool holds_no_array(const StoreArray<T, W> &array) {
  return array.allocated == 0;
}
}  // namespace

bool mesh_in_memory_lacks(const quorvane_mesh_t &mesh, int position) {
  switch (position) {
#define QV_STORE_LACKS_(position, attr, form, kind, width)                             \
  case position:                                                                     \
    return mesh.attr.getter == mesh_in_memory_get_##attr && mesh.attr.getter_user_data && \
           holds_no_array(static_cast<const mesh_in_memory_store *>(mesh.attr.getter_user_data)->attr);
    QUORVANE_MESH_ATTRIBUTES(QV_STORE_LACKS_)
#undef QV_STORE_LACKS_
  }
  return false;
}

namespace {

// The array of an attribute sized to its kind's count for a caller that
// writes every item; a new array is not zeroed first.
template <class T, class Field>
T *items_to_fill(Field &field, int count, int *status) {
  *status = QUORVANE_STATUS_OK;
  if constexpr (requires { field.items; }) {
    if constexpr (std::is_same_v<decltype(field.items), T *>) {
      if (count <= 0) return nullptr;
      if (field.allocated == 0) {
        using Array = std::remove_reference_t<Field>;
        T *items =
            static_cast<T *>(quorvane_malloc(static_cast<std::size_t>(count) * sizeof(T) * Width<Array>));
        if (!items) {
          *status = QUORVANE_STATUS_NOMEM;
          return nullptr;
        }
        field = {items, count};
        return items;
      }
      *status = resize(field, count);
      return *status == QUORVANE_STATUS_OK ? field.items : nullptr;
    }
  }
  return nullptr;
}

template <class T>
T *store_items_to_fill(quorvane_mesh_t *mesh, int position, int *status) {
  *status = QUORVANE_STATUS_OK;
  if (!mesh) return nullptr;
  switch (position) {
#define QV_STORE_FILL_(position, attr, form, kind, width)                                               \
  case position:                                                                                        \
    if (mesh->attr.setter != mesh_in_memory_set_##attr || !mesh->attr.setter_user_data) return nullptr; \
    {                                                                                                   \
      auto *store = static_cast<mesh_in_memory_store *>(mesh->attr.setter_user_data);                   \
      return items_to_fill<T>(store->attr, store->kind##_count, status);                                \
    }
    QUORVANE_MESH_ATTRIBUTES(QV_STORE_FILL_)
#undef QV_STORE_FILL_
  }
  return nullptr;
}

}  // namespace

int *mesh_in_memory_ints_to_fill(quorvane_mesh_t *mesh, int position, int *status) {
  return store_items_to_fill<int>(mesh, position, status);
}

double *mesh_in_memory_reals_to_fill(quorvane_mesh_t *mesh, int position, int *status) {
  return store_items_to_fill<double>(mesh, position, status);
}

const double *mesh_in_memory_vertex_coordinates(const quorvane_mesh_t *mesh, int *held) {
  *held = 0;
  if (!mesh || mesh->vertex_coordinates.getter != mesh_in_memory_get_vertex_coordinates ||
      !mesh->vertex_coordinates.getter_user_data)
    return nullptr;
  const auto &array = static_cast<const mesh_in_memory_store *>(mesh->vertex_coordinates.getter_user_data)
                          ->vertex_coordinates;
  *held = array.allocated;
  return array.items;
}

void mesh_in_memory_store_free(void *object) {
  auto *store = static_cast<mesh_in_memory_store *>(object);
  if (!store) return;
#define QV_STORE_RELEASE_(position, attr, form, kind, width) release(store->attr);
  QUORVANE_MESH_ATTRIBUTES(QV_STORE_RELEASE_)
#undef QV_STORE_RELEASE_
  quorvane_free(store);
}

}  // namespace qv

extern "C" quorvane_mesh_t *quorvane_mesh_new_in_memory(quorvane_context_t *ctx) {
  if (!ctx) return nullptr;
  auto *store = qv::alloc_array<qv::mesh_in_memory_store>(1);
  if (!store) return nullptr;
  quorvane_mesh_t *mesh = quorvane_mesh_new(ctx);
  if (!mesh) {
    quorvane_free(store);
    return nullptr;
  }
  if (quorvane_mesh_attach_object(mesh, store, qv::mesh_in_memory_store_free) != QUORVANE_STATUS_OK) {
    quorvane_mesh_delete(mesh);
    quorvane_free(store);
    return nullptr;
  }
#define QV_INSTALL_(position, attr, form, kind, width)                               \
  quorvane_mesh_set_get_##attr(mesh, qv::mesh_in_memory_get_##attr, store);          \
  quorvane_mesh_set_set_##attr(mesh, qv::mesh_in_memory_set_##attr, store);
  QUORVANE_MESH_ATTRIBUTES(QV_INSTALL_)
#undef QV_INSTALL_
  return mesh;
}
