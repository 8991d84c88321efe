// The volume-ratio report, the per-element measures of the sliver stage,
// the smallest accepted volume and the exported report calls.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "tetra/kernel/messages/kernel_stop.h"
#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "quorvane/mesh.h"
#include "tetra/tests/run_fixture.h"
#include "tetra/kernel/geometry/tet_volume_ratio.h"

namespace {

using namespace qv::tetra;
using tetra_test::cube_surface;

// Splits at each newline. A final newline adds no empty last entry, so a report of 12 ended lines
// gives exactly 12, while blank lines inside the text are kept as empty strings.
std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// For the regular element of edge 1, the base centroid lies at kSqrt3 / 6 = 0.289 and the apex at
// height kSqrt6 / 3 = 0.816, which makes all six edges 1.
const double kSqrt3 = std::sqrt(3.0), kSqrt6 = std::sqrt(6.0);

struct VolumeRatio : tetra_test::SessionTest {
  // Hands out a reference, so a test can preset a marker value and then see whether the kernel
  // wrote over it.
  double &volmin() { return tet_sd_record(k).m_volbd.VOLMIN; }
  // Vertices 1-4: the regular element of edge 1; 5-8: the right corner.
  std::vector<double> coor{0, 0, 0, 1, 0, 0, 0.5, kSqrt3 / 2, 0, 0.5, kSqrt3 / 6, kSqrt6 / 3,
                           0, 0, 0, 1, 0, 0, 0,   1,          0, 0,   0,          1};
  // Four vertex numbers per element, counted from 1. report() divides the size by 4, so only whole
  // rows may be stored here.
  std::vector<kint> elem;
  void report() { outvol(k, elem.data(), static_cast<kint>(elem.size() / 4), coor.data(), 0.0); }
};

TEST_F(VolumeRatio, RegularAndCornerElements) {
  // The corner element has volume 1/6, and the regular element in the same circumsphere, of radius
  // sqrt(3) / 2, has volume 1/3. The expected 0.5 agrees with one minus that quotient, as does 0
  // for the regular element.
  const kint regular[4] = {1, 2, 3, 4}, corner[4] = {5, 6, 7, 8};
  EXPECT_NEAR(tet_volume_ratio(k, regular, coor.data()), 0.0, 1e-12);
  EXPECT_NEAR(tet_volume_ratio(k, corner, coor.data()), 0.5, 1e-12);
}

TEST_F(VolumeRatio, ClassesWorstElementAndEmptyMesh) {
  elem = {1, 2, 3, 4};
  report();
  auto l = lines_of(out);
  ASSERT_EQ(l.size(), 12u);
  // Comparing the whole rest of the line also fixes its end: a full class draws 36 stars and
  // nothing after them.
  EXPECT_EQ(l[0].substr(l[0].find("   100%")), "   100%         1 " + std::string(36, '*'));
  EXPECT_NE(l[0].find("  < Rv<  "), std::string::npos);
  for (int c = 1; c < 9; ++c) EXPECT_NE(l[c].find("    0%         0 "), std::string::npos) << l[c];
  EXPECT_NE(l[9].find(" rapp vol max"), std::string::npos);
  EXPECT_EQ(l[11], "   ");

  // The corner element is the worst; a deleted row is counted in the total
  // but not measured.
  out.clear();
  // Two of the four rows are regular, which gives 50% and 18 of the 36 stars. Leaving the deleted
  // row out of the total would give 2 of 3, or 67%.
  elem = {1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 1, 2, 3, 4};
  report();
  l = lines_of(out);
  ASSERT_EQ(l.size(), 12u);
  EXPECT_NE(l[0].find("   50%         2 " + std::string(18, '*')), std::string::npos) << l[0];
  // This line holds the number of rows, the worst element and its four vertices, separated by
  // blanks, so stream extraction reads them whatever the column widths.
  std::istringstream worst(l[10]);
  kint ne = 0, e = 0, v[4] = {};
  worst >> ne >> e >> v[0] >> v[1] >> v[2] >> v[3];
  EXPECT_EQ(ne, 4);
  EXPECT_EQ(e, 2);
  EXPECT_EQ(v[0], 5);
  EXPECT_EQ(v[3], 8);
  // Skips the three letters of "max" so that the stream starts at the number.
  std::istringstream largest(l[9].substr(l[9].find("max") + 3));
  double rv = 0;
  largest >> rv;
  EXPECT_NEAR(rv, 0.5, 1e-12);

  out.clear();
  elem.clear();
  // With no elements each percentage would be 0 / 0. The report must still have its 12 lines, with
  // zeros in the classes and no nan.
  report();
  l = lines_of(out);
  ASSERT_EQ(l.size(), 12u);
  EXPECT_EQ(out.find("nan"), std::string::npos);
  for (int c = 0; c < 9; ++c) EXPECT_NE(l[c].find("    0%         0 "), std::string::npos) << l[c];
}

TEST_F(VolumeRatio, QualitesSelectsMeasuresAndSkipsBoxCorners) {
  // Element 1 uses vertex 1, a box corner when PRCUBE is 1.
  elem = {1, 2, 3, 4, 5, 6, 7, 8};
  // Vertices 5-8 become copies of 1-4, so both elements have the same measures and differ only in
  // their vertex numbers. Source and target ranges do not overlap, as std::copy requires here.
  std::copy(coor.begin(), coor.begin() + 12, coor.begin() + 12);  // two regular elements
  const kint ne = 2;
  struct Case {
    kint mode, impre, box;
    bool first, second, traced;
  };
  // Mode 1 fills the first measure, -2 fills both and 0 neither. A negative IMPRE makes modes 1
  // and 2 fill both and turns the trace on.
  const Case cases[] = {{1, 0, 0, true, false, false},
                        {-2, 0, 0, true, true, false},
                        {0, 0, 0, false, false, false},
                        {1, -1, 0, true, true, true},
                        {2, -1, 1, true, true, true}};
  for (const Case &c : cases) {
    out.clear();
    kw::IMPRE(k) = c.impre;
    kw::PRCUBE(k) = c.box;
    // Elements count from 1, so slot 0 is spare and must keep its -7. The same marker shows which
    // entries the call left alone.
    std::vector<double> m1(ne + 1, -7), m2(ne + 1, -7);
    kint mode = c.mode;
    qualites(k, mode, elem.data(), ne, coor.data(), m1.data(), m2.data());
    SCOPED_TRACE(c.mode);
    EXPECT_EQ(m1[0], -7);
    EXPECT_EQ(m2[0], -7);
    for (kint e = 1; e <= ne; ++e) {
      const bool measured = !(c.box > 0 && e == 1);
      if (c.first && measured) {
        EXPECT_NEAR(m1[e], 1.0, 1e-6);
      } else {
        EXPECT_EQ(m1[e], -7);
      }
      if (c.second && measured) {
        // 1/3 is the cosine of the dihedral angle of a regular tetrahedron, about 70.5 degrees.
        EXPECT_NEAR(m2[e], 1.0 / 3, 1e-12);
      } else {
        EXPECT_EQ(m2[e], -7);
      }
    }
    // The mode is also an output: a traced run sets it to -5. That is why each case passes a copy
    // and not its own constant.
    EXPECT_EQ(mode, c.traced ? -5 : c.mode);
    EXPECT_EQ(out.find(" ENTREE QUALITES") != std::string::npos, c.traced);
    EXPECT_EQ(out.find(" UN DEHORS") != std::string::npos, c.traced && c.box > 0);
  }
}

TEST_F(VolumeRatio, SmallestVolumeFromShortestBoundaryEdge) {
  const std::vector<double> xyz{0, 0, 0, 0.5, 0, 0, 0, 2, 0, 0, 0, 3, 0.5, 0, 0};
  struct Case {
    std::vector<kint> faces;
    double volmin;
  };
  // A shortest edge of 0.5 gives 0.5^3 = 0.125, and one of 2 gives 2^2 = 4. In the third case the
  // record with the zero holds the 0.5 edge, so a result of 4 shows that it was not measured. An
  // empty list gives 1e40.
  const Case cases[] = {{{1, 2, 3}, 0.125},     // shortest 0.5: cubed
                        {{1, 3, 4}, 4.0},       // shortest 2: squared
                        {{1, 2, 0, 1, 3, 4}, 4.0},  // a short record is skipped
                        {{}, 1e40}};
  for (const Case &c : cases) {
    volmin() = -1;
    tet_min_boundary_edge_length(k, c.faces.data(), static_cast<kint>(c.faces.size() / 3), xyz.data());
    EXPECT_DOUBLE_EQ(volmin(), c.volmin);
  }
  // Two coincident vertices: error 9003, the volume kept.
  const std::vector<kint> coincident{2, 5, 3};
  // Vertices 2 and 5 have the same coordinates, so the shortest edge has length zero. The preset 7
  // must survive the error.
  volmin() = 7;
  tet_run_kernel([&] { tet_min_boundary_edge_length(k, coincident.data(), 1, xyz.data()); });
  EXPECT_EQ(kw::CODERR(k), 9003);
  EXPECT_TRUE(kw::LERROR(k));
  EXPECT_EQ(volmin(), 7);
}

struct ReportCalls : tetra_test::RunTest {
  double volmin() { return tet_sd_record(k).m_volbd.VOLMIN; }
};

TEST_F(ReportCalls, NullSessionAndMissingInput) {
  using Call = int (*)(quorvane_tetra_session_t *);
  for (Call call : {quorvane_tetra_compute_outdie, quorvane_tetra_compute_hautel, quorvane_tetra_compute_outvol,
                    quorvane_tetra_compute_outqua, quorvane_tetra_compute_volcon, quorvane_tetra_compute_qualfa})
    EXPECT_EQ(call(nullptr), -1);
  // No surface mesh has been set on the session yet, so this call is refused before it prints
  // anything.
  EXPECT_EQ(quorvane_tetra_compute_qualfa(session), -1);
  EXPECT_TRUE(out.empty());
  // No element: the forwarding reports print and answer 0.
  EXPECT_EQ(quorvane_tetra_compute_outvol(session), 0);
  EXPECT_EQ(lines_of(out).size(), 12u);
  EXPECT_EQ(out.find("nan"), std::string::npos);
  EXPECT_EQ(quorvane_tetra_compute_volcon(session), 0);
  // The same value as for an empty face list: with no boundary edge there is no length to derive a
  // volume from.
  EXPECT_EQ(volmin(), 1e40);
}

struct Seen {
  std::vector<tet_kint> list;
  tet_kint count = -1, offset = -1;
  double box[6] = {};
};
// Has to live outside the test because the fake kernel function is a lambda without captures. It
// keeps its values between calls, so a test that looks for a second call must reset it first.
Seen seen;

TEST_F(ReportCalls, QualfaHandsTheInputTrianglesToTheKernel) {
  // Stands in for the kernel routine and copies its arguments, three vertex numbers per triangle,
  // so the test can look at them after the call has returned.
  fakes.tet_surface_quality_histogram = [](const tet_kint &, tet_kint *faces, tet_kint &nf, tet_kint &offset,
                                           tet_kreal *, tet_kreal *box, tet_kreal &) {
    seen.list.assign(faces, faces + 3 * nf);
    seen.count = nf;
    seen.offset = offset;
    std::copy(box, box + 6, seen.box);
  };
  quorvane_mesh_t *cube = cube_surface(context);
  quorvane_tetra_set_surface_mesh(session, cube);
  // Numbered as in the input even while the box corners lead the session.
  session->voffset = 8;
  EXPECT_EQ(quorvane_tetra_compute_qualfa(session), 0);
  EXPECT_EQ(seen.count, 12);
  // The session's offset of 8 must not reach the kernel, since the list uses the input's own
  // numbers, here up to 8.
  EXPECT_EQ(seen.offset, 0);
  ASSERT_EQ(seen.list.size(), 36u);
  EXPECT_EQ(seen.list[0], 1);
  EXPECT_EQ(seen.list[1], 3);
  EXPECT_EQ(seen.list[35], 8);
  // The bounds come as a low and high pair for each axis, not as two corner points.
  const double box[6] = {0, 1, 0, 1, 0, 1};
  for (int c = 0; c < 6; ++c) EXPECT_EQ(seen.box[c], box[c]);

  // A triangle naming a vertex the input does not have is refused.
  const int bad[3] = {1, 2, 9};
  quorvane_mesh_set_triangle_vertices(cube, 4, bad);
  // The marker shows whether the fake ran: still -1 afterwards means the bad triangle was refused
  // before the kernel was called.
  seen.count = -1;
  EXPECT_EQ(quorvane_tetra_compute_qualfa(session), -1);
  EXPECT_EQ(seen.count, -1);
  quorvane_mesh_delete(cube);
}

TEST_F(ReportCalls, QualfaOnTheCubeWithTheRealKernel) {
  session->kernels = nullptr;
  quorvane_mesh_t *cube = cube_surface(context);
  quorvane_tetra_set_surface_mesh(session, cube);
  EXPECT_EQ(quorvane_tetra_compute_qualfa(session), 0);
  quorvane_mesh_delete(cube);
}

}  // namespace

