#include "programs/demo/demo_cad_import.h"

#include <BOPAlgo_Builder.hxx>
#include <BRepAdaptor_Surface.hxx>
#include <BRepBndLib.hxx>
#include <Bnd_Box.hxx>
#include <Precision.hxx>
#include <BRepAlgoAPI_Common.hxx>
#include <TopoDS_Compound.hxx>
#include <BRepExtrema_DistShapeShape.hxx>
#include <BRepGProp.hxx>
#include <GProp_GProps.hxx>
#include <BRepTools.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <Geom2d_Curve.hxx>
#include <Geom_Curve.hxx>
#include <GeomAdaptor_Surface.hxx>
#include <Geom_BSplineSurface.hxx>
#include <Geom_BezierSurface.hxx>
#include <Geom_Surface.hxx>
#include <ShapeFix_Edge.hxx>
#include <Standard_Failure.hxx>
#include <Standard_Version.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopTools_ListOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Vertex.hxx>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <vector>

#include "programs/demo/demo_cad_imprint.h"
#include "programs/demo/demo_child_shape.h"
#include "programs/demo/demo_occ_quiet.h"
#include "programs/demo/demo_options.h"
#include "programs/demo/demo_surface_run.h"
#include "quorvane/message.h"
#include "common/support/qv_memory.h"

namespace {

// Runs body and turns any exception into a status: memory -5, else -1.
template <class Body>
int guarded(Body &&body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc &) {
    return -5;
  } catch (...) {
    // Standard_Failure and whatever else Open CASCADE raises.
    return -1;
  }
}

void release_all(demo_handle_array &array) {
  for (int i = 0; i < array.count; ++i)
    if (array.items[i]->DecrementRefCounter() == 0) array.items[i]->Delete();
  quorvane_free(array.items);
  array = {};
}

// Keeps one reference on object; -5 when the array cannot grow.
int keep(demo_handle_array &array, Standard_Transient *object) {
  if (array.count == array.capacity) {
    int capacity = array.capacity ? 2 * array.capacity : 16;
    auto *items = qv::realloc_array(array.items, capacity);
    if (!items) return -5;
    array.items = items;
    array.capacity = capacity;
  }
  object->IncrementRefCounter();
  array.items[array.count++] = object;
  return 0;
}

void put(double out[3], const gp_XYZ &v) {
  if (!out) return;
  out[0] = v.X();
  out[1] = v.Y();
  out[2] = v.Z();
}

void put(double out[2], const gp_XY &v) {
  if (!out) return;
  out[0] = v.X();
  out[1] = v.Y();
}

class model_builder {
 public:
  model_builder(quorvane_context_t *context, quorvane_cad_t *cad, demo_cad_owner *owner)
      : context_(context), cad_(cad), owner_(owner) {}

  int build(bool import_wire, bool import_3d_curve) {
    for (TopExp_Explorer it(owner_->shape, TopAbs_FACE); it.More(); it.Next()) {
      const TopoDS_Face &face = TopoDS::Face(it.Current());
      if (faces_.Contains(face)) continue;
      const int id = faces_.Add(face);
      if (int status = named([&] { return add_face(face, id, import_3d_curve); }, "face", id)) return status;
    }
    if (!import_wire) return 0;
    for (TopExp_Explorer it(owner_->shape, TopAbs_EDGE, TopAbs_FACE); it.More(); it.Next()) {
      const TopoDS_Edge &edge = TopoDS::Edge(it.Current());
      // An edge met again (or already a face's) is not a second wire.
      if (edges_.Contains(edge)) continue;
      if (int status = named([&] { return add_wire(edge); }, "wire", edges_.Extent() + 1)) return status;
    }
    return 0;
  }

