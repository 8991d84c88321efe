#ifndef QV_NUMERICS_BUCKET_GRID_H
#define QV_NUMERICS_BUCKET_GRID_H

// A uniform grid of buckets over a box, in 2-D or 3-D, for the spatial
// searches of every library: items are entered at a point (one bucket) or
// over a box (every bucket it overlaps) and found again by box queries.
//
// - Cell counts come from the expected item count, are at least 1 per axis
//   and capped (kMaxCells), computed in double: a flat box, zero items or a
//   tiny box still give a bounded grid.
// - Coordinates outside the box are clamped to the border cells; a NaN
//   lands in cell 0 and never becomes an out-of-range index.
// - A caller may lay the cells out itself (grid_frame::lay) and choose
//   which axis varies fastest in the cell index; queries visit cells in
//   storage order, so a caller's visiting order is kept.
// - Storage goes through the allocation wrappers; entering returns false
//   when memory runs out (the grid stays as it was). Queries never allocate.
// - An item entered over a box is reported once per overlapped bucket:
//   callers that query boxes of boxed items remove repeats themselves.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "quorvane/alloc.h"

namespace qv {

// Which axis varies fastest in the cell index, and so the order in which
// box queries and cursors visit cells (always storage order).
enum class grid_order { first_axis_fastest, last_axis_fastest };

template <int D>
struct grid_frame {
  static_assert(D == 2 || D == 3);
  static constexpr std::size_t kMaxCells = std::size_t{1} << 22;

  double lo[D] = {};
  double step[D] = {};  // cell side along each axis; 0 keeps the axis in cell 0
  int n[D] = {};        // cells along each axis, at least 1
  std::size_t stride[D] = {};
  grid_order order = grid_order::first_axis_fastest;

  // Cells of about equal sides over [lo, hi], their total near `cells`
  // (clamped to [1, kMaxCells]). A flat axis gets one cell.
  void build(const double *box_lo, const double *box_hi, double cells,
             grid_order how = grid_order::first_axis_fastest) {
    double extent[D], volume = 1;
    int live = 0;
    const double cap = static_cast<double>(kMaxCells);
    cells = std::isfinite(cells) ? std::clamp(cells, 1.0, cap) : 1.0;
    double largest = 0;
    for (int i = 0; i < D; ++i) {
      lo[i] = std::isfinite(box_lo[i]) ? box_lo[i] : 0;
      const double e = box_hi[i] - box_lo[i];
      extent[i] = std::isfinite(e) && e > 0 ? e : 0;
      largest = std::max(largest, extent[i]);
    }
    // Axes shorter than a millionth of the largest are flat.
    for (int i = 0; i < D; ++i) {
      if (extent[i] > largest * 1e-6 && extent[i] > 0) volume *= extent[i], ++live;
      else extent[i] = 0;
    }
    const double side = live ? std::pow(volume / cells, 1.0 / live) : 1;
    double total = 1;
    for (int i = 0; i < D; ++i) {
      double k = extent[i] > 0 && side > 0 ? std::ceil(extent[i] / side) : 1;
      k = std::clamp(k, 1.0, cap);
      if (total * k > cap) k = std::max(1.0, std::floor(cap / total));
      total *= k;
      n[i] = static_cast<int>(k);
      step[i] = extent[i] > 0 ? extent[i] / k : 0;
    }
    set_order(how);
  }

  // A layout chosen by the caller: origin, cell sides and counts per axis
  // (a count below 1 becomes 1, a side that is not a positive number keeps
  // the axis in cell 0). False, and the frame unchanged, when the cells
  // would number more than INT32_MAX.
  bool lay(const double *origin, const double *side, const int *counts,
           grid_order how = grid_order::first_axis_fastest) {
    double total = 1;
    for (int i = 0; i < D; ++i) total *= std::max(counts[i], 1);
    if (!(total <= static_cast<double>(INT32_MAX))) return false;
    for (int i = 0; i < D; ++i) {
      lo[i] = origin[i];
      step[i] = side[i];
      n[i] = std::max(counts[i], 1);
    }
    set_order(how);
    return true;
  }

