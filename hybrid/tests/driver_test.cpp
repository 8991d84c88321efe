// The pipeline driver through the exported compute: its trace order in
// debug mode, the layer direction, the element types and element
// generation modes, a failing core, and the tetra filling's message band.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "hybrid/kernel/kmesh/kmesh.h"
#include "hybrid/src/hyb_driver.h"
#include "hybrid/tests/hyb_fixture.h"
#include "hybrid/tests/kit/mixed_mesh_check.h"
#include "quorvane/hybrid.h"
#include "quorvane/mesh.h"
#include "quorvane/mesh_file.h"
#include "quorvane/tag_system.h"
#include "quorvane/tetra.h"
#include "quorvane/tetra_lifecycle.h"
#include "testing/alloc_hook.h"
#include "testing/capture.h"
#include "testing/surface_io.h"

namespace {

using HybridDriver = HybridSessionTest;

qv_surfaces::Surface inward_sphere(int levels) {
  qv_surfaces::Surface s = qv_surfaces::icosphere(levels);
  for (auto &t : s.triangles) std::swap(t[1], t[2]);
  return s;
}

struct Counts {
  int tetrahedra = 0, pyramids = 0, prisms = 0, hexahedra = 0, repeated = 0;
  hyb_kit::Mesh mesh;
};

Counts counts_of(quorvane_mesh_t *m) {
  Counts c;
  quorvane_mesh_get_tetrahedron_count(m, &c.tetrahedra);
  quorvane_mesh_get_pyramid_count(m, &c.pyramids);
  quorvane_mesh_get_prism_count(m, &c.prisms);
  quorvane_mesh_get_hexahedron_count(m, &c.hexahedra);
  int nv = 0;
  quorvane_mesh_get_vertex_count(m, &nv);
  for (int i = 1; i <= nv; ++i) {
    std::array<double, 3> p{};
    quorvane_mesh_get_vertex_coordinates(m, i, p.data());
    c.mesh.points.push_back(p);
  }
  for (int i = 1; i <= c.tetrahedra; ++i) {
    std::array<int, 4> e{};
    quorvane_mesh_get_tetrahedron_vertices(m, i, e.data());
    for (int &v : e) --v;
    c.mesh.tetrahedra.push_back(e);
  }
  for (int i = 1; i <= c.prisms; ++i) {
    std::array<int, 6> e{};
    quorvane_mesh_get_prism_vertices(m, i, e.data());
    for (int &v : e) --v;
    c.mesh.prisms.push_back(e);
  }
  for (int i = 1; i <= c.hexahedra; ++i) {
    std::array<int, 8> e{};
    quorvane_mesh_get_hexahedron_vertices(m, i, e.data());
    for (int &v : e) --v;
    c.repeated += e[2] == e[3] && e[6] == e[7];
    c.mesh.hexahedra.push_back(e);
  }
  return c;
}

struct Outcome {
  int status = 0;
  std::string printed;
  Counts counts;
};

Outcome run(quorvane_context_t *ctx, quorvane_hybrid_session_t *s, const qv_surfaces::Surface &surface,
        const std::vector<std::pair<const char *, const char *>> &parameters) {
  Outcome r;
  quorvane_mesh_t *in = qv_surfaces::surface_in_memory(ctx, surface);
  EXPECT_EQ(quorvane_hybrid_set_surface_mesh(s, in), 0);
  for (const auto &[name, value] : parameters) { EXPECT_EQ(quorvane_hybrid_set_param(s, name, value), 0) << name; }
  {
    qv_test::StdoutCapture out;
    r.status = quorvane_hybrid_compute_mesh(s);
    std::fflush(stdout);
    r.printed = out.finish();
  }
  quorvane_mesh_t *m = nullptr;
  if (r.status == 0 && quorvane_hybrid_get_mesh(s, &m) == 0) r.counts = counts_of(m);
  quorvane_hybrid_session_delete(s);
  quorvane_mesh_delete(in);
  return r;
}

TEST_F(HybridDriver, DebugTraceComesInTheStagesOrder) {
  const Outcome r = run(context, session, inward_sphere(1), {{"debug", "yes"}, {"number_of_boundary_layers", "1"}});
  session = nullptr;
  ASSERT_EQ(r.status, 0);
  std::size_t at = 0;
  for (const char *line : {"internal angle=", "hexcorefilling 0\n", "remove ghost\n", "compact kmesh\n",
                           "pyramid filling 1 1 0\n"}) {
    const std::size_t found = r.printed.find(line, at);
    ASSERT_NE(found, std::string::npos) << line;
    at = found;
  }
}

TEST_F(HybridDriver, ElementTypesAndGenerationModes) {
  const qv_surfaces::Surface sphere = inward_sphere(1);
  const int nt = static_cast<int>(sphere.triangles.size());
  session = nullptr;  // each row opens its own
  struct Row {
    const char *name;
    std::vector<std::pair<const char *, const char *>> parameters;
    int tetrahedra;  // -1: some
    int prisms, hexahedra, repeated;
    const char *printed;
  } const rows[] = {
      {"prisms and tetrahedra", {{"number_of_boundary_layers", "2"}}, -1, 2 * nt, 0, 0, ""},
      {"extrusion only", {{"number_of_boundary_layers", "2"}, {"element_generation", "extrusion_only"}}, 0, 2 * nt, 0,
       0, ""},
      {"layer elements as hexahedra",
       {{"number_of_boundary_layers", "2"}, {"hybrid_elements_type", "hexa"}},
       -1, 0, 2 * nt, 2 * nt, "save hybrid elements as degenerated hexa"},
      {"prisms cut into tetrahedra", {{"number_of_boundary_layers", "2"}, {"element_generation", "tetra"}}, -1, 0, 0, 0,
       ""},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    const Outcome r = run(context, quorvane_hybrid_session_new(context), sphere, row.parameters);
    ASSERT_EQ(r.status, 0);
    if (row.tetrahedra < 0)
      EXPECT_GT(r.counts.tetrahedra, 0);
    else
      EXPECT_EQ(r.counts.tetrahedra, row.tetrahedra);
    EXPECT_EQ(r.counts.prisms, row.prisms);
    EXPECT_EQ(r.counts.pyramids, 0);
    EXPECT_EQ(r.counts.hexahedra, row.hexahedra);
    EXPECT_EQ(r.counts.repeated, row.repeated);
    EXPECT_NE(r.printed.find(row.printed), std::string::npos);
    const hyb_kit::Report k = hyb_kit::check(r.counts.mesh);
    EXPECT_TRUE(k.valid()) << (k.faults.empty() ? "" : k.faults[0]);
    if (row.tetrahedra != 0) {
      EXPECT_EQ(k.boundary.size(), static_cast<std::size_t>(nt));
    }
  }
}

// No layer and no filling, however the filling was turned off: nothing to
// mesh, refused before the run with the parameters named.
TEST_F(HybridDriver, NoLayerAndNoFillingIsRefused) {
  session = nullptr;  // each row opens its own
  for (const auto &[name, value] : std::vector<std::pair<const char *, const char *>>{
           {"filling", "none"}, {"element_generation", "extrusion_only"}, {"fill_inner_volume", "no"}}) {
    SCOPED_TRACE(name);
    recorder.messages.clear();
    quorvane_hybrid_session_t *s = quorvane_hybrid_session_new(context);
    const Outcome r = run(context, s, inward_sphere(1), {{"number_of_boundary_layers", "0"}, {name, value}});
    EXPECT_EQ(r.status, -1);
    bool said = false;
    for (const auto &m : recorder.messages)
      said = said || (m.code == -8004300 &&
                      m.description.find("number_of_boundary_layers 0 and no filling (fill_inner_volume no") !=
                          std::string::npos);
    EXPECT_TRUE(said) << recorder.text();
  }
}

TEST_F(HybridDriver, AFailingCoreWarnsAndTheRunGoesOn) {
  const Outcome r = run(context, session, inward_sphere(1),
                    {{"number_of_boundary_layers", "1"}, {"element_generation", "hexa_dominant"}});
  session = nullptr;
  EXPECT_EQ(r.status, 0);
  bool warned = false;
  for (const auto &m : recorder.messages) warned = warned || (m.code == 8008491 && m.description == "unable to compute hexcore\n");
  EXPECT_TRUE(warned);
  EXPECT_GT(r.counts.tetrahedra, 0);
}

TEST_F(HybridDriver, LayerDirectionTurnsOnlyOnInv) {
  const qv_surfaces::Surface sphere = qv_surfaces::icosphere(1);
  quorvane_mesh_t *in = qv_surfaces::surface_in_memory(context, sphere);
  kmesh *k = kmesh_new_from_mesh(context, in, 0, 0);
  ASSERT_NE(k, nullptr);
  for (const char *same : {"same", "outside", "both"}) {
    hyb_apply_layer_direction(k, same);
    for (int t = 0; t < k->triangle_count; ++t) { EXPECT_EQ(k->triangles[t].v[kHybFaceVertex + 1], sphere.triangles[t][1]); }
  }
  hyb_apply_layer_direction(k, "inv");
  for (int t = 0; t < k->triangle_count; ++t) {
    EXPECT_EQ(k->triangles[t].v[kHybFaceVertex + 1], sphere.triangles[t][2]);
    EXPECT_EQ(k->triangles[t].v[kHybFaceVertex + 2], sphere.triangles[t][1]);
  }
  EXPECT_EQ(k->orientation, 0);
  kmesh_free(k);
  quorvane_mesh_delete(in);
}

// The tetra session's codes in the hybrid band, and an open surface whose
// diagnosis reaches the application: -2, nothing of the driver's own.
TEST_F(HybridDriver, FillingFailuresReachTheApplicationInTheHybridBand) {
  struct Row {
    int code, recoded;
  } const rows[] = {{-5300, -8005300}, {-2005820, -8005820}, {-1000000, -8000000}, {4002, 8004002},
                    {1008423, 8008423}, {0, 0}};
  for (const Row &row : rows) { EXPECT_EQ(hyb_tetra_recoded_code(row.code), row.recoded) << row.code; }
  qv_surfaces::Surface open = inward_sphere(1);
  open.triangles.pop_back();
  const Outcome r = run(context, session, open, {});
  session = nullptr;
  EXPECT_EQ(r.status, -2);
  int recoded = 0, ours = 0;
  for (const auto &m : recorder.messages) {
    recoded += m.code < -8000000 && m.code > -9000000;
    ours += m.code == -8007000;
  }
  EXPECT_GT(recoded, 0);
  EXPECT_EQ(ours, 0);
}

}  // namespace

