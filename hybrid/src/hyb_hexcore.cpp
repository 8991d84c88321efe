// The hexahedral core through a hexa mesher session.

#include "hybrid/src/hyb_hexcore.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "common/numerics/number_io.h"
#include "common/numerics/vec.h"
#include "hybrid/kernel/containers/hyb_tables.h"
#include "hybrid/kernel/grid/hyb_nachos.h"
#include "hybrid/src/hyb_driver.h"
#include "hybrid/src/hyb_messages.h"
#include "quorvane/alloc.h"
#include "quorvane/mesh_file.h"
#include "quorvane/message.h"
#include "quorvane/sizemap.h"
#include "quorvane/tetra.h"

namespace {

// Calls to the hexa mesher in hyb_hexa_mesher_run go through this table, so hyb_hexa_entries_set
// can put another set of functions in its place. The initialisers are positional and must follow
// the field order of hyb_hexa_entries.
const hyb_hexa_entries kRealEntries = {
    quorvane_hexa_session_new,     quorvane_hexa_session_set_banner, quorvane_hexa_set_message_callback,
    quorvane_hexa_set_surface_mesh, quorvane_hexa_set_sizemap,        quorvane_hexa_set_param,
    quorvane_hexa_compute_volume_mesh, quorvane_hexa_get_mesh,       quorvane_hexa_regain_mesh,
    quorvane_hexa_session_delete};
// Holds a pointer, not a copy: a table given to hyb_hexa_entries_set must stay alive as long as it
// is installed.
std::atomic<const hyb_hexa_entries *> entries_in_use{&kRealEntries};

const hyb_hexa_entries &hexa() { return *entries_in_use.load(); }

// unique_ptr does not call its deleter on a null pointer, so a mesh_ptr whose creation failed
// needs no special case.
struct mesh_deleter {
  void operator()(quorvane_mesh_t *m) const { quorvane_mesh_delete(m); }
};
using mesh_ptr = std::unique_ptr<quorvane_mesh_t, mesh_deleter>;

// The callback mesh over the front: vertex i is front vertex i - 1 (its
// status word, remap, as tag: -1 for one no face uses), triangle i front
// face i - 1.
const hyb_front *front_of(void *user) { return static_cast<const hyb_front *>(user); }
quorvane_status_t front_vertex_count(int *n, void *user) {
  *n = front_of(user)->nbvert;
  return 0;
}
quorvane_status_t front_vertex_coordinates(int i, double xyz[3], void *user) {
  const hyb_front *f = front_of(user);
  // Mesh numbers are 1-based, front records 0-based: number 1 reads verts[0] and number nbvert the
  // last one. 0 and nbvert + 1 are refused before the array is touched.
  if (i < 1 || i > f->nbvert) return -1;
  const hyb_vertex_record &v = f->verts[i - 1];
  xyz[0] = v.x, xyz[1] = v.y, xyz[2] = v.z;
  return 0;
}
quorvane_status_t front_vertex_tag(int i, int *tag, void *user) {
  const hyb_front *f = front_of(user);
  if (i < 1 || i > f->nbvert) return -1;
  *tag = f->verts[i - 1].remap;
  return 0;
}
quorvane_status_t front_triangle_count(int *n, void *user) {
  *n = front_of(user)->nbface;
  return 0;
}
quorvane_status_t front_triangle_vertices(int i, int *out, void *user) {
  const hyb_front *f = front_of(user);
  if (i < 1 || i > f->nbface) return -1;
  // Three corners are read whatever the face is, so the front must hold triangles;
  // hyb_hexcore_fill gets this by splitting the quadrangles when it builds the front. The + 1
  // turns a front index into a mesh number.
  for (int c = 0; c < 3; ++c) out[c] = f->faces[i - 1].v[kHybFaceVertex + c] + 1;
  return 0;
}
quorvane_status_t front_triangle_tag(int i, int *tag, void *user) {
  const hyb_front *f = front_of(user);
  if (i < 1 || i > f->nbface) return -1;
  *tag = f->faces[i - 1].v[kHybFaceRef];
  return 0;
}

// The size map's support: the first n front vertices and their sizes.
struct size_user {
  // The count returned by kmesh_vertex_edge_length_range; sizes has to hold at least this many
  // values.
  int count;
  const hyb_front *front;
  const double *sizes;
};
quorvane_status_t sized_vertex_count(int *n, void *user) {
  *n = static_cast<size_user *>(user)->count;
  return 0;
}
quorvane_status_t sized_vertex_coordinates(int i, double xyz[3], void *user) {
  // The cast only fits the void * of the callback signature: front_of turns it back to const and
  // nothing is written. The index is checked against the front's vertex count here, not against
  // count.
  return front_vertex_coordinates(i, xyz, const_cast<hyb_front *>(static_cast<size_user *>(user)->front));
}
quorvane_status_t vertex_size(int i, double *value, void *user) {
  const auto *u = static_cast<size_user *>(user);
  if (i < 1 || i > u->count) return -1;
  *value = u->sizes[i - 1];
  return 0;
}

// A real as the hexa parser reads it: every digit kept, so that small
// sizes never arrive as 0.
void real_text(char *out, std::size_t size, double v) { qv::format_c(out, size, "%.17g", v); }

}  // namespace

// The hexahedral result in working-mesh form and its rejection state.

struct hyb_hexcore_result {
  std::vector<hyb_vertex_record> vertices;  // remap: the location cache (0 not located)
  // The quadrangles of the hexa mesher's output, with 0-based vertex indices. Their vertices seed
  // the first layer in hyb_hexa_peel.
  std::vector<std::array<int, 4>> quads;
  std::vector<std::array<int, 9>> hexas;  // eight vertices, then the tag
  // One entry per hexahedron, 1 when it is dropped. hyb_hexa_peel writes it first, then
  // reject_outside_pieces adds to it.
  std::vector<int> rejected;
  int rejected_count = 0;
  // Borrowed from the caller of hyb_hexcore_compute and not freed here, unlike grid and locator,
  // which the destructor releases.
  const nachos_source *source = nullptr;
  nachos *grid = nullptr;
  quorvane_tetra_session_t *locator = nullptr;
  // Copied from the parameters and the session once the hexa run is over, because the message
  // relay may clear the two captured flags during that run.
  int cartesian = 0, subdomains_captured = 1, geometry_captured = 1, use_subdomain_recovery = 0;
  hyb_hexcore_result() = default;
  // A copy would hold the same grid and locator, and the two destructors would release them twice.
  hyb_hexcore_result(const hyb_hexcore_result &) = delete;
  hyb_hexcore_result &operator=(const hyb_hexcore_result &) = delete;
  ~hyb_hexcore_result() {
    hyb_nachos_free(grid);
    if (locator) quorvane_tetra_session_delete(locator);
  }
};