  // The cell of x along an axis: below the grid or NaN gives 0, beyond it
  // the last cell.
  int coordinate(int axis, double x) const {
    if (!(step[axis] > 0)) return 0;
    const double c = (x - lo[axis]) / step[axis];
    if (!(c > 0)) return 0;
    return c >= n[axis] ? n[axis] - 1 : static_cast<int>(c);
  }
  void coordinates(const double *p, int *c) const {
    for (int i = 0; i < D; ++i) c[i] = coordinate(i, p[i]);
  }
  std::size_t index(const int *c) const {
    std::size_t k = 0;
    for (int i = 0; i < D; ++i) k += static_cast<std::size_t>(c[i]) * stride[i];
    return k;
  }
  std::size_t cell_of(const double *p) const {
    int c[D];
    coordinates(p, c);
    return index(c);
  }
  std::size_t cell_count() const {
    std::size_t k = 1;
    for (int i = 0; i < D; ++i) k *= static_cast<std::size_t>(n[i]);
    return k;
  }
  // The axis that varies fastest, the one after it, ...: the m-th of them.
  int axis_by_speed(int m) const { return order == grid_order::first_axis_fastest ? m : D - 1 - m; }

 private:
  void set_order(grid_order how) {
    order = how;
    std::size_t s = 1;
    for (int m = 0; m < D; ++m) {
      const int axis = axis_by_speed(m);
      stride[axis] = s;
      s *= static_cast<std::size_t>(n[axis]);
    }
  }
};

// Entries are numbered from 1 in the order they were made; 0 ends a chain.
// A cell's chain runs from its latest entry back to its first. Frame is
// grid_frame<D> or another frame of the same members (grid_frame_single).
template <int D, class Item = int, class Frame = grid_frame<D>>
class bucket_grid {
  static_assert(std::is_trivially_copyable_v<Item>);

 public:
  // A query's walk through the cells of a box, one entry at a time.
  struct cursor {
    int a[D], b[D], c[D];
    std::int32_t entry;
    bool done;
  };

  bucket_grid() = default;
  bucket_grid(const bucket_grid &) = delete;
  bucket_grid &operator=(const bucket_grid &) = delete;
  ~bucket_grid() { release(); }

  // Lays the grid over [lo, hi] for about `expected` items with
  // `per_cell` items a bucket; forgets every item. False without memory.
  bool reset(const double *lo, const double *hi, std::size_t expected, double per_cell = 2) {
    grid_frame<D> frame;
    frame.build(lo, hi, static_cast<double>(expected) / (per_cell > 0 ? per_cell : 1));
    return reset(frame);
  }

  // Lays the grid over a frame of the caller's; forgets every item.
  bool reset(const Frame &frame) {
    const std::size_t cells = frame.cell_count();
    if (cells > head_capacity_) {
      void *p = quorvane_realloc(heads_, cells * sizeof(std::int32_t));
      if (!p) {
        release();
        return false;
      }
      heads_ = static_cast<std::int32_t *>(p);
      head_capacity_ = cells;
    }
    frame_ = frame;
    std::fill(heads_, heads_ + cells, 0);
    count_ = 0;
    return true;
  }

  // Room for `entries` entries in all.
  bool reserve(std::size_t entries) {
    if (entries <= capacity_) return true;
    if (entries >= static_cast<std::size_t>(INT32_MAX)) return false;
    void *p = quorvane_realloc(entries_, (entries + 1) * sizeof(Entry));
    if (!p) return false;
    entries_ = static_cast<Entry *>(p);
    capacity_ = entries;
    return true;
  }

  // How the entries grow when full: to max(factor x, x + least) entries,
  // repeated until they fit (by default 1.5 and 64).
  void grow_by(double factor, std::size_t least) {
    factor_ = factor > 1 ? factor : 1;
    least_ = least > 0 ? least : 1;
  }

