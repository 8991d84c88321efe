/*
 * Checks the stretching of the parameter plane, the evaluation of surface points, the geometry and
 * adjacency helpers, and the mesher's entry with its error exit and work memory. The helpers are
 * called directly on small arrays whose results can be worked out by hand; the entry runs with a
 * double in place of its algorithm. Much of the state is shared, such as pm_state, the surface
 * callback, the error code and the work array, so the order of calls within a test matters.
 */
#include <cmath>
#include <mutex>
#include <numbers>
#include <string>
#include <thread>

#include "cleaner/tavrel/srcMesh/adjacency.h"
#include "cleaner/tavrel/srcMesh/patch_geometry.h"
#include "cleaner/tavrel/srcMesh/transform.h"
#include "cleaner/tavrel/tests/patch_kit.h"
#include "testing/alloc_hook.h"
#include "testing/capture.h"

namespace tavrel_test {
namespace {

using namespace tavrel;

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// Maps (u, v) to (8u, v, 0), so u is 8 times as long in space as v and the expected coefficient is
// 8.
int stretched_surface(word, const double *uv, double *xyz, word count) {
  for (word k = 0; k < count; ++k) {
    xyz[3 * k] = 8 * uv[2 * k];
    xyz[3 * k + 1] = uv[2 * k + 1];
    xyz[3 * k + 2] = 0.0;
  }
  return 0;
}

int failing_surface(word, const double *, double *, word) { return 5; }

class PatchTransform : public Tavrel {
 protected:
  memory m{64};
  pm_memory M = m.view();
};

TEST_F(PatchTransform, PlaneGivesCoefficientOne) {
  double uv[8] = {0.3, 0.1, 2.7, 0.1, 2.7, 1.9, 0.3, 1.9};
  double xyz[12] = {};
  recoef(M, uv, xyz, 0, 0, 4, 0, 1);
  EXPECT_EQ(pm_state().iuvxyz, 1);
  EXPECT_NEAR(pm_state().ruvxyz, 1.0, 1e-12);
}

TEST_F(PatchTransform, StretchedSurfaceAndBack) {
  pm_set_surface_callback(stretched_surface);
  pm_sticky_value(4);
  double uv[10] = {0, 0, 1, 0, 1, 1, 0.5, 1, 0.37, 0.61};
  const double given[10] = {0, 0, 1, 0, 1, 1, 0.5, 1, 0.37, 0.61};
  double xyz[15] = {};
  recoef(M, uv, xyz, 0, 0, 3, 1, -2);  // 3 contour points and 1 further: 4 stretched
  EXPECT_NEAR(pm_state().ruvxyz, 8.0, 1e-12);
  EXPECT_EQ(uv[2], 8.0 * given[2]);
  EXPECT_EQ(uv[6], 8.0 * given[6]);  // the further point too
  EXPECT_EQ(uv[8], given[8]);        // point 5 is not among them
  // Evaluation undoes the stretch: the surface sees the caller's u.
  double p[3];
  word status = -1;
  // Point 2 now has u = 8, which the surface would turn into x = 64; the expected 8 shows that u
  // is divided by the coefficient first.
  pm_eval_surface_points(M, 4, 1, uv + 2, p, status);
  EXPECT_EQ(status, 0);
  EXPECT_NEAR(p[0], 8.0, 1e-12);
  recoef(M, uv, xyz, 0, 3, 3, 1, -2);  // the exit call divides 3 points
  for (int i = 0; i < 6; ++i) EXPECT_EQ(uv[i], given[i]) << i;  // bit for bit
  EXPECT_EQ(uv[6], 4.0);  // point 4 lies beyond the 3 output points
  EXPECT_EQ(pm_state().iuvxyz, 0);
  EXPECT_EQ(pm_state().ruvxyz, 1.0);
}

TEST_F(PatchTransform, OtherCodesLeaveThePointsAlone) {
  for (word code : {0, 5, 7, -7}) {
    double uv[6] = {0, 0, 3, 0, 0, 1};
    double xyz[9] = {};
    recoef(M, uv, xyz, 0, 0, 3, 0, code);
    EXPECT_EQ(uv[2], 3.0);
    EXPECT_EQ(pm_state().iuvxyz, 0);
    EXPECT_EQ(pm_state().ruvxyz, 1.0);
  }
}

TEST_F(PatchTransform, DegenerateBoxGivesTheFloor) {
  double uv[6] = {2, 0, 2, 1, 2, 3};
  double xyz[9] = {};
  // The three points share u = 2, so the box has no width and the coefficient falls to its least
  // value; u becomes 2 * 0.0001 = 0.0002.
  recoef(M, uv, xyz, 0, 0, 3, 0, 1);
  EXPECT_EQ(pm_state().ruvxyz, 0.0001);
  EXPECT_EQ(uv[0], 2 * 0.0001);
}

TEST_F(PatchTransform, NoSurfaceAttachedStretchesNothing) {
  double uv[8] = {0, 0, 1, 0, 1, 1, 0, 1};
  double xyz[12] = {};
  pm_sticky_value(-1);
  recoef(M, uv, xyz, 0, 0, 4, 0, 1);
  EXPECT_EQ(pm_state().ruvxyz, 1.0);
  EXPECT_EQ(uv[2], 1.0);
}

TEST_F(PatchTransform, FailedRunGetsAFreshCoefficient) {
  double uv[8] = {0, 0, 1, 0, 1, 1, 0, 1};
  double xyz[12] = {};
  pm_set_surface_callback(stretched_surface);
  recoef(M, uv, xyz, 0, 0, 4, 0, 2);
  EXPECT_NEAR(pm_state().ruvxyz, 8.0, 1e-12);
  EXPECT_TRUE(left_through_exit([] { pm_error_exit(); }));  // the run fails inside
  // A fresh array is needed, as the failed run left the first one stretched. With the callback
  // reset below, a coefficient of 8 carried over from that run would show at once.
  double again[8] = {0, 0, 1, 0, 1, 1, 0, 1};
  pm_reset_surface_callback();
  recoef(M, again, xyz, 0, 0, 4, 0, 2);
  EXPECT_NEAR(pm_state().ruvxyz, 1.0, 1e-12);
  EXPECT_EQ(again[2], pm_state().ruvxyz);
}

TEST_F(PatchTransform, EvaluationHandlesAndStatus) {
  double uv[2] = {1, 2};
  double xyz[3] = {7, 7, 7};
  word status = 42;
  pm_eval_surface_points(M, -1, 1, uv, xyz, status);
  // A handle of -1 leaves status and xyz untouched, which the starting values 42 and 7 make
  // visible.
  EXPECT_EQ(status, 42);
  EXPECT_EQ(xyz[0], 7.0);
  pm_set_surface_callback(failing_surface);
  pm_eval_surface_points(M, 3, 1, uv, xyz, status);
  EXPECT_EQ(status, 5);
  pm_reset_surface_callback();
  pm_state().scale_3d[6] = 2.0;  // sx
  pm_state().scale_3d[7] = 1.0;  // ox
  pm_eval_surface_points(M, 3, 1, uv, xyz, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(xyz[0], 3.0);
  EXPECT_EQ(pm_reset_scaling(), 0);
  EXPECT_EQ(pm_state().scale_3d[6], 1.0);
}

TEST_F(Tavrel, AnglesAndCircles) {
  const double x[2] = {1, 0}, y[2] = {0, 1}, minus_y[2] = {0, -1}, two_x[2] = {2, 0}, minus_x[2] = {-1, 0};
  const double pi = std::numbers::pi;
  EXPECT_NEAR(angle2d(x, y), pi / 2, 1e-15);
  EXPECT_NEAR(angle2d(x, minus_y), 3 * pi / 2, 1e-15);
  // Angles run counter-clockwise in a range that ends at 2 pi: equal directions give 2 pi, which
  // leaves 0 as the answer for a null vector.
  EXPECT_NEAR(angle2d(x, two_x), 2 * pi, 1e-15);
  EXPECT_NEAR(angle2d(x, minus_x), pi, 1e-15);
  print_to_stdout();
  qv_test::StdoutCapture out;
  const double tiny[2] = {1e-6, 0};
  EXPECT_EQ(angle2d(tiny, x), 0.0);
  std::string text = out.finish();
  EXPECT_TRUE(contains(text, "%%" + std::string(13, ' ') + "ANGLE2DERREUR :  0 (UN DES VECTEURS EST NUL)\n")) << text;
  EXPECT_TRUE(contains(text, " NORME =")) << text;

  const double u3[3] = {1, 0, 0}, v3[3] = {0, 0, 2}, z3[3] = {0, 0, 0};
  EXPECT_NEAR(pm_angle_3d(u3, v3), pi / 2, 1e-15);
  EXPECT_EQ(pm_angle_3d(u3, z3), 0.0);
  EXPECT_EQ(pm_is_tiny(1e-6), 1);
  EXPECT_EQ(pm_is_tiny(std::nan("")), 0);

  // The circle of a right triangle is centred on the middle of the hypotenuse from (4,0) to (0,2):
  // centre (2,1), squared radius 4 + 1 = 5.
  const double right[6] = {0, 0, 4, 0, 0, 2};
  const word t[3] = {1, 2, 3};
  double c[2], r2 = 0;
  pm_circumcenter_2d(right, t, c, r2);
  EXPECT_DOUBLE_EQ(c[0], 2.0);
  EXPECT_DOUBLE_EQ(c[1], 1.0);
  EXPECT_DOUBLE_EQ(r2, 5.0);

  double space[18] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1};
  double c3[3], value = 0;
  const word with_corner[3] = {3, 5, 6};
  pm_circumcenter_3d(space, with_corner, c3, value);
  EXPECT_EQ(value, -1.0);
  double line[27] = {};
  for (int i = 0; i < 3; ++i) line[12 + 3 * i] = i;  // points 5, 6, 7 on a line
  const word collinear[3] = {5, 6, 7};
  pm_circumcenter_3d(line, collinear, c3, value);
  EXPECT_EQ(value, 65535.0);
  EXPECT_EQ(c3[0], 1.0);
}

TEST_F(Tavrel, EcheliAndTheBoxTriangulation) {
  double points[2 * 16] = {};
  points[8] = 5;
  points[9] = 7;  // point 5 at the centre
  double coefficients[4];
  const double centre[2] = {5, 7};
  echeli(coefficients, points, 5, centre, 2, 0.5);  // half-width 2 x 0.5
  EXPECT_EQ(points[8], 1048575.5);
  EXPECT_EQ(points[9], 1048575.5);
  // echeli also writes a corner of the box into point 2, so the caller must not keep a point of
  // its own there.
  EXPECT_EQ(points[2], kIntegerBox);
  EXPECT_EQ(points[3], 0.0);
  EXPECT_TRUE(left_through_exit([&] { echeli(coefficients, points, 5, centre, 0, 1); }));
  EXPECT_EQ(cln_pm_get_error_code(), 3);

  double box[2 * 16] = {};
  word tri[6], nb[6];
  double centres[4], radii[2];
  word np = 4, nt = 0;
  pm_box_triangulation(np, nt, box, tri, nb, centres, radii, centre, 1, 1);
  EXPECT_EQ(nt, 2);
  EXPECT_EQ(np, 12);
  // The box is cut along the diagonal 2-4. Neighbour slot k names the triangle across the side
  // opposite corner k, so the 2 stands in slot 1 of (1, 2, 4) and the 1 in slot 2 of (2, 3, 4).
  const word expected_t[6] = {1, 2, 4, 2, 3, 4}, expected_n[6] = {2, 0, 0, 0, 1, 0};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(tri[i], expected_t[i]);
    EXPECT_EQ(nb[i], expected_n[i]);
  }
  EXPECT_NEAR(centres[0], kIntegerBox / 2, 1e-6);
  EXPECT_NEAR(radii[1], 2 * (kIntegerBox / 2) * (kIntegerBox / 2), 1.0);
  // The first added point, number 5, has x at 0.85 * 0.7 + 0.15 * 0.5 = 0.67 of the box width, cut
  // to a whole number.
  EXPECT_EQ(box[8], std::trunc(0.85 * (0.7 * kIntegerBox) + 0.15 * kIntegerBox / 2));
}

TEST_F(Tavrel, Interpolations) {
  const double pts[6] = {0, 0, 1, 0, 0, 1};
  const double values[6] = {1, 10, 2, 20, 3, 30};  // two values per point
  const word t[3] = {1, 2, 3};
  const double at_second[2] = {1, 0};
  double out[2] = {};
  pm_interp_inverse_distance(at_second, t, pts, values, 2, out);
  EXPECT_EQ(out[0], 2.0);
  EXPECT_EQ(out[1], 20.0);
  const double xs[3] = {0, 1, 3};
  const double table[3] = {0, 10, 30};
  word bracket = 0;
  ASSERT_TRUE(pm_interp_table(1, 2.0, bracket, table, xs, 3, out));
  // 2.0 lies halfway between xs[1] = 1 and xs[2] = 3, so the value is halfway from 10 to 30; 4.0
  // lies past the end of the table and is refused.
  EXPECT_EQ(bracket, 2);
  EXPECT_EQ(out[0], 20.0);
  EXPECT_FALSE(pm_interp_table(1, 4.0, bracket, table, xs, 3, out));
}

TEST_F(Tavrel, ColouringAndEdgeFinders) {
  // Four triangles in a row: 1 | 2 | 3 | 4, the edge between 2 and 3 required.
  const word tri[12] = {1, 2, 3, 2, 4, 3, 3, 4, 5, 4, 6, 5};
  const word nb[12] = {2, 0, 0, 3, 0, 1, 4, 0, 2, 0, 0, 3};
  // Edge (3, 4): sum 7, smaller 3.
  const word entries[2] = {3, 0};
  word heads[12] = {};
  // Heads are indexed by the sum of the end points less one, 7 - 1 = 6, and name entry 1; that
  // entry holds the smaller end 3 and a 0 that ends the chain.
  heads[6] = 1;
  word stack[8], colours[5] = {-1, -1, -1, -1, -1};
  word start = 1;
  // Colouring stops at the required edge and returns the uncoloured triangle beyond it, 3. The
  // later call from 3 finds 2 already coloured and returns 0.
  EXPECT_EQ(pm_colour_region(tri, nb, stack, colours, entries, heads, 12, start, 7), 3);
  EXPECT_EQ(colours[1], 7);
  EXPECT_EQ(colours[2], 7);
  EXPECT_EQ(colours[3], -1);
  EXPECT_EQ(start, 1);
  word next = 3;
  EXPECT_EQ(pm_colour_region(tri, nb, stack, colours, entries, heads, 12, next, 8), 0);  // across it: coloured
  EXPECT_EQ(colours[4], 8);

  // Elements around point 1: triangle 1 (1, 2, 3) only.
  const word elements[8] = {1, 2, 3, 0, 3, 2, 4, 0};
  word balls[10 * 4] = {};
  balls[0] = 1;
  balls[1] = 1;
  word out = -1;
  EXPECT_EQ(pm_find_neighbour_element(elements, balls, 1, 1, 3, out, 0), 0);
  EXPECT_EQ(pm_find_edge_element(elements, balls, 0, 1, 3, out), 1);  // 3 precedes 1 in (1, 2, 3)
  EXPECT_EQ(pm_find_edge_element(elements, balls, 0, 1, 2, out), 0);
  EXPECT_TRUE(left_through_exit([&] { pm_find_edge_element(elements, balls, 0, 0, 3, out); }));
  EXPECT_EQ(cln_pm_get_error_code(), 98);
  pm_set_error_code(0);
  EXPECT_EQ(pm_find_edge_element(elements, balls, 0, 0, 3, out), 0);  // unarmed: at once
  EXPECT_EQ(cln_pm_get_error_code(), 98);

  const word partner[2] = {2, 1}, flags[2] = {0, 0};
  const word pair_nb[6] = {2, 0, 0, 1, 0, 0};
  word side = -1, count = -1;
  pm_count_free_partners(1, pair_nb, partner, flags, side, count);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(side, 1);
  const word raised[2] = {1, 0};
  // A count of 0 leaves side as it was, so this -1 must survive the call.
  side = -1;
  pm_count_free_partners(1, pair_nb, partner, raised, side, count);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(side, -1);

  const word corners[3] = {1, 2, 5};
  const double six[6] = {1, 2, 3, 4, 5, 6};
  const word lonely[3] = {0, 7, 0};
  double corner_values[4] = {}, side_values[4] = {}, middle_values[2] = {};
  pm_scatter_triangle_values(corners, six, 4, 2, 1, lonely, corner_values, side_values, middle_values);
  EXPECT_EQ(corner_values[0], 1.0);
  EXPECT_EQ(corner_values[1], 2.0);
  EXPECT_EQ(middle_values[0], 3.0);
  EXPECT_EQ(side_values[1], 5.0);  // slot 1 empty: at p2
  EXPECT_EQ(side_values[0], 4.0);  // slot 3 empty: at p1
}

// Error exit and memory, through the entry.
void leave_with_42(const pm_algorithm_args &a) {
  word address = 0, unchanged = 0;
  // Reserves an entry in the work memory before failing, so that look_for_qx can tell whether it
  // outlives the failed run.
  readre(1, "QX", address, 50, pm_memory{a.memory}, unchanged);
  pm_set_error_code(42);
  pm_error_exit();
}
void leave_without_code(const pm_algorithm_args &) {
  pm_set_error_code(0);
  pm_error_exit();
}
bool found_qx = false;
void look_for_qx(const pm_algorithm_args &a) {
  word type = 0, address = 0, length = 0, flag = 0;
  trouve(type, "QX", address, length, flag, pm_memory{a.memory});
  found_qx = address != 0;
  quad_double(a);
}

TEST_F(PatchEntry, ErrorExitAndWorkMemory) {
  patch_data p;
  p.add_component(square(0, 0, 1, true));
  mesh_data m;
  pm_set_algorithm_double(leave_with_42);
  EXPECT_EQ(DozaDidud_OnePatch(p.get(), 2, 0, nullptr, 0, m.get()), 0);
  EXPECT_EQ(cln_pm_get_error_code(), 42);
  EXPECT_FALSE(pm_error_exit_armed());
  EXPECT_EQ(pm_state().iuvxyz, 0);
  pm_set_algorithm_double(leave_without_code);
  EXPECT_EQ(DozaDidud_OnePatch(p.get(), 2, 0, nullptr, 0, m.get()), 0);
  // A run that exits with code 0 is still a failure, so the entry reports 1001 in its place.
  EXPECT_EQ(cln_pm_get_error_code(), 1001);
  // Counted once the earlier calls have allocated the work array, so the next run must reuse it.
  long before = qv_test::live_blocks();
  pm_set_algorithm_double(look_for_qx);
  EXPECT_EQ(DozaDidud_OnePatch(p.get(), 2, 0, nullptr, 0, m.get()), 1);
  EXPECT_TRUE(found_qx);
  EXPECT_EQ(qv_test::live_blocks(), before);  // nothing new allocated
  EXPECT_EQ(pm_state().work_size, 20000);
  pm_release_work_memory();
  EXPECT_EQ(DozaDidud_OnePatch(p.get(), 2, 0, nullptr, 0, m.get()), 1);
  // Releasing drops the 20000 words set by the fixture, and the next call allocates the default
  // size.
  EXPECT_EQ(pm_state().work_size, 5000000);
  EXPECT_EQ(pm_state().work[6], 0xfffa5a5a);  // beyond the header: the fill
  EXPECT_FALSE(found_qx && pm_state().work == nullptr);
}

TEST_F(PatchEntry, WorkMemoryRetriesDownToTheLeastSize) {
  patch_data p;
  p.add_component(square(0, 0, 1, true));
  mesh_data m;
  pm_set_algorithm_double(quad_double);
  // The limit is 24000 bytes. 5000 words take 40000 bytes and 3976 take 31808, both refused; 2952
  // take 23616 and fit, which is two steps of 1024 words down.
  qv_test::fail_allocations_above(8 * 3000);
  pm_set_work_words(5000);
  EXPECT_EQ(DozaDidud_OnePatch(p.get(), 2, 0, nullptr, 0, m.get()), 1);
  EXPECT_EQ(pm_state().work_size, 5000 - 2 * 1024);
  pm_release_work_memory();
  qv_test::fail_allocations_above(8);  // nothing above one word
  pm_set_work_words(5000);
  EXPECT_EQ(DozaDidud_OnePatch(p.get(), 2, 0, nullptr, 0, m.get()), 0);
  EXPECT_EQ(cln_pm_get_error_code(), 1004);
  qv_test::fail_allocations_above(0);
}

TEST_F(PatchEntry, AllocationFailuresEndInCodes) {
  pm_set_algorithm_double(fan_double);
  patch_data p;
  p.add_component(square(0, 0, 1, false));
  int failed = qv_test::for_each_allocation_failure(
      [&] {
        // The patch and mesh are built anew for each round, and the second function releases the
        // work array so that its allocation can fail too.
        patch_data copy = p;
        mesh_data m;
        word result = DozaDidud_OnePatch(copy.get(), 1, 0, nullptr, 0, m.get());
        word code = cln_pm_get_error_code();
        EXPECT_TRUE((result == 1 && code == 0) || (result == 0 && code == 1004)) << result << " " << code;
      },
      [] { pm_release_work_memory(); });
  // Guards against a loop in which no allocation was made to fail, where the checks above would
  // prove nothing.
  EXPECT_GT(failed, 0);
  patch_data copy = p;
  mesh_data m;
  EXPECT_EQ(DozaDidud_OnePatch(copy.get(), 1, 0, nullptr, 0, m.get()), 1);
}

TEST_F(PatchEntry, TwoThreadsTakeTheLockInTurn) {
  pm_set_algorithm_double(quad_double);
  word results[2][20] = {};
  auto worker = [&](int t) {
    for (int i = 0; i < 20; ++i) {
      // Held through the reading of the error code as well, so that the other thread's run cannot
      // come between a result and its code.
      std::lock_guard<std::mutex> hold(pm_patch_mesher_lock());
      patch_data p;
      p.add_component(square(0, 0, 1 + t, true));
      mesh_data m;
      word result = DozaDidud_OnePatch(p.get(), 2, 0, nullptr, 0, m.get());
      // Packs both answers into one number: success with code 0 gives 10000, a failure with 1004
      // gives 1004. Each thread writes its own row, which is read after both joins.
      results[t][i] = result * 10000 + cln_pm_get_error_code();
    }
  };
  std::thread a(worker, 0), b(worker, 1);
  a.join();
  b.join();
  for (int t = 0; t < 2; ++t)
    for (int i = 0; i < 20; ++i) EXPECT_EQ(results[t][i], 10000);
}

}  // namespace
}  // namespace tavrel_test
