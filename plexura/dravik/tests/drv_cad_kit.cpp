#include "drv_cad_kit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "qv_memory.h"

namespace dravik_test {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

bool copy_points(const std::vector<double> &from, double **to, std::int32_t *capacity) {
  *to = qv::alloc_array<double>(static_cast<long long>(from.size()) + 1);
  if (!*to) return false;
  std::memcpy(*to, from.data(), sizeof(double) * from.size());
  *capacity = static_cast<std::int32_t>(from.size());
  return true;
}

bool grow_table(drv_ptrarray *table, int n) {
  if (drv_ptrarray_resize(table, n) != n) return false;
  std::memset(table->items, 0, sizeof(void *) * static_cast<std::size_t>(n));
  return true;
}

drv_topo_class *new_class(int id, int face_id, int curve_id, bool point) {
  auto *c = qv::alloc_array<drv_topo_class>(1);
  if (!c) return nullptr;
  c->rep_id = id;
  c->member_count = 1;
  c->use_count = 1;
  c->members = drv_intarray_new(2);
  c->face_ids = drv_intset_new(point ? 3 : 2, point ? 3 : 2);
  if (point) c->curve_ids = drv_intset_new(4, 4);
  bool ok = c->members && c->face_ids && (!point || c->curve_ids);
  ok = ok && drv_intarray_push(c->members, id) != 0;
  if (ok && face_id > 0) ok = drv_intset_insert(c->face_ids, face_id) != 0;
  if (ok && point) ok = drv_intset_insert(c->curve_ids, curve_id) != 0;
  if (!ok) {
    drv_intarray_free(c->members);
    drv_intset_free(c->face_ids);
    drv_intset_free(c->curve_ids);
    quorvane_free(c);
    return nullptr;
  }
  return c;
}

}  // namespace

Kit::~Kit() {
  drv_cad_free(cad);
  drv_session_delete(session);
  quorvane_cad_delete(model);
}

int Kit::face(quorvane_cad_surf_fn surface, void *data) {
  Face f{quorvane_cad_face_new(model, static_cast<int>(faces.size()) + 1, surface, data), {}};
  EXPECT_NE(f.face, nullptr);
  faces.push_back(f);
  return static_cast<int>(faces.size()) - 1;
}

int Kit::edge(int f, const std::vector<Uv> &uv, const std::vector<Xyz> &xyz, std::array<int, 2> vertices) {
  Face &face = faces.at(f);
  int number = 0;
  for (const Face &other : faces) number += static_cast<int>(other.edges.size());
  ++number;
  Edge e{};
  std::vector<double> flat_uv, flat_xyz;
  double length = 0.0;
  for (std::size_t k = 0; k < uv.size(); ++k) {
    double p[3];
    if (xyz.empty())
      quorvane_cad_face_surface(face.face, uv[k].data(), p, nullptr, nullptr, nullptr, nullptr, nullptr);
    else
      std::memcpy(p, xyz[k].data(), sizeof p);
    if (k > 0) length += std::hypot(uv[k][0] - uv[k - 1][0], uv[k][1] - uv[k - 1][1]);
    e.points.insert(e.points.end(), {length, uv[k][0], uv[k][1], p[0], p[1], p[2]});
    flat_uv.insert(flat_uv.end(), uv[k].begin(), uv[k].end());
    flat_xyz.insert(flat_xyz.end(), p, p + 3);
  }
  if (uv.size() >= 2) {
    e.edge = quorvane_cad_edge_new_newton1(face.face, number, static_cast<int>(uv.size()), flat_uv.data(),
                                           flat_xyz.data());
    EXPECT_NE(e.edge, nullptr);
    const int v1 = vertices[0] < 0 ? 2 * number - 1 : vertices[0];
    const int v2 = vertices[1] < 0 ? 2 * number : vertices[1];
    quorvane_cad_edge_set_extremities(e.edge, v1, v2);
  }
  face.edges.push_back(e);
  return static_cast<int>(face.edges.size()) - 1;
}

