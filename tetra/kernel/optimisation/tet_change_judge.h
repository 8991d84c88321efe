#ifndef QV_TETRA_TET_CHANGE_JUDGE_H
#define QV_TETRA_TET_CHANGE_JUDGE_H

// A caller's judge of the optimisation's local changes. The passes that
// take one show it the elements an edge removal or a vertex move replaces
// and those it leaves, scored by the judge, and put the change back when
// the judge does not accept it. The size-map road judges by its edge
// lengths, so that its shape passes cannot trade away the share of edges
// the map asks for.

#include <algorithm>
#include <array>
#include <cstdlib>

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

struct TetChangeJudge {
  // The element's score from its row (four vertex numbers, the first
  // possibly negative).
  double (*element)(const void *context, const kint *row) = nullptr;
  // Whether a change from N_BEFORE elements scoring BEFORE in all to
  // N_AFTER scoring AFTER stands; the judge may keep account of those it
  // lets stand.
  bool (*keep)(void *context, double before, kint n_before, double after, kint n_after) = nullptr;
  void *context = nullptr;
  double score(const kint *row) const { return element(context, row); }
  bool accept(double before, kint n_before, double after, kint n_after) const {
    return keep(context, before, n_before, after, n_after);
  }
};

// What an edge removal through a shell of at most eight elements changes,
// kept to be put back: the shell's rows, the neighbour rows of the elements
// next to it and the element entry of its vertices.
class TetShellUndo {
 public:
  static constexpr kint kShell = 8;
  // False for a shell too large to keep; otherwise SCORE is the judge's
  // sum over the shell.
  bool take(const TetChangeJudge &judge, const kint *ELEM, const kint *NEIG, const kint *VELEM, const kint *shell,
            kint n, kint ne, double &score) {
    if (n > kShell) return false;
    n_ = n, outside_ = 0, vertices_ = 0, ne_ = ne;
    score = 0;
    for (kint i = 0; i < n; ++i) {
      const kint e = shell[i];
      shell_[i] = e;
      std::copy_n(ELEM + 4 * (e - 1), 4, rows_[i].data());
      std::copy_n(NEIG + 4 * (e - 1), 4, neigh_[i].data());
      score += judge.score(ELEM + 4 * (e - 1));
      for (int j = 0; j < 4; ++j) {
        const kint o = NEIG[4 * (e - 1) + j];
        if (o > 0) {
          out_[outside_] = o;
          std::copy_n(NEIG + 4 * (o - 1), 4, out_neigh_[outside_].data());
          ++outside_;
        }
        const kint v = std::llabs(ELEM[4 * (e - 1) + j]);
        vert_[vertices_] = v, velem_[vertices_++] = VELEM[v - 1];
      }
    }
    return true;
  }
  // Whether the judge accepts the shell's slots still in use and the
  // elements added after NE as taken in place of the shell scored BEFORE.
  bool accepted(const TetChangeJudge &judge, const kint *ELEM, kint ne, double before) const {
    double s = 0;
    kint count = 0;
    auto add = [&](kint e) {
      if (ELEM[4 * (e - 1)] > 0) s += judge.score(ELEM + 4 * (e - 1)), ++count;
    };
    for (kint i = 0; i < n_; ++i) add(shell_[i]);
    for (kint e = ne_ + 1; e <= ne; ++e) add(e);
    return judge.accept(before, n_, s, count);
  }
  void restore(kint *ELEM, kint *NEIG, kint *VELEM, kint &NE) const {
    // Every copy holds the rows before the removal: their order is free.
    for (kint i = 0; i < outside_; ++i) std::copy_n(out_neigh_[i].data(), 4, NEIG + 4 * (out_[i] - 1));
    for (kint i = 0; i < n_; ++i) {
      std::copy_n(rows_[i].data(), 4, ELEM + 4 * (shell_[i] - 1));
      std::copy_n(neigh_[i].data(), 4, NEIG + 4 * (shell_[i] - 1));
    }
    for (kint i = 0; i < vertices_; ++i) VELEM[vert_[i] - 1] = velem_[i];
    NE = ne_;
  }

 private:
  kint n_ = 0, outside_ = 0, vertices_ = 0, ne_ = 0;
  std::array<kint, kShell> shell_{};
  std::array<std::array<kint, 4>, kShell> rows_{}, neigh_{};
  std::array<kint, kShell * 4> out_{}, vert_{}, velem_{};
  std::array<std::array<kint, 4>, kShell * 4> out_neigh_{};
};

}  // namespace qv::tetra

#endif
