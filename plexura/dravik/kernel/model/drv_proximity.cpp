// The proximity grid: cell size, sampling of every curve's polyline at
// most 0.9 cell apart, margin boxes, and the reverse index from curves to
// cells.

#include "plexura/dravik/kernel/model/drv_proximity.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "plexura/dravik/kernel/model/drv_geometry.h"
#include "common/numerics/grid_walks.h"
#include "common/support/qv_memory.h"
#include "quorvane/status.h"

namespace {

constexpr double kTargetCells = 51000.0;

int trace_level(const drv_cad *cad) { return cad->session ? cad->session->tolerances.trace_level : 0; }

bool finite_positive(double x) { return x > 0.0 && std::isfinite(x); }

struct Grid {
  drv_cad *cad;
  drv_intset *cells;
  qv::grid_frame<3> frame;  // cubes of side h
  double margin;
  double step2;  // squared sampling step
  int max_samples;
};

// Inserts curve into the cells of the margin box around p, and those cells
// into `cells` when given: false when a set could not grow.
bool insert_sample(Grid &g, const double *p, int curve, drv_intset *cells) {
  int lo[3], hi[3];
  qv::cells_within_margin(g.frame, p, g.margin, lo, hi);
  return qv::for_each_frame_cell(g.frame, lo, hi, [&](const int *, std::size_t cell) {
    const int index = static_cast<int>(cell);
    if (cells && qv::int_set_insert(cells, index) == 0) return false;
    return drv_grid_cell_ready(g.cad, index) == 0 && qv::int_set_insert(&g.cells[index], curve) != 0;
  });
}

// Samples the polyline of count points (xyz at offset within records of
// `stride` doubles): every point, and between two points enough samples to
// stay under the sampling step, from each point back towards the previous.
bool insert_polyline(Grid &g, drv_cad *cad, const double *points, int stride, int offset, int count,
                     int curve, drv_intset *cells = nullptr) {
  if (!points || count < 1 || curve < 1) return true;
  const double *prev = points + offset;
  if (!insert_sample(g, prev, curve, cells)) return false;
  for (int m = 1; m < count; ++m) {
    const double *p = points + static_cast<long>(m) * stride + offset;
    const double d[3] = {prev[0] - p[0], prev[1] - p[1], prev[2] - p[2]};
    const double l2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    int n = 1;
    if (l2 >= g.step2) {
      const double q = std::ceil(std::sqrt(l2 / g.step2));
      if (!(q >= 1.0)) {
        if (trace_level(cad) > 99) drv_send_format(cad->session, 0, "Warning : max pecision reached for sd@t \n");
      } else {
        // A segment inside the box never needs more; one reaching far out
        // of it (non-finite points) must not run forever.
        n = q > g.max_samples ? g.max_samples : static_cast<int>(q);
      }
    }
    for (int k = 0; k < n; ++k) {
      const double s = static_cast<double>(k) / n;
      const double x[3] = {p[0] + d[0] * s, p[1] + d[1] * s, p[2] + d[2] * s};
      if (!insert_sample(g, x, curve, cells)) return false;
    }
    prev = p;
  }
  return true;
}

bool fill_cells(Grid &g, drv_cad *cad) {
  for (int f = 0; f < cad->face_count; ++f) {
    const drv_face *face = drv_cad_face(cad, f);
    if (!face) continue;
    for (int i = 0; i < face->edge_use_count; ++i) {
      const drv_edge *e = drv_face_edge(face, i);
      if (!e || e->last < e->first) continue;
      if (!insert_polyline(g, cad, e->points ? drv_edge_point(e, e->first) : nullptr, 6, 3,
                           e->last - e->first + 1, e->curve_id))
        return false;
    }
  }
  for (int w = 0; w < cad->wire_count; ++w) {
    const drv_wire *wire = drv_cad_wire(cad, w);
    if (!wire || wire->last < wire->first) continue;
    if (!insert_polyline(g, cad, wire->points ? drv_wire_point(wire, wire->first) : nullptr, 4, 1,
                         wire->last - wire->first + 1, wire->curve_id))
      return false;
  }
  return true;
}

drv_intset *cells_of_curve(const drv_cad *cad, int curve) {
  if (drv_edge *e = drv_curve_edge(cad, curve)) return &e->cells;
  if (drv_wire *w = drv_curve_wire(cad, curve)) return &w->cells;
  return nullptr;
}

// Every curve's set of cells, in increasing cell order.
bool fill_reverse_index(drv_cad *cad) {
  for (int c = 0; c < cad->grid_cell_count; ++c) {
    const drv_intset &cell = cad->grid_cells[c];
    for (int slot = 1; slot <= cell.count; ++slot) {
      drv_intset *cells = cells_of_curve(cad, cell.keys[slot]);
      if (!cells) continue;
      if (!cells->heads && qv::int_set_init(cells, 11, 11) != 0) return false;
      if (qv::int_set_insert(cells, c) == 0) return false;
    }
  }
  return true;
}

// The sampling settings of the working CAD's grid.
void setup(Grid &g, drv_cad *cad) {
  g.cad = cad;
  const double diagonal = cad->diagonal;
  bool finite_box = std::isfinite(diagonal);
  for (int k = 0; k < 3; ++k) finite_box = finite_box && std::isfinite(cad->extent[k]) && std::isfinite(cad->box_min[k]);
  g.cells = cad->grid_cells;
  g.frame = cad->grid;
  const double h = g.frame.step[0];
  g.margin = finite_box ? diagonal * cad->session->tolerances.eps_topo : 0.0;
  g.step2 = 0.81 * h * h;
  if (!(g.step2 > 0.0)) {
    if (trace_level(cad) > 99) drv_send_format(cad->session, 0, "Warning : max pecision reached for dxyz2 \n");
    g.step2 = h;
  }
  g.max_samples = 2 * (g.frame.n[0] + g.frame.n[1] + g.frame.n[2] + 3);
}

void clear_curve_cells(drv_cad *cad) {
  for (int c = 1; c <= cad->curve_count; ++c)
    if (drv_intset *cells = cells_of_curve(cad, c); cells && cells->heads) qv::int_set_clear(cells);
}

void trace_statistics(drv_cad *cad) {
  long long ids = 0;
  for (int c = 0; c < cad->grid_cell_count; ++c) ids += cad->grid_cells[c].count;
  drv_send_format(cad->session, 0, " avg nb of ephc : %e\n", static_cast<double>(ids) / cad->grid_cell_count);
  long long total = 0;
  int smallest = 0, largest = 0, curves = 0;
  for (int c = 1; c <= cad->curve_count; ++c) {
    const drv_intset *cells = cells_of_curve(cad, c);
    if (!cells) continue;
    const int size = cells->count;
    smallest = curves == 0 ? size : std::min(smallest, size);
    largest = std::max(largest, size);
    total += size;
    ++curves;
  }
  const double average = cad->curve_count > 0 ? static_cast<double>(total) / cad->curve_count : 0.0;
  drv_send_format(cad->session, 0, " avg nb of hcpe : %e (%e, %e)\n", average, static_cast<double>(smallest),
                  static_cast<double>(largest));
}

}  // namespace

