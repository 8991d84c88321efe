// Reading a BREP, IGES or STEP file through Open CASCADE. Its readers and
// translators can dereference null pointers or loop without end on a damaged
// file, so the read and the transfer run in a child process (see
// demo_child_shape.h). A crash, a hang or a reader that reports lost
// entities ends the import with a message that names the file.

#include <sys/stat.h>

#include <BRepCheck_Analyzer.hxx>
#include <BRepTools_ReShape.hxx>
#include <BRepTools_WireExplorer.hxx>
#include <BRep_Tool.hxx>
#include <Geom2d_Curve.hxx>
#include <Geom_Surface.hxx>
#include <Precision.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Iterator.hxx>
#include <TopoDS_Wire.hxx>
#include <gp_Pnt2d.hxx>
#include <gp_Vec2d.hxx>
#include <BRepTools.hxx>
#include <BRep_Builder.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <IGESControl_Reader.hxx>
#include <IGESData_IGESEntity.hxx>
#include <IGESData_IGESModel.hxx>
#include <Interface_Check.hxx>
#include <Interface_CheckIterator.hxx>
#include <Interface_EntityIterator.hxx>
#include <Interface_Graph.hxx>
#include <Interface_InterfaceModel.hxx>
#include <StepVisual_StyledItem.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Message_Printer.hxx>
#include <Message_ProgressIndicator.hxx>
#include <STEPControl_Reader.hxx>
#include <StepData_StepModel.hxx>
#include <StepShape_FaceBound.hxx>
#include <StepShape_FaceSurface.hxx>
#include <STEPConstruct_UnitContext.hxx>
#include <StepGeom_GeomRepContextAndGlobUnitAssCtxAndGlobUncertaintyAssCtx.hxx>
#include <StepRepr_GlobalUncertaintyAssignedContext.hxx>
#include <StepRepr_GlobalUnitAssignedContext.hxx>
#include <StepShape_ManifoldSolidBrep.hxx>
#include <TCollection_HAsciiString.hxx>
#include <TopExp.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <Transfer_TransientProcess.hxx>
#include <XSControl_TransferReader.hxx>
#include <XSControl_WorkSession.hxx>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "common/numerics/number_io.h"
#include "common/support/output_path.h"

#include "programs/demo/demo_cad_import.h"
#include "programs/demo/demo_child_shape.h"
#include "programs/demo/demo_occ_quiet.h"
#include "programs/demo/demo_options.h"

namespace {

// The reader's progress polls allowed per byte of the file, on top of a
// fixed allowance: every item a reader visits takes at least a few bytes, so
// more polls than this mean a reader that no longer advances in the file.
constexpr long long kPollsPerByte = 64;
constexpr long long kPollsBase = 1000000;

// Asks the readers to stop (through the user break of their progress range)
// once their work exceeds the bound for the file's size.
class read_guard : public Message_ProgressIndicator {
 public:
  explicit read_guard(long long max_polls) : max_polls_(max_polls) {}
  Standard_Boolean UserBreak() override {
    if (++polls_ > max_polls_) stopped_ = true;
    return stopped_;
  }
  void Show(const Message_ProgressScope &, const Standard_Boolean) override {}
  bool stopped() const { return stopped_; }

 private:
  long long max_polls_;
  long long polls_ = 0;
  bool stopped_ = false;
};

[[noreturn]] void child_fails(const char *file_name, const char *reason) {
  demo_say("ERROR : %s : %s\n", file_name, reason);
  demo_child_decline();
}

// Keeps the first fault Open CASCADE's messenger is sent while it lives (a
// reader's syntax error: "Line 54: Incorrect syntax: unexpected end of
// file, expecting ')' or ','"), the stars and the reader's own prefix off.
class first_fault_printer : public Message_Printer {
 public:
  first_fault_printer() { myTraceLevel = Message_Fail; }
  const std::string &text() const { return text_; }