  bool insert(Item item, const double *point) { return insert_in_cell(frame_.cell_of(point), item); }

  bool insert_in_cell(std::size_t cell, Item item) {
    if (!heads_ || cell >= frame_.cell_count() || !reserve_for(1)) return false;
    push(cell, item);
    return true;
  }

  // Enters the item in every bucket its box [lo, hi] overlaps, in storage
  // order; nothing at all when memory runs out.
  bool insert_box(Item item, const double *lo, const double *hi) {
    if (!heads_) return false;
    int a[D], b[D];
    range(lo, hi, a, b);
    std::size_t need = 1;
    for (int i = 0; i < D; ++i) need *= static_cast<std::size_t>(b[i] - a[i] + 1);
    if (!reserve_for(need)) return false;
    each_cell(a, b, [&](std::size_t cell) { return push(cell, item), true; });
    return true;
  }

  // Unlinks the latest entry of `item` from the cell's chain (its number
  // stays used); false when the cell holds none.
  bool remove(std::size_t cell, Item item) {
    if (!heads_ || cell >= frame_.cell_count()) return false;
    std::int32_t *link = &heads_[cell];
    while (*link != 0 && !(entries_[*link].item == item)) link = &entries_[*link].next;
    if (*link == 0) return false;
    *link = entries_[*link].next;
    return true;
  }

  // Chain walking: for (e = first(cell); e != 0; e = next(e)) ... item(e).
  std::int32_t first(std::size_t cell) const { return heads_ && cell < frame_.cell_count() ? heads_[cell] : 0; }
  std::int32_t next(std::int32_t entry) const { return entries_[entry].next; }
  Item item(std::int32_t entry) const { return entries_[entry].item; }

  // The latest entry of cell c, or else of the first nonempty cell met
  // scanning the boxes of cells within 1, 2, ..., reach of c (each box
  // whole, clipped to the grid, in storage order); 0 when none.
  std::int32_t latest_near(const int *c, int reach) const {
    if (!heads_) return 0;
    if (const std::int32_t e = heads_[frame_.index(c)]) return e;
    for (int k = 1; k <= reach; ++k) {
      int a[D], b[D];
      for (int i = 0; i < D; ++i) a[i] = std::max(0, c[i] - k), b[i] = std::min(frame_.n[i] - 1, c[i] + k);
      std::int32_t found = 0;
      each_cell(a, b, [&](std::size_t cell) { return (found = heads_[cell]) == 0; });
      if (found != 0) return found;
    }
    return 0;
  }

  // The same around the cell of point p.
  std::int32_t latest_near(const double *p, int reach) const {
    int c[D];
    frame_.coordinates(p, c);
    return latest_near(c, reach);
  }

  // The entries of the cells the box [lo, hi] overlaps, in storage order.
  void start(cursor &k, const double *lo, const double *hi) const {
    range(lo, hi, k.a, k.b);
    std::memcpy(k.c, k.a, sizeof k.c);
    k.entry = 0;
    k.done = !heads_;
  }
  // The cursor's next entry, 0 at the end.
  std::int32_t advance(cursor &k) const {
    if (k.done) return 0;
    if (k.entry != 0) {
      k.entry = entries_[k.entry].next;
      if (k.entry != 0) return k.entry;
      if (!step_cell(k.a, k.b, k.c)) return k.done = true, 0;
    }
    for (;;) {
      k.entry = heads_[frame_.index(k.c)];
      if (k.entry != 0) return k.entry;
      if (!step_cell(k.a, k.b, k.c)) return k.done = true, 0;
    }
  }

  // Calls f(item) for the items of every bucket [lo, hi] overlaps, cells
  // in storage order, each chain latest first; f returns false to stop.
  // Returns false when stopped. f may enter items meanwhile: the walk
  // does not see them.
  template <class F>
  bool for_each_in_box(const double *lo, const double *hi, F &&f) const {
    if (!heads_) return true;
    int a[D], b[D];
    range(lo, hi, a, b);
    return each_cell(a, b, [&](std::size_t cell) {
      for (std::int32_t e = heads_[cell]; e != 0; e = entries_[e].next)
        if (!f(entries_[e].item)) return false;
      return true;
    });
  }

