#include "hexa/kernel/layers/hex_layer_generation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "hexa/kernel/conform/hex_topology.h"
#include "hexa/kernel/geometry/hex_geometry.h"
#include "hexa/kernel/layers/hex_boundary_layers.h"
#include "hexa/kernel/memory/hex_memory.h"
#include "hexa/kernel/messages/hex_errors.h"
#include "hexa/kernel/messages/hex_messages.h"
#include "hexa/kernel/octree/hex_octree_ops.h"
#include "hexa/kernel/records/hex_kernel.h"
#include "hexa/kernel/smoothing/hex_smoothing.h"
#include "hexa/kernel/subdomains/hex_subdomains.h"

namespace {

constexpr std::uint16_t kLayerElement = 4;  // state bit of a boundary-layer element
constexpr int kStatus = -4007220;
// Borrowed vertex numbers while the rims are found: a corner of a
// boundary face, then of a layer-surface face or of another surface's.
constexpr std::int32_t kOnBoundary = -1, kOnLayer = -2, kOnOther = -3;

bool is_rim(const hex_vertex *v) { return (v->mark & kHexRimVertex) != 0; }
bool is_imprinting(const hex_vertex *v) { return (v->mark & kHexImprintingVertex) != 0; }

[[noreturn]] void generation_error(hex_kernel *k, const hex_mesh *m, const hex_hexahedron *h, int value) {
  k->error_int[0] = h - m->hexahedra;
  k->error_int[1] = value;
  std::snprintf(k->error_step, sizeof k->error_step, "%s", "BOUNDARY_LAYERS_INSERTION");
  hex_fatal_error(k, kStatus);
  throw hex_stop{kStatus};  // not reached: the status always stops
}

// The lowest face whose neighbour is missing or in another subdomain, or -1.
int first_boundary_face(const hex_hexahedron *h) {
  for (int f = 0; f < 6; ++f)
    if (!h->neighbour[f] || h->neighbour[f]->subdomain != h->subdomain) return f;
  return -1;
}

// The wall of a layer hexahedron: the face its first link names when that
// face is on the boundary (a cell at a ridge has more than one boundary
// face, and the lowest need not be on the layer surface), else its lowest
// boundary face.
int wall_face(const hex_hexahedron *h) {
  const hex_boundary_face *l = h->boundary_faces;
  if (l && l->face >= 0 && l->face < 6 && (!h->neighbour[l->face] || h->neighbour[l->face]->subdomain != h->subdomain))
    return l->face;
  return first_boundary_face(h);
}

// Both sides of a surface between two subdomains would push the same wall
// vertices into opposite volumes: the layers grow into the side of the
// lower subdomain number only, the other keeps the wall.
bool grows_here(const hex_hexahedron *h) {
  const int f = wall_face(h);
  if (f < 0) return false;
  const hex_hexahedron *n = h->neighbour[f];
  return !n || n->subdomain > h->subdomain;
}

// The surface id of a link's input triangle; `ok` false without one.
int link_ref(const hex_boundary_face *l, const hex_mesh *surface, bool *ok) {
  *ok = l && l->triangle >= 1 && l->triangle <= surface->triangle_count;
  return *ok ? surface->triangles[l->triangle].ref : 0;
}

// The corner joined to corner `c` of face `f` by the edge leaving the face.
int opposite_corner(int f, int c) {
  for (const auto &e : kHexEdgeCorners) {
    const int o = e[0] == c ? e[1] : e[1] == c ? e[0] : -1;
    if (o < 0) continue;
    bool in_face = false;
    for (int j : kHexFaceCorners[f]) in_face = in_face || j == o;
    if (!in_face) return o;
  }
  return -1;
}

// Level `i` of the column standing on v (its top when shorter).
hex_vertex *column_level(hex_mesh *m, hex_vertex *v, int i) {
  for (; i > 0 && v->index < 0; --i) v = &m->vertices[-v->index];
  return v;
}

hex_vertex *column_top(hex_mesh *m, hex_vertex *v) {
  while (v->index < 0) v = &m->vertices[-v->index];
  return v;
}

int layer_count(hex_kernel *k, int surface_id) {
  const hex_layer_surface *s = hex_find_boundary_layer_surface(k, surface_id);
  return s ? s->group->physical_count + s->group->blending_count : 0;
}

// (c0 - c2) x (c3 - c1) of face f of h.
void face_area_normal(const hex_hexahedron *h, int f, double *n) {
  const int *c = kHexFaceCorners[f];
  double a[3], b[3];
  hex_vec_sub_points(hex_xyz(h->v[c[0]]), hex_xyz(h->v[c[2]]), a);
  hex_vec_sub_points(hex_xyz(h->v[c[3]]), hex_xyz(h->v[c[1]]), b);
  hex_vec_cross(a, b, n);
}

hex_hexahedron *new_layer_hexahedron(hex_kernel *k, hex_mesh *m, const hex_hexahedron *from) {
  hex_hexahedron *x = hex_mesh_add_hexahedron(k, m);
  *x = hex_hexahedron{};
  x->state = kLayerElement;
  x->subdomain = from->subdomain;
  return x;
}

// The ridge edges of H that X holds are marked in X; the others that lose
// an end to a column go from every hexahedron round them. Those with both
// ends kept stay ridges of the pushed-in H: they are still its edges.
void hand_over_ridges(hex_hexahedron *h, hex_hexahedron *x, hex_scratch<hex_hexahedron *> &shell) {
  for (int e = 0; e < 12; ++e) {
    if (!(h->flags & hex_ridge_bit(e))) continue;
    hex_vertex *a = h->v[kHexEdgeCorners[e][0]], *b = h->v[kHexEdgeCorners[e][1]];
    const int xe = hex_local_edge(x, a, b);
    const bool moves = a->index < 0 || b->index < 0;
    if (xe >= 0) {
      x->flags |= hex_ridge_bit(xe);
      if (moves) h->flags &= ~hex_ridge_bit(e);  // H's edge goes up to the column tops
    } else if (moves) {
      hex_set_edge_ridge_flag(h, e, 0, shell);
    }
  }
}

// A link or a ridge line an imprinting stack carries onto its elements.
struct imprint_memory {
  const hex_boundary_face *link = nullptr;
  bool has_line = false;
  double point[3] = {0, 0, 0}, direction[3] = {0, 0, 0};
};

void remember_imprinted(hex_hexahedron *h, int f, imprint_memory &memory, hex_scratch<hex_hexahedron *> &shell) {
  for (int j = 0; j < 4; ++j) {
    hex_vertex *a = h->v[kHexFaceCorners[f][j]], *b = h->v[kHexFaceCorners[f][(j + 1) % 4]];
    if (!is_imprinting(a) || !is_imprinting(b)) continue;
    hex_edge_shell(h, kHexFaceEdges[f][j], shell, nullptr, false);
    for (std::int32_t s = 0; s < shell.count; ++s) {
      hex_hexahedron *y = shell[s];
      if (y->layer_kind != kHexLayerImprinted) continue;
      memory.link = y->boundary_faces;
      for (int e = 0; e < 12; ++e) {
        if (!(y->flags & hex_ridge_bit(e))) continue;
        const hex_vertex *p = y->v[kHexEdgeCorners[e][0]], *q = y->v[kHexEdgeCorners[e][1]];
        if ((p == a && q == b) || (p == b && q == a)) continue;
        hex_vec_copy(hex_xyz(p), memory.point);
        hex_vec_sub_points(hex_xyz(q), hex_xyz(p), memory.direction);
        hex_vec_normalize(memory.direction);
        memory.has_line = true;
      }
    }
  }
}

void set_target(hex_vertex *v, const double *point, const double *normal) {
  if (!v->target) return;
  hex_vec_copy(point, v->target->point);
  hex_vec_copy(normal, v->target->normal);
}

// The new layer element X of an imprinting stack gets its own copy of the
// imprinted surface's link on its face of rim vertices, and the ridge edge
// nearest the remembered line.
void imprint_element(hex_kernel *k, hex_hexahedron *x, const imprint_memory &memory) {
  if (memory.link) {
    auto *link = static_cast<hex_boundary_face *>(hex_pool_get(k, 10, sizeof(hex_boundary_face)));
    *link = *memory.link;
    link->face = -1;
    for (int f = 0; f < 6 && link->face < 0; ++f) {
      bool rim = true;
      for (int c : kHexFaceCorners[f]) rim = rim && is_rim(x->v[c]);
      if (!rim) continue;
      link->face = static_cast<std::int8_t>(f);
      for (int c : kHexFaceCorners[f])
        if (x->v[c]->kind == 5) x->v[c]->kind = 1, set_target(x->v[c], link->point, link->normal);
    }
    if (!x->boundary_faces) {
      link->next = nullptr;  // the copied successor belongs to the imprinted hexahedron's list
      x->boundary_faces = link;
    } else {
      link->next = x->boundary_faces->next;
      x->boundary_faces->next = link;
    }
  }
  if (memory.has_line) {
    int best = 0;
    double low = HUGE_VAL;
    for (int e = 0; e < 12; ++e) {
      const double d = hex_point_line_distance(hex_xyz(x->v[kHexEdgeCorners[e][0]]), memory.point, memory.direction) +
                       hex_point_line_distance(hex_xyz(x->v[kHexEdgeCorners[e][1]]), memory.point, memory.direction);
      if (d < low) low = d, best = e;
    }
    x->flags |= hex_ridge_bit(best);
    for (int c : kHexEdgeCorners[best])
      if (x->v[c]->kind == 5) x->v[c]->kind = 2, set_target(x->v[c], memory.point, memory.direction);
  }
}

// A fan element spans two layers of two straight columns: at the middle
// level its corners would be flat (scaled Jacobian 0). The middle vertices
// of a column next to a rim go half the smaller adjacent layer
// away from the rim vertex, in the plane of the column and that vertex, so
// that every corner of the fan is convex; the stack beside the column only
// gets that much narrower there. The first fan to reach a column bends it.
constexpr std::uint8_t kBentColumn = 0x20;  // vertex mark

void bend_fan_columns(hex_mesh *m, hex_vertex *wall, const hex_vertex *rim, int n) {
  double toward[3];
  hex_vec_sub_points(hex_xyz(rim), hex_xyz(wall), toward);
  for (int j = 0; j + 2 <= n; j += 2) {
    hex_vertex *lo = column_level(m, wall, j), *mid = column_level(m, wall, j + 1), *hi = column_level(m, wall, j + 2);
    if (mid == lo || mid == hi || (mid->mark & kBentColumn)) continue;
    double d[3], u[3];
    hex_vec_sub_points(hex_xyz(hi), hex_xyz(lo), d);
    hex_vec_normalize(d);
    // The part of `toward` across the column.
    hex_vec_lincomb(toward, d, u, 1.0, -hex_vec_dot(toward, d));
    hex_vec_normalize(u);
    const double step = 0.5 * std::min(hex_vec_distance(hex_xyz(lo), hex_xyz(mid)), hex_vec_distance(hex_xyz(mid), hex_xyz(hi)));
    double moved[3];
    hex_vec_lincomb(hex_xyz(mid), u, moved, 1.0, -step);
    hex_vec_copy(moved, hex_xyz(mid));
    mid->mark |= kBentColumn;
  }
}

struct generation {
  hex_kernel *k;
  hex_mesh *m;
  const hex_mesh *surface;
  hex_layer_vertex *lv;
  hex_scratch<hex_hexahedron *> shell, ball;
  hex_vertex **columns[3];
  generation(hex_kernel *kernel, hex_mesh *mesh, const hex_mesh *s, hex_layer_vertex *records)
      : k(kernel), m(mesh), surface(s), lv(records), shell(kernel), ball(kernel), columns{} {}
  ~generation() {
    for (hex_vertex **c : columns)
      if (c) hex_free(k, c);
  }

