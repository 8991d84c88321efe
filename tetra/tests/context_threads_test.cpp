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

}  // namespace
