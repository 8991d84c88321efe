// The triangle-only output: the boundary faces of the hexahedral mesh cut
// into triangles, relaxed by parallel sweeps, and compacted into a mesh of
// their own.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "common/plp/plp.h"
#include "hexa/kernel/geometry/hex_geometry.h"
#include "hexa/kernel/memory/hex_memory.h"
#include "hexa/kernel/messages/hex_messages.h"
#include "hexa/kernel/pipeline/hex_timer.h"
#include "hexa/kernel/records/hex_kernel.h"
#include "hexa/kernel/subdomains/hex_subdomains.h"
#include "hexa/kernel/surface/hex_surface.h"

namespace {

// Cuts the outer and interface quads of a hexahedral mesh into triangles, moves their vertices and
// copies the result into a separate mesh. hex_split_boundary_quads replaces the mesh's triangle
// array, hex_place_triangle_corners puts corner vertices on their targets, hex_optimise_triangles
// runs the sweeps, and hex_compact_triangle_mesh copies what is kept. All share the mesh's 1-based
// vertex and triangle arrays. The sweeps walk the triangles' neighbour links, which the split does
// not fill in, so these have to be linked in between. Within a sweep, workers read positions and
// write to a separate array, copied back after the pass.
constexpr std::uint32_t kTetSet1 = 0x1000, kTetSet2 = 0x2000;

// In this mode the outside is kept, under the largest number: a face is
// emitted by an inside hexahedron towards nothing, the outside or a larger
// subdomain.
bool emitted(const hex_hexahedron &h, int f, std::int32_t outside) {
  if (h.subdomain == outside) return false;
  const hex_hexahedron *n = h.neighbour[f];
  // The strict comparison emits a shared face once. With subdomains 1 and 2 and the outside as 3,
  // a 1|2 face comes from the hexahedron in 1, a 2|3 face from the one in 2, and a face inside one
  // subdomain from neither.
  return !n || n->subdomain > h.subdomain;
}

std::int32_t face_reference(const hex_hexahedron &h, int f, const hex_mesh *surface) {
  // The first record for face f decides. A face without a record, or whose triangle number lies
  // outside 1..triangle_count, gets reference 0.
  for (const hex_boundary_face *l = h.boundary_faces; l; l = l->next)
    if (l->face == f) return l->triangle >= 1 && l->triangle <= surface->triangle_count ? surface->triangles[l->triangle].ref : 0;
  return 0;
}

// The work of one sweep: per-vertex first triangles and next positions,
// per-worker fans and displacement sums. Every vertex moves from the
// positions of the sweep before (written to next, copied after), so the
// result does not depend on the order the workers take the vertices in.
struct sweep {
  hex_mesh *mesh;
  // Null for a vertex that no triangle uses; such a vertex is skipped by the sweep and by the copy
  // back.
  hex_triangle **first;      // by vertex number
  double *next;              // 3 by vertex number
  hex_triangle **fans;       // fan_room slots per worker
  std::int32_t fan_room;
  double relaxation;
  // One slot per worker, so the sums need no lock; they are added up between passes.
  double residual[kHexMaxThreads];
};

int corner_of(const hex_triangle *t, const hex_vertex *v) {
  for (int c = 0; c < 3; ++c)
    if (t->v[c] == v) return c;
  return -1;
}

// The triangles round v from t0, one way then, past a free edge, the other.
std::int32_t gather_fan(hex_vertex *v, hex_triangle *t0, hex_triangle **fan, std::int32_t room) {
  // The caller's room has to be at least 1, because t0 is stored without a check. The links must
  // be set: with none, the fan is t0 alone.
  std::int32_t n = 0;
  fan[n++] = t0;
  bool closed = false;
  for (hex_triangle *t = t0;;) {
    const int c = corner_of(t, v);
    // Side k lies opposite corner k, so side c + 1 joins v to corner c + 2 and crossing it stays
    // round v. The second walk leaves t0 through side c + 2 instead.
    hex_triangle *next = c < 0 ? nullptr : t->neighbour[(c + 1) % 3];
    if (!next) break;
    if (next == t0) {
      closed = true;
      break;
    }
    if (n == room) return n;
    fan[n++] = next;
    t = next;
  }
  // A closed fan already holds every triangle reached; walking the other way would add them all a
  // second time.
  if (closed) return n;
  for (hex_triangle *t = t0;;) {
    const int c = corner_of(t, v);
    hex_triangle *next = c < 0 ? nullptr : t->neighbour[(c + 2) % 3];
    if (!next || next == t0 || n == room) break;
    fan[n++] = next;
    t = next;
  }
  return n;
}

}  // namespace