namespace {

TEST_F(VolumeRatio, DihedralHistogramsAndQualities) {
  const kint elems[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  double smallest = 0, quality[2] = {}, cosines[12] = {};
  // Six cosines are stored per element, and an element's quality is the largest of them, the
  // cosine of its smallest angle. The corner element has three right angles and three with cosine
  // 1 / sqrt(3), so its quality is 0.577 and the smallest over both elements is 1/3.
  tet_element_qualities(2, elems, coor.data(), smallest, quality, cosines);
  EXPECT_NEAR(quality[0], 1.0 / 3, 1e-12);
  EXPECT_NEAR(quality[1], 1 / kSqrt3, 1e-12);
  EXPECT_NEAR(smallest, 1.0 / 3, 1e-12);
  EXPECT_NEAR(cosines[6 + 2], 1 / kSqrt3, 1e-12);

  tet_print_dihedral_histograms(k, 2, elems, coor.data(), smallest, quality);
  EXPECT_NEAR(quality[1], 1 / kSqrt3, 1e-12);
  const auto l = lines_of(out);
  // Two elements with six dihedral angles each give the 12.
  EXPECT_EQ(l[0], " ne 2 nef 12 ");
  // All twelve angles are below 160 degrees; the smallest angles, 70.5 and
  // 54.7 degrees, fall in the class from 60 and the class from 30.
  EXPECT_NE(out.find("    Q < 160.000010 \t\t: 100.000000 \t12"), std::string::npos) << out;
  // One of two elements is 50%, drawn as five stars. The newline in the searched text makes sure
  // that there is no sixth.
  EXPECT_NE(out.find("30.000100 < Q < 60.000100 \t: 50.000000 \t1 \t*****\n"), std::string::npos) << out;
  EXPECT_NE(out.find("60.000100 < Q < 90.000100 \t: 50.000000 \t1 \t*****\n"), std::string::npos) << out;

  out.clear();
  tet_print_dihedral_histograms(k, 0, elems, coor.data(), smallest, quality);
  // With no element to lower it, the minimum comes back as 10, a value no cosine can reach.
  EXPECT_EQ(smallest, 10);
  EXPECT_EQ(out.find("nan"), std::string::npos);
}

}  // namespace
