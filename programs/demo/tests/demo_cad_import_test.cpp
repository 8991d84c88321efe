// qv-demo's CAD road: files read through Open CASCADE and the core CAD model
// built from them, checked against the solids' closed forms.

#include "programs/demo/demo_cad_import.h"
#include "programs/demo/demo_cad_imprint.h"

#include <gtest/gtest.h>

#include <BRepAlgoAPI_Common.hxx>
#include <BRepBndLib.hxx>
#include <BRepGProp.hxx>
#include <GProp_GProps.hxx>
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakePolygon.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRep_Builder.hxx>
#include <Bnd_Box.hxx>
#include <BRep_Tool.hxx>
#include <Geom2d_Line.hxx>
#include <GeomAdaptor_Surface.hxx>
#include <Geom_BSplineSurface.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColgp_Array2OfPnt.hxx>
#include <Geom_Plane.hxx>
#include <Interface_Static.hxx>
#include <STEPControl_Writer.hxx>
#include <Standard_Failure.hxx>
#include <Standard_Version.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Edge.hxx>
#include <gp_Vec.hxx>
#include <gp_Trsf.hxx>
#include <TopLoc_Location.hxx>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <gp_Circ.hxx>
#include <gp_Pln.hxx>
#include <map>
#include <numbers>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "testing/alloc_hook.h"
#include "testing/capture.h"
#include "programs/demo/demo_cad_samples.h"
#include "programs/demo/demo_options.h"
#include "testing/message_recorder.h"

