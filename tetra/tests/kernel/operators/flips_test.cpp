// Elementary flips, measures of element lists, the forward ring vertex,
// shell reductions, neighbourhood edge removal, pipe flips and the vertex
// pull; the mesh checked after every change.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/tests/kit/hash_tables.h"
#include "tetra/tests/kit/mesh_checker.h"
#include "tetra/tests/kit/test_meshes.h"
#include "tetra/kernel/operators/tet_flips.h"
#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/kernel/recovery/tet_shell_reconnect.h"
#include "tetra/kernel/operators/tet_star_over_shell.h"
#include "tetra/kernel/geometry/tet_swap_tests.h"
#include "tetra/kernel/mesh/tet_walks.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using namespace qv::tetra;
using tetra_kit::TestMesh;

using Face = std::array<kint, 3>;

// Mesh, counters and work arrays that a test hands to the flip kernels, which change them in
// place. A test loads a mesh through use(), calls a kernel on the raw arrays with ne and
// capacity(), and then looks at the outcome through the query methods and check(). Elements and
// vertices are numbered from 1, with four entries per element in elem and neig. Rows above ne are
// spare, and a row up to ne whose first vertex is 0 is an element that a flip has freed, so loops
// over the mesh must skip it.
struct Flips : tetra_test::ShellTest<120> {
  TestMesh m;
  kint ne = 0;
  std::vector<kint> mark;
  kint stamp = 0;
  std::vector<kint> eent, ehead = std::vector<kint>(256, 0);

  void SetUp() override {
    ShellTest::SetUp();
    KernelRecord &r = tet_sd_record(k);
    r.m_areani.C1ANI = 1;
    r.m_areani.C2ANI = 1;
    r.m_areani.C3ANI = 1;
    r.m_utvor3.IGRAND = 2147483647;  // as a run sets it
  }
  // The mesh with room for `spare` more elements.
  void use(TestMesh mesh, int spare = 64) {
    // ne has to be read before the arrays grow, because m.ne() counts the spare rows too once they
    // are there. The five-element cube with the default room gives ne = 5 and m.ne() = 69, which
    // is why tests compare ne with m.ne() - 64. The marks are zeroed for the new mesh, while stamp
    // keeps its value.
    m = std::move(mesh);
    ne = m.ne();
    m.elem.resize(m.elem.size() + 4 * spare, 0);
    m.neig.resize(m.neig.size() + 4 * spare, 0);
    mark.assign(m.elem.size() / 4 + 1, 0);
  }
  // Number of rows allocated, used or spare; passed to the kernels as their limit on elements.
  kint capacity() const { return static_cast<kint>(m.elem.size() / 4); }
  // Copy cut back to ne rows, so that the spare zero rows are not taken for elements. Freed rows
  // below ne stay in it.
  TestMesh current() const {
    TestMesh c = m;
    c.elem.resize(4 * ne);
    c.neig.resize(4 * ne);
    return c;
  }
  std::string check(bool ball = false) const { return tetra_kit::check_mesh(current(), {.ball = ball}); }
  // Element e starts at entry 4 * (e - 1), so element 3 begins at elem[8]; e = 0 would point
  // before the array.
  const kint *row(kint e) const { return m.elem.data() + 4 * (e - 1); }
  bool holds(kint e, kint v) const { return std::find(row(e), row(e) + 4, v) != row(e) + 4; }
  // Two vertices of a tetrahedron are always joined by an edge, so one live element that holds
  // both is enough.
  bool edge_exists(kint a, kint b) const {
    for (kint e = 1; e <= ne; ++e)
      if (row(e)[0] != 0 && holds(e, a) && holds(e, b)) return true;
    return false;
  }
  // Faces as sorted vertex triples. Sorting drops the orientation, so a face shared by two
  // elements is entered once and two meshes can be compared whatever their element numbers or
  // vertex order.
  std::set<Face> faces() const {
    std::set<Face> s;
    for (kint e = 1; e <= ne; ++e) {
      if (row(e)[0] == 0) continue;
      for (int j = 0; j < 4; ++j) {
        Face f;
        // n moves on just when a vertex is taken, so leaving out j = 1 fills f from the local
        // vertices 0, 2 and 3.
        for (int i = 0, n = 0; i < 4; ++i)
          if (i != j) f[n++] = row(e)[i];
        std::sort(f.begin(), f.end());
        s.insert(f);
      }
    }
    return s;
  }
  // Sum over the live elements. A flip refills the same cavity, so the sum must agree before and
  // after it up to rounding.
  double total_volume() const {
    double v = 0;
    for (kint e = 1; e <= ne; ++e)
      if (row(e)[0] != 0) v += tet_element_volume_sorted(k, row(e), m.coor.data());
    return v;
  }
};

