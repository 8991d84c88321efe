// The flat-class unfolder's entry: the uv mesh and flat-class records, the
// first face's layout and its plane triangulation, the choice among the
// attachment candidates and the bookkeeping of an accepted one.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/numerics/vec.h"
#include "common/support/qv_memory.h"
#include "plexura/dravik/kernel/mesh2cad/drv_m2c_unfold.h"
#include "quorvane/status.h"

namespace {

// Arrays of the uv mesh grow to max(count + k, capacity + capacity/5 + 11)
// once count + k reaches the capacity.
template <class T>
int grow_for(T **items, int count, int k, int *capacity) {
  // The comparison is strict, so an array that would be exactly full grows as well: count 9, k 1
  // and capacity 10 lead to max(10, 10 + 2 + 11) = 23.
  if (count + k < *capacity) return 0;
  const long long grown = std::max<long long>(static_cast<long long>(count) + k, *capacity + *capacity / 5 + 11);
  // Keeps the new capacity within an int, which the cast below needs.
  if (grown > 0x7ffffff0) return -5;
  T *p = qv::realloc_array(*items, grown);
  if (!p) return -5;
  // New records start as zeros. The caller's pointer and capacity change after this, so a failed
  // growth leaves both as they were.
  std::memset(static_cast<void *>(p + *capacity), 0, sizeof(T) * static_cast<std::size_t>(grown - *capacity));
  *items = p;
  *capacity = static_cast<int>(grown);
  return 0;
}

// May move the vertex array, so references into it taken before the call must not be used after
// it.
int grow_vertices(drv_m2c_uvmesh *m, int k) {
  return grow_for(&m->uv_vertices, m->nb_uv_vertices, k, &m->uv_vertex_capacity);
}

int grow_triangles(drv_m2c_uvmesh *m, int k) {
  return grow_for(&m->uv_triangles, m->nb_uv_triangles, k, &m->uv_triangle_capacity);
}

qv::point2 uv_of(const drv_m2c_uvmesh *m, int k) { return {m->uv_vertices[k - 1].u, m->uv_vertices[k - 1].v}; }

// Positive for counterclockwise corners, which is the orientation start_class gives the first
// face.
double signed_area(qv::point2 x, qv::point2 y, qv::point2 z) { return 0.5 * qv::cross(y - x, z - x); }

// Compares the squared lengths of the two first derivatives with 1, the value where uv lengths
// equal lengths in space. A triangle twice as long in space along u has a squared length of 4 and
// a distortion of 3.
void compute_distortion(drv_m2c_uvmesh *m, int t) {
  drv_m2c_uv_triangle &tr = m->uv_triangles[t - 1];
  const drv_m2c_uv_vertex &a = m->uv_vertices[tr.v[0] - 1], &b = m->uv_vertices[tr.v[1] - 1],
                          &d = m->uv_vertices[tr.v[2] - 1];
  const double ua[2] = {a.u, a.v}, ub[2] = {b.u, b.v}, ud[2] = {d.u, d.v};
  double xu[3], xv[3];
  drv_m2c_uv_derivatives(ua, ub, ud, a.xyz, b.xyz, d.xyz, xu, xv);
  tr.distortion = std::max(std::fabs(1.0 - qv::dot3(xu, xu)), std::fabs(1.0 - qv::dot3(xv, xv)));
}

// Writes record k without raising the vertex count; the caller must have reserved the record and
// updates the count itself.
void set_uv_vertex(drv_m2c_uvmesh *m, int k, qv::point2 uv, const drv_mesh2cad *b, int input) {
  drv_m2c_uv_vertex &x = m->uv_vertices[k - 1];
  x.u = uv.u;
  x.v = uv.v;
  std::memcpy(x.xyz, b->vertices[input].xyz, sizeof x.xyz);
  x.input_vertex = input;
}

// The plane triangulation of the first face: its three uv vertices and
// their edges. Status 0 or -5; the verdict is read from the triangulation.
int build_plane(drv_m2c_class *cls, const int hints[3], const double box_min[2], const double box_max[2]) {
  // start_class calls this again after each repair of the layout, so the previous triangulation is
  // dropped first.
  drv_m2c_dt2d_free(cls->plane);
  cls->plane = drv_m2c_dt2d_new(hints[0], hints[1], hints[2]);
  drv_m2c_dt2d *t = cls->plane;
  if (!t) return -5;
  int status = drv_m2c_dt2d_set_box(t, box_min, box_max);
  int f = 0;
  if (status == 0) status = drv_m2c_dt2d_reserve_vertices(t, 3, &f);
  if (status != 0) return status;
  cls->nb_plane_vertices = 3;
  const drv_m2c_uvmesh *m = cls->uvmesh;
  for (int k = 1; k <= 3; ++k) {
    const drv_m2c_uv_vertex &x = m->uv_vertices[k - 1];
    const double uv[2] = {x.u, x.v};
    // The three vertices take consecutive numbers from f, and plane_vertex records which plane
    // vertex stands for each uv vertex.
    if ((status = drv_m2c_dt2d_set_vertex(t, f + k - 1, uv, x.xyz)) != 0) return status;
    cls->plane_vertex[k - 1] = f + k - 1;
  }
  for (int k = 0; k < 3; ++k) {
    // The remainder closes the loop: the pairs are (f, f+1), (f+1, f+2) and (f+2, f).
    const int pair[2] = {f + k, f + (k + 1) % 3};
    if ((status = drv_m2c_dt2d_require_edge(t, pair)) != 0) return status;
  }
  return drv_m2c_dt2d_insert_vertices(t);
}

void say_coincident(const drv_mesh2cad *b) {
  if (b->session)
    drv_send_message(b->session, 0, " Error : Invalid input mesh ; all three vertices have the same coordinates\n");
}

// Lays the first face with its true side lengths where it has an area, enters it in the class
// maps, then triangulates it in the plane. If that triangulation leaves out a vertex or an edge,
// the layout is changed and tried again. *out becomes 1 on success and 0 when the repairs run out.
int start_class(drv_mesh2cad *b, drv_m2c_class *cls, int face, int *out) {
  const int *p = b->faces[face].v;
  const qv::vec3 x0 = qv::vec3::of(b->vertices[p[0]].xyz), x1 = qv::vec3::of(b->vertices[p[1]].xyz),
                 x2 = qv::vec3::of(b->vertices[p[2]].xyz);
  drv_m2c_uvmesh *m = cls->uvmesh;
  double l01 = qv::dist(x1, x0);
  // When the first two vertices coincide, the next side gives the length. If that is zero too, all
  // three coincide and there is nothing to lay.
  if (!(l01 > 0.0)) l01 = qv::dist(x2, x1);
  if (!(l01 > 0.0)) return -1;
  // uv1 is the origin and uv2 lies on the u axis; turned is that side rotated a quarter turn
  // counterclockwise, the direction of the third vertex.
  const qv::point2 uv1{0.0, 0.0}, uv2{l01, 0.0}, w = uv2 - uv1, turned{-w.v, w.u};
  const double d02 = qv::dist2(x2, x0), d12 = qv::dist2(x2, x1);
  qv::point2 base, offset;
  if (!(d02 > 0.0)) {
    if (!(d12 > 0.0)) {
      say_coincident(b);
      return -1;
    }
    // The third vertex coincides with the first in space. Placing it half a side above uv2 still
    // gives the uv triangle an area, which the triangulation needs; the next branch does the same
    // above uv1.
    base = uv2, offset = 0.5 * turned;
  } else if (!(d12 > 0.0)) {
    base = uv1, offset = 0.5 * turned;
  } else {
    const double d01 = qv::dist2(x1, x0);
    // s is the position of the foot of the height along the first side. For (0,0,0), (4,0,0),
    // (1,2,0): s = 4/16 = 0.25, the squared height is 4, the factor sqrt(4/16) = 0.5 turns (0,4)
    // into (0,2), and uv3 = (1,2).
    const double s = qv::dot(x2 - x0, x1 - x0) / (d01 != 0.0 ? d01 : d02);
    const qv::vec3 foot = x0 + s * (x1 - x0);
    double h2 = qv::dist2(x2, foot);
    // Three distinct points on one line have no height; a third of the squared side stands in, so
    // that the uv triangle does not collapse.
    if (h2 == 0.0) h2 = d01 / 3.0;
    const double w2 = qv::norm2(w);
    base = uv1 + s * w;
    offset = w2 != 0.0 ? std::sqrt(h2 / w2) * turned : qv::point2{0.0, 0.0};
  }
  qv::point2 uv3 = base + offset;
  if (signed_area(uv1, uv2, uv3) < 0.0) uv3 = base - offset;
  set_uv_vertex(m, 1, uv1, b, p[0]);
  set_uv_vertex(m, 2, uv2, b, p[1]);
  set_uv_vertex(m, 3, uv3, b, p[2]);
  drv_m2c_uv_triangle &tr = m->uv_triangles[0];
  tr = drv_m2c_uv_triangle{};
  tr.v[0] = 1, tr.v[1] = 2, tr.v[2] = 3;
  if (drv_intset_insert(cls->face_set, face) == 0) return -1;
  for (int i = 0; i < 3; ++i) {
    const int value = i + 1;
    if (drv_intmultimap_add(cls->uv_vertex_map, &p[i], &value) == 0) return -1;
    // Ties each input edge to its uv edge in the same direction: for i = 2 the key is (p[2], p[0])
    // and the pair is (3, 1).
    const int key[2] = {p[i], p[(i + 1) % 3]}, pair[2] = {i + 1, (i + 1) % 3 + 1};
    if (drv_pairmultimap_add(cls->uv_edge_map, key, pair) == 0) return -1;
  }
  m->nb_uv_vertices = 3;
  m->nb_uv_triangles = 1;
  b->faces[face].uv_triangle = 1;
  compute_distortion(m, 1);
  // This map is optional; classes without it skip the entry.
  if (cls->face_uv_triangle) {
    const int one = 1;
    if (drv_intkeymap_set(cls->face_uv_triangle, &face, &one) == 0) return -5;
  }

  // Capacity hints of the plane triangulation, and its working box: the
  // model's largest extent, no more than 2000 times the face's longest edge.
  const auto hint = [](double x) { return std::max(11, static_cast<int>(x)); };
  // Small models fall back to 11: 500 vertices would give just 5.
  int hints[3] = {hint(0.01 * b->nb_vertices), hint(0.03 * b->nb_faces), hint(0.01 * b->nb_faces)};
  double h = 0.0;
  for (int i = 0; i < 3; ++i) h = std::max(h, b->bbox_max[i] - b->bbox_min[i]);
  const double longest = std::max({qv::dist(x1, x0), qv::dist(x2, x1), qv::dist(x0, x2)});
  h = std::min(h, 2000.0 * longest);
  // The box is centred on the origin because the first uv vertex lies there.
  const double box_min[2] = {-h, -h}, box_max[2] = {h, h};

  quorvane_free(cls->plane_vertex);
  cls->nb_plane_vertices = 0;
  cls->plane_vertex_capacity = std::max(3, static_cast<int>(0.5 * b->nb_vertices));
  if (!(cls->plane_vertex = qv::alloc_array<int>(cls->plane_vertex_capacity))) {
    cls->plane_vertex_capacity = 0;
    return -5;
  }

  bool equilateral = false;
  // Each pass triangulates the current layout. A left-out vertex leads to a push apart and an
  // unenforced edge to the equilateral layout, which is tried once. The bound ends a series of
  // pushes that does not settle.
  for (int rebuild = 0; rebuild <= 10001; ++rebuild) {
    int status = build_plane(cls, hints, box_min, box_max);
    if (status != 0) return status;
    drv_m2c_dt2d *t = cls->plane;
    if (t->nb_left_out == 0) {
      if ((status = drv_m2c_dt2d_enforce_edges(t)) != 0) return status;
      if (t->nb_unenforced == 0) {
        *out = 1;
        return 0;
      }
      if (equilateral) break;  // the same layout again would fail the same way
      // Lay the face again as an equilateral triangle of its mean side.
      const double c3 = (qv::dist(x1, x0) + qv::dist(x2, x1) + qv::dist(x0, x2)) / 3.0;
      // Sides 3, 4 and 5 have the mean 4, which puts the second vertex at (4,0) and the third at
      // about (2, 3.464).
      m->uv_vertices[1].u = c3, m->uv_vertices[1].v = 0.0;
      qv::point2 e3{0.5 * c3, 0.8660254037844386 * c3};
      if (signed_area(uv_of(m, 1), uv_of(m, 2), e3) < 0.0) e3.v = -e3.v;
      m->uv_vertices[2].u = e3.u, m->uv_vertices[2].v = e3.v;
      hints[0] = std::max(hints[0], t->nb_vertices);
      equilateral = true;
      continue;
    }
    if (equilateral) break;  // no vertex moves in this repair: nothing would change
    // Push the first left-out vertex and its nearer neighbour apart.
    const int first_plane = t->nb_vertices - 2;
    const int k = t->left_out[0][0] - first_plane + 1;
    if (k < 1 || k > 3) break;
    // The other two corners in cyclic order: k = 1 gives 2 and 3, k = 2 gives 3 and 1, k = 3 gives
    // 1 and 2.
    const int o1 = k % 3 + 1, o2 = (k + 1) % 3 + 1;
    const qv::point2 uk = uv_of(m, k);
    const int g = qv::dist2(uk, uv_of(m, o1)) <= qv::dist2(uk, uv_of(m, o2)) ? o1 : o2;
    const qv::point2 ug = uv_of(m, g);
    // Both offsets are taken before either vertex moves. With du = 1 and dv = 2, vertex k moves by
    // (+3, +3) and its neighbour by (-4, -5).
    const double du = std::fabs(uk.u - ug.u), dv = std::fabs(uk.v - ug.v);
    m->uv_vertices[k - 1].u += du + dv;
    m->uv_vertices[k - 1].v += du + dv;
    m->uv_vertices[g - 1].u -= 2 * du + dv;
    m->uv_vertices[g - 1].v -= 2 * dv + du;
  }
  *out = 0;
  return 0;
}

// Records an accepted candidate in the uv mesh and the class maps. The side from c.uv[0] to
// c.uv[1] is already laid, so just the sides at the third vertex may be new. The caller computes
// the distortion afterwards.
int apply_candidate(drv_mesh2cad *b, drv_m2c_class *cls, int face, const drv_m2c_dt2d_candidate &c) {
  drv_m2c_uvmesh *m = cls->uvmesh;
  // Grown before tr is taken, since growth may move the triangles. The later growth of the
  // vertices works on another array and leaves tr valid.
  if (grow_triangles(m, 1) != 0) return -5;
  const int t = m->nb_uv_triangles + 1;
  b->faces[face].uv_triangle = t;
  drv_m2c_uv_triangle &tr = m->uv_triangles[t - 1];
  tr = drv_m2c_uv_triangle{};
  const int a = c.uv[0], bb = c.uv[1], ia = c.input[0], ib = c.input[1], id = c.input[2];
  int d = c.uv[2];
  // A negative third number asks for a new uv vertex, which is also listed under its input vertex
  // so that later faces can find it.
  if (d < 0) {
    if (grow_vertices(m, 1) != 0) return -5;
    d = m->nb_uv_vertices + 1;
    set_uv_vertex(m, d, {c.new_uv[0], c.new_uv[1]}, b, id);
    m->nb_uv_vertices = d;
    if (drv_intmultimap_add(cls->uv_vertex_map, &id, &d) == 0) return -1;
  }
  tr.v[0] = a, tr.v[1] = bb, tr.v[2] = d;
  m->nb_uv_triangles = t;
  if (drv_intset_insert(cls->face_set, face) == 0) return -1;
  const int k1[2] = {ib, id}, v1[2] = {bb, d};
  if (c.kind == 1) {
    // The closing edge, unless its uv pair is listed either way.
    bool listed = false;
    drv_intmultimap_iter it{};
    drv_pairkey_multimap_iter_begin(&it, cls->uv_edge_map, k1);
    for (int e = drv_intmultimap_next(&it); e != 0 && !listed; e = drv_intmultimap_next(&it)) {
      const int *x = qv::key_multimap_tuple_at(it.map, e);
      listed = (x[0] == bb && x[1] == d) || (x[0] == d && x[1] == bb);
    }
    if (!listed && drv_pairmultimap_add(cls->uv_edge_map, k1, v1) == 0) return -1;
  } else {
    // Outside kind 1 both sides at the third vertex are entered, without a search for an existing
    // entry.
    const int k2[2] = {id, ia}, v2[2] = {d, a};
    if (drv_pairmultimap_add(cls->uv_edge_map, k1, v1) == 0) return -1;
    if (drv_pairmultimap_add(cls->uv_edge_map, k2, v2) == 0) return -1;
  }
  if (cls->face_uv_triangle && drv_intkeymap_set(cls->face_uv_triangle, &face, &t) == 0) return -5;
  return 0;
}

// The whole capacity is zeroed, not just the used part. A leftover record thus has key 0, which
// drv_m2c_dt2d_add_triangle passes over.
void clear_candidates(drv_m2c_class *cls) {
  cls->nb_candidates = 0;
  if (cls->candidates)
    std::memset(static_cast<void *>(cls->candidates), 0,
                sizeof(drv_m2c_dt2d_candidate) * static_cast<std::size_t>(cls->candidate_capacity));
}

}  // namespace

