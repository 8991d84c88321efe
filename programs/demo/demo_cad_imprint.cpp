#include "programs/demo/demo_cad_imprint.h"

#include <BOPAlgo_Builder.hxx>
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
#include <TopoDS_Compound.hxx>
#include <chrono>
#include <cstdio>
#include <vector>

#include "programs/demo/demo_child_shape.h"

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

void warn(const char *why) {
  std::printf("Warning : touching solids not fused (%s): their contacts are meshed per solid\n", why);
  std::fflush(stdout);
}

// The child's work: the fused solids in their order and the rest beside
// them, or a null shape (declined: the shape stays as read) when the fuse
// fails, stops at its time limit or finds common volume.
TopoDS_Shape fuse(const std::vector<TopoDS_Shape> &solids, const std::vector<TopoDS_Shape> &others,
                  double time_limit) {
  BOPAlgo_Builder builder;
  for (const TopoDS_Shape &s : solids) builder.AddArgument(s);
  builder.SetRunParallel(Standard_False);
  builder.SetNonDestructive(Standard_True);
  Handle(deadline_progress) progress = new deadline_progress(
      steady::now() + std::chrono::duration_cast<steady::duration>(std::chrono::duration<double>(time_limit)));
  builder.Perform(progress->Start());
  if (builder.HasErrors()) {
    warn(progress->UserBreak() ? "time limit" : "the fuse failed");
    return {};
  }
  // Each solid's image: touching solids keep one piece each; a solid cut in
  // pieces, or a piece that two solids share, means common volume.
  std::vector<TopoDS_Shape> images;
  TopTools_IndexedMapOfShape used;
  for (const TopoDS_Shape &s : solids) {
    TopoDS_Shape image = s;
    if (const TopTools_ListOfShape *pieces = builder.Images().Seek(s)) {
      if (pieces->Extent() != 1) return {};
      image = pieces->First();
    }
    if (image.ShapeType() != TopAbs_SOLID || !used.Add(image)) return {};
    images.push_back(image);
  }
  BRep_Builder make;
  TopoDS_Compound result;
  make.MakeCompound(result);
  for (const TopoDS_Shape &s : images) make.Add(result, s);
  for (const TopoDS_Shape &s : others) make.Add(result, s);
  return result;
}

TopoDS_Shape imprint(const TopoDS_Shape &shape, double time_limit) {
  std::vector<TopoDS_Shape> solids;
  TopTools_IndexedMapOfShape seen;
  for (TopExp_Explorer it(shape, TopAbs_SOLID); it.More(); it.Next())
    if (seen.Add(it.Current())) solids.push_back(it.Current());
  if (solids.size() < 2) return shape;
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
  for (std::size_t i = 0; i < solids.size(); ++i) BRepBndLib::Add(solids[i], boxes[i]);
  if (!boxes_meet(boxes)) return shape;

  // The fuse itself runs in a child process: a fault or a hang inside Open
  // CASCADE leaves the shape as read.
  const demo_child_outcome out = demo_shape_from_child(
      [&] { return fuse(solids, others, time_limit); }, time_limit + kChildGrace, kMaxResultBytes);
  char why[64];
  switch (out.end) {
    case demo_child_end::shape:
      return out.shape;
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

TopoDS_Shape demo_imprint_touching_solids(const TopoDS_Shape &shape, double time_limit) noexcept {
  try {
    return imprint(shape, time_limit);
  } catch (...) {
    // Standard_Failure, memory, whatever Open CASCADE raises on bad CAD.
    try {
      warn("the fuse failed");
    } catch (...) {
    }
    return shape;
  }
}