// Two elements sharing a face become three around a new edge, then the three become two again.
// Sorted faces are compared because the flip back may leave other element numbers and vertex
// orders than at the start.
TEST_F(Flips, TwoThreeThenThreeTwoRestoresTheFaces) {
  // The central element of the five-element cube and a corner element, both
  // with outer neighbours.
  use(tetra_kit::box_five());
  const std::set<Face> before = faces();
  const double volume = total_volume();
  const kint pair[2] = {3, 1};
  // The three new elements take the numbers 1 and 3 of the old pair and one new number, 6, so ne
  // goes from 5 to 6.
  mod2d3(k, pair, m.elem.data(), m.neig.data(), ne, m.velem.data());
  EXPECT_EQ(ne, 6);
  EXPECT_EQ(check(true), "");
  EXPECT_NEAR(total_volume(), volume, 1e-12);
  EXPECT_TRUE(edge_exists(8, 2));
  // The three around the new edge, given from the new element.
  for (const auto &order : {std::array<kint, 3>{6, 1, 3}, {6, 3, 1}}) {
    // Keeps the state with three elements, so that the second order starts from the same mesh as
    // the first.
    TestMesh flipped = m;
    const kint edge[2] = {8, 2};
    // ne is not passed here and stays 6: the element given up is left as a row starting with 0.
    // Both orders around the edge must be accepted.
    tet_flip_3_2(k, nullptr, order.data(), edge, m.elem.data(), m.neig.data(), m.velem.data());
    EXPECT_EQ(faces(), before);
    EXPECT_EQ(row(6)[0] == 0 ? 1 : 0, 0) << "the element given first stays";
    // Exactly one of the two other elements is freed; which one is left open, since it may depend
    // on the order given.
    EXPECT_EQ(int(row(1)[0] == 0) + int(row(3)[0] == 0), 1);
    EXPECT_EQ(check(true), "");
    m = flipped;
  }
}

TEST_F(Flips, ShellFlipRefusesBrokenPreconditions) {
  // Elements 1 and 3 of a normalised shell of six are not consecutive.
  use(tetra_kit::wrapped_bipyramid(6, 1.5));
  std::vector<kint> l{1, 2, 3, 4, 5, 6};
  // The shell is put in order before the copies below are taken, so the later comparison covers
  // the refused flip alone.
  tet_shell_normalise_b(k, m.elem.data(), m.neig.data(), l.data(), 6, 1, 2);
  const std::vector<kint> elem = m.elem, neig = m.neig;
  KernelRecord &r = tet_sd_record(k);
  r.m_utvor1.IMPRE = -1;
  // Taken from the list after normalisation, by position: places 0 and 2 have another shell
  // element between them, so the pair has no common face to flip.
  const kint pair[2] = {l[0], l[2]};
  rod2d3(k, pair, m.elem.data(), m.neig.data(), ne, m.velem.data());
  EXPECT_TRUE(r.m_utvor4.LERROR);
  EXPECT_EQ(r.m_utvor1.CODERR, 9999);
  // Routine names in the record are padded with blanks to eight characters.
  EXPECT_EQ(std::string(r.m_utvor6.NAMERR.view()), "ROD2D3  ");
  // A refusal must come before the first write: connectivity and neighbours are both as they were.
  EXPECT_EQ(m.elem, elem);
  EXPECT_EQ(m.neig, neig);
  EXPECT_NE(out.find(" rod2d3, appele par "), std::string::npos);
}