int Kit::wire(const std::vector<Xyz> &xyz) {
  Wire w{};
  std::vector<double> flat;
  double length = 0.0;
  for (std::size_t k = 0; k < xyz.size(); ++k) {
    if (k > 0)
      length += std::hypot(xyz[k][0] - xyz[k - 1][0], xyz[k][1] - xyz[k - 1][1], xyz[k][2] - xyz[k - 1][2]);
    w.points.insert(w.points.end(), {length, xyz[k][0], xyz[k][1], xyz[k][2]});
    flat.insert(flat.end(), xyz[k].begin(), xyz[k].end());
  }
  w.wire = quorvane_cad_wire_new_newton1(model, static_cast<int>(wires.size()) + 1,
                                         static_cast<int>(xyz.size()), flat.data());
  EXPECT_NE(w.wire, nullptr);
  wires.push_back(w);
  return static_cast<int>(wires.size()) - 1;
}

drv_cad *Kit::build() {
  auto *w = qv::alloc_array<drv_cad>(1);
  if (!w) return nullptr;
  w->context = c.context;
  w->session = session;
  w->input_cad = model;
  const auto fail = [&]() -> drv_cad * {
    drv_cad_free(w);
    return nullptr;
  };
  if (drv_cad_watch_input(w) != 0) return fail();
  if (!faces.empty() && !grow_table(&w->faces, static_cast<int>(faces.size()))) return fail();
  w->face_count = static_cast<int>(faces.size());
  double lo[3] = {kInfinity, kInfinity, kInfinity}, hi[3] = {-kInfinity, -kInfinity, -kInfinity};
  const auto extend = [&](const double *p) {
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::fmin(lo[k], p[k]);
      hi[k] = std::fmax(hi[k], p[k]);
    }
  };
  for (std::size_t f = 0; f < faces.size(); ++f) {
    drv_face *face = drv_face_new(w, faces[f].face);
    if (!face) return fail();
    w->faces.items[f] = face;
    face->id = static_cast<int>(f) + 1;
    const int n = static_cast<int>(faces[f].edges.size());
    if (n > 0 && !grow_table(&face->edge_uses, n)) return fail();
    face->edge_use_count = n;
    double ulo[2] = {kInfinity, kInfinity}, uhi[2] = {-kInfinity, -kInfinity};
    for (int i = 0; i < n; ++i) {
      const Edge &input = faces[f].edges[i];
      drv_edge *e = drv_edge_create(face, input.edge);
      if (!e) return fail();
      face->edge_uses.items[i] = e;
      e->index = i;
      if (!copy_points(input.points, &e->points, &e->point_capacity)) return fail();
      e->point_capacity /= 6;
      e->first = 0;
      e->last = e->point_capacity - 1;
      if (!input.edge) e->flags3 |= DRV_EDGE_ISOLATED_POINT;
      if (e->support_count) e->supports[0] = {e->supports[0].edge, e->first, e->last};
      for (int k = e->first; k <= e->last; ++k) {
        const double *p = drv_edge_point(e, k);
        extend(p + 3);
        for (int d = 0; d < 2; ++d) {
          ulo[d] = std::fmin(ulo[d], p[1 + d]);
          uhi[d] = std::fmax(uhi[d], p[1 + d]);
        }
        if (k > e->first) {
          const double *q = p - 6;
          e->uv_length += std::hypot(p[1] - q[1], p[2] - q[2]);
          e->xyz_length += std::hypot(p[3] - q[3], p[4] - q[4], p[5] - q[5]);
        }
      }
      e->end_abscissa = e->xyz_length;
    }
    if (n > 0) {
      for (int d = 0; d < 2; ++d) {
        face->uv_min[d] = ulo[d];
        face->uv_max[d] = uhi[d];
        face->uv_extent[d] = uhi[d] - ulo[d];
      }
      face->uv_diagonal = std::hypot(face->uv_extent[0], face->uv_extent[1]);
    }
  }
  if (!wires.empty() && !grow_table(&w->wires, static_cast<int>(wires.size()))) return fail();
  w->wire_count = static_cast<int>(wires.size());
  for (std::size_t i = 0; i < wires.size(); ++i) {
    drv_wire *wire = drv_wire_new(w, wires[i].wire);
    if (!wire) return fail();
    w->wires.items[i] = wire;
    if (!copy_points(wires[i].points, &wire->points, &wire->point_count)) return fail();
    wire->point_count /= 4;
    wire->first = 0;
    wire->last = wire->point_count - 1;
    wire->supports[0] = {wire->supports[0].wire, wire->first, wire->last};
    for (int k = wire->first; k <= wire->last; ++k) extend(drv_wire_point(wire, k) + 1);
  }
  for (int k = 0; k < 3; ++k) {
    w->box_min[k] = lo[k];
    w->box_max[k] = hi[k];
    w->extent[k] = hi[k] - lo[k];
  }
  w->diagonal = std::hypot(w->extent[0], w->extent[1], w->extent[2]);
  return w;
}

