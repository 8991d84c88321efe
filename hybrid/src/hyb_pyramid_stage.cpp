// The pyramid stage and the final check of pyramids against tetrahedra.

#include "hybrid/src/hyb_pyramid_stage.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>

#include "common/numerics/vec.h"
#include "hybrid/kernel/checks/hyb_checks.h"
#include "hybrid/kernel/containers/hyb_tables.h"
#include "hybrid/kernel/grid/hyb_nachos.h"
#include "hybrid/kernel/pyramids/hyb_pyramid_apex.h"
#include "hybrid/src/hyb_messages.h"
#include "quorvane/alloc.h"
#include "quorvane/status.h"

namespace {

// Exactly 0.97 is not warped: step 1 takes values strictly below it and step 2 takes the rest.
constexpr double kWarped = 0.97;  // planarity below which a quadrangle goes first

// These deleters let unique_ptr own the kernel's C-style objects, so each early return on a failed
// allocation releases what was built up to that point.
struct front_deleter {
  void operator()(hyb_front *f) const { hyb_front_free(f); }
};
struct kmesh_deleter {
  void operator()(kmesh *k) const { kmesh_free(k); }
};
struct grid_deleter {
  void operator()(nachos *g) const { hyb_nachos_free(g); }
};
struct table_deleter {
  void operator()(hyb_tri_face_table *t) const { hyb_tri_face_table_free(t); }
};

// Asks for at least one element, so a null result means memory ran out even when the mesh has no
// quadrangles and n is 0.
template <class T>
T *allocate(long long n) {
  return static_cast<T *>(quorvane_calloc(static_cast<std::size_t>(n > 0 ? n : 1), sizeof(T)));
}

qv::vec3 at(const hyb_vertex_record &r) { return {r.x, r.y, r.z}; }

// The stage's walk over one front: the grid, its source and the
// quadrangle scratch.
struct pyramid_walk {
  // The pointers here are borrowed: hyb_pyramid_run owns the front, the grid and the planarity
  // array, its caller owns the copy, and the walk frees nothing.
  quorvane_hybrid_session_t *session;
  kmesh *copy;
  hyb_front *front;
  nachos_source source;
  nachos *grid;
  // One value per quadrangle, written in step 1 and read in step 2 to tell which quadrangles step
  // 1 has already capped.
  double *planarity;
  double bound;       // height bound H
  int first_vertex;   // F0: front vertices before the stage
};

// m(face): the smallest |fold| over the quadrangle's four edges.
double smallest_fold(const hyb_front *front, int f) {
  // Starting at infinity makes the first edge's value win, and fabs drops the sign, so a fold of
  // -0.2 counts as smaller than one of 0.3.
  double m = std::numeric_limits<double>::infinity();
  for (int k = 0; k < 4; ++k) m = std::fmin(m, std::fabs(hyb_front_edge_fold(front, f, k)));
  return m;
}

// The copy's last four triangles into the front, newest first, each
// registered in the grid.
int push_side_triangles(pyramid_walk &w) {
  const kmesh *c = w.copy;
  // Relies on the cap having just appended its four triangles at the end of the copy's list;
  // anything appended in between would send the wrong faces to the front.
  for (int t = c->triangle_count - 1; t >= c->triangle_count - 4; --t) {
    hyb_face_record r{};
    const int *v = c->triangles[t].v + kHybFaceVertex;
    hyb_set_triangle_record(&r, 0, v[0], v[1], v[2], c->triangles[t].v[kHybFaceRef]);
    r.v[kHybFaceKind] = 3;
    r.v[kHybFaceVertex + 3] = -1;
    if (hyb_front_push_face(w.front, &r) != 0) return QUORVANE_STATUS_NOMEM;
    // The grid is told the index nbface - 1, the face pushed one line above, so the push has to
    // come first. Later conflict checks and apex searches find the new sides through this entry.
    if (hyb_grid_insert_box(w.grid, w.front->nbface - 1) != 0) return QUORVANE_STATUS_NOMEM;
  }
  return 0;
}

// A new apex vertex for quadrangle q in the copy and the front; a placed
// apex (not a fallback) is marked shareable through its remap word q + 1.
int cap_with_new_apex(pyramid_walk &w, int q, const hyb_vertex_record &apex, bool placed) {
  // The copy and the front each gain one vertex here and have to stay in step: the side triangles
  // carry the copy's vertex numbers into the front, and a shared apex found in the front is later
  // passed to the copy by the same number.
  if (kmesh_cap_quad_with_new_apex(w.copy, q, apex.x, apex.y, apex.z, apex.remap) != 0) return QUORVANE_STATUS_NOMEM;
  hyb_vertex_record r{};
  r.x = apex.x, r.y = apex.y, r.z = apex.z;
  r.link = -1;
  r.ref = apex.remap;
  // The added 1 keeps quadrangle 0 distinguishable from the 0 that marks a fallback;
  // sharing_candidate skips every vertex whose remap is not positive.
  r.remap = placed ? q + 1 : 0;
  if (hyb_front_push_vertex(w.front, &r) < 0) return QUORVANE_STATUS_NOMEM;
  return push_side_triangles(w);
}

// Goes straight to stdout instead of through the session's messages. The caller carries on
// afterwards and caps the quadrangle with the apex record as hyb_pyramid_place_apex left it.
void fallback_notice(int q) {
  std::printf("elem : %i point problematique, on passe a l'element suivant \n", q);
  std::fflush(stdout);
  std::printf("cas par defaut echec \n");
  std::fflush(stdout);
}

// The nearest shareable apex of this stage within r of the apex, among
// the triangles of the apex's (clamped) cell; -1 none.
int sharing_candidate(pyramid_walk &w, const hyb_vertex_record &apex, double r) {
  const nachos_cell c = hyb_grid_clamped_cell_of_point(w.grid, apex.x, apex.y, apex.z);
  const qv::bucket_grid<3, int> &items = w.grid->items;
  int candidate = -1;
  // Entry 0 ends a cell's chain. Only this one cell is searched, so a nearby apex with no triangle
  // listed in it is not found and the quadrangle gets its own.
  for (std::int32_t e = items.first(hyb_grid_cell_number(w.grid, c)); e != 0; e = items.next(e)) {
    const int g = items.item(e);
    if (!hyb_face_is_triangle(w.front, g)) continue;
    for (int i = 0; i < 3; ++i) {
      const int v = w.front->faces[g].v[kHybFaceVertex + i];
      if (w.front->verts[v].remap <= 0) continue;
      const double d = qv::dist(at(w.front->verts[v]), at(apex));
      // Shrinking r to the distance just found leaves the nearest vertex at the end. The strict
      // comparison keeps the first of two equally near ones and makes it harmless to meet a vertex
      // again through another of its triangles.
      if (d < r) candidate = v, r = d;
    }
  }
  return candidate;
}

// The candidate against the computed apex: no conflict and at most twice
// its quality, with the base in both orders (a pyramid seen from its wrong
// side rates +infinity).
bool candidate_holds(pyramid_walk &w, int q, int m, const hyb_vertex_record &apex) {
  const int b = hyb_front_quad_face(w.front, q);
  int v[4];
  hyb_front_face_vertices(w.front, b, v);
  const hyb_vertex_record *p = w.front->verts;
  const hyb_vertex_record &cand = p[m];
  // The same base walked both ways from v[0]; the apex lies on the proper side for at most one of
  // them.
  const int orders[2][4] = {{v[0], v[3], v[2], v[1]}, {v[0], v[1], v[2], v[3]}};
  for (const auto &o : orders) {
    double corners[4][3];
    for (int i = 0; i < 4; ++i) at(p[o[i]]).store(corners[i]);
    const double a[3] = {cand.x, cand.y, cand.z};
    if (hyb_pyramid_check_conflicts(w.front, &w.source, w.grid, b, o, corners, a, m) != 0) return false;
    const double mine = hyb_pyramid_quality(p[o[0]], p[o[1]], p[o[2]], p[o[3]], cand);
    const double computed = hyb_pyramid_quality(p[o[0]], p[o[1]], p[o[2]], p[o[3]], apex);
    // With a computed quality of 1.5 a candidate passes at 3.0 and fails at 3.1. In the order
    // where the computed apex rates +infinity the comparison is never true, so that order can
    // reject only through the conflict check; a candidate on the wrong side rates +infinity
    // against a finite value and is refused.
    if (mine > 2 * computed) return false;
  }
  return true;
}

void step_progress(quorvane_hybrid_session_t *s, int q, int n, int &reports, double offset) {
  // Widened before multiplying, since q * 100 leaves the range of int once q passes about 21
  // million.
  const int d = static_cast<int>(static_cast<long long>(q) * 100 / n);
  // At most one report a call. With n = 1000 and offset 0, q = 10 gives d = 1 and sends 0.5, then
  // q = 11 to 19 send nothing. Each step covers half of the scale, hence the factor 0.5 and the
  // offset of 50 in step 2.
  if (d > reports) {
    ++reports;
    hyb_send_progress(s, offset + 0.5 * d);
  }
}

int hyb_pyramid_build(pyramid_walk &w) {
  quorvane_hybrid_session_t *s = w.session;
  const int n = w.copy->quadrangle_count;
  if (s->verbose > 4) hyb_send_message(s, 0, "      ** step 1: problematic faces\n");
  int reports = 0;
  for (int q = 0; q < n; ++q) {
    step_progress(s, q, n, reports, 0);
    const int f = hyb_front_quad_face(w.front, q);
    const double p = hyb_front_quad_warp(w.front, f);
    w.planarity[q] = p;
    // The exact complement of the test in step 2, so each quadrangle is capped once, even if its
    // planarity came out as NaN: step 1 then leaves it and step 2 takes it.
    if (!(p < kWarped)) continue;
    hyb_vertex_record apex{};
    const bool placed =
        hyb_pyramid_place_apex(&apex, w.front, &w.source, w.grid, q, w.bound, smallest_fold(w.front, f)) == 1;
    if (!placed) fallback_notice(q);
    const int status = cap_with_new_apex(w, q, apex, placed);
    if (status != 0) return status;
  }
  if (s->verbose > 9) hyb_send_message(s, 0, "      ** step 2: compute pyramid height\n");
  reports = 0;
  for (int q = 0; q < n; ++q) {
    step_progress(s, q, n, reports, 50);
    if (w.planarity[q] < kWarped) continue;
    w.planarity[q] = 0;
    const int f = hyb_front_quad_face(w.front, q);
    hyb_vertex_record apex{};
    const bool placed =
        hyb_pyramid_place_apex(&apex, w.front, &w.source, w.grid, q, w.bound, smallest_fold(w.front, f)) == 1;
    if (!placed) fallback_notice(q);
    int shared = -1;
    // A bound of 0, which a pyra_size of 0 brings about, turns sharing off and gives each
    // quadrangle its own apex.
    if (w.bound > 0) {
      int v[4];
      hyb_front_face_vertices(w.front, f, v);
      double r = 0;
      for (int i = 0; i < 4; ++i) r += qv::dist(at(apex), at(w.front->verts[v[i]]));
      // r is the sum of the four base-to-apex edges, so 0.125 * r is half their mean length: four
      // edges of length 2 give r = 8 and a search radius of 1.
      const int m = sharing_candidate(w, apex, 0.125 * r);
      // Vertices from before the stage can carry a positive remap word too, so the search may
      // return one; the index test refuses it, and the quadrangle then gets its own apex without a
      // second search.
      if (m >= w.first_vertex && candidate_holds(w, q, m, apex)) shared = m;
    }
    int status = 0;
    if (shared >= 0) {
      // No vertex is added on this path, only four triangles, so the vertex numbers of copy and
      // front still agree.
      status = kmesh_cap_quad_with_apex(w.copy, q, shared) != 0 ? QUORVANE_STATUS_NOMEM : push_side_triangles(w);
    } else {
      status = cap_with_new_apex(w, q, apex, placed);
    }
    if (status != 0) return status;
  }
  return 0;
}

}  // namespace

