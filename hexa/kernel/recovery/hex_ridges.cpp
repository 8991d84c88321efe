/*
 * Finds where the matched surface bends or changes reference, and moves the targets of the
 * vertices there from a plane to a ridge line or a corner point. hex_set_ridges looks at the
 * triangles round each hexahedron edge, derives a line from them and gives it to both end
 * vertices. It leaves in use_count the number of ridge edges at each vertex, which hex_set_corners
 * reads and clears, so the two must run in that order. Both use hex_walk_to_point to move from a
 * matched triangle to the one near the computed point, and both reuse the work lists of the shared
 * hex_recovery.
 */
#include <cmath>
#include <cstdint>

#include "hexa/kernel/geometry/hex_geometry.h"
#include "hexa/kernel/messages/hex_messages.h"
#include "hexa/kernel/records/hex_kernel.h"
#include "hexa/kernel/recovery/hex_recovery.h"
#include "hexa/kernel/subdomains/hex_subdomains.h"

namespace {

bool outside(const hex_hexahedron &h) { return h.subdomain == 1; }

// Stores a plane in a line record: `point` is a corner of the triangle and `direction` its normal,
// the form the intersection routines take.
hex_line plane_of(const hex_triangle &t) {
  hex_line plane;
  hex_vec_copy(hex_xyz(t.v[0]), plane.point);
  hex_vec_copy(t.normal, plane.direction);
  return plane;
}

// A ridge found for an edge: a point on it and its unit direction.
struct ridge {
  double point[3];
  double direction[3];
};

// The border between the references of `first` and `second` near the
// edge's end vertices: the input side nearest to m, or the edge itself.
bool reference_border(hex_kernel *kernel, const hex_triangle &first, const hex_triangle &second, hex_vertex *const ends[2],
                      const double *m, ridge &out) {
  if (!hex_triangles_mergeable(kernel, first, second)) return false;
  // Negative means nothing found yet, as a distance cannot be below 0. The other searches here use
  // the same convention.
  double best = -1;
  for (int end = 0; end < 2; ++end)
    for (const hex_triangle_node *n = ends[end]->octant_triangles; n; n = n->next) {
      const hex_triangle &t = *n->triangle;
      if (t.ref != first.ref) continue;
      for (int k = 0; k < 3; ++k) {
        const hex_triangle *other = t.neighbour[k];
        if (!other || other->ref != second.ref) continue;
        double p[3];
        // The projection is onto the side's whole line, so p may lie beyond the side's ends. The
        // distance from m to that line decides.
        hex_project_on_line(hex_xyz(t.side[k].a), m, t.side[k].direction, p);
        const double d = hex_vec_distance(p, m);
        if (best < 0 || d < best) {
          best = d;
          hex_vec_copy(p, out.point);
          hex_vec_copy(t.side[k].direction, out.direction);
        }
      }
    }
  // No border side is listed at either end, so the hexahedron edge itself serves, through m. Once
  // the pair has passed the first test, the function therefore succeeds.
  if (best < 0) {
    hex_vec_copy(m, out.point);
    hex_vec_sub_points(hex_xyz(ends[1]), hex_xyz(ends[0]), out.direction);
    hex_vec_normalize(out.direction);
  }
  return true;
}

// Mode 4: the hexahedron edge met by `domains` subdomains follows the input
// edge shared by as many triangles that agrees with both face triangles.
bool non_manifold_edge(hex_kernel *kernel, hex_vertex *const ends[2], const hex_triangle &a, const hex_triangle &b,
                       std::int32_t domains, ridge &out) {
  struct input_edge {
    const hex_vertex *p, *q;
    const hex_side *side;
    const hex_triangle *triangles[4];
    int count;
  };
  // Once the table is full, further edges are ignored, while those already in it still collect
  // their triangles.
  constexpr int kEdges = 100;  // the edges looked at
  input_edge edges[kEdges];
  int n = 0;
  for (int end = 0; end < 2; ++end)
    for (const hex_triangle_node *node = ends[end]->octant_triangles; node; node = node->next) {
      const hex_triangle &t = *node->triangle;
      for (int k = 0; k < 3; ++k) {
        // Only sides with no single neighbour whose multiplicity equals the number of subdomains
        // are of interest; ordinary sides between two triangles drop out here.
        if (t.neighbour[k] || t.side_multiplicity[k] != domains) continue;
        const hex_vertex *p = t.side[k].a, *q = t.side[k].b;
        // Triangles may run along a shared edge in opposite directions, so its ends are compared
        // both ways round.
        int at = 0;
        while (at < n && !((edges[at].p == p && edges[at].q == q) || (edges[at].p == q && edges[at].q == p))) ++at;
        if (at == n) {
          if (n == kEdges) continue;
          edges[n++] = {p, q, &t.side[k], {}, 0};
        }
        input_edge &e = edges[at];
        // The same triangle can be listed at both ends of the hexahedron edge, and counting it
        // twice would spoil the comparison with `domains`.
        bool known = false;
        for (int i = 0; i < e.count; ++i) known = known || e.triangles[i] == &t;
        if (!known && e.count < 4) e.triangles[e.count++] = &t;
      }
    }
  (void)kernel;
  const double length = hex_vec_distance(hex_xyz(ends[0]), hex_xyz(ends[1]));
  double best = -1;
  for (int i = 0; i < n; ++i) {
    const input_edge &e = edges[i];
    // Every triangle of the edge must have been seen in the two octant lists. As at most four are
    // kept, an edge with more than four subdomains finds no match here and is left to the pairwise
    // search.
    if (e.count != domains) continue;
    // A face triangle agrees with the edge when one of the edge's triangles is of its component
    // and within about 45 degrees of it, orientation included.
    auto agrees = [&](const hex_triangle &face) {
      for (int j = 0; j < e.count; ++j)
        if (e.triangles[j]->component == face.component && hex_vec_dot(e.triangles[j]->normal, face.normal) > 0.7)
          return true;
      return false;
    };
    if (!agrees(a) || !agrees(b)) continue;
    // The farther of the two ends decides, so the whole hexahedron edge must be near. With length
    // 1, end distances 0.3 and 0.8 give 0.8 and pass, while 0.3 and 1.2 are refused.
    const double d = std::fmax(hex_point_segment_distance(hex_xyz(ends[0]), *e.side),
                               hex_point_segment_distance(hex_xyz(ends[1]), *e.side));
    if (d > length) continue;
    if (best < 0 || d < best) {
      best = d;
      hex_vec_copy(hex_xyz(e.side->a), out.point);
      hex_vec_copy(e.side->direction, out.direction);
    }
  }
  return best >= 0;
}

// The first ridge at a vertex replaces its plane target, and later ones are summed for
// hex_set_ridges to average. Kinds 1 and 6 become 2; another kind, such as 5, keeps its number
// while still taking the line.
void record_ridge_end(hex_vertex *v, const ridge &g) {
  if (v->kind == 1 || v->kind == 6 || v->use_count == 0) {
    if (v->kind == 1 || v->kind == 6) v->kind = 2;
    hex_vec_copy(g.point, v->target->point);
    hex_vec_copy(g.direction, v->target->normal);
    v->use_count = 1;
    return;
  }
  ++v->use_count;
  hex_vec_add(g.point, v->target->point);
  // The stored direction is a running sum. A second unit direction 70 degrees off gives 0.34 and
  // marks a crossing, but against two aligned ones the dot is 0.68 and it is added. Opposite
  // directions are subtracted, so the sense of a line does not matter.
  const double d = hex_vec_dot(g.direction, v->target->normal);
  if (d > 0.5) hex_vec_add(g.direction, v->target->normal);
  else if (d < -0.5) hex_vec_subtract(g.direction, v->target->normal);
  else v->kind = 4;  // two ridges cross here
}

bool ridge_separated(hex_kernel *kernel, const hex_triangle *a, const hex_triangle *b) {
  return hex_classify_triangle_pair(kernel, *a, *b) == 1;
}

// The point where the line common to x's and y's planes meets z's plane,
// when that line is not too close to z's plane.
bool three_planes(const hex_triangle &x, const hex_triangle &y, const hex_triangle &z, double *point) {
  hex_line line;
  hex_plane_plane_intersection(plane_of(x), plane_of(y), line);
  // With unit vectors, the line must lie within 60 degrees of z's normal, otherwise the meeting
  // point would be ill defined. For the planes x=0, y=0 and z=0 the line is the z axis, the dot is
  // 1 and the point is the origin.
  if (std::fabs(hex_vec_dot(z.normal, line.direction)) <= 0.5) return false;
  hex_line_plane_intersection(line, plane_of(z), point);
  return true;
}

// Input vertices where more than two ridge or reference-border edges meet:
// the one nearest to v, into `nearest`.
bool nearest_input_corner(hex_kernel *kernel, const hex_vertex *v, double *nearest) {
  // For each corner of each triangle in v's octants, turns round that corner from neighbour to
  // neighbour and counts the edges that are features.
  double best = -1;
  for (const hex_triangle_node *n = v->octant_triangles; n; n = n->next) {
    const hex_triangle *start = n->triangle;
    for (int k = 0; k < 3; ++k) {
      const hex_vertex *p = start->v[k];
      const hex_triangle *t = start;
      // Side k lies opposite corner k, so the two sides touching corner k are k+1 and k+2, modulo
      // 3. The turn leaves through the first.
      int side = (k + 1) % 3, features = 0;
      // Bounds the turn in case the neighbours never lead back to the start.
      for (int guard = 0; guard < 1000; ++guard) {
        const hex_triangle *next = t->neighbour[side];
        if (!next) break;
        if (ridge_separated(kernel, t, next) || hex_triangles_mergeable(kernel, *t, *next)) ++features;
        const int shared = t->neighbour_side[side];
        const int corner = next->v[0] == p ? 0 : next->v[1] == p ? 1 : 2;
        // Leaves through the side at p that was not the one entered by. With p at corner 0,
        // entering through side 1 leaves by side 2, and entering through side 2 leaves by side 1.
        side = (corner + 1) % 3 == shared ? (corner + 2) % 3 : (corner + 1) % 3;
        t = next;
        if (t == start) break;
      }
      // Two features are just a ridge passing through the vertex; a corner needs at least three.
      if (features <= 2) continue;
      const double d = hex_vec_distance2(hex_xyz(p), hex_xyz(v));
      if (best < 0 || d < best) best = d, hex_vec_copy(hex_xyz(p), nearest);
    }
  }
  return best >= 0;
}

}  // namespace

