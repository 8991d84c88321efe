// The CAD output of the mesh-to-CAD build: one CAD face per plane or flat
// class (a polygonal face for a required input face), its edges from the
// class's lines and, on flat faces, from its seams, its points, the wires
// of the free edges, and the two-point discretisations of required edges.

#include <cstring>
#include <utility>

#include "common/support/qv_memory.h"
#include "plexura/dravik/kernel/mesh2cad/drv_m2c_surface.h"
#include "plexura/dravik/kernel/mesh2cad/drv_m2c_unfold.h"
#include "plexura/dravik/kernel/mesh2cad/drv_mesh2cad.h"
#include "quorvane/cad.h"
#include "quorvane/dcad.h"
#include "quorvane/status.h"

namespace {

// Emits one CAD face per class, when drv_m2c_output_cad reaches the mesh face marked as its
// representative, choosing a polygon, plane or flat builder. The plane and flat builders create
// the surface, then its line edges, its seams and last its points, because edges mark the vertices
// they end at and points skip marked ones. Those vertex flags are shared by the whole run and
// turned back into corner marks after each plane or flat face. Line ids live in b->edge_lines,
// which seams extend and wires number on from. A nonzero status stops the run and both models are
// deleted.
constexpr int kNomem = QUORVANE_STATUS_NOMEM;
constexpr int kInnerRidgeProperty = 1;
constexpr int kRequiredProperty = 2;
constexpr int kNotRidgeProperty = 32;

// These adapters give the class data the untyped signatures that the face's delete and clone
// functions need.
void uvmesh_delete(void *data) { drv_m2c_uvmesh_free(static_cast<drv_m2c_uvmesh *>(data)); }
void *uvmesh_copy(void *data) { return drv_m2c_uvmesh_clone(static_cast<const drv_m2c_uvmesh *>(data)); }
void *plane_copy(void *data) { return drv_m2c_plane_data_clone(data); }

// Every face, edge, wire and polygon handle the core gives out is a
// reference on the model: it is released once the entity is set up, which
// leaves the entity to the model.
template <class T, void (*Release)(T *)>
struct held {
  // May be null, so a holder can be declared empty and given its handle once the edge exists.
  // Copying is disabled because two holders of one handle would release it twice.
  T *p;
  explicit held(T *q) : p(q) {}
  ~held() {
    if (p) Release(p);
  }
  held(const held &) = delete;
  held &operator=(const held &) = delete;
};

bool has(std::uint8_t flags, std::uint8_t bit) { return (flags & bit) != 0; }

void edge_key(int a, int b, int *key) {
  // Puts the smaller vertex first, so (9, 4) and (4, 9) both give (4, 9). b->edge_lines and
  // b->edge_tags are looked up by such keys.
  key[0] = a < b ? a : b;
  key[1] = a < b ? b : a;
}

int pair_in(const drv_pairset *set, int a, int b) {
  // A null or empty set simply holds nothing, so callers need not test whether the set was ever
  // created.
  const int key[2] = {a, b};
  return set && set->count > 0 && drv_pairset_find(set, key) != 0;
}

// Copies of an input edge in the class's parameter plane.
int uv_copies(const drv_m2c_class *cls, int a, int b) {
  // One copy is an ordinary edge; two or more mean that unfolding laid the edge down several
  // times, which makes it a seam. A plane class has no copies and gives 0.
  if (cls->kind != DRV_M2C_KIND_FLAT || !cls->uv_edge_map) return 0;
  drv_intmultimap_iter it{};
  const int key[2] = {a, b};
  drv_pairkey_multimap_iter_begin(&it, cls->uv_edge_map, key);
  int m = 0;
  while (drv_intmultimap_next(&it) != 0) ++m;
  return m;
}

// A two-point discretisation of a required edge at its parameter range.
int two_point_discretisation(quorvane_dcad_t *dcad, quorvane_cad_edge_t *edge, const double *x1, const double *x2) {
  quorvane_dcad_edge_discretization_t *ed = nullptr;
  int status = quorvane_dcad_get_edge_discretization(dcad, edge, &ed);
  if (status == 0) status = quorvane_dcad_edge_discretization_set_vertex_count(ed, 2);
  double tmin = 0.0, tmax = 0.0;
  if (status == 0) status = quorvane_cad_edge_get_range(edge, &tmin, &tmax);
  // x1 goes with the start of the range and x2 with its end, so the caller must pass the positions
  // in the direction in which the edge was created.
  if (status == 0) status = quorvane_dcad_edge_discretization_set_vertex_coordinates(ed, 1, tmin, nullptr, x1);
  if (status == 0) status = quorvane_dcad_edge_discretization_set_vertex_coordinates(ed, 2, tmax, nullptr, x2);
  if (status == 0) status = quorvane_dcad_edge_discretization_set_property(ed, 1);
  if (status == 0) status = quorvane_cad_edge_set_property(edge, kRequiredProperty);
  return status;
}

// The setters every edge of a face gets from its two end vertices.
int edge_ends(drv_mesh2cad *b, quorvane_cad_edge_t *edge, int p1, int pn, int ext1, int extn) {
  // The arguments p1 and pn are input vertex numbers, while ext1 and extn number the ends in the
  // parameter plane: uv vertices on a flat class, the input vertices themselves on a plane one.
  drv_m2c_vertex *v = b->vertices;
  int status = 0;
  if (b->nb_required_faces != 0 && pair_in(b->required_face_edges, p1, pn))
    status = quorvane_cad_edge_set_property(edge, kRequiredProperty);
  if (status == 0) status = quorvane_cad_edge_set_extremities(edge, p1, pn);
  if (status == 0 && (b->nb_free_edge_vertices != 0 || b->nb_required_vertices != 0)) {
    // Tells output_point that an edge of this face already ends here, so no separate point is made
    // for the vertex.
    v[p1].flags |= DRV_M2C_VERTEX_FACE_END;
    v[pn].flags |= DRV_M2C_VERTEX_FACE_END;
    // A required vertex makes required the first edge that ends at it.
    for (int p : {p1, pn}) {
      if (has(v[p].flags, DRV_M2C_VERTEX_REQUIRED) && !has(v[p].flags, DRV_M2C_VERTEX_END_PROPERTY_GIVEN)) {
        status = quorvane_cad_edge_set_property(edge, kRequiredProperty);
        // Unlike the face_end mark, this one is not cleared between faces, so the property goes to
        // one edge in the whole output and not to one per face.
        v[p].flags |= DRV_M2C_VERTEX_END_PROPERTY_GIVEN;
        break;
      }
    }
  }
  if (status == 0) status = quorvane_cad_edge_set_uv_extremities(edge, ext1, extn);
  if (status == 0) status = quorvane_cad_edge_set_extremities_tag(edge, v[p1].tag, v[pn].tag);
  if (status == 0)
    status = quorvane_cad_edge_set_extremities_required_property(edge, has(v[p1].flags, DRV_M2C_VERTEX_REQUIRED),
                                                                 has(v[pn].flags, DRV_M2C_VERTEX_REQUIRED));
  return status;
}

// Point arrays of an edge's walk, grown as needed.
struct edge_points {
  // n counts points, not doubles: point i takes two entries of uv and three of xyz. Callers may
  // set n by hand after reserving enough room.
  int n = 0, capacity = 0;
  double *uv = nullptr, *xyz = nullptr;
  ~edge_points() {
    quorvane_free(uv);
    quorvane_free(xyz);
  }
  bool reserve(int m) {
    if (m <= capacity) return true;
    // Both new arrays are obtained before the old ones are touched, so a failed call leaves the
    // points and the capacity as they were.
    auto *u = qv::alloc_array<double>(2 * static_cast<std::size_t>(m));
    auto *x = qv::alloc_array<double>(3 * static_cast<std::size_t>(m));
    if (!u || !x) {
      quorvane_free(u);
      quorvane_free(x);
      return false;
    }
    if (n > 0) {
      std::memcpy(u, uv, sizeof(double) * 2 * static_cast<std::size_t>(n));
      std::memcpy(x, xyz, sizeof(double) * 3 * static_cast<std::size_t>(n));
    }
    quorvane_free(uv);
    quorvane_free(xyz);
    uv = u;
    xyz = x;
    capacity = m;
    return true;
  }
  bool push(const double *p_uv, const double *p_xyz) {
    // Capacity grows from 0 to 11, 22 and 33 in fixed steps, then by half: 33 becomes 49. The
    // fixed step is needed at the start, since half of 0 would never grow.
    if (n == capacity && !reserve(capacity <= 21 ? capacity + 11 : capacity + capacity / 2)) return false;
    uv[2 * n] = p_uv[0];
    uv[2 * n + 1] = p_uv[1];
    for (int i = 0; i < 3; ++i) xyz[3 * n + i] = p_xyz[i];
    ++n;
    return true;
  }
  void reverse() {
    for (int i = 0, j = n - 1; i < j; ++i, --j) {
      for (int k = 0; k < 2; ++k) std::swap(uv[2 * i + k], uv[2 * j + k]);
      for (int k = 0; k < 3; ++k) std::swap(xyz[3 * i + k], xyz[3 * j + k]);
    }
  }
};

// A CAD point for every corner vertex of the face that no edge of the face
// ends at; the face_end mark keeps it to one point per vertex.
int output_point(drv_mesh2cad *b, quorvane_cad_face_t *face, int p, const double *uv) {
  drv_m2c_vertex &v = b->vertices[p];
  // A vertex qualifies while it has the corner mark and lacks the face_end mark. Edges must be
  // output first, as they set the face_end mark.
  if (!has(v.flags, DRV_M2C_VERTEX_CORNER) || has(v.flags, DRV_M2C_VERTEX_FACE_END)) return 0;
  quorvane_cad_point_t *point = quorvane_cad_point_new(face, p, uv);
  // Points are no references: deleting one would take it off its face.
  if (!point) return kNomem;
  const int status = quorvane_cad_point_set_tag(point, v.tag);
  // Swapping the marks makes later visits to the vertex on this face return at once;
  // face_ends_to_corners swaps them back for the next face.
  v.flags = static_cast<std::uint8_t>((v.flags & ~DRV_M2C_VERTEX_CORNER) | DRV_M2C_VERTEX_FACE_END);
  return status;
}

// Every mark a face leaves is on a vertex of its class's faces: visiting
// those keeps the output linear in the mesh size.
void face_ends_to_corners(drv_mesh2cad *b, const drv_m2c_class *cls) {
  for (int slot = 1; cls->face_set && slot <= cls->face_set->count; ++slot)
    for (int k = 0; k < 3; ++k) {
      std::uint8_t &flags = b->vertices[b->faces[cls->face_set->keys[slot]].v[k]].flags;
      // A vertex shared by several triangles is met several times, but after the first change the
      // face_end mark is gone and the test fails. Vertices where an edge ended gain the corner
      // mark here, even if they lacked it before.
      if (has(flags, DRV_M2C_VERTEX_FACE_END))
        flags = static_cast<std::uint8_t>((flags & ~DRV_M2C_VERTEX_FACE_END) | DRV_M2C_VERTEX_CORNER);
    }
}

// The user-data functions of a face; when the clone setter fails the
// delete function is taken back, so the caller still owns the data.
int set_data_functions(quorvane_cad_face_t *face, quorvane_cad_delete_fn del, quorvane_cad_clone_fn clone) {
  int status = quorvane_cad_face_set_delete_function(face, del);
  if (status != 0) return status;
  status = quorvane_cad_face_set_clone_function(face, clone);
  if (status != 0) quorvane_cad_face_set_delete_function(face, nullptr);
  return status;
}

int set_tag_and_orientation(quorvane_cad_face_t *face, const drv_m2c_class *cls, int tag) {
  int status = quorvane_cad_face_set_tag(face, tag);
  // An orientation of 0 leaves the face's own setting alone; other values are reduced to their
  // sign.
  if (status == 0 && cls->orientation != 0)
    status = quorvane_cad_face_set_orientation(face, cls->orientation > 0 ? 1 : -1);
  return status;
}

int polygon(drv_mesh2cad *b, quorvane_cad_t *cad, const drv_m2c_class *cls, const int *corners, int n, int tag) {
  // Sized for at most four corners of three coordinates, so n must be 3 or 4.
  double xyz[12];
  int ids[4], tags[4], required[4], edge_ids[4], zero[4] = {0, 0, 0, 0};
  for (int k = 0; k < n; ++k) {
    const drv_m2c_vertex &v = b->vertices[corners[k]];
    for (int i = 0; i < 3; ++i) xyz[3 * k + i] = v.xyz[i];
    ids[k] = corners[k];
    tags[k] = v.tag;
    required[k] = has(v.flags, DRV_M2C_VERTEX_REQUIRED) ? 1 : 0;
    int key[2];
    // Side k runs from corner k to the next one, wrapping at the end: for n = 4, side 3 joins
    // corners 3 and 0. A side that belongs to no known line gets id 0.
    edge_key(corners[k], corners[(k + 1) % n], key);
    const int *line = b->edge_lines ? drv_pairmap_find(b->edge_lines, key) : nullptr;
    edge_ids[k] = line ? *line : 0;
  }
  quorvane_cad_polygonal_face_t *face = quorvane_cad_polygonal_face_new(cad, cls->id, n, xyz);
  if (!face) return kNomem;
  held<quorvane_cad_polygonal_face_t, quorvane_cad_polygonal_face_delete> handle(face);
  int status = quorvane_cad_polygonal_face_set_points_ids(face, ids);
  if (status == 0) status = quorvane_cad_polygonal_face_set_points_tags(face, tags);
  if (status == 0) status = quorvane_cad_polygonal_face_set_points_required_properties(face, required);
  if (status == 0) status = quorvane_cad_polygonal_face_set_edges_ids(face, edge_ids);
  if (status == 0) status = quorvane_cad_polygonal_face_set_edges_tags(face, zero);
  if (status == 0) status = quorvane_cad_polygonal_face_set_edges_required_properties(face, zero);
  if (status == 0) status = quorvane_cad_polygonal_face_set_tag(face, tag);
  return status;
}

}  // namespace

