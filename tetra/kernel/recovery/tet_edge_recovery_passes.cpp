#include "tetra/kernel/recovery/tet_edge_recovery_passes.h"

#include <algorithm>
#include <cstdlib>

#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/messages/prierr.h"
#include "tetra/kernel/operators/tet_flips.h"
#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/mesh/tet_hash_lookup.h"
#include "tetra/kernel/recovery/tet_segment_pipe.h"
#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/kernel/operators/tet_shell_drivers.h"
#include "tetra/kernel/recovery/tet_shell_face_flips.h"
#include "tetra/kernel/recovery/tet_shell_reconnect.h"
#include "tetra/kernel/operators/tet_star_over_shell.h"
#include "tetra/kernel/state/tet_status_word.h"
#include "tetra/kernel/geometry/tet_swap_tests.h"
#include "tetra/kernel/mesh/tet_walks.h"

namespace qv::tetra {
namespace {

constexpr kint kPipe = 4096;
// The trial level the legacy pass hands locvoi.
constexpr kint kLegacyLevel = 16;
// A round of the metric pass that wins less than one edge in this many of
// those it tried is its last.
constexpr kint kSecondShare = 64;
// The same for the main pass: on refined sliver-rich parts its later
// calls ran ten rounds over thousands of missing edges, each winning one
// in a hundred or fewer at a second or more; the inner iterations' other
// passes and the forcing recover those for a fraction of that.
constexpr kint kMainShare = 64;

const kint *row_of(const kint *A, kint e) { return A + 4 * (e - 1); }

// (c1, c2) an edge of the edge hash; IEX1, IEX2 hold it when looked up.
bool is_required(const kint &k, KernelRecord &r, const kint *EENT, const kint *EHEAD, kint c1, kint c2) {
  if (c1 > r.m_areski.NP2S2 || c2 > r.m_areski.NP2S2 || EHEAD[c1 + c2 - 1] <= 0) return false;
  r.m_areski.IEX1 = c1, r.m_areski.IEX2 = c2;
  return tet_edge_hash_lookup(k, EENT, EHEAD) != 0;
}

enum class Outcome { Existing, Changed, Left, Abort };
// The main pass, the second one with the metric kernels, and the legacy
// driver's pass.
enum class Variant { Main, Second, Legacy };

struct EdgePass {
  Variant variant;
  const kint &k;
  KernelRecord &r;
  const kint *EENT, *EHEAD;
  kint NEHEAD;
  const kint *PASS;
  kint *ELEM, *NEIG;
  kint NEMAX;
  kint &NE;
  double *COOR;
  kint *VELEM;
  kint NPMAX;
  kint &TRIAL;
  double base;
  kint *MARK;
  kint &STAMP;
  kint &NPIPE2;
  kint pass = 0;

  // Per edge.
  kint A = 0, B = 0, m = 0, limit = 16, p = 0, q = 0;
  double t = 0;
  bool advanced = false;     // a kernel answered AVANCE for this edge
  bool corcoq_done = false;  // the legacy pass's first shell flips, once
  kint L[kPipe], n = 0;