namespace {

// A box is the three minima followed by the three maxima. From (0, 0, 0) to (3, 4, 12) the
// diagonal is 13.
double box_diagonal(const double b[6]) {
  const double d[3] = {b[3] - b[0], b[4] - b[1], b[5] - b[2]};
  return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

// Moves both ends of each axis by the absolute distance g, so a side gets longer by 2g. Callers
// that want a share of the diagonal must compute it before the call, since the diagonal changes
// with the box.
void grow(double b[6], double g) {
  for (int a = 0; a < 3; ++a) b[a] -= g, b[3 + a] += g;
}

// Starts from an inverted infinite box so that the first point sets both ends. With n = 0 the box
// stays inverted.
void box_of_points(double out[6], const hyb_vertex_record *v, const int *ids, int n) {
  for (int a = 0; a < 3; ++a) out[a] = std::numeric_limits<double>::infinity(), out[3 + a] = -out[a];
  for (int i = 0; i < n; ++i) {
    const double p[3] = {v[ids[i]].x, v[ids[i]].y, v[ids[i]].z};
    for (int a = 0; a < 3; ++a) out[a] = std::min(out[a], p[a]), out[3 + a] = std::max(out[3 + a], p[a]);
  }
}

// Items of the working mesh: its layer elements, then its input triangles
// and quadrangles, each box grown by 0.01 of its diagonal.
void kmesh_bounds(double out[6], const void *data) {
  const auto *k = static_cast<const kmesh *>(data);
  for (int a = 0; a < 3; ++a) out[a] = std::numeric_limits<double>::infinity(), out[3 + a] = -out[a];
  // Runs over all the mesh vertices, used by an item or not, and adds no margin, so the grown box
  // of an item at the border can reach a little past these bounds.
  for (int v = 0; v < k->vertex_count; ++v) {
    const double p[3] = {k->vertices[v].x, k->vertices[v].y, k->vertices[v].z};
    for (int a = 0; a < 3; ++a) out[a] = std::min(out[a], p[a]), out[3 + a] = std::max(out[3 + a], p[a]);
  }
}
// Item numbers run through the hexahedra records, then the triangles, then the quadrangles, and
// hyb_hexcore_fill must pass the sum of the same three counts. With 10 volume records and 5
// triangles, item 12 is triangle 2 and item 17 is quadrangle 2.
void kmesh_item_box(double out[6], int i, const void *data) {
  const auto *k = static_cast<const kmesh *>(data);
  if (i < k->hexahedron_count) {
    const hyb_volume_record &e = k->hexahedra[i];
    // The kind word serves as the number of vertices to read; the clamp keeps the read within the
    // eight vertex slots and gives at least one point, so the box is never inverted.
    box_of_points(out, k->vertices, e.v + kHybVolumeVertex, std::clamp(e.v[kHybVolumeKind], 1, 8));
  } else if (i < k->hexahedron_count + k->input_triangle_count) {
    box_of_points(out, k->vertices, k->input_triangles[i - k->hexahedron_count].v + kHybFaceVertex, 3);
  } else {
    box_of_points(out, k->vertices,
                  k->input_quadrangles[i - k->hexahedron_count - k->input_triangle_count].v + kHybFaceVertex, 4);
  }
  // A face lying in a coordinate plane has a box of zero thickness; the growth gives it some on
  // both sides.
  grow(out, 0.01 * box_diagonal(out));
}

// Items of a cartesian core without layers: the front faces grown along
// their normals by the gradation distance of their vertices' sizes.
struct gradation_state {
  const hyb_front *front;
  double size;       // F: the global physical size
  double gradation;  // E
  // The natural logarithm of gradation. It is 0 when gradation is 1, so gradation_face_box divides
  // by it only when E differs from 1.
  double log_gradation;
  // Indexed by front vertex and filled by kmesh_vertex_edge_length_range; it stays empty unless
  // the core is cartesian and there are no layer elements.
  std::vector<double> sizes;
};
void gradation_bounds(double out[6], const void *data) {
  hyb_grid_box_front(out, static_cast<const gradation_state *>(data)->front);
}
// Extends the box of the face to two points, the face centre moved by d along the normal and
// against it. d is the distance given to the passage from the mean vertex size s to the global
// size F. With F = 1 and E = 2, s = 4 gives 2 * ln 4 = 2.77, and s = 0.5 gives 0.5 * 1.05 / ln 2 =
// 0.76.
void gradation_face_box(double out[6], int f, const void *data) {
  const auto *g = static_cast<const gradation_state *>(data);
  const hyb_front *front = g->front;
  hyb_grid_box_face(out, f, front);
  const int n = hyb_face_is_triangle(front, f) ? 3 : 4;
  double c[3] = {0, 0, 0}, s = 0;
  for (int i = 0; i < n; ++i) {
    const int v = front->faces[f].v[kHybFaceVertex + i];
    c[0] += front->verts[v].x / n, c[1] += front->verts[v].y / n, c[2] += front->verts[v].z / n;
    s += g->sizes[static_cast<std::size_t>(v)] / n;
  }
  double nrm[3];
  hyb_front_face_unit_normal(front, f, nrm);
  // A face without a usable normal, such as one with no area, keeps its plain box.
  if (!std::isfinite(nrm[0]) || !std::isfinite(nrm[1]) || !std::isfinite(nrm[2])) return;
  const double E = g->gradation, F = g->size;
  // With a gradation of 1 both formulas below would divide by zero, so the mean size itself is the
  // distance.
  double d = s;
  if (E != 1) d = s > F ? F * E / (E - 1) * (std::log(s) - std::log(F)) : std::fabs(s - F) * 1.05 / g->log_gradation;
  // Both sides of the face are covered, so the result does not depend on how the face is oriented.
  for (const double sign : {1.0, -1.0})
    for (int a = 0; a < 3; ++a) {
      const double p = c[a] + sign * d * nrm[a];
      out[a] = std::min(out[a], p), out[3 + a] = std::max(out[3 + a], p);
    }
}

// Returns 1 when hexahedron h must go, 0 when it may stay. Two tests run in turn: whether its
// corners lie in an element of the locator's mesh, made only under subdomain recovery, and whether
// its enlarged box meets an item of the grid. The first one writes its answers into the remap
// words of the vertices, so r is modified.
int reject_test(hyb_hexcore_result &r, int h) {
  const auto &e = r.hexas[static_cast<std::size_t>(h)];
  if (r.use_subdomain_recovery && (e[8] == 3 || r.geometry_captured == 0)) {
    // When the subdomains were captured there is nothing to locate: a hexahedron that passed the
    // condition above is rejected at once.
    if (r.subdomains_captured == 1) return 1;
    // Corners already known to be outside are looked for first, which saves locating the others
    // when a neighbour has settled the matter.
    for (int i = 0; i < 8; ++i)
      if (r.vertices[static_cast<std::size_t>(e[i])].remap < 0) return 1;
    for (int i = 0; i < 8; ++i) {
      hyb_vertex_record &v = r.vertices[static_cast<std::size_t>(e[i])];
      if (v.remap != 0) continue;
      const double xyz[3] = {v.x, v.y, v.z};
      // Without a locator each corner counts as outside, so the hexahedron is rejected. A result
      // of 0 has to become -1 because 0 in the cache means not located yet, and the same vertex
      // would be searched again for each hexahedron around it.
      v.remap = r.locator ? quorvane_tetra_get_tetra_from_coordinates(r.locator, xyz) : -1;
      if (v.remap == 0) v.remap = -1;  // beyond every element: outside
      if (v.remap < 0) return 1;
    }
  }
  // A cartesian core takes no margin: f = 0 cancels both enlargements and the bare boxes are
  // compared.
  const double f = r.cartesian ? 0 : 1;
  double b[6];
  box_of_points(b, r.vertices.data(), e.data(), 8);
  // The order matters: m is taken from the box after it has grown. For a unit cube the diagonal is
  // 1.732, the box grows by 0.52 on each side, its diagonal becomes 3.53 and m is 1.77.
  grow(b, 0.3 * f * box_diagonal(b));
  const double m = 0.5 * f * box_diagonal(b);
  nachos_cell lo{}, hi{};
  hyb_grid_box_cell_range(r.grid, &lo, &hi, b);
  // A hexahedron may reach beyond the grid, so the range is cut to existing cells before a cell
  // number is formed. A box wholly outside leaves lo above hi on some axis and the loops do not
  // run.
  lo = nachos_cell{std::max(lo.i, 0), std::max(lo.j, 0), std::max(lo.k, 0)};
  const int *n = r.grid->cells.frame.n;
  hi = nachos_cell{std::min(hi.i, n[0] - 1), std::min(hi.j, n[1] - 1), std::min(hi.k, n[2] - 1)};
  for (int i = lo.i; i <= hi.i; ++i)
    for (int j = lo.j; j <= hi.j; ++j)
      for (int k = lo.k; k <= hi.k; ++k) {
        const qv::bucket_grid<3, int> &items = r.grid->items;
        // Here at is a link in the chain of the cell, with 0 as its end, and items.item(at) is the
        // item number. An item filed in several cells is tested again in each, which costs time
        // but does not change the answer.
        for (std::int32_t at = items.first(hyb_grid_cell_number(r.grid, nachos_cell{i, j, k})); at != 0;
             at = items.next(at)) {
          double item[6];
          r.source->item_box(item, items.item(at), r.source->data);
          grow(item, m);
          if (hyb_hexcore_boxes_overlap(item, b)) return 1;
        }
      }
  return 0;
}

// The result's hexahedra (tag 3 in the hexa output) as the quadrangle
// faces that bound the kept ones, in the toggle table's order.
constexpr int kHexaFaces[6][4] = {{3, 0, 4, 7}, {6, 5, 1, 2}, {3, 2, 1, 0}, {4, 5, 6, 7}, {3, 7, 6, 2}, {1, 5, 4, 0}};

// The hexa mesher fills every region the surface bounds, the inside of an
// obstacle too. The kept hexahedra joined through faces form pieces; a
// piece whose first hexahedron's centre the input surface does not wind
// round lies outside the volume and goes. The number rejected, -5.
int reject_outside_pieces(const hyb_front *front, hyb_hexcore_result &r) {
  const int nh = static_cast<int>(r.hexas.size());
  if (nh == 0) return 0;
  // Six entries per hexahedron is the worst case, when no face is shared. The product is formed in
  // long long because 6 * nh would overflow an int from about 358 million hexahedra on.
  std::unique_ptr<hyb_quad_face_index_map, void (*)(hyb_quad_face_index_map *)> faces(
      hyb_quad_face_index_map_new(static_cast<int>(std::min<long long>(6LL * nh, INT_MAX / 2))),
      hyb_quad_face_index_map_free);
  if (!faces) return QUORVANE_STATUS_NOMEM;
  // A union-find forest over the hexahedra: a root is its own parent and stands for its piece.
  std::vector<int> parent;
  std::vector<signed char> inside;  // by piece: -1 not decided yet
  try {
    parent.resize(static_cast<std::size_t>(nh));
    inside.assign(static_cast<std::size_t>(nh), -1);
  } catch (const std::bad_alloc &) {
    return QUORVANE_STATUS_NOMEM;
  }
  for (int h = 0; h < nh; ++h) parent[static_cast<std::size_t>(h)] = h;
  // Finds the root and, on the way, links each visited hexahedron to its grandparent, so later
  // searches take fewer steps.
  auto root = [&](int h) {
    while (parent[static_cast<std::size_t>(h)] != h)
      h = parent[static_cast<std::size_t>(h)] = parent[static_cast<std::size_t>(parent[static_cast<std::size_t>(h)])];
    return h;
  };
  for (int h = 0; h < nh; ++h) {
    if (r.rejected[static_cast<std::size_t>(h)]) continue;
    for (const auto &f : kHexaFaces) {
      int key[4];
      for (int i = 0; i < 4; ++i) key[i] = r.hexas[static_cast<std::size_t>(h)][f[i]];
      // The first hexahedron to show a face stores itself under it; the second one finds it there
      // and the two pieces are joined. The two list the corners in different orders, so the map
      // has to match a face whatever the order.
      int other = -1;
      if (hyb_quad_face_index_map_lookup(faces.get(), key, &other) != 0)
        parent[static_cast<std::size_t>(root(h))] = root(other);
      else if (hyb_quad_face_index_map_insert(faces.get(), key, h) == 0)
        return QUORVANE_STATUS_NOMEM;
    }
  }
  int count = 0;
  for (int h = 0; h < nh; ++h) {
    if (r.rejected[static_cast<std::size_t>(h)]) continue;
    // The answer is kept at the root, so the sum over the whole front is made once per piece. This
    // needs the finished unions: a root found during the loop above could still be joined to
    // another.
    signed char &in = inside[static_cast<std::size_t>(root(h))];
    if (in < 0) {
      qv::vec3 c{0, 0, 0};
      for (int i = 0; i < 8; ++i) {
        const hyb_vertex_record &v = r.vertices[static_cast<std::size_t>(r.hexas[static_cast<std::size_t>(h)][i])];
        c += qv::vec3{v.x, v.y, v.z} * 0.125;
      }
      // Over a closed surface the signed solid angles add up to 4 pi in size for a point inside
      // and to 0 for one outside; the limit of 2 pi lies halfway and absorbs rounding. The
      // absolute value makes the surface's orientation irrelevant.
      double angle = 0;
      for (int f = 0; f < front->nbface; ++f) {
        const int *t = front->faces[f].v + kHybFaceVertex;
        auto at = [&](int i) { return qv::vec3{front->verts[t[i]].x, front->verts[t[i]].y, front->verts[t[i]].z}; };
        angle += qv::triangle_solid_angle(c, at(0), at(1), at(2));
      }
      in = std::fabs(angle) > 2 * M_PI ? 1 : 0;
    }
    // Hexahedra rejected earlier were skipped above, so count holds new rejections only and the
    // caller can add it to the number from hyb_hexa_peel.
    if (in == 0) r.rejected[static_cast<std::size_t>(h)] = 1, ++count;
  }
  return count;
}

// M's quadrangles (ref 1) and hexahedra (ref 0) appended to the working
// mesh, a vertex of M created on its first use. The quadrangles already
// there turn first when the orientation word asks. 0, -5.
int append_core(kmesh *k, quorvane_mesh_t *M) {
  int nv = 0, nq = 0, nh = 0;
  quorvane_mesh_get_vertex_count(M, &nv);
  quorvane_mesh_get_quadrangle_count(M, &nq);
  quorvane_mesh_get_hexahedron_count(M, &nh);
  // All the room is reserved before anything changes: when memory runs out here, the counts and
  // the existing quadrangles are as they were.
  if (!kmesh_reserve_vertices(k, static_cast<long long>(k->vertex_count) + nv) ||
      !kmesh_reserve(k->quadrangles, k->quadrangle_capacity,
                     std::max(k->quadrangle_count, k->input_quadrangle_count) + static_cast<long long>(nq)) ||
      !kmesh_reserve(k->hexahedra, k->hexahedron_capacity, static_cast<long long>(k->hexahedron_count) + nh))
    return QUORVANE_STATUS_NOMEM;
  // Swapping corners 1 and 3 turns 0, 1, 2, 3 into 0, 3, 2, 1, the same quadrangle seen from the
  // other side. It must come before the core's quadrangles are appended, which are not to be
  // turned, and before the early return for an empty core.
  if (k->orientation)
    for (int q = 0; q < k->quadrangle_count; ++q) std::swap(k->quadrangles[q].v[kHybFaceVertex + 1], k->quadrangles[q].v[kHybFaceVertex + 3]);
  if (nq == 0 && nh == 0) return 0;
  std::vector<int> mapped;
  try {
    // One entry more than there are vertices, because the numbers of M start at 1; -1 marks a
    // vertex not created yet.
    mapped.assign(static_cast<std::size_t>(nv) + 1, -1);
  } catch (const std::bad_alloc &) {
    return QUORVANE_STATUS_NOMEM;
  }
  // Gives the working-mesh index for a vertex of M. Vertices used by rejected hexahedra alone are
  // not asked for and so not created, nor are the front vertices at the head of M, which its
  // quadrangles and hexahedra do not name.
  auto map = [&](int v) {
    int &m = mapped[static_cast<std::size_t>(v)];
    if (m < 0) {
      double p[3] = {0, 0, 0};
      quorvane_mesh_get_vertex_coordinates(M, v, p);
      m = kmesh_push_vertex(k, 0, p[0], p[1], p[2]);
      k->vertices[m].kind = 2;  // core: the final smoothing leaves it
    }
    return m;
  };
  for (int s = 1; s <= nq; ++s) {
    int q[4] = {0, 0, 0, 0};
    quorvane_mesh_get_quadrangle_vertices(M, s, q);
    const int a = map(q[0]), b = map(q[1]), c = map(q[2]), d = map(q[3]);
    k->quadrangle_count = hyb_set_quad_record(k->quadrangles, k->quadrangle_count, a, b, c, d, 1);
  }
  for (int h = 1; h <= nh; ++h) {
    int e[8] = {0, 0, 0, 0, 0, 0, 0, 0}, c[8];
    quorvane_mesh_get_hexahedron_vertices(M, h, e);
    for (int i = 0; i < 8; ++i) c[i] = map(e[i]);
    k->hexahedron_count =
        hyb_set_hexa_record(k->hexahedra, k->hexahedron_count, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], 0);
  }
  return 0;
}

}  // namespace

