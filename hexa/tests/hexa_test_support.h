#ifndef QV_HEXA_TEST_SUPPORT_H
#define QV_HEXA_TEST_SUPPORT_H

// A context with a message recorder, a hexa session in it, and input
// surfaces held by in-memory core meshes.

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "hexa/src/hexa_session.h"
#include "testing/message_recorder.h"
#include "quorvane/hexa.h"
#include "quorvane/mesh.h"

namespace hexa_test {

struct Triangles {
  std::vector<std::array<double, 3>> xyz;
  std::vector<std::array<int, 3>> tria;  // 1-based
  std::vector<int> tags;                 // one per triangle (empty: all 1)
};

// The triangle of `t` nearest to points, found through a grid of buckets:
// the same answer as trying every triangle (the lowest index among equally
// near ones), at a fraction of the cost on meshes of thousands of cells.
// With `tag` set, only the triangles of that tag (all 1 when untagged).
class NearestTriangle {
 public:
  explicit NearestTriangle(const Triangles &t, int tag = 0);
  // The distance from p to the nearest triangle (1e300 when there is
  // none); `index` (if given) receives its 0-based number.
  double distance(const std::array<double, 3> &p, int *index = nullptr) const;

 private:
  const Triangles &t_;
  std::array<double, 3> lo_{};
  double cell_ = 1;
  std::array<int, 3> n_{};
  std::vector<std::vector<int>> buckets_;
  std::size_t bucket_of(int i, int j, int k) const {
    return (static_cast<std::size_t>(k) * static_cast<std::size_t>(n_[1]) + static_cast<std::size_t>(j)) *
               static_cast<std::size_t>(n_[0]) +
           static_cast<std::size_t>(i);
  }
};

// The unit cube's surface, outward, 8 vertices and 12 triangles tagged 1..6
// by face.
Triangles cube();
// The unit sphere refined `levels` times (from the test kit's generator).
Triangles sphere(int levels);

// Any generated surface of the shared test surfaces, tags as given.
Triangles from_surface(const std::vector<std::array<double, 3>> &xyz, const std::vector<std::array<int, 3>> &tria0,
                       std::vector<int> tags = {});

// The kernel's copy of a surface as the import makes it (vertex numbers,
// references), without the import's checks; `edges` are (v1, v2, tag).
hex_mesh *kernel_mesh(hex_kernel *kernel, const Triangles &surface,
                      const std::vector<std::array<int, 3>> &edges = {});
// The kernel settings a compute loads (ridge cosine included), no run.
void load_kernel(quorvane_hexa_session_t *session);

// An in-memory core mesh of the triangles, in `context`.
quorvane_mesh_t *core_mesh(quorvane_context_t *context, const Triangles &surface);

struct Fixture {
  quorvane_context_t *context = nullptr;
  qv_test::MessageRecorder recorder;
  quorvane_hexa_session_t *session = nullptr;

  Fixture();
  ~Fixture();
  hex_kernel *kernel() const { return session->kernel; }
  // Messages whose code is `code`.
  std::vector<qv_test::RecordedMessage> with_code(int code) const;
  int count(int code) const { return static_cast<int>(with_code(code).size()); }
};

// The stages a test takes a surface through: analysis, octree and
// conforming, then the colouring, then the boundary recovery.
enum class Stage { conformed, coloured, recovered };

struct Chain {
  Fixture f;
  hex_mesh *surface = nullptr;
  hex_mesh *mesh = nullptr;
  int status = 0;
  std::string text;  // the messages of the last stage
};

// Runs `t` through the stages up to `last` with levels 4 to 6 and verbose
// 0 unless `tune` says otherwise; the tuned verbosity holds for the last
// stage only. `mode_after_analysis` (when not 0) overrides the subdomain
// mode the analysis decided.
void run_chain(Chain &c, const Triangles &t, Stage last, const std::function<void(hex_kernel *)> &tune,
               int mode_after_analysis = 0);

// Runs `body` on a fresh session under allocation failures (every
// `stride`-th): each run ends with 0 or -4003000, many with -4003000, and
// the leak check of the allocation hook stays quiet.
void expect_clean_allocation_failures(const std::function<int(hex_kernel *)> &body, int stride);

// Asks for anisotropic inner layers on the cartesian road, which this
// build refuses once the surface is imported: the run stops there.
void request_refused_stage(quorvane_hexa_session_t *session);

}  // namespace hexa_test

#endif
