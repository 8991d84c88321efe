#include "programs/demo/demo_cad_samples.h"

#include <BOPAlgo_Builder.hxx>
#include <BRepAlgoAPI_Cut.hxx>
#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakePolygon.hxx>
#include <BRepBuilderAPI_Transform.hxx>
#include <BRep_Builder.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCone.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <BRepPrimAPI_MakeTorus.hxx>
#include <BRepPrimAPI_MakePrism.hxx>
#include <BRepPrimAPI_MakeWedge.hxx>
#include <BRepTools.hxx>
#include <IGESControl_Writer.hxx>
#include <Interface_Static.hxx>
#include <STEPControl_Writer.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Shell.hxx>
#include <TopoDS_Solid.hxx>
#include <TopTools_ListOfShape.hxx>
#include <ShapeUpgrade_UnifySameDomain.hxx>
#include <algorithm>
#include <cstring>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <gp_Ax1.hxx>
#include <gp_Ax2.hxx>
#include <gp_Trsf.hxx>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "programs/demo/demo_occ_quiet.h"
#include "common/support/output_path.h"
#include "common/support/side_file.h"
#include "programs/common/cli_options.h"

TopoDS_Shape demo_sample_box() { return BRepPrimAPI_MakeBox(10.0, 20.0, 30.0).Shape(); }

TopoDS_Shape demo_sample_cylinder() { return BRepPrimAPI_MakeCylinder(5.0, 10.0).Shape(); }

TopoDS_Shape demo_sample_torus() { return BRepPrimAPI_MakeTorus(10.0, 3.0).Shape(); }

TopoDS_Shape demo_sample_holed_box() {
  TopoDS_Shape box = BRepPrimAPI_MakeBox(20.0, 20.0, 10.0).Shape();
  // Taller than the box so the cut leaves no sliver faces at the caps.
  gp_Ax2 axis(gp_Pnt(10.0, 10.0, -1.0), gp::DZ());
  TopoDS_Shape tool = BRepPrimAPI_MakeCylinder(axis, 4.0, 12.0).Shape();
  BRepAlgoAPI_Cut cut(box, tool);
  return cut.IsDone() ? cut.Shape() : TopoDS_Shape();
}

namespace {

// Two shapes side by side in one compound.
TopoDS_Shape compound_of(const TopoDS_Shape &a, const TopoDS_Shape &b) {
  BRep_Builder builder;
  TopoDS_Compound both;
  builder.MakeCompound(both);
  builder.Add(both, a);
  builder.Add(both, b);
  return both;
}

}  // namespace

TopoDS_Shape demo_sample_touching_boxes() {
  return compound_of(BRepPrimAPI_MakeBox(10.0, 10.0, 10.0).Shape(),
                     BRepPrimAPI_MakeBox(gp_Pnt(10.0, 0.0, 0.0), 10.0, 10.0, 10.0).Shape());
}

TopoDS_Shape demo_sample_offset_boxes() {
  return compound_of(BRepPrimAPI_MakeBox(10.0, 10.0, 10.0).Shape(),
                     BRepPrimAPI_MakeBox(gp_Pnt(10.0, 4.0, 3.0), 6.0, 10.0, 4.0).Shape());
}

TopoDS_Shape demo_sample_cylinder_on_box() {
  gp_Ax2 axis(gp_Pnt(5.0, 5.0, 10.0), gp::DZ());
  return compound_of(BRepPrimAPI_MakeBox(10.0, 10.0, 10.0).Shape(),
                     BRepPrimAPI_MakeCylinder(axis, 3.0, 6.0).Shape());
}

TopoDS_Shape demo_sample_reversed_box() {
  BRep_Builder builder;
  TopoDS_Shell shell;
  builder.MakeShell(shell);
  int k = 0;
  for (TopExp_Explorer it(demo_sample_box(), TopAbs_FACE); it.More(); it.Next(), ++k)
    builder.Add(shell, k % 2 ? TopoDS::Face(it.Current()).Reversed() : it.Current());
  TopoDS_Solid solid;
  builder.MakeSolid(solid);
  builder.Add(solid, shell);
  return solid;
}

TopoDS_Shape demo_sample_thin_plate() { return BRepPrimAPI_MakeBox(10.0, 10.0, 0.02).Shape(); }

