#ifndef QV_DEMO_CAD_IMPORT_H
#define QV_DEMO_CAD_IMPORT_H

// The CAD road of qv-demo: BREP, IGES and STEP files read through Open
// CASCADE and described to the core CAD model. The model evaluates the Open
// CASCADE geometry through the callbacks below; the owner record keeps that
// geometry alive as long as the model.
//
// No Open CASCADE exception leaves these functions: a reader answers with no
// shape, the build with -1, a callback with -1.

#include <GeomAdaptor_Surface.hxx>
#include <Geom_Surface.hxx>
#include <TopoDS_Shape.hxx>
#include <vector>

#include "programs/demo/demo_cad_imprint.h"
#include "programs/demo/demo_solid_shells.h"
#include "quorvane/cad.h"
#include "quorvane/context.h"

// File types understood by the reader (the program's file-type numbers).
enum { demo_file_brep = 1, demo_file_iges = 2, demo_file_step = 3 };

// Counted references on Open CASCADE geometry objects.
struct demo_handle_array {
  Standard_Transient **items;
  int count;
  int capacity;
};

struct demo_cad_owner {
  TopoDS_Shape shape;
  demo_handle_array curves3d;
  demo_handle_array pcurves;
  demo_handle_array surfaces;
};

// Releases the shape and every reference, then the record.
void demo_free_cad_owner(void *owner);

// Reads the file and meshes it: -1 when nothing was read or the sizes are
// refused, otherwise the status of demo_mesh_cad_shape.
int demo_import_and_mesh(const char *file_name, int file_type);

// The shape of the file, or a null shape (after "Import operation failed");
// incomplete, when given, tells a shape read whole past entities the reader
// could not load (named in a warning); uncertainty, when given, receives the
// distance within which the file says points coincide (a STEP file's
// UNCERTAINTY_MEASURE, in millimetres), 0 when it gives none.
TopoDS_Shape demo_read_cad_file(const char *file_name, int file_type, bool *incomplete = nullptr,
                                double *uncertainty = nullptr);

// The read and transfer of one file in a child process, which sends the
// shape back: a reader that crashes, runs past demo_read_time_limit or
// reports lost entities gives a null shape after a line "ERROR : <file> :
// <reason>". Warnings are counted on one line when the options are verbose.
// Entities the reader could not load refuse the file unless every face,
// wire and solid came through and the shape is valid: then a warning names
// them and incomplete, when given, is set. uncertainty as for
// demo_read_cad_file.
TopoDS_Shape demo_read_in_child(const char *file_name, int file_type, bool *incomplete = nullptr,
                                double *uncertainty = nullptr);
// Seconds a file of that many bytes may take to read and transfer.
double demo_read_time_limit(long long file_size);

// A context, the model of the shape and one surface meshing run on it;
// tolerance is the model's (demo_model_tolerance): faces of solids closer
// than it touch, and the run says where their meshes stay apart. Deletes
// the context in every case; -5 when no context can be created, else the
// build's failure or the run's status.
// facts, when known, are the fuse's pairs of solids sharing volume.
int demo_mesh_cad_shape(const TopoDS_Shape &shape, double tolerance = 0.0, const demo_fuse_facts *facts = nullptr);

// The solids of the shape as the face ids (= tags) demo_build_cad_model
// gives their faces, with the fuse's facts when known; 0, or -5 / -1 when
// Open CASCADE fails.
int demo_solids_of_shape(const TopoDS_Shape &shape, demo_solid_faces *solids,
                         const demo_fuse_facts *facts = nullptr);

// Builds the CAD model of the shape in the context. Reads the import_wire and
// import_3d_curve flags of the process-wide options. 0 with the model in
// *cad, or the failing status (-5 for memory); *cad is written on success only.
int demo_build_cad_model(const TopoDS_Shape &shape, quorvane_context_t *context, quorvane_cad_t **cad);

// Evaluation callbacks; the user data is the Open CASCADE surface or curve.
int demo_eval_surface(const double uv[2], double xyz[3], double xyz_u[3], double xyz_v[3], double xyz_uu[3],
                      double xyz_uv[3], double xyz_vv[3], void *surface);
// A spline surface with adaptors that each keep the polynomial of one of
// its (u,v) spans between calls, the last few spans used: the mesher's
// points come in runs on one span, but fronts and sampled sides go back and
// forth over neighbouring spans, and rebuilding a single adaptor's span took
// a third of the meshing of a finely spanned face. One model is evaluated
// from one thread at a time.
class demo_span_caches : public Standard_Transient {
 public:
  // Throws as Open CASCADE does when memory is short.
  explicit demo_span_caches(const Handle(Geom_Surface) &surface);
  // The adaptor whose kept span holds (u,v), else the one used longest ago,
  // now for that span.
  const GeomAdaptor_Surface &adaptor_at(double u, double v);

 private:
  static constexpr int kSlots = 16;
  std::vector<double> u_knots_, v_knots_;  // inner knots: they part the spans
  Handle(GeomAdaptor_Surface) slots_[kSlots];
  int spans_[kSlots][2];
  int next_ = 0;
};
// The same for a spline surface through its demo_span_caches (same points
// up to rounding).
int demo_eval_cached_surface(const double uv[2], double xyz[3], double xyz_u[3], double xyz_v[3], double xyz_uu[3],
                             double xyz_uv[3], double xyz_vv[3], void *caches);
int demo_eval_pcurve(double t, double uv[2], double uv_t[2], double uv_tt[2], void *curve2d);
int demo_eval_edge_curve3d(double t, double xyz[3], void *curve);
int demo_eval_wire_curve(double t, double xyz[3], double xyz_t[3], double xyz_tt[3], void *curve);

// The diagonal of the shape's bounding box; 0 when it has none.
double demo_shape_diagonal(const TopoDS_Shape &shape) noexcept;
// The element size the options ask for on a model of that bounding box
// diagonal, between the smallest and the largest size.
double demo_planned_element_size(double diagonal);
// Before meshing: 0, or -1 after a message when the options' sizes would
// make more points on one face than max_number_of_points_per_patch allows
// (100000 when not given, no limit for 0), more than the memory holds, or
// a tiny-edge length that is not below the largest element size.
int demo_check_size_plan(const TopoDS_Shape &shape) noexcept;

// The banner's line naming the Open CASCADE release linked in.
const char *demo_occ_version_line();

#endif