 private:
  int add_face(const TopoDS_Face &face, int id, bool import_3d_curve) {
    Handle(Geom_Surface) surface = BRep_Tool::Surface(face);
    if (surface.IsNull()) return missing("Face %d has no surface\n", id, 0);
    if (int status = keep(owner_->surfaces, surface.get())) return status;
    quorvane_cad_face_t *cad_face = nullptr;
    if (surface->IsKind(STANDARD_TYPE(Geom_BSplineSurface)) || surface->IsKind(STANDARD_TYPE(Geom_BezierSurface))) {
      // Evaluated through adaptors, which keep the polynomials of the
      // last spans: evaluating the poles anew for each point dominated the
      // face meshing of spline faces.
      Handle(demo_span_caches) cached;
      try {
        cached = new demo_span_caches(surface);
      } catch (...) {
        return -5;
      }
      if (int status = keep(owner_->surfaces, cached.get())) return status;
      cad_face = quorvane_cad_face_new(cad_, id, demo_eval_cached_surface, cached.get());
    } else {
      cad_face = quorvane_cad_face_new(cad_, id, demo_eval_surface, surface.get());
    }
    if (!cad_face) return -5;
    if (int status = quorvane_cad_face_set_tag(cad_face, id)) return status;
    if (int status =
            quorvane_cad_face_set_orientation(cad_face, face.Orientation() == TopAbs_FORWARD ? 1 : -1))
      return status;
    if (import_3d_curve) {
      double umin, umax, vmin, vmax;
      BRepTools::UVBounds(face, umin, umax, vmin, vmax);
      const double urange[2] = {umin, umax}, vrange[2] = {vmin, vmax};
      if (int status = quorvane_cad_face_set_surface_parametric_range(cad_face, urange, vrange))
        return status;
    }
    // The explorer hands each use of an edge with its orientation in this
    // face, so the two uses of a seam get their own curves.
    for (TopExp_Explorer it(face, TopAbs_EDGE); it.More(); it.Next())
      if (int status = add_face_edge(face, id, cad_face, TopoDS::Edge(it.Current()), import_3d_curve))
        return status;
    return 0;
  }

  int add_face_edge(const TopoDS_Face &face, int face_id, quorvane_cad_face_t *cad_face,
                    const TopoDS_Edge &edge, bool import_3d_curve) {
    const int id = edges_.Add(edge);
    double first = 0.0, last = 0.0;
    Handle(Geom2d_Curve) pcurve = BRep_Tool::CurveOnSurface(edge, face, first, last);
    if (pcurve.IsNull()) {
      ShapeFix_Edge fix;
      fix.FixAddPCurve(edge, face, BRep_Tool::IsClosed(edge, face));
      pcurve = BRep_Tool::CurveOnSurface(edge, face, first, last);
    }
    if (pcurve.IsNull()) return missing("Edge %d of face %d has no curve on the face\n", id, face_id);
    if (int status = keep(owner_->pcurves, pcurve.get())) return status;
    quorvane_cad_edge_t *cad_edge =
        quorvane_cad_edge_new(cad_face, id, first, last, demo_eval_pcurve, pcurve.get());
    if (!cad_edge) return -5;
    if (import_3d_curve) {
      double first3d = 0.0, last3d = 0.0;
      Handle(Geom_Curve) curve = BRep_Tool::Curve(edge, first3d, last3d);
      // Degenerate edges have none; the edge then keeps only its curve on the face.
      if (!curve.IsNull()) {
        if (int status = keep(owner_->curves3d, curve.get())) return status;
        if (int status = quorvane_cad_edge_set_curve3d(cad_edge, demo_eval_edge_curve3d, curve.get()))
          return status;
      }
    }
    if (int status = quorvane_cad_edge_set_tag(cad_edge, id)) return status;
    if (edge.Orientation() == TopAbs_INTERNAL)
      if (int status = quorvane_cad_edge_set_property(cad_edge, 1)) return status;
    int ends[2];
    if (int status = end_vertices(edge, ends)) return status;
    if (int status = quorvane_cad_edge_set_extremities(cad_edge, ends[0], ends[1])) return status;
    return quorvane_cad_edge_set_extremities_tag(cad_edge, ends[0], ends[1]);
  }

  int add_wire(const TopoDS_Edge &edge) {
    double first = 0.0, last = 0.0;
    Handle(Geom_Curve) curve = BRep_Tool::Curve(edge, first, last);
    // Nothing to evaluate: the edge is left out.
    if (curve.IsNull()) return 0;
    const int id = edges_.Add(edge);
    if (int status = keep(owner_->curves3d, curve.get())) return status;
    quorvane_cad_wire_t *wire =
        quorvane_cad_wire_new(cad_, id, first, last, demo_eval_wire_curve, curve.get());
    if (!wire) return -5;
    if (int status = quorvane_cad_wire_set_tag(wire, id)) return status;
    int ends[2];
    if (int status = end_vertices(edge, ends)) return status;
    if (int status = quorvane_cad_wire_set_extremities(wire, ends[0], ends[1])) return status;
    return quorvane_cad_wire_set_extremities_tag(wire, ends[0], ends[1]);
  }

