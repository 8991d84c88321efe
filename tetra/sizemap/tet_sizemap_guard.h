#ifndef QV_TETRA_SIZEMAP_GUARD_H
#define QV_TETRA_SIZEMAP_GUARD_H

// The metric mesher's optimisation is there to bring the edges to the map:
// a pass that leaves fewer of them of good length (in [1/sqrt 2, sqrt 2] in
// the map) than it found is undone (the isotropic mesher judges its passes
// change by change instead, SizemapLengthAccount). The share is counted over
// the elements' edges, each edge once per element holding it, on at most
// about 50,000 elements spread over the mesh; the mesh is copied before
// the pass and copied back after a loss.

#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// Share of the element edges of elements 1..ne whose length(a, b) is in
// [1/sqrt 2, sqrt 2]; elements with a first vertex below 1 are skipped.
template <class Length>
double tet_sizemap_good_share(const kint *ELEM, kint ne, Length &&length) {
  constexpr double lo = 0.7071067811865475, hi = 1.4142135623730951;
  const kint stride = ne > 50000 ? ne / 50000 + 1 : 1;
  long long good = 0, all = 0;
  for (kint e = 1; e <= ne; e += stride) {
    const kint *v = ELEM + 4 * (e - 1);
    if (v[0] < 1) continue;
    for (int i = 0; i < 4; ++i)
      for (int j = i + 1; j < 4; ++j) {
        const double l = length(v[i], v[j]);
        ++all;
        if (l >= lo && l <= hi) ++good;
      }
  }
  return all > 0 ? static_cast<double>(good) / static_cast<double>(all) : 1.0;
}

// A copy of the arrays a pass changes, and of the counts that bound them.
class SizemapSnapshot {
 public:
  // Arrays of n words each, read when the snapshot is taken.
  void add(kint *array, kint n) { spans_.push_back({array, static_cast<std::size_t>(n > 0 ? n : 0) * sizeof(kint)}); }
  void add(double *array, kint n) {
    spans_.push_back({array, static_cast<std::size_t>(n > 0 ? n : 0) * sizeof(double)});
  }
  void add_count(kint &count) { counts_.push_back({&count, count}); }

  // False when the copy finds no memory: the pass then runs unguarded.
  bool take() {
    std::size_t bytes = 0;
    for (const Span &s : spans_) bytes += s.bytes;
    try {
      copy_.resize(bytes);
    } catch (const std::bad_alloc &) {
      return false;
    }
    std::size_t at = 0;
    for (const Span &s : spans_) {
      if (s.bytes) std::memcpy(copy_.data() + at, s.at, s.bytes);
      at += s.bytes;
    }
    for (Count &c : counts_) c.value = *c.at;
    return true;
  }
  void restore() const {
    std::size_t at = 0;
    for (const Span &s : spans_) {
      if (s.bytes) std::memcpy(s.at, copy_.data() + at, s.bytes);
      at += s.bytes;
    }
    for (const Count &c : counts_) *c.at = c.value;
  }

 private:
  struct Span {
    void *at;
    std::size_t bytes;
  };
  struct Count {
    kint *at;
    kint value;
  };
  std::vector<Span> spans_;
  std::vector<Count> counts_;
  std::vector<unsigned char> copy_;
};

}  // namespace qv::tetra

#endif
