// The restar call with its cavity slots kept goes from one failing element
// to the next instead of passing over the cavity again: on random cavities
// of a jittered grid, driven through a correction loop like the insertion's
// (the near-flat owner grown across or taken out, a swallowing element taken
// out), it must leave exactly what the passes leave after every call. A
// small table, skipped by the cavities it cannot hold, must leave nothing
// of one cavity behind for the next.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "tetra/kernel/mesh/tet_cavity.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/tests/kit/test_meshes.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using namespace qv::tetra;
using tetra_kit::TestMesh;

constexpr kint kCapacity = 1024;

// The slots' room in vectors.
struct Slots {
  kint capacity;
  std::vector<CavitySlot> slot = std::vector<CavitySlot>(capacity);
  std::vector<std::int32_t> at = std::vector<std::int32_t>(capacity), free = at, place = at, failing = at;
  std::vector<std::int32_t> dirty = std::vector<std::int32_t>(capacity + kCavityDirtyExtra);
  std::vector<CavitySlotKey> keys = std::vector<CavitySlotKey>(kCavityKeys);
  std::vector<std::uint64_t> bits = std::vector<std::uint64_t>(capacity / 64 + 2);
  CavitySlots table{};
  explicit Slots(kint room) : capacity(room) {
    table.slot = slot.data();
    table.at = at.data();
    table.free = free.data();
    table.keys = keys.data();
    table.place = place.data();
    table.failing_list = failing.data();
    table.dirty = dirty.data();
    table.failing_bits = bits.data();
    table.capacity = capacity;
  }
};

// One copy of the mesh and of the cavity's arrays.
struct Side {
  TestMesh m;
  kint ne;
  std::vector<kint> L, mark, vmark, vlist;
  CavitySlots *seen;
  kint n = 0;

  Side(const TestMesh &mesh, const std::vector<kint> &cavity, kint s, CavitySlots *slots)
      : m(mesh), ne(mesh.ne()), seen(slots), n(static_cast<kint>(cavity.size())) {
    const kint room = ne + 8 * kCapacity;
    m.elem.resize(4 * room, 0);
    m.neig.resize(4 * room, 0);
    L.assign(8 * kCapacity, 0);
    std::copy(cavity.begin(), cavity.end(), L.begin());
    mark.assign(room + 1, 0);
    mark[0] = -100;
    for (kint e : cavity) mark[e] = s;
    vmark.assign(m.np() + 1, 0);
    vlist.assign(8 * kCapacity, 0);
    // As the insertion: a cavity the table cannot hold goes without it.
    if (seen != nullptr && n > seen->capacity) seen = nullptr;
    if (seen != nullptr) seen->start(L.data(), n);
  }
  void remove_at(kint position, kint s) {
    const kint e = L[position - 1];
    std::copy(L.begin() + position, L.begin() + n, L.begin() + position - 1);
    if (seen != nullptr) seen->remove(position, n);
    --n;
    mark[e] = s - 1;
    if (seen != nullptr) seen->joined_or_left(e, m.neig.data(), mark.data(), s);
  }
  void append(kint e, kint s) {
    mark[e] = s;
    // Outgrown: the insertion goes on without the table.
    if (seen != nullptr && (n >= seen->capacity || !seen->take(n + 1, e))) seen = nullptr;
    L[n++] = e;
    if (seen != nullptr) seen->joined_or_left(e, m.neig.data(), mark.data(), s);
  }
};

struct Outcome {
  kint status, n, kept, added, bad, fail0, fail1;
  bool operator==(const Outcome &) const = default;
};

struct RestarSlots : tetra_test::SessionTest {};