// Gives the parameter-plane positions of both ends of edge (a, c) and, where asked, their numbers
// there. A plane class projects the points; a flat class looks up the first copy of the edge in
// its uv mesh, so an edge with several copies needs the seam step instead.
void drv_m2c_edge_uv(const drv_mesh2cad *b, const drv_m2c_class *cls, int a, int c, double *uv_a, double *uv_c,
                     int *ext_a, int *ext_c) {
  if (cls->kind != DRV_M2C_KIND_FLAT) {
    const double *pa = b->vertices[a].xyz, *pc = b->vertices[c].xyz;
    // Dot products with the two frame vectors: with u = (1, 0, 0) and v = (0, 1, 0), the point (2,
    // 3, 5) lands at (2, 3).
    uv_a[0] = cls->frame_u[0] * pa[0] + cls->frame_u[1] * pa[1] + cls->frame_u[2] * pa[2];
    uv_a[1] = cls->frame_v[0] * pa[0] + cls->frame_v[1] * pa[1] + cls->frame_v[2] * pa[2];
    uv_c[0] = cls->frame_u[0] * pc[0] + cls->frame_u[1] * pc[1] + cls->frame_u[2] * pc[2];
    uv_c[1] = cls->frame_v[0] * pc[0] + cls->frame_v[1] * pc[1] + cls->frame_v[2] * pc[2];
    if (ext_a) *ext_a = a;
    if (ext_c) *ext_c = c;
    return;
  }
  drv_intmultimap_iter it{};
  const int key[2] = {a, c};
  drv_pairkey_multimap_iter_begin(&it, cls->uv_edge_map, key);
  const int e = drv_intmultimap_next(&it);
  int ua = 0, uc = 0;
  if (e != 0) {
    const int *copy = qv::key_multimap_tuple_at(it.map, e);
    const drv_m2c_uv_vertex *uv = cls->uvmesh->uv_vertices;
    // The copy's uv vertices stand for the input vertices they copy.
    const bool straight = uv[copy[0] - 1].input_vertex == a;
    // A copy may be stored in either direction, so its ends are matched to a and c through the
    // input vertex they stand for. If the edge has no copy, both numbers stay 0 and the
    // coordinates come out as 0.
    ua = straight ? copy[0] : copy[1];
    uc = straight ? copy[1] : copy[0];
  }
  const drv_m2c_uv_vertex *uv = cls->uvmesh->uv_vertices;
  uv_a[0] = ua ? uv[ua - 1].u : 0.0;
  uv_a[1] = ua ? uv[ua - 1].v : 0.0;
  uv_c[0] = uc ? uv[uc - 1].u : 0.0;
  uv_c[1] = uc ? uv[uc - 1].v : 0.0;
  if (ext_a) *ext_a = ua;
  if (ext_c) *ext_c = uc;
}