TopoDS_Shape demo_sample_overlapping_boxes() {
  return compound_of(BRepPrimAPI_MakeBox(10.0, 10.0, 10.0).Shape(),
                     BRepPrimAPI_MakeBox(gp_Pnt(5.0, 2.5, 2.5), 10.0, 5.0, 5.0).Shape());
}

TopoDS_Shape demo_sample_ball_in_socket() {
  const TopoDS_Shape cube = BRepPrimAPI_MakeBox(gp_Pnt(-15.0, -15.0, -15.0), 30.0, 30.0, 30.0).Shape();
  BRepAlgoAPI_Cut socket(cube, BRepPrimAPI_MakeSphere(10.05).Shape());
  if (!socket.IsDone()) return {};
  return compound_of(BRepPrimAPI_MakeSphere(10.0).Shape(), socket.Shape());
}

TopoDS_Shape demo_sample_box_and_sheet() {
  // One face of a box far away, on its own: a sheet with a border.
  TopExp_Explorer face(BRepPrimAPI_MakeBox(gp_Pnt(20.0, 0.0, 0.0), 10.0, 10.0, 10.0).Shape(), TopAbs_FACE);
  return compound_of(demo_sample_box(), face.Current());
}

TopoDS_Shape demo_sample_assembly() {
  BRep_Builder builder;
  TopoDS_Compound all;
  builder.MakeCompound(all);
  auto add = [&](const TopoDS_Shape &s) { builder.Add(all, s); };
  auto box = [](double x, double y, double z, double dx, double dy, double dz) {
    return BRepPrimAPI_MakeBox(gp_Pnt(x, y, z), dx, dy, dz).Shape();
  };
  auto cylinder = [](gp_Pnt base, gp_Dir axis, double r, double h) {
    return BRepPrimAPI_MakeCylinder(gp_Ax2(base, axis), r, h).Shape();
  };
  // A plate with parts standing on it: a block (with a block beside it and
  // one on top), a cylinder, a small cube, and a cube against its side.
  add(box(0, 0, 0, 100, 60, 10));
  add(box(10, 10, 10, 20, 20, 20));
  add(box(30, 10, 10, 10, 20, 20));
  add(box(15, 15, 30, 10, 10, 10));
  add(cylinder(gp_Pnt(60, 30, 10), gp::DZ(), 8, 25));
  add(box(90, 50, 10, 2, 2, 2));
  add(box(100, 0, 0, 3, 3, 3));
  // Apart: a long thin rod, a ball, a cone, a ring, a holed block, a lying
  // cylinder, a wedge and a few small parts.
  add(cylinder(gp_Pnt(-50, 80, 5), gp::DX(), 5, 200));
  add(BRepPrimAPI_MakeSphere(gp_Pnt(150, 30, 20), 10).Shape());
  add(BRepPrimAPI_MakeCone(gp_Ax2(gp_Pnt(130, -20, 0), gp::DZ()), 8, 3, 15).Shape());
  add(BRepPrimAPI_MakeTorus(gp_Ax2(gp_Pnt(40, -40, 5), gp::DZ()), 12, 3).Shape());
  {
    BRepAlgoAPI_Cut cut(box(-60, -60, 0, 20, 20, 10), cylinder(gp_Pnt(-50, -50, -1), gp::DZ(), 4, 12));
    add(cut.IsDone() ? cut.Shape() : TopoDS_Shape());
  }
  add(cylinder(gp_Pnt(170, -45, 3), gp::DY(), 3, 30));
  add(BRepPrimAPI_MakeWedge(gp_Ax2(gp_Pnt(250, 60, 0), gp::DZ()), 10, 5, 8, 4).Shape());
  add(cylinder(gp_Pnt(-20, -20, 0), gp::DZ(), 1, 3));
  add(BRepPrimAPI_MakeSphere(gp_Pnt(-20, 20, 5), 2.5).Shape());
  // A big block with a cylinder standing on it.
  add(box(200, 0, 0, 30, 30, 30));
  add(cylinder(gp_Pnt(215, 15, 30), gp::DZ(), 10, 20));
  return all;
}

