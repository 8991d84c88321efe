/*
 * Matches the boundary faces of the hexahedra to input triangles, then turns the matches into a
 * target point and normal for each boundary vertex. hex_recover_boundary drives the passes over
 * one hex_recovery. A match lives in two places, the face table and a bit in the hexahedron's
 * flags, and store keeps both sides of an interface in step. A geometric search seeds the matches,
 * a breadth-first spread and a vote fill the gaps, and the targets are averaged from what was
 * matched. The tables must exist before the first pass and last until the smoothing is done.
 */
#include <climits>
#include <cmath>
#include <cstdint>

#include "hexa/kernel/conform/hex_topology.h"
#include "hexa/kernel/geometry/hex_geometry.h"
#include "hexa/kernel/geometry/hex_proximity.h"
#include "hexa/kernel/memory/hex_memory.h"
#include "hexa/kernel/messages/hex_messages.h"
#include "hexa/kernel/records/hex_kernel.h"
#include "hexa/kernel/recovery/hex_recovery.h"

namespace {

constexpr int kProjectionPool = 8;
constexpr std::uint16_t kThinGap = 0x01;  // state: set by the colouring's sharp-angle search

// Subdomain 1 is what the passes here leave out. Its hexahedra get no table, yet a kept
// hexahedron's face against one still counts as boundary, since the subdomains differ.
bool outside(const hex_hexahedron &h) { return h.subdomain == 1; }
// Reads only the flag, not the table. The two differ during a voting round, where a triangle is
// written first and the bit follows at the end of the round.
bool matched(const hex_hexahedron *h, int k) { return (h->flags & hex_face_bit(k)) != 0; }

// Writes `t` for face k of h and, across it, for the neighbour's face.
void store(hex_recovery &r, hex_hexahedron *h, int k, hex_triangle *t, bool set_bits) {
  // h must have a table, as this is not checked. Callers skip hexahedra without one.
  r.table(h)->face[k] = t;
  if (set_bits) h->flags |= hex_face_bit(k);
  hex_hexahedron *n = h->neighbour[k];
  if (!n) return;
  // A neighbour without a table, such as one outside, gets neither the triangle nor the bit. A
  // kept neighbour gets both, so an interface carries the same triangle seen from either side.
  hex_face_triangles *other = r.table(n);
  if (!other) return;
  const int f = h->neighbour_face[k];
  other->face[f] = t;
  if (set_bits) n->flags |= hex_face_bit(f);
}

void centroid_of_face(const hex_hexahedron *h, int k, double *g) {
  hex_vec_zero(g);
  for (int j = 0; j < 4; ++j) hex_vec_add(hex_xyz(h->v[kHexFaceCorners[k][j]]), g);
  hex_vec_scale(g, 0.25);
}

struct face_count {
  const hex_mesh *mesh;
  // One slot for each worker, so the workers never add to a shared total. unmatched_faces sums the
  // slots afterwards.
  std::int64_t per_worker[kHexMaxThreads];
};

void unmatched_body(int first, int last, int worker, void *user) {
  auto *c = static_cast<face_count *>(user);
  std::int64_t remaining = 0;
  // Items are numbered from 1 and `last` is included, as in the serial loops over hexahedra.
  for (std::int32_t i = first; i <= last; ++i) {
    const hex_hexahedron *h = &c->mesh->hexahedra[i];
    if (outside(*h)) continue;
    // An unmatched interface between two kept subdomains counts twice, once from each hexahedron.
    // Hexahedra set aside by kThinGap count here too, though the search and the vote leave them
    // out of their own totals.
    for (int k = 0; k < 6; ++k) remaining += hex_is_boundary_face(h, k) && !matched(h, k);
  }
  c->per_worker[worker] += remaining;
}

std::int64_t unmatched_faces(hex_kernel *kernel, const hex_mesh *mesh) {
  face_count c{mesh, {}};
  hex_parallel_items(kernel, mesh->hexahedron_count, unmatched_body, &c);
  std::int64_t remaining = 0;
  for (std::int64_t n : c.per_worker) remaining += n;
  return remaining;
}

void say_count(hex_kernel *kernel, const char *format, std::int64_t n) {
  if (kernel->verbose >= 2) hex_sendf(kernel->sink, 0, format, static_cast<long long>(n));
}

}  // namespace

