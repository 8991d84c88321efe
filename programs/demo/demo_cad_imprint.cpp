#include "programs/demo/demo_cad_imprint.h"

#include <BOPAlgo_Builder.hxx>
#include <BRepClass3d_SolidClassifier.hxx>
#include <BRepExtrema_DistShapeShape.hxx>
#include <BRepGProp.hxx>
#include <GProp_GProps.hxx>
#include <BRepClass_FaceClassifier.hxx>
#include <BRepTools.hxx>
#include <BRep_Tool.hxx>
#include <Geom_Curve.hxx>
#include <Geom_Surface.hxx>
#include <BRepBndLib.hxx>
#include <BRep_Builder.hxx>
#include <Bnd_Box.hxx>
#include <Message_ProgressIndicator.hxx>
#include <Message_ProgressScope.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedDataMapOfShapeListOfShape.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Vertex.hxx>
#include <Precision.hxx>
#include <gp_Pnt2d.hxx>
#include <algorithm>
#include <TopoDS_Compound.hxx>
#include <chrono>
#include <cmath>
#include <utility>
#include <cstdio>
#include <optional>
#include <vector>

#include "programs/demo/demo_cad_import.h"
#include "programs/demo/demo_child_shape.h"
#include "programs/demo/demo_options.h"

namespace {

using steady = std::chrono::steady_clock;

// Seconds the child may run past the fuse's own time limit (its progress
// polls can be far apart) before it is killed.
constexpr double kChildGrace = 10.0;
// The fused shape in binary form: far more than any part the demo meshes.
constexpr std::size_t kMaxResultBytes = std::size_t{1} << 30;

// Asks the fuse to stop once the deadline has passed.
class deadline_progress : public Message_ProgressIndicator {
 public:
  explicit deadline_progress(steady::time_point deadline) : deadline_(deadline) {}
  Standard_Boolean UserBreak() override { return steady::now() > deadline_; }
  void Show(const Message_ProgressScope &, const Standard_Boolean) override {}

