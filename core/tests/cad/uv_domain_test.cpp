// The parameter-domain triangulation on its own, fed with boundary
// polylines: classification against reference answers, validity of the
// triangulation, failures and allocation faults.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "testing/alloc_hook.h"
#include "common/predicates/robust_predicates.h"
#include "core/src/cad/uv_domain.h"

namespace {

struct Edge {
  std::vector<double> uv;
  int ends[2];
  int internal = 0;
};

struct Boundary {
  std::vector<Edge> edges;
  int reads = 0;

  static int read(void *data, int i, qv::uv_boundary_edge *edge) {
    auto *b = static_cast<Boundary *>(data);
    ++b->reads;
    const Edge &e = b->edges[static_cast<size_t>(i)];
    *edge = {static_cast<int>(e.uv.size() / 2), e.uv.data(), {e.ends[0], e.ends[1]}, e.internal};
    return 0;
  }

  // A closed loop through the points, one straight edge per side, corner
  // ids from first_id.
  void add_loop(const std::vector<std::array<double, 2>> &points, int first_id) {
    const int n = static_cast<int>(points.size());
    for (int i = 0; i < n; ++i) {
      const auto &a = points[static_cast<size_t>(i)];
      const auto &b = points[static_cast<size_t>((i + 1) % n)];
      edges.push_back({{a[0], a[1], b[0], b[1]}, {first_id + i, first_id + (i + 1) % n}});
    }
  }
};

struct Domain {
  qv::uv_domain *d = nullptr;
  int status = 0;
  explicit Domain(Boundary &b) { status = qv::uv_domain_build(static_cast<int>(b.edges.size()), Boundary::read, &b, &d); }
  ~Domain() { qv::uv_domain_free(d); }
  int inside(double u, double v) {
    int in = -1;
    EXPECT_EQ(qv::uv_domain_check(d, std::array<double, 2>{u, v}.data(), &in), 0);
    return in;
  }
};

Boundary rectangle(double u0, double v0, double u1, double v1, int first_id = 1) {
  Boundary b;
  b.add_loop({{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}}, first_id);
  return b;
}

TEST(UvDomain, RectangleInsideOutsideAndOnItsSides) {
  Boundary b = rectangle(-2, 1, 3, 2);
  Domain dom(b);
  ASSERT_EQ(dom.status, 0);
  EXPECT_TRUE(qv::uv_domain_inspect(dom.d).valid);
  EXPECT_EQ(dom.inside(0.5, 1.5), 1);
  EXPECT_EQ(dom.inside(0.5, 2.5), 0);
  EXPECT_EQ(dom.inside(-2.5, 1.5), 0);
  EXPECT_EQ(dom.inside(3, 1.5), 1);     // on a side
  EXPECT_EQ(dom.inside(-2, 1), 1);      // on a corner
  EXPECT_EQ(dom.inside(1e6, -1e6), 0);  // far outside the enclosing square
  EXPECT_EQ(dom.inside(NAN, 0), 0);
}

TEST(UvDomain, HoleAndIslandAlternate) {
  Boundary b = rectangle(0, 0, 10, 10, 1);
  const Boundary hole = rectangle(2, 2, 8, 8, 11);
  const Boundary island = rectangle(4, 4, 6, 6, 21);
  b.edges.insert(b.edges.end(), hole.edges.begin(), hole.edges.end());
  b.edges.insert(b.edges.end(), island.edges.begin(), island.edges.end());
  Domain dom(b);
  ASSERT_EQ(dom.status, 0);
  EXPECT_TRUE(qv::uv_domain_inspect(dom.d).valid);
  EXPECT_EQ(dom.inside(1, 5), 1);    // between outer loop and hole
  EXPECT_EQ(dom.inside(3, 5), 0);    // in the hole
  EXPECT_EQ(dom.inside(5, 5), 1);    // on the island
  EXPECT_EQ(dom.inside(11, 5), 0);   // outside
}

TEST(UvDomain, InternalEdgeConstrainsButDoesNotSplit) {
  Boundary b = rectangle(0, 0, 4, 2);
  b.edges.push_back({{0, 0, 4, 2}, {1, 3}, 1});        // a diagonal from corner to corner
  b.edges.push_back({{1.5, 0.3, 3, 0.3}, {50, 51}, 1});  // a free-standing internal edge
  Domain dom(b);
  ASSERT_EQ(dom.status, 0);
  EXPECT_TRUE(qv::uv_domain_inspect(dom.d).valid);
  EXPECT_EQ(dom.inside(3, 0.2), 1);
  EXPECT_EQ(dom.inside(1, 1.8), 1);
  EXPECT_EQ(dom.inside(2, 0.3), 1);  // on the free-standing one
  EXPECT_EQ(dom.inside(2, 1), 1);    // on the diagonal
  EXPECT_EQ(dom.inside(5, 1), 0);
}

TEST(UvDomain, DegenerateBoundariesHaveNoDomain) {
  struct Case {
    const char *name;
    Boundary boundary;
  };
  Boundary point;
  point.add_loop({{1, 1}, {1, 1}, {1, 1}}, 1);
  Boundary coincident = rectangle(0, 0, 1, 1);
  coincident.edges[1].ends[0] = 99;  // a second vertex where corner 2 already is
  Boundary huge = rectangle(-1e300, -1e300, 1e300, 1e300);
  Boundary bow_tie;
  bow_tie.add_loop({{0, 0}, {1, 1}, {1, 0}, {0, 1}}, 1);  // its sides cross
  Boundary empty;
  Boundary missing = rectangle(0, 0, 1, 1);
  missing.edges[2].uv.clear();
  std::vector<Case> cases;
  cases.push_back({"single point", point});
  cases.push_back({"coincident ends", coincident});
  cases.push_back({"no edges", empty});
  cases.push_back({"crossing sides", bow_tie});
  cases.push_back({"box beyond doubles", huge});
  cases.push_back({"edge without support", missing});
  for (auto &c : cases) {
    qv::uv_domain *d = nullptr;
    EXPECT_EQ(qv::uv_domain_build(static_cast<int>(c.boundary.edges.size()), Boundary::read, &c.boundary, &d), -1)
        << c.name;
    EXPECT_EQ(d, nullptr) << c.name;
  }
}

TEST(UvDomain, EdgeEndsWithoutIdsMeetByPosition) {
  Boundary b = rectangle(0, 0, 1, 1);
  for (auto &e : b.edges) e.ends[0] = e.ends[1] = 0;
  Domain dom(b);
  ASSERT_EQ(dom.status, 0);
  EXPECT_EQ(qv::uv_domain_inspect(dom.d).vertex_count, 8);
  EXPECT_EQ(dom.inside(0.5, 0.5), 1);
  EXPECT_EQ(dom.inside(1.5, 0.5), 0);
}

TEST(UvDomain, ReadsEachEdgeOnce) {
  Boundary b = rectangle(0, 0, 1, 1);
  Domain dom(b);
  ASSERT_EQ(dom.status, 0);
  EXPECT_EQ(b.reads, 4);
}

// Crossing-number reference for a closed polygon.
bool in_polygon(const std::vector<std::array<double, 2>> &poly, double u, double v) {
  bool in = false;
  for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
    const auto &a = poly[i];
    const auto &b = poly[j];
    if ((a[1] > v) != (b[1] > v) && u < (b[0] - a[0]) * (v - a[1]) / (b[1] - a[1]) + a[0]) in = !in;
  }
  return in;
}