// Steps repeatedly across the side the point lies farthest beyond, judged by the most negative
// dot. `t` must not be null, and the result is the last triangle reached, which need not contain
// the point.
hex_triangle *hex_walk_to_point(hex_kernel *kernel, hex_mesh *mesh, const double *point, hex_triangle *t) {
  // Visited triangles carry the new stamp and are not entered again, so the walk ends.
  const std::int32_t stamp = ++mesh->stamp;
  for (;;) {
    t->stamp = stamp;
    double p[3];
    hex_project_on_plane(hex_xyz(t->v[0]), point, t->normal, p);
    hex_vertex beyond{};
    hex_vec_copy(p, hex_xyz(&beyond));
    int chosen = -1;
    double lowest = 0;
    for (int k = 0; k < 3; ++k) {
      const hex_triangle *n = t->neighbour[k];
      if (!n || n->stamp == stamp) continue;
      hex_triangle part{};
      // The side joined to the projected point makes a triangle whose normal turns against t's
      // when the point lies beyond that side. For corners (0,0), (1,0), (0,1) and the point (1,1),
      // only side 0 gives a negative dot, so the walk crosses it.
      part.v[0] = t->v[(k + 1) % 3], part.v[1] = t->v[(k + 2) % 3], part.v[2] = &beyond;
      double normal[3];
      hex_triangle_normal(part, normal);
      const double d = hex_vec_dot(t->normal, normal);
      if (d < lowest) lowest = d, chosen = k;
    }
    if (chosen < 0) return t;
    hex_triangle *n = t->neighbour[chosen];
    // Never crosses a bend or a change of reference. This keeps two walks that start on either
    // side of a ridge on their own sides.
    if (hex_classify_triangle_pair(kernel, *n, *t) != 0 || n->ref != t->ref) return t;
    t = n;
  }
}

