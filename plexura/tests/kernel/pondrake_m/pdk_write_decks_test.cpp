// The VRML, NASTRAN and PAM exports of the final mesh.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "plexura/kernel/pondrake_m/pondrake.h"
#include "plexura/tests/kernel/pondrake_m/pdk_fixture.h"

namespace {

using pdk_test::Tool;

// Checks the exported scene and decks by reading the files back as text and looking for whole
// lines or counting line starts. The square() helper builds the mesh, numbers it for output and
// runs the three writers, which leave their files in the working directory; the tests then open
// them by name. The numbering has to come before the writers, since it closes the gap left by the
// unused vertex: input vertices 2 to 5 become nodes 1 to 4.
std::vector<std::string> lines_of(const std::string &name) {
  std::ifstream in(name);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Searching backwards from position 0 can match only at the start of the line, so this is a prefix
// test; each match adds 1.
int count_prefix(const std::vector<std::string> &lines, const std::string &prefix) {
  int n = 0;
  for (const auto &l : lines) n += l.rfind(prefix, 0) == 0;
  return n;
}

// The square of two triangles, vertex 1 unused (a lone point before them).
void square(Tool *tool, const char *element, int smooth) {
  tool->build({{5, 5, 5}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{2, 3, 4}, {2, 4, 5}});
  std::snprintf(tool->work.mesh, sizeof tool->work.mesh, "sq");
  std::snprintf(tool->work.element, sizeof tool->work.element, "%s", element);
  tool->work.smooth = smooth;
  pdk_number_output(&tool->mesh, &tool->work);
  pdk_write_vrml(&tool->mesh, &tool->work);
  pdk_write_nastran(&tool->mesh, &tool->work);
  pdk_write_pam(&tool->mesh, &tool->work);
  ASSERT_EQ(tool->work.status, 0) << tool->work.msg;
}

TEST(PdkWriteDecks, NodesFromOneElementsForLinearKinds) {
  for (const char *element : {"p1", "q2.0"}) {
    SCOPED_TRACE(element);
    Tool tool;
    square(&tool, element, 0);
    // The second character decides: "p1" expects element cards, "q2.0" only nodes. Both kinds
    // write to the same file names, so each round reads its files before the next replaces them.
    const bool cards = element[1] == '1';
    const std::vector<std::string> nas = lines_of("sq_h100.nas");
    // The header's lines: 81 characters and the newline.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(nas[static_cast<size_t>(i)].size(), 81u) << i;
    EXPECT_EQ(count_prefix(nas, "GRID    "), 4);
    EXPECT_EQ(count_prefix(nas, "CTRIA3  "), cards ? 2 : 0);
    if (cards) {
      // Input triangle (2, 4, 5) appears as element 2 with nodes 1, 3, 4.
      EXPECT_NE(std::find(nas.begin(), nas.end(), "CTRIA3         2       1       1       3       4"), nas.end());
    }
    EXPECT_EQ(nas.back(), "ENDDATA");
    const std::vector<std::string> pam = lines_of("sq_h100.ps");
    EXPECT_EQ(count_prefix(pam, "NODE  / "), 4);
    EXPECT_EQ(count_prefix(pam, "SHELL / "), cards ? 2 : 0);
    if (cards) {
      // Triangle 1 has nodes 1, 2, 3, and its last corner is repeated in the fields that follow.
      EXPECT_NE(std::find(pam.begin(), pam.end(), "SHELL /        1       1       1       2       3       3       3       0"),
                pam.end());
    }
    // Node 2 is input vertex 3, at (1, 0, 0).
    EXPECT_NE(std::find(pam.begin(), pam.end(), "NODE  /        2        1.000000        0.000000        0.000000"),
              pam.end());
  }
}

// VRML indices start at 0; the counts and the last entries close the lists.
TEST(PdkWriteDecks, VrmlSceneIsZeroBased) {
  Tool tool;
  square(&tool, "p1", 1);
  const std::vector<std::string> wrl = lines_of("sq_s.wrl");
  // Stops here when the file is missing or empty, because wrl[0] needs a line to read.
  ASSERT_FALSE(wrl.empty());
  EXPECT_EQ(wrl[0], "#VRML V2.0 utf8");
  EXPECT_NE(std::find(wrl.begin(), wrl.end(), "        \"      4 points\""), wrl.end());
  // Input corners 2, 3, 4 are nodes 1, 2, 3 and so indices 0, 1, 2; the -1 ends the face.
  EXPECT_NE(std::find(wrl.begin(), wrl.end(), "        coordIndex [ 0, 1, 2, -1,"), wrl.end());
  EXPECT_NE(std::find(wrl.begin(), wrl.end(), "                     0, 2, 3, -1 ]"), wrl.end());
  EXPECT_NE(std::find(wrl.begin(), wrl.end(), "    DEF sq_face Shape {"), wrl.end());
  // The smooth setting changes the name of all three outputs, from "_h100" to "_s".
  EXPECT_EQ(lines_of("sq_s.nas").back(), "ENDDATA");
  EXPECT_EQ(lines_of("sq_s.ps").back(), "ENDDATA");
}

}  // namespace
