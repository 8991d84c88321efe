// Reading a BREP, IGES or STEP file through Open CASCADE. Its readers and
// translators can dereference null pointers or loop without end on a damaged
// file, so the read and the transfer run in a child process: the program
// only receives the finished shape, in Open CASCADE's exact binary form, over
// a pipe. A crash, a hang or a reader that reports lost entities ends the
// import with a message that names the file.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <BRepTools.hxx>
#include <BRep_Builder.hxx>
#include <BinTools.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <IGESControl_Reader.hxx>
#include <IGESData_IGESEntity.hxx>
#include <IGESData_IGESModel.hxx>
#include <Interface_Check.hxx>
#include <Interface_CheckIterator.hxx>
#include <Message_ProgressIndicator.hxx>
#include <STEPControl_Reader.hxx>
#include <StepData_StepModel.hxx>
#include <StepShape_FaceSurface.hxx>
#include <TopExp.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <Transfer_TransientProcess.hxx>
#include <XSControl_TransferReader.hxx>
#include <XSControl_WorkSession.hxx>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "programs/demo/demo_cad_import.h"
#include "programs/demo/demo_occ_quiet.h"
#include "programs/demo/demo_options.h"

namespace {

// Exit statuses of the reading child; any other status or a signal is a
// crash of the reader.
constexpr int kChildShapeSent = 0;
constexpr int kChildReported = 42;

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

[[noreturn]] void child_exit(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(status);
}

[[noreturn]] void child_fails(const char *file_name, const char *reason) {
  std::printf("ERROR : %s : %s\n", file_name, reason);
  child_exit(kChildReported);
}

// Entities whose checks hold fails, and those holding warnings.
struct check_counts {
  int fails = 0;
  int warnings = 0;
};

check_counts count_checks(const Interface_CheckIterator &checks) {
  check_counts n;
  for (Interface_CheckIterator it = checks; it.More(); it.Next()) {
    const Handle(Interface_Check) &check = it.Value();
    if (check.IsNull()) continue;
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

int declared_faces(STEPControl_Reader &reader) {
  const Handle(StepData_StepModel) model = reader.StepModel();
  if (model.IsNull()) return 0;
  int faces = 0;
  for (int i = 1; i <= model->NbEntities(); ++i) {
    const Handle(Standard_Transient) entity = model->Value(i);
    faces += !entity.IsNull() && entity->IsKind(STANDARD_TYPE(StepShape_FaceSurface));
  }
  return faces;
}

int shape_faces(const TopoDS_Shape &shape) {
  TopTools_IndexedMapOfShape faces;
  TopExp::MapShapes(shape, TopAbs_FACE, faces);
  return faces.Extent();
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
  Reader reader;
  if (reader.ReadFile(file_name) != IFSelect_RetDone) child_fails(file_name, "cannot be read");
  const check_counts load = count_checks(reader.WS()->ModelCheckList());
  if (load.fails > 0) {
    std::printf("ERROR : %s : %d entities could not be read\n", file_name, load.fails);
    child_exit(kChildReported);
  }
  const int roots = reader.NbRootsForTransfer();
  if (roots <= 0) child_fails(file_name, "holds no shape to transfer");
  reader.TransferRoots(guard.Start());
  if (guard.stopped()) child_fails(file_name, "transfer stopped: far more work than the file's size allows");
  check_counts transfer{};
  const Handle(XSControl_TransferReader) &transfer_reader = reader.WS()->TransferReader();
  if (!transfer_reader.IsNull() && !transfer_reader->TransientProcess().IsNull())
    transfer = count_checks(transfer_reader->TransientProcess()->CheckList(Standard_False));
  if (transfer.fails > 0) {
    std::printf("ERROR : %s : %d entities failed to transfer\n", file_name, transfer.fails);
    child_exit(kChildReported);
  }
  const TopoDS_Shape shape = reader.OneShape();
  if (shape.IsNull()) child_fails(file_name, "gives no shape");
  const int declared = declared_faces(reader), made = shape_faces(shape);
  if (made < declared) {
    std::printf("ERROR : %s : %d of the file's %d faces were transferred\n", file_name, made, declared);
    child_exit(kChildReported);
  }
  if (load.warnings + transfer.warnings > 0 && g_demo_options.verbose != 0)
    std::printf("WARNING : %s : %d reader and %d transfer warnings\n", file_name, load.warnings,
                transfer.warnings);
  return shape;
}

// The child's whole work: read, transfer, send the shape, exit.
[[noreturn]] void read_in_child(const char *file_name, int file_type, long long file_size, int out) {
  // Nobody is left to read the shape once the program is gone.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // A fault in a reader ends the child by its signal, which the program
  // reports; handlers inherited from the program (a sanitizer's, a
  // fuzzer's) would report it as the program's own.
  for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) signal(fault, SIG_DFL);
  TopoDS_Shape shape;
  std::string bytes;
  try {
    demo_occ_quiet quiet;
    Handle(read_guard) guard = new read_guard(kPollsBase + kPollsPerByte * file_size);
    if (file_type == demo_file_brep)
      shape = read_brep(file_name, *guard);
    else if (file_type == demo_file_iges)
      shape = read_exchange<IGESControl_Reader>(file_name, *guard);
    else
      shape = read_exchange<STEPControl_Reader>(file_name, *guard);
    std::ostringstream stream(std::ios::binary);
    BinTools::Write(shape, stream);
    bytes = std::move(stream).str();
  } catch (const std::bad_alloc &) {
    child_fails(file_name, "not enough memory to read it");
  } catch (...) {
    // Standard_Failure and whatever else the readers raise.
    child_fails(file_name, "the reader failed on it");
  }
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = write(out, bytes.data() + sent, bytes.size() - sent);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) child_exit(kChildReported);
    sent += static_cast<std::size_t>(n);
  }
  child_exit(kChildShapeSent);
}

