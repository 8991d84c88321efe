#ifndef QV_TETRA_TET_SEGMENT_PIPE_H
#define QV_TETRA_TET_SEGMENT_PIPE_H

// Following the straight segment between two vertices through the mesh:
// where the chain of crossed elements (the pipe) starts at the first
// vertex, and how the segment leaves one element of it. Orientation
// values are canonical (tet_orient.h); GAMMA (CHANGE) is the relative
// tolerance that tells a face crossing from a pass next to an edge or a
// vertex. Nothing here changes the mesh: only MARK, the stamp and the
// outputs are written. Arrays as in tet_shell.h.

#include "tetra/kernel/state/state_fields.h"
#include "tetra/kernel/state/tet_status_word.h"

namespace qv::tetra {

inline constexpr std::string_view kPipeStart = "TUYDEB";
inline constexpr std::string_view kPipeTwo = "TUYAU2";
inline constexpr std::string_view kPipeShell = "COQUIL";
inline constexpr std::string_view kPipeLost = "1CONNU";

// From VELEM(P1), through the elements around P1, to the one whose corner
// at P1 holds the segment SEG = (P1, P2); n := 0 first.
//  EXISTE  an element reached holds P2;
//  1CONNU  an element reached lacks P1 (tables inconsistent);
//  COQUIL  the segment passes within GAMMA of the edge PAIR of the far
//          face: L(1..n) its shell (n = 0 when open or over CAPACITY);
//  TUYDEB  it crosses the far face, opposite slot PAIR(1): L = (e, the
//          element across), n = 2; n = 0 when there is none;
//  TUYAU2  the same, and the element across holds P2.
void tet_pipe_start(const kint &k, const kint *ELEM, const kint *NEIG, const double *COOR, const kint *SEG,
                    kint *L, kint &n, const kint &CAPACITY, const kint *VELEM, kstatus &STATE, kint *PAIR,
                    kint *MARK, kint &STAMP);

// One step of the pipe: U = TRIPLE(2) entered from TRIPLE(1). KIND:
//  'F' the segment leaves U through the inside of its face INDEX into
//      TRIPLE(3);
//  'A' it leaves next to an edge: TRIPLE(1..2) := the edge, TRIPLE(3) := U;
//  'R' neither (no entry face, no exit face, or a vertex: INDEX := its
//      position 1..3 in the exit face, 0 for none). A clear pass through a
//      vertex numbered up to NPOLD other than P2 sets CODERR 3107, LERROR
//      and INDERR(1..3) = (vertex, P1, P2).
void tet_pipe_step(const kint &k, const kint *ELEM, const kint *NEIG, const double *COOR, const kint &NPOLD,
                   const kint *SEG, kint *TRIPLE, char &KIND, kint &INDEX);

}  // namespace qv::tetra

#endif