  // Items within `radius` of p are among those this reports (a box query).
  template <class F>
  bool for_each_near(const double *p, double radius, F &&f) const {
    double lo[D], hi[D];
    for (int i = 0; i < D; ++i) lo[i] = p[i] - radius, hi[i] = p[i] + radius;
    return for_each_in_box(lo, hi, static_cast<F &&>(f));
  }

  template <class F>
  bool for_each_in_cell(std::size_t cell, F &&f) const {
    for (std::int32_t e = first(cell); e != 0; e = entries_[e].next)
      if (!f(entries_[e].item)) return false;
    return true;
  }

  void clear() {
    if (heads_) std::fill(heads_, heads_ + frame_.cell_count(), 0);
    count_ = 0;
  }

  const Frame &frame() const { return frame_; }
  // Entries made since the last reset or clear, removed ones included.
  std::size_t entry_count() const { return count_; }
  std::size_t capacity() const { return capacity_; }

 private:
  struct Entry {
    Item item;
    std::int32_t next;
  };

  bool reserve_for(std::size_t more) {
    const std::size_t need = count_ + more;
    if (need <= capacity_) return true;
    std::size_t grown = capacity_;
    while (grown < need) {
      const double scaled = factor_ * static_cast<double>(grown);
      grown = std::max(grown + least_, scaled < 4e18 ? static_cast<std::size_t>(scaled) : need);
    }
    return reserve(grown);
  }
  void push(std::size_t cell, Item item) {
    const auto e = static_cast<std::int32_t>(++count_);
    entries_[e] = {item, heads_[cell]};
    heads_[cell] = e;
  }
  void range(const double *lo, const double *hi, int *a, int *b) const {
    for (int i = 0; i < D; ++i) {
      a[i] = frame_.coordinate(i, lo[i]);
      b[i] = std::max(a[i], frame_.coordinate(i, hi[i]));
    }
  }
  // Moves c to the next cell of [a, b] in storage order; false past the end.
  bool step_cell(const int *a, const int *b, int *c) const {
    for (int m = 0; m < D; ++m) {
      const int i = frame_.axis_by_speed(m);
      if (c[i] < b[i]) return ++c[i], true;
      c[i] = a[i];
    }
    return false;
  }
  template <class F>
  bool each_cell(const int *a, const int *b, F &&f) const {
    int c[D];
    std::memcpy(c, a, sizeof c);
    do {
      if (!f(frame_.index(c))) return false;
    } while (step_cell(a, b, c));
    return true;
  }
  void release() {
    quorvane_free(heads_);
    quorvane_free(entries_);
    heads_ = nullptr, entries_ = nullptr;
    head_capacity_ = capacity_ = count_ = 0;
  }

  Frame frame_;
  std::int32_t *heads_ = nullptr;
  std::size_t head_capacity_ = 0;
  Entry *entries_ = nullptr;  // capacity_ + 1, entry 0 unused
  std::size_t capacity_ = 0;
  std::size_t count_ = 0;
  double factor_ = 1.5;
  std::size_t least_ = 64;
};

// --- Single-precision frame: cells of a grid over float coordinates.
// A coordinate is rounded to float first, then (x - origin) * cells per unit
// length is taken in float: a point sits in the cell float arithmetic gives
// it, so a grid kept in float finds its points where it put them. Counts,
// strides and order are the base's (its lo and step hold the origin and
// 1 / cells per unit, for a reader); for bucket_grid<D, Item,
// grid_frame_single<D>>, laid by lay() below and never by build().
template <int D>
struct grid_frame_single : grid_frame<D> {
  float origin[D] = {};
  float per_unit[D] = {};  // cells per unit length