 protected:
  void send(const TCollection_AsciiString &message, const Message_Gravity gravity) const override {
    if (gravity < Message_Fail || !text_.empty()) return;
    std::string t = message.ToCString();
    for (const char *prefix : {"ERR StepFile :", "Undefined Parsing:"}) {
      const std::size_t at = t.find(prefix);
      if (at != std::string::npos) t.erase(0, at + std::strlen(prefix));
    }
    const std::size_t first = t.find_first_not_of("* \t\r\n");
    const std::size_t last = t.find_last_not_of("* \t\r\n");
    text_ = first == std::string::npos ? std::string() : t.substr(first, last - first + 1);
  }

 private:
  mutable std::string text_;
};

// The reason a reader's ReadFile gave up: its first fault in its own words,
// else its status in ours.
std::string read_fault(const char *file_name, IFSelect_ReturnStatus status, const std::string &first_fault) {
  struct stat info;
  if (::stat(file_name, &info) == 0 && info.st_size == 0) return "cannot be read: the file is empty";
  if (!first_fault.empty()) return "cannot be read: " + first_fault;
  switch (status) {
    case IFSelect_RetVoid:
      return "cannot be read: the reader found nothing to read in it";
    case IFSelect_RetStop:
      return "cannot be read: the reader stopped on it";
    default:
      return "cannot be read: the reader failed on it, naming no fault";
  }
}

// A fault of the STEP header (FILE_DESCRIPTION, FILE_NAME, FILE_SCHEMA: a
// field left unset, a count of fields): the reader files it under the file
// as a whole, with no entity, in the words of the header's fields. The
// header describes the file and holds no shape: such a fault costs the
// model nothing.
bool is_header_fault(const Interface_CheckIterator &it) {
  const Handle(Interface_Check) &check = it.Value();
  if (it.Number() > 0 || !check->Entity().IsNull() || check->NbFails() == 0) return false;
  static const char *const kHeaderWords[] = {
      "file_name",         "file_description",       "file_schema",          "(name)",
      "(time_stamp)",      "(author)",               "(organization)",       "(preprocessor_version)",
      "(originating_system)", "(authorisation)",     "(description)",        "(implementation_level)",
      "(schema_identifiers)"};
  for (int i = 1; i <= check->NbFails(); ++i) {
    const std::string fail = check->CFail(i);
    bool header = false;
    for (const char *word : kHeaderWords) header = header || fail.find(word) != std::string::npos;
    if (!header) return false;
  }
  return true;
}

// Entities whose checks hold fails, and those holding warnings; faults of
// the header apart.
struct check_counts {
  int fails = 0;
  int warnings = 0;
  int header_faults = 0;
  std::string header_fault;  // the first one's words
};

check_counts count_checks(const Interface_CheckIterator &checks) {
  check_counts n;
  // Copies of an iterator share its position: each walk starts it again.
  Interface_CheckIterator it = checks;
  for (it.Start(); it.More(); it.Next()) {
    const Handle(Interface_Check) &check = it.Value();
    if (check.IsNull()) continue;
    if (is_header_fault(it)) {
      if (n.header_faults++ == 0) n.header_fault = check->CFail(1);
      continue;
    }
    if (check->HasFailed()) ++n.fails;
    if (check->HasWarnings()) ++n.warnings;
  }
  return n;
}

// The faces the file describes: IGES faces (510) and trimmed or bounded
// surfaces (144, 143); STEP faces with a surface (ADVANCED_FACE and
// FACE_SURFACE; an ORIENTED_FACE only refers to one of them).
int declared_faces(IGESControl_Reader &reader) {
  const Handle(IGESData_IGESModel) model = reader.IGESModel();
  if (model.IsNull()) return 0;
  int faces = 0;
  for (int i = 1; i <= model->NbEntities(); ++i) {
    const Handle(IGESData_IGESEntity) entity = model->Entity(i);
    if (entity.IsNull()) continue;
    const int type = entity->TypeNumber();
    faces += type == 510 || type == 144 || type == 143;
  }
  return faces;
}

int declared_faces(STEPControl_Reader &reader, int *unused = nullptr) {
  if (unused) *unused = 0;
  const Handle(StepData_StepModel) model = reader.StepModel();
  if (model.IsNull()) return 0;
  int faces = 0;
  for (int i = 1; i <= model->NbEntities(); ++i) {
    const Handle(Standard_Transient) entity = model->Value(i);
    if (entity.IsNull() || !entity->IsKind(STANDARD_TYPE(StepShape_FaceSurface))) continue;
    ++faces;
    if (!unused) continue;
    // A face that only styling items (colours of a presentation) refer to
    // is in no shell: no shape holds it.
    bool in_shape = false;
    for (Interface_EntityIterator users = reader.WS()->Graph().Sharings(entity); users.More() && !in_shape;
         users.Next())
      in_shape = !users.Value()->IsKind(STANDARD_TYPE(StepVisual_StyledItem));
    *unused += !in_shape;
  }
  return faces;
}

int declared_faces(IGESControl_Reader &reader, int *unused) {
  if (unused) *unused = 0;
  return declared_faces(reader);
}

int shape_faces(const TopoDS_Shape &shape) {
  TopTools_IndexedMapOfShape faces;
  TopExp::MapShapes(shape, TopAbs_FACE, faces);
  return faces.Extent();
}

// The solids and face bounds (wires) the file describes: IGES manifold
// solids (186), which give no wire count; STEP solid BREPs and face bounds.
struct declared_shapes {
  int solids = 0, wires = 0;
};

declared_shapes declared_solids_and_wires(IGESControl_Reader &reader) {
  declared_shapes d;
  const Handle(IGESData_IGESModel) model = reader.IGESModel();
  if (model.IsNull()) return d;
  for (int i = 1; i <= model->NbEntities(); ++i) {
    const Handle(IGESData_IGESEntity) entity = model->Entity(i);
    d.solids += !entity.IsNull() && entity->TypeNumber() == 186;
  }
  return d;
}

declared_shapes declared_solids_and_wires(STEPControl_Reader &reader) {
  declared_shapes d;
  const Handle(StepData_StepModel) model = reader.StepModel();
  if (model.IsNull()) return d;
  for (int i = 1; i <= model->NbEntities(); ++i) {
    const Handle(Standard_Transient) entity = model->Value(i);
    if (entity.IsNull()) continue;
    d.solids += entity->IsKind(STANDARD_TYPE(StepShape_ManifoldSolidBrep));
    d.wires += entity->IsKind(STANDARD_TYPE(StepShape_FaceBound));
  }
  return d;
}

// The distance within which the file says points coincide, in the
// shape's millimetres: the largest uncertainty of the STEP file's contexts,
// each in its context's length unit; 0 when the file gives none (IGES is
// not asked).
double file_uncertainty(IGESControl_Reader &) { return 0.0; }

double file_uncertainty(STEPControl_Reader &reader) {
  const Handle(StepData_StepModel) model = reader.StepModel();
  if (model.IsNull()) return 0.0;
  double largest = 0.0;
  for (int i = 1; i <= model->NbEntities(); ++i) {
    const auto context =
        Handle(StepGeom_GeomRepContextAndGlobUnitAssCtxAndGlobUncertaintyAssCtx)::DownCast(model->Value(i));
    if (context.IsNull()) continue;
    STEPConstruct_UnitContext units;
    if (units.ComputeFactors(context->GlobalUnitAssignedContext()) != 0 ||
        units.ComputeTolerance(context->GlobalUncertaintyAssignedContext()) != 0 || !units.HasUncertainty())
      continue;
    const double u = units.Uncertainty() * units.LengthFactor();
    if (std::isfinite(u) && u > largest) largest = u;
  }
  return largest;
}

int shape_count(const TopoDS_Shape &shape, TopAbs_ShapeEnum kind) {
  TopTools_IndexedMapOfShape shapes;
  TopExp::MapShapes(shape, kind, shapes);
  return shapes.Extent();
}

// The entities the reader could not load, by their labels in the file and
// the reader's first reason, the first three of them.
std::string failed_entities(const Interface_CheckIterator &checks, const Handle(Interface_InterfaceModel) &model) {
  std::string names;
  int n = 0;
  // Copies of an iterator share its position: each walk starts it again.
  Interface_CheckIterator it = checks;
  for (it.Start(); it.More(); it.Next()) {
    const Handle(Interface_Check) &check = it.Value();
    if (check.IsNull() || !check->HasFailed() || is_header_fault(it) || ++n > 3) continue;
    std::string label = it.Number() > 0 ? "entity " + std::to_string(it.Number()) : "the file";
    if (!check->Entity().IsNull() && !model.IsNull()) {
      const Handle(TCollection_HAsciiString) text = model->StringLabel(check->Entity());
      if (!text.IsNull()) label = text->ToCString();
    }
    if (check->NbFails() > 0) label += std::string(" (") + check->CFail(1) + ")";
    names += (names.empty() ? "" : "; ") + label;
  }
  if (n > 3) names += "; ...";
  return names;
}

// The first real of an IGES or STEP file too large for a double, or written
// as a number that is not finite (NAN, INF, INFINITY, in any case, signed
// or not, where a parameter stands), with its line: Open CASCADE reads the
// first as infinite, and its shape healing then projects onto an infinite
// surface until the time limit ends the child; on the second its reader
// ran until that limit too. Strings (STEP quotes, IGES Hollerith texts), STEP
// comments and the IGES start section are text, not numbers. Line 0 when
// every number reads.
struct bad_real {
  long line = 0;
  std::string text;
  bool not_finite = false;  // else too large
};

bool names_not_finite(std::string word) {
  for (char &c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return word == "NAN" || word == "INF" || word == "INFINITY";
}

bad_real first_unreadable_real(std::istream &in, bool iges) {
  std::string line;
  long number = 0;
  bool quoted = false;   // inside a STEP string, which may span lines
  bool comment = false;  // inside a STEP comment, likewise
  long hollerith = 0;    // characters of an IGES text still to skip
  while (std::getline(in, line)) {
    ++number;
    std::size_t n = line.size();
    if (iges) {
      // Columns 73 on name the section; only the global and parameter
      // sections hold reals, in columns 1-72 and 1-64.
      const char section = n > 72 ? line[72] : ' ';
      if (section != 'G' && section != 'P') continue;
      n = section == 'P' ? std::min<std::size_t>(n, 64) : std::min<std::size_t>(n, 72);
    }
    for (std::size_t i = 0; i < n; ++i) {
      const char c = line[i];
      if (hollerith > 0) {
        --hollerith;
        continue;
      }
      if (comment) {
        if (c == '*' && i + 1 < n && line[i + 1] == '/') comment = false, ++i;
        continue;
      }
      if (!iges && c == '\'') {
        quoted = !quoted;
        continue;
      }
      if (quoted) continue;
      if (!iges && c == '/' && i + 1 < n && line[i + 1] == '*') {
        comment = true;
        ++i;
        continue;
      }
      const char before = i > 0 ? line[i - 1] : ' ';
      const bool free_start =
          !std::isalnum(static_cast<unsigned char>(before)) && before != '_' && before != '.' && before != '#';
      // A word where a parameter stands (the next mark a separator, not the
      // parenthesis of a STEP entity): a number that is not finite, or no
      // number at all, which the reader reports.
      if (std::isalpha(static_cast<unsigned char>(c)) && free_start) {
        std::size_t j = i;
        while (j < n && (std::isalnum(static_cast<unsigned char>(line[j])) || line[j] == '_')) ++j;
        std::size_t k = j;
        while (k < n && line[k] == ' ') ++k;
        const bool parameter = k == n || line[k] == ',' || line[k] == ')' || line[k] == ';';
        if (parameter && names_not_finite(line.substr(i, j - i))) {
          const std::size_t from = i > 0 && (before == '-' || before == '+') ? i - 1 : i;
          return {number, line.substr(from, j - from), true};
        }
        i = j - 1;
        continue;
      }
      const bool starts = std::isdigit(static_cast<unsigned char>(c)) ||
                          (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(line[i + 1])));
      if (!starts || !free_start) continue;
      std::size_t j = i;
      while (j < n && std::isdigit(static_cast<unsigned char>(line[j]))) ++j;
      if (iges && j < n && line[j] == 'H' && c != '.') {
        hollerith = std::atol(line.substr(i, j - i).c_str());
        i = j;
        continue;
      }
      if (j < n && line[j] == '.') ++j;
      while (j < n && std::isdigit(static_cast<unsigned char>(line[j]))) ++j;
      std::string token = line.substr(i, j - i);
      if (j < n && std::strchr("EeDd", line[j])) {
        std::size_t k = j + 1;
        if (k < n && (line[k] == '+' || line[k] == '-')) ++k;
        if (k < n && std::isdigit(static_cast<unsigned char>(line[k]))) {
          while (k < n && std::isdigit(static_cast<unsigned char>(line[k]))) ++k;
          token += 'E' + line.substr(j + 1, k - j - 1);
          j = k;
        }
      }
      double value = 0.0;
      if (!qv::parse_real(token.data(), token.data() + token.size(), value, nullptr, false))
        return {number, line.substr(i, std::min<std::size_t>(j - i, 40)), false};  // a few digits name it
      i = j - 1;
    }
  }
  return {};
}

TopoDS_Shape read_brep(const char *file_name, read_guard &guard) {
  std::ifstream in(file_name, std::ios::binary);
  if (!in) child_fails(file_name, "cannot be opened");
  // A stream that failed leaves the reader's loops reading nothing for
  // ever: every failed extraction throws instead.
  in.exceptions(std::ios::failbit | std::ios::badbit);
  TopoDS_Shape shape;
  try {
    BRep_Builder builder;
    BRepTools::Read(shape, in, builder, guard.Start());
  } catch (const std::ios_base::failure &) {
    child_fails(file_name, "the file ends or breaks before its shapes are complete");
  }
  if (guard.stopped()) child_fails(file_name, "reading stopped: far more work than the file's size allows");
  if (shape.IsNull()) child_fails(file_name, "holds no readable shape");
  return shape;
}

template <class Reader>
TopoDS_Shape read_exchange(const char *file_name, read_guard &guard) {
  {
    std::ifstream in(file_name, std::ios::binary);
    const bad_real bad = first_unreadable_real(in, std::is_same_v<Reader, IGESControl_Reader>);
    if (bad.line > 0) {
      demo_say("ERROR : %s : line %ld holds %s, a number %s\n", file_name, bad.line, bad.text.c_str(),
               bad.not_finite ? "that is not finite" : "too large for a double");
      demo_child_decline();
    }
  }
  Reader reader;
  const Handle(Message_Messenger) &messenger = Message::DefaultMessenger();
  Handle(first_fault_printer) faults = new first_fault_printer;
  messenger->AddPrinter(faults);
  const IFSelect_ReturnStatus read = reader.ReadFile(file_name);
  messenger->RemovePrinter(faults);
  if (read != IFSelect_RetDone) child_fails(file_name, read_fault(file_name, read, faults->text()).c_str());
  const Interface_CheckIterator load_checks = reader.WS()->ModelCheckList();
  const check_counts load = count_checks(load_checks);
  // Entities the reader could not load (a reference to nothing, a word it
  // does not know) cost nothing when every shape comes through whole: the
  // file is then meshed, with a warning naming them. Otherwise it is refused.
  const auto refuse_lost = [&] {
    demo_say("ERROR : %s : %d entities could not be read\n", file_name, load.fails);
    demo_child_decline();
  };
  const int roots = reader.NbRootsForTransfer();
  if (roots <= 0) child_fails(file_name, "holds no shape to transfer");
  reader.TransferRoots(guard.Start());
  if (guard.stopped()) child_fails(file_name, "transfer stopped: far more work than the file's size allows");
  check_counts transfer{};
  const Handle(XSControl_TransferReader) &transfer_reader = reader.WS()->TransferReader();
  if (!transfer_reader.IsNull() && !transfer_reader->TransientProcess().IsNull())
    transfer = count_checks(transfer_reader->TransientProcess()->CheckList(Standard_False));
  if (transfer.fails > 0) {
    if (load.fails > 0) refuse_lost();
    demo_say("ERROR : %s : %d entities failed to transfer\n", file_name, transfer.fails);
    demo_child_decline();
  }
  const TopoDS_Shape shape = reader.OneShape();
  if (shape.IsNull()) {
    if (load.fails > 0) refuse_lost();
    child_fails(file_name, "gives no shape");
  }
  int unused = 0;
  const int declared = declared_faces(reader, &unused), made = shape_faces(shape);
  if (made < declared - unused) {
    if (load.fails > 0) refuse_lost();
    demo_say("ERROR : %s : %d of the file's %d faces were transferred\n", file_name, made, declared);
    demo_child_decline();
  }
  if (load.fails > 0) {
    const declared_shapes d = declared_solids_and_wires(reader);
    if (made == 0 || shape_count(shape, TopAbs_SOLID) < d.solids || shape_count(shape, TopAbs_WIRE) < d.wires ||
        !BRepCheck_Analyzer(shape).IsValid())
      refuse_lost();
    demo_say("WARNING : %s : %d entities could not be read (%s); every face, wire and solid was transferred: "
                "meshed without them\n",
                file_name, load.fails, failed_entities(load_checks, reader.Model()).c_str());
    demo_child_mark_incomplete();
  }
  // A note of the verbose form, as the header's: no solid loses a face.
  if (unused > 0 && made < declared && g_demo_options.verbose != 0)
    std::printf("Note : %s : %d of the file's %d faces are in no shell (only styling items refer to them): left "
                "out\n",
                file_name, unused, declared);
  demo_child_set_tolerance(file_uncertainty(reader));
  // Said as a note of the verbose form: the mesh loses nothing by it.
  if (load.header_faults > 0 && g_demo_options.verbose != 0)
    std::printf("Note : %s : its header does not follow the STEP standard (%s): the header is not used\n",
                file_name, load.header_fault.c_str());
  if (load.warnings + transfer.warnings > 0 && g_demo_options.verbose != 0)
    demo_say("WARNING : %s : %d reader and %d transfer warnings\n", file_name, load.warnings,
                transfer.warnings);
  return shape;
}

// Whether an edge the face's wire calls degenerate (a point in space) runs
// along the surface: its curve on the face evaluates to points farther
// apart than the edge's tolerance. The readers add such edges to close a
// loop whose curves they placed whole turns apart on a closed surface.
bool runs_along_surface(const TopoDS_Edge &edge, const TopoDS_Face &face, const Handle(Geom_Surface) &surface) {
  if (!BRep_Tool::Degenerated(edge)) return false;
  double first = 0, last = 0;
  const Handle(Geom2d_Curve) curve = BRep_Tool::CurveOnSurface(edge, face, first, last);
  if (curve.IsNull()) return false;
  const gp_Pnt2d uv = curve->Value(first);
  const gp_Pnt start = surface->Value(uv.X(), uv.Y());
  const double reach = 10.0 * std::max(BRep_Tool::Tolerance(edge), Precision::Confusion());
  for (int k = 1; k <= 8; ++k) {
    const gp_Pnt2d q = curve->Value(first + (last - first) * k / 8.0);
    if (surface->Value(q.X(), q.Y()).Distance(start) > reach) return true;
  }
  return false;
}

// The uses of a wire in order, with the shift (whole periods) that brings
// each use's curve on the face to start where the one before it ends; the
// edges that only run along the surface left out. False when the wire
// does not close so.
struct shifted_use {
  TopoDS_Edge edge;
  gp_Vec2d shift;
};

bool unwrapped_wire(const TopoDS_Wire &wire, const TopoDS_Face &face, const Handle(Geom_Surface) &surface,
                    std::vector<shifted_use> &uses) {
  uses.clear();
  const double pu = surface->IsUPeriodic() ? surface->UPeriod() : 0.0;
  const double pv = surface->IsVPeriodic() ? surface->VPeriod() : 0.0;
  gp_Pnt2d first_start, end;
  for (BRepTools_WireExplorer it(wire, face); it.More(); it.Next()) {
    const TopoDS_Edge &edge = it.Current();
    if (runs_along_surface(edge, face, surface)) continue;
    double a = 0, b = 0;
    const Handle(Geom2d_Curve) curve = BRep_Tool::CurveOnSurface(edge, face, a, b);
    if (curve.IsNull()) return false;
    gp_Pnt2d p = curve->Value(a), q = curve->Value(b);
    if (edge.Orientation() == TopAbs_REVERSED) std::swap(p, q);
    gp_Vec2d shift(0, 0);
    if (uses.empty()) {
      first_start = p;
    } else {
      if (pu > 0) shift.SetX(std::round((end.X() - p.X()) / pu) * pu);
      if (pv > 0) shift.SetY(std::round((end.Y() - p.Y()) / pv) * pv);
    }
    uses.push_back({edge, shift});
    end = q.Translated(shift);
  }
  // Closed in the face's parameters, not only up to whole turns.
  const double reach = 1e-6 * std::max({pu, pv, 1.0});
  return !uses.empty() && end.Distance(first_start) <= reach;
}

// Faces on a closed surface whose loop the reader closed with edges that
// run along the surface (curves on it placed whole turns apart): such a
// face covers its surface more than once (the rounded tip of a pin twice
// over, meshed into crossing sheets). Each is rebuilt on its own loops,
// every curve shifted by whole periods to follow the one before, those
// edges left out. The count of faces rebuilt; a face whose loops do not
// close so is left as read.
int unwrap_periodic_faces(TopoDS_Shape &shape) {
  Handle(BRepTools_ReShape) replace = new BRepTools_ReShape;
  BRep_Builder make;
  TopTools_IndexedMapOfShape faces;
  TopExp::MapShapes(shape, TopAbs_FACE, faces);
  int rebuilt = 0;
  for (int f = 1; f <= faces.Extent(); ++f) {
    TopoDS_Face face = TopoDS::Face(faces(f));
    const Handle(Geom_Surface) surface = BRep_Tool::Surface(face);
    if (surface.IsNull() || !(surface->IsUPeriodic() || surface->IsVPeriodic())) continue;
    face.Orientation(TopAbs_FORWARD);
    bool wrapped = false;
    for (TopExp_Explorer it(face, TopAbs_EDGE); it.More() && !wrapped; it.Next())
      wrapped = runs_along_surface(TopoDS::Edge(it.Current()), face, surface);
    if (!wrapped) continue;
    std::vector<std::vector<shifted_use>> loops;
    bool closed = true;
    for (TopoDS_Iterator it(face); it.More() && closed; it.Next()) {
      if (it.Value().ShapeType() != TopAbs_WIRE) continue;
      loops.emplace_back();
      closed = unwrapped_wire(TopoDS::Wire(it.Value()), face, surface, loops.back());
    }
    if (!closed) continue;
    TopoDS_Face unwrapped = TopoDS::Face(face.EmptyCopied());
    unwrapped.Orientation(TopAbs_FORWARD);
    for (const std::vector<shifted_use> &loop : loops) {
      TopoDS_Wire wire;
      make.MakeWire(wire);
      for (const shifted_use &use : loop) {
        if (use.shift.Magnitude() > 0) {
          double a = 0, b = 0;
          const Handle(Geom2d_Curve) curve = BRep_Tool::CurveOnSurface(use.edge, face, a, b);
          const Handle(Geom2d_Curve) moved = Handle(Geom2d_Curve)::DownCast(curve->Translated(use.shift));
          const double tolerance = BRep_Tool::Tolerance(use.edge);
          if (BRep_Tool::IsClosed(use.edge, face)) {
            // A seam's two uses each hold their own curve.
            double c = 0, d = 0;
            const TopoDS_Edge other = TopoDS::Edge(use.edge.Reversed());
            const Handle(Geom2d_Curve) kept = BRep_Tool::CurveOnSurface(other, face, c, d);
            if (use.edge.Orientation() == TopAbs_FORWARD)
              make.UpdateEdge(use.edge, moved, kept, face, tolerance);
            else
              make.UpdateEdge(use.edge, kept, moved, face, tolerance);
          } else {
            make.UpdateEdge(use.edge, moved, face, tolerance);
          }
        }
        make.Add(wire, use.edge);
      }
      wire.Closed(Standard_True);
      make.Add(unwrapped, wire);
    }
    unwrapped.Orientation(faces(f).Orientation());
    replace->Replace(faces(f), unwrapped);
    ++rebuilt;
  }
  if (rebuilt > 0) shape = replace->Apply(shape);
  return rebuilt;
}

// The child's whole work: read and transfer.
TopoDS_Shape read_shape(const char *file_name, int file_type, long long file_size) {
  try {
    demo_occ_quiet quiet;
    Handle(read_guard) guard = new read_guard(kPollsBase + kPollsPerByte * file_size);
    TopoDS_Shape shape = file_type == demo_file_brep   ? read_brep(file_name, *guard)
                         : file_type == demo_file_iges ? read_exchange<IGESControl_Reader>(file_name, *guard)
                                                       : read_exchange<STEPControl_Reader>(file_name, *guard);
    if (const int rebuilt = unwrap_periodic_faces(shape); rebuilt > 0 && g_demo_options.verbose != 0)
      std::printf("Note : %s : %d face(s) closed by edges that run along their surface covered it more than once: "
                  "rebuilt on their own edges\n",
                  file_name, rebuilt);
    return shape;
  } catch (const std::bad_alloc &) {
    child_fails(file_name, "not enough memory to read it");
  } catch (...) {
    // Standard_Failure and whatever else the readers raise.
    child_fails(file_name, "the reader failed on it");
  }
}

void report(const char *file_name, const char *reason) {
  demo_say("ERROR : %s : %s\n", file_name, reason);
}

}  // namespace

