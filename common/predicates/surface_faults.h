#ifndef QV_SURFACE_FAULTS_H
#define QV_SURFACE_FAULTS_H

// The faults of a closed triangulated surface that a volume mesher cannot
// fill correctly, each found with the entities that show it: sides of one
// triangle only, neighbours oriented against each other, triangles that
// cross, triangles with two corners at one place or all three on one
// line, vertices at the same place. Numbers are 1-based, as the mesh's.

#include <cstddef>

namespace qv {

struct surface_faults {
  long open = 0;             // sides used by one triangle only
  int open_side[2] = {};     // the vertices of the first such side (lower first)
  long nonmanifold = 0;      // sides used by three or more triangles
  long against = 0;          // edges whose two triangles run it the same way
  int against_pair[2] = {};  // the first such pair of triangles
  long crossing = 0;         // pairs of triangles that cross
  int crossing_pair[2] = {};
  long collapsed = 0;        // triangles with two distinct corners at one place
  int collapsed_triangle = 0;  // the first such triangle
  int collapsed_pair[2] = {};  // and those two corners
  long flat = 0;             // triangles of three distinct places on one line (no area)
  int flat_triangle = 0;     // the first such triangle
  long doubled = 0;          // vertices at the place of an earlier one
  int doubled_pair[2] = {};  // the first such vertex (second) and the earlier one
  bool complete = true;      // false when memory ran out: counts are partial
};

// What to look for: everything, or the sides and the vertices' places only
// (no search for crossing or collapsed triangles, for a mesher that finds
// those itself).
enum class surface_fault_search { all, sides_and_places };

// xyz: 3 nv coordinates (vertex i at 3 (i - 1)); corners: 3 nt 1-based
// vertex numbers, each in [1, nv]. Degenerate triangles are skipped in the
// crossing search. Vertices at one place are found by hashing their
// coordinates, in time proportional to their number.
surface_faults find_surface_faults(const double *xyz, int nv, const int *corners, int nt,
                                   surface_fault_search search = surface_fault_search::all);

}  // namespace qv

#endif
