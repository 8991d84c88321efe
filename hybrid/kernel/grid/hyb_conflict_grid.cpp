#include "hybrid/kernel/grid/hyb_conflict_grid.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cmath>
#include <limits>
#include <new>

#include "hybrid/kernel/geometry/hyb_predicates.h"
#include "quorvane/alloc.h"

namespace {

constexpr unsigned kRootFacesFactor = 10;
// A split cell gets 4 x 4 x 4 finer cells: with 8,000 of them the 201
// faces of a crowded cell each spread over hundreds (the faces are about a
// root cell across), and the redistributions took most of a layer on the
// refined thin disks (helper_disk-r2: 68.6 s of layers against 5.9 s).
constexpr unsigned kChildTarget = 64;
constexpr unsigned kSplitThreshold = 200;
constexpr unsigned kMaxDepth = 5;
constexpr unsigned kNodeCapacity = 11;
// A refused split makes its node skip this many attempts at least.
constexpr unsigned kLeastCountdown = 71;
constexpr unsigned long long kSplitBudgetFloor = 1ULL << 25;  // cells and entries made by splits
// Cells per axis are capped so that flat or huge boxes stay bounded.
constexpr double kMaxAxisCells = 1 << 22;

unsigned cell_index(const hyb_conflict_node *node, int axis, float u) {
  const float d = u - node->origin[axis];
  if (!(d > 0)) return 0;
  const float c = std::floor(d * node->inv_step[axis]);
  if (!(c < static_cast<float>(node->n[axis] - 1))) return node->n[axis] - 1;
  return static_cast<unsigned>(c);
}

std::size_t flat_cell(const hyb_conflict_node *node, unsigned i, unsigned j, unsigned k) {
  return (static_cast<std::size_t>(i) * node->n[1] + j) * node->n[2] + k;
}

std::size_t covered_cells_of(const unsigned lo[3], const unsigned hi[3]) {
  std::size_t c = 1;
  for (int a = 0; a < 3; ++a) c *= hi[a] - lo[a] + 1;
  return c;
}

void ordered_range(const hyb_conflict_node *node, const float a[3], const float b[3], unsigned lo[3],
                   unsigned hi[3]) {
  for (int axis = 0; axis < 3; ++axis) {
    const unsigned p = cell_index(node, axis, a[axis]), q = cell_index(node, axis, b[axis]);
    lo[axis] = std::min(p, q), hi[axis] = std::max(p, q);
  }
}

// A range of more cells than this is narrowed to the cells the shape's
// triangles meet: a long sliver's box covers a square of cells across the
// part, its triangle only a row of them.
constexpr std::size_t kShapeTestCells = 8;

// Cell (i, j, k) of `node` widened by a twentieth of a step and by the
// float rounding of the coordinates; a border cell reaches out to `reach`
// on its open side (points beyond the node land in it).
void cell_box(const hyb_conflict_node *node, const unsigned idx[3], const double reach[6], double lo[3],
              double hi[3]) {
  for (int a = 0; a < 3; ++a) {
    const double step = 1.0 / node->inv_step[a], o = node->origin[a];
    const double margin = 0.05 * step + 1e-6 * (std::fabs(o) + step * node->n[a]);
    lo[a] = o + idx[a] * step - margin;
    hi[a] = o + (idx[a] + 1.0) * step + margin;
    if (idx[a] == 0) lo[a] = std::min(lo[a], reach[a] - margin);
    if (idx[a] + 1 >= node->n[a]) hi[a] = std::max(hi[a], reach[3 + a] + margin);
  }
}

// The block of cells lo..hi (inclusive) against the shape's triangles.
bool shape_meets_block(const hyb_conflict_shape &shape, const hyb_conflict_node *node, const unsigned lo[3],
                       const unsigned hi[3]) {
  double blo[3], bhi[3], unused[3];
  cell_box(node, lo, shape.box, blo, unused);
  cell_box(node, hi, shape.box, unused, bhi);
  for (int t = 0; t < shape.count; ++t)
    if (hyb_triangle_meets_box(shape.triangles[t], blo, bhi)) return true;
  return false;
}

int longest_axis(const unsigned lo[3], const unsigned hi[3]) {
  int axis = 0;
  for (int a = 1; a < 3; ++a)
    if (hi[a] - lo[a] > hi[axis] - lo[axis]) axis = a;
  return axis;
}

// Halves the block until it misses the shape or is one cell: the cells a
// sliver crosses cost about their number, not its box's.
template <class F>
void visit_met_cells(const hyb_conflict_shape &shape, const hyb_conflict_node *node, const unsigned lo[3],
                     const unsigned hi[3], F &fn) {
  if (!shape_meets_block(shape, node, lo, hi)) return;
  const int axis = longest_axis(lo, hi);
  if (hi[axis] == lo[axis]) return fn(lo[0], lo[1], lo[2]);
  const unsigned mid = lo[axis] + (hi[axis] - lo[axis]) / 2;
  unsigned a[3] = {hi[0], hi[1], hi[2]}, b[3] = {lo[0], lo[1], lo[2]};
  a[axis] = mid, b[axis] = mid + 1;
  visit_met_cells(shape, node, lo, a, fn);
  visit_met_cells(shape, node, b, hi, fn);
}

// Calls fn(i, j, k) for every cell of `node` a value of box a..b is
// stored in: the box's range, less the cells its shape misses when the
// range is large and the shape is known.
template <class F>
void for_each_stored_cell(const hyb_conflict_node *node, const hyb_conflict_shape *shape, const float a[3],
                          const float b[3], F fn) {
  unsigned lo[3], hi[3];
  ordered_range(node, a, b, lo, hi);
  if (shape != nullptr && shape->count > 0 && covered_cells_of(lo, hi) > kShapeTestCells)
    return visit_met_cells(*shape, node, lo, hi, fn);
  for (unsigned i = lo[0]; i <= hi[0]; ++i)
    for (unsigned j = lo[1]; j <= hi[1]; ++j)
      for (unsigned k = lo[2]; k <= hi[2]; ++k) fn(i, j, k);
}

void node_free(hyb_conflict_node *node) {
  if (!node) return;
  quorvane_free(node->count);
  quorvane_free(node->child);
  quorvane_free(node->values);
  node->~hyb_conflict_node();
  quorvane_free(node);
}

// A node over [origin, origin + extent] sized for `target` cells; nullptr
// without memory.
hyb_conflict_node *node_new(const float origin[3], const float extent[3], unsigned target) {
  void *p = quorvane_malloc(sizeof(hyb_conflict_node));
  if (!p) return nullptr;
  auto *node = new (p) hyb_conflict_node{};
  hyb_conflict_cell_sizing(extent, target, node->n);
  double side[3];
  int counts[3];
  for (int a = 0; a < 3; ++a) {
    node->origin[a] = origin[a];
    node->inv_step[a] = extent[a] > 0 ? static_cast<float>(node->n[a]) / extent[a] : 1.0f;
    side[a] = 1.0 / node->inv_step[a];
    counts[a] = static_cast<int>(node->n[a]);
  }
  node->nbcell = node->n[0] * node->n[1] * node->n[2];
  const double lo[3] = {origin[0], origin[1], origin[2]};
  qv::grid_frame<3> frame;
  node->count = static_cast<unsigned *>(quorvane_calloc(node->nbcell, sizeof(unsigned)));
  node->child = static_cast<unsigned *>(quorvane_calloc(node->nbcell, sizeof(unsigned)));
  if (!node->count || !node->child || !frame.lay(lo, side, counts, qv::grid_order::last_axis_fastest) ||
      !node->cells.reset(frame)) {
    node_free(node);
    return nullptr;
  }
  node->cells.grow_by(1.2, 11);
  return node;
}

bool push_node(hyb_conflict_grid *grid, hyb_conflict_node *node) {
  if (grid->nbnode == grid->node_capacity) {
    const auto grown = static_cast<unsigned>(grid->node_capacity * 1.2 + 11);
    void *p = quorvane_realloc(grid->nodes, grown * sizeof(hyb_conflict_node *));
    if (!p) return false;
    grid->nodes = static_cast<hyb_conflict_node **>(p);
    grid->node_capacity = grown;
  }
  grid->nodes[grid->nbnode++] = node;
  return true;
}

bool add_value(hyb_conflict_node *node, int value) {
  if (node->nbvalue == node->value_capacity) {
    const auto grown = static_cast<unsigned>(node->value_capacity * 1.2 + 11);
    void *p = quorvane_realloc(node->values, grown * sizeof(int));
    if (!p) return false;
    node->values = static_cast<int *>(p);
    node->value_capacity = grown;
  }
  node->values[node->nbvalue++] = value;
  return true;
}

// Splits cell (i, j, k) of node `at` into a finer node, all or nothing:
// true when split, false when refused or out of memory (the cell kept).
bool split_cell(hyb_conflict_grid *grid, unsigned at, unsigned i, unsigned j, unsigned k) {
  hyb_conflict_node *parent = grid->nodes[at];
  const std::size_t cell = flat_cell(parent, i, j, k);
  const unsigned n = parent->count[cell];
  const unsigned idx[3] = {i, j, k};
  float origin[3], extent[3];
  for (int a = 0; a < 3; ++a) {
    origin[a] = static_cast<float>(idx[a] / parent->inv_step[a] + parent->origin[a]);
    const auto upper = static_cast<float>(static_cast<double>(origin[a]) + 1.0 / parent->inv_step[a]);
    extent[a] = upper - origin[a];
  }
  hyb_conflict_node *node = node_new(origin, extent, grid->child_target);
  if (!node) return false;

  // The finer node's counts, made here once. A split where most values
  // still meet in one finer cell while each covers several (faces fanned
  // round one point, slivers side by side) separates little and only moves
  // the crowd one level down, to split again there.
  std::size_t need = 0;
  float sum = 0;
  unsigned crowd = 0;
  hyb_conflict_shape shape;
  for (std::int32_t e = parent->cells.first(cell); e != 0; e = parent->cells.next(e)) {
    float lo[3], hi[3];
    const int value = parent->cells.item(e);
    hyb_conflict_face_box(grid->front, value, lo, hi);
    hyb_conflict_face_shape(grid->front, value, &shape);
    std::size_t c = 0;
    for_each_stored_cell(node, &shape, lo, hi, [&](unsigned x, unsigned y, unsigned z) {
      ++c;
      crowd = std::max(crowd, ++node->count[flat_cell(node, x, y, z)]);
    });
    need += c;
    sum += static_cast<float>(c) / static_cast<float>(node->nbcell);
  }
  const bool crowded = 2 * crowd > n && need > 2 * static_cast<std::size_t>(n);
  if (grid->overlap_check != 0 && (sum / static_cast<float>(n) >= 0.5f || crowded)) {
    node_free(node);
    parent->split_countdown = n > 70 ? n : kLeastCountdown;
    return false;
  }
  const unsigned long long cost = static_cast<unsigned long long>(need) + node->nbcell;
  if (grid->split_budget != 0 && grid->split_used + cost > grid->split_budget) {
    node_free(node);
    parent->split_countdown = n > 70 ? n : kLeastCountdown;
    return false;
  }
  node->values = static_cast<int *>(quorvane_malloc(std::max(n, 1u) * sizeof(int)));
  node->value_capacity = node->values ? std::max(n, 1u) : 0;
  if (!node->values || !node->cells.reserve(need) || !push_node(grid, node)) {
    node_free(node);
    return false;
  }
  // Room is reserved: the redistribution cannot fail. The chain is walked
  // head first, as it was filled newest first.
  for (std::int32_t e = parent->cells.first(cell); e != 0; e = parent->cells.next(e)) {
    const int value = parent->cells.item(e);
    node->values[node->nbvalue++] = value;
    float lo[3], hi[3];
    hyb_conflict_face_box(grid->front, value, lo, hi);
    hyb_conflict_face_shape(grid->front, value, &shape);
    for_each_stored_cell(node, &shape, lo, hi, [&](unsigned x, unsigned y, unsigned z) {
      node->cells.insert_in_cell(flat_cell(node, x, y, z), value);  // counted above
    });
  }
  grid->split_used += cost;
  // Empty the parent cell's chain: each removal unlinks the head.
  while (const std::int32_t e = parent->cells.first(cell)) parent->cells.remove(cell, parent->cells.item(e));
  parent->count[cell] = 0;
  parent->child[cell] = grid->nbnode - 1;
  return true;
}

}  // namespace

