// Boundary fitting after the final projection: the projection puts each
// boundary vertex on the tangent plane of its faces' targets, which rounds
// off the input's corners and creases and leaves vertices off the input
// where the plane and the surface part. Here boundary vertices go onto
// the input itself (closest point), then the nearest boundary vertex of
// each input corner point and of points along the input's sharp edges
// that the boundary misses goes onto that point. Every move is guarded:
// it backs off in quarters while a hexahedron around the vertex would
// fall below the threshold or below a scaled-Jacobian floor (never below
// what the ball had before). Last, the free vertices of the hexahedra
// still poor (those at sharp edges, mostly in the layers next to the
// boundary) are moved, one at a time, where the worst hexahedron round
// them is best, boundary vertices kept on the input, ridge vertices on
// their ridge and vertices taken onto a sharp edge on that edge (left
// where they were put, they pinned quadrangle corners of 170-178 degrees
// there, with hexahedra below 0.1 under them), or beside it on the input
// where the line alone leaves them poor. Serial, in a fixed order:
// the same result on any thread count.

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "common/numerics/bucket_grid.h"
#include "common/numerics/distance.h"
#include "common/plp/plp.h"
#include "hexa/kernel/conform/hex_topology.h"
#include "hexa/kernel/geometry/hex_geometry.h"
#include "hexa/kernel/memory/hex_memory.h"
#include "hexa/kernel/messages/hex_errors.h"
#include "hexa/kernel/messages/hex_messages.h"
#include "hexa/kernel/records/hex_kernel.h"
#include "hexa/kernel/smoothing/hex_smoothing.h"

namespace {

// A move may not take a hexahedron's scaled Jacobian below this unless the
// ball was already lower (then not below its old minimum).
constexpr double kJacobianFloor = 0.2;
// Input sides whose two triangles' normals turn by more than this are
// sharp edges to follow (cosine of 30 degrees).
constexpr double kSharpCosine = 0.866;
// A point is missed when the boundary lies farther from it than this share
// of the local boundary edge length.
constexpr double kMissShare = 0.05;
// Hexahedra below this scaled Jacobian get their free vertices relaxed.
constexpr double kPoorJacobian = 0.3;
// A vertex on a ridge or a sharp side whose ball is below this may leave
// its line for the input beside it, by at most kLooseShare of its mean
// edge: where the ridge runs straight through a quadrangle's corner (two
// boundary edges along it), no move along the line unfolds that corner.
constexpr double kLooseJacobian = 0.2;
constexpr double kLooseShare = 0.15;
// The floor of the moves onto the sharp lines the boundary misses: a
// thread's crests lie 1.5 hexahedra off a boundary that follows its roots.
constexpr double kLineJacobianFloor = 0.15;
// Sharp lines this many boundary edges apart or closer, and parallel
// within this cosine, are taken together by the vertex-by-vertex moves.
constexpr double kLineGap = 2.5;
constexpr double kParallelCosine = 0.8;
// The worst scaled Jacobian the moves onto close lines may leave.
constexpr double kLineKeptJacobian = 0.1;
// Doubles a line sample holds: point, side ends, bend.
constexpr int kSample = 10;
// Rounds of relaxation and further moves for the vertices a line took
// part way.
constexpr int kLineRounds = 4;
// Input points farther from the boundary than this share of the input's
// diagonal are recorded for a refined run, which aims at the second share.
constexpr double kMissedShare = 0.009;
constexpr double kAimedShare = 0.007;
// The refined ball's radius, in octant edges of max_level.
constexpr double kMissRadius = 1.0;
// Rounds of moves onto the input points still that far off.
constexpr int kFarRounds = 3;
// A relaxation round a pair still this far under a hexahedron's floor
// after its first (second) sweep stops: the M3 screw at 5:6, every one that
// passed was within 0.56 (0.13) of it; most refused, 0.4-1.1 under after
// the first.
constexpr double kRelaxedGiveUp[2] = {-0.6, -0.25};
// Boundary vertices tried in turn for each of them.
constexpr int kFarCandidates = 4;
// A vertex held on a sharp side slides onto a far point when the side's
// line passes within this share of its edge of the point (the M3 screw at
// 5:6: a quarter left 12 points over 1 %, 0.4 and 0.5 left 9).
constexpr double kSlideGap = 0.4;
// Boundary edges a far point's chain runs each way along its line.
constexpr int kChainSteps = 2;

bool boundary_face(const hex_hexahedron &h, int f) {
  const hex_hexahedron *n = h.neighbour[f];
  return h.subdomain != 0 && (!n || n->subdomain != h.subdomain);
}

qv::vec3 at(const hex_vertex *v) { return qv::vec3::of(hex_xyz(v)); }

// A zeroed work array of the kernel's tracked memory.
template <class T>
struct work_array {
  hex_kernel *kernel = nullptr;
  T *items = nullptr;
  std::int32_t count = 0;
  explicit work_array(hex_kernel *k) : kernel(k) {}
  work_array(const work_array &) = delete;
  work_array &operator=(const work_array &) = delete;
  ~work_array() {
    if (items) hex_free(kernel, items);
  }
  void assign(std::int32_t n) {
    // Cleared first: a failed allocation below unwinds through the destructor.
    if (items) hex_free(kernel, items), items = nullptr, count = 0;
    items = static_cast<T *>(hex_alloc(kernel, sizeof(T) * static_cast<std::uint64_t>(std::max(n, 1)), 0));
    count = n;
  }
  T &operator[](std::int32_t i) { return items[i]; }
};

struct fitting {
  hex_kernel *kernel;
  hex_mesh *mesh;
  const hex_mesh *surface;
  double threshold;
  work_array<std::uint8_t> on_boundary;  // by vertex number
  // By vertex number: 1 where faces between more than one pair of regions
  // (the outside one of them) meet, the line a joint side's solids part
  // along; `pair` the first pair seen.
  work_array<std::uint8_t> junction{kernel};
  work_array<std::int64_t> pair{kernel};
  work_array<std::uint8_t> held;         // moved towards an input corner or sharp edge
  work_array<double> held_on;            // the sharp side a held vertex went to (6 a vertex; a corner twice)
  work_array<double> edge_length;        // mean boundary edge length at the vertex
  work_array<std::int32_t> corners;      // input corner vertices
  work_array<double> goal;               // closest input points (3 a vertex)
  work_array<std::uint8_t> off;          // vertices off the input
  work_array<std::uint8_t> poor;         // hexahedra below the relaxation's target
  work_array<std::uint8_t> faces;        // by hexahedron: bit f for each boundary face f
  work_array<std::int32_t> face_entries;  // boundary faces, 8 h + f, in increasing order
  work_array<double> triangle_boxes;     // input triangles' boxes (6 a triangle)
  double poor_target = 0;
  std::int64_t sharp_sides = 0;          // input sides along sharp edges
  // Input sides where more than two triangles meet (solids touching along
  // an edge, a small solid's rim on a larger one), as pairs of surface
  // vertex numbers, each once: they have no neighbour, yet each is a crease
  // of at least one solid.
  std::vector<std::pair<std::int32_t, std::int32_t>> joint_sides;
  qv::bucket_grid<3, std::int32_t> face_cells;     // boundary faces
  qv::bucket_grid<3, std::int32_t> triangle_grid;  // input triangles
  double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
  std::int64_t boundary_face_count = 0;
  double mean_edge = 0;
  hex_scratch<hex_hexahedron *> ball;
  hex_scratch<hex_hexahedron *> walk;
  hex_scratch<hex_vertex *> near, carried;
  hex_scratch<std::int32_t> candidates;
  hex_scratch<std::int32_t> near_counts;
  hex_scratch<double> carried_from;  // 3 a carried vertex
  hex_scratch<double> carried_step;  // a pair's carried vertices: step and how many movers it joins
  hex_scratch<double> lines;         // sharp directions at a far point
  hex_scratch<hex_hexahedron *> pair_ball;
  hex_scratch<hex_vertex *> partners;
  hex_scratch<hex_vertex *> movers;    // a chain moved together
  hex_scratch<double> mover_goals;     // 3 a mover
  hex_scratch<double> mover_from;      // 3 a mover
  hex_scratch<double> mover_sides;     // 6 a mover: the sharp side it goes onto
  hex_scratch<hex_vertex *> relaxers;
  hex_scratch<double> relaxed_from;
  hex_scratch<hex_hexahedron *> guarded;
  hex_scratch<double> guard_floor;  // by entry of `guarded`
  // The moves onto close sharp lines: their floor, and whether a refused
  // boundary vertex may take its inner neighbours along.
  double move_floor = kJacobianFloor;
  bool carry = false;
  bool deep_carry = false;
  // The farthest input point off the boundary (past the bound, within four
  // times it) before and after the moves onto far points.
  double far_before = 0, far_after = 0;
  work_array<std::uint8_t> by_lines;  // vertices that close lines took: later moves carry too

  fitting(hex_kernel *k, hex_mesh *m, const hex_mesh *s, double t)
      : kernel(k), mesh(m), surface(s), threshold(t), on_boundary(k), held(k), held_on(k), edge_length(k),
        corners(k), goal(k), off(k), poor(k), faces(k), face_entries(k), triangle_boxes(k), ball(k), walk(k), near(k),
        carried(k), candidates(k), near_counts(k), carried_from(k), carried_step(k), lines(k), pair_ball(k),
        partners(k), movers(k), mover_goals(k), mover_from(k), mover_sides(k), relaxers(k), relaxed_from(k),
        guarded(k), guard_floor(k), by_lines(k) {}

  static void faces_body(int first, int last, int, void *user) {
    auto *f = static_cast<fitting *>(user);
    for (std::int32_t i = first; i <= last; ++i) {
      std::uint8_t bits = 0;
      for (int k = 0; k < 6; ++k) bits |= static_cast<std::uint8_t>(boundary_face(f->mesh->hexahedra[i], k) << k);
      f->faces[i] = bits;
    }
  }

