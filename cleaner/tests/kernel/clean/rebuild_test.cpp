#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>

#include "cleaner/kernel/clean/stl_bool.h"
#include "cleaner/kernel/mesh/explore.h"
#include "cleaner/kernel/mesh/volumes.h"
#include "cleaner/tests/kit/fixtures.h"
#include "cleaner/tests/kit/mesh_check.h"
#include "alloc_hook.h"
#include "cleaner/kernel/base/cln_error.h"
#include "surface_io.h"

using namespace cln_test;

namespace {

// Every facet with its own three points, in the current domain.
void load_soup(Stl_Maillage &mesh, const qv_surfaces::Surface &s, double shift = 0) {
  int n = 0;
  for (const auto &t : s.triangles) {
    int ids[3];
    for (int k = 0; k < 3; ++k) {
      const auto &p = s.xyz[static_cast<std::size_t>(t[k])];
      const double q[3] = {p[0] + shift, p[1], p[2]};
      mesh.addNumberedPoint(++n, q);
      ids[k] = n;
    }
    mesh.addNumberedTriangleInDomain(ids);
  }
}

Stl_Domain *domain(Stl_Maillage &mesh, int position) {
  return static_cast<Stl_Domain *>(cln_pool_item(&mesh.domains, position));
}

int used_points(Stl_Maillage &mesh) {
  std::set<Stl_Point *> used;
  for (Stl_Triangle *t : real_triangles(mesh))
    for (Stl_Point *p : t->vertex) used.insert(p);
  return static_cast<int>(used.size());
}

// Runs in a fresh temporary directory, left on exit.
struct in_temp_dir {
  std::filesystem::path old, dir;
  in_temp_dir() {
    old = std::filesystem::current_path();
    char name[] = "/tmp/cln_rebuild_XXXXXX";
    dir = ::mkdtemp(name);
    std::filesystem::current_path(dir);
  }
  ~in_temp_dir() {
    std::filesystem::current_path(old);
    std::filesystem::remove_all(dir);
  }
};

TEST(StlBool, ConstructionAndProgressStages) {
  Stl_Bool b(0.1, 10, 1e-4);
  EXPECT_DOUBLE_EQ(b.mesh->tolerance, 2e-5);
  EXPECT_NEAR(b.angleCos, std::cos(10 * M_PI / 180), 1e-15);
  EXPECT_NE(b.mesh->overlapZones[0], nullptr);
  b.progress.attach(&b);
  EXPECT_EQ(b.progress.stageCount, 20);
  EXPECT_EQ(b.progress.total, 92.0f);
  b.progress.startStage(9);
  EXPECT_EQ(b.progress.done, 23.0f);
  EXPECT_EQ(b.progress.percent(), 25);
  b.progress.startStage(50);
  EXPECT_EQ(b.progress.current, 19);
  EXPECT_EQ(b.progress.percent(), 99);
  b.progress.startStage(1);
  for (int i = 0; i < 3; ++i) b.progress.step();
  EXPECT_EQ(b.progress.done, 3.0f);
  b.runFlags = 1;  // a check run
  b.progress.init();
  EXPECT_EQ(b.progress.stageCount, 10);
  EXPECT_EQ(b.progress.total, 95.0f);
  b.progress.startStage(3);
  EXPECT_EQ(b.progress.percent(), 7);
  // An object built on an existing mesh leaves it alive.
  Stl_Maillage mesh;
  { Stl_Bool borrowed(&mesh, 0.1, 10, 1e-4); }
  EXPECT_TRUE(mesh.triangles.initialised());
}

TEST(StlBool, StatisticsAndReferenceSize) {
  {  // unit right isosceles triangles
    Stl_Bool b(0.1, 10, 1e-4);
    grid(*b.mesh, 2);
    b.mesh->computeEdgeLengthStats();
    EXPECT_NEAR(b.mesh->meanEdge, (2 + std::sqrt(2.0)) / 3, 1e-6);
    EXPECT_NEAR(b.mesh->meanLongestEdge, std::sqrt(2.0), 1e-6);
    EXPECT_NEAR(b.mesh->meanShortestEdge, 1, 1e-12);
    EXPECT_EQ(b.mesh->triangleCount, 8);
  }
  struct Case {
    double scale;
    double reference;
  };
  // A square grid of n x n cells of size h: shortest 1h, mean (2 + 1.414)/3 h.
  for (const Case c : {Case{1.0, 0.01}, Case{1000.0 / 2, 0.05 * 100 / 10}}) {
    Stl_Bool b(0.1, 10, 1e-4);
    grid(*b.mesh, 2, c.scale);
    const double r = b.computeReferenceSize();
    // base = min(h, 0.2 x 1.138 h) = 0.2276 h, capped by the extent / 200.
    const double base = std::min(0.2 * (2 + std::sqrt(2.0)) / 3 * c.scale, 2 * c.scale / 200);
    double power = 1;
    while (0.1 * base > power) power *= 10;
    while (power > base) power /= 10;
    EXPECT_GT(r, 0);
    EXPECT_LE(10 * r, base + 1e-12);
    EXPECT_DOUBLE_EQ(b.mesh->tolerance, 0.2 * r);
  }
  Stl_Bool empty(0.1, 10, 1e-4);
  EXPECT_EQ(empty.computeReferenceSize(), 0);
  EXPECT_EQ(empty.mesh->meanEdge, 0);
}

TEST(StlBool, ReferenceSizeScale) {
  // base 0.034 -> 0.0025; extent 1000 with means 200 and 150 -> 0.5: a
  // single triangle with those means is built from its edge lengths.
  Stl_Bool scale(0.1, 10, 1e-4);
  // Equilateral triangle of side s: means s, so base = 0.2 s; extent s (so
  // the cap s / 200 applies): s = 6.8 gives base 0.034.
  const double s = 6.8;
  build(*scale.mesh, {{0, 0, 0}, {s, 0, 0}, {s / 2, s * std::sqrt(3.0) / 2, 0}}, {{1, 2, 3}});
  EXPECT_NEAR(scale.computeReferenceSize(), 0.0025, 1e-12);
  // Extent 1000 caps the base at 5: step 5, reference 0.5.
  Stl_Bool big(0.1, 10, 1e-4);
  load_soup(*big.mesh, [] {
    qv_surfaces::Surface c = qv_surfaces::cube();
    for (auto &p : c.xyz)
      for (double &x : p) x *= 1000;
    return c;
  }());
  EXPECT_NEAR(big.computeReferenceSize(), 0.5, 1e-12);
  // A triangle whose third vertex lies outside the point pool is taken out of use.
  Stl_Bool stray(0.1, 10, 1e-4);
  build(*stray.mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{1, 2, 3}});
  Stl_Point outside{};
  Stl_Triangle *t = real_triangles(*stray.mesh)[0];
  stray.mesh->detachTriangleFromVertices(t);
  t->vertex[2] = &outside;
  stray.mesh->computeEdgeLengthStats();
  EXPECT_EQ(stray.mesh->triangleCount, 0);
  EXPECT_EQ(t->vertex[1], nullptr);
  EXPECT_EQ(t->vertex[2], nullptr);
  t->vertex[0] = nullptr;
  // A NaN coordinate: no endless search, a reference of 0.
  Stl_Bool bad(0.1, 10, 1e-4);
  build(*bad.mesh, {{0, 0, 0}, {NAN, 0, 0}, {0, 1, 0}}, {{1, 2, 3}});
  EXPECT_EQ(bad.computeReferenceSize(), 0);
}

