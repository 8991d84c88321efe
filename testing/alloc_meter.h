#ifndef QV_TESTING_ALLOC_METER_H
#define QV_TESTING_ALLOC_METER_H

// The bytes the libraries hold through their allocation wrappers, for the
// benchmarks that report memory per element: the executable linking
// `quorvane_alloc_meter` exports the four wrappers, so every library binds
// to these counting ones.

namespace qv_bench {

// Bytes held now, by the allocator's usable sizes.
long long bytes_held();
// The most held since the last reset.
long long peak_bytes();
// Starts a new peak from what is held now.
void reset_peak();

}  // namespace qv_bench

#endif
