// The size map as the judge of the optimisation's changes: the rule by
// which a change stands, on counts, and the share of good edges of whole
// runs of both size-map meshers, which their optimisation never lowers.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "quorvane/context.h"
#include "quorvane/grid.h"
#include "quorvane/message.h"
#include "quorvane/sizemap.h"
#include "quorvane/tetra.h"
#include "quorvane/vortel.h"
#include "tetra/sizemap/tet_sizemap_operators.h"
#include "tetra/tests/road_surfaces.h"

namespace {

using namespace qv::tetra;

TEST(SizemapJudge, AChangeKeepsTheShareLocallyOrSpendsWhatTheMeshHasAboveItsStart) {
  struct Case {
    double good, all, floor;           // the account before the change
    double before, after;              // good edges replaced and made
    kint n_before, n_after;            // elements replaced and made
    bool stands;
  };
  for (const Case &c : {
           // The mesh at 0.5 and its start: a change at 0.5 or better stands,
           // one below it does not.
           Case{50, 100, 0.5, 9, 9, 3, 3, true}, Case{50, 100, 0.5, 9, 8, 3, 3, false},
           // Fewer elements: losing half of the removed edges holds 0.5.
           Case{50, 100, 0.5, 9, 6, 3, 2, true}, Case{50, 100, 0.5, 9, 5, 3, 2, false},
           // Below its start the mesh takes only what holds its share.
           Case{40, 100, 0.5, 9, 9, 3, 3, true}, Case{40, 100, 0.5, 9, 8, 3, 3, false},
           // Above its start a loss stands while the share stays at the start
           // (60 - 10 = 50 of 100), not beyond.
           Case{60, 100, 0.5, 12, 2, 3, 3, true}, Case{60, 100, 0.5, 12, 1, 3, 3, false},
           // More elements at a share below the mesh's: spent from the margin.
           Case{60, 100, 0.5, 6, 8, 1, 3, true}, Case{51, 100, 0.5, 6, 8, 1, 3, false}}) {
    SizemapLengthAccount a;
    a.good = c.good, a.all = c.all, a.FLOOR = c.floor;
    SCOPED_TRACE(std::to_string(c.good) + " " + std::to_string(c.before) + " -> " + std::to_string(c.after));
    EXPECT_EQ(a.keep(c.before, c.n_before, c.after, c.n_after), c.stands);
    // The account follows the changes that stand, and only those.
    EXPECT_EQ(a.good, c.stands ? c.good + c.after - c.before : c.good);
    EXPECT_EQ(a.all, c.stands ? c.all + 6.0 * static_cast<double>(c.n_after - c.n_before) : c.all);
  }
}

// A size growing along the background's first index (1.5 times from one
// end of the sphere to the other), or the metric of that size stretched 2:1
// along z.
quorvane_status_t graded(int vertex, double *out, void *user) {
  const double h = 0.22 * (1 + 0.5 * (vertex % 5) / 4.0);
  if (*static_cast<const int *>(user) == 4) {
    out[0] = h;
  } else {
    const double m[6] = {1 / (h * h), 0, 1 / (h * h), 0, 0, 1 / (4 * h * h)};
    for (int i = 0; i < 6; ++i) out[i] = m[i];
  }
  return 0;
}

struct Shares {
  double before = -1, after = -1;
};

int read_shares(quorvane_message_t *message, void *user) {
  const char *text = nullptr;
  quorvane_message_get_description(message, &text);
  if (!text) return 0;
  const std::string line(text);
  const auto at = line.find("BEFORE AND AFTER");
  auto *s = static_cast<Shares *>(user);
  if (at != std::string::npos) std::sscanf(line.c_str() + at + 16, "%lf %lf", &s->before, &s->after);
  return 0;
}

TEST(SizemapJudge, BothMeshersEndTheirOptimisationWithAtLeastTheShareTheyStartedWith) {
  const road::Surface sphere = road::icosphere(3);
  for (int type : {4, 8}) {
    SCOPED_TRACE(type);
    quorvane_context_t *context = quorvane_context_new();
    Shares shares;
    quorvane_context_set_message_callback(context, read_shares, &shares);
    const double lo[3] = {-1.5, -1.5, -1.5}, hi[3] = {1.5, 1.5, 1.5};
    quorvane_mesh_t *background = quorvane_mesh_new_tetra_grid(context, lo, hi, 5, 5, 5);
    quorvane_sizemap_t *map = quorvane_sizemap_new(background, type, reinterpret_cast<quorvane_sizemap_fn>(graded), &type);
    quorvane_tetra_session_t *t = quorvane_tetra_session_new(context);
    ASSERT_EQ(quorvane_tetra_set_surface_mesh(t, road::in_memory(context, sphere)), 0);
    ASSERT_EQ(quorvane_tetra_set_param(t, "verbose", "5"), 0);
    quorvane_vortel_session_t *v = quorvane_vortel_session_new(context);
    ASSERT_EQ(quorvane_vortel_set_backgrd_sizemap(v, map), 0);
    ASSERT_EQ(quorvane_vortel_set_surface_mesh(v, t), 0);
    EXPECT_EQ(quorvane_tetra_mesh_vortel3d(v), 0);
    EXPECT_GT(shares.before, 0.3);
    EXPECT_GE(shares.after, shares.before);
    quorvane_vortel_session_delete(v);
    quorvane_tetra_session_delete(t);
    quorvane_context_delete(context);
  }
}

}  // namespace
