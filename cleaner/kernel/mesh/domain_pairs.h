#ifndef QV_CLEANER_COLLIDE_DOMAIN_PAIRS_H
#define QV_CLEANER_COLLIDE_DOMAIN_PAIRS_H

#include <cstdint>

struct Stl_Triangle;

// Two domains in contact: a triangle of each, on the list of the lower domain.
struct Stl_DomainPair {
  Stl_DomainPair *next;
  std::int64_t reserved;  // 0
  Stl_Triangle *low, *high;
  std::int64_t count;     // 1
};

// The domain of a triangle as the pair lists count it: 0 below 128.
int cln_domain_pair_index(const Stl_Triangle *t);

#endif