namespace {

constexpr char kBadIndex[] = " \n probleme d'index: acces a un point non existant .. taking 0";
constexpr double kTightMargin = 1e-6;

// Extremes over the front's vertices (all, or those marked 1); the count.
int vertex_extremes(double out[6], const hyb_front *front, bool marked_only) {
  const double inf = std::numeric_limits<double>::infinity();
  for (int a = 0; a < 3; ++a) out[a] = inf, out[3 + a] = -inf;
  if (front->nbvert < 0) std::printf("%s", kBadIndex);
  int used = 0;
  for (int v = 0; v < front->nbvert; ++v) {
    const hyb_vertex_record &r = front->verts[v];
    if (marked_only && r.mark != 1) continue;
    const double p[3] = {r.x, r.y, r.z};
    for (int a = 0; a < 3; ++a) out[a] = std::min(out[a], p[a]), out[3 + a] = std::max(out[3 + a], p[a]);
    ++used;
  }
  return used;
}

void push_out(double out[6], double g) {
  for (int a = 0; a < 3; ++a) out[a] -= g, out[3 + a] += g;
}

// The margin of the front boxes: the largest z is set against the
// smallest y, not the box diagonal.
void push_out_wide(double out[6]) {
  const double dx = out[3] - out[0], dzy = out[5] - out[1];
  push_out(out, 0.1 * std::sqrt(dx * dx + 2 * dzy * dzy));
}

}  // namespace

