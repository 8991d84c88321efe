// The legacy mesh file in both forms, read back record by record.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tetra/kernel/state/kernel_words.h"
#include "tetra/tests/kit/test_meshes.h"
#include "tetra/kernel/stages/tet_legacy_writer.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using namespace qv::tetra;

std::string read_all(const char *path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Binary records as their 8-byte words, checking both frames.
std::vector<std::vector<std::uint64_t>> records_of(const std::string &bytes) {
  std::vector<std::vector<std::uint64_t>> out;
  std::size_t at = 0;
  // Puts the frame together from its bytes, lowest first, so the result does not depend on the
  // host's byte order.
  auto u32 = [&](std::size_t p) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t(static_cast<unsigned char>(bytes[p + i])) << (8 * i);
    return v;
  };
  while (at < bytes.size()) {
    const std::uint32_t n = u32(at);
    EXPECT_EQ(n % 8, 0u);
    EXPECT_EQ(u32(at + 4 + n), n);
    std::vector<std::uint64_t> words(n / 8);
    std::memcpy(words.data(), bytes.data() + at + 4, n);
    out.push_back(words);
    // Steps over the record and its two 4-byte frames: a header of 17 words has 136 bytes, so the
    // next record starts 144 further on.
    at += 8 + n;
  }
  EXPECT_EQ(at, bytes.size());
  return out;
}

// Copies the bits unchanged, since a coordinate is stored as the 8 bytes of the double and not as
// a converted number.
double real_of(std::uint64_t w) {
  double d;
  std::memcpy(&d, &w, 8);
  return d;
}

struct LegacyWriter : tetra_test::SessionTest {
  tetra_kit::TestMesh m = tetra_kit::two_tetrahedra();
  std::vector<kint> domains = {1, 2, 3, 4, 5, 6};
  std::vector<kint> refs = {7, 0, 0, 0, 8, 0, 0, 0};
  void write(const char *path, kint mode, const char *kind, kint nsd) {
    // The name carries three trailing blanks that the length leaves out, so the writer has to go
    // by the length and not by the string's size.
    const std::string name = std::string(path) + "   ";
    ecrnbo(k, name, static_cast<kint>(std::strlen(path)), mode, kind, m.np(), 11, 4, 12, m.ne(), nsd,
           m.elem.data(), m.coor.data(), domains.data(), refs.data());
  }
};

TEST_F(LegacyWriter, BinaryRecordsOfBothKinds) {
  kw::IMPREA(k) = 2;
  write("mesh.bin", 1, "NOBOITE", 2);
  EXPECT_FALSE(kw::LERROR(k));
  auto recs = records_of(read_all("mesh.bin"));
  ASSERT_EQ(recs.size(), 6u);
  // NE, NP, NB and the two markers come first. Then follow four words each for elements, points
  // and references: the number of full records, their length, the number of remainder records and
  // their length. Here 4 x 2 = 8 vertex numbers, 3 x 5 = 15 reals and 2 references each fit in one
  // full record.
  const std::vector<std::uint64_t> header = {2, 5, 4, 11, 12, 1, 8, 0, 0, 1, 15, 0, 0, 1, 2, 0, 0};
  EXPECT_EQ(recs[0], header);
  EXPECT_EQ(recs[1], std::vector<std::uint64_t>(m.elem.begin(), m.elem.end()));
  ASSERT_EQ(recs[2].size(), 15u);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(real_of(recs[2][i]), m.coor[i]);
  EXPECT_EQ(recs[3], std::vector<std::uint64_t>{2});
  EXPECT_EQ(recs[4], std::vector<std::uint64_t>(domains.begin(), domains.end()));
  EXPECT_EQ(recs[5], (std::vector<std::uint64_t>{7, 8}));
  EXPECT_NE(out.find(" -- WRITING COMPLETED ( "), std::string::npos);
  EXPECT_NE(out.find(" RECORDS ) mesh.bin"), std::string::npos);

  // One sub-domain: the table as zeros and the references as one value.
  write("one.bin", 3, "NOBOITE", 1);
  recs = records_of(read_all("one.bin"));
  ASSERT_EQ(recs.size(), 6u);
  EXPECT_EQ(recs[0][14], 1u);
  EXPECT_EQ(recs[4], (std::vector<std::uint64_t>{0, 0, 0}));
  EXPECT_EQ(recs[5], std::vector<std::uint64_t>{1});

  write("box.bin", 1, "BOITE  ", 2);
  recs = records_of(read_all("box.bin"));
  // A BOITE file stops after the points, and word 13 announces no full reference record.
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(recs[0][13], 0u);
}

