#ifndef QV_TETRA_HILBERT_SORT_H
#define QV_TETRA_HILBERT_SORT_H

// Orders points along a three-dimensional Hilbert curve on the workers of a
// parallel-loop context, so that points near in space get near numbers.

#include <cstdint>

#include "common/plp/plp.h"

// Key records of a sort of n points: n + 1 records, record 0 unused. On
// return record j's key holds the rank (1..n) of point j and record i's point
// holds the number of the point of rank i.
struct plp_key_record {
  std::uint64_t key;
  std::int64_t point;
};

// Sets below this many points are sorted by one sort on the calling thread.
inline constexpr int plp_hilbert_bucket_threshold = 10000;

// The 63-bit key of a point in a box (min x, y, z, max x, y, z):
// qv::hilbert_key_3d, shared with the other libraries.
std::uint64_t plp_hilbert_key_3d(const double box[6], const double point[3]);

// Static-launch callback: keys of points first..last (user: the sort's job).
void plp_hilbert_keys_3d(int first, int last, int worker, void *user);
// Key order, ties broken by point number so that every path gives one order.
bool plp_compare_keys(const plp_key_record &a, const plp_key_record &b);
// Task body: sorts one bucket of records.
void plp_qsort_block(void *bucket);

// points: n triples, point 1 first; keys: n + 1 records. Returns 1, or 0
// without a context, for a negative n or when memory runs out.
int plp_hilbert_sort_points(plp_context *context, int n, const double box[6], const double *points,
                            plp_key_record *keys);
// The plane counterpart: box (min x, y, max x, y), two doubles a point,
// 62-bit keys of 31 levels of quadrants; the first level only separates the
// points on the box's maximum edges. Always one sort of all records.
std::uint64_t plp_hilbert_key_2d(const double box[4], const double point[2]);
void plp_hilbert_keys_2d(int first, int last, int worker, void *user);
int plp_hilbert_sort_points_2d(plp_context *context, int n, const double box[4], const double *points,
                               plp_key_record *keys);
int plp_hilbert_sort_points_2d_from_core(const plp_handle &context, const int &n, const double box[4],
                                         const double *points, plp_key_record *keys);

// Reorders the point numbers list[0..n) (from 1, coordinates 3 reals a point)
// along the curve over the box of those points, ties kept in number order;
// keys is scratch of n records or more. Cheap next to inserting the points:
// one key a point and one sort.
void plp_hilbert_order_points(const double *coordinates, std::int64_t *list, std::int64_t n, plp_key_record *keys);

// The list cut into rounds, its last half, the quarter before it and so on
// down to a first round of at most first_round points, each round but the
// first reordered as above: rounds of a well-spread order (a random one, or
// passes spread over the points) keep the cavities of the first insertions
// small, while in each later round consecutive points fall near each other.
// A list of first_round points or fewer stays as it is.
inline constexpr std::int64_t plp_hilbert_first_round = 1000;
void plp_hilbert_order_rounds(const double *coordinates, std::int64_t *list, std::int64_t n,
                              std::int64_t first_round, plp_key_record *keys);

// ranks[i - 1] = new number (1..n) of point i. Returns 1, or 0 as above.
int plp_hilbert_renumber(plp_context *context, int n, const double box[6], const double *points, std::int64_t *ranks);

#endif