// Measures of a list of elements: the smallest volume, the size of the negative volume and the
// worst shape, where a larger value means a worse element.
TEST_F(Flips, BallVolumeAndQuality) {
  use(tetra_kit::two_tetrahedra());
  const kint both[2] = {1, 2};
  double vmin = 0, vneg = 0, worst = 0;
  tet_ball_volume_quality(k, both, 2, m.elem.data(), m.coor.data(), vmin, vneg, worst);
  EXPECT_NEAR(vmin, 1, 1e-12);
  EXPECT_EQ(vneg, 0);
  const double first = tet_element_shape_quality_sorted(k, row(1), m.coor.data());
  const double second = tet_element_shape_quality_sorted(k, row(2), m.coor.data());
  EXPECT_NEAR(worst, std::max(first, second), 1e-12);
  // A later flat element counts 100000; an inverted one makes it -1.
  tet_sd_record(k).m_volbd.EPSVOL = 1.5;
  tet_ball_volume_quality(k, both, 2, m.elem.data(), m.coor.data(), vmin, vneg, worst);
  EXPECT_GE(worst, 100000);
  // Entries 6 and 7 are the last two vertices of element 2. Swapping them reverses its
  // orientation, so its volume of 1 now turns up in vneg as a positive amount.
  std::swap(m.elem[6], m.elem[7]);
  tet_ball_volume_quality(k, both, 2, m.elem.data(), m.coor.data(), vmin, vneg, worst);
  EXPECT_EQ(worst, -1);
  EXPECT_NEAR(vneg, 1, 1e-12);
}

TEST_F(Flips, ForwardRingVertex) {
  // Ring vertex 6 pulled far below A (or above B): the element that ends
  // on it is named, with the sign of the end.
  const struct {
    double z;
    kint result;
  } cases[] = {{-4, 3}, {4, -3}, {0, 0}};
  for (const auto &c : cases) {
    use(tetra_kit::bipyramid(6, 1));
    // Entry 3 * 6 - 1 = 17 is the z of vertex 6; the mesh is reloaded for each case, so the pulls
    // do not add up.
    m.coor[3 * 6 - 1] = c.z;
    std::vector<kint> l{1, 2, 3, 4, 5, 6};
    // 99 is none of the expected answers, so a call that leaves result alone fails, also in the
    // case that expects 0.
    kint result = 99;
    poicoq(k, m.elem.data(), m.neig.data(), nullptr, nullptr, m.coor.data(), nullptr, nullptr, l.data(), 6, 1, 2, 3,
           4, 6, nullptr, result);
    EXPECT_EQ(result, c.result) << c.z;
  }
}

