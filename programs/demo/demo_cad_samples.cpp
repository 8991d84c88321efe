#include "programs/demo/demo_cad_samples.h"

#include <BRepAlgoAPI_Cut.hxx>
#include <BRep_Builder.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCone.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <BRepPrimAPI_MakeTorus.hxx>
#include <BRepPrimAPI_MakeWedge.hxx>
#include <BRepTools.hxx>
#include <IGESControl_Writer.hxx>
#include <STEPControl_Writer.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Shell.hxx>
#include <TopoDS_Solid.hxx>
#include <cstring>
#include <gp_Ax2.hxx>

#include "programs/demo/demo_occ_quiet.h"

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
                                  {"assembly", demo_sample_assembly}};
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

int demo_write_cad_file(const TopoDS_Shape &shape, const char *file_name, int file_type) {
  if (shape.IsNull() || !file_name) return -1;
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