void hex_set_ridges(hex_recovery &r) {
  hex_kernel *kernel = r.kernel;
  hex_mesh *mesh = r.mesh;
  bool sharp = false;
  std::int64_t ridges = 0;
  for (std::int32_t i = 1; i <= mesh->hexahedron_count; ++i) {
    hex_hexahedron *h = &mesh->hexahedra[i];
    if (outside(*h)) continue;
    for (int e = 0; e < 12; ++e) {
      const int f1 = kHexEdgeFaces[e][0], f2 = kHexEdgeFaces[e][1];
      // Skips edges already flagged and edges with neither of this hexahedron's two faces matched.
      // A matched face also ensures that both ends received a projection record in
      // hex_recovery_begin.
      if ((h->flags & hex_ridge_bit(e)) || !((h->flags & hex_face_bit(f1)) || (h->flags & hex_face_bit(f2)))) continue;
      const std::int32_t n = hex_triangles_around_edge(r, h, e);
      if (n < 2) continue;
      hex_vertex *ends[2] = {h->v[kHexEdgeCorners[e][0]], h->v[kHexEdgeCorners[e][1]]};
      double m[3];
      hex_vec_lincomb(hex_xyz(ends[0]), hex_xyz(ends[1]), m, 0.5, 0.5);
      ridge g{};
      bool found = false;
      const hex_face_triangles *table = r.table(h);
      // Where more than two subdomains meet, pairs of planes are ambiguous, so the shared input
      // edge is tried first. If it fails, the pairs below are still examined.
      if (kernel->subdomains_mode == 4 && ends[0]->target && ends[1]->target && table && table->face[f1] &&
          table->face[f2]) {
        std::int32_t domains = 0;
        hex_edge_shell(h, e, r.walk, &domains, false);
        if (domains > 2) found = non_manifold_edge(kernel, ends, *table->face[f1], *table->face[f2], domains, g);
      }
      // Compares triangles adjacent in the list, not the last with the first: three triangles give
      // the pairs 0-1 and 1-2. The first pair that yields a ridge ends the search.
      for (std::int32_t p = 0; !found && p + 1 < n; ++p) {
        hex_triangle *a = r.triangles[p], *b = r.triangles[p + 1];
        const int kind = hex_classify_triangle_pair(kernel, *a, *b);
        if (kind == 1 || kind == 4) {
          hex_line line;
          hex_plane_plane_intersection(plane_of(*a), plane_of(*b), line);
          double q[3];
          hex_project_on_line(line.point, m, line.direction, q);
          // The matched triangles may lie away from the ridge on a curved surface. Walking both
          // towards the estimated point gives the triangles beside it, whose planes then define
          // the final line.
          hex_triangle *w = hex_walk_to_point(kernel, mesh, q, a), *v = hex_walk_to_point(kernel, mesh, q, b);
          // Both walks ended on one triangle, so there is no bend between them here.
          if (w == v) continue;
          if (hex_classify_triangle_pair(kernel, *w, *v) == 1) {
            hex_plane_plane_intersection(plane_of(*w), plane_of(*v), line);
            hex_project_on_line(line.point, m, line.direction, g.point);
            hex_vec_copy(line.direction, g.direction);
            found = true;
          } else {
            found = reference_border(kernel, *w, *v, ends, m, g);
          }
        } else {
          if (kind == 2) {
            // Only plain vertices change to kind 6. record_ridge_end later treats 6 like 1, so a
            // ridge can still claim them.
            for (hex_vertex *v : ends)
              if (v->kind == 1) v->kind = 6;
            sharp = true;
          }
          found = reference_border(kernel, *a, *b, ends, m, g);
        }
      }
      // Without compute_ridges the loop still serves to detect sharp pairs and mark their
      // vertices, but records no ridge.
      if (!found || !kernel->compute_ridges) continue;
      hex_set_edge_ridge_flag(h, e, 1, r.walk);
      ++ridges;
      for (hex_vertex *v : ends) record_ridge_end(v, g);
    }
  }
  // use_count stays: the corner pass reads it as the ridge edges at the
  // vertex.
  for (std::int32_t i = 1; i <= mesh->vertex_count; ++i) {
    hex_vertex &v = mesh->vertices[i];
    if (v.use_count != 0 && v.target) hex_vertex_average(&v, false);
  }
  // No sharp pair was met, so the option is switched off in the kernel for whatever reads it
  // afterwards.
  if (!sharp) kernel->recover_sharp_angles = 0;
  if (kernel->verbose >= 2)
    hex_sendf(kernel->sink, 0, " Ridges set                        : %12lld\n", static_cast<long long>(ridges));
}