// Shortening the ring of elements around the edge (1, 2) by flips. The count n, the list l and ne
// are updated by the calls, so the three are set afresh with the mesh before a new case.
TEST_F(Flips, ShellReductions) {
  const kint seg[2] = {1, 2};
  // Small shells: normalised and left.
  use(tetra_kit::wrapped_bipyramid(4, 1.5));
  // The ring listed the other way round from the element numbers. At four elements there is
  // nothing to shorten, but the rows are still rewritten.
  std::vector<kint> l{1, 4, 3, 2};
  kint n = 4;
  kstatus st;
  rafonc(k, n, l.data(), 512, 1, 2, seg, m.elem.data(), m.neig.data(), capacity(), ne, m.coor.data(),
         m.velem.data(), st);
  EXPECT_EQ(st, kStable);
  // Normalised means that the edge sits in the second and third places of the row: vertex 1, then
  // vertex 2.
  EXPECT_EQ(row(1)[1], 1);
  EXPECT_EQ(row(1)[2], 2);
  use(tetra_kit::wrapped_bipyramid(6, 1.5));
  l = {1, 2, 3, 4, 5, 6};
  n = 6;
  refonc(k, n, l.data(), 512, 1, 2, m.elem.data(), m.neig.data(), capacity(), ne, m.coor.data(), 1e6,
         m.velem.data(), st);
  EXPECT_EQ(st, kStable);

  // No flip passes: the list turned n + 1 times, nothing changed.
  use(tetra_kit::wrapped_bipyramid(7, 1.5));
  l = {1, 2, 3, 4, 5, 6, 7};
  n = 7;
  // The limit of 1e-9 turns down all candidate flips, while the 1e6 used elsewhere in this test
  // lets them through.
  refonc(k, n, l.data(), 512, 1, 2, m.elem.data(), m.neig.data(), capacity(), ne, m.coor.data(), 1e-9,
         m.velem.data(), st);
  EXPECT_EQ(st, kStable);
  EXPECT_EQ(l, (std::vector<kint>{1, 2, 3, 4, 5, 6, 7}));  // turned n times
  EXPECT_EQ(ne, m.ne() - 64);

  // refonc on seven: one flip, the count still seven.
  use(tetra_kit::wrapped_bipyramid(7, 1.5));
  l = {1, 2, 3, 4, 5, 6, 7};
  n = 7;
  const kint ne0 = ne;
  refonc(k, n, l.data(), 512, 1, 2, m.elem.data(), m.neig.data(), capacity(), ne, m.coor.data(), 1e6,
         m.velem.data(), st);
  EXPECT_EQ(st, kAvance);
  EXPECT_EQ(n, 7);
  EXPECT_EQ(ne, ne0 + 1);
  EXPECT_EQ(check(true), "");

  // rafonc down to four, checked after.
  use(tetra_kit::wrapped_bipyramid(8, 3));
  l = {1, 2, 3, 4, 5, 6, 7, 8};
  n = 8;
  rafonc(k, n, l.data(), 512, 1, 2, seg, m.elem.data(), m.neig.data(), capacity(), ne, m.coor.data(),
         m.velem.data(), st);
  EXPECT_EQ(st, kAvance);
  EXPECT_EQ(n, 4);
  // Going from eight elements to four takes four flips. One flip replaces two elements by three
  // and takes one out of the ring, so ne grows by 4.
  EXPECT_EQ(ne, m.ne() - 64 + 4);
  EXPECT_EQ(check(true), "");
  // The shortened list must name the elements still around the edge, not ones that the flips have
  // moved off it.
  for (kint i = 0; i < n; ++i) EXPECT_TRUE(holds(l[i], 1) && holds(l[i], 2));

  // Guarded by a face far from the shell: as rafonc.
  use(tetra_kit::wrapped_bipyramid(8, 3));
  l = {1, 2, 3, 4, 5, 6, 7, 8};
  n = 8;
  // The protected face is not an argument: it goes in through m_farski and has to be set before
  // the call.
  tet_sd_record(k).m_farski.IF1 = 11, tet_sd_record(k).m_farski.IF2 = 12, tet_sd_record(k).m_farski.IF3 = 13;
  tet_reduce_shell_guarded(k, n, l.data(), 512, 1, 2, seg, m.elem.data(), m.neig.data(), capacity(), nullptr, ne,
                           m.coor.data(), m.velem.data(), st);
  EXPECT_EQ(st, kAvance);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(check(true), "");

  // Without room: nothing.
  use(tetra_kit::wrapped_bipyramid(8, 3), 0);
  n = 8;
  l = {1, 2, 3, 4, 5, 6, 7, 8};
  // The limit passed leaves 15 rows above ne, and the four flips would need just 4, yet the call
  // gives up before the first one. It asks for a margin, not for the exact need, and here the
  // arrays really end at ne.
  rafonc(k, n, l.data(), 512, 1, 2, seg, m.elem.data(), m.neig.data(), capacity() + 15, ne, m.coor.data(),
         m.velem.data(), st);
  EXPECT_EQ(st, kStable);
  EXPECT_EQ(n, 8);
}

