// The caller's size maps and element generation maps rebuilt on the output
// CAD: mappings from output ids to the input ids behind them, and the
// functions that ask the caller's function for each input id and combine
// the answers.

#include <cstring>

#include "plexura/dravik/kernel/model/drv_classes.h"
#include "plexura/dravik/kernel/model/drv_geometry.h"
#include "plexura/dravik/src/drv_output.h"
#include "common/support/qv_memory.h"
#include "quorvane/status.h"

namespace {

// Both parameters are kept as given: the caller's function under one generic pointer type, and
// user_data as a borrowed pointer. On a failed allocation the half-built mapping is freed and null
// is returned, so a non-null result has a usable map.
drv_id_mapping *mapping_new(int size, quorvane_sizemap_fn function, void *user_data) {
  auto *m = qv::alloc_array<drv_id_mapping>(1);
  if (!m) return nullptr;
  m->input_function = function;
  m->input_user_data = user_data;
  m->map = drv_intmultimap_new(size, size, size, 1);
  if (!m->map) {
    quorvane_free(m);
    return nullptr;
  }
  return m;
}

// Lets a builder drop a partly filled mapping and return null in one statement when an insert
// fails.
drv_id_mapping *fail(drv_id_mapping *m) {
  drv_id_mapping_delete(m);
  return nullptr;
}

// Calls f with each input id behind the output id, in insertion order. The
// iteration state lives here, not in the mapping: one mapping serves any
// number of evaluations at once.
template <class F>
void for_each_input(const drv_id_mapping *m, int id, F &&f) {
  // The key is passed by address, so id has to stay alive for the whole walk; as a by-value
  // parameter it does. Entry 0 ends the walk, and an id with no inputs ends it at once without
  // calling f.
  drv_intmultimap_iter it{m->map, 0, 0, 0};
  drv_intmultimap_iter_begin(&it, &id);
  for (int entry = drv_intmultimap_next(&it); entry != 0; entry = drv_intmultimap_next(&it))
    f(drv_intmultimap_value(m->map, entry));
}

// The smallest positive value met, 0 when none is.
void keep_smallest_positive(double *out, double value) {
  // Zero doubles as "nothing yet", so the caller must set *out to 0 before the first call. Answers
  // 3, 0, 2, -1 leave 3, 3, 2, 2 in turn.
  if (value > 0.0 && (*out == 0.0 || value < *out)) *out = value;
}

// Turns the generic pointer back into the caller's real signature. Fn has to be the type the
// function was written with, since a call through another type is undefined behaviour; the switch
// in drv_sizemap_transfer keeps the map type and the evaluator that names Fn in step.
template <class Fn>
Fn input_function(const drv_id_mapping *m) {
  return reinterpret_cast<Fn>(m->input_function);
}

int input_id_of_face(quorvane_cad_face_t *face) {
  int id = 0;
  quorvane_cad_face_get_id(face, &id);
  return id;
}

}  // namespace

// ---------------------------------------------------------------------------
// Mappings

drv_id_mapping *drv_point_id_mapping_new(drv_cad *cad, quorvane_sizemap_fn function, void *user_data) {
  // A periodic model maps each output id to its own inputs alone: its
  // periodic images are not added (their sizes are not merged), yet the
  // caller's sizes still hold on every entity.
  if (!cad) return nullptr;
  // A size estimate, not a count: 40 points give 5, and 16 or fewer give 2.
  drv_id_mapping *m = mapping_new(cad->point_count > 16 ? cad->point_count / 8 : 2, function, user_data);
  if (!m) return nullptr;
  for (int p = 1; p <= cad->point_count; ++p) {
    int vertex = 0;
    // Points with no input vertex get no entry. An output id with nothing behind it evaluates to
    // size 0.
    if (!cad->input_vertex_of_point || drv_intmap_find(cad->input_vertex_of_point, p, &vertex) == 0) continue;
    // The key is the representative of the point's class, the same id the output edges and points
    // carry. Vertices of merged points therefore gather under one key, and evaluation sees them
    // all.
    if (!drv_intmultimap_insert(m->map, drv_point_rep_id(cad, p), vertex)) return fail(m);
  }
  return m;
}

