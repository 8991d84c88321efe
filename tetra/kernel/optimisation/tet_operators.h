#ifndef QV_TETRA_TET_OPERATORS_H
#define QV_TETRA_TET_OPERATORS_H

// The optimisation operators of the mesh quality phase and the routines of
// their own: each is one pass (optra5_old: cycles of passes) over the whole
// mesh that improves the element quality without moving the boundary. A
// negative NE selects the restricted mode, in which an operator makes no
// topological change of its own. CALITM is the reference quality, QUAL the
// element quality table (QUAL[e - 1] for element e, NEMAX entries). MARK
// holds 2 NEMAX + 2 words from 0. Interruptions and errors are left in the
// record for the caller.

#include "tetra/kernel/optimisation/tet_optimise_mesh.h"

namespace qv::tetra {

// The arguments every operator takes, in the kernel's order.
#define TET_OPERATOR_ARGS                                                                                     \
  const kint &k, const kint *EENT, const kint *EHEAD, const kint &NV2, const kint &NEDGE, const kint *FENT,  \
      const kint *FHEAD, const kint &NV3, const kint &NFACE, kint *VELEM, const kint &NPFIX, kint *ELEM,       \
      kint *NEIG

void optra4(TET_OPERATOR_ARGS, const kint &QUADRATIC, const kint &NEMAX, kint &NE, double *COOR, double *SIZE,
            const kint &NPMAX, kint &NP, kint *MARK, const double &CALITM, double *QUAL);
void tet_optimise_quadratic_pass(TET_OPERATOR_ARGS, const kint &QUADRATIC, const kint &NEMAX, kint &NE,
                                 double *COOR, double *SIZE, const kint &NPMAX, kint &NP, kint *MARK,
                                 const double &CALITM, double *QUAL);
void tet_optimise_light_pass(TET_OPERATOR_ARGS, const kint &QUADRATIC, const kint &NEMAX, kint &NE, double *COOR,
                             double *SIZE, const kint &NPMAX, kint &NP, kint *MARK, const double &CALITM);
void optrav(TET_OPERATOR_ARGS, const kint &QUADRATIC, const kint &NEMAX, kint &NE, double *COOR, double *SIZE,
            const kint &NPMAX, kint &NP, kint *MARK, const double &CALITM);
// The older iterative operator (to QUALOK, above MINSPEED, at most COPTIM
// cycles) and its one-sweep twin.
void optra5_old(TET_OPERATOR_ARGS, const kint &NEMAX, kint &NE, double *COOR, double *SIZE, const kint &NPMAX,
                kint &NP, kint *MARK, const double &CALITM, double *QUAL);
void tet_optimise_single_sweep(TET_OPERATOR_ARGS, const kint &NEMAX, kint &NE, double *COOR, double *SIZE,
                               const kint &NPMAX, kint &NP, kint *MARK, const double &CALITM, double *QUAL);

// The threshold of a worst-element pass: CALITM / 5, at least FLOOR.
inline double tet_worst_element_factor(double calitm, double floor) { return calitm / 5 > floor ? calitm / 5 : floor; }
// The worst-element pass over the elements present on entry: those with
// a normalised quality Q of at least FACTOR are treated by their shape
// class. WORST := the largest such Q (0 when none).
void tet_treat_worst_elements(const kint &k, const OptimiseMesh &m, const kint &RESTRICTED, const double &CALITM,
                              const double &FACTOR, double &WORST);
// Where the worst-element passes differ: the shape thresholds 50 and 120
// read on the raw scale (Q / 0.2041242) or the normalised one; class 5
// tries vertices 1 and 3 only, or 1, 3, 2, 4; an element whose Q is not a
// number is treated or left; the removal limit around one vertex; the
// boundary-face lookup of (IF1, IF2, IF3), not 0 when found (an error it
// raises, LERROR or LPLMEM, stops the pass); class 3's split room read
// from the edge's own shell (with an edge number outside 1..6 taken as
// edge 1) or from the 512-element shell capacity.
struct WorstElementRules {
  bool raw_thresholds;
  bool class5_two_vertices;
  bool treat_not_a_number;
  kint removal_limit;
  kint (*face_lookup)(const kint &k, const OptimiseMesh &m);
  bool split_room_by_shell;
};
// (IF1, IF2, IF3) in the mesh's face hash, 0 when a vertex is above NP2S2.
kint tet_mesh_face_lookup(const kint &k, const OptimiseMesh &m);
void tet_treat_worst_elements_by_rules(const kint &k, const OptimiseMesh &m, const kint &RESTRICTED,
                                       const double &FACTOR, const WorstElementRules &RULES, double &WORST);
// Edge removals on the elements whose stored measure is bad, NE down to 1.
void tet_remove_bad_element_edges(const kint &k, const OptimiseMesh &m, double *QUAL);
// The older removals, measures computed on the spot, elements visited
// upward (new ones too); the split variant hands an inner edge of a
// resisting element whose vertices are all old to casco4.
void tet_remove_bad_edges_sorted(const kint &k, const OptimiseMesh &m, const double &CALITM);
void tet_remove_bad_edges_split(const kint &k, const OptimiseMesh &m, const double &CALITM);
// The sorted removals at the bar 250 / 3, elements whose measure is not a
// number included.
void tet_remove_very_bad_element_edges(const kint &k, const OptimiseMesh &m);
// SIZE of the points FIRST..LAST still at 0: 1.01 x the inverse-distance
// mean of their ball neighbours' sizes (1e-8 for an empty ball).
void tet_interpolate_new_point_sizes(const kint &k, const OptimiseMesh &m, const kint &FIRST, const kint &LAST);

// The level table of the phase driver (LOOP -1: not set): COPTIM, the
// reference quality CALITM from CALITE, the preliminary rounds and the
// default of a target QUAL_OK below 1 where the level sets one. False for
// the level "none", which optimises nothing.
bool tet_optim_settings(const kint &LEVEL, const kint &LOOP, const kint &NE, const double &CALITE, double &QUAL_OK,
                        kint &COPTIM, double &CALITM, kint &ROUNDS);
// The phase driver: the level's operators to the quality target.
void optim(const kint &k, const kint &LEVEL, const kint &LOOP, double &QUAL_OK, const kint &MODE,
           const kint *EENT, const kint *EHEAD, const kint &NV2, const kint &NEDGE, const kint *FENT,
           const kint *FHEAD, const kint &NV3, const kint &NFACE, const kint *TRIA, const kint *TRIA_P2,
           kint *ELEM, kint *NEIG, const kint &QUADRATIC, const kint &NEMAX, kint &NE, double *COOR, double *SIZE,
           const kint &NPMAX, kint &NP, const kint &NPFIX, kint *MARK, kint *VELEM, const double &CALITE,
           double *QUAL);

}  // namespace qv::tetra

#endif
