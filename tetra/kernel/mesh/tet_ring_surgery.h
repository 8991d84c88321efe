#ifndef QV_TETRA_TET_RING_SURGERY_H
#define QV_TETRA_TET_RING_SURGERY_H

// One surgery for every re-triangulation of an edge's shell: the n old
// elements S1..Sn around (a, b) are replaced by 2(n - 2) new elements, given
// as rows over the ring, written into the old slots from a starting one and
// then into NE + 1, NE + 2. Links between new elements are found from their
// faces, links to the outside come from the outer neighbours Aj (across
// (rj, a, rj+1)) and Bj (across (rj, b, rj+1)), whose own entries are
// redirected by face, so a neighbour touching the shell twice is safe.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra::ring {

inline constexpr int kMaxRing = 6;
// Codes of a new element's row: a, b, or ring position 1..n.
inline constexpr int kA = 100, kB = 101;

struct Shell {
  int n = 0;
  kint a = 0, b = 0;
  kint r[kMaxRing];        // r1..rn at [0..n-1]
  kint s[kMaxRing];        // Sj = (rj, a, b, rj+1)
  kint outer_a[kMaxRing];  // Aj
  kint outer_b[kMaxRing];  // Bj
};

// A triangle (apex; left, right) of ring positions.
struct Triangle {
  int apex, left, right;
};

// The shell of a list of either direction, rows of any order; false when an
// element lacks a or b.
bool gather(const kint *ELEM, const kint *NEIG, const kint *L, int n, kint a, kint b, Shell &sh);
// The shell of six prepared by tet_shell6_record_ring: L in turning order,
// slot 1 the ring vertex, NEIG slots 2 and 3 the outer neighbours.
void gather_recorded(const kint *ELEM, const kint *NEIG, const kint *L, int n, kint a, kint b, Shell &sh);

// Writes the new elements (rows of codes) into the slots from position
// `start` on, then NE + 1...; links them, redirects the outer neighbours,
// points VELEM of every vertex to a new element and raises NE. The new
// element numbers go to NEW_IDS (2(n - 2) entries) when given.
void write(const Shell &sh, const int (*rows)[4], int count, int start, kint *ELEM, kint *NEIG, kint *VELEM,
           kint &NE, kint *NEW_IDS = nullptr);
// The same for triangles: each gives (left, apex, right, a) and
// (b, left, apex, right).
void write_triangles(const Shell &sh, const Triangle *triangles, int start, kint *ELEM, kint *NEIG,
                     kint *VELEM, kint &NE, kint *NEW_IDS = nullptr);

// Triangulations of the rings of 5 (fans, 1..5) and 6 (1..14): start slot
// and triangles.
struct Config5 {
  int start;
  Triangle t[3];
};
struct Config6 {
  int start;
  Triangle t[4];
};
const Config5 &ring5(kint configuration);
const Config6 &ring6(kint configuration);
// The four rows of the ring of 4 for configuration 1 (diagonal r1-r3) or 2.
const int (*ring4(kint configuration))[4];

}  // namespace qv::tetra::ring

#endif
