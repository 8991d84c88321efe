// Neighbours, distances and path middles over the sample grid of a face.

#include "plexura/kernel/mesh/pxr_face_path.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "plexura/kernel/mesh/pxr_geometry.h"
#include "plexura/kernel/mesh/pxr_local.h"
#include "common/support/qv_memory.h"
#include "quorvane/status.h"

namespace {

// The grid node of a search index, 0 when absent.
int node_of(const pxr_int_map *map, int key) {
  // Search indices and grid nodes both count from 1, so 0 can stand for a missing key.
  const int *value = pxr_map_find(map, key);
  return value ? *value : 0;
}

bool surface_point(quorvane_cad_face_t *face, const double uv[2], double xyz[3]) {
  return quorvane_cad_face_surface(face, uv, xyz, nullptr, nullptr, nullptr, nullptr, nullptr) == 0;
}

}  // namespace

// The two ends lie off the lattice numbering and return the segment's own coordinates unchanged.
void pxr_face_grid_node_uv(const pxr_segment_grid *grid, int node, double uv[2]) {
  if (node == grid->start_id || node == grid->end_id) {
    const double *own = node == grid->start_id ? grid->start : grid->end;
    uv[0] = own[0];
    uv[1] = own[1];
    return;
  }
  // Lattice node (i, j), i along u, is number j + i*nv + 1.
  const int i = (node - 1) / grid->nv, j = (node - 1) % grid->nv;
  // With nv = 4, node 7 gives i = 6 / 4 = 1 and j = 6 % 4 = 2; back again, 2 + 1*4 + 1 = 7.
  uv[0] = grid->origin[0] + i * grid->step_u;
  uv[1] = grid->origin[1] + j * grid->step_v;
}