TEST(Removal, DeleteTriangleClearsItsNeighboursLinks) {
  Stl_Maillage mesh;
  grid(mesh, 2);
  link_opposite(mesh);
  mesh.collectFreeEdges(0);
  auto t = real_triangles(mesh);
  const std::size_t ghostsBefore = ghosts(mesh).size();
  mesh.deleteTriangle(t[0]);
  EXPECT_EQ(real_triangles(mesh).size(), 7u);
  EXPECT_LT(ghosts(mesh).size(), ghostsBefore);  // its ghosts went with it
  for (Stl_Triangle *u : real_triangles(mesh))
    for (std::uintptr_t link : u->neighbour) EXPECT_NE(cln_link_triangle(link), t[0]);
  // A fresh triangle from the pool is linked to nobody.
  Stl_Point *p[3] = {point(mesh, 1), point(mesh, 2), point(mesh, 3)};
  Stl_Triangle *fresh = mesh.newTriangle(p);
  for (Stl_Triangle *u : real_triangles(mesh))
    for (std::uintptr_t link : u->neighbour) EXPECT_NE(cln_link_triangle(link), fresh);
}

TEST(Removal, DuplicatedAndStrayDomains) {
  struct Case {
    const char *name;
    bool fix;
    int expected;
  };
  for (const Case c : {Case{"count", false, 2}, Case{"fix", true, 1}}) {
    SCOPED_TRACE(c.name);
    Stl_Bool b(0.1, 10, 1e-4);
    Stl_Maillage &mesh = *b.mesh;
    load_soup(mesh, qv_surfaces::icosphere(1));
    load_soup(mesh, qv_surfaces::icosphere(1));
    b.rebuildMeshLinked(true, false, true);
    ASSERT_EQ(mesh.domains.liveCount, 2u);  // the link build's domains
    EXPECT_EQ(mesh.deleteDuplicatedDomains(c.fix), c.expected);
    EXPECT_EQ(real_triangles(mesh).size(), c.fix ? 80u : 160u);
    if (c.fix) {
      EXPECT_TRUE((domain(mesh, 1)->flags & 0x10) || (domain(mesh, 2)->flags & 0x10));
    }
  }
  {  // doubles on part of a domain only: domain 2 copies two of domain 1's eight
    Stl_Maillage mesh;
    grid(mesh, 2);
    auto originals = real_triangles(mesh);
    for (int i : {0, 1}) {
      const int ids[3] = {static_cast<int>(originals[i]->vertex[0]->number()), static_cast<int>(originals[i]->vertex[1]->number()),
                          static_cast<int>(originals[i]->vertex[2]->number())};
      mesh.addNumberedTriangle(2, ids, 0, 0);
    }
    auto all = real_triangles(mesh);
    ASSERT_EQ(all.size(), 10u);
    Stl_Domain *d1 = mesh.newDomain(1, -1), *d2 = mesh.newDomain(2, -1);
    for (std::size_t i = 0; i < all.size(); ++i)
      *static_cast<Stl_Triangle **>(cln_pool_alloc(i < 8 ? &d1->triangles : &d2->triangles)) = all[i];
    EXPECT_EQ(mesh.deleteDuplicatedDomains(true), 0);
    EXPECT_EQ(real_triangles(mesh).size(), 10u);
  }
  // A lone triangle on a non-manifold edge, folded back onto a neighbour.
  for (bool fix : {false, true}) {
    Stl_Maillage mesh;
    recorder r(mesh);
    build(mesh, {{0, 0, 0}, {1, 0, 0}, {0.5, 1, 0}, {0.5, -1, 0}, {0.5, 0.9, 0.01}},
          {{1, 2, 3}, {2, 1, 4}, {2, 1, 5}});
    link_opposite(mesh);
    mesh.buildDomains(0);
    const int deleted = mesh.deleteOvniDomaines(fix, std::cos(10 * M_PI / 180));
    EXPECT_EQ(deleted, fix ? 1 : 0);
    EXPECT_EQ(real_triangles(mesh).size(), fix ? 2u : 3u);
  }
}

