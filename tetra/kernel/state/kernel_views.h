#ifndef QV_TETRA_KERNEL_VIEWS_H
#define QV_TETRA_KERNEL_VIEWS_H

// Thin non-owning views over the caller's arrays, numbered as the kernel
// numbers them: COOR(i, v), ELEM(j, e), NEIG(j, e) from 1, VELEM(v) and
// lists from 1, MARK(e) from 0. A view is a pointer (and, when the caller
// knows it, the last valid index); indices are asserted in debug builds and
// cost nothing in release builds.

#include <cassert>
#include <cstdint>

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// Last index not known: only the lower bound is asserted.
inline constexpr kint kUnboundedView = -1;

// A(i) for i from Base.
template <class T, kint Base = 1>
class kvec {
 public:
  constexpr kvec() = default;
  constexpr kvec(T *data, kint last = kUnboundedView) : data_(data), last_(last) {}

  constexpr T &operator()(kint i) const {
    assert(data_ != nullptr && i >= Base && (last_ == kUnboundedView || i <= last_));
    return data_[i - Base];
  }
  constexpr T *data() const { return data_; }
  constexpr kint last() const { return last_; }

 private:
  T *data_ = nullptr;
  kint last_ = kUnboundedView;
};

// A(j, e): rows of W words, j = 1..W, e from 1 (element e, vertex v).
template <class T, int W>
class krows {
 public:
  static constexpr int kWidth = W;
  constexpr krows() = default;
  constexpr krows(T *data, kint rows = kUnboundedView) : data_(data), rows_(rows) {}

  constexpr T &operator()(kint j, kint e) const {
    assert(data_ != nullptr && j >= 1 && j <= W && e >= 1 && (rows_ == kUnboundedView || e <= rows_));
    return data_[(e - 1) * W + (j - 1)];
  }
  // The W words of row e.
  constexpr T *row(kint e) const {
    assert(data_ != nullptr && e >= 1 && (rows_ == kUnboundedView || e <= rows_));
    return data_ + (e - 1) * W;
  }
  constexpr T *data() const { return data_; }
  constexpr kint rows() const { return rows_; }

 private:
  T *data_ = nullptr;
  kint rows_ = kUnboundedView;
};

using coor_view = krows<double, 3>;  // COOR(i, v)
using const_coor_view = krows<const double, 3>;
using elem_view = krows<kint, 4>;  // ELEM(j, e), NEIG(j, e)
using const_elem_view = krows<const kint, 4>;
using tria_view = krows<kint, 3>;  // facets, triangles
using const_tria_view = krows<const kint, 3>;
using list_view = kvec<kint>;  // VELEM(v), lists
using const_list_view = kvec<const kint>;
using real_view = kvec<double>;   // SIZE(v), RAD(e), keys
using mark_view = kvec<kint, 0>;  // MARK(e), MARK(0) = no neighbour

// The coordinates of vertex v.
struct kpoint {
  double x, y, z;
};
inline kpoint point_of(const double *coor, kint v) {
  const double *p = coor + 3 * (v - 1);
  return {p[0], p[1], p[2]};
}

}  // namespace qv::tetra

#endif