namespace {

using vec3 = std::array<double, 3>;
constexpr double pi = std::numbers::pi;

vec3 sub(const vec3 &a, const vec3 &b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
vec3 cross(const vec3 &a, const vec3 &b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const vec3 &a, const vec3 &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double dist(const vec3 &a, const vec3 &b) { return std::sqrt(dot(sub(a, b), sub(a, b))); }

#define EXPECT_VEC_NEAR(a, b, tol) EXPECT_LT(dist(vec3{(a)[0], (a)[1], (a)[2]}, (b)), tol)

// A context and the model of one shape, built with the given import flags.
struct Model {
  quorvane_context_t *context = quorvane_context_new();
  quorvane_cad_t *cad = nullptr;
  int status = -1;

  explicit Model(const TopoDS_Shape &shape, int import_3d_curve = 0, int import_wire = 0) {
    g_demo_options.import_3d_curve = import_3d_curve;
    g_demo_options.import_wire = import_wire;
    status = demo_build_cad_model(shape, context, &cad);
  }
  ~Model() { quorvane_context_delete(context); }
  Model(const Model &) = delete;
  Model &operator=(const Model &) = delete;

  std::vector<quorvane_cad_face_t *> faces() const {
    int n = 0;
    quorvane_cad_get_face_count(cad, &n);
    std::vector<quorvane_cad_face_t *> out(n);
    for (int i = 0; i < n; ++i) quorvane_cad_get_face(cad, i + 1, &out[i]);
    return out;
  }
  static std::vector<quorvane_cad_edge_t *> edges(quorvane_cad_face_t *face) {
    int n = 0;
    quorvane_cad_face_get_edge_count(face, &n);
    std::vector<quorvane_cad_edge_t *> out(n);
    for (int j = 0; j < n; ++j) quorvane_cad_face_get_edge(face, j + 1, &out[j]);
    return out;
  }
  std::vector<quorvane_cad_edge_t *> all_edges() const {
    std::vector<quorvane_cad_edge_t *> out;
    for (auto *f : faces())
      for (auto *e : edges(f)) out.push_back(e);
    return out;
  }
  vec3 vertex(int id) const {
    quorvane_cad_vertex_t *v = nullptr;
    quorvane_cad_get_vertex(cad, id, &v);
    vec3 xyz{NAN, NAN, NAN};
    if (v) quorvane_cad_vertex_get_coordinates(v, xyz.data());
    return xyz;
  }
};

int edge_id(quorvane_cad_edge_t *e) {
  int id = 0;
  quorvane_cad_edge_get_id(e, &id);
  return id;
}

vec3 surface_point(quorvane_cad_face_t *face, const double uv[2]) {
  vec3 p{};
  EXPECT_EQ(quorvane_cad_face_surface(face, uv, p.data(), nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  return p;
}

// The point of an edge through its curve on its face.
vec3 edge_point(quorvane_cad_edge_t *e, double t) {
  double uv[2];
  EXPECT_EQ(quorvane_cad_edge_curve(e, t, uv, nullptr, nullptr), 0);
  quorvane_cad_face_t *face = nullptr;
  quorvane_cad_edge_get_face(e, &face);
  return surface_point(face, uv);
}

std::string read_with_output(const std::string &name, int type, TopoDS_Shape *shape) {
  // The headings belong to the verbose form.
  g_demo_options.verbose = 3;
  qv_test::OutputCapture capture;
  *shape = demo_read_cad_file(name.c_str(), type);
  return capture.finish();
}

const char *const headings[] = {"", "Reading brep file\n", "Reading iges file\n", "Reading step file\n"};
const char *const extensions[] = {"", "brep", "igs", "step"};

// Every writer's file reads back as the same solid.
TEST(DemoCadRead, EachFileTypeReadsBack) {
  for (int type = 1; type <= 3; ++type) {
    SCOPED_TRACE(extensions[type]);
    const std::string name = std::string("holed_box.") + extensions[type];
    ASSERT_EQ(demo_write_cad_file(demo_sample_holed_box(), name.c_str(), type), 0);
    TopoDS_Shape shape;
    EXPECT_EQ(read_with_output(name, type, &shape), headings[type]);
    ASSERT_FALSE(shape.IsNull());
    Model model(shape, 1);
    ASSERT_EQ(model.status, 0);
    // Four sides, top and bottom with the hole, and the hole's wall.
    EXPECT_EQ(model.faces().size(), 7u);
    // Every corner of the box is a vertex of the model.
    std::set<std::array<int, 3>> corners;
    for (auto *e : model.all_edges()) {
      int ends[2];
      quorvane_cad_edge_get_extremities(e, &ends[0], &ends[1]);
      for (int id : ends) {
        vec3 p = model.vertex(id);
        if (std::fabs(std::fmod(p[0], 20.0)) < 1e-6 && std::fabs(std::fmod(p[1], 20.0)) < 1e-6)
          corners.insert({int(std::lround(p[0])), int(std::lround(p[1])), int(std::lround(p[2]))});
      }
    }
    EXPECT_EQ(corners.size(), 8u);
  }
}

// A STEP file's uncertainty comes back in the shape's millimetres whatever
// its unit (2e-6 mm written in metres: 2e-9); a BREP file gives none. The
// model's tolerance is that, at least the confusion distance and at most
// 1e-4 of the diagonal.
TEST(DemoCadRead, StepUncertaintyComesBackInMillimetres) {
  const TopoDS_Shape box = demo_sample_box();
  struct expect {
    const char *unit;
    int type;
    double written, read;
    const char *text;
  };
  for (const expect &c : {expect{"M", 3, 2e-6, 2e-6, "LENGTH_MEASURE(2.E-09)"}, expect{"MM", 1, 2e-6, 0.0, ""}}) {
    SCOPED_TRACE(std::string(c.unit) + " " + extensions[c.type]);
    const std::string name = std::string("uncertain.") + extensions[c.type];
    {
      STEPControl_Writer writer;  // the unit setting exists once a writer does
      const std::string unit = Interface_Static::CVal("write.step.unit");
      Interface_Static::SetCVal("write.step.unit", c.unit);
      const int written = demo_write_cad_file(box, name.c_str(), c.type, c.written);
      Interface_Static::SetCVal("write.step.unit", unit.c_str());
      ASSERT_EQ(written, 0);
    }
    std::ifstream in(name);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find(c.text), std::string::npos);
    double uncertainty = -1;
    qv_test::StdoutCapture capture;
    const TopoDS_Shape shape = demo_read_cad_file(name.c_str(), c.type, nullptr, &uncertainty);
    capture.finish();
    ASSERT_FALSE(shape.IsNull());
    EXPECT_NEAR(uncertainty, c.read, 1e-6 * c.read);
  }
  const double diagonal = std::sqrt(10.0 * 10 + 20 * 20 + 30 * 30);
  for (const auto &[given, taken] : {std::pair{0.0, 1e-7}, std::pair{1e-9, 1e-7}, std::pair{2e-6, 2e-6},
                                     std::pair{1.0, 1e-4 * diagonal}})
    EXPECT_NEAR(demo_model_tolerance(box, given), taken, 1e-3 * taken) << given;
}

TEST(DemoCadRead, BadInputFails) {
  {
    std::ofstream("noise.bin", std::ios::binary) << [] {
      std::mt19937 random(7);
      std::string bytes(4096, '\0');
      for (char &c : bytes) c = static_cast<char>(random());
      return bytes;
    }();
  }
  for (int type = 1; type <= 3; ++type) {
    const std::string whole = std::string("box.") + extensions[type];
    ASSERT_EQ(demo_write_cad_file(demo_sample_box(), whole.c_str(), type), 0);
    const std::string text = qv_test::read_file(whole);
    const std::string cut = std::string("cut.") + extensions[type];
    std::ofstream(cut, std::ios::binary) << text.substr(0, text.size() / 2);
    for (const std::string &name : {std::string("missing.file"), std::string("noise.bin"), cut}) {
      SCOPED_TRACE(name + " as " + extensions[type]);
      TopoDS_Shape shape;
      // The heading, one line naming the file and why, and the failure.
      const std::string out = read_with_output(name, type, &shape);
      EXPECT_TRUE(std::regex_match(out, std::regex(std::string(headings[type]) + "ERROR : " + name +
                                                   " : [^\n]+\nImport operation failed\n")))
          << out;
      EXPECT_TRUE(shape.IsNull());
    }
  }
  for (int type : {0, 4, 6}) {
    TopoDS_Shape shape;
    EXPECT_EQ(read_with_output("box.step", type, &shape), "Unknown file type (try iges, igs, step).\n");
    EXPECT_TRUE(shape.IsNull());
  }
  // An unreadable STEP file says the reader's first fault, an empty one so.
  std::ofstream("empty.step").close();
  qv_test::OutputCapture capture;
  EXPECT_EQ(demo_import_and_mesh("noise.bin", 3), -1);
  EXPECT_EQ(demo_import_and_mesh("empty.step", 3), -1);
  EXPECT_EQ(demo_import_and_mesh(nullptr, 1), -1);
  EXPECT_EQ(capture.finish(),
            "Reading step file\nERROR : noise.bin : cannot be read: Line 2: Incorrect syntax: unexpected QUID, "
            "expecting STEP\nImport operation failed\n"
            "Reading step file\nERROR : empty.step : cannot be read: the file is empty\nImport operation failed\n"
            "Reading brep file\nImport operation failed\n");
}

// A real too large for a double, or written as a number that is not finite,
// is refused before Open CASCADE reads the file: read as infinite, the
// first kept the shape healing projecting onto an infinite surface until
// the reader's time limit (an IGES mutant), or made the surface mesher fail
// without a message (a STEP one); a coordinate written NAN kept the STEP
// reader busy until that limit. The same text inside a string, a comment or
// a Hollerith text is no number, and neither is an entity's name.
TEST(DemoCadRead, RealsBeyondADoubleAreRefused) {
  ASSERT_EQ(demo_write_cad_file(demo_sample_box(), "box.step", 3), 0);
  const std::string step = qv_test::read_file("box.step");
  const std::string iges = qv_test::read_file(QV_DEMO_TEST_DATA "/two_faces.igs");
  struct Case {
    const char *name;
    int type;
    const std::string &text;
    const char *from, *to, *number;  // number: the one refused, none when the file reads
    const char *why = "too large for a double";
  };
  const Case cases[] = {
      {"point.step", 3, step, "(0.,0.,0.)", "(0.,0.,1.E400)", "1.E400"},
      {"nan.step", 3, step, "(0.,0.,0.)", "(0.,NAN,0.)", "NAN", "that is not finite"},
      {"inf.step", 3, step, "(0.,0.,0.)", "(0.,0., -Infinity )", "-Infinity", "that is not finite"},
      {"nan.igs", 2, iges, "110,10.,0.,0.,10.,10.,0.;   ", "110,10.,0.,0.,NaN,10.,0.;   ", "NaN", "that is not finite"},
      {"nan_string.step", 3, step, "CARTESIAN_POINT(''", "CARTESIAN_POINT('NAN'", nullptr},
      // Three blanks fewer keep the columns.
      {"line.igs", 2, iges, "110,10.,0.,0.,10.,10.,0.;   ", "110,10.,0.,0.,1.D400,10.,0.;", "1.D400"},
      {"string.step", 3, step, "CARTESIAN_POINT(''", "CARTESIAN_POINT('1.E400'", nullptr},
      {"comment.step", 3, step, "DATA;", "DATA; /* 1.E400 */", nullptr},
      {"hollerith.igs", 2, iges, "8Hquorvane", "8H1.E400xx", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = c.text;
    const std::size_t at = text.find(c.from);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, std::strlen(c.from), c.to);
    std::ofstream(c.name, std::ios::binary) << text;
    const long line = 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n');
    TopoDS_Shape shape;
    const std::string out = read_with_output(c.name, c.type, &shape);
    if (c.number) {
      EXPECT_EQ(out, std::string(headings[c.type]) + "ERROR : " + c.name + " : line " + std::to_string(line) +
                         " holds " + c.number + ", a number " + c.why + "\nImport operation failed\n");
      EXPECT_TRUE(shape.IsNull());
    } else {
      EXPECT_EQ(out, headings[c.type]);
      EXPECT_FALSE(shape.IsNull());
    }
  }
}

// A file the fuzzer found: it reads, but Open CASCADE raises while it
// integrates a face's area; the size check must answer all the same.
TEST(DemoCadRead, SizeCheckSurvivesFacesWithoutArea) {
  TopoDS_Shape shape;
  read_with_output(QV_DEMO_TEST_DATA "/area_raises.brep", 1, &shape);
  ASSERT_FALSE(shape.IsNull());
  demo_init_options(&g_demo_options, 0, nullptr);
  qv_test::OutputCapture capture;
  const int status = demo_check_size_plan(shape);
  capture.finish();
  EXPECT_TRUE(status == 0 || status == -1) << status;
}

// The same file with the second face's surface number set to 0: the face
// reads without a surface, which the size check must not evaluate.
TEST(DemoCadRead, SizeCheckSurvivesAFaceWithoutSurface) {
  TopoDS_Shape shape;
  read_with_output(QV_DEMO_TEST_DATA "/face_without_surface.brep", 1, &shape);
  ASSERT_FALSE(shape.IsNull());
  demo_init_options(&g_demo_options, 0, nullptr);
  qv_test::OutputCapture capture;
  const int status = demo_check_size_plan(shape);
  capture.finish();
  EXPECT_TRUE(status == 0 || status == -1) << status;
}

// Files that read but hold geometry no model can be built from or no mesh
// prepared on: the run names the face and fails. A surface number set to 0
// and one byte turning an edge's curve on its face into a curve in space (on
// which Open CASCADE raises) stop the build before meshing; a face whose
// wire is a vertex builds, with no edge, and the CAD pre-processor refuses
// it. All three ended the program with no word.
TEST(DemoCadModel, BuildFailuresNameTheFace) {
  const std::string built = "ERROR : the CAD model cannot be built: ";
  struct Case {
    const char *file;
    std::string out;
  };
  const Case cases[] = {
      {"face_without_surface.brep", built + "Face 2 has no surface\n"},
      {"edge_curve_kind_changed.brep", built + "Open CASCADE failed on the geometry of face 2\n"},
      {"face_bounded_by_a_vertex.brep",
       "QV-Plexura message : The CAD cannot be preprocessed: face 2 has no edge\n"},
  };
  demo_init_options(&g_demo_options, 0, nullptr);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    TopoDS_Shape shape;
    read_with_output(std::string(QV_DEMO_TEST_DATA "/") + c.file, 1, &shape);
    ASSERT_FALSE(shape.IsNull());
    // A quiet run, whose failure must still say why.
    g_demo_options.output_name = "unbuilt.mesh";
    g_demo_options.verbose = 0;
    qv_test::OutputCapture capture;
    EXPECT_EQ(demo_mesh_cad_shape(shape), -1);
    EXPECT_EQ(capture.finish(), c.out);
  }
  demo_init_options(&g_demo_options, 0, nullptr);
}

// A thin diagonal strip fills a thousandth of its (u,v) box: the quick
// estimate over the box must never refuse by itself, the face's own area
// decides (about 1,150 points of size 1 here).
TEST(DemoCadRead, SizeCheckJudgesThinFacesByTheirArea) {
  const double L = 1000.0;
  BRepBuilderAPI_MakePolygon strip(gp_Pnt(0, 0, 0), gp_Pnt(1, 0, 0), gp_Pnt(L + 1, L, 0), gp_Pnt(L, L, 0),
                                   Standard_True);
  BRepBuilderAPI_MakeFace face(strip.Wire(), Standard_True);
  ASSERT_TRUE(face.IsDone());
  for (const auto &[cap, refused] : {std::pair{10000, false}, std::pair{1000, true}}) {
    SCOPED_TRACE(cap);
    demo_init_options(&g_demo_options, 0, nullptr);
    g_demo_options.min_size = g_demo_options.max_size = g_demo_options.global_physical_size = "1";
    g_demo_options.max_number_of_points_per_patch = cap;
    qv_test::OutputCapture capture;
    EXPECT_EQ(demo_check_size_plan(face.Face()), refused ? -1 : 0);
    const std::string out = capture.finish();
    EXPECT_EQ(out.find("make about 1.15e+03 points on face 1") != std::string::npos, refused) << out;
  }
  demo_init_options(&g_demo_options, 0, nullptr);
}

TEST(DemoCadModel, BoxTopologyTagsAndOrientation) {
  Model model(demo_sample_box(), 1);
  ASSERT_EQ(model.status, 0);
  auto faces = model.faces();
  ASSERT_EQ(faces.size(), 6u);
  std::map<int, int> uses;  // edge id -> faces using it
  std::set<int> vertex_ids;
  const vec3 centre{5.0, 10.0, 15.0};
  for (std::size_t i = 0; i < faces.size(); ++i) {
    int id = 0, tag = 0, orientation = 0;
    quorvane_cad_face_get_id(faces[i], &id);
    quorvane_cad_face_get_tag(faces[i], &tag);
    quorvane_cad_face_get_orientation(faces[i], &orientation);
    EXPECT_EQ(id, int(i) + 1);
    EXPECT_EQ(tag, id);
    // The oriented normal at the face's middle points out of the box.
    double urange[2], vrange[2];
    quorvane_cad_face_get_surface_parametric_range(faces[i], urange, vrange);
    const double uv[2] = {(urange[0] + urange[1]) / 2, (vrange[0] + vrange[1]) / 2};
    vec3 p, du, dv;
    ASSERT_EQ(
        quorvane_cad_face_surface(faces[i], uv, p.data(), du.data(), dv.data(), nullptr, nullptr, nullptr),
        0);
    EXPECT_GT(orientation * dot(cross(du, dv), sub(p, centre)), 0.0) << "face " << id;
    auto edges = Model::edges(faces[i]);
    EXPECT_EQ(edges.size(), 4u);
    for (auto *e : edges) {
      const int eid = edge_id(e);
      ++uses[eid];
      int etag = 0, ends[2], end_tags[2];
      quorvane_cad_edge_get_tag(e, &etag);
      quorvane_cad_edge_get_extremities(e, &ends[0], &ends[1]);
      quorvane_cad_edge_get_extremities_tag(e, &end_tags[0], &end_tags[1]);
      EXPECT_EQ(etag, eid);
      EXPECT_EQ(ends[0], end_tags[0]);
      EXPECT_EQ(ends[1], end_tags[1]);
      // The curve on the face runs from the first vertex to the last.
      double t0, t1;
      quorvane_cad_edge_get_range(e, &t0, &t1);
      EXPECT_LT(dist(edge_point(e, t0), model.vertex(ends[0])), 1e-9);
      EXPECT_LT(dist(edge_point(e, t1), model.vertex(ends[1])), 1e-9);
      vertex_ids.insert(ends[0]);
      vertex_ids.insert(ends[1]);
    }
  }
  ASSERT_EQ(uses.size(), 12u);
  EXPECT_EQ(uses.begin()->first, 1);
  EXPECT_EQ(uses.rbegin()->first, 12);
  for (auto [id, n] : uses) EXPECT_EQ(n, 2) << "edge " << id;
  EXPECT_EQ(vertex_ids, (std::set<int>{1, 2, 3, 4, 5, 6, 7, 8}));
  std::set<vec3> corners;
  for (int id : vertex_ids) corners.insert(model.vertex(id));
  std::set<vec3> expected;
  for (double x : {0.0, 10.0})
    for (double y : {0.0, 20.0})
      for (double z : {0.0, 30.0}) expected.insert({x, y, z});
  EXPECT_EQ(corners, expected);
}

// On every model, each edge's curve on its face lands on its 3D curve, and
// an edge shared by two faces is the same curve in space on both.
TEST(DemoCadModel, EdgeCurvesMatchTheirFaces) {
  for (const char *name : {"box", "cylinder", "torus", "holed_box"}) {
    SCOPED_TRACE(name);
    Model model(demo_sample_by_name(name), 1);
    ASSERT_EQ(model.status, 0);
    for (auto *e : model.all_edges()) {
      double t0, t1;
      quorvane_cad_edge_get_range(e, &t0, &t1);
      int has3d = 0;
      quorvane_cad_edge_has_curve3d(e, &has3d);
      ASSERT_EQ(has3d, 1) << "edge " << edge_id(e);
      for (double s : {0.0, 0.3, 0.7, 1.0}) {
        const double t = t0 + s * (t1 - t0);
        vec3 xyz;
        ASSERT_EQ(quorvane_cad_edge_curve3d(e, t, xyz.data()), 0);
        EXPECT_LT(dist(edge_point(e, t), xyz), 1e-7) << "edge " << edge_id(e) << " at " << t;
      }
    }
  }
}

// Closed form of the torus of major radius 10 and minor radius 3, in the
// parameters the torus face is built in.
struct TorusForm {
  double R = 10.0, r = 3.0;
  vec3 p(double u, double v) const {
    return {(R + r * std::cos(v)) * std::cos(u), (R + r * std::cos(v)) * std::sin(u), r * std::sin(v)};
  }
  vec3 pu(double u, double v) const {
    return {-(R + r * std::cos(v)) * std::sin(u), (R + r * std::cos(v)) * std::cos(u), 0};
  }
  vec3 pv(double u, double v) const {
    return {-r * std::sin(v) * std::cos(u), -r * std::sin(v) * std::sin(u), r * std::cos(v)};
  }
  vec3 puu(double u, double v) const {
    return {-(R + r * std::cos(v)) * std::cos(u), -(R + r * std::cos(v)) * std::sin(u), 0};
  }
  vec3 puv(double u, double v) const {
    return {r * std::sin(v) * std::sin(u), -r * std::sin(v) * std::cos(u), 0};
  }
  vec3 pvv(double u, double v) const {
    return {-r * std::cos(v) * std::cos(u), -r * std::cos(v) * std::sin(u), -r * std::sin(v)};
  }
};

TEST(DemoCadModel, TorusSeamsAndEvaluation) {
  Model model(demo_sample_torus());
  ASSERT_EQ(model.status, 0);
  auto faces = model.faces();
  ASSERT_EQ(faces.size(), 1u);
  std::map<int, int> uses;
  for (auto *e : Model::edges(faces[0])) ++uses[edge_id(e)];
  EXPECT_EQ(uses, (std::map<int, int>{{1, 2}, {2, 2}}));

  const TorusForm form;
  for (auto [u, v] : {std::pair{0.3, 1.1}, std::pair{2.0, -0.7}, std::pair{4.5, 3.0}}) {
    SCOPED_TRACE(u * 1000 + v);
    const double uv[2] = {u, v};
    vec3 p, pu, pv, puu, puv, pvv;
    ASSERT_EQ(quorvane_cad_face_surface(faces[0], uv, p.data(), pu.data(), pv.data(), puu.data(), puv.data(),
                                        pvv.data()),
              0);
    EXPECT_VEC_NEAR(p, form.p(u, v), 1e-9);
    EXPECT_VEC_NEAR(pu, form.pu(u, v), 1e-9);
    EXPECT_VEC_NEAR(pv, form.pv(u, v), 1e-9);
    EXPECT_VEC_NEAR(puu, form.puu(u, v), 1e-9);
    EXPECT_VEC_NEAR(puv, form.puv(u, v), 1e-9);
    EXPECT_VEC_NEAR(pvv, form.pvv(u, v), 1e-9);
    EXPECT_GT(std::sqrt(dot(puv, puv)), 0.1);
    // Any single output asked for is filled.
    vec3 only;
    ASSERT_EQ(
        quorvane_cad_face_surface(faces[0], uv, nullptr, only.data(), nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_VEC_NEAR(only, form.pu(u, v), 1e-9);
    ASSERT_EQ(
        quorvane_cad_face_surface(faces[0], uv, nullptr, nullptr, only.data(), nullptr, nullptr, nullptr), 0);
    EXPECT_VEC_NEAR(only, form.pv(u, v), 1e-9);
    ASSERT_EQ(
        quorvane_cad_face_surface(faces[0], uv, nullptr, nullptr, nullptr, nullptr, only.data(), nullptr), 0);
    EXPECT_VEC_NEAR(only, form.puv(u, v), 1e-9);
    ASSERT_EQ(
        quorvane_cad_face_surface(faces[0], uv, only.data(), nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_VEC_NEAR(only, form.p(u, v), 1e-9);
  }
}

TEST(DemoCadModel, CylinderSeamAndEvaluation) {
  Model model(demo_sample_cylinder(), 1);
  ASSERT_EQ(model.status, 0);
  auto faces = model.faces();
  ASSERT_EQ(faces.size(), 3u);
  quorvane_cad_face_t *side = nullptr;
  for (auto *f : faces)
    if (Model::edges(f).size() == 4u) side = f;
  ASSERT_NE(side, nullptr);
  double urange[2], vrange[2];
  quorvane_cad_face_get_surface_parametric_range(side, urange, vrange);
  EXPECT_NEAR(urange[0], 0.0, 1e-12);
  EXPECT_NEAR(urange[1], 2 * pi, 1e-12);
  EXPECT_NEAR(vrange[0], 0.0, 1e-12);
  EXPECT_NEAR(vrange[1], 10.0, 1e-12);

  // The seam is one id used twice, once at u = 0 and once at u = 2 pi.
  std::map<int, std::vector<quorvane_cad_edge_t *>> by_id;
  for (auto *e : Model::edges(side)) by_id[edge_id(e)].push_back(e);
  ASSERT_EQ(by_id.size(), 3u);
  std::vector<quorvane_cad_edge_t *> seam;
  for (auto &[id, list] : by_id)
    if (list.size() == 2) seam = list;
  ASSERT_EQ(seam.size(), 2u);
  std::set<long> seam_u;
  for (auto *e : seam) {
    double t0, t1, a[2], b[2];
    quorvane_cad_edge_get_range(e, &t0, &t1);
    quorvane_cad_edge_curve(e, t0, a, nullptr, nullptr);
    quorvane_cad_edge_curve(e, t1, b, nullptr, nullptr);
    EXPECT_NEAR(a[0], b[0], 1e-12);
    seam_u.insert(std::lround(a[0] / (2 * pi)));
  }
  EXPECT_EQ(seam_u, (std::set<long>{0, 1}));

  // Point and derivatives of radius 5 about z.
  for (auto [u, v] : {std::pair{0.5, 2.0}, std::pair{3.5, 9.0}}) {
    const double uv[2] = {u, v};
    vec3 p, pu, pv, puu, puv, pvv;
    ASSERT_EQ(quorvane_cad_face_surface(side, uv, p.data(), pu.data(), pv.data(), puu.data(), puv.data(),
                                        pvv.data()),
              0);
    EXPECT_VEC_NEAR(p, (vec3{5 * std::cos(u), 5 * std::sin(u), v}), 1e-9);
    EXPECT_VEC_NEAR(pu, (vec3{-5 * std::sin(u), 5 * std::cos(u), 0}), 1e-9);
    EXPECT_VEC_NEAR(pv, (vec3{0, 0, 1}), 1e-9);
    EXPECT_VEC_NEAR(puu, (vec3{-5 * std::cos(u), -5 * std::sin(u), 0}), 1e-9);
    EXPECT_VEC_NEAR(puv, (vec3{0, 0, 0}), 1e-9);
    EXPECT_VEC_NEAR(pvv, (vec3{0, 0, 0}), 1e-9);
  }

  // Curve derivatives agree with differences of the curve itself.
  for (auto *e : Model::edges(side)) {
    double t0, t1;
    quorvane_cad_edge_get_range(e, &t0, &t1);
    const double t = t0 + 0.4 * (t1 - t0), h = 1e-4;
    double uv[2], d1[2], d2[2], lo[2], hi[2];
    ASSERT_EQ(quorvane_cad_edge_curve(e, t, uv, d1, d2), 0);
    quorvane_cad_edge_curve(e, t - h, lo, nullptr, nullptr);
    quorvane_cad_edge_curve(e, t + h, hi, nullptr, nullptr);
    for (int k = 0; k < 2; ++k) {
      EXPECT_NEAR(d1[k], (hi[k] - lo[k]) / (2 * h), 1e-6);
      EXPECT_NEAR(d2[k], (hi[k] - 2 * uv[k] + lo[k]) / (h * h), 1e-3);
    }
  }
}

TEST(DemoCadModel, ImportFlags) {
  // A box with a circle of radius 2 about z that lies in no face.
  TopoDS_Compound shape;
  BRep_Builder builder;
  builder.MakeCompound(shape);
  builder.Add(shape, demo_sample_box());
  builder.Add(shape, BRepBuilderAPI_MakeEdge(gp_Circ(gp_Ax2(gp_Pnt(0, 0, 50), gp::DZ()), 2.0)).Edge());

  Model plain(shape);
  ASSERT_EQ(plain.status, 0);
  int wires = -1;
  quorvane_cad_get_wire_count(plain.cad, &wires);
  EXPECT_EQ(wires, 0);
  for (auto *f : plain.faces()) {
    double urange[2], vrange[2];
    quorvane_cad_face_get_surface_parametric_range(f, urange, vrange);
    EXPECT_TRUE(std::isinf(urange[0]) && std::isinf(vrange[1]));
  }
  for (auto *e : plain.all_edges()) {
    int has3d = 1;
    quorvane_cad_edge_has_curve3d(e, &has3d);
    EXPECT_EQ(has3d, 0);
  }

  Model full(shape, 1, 1);
  ASSERT_EQ(full.status, 0);
  quorvane_cad_get_wire_count(full.cad, &wires);
  ASSERT_EQ(wires, 1);
  quorvane_cad_wire_t *wire = nullptr;
  quorvane_cad_get_wire(full.cad, 1, &wire);
  int id = 0, tag = 0, ends[2], end_tags[2];
  quorvane_cad_wire_get_id(wire, &id);
  quorvane_cad_wire_get_tag(wire, &tag);
  quorvane_cad_wire_get_extremities(wire, &ends[0], &ends[1]);
  quorvane_cad_wire_get_extremities_tag(wire, &end_tags[0], &end_tags[1]);
  EXPECT_EQ(id, 13);
  EXPECT_EQ(tag, 13);
  EXPECT_EQ(ends[0], 9);
  EXPECT_EQ(ends[1], 9);
  EXPECT_EQ(end_tags[1], 9);
  EXPECT_VEC_NEAR(full.vertex(9), (vec3{2, 0, 50}), 1e-9);
  double t0, t1;
  quorvane_cad_wire_get_range(wire, &t0, &t1);
  EXPECT_NEAR(t1 - t0, 2 * pi, 1e-12);
  const double t = 1.2;
  vec3 p, d1, d2;
  ASSERT_EQ(quorvane_cad_wire_curve(wire, t, p.data(), d1.data(), d2.data()), 0);
  EXPECT_VEC_NEAR(p, (vec3{2 * std::cos(t), 2 * std::sin(t), 50}), 1e-9);
  EXPECT_VEC_NEAR(d1, (vec3{-2 * std::sin(t), 2 * std::cos(t), 0}), 1e-9);
  EXPECT_VEC_NEAR(d2, (vec3{-2 * std::cos(t), -2 * std::sin(t), 0}), 1e-9);
}

// A face whose curves on surfaces were lost gets them back from the healing
// tools, and its edges still land on the surface.
TEST(DemoCadModel, MissingCurveOnFaceIsRebuilt) {
  TopoDS_Shape shape = demo_sample_cylinder();
  BRep_Builder builder;
  for (TopExp_Explorer f(shape, TopAbs_FACE); f.More(); f.Next()) {
    const TopoDS_Face &face = TopoDS::Face(f.Current());
    if (BRep_Tool::Surface(face)->IsKind(STANDARD_TYPE(Geom_Plane))) continue;
    for (TopExp_Explorer e(face, TopAbs_EDGE); e.More(); e.Next()) {
      const TopoDS_Edge &edge = TopoDS::Edge(e.Current());
      if (BRep_Tool::IsClosed(edge, face)) continue;
      builder.UpdateEdge(edge, Handle(Geom2d_Curve)(), face, 1e-7);
      double first, last;
      ASSERT_TRUE(BRep_Tool::CurveOnSurface(edge, face, first, last).IsNull());
    }
  }
  Model model(shape, 1);
  ASSERT_EQ(model.status, 0);
  for (auto *e : model.all_edges()) {
    double t0, t1;
    quorvane_cad_edge_get_range(e, &t0, &t1);
    vec3 xyz;
    const double t = (t0 + t1) / 2;
    ASSERT_EQ(quorvane_cad_edge_curve3d(e, t, xyz.data()), 0);
    EXPECT_LT(dist(edge_point(e, t), xyz), 1e-6);
  }
}

// An edge with neither a curve on its face nor a curve in space cannot be
// healed: the build stops and names it.
TEST(DemoCadModel, UnhealableEdgeFailsTheBuild) {
  TopoDS_Shape shape = demo_sample_cylinder();
  BRep_Builder builder;
  for (TopExp_Explorer f(shape, TopAbs_FACE); f.More(); f.Next()) {
    const TopoDS_Face &face = TopoDS::Face(f.Current());
    for (TopExp_Explorer e(face, TopAbs_EDGE); e.More(); e.Next()) {
      const TopoDS_Edge &edge = TopoDS::Edge(e.Current());
      if (BRep_Tool::IsClosed(edge, face)) continue;
      builder.UpdateEdge(edge, Handle(Geom2d_Curve)(), face, 1e-7);
      builder.UpdateEdge(edge, Handle(Geom_Curve)(), 1e-7);
    }
  }
  quorvane_context_t *context = quorvane_context_new();
  qv_test::MessageRecorder recorder;
  recorder.install(context);
  quorvane_cad_t *cad = nullptr;
  g_demo_options.import_3d_curve = 1;
  EXPECT_EQ(demo_build_cad_model(shape, context, &cad), -1);
  EXPECT_EQ(cad, nullptr);
  ASSERT_EQ(recorder.messages.size(), 1u);
  EXPECT_EQ(recorder.messages[0].code, -1);
  EXPECT_TRUE(std::regex_match(recorder.messages[0].description,
                               std::regex("Edge [1-3] of face [1-3] has no curve on the face\n")))
      << recorder.messages[0].description;
  quorvane_context_delete(context);
}

// A face met again through another shell is not described twice; a reversed
// shell reverses its faces.
TEST(DemoCadModel, SharedAndReversedShells) {
  const TopoDS_Shape box = demo_sample_box();
  TopoDS_Compound both;
  BRep_Builder builder;
  builder.MakeCompound(both);
  builder.Add(both, box);
  builder.Add(both, box.Reversed());
  Model plain(box), reversed(box.Reversed()), twice(both);
  ASSERT_EQ(plain.status + reversed.status + twice.status, 0);
  ASSERT_EQ(reversed.faces().size(), 6u);
  EXPECT_EQ(twice.faces().size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    int a = 0, b = 0;
    quorvane_cad_face_get_orientation(plain.faces()[i], &a);
    quorvane_cad_face_get_orientation(reversed.faces()[i], &b);
    EXPECT_EQ(a, -b) << "face " << i + 1;
  }
}

// Geometry whose every evaluation raises.
class RaisingPlane : public Geom_Plane {
 public:
  RaisingPlane() : Geom_Plane(gp_Pln()) {}
  void D0(Standard_Real, Standard_Real, gp_Pnt &) const override { throw Standard_Failure("raised"); }
  void D1(Standard_Real, Standard_Real, gp_Pnt &, gp_Vec &, gp_Vec &) const override {
    throw Standard_Failure("raised");
  }
  void D2(Standard_Real, Standard_Real, gp_Pnt &, gp_Vec &, gp_Vec &, gp_Vec &, gp_Vec &,
          gp_Vec &) const override {
    throw Standard_Failure("raised");
  }
};

class RaisingLine2d : public Geom2d_Line {
 public:
  RaisingLine2d() : Geom2d_Line(gp_Pnt2d(), gp_Dir2d(1, 0)) {}
  void D0(Standard_Real, gp_Pnt2d &) const override { throw Standard_Failure("raised"); }
  gp_Vec2d DN(Standard_Real, Standard_Integer) const override { throw Standard_Failure("raised"); }
};

TEST(DemoCadModel, RaisingEvaluationReturnsMinusOne) {
  Handle(Geom_Surface) plane = new RaisingPlane;
  Handle(Geom2d_Curve) line = new RaisingLine2d;
  const double uv[2] = {0.5, 0.5};
  double a[3], b[3], c[3];
  EXPECT_EQ(demo_eval_surface(uv, a, nullptr, nullptr, nullptr, nullptr, nullptr, plane.get()), -1);
  EXPECT_EQ(demo_eval_surface(uv, nullptr, a, b, nullptr, nullptr, nullptr, plane.get()), -1);
  EXPECT_EQ(demo_eval_surface(uv, nullptr, nullptr, nullptr, a, b, c, plane.get()), -1);
  EXPECT_EQ(demo_eval_pcurve(0.5, a, nullptr, nullptr, line.get()), -1);
  EXPECT_EQ(demo_eval_pcurve(0.5, nullptr, a, nullptr, line.get()), -1);
  // A sound evaluation afterwards still works.
  Handle(Geom_Surface) sound = new Geom_Plane(gp_Pln());
  EXPECT_EQ(demo_eval_surface(uv, a, nullptr, nullptr, nullptr, nullptr, nullptr, sound.get()), 0);
  EXPECT_EQ(a[0] + a[1], 1.0);
  EXPECT_EQ(demo_eval_surface(uv, a, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), -1);
}

// A bicubic spline of several spans, evaluated through its span caches: the
// same points and derivatives as the surface's own, in any order of spans.
TEST(DemoCadModel, CachedSplineEvaluationAgreesWithTheSurface) {
  // 9 by 6 spans, more than the caches keep; points on knots and off the
  // parameter range among them.
  TColgp_Array2OfPnt poles(1, 12, 1, 9);
  for (int i = 1; i <= 12; ++i)
    for (int j = 1; j <= 9; ++j) poles(i, j) = gp_Pnt(i, j, std::sin(i * 0.7) * std::cos(j * 1.3));
  TColStd_Array1OfReal uknots(1, 10), vknots(1, 7);
  TColStd_Array1OfInteger umults(1, 10), vmults(1, 7);
  for (int k = 1; k <= 10; ++k) uknots(k) = k - 1, umults(k) = k == 1 || k == 10 ? 4 : 1;
  for (int k = 1; k <= 7; ++k) vknots(k) = k - 1, vmults(k) = k == 1 || k == 7 ? 4 : 1;
  Handle(Geom_BSplineSurface) spline = new Geom_BSplineSurface(poles, uknots, vknots, umults, vmults, 3, 3);
  Handle(demo_span_caches) cached = new demo_span_caches(spline);
  std::mt19937 random(7);
  std::uniform_real_distribution<double> u(-0.1, 9.1), v(-0.1, 6.1);
  for (int n = 0; n < 400; ++n) {
    double uv[2] = {u(random), v(random)};
    if (n % 5 == 0) uv[0] = std::round(uv[0]);
    if (n % 7 == 0) uv[1] = std::round(uv[1]);
    double p[7][3], q[7][3];
    ASSERT_EQ(demo_eval_surface(uv, p[0], p[1], p[2], p[3], p[4], p[5], spline.get()), 0);
    ASSERT_EQ(demo_eval_cached_surface(uv, q[0], q[1], q[2], q[3], q[4], q[5], cached.get()), 0);
    for (int d = 0; d < 6; ++d)
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[d][k], q[d][k], 1e-9) << n << " " << d;
    ASSERT_EQ(demo_eval_cached_surface(uv, q[6], nullptr, nullptr, nullptr, nullptr, nullptr, cached.get()), 0);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[0][k], q[6][k], 1e-9);
  }
  const double uv[2] = {0.5, 0.5};
  double a[3];
  EXPECT_EQ(demo_eval_cached_surface(uv, a, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(demo_eval_cached_surface(nullptr, a, nullptr, nullptr, nullptr, nullptr, nullptr, cached.get()), -1);
}

TEST(DemoCadModel, EveryAllocationFailureIsReported) {
  const TopoDS_Shape cylinder = demo_sample_cylinder();
  quorvane_context_t *context = nullptr;
  const int failures = qv_test::for_each_allocation_failure(
      [&] {
        g_demo_options.import_3d_curve = 1;
        g_demo_options.import_wire = 1;
        context = quorvane_context_new();
        if (!context) return;
        quorvane_cad_t *cad = nullptr;
        const int status = demo_build_cad_model(cylinder, context, &cad);
        if (qv_test::allocation_failed()) {
          EXPECT_EQ(status, -5);
          EXPECT_EQ(cad, nullptr);
        } else {
          EXPECT_EQ(status, 0);
        }
      },
      [&] {
        quorvane_context_delete(context);
        context = nullptr;
      });
  EXPECT_GT(failures, 10);
}

// A whole quiet run meshes the model; everything built for it is freed.
TEST(DemoCadModel, MeshRunReleasesEverything) {
  ASSERT_EQ(demo_write_cad_file(demo_sample_torus(), "torus.step", 3), 0);
  demo_init_options(&g_demo_options, 0, nullptr);
  g_demo_options.input_name = "torus.step";
  g_demo_options.verbose = 0;
  g_demo_options.global_physical_size = "1";  // coarse: the runs only need to end
  const long before = qv_test::live_blocks();
  qv_test::OutputCapture capture;
  EXPECT_EQ(demo_import_and_mesh("torus.step", 3), 0);
  // Quiet: the final line alone.
  EXPECT_TRUE(std::regex_match(capture.finish(), std::regex("Wrote torus.step_plexura.mesh: [0-9]+ triangles\n")));
  EXPECT_EQ(qv_test::live_blocks(), before);
  std::remove("torus.step_plexura.mesh");  // the second run names the same output
  EXPECT_EQ(demo_mesh_cad_shape(demo_sample_holed_box()), 0);
  EXPECT_EQ(qv_test::live_blocks(), before);
}

TEST(DemoCadModel, VersionLineNamesTheRelease) {
  EXPECT_EQ(std::string(demo_occ_version_line()), "Open CASCADE " OCC_VERSION_COMPLETE);
}

}  // namespace

namespace {

// Faces that two or more solids of the shape hold, and the solids' count.
std::pair<int, int> shared_faces(const TopoDS_Shape &shape) {
  std::map<const void *, int> uses;
  int solids = 0;
  for (TopExp_Explorer it(shape, TopAbs_SOLID); it.More(); it.Next(), ++solids) {
    TopTools_IndexedMapOfShape faces;
    TopExp::MapShapes(it.Current(), TopAbs_FACE, faces);
    for (int i = 1; i <= faces.Extent(); ++i) ++uses[faces(i).TShape().get()];
  }
  int shared = 0;
  for (const auto &[face, n] : uses) shared += n > 1;
  return {shared, solids};
}

}  // namespace

// Solids touching along faces come back one for one, holding their contact
// as one face; one solid, solids apart and solids sharing volume come back
// as they were.
TEST(DemoCadImprint, TouchingSolidsShareTheirContact) {
  struct expect {
    const char *sample;
    bool fused;
    int shared;
    double tolerance = 0.0;
  };
  // Solids the file keeps closer than its tolerance touch: fused within it,
  // apart without.
  for (const auto &[sample, fused, shared, tolerance] :
       {expect{"touching_boxes", true, 1}, expect{"offset_boxes", true, 1}, expect{"cylinder_on_box", true, 1},
        expect{"overlapping_boxes", false, 0}, expect{"box", false, 0}, expect{"box_and_sheet", false, 0},
        expect{"near_boxes", true, 1, 2e-6}, expect{"near_boxes", false, 0}, expect{"stacked_parts", true, 3, 1e-6},
        expect{"pins_and_pads", true, 18, 1e-7}, expect{"pin_in_groove", true, 4, 1e-7}}) {
    SCOPED_TRACE(std::string(sample) + " " + std::to_string(tolerance));
    const TopoDS_Shape in = demo_sample_by_name(sample);
    ASSERT_FALSE(in.IsNull());
    const int solids_in = shared_faces(in).second;
    const TopoDS_Shape out = demo_imprint_touching_solids(in, 30.0, tolerance);
    EXPECT_EQ(!out.IsSame(in), fused);
    const auto [shared_out, solids_out] = shared_faces(out);
    EXPECT_EQ(shared_out, shared);
    EXPECT_EQ(solids_out, solids_in);
  }
}

// A marker sunk into a body beside pins in its pockets and pads on it: the
// overlap leaves the marker as read and every other contact shared, the
// same faces as the part without its marker.
TEST(DemoCadImprint, AnOverlapLeavesTheOtherContactsFused) {
  const TopoDS_Shape in = demo_sample_by_name("pins_and_marker");
  ASSERT_FALSE(in.IsNull());
  const TopoDS_Shape out = demo_imprint_touching_solids(in, 30.0, 1e-7);
  std::vector<TopoDS_Shape> after;
  for (TopExp_Explorer it(out, TopAbs_SOLID); it.More(); it.Next()) after.push_back(it.Current());
  ASSERT_EQ(after.size(), 8u);
  // The marker keeps its three faces, cut by nothing.
  TopTools_IndexedMapOfShape marker;
  TopExp::MapShapes(after[7], TopAbs_FACE, marker);
  EXPECT_EQ(marker.Extent(), 3);
  EXPECT_EQ(shared_faces(out).first, 18);

  // A cap on the marker: the marker, left out of the fuse, still shares
  // its contact with the cap, which touches nothing else.
  BRep_Builder builder;
  TopoDS_Compound capped;
  builder.MakeCompound(capped);
  builder.Add(capped, BRepPrimAPI_MakeBox(10.0, 10.0, 2.0).Shape());
  builder.Add(capped, BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(5, 5, 1.5), gp::DZ()), 1.0, 1.0).Shape());
  builder.Add(capped, BRepPrimAPI_MakeBox(gp_Pnt(4.5, 4.5, 2.5), gp_Pnt(5.5, 5.5, 3.0)).Shape());
  const auto [shared, solids] = shared_faces(demo_imprint_touching_solids(capped, 30.0));
  EXPECT_EQ(solids, 3);
  EXPECT_EQ(shared, 1);
}

// The fuse hands back every pair of solids sharing volume with what the
// pair holds in common: pins sunk into a body, reeds a tube holds whole,
// two boxes pushed into each other (the shape then as read); solids that
// only touch, or a lone solid, none.
TEST(DemoCadImprint, TheFuseNamesEveryPairSharingVolume) {
  struct expect {
    const char *sample;
    bool same;  // the shape comes back as read
    std::vector<std::pair<int, int>> pairs;
    std::vector<double> volumes;
  };
  std::vector<std::pair<int, int>> pins;
  for (int k = 1; k <= 12; ++k) pins.emplace_back(0, k);
  for (const expect &e : {expect{"transformer", false, pins, std::vector<double>(12, 0.25 * M_PI)},
                          expect{"reed_switch", false, {{0, 2}, {0, 3}, {1, 3}, {2, 3}}, {-1, 0.16, 0.14, 0.02 * M_PI}},
                          expect{"overlapping_boxes", true, {{0, 1}}, {125}}, expect{"touching_boxes", false, {}, {}},
                          expect{"box", true, {}, {}}}) {
    SCOPED_TRACE(e.sample);
    const TopoDS_Shape in = demo_sample_by_name(e.sample);
    demo_fuse_facts facts;
    const TopoDS_Shape out = demo_imprint_touching_solids(in, 30.0, 1e-7, &facts);
    EXPECT_EQ(out.IsSame(in), e.same);
    ASSERT_TRUE(facts.known);
    ASSERT_EQ(facts.pairs.size(), e.pairs.size());
    std::vector<TopoDS_Shape> solids;
    for (TopExp_Explorer it(in, TopAbs_SOLID); it.More(); it.Next()) solids.push_back(it.Current());
    EXPECT_EQ(facts.solids, static_cast<int>(solids.size()));
    for (std::size_t k = 0; k < e.pairs.size(); ++k) {
      const demo_shared_volume &v = facts.pairs[k];
      EXPECT_EQ(std::pair(v.a, v.b), e.pairs[k]);
      // As Open CASCADE's common of the two solids as read.
      BRepAlgoAPI_Common common(solids[static_cast<std::size_t>(e.pairs[k].first)],
                                solids[static_cast<std::size_t>(e.pairs[k].second)]);
      GProp_GProps props;
      BRepGProp::VolumeProperties(common.Shape(), props);
      EXPECT_NEAR(v.volume, props.Mass(), 1e-6 * props.Mass());
      if (e.volumes[k] > 0) {
        EXPECT_NEAR(v.volume, e.volumes[k], 1e-6 * e.volumes[k]);
      }
      EXPECT_NEAR(v.centre[0], props.CentreOfMass().X(), 1e-6);
      EXPECT_GT(v.area, 0);
    }
  }
}

// The screen before the fuse: solids sharing volume are told by a vertex, or
// for two plates crossing like a plus sign (no corner of one inside the
// other) by a face's middle; touching solids never are.
TEST(DemoCadImprint, ScreenTellsSolidsThatSurelyOverlap) {
  struct expect {
    const char *sample;
    bool overlap;
  };
  for (const auto &[sample, overlap] : {expect{"overlapping_boxes", true}, expect{"touching_boxes", false},
                                        expect{"offset_boxes", false}, expect{"cylinder_on_box", false},
                                        expect{"box", false}}) {
    SCOPED_TRACE(sample);
    EXPECT_EQ(demo_solids_surely_overlap(demo_sample_by_name(sample)), overlap);
  }
  BRep_Builder builder;
  TopoDS_Compound plus;
  builder.MakeCompound(plus);
  builder.Add(plus, BRepPrimAPI_MakeBox(gp_Pnt(0, 3, 0), gp_Pnt(10, 7, 1)).Shape());
  builder.Add(plus, BRepPrimAPI_MakeBox(gp_Pnt(3, 0, 0), gp_Pnt(7, 10, 1)).Shape());
  EXPECT_TRUE(demo_solids_surely_overlap(plus));
  EXPECT_TRUE(demo_imprint_touching_solids(plus, 30.0).IsSame(plus));
}

// The clearance between solids, as the overlap report asks it: touching and
// overlapping solids give 0, solids apart their distance.
TEST(DemoCadImprint, SolidsTellTheirClearance) {
  struct expect {
    const char *sample;
    double gap;
  };
  for (const auto &[sample, gap] : {expect{"touching_boxes", 0.0}, expect{"overlapping_boxes", 0.0}}) {
    SCOPED_TRACE(sample);
    demo_solid_faces solids;
    ASSERT_EQ(demo_solids_of_shape(demo_sample_by_name(sample), &solids), 0);
    ASSERT_TRUE(static_cast<bool>(solids.gap));
    EXPECT_EQ(solids.gap(0, 1), gap);
  }
  // Faces of two solids meet or not: the face x = 10 of the first of the
  // touching boxes meets the second box's face x = 10, its face x = 0 does not.
  {
    const TopoDS_Shape shape = demo_sample_by_name("touching_boxes");
    demo_solid_faces solids;
    ASSERT_EQ(demo_solids_of_shape(shape, &solids), 0);
    ASSERT_TRUE(static_cast<bool>(solids.faces_meet));
    TopTools_IndexedMapOfShape faces;
    for (TopExp_Explorer it(shape, TopAbs_FACE); it.More(); it.Next()) faces.Add(it.Current());
    auto at_x = [&](int solid, double x) {
      for (int k = solids.start[solid]; k < solids.start[solid + 1]; ++k) {
        Bnd_Box box;
        BRepBndLib::Add(faces(solids.tags[k]), box);
        double x0, y0, z0, x1, y1, z1;
        box.Get(x0, y0, z0, x1, y1, z1);
        if (std::fabs(x0 - x) < 1e-3 && std::fabs(x1 - x) < 1e-3) return solids.tags[k];
      }
      return 0;
    };
    ASSERT_GT(at_x(0, 10), 0);
    ASSERT_GT(at_x(0, 0), 0);
    EXPECT_TRUE(solids.faces_meet(0, 1, at_x(0, 10), at_x(1, 10)));
    EXPECT_FALSE(solids.faces_meet(0, 1, at_x(0, 0), at_x(1, 10)));
    EXPECT_FALSE(solids.faces_meet(0, 1, faces.Extent() + 1, at_x(1, 10)));
  }
  // The box and a copy moved 0.05 beyond its face x = 10.
  BRep_Builder builder;
  TopoDS_Compound apart;
  builder.MakeCompound(apart);
  const TopoDS_Shape box = demo_sample_box();
  gp_Trsf shift;
  shift.SetTranslation(gp_Vec(10.05, 0, 0));
  builder.Add(apart, box);
  builder.Add(apart, box.Moved(TopLoc_Location(shift)));
  demo_solid_faces solids;
  ASSERT_EQ(demo_solids_of_shape(apart, &solids), 0);
  ASSERT_TRUE(static_cast<bool>(solids.gap));
  EXPECT_NEAR(solids.gap(0, 1), 0.05, 1e-9);
  demo_solid_faces one;
  ASSERT_EQ(demo_solids_of_shape(box, &one), 0);
  EXPECT_FALSE(static_cast<bool>(one.gap));
}

// A sheet beside touching solids stays in the result; a fuse past its time
// limit leaves the shape as read, with a warning.
TEST(DemoCadImprint, KeepsWhatIsNotSolidAndStopsAtItsTimeLimit) {
  BRep_Builder builder;
  TopoDS_Compound both;
  builder.MakeCompound(both);
  builder.Add(both, demo_sample_offset_boxes());
  for (TopExp_Explorer it(demo_sample_box_and_sheet(), TopAbs_FACE, TopAbs_SHELL); it.More(); it.Next())
    builder.Add(both, it.Current());
  auto faces = [](const TopoDS_Shape &s) {
    TopTools_IndexedMapOfShape m;
    TopExp::MapShapes(s, TopAbs_FACE, m);
    return m.Extent();
  };
  const TopoDS_Shape out = demo_imprint_touching_solids(both, 30.0);
  ASSERT_FALSE(out.IsSame(both));
  // Each box's face at x = 10 split in two, the contact held by both, the
  // sheet kept: 7 + 7 - 1 + 1.
  EXPECT_EQ(faces(out), 14);

  testing::internal::CaptureStderr();
  const TopoDS_Shape late = demo_imprint_touching_solids(demo_sample_offset_boxes(), 0.0);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(shared_faces(late).first, 0);
  EXPECT_NE(said.find("Warning : touching solids not fused (time limit)"), std::string::npos) << said;
}
