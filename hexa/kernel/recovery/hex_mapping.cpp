#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

#include "common/numerics/vec.h"
#include "common/plp/plp.h"
#include "hexa/kernel/conform/hex_topology.h"
#include "hexa/kernel/geometry/hex_geometry.h"
#include "hexa/kernel/memory/hex_memory.h"
#include "hexa/kernel/messages/hex_errors.h"
#include "hexa/kernel/messages/hex_messages.h"
#include "hexa/kernel/octree/hex_octree_ops.h"
#include "hexa/kernel/pipeline/hex_timer.h"
#include "hexa/kernel/records/hex_kernel.h"
#include "hexa/kernel/recovery/hex_recovery.h"
#include "hexa/kernel/subdomains/hex_subdomains.h"

namespace {

hex_mapping_entry *entries(hex_kernel *k, std::int32_t n) {
  return static_cast<hex_mapping_entry *>(
      hex_alloc(k, sizeof(hex_mapping_entry) * (static_cast<std::uint64_t>(n) + 1), 0));
}

// The triangle of `list` nearest to p, or null.
hex_triangle *nearest_of(const hex_triangle_node *list, const double *p) {
  hex_triangle *best = nullptr;
  double low = HUGE_VAL;
  for (; list; list = list->next) {
    const double d = hex_point_triangle_distance(p, *list->triangle);
    if (d < low) low = d, best = list->triangle;
  }
  return best;
}

// Twice the area of (a, b, c).
double double_area(const double *a, const double *b, const double *c) {
  double u[3], v[3], n[3];
  hex_vec_sub_points(b, a, u);
  hex_vec_sub_points(c, a, v);
  hex_vec_cross(u, v, n);
  return hex_vec_norm(n);
}

void map_boundary_vertices(hex_kernel *k, hex_mesh *m, hex_mesh *surface) {
  if (m->triangle_mapping) hex_free(k, m->triangle_mapping);
  m->triangle_mapping = entries(k, m->vertex_count);
  m->triangle_mapping_count = 0;
  hex_scratch<hex_hexahedron *> walk(k);
  hex_scratch<hex_vertex *> around(k);
  hex_scratch<std::int32_t> counts(k);
  for (std::int32_t i = 1; i <= m->vertex_count; ++i) {
    hex_vertex *v = &m->vertices[i];
    if (v->kind == 0) continue;
    hex_mapping_entry &e = m->triangle_mapping[++m->triangle_mapping_count];
    e = hex_mapping_entry{};
    e.vertex = i;
    const hex_triangle_node *list = v->octant_triangles;
    if (!list) {
      hex_vertex_neighbours(v, walk, around, counts);
      for (std::int32_t j = 0; j < around.count && !list; ++j) list = around[j]->octant_triangles;
    }
    hex_triangle *start = nearest_of(list, hex_xyz(v));
    if (!start) continue;
    hex_triangle *t = hex_walk_to_point(k, surface, hex_xyz(v), start);
    // The walk stops at ridges and reference changes: never farther than its start.
    double d = hex_point_triangle_distance(hex_xyz(v), *t);
    const double d0 = hex_point_triangle_distance(hex_xyz(v), *start);
    if (d0 < d) t = start, d = d0;
    double p[3];
    hex_project_on_plane(hex_xyz(t->v[0]), hex_xyz(v), t->normal, p);
    const double whole = double_area(hex_xyz(t->v[0]), hex_xyz(t->v[1]), hex_xyz(t->v[2]));
    for (int c = 0; c < 3; ++c)
      e.parameters[c] = whole > 0 ? double_area(p, hex_xyz(t->v[(c + 1) % 3]), hex_xyz(t->v[(c + 2) % 3])) / whole : 0;
    e.element = t->index;
    e.distance = d;
  }
}

// Bilinear parameters of p in the quadrangle c0..c3 (p = c0 + u L + v M
// + u v K), the u v term eliminated against the third coordinate.
void bilinear(const hex_quadrangle &q, const double *p, hex_mapping_entry &e) {
  const double *c0 = hex_xyz(q.v[0]), *c1 = hex_xyz(q.v[1]), *c2 = hex_xyz(q.v[2]), *c3 = hex_xyz(q.v[3]);
  double L[3], M[3], K[3], D[3];
  for (int a = 0; a < 3; ++a)
    L[a] = c1[a] - c0[a], M[a] = c3[a] - c0[a], K[a] = c0[a] - c1[a] + c2[a] - c3[a], D[a] = p[a] - c0[a];
  const double a11 = L[0] * K[2] - L[2] * K[0], a12 = M[0] * K[2] - M[2] * K[0], b1 = D[0] * K[2] - D[2] * K[0];
  const double a21 = L[1] * K[2] - L[2] * K[1], a22 = M[1] * K[2] - M[2] * K[1], b2 = D[1] * K[2] - D[2] * K[1];
  const double det = a11 * a22 - a12 * a21;
  double u, v;
  if (det == 0) {
    const double ll = hex_vec_dot(L, L), mm = hex_vec_dot(M, M);
    u = ll > 0 ? hex_vec_dot(D, L) / ll : 0;
    v = mm > 0 ? hex_vec_dot(D, M) / mm : 0;
  } else {
    u = (b1 * a22 - a12 * b2) / det;
    v = (a11 * b2 - a21 * b1) / det;
  }
  e.parameters[0] = u, e.parameters[1] = v, e.parameters[2] = 0;
  double image[3];
  for (int a = 0; a < 3; ++a) image[a] = c0[a] + u * L[a] + v * M[a] + u * v * K[a];
  e.distance = hex_vec_distance(p, image);
}

// Each input vertex takes the nearest boundary quadrangle among those
// whose corners' octants hold one of its triangles, a strictly nearer one
// replacing and the lower number winning a tie: the quadrangles' serial
// order, so that the table does not depend on the thread count.
struct quad_mapping_run {
  hex_mesh *m;
  const hex_vertex *first;  // the input surface's vertex 1
  std::int32_t n;           // input vertices
  // Per input vertex: the quadrangle that last examined it. Two workers
  // racing on one only make it examined again, which changes nothing.
  std::int32_t *stamps;
  std::uint8_t *locks;      // per input vertex: its record is being updated
};

void offer(quad_mapping_run &s, std::int32_t j, std::int32_t q, double d) {
  std::atomic_ref<std::uint8_t> lock(s.locks[j]);
  while (lock.exchange(1, std::memory_order_acquire)) {
  }
  hex_mapping_entry &e = s.m->quad_mapping[j];
  if (e.element == 0 || e.distance > d || (e.distance == d && q < e.element)) e.distance = d, e.element = q;
  lock.store(0, std::memory_order_release);
}

void hex_mapping_quad_task(int first, int last, int, void *shared) {
  auto &s = *static_cast<quad_mapping_run *>(shared);
  for (std::int32_t q = first; q <= last; ++q) {
    const hex_quadrangle &quad = s.m->quadrangles[q];
    double g[3] = {0, 0, 0};
    for (const hex_vertex *c : quad.v) hex_vec_add(hex_xyz(c), g);
    hex_vec_scale(g, 0.25);
    hex_vertex centre{};
    hex_vec_copy(g, hex_xyz(&centre));
    hex_triangle fan[4]{};
    for (int j = 0; j < 4; ++j) {
      fan[j].v[0] = quad.v[j], fan[j].v[1] = quad.v[(j + 1) % 4], fan[j].v[2] = &centre;
      hex_triangle_unit_normal(fan[j]);
    }
    for (const hex_vertex *c : quad.v)
      for (const hex_triangle_node *node = c->octant_triangles; node; node = node->next)
        for (const hex_vertex *w : node->triangle->v) {
          const std::int64_t j = w - s.first + 1;
          if (j < 1 || j > s.n) continue;
          std::atomic_ref<std::int32_t> stamp(s.stamps[j]);
          if (stamp.load(std::memory_order_relaxed) == q) continue;
          stamp.store(q, std::memory_order_relaxed);
          double d = HUGE_VAL;
          for (const hex_triangle &t : fan) d = std::min(d, hex_point_triangle_distance(hex_xyz(w), t));
          offer(s, static_cast<std::int32_t>(j), q, d);
        }
  }
}

// The quadrangles as worker items depending on their four vertices; false
// when the pool refuses them (too few, or no vertex type).
bool register_quadrangles(hex_kernel *k, hex_mesh *m) {
  plp_context *pool = k->worker_pool;
  if (!pool || m->vertex_type <= 0 || m->quadrangle_count <= 0) return false;
  m->quad_item_type = plp_new_type(pool, m->quadrangle_count);
  if (m->quad_item_type <= 0) return false;
  if (plp_begin_dependency(pool, m->quad_item_type, m->vertex_type) > 0) {
    for (std::int32_t q = 1; q <= m->quadrangle_count; ++q) {
      int corners[4];
      for (int c = 0; c < 4; ++c) corners[c] = m->quadrangles[q].v[c]->index;
      plp_add_dependency_lists(pool, 1, &q, 4, corners);
    }
    double fill[2];
    plp_end_dependency(pool, fill);
  }
  return true;
}

void map_input_vertices(hex_kernel *k, hex_mesh *m, const hex_mesh *surface) {
  const std::int32_t n = surface->vertex_count;
  if (m->quad_mapping) hex_free(k, m->quad_mapping);
  m->quad_mapping = entries(k, n);
  m->quad_mapping_count = n;
  quad_mapping_run run{m, &surface->vertices[1], n, nullptr, nullptr};
  run.stamps = static_cast<std::int32_t *>(
      hex_alloc(k, sizeof(std::int32_t) * (static_cast<std::uint64_t>(n) + 1), 0));
  run.locks = static_cast<std::uint8_t *>(hex_alloc(k, static_cast<std::uint64_t>(n) + 1, 0));
  hex_timer_toggle(&k->time_parallel);
  const bool parallel = register_quadrangles(k, m) &&
                        plp_launch(k->worker_pool, m->quad_item_type, m->vertex_type, hex_mapping_quad_task, &run) >= 0;
  if (!parallel && m->quadrangle_count > 0) hex_mapping_quad_task(1, m->quadrangle_count, 0, &run);
  hex_timer_toggle(&k->time_parallel);
  if (m->quad_item_type > 0) plp_free_type(k->worker_pool, m->quad_item_type);
  m->quad_item_type = 0;
  hex_free(k, run.locks);
  hex_free(k, run.stamps);
  for (std::int32_t j = 1; j <= n; ++j) {
    hex_mapping_entry &e = m->quad_mapping[j];
    e.vertex = j;
    if (e.element > 0) bilinear(m->quadrangles[e.element], hex_xyz(&surface->vertices[j]), e);
  }
}

// Whether the segment a-b meets the triangle (p, q, r), the triangle grown
// by `tolerance`.
bool segment_meets_triangle(const double *a, const double *b, const double *p, const double *q, const double *r,
                            double tolerance) {
  double e1[3], e2[3], n[3];
  hex_vec_sub_points(q, p, e1);
  hex_vec_sub_points(r, p, e2);
  hex_vec_cross(e1, e2, n);
  const double da = hex_signed_plane_distance(a, p, n), db = hex_signed_plane_distance(b, p, n);
  if ((da > 0 && db > 0) || (da < 0 && db < 0) || da == db) return false;
  const double s = da / (da - db);
  double x[3];
  for (int i = 0; i < 3; ++i) x[i] = a[i] + s * (b[i] - a[i]);
  const double nn = hex_vec_dot(n, n);
  if (nn == 0) return false;
  const double *corners[3] = {p, q, r};
  const double slack = -tolerance * std::sqrt(nn);
  for (int c = 0; c < 3; ++c) {
    double u[3], w[3], cross[3];
    hex_vec_sub_points(corners[(c + 1) % 3], corners[c], u);
    hex_vec_sub_points(x, corners[c], w);
    hex_vec_cross(u, w, cross);
    const double edge = hex_vec_norm(u);
    if (edge > 0 && hex_vec_dot(cross, n) / edge < slack) return false;
  }
  return true;
}

bool segment_meets_quad(const double *a, const double *b, const double *const c[4], double tolerance) {
  return segment_meets_triangle(a, b, c[0], c[1], c[2], tolerance) ||
         segment_meets_triangle(a, b, c[0], c[2], c[3], tolerance);
}

// Each hexahedron the octants of a wanting record's seed triangle touch,
// with the record: the surface's records `seeds`, `marked` their seed
// triangles. Two sweeps over the mesh whatever the number of records.
template <typename Visit>
void visit_seed_hexahedra(const hex_mesh *mesh, const std::int32_t *seeds, std::int32_t n, const std::uint8_t *marked,
                          const std::uint8_t *wanting, Visit &&visit) {
  for (std::int32_t i = 1; i <= mesh->hexahedron_count; ++i) {
    const hex_hexahedron &h = mesh->hexahedra[i];
    if (h.subdomain < 1) continue;
    for (const hex_vertex *v : h.v)
      for (const hex_triangle_node *node = v->octant_triangles; node; node = node->next) {
        if (!marked[node->triangle->index]) continue;
        for (std::int32_t e = 1; e <= n; ++e)
          if (wanting[e] && seeds[3 * e] == node->triangle->index) visit(h, e);
      }
  }
}

// For each wanting record, the subdomain of the hexahedron nearest the
// point one hexahedron into the seed's side from its centroid, among
// those its seed triangle's octants touch whose centre lies on that side
// and whose piece no record claims (`claim`, by piece up to `top`; 0 for
// none), in `piece`. At a solid's edge smoothing and projection tilt the
// faces over a seed until none faces it, and the neighbour across the
// edge may bulge over it, while a hexahedron deeper in is still the
// solid's own. A solid nested in another's cavity with a sharp rim (a
// reflector cup in a lamp's lens, seeded at the rim) is thinner there
// than its hexahedra, and the nearest one may be the lens's, which its
// own record holds. `scratch` holds 4 (n + 1) entries.
void pieces_beside_seeds(const hex_mesh *mesh, const hex_mesh *surface, const std::uint8_t *marked,
                         const std::uint8_t *wanting, const std::int32_t *claim, std::int32_t top,
                         std::int32_t *piece, double *scratch) {
  const std::int32_t n = surface->subdomain_count;
  const std::int32_t *seeds = surface->subdomain_seeds;
  double *depth = scratch, *target = scratch + (n + 1);  // target: 3 by record
  for (std::int32_t e = 0; e <= n; ++e) depth[e] = HUGE_VAL, piece[e] = 0;
  visit_seed_hexahedra(mesh, seeds, n, marked, wanting, [&](const hex_hexahedron &h, std::int32_t e) {
    depth[e] = std::min(depth[e], h.size > 0 ? h.size : hex_vec_distance(hex_xyz(h.v[0]), hex_xyz(h.v[6])));
  });
  for (std::int32_t e = 1; e <= n; ++e) {
    if (!wanting[e] || depth[e] == HUGE_VAL) continue;
    const hex_triangle &t = surface->triangles[seeds[3 * e]];
    double g[3] = {0, 0, 0};
    for (const hex_vertex *c : t.v) hex_vec_add(hex_xyz(c), g);
    hex_vec_scale(g, 1.0 / 3);
    // Side 1 is against the normal: there the faces' inward normals oppose it.
    hex_vec_lincomb(g, t.normal, &target[3 * e], 1, seeds[3 * e + 1] == 1 ? -depth[e] : depth[e]);
    depth[e] = HUGE_VAL;  // now the nearest distance found
  }
  visit_seed_hexahedra(mesh, seeds, n, marked, wanting, [&](const hex_hexahedron &h, std::int32_t e) {
    const hex_triangle &t = surface->triangles[seeds[3 * e]];
    double centre[3] = {0, 0, 0};
    for (const hex_vertex *v : h.v) hex_vec_add(hex_xyz(v), centre);
    hex_vec_scale(centre, 1.0 / 8);
    const double beyond = hex_signed_plane_distance(centre, hex_xyz(t.v[0]), t.normal);
    if (seeds[3 * e + 1] == 1 ? beyond >= 0 : beyond <= 0) return;
    if (h.subdomain <= top && claim[h.subdomain] != 0) return;
    const double d = hex_vec_distance(centre, &target[3 * e]);
    if (d < depth[e]) depth[e] = d, piece[e] = h.subdomain;
  });
}

}  // namespace