  void classify() {
    const std::int32_t nv = mesh->vertex_count + 1;
    on_boundary.assign(nv);
    junction.assign(nv);
    pair.assign(nv);
    held.assign(nv);
    held_on.assign(6 * nv);
    edge_length.assign(nv);
    work_array<std::int32_t> edges(kernel);
    edges.assign(nv);
    // The boundary faces are found on the workers; the lengths are summed
    // in hexahedron order.
    faces.assign(mesh->hexahedron_count + 1);
    hex_parallel_items(kernel, mesh->hexahedron_count, faces_body, this);
    for (std::int32_t i = 1; i <= mesh->hexahedron_count; ++i)
      for (int f = 0; f < 6; ++f) boundary_face_count += (faces[i] >> f) & 1;
    face_entries.assign(static_cast<std::int32_t>(boundary_face_count));
    std::int32_t listed = 0;
    for (std::int32_t i = 1; i <= mesh->hexahedron_count; ++i) {
      if (!faces[i]) continue;
      const hex_hexahedron &h = mesh->hexahedra[i];
      for (int f = 0; f < 6; ++f) {
        if (!((faces[i] >> f) & 1)) continue;
        face_entries[listed++] = 8 * i + f;
        const std::int32_t other = h.neighbour[f] ? h.neighbour[f]->subdomain : 0;
        const std::int64_t key = (static_cast<std::int64_t>(std::min(h.subdomain, other)) << 32) |
                                 static_cast<std::uint32_t>(std::max(h.subdomain, other));
        for (int j = 0; j < 4; ++j) {
          const std::int32_t c = h.v[kHexFaceCorners[f][j]]->index;
          if (pair[c] == 0)
            pair[c] = key + 1;
          else if (pair[c] != key + 1)
            junction[c] = 1;
        }
        for (int j = 0; j < 4; ++j) {
          const hex_vertex *a = h.v[kHexFaceCorners[f][j]], *b = h.v[kHexFaceCorners[f][(j + 1) % 4]];
          const double l = qv::dist(at(a), at(b));
          on_boundary[a->index] = 1;
          edge_length[a->index] += l, ++edges[a->index];
          edge_length[b->index] += l, ++edges[b->index];
        }
      }
    }
    std::int32_t counted = 0;
    for (std::int32_t i = 1; i < nv; ++i)
      if (edges[i] > 0) edge_length[i] /= edges[i], mean_edge += edge_length[i], ++counted;
    if (counted > 0) mean_edge /= counted;
  }

  bool grids() {
    std::size_t count = 0;
    for (std::int32_t i = 1; i <= mesh->vertex_count; ++i) {
      if (!on_boundary[i]) continue;
      ++count;
      for (int a = 0; a < 3; ++a) lo[a] = std::min(lo[a], hex_xyz(&mesh->vertices[i])[a]),
                                  hi[a] = std::max(hi[a], hex_xyz(&mesh->vertices[i])[a]);
    }
    for (std::int32_t i = 1; i <= surface->vertex_count; ++i)
      for (int a = 0; a < 3; ++a) lo[a] = std::min(lo[a], hex_xyz(&surface->vertices[i])[a]),
                                  hi[a] = std::max(hi[a], hex_xyz(&surface->vertices[i])[a]);
    if (count == 0 || surface->triangle_count == 0) return false;
    if (!triangle_grid.reset(lo, hi, static_cast<std::size_t>(surface->triangle_count)))
      hex_fatal_error(kernel, -4003000);
    triangle_boxes.assign(6 * (surface->triangle_count + 1));
    for (std::int32_t i = 1; i <= surface->triangle_count; ++i) {
      const hex_triangle &t = surface->triangles[i];
      double *b = &triangle_boxes[6 * i];
      for (int a = 0; a < 3; ++a) {
        b[a] = std::min({hex_xyz(t.v[0])[a], hex_xyz(t.v[1])[a], hex_xyz(t.v[2])[a]});
        b[a + 3] = std::max({hex_xyz(t.v[0])[a], hex_xyz(t.v[1])[a], hex_xyz(t.v[2])[a]});
      }
      if (!triangle_grid.insert_box(i, b, b + 3)) hex_fatal_error(kernel, -4003000);
    }
    return true;
  }

  // The closest point of the input within `reach` of p (false when none).
  bool closest_on_input(qv::vec3 p, double reach, qv::vec3 *out) {
    double best = reach * reach;
    bool found = false;
    const double c[3] = {p.x, p.y, p.z};
    // A triangle whose box lies farther than the best so far cannot be
    // nearer (the margin keeps ties to the order of the full test).
    const double margin = 1e-9 * mean_edge;
    double limit = (reach + margin) * (reach + margin);
    triangle_grid.for_each_near(c, reach, [&](std::int32_t u) {
      const double *box = &triangle_boxes[6 * u];
      double outside = 0;
      for (int a = 0; a < 3; ++a) {
        const double d = std::max({box[a] - c[a], c[a] - box[a + 3], 0.0});
        outside += d * d;
      }
      if (outside > limit) return true;
      const hex_triangle &t = surface->triangles[u];
      double w[3];
      const qv::vec3 a = at(t.v[0]), b = at(t.v[1]), d = at(t.v[2]);
      const double d2 = qv::point_triangle_dist2(p, a, b, d, w);
      if (d2 < best) {
        best = d2, *out = w[0] * a + w[1] * b + w[2] * d, found = true;
        limit = (std::sqrt(best) + margin) * (std::sqrt(best) + margin);
      }
      return true;
    });
    return found;
  }

  // Boundary faces by their boxes (entry 8 h + f for face f of hexahedron
  // h), laid again each round as the vertices move.
  void face_grid() {
    if (!face_cells.reset(lo, hi, static_cast<std::size_t>(boundary_face_count)))
      hex_fatal_error(kernel, -4003000);
    for (std::int32_t j = 0; j < face_entries.count; ++j) {
      const std::int32_t i = face_entries[j] / 8;
      const int f = face_entries[j] % 8;
      const hex_hexahedron &h = mesh->hexahedra[i];
      double b[6] = {1e300, 1e300, 1e300, -1e300, -1e300, -1e300};
      for (int c : kHexFaceCorners[f])
        for (int a = 0; a < 3; ++a)
          b[a] = std::min(b[a], hex_xyz(h.v[c])[a]), b[a + 3] = std::max(b[a + 3], hex_xyz(h.v[c])[a]);
      if (!face_cells.insert_box(8 * i + f, b, b + 3)) hex_fatal_error(kernel, -4003000);
    }
  }

  // The distance from p to the boundary faces within `reach` of it, and
  // the nearest of their corners free to move there.
  double boundary_distance(qv::vec3 p, double reach, std::int32_t *nearest) {
    double best = reach * reach, closest = 1e300;
    *nearest = 0;
    const double c[3] = {p.x, p.y, p.z};
    face_cells.for_each_near(c, reach, [&](std::int32_t entry) {
      const hex_hexahedron &h = mesh->hexahedra[entry / 8];
      const int *q = kHexFaceCorners[entry % 8];
      best = std::min(best, qv::point_triangle_dist2(p, at(h.v[q[0]]), at(h.v[q[1]]), at(h.v[q[2]])));
      best = std::min(best, qv::point_triangle_dist2(p, at(h.v[q[0]]), at(h.v[q[2]]), at(h.v[q[3]])));
      for (int j = 0; j < 4; ++j) {
        const std::int32_t i = h.v[q[j]]->index;
        const double d2 = qv::dist2(p, at(h.v[q[j]]));
        // The recovery's corners stay on theirs.
        if (held[i] != 1 && h.v[q[j]]->kind != 4 && (d2 < closest || (d2 == closest && i < *nearest)))
          closest = d2, *nearest = i;
      }
      return true;
    });
    return std::sqrt(best);
  }

  double ball_jacobian() {
    double low = 1;
    for (std::int32_t b = 0; b < ball.count; ++b) low = std::min(low, hex_scaled_jacobian(ball[b]->v));
    return low;
  }
  bool ball_passes(double floor) {
    for (std::int32_t b = 0; b < ball.count; ++b)
      if (hex_element_min_corner_measure(kernel, ball[b]) < threshold || hex_scaled_jacobian(ball[b]->v) < floor)
        return false;
    return true;
  }

  // Moves vertex i towards p, the whole way or the largest quarter the
  // guard allows. Returns the share moved (0 when it stays).
  double move(std::int32_t i, qv::vec3 p) {
    hex_vertex *v = &mesh->vertices[i];
    if (!v->ball) return 0;
    hex_vertex_ball(v, ball);
    const qv::vec3 origin = at(v);
    const double floor = std::min(move_floor, ball_jacobian());
    for (double share : {1.0, 0.75, 0.5, 0.25}) {
      const qv::vec3 trial = origin + share * (p - origin);
      v->x = trial.x, v->y = trial.y, v->z = trial.z;
      if (ball_passes(floor)) return share;
    }
    v->x = origin.x, v->y = origin.y, v->z = origin.z;
    if (!on_boundary[i] || !(carry || (by_lines.count > i && by_lines[i]))) return 0;
    const double share = carried_move(v, p, false);
    return share > 0 || !deep_carry ? share : carried_move(v, p, true);
  }

  // A boundary vertex whose own move the guard refuses goes with the free
  // inner vertices joined to it, each taking half its step: a point more
  // than a hexahedron's height off (a thread's crest over a boundary that
  // follows its roots) otherwise flattens the layer under the vertex.
  double carried_move(hex_vertex *v, qv::vec3 p, bool deep) {
    hex_vertex_neighbours(v, walk, near, near_counts);
    carried.count = 0;
    for (std::int32_t k = 0; k < near.count; ++k) {
      hex_vertex *w = near[k];
      if (!on_boundary[w->index] && !held[w->index] && w->kind != 4 && w->ball) carried.push(w);
    }
    if (carried.count == 0) return 0;
    // Deep: the inner partners go the whole step and theirs half of it.
    const std::int32_t first_ring = carried.count;
    for (std::int32_t r = 0; r < first_ring && deep; ++r) {
      hex_vertex_neighbours(carried[r], walk, near, near_counts);
      for (std::int32_t k = 0; k < near.count; ++k) {
        hex_vertex *w = near[k];
        if (w == v || on_boundary[w->index] || held[w->index] || w->kind == 4 || !w->ball) continue;
        std::int32_t j = 0;
        while (j < carried.count && carried[j] != w) ++j;
        if (j == carried.count) carried.push(w);
      }
    }
    // The guard covers every hexahedron round the vertex or a carried one.
    hex_vertex_ball(v, ball);
    for (std::int32_t k = 0; k < carried.count; ++k) {
      hex_vertex_ball(carried[k], walk);
      for (std::int32_t b = 0; b < walk.count; ++b) {
        std::int32_t j = 0;
        while (j < ball.count && ball[j] != walk[b]) ++j;
        if (j == ball.count) ball.push(walk[b]);
      }
    }
    const double floor = std::min(move_floor, ball_jacobian());
    const qv::vec3 origin = at(v);
    carried_from.count = 0;
    for (std::int32_t k = 0; k < carried.count; ++k)
      for (int a = 0; a < 3; ++a) carried_from.push(hex_xyz(carried[k])[a]);
    auto place = [&](double share) {
      const qv::vec3 step = share * (p - origin);
      v->x = origin.x + step.x, v->y = origin.y + step.y, v->z = origin.z + step.z;
      for (std::int32_t k = 0; k < carried.count; ++k) {
        const qv::vec3 q = qv::vec3::of(&carried_from[3 * k]) + (deep && k < first_ring ? 1.0 : 0.5) * step;
        carried[k]->x = q.x, carried[k]->y = q.y, carried[k]->z = q.z;
      }
    };
    for (double share : {1.0, 0.75, 0.5, 0.25}) {
      place(share);
      if (ball_passes(floor)) return share;
    }
    place(0);
    return 0;
  }

