/*
 * Drives the mesh readers and writers from end to end and compares what comes back with what went
 * in. A mesh is built or read, written and read again, and both are turned into a Snapshot through
 * the public getters for expect_same to compare. Context gathers the messages sent on the way,
 * whose codes and texts are checked to the letter. Some tests look below the mesh reader, with
 * kwfile_* or at raw bytes. Later ones watch the folder itself: which paths are refused, what
 * survives a failed write, and that no temporary stays behind.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <array>
#include <cctype>
#include <clocale>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testing/alloc_hook.h"
#include "testing/capture.h"
#include "core/tests/kuhn_cube.h"
#include "core/src/files/kwfile.h"
#include "common/support/output_path.h"
#include "core/tests/kwfile_bytes.h"
#include "testing/message_recorder.h"
#include "testing/decimal_comma.h"
#include "quorvane.h"
#include "quorvane/unfinished_files.h"

using qv_test::MessageRecorder;
using qv_test::read_file;

namespace {

// Fixtures come from the source tree, while the files the tests write go under relative names into
// the working folder.
const std::string kData = std::string(QV_SOURCE_DIR) + "/core/tests/data/mesh/";

void save_text(const std::string &path, const std::string &text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Everything the mesh files carry, read through the accessors.
struct Snapshot {
  int dimension = 0;
  std::vector<std::array<double, 3>> xyz, vertex_normals;
  std::vector<std::array<int, 3>> vertex_flags;  // tag, required, corner
  struct Elements {
    // With c corners, the tag is at index c, the required flag at c + 1, the code at c + 2 and the
    // extra vertices from c + 3 on. A quadratic triangle thus has 3 + 3 + 3 = 9 entries and a
    // linear one 6.
    std::vector<std::vector<int>> items;  // vertices, tag, required, extra code, extra vertices
  };
  std::map<std::string, Elements> kinds;
  std::vector<int> ridges;
  // One flat list in a fixed order: two per edge, then three per triangle, then four per
  // quadrangle. The mixed mesh below gives 4 * 2 + 5 * 3 + 2 * 4 = 31 of them.
  std::vector<std::array<double, 3>> corner_vectors;  // edge tangents, triangle and quadrangle normals
  std::vector<std::array<int, 4>> subdomains;
};

// One body serves all element kinds: the five getters come in as arguments and differ in nothing
// but the kind they read. The count and the vertices must be readable; the results of the other
// getters are not looked at, and what they do not write stays 0. EXPECT is used because ASSERT
// cannot leave a function that returns a value.
template <class GetCount, class GetVertices, class GetTag, class GetRequired, class GetExtra>
Snapshot::Elements elements(quorvane_mesh_t *m, int corners, GetCount count, GetVertices vertices, GetTag tag,
                            GetRequired required, GetExtra extra) {
  Snapshot::Elements e;
  int n = 0;
  EXPECT_EQ(count(m, &n), 0);
  for (int i = 1; i <= n; ++i) {
    std::vector<int> item(static_cast<std::size_t>(corners) + 3, 0);
    EXPECT_EQ(vertices(m, i, item.data()), 0);
    tag(m, i, &item[corners]);
    required(m, i, &item[corners + 1]);
    // The number of extra vertices is the code modulo 1000, so 999 at most, and the list has room
    // for them.
    int list[1000] = {};
    extra(m, i, &item[corners + 2], list);
    // Code 2003 appends three vertices and code 2000 none. Without the cut the unused zeros of the
    // list would be compared too.
    item.insert(item.end(), list, list + item[corners + 2] % 1000);
    e.items.push_back(item);
  }
  return e;
}

// Pastes the kind into the names of the five getters. It uses a variable m of the calling
// function, so it works where the mesh goes by that name.
#define QV_ELEMENTS(kind, corners)                                                            \
  elements(m, corners, quorvane_mesh_get_##kind##_count, quorvane_mesh_get_##kind##_vertices, \
           quorvane_mesh_get_##kind##_tag, quorvane_mesh_get_##kind##_required_property,      \
           quorvane_mesh_get_##kind##_extra_vertices)

// The mesh API counts from 1 and the vectors here from 0: vertex i is found at xyz[i - 1]. Tests
// that follow element vertices back to coordinates subtract the 1 themselves.
Snapshot snapshot(quorvane_mesh_t *m) {
  Snapshot s;
  quorvane_mesh_get_dimension(m, &s.dimension);
  int nv = 0;
  quorvane_mesh_get_vertex_count(m, &nv);
  for (int i = 1; i <= nv; ++i) {
    std::array<double, 3> p{}, n{};
    std::array<int, 3> f{};
    quorvane_mesh_get_vertex_coordinates(m, i, p.data());
    quorvane_mesh_get_vertex_normal_coordinates(m, i, n.data());
    quorvane_mesh_get_vertex_tag(m, i, &f[0]);
    quorvane_mesh_get_vertex_required_property(m, i, &f[1]);
    quorvane_mesh_get_vertex_corner_property(m, i, &f[2]);
    s.xyz.push_back(p);
    s.vertex_normals.push_back(n);
    s.vertex_flags.push_back(f);
  }
  s.kinds["edge"] = QV_ELEMENTS(edge, 2);
  s.kinds["triangle"] = QV_ELEMENTS(triangle, 3);
  s.kinds["quadrangle"] = QV_ELEMENTS(quadrangle, 4);
  s.kinds["tetrahedron"] = QV_ELEMENTS(tetrahedron, 4);
  s.kinds["hexahedron"] = QV_ELEMENTS(hexahedron, 8);
  s.kinds["pyramid"] = QV_ELEMENTS(pyramid, 5);
  s.kinds["prism"] = QV_ELEMENTS(prism, 6);
  // The loops from here on take their lengths from the kinds filled above. If they came first,
  // operator[] would create an empty entry and they would run zero times without a word.
  const int ne = static_cast<int>(s.kinds["edge"].items.size());
  for (int i = 1; i <= ne; ++i) {
    int ridge = 0;
    quorvane_mesh_get_edge_ridge_property(m, i, &ridge);
    s.ridges.push_back(ridge);
    for (int c = 1; c <= 2; ++c) {
      std::array<double, 3> t{};
      quorvane_mesh_get_edge_vertex_tangent_coordinates(m, i, c, t.data());
      s.corner_vectors.push_back(t);
    }
  }
  for (int i = 1; i <= static_cast<int>(s.kinds["triangle"].items.size()); ++i) {
    for (int c = 1; c <= 3; ++c) {
      std::array<double, 3> t{};
      quorvane_mesh_get_triangle_vertex_normal_coordinates(m, i, c, t.data());
      s.corner_vectors.push_back(t);
    }
  }
  for (int i = 1; i <= static_cast<int>(s.kinds["quadrangle"].items.size()); ++i) {
    for (int c = 1; c <= 4; ++c) {
      std::array<double, 3> t{};
      quorvane_mesh_get_quadrangle_vertex_normal_coordinates(m, i, c, t.data());
      s.corner_vectors.push_back(t);
    }
  }
  int ns = 0;
  quorvane_mesh_get_subdomain_count(m, &ns);
  for (int i = 1; i <= ns; ++i) {
    std::array<int, 4> d{};
    quorvane_mesh_get_subdomain_description(m, i, &d[0], &d[1], &d[2], &d[3]);
    s.subdomains.push_back(d);
  }
  return s;
}

// The tolerance is relative for numbers above 1 in size and absolute below: with 1e-6, a value of
// 4 may be off by 4e-6 and one of 0.01 by 1e-6. A tolerance of 0 asks for equal numbers. The size
// check comes first, as the loop indexes both vectors by the length of a.
void expect_near(const std::vector<std::array<double, 3>> &a, const std::vector<std::array<double, 3>> &b,
                 double relative, const char *what) {
  ASSERT_EQ(a.size(), b.size()) << what;
  for (std::size_t i = 0; i < a.size(); ++i)
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(a[i][k], b[i][k], relative * std::max(1.0, std::fabs(b[i][k]))) << what << " " << i;
}

// The second snapshot is the expected one, as its kinds are walked and its values set the
// tolerance. The tolerance applies to reals; tags, flags, vertices and subdomains must match
// exactly and in the same order.
void expect_same(const Snapshot &a, const Snapshot &b, double relative) {
  EXPECT_EQ(a.dimension, b.dimension);
  expect_near(a.xyz, b.xyz, relative, "coordinates");
  expect_near(a.vertex_normals, b.vertex_normals, relative, "vertex normals");
  expect_near(a.corner_vectors, b.corner_vectors, relative, "tangents and corner normals");
  EXPECT_EQ(a.vertex_flags, b.vertex_flags);
  for (const auto &[kind, e] : b.kinds) EXPECT_EQ(a.kinds.at(kind).items, e.items) << kind;
  EXPECT_EQ(a.ridges, b.ridges);
  EXPECT_EQ(a.subdomains, b.subdomains);
}

// The context is created first, then the recorder is hooked into it. The destructor's body deletes
// the context before the recorder member goes, so the callback never points to a recorder that is
// gone. The struct must not be copied, since two destructors would delete the same context.
struct Context {
  quorvane_context_t *context = quorvane_context_new();
  MessageRecorder recorder;
  Context() { recorder.install(context); }
  ~Context() { quorvane_context_delete(context); }
  std::vector<int> codes() const {
    std::vector<int> c;
    for (const auto &m : recorder.messages) c.push_back(m.code);
    return c;
  }
};

// A mixed mesh of every kind: a unit box cut into six tetrahedra with
// quadratic ones among them, its boundary as triangles and quadrangles, a
// hexahedron, a pyramid and a prism on top, edges with tangents, required
// entities, normals and subdomains. Quadratic elements come last in their
// kind, so both layouts keep the numbering.
quorvane_mesh_t *mixed_mesh(quorvane_context_t *context) {
  quorvane_mesh_t *m = quorvane_mesh_new_in_memory(context);
  const int nv = 40;
  quorvane_mesh_set_vertex_count(m, nv);
  for (int i = 1; i <= nv; ++i) {
    // Most of these values have no short decimal form, so a writer that drops digits would be
    // found out.
    const double xyz[3] = {0.1 * i, std::sin(i) / 3, 1.0 / (i + 2)};
    quorvane_mesh_set_vertex_coordinates(m, i, xyz);
    const int tag = i % 4, one = 1;
    quorvane_mesh_set_vertex_tag(m, i, &tag);
    // Vertices 5, 10 and so on to 40 are required, and 7, 14, 21, 28 and 35 are corners. Vertex 35
    // is both, which shows that the two flags do not replace each other.
    if (i % 5 == 0) quorvane_mesh_set_vertex_required_property(m, i, &one);
    if (i % 7 == 0) quorvane_mesh_set_vertex_corner_property(m, i, &one);
  }
  const int one = 1;
  // Consecutive vertex numbers: extras(31, 3) is 31, 32, 33. The temporary vector lives until the
  // call it is passed to has returned, so data() is valid there, but must not be kept longer.
  auto extras = [](int first, int n) {
    std::vector<int> v;
    for (int k = 0; k < n; ++k) v.push_back(first + k);
    return v;
  };
  quorvane_mesh_set_edge_count(m, 4);
  for (int i = 1; i <= 4; ++i) {
    const int v[2] = {i, i + 1}, tag = 10 + i;
    quorvane_mesh_set_edge_vertices(m, i, v);
    quorvane_mesh_set_edge_tag(m, i, &tag);
    const double t1[3] = {1, 0, 0}, t2[3] = {0, 1.0 / 3, 0};
    quorvane_mesh_set_edge_vertex_tangent_coordinates(m, i, 1, t1);
    // Edge 2 gets no tangent at its second end, which leaves 4 + 3 = 7 links to tangents in the
    // file; the round trip test counts them.
    if (i != 2) quorvane_mesh_set_edge_vertex_tangent_coordinates(m, i, 2, t2);
  }
  quorvane_mesh_set_edge_required_property(m, 1, &one);
  quorvane_mesh_set_edge_ridge_property(m, 2, &one);
  quorvane_mesh_set_edge_ridge_property(m, 3, &one);
  // The thousands of a code tell the kind of element and the rest how many vertices follow: 1001
  // is an edge with one, 2003 a triangle with three, 3005 a quadrangle with five, 4006 a
  // tetrahedron with six.
  quorvane_mesh_set_edge_extra_vertices(m, 4, 1001, extras(30, 1).data());

  quorvane_mesh_set_triangle_count(m, 5);
  for (int i = 1; i <= 5; ++i) {
    // Negative tags, so that the sign has to survive as well.
    const int v[3] = {i, i + 1, i + 2}, tag = -i;
    quorvane_mesh_set_triangle_vertices(m, i, v);
    quorvane_mesh_set_triangle_tag(m, i, &tag);
  }
  quorvane_mesh_set_triangle_required_property(m, 2, &one);
  quorvane_mesh_set_triangle_extra_vertices(m, 4, 2003, extras(31, 3).data());
  quorvane_mesh_set_triangle_extra_vertices(m, 5, 2003, extras(34, 3).data());
  const double up[3] = {0, 0, 1}, tilted[3] = {0.6, 0, 0.8};
  // Five places carry a normal but there are three different vectors: up at a triangle corner and
  // at two vertices, tilted at a triangle corner, and side, set below, at a quadrangle corner. The
  // counts in the round trip test rest on this.
  quorvane_mesh_set_triangle_vertex_normal_coordinates(m, 1, 2, up);
  quorvane_mesh_set_triangle_vertex_normal_coordinates(m, 3, 3, tilted);
  quorvane_mesh_set_vertex_normal_coordinates(m, 2, up);  // shared with a triangle corner
  quorvane_mesh_set_vertex_normal_coordinates(m, 9, up);

  quorvane_mesh_set_quadrangle_count(m, 2);
  for (int i = 1; i <= 2; ++i) {
    const int v[4] = {i, i + 5, i + 6, i + 1}, tag = 20;
    quorvane_mesh_set_quadrangle_vertices(m, i, v);
    quorvane_mesh_set_quadrangle_tag(m, i, &tag);
  }
  quorvane_mesh_set_quadrangle_required_property(m, 1, &one);
  quorvane_mesh_set_quadrangle_extra_vertices(m, 2, 3005, extras(20, 5).data());
  const double side[3] = {-1, 0, 0};
  quorvane_mesh_set_quadrangle_vertex_normal_coordinates(m, 2, 4, side);

  quorvane_mesh_set_tetrahedron_count(m, 3);
  for (int i = 1; i <= 3; ++i) {
    const int v[4] = {i, i + 8, i + 9, i + 10}, tag = 3;
    quorvane_mesh_set_tetrahedron_vertices(m, i, v);
    quorvane_mesh_set_tetrahedron_tag(m, i, &tag);
  }
  quorvane_mesh_set_tetrahedron_extra_vertices(m, 3, 4006, extras(11, 6).data());

  const int hex[8] = {1, 2, 3, 4, 5, 6, 7, 8}, pyramid[5] = {9, 10, 11, 12, 13},
            prism[6] = {14, 15, 16, 17, 18, 19};
  const int tag = 8;
  quorvane_mesh_set_hexahedron_count(m, 1);
  quorvane_mesh_set_hexahedron_vertices(m, 1, hex);
  quorvane_mesh_set_hexahedron_tag(m, 1, &tag);
  quorvane_mesh_set_pyramid_count(m, 1);
  // The pyramid gets no tag, unlike its neighbours, so an unset tag is part of the comparison.
  quorvane_mesh_set_pyramid_vertices(m, 1, pyramid);
  quorvane_mesh_set_prism_count(m, 1);
  quorvane_mesh_set_prism_vertices(m, 1, prism);
  quorvane_mesh_set_prism_tag(m, 1, &tag);

  quorvane_mesh_set_subdomain_count(m, 3);
  // The arguments are the tag, the kind of seed (1000 an edge, 2000 a triangle, 3000 a
  // quadrangle), the seed's number and the side. The seeds must exist in the mesh: the reader
  // refuses a file whose seed is beyond the last element.
  quorvane_mesh_set_subdomain_description(m, 1, 7, 2000, 3, -1);
  quorvane_mesh_set_subdomain_description(m, 2, 8, 3000, 1, 1);
  quorvane_mesh_set_subdomain_description(m, 3, 9, 1000, 2, 0);
  return m;
}

}  // namespace

TEST(MeshFile, MixedMeshRoundTripsInEveryForm) {
  Context c;
  quorvane_mesh_t *original = mixed_mesh(c.context);
  const Snapshot expected = snapshot(original);
  struct Case {
    const char *name;
    int version;
    int layout;
    // The tolerance for the reals: 0 for version 2, in text as in binary, and the error of single
    // precision for version 1.
    double relative;
  };
  const Case cases[] = {
      {"mixed.mesh", 2, 5, 0}, {"mixed.mesh", 2, 6, 0}, {"mixed.mesh", 1, 5, 1e-6},
      {"mixed.meshb", 2, 5, 0},    {"mixed.meshb", 2, 6, 0},    {"mixed.meshb", 1, 5, 1e-7},
      {"mixed.meshb", 1, 6, 1e-7},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(std::string(k.name) + " v" + std::to_string(k.version) + " layout " +
                 std::to_string(k.layout));
    // The 2 is the number of key and value pairs that follow. It has to match them, as a variadic
    // function cannot count its arguments.
    ASSERT_EQ(quorvane_mesh_write_mesh_extended(original, k.name, 2, QUORVANE_MESH_WRITE_LAYOUT, k.layout,
                                                QUORVANE_MESH_WRITE_VERSION, k.version),
              0);
    int layout = 0;
    quorvane_mesh_t *read =
        quorvane_mesh_new_read_mesh_extended(c.context, k.name, 1, QUORVANE_MESH_READ_LAYOUT_OUT, &layout);
    ASSERT_NE(read, nullptr);
    // The numbers passed to the writer and reported by the reader are not the same set. Layout 6,
    // with quadratic elements under keywords of their own, is reported as 7 when no quadratic mode
    // is asked for; layout 5 is reported as 5.
    EXPECT_EQ(layout, k.layout == 6 ? 7 : 5);
    // In layout 6 the quadratic elements follow the linear ones of their kind when read back. The
    // comparison by position holds because mixed_mesh puts them last already.
    expect_same(snapshot(read), expected, k.relative);
    quorvane_mesh_delete(read);
  }
  // Each distinct vector is written once.
  int version = 0, dimension = 0;
  // Opens what the last case left under this name: binary, version 1, layout 6.
  const int f = qv::kwfile_open("mixed.meshb", qv::kwfile_mode_read, &version, &dimension);
  ASSERT_GT(f, 0);
  struct Count {
    int keyword, lines;
  };
  // Three distinct normals serve 2 vertices, 2 triangle corners and 1 quadrangle corner, and two
  // distinct tangents serve 7 ends of edges. If equal vectors were not shared, the first count
  // would be 5 and the tangents 7.
  for (const Count &k : {Count{qv::KwNormals, 3}, Count{qv::KwNormalAtVertices, 2},
                         Count{qv::KwNormalAtTriangleVertices, 2}, Count{qv::KwNormalAtQuadrilateralVertices, 1},
                         Count{qv::KwTangents, 2}, Count{qv::KwTangentAtEdgeVertices, 7}})
    EXPECT_EQ(qv::kwfile_stat_keyword(f, k.keyword, nullptr, nullptr), k.lines) << k.keyword;
  qv::kwfile_close(f);
  EXPECT_TRUE(c.recorder.messages.empty()) << c.recorder.text();
}

// Files larger than the reader's blocks and buffers, in both dimensions.
TEST(MeshFile, LargeFilesRoundTrip) {
  // Twelve cells a side give 13 * 13 * 13 = 2,197 vertices and 12 * 12 * 12 * 6 = 10,368
  // tetrahedra.
  const qv_test::KuhnCube cube = qv_test::kuhn_cube(12);  // 10,368 tetrahedra
  for (int dimension : {2, 3}) {
    Context c;
    quorvane_mesh_t *m = quorvane_mesh_new_in_memory(c.context);
    quorvane_mesh_set_dimension(m, dimension);
    quorvane_mesh_set_vertex_count(m, static_cast<int>(cube.points.size()));
    for (std::size_t i = 0; i < cube.points.size(); ++i) {
      std::array<double, 3> p = cube.points[i];
      // A 2D file holds no third coordinate, so it is cleared here; otherwise the mesh read back
      // could not equal this one. The tetrahedra become flat, which neither writer nor reader
      // objects to.
      if (dimension == 2) p[2] = 0;
      const int v = static_cast<int>(i) + 1, tag = v % 5;
      quorvane_mesh_set_vertex_coordinates(m, v, p.data());
      quorvane_mesh_set_vertex_tag(m, v, &tag);
    }
    quorvane_mesh_set_tetrahedron_count(m, static_cast<int>(cube.tetrahedra.size()));
    for (std::size_t i = 0; i < cube.tetrahedra.size(); ++i) {
      const int t = static_cast<int>(i) + 1, tag = t % 7;
      quorvane_mesh_set_tetrahedron_vertices(m, t, cube.tetrahedra[i].data());
      quorvane_mesh_set_tetrahedron_tag(m, t, &tag);
    }
    const Snapshot expected = snapshot(m);
    for (const char *name : {"large.mesh", "large.meshb"}) {
      SCOPED_TRACE(std::string(name) + " in " + std::to_string(dimension) + "-D");
      ASSERT_EQ(quorvane_mesh_write_mesh(m, name), 0);
      quorvane_mesh_t *read = quorvane_mesh_new_read_mesh(c.context, name);
      ASSERT_NE(read, nullptr) << c.recorder.text();
      expect_same(snapshot(read), expected, 1e-14);
      quorvane_mesh_delete(read);
    }
  }
}

// A sphere of 3,852 vertices written as text and read back: every
// coordinate keeps its bits (the writers used to print 15 digits), in the
// .mesh and in the .points files, and a file written under a locale with a
// decimal comma reads the same as one written under "C".
void expect_sphere_keeps_its_bits(const std::string &tag) {
  // The prefix keeps the files of two calls apart, so TextFilesIgnoreTheLocale can compare them
  // afterwards. The message text is printed when a read fails.
  Context c;
  quorvane_mesh_t *m = quorvane_mesh_new_in_memory(c.context);
  const int n = 3852;
  ASSERT_EQ(quorvane_mesh_set_vertex_count(m, n), 0);
  std::vector<std::array<double, 3>> xyz(n);
  for (int i = 0; i < n; ++i) {
    // A Fibonacci lattice on the unit sphere.
    const double z = 1 - (2 * i + 1.0) / n, r = std::sqrt(1 - z * z), t = i * 2.399963229728653;
    xyz[static_cast<std::size_t>(i)] = {r * std::cos(t), r * std::sin(t), z};
    ASSERT_EQ(quorvane_mesh_set_vertex_coordinates(m, i + 1, xyz[static_cast<std::size_t>(i)].data()), 0);
  }
  for (const char *name : {"sphere.mesh", "sphere.msh2"}) {
    SCOPED_TRACE(tag + " " + name);
    // The .msh2 calls take a base name, for which the coordinates land in "<base>.points".
    const bool pair = std::string(name).ends_with(".msh2");
    const std::string base = tag + name;
    ASSERT_EQ(pair ? quorvane_mesh_write_msh2(m, base.c_str()) : quorvane_mesh_write_mesh(m, base.c_str()), 0);
    quorvane_mesh_t *read = pair ? quorvane_mesh_new_read_msh2(c.context, base.c_str())
                                 : quorvane_mesh_new_read_mesh(c.context, base.c_str());
    ASSERT_NE(read, nullptr) << c.recorder.text();
    int moved = 0;
    for (int i = 0; i < n; ++i) {
      double back[3] = {};
      ASSERT_EQ(quorvane_mesh_get_vertex_coordinates(read, i + 1, back), 0);
      // Compares the eight bytes of each double, so there is no tolerance and even 0 and -0 would
      // differ. The sum counts the coordinates that changed, out of 3 * 3,852 = 11,556.
      for (int j = 0; j < 3; ++j) moved += std::memcmp(&back[j], &xyz[static_cast<std::size_t>(i)][j], 8) != 0;
    }
    EXPECT_EQ(moved, 0);
    quorvane_mesh_delete(read);
  }
  // No comma anywhere, so no number was printed with one.
  EXPECT_EQ(read_file(tag + "sphere.mesh").find(','), std::string::npos);
}

TEST(MeshFile, TextFilesKeepEveryBitOfTheCoordinates) { expect_sphere_keeps_its_bits("c_"); }

TEST(MeshFile, TextFilesIgnoreTheLocale) {
  // The first call runs before the locale is changed and leaves the reference files for the
  // comparison below.
  expect_sphere_keeps_its_bits("c_");
  if (!use_decimal_comma_locale()) GTEST_SKIP() << "no locale with a decimal comma";
  expect_sphere_keeps_its_bits("de_");
  // The same bytes, whatever the locale they were written in.
  EXPECT_EQ(read_file("de_sphere.mesh"), read_file("c_sphere.mesh"));
  EXPECT_EQ(read_file("de_sphere.msh2.points"), read_file("c_sphere.msh2.points"));
  // The locale belongs to the whole process and would reach the tests after this one. A failed
  // ASSERT inside the helper leaves just the helper, so this line still runs.
  std::setlocale(LC_ALL, "C");
}

// A vector with a NaN component is written once and every entity that
// carries it refers to it.
TEST(MeshFile, NanVectorsAreWrittenOnceAndLinked) {
  Context c;
  quorvane_mesh_t *m = quorvane_mesh_new_in_memory(c.context);
  quorvane_mesh_set_vertex_count(m, 3);
  // NaN is not equal to itself, so a search for equal vectors that uses == on the components would
  // never find odd again and would write it anew for each use.
  const double nan = std::nan(""), odd[3] = {nan, 0, 1}, up[3] = {0, 0, 1};
  for (int i = 1; i <= 3; ++i) quorvane_mesh_set_vertex_coordinates(m, i, up);
  quorvane_mesh_set_vertex_normal_coordinates(m, 1, odd);
  quorvane_mesh_set_vertex_normal_coordinates(m, 2, up);
  quorvane_mesh_set_vertex_normal_coordinates(m, 3, odd);
  quorvane_mesh_set_edge_count(m, 1);
  quorvane_mesh_set_edge_vertices(m, 1, (const int[2]){1, 2});
  quorvane_mesh_set_edge_vertex_tangent_coordinates(m, 1, 1, odd);
  quorvane_mesh_set_edge_vertex_tangent_coordinates(m, 1, 2, odd);
  ASSERT_EQ(quorvane_mesh_write_mesh(m, "nan.meshb"), 0);
  int version = 0, dimension = 0;
  // Looks at the links through kwfile_*, because the mesh reader refuses a file with a non-finite
  // number.
  const int f = qv::kwfile_open("nan.meshb", qv::kwfile_mode_read, &version, &dimension);
  ASSERT_GT(f, 0);
  struct Links {
    // vectors and links are keywords. The field named keyword holds the number of distinct vectors
    // expected, 2 normals and 1 tangent, and width the integers on a link line: vertex and vector
    // for normals, edge, end and vector for tangents.
    int vectors, links, keyword, width;
    std::vector<int> expected;  // vector index of each link, in order
  };
  // Vertex 1 brings odd, which becomes normal 1, vertex 2 brings up as normal 2, and vertex 3
  // finds odd again: links 1, 2, 1. Both ends of the edge share tangent 1.
  for (const Links &k : {Links{qv::KwNormals, qv::KwNormalAtVertices, 2, 2, {1, 2, 1}},
                         Links{qv::KwTangents, qv::KwTangentAtEdgeVertices, 1, 3, {1, 1}}}) {
    SCOPED_TRACE(k.vectors);
    EXPECT_EQ(qv::kwfile_stat_keyword(f, k.vectors, nullptr, nullptr), k.keyword);
    ASSERT_EQ(qv::kwfile_stat_keyword(f, k.links, nullptr, nullptr), static_cast<int>(k.expected.size()));
    ASSERT_EQ(qv::kwfile_goto_keyword(f, k.links), 0);
    for (int expected : k.expected) {
      int line[3] = {};
      qv::kwfile_get_line(f, k.links, std::span(line, static_cast<std::size_t>(k.width)));
      // The vector's number is the last on the line, whatever the width.
      EXPECT_EQ(line[k.width - 1], expected);
    }
  }
  EXPECT_EQ(qv::kwfile_close(f), 1);
}

TEST(MeshFile, ExactTextOfASmallMesh) {
  Context c;
  quorvane_mesh_t *m = quorvane_mesh_new_in_memory(c.context);
  quorvane_mesh_set_vertex_count(m, 3);
  const double p[3][3] = {{0, 0, 0}, {1, 0, 0.5}, {0, 1.0 / 3, 0}};
  for (int i = 1; i <= 3; ++i) {
    quorvane_mesh_set_vertex_coordinates(m, i, p[i - 1]);
    quorvane_mesh_set_vertex_tag(m, i, &i);
  }
  const int tri[3] = {1, 2, 3}, tag = 4, one = 1;
  quorvane_mesh_set_triangle_count(m, 1);
  quorvane_mesh_set_triangle_vertices(m, 1, tri);
  quorvane_mesh_set_triangle_tag(m, 1, &tag);
  // Vertices 4, 5 and 6 do not exist in a mesh of three. The writer copies the numbers as they
  // are, and the text is compared without being read back.
  quorvane_mesh_set_triangle_extra_vertices(m, 1, 2003, std::array{4, 5, 6}.data());
  quorvane_mesh_set_vertex_corner_property(m, 2, &one);
  const double up[3] = {0, 0, 1};
  quorvane_mesh_set_triangle_vertex_normal_coordinates(m, 1, 3, up);
  quorvane_mesh_set_subdomain_count(m, 1);
  quorvane_mesh_set_subdomain_description(m, 1, 7, 2000, 1, 5);  // orientation 5 is written 0
  ASSERT_EQ(quorvane_mesh_write_mesh(m, "small.mesh"), 0);
  // Once a mesh has one normal, all three keywords that link to normals are written, two of them
  // here with a count of 0. The subdomain line "3 1 0 7" is the seed kind of a triangle, seed 1,
  // side 0 and tag 7.
  EXPECT_EQ(read_file("small.mesh"),
            "MeshVersionFormatted 2\n\nDimension 3\n"
            "\nVertices\n3\n0 0 0 1 \n1 0 0.5 2 \n0 0.3333333333333333 0 3 \n"
            "\nTriangles\n1\n1 2 3 4 \n"
            "\nExtraVerticesAtTriangles\n1\n1 3 4 5 6 \n"
            "\nCorners\n1\n2 \n"
            "\nNormals\n1\n0 0 1 \n"
            "\nNormalAtVertices\n0\n"
            "\nNormalAtTriangleVertices\n1\n1 3 1 \n"
            "\nNormalAtQuadrilateralVertices\n0\n"
            "\nSubDomainFromGeom\n1\n3 1 0 7 \n"
            "\nEnd\n");

  ASSERT_EQ(quorvane_mesh_write_mesh_extended(m, "small_ardeo.mesh", 1, QUORVANE_MESH_WRITE_LAYOUT, 6), 0);
  const std::string ardeo = read_file("small_ardeo.mesh");
  EXPECT_EQ(ardeo.find("\nTriangles\n"), std::string::npos);  // all quadratic: no base keyword
  // A line under TrianglesP2 holds the three corners, the three extra vertices and the tag, here
  // 4.
  EXPECT_NE(ardeo.find("\nTrianglesP2\n1\n1 2 3 4 5 6 4 \n"), std::string::npos);

  quorvane_mesh_t *empty = quorvane_mesh_new_in_memory(c.context);
  // No vertices means no Vertices keyword: the header and End are a complete file, and the
  // dimension of a new mesh is 3.
  ASSERT_EQ(quorvane_mesh_write_mesh(empty, "empty.mesh"), 0);
  EXPECT_EQ(read_file("empty.mesh"), "MeshVersionFormatted 2\n\nDimension 3\n\nEnd\n");
  quorvane_mesh_t *read = quorvane_mesh_new_read_mesh(c.context, "empty.mesh");
  ASSERT_NE(read, nullptr);
  // Starts at -1 so that a getter that writes nothing is not mistaken for a count of 0.
  int n = -1;
  quorvane_mesh_get_triangle_count(read, &n);
  EXPECT_EQ(n, 0);
  EXPECT_TRUE(c.recorder.messages.empty()) << c.recorder.text();
}

// Ten triangles, four of them quadratic, in both layouts.
TEST(MeshFile, WriterLayoutsAndVersions) {
  Context c;
  quorvane_mesh_t *m = quorvane_mesh_new_in_memory(c.context);
  quorvane_mesh_set_vertex_count(m, 12);
  quorvane_mesh_set_triangle_count(m, 10);
  for (int i = 1; i <= 10; ++i) {
    const int v[3] = {i, i + 1, i + 2};
    quorvane_mesh_set_triangle_vertices(m, i, v);
    // Triangles 3, 6 and 9 become quadratic here and 10 below, four in all. Triangle 1 gets a code
    // without extra vertices and has to stay among the six linear ones.
    if (i % 3 == 0) quorvane_mesh_set_triangle_extra_vertices(m, i, 2003, std::array{1, 2, 3}.data());
  }
  quorvane_mesh_set_triangle_extra_vertices(m, 1, 2000, nullptr);  // a code of no extra vertices is linear
  quorvane_mesh_set_triangle_extra_vertices(m, 10, 2003, std::array{7, 8, 9}.data());
  struct Case {
    int layout;  // as passed; 7 means the extra-vertex layout
    int triangles, p2, extra;
  };
  // Layout 5 keeps all 10 under Triangles and adds 4 lines of extra vertices; layout 6 splits them
  // into 6 and 4 and needs no extra lines. The columns are the layout, Triangles, TrianglesP2 and
  // ExtraVerticesAtTriangles.
  for (const Case &k : {Case{5, 10, 0, 4}, Case{6, 6, 4, 0}, Case{7, 10, 0, 4}}) {
    SCOPED_TRACE(k.layout);
    ASSERT_EQ(quorvane_mesh_write_mesh_extended(m, "ten.meshb", 1, QUORVANE_MESH_WRITE_LAYOUT, k.layout), 0);
    int version = 0, dimension = 0;
    const int f = qv::kwfile_open("ten.meshb", qv::kwfile_mode_read, &version, &dimension);
    ASSERT_GT(f, 0);
    EXPECT_EQ(version, 2);
    EXPECT_EQ(qv::kwfile_stat_keyword(f, qv::KwTriangles, nullptr, nullptr), k.triangles);
    EXPECT_EQ(qv::kwfile_stat_keyword(f, qv::KwTrianglesP2, nullptr, nullptr), k.p2);
    EXPECT_EQ(qv::kwfile_stat_keyword(f, qv::KwExtraVerticesAtTriangles, nullptr, nullptr), k.extra);
    qv::kwfile_close(f);
  }
  // Version 3 writes 8-byte positions; version 4 is refused.
  ASSERT_EQ(quorvane_mesh_write_mesh_extended(m, "v3.meshb", 1, QUORVANE_MESH_WRITE_VERSION, 3), 0);
  const std::string v3 = read_file("v3.meshb");
  ASSERT_GE(v3.size(), 24u);
  std::int64_t next = 0;
  // Byte order word, version and keyword code take 12 bytes, so the position starts at 12. It
  // gives 12 + 8 + 4 = 24, the end of the record, where a 4-byte position would give 20.
  std::memcpy(&next, v3.data() + 12, 8);
  EXPECT_EQ(next, 24);  // the dimension record ends after its 8-byte position
  EXPECT_EQ(quorvane_mesh_write_mesh_extended(m, "v4.meshb", 1, QUORVANE_MESH_WRITE_VERSION, 4), -1);
  // One message in all: the writes before it sent none.
  EXPECT_EQ(c.codes(), std::vector<int>{-1000});
  // Without a mesh there is no context to send a message to, so the result is all a caller gets.
  EXPECT_EQ(quorvane_mesh_write_mesh(nullptr, "null.mesh"), -1);
}

namespace {

// Eight vertices, so tests may refer to 1 to 8. It ends with a newline, and the keywords of a test
// are appended to it.
const char *kTriangleHeader =
    "MeshVersionFormatted 2\nDimension 3\nVertices\n8\n"
    "0 0 0 0\n1 0 0 0\n0 1 0 0\n1 1 0 0\n2 0 0 0\n2 1 0 0\n3 0 0 0\n3 1 0 0\n";

// Triangles, extra-vertex codes and the first extra vertex of each.
std::vector<std::array<int, 3>> triangles_of(quorvane_mesh_t *m) {
  // Keeps three numbers a triangle: first vertex, code and first extra vertex. Linear triangles
  // have zeros in the last two, as both variables are cleared for each one.
  std::vector<std::array<int, 3>> out;
  int n = 0;
  quorvane_mesh_get_triangle_count(m, &n);
  for (int i = 1; i <= n; ++i) {
    int v[3], code = 0, extra[10] = {};
    quorvane_mesh_get_triangle_vertices(m, i, v);
    quorvane_mesh_get_triangle_extra_vertices(m, i, &code, extra);
    out.push_back({v[0], code, extra[0]});
  }
  return out;
}

}  // namespace

TEST(MeshFile, ReaderQuadraticModes) {
  const std::string p2_only = std::string(kTriangleHeader) +
                              "Triangles 3\n1 2 3 0\n2 4 3 0\n2 5 4 0\n"
                              "TrianglesP2 2\n5 6 4 7 8 1 9\n5 7 6 8 1 2 9\n"
                              "RequiredTriangles 1\n1\n";
  // Holds both ways of giving extra vertices: TrianglesP2, and a line that makes triangle 2
  // quadratic. What the reader does with such a file depends on the mode.
  const std::string both = p2_only + "ExtraVerticesAtTriangles 1\n2 3 6 7 8\n";
  save_text("p2.mesh", p2_only);
  save_text("both.mesh", both);
  using Tri = std::array<int, 3>;
  struct Case {
    const char *file;
    int mode;  // 0: the defaults
    int layout;
    std::vector<Tri> triangles;
  };
  // Two ways to read the same data: five is the three base triangles followed by the two P2 ones,
  // with the extra lines unused; extra is the base triangles alone, the second one completed from
  // its extra line.
  const std::vector<Tri> five = {{1, 0, 0}, {2, 0, 0}, {2, 0, 0}, {5, 2003, 7}, {5, 2003, 8}};
  const std::vector<Tri> three = {{1, 0, 0}, {2, 0, 0}, {2, 0, 0}};
  const std::vector<Tri> extra = {{1, 0, 0}, {2, 2003, 6}, {2, 0, 0}};
  // Mode 1 reads the base triangles and leaves P2 aside. Modes 2 and 4 append the P2 triangles and
  // differ in the layout they report, 6 or 7. Without a mode the P2 triangles are taken unless the
  // file has extra-vertex lines, which then win. Mode 9, which is unknown, acts like no mode at
  // all.
  const Case cases[] = {
      {"p2.mesh", 0, 7, five},   {"p2.mesh", 1, 5, three},  {"p2.mesh", 2, 6, five},
      {"p2.mesh", 4, 7, five},   {"p2.mesh", 9, 7, five},   {"both.mesh", 0, 5, extra},
      {"both.mesh", 4, 7, five}, {"both.mesh", 2, 6, five},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(std::string(k.file) + " mode " + std::to_string(k.mode));
    Context c;
    int layout = 0;
    quorvane_mesh_t *m =
        k.mode ? quorvane_mesh_new_read_mesh_extended(c.context, k.file, 2, QUORVANE_MESH_READ_QUADRATIC_MODE,
                                                      k.mode, QUORVANE_MESH_READ_LAYOUT_OUT, &layout)
               : quorvane_mesh_new_read_mesh_extended(c.context, k.file, 2, QUORVANE_MESH_READ_LAYOUT_OUT,
                                                      &layout, 99, 2);  // an unknown key ends the options
    ASSERT_NE(m, nullptr) << c.recorder.text();
    EXPECT_EQ(layout, k.layout);
    EXPECT_EQ(triangles_of(m), k.triangles);
    // Only elements of the base keyword can be required.
    int required[5] = {};
    for (int i = 1; i <= static_cast<int>(k.triangles.size()); ++i)
      quorvane_mesh_get_triangle_required_property(m, i, &required[i - 1]);
    EXPECT_EQ(std::vector<int>(required, required + 5), (std::vector<int>{1, 0, 0, 0, 0}));
  }
}

TEST(MeshFile, ReaderLineSemantics) {
  // Twelve triangles, so that the items 6 and 7 and the seed 12 below exist.
  std::string triangles = "Triangles 12\n";
  for (int i = 0; i < 12; ++i) triangles += "1 2 3 0\n";
  // The extra-vertex lines come as item 7, then item 6: a line goes to the item it names, not to
  // the next one in order. The Tangents are never linked to an edge, which is allowed and sends no
  // message.
  save_text("lines.mesh", kTriangleHeader + triangles +
                              "ExtraVerticesAtTriangles 2\n7 3 4 5 6\n6 3 5 0 52\n"
                              "SubDomainFromGeom 3\n3 12 -1 7\n0 1 1 2\n4 0 1 3\n"
                              "Corners 1\n3\nRequiredVertices 1\n8\n"
                              "Tangents 1\n0 1 0\n");
  Context c;
  quorvane_mesh_t *m = quorvane_mesh_new_read_mesh(c.context, "lines.mesh");
  ASSERT_NE(m, nullptr) << c.recorder.text();
  int code = 0, extra[10] = {};
  quorvane_mesh_get_triangle_extra_vertices(m, 7, &code, extra);
  EXPECT_EQ(code, 2003);
  EXPECT_EQ(std::vector<int>(extra, extra + 3), (std::vector<int>{4, 5, 6}));
  quorvane_mesh_get_triangle_extra_vertices(m, 6, &code, extra);
  // The line was "5 0 52". What follows the first zero is dropped before it is checked, so vertex
  // 52 in a mesh of eight is no error.
  EXPECT_EQ(std::vector<int>(extra, extra + 3), (std::vector<int>{5, 0, 0}));  // cut at the first zero
  std::array<int, 4> d{};
  quorvane_mesh_get_subdomain_description(m, 1, &d[0], &d[1], &d[2], &d[3]);
  // The line "3 12 -1 7" is seed kind, seed, side and tag. Kind 3 becomes 2000, and the getter
  // gives the tag first.
  EXPECT_EQ(d, (std::array{7, 2000, 12, -1}));
  quorvane_mesh_get_subdomain_description(m, 2, &d[0], &d[1], &d[2], &d[3]);
  // Kind 0, no seed element: the type is 0 and the number 1 on the line is kept unchecked.
  EXPECT_EQ(d, (std::array{2, 0, 1, 1}));
  quorvane_mesh_get_subdomain_description(m, 3, &d[0], &d[1], &d[2], &d[3]);  // seed 0: none
  EXPECT_EQ(d, (std::array{3, 3000, 0, 1}));
  std::vector<int> corners, required;
  for (int i = 1; i <= 8; ++i) {
    int value = 0;
    quorvane_mesh_get_vertex_corner_property(m, i, &value);
    corners.push_back(value);
    quorvane_mesh_get_vertex_required_property(m, i, &value);
    required.push_back(value);
  }
  EXPECT_EQ(corners, (std::vector<int>{0, 0, 1, 0, 0, 0, 0, 0}));
  EXPECT_EQ(required, (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 1}));
  EXPECT_TRUE(c.recorder.messages.empty()) << c.recorder.text();
}

TEST(MeshFile, ReaderVectorsAndTwoDimensions) {
  save_text("vectors.mesh",
            "MeshVersionFormatted 2\nDimension 2\nVertices 3\n0 0 1\n1 0 1\n0 1 1\n"
            "Edges 1\n1 2 0\nTriangles 1\n1 2 3 0\nQuadrilaterals 1\n1 2 3 1 0\n"
            "Normals 2\n0 1\n1 0\n"
            "NormalAtVertices 1\n1 2\n"
            "NormalAtTriangleVertices 1\n1 2 1\n"
            "NormalAtQuadrilateralVertices 1\n1 4 2 0\n"
            "Tangents 1\n0.5 0.5\nTangentAtEdgeVertices 1\n1 2 1\n");
  Context c;
  quorvane_mesh_t *m = quorvane_mesh_new_read_mesh(c.context, "vectors.mesh");
  ASSERT_NE(m, nullptr) << c.recorder.text();
  int dimension = 0;
  quorvane_mesh_get_dimension(m, &dimension);
  EXPECT_EQ(dimension, 2);
  auto vertex_normal = [&](int i) {
    // Starts at 9, so that a zero shows the getter wrote it.
    std::array<double, 3> v{9, 9, 9};
    quorvane_mesh_get_vertex_normal_coordinates(m, i, v.data());
    return v;
  };
  using V = std::array<double, 3>;
  // The link "1 2" gives vertex 1 the second normal, "1 0" in the file. Vectors of a 2D file have
  // two components and the third is filled with 0.
  EXPECT_EQ(vertex_normal(1), (V{1, 0, 0}));
  EXPECT_EQ(vertex_normal(2), (V{0, 0, 0}));  // no line: cleared
  EXPECT_EQ(vertex_normal(3), (V{0, 0, 0}));
  V t{};
  quorvane_mesh_get_triangle_vertex_normal_coordinates(m, 1, 2, t.data());
  // The link "1 2 1" is triangle 1, corner 2, normal 1.
  EXPECT_EQ(t, (V{0, 1, 0}));
  quorvane_mesh_get_quadrangle_vertex_normal_coordinates(m, 1, 4, t.data());
  EXPECT_EQ(t, (V{1, 0, 0}));
  quorvane_mesh_get_edge_vertex_tangent_coordinates(m, 1, 2, t.data());
  EXPECT_EQ(t, (V{0.5, 0.5, 0}));
  quorvane_mesh_get_edge_vertex_tangent_coordinates(m, 1, 1, t.data());
  EXPECT_EQ(t, (V{0, 0, 0}));  // no line: cleared
  quorvane_mesh_get_vertex_coordinates(m, 3, t.data());
  EXPECT_EQ(t, (V{0, 1, 0}));
}

// Files from elsewhere: a closed, outward-oriented cube surface (text and a
// big-endian binary copy) and a unit box cut into six tetrahedra.
TEST(MeshFile, ReadsHandMadeFixtures) {
  Context c;
  quorvane_mesh_t *text = quorvane_mesh_new_read_mesh(c.context, (kData + "cube_surface.mesh").c_str());
  quorvane_mesh_t *swapped =
      quorvane_mesh_new_read_mesh(c.context, (kData + "cube_surface_big_endian.meshb").c_str());
  ASSERT_NE(text, nullptr) << c.recorder.text();
  ASSERT_NE(swapped, nullptr) << c.recorder.text();
  const Snapshot cube = snapshot(text);
  // Tolerance 0: the byte-swapped copy must hold the very same numbers.
  expect_same(snapshot(swapped), cube, 0);
  ASSERT_EQ(cube.kinds.at("triangle").items.size(), 12u);
  EXPECT_EQ(cube.ridges, std::vector<int>(12, 1));
  // Closed and consistently oriented: every directed edge once, its reverse
  // once; each face normal points away from the centre.
  std::map<std::pair<int, int>, int> directed;
  for (const auto &t : cube.kinds.at("triangle").items) {
    // Each triangle adds its three sides in its own direction: 1-2, 2-3 and 3-1.
    for (int k = 0; k < 3; ++k) ++directed[{t[k], t[(k + 1) % 3]}];
    const auto &a = cube.xyz[t[0] - 1], &b = cube.xyz[t[1] - 1], &d = cube.xyz[t[2] - 1];
    const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]},
                 v[3] = {d[0] - a[0], d[1] - a[1], d[2] - a[2]};
    const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    double outward = 0;
    // The face normal times the way from the cube's centre, at 0.5 on each axis, to the middle of
    // the triangle. It is positive when the normal points out.
    for (int k = 0; k < 3; ++k) outward += n[k] * ((a[k] + b[k] + d[k]) / 3 - 0.5);
    EXPECT_GT(outward, 0);
  }
  for (const auto &[edge, count] : directed) {
    // Twice in the same direction would mean that two neighbours are oriented against each other;
    // a missing reverse would mean a hole.
    EXPECT_EQ(count, 1);
    EXPECT_EQ(directed.count({edge.second, edge.first}), 1u);
  }
  // 12 triangles with 3 sides each give 36 directed edges, all different.
  EXPECT_EQ(directed.size(), 36u);

  quorvane_mesh_t *box = quorvane_mesh_new_read_mesh(c.context, (kData + "tet_box.mesh").c_str());
  ASSERT_NE(box, nullptr) << c.recorder.text();
  const Snapshot s = snapshot(box);
  ASSERT_EQ(s.kinds.at("tetrahedron").items.size(), 6u);
  double volume = 0;
  for (const auto &t : s.kinds.at("tetrahedron").items) {
    const auto &a = s.xyz[t[0] - 1], &b = s.xyz[t[1] - 1], &d = s.xyz[t[2] - 1], &e = s.xyz[t[3] - 1];
    const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]},
                 v[3] = {d[0] - a[0], d[1] - a[1], d[2] - a[2]},
                 w[3] = {e[0] - a[0], e[1] - a[1], e[2] - a[2]};
    // The determinant of the three edges from the first vertex is six times the volume, with a
    // sign that tells the orientation.
    const double six_v = u[0] * (v[1] * w[2] - v[2] * w[1]) + u[1] * (v[2] * w[0] - v[0] * w[2]) +
                         u[2] * (v[0] * w[1] - v[1] * w[0]);
    EXPECT_NEAR(six_v, 1.0, 1e-12);  // each of the six has volume 1/6, positive
    volume += six_v / 6;
    // Index 4 is the tag, as a tetrahedron has four corners before it.
    EXPECT_EQ(t[4], 3);
  }
  EXPECT_NEAR(volume, 1.0, 1e-12);
  EXPECT_EQ(s.kinds.at("triangle").items.size(), 12u);
  EXPECT_TRUE(c.recorder.messages.empty()) << c.recorder.text();
}

namespace {

using Messages = std::vector<std::pair<int, std::string>>;

// Keeps code and text in the order sent, so that EXPECT_EQ checks number, order and wording of the
// messages at once.
Messages messages_of(const MessageRecorder &recorder) {
  Messages out;
  for (const auto &m : recorder.messages) out.emplace_back(m.code, m.description);
  return out;
}

// The two beginnings differ by one blank after the colon. Messages are compared to the letter, so
// each expected text has to use the right one.
#define READ_TEXT "quorvane_mesh_new_read_mesh : "
#define READ_TEXT2 "quorvane_mesh_new_read_mesh :  "

}  // namespace

TEST(MeshFile, ReaderMessages) {
  save_text("v3.mesh", "MeshVersionFormatted 3\nDimension 3\n");
  qv_test::KwBytes v3;
  v3.i32(1).i32(3).i32(3).put(std::int64_t{20});
  v3.i32(3).i32(54).put(std::int64_t{0});
  v3.save("v3.meshb");
  const std::string header = "MeshVersionFormatted 2\nDimension 3\nVertices 2\n0 0 0 0\n1 0 0 0\n";
  // This file and the next three name an element that does not exist for extra vertices: 9, 9, 0
  // and -4 where there is one. Each is refused with the code and message of storing its kind of
  // element, not with a line number.
  save_text("edge.mesh", header + "Edges 1\n1 2 0\nExtraVerticesAtEdges 1\n9 1 2\n");
  save_text("triangle.mesh", header + "Triangles 1\n1 2 2 0\nExtraVerticesAtTriangles 1\n9 3 1 1 1\n");
  save_text("quadrangle.mesh",
            header + "Quadrilaterals 1\n1 2 2 1 0\nExtraVerticesAtQuadrilaterals 1\n0 1 1\n");
  save_text("tetrahedron.mesh", header + "Tetrahedra 1\n1 2 2 1 0\nExtraVerticesAtTetrahedra 1\n-4 1 1\n");
  // The last extra-vertex line claims more values than the file holds.
  qv_test::KwBytes cut;
  cut.header(2, 3);
  std::int32_t at = cut.record(qv::KwVertices);
  cut.i32(1).put(0.0).put(0.0).put(0.0).i32(0);
  cut.end_record(at);
  at = cut.record(qv::KwEdges);
  cut.i32(1).i32(1).i32(1).i32(0);
  cut.end_record(at);
  at = cut.record(qv::KwExtraVerticesAtEdges);
  // One line: item 1 announces 5 values but the record holds just the 7. Its next position agrees
  // with the bytes written, so the file opens and the fault shows when the line is read.
  cut.i32(1).i32(1).i32(5).i32(7);
  cut.end_record(at);
  cut.end().save("short.meshb");

  save_text("edge.txt", header);
  // One message a failure, with its cause: no general line after it.
  const std::string cannot_open = READ_TEXT "Error opening mesh file for reading: ";
  struct Case {
    const char *file;
    Messages expected;
  };
  const Case cases[] = {
      {"missing.mesh",
       {{-1000, cannot_open + "missing.mesh: cannot be opened (No such file or directory).\n"}}},
      {"edge.txt",
       {{-1000, cannot_open +
                    "edge.txt: the name ends in none of .mesh, .meshb, .sol and .solb, which tell a "
                    "keyword file's form.\n"}}},
      {"v3.mesh",
       {{-1002,
         READ_TEXT "Error opening mesh file for reading : v3.mesh: \"MeshVersionFormatted\" line 1: format "
                   "version 3 (8-byte file positions) is not read, only versions 1 and 2.\n"}}},
      {"v3.meshb",
       {{-1002,
         READ_TEXT "Error opening mesh file for reading : v3.meshb: format version 3 (8-byte file positions) "
                   "is not read, only versions 1 and 2.\n"}}},
      {"edge.mesh", {{-2040, READ_TEXT2 "Unable to store edges.\n"}}},
      {"triangle.mesh", {{-2020, READ_TEXT2 "Unable to store triangles.\n"}}},
      {"quadrangle.mesh", {{-2020, READ_TEXT2 "Unable to store quadrilaterals.\n"}}},
      {"tetrahedron.mesh", {{-2090, READ_TEXT2 "Unable to store tetrahedra.\n"}}},
      {"short.meshb",  // a short read is not handed out as a mesh
       {{-2001,
         READ_TEXT "Error while reading the mesh: short.meshb: \"ExtraVerticesAtEdges\" item 1: the file "
                   "ends inside it.\n"}}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.file);
    Context c;
    EXPECT_EQ(quorvane_mesh_new_read_mesh(c.context, k.file), nullptr);
    EXPECT_EQ(messages_of(c.recorder), k.expected);
  }
  // No memory for the mesh itself: the file's record is the one block before.
  Context c;
  save_text("ok.mesh", header);
  // One allocation goes through, the record of the open file, and the next one fails. The hook is
  // switched off with -1 before the messages are copied, since copying them allocates too.
  qv_test::fail_allocation_after(1);
  EXPECT_EQ(quorvane_mesh_new_read_mesh(c.context, "ok.mesh"), nullptr);
  qv_test::fail_allocation_after(-1);
  // Two messages, from the creation of the mesh and from the reader that needed it.
  EXPECT_EQ(messages_of(c.recorder),
            (Messages{{-3000, READ_TEXT "Unable to allocate memory to create mesh.\n"},
                      {-3000, READ_TEXT "Not enough memory.\n"}}));
  // A null context gives a null mesh.
  EXPECT_EQ(quorvane_mesh_new_read_mesh(nullptr, "ok.mesh"), nullptr);
}

// Numbers outside the few values their keyword defines: a seed kind, a
// side, an extra-vertex count that is not the element's. Each refused
// with the keyword, its line and the value.
TEST(MeshFile, ValuesOutsideTheirKeywordAreRefused) {
  const std::string surface =
      "MeshVersionFormatted 2\nDimension 3\nVertices\n3\n0 0 0 1\n1 0 0 1\n0 1 0 1\nTriangles\n1\n1 2 3 5\n";
  const std::string kinds = " is not 0 (none), 2 (an edge), 3 (a triangle) or 4 (a quadrangle).\n";
  const std::string count = " is not 3, the extra vertices of a quadratic triangle.\n";
  const std::pair<std::string, std::string> rows[] = {
      {"SubDomainFromGeom\n1\n7 1 1 1\n", "\"SubDomainFromGeom\" line 13: seed kind 7" + kinds},
      {"SubDomainFromGeom\n2\n3 1 1 1\n1 1 1 2\n", "\"SubDomainFromGeom\" line 14: seed kind 1" + kinds},
      {"SubDomainFromGeom\n1\n3 1 5 1\n", "\"SubDomainFromGeom\" line 13: side 5 is not -1, 0 or 1.\n"},
      {"ExtraVerticesAtTriangles\n1\n1 7 1 2 3 1 2 3 1\n", "\"ExtraVerticesAtTriangles\" line 13: count 7" + count},
      {"ExtraVerticesAtTriangles\n1\n1 2 1 2\n", "\"ExtraVerticesAtTriangles\" line 13: count 2" + count},
  };
  for (const auto &[tail, message] : rows) {
    SCOPED_TRACE(tail);
    save_text("outside.mesh", surface + tail);
    Context c;
    EXPECT_EQ(quorvane_mesh_new_read_mesh(c.context, "outside.mesh"), nullptr);
    // This kind of fault has the code -2003, and its text goes from the name of the call to the
    // file without a general phrase between.
    EXPECT_EQ(messages_of(c.recorder), (Messages{{-2003, READ_TEXT "outside.mesh: " + message}}));
  }
}

// One damaged file per fault the reader finds, and the message that names
// the keyword, the line and what was found there.
TEST(MeshFile, DamagedFilesAreRefusedWithWhatWasFound) {
  const std::string head = "MeshVersionFormatted 2\nDimension 3\n";
  const std::string vertices = "Vertices\n3\n0 0 0 1\n1 0 0 1\n0 1 0 1\n";
  const std::string triangle = "Triangles\n1\n1 2 3 5\n";
  qv_test::KwBytes nan_binary, short_record, far_vertex;
  for (qv_test::KwBytes *b : {&nan_binary, &short_record, &far_vertex}) {
    b->header(2, 3);
    std::int32_t at = b->record(qv::KwVertices);
    // Two vertices of 28 bytes each; one of the files gets a NaN as the second coordinate of the
    // second vertex.
    b->i32(2).f64(0).f64(0).f64(0).i32(0).f64(1).f64(b == &nan_binary ? NAN : 0).f64(0).i32(0);
    // Makes the data 60 bytes long where two lines take 56. The record's own end is moved along
    // with it, so the count is what disagrees.
    if (b == &short_record) b->i32(0);  // four bytes more than two lines
    b->end_record(at);
    at = b->record(qv::KwEdges);
    // Vertex 3 does not exist in this mesh of two, in one of the files.
    b->i32(1).i32(1).i32(b == &far_vertex ? 3 : 2).i32(0);
    b->end_record(at);
    b->end();
  }
  nan_binary.save("nan.meshb");
  short_record.save("record.meshb");
  far_vertex.save("far.meshb");
  // Vertices whose next position is 0, the triangle after them unseen.
  qv_test::KwBytes chain;
  chain.header(2, 3);
  // There is no end_record for this one, so its next position stays 0, as if it were the last,
  // though triangles and an End record follow.
  chain.record(qv::KwVertices);
  chain.i32(3).f64(0).f64(0).f64(0).i32(0).f64(1).f64(0).f64(0).i32(0).f64(0).f64(1).f64(0).i32(0);
  std::int32_t at = chain.record(qv::KwTriangles);
  chain.i32(1).i32(1).i32(2).i32(3).i32(0);
  chain.end_record(at);
  chain.end().save("chain.meshb");
  // The Dimension record's own next position, checked as every record's:
  // back into the header, 0, past the end.
  for (const auto &[name, next] : {std::pair<const char *, std::int32_t>{"dimension-back.meshb", 4},
                                   {"dimension-zero.meshb", 0}, {"dimension-past.meshb", 1000}}) {
    qv_test::KwBytes b;
    b.header(2, 3);
    const std::int32_t next_at = b.record(qv::KwTriangles);
    b.i32(0);
    b.end_record(next_at);
    b.end();
    // Byte 12 is the Dimension record's next position. A valid one lies between 20, where that
    // record ends, and 40, the size of the file: 20 bytes of header, 12 for Triangles and 8 for
    // End. 4 and 1000 lie outside, and 0 has a message of its own.
    b.patch(12, next);
    b.save(name);
  }
  struct Case {
    const char *file;
    std::string text;  // empty: a binary file saved above
    int code;
    const char *message;  // after "quorvane_mesh_new_read_mesh : <file>: "
  };
  const Case cases[] = {
      {"one-more.mesh", head + "Vertices\n2\n0 0 0 1\n1 0 0 1\n0 1 0 1\n" + triangle, -1000,
       "\"Vertices\" line 7: found \"0\" after its last item (more items than the count, or a keyword "
       "missing)"},
      {"one-fewer.mesh", head + "Vertices\n4\n0 0 0 1\n1 0 0 1\n0 1 0 1\n" + triangle, -1000,
       "\"Vertices\" line 8: found \"Triangles\" where item 4 of 4 belongs (fewer items than the count)"},
      {"ends-early.mesh", head + vertices + "Triangles\n2\n1 2 3 5\n1 2 3            \n", -1000,
       "\"Triangles\" line 12: the file ends in item 2 of 2"},
      {"count-overflow.mesh", head + vertices + "Triangles\n99999999999\n1 2 3 5\n", -1000,
       "\"Triangles\" line 9: found \"99999999999\" where an integer belongs"},
      {"count-negative.mesh", head + vertices + "Triangles\n-1\n", -1000,
       "\"Triangles\" line 9: the count -1 is negative"},
      {"count-beyond.mesh", head + vertices + "Triangles\n1000\n1 2 3 5\n", -1000,
       "\"Triangles\" line 9: the count 1000 is more than the file holds"},
      {"keyword-lost.mesh", head + vertices + "1\n1 2 3 5\n", -1000,
       "\"Vertices\" line 8: found \"1\" after its last item (more items than the count, or a keyword "
       "missing)"},
      {"keyword-twice.mesh", head + vertices + triangle + triangle, -1000,
       "\"Triangles\" line 11: the keyword appears a second time"},
      {"hash-in-word.mesh", head + "Vertices\n3\n0 0 0 1#x\n1 0 0 1\n0 1 0 1\n" + triangle, -2001,
       "\"Vertices\" line 5: found \"1#x\" where an integer belongs"},
      {"decimal-comma.mesh", head + "Vertices\n3\n0 0 0 1\n1 25,4 0 1\n0 1 0 1\n" + triangle, -2001,
       "\"Vertices\" line 6: found \"25,4\" where a real belongs"},
      {"real-tag.mesh", head + vertices + "Triangles\n1\n1 2 3 1.5\n", -2001,
       "\"Triangles\" line 10: found \"1.5\" where an integer belongs"},
      {"nan.mesh", head + "Vertices\n3\n0 0 0 1\n1 0 nan 1\n0 1 0 1\n" + triangle, -2001,
       "\"Vertices\" line 6: found \"nan\" where a finite real belongs"},
      {"inf.mesh", head + "Vertices\n3\n0 0 0 1\n1 0 0 1\n-inf 1 0 1\n" + triangle, -2001,
       "\"Vertices\" line 7: found \"-inf\" where a finite real belongs"},
      {"overflow.mesh", head + "Vertices\n3\n0 0 0 1\n1e999 0 0 1\n0 1 0 1\n" + triangle, -2001,
       "\"Vertices\" line 6: found \"1e999\" where a real belongs"},
      // A control byte is part of its word, never a blank that ends it: a
      // NUL would otherwise cut "1\0.5" to 1 in silence.
      {"nul-in-real.mesh", head + "Vertices\n3\n0 0 1" + std::string(1, '\0') + ".5 1\n1 0 0 1\n0 1 0 1\n" + triangle,
       -2001, "\"Vertices\" line 5: found \"1\\x00.5\" where a real belongs (a control byte, 0x00, inside the word)"},
      {"nul-in-integer.mesh", head + vertices + "Triangles\n1\n1 2 3" + std::string(1, '\0') + " 5\n", -2001,
       "\"Triangles\" line 10: found \"3\\x00\" where an integer belongs (a control byte, 0x00, inside the word)"},
      {"bell-in-count.mesh", head + vertices + "Triangles\n1\x07\n1 2 3 5\n", -1000,
       "\"Triangles\" line 9: found \"1\\x07\" where an integer belongs (a control byte, 0x07, inside the word)"},
      {"nul-after-unknown.mesh", head + vertices + "Futures\n1\n7" + std::string(1, '\0') + "8\n" + triangle, -1000,
       "line 10: found \"7\\x008\" after an unknown keyword (a control byte, 0x00, inside the word)"},
      {"nul-in-keyword.mesh", head + vertices + "Tri" + std::string(1, '\0') + "angles\n1\n1 2 3 5\n", -1000,
       "\"Vertices\" line 8: found \"Tri\\x00angles\" where a keyword belongs (a control byte, 0x00, inside the "
       "word)"},
      {"far-vertex.mesh", head + vertices + "Triangles\n2\n1 2 3 5\n1 4 2 5\n", -2003,
       "\"Triangles\" line 11: vertex 4 is outside 1 to 3"},
      {"zero-vertex.mesh", head + vertices + "Triangles\n1\n\n1 0 2 5\n", -2003,
       "\"Triangles\" line 11: vertex 0 is outside 1 to 3"},
      {"far-corner.mesh", head + vertices + triangle + "Corners\n2\n1\n7\n", -2003,
       "\"Corners\" line 14: vertex 7 is outside 1 to 3"},
      {"far-ridge.mesh", head + vertices + "Edges\n1\n1 2 0\nRidges\n1\n2\n", -2003,
       "\"Ridges\" line 13: edge 2 is outside 1 to 1"},
      // References to what the file does not hold.
      {"ridge-without-edges.mesh", head + vertices + triangle + "Ridges\n1\n1\n", -2003,
       "\"Ridges\" line 13: edge 1 names nothing: the file has no \"Edges\""},
      {"corner-without-vertices.mesh", head + "Corners\n1\n1\n", -2003,
       "\"Corners\" line 5: vertex 1 names nothing: the file has no \"Vertices\""},
      {"required-without-vertices.mesh", head + "RequiredVertices\n1\n1\n", -2003,
       "\"RequiredVertices\" line 5: vertex 1 names nothing: the file has no \"Vertices\""},
      {"required-without-triangles.mesh", head + vertices + "RequiredTriangles\n1\n1\n", -2003,
       "\"RequiredTriangles\" line 10: triangle 1 names nothing: the file has no \"Triangles\""},
      {"seed-past-the-last.mesh", head + vertices + triangle + "SubDomainFromGeom\n1\n3 420 1 1\n", -2003,
       "\"SubDomainFromGeom\" line 13: seed triangle 420 is outside 1 to 1"},
      {"seed-without-quadrangles.mesh", head + vertices + triangle + "SubDomainFromGeom\n1\n4 1 1 1\n", -2003,
       "\"SubDomainFromGeom\" line 13: seed quadrangle 1 names nothing: the file has no \"Quadrilaterals\""},
      {"link-without-normals.mesh", head + vertices + "NormalAtVertices\n1\n1 1\n", -2003,
       "\"NormalAtVertices\" line 10: normal 1 names nothing: the file has no \"Normals\""},
      {"normal-without-triangles.mesh",
       head + vertices + "Normals\n1\n0 0 1\nNormalAtTriangleVertices\n1\n1 1 1\n", -2003,
       "\"NormalAtTriangleVertices\" line 13: triangle 1 names nothing: the file has no \"Triangles\""},
      {"tangent-without-edges.mesh",
       head + vertices + "Tangents\n1\n1 0 0\nTangentAtEdgeVertices\n1\n1 1 1\n", -2003,
       "\"TangentAtEdgeVertices\" line 13: edge 1 names nothing: the file has no \"Edges\""},
      {"chain.meshb", "", -1000,
       "\"Vertices\": the record at byte 20 gives the next one at byte 0, before \"End\" (the records after "
       "it would be lost)"},
      {"dimension-back.meshb", "", -1000,
       "\"Dimension\": the record at byte 8 gives the next one at byte 4, outside 20 to 40"},
      {"dimension-zero.meshb", "", -1000,
       "\"Dimension\": the record at byte 8 gives the next one at byte 0, before \"End\" (the records after it "
       "would be lost)"},
      {"dimension-past.meshb", "", -1000,
       "\"Dimension\": the record at byte 8 gives the next one at byte 1000, outside 20 to 40"},
      {"nan.meshb", "", -2001, "\"Vertices\" item 2: a non-finite real (nan)"},
      {"record.meshb", "", -1000, "\"Vertices\": 2 lines of 28 bytes where the record holds 60 bytes"},
      {"far.meshb", "", -2003, "\"Edges\" item 1: vertex 3 is outside 1 to 2"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.file);
    // The binary files were saved above and must not be overwritten with an empty text.
    if (!k.text.empty()) save_text(k.file, k.text);
    Context c;
    EXPECT_EQ(quorvane_mesh_new_read_mesh(c.context, k.file), nullptr);
    // Exactly one message: a fault is reported once, without others in its wake.
    ASSERT_EQ(c.recorder.messages.size(), 1u) << c.recorder.text();
    EXPECT_EQ(c.recorder.messages[0].code, k.code);
    // The phrase after the name of the call depends on the code; -2003 has none.
    const char *start = k.code == -1000   ? "Error opening mesh file for reading: "
                        : k.code == -2001 ? "Error while reading the mesh: "
                                          : "";
    EXPECT_EQ(c.recorder.messages[0].description,
              std::string(READ_TEXT) + start + k.file + ": " + k.message + ".\n");
  }
  // An unknown keyword is skipped with the numbers after it, and noted.
  save_text("unknown.mesh", head + vertices + "Futures\n2\n7 8\n" + triangle);
  Context c;
  quorvane_mesh_t *m = quorvane_mesh_new_read_mesh(c.context, "unknown.mesh");
  ASSERT_NE(m, nullptr) << c.recorder.text();
  int n = 0;
  quorvane_mesh_get_triangle_count(m, &n);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(messages_of(c.recorder),
            (Messages{{1001, READ_TEXT "unknown.mesh: 1 unknown keyword skipped with the numbers after it, the "
                                       "first \"Futures\" on line 8.\n"}}));
  quorvane_mesh_delete(m);
}

// Comments where the format page allows them: before the header, after a
// keyword, on lines of their own between a keyword and its count or among
// the data, after a count and after a line's numbers.
TEST(MeshFile, CommentsStandWhereverABlankMay) {
  const std::string plain =
      "MeshVersionFormatted 2\nDimension 3\nVertices\n3\n0 0 0 1\n1 0 0 1\n0 1 0 1\n"
      "Triangles\n1\n1 2 3 5\nEnd\n";
  // Two corner cases stand at the end: a "#" with nothing behind it, and a last comment without a
  // newline.
  const std::string commented =
      "# written by hand\nMeshVersionFormatted 2 # version\nDimension # of space\n3\n"
      "Vertices # the points\n# their count next\n3 # count\n0 0 0 1 # first\n1 0 0 1 # second\n"
      "# between two lines\n0 1 0 1\nTriangles\n1\n1 2 3 5 #\nEnd # of the file";
  save_text("plain.mesh", plain);
  save_text("commented.mesh", commented);
  Context c;
  quorvane_mesh_t *a = quorvane_mesh_new_read_mesh(c.context, "plain.mesh");
  quorvane_mesh_t *b = quorvane_mesh_new_read_mesh(c.context, "commented.mesh");
  ASSERT_NE(a, nullptr) << c.recorder.text();
  ASSERT_NE(b, nullptr) << c.recorder.text();
  expect_same(snapshot(b), snapshot(a), 0);
  EXPECT_TRUE(c.recorder.messages.empty()) << c.recorder.text();
}

// A file of another kind handed to the mesh reader: one message saying what
// it is and, for the soups and CAD models, which program of the suite takes
// it; likewise an empty file, zero bytes and versions the reader refuses.
TEST(MeshFile, FilesOfOtherKindsAreNamed) {
  // A binary STL is 80 bytes of header, a 4-byte triangle count and 50 bytes per triangle. The
  // single 1 at byte 80 makes the count 1, so that the length of 134 bytes fits. It is also all
  // that sets these bytes apart from a file of zeros.
  std::string binary_stl(84 + 50, '\0');
  binary_stl[80] = 1;
  const std::string soup =
      ", not a keyword mesh file (.mesh, .meshb): qv-clean reads STL, OFF and OBJ triangle "
      "soups and writes a surface mesh";
  const std::string cad =
      ", not a keyword mesh file (.mesh, .meshb): qv-demo meshes STEP, IGES and BREP models into a surface "
      "mesh";
  // An IGES line has 80 columns with the section letter in column 73: 18 characters of text and 54
  // blanks fill the first 72, then comes S and the line number in seven columns.
  const std::string iges_line = std::string("from a CAD program") + std::string(54, ' ') + "S      1\n";
  struct Case {
    const char *file;
    // Contents with a zero byte that matters are built with an explicit length. A plain literal
    // ends at its first zero byte: the gzip row comes to three bytes, enough to know the format.
    std::string bytes;
    std::string cause;
  };
  const Case cases[] = {
      {"empty.mesh", "", "the file is empty"},
      {"folder.mesh", "", "it is a folder"},
      {"zeros.meshb", std::string(70000, '\0'), "the file holds only zero bytes (70000)"},
      {"v7.mesh", "MeshVersionFormatted 7\nDimension 3\n",
       "\"MeshVersionFormatted\" line 1: format version 7 is not read, only versions 1 and 2"},
      {"v4.meshb", std::string("\1\0\0\0\4\0\0\0", 8),
       "format version 4 (64-bit integers and file positions) is not read, only versions 1 and 2"},
      {"text.stl", "solid box\n facet normal 0 0 1\n", "an STL triangle soup (text)" + soup},
      {"binary.meshb", binary_stl, "an STL triangle soup (binary)" + soup},
      {"renamed.mesh", "solid box\nendsolid box\n", "an STL triangle soup (text)" + soup},
      {"box.off", "OFF\n8 12 0\n", "an OFF surface" + soup},
      {"box.obj", "# cube\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", "an OBJ surface" + soup},
      {"part.step", "ISO-10303-21;\nHEADER;\n", "a STEP CAD model" + cad},
      {"part.igs", iges_line + iges_line, "an IGES CAD model" + cad},
      {"part.brep", "DBRep_DrawableShape\n\nCASCADE Topology V1\n", "a BREP CAD model" + cad},
      {"part.bdf", "$ comment\nBEGIN BULK\nGRID    1\n",
       "NASTRAN bulk data, which this suite writes but does not read, not a keyword mesh file (.mesh, "
       ".meshb)"},
      {"part.msh", "$MeshFormat\n4.1 0 8\n",
       "a Gmsh mesh (.msh), which this suite does not read, not a keyword mesh file (.mesh, .meshb)"},
      {"part.mesh.gz", "\x1f\x8b\x08\0",
       "a gzip-compressed file (uncompress it first), not a keyword mesh file "
       "(.mesh, .meshb)"},
  };
  std::filesystem::create_directories("folder.mesh");
  for (const Case &k : cases) {
    SCOPED_TRACE(k.file);
    // A folder of this name exists already and cannot be written as a file.
    if (k.file != std::string("folder.mesh")) save_text(k.file, k.bytes);
    Context c;
    EXPECT_EQ(quorvane_mesh_new_read_mesh(c.context, k.file), nullptr);
    ASSERT_EQ(c.recorder.messages.size(), 1u) << c.recorder.text();
    EXPECT_EQ(c.recorder.messages[0].code, -1000);
    EXPECT_EQ(
        c.recorder.messages[0].description,
        std::string(READ_TEXT "Error opening mesh file for reading: ") + k.file + ": " + k.cause + ".\n");
  }
}

// A text file whose block holds fewer lines than its count, because the
// file ends or the next keyword comes early, is refused as a short binary
// file is; how the numbers are spaced and padded changes nothing.
TEST(MeshFile, CutTextFilesAreRefused) {
  Context c;
  quorvane_mesh_t *original = mixed_mesh(c.context);
  ASSERT_EQ(quorvane_mesh_write_mesh(original, "whole.mesh"), 0);
  std::vector<std::string> lines;
  {
    std::istringstream in(read_file("whole.mesh"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
  }
  // The lines from "from" up to but without "to", leaving out the one numbered "skip". Passing
  // lines.size() as skip leaves out none.
  auto join = [&](std::size_t from, std::size_t to, std::size_t skip) {
    std::string text;
    for (std::size_t i = from; i < to; ++i)
      if (i != skip) text += lines[i] + "\n";
    return text;
  };
  auto is_word = [](const std::string &line) { return !line.empty() && std::isalpha(line[0]); };
  int blocks = 0;
  for (std::size_t k = 2; k + 1 < lines.size(); ++k) {
    // A block is a line of one word followed by a line that starts with a digit. "Dimension 3" has
    // a blank and is passed over, and so is End.
    const bool counted = is_word(lines[k]) && lines[k].find(' ') == std::string::npos &&
                         !lines[k + 1].empty() && std::isdigit(static_cast<unsigned char>(lines[k + 1][0]));
    if (!counted) continue;
    const std::size_t count = std::stoul(lines[k + 1]);
    // An empty block has no line to take away; the keywords for normals can have a count of 0.
    if (count == 0) continue;
    ++blocks;
    // The keyword is at k, the count at k + 1 and the items from k + 2 on. For the 40 vertices,
    // with the keyword at index 4, the last item is at 4 + 1 + 40 = 45.
    const std::size_t last = k + 1 + count;  // the block's last line
    for (bool at_end : {true, false}) {
      SCOPED_TRACE(lines[k] + (at_end ? " cut at the end of the file" : " one line short"));
      // The first text ends just before the block's last line. The second lacks that line alone,
      // so the next keyword stands where an item belongs.
      save_text("cut.mesh", at_end ? join(0, last, lines.size()) : join(0, lines.size(), last));
      c.recorder.messages.clear();
      quorvane_mesh_t *read = quorvane_mesh_new_read_mesh(c.context, "cut.mesh");
      EXPECT_EQ(read, nullptr);
      quorvane_mesh_delete(read);
      ASSERT_FALSE(c.recorder.messages.empty());
      const int code = c.recorder.messages.back().code;
      // Both codes are accepted: -1000 when the shortage is seen on opening and -2001 when it is
      // seen on reading.
      EXPECT_TRUE(code == -2001 || code == -1000) << c.recorder.text();
    }
  }
  // Makes sure that the search above found the blocks; with none recognised, the loop would have
  // checked nothing.
  EXPECT_GT(blocks, 15);

  // The same numbers spread over tabs and carriage returns, with leading
  // zeros and signs, read the same.
  std::string padded;
  for (const std::string &line : lines) {
    std::istringstream words(line);
    for (std::string w; words >> w;) {
      // 7 becomes +007 and -1 becomes -001, while keywords stay as they are. Both forms must read
      // as the same number.
      if (std::isdigit(static_cast<unsigned char>(w[0])))
        w = "+00" + w;
      else if (w[0] == '-')
        w = "-00" + w.substr(1);
      padded += "\t " + w + " \t";
    }
    // Two line ends for one, as the carriage return has to count as a blank as well.
    padded += "\r\n";
  }
  save_text("padded.mesh", padded);
  c.recorder.messages.clear();
  quorvane_mesh_t *read = quorvane_mesh_new_read_mesh(c.context, "padded.mesh");
  ASSERT_NE(read, nullptr) << c.recorder.text();
  expect_same(snapshot(read), snapshot(original), 1e-14);
  EXPECT_TRUE(c.recorder.messages.empty()) << c.recorder.text();
}

TEST(MeshFile, ReaderSurvivesEveryAllocationFailure) {
  Context c;
  quorvane_mesh_t *original = mixed_mesh(c.context);
  ASSERT_EQ(quorvane_mesh_write_mesh(original, "mixed.meshb"), 0);
  quorvane_mesh_delete(original);
  quorvane_mesh_t *read = nullptr;
  const int failures = qv_test::for_each_allocation_failure(
      [&] {
        c.recorder.messages.clear();
        read = quorvane_mesh_new_read_mesh(c.context, "mixed.meshb");
        // A null mesh is acceptable just when an allocation was made to fail; otherwise the file,
        // which is valid, was refused for no reason.
        if (!read && !qv_test::allocation_failed()) ADD_FAILURE() << c.recorder.text();
        // The file's own record comes first: without it the file cannot open.
        if (!read) {
          // The last message is the one that sums up the failure. If even the record for the open
          // file could not be had, it is the opening error instead.
          EXPECT_TRUE(c.recorder.messages.back().description == READ_TEXT "Not enough memory.\n" ||
                      c.recorder.messages.back().code == -1000);
        }
      },
      [&] {
        quorvane_mesh_delete(read);
        // Cleared after the delete, so that no later round deletes the same mesh again.
        read = nullptr;
      });
  EXPECT_GT(failures, 10);
}

namespace {

#define WRITE_TEXT "quorvane_mesh_write_mesh : "
#define WRITE_TEXT2 "quorvane_mesh_write_mesh :  "

// Getters to put into a mesh: this one reports a single item and succeeds, so the writer goes on
// to ask for that item's data. The four below fail with -1 and leave their outputs untouched.
int one_item(int *n, void *) { return *n = 1, 0; }
int fail_count(int *, void *) { return -1; }
int fail_xyz(int, double *, void *) { return -1; }
int fail_vertices(int, int *, void *) { return -1; }
int fail_extra(int, int *, int *, void *) { return -1; }

}  // namespace

TEST(MeshFile, WriterMessages) {
  struct Case {
    const char *what;
    void (*install)(quorvane_mesh_t *);
    Messages expected;
  };
  // Each row makes one getter fail and names the exact code and text that follow. The signs of the
  // codes are not uniform, 2020, 2040 and 2090 being positive, so they have to be compared as they
  // stand.
  const Case cases[] = {
      {"coordinates",
       [](quorvane_mesh_t *m) {
         quorvane_mesh_set_get_vertex_count(m, one_item, nullptr);
         quorvane_mesh_set_get_vertex_coordinates(m, fail_xyz, nullptr);
       },
       {{-2011, WRITE_TEXT "Error accessing given mesh vertices coordinates.\n"}}},
      {"edge extra vertices",
       [](quorvane_mesh_t *m) {
         quorvane_mesh_set_get_edge_count(m, one_item, nullptr);
         quorvane_mesh_set_get_edge_extra_vertices(m, fail_extra, nullptr);
       },
       {{2040, WRITE_TEXT2 "Error accessing given mesh edges extra vertices.\n"}}},
      {"triangle vertices",
       [](quorvane_mesh_t *m) {
         quorvane_mesh_set_get_triangle_count(m, one_item, nullptr);
         quorvane_mesh_set_get_triangle_vertices(m, fail_vertices, nullptr);
       },
       {{2020, WRITE_TEXT2 "Error accessing given mesh triangles vertices.\n"}}},
      {"quadrangle extra vertices",
       [](quorvane_mesh_t *m) {
         quorvane_mesh_set_get_quadrangle_count(m, one_item, nullptr);
         quorvane_mesh_set_get_quadrangle_extra_vertices(m, fail_extra, nullptr);
       },
       {{2020, WRITE_TEXT2 "Error accessing given mesh quadrilaterals extra vertices.\n"}}},
      {"tetrahedron vertices",
       [](quorvane_mesh_t *m) {
         quorvane_mesh_set_get_tetrahedron_count(m, one_item, nullptr);
         quorvane_mesh_set_get_tetrahedron_vertices(m, fail_vertices, nullptr);
       },
       {{2090, WRITE_TEXT2 "Error accessing given mesh tetrahedra vertices.\n"}}},
      {"hexahedron vertices",
       [](quorvane_mesh_t *m) {
         quorvane_mesh_set_get_hexahedron_count(m, one_item, nullptr);
         quorvane_mesh_set_get_hexahedron_vertices(m, fail_vertices, nullptr);
       },
       {{2090, WRITE_TEXT2 "Error accessing given mesh hexaedra vertices.\n"}}},
      {"pyramid vertices",
       [](quorvane_mesh_t *m) {
         quorvane_mesh_set_get_pyramid_count(m, one_item, nullptr);
         quorvane_mesh_set_get_pyramid_vertices(m, fail_vertices, nullptr);
       },
       {{2090, WRITE_TEXT2 "Error accessing given mesh pyramid vertices.\n"}}},
      {"counts for the normals",
       [](quorvane_mesh_t *m) { quorvane_mesh_set_get_quadrangle_count(m, fail_count, nullptr); },
       {{-2001, WRITE_TEXT2 "Error accessing given mesh entities data.\n"}}},
      {"subdomains",
       [](quorvane_mesh_t *m) { quorvane_mesh_set_get_subdomain_count(m, one_item, nullptr); },
       {{-2050, WRITE_TEXT "Error accessing given mesh subdomains.\n"}}},
      {"a failing tag getter writes 0",
       [](quorvane_mesh_t *m) {
         quorvane_mesh_set_get_vertex_count(m, one_item, nullptr);
         quorvane_mesh_set_get_vertex_tag(m, fail_vertices, nullptr);
       },
       {}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    Context c;
    // A mesh without storage of its own: it knows what the getters installed by the case tell it
    // and nothing more.
    quorvane_mesh_t *m = quorvane_mesh_new(c.context);
    k.install(m);
    // Removes what an earlier write left, so that the checks below speak of this case alone.
    std::filesystem::remove("out.mesh");
    EXPECT_EQ(quorvane_mesh_write_mesh(m, "out.mesh"), k.expected.empty() ? 0 : -1);
    EXPECT_EQ(messages_of(c.recorder), k.expected);
    // Whole or not at all: a getter's failure leaves no partial file.
    if (k.expected.empty()) {
      EXPECT_NE(read_file("out.mesh").find("\nEnd\n"), std::string::npos);
    } else {
      EXPECT_FALSE(std::filesystem::exists("out.mesh"));
    }
  }
  Context c;
  quorvane_mesh_t *m = quorvane_mesh_new_in_memory(c.context);
  EXPECT_EQ(quorvane_mesh_write_mesh(m, "out.mesh.gz"), -1);
  EXPECT_EQ(messages_of(c.recorder),
            (Messages{{-1000, WRITE_TEXT "Error opening mesh file for writing.\n"}}));
}

// Files may grow to `bytes` only while it lives. The signal a write past
// the limit raises keeps its default disposition (it ends the process):
// the writers themselves must hold it back and fail the write.
class FileSizeLimit {
 public:
  // The limit and the signal's disposition belong to the whole process, so both are saved here and
  // put back by the destructor.
  explicit FileSizeLimit(rlim_t bytes) {
    previous_signal_ = std::signal(SIGXFSZ, SIG_DFL);
    getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limit = previous_;
    // Lowers the soft limit and leaves the hard one alone, so the old value can be set again
    // without special rights.
    limit.rlim_cur = bytes;
    ok_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  // The limit goes back first, while the signal still has its default disposition, and then the
  // handler that was there before.
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previous_signal_);
  }
  bool ok() const { return ok_; }

 private:
  rlimit previous_{};
  void (*previous_signal_)(int) = nullptr;
  bool ok_ = false;
};

// Every writer of the core, on one mesh of 343 vertices with a size at
// each: its file ending, the name it is given for a path, the start of the
// messages it sends when it cannot open or cannot finish the file.
// NAME read by the mesh ('m'), pair ('p'), .sol ('s') or .bb ('b') reader:
// true when it handed out what it read (freed here).
bool read_with(quorvane_mesh_t *mesh, char kind, const char *name) {
  // The context comes from the mesh, so messages reach the recorder that the mesh was created
  // with.
  quorvane_context_t *context = nullptr;
  quorvane_mesh_get_context(mesh, &context);
  if (kind == 'm' || kind == 'p') {
    quorvane_mesh_t *read =
        kind == 'm' ? quorvane_mesh_new_read_mesh(context, name) : quorvane_mesh_new_read_msh2(context, name);
    // Deleted first and compared afterwards: what is looked at then is whether there was a
    // pointer, not what it pointed to.
    quorvane_mesh_delete(read);
    return read != nullptr;
  }
  quorvane_sizemap_t *map =
      kind == 's' ? quorvane_sizemap_new_read_sol(mesh, name) : quorvane_sizemap_new_read_bb(mesh, name);
  quorvane_sizemap_delete(map);
  return map != nullptr;
}

struct FileWriter {
  const char *what;
  const char *ending;  // of the file written
  int open_code;
  const char *open_text;
  int unwritten_code;
  const char *unwritten_text;
  // One signature for all writers: those of a mesh ignore the size map and those of a size map
  // ignore the mesh.
  int (*write)(quorvane_mesh_t *, quorvane_sizemap_t *, const char *);
  // The name passed for a file PATH (the pair takes the name without ending).
  std::string name(const std::string &path) const {
    // For the pair "out.points" becomes "out". The word "pair" works as a key here and in the
    // tests that add the .faces file, so renaming it in the table would break them.
    return std::string(what) == "pair" ? path.substr(0, path.size() - std::strlen(ending)) : path;
  }
};

const FileWriter kFileWriters[] = {
    {"text", ".mesh", -1000, WRITE_TEXT "Error opening mesh file for writing", -2001,
     WRITE_TEXT "Error while writing the mesh",
     [](quorvane_mesh_t *m, quorvane_sizemap_t *, const char *name) { return quorvane_mesh_write_mesh(m, name); }},
    {"binary", ".meshb", -1000, WRITE_TEXT "Error opening mesh file for writing", -2001,
     WRITE_TEXT "Error while writing the mesh",
     [](quorvane_mesh_t *m, quorvane_sizemap_t *, const char *name) { return quorvane_mesh_write_mesh(m, name); }},
    {"bdf", ".bdf", -1000, WRITE_TEXT "Error opening bdf file for writing", -2001, WRITE_TEXT "Error while writing the mesh",
     [](quorvane_mesh_t *m, quorvane_sizemap_t *, const char *name) { return quorvane_mesh_write_bdf(m, name); }},
    {"pair", ".points", -1010, WRITE_TEXT "Error opening .points file for writing", -2001,
     WRITE_TEXT "Error while writing the mesh",
     [](quorvane_mesh_t *m, quorvane_sizemap_t *, const char *name) { return quorvane_mesh_write_msh2(m, name); }},
    {"sol", ".sol", -1070, "sizemap:write_sol : Error opening solution file", -1071,
     "sizemap:write_sol : Error closing solution file",
     [](quorvane_mesh_t *, quorvane_sizemap_t *s, const char *name) { return quorvane_sizemap_write_sol(s, name); }},
    {"bb", ".bb", -1070, "sizemap:write_bb : Error opening solution file", -1071,
     "sizemap:write_bb : Error closing solution file",
     [](quorvane_mesh_t *, quorvane_sizemap_t *s, const char *name) { return quorvane_sizemap_write_bb(s, name); }},
};

struct CubeWithSizes {
  // Order matters: the mesh is created from c.context, so c has to be declared before it.
  Context c;
  quorvane_mesh_t *mesh = quorvane_mesh_new_in_memory(c.context);
  quorvane_sizemap_t *sizes = nullptr;
  CubeWithSizes() {
    // Six cells a side: 7 * 7 * 7 = 343 vertices and 6 * 6 * 6 * 6 = 1,296 tetrahedra.
    const qv_test::KuhnCube cube = qv_test::kuhn_cube(6);
    quorvane_mesh_set_vertex_count(mesh, static_cast<int>(cube.points.size()));
    for (std::size_t i = 0; i < cube.points.size(); ++i)
      quorvane_mesh_set_vertex_coordinates(mesh, static_cast<int>(i) + 1, cube.points[i].data());
    quorvane_mesh_set_tetrahedron_count(mesh, static_cast<int>(cube.tetrahedra.size()));
    for (std::size_t i = 0; i < cube.tetrahedra.size(); ++i)
      quorvane_mesh_set_tetrahedron_vertices(mesh, static_cast<int>(i) + 1, cube.tetrahedra[i].data());
    sizes = quorvane_sizemap_new_in_memory(mesh, QUORVANE_SIZEMAP_TYPE_ISO_MESH_VERTEX);
    for (int v = 1; v <= static_cast<int>(cube.points.size()); ++v) {
      // A different size with many digits at each vertex, which makes the size files large enough
      // to run into the limit used further down.
      const double h = 0.123456789 * v;
      quorvane_sizemap_iso_mesh_vertex_set_size(sizes, v, &h);
    }
  }
};

// Names alone, without contents. Comparing two listings shows a temporary that was left behind or
// a file that went missing.
std::set<std::string> folder_listing(const std::string &folder) {
  std::set<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

// A path that reaches no regular file, or where no whole file can be put,
// is refused when the writer opens it, before anything is written: -1, the
// opening message with the name and the reason, and the path as it was (a
// device stays a device; a pipe is never opened, so no run hangs on it).
TEST(MeshFile, EveryWriterRefusesAPathThatTakesNoWholeFile) {
  CubeWithSizes cube;
  struct Path {
    const char *what;
    // A plain function pointer, so the lambdas in the table cannot capture anything. That is why
    // the long name is built a second time inside one of them.
    std::string (*make)(const std::string &ending);  // the path, after setting it up
    std::string reason;
  };
  // Used for the expected reason. The "@" in a reason stands for the writer's file ending and is
  // replaced in the loop.
  const std::string long_name(300, 'n');
  const Path paths[] = {
      {"folder", [](const std::string &e) { std::filesystem::create_directory("folder" + e); return "folder" + e; },
       "it is a folder"},
      {"pipe", [](const std::string &e) { mkfifo(("pipe" + e).c_str(), 0600); return "pipe" + e; },
       "it is not a regular file (a device, a pipe or a socket)"},
      {"link to a device",
       [](const std::string &e) { std::filesystem::create_symlink("/dev/full", "device" + e); return "device" + e; },
       "its link's target /dev/full is not a regular file (a device, a pipe or a socket)"},
      {"chain of links to a folder",
       [](const std::string &e) {
         std::filesystem::create_directory("dir" + e);
         // Two links in a row lead to the folder. The reason names the end of the chain, not the
         // first link's target.
         std::filesystem::create_symlink("dir" + e, "first" + e);
         std::filesystem::create_symlink("first" + e, "second" + e);
         return "second" + e;
       },
       "its link's target dir@ is a folder"},
      {"link loop", [](const std::string &e) { std::filesystem::create_symlink("loop" + e, "loop" + e); return "loop" + e; },
       "its symbolic links lead on for more than 40 steps"},
      {"missing folder", [](const std::string &e) { return "no/such/x" + e; }, "the folder no/such does not exist"},
      {"file name too long", [](const std::string &e) { return std::string(300, 'n') + e; },
       "the file name " + long_name + "@ is longer than the system allows"},
      {"path too long", [](const std::string &e) { return std::string(4100, 'p') + e; },
       "the path is longer than the system's limit of 4095 characters"},
  };
  for (const FileWriter &w : kFileWriters) {
    for (const Path &p : paths) {
      SCOPED_TRACE(std::string(w.what) + ", " + p.what);
      const std::string path = p.make(w.ending);
      std::string reason = p.reason;
      // "dir@" becomes "dir.mesh" for the text writer. Reasons without an "@" are left as they
      // are.
      if (const std::size_t at = reason.find('@'); at != std::string::npos) reason.replace(at, 1, w.ending);
      // Taken after make has set the path up, so that what make creates does not count as a
      // change.
      const std::set<std::string> before = folder_listing(".");
      cube.c.recorder.messages.clear();
      EXPECT_EQ(w.write(cube.mesh, cube.sizes, w.name(path).c_str()), -1);
      // A very long name is cut short in the middle of the message.
      const Messages got = messages_of(cube.c.recorder);
      ASSERT_EQ(got.size(), 1u);
      EXPECT_EQ(got[0].first, w.open_code);
      if (path.size() < 400)
        EXPECT_EQ(got[0].second, std::string(w.open_text) + ": " + path + ": " + reason + ".\n");
      // For the path of more than 4,100 characters the message is cut in its middle, so its
      // beginning, with 40 characters of the name, and its reason at the end are compared. The
      // name of 300 characters is still short enough for the full comparison above.
      EXPECT_TRUE(got[0].second.starts_with(std::string(w.open_text) + ": " + path.substr(0, 40))) << got[0].second;
      EXPECT_TRUE(got[0].second.ends_with(": " + reason + ".\n")) << got[0].second;
      EXPECT_EQ(folder_listing("."), before);
    }
  }
}

// Every writer's new file keeps the permissions of the one it replaces, as
// a new file takes the process's default.
TEST(MeshFile, EveryWriterKeepsTheModeOfTheFileItReplaces) {
  CubeWithSizes cube;
  const auto mode = [](const std::string &f) {
    return std::filesystem::status(f).permissions() & std::filesystem::perms::all;
  };
  // Read and write for the owner alone, which is not what a new file usually gets, so the mode can
  // tell a kept permission from a default one.
  const auto owner = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
  for (const FileWriter &w : kFileWriters) {
    SCOPED_TRACE(w.what);
    const std::string path = std::string("kept") + w.ending;
    std::vector<std::string> written = {path};
    // The pair writes two files, and the rule is checked on both.
    if (std::string(w.what) == "pair") written.push_back("kept.faces");
    for (const std::string &f : written) {
      save_text(f, "old\n");
      std::filesystem::permissions(f, owner);
    }
    ASSERT_EQ(w.write(cube.mesh, cube.sizes, w.name(path).c_str()), 0) << cube.c.recorder.text();
    for (const std::string &f : written) {
      EXPECT_NE(read_file(f), "old\n") << f;
      EXPECT_EQ(mode(f), owner) << f;
    }
    const std::string fresh = std::string("fresh") + w.ending;
    ASSERT_EQ(w.write(cube.mesh, cube.sizes, w.name(fresh).c_str()), 0);
    // Shows that the mode above came from the old file and not from the writer. It needs a process
    // umask that leaves the group or others some permission.
    EXPECT_NE(mode(fresh), owner);
  }
}

// A program's own file through the same rule: in place when its writer
// finishes, with the old file's mode; an abandoned write or one that cannot
// start leaves the old file, and only the second has a reason.
TEST(MeshFile, WholeFileWriterFollowsTheRule) {
  // The callback tells the outcome by its result: 0 puts the file in place and 1 gives it up.
  const auto write_text = [](std::FILE *file, void *text) {
    return std::fputs(static_cast<const char *>(text), file) < 0 ? 1 : 0;
  };
  const auto give_up = [](std::FILE *file, void *) {
    // Something is written before giving up, so a half-written file exists at that moment and has
    // to vanish.
    std::fputs("half", file);
    return 1;
  };
  save_text("index.global", "old\n");
  std::filesystem::permissions("index.global", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  std::filesystem::create_symlink("index.global", "link.global");
  // Starts with a text of its own, so that the empty string after a success is known to have been
  // written by the call.
  char failure[256] = "unset";
  EXPECT_EQ(quorvane_write_whole_file("link.global", write_text, const_cast<char *>("new\n"), failure, sizeof failure), 0);
  EXPECT_STREQ(failure, "");
  // The write went to the link's name. The new text is in the file behind it, and the link is
  // still a link.
  EXPECT_EQ(read_file("index.global"), "new\n");
  EXPECT_TRUE(std::filesystem::is_symlink("link.global"));
  EXPECT_EQ(std::filesystem::status("index.global").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(quorvane_write_whole_file("index.global", give_up, nullptr, failure, sizeof failure), -1);
  // Giving up is the callback's own decision, so the call has no reason to add; the result -1
  // alone tells of it.
  EXPECT_STREQ(failure, "");
  EXPECT_EQ(read_file("index.global"), "new\n");
  EXPECT_EQ(quorvane_write_whole_file("no/such.global", write_text, const_cast<char *>("x"), failure, sizeof failure), -1);
  EXPECT_STREQ(failure, "no/such.global: the folder no does not exist");
  // Neither the abandoned write nor the one that could not start left anything behind.
  EXPECT_EQ(folder_listing("."), (std::set<std::string>{"index.global", "link.global"}));
}

// A file the run has read is never written over, whatever name reaches it;
// an output the program named only by that name (a dump through a link to
// it would land in it before it is replaced).
TEST(MeshFile, WritersNeverReplaceAFileOfTheRun) {
  const auto write_text = [](std::FILE *file, void *text) {
    return std::fputs(static_cast<const char *>(text), file) < 0 ? 1 : 0;
  };
  const std::string mesh =
      "MeshVersionFormatted 2\nDimension 3\nVertices\n3\n0 0 0 0\n1 0 0 0\n0 1 0 0\nTriangles\n1\n1 2 3 1\nEnd\n";
  save_text("in.mesh", mesh);
  // A hard link is the same file under a second name with nothing in the name to show it, so a
  // comparison of paths would not recognise the input here.
  std::filesystem::create_hard_link("in.mesh", "hard.mesh");
  std::filesystem::create_symlink("in.mesh", "link.global");
  quorvane_context_t *context = quorvane_context_new();
  ASSERT_NE(context, nullptr);
  quorvane_mesh_t *read = quorvane_mesh_new_read_mesh(context, "in.mesh");
  ASSERT_NE(read, nullptr);
  // A caller of the library alone writes where it asks.
  EXPECT_EQ(quorvane_mesh_write_mesh(read, "free.mesh"), 0);
  // A program's run: its output named.
  char text[qv::kOutputTextSize];
  // From here on the writes are held against the input that was read and this output. The call
  // takes neither context nor mesh, yet the later writes obey it.
  ASSERT_TRUE(qv::output_accepted("out.mesh", {}, text, sizeof text));
  char failure[256] = "";
  EXPECT_NE(quorvane_mesh_write_mesh(read, "hard.mesh"), 0);
  EXPECT_EQ(quorvane_write_whole_file("link.global", write_text, const_cast<char *>("x"), failure, sizeof failure), -1);
  EXPECT_STREQ(failure, "link.global: it is the input in.mesh");
  EXPECT_EQ(read_file("in.mesh"), mesh);
  // The link leads to the output, which does not exist yet. Writing through it is refused and must
  // not create the file either.
  std::filesystem::create_symlink("out.mesh", "dump.mesh");
  EXPECT_NE(quorvane_mesh_write_mesh(read, "dump.mesh"), 0);
  EXPECT_FALSE(std::filesystem::exists("out.mesh"));
  // The output's own name in another spelling is accepted, and so is a name that has nothing to do
  // with the run.
  EXPECT_EQ(quorvane_mesh_write_mesh(read, "./out.mesh"), 0);
  EXPECT_EQ(quorvane_mesh_write_mesh(read, "other.mesh"), 0);
  quorvane_mesh_delete(read);
  quorvane_context_delete(context);
}

// Every reader refuses a pipe, a device or a folder before it opens it (a
// pipe with no writer would hold the open for ever): one failure, its
// message saying what the name is.
TEST(MeshFile, EveryReaderRefusesAPipeWithoutOpeningIt) {
  CubeWithSizes cube;
  // No process writes to these pipes. A reader that opened one would wait for ever, so a mistake
  // shows as a hang and not as a failed check.
  for (const char *name : {"pipe.mesh", "pipe.meshb", "pipe.sol", "pipe.solb", "pipe.bb", "pair.points"})
    ASSERT_EQ(mkfifo(name, 0600), 0) << name;
  std::filesystem::create_symlink("/dev/null", "device.mesh");
  std::filesystem::create_directory("folder.sol");
  // A good .points file next to a .faces that is a pipe: the second file of the pair has to be
  // checked as well as the first.
  save_text("pair2.points", "0\n");
  ASSERT_EQ(mkfifo("pair2.faces", 0600), 0);
  const std::string pipe = "it is not a regular file (a device, a pipe or a socket)";
  struct Reader {
    const char *name;
    char kind;             // of read_with
    std::string expected;  // found in the messages
  };
  const Reader readers[] = {
      {"pipe.mesh", 'm', "pipe.mesh: " + pipe},     {"pipe.meshb", 'm', "pipe.meshb: " + pipe},
      {"device.mesh", 'm', "device.mesh: " + pipe}, {"pipe.sol", 's', "pipe.sol: " + pipe},
      {"pipe.solb", 's', "pipe.solb: " + pipe},     {"folder.sol", 's', "folder.sol: it is a folder"},
      {"pipe.bb", 'b', "pipe.bb: " + pipe},         {"pair", 'p', "pair.points: " + pipe},
      {"pair2", 'p', "pair2.faces: " + pipe},
  };
  for (const Reader &r : readers) {
    SCOPED_TRACE(r.name);
    cube.c.recorder.messages.clear();
    EXPECT_FALSE(read_with(cube.mesh, r.kind, r.name));
    // The text is searched for the file and the reason, so the general beginning of each reader's
    // message does not matter here.
    EXPECT_NE(cube.c.recorder.text().find(r.expected), std::string::npos) << cube.c.recorder.text();
  }
}

// A write that fails part way (a file size limit, as a full disk) sends one
// message that names the file and the system's reason, leaves no partial
// file and no temporary, and keeps what the name reached: a regular file
// byte for byte, a link as a link and the file it names (in another folder)
// byte for byte. The process survives the signal the limit raises.
TEST(MeshFile, EveryWriterReportsAFileItCouldNotWrite) {
  CubeWithSizes cube;
  std::filesystem::create_directory("elsewhere");
  for (const FileWriter &w : kFileWriters) {
    for (bool linked : {false, true}) {
      SCOPED_TRACE(std::string(w.what) + (linked ? " through a link" : ""));
      const std::string path = std::string("out") + w.ending;
      const std::string target = linked ? "elsewhere/kept" + std::string(w.ending) : path;
      std::vector<std::string> written = {path};
      if (std::string(w.what) == "pair") written.push_back("out.faces");
      for (const std::string &f : written) {
        // substr(3) takes off "out": "out.faces" leads to "elsewhere/kept.faces".
        const std::string kept = linked ? "elsewhere/kept" + f.substr(3) : f;
        // The text contains the file's name, so the two files of the pair cannot be mixed up
        // unnoticed.
        save_text(kept, "the previous output of " + f + "\n");
        if (linked) std::filesystem::create_symlink(kept, f);
      }
      const std::set<std::string> here = folder_listing("."), there = folder_listing("elsewhere");
      cube.c.recorder.messages.clear();
      {
        // 1,024 bytes are far fewer than 343 vertices or sizes need: the coordinates alone take
        // 343 * 24 = 8,232 bytes in binary. The block ends the limit before anything else is
        // written or compared.
        FileSizeLimit limit(1024);
        ASSERT_TRUE(limit.ok());
        EXPECT_EQ(w.write(cube.mesh, cube.sizes, w.name(path).c_str()), -1);
      }
      // One message, which names the path and not the temporary. "File too large" is the system's
      // text for a write past the limit.
      EXPECT_EQ(messages_of(cube.c.recorder),
                (Messages{{w.unwritten_code, std::string(w.unwritten_text) + ": " + path + ": File too large.\n"}}));
      for (const std::string &f : written) {
        const std::string kept = linked ? "elsewhere/kept" + f.substr(3) : f;
        // A writer that replaced the link itself would leave a regular file under this name.
        EXPECT_EQ(std::filesystem::is_symlink(f), linked) << f;
        EXPECT_EQ(read_file(kept), "the previous output of " + f + "\n") << kept;
      }
      EXPECT_EQ(folder_listing("."), here);
      EXPECT_EQ(folder_listing("elsewhere"), there);
      // Clears the names for the next round, as create_symlink fails on one that exists. Removing
      // a link does not touch the file it leads to.
      for (const std::string &f : written) std::filesystem::remove(f);
      std::filesystem::remove_all("elsewhere");
      std::filesystem::create_directory("elsewhere");
    }
  }
}

// A write through a chain of links replaces the file at its end, in its own
// folder, with that file's permissions; the links stay links. A path longer
// than the old limit of 1,016 characters, up to the system's 4,095, is
// written and read back.
TEST(MeshFile, WritesReachTheFileTheirNameLeadsTo) {
  CubeWithSizes cube;
  std::filesystem::create_directory("elsewhere");
  save_text("elsewhere/target.meshb", "old\n");
  std::filesystem::permissions("elsewhere/target.meshb", std::filesystem::perms::owner_read |
                                                             std::filesystem::perms::owner_write |
                                                             std::filesystem::perms::group_read);
  std::filesystem::create_symlink("elsewhere/target.meshb", "first.meshb");
  std::filesystem::create_symlink("first.meshb", "out.meshb");
  // Two links lead from "out.meshb" to the file in the other folder.
  ASSERT_EQ(quorvane_mesh_write_mesh(cube.mesh, "out.meshb"), 0);
  EXPECT_TRUE(std::filesystem::is_symlink("out.meshb"));
  EXPECT_TRUE(std::filesystem::is_symlink("first.meshb"));
  EXPECT_EQ(std::filesystem::status("elsewhere/target.meshb").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                std::filesystem::perms::group_read);
  // The temporary belongs in the target's folder, so that is where a forgotten one would lie.
  EXPECT_EQ(folder_listing("elsewhere"), (std::set<std::string>{"target.meshb"}));
  quorvane_mesh_t *back = quorvane_mesh_new_read_mesh(cube.c.context, "elsewhere/target.meshb");
  ASSERT_NE(back, nullptr);
  // Compared without tolerance: a binary file of version 2 keeps the doubles as they are.
  EXPECT_EQ(snapshot(back).xyz, snapshot(cube.mesh).xyz);

  for (const std::size_t length : {std::size_t{1100}, std::size_t{4095}}) {
    SCOPED_TRACE(length);
    std::string path;
    // Adds folders of 201 characters while more than 250 remain. For 1,100 that is five, 1,005
    // characters, and for 4,095 twenty, 4,020 characters. No component passes the 255 that one
    // name may usually have.
    while (path.size() + 250 < length) {
      path += std::string(200, 'd') + "/";
      std::filesystem::create_directory(path);
    }
    // Fills up to the exact length, the 5 being ".mesh": 90 letters for 1,100 and 70 for 4,095.
    path += std::string(length - path.size() - 5, 'f') + ".mesh";
    ASSERT_EQ(path.size(), length);
    EXPECT_EQ(quorvane_mesh_write_mesh(cube.mesh, path.c_str()), 0) << cube.c.recorder.text();
    quorvane_mesh_t *read = quorvane_mesh_new_read_mesh(cube.c.context, path.c_str());
    ASSERT_NE(read, nullptr) << cube.c.recorder.text();
    EXPECT_EQ(snapshot(read).xyz.size(), snapshot(cube.mesh).xyz.size());
    // All the folders lie below this first one, so one call removes the whole path.
    std::filesystem::remove_all(std::string(200, 'd'));
  }
}

// A write under way is a temporary next to the final name, which keeps its
// file; a signal handler's call removes the temporary, and the write then
// fails instead of putting a file in place.
TEST(MeshFile, UnfinishedWritesAreTemporariesASignalHandlerRemoves) {
  save_text("kept.mesh", "the previous output\n");
  auto temporaries = [] {
    int n = 0;
    for (const auto &entry : std::filesystem::directory_iterator("."))
      n += entry.path().filename().string().starts_with(".kept.mesh.") && entry.path().string().ends_with(".part");
    return n;
  };
  const int f = qv::kwfile_open("kept.mesh", qv::kwfile_mode_write, 2, 3);
  ASSERT_GT(f, 0);
  ASSERT_EQ(qv::kwfile_set_keyword(f, qv::KwCorners, 1), 1);
  qv::kwfile_set_line(f, qv::KwCorners, std::vector<int>{1});
  // Looked at between open and close: the new content exists under the temporary name alone.
  EXPECT_EQ(temporaries(), 1);
  EXPECT_EQ(read_file("kept.mesh"), "the previous output\n");
  // Called directly here, as a signal handler would call it in the middle of a write. The slot
  // stays open and still has to be closed.
  quorvane_remove_unfinished_files();
  EXPECT_EQ(temporaries(), 0);
  // The count and its one line match, so the 0 comes from the temporary that is gone.
  EXPECT_EQ(qv::kwfile_close(f), 0);
  EXPECT_EQ(read_file("kept.mesh"), "the previous output\n");
  // Closed, the next write replaces the file whole.
  const int g = qv::kwfile_open("kept.mesh", qv::kwfile_mode_write, 2, 3);
  ASSERT_GT(g, 0);
  // The removal above does not block later writes: this one has no items at all and still goes
  // into place.
  EXPECT_EQ(qv::kwfile_close(g), 1);
  EXPECT_EQ(temporaries(), 0);
  EXPECT_NE(read_file("kept.mesh").find("Dimension 3"), std::string::npos);
}

TEST(MeshFile, WriterSurvivesEveryAllocationFailure) {
  Context c;
  quorvane_mesh_t *m = mixed_mesh(c.context);
  const int failures = qv_test::for_each_allocation_failure(
      [&] {
        c.recorder.messages.clear();
        const int status = quorvane_mesh_write_mesh(m, "alloc.mesh");
        // Checked both ways: a failed allocation must not be reported as success, and without one
        // the write must succeed.
        EXPECT_EQ(status == 0, !qv_test::allocation_failed()) << c.recorder.text();
      },
      [] {});
  EXPECT_GT(failures, 2);
}

// The box of six tetrahedra made quadratic: each extra vertex is the middle
// of its edge, and must still be after a round trip in either layout.
TEST(MeshFile, QuadraticTetrahedraKeepTheirMidEdgeVertices) {
  Context c;
  quorvane_mesh_t *box = quorvane_mesh_new_read_mesh(c.context, (kData + "tet_box.mesh").c_str());
  ASSERT_NE(box, nullptr) << c.recorder.text();
  Snapshot s = snapshot(box);
  // The order of the six extra vertices of a tetrahedron: entry k lies on the edge between these
  // two corners, counted from 0. The check at the end uses the same table.
  constexpr int kEdges[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
  std::map<std::pair<int, int>, int> middle;
  std::vector<std::array<int, 6>> extras;
  for (const auto &t : s.kinds.at("tetrahedron").items) {
    std::array<int, 6> e{};
    for (int k = 0; k < 6; ++k) {
      const int a = t[kEdges[k][0]], b = t[kEdges[k][1]];
      // Neighbours meet an edge in either direction, so the key is the pair in ascending order.
      // The 0 holds the place until the new vertex has its number, and a second tetrahedron finds
      // that number instead of adding a vertex.
      auto [it, added] = middle.try_emplace({std::min(a, b), std::max(a, b)}, 0);
      if (added) {
        const auto &p = s.xyz[a - 1], &q = s.xyz[b - 1];
        // The middle is worked out before push_back runs. After it p and q may refer to storage
        // that has been given up, so they must not be used again.
        s.xyz.push_back({(p[0] + q[0]) / 2, (p[1] + q[1]) / 2, (p[2] + q[2]) / 2});
        // The size after adding is the number of the new vertex, as vertices count from 1.
        it->second = static_cast<int>(s.xyz.size());
      }
      e[k] = it->second;
    }
    extras.push_back(e);
  }
  ASSERT_EQ(middle.size(), 19u);  // 12 cube edges, 6 face diagonals, the main diagonal
  quorvane_mesh_set_vertex_count(box, static_cast<int>(s.xyz.size()));
  // All coordinates are set again, the old ones included, so the test does not rest on what a
  // changed count keeps.
  for (int i = 1; i <= static_cast<int>(s.xyz.size()); ++i)
    quorvane_mesh_set_vertex_coordinates(box, i, s.xyz[i - 1].data());
  for (int i = 1; i <= 6; ++i)
    quorvane_mesh_set_tetrahedron_extra_vertices(box, i, 4006, extras[i - 1].data());
  for (const char *name : {"p2.mesh", "p2.meshb"}) {
    for (int layout : {5, 6}) {
      SCOPED_TRACE(std::string(name) + " layout " + std::to_string(layout));
      ASSERT_EQ(quorvane_mesh_write_mesh_extended(box, name, 1, QUORVANE_MESH_WRITE_LAYOUT, layout), 0);
      quorvane_mesh_t *read = quorvane_mesh_new_read_mesh(c.context, name);
      ASSERT_NE(read, nullptr);
      const Snapshot r = snapshot(read);
      ASSERT_EQ(r.kinds.at("tetrahedron").items.size(), 6u);
      for (const auto &t : r.kinds.at("tetrahedron").items) {
        // Four corners, then tag, required flag and code, then six extra vertices. The code is
        // therefore at index 6 and the extra vertices start at 7.
        ASSERT_EQ(t.size(), 4u + 3 + 6);
        EXPECT_EQ(t[6], 4006);
        for (int k = 0; k < 6; ++k) {
          const auto &p = r.xyz[t[kEdges[k][0]] - 1], &q = r.xyz[t[kEdges[k][1]] - 1],
                     &m = r.xyz[t[7 + k] - 1];
          for (int d = 0; d < 3; ++d) EXPECT_DOUBLE_EQ(m[d], (p[d] + q[d]) / 2);
        }
      }
      quorvane_mesh_delete(read);
    }
  }
  EXPECT_TRUE(c.recorder.messages.empty()) << c.recorder.text();
}