void hex_split_boundary_quads(hex_kernel *k, hex_mesh *m, const hex_mesh *surface) {
  std::int32_t outside = 0;
  for (std::int32_t i = 1; i <= m->hexahedron_count; ++i) outside = std::max(outside, m->hexahedra[i].subdomain);
  std::int64_t faces = 0;
  for (std::int32_t i = 1; i <= m->hexahedron_count; ++i)
    for (int f = 0; f < 6; ++f) faces += emitted(m->hexahedra[i], f, outside);
  // The array gets its full size before any triangle is written, so the references a and b below
  // stay valid. Slot 0 is unused, hence the extra element at allocation.
  const std::int64_t room = static_cast<std::int64_t>(m->triangle_count) + 2 * faces;
  // The old triangles go before the references are looked up, so `surface` has to be a different
  // mesh with its own triangle array.
  if (m->triangles) hex_free(k, m->triangles);
  m->triangles = static_cast<hex_triangle *>(hex_alloc(k, sizeof(hex_triangle) * (static_cast<std::uint64_t>(room) + 1), 0));
  m->triangle_count = 0;
  // use_count is borrowed here to count the new triangles at each vertex; it is cleared again
  // after the last face.
  for (std::int32_t i = 1; i <= m->vertex_count; ++i) m->vertices[i].use_count = 0;
  for (std::int32_t i = 1; i <= m->hexahedron_count; ++i) {
    hex_hexahedron &h = m->hexahedra[i];
    for (int f = 0; f < 6; ++f) {
      if (!emitted(h, f, outside)) continue;
      hex_vertex *c[4];
      bool ridge[4];
      for (int j = 0; j < 4; ++j) {
        c[j] = h.v[kHexFaceCorners[f][j]];
        ridge[j] = (h.flags & hex_ridge_bit(kHexFaceEdges[f][j])) != 0;
      }
      const std::int32_t ref = face_reference(h, f, surface);
      hex_triangle &a = m->triangles[++m->triangle_count];
      hex_triangle &b = m->triangles[++m->triangle_count];
      a = hex_triangle{}, b = hex_triangle{};
      a.ref = b.ref = ref;
      a.index = m->triangle_count - 1, b.index = m->triangle_count;
      bool along_02;
      // Two ridge sides that meet at a corner are separated by a diagonal through that corner:
      // sides 0 and 3 meet at c[0], so the cut runs 0-2 and each triangle gets one of them.
      // Without such a pair the diagonal with the lower use wins, and a tie goes to 0-2. With
      // counts 3, 1, 2, 2 the sums are 5 for 0-2 and 3 for 1-3, so the cut runs 1-3.
      if ((ridge[0] && ridge[3]) || (ridge[1] && ridge[2])) along_02 = true;
      else if ((ridge[0] && ridge[1]) || (ridge[2] && ridge[3])) along_02 = false;
      else along_02 = !(c[1]->use_count + c[3]->use_count < c[0]->use_count + c[2]->use_count);
      hex_hexahedron *n = h.neighbour[f];
      if (along_02) {
        a.v[0] = c[0], a.v[1] = c[1], a.v[2] = c[2];
        b.v[0] = c[2], b.v[1] = c[3], b.v[2] = c[0];
        // The bit 2 << s marks the side opposite corner s. In triangle c0, c1, c2 the side c0-c1
        // lies opposite corner 2 and gives 8, and c1-c2 lies opposite corner 0 and gives 2. The
        // diagonal gets no bit, as it is not a ridge.
        a.edge_flags = static_cast<std::uint8_t>((ridge[0] ? 8 : 0) | (ridge[1] ? 2 : 0));
        b.edge_flags = static_cast<std::uint8_t>((ridge[2] ? 8 : 0) | (ridge[3] ? 2 : 0));
        // The two hexahedra on a cut face get opposite bits. Bits are only added, so a hexahedron
        // with several cut faces can end up with both.
        h.flags |= kTetSet2;
        if (n) n->flags |= kTetSet1;
        // The diagonal's ends belong to both triangles and count twice, the other two corners
        // once; later faces choose their diagonal from these sums.
        c[0]->use_count += 2, c[2]->use_count += 2, c[1]->use_count += 1, c[3]->use_count += 1;
      } else {
        a.v[0] = c[0], a.v[1] = c[1], a.v[2] = c[3];
        b.v[0] = c[3], b.v[1] = c[1], b.v[2] = c[2];
        a.edge_flags = static_cast<std::uint8_t>((ridge[0] ? 8 : 0) | (ridge[3] ? 4 : 0));
        b.edge_flags = static_cast<std::uint8_t>((ridge[1] ? 2 : 0) | (ridge[2] ? 4 : 0));
        h.flags |= kTetSet1;
        if (n) n->flags |= kTetSet2;
        c[1]->use_count += 2, c[3]->use_count += 2, c[0]->use_count += 1, c[2]->use_count += 1;
      }
    }
  }
  for (std::int32_t i = 1; i <= m->vertex_count; ++i) m->vertices[i].use_count = 0;
  for (std::int32_t t = 1; t <= m->triangle_count; ++t) hex_triangle_unit_normal(m->triangles[t]);
}

