// The library's table of kernel routines. A routine joins it here, in one
// line, when it is built; until then its stand-in fails the stage.

#include "tetra/src/kernel_table.h"

#include "tetra/src/boundary_faces.h"
#include "tetra/kernel/messages/unbuilt_routine.h"
#include "tetra/kernel/mesh/getgermesd.h"
#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/messages/prierr.h"
#include "tetra/src/proximity.h"
#include "tetra/kernel/geometry/renhil.h"
#include "tetra/kernel/recovery/tet_boundary_recovery.h"
#include "tetra/kernel/recovery/tttrag.h"
#include "tetra/kernel/mesh/tet_components.h"
#include "tetra/kernel/optimisation/tet_overconstrained.h"
#include "tetra/kernel/mesh/tet_consistency.h"
#include "tetra/kernel/stages/tet_first_stages.h"
#include "tetra/kernel/mesh/tet_hash_lookup.h"
#include "tetra/kernel/optimisation/tet_operators.h"
#include "tetra/kernel/stages/tet_phase3.h"
#include "tetra/kernel/reports/tet_quality_histogram.h"
#include "tetra/kernel/stages/tet_size_propagation.h"
#include "tetra/kernel/optimisation/tet_sliver_removal.h"
#include "tetra/kernel/geometry/tet_sorts.h"
#include "tetra/kernel/mesh/tet_upkeep.h"
#include "tetra/kernel/stages/tet_vertex_cancellation.h"
#include "tetra/src/tetra_session.h"
#include "tetra/src/threaded_optimiser.h"
#include "tetra/sizemap/saa/tatrag.h"
#include "tetra/sizemap/thtrag.h"
#include "tetra/p2/p2_elements.h"