void hex_set_corners(hex_recovery &r) {
  hex_kernel *kernel = r.kernel;
  hex_mesh *mesh = r.mesh;
  std::int64_t corners = 0;
  for (std::int32_t i = 1; i <= mesh->vertex_count; ++i) {
    hex_vertex *v = &mesh->vertices[i];
    // Takes the ridge count left by hex_set_ridges and clears it before the kind test, so no
    // vertex carries a stale count onwards.
    const int ridges = v->use_count;
    v->use_count = 0;
    if (v->kind == 0) continue;
    hex_vertex_ball(v, r.walk);
    r.triangles.count = 0;
    for (std::int32_t b = 0; b < r.walk.count; ++b) {
      hex_hexahedron *h = r.walk[b];
      const hex_face_triangles *table = r.table(h);
      if (!table || outside(*h)) continue;
      for (int f : kHexCornerFaces[hex_local_corner(h, v)]) {
        hex_triangle *t = table->face[f];
        if (!t || !hex_is_boundary_face(h, f)) continue;
        bool known = false;
        for (std::int32_t j = 0; j < r.triangles.count && !known; ++j) known = r.triangles[j] == t;
        if (!known) r.triangles.push(t);
      }
    }
    const std::int32_t n = r.triangles.count;
    hex_triangle *x = nullptr, *y = nullptr, *z = nullptr;
    // Looks for three triangles that are pairwise separated by ridges. The loops do not stop at
    // the first, so the last such triple is used.
    for (std::int32_t a = 0; n > 2 && a < n; ++a)
      for (std::int32_t b = a + 1; b < n; ++b)
        for (std::int32_t c = b + 1; c < n; ++c)
          if (ridge_separated(kernel, r.triangles[a], r.triangles[b]) &&
              ridge_separated(kernel, r.triangles[a], r.triangles[c]) &&
              ridge_separated(kernel, r.triangles[b], r.triangles[c]))
            x = r.triangles[a], y = r.triangles[b], z = r.triangles[c];
    if (x) {
      double p[3], q[3];
      // The planes give no well-defined point, so the vertex keeps the target it had.
      if (!three_planes(*x, *y, *z, p)) continue;
      // As for ridges, the first point only guides the walks. The triangles reached must again be
      // pairwise separated, and their planes give the point that is stored.
      hex_triangle *x2 = hex_walk_to_point(kernel, mesh, p, x), *y2 = hex_walk_to_point(kernel, mesh, p, y),
                   *z2 = hex_walk_to_point(kernel, mesh, p, z);
      if (ridge_separated(kernel, x2, y2) && ridge_separated(kernel, x2, z2) && ridge_separated(kernel, y2, z2) &&
          three_planes(*x2, *y2, *z2, q)) {
        v->kind = 4;
        hex_vec_copy(q, v->target->point);
        ++corners;
      }
      // A vertex with such a triple does not try the input corners below, even when the second
      // test failed.
      continue;
    }
    double corner[3] = {0, 0, 0};
    // Without a triple, a vertex where at least three ridge edges meet snaps to the nearest input
    // vertex that is itself a corner.
    if (ridges >= 3 && v->octant_triangles && nearest_input_corner(kernel, v, corner)) {
      v->kind = 4;
      hex_vec_copy(corner, v->target->point);
      ++corners;
    }
  }
  if (kernel->subdomains_mode == 4) {
    // The counts are all 0 after the loop above, so use_count can gather ridge edges again, now by
    // subdomain shells.
    for (std::int32_t i = 1; i <= mesh->hexahedron_count; ++i) {
      hex_hexahedron *h = &mesh->hexahedra[i];
      if (outside(*h)) continue;
      for (int e = 0; e < 12; ++e)
        if ((h->flags & hex_ridge_bit(e)) && hex_edge_shell(h, e, r.walk, nullptr, true) > 0)
          for (int end = 0; end < 2; ++end) ++h->v[kHexEdgeCorners[e][end]]->use_count;
    }
    for (std::int32_t i = 1; i <= mesh->vertex_count; ++i) {
      hex_vertex *v = &mesh->vertices[i];
      if (v->use_count > 3 && v->octant_triangles && v->target) {
        // Above 3, the vertex takes the nearest corner of any triangle in its octants, replacing a
        // point set earlier. Squared distances suffice for the comparison.
        double best = -1;
        for (const hex_triangle_node *n = v->octant_triangles; n; n = n->next)
          for (const hex_vertex *c : n->triangle->v) {
            const double d = hex_vec_distance2(hex_xyz(c), hex_xyz(v));
            if (best < 0 || d < best) best = d, hex_vec_copy(hex_xyz(c), v->target->point);
          }
        v->kind = 4;
        ++corners;
      }
      // Cleared for every vertex, so the smoothing that follows does not meet these counts.
      v->use_count = 0;
    }
  }
  if (kernel->verbose >= 2)
    hex_sendf(kernel->sink, 0, " Corners set                       : %12lld\n", static_cast<long long>(corners));
}