  // Origin, cells per unit length and counts per axis (a count below 1
  // becomes 1). False, and the frame unchanged, when the cells would number
  // more than INT32_MAX.
  bool lay(const float *at, const float *cells_per_unit, const int *counts,
           grid_order how = grid_order::first_axis_fastest) {
    double start[D], side[D];
    for (int i = 0; i < D; ++i) {
      start[i] = at[i];
      side[i] = cells_per_unit[i] > 0 ? 1.0 / cells_per_unit[i] : 0;
    }
    if (!grid_frame<D>::lay(start, side, counts, how)) return false;
    std::memcpy(origin, at, sizeof origin);
    std::memcpy(per_unit, cells_per_unit, sizeof per_unit);
    return true;
  }

  // Below the grid or NaN gives 0, beyond it the last cell.
  int coordinate(int axis, double x) const {
    const float d = static_cast<float>(x) - origin[axis];
    if (!(d > 0)) return 0;
    const float scaled = d * per_unit[axis];
    const int last = this->n[axis] - 1;
    if (!(scaled < static_cast<float>(this->n[axis]))) return last;
    const int c = static_cast<int>(scaled);
    return c < last ? c : last;
  }
  void coordinates(const double *p, int *c) const {
    for (int i = 0; i < D; ++i) c[i] = coordinate(i, p[i]);
  }
  std::size_t cell_of(const double *p) const {
    int c[D];
    coordinates(p, c);
    return this->index(c);
  }
};

}  // namespace qv

// Grids kept in a caller's arrays (kernels' records): scaled cells, rings, chains.
namespace qv {

// Lays f out as cells of one side from origin, counts[i] along axis i (at
// least 1), the first axis fastest: the layout lay() gives, without its
// check, for callers that lay a frame on every query and whose counts are
// known to fit.
template <int D>
void lay_uniform(grid_frame<D> &f, const double *origin, double side, const int *counts) {
  std::size_t s = 1;
  for (int i = 0; i < D; ++i) {
    f.lo[i] = origin[i];
    f.step[i] = side;
    f.n[i] = std::max(counts[i], 1);
    f.stride[i] = s;
    s *= static_cast<std::size_t>(f.n[i]);
  }
  f.order = grid_order::first_axis_fastest;
}

// The cell of p in frame f as (x - lo) * per_unit truncated toward zero,
// clamped to the border cells (a NaN to cell 0). True when every
// coordinate lies within the grid: above -1 and below n once scaled.
// grid_unit_cell reads the same cells from (p - lo) * per_unit, and
// truncated_cells below too, but its std::trunc costs a start-element
// lookup about 60 instructions more where no SSE4.1 is assumed, too much
// on a path taken once a point; this one is written out for that path.
template <int D>
bool grid_cell_scaled(const grid_frame<D> &f, double per_unit, const double *p, int *c) {
  bool inside = true;
  for (int i = 0; i < D; ++i) {
    const double u = (p[i] - f.lo[i]) * per_unit;
    if (!(u > -1) || !(u < static_cast<double>(f.n[i]))) {
      inside = false;
      c[i] = u > 0 ? f.n[i] - 1 : 0;
    } else {
      c[i] = static_cast<int>(u);
    }
  }
  return inside;
}

// Calls f(cell) for the cells of the ring at distance r >= 1 (the largest
// of the axes' distances) around cell c of a 3-D frame, clipped to it: for
// each first and second coordinate the low then the high layer across the
// third axis; then, within the slab between those layers (at r = 1 the
// layer of c), the low and high layers across the first axis and those
// across the second. Clipped layers are met again. f returns false to
// stop; returns false when stopped.
template <class F>
bool for_each_ring_cell(const grid_frame<3> &g, const int *c, int r, F &&f) {
  int lo[3], hi[3];
  for (int a = 0; a < 3; ++a) lo[a] = std::max(c[a] - r, 0), hi[a] = std::min(c[a] + r, g.n[a] - 1);
  auto at = [&](int x, int y, int z) {
    const int q[3] = {x, y, z};
    return f(g.index(q));
  };
  for (int x = lo[0]; x <= hi[0]; ++x)
    for (int y = lo[1]; y <= hi[1]; ++y)
      if (!at(x, y, lo[2]) || !at(x, y, hi[2])) return false;
  if (r == 1) {
    for (int y = lo[1]; y <= hi[1]; ++y)
      if (!at(lo[0], y, c[2]) || !at(hi[0], y, c[2])) return false;
    return at(c[0], lo[1], c[2]) && at(c[0], hi[1], c[2]);
  }
  for (int y = lo[1]; y <= hi[1]; ++y)
    for (int z = lo[2] + 1; z <= hi[2] - 1; ++z)
      if (!at(lo[0], y, z) || !at(hi[0], y, z)) return false;
  for (int x = lo[0] + 1; x <= hi[0] - 1; ++x)
    for (int z = lo[2] + 1; z <= hi[2] - 1; ++z)
      if (!at(x, lo[1], z) || !at(x, hi[1], z)) return false;
  return true;
}

// True when the ring at distance r around c reaches every border of g.
inline bool ring_covers_grid(const grid_frame<3> &g, const int *c, int r) {
  for (int a = 0; a < 3; ++a)
    if (c[a] - r > 0 || c[a] + r < g.n[a] - 1) return false;
  return true;
}

// Chains threaded through a caller's arrays: head[cell] the latest item of
// the cell (items numbered from 1, 0 ends a chain), next[item - 1] the one
// entered before it (a view of const arrays only reads). A caller may mark a cell by negating its head; the
// chain reads through the mark.
template <class Int>
struct linked_cells {
  using value = std::remove_const_t<Int>;
  Int *head;
  Int *next;