namespace {

// One constant table with internal linkage, shared by each session that names no table of its own.
// Routines whose signature matches the member are entered by name; the others go through a
// captureless lambda, which converts to a plain function pointer and only reorders, drops or
// recasts arguments before calling the kernel. Designated initialisers must follow the member
// order of the struct, and a member left out would be a null pointer that crashes at its first
// call. Many neighbouring parameters share a type, so two swapped arguments still compile; check
// names against the header when editing.
const tet_kernel_table kLibraryKernels = {
    .ordfac =
        [](const tet_kint &k, tet_kint &nf, tet_kint &meshp2, tet_kint *faces, tet_kint *faces_p2,
           tet_kint *scratch_a, tet_kint &, tet_kreal *coords, tet_kint *scratch_b, tet_kint *scratch_c,
           tet_kint *, tet_kint &sort_mode) {
          // The keys are reals in the second word array.
          qv::tetra::ordfac(k, nf, meshp2, faces, faces_p2, scratch_a, nullptr, coords, scratch_b,
                            reinterpret_cast<double *>(scratch_c), nullptr, sort_mode);
        },
    .tetra1 =
        [](const tet_kint &k, tet_kint *faces, tet_kint &nf_max, tet_kint &nf, tet_kint &inf, tet_kint &ne_max,
           tet_kint &ne, tet_kint *edges, tet_kint *edge_links, tet_kint &nv2, tet_kint *face_hash,
           tet_kint *face_hash_heads, tet_kint &nv3, tet_kint &voffset) {
          // Passes everything through in the table's order. The counts are references, so whatever
          // the routine writes to nf, inf, ne, nv2 or nv3 lands directly in the caller's
          // variables.
          qv::tetra::tetra1(k, faces, nf_max, nf, inf, ne_max, ne, edges, edge_links, nv2, face_hash,
                            face_hash_heads, nv3, voffset);
        },
    // The circumspheres are reals in the two element work arrays.
    .tetra2 =
        [](const tet_kint &k, tet_kint &typeout, tet_kint &sort_mode, tet_kint &voffset, tet_kreal *coords,
           tet_kreal *sizes, tet_kint &nv_max, tet_kint &nv, tet_kint *tetras, tet_kint *neighbours,
           tet_kint &nt_max, tet_kint &nt, tet_kint *tetra_work_a, tet_kint *tetra_work_b, tet_kint *s1,
           tet_kint *s2, tet_kint *s3, tet_kint *s4, tet_kint *face_hash, tet_kint *face_hash_heads,
           tet_kint &nv3, tet_kint &nf, tet_kint &nv_bli, tet_kint &nv_fix, tet_kreal *coef, tet_kint &empty,
           tet_kint &meshp2, tet_kint *faces, tet_kint *faces_p2, tet_kreal &ratio, tet_kint &signal,
           tet_kint *s5, tet_kint *vertex_tetra) {
          // Only the two element work arrays are recast; the order is the table's. A double stored
          // there is not a number when read as a word: 1.0 reads back as 4607182418800017408.
          // After the call the caller must treat both arrays as scratch, not as integers.
          qv::tetra::tetra2(k, typeout, sort_mode, voffset, coords, sizes, nv_max, nv, tetras, neighbours, nt_max,
                            nt, reinterpret_cast<double *>(tetra_work_a), reinterpret_cast<double *>(tetra_work_b),
                            s1, s2, s3, s4, face_hash, face_hash_heads, nv3, nf, nv_bli, nv_fix, coef, empty,
                            meshp2, faces, faces_p2, ratio, signal, s5, vertex_tetra);
        },
    // The edge keys are reals in the last scratch array.
    .tetra3 =
        [](const tet_kint &k, tet_kint *edges, tet_kint *edge_links, tet_kint &nv2, tet_kint &ne,
           tet_kint *face_hash, tet_kint *face_hash_heads, tet_kint &nv3, tet_kint &inf, tet_kint *tetras,
           tet_kint *neighbours, tet_kint &nt_max, tet_kint &nt, tet_kreal *coords, tet_kreal *sizes,
           tet_kint *vertex_tetra, tet_kint &nv_max, tet_kint &nv, tet_kint &nv_fix, tet_kint &voffset,
           tet_kint &nv_bli, tet_kint *s1, tet_kint *s2, tet_kint *s3, tet_kint *s4, tet_kint &ifro, tet_kint *s5,
           tet_kint *s6, tet_kreal &ratio, tet_kint &subdomain_word, tet_kint &signal, tet_kint &hole) {
          // The cast belongs to s6 alone; s5 stays an array of words. Both have the same type in
          // the table, so a caller that exchanges them compiles and fails only at run time.
          qv::tetra::tetra3(k, edges, edge_links, nv2, ne, face_hash, face_hash_heads, nv3, inf, tetras, neighbours,
                            nt_max, nt, coords, sizes, vertex_tetra, nv_max, nv, nv_fix, voffset, nv_bli, s1, s2, s3,
                            s4, ifro, s5, reinterpret_cast<double *>(s6), ratio, subdomain_word, signal, hole);
        },
    // The circumspheres, the candidate keys are reals in word arrays; the
    // iteration state is the session's pair of insertion counts.
    .tetra4 =
        [](const tet_kint &k, tet_kint &voffset, tet_kint *edges, tet_kint *edge_links, tet_kint &nv2, tet_kint &ne,
           tet_kint *face_hash, tet_kint *face_hash_heads, tet_kint &nv3, tet_kint &inf, tet_kint *tetras,
           tet_kint *neighbours, tet_kint &nt_max, tet_kint &nt, tet_kint *vertex_tetra, tet_kint &nv_fix,
           tet_kint &nv_before_recovery, tet_kreal *coords, tet_kreal *sizes, tet_kint &nv_max, tet_kint &nv,
           tet_kint *tetra_work_a, tet_kint *tetra_work_b, tet_kint *marks, tet_kint *keys, tet_kint *list,
           tet_kint *grid_heads, tet_kint *grid_links, tet_kint *pair_heads, tet_kint *ends_a, tet_kint *ends_b,
           tet_kint &grid, tet_kint &signal, tet_kreal &gradation, tet_kreal &ratio, tet_kint *insert_counts) {
          // The kernel wants another order than the table: vertex_tetra, nv_fix and
          // nv_before_recovery come before the elements, and grid sits between grid_links and
          // pair_heads. The table's s1 to s8 are marks, keys, list, grid_heads, grid_links,
          // pair_heads, ends_a and ends_b, so s2 is the one that carries reals. insert_counts must
          // hold at least two words, because its first two are bound by reference and keep what
          // the kernel writes after the call returns.
          qv::tetra::tetra4(k, voffset, edges, edge_links, nv2, ne, face_hash, face_hash_heads, nv3, inf,
                            vertex_tetra, nv_fix, nv_before_recovery, tetras, neighbours, nt_max, nt, coords, sizes,
                            nv_max, nv, reinterpret_cast<double *>(tetra_work_a),
                            reinterpret_cast<double *>(tetra_work_b), marks, reinterpret_cast<double *>(keys), list,
                            grid_heads, grid_links, grid, pair_heads, ends_a, ends_b, signal, gradation, ratio,
                            insert_counts[0], insert_counts[1]);
        },
    .tetr4a =
        [](const tet_kint &k, tet_kint &voffset, tet_kint *edges, tet_kint *edge_links, tet_kint &nv2, tet_kint &ne,
           tet_kint *face_hash, tet_kint *face_hash_heads, tet_kint &nv3, tet_kint &inf, tet_kint *tetras,
           tet_kint *neighbours, tet_kint &nt_max, tet_kint &nt, tet_kint *vertex_tetra, tet_kint &nv_fix,
           tet_kint &nv_before_recovery, tet_kreal *coords, tet_kreal *sizes, tet_kint &nv_max, tet_kint &nv,
           tet_kint *tetra_work_a, tet_kint *tetra_work_b, tet_kint *marks, tet_kint *keys, tet_kint *list,
           tet_kint *grid_heads, tet_kint *grid_links, tet_kint *pair_heads, tet_kint *ends_a, tet_kint *ends_b,
           tet_kint *work, tet_kint *required, tet_kint *faces, tet_kint &nf, tet_kint &grid, tet_kreal &ratio,
           tet_kint *insert_counts) {
          // Beyond the scratch arrays of tetra4, s9 is work and goes in behind list, while s10 is
          // required and moves to the front, right after faces and nf. Unlike tetra4 this routine
          // receives neither signal nor gradation, so setting those has no effect on this path.
          // The two insertion counts are again bound to the caller's array.
          qv::tetra::tetr4a(k, voffset, faces, nf, required, edges, edge_links, nv2, ne, face_hash, face_hash_heads,
                            nv3, inf, vertex_tetra, nv_fix, nv_before_recovery, tetras, neighbours, nt_max, nt,
                            coords, sizes, nv_max, nv, reinterpret_cast<double *>(tetra_work_a),
                            reinterpret_cast<double *>(tetra_work_b), marks, reinterpret_cast<double *>(keys), list,
                            work, grid_heads, grid_links, grid, pair_heads, ends_a, ends_b, ratio, insert_counts[0],
                            insert_counts[1]);
        },
    .tet_field_points_volume_mesh =
        [](const tet_kint &k, tet_kint &voffset, tet_kint *edges, tet_kint *edge_links, tet_kint &nv2, tet_kint &ne,
           tet_kint *face_hash, tet_kint *face_hash_heads, tet_kint &nv3, tet_kint &inf, tet_kint *tetras,
           tet_kint *neighbours, tet_kint &nt_max, tet_kint &nt, tet_kint *vertex_tetra, tet_kint &nv_fix,
           tet_kint &, tet_kreal *coords, tet_kreal *sizes, tet_kint &nv_max, tet_kint &nv, tet_kint *tetra_work_a,
           tet_kint *tetra_work_b, tet_kint *marks, tet_kint *keys, tet_kint *list, tet_kint *grid_heads,
           tet_kint *grid_links, tet_kint *pair_heads, tet_kint *ends_a, tet_kint *ends_b, tet_kint *vertex_marks,
           tet_kint &grid, tet_kreal &gradation, tet_kreal &ratio) {
          // The unnamed parameter is the table's nv_before_recovery, which this routine does not
          // take. The ninth scratch array, vertex_marks, goes in behind list, and grid again moves
          // ahead of pair_heads. There is no signal and no pair of insertion counts here, so a
          // caller cannot read either as a result of this call.
          qv::tetra::tet_field_points_volume_mesh(
              k, voffset, edges, edge_links, nv2, ne, face_hash, face_hash_heads, nv3, inf, vertex_tetra, nv_fix,
              tetras, neighbours, nt_max, nt, coords, sizes, nv_max, nv, reinterpret_cast<double *>(tetra_work_a),
              reinterpret_cast<double *>(tetra_work_b), marks, reinterpret_cast<double *>(keys), list, vertex_marks,
              grid_heads, grid_links, grid, pair_heads, ends_a, ends_b, gradation, ratio);
        },
    .tet_prepare_failed_recovery_output =
        [](const tet_kint &k, tet_kint *tetras, tet_kint &nt_max, tet_kint &nt, tet_kreal *s1, tet_kreal *coords,
           tet_kreal *s2, tet_kreal *sizes, tet_kint *s3, tet_kint &nv_bli, tet_kint &empty, tet_kint &nv_fix,
           tet_kint &nv_max, tet_kint &nv, tet_kint &voffset, tet_kreal *coef) {
          // The order is the table's and nothing is recast, since s1 and s2 are already arrays of
          // reals and s3 is one of words.
          qv::tetra::tet_prepare_failed_recovery_output(k, tetras, nt_max, nt, s1, coords, s2, sizes, s3, nv_bli,
                                                        empty, nv_fix, nv_max, nv, voffset, coef);
        },
    .tetra7 =
        [](const tet_kint &k, tet_kint *tetras, tet_kint &nt_max, tet_kint &nt, tet_kreal *s1, tet_kreal *coords,
           tet_kreal *s2, tet_kreal *sizes, tet_kint *s3, tet_kint *vertex_tetra, tet_kint &nv_fix,
           tet_kint &nv_max, tet_kint &nv, tet_kint &voffset, tet_kreal *coef) {
          // Nearly the argument list of tet_prepare_failed_recovery_output, but vertex_tetra
          // stands where that one has nv_bli and empty. The two members are therefore not
          // interchangeable in a stage. nt and nv go by reference, so the caller sees any new
          // counts at once and must not keep older copies of them.
          qv::tetra::tetra7(k, tetras, nt_max, nt, s1, coords, s2, sizes, s3, vertex_tetra, nv_fix, nv_max, nv,
                            voffset, coef);
        },
    .tet_identify_subdomains =
        [](const tet_kint &k, tet_kint *stack, tet_kint *marks, tet_kint *vertex_tetra, tet_kint *tetras,
           tet_kint *neighbours, tet_kint &, tet_kint &nt, tet_kint &nv, tet_kint *sd_seeds,
           tet_kint &capacity, tet_kint &voffset, tet_kint *face_hash, tet_kint *face_hash_heads, tet_kint &,
           tet_kint &, tet_kint &nsd) {
          // The table's nt_max, nv3 and inf stop here: the kernel gets null pointers in their
          // places, so their values cannot influence the result. Should the routine ever come to
          // read one of them, the parameter has to be named above and its address passed instead
          // of the null.
          qv::tetra::tet_identify_subdomains(k, stack, marks, vertex_tetra, tetras, neighbours, nullptr, nt,
                                             nv, sd_seeds, capacity, voffset, face_hash, face_hash_heads,
                                             nullptr, nullptr, nsd);
        },
    .tet_count_subdomains =
        [](const tet_kint &k, tet_kint *stack, tet_kint *marks, tet_kint *vertex_tetra, tet_kint *tetras,
           tet_kint *neighbours, tet_kint &, tet_kint &nt, tet_kint &nv, tet_kint &voffset,
           tet_kint *face_hash, tet_kint *face_hash_heads, tet_kint &, tet_kint &, tet_kint &count) {
          // Same treatment as tet_identify_subdomains: nt_max, nv3 and inf are replaced by nulls.
          // No seed array or capacity is passed, so this call hands back a number through count
          // and no seeds.
          qv::tetra::tet_count_subdomains(k, stack, marks, vertex_tetra, tetras, neighbours, nullptr, nt, nv,
                                          voffset, face_hash, face_hash_heads, nullptr, nullptr, count);
        },
    .tet_quality_histogram_all =
        [](const tet_kint &k, tet_kint *tetras, tet_kint &nt, tet_kreal *coords, tet_kreal &ratio) {
          // The histogram covers the elements 1 to nt, so nt must be the current count and not the
          // capacity nt_max.
          qv::tetra::tet_quality_histogram_all(k, tetras, nt, coords, ratio);
        },
    .tet_surface_quality_histogram =
        [](const tet_kint &k, tet_kint *faces, tet_kint &nf, tet_kint &voffset, tet_kreal *coords,
           tet_kreal *extrem, tet_kreal &ratio) {
          // ratio is an output as well as an argument: the caller's variable is overwritten, and a
          // later stage given the same variable works with the new value.
          qv::tetra::tet_surface_quality_histogram(k, faces, nf, voffset, coords, extrem, ratio);
        },
    .tet_build_vertex_to_tetra = qv::tetra::tet_build_vertex_to_tetra,
    .tet_clear_flagged_tetra = qv::tetra::tet_clear_flagged_tetra,
    .tet_compact_tetra_neighbours = qv::tetra::tet_compact_tetra_neighbours,
    .tet_build_element_neighbours = qv::tetra::tet_build_element_neighbours,
    .tet_check_boundary_faces_present = tet_check_boundary_faces_present,
    .tet_face_hash_lookup =
        [](const tet_kint &k, tet_kint *entries, tet_kint *heads) {
          // The triangle searched for is not among the arguments. The caller must put its three
          // vertices in the kernel words of slot k just before the call, as anything that changes
          // them in between changes the answer. Entries count from 1, which leaves 0 free to mean
          // that the triangle is absent.
          return qv::tetra::tet_face_hash_lookup(k, entries, heads);
        },
    .getgermesd = getgermesd,
    .conto3 = [](const tet_kint &k, tet_kint &ne, tet_kint *tetras,
                 tet_kint *neighbours) { qv::tetra::conto3(k, ne, tetras, neighbours); },
    .dopropa = [](const tet_kint &k, tet_kint &nv, tet_kreal *coords, tet_kint *vertex_tetra, tet_kint &nt,
                  tet_kint *tetras, tet_kint *neighbours, tet_kint *scratch_a, tet_kreal *sizes, tet_kint *scratch_b) {
      // scratch_a needs one word more than scratch_b: with nt = 1000 they take 1001 and 1000
      // words. Exchanging the two would compile and leave the first one word short.
      qv::tetra::dopropa(k, nv, coords, vertex_tetra, nt, tetras, neighbours, scratch_a, sizes, scratch_b);
    },
    // The quality table is reals in the last work array.
    .optim =
        [](const tet_kint &k, tet_kint &level, tet_kint &loop, tet_kreal &, tet_kreal &qual_target, tet_kint &,
           tet_kint &mode, tet_kint *edges, tet_kint *edge_links, tet_kint &nv2, tet_kint &ne, tet_kint *face_hash,
           tet_kint *face_hash_heads, tet_kint &nv3, tet_kint &inf, tet_kint *faces, tet_kint *faces_p2,
           tet_kint *tetras, tet_kint *neighbours, tet_kint &meshp2, tet_kint &nt_max, tet_kint &nt,
           tet_kreal *coords, tet_kreal *sizes, tet_kint &nv_max, tet_kint &nv, tet_kint &nv_fix, tet_kint *marks,
           tet_kint &, tet_kint *, tet_kint *, tet_kint *vertex_tetra, tet_kint *, tet_kint *, tet_kint *,
           tet_kint *, tet_kint *, tet_kint *, tet_kreal &, tet_kreal &calite, tet_kint *quality) {
          // Much of the table's list ends here: the first ratio, both zeros, s2 to s7, the two
          // element work arrays and the value named one are accepted and ignored. What does arrive
          // is s1 as marks, ratio2 as calite and s8 as the quality table. A caller that wants to
          // change the ratio must therefore set ratio2, not ratio.
          qv::tetra::optim(k, level, loop, qual_target, mode, edges, edge_links, nv2, ne, face_hash, face_hash_heads,
                           nv3, inf, faces, faces_p2, tetras, neighbours, meshp2, nt_max, nt, coords, sizes, nv_max,
                           nv, nv_fix, marks, vertex_tetra, calite, reinterpret_cast<double *>(quality));
        },
    .optrac =
        [](const tet_kint &k, tet_kint *edges, tet_kint *edge_links, tet_kint &nv2, tet_kint &ne, tet_kint *face_hash,
           tet_kint *face_hash_heads, tet_kint &nv3, tet_kint &inf, tet_kint *tetras, tet_kint *neighbours,
           tet_kint &meshp2, tet_kint &nt_max, tet_kint &nt, tet_kreal *coords, tet_kreal *sizes,
           tet_kint *vertex_tetra, tet_kint &nv_max, tet_kint &nv, tet_kint &nv_fix, tet_kint *marks,
           tet_kint *edge_heads, tet_kint *first_ends, tet_kint *second_ends, tet_kint *reals, tet_kint *vertex_list,
           tet_kint *cavity, tet_kint *vertex_marks, tet_kreal &calitm, tet_kreal &factor, tet_kint &mode) {
          // The blocks below are measured in doubles but carved from an array sized in words. With
          // equal sizes, 5 nt_max words hold exactly 5 nt_max doubles; on a platform where they
          // differ the build stops here. The check covers the other casts in this table too, as
          // they rest on the same equality.
          static_assert(sizeof(tet_kint) == sizeof(double));
          // Splits s5 into three blocks one after another. With nt_max = 1000 the qualities take
          // positions 0 to 999, the centres 1000 to 3999 (three coordinates per element) and the
          // radii 4000 to 4999. The offsets use the capacity nt_max and not the count nt, so the
          // blocks stay put while elements are added.
          double *quality = reinterpret_cast<double *>(reals), *centres = quality + nt_max,
                 *radii = centres + 3 * nt_max;
          // The kernel takes these by reference, but the table has no place for them. They start
          // afresh at each call, and whatever the kernel leaves in them is lost on return.
          tet_kint stamp = 1, r = 0, s = 0, u = 0;
          // Watch the two reals near the end: the table gives ratio (calitm here) and then factor,
          // while the kernel takes factor first. Both are double references, so the compiler would
          // not notice an exchange. edge_heads also moves, from just after marks to just after
          // vertex_tetra.
          qv::tetra::optrac(k, edges, edge_links, nv2, ne, face_hash, face_hash_heads, nv3, inf, tetras, neighbours,
                            meshp2, nt_max, nt, coords, sizes, nv_max, nv, nv_fix, marks, stamp, first_ends,
                            second_ends, vertex_tetra, edge_heads, centres, radii, vertex_list, cavity, vertex_marks,
                            factor, calitm, quality, mode, r, s, u);
        },
    .optsli =
        [](const tet_kint &k, tet_kint *edges, tet_kint *edge_links, tet_kint &nv2, tet_kint &ne, tet_kint *face_hash,
           tet_kint *face_hash_heads, tet_kint &nv3, tet_kint &inf, tet_kint *tetras, tet_kint *neighbours,
           tet_kint &meshp2, tet_kint &nt_max, tet_kint &nt, tet_kreal *coords, tet_kreal *sizes,
           tet_kint *vertex_tetra, tet_kint &nv_max, tet_kint &nv, tet_kint &nv_fix, tet_kint *work,
           tet_kint *edge_heads, tet_kint *first_ends, tet_kint *second_ends, tet_kint *vertex_list, tet_kint *marks,
           tet_kint *reals, tet_kint *vertex_marks, tet_kint *cosines, tet_kreal &, tet_kreal &ratio, tet_kint &,
           tet_kint &mode) {
          // Like the split in optrac, but the first block is one longer, which gives 5 nt_max + 1
          // in all. With nt_max = 1000, aspect takes 0 to 1000, the centres 1001 to 4000 and the
          // radii 4001 to 5000. With the offsets of optrac, the last aspect value and the first
          // centre coordinate would share a position.
          double *aspect = reinterpret_cast<double *>(reals), *centres = aspect + nt_max + 1,
                 *radii = centres + 3 * nt_max;
          // Local for the same reason as in optrac: no state passes from one call to the next
          // through these four.
          tet_kint stamp = 1, q = 0, r = 0, s = 0;
          // mode is the last argument of the table (flag there) but the second of the kernel. The
          // table's one and code are dropped. cosines is s9, recast because its first entry, the
          // threshold, is a real that the caller must have stored as a double and not as an
          // integer.
          qv::tetra::optsli(k, mode, edges, edge_links, nv2, ne, face_hash, face_hash_heads, nv3, inf, tetras,
                            neighbours, meshp2, nt_max, nt, coords, sizes, nv_max, nv, nv_fix, work, stamp,
                            first_ends, second_ends, vertex_tetra, edge_heads, centres, radii, vertex_list, marks,
                            vertex_marks, ratio, aspect, q, r, s, reinterpret_cast<double *>(cosines));
        },
    .renhil = qv::tetra::renhil,
    .tet_parallel_optimise =
        [](const tet_kint &, tet_kint &verbose, tet_kint &workers, tet_kint &nv, tet_kint &nv_max,
           tet_kint &nv_fix, tet_kreal *coords, tet_kint *vertex_tetra, tet_kint &nt, tet_kint &nt_max,
           tet_kint *tetras, tet_kint *neighbours, tet_kint &swap, tet_kint &pass_limit) {
          // The slot number is dropped, so the optimiser works from its arguments alone. The name
          // on the right is the free function, not the table member being set. Its status is
          // handed back to the stage unchanged.
          return tet_parallel_optimise(verbose, workers, nv, nv_max, nv_fix, coords, vertex_tetra, nt, nt_max,
                                       tetras, neighbours, swap, pass_limit);
        },
    .tet_apply_volume_proximity = tet_apply_volume_proximity,
    .tttrag =
        [](const tet_kint &k, tet_kint *work, tet_kreal *work_reals, char *kind_in, tet_kint &empty,
           tet_kint &voffset, char *kind_out, tet_kint &nsub, tet_kint &mode, tet_kint &level, tet_kint &typeout,
           tet_kint &sublevel, tet_kreal &gradation, tet_kint *faces, tet_kint &nf, tet_kint &nf_edges,
           tet_kreal *coords, tet_kreal *sizes, tet_kint &nv_max, tet_kint *tetras, tet_kint *neighbours,
           tet_kint &nt_max, tet_kint *sd_seeds, tet_kint &sd_seed_capacity, tet_kint &nt, tet_kint &nv,
           tet_kint &grid, tet_kint &nv_bli, tet_kint &nv_fix, tet_kreal &ratio) {
          // The order is the table's; only the names differ: components_word is nsub here,
          // optimisation_word is level and zero is sublevel. kind_in and kind_out are 8-byte
          // blank-padded buffers without a terminating null, so they must not be handled as C
          // strings.
          qv::tetra::tttrag(k, work, work_reals, kind_in, empty, voffset, kind_out, nsub, mode, level, typeout,
                            sublevel, gradation, faces, nf, nf_edges, coords, sizes, nv_max, tetras, neighbours,
                            nt_max, sd_seeds, sd_seed_capacity, nt, nv, grid, nv_bli, nv_fix, ratio);
        },
    .trp1p2_dist = qv::tetra::trp1p2_dist,
    .thtrag =
        [](const tet_kint &k, tet_kint *work, tet_kreal *work_reals, char *kind_in, tet_kint &empty,
           tet_kint &voffset, char *kind_out, tet_kint &nsd, tet_kint &run_mode, tet_kint &repeats,
           tet_kint &typeout, tet_kint &sort_option, tet_kint *faces, tet_kint &nf, tet_kint &nf_edges,
           tet_kreal *coords, tet_kreal *sizes, tet_kint &nv_max, tet_kint *tetras, tet_kint *neighbours,
           tet_kint &nt_max, tet_kint *sd_seeds, tet_kint &sd_seed_capacity, tet_kint &nt, tet_kint &nv,
           tet_kint &grid, tet_kreal *coef, tet_kint &nv_bli, tet_kint &nv_fix, tet_kreal &ratio, tet_kint &ntb,
           tet_kint &nvb, tet_kint *bg_tetras, tet_kint *bg_neighbours, tet_kreal *bg_sizes, tet_kreal *bg_coords,
           tet_kint *seeds) {
          // The header names three of these after constants: zero, one and zero2 arrive as
          // run_mode, repeats and sort_option. They are options the kernel receives by reference,
          // so a caller has to pass variables and not literals. The last seven arguments describe
          // the background mesh and the vertex seeds.
          qv::tetra::thtrag(k, work, work_reals, kind_in, empty, voffset, kind_out, nsd, run_mode, repeats, typeout,
                            sort_option, faces, nf, nf_edges, coords, sizes, nv_max, tetras, neighbours, nt_max,
                            sd_seeds, sd_seed_capacity, nt, nv, grid, coef, nv_bli, nv_fix, ratio, ntb, nvb,
                            bg_tetras, bg_neighbours, bg_sizes, bg_coords, seeds);
        },
    .tatrag =
        [](const tet_kint &k, tet_kint *work, tet_kreal *work_reals, char *kind_in, tet_kint &empty,
           tet_kint &voffset, char *kind_out, tet_kint &nsd, tet_kint &stop_mode, tet_kint &opt_mode,
           tet_kint &typeout, tet_kint &sort_option, tet_kint *faces, tet_kint &nf, tet_kint &nf_free,
           tet_kreal *coords, tet_kreal *metrics, tet_kint &nv_max, tet_kint *tetras, tet_kint *neighbours,
           tet_kint &nt_max, tet_kint *sd_seeds, tet_kint &sd_seed_capacity, tet_kint &nt, tet_kint &nv,
           tet_kint &grid, tet_kreal *coef, tet_kint &nv_setup, tet_kint &nv_bnd, tet_kreal &phase, tet_kint &ntb,
           tet_kint &nvb, tet_kint *bg_tetras, tet_kint *bg_neighbours, tet_kreal *bg_metrics, tet_kreal *bg_coords,
           tet_kint *seeds) {
          // Shares its function type with thtrag, so the compiler cannot tell the two apart, and a
          // stage that picks the wrong member still builds. The meaning of some places differs:
          // sizes and background_sizes are metrics here, zero and one are stop_mode and opt_mode,
          // and the place that holds ratio for thtrag is phase.
          qv::tetra::tatrag(k, work, work_reals, kind_in, empty, voffset, kind_out, nsd, stop_mode, opt_mode, typeout,
                            sort_option, faces, nf, nf_free, coords, metrics, nv_max, tetras, neighbours, nt_max,
                            sd_seeds, sd_seed_capacity, nt, nv, grid, coef, nv_setup, nv_bnd, phase, ntb, nvb,
                            bg_tetras, bg_neighbours, bg_metrics, bg_coords, seeds);
        },
};

}  // namespace

// The reference stays valid for the whole run of the program. The table itself cannot be changed,
// but it can be copied: a test takes a copy, replaces one member and points its session at that
// copy, which keeps the real routines for the rest.
const tet_kernel_table &tet_default_kernels() { return kLibraryKernels; }

// The choice is made anew at each call, so a table set on a session takes effect from the next
// lookup. The result refers to the session's own table and is no copy, so that table must outlive
// any use of the reference.
const tet_kernel_table &tet_kernels(const quorvane_tetra_session_t_ *session) {
  // The session is tested before its kernels pointer is read, which is what makes a null session
  // acceptable here.
  return session && session->kernels ? *session->kernels : kLibraryKernels;
}

// For kernel code that knows only its slot number. An empty slot ends in the library's table
// through the null test in tet_kernels, so the caller always gets a usable reference.
const tet_kernel_table &tet_kernels_of_slot(std::int64_t k) { return tet_kernels(tet_session_in_slot(k)); }

// Returns normally and gives no result, so a stage learns of the failure only by looking at the
// error words of slot k after the call. name is what appears as the failing routine, so it should
// be the member's name.
void tet_kernel_standin_failure(std::int64_t k, std::string_view name) { tet_unbuilt_routine(k, name); }