// Vertices 1 and 5 lie on either side of the face shared by the two elements, so one flip of that
// face creates the edge between them. The first routine leaves the mesh as it was, which is why
// the same pipe can be given to the second.
TEST_F(Flips, PipeOfTwoFlippedToTheEdge) {
  use(tetra_kit::two_tetrahedra());
  const kint pipe[2] = {1, 2}, ab[2] = {1, 5};
  kstatus st;
  tet_retriangulate_pipe(k, 2, pipe, nullptr, ab, m.elem.data(), m.neig.data(), capacity(), ne, m.coor.data(),
                         mark.data(), stamp, 0, m.velem.data(), st);
  EXPECT_EQ(st, kStable);
  EXPECT_EQ(ne, 2);
  tet_flip_pipe_faces(k, 2, pipe, nullptr, ab, m.elem.data(), m.neig.data(), capacity(), ne, m.coor.data(),
                      mark.data(), stamp, 1e6, m.velem.data(), st);
  EXPECT_EQ(st, kExiste);
  EXPECT_TRUE(edge_exists(1, 5));
  EXPECT_EQ(check(true), "");
}

TEST_F(Flips, PipeAcrossAGridRetriangulated) {
  const double lo[3] = {0, 0, 0}, hi[3] = {3, 3, 3};
  use(tetra_kit::box_grid(lo, hi, 4, 4, 4));
  // Number of the vertex at exactly these coordinates, or 0 if there is none. Exact comparison
  // works because the grid has unit spacing, and just before the coordinates are shaken; the
  // numbers found stay valid afterwards.
  auto at = [this](double x, double y, double z) {
    for (kint v = 1; v <= m.np(); ++v)
      if (m.coor[3 * v - 3] == x && m.coor[3 * v - 2] == y && m.coor[3 * v - 1] == z) return v;
    return kint{0};
  };
  const kint ab[2] = {at(0, 1, 0), at(3, 2, 3)};
  // Inner vertices shaken, so that no four of them are coplanar.
  std::mt19937 random(7);
  std::uniform_real_distribution<double> shake(-0.12, 0.12);
  // Any coordinate strictly between 0 and 3 is moved, so a vertex on a side of the box slides
  // within that side and the box keeps its shape.
  for (double &x : m.coor)
    if (x > 0 && x < 3) x += shake(random);
  ASSERT_EQ(check(true), "");
  std::vector<kint> pipe(512);
  kint n = 0;
  // The pipe is the run of elements crossed on the way from one vertex to the other; the walk
  // starts from an element known to hold the first vertex.
  tet_edge_pipe(k, m.coor.data(), ab[0], ab[1], m.elem.data(), m.neig.data(), m.velem[ab[0] - 1], mark.data(), stamp,
                pipe.data(), n, 512);
  ASSERT_GE(n, 3);
  // Room is now made according to the pipe length: for n = 3 it is 20 rows. current() first drops
  // the earlier spare rows, which would otherwise be counted in ne.
  use(current(), 4 * static_cast<int>(n) + 8);
  // Flips until the edge exists; the mesh sound after each, the edge there
  // whenever the answer says so.
  kstatus st;
  bool changed = false, made = false;
  for (int round = 0; round < 60 && !made; ++round) {
    // A flip replaces elements of the pipe, so the list of the previous round is stale and is
    // walked again.
    tet_edge_pipe(k, m.coor.data(), ab[0], ab[1], m.elem.data(), m.neig.data(), m.velem[ab[0] - 1], mark.data(),
                  stamp, pipe.data(), n, 512);
    // Fewer than two elements leave no inner face to flip.
    if (n < 2) break;
    if (round % 2)
      tet_flip_pipe_faces(k, n, pipe.data(), nullptr, ab, m.elem.data(), m.neig.data(), capacity(), ne,
                          m.coor.data(), mark.data(), stamp, 1e6, m.velem.data(), st);
    else
      tet_retriangulate_pipe(k, n, pipe.data(), nullptr, ab, m.elem.data(), m.neig.data(), capacity(), ne,
                             m.coor.data(), mark.data(), stamp, 0, m.velem.data(), st);
    // Stops at the first broken mesh, as later flips would work on wrong neighbours and hide the
    // round at fault.
    ASSERT_EQ(check(true), "") << round;
    changed = changed || st != kStable;
    made = st == kExiste;
    if (made) {
      EXPECT_TRUE(edge_exists(ab[0], ab[1]));
    }
  }
  // Reaching the edge within 60 rounds is not required, just that some flip was made.
  EXPECT_TRUE(changed);
}

