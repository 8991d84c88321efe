/*
 * Sharp edges of a front are gathered into one record each, then chained into lines that share an
 * opening count. The pass over the faces collapses repeated edges into slots, and the angle step
 * fills one record per slot. The chaining pass takes those records with word3 still 0 and uses
 * that field first as a visited mark, then as line number, finally as the line's opening count. So
 * it must run once on fresh records. Vertex types are counted twice over, into the front's remap
 * and into the caller's array.
 */
#include "hybrid/kernel/normals/hyb_ridges.h"

#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "hybrid/kernel/containers/hyb_tables.h"
#include "quorvane/alloc.h"
#include "quorvane/status.h"

namespace {

// The records ending at each vertex, in record order (both ends).
struct incidence {
  // Records of vertex v occupy records[first[v]] up to, but excluding, records[first[v + 1]]. With
  // degrees 1, 2, 1 the offsets are 0, 1, 3, 4.
  std::vector<int> first;  // nbvert + 1 offsets
  std::vector<int> records;
  bool build(int nbvert, int count, const hyb_front_edge_record *r) {
    try {
      first.assign(static_cast<std::size_t>(nbvert) + 1, 0);
      records.assign(2 * static_cast<std::size_t>(count), 0);
    } catch (const std::bad_alloc &) {
      return false;
    }
    // Counting one place to the right lets the running sum below turn counts into start offsets in
    // place.
    for (int j = 0; j < count; ++j) ++first[static_cast<std::size_t>(r[j].v0) + 1], ++first[static_cast<std::size_t>(r[j].v1) + 1];
    for (int v = 0; v < nbvert; ++v) first[static_cast<std::size_t>(v) + 1] += first[static_cast<std::size_t>(v)];
    // Write cursors are a copy, since first must keep the offsets for degree() and at().
    std::vector<int> at(first.begin(), first.end() - 1);
    for (int j = 0; j < count; ++j) {
      records[static_cast<std::size_t>(at[static_cast<std::size_t>(r[j].v0)]++)] = j;
      records[static_cast<std::size_t>(at[static_cast<std::size_t>(r[j].v1)]++)] = j;
    }
    return true;
  }
  int degree(int v) const { return first[static_cast<std::size_t>(v) + 1] - first[static_cast<std::size_t>(v)]; }
  int at(int v, int i) const { return records[static_cast<std::size_t>(first[static_cast<std::size_t>(v)] + i)]; }
};

}  // namespace

hyb_front_edge_record *hyb_front_find_ridges(hyb_front *front, int *count_out, hyb_ridge_stats *stats) {
  *count_out = 0;
  const int nf = front->nbface;
  if (nf <= 0) return nullptr;
  // Both tables are released on every return path; only the records pass to the caller.
  std::unique_ptr<hyb_pair_set, void (*)(hyb_pair_set *)> keys(hyb_pair_set_new(2 * nf, 3 * nf), hyb_pair_set_free);
  std::unique_ptr<hyb_pair_multimap, void (*)(hyb_pair_multimap *)> faces(hyb_pair_multimap_new(3 * nf, 12 * nf),
                                                                          hyb_pair_multimap_free);
  if (!keys || !faces) return nullptr;
  for (int f = 0; f < nf; ++f) {
    const int n = hyb_face_is_triangle(front, f) ? 3 : 4;
    for (int k = 1; k <= n; ++k) {
      const int faceedge[2] = {f + 1, k};
      if (!hyb_front_sharp_edge(front, faceedge)) continue;
      // Slot k joins corners k % n and (k + 1) % n, counted from 0: in a triangle slot 1 is
      // corners 1-2, slot 2 is 2-0 and slot 3 is 0-1.
      const int *v = front->faces[f].v + kHybFaceVertex;
      const int slot = hyb_pair_set_insert(keys.get(), v[k % n], v[(k + 1) % n]);
      if (slot == 0 || hyb_pair_multimap_insert(faces.get(), slot, f + 1, k) == 0) return nullptr;
    }
  }
  const int count = keys->count;
  // One record is allocated even without ridges, so null here means failure and not an empty
  // result. The zero fill supplies the word3 of 0 that chaining relies on.
  auto *records = static_cast<hyb_front_edge_record *>(
      quorvane_calloc(static_cast<std::size_t>(count > 0 ? count : 1), sizeof(hyb_front_edge_record)));
  if (!records) return nullptr;
  hyb_front_edge_angles(front, keys.get(), faces.get(), records, &stats->min_angle, &stats->max_angle);
  hyb_front_count_opening_ridges(front, count, records);
  *count_out = count;
  return records;
}

