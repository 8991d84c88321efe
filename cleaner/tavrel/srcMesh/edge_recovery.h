#ifndef QV_CLEANER_TAVREL_EDGE_RECOVERY_H
#define QV_CLEANER_TAVREL_EDGE_RECOVERY_H

// Recovery of a missing edge (p1, p2) by diagonal swaps, one crossed side
// at a time from either end: the pair of triangles whose common side the
// segment crosses next to an end (pm_find_crossed_pair), and the walk that
// swaps a side near the segment when that pair's quadrilateral is not
// convex (pm_unlock_crossed_edge). The loop itself is
// pm_force_edge_by_swaps (insertion.h).

#include "cleaner/tavrel/srcMesh/insertion.h"

namespace tavrel {

// From t (holding p1 or p2): res 1 when p1 and p2 are joined, 0 with the
// pair (t1, t2) whose common side the segment leaves the end's star by,
// -1 when there is none (p2 inside the star, a blocked walk). At most nt
// steps around an end.
void pm_find_crossed_pair(const pm_triangulation &T, word p1, word p2, word t, word &t1, word &t2, word &res);

// The pair (t1, t2) located from end pa could not be swapped: walks from it
// through the triangles the line (pair[0], pair[1]) separates and swaps the
// first side it can (threshold eps). res 0 after a swap (both circles
// updated), 1 otherwise; pa ends as pair[0]. The walk takes at most as
// many steps as there are triangles. Uses T.mark as visit counters.
void pm_unlock_crossed_edge(pm_triangulation &T, word t1, word t2, word &pa, const word pair[2], double eps,
                            word &res);

}  // namespace tavrel

#endif