// Makes one CAD edge per class line, a segment for two vertices and a curve through the points for
// more, then hands over to the seam step. The handles are released line by line, while the point
// arrays are reused for the whole face.
int drv_m2c_output_face_edges(drv_mesh2cad *b, quorvane_dcad_t *dcad, quorvane_cad_face_t *face, drv_m2c_class *cls) {
  const int nlines = cls->line_sizes ? cls->line_sizes->count : 0;
  int m = 101;
  // The longest line sets the room, so the loop below can write points by index without growing
  // the arrays.
  for (int j = 0; j < nlines; ++j) m = cls->line_sizes->items[j] > m ? cls->line_sizes->items[j] : m;
  edge_points points;
  if (!points.reserve(m)) return kNomem;
  int status = 0, offset = 0;
  // All lines lie end to end in line_vertices: with sizes 3 and 2, the second starts at offset 3.
  // The offset moves in the loop header so that a skipped line is still stepped over.
  for (int j = 0; j < nlines && status == 0; offset += cls->line_sizes->items[j], ++j) {
    const int n = cls->line_sizes->items[j], id = cls->line_ids->items[j];
    const int *p = cls->line_vertices->items + offset;
    if (n < 2 || uv_copies(cls, p[0], p[1]) > 1) continue;  // seams come from their own step
    const int not_ridge = cls->ridge_line_ids && drv_intset_find(cls->ridge_line_ids, id) != 0 ? 0 : 1;
    int ext1 = 0, extn = 0, ext = 0;
    quorvane_cad_edge_t *edge = nullptr;
    held<quorvane_cad_edge_t, quorvane_cad_edge_delete> handle(nullptr);
    points.n = n;
    // The first edge gives points 0 and 1. After that, edge (i - 1, i) adds point i alone and its
    // start goes to a scratch pair, since that point is already stored.
    drv_m2c_edge_uv(b, cls, p[0], p[1], points.uv, points.uv + 2, &ext1, &extn);
    for (int i = 2; i < n; ++i) {
      double first[2];
      drv_m2c_edge_uv(b, cls, p[i - 1], p[i], first, points.uv + 2 * i, nullptr, &ext);
      extn = ext;
    }
    for (int i = 0; i < n; ++i) std::memcpy(points.xyz + 3 * i, b->vertices[p[i]].xyz, sizeof(double) * 3);
    int key[2];
    // The tag of the whole line is read from its last edge, so the lookup uses the last two
    // vertices.
    edge_key(p[n - 2], p[n - 1], key);
    const int *tag = b->edge_tags ? drv_pairmap_find(b->edge_tags, key) : nullptr;
    if (n == 2) {
      edge = quorvane_cad_edge_new_segment(face, id, points.uv, points.uv + 2);
      if (!edge) return kNomem;
      handle.p = edge;
      if (not_ridge) status = quorvane_cad_edge_set_property(edge, kNotRidgeProperty);
      if (status == 0 && tag) status = quorvane_cad_edge_set_tag(edge, *tag);
      if (status == 0 && pair_in(b->required_edges, p[0], p[1]))
        status = two_point_discretisation(dcad, edge, b->vertices[p[0]].xyz, b->vertices[p[1]].xyz);
    } else {
      edge = quorvane_cad_edge_new_newton1(face, id, n, points.uv, points.xyz);
      if (!edge) return kNomem;
      handle.p = edge;
      if (not_ridge) status = quorvane_cad_edge_set_property(edge, kNotRidgeProperty);
      if (status == 0 && tag) status = quorvane_cad_edge_set_tag(edge, *tag);
    }
    if (status == 0) status = edge_ends(b, edge, p[0], p[n - 1], ext1, extn);
    if (status == 0) status = quorvane_cad_edge_set_id(edge, id);
    if (status == 0 && cls->line_inner_ridge->items[j] != 0)
      status = quorvane_cad_edge_set_property(edge, kInnerRidgeProperty);
  }
  if (status != 0) return status;
  return drv_m2c_output_seam_edges(b, cls, dcad, face);
}