double distance_to_polygon(const std::vector<std::array<double, 2>> &poly, double u, double v) {
  double best = INFINITY;
  for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
    const double du = poly[i][0] - poly[j][0], dv = poly[i][1] - poly[j][1];
    double s = ((u - poly[j][0]) * du + (v - poly[j][1]) * dv) / (du * du + dv * dv);
    s = std::clamp(s, 0.0, 1.0);
    best = std::min(best, std::hypot(poly[j][0] + s * du - u, poly[j][1] + s * dv - v));
  }
  return best;
}

// A closed curve split into `pieces` edges, each a polyline of many support
// vertices (so the builder's chord selection is exercised).
Boundary curve_boundary(const std::vector<std::array<double, 2>> &poly, int pieces) {
  Boundary b;
  const int n = static_cast<int>(poly.size());
  for (int p = 0; p < pieces; ++p) {
    Edge e{{}, {p + 1, (p + 1) % pieces + 1}};
    for (int i = p * n / pieces; i <= (p + 1) * n / pieces; ++i) {
      e.uv.push_back(poly[static_cast<size_t>(i % n)][0]);
      e.uv.push_back(poly[static_cast<size_t>(i % n)][1]);
    }
    b.edges.push_back(e);
  }
  return b;
}

TEST(UvDomain, AgreesWithPointInPolygonOnDiscAndStar) {
  // A disc and a smooth star as curved edges; a spiky star of random radii
  // as straight edges, whose long sides must be recovered by flips.
  std::vector<std::vector<std::array<double, 2>>> shapes(3);
  std::mt19937 rng(12345);
  std::uniform_real_distribution<double> radius(0.05, 1.0);
  for (int i = 0; i < 400; ++i) {
    const double a = 2 * M_PI * i / 400;
    shapes[0].push_back({3 + 2 * std::cos(a), -1 + 2 * std::sin(a)});
    const double r = 1.0 + 0.6 * std::cos(7 * a);
    shapes[1].push_back({100 * r * std::cos(a), 100 * r * std::sin(a)});
    if (i % 5 == 0) {
      const double q = radius(rng);
      shapes[2].push_back({q * std::cos(a), q * std::sin(a)});
    }
  }
  for (size_t shape = 0; shape < shapes.size(); ++shape) {
    const auto &poly = shapes[shape];
    Boundary b = shape < 2 ? curve_boundary(poly, 5) : Boundary{};
    if (shape == 2) b.add_loop(poly, 1);
    Domain dom(b);
    ASSERT_EQ(dom.status, 0);
    EXPECT_TRUE(qv::uv_domain_inspect(dom.d).valid);
    double lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
    for (const auto &p : poly)
      for (int k = 0; k < 2; ++k) lo[k] = std::min(lo[k], p[k]), hi[k] = std::max(hi[k], p[k]);
    const double diagonal = std::hypot(hi[0] - lo[0], hi[1] - lo[1]);
    std::uniform_real_distribution<double> uu(lo[0] - 0.2 * diagonal, hi[0] + 0.2 * diagonal);
    std::uniform_real_distribution<double> vv(lo[1] - 0.2 * diagonal, hi[1] + 0.2 * diagonal);
    int tested = 0, inside = 0;
    while (tested < 5000) {
      const double u = uu(rng), v = vv(rng);
      if (distance_to_polygon(poly, u, v) < 0.003 * diagonal) continue;  // chord tolerance is 0.001
      ++tested;
      const int expected = in_polygon(poly, u, v) ? 1 : 0;
      inside += expected;
      ASSERT_EQ(dom.inside(u, v), expected) << u << " " << v;
    }
    EXPECT_GT(inside, 300);
  }
}