double demo_read_time_limit(long long file_size) {
  return 60.0 + 30.0 * static_cast<double>(file_size) / (1024.0 * 1024.0);
}

TopoDS_Shape demo_read_in_child(const char *file_name, int file_type, bool *incomplete, double *uncertainty) {
  if (incomplete) *incomplete = false;
  if (uncertainty) *uncertainty = 0.0;
  struct stat info;
  char refusal[qv::kOutputTextSize];
  if (!qv::input_accepted(file_name, refusal, sizeof refusal)) {
    demo_say("ERROR : %s\n", refusal);
    return {};
  }
  if (stat(file_name, &info) != 0 || !S_ISREG(info.st_mode)) {
    report(file_name, "cannot be opened");
    return {};
  }
  const long long size = static_cast<long long>(info.st_size);
  const double limit = demo_read_time_limit(size);
  // The binary shape is not much larger than the text it came from.
  const std::size_t max_bytes = static_cast<std::size_t>(64 * size) + (std::size_t{256} << 20);
  demo_child_outcome out =
      demo_shape_from_child([&] { return read_shape(file_name, file_type, size); }, limit, max_bytes);
  char reason[128] = "";
  switch (out.end) {
    case demo_child_end::shape:
      if (incomplete) *incomplete = out.incomplete;
      if (uncertainty) *uncertainty = out.tolerance;
      return out.shape;
    case demo_child_end::declined:
      return {};
    case demo_child_end::crashed:
      std::snprintf(reason, sizeof reason, "its reader crashed (signal %d)", out.code);
      break;
    case demo_child_end::abnormal:
      std::snprintf(reason, sizeof reason, "its reader ended abnormally (status %d)", out.code);
      break;
    case demo_child_end::unreadable:
      std::snprintf(reason, sizeof reason, "its reader's result cannot be read back");
      break;
    case demo_child_end::timed_out:
      std::snprintf(reason, sizeof reason, "its reader ran for more than %.0f s: stopped", limit);
      break;
    case demo_child_end::too_large:
      std::snprintf(reason, sizeof reason, "its reader's result grew beyond %zu bytes: stopped", max_bytes);
      break;
    case demo_child_end::no_process:
      std::snprintf(reason, sizeof reason, "no process for its reader");
      break;
  }
  report(file_name, reason);
  return {};
}