void drv_proximity_release(drv_cad *cad) {
  if (!cad) return;
  for (int i = 0; cad->grid_cells && i < cad->grid_cell_count; ++i)
    if (cad->grid_cells[i].heads) qv::int_set_release(&cad->grid_cells[i]);  // most were never made
  quorvane_free(cad->grid_cells);
  cad->grid_cells = nullptr;
  cad->grid_cell_count = 0;
  cad->grid = {};
  clear_curve_cells(cad);
}

int drv_build_topological_proximity(drv_cad *cad) {
  if (!cad || !cad->session) return -1;
  const int trace = trace_level(cad);
  drv_proximity_release(cad);

  double d[3] = {cad->extent[0], cad->extent[1], cad->extent[2]};
  const double diagonal = cad->diagonal;
  bool finite_box = std::isfinite(diagonal);
  for (int k = 0; k < 3; ++k) finite_box = finite_box && std::isfinite(d[k]) && std::isfinite(cad->box_min[k]);
  double h = 0.0;
  int n[3] = {1, 1, 1};
  if (finite_box) {
    // A flat or linear model still gets three positive extents.
    const double e = 1e-4 * std::max({d[0], d[1], d[2]});
    for (double &x : d) x = std::max(x, e);
    h = std::cbrt(d[0] * d[1] * d[2] / kTargetCells);
    if (!finite_positive(h) && finite_positive(diagonal)) h = diagonal / 10.0;
  }
  if (!finite_positive(h)) {
    // A zero-size or non-finite box: one cell.
    if (trace > 99) drv_send_format(cad->session, 0, "Warning : computing topo on a null sized xyz domain \n");
    h = 1.0;
  } else {
    for (int k = 0; k < 3; ++k) n[k] = d[k] / h > 1.0 ? static_cast<int>(d[k] / h) : 1;
  }
  // About 51000 cells by construction, so the product stays well in range.
  const int cell_count = n[0] * n[1] * n[2];
  const double margin = finite_box ? diagonal * cad->session->tolerances.eps_topo : 0.0;
  if (trace > 19)
    drv_send_format(cad->session, 0, "topnhc : %i %i-%i-%i (%e-%e)\n", cell_count, n[0], n[1], n[2], h, margin);

  Grid g{};
  g.cells = qv::alloc_array<drv_intset>(cell_count);
  if (!g.cells) return QUORVANE_STATUS_NOMEM;
  cad->grid_cells = g.cells;
  cad->grid_cell_count = cell_count;
  double origin[3];
  for (int k = 0; k < 3; ++k) origin[k] = finite_box ? cad->box_min[k] : 0.0;
  const double side[3] = {h, h, h};
  cad->grid.lay(origin, side, n, qv::grid_order::last_axis_fastest);

  const long long estimate = 35LL * std::max(cad->curve_count, 0) / cell_count;
  const int topest = static_cast<int>(std::clamp(estimate, 3LL, 111LL));
  if (trace > 19) drv_send_format(cad->session, 0, "topest : %i \n", topest);
  cad->grid_cell_buckets = topest;

  setup(g, cad);

  // A lost id would hide a curve from every pass: no partial grid.
  if (!fill_cells(g, cad) || !fill_reverse_index(cad)) {
    drv_proximity_release(cad);
    return QUORVANE_STATUS_NOMEM;
  }
  if (trace > 19) trace_statistics(cad);
  return 0;
}

