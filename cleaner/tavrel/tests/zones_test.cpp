// The per-zone parameters: getters and setters on one table, refusals of
// zone numbers outside 1 .. 50, the initialisation and the removal.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cleaner/tavrel/srcMesh/zones.h"
#include "cleaner/tavrel/tests/tavrel_kit.h"
#include "testing/capture.h"

namespace tavrel_test {
namespace {

using namespace tavrel;
using Zones = Tavrel;

// Runs `body` armed and captures standard output.
std::string refused(const std::function<void()> &body, bool &left) {
  // The capture opens before the body runs, so the refusal line printed ahead of the exit is part
  // of the returned text.
  qv_test::StdoutCapture out;
  left = left_through_exit(body);
  return out.finish();
}

TEST_F(Zones, SettersAndGettersShareOneTable) {
  // Zone 50 is the last number the table takes; 51 is refused in the next test.
  sprangld(50, 1.25);
  EXPECT_EQ(gprangld(50), 1.25);
  sprtailg(3, 0.5);
  sprtaild(3, 0.75);
  sprnumpri(3, 7);
  word pair[2] = {4, 9}, back[2] = {};
  sprzvois(3, pair);
  gprzvois(3, back);
  EXPECT_EQ(back[0], 4);
  EXPECT_EQ(back[1], 9);
  EXPECT_EQ(gprtailg(3), 0.5);
  EXPECT_EQ(gprtaild(3), 0.75);
  EXPECT_EQ(gprnumpri(3), 7);
  // Writing parameters of zones 50 and 3 does not define zones: the count stays 0 until prinit
  // sets it.
  EXPECT_EQ(pm_zone_count(), 0);
}

TEST_F(Zones, ZoneNumbersOutsideTheTableAreRefused) {
  struct row {
    std::function<void()> call;
    std::string line;
  } rows[] = {
      {[] { gprangld(51); }, "ERROR GPRANGLD : NOMBRE DE ZONES > A    50"},
      {[] { gprangld(0); }, "ERROR GPRANGLD : NOMBRE DE ZONES > A    50"},
      {[] { gprnbcouc(-3); }, "ERROR GPRNBCOUC : NOMBRE DE ZONES > A    50"},
      {[] { sprtaild(51, 1.0); }, "ERROR SPRTAILLD : NOMBRE DE ZONES > A    50"},
      {[] { sprtailg(0, 1.0); }, "ERROR SPRTAILLG : NOMBRE DE ZONES > A    50"},
      {[] { word p[2] = {1, 2}; sprzvois(51, p); }, "ERROR SPRZVOIS : NOMBRE DE ZONES > A    50"},
  };
  for (const row &r : rows) {
    // The code is reset for each row, or the 10 left by the row before would satisfy the check
    // below.
    pm_set_error_code(0);
    bool left = false;
    std::string text = refused(r.call, left);
    EXPECT_TRUE(left) << r.line;
    EXPECT_NE(text.find(r.line), std::string::npos) << text;
    EXPECT_EQ(cln_pm_get_error_code(), 10);
  }
  // Unarmed, a getter gives 0 and a setter stores nothing.
  qv_test::StdoutCapture out;
  EXPECT_EQ(gprtaille(51), 0.0);
  out.finish();
}

TEST_F(Zones, InitialisationAndRemoval) {
  const word n = 4;
  // zvois holds two neighbours per zone, one pair after the other: zone 1 has (4, 2), zone 2 (1,
  // 3), zone 3 (2, 4) and zone 4 (3, 1).
  std::vector<word> numcom = {1, 1, 2, 2}, numpri = {1, 2, 3, 4}, nbcomx = {5, 5, 5, 5}, nbarez = {3, 4, 5, 6},
                    contra = {0, 0, 0, 0}, zvois = {4, 2, 1, 3, 2, 4, 3, 1};
  std::vector<double> r = {1, 2, 3, 4};
  // A leftover value in zone 2, so that the loop after prinit shows the layer numbers are put back
  // to 0.
  sprnbcouc(2, 9);
  prinit(n, numcom.data(), numpri.data(), nbcomx.data(), nbarez.data(), r.data(), r.data(), contra.data(), r.data(),
         r.data(), r.data(), r.data(), zvois.data());
  EXPECT_EQ(pm_zone_count(), 4);
  for (word z = 1; z <= n; ++z) EXPECT_EQ(gprnbcouc(z), 0);
  // Later zones move down by one: old zone 3 becomes zone 2 with numpri 3, and old zone 4 becomes
  // zone 3 with nbarez 6. In the pair read below, the neighbour 2 that was removed turns into 0,
  // while neighbour 4 keeps its old number.
  pm_remove_zone(2);
  EXPECT_EQ(pm_zone_count(), 3);
  EXPECT_EQ(gprnumpri(2), 3);
  EXPECT_EQ(gprnbarez(3), 6);
  word pair[2];
  gprzvois(2, pair);  // was zone 3: (2, 4) -> (0, 4)
  EXPECT_EQ(pair[0], 0);
  EXPECT_EQ(pair[1], 4);
  gprzvois(1, pair);  // zones before the removed one keep their pairs
  EXPECT_EQ(pair[1], 2);
  pm_remove_zone(3);
  EXPECT_EQ(pm_zone_count(), 2);

  print_to_stdout();
  bool left = false;
  std::string text = refused([&] { prinit(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                          nullptr, nullptr, nullptr, nullptr); },
                             left);
  EXPECT_TRUE(left);
  EXPECT_NE(text.find("ERREUR PRINIT : AUCUNE ZONE DEFINIE"), std::string::npos);
  EXPECT_EQ(cln_pm_get_error_code(), 20);
  // 51 zones: refused before the count changes.
  std::vector<word> w(102, 1);
  // The word array has 102 entries because it also serves as zvois, which needs two per zone for
  // 51 zones.
  std::vector<double> d(51, 1.0);
  text = refused([&] { prinit(51, w.data(), w.data(), w.data(), w.data(), d.data(), d.data(), w.data(), d.data(),
                              d.data(), d.data(), d.data(), w.data()); },
                 left);
  EXPECT_TRUE(left);
  EXPECT_EQ(cln_pm_get_error_code(), 10);
  // Still the 2 left by the removals, so neither prinit(0) nor prinit(51) touched the count.
  EXPECT_EQ(pm_zone_count(), 2);
}

}  // namespace
}  // namespace tavrel_test