TopoDS_Shape demo_sample_near_boxes() {
  return compound_of(BRepPrimAPI_MakeBox(10.0, 10.0, 10.0).Shape(),
                     BRepPrimAPI_MakeBox(gp_Pnt(10.0 + 2e-7, 0.0, 0.0), gp_Pnt(20.0, 10.0, 10.0)).Shape());
}

TopoDS_Shape demo_sample_pins_on_body() {
  BRep_Builder builder;
  TopoDS_Compound all;
  builder.MakeCompound(all);
  builder.Add(all, BRepPrimAPI_MakeBox(20.0, 12.0, 8.0).Shape());
  constexpr double kGap = 2.4e-7, kLength = 4.0;
  for (const double y : {1.5, 10.5})
    for (int i = 0; i < 6; ++i) {
      const double x = 2.0 + 3.2 * i;
      if (i == 0 || i == 5)
        builder.Add(all, BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(x, y, -kGap - kLength), gp::DZ()), 0.5, kLength).Shape());
      else
        builder.Add(all, BRepPrimAPI_MakeBox(gp_Pnt(x - 0.5, y - 0.5, -kGap - kLength), gp_Pnt(x + 0.5, y + 0.5, -kGap)).Shape());
    }
  return all;
}

TopoDS_Shape demo_sample_stacked_parts() {
  BRep_Builder builder;
  TopoDS_Compound all;
  builder.MakeCompound(all);
  builder.Add(all, BRepPrimAPI_MakeBox(20.0, 10.0, 2.0).Shape());
  builder.Add(all, BRepPrimAPI_MakeBox(gp_Pnt(1.0, 1.0, 2.0), gp_Pnt(6.0, 9.0, 5.0)).Shape());
  builder.Add(all, BRepPrimAPI_MakeBox(gp_Pnt(7.0, 1.0, 2.0 + 2e-7), gp_Pnt(12.0, 9.0, 5.0)).Shape());
  // Turned about the line x = 13 of its base: 2e-7 above the plate there,
  // 7e-7 at x = 19.
  const TopoDS_Shape box = BRepPrimAPI_MakeBox(gp_Pnt(13.0, 1.0, 2.0 + 2e-7), gp_Pnt(19.0, 9.0, 5.0)).Shape();
  gp_Trsf turn;
  turn.SetRotation(gp_Ax1(gp_Pnt(13.0, 0.0, 2.0 + 2e-7), -gp::DY()), 5e-7 / 6.0);
  builder.Add(all, BRepBuilderAPI_Transform(box, turn, Standard_True).Shape());
  return all;
}

TopoDS_Shape demo_sample_self_touching() {
  // Lower arm [0,10] x [-2,0], a column at x in [0,2] up to the upper arm
  // [0,10] x [6,8], and from the upper arm a finger down to (7.5, 4.9e-15).
  BRepBuilderAPI_MakePolygon profile;
  for (const auto &[x, y] : {std::pair{0.0, -2.0}, {10.0, -2.0}, {10.0, 0.0}, {2.0, 0.0}, {2.0, 6.0}, {7.0, 6.0},
                             {7.5, 4.9e-15}, {8.0, 6.0}, {10.0, 6.0}, {10.0, 8.0}, {0.0, 8.0}})
    profile.Add(gp_Pnt(x, y, 0.0));
  profile.Close();
  const TopoDS_Face face = BRepBuilderAPI_MakeFace(profile.Wire(), Standard_True);
  return BRepPrimAPI_MakePrism(face, gp_Vec(0.0, 0.0, 4.0)).Shape();
}

namespace {

TopoDS_Shape cut_of(const TopoDS_Shape &a, const TopoDS_Shape &b) {
  BRepAlgoAPI_Cut cut(a, b);
  return cut.IsDone() ? cut.Shape() : TopoDS_Shape();
}

// One solid of two that touch or overlap, its faces on one surface merged.
TopoDS_Shape fuse_of(const TopoDS_Shape &a, const TopoDS_Shape &b) {
  BRepAlgoAPI_Fuse fuse(a, b);
  if (!fuse.IsDone()) return {};
  ShapeUpgrade_UnifySameDomain unify(fuse.Shape());
  unify.Build();
  TopExp_Explorer solid(unify.Shape(), TopAbs_SOLID);
  return solid.More() ? solid.Current() : TopoDS_Shape();
}

}  // namespace