  bool required(kint c1, kint c2) const { return is_required(k, r, EENT, EHEAD, c1, c2); }
  bool last_pair(kint x, kint y) const { return (x == p && y == q) || (x == q && y == p); }
  // The face of e opposite its slot j (1..4) in IF1..IF3, its own vertex on
  // the positive side, and the flip test toward y.
  bool flip_ok(kint e, kint j, kint y) {
    kint face[3];
    flip::face_opposite(row_of(ELEM, e), static_cast<int>(j - 1), face);
    r.m_farski.IF1 = face[0], r.m_farski.IF2 = face[1], r.m_farski.IF3 = face[2];
    kint ok = 0;
    if (variant != Variant::Second)
      tet_face_swap_quality_test(k, COOR, std::llabs(row_of(ELEM, e)[j - 1]), y, t, ok);
    else
      tet_face_swap_metric_test(k, COOR, std::llabs(row_of(ELEM, e)[j - 1]), y, A, B, ok);
    return ok != 0;
  }
  // The vertex of f across the face it shares with e, 0 when none.
  kint apex_across(kint e, kint f) const {
    const kint *nf = NEIG + 4 * (f - 1);
    for (int s = 0; s < 4; ++s)
      if (nf[s] == e) return std::llabs(row_of(ELEM, f)[s]);
    return 0;
  }
  bool full() {
    if (NE <= NEMAX - 10) return false;
    r.m_utvor1.CODERR = 3108;
    r.m_utvor4.LPLMEM = true;
    return true;
  }
  kstatus reconnect(kint count, kint *list) {
    kint level = variant == Variant::Legacy ? kLegacyLevel : count;
    const kint ab[2] = {A, B}, last[2] = {p, q};
    kstatus st;
    locvoi(k, EENT, EHEAD, NEHEAD, PASS, list, count, level, ab, last, ELEM, NEIG, NEMAX, NE, COOR, t, nullptr,
           nullptr, VELEM, nullptr, st, MARK, STAMP);
    return st;
  }
  // The shell L(1..n) of (c1, c2) reduced: by the edge measure (main) or
  // toward AB in its metric (second).
  void reduce(kint c1, kint c2, kstatus &st) {
    if (variant != Variant::Second) {
      refonc(k, n, L, kPipe, c1, c2, ELEM, NEIG, NEMAX, NE, COOR, t, VELEM, st);
    } else {
      const kint seg[2] = {A, B};
      rafonc(k, n, L, kPipe, c1, c2, seg, ELEM, NEIG, NEMAX, NE, COOR, VELEM, st);
    }
  }
  // The second pass after a kernel that changed nothing: the shell forced
  // toward AB on the first pass, the neighbourhood re-triangulated later.
  void second_fallback(kint c1, kint c2, kint count, kint *list, Outcome &out) {
    const kint ab[2] = {A, B}, cd[2] = {c1, c2};
    kstatus st;
    if (pass == 0) {
      tet_force_edge_through_shell_metric(k, count, list, kPipe, cd, ab, ELEM, NEIG, NEMAX, NE, COOR, nullptr,
                                          nullptr, VELEM, st, MARK, STAMP);
      if (st == kExiste) out = Outcome::Changed;
      m += st == kAvance ? 2 : 4;
      if (r.m_utvor4.LERROR || r.m_utvor4.LPLMEM) out = Outcome::Abort;
    } else {
      second_lacvoi(count, list, out);
    }
  }
  // lacvoi on LIST(1..count) toward AB at the trial level: m + 2, and 2
  // more when it changed the mesh.
  void second_lacvoi(kint count, kint *list, Outcome &out) {
    kint level = TRIAL;
    const kint ab[2] = {A, B}, last[2] = {p, q};
    kstatus st;
    lacvoi(k, EENT, EHEAD, NEHEAD, PASS, list, count, level, ab, last, ELEM, NEIG, NEMAX, NE, COOR, t, VELEM, st,
           MARK, STAMP);
    if (st == kExiste) out = Outcome::Changed;
    if (r.m_utvor4.LERROR || r.m_utvor4.LPLMEM) out = Outcome::Abort;
    m += st == kAvance ? 4 : 2;
  }
  // The shell L(1..n) of (c1, c2) re-triangulated toward AB.
  kstatus shell_kernel(kint c1, kint c2, bool &abort) {
    kstatus st;
    st.assign(kStable);
    if (variant == Variant::Legacy && !corcoq_done && !required(c1, c2)) {
      // The faces beside the shell flipped toward AB first.
      corcoq_done = true;
      kint flips = 0;
      corcoq(k, ELEM, NEIG, NEMAX, NE, COOR, VELEM, nullptr, nullptr, L, kPipe, c1, c2, A, B, n, t, flips);
      if (r.m_utvor4.LERROR || r.m_utvor4.LPLMEM) {
        abort = true;
        return st;
      }
      if (flips != 0) {
        st.assign(kAvance);
        return st;
      }
    }
    if (required(c1, c2)) {
      tet_check_edges_cross(k, COOR, NPMAX, c1, c2, A, B);
      if (r.m_utvor4.LERROR) {
        abort = true;
        return st;
      }
      reduce(c1, c2, st);
    } else if (n < 5) {
      const kint edge[2] = {c1, c2}, target[2] = {A, B};
      if (variant != Variant::Second)
        modcoq(k, EENT, EHEAD, NEHEAD, PASS, ELEM, NEIG, NEMAX, NE, COOR, VELEM, nullptr, edge, target, L, n, t, st);
      else
        tet_modcoq_twin(k, EENT, EHEAD, NEHEAD, PASS, ELEM, NEIG, NEMAX, NE, COOR, VELEM, nullptr, edge, target, L, n,
                        t, st);
    } else {
      reduce(c1, c2, st);
    }
    abort = r.m_utvor4.LERROR;
    return st;
  }

  // The 2-3 flip of e with f across e's face opposite SLOT (apex x toward
  // y), unless (x, y) was the last flip or the test refuses it (t then
  // grows): true when the attempt ends.
  bool flip_step(kint e, kint f, kint slot, kint x, kint y, Outcome &out) {
    if (y == 0 || last_pair(x, y)) return false;
    if (!flip_ok(e, slot, y)) {
      if (variant == Variant::Main) t *= 1.01;
      return false;
    }
    if (full()) {
      out = Outcome::Abort;
      return true;
    }
    const kint pr[2] = {e, f};
    mod2d3(k, pr, ELEM, NEIG, NE, VELEM);
    p = x, q = y;
    ++m;
    return true;
  }
  // locvoi on LIST(1..count): true when the attempt ends.
  bool reconnect_step(kint count, kint *list, Outcome &out) {
    const kstatus st = reconnect(count, list);
    if (st == kAvance) {
      m += 2;
      return true;
    }
    if (st == kExiste) {
      out = Outcome::Changed;
      return true;
    }
    return false;
  }