  // Ids of the edge's end vertices, as stored (orientation ignored); the core
  // keeps the coordinates of a vertex's first creation. An open end is id 0.
  int end_vertices(const TopoDS_Edge &edge, int ids[2]) {
    const TopoDS_Vertex ends[2] = {TopExp::FirstVertex(edge, Standard_False),
                                   TopExp::LastVertex(edge, Standard_False)};
    for (int k = 0; k < 2; ++k) {
      ids[k] = 0;
      if (ends[k].IsNull()) continue;
      ids[k] = vertices_.Add(ends[k]);
      const gp_Pnt p = BRep_Tool::Pnt(ends[k]);
      const double xyz[3] = {p.X(), p.Y(), p.Z()};
      if (!quorvane_cad_vertex_new(cad_, ids[k], xyz)) return -5;
    }
    return 0;
  }

  // An Open CASCADE failure while describing one face or wire, named.
  template <class Body>
  int named(Body &&body, const char *what, int id) {
    try {
      return body();
    } catch (const std::bad_alloc &) {
      return -5;
    } catch (...) {
      char line[128];
      std::snprintf(line, sizeof line, "Open CASCADE failed on the geometry of %s %d\n", what, id);
      quorvane_context_send_message(context_, -1, line);
      return -1;
    }
  }

  int missing(const char *format, int a, int b) {
    char line[128];
    std::snprintf(line, sizeof line, format, a, b);
    quorvane_context_send_message(context_, -1, line);
    return -1;
  }

  quorvane_context_t *context_;
  quorvane_cad_t *cad_;
  demo_cad_owner *owner_;
  TopTools_IndexedMapOfShape faces_, edges_, vertices_;
};

}  // namespace

void demo_free_cad_owner(void *object) {
  auto *owner = static_cast<demo_cad_owner *>(object);
  if (!owner) return;
  release_all(owner->curves3d);
  release_all(owner->pcurves);
  release_all(owner->surfaces);
  qv::destroy(owner);
}

TopoDS_Shape demo_read_cad_file(const char *file_name, int file_type, bool *incomplete, double *uncertainty) {
  if (incomplete) *incomplete = false;
  if (uncertainty) *uncertainty = 0.0;
  const char *heading = nullptr;
  switch (file_type) {
    case demo_file_brep:
      heading = "Reading brep file\n";
      break;
    case demo_file_iges:
      heading = "Reading iges file\n";
      break;
    case demo_file_step:
      heading = "Reading step file\n";
      break;
    default:
      std::fputs("Unknown file type (try iges, igs, step).\n", stderr);
      return {};
  }
  if (g_demo_options.verbose != 0) std::fputs(heading, stdout);
  const TopoDS_Shape shape =
      file_name ? demo_read_in_child(file_name, file_type, incomplete, uncertainty) : TopoDS_Shape();
  if (shape.IsNull()) {
    std::fflush(stdout);
    std::fputs("Import operation failed\n", stderr);
    return {};
  }
  return shape;
}

int demo_import_and_mesh(const char *file_name, int file_type) {
  bool incomplete = false;
  double uncertainty = 0.0;
  TopoDS_Shape shape = demo_read_cad_file(file_name, file_type, &incomplete, &uncertainty);
  if (shape.IsNull()) return -1;
  const double tolerance = demo_model_tolerance(shape, uncertainty);
  // Past this the assembly is meshed as read, contacts per solid.
  constexpr double kImprintTimeLimit = 30.0;
  demo_fuse_facts facts;
  shape = demo_imprint_touching_solids(shape, kImprintTimeLimit, tolerance, &facts);
  if (demo_check_size_plan(shape) != 0) return -1;
  const int status = demo_mesh_cad_shape(shape, tolerance, &facts);
  // A file read with losses gives at best a warning.
  return incomplete && status == 0 ? 1 : status;
}