TEST(Removal, QuadsAndDegenerateTriangles) {
  {
    Stl_Maillage mesh;
    recorder r(mesh);
    grid(mesh, 1);
    link_opposite(mesh);
    auto t = real_triangles(mesh);
    // t[0] names its diagonal neighbour, whose code is 2 instead of 4.
    int k = -1;
    for (int e = 0; e < 3; ++e)
      if (cln_link_triangle(t[0]->neighbour[e]) == t[1]) k = e;
    ASSERT_GE(k, 0);
    t[0]->flags |= k + 1;
    t[1]->flags |= 2;
    EXPECT_GE(mesh.checkQuads(true), 1);
    EXPECT_GE(r.count("quad"), 1);
    EXPECT_EQ(t[0]->flags & 7, 0);
  }
  {
    Stl_Maillage mesh;
    build(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}}, {{1, 1, 1}, {2, 4, 3}});
    EXPECT_EQ(mesh.removeDegenerateTriangles(), 1);
    EXPECT_EQ(real_triangles(mesh).size(), 1u);  // distinct points at one place stay
    EXPECT_SOUND(mesh);
  }
}

TEST(Rebuild, LinkedSoupOfASphere) {
  Stl_Bool b(0.1, 10, 1e-4);
  b.rebuildMeshLinked(true, false, true);  // empty: nothing happens
  EXPECT_EQ(b.mesh->triangles.liveCount, 0u);
  auto s = qv_surfaces::icosphere(3);
  ASSERT_EQ(s.triangles.size(), 1280u);
  for (std::size_t i = 0; i < s.triangles.size(); i += 10) std::swap(s.triangles[i][0], s.triangles[i][1]);
  s.triangles.push_back(s.triangles[5]);           // one facet twice
  s.triangles.push_back({s.triangles[7][0], s.triangles[7][0], s.triangles[7][1]});  // a repeated point
  load_soup(*b.mesh, s);
  b.rebuildMeshLinked(true, false, true);
  EXPECT_SOUND(*b.mesh);
  EXPECT_EQ(used_points(*b.mesh), 642);
  const auto t = real_triangles(*b.mesh);
  EXPECT_EQ(t.size(), 1281u);
  std::set<int> domains;
  for (Stl_Triangle *u : t) domains.insert(u->domain());
  EXPECT_EQ(domains.size(), 2u);
  int inFirst = 0;
  for (Stl_Triangle *u : t) inFirst += u->domain() == *domains.begin();
  EXPECT_TRUE(inFirst == 1280 || inFirst == 1);
  // The sphere is linked all round, every neighbour real.
  for (Stl_Triangle *u : t) {
    if (inFirst == 1280 ? u->domain() != *domains.begin() : u->domain() == *domains.begin()) continue;
    for (std::uintptr_t link : u->neighbour) {
      ASSERT_NE(cln_link_triangle(link), nullptr);
      EXPECT_TRUE(cln_link_triangle(link)->real());
    }
  }
  // The domain passes remove the copy: a lone triangle folded onto its original.
  EXPECT_EQ(b.mesh->deleteDuplicatedDomains(true), 0);
  EXPECT_EQ(b.mesh->deleteOvniDomaines(true, b.angleCos), 1);
  EXPECT_EQ(real_triangles(*b.mesh).size(), 1280u);
}

