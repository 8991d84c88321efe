/*
 * Carries out a chosen re-triangulation of the shell of four, five or six elements around EDGE.
 * The routines gather the shell L into a local ring::Shell, look up the triangles of the
 * configuration and write the new elements with their neighbours and vertex entries. A ring of n
 * points has n - 2 triangles, each joined to both edge ends, so 4, 5 and 6 elements become 4, 6
 * and 8.
 */
#include "tet_swap_update.h"

#include "tet_ring_surgery.h"

namespace qv::tetra {
namespace {

void update6(const kint *L, kint config, kint first, kint last, const kint *EDGE, kint *ELEM, kint *NEIG,
             kint &NE, kint *VELEM) {
  ring::Shell sh;
  ring::gather_recorded(ELEM, NEIG, L, 6, EDGE[0], EDGE[1], sh);
  // A code outside the caller's range falls back to the first of that range: the central routine
  // given 3 uses 7.
  const ring::Config6 &c = ring::ring6(config >= first && config <= last ? config : first);
  ring::write_triangles(sh, c.t, c.start, ELEM, NEIG, VELEM, NE);
}

}  // namespace

void tet_swap_update_4_4(const kint &, const kint *L, const kint &CONFIG, const kint *EDGE, kint *ELEM,
                         kint *NEIG, kint *VELEM) {
  ring::Shell sh;
  if (!ring::gather(ELEM, NEIG, L, 4, EDGE[0], EDGE[1], sh)) return;
  // Four elements replace four, so the count handed to the writer is a local throwaway and the
  // caller needs no NE.
  kint ne = 0;
  ring::write(sh, ring::ring4(CONFIG), 4, 1, ELEM, NEIG, VELEM, ne);
}

void tet_swap_update_5_6(const kint &, const kint *L, const kint &CONFIG, const kint *EDGE, kint *ELEM,
                         kint *NEIG, kint &NE, kint *VELEM) {
  ring::Shell sh;
  // A failed gather returns before the write, with NE unchanged.
  if (!ring::gather(ELEM, NEIG, L, 5, EDGE[0], EDGE[1], sh)) return;
  const ring::Config5 &c = ring::ring5(CONFIG);
  ring::write_triangles(sh, c.t, c.start, ELEM, NEIG, VELEM, NE);
}

void tet_swap_update_6_8_fan(const kint &, const kint *L, const kint &CONFIG, const kint *EDGE, kint *ELEM,
                             kint *NEIG, kint &NE, kint *VELEM) {
  update6(L, CONFIG, 1, 6, EDGE, ELEM, NEIG, NE, VELEM);
}

void tet_swap_update_6_8_central(const kint &, const kint *L, const kint &CONFIG, const kint *EDGE,
                                 kint *ELEM, kint *NEIG, kint &NE, kint *VELEM) {
  update6(L, CONFIG, 7, 8, EDGE, ELEM, NEIG, NE, VELEM);
}

void tet_swap_update_6_8_zigzag_a(const kint &, const kint *L, const kint &CONFIG, const kint *EDGE,
                                  kint *ELEM, kint *NEIG, kint &NE, kint *VELEM) {
  update6(L, CONFIG, 9, 11, EDGE, ELEM, NEIG, NE, VELEM);
}

void tet_swap_update_6_8_zigzag_b(const kint &, const kint *L, const kint &CONFIG, const kint *EDGE,
                                  kint *ELEM, kint *NEIG, kint &NE, kint *VELEM) {
  update6(L, CONFIG, 12, 14, EDGE, ELEM, NEIG, NE, VELEM);
}

}  // namespace qv::tetra
