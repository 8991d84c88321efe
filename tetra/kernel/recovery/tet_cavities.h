#ifndef QV_TETRA_TET_CAVITIES_H
#define QV_TETRA_TET_CAVITIES_H

// Cavities through which the pipe recovery forces a point onto a missing
// boundary edge: grown from a pipe base (cavtuy: "cavity of a pipe", tuyau)
// or from the edge's shell (cavcor: "cavity of a shell", coquille), made
// star-shaped, checked and re-meshed from the point (cavmis: "cavity put
// in"), and the two drivers that try ever larger cavities (ct6tet: a base
// of two or three elements, ctquep: a shell, with the weighted split as
// last resort). kr6tet ("six elements") moves a point on the face between
// two elements until the six elements it makes with them are positive.
//
// Arrays are flat and numbered from 1: ELEM, NEIG four words per element
// (NEIG slot i across the face opposite vertex i, 0 none), COOR three reals
// per vertex, VELEM one element per vertex, MARK one stamp per element with
// entry 0 for an absent neighbour. The face volume of face i of an element
// is its orientation with vertex i replaced by the point.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// The required edges and the Steiner runs of the edge under recovery.
// entries/heads: the chained hash of the boundary edges (heads by vertex
// sum); edges between two vertices at most NP2S2 are looked up there.
// Vertices above edge_point_bound may be Steiner points. Record K =
// chain_count is the edge under recovery (ends chain_ends(2K-1, 2K)); an
// earlier record i has q - 1 points s.. s + q - 2 (chain_points(2i-1, 2i)
// = (q, s)). The current edge's points: run 1 ascending from run1_first,
// run 2 descending from run2_end - 1.
struct RequiredEdgeContext {
  const kint *required_edge_entries;
  const kint *required_edge_heads;
  kint edge_point_bound;
  kint chain_count;
  const kint *chain_ends;
  const kint *chain_points;
  kint run1_count, run2_count, run1_first, run2_end;
};

// Storage of the cavity routines, held per session so that two sessions
// run them at once: ct6tet's cavity and stack (8,192 each), ctquep's
// (163,840 each), cavmis's four lists (73,728 each).
struct CavityLists {
  static constexpr kint kBase = 8192, kShell = 163840, kMisc = 73728;
  kint *base_cavity, *base_stack;
  kint *shell_cavity, *shell_stack;
  kint *list[4];
};
// The words CavityLists needs, and the lists laid out over them.
constexpr kint tet_cavity_lists_words() { return 2 * CavityLists::kBase + 2 * CavityLists::kShell + 4 * CavityLists::kMisc; }
CavityLists tet_cavity_lists_over(kint *words);

// KIND of (a, b): 0 free, 1 boundary edge, 2 piece of a split boundary
// edge (current runs, then earlier records). (a, b) left in IEX1, IEX2.
void tet_required_edge_kind(const kint &k, const kint &a, const kint &b, const RequiredEdgeContext &c, kint &KIND);
// The same against the finished records only (every record 1..chain_count).
void tet_required_edge_kind_records(const kint &k, const kint &a, const kint &b, const RequiredEdgeContext &c,
                                    kint &KIND);

// From the base CAV(1..NCAV): STATUS 0 grown, 1 the base returned, -1
// failure. THRESHOLD is divided by ATTEMPT in place.
void cavtuy(const kint &k, const kint &POINT, kint *MARK, kint &STAMP, double &THRESHOLD, const double &VOLREF,
            kint *CAV, kint &NCAV, const kint &CAVMAX, kint *STACK, const kint &STACKMAX, const kint *ELEM,
            const kint *NEIG, const double *COOR, const kint &ATTEMPT, kint &STATUS);
// From the shell SEEDS(1..NSEED) of (A, B) (A slot 2, B slot 3 of each):
// STATUS 0 grown, 1 the seeds returned, -1 failure.
void cavcor(const kint &k, const kint &POINT, kint *MARK, kint &STAMP, const kint *SEEDS, const kint &NSEED,
            const kint &A, const kint &B, const double &VOLREF, kint *CAV, kint &NCAV, const kint &CAVMAX,
            kint *STACK, const kint &STACKMAX, const kint *ELEM, const kint *NEIG, const double *COOR,
            const kint &ATTEMPT, kint &STATUS);
// The cavity CAV(1..NCAV), stamped MARK = STAMP, enlarged, checked and
// re-meshed from POINT. STATUS 0 re-meshed; 1 a fixed vertex or an added
// one that cannot be absorbed inside; 2 the list full, a required edge
// inside, or a boundary face without neighbour; 3 more boundary faces than
// free element slots. Errors CAVMIS01 (LPLMEM), CAVMIS02 (LERROR).
// VWORK: 2 NP words, zero on entry and return.
void cavmis(const kint &k, kint *ELEM, kint *NEIG, kint &NE, const kint &NEMAX, double *COOR, kint *VELEM,
            const RequiredEdgeContext &c, kint *MARK, const kint &STAMP, kint *VWORK, kint &ADDED, kint &POINT,
            const double &VOLREF, kint *CAV, kint &NCAV, const kint &CAVMAX, const CavityLists &lists,
            kint &STATUS);

// OUTCOME: 0 the point is in the mesh; 1 growth failed or no room; 2, 3
// the last cavity refused for a vertex (2) or the list or an edge (3).
void ct6tet(const kint &k, const RequiredEdgeContext &c, kint &ADDED, const kint &NBASE, const kint &BASE1,
            const kint &BASE2, const kint &BASE3, kint &POINT, const kint &NEMAX, kint &NE, kint *ELEM, kint *NEIG,
            double *COOR, kint *VELEM, kint *MARK, kint *VWORK, kint &STAMP, const CavityLists &lists,
            kint &OUTCOME);
// The same from the shell L(1..NSHELL) of (A, B); FRONT 1 forbids the
// weighted split; END1, END2 only printed.
void ctquep(const kint &k, const kint &END1, const kint &END2, const double &OMEGA, const kint &FRONT,
            const RequiredEdgeContext &c, kint &ADDED, const kint &A, const kint &B, const kint &NSHELL, kint *L,
            kint &POINT, const kint &NEMAX, kint &NE, kint *ELEM, kint *NEIG, kint &NP, double *COOR,
            double *SIZE, kint *VELEM, kint *MARK, kint *VWORK, kint &STAMP, const CavityLists &lists,
            kint &OUTCOME);
// OUTCOME 0 the six elements positive with POINT where it was left, 1
// failure; KR6TET (9999, LERROR) when E1, E2 are not neighbours.
void kr6tet(const kint &k, double *COOR, const kint *ELEM, const kint *NEIG, const kint &POINT, const kint &E1,
            const kint &E2, kint &OUTCOME);

}  // namespace qv::tetra

#endif
