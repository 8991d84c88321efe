#ifndef QV_TETRA_KERNEL_TABLE_H
#define QV_TETRA_KERNEL_TABLE_H

// The kernel routines the stage bodies call, one member per routine. Each
// session points to a table (null: the library's), so a test can give one
// session fakes. The library's table holds each real routine once it is
// built and a stand-in otherwise; a stand-in fails as a kernel routine does
// (CODERR 9999, NAMERR its name, LERROR set, the failure printed), so the
// stage that called it returns the session's error status.
//
// Kernel convention: the slot number k first, every argument by reference,
// arrays 1-based in the kernel (flat here), texts as 8-byte blank-padded
// buffers.

#include <cstdint>
#include <string_view>

struct quorvane_context_t_;
struct quorvane_tetra_session_t_;

using tet_kint = std::int64_t;
using tet_kreal = double;

#define TET_K const tet_kint &k
#define TET_I tet_kint &
#define TET_R tet_kreal &
#define TET_A tet_kint *
#define TET_D tet_kreal *

struct tet_kernel_table {
  // Facet order by sort mode: scratch a 3 nf words, b, c, d nf words each.
  void (*ordfac)(TET_K, TET_I nf, TET_I meshp2, TET_A faces, TET_A faces_p2, TET_A scratch_a, TET_I nv,
                 TET_D coords, TET_A scratch_b, TET_A scratch_c, TET_A scratch_d, TET_I sort_mode);
  // Input surface check, edge and face structures.
  void (*tetra1)(TET_K, TET_A faces, TET_I nf_max, TET_I nf, TET_I inf, TET_I ne_max, TET_I ne, TET_A edges,
                 TET_A edge_links, TET_I nv2, TET_A face_hash, TET_A face_hash_heads, TET_I nv3,
                 TET_I voffset);
  // Boundary vertices into the Delaunay mesh of the box.
  void (*tetra2)(TET_K, TET_I typeout, TET_I sort_mode, TET_I voffset, TET_D coords, TET_D sizes,
                 TET_I nv_max, TET_I nv, TET_A tetras, TET_A neighbours, TET_I nt_max, TET_I nt,
                 TET_A tetra_work_a, TET_A tetra_work_b, TET_A s1, TET_A s2, TET_A s3, TET_A s4,
                 TET_A face_hash, TET_A face_hash_heads, TET_I nv3, TET_I nf, TET_I nv_bli, TET_I nv_fix,
                 TET_D coef, TET_I empty, TET_I meshp2, TET_A faces, TET_A faces_p2, TET_R ratio,
                 TET_I signal, TET_A s5, TET_A vertex_tetra);
  // Boundary recovery.
  void (*tetra3)(TET_K, TET_A edges, TET_A edge_links, TET_I nv2, TET_I ne, TET_A face_hash,
                 TET_A face_hash_heads, TET_I nv3, TET_I inf, TET_A tetras, TET_A neighbours, TET_I nt_max,
                 TET_I nt, TET_D coords, TET_D sizes, TET_A vertex_tetra, TET_I nv_max, TET_I nv,
                 TET_I nv_fix, TET_I voffset, TET_I nv_bli, TET_A s1, TET_A s2, TET_A s3, TET_A s4,
                 TET_I ifro, TET_A s5, TET_A s6, TET_R ratio, TET_I subdomain_word, TET_I signal, TET_I hole);
  // Field vertices by size propagation, without required edges.
  void (*tetra4)(TET_K, TET_I voffset, TET_A edges, TET_A edge_links, TET_I nv2, TET_I ne, TET_A face_hash,
                 TET_A face_hash_heads, TET_I nv3, TET_I inf, TET_A tetras, TET_A neighbours, TET_I nt_max,
                 TET_I nt, TET_A vertex_tetra, TET_I nv_fix, TET_I nv_before_recovery, TET_D coords,
                 TET_D sizes, TET_I nv_max, TET_I nv, TET_A tetra_work_a, TET_A tetra_work_b, TET_A s1,
                 TET_A s2, TET_A s3, TET_A s4, TET_A s5, TET_A s6, TET_A s7, TET_A s8, TET_I grid,
                 TET_I signal, TET_R gradation, TET_R ratio, TET_A insert_counts);
  // The same with required edges: two more scratch arrays and the faces.
  void (*tetr4a)(TET_K, TET_I voffset, TET_A edges, TET_A edge_links, TET_I nv2, TET_I ne, TET_A face_hash,
                 TET_A face_hash_heads, TET_I nv3, TET_I inf, TET_A tetras, TET_A neighbours, TET_I nt_max,
                 TET_I nt, TET_A vertex_tetra, TET_I nv_fix, TET_I nv_before_recovery, TET_D coords,
                 TET_D sizes, TET_I nv_max, TET_I nv, TET_A tetra_work_a, TET_A tetra_work_b, TET_A s1,
                 TET_A s2, TET_A s3, TET_A s4, TET_A s5, TET_A s6, TET_A s7, TET_A s8, TET_A s9, TET_A s10,
                 TET_A faces, TET_I nf, TET_I grid, TET_R ratio, TET_A insert_counts);
  // Field vertices of a session without the enclosing box.
  void (*tet_field_points_volume_mesh)(TET_K, TET_I voffset, TET_A edges, TET_A edge_links, TET_I nv2,
                                       TET_I ne, TET_A face_hash, TET_A face_hash_heads, TET_I nv3, TET_I inf,
                                       TET_A tetras, TET_A neighbours, TET_I nt_max, TET_I nt,
                                       TET_A vertex_tetra, TET_I nv_fix, TET_I nv_before_recovery,
                                       TET_D coords, TET_D sizes, TET_I nv_max, TET_I nv, TET_A tetra_work_a,
                                       TET_A tetra_work_b, TET_A s1, TET_A s2, TET_A s3, TET_A s4, TET_A s5,
                                       TET_A s6, TET_A s7, TET_A s8, TET_A s9, TET_I grid, TET_R gradation,
                                       TET_R ratio);
  // After an incomplete recovery: arrays ready for an output with the box.
  void (*tet_prepare_failed_recovery_output)(TET_K, TET_A tetras, TET_I nt_max, TET_I nt, TET_D s1,
                                             TET_D coords, TET_D s2, TET_D sizes, TET_A s3, TET_I nv_bli,
                                             TET_I empty, TET_I nv_fix, TET_I nv_max, TET_I nv, TET_I voffset,
                                             TET_D coef);
  // Unused vertices removed, final numbering and coordinates.
  void (*tetra7)(TET_K, TET_A tetras, TET_I nt_max, TET_I nt, TET_D s1, TET_D coords, TET_D s2, TET_D sizes,
                 TET_A s3, TET_A vertex_tetra, TET_I nv_fix, TET_I nv_max, TET_I nv, TET_I voffset,
                 TET_D coef);
  void (*tet_identify_subdomains)(TET_K, TET_A s1, TET_A s2, TET_A vertex_tetra, TET_A tetras,
                                  TET_A neighbours, TET_I nt_max, TET_I nt, TET_I nv, TET_A sd_seeds,
                                  TET_I sd_seed_capacity, TET_I voffset, TET_A face_hash,
                                  TET_A face_hash_heads, TET_I nv3, TET_I inf, TET_I nsd);
  void (*tet_count_subdomains)(TET_K, TET_A s1, TET_A s2, TET_A vertex_tetra, TET_A tetras, TET_A neighbours,
                               TET_I nt_max, TET_I nt, TET_I nv, TET_I voffset, TET_A face_hash,
                               TET_A face_hash_heads, TET_I nv3, TET_I inf, TET_I count);
  void (*tet_quality_histogram_all)(TET_K, TET_A tetras, TET_I nt, TET_D coords, TET_R ratio);
  // Statistics of the input faces; writes ratio.
  void (*tet_surface_quality_histogram)(TET_K, TET_A faces, TET_I nf, TET_I voffset, TET_D coords,
                                        TET_D extrem, TET_R ratio);
  // Element upkeep.
  void (*tet_build_vertex_to_tetra)(TET_K, TET_A tetras, TET_I nt, TET_A vertex_tetra, TET_I nv_max);
  void (*tet_clear_flagged_tetra)(TET_K, TET_A tetras, TET_A neighbours, TET_I nt);
  void (*tet_compact_tetra_neighbours)(TET_K, TET_A tetras, TET_A neighbours, TET_I nt);
  // Neighbours from shared faces: scratch a 3 nv words, b 4 nt_max + 4.
  void (*tet_build_element_neighbours)(TET_K, TET_I nt, TET_I nv, TET_A tetras, TET_A scratch_a,
                                       TET_A scratch_b, TET_A neighbours);
  void (*tet_check_boundary_faces_present)(TET_K, TET_A faces, TET_I nf, TET_I voffset, TET_I missing);
  // The entry of the triangle held in IF1, IF2, IF3; 0 when there is none.
  tet_kint (*tet_face_hash_lookup)(TET_K, TET_A entries, TET_A heads);
  void (*getgermesd)(TET_K, TET_I nsd, TET_I nvfix, TET_I nfaces, TET_A faces, TET_A descriptions,
                     TET_A entries, TET_A heads);
  // Element and neighbour consistency.
  void (*conto3)(TET_K, TET_I ne, TET_A tetras, TET_A neighbours);
  // Subdomain colours after recovery: scratch a nt + 1 words, b nt words.
  void (*dopropa)(TET_K, TET_I nv, TET_D coords, TET_A vertex_tetra, TET_I nt, TET_A tetras, TET_A neighbours,
                  TET_A scratch_a, TET_D sizes, TET_A scratch_b);
  void (*optim)(TET_K, TET_I level, TET_I optimisation_loop, TET_R ratio, TET_R qual_target, TET_I zero,
                TET_I mode, TET_A edges, TET_A edge_links, TET_I nv2, TET_I ne, TET_A face_hash,
                TET_A face_hash_heads, TET_I nv3, TET_I inf, TET_A faces, TET_A faces_p2, TET_A tetras,
                TET_A neighbours, TET_I meshp2, TET_I nt_max, TET_I nt, TET_D coords, TET_D sizes,
                TET_I nv_max, TET_I nv, TET_I nv_fix, TET_A s1, TET_I zero2, TET_A s2, TET_A s3,
                TET_A vertex_tetra, TET_A s4, TET_A tetra_work_a, TET_A tetra_work_b, TET_A s5, TET_A s6,
                TET_A s7, TET_R one, TET_R ratio2, TET_A s8);
  // Over-constrained elements.
  // s5 holds reals: the element qualities, circumcentres and radii (5 nt_max).
  void (*optrac)(TET_K, TET_A edges, TET_A edge_links, TET_I nv2, TET_I ne, TET_A face_hash,
                 TET_A face_hash_heads, TET_I nv3, TET_I inf, TET_A tetras, TET_A neighbours, TET_I meshp2,
                 TET_I nt_max,
                 TET_I nt, TET_D coords, TET_D sizes, TET_A vertex_tetra, TET_I nv_max, TET_I nv,
                 TET_I nv_fix, TET_A s1, TET_A s2, TET_A s3, TET_A s4, TET_A s5, TET_A s6, TET_A s7, TET_A s8,
                 TET_R ratio, TET_R factor, TET_I code);
  // Slivers; the last scratch array starts with the cosine threshold, s7
  // holds reals: the element qualities, circumcentres and radii (5 nt_max + 1).
  void (*optsli)(TET_K, TET_A edges, TET_A edge_links, TET_I nv2, TET_I ne, TET_A face_hash,
                 TET_A face_hash_heads, TET_I nv3, TET_I inf, TET_A tetras, TET_A neighbours, TET_I meshp2,
                 TET_I nt_max,
                 TET_I nt, TET_D coords, TET_D sizes, TET_A vertex_tetra, TET_I nv_max, TET_I nv,
                 TET_I nv_fix, TET_A s1, TET_A s2, TET_A s3, TET_A s4, TET_A s5, TET_A s6, TET_A s7, TET_A s8,
                 TET_A s9, TET_R one, TET_R ratio, TET_I code, TET_I flag);
  void (*renhil)(TET_K, std::string_view mode, const tet_kint &threads, tet_kint *elements,
                 tet_kint *neighbours, double *work, const tet_kint &ne, tet_kint *vertex_ranks,
                 double *vertex_values, double *vertex_metrics, double *vertex_values2, double *coordinates,
                 const tet_kint &nv, const tet_kint &nfix, tet_kint *element_work, tet_kint *element_ranks);
  // The threaded optimiser (its own arguments after k); returns 0.
  int (*tet_parallel_optimise)(TET_K, TET_I verbose, TET_I workers, TET_I nv, TET_I nv_max, TET_I nv_fix,
                               TET_D coords, TET_A vertex_tetra, TET_I nt, TET_I nt_max, TET_A tetras,
                               TET_A neighbours, TET_I swap, TET_I pass_limit);
  // Proximity sizing inside a run; its result is not used.
  int (*tet_apply_volume_proximity)(quorvane_context_t_ *context, quorvane_tetra_session_t_ *session,
                                    tet_kint layers, double gradation);
  // The recovery-mode driver.
  void (*tttrag)(TET_K, TET_A work, TET_D work_reals, char *kind_in, TET_I empty, TET_I voffset,
                 char *kind_out, TET_I components_word, TET_I mode, TET_I optimisation_word, TET_I typeout,
                 TET_I zero, TET_R gradation, TET_A faces, TET_I nf, TET_I nf_edges, TET_D coords,
                 TET_D sizes, TET_I nv_max, TET_A tetras, TET_A neighbours, TET_I nt_max, TET_A sd_seeds,
                 TET_I sd_seed_capacity, TET_I nt, TET_I nv, TET_I grid, TET_I nv_bli, TET_I nv_fix,
                 TET_R ratio);
  // Quadratic elements.
  void (*trp1p2_dist)(TET_K, TET_A tetras, TET_A neighbours, TET_I nt, TET_I nt_max, TET_D coords,
                      TET_D fixed_coords, TET_I nv, TET_I nv_before, TET_I nv_max, TET_I nv_fix,
                      TET_A sd_seeds, TET_I sd_seed_capacity, TET_A tetras_p2, TET_A faces, TET_A faces_p2,
                      TET_I nf, TET_A face_hash, TET_A face_hash_heads, TET_I ne_max, TET_A edges,
                      TET_A edge_links, TET_I jacobian_mode, TET_I incomplete, TET_I status,
                      TET_A vertex_tetra, TET_A s1, TET_I q, TET_A s2, TET_I s2_length, TET_A s3, TET_A s4,
                      TET_I nv_max2, TET_A s5, TET_A s6, TET_I s6_length);
  // Size-map meshers (isotropic, anisotropic): 37 arguments.
  using sizemap_mesher = void (*)(TET_K, TET_A work, TET_D work_reals, char *kind_in, TET_I empty,
                                  TET_I voffset, char *kind_out, TET_I nsd, TET_I zero, TET_I one,
                                  TET_I typeout, TET_I zero2, TET_A faces, TET_I nf, TET_I nf_edges,
                                  TET_D coords, TET_D sizes, TET_I nv_max, TET_A tetras, TET_A neighbours,
                                  TET_I nt_max, TET_A sd_seeds, TET_I sd_seed_capacity, TET_I nt, TET_I nv,
                                  TET_I grid, TET_D coef, TET_I nv_bli, TET_I nv_fix, TET_R ratio,
                                  TET_I background_tetra_count, TET_I background_vertex_count,
                                  TET_A background_tetras, TET_A background_neighbours,
                                  TET_D background_sizes, TET_D background_coords, TET_A vertex_seed);
  sizemap_mesher thtrag;
  sizemap_mesher tatrag;
};

#undef TET_K
#undef TET_I
#undef TET_R
#undef TET_A
#undef TET_D

// The library's table.
const tet_kernel_table &tet_default_kernels();
// The table of a session (the library's when it names none), and of the
// session in slot k (the library's for an empty slot).
const tet_kernel_table &tet_kernels(const quorvane_tetra_session_t_ *session);
const tet_kernel_table &tet_kernels_of_slot(std::int64_t k);

// What a stand-in does: CODERR 9999, NAMERR `name`, LERROR, the failure
// printed through the message printer.
void tet_kernel_standin_failure(std::int64_t k, std::string_view name);

#endif
