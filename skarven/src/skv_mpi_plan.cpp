// The arithmetic of the message-passing run: who bisects what and sends
// which half where, and how far rank 0's progress has come.

#include "skarven/src/skv_mpi_plan.h"

int skv_mpi_level_count(int processes) {
  if (processes < 1) return -1;
  int levels = 0;
  for (long long reach = 1; reach < processes; reach *= 2) ++levels;
  return levels;
}

int skv_mpi_process_range(int rank, int processes, int *first, int *last) {
  if (processes < 1 || rank < 0 || rank >= processes) return -1;
  int lo = 1, hi = processes, level = 1;
  while (lo != rank + 1) {
    const int mid = lo + (hi - lo) / 2;
    ++level;
    if (mid < rank + 1) lo = mid + 1;
    else hi = mid;
  }
  if (first) *first = lo;
  if (last) *last = hi;
  return level;
}

int skv_mpi_plan_handovers(int first, int last, skv_mpi_handover *out, int capacity) {
  int count = 0;
  while (last > first) {
    const int mid = first + (last - first) / 2;
    if (out && count < capacity) out[count] = skv_mpi_handover{mid + 1, last, mid};
    ++count;
    last = mid;
  }
  return count;
}

double skv_mpi_split_progress(int d, int levels) { return levels > 0 ? 20.0 * d / levels : 20.0; }
