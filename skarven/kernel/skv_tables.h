#ifndef SKV_TABLES_H
#define SKV_TABLES_H

// Records the kernel owns whose operations come with the boundary recovery
// and the edge operators; the kernel only creates room for them and frees
// them.

#include "common/containers/qv_containers.h"

// Chained hash of fixed-width vertex tuples (2 for edges, 3 for faces, 4 or
// 5 in the recovery's tables), entries from 1, bucket = sum of the tuple
// modulo bucket_count.
struct skv_constraint_table {
  int count;
  int capacity;
  int bucket_count;
  int *entries;  // (capacity + 1) tuples
  int *heads;    // bucket_count first entries, 0 empty
  int *next;     // capacity + 1 links, next[0] == 0
};

void skv_constraint_table_free(skv_constraint_table *table);

// The shell of one edge: its tetrahedra and ring vertices in ring order.
struct skv_edge_shell {
  qv::int_array *tetras;
  qv::int_array *ring;
  int edge_a;
  int edge_b;
  int seed;
  int count;
  int region;
  int stamp;
  int max_tetra;
};

void skv_edge_shell_free(skv_edge_shell *shell);

#endif