// A null argument brings the real table back. hyb_hexa_mesher_run reads the pointer once, so a run
// already started goes on with the table it has.
void hyb_hexa_entries_set(const hyb_hexa_entries *entries) { entries_in_use.store(entries ? entries : &kRealEntries); }

// The argument is ignored: the same number goes to buildnachos however many items there are.
int hyb_hexcore_grid_cells(int) { return 1000000; }

// Message callback of the hexa session; user is the parameter block given to set_message_callback.
// It prints when verbose is above 10, but its lasting effect is to clear the captured flags, which
// hyb_hexcore_compute reads after the run. It returns 0 for each message, errors included.
quorvane_status_t hyb_hexa_message_relay(quorvane_message_t *message, void *user) {
  auto *p = static_cast<hyb_hexcore_params *>(user);
  int code = 0;
  const char *text = "";
  quorvane_message_get_number(message, &code);
  quorvane_message_get_description(message, &text);
  if (!text) text = "";
  const bool loud = p->verbose > 10;
  if (code == 0) {
    if (loud) {
      // The carriage return lets a progress text overwrite the one before; with no newline to push
      // it out, the output must be flushed.
      std::printf("\r%s", text);
      std::fflush(stdout);
    }
  } else if (code < 0) {
    if (loud) {
      // The last six digits are the message number proper: -5001234 is shown as 1234, while the
      // QVMESSAGE line below prints the code whole.
      std::printf("qv-hybrid ERROR %i : %s", (-code) % 1000000, text);
      int ni = 0, nr = 0;
      quorvane_message_get_integer_data_count(message, &ni);
      quorvane_message_get_real_data_count(message, &nr);
      std::printf("QVMESSAGE %i ", code);
      std::printf(" %i", ni);
      for (int i = 1; i <= ni; ++i) {
        int v = 0;
        quorvane_message_get_integer_data(message, i, i, &v);
        std::printf(" %i", v);
      }
      std::printf(" %i", nr);
      for (int i = 1; i <= nr; ++i) {
        double v = 0;
        quorvane_message_get_real_data(message, i, i, &v);
        std::printf(" %f", v);
      }
      std::printf(" \n");
    }
  } else {
    const int m = code % 1000000;
    if (loud && m != 5200) std::printf("qv-hybrid WARNING %i : %s", m, text);
    // This test must stay outside the verbosity check, since the recovery choice depends on it.
    // 8302 clears the subdomain flag alone, 8301 both flags; a code such as 7008302 counts as
    // 8302.
    if (m == 8302 || m == 8301) {
      if (loud) std::printf("qv-hybrid WARNING %i : %s", m, text);
      p->subdomains_captured = 0;
      if (m == 8301) p->geometry_captured = 0;
    }
  }
  return 0;
}

