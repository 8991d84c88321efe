#ifndef SKV_RECOVERY_H
#define SKV_RECOVERY_H

// Boundary recovery (step 4): the required edges and faces brought into the
// tetrahedrisation by passes of flips, edge removals, vertex moves, cavities
// and Steiner vertices; intersections between required entities recorded
// and reported; the constrained entities restored by swaps alone.

#include "skarven/kernel/skv_ball.h"
#include "skarven/kernel/skv_cavity.h"
#include "skarven/kernel/skv_shell.h"
#include "skarven/kernel/skv_vertex_ops.h"
#include "skarven/kernel/skv_walk.h"

// A mesh edge that may pierce the missing face under treatment.
struct skv_recovery_candidate {
  int a, b;
  int tetra;  // known to hold ab when stored
  float priority;
};

struct skv_recovery_work {
  skv_edge_shell shell, crossing_shell, vertex_shell;
  skv_ball ball, apex_ball, crossing_ball, spare_ball, vertex_ball;
  skv_cavity face_steiner_cavity, ring_cavity, edge_steiner_cavity;
  qv::int_array *shell_vertices, *edge_end_tetras;
  qv::int_array *edge_steiner_vertices, *face_steiner_vertices;
  skv_constraint_table *candidate_edges;
  skv_constraint_table *intersecting_edges;
  skv_constraint_table *intersecting_faces;
  skv_recovery_candidate *candidates;
  int candidate_count, candidate_capacity;
  int steiner_inserted, steiner_removed, steiner_moved, steiner_reinserted;
  // Entities missing when the last pass began.
  long missing_before;
};

// One pass of the recovery: the operators' parameters and its limits.
struct skv_recovery_pass {
  skv_insertion_params ring_insertion;
  skv_insertion_params steiner_insertion;
  skv_op_params swap;
  skv_op_params vertex_swap;
  skv_vertex_op_params collapse;
  skv_vertex_op_params apex_move;
  skv_vertex_op_params relocate;
  float vertex_op_probability;  // of edge removals around a vertex
  float steiner_spread;
  int steiner_level;  // 0 none, 1 a pair per face, n a lattice of order n
  int collapse_cycles;
  int relocation_cycles;
  int vertex_op_repeats;
  int ball_sample;  // 0 the whole ball
  int inner_iterations;
  int min_cycles;
  int max_cycles;  // 0 no limit
  // A crossed face between two surface apexes takes a Steiner vertex on
  // itself beside the segment (late passes only: the early ones restore
  // such edges without).
  bool beside_segment;
};

constexpr int SKV_RECOVERY_PASSES = 13;
extern const skv_recovery_pass skv_recovery_passes[SKV_RECOVERY_PASSES];

skv_recovery_work *skv_recovery_work_new();
void skv_recovery_work_free(skv_recovery_work *work);

// --- Predicates (absolute tolerances of the kernel frame) ---------------------------

double skv_orient3d(const double *p0, const double *p1, const double *p2, const double *p3);
void skv_triangle_normal(const double *a, const double *b, const double *c, double n[3]);
double skv_triangle_area2(const double *a, const double *b, const double *c);
// 1 and the point where pq crosses the plane of abc, or 0.
int skv_segment_plane_point(const double *p, const double *q, const double *a, const double *b, const double *c,
                            double x[3]);
int skv_segment_crosses_tetra_face(const skv_kernel *kernel, const int pq[2], int t, int f);
int skv_segment_crosses_triangle(const skv_kernel *kernel, const int pq[2], const int abc[3]);
int skv_segments_cross(const skv_kernel *kernel, const int pq[2], const int rs[2]);

// --- Intersections between required entities ----------------------------------------

int skv_intersection_tables_new(skv_kernel *kernel);
int skv_record_edge_edge_intersection(skv_kernel *kernel, skv_recovery_work *work, const int ab[2], const int cd[2]);
int skv_record_edge_face_intersection(skv_kernel *kernel, skv_recovery_work *work, const int ab[2], const int cde[3]);
int skv_record_edge_tetra_face_intersection(skv_kernel *kernel, skv_recovery_work *work, const int ab[2], int t, int f);
void skv_free_intersection_tables(skv_kernel *kernel);

// --- Tables --------------------------------------------------------------------------------

