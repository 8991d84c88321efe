// qv-demo's periodicity file and random discrete CAD.

#include "programs/demo/demo_extra_inputs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "testing/alloc_hook.h"
#include "testing/capture.h"
#include "programs/demo/demo_cad_import.h"
#include "programs/demo/demo_cad_samples.h"
#include "programs/demo/tests/demo_test_kit.h"
#include "quorvane/cad_periodicity.h"

namespace {

using demo_test::write_text;

struct Cad {
  quorvane_context_t *context = quorvane_context_new();
  quorvane_cad_t *cad = quorvane_cad_new(context);
  ~Cad() { quorvane_context_delete(context); }
  int faces() {
    int n = -1;
    quorvane_cad_get_face_multiple_periodicity_count(cad, &n);
    return n;
  }
  int edges() {
    int n = -1;
    quorvane_cad_get_edge_multiple_periodicity_count(cad, &n);
    return n;
  }
};

int read_file(Cad &c, const std::string &text) {
  write_text("periodicity.txt", text);
  return demo_read_periodicity_file(c.cad, "periodicity.txt");
}

TEST(DemoPeriodicityFile, NothingDeclared) {
  for (const char *text : {"0\n", "0"}) {
    Cad c;
    EXPECT_EQ(read_file(c, text), 0) << text;
    EXPECT_EQ(c.faces() + c.edges(), 0);
  }
  // A negative count is no count.
  for (const char *text : {"-3\n", "-5\n3\n1\n1\n1\n2\n0\n"}) {
    Cad c;
    EXPECT_EQ(read_file(c, text), -1) << text;
    EXPECT_EQ(c.faces() + c.edges(), 0);
  }
}

TEST(DemoPeriodicityFile, EdgeEntryWithoutTransformation) {
  Cad c;
  EXPECT_EQ(read_file(c, "1\n1\n2\n11\n12\n2\n21\n22\n0\n"), 0);
  ASSERT_EQ(c.edges(), 1);
  EXPECT_EQ(c.faces(), 0);
  int a[4] = {}, b[4] = {}, *pa = a, *pb = b, na = 0, nb = 0;
  quorvane_cad_periodicity_transformation_fn f = nullptr;
  void *user = nullptr;
  ASSERT_EQ(quorvane_cad_get_edge_multiple_periodicity(c.cad, 1, &pa, &na, &pb, &nb, &f, &user), 0);
  EXPECT_EQ(std::vector<int>(a, a + na), (std::vector<int>{11, 12}));
  EXPECT_EQ(std::vector<int>(b, b + nb), (std::vector<int>{21, 22}));
  EXPECT_EQ(f, nullptr);
}

// t = 7 means four points, twelve reals a line; the transformation fitted
// from them maps the first set onto the second.
TEST(DemoPeriodicityFile, FaceEntryWithFourPoints) {
  Cad c;
  EXPECT_EQ(read_file(c,
                      "2\n"
                      "3\n1\n4\n1\n5\n7\n"
                      "0 0 0  1 0 0  0 1 0  0 0 1\n"
                      "0 0 10  1 0 10  0 1 10  0 0 11\n"
                      "3\n1\n6\n1\n7\n1\n"
                      "1 2 3\n"
                      "1 2 13\n"),
            0);
  ASSERT_EQ(c.faces(), 2);
  for (int i = 1; i <= 2; ++i) {
    int a[2] = {}, b[2] = {}, *pa = a, *pb = b, na = 0, nb = 0;
    quorvane_cad_periodicity_transformation_fn f = nullptr;
    void *user = nullptr;
    ASSERT_EQ(quorvane_cad_get_face_multiple_periodicity(c.cad, i, &pa, &na, &pb, &nb, &f, &user), 0);
    ASSERT_NE(f, nullptr);
    const double p[3] = {2, 3, 4};
    double image[3] = {};
    ASSERT_EQ(f(p, image, user), 0);
    EXPECT_NEAR(image[0], 2, 1e-9);
    EXPECT_NEAR(image[1], 3, 1e-9);
    EXPECT_NEAR(image[2], 14, 1e-9);
  }
}

// Five points of one translation: every point enters the fit; one moved
// off its image makes the motion refused.
TEST(DemoPeriodicityFile, AnyNumberOfPoints) {
  Cad c;
  const std::string head = "1\n3\n1\n4\n1\n5\n5\n0 0 0  1 0 0  0 1 0  0 0 1  1 1 1\n";
  ASSERT_EQ(read_file(c, head + "0 0 10  1 0 10  0 1 10  0 0 11  1 1 11\n"), 0);
  int a[1] = {}, b[1] = {}, *pa = a, *pb = b, na = 0, nb = 0;
  quorvane_cad_periodicity_transformation_fn f = nullptr;
  void *user = nullptr;
  ASSERT_EQ(quorvane_cad_get_face_multiple_periodicity(c.cad, 1, &pa, &na, &pb, &nb, &f, &user), 0);
  ASSERT_NE(f, nullptr);
  const double p[3] = {2, 3, 4};
  double image[3] = {};
  ASSERT_EQ(f(p, image, user), 0);
  EXPECT_NEAR(image[0], 2, 1e-9);
  EXPECT_NEAR(image[1], 3, 1e-9);
  EXPECT_NEAR(image[2], 14, 1e-9);
  Cad d;
  EXPECT_EQ(read_file(d, head + "0 0 10  1 0 10  0 1 10  0 0 11  1 1 12\n"), -1);
}

// Every line must hold its numbers: a short file or a missing number is an
// error, not the last number read again.
TEST(DemoPeriodicityFile, MalformedFilesAreRefused) {
  const char *const files[] = {
      "",                                        // no first line
      "x\n",                                     // no count
      "1\n3\n1\n4\n1\n5\n",                      // t missing
      "1\n3\n1\n4\n1\n",                         // second id missing
      "2\n3\n1\n4\n1\n5\n0\n",                   // second entry missing
      "1\n3\n0\n1\n5\n0\n",                      // empty first set
      "1\n3\n1\n\n1\n5\n0\n",                    // blank id line
      "1\n3\n1\n4\n1\n5\n1\n1 2\n1 2 13\n",      // two reals for one point
      "1\n3\n1\n4\n1\n5\n1\n1 2 3 4\n1 2 13\n",  // four reals for one point
      "1\n3\n1\n4\n1\n5\n1\n1 2 3\n",            // image line missing
      "1\n3\n1\n4\n1\n5\n1\n1 2 nan\n1 2 13\n",  // not a finite point
      "1\n3\n1\n99999999999\n1\n5\n0\n",         // id out of range
      "1\n3\n2000000000\n4\n1\n5\n0\n",          // count far beyond the file
      "1\n3\n1\n4\n1\n5\n5\n0 0 0 1 0 0 0 1 0 0 0 1 1 1 1\n0 0 0 1 0 0 0 1 0 0 0 1\n",  // 5 points, 4 images
      "1\n3\n1\n4\n1\n5\n5\n0 0 0 1 0 0 0 1 0 0 0 1 1 1\n0 0 0 1 0 0 0 1 0 0 0 1 1 1\n",  // not whole points
  };
  for (const char *text : files) {
    Cad c;
    EXPECT_EQ(read_file(c, text), -1) << text;
  }
  Cad c;
  EXPECT_EQ(demo_read_periodicity_file(c.cad, "no-such-file.txt"), -1);
  // The mesh road has no model to declare on.
  write_text("periodicity.txt", "1\n3\n1\n4\n1\n5\n0\n");
  EXPECT_EQ(demo_read_periodicity_file(nullptr, "periodicity.txt"), -1);
}

TEST(DemoPeriodicityFile, NoLeakWhateverAllocationFails) {
  write_text("periodicity.txt", "1\n3\n2\n4\n5\n1\n6\n1\n1 2 3\n1 2 13\n");
  // The model is made inside each attempt: what it keeps of a declaration
  // goes with it.
  qv_test::for_each_allocation_failure(
      [] {
        Cad c;
        demo_read_periodicity_file(c.cad, "periodicity.txt");
      },
      [] {});
}

// A discrete CAD of the box model drawn with a seed.
struct RandomDcad {
  quorvane_context_t *context = quorvane_context_new();
  quorvane_cad_t *cad = nullptr;
  quorvane_dcad_t *dcad = nullptr;
  std::string printed;

