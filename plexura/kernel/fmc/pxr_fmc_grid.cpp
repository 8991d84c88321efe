// Face mesher core: the bucket grid of vertices by (u,v) cell, its ring
// cursor, the cell search that floods through cells within a metric limit,
// and the nearest-vertex query of candidate points.

#include <algorithm>
#include <cmath>

#include "plexura/kernel/sizing/pxr_surface_point.h"
#include "plexura/kernel/fmc/pxr_fmc_front.h"
#include "common/support/qv_memory.h"
#include "quorvane/status.h"

namespace {

// Sorts vertices into the cells of a grid over the scaled (u,v) box and answers proximity
// questions by walking cells outwards in square rings. The cursor lists the vertices around a seed
// until its rings have left a given box, and pxr_fmc_find_vertex_near measures each one it
// returns. The cell search instead spreads through empty cells whose centres lie within a metric
// limit and stops at the first vertex within it. Both borrow the grid, need their start call
// before each walk, and use 0 for no entry or no vertex.
int rows_of(const pxr_fmc_bucket_grid *g) { return g->cells.frame().n[1]; }
int columns_of(const pxr_fmc_bucket_grid *g) { return g->cells.frame().n[0]; }
// Must match the last_axis_fastest order the grid is laid with, since the result indexes both the
// grid's cells and the search's own array. With 5 rows, column 2 and row 3 give 13.
int cell_index(const pxr_fmc_bucket_grid *g, int column, int row) { return column * rows_of(g) + row; }

}  // namespace

// ---------------------------------------------------------------------------
// Bucket grid.

void pxr_fmc_bucket_grid_cell(const pxr_fmc_bucket_grid *g, const double uv[2], int *column, int *row) {
  *column = g->cells.frame().coordinate(0, uv[0]);
  *row = g->cells.frame().coordinate(1, uv[1]);
}

pxr_fmc_bucket_grid *pxr_fmc_bucket_grid_new(const double box_min[2], const double box_max[2], int capacity,
                                             pxr_fmc *core, double cell_size) {
  // The first test also turns away NaN, the second infinity.
  if (!(cell_size > 0) || !std::isfinite(cell_size)) return nullptr;
  const double extent[2] = {box_max[0] - box_min[0], box_max[1] - box_min[1]};
  // A graded boundary has a small mean edge: the cells widen until their
  // count stays within four cells a vertex.
  const long long room = 4LL * std::max(capacity, 1);
  long long columns = 2, rows = 2;
  // With a 10 by 10 box, cell size 0.1 and capacity 100, the room is 400 cells. The size grows
  // through 0.15, 0.225 and 0.3375 to 0.50625, which gives 19 by 19 = 361 cells. The loop must
  // end, because each axis bottoms out at 2 and the room is at least 4; the cap of 1e9 per axis
  // keeps the product within a long long.
  for (;;) {
    const double c = std::floor(extent[0] / cell_size), r = std::floor(extent[1] / cell_size);
    columns = c > 2 ? (c < 1e9 ? static_cast<long long>(c) : 1000000000LL) : 2;
    rows = r > 2 ? (r < 1e9 ? static_cast<long long>(r) : 1000000000LL) : 2;
    if (columns * rows <= std::max(room, 4LL)) break;
    cell_size *= 1.5;
  }
  auto *g = qv::create<pxr_fmc_bucket_grid>();
  if (!g) return nullptr;
  g->core = core;
  const int counts[2] = {static_cast<int>(columns), static_cast<int>(rows)};
  // The sides come from the rounded counts, not from cell_size, so that the cells span the box
  // exactly: 10 / 19 in the example above. A box with no extent along an axis gets side 1 there
  // instead of 0.
  double side[2] = {extent[0] / counts[0], extent[1] / counts[1]};
  for (double &x : side)
    if (!(x > 0)) x = 1;
  if (!qv::lay_grid_with_room(g->cells, box_min, side, counts, qv::grid_order::last_axis_fastest, capacity)) {
    pxr_fmc_bucket_grid_delete(g);
    return nullptr;
  }
  return g;
}

void pxr_fmc_bucket_grid_delete(pxr_fmc_bucket_grid *g) { qv::destroy(g); }

int pxr_fmc_bucket_grid_add(pxr_fmc_bucket_grid *g, const double uv[2], int vertex) {
  return g->cells.insert(vertex, uv) ? 0 : QUORVANE_STATUS_NOMEM;
}

int pxr_fmc_bucket_grid_add_checked(pxr_fmc_bucket_grid *g, const double uv[2], int vertex) {
  return pxr_fmc_bucket_grid_add(g, uv, vertex) != 0 ? QUORVANE_STATUS_NOMEM : 0;
}

