// The exchange record into the decimation tool's mesh and back.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/support/qv_memory.h"
#include "plexura/kernel/ondrel_m/ondrel_belgrun.h"
#include "plexura/kernel/pondrake_m/pondrake.h"
#include "plexura/tests/kernel/xoqms_m/xoshare_fixture.h"
#include "testing/alloc_hook.h"

namespace {

// An empty vector gives null instead of a zero-length block. Each array made here goes into a
// field of b, which pxr_belgrun_free_arrays releases.
template <class T>
T *copy(const std::vector<T> &v) {
  if (v.empty()) return nullptr;
  T *p = qv::alloc_array<T>(static_cast<long long>(v.size()));
  for (std::size_t k = 0; k < v.size(); ++k) p[k] = v[k];
  return p;
}

// The input record b, the mesh and the tool's settings live in the fixture; w only borrows the
// addresses of the last two.
struct PondrakeExchange : xoshare_test::Shared {
  pondrake_mesh mesh{};
  pondrake_work env{};
  belgrun b{};

  void SetUp() override {
    Shared::SetUp();
    pdk_set_defaults(&env);
    // Set after pdk_set_defaults, which could otherwise overwrite these two choices.
    env.file_mode = 0;
    env.log = nullptr;
    w->pmsh = &mesh;
    w->penv = &env;
  }
  void TearDown() override {
    pxr_belgrun_free_arrays(&b);
    pdk_free(&mesh);
    // Cleared before the shared teardown, so that it finds no pointer into this fixture.
    w->pmsh = nullptr;
    w->penv = nullptr;
    Shared::TearDown();
  }