void hyb_grid_box_front(double out[6], const hyb_front *front) {
  if (vertex_extremes(out, front, false) > 0) push_out_wide(out);
}

void hyb_grid_box_marked(double out[6], const hyb_front *front) {
  if (vertex_extremes(out, front, true) > 0) push_out_wide(out);
}

void hyb_grid_box_marked_tight(double out[6], const hyb_front *front) {
  if (vertex_extremes(out, front, true) > 0) push_out(out, kTightMargin);
}

void hyb_grid_box_face(double out[6], int f, const hyb_front *front) {
  const hyb_face_record &face = front->faces[f];
  const int nv = face.v[kHybFaceKind] == 4 ? 4 : 3;
  for (int m = 0; m < nv; ++m) {
    const int v = face.v[kHybFaceVertex + m];
    double p[3] = {0, 0, 0};
    if (v >= 0 && v < front->nbvert) {
      p[0] = front->verts[v].x, p[1] = front->verts[v].y, p[2] = front->verts[v].z;
    } else {
      std::printf("%s", kBadIndex);
    }
    for (int a = 0; a < 3; ++a) {
      out[a] = m == 0 ? p[a] : std::min(out[a], p[a]);
      out[3 + a] = m == 0 ? p[a] : std::max(out[3 + a], p[a]);
    }
  }
}