double hyb_pyramid_quality(hyb_vertex_record a, hyb_vertex_record b, hyb_vertex_record c, hyb_vertex_record d,
                           hyb_vertex_record e) {
  const double A[3] = {a.x, a.y, a.z}, B[3] = {b.x, b.y, b.z}, C[3] = {c.x, c.y, c.z}, D[3] = {d.x, d.y, d.z};
  const double E[3] = {e.x, e.y, e.z};
  // The first pair splits the base along the diagonal AC, the second along BD. Taking the worst of
  // both keeps the rating independent of which diagonal a warped base is cut along.
  return std::fmax(std::fmax(hyb_tetra_quality(A, B, C, E), hyb_tetra_quality(A, C, D, E)),
                   std::fmax(hyb_tetra_quality(A, B, D, E), hyb_tetra_quality(B, C, D, E)));
}

kmesh *hyb_pyramid_work_copy(const kmesh *k) {
  std::unique_ptr<kmesh, kmesh_deleter> c(allocate<kmesh>(1));
  if (!c) return nullptr;
  const long long nq = k->quadrangle_count, nt = k->triangle_count, nv = k->vertex_count;
  // The sums are formed in long long because the capacities are int: 600 million quadrangles would
  // need 2.4 billion triangles. The caller sees this refusal as running out of memory.
  if (nv + nq > INT32_MAX || 4 * nq + nt > INT32_MAX) return nullptr;
  c->vertex_capacity = static_cast<int>(nv + nq);
  c->triangle_capacity = static_cast<int>(4 * nq + nt);
  c->quadrangle_capacity = static_cast<int>(nq);
  c->pyramid_capacity = static_cast<int>(nq);
  c->vertices = allocate<hyb_vertex_record>(c->vertex_capacity);
  c->triangles = allocate<hyb_face_record>(c->triangle_capacity);
  c->quadrangles = allocate<hyb_face_record>(nq);
  c->pyramids = allocate<hyb_volume_record>(nq);
  if (!c->vertices || !c->triangles || !c->quadrangles || !c->pyramids) return nullptr;
  // Vertices keep their order, so a number below the original vertex count means the same vertex
  // in both meshes; hyb_pyramid_filling writes base vertices back on that ground.
  for (int v = 0; v < k->vertex_count; ++v) {
    const hyb_vertex_record &r = k->vertices[v];
    c->vertex_count = hyb_add_vertex_record(c->vertices, c->vertex_count, r.remap, r.x, r.y, r.z);
  }
  for (int t = 0; t < k->triangle_count; ++t) {
    const int *v = k->triangles[t].v + kHybFaceVertex;
    c->triangle_count = hyb_set_triangle_record(c->triangles, c->triangle_count, v[0], v[1], v[2],
                                                k->triangles[t].v[kHybFaceRef]);
  }
  for (int q = 0; q < k->quadrangle_count; ++q) {
    const int *v = k->quadrangles[q].v + kHybFaceVertex;
    c->quadrangle_count = hyb_set_quad_record(c->quadrangles, c->quadrangle_count, v[0], v[1], v[2], v[3],
                                              k->quadrangles[q].v[kHybFaceRef]);
  }
  c->debug = k->debug;
  c->debug_dir = k->debug_dir;
  c->orientation = (k->orientation + 1) % 2;
  return c.release();
}

