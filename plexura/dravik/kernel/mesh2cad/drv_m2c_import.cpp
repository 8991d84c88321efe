// Import of the input surface mesh: vertices, triangles, quadrangles split
// into triangles, required and tagged entities, input edges; refusal of
// meshes that cannot be used; face adjacency and the free-edge graph.

#include <cmath>
#include <cstdarg>
#include <limits>

#include "common/numerics/number_io.h"
#include "common/support/coordinate_range.h"
#include "common/support/qv_memory.h"
#include "plexura/dravik/kernel/mesh2cad/drv_mesh2cad.h"
#include "quorvane/mesh.h"
#include "quorvane/status.h"

namespace {

// Turns the caller's mesh into the builder's own 1-based arrays, then derives the connectivity
// that ridge detection works on. drv_m2c_import_mesh runs the stages in a fixed order: vertices,
// faces, a check of the edge ends, adjacency, then edges, since later stages index by numbers that
// earlier ones have stored or checked. Results pass between stages through the fields of b. A
// status of 0 lets the import go on, -1 means a mesh refused with a message, and kNomem a failed
// allocation or a size past the limits; the first nonzero status ends it.
constexpr int kNomem = QUORVANE_STATUS_NOMEM;

bool tags_respected(const drv_mesh2cad *b) {
  return (b->session->tolerances.tag_flags & DRV_TAGS_MASK) == DRV_TAGS_RESPECT;
}

bool required_respected(const drv_mesh2cad *b) {
  return (b->session->tolerances.tag_flags & DRV_REQUIRED_MASK) == DRV_REQUIRED_RESPECT;
}

// A mesh that cannot be used: an error naming what is wrong with it, at
// every verbosity.
__attribute__((format(printf, 2, 3))) int refuse(drv_mesh2cad *b, const char *format, ...) {
  // The text is cut to this buffer if it is longer. The return value is -1 so that a caller can
  // write return refuse(...) and stop with a status distinct from kNomem.
  char text[400];
  std::va_list args;
  va_start(args, format);
  qv::vformat_c(text, sizeof text, format, args);
  va_end(args);
  drv_send_message(b->session, -1, text);
  return -1;
}

bool valid_triangle(const drv_mesh2cad *b, const int *v) {
  for (int i = 0; i < 3; ++i)
    if (v[i] < 1 || v[i] > b->nb_vertices) return false;
  return v[0] != v[1] && v[1] != v[2] && v[0] != v[2];
}

// The refusal of element `id` (a "triangle", "quadrangle" or "edge") whose
// `count` vertices v are not those of one: a vertex out of the mesh's, or
// one named twice.
int refuse_element(drv_mesh2cad *b, const char *kind, int id, const int *v, int count) {
  // Range is tested over all the vertices before repeats, so a quadrangle (5, 5, 900, 2) in a mesh
  // of 100 vertices is reported for vertex 900, not for the repeated 5.
  for (int i = 0; i < count; ++i)
    if (v[i] < 1 || v[i] > b->nb_vertices)
      return refuse(b, "Invalid input mesh: %s %d names vertex %d, not one of the %d vertices\n", kind, id,
                    v[i], b->nb_vertices);
  for (int i = 0; i < count; ++i)
    for (int j = i + 1; j < count; ++j)
      if (v[i] == v[j]) return refuse(b, "Invalid input mesh: %s %d repeats vertex %d\n", kind, id, v[i]);
  return refuse(b, "Invalid input mesh: %s %d is ill defined\n", kind, id);
}

double deviation(const drv_mesh2cad *b, int p, int q, int r) {
  // Vertex numbers are checked after the split: out-of-range ones measure
  // nothing here.
  const int n = b->nb_vertices;
  // Infinity makes both diagonals of a bad quadrangle compare equal, so the split still yields two
  // triangles without reading outside b->vertices, and the caller's validity check then refuses
  // them.
  if (p < 1 || p > n || q < 1 || q > n || r < 1 || r > n) return std::numeric_limits<double>::infinity();
  // Zero is a triangle of quality 1; the further the quality is from 1, the larger the deviation.
  return std::fabs(1.0 - drv_m2c_triangle_quality(b->vertices[p].xyz, b->vertices[q].xyz, b->vertices[r].xyz));
}

void set_triangle(drv_m2c_face &face, const int *v) {
  face.v[0] = v[0];
  face.v[1] = v[1];
  face.v[2] = v[2];
  // Keeps the two low flag bits, clears the others and stores a vertex count of 3 in its bit
  // field. Flags outside the low two bits must therefore be set after this call, as read_faces
  // does with the required flag.
  face.flags = static_cast<std::uint8_t>((face.flags & 0x3) | (3 << DRV_M2C_FACE_NV_SHIFT));
}

int read_vertices(drv_mesh2cad *b) {
  quorvane_mesh_t *m = b->mesh;
  int n = 0;
  quorvane_mesh_get_vertex_count(m, &n);
  if (n <= 0) return refuse(b, "Invalid input mesh: it has no vertex\n");
  // One element more than the count, because vertices are numbered from 1 and entry 0 stays
  // unused. The sum is made in long long so that a count of INT_MAX does not overflow.
  b->vertices = qv::alloc_array<drv_m2c_vertex>(static_cast<long long>(n) + 1);
  b->vertex_on_required_edge = qv::alloc_array<std::int32_t>(static_cast<long long>(n) + 1);
  if (!b->vertices || !b->vertex_on_required_edge) return kNomem;
  for (int i = 0; i < 3; ++i) {
    // The empty box is inverted, so the first vertex replaces both bounds whatever its sign;
    // starting from zero would wrongly pull the origin into the box.
    b->bbox_min[i] = std::numeric_limits<double>::infinity();
    b->bbox_max[i] = -std::numeric_limits<double>::infinity();
  }
  // Vertex requirements count only when tags and required entities are both respected, whereas
  // faces and edges look at the required setting alone.
  const bool required = tags_respected(b) && required_respected(b);
  for (int i = 1; i <= n; ++i) {
    drv_m2c_vertex &v = b->vertices[i];
    quorvane_mesh_get_vertex_coordinates(m, i, v.xyz);
    for (int k = 0; k < 3; ++k) {
      if (v.xyz[k] < b->bbox_min[k]) b->bbox_min[k] = v.xyz[k];
      if (v.xyz[k] > b->bbox_max[k]) b->bbox_max[k] = v.xyz[k];
    }
    int tag = 0;
    if (quorvane_mesh_get_vertex_tag(m, i, &tag) != 0) tag = 0;
    v.tag = tag;
    int req = 0;
    if (required && quorvane_mesh_get_vertex_required_property(m, i, &req) == 0 && req != 0) {
      v.flags |= DRV_M2C_VERTEX_CORNER | DRV_M2C_VERTEX_REQUIRED;
      ++b->nb_required_vertices;
    }
  }
  // Stored only after the loop has filled the array. The validity tests on triangles, quadrangles
  // and edges compare with this count, so read_vertices must come before them.
  b->nb_vertices = n;
  double d2 = 0.0;
  for (int k = 0; k < 3; ++k) {
    b->extent[k] = b->bbox_max[k] - b->bbox_min[k];
    d2 += b->extent[k] * b->extent[k];
  }
  b->diagonal = std::sqrt(d2);
  char why[200];
  if (!qv::model_size_in_range(qv::box_diagonal(b->bbox_min, b->bbox_max), why, sizeof why))
    return refuse(b, "Invalid input mesh: %s\n", why);
  return 0;
}

int read_faces(drv_mesh2cad *b, int nt, int nq) {
  quorvane_mesh_t *m = b->mesh;
  const bool tags = tags_respected(b);
  const bool required = required_respected(b);
  // Room for each triangle, two halves per quadrangle and the unused entry 0: 10 triangles and 3
  // quadrangles take 17 entries.
  b->faces = qv::alloc_array<drv_m2c_face>(static_cast<long long>(nt) + 2LL * nq + 1);
  if (!b->faces) return kNomem;
  if (nq > 0) {
    const int size = nq / 100 > 1 ? nq / 100 : 1;
    b->quad_partners = drv_intmap_new(size, size);
    if (!b->quad_partners) return kNomem;
  }
  for (int t = 1; t <= nt; ++t) {
    drv_m2c_face &face = b->faces[t];
    int v[3] = {0, 0, 0};
    quorvane_mesh_get_triangle_vertices(m, t, v);
    set_triangle(face, v);
    if (!valid_triangle(b, v)) return refuse_element(b, "triangle", t, v, 3);
    int value = 0;
    if (tags && quorvane_mesh_get_triangle_tag(m, t, &value) == 0) face.tag = value;
    value = 0;
    if (required && quorvane_mesh_get_triangle_required_property(m, t, &value) == 0 && value != 0) {
      face.flags |= DRV_M2C_FACE_REQUIRED;
      ++b->nb_required_faces;
    }
  }
  for (int q = 1; q <= nq; ++q) {
    // The halves of a quadrangle follow the triangles side by side: with nt = 10, quadrangle 3
    // becomes faces 15 and 16.
    const int f1 = nt + 2 * q - 1, f2 = nt + 2 * q;
    int quad[4] = {0, 0, 0, 0};
    quorvane_mesh_get_quadrangle_vertices(m, q, quad);
    int t1[3], t2[3];
    drv_m2c_split_quadrangle(b, quad, t1, t2);
    set_triangle(b->faces[f1], t1);
    set_triangle(b->faces[f2], t2);
    // The halves are tested but the quadrangle is what gets reported, with its own number and four
    // vertices, since the caller knows nothing of the faces made here.
    if (!valid_triangle(b, t1) || !valid_triangle(b, t2)) return refuse_element(b, "quadrangle", q, quad, 4);
    int value = 0;
    if (tags && quorvane_mesh_get_quadrangle_tag(m, q, &value) == 0) b->faces[f1].tag = b->faces[f2].tag = value;
    value = 0;
    if (required && quorvane_mesh_get_quadrangle_required_property(m, q, &value) == 0 && value != 0) {
      b->faces[f1].flags |= DRV_M2C_FACE_REQUIRED;
      b->faces[f2].flags |= DRV_M2C_FACE_REQUIRED;
      // Only required quadrangles are paired, in both directions, so that the output can start
      // from either half and rebuild the four-sided face. A result of 0 from the map means the
      // entry could not be stored.
      if (drv_intmap_set(b->quad_partners, f1, f2) == 0 || drv_intmap_set(b->quad_partners, f2, f1) == 0)
        return kNomem;
      b->nb_required_faces += 2;
    }
  }
  b->nb_faces = nt + 2 * nq;
  return 0;
}

// Input edges: their vertices are checked before anything indexes by them.
int check_edges(drv_mesh2cad *b, int ne) {
  for (int k = 1; k <= ne; ++k) {
    int v[2] = {0, 0};
    quorvane_mesh_get_edge_vertices(b->mesh, k, v);
    if (v[0] < 1 || v[0] > b->nb_vertices || v[1] < 1 || v[1] > b->nb_vertices)
      return refuse_element(b, "edge", k, v, 2);
  }
  return 0;
}

int read_edges(drv_mesh2cad *b, int ne, int h) {
  quorvane_mesh_t *m = b->mesh;
  if (ne < 0) return kNomem;
  if (ne > 0) {
    b->edge_tags = drv_pairmap_new(ne, ne);
    if (!b->edge_tags) return kNomem;
    for (int k = 1; k <= ne; ++k) {
      int tag = 0;
      if (quorvane_mesh_get_edge_tag(m, k, &tag) != 0 || tag == 0) continue;
      int v[2] = {0, 0};
      quorvane_mesh_get_edge_vertices(m, k, v);
      // The smaller vertex goes first, so an edge given as (9, 4) is stored under (4, 9) and is
      // found from either direction by a lookup that sorts its key the same way. Edges with tag 0
      // get no entry.
      const int key[2] = {v[0] < v[1] ? v[0] : v[1], v[0] < v[1] ? v[1] : v[0]};
      if (drv_pairmap_set(b->edge_tags, key, tag) == 0) return kNomem;
    }
    const int status = drv_m2c_find_free_edges(b, ne);
    if (status != 0) return status;
  }
  // The smaller of ne and h, but at least 2: with h = 101, no edge gives 2, 40 edges give 40 and
  // 5000 edges give 101.
  const int rsize = ne < h ? (ne > 2 ? ne : 2) : (h > 2 ? h : 2);
  b->required_edges = drv_pairset_new(rsize, rsize);
  b->required_edge_tags = drv_intmap_new(ne > 11 ? ne : 11, ne > 11 ? ne : 11);
  if (!b->required_edges || !b->required_edge_tags) return kNomem;
  if (required_respected(b)) {
    for (int k = 1; k <= ne; ++k) {
      int req = 0;
      if (quorvane_mesh_get_edge_required_property(m, k, &req) != 0 || req == 0) continue;
      int v[2] = {0, 0};
      quorvane_mesh_get_edge_vertices(m, k, v);
      b->vertex_on_required_edge[v[0]] = b->vertex_on_required_edge[v[1]] = 1;
      // A required edge is also a ridge. Its slot in b->ridges, not its vertex pair, is the key of
      // b->required_edge_tags below, so the two tables must be read together.
      const int slot = drv_pairset_insert(b->ridges, v);
      if (drv_pairset_insert(b->required_edges, v) == 0 || slot == 0) return kNomem;
      b->vertex_on_ridge[v[0]] = b->vertex_on_ridge[v[1]] = 1;
      int tag = 0;
      if (quorvane_mesh_get_edge_tag(m, k, &tag) == 0 && drv_intmap_set(b->required_edge_tags, slot, tag) == 0)
        return kNomem;
    }
  }
  drv_m2c_say(b, 30, "Imported %i required edges over %i\n", b->required_edges->count, ne);
  return 0;
}

}  // namespace

