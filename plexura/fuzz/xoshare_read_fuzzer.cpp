// libFuzzer harness for the older path's legacy readers and settings files.
// The first byte chooses the reader, the rest is the file. Every reader must
// end with status 0, 2, 3 or 4 and leave nothing allocated once its result
// is released. Build as for core/fuzz/kwfile_fuzzer.cpp, then:
//   cmake --build build-fuzz --target xoshare_read_fuzzer
//   mkdir -p corpus-xoshare && build-fuzz/plexura/xoshare_read_fuzzer corpus-xoshare -max_total_time=180
//   -max_len=4096

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "plexura/fuzz/plexura_fuzz_kit.h"
#include "plexura/kernel/pipeline/plexura_session.h"
#include "plexura/kernel/xoqms_m/xoshare_tokens.h"
#include "quorvane.h"
#include "quorvane/plexura.h"

namespace {

// Cases 0 to 18 and the default, which takes 19. A new case must raise this number or it is never
// chosen.
constexpr int kReaders = 20;

void run(xow *w, int which, std::FILE *f, const std::string &path) {
  // The readers called without a stream, such as read_ms, get the input only through this path in
  // w.
  std::snprintf(w->file_name, sizeof w->file_name, "%s", path.c_str());
  switch (which) {
    case 0: case 1: case 2: case 3: {
      // These four share one signature, so the case number indexes the table directly and the
      // order of entries must match it.
      void (*readers[])(xow *, std::FILE *, xos_curve **, int *) = {read_dis_ons, read_dc_dcurves, read_dv3,
                                                                   read_dis_mesh};
      xos_curve *t = nullptr;
      int n = 0;
      readers[which](w, f, &t, &n);
      // The release runs whatever the reader's outcome; the null and 0 set above stand if it
      // stored nothing.
      free_curve_table(t, n);
      break;
    }
    case 4: {
      xo_grid *g = nullptr;
      int n = 0;
      read_dgrids(w, f, &g, &n);
      free_grids(g, n);
      break;
    }
    case 5: {
      xo_size_record r{};
      read_h(w, f, &r);
      quorvane_free(r.carte);
      break;
    }
    case 6: case 7: {
      double *v = nullptr;
      int n = 0;
      (which == 6 ? read_tbb : read_tbb4)(w, f, &v, &n);
      quorvane_free(v);
      break;
    }
    case 8: {
      double *v = nullptr;
      int n = 0, kind = 0;
      read_metricmap(w, &v, &n, &kind);
      quorvane_free(v);
      break;
    }
    case 9: case 10: case 11: {
      xo_ms ms;
      // Unlike the other records this one is not zeroed by its declaration, so it must be
      // initialised before a reader or free_ms sees it.
      init_ms(&ms);
      if (which == 9) read_ms(w, &ms);
      if (which == 10) read_mesh(w, f, &ms);
      if (which == 11) read_mesh2d(w, &ms);
      free_ms(&ms);
      break;
    }
    case 12: {
      xo_mc mc{};
      read_mc(w, f, &mc);
      free_mc(&mc);
      break;
    }
    case 13: {
      xo_skeleton sk{};
      read_skeleton(w, f, &sk);
      free_skeleton(&sk);
      break;
    }
    case 14: case 15: {
      xo_boite b{};
      (which == 14 ? read_boite_mesh : read_boite)(w, f, &b);
      free_boite(&b);
      break;
    }
    case 16: {
      xo_amdba a{};
      read_amdba(w, f, &a);
      free_amdba(&a);
      break;
    }
    case 17: {
      xo_quads q{};
      read_quads(w, f, &q);
      free_quads(&q);
      break;
    }
    case 18: {
      xo_geometry g{};
      read_spline_geometry(w, f, &g);
      free_spline_geometry(&g);
      break;
    }
    default:
      read_xosenv(w, f);
      // The first reader has moved the stream on, so it goes back to the start for the second one
      // to see the same text.
      std::rewind(f);
      read_env(w, f);
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  quorvane_context_t *context = plexura_fuzz::quiet_context();
  // This must come before data[0] is read.
  if (size == 0) return 0;
  // A first byte of 45 gives 45 % 20 = 5 and so selects read_h.
  const int which = data[0] % kReaders;
  // The process id keeps fuzzing processes that run side by side from overwriting each other's
  // input.
  const std::string path = "/tmp/qv-xoshare-fuzz-" + std::to_string(getpid());
  plexura_fuzz::write_file(path, data + 1, size - 1);
  std::FILE *f = std::fopen(path.c_str(), "rb");
  // Nothing but the shared context exists yet, so leaving here needs no release.
  if (!f) return 0;
  quorvane_plexura_session_t *session = quorvane_plexura_session_new(context);
  xow *w = session->work;
  run(w, which, f, path);
  std::fclose(f);
  // The status is taken before the session is deleted, since w is reached through the session.
  const int status = w->error.status;
  // The trap turns an unexpected status into a crash, which libFuzzer records together with the
  // input.
  if (status != 0 && status != 2 && status != 3 && status != 4) __builtin_trap();
  quorvane_plexura_session_delete(session);
  return 0;
}