  // Wall corner c of h, on face f, gets its column when it has none yet.
  void extrude(hex_hexahedron *h, int f, int c, int surface_id) {
    hex_vertex *v = h->v[c];
    if (v->index > 0) hex_insert_layer_column(k, m, v, h->v[opposite_corner(f, c)], surface_id);
  }

  void imprinting_columns();
  void stack(hex_hexahedron *h, int surface_id, int n);
  void fan(hex_hexahedron *h, int surface_id, int n);
  void corner(hex_hexahedron *h, int surface_id, int n);
};

// Directions along the imprinted surfaces, the admissible length, and the
// columns of the imprinting vertices.
void generation::imprinting_columns() {
  if (k->verbose > 0) hex_send_message(k->sink, 0, " Generating inprinting vertices     : "), std::fflush(stdout);
  const std::int32_t start = m->vertex_count;
  for (std::int32_t i = 1; i <= start; ++i) {
    hex_vertex *v = &m->vertices[i];
    hex_layer_vertex &r = lv[i];
    if (r.imprint_ref == 0) continue;
    hex_vertex_ball(v, ball);
    if (ball.count == 0) continue;
    double mean = 0, sum[3] = {0, 0, 0};
    bool any = false;
    for (std::int32_t b = 0; b < ball.count; ++b) mean += hex_vec_distance(hex_xyz(ball[b]->v[0]), hex_xyz(ball[b]->v[1]));
    mean /= ball.count;
    for (std::int32_t b = 0; b < ball.count; ++b) {
      const hex_hexahedron *x = ball[b];
      if (x->layer_kind != kHexLayerImprinted || !x->boundary_faces || x->boundary_faces->face < 0) continue;
      const int q = x->boundary_faces->face;
      const int *c = kHexFaceCorners[q];
      for (int j = 0; j < 4; ++j) {
        const hex_vertex *a = x->v[c[j]], *e = x->v[c[(j + 1) % 4]];
        if (!is_imprinting(a) || !is_imprinting(e)) continue;
        double u[3], n[3], w[3], mid[3], centre[3], to_centre[3];
        hex_vec_sub_points(hex_xyz(e), hex_xyz(a), u);
        hex_vec_normalize(u);
        face_area_normal(x, q, n);
        hex_vec_normalize(n);
        hex_vec_cross(u, n, w);
        hex_vec_normalize(w);
        hex_vec_lincomb(hex_xyz(a), hex_xyz(e), mid, 0.5, 0.5);
        const double *corners[4] = {hex_xyz(x->v[c[0]]), hex_xyz(x->v[c[1]]), hex_xyz(x->v[c[2]]), hex_xyz(x->v[c[3]])};
        hex_points_centroid(4, corners, centre);
        hex_vec_sub_points(centre, mid, to_centre);
        if (hex_vec_dot(w, to_centre) < 0) hex_vec_negate(w);
        hex_vec_add(w, sum);
        any = true;
        break;
      }
    }
    if (!any) continue;
    hex_vec_normalize(sum);
    hex_vec_copy(sum, r.direction);
    r.length = mean;
    // The admissible factor: how far along it the vertex may go before a
    // hexahedron round it drops below a scaled Jacobian of 0.01.
    double start_point[3];
    hex_vec_copy(hex_xyz(v), start_point);
    double step = 1, t = 0;
    for (int halvings = 0;;) {
      t += step;
      hex_vec_lincomb(start_point, r.direction, hex_xyz(v), 1.0, t * r.length);
      bool bad = false;
      for (std::int32_t b = 0; b < ball.count && !bad; ++b) bad = hex_scaled_jacobian(ball[b]->v) < 0.01;
      if (bad) {
        if (halvings > 9) break;
        ++halvings;
        t -= step;
        step /= 2;
        continue;
      }
      if (t >= 10) break;
    }
    hex_vec_copy(start_point, hex_xyz(v));
    v->size = static_cast<float>(t - step);
    r.length *= v->size;
  }
  for (std::int32_t i = 1; i <= start; ++i)
    if (lv[i].imprint_ref != 0 && lv[i].length > 0)
      hex_insert_layer_column_along(k, m, &m->vertices[i], lv[i].direction, lv[i].length, lv[i].imprint_ref, true);
  if (k->verbose > 0) hex_sendf(k->sink, 0, "%12lld inserted\n", static_cast<long long>(m->vertex_count - start));
}

// Regular and imprinting hexahedra: n stacked hexahedra between the wall
// face and the same face on the column tops.
void generation::stack(hex_hexahedron *h, int surface_id, int n) {
  const int f = wall_face(h);
  if (f < 0) generation_error(k, m, h, -11);
  hex_vertex *c[4];
  for (int j = 0; j < 4; ++j) c[j] = h->v[kHexFaceCorners[f][j]];
  for (int j = 0; j < 4; ++j) {
    if (c[j]->index <= 0) continue;
    if (is_rim(c[j])) generation_error(k, m, h, -12);
    extrude(h, f, kHexFaceCorners[f][j], surface_id);
  }
  imprint_memory memory;
  if (h->layer_kind == kHexLayerImprinting) remember_imprinted(h, f, memory, shell);
  for (int i = 0; i < n; ++i) {
    hex_vertex *up[4];
    int tops = 0;
    for (int j = 0; j < 4; ++j) up[j] = column_level(m, c[j], i + 1), tops += up[j]->index > 0;
    if (tops != 0 && tops != 4) generation_error(k, m, h, -13);
    hex_hexahedron *x = new_layer_hexahedron(k, m, h);
    for (int j = 0; j < 4; ++j) x->v[4 + j] = column_level(m, c[j], i), x->v[j] = up[j];
    if (i == 0) {
      x->boundary_faces = h->boundary_faces;
      if (x->boundary_faces) x->boundary_faces->face = 3;
      h->boundary_faces = nullptr;
      hand_over_ridges(h, x, shell);
    }
    if (memory.link || memory.has_line) imprint_element(k, x, memory);
    if (tops == 4) break;  // shorter columns: no flat elements above their tops
  }
}

// Wedges: the rim edge stays on the wall and n / 2 hexahedra, each over two
// layers, fan round it.
void generation::fan(hex_hexahedron *h, int surface_id, int n) {
  const int f = wall_face(h);
  if (f < 0) generation_error(k, m, h, -21);
  hex_vertex *c[4];
  for (int j = 0; j < 4; ++j) c[j] = h->v[kHexFaceCorners[f][j]];
  for (int j = 0; j < 4; ++j)
    if (c[j]->index > 0 && !is_rim(c[j])) extrude(h, f, kHexFaceCorners[f][j], surface_id);
  int rims = 0, r = -1;
  for (int j = 0; j < 4; ++j) rims += is_rim(c[j]);
  for (int j = 0; j < 4 && rims == 2; ++j)
    if (is_rim(c[j]) && is_rim(c[(j + 1) % 4])) r = j;
  if (r < 0) generation_error(k, m, h, -22);
  hex_vertex *a = c[r], *b = c[(r + 1) % 4], *p = c[(r + 2) % 4], *q = c[(r + 3) % 4];
  if (!(a->index > 0 && b->index > 0 && p->index < 0 && q->index < 0)) generation_error(k, m, h, -23);
  for (int j = 0; j < n; j += 2) {
    hex_hexahedron *x = new_layer_hexahedron(k, m, h);
    // The rim edge is edge 8 (corners 3, 0); face 2 lies on the wall for
    // the first element, faces 1 and 3 on the strips of the two columns.
    x->v[0] = a, x->v[3] = b;
    x->v[1] = column_level(m, q, j), x->v[5] = column_level(m, q, j + 1), x->v[4] = column_level(m, q, j + 2);
    x->v[2] = column_level(m, p, j), x->v[6] = column_level(m, p, j + 1), x->v[7] = column_level(m, p, j + 2);
    if (j == 0) {
      x->boundary_faces = h->boundary_faces;
      if (x->boundary_faces) x->boundary_faces->face = 2;
      h->boundary_faces = nullptr;
    }
    hand_over_ridges(h, x, shell);
  }
  bend_fan_columns(m, p, b, n);
  bend_fan_columns(m, q, a, n);
}

// Corners: a star of pyramids round one apex between the wall face, the
// column strips of three of its corners and the pushed-in face.
void generation::corner(hex_hexahedron *h, int surface_id, int n) {
  const int f = wall_face(h);
  if (f < 0) generation_error(k, m, h, -21);
  int pivot = -1;
  for (int j = 0; j < 4 && pivot < 0; ++j)
    if (h->v[kHexFaceCorners[f][j]]->use_count == 1) pivot = j;
  if (pivot < 0) generation_error(k, m, h, -22);
  hex_vertex *apex = hex_mesh_add_vertex(k, m);
  const std::int32_t number = apex->index;
  *apex = hex_vertex{};
  apex->index = number;
  apex->level = h->v[kHexFaceCorners[f][pivot]]->level;
  double sum[3] = {0, 0, 0};
  for (int j = 0; j < 4; ++j) {
    const int cj = kHexFaceCorners[f][j];
    hex_vertex *v = h->v[cj];
    hex_vec_add(hex_xyz(v), sum);
    if (v->index > 0 && !is_rim(v)) extrude(h, f, cj, surface_id);
    hex_vec_add(hex_xyz(column_top(m, v)), sum);
  }
  hex_vec_scaled(sum, hex_xyz(apex), 1.0 / 8);
  hex_vertex *p0 = h->v[kHexFaceCorners[f][pivot]];
  for (int s = 0; s < 3; ++s) {
    hex_vertex *v = h->v[kHexFaceCorners[f][(pivot + 1 + s) % 4]];
    for (int i = 0; i <= n + 1; ++i) columns[s][i] = column_level(m, v, i);
  }
  hex_vertex **p1 = columns[0], **p2 = columns[1], **p3 = columns[2];
  auto pyramid = [&](hex_vertex *a, hex_vertex *b, hex_vertex *c, hex_vertex *d, bool layer) {
    hex_hexahedron *y = hex_mesh_add_pyramid(k, m);
    *y = hex_hexahedron{};
    y->v[0] = a, y->v[1] = b, y->v[2] = c, y->v[3] = d, y->v[4] = apex;
    y->subdomain = h->subdomain;
    if (layer) y->state = kLayerElement;
  };
  // Bases turned away from the apex (the core's pyramids); the side bases
  // run the other way round from the wall's.
  pyramid(p0, p1[0], p2[0], p3[0], false);
  pyramid(p0, p3[n], p2[n], p1[n], false);
  for (int j = 0; j < n; j += 2) {
    pyramid(p0, p1[j + 2], p1[j + 1], p1[j], true);
    pyramid(p1[j], p1[j + 1], p2[j + 1], p2[j], true);
    pyramid(p1[j + 1], p1[j + 2], p2[j + 2], p2[j + 1], true);
    pyramid(p2[j], p2[j + 1], p3[j + 1], p3[j], true);
    pyramid(p2[j + 1], p2[j + 2], p3[j + 2], p3[j + 1], true);
    pyramid(p0, p3[j], p3[j + 1], p3[j + 2], true);
  }
}

}  // namespace