// Makes a mesh that does not depend on the one given, which hyb_hexa_mesher_run hands back to its
// session before deleting it. It copies vertices, edges, triangles, quadrangles and hexahedra with
// their tags, and no other element kind. The caller owns the result; null means that a creation or
// a count setting failed.
quorvane_mesh_t *hyb_mesh_copy_in_memory(quorvane_context_t *context, quorvane_mesh_t *mesh) {
  quorvane_mesh_t *out = quorvane_mesh_new_in_memory(context);
  if (!out) return nullptr;
  int n = 0;
  quorvane_mesh_get_vertex_count(mesh, &n);
  if (quorvane_mesh_set_vertex_count(out, n) != 0) {
    quorvane_mesh_delete(out);
    return nullptr;
  }
  for (int i = 1; i <= n; ++i) {
    double xyz[3] = {0, 0, 0};
    int tag = 0;
    quorvane_mesh_get_vertex_coordinates(mesh, i, xyz);
    quorvane_mesh_set_vertex_coordinates(out, i, xyz);
    // A tag is written only when the getter reports success, so an item without one is left
    // without one.
    if (quorvane_mesh_get_vertex_tag(mesh, i, &tag) == 0) quorvane_mesh_set_vertex_tag(out, i, &tag);
  }
  auto copy = [&](auto count_get, auto count_set, auto vertices_get, auto vertices_set, auto tag_get, auto tag_set) {
    int c = 0;
    count_get(mesh, &c);
    if (count_set(out, c) != 0) return false;
    for (int i = 1; i <= c; ++i) {
      // Eight slots hold the widest element copied, the hexahedron; the smaller kinds use the
      // first ones.
      int v[8] = {0, 0, 0, 0, 0, 0, 0, 0}, tag = 0;
      vertices_get(mesh, i, v);
      vertices_set(out, i, v);
      if (tag_get(mesh, i, &tag) == 0) tag_set(out, i, &tag);
    }
    return true;
  };
  const bool ok =
      copy(quorvane_mesh_get_edge_count, quorvane_mesh_set_edge_count, quorvane_mesh_get_edge_vertices,
           quorvane_mesh_set_edge_vertices, quorvane_mesh_get_edge_tag, quorvane_mesh_set_edge_tag) &&
      copy(quorvane_mesh_get_triangle_count, quorvane_mesh_set_triangle_count, quorvane_mesh_get_triangle_vertices,
           quorvane_mesh_set_triangle_vertices, quorvane_mesh_get_triangle_tag, quorvane_mesh_set_triangle_tag) &&
      copy(quorvane_mesh_get_quadrangle_count, quorvane_mesh_set_quadrangle_count,
           quorvane_mesh_get_quadrangle_vertices, quorvane_mesh_set_quadrangle_vertices,
           quorvane_mesh_get_quadrangle_tag, quorvane_mesh_set_quadrangle_tag) &&
      copy(quorvane_mesh_get_hexahedron_count, quorvane_mesh_set_hexahedron_count,
           quorvane_mesh_get_hexahedron_vertices, quorvane_mesh_set_hexahedron_vertices,
           quorvane_mesh_get_hexahedron_tag, quorvane_mesh_set_hexahedron_tag);
  if (!ok) {
    quorvane_mesh_delete(out);
    return nullptr;
  }
  return out;
}

