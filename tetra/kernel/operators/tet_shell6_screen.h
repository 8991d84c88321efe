#ifndef QV_TETRA_TET_SHELL6_SCREEN_H
#define QV_TETRA_TET_SHELL6_SCREEN_H

// The six-element shell of an edge AB re-triangulated six to eight: the
// hexagon of its ring P1..P6 is cut into four triangles, each joined to A
// and to B. The twenty triangles and fourteen configurations are numbered
// once here for every routine that scores or performs that move.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// Triangle t (1..20) as ring positions.
inline constexpr kint kShell6Triangles[20][3] = {
    {1, 5, 6}, {1, 2, 3}, {1, 3, 4}, {1, 4, 5}, {1, 2, 6}, {2, 3, 4}, {2, 5, 6}, {2, 4, 5}, {1, 3, 6}, {3, 5, 6},
    {3, 4, 5}, {1, 4, 6}, {1, 2, 4}, {4, 5, 6}, {2, 3, 5}, {1, 2, 5}, {2, 3, 6}, {3, 4, 6}, {1, 3, 5}, {2, 4, 6}};

// Configuration m (1..14) as its four triangles, in visiting order.
inline constexpr kint kShell6Configurations[14][4] = {
    {1, 4, 2, 3},   {5, 8, 6, 7},   {9, 11, 2, 10}, {12, 14, 6, 13}, {1, 11, 15, 16}, {5, 14, 17, 18}, {1, 11, 2, 19},
    {5, 14, 6, 20}, {1, 4, 6, 13},  {5, 11, 15, 7}, {9, 14, 2, 18},  {1, 8, 6, 16},   {5, 11, 17, 10}, {12, 14, 2, 3}};

// Opens a six-to-eight evaluation of the shell (A, B, Pi, Pi+1), i = 1..6,
// positively oriented: fills EST68L, EST681..3 with A, B - A and Pi - A,
// tests the four triangles on the ring edge P6-P1 (WOL1/WOL2 and, for the
// plain screen, the normals W1..W3) and flags in REJETT the configurations
// they forbid. Returns the shell's smallest quality Q when it is worth the
// work (Q <= REFUS), 100 when it is not or when no configuration is left.
// The plain screen measures D / (Lmax N); the rebalancing one D / S^(3/2)
// and also returns 100 when the six volumes are within a factor 1.75.
double tet_shell6_screen(const kint &k, const double *COOR, const kint &A, const kint &B, const kint *RING);
double tet_shell6_rebalance_screen(const kint &k, const double *COOR, const kint &A, const kint &B,
                                   const kint *RING);

// The second screening of the rebalancing, after
// tet_shell6_rebalance_screen: the EST68U vectors, WOL1/WOL2 of the sixteen
// triangles off the ring edge P6-P1 and the REJETT flags of the
// configurations holding an invalid one (below EPS). FLAG := the last
// configuration left, 0 when none is: the bound tet_shell6_rebalance_pick
// takes.
void tet_pattern_search_step_c(const kint &k, kint &FLAG);
// The same after tet_shell6_screen, also keeping each triangle's normal
// (W1..W3) for tet_eval_shell6_removal.
void tet_shell6_valid_triangulations(const kint &k, kint &FLAG);

}  // namespace qv::tetra

#endif
