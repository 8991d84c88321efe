// Periodicity of the CAD model: pairs, multiple periodicities and the
// transformation fitted from matching points.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "testing/alloc_hook.h"
#include "core/src/cad/cad_internal.h"
#include "core/src/cad/cad_periodicity.h"
#include "quorvane.h"

namespace {

struct PeriodicityFixture : ::testing::Test {
  void SetUp() override {
    context = quorvane_context_new();
    cad = quorvane_cad_new(context);
    ASSERT_NE(cad, nullptr);
  }
  void TearDown() override { quorvane_context_delete(context); }

  // Returns the partners in the order the model lists them, so the tests can compare order as well
  // as content. Indices start at 1. EXPECT is used because a gtest ASSERT cannot stand in a
  // function that returns a value; if the count call fails and leaves n at -1, the loop is skipped
  // and the list is empty.
  std::vector<int> face_partners(int id) {
    int n = -1;
    EXPECT_EQ(quorvane_cad_get_face_id_periodicity_count(cad, id, &n), 0);
    std::vector<int> partners;
    for (int i = 1; i <= n; ++i) {
      int p = -1;
      EXPECT_EQ(quorvane_cad_get_face_id_periodicity(cad, id, i, &p), 0);
      partners.push_back(p);
    }
    return partners;
  }