drv_id_mapping *drv_edge_id_mapping_new(drv_cad *cad, quorvane_sizemap_fn function, void *user_data) {
  if (!cad) return nullptr;
  // With 30 curves the estimate is 10; with 6 or fewer it is 2.
  drv_id_mapping *m = mapping_new(cad->curve_count > 6 ? cad->curve_count / 3 : 2, function, user_data);
  if (!m) return nullptr;
  for (int c = 1; c <= cad->curve_count; ++c) {
    const drv_edge *e = drv_curve_edge(cad, c);
    if (!e || (e->flags1 & DRV_EDGE_REMOVED)) continue;
    const int rep = drv_curve_rep_id(cad, e->curve_id);
    // An edge may run over several input edges. Each support's id goes under the representative
    // curve, so evaluation asks the caller about all of them.
    for (int k = 0; k < e->support_count; ++k) {
      int id = 0;
      quorvane_cad_edge_get_id(e->supports[k].edge, &id);
      if (!drv_intmultimap_insert(m->map, rep, id)) return fail(m);
    }
  }
  // Wires draw their ids from the same curve classes as edges. A wire and an edge whose curves
  // share a representative share one key here, and both input ids are asked.
  for (int i = 0; i < cad->wire_count; ++i) {
    const drv_wire *w = drv_cad_wire(cad, i);
    if (!w) continue;
    const int rep = drv_curve_rep_id(cad, w->curve_id);
    for (int k = 0; k < w->support_count; ++k) {
      int id = 0;
      quorvane_cad_wire_get_id(w->supports[k].wire, &id);
      if (!drv_intmultimap_insert(m->map, rep, id)) return fail(m);
    }
  }
  return m;
}

drv_id_mapping *drv_face_id_mapping_new(drv_cad *cad, quorvane_sizemap_fn function, void *user_data) {
  if (!cad) return nullptr;
  drv_id_mapping *m = mapping_new(cad->face_count > 2 ? cad->face_count : 2, function, user_data);
  if (!m) return nullptr;
  // Ids start at 1 while drv_cad_face counts from 0. The key i has to equal the id that the output
  // builder gives the face, which is its index plus 1.
  for (int i = 1; i <= cad->face_count; ++i) {
    const drv_face *face = drv_cad_face(cad, i - 1);
    if (!face || (face->flags & DRV_FACE_REMOVED)) continue;
    if (!drv_intmultimap_insert(m->map, i, input_id_of_face(face->cad_face))) return fail(m);
    // Faces merged into this one lend it their input ids too. If face 3 absorbed 5 and 7, key 3
    // holds the input ids of 3, 5 and 7.
    for (int k = 0; face->absorbed_faces && k < face->absorbed_faces->count; ++k) {
      const int absorbed = face->absorbed_faces->items[k];
      // Guards the 1-based id before it is used as an index. The removed flag is not tested here:
      // an absorbed face still counts for its input id.
      if (absorbed < 1 || absorbed > cad->face_count || !drv_cad_face(cad, absorbed - 1)) continue;
      if (!drv_intmultimap_insert(m->map, i, input_id_of_face(drv_cad_face(cad, absorbed - 1)->cad_face)))
        return fail(m);
    }
  }
  return m;
}

// Takes void * so that it can be registered as the delete function of the output maps. It frees
// the mapping and its table but leaves input_user_data alone, as that still belongs to the input
// map's owner. Null is accepted.
void drv_id_mapping_delete(void *mapping) {
  auto *m = static_cast<drv_id_mapping *>(mapping);
  if (!m) return;
  drv_intmultimap_free(m->map);
  quorvane_free(m);
}