TEST(UvDomain, ManyPointsOnAGridAndCollinearRunsStayValid) {
  // A comb: long collinear runs and many cocircular points.
  std::vector<std::array<double, 2>> poly;
  for (int i = 0; i <= 20; ++i) poly.push_back({static_cast<double>(i), 0});
  for (int i = 20; i >= 0; --i) {
    poly.push_back({static_cast<double>(i), (i % 2) ? 5.0 : 1.0});
  }
  Boundary b;
  b.add_loop(poly, 1);
  Domain dom(b);
  ASSERT_EQ(dom.status, 0);
  const auto stats = qv::uv_domain_inspect(dom.d);
  EXPECT_TRUE(stats.valid);
  EXPECT_EQ(dom.inside(0.5, 0.5), 1);
  EXPECT_EQ(dom.inside(1, 4), 1);
  EXPECT_EQ(dom.inside(2, 4), 0);
}

TEST(UvDomain, AllocationFailuresReportAndLeakNothing) {
  Boundary holed = rectangle(0, 0, 1, 1);
  const Boundary hole = rectangle(0.25, 0.25, 0.75, 0.75, 11);
  holed.edges.insert(holed.edges.end(), hole.edges.begin(), hole.edges.end());
  // A spiky star whose long sides need the flip-based recovery.
  Boundary spiky;
  std::vector<std::array<double, 2>> star;
  std::mt19937 rng(12345);
  std::uniform_real_distribution<double> radius(0.05, 1.0);
  for (int i = 0; i < 80; ++i) {
    const double a = 2 * M_PI * i / 80, r = radius(rng);
    star.push_back({r * std::cos(a), r * std::sin(a)});
  }
  spiky.add_loop(star, 1);
  for (Boundary *b : {&holed, &spiky}) {
    qv::uv_domain *d = nullptr;
    const int runs = qv_test::for_each_allocation_failure(
        [&] {
          const int status = qv::uv_domain_build(static_cast<int>(b->edges.size()), Boundary::read, b, &d);
          EXPECT_TRUE(status == 0 || status == -5) << status;
          EXPECT_EQ(status == 0, d != nullptr);
        },
        [&] {
          qv::uv_domain_free(d);
          d = nullptr;
        });
    EXPECT_GT(runs, 5);
  }
}

