// Face domain triangulation: the face's edge uses as constraints of the
// shared uv-domain engine, inside and outside, what it rejects and why,
// and the debug meshes.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <cmath>
#include <limits>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testing/alloc_hook.h"
#include "testing/cad_shapes.h"
#include "plexura/dravik/tests/drv_cad_kit.h"
#include "plexura/dravik/kernel/model/drv_classes.h"
#include "plexura/dravik/kernel/model/drv_face_domain.h"

namespace {

using dravik_test::Kit;
using dravik_test::Uv;

// A planar face built from loops (each side an edge use of `per_side`
// segments, consecutive uses meeting at one uv point class), open internal
// curves and isolated points.
struct Domain {
  cad_test::Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  Kit kit;
  int f = kit.face(cad_test::plane_surface, &plane);
  std::vector<std::vector<int>> loops;  // use indices
  std::vector<int> boundary;            // uses on the face's boundary
  drv_face *face = nullptr;

  void loop(const std::vector<Uv> &corners, int per_side = 3) {
    std::vector<int> uses;
    for (std::size_t s = 0; s < corners.size(); ++s) {
      const Uv a = corners[s], b = corners[(s + 1) % corners.size()];
      std::vector<Uv> side;
      for (int k = 0; k <= per_side; ++k)
        side.push_back({a[0] + (b[0] - a[0]) * k / per_side, a[1] + (b[1] - a[1]) * k / per_side});
      uses.push_back(kit.edge(f, side));
      boundary.push_back(uses.back());
    }
    loops.push_back(uses);
  }
  int curve(const std::vector<Uv> &points) { return kit.edge(f, points); }

  drv_face *build() {
    drv_cad *cad = kit.working();
    if (!cad) return nullptr;
    face = drv_cad_face(cad, 0);
    for (int i : boundary) drv_face_edge(face, i)->flags2 |= DRV_EDGE_BOUNDING;
    for (const auto &uses : loops)
      for (std::size_t s = 0; s < uses.size(); ++s) {
        const drv_edge *a = drv_face_edge(face, uses[s]), *b = drv_face_edge(face, uses[(s + 1) % uses.size()]);
        EXPECT_GE(drv_face_point_classes_merge(face, a->end_uv_points[1], b->end_uv_points[0]), 0);
      }
    return face;
  }
  drv_d2d *d2d() const { return face->plane->d2d; }
  bool inside(double u, double v) const {
    int in = -1;
    const double uv[2] = {u, v};
    EXPECT_EQ(drv_face_locate_uv(d2d(), uv, &in, 0.0), 0);
    return in == 1;
  }
  int inserted() const {
    int n = 0;
    for (int v = 1; v <= d2d()->domain->vertex_count; ++v) n += (d2d()->domain->vertices[v].flags & qv::kUvInserted) != 0;
    return n;
  }
};

const std::vector<Uv> kSquare = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};