skv_constraint_table *skv_edge_table_new(int buckets, int capacity);
skv_constraint_table *skv_face_table_new(int buckets, int capacity);
// The entry of the tuple (an equal one when present), 0 without buckets or
// memory.
int skv_edge_table_insert(skv_constraint_table *table, const int ab[2]);
int skv_face_table_insert(skv_constraint_table *table, const int abc[3]);
int skv_edge_table_find(const skv_constraint_table *table, const int ab[2]);
int skv_face_table_find(const skv_constraint_table *table, const int abc[3]);
// 0 without a lookup when an end is not fixed.
int skv_required_edge_find(const skv_kernel *kernel, const int ab[2]);
int skv_tetra_face_is_not_required(const skv_kernel *kernel, int t, int f);
void skv_clear_required_tables(skv_kernel *kernel);
// buckets > 0: that many heads (new ones zeroed); capacity > 0: entries and
// links for that many. No rehash. 0 or -5.
int skv_edge_table_resize(skv_constraint_table *table, int buckets, int capacity);
int skv_face_table_resize(skv_constraint_table *table, int buckets, int capacity);
// buckets <= 0: no buckets at all; else every entry chained anew. 0 or -5.
int skv_face_table_rehash(skv_constraint_table *table, int buckets);
// The auxiliary tables: emptied, or re-bucketed (created) with 3 nf + 1
// buckets; appends without a duplicate test. 0 or -5.
void skv_clear_added_tables(skv_kernel *kernel);
int skv_reset_added_tables(skv_kernel *kernel);
int skv_added_faces_append(skv_kernel *kernel, const int abc[3]);
int skv_added_faces_append_tetra_face(skv_kernel *kernel, int t, int f);
int skv_face_edges_append(skv_kernel *kernel, const int ab[2]);
int skv_push_edge_end_tetras(skv_kernel *kernel, const int ab[2], qv::int_array *list);
int skv_float_greater(float x, float y);
int skv_quality_greater(const skv_recovery_candidate *r1, const skv_recovery_candidate *r2);

// --- Missing edges ----------------------------------------------------------------------------

int skv_recover_edges_by_swaps(skv_kernel *kernel, qv::int_array *missing_edges, const skv_recovery_pass *pass,
                               skv_recovery_work *work);
int skv_recover_edges_by_cavities(skv_kernel *kernel, qv::int_array *missing_edges, const skv_recovery_pass *pass,
                                  skv_recovery_work *work);
int skv_recover_edge_by_swaps(skv_kernel *kernel, const int edge[2], const skv_recovery_pass *pass,
                              skv_recovery_work *work, int *restored);
int skv_recover_edge_by_cavities(skv_kernel *kernel, const int edge[2], const skv_recovery_pass *pass,
                                 skv_recovery_work *work, int *restored);
int skv_swap_around_vertex(skv_kernel *kernel, int vertex, const skv_recovery_pass *pass, skv_recovery_work *work,
                           int *done);
int skv_swap_around_face(skv_kernel *kernel, int t, int f, const skv_recovery_pass *pass, skv_recovery_work *work,
                         int *count);
int skv_swap_around_tetrahedra(skv_kernel *kernel, const qv::int_array *tetrahedra, const skv_recovery_pass *pass,
                               skv_recovery_work *work, int *count);
// The single-edge operators after reversing the pair on tails.
int skv_recover_edge_by_swaps_either_way(skv_kernel *kernel, const int edge[2], const skv_recovery_pass *pass,
                                         skv_recovery_work *work, int *restored);
int skv_recover_edge_by_cavities_either_way(skv_kernel *kernel, const int edge[2], const skv_recovery_pass *pass,
                                            skv_recovery_work *work, int *restored);
int skv_swap_around_edge_ends(skv_kernel *kernel, const int edge[2], const skv_recovery_pass *pass,
                              skv_recovery_work *work, int *count);
int skv_open_crossed_face(skv_kernel *kernel, int t, int f, const int edge[2], const skv_recovery_pass *pass,
                          skv_recovery_work *work, int *done);
int skv_remesh_edge_shell(skv_kernel *kernel, skv_edge_shell *shell, const skv_recovery_pass *pass,
                          skv_recovery_work *work, int *done);

// --- Missing faces ------------------------------------------------------------------------------

int skv_recover_faces_by_swaps(skv_kernel *kernel, qv::int_array *missing_faces, const skv_recovery_pass *pass,
                               skv_recovery_work *work);
int skv_recover_faces_with_steiner(skv_kernel *kernel, qv::int_array *missing_faces, const skv_recovery_pass *pass,
                                   int steiner_allowed, skv_recovery_work *work);
int skv_recover_face_by_swaps(skv_kernel *kernel, const int face[3], const skv_recovery_pass *pass,
                              skv_recovery_work *work, int *restored);
int skv_recover_face_with_steiner(skv_kernel *kernel, const int face[3], const skv_recovery_pass *pass,
                                  int steiner_allowed, skv_recovery_work *work, int *restored);
int skv_clear_face_crossing_edge(skv_kernel *kernel, skv_edge_shell *crossing_shell, const int face[3],
                                 const skv_recovery_pass *pass, skv_recovery_work *work, int *done);