// Outputs the edges that occur more than once in a flat class's parameter plane. They are chained
// from uv vertex to uv vertex, each side becomes a CAD edge of its own, and the sides of one seam
// share an id and a direction. Classes that are not flat return at once.
int drv_m2c_output_seam_edges(drv_mesh2cad *b, drv_m2c_class *cls, quorvane_dcad_t *dcad, quorvane_cad_face_t *face) {
  if (cls->kind != DRV_M2C_KIND_FLAT || !cls->uv_edge_map || !cls->uvmesh) return 0;
  const drv_m2c_uv_vertex *uv = cls->uvmesh->uv_vertices;
  const int nuv = cls->uvmesh->nb_uv_vertices;
  drv_intmultimap *seams = drv_intmultimap_new(nuv > 11 ? nuv : 11, nuv > 11 ? nuv : 11, 11, 3);
  if (!seams) return kNomem;
  int status = 0;
  const drv_pairset *keys = cls->uv_edge_map->keys;
  for (int slot = 1; slot <= keys->count && status == 0; ++slot) {
    const int key[2] = {keys->keys[slot].a, keys->keys[slot].b};
    if (uv_copies(cls, key[0], key[1]) < 2) continue;
    drv_intmultimap_iter it{};
    drv_pairkey_multimap_iter_begin(&it, cls->uv_edge_map, key);
    for (int e = drv_intmultimap_next(&it); e != 0 && status == 0; e = drv_intmultimap_next(&it)) {
      const int *copy = qv::key_multimap_tuple_at(it.map, e);
      // Stored from both ends, so a walk can leave a uv vertex along a seam whichever way the copy
      // was recorded.
      if (drv_intmultimap_add(seams, &copy[0], &copy[1]) == 0 || drv_intmultimap_add(seams, &copy[1], &copy[0]) == 0)
        status = kNomem;
    }
  }
  const int h = seams->key_set->count > 11 ? seams->key_set->count : 11;
  drv_pairset *walked = drv_pairset_new(h, h);
  // The first and second input vertices of each seam's first side: the
  // second side is turned to run the same way.
  drv_intmap *first_of = drv_intmap_new(h, h), *second_of = drv_intmap_new(h, h);
  edge_points points;
  // The allocations are tested together and the function does not return here, so whatever was
  // obtained is freed at the common end.
  if (status == 0 && (!walked || !first_of || !second_of || !points.reserve(h))) status = kNomem;
  // The first unwalked seam pair of uv vertex x, avoiding a step back to the
  // input vertex just left; 0 for none.
  auto next = [&](int x, int previous_input) {
    drv_intmultimap_iter it{};
    it.map = seams;
    drv_intmultimap_iter_begin(&it, &x);
    for (int e = drv_intmultimap_next(&it); e != 0; e = drv_intmultimap_next(&it)) {
      const int w = drv_intmultimap_value(seams, e);
      const int pair[2] = {x, w};
      // The test compares input vertices, not uv ones, because two sides of a seam can meet at a
      // uv vertex. If x has neighbours 5 and 9, both copies of input vertex 12, a walk arriving
      // from 5 must stop there and not turn back along 9.
      if (uv[w - 1].input_vertex != previous_input && drv_pairset_find(walked, pair) == 0) return w;
    }
    return 0;
  };
  // The first pass starts at corners only, so chains run from corner to corner. The second takes
  // what is left, such as closed loops without a corner, which would otherwise be cut at an
  // arbitrary place.
  for (int pass = 0; pass < 2 && status == 0; ++pass) {
    for (int slot = 1; slot <= seams->key_set->count && status == 0; ++slot) {
      const int s = seams->key_set->keys[slot];
      if (pass == 0 && !has(b->vertices[uv[s - 1].input_vertex].flags, DRV_M2C_VERTEX_CORNER)) continue;
      // Repeats from the same uv vertex until no unwalked seam leaves it, as several chains can
      // start there.
      for (;;) {
        int start = s, current = s, previous = 0, id = 0, steps = 0, first_edge[2] = {0, 0};
        points.n = 0;
        const double start_uv[2] = {uv[s - 1].u, uv[s - 1].v};
        if (!points.push(start_uv, b->vertices[uv[s - 1].input_vertex].xyz)) {
          status = kNomem;
          break;
        }
        for (;;) {
          const int w = next(current, previous);
          if (w == 0) break;
          const int pair[2] = {current, w};
          // Marked as soon as it is taken, which keeps the walk from using the edge again and
          // guarantees that it ends on a closed loop.
          if (drv_pairset_insert(walked, pair) == 0) {
            status = kNomem;
            break;
          }
          const int a = uv[current - 1].input_vertex, c = uv[w - 1].input_vertex;
          int key[2];
          edge_key(a, c, key);
          if (steps == 0) {
            const int *line = drv_pairmap_find(b->edge_lines, key);
            // The id is settled by the first edge of the chain. If that edge already belongs to a
            // line, as when the other side has been walked, its id is reused; otherwise a new one
            // is drawn from b->nb_lines.
            id = line ? *line : ++b->nb_lines;
            first_edge[0] = a;
            first_edge[1] = c;
          }
          const double w_uv[2] = {uv[w - 1].u, uv[w - 1].v};
          // Every edge of the chain gets the id, so the second side finds it even when it is
          // walked from the far end.
          if (drv_pairmap_set(b->edge_lines, key, id) == 0 || !points.push(w_uv, b->vertices[c].xyz)) {
            status = kNomem;
            break;
          }
          ++steps;
          previous = a;
          current = w;
          if (has(b->vertices[c].flags, DRV_M2C_VERTEX_CORNER)) break;
        }
        if (status != 0 || steps == 0) break;
        int p1 = uv[start - 1].input_vertex, pn = uv[current - 1].input_vertex;
        const int second = first_edge[1];
        int side_first = 0, side_second = 0;
        if (drv_intmap_find(first_of, id, &side_first) != 0 && drv_intmap_find(second_of, id, &side_second) != 0) {
          // If the first side ran 4, 7, 9, a second side found as 9, 7, 4 starts elsewhere and is
          // reversed. On a closed loop both sides may start at 4, so the second vertex decides: 4,
          // 9, 7, 4 against 4, 7, 9, 4 is reversed.
          if (side_first != p1 || (p1 == pn && side_second != second)) {
            points.reverse();
            // The end vertices are turned together with the points, because the discretisation and
            // edge_ends below pair them with the start and end of the edge.
            std::swap(p1, pn);
            std::swap(start, current);
          }
        } else if (drv_intmap_set(first_of, id, p1) == 0 || drv_intmap_set(second_of, id, second) == 0) {
          status = kNomem;
          break;
        }
        const int not_ridge = cls->ridge_line_ids && drv_intset_find(cls->ridge_line_ids, id) != 0 ? 0 : 1;
        quorvane_cad_edge_t *edge = points.n == 2
                                        ? quorvane_cad_edge_new_segment(face, id, points.uv, points.uv + 2)
                                        : quorvane_cad_edge_new_newton1(face, id, points.n, points.uv, points.xyz);
        if (!edge) {
          status = kNomem;
          break;
        }
        held<quorvane_cad_edge_t, quorvane_cad_edge_delete> handle(edge);
        if (not_ridge) status = quorvane_cad_edge_set_property(edge, kNotRidgeProperty);
        if (status == 0 && points.n == 2 && pair_in(b->required_edges, first_edge[0], first_edge[1]))
          status = two_point_discretisation(dcad, edge, b->vertices[p1].xyz, b->vertices[pn].xyz);
        if (status == 0) status = edge_ends(b, edge, p1, pn, start, current);
        if (status == 0) status = quorvane_cad_edge_set_tag(edge, 0);
        if (status != 0) break;
      }
    }
  }
  // Failures inside the walk leave by break and the loop conditions on status, not by return, so
  // that these tables are freed on every path from here.
  if (first_of) drv_intmap_free(first_of);
  if (second_of) drv_intmap_free(second_of);
  drv_pairset_free(walked);
  drv_intmultimap_free(seams);
  return status;
}

