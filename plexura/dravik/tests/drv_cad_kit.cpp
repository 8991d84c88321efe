/*
 * Gathers an input model and, beside it, the sampled points of each edge and wire, then turns both
 * into a working CAD. The face, edge and wire calls append to the kit's lists, and build() walks
 * those lists to make the records, copy the points and measure lengths and boxes. Faces must exist
 * before their edges, and everything must be added before build() or working() runs. working()
 * also numbers the result and keeps it in the kit, whereas a CAD taken straight from build()
 * belongs to the caller.
 */
#include "plexura/dravik/tests/drv_cad_kit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "plexura/dravik/kernel/model/drv_ids.h"
#include "common/support/qv_memory.h"

namespace dravik_test {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The extra element keeps the request above zero bytes for an empty list. The capacity comes back
// in doubles, so callers divide by the record size, 6 for edges and 4 for wires.
bool copy_points(const std::vector<double> &from, double **to, std::int32_t *capacity) {
  *to = qv::alloc_array<double>(static_cast<long long>(from.size()) + 1);
  if (!*to) return false;
  std::memcpy(*to, from.data(), sizeof(double) * from.size());
  *capacity = static_cast<std::int32_t>(from.size());
  return true;
}

// Slots are nulled at once because build() can fail before filling them, and the table then goes
// to drv_cad_free as it is.
bool grow_table(drv_ptrarray *table, int n) {
  if (drv_ptrarray_resize(table, n) != n) return false;
  std::memset(table->items, 0, sizeof(void *) * static_cast<std::size_t>(n));
  return true;
}

}  // namespace

// The working CAD goes first, since it holds clones of the model's faces and edges and points at
// the session. The context c outlives all three, as members are destroyed after this body.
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

// The number runs over all faces, so the first edge of a second face follows the last one added
// anywhere. Isolated points use up a number too. The return value is the position within face f
// instead.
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
    // The parameter t is the chord length in uv, even when xyz is given. Points (0,0), (0.5,0),
    // (1,0) get t = 0, 0.5, 1.
    if (k > 0) length += std::hypot(uv[k][0] - uv[k - 1][0], uv[k][1] - uv[k - 1][1]);
    e.points.insert(e.points.end(), {length, uv[k][0], uv[k][1], p[0], p[1], p[2]});
    flat_uv.insert(flat_uv.end(), uv[k].begin(), uv[k].end());
    flat_xyz.insert(flat_xyz.end(), p, p + 3);
  }
  // A single uv point makes no input edge. Its record keeps a null edge, which build() reads as an
  // isolated point.
  if (uv.size() >= 2) {
    e.edge = quorvane_cad_edge_new_newton1(face.face, number, static_cast<int>(uv.size()), flat_uv.data(),
                                           flat_xyz.data());
    EXPECT_NE(e.edge, nullptr);
    // Only negative entries take the default, so 0 passes through as no vertex. Edge 3 gets
    // vertices 5 and 6 by default.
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
    // Wires have no uv, so their t is the chord length in space.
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
  // The watch is set up before the first clone is made, so that the release of the model can be
  // noticed at any later time.
  if (drv_cad_watch_input(w) != 0) return fail();
  if (!faces.empty() && !grow_table(&w->faces, static_cast<int>(faces.size()))) return fail();
  w->face_count = static_cast<int>(faces.size());
  // Inverted infinite bounds let the first point set both ends. With no points at all they stay as
  // they are, and the diagonal comes out infinite.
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
      // From doubles to points: 18 doubles are 3 points, giving the range 0 to 2.
      e->point_capacity /= 6;
      e->first = 0;
      e->last = e->point_capacity - 1;
      if (!input.edge) e->flags3 |= DRV_EDGE_ISOLATED_POINT;
      // The single support covers the whole range. An isolated point has none to set.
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
    // A face without edges keeps its uv box untouched instead of receiving the infinite seeds.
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

int Kit::initialise(drv_cad *w) { return drv_initialise(w); }

// The result is stored before it is numbered, so the destructor frees it even when the
// initialisation fails.
drv_cad *Kit::working() {
  cad = build();
  EXPECT_NE(cad, nullptr);
  if (cad) {
    EXPECT_EQ(initialise(cad), 0);
  }
  return cad;
}

}  // namespace dravik_test