TEST(RobustPredicates, SignsOfNearlyDegenerateConfigurations) {
  const double a[2] = {0.5, 0.5}, b[2] = {12, 12}, c[2] = {24, 24};
  EXPECT_EQ(qv::orient2d_sign(a, b, c), 0);
  const double c2[2] = {24, std::nextafter(24.0, 25.0)};
  EXPECT_EQ(qv::orient2d_sign(a, b, c2), 1);
  const double c3[2] = {24, std::nextafter(24.0, 23.0)};
  EXPECT_EQ(qv::orient2d_sign(a, b, c3), -1);
  // Four cocircular points, then the fourth nudged in and out.
  const double p[2] = {1, 0}, q[2] = {0, 1}, r[2] = {-1, 0};
  const double on[2] = {0, -1};
  EXPECT_EQ(qv::incircle_sign(p, q, r, on), 0);
  const double in[2] = {0, std::nextafter(-1.0, 0.0)};
  EXPECT_EQ(qv::incircle_sign(p, q, r, in), 1);
  const double out[2] = {0, std::nextafter(-1.0, -2.0)};
  EXPECT_EQ(qv::incircle_sign(p, q, r, out), -1);
  // Large offsets: cocircular points shifted far from the origin.
  const double s = 1e8;
  const double P[2] = {s + 3, s}, Q[2] = {s, s + 3}, R[2] = {s - 3, s}, S[2] = {s, s - 3};
  EXPECT_EQ(qv::incircle_sign(P, Q, R, S), 0);
}

}  // namespace

namespace {

TEST(UvDomain, RandomSpikyPolygonsAreRecoveredExactly) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> radius(0.02, 1.0);
  std::uniform_real_distribution<double> unit(-1.2, 1.2);
  for (int trial = 0; trial < 30; ++trial) {
    std::vector<std::array<double, 2>> poly;
    const int n = 20 + trial * 3;
    for (int i = 0; i < n; ++i) {
      const double a = 2 * M_PI * i / n, q = radius(rng);
      poly.push_back({q * std::cos(a), q * std::sin(a)});
    }
    Boundary b;
    b.add_loop(poly, 1);
    Domain dom(b);
    ASSERT_EQ(dom.status, 0) << trial;
    ASSERT_TRUE(qv::uv_domain_inspect(dom.d).valid) << trial;
    for (int i = 0; i < 300; ++i) {
      const double u = unit(rng), v = unit(rng);
      if (distance_to_polygon(poly, u, v) < 1e-6) continue;
      ASSERT_EQ(dom.inside(u, v), in_polygon(poly, u, v) ? 1 : 0) << trial << " " << u << " " << v;
    }
  }
}

}  // namespace

namespace {

// Star polygons snapped to an integer grid: many collinear and cocircular
// vertices, sometimes repeated or crossing. Either no domain or a valid one
// that agrees with the reference.
TEST(UvDomain, SnappedPolygonsAreValidOrRefused) {
  std::mt19937 rng(99);
  std::uniform_int_distribution<int> radius(1, 12);
  std::uniform_real_distribution<double> unit(-13, 13);
  int built = 0;
  for (int trial = 0; trial < 200; ++trial) {
    std::vector<std::array<double, 2>> poly;
    const int n = 6 + trial % 40;
    for (int i = 0; i < n; ++i) {
      const double a = 2 * M_PI * i / n, r = radius(rng);
      poly.push_back({std::round(r * std::cos(a)), std::round(r * std::sin(a))});
    }
    Boundary b;
    b.add_loop(poly, 1);
    Domain dom(b);
    ASSERT_TRUE(dom.status == 0 || dom.status == -1) << trial;
    if (dom.status != 0) continue;
    ++built;
    ASSERT_TRUE(qv::uv_domain_inspect(dom.d).valid) << trial;
    for (int i = 0; i < 200; ++i) {
      const double u = unit(rng), v = unit(rng);
      if (distance_to_polygon(poly, u, v) < 1e-3) continue;
      ASSERT_EQ(dom.inside(u, v), in_polygon(poly, u, v) ? 1 : 0) << trial << " " << u << " " << v;
    }
  }
  EXPECT_GT(built, 50);
}

}  // namespace