int hyb_pyramid_run(quorvane_hybrid_session_t *s, kmesh *c, double pyra_size) {
  if (c->debug) {
    std::printf("pyra_run debug info\n");
    std::printf("%i %i %i \n", c->triangle_count, c->quadrangle_count, c->vertex_count);
  }
  std::unique_ptr<hyb_front, front_deleter> front(
      hyb_front_new(c->triangle_count, c->quadrangle_count, c->triangles, c->quadrangles, c->vertex_count, c->vertices));
  if (!front) return QUORVANE_STATUS_NOMEM;
  char path[4096];
  if (kmesh_debug_path(c, "pyra_hybridbg.mesh", path, sizeof path)) hyb_front_write_layers(front.get(), path);
  double lo = 0, hi = 0;
  {
    std::unique_ptr<double, decltype(&quorvane_free)> averages(allocate<double>(front->nbvert), quorvane_free);
    if (!averages || kmesh_vertex_edge_length_range(front.get(), averages.get(), &lo, &hi) < 0)
      return QUORVANE_STATUS_NOMEM;
  }
  // An infinite pyra_size leaves the edge length in charge; a smaller finite one caps the height
  // further.
  const double bound = std::fmin(hi, pyra_size);
  if (c->orientation) {
    // Reverses each face while keeping its first vertex: (0, 1, 2, 3) becomes (0, 3, 2, 1). This
    // precedes the adjacency and the grid, so everything computed from the front sees the final
    // vertex order.
    for (int f = 0; f < front->nbface; ++f) {
      int *v = front->faces[f].v + kHybFaceVertex;
      if (hyb_face_is_triangle(front.get(), f))
        std::swap(v[1], v[2]);
      else
        std::swap(v[1], v[3]);
    }
  }
  if (hyb_front_build_adjacency(front.get()) != 0) return QUORVANE_STATUS_NOMEM;
  pyramid_walk w{s, c, front.get(), {}, nullptr, nullptr, bound, front->nbvert};
  // The source records the face count as it stands now; faces made during the stage enter the grid
  // one at a time in push_side_triangles.
  w.source = nachos_source{
      front.get(), front->nbface,
      [](double out[6], const void *data) { hyb_grid_box_front(out, static_cast<const hyb_front *>(data)); },
      [](double out[6], int i, const void *data) { hyb_grid_box_face(out, i, static_cast<const hyb_front *>(data)); }};
  std::unique_ptr<nachos, grid_deleter> grid(buildnachos(&w.source, hyb_grid_cell_count));
  if (!grid || hyb_nachos_fill(grid.get()) != 0) return QUORVANE_STATUS_NOMEM;
  std::unique_ptr<double, decltype(&quorvane_free)> planarity(allocate<double>(c->quadrangle_count), quorvane_free);
  if (!planarity) return QUORVANE_STATUS_NOMEM;
  w.grid = grid.get();
  w.planarity = planarity.get();
  return hyb_pyramid_build(w);
}

