// Components of a recovered mesh told apart by the recovery mode's face
// table.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tetra/kernel/recovery/bdarfa.h"
#include "tetra/kernel/recovery/fcbila.h"
#include "tetra/tests/kit/hash_tables.h"
#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/recovery/rchfr4.h"
#include "tetra/kernel/recovery/rembdf.h"
#include "tetra/tests/road_surfaces.h"
#include "tetra/tests/run_fixture.h"
#include "tetra/src/run_parameters.h"
#include "tetra/src/stage_driver.h"
#include "tetra/kernel/mesh/tet_element_split.h"
#include "tetra/kernel/recovery/tet_tag_components.h"
#include "tetra/tests/kit/test_meshes.h"
#include "tetra/tests/tetra_fixture.h"
#include "tetra/src/tetra_session.h"

namespace {

using namespace qv::tetra;
using tetra_kit::TestMesh;

// Tests of how a recovered tetrahedral mesh falls into components when the faces of a table act as
// walls. The first fixture labels the elements of a box grid by centroid, takes the faces between
// different labels as walls and seeds the flood at a box corner. Its tests then run rchfr4,
// tet_tag_components and fcbila on that mesh and compare the results with the labels. The second
// fixture takes its mesh from the session's own stages and checks rchfr4 against the outside flags
// found there. A mesh or its tables must be built or recovered before a split, because the kernels
// change the arrays in place.
bool inside(double x, double y, double z, double lo, double hi) {
  return x > lo && x < hi && y > lo && y < hi && z > lo && z < hi;
}
// With n = 5 the box runs from 0 to 4, so the cube from 1 to 3 keeps a layer of label 0 all round
// it, and the flood from the corner can go right round the cube.
int cube(double x, double y, double z) { return inside(x, y, z, 1, 3) ? 1 : 0; }
// The inner cube is tested first because its points also lie in the outer one: a centroid at (2.5,
// 2.5, 2.5) gives 2, one at (1.5, 2.5, 2.5) gives 1.
int nested(double x, double y, double z) { return inside(x, y, z, 2, 3) ? 2 : inside(x, y, z, 1, 4) ? 1 : 0; }
// The two cubes are separated by label 0 between 2 and 4, so neither wall touches the other.
int apart(double x, double y, double z) { return inside(x, y, z, 1, 2) ? 1 : inside(x, y, z, 4, 5) ? 3 : 0; }

struct RecoveryComponents : tetra_test::SessionTest {
  TestMesh mesh;
  std::vector<int> label;
  // A face takes four words in fent, face n starting at index 4n - 4. Colour is indexed by element
  // number, with slot 0 unused.
  std::vector<kint> fent, fhead, stack, colour;
  tetra_kit::HashTables edges{1};
  kint hf = 0, nf = 0, seed = 0;