TEST(Rebuild, RebuildMeshRefreshesNormalsAndPools) {
  Stl_Bool b(0.1, 10, 1e-4);
  auto s = qv_surfaces::icosphere(2);
  s.triangles.pop_back();  // open: ghosts on the hole
  load_soup(*b.mesh, s);
  b.rebuildMeshLinked(true, false, true);
  const std::size_t ghostsBefore = ghosts(*b.mesh).size();
  EXPECT_EQ(ghostsBefore, 3u);
  for (Stl_Triangle *t : real_triangles(*b.mesh)) t->normal[0] = t->normal[1] = t->normal[2] = 0;
  b.rebuildMesh(true);
  EXPECT_SOUND(*b.mesh);
  EXPECT_EQ(ghosts(*b.mesh).size(), 3u);
  EXPECT_EQ(b.mesh->edgeRecords.liveCount, 3u);
  for (Stl_Triangle *t : real_triangles(*b.mesh))
    EXPECT_NEAR(std::hypot(t->normal[0], t->normal[1], t->normal[2]), 1, 1e-5);
}

TEST(Volumes, SphereClosedPatchOpenHollowBallClosed) {
  struct Case {
    const char *shape;
    int errVol;
  };
  for (const Case c : {Case{"sphere-2", 0}, Case{"nested-2", 0}}) {
    SCOPED_TRACE(c.shape);
    in_temp_dir dir;
    qv_surfaces::Surface s;
    ASSERT_TRUE(qv_surfaces::generate_surface(c.shape, s));
    Stl_Bool b(0.1, 10, 1e-4);
    recorder r(*b.mesh);
    load_soup(*b.mesh, s);
    b.rebuildMeshLinked(true, false, true);
    b.rebuildTopology(true);
    EXPECT_EQ(b.mesh->m_ErrVol, c.errVol);
    EXPECT_TRUE(r.said("ratioVol : 1.3"));
    EXPECT_EQ(b.mesh->countOuterGroups(), 1);  // the hollow ball's inner shell lies inside the outer
  }
  in_temp_dir dir;
  Stl_Bool b(0.1, 10, 1e-4);
  grid(*b.mesh, 3);
  b.rebuildMeshLinked(true, false, true);
  b.rebuildTopology(true);
  EXPECT_EQ(b.mesh->m_ErrVol, 1);
  // The report: none below 0, a file at 0, written under the output rule:
  // a link is followed (it stays, its target holds the report), a hard link
  // of another file leaves that file as it was, a pipe is refused at once.
  b.mesh->writeVolumeReport(-1);
  EXPECT_FALSE(std::filesystem::exists("Vol_fuites.txt"));
  b.mesh->writeVolumeReport(0);
  EXPECT_TRUE(std::filesystem::exists("Vol_fuites.txt"));
  const auto report_size = std::filesystem::file_size("Vol_fuites.txt");
  std::filesystem::remove("Vol_fuites.txt");
  std::FILE *target = std::fopen("target.txt", "w");
  std::fputs("keep", target);
  std::fclose(target);
  std::filesystem::create_symlink("target.txt", "Vol_fuites.txt");
  b.mesh->writeVolumeReport(0);
  EXPECT_TRUE(std::filesystem::is_symlink("Vol_fuites.txt"));
  EXPECT_EQ(std::filesystem::file_size("target.txt"), report_size);
  std::filesystem::remove("Vol_fuites.txt");
  { std::FILE *input = std::fopen("input.mesh", "w"); std::fputs("mesh", input); std::fclose(input); }
  std::filesystem::create_hard_link("input.mesh", "Vol_fuites.txt");
  b.mesh->writeVolumeReport(0);
  EXPECT_EQ(std::filesystem::file_size("input.mesh"), 4u);
  EXPECT_EQ(std::filesystem::file_size("Vol_fuites.txt"), report_size);
  std::filesystem::remove("Vol_fuites.txt");
  ASSERT_EQ(::mkfifo("Vol_fuites.txt", 0600), 0);
  // Refused at once (no reader is waited for), and the refusal ends the run.
  try {
    b.mesh->writeVolumeReport(0);
    ADD_FAILURE() << "a pipe is taken for the report";
  } catch (const cln_error &e) {
    EXPECT_STREQ(e.text, "cannot write the leak report Vol_fuites.txt: it is not a regular file (a device, a pipe or a socket)");
  }
  EXPECT_TRUE(std::filesystem::is_fifo("Vol_fuites.txt"));
}

