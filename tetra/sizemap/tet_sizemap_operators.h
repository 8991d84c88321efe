#ifndef QV_TETRA_SIZEMAP_OPERATORS_H
#define QV_TETRA_SIZEMAP_OPERATORS_H

// The operator pass of the size-map optimisation: edges removed around the
// vertices of badly shaped elements, then the longest edges of the bad
// elements left, sweep after sweep. TTRA holds two regions of NT_MAX + 1
// words: the element marks (-100: done) and the ball searches' stamps.

#include "tetra/kernel/optimisation/tet_change_judge.h"
#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// The size map as the judge of the passes' local changes. It keeps count
// of the mesh's element edges (each once per element holding it) and of
// those of good length (metric length in [1/sqrt 2, sqrt 2]). A change
// stands when it keeps the share of good edges among those it replaces and
// makes, or when the mesh's share stays at least FLOOR (the share the
// optimisation started with) after it: shape changes may spend what the
// others gained, never more. The passes below take it as JUDGE (none:
// shape alone decides).
struct SizemapLengthAccount {
  const double *COOR = nullptr, *SIZES = nullptr, *TCEN = nullptr;
  double FLOOR = 0;
  double good = 0, all = 0;
  double good_edges(const kint *V) const;
  // Counts elements 1..NT afresh (first vertex below 1: none).
  void count(const kint *ELEM, kint NT);
  double share() const { return all > 0 ? good / all : 1.0; }
  bool keep(double before, kint n_before, double after, kint n_after);
  TetChangeJudge judge();
};

// The seed of a vertex inserted on an edge whose ends have the seeds SA and
// SB: the first positive one, else 0 (never a negative, approximate one).
kint tet_sizemap_edge_seed(kint SA, kint SB);

// The pass's rules at their limits, one routine each: sweep 1 visits every
// second element of NE0, every fourth above 500,000; the longest-edge
// sweeps end once a sweep changes at most max(10, NT / 330) elements; a
// very bad element's best split is kept within 1.05 x Q when Q <= 1.5 q /
// 0.2, 1.15 x Q when Q <= 3 q / 0.2, else 1.4 x Q; the smoothing visits
// the free vertices FIRST..NV interleaved with the stride max(1, (NV -
// FIRST) / 100); the bad-element treatment acts above max(q / 5, 2).
kint tet_sizemap_sweep_stride(kint NE0);
bool tet_sizemap_longest_edge_sweeps_end(kint CHANGES, kint NT);
double tet_sizemap_split_tolerance(double Q, double RATIO);
kint tet_sizemap_smoothing_stride(kint FIRST, kint NV);
double tet_sizemap_bad_element_threshold(double RATIO);

// CRITER(1..6) := its entries above 0, sorted by decreasing value, with
// their edge numbers in NUMERO; returns how many.
kint tet_sort_free_edges(const kint &k);

// Free edges of the elements around V removed, longest first, element by
// element, until COUNT reaches LIMIT or nothing more goes.
void tet_sizemap_remove_edges_at_vertex(const kint &k, const kint &V, kint &COUNT, const kint &LIMIT,
                                        const kint *TCAR, const kint *TCA2, const kint &NNP2, const kint &NNA,
                                        kint *ELEM, kint *NEIG, const kint &NT_MAX, kint &NT, const double *COOR,
                                        const kint &NV_MAX, kint *TDEP, kint *STAMPS, kint &STAMP,
                                        const TetChangeJudge *JUDGE = nullptr);

// The free vertices FIRST..NV of elements worse than 1/T (inverse measure
// 6V / S^1.5) moved towards the lengths of the size map, a move kept when
// no ball element falls below 0.99 x the worst, sizes interpolated again;
// up to three cycles, each with half the step. MARKS (the first TTRA
// region) serve the ball searches; WORST (the second) one real per vertex.
void tet_sizemap_smooth_vertices(const kint &k, kint *ELEM, kint *NEIG, const kint &NT_MAX, const kint &NT,
                                 double *COOR, double *SIZES, double *TCEN, const kint &NV_MAX, const kint &FIRST,
                                 const kint &NV, const double &T, kint *TDEP, kint *MARKS, kint *WORST,
                                 kint &STAMP,
                                 const TetChangeJudge *JUDGE = nullptr);