void pxr_fmc_bucket_grid_remove(pxr_fmc_bucket_grid *g, int vertex) {
  // The cell is worked out from the vertex's present (u,v). A vertex has to be removed before it
  // is moved, or the wrong cell may be searched.
  g->cells.remove(g->cells.frame().cell_of(pxr_fmc_uv(g->core, vertex)), vertex);
}

// ---------------------------------------------------------------------------
// Ring cursor.

pxr_fmc_bucket_cursor *pxr_fmc_bucket_cursor_new(pxr_fmc_bucket_grid *grid) {
  auto *c = qv::alloc_array<pxr_fmc_bucket_cursor>(1);
  if (c) c->grid = grid;
  return c;
}

void pxr_fmc_bucket_cursor_delete(pxr_fmc_bucket_cursor *cursor) { quorvane_free(cursor); }

void pxr_fmc_bucket_cursor_start(pxr_fmc_bucket_cursor *c, const double seed[2], const double box_min[2],
                                 const double box_max[2]) {
  // The box and the seed are held as cells, clamped to the grid, so the walk is bounded by whole
  // cells and not by the exact box.
  pxr_fmc_bucket_grid_cell(c->grid, box_min, &c->min_column, &c->min_row);
  pxr_fmc_bucket_grid_cell(c->grid, box_max, &c->max_column, &c->max_row);
  pxr_fmc_bucket_grid_cell(c->grid, seed, &c->seed_column, &c->seed_row);
  c->radius = 1;
  c->side = 1;
  for (int &a : c->active) a = 1;
  // The rings start at radius 1; this flag makes the first call to pxr_fmc_bucket_cursor_next look
  // into the seed's own cell before them.
  c->first = 1;
  c->entry = 0;
  c->column = c->seed_column - 1;
  c->row = c->seed_row - 1;
  if (c->seed_column - 1 < c->min_column) c->active[0] = 0;
}

namespace {

// Activity of side s of the ring of radius r, switched off for good once its
// line leaves the box.
bool side_active(pxr_fmc_bucket_cursor *c, int s, int r) {
  if (!c->active[s - 1]) return false;
  // The lines only move outwards while the box stays fixed, so a side that has left cannot come
  // back. With seed column 4 and minimum column 3, side 1 is active at radius 1 and off from
  // radius 2.
  const bool out = (s == 1 && c->seed_column - r < c->min_column) || (s == 2 && c->seed_column + r > c->max_column) ||
                   (s == 3 && c->seed_row - r < c->min_row) || (s == 4 && c->seed_row + r > c->max_row);
  if (out) c->active[s - 1] = 0;
  return !out;
}

// First cell of side s of ring r.
void side_begin(pxr_fmc_bucket_cursor *c, int s, int r) {
  // Sides 1 and 2 are columns, 3 and 4 are rows, and all of them include the ring's corners, so a
  // vertex in a corner cell can come up twice. The start is not clamped and may be negative or
  // below the box's minimum.
  if (s <= 2) {
    c->column = s == 1 ? c->seed_column - r : c->seed_column + r;
    c->row = c->seed_row - r;
  } else {
    c->row = s == 3 ? c->seed_row - r : c->seed_row + r;
    c->column = c->seed_column - r;
  }
}

// Next cell of the walk (the current position included), -1 at the end.
int next_cell(pxr_fmc_bucket_cursor *c) {
  const pxr_fmc_bucket_grid *g = c->grid;
  for (;;) {
    // This end is reached because the radius keeps growing against a fixed box, which switches the
    // sides off one after another.
    if (!c->active[0] && !c->active[1] && !c->active[2] && !c->active[3]) return -1;
    const int r = c->radius, s = c->side;
    const bool along_rows = s <= 2;
    const int last = along_rows ? std::min(c->max_row, c->seed_row + r) : std::min(c->max_column, c->seed_column + r);
    int &position = along_rows ? c->row : c->column;
    if (c->active[s - 1]) {
      while (position <= last) {
        // The position is copied and then advanced before returning, so the next call resumes one
        // cell further on.
        const int column = c->column, row = c->row;
        ++position;
        // Only cells outside the grid are skipped at the low end. Cells below the box's minimum
        // are still returned, so callers have to measure the vertices themselves.
        if (column < 0 || row < 0) continue;
        return cell_index(g, column, row);
      }
    }
    // The side is done: the next one, or the next ring.
    if (s == 4) {
      c->side = 1;
      ++c->radius;
    } else {
      ++c->side;
    }
    if (side_active(c, c->side, c->radius)) side_begin(c, c->side, c->radius);
  }
}

}  // namespace

