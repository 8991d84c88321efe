/*
 * Keeps one process-wide pm_globals record and gives the mesher its access to options, work
 * memory, error state and evaluation callbacks. Setters store into that record and getters copy
 * out of it, so a value stays in force until it is overwritten or the state is reset. Surface,
 * normal and midpoint requests go to an installed callback or, without one, to a built-in flat
 * plane at z = 0. Errors leave through a C++ exception, but only while the exit is armed. The
 * functions here take no lock themselves, so exclusion is up to the caller.
 */
#include "cleaner/tavrel/srcC/pm_glue.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "cleaner/tavrel/srcC/pm_io.h"
#include "cleaner/tavrel/srcModu/work_memory.h"
#include "common/containers/linked_table.h"
#include "quorvane/alloc.h"

namespace tavrel {

namespace {

pm_globals g_state;

}  // namespace

pm_globals &pm_state() { return g_state; }

// The mutex is built on the first call, which C++ makes thread-safe, and the same one is returned
// from then on. It is not recursive: a thread that already holds it must not lock it again.
std::mutex &pm_patch_mesher_lock() {
  static std::mutex lock;
  return lock;
}

// Files and heap blocks go first, because the final assignment overwrites the handles and pointers
// needed to release them. That assignment also drops callbacks and options back to their
// pm_globals initial values.
void pm_reset_state_for_tests() {
  for (int u = 0; u < kUnitCount; ++u) close_ffile(u);
  if (g_state.entry_trace != nullptr) std::fclose(g_state.entry_trace);
  quorvane_free(g_state.work);
  quorvane_free(g_state.grid_2d);
  quorvane_free(g_state.grid_3d);
  quorvane_free(g_state.kernel_lists);
  g_state = pm_globals{};
}

// Clears each pointer after freeing it, so a repeated release or a later reset cannot free the
// same block twice. The configured size also returns to kDefaultWorkWords, so a value given to
// pm_set_work_words does not outlast a release.
void pm_release_work_memory() {
  pm_globals &s = pm_state();
  if (s.work != nullptr) {
    quorvane_free(s.work);
    s.work = nullptr;
    s.work_size = 0;
  }
  quorvane_free(s.grid_2d);
  s.grid_2d = nullptr;
  quorvane_free(s.grid_3d);
  s.grid_3d = nullptr;
  quorvane_free(s.kernel_lists);
  s.kernel_lists = nullptr;
  s.work_words = kDefaultWorkWords;
}

// Keeps the block at its address and size, but overwrites every word with one pattern before
// handing it to praldy again. Indices or data kept from earlier use are therefore invalid
// afterwards. Without a block it does nothing.
void pm_reinit_work_memory() {
  pm_globals &s = pm_state();
  if (s.work == nullptr) return;
  for (word i = 0; i < s.work_size; ++i) s.work[i] = 0xfffa5a5a;
  praldy(pm_memory{s.work}, s.work_size);
}

void pm_arm_error_exit() { pm_state().exit_armed = true; }
void pm_disarm_error_exit() { pm_state().exit_armed = false; }
bool pm_error_exit_armed() { return pm_state().exit_armed; }

// Returns normally when the exit is not armed, so code after a call must cope with carrying on.
// When armed, a handler for pm_error_unwind has to be on the call stack, or the program
// terminates. Throwing does not disarm the exit.
void pm_error_return() {
  if (!pm_state().exit_armed) return;
  throw pm_error_unwind{};
}

void pm_store_error_code(word code) { pm_state().error_code = code; }
void pm_set_error_code(word code) { pm_store_error_code(code); }

void pm_error_exit() {
  pm_globals &s = pm_state();
  if (!s.exit_armed) return;
  // These two fields are set before the throw because nothing after pm_error_return runs once it
  // unwinds. If the exit is unarmed, they keep their values.
  s.iuvxyz = 0;
  s.ruvxyz = 1.0;
  pm_error_return();
}

void set_error25(std::string_view name, word code, std::string_view text) {
  // The arguments fill the format in order: name into A20, code into I3, text into the last A.
  // This only prints; the stored error code is untouched.
  pm_write(pm_system_value("IMPRIMANTE"), "('%%',A20,'ERREUR :',I3,' (',A,')')", {name, code, text});
}

// Copies upwards one word at a time. Overlapping ranges work when target lies below source; with
// target above source, words would be overwritten before they are read.
void pm_copy_words(const word *source, word *target, word count) {
  for (word i = 0; i < count; ++i) target[i] = source[i];
}

word pm_edge_hash_find(const word *records, const word * /*unused*/, const word *heads, const word * /*unused*/,
                       const word pair[2]) {
  const word low = pair[0] < pair[1] ? pair[0] : pair[1];
  // Both orders of a pair reach the same chain, since the head is picked by the sum: (7, 3) and
  // (3, 7) both use heads[9]. Pairs in one chain share that sum, so the smaller end alone, here 3,
  // identifies the pair.
  return qv::linked_table<2, const word>{records}.find(heads[pair[0] + pair[1] - 1], &low);
}

word pm_edge_hash_find_checked(const word *records, const word *unused, const word *heads, word head_count,
                               word i, word j) {
  word sum = i + j;
  // Accepts sums from 1 to head_count, which map to heads[0] through heads[head_count - 1].
  // Anything else yields 0 before heads is read.
  if (sum > head_count || sum < 1) return 0;
  const word pair[2] = {i, j};
  return pm_edge_hash_find(records, unused, heads, nullptr, pair);
}

// Appends two points per side of the box held in the first four points, so the array needs room
// for count + 8 points. Each lies 30% or 70% along its side, is pulled 15% towards the centroid
// and truncated towards zero.
void pm_add_box_side_points(double *points, word &count) {
  word n = count;
  double centre[2];
  for (int c = 0; c < 2; ++c) {
    double sum = 0.0;
    for (int k = 0; k < 4; ++k) sum = sum + points[2 * k + c];
    // Already scaled by the 15% weight. For corners (0,0), (100,0), (100,100), (0,100) this is 7.5
    // per axis, and the first side gives (67, 7) and then (33, 7).
    centre[c] = sum * 0.25 * 0.15;
  }
  for (int k = 0; k < 4; ++k) {
    const double *a = points + 2 * k;
    const double *b = points + 2 * ((k + 1) % 4);
    double *p = points + 2 * (n + 2 * k);
    for (int c = 0; c < 2; ++c) {
      double near_b = 0.3 * a[c] + 0.7 * b[c];
      double near_a = 0.7 * a[c] + 0.3 * b[c];
      p[c] = std::trunc(0.85 * near_b + centre[c]);
      p[2 + c] = std::trunc(0.85 * near_a + centre[c]);
    }
  }
  count = n + 8;
}

void pm_set_trace_to_file(word value) { pm_state().trace_to_file = value; }
void pm_set_trace_dir(const char *dir) {
  char *target = pm_state().trace_dir;
  std::size_t n = dir != nullptr ? strnlen(dir, sizeof pm_state().trace_dir) : 0;
  // A directory too long for the record is refused rather than cut.
  if (n >= sizeof pm_state().trace_dir) n = 0;
  std::memcpy(target, dir, n);
  target[n] = '\0';
}
void pm_set_renumber_mode(word value) { pm_state().renumber_mode = value; }
void pm_set_quad_postprocess(word value) { pm_state().quad_postprocess = value; }
void pm_set_quad_threshold(double value) { pm_state().quad_threshold = value; }
void pm_set_quad_quality_check(word value) { pm_state().quad_quality_check = value; }
void pm_set_reduction_parameter(word value) { pm_state().reduction_parameter = value; }
void pm_set_zone_flag(word value) { pm_state().zone_flag = value; }
void pm_set_init_tolerance(double value) { pm_state().init_tolerance = value; }
void pm_set_work_words(word value) { pm_state().work_words = value; }
// Values below 2 are raised to 2 rather than rejected.
void pm_set_front_entries_per_point(word value) { pm_state().front_entries_per_point = std::max<word>(value, 2); }
// An index outside 0 to 5 is ignored without any report.
void pm_set_mesher_real(int index, double value) {
  if (index >= 0 && index < 6) pm_state().mesher_reals[index] = value;
}
void pm_set_real_param(double value) { pm_state().real_param = value; }
void pm_set_qpav2d_option(word value) { pm_state().qpav2d_option = value; }
void pm_set_real_option(double value) { pm_state().real_option = value; }
void pm_set_chesab_angle(double value) { pm_state().chesab_angle = value; }
// Values other than 0 and 1 are dropped and the previous flag stays.
void pm_set_check_flag(word value) {
  if (value == 0 || value == 1) pm_state().check_flag = value;
}
void pm_set_front_mode(word value) { pm_state().front_mode = value; }
void pm_set_front_mode_at(const word *value) { pm_state().front_mode = *value; }
void pm_set_pavor_option(int index, word value) {
  if (index >= 0 && index < 2) pm_state().pavor_options[index] = value;
}
void pm_set_unread_word_at(const word *value) { pm_state().unread_word = *value; }
void pm_set_unread_real(double value) { pm_state().unread_real = value; }

void pm_get_skip_turn_check(word *value) { *value = pm_state().skip_turn_check; }
void pm_get_ioptsd(word *value) { *value = pm_state().ioptsd; }
void pm_get_triangle_patch_mode(word *value) { *value = pm_state().triangle_patch_mode; }
void pm_get_size_factor(double *value) { *value = pm_state().size_factor; }
void pm_get_tolerance(double *value) { *value = pm_state().tolerance; }
void pm_get_trace_to_file(word *value) { *value = pm_state().trace_to_file; }
const char *pm_get_trace_dir() { return pm_state().trace_dir; }
void pm_get_renumber_mode(word *value) { *value = pm_state().renumber_mode; }
void pm_get_quad_postprocess(word *value) { *value = pm_state().quad_postprocess; }
void pm_get_quad_threshold(double *value) { *value = pm_state().quad_threshold; }
void pm_get_quad_quality_check(word *value) { *value = pm_state().quad_quality_check; }
void pm_get_reduction_parameter(word *value) { *value = pm_state().reduction_parameter; }
void pm_get_zone_flag(word *value) { *value = pm_state().zone_flag; }
void pm_get_init_tolerance(double *value) { *value = pm_state().init_tolerance; }
void pm_get_work_words(word *value) { *value = pm_state().work_words; }
void pm_get_mesher_reals(double values[6]) {
  for (int i = 0; i < 6; ++i) values[i] = pm_state().mesher_reals[i];
}
// Takes a snapshot with quad_threshold inserted at slot 1, which shifts mesher_reals[1..5] to
// slots 2..6. Later setter calls do not show in paving_params until this runs again.
void pm_load_glue_params() {
  pm_globals &s = pm_state();
  s.paving_params[0] = s.mesher_reals[0];
  s.paving_params[1] = s.quad_threshold;
  for (int i = 1; i < 6; ++i) s.paving_params[i + 1] = s.mesher_reals[i];
}
// Points into the shared record, so a caller holding it sees the values change at the next load.
const double *pm_paving_params() { return pm_state().paving_params; }
void pm_get_real_param(double *value) { *value = pm_state().real_param; }
void pm_get_qpav2d_option(word *value) { *value = pm_state().qpav2d_option; }
void pm_get_real_option(double *value) { *value = pm_state().real_option; }
void pm_get_chesab_angle(double *value) { *value = pm_state().chesab_angle; }
void pm_get_check_flag(word *value) { *value = pm_state().check_flag; }
void pm_get_front_mode(word *value) { *value = pm_state().front_mode; }
void pm_get_pavor_options(word values[2]) {
  values[0] = pm_state().pavor_options[0];
  values[1] = pm_state().pavor_options[1];
}
void pm_get_unread_real(double *value) { *value = pm_state().unread_real; }
void pm_get_unread_real_again(double *value) { *value = pm_state().unread_real; }

void pm_store_error_point(const double *a, const double *b, const double *c) {
  double *p = pm_state().problem_point;
  p[0] = *a;
  p[1] = *b;
  p[2] = *c;
}
void pm_get_error_point(double xyz[3]) {
  const double *p = pm_state().problem_point;
  xyz[0] = p[0];
  xyz[1] = p[1];
  xyz[2] = p[2];
}

// Zero means read only, so it can never be stored this way: after a call with 5, a call with 0
// still returns 5.
word pm_sticky_value(word value) {
  if (value != 0) pm_state().sticky = value;
  return pm_state().sticky;
}

int pm_flat_surface(word, const double *uv, double *xyz, word count) {
  for (word k = 0; k < count; ++k) {
    xyz[3 * k] = uv[2 * k];
    xyz[3 * k + 1] = uv[2 * k + 1];
    xyz[3 * k + 2] = 0.0;
  }
  return 0;
}

void pm_set_surface_callback(surface_eval fn) { pm_state().surface = fn; }
void pm_reset_surface_callback() { pm_state().surface = nullptr; }

// Installing a null callback has the same effect as a reset, since null selects pm_flat_surface
// here.
void pm_call_surface_callback(const word *user_data, const double *uv, double *xyz, const word *count,
                              word *status) {
  surface_eval fn = pm_state().surface != nullptr ? pm_state().surface : pm_flat_surface;
  *status = fn(*user_data, uv, xyz, *count);
}

// Passes the last nonzero value given to pm_sticky_value as the user data.
word pm_call_surface_sticky(const double *uv, double *xyz, word count) {
  word user_data = pm_sticky_value(0);
  word status = 0;
  pm_call_surface_callback(&user_data, uv, xyz, &count, &status);
  return status;
}

void pm_set_normal_callback(normal_eval fn) { pm_state().normal = fn; }

word pm_call_normal_callback(const word *user_data, const double *uv, double *normals, const word *count) {
  // Null arguments return 1 before any callback is consulted. Without a callback, the normals
  // point along +z, matching the flat default surface.
  if (user_data == nullptr || uv == nullptr || normals == nullptr || count == nullptr) return 1;
  if (pm_state().normal != nullptr) return pm_state().normal(*user_data, uv, normals, *count);
  for (word k = 0; k < *count; ++k) {
    normals[3 * k] = 0.0;
    normals[3 * k + 1] = 0.0;
    normals[3 * k + 2] = 1.0;
  }
  return 0;
}

void pm_set_midpoint_callback(midpoint_eval fn) { pm_state().midpoint = fn; }

word pm_call_midpoint_callback(word user_data, const double *uv_a, const double *uv_b, word *flag, double *uv_mid,
                               double *xyz_mid) {
  if (pm_state().midpoint != nullptr) return pm_state().midpoint(user_data, uv_a, uv_b, flag, uv_mid, xyz_mid);
  // The default is the parametric average lifted to z = 0, in agreement with pm_flat_surface. The
  // flag is set to 1 only on this path; an installed callback handles it itself.
  uv_mid[0] = (uv_a[0] + uv_b[0]) / 2;
  uv_mid[1] = (uv_a[1] + uv_b[1]) / 2;
  xyz_mid[0] = uv_mid[0];
  xyz_mid[1] = uv_mid[1];
  xyz_mid[2] = 0.0;
  *flag = 1;
  return 0;
}

void pm_hook_no_surface_normals() {}
void pm_hook_surface_evaluation() {}
void pm_hook_trihsx() {}
void pm_write_one(word *target) { *target = 1; }

}  // namespace tavrel

using tavrel::pm_state;

void cln_pm_set_skip_turn_check(tavrel::word value) { pm_state().skip_turn_check = value; }
void cln_pm_set_ioptsd(tavrel::word value) { pm_state().ioptsd = value; }
void cln_pm_set_triangle_patch_mode(tavrel::word value) { pm_state().triangle_patch_mode = value; }
void cln_pm_set_size_factor(double value) { pm_state().size_factor = value; }
void cln_pm_set_tolerance(double value) { pm_state().tolerance = value; }
// Reading does not clear the code, so it may stem from an earlier operation.
tavrel::word cln_pm_get_error_code() { return pm_state().error_code; }
void cln_pm_get_ioptsd(tavrel::word *value) { *value = pm_state().ioptsd; }
