/*
 * Checks the two debugging outputs of a working CAD, the text listing of its edge uses and the
 * line meshes dumped to disk, against a small model laid out by hand. The fixture gives each
 * point, tag and id a number computed from its face and use, so an expected value can be traced
 * back to its source. The listing is read from the messages recorded by the context, the dumps by
 * loading the written files again through the mesh library. Both outputs are also run with failing
 * allocations: the listing must carry on, the dump must return an error or succeed without
 * leaking.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "testing/alloc_hook.h"
#include "plexura/dravik/tests/dravik_fixture.h"
#include "plexura/dravik/kernel/model/drv_cad.h"
#include "plexura/dravik/kernel/model/drv_session.h"
#include "quorvane/cad.h"
#include "quorvane/mesh.h"
#include "quorvane/mesh_file.h"

namespace {

using dravik_test::Context;

// Maps (u, v) to (u, v, 0) and leaves the derivatives unwritten. The working points below have z =
// 1 or 2 instead, so a z of 1 in the output shows that it came from those points and not from this
// surface.
int flat(const double uv[2], double xyz[3], double *, double *, double *, double *, double *, void *) {
  if (xyz) {
    xyz[0] = uv[0];
    xyz[1] = uv[1];
    xyz[2] = 0.0;
  }
  return 0;
}

// A working CAD of two faces and one free wire, laid out by hand:
//   face 1 (live): use 1 forward (3 points), use 2 removed, use 3 run
//     backwards by its CAD edge;
//   face 2 (removed): use 1 removed, use 2 degenerated, use 3 an isolated
//     point (no CAD edge).
// Point ids are 100 + 10 * face + use (start) and + 1 (end); uv point ids
// 200 + the same.
struct TwoFaces {
  Context c;
  drv_session *s = drv_session_new(c.context);
  quorvane_cad_t *model = quorvane_cad_new(c.context);
  drv_cad cad{};
  drv_face faces[2]{};
  drv_edge uses[2][3]{};
  std::vector<double> points[2][3];
  // These pointer tables and the links set in the constructor point into the object itself, so a
  // TwoFaces must not be copied or moved.
  void *face_items[2]{};
  void *use_items[2][3]{};
  drv_wire wire{};
  void *wire_items[1]{};
  // Four doubles a point: the curve parameter, then x, y, z. The middle point is (0, 0, 6) at 0.5.
  double wire_points[12] = {0, 0, 0, 5, 0.5, 0, 0, 6, 1, 0, 0, 7};

  TwoFaces() {
    cad.context = c.context;
    cad.session = s;
    cad.input_cad = model;
    cad.face_count = 2;
    cad.faces = {face_items, 2};
    cad.wire_count = 1;
    cad.wires = {wire_items, 1};
    wire.cad = &cad;
    wire.point_count = 3;
    wire.first = 0;
    wire.last = 2;
    wire.points = wire_points;
    wire.end_point_ids[0] = 901;
    wire.end_point_ids[1] = 902;
    wire_items[0] = &wire;
    for (int f = 0; f < 2; ++f) {
      quorvane_cad_face_t *cad_face = quorvane_cad_face_new(model, f + 1, flat, nullptr);
      quorvane_cad_face_set_tag(cad_face, 11 + f);
      faces[f].cad = &cad;
      faces[f].cad_face = cad_face;
      faces[f].edge_use_count = 3;
      faces[f].edge_uses = {use_items[f], 3};
      faces[f].id = f + 1;
      faces[f].flags = f == 1 ? DRV_FACE_REMOVED : 0u;
      face_items[f] = &faces[f];
      for (int i = 0; i < 3; ++i) {
        const bool isolated = f == 1 && i == 2;
        const int n = isolated ? 1 : (f == 0 && i == 0 ? 3 : 2);
        for (int k = 0; k < n; ++k) {
          const double u = f + 0.25 * i + 0.1 * k, v = 0.5 * k;
          // Six doubles a point: a leading value left at 0, then u, v, then x, y, z. The second
          // point of face 1, use 3 has u = 0 + 0.5 + 0.1 = 0.6, v = 0.5 and z = 1.
          points[f][i].insert(points[f][i].end(), {0.0, u, v, u, v, 1.0 + f});
        }
        drv_edge &e = uses[f][i];
        e.face = &faces[f];
        // The address is taken once the vector is full; adding points later could move its storage
        // and leave this pointer dangling.
        e.points = points[f][i].data();
        e.point_capacity = n;
        e.first = 0;
        e.last = n - 1;
        // Face 1, use 1 gives key 11, hence end points 111 and 112 and uv points 211 and 212. Use
        // 2 starts at 112 again, so neighbouring uses share an id.
        const int key = 10 * (f + 1) + i + 1;
        e.end_point_ids[0] = 100 + key;
        e.end_point_ids[1] = 101 + key;
        e.end_uv_points[0] = 200 + key;
        e.end_uv_points[1] = 201 + key;
        use_items[f][i] = &e;
        // An isolated point keeps the null cad_edge it was initialised with, which is how the
        // listing can tell it apart.
        if (isolated) continue;
        // The segment matches the first two points of the use. Use 1 of face 1 has a third point,
        // at (0.2, 1), that its CAD edge does not reach.
        const double uv0[2] = {u0(f, i), 0.0}, uv1[2] = {u0(f, i) + 0.1, 0.5};
        e.cad_edge = quorvane_cad_edge_new_segment(cad_face, key, uv0, uv1);
        quorvane_cad_edge_set_tag(e.cad_edge, 40 + key);
        quorvane_cad_edge_set_extremities(e.cad_edge, key, key + 1);
        quorvane_cad_edge_set_uv_extremities(e.cad_edge, 50 + key, 51 + key);
        quorvane_cad_edge_set_extremities_tag(e.cad_edge, 60 + key, 61 + key);
      }
    }
    quorvane_cad_edge_set_property(uses[0][0].cad_edge, 2);
    quorvane_cad_edge_set_orientation(uses[0][2].cad_edge, -1);
    uses[0][1].flags1 = DRV_EDGE_REMOVED;
    uses[1][0].flags1 = DRV_EDGE_REMOVED;
    uses[1][1].flags1 = DRV_EDGE_DEGENERATE;
  }
  static double u0(int f, int i) { return f + 0.25 * i; }
  ~TwoFaces() {
    // Both were made from the context, so they are deleted here, before the member c is destroyed.
    drv_session_delete(s);
    quorvane_cad_delete(model);
  }
};

TEST(DrvTraceCadEdges, ListsEveryEdgeUseAtTheHighestTraceLevel) {
  TwoFaces w;
  // One below the threshold: nothing at all may be recorded.
  w.s->tolerances.trace_level = 99;
  EXPECT_EQ(drv_trace_cad_edges(&w.cad), 0);
  EXPECT_TRUE(w.c.recorder.messages.empty());

  w.s->tolerances.trace_level = 100;
  EXPECT_EQ(drv_trace_cad_edges(&w.cad), 0);
  const std::vector<std::string> lines = dravik_test::texts(w.c.recorder);
  // Five of the six uses have a CAD edge, so 1 + 5 * 2 + 1 = 12. Removed and degenerated uses and
  // the removed face are listed too.
  ASSERT_EQ(lines.size(), 12u);  // header, 2 per CAD edge, 1 for the isolated point
  EXPECT_EQ(lines[0], "DCAD dump : \n");
  EXPECT_EQ(lines[1],
            " face 1 (tag 11) / edge 1 (id 11 tag 51 req (1,0) ) / ext 1 (id 11 - tag 71) - 61 : "
            "(0.000000e+00, 0.000000e+00, 1.000000e+00) \n");
  // The second end is the working use's last point, (0.2, 1, 1), and not the end of the CAD
  // segment at (0.1, 0.5).
  EXPECT_EQ(lines[2],
            " face 1 (tag 11) / edge 1 (id 11 tag 51 req (1,0) ) / ext 2 (id 12 - tag 72) - 62 : "
            "(2.000000e-01, 1.000000e+00, 1.000000e+00) \n");
  EXPECT_EQ(lines[11], "face 2 (tag 12) / edge 3 : fictive edge \n");
  for (const auto &m : w.c.recorder.messages) EXPECT_EQ(m.code, 0);

  // A line whose text cannot be allocated is replaced, and the listing goes on.
  w.c.recorder.messages.clear();
  qv_test::fail_allocation_after(0);
  drv_trace_cad_edges(&w.cad);
  ASSERT_EQ(w.c.recorder.messages.size(), 12u);
  // The header is the first text to be allocated, so the replacement takes its place and the count
  // stays at 12.
  EXPECT_EQ(w.c.recorder.messages[0].code, -1);
  EXPECT_EQ(w.c.recorder.messages[0].description, "Unable to allocate memmory for info message output !\n ");
  EXPECT_EQ(w.c.recorder.messages[11].description, "face 2 (tag 12) / edge 3 : fictive edge \n");
}

// A line mesh read back: vertex tags and edges with their tags.
struct LineMesh {
  std::vector<std::array<double, 3>> xyz;
  std::vector<int> vertex_tags;
  std::vector<std::array<int, 2>> edges;
  std::vector<int> edge_tags;
};

// Mesh entities are numbered from 1 and the vectors from 0, so vertex 5 of an edge is xyz[4]. An
// unreadable file fails the test and gives an empty mesh.
LineMesh read_lines(quorvane_context_t *context, const std::string &name) {
  LineMesh out;
  quorvane_mesh_t *m = quorvane_mesh_new_read_mesh(context, name.c_str());
  EXPECT_NE(m, nullptr) << name;
  if (!m) return out;
  int nv = 0, ne = 0;
  quorvane_mesh_get_vertex_count(m, &nv);
  quorvane_mesh_get_edge_count(m, &ne);
  for (int i = 1; i <= nv; ++i) {
    std::array<double, 3> p{};
    int tag = 0;
    quorvane_mesh_get_vertex_coordinates(m, i, p.data());
    quorvane_mesh_get_vertex_tag(m, i, &tag);
    out.xyz.push_back(p);
    out.vertex_tags.push_back(tag);
  }
  for (int i = 1; i <= ne; ++i) {
    std::array<int, 2> v{};
    int tag = 0;
    quorvane_mesh_get_edge_vertices(m, i, v.data());
    quorvane_mesh_get_edge_tag(m, i, &tag);
    out.edges.push_back(v);
    out.edge_tags.push_back(tag);
  }
  quorvane_mesh_delete(m);
  return out;
}

TEST(DrvCadDump, FaceWireAndModelFilesCarryTheWorkingNumbering) {
  TwoFaces w;
  std::filesystem::create_directory("out");
  ASSERT_EQ(drv_cad_dump(&w.cad, "out/b"), 0);
  std::vector<std::string> files;
  for (const auto &entry : std::filesystem::directory_iterator("out")) files.push_back(entry.path().string());
  // Directory iteration has no defined order. The whole content of the directory is compared, so
  // any stray file in it fails the test.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files,
            (std::vector<std::string>{"out/b.mesh", "out/b.uv.00001.mesh", "out/b.uv.00002.mesh",
                                      "out/b.w.00001.mesh", "out/b.xyz.00001.mesh", "out/b.xyz.00002.mesh"}));

  // Live face: uses 1 and 3; the backwards use 3 tags its edges -3.
  const LineMesh x1 = read_lines(w.c.context, "out/b.xyz.00001.mesh");
  // End points carry their point id and inner points 0. Use 2 is skipped, so vertex 4 is already
  // the start of use 3.
  EXPECT_EQ(x1.vertex_tags, (std::vector<int>{111, 0, 112, 113, 114}));
  EXPECT_EQ(x1.edges, (std::vector<std::array<int, 2>>{{1, 2}, {2, 3}, {4, 5}}));
  EXPECT_EQ(x1.edge_tags, (std::vector<int>{1, 1, -3}));
  EXPECT_EQ(x1.xyz[4], (std::array<double, 3>{0.6, 0.5, 1.0}));
  const LineMesh u1 = read_lines(w.c.context, "out/b.uv.00001.mesh");
  EXPECT_EQ(u1.vertex_tags, (std::vector<int>{211, 0, 212, 213, 214}));
  EXPECT_EQ(u1.edge_tags, x1.edge_tags);
  // The uv files hold (u, v, 0), with the same vertices and edges as the xyz files.
  EXPECT_EQ(u1.xyz[4], (std::array<double, 3>{0.6, 0.5, 0.0}));

  // Removed face: every use, its removed one tagged 0; a single point takes
  // the end values.
  const LineMesh x2 = read_lines(w.c.context, "out/b.xyz.00002.mesh");
  // Point 122 appears twice because each use writes its own vertices, even where ids are shared.
  // The isolated point is both first and last of its use and gets 124, not 123.
  EXPECT_EQ(x2.vertex_tags, (std::vector<int>{121, 122, 122, 123, 124}));
  // The isolated point adds a vertex but no edge, so two tags remain for three uses.
  EXPECT_EQ(x2.edge_tags, (std::vector<int>{0, 2}));

  const LineMesh wire = read_lines(w.c.context, "out/b.w.00001.mesh");
  EXPECT_EQ(wire.vertex_tags, (std::vector<int>{901, 0, 902}));
  EXPECT_EQ(wire.edge_tags, (std::vector<int>{1, 1}));
  EXPECT_EQ(wire.xyz[1], (std::array<double, 3>{0.0, 0.0, 6.0}));

  // The model: live, non-degenerated uses only, tagged by face.
  const LineMesh model = read_lines(w.c.context, "out/b.mesh");
  EXPECT_EQ(model.xyz.size(), 6u);
  EXPECT_EQ(model.vertex_tags, std::vector<int>(6, 0));
  EXPECT_EQ(model.edges, (std::vector<std::array<int, 2>>{{1, 2}, {2, 3}, {4, 5}}));
  // The tag is the face number here, without the minus sign that use 3 has in the face's own file.
  EXPECT_EQ(model.edge_tags, (std::vector<int>{1, 1, 1}));
}

TEST(DrvCadDump, AllocationFailureGivesMinusFiveWithoutLeaks) {
  TwoFaces w;
  std::filesystem::create_directory("out");
  int status = 0;
  const int failures = qv_test::for_each_allocation_failure(
      [&] {
        status = drv_cad_dump(&w.cad, "out/b");
        if (qv_test::allocation_failed()) {
          // A failed allocation may still end in 0, but no status other than -5 is accepted
          // besides it.
          EXPECT_TRUE(status == -5 || status == 0);
        }
      },
      [] {});
  // Guards against a loop that never reached the dump's allocations. The status checked next is
  // that of the last run, which nothing made fail.
  EXPECT_GT(failures, 3);
  EXPECT_EQ(status, 0);
}

}  // namespace
