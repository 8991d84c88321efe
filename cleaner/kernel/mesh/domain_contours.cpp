// The boundary contours of a domain: runs of edge-record chains walked with
// the explorer, each held by a border record.

#include "cleaner/kernel/mesh/explore.h"
#include "cleaner/kernel/mesh/maillage.h"
#include "cleaner/kernel/mesh/sharp_links.h"

namespace {

constexpr std::uint32_t kDomainOpen = 4;
constexpr int kMaxContourRecords = 10000;
constexpr int kMaxTurns = 19999;

template <class F>
void each_entry(cln_pool &list, F f) {
  if (!list.initialised()) return;
  cln_pool_iter it;
  cln_pool_iter_init(&it, &list);
  while (auto *entry = static_cast<Stl_Triangle **>(cln_pool_iter_next(&it)))
    if (*entry) f(*entry);
}

}  // namespace

int Stl_Domain::buildContours() {
  flags &= ~kDomainOpen;
  contourCount = 0;
  Stl_Maillage *mesh = owner;
  // Zero means not yet taken. All records are cleared before the search starts, since triangles of
  // the list can share a record.
  each_entry(triangles, [](Stl_Triangle *t) {
    for (const std::uintptr_t word : t->edgeWord)
      if (cln_word_names_record(word)) cln_link_record(word)->status = 0;
  });
  bool failed = false;
  each_entry(triangles, [&](Stl_Triangle *t) {
    for (int e = 0; e < 3 && !failed; ++e) {
      const std::uintptr_t word = t->edgeWord[e];
      if (!cln_word_names_record(word) || cln_link_record(word)->status != 0) continue;
      auto *border = cln_pool_new<Stl_BorderRecord>(&mesh->borderRecords);
      *border = Stl_BorderRecord{};
      const long position = cln_pool_index_of(&mesh->borderRecords, border);
      // Never zero, because a zero status would let the same chain be taken again.
      const auto id = static_cast<std::int32_t>(position > 0 ? position : -1);
      ++contourCount;
      // Back to the chain's start.
      Stl_TopoCursor start{cln_link_record(word), static_cast<int>(word & 1), 0};
      // The bound ends the walk on a chain that closes on itself, where there is no first record
      // to stop at.
      for (int steps = 0; steps < 50000 && cln_cursor_back(start); ++steps) {
      }
      border->domain = this;
      border->next = contourHead;
      contourHead = border;
      // The side goes into the low bit of the record's address, the same form as the edge words;
      // contourLength hands this word to the explorer.
      border->start = reinterpret_cast<std::uintptr_t>(start.record) | static_cast<std::uintptr_t>(start.side);
      start.record->status = id;  // taken, even when the explorer cannot start
      Stl_ExploreEdge explorer;
      explorer.init(start.record, start.side, mesh);
      while (explorer.active && explorer.steps <= kMaxTurns) {
        if (explorer.sheetCount() == 1) flags |= kDomainOpen;
        if (border->recordCount < kMaxContourRecords) {
          // Stamps the chain through a copy, so the explorer's own cursor still stands where
          // turnToNextChain expects it.
          Stl_TopoCursor walk = explorer.cursor;
          for (;;) {
            ++border->recordCount;
            walk.record->status = id;
            if (border->recordCount >= kMaxContourRecords || !cln_cursor_step(walk)) break;
          }
        }
        // A failed turn stops the search in the remaining triangles too, and the result becomes 0,
        // although the borders made so far stay in the list.
        if (!explorer.turnToNextChain()) {
          failed = true;
          break;
        }
      }
    }
  });
  return failed ? 0 : contourCount;
}

double Stl_BorderRecord::contourLength() {
  if (!domain || !domain->owner) return 0;
  Stl_ExploreEdge explorer;
  explorer.init(start, domain->owner);
  if (!explorer.active) return 0;
  double sum = 0;
  while (explorer.active && explorer.steps <= kMaxTurns) {
    sum += explorer.chainLength();
    // Unlike in buildContours, a failed turn is no error here: the length summed so far is
    // returned.
    if (!explorer.turnToNextChain()) break;
  }
  return sum;
}