  // A closed tetrahedron, outward, tagged by face, with one normal per
  // corner (its face's) unless `normals` is false.
  void tetrahedron(bool normals) {
    const std::vector<double> xyz = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    // Node numbers start at 1. Triangle 1 is (1, 3, 2), whose winding gives the normal (0, 0, -1),
    // away from node 4.
    const std::vector<int> tris = {1, 3, 2, 1, 2, 4, 1, 4, 3, 2, 3, 4};
    b.number_of_nodes = 4;
    b.node_xyz = copy(xyz);
    b.node_references = copy(std::vector<int>{7, 0, 0, 9});
    b.number_of_elements = 4;
    b.number_of_element_vertices = 12;
    b.element_vertices = copy(tris);
    b.element_references = copy(std::vector<int>{1, 2, 3, 4});
    // Offsets into element_vertices with one closing entry: triangle t owns entries from [t - 1]
    // up to, not including, [t].
    b.element_indices = copy(std::vector<int>{0, 3, 6, 9, 12});
    const double bbox[6] = {0, 1, 0, 1, 0, 1};
    for (int k = 0; k < 6; ++k) b.bounding_box[k] = bbox[k];
    b.SizeMap = copy(std::vector<double>{0.5, 0.5, 0.5, 0.5});
    b.number_of_sizes = 4;
    if (!normals) return;
    std::vector<double> n;
    std::vector<int> corners;
    for (int t = 0; t < 4; ++t) {
      // Shifts the 1-based node number to its coordinates: node 4 starts at xyz[9].
      const double *a = &xyz[3 * (tris[3 * t] - 1)], *p = &xyz[3 * (tris[3 * t + 1] - 1)],
                   *q = &xyz[3 * (tris[3 * t + 2] - 1)];
      const double u[3] = {p[0] - a[0], p[1] - a[1], p[2] - a[2]}, v[3] = {q[0] - a[0], q[1] - a[1], q[2] - a[2]};
      // Cross product of the two sides leaving the first corner, so the winding decides its
      // direction. The slanted face (2, 3, 4) gives (1, 1, 1), scaled below by its length, the
      // square root of 3.
      double c[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
      const double l = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
      for (int k = 0; k < 3; ++k) {
        for (double x : c) n.push_back(x / l);
        // Taken after the push, the size gives the 1-based number of the normal just added: 1 for
        // the first corner, 12 for the last.
        corners.push_back(static_cast<int>(n.size() / 3));
      }
    }
    b.number_of_normals = 12;
    b.normal_xyz = copy(n);
    b.number_of_element_normals = 12;
    b.element_normals = copy(corners);
  }
};

TEST_F(PondrakeExchange, ARecordWithoutNormalsOrTagsConverts) {
  tetrahedron(false);
  w->xos_glo.counts.triangles = 4;
  w->xo2d.verb = 0;
  belgrun_to_pondrake(w, &b);
  ASSERT_EQ(w->error.status, 0) << w->error.text;
  EXPECT_TRUE(said("belgrun_to_pondrake: 0 normals for 4 triangles => normals are ignored\n")) << text();
  ASSERT_EQ(mesh.nv, 4);
  ASSERT_EQ(mesh.ns, 4);
  for (int t = 1; t <= 4; ++t)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(mesh.sx[t].nrm[k], 0);
  // Mesh tables count from 1 but corners from 0: triangle 2 is (1, 2, 4), so its corner 2 is node
  // 4.
  EXPECT_EQ(mesh.sx[2].v[2], 4);
  EXPECT_EQ(mesh.sx[3].ref, 3);
  EXPECT_EQ(mesh.vx[4].ref, 9);
  EXPECT_EQ(mesh.vx[1].h, 0.5);
  EXPECT_EQ(mesh.ngy, 0);
  // No tags: counts 0, one-entry tables all the same.
  EXPECT_EQ(mesh.tg.nv, 0);
  EXPECT_NE(mesh.tg.v, nullptr);
  EXPECT_EQ(mesh.tg.ne, 0);
  EXPECT_NE(mesh.tg.e, nullptr);
  EXPECT_EQ(mesh.bb_in[3], 1);
}

// The cases cover a repeated node, a number below 1, one past the 4 nodes and one past the 12
// normals. Entry 7 of element_normals lies in triangle 7 / 3 + 1 = 3 at corner 7 % 3 + 1 = 2,
// which the message reports as 3/4 and 2/3.
TEST_F(PondrakeExchange, InvalidTrianglesAndNormalsStopTheConversion) {
  struct Case {
    int corner;  // entry of element_vertices (or, past 11, of element_normals) replaced
    int value;
    const char *text;
  } cases[] = {
      {0, 3, "triangle 1 is not valid\n"},  // (3, 3, 2)
      {4, 0, "triangle 2 is not valid\n"},
      {8, 5, "triangle 3 is not valid\n"},
      {12 + 7, 13, "normal is not valid: triangle 3/4 j 2/3 l 13 number_of_normals 12\n"},
  };
  for (const Case &c : cases) {
    // The last round's arrays and mesh are released before the structs are overwritten, or their
    // pointers would be lost. The error is reset too, so the status checked belongs to this case.
    pxr_belgrun_free_arrays(&b);
    pdk_free(&mesh);
    mesh = pondrake_mesh{};
    b = belgrun{};
    w->error = {};
    tetrahedron(true);
    if (c.corner < 12)
      b.element_vertices[c.corner] = c.value;
    else
      b.element_normals[c.corner - 12] = c.value;
    w->xos_glo.counts.triangles = 4;
    belgrun_to_pondrake(w, &b);
    EXPECT_EQ(w->error.status, 4) << c.text;
    EXPECT_STREQ(w->error.text, c.text);
  }
}

// Through the tool (its reducing stages still stubs) and back: the same
// closed surface, its corner tags, one unmeshed pair once the run failed.
TEST_F(PondrakeExchange, ThroughTheToolAndBack) {
  tetrahedron(true);
  // Two entries per vertex; the last of node 4's pair, 9, is looked for again after the round
  // trip.
  b.VerticesTags = copy(std::vector<int>{1, 7, 0, 0, 0, 0, 1, 9});
  b.number_of_vertices_tags = 4;
  b.EdgesTags = copy(std::vector<int>{1, 4, 3});
  b.number_of_edges_tags = 1;
  w->xos_glo.counts.triangles = 4;
  env.ondrel = 2;
  env.normals_given = 1;
  // Both settings are in env before this call, and the mesh is prepared before the record is
  // converted into it.
  pdk_prepare(&mesh, &env);
  belgrun_to_pondrake(w, &b);
  ASSERT_EQ(w->error.status, 0) << w->error.text;
  // With the input arrays gone, the arrays checked below must have been rebuilt from the mesh.
  pxr_belgrun_free_arrays(&b);
  pondrake_s(&mesh, &env, w);
  ASSERT_EQ(env.status, 0) << env.msg;
  pondrake_to_belgrun(w, &b);
  ASSERT_EQ(w->error.status, 0) << w->error.text;
  EXPECT_EQ(b.number_of_nodes, 4);
  ASSERT_EQ(b.number_of_elements, 4);
  EXPECT_EQ(b.number_of_unmeshed, 0);
  EXPECT_EQ(b.number_of_patches, 0);
  ASSERT_NE(b.element_patchindices, nullptr);
  EXPECT_EQ(b.element_indices[4], 12);
  // Every side shared by two triangles running opposite ways.
  int opposite = 0;
  for (int s = 0; s < 4; ++s)
    for (int t = 0; t < 4; ++t)
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
          opposite += s != t && b.element_vertices[3 * s + i] == b.element_vertices[3 * t + (j + 1) % 3] &&
                      b.element_vertices[3 * s + (i + 1) % 3] == b.element_vertices[3 * t + j];
  // A tetrahedron has 6 edges, and each is counted once from either triangle, hence 12.
  EXPECT_EQ(opposite, 12);
  EXPECT_EQ(b.number_of_vertices_tags, 4);
  EXPECT_EQ(b.VerticesTags[7], 9);
  ASSERT_EQ(b.number_of_edges_tags, 1);  // kept at ondrel 2
  EXPECT_EQ(b.EdgesTags[2], 3);
  EXPECT_EQ(b.number_of_element_normals, 12);
  // Corners may share a normal, but four faces with different directions need at least four.
  EXPECT_GE(b.number_of_normals, 4);
  ASSERT_EQ(b.number_of_average_normals, 4);
  // Vertex 1's mean normal points away from the solid.
  const double *a = b.AverageNormals;
  // The three faces at the origin have normals along -x, -y and -z; an equal-weight mean has
  // components of about -0.577 and a sum near -1.73.
  EXPECT_LT(a[0] + a[1] + a[2], 0);
  EXPECT_NEAR(a[0] * a[0] + a[1] * a[1] + a[2] * a[2], 1, 1e-12);
  EXPECT_EQ(b.SizeMap[3], 0.5);

  pxr_belgrun_free_arrays(&b);
  pxr_belgrun_free_arrays(&b);  // harmless
  // A failed run is imitated by setting the status by hand while the mesh is still loaded; the 5
  // comes back as the second entry of the pair.
  env.status = 5;
  pondrake_to_belgrun(w, &b);
  ASSERT_EQ(b.number_of_unmeshed, 1);
  EXPECT_EQ(b.unmeshed[0], 1);
  EXPECT_EQ(b.unmeshed[1], 5);
}

}  // namespace

namespace {

// Each allocation of the two conversions and the tool's run failing in
// turn: status 2 in the error record or the tool's, and nothing kept.
TEST_F(PondrakeExchange, EachAllocationFailingReleasesEverything) {
  const int failures = qv_test::for_each_allocation_failure(
      [&] {
        {
          // Building the input is kept out of the injected failures, since copy writes through its
          // pointer untested. The hold ends with this block, before pdk_prepare.
          qv_test::allocation_failures_held held;
          tetrahedron(true);
          env.ondrel = 2;
          env.normals_given = 1;
          w->xos_glo.counts.triangles = 4;
        }
        pdk_prepare(&mesh, &env);
        // The tool reports through env.status and the conversions through w->error, so each step
        // checks its own record and stops there.
        if (env.status != 0) {
          EXPECT_EQ(env.status, 2);
          return;
        }
        belgrun_to_pondrake(w, &b);
        // Released before the status is looked at, so the input goes on both paths.
        pxr_belgrun_free_arrays(&b);
        if (w->error.status != 0) {
          EXPECT_EQ(w->error.status, 2) << w->error.text;
          return;
        }
        pondrake_s(&mesh, &env, w);
        if (env.status != 0) {
          EXPECT_EQ(env.status, 2) << env.msg;
          return;
        }
        pondrake_to_belgrun(w, &b);
        if (w->error.status != 0) {
          EXPECT_EQ(w->error.status, 2) << w->error.text;
          return;
        }
        EXPECT_EQ(b.number_of_elements, 4);
      },
      [&] {
        // Runs between attempts: free first, then zero the structs, then repeat the choices made
        // in SetUp. The pointers in w stay valid because mesh and env keep their addresses.
        pxr_belgrun_free_arrays(&b);
        pdk_free(&mesh);
        b = belgrun{};
        mesh = pondrake_mesh{};
        pdk_set_defaults(&env);
        env.file_mode = 0;
        env.log = nullptr;
        w->error = {};
        recorder.messages.clear();
      });
  // Guards against a loop that passes only because hardly any allocation was made to fail.
  EXPECT_GT(failures, 10);
}

}  // namespace