  // Whether boundary vertex i lies off the input, and its closest input
  // point within twice its boundary edge length: reads vertex i only, so
  // the vertices are looked at by the workers at once.
  bool off_input(std::int32_t i, qv::vec3 *q) {
    const hex_vertex *v = &mesh->vertices[i];
    if (!on_boundary[i] || held[i] || v->kind == 4) return false;
    const double reach = 2 * edge_length[i];
    // Most vertices are on it already: a short search tells first.
    if (!(reach > 0) || closest_on_input(at(v), kMissShare * edge_length[i], q) || !closest_on_input(at(v), reach, q))
      return false;
    return qv::dist(*q, at(v)) > kMissShare * edge_length[i];
  }

  // Boundary vertices onto their closest input point: the points found on
  // the workers, the guarded moves in vertex order.
  std::int64_t onto_input() {
    const std::int32_t nv = mesh->vertex_count + 1;
    goal.assign(3 * nv);
    off.assign(nv);
    const bool launched = kernel->worker_pool && mesh->vertex_type > 0 &&
                          plp_launch(kernel->worker_pool, mesh->vertex_type, mesh->hexahedron_type, off_input_body, this) >= 0;
    if (!launched) off_input_body(1, mesh->vertex_count, 0, this);
    std::int64_t moved = 0;
    for (std::int32_t i = 1; i < nv; ++i)
      if (off[i]) moved += move(i, qv::vec3::of(&goal[3 * i])) > 0;
    return moved;
  }

  static void off_input_body(int first, int last, int, void *user) {
    auto *f = static_cast<fitting *>(user);
    for (std::int32_t i = first; i <= last; ++i) {
      qv::vec3 q;
      f->off[i] = f->off_input(i, &q);
      if (f->off[i]) f->goal[3 * i] = q.x, f->goal[3 * i + 1] = q.y, f->goal[3 * i + 2] = q.z;
    }
  }

  // The nearest free boundary vertex of a missed point goes onto it and is
  // held there. 0: the point is on the boundary or out of reach; 1: fitted;
  // 2: moved part way (worth another round).
  int fit_point(qv::vec3 p, qv::vec3 a, qv::vec3 b) {
    // Searches of growing reach: a face found within the reach is the
    // nearest (most points lie on the boundary, most others near it).
    std::int32_t nearest = 0;
    double gap = 0;
    for (const double reach : {0.25, 0.75, 2.5}) {
      gap = boundary_distance(p, reach * mean_edge, &nearest);
      if (nearest != 0 && gap < reach * mean_edge) break;
    }
    if (nearest == 0 || gap <= kMissShare * edge_length[nearest]) return 0;
    if (qv::dist(p, at(&mesh->vertices[nearest])) > 2.5 * edge_length[nearest]) return 0;
    // Held on the point (1), or part way (2: the next round may take it on,
    // the other moves leave it).
    const double share = move(nearest, p);
    if (share > 0) hold(nearest, share, a, b);
    return share == 1.0 ? 1 : share > 0 ? 2 : 0;
  }

  // Input corners: vertices where the normals of their triangles spread
  // past the sharp angle (every vertex of a coarse, faceted input qualifies).
  void find_corners() {
    const std::int32_t n = surface->vertex_count + 1;
    work_array<double> low(kernel), first(kernel);
    low.assign(n);
    first.assign(3 * n);
    work_array<std::uint8_t> seen(kernel);
    seen.assign(n);
    for (std::int32_t t = 1; t <= surface->triangle_count; ++t) {
      const hex_triangle &tr = surface->triangles[t];
      for (const hex_vertex *v : tr.v) {
        const std::int32_t i = v->index;
        if (!seen[i]) seen[i] = 1, low[i] = 1, hex_vec_copy(tr.normal, &first[3 * i]);
        low[i] = std::min(low[i], hex_vec_dot(&first[3 * i], tr.normal));
      }
    }
    std::int32_t count = 0;
    for (std::int32_t i = 1; i < n; ++i) count += seen[i] && low[i] < kSharpCosine;
    corners.assign(count);
    count = 0;
    for (std::int32_t i = 1; i < n; ++i)
      if (seen[i] && low[i] < kSharpCosine) corners[count++] = i;
    for (std::int32_t t = 1; t <= surface->triangle_count; ++t)
      for (int k = 0; k < 3; ++k) sharp_sides += sharp_side(surface->triangles[t], k);
    for (std::int32_t t = 1; t <= surface->triangle_count; ++t) {
      const hex_triangle &tr = surface->triangles[t];
      for (int k = 0; k < 3; ++k) {
        if (tr.neighbour[k]) continue;
        const std::int32_t p = tr.v[(k + 1) % 3]->index, q = tr.v[(k + 2) % 3]->index;
        joint_sides.emplace_back(std::min(p, q), std::max(p, q));
      }
    }
    std::sort(joint_sides.begin(), joint_sides.end());
    joint_sides.erase(std::unique(joint_sides.begin(), joint_sides.end()), joint_sides.end());
    sharp_sides += static_cast<std::int64_t>(joint_sides.size());
  }

  // 1 when side k of t is convex (the neighbour's far corner below t's
  // plane), -1 when concave.
  static double side_bend(const hex_triangle &t, int k) {
    const hex_triangle *n = t.neighbour[k];
    const hex_vertex *a = t.v[(k + 1) % 3], *b = t.v[(k + 2) % 3];
    const hex_vertex *far = n->v[0] != a && n->v[0] != b ? n->v[0] : n->v[1] != a && n->v[1] != b ? n->v[1] : n->v[2];
    return qv::dot(qv::vec3::of(t.normal), at(far) - at(a)) < 0 ? 1 : -1;
  }

  // Side k of t along a sharp edge.
  static bool sharp_edge(const hex_triangle &t, int k) {
    const hex_triangle *n = t.neighbour[k];
    return n && qv::dot(qv::vec3::of(t.normal), qv::vec3::of(n->normal)) < kSharpCosine;
  }

  // The same, counted once: from the lower triangle.
  static bool sharp_side(const hex_triangle &t, int k) {
    const hex_triangle *n = t.neighbour[k];
    return n && n > &t && sharp_edge(t, k);
  }

  bool anything_to_fit() {
    if (sharp_sides > 0) return true;
    for (std::int32_t j = 0; j < corners.count; ++j)
      if (corners[j] > 0) return true;
    return false;
  }

  // A corner goes on to the next round only when it moved part way (its
  // number turns negative otherwise).
  std::int64_t fit_corners() {
    std::int64_t fitted = 0;
    for (std::int32_t j = 0; j < corners.count; ++j) {
      if (corners[j] < 0) continue;
      const qv::vec3 p = at(&surface->vertices[corners[j]]);
      const int result = fit_point(p, p, p);
      fitted += result > 0;
      if (result != 2) corners[j] = -corners[j];
    }
    return fitted;
  }

  // The boundary's edge length at the ends of an input side, or the mean
  // where that is finer.
  double local_edge(qv::vec3 a, qv::vec3 b) {
    double edge = mean_edge;
    for (const qv::vec3 end : {a, b}) {
      std::int32_t nearest = 0;
      gap_within(end, mean_edge, &nearest);
      if (nearest != 0 && edge_length[nearest] > 0) edge = std::min(edge, edge_length[nearest]);
    }
    return edge;
  }

  // A point of a joint side lies on the boundary faces of the solids
  // beside it, so the boundary gap tells nothing there: the line of the
  // junction vertices must pass through it. The nearest free junction
  // vertex goes onto it when that line misses it (0, 1, 2 as fit_point).
  int fit_joint_point(qv::vec3 p, qv::vec3 a, qv::vec3 b) {
    const double reach = 2.5 * mean_edge;
    const double c[3] = {p.x, p.y, p.z};
    double gap2 = reach * reach, closest = 1e300;
    std::int32_t nearest = 0;
    face_cells.for_each_near(c, reach, [&](std::int32_t entry) {
      const hex_hexahedron &h = mesh->hexahedra[entry / 8];
      const int *q = kHexFaceCorners[entry % 8];
      for (int j = 0; j < 4; ++j) {
        const hex_vertex *u = h.v[q[j]], *w = h.v[q[(j + 1) % 4]];
        if (!junction[u->index]) continue;
        if (junction[w->index]) gap2 = std::min(gap2, qv::point_segment_dist2(p, at(u), at(w)));
        const double d2 = qv::dist2(p, at(u));
        gap2 = std::min(gap2, d2);
        if (held[u->index] != 1 && u->kind != 4 && (d2 < closest || (d2 == closest && u->index < nearest)))
          closest = d2, nearest = u->index;
      }
      return true;
    });
    if (nearest == 0 || std::sqrt(gap2) <= kMissShare * edge_length[nearest]) return 0;
    if (std::sqrt(closest) > 2.5 * edge_length[nearest]) return 0;
    // The vertex alone, and no hexahedron round it left poorer than the
    // floor or than it was, by either measure: the solids' hexahedra meet
    // at the line, and a worse one there costs more than the sliver.
    hex_vertex *v = &mesh->vertices[nearest];
    if (!v->ball) return 0;
    hex_vertex_ball(v, ball);
    // The measure the quality statistics take.
    const auto quality = [this](const hex_hexahedron *h) {
      return (h->state & 4) ? hex_corner_volume_ratio(h->v) : hex_element_min_corner_measure(kernel, h);
    };
    double corner = 1;
    for (std::int32_t k = 0; k < ball.count; ++k) corner = std::min(corner, quality(ball[k]));
    const double floor = std::min(kJacobianFloor, ball_jacobian()),
                 corner_floor = std::min(kJacobianFloor, corner);
    const qv::vec3 origin = at(v);
    for (double share : {1.0, 0.75, 0.5, 0.25}) {
      const qv::vec3 trial = origin + share * (p - origin);
      v->x = trial.x, v->y = trial.y, v->z = trial.z;
      bool passes = ball_passes(floor);
      for (std::int32_t k = 0; passes && k < ball.count; ++k) passes = quality(ball[k]) >= corner_floor;
      if (!passes) continue;
      hold(nearest, share, a, b);
      return share == 1.0 ? 1 : 2;
    }
    v->x = origin.x, v->y = origin.y, v->z = origin.z;
    return 0;
  }

  // Points along the sharp input sides, spaced by half the boundary's
  // mean edge, ends left out (the corners have them).
  std::int64_t fit_sharp_edges() {
    std::int64_t fitted = 0;
    const double spacing = 0.5 * mean_edge;
    if (!(spacing > 0)) return 0;
    for (std::int32_t t = 1; t <= surface->triangle_count; ++t) {
      const hex_triangle &tr = surface->triangles[t];
      for (int k = 0; k < 3; ++k) {
        if (!sharp_side(tr, k)) continue;
        const qv::vec3 a = at(tr.v[(k + 1) % 3]), b = at(tr.v[(k + 2) % 3]);
        const int pieces = static_cast<int>(std::ceil(qv::dist(a, b) / spacing));
        for (int j = 1; j < pieces; ++j)
          fitted += fit_point(a + (static_cast<double>(j) / pieces) * (b - a), a, b) > 0;
      }
    }
    return fitted;
  }

