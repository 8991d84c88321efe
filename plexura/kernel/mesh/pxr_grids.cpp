// Filling and querying the bucket grids of the post-processing.

#include "plexura/kernel/mesh/pxr_grids.h"

#include <algorithm>

#include "plexura/kernel/mesh/pxr_geometry.h"
#include "plexura/kernel/mesh/pxr_measures.h"
#include "common/support/qv_memory.h"
#include "quorvane/status.h"

namespace {

inline bool live(const pxr_element &e) { return !(e.flags & kPxrElementDeleted); }

// The (u,v) of the three corners of the element's first location; false
// when it has none on a face.
bool first_uv_triangle(const pxr_mesh *mesh, const pxr_element &e, const double *corners[3]) {
  if (e.location_count < 1) return false;
  const pxr_element_location &L = mesh->element_locations[e.locations[0]];
  if (L.kind != kPxrElementOnFace || !L.face_record) return false;
  // The corners are handed back as pointers into vertex_locations, not as copies, so they are good
  // only while that array stays where it is.
  for (int c = 0; c < 3; ++c) corners[c] = mesh->vertex_locations[L.corner_locations[c]].parameters;
  return true;
}

// Enters value into every cell of the (u,v) box of the triangle, i outer.
int pxr_uv_grid_add_triangle(pxr_uv_grid *grid, const double *const corners[3], int value) {
  // The box can take in cells the triangle itself misses, so a hit in a cell still needs the exact
  // test of pxr_mesh_element_contains_uv. Corners (0,0), (2,1) and (1,3) give low (0,0) and high
  // (2,3).
  double low[2], high[2];
  for (int a = 0; a < 2; ++a) {
    low[a] = std::min({corners[0][a], corners[1][a], corners[2][a]});
    high[a] = std::max({corners[0][a], corners[1][a], corners[2][a]});
  }
  return grid->cells.insert_box(value, low, high) ? 0 : QUORVANE_STATUS_NOMEM;
}

}  // namespace

// The element number is 1-based and is used unchecked; whether the element is deleted is left to
// the caller to ask.
int pxr_mesh_element_contains_uv(const pxr_mesh *mesh, const double uv[2], int element) {
  const double *c[3];
  if (!first_uv_triangle(mesh, mesh->elements[element - 1], c)) return 0;
  // More than a shortcut: for a triangle flat in (u,v) the sign test below cannot decide. With
  // corners (0,0), (1,0), (2,0) and uv (5,0) all three areas are zero and would pass; the box
  // turns the point away.
  for (int a = 0; a < 2; ++a)
    if (uv[a] < std::min({c[0][a], c[1][a], c[2][a]}) || uv[a] > std::max({c[0][a], c[1][a], c[2][a]})) return 0;
  // Each area spans uv and one side. For corners (0,0), (1,0), (0,1) the point (0.8,0.8) is in the
  // box, but its area against the slanted side has the opposite sign to the other two, so the
  // result is 0.
  const double s0 = pxr_signed_area_2d(uv, c[0], c[1]);
  const double s1 = pxr_signed_area_2d(uv, c[1], c[2]);
  const double s2 = pxr_signed_area_2d(uv, c[2], c[0]);
  return (s0 <= 0 && s1 <= 0 && s2 <= 0) || (s0 >= 0 && s1 >= 0 && s2 >= 0);
}

int pxr_uv_grid_add_face_elements(pxr_mesh *mesh, quorvane_cad_face_t *face, pxr_uv_grid *grid) {
  // Ascending numbers matter: a cell's chain is walked latest first, so a lookup after this fill
  // meets the highest-numbered element first. Entries made before a failure stay in the grid,
  // which the caller then has to discard.
  for (int i = 1; i <= mesh->element_count; ++i) {
    const pxr_element &e = mesh->elements[i - 1];
    const double *c[3];
    if (!live(e) || !first_uv_triangle(mesh, e, c) ||
        mesh->element_locations[e.locations[0]].face_record->face != face)
      continue;
    if (pxr_uv_grid_add_triangle(grid, c, i) != 0) return QUORVANE_STATUS_NOMEM;
  }
  return 0;
}