namespace {

// A synthetic tetra result: the tag-1 triangle (1, 2, 3) between the
// tetrahedron (1, 2, 3, 4) of subdomain 5 above it and (1, 3, 2, 5) of
// subdomain 7 below; `twice` gives the triangle a second time.
quorvane_mesh_t *two_subdomains(quorvane_context_t *ctx, bool twice) {
  quorvane_mesh_t *m = quorvane_mesh_new_in_memory(ctx);
  const double xyz[5][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, -1}};
  quorvane_mesh_set_vertex_count(m, 5);
  for (int i = 0; i < 5; ++i) quorvane_mesh_set_vertex_coordinates(m, i + 1, xyz[i]);
  const int one = 1, tri[3] = {1, 2, 3};
  quorvane_mesh_set_triangle_count(m, twice ? 2 : 1);
  for (int t = 1; t <= (twice ? 2 : 1); ++t) {
    quorvane_mesh_set_triangle_vertices(m, t, tri);
    quorvane_mesh_set_triangle_tag(m, t, &one);
  }
  const int a[4] = {1, 2, 3, 4}, b[4] = {1, 3, 2, 5}, five = 5, seven = 7;
  quorvane_mesh_set_tetrahedron_count(m, 2);
  quorvane_mesh_set_tetrahedron_vertices(m, 1, a);
  quorvane_mesh_set_tetrahedron_tag(m, 1, &five);
  quorvane_mesh_set_tetrahedron_vertices(m, 2, b);
  quorvane_mesh_set_tetrahedron_tag(m, 2, &seven);
  return m;
}