  // The joint sides, ends included, spaced by half the boundary's edge at
  // their ends (or the mean, where finer): a small solid's rim otherwise
  // gets a sample or none.
  std::int64_t fit_joint_sides() {
    if (!(mean_edge > 0)) return 0;
    std::int64_t fitted = 0;
    for (const auto &[p, q] : joint_sides) {
      const qv::vec3 a = at(&surface->vertices[p]), b = at(&surface->vertices[q]);
      const int pieces = std::max(1, static_cast<int>(std::ceil(qv::dist(a, b) / (0.5 * local_edge(a, b)))));
      for (int j = 0; j <= pieces; ++j)
        fitted += fit_joint_point(a + (static_cast<double>(j) / pieces) * (b - a), a, b) > 0;
    }
    return fitted;
  }

  // Marks the samples with another line alongside, across them within
  // kLineGap boundary edges, and bent the other way (a crest beside a
  // root): apart from such pairs the point-by-point fitting serves (a
  // knife edge, a rim, a thin fin's two edges), and the moves onto lines
  // cost there (bunny_low's rim at 5:6: minimum 0.218 -> 0.168;
  // tinyboy_ra20's fins: boundary 0.18 -> 1.9 % of the diagonal off the
  // input). The samples go into `grid`. Returns how many are paired.
  std::int32_t pair_samples(work_array<double> &samples, std::int32_t count, work_array<std::uint8_t> &paired,
                            qv::bucket_grid<3, std::int32_t> &grid) {
    if (!grid.reset(lo, hi, static_cast<std::size_t>(count))) hex_fatal_error(kernel, -4003000);
    for (std::int32_t j = 0; j < count; ++j)
      if (!grid.insert(j, &samples[kSample * j])) hex_fatal_error(kernel, -4003000);
    std::int32_t pairs = 0;
    for (std::int32_t j = 0; j < count; ++j) {
      const double *r = &samples[kSample * j];
      const qv::vec3 p = qv::vec3::of(r), dir = qv::normalized(qv::vec3::of(r + 6) - qv::vec3::of(r + 3));
      const qv::vec3 a = qv::vec3::of(r + 3), b = qv::vec3::of(r + 6);
      grid.for_each_near(r, kLineGap * mean_edge, [&](std::int32_t k) {
        const double *o = &samples[kSample * k];
        if (o[9] == r[9]) return true;
        const qv::vec3 oa = qv::vec3::of(o + 3), ob = qv::vec3::of(o + 6);
        // Not the side itself nor one of its chain (sharing an end).
        if (oa == a || oa == b || ob == a || ob == b) return true;
        const qv::vec3 other = qv::normalized(ob - oa);
        double t = 0;
        const double d = std::sqrt(qv::point_segment_dist2(p, oa, ob, &t));
        const qv::vec3 across = qv::normalized(oa + t * (ob - oa) - p);
        if (std::fabs(qv::dot(dir, other)) > kParallelCosine && std::fabs(qv::dot(across, dir)) < 0.5 &&
            d > 0.25 * mean_edge && d <= kLineGap * mean_edge) {
          paired[j] = 1;
          return false;
        }
        return true;
      });
      pairs += paired[j];
    }
    return pairs;
  }

  // Vertex by vertex onto the sharp lines the boundary misses. Where the
  // lines lie about a boundary edge apart (a thread's crests and roots),
  // the point-by-point fitting below gives each missed point its nearest
  // vertex, and the lines the boundary already follows take them all: a
  // boundary on a thread's roots kept its crests cut off. Here each free
  // boundary vertex takes the missed line nearest across the boundary
  // (the offset along its normal left out, so a vertex on a root sees the
  // crest above it) when that lies within half its edge: about one vertex
  // a line in each row across them. Vertices the guard stops part way (or
  // at once) keep their line and go on after each relaxation.
  std::int64_t snap_to_missed_lines() {
    const double spacing = 0.5 * mean_edge;
    if (!(spacing > 0) || sharp_sides == 0) return 0;
    // Samples along the sharp sides: point, side ends, and 1 on a convex
    // side (a crest), -1 on a concave one (a root); later only those the
    // boundary misses.
    work_array<double> samples(kernel);
    std::int64_t room = 0;
    for (std::int32_t t = 1; t <= surface->triangle_count; ++t)
      for (int k = 0; k < 3; ++k)
        if (sharp_side(surface->triangles[t], k))
          room += 1 + std::max(1, static_cast<int>(std::ceil(qv::dist(at(surface->triangles[t].v[(k + 1) % 3]),
                                                                       at(surface->triangles[t].v[(k + 2) % 3])) /
                                                              spacing)));
    if (room == 0 || kSample * room > INT32_MAX) return 0;
    samples.assign(static_cast<std::int32_t>(kSample * room));
    std::int32_t count = 0;
    for (std::int32_t t = 1; t <= surface->triangle_count; ++t) {
      const hex_triangle &tr = surface->triangles[t];
      for (int k = 0; k < 3; ++k) {
        if (!sharp_side(tr, k)) continue;
        const qv::vec3 a = at(tr.v[(k + 1) % 3]), b = at(tr.v[(k + 2) % 3]);
        const double bend = side_bend(tr, k);
        const int pieces = std::max(1, static_cast<int>(std::ceil(qv::dist(a, b) / spacing)));
        for (int j = 0; j <= pieces; ++j) {
          const qv::vec3 q = a + (static_cast<double>(j) / pieces) * (b - a);
          double *r = &samples[kSample * count];
          r[0] = q.x, r[1] = q.y, r[2] = q.z, r[3] = a.x, r[4] = a.y, r[5] = a.z, r[6] = b.x, r[7] = b.y, r[8] = b.z;
          r[9] = bend;
          ++count;
        }
      }
    }
    // Missed samples pair only where the whole lines pair: without a pair
    // among all of them the boundary distances are not worth measuring
    // (bunny_low's sharp sides: none pairs).
    work_array<std::uint8_t> paired(kernel);
    paired.assign(count);
    qv::bucket_grid<3, std::int32_t> grid;
    if (pair_samples(samples, count, paired, grid) == 0) return 0;
    // The missed ones, in the same order.
    std::int32_t missed = 0;
    for (std::int32_t j = 0; j < count; ++j) {
      std::int32_t nearest = 0;
      const double gap = boundary_distance(qv::vec3::of(&samples[kSample * j]), 2.5 * mean_edge, &nearest);
      if (nearest == 0 || gap <= kMissShare * edge_length[nearest]) continue;
      if (missed != j) std::copy(&samples[kSample * j], &samples[kSample * j] + kSample, &samples[kSample * missed]);
      ++missed;
    }
    count = missed;
    if (count == 0) return 0;
    std::fill(&paired[0], &paired[0] + count, std::uint8_t{0});
    if (pair_samples(samples, count, paired, grid) == 0) return 0;
    // Boundary normals at the vertices, summed over their faces.
    const std::int32_t nv = mesh->vertex_count + 1;
    work_array<double> normal(kernel);
    normal.assign(3 * nv);
    for (std::int32_t j = 0; j < face_entries.count; ++j) {
      const hex_hexahedron &h = mesh->hexahedra[face_entries[j] / 8];
      const int *q = kHexFaceCorners[face_entries[j] % 8];
      const qv::vec3 n = qv::cross(at(h.v[q[2]]) - at(h.v[q[0]]), at(h.v[q[3]]) - at(h.v[q[1]]));
      for (int c = 0; c < 4; ++c) {
        double *m = &normal[3 * h.v[q[c]]->index];
        m[0] += n.x, m[1] += n.y, m[2] += n.z;
      }
    }
    move_floor = kLineJacobianFloor;
    carry = true;
    by_lines.assign(nv);
    std::int64_t snapped = 0;
    for (std::int32_t i = 1; i < nv; ++i) {
      hex_vertex *v = &mesh->vertices[i];
      if (!on_boundary[i] || held[i] || v->kind == 4 || v->kind == 2 || !v->ball) continue;
      const qv::vec3 n = qv::normalized(qv::vec3::of(&normal[3 * i]));
      const qv::vec3 x = at(v);
      const double across = 0.5 * edge_length[i];
      double best = across * across;
      std::int32_t chosen = -1;
      const double c[3] = {x.x, x.y, x.z};
      grid.for_each_near(c, 2.5 * edge_length[i], [&](std::int32_t j) {
        if (!paired[j]) return true;
        const qv::vec3 d = qv::vec3::of(&samples[kSample * j]) - x;
        const double normal_part = qv::dot(d, n);
        const double t2 = qv::norm2(d) - normal_part * normal_part;
        if (t2 < best || (t2 == best && j < chosen)) best = t2, chosen = j;
        return true;
      });
      if (chosen < 0) continue;
      by_lines[i] = 1;
      const double *r = &samples[kSample * chosen];
      const qv::vec3 a = qv::vec3::of(r + 3), b = qv::vec3::of(r + 6);
      double t = 0;
      qv::point_segment_dist2(x, a, b, &t);
      const double share = move(i, a + t * (b - a));
      // 3: refused for now, the line kept for the moves after relaxing.
      held[i] = share == 1.0 ? 1 : share > 0 ? 2 : 3;
      double *side = &held_on[6 * i];
      side[0] = a.x, side[1] = a.y, side[2] = a.z, side[3] = b.x, side[4] = b.y, side[5] = b.z;
      snapped += share > 0;
    }
    for (int round = 0; round < kLineRounds; ++round) {
      improve_poor(kPoorJacobian, 2);
      for (std::int32_t i = 1; i < nv; ++i) {
        if (held[i] != 2 && held[i] != 3) continue;
        const qv::vec3 a = qv::vec3::of(&held_on[6 * i]), b = qv::vec3::of(&held_on[6 * i + 3]);
        double t = 0;
        qv::point_segment_dist2(at(&mesh->vertices[i]), a, b, &t);
        const double share = move(i, a + t * (b - a));
        snapped += held[i] == 3 && share > 0;
        if (share > 0) held[i] = share == 1.0 ? 1 : 2;
      }
    }
    // Those never moved are free again for the fitting below.
    for (std::int32_t i = 1; i < nv; ++i)
      if (held[i] == 3) held[i] = 0;
    move_floor = kJacobianFloor;
    carry = false;
    return snapped;
  }