 private:
  steady::time_point deadline_;
};

bool boxes_meet(const std::vector<Bnd_Box> &boxes) {
  for (std::size_t i = 0; i < boxes.size(); ++i)
    for (std::size_t j = i + 1; j < boxes.size(); ++j)
      if (!boxes[i].IsOut(boxes[j])) return true;
  return false;
}

// Point classifications the overlap screen may spend before leaving the
// question to the fuse (each costs a ray through the solid's faces).
constexpr int kScreenClassifications = 400;

// Whether two of the solids surely share volume: a vertex of one lies inside
// another deeper than their tolerances. The fuse would find the common
// volume and be declined, the assembly meshed as read; the screen spares it
// (seconds on an assembly) for a few point classifications. False also when
// unsure: the fuse then decides.
bool surely_overlapping(const std::vector<TopoDS_Shape> &solids, const std::vector<Bnd_Box> &boxes, double fuzzy) {
  std::vector<double> tolerances(solids.size());
  for (std::size_t i = 0; i < solids.size(); ++i) tolerances[i] = demo_vertex_tolerance(solids[i]);
  // The probes of a solid: its vertices, then the middles of its edges and
  // of its faces' parameter ranges.
  std::vector<std::vector<gp_Pnt>> probes(solids.size());
  for (std::size_t i = 0; i < solids.size(); ++i) {
    TopTools_IndexedMapOfShape vertices, edges, faces;
    TopExp::MapShapes(solids[i], TopAbs_VERTEX, vertices);
    TopExp::MapShapes(solids[i], TopAbs_EDGE, edges);
    TopExp::MapShapes(solids[i], TopAbs_FACE, faces);
    for (int v = 1; v <= vertices.Extent(); ++v) probes[i].push_back(BRep_Tool::Pnt(TopoDS::Vertex(vertices(v))));
    for (int e = 1; e <= edges.Extent(); ++e) {
      double a = 0, b = 0;
      const Handle(Geom_Curve) c = BRep_Tool::Curve(TopoDS::Edge(edges(e)), a, b);
      if (!c.IsNull()) probes[i].push_back(c->Value(0.5 * (a + b)));
    }
    for (int f = 1; f <= faces.Extent(); ++f) {
      const TopoDS_Face &face = TopoDS::Face(faces(f));
      double u0, u1, v0, v1;
      BRepTools::UVBounds(face, u0, u1, v0, v1);
      // Only a middle on the face itself: the surface runs on past a
      // trimmed face, maybe into a neighbour it only touches.
      const gp_Pnt2d middle(0.5 * (u0 + u1), 0.5 * (v0 + v1));
      const Handle(Geom_Surface) surface = BRep_Tool::Surface(face);
      if (!surface.IsNull() && BRepClass_FaceClassifier(face, middle, 1e-9).State() == TopAbs_IN)
        probes[i].push_back(surface->Value(middle.X(), middle.Y()));
    }
  }
  int budget = kScreenClassifications;
  for (std::size_t j = 0; j < solids.size() && budget > 0; ++j) {
    BRepClass3d_SolidClassifier inside(solids[j]);
    // A solid turned inside out holds the point at infinity: no verdict.
    inside.PerformInfinitePoint(tolerances[j]);
    if (inside.State() != TopAbs_OUT) continue;
    for (std::size_t i = 0; i < solids.size() && budget > 0; ++i) {
      if (i == j || boxes[i].IsOut(boxes[j])) continue;
      const double tol = 10.0 * std::max({tolerances[i], tolerances[j], fuzzy}) + 1e-7;
      for (const gp_Pnt &p : probes[i]) {
        if (budget <= 0) break;
        if (boxes[j].IsOut(p)) continue;
        --budget;
        inside.Perform(p, tol);
        if (inside.State() == TopAbs_IN) return true;
      }
    }
  }
  return false;
}

void warn(const char *why) {
  demo_say("Warning : touching solids not fused (%s): their contacts are meshed per solid\n", why);
  std::fflush(stdout);
}

// One general fuse of the solids, at the fuzzy value (0: none), falling
// back to their own tolerances when it fails with it; false (after a
// warning) when it fails or stops at its time limit.
bool run_fuse(std::optional<BOPAlgo_Builder> &fresh, const std::vector<TopoDS_Shape> &solids,
              deadline_progress &progress, double &fuzzy) {
  for (;;) {
    BOPAlgo_Builder &builder = fresh.emplace();  // nothing of a run before
    for (const TopoDS_Shape &s : solids) builder.AddArgument(s);
    builder.SetRunParallel(Standard_False);
    builder.SetNonDestructive(Standard_True);
    builder.SetFuzzyValue(fuzzy > 0 ? fuzzy : 0.0);
    builder.Perform(progress.Start());
    if (!builder.HasErrors()) return true;
    if (progress.UserBreak()) {
      warn("time limit");
      return false;
    }
    if (fuzzy <= 0) {
      warn("the fuse failed");
      return false;
    }
    demo_say(
        "Warning : the fuse of touching solids within the CAD's tolerance (%.3g) failed: fused at the "
        "solids' own tolerances\n",
        fuzzy);
    std::fflush(stdout);
    fuzzy = 0;
  }
}

// Pairs (i, j) of the solids whose images share a piece: common volume.
std::vector<std::pair<int, int>> sharing_pairs(const BOPAlgo_Builder &builder, const std::vector<TopoDS_Shape> &solids) {
  std::vector<std::vector<TopoDS_Shape>> pieces(solids.size());
  for (std::size_t i = 0; i < solids.size(); ++i) {
    if (const TopTools_ListOfShape *images = builder.Images().Seek(solids[i]))
      for (const TopoDS_Shape &p : *images) pieces[i].push_back(p);
    else
      pieces[i].push_back(solids[i]);
  }
  std::vector<std::pair<int, int>> pairs;
  TopTools_IndexedMapOfShape all;
  std::vector<std::vector<int>> by_piece;
  for (std::size_t i = 0; i < solids.size(); ++i)
    for (const TopoDS_Shape &p : pieces[i]) {
      int k = all.FindIndex(p);
      if (k == 0) k = all.Add(p), by_piece.emplace_back();
      for (int other : by_piece[k - 1]) pairs.emplace_back(other, static_cast<int>(i));
      by_piece[k - 1].push_back(static_cast<int>(i));
    }
  std::sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  return pairs;
}

// What each pair of the fuse's arguments that share volume holds in
// common: the pieces both images hold, their volume, area and centre.
// Indices into the arguments.
std::vector<demo_shared_volume> shared_volumes(const BOPAlgo_Builder &builder, const std::vector<TopoDS_Shape> &solids,
                                               const std::vector<std::pair<int, int>> &pairs) {
  const auto pieces_of = [&](int i) {
    TopTools_IndexedMapOfShape pieces;
    if (const TopTools_ListOfShape *images = builder.Images().Seek(solids[static_cast<std::size_t>(i)]))
      for (const TopoDS_Shape &p : *images) pieces.Add(p);
    else
      pieces.Add(solids[static_cast<std::size_t>(i)]);
    return pieces;
  };
  std::vector<demo_shared_volume> shared;
  for (const auto &[a, b] : pairs) {
    const TopTools_IndexedMapOfShape of_a = pieces_of(a), of_b = pieces_of(b);
    demo_shared_volume v;
    v.a = a, v.b = b;
    double moment[3] = {0, 0, 0};
    for (int k = 1; k <= of_a.Extent(); ++k) {
      if (!of_b.Contains(of_a(k))) continue;
      GProp_GProps volume, area;
      BRepGProp::VolumeProperties(of_a(k), volume);
      BRepGProp::SurfaceProperties(of_a(k), area);
      const double m = std::fabs(volume.Mass());
      const gp_Pnt c = volume.CentreOfMass();
      v.volume += m;
      v.area += area.Mass();
      moment[0] += m * c.X(), moment[1] += m * c.Y(), moment[2] += m * c.Z();
    }
    if (v.volume > 0)
      for (int k = 0; k < 3; ++k) v.centre[k] = moment[k] / v.volume;
    shared.push_back(v);
  }
  return shared;
}

// The facts as numbers for the program: whether the solids came back
// fused (else the shape stays as read), the solids' count, then a, b,
// volume, area and centre of each pair.
constexpr std::size_t kFactHead = 2, kFactFields = 7;

std::vector<double> fact_values(bool fused, std::size_t solids, const std::vector<demo_shared_volume> &shared) {
  std::vector<double> values{fused ? 1.0 : 0.0, static_cast<double>(solids)};
  for (const demo_shared_volume &v : shared)
    values.insert(values.end(), {static_cast<double>(v.a), static_cast<double>(v.b), v.volume, v.area, v.centre[0],
                                 v.centre[1], v.centre[2]});
  return values;
}

bool read_facts(const std::vector<double> &values, demo_fuse_facts &facts) {
  if (values.size() < kFactHead || (values.size() - kFactHead) % kFactFields != 0) return false;
  const double n = values[1];
  if (!(n >= 0 && n < 1e9)) return false;
  facts.solids = static_cast<int>(n);
  for (std::size_t i = kFactHead; i < values.size(); i += kFactFields) {
    demo_shared_volume v;
    const double a = values[i], b = values[i + 1];
    if (!(a >= 0 && a < b && b < n)) return false;
    v.a = static_cast<int>(a), v.b = static_cast<int>(b);
    v.volume = values[i + 2], v.area = values[i + 3];
    for (int k = 0; k < 3; ++k) v.centre[k] = values[i + 4 + static_cast<std::size_t>(k)];
    facts.pairs.push_back(v);
  }
  facts.known = true;
  return true;
}

// The area of the faces of a shape.
double area_of(const TopoDS_Shape &shape) {
  GProp_GProps area;
  BRepGProp::SurfaceProperties(shape, area);
  return area.Mass();
}

// A solid left out of the fuse (it shares volume with another) may still
// touch others: it is fused with those it shares no volume with, alone.
// The fuse splits the partners' faces where it touches them, which may
// change faces or edges a partner holds with a solid outside the group
// (that contact is then meshed apart): it is kept when nothing outside
// changes, or when the contacts it makes hold more area than the faces it
// changes outside (a body's faces against its terminals before a lead's
// end on a terminal). A solid outside whose contact changed is then tried
// the same way with its own partners, once. images are the solids as fused
// so far, replaced where a fuse is kept.
void fuse_left_out(std::vector<TopoDS_Shape> &images, const std::vector<char> &left_out,
                   const std::vector<std::pair<int, int>> &overlapping, deadline_progress &progress, double fuzzy) {
  const auto overlap = [&](int a, int b) {
    return std::find(overlapping.begin(), overlapping.end(), std::pair{std::min(a, b), std::max(a, b)}) !=
           overlapping.end();
  };
  const int n = static_cast<int>(images.size());
  std::vector<int> work;
  std::vector<char> tried(images.size(), 0);
  for (int e = 0; e < n; ++e)
    if (left_out[e]) work.push_back(e), tried[e] = 1;
  for (std::size_t w = 0; w < work.size(); ++w) {
    const int e = work[w];
    if (progress.UserBreak()) break;
    Bnd_Box box;
    BRepBndLib::Add(images[e], box);
    box.Enlarge(fuzzy);
    std::vector<int> group = {e};
    for (int k = 0; k < n; ++k) {
      if (k == e || overlap(e, k)) continue;
      Bnd_Box other;
      BRepBndLib::Add(images[k], other);
      if (box.IsOut(other)) continue;
      BRepExtrema_DistShapeShape distance(images[e], images[k]);
      if (distance.IsDone() &&
          distance.Value() <= fuzzy + demo_vertex_tolerance(images[e]) + demo_vertex_tolerance(images[k]))
        group.push_back(k);
    }
    if (group.size() < 2) continue;
    // Two partners that share volume with each other stay as they are.
    bool clash = false;
    for (std::size_t i = 1; i < group.size(); ++i)
      for (std::size_t j = i + 1; j < group.size(); ++j) clash = clash || overlap(group[i], group[j]);
    if (clash) continue;
    BOPAlgo_Builder builder;
    std::vector<TopoDS_Shape> arguments;
    for (int k : group) arguments.push_back(images[k]), builder.AddArgument(images[k]);
    builder.SetRunParallel(Standard_False);
    builder.SetNonDestructive(Standard_True);
    builder.SetFuzzyValue(fuzzy > 0 ? fuzzy : 0.0);
    builder.Perform(progress.Start());
    if (builder.HasErrors() || !sharing_pairs(builder, arguments).empty()) continue;
    std::vector<TopoDS_Shape> fused(arguments);
    bool kept = true;
    for (std::size_t i = 0; i < arguments.size() && kept; ++i)
      if (const TopTools_ListOfShape *pieces = builder.Images().Seek(arguments[i])) {
        kept = pieces->Extent() == 1 && pieces->First().ShapeType() == TopAbs_SOLID;
        if (kept) fused[i] = pieces->First();
      }
    if (!kept) continue;
    // What changes outside the group: per solid there, whether a face or
    // edge it holds with a partner changes, and the area of such faces.
    std::vector<int> broken;
    double lost = 0;
    for (int k = 0; k < n; ++k) {
      if (std::find(group.begin(), group.end(), k) != group.end()) continue;
      TopTools_IndexedMapOfShape outside;
      TopExp::MapShapes(images[k], TopAbs_FACE, outside);
      TopExp::MapShapes(images[k], TopAbs_EDGE, outside);
      bool changed = false;
      for (std::size_t i = 1; i < arguments.size(); ++i) {
        TopTools_IndexedMapOfShape held;
        TopExp::MapShapes(arguments[i], TopAbs_FACE, held);
        TopExp::MapShapes(arguments[i], TopAbs_EDGE, held);
        for (int h = 1; h <= held.Extent(); ++h)
          if (outside.Contains(held(h)) && (builder.IsDeleted(held(h)) || !builder.Modified(held(h)).IsEmpty())) {
            changed = true;
            if (held(h).ShapeType() == TopAbs_FACE) lost += area_of(held(h));
          }
      }
      if (changed) broken.push_back(k);
    }
    if (!broken.empty()) {
      // The contacts the fuse makes: the faces the left-out solid's image
      // shares with its partners'.
      TopTools_IndexedMapOfShape own;
      TopExp::MapShapes(fused[0], TopAbs_FACE, own);
      double made = 0;
      for (std::size_t i = 1; i < fused.size(); ++i)
        for (TopExp_Explorer f(fused[i], TopAbs_FACE); f.More(); f.Next())
          if (own.Contains(f.Current())) made += area_of(f.Current());
      if (!(made > lost)) continue;
    }
    for (std::size_t i = 0; i < group.size(); ++i) images[group[i]] = fused[i];
    for (int k : broken)
      if (!tried[k]) tried[k] = 1, work.push_back(k);
  }
}

// The child's work: the fused solids in their order and the rest beside
// them, or a null shape (declined: the shape stays as read) when the fuse
// fails or stops at its time limit. A fuzzy value above 0 makes faces that
// close touch. Solids sharing volume are no reason to give up the others'
// contacts: one solid of each such pair (the one in most of them, else the
// smaller) is left out and the rest fused again, so the overlap stays for
// the report and every contact elsewhere becomes a shared face.
bool by_pair(const demo_shared_volume &x, const demo_shared_volume &y) {
  return std::pair{x.a, x.b} < std::pair{y.a, y.b};
}

TopoDS_Shape fuse(const std::vector<TopoDS_Shape> &solids, const std::vector<TopoDS_Shape> &others,
                  double time_limit, double fuzzy) {
  Handle(deadline_progress) progress = new deadline_progress(
      steady::now() + std::chrono::duration_cast<steady::duration>(std::chrono::duration<double>(time_limit)));
  std::vector<char> left_out(solids.size(), 0);
  std::vector<int> taken;  // indices of the solids fused
  std::vector<std::pair<int, int>> overlapping;  // solids sharing volume, by index
  std::optional<BOPAlgo_Builder> fused;
  std::vector<demo_shared_volume> shared;  // by solid index, for the program
  for (;;) {
    taken.clear();
    std::vector<TopoDS_Shape> arguments;
    for (std::size_t i = 0; i < solids.size(); ++i)
      if (!left_out[i]) taken.push_back(static_cast<int>(i)), arguments.push_back(solids[i]);
    if (arguments.size() < 2) {
      // Nothing left to fuse: the shape stays as read (a token comes back
      // in its place), with what the fuse found.
      std::sort(shared.begin(), shared.end(), by_pair);
      demo_child_set_values(fact_values(false, solids.size(), shared));
      BRep_Builder make;
      TopoDS_Compound token;
      make.MakeCompound(token);
      return token;
    }
    if (!run_fuse(fused, arguments, *progress, fuzzy)) return {};
    const std::vector<std::pair<int, int>> pairs = sharing_pairs(*fused, arguments);
    if (pairs.empty()) break;
    for (demo_shared_volume v : shared_volumes(*fused, arguments, pairs)) {
      v.a = taken[static_cast<std::size_t>(v.a)], v.b = taken[static_cast<std::size_t>(v.b)];
      shared.push_back(v);
    }
    for (const auto &[a, b] : pairs) overlapping.emplace_back(taken[a], taken[b]);
    // A cover of the pairs: the solid in most of them first, the smaller
    // of two in as many.
    std::vector<char> covered(pairs.size(), 0);
    // Each solid's volume measured once, when a tie first asks for it.
    std::vector<double> volumes(arguments.size(), -1);
    const auto volume_of = [&](std::size_t k) {
      if (volumes[k] < 0) {
        GProp_GProps properties;
        BRepGProp::VolumeProperties(arguments[k], properties);
        volumes[k] = std::fabs(properties.Mass());
      }
      return volumes[k];
    };
    for (std::size_t left = pairs.size(); left > 0;) {
      std::vector<int> count(arguments.size(), 0);
      int pick = -1;
      for (std::size_t q = 0; q < pairs.size(); ++q)
        if (!covered[q]) {
          ++count[pairs[q].first], ++count[pairs[q].second];
          if (pick < 0) pick = pairs[q].first;
        }
      for (std::size_t k = 0; k < arguments.size(); ++k) {
        if (count[k] > count[pick]) pick = static_cast<int>(k);
        else if (count[k] == count[pick] && count[k] > 0 && k != static_cast<std::size_t>(pick) &&
                 volume_of(k) < volume_of(static_cast<std::size_t>(pick)))
          pick = static_cast<int>(k);
      }
      left_out[taken[pick]] = 1;
      for (std::size_t q = 0; q < pairs.size(); ++q)
        if (!covered[q] && (pairs[q].first == pick || pairs[q].second == pick)) covered[q] = 1, --left;
    }
  }
  const BOPAlgo_Builder &builder = *fused;
  // Each fused solid's image: one piece each, no common volume left.
  std::vector<TopoDS_Shape> images(solids);
  TopTools_IndexedMapOfShape used;
  for (std::size_t k = 0; k < taken.size(); ++k) {
    TopoDS_Shape image = solids[taken[k]];
    if (const TopTools_ListOfShape *pieces = builder.Images().Seek(image)) {
      if (pieces->Extent() != 1) return {};
      image = pieces->First();
    }
    if (image.ShapeType() != TopAbs_SOLID || !used.Add(image)) return {};
    images[taken[k]] = image;
  }
  fuse_left_out(images, left_out, overlapping, *progress, fuzzy);
  std::sort(shared.begin(), shared.end(), by_pair);
  demo_child_set_values(fact_values(true, solids.size(), shared));
  BRep_Builder make;
  TopoDS_Compound result;
  make.MakeCompound(result);
  for (const TopoDS_Shape &s : images) make.Add(result, s);
  for (const TopoDS_Shape &s : others) make.Add(result, s);
  return result;
}

TopoDS_Shape imprint(const TopoDS_Shape &shape, double time_limit, double fuzzy, demo_fuse_facts &facts) {
  std::vector<TopoDS_Shape> solids;
  TopTools_IndexedMapOfShape seen;
  int explored = 0;
  for (TopExp_Explorer it(shape, TopAbs_SOLID); it.More(); it.Next(), ++explored)
    if (seen.Add(it.Current())) solids.push_back(it.Current());
  // The facts number the solids as the explorer meets them: a solid met
  // twice leaves them unknown.
  const bool numbered = explored == static_cast<int>(solids.size());
  if (solids.size() < 2) {
    facts.known = numbered;
    facts.solids = explored;
    return shape;
  }
  // Everything outside the solids (sheets, free edges and vertices) is kept
  // as it is, beside the fused solids.
  std::vector<TopoDS_Shape> others;
  TopTools_IndexedMapOfShape in_solids;
  for (const TopoDS_Shape &s : solids) {
    TopExp::MapShapes(s, TopAbs_FACE, in_solids);
    TopExp::MapShapes(s, TopAbs_EDGE, in_solids);
    TopExp::MapShapes(s, TopAbs_VERTEX, in_solids);
  }
  TopTools_IndexedMapOfShape kept;
  for (TopAbs_ShapeEnum kind : {TopAbs_SHELL, TopAbs_FACE, TopAbs_WIRE, TopAbs_EDGE, TopAbs_VERTEX}) {
    const TopAbs_ShapeEnum above = kind == TopAbs_SHELL ? TopAbs_SOLID
                                   : kind == TopAbs_FACE ? TopAbs_SHELL
                                   : kind == TopAbs_WIRE ? TopAbs_FACE
                                   : kind == TopAbs_EDGE ? TopAbs_WIRE
                                                         : TopAbs_EDGE;
    for (TopExp_Explorer it(shape, kind, above); it.More(); it.Next())
      if (!in_solids.Contains(it.Current()) && kept.Add(it.Current())) others.push_back(it.Current());
  }
  std::vector<Bnd_Box> boxes(solids.size());
  for (std::size_t i = 0; i < solids.size(); ++i) {
    BRepBndLib::Add(solids[i], boxes[i]);
    // Solids a fuzzy value apart touch.
    if (fuzzy > 0) boxes[i].Enlarge(fuzzy);
  }
  if (!boxes_meet(boxes)) {
    // Solids whose boxes are apart share no volume.
    facts.known = numbered;
    facts.solids = explored;
    return shape;
  }

  // The fuse itself runs in a child process: a fault or a hang inside Open
  // CASCADE leaves the shape as read.
  const demo_child_outcome out = demo_shape_from_child(
      [&] { return fuse(solids, others, time_limit, fuzzy); }, time_limit + kChildGrace, kMaxResultBytes);
  char why[64];
  switch (out.end) {
    case demo_child_end::shape:
      if (numbered && !read_facts(out.values, facts)) facts = {};
      if (facts.known && facts.solids != explored) facts = {};
      // A token in place of the shape when the solids stay as read.
      return !out.values.empty() && out.values[0] == 0.0 ? shape : out.shape;
    case demo_child_end::declined:
      return shape;
    case demo_child_end::crashed:
      std::snprintf(why, sizeof why, "the fuse crashed, signal %d", out.code);
      break;
    case demo_child_end::timed_out:
      std::snprintf(why, sizeof why, "time limit");
      break;
    default:
      std::snprintf(why, sizeof why, "the fuse failed");
      break;
  }
  warn(why);
  return shape;
}

}  // namespace