  Outcome edge(kint va, kint vb);
  bool attempt(int index, Outcome &out);
  bool walk(Outcome &out);
  bool scan(Outcome &out);
  // The second pass: L(1..count) with the elements of A and B added, the
  // neighbourhood re-triangulated toward AB.
  bool append_ends_and_reconnect(kint count, Outcome &out) {
    // An end that no element holds (a vertex left out of the mesh, as one
    // nearly on another is) has nothing to add.
    for (kint end : {A, B})
      if (count < kPipe && VELEM[end - 1] > 0) L[count++] = VELEM[end - 1];
    second_lacvoi(count, L, out);
    return false;
  }

  // The legacy pass after a shell kernel that did not advance: cocvoi on
  // the shell in the first pass, locvoi in the next two.
  void legacy_fallback(kint c1, kint c2, Outcome &out) {
    if (pass == 0) {
      const kint cd[2] = {c1, c2}, ab[2] = {A, B};
      kstatus st;
      cocvoi(k, n, L, kPipe, cd, ab, ELEM, NEIG, NEMAX, NE, COOR, t, nullptr, nullptr, VELEM, st, MARK, STAMP);
      if (st == kExiste) out = Outcome::Changed;
      if (r.m_utvor4.LERROR || r.m_utvor4.LPLMEM) out = Outcome::Abort;
      if (st == kAvance) advanced = true;
      m += st == kAvance ? 2 : 4;
      return;
    }
    legacy_locvoi(n, L, out);
  }
  // locvoi in passes 1 and 2 (AVANCE: m + 3); the edge given up otherwise.
  void legacy_locvoi(kint count, kint *list, Outcome &out) {
    if (pass >= 3) {
      m = -1;
      return;
    }
    const kstatus st = reconnect(count, list);
    if (st == kExiste) {
      out = Outcome::Changed;
    } else if (st == kAvance) {
      advanced = true;
      m += 3;
    } else {
      m = -1;
    }
    if (r.m_utvor4.LERROR || r.m_utvor4.LPLMEM) out = Outcome::Abort;
  }
  // As append_ends_and_reconnect, with locvoi.
  bool legacy_append_ends(kint count, Outcome &out) {
    if (count + 2 <= kPipe) {
      L[count] = VELEM[A - 1];
      L[count + 1] = VELEM[B - 1];
      count += 2;
    }
    legacy_locvoi(count, L, out);
    return false;
  }
};

Outcome EdgePass::edge(kint va, kint vb) {
  m = 0, p = q = 0;
  limit = variant != Variant::Legacy ? 16 : (pass == 0 ? 8 : (pass == 1 ? 6 : 2));
  advanced = corcoq_done = false;
  t = std::min<double>(static_cast<double>(pass + 1), 2.0) * base;
  for (int index = 0;; ++index) {
    A = index % 2 == 0 ? vb : va;
    B = index % 2 == 0 ? va : vb;
    if (variant != Variant::Legacy) ++TRIAL;
    if (variant == Variant::Second) t = 1.1 * std::min<double>(static_cast<double>(pass + 1), 4.0) * base;
    if (variant == Variant::Legacy) t = (m == 0 ? 1.2 : 12.0) * base;
    Outcome out = Outcome::Left;
    const bool skip_limit = attempt(index, out);
    if (out != Outcome::Left) return out;
    if (m < 0) return Outcome::Left;  // given up
    if (variant == Variant::Second ? m > 15 : !skip_limit && limit <= m) return Outcome::Left;
  }
}

// True when the next attempt follows without the limit test; OUT the end
// of the edge when not Left; m := -1 gives the edge up.
bool EdgePass::attempt(int, Outcome &out) {
  if (m == 0 && variant == Variant::Main) {
    n = 0;
    tet_edge_pipe(k, COOR, A, B, ELEM, NEIG, VELEM[A - 1], MARK, STAMP, L, n, kPipe);
    if (n == 1) {
      out = Outcome::Existing;
      return false;
    }
    if (n >= 2) {
      const kint ab[2] = {A, B};
      kstatus st;
      tet_flip_pipe_faces(k, n, L, nullptr, ab, ELEM, NEIG, NEMAX, NE, COOR, MARK, STAMP, t, VELEM, st);
      if (st == kStable && pass != 0) {
        kint level = n;
        const kint last[2] = {p, q};
        lacvoi(k, EENT, EHEAD, NEHEAD, PASS, L, n, level, ab, last, ELEM, NEIG, NEMAX, NE, COOR, t, VELEM, st, MARK,
               STAMP);
      }
      if (r.m_utvor4.LERROR) {
        out = Outcome::Abort;
        return false;
      }
      if (st == kExiste) {
        out = Outcome::Changed;
        return false;
      }
      limit = 2 * n;
      if (st == kAvance) {
        m = 1;
        return true;
      }
    }
  }
  return walk(out);
}

bool EdgePass::walk(Outcome &out) {
  const kint seg[2] = {A, B};
  kint pair[2] = {0, 0};
  kstatus w;
  tet_pipe_start(k, ELEM, NEIG, COOR, seg, L, n, kPipe, VELEM, w, pair, MARK, STAMP);
  if (w == kExiste) {
    out = Outcome::Existing;
    return false;
  }
  if (w == kPipeShell && n >= 1) {
    bool abort = false;
    const bool free_edge = !required(pair[0], pair[1]);
    const kstatus st = shell_kernel(pair[0], pair[1], abort);
    if (abort) {
      out = Outcome::Abort;
      return false;
    }
    if (free_edge && n < 5 && st == kExiste) {
      out = Outcome::Changed;
      return false;
    }
    if (variant == Variant::Legacy) {
      if (st == kAvance) {
        advanced = true;
        m += 2;
      } else {
        legacy_fallback(pair[0], pair[1], out);
      }
      return false;
    }
    if (variant == Variant::Second) {
      if (st == kAvance)
        m += 2;
      else
        second_fallback(pair[0], pair[1], n, L, out);
      return false;
    }
    if (free_edge && !(st == kAvance)) t *= 1.01;
    if (st == kAvance) {
      ++m;
      return false;
    }
    if (pass >= 3 && reconnect_step(n, L, out)) return false;
    m = -1;
    return false;
  }
  if (w == kPipeTwo && (variant == Variant::Second || (variant == Variant::Legacy && !advanced))) {
    ++NPIPE2;
    m = -1;
    return false;
  }
  if (w == kPipeTwo) {
    if (full()) {
      out = Outcome::Abort;
      return false;
    }
    const kint pr[2] = {L[0], L[1]};
    mod2d3(k, pr, ELEM, NEIG, NE, VELEM);
    out = Outcome::Changed;
    return false;
  }
  if (w == kPipeStart && n == 2) {
    if (flip_step(L[0], L[1], pair[0], A, apex_across(L[0], L[1]), out)) return false;
    return scan(out);
  }
  m = -1;
  return false;
}

// Along the pipe from L(1), L(2): a flip of each face it leaves through,
// or the shells of the edges it passes next to.
bool EdgePass::scan(Outcome &out) {
  const kint seg[2] = {A, B};
  for (kint j = 1;; ++j) {
    if (j + 2 > kPipe - 1) break;
    kint triple[3] = {L[j - 1], L[j], 0};
    char kind = 'R';
    kint index = 0;
    tet_pipe_step(k, ELEM, NEIG, COOR, r.m_areski.NP2S2, seg, triple, kind, index);
    if (kind == 'F') {
      const kint e = L[j], f = triple[2];
      if (f <= 0) break;
      L[j + 1] = f;
      const kint y = apex_across(e, f);
      if (flip_step(e, f, index, std::llabs(row_of(ELEM, e)[index - 1]), y, out)) return false;
      if (variant != Variant::Main) {
        // On to the far end, then the pipe after its first element.
        if (y != B) continue;
        if (variant == Variant::Second)
          second_lacvoi(j + 1, L + 1, out);
        else
          legacy_locvoi(j + 1, L + 1, out);
        return false;
      }
      if (pass < 3) break;
      // locvoi shuffles its list: the pipe is kept.
      kint sub[kPipe];
      std::copy(L, L + j + 2, sub);
      if (reconnect_step(j + 2, sub, out)) return false;
      // The pipe's end reached: nothing further to flip.
      const kint *rf = row_of(ELEM, f);
      if (std::llabs(rf[0]) == B || rf[1] == B || rf[2] == B || rf[3] == B) break;
      continue;
    }
    if (kind == 'A') {
      const kint c1 = triple[0], c2 = triple[1];
      r.m_areski.IEX1 = c1, r.m_areski.IEX2 = c2;
      tet_edge_shell_checked(k, triple[2], c1, c2, ELEM, NEIG, n, kPipe, L);
      if (n == 0) break;
      kstatus st;
      st.assign(kStable);
      if (!required(c1, c2)) {
        bool abort = false;
        st = shell_kernel(c1, c2, abort);
        if (abort) {
          out = Outcome::Abort;
          return false;
        }
        if (n < 5 && st == kExiste) {
          out = Outcome::Changed;
          return false;
        }
      }
      if (st == kAvance) {
        advanced = true;
        m += variant == Variant::Main ? 1 : 2;
        return false;
      }
      if (variant == Variant::Second) return append_ends_and_reconnect(n, out);
      if (variant == Variant::Legacy) return legacy_append_ends(n, out);
      t *= 1.01;
      if (pass >= 3 && reconnect_step(n, L, out)) return false;
      break;
    }
    if (r.m_utvor4.LERROR) {
      out = Outcome::Abort;
      return false;
    }
    if (variant == Variant::Second) return append_ends_and_reconnect(j + 1, out);
    if (variant == Variant::Legacy) return legacy_append_ends(j + 1, out);
    break;
  }
  m = -1;
  return false;
}

}  // namespace

namespace {

void edge_passes(Variant variant, const kint &k, const kint *EENT, const kint *EHEAD, const kint &NEHEAD,
                 const kint *PASS, kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE, double *COOR, kint *VELEM,
                 const kint &NPMAX, const kint &NLIST, const kint *PAIRS, kint *LIST, kint &NPIPE2, kint &TRIAL,
                 const double &BASE, kint *MARK, kint &STAMP, kint &REMAIN) {
  KernelRecord &r = tet_sd_record(k);
  if (variant != Variant::Legacy) r.m_no2facemo.NAME.assign(variant == Variant::Main ? "TET3TV" : "TAT3TV");
  REMAIN = 0;
  NPIPE2 = 0;
  if (NLIST <= 0) return;
  const kint trial = TRIAL;
  EdgePass pass{variant, k, r, EENT, EHEAD, NEHEAD, PASS, ELEM, NEIG, NEMAX, NE, COOR, VELEM, NPMAX, TRIAL,
                BASE, MARK, STAMP, NPIPE2, 0, 0, 0, 0, 16, 0, 0, 0.0, false, false, {}, 0};
  const kint last_pass = variant == Variant::Main ? 10 : (variant == Variant::Second ? 5 : 4);
  bool forward = true;
  while (true) {
    kint r1 = 0, r2 = 0, attempted = 0;
    // The legacy pass samples long lists every second entry at first.
    const kint stride = variant == Variant::Legacy && pass.pass == 0 && NLIST > 2048 ? 2 : 1;
    for (kint i = 0; i < NLIST; i += stride) {
      const kint pos = forward ? i : NLIST - 1 - i;
      const kint e = LIST[pos];
      if (e <= 0) continue;
      ++attempted;
      TRIAL = trial - 1;
      const Outcome out = pass.edge(PAIRS[2 * e - 2], PAIRS[2 * e - 1]);
      if (out == Outcome::Abort) {
        if (!r.m_utvor4.LERROR) TRIAL = trial;
        REMAIN = attempted - r1 - r2;
        return;
      }
      if (out == Outcome::Existing || out == Outcome::Changed) {
        ++(out == Outcome::Existing ? r1 : r2);
        LIST[pos] = variant == Variant::Legacy ? 0 : -e;
      }
    }
    REMAIN = attempted - r1 - r2;
    if (r.m_utvor1.IMPRE < 0) {
      r.m_utvor5.INDERR(1) = r2;
      r.m_utvor5.INDERR(2) = r1;
      prierr(k, 5, 5003);
    }
    bool go_on = variant == Variant::Second || NLIST <= 5 ? r1 + r2 >= 1 : r1 + r2 >= 4 && r2 >= 2;
    // The metric pass goes round the whole list again while it wins any
    // edge: on a torus its later rounds win one edge in a hundred for a
    // full round each. It goes on while a round wins a share of what it
    // tried.
    if (variant == Variant::Second && (r1 + r2) * kSecondShare < attempted) go_on = false;
    if (variant == Variant::Main && (r1 + r2) * kMainShare < attempted) go_on = false;
    if (variant == Variant::Legacy) go_on = NLIST < 6 ? r1 + r2 >= 1 : r1 + r2 >= 4;
    if (!go_on) break;
    ++pass.pass;
    NPIPE2 = 0;
    if (pass.pass == last_pass) break;
    forward = !forward;
  }
  TRIAL = trial;
}

}  // namespace

void tet3tv(const kint &k, const kint *EENT, const kint *EHEAD, const kint &NEHEAD, const kint *PASS, kint *ELEM,
            kint *NEIG, const kint &NEMAX, kint &NE, double *COOR, kint *VELEM, const kint &NPMAX, kint &,
            const kint &NLIST, const kint *PAIRS, kint *LIST, kint &NPIPE2, kint &TRIAL, const double &BASE,
            kint *MARK, kint &STAMP, kint &REMAIN) {
  edge_passes(Variant::Main, k, EENT, EHEAD, NEHEAD, PASS, ELEM, NEIG, NEMAX, NE, COOR, VELEM, NPMAX, NLIST, PAIRS,
              LIST, NPIPE2, TRIAL, BASE, MARK, STAMP, REMAIN);
}

void tat3tv(const kint &k, const kint *EENT, const kint *EHEAD, const kint &NEHEAD, const kint *PASS, kint *ELEM,
            kint *NEIG, const kint &NEMAX, kint &NE, double *COOR, kint *VELEM, const kint &NPMAX, kint &,
            const kint &NLIST, const kint *PAIRS, kint *LIST, kint &NPIPE2, kint &TRIAL, const double &BASE,
            kint *MARK, kint &STAMP, kint &REMAIN) {
  edge_passes(Variant::Second, k, EENT, EHEAD, NEHEAD, PASS, ELEM, NEIG, NEMAX, NE, COOR, VELEM, NPMAX, NLIST, PAIRS,
              LIST, NPIPE2, TRIAL, BASE, MARK, STAMP, REMAIN);
}

void tet_recover_missing_edges_legacy(const kint &k, const kint *EENT, const kint *EHEAD, const kint &NEHEAD,
                                      const kint *PASS, kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE,
                                      double *COOR, kint *VELEM, const kint &NPMAX, kint &, const kint &NLIST,
                                      const kint *PAIRS, kint *LIST, kint &NPIPE2, const double &BASE, kint *MARK,
                                      kint &STAMP) {
  kint trial = kLegacyLevel, remain = 0;
  edge_passes(Variant::Legacy, k, EENT, EHEAD, NEHEAD, PASS, ELEM, NEIG, NEMAX, NE, COOR, VELEM, NPMAX, NLIST, PAIRS,
              LIST, NPIPE2, trial, BASE, MARK, STAMP, remain);
}

void tet_retriangulate_pipes_pass(const kint &k, const kint *EENT, const kint *EHEAD, const kint &NEHEAD,
                                  const kint *PASS, kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE, double *COOR,
                                  kint *VELEM, const kint &NLIST, const kint *PAIRS, kint *LIST, kint &NPIPE2,
                                  const double &BASE, kint *MARK, kint &STAMP, kint &REMAIN) {
  NPIPE2 = 0;
  if (NLIST <= 0) return;
  KernelRecord &r = tet_sd_record(k);
  kint pipe[kPipe];
  for (int pass = 1; pass <= 2; ++pass) {
    REMAIN = 0;
    kint made = 0, present = 0, attempted = 0;
    for (kint pos = NLIST - 1; pos >= 0; --pos) {
      if (NE + 8192 >= NEMAX) {
        r.m_utvor1.CODERR = 3108;
        r.m_utvor4.LPLMEM = true;
        return;
      }
      const kint e = LIST[pos];
      if (e <= 0) continue;
      ++STAMP;
      ++attempted;
      double t = 1.1 * BASE;
      kint ab[2] = {PAIRS[2 * e - 1], PAIRS[2 * e - 2]};
      for (int attempt = 1; attempt <= 4; ++attempt) {
        kint n = 0;
        tet_edge_pipe(k, COOR, ab[0], ab[1], ELEM, NEIG, VELEM[ab[0] - 1], MARK, STAMP, pipe, n, kPipe);
        if (n == 1) {
          ++present;
          LIST[pos] = -e;
          break;
        }
        if (n == 0) break;
        kstatus st;
        tet_retriangulate_pipe(k, n, pipe, nullptr, ab, ELEM, NEIG, NEMAX, NE, COOR, MARK, STAMP, t, VELEM, st);
        if (st == kExiste) {
          ++made;
          LIST[pos] = -e;
          break;
        }
        if (st == kAvance) {
          ++STAMP;
          std::swap(ab[0], ab[1]);
          t *= 1.1;
          continue;
        }
        if (pass == 2) {
          kint capw = n;
          const kint half = n / 2 + 1;
          tet_list_edge_pass(k, EENT, EHEAD, NEHEAD, PASS, pipe, half, capw, ab, ELEM, NEIG, NEMAX, NE, COOR, t, VELEM,
                             st, MARK, STAMP);
          if (r.m_utvor4.LERROR) return;
          if (st == kExiste) {
            ++made;
            LIST[pos] = -e;
          }
        }
        break;
      }
    }
    REMAIN = attempted - made - present;
    if (r.m_utvor1.IMPRE < 0) {
      r.m_utvor5.INDERR(1) = made;
      r.m_utvor5.INDERR(2) = present;
      prierr(k, 5, 5003);
    }
  }
}

void tet3t2(const kint &k, kint *ELEM, kint *NEIG, kint &NE, const double *COOR, kint *VELEM, const kint &NLIST,
            const kint *PAIRS, kint *LIST, kint *MARK, kint &STAMP) {
  if (NLIST < 1) return;
  KernelRecord &r = tet_sd_record(k);
  const double g = r.m_change.GAMMA;
  constexpr kint kBall = 512;
  kint ball[kBall];
  // The face opposite va's slot, in the order the new volumes are read.
  static constexpr int kShared[4][3] = {{1, 3, 2}, {0, 2, 3}, {0, 3, 1}, {0, 1, 2}};
  for (kint pos = 0; pos < NLIST; ++pos) {
    const kint e = LIST[pos];
    if (e <= 0) continue;
    const kint va = PAIRS[2 * e - 2], vb = PAIRS[2 * e - 1];
    const double alpha = r.m_change.ALPHA;
    auto warn = [&] {
      r.m_utvor6.NAMERR.assign("TET3T2  ");
      r.m_change.ALPHA = alpha;
      r.m_utvor1.CODERR = 9998;
      r.m_utvor4.LWARNI = true;
      r.m_utvor5.INDERR(1) = va;
      r.m_utvor5.INDERR(2) = vb;
      r.m_utvor5.INDERR(3) = e;
      prierr(k, 30, 0);
    };
    kint start = VELEM[va - 1];
    for (kint retry = 0;;) {
      kint count = 0, found = 0;
      tet_find_edge_in_ball(k, va, vb, ELEM, nullptr, NEIG, ball, count, kBall, start, found, MARK, STAMP);
      if (found >= 1) {
        LIST[pos] = -e;
        r.m_change.ALPHA = alpha;
        break;
      }
      if (found == -1) count /= 2;
      bool ended = false;
      for (kint i = 0; i < count && !ended; ++i) {
        const kint E = ball[i];
        const kint *row = row_of(ELEM, E);
        if (row[0] < 1) {
          r.m_change.ALPHA = alpha;
          ended = true;
          break;
        }
        int slot = -1;
        for (int j = 0; j < 4; ++j)
          if (row[j] == va) slot = j;
        if (slot < 0) {
          warn();
          ended = true;
          break;
        }
        kint v[4] = {row[0], row[1], row[2], row[3]};
        v[slot] = vb;
        if (!(tet_orient4_sorted(k, COOR, v[0], v[1], v[2], v[3]) < 0)) continue;
        ended = true;
        const kint N = NEIG[4 * (E - 1) + slot];
        if (N > 0) {
          const kint s1 = row[kShared[slot][0]], s2 = row[kShared[slot][1]], s3 = row[kShared[slot][2]];
          const double d1 = tet_orient4_sorted(k, COOR, s3, vb, va, s1), d2 = tet_orient4_sorted(k, COOR, s1, vb, va, s2),
                       d3 = tet_orient4_sorted(k, COOR, s2, vb, va, s3);
          const double least = std::min({d1, d2, d3});
          const kint *rn = row_of(ELEM, N);
          kint w = 0;
          for (int j = 0; j < 4; ++j)
            if (NEIG[4 * (N - 1) + j] == E) w = std::llabs(rn[j]);
          if (w == vb && least > 0 && least > g * (d1 + d2 + d3)) {
            const kint pair[2] = {E, N};
            mod2d3(k, pair, ELEM, NEIG, NE, VELEM);
            LIST[pos] = -e;
          }
        }
        r.m_change.ALPHA = alpha;
      }
      if (ended) break;
      ++retry;
      if (retry == 4 || count == 0) {
        warn();
        break;
      }
      start = ball[std::max<kint>(count / retry, 1) - 1];
      r.m_change.ALPHA *= 0.125;
    }
  }
}

namespace {

constexpr kint kWalk = 1024;

struct CrossedEdges {
  const kint &k;
  KernelRecord &r;
  const kint *FENT, *FHEAD;
  kint FMAX;
  const kint *EENT, *EHEAD;
  kint *ELEM, *NEIG;
  kint NEMAX;
  kint &NE;
  const double *COOR;
  kint *VELEM, *VMARK, *HEAD, *MARK;
  kint &STAMP;
  kint L[kWalk]{}, n = 0;
  kint W[kWalk]{}, VLIST[4 * kWalk]{};