namespace {

// Seconds the common volume of two solids may take.
constexpr double kCommonSeconds = 20.0;

// The clearance between two solids: their distance, 0 when within their
// tolerances (touching) or when one holds part of the other, -1 when it
// cannot be had.
double solid_gap(const TopoDS_Shape &a, const TopoDS_Shape &b) noexcept {
  try {
    BRepExtrema_DistShapeShape distance(a, b);
    if (!distance.IsDone()) return -1.0;
    const double d = distance.Value();
    return d > demo_vertex_tolerance(a) + demo_vertex_tolerance(b) ? d : 0.0;
  } catch (...) {
    return -1.0;
  }
}

// Whether faces fa and fb come within the tolerances of solids a and b
// (then so do the solids: solid_gap gives 0); false when unknown.
bool faces_meet(const TopoDS_Shape &a, const TopoDS_Shape &b, const TopoDS_Shape &fa, const TopoDS_Shape &fb) noexcept {
  try {
    BRepExtrema_DistShapeShape distance(fa, fb);
    return distance.IsDone() && distance.Value() <= demo_vertex_tolerance(a) + demo_vertex_tolerance(b);
  } catch (...) {
    return false;
  }
}

// The solid's volume over the area of its curved faces (planes are meshed
// exactly and move no volume); 0 when it has none or Open CASCADE cannot
// tell. Its volume itself in cad_volume (0 when unknown).
double thickness_of(const TopoDS_Shape &solid, double *cad_volume) noexcept {
  *cad_volume = 0.0;
  try {
    GProp_GProps volume;
    BRepGProp::VolumeProperties(solid, volume);
    double curved = 0.0;
    for (TopExp_Explorer it(solid, TopAbs_FACE); it.More(); it.Next()) {
      if (BRepAdaptor_Surface(TopoDS::Face(it.Current()), Standard_False).GetType() == GeomAbs_Plane) continue;
      GProp_GProps area;
      BRepGProp::SurfaceProperties(it.Current(), area);
      curved += area.Mass();
    }
    const double v = std::fabs(volume.Mass());
    if (std::isfinite(v)) *cad_volume = v;
    return curved > 0 && std::isfinite(v / curved) ? v / curved : 0.0;
  } catch (...) {
    return 0.0;
  }
}

// What solids a and b share on their boundaries once the general fuse has
// split each where the other touches it: the area of the faces both
// images hold, the length of the edges, the count of the vertices (in the
// child of common_of).
std::vector<double> contact_of(const TopoDS_Shape &a, const TopoDS_Shape &b, double fuzzy) {
  BOPAlgo_Builder builder;
  builder.AddArgument(a);
  builder.AddArgument(b);
  builder.SetRunParallel(Standard_False);
  builder.SetNonDestructive(Standard_True);
  builder.SetFuzzyValue(fuzzy);
  builder.Perform();
  if (builder.HasErrors()) return {};
  const auto parts = [&](const TopoDS_Shape &s, TopAbs_ShapeEnum kind) {
    TopTools_IndexedMapOfShape found;
    if (const TopTools_ListOfShape *images = builder.Images().Seek(s))
      for (const TopoDS_Shape &p : *images) TopExp::MapShapes(p, kind, found);
    else
      TopExp::MapShapes(s, kind, found);
    return found;
  };
  double area = 0, length = 0;
  int points = 0;
  for (const TopAbs_ShapeEnum kind : {TopAbs_FACE, TopAbs_EDGE, TopAbs_VERTEX}) {
    const TopTools_IndexedMapOfShape of_a = parts(a, kind), of_b = parts(b, kind);
    for (int k = 1; k <= of_a.Extent(); ++k) {
      if (!of_b.Contains(of_a(k))) continue;
      GProp_GProps measure;
      if (kind == TopAbs_FACE) BRepGProp::SurfaceProperties(of_a(k), measure), area += measure.Mass();
      if (kind == TopAbs_EDGE) BRepGProp::LinearProperties(of_a(k), measure), length += measure.Mass();
      if (kind == TopAbs_VERTEX) ++points;
    }
  }
  return {area, length, static_cast<double>(points)};
}

// What solids a and b hold in common, and where faces fa and fb come
// closest. The boolean runs in a child process, as the fuse does: a fault
// or a hang inside it leaves the answer unknown. A common at the solids'
// tolerances that holds no solid is run again without them, as read.
demo_common common_of(const TopoDS_Shape &a, const TopoDS_Shape &b, const TopoDS_Shape &fa,
                      const TopoDS_Shape &fb) noexcept {
  demo_common c;
  try {
    const double fuzzy = demo_vertex_tolerance(a) + demo_vertex_tolerance(b);
    const demo_child_outcome out = demo_shape_from_child(
        [&] {
          BRep_Builder make;
          TopoDS_Compound solids;  // its solids only: faces or edges in common hold no volume
          make.MakeCompound(solids);
          bool failed = true;
          for (const double value : {fuzzy, 0.0}) {
            BRepAlgoAPI_Common common(a, b);
            common.SetFuzzyValue(value);
            common.SetRunParallel(Standard_False);
            common.Build();
            if (common.HasErrors()) continue;
            failed = false;
            bool any = false;
            for (TopExp_Explorer it(common.Shape(), TopAbs_SOLID); it.More(); it.Next())
              make.Add(solids, it.Current()), any = true;
            if (any || value == 0.0) break;
          }
          if (failed) demo_child_decline();
          demo_child_set_values(contact_of(a, b, fuzzy));
          return TopoDS_Shape(solids);
        },
        kCommonSeconds, std::size_t{1} << 28);
    if (out.end != demo_child_end::shape) return c;
    GProp_GProps volume, area;
    BRepGProp::VolumeProperties(out.shape, volume);
    BRepGProp::SurfaceProperties(out.shape, area);
    c.volume = std::fabs(volume.Mass());
    c.area = area.Mass();
    if (c.volume > 0) {
      const gp_Pnt centre = volume.CentreOfMass();
      c.centre[0] = centre.X(), c.centre[1] = centre.Y(), c.centre[2] = centre.Z();
    }
    // Where the crossing faces meet; else, when they do not, where the
    // solids do.
    const auto closest = [&](const TopoDS_Shape &x, const TopoDS_Shape &y) {
      BRepExtrema_DistShapeShape distance(x, y);
      if (!distance.IsDone() || distance.NbSolution() == 0 || distance.Value() > fuzzy) return false;
      const gp_Pnt p = distance.PointOnShape1(1), q = distance.PointOnShape2(1);
      c.place[0] = 0.5 * (p.X() + q.X()), c.place[1] = 0.5 * (p.Y() + q.Y()), c.place[2] = 0.5 * (p.Z() + q.Z());
      return true;
    };
    c.touch = (!fa.IsNull() && !fb.IsNull() && closest(fa, fb)) || closest(a, b);
    if (out.values.size() == 3) {
      c.contact_area = out.values[0];
      c.contact_length = out.values[1];
      c.contact_points = static_cast<int>(out.values[2]);
    }
    c.known = true;
  } catch (...) {
    c = {};
  }
  return c;
}

// The pre-processor's default sewing tolerance, a share of the model's
// diagonal (its sewing_tolerance 0.0005r).
constexpr double kDefaultSewingShare = 5e-4;
// Distance computations the scan below may spend (each one edge pair).
constexpr int kEdgePairBudget = 20000;

// The smallest distance above `above` and at most `below` between edges of
// two different solids: solids the CAD keeps that far apart, which the
// pre-processor's sewing would join. 0 when there is none (or the budget
// ran out before one was found).
double closest_edges_apart(const std::vector<TopoDS_Shape> &shapes, double above, double below) noexcept {
  try {
    struct item {
      TopoDS_Edge edge;
      int solid;
      Bnd_Box box;
    };
    std::vector<item> items;
    for (std::size_t s = 0; s < shapes.size(); ++s) {
      TopTools_IndexedMapOfShape edges;
      TopExp::MapShapes(shapes[s], TopAbs_EDGE, edges);
      for (int e = 1; e <= edges.Extent(); ++e) {
        const TopoDS_Edge &edge = TopoDS::Edge(edges(e));
        if (BRep_Tool::Degenerated(edge)) continue;
        Bnd_Box box;
        BRepBndLib::Add(edge, box);
        if (box.IsVoid()) continue;
        box.Enlarge(below);
        items.push_back({edge, static_cast<int>(s), box});
      }
    }
    // A sweep along x: each box against those that start before it ends.
    std::vector<double> start(items.size());
    std::vector<std::size_t> order(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
      double x0, y0, z0, x1, y1, z1;
      items[i].box.Get(x0, y0, z0, x1, y1, z1);
      start[i] = x0;
      order[i] = i;
    }
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return start[a] < start[b]; });
    double closest = 0;
    int budget = kEdgePairBudget;
    for (std::size_t i = 0; i < order.size() && budget > 0; ++i) {
      const item &a = items[order[i]];
      double x0, y0, z0, x1, y1, z1;
      a.box.Get(x0, y0, z0, x1, y1, z1);
      for (std::size_t j = i + 1; j < order.size() && start[order[j]] <= x1 && budget > 0; ++j) {
        const item &b = items[order[j]];
        if (a.solid == b.solid || a.edge.IsSame(b.edge) || a.box.IsOut(b.box)) continue;
        --budget;
        BRepExtrema_DistShapeShape distance(a.edge, b.edge);
        if (!distance.IsDone()) continue;
        const double d = distance.Value();
        if (d > above && d <= below && (closest == 0 || d < closest)) closest = d;
      }
    }
    return closest;
  } catch (...) {
    return 0;
  }
}

}  // namespace