TEST_F(HybridDriver, KeepSetTakesTheSubdomainOnTheTrianglesSide) {
  quorvane_mesh_t *m = two_subdomains(context, false);
  hyb_int_set *keep = nullptr;
  ASSERT_EQ(hyb_tetra_select_subdomains(m, &keep), 0);
  ASSERT_NE(keep, nullptr);
  EXPECT_NE(qv::key_set_find(keep, 5), 0);
  EXPECT_EQ(qv::key_set_find(keep, 7), 0);
  hyb_int_set_free(keep);
  quorvane_mesh_delete(m);
  // Two equal tag-1 triangles cancel: nothing is kept.
  m = two_subdomains(context, true);
  ASSERT_EQ(hyb_tetra_select_subdomains(m, &keep), 0);
  ASSERT_NE(keep, nullptr);
  EXPECT_EQ(qv::key_set_find(keep, 5), 0);
  EXPECT_EQ(qv::key_set_find(keep, 7), 0);
  hyb_int_set_free(keep);
  // A table that cannot be made: -5 and no set, never a half-built one.
  int refused = 0;
  qv_test::for_each_allocation_failure(
      [&] {
        const int status = hyb_tetra_select_subdomains(m, &keep);
        if (status != 0) {
          EXPECT_EQ(status, -5);
          EXPECT_EQ(keep, nullptr);
          ++refused;
        }
      },
      [&] {
        hyb_int_set_free(keep);
        keep = nullptr;
      });
  EXPECT_GT(refused, 0);
  quorvane_mesh_delete(m);
}

}  // namespace