  // Hexahedra below `target`: each free vertex of theirs (interior, on the
  // boundary and put back on the input after each trial, on a ridge and put
  // back on its line, or held on a sharp edge and put back on its side;
  // corner vertices and those held on input corners stay) takes the trial
  // position that most raises the smallest scaled Jacobian of its ball, in
  // steps along the axes and towards its ball's centre that shrink by 2.5,
  // while one gains.
  std::int64_t improve_poor(double target, int sweeps) {
    const std::int32_t nv = mesh->vertex_count + 1;
    // Bit 1: a vertex of a poor hexahedron to try; bit 2: moved in the
    // sweep before (after the first sweep only hexahedra with a moved
    // corner are tried again).
    work_array<std::uint8_t> marks(kernel);
    marks.assign(nv);
    // The first sweep's poor hexahedra are found on the workers.
    poor_target = target;
    poor.assign(mesh->hexahedron_count + 1);
    const bool launched = kernel->worker_pool && mesh->hexahedron_type > 0 &&
                          plp_launch(kernel->worker_pool, mesh->hexahedron_type, mesh->vertex_type, poor_body, this) >= 0;
    if (!launched) poor_body(1, mesh->hexahedron_count, 0, this);
    std::int64_t improved = 0;
    for (int sweep = 0; sweep < sweeps; ++sweep) {
      std::int32_t listed = 0;
      for (std::int32_t i = 1; i <= mesh->hexahedron_count; ++i) {
        const hex_hexahedron &h = mesh->hexahedra[i];
        if (h.subdomain == 0 || (sweep == 0 && !poor[i])) continue;
        bool stirred = sweep == 0;
        for (const hex_vertex *v : h.v) stirred = stirred || (marks[v->index] & 2);
        if (!stirred || (sweep > 0 && hex_scaled_jacobian(h.v) >= target)) continue;
        for (const hex_vertex *v : h.v) listed += !(marks[v->index] & 1), marks[v->index] |= 1;
      }
      for (std::int32_t i = 1; i < nv; ++i) marks[i] &= 1;
      if (listed == 0) break;
      std::int64_t gained = 0;
      for (std::int32_t i = 1; i < nv; ++i) {
        if (!(marks[i] & 1)) continue;
        marks[i] = 0;
        hex_vertex *v = &mesh->vertices[i];
        if ((held[i] && !slides(i)) || !v->ball || (on_boundary[i] && v->kind != 1 && v->kind != 2)) continue;
        if (v->kind == 2 && !v->target) continue;
        if (relax(i, target)) marks[i] = 2, ++gained;
      }
      improved += gained;
      if (gained == 0) break;
    }
    return improved;
  }

  static void poor_body(int first, int last, int, void *user) {
    auto *f = static_cast<fitting *>(user);
    for (std::int32_t i = first; i <= last; ++i)
      f->poor[i] = hex_scaled_jacobian(f->mesh->hexahedra[i].v) < f->poor_target;
  }

  // The distance from p to the boundary by searches of growing reach (most
  // input points lie on it), 4 `bound` when none is within that.
  double gap_within(qv::vec3 p, double bound, std::int32_t *nearest = nullptr) {
    std::int32_t found = 0;
    for (const double reach : {0.25 * mean_edge, bound, 4 * bound}) {
      const double gap = boundary_distance(p, reach, &found);
      if (gap < reach) {
        if (nearest) *nearest = found;
        return gap;
      }
    }
    if (nearest) *nearest = 0;
    return 4 * bound;
  }

  // The free boundary vertices within `reach` of p, nearest first (ties by
  // number), into `candidates`.
  void free_near(qv::vec3 p, double reach) {
    candidates.count = 0;
    const double c[3] = {p.x, p.y, p.z};
    face_cells.for_each_near(c, reach, [&](std::int32_t entry) {
      const hex_hexahedron &h = mesh->hexahedra[entry / 8];
      for (int j : kHexFaceCorners[entry % 8]) {
        const hex_vertex *v = h.v[j];
        if (held[v->index] == 1 || v->kind == 4 || qv::dist(p, at(v)) > reach) continue;
        std::int32_t k = 0;
        while (k < candidates.count && candidates[k] != v->index) ++k;
        if (k == candidates.count) candidates.push(v->index);
      }
      return true;
    });
    std::sort(candidates.items, candidates.items + candidates.count, [&](std::int32_t a, std::int32_t b) {
      const double da = qv::dist2(p, at(&mesh->vertices[a])), db = qv::dist2(p, at(&mesh->vertices[b]));
      return da < db || (da == db && a < b);
    });
  }

  // The unit directions of the sharp input sides at input vertex `index`
  // (at p), into `out` (3 a direction).
  void sharp_directions(std::int32_t index, qv::vec3 p, hex_scratch<double> &out) {
    out.count = 0;
    const double c[3] = {p.x, p.y, p.z};
    triangle_grid.for_each_near(c, 1e-9 * mean_edge, [&](std::int32_t u) {
      const hex_triangle &t = surface->triangles[u];
      for (int k = 0; k < 3; ++k) {
        if (t.v[k]->index != index) continue;
        for (int s : {(k + 1) % 3, (k + 2) % 3}) {
          if (!sharp_edge(t, s)) continue;
          const hex_vertex *other = t.v[(s + 1) % 3] == t.v[k] ? t.v[(s + 2) % 3] : t.v[(s + 1) % 3];
          const qv::vec3 d = qv::normalized(at(other) - p);
          bool seen = false;
          for (std::int32_t j = 0; j + 2 < out.count && !seen; j += 3)
            seen = qv::dot(d, qv::vec3::of(&out[j])) > 0.999;
          if (!seen) out.push(d.x), out.push(d.y), out.push(d.z);
        }
      }
      return true;
    });
  }

  // Vertex i held on the segment a-b: on it (1), or part way (2: a later
  // round may take it on, the other moves leave it).
  void hold(std::int32_t i, double share, qv::vec3 a, qv::vec3 b) {
    held[i] = share == 1.0 ? 1 : 2;
    double *side = &held_on[6 * i];
    side[0] = a.x, side[1] = a.y, side[2] = a.z, side[3] = b.x, side[4] = b.y, side[5] = b.z;
  }

  // One vertex alone onto p: as is, its neighbours carried, then relaxed
  // round; held there when it moves.
  double move_alone_and_hold(hex_vertex *v, qv::vec3 p) {
    double share = 0;
    for (int mode = 0; mode < 3 && !(share > 0); ++mode) share = pair_move(v, p, v, p, mode > 0, mode == 2);
    if (share > 0) hold(v->index, share, p, p);
    return share;
  }

  // Two boundary vertices joined by a boundary edge go together, v0 onto
  // p0 and v1 onto p1, their free inner neighbours half the mean step of
  // those they join (deep: the whole of it, and the next ring half): where
  // a face bridges a concave corner (a thread's first flank under a flat
  // head), one vertex moved alone into the corner leaves that face folded
  // across the wedge, and the guard refuses it.
  double pair_move(hex_vertex *v0, qv::vec3 p0, hex_vertex *v1, qv::vec3 p1, bool deep, bool relaxed) {
    movers.count = 0;
    mover_goals.count = 0;
    movers.push(v0), movers.push(v1);
    for (const qv::vec3 &q : {p0, p1}) mover_goals.push(q.x), mover_goals.push(q.y), mover_goals.push(q.z);
    return chain_move(deep, relaxed);
  }

  // The vertices in `movers` onto their points in `mover_goals` together,
  // as for a pair.
  double chain_move(bool deep, bool relaxed) {
    const std::int32_t n = movers.count;
    auto moving = [&](const hex_vertex *w) {
      for (std::int32_t m = 0; m < n; ++m)
        if (movers[m] == w) return true;
      return false;
    };
    mover_from.count = 0;
    for (std::int32_t m = 0; m < n; ++m) {
      const qv::vec3 o = at(movers[m]);
      mover_from.push(o.x), mover_from.push(o.y), mover_from.push(o.z);
    }
    auto step_of = [&](std::int32_t m) {
      return qv::vec3::of(&mover_goals[3 * m]) - qv::vec3::of(&mover_from[3 * m]);
    };
    carried.count = 0;
    carried_step.count = 0;
    for (std::int32_t m = 0; m < n; ++m) {
      const qv::vec3 step = step_of(m);
      hex_vertex_neighbours(movers[m], walk, near, near_counts);
      for (std::int32_t k = 0; k < near.count; ++k) {
        hex_vertex *w = near[k];
        if (on_boundary[w->index] || held[w->index] || w->kind == 4 || !w->ball) continue;
        std::int32_t j = 0;
        while (j < carried.count && carried[j] != w) ++j;
        if (j == carried.count) {
          carried.push(w);
          for (int a = 0; a < 4; ++a) carried_step.push(0);
        }
        double *s = &carried_step[4 * j];
        s[0] += step.x, s[1] += step.y, s[2] += step.z, s[3] += 1;
      }
    }
    const std::int32_t first_ring = carried.count;
    for (std::int32_t k = 0; k < first_ring; ++k) {
      double *s = &carried_step[4 * k];
      const double share = (deep ? 1.0 : 0.5) / s[3];
      s[0] *= share, s[1] *= share, s[2] *= share;
    }
    for (std::int32_t r = 0; r < first_ring && deep; ++r) {
      hex_vertex_neighbours(carried[r], walk, near, near_counts);
      for (std::int32_t k = 0; k < near.count; ++k) {
        hex_vertex *w = near[k];
        if (moving(w) || on_boundary[w->index] || held[w->index] || w->kind == 4 || !w->ball) continue;
        std::int32_t j = 0;
        while (j < carried.count && carried[j] != w) ++j;
        if (j < carried.count) continue;
        carried.push(w);
        // Copied first: a push may move the array.
        const qv::vec3 half = 0.5 * qv::vec3::of(&carried_step[4 * r]);
        carried_step.push(half.x), carried_step.push(half.y), carried_step.push(half.z);
        carried_step.push(1);
      }
    }
    // The guard covers every hexahedron round a moved vertex.
    ball.count = 0;
    for (std::int32_t k = -n; k < carried.count; ++k) {
      hex_vertex_ball(k < 0 ? movers[k + n] : carried[k], walk);
      for (std::int32_t b = 0; b < walk.count; ++b) {
        std::int32_t j = 0;
        while (j < ball.count && ball[j] != walk[b]) ++j;
        if (j == ball.count) ball.push(walk[b]);
      }
    }
    // The free vertices of those hexahedra may be relaxed round the pair;
    // the guard then covers their balls too.
    relaxers.count = 0;
    relaxed_from.count = 0;
    guarded.count = 0;
    for (std::int32_t b = 0; b < ball.count; ++b) guarded.push(ball[b]);
    for (std::int32_t b = 0; b < ball.count; ++b)
      for (hex_vertex *w : ball[b]->v) {
        const std::int32_t i = w->index;
        if (moving(w) || (held[i] && !slides(i)) || !w->ball || w->kind == 4 ||
            (on_boundary[i] && w->kind != 1 && w->kind != 2) || (w->kind == 2 && !w->target))
          continue;
        std::int32_t j = 0;
        while (j < relaxers.count && relaxers[j] != w) ++j;
        if (j < relaxers.count) continue;
        relaxers.push(w);
      }
    for (std::int32_t k = 0; k < relaxers.count; ++k) {
      for (int a = 0; a < 3; ++a) relaxed_from.push(hex_xyz(relaxers[k])[a]);
      hex_vertex_ball(relaxers[k], walk);
      for (std::int32_t b = 0; b < walk.count; ++b) {
        std::int32_t j = 0;
        while (j < guarded.count && guarded[j] != walk[b]) ++j;
        if (j == guarded.count) guarded.push(walk[b]);
      }
    }
    // Each hexahedron's own floor: none may end below the floor, nor below
    // where it was when lower already.
    guard_floor.count = 0;
    for (std::int32_t b = 0; b < guarded.count; ++b)
      guard_floor.push(std::min(move_floor, hex_scaled_jacobian(guarded[b]->v)));
    carried_from.count = 0;
    for (std::int32_t k = 0; k < carried.count; ++k)
      for (int a = 0; a < 3; ++a) carried_from.push(hex_xyz(carried[k])[a]);
    auto place = [&](double share) {
      for (std::int32_t m = 0; m < n; ++m) {
        const qv::vec3 q = qv::vec3::of(&mover_from[3 * m]) + share * step_of(m);
        movers[m]->x = q.x, movers[m]->y = q.y, movers[m]->z = q.z;
      }
      for (std::int32_t k = 0; k < carried.count; ++k) {
        const qv::vec3 q = qv::vec3::of(&carried_from[3 * k]) + share * qv::vec3::of(&carried_step[4 * k]);
        carried[k]->x = q.x, carried[k]->y = q.y, carried[k]->z = q.z;
      }
    };
    auto passes = [&]() {
      for (std::int32_t b = 0; b < guarded.count; ++b)
        if (hex_element_min_corner_measure(kernel, guarded[b]) < threshold ||
            hex_scaled_jacobian(guarded[b]->v) < guard_floor[b])
          return false;
      return true;
    };
    if (!relaxed)
      for (double share : {1.0, 0.75, 0.5, 0.25}) {
        place(share);
        if (passes()) return share;
      }
    // The whole way with the vertices round it relaxed after.
    if (relaxed) {
      place(1.0);
      for (int sweep = 0; sweep < 3; ++sweep) {
        bool gained = false;
        for (std::int32_t k = 0; k < relaxers.count; ++k) gained = relax(relaxers[k]->index, kPoorJacobian) || gained;
        if (!gained || sweep == 2) break;
        // Far under a floor still, the later sweeps seldom bring it up.
        double under = 0;
        for (std::int32_t b = 0; b < guarded.count; ++b)
          under = std::min(under, hex_scaled_jacobian(guarded[b]->v) - guard_floor[b]);
        if (under < kRelaxedGiveUp[sweep]) break;
      }
      if (passes()) return 1.0;
      for (std::int32_t k = 0; k < relaxers.count; ++k)
        relaxers[k]->x = relaxed_from[3 * k], relaxers[k]->y = relaxed_from[3 * k + 1],
        relaxers[k]->z = relaxed_from[3 * k + 2];
    }
    place(0);
    return 0;
  }