  void push(std::size_t cell, value item) {
    next[item - 1] = head[cell];
    head[cell] = item;
  }
  value first(std::size_t cell) const { return head[cell] < 0 ? -head[cell] : head[cell]; }
  void mark(std::size_t cell) { head[cell] = -first(cell); }
  // Unlinks item from the cell's chain (the mark goes with it when item
  // was the head); false when the chain does not hold it.
  bool unlink(std::size_t cell, value item) {
    value q = first(cell);
    if (q == 0) return false;
    if (q == item) return head[cell] = next[item - 1], true;
    for (; next[q - 1] != 0; q = next[q - 1])
      if (next[q - 1] == item) return next[q - 1] = next[item - 1], true;
    return false;
  }
  // The first item of the cell's chain for which keep(item) holds; 0 when
  // there is none.
  template <class F>
  value find(std::size_t cell, F &&keep) const {
    for (value q = first(cell); q != 0; q = next[q - 1])
      if (keep(q)) return q;
    return 0;
  }
};

}  // namespace qv

// ---- Truncated cells: a point outside the grid has no cell ----
// For grids whose cells are trunc((x - lo) * (1 / step)), unclamped: a
// box entered lying in one cell outside the grid enters nothing, a box
// reaching out enters the cells it overlaps inside. The grid's own point
// and box calls still clamp; enter with insert_box_truncated and walk the
// cells a caller chose with first/next.
namespace qv {

template <int D>
struct truncated_cells {
  grid_frame<D> frame;
  double inverse[D] = {};  // 1 / step; 0 where the step is not finite