// Offers every corner of every triangle of the class, projected into the plane's frame. Repeated
// offers of a vertex are harmless, since output_point accepts it once per face. Call it after the
// edges of the face are out.
int drv_m2c_output_plane_points(drv_mesh2cad *b, drv_m2c_class *cls, quorvane_cad_face_t *face) {
  for (int slot = 1; cls->face_set && slot <= cls->face_set->count; ++slot) {
    const drv_m2c_face &f = b->faces[cls->face_set->keys[slot]];
    for (int k = 0; k < 3; ++k) {
      const double *x = b->vertices[f.v[k]].xyz;
      const double uv[2] = {cls->frame_u[0] * x[0] + cls->frame_u[1] * x[1] + cls->frame_u[2] * x[2],
                            cls->frame_v[0] * x[0] + cls->frame_v[1] * x[1] + cls->frame_v[2] * x[2]};
      const int status = output_point(b, face, f.v[k], uv);
      if (status != 0) return status;
    }
  }
  return 0;
}

// A vertex on a seam has several uv copies; the first one in the list gives the point its position
// and the later ones are turned away by the marks.
int drv_m2c_output_flat_points(drv_mesh2cad *b, drv_m2c_class *cls, quorvane_cad_face_t *face) {
  const drv_m2c_uvmesh *mesh = cls->uvmesh;
  for (int k = 0; mesh && k < mesh->nb_uv_vertices; ++k) {
    const double uv[2] = {mesh->uv_vertices[k].u, mesh->uv_vertices[k].v};
    const int status = output_point(b, face, mesh->uv_vertices[k].input_vertex, uv);
    if (status != 0) return status;
  }
  return 0;
}

