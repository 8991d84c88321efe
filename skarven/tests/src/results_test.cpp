// A finished subdomain read out: the exported mesh, the global-number
// lists, the live view of the kernel and the numbering files.

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "quorvane/alloc.h"
#include "quorvane/context.h"
#include "quorvane/mesh.h"
#include "skarven/src/skv_results.h"
#include "testing/message_recorder.h"

namespace {

// Fills a number table from a list. It overwrites t.items without freeing it, so t must be empty
// before. One int more than needed is allocated, so an empty list still asks for a block of
// non-zero size.
void table(skv_number_table &t, std::initializer_list<int> items) {
  t.count = static_cast<int>(items.size());
  t.items = static_cast<int *>(quorvane_calloc(items.size() + 1, sizeof(int)));
  int i = 0;
  for (int x : items) t.items[i++] = x;
}

// Builds by hand the record that a finished run would leave, small enough for each expected value
// to be worked out on paper. The tests then read it through the exported mesh, the number lists,
// the live view and the files.
struct ResultsTest : ::testing::Test {
  quorvane_context_t *context = nullptr;
  skv_session *session = nullptr;
  skv_subdomain *record = nullptr;
  qv_test::MessageRecorder recorder;

  // One tetrahedron in a frame of scale 2 and shift 1, with a face and an
  // edge, some of their tags and numbers.
  void SetUp() override {
    context = quorvane_context_new();
    recorder.install(context);
    quorvane_context_set_banner(context, 0);
    session = quorvane_skarven_session_new(context);
    record = skv_subdomain_new(session);
    ASSERT_NE(record, nullptr);
    skv_kernel *k = record->kernel;
    // Makes room before the accessors below write into the kernel's arrays; the counts nv, nt, nf
    // and ne are set by hand once these are filled.
    ASSERT_EQ(skv_reallocate(k, 4, 4, 1, 1, 1), 0);
    const double user[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int a = 0; a < 3; ++a) {
      // A stored coordinate is scale * user + shift, so user 0 is kept as 1 and user 1 as 3.
      // Readers have to undo this, giving (3 - 1) / 2 = 1.
      k->coef[2 * a] = 2;
      k->coef[2 * a + 1] = 1;
    }
    for (int v = 1; v <= 4; ++v)
      for (int a = 0; a < 3; ++a) skv_coords_of(k, v)[a] = 2 * user[v - 1][a] + 1;
    const int tv[4] = {1, 2, 3, 4}, f[3] = {1, 3, 2}, e[2] = {1, 2};
    std::copy(tv, tv + 4, skv_tetra_of(k, 1));
    std::copy(f, f + 3, skv_face_of(k, 1));
    std::copy(e, e + 2, skv_edge_of(k, 1));
    k->nv = 4;
    k->nt = k->nf = k->ne = 1;
    // Deliberately partial: two tags for four vertices, and no numbers for the edge and the face,
    // so the readers meet short and empty tables.
    table(record->vertex_tags, {7, 8});
    table(record->tetra_tags, {5});
    table(record->vertex_global, {11, 12, 13, 14});
    table(record->tetra_global, {21});
  }
  void TearDown() override {
    // Reverse order of creation: the record belongs to the session, and the session to the
    // context.
    skv_subdomain_delete(record);
    quorvane_skarven_session_delete(session);
    quorvane_context_delete(context);
  }
};

TEST_F(ResultsTest, ExportedMeshAndNumberLists) {
  quorvane_mesh_t *mesh = nullptr;
  ASSERT_EQ(skv_export_subdomain_mesh(record, &mesh), 0);
  int n = 0;
  quorvane_mesh_get_vertex_count(mesh, &n);
  EXPECT_EQ(n, 4);
  double xyz[3];
  quorvane_mesh_get_vertex_coordinates(mesh, 2, xyz);
  EXPECT_EQ(xyz[0], 1.0);
  EXPECT_EQ(xyz[1], 0.0);
  int tag = -1;
  quorvane_mesh_get_vertex_tag(mesh, 2, &tag);
  EXPECT_EQ(tag, 8);
  quorvane_mesh_get_vertex_tag(mesh, 3, &tag);
  EXPECT_EQ(tag, 0);  // beyond the tag table
  quorvane_mesh_get_tetrahedron_tag(mesh, 1, &tag);
  EXPECT_EQ(tag, 5);
  int v[4];
  quorvane_mesh_get_triangle_vertices(mesh, 1, v);
  // The face was stored as 1, 3, 2, so a 3 here shows that the corner order is kept.
  EXPECT_EQ(v[1], 3);
  quorvane_mesh_delete(mesh);

  qv::int_array *list = nullptr;
  ASSERT_EQ(skv_copy_vertex_global(record, &list), 0);
  ASSERT_EQ(list->count, 4);
  EXPECT_EQ(list->items[1], 12);  // mesh vertex 2
  // Each list is the caller's, and is freed before the pointer is used for the next one.
  qv::int_array_free(list);
  ASSERT_EQ(skv_copy_edge_global(record, &list), 0);  // an empty table
  EXPECT_EQ(list->count, 0);
  EXPECT_GE(list->capacity, 1);
  qv::int_array_free(list);
}

TEST_F(ResultsTest, ViewReadsTheKernel) {
  quorvane_mesh_t *view = nullptr, *second = nullptr;
  ASSERT_EQ(skv_make_mesh_view(record, &view), 0);
  // A record has one view at a time; a second request is refused until the first is deleted.
  EXPECT_EQ(skv_make_mesh_view(record, &second), -1);
  int n = 0, v[4], tag = -1;
  double xyz[3];
  EXPECT_EQ(quorvane_mesh_get_tetrahedron_count(view, &n), 0);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(quorvane_mesh_get_tetrahedron_vertices(view, 1, v), 0);
  EXPECT_EQ(v[3], 4);
  EXPECT_EQ(quorvane_mesh_get_tetrahedron_tag(view, 1, &tag), 0);
  EXPECT_EQ(tag, 5);
  EXPECT_EQ(quorvane_mesh_get_vertex_coordinates(view, 4, xyz), 0);
  EXPECT_EQ(xyz[2], 1.0);
  EXPECT_EQ(quorvane_mesh_get_edge_vertices(view, 1, v), 0);
  EXPECT_EQ(v[1], 2);
  EXPECT_EQ(quorvane_mesh_get_triangle_count(view, &n), 0);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(quorvane_mesh_get_vertex_tag(view, 1, &tag), 0);
  // The view gives 0 although the table holds 7 for vertex 1. Vertex tags are read from the
  // exported mesh; the tetrahedron's tag does come through the view.
  EXPECT_EQ(tag, 0);
  EXPECT_NE(quorvane_mesh_get_vertex_coordinates(view, 5, xyz), 0);  // beyond the kernel
  quorvane_mesh_t *foreign = quorvane_mesh_new_in_memory(context);
  // A mesh that is not this record's view is refused and left to the caller, who deletes it below.
  EXPECT_EQ(skv_delete_mesh_view(record, foreign), -1);
  EXPECT_EQ(skv_delete_mesh_view(record, view), 0);
  EXPECT_EQ(record->view, nullptr);
  quorvane_mesh_delete(foreign);
  ASSERT_EQ(skv_make_mesh_view(record, &view), 0);  // freed with the record
}

// Gives an empty string for a file that cannot be opened.
std::string file_text(const std::string &path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(ResultsTest, NumberingFiles) {
  // An array and not a pointer to a literal, because mkdtemp writes the final name into it.
  char pattern[] = "/tmp/skv-numbering-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  const std::string base = dir + "/sd3";
  ASSERT_EQ(skv_write_numbering_files(record, base.c_str()), 0);
  // Compared whole, spaces included: a space follows each number, and an empty table still leaves
  // a blank line.
  EXPECT_EQ(file_text(base + ".glo"),
            "<?xml version='1.0'?>\n<kestrom_glo>\n<version>1.0</version>\n"
            "<vertices count='4'>\n11 12 13 14 \n</vertices>\n"
            "<edges count='0'>\n\n</edges>\n"
            "<faces count='0'>\n\n</faces>\n"
            "<elements count='1'>\n21 \n</elements>\n"
            "</kestrom_glo>\n");
  EXPECT_EQ(file_text(base + ".msg"),
            "<?xml version='1.0'?>\n<kestrom_msg>\n<version>1.0</version>\n<neighbours count='0'>\n"
            "</neighbours>\n</kestrom_msg>\n");
  EXPECT_EQ(skv_write_numbering_files(record, (dir + "/missing/sd").c_str()), -1);
  // rmdir removes only an empty directory, so both files go first.
  unlink((base + ".glo").c_str());
  unlink((base + ".msg").c_str());
  rmdir(dir.c_str());
}

}  // namespace