using steady = std::chrono::steady_clock;

// Reads the child's pipe to its end; false when the deadline passes or the
// result grows beyond max_bytes.
bool drain(int in, std::string &bytes, steady::time_point deadline, std::size_t max_bytes) {
  char buffer[65536];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady::now()).count();
    if (left <= 0) return false;
    pollfd p{in, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left > 1000 ? 1000 : left));
    if (ready < 0 && errno != EINTR) return false;
    if (ready <= 0) continue;
    const ssize_t n = read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return true;
    bytes.append(buffer, static_cast<std::size_t>(n));
    if (bytes.size() > max_bytes) return false;
  }
}

void report(const char *file_name, const char *reason) {
  std::printf("ERROR : %s : %s\n", file_name, reason);
}

}  // namespace

double demo_read_time_limit(long long file_size) {
  return 60.0 + 30.0 * static_cast<double>(file_size) / (1024.0 * 1024.0);
}

TopoDS_Shape demo_read_in_child(const char *file_name, int file_type) {
  struct stat info;
  if (stat(file_name, &info) != 0 || !S_ISREG(info.st_mode)) {
    report(file_name, "cannot be opened");
    return {};
  }
  const long long size = static_cast<long long>(info.st_size);
  int pipe_ends[2];
  if (pipe2(pipe_ends, O_CLOEXEC) != 0) {
    report(file_name, "no pipe for its reader");
    return {};
  }
  // With standard output closed the pipe could take its number, and the
  // child's lines would mix with the shape.
  for (int &end : pipe_ends)
    if (end <= STDERR_FILENO) {
      const int moved = fcntl(end, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
      close(end);
      end = moved;
    }
  if (pipe_ends[0] < 0 || pipe_ends[1] < 0) {
    for (int end : pipe_ends)
      if (end >= 0) close(end);
    report(file_name, "no pipe for its reader");
    return {};
  }
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) {
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    report(file_name, "no process for its reader");
    return {};
  }
  if (child == 0) {
    close(pipe_ends[0]);
    read_in_child(file_name, file_type, size, pipe_ends[1]);
  }
  close(pipe_ends[1]);

  const double limit = demo_read_time_limit(size);
  const auto deadline = steady::now() + std::chrono::milliseconds(static_cast<long long>(limit * 1000.0));
  std::string bytes;
  // The binary shape is not much larger than the text it came from.
  const std::size_t max_bytes = static_cast<std::size_t>(64 * size) + (std::size_t{256} << 20);
  const bool complete = drain(pipe_ends[0], bytes, deadline, max_bytes);
  close(pipe_ends[0]);
  if (!complete) kill(child, SIGKILL);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }

  if (!complete) {
    char reason[128];
    if (bytes.size() > max_bytes)
      std::snprintf(reason, sizeof reason, "its reader's result grew beyond %zu bytes: stopped", max_bytes);
    else
      std::snprintf(reason, sizeof reason, "its reader ran for more than %.0f s: stopped", limit);
    report(file_name, reason);
    return {};
  }
  if (WIFSIGNALED(status)) {
    char reason[96];
    std::snprintf(reason, sizeof reason, "its reader crashed (signal %d)", WTERMSIG(status));
    report(file_name, reason);
    return {};
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) == kChildReported) return {};
  if (WEXITSTATUS(status) != kChildShapeSent) {
    char reason[96];
    std::snprintf(reason, sizeof reason, "its reader ended abnormally (status %d)", WEXITSTATUS(status));
    report(file_name, reason);
    return {};
  }
  TopoDS_Shape shape;
  try {
    std::istringstream stream(bytes, std::ios::binary);
    BinTools::Read(shape, stream);
  } catch (...) {
    shape.Nullify();
  }
  if (shape.IsNull()) report(file_name, "its reader's result cannot be read back");
  return shape;
}