  // As grid_frame::lay; false, and nothing laid, past INT32_MAX cells.
  bool lay(const double *origin, const double *side, const int *counts,
           grid_order how = grid_order::first_axis_fastest) {
    if (!frame.lay(origin, side, counts, how)) return false;
    for (int i = 0; i < D; ++i) inverse[i] = std::isfinite(side[i]) ? 1 / side[i] : 0;
    return true;
  }
  // Truncated towards zero and kept within [-1, n]: NaN and far points
  // never reach an int conversion out of range; a point a fraction of a
  // cell below the grid falls in cell 0, one on its upper face in n.
  int coordinate(int axis, double x) const {
    const double t = std::trunc((x - frame.lo[axis]) * inverse[axis]);
    if (!(t > -1)) return -1;
    return t > frame.n[axis] ? frame.n[axis] : static_cast<int>(t);
  }
  int clamped(int axis, double x) const { return std::clamp(coordinate(axis, x), 0, frame.n[axis] - 1); }
};

// Enters the item in every cell of the box [lo, hi] inside the grid,
// cells by the truncated rule; nothing when the box lies outside. False,
// and nothing entered, when memory runs out.
template <int D, class Item>
bool insert_box_truncated(bucket_grid<D, Item> &grid, const truncated_cells<D> &cells, Item item,
                          const double *lo, const double *hi) {
  int a[D], b[D], c[D];
  for (int i = 0; i < D; ++i) {
    a[i] = std::max(cells.coordinate(i, lo[i]), 0);
    b[i] = std::min(cells.coordinate(i, hi[i]), cells.frame.n[i] - 1);
    if (a[i] > b[i]) return true;
    c[i] = a[i];
  }
  const auto step = [&] {
    for (int m = 0; m < D; ++m) {
      const int i = cells.frame.axis_by_speed(m);
      if (c[i] < b[i]) return ++c[i], true;
      c[i] = a[i];
    }
    return false;
  };
  std::size_t entered = 0;
  do {
    if (!grid.insert_in_cell(cells.frame.index(c), item)) {
      // Unlink what this call entered: in each of its cells the latest.
      std::memcpy(c, a, sizeof c);
      for (; entered > 0; --entered, step()) grid.remove(cells.frame.index(c), item);
      return false;
    }
    ++entered;
  } while (step());
  return true;
}

// Cell counts and layout of the surface mesher's grids (their cell order fixes its meshes).

// Real cell counts a grid over a box of these extents gets for about
// `target` cells: a side of (|volume| / target)^(1/D) (`flat_side` instead
// when that is not positive and `flat_side` is; with a side of 0 an axis
// with extent gets the whole target and one without keeps 1), extent / side
// per axis, at least 1, then all shrunk by quarters (each at most target)
// until their product is at most 1.3 target. Callers truncate them.
template <int D>
void shrunk_cell_counts(const double *extent, double target, double flat_side, double *n) {
  static_assert(D == 2 || D == 3);
  double volume = extent[0];
  for (int i = 1; i < D; ++i) volume *= extent[i];
  double side = D == 2 ? std::sqrt(std::fabs(volume / target)) : std::cbrt(std::fabs(volume / target));
  if (!(side > 0) && flat_side > 0) side = flat_side;
  for (int i = 0; i < D; ++i) {
    const double k = extent[i] / side;
    n[i] = k >= 1 ? k : 1;  // NaN gives 1
  }
  auto product = [&] {
    double p = n[0];
    for (int i = 1; i < D; ++i) p *= n[i];
    return p;
  };
  while (product() > 1.3 * target)
    for (int i = 0; i < D; ++i) n[i] = std::min(target, std::max(1.0, 0.75 * n[i]));
}

// The same counts truncated, with the cell sides extent / count.
template <int D>
void shrunk_cells(const double *extent, double target, double flat_side, int *counts, double *side) {
  double n[D];
  shrunk_cell_counts<D>(extent, target, flat_side, n);
  for (int i = 0; i < D; ++i) {
    counts[i] = static_cast<int>(n[i]);
    side[i] = extent[i] / counts[i];
  }
}

// Lays the grid over the caller's cells with room for `room` entries (at
// least 2), the entries growing by a fifth and 21 when full. False (the
// grid unusable) when the frame is refused or memory runs out.
template <int D, class Item>
bool lay_grid_with_room(bucket_grid<D, Item> &grid, const double *origin, const double *side, const int *counts,
                        grid_order how, long long room) {
  grid_frame<D> frame;
  grid.grow_by(1.2, 21);
  return frame.lay(origin, side, counts, how) && grid.reset(frame) &&
         grid.reserve(static_cast<std::size_t>(room > 2 ? room : 2));
}

}  // namespace qv

