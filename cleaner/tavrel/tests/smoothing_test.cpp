// Smoothing of a mesh structure: the edge table, boundary marks, element
// lists, the sweeps, the repair of turned-over elements and their driver.

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "cleaner/tavrel/srcMesh/smoothing.h"
#include "cleaner/tavrel/srcModu/nopo.h"
#include "cleaner/tavrel/tests/tavrel_kit.h"
#include "testing/capture.h"

namespace tavrel_test {
namespace {

using namespace tavrel;

// Checks the smoothing chain from its parts up to its driver: edge table and boundary marks,
// element lists, averaging, repair of flipped triangles, then regma2 on a whole mesh. The part
// tests pass small arrays directly or read a structure made by build, which stores the arrays in
// work memory and has conopo assemble them. The driver and lifting tests change that structure in
// place and read its points back through nopo_table. Fatal paths run inside left_through_exit, so
// the test can go on to check the message and error code.
class Smoothing : public Tavrel {
 protected:
  memory m{20000};
  pm_memory M = m.view();
  void SetUp() override {
    Tavrel::SetUp();
    praldy(M, 20000);
  }
  // Returns the address in M, not a pointer, of a named block of the given length.
  word reserve(std::string_view name, word length) {
    word address = 0, unchanged = 0;
    readre(1, name, address, length, M, unchanged);
    return address;
  }
  // A NOPO structure of elements given as (code, vertices...) rows, 2D.
  void build(const std::vector<std::vector<word>> &elements, const std::vector<double> &xy) {
    word ne = static_cast<word>(elements.size()), np = static_cast<word>(xy.size() / 2), words = 0;
    // Each row takes one word more than its list, for the 1 put after the code: {3, 1, 2, 5} is
    // stored as 3 1 1 2 5.
    for (const auto &e : elements) words += 1 + static_cast<word>(e.size());
    word a = reserve("ELEM", words), v = reserve("VREF", 4 * ne + 1), r = reserve("EREF", 4 * ne + 1),
         f = reserve("FREF", 1), c = reserve("COOR", 2 * np);
    word k = a;
    for (const auto &e : elements) {
      M[k++] = e[0];
      M[k++] = 1;
      for (std::size_t i = 1; i < e.size(); ++i) M[k++] = e[i];
    }
    for (word i = 0; i < 4 * ne + 1; ++i) M[v + i] = M[r + i] = 0;
    for (word i = 0; i < 2 * np; ++i) M.set_real(c + i, xy[static_cast<std::size_t>(i)]);
    // A failed ASSERT leaves only build, not the calling test, which then runs on.
    ASSERT_TRUE(conopo(M, 2, ne, np, a, v, r, f, c, 0, 1));
  }
  // Looks the address up on each call, since lifting to 3D stores the coordinates anew; fetch the
  // pointer after the operation, not before.
  const double *coordinates() { return reinterpret_cast<const double *>(M.at(pm_state().nopo_table[3 * 4 + 2])); }
};

// A square of side 2 cut into four triangles round a centre point 5.
const std::vector<double> kFan = {0, 0, 2, 0, 2, 2, 0, 2, 1.5, 0.7};
// Code 3, then three vertex numbers counted from 1; every triangle ends at the centre, point 5.
const std::vector<std::vector<word>> kFanElements = {{3, 1, 2, 5}, {3, 2, 3, 5}, {3, 3, 4, 5}, {3, 4, 1, 5}};

TEST_F(Smoothing, EdgeTableCountsEachEdgeWithItsMeetings) {
  build({{3, 1, 2, 3}, {3, 3, 2, 4}}, {0, 0, 1, 0, 0, 1, 1, 1});
  std::vector<word> edges(20, 0), heads(4, 0);
  // On entry the number of edges the table can hold (20 words, two per edge), on return the number
  // found.
  word count = 10;
  caret2(M, edges.data(), count, heads.data());
  ASSERT_EQ(count, 5);
  int negative = 0;
  for (word e = 0; e < count; ++e) {
    // The second word of a pair holds the higher point number, negated once a second element has
    // met the edge.
    word hi = edges[static_cast<std::size_t>(2 * e + 1)];
    if (hi < 0) {
      ++negative;
      EXPECT_EQ(hi, -3);  // the shared edge 2-3
    }
  }
  EXPECT_EQ(negative, 1);
  // Boundary points from the edges met once, and the listed ones.
  std::vector<word> marks(4, 7);
  // Marks start at 7 so that a 0 must have been written; all four points lie on an edge met once.
  nufr(edges.data(), heads.data(), 4, marks.data(), nullptr, 0);
  for (word p : marks) EXPECT_EQ(p, 0);
  // A full table: the message (on the library's print unit), code 6, the error exit.
  pm_state().message_unit = 6;
  qv_test::StdoutCapture out;
  // Room for four edges while the mesh has five, so the table overflows.
  count = 4;
  EXPECT_TRUE(left_through_exit([&] { caret2(M, edges.data(), count, heads.data()); }));
  EXPECT_NE(out.finish().find(" %% ERREUR CARET2 : TAILLE DU TABLEAU DES ARETES TROP PETITE"), std::string::npos);
  EXPECT_EQ(cln_pm_get_error_code(), 6);
}

TEST_F(Smoothing, ElementListsAndTheirFullBlock) {
  build(kFanElements, kFan);
  std::vector<word> counts(5), table(20), refs(4);
  pm_nopo_element_table(M, 5, 4, counts.data(), table.data());
  // Each corner belongs to two triangles, the centre to all four.
  EXPECT_EQ(counts, (std::vector<word>{2, 2, 2, 2, 4}));
  // Rows are five words wide: words 5 to 9 describe element 2 as 3, 2, 3, 5 and a filler, so word
  // 8 is its third vertex.
  EXPECT_EQ(table[5], 3);
  EXPECT_EQ(table[8], 5);
  // Each point has a count word followed by its elements: 5 counts and 12 entries make the 17
  // words passed to numel.
  std::vector<word> list(5 + 12, -1);
  std::vector<word> starts = counts;
  numel(M, starts.data(), refs.data(), 5, 4, 17, list.data());
  // The counts are replaced by starts counted from 1. A block is its count plus one word, so the
  // starts go 1, 1 + 3 = 4, and so on to 13, which is list[12].
  EXPECT_EQ(starts, (std::vector<word>{1, 4, 7, 10, 13}));
  EXPECT_EQ(list[12], 4);
  EXPECT_EQ(std::vector<word>(list.begin() + 13, list.end()), (std::vector<word>{1, 2, 3, 4}));
  // No element: only the starts.
  std::vector<word> only = {1, 2};
  numel(M, only.data(), refs.data(), 2, 0, 5, list.data());
  EXPECT_EQ(only, (std::vector<word>{1, 3}));
  // Counts smaller than the mesh: the message in the run's language, code
  // 6, the error exit; the process goes on.
  for (const char *language : {"0", "1"}) {
    ::setenv("KOLMAR_LANG", language, 1);
    // Clearing env_read makes the library read the environment again; otherwise the second pass
    // would keep the first language.
    pm_close_trace_unit();
    pm_state().env_read = 0;
    print_to_stdout();
    // Reset on each pass, so that the 6 found below comes from this call.
    pm_set_error_code(0);
    qv_test::StdoutCapture out;
    // The centre is given room for three elements but has four, and the list shrinks to 16 words
    // to match.
    std::vector<word> short_counts = {2, 2, 2, 2, 3};
    EXPECT_TRUE(left_through_exit([&] { numel(M, short_counts.data(), refs.data(), 5, 4, 16, list.data()); }));
    EXPECT_NE(out.finish().find(language[0] == '1' ? " %% ERROR NUMEL" : " %% ERREUR NUMEL"), std::string::npos);
    EXPECT_EQ(cln_pm_get_error_code(), 6);
  }
}

TEST_F(Smoothing, SweepsWeighQuadranglesTwoOfFiveAndTrianglesOneOfThree) {
  // Point 1 at the origin in one quadrangle (1, 2, 3, 4) and one triangle (1, 5, 6).
  const double old[12] = {0, 0, 5, 0, 5, 5, 0, 5, 3, 0, 0, 3};
  const word table[10] = {4, 1, 2, 3, 4, 3, 1, 5, 6, 0};
  const word list[3] = {2, 1, 2};
  // Only point 1 has a list; a start of 0 keeps a point where it is.
  const word starts[6] = {1, 0, 0, 0, 0, 0};
  double out[12];
  regbar(old, list, starts, 6, table, 2, 2, 1, out);
  // Quadrangle: (2·0 + 5 + 5 + 0) / 5 = 2, (2·0 + 0 + 5 + 5) / 5 = 2;
  // triangle: (0 + 3 + 0) / 3 = 1, (0 + 0 + 3) / 3 = 1; mean (1.5, 1.5).
  EXPECT_DOUBLE_EQ(out[0], 1.5);
  EXPECT_DOUBLE_EQ(out[1], 1.5);
  for (int i = 2; i < 12; ++i) EXPECT_EQ(out[i], old[i]);
  // With 0 in place of 1 nothing moves, and the 1.5 left in out by the first call must be
  // overwritten.
  regbar(old, list, starts, 6, table, 2, 2, 0, out);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(out[i], old[i]);
  EXPECT_DOUBLE_EQ(pm_quad_inverse_quality(2, old, old + 2, old + 4, old + 6), 1.0);
  // Four coinciding points have no area; the result is a huge finite number.
  EXPECT_EQ(pm_quad_inverse_quality(2, old, old, old, old), 1e32);
}

TEST_F(Smoothing, TurnedOverTrianglesGetTheirPointsBack) {
  const double old[8] = {0, 0, 1, 0, 0, 1, 1, 1};
  // Triangle 1 counter-clockwise before, flipped after; triangle 2 was
  // clockwise before and stays as it is.
  const word table[10] = {3, 1, 2, 3, 0, 3, 2, 3, 4, 0};
  double out[8] = {0, 0, 1, 0, 1, -1, 3, 3};
  // Triangle 1 goes from doubled area 1 to -1, so its points return to their old places. Point 4
  // keeps (3, 3), as only triangle 2 uses it.
  vemail(old, table, 2, 2, out);
  EXPECT_EQ(out[4], 0.0);
  EXPECT_EQ(out[5], 1.0);
  EXPECT_EQ(out[6], 3.0);
  EXPECT_EQ(out[7], 3.0);
}

TEST_F(Smoothing, DriverMovesOnlyFreePoints) {
  build(kFanElements, kFan);
  ::setenv("KOLMAR_DEBUG", "4", 1);
  // Needed for the new debug level to be read; the quality lines checked below are printed at that
  // level.
  pm_close_trace_unit();
  pm_state().env_read = 0;
  qv_test::StdoutCapture out;
  regma2(M, 20, nullptr, 0);
  std::string text = out.finish();
  const double *c = coordinates();
  for (int i = 0; i < 8; ++i) EXPECT_EQ(c[i], kFan[static_cast<std::size_t>(i)]);
  // With the triangle weights checked above, one sweep takes a coordinate c to c/3 + 2/3, cutting
  // its distance from 1 to a third. Twenty leave 0.5 / 3^20, about 1.4e-10.
  EXPECT_NEAR(c[8], 1.0, 1e-9);
  EXPECT_NEAR(c[9], 1.0, 1e-9);
  EXPECT_NE(text.find(" QUALITES EXTREMES AVANT REGULARISATION : "), std::string::npos);
  EXPECT_NE(text.find(" QUALITES EXTREMES APRES REGULARISATION : "), std::string::npos);
  EXPECT_NE(text.find(" REPARTITION PAR TRANCHE : "), std::string::npos);
  // A listed point stays too.
  build(kFanElements, kFan);
  // The centre is free by its position, so only this list can hold it at its exact starting place.
  const word fixed[1] = {5};
  regma2(M, 20, fixed, 1);
  EXPECT_EQ(coordinates()[8], 1.5);
  EXPECT_EQ(coordinates()[9], 0.7);
}

TEST_F(Smoothing, DriverRefusesCoordinatesThatAreNotCartesian) {
  build(kFanElements, kFan);
  // Overwrites the structure's coordinate-type word, which build left at a value regma2 accepts.
  M[pm_state().nopo_table[3 * 2 + 2] + 26] = 2;
  print_to_stdout();
  qv_test::StdoutCapture out;
  EXPECT_TRUE(left_through_exit([&] { regma2(M, 3, nullptr, 0); }));
  EXPECT_NE(out.finish().find(" %% ERREUR REGMA2 : LES COORDONNEES DOIVENT ETRE CARTESIENNES"), std::string::npos);
  EXPECT_EQ(coordinates()[8], 1.5);
}

// Surface callback for the plane z = u + 2v: takes n points as uv pairs, writes xyz triples and
// returns 0.
int tilted(word, const double *uv, double *xyz, word n) {
  for (word i = 0; i < n; ++i) {
    xyz[3 * i] = uv[2 * i];
    xyz[3 * i + 1] = uv[2 * i + 1];
    xyz[3 * i + 2] = uv[2 * i] + 2 * uv[2 * i + 1];
  }
  return 0;
}

TEST_F(Smoothing, APlaneStructureIsLiftedOntoTheSurface) {
  build(kFanElements, kFan);
  pm_set_surface_callback(tilted);
  pm_sticky_value(1);
  word at = 0, co3 = 0, ne = 0, np = 0;
  pm_nopo_lift_to_3d(M, 0, 1, at, co3, ne, np);
  EXPECT_EQ(ne, 4);
  EXPECT_EQ(np, 5);
  EXPECT_EQ(at, co3);
  EXPECT_EQ(at, pm_state().nopo_table[3 * 4 + 2]);
  // The first word of this block is the dimension, now 3, so coordinates are read in steps of
  // three.
  EXPECT_EQ(M[pm_state().nopo_table[3 * 2 + 2]], 3);
  const double *c = coordinates();
  for (int p = 0; p < 5; ++p) {
    EXPECT_EQ(c[3 * p], kFan[static_cast<std::size_t>(2 * p)]);
    EXPECT_EQ(c[3 * p + 2], kFan[static_cast<std::size_t>(2 * p)] + 2 * kFan[static_cast<std::size_t>(2 * p + 1)]);
  }
  // The elements read back with their 3D points.
  word position = 1;
  pm_nopo_element e;
  ASSERT_TRUE(clnopo(M, position, e));
  // Third vertex of the first element, point 5: z = 1.5 + 1.4 = 2.9.
  EXPECT_EQ(e.coordinates[3 * 2 + 2], 1.5 + 2 * 0.7);
}

}  // namespace
}  // namespace tavrel_test