TEST_F(Flips, NeighbourhoodEdgeRemoval) {
  const double lo[3] = {0, 0, 0}, hi[3] = {4, 4, 4};
  const TestMesh grid = tetra_kit::box_grid(lo, hi, 5, 5, 5);
  std::vector<kint> list;
  kstatus st;
  kint cap = 64;
  const kint ab[2] = {40, 90}, cd[2] = {0, 0};
  // Nothing listed, or only elements with box vertices: nothing.
  use(grid);
  locvoi(k, eent.data(), ehead.data(), 256, nullptr, list.data(), 0, cap, ab, cd, m.elem.data(), m.neig.data(),
         capacity(), ne, m.coor.data(), 1, nullptr, nullptr, m.velem.data(), nullptr, st, mark.data(), stamp);
  EXPECT_EQ(st, kStable);
  // Lists the elements that touch one of the vertices 1 to 8, going by their smallest vertex
  // number.
  for (kint e = 1; e <= ne; ++e)
    if (*std::min_element(row(e), row(e) + 4) <= 8) list.push_back(e);
  cap = 1000;
  locvoi(k, eent.data(), ehead.data(), 256, nullptr, list.data(), static_cast<kint>(list.size()), cap, ab, cd,
         m.elem.data(), m.neig.data(), capacity(), ne, m.coor.data(), 1, nullptr, nullptr, m.velem.data(), nullptr,
         st, mark.data(), stamp);
  EXPECT_EQ(st, kStable);
  // cap is written back as well as read: 1000 comes back as 512.
  EXPECT_EQ(cap, 512);

  // Every element: some edge goes, and the same order comes back in a new
  // session.
  std::vector<kint> all(ne);
  for (kint e = 1; e <= ne; ++e) all[e - 1] = e;
  std::vector<kint> orders[2];
  // This counter lives in the session record and outlasts a call, and locvoi has already run twice
  // in session k. Without the reset the two runs would not start alike and their orders could
  // differ.
  tet_sd_record(k).m_resident.LOCVCOUNT = 0;  // as in a fresh session
  for (int run = 0; run < 2; ++run) {
    use(grid);
    std::vector<kint> l = all;
    kint kk = k;
    quorvane_tetra_session_t *other = nullptr;
    if (run == 1) {
      other = add_session();
      ASSERT_NE(other, nullptr);
      kk = other->num_sd;
      // Settings are held per session, so those made for k do not reach kk.
      KernelRecord &r = tet_sd_record(kk);
      r.m_volbd.EPSVOL = 1e-12;
      r.m_contr4.FLOUE = 5;
      r.m_areski.NP2S2 = 120;
      r.m_compte.REFUS = 1;
      r.m_voltes.EPS = 1e-12;
      r.m_utvor3.IGRAND = 2147483647;
    }
    cap = 64;
    locvoi(kk, eent.data(), ehead.data(), 256, nullptr, l.data(), ne, cap, ab, cd, m.elem.data(), m.neig.data(),
           capacity(), ne, m.coor.data(), 1.5, nullptr, nullptr, m.velem.data(), nullptr, st, mark.data(), stamp);
    EXPECT_EQ(st, kAvance);
    EXPECT_EQ(check(true), "");
    // locvoi reorders the list in place. l is a copy, so that both runs, and secvoi later, start
    // from the untouched list.
    orders[run] = l;
    if (other) remove_session(other);
  }
  EXPECT_EQ(orders[0], orders[1]);
  EXPECT_NE(orders[0], all);

  // secvoi over the same list.
  use(grid);
  cap = 200;
  secvoi(k, nullptr, ehead.data(), 256, nullptr, all.data(), ne, cap, ab, eent.data(), m.elem.data(),
         m.neig.data(), capacity(), ne, m.coor.data(), 1.5, nullptr, nullptr, m.velem.data(), 6, st, mark.data(),
         stamp);
  // Here a smaller value is raised: 200 comes back as 512.
  EXPECT_EQ(cap, 512);
  EXPECT_EQ(st, kAvance);
  EXPECT_EQ(check(true), "");
}