std::int64_t hex_count_invalid_pyramids(const hex_mesh *m) {
  std::int64_t bad = 0;
  for (std::int32_t i = 1; i <= m->pyramid_count; ++i) {
    const hex_hexahedron &p = m->pyramids[i];
    // The faces' pyramids from the centre, each face fanned round its own
    // centre: a base with a straight angle (three corners on one column)
    // still counts, a flat or inverted part does not.
    double centre[3] = {0, 0, 0};
    for (int c = 0; c < 5; ++c) hex_vec_add(hex_xyz(p.v[c]), centre);
    hex_vec_scale(centre, 0.2);
    static constexpr int kFaces[5][4] = {{0, 1, 2, 3}, {0, 4, 1, -1}, {1, 4, 2, -1}, {2, 4, 3, -1}, {3, 4, 0, -1}};
    bool ok = true;
    for (const auto &f : kFaces) {
      const int corners = f[3] < 0 ? 3 : 4;
      double mid[3] = {0, 0, 0};
      for (int j = 0; j < corners; ++j) hex_vec_add(hex_xyz(p.v[f[j]]), mid);
      hex_vec_scale(mid, 1.0 / corners);
      for (int j = 0; j < corners && ok; ++j) {
        const double *t[4] = {centre, hex_xyz(p.v[f[j]]), hex_xyz(p.v[f[(j + 1) % corners]]), mid};
        ok = hex_tet_det(t) > 0;
      }
    }
    bad += !ok;
  }
  return bad;
}

