// The readers, welding and topology of the benchmark surfaces, and the
// volume check and quality figures the side-by-side comparison relies on.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "testing/surface_io.h"
#include "tetra/tests/kit/test_meshes.h"
#include "tetra/tests/kit/volume_quality.h"

namespace {

using qv_surfaces::Surface;
using qv_surfaces::SurfaceFormat;

// The unit cube as text STL, one facet per triangle, vertices repeated.
std::string cube_stl() {
  const tetra_kit::TestSurface c = tetra_kit::cube_surface();
  std::string text = "solid cube\n";
  for (tetra_kit::kint t = 0; t < c.nt(); ++t) {
    text += " facet normal 0 0 0\n  outer loop\n";
    for (int i = 0; i < 3; ++i) {
      // tria counts vertices from 1 and coor holds three values per vertex, so vertex 5 starts at
      // coor[12].
      const double *p = &c.coor[3 * (c.tria[3 * t + i] - 1)];
      text += "   vertex " + std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]) + "\n";
    }
    text += "  endloop\n endfacet\n";
  }
  return text + "endsolid cube\n";
}

// Writes binary STL: an 80-byte header, a four-byte triangle count, then 50 bytes per triangle, so
// the cube takes 84 + 600 = 684 bytes. The blank header does not open with the word solid, which
// begins a text file. Corners are repeated, so the result must be welded after reading.
std::string binary_of(const Surface &s) {
  std::string bytes(80, ' ');
  const std::uint32_t n = static_cast<std::uint32_t>(s.triangles.size());
  bytes.append(reinterpret_cast<const char *>(&n), 4);
  for (const auto &t : s.triangles) {
    // The first three floats are the normal and stay zero; corner i starts at float 3 + 3i, so y
    // of corner 1 is record[7].
    float record[12] = {};
    for (int i = 0; i < 3; ++i)
      for (int c = 0; c < 3; ++c) record[3 + 3 * i + c] = static_cast<float>(s.xyz[t[i]][c]);
    bytes.append(reinterpret_cast<const char *>(record), 48);
    bytes.append(2, '\0');
  }
  return bytes;
}

// Expects corners that are already shared: unwelded STL has 36 vertices, not 8. The smallest angle
// is 45 degrees because each square side is cut along a diagonal.
void expect_unit_cube(const Surface &s) {
  EXPECT_EQ(s.xyz.size(), 8u);
  EXPECT_EQ(s.triangles.size(), 12u);
  const qv_surfaces::SurfaceTopology t = qv_surfaces::surface_topology(s);
  EXPECT_TRUE(t.closed());
  EXPECT_NEAR(t.volume, 1.0, 1e-12);
  EXPECT_NEAR(t.min_angle, 45.0, 1e-9);
}

TEST(SurfaceIo, EveryFormatReadsAndWeldsTheCube) {
  Surface s;
  std::string error;
  ASSERT_TRUE(qv_surfaces::parse_surface(cube_stl(), SurfaceFormat::stl, s, error)) << error;
  EXPECT_EQ(s.xyz.size(), 36u);
  EXPECT_EQ(qv_surfaces::weld(s), 0);
  expect_unit_cube(s);

  Surface b;
  ASSERT_TRUE(qv_surfaces::parse_surface(binary_of(s), SurfaceFormat::stl, b, error)) << error;
  qv_surfaces::weld(b);
  expect_unit_cube(b);

  // Quadrangles become fans; colours after a face are skipped.
  const std::string off =
      "OFF\n# cube\n8 6 0\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n0 0 1\n1 0 1\n1 1 1\n0 1 1\n"
      "4 0 3 2 1\n4 4 5 6 7\n4 0 1 5 4 255 0 0\n4 2 3 7 6\n4 1 2 6 5\n4 0 4 7 3\n";
  // Six quadrangles give the 12 triangles, and the file shares corners by index, so no weld is
  // needed. s still holds the STL cube: the counts come out right only if parsing replaces the old
  // contents.
  ASSERT_TRUE(qv_surfaces::parse_surface(off, SurfaceFormat::off, s, error)) << error;
  expect_unit_cube(s);

  // Relative indices and texture slots.
  const std::string obj =
      "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n"
      "f -8 -5 -6 -7\nf 5/1 6/2 7/3 8/4\nf 1 2 6 5\nf 3//1 4//1 8//1 7//1\nf 2 3 7 6\nf 1 5 8 4\n";
  // Negative indices count back from the last vertex read: with eight vertices, -8 is vertex 1 and
  // -5 is vertex 4, so the first face is 1 4 3 2.
  ASSERT_TRUE(qv_surfaces::parse_surface(obj, SurfaceFormat::obj, s, error)) << error;
  expect_unit_cube(s);
}