int hyb_pyramid_filling(quorvane_hybrid_session_t *s, kmesh *k, double pyra_size) {
  std::unique_ptr<kmesh, kmesh_deleter> c(hyb_pyramid_work_copy(k));
  if (!c) return QUORVANE_STATUS_NOMEM;
  int status = hyb_pyramid_run(s, c.get(), pyra_size);
  if (status != 0) return status;
  const long long np = c->pyramid_count;
  // All growth happens before the first change to the mesh's contents, so the loops below can
  // append without checking and a failure cannot leave the mesh half converted.
  if (!kmesh_reserve(k->triangles, k->triangle_capacity, k->triangle_count + 4 * np) ||
      !kmesh_reserve_vertices(k, k->vertex_count + np) ||
      !kmesh_reserve(k->pyramids, k->pyramid_capacity, k->pyramid_count + np) ||
      !kmesh_reserve(k->hexahedra, k->hexahedron_capacity, k->hexahedron_count + np))
    return QUORVANE_STATUS_NOMEM;
  // Two pyramids of one apex on neighbouring quadrangles share a side:
  // inside the volume, it leaves the cavity's boundary.
  std::unique_ptr<hyb_tri_face_table, table_deleter> sides(hyb_tri_face_table_new(static_cast<int>(4 * np + 1)));
  if (!sides) return QUORVANE_STATUS_NOMEM;
  for (int p = 0; p < c->pyramid_count; ++p) {
    const int *v = c->pyramids[p].v + kHybVolumeVertex;
    for (int i = 0; i < 4; ++i)
      if (hyb_tri_face_table_toggle(sides.get(), v[i], v[(i + 1) % 4], v[4]) != 0) return QUORVANE_STATUS_NOMEM;
  }
  k->quadrangle_count = 0;
  for (int p = 0; p < c->pyramid_count; ++p) {
    const int *v = c->pyramids[p].v + kHybVolumeVertex;
    const int tag = c->pyramids[p].v[kHybVolumeRef];
    int a = v[4];
    // With 100 vertices to start with, the first pyramid using apex 100 pushes it and the count
    // becomes 101; a later pyramid sharing apex 100 finds it below the count and uses it as it is.
    if (a >= k->vertex_count) {
      const hyb_vertex_record &r = c->vertices[a];
      a = kmesh_push_vertex(k, 0, r.x, r.y, r.z);  // apexes come in creation order: the numbers agree
    }
    for (int i = 0; i < 4; ++i) {
      const qv::int_triple key{v[i], v[(i + 1) % 4], v[4]};
      // Sides that were toggled twice are no longer in the table and produce no boundary triangle.
      if (qv::key_set_find(sides.get(), key) != 0)
        k->triangle_count = hyb_set_triangle_record(k->triangles, k->triangle_count, v[i], v[(i + 1) % 4], a, tag);
    }
    k->pyramid_count = hyb_set_pyramid_record(k->pyramids, k->pyramid_count, v[0], v[1], v[2], v[3], a, tag);
    k->hexahedron_count =
        hyb_set_hexa_record(k->hexahedra, k->hexahedron_count, v[0], v[1], v[2], v[3], a, a, a, a, 3);
  }
  return 0;
}