void hyb_grid_box_face_tight(double out[6], int f, const hyb_front *front) {
  hyb_grid_box_face(out, f, front);
  push_out(out, kTightMargin);
}

nachos_source hyb_nachos_source_of_front(const hyb_front *front) {
  return nachos_source{
      front, front->nbface,
      [](double out[6], const void *data) { hyb_grid_box_marked(out, static_cast<const hyb_front *>(data)); },
      [](double out[6], int i, const void *data) { hyb_grid_box_face(out, i, static_cast<const hyb_front *>(data)); }};
}

int hyb_grid_cell_count(int elements) { return elements > 0 ? 10 * std::min(elements, INT32_MAX / 10) : 5; }

void hyb_conflict_face_box(const hyb_front *front, int f, float lo[3], float hi[3]) {
  const hyb_face_record &face = front->faces[f];
  const int nv = face.v[kHybFaceKind] == 4 ? 4 : 3;
  for (int m = 0; m < nv; ++m) {
    const hyb_vertex_record &r = front->verts[face.v[kHybFaceVertex + m]];
    const double p[3] = {r.x, r.y, r.z};
    for (int a = 0; a < 3; ++a) {
      if (m == 0) {
        lo[a] = hi[a] = static_cast<float>(p[a]);
      } else {
        if (p[a] < static_cast<double>(lo[a])) lo[a] = static_cast<float>(p[a]);
        if (p[a] > static_cast<double>(hi[a])) hi[a] = static_cast<float>(p[a]);
      }
    }
  }
}

