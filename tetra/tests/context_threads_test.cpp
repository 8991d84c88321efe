// One context shared by several threads: meshes and tetra sessions created
// and deleted in it at once, and the context deleted with objects still
// attached (run under ThreadSanitizer too).

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "quorvane/context.h"
#include "quorvane/mesh.h"
#include "quorvane/tetra.h"
#include "quorvane/tetra_lifecycle.h"
#include "tetra/tests/run_fixture.h"

namespace {

TEST(ContextThreads, MeshesAndSessionsComeAndGoFromEightThreads) {
  int slots = 8;
  quorvane_tetra_init_num_threads(&slots);
  quorvane_context_t *context = quorvane_context_new();
  ASSERT_NE(context, nullptr);
  quorvane_context_set_banner(context, 0);
  quorvane_context_set_message_callback(context, nullptr, nullptr);
  std::atomic<int> failures{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      for (int round = 0; round < 200; ++round) {
        quorvane_mesh_t *a = quorvane_mesh_new_in_memory(context);
        quorvane_tetra_session_t *s = (round + t) % 4 == 0 ? quorvane_tetra_session_new(context) : nullptr;
        quorvane_mesh_t *b = quorvane_mesh_new_in_memory(context);
        if (!a || !b || ((round + t) % 4 == 0 && !s)) ++failures;
        if (a) quorvane_mesh_delete(a);
        if (s) quorvane_tetra_session_delete(s);
        // Every other round one mesh is left for the context to delete.
        if (b && round % 2 == 0) quorvane_mesh_delete(b);
      }
    });
  go = true;
  for (std::thread &thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  // Deleting the context runs the destructors of what is left; each one
  // detaches from the context while it is being deleted.
  quorvane_context_delete(context);
}

// The error style of a slot is read from another thread while the slot's
// runs set it (each run hands its parameters to the kernel): no race.
TEST(ContextThreads, ErrorCodeTextsOfARunningSlotFromAnotherThread) {
  quorvane_context_t *context = quorvane_context_new();
  quorvane_context_set_banner(context, 0);
  quorvane_context_set_message_callback(context, nullptr, nullptr);
  quorvane_tetra_session_t *session = quorvane_tetra_session_new(context);
  ASSERT_NE(session, nullptr);
  int slot = 0;
  for (int k = 1; k <= 64 && slot == 0; ++k) {
    quorvane_tetra_session_t *found = nullptr;
    if (quorvane_tetra_get_current_session(k, &found) == 0 && found == session) slot = k;
  }
  ASSERT_GT(slot, 0);
  quorvane_tetra_set_param(session, "verbose", "0");
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done.load()) {
      const char *text = quorvane_tetra_newcoderr_str(slot, 4002);
      if (!text || !text[0]) ADD_FAILURE() << "no text";
    }
  });
  ASSERT_EQ(quorvane_tetra_set_surface_mesh(session, tetra_test::cube_surface(context)), 0);
  for (int run = 0; run < 20; ++run) {
    quorvane_tetra_set_param(session, "use_deprecated_errors", run % 2 ? "yes" : "no");
    EXPECT_EQ(quorvane_tetra_compute_mesh(session), 0);
  }
  done = true;
  reader.join();
  quorvane_tetra_session_delete(session);
  quorvane_context_delete(context);
}

}  // namespace