TopoDS_Shape demo_sample_pins_and_marker() {
  TopoDS_Shape all = demo_sample_pins_and_pads();
  BRep_Builder builder;
  builder.Add(all, BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(2.0, 6.0, 0.9), gp::DZ()), 0.4, 0.2).Shape());
  return all;
}

TopoDS_Shape demo_sample_pins_and_pads() {
  BRep_Builder builder;
  TopoDS_Compound all;
  builder.MakeCompound(all);
  std::vector<TopoDS_Shape> pins;
  for (const double x : {1.0, 3.0})
    for (const double y : {0.0, 7.4})
      pins.push_back(BRepPrimAPI_MakeBox(gp_Pnt(x, y, -0.1), gp_Pnt(x + 0.8, y + 0.6, 0.2)).Shape());
  TopoDS_Shape body = BRepPrimAPI_MakeBox(8.0, 8.0, 1.0).Shape();
  for (const TopoDS_Shape &pin : pins) body = cut_of(body, pin);
  builder.Add(all, body);
  for (const TopoDS_Shape &pin : pins) builder.Add(all, pin);
  builder.Add(all, BRepPrimAPI_MakeBox(gp_Pnt(5.0, 5.0, 1.0), gp_Pnt(7.0, 7.0, 1.05)).Shape());
  builder.Add(all, BRepPrimAPI_MakeBox(gp_Pnt(5.0, 1.0, 1.0), gp_Pnt(7.0, 3.0, 1.05)).Shape());
  return all;
}

TopoDS_Shape demo_sample_pin_in_groove() {
  // The pin: a bar from x = -1 to 3 ending in a half cylinder about x = 3,
  // grown by e on its sides and its underside: it presses e into the
  // groove's walls, within the file's tolerance, as exported parts do.
  const auto pin = [](double e) {
    const TopoDS_Shape bar = BRepPrimAPI_MakeBox(gp_Pnt(-1.0, 1.6 - e, 1.5 - e), gp_Pnt(3.0, 2.4 + e, 2.3)).Shape();
    const TopoDS_Shape end =
        BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(3.0, 2.0, 1.5 - e), gp::DZ()), 0.4 + e, 0.8 + e).Shape();
    return fuse_of(bar, end);
  };
  return compound_of(cut_of(BRepPrimAPI_MakeBox(6.0, 4.0, 2.0).Shape(), pin(0.0)), pin(9e-8));
}

TopoDS_Shape demo_sample_leg_in_bead() {
  BRep_Builder builder;
  TopoDS_Compound all;
  builder.MakeCompound(all);
  const TopoDS_Shape bead = BRepPrimAPI_MakeCylinder(1.5, 2.0).Shape();
  builder.Add(all, cut_of(bead, BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(0, 0, -1), gp::DZ()), 0.5, 4.0).Shape()));
  builder.Add(all, BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(0.2, 0, -2), gp::DZ()), 0.3, 6.0).Shape());
  builder.Add(all, BRepPrimAPI_MakeSphere(gp_Pnt(1.0, 0.0, 2.3), 0.3).Shape());
  return all;
}

TopoDS_Shape demo_sample_styled_choke() {
  return compound_of(BRepPrimAPI_MakeTorus(4.0, 1.0).Shape(),
                     BRepPrimAPI_MakeBox(gp_Pnt(-5, -5, -3), gp_Pnt(5, 5, -1.5)).Shape());
}

TopoDS_Shape demo_sample_tiny_marker() {
  return compound_of(BRepPrimAPI_MakeBox(80.0, 60.0, 10.0).Shape(),
                     BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(10.0, 10.0, 10.0), gp::DZ()), 0.01, 0.01).Shape());
}

TopoDS_Shape demo_sample_capacitor() {
  return compound_of(BRepPrimAPI_MakeCylinder(5.0, 10.0).Shape(),
                     BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(2.5, 0.0, 10.0), gp::DZ()), 0.01, 0.01).Shape());
}