// v must already have its projection record. use_count 0 means the record holds nothing to keep,
// so the first contribution overwrites it. With same_way 0, a normal (0,0,1) followed by (0,0,-1)
// has dot -1 and is subtracted, giving (0,0,2) instead of cancelling to zero.
void hex_vertex_accumulate(hex_vertex *v, const double *point, const double *vector, double same_way) {
  hex_projection *p = v->target;
  if (v->use_count == 0) {
    hex_vec_copy(point, p->point);
    hex_vec_copy(vector, p->normal);
    v->use_count = 1;
    return;
  }
  hex_vec_add(point, p->point);
  ++v->use_count;
  // The comparison is with the running sum, not with a unit vector, so its length grows with the
  // contributions and the order of the calls can matter.
  if (hex_vec_dot(vector, p->normal) > same_way) hex_vec_add(vector, p->normal);
  else hex_vec_subtract(vector, p->normal);
}

// use_count must not be 0, as it divides the summed point; callers test it first. Passing false
// for `reset` keeps the count for a later pass to read, but the record then holds a mean and no
// longer a sum.
void hex_vertex_average(hex_vertex *v, bool reset) {
  hex_projection *p = v->target;
  hex_vec_scale(p->point, 1.0 / v->use_count);
  hex_vec_normalize(p->normal);
  if (reset) v->use_count = 0;
}

bool hex_is_boundary_face(const hex_hexahedron *h, int face) {
  const hex_hexahedron *n = h->neighbour[face];
  return !n || n->subdomain != h->subdomain;
}

std::int32_t hex_triangles_around_edge(hex_recovery &r, hex_hexahedron *h, int edge) {
  const hex_vertex *a = h->v[kHexEdgeCorners[edge][0]], *b = h->v[kHexEdgeCorners[edge][1]];
  // Overwrites r.walk, and the next line empties r.triangles, so a caller must take what it needs
  // from either list before calling again.
  hex_edge_shell(h, edge, r.walk, nullptr, false);
  r.triangles.count = 0;
  for (std::int32_t i = 0; i < r.walk.count; ++i) {
    hex_hexahedron *d = r.walk[i];
    const hex_face_triangles *table = r.table(d);
    if (!table) continue;
    // The same edge may have a different number in each hexahedron round it, so it is looked up by
    // its two end vertices.
    const int e = hex_local_edge(d, a, b);
    for (int f : kHexEdgeFaces[e]) {
      hex_triangle *t = table->face[f];
      if (!t || !hex_is_boundary_face(d, f)) continue;
      // An interface face is met from both its hexahedra with the same triangle, and neighbouring
      // faces often share one. The linear search keeps the first occurrence, so the order of the
      // walk is preserved.
      bool known = false;
      for (std::int32_t j = 0; j < r.triangles.count && !known; ++j) known = r.triangles[j] == t;
      if (!known) r.triangles.push(t);
    }
  }
  return r.triangles.count;
}

namespace {

struct face_marks {
  const hex_mesh *mesh;
  std::uint8_t *bits;
};

// Bit k when face k of a hexahedron not outside is on its boundary.
void boundary_marks_body(int first, int last, int, void *user) {
  auto *m = static_cast<face_marks *>(user);
  for (std::int32_t i = first; i <= last; ++i) {
    const hex_hexahedron *h = &m->mesh->hexahedra[i];
    std::uint8_t bits = 0;
    if (!outside(*h))
      for (int k = 0; k < 6; ++k) bits |= static_cast<std::uint8_t>(hex_is_boundary_face(h, k) << k);
    // Each item writes only its own byte, so the workers need no lock. A zero byte later means no
    // table.
    m->bits[i] = bits;
  }
}

}  // namespace