int drv_m2c_output_plane_face(drv_mesh2cad *b, quorvane_cad_t *cad, quorvane_dcad_t *dcad, drv_m2c_class *cls, int id,
                              int tag) {
  auto *data = qv::alloc_array<drv_m2c_plane_data>(1);
  if (!data) return kNomem;
  for (int i = 0; i < 3; ++i) {
    // The face gets its own copy of the frame, so it does not depend on the class once it is
    // built.
    data->a[i] = cls->frame_u[i];
    data->b[i] = cls->frame_v[i];
    data->n[i] = cls->normal[i];
  }
  data->d = cls->offset;
  quorvane_cad_face_t *face = quorvane_cad_face_new(cad, id, drv_m2c_plane_surface, data);
  if (!face) {
    quorvane_free(data);
    return kNomem;
  }
  held<quorvane_cad_face_t, quorvane_cad_face_delete> handle(face);
  // The face owns its data from here, whatever fails next.
  int status = set_data_functions(face, drv_m2c_plane_data_free, plane_copy);
  if (status != 0) {
    // Here the face has no delete function, so the data is still ours to free; after this test it
    // must not be freed by hand.
    quorvane_free(data);
    return status;
  }
  status = set_tag_and_orientation(face, cls, tag);
  if (status == 0) status = drv_m2c_output_face_edges(b, dcad, face, cls);
  if (status == 0 && (b->nb_wires != 0 || b->nb_required_vertices != 0))
    status = drv_m2c_output_plane_points(b, cls, face);
  if (status == 0) face_ends_to_corners(b, cls);
  return status;
}

