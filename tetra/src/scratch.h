#ifndef QV_TETRA_SCRATCH_H
#define QV_TETRA_SCRATCH_H

// The zeroed 64-bit scratch arrays a stage hands to one kernel call, freed
// together when the set goes out of scope (or at release()).

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "common/support/huge_pages.h"
#include "common/support/qv_memory.h"

class Scratch {
 public:
  static constexpr std::size_t kMax = 10;

  // Lengths in words; stops at the first array that cannot be had.
  Scratch(std::initializer_list<std::int64_t> lengths) {
    for (std::int64_t length : lengths) {
      arrays_[count_] = qv::alloc_array<std::int64_t>(length < 1 ? 1 : length);
      if (!arrays_[count_]) {
        ok_ = false;
        break;
      }
      qv::advise_huge_pages(arrays_[count_], static_cast<std::size_t>(length) * sizeof(std::int64_t));
      ++count_;
    }
  }
  ~Scratch() { release(); }
  Scratch(const Scratch &) = delete;
  Scratch &operator=(const Scratch &) = delete;

  bool ok() const { return ok_; }
  std::int64_t *operator[](std::size_t i) const { return arrays_[i]; }
  double *real(std::size_t i) const { return reinterpret_cast<double *>(arrays_[i]); }
  void release() {
    for (std::size_t i = 0; i < count_; ++i) quorvane_free(arrays_[i]);
    count_ = 0;
  }

 private:
  std::array<std::int64_t *, kMax> arrays_{};
  std::size_t count_ = 0;
  bool ok_ = true;
};

#endif
