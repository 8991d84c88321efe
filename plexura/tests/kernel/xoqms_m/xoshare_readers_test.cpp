// Legacy readers and writers of the older path: round trips, the formats'
// particular cases, hostile files per reader (status 4, or 3 for an empty
// file, never a crash), garbled and truncated files, and every allocation
// failing in turn.

#include <climits>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

#include "plexura/tests/kernel/xoqms_m/xoshare_fixture.h"
#include "testing/alloc_hook.h"

namespace xoshare_test {
namespace {

using Readers = Shared;

// ---- Samples, one valid file per reader ----

const std::string kOns = "Nombre de courbes : 2\nNombre de noeuds  : 2\n1,5 2,0 0,0\n3 4 5\nNombre de noeuds  : 1\n7 8 9\n";

// Builds a fixed-column file with one curve of np points. The count follows 16 blanks and fills
// columns 17 to 24, so a change of the padding moves it out of its field.
std::string dcurves(int np) {
  std::string s = "*CBS    \n";
  for (int k = 2; k <= 7; ++k) s += "card\n";
  s += "       1\n\n";                  // nc in columns 1-8, then one skipped line
  s += "a\nb\n";
  char line[64];
  std::snprintf(line, sizeof line, "                %8d\n", np);
  s += line;
  s += "    NREP\nskip\n";
  for (int v = 0; v < 3 * np; ++v) {
    std::snprintf(line, sizeof line, "%16.6f", v + 0.5);
    s += line;
    // Five values of 16 columns go on a line, and the second condition ends a short last line. For
    // np = 7 there are 21 values: four full lines and one with a single value.
    if (v % 5 == 4 || v == 3 * np - 1) s += "\n";
  }
  return s;
}

// The first curve has a point per line with text behind the second one, while the second curve's
// point is split over two lines. A reader has to carry on across line ends and skip what follows
// the last number.
const std::string kDv3 =
    "*CBS    \n NCRB = 2\n               NBP    = 2\n*CRB\n   X\n1 2 3\n4 5 6 tail\n"
    "               NBP    = 1\n*CRB\n   X\n7 8\n9 rest of the line\n";

// NBLD1 * NBLD2 = 1 * 2 gives two points, so the loop writes two blocks. The fields after PT are
// left blank on purpose: they must still read without an error.
std::string dgrids() {
  std::string s = "*ENS\nNBELE = 1\n*GRI\nILEXT = 0\nI6EPT = 0\nINDARC= 0\nINDCAR= 0\nNBLD1 = 1\nNBLD2 = 2\n";
  for (int i = 1; i <= 2; ++i)
    s += "PT    = " + std::to_string(i) + " 2 3\nT1    =\nC1    =\nT2    =\nC2    =\nP6    =\n";
  return s;
}

// Shared by two readers: read_dis_mesh takes the three vertices as the points of one curve,
// read_mesh takes the triangle mesh. Each vertex line ends with a reference after its coordinates.
const std::string kMesh3 =
    "MeshVersionFormatted 2\nDimension 3\nVertices\n3\n0 0 0 1\n1 0 0 1\n0 1 0 2\nEdges\n1\n1 2 5\n"
    "Triangles\n1\n1 2 3 7\nEnd\n";
// The blanks before the element name match what write_ms puts out. The header counts 3 points, 1
// triangle and 1 subdomain.
const std::string kMs = "      p1\n3 1 1\n0 0\n1 0\n0 1\n1 2 3 1\n";
// The edges 1-2, 2-3 and 3-1 close a loop, so the spline in the supplement lists 4 points for 3
// vertices: vertex 1 stands at abscissa 0 and again at 1.
const std::string kMc = "p1\n3 3 1\n0 0\n1 1\n\n0 0\n1 0\n0 1\n\n1 1 2\n1 2 3\n1 3 1\n\n 1 2\n\nsupplement\n3 3 0 0 1\n"
                        "4\n1 0\n2 0.3\n3 0.6\n1 1\n\n1 tgvectors\n1 0 0 1\n";
// The triangles here repeat their first corner as the third, so 1 2 1 stands for the edge 1-2. One
// with three different corners is refused, as the test of the skeleton shows.
const std::string kSkeleton =
    "MeshVersionFormatted 1\nDimension 3\nVertices 6\n0 0 0 1\n1 0 0 1\n2 0 0 1\n3 0 0 1\n4 0 0 1\n5 0 0 1\n"
    "Triangles 3\n1 2 1 1\n2 3 2 2\n5 6 5 5\nEdges 1\n1 2 3\nAdditional_Vertices 1\n1 2 3\n"
    "Additional_Curves 1\n1 2 3 4 5\nNull_Curves 1\n1 2\nLink_Vertices 2\n2 1 2\n0\nLink_Curves 2\n0 1 2\n1 3 4\nEnd\n";
const std::string kBoiteMesh =
    "MeshVersionFormatted 1\nDimension 2\nVertices 4\n0 0 0 0\n1 0 0 0\n0 1 0 0\n0 0 1 0\nTetrahedra 1\n1 2 3 4 9\nEnd\n";
const std::string kBoite = "1 4 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n1 2 3 4\n0 0 0 1 0 0 0 1 0 0 0 1\n";
// The header counts 3 points, 1 edge and 1 triangle. The references 1, 2, 3 on the points, 4 on
// the edge and 6 on the triangle differ, so a mix-up in the round trip shows.
const std::string kMesh2d = "p1\n3 1 1\n0 0 1\n1 0 2\n0 1 3\n1 2 4\n1 2 3 6\n";
const std::string kAmdba = "3 1\n1 0 0 1\n2 1 0 1\n3 0 1 2\n1 1 2 3 4\n";
const std::string kQuads = "4 1\n1 1 2 3 4 5\n0 0\n1 0\n1 1\n0 1\n";
const std::string kGeometry = "4 1 2 1 1 1\n0 0\n1 0\n1 1\n0 1\n1 2\n3 4\n5 6\n3 1 2 3 0\n1 2 3\n";
// Zero is written in the short form "0." and other sizes with 17 decimals. The size file round
// trip expects exactly this text from write_h.
const std::string kH = "2 1\n0.\n5.00000000000000000e-01\n";
const std::string kTbb = "3 1 2 1\n0.5 0.25\n";

// A reader run on a text: its results released afterwards.
struct ReaderCase {
  // Also the key by which the table of hostile files finds its reader, so a renamed entry has to
  // be renamed there too.
  const char *name;
  std::string sample;
  std::function<void(xow *, std::FILE *)> run;  // reads and releases
};

std::vector<ReaderCase> reader_cases() {
  // Turns a curve reader into a run function. The inner lambda copies the reader pointer, since it
  // outlives this call. The table is freed after a failed read as well, so t and n start at null
  // and 0 to be defined even then.
  auto curves = [](void (*reader)(xow *, std::FILE *, xos_curve **, int *)) {
    return [reader](xow *w, std::FILE *f) {
      xos_curve *t = nullptr;
      int n = 0;
      reader(w, f, &t, &n);
      free_curve_table(t, n);
    };
  };
  // For readers without a stream argument: the text goes into a file in the working directory,
  // rewritten on each run, and its name into w->file_name.
  auto via_path = [](std::function<void(xow *)> reader) {
    return [reader](xow *w, std::FILE *f) {
      // The readers that open the path buffer themselves get the stream's text.
      std::string text;
      std::rewind(f);
      // An int, so that the end-of-file value stays distinct from a byte of 0xFF in a garbled
      // text.
      int c = 0;
      while ((c = std::fgetc(f)) != EOF) text.push_back(static_cast<char>(c));
      write_text("reader.in", text);
      std::snprintf(w->file_name, sizeof w->file_name, "reader.in");
      reader(w);
    };
  };
  return {
      {"read_dis_ons", kOns, curves(read_dis_ons)},
      {"read_dc_dcurves", dcurves(7), curves(read_dc_dcurves)},
      {"read_dv3", kDv3, curves(read_dv3)},
      {"read_dis_mesh", kMesh3, curves(read_dis_mesh)},
      {"read_dgrids", dgrids(),
       [](xow *w, std::FILE *f) {
         xo_grid *g = nullptr;
         int n = 0;
         read_dgrids(w, f, &g, &n);
         free_grids(g, n);
       }},
      {"read_h", kH,
       [](xow *w, std::FILE *f) {
         xo_size_record r{};
         read_h(w, f, &r);
         quorvane_free(r.carte);
       }},
      {"read_metricmap", "3 1 2 0\n1 2\n", via_path([](xow *w) {
         double *v = nullptr;
         int n = 0, kind = 0;
         read_metricmap(w, &v, &n, &kind);
         quorvane_free(v);
       })},
      {"read_tbb", kTbb,
       [](xow *w, std::FILE *f) {
         double *v = nullptr;
         int n = 0;
         read_tbb(w, f, &v, &n);
         quorvane_free(v);
       }},
      {"read_ms", kMs, via_path([](xow *w) {
         xo_ms ms;
         // This record has to be prepared by init_ms before a read, whereas the other record types
         // in the table start from zeros.
         init_ms(&ms);
         read_ms(w, &ms);
         free_ms(&ms);
       })},
      {"read_mesh", kMesh3,
       [](xow *w, std::FILE *f) {
         xo_ms ms;
         init_ms(&ms);
         read_mesh(w, f, &ms);
         free_ms(&ms);
       }},
      {"read_mc", kMc,
       [](xow *w, std::FILE *f) {
         xo_mc mc{};
         read_mc(w, f, &mc);
         free_mc(&mc);
       }},
      {"read_skeleton", kSkeleton,
       [](xow *w, std::FILE *f) {
         xo_skeleton sk{};
         read_skeleton(w, f, &sk);
         free_skeleton(&sk);
       }},
      {"read_boite_mesh", kBoiteMesh,
       [](xow *w, std::FILE *f) {
         xo_boite b{};
         read_boite_mesh(w, f, &b);
         free_boite(&b);
       }},
      {"read_boite", kBoite,
       [](xow *w, std::FILE *f) {
         xo_boite b{};
         read_boite(w, f, &b);
         free_boite(&b);
       }},
      {"read_mesh2d", kMesh2d, via_path([](xow *w) {
         xo_ms ms;
         init_ms(&ms);
         read_mesh2d(w, &ms);
         free_ms(&ms);
       })},
      {"read_amdba", kAmdba,
       [](xow *w, std::FILE *f) {
         xo_amdba a{};
         read_amdba(w, f, &a);
         free_amdba(&a);
       }},
      {"read_quads", kQuads,
       [](xow *w, std::FILE *f) {
         xo_quads q{};
         read_quads(w, f, &q);
         free_quads(&q);
       }},
      {"read_spline_geometry", kGeometry,
       [](xow *w, std::FILE *f) {
         xo_geometry g{};
         read_spline_geometry(w, f, &g);
         free_spline_geometry(&g);
       }},
  };
}

// ---- Round trips and the formats' cases ----

TEST_F(Readers, EverySampleReads) {
  for (const ReaderCase &c : reader_cases()) {
    SCOPED_TRACE(c.name);
    // The readers share one work structure, so an error left by one would be charged to the next.
    clear();
    Stream in(c.sample);
    c.run(w, in);
    EXPECT_EQ(status(), 0) << w->error.text;
  }
}

TEST_F(Readers, PatchMeshRoundTrip) {
  xo_ms ms;
  init_ms(&ms);
  ms.jmax_P = 3;
  ms.jmax_F = 1;
  ms.nsubdomains = 1;
  double P[] = {0, 0, 1, 0, 0.25, 1};
  // P and F start at index 0, but FRef counts triangles from 1, so its first entry is a filler and
  // triangle 1 has reference 9.
  std::int32_t F[] = {1, 2, 3}, FRef[] = {0, 9};
  ms.P = P, ms.F = F, ms.FRef = FRef;
  std::snprintf(w->file_name, sizeof w->file_name, "x.0.0.ms");
  write_ms(w, &ms);
  EXPECT_EQ(read_text("x.0.0.ms").substr(0, 9), "      p1\n");
  xo_ms back;
  init_ms(&back);
  read_ms(w, &back);
  ASSERT_EQ(status(), 0);
  EXPECT_EQ(back.jmax_P, 3);
  EXPECT_EQ(back.jmax_F, 1);
  EXPECT_EQ(back.nsubdomains, 1);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(back.P[i], P[i]);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(back.F[i], F[i]);
  EXPECT_EQ(back.FRef[1], 9);
  free_ms(&back);

  // Optional sections missing are information only.
  write_text("x.0.0.ms", "q1.1\n4 1 1\n0 0\n1 0\n1 1\n0 1\n1 2 3 4 1\n");
  // The record is filled again without a new init_ms, so free_ms has to leave it fit for another
  // read.
  read_ms(w, &back);
  EXPECT_EQ(status(), 0);
  EXPECT_TRUE(said("read_ms: no degelem\n"));
  EXPECT_EQ(back.jmax_F, 1);
  // With this set the reader looks for an adjacency section after the triangles. The stray "x"
  // there is only reported, while the three zeros, one per side of the triangle, are stored.
  w->xo2d.adjacency = 1;
  write_text("x.0.0.ms", "p1\n3 1 1\n0 0\n1 0\n0 1\n1 2 3 1\nx\n");
  read_ms(w, &back);
  EXPECT_EQ(status(), 0);
  EXPECT_TRUE(said("read_ms: no adjacency\n"));
  write_text("x.0.0.ms", "p1\n3 1 1\n0 0\n1 0\n0 1\n1 2 3 1\nadjacency 0 0 0\n");
  read_ms(w, &back);
  EXPECT_EQ(status(), 0);
  EXPECT_NE(back.adjacency, nullptr);
  free_ms(&back);
}

TEST_F(Readers, SizeFileAndMesh2dRoundTrips) {
  double values[] = {0, 0, 0.5};
  // One size per entry and two entries. Sizes count from 1, so values[0] is a filler that is not
  // written: the file holds 0 and 0.5.
  xo_size_record r{values, 1, 2};
  std::FILE *f = std::fopen("x.h", "w");
  write_h(w, f, &r);
  std::fclose(f);
  EXPECT_EQ(read_text("x.h"), "2 1\n0.\n5.00000000000000000e-01\n");
  f = std::fopen("x.h", "r");
  xo_size_record back{};
  read_h(w, f, &back);
  std::fclose(f);
  ASSERT_EQ(status(), 0);
  EXPECT_EQ(back.n, 2);
  EXPECT_EQ(back.carte[1], 0);
  EXPECT_EQ(back.carte[2], 0.5);
  quorvane_free(back.carte);
  r.imax_carte = 2;
  write_h(w, stdout, &r);
  EXPECT_STREQ(w->error.text, "write_h: wrong imax_carte 2\n");
  clear();
  Stream wrong("2 2\n1 2\n");
  read_h(w, wrong, &back);
  EXPECT_STREQ(w->error.text, "read_h: wrong imax_carte 2\n");
  // The record still held the freed array and a count of 2 from the earlier read. The reader has
  // to reset both when it fails, or the caller would be left with a dangling pointer.
  EXPECT_EQ(back.carte, nullptr);
  EXPECT_EQ(back.n, 0);

  clear();
  write_text("in.2d", kMesh2d);
  std::snprintf(w->file_name, sizeof w->file_name, "in.2d");
  xo_ms m;
  init_ms(&m);
  read_mesh2d(w, &m);
  ASSERT_EQ(status(), 0);
  // The header has no subdomain count, so the 6 is derived from the triangle's reference, the
  // largest one in use.
  EXPECT_EQ(m.nsubdomains, 6);
  std::snprintf(w->file_name, sizeof w->file_name, "out.2d");
  write_mesh2d(w, &m);
  xo_ms again;
  init_ms(&again);
  read_mesh2d(w, &again);
  ASSERT_EQ(status(), 0);
  EXPECT_EQ(again.PRef[3], 3);
  EXPECT_EQ(again.ERef[1], 4);
  EXPECT_EQ(again.FRef[1], 6);
  EXPECT_EQ(again.P[2], 1);
  free_ms(&m);
  free_ms(&again);
}

TEST_F(Readers, CurveFormats) {
  xos_curve *t = nullptr;
  int n = 0;
  {
    // The line with the number of curves is missing, which means one curve, and the decimal commas
    // have to be read as points: "1,5" is 1.5.
    Stream in("Nombre de noeuds  : 1\n1,5 2,0 0,0\n");
    read_dis_ons(w, in, &t, &n);
    ASSERT_EQ(status(), 0);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(t[1].n, 1);
    EXPECT_EQ(t[1].refc, 1);
    EXPECT_EQ(t[1].xyz[0], 1.5);
    EXPECT_EQ(t[1].xyz[1], 2.0);
    EXPECT_EQ(t[1].xyz[2], 0.0);
    free_curve_table(t, n);
  }
  {
    Stream in(dcurves(7));
    read_dc_dcurves(w, in, &t, &n);
    ASSERT_EQ(status(), 0);
    ASSERT_EQ(t[1].n, 7);
    // Values in step with their index show that none is lost or read twice at the line breaks
    // after every fifth value.
    for (int v = 0; v < 21; ++v) EXPECT_DOUBLE_EQ(t[1].xyz[v], v + 0.5);
    free_curve_table(t, n);
  }
  {
    Stream in(kDv3);
    read_dv3(w, in, &t, &n);
    ASSERT_EQ(status(), 0);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(t[1].xyz[5], 6);
    EXPECT_EQ(t[2].xyz[2], 9);
    free_curve_table(t, n);
  }
  {
    Stream in(kMesh3);
    read_dis_mesh(w, in, &t, &n);
    ASSERT_EQ(status(), 0);
    EXPECT_EQ(t[1].n, 3);
    // Coordinates lie one point after another from index 0, so 7 = 3 * 2 + 1 is the y of the third
    // vertex. The edge and triangle sections add no points.
    EXPECT_EQ(t[1].xyz[7], 1);
    free_curve_table(t, n);
  }
  {
    Stream in("MeshVersionFormatted 2\nDimension 2\nVertices\n1\n0 0 1\nEnd\n");
    read_dis_mesh(w, in, &t, &n);
    EXPECT_EQ(status(), 4);  // curve points need three coordinates
    EXPECT_EQ(t, nullptr);
  }
  clear();
  {
    Stream in("*CBS    \n NCRB = 1\n               NBP    = 1\n*CRX\n");
    read_dv3(w, in, &t, &n);
    EXPECT_STREQ(w->error.text, "read_dv3: the line:\n*CRX\ndoes not start with \"*CRB\".\n");
    free_curve_table(t, n);
  }
  clear();
  // The error text gives the header back under its field names, in file order: ndim 2, nbmet 1, np
  // 10, typec 0.
  write_text("map", "2 1 10 0\n");
  std::snprintf(w->file_name, sizeof w->file_name, "map");
  double *v = nullptr;
  int kind = 0;
  read_metricmap(w, &v, &n, &kind);
  EXPECT_EQ(status(), 4);
  EXPECT_STREQ(w->error.text, "read_metricmap: ndim=2 nbmet=1 np=10 typec=0\n");
}

TEST_F(Readers, KeywordMeshSections) {
  xo_ms ms;
  init_ms(&ms);
  {
    // An empty triangle section does not fix the element type, so the quadrilaterals that follow
    // still set it to "q1.1". In the next case one triangle is already stored, and a second
    // section is refused rather than overwriting the first.
    Stream in("Dimension 2\nVertices 4\n0 0 0\n1 0 0\n1 1 0\n0 1 0\nTriangles 0\nQuadrilaterals 2\n1 2 3 4 1\n1 2 3 4 2\nEnd\n");
    read_mesh(w, in, &ms);
    EXPECT_EQ(status(), 0);
    EXPECT_STREQ(ms.element, "q1.1");
    EXPECT_EQ(ms.jmax_F, 2);
  }
  {
    Stream in("Dimension 2\nVertices 3\n0 0 0\n1 0 0\n1 1 0\nTriangles 1\n1 2 3 0\nTriangles 1\n1 2 3 0\n");
    read_mesh(w, in, &ms);
    EXPECT_STREQ(w->error.text, "read_mesh: Triangles 1 jmax_F 1\n");
  }
  clear();
  {
    Stream in("MeshStatus 1\n");
    read_mesh(w, in, &ms);
    EXPECT_EQ(status(), 4);
    EXPECT_STREQ(w->error.text, "read_mesh: MeshStatus 1 != 0\n");
  }
  clear();
  {
    // An unknown keyword ends the reading with a message but no error, and what was read before it
    // is kept.
    Stream in("Dimension 3\nFoo 3\n");
    read_mesh(w, in, &ms);
    EXPECT_EQ(status(), 0);
    EXPECT_TRUE(said("read_mesh: unknown keyword 'Foo' => break\n"));
  }
  free_ms(&ms);
}

TEST_F(Readers, ContourFiles) {
  xo_mc mc{};
  {
    Stream in(kMc);
    read_mc(w, in, &mc);
    ASSERT_EQ(status(), 0);
    EXPECT_EQ(mc.ns, 1);
    EXPECT_EQ(mc.splines[1].m, 4);
    EXPECT_EQ(mc.splines[1].abscisses[2], 0.3);
    EXPECT_EQ(mc.ntgvectors, 1);
  }
  // Curves in a loop count from 1, so entry 0 is a filler. The loop is curve 1 alone, with
  // orientation 1.
  std::int32_t curve[] = {0, 1}, orientation[] = {0, 1};
  const xo_patch_loops loops{1, curve, orientation};
  std::FILE *f = std::fopen("x.mc", "w");
  mc.c3 = 2;  // c3 + ns = 3 edges of a "p1" contour
  write_mc(w, f, &loops, &mc);
  std::fclose(f);
  ASSERT_EQ(status(), 0);
  xo_mc back{};
  f = std::fopen("x.mc", "r");
  read_mc(w, f, &back);
  std::fclose(f);
  EXPECT_EQ(status(), 4);  // the supplement's 3 0 2 does not add up to 3 vertices
  EXPECT_STREQ(w->error.text, "read_mc: numbers 3 3 0 2\n");
  free_mc(&back);
  clear();

  // The element "q1.1" needs an even number of edges, and the total c3 + ns = 2 + 1 = 3 is odd.
  std::snprintf(mc.element, sizeof mc.element, "q1.1");
  mc.c3 = 2;
  mc.splines[1].m = 4;
  write_mc(w, stdout, &loops, &mc);
  EXPECT_EQ(status(), 4);
  EXPECT_STREQ(w->error.text, "write_mc: the total number of edges 3 should be a multiple of 2\n");
  clear();
  // Now the total 3 + 1 = 4 passes, so the second check is reached: the spline's 4 points bound 3
  // edges, and each curve needs an even number as well.
  mc.c3 = 3;
  write_mc(w, stdout, &loops, &mc);
  EXPECT_STREQ(w->error.text, "write_mc: on curve 1, the number of edges 3 should be a multiple of 2\n");
  free_mc(&mc);
}

TEST_F(Readers, ConversionsThroughKeywordMeshes) {
  // The function takes no file name and builds "x-mc.mesh" and its output names from the session's
  // prefix. Setting the prefix to "y" further down leads it to the other input.
  write_text("x-mc.mesh", "Dimension 2\nVertices 3\n0 0 0\n2 0 0\n0 1 0\nEdges 3\n1 2 0\n2 3 0\n3 1 0\nEnd\n");
  read_mc_mesh(w);
  ASSERT_EQ(status(), 0);
  const std::string mc = read_text("x.0.0.mc");
  EXPECT_EQ(mc.substr(0, 10), "p1\n3 3 -1\n");
  EXPECT_NE(mc.find("1 2 3\n"), std::string::npos);
  // A size is the mean length of the edges that meet at the vertex. Vertex 1 lies on edges of
  // length 2 and 1, which gives (2 + 1) / 2 = 1.5. The header "3 1" means three entries with one
  // size each.
  const std::string hc = read_text("x.0.0.hc");
  EXPECT_EQ(hc.substr(0, 4), "3 1\n");
  EXPECT_NE(hc.find("3 1\n1.50000000000000000e+00\n"), std::string::npos);  // vertex 1: edges of 2 and 1

  write_text("x.0.0.ms", kMs);
  write_ms_mesh(w);
  ASSERT_EQ(status(), 0);
  EXPECT_EQ(read_text("x-ms.mesh").substr(0, 22), "MeshVersionFormatted 2");
  write_text("x.0.0.ms", "q1.0\n4 1 1\n0 0\n1 0\n1 1\n0 1\n1 2 3 4 1\n");
  write_ms_mesh(w);
  EXPECT_EQ(status(), 4);  // triangles only
  clear();
  write_text("y-mc.mesh", "Dimension 3\nEnd\n");
  std::snprintf(w->xo2d.prefix, sizeof w->xo2d.prefix, "y");
  read_mc_mesh(w);
  EXPECT_STREQ(w->error.text, "Dimension 3 != 2\n");
}

TEST_F(Readers, SkeletonCurvesAndLinks) {
  xo_skeleton sk{};
  {
    Stream in(kSkeleton);
    read_skeleton(w, in, &sk);
    ASSERT_EQ(status(), 0);
    EXPECT_EQ(sk.ncurves, 2);
    EXPECT_EQ(sk.E[6], 0);
    EXPECT_EQ(sk.ERef[4], 1);
    EXPECT_TRUE(said("read_skeleton: LV allocated 6 used 4\n"));
    EXPECT_TRUE(said("read_skeleton: LC allocated 6 used 6\n"));  // a count of 0 still takes a pair
  }
  // The first text has a triangle with three different corners, the second a link with too large a
  // count. Both raise status 4 without a text of their own, hence the plain "error 4".
  const char *bad[] = {
      "Dimension 3\nVertices 3\n0 0 0 1\n1 0 0 1\n2 0 0 1\nTriangles 1\n1 2 3 1\n",
      "Dimension 3\nVertices 2\n0 0 0 1\n1 0 0 1\nTriangles 1\n1 2 1 1\nLink_Vertices 1\n4 1 1 1 1\n",
  };
  for (const char *text : bad) {
    clear();
    Stream in(text);
    read_skeleton(w, in, &sk);
    EXPECT_EQ(status(), 4) << text;
    EXPECT_STREQ(w->error.text, "error 4\n");
  }
  clear();
  // A flat mesh is not an error for this reader: it returns with no points, and nP has to be 0
  // although the record was used for earlier reads.
  Stream flat("Dimension 2\nVertices 1\n0 0 0 1\n");
  read_skeleton(w, flat, &sk);
  EXPECT_EQ(status(), 0);
  EXPECT_EQ(sk.nP, 0);
  free_skeleton(&sk);
}

TEST_F(Readers, BoxAndOtherFormats) {
  xo_boite b{};
  Stream in(kBoiteMesh);
  read_boite_mesh(w, in, &b);
  // The sample says "Dimension 2", but its vertex lines have three coordinates and a reference.
  // The reader works in three dimensions whatever the keyword says, and reports that.
  EXPECT_TRUE(said("read_boite_mesh: Dimension      3\n"));
  EXPECT_EQ(b.np, 4);
  // Index 11 = 3 * 3 + 2 is the z of the fourth point, while references count from 1.
  EXPECT_EQ(b.coor[11], 1.0f);
  EXPECT_EQ(b.ref_simp[1], 9);
  free_boite(&b);
  xo_geometry g{};
  // The sample's fourth count is 1, here it is 0. The reader then stops without an error and
  // leaves the coordinates unallocated, although a line of them follows.
  Stream header("4 1 2 0 1 1\n0 0\n");
  read_spline_geometry(w, header, &g);
  EXPECT_EQ(status(), 0);
  EXPECT_EQ(g.coor, nullptr);
  free_spline_geometry(&g);
}

TEST_F(Readers, SamplingTableAndPolyline) {
  init_echantil(w);
  const double *e = w->xos_glo.echantil;
  ASSERT_NE(e, nullptr);
  // The table has 21 entries, 0 to 20. Even entries are the tenths from 0 to 1, and each odd one
  // is a random value strictly between its two neighbours, which the second loop checks.
  EXPECT_EQ(w->xos_glo.nechantil, 20);
  for (int k = 0; k <= 10; ++k) EXPECT_DOUBLE_EQ(e[2 * k], k / 10.0);
  for (int k = 0; k < 10; ++k) {
    EXPECT_GT(e[2 * k + 1], k / 10.0);
    EXPECT_LT(e[2 * k + 1], (k + 1) / 10.0);
  }
  // Each work structure draws from its own generator: sessions on two
  // threads build the table of one alone.
  const std::vector<double> alone(e, e + 21);
  std::vector<double> tables[2];
  std::thread threads[2];
  for (int k = 0; k < 2; ++k)
    threads[k] = std::thread([&tables, k] {
      quorvane_context_t *c = quorvane_context_new();
      quorvane_context_set_message_callback(c, nullptr, nullptr);
      quorvane_plexura_session_t *s = quorvane_plexura_session_new(c);
      xo_seed_random(s->work, 1);
      init_echantil(s->work);
      tables[k].assign(s->work->xos_glo.echantil, s->work->xos_glo.echantil + 21);
      quorvane_plexura_session_delete(s);
      quorvane_context_delete(c);
    });
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(alone, tables[0]);  // a fresh work structure starts from seed 1
  EXPECT_EQ(tables[0], tables[1]);
  // Points count from 1, so the first abscissa and the first triple are fillers. Abscissa 2 is
  // halfway between point 2 at 1 and point 3 at 3, so the result is halfway between (1, 0, 0) and
  // (1, 2, 0).
  const double abscissae[] = {0, 0, 1, 3};
  const double points[] = {0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 2, 0};
  double p[3];
  interpolate_polyline(abscissae, 3, points, p, 2);
  EXPECT_DOUBLE_EQ(p[0], 1);
  EXPECT_DOUBLE_EQ(p[1], 1);
}

// ---- Hostile input ----

TEST_F(Readers, HostileFilesTable) {
  struct Case {
    const char *reader;
    std::string text;
    int status;
  };
  const std::string longword(100, 'q');
  // Counts are negative, one above the 32-bit range (2147483648), or in range but too large once
  // multiplied: 100000 * 100000 grid points, or three coordinates for each of 2147483647. Others
  // announce more data than follows or use an index past the last point, such as corner 4 of 3
  // points. The words of 90 and 100 letters test the bounds of name buffers. A negative count in
  // read_tbb is the exception that ends with status 0.
  const std::vector<Case> cases = {
      {"read_dis_ons", "", 4},
      {"read_dis_ons", "Nombre de courbes : -1\n", 4},
      {"read_dis_ons", "Nombre de courbes : 2147483648\n", 4},
      {"read_dis_ons", "Nombre de courbes : 2147483647\nNombre de noeuds  : 1\n1 2 3\n", 4},
      {"read_dis_ons", "Nombre de noeuds  : 3\n1 2 3\n", 4},
      {"read_dis_ons", "Nombre de noeuds  : 1\n1 nan 3\n", 4},
      {"read_dc_dcurves", "", 3},
      {"read_dc_dcurves", dcurves(7).substr(0, 200), 4},
      {"read_dc_dcurves", "*CBS    \n\n\n\n\n\n\n-3\n", 4},
      {"read_dv3", "", 3},
      {"read_dv3", "*CBS    \n NCRB = 2147483647\n", 4},
      {"read_dv3", "*CBS    \n NCRB = 1\n               NBP    = -4\n", 4},
      {"read_dgrids", "", 3},
      {"read_dgrids", "*ENS\nNBELE = 1\n*GRI\nILEXT =\nI6EPT =\nINDARC=\nINDCAR=\nNBLD1 = 100000\nNBLD2 = 100000\n", 4},
      {"read_h", "-1 1\n", 4},
      {"read_h", "2147483647 3\n1\n", 4},
      {"read_h", "3 1\n1 2\n", 4},
      {"read_tbb", "1 1 -5 1\n", 0},
      {"read_metricmap", "3 1 -1 0\n", 4},
      {"read_ms", "", 4},
      {"read_ms", longword + "\n3 1 1\n", 4},
      {"read_ms", "p1\n-3 1 1\n", 4},
      {"read_ms", "p1\n3 1 1\n0 0\n1 0\n0 1\n1 2 4 1\n", 4},
      {"read_ms", "p1\n2147483648 1 1\n", 4},
      {"read_ms", "p1\n100000000 1 1\n0 0\n", 4},
      {"read_mesh", "Dimension 2\nVertices -1\n", 4},
      {"read_mesh", "Dimension 2\nVertices 2147483648\n", 4},
      {"read_mesh", "Dimension 2\nVertices 2\n0 0 0\n1 1 0\nEdges 1\n1 3 0\n", 4},
      {"read_mesh", longword + "\n", 4},
      {"read_mesh", std::string(90, 'K') + "\n", 4},
      {"read_mc", "p1\n3 1 1\n0 0 1 1\n0 0\n1 0\n0 1\n1 1 4\n", 4},
      {"read_mc", longword + "\n", 4},
      {"read_skeleton", "Vertices -2\n", 4},
      {"read_skeleton", "Vertices 1\n0 0 0 1\nEdges 1\n1 2 0\n", 4},
      {"read_boite_mesh", "Vertices 1\n0 0 0 0\nTetrahedra 1\n1 1 1 2 0\n", 4},
      {"read_boite", "5 4\n", 4},
      {"read_mesh2d", "p1\n3 0 1\n0 0 0\n1 0 0\n0 1 0\n1 2 4 1\n", 4},
      {"read_mesh2d", longword + "\n", 4},
      {"read_amdba", "2 1\n1 0 0 0\n2 1 1 0\n1 1 2 3 0\n", 4},
      {"read_quads", "-1 1\n", 4},
      {"read_spline_geometry", "4 1 2 1 2147483647 1\n", 4},
  };
  const std::vector<ReaderCase> readers = reader_cases();
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.reader) + ": " + c.text.substr(0, 50));
    clear();
    const ReaderCase *r = nullptr;
    for (const ReaderCase &x : readers)
      if (std::string(x.name) == c.reader) r = &x;
    // A misspelt reader name in the table stops the test here instead of dereferencing null.
    ASSERT_NE(r, nullptr);
    Stream in(c.text);
    r->run(w, in);
    EXPECT_EQ(status(), c.status) << w->error.text;
  }
}