// Runs one hexa session over the front and returns an in-memory copy of its mesh, owned by the
// caller, or null on failure. The vertices receive sizes from the front's edges unless the core is
// cartesian. subdomains_captured is set again here, but geometry_captured is not, so the caller
// must have set it.
quorvane_mesh_t *hyb_hexa_mesher_run(quorvane_context_t *context, const hyb_front *front, hyb_hexcore_params *p) {
  p->subdomains_captured = 1;
  std::vector<double> sizes;
  try {
    // At least one element, so that sizes.data() can be handed on even for an empty front.
    sizes.assign(static_cast<std::size_t>(front->nbvert > 0 ? front->nbvert : 1), 0.0);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
  double geo_min = 0, geo_max = 0;
  const int n = kmesh_vertex_edge_length_range(front, sizes.data(), &geo_min, &geo_max);
  if (n < 0) return nullptr;
  if (p->verbose > 11) {
    std::printf("geo hmin : %f\n", geo_min);
    std::printf("geo hmax : %f\n", geo_max);
    std::printf("user hmin : %f\n", p->min_size);
    std::printf("user hmax : %f\n", p->max_size);
  }
  // A positive user size wins over the measured one. With a user max of 1, no user min and a
  // shortest edge of 2, used_min starts at 2 and is brought down to 1 below; a min given by the
  // user is not lowered.
  const double used_max = p->max_size > 0 ? p->max_size : geo_max;
  double used_min = p->min_size > 0 ? p->min_size : geo_min;
  // A shortest front edge above the user's max size would make the octree
  // ignore that max and build cells of the front's size: the max holds.
  if (p->min_size <= 0 && used_max > 0 && used_min > used_max) used_min = used_max;
  if (p->verbose > 11) {
    std::printf("used hmin : %f\n", used_min);
    std::printf("used hmax : %f\n", used_max);
  }
  const hyb_hexa_entries &x = hexa();
  quorvane_hexa_session_t *session = x.session_new(context);
  if (!session) return nullptr;
  x.session_set_banner(session, 0);
  // The session keeps p for its messages, so the parameter block must outlive the session.
  x.set_message_callback(session, hyb_hexa_message_relay, p);
  // The support of the size map and the callback mesh over the front,
  // deleted with the map at the end of the call.
  mesh_ptr support(quorvane_mesh_new(context)), surface(quorvane_mesh_new(context));
  size_user user{n, front, sizes.data()};
  quorvane_sizemap_t *map = nullptr;
  quorvane_mesh_t *result = nullptr, *m = nullptr;
  // The common exit once the session exists. The order counts: the session gets its mesh back
  // before it is deleted, and the map goes after the session that used it. The two callback meshes
  // are released last, when the function returns. The result is null unless the copy at the end
  // was made.
  auto finish = [&]() {
    if (m) x.regain_mesh(session, m);
    x.session_delete(session);
    if (map) quorvane_sizemap_delete(map);
    return result;
  };
  if (!support || !surface) return finish();
  // The surface mesh holds no data of its own: its callbacks read the front when asked, so the
  // front must stay alive and unchanged until the session is gone.
  void *front_user = const_cast<hyb_front *>(front);
  quorvane_mesh_set_get_vertex_count(surface.get(), front_vertex_count, front_user);
  quorvane_mesh_set_get_vertex_tag(surface.get(), front_vertex_tag, front_user);
  quorvane_mesh_set_get_vertex_coordinates(surface.get(), front_vertex_coordinates, front_user);
  quorvane_mesh_set_get_triangle_count(surface.get(), front_triangle_count, front_user);
  quorvane_mesh_set_get_triangle_vertices(surface.get(), front_triangle_vertices, front_user);
  quorvane_mesh_set_get_triangle_tag(surface.get(), front_triangle_tag, front_user);
  x.set_surface_mesh(session, surface.get());
  char value[64];
  // A cartesian core has one cell size, so min and max are both set to the global physical size
  // and no size map is built.
  if (p->cartesian) {
    x.set_param(session, "element_generation", "cartesian");
    real_text(value, sizeof value, p->global_physical_size);
    x.set_param(session, "min_size", value);
    x.set_param(session, "max_size", value);
  } else {
    quorvane_mesh_set_get_vertex_count(support.get(), sized_vertex_count, &user);
    quorvane_mesh_set_get_vertex_coordinates(support.get(), sized_vertex_coordinates, &user);
    map = quorvane_sizemap_new(support.get(), QUORVANE_SIZEMAP_TYPE_ISO_MESH_VERTEX,
                               reinterpret_cast<quorvane_sizemap_fn>(vertex_size), &user);
    if (!map || x.set_sizemap(session, map) != 0) return finish();
    real_text(value, sizeof value, used_min);
    x.set_param(session, "min_size", value);
    // With neither a user max nor a measured one there is no value to give, and the parameter is
    // left unset.
    if (used_max > 0) {
      real_text(value, sizeof value, used_max);
      x.set_param(session, "max_size", value);
    }
  }
  x.set_param(session, "compute_ridges", "yes");
  x.set_param(session, "tags", "clear");
  x.set_param(session, "flatten_hexa_sides", "yes");
  x.set_param(session, "verbose", p->verbose > 10 ? "10" : "0");
  std::snprintf(value, sizeof value, "%d", p->threads);
  x.set_param(session, "max_number_of_threads", value);
  x.set_param(session, "components", "all");
  // The copy must be made before finish returns m to the session.
  if (x.compute_volume_mesh(session) == 0 && x.get_mesh(session, &m) == 0 && m) result = hyb_mesh_copy_in_memory(context, m);
  return finish();
}

// Boxes that merely touch count as overlapping: [0, 1] and [1, 2] meet at 1. The test is written
// as a negated condition so that a NaN bound gives no overlap.
bool hyb_hexcore_boxes_overlap(const double a[6], const double b[6]) {
  for (int x = 0; x < 3; ++x)
    if (!(a[x] <= b[3 + x] && b[x] <= a[3 + x])) return false;
  return true;
}

// Peels the hexahedra inwards, layer by layer, from the quadrangles of the result, and returns the
// number rejected or a negative status. Two hexahedra are neighbours when they share a vertex. In
// a block of 5 x 5 x 5 with its whole surface in quads, layer 1 has 98 hexahedra, layer 2 has 26
// and layer 3 the last one. rejected needs one entry per hexahedron, set to 0 beforehand, since
// untested ones are not written.
int hyb_hexa_peel(quorvane_hybrid_session_t *s, hyb_hexcore_result *r, int *rejected) {
  const int nh = static_cast<int>(r->hexas.size());
  if (nh == 0) return 0;
  std::vector<int> current, remaining, in_layer, counter;
  try {
    in_layer.assign(static_cast<std::size_t>(nh), 0);
    // Marks vertices: first those of the quadrangles, with 1, later those of the layers already
    // handled, with any positive number. It is not reset between layers.
    counter.assign(r->vertices.size(), 0);
    for (const auto &q : r->quads)
      for (int v : q) counter[static_cast<std::size_t>(v)] = 1;
    for (int h = 0; h < nh; ++h) {
      bool touches = false;
      for (int i = 0; i < 8; ++i) touches = touches || counter[static_cast<std::size_t>(r->hexas[h][i])] == 1;
      (touches ? current : remaining).push_back(h);
      in_layer[static_cast<std::size_t>(h)] = touches;
    }
  } catch (const std::bad_alloc &) {
    return QUORVANE_STATUS_NOMEM;
  }
  int count = 0, layer = 1;
  for (;;) {
    for (int h : current) {
      const int reject = reject_test(*r, h);
      // The outermost layer goes whatever the test says; from layer 2 on the test alone decides.
      rejected[h] = reject || layer <= 1 ? 1 : 0;
      count += rejected[h];
    }
    hyb_send_progress(s, layer);
    if (remaining.empty()) break;
    // The next layer: the remaining hexahedra touching the current one.
    for (int h : current)
      for (int i = 0; i < 8; ++i) ++counter[static_cast<std::size_t>(r->hexas[h][i])];
    // The list is copied because the loop below refills remaining while it goes through the old
    // one.
    std::vector<int> copy;
    try {
      copy = remaining;
    } catch (const std::bad_alloc &) {
      return QUORVANE_STATUS_NOMEM;
    }
    current.clear(), remaining.clear();
    for (int h : copy) {
      bool touches = false;
      for (int i = 0; i < 8; ++i) touches = touches || counter[static_cast<std::size_t>(r->hexas[h][i])] > 0;
      in_layer[static_cast<std::size_t>(h)] = touches;
      (touches ? current : remaining).push_back(h);
    }
    // Deeper than layer 100: kept untested.
    if (layer++ > 99) break;
  }
  return count;
}

// Fills M with the front vertices as 1 to nf, the result's vertices from nf + 1 on, the front's
// triangles, the kept hexahedra and the quadrangles around them. rejected_count must equal the
// number of nonzero entries in rejected, since the hexahedron count is set from it in advance.
int hyb_hexcore_write_kept(const hyb_hexcore_result *r, const int *rejected, int rejected_count, quorvane_mesh_t *M,
                           const hyb_front *front) {
  const int nf = front->nbvert, nr = static_cast<int>(r->vertices.size()), nh = static_cast<int>(r->hexas.size());
  if (quorvane_mesh_set_vertex_count(M, nf + nr) != 0 || quorvane_mesh_set_triangle_count(M, front->nbface) != 0 ||
      quorvane_mesh_set_hexahedron_count(M, nh - rejected_count) != 0)
    return QUORVANE_STATUS_NOMEM;
  for (int i = 0; i < nf; ++i) {
    const double xyz[3] = {front->verts[i].x, front->verts[i].y, front->verts[i].z};
    quorvane_mesh_set_vertex_coordinates(M, i + 1, xyz);
  }
  for (int i = 0; i < nr; ++i) {
    const hyb_vertex_record &v = r->vertices[static_cast<std::size_t>(i)];
    const double xyz[3] = {v.x, v.y, v.z};
    quorvane_mesh_set_vertex_coordinates(M, nf + i + 1, xyz);
  }
  for (int f = 0; f < front->nbface; ++f) {
    int t[3];
    for (int c = 0; c < 3; ++c) t[c] = front->faces[f].v[kHybFaceVertex + c] + 1;
    quorvane_mesh_set_triangle_vertices(M, f + 1, t);
  }
  const int kept = nh - rejected_count;
  // With nothing kept no table is made, so a null table is an error only when kept is positive.
  std::unique_ptr<hyb_quad_face_table, void (*)(hyb_quad_face_table *)> table(
      kept > 0 ? hyb_quad_face_table_new(static_cast<int>(std::min<long long>(6LL * kept, INT_MAX / 2))) : nullptr,
      hyb_quad_face_table_free);
  if (kept > 0 && !table) return QUORVANE_STATUS_NOMEM;
  // A result vertex's tag counts the rejected hexahedra around it.
  std::vector<int> around;
  try {
    around.assign(static_cast<std::size_t>(nr), 0);
  } catch (const std::bad_alloc &) {
    return QUORVANE_STATUS_NOMEM;
  }
  const int core = 3;
  for (int h = 0, next = 0; h < nh; ++h) {
    int w[8];
    // With nf = 100, result vertex 0 becomes number 101 of M.
    for (int i = 0; i < 8; ++i) w[i] = nf + r->hexas[static_cast<std::size_t>(h)][i] + 1;
    if (rejected[h]) {
      for (int i = 0; i < 8; ++i) ++around[static_cast<std::size_t>(w[i] - nf - 1)];
      continue;
    }
    quorvane_mesh_set_hexahedron_vertices(M, ++next, w);
    quorvane_mesh_set_hexahedron_tag(M, next, &core);
    // A face shared by two kept hexahedra is put in by the first and taken out by the second, so
    // what remains in the table has a kept hexahedron on one side only.
    for (const auto &f : kHexaFaces)
      if (hyb_quad_face_table_toggle(table.get(), w[f[0]], w[f[1]], w[f[2]], w[f[3]]) != 0) return QUORVANE_STATUS_NOMEM;
  }
  for (int i = 0; i < nr; ++i) quorvane_mesh_set_vertex_tag(M, nf + i + 1, &around[static_cast<std::size_t>(i)]);
  // The number of quadrangles is known only now, after the last toggle. The keys already carry the
  // numbering of M, so they are written without a shift.
  const int nq = table ? table->count : 0;
  if (quorvane_mesh_set_quadrangle_count(M, nq) != 0) return QUORVANE_STATUS_NOMEM;
  for (int q = 1; q <= nq; ++q) quorvane_mesh_set_quadrangle_vertices(M, q, hyb_quad_face_key(table.get(), q));
  return 0;
}

// Returns 1 when M holds a core, 0 when there is none to use and a negative status on failure.
// Control runs from the hexa mesher through the working copy, the grid of items, the peeling and
// the removal of outside pieces to the writing of M. source and all it points to must live until
// the return.
int hyb_hexcore_compute(quorvane_hybrid_session_t *s, const hyb_front *front, quorvane_mesh_t *M,
                        const nachos_source *source, hyb_hexcore_params *params) {
  // In the inner context: the hexa session prints no banner and polls the
  // hybrid session's interrupt callback.
  quorvane_context_t *inner = hyb_inner_context(s);
  mesh_ptr mesh(inner ? hyb_hexa_mesher_run(inner, front, params) : nullptr);
  // A failed hexa run is reported as no core, not as an error status.
  if (!mesh) return 0;
  // Forcing recovery overrides what the relay found: both flags are cleared, so the code below
  // behaves as if the octree had missed the geometry and the subdomains.
  if (s->force_subdomain_recovery) {
    if (s->verbose > 9) hyb_send_message(s, 0, "      ** force subdomain recovery \n");
    params->subdomains_captured = params->geometry_captured = 0;
    s->recover_principal_component = 1;
  } else {
    s->recover_principal_component = params->subdomains_captured && params->geometry_captured ? 0 : 1;
  }
  std::unique_ptr<hyb_hexcore_result> r;
  try {
    r.reset(new hyb_hexcore_result);
    int nv = 0, nq = 0, nh = 0;
    quorvane_mesh_get_vertex_count(mesh.get(), &nv);
    quorvane_mesh_get_quadrangle_count(mesh.get(), &nq);
    quorvane_mesh_get_hexahedron_count(mesh.get(), &nh);
    r->vertices.resize(static_cast<std::size_t>(nv));
    for (int i = 1; i <= nv; ++i) {
      double xyz[3] = {0, 0, 0};
      quorvane_mesh_get_vertex_coordinates(mesh.get(), i, xyz);
      hyb_vertex_record &v = r->vertices[static_cast<std::size_t>(i - 1)];
      v.x = xyz[0], v.y = xyz[1], v.z = xyz[2], v.link = -1;
    }
    // A face or element naming no vertex makes the result unusable.
    bool sound = true;
    for (int i = 1; i <= nq; ++i) {
      int c[4] = {0, 0, 0, 0};
      quorvane_mesh_get_quadrangle_vertices(mesh.get(), i, c);
      // The corner is checked as a 1-based number and then lowered to an index, even when the
      // check fails; the hexahedra are read the same way.
      for (int &v : c) sound = sound && v >= 1 && v <= nv, --v;
      r->quads.push_back({c[0], c[1], c[2], c[3]});
    }
    for (int i = 1; i <= nh; ++i) {
      int c[8] = {0, 0, 0, 0, 0, 0, 0, 0}, tag = 0;
      quorvane_mesh_get_hexahedron_vertices(mesh.get(), i, c);
      quorvane_mesh_get_hexahedron_tag(mesh.get(), i, &tag);
      std::array<int, 9> e{};
      for (int j = 0; j < 8; ++j) sound = sound && c[j] >= 1 && c[j] <= nv, e[j] = c[j] - 1;
      e[8] = tag;
      r->hexas.push_back(e);
    }
    r->rejected.assign(static_cast<std::size_t>(nh), 0);
    // Without hexahedra the peeling returns before it looks at the quadrangles, whose indices may
    // be out of range, and the function ends with 0.
    if (!sound) r->hexas.clear(), r->rejected.clear();
  } catch (const std::bad_alloc &) {
    return QUORVANE_STATUS_NOMEM;
  }
  // The mesher's mesh is no longer needed and is released before the grid is built.
  mesh.reset();
  r->subdomains_captured = params->subdomains_captured;
  r->geometry_captured = params->geometry_captured;
  r->use_subdomain_recovery = s->use_subdomain_recovery;
  r->cartesian = s->cartesian_core;
  r->source = source;
  if (!params->subdomains_captured || !params->geometry_captured) {
    hyb_send_message(s, 8005891,
                     "the octree was not enough refined to capture the geometry and/or the internal subdomains. \n");
    if (s->use_subdomain_recovery) {
      if (s->verbose > 9) hyb_send_message(s, 0, "      ** incorrect hex subdomain/geom, use heavy sd p0 recovery \n");
      int located = 0;
      // r takes the locator over and deletes it at the end. If it is null, reject_test treats the
      // corners it would locate as outside.
      r->locator = hyb_input_boundary_session(s, &located);  // its status is not looked at
    } else if (s->verbose > 9) {
      hyb_send_message(s, 0, "      ** incorrect hex subdomain/geom, use standard sd recovery \n");
    }
  }
  r->grid = buildnachos(source, hyb_hexcore_grid_cells);
  if (!r->grid || hyb_nachos_fill(r->grid) != 0) return QUORVANE_STATUS_NOMEM;
  // Peeling must come first: it removes the hexahedra near the items, and the regions on the two
  // sides of the surface can then fall into separate pieces for reject_outside_pieces to judge.
  int n = hyb_hexa_peel(s, r.get(), r->rejected.data());
  if (n < 0) return n;
  const int outside = reject_outside_pieces(front, *r);
  if (outside < 0) return outside;
  n += outside;
  r->rejected_count = n;
  // Covers the case where all were rejected and the case where there were none, 0 >= 0.
  if (n >= static_cast<int>(r->hexas.size())) return 0;
  const int written = hyb_hexcore_write_kept(r.get(), r->rejected.data(), n, M, front);
  return written != 0 ? written : 1;
}

// Builds the front and the items to avoid, has the core computed and appends it to k. Returns 0
// when a core was added, -1 when there was none and another negative status on failure.
int hyb_hexcore_fill(quorvane_hybrid_session_t *s, kmesh *k) {
  mesh_ptr M(quorvane_mesh_new_in_memory(s->context));
  if (!M) return QUORVANE_STATUS_NOMEM;
  std::unique_ptr<hyb_front, void (*)(hyb_front *)> front(
      hyb_front_new_split_quads(k->input_triangle_count, k->input_quadrangle_count, k->input_triangles,
                                k->input_quadrangles, k->vertex_count, k->vertices),
      hyb_front_free);
  if (!front) return QUORVANE_STATUS_NOMEM;
  char path[4096];
  if (kmesh_debug_path(k, "hexcore_input_surface_hybridbg.mesh", path, sizeof path))
    hyb_front_write_layers(front.get(), path);
  // The items the hexahedra must keep away from.
  gradation_state gradation{front.get(), s->global_physical_size, s->gradation, std::log(s->gradation), {}};
  // Just one of three item sets is used: the layer elements with the input faces, the front faces
  // widened by gradation, or the front faces with their tight boxes. The source holds bare
  // pointers to k, gradation or front, which live in this function or its caller.
  nachos_source source{};
  if (k->hexahedron_count != 0) {
    source = nachos_source{k, k->hexahedron_count + k->input_triangle_count + k->input_quadrangle_count, kmesh_bounds,
                           kmesh_item_box};
  } else if (s->cartesian_core) {
    try {
      gradation.sizes.assign(static_cast<std::size_t>(front->nbvert > 0 ? front->nbvert : 1), 0.0);
    } catch (const std::bad_alloc &) {
      return QUORVANE_STATUS_NOMEM;
    }
    // Required by the call but not used afterwards; only the sizes per vertex matter here.
    double lo = 0, hi = 0;
    if (kmesh_vertex_edge_length_range(front.get(), gradation.sizes.data(), &lo, &hi) < 0) return QUORVANE_STATUS_NOMEM;
    source = nachos_source{&gradation, front->nbface, gradation_bounds, gradation_face_box};
  } else {
    source = nachos_source{
        front.get(), front->nbface,
        [](double out[6], const void *d) { hyb_grid_box_front(out, static_cast<const hyb_front *>(d)); },
        [](double out[6], int i, const void *d) { hyb_grid_box_face_tight(out, i, static_cast<const hyb_front *>(d)); }};
  }
  if (s->verbose > 4) {
    hyb_send_message(s, 0, "  -- Compute hexcore\n");
    hyb_send_message(s, 0, "      ** using octree kernel\n");
  }
  // The last two values start the captured flags at 1; the relay or a forced recovery can clear
  // them.
  hyb_hexcore_params params{s->max_number_of_threads, s->min_size, s->max_size, s->global_physical_size,
                            s->cartesian_core, s->verbose, 1, 1};
  const int computed = hyb_hexcore_compute(s, front.get(), M.get(), &source, &params);
  // On an error status k is left untouched, its quadrangles included.
  if (computed < 0) return computed;
  const int status = computed == 1 ? 0 : -1;
  if (kmesh_extra_debug_path(k, "hexcore-test.mesh", path, sizeof path)) quorvane_mesh_write_mesh(M.get(), path);
  // Frees the front before the working mesh grows. gradation, and source when it refers to the
  // front, point to freed memory from here on and must not be used again.
  front.reset();
  // A failed run appends nothing (the existing quadrangles are still
  // turned when the orientation word asks).
  const int appended = append_core(k, M.get());
  // A failure to append takes precedence over the status of the computation.
  return appended != 0 ? appended : status;
}
