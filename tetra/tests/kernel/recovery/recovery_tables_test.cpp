// The recovery mode's boundary face and edge tables, their rebuild and the
// mode's message printer.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "tetra/kernel/recovery/bdarfa.h"
#include "tetra/kernel/messages/error_codes.h"
#include "tetra/kernel/recovery/gkshol.h"
#include "tetra/tests/kit/hash_tables.h"
#include "tetra/kernel/recovery/pcierr.h"
#include "tetra/kernel/recovery/rembdf.h"
#include "tetra/tests/tetra_fixture.h"
#include "tetra/src/tetra_relay.h"

namespace {

using qv::tetra::kint;
using tetra_test::i20;

// The two tables as the recovery driver owns them.
struct Tables {
  kint hf, he, cap;
  std::vector<kint> fent, fhead, eent, ehead;
  kint nf = 0, na = 0;
  // Storage for `room` entries in each table, whatever capacity a call gives.
  Tables(kint hf_, kint he_, kint cap_, kint room = 50)
      : hf(hf_), he(he_), cap(cap_), fent(4 * room), fhead(hf_), eent(3 * room), ehead(he_) {}
  // Enters (a, b, c); returns (is_new, index).
  std::pair<kint, kint> add(kint k, kint a, kint b, kint c, kint edge_cap = -1) {
    kint is_new = -7, index = -7;
    qv::tetra::bdarfa(k, a, b, c, hf, fent.data(), fhead.data(), nf, cap, he, eent.data(), ehead.data(), na,
                      edge_cap < 0 ? cap : edge_cap, is_new, index);
    return {is_new, index};
  }
  kint face(kint k, kint a, kint b, kint c) {
    auto &f = qv::tetra::tet_sd_record(k).m_farski;
    f.IF1 = a, f.IF2 = b, f.IF3 = c, f.NNP3 = hf;
    return qv::tetra::tet_lookup_boundary_face(k, fent.data(), fhead.data());
  }
  kint edge(kint k, kint a, kint b) {
    auto &e = qv::tetra::tet_sd_record(k).m_areski;
    e.IEX1 = a, e.IEX2 = b, e.NNP2 = he;
    return qv::tetra::tet_lookup_boundary_edge(k, eent.data(), ehead.data());
  }
};

struct RecoveryTablesTest : tetra_test::SessionTest {
  void SetUp() override {
    SessionTest::SetUp();
    kw::IMPRE(k) = 0;
  }
  std::string namerr() const { return std::string(kw::NAMERR(k), 8); }
  int legacy_sent(std::int64_t legacy) const {
    return -kTetCodeBand - static_cast<int>(tet_translate_error_code(k, legacy));
  }
};

TEST_F(RecoveryTablesTest, FacesAndEdgesEnteredOnceAndFound) {
  Tables t(30, 20, 50);
  EXPECT_EQ(t.add(k, 3, 7, 5), std::make_pair(kint{1}, kint{1}));
  EXPECT_EQ(t.na, 3);
  EXPECT_EQ(t.add(k, 7, 5, 3), std::make_pair(kint{0}, kint{1}));  // any order, same entry, no edge
  EXPECT_EQ(t.nf, 1);
  EXPECT_EQ(t.na, 3);
  EXPECT_EQ(t.face(k, 5, 3, 7), 1);
  // A face sharing edge 3-7: five edges in all.
  EXPECT_EQ(t.add(k, 3, 7, 11).first, 1);
  EXPECT_EQ(t.na, 5);
  for (auto [a, b] : {std::pair{3, 7}, {7, 5}, {3, 5}, {3, 11}, {11, 7}}) EXPECT_NE(t.edge(k, a, b), 0) << a << b;
  EXPECT_EQ(t.edge(k, 5, 11), 0);
  // Same smallest vertex and sum, one chain, two entries.
  auto f1 = t.add(k, 1, 4, 9), f2 = t.add(k, 1, 5, 8);
  EXPECT_EQ(f1.first, 1);
  EXPECT_EQ(f2.first, 1);
  EXPECT_NE(f1.second, f2.second);
  EXPECT_EQ(t.face(k, 9, 4, 1), f1.second);
  EXPECT_EQ(t.face(k, 8, 1, 5), f2.second);
  EXPECT_EQ(t.face(k, 1, 6, 7), 0);  // same chain, absent
  // The chain search from a head the caller found.
  auto &f = qv::tetra::tet_sd_record(k).m_farski;
  f.IF1 = 4, f.IF2 = 1, f.IF3 = 9;
  EXPECT_EQ(qv::tetra::tet_find_face_in_hash(k, t.fent.data(), t.fhead[14 % 30]), f1.second);
  // Vertex sum 30 = head count: slot 0.
  auto f3 = t.add(k, 9, 10, 11);
  EXPECT_EQ(t.fhead[0], f3.second);
  EXPECT_EQ(t.face(k, 11, 10, 9), f3.second);
  EXPECT_EQ(t.ehead[(9 + 11) % 20], t.edge(k, 9, 11));  // edge sum 20 = He: slot 0 too
}

TEST_F(RecoveryTablesTest, MarkedAndDroppedFaces) {
  Tables t(30, 20, 50);
  const kint n = t.add(k, 10, 12, 14).second;
  t.fent[4 * n - 4] = -10;  // marked: present for bdarfa, invisible to the lookups
  EXPECT_EQ(t.add(k, 14, 12, 10), std::make_pair(kint{0}, n));
  EXPECT_EQ(t.face(k, 10, 12, 14), 0);
  t.fent[4 * n - 4] = 0;  // dropped: entered again
  EXPECT_EQ(t.add(k, 14, 12, 10), std::make_pair(kint{1}, n + 1));
  EXPECT_EQ(t.face(k, 10, 12, 14), n + 1);
  EXPECT_EQ(t.na, 3);
}

TEST_F(RecoveryTablesTest, FullTablesRefusedUnchanged) {
  struct Case {
    const char *what;
    kint face_cap, edge_cap, a, b, c, capacity;
  };
  // Face table full (even for a face it holds); edge table full before the
  // face is written.
  for (const Case &c : {Case{"face table full, new face", 2, 50, 20, 21, 22, 2},
                        Case{"face table full, present face", 2, 50, 10, 11, 12, 2},
                        Case{"edge table full", 50, 6, 20, 21, 22, 6}}) {
    SCOPED_TRACE(c.what);
    Tables t(30, 20, c.face_cap);
    t.add(k, 10, 11, 12, 50);
    t.add(k, 10, 11, 13, 50);
    ASSERT_EQ(t.nf, 2);
    ASSERT_EQ(t.na, 5);
    const auto fent = t.fent, fhead = t.fhead, eent = t.eent, ehead = t.ehead;
    kw::LPLMEM(k) = 0;
    recorder.messages.clear();
    auto [is_new, index] = t.add(k, c.a, c.b, c.c, c.edge_cap);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(kw::LPLMEM(k), 1);
    EXPECT_EQ(kw::INDERR(k)[0], c.capacity);
    EXPECT_EQ(namerr(), "BDARFA  ");
    EXPECT_EQ(kw::CODERR(k), 0);  // cleared by the printer
    ASSERT_EQ(recorder.messages.size(), 1u);
    EXPECT_EQ(last().code, legacy_sent(23600));
    EXPECT_EQ(t.nf, 2);
    EXPECT_EQ(t.na, 5);
    EXPECT_EQ(t.fent, fent);
    EXPECT_EQ(t.fhead, fhead);
    EXPECT_EQ(t.eent, eent);
    EXPECT_EQ(t.ehead, ehead);
  }
  // An edge table with exactly the room needed takes the face.
  Tables t(30, 20, 50);
  t.add(k, 10, 11, 12, 3);
  EXPECT_EQ(t.na, 3);
  EXPECT_EQ(t.nf, 1);
}

// ---- The message printer ----

struct PcierrTest : RecoveryTablesTest {
  void report(std::int64_t kind, std::int64_t code, std::int64_t number) {
    kw::CODERR(k) = code;
    recorder.messages.clear();
    qv::tetra::pcierr(k, kind, number);
    EXPECT_EQ(kw::CODERR(k), 0);
    ASSERT_EQ(recorder.messages.size(), 1u);
  }
};

TEST_F(PcierrTest, ErrorsAndBannersComposeTheirLines) {
  std::memcpy(kw::NAMERR(k), "BDARFA  ", 8);
  kw::INDERR(k)[0] = 5000;
  kw::INDERR(k)[1] = 17;
  const std::string e23600 = i20(tet_translate_error_code(k, 23600));
  // Line 1 used, line 2 empty, the others free.
  report(3, 23600, -1);
  EXPECT_EQ(last().code, legacy_sent(23600));
  EXPECT_EQ(last().description, "  ERR  " + e23600 + " BDARFA   :  " + i20(5000) + "\n\n");
  EXPECT_EQ(kw::LSTOP(k), 0);
  EXPECT_EQ(kw::NBERR(k), 0);

  report(3, 23603, -1);
  EXPECT_EQ(last().description, "  ERR  " + i20(tet_translate_error_code(k, 23603)) + " BDARFA   :  " + i20(5000) +
                                    " " + i20(17) + "\n\n");
  report(4, 21004, -1);
  EXPECT_EQ(last().description, "  ERR  " + i20(tet_translate_error_code(k, 21004)) +
                                    "  : PROBLEME WITH EDGE PARTITION " + i20(5000) + " " + i20(17) + "\n");
  // Information: trimmed, code 0.
  report(5, 0, 25019);
  EXPECT_EQ(last().code, 0);
  EXPECT_EQ(last().description, "   - PHASE 2.1 COMPLETED\n");
  // The whole record, byte for byte: sender, code, text and no numbers.
  auto exactly = [&](int code, const std::string &text) {
    EXPECT_EQ(last().sender, "QV-Tetra");
    EXPECT_EQ(last().code, code);
    EXPECT_EQ(last().description, text);
    EXPECT_TRUE(last().integers.empty());
    EXPECT_TRUE(last().reals.empty());
  };
  exactly(0, "   - PHASE 2.1 COMPLETED\n");
  report(5, 0, 5018);
  EXPECT_EQ(last().description, "\n  -- PHASE 2 : BOUNDARY REGENERATION\n   - PHASE 2.0 : EDGE AND FACE ENFORCEMENT\n"
                                "     ** NUMBER OF FACES :  " +
                                    i20(5000) + "\n     ** NUMBER OF EDGES :  " + i20(17) + "\n");
  // A failed phase goes out as information.
  report(3, 25020, -1);
  exactly(0, "\n  -- PHASE 2.2 FAILED\n\n");
  EXPECT_EQ(kw::LSTOP(k), 0);
}

TEST_F(PcierrTest, FallbacksCountAndStop) {
  std::memcpy(kw::NAMERR(k), "TU2KOQ  ", 8);
  kw::NBERR(k) = 4;
  report(5, 9999, 777);
  EXPECT_EQ(last().description, "\n  ERR  " + i20(tet_translate_error_code(k, 9999)) +
                                    "  TU2KOQ   :  ERROR DURING EXECUTION, CONTACT HOTLINE\n\n  %% NO SAVING OPERATION\n");
  EXPECT_EQ(kw::NBERR(k), 5);
  EXPECT_EQ(kw::LSTOP(k), 1);

  report(2, 3000, 12);
  EXPECT_EQ(last().description, "\n  %% PCIERR  " + i20(2) + " " + i20(tet_translate_error_code(k, 3000)) + " " +
                                    i20(12) + "  PRINTING ERROR, CONTACT HOTLINE\n\n  %% NO SAVING OPERATION\n");
  EXPECT_EQ(kw::NBERR(k), 6);
  report(3, 23604, -1);  // a code kind 3 does not list
  EXPECT_EQ(kw::NBERR(k), 7);
  EXPECT_EQ(kw::LSTOP(k), 1);
  report(5, 0, 25019);  // the next good message clears the stop
  EXPECT_EQ(kw::LSTOP(k), 0);

  // Deep tracing resets the counters first; warnings are counted.
  kw::IMPRE(k) = -6;
  kw::NBERR9(k) = 3;
  kw::LWARNI(k) = 1;
  kw::NBWAR(k) = 2;
  report(2, 3000, 12);
  EXPECT_EQ(kw::NBERR(k), 1);
  EXPECT_EQ(kw::NBERR9(k), 0);
  EXPECT_EQ(kw::NBWAR(k), 3);
}

// ---- Rebuild of the face table ----

TEST_F(RecoveryTablesTest, RebuildCompactsDropsAndFills) {
  Tables t(60, 40, 20);
  const kint faces[5][3] = {{10, 11, 12}, {10, 11, 13}, {12, 14, 20}, {9, 15, 16}, {10, 12, 13}};
  for (auto &f : faces) t.add(k, f[0], f[1], f[2]);
  t.fent[4] = -t.fent[4];  // the second entry marked
  std::vector<kint> kept;
  for (int n : {1, 3, 4, 5}) kept.insert(kept.end(), t.fent.begin() + 4 * n - 4, t.fent.begin() + 4 * n - 1);
  qv::tetra::rembdf(k, nullptr, nullptr, nullptr, nullptr, nullptr, t.fent.data(), t.fhead.data(), t.hf, t.nf);
  ASSERT_EQ(t.nf, 4);
  for (int i = 0; i < 4; ++i)
    for (int w = 0; w < 3; ++w) EXPECT_EQ(t.fent[4 * i + w], kept[3 * i + w]) << i;
  for (int i : {0, 2, 3, 4}) EXPECT_NE(t.face(k, faces[i][0], faces[i][1], faces[i][2]), 0) << i;
  EXPECT_EQ(t.face(k, 10, 11, 13), 0);

  // Empty table filled from the input hash in increasing sum; empty in, empty out.
  Tables u(60, 40, 20);
  tetra_kit::HashTables input(60);
  input.add_face(11, 9, 20);   // sum 40
  input.add_face(10, 9, 11);   // sum 30
  qv::tetra::rembdf(k, nullptr, nullptr, input.fent.data(), input.fhead.data(), nullptr, u.fent.data(),
                    u.fhead.data(), u.hf, u.nf);
  ASSERT_EQ(u.nf, 2);
  EXPECT_EQ(std::vector<kint>(u.fent.begin(), u.fent.begin() + 3), (std::vector<kint>{9, 11, 30}));
  EXPECT_EQ(std::vector<kint>(u.fent.begin() + 4, u.fent.begin() + 7), (std::vector<kint>{9, 20, 40}));
  EXPECT_EQ(u.face(k, 20, 9, 11), 2);
  tetra_kit::HashTables none(60);
  Tables v(60, 40, 20);
  qv::tetra::rembdf(k, nullptr, nullptr, none.fent.data(), none.fhead.data(), nullptr, v.fent.data(),
                    v.fhead.data(), v.hf, v.nf);
  EXPECT_EQ(v.nf, 0);
  EXPECT_EQ(v.fhead, std::vector<kint>(60, 0));
}

TEST_F(RecoveryTablesTest, RebuildRefusesBoxCorners) {
  tetra_kit::HashTables input(60);
  input.add_face(2, 20, 9);  // sum 31
  Tables u(60, 40, 20);
  kw::IMPRE(k) = -1;
  qv::tetra::rembdf(k, nullptr, nullptr, input.fent.data(), input.fhead.data(), nullptr, u.fent.data(),
                    u.fhead.data(), u.hf, u.nf);
  EXPECT_EQ(kw::LERROR(k), 1);
  EXPECT_EQ(namerr(), "REMBDF02");
  EXPECT_EQ(last().code, legacy_sent(23602));
  EXPECT_EQ(last().description, "  ERR  " + i20(tet_translate_error_code(k, 23602)) + "\n\n");
  EXPECT_EQ(u.nf, 0);
  EXPECT_NE(out.find(" --------------- " + std::string(" ") + i20(2) + " " + i20(20) + " " + i20(9)),
            std::string::npos);

  kw::LERROR(k) = 0;
  Tables t(60, 40, 20);
  t.add(k, 10, 11, 12);
  t.add(k, 3, 11, 12);
  qv::tetra::rembdf(k, nullptr, nullptr, nullptr, nullptr, nullptr, t.fent.data(), t.fhead.data(), t.hf, t.nf);
  EXPECT_EQ(kw::LERROR(k), 1);
  EXPECT_EQ(namerr(), "REMBDF01");
  EXPECT_EQ(t.nf, 2);  // not updated
}

// ---- Holes of the final boundary ----

TEST_F(RecoveryTablesTest, HoleCheckReportsFreeEdges) {
  // An octahedron around vertices 9..14: 9/14 the poles, 10..13 the equator.
  const kint octahedron[8][3] = {{9, 10, 11}, {9, 11, 12}, {9, 12, 13}, {9, 13, 10},
                                 {14, 11, 10}, {14, 12, 11}, {14, 13, 12}, {14, 10, 13}};
  for (int missing : {-1, 2}) {
    SCOPED_TRACE(missing);
    Tables t(60, 40, 20);
    for (int i = 0; i < 8; ++i)
      if (i != missing) t.add(k, octahedron[i][0], octahedron[i][1], octahedron[i][2]);
    kw::LERROR(k) = 0;
    kw::IMPRE(k) = -1;
    kw::MAXERR(k) = 100;
    out.clear();
    recorder.messages.clear();
    kint status = -1;
    qv::tetra::gkshol(k, t.fent.data(), t.nf, 100, status);
    std::vector<std::pair<int, int>> reported;
    for (const auto &m : recorder.messages)
      if (m.integers.size() >= 2) reported.push_back({m.integers[0], m.integers[1]});
    if (missing < 0) {
      EXPECT_EQ(status, 0);
      EXPECT_FALSE(kw::LERROR(k));
      EXPECT_EQ(recorder.messages.size(), 2u);  // 3300 and 3301 only
      EXPECT_EQ(out, "");
    } else {
      // The hole (9, 12, 13): its three edges, the last one reported plus the offset.
      EXPECT_EQ(status, 3);
      EXPECT_TRUE(kw::LERROR(k));
      EXPECT_EQ(recorder.messages.size(), 5u);
      EXPECT_NE(out.find(" face "), std::string::npos);
      EXPECT_EQ(kw::INDERR(k)[0], 7);  // 3301 with the face count

    }
    // The middle vertices replace the sums.
    EXPECT_EQ(t.fent[2], 10);
  }
}

}  // namespace