  // The vertices joined to v by boundary edges, each once, into `out`.
  void boundary_neighbours(hex_vertex *v, hex_scratch<hex_vertex *> &out) {
    hex_vertex_ball(v, pair_ball);
    out.count = 0;
    for (std::int32_t b = 0; b < pair_ball.count; ++b) {
      const hex_hexahedron *h = pair_ball[b];
      const std::uint8_t bits = faces[static_cast<std::int32_t>(h - mesh->hexahedra)];
      for (int f = 0; f < 6; ++f) {
        if (!((bits >> f) & 1)) continue;
        const int *q = kHexFaceCorners[f];
        for (int j = 0; j < 4; ++j) {
          if (h->v[q[j]] != v) continue;
          for (hex_vertex *w : {h->v[q[(j + 1) % 4]], h->v[q[(j + 3) % 4]]}) {
            std::int32_t k = 0;
            while (k < out.count && out[k] != w) ++k;
            if (k == out.count) out.push(w);
          }
        }
      }
    }
  }

  // The nearest point to x of the lines in `lines` through p, within
  // `reach` of p.
  qv::vec3 nearest_on_lines(qv::vec3 x, qv::vec3 p, double reach) {
    qv::vec3 onto = p;
    double best = 1e300;
    for (std::int32_t j = 0; j + 2 < lines.count; j += 3) {
      const qv::vec3 d = qv::vec3::of(&lines[j]);
      const qv::vec3 q = p + std::clamp(qv::dot(x - p, d), -reach, reach) * d;
      if (qv::dist2(q, x) < best) best = qv::dist2(q, x), onto = q;
    }
    return onto;
  }

  // A far point no single vertex could take: the nearest free boundary
  // vertex goes onto it (or onto its own nearest point of the input's
  // sharp lines through it) together with a neighbour along a boundary
  // edge that goes onto its nearest point of those lines, pair by pair
  // among the nearest vertices until one pair moves; no pair moving, the
  // nearest vertex alone with the vertices round it relaxed. The moved
  // vertices are held.
  double fit_far_pair(std::int32_t index, qv::vec3 p) {
    sharp_directions(index, p, lines);
    for (std::int32_t c = 0; c < candidates.count && c < kFarCandidates && lines.count > 0; ++c) {
      hex_vertex *v0 = &mesh->vertices[candidates[c]];
      const double reach = 2.5 * edge_length[v0->index];
      boundary_neighbours(v0, partners);
      std::int32_t kept = 0;
      for (std::int32_t k = 0; k < partners.count; ++k) {
        hex_vertex *w = partners[k];
        if (held[w->index] != 1 && w->kind != 4 && w->ball) partners[kept++] = w;
      }
      partners.count = kept;
      for (std::int32_t k = 0; k < partners.count; ++k) {
        hex_vertex *v1 = partners[k];
        const qv::vec3 onto = nearest_on_lines(at(v1), p, reach);
        // The first onto the point, else onto its own nearest point of the
        // lines (the pair then lays the edge along them).
        double share = 0;
        qv::vec3 p0 = p;
        for (int onto_point = 1; onto_point >= 0 && !(share > 0); --onto_point) {
          p0 = onto_point ? p : nearest_on_lines(at(v0), p, reach);
          // Not onto one point: the edge between them would vanish.
          if (qv::dist(onto, p0) < 0.25 * edge_length[v1->index]) continue;
          // Half the step carried, the whole of it, then relaxed round.
          for (int mode = 0; mode < 3 && !(share > 0); ++mode) share = pair_move(v0, p0, v1, onto, mode > 0, mode == 2);
        }
        if (!(share > 0)) continue;
        hold(v0->index, share, p0, p0);
        hold(v1->index, share, p, onto + (onto - p));
        return share;
      }
    }
    // No pair moves: the nearest alone, with the vertices round it relaxed.
    for (std::int32_t c = 0; c < candidates.count && c < kFarCandidates; ++c) {
      const double share = move_alone_and_hold(&mesh->vertices[candidates[c]], p);
      if (share > 0) return share;
    }
    return 0;
  }

  // A far point on a sharp line that held vertices follow (a thread's
  // crest or root vertex the pass's other moves leave off): the nearest
  // vertex held on a side whose line runs through the point (within
  // kSlideGap of its edge) and along one of the point's own sharp lines
  // slides onto it, with the vertices round it carried and relaxed as for
  // a pair. Held there.
  double fit_far_slide(std::int32_t index, qv::vec3 p, double reach) {
    sharp_directions(index, p, lines);
    if (lines.count == 0) return 0;
    partners.count = 0;
    const double c[3] = {p.x, p.y, p.z};
    face_cells.for_each_near(c, reach, [&](std::int32_t entry) {
      const hex_hexahedron &h = mesh->hexahedra[entry / 8];
      for (int j : kHexFaceCorners[entry % 8]) {
        hex_vertex *v = h.v[j];
        const std::int32_t i = v->index;
        if (!held[i] || !slides(i) || v->kind == 4 || !v->ball || qv::dist(p, at(v)) > reach) continue;
        const qv::vec3 a = qv::vec3::of(&held_on[6 * i]), d = qv::normalized(qv::vec3::of(&held_on[6 * i + 3]) - a);
        const qv::vec3 w = p - a;
        if (qv::norm(w - qv::dot(w, d) * d) > kSlideGap * edge_length[i]) continue;
        // Along one of the point's own lines.
        bool along = false;
        for (std::int32_t k = 0; k + 2 < lines.count && !along; k += 3)
          along = std::fabs(qv::dot(d, qv::vec3::of(&lines[k]))) > kParallelCosine;
        if (!along) continue;
        std::int32_t k = 0;
        while (k < partners.count && partners[k] != v) ++k;
        if (k == partners.count) partners.push(v);
      }
      return true;
    });
    std::sort(partners.items, partners.items + partners.count, [&](const hex_vertex *a, const hex_vertex *b) {
      const double da = qv::dist2(p, at(a)), db = qv::dist2(p, at(b));
      return da < db || (da == db && a->index < b->index);
    });
    for (std::int32_t c0 = 0; c0 < partners.count && c0 < kFarCandidates; ++c0) {
      const double share = move_alone_and_hold(partners[c0], p);
      if (share > 0) return share;
    }
    return 0;
  }

  // The nearest point to x within `reach` on the input's sharp sides that
  // run along d and bend as `bend` (1 convex, -1 concave), its side into
  // `side` (6 doubles). False when there is none.
  bool onto_sharp_line(qv::vec3 x, qv::vec3 d, double bend, double reach, qv::vec3 *q, double *side) {
    double best = reach * reach;
    bool found = false;
    const double c[3] = {x.x, x.y, x.z};
    triangle_grid.for_each_near(c, reach, [&](std::int32_t u) {
      const hex_triangle &t = surface->triangles[u];
      for (int k = 0; k < 3; ++k) {
        if (!sharp_edge(t, k)) continue;
        const qv::vec3 a = at(t.v[(k + 1) % 3]), b = at(t.v[(k + 2) % 3]);
        if (std::fabs(qv::dot(qv::normalized(b - a), d)) < kParallelCosine || side_bend(t, k) != bend)
          continue;
        double s = 0;
        const double d2 = qv::point_segment_dist2(x, a, b, &s);
        if (d2 < best) {
          best = d2, *q = a + s * (b - a), found = true;
          side[0] = a.x, side[1] = a.y, side[2] = a.z, side[3] = b.x, side[4] = b.y, side[5] = b.z;
        }
      }
      return true;
    });
    return found;
  }