int Kit::initialise(drv_cad *w) {
  int curves = 0, points = 0;
  for (int f = 0; f < w->face_count; ++f) curves += drv_cad_face(w, f)->edge_use_count;
  curves += w->wire_count;
  points = 2 * curves;
  w->curve_count = curves;
  w->initial_curve_count = curves;
  w->point_count = points;
  w->nonperiodic_point_count = points;
  if (!grow_table(&w->curve_slots, curves + 1) || !grow_table(&w->curve_classes, curves + 112) ||
      !grow_table(&w->point_classes, points + 112))
    return -5;
  w->original_edge_map = drv_intmap_new(curves + 1, curves + 1);
  w->input_edge_map = drv_intmap_new(curves + 1, curves + 1);
  w->input_vertex_of_point = drv_intmap_new(points + 1, points + 1);
  w->input_point_map = drv_intmap_new(points + 1, points + 1);
  if (!w->original_edge_map || !w->input_edge_map || !w->input_vertex_of_point || !w->input_point_map)
    return -5;

  int curve = 0, point = 0;
  // Seeds curve `id` carried by `record` and its two end points.
  const auto seed = [&](void *record, int kind, int face_id, int *end_ids, int input_id, int v1, int v2) {
    const int id = ++curve;
    auto *slot = qv::alloc_array<drv_curve_slot>(1);
    if (!slot) return false;
    *slot = {record, kind};
    w->curve_slots.items[id] = slot;
    drv_topo_class *c = new_class(id, face_id, 0, false);
    if (!c) return false;
    w->curve_classes.items[id] = c;
    if (input_id != 0 && (!drv_intmap_set(w->original_edge_map, id, input_id) ||
                          !drv_intmap_set(w->input_edge_map, input_id, id)))
      return false;
    const int vertex[2] = {v1, v2};
    for (int end = 0; end < 2; ++end) {
      const int p = ++point;
      end_ids[end] = p;
      drv_topo_class *pc = new_class(p, face_id, id, true);
      if (!pc) return false;
      w->point_classes.items[p] = pc;
      if (vertex[end] != 0 && (!drv_intmap_set(w->input_vertex_of_point, p, vertex[end]) ||
                               !drv_intmap_set(w->input_point_map, vertex[end], p)))
        return false;
    }
    return true;
  };
  for (int f = 0; f < w->face_count; ++f) {
    drv_face *face = drv_cad_face(w, f);
    const int n = face->edge_use_count;
    if (!grow_table(&face->uv_point_classes, 2 * n + 1)) return -5;
    const int buckets = n > 0 ? n : 1;
    face->uv_class_input_vertices = drv_intmap_new(buckets, 2 * buckets);
    if (!face->uv_class_input_vertices) return -5;
    for (int i = 0; i < n; ++i) {
      drv_edge *e = drv_face_edge(face, i);
      int id = 0, v1 = 0, v2 = 0;
      if (e->cad_edge) {
        quorvane_cad_edge_get_id(e->cad_edge, &id);
        quorvane_cad_edge_get_extremities(e->cad_edge, &v1, &v2);
      }
      e->curve_id = curve + 1;
      e->original_curve_id = curve + 1;
      if (!seed(e, DRV_SLOT_EDGE, face->id, e->end_point_ids, id, v1, v2)) return -5;
      for (int end = 0; end < 2; ++end) {
        e->end_uv_points[end] = drv_face_point_class_new(e);
        if (e->end_uv_points[end] == 0) return -5;
        drv_face_uv_class(face, e->end_uv_points[end])->edge_end_count = 1;
      }
    }
  }
  for (int i = 0; i < w->wire_count; ++i) {
    drv_wire *wire = drv_cad_wire(w, i);
    int id = 0, v1 = 0, v2 = 0;
    quorvane_cad_wire_get_id(wire->cad_wire, &id);
    quorvane_cad_wire_get_extremities(wire->cad_wire, &v1, &v2);
    wire->curve_id = curve + 1;
    if (!seed(wire, DRV_SLOT_WIRE, 0, wire->end_point_ids, id, v1, v2)) return -5;
  }
  return 0;
}

drv_cad *Kit::working() {
  cad = build();
  EXPECT_NE(cad, nullptr);
  if (cad) {
    EXPECT_EQ(initialise(cad), 0);
  }
  return cad;
}

}  // namespace dravik_test