int pxr_fmc_bucket_cursor_next(pxr_fmc_bucket_cursor *c) {
  const qv::bucket_grid<2> &cells = c->grid->cells;
  // The rest of the current cell's chain comes first; the walk moves on only when that is used up.
  if (c->entry != 0 && cells.next(c->entry) != 0) return c->entry = cells.next(c->entry);
  if (c->first) {
    c->first = 0;
    // The ring walk is positioned before the seed's cell is returned, so the call that finishes
    // this cell carries on with ring 1.
    if (side_active(c, 1, 1)) side_begin(c, 1, 1);
    if (const int head = cells.first(cell_index(c->grid, c->seed_column, c->seed_row)); head != 0)
      return c->entry = head;
  }
  for (;;) {
    const int cell = next_cell(c);
    if (cell < 0) return c->entry = 0;
    if (const int head = cells.first(cell); head != 0) return c->entry = head;
  }
}

// ---------------------------------------------------------------------------
// Cell search.

pxr_fmc_cell_search *pxr_fmc_cell_search_new(pxr_fmc_bucket_grid *g) {
  auto *s = qv::alloc_array<pxr_fmc_cell_search>(1);
  if (!s) return nullptr;
  s->grid = g;
  const qv::grid_frame<2> &f = g->cells.frame();
  // One record per grid cell. Only the (u,v) centres are filled in here; the point and size at a
  // centre are costly and wait until visit needs them.
  if (!(s->cells = qv::alloc_array<pxr_fmc_search_cell>(static_cast<long long>(f.cell_count())))) {
    quorvane_free(s);
    return nullptr;
  }
  for (int i = 0; i < f.n[0]; ++i)
    for (int j = 0; j < f.n[1]; ++j) {
      pxr_fmc_search_cell &cell = s->cells[cell_index(g, i, j)];
      // With lower bound 0 and step 0.5, column 3 has its centre at 1.75.
      cell.u = f.lo[0] + (i + 0.5) * f.step[0];
      cell.v = f.lo[1] + (j + 0.5) * f.step[1];
    }
  return s;
}

void pxr_fmc_cell_search_delete(pxr_fmc_cell_search *search) {
  if (!search) return;
  quorvane_free(search->cells);
  quorvane_free(search);
}

void pxr_fmc_cell_search_start(pxr_fmc_cell_search *s, const double uv[2], const double xyz[3],
                               const pxr_fmc_size *size, double limit) {
  // A new mark value makes all cells marked by earlier searches count as unmarked, without
  // clearing the array.
  ++s->mark;
  pxr_fmc_bucket_grid_cell(s->grid, uv, &s->query_column, &s->query_row);
  s->column = s->query_column;
  s->row = s->query_row;
  for (int &a : s->active) a = 1;
  s->radius = 1;
  for (int k = 0; k < 3; ++k) s->xyz[k] = xyz[k];
  s->limit = limit;
  // The size is kept by pointer, unlike the point, so the caller's record must stay alive until
  // the run is over.
  s->size = size;
  s->cells[cell_index(s->grid, s->query_column, s->query_row)].mark = s->mark;
}

namespace {

void mark_around(pxr_fmc_cell_search *s, int column, int row) {
  const pxr_fmc_bucket_grid *g = s->grid;
  // Clipped to the grid, so a cell at a corner opens a block of 2 by 2 instead of 3 by 3.
  for (int i = std::max(0, column - 1); i <= std::min(columns_of(g) - 1, column + 1); ++i)
    for (int j = std::max(0, row - 1); j <= std::min(rows_of(g) - 1, row + 1); ++j)
      s->cells[cell_index(g, i, j)].mark = s->mark;
}

// A vertex of the cell within the limit, or 0. An empty cell within the
// limit opens its neighbours to the search.
int visit(pxr_fmc_cell_search *s, int column, int row) {
  pxr_fmc_bucket_grid *g = s->grid;
  pxr_fmc *r = g->core;
  pxr_fmc_search_cell &cell = s->cells[cell_index(g, column, row)];
  const int head = g->cells.first(cell_index(g, column, row));
  if (head != 0) {
    // The first vertex within the limit wins, which need not be the closest. An occupied cell with
    // none in reach does not open its neighbours, so the flood stops there.
    for (int e = head; e != 0; e = g->cells.next(e)) {
      const int v = g->cells.item(e);
      pxr_fmc_size size;
      if (pxr_fmc_vertex_size(r, v, &size) != 0) {
        cell.flags |= 0x02;
        continue;
      }
      double length = 0;
      pxr_fmc_edge_length(r, s->xyz, s->size, &r->vertices[v].x, &size, &length);
      if (length <= s->limit) return v;
    }
    return 0;
  }
  // The centre is evaluated once and reused by later searches on this grid. After a failure the
  // 0x01 bit stays unset, so the next visit tries again.
  if (!(cell.flags & 0x01)) {
    const double uv[2] = {cell.u, cell.v};
    // The order matters: pxr_fmc_size_at places the shared surface point, and the position is then
    // read from it.
    if (!r->surface_point || pxr_fmc_size_at(r, r->surface_point, uv, nullptr, &cell.size) != 0 ||
        pxr_surface_point_get_xyz(r->surface_point, cell.xyz) != 0) {
      cell.flags |= 0x02;
      return 0;
    }
    cell.flags |= 0x01;
  }
  double length = 0;
  pxr_fmc_edge_length(r, s->xyz, s->size, cell.xyz, &cell.size, &length);
  if (length <= s->limit) mark_around(s, column, row);
  return 0;
}

}  // namespace

