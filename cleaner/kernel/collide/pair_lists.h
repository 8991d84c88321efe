#ifndef QV_CLEANER_COLLIDE_PAIR_LISTS_H
#define QV_CLEANER_COLLIDE_PAIR_LISTS_H

// The candidate lists of the collision machinery (pPoolTriTest,
// pPoolSegPntTest, defaultsFilter): pools of 64-bit words holding records
// (code 1..22, element, element, 0), the elements as tagged pointers.

#include <cstdint>

#include "cleaner/kernel/base/pool.h"

struct Stl_Maillage;
struct cln_id_pair_set;

struct cln_pair_record {
  int code;
  std::uint64_t first, second;  // tags kept
};

// Appends (code, a, b, 0), initialising the list with one-word entries, 1024 per chunk.
void cln_pair_record_append(cln_pool *list, std::uint64_t code, const void *a, const void *b);
// The next record: a word outside 1..22 is no code, a record whose element
// word is below 23 holds no element; both are skipped.
bool cln_pair_record_next(cln_pool_iter &it, cln_pair_record &r);

// The mesh's id-pair set k (0 triangle pairs, 1 segment/triangle, 2
// point/triangle), made on first use (collide/local_check.cpp).
cln_id_pair_set *cln_tested_pairs(Stl_Maillage &m, int k);

#endif
