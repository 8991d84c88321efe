// The quad post-processor's first stage on small planar meshes, each
// result checked by an area and orientation count of its own.

#include <algorithm>
#include <cstring>
#include <vector>

#include "cleaner/tavrel/srcC/quadsx_merge.h"
#include "cleaner/tavrel/tests/tavrel_kit.h"

namespace tavrel_test {
namespace {

using namespace tavrel;

class QuadsxMerge : public Tavrel {};

// A planar working mesh (no surface) with its records and adjacency.
struct little_mesh {
  std::vector<double> uv, xyz;
  std::vector<word> table, counts, marks;
  quadsx_mesh mesh;
  quadsx_processor processor;
  pm_patch patch;

  little_mesh(std::vector<double> points, std::vector<word> elements, word contour) : uv(std::move(points)),
      table(std::move(elements)) {
    const word n = static_cast<word>(uv.size() / 2), m = static_cast<word>(table.size() / 4);
    for (word k = 0; k < n; ++k) xyz.insert(xyz.end(), {uv[2 * k], uv[2 * k + 1], 0.0});
    counts.assign(m + 1, 0);
    marks.assign(n + 1, 0);
    mesh.vertex_count = n, mesh.uv = uv.data(), mesh.xyz = xyz.data(), mesh.algorithm = -2;
    mesh.element_count = m, mesh.element_vertices = table.data();
    mesh.contour_vertex_count = counts.data(), mesh.vertex_mark = marks.data();
    const word none = 0;
    quadsx_mark_vertices(mesh, contour, 1, &none, nullptr);
    patch.vertex_count = contour;
    EXPECT_TRUE(quadsx_processor_init(processor, mesh));
    EXPECT_EQ(quadsx_build_adjacency(processor), 0);
  }
  ~little_mesh() { quadsx_processor_release(processor); }