// The boundary faces are found on the workers; the projection records are
// taken and the tables handed out in hexahedron order. A hexahedron has a
// table exactly when it is not outside and has a boundary face: the
// sweeps below skip the others by it.
void hex_recovery_begin(hex_recovery &r) {
  hex_mesh *mesh = r.mesh;
  face_marks marks{mesh, static_cast<std::uint8_t *>(
                             hex_alloc(r.kernel, static_cast<std::uint64_t>(mesh->hexahedron_count) + 1, 0))};
  hex_parallel_items(r.kernel, mesh->hexahedron_count, boundary_marks_body, &marks);
  std::int64_t boundary = 0;
  for (std::int32_t i = 1; i <= mesh->hexahedron_count; ++i) {
    if (!marks.bits[i]) continue;
    hex_hexahedron &h = mesh->hexahedra[i];
    for (int k = 0; k < 6; ++k) {
      if (!((marks.bits[i] >> k) & 1)) continue;
      for (int j = 0; j < 4; ++j) {
        hex_vertex *v = h.v[kHexFaceCorners[k][j]];
        // Corners are shared by several faces. The first face to reach a vertex gives it its
        // record, and the others must leave it alone.
        if (v->target) continue;
        v->target = static_cast<hex_projection *>(hex_pool_get(r.kernel, kProjectionPool, sizeof(hex_projection)));
        v->kind = 1;
      }
    }
    // Counts hexahedra, not faces: one with three boundary faces still needs a single table of six
    // entries.
    ++boundary;
  }
  r.table_of = static_cast<hex_face_triangles **>(hex_alloc(
      r.kernel, sizeof(hex_face_triangles *) * (static_cast<std::uint64_t>(mesh->hexahedron_count) + 1), 0));
  r.tables = static_cast<hex_face_triangles *>(
      hex_alloc(r.kernel, sizeof(hex_face_triangles) * static_cast<std::uint64_t>(boundary + 1), 0));
  std::int64_t next = 0;
  for (std::int32_t i = 1; i <= mesh->hexahedron_count; ++i)
    if (marks.bits[i]) r.table_of[i] = &r.tables[next++];
  hex_free(r.kernel, marks.bits);
}

// Frees the tables only; the projection records stay attached to the vertices. The pointers are
// nulled, so a second call does nothing.
void hex_recovery_end(hex_recovery &r) {
  if (r.tables) hex_free(r.kernel, r.tables);
  if (r.table_of) hex_free(r.kernel, r.table_of);
  r.tables = nullptr;
  r.table_of = nullptr;
}