TopoDS_Shape demo_sample_transformer() {
  BRep_Builder builder;
  TopoDS_Compound all;
  builder.MakeCompound(all);
  builder.Add(all, BRepPrimAPI_MakeBox(20.0, 12.0, 8.0).Shape());
  for (const double y : {2.0, 10.0})
    for (int i = 0; i < 6; ++i)
      builder.Add(all, BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(2.0 + 3.2 * i, y, -4.0), gp::DZ()), 0.5, 5.0).Shape());
  return all;
}

TopoDS_Shape demo_sample_reed_switch() {
  BRep_Builder builder;
  TopoDS_Compound all;
  builder.MakeCompound(all);
  builder.Add(all, BRepPrimAPI_MakeBox(gp_Pnt(1.0, -0.2, -0.05), gp_Pnt(5.0, 0.2, 0.05)).Shape());
  builder.Add(all, BRepPrimAPI_MakeBox(gp_Pnt(5.5, -0.2, -0.05), gp_Pnt(9.0, 0.2, 0.05)).Shape());
  builder.Add(all, BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(-3.0, 0.0, 0.0), gp::DX()), 0.1, 5.0).Shape());
  builder.Add(all, BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(0.0, 0.0, 0.0), gp::DX()), 1.0, 10.0).Shape());
  return all;
}

TopoDS_Shape demo_sample_sliver_gaps() {
  BRep_Builder builder;
  TopoDS_Compound all;
  builder.MakeCompound(all);
  double y = 0.0;
  for (const double gap : {1e-2, 1e-3, 3e-4, 1e-4}) {
    builder.Add(all, BRepPrimAPI_MakeBox(gp_Pnt(0.0, y, 0.0), 1.0, 1.0, 1.0).Shape());
    builder.Add(all, BRepPrimAPI_MakeBox(gp_Pnt(1.0 + gap, y, 0.0), 1.0, 1.0, 1.0).Shape());
    y += 3.0;
  }
  builder.Add(all, BRepPrimAPI_MakeBox(gp_Pnt(0.0, y, 0.0), 4.0, 4.0, 0.5).Shape());
  builder.Add(all, BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(2.0, y + 2.0, 0.5 + 5e-4), gp::DZ()), 1.0, 2.0).Shape());
  return all;
}

TopoDS_Shape demo_sample_nested_fragment() {
  const TopoDS_Shape cube = BRepPrimAPI_MakeBox(gp_Pnt(0.3, 0.3, 0.3), gp_Pnt(0.7, 0.7, 0.7)).Shape();
  const TopoDS_Shape box = BRepPrimAPI_MakeBox(1.0, 1.0, 1.0).Shape();
  BOPAlgo_Builder fragment;
  fragment.AddArgument(cube);
  fragment.AddArgument(box);
  fragment.SetRunParallel(Standard_False);
  fragment.Perform();
  if (fragment.HasErrors()) return {};
  // The cube (left whole: no image of its own), then the piece of the box
  // outside it; the box's other piece is the cube itself.
  const TopTools_ListOfShape *inner = fragment.Images().Seek(cube);
  const TopoDS_Shape piece = inner && inner->Extent() == 1 ? inner->First() : cube;
  const TopTools_ListOfShape *pieces = fragment.Images().Seek(box);
  if (!pieces) return {};
  BRep_Builder builder;
  TopoDS_Compound all;
  builder.MakeCompound(all);
  builder.Add(all, piece);
  int outer = 0;
  for (const TopoDS_Shape &p : *pieces)
    if (!p.IsSame(piece)) builder.Add(all, p), ++outer;
  return outer == 1 ? TopoDS_Shape(all) : TopoDS_Shape();
}

TopoDS_Shape demo_sample_cube_in_cavity() {
  const TopoDS_Shape cube = BRepPrimAPI_MakeBox(gp_Pnt(0.3, 0.3, 0.3), gp_Pnt(0.7, 0.7, 0.7)).Shape();
  return compound_of(cut_of(BRepPrimAPI_MakeBox(1.0, 1.0, 1.0).Shape(), cube),
                     BRepPrimAPI_MakeBox(gp_Pnt(0.3, 0.3, 0.3), gp_Pnt(0.7, 0.7, 0.7)).Shape());
}