namespace {

// A front of quadrangles only (a cube of 2 x 2 squares a face, looking in,
// plus a vertex no face uses): the tetra input holds every used vertex once
// and two untagged triangles a quadrangle; the filling appends the
// tetrahedra and resets the front to the input faces.
TEST_F(HybridDriver, FillingHandsTheTetraMesherTheFrontOnce) {
  char made[] = "fillXXXXXX";
  ASSERT_NE(mkdtemp(made), nullptr);
  ASSERT_EQ(quorvane_hybrid_set_debug_directory(session, made), 0);
  ASSERT_EQ(quorvane_hybrid_set_param(session, "debug", "yes"), 0);
  // The corners and the face centres of the unit cube, and one stray vertex.
  std::vector<std::array<double, 3>> xyz;
  std::map<std::array<int, 3>, int> ids;
  auto id = [&](std::array<int, 3> p) {
    auto [it, fresh] = ids.emplace(p, static_cast<int>(xyz.size()));
    if (fresh) xyz.push_back({p[0] / 2.0, p[1] / 2.0, p[2] / 2.0});
    return it->second;
  };
  std::vector<std::array<int, 4>> quads;
  for (int axis = 0; axis < 3; ++axis)
    for (int side = 0; side < 2; ++side)
      for (int u = 0; u < 2; ++u)
        for (int v = 0; v < 2; ++v) {
          std::array<int, 4> c{};
          const int du[4] = {0, 1, 1, 0}, dv[4] = {0, 0, 1, 1};
          for (int i = 0; i < 4; ++i) {
            std::array<int, 3> p{};
            p[axis] = 2 * side, p[(axis + 1) % 3] = u + du[i], p[(axis + 2) % 3] = v + dv[i];
            c[i] = id(p);
          }
          if (side == 1) std::swap(c[1], c[3]);
          quads.push_back(c);
        }
  xyz.push_back({5, 5, 5});
  quorvane_mesh_t *in = quorvane_mesh_new_in_memory(context);
  quorvane_mesh_set_vertex_count(in, static_cast<int>(xyz.size()));
  for (std::size_t i = 0; i < xyz.size(); ++i) quorvane_mesh_set_vertex_coordinates(in, static_cast<int>(i) + 1, xyz[i].data());
  quorvane_mesh_set_quadrangle_count(in, static_cast<int>(quads.size()));
  for (std::size_t q = 0; q < quads.size(); ++q) {
    const int c[4] = {quads[q][0] + 1, quads[q][1] + 1, quads[q][2] + 1, quads[q][3] + 1};
    quorvane_mesh_set_quadrangle_vertices(in, static_cast<int>(q) + 1, c);
  }
  session->input_mesh = in;
  kmesh *k = kmesh_new_from_mesh(context, in, 0, 0);
  ASSERT_NE(k, nullptr);
  hyb_session_debug_to_kmesh(session, k);
  ASSERT_EQ(hyb_tetra_filling(session, k), 0);
  EXPECT_GT(k->tetrahedron_count, 0);
  EXPECT_EQ(k->quadrangle_count, 24);
  EXPECT_EQ(k->triangle_count, 0);
  quorvane_mesh_t *sent = quorvane_mesh_new_read_mesh(context, (std::string(made) + "/inputfortetra_hybridbg.mesh").c_str());
  ASSERT_NE(sent, nullptr);
  int nv = 0, nt = 0, tag = -1;
  quorvane_mesh_get_vertex_count(sent, &nv);
  quorvane_mesh_get_triangle_count(sent, &nt);
  EXPECT_EQ(nv, static_cast<int>(xyz.size()) - 1);  // the stray vertex left out, each used one once
  EXPECT_EQ(nt, 48);
  for (int t = 1; t <= nt; ++t) {
    quorvane_mesh_get_triangle_tag(sent, t, &tag);
    EXPECT_EQ(tag, 0);
  }
  quorvane_mesh_delete(sent);
  session->input_mesh = nullptr;
  kmesh_free(k);
  quorvane_mesh_delete(in);
}

// A front the tetra mesher refuses over an input it meshes: the failure
// names the tetra mesher's own error in the hybrid band, not an internal
// error (thin walls met this when two column tops stood on one point).
TEST_F(HybridDriver, AFrontTheTetraMesherRefusesNamesItsError) {
  std::vector<int> refs;
  const qv_surfaces::Surface cube = qv_surfaces::six_reference_box(2, refs);
  quorvane_mesh_t *in = qv_surfaces::surface_in_memory(context, cube);
  session->input_mesh = in;
  kmesh *k = kmesh_new_from_mesh(context, in, 0, 0);
  ASSERT_NE(k, nullptr);
  // Two vertices of the front on one point.
  int a = -1, b = -1;
  for (int v = 0; v < k->vertex_count && b < 0; ++v) {
    const hyb_vertex_record &r = k->vertices[v];
    if (std::fabs(r.z) > 1e-12) continue;
    (a < 0 ? a : b) = v;
  }
  ASSERT_GE(b, 0);
  k->vertices[b].x = k->vertices[a].x, k->vertices[b].y = k->vertices[a].y;
  recorder.messages.clear();
  ASSERT_EQ(hyb_tetra_filling(session, k), -1);
  hyb_report_filling_failure(session);
  int named = 0, internal = 0;
  for (const auto &m : recorder.messages) {
    internal += m.code == -8007000;
    named += m.code < -8000000 && m.code > -9000000 &&
             m.description.find("the tetra mesher could not fill the volume inside the boundary layers: ") == 0 &&
             m.description.find("is too flat to mesh") != std::string::npos &&
             m.description.find("ERR") == std::string::npos;
  }
  EXPECT_EQ(named, 1) << recorder.text();
  EXPECT_EQ(internal, 0);
  // No error of its own: the internal error as before.
  session->filling_error_code = session->filling_first_error_code = 0;
  recorder.messages.clear();
  hyb_report_filling_failure(session);
  ASSERT_EQ(recorder.messages.size(), 1u);
  EXPECT_EQ(recorder.messages[0].code, -8007000);
  session->input_mesh = nullptr;
  kmesh_free(k);
  quorvane_mesh_delete(in);
}

// The tetra mesher's coded lines before its words: the failure says the
// words, once.
TEST_F(HybridDriver, AFillingFailureSaysTheTetraMeshersWordsNotItsCodedLines) {
  const char *text =
      "  ERR                  5120  :                     4                  115  WITH                     1     "
      "              43                   45\nSurface edge (4, 115) and triangle (1, 43, 45) are intersecting\n";
  session->filling_error_code = session->filling_first_error_code = -1005120;
  std::snprintf(session->filling_error_text, sizeof session->filling_error_text, "%s", text);
  std::snprintf(session->filling_first_error_text, sizeof session->filling_first_error_text, "%s", text);
  recorder.messages.clear();
  hyb_report_filling_failure(session);
  ASSERT_EQ(recorder.messages.size(), 1u);
  EXPECT_EQ(recorder.messages[0].description,
            "the tetra mesher could not fill the volume inside the boundary layers: Surface edge (4, 115) and "
            "triangle (1, 43, 45) are intersecting \n");
}

// The output answers tags from its own copy of the input's tag system.
TEST_F(HybridDriver, TheOutputCarriesACopyOfTheInputsTags) {
  qv_surfaces::Surface s = inward_sphere(1);
  quorvane_mesh_t *in = qv_surfaces::surface_in_memory(context, s);
  quorvane_tag_system_t *tags = quorvane_tag_system_new(4);
  ASSERT_NE(tags, nullptr);
  ASSERT_EQ(quorvane_tag_system_add_base_tag(tags, 7), 0);
  ASSERT_EQ(quorvane_mesh_set_tag_system(in, tags), 0);
  ASSERT_EQ(quorvane_hybrid_set_surface_mesh(session, in), 0);
  ASSERT_EQ(quorvane_hybrid_compute_mesh(session), 0);
  quorvane_mesh_t *out = nullptr;
  ASSERT_EQ(quorvane_hybrid_get_mesh(session, &out), 0);
  quorvane_tag_system_t *copy = nullptr;
  ASSERT_EQ(quorvane_mesh_get_tag_system(out, &copy), 0);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, tags);
  quorvane_hybrid_session_delete(session);
  session = nullptr;
  quorvane_mesh_delete(in);
}

}  // namespace