// One sweep's body over vertices first..last (item numbers).
void hex_smooth_triangle_vertices(int first, int last, int worker, void *user) {
  auto *s = static_cast<sweep *>(user);
  hex_mesh *m = s->mesh;
  hex_triangle **fan = s->fans + static_cast<std::int64_t>(worker) * s->fan_room;
  double moved = 0;
  for (int i = first; i <= last; ++i) {
    hex_vertex *v = &m->vertices[i];
    hex_triangle *t0 = s->first[i];
    if (!t0) continue;
    double *out = s->next + 3 * static_cast<std::int64_t>(i);
    // Written first, so each early `continue` below leaves the vertex where it is when the array
    // is copied back.
    hex_vec_copy(hex_xyz(v), out);
    const std::int32_t n = gather_fan(v, t0, fan, s->fan_room);
    double target[3] = {0, 0, 0}, normal[3] = {0, 0, 0}, weights = 0;
    double size = v->size;
    if (!(size > 0)) {  // no size from the smoothing: the fan's mean edge
      size = 0;
      for (std::int32_t j = 0; j < n; ++j) {
        const int c = corner_of(fan[j], v);
        size += hex_vec_distance(hex_xyz(v), hex_xyz(fan[j]->v[(c + 1) % 3]));
      }
      size /= n;
    }
    hex_vertex *ridge_ends[2] = {nullptr, nullptr};
    int ridge_count = 0;
    for (std::int32_t j = 0; j < n; ++j) {
      hex_triangle *t = fan[j];
      const int c = corner_of(t, v);
      const hex_vertex *a = t->v[(c + 1) % 3], *b = t->v[(c + 2) % 3];
      double e[3], d[3], p[3];
      hex_vec_sub_points(hex_xyz(b), hex_xyz(a), e);
      hex_vec_normalize(e);
      hex_triangle own = *t;  // a triangle other workers read too: its normal here, not in it
      hex_triangle_unit_normal(own);
      hex_vec_add(own.normal, normal);
      hex_vec_cross(e, own.normal, d);
      hex_vec_normalize(d);
      // Each fan triangle proposes a point in its own plane, off the middle of the side facing v
      // and at right angles to it. With size 2 the offset is 1.62.
      for (int x = 0; x < 3; ++x) p[x] = 0.5 * (hex_xyz(a)[x] + hex_xyz(b)[x]) + 0.81 * size * d[x];
      // A lower shape value pulls harder, up to a limit: 0.5 weighs 2, while 0.05 is raised to 0.1
      // and weighs 10.
      const double w = 1.0 / std::max(0.1, hex_triangle_shape(*t));
      for (int x = 0; x < 3; ++x) target[x] += w * p[x];
      weights += w;
      // Ridge sides at v: opposite corners c + 1 and c + 2.
      const int sides[2] = {(c + 1) % 3, (c + 2) % 3};
      hex_vertex *ends[2] = {t->v[(c + 2) % 3], t->v[(c + 1) % 3]};
      for (int k = 0; k < 2; ++k) {
        if (!(t->edge_flags & (2 << sides[k]))) continue;
        hex_vertex *w2 = ends[k];
        // A ridge side inside the fan is met from both of its triangles, so an end seen before is
        // not counted again. Only two ends are kept; the count goes on past 2 just to show that
        // there are more.
        if (ridge_count > 0 && ridge_ends[0] == w2) continue;
        if (ridge_count > 1 && ridge_ends[1] == w2) continue;
        if (ridge_count < 2) ridge_ends[ridge_count] = w2;
        ++ridge_count;
      }
    }
    if (!(weights > 0) || v->kind == 4) continue;
    hex_vec_scale(target, 1 / weights);
    hex_vec_normalize(normal);
    double moved_to[3];
    // With exactly two ridge ends the vertex slides along the direction joining them. Any other
    // count, or another kind, moves in the plane of the summed fan normals.
    if (v->kind == 2 && ridge_count == 2) {
      double u[3];
      hex_vec_sub_points(hex_xyz(ridge_ends[1]), hex_xyz(ridge_ends[0]), u);
      hex_vec_normalize(u);
      hex_project_on_line(hex_xyz(v), target, u, moved_to);
    } else {
      hex_project_on_plane(hex_xyz(v), target, normal, moved_to);
    }
    double next[3];
    // Only a fifth of the way per pass: a target 1.0 away gives a move of 0.2. If the target stood
    // still, ten passes would cover about 0.89 of the distance.
    hex_vec_lincomb(moved_to, hex_xyz(v), next, s->relaxation, 1 - s->relaxation);
    // Degenerate triangles can yield a NaN or an infinity; the vertex then keeps its position and
    // adds nothing to the residual.
    if (!std::isfinite(next[0]) || !std::isfinite(next[1]) || !std::isfinite(next[2])) continue;
    moved += hex_vec_distance(next, hex_xyz(v));
    hex_vec_copy(next, out);
  }
  s->residual[worker] += moved;
}

