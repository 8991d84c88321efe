#include "hybrid/src/hyb_imprint_stage.h"
#include "hybrid/src/hyb_driver.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "common/numerics/vec.h"
#include "hybrid/kernel/front/hyb_front.h"
#include "hybrid/kernel/kmesh/kmesh.h"
#include "hybrid/kernel/tree/hyb_point_tree.h"
#include "quorvane/context.h"
#include "quorvane/mesh.h"
#include "quorvane/plexura.h"

namespace {

struct kmesh_deleter {
  void operator()(kmesh *k) const { kmesh_free(k); }
};
struct front_deleter {
  void operator()(hyb_front *f) const { hyb_front_free(f); }
};
struct tree_deleter {
  void operator()(hyb_point_tree *t) const { hyb_point_tree_free(t); }
};
struct mesh_deleter {
  void operator()(quorvane_mesh_t *m) const { quorvane_mesh_delete(m); }
};

bool listed(const hyb_tag_list *list, int tag) {
  if (!list) return false;
  for (int i = 0; i < list->count; ++i)
    if (list->items[i] == tag) return true;
  return false;
}

quorvane_status_t hyb_silent_message_callback(quorvane_message_t *, void *) { return 0; }

// Vertex states of the classification.
enum : int { kUntouched = 0, kOnBoundary = 1, kFar = 2, kNear = 3 };

struct boundary_point {
  double xyz[3];
  double thickness;
};

}  // namespace

double hyb_mesh_signed_volume(quorvane_mesh_t *mesh) {
  auto point = [&](int v) {
    double xyz[3] = {0, 0, 0};
    quorvane_mesh_get_vertex_coordinates(mesh, v, xyz);
    return qv::vec3::of(xyz);
  };
  auto tet = [&](int a, int b, int c) { return qv::dot(point(a), qv::cross(point(b), point(c))) / 6; };
  int nt = 0, nq = 0;
  quorvane_mesh_get_triangle_count(mesh, &nt);
  quorvane_mesh_get_quadrangle_count(mesh, &nq);
  double v = 0;
  for (int t = 1; t <= nt; ++t) {
    int c[3] = {0, 0, 0};
    quorvane_mesh_get_triangle_vertices(mesh, t, c);
    v += tet(c[0], c[1], c[2]);
  }
  for (int q = 1; q <= nq; ++q) {
    int c[4] = {0, 0, 0, 0};
    quorvane_mesh_get_quadrangle_vertices(mesh, q, c);
    v += 0.5 * (tet(c[0], c[1], c[2]) + tet(c[0], c[2], c[3]) + tet(c[0], c[1], c[3]) + tet(c[1], c[2], c[3]));
  }
  return v;
}

