// The small shared routines: graded points, bisection, lists, hash,
// pairing of poor triangles and the surface helpers.

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "cleaner/tavrel/srcMesh/mesh_utilities.h"
#include "cleaner/tavrel/tests/tavrel_kit.h"
#include "testing/capture.h"

namespace tavrel_test {
namespace {

using namespace tavrel;

// Size of each call made to counting, in order; a test clears it before the calls it wants to
// observe.
std::vector<word> g_batches;

// Writes z = 1 for each point, so a test that fills xyz with -1 first can tell which points were
// really evaluated.
int counting(word, const double *uv, double *xyz, word n) {
  g_batches.push_back(n);
  for (word i = 0; i < n; ++i) {
    xyz[3 * i] = uv[2 * i];
    xyz[3 * i + 1] = uv[2 * i + 1];
    xyz[3 * i + 2] = 1.0;
  }
  return 0;
}

// Radius 1 with u as the angle, so at constant v the true length of a segment is simply its
// difference in u.
int cylinder(word, const double *uv, double *xyz, word n) {
  for (word i = 0; i < n; ++i) {
    xyz[3 * i] = std::cos(uv[2 * i]);
    xyz[3 * i + 1] = std::sin(uv[2 * i]);
    xyz[3 * i + 2] = uv[2 * i + 1];
  }
  return 0;
}

class MeshUtilities : public Tavrel {};

TEST_F(MeshUtilities, ListsTablesAndHashes) {
  const double up[4] = {1, 2, 3, 4}, down[4] = {4, 3, 2, 1};
  word lo = 0, hi = 0;
  pm_bisect_interval(up, 4, 2.5, lo, hi);
  EXPECT_EQ(lo, 2);
  EXPECT_EQ(hi, 3);
  pm_bisect_interval(down, 4, 2.5, lo, hi);
  EXPECT_EQ(lo, 2);
  EXPECT_EQ(hi, 3);
  // A value beyond the last entry gives the last interval, 3-4, rather than an error.
  pm_bisect_interval(up, 4, 9.0, lo, hi);
  EXPECT_EQ(lo, 3);
  EXPECT_EQ(hi, 4);
  // The fourth word is the room that the insertion needs. An equal value is kept, not merged, so 5
  // appears twice.
  std::vector<word> list = {1, 5, 7, 0};
  word n = 3;
  pm_sorted_insert(list.data(), n, 5);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(list, (std::vector<word>{1, 5, 5, 7}));
  word empty[1] = {0}, none = 0;
  pm_sorted_insert(empty, none, 3);
  EXPECT_EQ(empty[0], 3);
  const word rows[6] = {1, 2, 3, 4, 5, 6};
  word reversed[6] = {};
  pm_reverse_rows(2, rows, reversed, 3);
  EXPECT_EQ(std::vector<word>(reversed, reversed + 6), (std::vector<word>{5, 6, 3, 4, 1, 2}));
  const word key[2] = {3, 4}, negative[2] = {-3, -4};
  // The keys add up to 7 and -7; modulo 5 these give 2 and -2, so a negative sum keeps its sign
  // and is not a usable index as it stands.
  EXPECT_EQ(pm_sum_hash(key, 2, 5), 2);
  EXPECT_EQ(pm_sum_hash(negative, 2, 5), -2);
  EXPECT_EQ(pm_is_negligible(1e-5), 0);
  // The comparison is signed: -3 counts as negligible despite its magnitude.
  EXPECT_EQ(pm_is_negligible(-3.0), 1);
}

TEST_F(MeshUtilities, GradedPointsOnASegment) {
  const double a[2] = {1, 1}, dir[2] = {1, 0};
  std::vector<double> out(8, -7), sizes(4, -7);
  // With a count of 0 nothing may be written, so the -7 filling has to survive.
  pm_graded_points_on_segment(out.data(), a, 0.5, 0.5, 0, 4.0, dir, 4.0, 0, 1.0, sizes.data());
  EXPECT_EQ(out[0], -7);
  // Equal end sizes give even gaps: 3 points on a length of 4 from x = 1 fall at 2, 3 and 4, with
  // both ends left out.
  pm_graded_points_on_segment(out.data(), a, 0.5, 0.5, 3, 4.0, dir, 4.0, 0, 1.0, sizes.data());
  for (int j = 0; j < 3; ++j) {
    EXPECT_DOUBLE_EQ(out[2 * j], 1.0 + (j + 1));
    EXPECT_DOUBLE_EQ(out[2 * j + 1], 1.0);
    EXPECT_DOUBLE_EQ(sizes[j], 0.5);
  }
  // Growing sizes: growing gaps; weighted by 2 at the middle point.
  pm_graded_points_on_segment(out.data(), a, 0.5, 1.5, 3, 4.0, dir, 4.0, 1, 2.0, sizes.data());
  EXPECT_LT(out[2] - out[0], out[4] - out[2]);
  // The size runs linearly from 0.5 to 1.5 over the length 4, then is doubled here: a point at
  // distance 2 would get 2 * (0.5 + 0.5) = 2.
  EXPECT_NEAR(sizes[1], 2.0 * (0.5 + (out[2] - 1.0) / 4.0), 1e-12);
}

TEST_F(MeshUtilities, PoorTrianglesArePairedAcrossTheirWidestAngle) {
  // A flat triangle 1 = (1, 2, 3) and its neighbour 2 = (2, 1, 4) across
  // the long side 1-2; an equilateral 3 = (5, 6, 7) alone.
  const double uv[14] = {0, 0, 4, 0, 2, 0.1, 2, -2, 10, 0, 11, 0, 10.5, 0.8660254037844386};
  const word elements[12] = {1, 2, 3, 0, 2, 1, 4, 0, 5, 6, 7, 0};
  // Ten words a point: the number of triangles round it, then their numbers. Point 1 ends up as 2,
  // 1, 2.
  std::vector<word> balls(70, 0);
  auto add = [&](word p, word e) {
    word *b = balls.data() + 10 * (p - 1);
    b[++b[0]] = e;
  };
  for (word e = 1; e <= 3; ++e)
    for (int c = 0; c < 3; ++c) add(elements[4 * (e - 1) + c], e);
  word pairs[6] = {}, count = 0, marks[3] = {};
  // The widest angle of triangle 1 is at point 3, about 174 degrees, and faces side 1-2, so the
  // partner must be triangle 2.
  pm_pair_poor_triangles(3, elements, uv, balls.data(), pairs, count, marks);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(pairs[0], 1);
  EXPECT_EQ(pairs[1], 2);
  EXPECT_EQ(marks[2], 0);
}

TEST_F(MeshUtilities, SurfaceLengthsBatchesAndTheProximityTest) {
  pm_set_surface_callback(cylinder);
  pm_sticky_value(1);
  const double a[2] = {0, 0}, b[2] = {std::numbers::pi / 2, 0};
  double su[400], sx[600], length = 0;
  // The length is a sum of chords: 200 points come within 1e-4 of the quarter circle, while 2
  // points leave the single chord from (1,0,0) to (0,1,0), the square root of 2.
  pm_eval_segment_points(pm_memory{nullptr}, a, b, su, sx, length, 200);
  EXPECT_NEAR(length, std::numbers::pi / 2, 1e-4);
  pm_eval_segment_points(pm_memory{nullptr}, a, b, su, sx, length, 2);
  EXPECT_NEAR(length, std::sqrt(2.0), 1e-12);
  pm_eval_segment_points(pm_memory{nullptr}, a, b, su, sx, length, 0);
  EXPECT_EQ(length, 0.0);

  pm_set_surface_callback(counting);
  std::vector<double> uv(500, 0.25), xyz(750, -1);
  g_batches.clear();
  // 250 points must reach the callback as 100, 100 and 50; the last z, xyz[749], shows that the
  // short final batch was stored in its place.
  EXPECT_EQ(pm_eval_points_batched(1, 250, uv.data(), xyz.data()), 0);
  EXPECT_EQ(g_batches, (std::vector<word>{100, 100, 50}));
  EXPECT_EQ(xyz[749], 1.0);
  std::vector<double> untouched(3, -1);
  g_batches.clear();
  // A first argument of -1 must fail before the callback is reached, leaving the output as it was.
  EXPECT_NE(pm_eval_points_batched(-1, 1, uv.data(), untouched.data()), 0);
  EXPECT_TRUE(g_batches.empty());
  EXPECT_EQ(untouched[0], -1);

  // The proximity test on the flat surface: point 1 kept, 2 the candidate.
  pm_set_surface_callback(nullptr);
  const word n = 16;
  std::vector<word> heads((n + 1) * (n + 1) * (n + 1), 0), links(4, 0);
  double p2[6] = {1000, 1000, 0, 0, 0, 0}, p3[9] = {1000, 1000, 0, 0, 0, 0, 0, 0, 0};
  double sizes[3] = {100, 100, 0};
  heads[0] = 1;
  // The two sizes of 100 add up to 200, so the limit is 72.5. A candidate exactly there is
  // refused, and one farther by a relative 1e-12 is accepted.
  const double gap = 0.3625 * 200;
  // The candidate is held twice, in the plane and in space, so both copies have to move together.
  p2[2] = p3[3] = 1000 + gap;
  p2[3] = p3[4] = 1000;
  EXPECT_EQ(mjsc25(pm_memory{nullptr}, p2, p3, sizes, 2, heads.data(), n, links.data(), 3), "RIEN  ");
  p2[2] = p3[3] = 1000 + gap * (1 + 1e-12);
  EXPECT_EQ(mjsc25(pm_memory{nullptr}, p2, p3, sizes, 2, heads.data(), n, links.data(), 3), "INSERT");
  // Entry 3 now leads the list of the first cell and links to the former head, 1.
  EXPECT_EQ(heads[0], 3);
  EXPECT_EQ(links[2], 1);
  // Outside the grid on z: the line and "ERREUR".
  print_to_stdout();
  // Capture has to start before the call, as the message is printed during it. The z of -5 falls
  // just below the grid, hence index -1.
  qv_test::StdoutCapture out;
  p3[5] = -5.0;
  EXPECT_EQ(mjsc25(pm_memory{nullptr}, p2, p3, sizes, 2, heads.data(), n, links.data(), 4), "ERREUR");
  // A cell side of 131072 overflows its four columns, as the format has it.
  EXPECT_NE(out.finish().find("indicz =   -1 longue =**** long =  16"), std::string::npos);
}

}  // namespace
}  // namespace tavrel_test
