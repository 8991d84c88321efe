#ifndef QV_CLEANER_TOOLS_H
#define QV_CLEANER_TOOLS_H

// Small tools of the cleaner's steps: index heap sorts, a bounded list of
// scored candidates, the cursor over rings of tagged triangle edges, a
// Gauss-Jordan solver and a CPU stopwatch.

#include <cstddef>
#include <cstdint>

struct Stl_Triangle;
struct Stl_Triedge;

// Sorts keys[0..count-1] ascending and moves order[] alike; order[i] = i
// first when count >= 1; a negative count sorts |count| keys permuting the
// given order.
void cln_heap_sort_index_float(int count, float *keys, int *order);
void cln_heap_sort_index_uint(int count, std::uint32_t *keys, int *order);

struct cln_scored_list {
  std::int32_t maximum;
  std::int32_t capacity;
  std::int32_t length;
  std::int32_t *ids;
  float *scores;
};
void cln_scored_list_init(cln_scored_list *list, int count);
void cln_scored_list_reset(cln_scored_list *list, int count);
void cln_scored_list_push(cln_scored_list *list, int id, float score);
void cln_scored_list_free(cln_scored_list *list);

// A ring node: the next node (the head after the last one) and a tagged
// triangle edge. The ring head is a node whose `next` names the first node,
// or the head itself when the ring is empty.
struct cln_ring_node {
  cln_ring_node *next;
  std::uintptr_t link;
};
struct cln_ring_cursor {
  cln_ring_node *head;
  cln_ring_node *current;
  cln_ring_node *previous;
  Stl_Triangle *triangle;
  std::int32_t edge;
  Stl_Triangle *previousTriangle;
  std::int32_t previousEdge;
};
void cln_ring_cursor_start(cln_ring_cursor *cursor, cln_ring_node *ring);
void cln_ring_cursor_append(cln_ring_cursor *cursor, cln_ring_node *node, const Stl_Triedge &triedge);

// Solves a x = b (m right-hand sides) with full pivoting on 1-based row
// pointers: a becomes its inverse, b the solutions. 0 when solved, -1 for
// a singular matrix (a and b partly transformed) or n outside 1..19.
inline constexpr int kGaussJordanMax = 19;
int cln_gauss_jordan(double **a, int n, double **b, int m);

// One 64-bit word mixed (the finaliser of a split-mix generator).
inline std::uint64_t cln_mix64(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// User CPU time of the process in seconds.
double cln_cpu_seconds();

struct Stl_Timer {
  double start = 0;  // CPU microseconds at the last start
  double total = 0;  // accumulated seconds
  std::int32_t running = 0;

  Stl_Timer() { restart(); }
  void restart();
  void resume();
  void stop();
  double lap();
  // lap(), then "%s   %5.1f" with the name and the seconds into out.
  const char *report(const char *name, char *out, std::size_t size);
};

#endif