namespace {

using Poly = std::vector<std::array<double, 2>>;

// Even-odd reference over several loops.
bool in_loops(const std::vector<Poly> &loops, double u, double v) {
  bool in = false;
  for (const auto &loop : loops) in ^= in_polygon(loop, u, v);
  return in;
}

double distance_to_loops(const std::vector<Poly> &loops, double u, double v) {
  double best = INFINITY;
  for (const auto &loop : loops) best = std::min(best, distance_to_polygon(loop, u, v));
  return best;
}

// A closed loop as one edge per side, ends numbered from first_id (or all
// without id).
void add_segments(Boundary *b, const Poly &loop, int first_id, bool without_ids = false) {
  const int n = static_cast<int>(loop.size());
  for (int i = 0; i < n; ++i) {
    const auto &a = loop[static_cast<size_t>(i)];
    const auto &c = loop[static_cast<size_t>((i + 1) % n)];
    const int e0 = without_ids ? 0 : first_id + i, e1 = without_ids ? 0 : first_id + (i + 1) % n;
    b->edges.push_back({{a[0], a[1], c[0], c[1]}, {e0, e1}});
  }
}

// A closed loop as one edge of many support vertices, both ends one id.
void add_closed_edge(Boundary *b, const Poly &loop, int id) {
  Edge e{{}, {id, id}};
  for (size_t i = 0; i <= loop.size(); ++i) {
    e.uv.push_back(loop[i % loop.size()][0]);
    e.uv.push_back(loop[i % loop.size()][1]);
  }
  b->edges.push_back(e);
}

Poly circle_points(double cu, double cv, double r, int n, bool clockwise = false) {
  Poly p;
  for (int i = 0; i < n; ++i) {
    const double a = (clockwise ? -2 : 2) * M_PI * i / n;
    p.push_back({cu + r * std::cos(a), cv + r * std::sin(a)});
  }
  return p;
}

Poly square_points(double side) { return {{0, 0}, {side, 0}, {side, side}, {0, side}}; }

struct FineShape {
  const char *name;
  Boundary boundary;
  std::vector<Poly> loops;
  double lo[2], hi[2];  // where points are drawn
  double margin;        // points nearer the boundary are not tested
  int points;
  std::vector<std::array<double, 3>> probes;  // u, v, expected answer
};

std::vector<FineShape> fine_shapes() {
  std::vector<FineShape> shapes;
  {
    // A lens of half-thickness 0.0015 (0.00075 of the diagonal of its box):
    // two curved edges from (-1, 0) to (1, 0).
    const double h = 0.0015;
    FineShape s{"lens", {}, {}, {-1, -2 * h}, {1, 2 * h}, 0.3 * h, 1000, {{0, 0, 1}, {0.5, 0.5 * h, 1}, {0, 1.2 * h, 0}}};
    Edge lower{{}, {1, 2}}, upper{{}, {2, 1}};
    Poly loop;
    for (int i = 0; i <= 200; ++i) {
      const double u = -1 + i / 100.0;
      lower.uv.insert(lower.uv.end(), {u, -h * (1 - u * u)});
      loop.push_back({u, -h * (1 - u * u)});
    }
    for (int i = 199; i >= 1; --i) loop.push_back({-1 + i / 100.0, h * (1 - (-1 + i / 100.0) * (-1 + i / 100.0))});
    for (int i = 200; i >= 0; --i) {
      const double u = -1 + i / 100.0;
      upper.uv.insert(upper.uv.end(), {u, h * (1 - u * u)});
    }
    s.boundary.edges = {lower, upper};
    s.loops = {loop};
    shapes.push_back(s);
  }
  {
    // A 2 x 2 square with a hole of radius 1e-3 as one closed edge of 1000
    // support vertices.
    FineShape s{"small hole", {}, {}, {0.997, 0.997}, {1.003, 1.003}, 2e-4, 1000,
                {{1, 1, 0}, {1.0005, 1, 0}, {1.002, 1, 1}, {0.5, 0.5, 1}}};
    s.loops = {square_points(2), circle_points(1, 1, 1e-3, 1000, true)};
    s.boundary.add_loop(s.loops[0], 1);
    add_closed_edge(&s.boundary, s.loops[1], 10);
    shapes.push_back(s);
  }
  for (const auto &[radius, count] : {std::pair{1e-3, 500}, std::pair{1e-4, 100}}) {
    // Holes of one edge per segment.
    FineShape s{"segment hole", {}, {}, {1 - 3 * radius, 1 - 3 * radius}, {1 + 3 * radius, 1 + 3 * radius},
                0.05 * radius, 1000, {{1, 1, 0}, {1 + 2 * radius, 1, 1}}};
    s.loops = {square_points(2), circle_points(1, 1, radius, count, true)};
    s.boundary.add_loop(s.loops[0], 1);
    add_segments(&s.boundary, s.loops[1], 10);
    shapes.push_back(s);
  }
  {
    // A circle of one edge per segment, finer than the chord tolerance.
    FineShape s{"fine circle", {}, {}, {-1.2, -1.2}, {1.2, 1.2}, 1e-6, 100, {{0, 0, 1}, {0.9999, 0, 1}, {1.0001, 0, 0}}};
    s.loops = {circle_points(0, 0, 1, 40000)};
    add_segments(&s.boundary, s.loops[0], 1);
    shapes.push_back(s);
  }
  {
    // A gear of 500 teeth, 200 segments each, its edges' ends without id.
    Poly gear;
    const int n = 100000;
    for (int i = 0; i < n; ++i) {
      const double a = 2 * M_PI * i / n;
      const double r = (i / 100) % 2 ? 1.0 : 0.98;
      gear.push_back({r * std::cos(a), r * std::sin(a)});
    }
    FineShape s{"gear", {}, {}, {-1.05, -1.05}, {1.05, 1.05}, 1e-5, 60, {{0, 0, 1}, {0.99, 0, 0}, {0.97, 0, 1}}};
    s.loops = {gear};
    add_segments(&s.boundary, gear, 0, true);
    shapes.push_back(s);
  }
  return shapes;
}

// Thin faces, small holes and finely discretised boundaries: the domain
// builds, is a valid triangulation, and answers as the polygon itself.
TEST(UvDomain, ThinFacesSmallHolesAndFineBoundariesAgreeWithThePolygon) {
  std::mt19937 rng(2024);
  for (auto &shape : fine_shapes()) {
    SCOPED_TRACE(shape.name);
    Domain dom(shape.boundary);
    ASSERT_EQ(dom.status, 0);
    ASSERT_TRUE(qv::uv_domain_inspect(dom.d).valid);
    for (const auto &p : shape.probes) EXPECT_EQ(dom.inside(p[0], p[1]), p[2]) << p[0] << " " << p[1];
    std::uniform_real_distribution<double> uu(shape.lo[0], shape.hi[0]), vv(shape.lo[1], shape.hi[1]);
    int tested = 0, inside = 0;
    while (tested < shape.points) {
      const double u = uu(rng), v = vv(rng);
      if (distance_to_loops(shape.loops, u, v) < shape.margin) continue;
      ++tested;
      const int expected = in_loops(shape.loops, u, v) ? 1 : 0;
      inside += expected;
      ASSERT_EQ(dom.inside(u, v), expected) << u << " " << v;
    }
    EXPECT_GT(inside, shape.points / 20);
    EXPECT_LT(inside, shape.points - shape.points / 20);
  }
}

// Points on the boundary polygon count as inside, and points just off it
// answer as the polygon says: the location is exact up to the rounding of
// the normalisation.
TEST(UvDomain, LocationIsExactAtTheBoundary) {
  Boundary b;
  b.add_loop({{0, 0}, {3, 0}, {3, 1}, {0, 1}}, 1);
  Domain dom(b);
  ASSERT_EQ(dom.status, 0);
  // The normalisation into the enclosing square rounds: the band is a few
  // units in the last place of the square, about 1e-12 of the box.
  const double band = 1e-11;
  for (double u : {0.1, 0.7, 1.3, 2.9}) {
    EXPECT_EQ(dom.inside(u, 0), 1) << u;
    EXPECT_EQ(dom.inside(u, 1), 1) << u;
    EXPECT_EQ(dom.inside(u, -band), 0) << u;
    EXPECT_EQ(dom.inside(u, 1 + band), 0) << u;
    EXPECT_EQ(dom.inside(u, band), 1) << u;
    EXPECT_EQ(dom.inside(u, 1 - band), 1) << u;
  }
  EXPECT_EQ(dom.inside(3 + 3 * band, 0.5), 0);
  EXPECT_EQ(dom.inside(3 - 3 * band, 0.5), 1);
  EXPECT_EQ(dom.inside(3, 1), 1);
}

}  // namespace