drv_m2c_uvmesh *drv_m2c_uvmesh_new(int capacity) {
  auto *m = qv::alloc_array<drv_m2c_uvmesh>(1);
  if (!m) return nullptr;
  // The reservation reads the counts, pointers and capacities of the new record, so it relies on
  // alloc_array returning zeroed memory.
  if (drv_m2c_uvmesh_reserve(m, capacity, capacity) != 0) {
    drv_m2c_uvmesh_free(m);
    return nullptr;
  }
  return m;
}

void drv_m2c_uvmesh_free(drv_m2c_uvmesh *m) {
  if (!m) return;
  quorvane_free(m->uv_vertices);
  quorvane_free(m->uv_triangles);
  qv::destroy(m->grid);
  quorvane_free(m);
}

// The room is set, not just raised: with 5 vertices and a capacity of 100, asking for 20 shrinks
// the array to 20. It does not go below the current counts or below 1.
int drv_m2c_uvmesh_reserve(drv_m2c_uvmesh *m, int nv, int nt) {
  nv = std::max({nv, m->nb_uv_vertices, 1});
  nt = std::max({nt, m->nb_uv_triangles, 1});
  auto *v = qv::realloc_array(m->uv_vertices, nv);
  if (!v) return -5;
  // There is no new tail to clear when the array shrinks, and the unsigned size would wrap around.
  if (nv > m->uv_vertex_capacity)
    std::memset(static_cast<void *>(v + m->uv_vertex_capacity), 0,
                sizeof(drv_m2c_uv_vertex) * static_cast<std::size_t>(nv - m->uv_vertex_capacity));
  // Stored before the triangles are handled, so if their reallocation fails the mesh still holds a
  // valid vertex array with its matching capacity.
  m->uv_vertices = v;
  m->uv_vertex_capacity = nv;
  auto *t = qv::realloc_array(m->uv_triangles, nt);
  if (!t) return -5;
  if (nt > m->uv_triangle_capacity)
    std::memset(static_cast<void *>(t + m->uv_triangle_capacity), 0,
                sizeof(drv_m2c_uv_triangle) * static_cast<std::size_t>(nt - m->uv_triangle_capacity));
  m->uv_triangles = t;
  m->uv_triangle_capacity = nt;
  return 0;
}