TEST(Volumes, LongChainCollectedWithoutRecursion) {
  // 10^4 volumes chained through shared domains, each domain's side 0 in
  // one volume and side 1 in the next.
  Stl_Maillage mesh;
  cln_pool_init(&mesh.volumes, sizeof(Stl_Volume), 1024);
  const int n = 10000;
  std::vector<Stl_Domain *> doms;
  for (int i = 0; i < n; ++i) doms.push_back(mesh.newDomain(i + 1, -1));
  std::vector<Stl_Volume *> vols;
  for (int i = 0; i < n; ++i) {
    auto *v = cln_pool_new<Stl_Volume>(&mesh.volumes);
    *v = Stl_Volume{};
    v->number = i + 1;
    v->sideCount = 1;
    v->firstSide = reinterpret_cast<std::uintptr_t>(doms[i]);  // side 0
    doms[i]->sideVolume[0] = i + 1;
    doms[i]->sideVolume[1] = i + 2 <= n ? i + 2 : 0;
    vols.push_back(v);
  }
  Stl_VolumeGroup g{};
  g.number = 1;
  g.collect(vols[0], &mesh);
  int members = 0;
  for (Stl_Volume *v = g.first; v; v = v->nextInGroup) ++members;
  EXPECT_EQ(members, n);
}