void hex_find_layer_candidates(hex_kernel *k, hex_mesh *m, const hex_mesh *surface, hex_layer_vertex *lv) {
  if (k->verbose > 0) hex_send_message(k->sink, 0, " Searching for candidate quads      : ");
  std::int64_t regulars = 0, wedges = 0, imprinting = 0, imprinted = 0, corners = 0;
  m->pyramid_count = 0;
  std::int64_t extra = 0;
  for (std::int32_t i = 1; i <= m->vertex_count; ++i)
    m->vertices[i].mark &= static_cast<std::uint8_t>(~(kHexRimVertex | kHexImprintingVertex));
  for (std::int32_t i = 1; i <= m->hexahedron_count; ++i) {
    hex_hexahedron &h = m->hexahedra[i];
    bool ok = false;
    const int ref = link_ref(h.boundary_faces, surface, &ok);
    h.layer_kind = ok && hex_find_boundary_layer_surface(k, ref) && grows_here(&h) ? kHexLayerRegular : kHexLayerNone;
    regulars += h.layer_kind == kHexLayerRegular;
  }
  for (std::int32_t i = 1; i <= m->hexahedron_count; ++i) {
    hex_hexahedron &h = m->hexahedra[i];
    for (int f = 0; f < 6; ++f)
      if (!h.neighbour[f] || h.neighbour[f]->subdomain != h.subdomain)
        for (int c : kHexFaceCorners[f]) h.v[c]->index = kOnBoundary;
  }
  // A rim vertex lies on a face of a layer surface and on one of another.
  for (std::int32_t i = 1; i <= m->hexahedron_count; ++i) {
    hex_hexahedron &h = m->hexahedra[i];
    const hex_boundary_face *l = h.boundary_faces;
    if (!l || l->face < 0) continue;
    bool ok = false;
    const int ref = link_ref(l, surface, &ok);
    const std::int32_t value = ok && hex_find_boundary_layer_surface(k, ref) ? kOnLayer : kOnOther;
    for (int c : kHexFaceCorners[l->face]) {
      hex_vertex *v = h.v[c];
      if (v->index == kOnBoundary) v->index = value;
      else if (v->index != value && (v->index == kOnLayer || v->index == kOnOther)) v->mark |= kHexRimVertex;
    }
  }
  for (std::int32_t i = 1; i <= m->vertex_count; ++i) m->vertices[i].index = i, m->vertices[i].use_count = 0;
  for (std::int32_t i = 1; i <= m->hexahedron_count; ++i) {
    hex_hexahedron &h = m->hexahedra[i];
    const hex_boundary_face *l = h.boundary_faces;
    if (h.layer_kind != kHexLayerRegular || l->face < 0) continue;
    const int f = l->face;
    int edge = -1;
    for (int j = 0; j < 4 && edge < 0; ++j)
      if (is_rim(h.v[kHexFaceCorners[f][j]]) && is_rim(h.v[kHexFaceCorners[f][(j + 1) % 4]])) edge = j;
    if (edge < 0) continue;
    h.layer_kind = kHexLayerWedge;
    ++wedges;
    hex_vertex *a = h.v[kHexFaceCorners[f][edge]], *b = h.v[kHexFaceCorners[f][(edge + 1) % 4]];
    if (h.neighbour[f] || a->kind <= 1 || b->kind <= 1) continue;
    const int e = kHexFaceEdges[f][edge];
    const int g = kHexEdgeFaces[e][0] == f ? kHexEdgeFaces[e][1] : kHexEdgeFaces[e][0];
    const hex_hexahedron *n = h.neighbour[g];
    if (!n || first_boundary_face(n) < 0 || !n->boundary_faces || n->boundary_faces->face < 0) continue;
    bool ok = false;
    const int nref = link_ref(n->boundary_faces, surface, &ok);
    if (!ok || !hex_is_imprinted_surface(k, nref)) continue;
    h.layer_kind = kHexLayerImprinting;
    ++imprinting;
    const int ref = link_ref(l, surface, &ok);
    for (hex_vertex *v : {a, b}) {
      v->mark |= kHexImprintingVertex;
      ++v->use_count;
      lv[v->index].imprint_ref = ref;
    }
  }
  hex_scratch<hex_hexahedron *> shell(k);
  for (std::int32_t i = 1; i <= m->hexahedron_count; ++i) {
    hex_hexahedron &h = m->hexahedra[i];
    if (h.layer_kind != kHexLayerImprinting) continue;
    bool next_to_wedge = false;
    for (const hex_hexahedron *n : h.neighbour) next_to_wedge = next_to_wedge || (n && n->layer_kind == kHexLayerWedge);
    if (next_to_wedge) {
      h.layer_kind = kHexLayerCorner;
      ++corners, ++extra;
      for (hex_vertex *v : h.v)
        if (is_imprinting(v) && v->use_count == 1)
          v->mark &= static_cast<std::uint8_t>(~kHexImprintingVertex), lv[v->index].imprint_ref = 0;
    }
    for (int e = 0; e < 12; ++e) {
      const hex_vertex *a = h.v[kHexEdgeCorners[e][0]], *b = h.v[kHexEdgeCorners[e][1]];
      if (!((a->use_count == 2 && b->kind == 0) || (b->use_count == 2 && a->kind == 0))) continue;
      hex_edge_shell(&h, e, shell, nullptr, false);
      for (std::int32_t s = 0; s < shell.count; ++s)
        if (shell[s]->layer_kind == kHexLayerNone) shell[s]->layer_kind = kHexLayerImprinted, ++imprinted;
    }
  }
  if (extra > 0) {
    // Room for 2 + 3 n pyramids per corner (twice over, as planned).
    const std::int64_t capacity = extra * 2 * (3 * static_cast<std::int64_t>(k->max_layers) + 1);
    if (capacity > INT32_MAX - 1) {
      k->error_int[0] = capacity;
      hex_fatal_error(k, -4003000);
    }
    auto *block =
        static_cast<hex_hexahedron *>(hex_alloc(k, sizeof(hex_hexahedron) * static_cast<std::uint64_t>(capacity + 1), 0));
    std::memset(static_cast<void *>(block), 0, sizeof(hex_hexahedron) * static_cast<std::uint64_t>(capacity + 1));
    if (m->pyramids) hex_free(k, m->pyramids);
    m->pyramids = block;
    m->pyramid_capacity = static_cast<std::int32_t>(capacity);
  }
  if (k->verbose > 0)
    hex_sendf(k->sink, 0, " %lld regulars, %lld inprinting, %lld inprinted, %lld  wedges, %lld corners\n",
              static_cast<long long>(regulars), static_cast<long long>(imprinting), static_cast<long long>(imprinted),
              static_cast<long long>(wedges), static_cast<long long>(corners));
}

