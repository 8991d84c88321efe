#ifndef QV_VOLUME_PROGRAM_INPUT_H
#define QV_VOLUME_PROGRAM_INPUT_H

// What every volume meshing program refuses before it meshes, said the same
// way by all of them: a surface with duplicated triangles (and, through
// output_path.h, an output that is the input file itself).

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "common/support/output_path.h"

namespace qv {

struct duplicated_triangles {
  long count = 0;    // triangles with the vertices of an earlier one
  int triangle = 0;  // the first copy in file order (1-based)
  int copy_of = 0;   // the earlier triangle it repeats
};

// Triangles with the same three vertices, in any order. CORNERS(i, v)
// fills v[3] with triangle i's vertices (i from 1 to N) and says whether it
// could; a triangle it cannot read is skipped.
template <class Corners>
duplicated_triangles find_duplicated_triangles(int n, Corners &&corners) {
  struct Entry {
    std::array<int, 3> vertices;
    int triangle;
  };
  std::vector<Entry> entries;
  entries.reserve(static_cast<std::size_t>(std::max(n, 0)));
  for (int i = 1; i <= n; ++i) {
    int v[3] = {0, 0, 0};
    if (!corners(i, v)) continue;
    std::array<int, 3> sorted{v[0], v[1], v[2]};
    std::sort(sorted.begin(), sorted.end());
    entries.push_back({sorted, i});
  }
  std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
    return a.vertices != b.vertices ? a.vertices < b.vertices : a.triangle < b.triangle;
  });
  duplicated_triangles found;
  for (std::size_t i = 1; i < entries.size(); ++i) {
    if (entries[i].vertices != entries[i - 1].vertices) continue;
    ++found.count;
    // The pair reported is the one whose copy comes first in the file.
    std::size_t j = i - 1;
    while (j > 0 && entries[j - 1].vertices == entries[i].vertices) --j;
    if (found.triangle == 0 || entries[i].triangle < found.triangle) {
      found.triangle = entries[i].triangle;
      found.copy_of = entries[j].triangle;
    }
  }
  return found;
}

// The refusal of a surface with duplicated triangles, on standard error.
inline void print_duplicated_triangles(const char *program, const duplicated_triangles &found) {
  std::fprintf(stderr,
               "%s: the surface has %ld duplicated triangle%s (triangle %d has the vertices of triangle %d); "
               "qv-clean removes them\n",
               program, found.count, found.count == 1 ? "" : "s", found.triangle, found.copy_of);
}

}  // namespace qv

#endif