int demo_solids_of_shape(const TopoDS_Shape &shape, demo_solid_faces *solids, const demo_fuse_facts *facts) {
  return guarded([&] {
    *solids = {};
    // The face ids of the model: the explorer's order, each face once.
    TopTools_IndexedMapOfShape faces;
    for (TopExp_Explorer it(shape, TopAbs_FACE); it.More(); it.Next()) faces.Add(it.Current());
    std::vector<TopoDS_Shape> shapes;
    for (TopExp_Explorer it(shape, TopAbs_SOLID); it.More(); it.Next()) {
      std::vector<int> tags;
      for (TopExp_Explorer f(it.Current(), TopAbs_FACE); f.More(); f.Next())
        if (const int id = faces.FindIndex(f.Current()); id > 0) tags.push_back(id);
      std::sort(tags.begin(), tags.end());
      tags.erase(std::unique(tags.begin(), tags.end()), tags.end());
      solids->add_solid(tags);
      double volume = 0.0;
      solids->thickness.push_back(thickness_of(it.Current(), &volume));
      solids->volumes.push_back(volume);
      shapes.push_back(it.Current());
    }
    solids->diagonal = demo_shape_diagonal(shape);
    solids->face_distance = [faces](int fa, int fb) {
      if (fa < 1 || fb < 1 || fa > faces.Extent() || fb > faces.Extent()) return -1.0;
      try {
        BRepExtrema_DistShapeShape distance(faces.FindKey(fa), faces.FindKey(fb));
        return distance.IsDone() ? distance.Value() : -1.0;
      } catch (...) {
        return -1.0;
      }
    };
    if (shapes.size() > 1) {
      solids->gap = [shapes](int a, int b) { return solid_gap(shapes[a], shapes[b]); };
      solids->faces_meet = [shapes, faces](int a, int b, int fa, int fb) {
        return fa <= faces.Extent() && fb <= faces.Extent() &&
               faces_meet(shapes[a], shapes[b], faces.FindKey(fa), faces.FindKey(fb));
      };
      solids->common = [shapes, faces](int a, int b, int fa, int fb) {
        const auto face = [&](int f) { return f >= 1 && f <= faces.Extent() ? faces.FindKey(f) : TopoDS_Shape(); };
        return common_of(shapes[a], shapes[b], face(fa), face(fb));
      };
    }
    // The fuse's pairs, numbered as the solids are here.
    if (facts && facts->known && facts->solids == static_cast<int>(shapes.size())) {
      for (const demo_shared_volume &v : facts->pairs) {
        demo_solid_faces::shared_pair p;
        p.a = v.a, p.b = v.b;
        p.common.known = true;
        p.common.volume = v.volume;
        p.common.area = v.area;
        for (int k = 0; k < 3; ++k) p.common.centre[k] = v.centre[k];
        solids->shared.push_back(p);
      }
    }
    return 0;
  });
}