int imprint_preprocessing(quorvane_hybrid_session_t *s) {
  if (s->imprinting_mode != 1) return 0;
  // The front of the input: its faces (triangles first) over its vertices.
  std::unique_ptr<kmesh, kmesh_deleter> input(kmesh_new_from_mesh(s->context, s->input_mesh, 0, 0));
  if (!input) return -5;
  const kmesh *k = input.get();
  std::unique_ptr<hyb_front, front_deleter> front(hyb_front_new(k->triangle_count, k->quadrangle_count, k->triangles,
                                                                k->quadrangles, k->vertex_count, k->vertices));
  if (!front || hyb_front_build_adjacency(front.get()) != 0) return -5;
  const hyb_front *f = front.get();
  const int nv = f->nbvert, nf = f->nbface;
  std::vector<double> thickness;
  std::vector<int> state;
  std::vector<boundary_point> points;
  try {
    thickness.assign(static_cast<std::size_t>(nv), 0.0);
    state.assign(static_cast<std::size_t>(nv), kUntouched);
  } catch (...) {
    return -5;
  }
  auto corners = [&](int face) { return hyb_face_is_triangle(f, face) ? 3 : 4; };
  auto corner = [&](int face, int i) { return f->faces[face].v[kHybFaceVertex + i]; };
  auto tag = [&](int face) { return f->faces[face].v[kHybFaceRef]; };
  // Thickness of the whole stack of layers over each face, from its first
  // height: its tag's height when one is set, else the height the run will
  // give it: the global one (a share of the diagonal when relative) or the
  // local edge lengths' (per tag alone, a run with a global or relative
  // height remeshed nothing and its layers ran across the sides' faces).
  const int layers = s->number_of_layers;
  const double q = s->geometric_progression;
  auto stack = [&](double first) {
    const double a = first * 1.1;
    return q > 1 ? a * (1 - std::pow(q, layers + 1)) / (1 - q) : layers * a;
  };
  // As the run will set them (per-tag heights turn the local lengths off).
  const bool local = s->first_layer_height_local && !(s->tag_heights_given && s->layer_size_local);
  if (local) {
    double lo = 0, hi = 0;
    if (kmesh_vertex_edge_length_range(f, thickness.data(), &lo, &hi) < 0) return -5;
    for (double &t : thickness) t = stack(t * s->first_layer_height);
  } else if (s->layer_size_mode > 0) {
    const double h = hyb_global_first_height(s, f->verts, nv);
    for (double &t : thickness) t = stack(h);
  }
  for (int face = 0; face < nf; ++face)
    for (int p = 0; s->tag_heights && p < s->tag_heights->count; ++p) {
      if (s->tag_heights->items[p].tag != tag(face)) continue;
      for (int i = 0; i < corners(face); ++i) thickness[corner(face, i)] = stack(s->tag_heights->items[p].height);
    }
  // The imprint boundary: edges of imprinted faces against other faces.
  const hyb_tag_list *list = s->imprint_tags;
  try {
    for (int face = 0; face < nf; ++face) {
      if (!listed(list, tag(face))) continue;
      const int m = corners(face);
      for (int j = 0; j < m; ++j) {
        const int across = hyb_front_face_neighbour(f, face, j);
        if (across >= 0 && listed(list, tag(across))) continue;
        for (int v : {corner(face, (j + 1) % m), corner(face, (j + 2) % m)}) {
          state[v] = kOnBoundary;
          const hyb_vertex_record &r = f->verts[v];
          points.push_back({{r.x, r.y, r.z}, thickness[v]});
        }
      }
    }
  } catch (...) {
    return -5;
  }
  std::unique_ptr<hyb_point_tree, tree_deleter> tree;
  if (!points.empty()) {
    tree.reset(hyb_point_tree_new(static_cast<int>(points.size()), points[0].xyz,
                                  points.size() > 1 ? points[1].xyz : points[0].xyz));
    if (!tree) return -5;
  }
  // Imprinted vertices within the layer thickness of the boundary get
  // remeshed; without a boundary every one counts as far.
  for (int face = 0; face < nf; ++face) {
    if (!listed(list, tag(face))) continue;
    for (int i = 0; i < corners(face); ++i) {
      const int v = corner(face, i);
      if (state[v] == kOnBoundary) {
        thickness[v] = 0;
        continue;
      }
      double d = 0;
      const int nearest = tree ? hyb_point_tree_nearest(tree.get(), &f->verts[v].x, 0, &d) : 0;
      if (nearest <= 0) {
        state[v] = kFar;
        continue;
      }
      thickness[v] = d;
      state[v] = d > points[static_cast<std::size_t>(nearest - 1)].thickness ? kFar : kNear;
    }
  }
  // The input again, as a mesh whose required parts the surface mesher keeps.
  // The surface mesher's session and the mesh it is lent live in the inner
  // context, with the session.
  quorvane_context_t *inner = hyb_inner_context(s);
  if (!inner) return -5;
  std::unique_ptr<quorvane_mesh_t, mesh_deleter> mesh(quorvane_mesh_new_in_memory(inner));
  if (!mesh) return -1;
  quorvane_mesh_t *m = mesh.get();
  int status = quorvane_mesh_set_vertex_count(m, nv);
  for (int v = 0; status == 0 && v < nv; ++v) {
    const hyb_vertex_record &r = f->verts[v];
    const double xyz[3] = {r.x, r.y, r.z};
    const int vtag = r.ref, required = state[v] != kNear;
    status = quorvane_mesh_set_vertex_coordinates(m, v + 1, xyz);
    if (status == 0) status = quorvane_mesh_set_vertex_tag(m, v + 1, &vtag);
    if (status == 0) status = quorvane_mesh_set_vertex_required_property(m, v + 1, &required);
  }
  const int nt = f->nbtri, nq = nf - f->nbtri;
  if (status == 0) status = quorvane_mesh_set_triangle_count(m, nt);
  if (status == 0) status = quorvane_mesh_set_quadrangle_count(m, nq);
  int required_faces = 0;
  for (int face = 0; status == 0 && face < nf; ++face) {
    int c[4] = {0, 0, 0, 0}, required = 1;
    for (int i = 0; i < corners(face); ++i) {
      c[i] = corner(face, i) + 1;
      if (state[c[i] - 1] == kNear) required = 0;
    }
    required_faces += required;
    const int t = tag(face);
    if (face < nt) {
      status = quorvane_mesh_set_triangle_vertices(m, face + 1, c);
      if (status == 0) status = quorvane_mesh_set_triangle_tag(m, face + 1, &t);
      if (status == 0) status = quorvane_mesh_set_triangle_required_property(m, face + 1, &required);
    } else {
      status = quorvane_mesh_set_quadrangle_vertices(m, face - nt + 1, c);
      if (status == 0) status = quorvane_mesh_set_quadrangle_tag(m, face - nt + 1, &t);
      if (status == 0) status = quorvane_mesh_set_quadrangle_required_property(m, face - nt + 1, &required);
    }
  }
  if (status != 0) return status == -5 ? -5 : -1;
  if (s->debug) std::printf("TOTO %i %i \n", nf, required_faces);
  if (required_faces == nf) return 0;  // nothing to remesh
  quorvane_plexura_session_t *p = quorvane_plexura_session_new(inner);
  if (!p) return -5;  // attached to the inner context, which releases it
  quorvane_plexura_session_set_banner(p, 0);
  if (!s->debug) quorvane_plexura_set_message_callback(p, hyb_silent_message_callback, nullptr);
  status = quorvane_plexura_set_mesh(p, m);
  if (status != 0) return status;
  mesh.release();  // lent to the session; the inner context releases it
  if (nq > 0) quorvane_plexura_set_param(p, "element_generation", "quad_dominant");
  status = quorvane_plexura_set_param(p, "min_size", "1r");
  if (status == 0) status = quorvane_plexura_set_param(p, "max_size", "2r");
  if (status == 0) status = quorvane_plexura_compute_mesh(p);
  if (status == 0) status = quorvane_plexura_get_mesh(p, &s->imprinted_mesh);
  if (status != 0) s->imprinted_mesh = nullptr;
  return status;
}