  const kint *row(kint e) const { return ELEM + 4 * (e - 1); }
  bool holds(kint e, kint v) const {
    const kint *u = row(e);
    return std::llabs(u[0]) == v || u[1] == v || u[2] == v || u[3] == v;
  }
  // The star of T over the shell of (C1, C2) from an element of L still
  // holding the edge: the kernel's result, 0 when none does.
  kint star(kint t, kint c1, kint c2) {
    for (kint i = 0; i < n; ++i) {
      const kint e = L[i];
      if (row(e)[0] <= 0 || !holds(e, c1) || !holds(e, c2)) continue;
      kint result = 0, flag = 0;
      tet_star_vertex_over_shell(k, FENT, FHEAD, FMAX, nullptr, t, c1, c2, e, STAMP, NE, COOR, nullptr, ELEM, NEIG,
                                 result, flag, W, kWalk, MARK, VMARK, VLIST, NEMAX, HEAD, VELEM);
      return result;
    }
    return 0;
  }
  // Every vertex of the shell's live elements but c1, c2 and the one tried
  // just before: true at the first that enlarges its star over the shell.
  bool star_any(kint c1, kint c2, kint before) {
    for (kint i = 0; i < n; ++i) {
      if (row(L[i])[0] <= 0) continue;
      for (int j = 0; j < 4; ++j) {
        const kint v = std::llabs(row(L[i])[j]);
        if (v == c1 || v == c2 || v == before) continue;
        if (star(v, c1, c2) == 2) return true;
        before = v;
        if (row(L[i])[0] <= 0) break;
      }
    }
    return false;
  }
  // One attempt from A toward B: true when a star grew (another attempt
  // may follow); RECOVERED when the edge exists.
  bool attempt(kint A, kint B, bool &recovered, kint &NPIPE2) {
    const kint seg[2] = {A, B};
    kint pair[2] = {0, 0};
    kstatus w;
    n = 0;
    tet_pipe_start(k, ELEM, NEIG, COOR, seg, L, n, kWalk, VELEM, w, pair, MARK, STAMP);
    if (w == kExiste) {
      recovered = true;
      return false;
    }
    if (w == kPipeShell && n >= 1) {
      const kint c1 = pair[0], c2 = pair[1];
      if (is_required(k, r, EENT, EHEAD, c1, c2)) return false;
      if (star(A, c1, c2) == 2) return true;
      bool b_in_shell = false;
      for (kint i = 0; i < n; ++i) b_in_shell = b_in_shell || (row(L[i])[0] > 0 && holds(L[i], B));
      if (b_in_shell) {
        if (star(B, c1, c2) == 2) return true;
        return star_any(c1, c2, B);
      }
      return star_any(c1, c2, A);
    }
    if (w == kPipeStart && n == 2) {
      kint triple[3] = {L[0], L[1], 0};
      char kind = 'R';
      kint index = 0;
      tet_pipe_step(k, ELEM, NEIG, COOR, r.m_areski.NP2S2, seg, triple, kind, index);
      if (kind != 'A') return false;
      const kint c1 = triple[0], c2 = triple[1];
      r.m_areski.IEX1 = c1, r.m_areski.IEX2 = c2;
      tet_edge_shell_checked(k, triple[2], c1, c2, ELEM, NEIG, n, kWalk, L);
      if (n == 0 || is_required(k, r, EENT, EHEAD, c1, c2)) return false;
      return star_any(c1, c2, 0);
    }
    if (w == kPipeTwo) ++NPIPE2;
    return false;
  }
};

}  // namespace

void tet_clear_crossed_edges(const kint &k, const kint *FENT, const kint *FHEAD, const kint &FMAX, const kint &,
                             const kint *EENT, const kint *EHEAD, const kint &, const kint *, kint *ELEM,
                             kint *NEIG, const kint &NEMAX, kint &NE, const double *COOR, kint *VELEM,
                             const kint &NPMAX, const kint &, const kint *, const kint &NLIST, const kint *PAIRS,
                             kint *LIST, kint &NPIPE2, const double &BASE, kint *WORK, kint *MARK, kint &STAMP) {
  KernelRecord &r = tet_sd_record(k);
  NPIPE2 = 0;
  if (NLIST <= 0) return;
  CrossedEdges c{k,    r,    FENT,  FHEAD, FMAX, EENT, EHEAD, ELEM,        NEIG, NEMAX,
                 NE,   COOR, VELEM, WORK,  WORK + NPMAX,      MARK, STAMP};
  const double f1 = 1.2 * BASE, f2 = 12 * BASE;
  // Long lists are sampled in the first pass.
  kint stride = NLIST >= 20481 ? 8 : NLIST > 2048 ? 2 : 1, limit = 8;
  for (int pass = 1; pass <= 2; ++pass) {
    kint recovered = 0;
    for (kint pos = 0; pos < NLIST; pos += stride) {
      const kint e = LIST[pos];
      if (e <= 0) continue;
      const kint va = PAIRS[2 * e - 2], vb = PAIRS[2 * e - 1];
      for (kint a = 1; a <= limit; ++a) {
        r.m_compte.FACTOR = a == 1 ? f1 : f2;
        bool done = false;
        const bool grew = a % 2 == 1 ? c.attempt(vb, va, done, NPIPE2) : c.attempt(va, vb, done, NPIPE2);
        if (done) {
          ++recovered;
          LIST[pos] = -e;
        }
        if (!grew) break;
      }
    }
    if (r.m_utvor1.IMPRE < 0) {
      r.m_utvor5.INDERR(1) = 0;
      r.m_utvor5.INDERR(2) = recovered;
      prierr(k, 5, 5003);
    }
    const bool go_on = NLIST <= 5 ? recovered >= 1 : recovered >= 4;
    if (!go_on) return;
    NPIPE2 = 0;
    stride = 1, limit = 6;
  }
}

}  // namespace qv::tetra