int drv_m2c_output_flat_face(drv_mesh2cad *b, quorvane_cad_t *cad, quorvane_dcad_t *dcad, drv_m2c_class *cls, int id,
                             int tag) {
  drv_m2c_uvmesh *mesh = cls->uvmesh;
  if (!mesh) return -1;
  int status = drv_m2c_uvmesh_reserve(mesh, mesh->nb_uv_vertices, mesh->nb_uv_triangles);
  if (status != 0) return status;
  quorvane_cad_face_t *face = quorvane_cad_face_new(cad, id, drv_m2c_flat_surface, mesh);
  if (!face) return kNomem;
  held<quorvane_cad_face_t, quorvane_cad_face_delete> handle(face);
  status = set_tag_and_orientation(face, cls, tag);
  if (status == 0) status = drv_m2c_output_face_edges(b, dcad, face, cls);
  if (status == 0) status = drv_m2c_uvmesh_prepare(mesh);
  if (status == 0 && (b->nb_wires != 0 || b->nb_required_vertices != 0))
    status = drv_m2c_output_flat_points(b, cls, face);
  // Set last on purpose: until then the uv mesh belongs to the class, and an earlier failure
  // leaves a face without a delete function that will not free it.
  if (status == 0) status = set_data_functions(face, uvmesh_delete, uvmesh_copy);
  if (status != 0) return status;
  // Records that the mesh now belongs to the face, which may be done only once the delete and
  // clone functions are both in place.
  cls->flags |= DRV_M2C_CLASS_UVMESH_HANDED;
  face_ends_to_corners(b, cls);
  return 0;
}

int drv_m2c_output_polygonal_face(drv_mesh2cad *b, quorvane_cad_t *cad, drv_m2c_class *cls, int f) {
  const drv_m2c_face &face = b->faces[f];
  return polygon(b, cad, cls, face.v, 3, face.tag);
}