namespace {

// The build's last error, which names the face or edge it stopped at: the
// run's own callback is only installed once the model is built.
struct build_error {
  char text[160] = "";
};

int keep_build_error(quorvane_message_t *message, void *user_data) {
  int code = 0;
  const char *text = nullptr;
  if (quorvane_message_get_number(message, &code) == 0 && code < 0 &&
      quorvane_message_get_description(message, &text) == 0 && text) {
    auto *error = static_cast<build_error *>(user_data);
    std::snprintf(error->text, sizeof error->text, "%s", text);
  }
  return 0;
}

}  // namespace

int demo_mesh_cad_shape(const TopoDS_Shape &shape, double tolerance, const demo_fuse_facts *facts) {
  quorvane_context_t *context = quorvane_context_new();
  if (!context) {
    demo_say("ERROR : not enough memory to describe the CAD model\n");
    return -5;
  }
  build_error error;
  quorvane_cad_t *cad = nullptr;
  demo_solid_faces solids;
  int status = quorvane_context_set_message_callback(context, keep_build_error, &error);
  if (status == 0) status = demo_solids_of_shape(shape, &solids, facts);
  solids.tolerance = tolerance;
  // The pre-processor sews edges within a share of the diagonal: solids the
  // CAD keeps apart by less than that, beyond the model's tolerance, would
  // come out joined. The sewing is held below their gap then.
  if (status == 0 && solids.count() > 1 && solids.diagonal > 0) {
    const double sewing = kDefaultSewingShare * solids.diagonal;
    std::vector<TopoDS_Shape> shapes;
    for (TopExp_Explorer it(shape, TopAbs_SOLID); it.More(); it.Next()) shapes.push_back(it.Current());
    const double gap = closest_edges_apart(shapes, std::max(tolerance, Precision::Confusion()), sewing);
    if (gap > 0) solids.sewing = std::max(tolerance, 0.5 * gap);
  }
  if (status == 0) status = demo_build_cad_model(shape, context, &cad);
  if (status != 0) {
    // A shape that reads may still hold geometry Open CASCADE fails on.
    if (!error.text[0])
      std::snprintf(error.text, sizeof error.text, "%s\n",
                    status == -5 ? "not enough memory" : "Open CASCADE failed on its geometry");
    demo_say("ERROR : the CAD model cannot be built: %s", error.text);
  }
  if (status == 0) {
    status = demo_run_surface_mesher(context, cad, nullptr, nullptr, nullptr, &solids);
    quorvane_cad_delete(cad);
  }
  // Also frees a model a failed build left behind.
  quorvane_context_delete(context);
  return status;
}