void hex_compute_mapping_info(hex_kernel *kernel, hex_mesh *mesh, hex_mesh *surface) {
  map_boundary_vertices(kernel, mesh, surface);
  map_input_vertices(kernel, mesh, surface);
}

namespace {

// Whether the seed's side of its triangle is outside every solid: each
// shell (a component of the surface) winds zero times round a point just
// off the triangle there. Counted shell by shell: a cavity's wall turned
// against the skin round it cancelled it, and a seed inside the cavity
// read as outside. Where solids share faces, each stored once, the
// windings tell nothing: no seed is called outside there.
bool seed_faces_outside(const hex_mesh *surface, const std::int32_t *seed) {
  const std::int32_t nt = surface->triangle_count;
  for (std::int32_t i = 1; i <= nt; ++i)
    for (const hex_triangle *n : surface->triangles[i].neighbour)
      if (!n) return false;
  const hex_triangle &t = surface->triangles[seed[0]];
  const qv::vec3 a = qv::vec3::of(hex_xyz(t.v[0])), b = qv::vec3::of(hex_xyz(t.v[1])), c = qv::vec3::of(hex_xyz(t.v[2]));
  const double twice = qv::norm(qv::cross(b - a, c - a));
  if (!(twice > 0)) return false;
  // A thousandth of the triangle's size off its centroid, on the seed's
  // side as the recovery takes it.
  const double step = 1e-3 * std::sqrt(twice / 2) * (seed[1] == 1 ? -1 : 1);
  const qv::vec3 p = (a + b + c) * (1.0 / 3) + qv::vec3::of(t.normal) * step;
  std::vector<double> angle(static_cast<std::size_t>(std::max(surface->component_count, 0)) + 1, 0.0);
  for (std::int32_t i = 1; i <= nt; ++i) {
    const hex_triangle &u = surface->triangles[i];
    const auto shell = static_cast<std::size_t>(std::clamp(u.component, 0, surface->component_count));
    angle[shell] += qv::triangle_solid_angle(p, qv::vec3::of(hex_xyz(u.v[0])), qv::vec3::of(hex_xyz(u.v[1])),
                                             qv::vec3::of(hex_xyz(u.v[2])));
  }
  return std::all_of(angle.begin(), angle.end(), [](double w) { return std::fabs(w) < 2 * 3.14159265358979323846; });
}

// What keeps a record's solid from hexahedra of its own at these sizes,
// measured on the surface, where it is narrower than two hexahedra of the
// finest level the run reached: the gap between the solid's shell and
// another's whose walls face each other across it (a ball in its
// socket), else the solid's thickness (the width below which half of its
// shell's area lies, a plating). As the words after the reason, with the
// max_level that gives cells_across_thickness hexahedra across; empty when
// neither is.
void lost_cause(hex_kernel *k, const hex_mesh *surface, std::int32_t seed, char *text, std::size_t size) {
  text[0] = 0;
  const std::int32_t nt = surface->triangle_count;
  if (seed < 1 || seed > nt || !(k->octree_width > 0)) return;
  const int reached = k->memory_stop_level > 0 ? k->memory_stop_level : std::max(k->max_level, k->thin_refined_level);
  const double reach = 2 * std::ldexp(k->octree_width, -reached);
  const std::int32_t shell = surface->triangles[seed].component;
  const auto slots = static_cast<std::uint64_t>(nt) + 1;
  auto *width = static_cast<float *>(hex_alloc(k, sizeof(float) * slots, 0));
  auto *hits = static_cast<std::int32_t *>(hex_alloc(k, sizeof(std::int32_t) * slots, 0));
  const std::vector<std::int8_t> material = octree_material_sides(surface);
  octree_measure_thickness(k, surface, reach, width, nullptr, true, hits, &material);
  double gap = HUGE_VAL;
  for (std::int32_t i = 1; i <= nt; ++i) {
    const std::int32_t j = hits[i];
    if (j < 1 || j > nt || !(width[i] > 0) || !std::isfinite(width[i])) continue;
    const std::int32_t a = surface->triangles[i].component, b = surface->triangles[j].component;
    if (a == b || (a != shell && b != shell)) continue;
    // The ray leaves i's material (the measure's own reading of the
    // sides) and meets another shell's wall parallel to i's within 37
    // degrees: the walls face each other across the gap. Their normals'
    // senses tell nothing here: the stages turn nested shells.
    if (std::fabs(hex_vec_dot(surface->triangles[i].normal, surface->triangles[j].normal)) > 0.8)
      gap = std::min(gap, static_cast<double>(width[i]));
  }
  double thick = HUGE_VAL;
  if (gap == HUGE_VAL) {
    octree_measure_thickness(k, surface, reach, width, nullptr, false, nullptr, &material);
    std::vector<std::pair<float, double>> seen;
    double area = 0;
    for (std::int32_t i = 1; i <= nt; ++i) {
      if (surface->triangles[i].component != shell) continue;
      const double a = hex_vec_norm(surface->triangles[i].area_vector);
      area += a;
      if (std::isfinite(width[i]) && width[i] > 0) seen.emplace_back(width[i], a);
    }
    std::sort(seen.begin(), seen.end());
    double below = 0;
    for (const auto &[w, a] : seen)
      if ((below += a) >= area / 2) {
        thick = w;
        break;
      }
  }
  hex_free(k, hits);
  hex_free(k, width);
  const double across = std::min(gap, thick);
  if (!(across < reach)) return;
  const double cells = k->cells_across_thickness > 0 ? k->cells_across_thickness : 3;
  const int level = static_cast<int>(
      std::clamp(std::ceil(std::log2(cells * k->octree_width / across)), 4.0, kHexOctreeLevels - 1.0));
  const double unit = k->frame_scale > 0 ? k->frame_scale : 1;
  // The words of the other refusals that name a gap.
  if (gap < HUGE_VAL)
    std::snprintf(text, size,
                  ": its solid and another, their walls facing each other, lie %g apart, a gap narrower than the "
                  "hexahedra there (max_level=%d gives %g hexahedra across it)",
                  gap / unit, level, cells);
  else
    std::snprintf(text, size,
                  ": its solid is %g thick over half of its surface, thinner than the hexahedra there (max_level=%d "
                  "gives %g hexahedra across it)",
                  thick / unit, level, cells);
}

}  // namespace

