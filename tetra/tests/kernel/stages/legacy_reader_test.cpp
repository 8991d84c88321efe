// The legacy mesh file readers: files of the writer read back, damaged
// files refused by name, and the inputs stored for the fuzzer replayed.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tetra/kernel/state/kernel_words.h"
#include "tetra/tests/legacy_reader_exercise.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/tests/kit/test_meshes.h"
#include "tetra/kernel/stages/tet_legacy_reader.h"
#include "tetra/kernel/stages/tet_legacy_writer.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using namespace qv::tetra;

std::string read_all(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
// The temporary stream is destroyed at the end of the statement, which flushes and closes the
// file, so a reader may open it at once.
void write_all(const std::string &path, const std::string &bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A mesh, its sub-domains and the arrays the readers fill.
struct LegacyReader : tetra_test::SessionTest {
  tetra_kit::TestMesh m;
  std::vector<kint> domains, refs;
  kint nsd = 3, nb = 8;

  // A point capacity of 0 means that the arrays are not sized yet: read() then sizes them to the
  // mesh. A test that wants fresh arrays sets it back to 0.
  kint np_cap = 0, ne_cap = 0, c_cap = 8;
  std::vector<kint> elem, facets, trailing;
  std::vector<double> coor, buffer, box;
  // Outputs of the readers; -1 marks one that was never set.
  kint np = -1, h4 = -1, nb_read = -1, h5 = -1, ne = -1, c = -1;

  void SetUp() override {
    SessionTest::SetUp();
    const double a[3] = {0, 0, 0}, b[3] = {2, 3, 4};
    m = tetra_kit::box_grid(a, b, 3, 3, 3);
    // Three values for each sub-domain, so 9 for the default three.
    domains = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    refs.assign(4 * static_cast<std::size_t>(m.ne()), 0);
    // Only the first of an element's four references is set, since that is the one the file
    // carries: trailing[e] is later compared with refs[4 * e].
    for (kint e = 0; e < m.ne(); ++e) refs[4 * e] = e % 3 + 1;
    kw::IMPRE(k) = 1;
    kw::IMPREA(k) = 1;
  }
  // Writes m with the current nb and nsd, so a test changes those members first. The 11 and 12 are
  // markers that must come back in h4 and h5. A failed ASSERT here leaves only this function, not
  // the calling test.
  void write(const std::string &path, kint mode, const char *kind) {
    kw::LERROR(k) = false;
    ecrnbo(k, path, static_cast<kint>(path.size()), mode, kind, m.np(), 11, nb, 12, m.ne(), nsd,
           m.elem.data(), m.coor.data(), domains.data(), refs.data());
    ASSERT_FALSE(kw::LERROR(k));
  }
  // Arrays of the capacities, sized exactly so that ASan sees any overrun.
  void size_arrays(kint np_capacity, kint ne_capacity) {
    np_cap = np_capacity;
    ne_cap = ne_capacity;
    // The filler -99 occurs in none of the meshes, so an entry that still holds it was not written
    // by the reader.
    elem.assign(4 * static_cast<std::size_t>(ne_cap), -99);
    coor.assign(3 * static_cast<std::size_t>(np_cap), -99);
    buffer.assign(3 * static_cast<std::size_t>(np_cap), -99);
    facets.assign(3 * static_cast<std::size_t>(c_cap), -99);
    trailing.assign(static_cast<std::size_t>(std::max<kint>(ne_cap, 1)), -99);
    box.assign(6, 0);
    np = h4 = nb_read = h5 = ne = c = -1;
  }
  // Clears both failure flags before the call, so what a test sees afterwards comes from this read
  // alone. Arrays that are already sized are passed on with their old contents.
  void read(const std::string &path, kint format, const char *kind, bool in_place, kint flag = 1) {
    if (np_cap == 0) size_arrays(m.np(), m.ne());
    kw::LERROR(k) = false;
    kw::LPLMEM(k) = false;
    const kint length = static_cast<kint>(path.size());
    // The in-place reader takes no buffer; the other one gets a work array of three reals per
    // point of the capacity.
    if (in_place)
      lirnbo(k, path, length, format, kind, np, np_cap, h4, nb_read, h5, ne, ne_cap, c, c_cap, elem.data(),
             coor.data(), box.data(), flag, facets.data(), trailing.data());
    else
      lirnbod(k, path, length, format, kind, np, np_cap, h4, nb_read, h5, ne, ne_cap, c, c_cap, elem.data(),
              coor.data(), buffer.data(), box.data(), flag, facets.data(), trailing.data());
  }
  // Compares the arrays only over the length of m, so capacities above the mesh's counts are
  // allowed.
  void expect_mesh_read() {
    EXPECT_FALSE(kw::LERROR(k));
    EXPECT_FALSE(kw::LPLMEM(k));
    EXPECT_EQ(ne, m.ne());
    EXPECT_EQ(np, m.np());
    EXPECT_EQ(nb_read, nb);
    EXPECT_EQ(h4, 11);
    EXPECT_EQ(h5, 12);
    EXPECT_TRUE(std::equal(m.elem.begin(), m.elem.end(), elem.begin()));
    EXPECT_TRUE(std::equal(m.coor.begin(), m.coor.end(), coor.begin()));
  }
};

TEST_F(LegacyReader, ReadsWhatTheWriterWrote) {
  // Mode 1 writes binary and mode 2 text. The format is the reader's own code: 1 is binary, 2 is
  // text, and 3 stands for binary in lirnbod but text in lirnbo.
  const struct {
    kint mode, format;
    const char *kind;
    kint nsd;
    bool in_place;
  } cases[] = {
      {1, 1, "BOITE  ", 3, false}, {1, 3, "NOBOITE", 3, false}, {2, 2, "NOBOITE", 3, false},
      {2, 2, "BOITE  ", 1, true},  {1, 1, "NOBOITE", 3, true},  {1, 1, "NOBOITE", 1, false},
      {2, 3, "NOBOITE", 1, true},  // the in-place reader takes code 3 as text
  };
  for (const auto &t : cases) {
    SCOPED_TRACE(std::to_string(t.mode) + t.kind + std::to_string(t.nsd) + (t.in_place ? " in place" : ""));
    nsd = t.nsd;
    write("mesh.nbo", t.mode, t.kind);
    // Forces new arrays, otherwise values left by the previous case could pass for values read in
    // this one.
    np_cap = 0;
    read("mesh.nbo", t.format, t.kind, t.in_place);
    expect_mesh_read();
    // The order is minimum then maximum for x, y and z in turn, taken over the first nb points and
    // not over the whole mesh.
    std::vector<double> expected_box = {1e30, -1e30, 1e30, -1e30, 1e30, -1e30};
    for (kint v = 1; v <= nb; ++v)
      for (int a = 0; a < 3; ++a) {
        expected_box[2 * a] = std::min(expected_box[2 * a], m.COOR()(a + 1, v));
        expected_box[2 * a + 1] = std::max(expected_box[2 * a + 1], m.COOR()(a + 1, v));
      }
    EXPECT_EQ(box, expected_box);
    if (std::string(t.kind) == "BOITE  ") {
      EXPECT_EQ(c, -1);  // never read
      continue;
    }
    ASSERT_EQ(c, nsd);
    if (nsd == 1) {
      // With one sub-domain the writer stores a row of zeros and the single reference 1 in place
      // of the caller's arrays.
      EXPECT_EQ(std::vector<kint>(facets.begin(), facets.begin() + 3), (std::vector<kint>{0, 0, 0}));
      EXPECT_EQ(trailing[0], 1);
    } else {
      EXPECT_TRUE(std::equal(domains.begin(), domains.end(), facets.begin()));
      for (kint e = 0; e < m.ne(); ++e) EXPECT_EQ(trailing[e], refs[4 * e]);
    }
  }
}

TEST_F(LegacyReader, FacetFlagAndBoundingBox) {
  write("mesh.nbo", 1, "NOBOITE");
  read("mesh.nbo", 1, "NOBOITE", false, 0);
  EXPECT_EQ(c, 3);
  EXPECT_EQ(facets[0], -99);  // only the count is read
  EXPECT_EQ(trailing[0], -99);

  // With no boundary point nothing narrows the box, so it keeps its starting bounds. The arrays
  // are not sized again here, so box still holds the first read's result and the reader has to
  // reset it itself.
  nb = 0;
  write("mesh.nbo", 2, "BOITE  ");
  read("mesh.nbo", 2, "BOITE  ", true);
  EXPECT_EQ(box, (std::vector<double>{1e30, -1e30, 1e30, -1e30, 1e30, -1e30}));
}

TEST_F(LegacyReader, BlockedRecordsOfALargeMesh) {
  // 4 NE = 5 x 196608: five full element records and no remainder; the
  // points fit in the remainder record alone; the trailing array has one
  // full record and a remainder.
  const kint n = 245760;
  tetra_kit::TestMesh big;
  for (int v = 0; v < 10; ++v) big.add_vertex(v, 2 * v, 3 * v);
  big.elem.resize(4 * static_cast<std::size_t>(n));
  // Vertex numbers run from 1 to 10 and stay within NP, because the reader refuses a larger one.
  // The points lie on one line, which is harmless as only the file is examined.
  for (std::size_t i = 0; i < big.elem.size(); ++i) big.elem[i] = static_cast<kint>(i % 10) + 1;
  refs.assign(4 * static_cast<std::size_t>(n), 0);
  for (kint e = 0; e < n; ++e) refs[4 * e] = e % 7;
  m = big;
  nb = 10;
  write("big.nbo", 1, "NOBOITE");
  size_arrays(10, n);
  read("big.nbo", 1, "NOBOITE", false);
  expect_mesh_read();
  // The step leaves remainder 5 when divided by 7, so the samples pass through all seven values.
  // The last element, 245759, lies in the remainder record, which starts at 196608.
  for (kint e = 0; e < n; e += 9973) EXPECT_EQ(trailing[e], e % 7);
  EXPECT_EQ(trailing[n - 1], (n - 1) % 7);
}

// The 8-byte header word i of a binary file, after its 4-byte frame.
void patch_header(std::string &bytes, int i, std::int64_t value) {
  std::memcpy(&bytes[4 + 8 * i], &value, 8);
}

TEST_F(LegacyReader, DamagedFilesFailByName) {
  write("good.nbo", 1, "NOBOITE");
  write("good.txt", 2, "NOBOITE");
  const std::string good = read_all("good.nbo"), text = read_all("good.txt");
  // The header has 17 words, 136 bytes between two 4-byte frames, so the next record starts at
  // byte 144 and its first vertex number at byte 148.
  const std::size_t elements_at = 4 + 8 * 17 + 4;  // the element record's frame
  // A count right-aligned in ten columns, as the error line prints it: 27 becomes eight blanks and
  // "27". The count may have at most ten characters, or the unsigned width would wrap.
  auto i10 = [](kint v) {
    const std::string s = std::to_string(v);
    return std::string(10 - s.size(), ' ') + s;
  };
  struct Case {
    const char *name;
    std::string bytes;
    bool binary;
    kint np_capacity, ne_capacity;
    std::string line;  // the error line, after " ERR "
    bool lerror;
  };
  std::vector<Case> cases;
  // Each case damages its own copy of the good file. A capacity left at 0 means the mesh's own
  // count.
  auto binary_case = [&](const char *name, auto patch, std::string line, bool lerror = true, kint npc = 0,
                         kint nec = 0) {
    std::string b = good;
    patch(b);
    cases.push_back({name, b, true, npc ? npc : m.np(), nec ? nec : m.ne(), line, lerror});
  };
  // Contents that contradict themselves give 2200, a file that ends too soon gives 2101.
  const std::string read_error = "2200 LIRNBOD,damaged", end_of_file = "2101 LIRNBOD,damaged";
  binary_case(
      "truncated in the points", [](std::string &b) { b.resize(b.size() - 400); }, end_of_file);
  binary_case(
      "empty", [](std::string &b) { b.clear(); }, end_of_file);
  binary_case(
      "negative count", [](std::string &b) { patch_header(b, 0, -1); }, read_error);
  // Word 6 is the length of a full element record. One record of 4 values no longer adds up to 4
  // NE.
  binary_case(
      "bad block sum", [](std::string &b) { patch_header(b, 6, 4); }, read_error);
  // Words 7 and 8 announce a remainder record of 4 values after the full record has already
  // supplied all 4 NE.
  binary_case(
      "remainder beyond the array", [](std::string &b) { patch_header(b, 7, 1), patch_header(b, 8, 4); },
      read_error);
  binary_case(
      "NB above NP", [&](std::string &b) { patch_header(b, 2, m.np() + 1); }, read_error);
  // NP becomes 2^62, and three times that exceeds a signed 64-bit integer, so a size computed from
  // it without a check would overflow.
  binary_case(
      "huge counts", [](std::string &b) { patch_header(b, 1, INT64_C(1) << 62); }, read_error);
  // The leading frame changes by 8 bytes and the trailing one does not. The length stays a
  // multiple of 8, so that test alone would not notice.
  binary_case(
      "frame mismatch", [&](std::string &b) { b[elements_at] ^= 8; }, read_error);
  binary_case(
      "vertex beyond NP", [&](std::string &b) { b[elements_at + 4] = 64; }, read_error);
  binary_case(
      "trailing array longer than the elements", [&](std::string &b) { patch_header(b, 14, m.ne() + 1); },
      read_error);
  // The file is intact and only the array is one point short. The line names the count needed,
  // then the capacity, and the failure is one of memory, not a read error.
  binary_case(
      "points above capacity", [](std::string &) {}, "3021 LIRNBOD, " + i10(m.np()) + " " + i10(m.np() - 1),
      false, m.np() - 1);
  binary_case(
      "elements above capacity", [](std::string &) {}, "3021 LIRNBOD,", false, 0, m.ne() - 1);
  // Text lines begin with a blank, so two characters past the first line end is the first digit of
  // the first vertex number.
  cases.push_back({"bad token", std::string(text).replace(text.find('\n') + 2, 1, "x"), false, m.np(), m.ne(),
                   read_error, true});
  cases.push_back(
      {"text ending early", text.substr(0, text.size() / 2), false, m.np(), m.ne(), end_of_file, true});

  for (const auto &t : cases) {
    SCOPED_TRACE(t.name);
    write_all("damaged", t.bytes);
    // Drops the messages of the previous case, which could otherwise satisfy the searches below.
    out.clear();
    size_arrays(t.np_capacity, t.ne_capacity);
    read("damaged", t.binary ? 1 : 2, "NOBOITE", false);
    EXPECT_EQ(kw::LERROR(k), t.lerror);
    EXPECT_EQ(kw::LPLMEM(k), !t.lerror);
    EXPECT_NE(out.find(" ERR " + t.line), std::string::npos) << out;
    EXPECT_NE(out.find("    OPERATION FAILED"), std::string::npos);
  }
  // The words hold the full counts of the mesh, though two of the cases offered one slot less.
  EXPECT_EQ(kw::NELMAX(k), m.ne());
  EXPECT_EQ(kw::NPOMAX(k), m.np());
}

TEST_F(LegacyReader, MissingFileAndFacetOverflow) {
  read("no such file", 1, "BOITE  ", true);
  EXPECT_TRUE(kw::LERROR(k));
  EXPECT_NE(out.find(" ERR 2200 LIRNBO,no such file"), std::string::npos) << out;

  write("mesh.nbo", 1, "NOBOITE");
  // Two rows for three sub-domains. The count 3 is still returned, while the table stays
  // untouched.
  c_cap = 2;
  np_cap = 0;
  read("mesh.nbo", 1, "NOBOITE", false);
  EXPECT_TRUE(kw::LPLMEM(k));
  EXPECT_FALSE(kw::LERROR(k));
  EXPECT_EQ(c, 3);
  EXPECT_NE(out.find(" ERR 7000 LIRNBOD,"), std::string::npos) << out;
  EXPECT_EQ(facets[0], -99);
}

TEST_F(LegacyReader, ReportLinesByPrintLevel) {
  write("mesh.nbo", 1, "NOBOITE");
  kw::IMPRE(k) = -5;
  kw::IMPREA(k) = 5;
  out.clear();
  read("mesh.nbo", 1, "NOBOITE", false);
  EXPECT_NE(out.find(" -- READING THE NOBOITE FILE mesh.nbo"), std::string::npos) << out;
  EXPECT_NE(out.find(" BINAIRE LIRNBOD"), std::string::npos);
  EXPECT_NE(out.find(" On a lu"), std::string::npos);
  EXPECT_NE(out.find("    OPERATION COMPLETED"), std::string::npos);
  // The in-place reader completes at the same print levels without the line that names the binary
  // form.
  out.clear();
  read("mesh.nbo", 1, "NOBOITE", true);
  EXPECT_EQ(out.find(" BINAIRE"), std::string::npos);
  EXPECT_NE(out.find("    OPERATION COMPLETED"), std::string::npos);
}

// Sample files and every input the fuzzer ever broke the readers with.
TEST_F(LegacyReader, ReplaysStoredInputs) {
  const std::filesystem::path folder = std::filesystem::path(QV_SOURCE_DIR) / "tetra/tests/data/legacy";
  int replayed = 0;
  // Each entry of the folder is taken as an input, so a new file there is replayed without a
  // change here. The visiting order is unspecified, hence the path in the trace.
  for (const auto &entry : std::filesystem::directory_iterator(folder)) {
    SCOPED_TRACE(entry.path().string());
    const std::string bytes = read_all(entry.path().string());
    EXPECT_TRUE(tetra_kit::exercise_legacy_input(
        k, "replayed", reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size()));
    ++replayed;
  }
  // An empty folder would otherwise pass without testing anything.
  EXPECT_GT(replayed, 0);
}

}  // namespace