  // How the sharp side from input vertex `index` (at p) along d bends, 0
  // when there is none.
  double bend_along(std::int32_t index, qv::vec3 p, qv::vec3 d) {
    double bend = 0;
    const double c[3] = {p.x, p.y, p.z};
    triangle_grid.for_each_near(c, 1e-9 * mean_edge, [&](std::int32_t u) {
      const hex_triangle &t = surface->triangles[u];
      for (int k = 0; k < 3 && bend == 0; ++k) {
        const hex_vertex *a = t.v[(k + 1) % 3], *b = t.v[(k + 2) % 3];
        if ((a->index != index && b->index != index) || !sharp_edge(t, k)) continue;
        const qv::vec3 e = qv::normalized(at(a->index == index ? b : a) - p);
        if (qv::dot(e, d) > 0.999) bend = side_bend(t, k);
      }
      return bend == 0;
    });
    return bend;
  }

  // A far point on a sharp line that crosses the boundary's quadrangles
  // across their diagonals: one vertex or two moved onto it fold those
  // faces further. One of the nearest free vertices goes onto the point and
  // a chain of boundary edges on from it each way along the line (each step
  // the neighbour ahead nearest the line, through vertices held on it
  // already) goes onto the line with it, so that the boundary's edges lie
  // along the line; carried and relaxed as for a pair. Held there, the
  // chain's vertices on their sides.
  double fit_far_chain(std::int32_t index, qv::vec3 p) {
    sharp_directions(index, p, lines);
    if (lines.count == 0) return 0;
    for (std::int32_t c = 0; c < candidates.count && c < kFarCandidates; ++c) {
      hex_vertex *v0 = &mesh->vertices[candidates[c]];
      movers.count = mover_goals.count = mover_sides.count = 0;
      movers.push(v0);
      for (int a = 0; a < 3; ++a) mover_goals.push(p[a]);
      for (int a = 0; a < 6; ++a) mover_sides.push(p[a % 3]);
      partners.count = 0;  // walked through, not moved
      for (std::int32_t j = 0; j + 2 < lines.count; j += 3) {
        qv::vec3 dir = qv::vec3::of(&lines[j]);
        const double bend = bend_along(index, p, dir);
        if (bend == 0) continue;
        hex_vertex *from = v0;
        qv::vec3 last = p;
        for (int step = 0; step < kChainSteps; ++step) {
          const double edge = edge_length[from->index];
          boundary_neighbours(from, near);
          hex_vertex *chosen = nullptr;
          qv::vec3 chosen_q = last;
          double chosen_side[6] = {0, 0, 0, 0, 0, 0}, best = 1e300;
          for (std::int32_t k = 0; k < near.count; ++k) {
            hex_vertex *w = near[k];
            if (w->kind == 4 || !w->ball || qv::dot(at(w) - at(from), dir) < 0.3 * edge) continue;
            bool seen = false;
            for (std::int32_t m = 0; m < movers.count && !seen; ++m) seen = movers[m] == w;
            for (std::int32_t m = 0; m < partners.count && !seen; ++m) seen = partners[m] == w;
            qv::vec3 q;
            double side[6];
            if (seen || !onto_sharp_line(at(w), dir, bend, edge, &q, side)) continue;
            if (qv::dist(q, last) < 0.25 * edge || qv::dist(q, at(w)) >= best) continue;
            best = qv::dist(q, at(w)), chosen = w, chosen_q = q;
            std::copy(side, side + 6, chosen_side);
          }
          if (!chosen) break;
          if (held[chosen->index] == 1) {
            // On another line already: the chain ends; on this one, it
            // goes on through it.
            if (best > kMissShare * edge_length[chosen->index]) break;
            partners.push(chosen);
          } else {
            movers.push(chosen);
            for (int a = 0; a < 3; ++a) mover_goals.push(chosen_q[a]);
            for (int a = 0; a < 6; ++a) mover_sides.push(chosen_side[a]);
          }
          qv::vec3 along = qv::normalized(qv::vec3::of(chosen_side + 3) - qv::vec3::of(chosen_side));
          dir = qv::dot(along, dir) < 0 ? -along : along;
          last = chosen_q, from = chosen;
        }
      }
      if (movers.count < 3) continue;
      double share = 0;
      for (int mode = 0; mode < 3 && !(share > 0); ++mode) share = chain_move(mode > 0, mode == 2);
      if (!(share > 0)) continue;
      for (std::int32_t m = 0; m < movers.count; ++m)
        hold(movers[m]->index, share, qv::vec3::of(&mover_sides[6 * m]),
             qv::vec3::of(&mover_sides[6 * m + 3]));
      return share;
    }
    return 0;
  }

  // Input vertices the boundary still misses by more than `bound` after the
  // fitting (the groove where a screw's first thread flank meets the head's
  // underside, bridged; single crests cut off), farthest first: one of the
  // nearest free boundary vertices goes onto each, its free inner
  // neighbours along when alone it would flatten the layer under it, and
  // the poor hexahedra are relaxed after each round. The vertices' places
  // go into `undo` before the first move.
  std::int64_t fit_far_points(double bound, work_array<double> &undo) {
    std::int64_t fitted = 0;
    work_array<double> gaps(kernel);
    gaps.assign(surface->vertex_count + 1);
    hex_scratch<std::int32_t> far(kernel);
    move_floor = kLineJacobianFloor;
    carry = true;
    deep_carry = true;
    for (int round = 0; round < kFarRounds; ++round) {
      face_grid();
      far.count = 0;
      for (std::int32_t i = 1; i <= surface->vertex_count; ++i) {
        const double gap = gap_within(at(&surface->vertices[i]), bound);
        if (gap > bound && gap < 4 * bound) gaps[i] = gap, far.push(i);
      }
      if (far.count == 0) break;
      if (round == 0) {
        for (std::int32_t j = 0; j < far.count; ++j) far_before = std::max(far_before, gaps[far[j]]);
        undo.assign(3 * (mesh->vertex_count + 1));
        for (std::int32_t i = 1; i <= mesh->vertex_count; ++i) hex_vec_copy(hex_xyz(&mesh->vertices[i]), &undo[3 * i]);
      }
      std::sort(far.items, far.items + far.count,
                [&](std::int32_t a, std::int32_t b) { return gaps[a] > gaps[b] || (gaps[a] == gaps[b] && a < b); });
      std::int64_t moved = 0;
      for (std::int32_t j = 0; j < far.count; ++j) {
        const qv::vec3 p = at(&surface->vertices[far[j]]);
        std::int32_t nearest = 0;
        // Earlier moves may have taken it in already.
        if (gap_within(p, bound, &nearest) <= bound || nearest == 0) continue;
        if (qv::dist(p, at(&mesh->vertices[nearest])) > 2.5 * edge_length[nearest]) continue;
        // The nearest free boundary vertices in turn, until one moves.
        const double reach = 2.5 * edge_length[nearest];
        free_near(p, reach);
        // A chain along the point's line first: a single vertex moved onto
        // the point first folds the faces the line crosses further (the M3
        // screw at 5:6: 9 points over 1 % of the diagonal left with the
        // chain last, 7 with it first).
        if (fit_far_chain(far[j], p) > 0) {
          ++moved;
          continue;
        }
        double share = 0;
        for (std::int32_t c = 0; c < candidates.count && !(share > 0) && c < kFarCandidates; ++c) {
          nearest = candidates[c];
          share = move(nearest, p);
        }
        if (!(share > 0)) {
          // A held vertex slides first (the M3 screw at 5:6: 9 points left
          // over 1 % of the diagonal, 10 with the pairs first).
          moved += fit_far_slide(far[j], p, reach) > 0 || fit_far_pair(far[j], p) > 0;
          continue;
        }
        ++moved;
        hold(nearest, share, p, p);
      }
      if (moved == 0) break;
      fitted += moved;
      improve_poor(kPoorJacobian, 2);
    }
    move_floor = kJacobianFloor;
    carry = false;
    deep_carry = false;
    if (fitted > 0) {
      face_grid();
      for (std::int32_t i = 1; i <= surface->vertex_count; ++i) {
        const double gap = gap_within(at(&surface->vertices[i]), bound);
        if (gap > bound && gap < 4 * bound) far_after = std::max(far_after, gap);
      }
    }
    return fitted;
  }

  // A vertex held on a sharp side (not on a corner) may slide along it.
  bool slides(std::int32_t i) {
    const double *side = &held_on[6 * i];
    return side[0] != side[3] || side[1] != side[4] || side[2] != side[5];
  }

  // The input vertices the boundary misses by more than `bound` from
  // outside, into the
  // kernel's table for a run that refines round them: the radius and the
  // edge to reach in octants of max_level (a power of two below one),
  // enough for the miss to fall to `aim` if it shrinks with the edge.
  void record_misses(double bound, double aim) {
    face_grid();
    // The octree's edge at max_level.
    const double edge = kernel->min_size > 0 ? kernel->min_size : mean_edge;
    const bool every = kernel->record_misses == 2;
    std::int32_t count = 0;
    double *points = nullptr;
    for (int pass = 0; pass < 2; ++pass) {
      count = 0;
      for (std::int32_t i = 1; i <= surface->vertex_count; ++i) {
        const qv::vec3 p = at(&surface->vertices[i]);
        std::int32_t nearest = 0;
        double gap = 0;
        bool found = false;
        for (const double reach : {0.25 * mean_edge, bound, 4 * bound}) {
          gap = boundary_distance(p, reach, &nearest);
          if ((found = gap < reach)) break;
        }
        // Only where the boundary cuts the input off (a knife edge, a
        // thread's crests): where it bridges a notch or a slot, finer
        // octants round the missed point alone do not open it (Chazelle's
        // and Schoenhardt's notches stayed bridged, or came out with
        // handles).
        // Nor past four times the aim (more than two levels): such misses
        // (the tips of Schoenhardt prisms and cones, 4-5 % off) did not
        // come within the bound however refined, and the run was lost.
        // A refined run's check counts every miss.
        if (found && gap <= bound) continue;
        if (!every && (gap > 4 * aim || !outside_mesh(p, 1.01 * gap + 1e-12 * bound))) continue;
        if (points) {
          double *q = &points[5 * count];
          q[0] = p.x, q[1] = p.y, q[2] = p.z, q[3] = kMissRadius * edge;
          q[4] = std::ldexp(edge, -static_cast<int>(std::clamp(std::ceil(std::log2(gap / aim)), 1.0, 2.0)));
        }
        ++count;
      }
      if (count == 0 || points) break;
      points = static_cast<double *>(hex_alloc(kernel, sizeof(double) * 5 * static_cast<std::uint64_t>(count), 0));
    }
    kernel->missed_points = points;
    kernel->missed_count = count;
  }