// How clearly the segment pq pierces the triangle abc: 0 (not at all) or
// one of 1, 0.5, 0.25, 0.125, 0.0625.
float skv_piercing_priority(const skv_kernel *kernel, const int abc[3], int p, int q);

// --- Steiner vertices ------------------------------------------------------------------------------

int skv_face_lift(const skv_kernel *kernel, const int face[3], double lift[3]);
int skv_face_centre_and_lift(const skv_kernel *kernel, const int face[3], double centre[3], double lift[3]);
// A standard normal deviate from the kernel's generator.
double skv_normal_deviate(skv_kernel *kernel);
int skv_insert_face_steiner_pair(skv_kernel *kernel, const int face[3], const skv_recovery_pass *pass,
                                 skv_recovery_work *work, int *count);
int skv_insert_face_steiner_points(skv_kernel *kernel, const int face[3], int n, const skv_insertion_params *params,
                                   skv_recovery_work *work, int *count);
int skv_insert_face_steiner_pair_by_number(skv_kernel *kernel, int face_number, const skv_recovery_pass *pass,
                                           skv_recovery_work *work, int *count);
int skv_insert_face_steiner_pairs(skv_kernel *kernel, const qv::int_array *faces, const skv_recovery_pass *pass,
                                  skv_recovery_work *work);
// Three Steiner vertices around each quarter point of the required edge of
// that entry of the required-edge table.
int skv_insert_edge_steiner_points(skv_kernel *kernel, int edge_entry, const skv_recovery_pass *pass,
                                   skv_recovery_work *work, int *count);
int skv_insert_edge_steiner_points_all(skv_kernel *kernel, const qv::int_array *edges, const skv_recovery_pass *pass,
                                       skv_recovery_work *work);
int skv_reinsert_steiner_vertices(skv_kernel *kernel, const skv_recovery_pass *pass, skv_recovery_work *work);
// A vertex near the middle of the shell's edge, pushed off the plane of
// that edge and the segment, inserted by a cavity seeded with the shell.
int skv_place_crossing_steiner_vertex(skv_kernel *kernel, skv_edge_shell *shell, const int edge[2],
                                      const skv_insertion_params *params, skv_recovery_work *work, int *done);
// Moves v off the plane of abc along its normal, by steps of a hundredth
// of the ball's mean edge length, until a move is taken.
int skv_lift_vertex_off_face(skv_kernel *kernel, int v, int a, int b, int c, const skv_recovery_pass *pass,
                             skv_recovery_work *work, int *done);
int skv_remove_steiner_vertices(skv_kernel *kernel, const skv_recovery_pass *pass, skv_recovery_work *work);
int skv_relocate_steiner_vertices(skv_kernel *kernel, const skv_recovery_pass *pass, skv_recovery_work *work);

// --- Driver -------------------------------------------------------------------------------------------

// Step 4: 0 when everything is present and nothing intersects, -1 when
// something stays missing or intersects (the mesh valid), -5, or a status
// passed up.
int skv_recover_boundary(skv_kernel *kernel);
int skv_run_recovery_pass(skv_kernel *kernel, const skv_recovery_pass *pass, skv_recovery_work *work, int *done);
int skv_find_missing_entities(skv_kernel *kernel, qv::int_array *missing_edges, qv::int_array *missing_faces);
int skv_post_missing_entity_errors(skv_kernel *kernel);
void skv_report_missing_required_entities(skv_kernel *kernel);
void skv_report_missing_entities(skv_kernel *kernel);
// Debug only: the vertices and the missing edges and faces as a mesh file.
int skv_dump_missing_entities(skv_kernel *kernel, const char *file);

// --- Constrained entities by swaps ------------------------------------------------------------------

// The constrained edges and faces missing from the mesh, restored by swaps
// limited to tetrahedra of the region tag; *missing those still absent.
int skv_restore_constrained_entities(skv_kernel *kernel, int region, int *missing);
struct skv_constraint_set {
  skv_op_params removal;
  skv_op_params flip;
  int flip_fallback;
};
extern const skv_constraint_set skv_restore_parameter_sets[3];
int skv_restore_edge_by_swaps(skv_kernel *kernel, const int edge[2], int region, const skv_constraint_set *row,
                              int *found);
int skv_restore_edge_both_ways(skv_kernel *kernel, const int edge[2], int region, const skv_constraint_set *row,
                               int *tetra);
int skv_restore_face_by_swaps(skv_kernel *kernel, const int face[3], int region, const skv_constraint_set *row,
                              int *tetra);
int skv_flip_around_tetra(skv_kernel *kernel, int t, int region, const skv_constraint_set *row, int *count);
int skv_flip_around_tetra_list(skv_kernel *kernel, const qv::int_array *list, int region,
                               const skv_constraint_set *row, int *count);

#endif