TopoDS_Shape demo_sample_terminals_and_leads() {
  BRep_Builder builder;
  TopoDS_Compound all;
  builder.MakeCompound(all);
  const TopoDS_Shape terminals[2] = {BRepPrimAPI_MakeBox(gp_Pnt(0.0, 0.0, 0.0), gp_Pnt(1.0, 4.0, 0.5)).Shape(),
                                     BRepPrimAPI_MakeBox(gp_Pnt(5.0, 0.0, 0.0), gp_Pnt(6.0, 4.0, 0.5)).Shape()};
  builder.Add(all, cut_of(cut_of(BRepPrimAPI_MakeBox(6.0, 4.0, 2.0).Shape(), terminals[0]), terminals[1]));
  for (const TopoDS_Shape &t : terminals) builder.Add(all, t);
  for (const double x : {0.5, 5.5})
    builder.Add(all, BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(x, 2.0, 0.5), gp::DZ()), 0.2, 1.0).Shape());
  return all;
}

double demo_sample_uncertainty(const char *name) {
  if (!name) return 0.0;
  if (std::strcmp(name, "near_boxes") == 0 || std::strcmp(name, "pins_on_body") == 0) return 2e-6;
  if (std::strcmp(name, "stacked_parts") == 0) return 1e-6;
  for (const char *part : {"pins_and_marker", "pins_and_pads", "pin_in_groove", "leg_in_bead", "styled_choke",
                           "tiny_marker", "capacitor", "transformer", "reed_switch", "sliver_gaps",
                           "nested_fragment", "cube_in_cavity", "terminals_and_leads"})
    if (std::strcmp(name, part) == 0) return 1e-7;
  return 0.0;
}

bool demo_sample_has_styled_copies(const char *name) { return name && std::strcmp(name, "styled_choke") == 0; }

TopoDS_Shape demo_sample_by_name(const char *name) {
  struct entry {
    const char *name;
    TopoDS_Shape (*make)();
  };
  static const entry samples[] = {{"box", demo_sample_box},
                                  {"cylinder", demo_sample_cylinder},
                                  {"torus", demo_sample_torus},
                                  {"holed_box", demo_sample_holed_box},
                                  {"touching_boxes", demo_sample_touching_boxes},
                                  {"offset_boxes", demo_sample_offset_boxes},
                                  {"cylinder_on_box", demo_sample_cylinder_on_box},
                                  {"reversed_box", demo_sample_reversed_box},
                                  {"thin_plate", demo_sample_thin_plate},
                                  {"overlapping_boxes", demo_sample_overlapping_boxes},
                                  {"box_and_sheet", demo_sample_box_and_sheet},
                                  {"ball_in_socket", demo_sample_ball_in_socket},
                                  {"assembly", demo_sample_assembly},
                                  {"near_boxes", demo_sample_near_boxes},
                                  {"pins_on_body", demo_sample_pins_on_body},
                                  {"stacked_parts", demo_sample_stacked_parts},
                                  {"self_touching", demo_sample_self_touching},
                                  {"pins_and_marker", demo_sample_pins_and_marker},
                                  {"pins_and_pads", demo_sample_pins_and_pads},
                                  {"pin_in_groove", demo_sample_pin_in_groove},
                                  {"leg_in_bead", demo_sample_leg_in_bead},
                                  {"styled_choke", demo_sample_styled_choke},
                                  {"tiny_marker", demo_sample_tiny_marker},
                                  {"capacitor", demo_sample_capacitor},
                                  {"transformer", demo_sample_transformer},
                                  {"reed_switch", demo_sample_reed_switch},
                                  {"sliver_gaps", demo_sample_sliver_gaps},
                                  {"nested_fragment", demo_sample_nested_fragment},
                                  {"cube_in_cavity", demo_sample_cube_in_cavity},
                                  {"terminals_and_leads", demo_sample_terminals_and_leads}};
  if (!name) return {};
  for (const entry &e : samples)
    if (std::strcmp(e.name, name) == 0) {
      try {
        return e.make();
      } catch (...) {
        return {};
      }
    }
  return {};
}

