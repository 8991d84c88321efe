#include "programs/common/surface_solids.h"

#include <algorithm>
#include <cstddef>

#include "quorvane/mesh_copy.h"

namespace {

quorvane_status_t solid_count(int *n, void *user) {
  *n = static_cast<int>(static_cast<const surface_solids *>(user)->solids.size());
  return 0;
}

quorvane_status_t solid_record(int i, int *tag, int *seed_type, int *seed_index, int *orientation, void *user) {
  const auto &solids = static_cast<const surface_solids *>(user)->solids;
  if (i < 1 || i > static_cast<int>(solids.size())) return -1;
  const qv::solid_shell &s = solids[static_cast<std::size_t>(i - 1)];
  if (tag) *tag = i;
  if (seed_type) *seed_type = 2000;  // seeded by a triangle
  if (seed_index) *seed_index = s.seed;
  if (orientation) *orientation = s.orientation;
  return 0;
}

}  // namespace

void surface_solids::release() {
  if (view) quorvane_mesh_delete(view);
  view = nullptr;
}

quorvane_mesh_t *name_surface_solids(quorvane_mesh_t *surface, surface_solids &found) {
  found.release();
  found.solids.clear();
  int records = 0, nv = 0, nt = 0;
  if (!surface) return nullptr;
  if (quorvane_mesh_get_subdomain_count(surface, &records) == 0 && records > 0) return surface;
  if (quorvane_mesh_get_vertex_count(surface, &nv) != 0 || quorvane_mesh_get_triangle_count(surface, &nt) != 0 ||
      nv <= 0 || nt <= 1)
    return surface;
  std::vector<double> xyz(3 * static_cast<std::size_t>(nv));
  std::vector<int> corners(3 * static_cast<std::size_t>(nt));
  for (int i = 1; i <= nv; ++i)
    if (quorvane_mesh_get_vertex_coordinates(surface, i, &xyz[3 * static_cast<std::size_t>(i - 1)]) != 0)
      return surface;
  for (int i = 1; i <= nt; ++i)
    if (quorvane_mesh_get_triangle_vertices(surface, i, &corners[3 * static_cast<std::size_t>(i - 1)]) != 0)
      return surface;
  found.solids = qv::find_solid_shells(xyz.data(), nv, corners.data(), nt);
  if (found.solids.empty()) return surface;
  found.view = quorvane_mesh_new_copy(surface);
  if (!found.view || quorvane_mesh_set_get_subdomain_count(found.view, solid_count, &found) != 0 ||
      quorvane_mesh_set_get_subdomain_description(found.view, solid_record, &found) != 0) {
    found.release();
    return nullptr;
  }
  return found.view;
}