void hyb_conflict_face_shape(const hyb_front *front, int f, hyb_conflict_shape *out) {
  out->count = 0;
  if (front == nullptr || f < 0 || f >= front->nbface) return;
  const hyb_face_record &face = front->faces[f];
  const int nv = face.v[kHybFaceKind] == 4 ? 4 : 3;
  for (int m = 0; m < nv; ++m) {
    const int v = face.v[kHybFaceVertex + m];
    if (v < 0 || v >= front->nbvert) return;
  }
  if (nv == 4) {
    hyb_front_quad_triangles(front, f, out->triangles[0], out->triangles[1], out->triangles[2], out->triangles[3]);
  } else {
    for (int m = 0; m < 3; ++m) {
      const hyb_vertex_record &r = front->verts[face.v[kHybFaceVertex + m]];
      out->triangles[0][3 * m] = r.x, out->triangles[0][3 * m + 1] = r.y, out->triangles[0][3 * m + 2] = r.z;
    }
  }
  out->count = nv == 4 ? 4 : 1;
  hyb_grid_box_face(out->box, f, front);
}

void hyb_conflict_tested_shape(const double *const *p, int corners, hyb_conflict_shape *out) {
  const int n = corners == 4 ? 4 : 3;
  out->count = n - 2;
  for (int t = 0; t < out->count; ++t) {
    const double *q[3] = {p[0], p[t + 1], p[t + 2]};
    for (int m = 0; m < 3; ++m)
      for (int a = 0; a < 3; ++a) out->triangles[t][3 * m + a] = q[m][a];
  }
  for (int a = 0; a < 3; ++a) {
    out->box[a] = out->box[3 + a] = p[0][a];
    for (int m = 1; m < n; ++m) out->box[a] = std::min(out->box[a], p[m][a]), out->box[3 + a] = std::max(out->box[3 + a], p[m][a]);
  }
}