  word merge(word t, double threshold, word &remaining) {
    word done = 0;
    quadsx_merge_contour_triangle(threshold, processor, mesh, patch, remaining, t, done);
    return done;
  }
  std::vector<word> vertices(word e) const {
    const quadsx_element &r = processor.elements[e];
    return {r.vertices, r.vertices + 4};
  }
  // Live elements, each counter-clockwise in (u, v); their total area.
  double checked_area(word &live) const {
    double total = 0;
    live = 0;
    for (word e = 1; e <= processor.element_count; ++e) {
      const quadsx_element &r = processor.elements[e];
      if (r.number == -2) continue;
      ++live;
      double area = 0;
      for (word s = 0; s < r.nb_vertices; ++s) {
        const double *a = &uv[2 * (r.vertices[s] - 1)], *b = &uv[2 * (r.vertices[(s + 1) % r.nb_vertices] - 1)];
        area += (a[0] * b[1] - a[1] * b[0]) / 2;
      }
      EXPECT_GT(area, 0.0) << "element " << e;
      total += area;
    }
    return total;
  }
  std::vector<unsigned char> snapshot() const {
    std::vector<unsigned char> bytes(sizeof(quadsx_element) * (processor.element_count + 1));
    std::memcpy(bytes.data(), processor.elements, bytes.size());
    for (double d : uv) bytes.insert(bytes.end(), reinterpret_cast<const unsigned char *>(&d),
                                     reinterpret_cast<const unsigned char *>(&d) + sizeof d);
    for (word c : counts) bytes.push_back(static_cast<unsigned char>(c));
    return bytes;
  }
};

const std::vector<double> unit_square = {0, 0, 1, 0, 1, 1, 0, 1};

TEST_F(QuadsxMerge, PlainMergeOfTwoTriangles) {
  struct row {
    const char *name;
    word contour;
    std::vector<word> elements;
    double threshold;  // 0: just above the square's own measure; -1: exactly it
    bool line;         // 1-3 an open line
    word done, remaining;
    std::vector<word> quad;
  };
  const std::vector<row> rows = {
      {"two contour triangles", 4, {1, 2, 3, 0, 1, 3, 4, 0}, 10.0, false, 1, 8, {1, 2, 3, 4}},
      {"beside an interior triangle", 1, {1, 2, 4, 0, 2, 3, 4, 0}, 10.0, false, 1, 9, {1, 2, 3, 4}},
      {"measure equal to the threshold", 4, {1, 2, 3, 0, 1, 3, 4, 0}, -1, false, 0, 10, {1, 2, 3, 0}},
      {"just below it", 4, {1, 2, 3, 0, 1, 3, 4, 0}, 0, false, 1, 8, {1, 2, 3, 4}},
      {"across a line edge", 4, {1, 2, 3, 0, 1, 3, 4, 0}, 10.0, true, 0, 10, {1, 2, 3, 0}},
  };
  const word square[4] = {1, 2, 3, 4};
  word fold = 0;
  little_mesh probe(unit_square, {1, 2, 3, 4}, 4);
  const double own = quadsx_quad_quality(probe.xyz.data(), square, fold);
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    little_mesh m(unit_square, r.elements, r.contour);
    if (r.line) m.marks[1] = -3, m.marks[3] = -1;
    const double threshold = r.threshold > 0 ? r.threshold : r.threshold < 0 ? own : own * (1 + 1e-12);
    const auto before = m.snapshot();
    word remaining = 10, live = 0;
    const double area = m.checked_area(live);
    EXPECT_EQ(m.merge(1, threshold, remaining), r.done);
    EXPECT_EQ(remaining, r.remaining);
    if (r.done == 0) {
      EXPECT_EQ(m.snapshot(), before);  // a refusal changes nothing
      continue;
    }
    EXPECT_EQ(m.vertices(1), r.quad);
    EXPECT_EQ(m.processor.elements[2].number, -2);
    EXPECT_EQ(m.counts[1], r.contour == 4 ? 4 : 1);
    EXPECT_NEAR(m.checked_area(live), area, 1e-12);
    EXPECT_EQ(live, 1);
  }
}

TEST_F(QuadsxMerge, MovedVertexMerge) {
  // T (1, 2, P) on the bottom contour and N (2, Y, P) make a reflex
  // quadrangle at P = (1, 0.2); the quadrangles A (1, P, X, W) and
  // B (P, Y, V, X) around P let it move a third of the way towards X.
  const std::vector<double> points = {0, 0, 2, 0, 1, 0.2, 2, 2, 1, 3.5, 0, 2, 2, 3.5};
  // 1 c1, 2 c2, 3 P, 4 Y, 5 X, 6 W, 7 V
  const std::vector<word> elements = {1, 2, 3, 0, 2, 4, 3, 0, 3, 4, 7, 5, 1, 3, 5, 6};
  word fold = 0, live = 0;
  const word q[4] = {1, 2, 4, 3};
  // Refused, the mesh untouched: a failing surface evaluation, and P
  // marked (a line or contour vertex must not move).
  for (bool failing : {true, false}) {
    little_mesh r(points, elements, 2);
    if (failing) r.mesh.algorithm = 2, r.mesh.surface = [](word, const double *, double *, word) { return 1; };
    else r.marks[3] = 1;
    const auto before = r.snapshot();
    word remaining = 5;
    EXPECT_EQ(r.merge(1, quadsx_quad_quality(r.xyz.data(), q, fold) * 0.99, remaining), 0);
    EXPECT_EQ(r.snapshot(), before);
    EXPECT_EQ(remaining, 5);
  }
  little_mesh m(points, elements, 2);
  const double reflex = quadsx_quad_quality(m.xyz.data(), q, fold);
  const double area = m.checked_area(live);
  word remaining = 5;
  ASSERT_EQ(m.merge(1, reflex * 0.99, remaining), 1);
  EXPECT_EQ(remaining, 3);  // N has a contour vertex
  EXPECT_EQ(m.vertices(1), (std::vector<word>{1, 2, 4, 3}));
  EXPECT_EQ(m.processor.elements[2].number, -2);
  EXPECT_DOUBLE_EQ(m.uv[4], 1.0);
  EXPECT_DOUBLE_EQ(m.uv[5], (3.5 + 2 * 0.2) / 3);
  EXPECT_DOUBLE_EQ(m.xyz[7], (3.5 + 2 * 0.2) / 3);
  EXPECT_NEAR(m.checked_area(live), area, 1e-12);
  EXPECT_EQ(live, 3);
  // T now borders A and B; B no longer points at N.
  for (word s : m.processor.elements[3].neighbours) EXPECT_NE(s, 2);
  std::vector<word> around(m.processor.elements[1].neighbours, m.processor.elements[1].neighbours + 4);
  EXPECT_NE(std::find(around.begin(), around.end(), 3), around.end());
  EXPECT_NE(std::find(around.begin(), around.end(), 4), around.end());
}

TEST_F(QuadsxMerge, CornerTransferAndThreeElementMerge) {
  // T (1, 2, 3) with one contour vertex takes the corner 2 of the
  // interior quadrangle N (2, 4, 5, 3); N keeps (4, 5, 3).
  {
    little_mesh m({0, 0, 1, 0, 0, 1, 2, 1, 1, 2}, {1, 2, 3, 0, 2, 4, 5, 3}, 1);
    word remaining = 4, live = 0;
    const double area = m.checked_area(live);
    ASSERT_EQ(m.merge(1, 10.0, remaining), 1);
    EXPECT_EQ(remaining, 3);
    EXPECT_EQ(m.vertices(1), (std::vector<word>{1, 2, 4, 3}));
    EXPECT_EQ(m.vertices(2), (std::vector<word>{4, 5, 3, 0}));
    EXPECT_EQ(m.processor.element_count, 2);
    EXPECT_NEAR(m.checked_area(live), area, 1e-12);
    EXPECT_EQ(live, 2);
  }
  // Contour triangles T (1, 2, 4) and M (2, 3, 5) meet at the corner 2 of
  // the quadrangle N (2, 5, 6, 4) above them: N's free corner 6 goes to
  // both and N is gone.
  {
    little_mesh m({0, 0, 1, 0, 2, 0, 0, 1, 2, 1, 1, 2}, {1, 2, 4, 0, 2, 3, 5, 0, 2, 5, 6, 4}, 3);
    word remaining = 4, live = 0;
    const double area = m.checked_area(live);
    ASSERT_EQ(m.merge(1, 10.0, remaining), 1);
    EXPECT_EQ(remaining, 2);
    EXPECT_EQ(m.vertices(1), (std::vector<word>{1, 2, 6, 4}));
    EXPECT_EQ(m.vertices(2), (std::vector<word>{2, 3, 5, 6}));
    EXPECT_EQ(m.processor.elements[3].number, -2);
    const word *t = m.processor.elements[1].neighbours, *mm = m.processor.elements[2].neighbours;
    EXPECT_NE(std::find(t, t + 4, 2), t + 4);
    EXPECT_NE(std::find(mm, mm + 4, 1), mm + 4);
    EXPECT_NEAR(m.checked_area(live), area, 1e-12);
    EXPECT_EQ(live, 2);
  }
}

}  // namespace
}  // namespace tavrel_test