int drv_m2c_output_quad_face(drv_mesh2cad *b, quorvane_cad_t *cad, drv_m2c_class *cls, int f, int partner) {
  const int *v = b->faces[f].v, *w = b->faces[partner].v;
  auto in_partner = [&](int x) { return x == w[0] || x == w[1] || x == w[2]; };
  // Looks for the corner of f that lies off the shared diagonal. If all three are in the partner,
  // the two faces do not form a quadrangle and the call fails.
  int k = 0;
  while (k < 3 && in_partner(v[k])) ++k;
  if (k == 3) return -1;
  const int c1 = v[k], c2 = v[(k + 1) % 3], c4 = v[(k + 2) % 3];
  int c3 = 0;
  for (int i = 0; i < 3; ++i)
    if (w[i] != c2 && w[i] != c4) c3 = w[i];
  // Goes round from the lone corner of f, over the diagonal's end, to the lone corner of the
  // partner and back. For f = (2, 3, 4) and partner (4, 1, 2) this gives 3, 4, 1, 2, which is the
  // ring 1, 2, 3, 4 begun at another corner.
  const int corners[4] = {c1, c2, c3, c4};
  return polygon(b, cad, cls, corners, 4, b->faces[f].tag);
}

int drv_m2c_output_cad(drv_mesh2cad *b, quorvane_cad_t **cad_out, quorvane_dcad_t **dcad_out) {
  // Both results are cleared before anything can fail and set only at the end, so a caller never
  // sees a half-built model.
  if (cad_out) *cad_out = nullptr;
  if (dcad_out) *dcad_out = nullptr;
  if (!b || !cad_out || !dcad_out) return -1;
  quorvane_cad_t *cad = quorvane_cad_new(b->context);
  if (!cad) return kNomem;
  quorvane_dcad_t *dcad = quorvane_dcad_new(cad);
  if (!dcad) {
    quorvane_cad_delete(cad);
    return kNomem;
  }
  int status = quorvane_cad_set_thread_safety(cad, 1);
  b->nb_cad_faces = 0;
  for (int i = 1; i <= b->nb_faces && status == 0; ++i) {
    drv_m2c_face &face = b->faces[i];
    if (!face.cls) {
      drv_m2c_say(b, 100, "No structured face found for face %i \n", i);
      continue;
    }
    // One face per class carries this flag, so the class is output once, with the tag of that
    // face.
    if (!(face.flags & DRV_M2C_FACE_REPRESENTATIVE)) continue;
    drv_m2c_class *cls = face.cls;
    const int number = ++b->nb_cad_faces;
    cls->cad_face_number = number;
    if (cls->kind == DRV_M2C_KIND_PLANE && (face.flags & DRV_M2C_FACE_REQUIRED)) {
      int partner = 0;
      if (b->quad_partners && drv_intmap_find(b->quad_partners, i, &partner) != 0 && partner > 0)
        status = drv_m2c_output_quad_face(b, cad, cls, i, partner);
      else
        status = drv_m2c_output_polygonal_face(b, cad, cls, i);
    } else if (cls->kind == DRV_M2C_KIND_PLANE) {
      // The sign of the id tells the two kinds apart: the third class output gets -3 if it is a
      // plane and 3 if it is flat.
      status = drv_m2c_output_plane_face(b, cad, dcad, cls, -number, face.tag);
    } else if (cls->kind == DRV_M2C_KIND_FLAT) {
      status = drv_m2c_output_flat_face(b, cad, dcad, cls, number, face.tag);
    }
  }
  if (status == 0 && b->nb_free_edge_vertices != 0) {
    // Wire ids go on from the number of edges in b->edge_lines: with 40 entries the first wire
    // gets 41. Seam output adds to that map, so the wires must come after the loop over the faces.
    int id = (b->edge_lines ? b->edge_lines->keys->count : 0);
    for (int j = 0; j < b->nb_wires && status == 0; ++j) {
      drv_m2c_wire &w = b->wires[j];
      w.id = ++id;
      quorvane_cad_wire_t *wire = quorvane_cad_wire_new_newton1(cad, w.id, w.nb_points, w.points);
      if (!wire) {
        status = -1;
        break;
      }
      held<quorvane_cad_wire_t, quorvane_cad_wire_delete> handle(wire);
      status = quorvane_cad_wire_set_extremities(wire, w.first_vertex, w.last_vertex);
      b->vertices[w.first_vertex].flags |= DRV_M2C_VERTEX_FACE_END;
      b->vertices[w.last_vertex].flags |= DRV_M2C_VERTEX_FACE_END;
      if (status == 0) status = quorvane_cad_wire_set_tag(wire, w.tag);
      if (status == 0)
        status = quorvane_cad_wire_set_extremities_tag(wire, b->vertices[w.first_vertex].tag,
                                                       b->vertices[w.last_vertex].tag);
    }
  }
  if (status != 0) {
    quorvane_cad_delete(cad);
    quorvane_dcad_delete(dcad);
    return status;
  }
  *cad_out = cad;
  *dcad_out = dcad;
  return 0;
}