unsigned hyb_conflict_cell_sizing(const float extent[3], unsigned target, unsigned n[3]) {
  const unsigned t = target == 0 ? 1 : target;
  float volume = 1;
  for (int a = 0; a < 3; ++a) volume *= extent[a] > 0 ? extent[a] : 1.0f;
  const float q = volume / static_cast<float>(t);
  const auto h = static_cast<float>(std::pow(static_cast<double>(q), 1.0 / 3.0));
  const float s = h > 0 ? 1.0f / h : 1.0f;
  // In double and clamped: a flat box makes s huge.
  double m[3];
  for (int a = 0; a < 3; ++a) {
    const double c = std::ceil(static_cast<double>(extent[a]) * s);
    m[a] = std::isfinite(c) ? std::clamp(c, 1.0, kMaxAxisCells) : 1.0;
  }
  // Shorten every axis by the same count; jump straight past the lengths
  // whose single axis already exceeds the target.
  double l = std::max({0.0, m[0] - t, m[1] - t, m[2] - t});
  for (;; ++l) {
    double prod = 1;
    for (int a = 0; a < 3; ++a) {
      n[a] = static_cast<unsigned>(l < m[a] ? m[a] - l : 1);
      prod *= n[a];
    }
    if (prod <= t) return static_cast<unsigned>(l);
  }
}

hyb_conflict_grid *hyb_conflict_grid_new_box(const hyb_front *front, const float lo[3], const float hi[3],
                                             unsigned root_target) {
  void *p = quorvane_calloc(1, sizeof(hyb_conflict_grid));
  if (!p) return nullptr;
  auto *grid = static_cast<hyb_conflict_grid *>(p);
  grid->front = front;
  grid->nbface = front ? static_cast<unsigned>(std::max(front->nbface, 0)) : 0;
  grid->root_target = root_target;
  grid->child_target = kChildTarget;
  grid->split_threshold = kSplitThreshold;
  grid->max_depth = kMaxDepth;
  grid->overlap_check = 3;
  grid->split_used = 0;
  grid->split_budget = std::max<unsigned long long>(kSplitBudgetFloor, 64ULL * root_target);
  grid->nodes = static_cast<hyb_conflict_node **>(quorvane_malloc(kNodeCapacity * sizeof(hyb_conflict_node *)));
  if (!grid->nodes) return quorvane_free(grid), nullptr;
  grid->node_capacity = kNodeCapacity;
  float origin[3], extent[3];
  for (int a = 0; a < 3; ++a) {
    const bool finite = std::isfinite(lo[a]) && std::isfinite(hi[a]);
    origin[a] = finite ? lo[a] : 0.0f;
    extent[a] = finite ? hi[a] - lo[a] : 0.0f;
  }
  hyb_conflict_node *root = node_new(origin, extent, root_target);
  if (!root) {
    hyb_conflict_grid_free(grid);
    return nullptr;
  }
  grid->nodes[grid->nbnode++] = root;
  return grid;
}

hyb_conflict_grid *hyb_conflict_grid_new(const hyb_front *front) {
  double box[6];
  hyb_grid_box_marked(box, front);
  const float lo[3] = {static_cast<float>(box[0]), static_cast<float>(box[1]), static_cast<float>(box[2])};
  const float hi[3] = {static_cast<float>(box[3]), static_cast<float>(box[4]), static_cast<float>(box[5])};
  const double target = kRootFacesFactor * static_cast<double>(std::max(front->nbface, 0));
  return hyb_conflict_grid_new_box(front, lo, hi, static_cast<unsigned>(std::min(target, 4e9)));
}

namespace {

// The insertion below node `at` of a value whose shape is known (count 0:
// boxes only); splits made on the way keep the same rule.
int insert_shaped(hyb_conflict_grid *grid, unsigned at, int value, const hyb_conflict_shape *shape,
                  const float a[3], const float b[3], unsigned depth) {
  int status = 0;
  // Nodes are never moved, only the array of their pointers.
  hyb_conflict_node *node = grid->nodes[at];
  for_each_stored_cell(node, shape, a, b, [&](unsigned i, unsigned j, unsigned k) {
    if (status != 0) return;
    const std::size_t cell = flat_cell(node, i, j, k);
    if (node->child[cell] != 0) {
      // A value's box covers one parent cell per child: listed once.
      if (!add_value(grid->nodes[node->child[cell]], value) ||
          insert_shaped(grid, node->child[cell], value, shape, a, b, depth + 1) != 0)
        status = -1;
      return;
    }
    if (!node->cells.insert_in_cell(cell, value)) {
      status = -1;
      return;
    }
    const unsigned count = ++node->count[cell];
    if (depth < grid->max_depth && count > grid->split_threshold) {
      if (node->split_countdown != 0) --node->split_countdown;
      else split_cell(grid, at, i, j, k);
    }
  });
  return status;
}

}  // namespace

