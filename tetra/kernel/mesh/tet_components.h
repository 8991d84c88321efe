#ifndef QV_TETRA_TET_COMPONENTS_H
#define QV_TETRA_TET_COMPONENTS_H

// Regions of the mesh told apart by the input's boundary triangles: a fill
// walks from element to element through faces that are neither without
// neighbour nor in the boundary face hash (FENT, FHEAD). MARK(0..NE) holds
// -1 for an element not reached yet, else the region that reached it;
// STACK holds two words per element (element, last face tried), so the
// fill never recurses. Arguments named UNUSED are not read.

#include <vector>

#include "tetra/kernel/state/state_fields.h"
#include "tetra/kernel/mesh/tet_hash_lookup.h"

namespace qv::tetra {

// A region the caller names by one of its boundary triangles: the region on
// the side SIDE (+1 the side the normal of CORNERS points to, -1 the other).
struct tet_named_region {
  kint corners[3];
  kint side;
};

// The regions named for slot K's component searches until set again (an
// empty list forgets them). Sessions on other slots are not affected.
void tet_set_named_regions(const kint &k, std::vector<tet_named_region> regions);
std::vector<tet_named_region> tet_named_regions(const kint &k);

// What an inner-component removal keeps: components holding an element on
// the named side of one of REGIONS (vertex coordinates COOR, 3 a vertex).
struct tet_kept_components {
  const tet_named_region *regions = nullptr;
  kint count = 0;
  const double *COOR = nullptr;
};

// How a fill tells a wall: LOOKUP finds (IF1, IF2, IF3) in FENT / FHEAD,
// whose heads are indexed by the vertex sum (1..NNP3) when HEAD_COUNT is 0,
// else by the sum modulo HEAD_COUNT (from 0). TRACE names the fill in the
// classification's trace.
struct tet_wall_test {
  tet_hash_lookup_fn lookup = tet_face_hash_lookup;
  kint head_count = 0;
  const char *trace = "marcom";
};

// Fills the region of START with mark M; returns the first element still
// unreached behind a boundary triangle (0 when none is left).
kint tet_flood_component(const kint &k, kint *ELEM, kint *NEIG, kint *STACK, kint *MARK, const kint *UNUSED6,
                         const kint *FENT, const kint *FHEAD, const kint *UNUSED9, const kint *UNUSED10,
                         kint &START, const kint &M, const tet_wall_test &WALL = {});
// The same, COUNT := the elements reached.
kint tet_flood_count_subdomain(const kint &k, kint *ELEM, kint *NEIG, kint *STACK, kint *MARK,
                               const kint *UNUSED6, const kint *UNUSED7, const kint *FENT, const kint *FHEAD,
                               const kint *UNUSED10, const kint *UNUSED11, kint &START, const kint &M,
                               kint &COUNT);
// The same, writing M into NEIG(1, e) of every element reached and the
// first wall face met into SEEDS(1..3, M), less OFFSET.
kint tet_flood_subdomain(const kint &k, kint *ELEM, kint *NEIG, kint *STACK, kint *MARK, kint *SEEDS,
                         const kint &OFFSET, const kint *UNUSED8, const kint *FENT, const kint *FHEAD,
                         const kint *UNUSED11, const kint *UNUSED12, kint &START, const kint &M, kint &COUNT,
                         const tet_wall_test &WALL = {});

// Classifies the elements after boundary recovery from START (an element of
// vertex 1): the outer region and the components removed by MODE (0 every
// inner component, -1 none, 1 read as -1, other: component 2 when it is the
// last) get their first vertex negated; MODE 0 spares the inner components
// KEEP names. MODE := the number of components; FLAG := 1 when nothing is
// kept (3101). START 0: 3100.
void rchfr3(const kint &k, kint *STACK, kint *MARK, kint *ELEM, kint *NEIG, const kint *UNUSED6,
            const kint &NE, const kint &START, const kint *UNUSED9, const kint *FENT, const kint *FHEAD,
            const kint *UNUSED12, const kint *UNUSED13, kint &MODE, kint &FLAG, const tet_wall_test &WALL = {},
            const tet_kept_components &KEEP = {});

// Numbers the regions from the first vertex above OFFSET that has an
// element: NEIG(1, e) := the region of e, SEEDS(1..3, n) := a wall face of
// region n, NSD := the region count (in: the component count). 3109 when
// no vertex has an element; 3123 (reported) past SEEDS' CAPACITY.
void tet_identify_subdomains(const kint &k, kint *STACK, kint *MARK, kint *VELEM, kint *ELEM, kint *NEIG,
                             const kint *UNUSED7, kint &NE, const kint &NP, kint *SEEDS, const kint &CAPACITY,
                             const kint &OFFSET, const kint *FENT, const kint *FHEAD, const kint *UNUSED15,
                             const kint *UNUSED16, kint &NSD);
// The numbering of tet_identify_subdomains over the walls WALL, started
// only from the element of vertex OFFSET + 1 (3109 when it has none) and
// stopped past CAPACITY regions (STOPPED 1): NSD := the regions numbered.
void tet_number_subdomains(const kint &k, kint *STACK, kint *MARK, const kint *VELEM, kint *ELEM, kint *NEIG,
                           const kint &NE, kint *SEEDS, const kint &CAPACITY, const kint &OFFSET, const kint *FENT,
                           const kint *FHEAD, const tet_wall_test &WALL, kint &NSD, kint &STOPPED);
// The region count alone; nothing but the marks is written.
void tet_count_subdomains(const kint &k, kint *STACK, kint *MARK, kint *VELEM, kint *ELEM, kint *NEIG,
                          const kint *UNUSED7, const kint &NE, const kint &NP, const kint &OFFSET,
                          const kint *FENT, const kint *FHEAD, const kint *UNUSED14, const kint *UNUSED15,
                          kint &COUNT);

}  // namespace qv::tetra

#endif