  quorvane_context_t *context = nullptr;
  quorvane_cad_t *cad = nullptr;
};

TEST_F(PeriodicityFixture, FacePairsBothWaysInBucketOrder) {
  // A face paired with itself and a pair with a zero id both return 0 yet record nothing, so a
  // status of 0 does not prove that a pair was stored.
  EXPECT_EQ(quorvane_cad_add_face_periodicity(cad, 3, 3), 0);
  EXPECT_EQ(quorvane_cad_add_face_periodicity(cad, 0, 5), 0);
  EXPECT_TRUE(face_partners(3).empty());
  EXPECT_TRUE(face_partners(5).empty());
  ASSERT_EQ(quorvane_cad_add_face_periodicity(cad, 1, 2), 0);
  ASSERT_EQ(quorvane_cad_add_face_periodicity(cad, 1, 4), 0);
  ASSERT_EQ(quorvane_cad_add_face_periodicity(cad, 1, 2), 0);  // again: nothing new
  EXPECT_EQ(face_partners(1), (std::vector<int>{4, 2}));  // 4 mod 3 = 1 before 2 mod 3 = 2
  EXPECT_EQ(face_partners(2), std::vector<int>{1});
  EXPECT_EQ(face_partners(4), std::vector<int>{1});

  // Valid indices run from 1 to the count, so with two partners 0 and 3 are the nearest ones
  // outside. Starting p at -7 shows that the expected 0 is written by the failing call itself.
  for (int i : {0, 3}) {
    int p = -7;
    EXPECT_EQ(quorvane_cad_get_face_id_periodicity(cad, 1, i, &p), -1);
    EXPECT_EQ(p, 0);
  }
  int p = -7;
  EXPECT_EQ(quorvane_cad_get_face_id_periodicity(cad, 99, 1, &p), -1);
  EXPECT_EQ(p, 0);
  EXPECT_EQ(quorvane_cad_get_face_id_periodicity(cad, 1, 1, nullptr), -1);
  EXPECT_EQ(quorvane_cad_add_face_periodicity(nullptr, 1, 2), -1);
  EXPECT_EQ(quorvane_cad_get_face_id_periodicity_count(cad, 1, nullptr), -1);
}

TEST_F(PeriodicityFixture, EdgeAndPointPairs) {
  // The arguments are face, edge, face, edge, orientation. Reading back from edge 20 gives its own
  // face first, then the partner's face, the partner edge and the orientation: {2, 1, 10, 1}.
  ASSERT_EQ(quorvane_cad_add_edge_periodicity(cad, 1, 10, 2, 20, 1), 0);
  ASSERT_EQ(quorvane_cad_add_edge_periodicity(cad, 1, 10, 2, 20, -1), 0);  // opposite: a second tuple
  ASSERT_EQ(quorvane_cad_add_edge_periodicity(cad, 3, 11, 0, 21, 1), 0);   // a zero face: both stored as 0
  // A zero edge id and an edge paired with itself are accepted with status 0. The count of 2 read
  // next shows that the self-pair added nothing to edge 10.
  EXPECT_EQ(quorvane_cad_add_edge_periodicity(cad, 1, 0, 2, 20, 1), 0);
  EXPECT_EQ(quorvane_cad_add_edge_periodicity(cad, 1, 10, 1, 10, 1), 0);
  int n = -1;
  ASSERT_EQ(quorvane_cad_get_edge_id_periodicity_count(cad, 10, &n), 0);
  EXPECT_EQ(n, 2);
  // An edge id that was never paired is no error: the status is 0 and n is overwritten, here from
  // 2 to 0.
  ASSERT_EQ(quorvane_cad_get_edge_id_periodicity_count(cad, 12345, &n), 0);
  EXPECT_EQ(n, 0);

  std::vector<std::array<int, 4>> tuples;
  for (int i = 1; i <= 2; ++i) {
    std::array<int, 4> t{};
    ASSERT_EQ(quorvane_cad_get_edge_id_periodicity(cad, 20, i, &t[0], &t[1], &t[2], &t[3]), 0);
    tuples.push_back(t);
  }
  // Buckets by |sum| mod 3: {2,1,10,1} sums to 14 (bucket 2), {2,1,10,-1} to 12 (bucket 0).
  EXPECT_EQ(tuples[0], (std::array<int, 4>{2, 1, 10, -1}));
  EXPECT_EQ(tuples[1], (std::array<int, 4>{2, 1, 10, 1}));
  std::array<int, 4> t{};
  // Edge 21 was paired with face 0 on its side and face 3 on the other. One zero face clears both,
  // so face 3 is gone from the tuple while edge 11 and the orientation remain.
  ASSERT_EQ(quorvane_cad_get_edge_id_periodicity(cad, 21, 1, &t[0], &t[1], &t[2], &t[3]), 0);
  EXPECT_EQ(t, (std::array<int, 4>{0, 0, 11, 1}));
  // An index past the end clears just the edge and the orientation; the two face outputs keep what
  // the caller had there, hence 7, 7, 0, 0.
  t = {7, 7, 7, 7};
  EXPECT_EQ(quorvane_cad_get_edge_id_periodicity(cad, 21, 2, &t[0], &t[1], &t[2], &t[3]), -1);
  EXPECT_EQ(t, (std::array<int, 4>{7, 7, 0, 0}));

  // Point pairs treat a zero face as edge pairs do: face 10 was given here, but the tuple read for
  // point 200 has 0 for both faces and still names point 100.
  ASSERT_EQ(quorvane_cad_add_point_periodicity(cad, 10, 100, 0, 200), 0);
  EXPECT_EQ(quorvane_cad_add_point_periodicity(cad, 10, 0, 20, 200), 0);
  std::array<int, 3> q{};
  ASSERT_EQ(quorvane_cad_get_point_id_periodicity(cad, 200, 1, &q[0], &q[1], &q[2]), 0);
  EXPECT_EQ(q, (std::array<int, 3>{0, 0, 100}));
  ASSERT_EQ(quorvane_cad_get_point_id_periodicity_count(cad, 100, &n), 0);
  EXPECT_EQ(n, 1);
  // A failed point read clears the partner point and leaves both face outputs alone, matching the
  // edge getter.
  q = {5, 5, 5};
  EXPECT_EQ(quorvane_cad_get_point_id_periodicity(cad, 100, 2, &q[0], &q[1], &q[2]), -1);
  EXPECT_EQ(q, (std::array<int, 3>{5, 5, 0}));
}

TEST_F(PeriodicityFixture, ManyPairsGrowTheTables) {
  // The offset of 1000 keeps the two sides apart, 1 to 500 against 1001 to 1500, so each id has
  // exactly one partner and a lost or doubled entry shows up in the lists.
  for (int f = 1; f <= 500; ++f) ASSERT_EQ(quorvane_cad_add_face_periodicity(cad, f, f + 1000), 0);
  for (int e = 1; e <= 500; ++e) ASSERT_EQ(quorvane_cad_add_edge_periodicity(cad, 1, e, 2, e + 1000, 1), 0);
  // A stride of 37 samples faces 1, 38, 75 and so on up to 482. Each pair is read from both ends,
  // since one add must be found from either face after the tables have grown.
  for (int f = 1; f <= 500; f += 37) {
    EXPECT_EQ(face_partners(f), std::vector<int>{f + 1000});
    EXPECT_EQ(face_partners(f + 1000), std::vector<int>{f});
  }
  int n = 0;
  ASSERT_EQ(quorvane_cad_get_edge_id_periodicity_count(cad, 1499, &n), 0);
  EXPECT_EQ(n, 1);
}

TEST_F(PeriodicityFixture, MultiplePeriodicitiesAreListedBackAndGrow) {
  const int ids1[] = {1, 2, 3};
  const int ids2[] = {4, 5};
  ASSERT_EQ(quorvane_cad_add_face_multiple_periodicity_with_transformation_function(cad, ids1, 3, ids2, 2, nullptr,
                                                                                    nullptr),
            0);
  int n = -1;
  ASSERT_EQ(quorvane_cad_get_face_multiple_periodicity_count(cad, &n), 0);
  EXPECT_EQ(n, 1);
  // Faces and edges have separate lists: the record added above for faces leaves the edge count at
  // 0.
  ASSERT_EQ(quorvane_cad_get_edge_multiple_periodicity_count(cad, &n), 0);
  EXPECT_EQ(n, 0);

  // Output buffers come from the model, not from the caller, because their size follows the
  // longest id list stored. The three ids here need 12 bytes, within the 35 checked further down.
  // They are handed back with the matching free call.
  int *buffer1 = static_cast<int *>(quorvane_cad_calloc_generic_buffer(cad));
  int *buffer2 = static_cast<int *>(quorvane_cad_calloc_generic_buffer(cad));
  int c1 = 0, c2 = 0;
  // Both outputs start as non-null values, so the null checks after the call prove that the getter
  // wrote them. A record added without a function must report null for the function and for its
  // data.
  quorvane_cad_periodicity_transformation_fn fn = qv::cad::periodicity_transform_apply;
  void *data = &n;
  ASSERT_EQ(quorvane_cad_get_face_multiple_periodicity(cad, 1, &buffer1, &c1, &buffer2, &c2, &fn, &data), 0);
  EXPECT_EQ(std::vector<int>(buffer1, buffer1 + c1), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(std::vector<int>(buffer2, buffer2 + c2), (std::vector<int>{4, 5}));
  EXPECT_EQ(fn, nullptr);
  EXPECT_EQ(data, nullptr);
  // Record numbers also start at 1, so with one record 2 is past the end. A null address in place
  // of a buffer fails with the same -1.
  EXPECT_EQ(quorvane_cad_get_face_multiple_periodicity(cad, 2, &buffer1, &c1, &buffer2, &c2, &fn, &data), -1);
  EXPECT_EQ(quorvane_cad_get_face_multiple_periodicity(cad, 1, nullptr, &c1, &buffer2, &c2, &fn, &data), -1);
  quorvane_cad_free_generic_buffer(buffer1);
  quorvane_cad_free_generic_buffer(buffer2);

  // 50 ids raise the generic buffer to 200 bytes; the eleventh record grows
  // the list from 10 to 17.
  std::vector<int> many(50);
  for (int i = 0; i < 50; ++i) many[static_cast<size_t>(i)] = i + 1;
  EXPECT_EQ(cad->generic_buffer_size, 35);
  ASSERT_EQ(quorvane_cad_add_edge_multiple_periodicity_with_transformation_function(cad, many.data(), 50, ids2, 2,
                                                                                    nullptr, nullptr),
            0);
  EXPECT_EQ(cad->generic_buffer_size, 200);
  // Record i holds the single id i. These ten calls follow the record already present, which makes
  // eleven, and record 11 must therefore give back id 11.
  for (int i = 2; i <= 11; ++i)
    ASSERT_EQ(quorvane_cad_add_face_multiple_periodicity_with_transformation_function(cad, &i, 1, ids2, 2, nullptr,
                                                                                      nullptr),
              0);
  EXPECT_EQ(cad->face_multiple_periodicities.capacity, 17);
  // These buffers are taken after the size rose to 200 bytes. The earlier 35 bytes had room for 8
  // ids of 4 bytes, so a buffer must not be kept across an add that brings a longer list.
  int *out1 = static_cast<int *>(quorvane_cad_calloc_generic_buffer(cad));
  int *out2 = static_cast<int *>(quorvane_cad_calloc_generic_buffer(cad));
  ASSERT_EQ(quorvane_cad_get_face_multiple_periodicity(cad, 11, &out1, &c1, &out2, &c2, &fn, &data), 0);
  EXPECT_EQ(c1, 1);
  EXPECT_EQ(out1[0], 11);
  quorvane_cad_free_generic_buffer(out1);
  quorvane_cad_free_generic_buffer(out2);

  // A null list is refused even with a count of 0, and so is a negative count with a valid list.
  EXPECT_EQ(quorvane_cad_add_face_multiple_periodicity_with_transformation_function(cad, nullptr, 0, ids2, 2, nullptr,
                                                                                    nullptr),
            -1);
  EXPECT_EQ(quorvane_cad_add_face_multiple_periodicity_with_transformation_function(cad, ids1, -1, ids2, 2, nullptr,
                                                                                    nullptr),
            -1);
}

TEST(PeriodicityMemory, FailedAllocationsKeepEarlierRecords) {
  quorvane_context_t *context = quorvane_context_new();
  quorvane_cad_t *cad = nullptr;
  const int ids[] = {1, 2};
  qv_test::for_each_allocation_failure(
      [&] {
        // Both lambdas share cad: this one creates it, the other deletes it and resets it to null,
        // so no stale pointer is left behind. Creation is itself one of the steps that may fail,
        // hence the early return. The context outlives all the rounds.
        cad = quorvane_cad_new(context);
        if (!cad) return;
        // Twelve records go past the first capacity of 10, so the growth of the list is among the
        // allocations that can fail. The count must rise by one on success and stay put on
        // failure; a raised count after -5 would expose an incomplete record.
        for (int i = 0; i < 12; ++i) {
          const int before = cad->face_multiple_periodicities.count;
          const int status = quorvane_cad_add_face_multiple_periodicity_with_transformation_function(
              cad, ids, 2, ids, 2, nullptr, nullptr);
          EXPECT_TRUE(status == 0 || status == -5);
          EXPECT_EQ(cad->face_multiple_periodicities.count, before + (status == 0 ? 1 : 0));
        }
        // The pair functions report a failed allocation as -1, whereas the multiple periodicity
        // calls above use -5.
        const int status = quorvane_cad_add_face_periodicity(cad, 1, 2);
        EXPECT_TRUE(status == 0 || status == -1);
      },
      [&] {
        quorvane_cad_delete(cad);
        cad = nullptr;
      });
  quorvane_context_delete(context);
}

// ---------------------------------------------------------------------------
// The fit from matching points.

using Points = std::vector<double>;

// Computes m * p + shift for points stored flat as x, y, z triples, with m stored row by row. The
// tests build their expected images with it, independently of the fit, so its layout must stay the
// same as that of the fitted m they compare against.
Points transformed(const Points &p, const double m[9], const double shift[3]) {
  Points q(p.size());
  for (size_t k = 0; k < p.size(); k += 3)
    for (int i = 0; i < 3; ++i)
      q[k + static_cast<size_t>(i)] = m[3 * i] * p[k] + m[3 * i + 1] * p[k + 1] + m[3 * i + 2] * p[k + 2] + shift[i];
  return q;
}

struct FitFixture : PeriodicityFixture {
  std::vector<std::string> messages;
  // Static so that it can serve as a plain callback; the fixture travels in the user pointer. A
  // null description becomes an empty string, because building a std::string from a null pointer
  // is undefined.
  static quorvane_status_t record_message(quorvane_message_t *message, void *user) {
    const char *text = nullptr;
    quorvane_message_get_description(message, &text);
    static_cast<FitFixture *>(user)->messages.emplace_back(text ? text : "");
    return 0;
  }
  void listen() { ASSERT_EQ(quorvane_context_set_message_callback(context, record_message, this), 0); }
  // Adds one record with the same single id on both sides, since these tests look at the points
  // and not at the ids. Point counts are derived from the vectors: 9 numbers give 3 points.
  int fit(const Points &p, const Points &q) {
    const int ids[] = {1};
    return quorvane_cad_add_face_multiple_periodicity_with_transformation_function_by_points(
        cad, ids, 1, ids, 1, p.data(), static_cast<int>(p.size() / 3), q.data(), static_cast<int>(q.size() / 3));
  }
  // Needs at least one record, or the index becomes -1. Refused fits add a record too, so this is
  // the outcome of the latest fit whether it succeeded or not. Call it again after each fit, as
  // the list may move its records when it grows.
  const qv::cad::MultiplePeriodicity &last() {
    const auto &list = cad->face_multiple_periodicities;
    return list.items[list.count - 1];
  }
  // Applies the stored function with its stored data, as a user of the record would, to the first
  // points of p. A failing ASSERT leaves just this helper; the calling test goes on. The printed k
  // is the index of the point's x coordinate, so 6 means the third point.
  void expect_maps(const Points &p, const Points &q, size_t points) {
    const auto &r = last();
    ASSERT_NE(r.transformation, nullptr);
    for (size_t k = 0; k < 3 * points; k += 3) {
      double image[3];
      ASSERT_EQ(r.transformation(&p[k], image, r.user_data), 0);
      for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(image[i], q[k + i], 1e-9) << k;
    }
  }
};

// The first three points form a right triangle with legs 2 and 3, the fourth lies 5 above its
// plane, and the fifth is an extra that shows whether points beyond the fourth are taken into
// account. Tests take the first 9 or 12 numbers for smaller sets.
const Points kTetra = {1, 1, 1, 3, 1, 1, 1, 4, 1, 1, 1, 6, 7, 7, 7};
const double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

TEST_F(FitFixture, OnePointIsATranslation) {
  ASSERT_EQ(fit({1, 2, 3}, {11, 2, 3}), 0);
  expect_maps({5, 5, 5}, {15, 5, 5}, 1);
}

TEST_F(FitFixture, TwoPointsAgreeingOnATranslation) {
  // The two pairs give shifts of (5, 0, 0) and (5, 0, 0.004), close enough to be accepted as one.
  // The result follows the first pair: an average would send (2, 2, 2) to z = 2.002, outside the
  // 1e-9 allowed by the check.
  ASSERT_EQ(fit({0, 0, 0, 1, 0, 0}, {5, 0, 0, 6, 0, 0.004}), 0);
  expect_maps({2, 2, 2}, {7, 2, 2}, 1);
  // The shifts are (0, 0, 0) and (-1, 1, 0). Two points leave the turn about their own line
  // undetermined, so no rotation is fitted from them and the pair is refused.
  EXPECT_EQ(fit({0, 0, 0, 1, 0, 0}, {0, 0, 0, 0, 1, 0}), -1);  // a rotation
  EXPECT_EQ(last().transformation, nullptr);
  ASSERT_NE(last().user_data, nullptr);  // the identity, owned by the model
  EXPECT_EQ(last().owns_user_data, 1);
}

TEST_F(FitFixture, ThreePointsGiveTheRotation) {
  const double c = std::cos(0.7), s = std::sin(0.7);
  const double rz[9] = {c, -s, 0, s, c, 0, 0, 0, 1};
  const double shift[3] = {10, -2, 3};
  const Points p(kTetra.begin(), kTetra.begin() + 9);
  const Points q = transformed(p, rz, shift);
  ASSERT_EQ(fit(p, q), 0);
  expect_maps(p, q, 3);
  // Three points are also matched by the motion followed by a mirror in their plane, so correct
  // images do not settle the result. Comparing the matrix itself proves that the rotation was
  // chosen.
  const auto *t = static_cast<const qv::cad::periodicity_transform *>(last().user_data);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(t->m[i], rz[i], 1e-12);
}

// Every point takes part: five points of a mirror image are accepted (no
// rotation fits them), and refused once the fifth is moved off its image.
TEST_F(FitFixture, FivePointsAndTheirMirror) {
  // The mirror and shift send y to 100 - y, so (1, 4, 1) becomes (1, 96, 1). The determinant of -1
  // below confirms that a reflection was stored and not a rotation that happens to be near.
  const double mirror[9] = {1, 0, 0, 0, -1, 0, 0, 0, 1};
  const double shift[3] = {0, 100, 0};
  Points q = transformed(kTetra, mirror, shift);
  ASSERT_EQ(fit(kTetra, q), 0);
  expect_maps(kTetra, q, 5);
  const auto *t = static_cast<const qv::cad::periodicity_transform *>(last().user_data);
  const double *m = t->m;
  const double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                     m[2] * (m[3] * m[7] - m[4] * m[6]);
  EXPECT_NEAR(det, -1, 1e-12);
  // Listening starts after the accepted fit, so the single message counted below belongs to the
  // refusal. Index 12 is the x of the fifth point, moved from 7 to 57 while the first four still
  // match.
  listen();
  q[12] += 50;
  EXPECT_EQ(fit(kTetra, q), -1);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("The periodicity is refused: the 5 periodicity points fit no rigid motion"),
            std::string::npos)
      << messages[0];
}

// The same rotation declared by three points and by four points in one
// plane (refused as coplanar before the least-squares fit) gives the same
// motion; noise far below the tolerance moves it by as little.
TEST_F(FitFixture, ThreeAndFourPointsOfOneRotationAgree) {
  const double c = std::cos(std::numbers::pi / 3), s = std::sin(std::numbers::pi / 3);
  const double rz[9] = {c, -s, 0, s, c, 0, 0, 0, 1};
  const double none[3] = {0, 0, 0};
  // Four points at radius 10 in the plane z = 5, a quarter turn apart. The plane misses the
  // origin, so the three points used first do not lie in one plane with it.
  const Points square = {10, 0, 5, 0, 10, 5, -10, 0, 5, 0, -10, 5};
  const Points image = transformed(square, rz, none);
  std::vector<std::array<double, 9>> motions;
  for (size_t count : {3, 4}) {
    ASSERT_EQ(fit(Points(square.begin(), square.begin() + 3 * count), Points(image.begin(), image.begin() + 3 * count)),
              0)
        << count;
    // All four points are checked even when three were fitted, so in the first round the fourth is
    // an independent test of the motion.
    expect_maps(square, image, 4);
    const auto *t = static_cast<const qv::cad::periodicity_transform *>(last().user_data);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(t->m[i], rz[i], 1e-12) << count;
  }
  Points noisy = image;
  // Moves the y of the first image point. At radius 10 an error of 1e-6 turns the points by about
  // 1e-7, so the matrix has to stay within 1e-6.
  noisy[1] += 1e-6;
  ASSERT_EQ(fit(square, noisy), 0);
  const auto *t = static_cast<const qv::cad::periodicity_transform *>(last().user_data);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(t->m[i], rz[i], 1e-6);
}

TEST_F(FitFixture, RefusalsKeepTheRecordWithoutTransformation) {
  struct Case {
    const char *name;
    Points p, q;
    // Tells whether the refused record still carries an identity as user data. That holds where
    // both sets have the same non-zero number of points; with differing counts or no points the
    // record has no data at all.
    bool identity_kept;
  };
  const double id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const double none[3] = {0, 0, 0};
  const Points tri(kTetra.begin(), kTetra.begin() + 9);
  Points longer = transformed(tri, id, none);
  longer[7] += 0.3;  // second edge (length 3) 10% longer
  // Scaling by 1.05 keeps all angles and changes only lengths, for instance the edge of 2 to 2.1.
  // The case fails if the fit compares directions alone.
  const double stretch[9] = {1.05, 0, 0, 0, 1.05, 0, 0, 0, 1.05};
  const Points stretched = transformed(kTetra, stretch, none);
  const std::vector<Case> cases = {
      {"collinear", {0, 0, 0, 1, 0, 0, 2, 0, 0}, {0, 0, 0, 1, 0, 0, 2, 0, 0}, true},
      {"second edge 10% longer", tri, longer, true},
      {"five points stretched by 5%", kTetra, stretched, true},
      {"repeated point", {0, 0, 0, 0, 0, 0, 1, 0, 0}, {0, 0, 0, 0, 0, 0, 1, 0, 0}, true},
      {"counts 3 and 4", tri, Points(kTetra.begin(), kTetra.begin() + 12), false},
      {"NaN in the first set", {0, 0, 0, 1, NAN, 0}, {5, 0, 0, 6, 0, 0}, true},
      {"infinity in the second set", tri, {0, 0, 0, 2, 0, 0, 0, INFINITY, 0}, true},
      {"one infinite point", {INFINITY, 0, 0}, {1, 0, 0}, true},
      {"NaN beyond the fourth point", kTetra, {1, 1, 1, 3, 1, 1, 1, 4, 1, 1, 1, 6, NAN, 7, 7}, true},
      {"no points", {}, {}, false},
  };
  // An empty vector may return a null data pointer. Passing this point with a count of 0 makes
  // sure the refusal comes from the count and not from a null array.
  const double origin[3] = {0, 0, 0};
  listen();
  for (const auto &c : cases) {
    messages.clear();
    const int ids[] = {1};
    const int before = cad->face_multiple_periodicities.count;
    EXPECT_EQ(quorvane_cad_add_face_multiple_periodicity_with_transformation_function_by_points(
                  cad, ids, 1, ids, 1, c.p.empty() ? origin : c.p.data(), static_cast<int>(c.p.size() / 3),
                  c.q.empty() ? origin : c.q.data(), static_cast<int>(c.q.size() / 3)),
              -1)
        << c.name;
    // A return of -1 does not mean that nothing was added: the ids are recorded and the record
    // simply has no transformation. Callers that retry after a refusal end up with two records.
    EXPECT_EQ(cad->face_multiple_periodicities.count, before + 1) << c.name;
    EXPECT_EQ(last().transformation, nullptr) << c.name;
    EXPECT_EQ(last().user_data != nullptr, c.identity_kept) << c.name;
    EXPECT_EQ(last().owns_user_data, c.identity_kept ? 1 : 0) << c.name;
    ASSERT_EQ(messages.size(), 1u) << c.name;  // the reason
    EXPECT_EQ(messages[0].rfind("The periodicity is refused: ", 0), 0u) << messages[0];
  }
  const int ids[] = {1};
  const double pt[3] = {0, 0, 0};
  EXPECT_EQ(quorvane_cad_add_edge_multiple_periodicity_with_transformation_function_by_points(cad, ids, 1, ids, 1,
                                                                                              nullptr, 1, pt, 1),
            -1);
}

// Points 1e200 or 1e-200 apart: lengths and directions are taken without
// squaring the coordinates.
TEST_F(FitFixture, FarApartAndCloseTogetherPointsStillFit) {
  // Squaring 1e200 overflows to infinity and squaring 1e-200 underflows to zero, so a length taken
  // as a plain root of squares would be useless at either scale.
  const double c = std::cos(0.4), s = std::sin(0.4);
  const double rz[9] = {c, -s, 0, s, c, 0, 0, 0, 1};
  for (double scale : {1e200, 1e-200}) {
    SCOPED_TRACE(scale);
    Points p;
    for (double x : kTetra) p.push_back(x * scale);
    // The shift grows with the scale, otherwise it would vanish in rounding beside coordinates of
    // 1e200. The matrix has no scale, so its tolerance below is absolute while the one for image
    // points is multiplied by scale.
    const double shift[3] = {3 * scale, 0, -scale};
    const Points q = transformed(p, rz, shift);
    ASSERT_EQ(fit(Points(p.begin(), p.begin() + 9), Points(q.begin(), q.begin() + 9)), 0);
    const auto *t = static_cast<const qv::cad::periodicity_transform *>(last().user_data);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(t->m[i], rz[i], 1e-12);
    ASSERT_EQ(fit(Points(p.begin(), p.begin() + 6), transformed(Points(p.begin(), p.begin() + 6), kIdentity, shift)),
              0);
    double image[3];
    // Index 12 starts the fifth point, which took no part in the two-point fit, so this tests the
    // stored translation on a new point.
    ASSERT_EQ(last().transformation(&p[12], image, last().user_data), 0);
    EXPECT_NEAR(image[0], p[12] + shift[0], 1e-12 * scale);
    EXPECT_NEAR(image[2], p[14] + shift[2], 1e-12 * scale);
  }
}

}  // namespace
