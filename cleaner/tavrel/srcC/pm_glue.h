#ifndef QV_CLEANER_TAVREL_PM_GLUE_H
#define QV_CLEANER_TAVREL_PM_GLUE_H

// The glue between the cleaner, the patch entry and the patch mesher: the
// parameters with their setters and getters, the surface, normal and
// midpoint slots, the problem point, the error code, the error exit and the
// work-memory holder; with the error protocol's small routines.

#include <string_view>

#include "cleaner/tavrel/srcC/pm_state.h"

// Cleaner-facing.
void cln_pm_set_skip_turn_check(tavrel::word value);
void cln_pm_set_ioptsd(tavrel::word value);
void cln_pm_set_triangle_patch_mode(tavrel::word value);
void cln_pm_set_size_factor(double value);
void cln_pm_set_tolerance(double value);
tavrel::word cln_pm_get_error_code();
void cln_pm_get_ioptsd(tavrel::word *value);

namespace tavrel {

// Releases the work memory if there is one and sets the size to ask for
// back to 5,000,000 words; called by the cleaner's session deletion.
void pm_release_work_memory();
// Fills the work memory with 0xfffa5a5a and initialises it (praldy).
void pm_reinit_work_memory();

// The exception of the error exit. Only the patch entry catches it (tests
// stand in for the entry with their own barrier).
struct pm_error_unwind {};

// Arms the error exit: from now on pm_error_return leaves through the
// armed barrier. The barrier disarms it when it is left.
void pm_arm_error_exit();
void pm_disarm_error_exit();
bool pm_error_exit_armed();
// Leaves through the armed barrier; returns at once when none is armed.
void pm_error_return();

// The error protocol: record a code, then leave.
void pm_set_error_code(word code);
void pm_store_error_code(word code);
// Resets the transform state (IUVXYZ 0, RUVXYZ 1.0) and leaves through the
// armed barrier; returns at once when none is armed.
void pm_error_exit();
// "%%" + the name in 20 columns + "ERREUR :" + the code in 3 + " (" + text
// + ")" on the print unit. Records nothing.
void set_error25(std::string_view name, word code, std::string_view text);

// Count words from source to target in increasing order.
void pm_copy_words(const word *source, word *target, word count);
// Record number of edge (i, j) in an edge hash (records: smaller vertex and
// next record per record; heads by vertex sum, 1-based), 0 when absent or
// when i + j lies beyond the head table.
word pm_edge_hash_find_checked(const word *records, const word *unused, const word *heads, word head_count,
                               word i, word j);
// The same without the head-table check: the caller makes sure that
// pair[0] + pair[1] lies within it.
word pm_edge_hash_find(const word *records, const word *unused, const word *heads, const word *unused2,
                       const word pair[2]);
// Appends the eight side points of the enclosing box whose corners are
// points 1 to 4 of the 2D point table.
void pm_add_box_side_points(double *points, word &count);

// Integer parameters: setters and by-address getters.
void pm_set_trace_to_file(word value);
void pm_set_trace_dir(const char *dir);
void pm_set_renumber_mode(word value);
void pm_set_quad_postprocess(word value);
void pm_set_quad_threshold(double value);
void pm_set_quad_quality_check(word value);
void pm_set_reduction_parameter(word value);
void pm_set_zone_flag(word value);
void pm_set_init_tolerance(double value);
void pm_set_work_words(word value);
// Tests: a front that fills up on a small patch.
void pm_set_front_entries_per_point(word value);
void pm_set_mesher_real(int index, double value);  // index 0 .. 5
void pm_set_real_param(double value);
void pm_set_qpav2d_option(word value);
void pm_set_real_option(double value);
void pm_set_chesab_angle(double value);
void pm_set_check_flag(word value);  // 0 and 1 only; anything else is ignored
void pm_set_front_mode(word value);
void pm_set_front_mode_at(const word *value);
void pm_set_pavor_option(int index, word value);  // index 0 .. 1
void pm_set_unread_word_at(const word *value);
void pm_set_unread_real(double value);

void pm_get_skip_turn_check(word *value);
void pm_get_ioptsd(word *value);
void pm_get_triangle_patch_mode(word *value);
void pm_get_size_factor(double *value);
void pm_get_tolerance(double *value);
void pm_get_trace_to_file(word *value);
const char *pm_get_trace_dir();
void pm_get_renumber_mode(word *value);
void pm_get_quad_postprocess(word *value);
void pm_get_quad_threshold(double *value);
void pm_get_quad_quality_check(word *value);
void pm_get_reduction_parameter(word *value);
void pm_get_zone_flag(word *value);
void pm_get_init_tolerance(double *value);
void pm_get_work_words(word *value);
void pm_get_mesher_reals(double values[6]);
// The paving's parameter record, word k at [k - 1]: 1 the corner closing
// quality (5.0), 2 the quality limit QMAX (the glue's quad threshold,
// 10.0), 3 the small-angle limit (2.3), 4 the large-angle margin (2.0),
// 5 the clearance factor (0.6), 6 the merge factor (5/7), 7 the size-ratio
// limit (1.7). pm_load_glue_params copies them from the glue; the entries
// and the zone mesher call it when they start.
void pm_load_glue_params();
const double *pm_paving_params();
void pm_get_real_param(double *value);
void pm_get_qpav2d_option(word *value);
void pm_get_real_option(double *value);
void pm_get_chesab_angle(double *value);
void pm_get_check_flag(word *value);
void pm_get_front_mode(word *value);
void pm_get_pavor_options(word values[2]);
void pm_get_unread_real(double *value);
void pm_get_unread_real_again(double *value);

// The problem point: (u, v, w) from a failed contour check, then (x, y, z).
void pm_store_error_point(const double *a, const double *b, const double *c);
void pm_get_error_point(double xyz[3]);

// Keeps an integer: a non-zero argument replaces it first.
word pm_sticky_value(word value);

// Surface slot: null resets it to the flat evaluator, (u, v) -> (u, v, 0).
void pm_set_surface_callback(surface_eval fn);
void pm_reset_surface_callback();
// The call by address; the callback's status goes to *status.
void pm_call_surface_callback(const word *user_data, const double *uv, double *xyz, const word *count,
                              word *status);
// The call for the problem point, with the kept user data.
word pm_call_surface_sticky(const double *uv, double *xyz, word count);
int pm_flat_surface(word user_data, const double *uv, double *xyz, word count);

// Normal slot: default (0, 0, 1); 1 without calling when an address is null.
void pm_set_normal_callback(normal_eval fn);
word pm_call_normal_callback(const word *user_data, const double *uv, double *normals, const word *count);
// Midpoint slot: default the mean of the pairs and (mean u, mean v, 0).
void pm_set_midpoint_callback(midpoint_eval fn);
word pm_call_midpoint_callback(word user_data, const double *uv_a, const double *uv_b, word *flag, double *uv_mid,
                               double *xyz_mid);

// Hooks the patch mesher calls; they do nothing.
void pm_hook_no_surface_normals();
void pm_hook_surface_evaluation();
void pm_hook_trihsx();
void pm_write_one(word *target);

}  // namespace tavrel

#endif