// ---- Cells of coordinates in cell units, box-clipped rings, marked pushes ----
// For kernels that scale a coordinate themselves (their own division or
// product, whose rounding decides the cell at a face), widen it there and
// search a box of cells around it, ring by ring.
namespace qv {

// The frame's coordinate rule on u cells from lo along the axis:
// truncated toward zero, clamped to the border cells, a NaN to cell 0.
template <int D>
int grid_unit_coordinate(const grid_frame<D> &f, int axis, double u) {
  if (!(u > 0)) return 0;
  return u >= static_cast<double>(f.n[axis]) ? f.n[axis] - 1 : static_cast<int>(u);
}

// The cell of the point at u (in cell units); false, with the border
// cells, when some coordinate is not above -1 and below n.
template <int D>
bool grid_unit_cell(const grid_frame<D> &f, const double *u, int *c) {
  bool inside = true;
  for (int i = 0; i < D; ++i) {
    inside = inside && u[i] > -1 && u[i] < static_cast<double>(f.n[i]);
    c[i] = grid_unit_coordinate(f, i, u[i]);
  }
  return inside;
}

// As grid_cell_scaled with per_unit[i] along axis i (0 keeps an axis in
// cell 0), for grids whose sides differ by axis and whose callers round
// by the inverses they keep.
template <int D>
bool grid_cell_scaled_by_axis(const grid_frame<D> &f, const double *per_unit, const double *p, int *c) {
  double u[D];
  for (int i = 0; i < D; ++i) u[i] = (p[i] - f.lo[i]) * per_unit[i];
  return grid_unit_cell(f, u, c);
}

// Calls f(cell) once for each cell at distance r >= 1 from c (the largest
// of the axes' distances) within the cells [lo, hi] of a 3-D frame (the
// caller keeps them inside it): first coordinate outermost, third
// innermost, each ascending. f returns false to stop; false when stopped.
template <class F>
bool for_each_ring_cell_in_box(const grid_frame<3> &g, const int *c, int r, const int *lo, const int *hi, F &&f) {
  int a[3], b[3];
  for (int i = 0; i < 3; ++i) a[i] = std::max(lo[i], c[i] - r), b[i] = std::min(hi[i], c[i] + r);
  const bool below = a[2] == c[2] - r && a[2] <= b[2], above = b[2] == c[2] + r && a[2] <= b[2];
  for (int x = a[0]; x <= b[0]; ++x)
    for (int y = a[1]; y <= b[1]; ++y) {
      int q[3] = {x, y, a[2]};
      if (x == c[0] - r || x == c[0] + r || y == c[1] - r || y == c[1] + r) {
        for (; q[2] <= b[2]; ++q[2])
          if (!f(g.index(q))) return false;
        continue;
      }
      if (below && (q[2] = c[2] - r, !f(g.index(q)))) return false;
      if (above && (q[2] = c[2] + r, !f(g.index(q)))) return false;
    }
  return true;
}

// Enters item at the head of the cell's chain, read through an old mark,
// and marks the cell when mark holds.
template <class Int>
void push_marking(linked_cells<Int> &cells, std::size_t cell, std::remove_const_t<Int> item, bool mark) {
  cells.next[item - 1] = cells.first(cell);
  cells.head[cell] = mark ? -item : item;
}

}  // namespace qv

// ---- Windows in cell units: the cells a box around a point overlaps ----
namespace qv {

// The cells [lo, hi] of the window u +- w (in cell units, w >= 0), each end
// truncated and cut to the grid's cells; empty (lo above hi) when it lies
// beyond the last cell.
template <int D>
void grid_unit_window(const grid_frame<D> &f, const double *u, const double *w, int *lo, int *hi) {
  for (int i = 0; i < D; ++i) {
    const double a = u[i] - w[i], b = std::min(static_cast<double>(f.n[i] - 1), u[i] + w[i]);
    lo[i] = a > 0 ? static_cast<int>(a) : 0;
    hi[i] = b > 0 ? static_cast<int>(b) : 0;
  }
}

}  // namespace qv

#endif