TEST(SurfaceIo, MalformedInputIsRefusedWithAReason) {
  // 500 bytes hold the 84 bytes of header and count, eight whole records and 16 bytes of a ninth,
  // while the count still gives the full number of triangles.
  const std::string truncated_binary = binary_of(qv_surfaces::icosphere(0)).substr(0, 500);
  // Several rows turn on ranges. OFF counts from 0, so index 3 is one past three vertices; OBJ
  // counts from 1, so 3 is past two vertices, and -4 reaches before the first when one has been
  // read. 1e999 is too large for a double.
  const struct {
    SurfaceFormat format;
    std::string bytes;
  } cases[] = {
      {SurfaceFormat::stl, ""},
      {SurfaceFormat::stl, "solid x\n facet normal 0 0 1\n outer loop\n vertex 0 0 0\n vertex 1 0"},
      {SurfaceFormat::stl, "solid x\n facet normal 0 0 1\n outer loop\n vertex 0 0 0\n vertex 1 0 0\n endloop\n endfacet\nendsolid\n"},
      {SurfaceFormat::stl, "solid x\n facet normal 0 0 1\n outer loop\n vertex 0 0 abc\n"},
      {SurfaceFormat::stl, "solid x\n facet normal 0 0 1\n outer loop\n vertex 0 0 1e999\n"},
      {SurfaceFormat::stl, truncated_binary},
      {SurfaceFormat::off, "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 3\n"},
      {SurfaceFormat::off, "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n2 0 1\n"},
      {SurfaceFormat::off, "OFF\n999999999 1 0\n0 0 0\n"},
      {SurfaceFormat::off, "COFF\n3 1 0\n"},
      {SurfaceFormat::obj, "v 0 0 0\nv 1 0 0\nf 1 2 3\n"},
      {SurfaceFormat::obj, "v 0 0 0\nf -4 1 1\n"},
      {SurfaceFormat::obj, "v 0 0 0\n"},
  };
  for (const auto &c : cases) {
    Surface s;
    std::string error;
    EXPECT_FALSE(qv_surfaces::parse_surface(c.bytes, c.format, s, error)) << c.bytes.substr(0, 60);
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(s.triangles.empty());
  }
}

// A control byte is part of its word: a NUL inside a number is no blank
// that cuts "0.5\0.25" to 0.5, but a number refused with its line and
// keyword.
TEST(SurfaceIo, AControlByteInsideANumberIsRefusedNamingItsLine) {
  // Built by count, because a NUL written in a literal would end the string when it is converted
  // from a char pointer.
  const std::string nul(1, '\0');
  const std::string facet = "solid x\n facet normal 0 0 1\n  outer loop\n   vertex 0 0 1" + nul +
                            ".5\n   vertex 1 0 0\n   vertex 0 1 0\n  endloop\n endfacet\nendsolid x\n";
  const struct {
    SurfaceFormat format;
    std::string bytes, error;
  } cases[] = {
      {SurfaceFormat::obj, "v 0 0 0\nv 0.5" + nul + "0.25 0 0\nv 0 1 0\nf 1 2 3\n",
       "OBJ line 2: \"v\": found \"0.5\\x000.25\" where a coordinate belongs (a control byte, 0x00, inside the word)"},
      {SurfaceFormat::obj, "v 0 0 0\nv 1 0 0\nv 0 1 0\n\nf 1 2 3\x01\n",
       "OBJ line 5: \"f\": found \"3\\x01\" where a vertex index belongs (a control byte, 0x01, inside the word)"},
      {SurfaceFormat::stl, facet,
       "text STL line 4: \"vertex\": found \"1\\x00.5\" where a coordinate belongs (a control byte, 0x00, inside the "
       "word)"},
      {SurfaceFormat::off, "OFF\n3 1 0\n0 0 0\n1 0" + nul + "0\n0 1 0\n3 0 1 2\n",
       "OFF line 4: \"OFF\": found \"0\\x000\" where a vertex coordinate belongs (a control byte, 0x00, inside the "
       "word)"},
  };
  for (const auto &c : cases) {
    Surface s;
    std::string error;
    EXPECT_FALSE(qv_surfaces::parse_surface(c.bytes, c.format, s, error));
    EXPECT_EQ(error, c.error);
  }
}

TEST(SurfaceIo, TopologyNamesTheDefects) {
  Surface s;
  ASSERT_TRUE(qv_surfaces::generate_surface("open-1", s));
  EXPECT_EQ(qv_surfaces::surface_topology(s).boundary_edges, 3);
  ASSERT_TRUE(qv_surfaces::generate_surface("sphere-1", s));
  // Exchanging two corners reverses one triangle, so each of its three edges now runs the same way
  // as in the neighbour across it.
  std::swap(s.triangles[0][1], s.triangles[0][2]);
  EXPECT_EQ(qv_surfaces::surface_topology(s).misoriented_edges, 3);
  // Known volumes: the hollow ball is the outer minus the inner polyhedron,
  // the needles leave the sphere's volume unchanged.
  Surface outer, nested, needles;
  ASSERT_TRUE(qv_surfaces::generate_surface("sphere-2", outer));
  ASSERT_TRUE(qv_surfaces::generate_surface("nested-2", nested));
  ASSERT_TRUE(qv_surfaces::generate_surface("needles-2", needles));
  const double v = qv_surfaces::surface_topology(outer).volume;
  // Half the scale encloses an eighth of the volume, 0.5 cubed = 0.125, which the inner polyhedron
  // takes away.
  EXPECT_NEAR(qv_surfaces::surface_topology(nested).volume, v * (1 - 0.125), 1e-12);
  EXPECT_NEAR(qv_surfaces::surface_topology(needles).volume, v, 1e-12);
  EXPECT_TRUE(qv_surfaces::surface_topology(needles).closed());
  Surface plate;
  ASSERT_TRUE(qv_surfaces::generate_surface("plate-50", plate));
  EXPECT_TRUE(qv_surfaces::surface_topology(plate).closed());
  EXPECT_NEAR(qv_surfaces::surface_topology(plate).volume, 0.02, 1e-12);
  EXPECT_FALSE(qv_surfaces::generate_surface("sphere-x", plate));
}