// The final projection, guarded by the hexahedra this road drops, would
// stop a corner short of its input point; the sweeps never move corners.
// A corner whose target lies past its longest edge, or whose move (with
// the other corners of its triangles) would turn a triangle over, stays
// for the guarded projection: a far three-plane target on a scanned part
// would fold the surface.
void hex_place_triangle_corners(hex_kernel *k, hex_mesh *m) {
  const std::uint64_t n = static_cast<std::uint64_t>(m->vertex_count) + 1;
  auto *reach = static_cast<double *>(hex_alloc(k, sizeof(double) * n, 0));
  auto *blocked = static_cast<std::uint8_t *>(hex_alloc(k, n, 0));
  for (std::uint64_t i = 0; i < n; ++i) reach[i] = 0, blocked[i] = 0;
  auto candidate = [&](const hex_vertex *v) { return v->kind == 4 && v->target && !blocked[v->index]; };
  for (std::int32_t t = 1; t <= m->triangle_count; ++t) {
    const hex_triangle &tr = m->triangles[t];
    for (int c = 0; c < 3; ++c) {
      const hex_vertex *v = tr.v[c];
      for (int d = 1; d < 3; ++d) reach[v->index] = std::max(reach[v->index], hex_vec_distance(hex_xyz(v), hex_xyz(tr.v[(c + d) % 3])));
    }
  }
  for (std::int32_t i = 1; i <= m->vertex_count; ++i) {
    const hex_vertex *v = &m->vertices[i];
    // Written as a negated <= so that a NaN distance blocks too. With a longest edge of 2, a
    // target 2.5 away is blocked and one exactly 2 away is not.
    if (candidate(v) && !(hex_vec_distance(hex_xyz(v), v->target->point) <= reach[v->index])) blocked[v->index] = 1;
  }
  // Blocking a corner changes its neighbours' triangles: again until none
  // is blocked.
  for (bool changed = true; changed;) {
    // Blocks are not lifted and each repeat follows at least one new block, so the loop ends. Its
    // last pass changes nothing, which means every triangle was tested against the final set of
    // moves.
    changed = false;
    for (std::int32_t t = 1; t <= m->triangle_count; ++t) {
      const hex_triangle &tr = m->triangles[t];
      const double *p[3], *q[3];
      bool moves = false;
      for (int c = 0; c < 3; ++c) {
        p[c] = hex_xyz(tr.v[c]);
        q[c] = candidate(tr.v[c]) ? (moves = true, tr.v[c]->target->point) : p[c];
      }
      if (!moves) continue;
      double a[3], b[3], before[3], after[3];
      hex_vec_sub_points(p[1], p[0], a), hex_vec_sub_points(p[2], p[0], b), hex_vec_cross(a, b, before);
      hex_vec_sub_points(q[1], q[0], a), hex_vec_sub_points(q[2], q[0], b), hex_vec_cross(a, b, after);
      // Opposed normals mean the triangle turned over. A zero product, from a triangle flat before
      // or after the move, blocks its corners as well.
      if (hex_vec_dot(before, after) > 0) continue;
      for (const hex_vertex *v : tr.v)
        if (candidate(v)) blocked[v->index] = 1, changed = true;
    }
  }
  for (std::int32_t i = 1; i <= m->vertex_count; ++i) {
    hex_vertex *v = &m->vertices[i];
    // Positions change only now, after all the tests, so those compared the original surface with
    // the complete set of moves. The stored triangle normals are not refreshed here.
    if (candidate(v)) hex_vec_copy(v->target->point, hex_xyz(v));
  }
  hex_free(k, blocked);
  hex_free(k, reach);
}