namespace {

// The writer's precision settings for one STEP file, restored after it.
class step_precision {
 public:
  explicit step_precision(double uncertainty)
      : mode_(Interface_Static::IVal("write.precision.mode")), value_(Interface_Static::RVal("write.precision.val")) {
    if (!(uncertainty > 0)) return;
    Interface_Static::SetIVal("write.precision.mode", 2);  // the value given
    Interface_Static::SetRVal("write.precision.val", uncertainty);
  }
  ~step_precision() {
    Interface_Static::SetIVal("write.precision.mode", mode_);
    Interface_Static::SetRVal("write.precision.val", value_);
  }
  step_precision(const step_precision &) = delete;
  step_precision &operator=(const step_precision &) = delete;

 private:
  int mode_;
  double value_;
};

}  // namespace

namespace {

// The writer's own call, on a name it may re-encode: only ASCII reaches it.
int write_with_occ(const TopoDS_Shape &shape, const char *file_name, int file_type, double uncertainty) {
  try {
    demo_occ_quiet quiet;
    switch (file_type) {
      case 1:
        return BRepTools::Write(shape, file_name) ? 0 : -1;
      case 2: {
        // Faces written as a boundary representation keep their shared edges.
        IGESControl_Writer writer("MM", 1);
        if (!writer.AddShape(shape)) return -1;
        writer.ComputeModel();
        return writer.Write(file_name) ? 0 : -1;
      }
      case 3: {
        STEPControl_Writer writer;
        // Its settings exist once a writer does.
        const step_precision precision(uncertainty);
        if (writer.Transfer(shape, STEPControl_AsIs) != IFSelect_RetDone) return -1;
        return writer.Write(file_name) == IFSelect_RetDone ? 0 : -1;
      }
      default:
        return -1;
    }
  } catch (...) {
    return -1;
  }
}

// A STEP file is whole when it ends with its closing line (a write cut by a
// full disk may still be reported done).
bool step_ends_whole(int fd) {
  static constexpr char kEnd[] = "END-ISO-10303-21;";
  char tail[64] = {};
  const off_t size = ::lseek(fd, 0, SEEK_END);
  if (size <= 0) return false;
  const off_t from = size > static_cast<off_t>(sizeof tail - 1) ? size - static_cast<off_t>(sizeof tail - 1) : 0;
  const ssize_t n = ::pread(fd, tail, static_cast<std::size_t>(size - from), from);
  return n > 0 && std::strstr(tail, kEnd) != nullptr;
}

}  // namespace