int demo_build_cad_model(const TopoDS_Shape &shape, quorvane_context_t *context, quorvane_cad_t **cad_out) {
  if (!context || !cad_out) return -1;
  quorvane_cad_t *cad = quorvane_cad_new(context);
  if (!cad) return -5;
  demo_cad_owner *owner = nullptr;
  int status = guarded([&] {
    owner = qv::create<demo_cad_owner>();
    if (!owner) return -5;
    owner->shape = shape;
    return 0;
  });
  if (status != 0) return status;
  if ((status = quorvane_cad_attach_object(cad, owner, demo_free_cad_owner)) != 0) {
    demo_free_cad_owner(owner);
    return status;
  }
  // From here the model owns the record; on failure both go with the context.
  status = guarded([&] {
    model_builder builder(context, cad, owner);
    return builder.build(g_demo_options.import_wire == 1, g_demo_options.import_3d_curve == 1);
  });
  if (status != 0) return status;
  *cad_out = cad;
  return 0;
}

namespace {
// One evaluation for a surface and for its caching adaptor: both answer
// Value, D1 and D2 alike.
template <class Surface>
int eval_surface(const Surface *s, const double uv[2], double xyz[3], double xyz_u[3], double xyz_v[3],
                 double xyz_uu[3], double xyz_uv[3], double xyz_vv[3]) {
  return guarded([&] {
    gp_Pnt p;
    if (xyz_uu || xyz_uv || xyz_vv) {
      gp_Vec du, dv, duu, dvv, duv;
      s->D2(uv[0], uv[1], p, du, dv, duu, dvv, duv);
      put(xyz_u, du.XYZ());
      put(xyz_v, dv.XYZ());
      put(xyz_uu, duu.XYZ());
      put(xyz_uv, duv.XYZ());
      put(xyz_vv, dvv.XYZ());
    } else if (xyz_u || xyz_v) {
      gp_Vec du, dv;
      s->D1(uv[0], uv[1], p, du, dv);
      put(xyz_u, du.XYZ());
      put(xyz_v, dv.XYZ());
    } else if (xyz) {
      p = s->Value(uv[0], uv[1]);
    }
    put(xyz, p.XYZ());
    return 0;
  });
}
}  // namespace