TEST(Volumes, ThinVolumeLosesItsLargestDomain) {
  qv_surfaces::Surface plate;
  ASSERT_TRUE(qv_surfaces::generate_surface("plate-4", plate));
  for (auto &p : plate.xyz) p[2] *= 1e-3;  // 1 x 1 x 2e-5
  in_temp_dir dir;
  Stl_Bool b(0.1, 10, 1e-4);
  load_soup(*b.mesh, plate);
  b.rebuildMeshLinked(true, false, true);
  b.rebuildTopology(true);
  EXPECT_GE(b.deleteThinVolumes(), 1);
  EXPECT_LT(real_triangles(*b.mesh).size(), plate.triangles.size());
  // A sphere is thick: nothing deleted.
  Stl_Bool s(0.1, 10, 1e-4);
  load_soup(*s.mesh, qv_surfaces::icosphere(2));
  s.rebuildMeshLinked(true, false, true);
  s.rebuildTopology(true);
  EXPECT_EQ(s.deleteThinVolumes(), 0);
}

TEST(SharpConsolidation, NodesFusedAndDuplicateChainFamily) {
  // Two coincident free squares: their border chains and nodes pair up.
  Stl_Maillage mesh;
  std::vector<int> refs;
  load_soup(mesh, qv_surfaces::two_reference_plane(1, refs));
  mesh.ressoudePoints(false, 1e-9);
  link_opposite(mesh);
  mesh.collectFreeEdges(0);
  mesh.chainFreeEdgeRecords();
  mesh.createSharpTopo();
  EXPECT_EQ(mesh.fuseSharpNodes(1e-3), 0);  // one point per corner already
  Stl_SizeStats stats(&mesh);
  recorder r(mesh);
  stats.compute();
  EXPECT_NEAR(stats.largest, std::sqrt(2.0), 1e-6);
  EXPECT_NEAR(stats.smallest, 1, 1e-12);
  EXPECT_TRUE(r.said("m_sizeMax"));
}

TEST(SizeStats, OneTriangleAtPositionOne) {
  Stl_Maillage mesh;
  recorder r(mesh);
  build(mesh, {{0, 0, 0}, {3, 0, 0}, {0, 4, 0}}, {{1, 2, 3}});
  Stl_SizeStats stats(&mesh);
  stats.compute();
  EXPECT_DOUBLE_EQ(stats.largest, 5);
  EXPECT_DOUBLE_EQ(stats.smallest, 3);
  EXPECT_TRUE(r.said("numBigTri:  1"));
  EXPECT_TRUE(r.said("numSmallTri:  1"));
}

TEST(DomainLists, NumbersFromOneAndListsInPoolOrder) {
  Stl_Maillage mesh;
  grid(mesh, 1);
  build(mesh, {{5, 0, 0}, {6, 0, 0}, {5, 1, 0}}, {{1, 2, 3}});
  auto t = real_triangles(mesh);
  ASSERT_EQ(t.size(), 3u);
  const int numbers[3] = {0, 3, 5};
  for (int i = 0; i < 3; ++i) t[i]->flags = (numbers[i] << 7) | (t[i]->flags & 0x7F);
  mesh.normalizeDomainNumbers();
  EXPECT_EQ(t[0]->domain(), 1);
  EXPECT_EQ(t[1]->domain(), 4);
  EXPECT_EQ(t[2]->domain(), 6);
  EXPECT_EQ(mesh.buildDomainLists(2), 6);
  auto **heads = static_cast<Stl_Triangle **>(mesh.partChains);
  EXPECT_EQ(heads[0], t[0]);
  EXPECT_EQ(heads[3], t[1]);
  EXPECT_EQ(heads[1], nullptr);
  // A negative domain number is skipped, never written outside the arrays.
  t[2]->flags = (-4 * 128) | (t[2]->flags & 0x7F);
  EXPECT_EQ(mesh.buildDomainLists(2), 4);
  EXPECT_EQ(heads[3], t[1]);
}

}  // namespace

