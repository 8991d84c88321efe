/*
 * Sorts keys with their indices, keeps bounded id and score lists, appends to circular rings,
 * solves small linear systems and measures CPU time. These groups share no state: each works on
 * what its caller passes in. A scored list is set up by init before reset or push, since reset
 * reads its pointers and capacity. A ring cursor needs a head before it can append. The timer
 * methods all rest on one clock, the user CPU time of the process, so time spent waiting does not
 * count.
 */
#include "cleaner/kernel/mesh/tools.h"

#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <utility>

#include "cleaner/kernel/base/cln_error.h"
#include "cleaner/kernel/mesh/records.h"
#include "quorvane/alloc.h"

namespace {

// Needs both subtrees of root to be max-heaps already; end is the last index, inclusive. Each swap
// is made in order too, so an index stays with its key.
template <class Key>
void sift_down(Key *keys, int *order, int root, int end) {
  for (;;) {
    int child = 2 * root + 1;
    if (child > end) return;
    if (child < end && keys[child] < keys[child + 1]) ++child;  // the left child wins ties
    if (!(keys[root] < keys[child])) return;
    std::swap(keys[root], keys[child]);
    std::swap(order[root], order[child]);
    root = child;
  }
}

// Sorts ascending. A positive count first numbers order from 0; a negative one sorts -count
// entries and carries the caller's order along. Keys {3, 1, 2} give order {1, 2, 0}. Equal keys
// may change places: {5, 5} gives {1, 0}.
template <class Key>
void heap_sort(int count, Key *keys, int *order) {
  if (count >= 1)
    for (int i = 0; i < count; ++i) order[i] = i;
  const int n = count < 0 ? -count : count;
  if (n < 2) return;
  // Starts at the last node with a child: for n = 5 that is 1, whose children are 3 and 4.
  for (int i = n / 2 - 1; i >= 0; --i) sift_down(keys, order, i, n - 1);
  for (int end = n - 1; end > 0; --end) {
    std::swap(keys[0], keys[end]);
    std::swap(order[0], order[end]);
    sift_down(keys, order, 0, end - 1);
  }
}

// Does not free earlier arrays, so reset does it first. On failure the list is emptied before
// raising, which leaves no freed pointer in it.
void scored_arrays(cln_scored_list *list, int capacity) {
  const auto entries = static_cast<std::size_t>(capacity) + 10;
  auto *ids = static_cast<std::int32_t *>(quorvane_malloc(entries * sizeof(std::int32_t)));
  auto *scores = static_cast<float *>(quorvane_malloc(entries * sizeof(float)));
  if (!ids || !scores) {
    quorvane_free(ids);
    quorvane_free(scores);
    list->ids = nullptr, list->scores = nullptr, list->capacity = 0, list->maximum = 0;
    cln_raise(kClnNoMemory);
  }
  list->ids = ids, list->scores = scores, list->capacity = capacity;
}

void scored_clear(cln_scored_list *list, int count) {
  for (int i = 0; i < count && i < list->capacity + 10; ++i) list->ids[i] = -1, list->scores[i] = 0;
}

}  // namespace

void cln_heap_sort_index_float(int count, float *keys, int *order) { heap_sort(count, keys, order); }
void cln_heap_sort_index_uint(int count, std::uint32_t *keys, int *order) { heap_sort(count, keys, order); }

// Overwrites the pointers without freeing them. A count of 3 gives capacity 10, yet maximum 3
// still limits the pushes.
void cln_scored_list_init(cln_scored_list *list, int count) {
  if (count < 0) count = 0;
  list->length = 0;
  list->maximum = count;
  scored_arrays(list, count < 11 ? 10 : count);
  list->maximum = count;
  scored_clear(list, count);
}

// Old entries are not kept. The arrays are reused when count fits, and capacity never shrinks
// here.
void cln_scored_list_reset(cln_scored_list *list, int count) {
  if (count < 0) count = 0;
  list->length = 0;
  list->maximum = count;
  if (count > list->capacity || !list->ids) {
    quorvane_free(list->ids);
    quorvane_free(list->scores);
    scored_arrays(list, count);
    list->maximum = count;
  }
  scored_clear(list, count);
}

// An entry beyond maximum is dropped silently.
void cln_scored_list_push(cln_scored_list *list, int id, float score) {
  if (list->length >= list->maximum || list->length >= list->capacity + 10) return;
  list->ids[list->length] = id;
  list->scores[list->length] = score;
  ++list->length;
}

void cln_scored_list_free(cln_scored_list *list) {
  quorvane_free(list->ids);
  quorvane_free(list->scores);
  list->ids = nullptr, list->scores = nullptr;
  list->capacity = list->maximum = list->length = 0;
}