// Sorts by ascending key, the boundary length the class would have after accepting the candidate.
// Heap sort is not stable, so candidates with equal keys come in no promised order.
void drv_m2c_dt2d_order_candidates(drv_m2c_dt2d_candidate *c, int n, double perimeter) {
  if (!c || n < 1) return;
  const auto by_key = [](const drv_m2c_dt2d_candidate &x, const drv_m2c_dt2d_candidate &y) { return x.key < y.key; };
  std::make_heap(c, c + n, by_key);
  std::sort_heap(c, c + n, by_key);
  // With exactly two candidates, a new vertex first: the other goes first
  // when it lengthens the boundary by less than twice as much.
  if (n == 2 && c[0].uv[2] < 0) {
    // e is what the new vertex adds to the boundary. With perimeter 10 and keys 12 and 15, (15 -
    // 10 - 2)/2 = 1.5 keeps the order; with 13 in place of 15 the ratio is 0.5 and the two swap.
    // The test on e prevents a division by zero.
    const double e = c[0].key - perimeter;
    if (e != 0.0 && (c[1].key - perimeter - e) / e < 1.0) std::swap(c[0], c[1]);
  }
}

drv_m2c_class *drv_m2c_class_new_flat(drv_mesh2cad *b, int capacity) {
  capacity = std::max(capacity, 11);
  auto *cls = qv::alloc_array<drv_m2c_class>(1);
  if (!cls) return nullptr;
  cls->kind = DRV_M2C_KIND_FLAT;
  cls->face_set = drv_intset_new(capacity, capacity);
  cls->uv_vertex_map = drv_intmultimap_new(capacity, capacity, 3 * capacity, 3);
  cls->uv_edge_map = drv_pairkey_multimap_new(capacity, capacity, 3 * capacity, 3);
  cls->uvmesh = drv_m2c_uvmesh_new(capacity);
  if (!cls->face_set || !cls->uv_vertex_map || !cls->uv_edge_map || !cls->uvmesh) {
    drv_m2c_class_free(cls);
    return nullptr;
  }
  // The number is assigned after all parts exist, so a failed creation does not use one up.
  cls->id = ++b->nb_classes;
  return cls;
}