// Takes and returns search indices but works on grid nodes in between, using one map each way.
// Four lattice steps and the link to the end make at most five entries, the size of neighbours.
int pxr_face_grid_neighbours(const pxr_segment_grid *grid, const pxr_int_map *index_to_node,
                             const pxr_int_map *node_to_index, int index, int neighbours[5], int *count) {
  *count = 0;
  const int m = node_of(index_to_node, index);
  if (m < 1 || m > grid->end_id) return -1;
  // Fails when a flagged node has no search index, which means that the maps do not belong to this
  // grid; the caller then gets -1.
  auto append = [&](int node) {
    const int found = node_of(node_to_index, node);
    if (found == 0) return false;
    neighbours[(*count)++] = found;
    return true;
  };
  // Links from the start go one way: no lattice node lists the start as its neighbour, so a path
  // cannot return to it.
  if (m == grid->start_id) {
    for (int k = 0; k < grid->start_count; ++k)
      if (!append(grid->start_nodes[k])) return -1;
    return 0;
  }
  if (m == grid->end_id) return 0;  // the path ends there
  const int i = (m - 1) / grid->nv, j = (m - 1) % grid->nv;
  const int steps[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
  for (const auto &s : steps) {
    const int ni = i + s[0], nj = j + s[1];
    // Without the test on nj a step would run into the next column: with nv = 4, node 4 is (0, 3),
    // and nj = 4 would address node 5, which is (1, 0).
    if (ni < 0 || nj < 0 || ni >= grid->nu || nj >= grid->nv) continue;
    const int n = nj + ni * grid->nv;
    // Flags are indexed from 0 and nodes numbered from 1, hence n here and n + 1 there.
    if (grid->flags[n] == 1 && !append(n + 1)) return -1;
  }
  if (std::find(grid->end_nodes, grid->end_nodes + grid->end_count, m) != grid->end_nodes + grid->end_count &&
      !append(grid->end_id))
    return -1;
  return 0;
}

// The straight distance in space between the two surface points, not a length along the surface.
// It is also 0 when a node is absent or a point cannot be evaluated.
double pxr_face_grid_distance(const pxr_segment_grid *grid, quorvane_cad_face_t *face,
                              const pxr_int_map *index_to_node, int index_a, int index_b) {
  const int a = node_of(index_to_node, index_a), b = node_of(index_to_node, index_b);
  if (a < 1 || b < 1 || a > grid->end_id || b > grid->end_id) return 0.0;
  double uv_a[2], uv_b[2], pa[3], pb[3];
  pxr_face_grid_node_uv(grid, a, uv_a);
  pxr_face_grid_node_uv(grid, b, uv_b);
  if (!surface_point(face, uv_a, pa) || !surface_point(face, uv_b, pb)) return 0.0;
  return pxr_distance(pa, pb);
}

// The path runs from the end back to the start, so the first node within half the end-to-end
// distance of the start is the one nearest the middle from that side. With ends 10 apart and nodes
// at 8, 6 and 4 from the start, the node at 4 is taken. Returns -1 when no node qualifies, and 0
// with uv untouched when a surface point cannot be evaluated.
int pxr_face_grid_path_middle(const pxr_segment_grid *grid, quorvane_cad_face_t *face, const pxr_int_stack *path,
                              double uv[2]) {
  double start[3], end[3];
  if (!surface_point(face, grid->start, start) || !surface_point(face, grid->end, end)) return 0;
  const double half = 0.5 * pxr_distance(start, end);
  for (int k = 0; k < path->count; ++k) {
    const int node = path->items[k];
    // Lattice numbers end just below start_id, and end_id lies above it, so one comparison leaves
    // out both ends.
    if (node < 1 || node >= grid->start_id) continue;  // the ends are not middles
    double node_uv[2], xyz[3];
    pxr_face_grid_node_uv(grid, node, node_uv);
    if (!surface_point(face, node_uv, xyz)) return 0;
    if (pxr_distance(xyz, start) <= half) {
      uv[0] = node_uv[0];
      uv[1] = node_uv[1];
      return 0;
    }
  }
  return -1;
}

// Gives the flagged nodes the numbers 1, 2, 3 and so on without gaps, then the start and the end.
// In a 2 by 3 grid with nodes 2, 3 and 5 flagged these become 1, 2 and 3, the start (node 7) 4 and
// the end (node 8) 5. On success the caller owns both maps and the array; on failure the outputs
// stay null.
int pxr_mpp_face_grid_number_nodes(const pxr_segment_grid *grid, pxr_int_map **to_node, pxr_int_map **to_number,
                                   int **unvisited, int *count, int *start, int *end) {
  *to_node = *to_number = nullptr;
  *unvisited = nullptr;
  *count = *start = *end = 0;
  const int lattice = grid->nu * grid->nv;
  pxr_int_map *forward = pxr_map_new<qv::int_key, int>(lattice, lattice);
  pxr_int_map *backward = pxr_map_new<qv::int_key, int>(lattice, lattice);
  // Room for the numbers up to lattice + 2, the two ends included, and the unused entry 0.
  int *flags = qv::alloc_array<int>(lattice + 3LL);
  auto fail = [&] {
    pxr_map_free(forward);
    pxr_map_free(backward);
    quorvane_free(flags);
    return QUORVANE_STATUS_NOMEM;
  };
  if (!forward || !backward || !flags) return fail();
  int s = 0;
  auto number = [&](int node) {
    ++s;
    flags[s] = 1;
    return pxr_key_value_hash_insert(forward, s, node) != 0 && pxr_key_value_hash_insert(backward, node, s) != 0;
  };
  for (int node = 1; node <= lattice; ++node)
    if (grid->flags[node - 1] == 1 && !number(node)) return fail();
  // The start has to be numbered before the end, because the results below are read off as s - 1
  // and s.
  if (!number(grid->start_id) || !number(grid->end_id)) return fail();
  *to_node = forward;
  *to_number = backward;
  *unvisited = flags;
  *count = s;
  *start = s - 1;
  *end = s;
  return 0;
}

namespace {

// A search candidate: smaller distance first, then the lower number.
struct heap_item {
  double distance;
  int number;
};
// The standard heap functions put the greatest item in front, so the order is reversed to bring
// out the smallest distance. Of two items at distance 2.0 with numbers 5 and 3, number 3 comes out
// first.
inline bool later(const heap_item &x, const heap_item &y) {
  return x.distance > y.distance || (x.distance == y.distance && x.number > y.number);
}

}  // namespace

// Dijkstra's search over the search numbers, with distances in space as link lengths. On success
// the caller owns the path, which lists grid nodes from the end back to the start.
int pxr_mpp_face_grid_shortest_path(const pxr_segment_grid *grid, quorvane_cad_face_t *face, pxr_int_stack **path) {
  *path = nullptr;
  pxr_int_map *to_node = nullptr, *to_number = nullptr;
  int *unvisited = nullptr, n = 0, start = 0, end = 0;
  int status = pxr_mpp_face_grid_number_nodes(grid, &to_node, &to_number, &unvisited, &n, &start, &end);
  if (status != 0) return status;
  // Every number enters the heap at most once per neighbour that improves
  // it: five links at most, plus the start.
  const long long heap_capacity = 5LL * n + 2;
  auto *distance = qv::alloc_array<double>(n + 1LL);
  // Written only when a distance improves. The walk back at the end stops at a 0, so it relies on
  // entries never written, such as the start's, reading 0.
  auto *previous = qv::alloc_array<int>(n + 1LL);
  auto *heap = qv::alloc_array<heap_item>(heap_capacity);
  if (!distance || !previous || !heap) status = QUORVANE_STATUS_NOMEM;
  if (status == 0) {
    std::fill(distance, distance + n + 1, std::numeric_limits<double>::infinity());
    distance[start] = 0.0;
    long long size = 0;
    heap[size++] = {0.0, start};
    while (size > 0) {
      std::pop_heap(heap, heap + size, later);
      const heap_item top = heap[--size];
      const int u = top.number;
      // An improved number is pushed again and its older item stays in the heap. If a number was
      // pushed at 7 and then at 5, the item at 5 settles it and the one at 7 is dropped here.
      if (!unvisited[u] || top.distance > distance[u]) continue;
      // Link lengths are not negative, so the end's distance is final once it comes out of the
      // heap.
      if (u == end) break;
      unvisited[u] = 0;
      int neighbours[5], count = 0;
      if ((status = pxr_face_grid_neighbours(grid, to_node, to_number, u, neighbours, &count)) != 0) break;
      for (int k = 0; k < count; ++k) {
        const int v = neighbours[k];
        if (!unvisited[v]) continue;
        const double through = distance[u] + pxr_face_grid_distance(grid, face, to_node, u, v);
        // The bound on size keeps the write below inside the array. Distance, predecessor and heap
        // item change together or not at all.
        if (distance[v] > through && size < heap_capacity) {
          distance[v] = through;
          previous[v] = u;
          heap[size++] = {through, v};
          std::push_heap(heap, heap + size, later);
        }
      }
    }
  }
  if (status == 0) {
    pxr_int_stack *stack = pxr_int_stack_new(n);
    if (!stack) {
      status = QUORVANE_STATUS_NOMEM;
    } else {
      // Each number occurs at most once on the path, so the capacity of n is enough and the pushes
      // need no check. If the end was not reached, the path holds the end alone.
      for (int u = end; u != 0; u = previous[u]) pxr_int_stack_push(stack, node_of(to_node, u));
      *path = stack;
    }
  }
  quorvane_free(distance);
  quorvane_free(previous);
  quorvane_free(heap);
  quorvane_free(unvisited);
  pxr_map_free(to_node);
  pxr_map_free(to_number);
  return status;
}

void pxr_face_grid_size(double du, double dv, int base, int factor, int *nu, int *nv) {
  const double longer = std::max(du, dv), shorter = std::min(du, dv);
  // Rounds the ratio of the extents to the nearest integer: 6 by 2 gives 3, and with base 15 and
  // factor 20 across is 45. When the shorter extent is 0 the longer one itself is used, which
  // avoids the division.
  const int k = static_cast<int>((shorter == 0.0 ? longer : longer / shorter) + 0.5);
  const int across = base * std::min(factor, k);
  *nu = du >= dv ? base : across;
  *nv = du >= dv ? across : base;
}

// The fallback flag is set first and cleared only once a middle is found. Running out of memory is
// the only failure returned as a status; any other gives 0 with fallback 1 and leaves uv_middle
// alone.
int pxr_mpp_uv_path_middle(const pxr_face_record *face_record, int base, int factor, const double uv_start[2],
                           const double uv_end[2], double uv_middle[2], int *fallback) {
  *fallback = 1;
  int nu = 0, nv = 0;
  pxr_face_grid_size(std::fabs(uv_end[0] - uv_start[0]), std::fabs(uv_end[1] - uv_start[1]), base, factor, &nu,
                     &nv);
  pxr_segment_grid grid;
  int status = pxr_segment_grid_init(&grid, nu, nv, uv_start, uv_end);
  if (status != 0) {
    pxr_segment_grid_release(&grid);
    return status == QUORVANE_STATUS_NOMEM ? QUORVANE_STATUS_NOMEM : 0;
  }
  const double box[4] = {face_record->uv_min[0], face_record->uv_min[1], face_record->uv_max[0],
                         face_record->uv_max[1]};
  int failed = 0;
  pxr_segment_grid_mark(box, &grid, &failed);
  if (!failed) {
    pxr_int_stack *path = nullptr;
    status = pxr_mpp_face_grid_shortest_path(&grid, face_record->face, &path);
    // Left as NaN when the middle's surface point cannot be evaluated.
    double middle[2] = {std::nan(""), std::nan("")};
    // The order of the tests matters: path is null unless the search succeeded. A return of 0 does
    // not prove that a middle was written, so the NaN is checked as well.
    if (status == 0 && pxr_face_grid_path_middle(&grid, face_record->face, path, middle) == 0 &&
        !std::isnan(middle[0])) {
      uv_middle[0] = middle[0];
      uv_middle[1] = middle[1];
      *fallback = 0;
    }
    pxr_int_stack_free(path);
  }
  pxr_segment_grid_release(&grid);
  return status == QUORVANE_STATUS_NOMEM ? QUORVANE_STATUS_NOMEM : 0;
}

// Both locations must lie on the same face: it is taken from the second one and the first one's
// parameters are evaluated on it too.
int pxr_mpp_place_point_on_curved_face(pxr_mesh *mesh, const int corner_locations[2], int *degenerate, int *placed,
                                       int *fallback) {
  *degenerate = *placed = *fallback = 0;
  const pxr_vertex_location &la = mesh->vertex_locations[corner_locations[0]];
  const pxr_vertex_location &lb = mesh->vertex_locations[corner_locations[1]];
  auto *face = static_cast<quorvane_cad_face_t *>(lb.cad_entity);
  if (!face || !mesh->face_records) return -1;
  pxr_face_record *const *found = pxr_map_find(mesh->face_records, static_cast<const void *>(face));
  if (!found || !*found) return -1;
  const pxr_face_record &record = **found;
  for (const pxr_vertex_location *l : {&la, &lb}) {
    double xyz[3], su[3] = {0, 0, 0}, sv[3] = {0, 0, 0};
    const int status = quorvane_cad_face_surface(face, l->parameters, xyz, su, sv, nullptr, nullptr, nullptr);
    if (status != 0) return status;
    auto norm1 = [](const double *d) { return std::fabs(d[0]) + std::fabs(d[1]) + std::fabs(d[2]); };
    // Where a derivative is this short, a step in u or v hardly moves the point. At the pole of a
    // sphere, for example, one derivative is zero, so its sum is 0 and below any positive
    // tolerance. One such corner is enough.
    if (record.uv_to_xyz_tolerance > norm1(su) || record.uv_to_xyz_tolerance > norm1(sv)) *degenerate = 1;
  }
  // On an ordinary stretch of the face nothing is placed, and all three outputs stay 0.
  if (!*degenerate) return 0;
  double middle[2];
  // Up to 20 times the base across the longer extent of the segment.
  const int status = pxr_mpp_uv_path_middle(&record, 15, 20, la.parameters, lb.parameters, middle, fallback);
  if (status != 0 || *fallback) return status;
  double xyz[3];
  if (!surface_point(face, middle, xyz)) return 0;
  const int n = pxr_mesh_append_cleared_vertex(mesh);
  if (n == 0) return -1;  // the caller makes room
  std::copy_n(xyz, 3, pxr_mesh_vertex(mesh, n).xyz);
  // The vertex just appended is still the last, so dropping it on failure restores the vertex
  // count.
  if (pxr_mesh_vertex_add_location_on_face(mesh, n, face, middle) != 0) {
    pxr_mesh_drop_last_vertex(mesh);
    return QUORVANE_STATUS_NOMEM;
  }
  *placed = 1;
  return 0;
}