// For each open face, sends a segment through its centre along its normal, both ways, and keeps
// the triangle hit nearest the centre. Candidates come from the octant lists of the four corners,
// so a face whose corners list no suitable triangle stays open for the later passes.
std::int64_t hex_associate_triangles_to_quads(hex_recovery &r) {
  hex_mesh *mesh = r.mesh;
  std::int64_t remaining = 0;
  hex_vertex ends[2] = {};
  for (std::int32_t i = 1; i <= mesh->hexahedron_count; ++i) {
    hex_hexahedron *h = &mesh->hexahedra[i];
    // A hexahedron marked kThinGap is not searched and not counted in `remaining`. Its face can
    // still be matched from the other side, when store writes across an interface.
    if (!r.table_of[i] || outside(*h) || (h->state & kThinGap)) continue;
    for (int k = 0; k < 6; ++k) {
      if (!hex_is_boundary_face(h, k) || matched(h, k)) continue;
      hex_quadrangle quad{};
      for (int j = 0; j < 4; ++j) quad.v[j] = h->v[kHexFaceCorners[k][j]];
      hex_quad_unit_normal(quad);
      double g[3];
      centroid_of_face(h, k, g);
      // Half-length of the segment: the mean of the two diagonals. For a unit square both are
      // about 1.414, so the search reaches 1.414 to each side of the face.
      const double e = 0.5 * (hex_vec_distance(hex_xyz(quad.v[0]), hex_xyz(quad.v[2])) +
                              hex_vec_distance(hex_xyz(quad.v[1]), hex_xyz(quad.v[3])));
      hex_vec_lincomb(g, quad.normal, hex_xyz(&ends[0]), 1.0, e);
      hex_vec_lincomb(g, quad.normal, hex_xyz(&ends[1]), 1.0, -e);
      const hex_segment segment{&ends[0], &ends[1], {quad.normal[0], quad.normal[1], quad.normal[2]}};
      // A triangle can be listed at several corners. A new stamp for each face lets it be tested
      // once without clearing any marks.
      const std::int32_t stamp = ++mesh->stamp;
      hex_triangle *winner = nullptr;
      double best = 0;
      for (const hex_vertex *v : quad.v)
        for (hex_triangle_node *n = v->octant_triangles; n; n = n->next) {
          hex_triangle *t = n->triangle;
          if (t->stamp == stamp) continue;
          t->stamp = stamp;
          // Drops triangles more than about 84 degrees from the face's plane. The absolute value
          // lets either orientation of the triangle pass.
          if (std::fabs(hex_vec_dot(quad.normal, t->normal)) <= 0.1) continue;
          double hit[3];
          if (!hex_triangle_segment_near(*t, segment, hit, mesh->tolerance)) continue;
          const double score = hex_vec_distance(g, hit);
          if (!winner || score < best) winner = t, best = score;
        }
      if (winner) store(r, h, k, winner, true);
      else ++remaining;
    }
  }
  say_count(r.kernel, " Associate triangles to quads      : %12lld remaining\n", remaining);
  return remaining;
}

// Spreads triangles breadth-first from the matched faces to open faces sharing an edge with them.
// Each open face takes, from the octants of its hexahedron's corners, the triangle whose normal
// agrees best with the one it was reached from.
std::int64_t hex_propagate_triangles_to_free_quads(hex_recovery &r) {
  hex_mesh *mesh = r.mesh;
  struct entry {
    hex_hexahedron *h;
    std::int32_t face;
  };
  // Room for every boundary face once, plus one. A face enters the queue either as a seed or when
  // its bit is set, and the bit keeps it from entering again, so the queue cannot overflow.
  std::int64_t room = 1;
  for (std::int32_t i = 1; i <= mesh->hexahedron_count; ++i) {
    const hex_hexahedron *h = &mesh->hexahedra[i];
    if (!r.table_of[i] || outside(*h)) continue;
    for (int k = 0; k < 6; ++k) room += hex_is_boundary_face(h, k);
  }
  auto *queue = static_cast<entry *>(hex_alloc(r.kernel, sizeof(entry) * static_cast<std::uint64_t>(room), 0));
  std::int64_t tail = 0;
  for (std::int32_t i = 1; i <= mesh->hexahedron_count; ++i) {
    hex_hexahedron *h = &mesh->hexahedra[i];
    if (!r.table_of[i] || outside(*h)) continue;
    for (int k = 0; k < 6; ++k)
      if (hex_is_boundary_face(h, k) && matched(h, k) && r.table(h) && r.table(h)->face[k]) queue[tail++] = {h, k};
  }
  for (std::int64_t head = 0; head < tail; ++head) {
    hex_hexahedron *h = queue[head].h;
    const int k = queue[head].face;
    const hex_triangle *s = r.table(h)->face[k];
    for (int e : kHexFaceEdges[k]) {
      const hex_vertex *a = h->v[kHexEdgeCorners[e][0]], *b = h->v[kHexEdgeCorners[e][1]];
      hex_edge_shell(h, e, r.walk, nullptr, false);
      for (std::int32_t w = 0; w < r.walk.count; ++w) {
        hex_hexahedron *d = r.walk[w];
        if (outside(*d) || (d->state & kThinGap) || !r.table(d)) continue;
        const int de = hex_local_edge(d, a, b);
        for (int f : kHexEdgeFaces[de]) {
          if (matched(d, f) || !hex_is_boundary_face(d, f)) continue;
          hex_triangle *choice = nullptr;
          double best = 0;
          for (const hex_vertex *v : d->v)
            for (hex_triangle_node *n = v->octant_triangles; n; n = n->next) {
              hex_triangle *t = n->triangle;
              double score = hex_vec_dot(t->normal, s->normal);
              // Between two components the orientations need not agree, so only the angle counts.
              // A dot of -0.9 scores 0.9 for another component, but within the same component it
              // stays negative and is refused.
              if (t->component != s->component) score = std::fabs(score);
              if (score > 0 && score > best) choice = t, best = score;
            }
          // The face stays open and may still be reached later from another matched face with a
          // different normal.
          if (!choice) continue;
          store(r, d, f, choice, true);
          queue[tail++] = {d, f};
        }
      }
    }
  }
  hex_free(r.kernel, queue);
  const std::int64_t remaining = unmatched_faces(r.kernel, mesh);
  say_count(r.kernel, " Set triangle to free quads        : %12lld remaining\n", remaining);
  return remaining;
}

