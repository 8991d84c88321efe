// Size maps and element generation maps rebuilt on the output CAD through
// the id mappings.

#include "plexura/dravik/src/drv_output.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>
#include <vector>

#include "testing/alloc_hook.h"
#include "plexura/dravik/tests/drv_box.h"
#include "plexura/dravik/kernel/model/drv_geometry.h"
#include "plexura/dravik/kernel/model/drv_topology.h"

namespace {

using dravik_test::Box;

// What the caller's functions answer per input id, and what they were
// asked. A missing id fails with status 1.
struct Answers {
  // Keyed by input id. Besides sizes it holds the whole numbers that int_of_edge and generation_of
  // cast to int, so one table serves three kinds of answer.
  std::map<int, double> size;
  // pointers_of hands out addresses inside these vectors, so an entry must not be resized while a
  // test still compares such pointers.
  std::map<int, std::vector<double>> values;
  // Compared as a whole vector, so a test pins the order of the calls as well as their number.
  std::vector<int> asked;
  std::vector<double> at;  // t, or u and v
};

// The call is recorded before the lookup, so an id that fails still shows up in asked.
int size_at_t(int id, double t, double *size, void *data) {
  auto &a = *static_cast<Answers *>(data);
  a.asked.push_back(id);
  a.at.push_back(t);
  if (!a.size.count(id)) return 1;
  *size = a.size[id];
  return 0;
}

int size_at_uv(int id, double *uv, double *size, void *data) {
  auto &a = *static_cast<Answers *>(data);
  a.asked.push_back(id);
  // Recorded before the overwrite below, otherwise at would hold the -7 values instead of what the
  // map passed in.
  a.at.insert(a.at.end(), {uv[0], uv[1]});
  uv[0] = uv[1] = -7;  // must not reach the next input
  if (!a.size.count(id)) return 1;
  *size = a.size[id];
  return 0;
}

int size_at_vertex(int id, double *size, void *data) {
  auto &a = *static_cast<Answers *>(data);
  a.asked.push_back(id);
  if (!a.size.count(id)) return 1;
  *size = a.size[id];
  return 0;
}

// Writes 99 even when it returns 1, so a map that took the value of a failed call would be
// noticed.
int int_of_edge(int id, int *n, void *data) {
  auto &a = *static_cast<Answers *>(data);
  a.asked.push_back(id);
  *n = static_cast<int>(a.size.count(id) ? a.size[id] : 99);
  return a.size.count(id) ? 0 : 1;
}

int values4_of(int id, double *p, double *q, double *r, double *s, void *data) {
  auto &a = *static_cast<Answers *>(data);
  // The count test comes first because operator[] would insert an empty vector for a missing id,
  // and reading v[0] from that is undefined. An entry needs four values here.
  if (!a.values.count(id)) return 1;
  const auto &v = a.values[id];
  *p = v[0], *q = v[1], *r = v[2], *s = v[3];
  return 0;
}

int values2_of(int id, double *p, double *q, void *data) {
  auto &a = *static_cast<Answers *>(data);
  if (!a.values.count(id)) return 1;
  *p = a.values[id][0], *q = a.values[id][1];
  return 0;
}

// Gives out the addresses of the stored doubles themselves, which lets a test tell by pointer
// which input id answered.
int pointers_of(int id, void **p, void **q, void *data) {
  auto &a = *static_cast<Answers *>(data);
  if (!a.values.count(id)) return 1;
  *p = &a.values[id][0];
  *q = &a.values[id][1];
  return 0;
}

int generation_of(int id, int *type, void *data) {
  auto &a = *static_cast<Answers *>(data);
  a.asked.push_back(id);
  // Status 3 differs from the 1 of the other functions, so a test can recognise it when it is
  // passed through. The value is left untouched on failure.
  if (!a.size.count(id)) return 3;
  *type = static_cast<int>(a.size[id]);
  return 0;
}

// The box with the first side of face 1 (input edges 1 and 9) joined by the
// first side of face 2 (input edge 5, whose twin 11 is removed): one output
// edge, three input edges.
struct Maps {
  // Declared before out, and the destructor body deletes out first, so the output CAD is gone
  // before the box is destroyed.
  Box box;
  quorvane_cad_t *out = nullptr;
  int three = 0;  // the output id of the joined edge
  Maps() {
    // The removal and the merge must come before the output is built, and the representative id is
    // read only after the merge, when input edges 1 and 5 share one class.
    drv_face_edge_remove(drv_curve_edge(box.cad, 11));
    drv_curve_classes_merge(box.cad, 1, 5);
    three = drv_curve_rep_id(box.cad, 1);
    // EXPECT and not ASSERT, because a fatal gtest assertion returns from its function and cannot
    // be used in a constructor.
    EXPECT_EQ(drv_cad_build_output(box.cad, &out, nullptr), 0);
  }
  ~Maps() { quorvane_cad_delete(out); }