int pxr_uv_grid_find_element(const pxr_mesh *mesh, const pxr_uv_grid *grid, const double uv[2], int *found) {
  *found = 0;
  if (!grid) return -1;
  // The walk stops at the first element that passes, because returning false ends it. Elements are
  // not taken out of the grid when they die, so the number and the deleted flag are checked before
  // the geometry is read.
  grid->cells.for_each_in_cell(grid->cells.frame().cell_of(uv), [&](int element) {
    if (element <= mesh->element_count && live(mesh->elements[element - 1]) &&
        pxr_mesh_element_contains_uv(mesh, uv, element)) {
      *found = element;
      return false;
    }
    return true;
  });
  return 0;
}

int pxr_mesh_locate_uv_on_element_face(pxr_mesh *mesh, int element, const double uv[2], int *found) {
  *found = 0;
  const pxr_element &e = pxr_mesh_element(mesh, element);
  if (e.location_count < 1) return 0;
  const pxr_element_location &L = mesh->element_locations[e.locations[0]];
  if (L.kind == kPxrElementOnPolygon || !L.face_record) return 0;
  pxr_face_record *record = L.face_record;
  // The grid is built once and kept on the face record, shared by the elements of that face.
  // Elements changed later have to be entered by the register functions below, since nothing here
  // rebuilds it.
  if (!record->uv_grid) {
    const int n = record->element_count;
    pxr_uv_grid *grid = pxr_uv_grid_new(record->uv_min, record->uv_max, n, n, record->uv_tolerance);
    if (!grid) return QUORVANE_STATUS_NOMEM;
    if (pxr_uv_grid_add_face_elements(mesh, record->face, grid) != 0) {
      pxr_uv_grid_free(grid);
      return QUORVANE_STATUS_NOMEM;
    }
    // Attached only once it is completely filled: after a failed build the record still has no
    // grid, and the next call tries again instead of searching half a grid.
    record->uv_grid = grid;
  }
  return pxr_uv_grid_find_element(mesh, record->uv_grid, uv, found);
}

int pxr_xyz_grid_add_box(pxr_xyz_grid *grid, const double box_min[3], const double box_max[3], int value) {
  if (!grid->cells.insert_box(value, box_min, box_max)) return QUORVANE_STATUS_NOMEM;
  // The levels receive the cell range of the same box, so they cover what was just entered in the
  // cells. pxr_xyz_grid_drop_dead_entries relies on the two staying in step when it filters both.
  int a[3], b[3];
  pxr_xyz_grid_cell_range(grid, box_min, box_max, a, b);
  pxr_xyz_levels_add(grid, a, b, value);
  return 0;
}

int pxr_xyz_grid_box_cells(pxr_xyz_grid_iterator *iterator, const double box_min[3], const double box_max[3]) {
  pxr_xyz_grid_iterator_start(iterator, iterator->grid, box_min, box_max);
  return 0;
}

int pxr_mpp_register_element_in_grids(pxr_mesh *mesh, pxr_uv_grid *grid, quorvane_cad_face_t *, int element) {
  pxr_element &e = pxr_mesh_element(mesh, element);
  e.flags |= kPxrElementInGrids;
  // Room for four corners, so corner_count must not exceed 4. The normal comes from the first
  // three alone, while the box below takes in all of them.
  const double *p[4];
  for (int c = 0; c < e.corner_count; ++c) p[c] = mesh->vertices[e.nodes[c] - 1].xyz;
  if (pxr_triangle_unit_normal(p[0], p[1], p[2], e.normal))
    e.flags |= kPxrElementNormalValid;
  else
    e.flags &= static_cast<std::uint8_t>(~kPxrElementNormalValid);
  double low[3], high[3];
  for (int a = 0; a < 3; ++a) {
    low[a] = high[a] = p[0][a];
    for (int c = 1; c < e.corner_count; ++c) {
      low[a] = std::min(low[a], p[c][a]);
      high[a] = std::max(high[a], p[c][a]);
    }
  }
  // The flags and the normal are already updated at this point and remain so if the grid runs out
  // of memory.
  if (pxr_xyz_grid_add_box(mesh->uniform_grid, low, high, element) != 0) return QUORVANE_STATUS_NOMEM;
  const double *c[3];
  if (grid && first_uv_triangle(mesh, e, c)) return pxr_uv_grid_add_triangle(grid, c, element);
  return 0;
}