TEST_F(Flips, PullVertexTowardTheLine) {
  // v = 6 inside element 2 near its face (2, 4, 5): the flip of the face
  // (2, 4, 3) between 1 and v is refused at a strict tolerance until v has
  // moved toward the ray from 1 through 5; its value then comes from
  // element 2.
  use(tetra_kit::two_tetrahedra());
  KernelRecord &r = tet_sd_record(k);
  r.m_farski.IF1 = 2, r.m_farski.IF2 = 4, r.m_farski.IF3 = 3;
  const kint v = m.add_vertex(0.4967, 0.1067, 0.4967);
  // Vertices 1 to 5 carry their own number as value. Element 2 has the vertices 2 to 5, so a value
  // interpolated inside it lies between 2 and 5, and the 0 given to v cannot pass for one.
  std::vector<double> values = {1, 2, 3, 4, 5, 0};
  const double tolerance = 0.5;
  // Starts as accepted, so the refusal asserted below must come from the call.
  kint ok = 1;
  tet_face_swap_quality_test(k, m.coor.data(), 1, v, tolerance, ok);
  ASSERT_EQ(ok, 0);
  const kint ball[1] = {2};
  kint status = -1;
  tet_pull_vertex_through_face(k, 1, 5, m.coor.data(), values.data(), tolerance, m.elem.data(), v, ball, 1, status);
  EXPECT_EQ(status, 0);
  tet_face_swap_quality_test(k, m.coor.data(), 1, v, tolerance, ok);
  EXPECT_EQ(ok, 1);
  EXPECT_GT(values[v - 1], 2);
  EXPECT_LT(values[v - 1], 5);
}