double demo_vertex_tolerance(const TopoDS_Shape &shape) {
  double t = 0;
  for (TopExp_Explorer it(shape, TopAbs_VERTEX); it.More(); it.Next())
    t = std::max(t, BRep_Tool::Tolerance(TopoDS::Vertex(it.Current())));
  return t;
}

bool demo_solids_surely_overlap(const TopoDS_Shape &shape) noexcept {
  try {
    std::vector<TopoDS_Shape> solids;
    TopTools_IndexedMapOfShape seen;
    for (TopExp_Explorer it(shape, TopAbs_SOLID); it.More(); it.Next())
      if (seen.Add(it.Current())) solids.push_back(it.Current());
    std::vector<Bnd_Box> boxes(solids.size());
    for (std::size_t i = 0; i < solids.size(); ++i) BRepBndLib::Add(solids[i], boxes[i]);
    return surely_overlapping(solids, boxes, 0.0);
  } catch (...) {
    return false;
  }
}

double demo_model_tolerance(const TopoDS_Shape &shape, double uncertainty) noexcept {
  const double confusion = Precision::Confusion();
  if (!(uncertainty > confusion)) return confusion;
  // Bounded by the shape's size: far beyond any contact a file means.
  constexpr double kLargestShare = 1e-4;
  const double bound = kLargestShare * demo_shape_diagonal(shape);
  return std::max(confusion, std::min(uncertainty, bound));
}

TopoDS_Shape demo_imprint_touching_solids(const TopoDS_Shape &shape, double time_limit, double tolerance,
                                          demo_fuse_facts *facts) noexcept {
  demo_fuse_facts found;
  if (facts) *facts = {};
  try {
    // At the confusion distance the fuse's own tolerances already decide.
    TopoDS_Shape result = imprint(shape, time_limit, tolerance > Precision::Confusion() ? tolerance : 0.0, found);
    if (facts) *facts = std::move(found);
    return result;
  } catch (...) {
    // Standard_Failure, memory, whatever Open CASCADE raises on bad CAD.
    try {
      warn("the fuse failed");
    } catch (...) {
    }
    return shape;
  }
}
