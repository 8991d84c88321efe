/*
 * Settles which surface triangle each boundary face of the hexahedra refers to, then smooths the
 * boundary vertices and rebuilds the planes, lines and points they project onto. The two entry
 * points share the recovery's face tables: the filter rewrites entries in place, and the smoothing
 * copies their indices into the boundary links, so it has to run second for the links to carry the
 * filter's choices. Smoothing works on a compact array of boundary vertices, alternating a pass
 * that fills next from current with one that fills current from next. Mesh coordinates are read
 * but not moved; the result is left in the vertex targets and face links.
 */
#include <cmath>
#include <cstdint>

#include "common/plp/plp.h"
#include "hexa/kernel/geometry/hex_geometry.h"
#include "hexa/kernel/memory/hex_memory.h"
#include "hexa/kernel/messages/hex_messages.h"
#include "hexa/kernel/pipeline/hex_timer.h"
#include "hexa/kernel/records/hex_kernel.h"
#include "hexa/kernel/recovery/hex_recovery.h"
#include "hexa/kernel/subdomains/hex_subdomains.h"

namespace {

constexpr int kLinkPool = 10;

bool outside(const hex_hexahedron &h) { return h.subdomain == 1; }

// One boundary vertex of the smoothing: its boundary-edge neighbours
// (work numbers, a slice of the shared list), the smoothed and projected
// position and the smoothed one before projection.
struct work_vertex {
  hex_vertex *vertex;
  // While the slices are being sized, first briefly holds the number of offers; afterwards it is
  // the slice start. count holds the distinct neighbours, so it may be smaller than the room
  // reserved.
  std::int32_t first, count;
  double current[3];
  double next[3];
  // Sum of the edge lengths to the distinct neighbours, measured on the mesh coordinates before
  // smoothing. It sets the longest move allowed later.
  float length_sum;
};

// Shared by all workers of a launch, which write to their own items alone; iteration changes
// between launches, never during one.
struct smoothing {
  work_vertex *items;        // 1-based
  const std::int32_t *neighbours;
  double factor;
  int iteration;
};

// Divides by count, so callers must first rule out a vertex without neighbours.
void mean_of_neighbours(const smoothing &s, const work_vertex &w, double *mean) {
  hex_vec_zero(mean);
  for (std::int32_t j = 0; j < w.count; ++j) hex_vec_add(s.items[s.neighbours[w.first + j]].current, mean);
  hex_vec_scale(mean, 1.0 / w.count);
}

// Damped averaging: with factor 0.4, a coordinate at 1.0 whose neighbours average 2.0 moves to
// 1.4. Writing to next leaves every current untouched, so the result does not depend on how items
// are split among threads. With fewer than two neighbours the vertex returns to its mesh position.
void smooth_body(int first, int last, int, void *user) {
  const smoothing &s = *static_cast<const smoothing *>(user);
  for (int i = first; i <= last; ++i) {
    work_vertex &w = s.items[i];
    if (w.count < 2) {
      hex_vec_copy(hex_xyz(w.vertex), w.next);
      continue;
    }
    double mean[3];
    mean_of_neighbours(s, w, mean);
    hex_vec_lincomb(mean, w.current, w.next, s.factor, 1.0 - s.factor);
  }
}

// Kinds 1, 2 and 4 need a non-null target. For kind 2 the target's normal slot holds the direction
// of the line. Other kinds, including 6 to 8, keep the smoothed position unprojected.
void project_body(int first, int last, int, void *user) {
  const smoothing &s = *static_cast<const smoothing *>(user);
  for (int i = first; i <= last; ++i) {
    work_vertex &w = s.items[i];
    const hex_projection *t = w.vertex->target;
    switch (w.vertex->kind) {
      case 1: hex_project_on_plane(t->point, w.next, t->normal, w.current); break;
      case 2: hex_project_on_line(t->point, w.next, t->normal, w.current); break;
      case 4: hex_vec_copy(t->point, w.current); break;
      default: hex_vec_copy(w.next, w.current); break;
    }
  }
}

// Near sharp angles the sharp vertices and their two rings follow their
// own kind (and ridges); the rest alternates shrinking and inflating.
void smooth_sharp_body(int first, int last, int, void *user) {
  const smoothing &s = *static_cast<const smoothing *>(user);
  for (int i = first; i <= last; ++i) {
    work_vertex &w = s.items[i];
    const int kind = w.vertex->kind;
    // These kinds jump to the weighted mean without damping. One kind 2 neighbour at 0 and one
    // kind 1 neighbour at 11 give (10*0 + 1*11) / 11 = 1, so the vertex stays close to the ridge.
    if (kind >= 6 && kind <= 8) {
      double sum[3] = {0, 0, 0}, weight = 0;
      for (std::int32_t j = 0; j < w.count; ++j) {
        const work_vertex &n = s.items[s.neighbours[w.first + j]];
        const double k = (n.vertex->kind == 2 || n.vertex->kind == kind) ? 10.0 : 1.0;
        for (int a = 0; a < 3; ++a) sum[a] += k * n.current[a];
        weight += k;
      }
      // Catches no neighbours at all, which would divide by zero, and a single neighbour of weight
      // 1.
      if (weight < 2) hex_vec_copy(hex_xyz(w.vertex), w.next);
      else hex_vec_scaled(sum, w.next, 1.0 / weight);
      continue;
    }
    if (w.count < 2) {
      hex_vec_copy(hex_xyz(w.vertex), w.next);
      continue;
    }
    double mean[3];
    mean_of_neighbours(s, w, mean);
    // From 1.0 with a mean of 2.0, an odd iteration gives 1.4 and an even one 0.6. The outward
    // step counters the shrinkage that repeated averaging causes.
    if (s.iteration % 2 == 1) hex_vec_lincomb(mean, w.current, w.next, 0.4, 0.6);
    else hex_vec_lincomb(mean, w.current, w.next, -0.4, 1.4);
  }
}

// Runs a body over the n work items on the worker pool, or on this thread
// without one.
void launch(hex_kernel *kernel, int type, std::int32_t n, plp_callback body, smoothing &s) {
  if (n <= 0) return;
  // A negative result from plp_launch falls through to the serial call, as does type 0. Bodies
  // take an inclusive range that starts at 1.
  if (kernel->worker_pool && type > 0 && plp_launch(kernel->worker_pool, type, 0, body, &s) >= 0) return;
  body(1, n, 0, &s);
}

// Builds a temporary quadrangle from the smoothed positions, so the normal can be computed without
// touching the mesh. The corner order decides which way the normal points.
void face_normal_and_centre(const work_vertex *const corners[4], double *normal, double *centre) {
  hex_vertex at[4] = {};
  hex_quadrangle quad{};
  hex_vec_zero(centre);
  for (int j = 0; j < 4; ++j) {
    hex_vec_copy(corners[j]->current, hex_xyz(&at[j]));
    quad.v[j] = &at[j];
    hex_vec_add(corners[j]->current, centre);
  }
  hex_vec_scale(centre, 0.25);
  hex_quad_unit_normal(quad);
  hex_vec_copy(quad.normal, normal);
}

}  // namespace