int hyb_conflict_grid_insert(hyb_conflict_grid *grid, unsigned at, int value, const float a[3], const float b[3],
                             unsigned depth) {
  hyb_conflict_shape shape;
  hyb_conflict_face_shape(grid->front, value, &shape);
  return insert_shaped(grid, at, value, &shape, a, b, depth);
}

int hyb_conflict_grid_fill(hyb_conflict_grid *grid) {
  for (int f = 0; f < grid->front->nbface; ++f) {
    float lo[3], hi[3];
    hyb_conflict_face_box(grid->front, f, lo, hi);
    if (hyb_conflict_grid_insert(grid, 0, f, lo, hi, 0) != 0) return -1;
  }
  return 0;
}

void hyb_conflict_grid_free(hyb_conflict_grid *grid) {
  if (!grid) return;
  for (unsigned n = 0; n < grid->nbnode; ++n) node_free(grid->nodes[n]);
  quorvane_free(grid->nodes);
  quorvane_free(grid);
}

int hyb_conflict_cell_kind(const hyb_conflict_grid *grid, unsigned at, unsigned i, unsigned j, unsigned k,
                           unsigned *child_or_count) {
  const hyb_conflict_node *node = grid->nodes[at];
  const std::size_t cell = flat_cell(node, i, j, k);
  if (node->child[cell] != 0) return *child_or_count = node->child[cell], 2;
  *child_or_count = node->count[cell];
  return node->count[cell] != 0 ? 1 : 0;
}

namespace {

void push_box(hyb_conflict_walker *w, const unsigned lo[3], const unsigned hi[3]) {
  unsigned *b = w->boxes[w->nbox++];
  for (int a = 0; a < 3; ++a) b[a] = lo[a], b[3 + a] = hi[a];
}

// Moves entry e to its next cell; false when its range is exhausted. A
// narrow entry halves its pending boxes down to the cells the shape meets
// (the boxes above its base are its own: entries below wait meanwhile).
bool entry_step(hyb_conflict_walker *w, hyb_conflict_walker::entry &e) {
  if (!e.narrow) {
    if (e.cur[2] < e.hi[2]) return ++e.cur[2], true;
    e.cur[2] = e.lo[2];
    if (e.cur[1] < e.hi[1]) return ++e.cur[1], true;
    e.cur[1] = e.lo[1];
    if (e.cur[0] < e.hi[0]) return ++e.cur[0], true;
    return false;
  }
  const hyb_conflict_node *node = w->grid->nodes[e.node];
  while (w->nbox > e.base) {
    const unsigned *b = w->boxes[--w->nbox];
    const unsigned lo[3] = {b[0], b[1], b[2]}, hi[3] = {b[3], b[4], b[5]};
    if (!shape_meets_block(*w->shape, node, lo, hi)) continue;
    const int axis = longest_axis(lo, hi);
    if (hi[axis] == lo[axis]) {
      for (int a = 0; a < 3; ++a) e.cur[a] = lo[a];
      return true;
    }
    const unsigned mid = lo[axis] + (hi[axis] - lo[axis]) / 2;
    unsigned upper[3] = {lo[0], lo[1], lo[2]}, lower[3] = {hi[0], hi[1], hi[2]};
    upper[axis] = mid + 1, lower[axis] = mid;
    push_box(w, upper, hi);  // the lower half first
    push_box(w, lo, lower);
  }
  return false;
}

void walker_push(hyb_conflict_walker *w, unsigned node) {
  hyb_conflict_walker::entry &e = w->stack[w->depth++];
  e.node = node;
  ordered_range(w->grid->nodes[node], w->box, w->box + 3, e.lo, e.hi);
  for (int a = 0; a < 3; ++a) e.cur[a] = e.lo[a];
  e.link = 0;
  e.next_value = 0;
  // Fewer values than cells to visit: the list is the cheaper walk.
  const hyb_conflict_node *n = w->grid->nodes[node];
  const std::size_t cells = covered_cells_of(e.lo, e.hi);
  e.listed = n->values != nullptr && n->nbvalue <= cells;
  e.narrow = !e.listed && w->shape != nullptr && w->shape->count > 0 && cells > kShapeTestCells;
  e.done = false;
  e.base = w->nbox;
  if (e.narrow) {
    push_box(w, e.lo, e.hi);
    e.done = !entry_step(w, e);
  }
}

// Moves the top entry to its next cell; pops exhausted entries. False when
// the walk has ended.
bool walker_advance(hyb_conflict_walker *w) {
  while (w->depth > 0) {
    hyb_conflict_walker::entry &e = w->stack[w->depth - 1];
    e.link = 0;
    if (entry_step(w, e)) return true;
    --w->depth;  // exhausted: the entry below moves past its child cell
  }
  return false;
}

}  // namespace

