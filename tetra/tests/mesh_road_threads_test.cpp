// The default road with several threads: the sequential passes run on
// pieces of the mesh on the workers, which changes the mesh against one
// thread, but a thread count must give the same mesh on every run, and a
// sound one (checked by the kit, not by the mesher's code).

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "quorvane/context.h"
#include "quorvane/mesh.h"
#include "quorvane/tetra.h"
#include "quorvane/tetra_lifecycle.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/tests/kit/volume_quality.h"
#include "testing/full_tests.h"
#include "tetra/tests/road_surfaces.h"
#include "tetra/tests/thread_limits.h"

namespace {

struct RoadRun {
  int status = -1;
  int vertices = 0;
  std::vector<double> coords;
  std::vector<int> elements;
  std::string fault = "not run";
  tetra_kit::VolumeQuality quality;
};

// A sphere fine enough that its field points pass the threaded optimiser's
// 10,000 free vertices (48 rings); a coarser one with the limits scaled by
// its volume takes the same road in a fraction of the time.
constexpr int kFullRings = 48;
int rings() { return qv_test::full_or(kFullRings, 16); }

const road::Surface &surface() {
  static const road::Surface s = road::sphere(rings());
  return s;
}

double limits_scale() {
  const double r = static_cast<double>(rings()) / kFullRings;
  return r * r * r;
}

RoadRun mesh(const char *threads) {
  RoadRun r;
  const tetra_test::ScaledThreadLimits limits(limits_scale());
  const road::Surface &s = surface();
  quorvane_context_t *context = quorvane_context_new();
  quorvane_tetra_session_t *session = quorvane_tetra_session_new(context);
  quorvane_mesh_t *input = road::in_memory(context, s);
  if (session && quorvane_tetra_set_surface_mesh(session, input) == 0 &&
      quorvane_tetra_set_param(session, "verbose", "0") == 0 &&
      (!threads || quorvane_tetra_set_param(session, "max_number_of_threads", threads) == 0)) {
    r.status = quorvane_tetra_compute_mesh(session);
    quorvane_mesh_t *out = nullptr;
    if (r.status == 0 && quorvane_tetra_get_mesh(session, &out) == 0 && out) {
      int nt = 0;
      quorvane_mesh_get_vertex_count(out, &r.vertices);
      quorvane_mesh_get_tetrahedron_count(out, &nt);
      r.coords.resize(3 * static_cast<std::size_t>(r.vertices));
      for (int v = 1; v <= r.vertices; ++v) quorvane_mesh_get_vertex_coordinates(out, v, &r.coords[3 * (v - 1)]);
      r.elements.resize(4 * static_cast<std::size_t>(nt));
      for (int t = 1; t <= nt; ++t) quorvane_mesh_get_tetrahedron_vertices(out, t, &r.elements[4 * (t - 1)]);
      r.fault = road::output_fault(out, s);
      r.quality = tetra_kit::measure_volume(tetra_kit::read_volume(out));
      quorvane_tetra_regain_mesh(session, out);
    }
  }
  if (session) quorvane_tetra_session_delete(session);
  quorvane_mesh_delete(input);
  quorvane_context_delete(context);
  return r;
}

TEST(MeshRoadThreads, EightThreadsGiveOneSoundMeshOnEveryRun) {
  const RoadRun first = mesh("8"), again = mesh("8");
  ASSERT_EQ(first.status, 0);
  EXPECT_EQ(first.fault, "");
  EXPECT_GT(first.vertices - static_cast<int>(surface().xyz.size()), limits_scale() * tet_thread_limits{}.vertices)
      << "the threaded passes did not run";
  EXPECT_EQ(again.coords, first.coords);
  EXPECT_EQ(again.elements, first.elements);
}

// max_number_of_threads=1 is the default road, not the default road with
// the threaded pass run on one worker after it; both renumber the mesh
// before their passes, and the mesh stays sound.
TEST(MeshRoadThreads, OneThreadGivesTheDefaultMesh) {
  const RoadRun standard = mesh(nullptr), one = mesh("1");
  ASSERT_EQ(standard.status, 0);
  ASSERT_EQ(one.status, 0);
  EXPECT_EQ(standard.fault, "");
  EXPECT_GT(standard.vertices - static_cast<int>(surface().xyz.size()), limits_scale() * tet_thread_limits{}.vertices)
      << "too few free vertices for the threaded pass: the test shows nothing";
  EXPECT_GT(static_cast<double>(standard.elements.size() / 4), limits_scale() * tet_thread_limits{}.renumbered_elements)
      << "too few elements for the renumbering: the test shows nothing";
  EXPECT_EQ(one.coords, standard.coords);
  EXPECT_EQ(one.elements, standard.elements);
}

// Holds all but `left` of the kernel records kept for workers, and a
// session that keeps the record store alive meanwhile.
class WorkerRecordsTaken {
 public:
  explicit WorkerRecordsTaken(int left) {
    context_ = quorvane_context_new();
    session_ = quorvane_tetra_session_new(context_);
    taken_ = qv::tetra::tet_sd_take_worker_records(static_cast<int>(qv::tetra::kWorkerRecords) - left, numbers_);
  }
  ~WorkerRecordsTaken() {
    qv::tetra::tet_sd_return_worker_records(taken_, numbers_);
    quorvane_tetra_session_delete(session_);
    quorvane_context_delete(context_);
  }
  int taken() const { return taken_; }

 private:
  quorvane_context_t *context_ = nullptr;
  quorvane_tetra_session_t *session_ = nullptr;
  std::int64_t numbers_[qv::tetra::kWorkerRecords] = {};
  int taken_ = 0;
};

// The pieces' results depend on the pieces alone: one worker running them
// in turn gives the mesh four workers give.
TEST(MeshRoadThreads, PiecesGiveTheSameMeshWhicheverWorkersRunThem) {
  const RoadRun four = mesh("4");
  RoadRun one_worker;
  {
    WorkerRecordsTaken held(1);
    ASSERT_EQ(held.taken(), qv::tetra::kWorkerRecords - 1);
    one_worker = mesh("4");
  }
  ASSERT_EQ(four.status, 0);
  ASSERT_EQ(one_worker.status, 0);
  EXPECT_EQ(four.fault, "");
  EXPECT_EQ(one_worker.coords, four.coords);
  EXPECT_EQ(one_worker.elements, four.elements);
}

// With no worker record free (other sessions holding them all) the pieces
// run in turn on the session's own record: the same mesh again, and the
// record's state comes back (a second run in the session gives it too).
TEST(MeshRoadThreads, WithoutWorkerRecordsThePiecesRunOnTheSessionsRecord) {
  const RoadRun four = mesh("4");
  RoadRun alone;
  {
    WorkerRecordsTaken held(0);
    ASSERT_EQ(held.taken(), qv::tetra::kWorkerRecords);
    alone = mesh("4");
  }
  ASSERT_EQ(four.status, 0);
  ASSERT_EQ(alone.status, 0);
  EXPECT_EQ(alone.fault, "");
  EXPECT_EQ(alone.coords, four.coords);
  EXPECT_EQ(alone.elements, four.elements);
  std::printf("%zu elements; min dihedral %.2f, 1st percentile %.1f\n", four.elements.size() / 4,
              four.quality.min_dihedral, four.quality.dihedral_p1);
}

}  // namespace
