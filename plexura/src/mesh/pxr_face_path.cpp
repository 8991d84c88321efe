// Neighbours, distances and path middles over the sample grid of a face.

#include "pxr_face_path.h"

#include <algorithm>

#include "pxr_geometry.h"

namespace {

// The grid node of a search index, 0 when absent.
int node_of(const pxr_int_map *map, int key) {
  const int *value = pxr_map_find(map, key);
  return value ? *value : 0;
}

bool surface_point(quorvane_cad_face_t *face, const double uv[2], double xyz[3]) {
  return quorvane_cad_face_surface(face, uv, xyz, nullptr, nullptr, nullptr, nullptr, nullptr) == 0;
}

}  // namespace

void pxr_face_grid_node_uv(const pxr_segment_grid *grid, int node, double uv[2]) {
  if (node == grid->start_id || node == grid->end_id) {
    const double *own = node == grid->start_id ? grid->start : grid->end;
    uv[0] = own[0];
    uv[1] = own[1];
    return;
  }
  // Lattice node (i, j), i along u, is number j + i*nv + 1.
  const int i = (node - 1) / grid->nv, j = (node - 1) % grid->nv;
  uv[0] = grid->origin[0] + i * grid->step_u;
  uv[1] = grid->origin[1] + j * grid->step_v;
}

int pxr_face_grid_neighbours(const pxr_segment_grid *grid, const pxr_int_map *index_to_node,
                             const pxr_int_map *node_to_index, int index, int neighbours[5], int *count) {
  *count = 0;
  const int m = node_of(index_to_node, index);
  if (m < 1 || m > grid->end_id) return -1;
  auto append = [&](int node) {
    const int found = node_of(node_to_index, node);
    if (found == 0) return false;
    neighbours[(*count)++] = found;
    return true;
  };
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
    if (ni < 0 || nj < 0 || ni >= grid->nu || nj >= grid->nv) continue;
    const int n = nj + ni * grid->nv;
    if (grid->flags[n] == 1 && !append(n + 1)) return -1;
  }
  if (std::find(grid->end_nodes, grid->end_nodes + grid->end_count, m) != grid->end_nodes + grid->end_count &&
      !append(grid->end_id))
    return -1;
  return 0;
}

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

int pxr_face_grid_path_middle(const pxr_segment_grid *grid, quorvane_cad_face_t *face, const pxr_int_stack *path,
                              double uv[2]) {
  double start[3], end[3];
  if (!surface_point(face, grid->start, start) || !surface_point(face, grid->end, end)) return 0;
  const double half = 0.5 * pxr_distance(start, end);
  for (int k = 0; k < path->count; ++k) {
    const int node = path->items[k];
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