// Cuts a quadrangle along one of its diagonals and writes both halves in the turning direction of
// the original. Vertex numbers may be out of range here, because deviation tests them before it
// reads coordinates.
int drv_m2c_split_quadrangle(const drv_mesh2cad *b, const int *quad, int *first, int *second) {
  if (!b || !quad || !first || !second) return -1;
  const int a = quad[0], bb = quad[1], c = quad[2], d = quad[3];
  // Each diagonal is judged by the worse of its two triangles, so one good half cannot make up for
  // a sliver.
  const double ac = std::fmax(deviation(b, a, bb, c), deviation(b, c, d, a));
  const double bd = std::fmax(deviation(b, bb, c, d), deviation(b, d, a, bb));
  // A tie goes to the second diagonal: a square (1, 2, 3, 4) is cut into (2, 3, 4) and (4, 1, 2).
  if (ac < bd) {
    first[0] = a, first[1] = bb, first[2] = c;
    second[0] = c, second[1] = d, second[2] = a;
  } else {
    first[0] = bb, first[1] = c, first[2] = d;
    second[0] = d, second[1] = a, second[2] = bb;
  }
  return 0;
}

// Gathers the uses of each edge as (face, edge number) pairs, then links the uses of one edge into
// a cycle through neighbour and neighbour_edge. An edge with a single use gets no link. Needs
// b->faces and b->nb_faces complete.
int drv_m2c_build_adjacency(drv_mesh2cad *b) {
  const int buckets = 2 * b->nb_faces / 3 > 11 ? 2 * b->nb_faces / 3 : 11;
  const int keys = 3 * buckets / 2;
  drv_pairkey_multimap *uses = drv_pairkey_multimap_new(buckets, keys, 2 * keys, 2);
  if (!uses) return kNomem;
  for (int f = 1; f <= b->nb_faces; ++f) {
    const drv_m2c_face &face = b->faces[f];
    for (int k = 1; k <= 3; ++k) {
      // Edge k lies opposite vertex k: edge 1 joins v[1] and v[2], edge 2 joins v[2] and v[0],
      // edge 3 joins v[0] and v[1].
      const int edge[2] = {face.v[k % 3], face.v[(k + 1) % 3]};
      const int use[2] = {f, k};
      if (drv_pairmultimap_add(uses, edge, use) == 0) {
        drv_pairkey_multimap_free(uses);
        return kNomem;
      }
    }
  }
  int non_manifold = 0;
  const qv::key_multimap *values = uses->values;
  for (int entry = 1; entry <= uses->keys->count; ++entry) {
    drv_intmultimap_iter it{};
    it.map = values;
    drv_intmultimap_iter_begin(&it, &entry);
    int first = 0, previous = 0, n = 0;
    for (int e = drv_intmultimap_next(&it); e != 0; e = drv_intmultimap_next(&it), ++n) {
      if (previous != 0) {
        const int *p = qv::key_multimap_tuple_at(values, previous);
        const int *c = qv::key_multimap_tuple_at(values, e);
        // Links the preceding use to this one. The stored edge number tells a walk around the edge
        // which side of the next face to leave by.
        b->faces[p[0]].neighbour[p[1] - 1] = c[0];
        b->faces[p[0]].neighbour_edge[p[1] - 1] = c[1];
      } else {
        first = e;
      }
      previous = e;
    }
    // Closes the cycle from the last use to the first. Two faces then point at each other, while
    // three faces A, B, C give A to B, B to C and C to A.
    if (n >= 2) {
      const int *p = qv::key_multimap_tuple_at(values, previous);
      const int *c = qv::key_multimap_tuple_at(values, first);
      b->faces[p[0]].neighbour[p[1] - 1] = c[0];
      b->faces[p[0]].neighbour_edge[p[1] - 1] = c[1];
    }
    if (n >= 3) ++non_manifold;
  }
  if (non_manifold > 0) drv_m2c_say(b, 30, "non manifold geometry detected\n");
  drv_pairkey_multimap_free(uses);
  return 0;
}