// Fills open faces by a vote among the triangles found round their four edges. Each round first
// writes tables without setting bits, then sets the bits and counts what is left.
std::int64_t hex_vote_triangles_for_free_quads(hex_recovery &r) {
  hex_mesh *mesh = r.mesh;
  auto open_face = [](const hex_hexahedron *h, int k) { return hex_is_boundary_face(h, k) && !matched(h, k); };
  std::int64_t listed = 0;
  for (std::int32_t i = 1; i <= mesh->hexahedron_count; ++i) {
    const hex_hexahedron *h = &mesh->hexahedra[i];
    if (!r.table_of[i] || outside(*h) || (h->state & kThinGap)) continue;
    for (int k = 0; k < 6; ++k)
      if (open_face(h, k)) {
        ++listed;
        break;
      }
  }
  auto *list = static_cast<hex_hexahedron **>(
      hex_alloc(r.kernel, sizeof(hex_hexahedron *) * static_cast<std::uint64_t>(listed + 1), 0));
  std::int64_t n = 0;
  for (std::int32_t i = 1; i <= mesh->hexahedron_count; ++i) {
    hex_hexahedron *h = &mesh->hexahedra[i];
    if (!r.table_of[i] || outside(*h) || (h->state & kThinGap)) continue;
    for (int k = 0; k < 6; ++k)
      if (open_face(h, k)) {
        list[n++] = h;
        break;
      }
  }
  std::int64_t smallest = INT_MAX, remaining = 0;
  for (;;) {
    for (std::int64_t i = 0; i < n; ++i) {
      hex_hexahedron *h = list[i];
      if (!r.table(h)) continue;
      for (int k = 0; k < 6; ++k) {
        if (!open_face(h, k)) continue;
        hex_triangle *candidates[4] = {};
        // The first triangle round each edge stands for that side, and an edge without one has no
        // vote. Tables written earlier in the same round are seen here, so the order of the list
        // influences the result.
        for (int j = 0; j < 4; ++j)
          if (hex_triangles_around_edge(r, h, kHexFaceEdges[k][j]) > 0) candidates[j] = r.triangles[0];
        int best = -1, best_score = 0;
        for (int j = 0; j < 4; ++j) {
          if (!candidates[j]) continue;
          int score = 0;
          for (const hex_triangle *c : candidates)
            score += c && hex_classify_triangle_pair(r.kernel, *candidates[j], *c) == 0;
          if (score > best_score) best = j, best_score = score;
        }
        // At least two of the four candidates must class as 0 with the winner. The bit is left
        // unset, so an interface face can still be voted on from its other side in this round, and
        // the later vote replaces the earlier.
        if (best >= 0 && best_score >= 2) store(r, h, k, candidates[best], false);
      }
    }
    remaining = 0;
    for (std::int64_t i = 0; i < n; ++i) {
      hex_hexahedron *h = list[i];
      for (int k = 0; k < 6; ++k) {
        if (!open_face(h, k)) continue;
        if (r.table(h) && r.table(h)->face[k]) h->flags |= hex_face_bit(k);
        else ++remaining;
      }
    }
    // Stops when nothing is left or a round brings no gain: counts of 12, 7 and 7 end after the
    // third round. As the count must fall each time, the loop ends.
    if (remaining == 0 || remaining >= smallest) break;
    smallest = remaining;
  }
  hex_free(r.kernel, list);
  say_count(r.kernel, " Set triangle to free quads        : %12lld remaining\n", remaining);
  return remaining;
}