int hyb_front_count_opening_ridges(hyb_front *front, int count, const hyb_front_edge_record *records) {
  // Whatever remap held before is lost.
  for (int v = 0; v < front->nbvert; ++v) front->verts[v].remap = 0;
  for (int j = 0; j < count; ++j)
    if (records[j].kind == 2) ++front->verts[records[j].v0].remap, ++front->verts[records[j].v1].remap;
  return 0;
}

int hyb_ridge_lines(const hyb_front *front, hyb_front_edge_record *records, int count, int *types,
                    hyb_ridge_stats *stats, double threshold) {
  // No threshold above 0 divides the angles into steps.
  if (!(threshold > 0)) return -1;
  incidence ends;
  if (!ends.build(front->nbvert, count, records)) return QUORVANE_STATUS_NOMEM;
  std::vector<int> stack, maxima;
  // Numbers start above nbrefs, so subtracting nbrefs + 1 gives the index into maxima.
  int next = front->nbrefs + 1;
  try {
    for (int j = 0; j < count; ++j) {
      if (records[j].word3 != 0) continue;
      // A chain goes on through every vertex that ends exactly two ridges.
      stack.assign(1, j);
      while (!stack.empty()) {
        const int r = stack.back();
        stack.pop_back();
        // A record can be pushed from both ends, and a closed chain comes back to its start; this
        // check ends the walk.
        if (records[r].word3 != 0) continue;
        records[r].word3 = next;
        for (const int v : {records[r].v0, records[r].v1}) {
          // Degree counts both kinds, so a line can mix opening and closing edges.
          if (ends.degree(v) != 2) continue;
          const int other = ends.at(v, 0) == r ? ends.at(v, 1) : ends.at(v, 0);
          // A record with both ends at the same vertex would find itself here.
          if (other != r) stack.push_back(other);
        }
      }
      ++next;
    }
    stats->line_count = next - front->nbrefs - 1;
    maxima.assign(static_cast<std::size_t>(stats->line_count), 0);
  } catch (const std::bad_alloc &) {
    return QUORVANE_STATUS_NOMEM;
  }
  for (int j = 0; j < count; ++j) {
    if (records[j].kind != 2) continue;
    const double q = std::trunc(records[j].angle / threshold);
    // With threshold 60, an angle of 130 gives q = 2 and one extra normal, while 100 gives q = 1
    // and none. The cap keeps the cast within int for tiny thresholds.
    const int extra = q >= 1 ? static_cast<int>(std::fmin(q, 1e9)) - 1 : 0;
    int &m = maxima[static_cast<std::size_t>(records[j].word3 - front->nbrefs - 1)];
    if (extra > m) m = extra;
  }
  // Only now may line numbers be overwritten, as the loop above still needed them to find each
  // record's line.
  for (int j = 0; j < count; ++j) records[j].word3 = maxima[static_cast<std::size_t>(records[j].word3 - front->nbrefs - 1)];
  stats->opening_lines = 0;
  for (const int m : maxima) stats->opening_lines += m > 0;
  stats->closed_lines = stats->line_count - stats->opening_lines;
  for (int j = 0; j < count; ++j)
    if (records[j].kind == 2) ++types[records[j].v0], ++types[records[j].v1];
  stats->opening_corners = 0;
  for (int v = 0; v < front->nbvert; ++v) stats->opening_corners += types[v] >= 3;
  return 0;
}
