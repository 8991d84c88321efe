/*
 * Checks the small services around the patch mesher: the stop and error exits, parameter getters
 * and setters, callback slots, the edge hash, the work block and the trace directory. Much of this
 * lives in state that outlasts a single call, some of it reached directly through pm_state(), so
 * the order of calls inside a test matters: load values are read before a setter runs, and default
 * callbacks are tried before one is installed. Exits are exercised twice, inside
 * left_through_exit, which arms them and reports whether they were taken, and outside it, where
 * the same call has to return.
 */
#include <cmath>
#include <string>

#include "cleaner/tavrel/srcModu/arret.h"
#include "cleaner/tavrel/tests/tavrel_kit.h"
#include "testing/alloc_hook.h"
#include "testing/capture.h"

namespace tavrel_test {
namespace {

using namespace tavrel;

class PatchGlue : public Tavrel {};

TEST_F(PatchGlue, StopsLeaveThroughAnArmedExitAndReturnOtherwise) {
  print_to_stdout();
  for (word code : {word{0}, word{86}}) {
    qv_test::StdoutCapture out;
    EXPECT_TRUE(left_through_exit([&] { arret(code); }));
    arret(code);  // unarmed: returns, the process goes on
    std::string text = out.finish();
    // Both calls print before leaving or returning, hence the line twice for code 0.
    if (code == 0) {
      EXPECT_EQ(text, " ARRET NORMAL\n ARRET NORMAL\n");
    } else {
      EXPECT_NE(text.find(" WRONG STOP, CODE "), std::string::npos);
      EXPECT_NE(text.find(" 86\n"), std::string::npos);
    }
  }
}

TEST_F(PatchGlue, ErrorCodesAndTheErrorExit) {
  pm_set_error_code(5);
  pm_set_error_code(42);
  EXPECT_EQ(cln_pm_get_error_code(), 42);
  pm_state().iuvxyz = 3;
  pm_state().ruvxyz = 2.5;
  pm_error_exit();  // unarmed: returns, the transform untouched
  EXPECT_EQ(pm_state().iuvxyz, 3);
  // Only the armed exit resets the transform, to 0 and a factor of 1.0; the unarmed call above had
  // to leave 3 in place.
  EXPECT_TRUE(left_through_exit([] { pm_error_exit(); }));
  EXPECT_EQ(pm_state().iuvxyz, 0);
  EXPECT_EQ(pm_state().ruvxyz, 1.0);
  pm_error_return();  // unarmed: nothing
}

TEST_F(PatchGlue, SetError25Line) {
  print_to_stdout();
  qv_test::StdoutCapture out;
  // The name fills 20 columns, right-aligned: 7 characters get 13 blanks, 25 letters are cut after
  // T. The number has three columns, so 2 prints as two blanks and a digit, and 1000 as asterisks.
  set_error25("TRIHSX ", 2, "ORIENTATION  ");
  set_error25("ABCDEFGHIJKLMNOPQRSTUVWXY", 1000, "X");
  EXPECT_EQ(out.finish(), "%%" + std::string(13, ' ') + "TRIHSX ERREUR :  2 (ORIENTATION  )\n" +
                              "%%ABCDEFGHIJKLMNOPQRSTERREUR :*** (X)\n");
}

TEST_F(PatchGlue, ParametersAtTheirLoadValues) {
  // Start values that no getter is expected to return, so one that writes nothing is caught.
  word i = -7;
  double r = -7.0;
  pm_get_triangle_patch_mode(&i);
  EXPECT_EQ(i, 1);
  pm_get_size_factor(&r);
  EXPECT_EQ(r, -1.0);
  pm_get_tolerance(&r);
  EXPECT_EQ(r, 0.01);
  pm_get_work_words(&i);
  EXPECT_EQ(i, 5000000);
  pm_get_chesab_angle(&r);
  EXPECT_EQ(r, 0.26179939166666666);
  pm_get_quad_threshold(&r);
  EXPECT_EQ(r, 10.0);
  pm_get_qpav2d_option(&i);
  EXPECT_EQ(i, 1);
  pm_get_real_option(&r);
  EXPECT_EQ(r, 1.1);
  pm_get_real_param(&r);
  EXPECT_EQ(r, 1.0);
  pm_get_front_mode(&i);
  EXPECT_EQ(i, 1);
  word pavor[2];
  pm_get_pavor_options(pavor);
  EXPECT_EQ(pavor[0], 1);
  EXPECT_EQ(pavor[1], 1);
  double reals[6];
  pm_get_mesher_reals(reals);
  EXPECT_EQ(reals[4], 5.0 / 7.0);
  EXPECT_EQ(reals[5], 1.7);
  for (auto get : {pm_get_skip_turn_check, pm_get_ioptsd, pm_get_trace_to_file, pm_get_renumber_mode,
                   pm_get_quad_postprocess, pm_get_quad_quality_check, pm_get_reduction_parameter,
                   pm_get_zone_flag, pm_get_check_flag}) {
    // Set again on each pass; otherwise the 0 from the previous getter would hide one that leaves
    // its argument alone.
    i = -7;
    get(&i);
    EXPECT_EQ(i, 0);
  }
  EXPECT_EQ(cln_pm_get_error_code(), 0);

  cln_pm_set_triangle_patch_mode(0);
  cln_pm_set_size_factor(1.2);
  cln_pm_set_tolerance(0.0002);
  pm_get_triangle_patch_mode(&i);
  EXPECT_EQ(i, 0);
  pm_get_size_factor(&r);
  EXPECT_EQ(r, 1.2);
  pm_get_tolerance(&r);
  EXPECT_EQ(r, 0.0002);
  cln_pm_set_ioptsd(1);
  cln_pm_get_ioptsd(&i);
  EXPECT_EQ(i, 1);
}

TEST_F(PatchGlue, CheckFlagTakesOnlyZeroAndOne) {
  word flag = -1;
  // The 1 must survive both 2 and -1: other values are ignored, neither clamped nor read as true.
  pm_set_check_flag(1);
  pm_set_check_flag(2);
  pm_set_check_flag(-1);
  pm_get_check_flag(&flag);
  EXPECT_EQ(flag, 1);
  pm_set_check_flag(0);
  pm_get_check_flag(&flag);
  EXPECT_EQ(flag, 0);
}

// A surface that is easy to recognise: u and v doubled, the user data in z to show which value
// reached the callback, and a status of 17 to show that the result is passed back.
int doubled_surface(word user_data, const double *uv, double *xyz, word count) {
  for (word k = 0; k < count; ++k) {
    xyz[3 * k] = 2 * uv[2 * k];
    xyz[3 * k + 1] = 2 * uv[2 * k + 1];
    xyz[3 * k + 2] = static_cast<double>(user_data);
  }
  return 17;
}

TEST_F(PatchGlue, SlotsAndTheirCalls) {
  const double uv[4] = {1.5, -2.0, 3.0, 4.0};
  double xyz[6] = {9, 9, 9, 9, 9, 9};
  word user = 0, count = 2, status = -1;
  // With no callback installed the surface is the plane z = 0: (u, v) goes to (u, v, 0) with
  // status 0.
  pm_call_surface_callback(&user, uv, xyz, &count, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(xyz[0], 1.5);
  EXPECT_EQ(xyz[1], -2.0);
  EXPECT_EQ(xyz[2], 0.0);
  EXPECT_EQ(xyz[5], 0.0);

  pm_set_surface_callback(doubled_surface);
  user = 5;
  pm_call_surface_callback(&user, uv, xyz, &count, &status);
  EXPECT_EQ(status, 17);
  EXPECT_EQ(xyz[3], 6.0);
  // Zero asks for the last nonzero value, and 0 comes back while there is none. The 7 stored here
  // is then the user data of the sticky call, seen as z = 7.
  EXPECT_EQ(pm_sticky_value(0), 0);
  EXPECT_EQ(pm_sticky_value(7), 7);
  EXPECT_EQ(pm_sticky_value(0), 7);
  EXPECT_EQ(pm_call_surface_sticky(uv, xyz, 1), 17);
  EXPECT_EQ(xyz[2], 7.0);
  pm_reset_surface_callback();
  EXPECT_EQ(pm_call_surface_sticky(uv, xyz, 1), 0);

  double normals[6];
  // A null count is reported as 1; with a count of 2, both points get the normal (0, 0, 1).
  EXPECT_EQ(pm_call_normal_callback(&user, uv, normals, nullptr), 1);
  EXPECT_EQ(pm_call_normal_callback(&user, uv, normals, &count), 0);
  EXPECT_EQ(normals[2], 1.0);
  EXPECT_EQ(normals[5], 1.0);
  EXPECT_EQ(normals[3], 0.0);

  double mid_uv[2], mid_xyz[3];
  word flag = 0;
  // The middle of (1.5, -2) and (3, 4) is (2.25, 1), which the default plane maps to (2.25, 1, 0).
  EXPECT_EQ(pm_call_midpoint_callback(0, uv, uv + 2, &flag, mid_uv, mid_xyz), 0);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(mid_uv[0], 2.25);
  EXPECT_EQ(mid_xyz[1], 1.0);
  EXPECT_EQ(mid_xyz[2], 0.0);

  const double a = 1, b = 2, c = 3;
  pm_store_error_point(&a, &b, &c);
  double p[3];
  pm_get_error_point(p);
  EXPECT_EQ(p[0], 1);
  EXPECT_EQ(p[2], 3);
}

TEST_F(PatchGlue, EdgeHashAndBoxSidePoints) {
  // Edge (3, 7) stored as record 2 behind record 1 = (2, 8) in chain 10.
  const word records[4] = {2, 2, 3, 0};
  word heads[10] = {};
  // The chain number is the sum of the two ends, 3 + 7 = 10, kept at index 9. A record holds the
  // smaller end and the next record, 0 ending the chain; the larger end follows from the sum, so
  // the order of the ends does not matter. (4, 6) shares the chain but matches neither record.
  heads[9] = 1;
  EXPECT_EQ(pm_edge_hash_find_checked(records, nullptr, heads, 10, 7, 3), 2);
  EXPECT_EQ(pm_edge_hash_find_checked(records, nullptr, heads, 10, 3, 7), 2);
  EXPECT_EQ(pm_edge_hash_find_checked(records, nullptr, heads, 10, 8, 2), 1);
  EXPECT_EQ(pm_edge_hash_find_checked(records, nullptr, heads, 10, 4, 6), 0);
  EXPECT_EQ(pm_edge_hash_find_checked(records, nullptr, heads, 9, 3, 7), 0);  // one above the head count

  double points[24] = {0, 0, 10, 0, 10, 10, 0, 10};
  word count = 4;
  // Two points per side are appended after the four corners, so the array needs room for 12 pairs
  // and the new ones start at index 8.
  pm_add_box_side_points(points, count);
  EXPECT_EQ(count, 12);
  const double expected[16] = {6, 0, 3, 0, 9, 6, 9, 3, 3, 9, 6, 9, 0, 3, 0, 6};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(points[8 + i], expected[i]) << i;

  word source[3] = {1, 2, 3}, target[3] = {0, 0, 0};
  pm_copy_words(source, target, 0);
  EXPECT_EQ(target[0], 0);
  pm_copy_words(source, target, 3);
  EXPECT_EQ(target[2], 3);
}

TEST_F(PatchGlue, ReleaseWorkMemory) {
  pm_set_work_words(1000);
  pm_release_work_memory();  // none yet: only the size goes back
  word words = 0;
  pm_get_work_words(&words);
  EXPECT_EQ(words, 5000000);
  // Counted before the block is allocated, so equality after the release shows that the block was
  // freed as well as the pointer cleared.
  long before = qv_test::live_blocks();
  pm_state().work = static_cast<word *>(quorvane_calloc(64, sizeof(word)));
  pm_state().work_size = 64;
  // Kept equal to the length of the block installed by hand; the reinitialisation writes this size
  // into word 0.
  pm_set_work_words(64);
  pm_reinit_work_memory();
  EXPECT_EQ(pm_state().work[0], 64);
  EXPECT_EQ(pm_state().work[10], 0xfffa5a5a);
  pm_release_work_memory();
  EXPECT_EQ(qv_test::live_blocks(), before);
  EXPECT_EQ(pm_state().work, nullptr);
  pm_get_work_words(&words);
  EXPECT_EQ(words, 5000000);
}

TEST_F(PatchGlue, TraceDirectoryIsKeptAsACopy) {
  char dir[] = "/tmp/somewhere";
  pm_set_trace_dir(dir);
  // Changing the caller's buffer afterwards must not show in the stored path.
  dir[1] = 'X';
  EXPECT_STREQ(pm_get_trace_dir(), "/tmp/somewhere");
  std::string too_long(5000, 'a');
  pm_set_trace_dir(too_long.c_str());
  EXPECT_STREQ(pm_get_trace_dir(), "");
}

}  // namespace
}  // namespace tavrel_test