int pxr_fmc_cell_search_run(pxr_fmc_cell_search *s) {
  const pxr_fmc_bucket_grid *g = s->grid;
  const int qc = s->query_column, qr = s->query_row;
  if (const int v = visit(s, qc, qr); v != 0) return v;
  // The cells next to the query are opened even when its own centre gave no reason to, so ring 1
  // is searched in every case.
  mark_around(s, qc, qr);
  for (int d = 1;; ++d) {
    s->radius = d;
    int visited = 0;
    for (int side = 0; side < 4; ++side) {
      if (!s->active[side]) continue;
      const bool row_side = side < 2;
      const int line = side == 0 ? qr - d : side == 1 ? qr + d : side == 2 ? qc - d : qc + d;
      if (line < 0 || (row_side && line >= rows_of(g)) || (!row_side && line >= columns_of(g))) {
        s->active[side] = 0;
        continue;
      }
      // The row sides take the corners and the column sides leave them out, so each cell of a ring
      // is met once. Around (5, 5) at distance 1, rows 4 and 6 cover columns 4 to 6, and columns 4
      // and 6 cover only row 5: eight cells.
      const int from = row_side ? std::max(0, qc - d) : std::max(0, qr - d + 1);
      const int to = row_side ? std::min(columns_of(g) - 1, qc + d) : std::min(rows_of(g) - 1, qr + d - 1);
      for (int i = from; i <= to; ++i) {
        const int column = row_side ? i : line, row = row_side ? line : i;
        // Only cells opened by a visited neighbour take part; the others are passed over without
        // being measured.
        if (s->cells[cell_index(g, column, row)].mark != s->mark) continue;
        ++visited;
        s->column = column;
        s->row = row;
        if (const int v = visit(s, column, row); v != 0) return v;
      }
    }
    // Marks reach just one cell beyond a visited one, so after a ring with no visits nothing
    // further out can be marked.
    if (visited == 0) return 0;
  }
}

// ---------------------------------------------------------------------------
// Nearest vertex of a candidate.

int pxr_fmc_find_vertex_near(pxr_fmc_front *front, const double uv[2], const double xyz[3],
                             const pxr_fmc_uv_metric *metric, const pxr_fmc_size *size, int *found) {
  *found = 0;
  pxr_fmc *r = front->core;
  const pxr_fmc_bucket_grid *g = front->grid;
  // The unit ellipse's extents, at least half a cell each way.
  const float d = metric->m11 * metric->m22 - metric->m12 * metric->m12;
  // The half extent in u uses m22 and the one in v uses m11. For m11 = 4, m22 = 1 and m12 = 0 the
  // determinant is 4, giving 0.5 in u and 1 in v. A degenerate metric gives 0, and the half cell
  // then decides.
  auto root = [&](float x) { return d != 0 && x / d > 0 ? std::sqrt(x / d) : 0.0f; };
  const double half_u = std::max(0.5f * static_cast<float>(g->cells.frame().step[0]), root(metric->m22));
  const double half_v = std::max(0.5f * static_cast<float>(g->cells.frame().step[1]), root(metric->m11));
  const double lo[2] = {uv[0] - half_u, uv[1] - half_v}, hi[2] = {uv[0] + half_u, uv[1] + half_v};
  pxr_fmc_bucket_cursor_start(front->cursor, uv, lo, hi);
  while (pxr_fmc_bucket_cursor_next(front->cursor) != 0) {
    const int v = pxr_fmc_bucket_cursor_vertex(front->cursor);
    pxr_fmc_uv_metric m;
    pxr_fmc_size s;
    // Unlike the cell search, which skips a vertex it cannot size, this query stops and passes the
    // status on, with found still 0.
    if (const int status = pxr_fmc_vertex_uv_metric(r, v, &m); status != 0) return status;
    if (const int status = pxr_fmc_vertex_size(r, v, &s); status != 0) return status;
    double length = 0;
    pxr_fmc_edge_length(r, xyz, size, &r->vertices[v].x, &s, &length);
    // The first vertex in ring order within 0.6 is taken, even if a later one would be closer.
    // Vertices the cursor returns from outside the ellipse are rejected here by their length.
    if (length <= 0.6) {
      *found = v;
      return 0;
    }
  }
  return 0;
}