  // Whether p lies outside the meshed part: past the nearest boundary face
  // within `reach`, seen from its hexahedron's centre.
  bool outside_mesh(qv::vec3 p, double reach) {
    double best = 1e300;
    bool outside = false;
    const double c[3] = {p.x, p.y, p.z};
    face_cells.for_each_near(c, reach, [&](std::int32_t entry) {
      const hex_hexahedron &h = mesh->hexahedra[entry / 8];
      const int *q = kHexFaceCorners[entry % 8];
      qv::vec3 centre{0, 0, 0};
      for (const hex_vertex *v : h.v) centre += at(v);
      centre = centre / 8.0;
      for (int k = 0; k < 2; ++k) {
        const qv::vec3 a = at(h.v[q[0]]), b = at(h.v[q[1 + k]]), d = at(h.v[q[2 + k]]);
        double w[3];
        const double d2 = qv::point_triangle_dist2(p, a, b, d, w);
        if (d2 < best) {
          best = d2;
          const qv::vec3 x = w[0] * a + w[1] * b + w[2] * d;
          outside = qv::dot(p - x, x - centre) > 0;
        }
      }
      return true;
    });
    return outside;
  }

  bool relax(std::int32_t i, double target) {
    hex_vertex *v = &mesh->vertices[i];
    hex_vertex_ball(v, ball);
    if (ball_jacobian() >= target) return false;
    // Scored by the corners the vertex moves: a ball whose worst corner
    // another vertex holds would score flat and never let this one make
    // room for it.
    auto moved_low = [&](double bar) {
      double low = 1;
      for (std::int32_t b = 0; b < ball.count && low > bar; ++b)
        low = std::min(low, hex_scaled_jacobian_near(ball[b]->v, hex_local_corner(ball[b], v)));
      return low;
    };
    double best = moved_low(-2);
    if (best >= target) return false;
    // The ball's measure may not fall below the threshold (nor below
    // where it was).
    double measure = 1e300;
    for (std::int32_t b = 0; b < ball.count; ++b)
      measure = std::min(measure, hex_element_min_corner_measure(kernel, ball[b]));
    const double guard = std::min(threshold, measure);
    qv::vec3 centre{0, 0, 0};
    double length = 0;
    std::int32_t ends = 0;
    for (std::int32_t b = 0; b < ball.count; ++b) {
      const hex_hexahedron &h = *ball[b];
      const int c = hex_local_corner(&h, v);
      for (const auto &e : kHexEdgeCorners) {
        if (e[0] != c && e[1] != c) continue;
        const qv::vec3 w = at(h.v[e[0] == c ? e[1] : e[0]]);
        centre += w, length += qv::dist(w, at(v)), ++ends;
      }
    }
    if (ends == 0) return false;
    centre = centre / ends;
    length /= ends;
    const qv::vec3 start = at(v);
    qv::vec3 here = start;
    // A boundary vertex the guarded moves left off the input reaches it
    // from a trial within the step and its own gap.
    double gap = 0;
    const bool on_line = on_boundary[i] && v->kind == 2;
    if (on_boundary[i] && !held[i] && !on_line) {
      qv::vec3 q;
      if (closest_on_input(start, 2 * edge_length[i], &q)) gap = qv::dist(q, start);
    }
    auto place = [&](qv::vec3 p) { v->x = p.x, v->y = p.y, v->z = p.z; };
    // A held vertex's sharp side, or a ridge vertex's line.
    auto to_line = [&](qv::vec3 p) {
      if (held[i]) {
        const qv::vec3 a = qv::vec3::of(&held_on[6 * i]), b = qv::vec3::of(&held_on[6 * i + 3]);
        double t = 0;
        qv::point_segment_dist2(p, a, b, &t);
        return a + t * (b - a);
      }
      const double from[3] = {p.x, p.y, p.z};
      double onto[3];
      hex_project_on_line(v->target->point, from, v->target->normal, onto);
      return qv::vec3::of(onto);
    };
    // The ball's smallest scaled Jacobian when above `bar` and guarded,
    // else -2.
    auto score = [&](double bar) {
      const double low = moved_low(bar);
      if (low <= bar) return -2.0;
      for (std::int32_t b = 0; b < ball.count; ++b)
        if (hex_element_min_corner_measure(kernel, ball[b]) < guard) return -2.0;
      return low;
    };
    const qv::vec3 directions[7] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}, {0, 0, 0}};
    // Off the line when the ball starts poor: each such move blunts the
    // output's crease there, so only as far as kLooseShare of an edge (or
    // as far as a vertex held part way to its side already is).
    const bool loose = (on_line || held[i]) && best < kLooseJacobian;
    const double slack = loose ? std::max(kLooseShare * length, qv::dist(start, to_line(start))) : 0;
    for (double step = 0.25 * length; step > 0.03 * length; step /= 2.5) {
      for (int tries = 0; tries < 6; ++tries) {
        qv::vec3 chosen = here;
        double top = best;
        for (int d = 0; d < 7; ++d) {
          qv::vec3 trial = d < 6 ? here + step * directions[d] : here + (step / length) * (centre - here);
          // From a point on the input, the input lies within the step; a
          // ridge vertex slides along its ridge, a held one along its side.
          if (loose) {
            // Onto the input next to the line, not far from it.
            if (!closest_on_input(trial, 1.01 * step + qv::dist(trial, to_line(trial)), &trial) ||
                qv::dist(trial, to_line(trial)) > slack)
              continue;
          } else if (held[i] || on_line) {
            trial = to_line(trial);
          } else if (on_boundary[i] && !closest_on_input(trial, 1.01 * step + gap, &trial)) {
            continue;
          }
          place(trial);
          const double q = score(top + 1e-9);
          if (q > top + 1e-9) top = q, chosen = trial;
        }
        place(here);
        if (top <= best) break;
        best = top, here = chosen;
        place(here);
      }
    }
    place(here);
    return !(here == start);
  }
};

}  // namespace

namespace {

// The smallest scaled Jacobian of the mesh's kept hexahedra.
double worst_jacobian(const hex_mesh *mesh) {
  double low = 1;
  for (std::int32_t i = 1; i <= mesh->hexahedron_count; ++i)
    if (mesh->hexahedra[i].subdomain != 0) low = std::min(low, hex_scaled_jacobian(mesh->hexahedra[i].v));
  return low;
}

// One fitting; with `lines`, the close sharp lines first. False (nothing
// recorded) when the lines were taken and the worst hexahedron then ends
// below `keep`: the caller fits again without them.
bool fit_once(hex_kernel *kernel, hex_mesh *mesh, const hex_mesh *surface, double threshold, bool corners_and_edges,
              bool lines, double keep) {
  fitting f(kernel, mesh, surface, threshold);
  f.classify();
  if (!f.grids()) return true;
  f.find_corners();
  std::int64_t onto = 0, fitted = 0, snapped = 0;
  if (lines && corners_and_edges && f.anything_to_fit()) {
    f.face_grid();
    snapped = f.snap_to_missed_lines();
    fitted += snapped;
  }
  for (int round = 0; round < 3; ++round) {
    onto += f.onto_input();
    if (!corners_and_edges || !f.anything_to_fit()) continue;
    f.face_grid();
    fitted += f.fit_corners();
    fitted += f.fit_sharp_edges();
  }
  const std::int64_t relaxed = f.improve_poor(kPoorJacobian, 8);
  // Last, where no relaxation moves them on: the junctions onto the joint
  // sides, each move kept only where no hexahedron gets poorer.
  if (corners_and_edges) {
    f.face_grid();
    fitted += f.fit_joint_sides();
  }
  if (snapped > 0 && worst_jacobian(mesh) < keep) return false;
  double lo[3], hi[3];
  hex_vec_copy(hex_xyz(&surface->vertices[1]), lo);
  hex_vec_copy(lo, hi);
  for (std::int32_t i = 2; i <= surface->vertex_count; ++i)
    for (int a = 0; a < 3; ++a)
      lo[a] = std::min(lo[a], hex_xyz(&surface->vertices[i])[a]), hi[a] = std::max(hi[a], hex_xyz(&surface->vertices[i])[a]);
  const double diagonal = qv::dist(qv::vec3::of(lo), qv::vec3::of(hi));
  // A first run's misses are taken before the moves onto far points: on
  // what those leave, the refined rerun's estimate passed where its mesh
  // was never kept (ring-8 at 5:6: 0.7 -> 1.9 s). A refined run's check
  // is on the mesh handed out.
  if (kernel->record_misses == 1) f.record_misses(kMissedShare * diagonal, kAimedShare * diagonal);
  std::int64_t far = 0;
  if (corners_and_edges) {
    // Undone when it leaves a hexahedron worse than kLineKeptJacobian (or
    // than the worst before, when that was lower already), and when it
    // does not bring the farthest point in: cone-32's apex and ring-12 at
    // 5:6 lost minimum 0.214 -> 0.169 and 0.268 -> 0.206 for no point
    // nearer; ring-8 kept its minimum but lost 1st percentile and mean.
    const double before = worst_jacobian(mesh);
    work_array<double> undo(kernel);
    far = f.fit_far_points(kMissedShare * diagonal, undo);
    const double after = far > 0 ? worst_jacobian(mesh) : before;
    if (far > 0 && (after < std::min(before, kLineKeptJacobian) || !(f.far_after < f.far_before))) {
      far = 0;
      for (std::int32_t i = 1; i <= mesh->vertex_count; ++i) {
        hex_vertex *v = &mesh->vertices[i];
        v->x = undo[3 * i], v->y = undo[3 * i + 1], v->z = undo[3 * i + 2];
      }
    }
  }
  if (kernel->record_misses > 1) f.record_misses(kMissedShare * diagonal, kAimedShare * diagonal);
  hex_quality_statistics(kernel, mesh);
  if (kernel->verbose >= 1)
    hex_sendf(kernel->sink, 0,
              " Boundary fitting                   : %lld onto the input, %lld on corners and edges, %lld relaxed, %lld onto far points\n",
              static_cast<long long>(onto), static_cast<long long>(fitted), static_cast<long long>(relaxed),
              static_cast<long long>(far));
  return true;
}

}  // namespace

void hex_fit_boundary_to_input(hex_kernel *kernel, hex_mesh *mesh, const hex_mesh *surface, double threshold,
                               bool corners_and_edges) {
  if (!surface || surface->triangle_count == 0 || mesh->hexahedron_count == 0) return;
  // The moves onto close sharp lines are kept only when the worst
  // hexahedron ends at kLineKeptJacobian or above: the M3 screw at 6:7
  // ended at 0.033 with them, 0.183 without.
  const double keep = kLineKeptJacobian;
  work_array<double> start(kernel);
  start.assign(3 * (mesh->vertex_count + 1));
  for (std::int32_t i = 1; i <= mesh->vertex_count; ++i) hex_vec_copy(hex_xyz(&mesh->vertices[i]), &start[3 * i]);
  if (fit_once(kernel, mesh, surface, threshold, corners_and_edges, true, keep)) return;
  for (std::int32_t i = 1; i <= mesh->vertex_count; ++i) {
    hex_vertex *v = &mesh->vertices[i];
    v->x = start[3 * i], v->y = start[3 * i + 1], v->z = start[3 * i + 2];
  }
  fit_once(kernel, mesh, surface, threshold, corners_and_edges, false, 0);
}