// Every sample cut at each length and garbled at random places: the reader
// ends with a status of the table, never a crash, a hang or an overrun.
TEST_F(Readers, TruncatedAndGarbledFiles) {
  // A fixed seed and unsigned arithmetic, which wraps by definition, give the same garbled texts
  // on each run, so a failure can be repeated.
  unsigned seed = 12345;
  for (const ReaderCase &c : reader_cases()) {
    SCOPED_TRACE(c.name);
    // Includes both ends: cut 0 is the empty file and the last cut is the whole sample.
    for (std::size_t cut = 0; cut <= c.sample.size(); ++cut) {
      for (int variant = 0; variant < 3; ++variant) {
        std::string text = c.sample.substr(0, cut);
        // Variant 0 is cut only; variants 1 and 2 also overwrite two and four bytes. The check for
        // an empty text avoids a remainder by zero.
        for (int k = 0; k < variant * 2 && !text.empty(); ++k) {
          seed = seed * 1103515245u + 12345u;
          const char noise[] = {'-', '9', ' ', '\n', 'e', '.', '\0', 'x', '#', '1'};
          // Different bits of the seed choose the place and the byte. The noise has a zero byte,
          // which reaches the file because Stream writes by length and does not stop at a
          // terminator.
          text[(seed >> 8) % text.size()] = noise[(seed >> 20) % sizeof noise];
        }
        clear();
        Stream in(text);
        c.run(w, in);
        const int s = status();
        // Status 2, a failed allocation, is not accepted here: a garbled count has to be caught
        // against the file before it turns into a huge request.
        EXPECT_TRUE(s == 0 || s == 3 || s == 4) << s << " " << w->error.text;
      }
    }
  }
}