void hex_optimise_triangles(hex_kernel *k, hex_mesh *m) {
  plp_context *pool = k->worker_pool;
  auto *first = static_cast<hex_triangle **>(
      hex_alloc(k, sizeof(hex_triangle *) * (static_cast<std::uint64_t>(m->vertex_count) + 1), 0));
  auto *degree = static_cast<std::int32_t *>(
      hex_alloc(k, sizeof(std::int32_t) * (static_cast<std::uint64_t>(m->vertex_count) + 1), 0));
  std::int32_t room = 1;
  for (std::int32_t t = 1; t <= m->triangle_count; ++t)
    for (hex_vertex *v : m->triangles[t].v) {
      // Later triangles overwrite earlier ones, so this ends as the last triangle at the vertex.
      // The fan walk can start from any of them.
      first[v->index] = &m->triangles[t];
      room = std::max(room, ++degree[v->index]);
    }
  hex_free(k, degree);
  // Kept within 1..kHexMaxThreads because the worker number indexes both the fan slots and the
  // fixed residual array.
  const int workers = std::max(1, std::min(k->thread_count, kHexMaxThreads));
  sweep s{};
  s.mesh = m;
  s.first = first;
  s.fan_room = room;  // as many as the busiest vertex has: no fan is cut short
  s.fans = static_cast<hex_triangle **>(
      hex_alloc(k, sizeof(hex_triangle *) * static_cast<std::uint64_t>(room) * static_cast<std::uint64_t>(workers), 0));
  s.relaxation = 0.2;
  s.next = static_cast<double *>(
      hex_alloc(k, sizeof(double) * 3 * (static_cast<std::uint64_t>(m->vertex_count) + 1), 0));
  const int vertices = pool && m->vertex_count > 0 ? plp_new_type(pool, m->vertex_count) : 0;
  hex_timer_toggle(&k->time_smoothing);
  m->residual_reference = 0;
  for (int pass = 0; pass < 10; ++pass) {
    // A missing pool, an empty mesh or a failed launch falls back to one serial pass as worker 0.
    // That gives the same positions, since the pass writes only to s.next.
    if (!(vertices && plp_launch(pool, vertices, 0, hex_smooth_triangle_vertices, &s) >= 0))
      hex_smooth_triangle_vertices(1, m->vertex_count, 0, &s);  // no pool: the same sweep here
    for (std::int32_t i = 1; i <= m->vertex_count; ++i)
      if (first[i]) hex_vec_copy(s.next + 3 * static_cast<std::int64_t>(i), hex_xyz(&m->vertices[i]));
    if (k->verbose > 0) {
      m->residual = 0;
      for (double &r : s.residual) m->residual += r, r = 0;
      // The first pass that moves anything becomes the reference, so it prints 1.000000 and later
      // passes print their share of it.
      if (m->residual_reference == 0) m->residual_reference = m->residual;
      const double ratio = m->residual_reference > 0 ? m->residual / m->residual_reference : 0.0;
      hex_sendf(k->sink, 0, "\r Triangles optimization             : residual = %.6f", ratio);
      std::fflush(stdout);
    }
  }
  if (k->verbose > 0) hex_send_message(k->sink, 0, ""), hex_send_message(k->sink, 0, "\n");
  hex_timer_toggle(&k->time_smoothing);
  // The sweeps worked on copies of the triangles, so the stored normals still belong to the old
  // positions.
  for (std::int32_t t = 1; t <= m->triangle_count; ++t) hex_triangle_unit_normal(m->triangles[t]);
  if (vertices) plp_free_type(pool, vertices);
  hex_free(k, s.next);
  hex_free(k, s.fans);
  hex_free(k, first);
}

