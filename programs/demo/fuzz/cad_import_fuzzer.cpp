// libFuzzer harness for qv-demo's CAD import: the first byte chooses the
// reader (BREP, IGES or STEP, by its value modulo 3), the rest is the file.
// The file goes through the same road as the program's: the read and
// transfer in a child process, the size check, the CAD model with 3D curves
// and wires, and one evaluation of every face and edge. A crash, a hang or a
// leak here is the program's, not the readers' (those end their child).
//
// Build in a folder of its own (configured as in core/fuzz/kwfile_fuzzer.cpp);
// the seeds are the sample solids behind their selector byte:
//   cmake --build build-fuzz --target cad_import_fuzzer qv_demo_cad_samples_tool
//   mkdir -p corpus-cad
//   for s in box cylinder holed_box torus; do for e in 0:brep 1:igs 2:step; do
//     build-fuzz/programs/demo/qv-demo-cad-samples $s seed.${e#*:} &&
//     { printf "\\00${e%%:*}"; cat seed.${e#*:}; } > corpus-cad/$s-${e#*:}; done; done
// A bounded run (each input forks one reader, a few inputs a second):
//   ASAN_OPTIONS=detect_leaks=0 build-fuzz/programs/demo/cad_import_fuzzer corpus-cad \
//     -max_total_time=600 -timeout=150 -max_len=32768 -close_fd_mask=1
// -close_fd_mask=1 keeps the import's lines off the terminal. Leaks are left
// to the tests under LeakSanitizer (tests/occt-lsan.supp): matching Open
// CASCADE's kept registries needs slow full stacks on every allocation.

#include <unistd.h>

#include <IGESControl_Reader.hxx>
#include <STEPControl_Reader.hxx>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "programs/demo/demo_cad_import.h"
#include "programs/demo/demo_cad_imprint.h"
#include "programs/demo/demo_options.h"
#include "quorvane/cad.h"
#include "quorvane/context.h"

namespace {

const char *const kExtensions[] = {"brep", "igs", "step"};

// Every face's surface at a few parameters and every edge's curve at its
// ends and middle: each answer is a status, never a crash.
void evaluate(quorvane_cad_t *cad) {
  int faces = 0;
  quorvane_cad_get_face_count(cad, &faces);
  for (int i = 1; i <= faces; ++i) {
    quorvane_cad_face_t *face = nullptr;
    if (quorvane_cad_get_face(cad, i, &face) != 0) continue;
    int edges = 0;
    quorvane_cad_face_get_edge_count(face, &edges);
    for (int j = 1; j <= edges; ++j) {
      quorvane_cad_edge_t *edge = nullptr;
      if (quorvane_cad_face_get_edge(face, j, &edge) != 0) continue;
      double tmin = 0.0, tmax = 0.0;
      quorvane_cad_edge_get_range(edge, &tmin, &tmax);
      for (double t : {tmin, 0.5 * (tmin + tmax), tmax}) {
        double uv[2] = {}, d1[2] = {}, d2[2] = {}, xyz[3] = {}, du[3] = {}, dv[3] = {};
        double duu[3] = {}, duv[3] = {}, dvv[3] = {};
        if (quorvane_cad_edge_curve(edge, t, uv, d1, d2) == 0)
          quorvane_cad_face_surface(face, uv, xyz, du, dv, duu, duv, dvv);
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // Open CASCADE builds its exchange registries on first use and keeps them:
  // built here, every reading child inherits them instead of building its
  // own.
  { IGESControl_Reader iges; }
  { STEPControl_Reader step; }
  demo_init_options(&g_demo_options, 0, nullptr);
  g_demo_options.verbose = 0;
  g_demo_options.import_3d_curve = 1;
  g_demo_options.import_wire = 1;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 2) return 0;
  const int type = data[0] % 3 + 1;
  const std::string name = "/tmp/qv-cad-fuzz-" + std::to_string(getpid()) + "." + kExtensions[type - 1];
  std::FILE *file = std::fopen(name.c_str(), "wb");
  if (!file) return 0;
  std::fwrite(data + 1, 1, size - 1, file);
  std::fclose(file);

  TopoDS_Shape shape = demo_read_cad_file(name.c_str(), type);
  std::remove(name.c_str());
  if (shape.IsNull()) return 0;
  // The fuse of touching solids as the program runs it, on a short leash.
  shape = demo_imprint_touching_solids(shape, 2.0);
  demo_check_size_plan(shape);
  quorvane_context_t *context = quorvane_context_new();
  if (!context) return 0;
  quorvane_cad_t *cad = nullptr;
  const int status = demo_build_cad_model(shape, context, &cad);
  if (status == 0) {
    // A model that builds is one the mesher may evaluate anywhere.
    evaluate(cad);
  } else if (status > 0) {
    std::abort();  // statuses are 0 or negative
  }
  quorvane_context_delete(context);
  return 0;
}