namespace {

// The filling passes "hmax" "0.000000" when no max_size is set: the tetra
// session reads it as no bound (the same mesh as without it).
TEST_F(HybridDriver, ZeroHmaxIsNoBoundForTheTetraSession) {
  const qv_surfaces::Surface sphere = qv_surfaces::icosphere(2);
  int counts[2] = {0, 0};
  for (int with = 0; with < 2; ++with) {
    quorvane_mesh_t *in = qv_surfaces::surface_in_memory(context, sphere);
    quorvane_tetra_session_t *t = quorvane_tetra_session_new(context);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(quorvane_tetra_set_surface_mesh(t, in), 0);
    if (with) {
      ASSERT_EQ(quorvane_tetra_set_param(t, "hmax", "0.000000"), 0);
    }
    ASSERT_EQ(quorvane_tetra_compute_mesh(t), 0);
    quorvane_mesh_t *r = nullptr;
    ASSERT_EQ(quorvane_tetra_get_mesh(t, &r), 0);
    quorvane_mesh_get_tetrahedron_count(r, &counts[with]);
    quorvane_tetra_session_delete(t);
    quorvane_mesh_delete(r);
    quorvane_mesh_delete(in);
  }
  EXPECT_GT(counts[0], 0);
  EXPECT_EQ(counts[1], counts[0]);
}

}  // namespace