int demo_eval_surface(const double uv[2], double xyz[3], double xyz_u[3], double xyz_v[3], double xyz_uu[3],
                      double xyz_uv[3], double xyz_vv[3], void *surface) {
  if (!uv || !surface) return -1;
  return eval_surface(static_cast<const Geom_Surface *>(surface), uv, xyz, xyz_u, xyz_v, xyz_uu, xyz_uv, xyz_vv);
}

demo_span_caches::demo_span_caches(const Handle(Geom_Surface) &surface) {
  if (const auto *spline = dynamic_cast<const Geom_BSplineSurface *>(surface.get())) {
    for (int i = 2; i < spline->NbUKnots(); ++i) u_knots_.push_back(spline->UKnot(i));
    for (int i = 2; i < spline->NbVKnots(); ++i) v_knots_.push_back(spline->VKnot(i));
  }
  for (int k = 0; k < kSlots; ++k) {
    slots_[k] = new GeomAdaptor_Surface(surface);
    spans_[k][0] = spans_[k][1] = -1;
  }
}

const GeomAdaptor_Surface &demo_span_caches::adaptor_at(double u, double v) {
  // The span's numbers: knots below the parameter. An adaptor checks its
  // own span before using it, so a parameter beyond the range or a knot
  // met from either side only costs a rebuild.
  const int su = static_cast<int>(std::upper_bound(u_knots_.begin(), u_knots_.end(), u) - u_knots_.begin());
  const int sv = static_cast<int>(std::upper_bound(v_knots_.begin(), v_knots_.end(), v) - v_knots_.begin());
  for (int k = 0; k < kSlots; ++k)
    if (spans_[k][0] == su && spans_[k][1] == sv) return *slots_[k];
  const int k = next_;
  next_ = (next_ + 1) % kSlots;
  spans_[k][0] = su;
  spans_[k][1] = sv;
  return *slots_[k];
}

int demo_eval_cached_surface(const double uv[2], double xyz[3], double xyz_u[3], double xyz_v[3], double xyz_uu[3],
                             double xyz_uv[3], double xyz_vv[3], void *caches) {
  if (!uv || !caches) return -1;
  const GeomAdaptor_Surface &adaptor = static_cast<demo_span_caches *>(caches)->adaptor_at(uv[0], uv[1]);
  return eval_surface(&adaptor, uv, xyz, xyz_u, xyz_v, xyz_uu, xyz_uv, xyz_vv);
}

int demo_eval_pcurve(double t, double uv[2], double uv_t[2], double uv_tt[2], void *curve2d) {
  if (!curve2d) return -1;
  const auto *c = static_cast<const Geom2d_Curve *>(curve2d);
  return guarded([&] {
    if (uv) put(uv, c->Value(t).XY());
    if (uv_t) put(uv_t, c->DN(t, 1).XY());
    if (uv_tt) put(uv_tt, c->DN(t, 2).XY());
    return 0;
  });
}

int demo_eval_edge_curve3d(double t, double xyz[3], void *curve) {
  if (!curve) return -1;
  const auto *c = static_cast<const Geom_Curve *>(curve);
  return guarded([&] {
    if (xyz) put(xyz, c->Value(t).XYZ());
    return 0;
  });
}

int demo_eval_wire_curve(double t, double xyz[3], double xyz_t[3], double xyz_tt[3], void *curve) {
  if (!curve) return -1;
  const auto *c = static_cast<const Geom_Curve *>(curve);
  return guarded([&] {
    if (xyz) put(xyz, c->Value(t).XYZ());
    if (xyz_t) put(xyz_t, c->DN(t, 1).XYZ());
    if (xyz_tt) put(xyz_tt, c->DN(t, 2).XYZ());
    return 0;
  });
}

const char *demo_occ_version_line() { return "Open CASCADE " OCC_VERSION_COMPLETE; }