// Works in two rounds, numbering and counting first and then filling a mesh of exactly that size.
// The input mesh is only read, and the caller receives the new one.
hex_mesh *hex_compact_triangle_mesh(hex_kernel *k, hex_mesh *m) {
  auto *number = static_cast<std::int32_t *>(
      hex_alloc(k, sizeof(std::int32_t) * (static_cast<std::uint64_t>(m->vertex_count) + 1), 0));
  auto *kept = static_cast<std::int32_t *>(
      hex_alloc(k, sizeof(std::int32_t) * (static_cast<std::uint64_t>(m->triangle_count) + 1), 0));
  std::int32_t nv = 0, nt = 0, ne = 0;
  for (std::int32_t t = 1; t <= m->triangle_count; ++t) {
    const hex_triangle &tr = m->triangles[t];
    if (tr.ref == -1) continue;
    // Kept triangles close up: if only the second of four has ref -1, the numbers are 1, 0, 2, 3,
    // where 0 means dropped. Vertices are numbered in the order the kept triangles first meet
    // them, not in their old order.
    kept[t] = ++nt;
    for (const hex_vertex *v : tr.v)
      if (!number[v->index]) number[v->index] = ++nv;
  }
  // This count sizes the edge array, so it has to use the same condition as the copying loop
  // below.
  for (std::int32_t e = 1; e <= m->edge_count; ++e)
    ne += number[m->edges[e].v[0]->index] && number[m->edges[e].v[1]->index];
  hex_mesh *out = hex_mesh_alloc(k, nv, ne, nt, 0, 0, 0);
  std::int32_t edge = 0;
  for (std::int32_t e = 1; e <= m->edge_count; ++e) {
    const hex_edge &from = m->edges[e];
    const std::int32_t a = number[from.v[0]->index], b = number[from.v[1]->index];
    if (!a || !b) continue;
    hex_edge &to = out->edges[++edge];
    to = from;
    // The copied edge still points into the old mesh until both ends are redirected.
    to.v[0] = &out->vertices[a], to.v[1] = &out->vertices[b];
  }
  for (std::int32_t i = 1; i <= m->vertex_count; ++i) {
    if (!number[i]) continue;
    const hex_vertex &from = m->vertices[i];
    hex_vertex &to = out->vertices[number[i]];
    to = hex_vertex{};
    to.x = from.x, to.y = from.y, to.z = from.z;
    to.kind = from.kind;
    to.index = number[i];
    // The projection records go with the hexahedral mesh: none kept.
    to.target = nullptr;
  }
  for (std::int32_t t = 1; t <= m->triangle_count; ++t) {
    if (!kept[t]) continue;
    const hex_triangle &from = m->triangles[t];
    hex_triangle &to = out->triangles[kept[t]];
    to = hex_triangle{};
    // Neighbour links are not carried over, as they would lead back into the old mesh; a user of
    // the new mesh has to link it again.
    for (int c = 0; c < 3; ++c) to.v[c] = &out->vertices[number[from.v[c]->index]];
    to.ref = from.ref;
    to.edge_flags = from.edge_flags;
    to.index = kept[t];
    hex_triangle_unit_normal(to);
  }
  hex_free(k, kept);
  hex_free(k, number);
  return out;
}