// The limits of one operator pass, from the counts at its start: the
// vertex budget, the element limit (capacity - 10), the split and the
// very-bad thresholds.
struct SizemapPassLimits {
  kint budget = 0, element_limit = 0;
  double split_threshold = 0, very_bad = 0;
};
SizemapPassLimits tet_sizemap_pass_limits(kint NV, kint NV_FIX, kint NV_MAX, kint NT_MAX, double RATIO);

// Element sweep SWEEP (1 to 4) of the operator pass: edges removed around
// two vertices of each bad element; sweep 1 visits TOP, TOP - d, ... (d its
// stride), the others 1..TOP; the fourth also inserts a vertex on an edge
// of an element whose two removals failed.
void tet_sizemap_element_sweep(const kint &k, const kint &SWEEP, const kint &TOP, const SizemapPassLimits &L,
                               const kint *TCAR, const kint *TCA2, const kint &NNP2, const kint &NNA, kint *ELEM,
                               kint *NEIG, const kint &NT_MAX, kint &NT, double *COOR, double *SIZES, double *TCEN,
                               kint *SEEDS, const kint &NV_MAX, kint &NV, const kint &NV_FIX, kint *TDEP,
                               const double &RATIO, kint *TTRA, kint &STAMP,
                               const TetChangeJudge *JUDGE = nullptr);

// The same with the first step STEP (0.5 above) and at most CYCLES cycles
// (3 above); returns the number of cycles made.
kint tet_sizemap_smooth_vertices_steps(const kint &k, kint *ELEM, kint *NEIG, const kint &NT_MAX, const kint &NT,
                                       double *COOR, double *SIZES, double *TCEN, const kint &NV_MAX,
                                       const kint &FIRST, const kint &NV, const double &T, kint *TDEP, kint *MARKS,
                                       kint *WORST, kint &STAMP, double STEP, int CYCLES,
                                       const TetChangeJudge *JUDGE = nullptr);

void tet_sizemap_optimisation_pass(const kint &k, const kint *TCAR, const kint *TCA2, const kint &NNP2,
                                   const kint &NNA, const kint *TCFA, const kint *TCF2, const kint &NFHEAD,
                                   const kint &NFENT, kint *ELEM, kint *NEIG, const kint &NT_MAX, kint &NT,
                                   double *COOR, double *SIZES, double *TCEN, kint *SEEDS, const kint &NV_MAX,
                                   kint &NV, const kint &NV_FIX, kint *TDEP, const double &RATIO, kint *TTRA,
                                   kint &STAMP,
                                   const TetChangeJudge *JUDGE = nullptr);

// One pass over the elements present at its start: the good ones (below
// 1.95 normalised) marked done, those above T (normalised aspect) given the
// operation of their shape class; SWAP_FIRST -1 lets a short-edge element
// try the swaps around its ends first. New vertices inherit a positive
// seed of an end of their edge.
void tet_sizemap_treat_bad_elements(const kint &k, const kint *TCAR, const kint *TCA2, const kint &NNP2,
                                    const kint &NNA, const kint *TCFA, const kint *TCF2, const kint &NFHEAD,
                                    const kint &NFENT, kint *ELEM, kint *NEIG, const kint &NT_MAX, kint &NT,
                                    double *COOR, double *SIZES, double *TCEN, const kint &NV_MAX, kint &NV,
                                    const kint &NV_FIX, const kint &SWAP_FIRST, kint *TDEP, const double &RATIO,
                                    kint *SEEDS, const double &T, kint *TTRA, kint &STAMP,
                                    const TetChangeJudge *JUDGE = nullptr);

// The same pass for the metric mesher (its sliver removal before the
// optimisation): slivers and caps only, judged by the Euclidean aspect; a
// midpoint takes the log mean of its ends' metrics (MET, 6 reals a vertex).
// Vertices up to NBV never move.
void tet_aniso_remove_slivers(const kint &k, const kint *TCAR, const kint *TCA2, const kint *TCFA, const kint *TCF2,
                              kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE, double *COOR, double *MET,
                              const kint &NPMAX, kint &NP, const kint &NBV, kint *TDEP, kint *SEEDS, const double &T,
                              kint *TTRA, kint &STAMP);

}  // namespace qv::tetra

#endif
