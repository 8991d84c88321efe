// Curve, point and uv point classes: merges, splits, release.

#include "plexura/dravik/kernel/model/drv_classes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "testing/alloc_hook.h"
#include "testing/cad_shapes.h"
#include "plexura/dravik/tests/drv_cad_kit.h"
#include "plexura/dravik/kernel/model/drv_geometry.h"
#include "common/support/qv_memory.h"

namespace {

using dravik_test::Kit;

// Runs attempt with the 1st, 2nd, ... allocation failing while it returns
// `failure`, checking after each failed run that no block was kept or lost
// and calling `check`. Returns the number of failed runs.
int failing_runs(const std::function<int()> &attempt, int failure, const std::function<void()> &check) {
  // With n = 0 the first allocation fails, with n = 1 the second, and so on until the attempt gets
  // through, so the result is the number of allocations that can make it fail. Attempts act on the
  // same objects, so each failed run must leave them fit for the next. The effects of the final,
  // successful run stay in place for the caller to check.
  int runs = 0;
  for (long n = 0;; ++n) {
    const long before = qv_test::live_blocks();
    qv_test::fail_allocation_after(n);
    const int status = attempt();
    // Injection is switched off before the checks, which allocate memory themselves.
    qv_test::fail_allocation_after(-1);
    if (status != failure) return runs;
    ++runs;
    EXPECT_EQ(qv_test::live_blocks(), before) << "allocation " << n + 1;
    check();
  }
}

// Merges and removals may reorder members, so the tests compare sorted copies.
std::vector<int> sorted(const drv_intarray *a) {
  std::vector<int> v(a->items, a->items + a->count);
  std::sort(v.begin(), v.end());
  return v;
}

// The keys of a set are stored from slot 1, so they run from keys[1] to keys[count].
std::vector<int> sorted(const drv_intset *s) {
  std::vector<int> v(s->keys + 1, s->keys + 1 + s->count);
  std::sort(v.begin(), v.end());
  return v;
}

// One face per edge: curve i lies on face i, its ends are points 2i - 1 and
// 2i, all of them input vertices unless `vertices` is false.
struct Strip {
  // Declared before the kit, so it is destroyed after it: the faces hold a pointer to this plane.
  cad_test::Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  Kit kit;
  drv_cad *cad;
  explicit Strip(int n, bool vertices = true) {
    for (int i = 0; i < n; ++i) {
      const int f = kit.face(cad_test::plane_surface, &plane);
      const std::array<int, 2> ids = vertices ? std::array<int, 2>{-1, -1} : std::array<int, 2>{0, 0};
      // Edge i ends where edge i + 1 starts, yet their points stay in separate classes until a
      // test merges them.
      kit.edge(f, {{double(i), 0}, {i + 1.0, 0}}, {}, ids);
    }
    cad = kit.working();
  }
};

// The merge returns how many members moved. On a tie the first argument's class survives with its
// own representative, here 2 although 1 is smaller. A second call on the same class, in either
// order, moves nothing and returns 0.
TEST(DrvCurveClasses, EqualCountsKeepTheFirstArgumentsClass) {
  Strip s(3);
  drv_topo_class *second = drv_curve_class(s.cad, 2);
  EXPECT_EQ(drv_curve_classes_merge(s.cad, 2, 1), 1);
  EXPECT_EQ(drv_curve_class(s.cad, 1), second);
  EXPECT_EQ(second->rep_id, 2);
  EXPECT_EQ(drv_curve_classes_merge(s.cad, 1, 2), 0);  // already one class
  EXPECT_EQ(second->member_count, 2);
}

TEST(DrvCurveClasses, ThreeIntoFiveUpdatesEverySlotAndCount) {
  Strip s(8);
  // Builds the classes {1, 2, 3} and {4, 5, 6, 7, 8}, each call moving one singleton.
  for (int id : {2, 3}) ASSERT_EQ(drv_curve_classes_merge(s.cad, 1, id), 1);
  for (int id : {5, 6, 7, 8}) ASSERT_EQ(drv_curve_classes_merge(s.cad, 4, id), 1);
  drv_topo_class *five = drv_curve_class(s.cad, 4);
  // Makes the use count differ from the member count, so the merge has to add them separately:
  // members 3 + 5 = 8, uses 2 + 5 = 7.
  drv_curve_class(s.cad, 1)->use_count = 2;  // one of its uses was removed
  // The larger class survives although it is the second argument, and the three members of the
  // smaller one move.
  EXPECT_EQ(drv_curve_classes_merge(s.cad, 1, 4), 3);
  for (int id = 1; id <= 8; ++id) EXPECT_EQ(drv_curve_class(s.cad, id), five) << id;
  EXPECT_EQ(five->member_count, 8);
  EXPECT_EQ(five->use_count, 7);
  EXPECT_EQ(five->rep_id, 4);
  EXPECT_EQ(sorted(five->members), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(sorted(five->face_ids), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
}

// Points 1, 2 and 4 have no input vertex; point 3 has vertex 7. Being represented by an input
// vertex outranks size, so the class {1, 2} moves into the singleton {3} and the merge returns 2.
TEST(DrvPointClasses, AnInputVertexRepresentativeWinsEvenWhenSmaller) {
  cad_test::Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  Kit kit;
  const int f = kit.face(cad_test::plane_surface, &plane);
  kit.edge(f, {{0, 0}, {1, 0}}, {}, {0, 0});
  kit.edge(f, {{1, 0}, {1, 1}}, {}, {7, 0});
  drv_cad *cad = kit.working();
  ASSERT_NE(cad, nullptr);
  ASSERT_EQ(drv_point_classes_merge(cad, 1, 2), 1);  // neither: the first survives
  EXPECT_EQ(drv_point_rep_id(cad, 2), 1);
  drv_topo_class *vertex = drv_point_class(cad, 3);
  EXPECT_EQ(drv_point_classes_merge(cad, 1, 3), 2);
  for (int id : {1, 2, 3}) EXPECT_EQ(drv_point_class(cad, id), vertex);
  EXPECT_EQ(vertex->rep_id, 3);
  EXPECT_EQ(vertex->member_count, 3);
  // Points 1 and 2 are the ends of curve 1 and point 3 starts curve 2, so the union holds both
  // curves.
  EXPECT_EQ(sorted(vertex->curve_ids), (std::vector<int>{1, 2}));
}

// Points 1 and 2 lie on face 1, 3 and 4 on face 2, 5 and 6 on face 3. Once 3 and 5 are merged, the
// query for point 3 must see faces 2 and 3, which gives it face 3 in common with point 6.
TEST(DrvPointClasses, FacesInCommon) {
  Strip s(3);
  EXPECT_EQ(drv_point_classes_share_face(s.cad, 1, 3), 0);
  EXPECT_EQ(drv_point_classes_share_face(s.cad, 1, 2), 1);
  ASSERT_EQ(drv_point_classes_merge(s.cad, 3, 5), 1);
  EXPECT_EQ(drv_point_classes_share_face(s.cad, 1, 5), 0);
  EXPECT_EQ(drv_point_classes_share_face(s.cad, 6, 3), 1);  // face 3 through point 5
  EXPECT_EQ(drv_curve_classes_share_face(s.cad, 1, 2), 0);
}

// Every allocation failure of a merge leaves both classes as they were.
TEST(DrvPointClasses, FailedMergeLeavesBothClassesWhole) {
  Strip s(6);
  // Odd ids are the starts of the edges, so the classes {1, 3, 5} and {7, 9, 11} cover faces 1 to
  // 3 and 4 to 6 with no overlap. The merge therefore has to add three new entries to each list.
  for (int id : {3, 5}) ASSERT_EQ(drv_point_classes_merge(s.cad, 1, id), 1);
  for (int id : {9, 11}) ASSERT_EQ(drv_point_classes_merge(s.cad, 7, id), 1);
  drv_topo_class *x = drv_point_class(s.cad, 1), *y = drv_point_class(s.cad, 7);
  // Checks the table slots as well as the lists, because a merge that stopped halfway could leave
  // the two disagreeing.
  const auto whole = [&](drv_topo_class *c, std::vector<int> ids, std::vector<int> faces) {
    for (int id : ids) EXPECT_EQ(drv_point_class(s.cad, id), c) << id;
    EXPECT_EQ(c->member_count, 3);
    EXPECT_EQ(sorted(c->members), ids);
    EXPECT_EQ(sorted(c->face_ids), faces);
    EXPECT_EQ(sorted(c->curve_ids), faces);  // curve i lies on face i
  };
  int status = 0;
  const int failures = failing_runs([&] { return status = drv_point_classes_merge(s.cad, 1, 7); }, -5,
                                    [&] {
                                      whole(x, {1, 3, 5}, {1, 2, 3});
                                      whole(y, {7, 9, 11}, {4, 5, 6});
                                    });
  EXPECT_GE(failures, 3);  // face ids, curve ids and members each had to grow
  // Three against three is a tie, so the first argument's class survives and the other three
  // members move.
  EXPECT_EQ(status, 3);
  EXPECT_EQ(x->member_count, 6);
  EXPECT_EQ(sorted(x->face_ids), (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

// More than 65535 members: the counts must not wrap, and the release must
// free the one class once.
TEST(DrvPointClasses, LargeClassIsCountedAndFreedOnce) {
  // Kept in 16 bits, a count of 70000 would read 70000 - 65536 = 4464. The CAD is filled by hand
  // with point classes only, which avoids building 35000 edges.
  constexpr int n = 70000;
  auto *cad = static_cast<drv_cad *>(quorvane_calloc(1, sizeof(drv_cad)));
  ASSERT_NE(cad, nullptr);
  cad->point_count = n;
  cad->point_classes.items = static_cast<void **>(quorvane_calloc(n + 1, sizeof(void *)));
  // Ids start at 1 and slot 0 stays null, hence the extra entry.
  cad->point_classes.count = n + 1;
  for (int id = 1; id <= n; ++id) {
    auto *c = static_cast<drv_topo_class *>(quorvane_calloc(1, sizeof(drv_topo_class)));
    c->rep_id = id;
    c->member_count = 1;
    // The curve list is left null, and each face set starts empty.
    c->members = drv_intarray_new(2);
    drv_intarray_push(c->members, id);
    c->face_ids = drv_intset_new(3, 3);
    cad->point_classes.items[id] = c;
  }
  int moved = 0;
  // The class of point 1 is never the smaller one, so each call moves exactly one singleton and
  // the total is n - 1.
  for (int id = 2; id <= n; ++id) moved += drv_point_classes_merge(cad, 1, id);
  EXPECT_EQ(moved, n - 1);
  EXPECT_EQ(drv_point_class(cad, n)->member_count, n);
  EXPECT_EQ(drv_point_class(cad, n), drv_point_class(cad, 1));
  // All 70000 slots hold the same pointer by now, so the release must recognise the repeats and
  // free the class once.
  drv_cad_free(cad);
}

// ---------------------------------------------------------------------------
// Uv point classes. A face of edge uses: use k (0-based) ends at uv points
// 2k + 1 and 2k + 2, its curve id is k + 1.

struct UvFace {
  // As in Strip, the plane precedes the kit so that it outlives the faces pointing at it.
  cad_test::Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  Kit kit;
  drv_cad *cad;
  drv_face *face;
  explicit UvFace(int uses) {
    const int f = kit.face(cad_test::plane_surface, &plane);
    // All uses lie on one face, which makes the face's uv point indices run from 1 to twice the
    // number of uses.
    for (int i = 0; i < uses; ++i) kit.edge(f, {{double(i), 0}, {i + 1.0, 0}});
    cad = kit.working();
    face = drv_cad_face(cad, 0);
  }
  drv_uv_point_class *at(int i) const { return drv_face_uv_class(face, i); }
  drv_edge *use(int k) const { return drv_face_edge(face, k); }
};

// Uv point 2 ends use 0 and uv point 3 starts use 1, so the merged class counts two edge ends and
// lists curves 1 and 2. As with the other classes, the first argument wins a tie and a repeated
// merge returns 0.
TEST(DrvUvPointClasses, TwoSingletonsMergeIntoTheFirst) {
  UvFace f(2);
  drv_uv_point_class *first = f.at(2);
  EXPECT_EQ(drv_face_point_classes_merge(f.face, 2, 3), 1);
  EXPECT_EQ(f.at(3), first);
  EXPECT_EQ(first->rep_index, 2);
  EXPECT_EQ(first->member_count, 2);
  EXPECT_EQ(first->edge_end_count, 2);
  EXPECT_EQ(sorted(first->curve_ids), (std::vector<int>{1, 2}));
  EXPECT_EQ(drv_face_point_classes_merge(f.face, 3, 2), 0);
}

// The class {1, 2, 3} must survive in both argument orders, with two members moved each time. The
// size decides, not the position of the argument.
TEST(DrvUvPointClasses, ThreeAbsorbTwoWhicheverComesFirst) {
  for (bool small_first : {true, false}) {
    UvFace f(4);
    ASSERT_EQ(drv_face_point_classes_merge(f.face, 1, 2), 1);
    ASSERT_EQ(drv_face_point_classes_merge(f.face, 1, 3), 1);
    ASSERT_EQ(drv_face_point_classes_merge(f.face, 5, 6), 1);
    // These marks are put on the class about to be absorbed; the survivor has to take them over or
    // they would vanish with it.
    f.at(5)->cut_pair = 4;
    f.at(5)->side_states = DRV_UV_NO_DISSOCIATION;
    drv_uv_point_class *three = f.at(1);
    EXPECT_EQ(
        small_first ? drv_face_point_classes_merge(f.face, 5, 1) : drv_face_point_classes_merge(f.face, 1, 5),
        2);
    for (int i : {1, 2, 3, 5, 6}) EXPECT_EQ(f.at(i), three) << i;
    EXPECT_EQ(three->rep_index, 1);
    EXPECT_EQ(three->cut_pair, 4);
    EXPECT_TRUE(three->side_states & DRV_UV_NO_DISSOCIATION);
  }
}

// Splitting point 1 off leaves the old record with the others and gives point 1 a new one. The
// result is the index now representing the old class, or 0 when the point was already alone.
TEST(DrvUvPointClasses, SplitReturnsTheOldClassesFirstRemainingMember) {
  UvFace f(2);
  EXPECT_EQ(drv_face_point_class_split(f.use(0), 1), 0);  // alone
  ASSERT_EQ(drv_face_point_classes_merge(f.face, 1, 2), 1);
  ASSERT_EQ(drv_face_point_classes_merge(f.face, 1, 3), 1);
  drv_uv_point_class *old = f.at(1);
  // Removal moves the last member into the hole: (1, 2, 3) becomes (3, 2).
  EXPECT_EQ(drv_face_point_class_split(f.use(0), 1), 3);
  // The representative was the point that left, so the class must take another: the first member
  // after the removal, 3.
  EXPECT_EQ(old->rep_index, 3);
  EXPECT_EQ(old->member_count, 2);
  EXPECT_EQ(sorted(old->members), (std::vector<int>{2, 3}));
  // Curve 1 stays listed, because point 2 is the other end of the same use.
  EXPECT_EQ(sorted(old->curve_ids), (std::vector<int>{1, 2}));
  ASSERT_NE(f.at(1), old);
  EXPECT_EQ(f.at(1)->rep_index, 1);
  EXPECT_EQ(sorted(f.at(1)->curve_ids), (std::vector<int>{1}));
}

// The new index is the uv point count plus one, 4 + 1 = 5. A table of 5 entries ends at index 4,
// so it must grow before the class can be stored.
TEST(DrvUvPointClasses, NewPointGrowsTheTablePastItsIndex) {
  UvFace f(2);  // table of 2 * 2 + 1 entries, uv points 1..4
  ASSERT_EQ(f.face->uv_point_classes.count, 5);
  const int i = drv_face_point_class_new(f.use(1));
  EXPECT_EQ(i, 5);
  EXPECT_EQ(f.face->uv_point_classes.count, 16);
  EXPECT_EQ(f.face->uv_point_count, 5);
  EXPECT_EQ(sorted(f.at(5)->curve_ids), (std::vector<int>{2}));
  // The second use's curve is swapped for the first's in class 5, turning its list from {2} into
  // {1}. The index comes back unchanged.
  EXPECT_EQ(drv_face_point_class_replace_curve(f.use(0), f.use(1), 5), 5);
  EXPECT_EQ(sorted(f.at(5)->curve_ids), (std::vector<int>{1}));
}

TEST(DrvUvPointClasses, FailuresLeaveTheFaceWhole) {
  UvFace f(2);
  ASSERT_EQ(drv_face_point_classes_merge(f.face, 1, 2), 1);
  ASSERT_EQ(drv_face_point_classes_merge(f.face, 3, 4), 1);
  int made = 0;
  // Here 0 is the failure value, since valid indices start at 1. Each failed run must leave the
  // point count at 4 as well as the table at its old size.
  EXPECT_EQ(failing_runs([&] { return made = drv_face_point_class_new(f.use(0)); }, 0,
                         [&] {
                           EXPECT_EQ(f.face->uv_point_count, 4);
                           EXPECT_EQ(f.face->uv_point_classes.count, 5);
                         }),
            6);  // the record, its two lists (two blocks each), the table
  // Still 5 after six failed runs: a failure uses up no index.
  EXPECT_EQ(made, 5);
  int status = 0;
  // Two pairs of equal size, so the success moves two members, while a failure must leave both
  // pairs separate with their members in place.
  EXPECT_GT(failing_runs([&] { return status = drv_face_point_classes_merge(f.face, 1, 3); }, -5,
                         [&] {
                           EXPECT_NE(f.at(1), f.at(3));
                           EXPECT_EQ(sorted(f.at(1)->members), (std::vector<int>{1, 2}));
                           EXPECT_EQ(sorted(f.at(3)->members), (std::vector<int>{3, 4}));
                         }),
            0);
  EXPECT_EQ(status, 2);
  EXPECT_EQ(f.at(1)->member_count, 4);
}

// An isolated point also has two uv points, 3 and 4, for its single position. Merging internal
// points joins that pair and leaves the ends of the ordinary edge, 1 and 2, apart.
TEST(DrvUvPointClasses, MergingEndsOfInternalPoints) {
  cad_test::Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  Kit kit;
  const int f = kit.face(cad_test::plane_surface, &plane);
  kit.edge(f, {{0, 0}, {1, 0}});
  kit.edge(f, {{0.5, 0.5}});  // isolated point: uv points 3 and 4
  drv_cad *cad = kit.working();
  drv_face *face = drv_cad_face(cad, 0);
  EXPECT_EQ(drv_face_merge_internal_point_classes(face), 0);
  EXPECT_EQ(drv_face_uv_class(face, 3), drv_face_uv_class(face, 4));
  EXPECT_NE(drv_face_uv_class(face, 1), drv_face_uv_class(face, 2));
  // End 1 of the edge is uv point 2 and end 0 of the isolated point is uv point 3, already joined
  // with 4. The singleton is the smaller class, so one member moves.
  EXPECT_EQ(drv_edge_ends_point_classes_merge(drv_face_edge(face, 0), 1, drv_face_edge(face, 1), 0), 1);
  EXPECT_EQ(drv_face_uv_class(face, 2), drv_face_uv_class(face, 3));
}

}  // namespace