// The faces of one element of a volume mesh, as its skin.
std::vector<std::array<int, 3>> boundary_of(const tetra_kit::VolumeMesh &m) {
  // Keyed by the sorted vertex numbers, so two elements sharing a face meet in one entry. The
  // value holds the number of uses and the face in its element's own winding, which sorting would
  // lose.
  std::map<std::array<int, 3>, std::pair<int, std::array<int, 3>>> faces;
  constexpr int kFace[4][3] = {{1, 2, 3}, {0, 3, 2}, {0, 1, 3}, {0, 2, 1}};
  for (const auto &t : m.tets)
    for (const auto &f : kFace) {
      std::array<int, 3> face{t[f[0]], t[f[1]], t[f[2]]}, key = face;
      std::sort(key.begin(), key.end());
      auto &entry = faces[key];
      ++entry.first;
      entry.second = face;
    }
  std::vector<std::array<int, 3>> skin;
  for (const auto &[key, entry] : faces)
    if (entry.first == 1) skin.push_back(entry.second);
  return skin;
}

TEST(VolumeCheck, NamesEachFault) {
  tetra_kit::TestMesh five = tetra_kit::box_five();
  tetra_kit::VolumeMesh m;
  m.xyz = five.coor;
  for (tetra_kit::kint e = 1; e <= five.ne(); ++e)
    m.tets.push_back({static_cast<int>(five.row(e)[0]), static_cast<int>(five.row(e)[1]),
                      static_cast<int>(five.row(e)[2]), static_cast<int>(five.row(e)[3])});
  const auto skin = boundary_of(m);
  // Five elements have 20 faces; the four faces of the central one are each shared with a
  // neighbour, which leaves 20 - 8 = 12.
  ASSERT_EQ(skin.size(), 12u);
  const tetra_kit::SkinCheck sound = tetra_kit::check_volume_skin(m, skin, true);
  EXPECT_EQ(sound.fault, "");
  EXPECT_NEAR(sound.volume, 1.0, 1e-12);
  EXPECT_NEAR(sound.enclosed_volume, 1.0, 1e-12);

  tetra_kit::VolumeMesh flipped = m;
  std::swap(flipped.tets[2][0], flipped.tets[2][1]);
  EXPECT_NE(tetra_kit::check_volume_skin(flipped, skin, true).fault.find("inverted"), std::string::npos);

  tetra_kit::VolumeMesh holed = m;
  holed.tets.erase(holed.tets.begin() + 2);  // the central element
  EXPECT_EQ(tetra_kit::check_volume_skin(holed, skin, true).fault, "a boundary face off the skin");

  auto short_skin = skin;
  short_skin.pop_back();
  EXPECT_EQ(tetra_kit::check_volume_skin(m, short_skin, true).fault, "a boundary face off the skin");

  // A skin triangle between two elements: only an inner surface may be.
  auto inner = skin;
  inner.push_back({1, 3, 6});
  EXPECT_NE(tetra_kit::check_volume_skin(m, inner, true).fault, "");
  // The same mesh and skin pass once the last argument is false: it decides whether a skin
  // triangle may lie between two elements.
  EXPECT_EQ(tetra_kit::check_volume_skin(m, inner, false).fault, "");
}

TEST(VolumeCheck, QualityFiguresOfTheRegularElement) {
  tetra_kit::TestMesh r = tetra_kit::regular_tetrahedron();
  const std::int64_t elem[4] = {r.row(1)[0], r.row(1)[1], r.row(1)[2], r.row(1)[3]};
  const tetra_kit::VolumeQuality q = tetra_kit::measure_volume(r.coor.data(), elem, 1);
  EXPECT_NEAR(q.worst, 1.0, 1e-6);
  EXPECT_NEAR(q.radius_ratio_worst, 1.0, 1e-12);
  EXPECT_NEAR(q.radius_ratio_mean, 1.0, 1e-12);
  // The dihedral angle of a regular tetrahedron is arccos(1/3), about 70.5288 degrees. The
  // percentile below is exactly 70.5, so it is given on a coarser scale than the minimum.
  EXPECT_NEAR(q.min_dihedral, 70.5288, 1e-3);
  EXPECT_DOUBLE_EQ(q.dihedral_p1, 70.5);
}

}  // namespace