// Collects the input edges that lie on no face into b->free_edge_graph and, in the same pass over
// the faces, fills b->edge_graph with edges shared by faces. Adjacency must be built and
// b->edge_graph allocated beforehand. A failure falls through the loops to the end, so the local
// set is released on that path too.
int drv_m2c_find_free_edges(drv_mesh2cad *b, int ne) {
  if (ne <= 0) return kNomem;
  drv_pairset *on_faces = drv_pairset_new(ne, ne);
  b->free_edge_graph = drv_intmultimap_new(ne, ne, 2 * ne, 2);
  const int visited = ne > 999 ? ne / 100 : 10;
  b->wire_visited_edges = drv_pairset_new(visited, visited);
  int status = on_faces && b->free_edge_graph && b->wire_visited_edges ? 0 : kNomem;
  for (int f = 1; f <= b->nb_faces && status == 0; ++f) {
    const drv_m2c_face &face = b->faces[f];
    for (int k = 1; k <= 3 && status == 0; ++k) {
      const int x = face.v[k % 3], y = face.v[(k + 1) % 3];
      const int edge[2] = {x, y};
      if (drv_pairset_insert(on_faces, edge) == 0) status = kNomem;
      // Comparing face numbers keeps a shared edge from being added from both sides: for faces 3
      // and 8, face 3 adds the two directions and face 8 adds nothing. A side whose neighbour is 0
      // is left out.
      if (status == 0 && face.neighbour[k - 1] > f &&
          (drv_intmultimap_insert(b->edge_graph, x, y) == 0 || drv_intmultimap_insert(b->edge_graph, y, x) == 0))
        status = kNomem;
    }
  }
  int found = 0;
  for (int k = 1; k <= ne && status == 0; ++k) {
    int v[2] = {0, 0};
    quorvane_mesh_get_edge_vertices(b->mesh, k, v);
    if (drv_pairset_find(on_faces, v) != 0) continue;
    // Both directions are stored, so a walk can go on from either end and the number of keys is
    // the number of vertices on free edges.
    if (drv_intmultimap_insert(b->free_edge_graph, v[0], v[1]) == 0 ||
        drv_intmultimap_insert(b->free_edge_graph, v[1], v[0]) == 0)
      status = kNomem;
    ++found;
  }
  if (status == 0 && found > 0) b->nb_free_edge_vertices = b->free_edge_graph->key_set->count;
  drv_pairset_free(on_faces);
  return status;
}