TEST_F(Readers, EachAllocationFailingInTurn) {
  for (const ReaderCase &c : reader_cases()) {
    SCOPED_TRACE(c.name);
    std::string names;
    // The lambda is run again with another allocation failing each time. It has to start from a
    // clean error and a fresh stream, or a run would see what the one before left.
    const int failed = qv_test::for_each_allocation_failure(
        [&] {
          clear();
          Stream in(c.sample);
          c.run(w, in);
          // A failure inside a message only loses the message.
          if (qv_test::allocation_failed() && status() != 0) {
            EXPECT_EQ(status(), 2) << w->error.text;
            EXPECT_EQ(std::string(w->error.text).rfind("malloc failed: ", 0), 0u) << w->error.text;
            names += w->error.text;
          } else {
            EXPECT_EQ(status(), 0) << w->error.text;
          }
        },
        [] {});
    // At least one run must have hit a failure, otherwise the checks above would have proved
    // nothing.
    EXPECT_GT(failed, 0);
    if (std::string(c.name) == "read_dis_ons") {
      // The sizes in the names follow from the sample: 2 curves plus the unused entry 0 make 3,
      // and a curve of 2 points has 2 * 3 = 6 coordinates. For read_ms below, 3 points in the
      // plane also make 6.
      EXPECT_NE(names.find("import_TC[3]"), std::string::npos);
      EXPECT_NE(names.find("curve->xyz[6]"), std::string::npos);
    }
    if (std::string(c.name) == "read_ms") {
      EXPECT_NE(names.find("ms->P[6]"), std::string::npos);
    }
    if (std::string(c.name) == "read_skeleton") {
      EXPECT_NE(names.find("sk->LV"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace xoshare_test