TEST(DrvD2d, InsideAndOutsideOfFaceDomains) {
  struct Probe {
    double u, v;
    bool inside;
  };
  struct Case {
    const char *name;
    void (*shape)(Domain &);
    int vertices;  // inserted, the square's 4 corners included
    std::vector<Probe> probes;
  };
  const Case cases[] = {
      {"square of four uses: corners shared",
       [](Domain &d) { d.loop(kSquare); },
       4 + 4 + 4 * 2,
       {{0.5, 0.5, true}, {0.01, 0.99, true}, {1.05, 0.5, false}, {-0.05, 0.5, false}, {0.5, 1.2, false}}},
      {"hole: outside again inside the inner loop",
       [](Domain &d) {
         d.loop({{0, 0}, {3, 0}, {3, 3}, {0, 3}});
         d.loop({{1, 1}, {1, 2}, {2, 2}, {2, 1}}, 1);
       },
       4 + 4 + 4 * 2 + 4,
       {{1.5, 1.5, false}, {0.5, 0.5, true}, {2.5, 1.5, true}, {3.2, 1.5, false}}},
      {"internal curve: constrains, separates nothing",
       [](Domain &d) {
         d.loop(kSquare);
         d.curve({{0.2, 0.5}, {0.4, 0.5}, {0.6, 0.5}, {0.8, 0.5}});
       },
       4 + 4 + 4 * 2 + 4,
       {{0.5, 0.49, true}, {0.5, 0.51, true}, {0.3, 0.5, true}, {1.1, 0.5, false}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Domain d;
    c.shape(d);
    ASSERT_NE(d.build(), nullptr);
    ASSERT_EQ(drv_d2d_build(d.face), 0);
    EXPECT_EQ(d.d2d()->rejected_vertex_count, 0);
    EXPECT_EQ(d.d2d()->rejected_edge_count, 0);
    EXPECT_EQ(d.inserted(), c.vertices);
    for (const Probe &p : c.probes) EXPECT_EQ(d.inside(p.u, p.v), p.inside) << p.u << " " << p.v;
  }
}

TEST(DrvD2d, FaceWithNothingLeftIsTwoOutsideTriangles) {
  Domain d;
  d.loop(kSquare);
  ASSERT_NE(d.build(), nullptr);
  for (int i = 0; i < d.face->edge_use_count; ++i) drv_face_edge(d.face, i)->flags1 |= DRV_EDGE_REMOVED;
  ASSERT_EQ(drv_d2d_build(d.face), 0);
  const qv::uv_domain *domain = d.d2d()->domain;
  ASSERT_EQ(domain->triangle_count, 2);
  for (int t = 1; t <= 2; ++t) EXPECT_TRUE(domain->triangles[t].flags & qv::kUvOutside);
  EXPECT_FALSE(d.inside(0.5, 0.5));
  // Built again, the first triangulation is replaced, not leaked.
  ASSERT_EQ(drv_d2d_build(d.face), 0);
  EXPECT_EQ(d.d2d()->domain->triangle_count, 2);
}

// A second uv point class at the place of another can never go in: listed
// with the one inserted. A single segment through an inserted vertex cannot be
// an edge: listed with the vertex as its obstacle.
TEST(DrvD2d, RejectedVerticesAndEdgesAreListedWithTheirCause) {
  Domain d;
  d.loop(kSquare, 2);
  d.curve({{0.3, 0.7}});  // two isolated points at one place
  d.curve({{0.3, 0.7}});
  d.curve({{0.5, 0.5}});
  d.curve({{0.25, 0.5}, {0.75, 0.5}});
  ASSERT_NE(d.build(), nullptr);
  d.kit.session->tolerances.trace_level = 100;
  ASSERT_EQ(drv_d2d_build(d.face), 0);
  const drv_d2d *r = d.d2d();
  const qv::uv_domain *domain = r->domain;
  ASSERT_EQ(r->rejected_vertex_count, 1);
  const drv_d2d_rejected_vertex rv = r->rejected_vertices[0];
  EXPECT_FALSE(domain->vertices[rv.vertex].flags & qv::kUvInserted);
  EXPECT_TRUE(domain->vertices[rv.vertex].flags & qv::kUvPending);
  ASSERT_NE(rv.nearest, 0);
  EXPECT_EQ(domain->vertices[rv.nearest].uv[0], domain->vertices[rv.vertex].uv[0]);
  EXPECT_EQ(domain->vertices[rv.nearest].uv[1], domain->vertices[rv.vertex].uv[1]);

  ASSERT_EQ(r->rejected_edge_count, 1);
  const drv_d2d_rejected_edge re = r->rejected_edges[0];
  const double *centre = domain->vertices[re.c].uv;
  const double *a = domain->vertices[re.a].uv, *b = domain->vertices[re.b].uv;
  EXPECT_DOUBLE_EQ(centre[0], 0.5 * (a[0] + b[0]));
  EXPECT_DOUBLE_EQ(centre[1], 0.5 * (a[1] + b[1]));
  EXPECT_EQ(re.d, 0);

  const auto &rec = d.kit.c.recorder;
  EXPECT_EQ(dravik_test::count_texts(rec, "  Rejected vertices @ 1 : 1 \n"), 1);
  EXPECT_EQ(dravik_test::count_texts(rec, "      " + std::to_string(rv.vertex) + " with " +
                                              std::to_string(rv.nearest) + "\n"),
            1);
  EXPECT_EQ(dravik_test::count_texts(rec, "  Rejected edges @ 1 : 1 \n"), 1);
  EXPECT_EQ(dravik_test::count_texts(rec, "(" + std::to_string(re.a) + ", " + std::to_string(re.b) + ") with (" +
                                              std::to_string(re.c) + ", 0) \n"),
            1);
  // The triangulation stays usable without them.
  EXPECT_TRUE(d.inside(0.5, 0.25));
  EXPECT_FALSE(d.inside(1.5, 0.25));
}

// A segment across a constrained edge stays out: flips never cross a
// constraint, and the edge in the way is its obstacle.
TEST(DrvD2d, CrossingCurvesReportTheConstrainedEdgeInTheWay) {
  Domain d;
  d.loop(kSquare);
  d.curve({{0.2, 0.2}, {0.8, 0.8}});
  d.curve({{0.2, 0.8}, {0.8, 0.2}});
  ASSERT_NE(d.build(), nullptr);
  ASSERT_EQ(drv_d2d_build(d.face), 0);
  const drv_d2d *r = d.d2d();
  ASSERT_EQ(r->rejected_edge_count, 1);
  const drv_d2d_rejected_edge re = r->rejected_edges[0];
  const qv::uv_domain *domain = r->domain;
  // Which diagonal of the square a vertex lies on: 1 for u = v, 2 for
  // u + v = 1.
  const auto diagonal = [&](int v) {
    const double u = (domain->vertices[v].uv[0] - domain->offset[0]) / domain->scale;
    const double w = (domain->vertices[v].uv[1] - domain->offset[1]) / domain->scale;
    return std::fabs(u - w) < 1e-9 ? 1 : std::fabs(u + w - 1) < 1e-9 ? 2 : 0;
  };
  // One curve is out, the other is its obstacle.
  ASSERT_NE(re.c, 0);
  ASSERT_NE(re.d, 0);
  EXPECT_NE(diagonal(re.a), 0);
  EXPECT_EQ(diagonal(re.a), diagonal(re.b));
  EXPECT_EQ(diagonal(re.c), 3 - diagonal(re.a));
  EXPECT_EQ(diagonal(re.d), 3 - diagonal(re.a));
  EXPECT_TRUE(d.inside(0.5, 0.3));
}

// Positions that are not numbers are left out of the triangulation, never
// fed to the predicates.
TEST(DrvD2d, PointsOffThePlaneAreLeftOut) {
  Domain d;
  d.loop(kSquare);
  d.curve({{0.5, 0.5}});
  ASSERT_NE(d.build(), nullptr);
  drv_edge *point = drv_face_edge(d.face, 4);
  drv_edge_point(point, 0)[1] = std::numeric_limits<double>::quiet_NaN();
  ASSERT_EQ(drv_d2d_build(d.face), 0);
  EXPECT_EQ(d.inserted(), 16);
  EXPECT_TRUE(d.inside(0.5, 0.5));
  EXPECT_EQ(drv_d2d_build(nullptr), -1);
}

// Every allocation of a build failing in turn, the debug dump included:
// -5 and nothing leaked once the face's record is freed, or success.
TEST(DrvD2d, FailedAllocationsEndTheBuildWithoutLeaks) {
  ASSERT_EQ(mkdir("out", 0777), 0);
  Domain d;
  d.loop({{0, 0}, {3, 0}, {3, 3}, {0, 3}});
  d.loop({{1, 1}, {1, 2}, {2, 2}, {2, 1}}, 1);
  d.curve({{0.2, 0.5}, {0.4, 0.5}, {0.6, 0.5}});
  d.curve({{2.5, 2.5}});
  d.curve({{2.5, 2.5}});
  ASSERT_NE(d.build(), nullptr);
  drv_session *s = d.kit.session;
  s->debug = 1;
  std::snprintf(s->debug_directory, sizeof s->debug_directory, "out");
  s->debug_directory_set = 1;
  int status = 0;
  const int failures = qv_test::for_each_allocation_failure(
      [&] {
        status = drv_d2d_build(d.face);
        if (qv_test::allocation_failed()) {
          EXPECT_TRUE(status == -5 || status == 0) << status;
        }
      },
      [&] {
        drv_face_plane_free(d.face->plane);
        d.face->plane = nullptr;
      });
  EXPECT_GT(failures, 10);
  EXPECT_EQ(status, 0);
}

std::string read(const std::string &path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The triangles of a .mesh text, each line "a b c tag".
std::vector<std::vector<int>> triangles_of(const std::string &text) {
  std::vector<std::vector<int>> out;
  const std::size_t at = text.find("\nTriangles\n");
  if (at == std::string::npos) return out;
  std::istringstream in(text.substr(at + 11));
  int n = 0;
  in >> n;
  for (int t = 0; t < n; ++t) {
    std::vector<int> row(4);
    for (int &x : row) in >> x;
    out.push_back(row);
  }
  return out;
}

TEST(DrvD2d, DebugMeshesGoToTheDebugDirectoryUnderTheirFullNames) {
  const std::string directory = "a_debug_directory_with_a_name_longer_than_thirty_characters";
  ASSERT_EQ(mkdir(directory.c_str(), 0777), 0);
  Domain d;
  d.loop(kSquare);
  ASSERT_NE(d.build(), nullptr);
  drv_session *s = d.kit.session;
  s->debug = 1;
  testing::internal::CaptureStdout();
  ASSERT_EQ(drv_d2d_build(d.face), 0);  // no directory named: nothing written
  std::snprintf(s->debug_directory, sizeof s->debug_directory, "%s", directory.c_str());
  s->debug_directory_set = 1;
  ASSERT_EQ(drv_d2d_build(d.face), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  struct stat info;
  EXPECT_NE(stat("t", &info), 0);
  const std::string uv = read(directory + "/d2d.uv.00001.mesh"), xyz = read(directory + "/d2d.xyz.00001.mesh");
  ASSERT_FALSE(uv.empty());
  ASSERT_FALSE(xyz.empty());
  const auto uv_triangles = triangles_of(uv), xyz_triangles = triangles_of(xyz);
  EXPECT_EQ(uv_triangles.size(), xyz_triangles.size());
  EXPECT_FALSE(uv_triangles.empty());
  for (const auto &t : uv_triangles) EXPECT_EQ(t[3], 0);  // nothing is classified yet
}

}  // namespace