  // A box grid whose faces between differently labelled elements are the
  // boundary, entered in the recovery table by a fill from the input hash.
  void build(int n, int (*region)(double, double, double)) {
    const double a[3] = {0, 0, 0}, b[3] = {double(n - 1), double(n - 1), double(n - 1)};
    mesh = tetra_kit::box_grid(a, b, n, n, n);
    tetra_kit::HashTables input(static_cast<std::size_t>(2 * mesh.np()));
    edges = tetra_kit::HashTables(static_cast<std::size_t>(2 * mesh.np()));
    // The highest vertex number that counts as an input vertex. Points added to the mesh later lie
    // above it, which is what the balance tests rely on.
    tet_sd_record(k).m_areski.NP2S2 = mesh.np();
    label.assign(static_cast<std::size_t>(mesh.ne()) + 1, 0);
    for (kint e = 1; e <= mesh.ne(); ++e) {
      double c[3] = {0, 0, 0};
      for (int j = 1; j <= 4; ++j)
        for (int i = 1; i <= 3; ++i) c[i - 1] += mesh.COOR()(i, mesh.ELEM()(j, e)) / 4;
      label[e] = region(c[0], c[1], c[2]);
    }
    for (kint e = 1; e <= mesh.ne(); ++e)
      for (int j = 1; j <= 4; ++j) {
        const kint f = mesh.NEIG()(j, e);
        // Taking a face only from its lower-numbered element enters it once. The same test drops
        // sides with no neighbour, whose word is not above e, so the box's own surface never gets
        // into the table.
        if (f <= e || label[f] == label[e]) continue;
        // Neighbour j lies across the face opposite vertex j, so the face is made of the other
        // three vertices.
        kint v[3], m = 0;
        for (int i = 1; i <= 4; ++i)
          if (i != j) v[m++] = mesh.ELEM()(i, e);
        input.add_face(v[0], v[1], v[2]);
        for (int i = 0; i < 3; ++i) {
          const kint p = v[i], q = v[(i + 1) % 3];
          // Neighbouring boundary faces share edges. The lookup keeps an edge from being entered
          // twice, so edges.na() is the true number of distinct edges that fcbila is later asked
          // to account for.
          if (tetra_kit::edge_entry(k, edges.eent, edges.ehead, p, q) == 0) edges.add_edge(p, q);
        }
      }
    hf = 3 * mesh.np();
    fent.assign(4 * static_cast<std::size_t>(input.nf() + 1), 0);
    fhead.assign(static_cast<std::size_t>(hf), 0);
    nf = 0;
    rembdf(k, nullptr, nullptr, input.fent.data(), input.fhead.data(), nullptr, fent.data(), fhead.data(), hf, nf);
    ASSERT_EQ(nf, input.nf());
    // The error word must be clear on entry too, so a test that has just provoked an error resets
    // LERROR before it builds again.
    ASSERT_FALSE(kw::LERROR(k));
    tet_sd_record(k).m_farski.NNP3 = hf;
    stack.assign(2 * static_cast<std::size_t>(mesh.ne()) + 2, 0);
    // The filler 99 is no colour the tests expect, so a word still holding it shows that the flood
    // never wrote there.
    colour.assign(static_cast<std::size_t>(mesh.ne()) + 1, 99);
    // The seed is an element at the origin, a corner of the box, and so has label 0 in each of the
    // three layouts.
    for (kint v = 1; v <= mesh.np(); ++v)
      if (mesh.COOR()(1, v) == 0 && mesh.COOR()(2, v) == 0 && mesh.COOR()(3, v) == 0) seed = mesh.velem[v - 1];
  }
  // Mode goes in as the request and comes back as the number of components found, not counting the
  // one around the seed. Callers therefore pass a copy.
  void split(kint &mode, kint &failed) {
    rchfr4(k, stack.data(), colour.data(), mesh.elem.data(), mesh.neig.data(), 0, mesh.ne(), seed, 0, fent.data(),
           fhead.data(), hf, 0, mode, failed);
  }
};

TEST_F(RecoveryComponents, KeepsTheComponentsTheModeAsksFor) {
  struct Case {
    const char *name;
    int n;
    int (*region)(double, double, double);
    kint mode, components;
    // Labels whose elements must come back deleted, that is with a negative first vertex.
    std::vector<int> deleted;
  };
  // Only the nested layout tells the modes apart: 0 and 2 delete the core, label 2, along with the
  // outside, while -1 deletes the outside alone. Two cubes side by side both survive mode 0.
  const Case cases[] = {
      {"cube", 5, cube, 0, 1, {0}},
      {"cube, mode 1", 5, cube, 1, 1, {0}},
      {"two apart, mode 0", 7, apart, 0, 2, {0}},
      {"nested, mode 0", 6, nested, 0, 2, {0, 2}},
      {"nested, mode 2", 6, nested, 2, 2, {0, 2}},
      {"nested, keep all", 6, nested, -1, 2, {0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    build(c.n, c.region);
    // Failed starts at -1 so that the 0 expected below has to come from the call.
    kint mode = c.mode, failed = -1;
    split(mode, failed);
    EXPECT_FALSE(kw::LERROR(k));
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(mode, c.components);
    for (kint e = 1; e <= mesh.ne(); ++e) {
      const bool deleted = std::count(c.deleted.begin(), c.deleted.end(), label[e]) > 0;
      ASSERT_EQ(mesh.ELEM()(1, e) < 0, deleted) << e << " label " << label[e];
      if (label[e] == 0) { EXPECT_EQ(colour[e], 0); }
    }
    // When all is kept, the colours of the nested layout equal the labels: 0 outside, 1 for the
    // shell, 2 for the core.
    if (c.mode == -1)
      for (kint e = 1; e <= mesh.ne(); ++e) { EXPECT_EQ(colour[e], label[e]) << e; }
  }
}

TEST_F(RecoveryComponents, MarkedFacesAreNoWallsAndSeedZeroFails) {
  // Every face of the cube marked: the flood crosses them, nothing is kept.
  build(5, cube);
  // A negative first word marks a face. With all walls marked, the flood from the corner reaches
  // the cube as well, and no component is left to keep.
  for (kint n = 1; n <= nf; ++n) fent[4 * n - 4] = -fent[4 * n - 4];
  kint mode = 0, failed = 0;
  split(mode, failed);
  EXPECT_EQ(kw::CODERR(k), 3101);
  EXPECT_EQ(failed, 1);

  kw::LERROR(k) = 0;
  build(5, cube);
  kw::IMPRE(k) = -1;
  kint elem1 = mesh.ELEM()(1, 1);
  seed = 0;
  mode = 1;
  split(mode, failed);
  // A seed of 0 is refused before any work: failed is reset from the 1 of the run above, although
  // the error word is set, and neither the colours nor the first element change.
  EXPECT_EQ(kw::CODERR(k), 3100);
  EXPECT_TRUE(kw::LERROR(k));
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(colour[1], 99);
  EXPECT_EQ(mesh.ELEM()(1, 1), elem1);

  // The trace names this flood.
  kw::LERROR(k) = 0;
  build(5, cube);
  mode = 0;
  split(mode, failed);
  // Printing has been on since the seed 0 run and out is not cleared in between, so both searches
  // cover the text of the two runs.
  EXPECT_NE(out.find("  t etat_courant apres marcoc "), std::string::npos);
  EXPECT_EQ(out.find("marcom"), std::string::npos);
}

TEST_F(RecoveryComponents, SubdomainTagsFromTheFirstUserVertex) {
  struct Case {
    const char *name;
    int n;
    int (*region)(double, double, double);
    // The outside counts as a subdomain here, unlike in the component count of rchfr4: the cube
    // gives 2, the nested cubes 3.
    kint subdomains;
  };
  for (const Case &c : {Case{"cube", 5, cube, 2}, Case{"nested", 6, nested, 3}}) {
    SCOPED_TRACE(c.name);
    kw::LERROR(k) = 0;
    build(c.n, c.region);
    // Three words for each subdomain with room for four; the -1 filler would fail the checks on
    // the records if one were left unwritten.
    std::vector<kint> records(3 * 4, -1);
    kint count = -1;
    tet_tag_components(k, stack.data(), colour.data(), mesh.velem.data(), mesh.elem.data(), mesh.neig.data(), 0,
                       mesh.ne(), mesh.np(), records.data(), 4, 0, fent.data(), fhead.data(), hf, nf, count);
    EXPECT_FALSE(kw::LERROR(k));
    ASSERT_EQ(count, c.subdomains);
    // One tag per labelled region, the region of vertex 1 first.
    std::vector<kint> tag_of(4, 0);
    for (kint e = 1; e <= mesh.ne(); ++e) {
      // The tag replaces the element's first neighbour word, so the mesh has lost part of its
      // adjacency after the call and has to be built again before further use.
      const kint tag = mesh.NEIG()(1, e);
      ASSERT_GE(tag, 1);
      ASSERT_LE(tag, count);
      // The first element met of a label fixes the tag expected for the others. Tags start at 1,
      // so 0 can stand for a label not seen yet.
      if (tag_of[label[e]] == 0) tag_of[label[e]] = tag;
      EXPECT_EQ(tag_of[label[e]], tag) << e;
    }
    EXPECT_EQ(tag_of[0], 1);
    // Each record is a face of the subdomain's border: a table face or a
    // face of the box.
    for (kint n = 1; n <= count; ++n) {
      const kint a = records[3 * n - 3], b = records[3 * n - 2], d = records[3 * n - 1];
      EXPECT_GT(a, 0);
      EXPECT_NE(a, b);
      EXPECT_NE(b, d);
    }
  }
  // Too many subdomains for the records.
  kw::LERROR(k) = 0;
  // The nested cubes need three records and get room for two; the error reports that capacity in
  // its first integer.
  build(6, nested);
  std::vector<kint> records(3 * 2, 0);
  kint count = -1;
  tet_tag_components(k, stack.data(), colour.data(), mesh.velem.data(), mesh.elem.data(), mesh.neig.data(), 0,
                     mesh.ne(), mesh.np(), records.data(), 2, 0, fent.data(), fhead.data(), hf, nf, count);
  EXPECT_EQ(kw::CODERR(k), 3123);
  EXPECT_TRUE(kw::LERROR(k));
  EXPECT_EQ(kw::INDERR(k)[0], 2);
  // No element at the first user vertex: 3109, no tag written.
  kw::LERROR(k) = 0;
  build(5, cube);
  const auto neig = mesh.neig;
  // Two records are enough for the single cube, so the error can only come from the missing
  // element at vertex 1.
  mesh.velem[0] = 0;
  tet_tag_components(k, stack.data(), colour.data(), mesh.velem.data(), mesh.elem.data(), mesh.neig.data(), 0,
                     mesh.ne(), mesh.np(), records.data(), 2, 0, fent.data(), fhead.data(), hf, nf, count);
  EXPECT_EQ(kw::CODERR(k), 3109);
  EXPECT_TRUE(kw::LERROR(k));
  EXPECT_EQ(mesh.neig, neig);
}

TEST_F(RecoveryComponents, BalanceOfFacesAndEdges) {
  build(5, cube);
  std::vector<kint> edge_seen(static_cast<std::size_t>(edges.na())), face_seen(static_cast<std::size_t>(nf));
  kint missing_edges = -1, missing_faces = -1;
  // Captures by reference, so each call sees the mesh, the error words and the vertex bound as the
  // test has just changed them.
  auto balance = [&] {
    fcbila(k, edges.eent.data(), edges.ehead.data(), 0, edges.na(), fent.data(), fhead.data(), hf, nf,
           mesh.elem.data(), mesh.ne(), edge_seen.data(), face_seen.data(), missing_edges, missing_faces);
  };
  kw::IMPRE(k) = -1;
  balance();
  EXPECT_EQ(missing_faces, 0);
  EXPECT_EQ(missing_edges, 0);
  EXPECT_FALSE(kw::LERROR(k));
  EXPECT_NE(out.find(" fcbila libere "), std::string::npos);

  // The two elements of one boundary face deleted: that face goes, its
  // edges stay on the neighbouring faces.
  kint inner = 0, across = 0;
  for (kint e = 1; e <= mesh.ne() && !inner; ++e)
    for (int j = 1; j <= 4; ++j) {
      const kint f = mesh.NEIG()(j, e);
      // The test f > 0 comes before label[f], since a side on the box has no element to look up.
      if (label[e] == 1 && f > 0 && label[f] == 0) {
        inner = e, across = f;
        break;
      }
    }
  ASSERT_NE(inner, 0);
  std::vector<kint> kept = mesh.elem;
  // A face is still present while one of its two elements lives, so both must go. They share only
  // this face, and their other boundary faces keep the element on the far side, hence exactly one
  // missing.
  mesh.ELEM()(1, inner) = -mesh.ELEM()(1, inner);
  mesh.ELEM()(1, across) = -mesh.ELEM()(1, across);
  balance();
  EXPECT_EQ(missing_faces, 1);
  EXPECT_EQ(missing_edges, 0);
  EXPECT_TRUE(kw::LERROR(k));
  EXPECT_EQ(kw::CODERR(k), 3333);
  EXPECT_EQ(std::string(kw::NAMERR(k), 8), "FCBILA  ");
  mesh.elem = kept;

  // Every vertex above the hashes' bound, as inserted points are: the first
  // boundary face met has an edge that is no input edge.
  kw::LERROR(k) = 0;
  // Clears the 3333 of the previous call, so that the 9999 below is known to come from this one.
  kw::CODERR(k) = 0;
  tet_sd_record(k).m_areski.NP2S2 = 8;
  balance();
  EXPECT_TRUE(kw::LERROR(k));
  EXPECT_EQ(std::string(kw::NAMERR(k), 8), "FCBILA  ");
  EXPECT_EQ(missing_faces, nf);  // left at their starting values
  EXPECT_NE(out.find(" stop topo dans fcbila "), std::string::npos);
  EXPECT_EQ(kw::CODERR(k), 9999);
}

TEST_F(RecoveryComponents, BoundaryFaceOnTwoInsertedPointsBreaksTheBalance) {
  build(5, cube);
  // Two points inserted inside one element, the second inside an element
  // of the first: the edge between them is no input edge.
  kint ne = mesh.ne();
  // Each split turns one element into four, so two splits add six and stay well within the 20
  // spare places.
  const kint nemax = ne + 20;
  mesh.elem.resize(4 * static_cast<std::size_t>(nemax), 0);
  mesh.neig.resize(4 * static_cast<std::size_t>(nemax), 0);
  kint e = 1;
  for (int i = 0; i < 2; ++i) {
    const kint p = mesh.add_vertex(0, 0, 0);
    kint status = -1;
    tet_split_element_at_centroid(k, mesh.coor.data(), mesh.elem.data(), mesh.neig.data(), ne, nemax, p, 0, e,
                                  mesh.velem.data(), status);
    ASSERT_EQ(status, 0);
    // An element that holds the new point. Splitting it next joins the second point to the first
    // by an edge.
    e = mesh.velem[p - 1];
  }
  const kint p = mesh.np() - 1, q = mesh.np();
  ASSERT_GT(p, tet_sd_record(k).m_areski.NP2S2);
  // Stops at the first element holding both points; if there were none, e would end at ne + 1 and
  // the assertion after the loop would catch it.
  for (e = 1; e <= ne; ++e)
    if (std::count(mesh.row(e), mesh.row(e) + 4, p) && std::count(mesh.row(e), mesh.row(e) + 4, q)) break;
  ASSERT_LE(e, ne);
  kint x = 0;
  for (int j = 1; j <= 4 && !x; ++j)
    if (mesh.ELEM()(j, e) != p && mesh.ELEM()(j, e) != q) x = mesh.ELEM()(j, e);
  // The face (p, q, x) required, as a sub-face of a cut boundary face is.
  std::vector<kint> eent(3 * 8, 0), ehead(64, 0);
  kint na = 0, is_new = 0, index = 0;
  fent.resize(fent.size() + 4, 0);
  // The new face's edges go into a small table of their own. The edges table handed to fcbila
  // therefore stays as build left it, without the edge p-q.
  bdarfa(k, p, q, x, hf, fent.data(), fhead.data(), nf, nf + 1, 64, eent.data(), ehead.data(), na, 8, is_new, index);
  ASSERT_EQ(is_new, 1);
  std::vector<kint> edge_seen(static_cast<std::size_t>(edges.na())), face_seen(static_cast<std::size_t>(nf));
  kint missing_edges = -1, missing_faces = -1;
  kw::IMPRE(k) = -1;
  // The count passed is ne as the splits left it, because the element array is padded with zeros
  // up to nemax.
  fcbila(k, edges.eent.data(), edges.ehead.data(), 0, edges.na(), fent.data(), fhead.data(), hf, nf, mesh.elem.data(),
         ne, edge_seen.data(), face_seen.data(), missing_edges, missing_faces);
  EXPECT_TRUE(kw::LERROR(k));
  EXPECT_EQ(kw::CODERR(k), 9999);
  EXPECT_EQ(std::string(kw::NAMERR(k), 8), "FCBILA  ");
  // Both counts start at the totals and are only meaningful after a complete pass; here the check
  // stops early, with 9999 instead of the 3333 of a missing face.
  EXPECT_EQ(missing_faces, nf);
  EXPECT_EQ(missing_edges, edges.na());
  EXPECT_NE(out.find(" stop topo dans fcbila "), std::string::npos);
}

// The same split on meshes the default road brought through its recovery:
// every element it flagged outside, with every input face present.
struct RecoveryRoadComponents : tetra_test::RunTest {
  TestMesh mesh;
  std::vector<bool> outside;  // as the default road classified it
  std::vector<kint> fent, fhead, stack, colour;
  kint hf = 0, seed = 0;

  void SetUp() override {
    RunTest::SetUp();
    // Set after the base SetUp, so that nothing done there replaces the default kernels.
    fakes = tet_default_kernels();
  }
  // Runs the import and volume vertex stages on the surface, then copies the session's mesh into
  // the fixture and builds the face table. A failed assertion leaves only this method, so the
  // caller has to test for it.
  void recover(const road::Surface &surface) {
    quorvane_mesh_t *in = road::in_memory(context, surface);
    ASSERT_EQ(quorvane_tetra_set_surface_mesh(session, in), 0) << recorder.text();
    ASSERT_EQ(tet_stage_driver(session, kStageImport, 0), 0);
    tet_transfer_run_parameters(session);
    ASSERT_EQ(tet_stage_driver(session, kStageVolumeVertices, 0), 0) << recorder.text();
    quorvane_mesh_delete(in);
    const quorvane_tetra_session_t *r = session;
    mesh.coor.assign(r->coords, r->coords + 3 * r->nv);
    mesh.elem.assign(r->tetras, r->tetras + 4 * r->nt);
    mesh.neig.assign(r->neighbours, r->neighbours + 4 * r->nt);
    outside.assign(static_cast<std::size_t>(r->nt) + 1, false);
    for (kint e = 1; e <= r->nt; ++e) {
      // The road's verdict is the sign of the first vertex. It is saved and then removed, so that
      // the split starts with every element alive and has to find the outside again.
      outside[e] = mesh.elem[4 * (e - 1)] < 0;
      mesh.elem[4 * (e - 1)] = std::abs(mesh.elem[4 * (e - 1)]);
    }
    mesh.velem.assign(r->nv, 0);
    // Needs the signs already removed, as each vertex word serves as an index. Word 9 belongs to
    // element 9 / 4 + 1 = 3, and the last element met at a vertex is the one kept.
    for (std::size_t w = 0; w < mesh.elem.size(); ++w) mesh.velem[mesh.elem[w] - 1] = static_cast<kint>(w / 4) + 1;
    ASSERT_EQ(tetra_kit::check_mesh(mesh), "");
    // The table filled from the input faces.
    tetra_kit::HashTables input(static_cast<std::size_t>(2 * r->nv));
    tet_sd_record(k).m_areski.NP2S2 = r->nv;
    for (kint t = 0; t < r->nf; ++t) input.add_face(r->faces[3 * t], r->faces[3 * t + 1], r->faces[3 * t + 2]);
    hf = 3 * r->nv;
    fent.assign(4 * static_cast<std::size_t>(input.nf() + 1), 0);
    fhead.assign(static_cast<std::size_t>(hf), 0);
    kint nf = 0;
    rembdf(k, nullptr, nullptr, input.fent.data(), input.fhead.data(), nullptr, fent.data(), fhead.data(), hf, nf);
    ASSERT_EQ(nf, input.nf());
    ASSERT_FALSE(kw::LERROR(k));
    tet_sd_record(k).m_farski.NNP3 = hf;
    stack.assign(2 * static_cast<std::size_t>(r->nt) + 2, 0);
    colour.assign(static_cast<std::size_t>(r->nt) + 1, 99);
    // Seeded at a corner of the enclosing box.
    kint corner = 1;
    // The largest coordinate sum picks a corner of the box that encloses the surface; on a tie the
    // first vertex stays.
    auto far = [&](kint v) { return mesh.COOR()(1, v) + mesh.COOR()(2, v) + mesh.COOR()(3, v); };
    for (kint v = 2; v <= r->nv; ++v)
      if (far(v) > far(corner)) corner = v;
    seed = mesh.velem[corner - 1];
    ASSERT_TRUE(outside[seed]);
  }
  // The start element is an argument so that the last check can pass 0 while the fixture's seed
  // stays valid.
  void split(kint &mode, kint &failed, kint from) {
    rchfr4(k, stack.data(), colour.data(), mesh.elem.data(), mesh.neig.data(), 0, mesh.ne(), from, 0, fent.data(),
           fhead.data(), hf, 0, mode, failed);
  }
};

// The kit's icosphere scaled and moved, outward unless turned inward.
road::Surface icosphere(double radius, double cx, bool inward = false) {
  const qv_surfaces::Surface t = qv_surfaces::icosphere(2);
  road::Surface s;
  for (const auto &p : t.xyz) s.vertex(cx + radius * p[0], radius * p[1], radius * p[2]);
  for (const auto &tri : t.triangles) s.triangles.push_back({tri[0] + 1, tri[1] + 1, tri[2] + 1});
  // A negative volume means inward. The surface is flipped only when that disagrees with the
  // request: a positive volume with inward true is turned, a negative one is left.
  if ((s.volume6() < 0) != inward) s.flip();
  return s;
}

TEST_F(RecoveryRoadComponents, AgreeWithTheDefaultRoad) {
  // Unit spheres centred at -1.5 and 1.5 leave a gap of 1 between them. The nested pair is a
  // sphere of radius 2 with one of 0.8 turned inward, which bounds a cavity.
  road::Surface apart = icosphere(1, -1.5), nested = icosphere(2, 0);
  apart.add(icosphere(1, 1.5));
  nested.add(icosphere(0.8, 0, true));
  struct Case {
    const char *name;
    road::Surface surface;
    kint mode, components;
    bool inner_kept;  // the road's inner volume survives
  };
  const Case cases[] = {
      {"cube, mode 1", road::cube(3), 1, 1, false},
      {"two apart, mode 0", apart, 0, 2, false},
      {"nested, mode 0", nested, 0, 2, false},
      {"nested, mode 2", nested, 2, 2, false},
      {"nested, keep all", nested, -1, 2, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a fresh session. The framework has already called SetUp once and will call
    // TearDown at the end, so this order keeps the calls paired.
    TearDown();
    recorder.messages.clear();
    SetUp();
    recover(c.surface);
    if (HasFatalFailure()) return;
    kint mode = c.mode, failed = -1;
    split(mode, failed, seed);
    EXPECT_FALSE(kw::LERROR(k));
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(mode, c.components);
    kint differ = 0, kept_outside = 0;
    for (kint e = 1; e <= mesh.ne(); ++e) {
      const bool deleted = mesh.ELEM()(1, e) < 0;
      if (c.inner_kept) {
        // With all components kept, the split may keep elements the road flagged, namely the inner
        // volume, but must not delete one the road kept. The two directions are therefore counted
        // apart.
        differ += deleted && !outside[e];
        kept_outside += !deleted && outside[e];
      } else {
        differ += deleted != outside[e];
      }
      if (colour[e] == 0) {
        EXPECT_TRUE(deleted) << e;
      }
    }
    EXPECT_EQ(differ, 0);
    if (c.inner_kept) {
      EXPECT_GT(kept_outside, 0);
    }
  }
  // Seed 0: 3100, nothing changed.
  TearDown();
  SetUp();
  recover(road::cube(3));
  // Copied after recover, whose sign removal already changed the array, so the comparison shows
  // only what the split did.
  const std::vector<kint> before = mesh.elem;
  kint mode = 0, failed = -1;
  split(mode, failed, 0);
  EXPECT_TRUE(kw::LERROR(k));
  EXPECT_EQ(kw::CODERR(k), 3100);
  EXPECT_EQ(mesh.elem, before);
}

}  // namespace