int pxr_mpp_register_ball_in_grids(pxr_mesh *mesh, int vertex, int mark) {
  int status = 0;
  // The map can still list deleted elements, which are passed over. The walk ends at the first
  // failure, leaving the elements before it registered.
  pxr_multimap_for_each(mesh->vertex_elements, vertex, [&](int element) {
    pxr_element &e = pxr_mesh_element(mesh, element);
    if (!live(e)) return true;
    pxr_uv_grid *grid = nullptr;
    quorvane_cad_face_t *face = nullptr;
    if (e.location_count > 0) {
      // The record's grid is null until a lookup on that face has built it; the element then goes
      // into the 3D grid only.
      const pxr_face_record *record = mesh->element_locations[e.locations[0]].face_record;
      if (record) {
        grid = record->uv_grid;
        face = record->face;
      }
    }
    if (mark) e.flags |= kPxrElementGridMark;
    status = pxr_mpp_register_element_in_grids(mesh, grid, face, element);
    return status == 0;
  });
  return status;
}

int pxr_xyz_grid_drop_dead_entries(pxr_mesh *mesh) {
  qv::bucket_grid<3> &cells = mesh->uniform_grid->cells;
  qv::unique_block<std::int32_t> seen(qv::alloc_array<std::int32_t>(mesh->element_count + 1));
  if (!seen) return QUORVANE_STATUS_NOMEM;
  std::int32_t *last_cell = seen.get();
  // Says whether an entry survives, and remembers the cell in which each element was last met.
  // cell + 1 is stored so that 0 can mean not met yet. If cell 4 chains 7, 7, 3 and 3 is deleted,
  // the first 7 is kept and noted with 5, the second 7 matches that note and goes, and 3 goes as
  // dead.
  auto kept = [&](std::size_t cell, int value) {
    // Wire edges are entered under negative numbers by pxr_mpp_fill_element_grid. They must get
    // out here, before value is used as an index into last_cell.
    if (value <= 0) return true;
    const auto mark = static_cast<std::int32_t>(cell + 1);
    if (value > mesh->element_count || !live(pxr_mesh_element(mesh, value)) || last_cell[value] == mark) return false;
    last_cell[value] = mark;
    return true;
  };
  const std::size_t cell_count = cells.frame().cell_count();
  int count = 0;
  for (std::size_t cell = 0; cell < cell_count; ++cell)
    for (std::int32_t e = cells.first(cell); e != 0; e = cells.next(e)) count += kept(cell, cells.item(e));
  // Everything that can run out of memory is allocated before the cells are cleared, which is what
  // leaves the grid unchanged on failure. The extra slot keeps the request above zero when nothing
  // survives.
  qv::unique_block<int> items(qv::alloc_array<int>(count + 1LL));
  qv::unique_block<std::int32_t> where(qv::alloc_array<std::int32_t>(count + 1LL));
  if (!items || !where) return QUORVANE_STATUS_NOMEM;
  // The counting pass left its notes behind. Without this reset an element found only in cell 4
  // would still carry 5 and be dropped as its own duplicate in the second pass.
  std::fill(last_cell, last_cell + mesh->element_count + 1, 0);
  int k = 0;
  for (std::size_t cell = 0; cell < cell_count; ++cell)
    for (std::int32_t e = cells.first(cell); e != 0; e = cells.next(e))
      if (kept(cell, cells.item(e))) items.get()[k] = cells.item(e), where.get()[k++] = static_cast<std::int32_t>(cell);
  // Chains are walked latest first: entering each cell's kept entries in
  // reverse keeps every walk's order. They fit in the room already held.
  cells.clear();
  // Survivors 9, 5 of one cell are entered as 5, then 9, so the next walk again meets 9 first.
  for (int i = k - 1; i >= 0; --i) cells.insert_in_cell(static_cast<std::size_t>(where.get()[i]), items.get()[i]);
  // The grid keeps every cell of a live element: so do the levels.
  pxr_xyz_levels_filter(mesh->uniform_grid, [&](int value) {
    return value <= 0 || (value <= mesh->element_count && live(pxr_mesh_element(mesh, value)));
  });
  return 0;
}