void hyb_conflict_walker_init(hyb_conflict_walker *walker, const hyb_conflict_grid *grid) {
  walker->grid = grid;
  walker->shape = nullptr;
  walker->depth = 0;
  walker->nbox = 0;
}

void hyb_conflict_walker_start(hyb_conflict_walker *walker, const float box[6]) {
  for (int a = 0; a < 6; ++a) walker->box[a] = box[a];
  walker->shape = nullptr;
  walker->depth = 0;
  walker->nbox = 0;
  walker_push(walker, 0);
}

void hyb_conflict_walker_start_shape(hyb_conflict_walker *walker, const hyb_conflict_shape *shape) {
  // Rounded outwards, so that the float box holds every corner.
  for (int a = 0; a < 3; ++a) {
    walker->box[a] = std::nextafter(static_cast<float>(shape->box[a]), -std::numeric_limits<float>::infinity());
    walker->box[3 + a] = std::nextafter(static_cast<float>(shape->box[3 + a]), std::numeric_limits<float>::infinity());
  }
  walker->shape = shape;
  walker->depth = 0;
  walker->nbox = 0;
  walker_push(walker, 0);
}

int hyb_conflict_walker_next(hyb_conflict_walker *w, int *value) {
  while (w->depth > 0) {
    hyb_conflict_walker::entry &e = w->stack[w->depth - 1];
    if (e.done) {
      --w->depth;  // an empty narrow range: the entry below moves on
      if (!walker_advance(w)) return 0;
      continue;
    }
    const hyb_conflict_node *node = w->grid->nodes[e.node];
    if (e.listed) {
      if (e.next_value < node->nbvalue) return *value = node->values[e.next_value++], 1;
      --w->depth;  // read through: the entry below moves past its child cell
      if (!walker_advance(w)) return 0;
      continue;
    }
    if (e.link != 0) {
      e.link = node->cells.next(e.link);
      if (e.link != 0) return *value = node->cells.item(e.link), 1;
      if (!walker_advance(w)) return 0;
      continue;
    }
    const std::size_t cell = flat_cell(node, e.cur[0], e.cur[1], e.cur[2]);
    if (node->child[cell] != 0 && w->depth <= static_cast<int>(kHybWalkerMaxDepth)) {
      e.link = -1;  // entered: the child is walked, then this cell advances
      walker_push(w, node->child[cell]);
      continue;
    }
    e.link = node->cells.first(cell);
    if (e.link != 0) return *value = node->cells.item(e.link), 1;
    if (!walker_advance(w)) return 0;
  }
  return 0;
}
