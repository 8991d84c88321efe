#ifndef QV_PLEXURA_PDK_INTERNAL_H
#define QV_PLEXURA_PDK_INTERNAL_H

#include <cstddef>

#include "common/containers/linked_table.h"
#include "common/support/qv_memory.h"
#include "plexura/kernel/pondrake_m/pondrake.h"

// count + 1 zeroed entries of a tool array, added to the memory and logged
// above half a verbosity; false with status 2, the tool's message and the
// caller's line.
template <class T>
bool pdk_allocate(pondrake_mesh *m, pondrake_work *w, T *&array, int count, const char *what,
                  int line = __builtin_LINE()) {
  array = qv::alloc_array<T>(static_cast<long long>(count) + 1);
  const long long bytes = (static_cast<long long>(count) + 1) * static_cast<long long>(sizeof(T));
  if (!array) {
    pdk_fail(w, 2, line, "     error --> not enough memory for %d %s (%lld bytes)\n", count, what, bytes);
    return false;
  }
  m->memory += bytes;
  if (w->verb > 0.5)
    pdk_log(w, "       %lld bytes (%7.2f Mbytes) allocated for %d %s\n", bytes,
            static_cast<double>(static_cast<float>(bytes) / static_cast<float>(1 << 20)), count, what);
  return true;
}

// Grows the edge table's overflow entries by half when they ran out; false
// with the status set (2 memory, 5 too large).
bool pdk_grow_table(pondrake_mesh *m, pondrake_work *w);

// Every normal's gap from scratch, per sector: the lowest cosine between it
// and the non-degenerate simplices of its sector (1 for none).
void pdk_sector_gaps(pondrake_mesh *m);

// A histogram class's share of the total, in percent (single precision, as
// the tool prints it), and its bar of 30 stars for the whole.
inline double pdk_percent(int count, int total) {
  return total > 0 ? static_cast<double>(100.0f * static_cast<float>(count) / static_cast<float>(total)) : 0.0;
}
inline void pdk_log_bar(const pondrake_work *w, int count, int total) {
  const int n = total > 0 ? static_cast<int>(30.0 * count / total + 0.5) : 0;
  for (int i = 0; i < n; ++i) pdk_log(w, "*");
  pdk_log(w, "\n");
}

// A turn around a vertex P: from a simplex where P is corner i, cross local
// edge next3[i+1] into its neighbour t; P is then corner next3[e+1] of t,
// e the shared edge's index in t. A turn starts at P's ball and ends
// before coming back to it, at a free edge, or after as many steps as there
// are simplices (a fan that is not a disc must not loop).
struct pdk_turn {
  const pondrake_mesh *m;
  int start;           // the first simplex
  int simplex;         // the current one
  int corner;          // P's corner in it
  int entered_edge;    // the local edge crossed into the current simplex; -1 at the start
  bool tagged;         // the crossed edge's tag (read in the simplex entered) is not 0
  bool at_free_edge;   // the turn stopped at an edge without neighbour
  int steps;
};

// A vertex's size from the caller's map; the older path marks a vertex
// it gave no size with kPdkUnset, which sets no limit either.
inline bool pdk_has_size(const pdk_vertex &v) { return v.h > 0 && v.h < kPdkUnset; }

// P's corner in simplex s (0..2), -1 when P is not in it.
inline int pdk_corner_of(const pondrake_mesh *m, int s, int p) {
  for (int c = 0; c < 3; ++c)
    if (m->sx[s].v[c] == p) return c;
  return -1;
}

// Starts the turn around P at simplex s (P's ball, usually).
inline pdk_turn pdk_turn_start(const pondrake_mesh *m, int p, int s) {
  return pdk_turn{m, s, s, pdk_corner_of(m, s, p), -1, false, false, 0};
}

// Moves to the next simplex: false when the turn is over.
inline bool pdk_turn_next(pdk_turn *t) {
  const pondrake_mesh *m = t->m;
  if (t->corner < 0) return false;
  const int cross = m->next3[t->corner + 1];
  const pdk_simplex &s = m->sx[t->simplex];
  const int n = s.adj[cross];
  if (n == 0) {
    t->at_free_edge = true;
    return false;
  }
  if (n == t->start || ++t->steps > m->ns) return false;
  const int e = s.adjloc[cross];
  t->tagged = m->sx[n].etag[e] != 0;
  t->entered_edge = e;
  t->simplex = n;
  t->corner = m->next3[e + 1];
  return true;
}

