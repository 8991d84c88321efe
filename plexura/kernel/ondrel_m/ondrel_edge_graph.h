#ifndef QV_PLEXURA_ONDREL_EDGE_GRAPH_H
#define QV_PLEXURA_ONDREL_EDGE_GRAPH_H

// The gradations' edge graph: the shared block's chained edge stack
// (stock_a) with its heads, held for one gradation and released with it.

#include <algorithm>

#include "common/numerics/vec.h"
#include "plexura/kernel/ondrel_m/ondrel.h"

// The edge graph of stock_a for n vertices and `capacity` edges, released
// with the holder.
struct pxr_edge_graph {
  xow *w;
  double *lengths = nullptr;
  bool alloc(int n, long long capacity) {
    xos_glo_block &g = w->xos_glo;
    release();
    if (!(g.edge_head = ondrel_alloc<std::int32_t>(w, n + 1LL, "xow->share_glo.head"))) return false;
    if (!(g.edge_stack = ondrel_alloc<std::int32_t>(w, 3 * capacity + 3, "xow->share_glo.list")))
      return false;
    g.edge_head_capacity = n + 1;
    g.edge_capacity = static_cast<std::int32_t>(capacity);
    g.nedge = 0;
    return true;
  }
  void release() {
    xos_glo_block &g = w->xos_glo;
    ondrel_release(g.edge_head);
    ondrel_release(g.edge_stack);
    ondrel_release(lengths);
    g.edge_head_capacity = g.edge_capacity = g.nedge = 0;
  }
  ~pxr_edge_graph() { release(); }
  // Edge lengths (1-based) from `point(k)`, the coordinates of vertex k.
  template <class Point>
  bool measure(Point point) {
    const xos_glo_block &g = w->xos_glo;
    if (!(lengths = ondrel_alloc<double>(w, g.nedge + 1LL, "tlu"))) return false;
    for (int e = 1; e <= g.nedge; ++e) {
      double a[3], b[3];
      point(g.edge_stack[3 * e + 1], a);
      point(g.edge_stack[3 * e + 2], b);
      lengths[e] = qv::dist3(a, b);
    }
    return true;
  }
};

#endif
