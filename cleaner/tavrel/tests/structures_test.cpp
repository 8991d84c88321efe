/*
 * Checks the packing of names into words, the 2D quality measures, the heap sorts and the NOPO
 * mesh structure. The structure tests share a fixture holding a pool of 6000 words, in which
 * arrays are reserved and found again by name. conopo turns a small mesh into numbered arrays and
 * leaves their addresses in pm_state().nopo_table; the tests then read single words through that
 * table, or whole element records through clnopo. SetUp must prepare the pool before an array is
 * reserved, and build_nopo must run before the table is read.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cleaner/tavrel/srcModu/data_structures.h"
#include "cleaner/tavrel/srcModu/nopo.h"
#include "cleaner/tavrel/srcModu/sd_files.h"
#include "cleaner/tavrel/srcModu/utilities.h"
#include "cleaner/tavrel/tests/tavrel_kit.h"
#include "testing/capture.h"

namespace tavrel_test {
namespace {

using namespace tavrel;

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

TEST_F(Tavrel, LevelCharactersAndNameWords) {
  struct Case {
    word n;
    char c;
  };
  // Digits and letters cover 0 to 35. Levels 36 to 56 are 21 places for the 23 non-digit
  // characters from ' ' to '@', so two are left out: '%' and '*' already stand for -1 and for a
  // level out of range. From 57 on the character is n + 34: 57 gives 91 '[', 221 gives 255, and
  // 222 takes the zero byte.
  const Case cases[] = {{0, '0'},  {9, '9'},  {10, 'A'},           {35, 'Z'},  {36, ' '},           {37, '!'},
                        {56, '@'}, {57, '['}, {221, char(255)},    {222, '\0'}, {-1, '%'},           {223, '*'},
                        {-2, '*'}};
  for (const Case &c : cases) EXPECT_EQ(pm_level_char(c.n), c.c) << c.n;
  word w = ichar4("AB");
  // A word has eight bytes and a name four characters, so blanks fill the other bytes and take
  // part in every comparison of names.
  char bytes[8];
  std::memcpy(bytes, &w, 8);
  EXPECT_EQ(std::string(bytes, 8), "AB      ");
  char text[4];
  char4(text, 4, incapa("NOPO", 'X', 3));
  EXPECT_EQ(std::string(text, 4), "NOXO");
  // Level 12 becomes 'C' ('A' is 10) and replaces character 4, counted from 1.
  EXPECT_EQ(pm_name_text(pm_sd_array_word("NOPO", 12, 4)).view(), "NOPC");
  word name = 0;
  pm_sd_default_name(name, "B");
  EXPECT_EQ(name, ichar4("B   "));
  // A default is taken up by a zero name alone; this one already holds "B" and keeps it.
  pm_sd_default_name(name, "C");
  EXPECT_EQ(name, ichar4("B"));
}

TEST_F(Tavrel, TriangleAndQuadrangleQuality) {
  const double h = std::sqrt(3.0) / 2;
  // Nine (x, y) pairs, numbered from 1 in the element lists; point 3 makes the first triangle
  // equilateral, hence quality 1.
  const double points[] = {0, 0, 1, 0, 0.5, h, 1, 1, 0, 1, 0.5, 0.0005, 2, 0, 2, 2, 1.5, 0.5};
  const word triangles[] = {1, 2, 3, 1, 3, 2, 0, 0, 0};
  double q = 0, a = 0;
  word s = -1;
  pm_triangle_quality_2d(points, triangles, 1, q, a, s);
  EXPECT_NEAR(q, 1.0, 1e-12);
  EXPECT_EQ(s, 0);
  // The same triangle listed clockwise: its signed area is negative and the status is 2.
  pm_triangle_quality_2d(points, triangles, 2, q, a, s);
  EXPECT_EQ(s, 2);
  EXPECT_LT(a, 0);
  pm_triangle_quality_2d(points, triangles, 3, q, a, s);
  EXPECT_EQ(s, 4);

  const word quads[] = {1, 2, 4, 5, 1, 7, 8, 9, 0, 1, 2, 3};
  pm_quad_quality_2d(points, quads, 1, q, a, s);
  EXPECT_NEAR(q, 1.0, 1e-12);
  EXPECT_EQ(s, 0);
  EXPECT_NEAR(a, 1.0, 1e-15);
  // A dart: its corner triangle (8, 9, 1) is the one turned the wrong way.
  pm_quad_quality_2d(points, quads, 2, q, a, s);
  // The value returned is the signed area of the reversed corner, (0.25 - 2.25) / 2 = -1, although
  // the dart's whole area is +1. For the unit square above it was the whole area.
  EXPECT_EQ(s, 1);
  EXPECT_EQ(a, -1.0);
  // Node number 0 is no point, which gives status 4 as it did for the triangle of zeros.
  pm_quad_quality_2d(points, quads, 3, q, a, s);
  EXPECT_EQ(s, 4);
}

TEST_F(Tavrel, HeapSortOfKeyedRows) {
  // Five rows of two words, ordered by the first and then by the second: (1, 2) comes before (1,
  // 9), and (3, 0) before (3, 1). Each value travels with its row.
  word keys[] = {3, 1, 1, 9, 3, 0, 2, 5, 1, 2};
  word values[] = {10, 20, 30, 40, 50};
  pm_heap_sort_rows(keys, values, 5);
  const word sorted_keys[] = {1, 2, 1, 9, 2, 5, 3, 0, 3, 1};
  const word sorted_values[] = {50, 20, 40, 30, 10};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(keys[i], sorted_keys[i]);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(values[i], sorted_values[i]);
  word one[2] = {5, 5}, v = 1;
  pm_heap_sort_rows(one, &v, 1);
  EXPECT_EQ(one[0], 5);
  // Plain words, and keys moving a companion.
  word list[] = {3, 1, 2};
  pm_heap_sort(list, 3);
  EXPECT_EQ((std::vector<word>(list, list + 3)), (std::vector<word>{1, 2, 3}));
  word single[] = {7};
  pm_heap_sort(single, 1);  // nothing read beyond it (AddressSanitizer)
  EXPECT_EQ(single[0], 7);
  std::vector<word> k = {9, -4, 6, 6, 0, 12, 1}, c = {1, 2, 3, 4, 5, 6, 7};
  pm_heap_sort_pair(k.data(), c.data(), 7);
  EXPECT_TRUE(std::is_sorted(k.begin(), k.end()));
  const std::vector<word> was = {9, -4, 6, 6, 0, 12, 1};
  // The companion started as positions 1 to 7, so it must lead back to each key's old place. The
  // two equal keys 6 may come out in either order.
  for (int i = 0; i < 7; ++i) EXPECT_EQ(was[static_cast<std::size_t>(c[static_cast<std::size_t>(i)] - 1)], k[static_cast<std::size_t>(i)]);
}

class PatchStructures : public Tavrel {
 protected:
  memory m{6000};
  // Initialised from m, so it must stay declared after it.
  pm_memory M = m.view();
  void SetUp() override {
    Tavrel::SetUp();
    praldy(M, 6000);
  }
  word reserve(std::string_view name, word length) {
    word address = 0, unchanged = 0;
    readre(1, name, address, length, M, unchanged);
    return address;
  }
  // The address stays or becomes 0 when no array has this name; the tests use that as the sign of
  // absence.
  word find(std::string_view name) {
    word type = 0, address = 0, length = 0, flag = 0;
    trouve(type, name, address, length, flag, M);
    return address;
  }
  // A mesh of two triangles and a quadrangle: the first triangle carries an
  // edge reference (and a vertex one), the second none, the quadrangle a
  // vertex reference only.
  word build_nopo(word file, word level) {
    // Each element is its code (3 triangle, 4 quadrangle), its subdomain, then its nodes: 5 + 5 +
    // 6 = 16 words.
    const word elements[] = {3, 1, 1, 2, 3, 3, 2, 1, 3, 4, 4, 1, 2, 5, 6, 3};
    // One entry per element corner, 3 + 3 + 4 = 10, not one per mesh point. Entry 8 is thus the
    // quadrangle's third corner, and entry 1 of the edge list is the first triangle's second side.
    const word vertex_refs[] = {1, 0, 0, 0, 0, 0, 0, 0, 5, 0};
    const word edge_refs[] = {0, 7, 0, 0, 0, 0, 0, 0, 0, 0};
    const double xy[] = {0, 0, 1, 0, 1, 1, 0, 1, 2, 0, 2, 1};
    word e = reserve("ELEM", 16), v = reserve("VREF", 10), r = reserve("EREF", 10), f = reserve("FREF", 1);
    word c = reserve("COOR", 12);
    for (int i = 0; i < 16; ++i) M[e + i] = elements[i];
    for (int i = 0; i < 10; ++i) M[v + i] = vertex_refs[i];
    for (int i = 0; i < 10; ++i) M[r + i] = edge_refs[i];
    for (int i = 0; i < 12; ++i) M.set_real(c + i, xy[i]);
    EXPECT_TRUE(conopo(M, 2, 3, 6, e, v, r, f, c, file, level));
    return c;
  }
};

TEST_F(PatchStructures, NopoRoundTrip) {
  build_nopo(0, 1);
  word *table = pm_state().nopo_table;
  word a2 = sd_address(table, 2);
  ASSERT_GT(a2, 0);
  EXPECT_EQ(pm_name_text(sd_name(table, 2)).view(), "NO12");
  EXPECT_EQ(M[a2 + 0], 2);   // NDIM
  EXPECT_EQ(M[a2 + 1], 7);   // NDSR
  EXPECT_EQ(M[a2 + 2], 2);   // NDSD
  EXPECT_EQ(M[a2 + 4], 3);   // NE
  EXPECT_EQ(M[a2 + 7], 2);   // NTRI
  EXPECT_EQ(M[a2 + 8], 1);   // NQUA
  EXPECT_EQ(M[a2 + 13], 2);  // NEF: the element without references does not count
  EXPECT_EQ(M[a2 + 21], 6);  // NP
  EXPECT_EQ(M[a2 + 23], 5);  // LPGDN: nodes 2 .. 6 of the quadrangle
  // A record is four leading words and its nodes, then, if it has references, a code word and the
  // references: 14 + 7 + 13 = 34 words.
  EXPECT_EQ(M[a2 + 25], 4 + 3 + 1 + 6 + 4 + 3 + 4 + 4 + 1 + 4);

  word position = 1;
  pm_nopo_element e;
  ASSERT_TRUE(clnopo(M, position, e));
  EXPECT_EQ(e.ncge, 3);
  EXPECT_EQ(e.nno, 3);
  const word first_refs[6] = {1, 0, 0, 0, 7, 0};  // vertices, then edges
  for (int i = 0; i < 6; ++i) EXPECT_EQ(e.references[i], first_refs[i]) << i;
  // Coordinates take three places per node even in 2D, so the third node starts at index 6.
  EXPECT_EQ(e.coordinates[3 * 2 + 0], 1.0);
  EXPECT_EQ(e.coordinates[3 * 2 + 1], 1.0);
  ASSERT_TRUE(clnopo(M, position, e));
  EXPECT_EQ(e.ndsde, 2);
  // The same e held references 1 and 7 after the first record; zeros here show that nothing is
  // carried over.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(e.references[i], 0);
  EXPECT_EQ(M[sd_address(table, 5) + 14 + 1], 0);  // its NMAE, after a first record of 14 words
  ASSERT_TRUE(clnopo(M, position, e));
  EXPECT_EQ(e.ncge, 4);
  EXPECT_EQ(e.nodes[3], 3);
  EXPECT_EQ(e.references[2], 5);
  EXPECT_EQ(e.coordinates[3 * 1], 2.0);
  EXPECT_EQ(position, M[a2 + 25] + 1);

  word not_grid = 0, npx = -1, npy = -1, npz = -1;
  pm_nopo_grid_test(M, 0, 1, not_grid, npx, npy, npz);
  EXPECT_EQ(not_grid, 1);
  EXPECT_EQ(npx, 0);
}

TEST_F(PatchStructures, InconsistentRecordIsRefused) {
  build_nopo(0, 1);
  word a5 = sd_address(pm_state().nopo_table, 5);
  // Four leading words and three nodes come first, so the code word is at offset 7.
  M[a5 + 7] = 1;  // INING 1: faces, which a triangle does not have
  print_to_stdout();
  word position = 1;
  pm_nopo_element e;
  EXPECT_TRUE(left_through_exit([&] { clnopo(M, position, e); }));
  // The refusal must also be reported by the result, and the position must not move past the bad
  // record.
  EXPECT_FALSE(clnopo(M, position, e));
  EXPECT_EQ(position, 1);
}

TEST_F(PatchStructures, StreamFullAtCapacityLessNinetyNine) {
  print_to_stdout();
  // Two elements of one node each, so each record takes 4 + 1 = 5 words and the stream 10.
  const word elements[] = {1, 0, 1, 1, 0, 2};
  const word none[2] = {0, 0};
  word stream[200];
  word length = 0;
  pm_nopo_counts counts;
  // The first record starts at 1, the second at 6: capacity 105 refuses it.
  EXPECT_TRUE(conop5(stream, 106, 2, elements, none, none, none, length, counts));
  EXPECT_EQ(length, 10);
  EXPECT_EQ(pm_nopo_node_span(stream, 2, 1), 1);
  EXPECT_EQ(pm_nopo_node_span(stream, 0, 1), 1);
  qv_test::StdoutCapture out;
  pm_nopo_counts again;
  // The test is on where a record starts, not on its length: 6 + 100 exceeds 105, though ten words
  // would fit. The message counts the elements already written, hence 1.
  EXPECT_TRUE(left_through_exit([&] { conop5(stream, 105, 2, elements, none, none, none, length, again); }));
  std::string text = out.finish();
  EXPECT_TRUE(contains(text, " %%  ERREUR CONOP5 : TAILLE INSUFFISANTE\n ON EN EST A L'ELEMENT          1 SUR          2\n"))
      << text;
}

TEST_F(PatchStructures, LevelsUpTo222) {
  // One leading word and three for each of the arrays 0 to 5 make 19.
  word table[19], pw = 0, pa = 0;
  inicsd(M, "NOPO", 222, table, 19, pw, pa);
  EXPECT_EQ(pa, 0);
  // The level is the third character of an array's name, and for 222 it is the zero byte.
  EXPECT_EQ(pm_name_text(sd_name(table, 3)).c[2], '\0');
  qv_test::StdoutCapture out;  // the message unit is standard error
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(left_through_exit([&] { inicsd(M, "NOPO", 223, table, 19, pw, pa); }));
  std::string err = ::testing::internal::GetCapturedStderr();
  out.finish();
  EXPECT_TRUE(contains(err, " %% ERREUR INICSD : LE NIVEAU DE LA S.D.NOPO DEPASSE 35 ")) << err;
}

TEST_F(PatchStructures, DestroyingAndCopying) {
  word before = M[5];
  tuersd(M, "NOPO", 3, 1);  // never opened: nothing changes
  EXPECT_EQ(M[5], before);

  build_nopo(0, 1);
  EXPECT_GT(find("NO15"), 0);
  // Level 2 exists with a shorter table: the copy notifies and goes on.
  word short_table[7], pw = 0, pa = 0;
  // Seven words are 1 + 3 * 2, room for arrays 0 and 1. The table must be saved in the pool as
  // NO2% for the copy to meet it.
  inicsd(M, "NOPO", 2, short_table, 7, pw, pa);
  pm_sd_save_table(M, "NOPO", 2, short_table, 7, pw, pa);
  ::testing::internal::CaptureStderr();
  word pw1 = 0, pa1 = 0, pw2 = 0, pa2 = 0;
  copisd(M, "NOPO", 6, 1, pw1, pa1, 2, pw2, pa2);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(contains(err, " AVERTISSEMENT: LE TABLEAU NO2% N A PAS LE MEME NOMBRE   DE MOTS(           7)")) << err;
  word a0 = find("NO20");
  ASSERT_GT(a0, 0);
  EXPECT_EQ(M[a0 + 29], 2);  // the copy's level
  EXPECT_EQ(M[a0 + 28], ichar4("NOPO"));
  EXPECT_EQ(find("NO22"), 0);  // the shorter table holds two arrays only

  tuersd(M, "NOPO", 1, 1);
  // The saved table NO1% must go with its arrays, while level 2, a copy with its own arrays,
  // stays.
  for (const char *name : {"NO10", "NO12", "NO14", "NO15", "NO1%"}) EXPECT_EQ(find(name), 0) << name;
  EXPECT_GT(find("NO20"), 0);
}

TEST_F(PatchStructures, EnglishNamesStayOnceAsked) {
  word w1 = 0, w2 = 0, w3 = 0;
  pm_element_class_name(5, w1, w2, w3);
  EXPECT_EQ(pm_name_text(w1).view(), "TETR");
  EXPECT_EQ(pm_name_text(w3).view(), "E   ");
  ::setenv("KOLMAR_LANG", "1", 1);
  pm_close_trace_unit();
  pm_element_class_name(7, w1, w2, w3);
  EXPECT_EQ(pm_name_text(w1).view(), "BRIC");
  ::setenv("KOLMAR_LANG", "0", 1);
  pm_close_trace_unit();
  // The setting really is back to 0, so the English name that follows comes from the earlier
  // request and not from the current value.
  EXPECT_EQ(pm_system_value("LANGUE"), 0);
  pm_element_class_name(6, w1, w2, w3);
  EXPECT_EQ(pm_name_text(w1).view(), "WEDG");
  typcla(5, w1, w2);
  EXPECT_EQ(pm_name_text(w1).view(), "REEL");
  ::testing::internal::CaptureStderr();
  // Class 9 is unknown: a message goes to standard error and the name is filled with question
  // marks.
  typcla(9, w1, w2);
  EXPECT_TRUE(contains(::testing::internal::GetCapturedStderr(), "ERREUR TYPCLA"));
  EXPECT_EQ(pm_name_text(w2).view(), "????");
}

}  // namespace
}  // namespace tavrel_test