// The file goes to a temporary with an ASCII name beside the file the name
// reaches (output_path.h), reached through the folder's descriptor, and
// takes the given name, byte for byte, only once whole. A write past the
// file size limit fails (SIGXFSZ held back) and leaves the old file.
int demo_write_cad_file(const TopoDS_Shape &shape, const char *file_name, int file_type, double uncertainty) {
  if (shape.IsNull() || !file_name) return -1;
  qv::output_place place;
  if (!qv::resolve_output(file_name, place)) {
    errno = place.error;
    return -1;
  }
  char folder[qv::kOutputPathSize];
  qv::output_path_detail::folder_of(place, folder);
  const int dir = ::open(folder, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return -1;
  const char *final_name = place.target + place.name_at;
  struct stat old;
  const bool replaces = ::fstatat(dir, final_name, &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode);
  char temporary[qv::kFileNameSize];
  qv::temporary_file_name(temporary, "qv-cad-sample");
  // The folder by its own path when that is ASCII, else through its
  // descriptor.
  bool ascii = true;
  for (const char *c = folder; *c; ++c) ascii = ascii && static_cast<unsigned char>(*c) < 0x80;
  char path[qv::kOutputPathSize + qv::kFileNameSize];
  if (ascii)
    std::snprintf(path, sizeof path, "%s/%s", folder, temporary);
  else
    std::snprintf(path, sizeof path, "/proc/self/fd/%d/%s", dir, temporary);
  // Named for an end signal's handler before the writer creates it.
  constexpr int kPendingSlot = 2;
  if (!cli_pend_file(kPendingSlot, path)) {
    ::close(dir);
    errno = ENAMETOOLONG;
    return -1;
  }
  int status, error = 0;
  {
    qv::size_signal_hold hold;
    status = write_with_occ(shape, path, file_type, uncertainty);
    if (hold.take_back()) {
      status = -1;
      error = EFBIG;
    }
  }
  const int fd = ::openat(dir, temporary, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 || ::fsync(fd) != 0) {
    status = -1;
    if (error == 0) error = errno;
  } else if (file_type == 3 && !step_ends_whole(fd)) {
    status = -1;
  }
  // The writers do not say why they stopped: a full disk is read off the
  // folder's file system.
  struct statvfs space;
  if (status != 0 && error == 0 && ::statvfs(folder, &space) == 0 && space.f_bavail == 0) error = ENOSPC;
  if (status == 0 && replaces) ::fchmod(fd, old.st_mode & 07777);
  if (fd >= 0) ::close(fd);
  if (status == 0 && ::renameat(dir, temporary, dir, final_name) != 0) {
    status = -1;
    error = errno;
  }
  if (status != 0) ::unlinkat(dir, temporary, 0);
  cli_unpend_file(kPendingSlot);
  ::close(dir);
  errno = status != 0 ? error : 0;
  return status;
}

int demo_write_step_with_styled_copies(const TopoDS_Shape &shape, const char *file_name, double uncertainty) {
  if (demo_write_cad_file(shape, file_name, 3, uncertainty) != 0) return -1;
  try {
    std::string text;
    {
      std::ifstream in(file_name, std::ios::binary);
      std::ostringstream all;
      all << in.rdbuf();
      text = all.str();
    }
    const std::size_t data = text.find("DATA;"), end = text.find("ENDSEC;", data);
    if (data == std::string::npos || end == std::string::npos) return -1;
    // The writer's entities, one statement each: "#id = BODY;".
    long last = 0, context = 0;
    std::vector<std::string> faces;
    std::istringstream statements(text.substr(data + 5, end - data - 5));
    for (std::string s; std::getline(statements, s, ';');) {
      const std::size_t hash = s.find('#'), eq = s.find('=');
      if (hash == std::string::npos || eq == std::string::npos || eq < hash) continue;
      const long id = std::stol(s.substr(hash + 1, eq - hash - 1));
      last = std::max(last, id);
      std::string body = s.substr(eq + 1);
      body.erase(0, body.find_first_not_of(" \r\n"));
      if (body.rfind("ADVANCED_FACE", 0) == 0) faces.push_back(body);
      if (context == 0 && body.find("GEOMETRIC_REPRESENTATION_CONTEXT") != std::string::npos) context = id;
    }
    if (faces.empty() || context == 0) return -1;
    std::ostringstream added;
    long id = last;
    const long colour = ++id;
    added << "#" << colour << " = COLOUR_RGB('',0.2,0.2,0.2);\n";
    // Each style entity an instance of its own, as ISO 10303-21 asks.
    const long fill_colour = ++id, fill = ++id, fill_area = ++id, side = ++id, usage = ++id, style = ++id;
    added << "#" << fill_colour << " = FILL_AREA_STYLE_COLOUR('',#" << colour << ");\n";
    added << "#" << fill << " = FILL_AREA_STYLE('',(#" << fill_colour << "));\n";
    added << "#" << fill_area << " = SURFACE_STYLE_FILL_AREA(#" << fill << ");\n";
    added << "#" << side << " = SURFACE_SIDE_STYLE('',(#" << fill_area << "));\n";
    added << "#" << usage << " = SURFACE_STYLE_USAGE(.BOTH.,#" << side << ");\n";
    added << "#" << style << " = PRESENTATION_STYLE_ASSIGNMENT((#" << usage << "));\n";
    std::string items;
    for (const std::string &face : faces) {
      const long copy = ++id, item = ++id;
      added << "#" << copy << " = " << face << ";\n";
      added << "#" << item << " = STYLED_ITEM('color',(#" << style << "),#" << copy << ");\n";
      items += (items.empty() ? "#" : ",#") + std::to_string(item);
    }
    added << "#" << ++id << " = MECHANICAL_DESIGN_GEOMETRIC_PRESENTATION_REPRESENTATION('',(" << items << "),#"
          << context << ");\n";
    text.insert(end, added.str());
    // Written whole beside the file and renamed over it, like the first write.
    std::FILE *out = qv::open_side_file(file_name, "wb", qv::side_file_kind::whole);
    if (!out) return -1;
    const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    return std::fclose(out) == 0 && written ? 0 : -1;
  } catch (...) {
    return -1;
  }
}