void hex_orthogonalise_boundary_edges(hex_kernel *k, hex_mesh *m, double threshold) {
  if (k->verbose > 0) hex_send_message(k->sink, 0, " Orthogonalize boundary edges       :"), hex_send_message(k->sink, 0, "\n");
  const std::uint64_t room = 3 * (static_cast<std::uint64_t>(m->vertex_count) + 1);
  auto *normals = static_cast<double *>(hex_alloc(k, sizeof(double) * room, 0));
  std::memset(normals, 0, sizeof(double) * room);
  auto layer = [](const hex_hexahedron &h) { return h.layer_kind == kHexLayerRegular || h.layer_kind == kHexLayerWedge; };
  for (std::int32_t i = 1; i <= m->hexahedron_count; ++i) {
    hex_hexahedron &h = m->hexahedra[i];
    if (!layer(h)) continue;
    const int f = wall_face(&h);
    if (f < 0) continue;
    h.flags |= hex_wall_bit(f);
    double n[3];
    face_area_normal(&h, f, n);
    for (int c : kHexFaceCorners[f]) hex_vec_add(n, &normals[3 * h.v[c]->index]);
  }
  hex_scratch<hex_hexahedron *> ball(k);
  auto ball_quality = [&] {
    double low = 1.0;
    for (std::int32_t b = 0; b < ball.count; ++b) {
      // Compared unrounded: the stored float would put a ball exactly at
      // the threshold just under it.
      const double q = hex_element_min_corner_measure(k, ball[b]);
      ball[b]->quality = static_cast<float>(q);
      low = std::min(low, q);
    }
    return low;
  };
  for (std::int32_t i = 1; i <= m->hexahedron_count; ++i) {
    hex_hexahedron &h = m->hexahedra[i];
    if (!layer(h)) continue;
    for (int f = 0; f < 6; ++f) {
      if (!(h.flags & hex_wall_bit(f))) continue;
      for (int j = 0; j < 4; ++j) {
        hex_vertex *p = h.v[kHexFaceCorners[f][j]], *q = h.v[opposite_corner(f, kHexFaceCorners[f][j])];
        double *n = &normals[3 * p->index];
        hex_vec_normalize(n);
        // Without a normal the foot would be p itself: never kept.
        if (hex_vec_dot(n, n) == 0) continue;
        double old[3], d[3];
        hex_vec_copy(hex_xyz(q), old);
        hex_vec_sub_points(old, hex_xyz(p), d);
        hex_vec_lincomb(hex_xyz(p), n, hex_xyz(q), 1.0, hex_vec_dot(d, n));
        hex_vertex_ball(q, ball);
        if (ball_quality() < threshold) {
          hex_vec_copy(old, hex_xyz(q));
          ball_quality();
        }
      }
    }
  }
  hex_free(k, normals);
}