// Replaces a face's triangle when its neighbours across the face edges outvote it, and returns the
// number of replacements. Changes take effect at once, so faces visited later may already see
// them.
std::int64_t hex_filter_ambiguous_quads(hex_recovery &r) {
  hex_kernel *kernel = r.kernel;
  hex_mesh *mesh = r.mesh;
  std::int64_t changed = 0;
  auto agree = [&](const hex_triangle *a, const hex_triangle *b) {
    return hex_classify_triangle_pair(kernel, *a, *b) == 0 && !hex_triangles_mergeable(kernel, *a, *b);
  };
  for (std::int32_t i = 1; i <= mesh->hexahedron_count; ++i) {
    hex_hexahedron *h = &mesh->hexahedra[i];
    hex_face_triangles *table = r.table(h);
    if (outside(*h) || !table) continue;
    for (int k = 0; k < 6; ++k) {
      hex_triangle *q = table->face[k];
      if (!q || !(h->flags & hex_face_bit(k)) || !hex_is_boundary_face(h, k)) continue;
      hex_triangle *o[4] = {};
      bool f[4] = {};
      for (int j = 0; j < 4; ++j) {
        // An edge counts when exactly two triangles meet there and one is q. Otherwise o[j] stays
        // null and f[j] false, which keeps that side out of the vote. The pair is read right away
        // because the next call reuses r.triangles.
        if (hex_triangles_around_edge(r, h, kHexFaceEdges[k][j]) != 2) continue;
        hex_triangle *a = r.triangles[0], *b = r.triangles[1];
        if (a != q && b != q) continue;
        o[j] = a == q ? b : a;
        f[j] = !agree(q, o[j]);
      }
      hex_triangle *replacement = nullptr;
      // Sides j and j + 2 are taken as opposite. If q disagrees with o[0] and o[2] while those two
      // agree, q is the odd one out and takes o[0]. If no opposite pair settles it but q disagrees
      // on all four sides, o[0] is used as well.
      if (o[0] && o[2] && f[0] && f[2] && agree(o[0], o[2])) replacement = o[0];
      else if (o[1] && o[3] && f[1] && f[3] && agree(o[1], o[3])) replacement = o[1];
      else if (o[0] && o[1] && o[2] && o[3] && f[0] && f[1] && f[2] && f[3]) replacement = o[0];
      if (!replacement) continue;
      table->face[k] = replacement;
      // The face is shared, so the neighbour's entry must name the same triangle.
      if (hex_hexahedron *n = h->neighbour[k])
        if (hex_face_triangles *other = r.table(n)) other->face[h->neighbour_face[k]] = replacement;
      ++changed;
    }
  }
  if (kernel->verbose >= 2)
    hex_sendf(kernel->sink, 0, " Filter ambiguous quads            : %12lld changed\n", static_cast<long long>(changed));
  return changed;
}