// Tries to lay one more face beside those already in the class. The return value reports errors,
// while *out tells the outcome: 1 laid, 0 no layout accepted, -1 a new vertex refused because
// other candidates exist, -2 or -3 the unfolding verdict. After an outcome other than 1 the caller
// must not count the face as laid.
int drv_m2c_dt2d_add_triangle(drv_mesh2cad *b, drv_m2c_class *cls, int face, int *out) {
  *out = 1;
  if (!b || !cls || !cls->uvmesh || !cls->uv_vertex_map || !cls->uv_edge_map || !cls->face_set || face < 1 ||
      face > b->nb_faces)
    return -1;
  const int *p = b->faces[face].v;
  drv_m2c_uvmesh *m = cls->uvmesh;
  // The first face has no neighbour to attach to, so it takes its own path and sets the initial
  // boundary length.
  if (m->nb_uv_triangles == 0) {
    cls->boundary_length = 0.0;
    if (!cls->candidates) {
      if (!(cls->candidates = qv::alloc_array<drv_m2c_dt2d_candidate>(3))) return -5;
      cls->candidate_capacity = 3;
    }
    clear_candidates(cls);
    // start_class writes these records by index and does not grow the arrays itself.
    if (grow_vertices(m, 3) != 0 || grow_triangles(m, 1) != 0) return -5;
    const int status = start_class(b, cls, face, out);
    if (status != 0 || *out == 0) return status;
    double x[2] = {m->uv_vertices[0].u, m->uv_vertices[0].v}, y[2] = {m->uv_vertices[1].u, m->uv_vertices[1].v},
           z[2] = {m->uv_vertices[2].u, m->uv_vertices[2].v};
    return drv_m2c_dt2d_update_perimeter(&cls->boundary_length, x, y, z, 3, 0);
  }

  // The two calls gather the candidates in the class, and the list is read once both have
  // succeeded.
  int status = drv_m2c_dt2d_closing_candidates(b, cls, p);
  int verdict = 1;
  if (status == 0) status = drv_m2c_dt2d_unfold_candidates(b, cls, p, &verdict);
  if (status != 0) {
    clear_candidates(cls);
    return status;
  }
  if (verdict != 1) {
    *out = verdict == -1 ? -2 : -3;
    clear_candidates(cls);
    return 0;
  }
  drv_m2c_dt2d_candidate *c = cls->candidates;
  const int n = cls->nb_candidates;
  drv_m2c_dt2d_order_candidates(c, n, cls->boundary_length);
  // A new vertex while other candidates exist: only when one of them runs
  // clockwise through laid vertices, which a new vertex can fix.
  if (n >= 2 && c[0].uv[2] < 0) {
    bool go = false;
    for (int i = 1; i < n && !go; ++i)
      go = c[i].uv[2] > 0 && signed_area(uv_of(m, c[i].uv[0]), uv_of(m, c[i].uv[1]), uv_of(m, c[i].uv[2])) < 0.0;
    if (!go) {
      *out = -1;
      clear_candidates(cls);
      return 0;
    }
  }
  int chosen = -1;
  // Candidates are tried in the order set above, and the first one the plane triangulation takes
  // wins. A key of exactly 0 marks a record to pass over.
  for (int i = 0; i < cls->nb_candidates && chosen < 0; ++i) {
    if (c[i].key == 0.0) continue;
    // A position in space is handed over just for a new vertex; null stands for a third vertex
    // that is already laid.
    const double *xyz = c[i].uv[2] < 0 ? b->vertices[c[i].input[2]].xyz : nullptr;
    int v = 0;
    if ((status = drv_m2c_dt2d_try_candidate(cls, xyz, &v, &c[i])) != 0) {
      clear_candidates(cls);
      return status;
    }
    if (v > 0) chosen = i;
  }
  if (chosen < 0) {
    *out = 0;
  } else {
    // The key of the chosen candidate becomes the boundary length that the next face is measured
    // against.
    cls->boundary_length = c[chosen].key;
    if ((status = apply_candidate(b, cls, face, c[chosen])) == 0) compute_distortion(m, m->nb_uv_triangles);
  }
  // Empties the list after success and failure alike, so the next face does not see old
  // candidates.
  clear_candidates(cls);
  return status;
}