  // The caller owns the returned map and must delete it. The answers must outlive it, since
  // evaluating it calls back into them.
  quorvane_sizemap_t *transfer(int type, void *function, Answers *answers, int expected = 0) {
    quorvane_sizemap_t *input =
        quorvane_sizemap_new(box.kit.model, type, reinterpret_cast<quorvane_sizemap_fn>(function), answers);
    quorvane_sizemap_t *output = nullptr;
    EXPECT_EQ(drv_sizemap_transfer(box.cad, input, out, &output), expected);
    // Deleted before any evaluation, so the tests that go through here also show that the new map
    // works without the input map.
    quorvane_sizemap_delete(input);
    return output;
  }
  // The map stores one generic function pointer. Fn must be the real signature for the map's type,
  // such as EdgeEval for type 2, because a call through any other function type is undefined.
  template <class Fn>
  static Fn eval_of(quorvane_sizemap_t *map) {
    quorvane_sizemap_fn fn = nullptr;
    quorvane_sizemap_get_function(map, &fn);
    return reinterpret_cast<Fn>(fn);
  }
  // An evaluator has to be called with the data of the same map. Passing the Answers directly
  // would skip whatever the transfer stored there.
  static void *data_of(quorvane_sizemap_t *map) {
    void *data = nullptr;
    quorvane_sizemap_get_user_data(map, &data);
    return data;
  }
};

using EdgeEval = int (*)(int, double, double *, void *);

TEST(DrvSizeMaps, EdgeSizeIsTheSmallestPositiveAnswer) {
  struct Case {
    std::map<int, double> size;
    double expected;
  };
  // First case: 0.0 is not positive and is skipped, leaving the smaller of 2.0 and 1.5. Second:
  // -1.0 and 0.0 are both skipped and edge 9 fails, so the result is 0.0.
  const Case cases[] = {
      {{{1, 2.0}, {5, 0.0}, {9, 1.5}}, 1.5},
      {{{1, -1.0}, {5, 0.0}}, 0.0},  // 9 fails
      {{}, 0.0},
  };
  for (const Case &c : cases) {
    Maps m;
    Answers a{c.size, {}, {}, {}};
    quorvane_sizemap_t *map = m.transfer(2, reinterpret_cast<void *>(size_at_t), &a);
    ASSERT_NE(map, nullptr);
    // Starts at -1.0 so that an expected 0.0 must really have been written. The status is 0 even
    // when no input edge gives a usable size.
    double size = -1.0;
    EXPECT_EQ(Maps::eval_of<EdgeEval>(map)(m.three, 0.25, &size, Maps::data_of(map)), 0);
    EXPECT_EQ(size, c.expected);
    // All three inputs are asked even after one fails, and the removed twin 11 is not among them.
    EXPECT_EQ(a.asked, (std::vector<int>{1, 5, 9}));
    EXPECT_EQ(a.at, (std::vector<double>{0.25, 0.25, 0.25}));
    quorvane_sizemap_delete(map);
  }
}

TEST(DrvSizeMaps, EvaluationAllocatesNothing) {
  Maps m;
  Answers a{{{1, 2.0}, {5, 1.0}, {9, 3.0}}, {}, {}, {}};
  // Room for the three recorded calls is taken in advance, otherwise the push_backs in size_at_t
  // would allocate and be blamed on the map.
  a.asked.reserve(8);
  a.at.reserve(8);
  quorvane_sizemap_t *map = m.transfer(2, reinterpret_cast<void *>(size_at_t), &a);
  double size = 0.0;
  qv_test::fail_allocation_after(0);
  Maps::eval_of<EdgeEval>(map)(m.three, 0.5, &size, Maps::data_of(map));
  // Kept in a variable so that the hook is switched off again before the gtest macros and the
  // delete run, as these may use the heap.
  const bool allocated = qv_test::allocation_failed();
  qv_test::fail_allocation_after(-1);
  EXPECT_FALSE(allocated);
  EXPECT_EQ(size, 1.0);
  quorvane_sizemap_delete(map);
}

TEST(DrvSizeMaps, UnknownOutputIdGivesZero) {
  Maps m;
  Answers a{{{1, 2.0}}, {}, {}, {}};
  quorvane_sizemap_t *map = m.transfer(2, reinterpret_cast<void *>(size_at_t), &a);
  double size = -1.0;
  EXPECT_EQ(Maps::eval_of<EdgeEval>(map)(1000, 0.5, &size, Maps::data_of(map)), 0);
  EXPECT_EQ(size, 0.0);
  // The id has no inputs behind it, so the caller's function is not called at all.
  EXPECT_TRUE(a.asked.empty());
  quorvane_sizemap_delete(map);
}

TEST(DrvSizeMaps, FaceThatAbsorbedTwoDuplicatesAsksThreeFacesAtOneUv) {
  Maps m;
  // Box indexes faces from 0 while the ids start at 1: face(0) is id 1, and ids 4 and 6 are
  // face(3) and face(5). The edits must precede the transfer, which has to see them.
  drv_face *one = m.box.face(0);
  one->absorbed_faces = drv_intarray_new(2);
  drv_intarray_push(one->absorbed_faces, 4);
  drv_intarray_push(one->absorbed_faces, 6);
  m.box.face(3)->flags |= DRV_FACE_REMOVED;
  m.box.face(5)->flags |= DRV_FACE_REMOVED;
  Answers a{{{1, 0.8}, {4, 0.3}, {6, 0.5}}, {}, {}, {}};
  quorvane_sizemap_t *map = m.transfer(3, reinterpret_cast<void *>(size_at_uv), &a);
  ASSERT_NE(map, nullptr);
  const double uv[2] = {0.25, 0.75};
  double size = 0.0;
  using FaceEval = int (*)(int, const double *, double *, void *);
  EXPECT_EQ(Maps::eval_of<FaceEval>(map)(1, uv, &size, Maps::data_of(map)), 0);
  EXPECT_EQ(size, 0.3);
  EXPECT_EQ(a.asked, (std::vector<int>{1, 4, 6}));
  EXPECT_EQ(a.at, (std::vector<double>{0.25, 0.75, 0.25, 0.75, 0.25, 0.75}));
  // A removed face has no id of its own; a missing uv is (0, 0).
  a.at.clear();
  EXPECT_EQ(Maps::eval_of<FaceEval>(map)(4, uv, &size, Maps::data_of(map)), 0);
  EXPECT_EQ(size, 0.0);
  EXPECT_EQ(Maps::eval_of<FaceEval>(map)(2, nullptr, &size, Maps::data_of(map)), 0);
  // Exactly one pair since the clear: the removed face 4 asked nothing, and face 2 asked once.
  EXPECT_EQ(a.at, (std::vector<double>{0.0, 0.0}));
  quorvane_sizemap_delete(map);
}

TEST(DrvSizeMaps, VertexSizeOverMergedCorners) {
  Maps m;
  int p1 = 0, p2 = 0;
  // Merging works on internal point ids, so the input ids 1 and 2 are translated first. The
  // evaluation then takes the representative id of the merged class.
  drv_intmap_find(m.box.cad->input_point_map, 1, &p1);
  drv_intmap_find(m.box.cad->input_point_map, 2, &p2);
  drv_point_classes_merge(m.box.cad, p1, p2);
  Answers a{{{1, 0.5}, {2, 0.2}}, {}, {}, {}};
  quorvane_sizemap_t *map = m.transfer(1, reinterpret_cast<void *>(size_at_vertex), &a);
  double size = 0.0;
  using PointEval = int (*)(int, double *, void *);
  EXPECT_EQ(Maps::eval_of<PointEval>(map)(drv_point_rep_id(m.box.cad, p1), &size, Maps::data_of(map)), 0);
  EXPECT_EQ(size, 0.2);
  quorvane_sizemap_delete(map);
}

TEST(DrvSizeMaps, LastSuccessfulAnswerForIntegersAndPointers) {
  Maps m;
  Answers a{{{1, 3.0}, {9, 5.0}}, {}, {}, {}};  // 5 fails, after 1
  quorvane_sizemap_t *map = m.transfer(10, reinterpret_cast<void *>(int_of_edge), &a);
  int n = 0;
  using IntEval = int (*)(int, int *, void *);
  EXPECT_EQ(Maps::eval_of<IntEval>(map)(m.three, &n, Maps::data_of(map)), 0);
  // Edge 1 gives 3, edge 5 fails and its 99 is dropped, edge 9 gives 5. The last success wins, not
  // the smallest value.
  EXPECT_EQ(n, 5);
  // Changing the answers between two evaluations also shows that the map asks again each time and
  // keeps no earlier result.
  a.size.erase(9);
  EXPECT_EQ(Maps::eval_of<IntEval>(map)(m.three, &n, Maps::data_of(map)), 0);
  EXPECT_EQ(n, 3);
  quorvane_sizemap_delete(map);

  Answers b{{}, {{1, {1, 2}}, {9, {3, 4}}}, {}, {}};
  map = m.transfer(11, reinterpret_cast<void *>(pointers_of), &b);
  void *p = nullptr, *q = nullptr;
  using PairEval = int (*)(int, void **, void **, void *);
  EXPECT_EQ(Maps::eval_of<PairEval>(map)(m.three, &p, &q, Maps::data_of(map)), 0);
  EXPECT_EQ(p, &b.values[9][0]);
  EXPECT_EQ(q, &b.values[9][1]);
  quorvane_sizemap_delete(map);
}

TEST(DrvSizeMaps, EachValueIsItsOwnSmallestPositive) {
  Maps m;
  // Read by column over edges 1, 5 and 9: (1, 2, 4) gives 1, (0, 5, 6) gives 5, (3, 0, 2) gives 2,
  // and (-1, 0, 0) has nothing positive and gives 0.
  Answers a{{}, {{1, {1, 0, 3, -1}}, {5, {2, 5, 0, 0}}, {9, {4, 6, 2, 0}}}, {}, {}};
  quorvane_sizemap_t *map = m.transfer(6, reinterpret_cast<void *>(values4_of), &a);
  double v[4];
  using Values4 = int (*)(int, double *, double *, double *, double *, void *);
  EXPECT_EQ(Maps::eval_of<Values4>(map)(m.three, &v[0], &v[1], &v[2], &v[3], Maps::data_of(map)), 0);
  EXPECT_EQ(std::vector<double>(v, v + 4), (std::vector<double>{1, 5, 2, 0}));
  quorvane_sizemap_delete(map);

  int p1 = 0;
  drv_intmap_find(m.box.cad->input_point_map, 1, &p1);
  Answers b{{}, {{1, {0.5, -2}}}, {}, {}};
  map = m.transfer(12, reinterpret_cast<void *>(values2_of), &b);
  using Values2 = int (*)(int, double *, double *, void *);
  EXPECT_EQ(Maps::eval_of<Values2>(map)(drv_point_rep_id(m.box.cad, p1), &v[0], &v[1], Maps::data_of(map)), 0);
  EXPECT_EQ(v[0], 0.5);
  // v[1] still held 5 from the evaluation above, so the 0.0 was written for the unusable -2.
  EXPECT_EQ(v[1], 0.0);
  quorvane_sizemap_delete(map);
}

TEST(DrvSizeMaps, OtherTypesAreRefused) {
  Maps m;
  quorvane_mesh_t *mesh = quorvane_mesh_new(m.box.kit.c.context);
  Answers a;
  quorvane_sizemap_t *input = quorvane_sizemap_new(mesh, 4, reinterpret_cast<quorvane_sizemap_fn>(size_at_t), &a);
  ASSERT_NE(input, nullptr);
  // A non-null pointer that is never dereferenced, there to show that a refused transfer resets
  // the output to null.
  quorvane_sizemap_t *output = reinterpret_cast<quorvane_sizemap_t *>(&a);
  EXPECT_EQ(drv_sizemap_transfer(m.box.cad, input, m.out, &output), -1);
  EXPECT_EQ(output, nullptr);
  EXPECT_EQ(drv_sizemap_transfer(m.box.cad, nullptr, m.out, &output), -1);
  EXPECT_EQ(drv_sizemap_transfer(m.box.cad, input, m.out, nullptr), -1);
  quorvane_sizemap_delete(input);
  quorvane_mesh_delete(mesh);
}

TEST(DrvSizeMaps, SessionHandsTheNewMapOver) {
  Maps m;
  Answers a{{{1, 2.0}}, {}, {}, {}};
  quorvane_sizemap_t *input =
      quorvane_sizemap_new(m.box.kit.model, 2, reinterpret_cast<quorvane_sizemap_fn>(size_at_t), &a);
  drv_session *s = m.box.kit.session;
  s->working_cad = m.box.cad;
  s->output_cad = m.out;
  quorvane_sizemap_t *output = drv_session_transfer_sizemap(s, input);
  // Cleared before the assertion, which may return early, so the session does not keep a pointer
  // to the box's CAD.
  s->working_cad = nullptr;
  ASSERT_NE(output, nullptr);
  quorvane_cad_t *parent = nullptr;
  quorvane_sizemap_get_parent_cad(output, &parent);
  EXPECT_EQ(parent, m.out);
  quorvane_sizemap_delete(output);
  quorvane_sizemap_delete(input);
}

TEST(DrvSizeMaps, TwoThreadsEvaluatingOneMapAgree) {
  Maps m;
  // A pure function: nothing recorded, so that the threads share nothing
  // but the map.
  const auto pure = [](int id, double t, double *size, void *) -> int {
    *size = 1.0 + id + t;
    return 0;
  };
  // A lambda without captures converts to a plain function pointer. The conversion is spelled out
  // because reinterpret_cast cannot start from the lambda object itself.
  int (*fn)(int, double, double *, void *) = pure;
  quorvane_sizemap_t *input = quorvane_sizemap_new(m.box.kit.model, 2, reinterpret_cast<quorvane_sizemap_fn>(fn), nullptr);
  quorvane_sizemap_t *map = nullptr;
  ASSERT_EQ(drv_sizemap_transfer(m.box.cad, input, m.out, &map), 0);
  const EdgeEval eval = Maps::eval_of<EdgeEval>(map);
  void *data = Maps::data_of(map);
  constexpr int kRounds = 2000;
  // Sized in full beforehand, so each thread only writes elements of its own vector and nothing is
  // resized while both run.
  std::vector<double> expected(kRounds), got[2] = {std::vector<double>(kRounds), std::vector<double>(kRounds)};
  // The single-threaded pass is the reference. Ids cycle through 1 to 24 and t changes each round,
  // so a result mixed up between threads would differ.
  for (int i = 0; i < kRounds; ++i) eval(1 + i % 24, 0.001 * i, &expected[i], data);
  std::thread threads[2];
  for (int k = 0; k < 2; ++k)
    threads[k] = std::thread([&, k] {
      for (int i = 0; i < kRounds; ++i) eval(1 + i % 24, 0.001 * i, &got[k][i], data);
    });
  for (auto &t : threads) t.join();
  EXPECT_EQ(got[0], expected);
  EXPECT_EQ(got[1], expected);
  // At i = 0 the id is 1 and t is 0, so the inputs give 2, 6 and 10, and the smallest is 2.
  EXPECT_EQ(expected[0], 2.0);  // curve 1: input edges 1, 5, 9
  quorvane_sizemap_delete(map);
  quorvane_sizemap_delete(input);
}

TEST(DrvGenerationMaps, LastSuccessfulInputOfTheFaceAndItsDuplicates) {
  struct Case {
    std::map<int, double> answers;
    int value;
    int status;
  };
  // Unlike the size maps, which return 0 when an input fails, this map passes the failing status
  // on and still delivers the value of the input that succeeded.
  const Case cases[] = {
      {{{1, 1}, {4, 2}}, 2, 0},  // the absorbed face answers last
      {{{1, 1}}, 1, 3},          // its call fails: the first value, the failing status
  };
  for (const Case &c : cases) {
    Maps m;
    drv_face *one = m.box.face(0);
    one->absorbed_faces = drv_intarray_new(1);
    drv_intarray_push(one->absorbed_faces, 4);
    m.box.face(3)->flags |= DRV_FACE_REMOVED;
    Answers a{c.answers, {}, {}, {}};
    quorvane_element_generation_map_t *input =
        quorvane_element_generation_map_new(m.box.kit.model, 2, generation_of, &a);
    quorvane_element_generation_map_t *map = nullptr;
    ASSERT_EQ(drv_element_generation_map_transfer(m.box.cad, input, m.out, &map), 0);
    quorvane_element_generation_fn fn = nullptr;
    void *data = nullptr;
    quorvane_element_generation_map_get_function(map, &fn);
    quorvane_element_generation_map_get_user_data(map, &data);
    int value = -1;
    EXPECT_EQ(fn(1, &value, data), c.status);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(a.asked, (std::vector<int>{1, 4}));
    // An id without inputs is no failure: the status is 0 and the earlier value is overwritten
    // with 0.
    EXPECT_EQ(fn(40, &value, data), 0);
    EXPECT_EQ(value, 0);
    quorvane_element_generation_map_delete(map);
    quorvane_element_generation_map_delete(input);
  }
}

TEST(DrvGenerationMaps, TypeOneIsRefused) {
  Maps m;
  Answers a;
  quorvane_element_generation_map_t *input = quorvane_element_generation_map_new(m.box.kit.model, 1, generation_of, &a);
  // Non-null on purpose, as in the size map test: the refusal has to set it to null.
  quorvane_element_generation_map_t *map = reinterpret_cast<quorvane_element_generation_map_t *>(&a);
  EXPECT_EQ(drv_element_generation_map_transfer(m.box.cad, input, m.out, &map), -1);
  EXPECT_EQ(map, nullptr);
  quorvane_element_generation_map_delete(input);
}

}  // namespace