void hex_generate_layer_hexas(hex_kernel *k, hex_mesh *m, const hex_mesh *surface, hex_layer_vertex *lv) {
  generation g(k, m, surface, lv);
  for (hex_vertex **&c : g.columns)
    c = static_cast<hex_vertex **>(hex_alloc(k, sizeof(hex_vertex *) * (static_cast<std::uint64_t>(std::max(k->max_layers, 0)) + 2), 0));
  if (k->imprinted_surface_count > 0) g.imprinting_columns();
  if (k->verbose > 0) hex_send_message(k->sink, 0, " Generating boundary hexes          : ");
  const std::int32_t start = m->hexahedron_count;
  for (std::int32_t i = 1; i <= start; ++i) {
    hex_hexahedron *h = &m->hexahedra[i];
    if (h->layer_kind == kHexLayerNone || h->layer_kind == kHexLayerImprinted) continue;
    bool ok = false;
    const int ref = link_ref(h->boundary_faces, surface, &ok);
    if (!ok) continue;
    const int n = std::min(layer_count(k, ref), k->max_layers);
    if (n <= 0) continue;
    if (h->layer_kind == kHexLayerRegular || h->layer_kind == kHexLayerImprinting) g.stack(h, ref, n);
    else if (h->layer_kind == kHexLayerWedge) g.fan(h, ref, n);
    else if (h->layer_kind == kHexLayerCorner) g.corner(h, ref, n);
  }
  auto inside = [&](const hex_vertex *v) { return v && v - m->vertices >= 1 && v - m->vertices <= m->vertex_count; };
  for (std::int32_t i = 1; i <= m->hexahedron_count; ++i)
    for (int c = 0; c < 8; ++c)
      if (!inside(m->hexahedra[i].v[c])) generation_error(k, m, &m->hexahedra[i], -100 - c);
}