// The other end of the ridge line beyond vertex `end` of edge k of s:
// turning around it away from the edge, the first tagged edge met. The
// turn starts with local edge `first` of s and goes on through local edge
// next3[e + step] of each neighbour entered across its edge e. 0 when the
// turn meets a side without neighbour or comes back.
inline int pdk_ridge_neighbour(const pondrake_mesh *m, int s, int first, int step, int end) {
  int t = s, x = first;
  for (int steps = 0; steps <= m->ns; ++steps) {
    const pdk_simplex &y = m->sx[t];
    if (y.etag[x] != 0) {
      const int a = y.v[m->next3[x + 1]], b = y.v[m->next3[x + 2]];
      return a == end ? b : a;
    }
    const int n = y.adj[x];
    if (n == 0 || n == s) return 0;
    const int e = y.adjloc[x];
    t = n;
    x = m->next3[e + step];
  }
  return 0;
}

// Edge collapses share their bookkeeping. A collapse changes at most this
// many simplices; a larger fan is refused.
constexpr int kPdkFanRoom = 499;

// One simplex of a collapse's walk around the removed vertex w, and what
// it becomes with the kept vertex E for w.
struct pdk_walked {
  int simplex, corner;  // w's corner in it
  int entry;            // the edge it was entered by
  bool after_tag;       // entered through a tagged edge, or after one
  double n[3], quality;
  double dev;  // deviation increment
};

// The edge table's entries as a slotted_table: entry n is hcode[n].
static_assert(sizeof(pdk_hash_entry) == 6 * sizeof(std::int32_t) && offsetof(pdk_hash_entry, next) == 20);
inline qv::slotted_table<6, 1, std::int32_t> pdk_edge_table(const pondrake_mesh *m) { return {&m->hcode[1].key}; }
inline int pdk_edge_head(const pondrake_mesh *m, int a, int b) { return (a + b) % m->nv + 1; }
// The entry holding edge (a, b), 0 when none.
inline int pdk_edge_find(const pondrake_mesh *m, int a, int b) {
  const std::int32_t key = a < b ? a : b;
  return qv::slotted_find(pdk_edge_table(m), pdk_edge_head(m, a, b), &key);
}
// The entry of edge (a, b), entered (added) when new, its payload left to
// the caller; 0 when the table could not grow (status set). Inline: it is
// the adjacency's and every collapse's insertion.
inline int pdk_edge_entry(pondrake_mesh *m, pondrake_work *w, int a, int b, bool &added) {
  const std::int32_t key = a < b ? a : b;
  const int head = pdk_edge_head(m, a, b);
  for (;;) {
    const int e = pdk_edge_table(m).find_or_add(head, &key, m->hfree, added);
    // Out of spares: the table grows and the walk is done again.
    if (e != 0 || !pdk_grow_table(m, w)) return e;
  }
}
// The normal and quality simplex x will have with vertex e at its corner.
void pdk_future_shape(const pondrake_mesh *m, const pondrake_work *w, pdk_walked *x, int e);
// Side `side` of a gets b's side `bside` as its neighbour, both ways; the
// tag is a's when not 0, else `fallback`, on both sides.
void pdk_glue(pondrake_mesh *m, int a, int side, int b, int bside, std::uint8_t fallback);
// Rewrites a walked simplex with e for vw: the corner normal, the computed
// shape and deviation, the mark and the edge table; it goes on the work
// stack. False when the table or the stack could not grow.
bool pdk_rewrite_walked(pondrake_mesh *m, pondrake_work *w, const pdk_walked &x, int vw, int e, int normal, int mark);
// Room for `entries` simplices on the work stack; false with status 2.
bool pdk_stack_reserve(pondrake_mesh *m, pondrake_work *w, int entries);

// Room for rewriting `count` walked simplices (two new edges each and the
// work stack), had before a collapse writes anything: a table or stack that
// cannot grow then refuses the collapse (status set) instead of leaving a
// half-written fan.
bool pdk_reserve_rewrites(pondrake_mesh *m, pondrake_work *w, int count);
// Moves v's ball off deleted simplices: to `live`, or without one to any
// live simplex still using v (0 when none does).
void pdk_rehome(pondrake_mesh *m, int v, int dead1, int dead2, int live);

// The name of an output file in `path` by the tool's rule: prefix, mesh
// name, "_s" after a smoothing or "_h<1000 x HDF>" (always for the P2 file,
// then "_p2"), the extension. False with status 3 when it does not fit.
bool pdk_output_name(pondrake_work *w, const char *extension, bool p2);
// Creates `path` for writing; null with status 3 ("file %s not found").
std::FILE *pdk_open_output(pondrake_work *w);

#endif