void hex_number_subdomains_from_seeds(hex_kernel *k, hex_mesh *mesh, hex_mesh *surface) {
  const std::int32_t n = surface->subdomain_count;
  const std::int32_t *seeds = surface->subdomain_seeds;
  if (n <= 0 || !seeds) return;
  const std::int32_t nt = surface->triangle_count;
  auto *marked = static_cast<std::uint8_t *>(hex_alloc(k, static_cast<std::uint64_t>(nt) + 1, 0));
  for (std::int32_t i = 1; i <= n; ++i)
    if (seeds[3 * i] >= 1 && seeds[3 * i] <= nt) marked[seeds[3 * i]] = 1;
  std::int32_t top = 0;
  for (std::int32_t i = 1; i <= mesh->hexahedron_count; ++i) top = std::max(top, mesh->hexahedra[i].subdomain);
  auto *claim = static_cast<std::int32_t *>(hex_alloc(k, sizeof(std::int32_t) * (static_cast<std::uint64_t>(top) + 1), 0));
  bool reported = false;  // one message for a numbering
  for (std::int32_t i = 1; i <= mesh->hexahedron_count; ++i) {
    hex_hexahedron &h = mesh->hexahedra[i];
    if (h.subdomain < 0) continue;
    for (int f = 0; f < 6; ++f) {
      if (h.neighbour[f] && h.neighbour[f]->subdomain == h.subdomain) continue;
      hex_quadrangle face{};
      const double *corners[4];
      for (int j = 0; j < 4; ++j) face.v[j] = h.v[kHexFaceCorners[f][j]], corners[j] = hex_xyz(face.v[j]);
      hex_quad_unit_normal(face);
      for (int j = 0; j < 4; ++j)
        for (const hex_triangle_node *node = face.v[j]->octant_triangles; node; node = node->next) {
          const hex_triangle *t = node->triangle;
          if (!marked[t->index]) continue;
          const double dot = hex_vec_dot(face.normal, t->normal);
          for (std::int32_t e = 1; e <= n; ++e) {
            const std::int32_t *seed = &seeds[3 * e];
            if (seed[0] != t->index) continue;
            if (!((dot > 0.7 && seed[1] == 0) || (dot < -0.7 && seed[1] == 1))) continue;
            double g[3] = {0, 0, 0}, a[3], b[3];
            for (const hex_vertex *c : t->v) hex_vec_add(hex_xyz(c), g);
            hex_vec_scale(g, 1.0 / 3);
            const double reach = h.size > 0 ? h.size : hex_vec_distance(hex_xyz(h.v[0]), hex_xyz(h.v[6]));
            hex_vec_lincomb(g, t->normal, a, 1, reach);
            hex_vec_lincomb(g, t->normal, b, 1, -reach);
            if (!segment_meets_quad(a, b, corners, mesh->tolerance)) continue;
            std::int32_t &owner = claim[h.subdomain];
            if (owner == 0) {
              owner = e;
            } else if (seeds[3 * owner + 2] != seed[2] && !reported) {
              reported = true;
              const std::int32_t *first = &seeds[3 * owner];
              const std::int64_t context[8] = {owner, first[0], first[1], first[2], e, seed[0], seed[1], seed[2]};
              for (int c = 0; c < 8; ++c) k->error_int[c] = context[c];
              // Reported; the run stops at once only in the silent error
              // mode, otherwise once the numbering is done: a mesh
              // numbered against one of the seeds is no result.
              hex_fatal_error(k, kHexIncoherentSeeds);
            }
          }
        }
    }
  }
  // Whether some piece carries the tag of record e.
  auto tag_kept = [&](std::int32_t e) {
    for (std::int32_t p = 1; p <= top; ++p)
      if (claim[p] != 0 && seeds[3 * claim[p] + 2] == seeds[3 * e + 2]) return true;
    return false;
  };
  // A record no facing face claimed takes the piece beside its seed, when
  // no other record has it.
  auto *wanting = static_cast<std::uint8_t *>(hex_alloc(k, static_cast<std::uint64_t>(n) + 1, 0));
  bool any = false;
  for (std::int32_t e = 1; e <= n && !reported; ++e) {
    wanting[e] = seeds[3 * e] >= 1 && seeds[3 * e] <= nt && !tag_kept(e);
    any = any || wanting[e];
  }
  if (any) {
    auto *piece = static_cast<std::int32_t *>(hex_alloc(k, sizeof(std::int32_t) * (static_cast<std::uint64_t>(n) + 1), 0));
    auto *scratch = static_cast<double *>(hex_alloc(k, sizeof(double) * 4 * (static_cast<std::uint64_t>(n) + 1), 0));
    pieces_beside_seeds(mesh, surface, marked, wanting, claim, top, piece, scratch);
    bool far = false;
    for (std::int32_t e = 1; e <= n; ++e) {
      if (wanting[e] && piece[e] >= 1 && piece[e] <= top && claim[piece[e]] == 0 && !tag_kept(e)) claim[piece[e]] = e;
      far = far || (wanting[e] && !tag_kept(e));
    }
    // A seed with no hexahedron beside it (a lead thinner than the
    // octants, where qv-demo's first triangle often lies) names the space
    // on its side, which the surface's sides joined round each edge carry
    // to the rest of its solid: the piece the boundary faces there belong
    // to. A single solid with a correct record on its lead was said to
    // have no hexahedra of its own.
    if (far) {
      const auto slots = 2 * (static_cast<std::uint64_t>(nt) + 1);
      auto *side = static_cast<std::int32_t *>(hex_alloc(k, sizeof(std::int32_t) * slots, 0));
      hex_triangle_side_regions(k, mesh, surface, side);
      for (std::int32_t e = 1; e <= n; ++e) {
        if (!wanting[e] || tag_kept(e)) continue;
        // Side 1 is against the kernel's normal: along the corners' own.
        const std::int32_t p = side[2 * seeds[3 * e] + (seeds[3 * e + 1] == 1 ? 1 : 0)];
        if (p >= 1 && p <= top && claim[p] == 0) claim[p] = e;
      }
      hex_free(k, side);
    }
    hex_free(k, scratch);
    hex_free(k, piece);
  }
  // By record, whether it still wants a piece (its tag on none).
  for (std::int32_t e = 1; e <= n; ++e) wanting[e] = !tag_kept(e);
  // A piece no record claims keeps its colour, but not a number a record
  // tags: it would pass for that record's solid.
  std::int32_t fresh = top;
  for (std::int32_t e = 1; e <= n; ++e) fresh = std::max(fresh, seeds[3 * e + 2]);
  auto *number = static_cast<std::int32_t *>(hex_alloc(k, sizeof(std::int32_t) * (static_cast<std::uint64_t>(top) + 1), 0));
  for (std::int32_t p = 1; p <= top; ++p) {
    number[p] = claim[p] ? seeds[3 * claim[p] + 2] : p;
    for (std::int32_t e = 1; e <= n && !claim[p]; ++e)
      if (seeds[3 * e + 2] == p && !wanting[e]) {
        number[p] = ++fresh;
        break;
      }
  }
  for (std::int32_t i = 1; i <= mesh->hexahedron_count; ++i) {
    hex_hexahedron &h = mesh->hexahedra[i];
    if (h.subdomain >= 1 && h.subdomain <= top) h.subdomain = number[h.subdomain];
  }
  // A record on a triangle of the surface whose tag numbers no piece: its
  // side is the outside, or its solid has no hexahedra of its own at these
  // sizes; a mesh without it is no result.
  bool lost = false;
  for (std::int32_t e = 1; e <= n && !reported; ++e) {
    const std::int32_t *seed = &seeds[3 * e];
    if (seed[0] < 1 || seed[0] > nt || !wanting[e]) continue;
    lost = true;
    // The side as the record gave it, before its shell was turned.
    const bool plus = (seed[1] == 1) != (surface->seed_turned && surface->seed_turned[e]);
    if (seed_faces_outside(surface, seed))
      hex_sendf(k->sink, kHexLostSubdomain,
                "the subdomain of reference %d is a seed on the outside: side %s of its seed triangle %d lies "
                "outside every solid the surface bounds (the record should name side %s): no mesh is produced\n",
                static_cast<int>(seed[2]), plus ? "+1" : "-1", static_cast<int>(seed[0]), plus ? "-1" : "+1");
    else if (char cause[300]; lost_cause(k, surface, seed[0], cause, sizeof cause), cause[0] != 0)
      hex_sendf(k->sink, kHexLostSubdomain,
                "the subdomain of reference %d (seed triangle %d) has no hexahedra of its own at these sizes%s: no "
                "mesh is produced\n",
                static_cast<int>(seed[2]), static_cast<int>(seed[0]), cause);
    else
      hex_sendf(k->sink, kHexLostSubdomain,
                "the subdomain of reference %d (seed triangle %d) has no hexahedra of its own at these sizes: no "
                "mesh is produced; a finer octree (max_size, max_level) may give it some\n",
                static_cast<int>(seed[2]), static_cast<int>(seed[0]));
  }
  hex_free(k, number);
  hex_free(k, wanting);
  hex_free(k, claim);
  hex_free(k, marked);
  if (reported || lost) throw hex_stop{-1};
}