void hex_boundary_layers_generation(hex_kernel *k, hex_mesh *m, const hex_mesh *surface, double threshold) {
  const std::uint64_t records = static_cast<std::uint64_t>(m->vertex_count) + 1;
  auto *lv = static_cast<hex_layer_vertex *>(hex_alloc(k, sizeof(hex_layer_vertex) * records, 0));
  std::memset(static_cast<void *>(lv), 0, sizeof(hex_layer_vertex) * records);
  if (k->verbose > 0) {
    hex_send_message(k->sink, 0, "\n>------------------------------------------------------------------------------<");
    hex_send_message(k->sink, 0, "\n");
    hex_send_message(k->sink, 0, " | Boundary-layers generation |\n");
    hex_send_message(k->sink, 0, " ------------------------------\n\n");
  }
  const std::int32_t before = m->hexahedron_count;
  hex_find_layer_candidates(k, m, surface, lv);
  hex_orthogonalise_boundary_edges(k, m, threshold);
  hex_generate_layer_hexas(k, m, surface, lv);
  // The pushed-in hexahedra move onto their column tops; a rim vertex
  // that carries no imprinted layers stays on the wall.
  for (std::int32_t i = 1; i <= before; ++i) {
    hex_hexahedron *h = &m->hexahedra[i];
    if (h->layer_kind <= 0) continue;
    h->state |= kLayerElement;
    if (h->layer_kind == kHexLayerWedge) {
      int pushed = 0;
      for (const hex_vertex *v : h->v) pushed += v->index < 0;
      if (pushed != 2) generation_error(k, m, h, -200);
    }
    for (hex_vertex *&v : h->v)
      if (!is_rim(v) || is_imprinting(v)) v = column_top(m, v);
  }
  for (std::int32_t i = 1; i <= m->vertex_count; ++i) {
    m->vertices[i].index = i;
    m->vertices[i].mark &= static_cast<std::uint8_t>(~kBentColumn);
  }
  for (std::int32_t i = 1; i <= m->hexahedron_count; ++i) {
    hex_hexahedron &h = m->hexahedra[i];
    h.layer_kind = 0;
    for (auto &n : h.neighbour) n = nullptr;
    for (hex_vertex *v : h.v) v->ball = &h;
  }
  hex_build_face_neighbours(k, m, nullptr, m->hexahedron_count);
  hex_scratch<hex_hexahedron *> shell(k);
  for (std::int32_t i = 1; i <= m->hexahedron_count; ++i) {
    hex_hexahedron &h = m->hexahedra[i];
    for (int f = 0; f < 6; ++f)
      if (h.neighbour[f] && h.neighbour[f]->subdomain == h.subdomain) h.flags &= ~hex_wall_bit(f);
    for (int e = 0; e < 12; ++e)
      if (h.flags & hex_ridge_bit(e)) hex_set_edge_ridge_flag(&h, e, 1, shell);
  }
  for (std::int32_t i = 1; i <= m->hexahedron_count; ++i) {
    hex_hexahedron &h = m->hexahedra[i];
    const bool layer = (h.state & kLayerElement) != 0;
    h.quality = static_cast<float>(layer ? hex_corner_volume_ratio(h.v) : hex_element_min_corner_measure(k, &h));
    if (h.quality <= 0) hex_sendf(k->sink, 0, layer ? "BL hex %d inv\n" : "std hex %d inv\n", static_cast<int>(i));
  }
  hex_free(k, lv);
  if (k->verbose > 0)
    hex_sendf(k->sink, 0, "%12lld inserted\n\n", static_cast<long long>(m->hexahedron_count - before));
}
