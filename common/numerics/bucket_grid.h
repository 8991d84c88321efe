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

template <int D>
struct grid_frame {
  static_assert(D == 2 || D == 3);
  static constexpr std::size_t kMaxCells = std::size_t{1} << 22;

  double lo[D] = {};
  double inv_step[D] = {};  // cells per unit length along each axis
  int n[D] = {};            // cells along each axis, at least 1

  // Cells of about equal sides over [lo, hi], their total near `cells`
  // (clamped to [1, kMaxCells]). A flat axis gets one cell.
  void build(const double *box_lo, const double *box_hi, double cells) {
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
    const double step = live ? std::pow(volume / cells, 1.0 / live) : 1;
    double total = 1;
    for (int i = 0; i < D; ++i) {
      double k = extent[i] > 0 && step > 0 ? std::ceil(extent[i] / step) : 1;
      k = std::clamp(k, 1.0, cap);
      if (total * k > cap) k = std::max(1.0, std::floor(cap / total));
      total *= k;
      n[i] = static_cast<int>(k);
      inv_step[i] = extent[i] > 0 ? k / extent[i] : 0;
    }
  }

  int coordinate(int axis, double x) const {
    const double c = (x - lo[axis]) * inv_step[axis];
    if (!(c > 0)) return 0;  // below, or NaN
    return c >= n[axis] ? n[axis] - 1 : static_cast<int>(c);
  }
  std::size_t index(const int *c) const {
    std::size_t k = static_cast<std::size_t>(c[D - 1]);
    for (int i = D - 2; i >= 0; --i) k = k * static_cast<std::size_t>(n[i]) + static_cast<std::size_t>(c[i]);
    return k;
  }
  std::size_t cell_of(const double *p) const {
    int c[D];
    for (int i = 0; i < D; ++i) c[i] = coordinate(i, p[i]);
    return index(c);
  }
  std::size_t cell_count() const {
    std::size_t k = 1;
    for (int i = 0; i < D; ++i) k *= static_cast<std::size_t>(n[i]);
    return k;
  }
};

template <int D, class Item = int>
class bucket_grid {
  static_assert(std::is_trivially_copyable_v<Item>);

 public:
  bucket_grid() = default;
  bucket_grid(const bucket_grid &) = delete;
  bucket_grid &operator=(const bucket_grid &) = delete;
  ~bucket_grid() { release(); }

  // Lays the grid over [lo, hi] for about `expected` items with
  // `per_cell` items a bucket; forgets every item. False without memory.
  bool reset(const double *lo, const double *hi, std::size_t expected, double per_cell = 2) {
    frame_.build(lo, hi, static_cast<double>(expected) / (per_cell > 0 ? per_cell : 1));
    const std::size_t cells = frame_.cell_count();
    if (cells > head_capacity_) {
      void *p = quorvane_realloc(heads_, cells * sizeof(std::int32_t));
      if (!p) {
        release();
        return false;
      }
      heads_ = static_cast<std::int32_t *>(p);
      head_capacity_ = cells;
    }
    std::fill(heads_, heads_ + cells, -1);
    count_ = 0;
    return true;
  }

  bool reserve(std::size_t entries) {
    if (entries <= capacity_) return true;
    if (entries > static_cast<std::size_t>(INT32_MAX)) return false;
    void *p = quorvane_realloc(entries_, entries * sizeof(Entry));
    if (!p) return false;
    entries_ = static_cast<Entry *>(p);
    capacity_ = entries;
    return true;
  }

  bool insert(Item item, const double *point) { return push(frame_.cell_of(point), item); }

  // Enters the item in every bucket its box [lo, hi] overlaps.
  bool insert_box(Item item, const double *lo, const double *hi) {
    int a[D], b[D];
    range(lo, hi, a, b);
    std::size_t need = 1;
    for (int i = 0; i < D; ++i) need *= static_cast<std::size_t>(b[i] - a[i] + 1);
    if (!reserve_for(need)) return false;
    bool ok = true;
    each_cell(a, b, [&](std::size_t cell) { ok = ok && push(cell, item); return true; });
    return ok;
  }

  // Calls f(item) for the items of every bucket [lo, hi] overlaps; f
  // returns false to stop. Returns false when stopped.
  template <class F>
  bool for_each_in_box(const double *lo, const double *hi, F &&f) const {
    if (!heads_) return true;
    int a[D], b[D];
    range(lo, hi, a, b);
    return each_cell(a, b, [&](std::size_t cell) {
      for (std::int32_t e = heads_[cell]; e >= 0; e = entries_[e].next)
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
    if (!heads_ || cell >= frame_.cell_count()) return true;
    for (std::int32_t e = heads_[cell]; e >= 0; e = entries_[e].next)
      if (!f(entries_[e].item)) return false;
    return true;
  }

  void clear() {
    if (heads_) std::fill(heads_, heads_ + frame_.cell_count(), -1);
    count_ = 0;
  }

  const grid_frame<D> &frame() const { return frame_; }
  std::size_t entry_count() const { return count_; }

 private:
  struct Entry {
    Item item;
    std::int32_t next;
  };

  bool reserve_for(std::size_t more) {
    if (count_ + more <= capacity_) return true;
    return reserve(std::max(count_ + more, capacity_ + capacity_ / 2 + 64));
  }
  bool push(std::size_t cell, Item item) {
    if (!heads_ || !reserve_for(1)) return false;
    entries_[count_] = {item, heads_[cell]};
    heads_[cell] = static_cast<std::int32_t>(count_++);
    return true;
  }
  void range(const double *lo, const double *hi, int *a, int *b) const {
    for (int i = 0; i < D; ++i) {
      a[i] = frame_.coordinate(i, lo[i]);
      b[i] = std::max(a[i], frame_.coordinate(i, hi[i]));
    }
  }
  template <class F>
  bool each_cell(const int *a, const int *b, F &&f) const {
    int c[D];
    std::memcpy(c, a, sizeof c);
    for (;;) {
      if (!f(frame_.index(c))) return false;
      int i = 0;
      while (i < D && c[i] == b[i]) c[i] = a[i], ++i;
      if (i == D) return true;
      ++c[i];
    }
  }
  void release() {
    quorvane_free(heads_);
    quorvane_free(entries_);
    heads_ = nullptr, entries_ = nullptr;
    head_capacity_ = capacity_ = count_ = 0;
  }

  grid_frame<D> frame_;
  std::int32_t *heads_ = nullptr;
  std::size_t head_capacity_ = 0;
  Entry *entries_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t count_ = 0;
};

}  // namespace qv

#endif