namespace {

// The internal subdomain check and removal on a hand-made working mesh
// inside the unit box: each subdomain decided by its first tetrahedron's
// centroid, tags that are no subdomain number by their own; the pyramids
// facing no kept tetrahedron go, and the hexahedra they reach through
// shared vertices.
TEST_F(HybridDriver, InternalSubdomainsOutsideTheSurfaceAreRemoved) {
  std::vector<int> refs;
  qv_surfaces::Surface box = qv_surfaces::six_reference_box(2, refs);
  for (auto &t : box.triangles) std::swap(t[1], t[2]);
  quorvane_mesh_t *in = qv_surfaces::surface_in_memory(context, box);
  session->input_mesh = in;
  kmesh *k = kmesh_new_from_mesh(context, in, 0, 0);
  ASSERT_NE(k, nullptr);
  session->working_mesh = k;
  const int base = k->vertex_count;
  ASSERT_TRUE(kmesh_reserve_vertices(k, base + 80));
  auto p = [&](double x, double y, double z) { return kmesh_push_vertex(k, 0, x, y, z); };
  ASSERT_TRUE(kmesh_reserve(k->tetrahedra, k->tetrahedron_capacity, 8));
  ASSERT_TRUE(kmesh_reserve(k->pyramids, k->pyramid_capacity, 4));
  ASSERT_TRUE(kmesh_reserve(k->hexahedra, k->hexahedron_capacity, 4));
  auto tet = [&](int a, int b, int c, int d, int tag) {
    k->tetrahedron_count = hyb_add_tetra_record(k->tetrahedra, k->tetrahedron_count, a, b, c, d, tag);
  };
  // Subdomain 1 first met outside (beyond every element of the boundary
  // mesh), subdomain 2 inside; a tag-0 tetrahedron just outside and a tag-3
  // one inside (no subdomain 3).
  tet(p(-2, 0, 0), p(-1, 0, 0), p(-2, 1, 0), p(-2, 0, 1), 1);
  const int i0 = p(0.2, 0.2, 0.2), i1 = p(0.4, 0.2, 0.2), i2 = p(0.2, 0.4, 0.2), i3 = p(0.2, 0.2, 0.4);
  tet(i0, i1, i2, i3, 2);
  tet(p(0.6, 0.6, 0.6), p(0.7, 0.6, 0.6), p(0.6, 0.7, 0.6), p(0.6, 0.6, 0.7), 1);
  tet(p(1.02, 0.5, 0.5), p(1.1, 0.5, 0.5), p(1.02, 0.6, 0.5), p(1.02, 0.5, 0.6), 0);  // just outside
  tet(p(0.5, 0.5, 0.1), p(0.6, 0.5, 0.1), p(0.5, 0.6, 0.1), p(0.5, 0.5, 0.2), 3);
  session->subdomain_count = 2;
  // A pyramid on a kept tetrahedron's face (i0 i1 | i3) stays; one facing
  // nothing goes, with the hexahedron sharing its vertex and the one that
  // shares a vertex with that hexahedron; a hexahedron apart stays.
  const int q = p(0.3, 0, 0.3);
  k->pyramid_count = hyb_set_pyramid_record(k->pyramids, 0, i0, i1, q, i2, i3, 5);
  const int f[5] = {p(5, 5, 5), p(6, 5, 5), p(6, 6, 5), p(5, 6, 5), p(5.5, 5.5, 6)};
  k->pyramid_count = hyb_set_pyramid_record(k->pyramids, k->pyramid_count, f[0], f[1], f[2], f[3], f[4], 5);
  int h1[8], h2[8], h3[8];
  for (int i = 0; i < 8; ++i) h1[i] = i == 0 ? f[4] : p(7 + i, 0, 0);
  for (int i = 0; i < 8; ++i) h2[i] = i == 0 ? h1[7] : p(0, 7 + i, 0);
  for (int i = 0; i < 8; ++i) h3[i] = p(0, 0, 7 + i);
  for (const int *h : {h1, h2, h3})
    k->hexahedron_count =
        hyb_set_hexa_record(k->hexahedra, k->hexahedron_count, h[0], h[1], h[2], h[3], h[4], h[5], h[6], h[7], 8);
  ASSERT_EQ(hyb_check_internal_subdomains(session), 0);
  EXPECT_EQ(session->subdomain_marks[1], -1);
  EXPECT_EQ(session->subdomain_marks[2], 1);
  ASSERT_EQ(hyb_remove_internal_subdomains(session), 0);
  ASSERT_EQ(k->tetrahedron_count, 2);
  EXPECT_EQ(k->tetrahedra[0].v[kHybVolumeRef], 2);
  EXPECT_EQ(k->tetrahedra[1].v[kHybVolumeRef], 3);
  ASSERT_EQ(k->pyramid_count, 1);
  EXPECT_EQ(k->pyramids[0].v[kHybVolumeVertex + 4], i3);
  ASSERT_EQ(k->hexahedron_count, 1);
  EXPECT_EQ(k->hexahedra[0].v[kHybVolumeVertex], h3[0]);
  // Without tetrahedra the removal refuses.
  k->tetrahedron_count = 0;
  EXPECT_EQ(hyb_remove_internal_subdomains(session), -5);
  session->working_mesh = nullptr;
  session->input_mesh = nullptr;
  kmesh_free(k);
  quorvane_mesh_delete(in);
}

}  // namespace