int drv_m2c_import_mesh(drv_mesh2cad *b) {
  int status = read_vertices(b);
  if (status != 0) return status;
  quorvane_mesh_t *m = b->mesh;
  int nt = 0, nq = 0, ne = 0;
  quorvane_mesh_get_triangle_count(m, &nt);
  quorvane_mesh_get_quadrangle_count(m, &nq);
  quorvane_mesh_get_edge_count(m, &ne);
  // A mesh made of edges alone is accepted. The sum is taken in long long because three int counts
  // can exceed the range of int.
  if (nt < 0 || nq < 0 || ne < 0 || static_cast<long long>(nt) + nq + ne == 0)
    return refuse(b, "Invalid input mesh: it has no triangle, quadrangle or edge\n");
  // With at most 2^30 - 1 faces, the products in drv_m2c_build_adjacency still fit an int: twice
  // that count is 2147483646, one below INT_MAX.
  if (static_cast<long long>(nt) + 2LL * nq >= (1LL << 30)) return kNomem;
  if ((status = read_faces(b, nt, nq)) != 0) return status;
  drv_m2c_say(b, 20, "Imported %i vertices and %i faces \n", b->nb_vertices, b->nb_faces);
  if ((status = check_edges(b, ne)) != 0) return status;
  if ((status = drv_m2c_build_adjacency(b)) != 0) return status;
  // The two branches meet at 404 faces, where a quarter is 101, so the initial size does not drop
  // as the mesh grows.
  const int h = b->nb_faces >= 404 ? b->nb_faces / 4 : 101;
  b->ridges = drv_pairset_new(h, h);
  b->soft_ridges = drv_pairset_new(h, h);
  b->aniso_ridges = drv_pairset_new(h, h);
  b->cut_edges = drv_pairset_new(h, h);
  const long long nv = static_cast<long long>(b->nb_vertices) + 1;
  // The limit keeps 10 * nb_vertices within int: at 2^27 vertices it is 1342177280. A larger mesh
  // gets a null graph and leaves with kNomem below.
  b->edge_graph = b->nb_vertices <= (1 << 27) ? drv_intmultimap_new(b->nb_vertices, b->nb_vertices, 10 * b->nb_vertices, 10) : nullptr;
  b->vertex_on_ridge = qv::alloc_array<std::int32_t>(nv);
  b->vertex_on_soft_ridge = qv::alloc_array<std::int32_t>(nv);
  b->vertex_on_aniso_ridge = qv::alloc_array<std::int32_t>(nv);
  b->vertex_on_cut = qv::alloc_array<std::int32_t>(nv);
  if (!b->ridges || !b->soft_ridges || !b->aniso_ridges || !b->cut_edges || !b->edge_graph || !b->vertex_on_ridge ||
      !b->vertex_on_soft_ridge || !b->vertex_on_aniso_ridge || !b->vertex_on_cut)
    return kNomem;
  quorvane_mesh_get_edge_count(m, &ne);
  // Runs after the ridge set, the ridge marks and the edge graph exist, because it writes to all
  // three, and before ridge detection, so that required edges are already in b->ridges.
  if ((status = read_edges(b, ne, h)) != 0) return status;
  if ((status = drv_m2c_detect_ridges(b, nullptr)) != 0) return status;
  if ((status = drv_m2c_detect_soft_ridges(b)) != 0) return status;
  drv_m2c_mark_ridge_edges(b);
  drv_m2c_mark_feature_edges(b);
  return 0;
}