int drv_grid_cell_ready(drv_cad *cad, int cell) {
  drv_intset &set = cad->grid_cells[cell];
  if (set.heads) return 0;
  const int n = std::max(cad->grid_cell_buckets, 1);
  return qv::int_set_init(&set, n, n) == 0 ? 0 : QUORVANE_STATUS_NOMEM;
}

int drv_proximity_insert_edge(drv_cad *cad, drv_edge *edge) {
  if (!cad || !cad->session || !edge) return -1;
  if (!cad->grid_cells || cad->grid_cell_count < 1 || edge->last < edge->first || !edge->points) return 0;
  if (!edge->cells.heads && qv::int_set_init(&edge->cells, 11, 11) != 0) return QUORVANE_STATUS_NOMEM;
  Grid g{};
  setup(g, cad);
  const int before = edge->cells.count;
  if (insert_polyline(g, cad, drv_edge_point(edge, edge->first), 6, 3, edge->last - edge->first + 1, edge->curve_id,
                      &edge->cells))
    return 0;
  // Undo: the cells added here lose the curve again.
  for (int k = edge->cells.count; k > before; --k) {
    const int cell = edge->cells.keys[k];
    qv::int_set_remove(&cad->grid_cells[cell], edge->curve_id);
    qv::int_set_remove(&edge->cells, cell);
  }
  return QUORVANE_STATUS_NOMEM;
}