// The existing targets steer the projection during smoothing; they are cleared afterwards and
// rebuilt from the smoothed positions. Kinds 1, 2 and 4 therefore need valid targets on entry.
void hex_smooth_boundary_projections(hex_recovery &r) {
  hex_kernel *kernel = r.kernel;
  hex_mesh *mesh = r.mesh;
  // Work numbers by vertex number (0: not on the boundary).
  auto *work_of = static_cast<std::int32_t *>(
      hex_alloc(kernel, sizeof(std::int32_t) * (static_cast<std::uint64_t>(mesh->vertex_count) + 1), 0));
  // Kinds 0, 1, 0, 2 for vertices 1 to 4 give work numbers 0, 1, 0, 2 and n = 2. Entries of kind 0
  // are never written, so this relies on zeroed memory, as do the counters in items.
  std::int32_t n = 0;
  for (std::int32_t i = 1; i <= mesh->vertex_count; ++i)
    if (mesh->vertices[i].kind != 0) work_of[i] = ++n;
  auto *items = static_cast<work_vertex *>(hex_alloc(kernel, sizeof(work_vertex) * (static_cast<std::uint64_t>(n) + 1), 0));
  for (std::int32_t i = 1; i <= mesh->vertex_count; ++i) {
    if (!work_of[i]) continue;
    work_vertex &w = items[work_of[i]];
    w.vertex = &mesh->vertices[i];
    hex_vec_copy(hex_xyz(w.vertex), w.current);
    hex_vec_copy(hex_xyz(w.vertex), w.next);
  }
  auto number = [&](const hex_vertex *v) { return work_of[v - mesh->vertices]; };

  // Neighbours along boundary edges: every (face, edge) end offers the
  // other end; the slices are sized by those offers, so any valence fits.
  auto for_each_offer = [&](auto visit) {
    // Runs twice, first to count and then to fill. Kinds and flags must not change in between, or
    // the slices would no longer fit.
    for (std::int32_t i = 1; i <= mesh->hexahedron_count; ++i) {
      hex_hexahedron *h = &mesh->hexahedra[i];
      if (outside(*h)) continue;
      for (int k = 0; k < 6; ++k) {
        if (!hex_is_boundary_face(h, k)) continue;
        for (int e : kHexFaceEdges[k])
          for (int end = 0; end < 2; ++end) {
            hex_vertex *v = h->v[kHexEdgeCorners[e][end]], *w = h->v[kHexEdgeCorners[e][1 - end]];
            // Kind 4 vertices stay fixed and collect no neighbours. Kind 2 vertices listen along
            // ridge edges alone, so smoothing does not pull them off the ridge.
            if (v->kind == 4 || (v->kind == 2 && !(h->flags & hex_ridge_bit(e)))) continue;
            visit(v, w);
          }
      }
    }
  };
  std::int64_t offers = 0;
  for_each_offer([&](hex_vertex *v, hex_vertex *) {
    ++items[number(v)].first;
    ++offers;
  });
  // Turns offer counts into slice starts: 4, 2, 6 become 0, 4, 6.
  std::int32_t start = 0;
  for (std::int32_t i = 1; i <= n; ++i) {
    const std::int32_t room = items[i].first;
    items[i].first = start;
    start += room;
  }
  auto *neighbours =
      static_cast<std::int32_t *>(hex_alloc(kernel, sizeof(std::int32_t) * static_cast<std::uint64_t>(offers + 1), 0));
  for_each_offer([&](hex_vertex *v, hex_vertex *w) {
    work_vertex &x = items[number(v)];
    const std::int32_t other = number(w);
    // Faces sharing an edge offer the same neighbour again. Dropping repeats keeps the mean and
    // length_sum unweighted by the number of faces.
    for (std::int32_t j = 0; j < x.count; ++j)
      if (neighbours[x.first + j] == other) return;
    neighbours[x.first + x.count++] = other;
    x.length_sum += static_cast<float>(hex_vec_distance(hex_xyz(v), hex_xyz(w)));
  });

  smoothing s{items, neighbours, 0.4, 0};
  const int type = kernel->worker_pool && n > 0 ? plp_new_type(kernel->worker_pool, n) : 0;
  hex_timer_toggle(&kernel->time_smoothing);
  for (int iteration = 1; iteration <= 10; ++iteration) {
    s.iteration = iteration;
    // Smoothing must finish for all items before projection starts, since projection overwrites
    // the current positions that smoothing reads from neighbours.
    launch(kernel, type, n, smooth_body, s);
    launch(kernel, type, n, project_body, s);
  }
  hex_timer_toggle(&kernel->time_smoothing);
  if (kernel->recover_sharp_angles) {
    // Kind 1 vertices sharing a boundary face with a 6 become 7, then those next to a 7 become 8.
    // The first pass must cover the whole mesh before the second. Kinds 2 and 4 keep their value.
    for (int ring = 6; ring <= 7; ++ring)
      for (std::int32_t i = 1; i <= mesh->hexahedron_count; ++i) {
        hex_hexahedron *h = &mesh->hexahedra[i];
        if (outside(*h)) continue;
        for (int k = 0; k < 6; ++k) {
          if (!hex_is_boundary_face(h, k)) continue;
          bool near = false;
          for (int j = 0; j < 4; ++j) near = near || h->v[kHexFaceCorners[k][j]]->kind == ring;
          if (!near) continue;
          for (int j = 0; j < 4; ++j)
            if (h->v[kHexFaceCorners[k][j]]->kind == 1) h->v[kHexFaceCorners[k][j]]->kind = static_cast<std::uint8_t>(ring + 1);
        }
      }
    hex_timer_toggle(&kernel->time_smoothing);
    for (int iteration = 1; iteration <= 20; ++iteration) {
      s.iteration = iteration;
      launch(kernel, type, n, smooth_sharp_body, s);
      launch(kernel, type, n, project_body, s);
    }
    hex_timer_toggle(&kernel->time_smoothing);
  }
  if (type > 0) plp_free_type(kernel->worker_pool, type);

  // Moves longer than twice the mean boundary edge are cut to that length.
  std::int64_t cancelled = 0;
  for (std::int32_t i = 1; i <= n; ++i) {
    work_vertex &w = items[i];
    hex_vertex *v = w.vertex;
    v->use_count = 0;
    // The old targets are no longer needed: project_body has already copied the point of each kind
    // 4 vertex into current, from where it is restored below.
    if (v->target) hex_vec_zero(v->target->point), hex_vec_zero(v->target->normal);
    if (v->kind == 4 || w.count == 0) continue;
    // Four edges with a total length of 4 give a limit of 2, so a move of 5 is cut to 2 in the
    // same direction. The count test above prevents a division by zero.
    const float limit = 2.0f * w.length_sum / static_cast<float>(w.count);
    const double d2 = hex_vec_distance2(hex_xyz(v), w.current);
    if (d2 <= static_cast<double>(limit) * limit) continue;
    double u[3];
    hex_vec_sub_points(w.current, hex_xyz(v), u);
    hex_vec_normalize(u);
    hex_vec_lincomb(hex_xyz(v), u, w.current, 1.0, limit);
    ++cancelled;
  }
  if (kernel->verbose == 2)
    hex_sendf(kernel->sink, 0, " Vertex projections canceled       : %12lld\n", static_cast<long long>(cancelled));

  // Links and targets from the smoothed boundary.
  for (std::int32_t i = 1; i <= mesh->hexahedron_count; ++i) {
    hex_hexahedron *h = &mesh->hexahedra[i];
    const hex_face_triangles *table = r.table(h);
    if (outside(*h) || !table) continue;
    // The list is rebuilt by prepending, so it ends up running from the highest boundary face
    // number to the lowest.
    h->boundary_faces = nullptr;
    for (int k = 0; k < 6; ++k) {
      if (!hex_is_boundary_face(h, k)) continue;
      auto *link = static_cast<hex_boundary_face *>(hex_pool_get(kernel, kLinkPool, sizeof(hex_boundary_face)));
      link->next = h->boundary_faces;
      h->boundary_faces = link;
      const work_vertex *corners[4];
      for (int j = 0; j < 4; ++j) corners[j] = &items[number(h->v[kHexFaceCorners[k][j]])];
      face_normal_and_centre(corners, link->normal, link->point);
      link->face = static_cast<std::int8_t>(k);
      // Index 0 means the face has no triangle.
      link->triangle = table->face[k] ? table->face[k]->index : 0;
      for (int j = 0; j < 4; ++j) {
        hex_vertex *v = h->v[kHexFaceCorners[k][j]];
        // Kind 2 is fed from ridge edges and kind 4 from its fixed point, so face planes must not
        // be mixed into either.
        if (v->kind != 0 && v->kind != 2 && v->kind != 4) hex_vertex_accumulate(v, link->point, link->normal, 0.0);
      }
    }
    for (int e = 0; e < 12; ++e) {
      if (!(h->flags & hex_ridge_bit(e))) continue;
      const double *p = items[number(h->v[kHexEdgeCorners[e][0]])].current;
      const double *q = items[number(h->v[kHexEdgeCorners[e][1]])].current;
      double middle[3], direction[3];
      hex_vec_lincomb(p, q, middle, 0.5, 0.5);
      hex_vec_sub_points(q, p, direction);
      hex_vec_normalize(direction);
      for (int end = 0; end < 2; ++end) {
        hex_vertex *v = h->v[kHexEdgeCorners[e][end]];
        if (v->kind == 2) hex_vertex_accumulate(v, middle, direction, 0.0);
      }
    }
    for (hex_vertex *v : h->v)
      if (v->kind == 4) {
        // Copied rather than accumulated, with use_count set to 1, because several hexahedra may
        // reach the same vertex.
        hex_vec_copy(items[number(v)].current, v->target->point);
        v->use_count = 1;
      }
  }
  for (std::int32_t i = 1; i <= n; ++i) {
    hex_vertex *v = items[i].vertex;
    if (v->use_count == 0) continue;
    // Must precede the normalization test below, so that former ring vertices get a unit normal
    // too.
    if (v->kind >= 6 && v->kind <= 8) v->kind = 1;
    // Averages the summed points; three contributions are divided by 3. The summed normal needs
    // its direction alone, so normalizing is enough.
    hex_vec_scale(v->target->point, 1.0 / v->use_count);
    v->use_count = 0;
    if (v->kind == 1 || v->kind == 2) hex_vec_normalize(v->target->normal);
  }
  hex_free(kernel, neighbours);
  hex_free(kernel, items);
  hex_free(kernel, work_of);
}