int drv_point_class_has_face(const drv_cad *cad, int point_id, const drv_face *face) {
  // Point ids start at 1 and must stay below the class count; an id outside that range is answered
  // with 0, as is a null argument.
  if (!cad || !face || point_id < 1 || point_id >= cad->point_classes.count) return 0;
  const drv_topo_class *c = drv_point_class(cad, point_id);
  return c && c->face_ids && drv_intset_find(c->face_ids, face->id) != 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Evaluation

int drv_sizemap_point_size_eval(int id, double *size, void *user_data) {
  // The output map's user data is the mapping itself; the caller's own user data sits inside it
  // and is passed on with each call.
  const auto *m = static_cast<const drv_id_mapping *>(user_data);
  if (!m || !size) return -1;
  *size = 0.0;
  const auto fn = input_function<int (*)(int, double *, void *)>(m);
  for_each_input(m, id, [&](int input) {
    double value = 0.0;
    // An input whose function fails is skipped rather than reported. Inputs 4 and 9 answering 0.5
    // and 0.2 give 0.2; if 9 fails the result is 0.5, and if both fail it is 0 with status 0.
    if (fn(input, &value, m->input_user_data) == 0) keep_smallest_positive(size, value);
  });
  return 0;
}

int drv_sizemap_edge_size_eval(int id, double t, double *size, void *user_data) {
  const auto *m = static_cast<const drv_id_mapping *>(user_data);
  if (!m || !size) return -1;
  *size = 0.0;
  const auto fn = input_function<int (*)(int, double, double *, void *)>(m);
  // The same t goes to each input edge behind the id, without conversion to that edge's own range.
  for_each_input(m, id, [&](int input) {
    double value = 0.0;
    if (fn(input, t, &value, m->input_user_data) == 0) keep_smallest_positive(size, value);
  });
  return 0;
}

int drv_sizemap_face_size_eval(int id, const double *uv, double *size, void *user_data) {
  const auto *m = static_cast<const drv_id_mapping *>(user_data);
  if (!m || !size) return -1;
  *size = 0.0;
  // The caller's signature takes a non-const uv pointer, which is why the const uv received here
  // is not passed straight through. A null uv is replaced by (0, 0).
  const auto fn = input_function<int (*)(int, double *, double *, void *)>(m);
  for_each_input(m, id, [&](int input) {
    // Each caller gets its own copy: the function may write into it.
    double at[2] = {uv ? uv[0] : 0.0, uv ? uv[1] : 0.0};
    double value = 0.0;
    if (fn(input, at, &value, m->input_user_data) == 0) keep_smallest_positive(size, value);
  });
  return 0;
}

namespace {

// Each of the four values is reduced on its own, so the result may mix inputs: (1, 0, 3, 0) and
// (2, 5, 1, 0) give (1, 5, 1, 0). A failing input contributes none of its four.
int values4_eval(int id, double *a, double *b, double *c, double *d, void *user_data) {
  const auto *m = static_cast<const drv_id_mapping *>(user_data);
  if (!m || !a || !b || !c || !d) return -1;
  *a = *b = *c = *d = 0.0;
  const auto fn = input_function<int (*)(int, double *, double *, double *, double *, void *)>(m);
  for_each_input(m, id, [&](int input) {
    double v[4] = {0.0, 0.0, 0.0, 0.0};
    if (fn(input, &v[0], &v[1], &v[2], &v[3], m->input_user_data) != 0) return;
    keep_smallest_positive(a, v[0]);
    keep_smallest_positive(b, v[1]);
    keep_smallest_positive(c, v[2]);
    keep_smallest_positive(d, v[3]);
  });
  return 0;
}

}  // namespace

int drv_sizemap_face_values4_eval(int id, double *a, double *b, double *c, double *d, void *user_data) {
  return values4_eval(id, a, b, c, d, user_data);
}

int drv_sizemap_edge_values4_eval(int id, double *a, double *b, double *c, double *d, void *user_data) {
  return values4_eval(id, a, b, c, d, user_data);
}

int drv_sizemap_edge_int_eval(int id, int *n, void *user_data) {
  const auto *m = static_cast<const drv_id_mapping *>(user_data);
  if (!m || !n) return -1;
  *n = 0;
  const auto fn = input_function<int (*)(int, int *, void *)>(m);
  for_each_input(m, id, [&](int input) {
    int value = 0;
    // Integers are not reduced to a minimum: the last successful answer in insertion order wins.
    // Answers 4, then a failure, then 6 give 6.
    if (fn(input, &value, m->input_user_data) == 0) *n = value;
  });
  return 0;
}

int drv_sizemap_edge_pair_eval(int id, void **p, void **q, void *user_data) {
  const auto *m = static_cast<const drv_id_mapping *>(user_data);
  if (!m || !p || !q) return -1;
  *p = *q = nullptr;
  const auto fn = input_function<int (*)(int, void **, void **, void *)>(m);
  for_each_input(m, id, [&](int input) {
    void *first = nullptr, *second = nullptr;
    // Both pointers are taken from the same input, the last one that succeeds, so the pair is not
    // mixed across inputs as the numeric values can be.
    if (fn(input, &first, &second, m->input_user_data) != 0) return;
    *p = first;
    *q = second;
  });
  return 0;
}

// The two values are reduced separately to their smallest positive one, as in values4_eval.
int drv_sizemap_point_values2_eval(int id, double *a, double *b, void *user_data) {
  const auto *m = static_cast<const drv_id_mapping *>(user_data);
  if (!m || !a || !b) return -1;
  *a = *b = 0.0;
  const auto fn = input_function<int (*)(int, double *, double *, void *)>(m);
  for_each_input(m, id, [&](int input) {
    double x = 0.0, y = 0.0;
    if (fn(input, &x, &y, m->input_user_data) != 0) return;
    keep_smallest_positive(a, x);
    keep_smallest_positive(b, y);
  });
  return 0;
}

int drv_element_generation_map_face_eval(int id, int *value, void *user_data) {
  const auto *m = static_cast<const drv_id_mapping *>(user_data);
  if (!m || !value) return -1;
  *value = 0;
  // Unlike the size evaluations, this one reports the caller's status, namely that of the last
  // input asked. The value is from the last success, and with no inputs both stay 0.
  int status = 0;
  const auto fn = input_function<quorvane_element_generation_fn>(m);
  for_each_input(m, id, [&](int input) {
    int result = 0;
    status = fn(input, &result, m->input_user_data);
    if (status == 0) *value = result;
  });
  return status;
}

// ---------------------------------------------------------------------------
// Transfers

int drv_sizemap_transfer(drv_cad *cad, quorvane_sizemap_t *input, quorvane_cad_t *output_cad,
                         quorvane_sizemap_t **output) {
  if (!output) return -1;
  *output = nullptr;
  int type = 0;
  quorvane_sizemap_fn function = nullptr;
  void *user_data = nullptr;
  // Each getter runs only if the one before it succeeded, and the first failing status is returned
  // unchanged.
  int status = quorvane_sizemap_get_type(input, &type);
  if (status == 0) status = quorvane_sizemap_get_function(input, &function);
  if (status == 0) status = quorvane_sizemap_get_user_data(input, &user_data);
  if (status != 0) return status;
  using Builder = drv_id_mapping *(*)(drv_cad *, quorvane_sizemap_fn, void *);
  Builder build = nullptr;
  quorvane_sizemap_fn eval = nullptr;
  // The type fixes two things that must agree: which entities the mapping is keyed by, and the
  // signature with which the evaluator calls the caller's function. A new type needs both. Types
  // not listed are refused with -1 before anything is allocated.
  switch (type) {
    case 1:
      build = drv_point_id_mapping_new;
      eval = reinterpret_cast<quorvane_sizemap_fn>(drv_sizemap_point_size_eval);
      break;
    case 2:
      build = drv_edge_id_mapping_new;
      eval = reinterpret_cast<quorvane_sizemap_fn>(drv_sizemap_edge_size_eval);
      break;
    case 3:
      build = drv_face_id_mapping_new;
      eval = reinterpret_cast<quorvane_sizemap_fn>(drv_sizemap_face_size_eval);
      break;
    case 5:
      build = drv_face_id_mapping_new;
      eval = reinterpret_cast<quorvane_sizemap_fn>(drv_sizemap_face_values4_eval);
      break;
    case 6:
      build = drv_edge_id_mapping_new;
      eval = reinterpret_cast<quorvane_sizemap_fn>(drv_sizemap_edge_values4_eval);
      break;
    case 10:
      build = drv_edge_id_mapping_new;
      eval = reinterpret_cast<quorvane_sizemap_fn>(drv_sizemap_edge_int_eval);
      break;
    case 11:
      build = drv_edge_id_mapping_new;
      eval = reinterpret_cast<quorvane_sizemap_fn>(drv_sizemap_edge_pair_eval);
      break;
    case 12:
      build = drv_point_id_mapping_new;
      eval = reinterpret_cast<quorvane_sizemap_fn>(drv_sizemap_point_values2_eval);
      break;
    default:
      return -1;
  }
  if (!cad) return -1;
  drv_id_mapping *mapping = build(cad, function, user_data);
  // A null cad was turned away above, so a null mapping can only come from a failed allocation.
  if (!mapping) return QUORVANE_STATUS_NOMEM;
  quorvane_sizemap_t *map = quorvane_sizemap_new(output_cad, type, eval, mapping);
  // Until the map exists and knows its delete function, the mapping is owned here and must be
  // freed by hand.
  if (!map) {
    drv_id_mapping_delete(mapping);
    return QUORVANE_STATUS_NOMEM;
  }
  status = quorvane_sizemap_set_delete_function(map, drv_id_mapping_delete);
  // The delete function was not registered, so deleting the map is not relied on to free the
  // mapping; both are deleted, the map first because it refers to the mapping.
  if (status != 0) {
    quorvane_sizemap_delete(map);
    drv_id_mapping_delete(mapping);
    return status;
  }
  *output = map;
  return 0;
}

int drv_element_generation_map_transfer(drv_cad *cad, quorvane_element_generation_map_t *input,
                                        quorvane_cad_t *output_cad, quorvane_element_generation_map_t **output) {
  if (!output) return -1;
  *output = nullptr;
  int type = 0;
  quorvane_element_generation_fn function = nullptr;
  void *user_data = nullptr;
  int status = quorvane_element_generation_map_get_type(input, &type);
  if (status == 0) status = quorvane_element_generation_map_get_function(input, &function);
  if (status == 0) status = quorvane_element_generation_map_get_user_data(input, &user_data);
  if (status != 0) return status;
  // Face maps, type 2, are the only kind carried over.
  if (type != 2 || !cad) return -1;
  // The function is stored under the size map pointer type just to reuse the face builder.
  // drv_element_generation_map_face_eval casts it back to its own type before calling it.
  drv_id_mapping *mapping =
      drv_face_id_mapping_new(cad, reinterpret_cast<quorvane_sizemap_fn>(function), user_data);
  if (!mapping) return QUORVANE_STATUS_NOMEM;
  quorvane_element_generation_map_t *map =
      quorvane_element_generation_map_new(output_cad, 2, drv_element_generation_map_face_eval, mapping);
  if (!map) {
    drv_id_mapping_delete(mapping);
    return QUORVANE_STATUS_NOMEM;
  }
  // Ownership passes as in drv_sizemap_transfer: once this succeeds, the map is answerable for the
  // mapping, and on failure both are deleted here.
  status = quorvane_element_generation_map_set_delete_function(map, drv_id_mapping_delete);
  if (status != 0) {
    quorvane_element_generation_map_delete(map);
    drv_id_mapping_delete(mapping);
    return status;
  }
  *output = map;
  return 0;
}