// For an empty ring only head is set.
void cln_ring_cursor_start(cln_ring_cursor *cursor, cln_ring_node *ring) {
  cursor->head = ring;
  if (!ring || ring->next == ring || !ring->next) return;
  cursor->current = ring->next;
  cursor->triangle = cursor->previousTriangle = cln_link_triangle(ring->next->link);
  cursor->edge = cursor->previousEdge = cln_link_edge(ring->next->link);
}

void cln_ring_cursor_append(cln_ring_cursor *cursor, cln_ring_node *node, const Stl_Triedge &triedge) {
  cln_ring_node *head = cursor->head;
  node->next = head;
  node->link = triedge.tagged();
  if (triedge.triangle) triedge.triangle->workLink = node;
  if (head->next == head || !head->next) {
    head->next = node;
  } else {
    // The cursor's node is used when it is still the last one, which saves walking the ring at
    // each append.
    cln_ring_node *last = cursor->current && cursor->current->next == head ? cursor->current : head->next;
    Stl_LoopGuard guard(1 << 30, 1000);
    while (last->next != head && guard.step(last)) last = last->next;
    last->next = node;
  }
  cursor->current = node;
  cursor->triangle = triedge.triangle;
  cursor->edge = triedge.edge;
}

int cln_gauss_jordan(double **a, int n, double **b, int m) {
  if (n < 1 || n > kGaussJordanMax) return -1;
  int indxc[kGaussJordanMax + 1], indxr[kGaussJordanMax + 1], ipiv[kGaussJordanMax + 1];
  for (int j = 1; j <= n; ++j) ipiv[j] = 0;
  for (int i = 1; i <= n; ++i) {
    double big = 0;
    int irow = 0, icol = 0;
    for (int j = 1; j <= n; ++j) {
      if (ipiv[j] == 1) continue;
      for (int k = 1; k <= n; ++k) {
        if (ipiv[k] == 0) {
          // With >=, a remainder of zeros still picks a column, and the zero pivot test below
          // rejects it.
          if (std::fabs(a[j][k]) >= big) big = std::fabs(a[j][k]), irow = j, icol = k;
        } else if (ipiv[k] > 1) {
          return -1;
        }
      }
    }
    if (icol == 0) return -1;
    if (++ipiv[icol] > 1) return -1;
    if (irow != icol) {
      for (int l = 1; l <= n; ++l) std::swap(a[irow][l], a[icol][l]);
      for (int l = 1; l <= m; ++l) std::swap(b[irow][l], b[icol][l]);
    }
    indxr[i] = irow, indxc[i] = icol;
    if (a[icol][icol] == 0) return -1;
    const double pivinv = 1.0 / a[icol][icol];
    // The inverse is built in place: the identity's entry goes in before the row is scaled.
    a[icol][icol] = 1;
    for (int l = 1; l <= n; ++l) a[icol][l] *= pivinv;
    for (int l = 1; l <= m; ++l) b[icol][l] *= pivinv;
    for (int ll = 1; ll <= n; ++ll) {
      if (ll == icol) continue;
      const double dum = a[ll][icol];
      a[ll][icol] = 0;
      for (int l = 1; l <= n; ++l) a[ll][l] -= a[icol][l] * dum;
      for (int l = 1; l <= m; ++l) b[ll][l] -= b[icol][l] * dum;
    }
  }
  // Row swaps in a appear as column swaps in its inverse, so they are undone in reverse order.
  for (int l = n; l >= 1; --l)
    if (indxr[l] != indxc[l])
      for (int k = 1; k <= n; ++k) std::swap(a[k][indxr[l]], a[k][indxc[l]]);
  return 0;
}

double cln_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec) + static_cast<double>(usage.ru_utime.tv_usec) * 1e-6;
}

static double now_microseconds() { return cln_cpu_seconds() * 1e6; }

void Stl_Timer::restart() {
  start = now_microseconds();
  total = 0;
  running = -1;
}

// A running timer keeps its start, so no elapsed time is lost.
void Stl_Timer::resume() {
  if (!running) start = now_microseconds();
  running = -1;
}

void Stl_Timer::stop() {
  if (running) {
    const double now = now_microseconds();
    total += (now - start) / 1e6;
    start = now;
  }
  running = 0;
}

// Returns the seconds gathered since the last lap or restart and zeroes them; a running timer goes
// on running.
double Stl_Timer::lap() {
  if (running) {
    const double now = now_microseconds();
    total += (now - start) / 1e6;
    start = now;
  }
  const double seconds = total;
  total = 0;
  return seconds;
}

// Takes a lap, so the total is zeroed even when out is null.
const char *Stl_Timer::report(const char *name, char *out, std::size_t size) {
  const double seconds = lap();
  if (out && size) std::snprintf(out, size, "%s   %5.1f", name ? name : "", seconds);
  return out;
}