// Each matched face projects its centre onto its triangle's plane and gives that one point and the
// normal to all four corners. A vertex thus ends with the mean over its matched faces, an
// interface face counting once from each side.
std::int64_t hex_recovery_targets(hex_recovery &r) {
  hex_mesh *mesh = r.mesh;
  for (std::int32_t i = 1; i <= mesh->hexahedron_count; ++i) {
    hex_hexahedron *h = &mesh->hexahedra[i];
    const hex_face_triangles *table = r.table(h);
    if (outside(*h) || !table) continue;
    for (int k = 0; k < 6; ++k) {
      const hex_triangle *t = table->face[k];
      if (!matched(h, k) || !t) continue;
      double g[3], p[3];
      centroid_of_face(h, k, g);
      hex_project_on_plane(hex_xyz(t->v[0]), g, t->normal, p);
      for (int j = 0; j < 4; ++j) hex_vertex_accumulate(h->v[kHexFaceCorners[k][j]], p, t->normal, 0.0);
    }
  }
  std::int64_t free_vertices = 0;
  for (std::int32_t i = 1; i <= mesh->vertex_count; ++i) {
    hex_vertex &v = mesh->vertices[i];
    if (v.kind == 0) continue;
    if (v.use_count != 0) {
      // The count goes back to 0 so that the ridge pass can use it afresh for the ridge edges at
      // the vertex.
      hex_vertex_average(&v, true);
    } else {
      // No matched face touches this boundary vertex, so kind 5 records that it received no plane.
      v.kind = 5;
      ++free_vertices;
    }
  }
  say_count(r.kernel, " Free vertices                     : %12lld\n", free_vertices);
  return free_vertices;
}

// The order matters: the vote builds on the spread matches, the targets need the final matches,
// and ridges replace plane targets already averaged. Corners come after ridges because they read
// the use counts the ridge pass leaves behind.
void hex_recover_boundary(hex_kernel *kernel, hex_mesh *mesh) {
  hex_progress_set(kernel, 5, 1, 4);
  hex_recovery r(kernel, mesh);
  hex_recovery_begin(r);
  hex_associate_triangles_to_quads(r);
  hex_propagate_triangles_to_free_quads(r);
  hex_filter_ambiguous_quads(r);
  hex_vote_triangles_for_free_quads(r);
  hex_filter_ambiguous_quads(r);
  hex_progress_set(kernel, 5, 2, 4);
  hex_recovery_targets(r);
  if (kernel->compute_ridges || kernel->recover_sharp_angles) {
    hex_progress_set(kernel, 5, 3, 4);
    hex_set_ridges(r);
    hex_set_corners(r);
  }
  hex_progress_set(kernel, 5, 4, 4);
  hex_smooth_boundary_projections(r);
  hex_recovery_end(r);
}