namespace {

// The tetra mesher's shape measure, as its reports give it: longest edge
// times the faces' doubled area over six times the volume, scaled so the
// regular tetrahedron reads 1.
double tetra_quality(const double *a, const double *b, const double *c, const double *d) {
  const double *p[4] = {a, b, c, d};
  double longest = 0;
  for (int i = 0; i < 4; ++i)
    for (int j = i + 1; j < 4; ++j) {
      double s = 0;
      for (int x = 0; x < 3; ++x) s += (p[i][x] - p[j][x]) * (p[i][x] - p[j][x]);
      longest = std::max(longest, std::sqrt(s));
    }
  auto cross = [](const double *o, const double *u, const double *v, double *n) {
    const double e[3] = {u[0] - o[0], u[1] - o[1], u[2] - o[2]}, f[3] = {v[0] - o[0], v[1] - o[1], v[2] - o[2]};
    n[0] = e[1] * f[2] - e[2] * f[1], n[1] = e[2] * f[0] - e[0] * f[2], n[2] = e[0] * f[1] - e[1] * f[0];
  };
  static constexpr int kFaces[4][3] = {{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}};
  double area = 0, n[3];
  for (const auto &f : kFaces) {
    cross(p[f[0]], p[f[1]], p[f[2]], n);
    area += std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  }
  cross(a, b, c, n);
  const double six_volume = std::fabs(n[0] * (d[0] - a[0]) + n[1] * (d[1] - a[1]) + n[2] * (d[2] - a[2]));
  return longest * area / six_volume / (2 * std::sqrt(6.0));
}

// The filling's quality target rests on the bound of its worst front
// triangle: no apex does better than it (else the optimisation would stop
// short of what the mesh allows), and the best apex comes within a fifth
// of it (else the target would not bite), on a good triangle, a sliver of
// a capped fan and a needle.
TEST(FillingTarget, TheTriangleBoundHoldsForEveryApexAndIsNearlyMet) {
  const double regular[4][3] = {{0, 0, 0}, {1, 0, 0}, {0.5, std::sqrt(3.0) / 2, 0},
                                {0.5, std::sqrt(3.0) / 6, std::sqrt(2.0 / 3.0)}};
  ASSERT_NEAR(tetra_quality(regular[0], regular[1], regular[2], regular[3]), 1.0, 1e-12);
  const double fan = 0.56 * 3.141592653589793 / 180;
  const double cases[3][3][3] = {
      {{0, 0, 0}, {1, 0, 0}, {0.5, std::sqrt(3.0) / 2, 0}},
      {{0, 0, 0}, {10, 0, 0}, {10 * std::cos(fan), 10 * std::sin(fan), 0}},
      {{0, 0, 0}, {1, 0, 0}, {0.5, 0.02, 0}},
  };
  for (const auto &t : cases) {
    const double bound = hyb_triangle_quality_bound(t[0], t[1], t[2]);
    double longest = 0;
    for (int i = 0; i < 3; ++i)
      longest = std::max(longest, std::hypot(t[i][0] - t[(i + 1) % 3][0], t[i][1] - t[(i + 1) % 3][1]));
    double best = HUGE_VAL;
    for (int i = -10; i <= 20; ++i)
      for (int j = -10; j <= 20; ++j)
        for (int h = 1; h <= 40; ++h) {
          const double apex[3] = {longest * i / 10.0, longest * j / 10.0, longest * h / 20.0};
          const double q = tetra_quality(t[0], t[1], t[2], apex);
          EXPECT_GE(q, bound * (1 - 1e-12));
          best = std::min(best, q);
        }
    EXPECT_LE(best, 1.2 * bound);
  }
  const double flat[3][3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  EXPECT_TRUE(std::isinf(hyb_triangle_quality_bound(flat[0], flat[1], flat[2])));
}

}  // namespace