  explicit RandomDcad(unsigned seed) {
    EXPECT_EQ(demo_build_cad_model(demo_sample_holed_box(), context, &cad), 0);
    std::srand(seed);
    qv_test::OutputCapture capture;
    dcad = demo_build_random_dcad(cad);
    printed = capture.finish();
  }
  ~RandomDcad() {
    quorvane_dcad_delete(dcad);
    quorvane_context_delete(context);
  }

  // Ids of the edges given a discretisation, each checked on its way.
  std::vector<int> discretised_edges() {
    std::vector<int> ids;
    std::set<quorvane_dcad_edge_discretization_t *> seen;
    int faces = 0;
    quorvane_cad_get_face_count(cad, &faces);
    for (int i = 1; i <= faces; ++i) {
      quorvane_cad_face_t *face = nullptr;
      int edges = 0;
      quorvane_cad_get_face(cad, i, &face);
      quorvane_cad_face_get_edge_count(face, &edges);
      for (int j = 1; j <= edges; ++j) {
        quorvane_cad_edge_t *edge = nullptr;
        quorvane_dcad_edge_discretization_t *disc = nullptr;
        quorvane_cad_face_get_edge(face, j, &edge);
        quorvane_dcad_query_edge_discretization(dcad, edge, &disc);
        if (!disc || !seen.insert(disc).second) continue;
        int id = 0, n = 0, property = 0;
        quorvane_cad_edge_get_id(edge, &id);
        ids.push_back(id);
        quorvane_dcad_edge_discretization_get_vertex_count(disc, &n);
        EXPECT_EQ(n, 6);
        quorvane_dcad_edge_discretization_query_property(disc, 1, &property);
        EXPECT_EQ(property, 1);
        double tmin = 0, tmax = 0;
        quorvane_cad_edge_get_range(edge, &tmin, &tmax);
        for (int k = 1; k <= n; ++k) {
          double t = 0, xyz[3] = {}, uv[2] = {}, on_face[3] = {};
          int tag = 0;
          quorvane_dcad_edge_discretization_get_vertex_coordinates(disc, k, &t, nullptr, xyz);
          quorvane_dcad_edge_discretization_get_vertex_tag(disc, k, &tag);
          EXPECT_EQ(tag, k);
          EXPECT_NEAR(t, tmin + (tmax - tmin) * 0.2 * (k - 1), 1e-12);
          quorvane_cad_edge_curve(edge, t, uv, nullptr, nullptr);
          quorvane_cad_face_surface(face, uv, on_face, nullptr, nullptr, nullptr, nullptr, nullptr);
          for (int d = 0; d < 3; ++d) EXPECT_NEAR(xyz[d], on_face[d], 1e-9);
        }
      }
    }
    return ids;
  }
};

TEST(DemoRandomDcad, SameSeedSameSelection) {
  std::size_t drawn = 0;
  for (unsigned seed : {17u, 4u, 2026u}) {
    RandomDcad a(seed), b(seed);
    ASSERT_NE(a.dcad, nullptr);
    EXPECT_EQ(a.printed, b.printed);
    const std::vector<int> ids = a.discretised_edges();
    EXPECT_EQ(ids, b.discretised_edges());
    // One line per edge drawn, shared edges printed each time but
    // discretised once.
    std::size_t lines = 0;
    for (std::size_t p = a.printed.find("k : "); p != std::string::npos; p = a.printed.find("k : ", p + 1))
      ++lines;
    EXPECT_GE(lines, ids.size());
    EXPECT_EQ(std::set<int>(ids.begin(), ids.end()).size(), ids.size());
    drawn += ids.size();
  }
  EXPECT_GT(drawn, 0u) << "the seeds should pick some edges";
}

}  // namespace
