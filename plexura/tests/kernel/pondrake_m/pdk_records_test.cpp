// The decimation tool's records and driver: the preparation's derived
// settings, the driver's stops and order, the final numbering, the history
// report and the release.

#include <gtest/gtest.h>

#include <vector>

#include <cmath>
#include <array>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "common/support/qv_memory.h"
#include "plexura/kernel/pondrake_m/pondrake.h"
#include "testing/alloc_hook.h"

namespace {

// Everything the log stream received.
class Log {
 public:
  // An unnamed temporary file, which the system removes when it is closed, so parallel runs do not
  // share a log. The settings record only borrows the pointer, and Log must outlive the calls that
  // write to it.
  Log() : file_(std::tmpfile()) {}
  ~Log() {
    if (file_) std::fclose(file_);
  }
  std::FILE *file() const { return file_; }
  std::string text() const {
    // The stream was last written to, and C requires a flush or a repositioning before it may be
    // read. Reading then starts from the first byte and leaves the position at the end.
    std::fflush(file_);
    std::rewind(file_);
    std::string s;
    // c is an int so that EOF stays distinct from a byte of value 255.
    for (int c; (c = std::fgetc(file_)) != EOF;) s.push_back(static_cast<char>(c));
    return s;
  }

 private:
  std::FILE *file_;
};

// A record run by the surface mesher: no file, nothing logged.
struct Tool {
  pondrake_mesh mesh{};
  pondrake_work work{};
  // Preparation is left to the tests, unlike the settings, so that they can first change the
  // values from which pdk_prepare derives others.
  Tool() {
    pdk_set_defaults(&work);
    work.file_mode = 0;
    work.verb = 0;
  }
  ~Tool() { pdk_free(&mesh); }
  // nv vertices (all used) and the given triangles, alive and of area 1.
  void fill(int nv, std::initializer_list<std::array<int, 3>> triangles) {
    mesh.nv = nv;
    mesh.ns = static_cast<int>(triangles.size());
    // Vertices and simplices are numbered from 1, so each array has one entry more than its count
    // and entry 0 is not filled.
    mesh.vx = qv::alloc_array<pdk_vertex>(nv + 1);
    mesh.sx = qv::alloc_array<pdk_simplex>(mesh.ns + 1);
    for (int i = 1; i <= nv; ++i) {
      // Spreads the points so that they do not lie on one line: the first three are (1, 1), (2, 4)
      // and (3, 2).
      mesh.vx[i].c[0] = i;
      mesh.vx[i].c[1] = i * i % 7;
    }
    int j = 0;
    for (const auto &t : triangles) {
      pdk_simplex &s = mesh.sx[++j];
      for (int k = 0; k < 3; ++k) {
        s.v[k] = t[k];
        // A nonzero neighbour marks the edge as not free. The value is no real adjacency: each
        // edge names simplex 1, which is enough for code that only asks whether an edge is free.
        s.adj[k] = 1;
        // A nonzero ball marks the vertex as in use. With several triangles on a vertex the last
        // one stays.
        mesh.vx[t[k]].ball = j;
      }
      s.state = 1;
      // A set value, not the area of the points above; tests write 0 here to make a simplex
      // degenerate.
      s.area = 1;
    }
  }
};

TEST(PdkPrepare, DerivedSettings) {
  struct Case {
    const char *name;
    int ondrel;
    double rca, expected_rca, expected_hmax;
  } cases[] = {
      {"below the range", 0, 120, 160, 0.05},
      {"above the range", 0, 200, 180, 0.05},
      {"inside", 1, 170, 170, 0.05},
      {"the surface mesher's full level", 2, 170, 170, 1.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Tool run;
    run.work.ondrel = c.ondrel;
    // The value is clamped to 160..180: 120 is raised to 160, 200 is lowered to 180 and 170 stays.
    run.work.RCA = c.rca;
    pdk_prepare(&run.mesh, &run.work);
    ASSERT_EQ(run.work.status, 0);
    EXPECT_EQ(run.work.RCA, c.expected_rca);
    // The default of 5.0 becomes 0.05, but 1.0 at level 2.
    EXPECT_DOUBLE_EQ(run.work.hmax, c.expected_hmax);
    EXPECT_DOUBLE_EQ(run.work.hmin, 0.0001);
    EXPECT_DOUBLE_EQ(run.work.HDF, 0.1 / 250);
    // A fifth of the way from 1 down to cos 33 degrees: 1 - 0.1613 / 5 = 0.9677.
    EXPECT_NEAR(run.work.cos_geom, 1 - (1 - std::cos(33 * M_PI / 180)) / 5, 1e-9);
    EXPECT_NEAR(run.work.cos_ridge, std::cos(M_PI / 4), 1e-9);
    EXPECT_EQ(run.work.data_spec, c.ondrel != 0 ? 0 : 1);
    // The smaller bound is the cosine of 89 degrees; any nonzero level replaces it by 0.2.
    EXPECT_DOUBLE_EQ(run.mesh.cos_flat, c.ondrel != 0 ? 0.2 : 0.017452406);
    if (c.ondrel >= 2) {
      EXPECT_NEAR(run.work.angle_normal, std::cos(M_PI / 180), 1e-9);
    }
    // A table for stepping round a triangle without a modulo: for corner k, next3[k + 1] and
    // next3[k + 2] are the other two, so k = 2 gives 0 and 1.
    const std::int32_t next3[5] = {0, 1, 2, 0, 1};
    for (int k = 0; k < 5; ++k) {
      EXPECT_EQ(run.mesh.next3[k], next3[k]);
    }
    ASSERT_NE(run.mesh.grid1, nullptr);
    // Reading the last cell shows that the grid has its full length and starts out cleared.
    EXPECT_EQ(run.mesh.grid1[kPdkGridCells - 1], 0);
  }
}

TEST(PdkPrepare, EachGridFailingGivesStatusTwoWithoutLeaks) {
  Tool *run = nullptr;
  const int failures = qv_test::for_each_allocation_failure(
      [&] {
        // On the heap, because the record must survive this callback: the second one releases
        // whatever a failed preparation left behind.
        run = new Tool;
        pdk_prepare(&run->mesh, &run->work);
        // The pass in which both grids were allocated has no failure to check.
        if (run->work.status == 0) return;
        EXPECT_EQ(run->work.status, 2);
        EXPECT_STREQ(run->work.source, "pondrake_m");
        // The grids are allocated in this order, so a null grid1 means that the first request
        // failed and a set one that the second did.
        const std::string grid = run->mesh.grid1 ? "grid2" : "grid1";
        EXPECT_EQ(std::string(run->work.msg), "   error --> not enough memory for " + grid + " (1048580 bytes)\n");
        // Still the default: the allocations come before the derivation, so a failure leaves the
        // settings as they were.
        EXPECT_DOUBLE_EQ(run->work.hmax, 5.0) << "settings not derived";
      },
      [&] {
        delete run;
        run = nullptr;
      });
  // One failure for each grid; a further allocation in the preparation would raise this count.
  EXPECT_EQ(failures, 2);
}

TEST(PdkDriver, EmptyRecordStopsWithStatusFour) {
  for (bool no_triangle : {false, true}) {
    Tool run;
    pdk_prepare(&run.mesh, &run.work);
    // Three vertices without a triangle must stop as well: a mesh needs both counts above zero.
    if (no_triangle) run.fill(3, {});
    pondrake_s(&run.mesh, &run.work, nullptr);
    EXPECT_EQ(run.work.status, 4);
    EXPECT_EQ(std::string(run.work.msg),
              no_triangle ? "pondrake_s: number of vertices (simplices) 3 (0)\n"
                          : "pondrake_s: number of vertices (simplices) 0 (0)\n");
  }
}

TEST(PdkDriver, StagesInTheirRoad) {
  // Each stage shows by its banner in the log; run by the surface mesher
  // (file mode 0) no writer runs.
  struct Case {
    const char *name;
    int nullsurface, smooth, gapopt, subdivision;
    // Parts of banner lines. "WRITE MESH >" keeps its ">" so that it does not match "WRITE MESH
    // QUALITY", which the plain decimation does show.
    std::vector<std::string> shown, absent;
  } cases[] = {
      {"decimation", 0, 0, 0, 0, {"DECIMATION", "WRITE MESH QUALITY"},
       {"Smoothing", "GEOMETRY RECTIFICATION", "GLOBAL SUBDIVISION", "WRITE MESH >", "GAP OPTIMIZATION"}},
      {"gap optimisation first", 0, 0, 1, 0, {"GAP OPTIMIZATION", "DECIMATION"}, {"Smoothing"}},
      {"null surfaces win over smoothing", 1, 1, 0, 0, {}, {"Smoothing", "DECIMATION"}},
      {"smoothing", 0, 1, 0, 0, {"Smoothing"}, {"DECIMATION"}},
      {"subdivision 2 writes nothing here", 0, 0, 0, 2, {"DECIMATION"},
       {"GEOMETRY RECTIFICATION", "GLOBAL SUBDIVISION", "WRITE P2"}},
      {"subdivision 1", 0, 0, 0, 1, {"GEOMETRY RECTIFICATION", "GLOBAL SUBDIVISION"}, {"WRITE P2"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Log log;
    Tool run;
    run.work.nullsurface = c.nullsurface;
    run.work.smooth = c.smooth;
    run.work.gapopt = c.gapopt;
    run.work.subdivision = c.subdivision;
    run.work.pam = 0;
    // Above the 0.1 from which banners are printed; below it each absent check would pass for
    // nothing.
    run.work.verb = 0.4;
    run.work.log = log.file();
    pdk_prepare(&run.mesh, &run.work);
    // Filled after preparation, as the driver expects a prepared record that already holds its
    // mesh.
    run.fill(3, {{1, 2, 3}});
    pondrake_s(&run.mesh, &run.work, nullptr);
    EXPECT_EQ(run.work.status, 0);
    const std::string text = log.text();
    for (const std::string &b : c.shown) EXPECT_NE(text.find(b), std::string::npos) << b;
    for (const std::string &b : c.absent) EXPECT_EQ(text.find(b), std::string::npos) << b;
    if (c.gapopt) {
      // Positions in the log stand for order in time. Both banners were found just above, so
      // neither position is npos.
      EXPECT_LT(text.find("GAP OPTIMIZATION"), text.find("DECIMATION"));
    }
    // Subdivision puts one vertex on each of the triangle's three edges, 3 + 3 = 6, while the
    // triangle itself still counts as one.
    EXPECT_EQ(run.mesh.nv_out, c.subdivision == 1 ? 6 : 3) << "the subdivision's three mid-side vertices";
    EXPECT_EQ(run.mesh.ns_out, 1);
  }
}

TEST(PdkDriver, BannersOnlyFromATenthOfVerbosity) {
  for (double verb : {0.0, 0.05, 0.1}) {
    SCOPED_TRACE(verb);
    Log log;
    Tool run;
    run.work.verb = verb;
    run.work.log = log.file();
    pdk_prepare(&run.mesh, &run.work);
    run.fill(3, {{1, 2, 3}});
    pondrake_s(&run.mesh, &run.work, nullptr);
    const std::string text = log.text();
    // The limit itself is included. The history has a lower one, so 0.05 prints the history but
    // neither banner.
    const bool banners = verb >= 0.1;
    EXPECT_EQ(text.find("########## PONDRAKE (begin) ##########\n") != std::string::npos, banners);
    EXPECT_EQ(text.find("########## PONDRAKE (end)   ##########\n") != std::string::npos, banners);
    EXPECT_EQ(text.find("MESH HISTORY") != std::string::npos, verb > 0);
  }
}

TEST(PdkNumbering, DegenerateSimplicesByTheirFreeEdges) {
  Tool run;
  // The fill gives every edge a neighbour and every simplex an area of 1; the lines below spoil
  // one simplex after another. Simplex 4 repeats vertex 5 and keeps all its neighbours, so its
  // deletion does not come from free edges.
  run.fill(6, {{1, 2, 3}, {2, 4, 3}, {3, 4, 5}, {4, 5, 5}, {1, 3, 6}});
  run.mesh.vx[6].ball = 0;  // a removed vertex
  run.mesh.sx[2].area = 0;  // one free edge: handed out
  run.mesh.sx[2].adj[0] = 0;
  run.mesh.sx[3].area = 0;  // two free edges: deleted
  run.mesh.sx[3].adj[0] = run.mesh.sx[3].adj[2] = 0;
  run.mesh.sx[4].area = 0;  // a repeated vertex: deleted
  pdk_number_output(&run.mesh, &run.work);
  // Six vertices less the removed one. The removed vertex is the last, so the others keep their
  // own numbers.
  EXPECT_EQ(run.mesh.nv_out, 5);
  EXPECT_EQ(run.mesh.vx[5].num, 5);
  // Only simplices 1 and 2 are handed out: 3 and 4 are deleted, and 5 touches the removed vertex
  // 6.
  EXPECT_EQ(run.mesh.ns_out, 2);
  EXPECT_EQ(run.mesh.sx[1].num, 1);
  EXPECT_EQ(run.mesh.sx[2].num, 2);
  EXPECT_EQ(run.mesh.sx[3].state, 0);
  EXPECT_EQ(run.mesh.sx[4].state, 0);
  EXPECT_EQ(run.mesh.sx[5].num, 0) << "on a removed vertex";
  // Left out by its num of 0 alone; it is not deleted, unlike simplices 3 and 4.
  EXPECT_EQ(run.mesh.sx[5].state, 1);
}

TEST(PdkHistory, DecimationShareByIntegerDivisions) {
  Log log;
  Tool run;
  run.work.verb = 1;
  run.work.log = log.file();
  pdk_prepare(&run.mesh, &run.work);
  // 3 of 7 points and 5 of 10 triangles left: the smaller of 100 - 42 and 100 - 50.
  run.fill(7, {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 4}, {1, 2, 4}, {1, 2, 4}, {1, 2, 4},
               {1, 2, 4}});
  // Vertices 5 to 7 are in no triangle, and a ball of 0 counts them as removed.
  for (int i = 5; i <= 7; ++i) run.mesh.vx[i].ball = 0;
  run.mesh.vx[4].ball = -1;  // made by the subdivision: no point of the count
  // A state of 0 takes the second five triangles out of the count and leaves 5 of 10.
  for (int j = 6; j <= 10; ++j) run.mesh.sx[j].state = 0;
  std::snprintf(run.work.mesh, sizeof run.work.mesh, "part");
  pdk_history(&run.mesh, &run.work);
  const std::string text = log.text();
  EXPECT_NE(text.find("MESH           -->  part_h100.mesh 3 points, 5 triangles\n"), std::string::npos) << text;
  // 300 / 7 is cut to 42 and 500 / 10 is 50, which leaves shares of 58 and 50; the smaller is
  // printed. The decimals are therefore always zero here.
  EXPECT_NE(text.find("DECIMATION     -->  50.00%\n"), std::string::npos) << text;
  // The report is called without the driver, so no stage has run and its time is zero.
  EXPECT_NE(text.find("   Edges Removal               -->     0.00    0.0\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("Meshes Comparison"), std::string::npos);
  EXPECT_NE(text.find("SPEED          -->  0 (0) triangles / second\n"), std::string::npos) << "no time, no speed";
}

TEST(PdkFree, SecondReleaseIsHarmless) {
  Tool run;
  pdk_prepare(&run.mesh, &run.work);
  run.fill(3, {{1, 2, 3}});
  // A tag list hangs one level below the mesh record, and the release has to reach it too.
  run.mesh.tg.nv = 1;
  run.mesh.tg.v = qv::alloc_array<pdk_vertex_tag>(2);
  pdk_free(&run.mesh);
  // The pointers are cleared as well as released; this is what lets the call be repeated, as the
  // destructor does once more after the second call below.
  EXPECT_EQ(run.mesh.vx, nullptr);
  EXPECT_EQ(run.mesh.grid1, nullptr);
  EXPECT_EQ(run.mesh.tg.nv, 0);
  pdk_free(&run.mesh);
}

}  // namespace