TEST_F(RestarSlots, EventsLeaveWhatThePassesLeave) {
  constexpr double kSide = 65535;
  const TestMesh grid = tetra_kit::jittered_grid(9, kSide, 0.3, 5);
  tet_sd_record(k).m_etoile.EPSCON = 1;
  std::mt19937 random(3);
  std::uniform_real_distribution<double> unit(0, 1);
  Slots large(kCapacity), small(96);
  kint stamp = 10, counts[5] = {0, 0, 0, 0, 0};  // -2, -1, 0, 1, elements taken out by the passes
  kint skipped = 0, held = 0;                    // cavities of the small table
  for (int trial = 0; trial < 600; ++trial) {
    SCOPED_TRACE(trial);
    Slots &slots = trial % 3 == 2 ? small : large;
    TestMesh mesh = grid;
    // The point inside a random element, now and then almost on a face or
    // just outside it.
    const kint e0 = 1 + static_cast<kint>(unit(random) * mesh.ne()) % mesh.ne();
    double w[4], sum = 0;
    for (double &x : w) sum += x = 0.05 + unit(random);
    if (trial % 3 == 0) sum -= w[trial % 4] - 1e-12, w[trial % 4] = 1e-12;
    if (trial % 7 == 6) sum -= w[trial % 4] + 0.05, w[trial % 4] = -0.05;  // just outside
    double p[3] = {0, 0, 0};
    for (int j = 0; j < 4; ++j)
      for (int x = 0; x < 3; ++x) p[x] += w[j] / sum * mesh.coor[3 * (mesh.row(e0)[j] - 1) + x];
    const kint v = mesh.add_vertex(p[0], p[1], p[2]);
    // A connected cavity around it, each neighbour taken at random.
    // Half the small table's cavities fill it.
    const kint size = &slots == &small && trial % 2 == 1 ? small.capacity - 2 + static_cast<kint>(unit(random) * 3)
                                                         : 8 + static_cast<kint>(unit(random) * 300);
    std::vector<kint> cavity{e0};
    std::vector<char> in(mesh.ne() + 1, 0);
    in[e0] = 1;
    for (size_t i = 0; i < cavity.size() && static_cast<kint>(cavity.size()) < size; ++i)
      for (int j = 0; j < 4; ++j) {
        const kint nb = mesh.neig[4 * (cavity[i] - 1) + j];
        if (nb != 0 && !in[nb] && unit(random) < 0.7) {
          in[nb] = 1;
          cavity.push_back(nb);
        }
      }
    const kint s = stamp += 2;
    Side a(mesh, cavity, s, &slots.table), b(mesh, cavity, s, nullptr);
    const bool fixed = trial % 5 == 4;
    for (int iteration = 0; iteration < 200; ++iteration) {
      SCOPED_TRACE(iteration);
      const kint t = ++stamp;
      Outcome got[2];
      for (Side *side : {&a, &b}) {
        kint kept = v, added = 0, bad = 0, status = 9, fail[2] = {0, 0};
        const kint before = side->n;
        tet_restar_point_cavity_seen(k, fixed, side->L.data(), side->n, 1, side->ne, side->m.coor.data(),
                                     side->m.elem.data(), side->m.neig.data(), s, t, side->mark.data(), kept, added,
                                     fail, side->vmark.data(), side->vlist.data(), bad, status, side->seen);
        got[side == &b] = {status, side->n, kept, added, bad, fail[0], fail[1]};
        if (side == &b) counts[4] += before - side->n;
      }
      ASSERT_EQ(got[0], got[1]);
      ASSERT_TRUE(std::equal(a.L.begin(), a.L.begin() + a.n, b.L.begin()));
      const Outcome &o = got[0];
      ++counts[o.status == -2 ? 0 : o.status == -1 ? 1 : o.status == 0 ? 2 : 3];
      if (o.status == 0) {
        EXPECT_EQ(a.ne, b.ne);
        EXPECT_EQ(a.m.elem, b.m.elem);
        EXPECT_EQ(a.m.neig, b.m.neig);
        // The marks of this call (those of earlier calls are never read).
        for (size_t x = 0; x < a.vmark.size(); ++x) EXPECT_EQ(a.vmark[x] == t, b.vmark[x] == t) << "vertex " << x + 1;
        break;
      }
      kint position = o.fail1;
      if (o.status == -2) {
        position = a.n;
        while (position >= 1 && a.L[position - 1] != o.bad) --position;
      }
      const kint across = o.fail0;
      if (o.status == -1 && iteration < 8 && across > 0 && a.mark[across] != s && a.n < kCapacity - 1) {
        a.append(across, s);
        b.append(across, s);
      } else if (position > 1 && position <= a.n) {
        a.remove_at(position, s);
        b.remove_at(position, s);
      } else {
        break;
      }
    }
    if (&slots == &small) ++(a.seen == nullptr ? skipped : held);
  }
  // Every outcome and the passes' own removals were met; the small table
  // held some cavities and was skipped by others.
  for (kint c : counts) EXPECT_GT(c, 0);
  EXPECT_GT(skipped, 0);
  EXPECT_GT(held, 0);
}

}  // namespace
