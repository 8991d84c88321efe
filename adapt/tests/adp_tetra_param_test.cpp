// What the adaptation hands its tetra session, seen at the tetra library's
// door: the test executable interposes quorvane_tetra_set_param, records
// each call and forwards it to the library.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "adapt/src/adp_session.h"
#include "quorvane/tetra.h"

namespace {
std::vector<std::pair<std::string, std::string>> g_tetra_params;
}

extern "C" quorvane_status_t quorvane_tetra_set_param(quorvane_tetra_session_t *session, const char *name,
                                                      const char *value) {
  using set_param_fn = quorvane_status_t (*)(quorvane_tetra_session_t *, const char *, const char *);
  static const auto real = reinterpret_cast<set_param_fn>(dlsym(RTLD_NEXT, "quorvane_tetra_set_param"));
  g_tetra_params.emplace_back(name ? name : "(null)", value ? value : "(null)");
  return real ? real(session, name, value) : -1;
}

namespace {

TEST(AdaptTetraParameters, VerboseReachesTheTetraSessionAsWritten) {
  quorvane_context_t *context = quorvane_context_new();
  quorvane_adapt_session_t *session = quorvane_adapt_session_new(context);
  ASSERT_NE(session, nullptr);
  g_tetra_params.clear();
  EXPECT_EQ(quorvane_adapt_set_param(session, "verbose", "-5"), 0);
  EXPECT_EQ(session->data.params.verbose, 5);
  EXPECT_EQ(session->data.params.debug, 1);
  ASSERT_EQ(g_tetra_params.size(), 1u);
  EXPECT_EQ(g_tetra_params[0].first, "verbose");
  EXPECT_EQ(g_tetra_params[0].second, "-5");
  // A refused value still reaches the tetra session only after it parsed.
  EXPECT_EQ(quorvane_adapt_set_param(session, "verbose", "3x"), -1);
  EXPECT_EQ(g_tetra_params.size(), 1u);
  quorvane_adapt_session_delete(session);
  quorvane_context_delete(context);
}

}  // namespace