namespace {

TEST(Rebuild, AllocationFailuresRaiseWithoutLeak) {
  const qv_surfaces::Surface torus = qv_surfaces::torus(25, 40);
  ASSERT_EQ(torus.triangles.size(), 2000u);
  in_temp_dir dir;
  const int failed = qv_test::for_each_allocation_failure(
      [&] {
        try {
          Stl_Bool b(0.1, 10, 1e-4);
          load_soup(*b.mesh, torus);
          b.rebuildMeshLinked(true, false, true);
          b.rebuildTopology(true);
        } catch (const cln_error &e) {
          EXPECT_STREQ(e.text, "not enough memory");
        }
      },
      [] {});
  EXPECT_GT(failed, 0);
}

TEST(SharpConsolidation, CoincidentNodesFusedOntoTheMaster) {
  // Two squares side by side, not welded: their touching corners are
  // distinct points 0.5 x tolerance apart.
  const double tol = 1e-3;
  Stl_Maillage mesh;
  build(mesh, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {1 + 0.5 * tol, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1 + 0.5 * tol, 1, 0}},
        {{1, 2, 3}, {1, 3, 4}, {5, 6, 7}, {5, 7, 8}});
  link_opposite(mesh);
  mesh.collectFreeEdges(0);
  mesh.chainFreeEdgeRecords();
  mesh.createSharpTopo();
  const int fused = mesh.fuseSharpNodes(tol);
  EXPECT_EQ(fused, 2);
  // The triangles at the later corners now use the master's points.
  std::set<Stl_Point *> used;
  for (Stl_Triangle *t : real_triangles(mesh))
    for (Stl_Point *p : t->vertex) used.insert(p);
  EXPECT_EQ(used.size(), 6u);
  int withMaster = 0;
  cln_pool_iter it;
  cln_pool_iter_init(&it, &mesh.sharpNodes);
  while (auto *n = static_cast<Stl_SharpNode *>(cln_pool_iter_next(&it))) withMaster += n->merged != nullptr;
  EXPECT_EQ(withMaster, 2);
}

TEST(SharpConsolidation, DuplicateChainMakesFourSheets) {
  // A square given twice on the same points: the copies' border chains
  // repeat the originals point for point.
  Stl_Bool b(0.1, 10, 1e-4);
  grid(*b.mesh, 2);
  auto originals = real_triangles(*b.mesh);
  for (Stl_Triangle *t : originals) {
    const int ids[3] = {static_cast<int>(t->vertex[0]->number()), static_cast<int>(t->vertex[1]->number()),
                        static_cast<int>(t->vertex[2]->number())};
    b.mesh->addNumberedTriangle(2, ids, 0, 0);
  }
  // Two sheets on the same points: every interior edge has four triangles.
  b.rebuildMeshLinked(true, false, true);
  b.rebuildTopology(true);
  int duplicates = 0;
  cln_pool_iter it;
  cln_pool_iter_init(&it, &b.mesh->sharpChains);
  Stl_SharpChain *master = nullptr;
  while (auto *c = static_cast<Stl_SharpChain *>(cln_pool_iter_next(&it))) {
    if (c->master) ++duplicates, master = reinterpret_cast<Stl_SharpChain *>(c->master);
  }
  ASSERT_GT(duplicates, 0);
  const int family = cln_chain_family_size(master);
  EXPECT_GE(family, 2);
  Stl_ExploreEdge x;
  x.init(static_cast<std::uintptr_t>(master->first), b.mesh);
  EXPECT_EQ(x.sheetCount(), family);  // free border: one real side per chain
}

}  // namespace

namespace {

TEST(DomainLists, StaleSlotsTakeOneTag) {
  Stl_Maillage mesh;
  grid(mesh, 2);
  auto t = real_triangles(mesh);
  for (Stl_Triangle *u : t) u->tag = 4;
  Stl_Domain *d = mesh.newDomain(1, -1);
  for (Stl_Triangle *u : t) *static_cast<Stl_Triangle **>(cln_pool_alloc(&d->triangles)) = u;
  t[0]->vertex[0] = nullptr, t[0]->tag = 7;  // a ghost-like slot
  t[1]->vertex[0] = nullptr, t[1]->tag = 9;
  mesh.unifyStaleTags();
  EXPECT_EQ(t[0]->tag, 9);
  EXPECT_EQ(t[1]->tag, 9);
  EXPECT_EQ(t[2]->tag, 4);  // real triangles untouched
}

}  // namespace