int hyb_check_pyramid_orientation(const kmesh *k) {
  if (k->pyramid_count == 0) return 0;
  // Three buckets per tetrahedron, computed in long long; above 715827882 tetrahedra the count no
  // longer fits an int and the check gives up.
  const long long buckets = 3LL * k->tetrahedron_count;
  if (buckets <= 0 || buckets > INT32_MAX) return QUORVANE_STATUS_NOMEM;
  std::unique_ptr<hyb_tri_face_table, table_deleter> table(hyb_tri_face_table_new(static_cast<int>(buckets)));
  if (!table) return QUORVANE_STATUS_NOMEM;
  for (int p = 0; p < k->pyramid_count; ++p) {
    const int *v = k->pyramids[p].v + kHybVolumeVertex;
    for (int i = 0; i < 4; ++i)
      if (qv::key_set_insert(table.get(), qv::int_triple{v[i], v[(i + 1) % 4], v[4]}) == 0)
        return QUORVANE_STATUS_NOMEM;  // a triple left out would hide an inverted tetrahedron
  }
  // Used for lookup only. The order within a triple does not decide the orientation, which comes
  // from the stored key below.
  static constexpr int kFaces[4][3] = {{0, 1, 2}, {0, 1, 3}, {1, 2, 3}, {2, 0, 3}};
  int errors = 0;
  for (int t = 0; t < k->tetrahedron_count; ++t) {
    const int *v = k->tetrahedra[t].v + kHybVolumeVertex;
    for (const auto &f : kFaces) {
      const int slot = qv::key_set_find(table.get(), qv::int_triple{v[f[0]], v[f[1]], v[f[2]]});
      if (slot == 0) continue;
      // The key holds the side in the order the pyramid gave it, and that order carries the
      // orientation to compare.
      const int *abc = hyb_tri_face_key(table.get(), slot);
      // Positions of A, B, C and the fourth vertex D among t0..t3.
      int pos[4] = {-1, -1, -1, -1}, used = 0;
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
          if (v[j] == abc[i]) pos[i] = j, used |= 1 << j;
      for (int j = 0; j < 4; ++j)
        if (!(used & (1 << j))) pos[3] = j;
      // An odd number of inversions makes (A, B, C, D) an odd permutation of the tetrahedron's own
      // order. For the tetrahedron (5, 6, 7, 8) the stored side (5, 6, 7) gives positions 0 1 2 3
      // and no inversion, while (6, 5, 7) gives 1 0 2 3, one inversion and an error.
      int inversions = 0;
      for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j) inversions += pos[i] > pos[j];
      if (inversions % 2 == 1) {
        ++errors;
        // Leaves the face loop, so a tetrahedron counts once however many of its faces are wrong.
        break;
      }
    }
  }
  return errors > 0 ? -1 : 0;
}