TEST_F(LegacyWriter, TextRecordsWrapLongLines) {
  // 60 vertices: 180 reals of 17 digits run over several lines.
  for (int i = 0; i < 55; ++i) m.add_vertex(1.0 / (i + 3), 2.0 / 3, -1e-300);
  write("mesh.txt", 2, "BOITE  ", 1);
  EXPECT_FALSE(kw::LERROR(k));
  std::istringstream in(read_all("mesh.txt"));
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) {
    EXPECT_LE(l.size(), 511u);
    lines.push_back(l);
  }
  ASSERT_GT(lines.size(), 3u);
  EXPECT_EQ(lines[0], " 2 60 4 11 12 1 8 0 0 1 180 0 0 0 1 0 0");
  std::vector<double> values;
  for (std::size_t i = 2; i < lines.size(); ++i) {
    std::istringstream words(lines[i]);
    for (double v; words >> v;) values.push_back(v);
  }
  EXPECT_EQ(values, m.coor);  // 17 significant digits read back exactly
}

TEST_F(LegacyWriter, ManyElementsAreWrittenInBlocks) {
  const kint ne = kLegacyBlock + 1;  // 4 ne = 4 full blocks and 4 values
  m.elem.assign(4 * ne, 1);
  // The writer takes one reference per element, so block + 1 of them make one full record and a
  // last record of a single 3.
  refs.assign(4 * ne, 3);
  write("big.bin", 1, "NOBOITE", 2);
  const auto recs = records_of(read_all("big.bin"));
  const std::vector<std::uint64_t> header = {std::uint64_t(ne), 5, 4, 11, 12, 4, std::uint64_t(kLegacyBlock), 1, 4,
                                             0, std::uint64_t(kLegacyBlock), 1, 15, 1, std::uint64_t(kLegacyBlock), 1, 1};
  // Stops the test before recs[0] is touched if no record was read.
  ASSERT_FALSE(recs.empty());
  EXPECT_EQ(recs[0], header);
  // Header, 5 element records, 1 coordinate record, NSD, table, 2 reference records.
  ASSERT_EQ(recs.size(), 11u);
  // Record 0 is the header and 1 to 4 are the full element records, so 5 is the remainder.
  // Coordinates, NSD and the table take 6 to 8, which leaves 9 and 10 to the references.
  EXPECT_EQ(recs[5].size(), 4u);
  EXPECT_EQ(recs[9].size(), std::size_t(kLegacyBlock));
  EXPECT_EQ(recs[10], std::vector<std::uint64_t>{3});
}

TEST_F(LegacyWriter, UnwritableFileFailsByName) {
  write("no/such/dir/mesh.bin", 1, "NOBOITE", 2);
  EXPECT_TRUE(kw::LERROR(k));
  // The name of the failing routine is padded with blanks to eight characters.
  EXPECT_EQ(std::string(kw::NAMERR(k), 8), "ECRNBO  ");
  EXPECT_NE(out.find("no/such/dir/mesh.bin"), std::string::npos);
  // The flag is still set from the first failure and has to be cleared, or the next check would
  // pass whatever the second call does.
  kw::LERROR(k) = 0;
  // This name can be written, but the table and the references are null although NOBOITE with two
  // sub-domains uses both; the call must end in an error.
  ecrnbo(k, "x.bin", 5, 1, "NOBOITE", 5, 0, 4, 0, 2, 2, m.elem.data(), m.coor.data(), nullptr, nullptr);
  EXPECT_TRUE(kw::LERROR(k));
}

}  // namespace
