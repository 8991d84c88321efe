#ifndef SKV_OPTIMISE_H
#define SKV_OPTIMISE_H

// Mesh optimisation of a subdomain kernel (step 6): the quality report, the
// constant parameter sets, the optimisation passes (edge removal, then
// vertex relocation and collapse, over the tetrahedra below a threshold),
// the operators of the bad-element driver, the optimisation area around the
// worst tetrahedra and the schedule by optimisation level.
//
// Quality is the measure q = 6 sqrt(6) V / (Lmax S) in [-1, 1]. Nothing here
// moves a fixed vertex or breaks a required edge or face, and every operator
// leaves the mesh valid (it refuses rather than degrade). Statuses: 0, -5 no
// memory, or an operator's status unchanged.

#include "skarven/kernel/skv_ball.h"
#include "skarven/kernel/skv_cavity.h"
#include "skarven/kernel/skv_shell.h"
#include "skarven/kernel/skv_tables.h"
#include "skarven/kernel/skv_vertex_ops.h"

// One complete set of operator parameters for an optimisation pass.
struct skv_opt_params {
  skv_insertion_params cavity;    // bad-tetrahedron removal by re-insertion
  skv_op_params edge;             // edge removal and face flips; its quality_limit: the edge phase's threshold
  skv_vertex_op_params relocate;  // its quality_ceiling: the vertex phase's threshold
  skv_vertex_op_params collapse;
  int vertex_phase;  // bit 0 relocate, bit 1 collapse
};

constexpr int SKV_PHASE_RELOCATE = 1;
constexpr int SKV_PHASE_COLLAPSE = 2;

// The constant sets, shared read-only by every kernel and thread.
extern const skv_opt_params SKV_OPT_REGION;    // the optimisation area, the band near a split cut
extern const skv_opt_params SKV_OPT_DRIVER;    // the bad-element driver's operators
extern const skv_opt_params SKV_OPT_REQUIRED;  // during required-vertex insertion: edges only
extern const skv_opt_params SKV_OPT_SPARE;     // the wrappers nothing calls
extern const skv_opt_params SKV_OPT_STANDARD;  // the last pass of the standard level
extern const skv_opt_params SKV_OPT_STRONG;    // the last passes of the strong level
// Relocation and collapse of a vertex the bad-tetrahedron removal just made.
extern const skv_vertex_op_params SKV_VOP_NEW_VERTEX;

// The statistics of a quality report (the report itself sends them at
// verbose >= 10): nine classes by 1/q bounds 2, 3, 4, 5, 10, 100, 1000, flat
// (0 <= q < 0.001) and inverted.
struct skv_quality_summary {
  long count;
  double mean, min, max;
  long classes[9];
};

// Over the live tetrahedra, of region tag `region` when it is not 0; fills
// the quality cache where it exists.
void skv_report_quality(skv_kernel *kernel, int region, skv_quality_summary *summary = nullptr);
// The class (1..9) of q, 0 when below -1 or not a number.
int skv_quality_class(float q);

// Runs of passes of one set; region 0 the whole kernel.
int skv_optimisation_passes(skv_kernel *kernel, int region, const skv_opt_params *set, int max_passes);
int skv_optimisation_set_sequence(skv_kernel *kernel, int region, const skv_opt_params *sets, int set_count,
                                  int max_passes);

// The wrappers of the step, the required-vertex insertion and the split.
int skv_optimise_tetra_list(skv_kernel *kernel, const qv::int_array *list);
int skv_optimise_strong(skv_kernel *kernel);
int skv_optimise_standard(skv_kernel *kernel);
int skv_optimise_required(skv_kernel *kernel);
int skv_optimise_required_full(skv_kernel *kernel);
int skv_optimise_spare_full(skv_kernel *kernel);
int skv_optimise_spare_once(skv_kernel *kernel);

// The work records the bad-element driver lends to its operators.
struct skv_operator_work {
  skv_edge_shell shell;
  skv_ball ball;
  skv_cavity cavity;
  qv::int_array *list;
};

skv_operator_work *skv_operator_work_new();
void skv_operator_work_free(skv_operator_work *work);

// One change near v: the removal of one of its edges, else one 2-3 flip of
// a face of its ball. *done 1 when a change was made.
int skv_improve_vertex_neighbourhood(skv_kernel *kernel, int v, int region, const skv_opt_params *set,
                                     skv_operator_work *work, int *done);
// Replaces t by re-inserting a nearby vertex into a cavity that swallows
// it, else by a new vertex near its centroid. *done 1 when t is gone.
int skv_remove_bad_tetra(skv_kernel *kernel, int t, int region, const skv_opt_params *set, skv_operator_work *work,
                         int *done);

// The worst tetrahedra under a budget: their vertices' neighbourhoods, then
// each remaining bad tetrahedron.
int skv_optimise_bad_elements(skv_kernel *kernel, int region, float quality_threshold, float budget_fraction);

// The region within two vertex rings of the tetrahedra at or below a
// trigger taken from the quality distribution, optimised on its own.
int skv_optimise_area(skv_kernel *kernel);
// Tetrahedra of `region` (0 all) with two faces on the required surface
// lose the edge joining their two other vertices when that helps.
int skv_treat_constrained_tetra(skv_kernel *kernel, int region);

// Step 6: the schedule of the kernel's optimisation level.
int skv_optimise_kernel(skv_kernel *kernel);

#endif