// The vertex to pull is 5 itself, the far end of the line, and the tolerance is wide. The
// coordinates are compared exactly, so even a move by rounding would fail.
TEST_F(Flips, PullVertexAlreadyThrough) {
  use(tetra_kit::two_tetrahedra());
  KernelRecord &r = tet_sd_record(k);
  r.m_farski.IF1 = 2, r.m_farski.IF2 = 4, r.m_farski.IF3 = 3;
  std::vector<double> values(m.np(), 1.0);
  const std::vector<double> coor = m.coor;
  const kint ball[1] = {2};
  kint status = -1;
  tet_pull_vertex_through_face(k, 1, 5, m.coor.data(), values.data(), 1e6, m.elem.data(), 5, ball, 1, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(m.coor, coor);
}

TEST_F(Flips, StarVertexOverShell) {
  // A shaken grid; t an inner vertex, (c, d) the edges of its link: the
  // cavity is re-starred from t, cut where t does not see it, with the mesh
  // sound, or left untouched; some edges go.
  const double lo[3] = {0, 0, 0}, hi[3] = {4, 4, 4};
  TestMesh grid = tetra_kit::box_grid(lo, hi, 5, 5, 5);
  std::mt19937 random(5);
  std::uniform_real_distribution<double> shake(-0.15, 0.15);
  for (double &x : grid.coor)
    if (x > 0 && x < 4) x += shake(random);
  tetra_kit::HashTables faces_hash(1024);
  kint t = 0;
  // Grid vertices are 1 apart and move by at most 0.15 per axis. The one from (2, 2, 2) stays
  // within 0.5 of the centre, while any other is at least 0.85 away along some axis, so t is
  // unique.
  for (kint v = 1; v <= grid.np(); ++v)
    if (std::abs(grid.coor[3 * v - 3] - 2) < 0.5 && std::abs(grid.coor[3 * v - 2] - 2) < 0.5 &&
        std::abs(grid.coor[3 * v - 1] - 2) < 0.5)
      t = v;
  ASSERT_NE(t, 0);
  // The link edges of t, with an element of the ball holding each.
  std::vector<std::array<kint, 3>> link;
  for (kint e = 1; e <= grid.ne(); ++e) {
    const kint *r = grid.elem.data() + 4 * (e - 1);
    if (std::find(r, r + 4, t) == r + 4) continue;
    for (int i = 0; i < 4; ++i)
      for (int j = i + 1; j < 4; ++j)
        if (r[i] != t && r[j] != t) link.push_back({std::min(r[i], r[j]), std::max(r[i], r[j]), e});
  }
  // The element number is the third sort key and unique() keeps the first of equal edges, so an
  // edge held by elements 7 and 12 is kept with 7.
  std::sort(link.begin(), link.end());
  link.erase(std::unique(link.begin(), link.end(),
                         [](const auto &x, const auto &y) { return x[0] == y[0] && x[1] == y[1]; }),
             link.end());
  int starred = 0, removed = 0;
  for (const auto &edge : link) {
    SCOPED_TRACE(std::to_string(edge[0]) + "-" + std::to_string(edge[1]));
    // The call may rewrite the mesh, so each edge starts again from the untouched grid.
    use(grid, 256);
    std::vector<kint> w(512), vmark(m.np(), 0), vlist(4 * 512), head(2 * m.np() + 2, 0);
    // With result left at 9 the branch for a changed mesh is taken and flag fails there, so a call
    // that sets neither is noticed.
    kint result = 9, flag = 9;
    const std::vector<kint> before = m.elem;
    tet_star_vertex_over_shell(k, faces_hash.fent.data(), faces_hash.fhead.data(), 0, nullptr, t, edge[0], edge[1],
                               edge[2], stamp, ne, m.coor.data(), nullptr, m.elem.data(), m.neig.data(), result,
                               flag, w.data(), 512, mark.data(), vmark.data(), vlist.data(), capacity(), head.data(),
                               m.velem.data());
    if (result >= 1) {
      ++starred;
      EXPECT_EQ(flag, 1);
      // A new star does not have to remove the edge: it is counted here, and the total is checked
      // after the loop.
      removed += !edge_exists(edge[0], edge[1]);
      ASSERT_EQ(check(true), "");
    } else {
      // A call that gives up must leave all rows as they were, the spare ones included.
      EXPECT_EQ(m.elem, before);
    }
    // A work list with room for the ball and little more: no overflow.
    use(grid, 256);
    // Just the limit passed drops to 26; w itself still has 512 places. The answer is left open
    // and the mesh alone is checked.
    tet_star_vertex_over_shell(k, faces_hash.fent.data(), faces_hash.fhead.data(), 0, nullptr, t, edge[0], edge[1],
                               edge[2], stamp, ne, m.coor.data(), nullptr, m.elem.data(), m.neig.data(), result,
                               flag, w.data(), 26, mark.data(), vmark.data(), vlist.data(), capacity(), head.data(),
                               m.velem.data());
    ASSERT_EQ(check(true), "");
  }
  EXPECT_GT(removed, 0);
}

}  // namespace
