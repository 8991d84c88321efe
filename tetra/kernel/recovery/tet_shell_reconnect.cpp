/*
 * Changes a tetrahedral mesh locally so that a missing edge can appear or the shell of an edge can
 * shrink. Two engines carry the work: reduce flips consecutive elements of one shell, while
 * Neighbourhood walks the balls around listed elements and passes edge shells to a remeshing
 * kernel, or back to reduce through rafonc and refonc. Further functions flip faces inside a pipe
 * of elements or move one vertex. The walks and flips report through a status word. Some input
 * travels in the kernel record of k instead of the argument lists: the face under test, the edge
 * looked up and the error flag.
 */
#include "tetra/kernel/recovery/tet_shell_reconnect.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "common/numerics/vec.h"
#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/geometry/tet_random.h"
#include "tetra/kernel/geometry/tet_swap_tests.h"
#include "tetra/kernel/mesh/tet_faces.h"
#include "tetra/kernel/mesh/tet_hash_lookup.h"
#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/kernel/mesh/tet_walks.h"
#include "tetra/kernel/operators/tet_flips.h"
#include "tetra/kernel/operators/tet_shell_drivers.h"
#include "tetra/kernel/recovery/tet_repair_evaluation.h"
#include "tetra/kernel/state/m_global_sd.h"

namespace qv::tetra {
namespace {

// False unless a WalkMemoryScope is alive on this thread. Neighbourhood copies it when built, so a
// change during a walk does not reach that walk.
thread_local bool walk_memory = false;

using geom::vertex;

constexpr kint kSeed = -756463653;
// Sizes the local arrays for shells and balls, so a caller's ball capacity must be clamped to it
// before it is passed to a collecting call.
constexpr kint kShellCapacity = 512;

// Elements are numbered from 1 with four words each: element 3 starts at offset 8.
kint *row_of(kint *A, kint e) { return A + 4 * (e - 1); }
const kint *row_of(const kint *A, kint e) { return A + 4 * (e - 1); }

// The first slot is compared by absolute value because it may carry a sign; the other three are
// read as they are.
bool holds(const kint *row, kint v) { return std::llabs(row[0]) == v || row[1] == v || row[2] == v || row[3] == v; }
// Vertices 1 to 8 count as the box. A row starting with 0, the mark of a deleted element, passes
// too, so the callers skip it along with the box elements.
bool holds_box_vertex(const kint *row) {
  for (int j = 0; j < 4; ++j)
    if (std::llabs(row[j]) <= 8) return true;
  return false;
}

// The flip tests have no argument for the face and depend on these three record fields, so this
// call has to come before the test.
void set_face(KernelRecord &r, const kint *face) {
  r.m_farski.IF1 = face[0], r.m_farski.IF2 = face[1], r.m_farski.IF3 = face[2];
}

// The next draw at position floor(r (span) + base), within base..base +
// span - 1 even for a generator left without its modulus.
kint draw(const kint &k, kint span, kint base) {
  double r = tet_random_uniform(k, 0);
  // Written as a negated range so that NaN is caught too; converting NaN to an integer would be
  // undefined.
  if (!(r >= 0 && r < 1)) r = 0;
  const kint p = static_cast<kint>(r * static_cast<double>(span) + static_cast<double>(base));
  // With span 5 and base 1, r = 0.5 gives 3.5 and so 3. Span 0, which a list of one entry
  // produces, returns base, so such a list still gets the valid position 1.
  return p < base ? base : p > base + span - 1 && span > 0 ? base + span - 1 : p;
}

// The guard is a field of the record of k, so each operator using its own guard passes the seed
// once per record and later calls continue the sequence.
void seed_once(const kint &k, kint &guard) {
  if (guard != 0) return;
  guard = 1;
  tet_random_uniform(k, kSeed);
}

// L(1..n) permuted by a moving hole: every entry moves once, the kept one
// last; positions are drawn from 1..n-1.
void shuffle(const kint &k, kint *L, kint n) {
  // For n = 4 and L = a b c d, a first hole 2 followed by draws 3, 1, 1, 1 keeps b, moves c to 2
  // and a to 3, and ends with b c a d. Position n is not drawn when n > 1, so the last entry stays
  // in place.
  kint hole = draw(k, n - 1, 1);
  const kint kept = L[hole - 1];
  for (kint i = 0; i < n; ++i) {
    const kint p = draw(k, n - 1, 1);
    L[hole - 1] = L[p - 1];
    hole = p;
  }
  L[hole - 1] = kept;
}

// The reductions differ by their acceptance of a flip: the edge metric
// (rafonc), the edge measure (refonc), the metric and a face (guarded), or
// the volumes of the bad-element repair with the new edge not yet there.
enum class Reduction { Metric, Tolerance, Guarded, Repair, FaceMarked };

// Shell rows read (R_i, c, d, R_i+1), and neighbour slot 0 leads to the next element. Flipping e
// with that neighbour f joins p = R_i to s = R_i+2 and cuts q = R_i+1 off the shell, which loses
// one element while the mesh gains one.
void reduce(Reduction kind, const kint &k, kint &n, kint *L, const kint &CAPACITY, kint c, kint d, const kint *SEG,
            kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE, const double *COOR, double t, kint *VELEM,
            kstatus &STATUS, kint *MARK = nullptr, kint *STAMP = nullptr, const kint *VMARK = nullptr,
            kint FACE_MARK = 0) {
  KernelRecord &r = tet_sd_record(k);
  if (kind != Reduction::Repair) r.m_no2facemo.NAME.assign(kind == Reduction::Tolerance ? "REFONC" : "RAFONC");
  STATUS.assign(kStable);
  // Every flip adds one element and fewer than n flips can happen, so 2 n free places are more
  // than enough. A shortage returns with kStable and the mesh untouched.
  if (n <= 0 || NEMAX < NE + 2 * n) return;
  // Copied before the loop because set_face overwrites the same three fields at each flip; the
  // guarded reduction still needs the face its caller left there.
  const kint guard[3] = {r.m_farski.IF1, r.m_farski.IF2, r.m_farski.IF3};
  if (r.m_utvor1.IMPRE < 0 || kind == Reduction::Repair || kind == Reduction::FaceMarked)
    jordon(k, ELEM, NEIG, nullptr, L, CAPACITY, n, c, d);
  else
    tet_shell_normalise_b(k, ELEM, NEIG, L, n, c, d);
  if (r.m_utvor4.LERROR) return;
  // The size at which reduction stops: 6 leaves a shell that modcoq accepts in the walks, and 3 is
  // the smallest closed shell.
  const kint floor = kind == Reduction::Tolerance ? 6 : kind == Reduction::Repair ? 3 : 4;
  // Without VMARK no vertex is on the face, and the face-marked reduction then refuses every flip.
  const auto on_face = [&](kint v) { return VMARK && v >= 1 && VMARK[v - 1] == FACE_MARK; };
  kint failed = 0;
  // A refused flip sends the list's first element to its end: the list is
  // kept turned left by `turn` and put straight once, on the way out.
  kint turn = 0;
  // The destructor runs on every return below, errors included. It refers to n instead of copying
  // it because flips shorten the list, and the rotation must cover just the entries that remain.
  struct Straighten {
    kint *L;
    const kint &n, &turn;
    ~Straighten() {
      if (turn != 0) std::rotate(L, L + turn, L + n);
    }
  } straighten{L, n, turn};
  while (n > floor) {
    const kint e = L[turn];
    const kint f = row_of(NEIG, e)[0];
    const kint p = row_of(ELEM, e)[0], q = row_of(ELEM, e)[3];
    // No element follows across this face, so the shell is open here; flips already made keep
    // their status.
    if (f <= 0) return;
    const kint s = row_of(ELEM, f)[3];
    const kint face[3] = {q, d, c};
    set_face(r, face);
    kint ok = 0;
    if (kind == Reduction::Tolerance) {
      tet_face_swap_quality_test(k, COOR, p, s, t, ok);
    } else if (kind == Reduction::FaceMarked) {
      // Only flips whose outer vertices are mostly on the face.
      if (on_face(p) + on_face(q) + on_face(s) >= 2) tet_eval_face_flip(k, COOR, p, s, t, ok);
    } else if (kind == Reduction::Repair) {
      tet_eval_flip23_volume(k, COOR, p, s, ok);
      if (ok) {
        kint walked[kShellCapacity], m = 0, found = 0;
        tet_find_edge_in_ball(k, p, s, ELEM, nullptr, NEIG, walked, m, kShellCapacity, e, found, MARK, *STAMP);
        // The flip would create edge p-s. If the ball of p already holds that edge, the flip is
        // refused so that the edge is not made twice.
        ok = found == 0;
      }
    } else {
      tet_face_swap_metric_test(k, COOR, p, s, SEG[0], SEG[1], ok);
      if (ok && kind == Reduction::Guarded) {
        char through = ' ';
        tet_segment_face_test(k, COOR, nullptr, guard, p, s, through);
        // The new edge p-s is tested against the saved guard face, and the answer 'F' vetoes a
        // flip that the metric had accepted.
        ok = through != 'F';
      }
    }
    if (!ok) {
      // Refusals add up over the whole call and are not reset by a successful flip. A shell of 5
      // with no acceptable flip gives up at the sixth refusal, after one full turn.
      if (++failed > n) return;
      if (++turn == n) turn = 0;
      continue;
    }
    const kint pair[2] = {e, f};
    rod2d3(k, pair, ELEM, NEIG, NE, VELEM);
    if (r.m_utvor4.LERROR) return;
    // f stays in the shell. Its neighbour slots and its vertices are put back into shell order,
    // with c and d in the middle, because later rounds read its outer slots as ring vertices.
    kint *nf = row_of(NEIG, f);
    std::swap(nf[0], nf[1]);
    row_of(ELEM, f)[1] = c, row_of(ELEM, f)[2] = d;
    STATUS.assign(kAvance);
    // The flip from seven to six returns before the list is updated: n is still 7 and e is still
    // listed, so a caller must not read L as the remaining shell.
    if (kind == Reduction::Tolerance && n < 8) return;
    // The first element leaves the list; the word past its new end keeps
    // the last element, as a shift of the whole list leaves it.
    const kint last = L[turn == 0 ? n - 1 : turn - 1];
    // With L = a b c d e f and turn 2, the list reads c d e f a b. Dropping c leaves a b d e f,
    // still turned by 2, and b in the sixth word. If the dropped entry was the last one stored,
    // turn wraps to 0.
    std::copy(L + turn + 1, L + n, L + turn);
    L[--n] = last;
    if (n == turn) turn = 0;
  }
}

// One neighbourhood walk's edge treatment.
struct Neighbourhood {
  // The walks fill this struct by position, so the order of these members must match their brace
  // lists. NE stays a reference because the kernels raise it.
  const kint &k;
  const kint *EENT, *EHEAD;
  const kint &NEHEAD;
  const kint *PASS;
  kint *ELEM, *NEIG;
  const kint &NEMAX;
  kint &NE;
  const double *COOR;
  const double &T;
  kint *VELEM;
  // The ends of the missing edge. Edges touching either end are not treated, and the forcing
  // kernels take the pair as their target.
  kint a, b;
  const kint *excluded;  // locvoi's edge CD, or none
  kint maxshell;         // shells above it go to refonc
  bool existence;        // modcoq's EXISTE ends the walk
  bool forcing;          // judged against AB: tet_modcoq_twin below 7, rafonc above
  kint shell[kShellCapacity];
  // What the walk has learnt since it began, so that it does not redo it.
  // It meets an edge from every element around it and a vertex from every
  // listed element holding it, and on sliver-rich parts these overlap
  // heavily. An edge whose treatment changed nothing gives the same answer
  // while its shell stays as it was; a change made from a shell touches
  // only the vertices of that shell, so the edge is treated again only once
  // both its ends have been touched. A vertex's ball is walked again only
  // after any change. Slots: an edge (x < y) with the clock when it was
  // found unchanged, a touched vertex (v, v) with the clock of its last
  // change, a walked ball (-v) with the clock of its walk. The table is the
  // thread's, a slot live only in the epoch that wrote it: each walk opens
  // a new epoch, and a table too full for a touched vertex forgets
  // everything the same way.
  static constexpr kint kRing = 2 * kShellCapacity + 2;
  struct Seen {
    // The power of two lets the index wrap with a mask instead of a division.
    static constexpr kint kSize = 2048;  // a power of two
    kint key[kSize], value[kSize], epoch[kSize];
    // Raised before a walk uses it, so the first epoch is 1 and the zeroed slots of a new table
    // are not live.
    kint epochs = 0;
    kint ring[kRing];  // the vertices of the shell being treated
  };
  static constexpr int kProbes = 8;
  // These initialisers run in declaration order: seen needs remembers, and epoch needs seen.
  // Without memory seen is null, so slot, touched and forget may be called only after remembers
  // has been checked.
  bool remembers = walk_memory;
  Seen *seen = remembers ? &walk_table() : nullptr;
  kint epoch = remembers ? ++seen->epochs : 0, clock = 0;
  kint nring = 0;

  static Seen &walk_table() {
    thread_local Seen table{};
    return table;
  }
  // Ordering the ends gives (7, 3) and (3, 7) the same key. Edges have unequal halves, vertices
  // equal halves and balls negative keys, so the three kinds cannot collide while vertex numbers
  // are positive and fit in 32 bits.
  static kint edge_key(kint x, kint y) { return x < y ? (x << 32) | y : (y << 32) | x; }
  static kint vertex_key(kint v) { return (v << 32) | v; }
  // Looks along at most kProbes neighbouring slots. Nothing is removed within an epoch, so a slot
  // from an older epoch proves that the key is absent: a lookup stops there and an insertion
  // claims it with value 0.
  kint *slot(kint key, bool insert) {
    const auto h = static_cast<unsigned long long>(key) * 0x9E3779B97F4A7C15ull;
    for (kint i = static_cast<kint>(h >> 52) & (Seen::kSize - 1), j = 0; j < kProbes;
         ++j, i = (i + 1) & (Seen::kSize - 1)) {
      if (seen->epoch[i] != epoch) {
        if (!insert) return nullptr;
        seen->epoch[i] = epoch, seen->key[i] = key, seen->value[i] = 0;
        return seen->value + i;
      }
      if (seen->key[i] == key) return seen->value + i;
    }
    // All the probed slots are live under other keys. A lost note about an edge or a ball costs
    // only repeated work, but a lost touched vertex would make old notes look valid, which is why
    // changed_ring then forgets everything.
    return nullptr;
  }
  kint touched(kint v) {
    const kint *t = slot(vertex_key(v), false);
    return t ? *t : 0;
  }
  bool unchanged(kint x, kint y) {
    if (!remembers) return false;
    const kint *t = slot(edge_key(x, y), false);
    // An edge noted at clock 5 whose ends were last touched at 6 and 4 is still unchanged, since a
    // change to its shell would have touched both ends. A vertex without a slot counts as touched
    // at 0.
    return t && (touched(x) <= *t || touched(y) <= *t);
  }
  void found_unchanged(kint x, kint y) {
    if (!remembers) return;
    if (kint *t = slot(edge_key(x, y), true)) *t = clock;
  }
  void forget() { epoch = ++seen->epochs; }
  void changed_ring() {
    // Advanced before the ring is stamped, so the touched vertices are later than any note taken
    // so far.
    ++clock;
    if (!remembers) return;
    if (nring < 0) return forget();
    for (kint i = 0; i < nring; ++i) {
      kint *t = slot(vertex_key(seen->ring[i]), true);
      if (!t) return forget();
      *t = clock;
    }
  }
  bool ball_walked(kint v) {
    if (!remembers) return false;
    const kint *t = slot(-v, false);
    // Equality is required, so one change anywhere in the walk makes every ball noted earlier due
    // again.
    return t && *t == clock;
  }
  void walked_ball(kint v, kint since) {
    // If the clock moved during the walk of this ball, its elements were collected before that
    // change, and the ball is not noted as done.
    if (!remembers || since != clock) return;
    if (kint *t = slot(-v, true)) *t = clock;
  }

  // The lookup takes its edge from the record, so calling this overwrites IEX1 and IEX2. The heads
  // are indexed by the sum of the ends; a sum beyond NEHEAD cannot be in the table. Edges that are
  // found there are left untouched by the walk.
  bool required(kint x, kint y) const {
    KernelRecord &r = tet_sd_record(k);
    r.m_areski.IEX1 = x, r.m_areski.IEX2 = y;
    const kint sum = x + y;
    return sum <= NEHEAD && EHEAD[sum - 1] != 0 && tet_edge_hash_lookup(k, EENT, EHEAD) != 0;
  }
  // Edge (x, y) of element e: true when the walk ends, with its status.
  bool treat(kint e, kint x, kint y, kstatus &status) {
    if (x == a || x == b || y == a || y == b) return false;
    if (excluded && ((x == excluded[0] && y == excluded[1]) || (x == excluded[1] && y == excluded[0]))) return false;
    if (unchanged(x, y) || required(x, y)) return false;
    kint len = 0;
    tet_edge_shell_checked(k, e, x, y, ELEM, NEIG, len, kShellCapacity, shell);
    // The shell's vertices, before a kernel changes it.
    if (remembers) {
      // Collected beforehand because the kernels rewrite or delete these rows, after which the old
      // ring could no longer be read.
      kint *ring = seen->ring;
      ring[0] = x, ring[1] = y, nring = 2;
      for (kint i = 0; i < len && nring >= 0; ++i) {
        const kint *row = row_of(ELEM, shell[i]);
        if (nring + 4 > kRing) nring = -1;  // not kept: a change forgets all
        for (int j = 0; j < 4 && nring >= 0; ++j) {
          const kint v = std::llabs(row[j]);
          // Consecutive shell elements share a ring vertex, so dropping immediate repeats removes
          // most duplicates. Those that remain are harmless, since the same clock is written
          // twice.
          if (v != x && v != y && ring[nring - 1] != v) ring[nring++] = v;
        }
      }
    }
    kstatus st;
    st.assign(kStable);
    const bool ends = kernels(x, y, len, st);
    if (ends) status = st;
    // Any status other than kStable counts as a change, including one that does not end the walk.
    if (st == kStable)
      found_unchanged(x, y);
    else
      changed_ring();
    return ends;
  }
  // Chooses the kernel by shell size and returns whether the caller must stop. When forcing,
  // shells below 7 go to the twin kernel and larger ones to rafonc. Otherwise shells up to
  // maxshell go to modcoq, and larger ones are only shortened by refonc for a later visit.
  bool kernels(kint x, kint y, kint len, kstatus &st) {
    const kint edge[2] = {x, y}, target[2] = {a, b};
    if (forcing) {
      if (len < 7)
        tet_modcoq_twin(k, EENT, EHEAD, NEHEAD, PASS, ELEM, NEIG, NEMAX, NE, COOR, VELEM, nullptr, edge, target,
                        shell, len, T, st);
      else
        rafonc(k, len, shell, kShellCapacity, x, y, target, ELEM, NEIG, NEMAX, NE, COOR, VELEM, st);
      return st == kExiste || st == kAvance;
    }
    if (len <= maxshell) {
      modcoq(k, EENT, EHEAD, NEHEAD, PASS, ELEM, NEIG, NEMAX, NE, COOR, VELEM, nullptr, edge, target, shell, len, T,
             st);
      // With existence off, as in secvoi, kExiste from the kernel does not stop the walk, which
      // goes on to the next edge.
      if (existence && st == kExiste) return true;
    } else if (len > 0) {
      refonc(k, len, shell, kShellCapacity, x, y, ELEM, NEIG, NEMAX, NE, COOR, T, VELEM, st);
    }
    return st == kAvance;
  }
  bool holds_ab(kint e) const { return holds(row_of(ELEM, e), a) && holds(row_of(ELEM, e), b); }
  // The six edges of e in slot order, stopping when e is deleted.
  bool treat_edges(kint e, kstatus &status) {
    for (const auto &ij : kLocalEdges) {
      // Fetched anew for every edge because treating the previous one may have rewritten or
      // deleted e.
      const kint *r = row_of(ELEM, e);
      if (r[0] == 0) return false;
      if (treat(e, std::llabs(r[ij[0]]), std::llabs(r[ij[1]]), status)) return true;
    }
    return false;
  }
};

}  // namespace

// Saving the previous value lets scopes nest: leaving an inner one keeps the memory on for the
// outer one.
WalkMemoryScope::WalkMemoryScope() : previous_(walk_memory) { walk_memory = true; }
WalkMemoryScope::~WalkMemoryScope() { walk_memory = previous_; }

void rafonc(const kint &k, kint &n, kint *L, const kint &CAPACITY, const kint &C, const kint &D, const kint *SEG,
            kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE, const double *COOR, kint *VELEM, kstatus &STATUS) {
  reduce(Reduction::Metric, k, n, L, CAPACITY, C, D, SEG, ELEM, NEIG, NEMAX, NE, COOR, 0, VELEM, STATUS);
}

void refonc(const kint &k, kint &n, kint *L, const kint &CAPACITY, const kint &C, const kint &D, kint *ELEM,
            kint *NEIG, const kint &NEMAX, kint &NE, const double *COOR, const double &T, kint *VELEM,
            kstatus &STATUS) {
  reduce(Reduction::Tolerance, k, n, L, CAPACITY, C, D, nullptr, ELEM, NEIG, NEMAX, NE, COOR, T, VELEM, STATUS);
}

// The caller must leave the face to protect in the record's IF1 to IF3 before calling, since it is
// not an argument.
void tet_reduce_shell_guarded(const kint &k, kint &n, kint *L, const kint &CAPACITY, const kint &C,
                              const kint &D, const kint *SEG, kint *ELEM, kint *NEIG, const kint &NEMAX,
                              const kint *, kint &NE, const double *COOR, kint *VELEM, kstatus &STATUS) {
  reduce(Reduction::Guarded, k, n, L, CAPACITY, C, D, SEG, ELEM, NEIG, NEMAX, NE, COOR, 0, VELEM, STATUS);
}

void locvoi(const kint &k, const kint *EENT, const kint *EHEAD, const kint &NEHEAD, const kint *PASS, kint *L,
            const kint &n, kint &BALLCAP, const kint *AB, const kint *CD, kint *ELEM, kint *NEIG, const kint &NEMAX,
            kint &NE, const double *COOR, const double &T, const kint *, const kint *, kint *VELEM, const kint *,
            kstatus &STATUS, kint *MARK, kint &STAMP) {
  STATUS.assign(kStable);
  if (n < 1) return;
  // BALLCAP is the caller's variable, so the reduced capacity remains in force after the return.
  if (BALLCAP > kShellCapacity) BALLCAP = kShellCapacity;
  KernelRecord &r = tet_sd_record(k);
  r.m_no2facemo.NAME.assign("LOCVOI");
  seed_once(k, r.m_resident.LOCVCOUNT);
  shuffle(k, L, n);

  Neighbourhood walk{k, EENT, EHEAD, NEHEAD, PASS, ELEM, NEIG, NEMAX, NE, COOR, T, VELEM, AB[0], AB[1], CD, 6,
                     true, false, {}};
  kint ball[kShellCapacity];
  for (kint i = 1; i <= n; ++i) {
    const kint e = L[i - 1];
    const kint *row = row_of(ELEM, e);
    if (row[0] <= 0 || holds_box_vertex(row)) continue;
    kint v[4] = {row[0], row[1], row[2], row[3]};
    // Ends of AB in the first two slots are swapped towards the back, so the balls of other
    // vertices come first; the row (A, B, r, s) is visited as s, r, B, A. The order matters
    // because the walk stops at its first success.
    if (v[0] == AB[1]) std::swap(v[0], v[2]);
    else if (v[0] == AB[0]) std::swap(v[0], v[3]);
    if (v[1] == AB[1]) std::swap(v[1], v[2]);
    else if (v[1] == AB[0]) std::swap(v[1], v[3]);
    for (kint w : v) {
      const kint s = VELEM[w - 1];
      if (s <= 0 || holds_box_vertex(row_of(ELEM, s))) continue;
      if (walk.ball_walked(w)) continue;
      const kint before = walk.clock;
      if (walk.treat_edges(s, STATUS)) return;
      // The treatment may have deleted s, and the ball search cannot start from a deleted element.
      if (row_of(ELEM, s)[0] == 0) continue;
      kint len = 0;
      tet_collect_marked_neighbours(k, ELEM, NEIG, w, s, ball, len, BALLCAP, MARK, STAMP);
      // The loop starts at 2 because the ball begins with s, whose edges were treated just above.
      for (kint j = 2; j <= len; ++j) {
        const kint *bj = row_of(ELEM, ball[j - 1]);
        if (bj[0] == 0 || holds_box_vertex(bj)) continue;
        if (walk.treat_edges(ball[j - 1], STATUS)) return;
      }
      walk.walked_ball(w, before);
    }
  }
}

void tet_reduce_edge_shell(const kint &k, kint &n, kint *L, const kint &CAPACITY, kint *ELEM, kint *NEIG,
                           const kint &NEMAX, kint &NE, const double *COOR, kint *VELEM, kint *MARK, kint &STAMP,
                           kstatus &STATUS) {
  const KernelRecord &r = tet_sd_record(k);
  // The edge comes from the record, so the caller must set IEX1 and IEX2 before the call.
  const kint c = r.m_areski.IEX1, d = r.m_areski.IEX2;
  reduce(Reduction::Repair, k, n, L, CAPACITY, c, d, nullptr, ELEM, NEIG, NEMAX, NE, COOR, 0, VELEM, STATUS, MARK,
         &STAMP);
}

void tet_shell_reduce_by_flips(const kint &k, kint &n, kint *L, const kint &CAPACITY, const kint &A, const kint &B,
                               kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE, const double *COOR,
                               const double &FACTOR, kint *VELEM, kstatus &STATUS, const kint *VMARK,
                               const kint &FACE_MARK) {
  reduce(Reduction::FaceMarked, k, n, L, CAPACITY, A, B, nullptr, ELEM, NEIG, NEMAX, NE, COOR, FACTOR, VELEM, STATUS,
         nullptr, nullptr, VMARK, FACE_MARK);
}

void secvoi(const kint &k, const kint *, const kint *EHEAD, const kint &NEHEAD, const kint *PASS, kint *L,
            const kint &n, kint &BALLCAP, const kint *AB, const kint *EENT, kint *ELEM, kint *NEIG,
            const kint &NEMAX, kint &NE, const double *COOR, const double &T, const kint *, const kint *,
            kint *VELEM, const kint &MAXSHELL, kstatus &STATUS, kint *MARK, kint &STAMP) {
  STATUS.assign(kStable);
  if (n < 1) return;
  // Four times the caller's capacity, held at 512: 100 becomes 400, while 128 and above give 512.
  // It is written back, so passing the same variable again multiplies it again.
  BALLCAP = BALLCAP > kShellCapacity / 4 ? kShellCapacity : 4 * BALLCAP;
  tet_sd_record(k).m_no2facemo.NAME.assign("SECVOI");
  Neighbourhood walk{k, EENT, EHEAD, NEHEAD, PASS, ELEM, NEIG, NEMAX, NE, COOR, T, VELEM, AB[0], AB[1], nullptr,
                     MAXSHELL, false, false, {}};
  kint ball[kShellCapacity];
  for (kint i = 1; i <= n; ++i) {
    const kint e = L[i - 1];
    const kint *row = row_of(ELEM, e);
    if (row[0] <= 0) continue;
    const kint v[4] = {row[0], row[1], row[2], row[3]};
    for (kint w : v) {
      const kint s = VELEM[w - 1];
      if (s <= 0) continue;
      if (walk.ball_walked(w)) continue;
      const kint before = walk.clock;
      if (walk.treat_edges(s, STATUS)) return;
      if (row_of(ELEM, s)[0] == 0) continue;
      kint len = 0;
      // VELEM is read again here, since a treatment that did not end the walk may have changed
      // which element represents w.
      tet_collect_marked_neighbours(k, ELEM, NEIG, w, VELEM[w - 1], ball, len, BALLCAP, MARK, STAMP);
      // Takes every second ball element, trading coverage for speed: a ball of 7 is sampled at 2,
      // 4 and 6.
      for (kint j = 2; j <= len; j += 2) {
        const kint *bj = row_of(ELEM, ball[j - 1]);
        if (bj[0] == 0 || holds_box_vertex(bj)) continue;
        if (holds(bj, AB[0]) && holds(bj, AB[1])) {
          STATUS.assign(kExiste);
          return;
        }
        if (walk.treat_edges(ball[j - 1], STATUS)) return;
      }
      walk.walked_ball(w, before);
    }
  }
}

namespace {

enum class EdgePass { Random, Ordered };

// The edges near the missing edge YX around the listed elements, each
// re-triangulated toward YX; a list entry's budget of changes is BUDGET.
void near_edge_pass(EdgePass kind, const kint &k, const kint *EENT, const kint *EHEAD, const kint &NEHEAD,
                    const kint *PASS, const kint *LIST, kint N, kint CAPW, const kint *YX, const kint *E12, kint *ELEM,
                    kint *NEIG, const kint &NEMAX, kint &NE, const double *COOR, const double &F, kint *VELEM,
                    kstatus &STATUS, kint *MARK, kint &STAMP) {
  const kint y = YX[0], x = YX[1];
  // The random pass allows 32 changes for each list entry. The ordered pass scales with the ball
  // capacity, so a CAPW of 40 allows 80.
  const kint budget = kind == EdgePass::Random ? 32 : 2 * CAPW;
  Neighbourhood walk{k, EENT, EHEAD, NEHEAD, PASS, ELEM, NEIG, NEMAX, NE, COOR, F, VELEM, y, x, E12, 6,
                     true, true, {}};
  kint ball[kShellCapacity];
  // The edge walk of one element: true when the pass ends; an AVANCE
  // counts against the entry's budget.
  kint changes = 0;
  auto edges_of = [&](kint e, bool &changed) {
    changed = false;
    // In the ordered pass an element holding both ends proves that the edge already exists, so
    // nothing more is treated.
    if (kind == EdgePass::Ordered && walk.holds_ab(e)) {
      STATUS.assign(kExiste);
      return true;
    }
    kstatus st;
    if (!walk.treat_edges(e, st)) return false;
    if (st == kExiste) {
      STATUS.assign(kExiste);
      return true;
    }
    STATUS.assign(kAvance);
    changed = true;
    // The change that exceeds the budget ends the whole pass, not just this entry: in the random
    // pass, the 33rd. STATUS then remains kAvance.
    return ++changes > budget;
  };
  for (kint i = 1; i <= N; ++i) {
    const kint e = LIST[i - 1];
    if (e < 1 || e > NE) continue;  // no element: nothing around it to treat
    const kint *row = row_of(ELEM, e);
    if (row[0] <= 0 || (kind == EdgePass::Random && holds_box_vertex(row))) continue;
    kint w[4] = {row[0], row[1], row[2], row[3]};
    if (w[0] == x) std::swap(w[0], w[2]);
    else if (w[1] == x) std::swap(w[1], w[2]);
    // Run after the swaps for x so that y can still be moved behind it: (y, x, r, s) becomes (y,
    // r, x, s) and then (s, r, x, y).
    if (w[0] == y) std::swap(w[0], w[3]);
    else if (w[1] == y) std::swap(w[1], w[3]);
    changes = 0;
    for (kint v : w) {
      const kint f = VELEM[v - 1];
      if (f <= 0 || row_of(ELEM, f)[0] <= 0 || holds_box_vertex(row_of(ELEM, f))) continue;
      if (walk.ball_walked(v)) continue;
      const kint before = walk.clock;
      bool changed = false;
      if (edges_of(f, changed)) return;
      // After a change at f the ball of v is not collected; the walk moves on to the next vertex.
      if (changed || row_of(ELEM, f)[0] == 0) continue;
      kint len = 0;
      tet_collect_marked_neighbours(k, ELEM, NEIG, v, f, ball, len, CAPW, MARK, STAMP);
      for (kint j = 2; j <= len; ++j) {
        const kint *g = row_of(ELEM, ball[j - 1]);
        if (g[0] == 0) continue;
        // One element at the box ends the rest of this ball, whereas locvoi and secvoi skip just
        // that element.
        if (holds_box_vertex(g)) break;
        if (edges_of(ball[j - 1], changed)) return;
      }
      walk.walked_ball(v, before);
    }
  }
}

}  // namespace

void lacvoi(const kint &k, const kint *EENT, const kint *EHEAD, const kint &NEHEAD, const kint *PASS, kint *LIST,
            const kint &N, kint &CAPW, const kint *YX, const kint *E12, kint *ELEM, kint *NEIG, const kint &NEMAX,
            kint &NE, const double *COOR, const double &F, kint *VELEM, kstatus &STATUS, kint *MARK, kint &STAMP) {
  KernelRecord &r = tet_sd_record(k);
  r.m_no2facemo.NAME.assign("LACVOI");
  STATUS.assign(kStable);
  if (N <= 0) return;
  if (CAPW > kShellCapacity) CAPW = kShellCapacity;
  seed_once(k, r.m_resident.LACVCOUNT);
  shuffle(k, LIST, N);
  near_edge_pass(EdgePass::Random, k, EENT, EHEAD, NEHEAD, PASS, LIST, N, CAPW, YX, E12, ELEM, NEIG, NEMAX, NE, COOR,
                 F, VELEM, STATUS, MARK, STAMP);
}

void tet_list_edge_pass(const kint &k, const kint *EENT, const kint *EHEAD, const kint &NEHEAD, const kint *PASS,
                        kint *LIST, const kint &N, kint &CAPW, const kint *YX, kint *ELEM, kint *NEIG,
                        const kint &NEMAX, kint &NE, const double *COOR, const double &F, kint *VELEM,
                        kstatus &STATUS, kint *MARK, kint &STAMP) {
  STATUS.assign(kStable);
  if (N <= 0) return;
  if (CAPW > kShellCapacity) CAPW = kShellCapacity;
  // A capacity of exactly 2 selects a different operation: the first two list entries are taken as
  // a pair to flip directly.
  if (CAPW != 2) {
    near_edge_pass(EdgePass::Ordered, k, EENT, EHEAD, NEHEAD, PASS, LIST, N, CAPW, YX, nullptr, ELEM, NEIG, NEMAX,
                   NE, COOR, F, VELEM, STATUS, MARK, STAMP);
    return;
  }
  // Two neighbours whose opposite vertices are Y and X: their 2-3 flip.
  if (N < 2) return;
  const kint u = LIST[0], v = LIST[1];
  if (u <= 0 || v <= 0 || row_of(ELEM, u)[0] <= 0 || row_of(ELEM, v)[0] <= 0) return;
  int j = 0, back = 0;
  while (j < 4 && row_of(NEIG, u)[j] != v) ++j;
  while (back < 4 && row_of(NEIG, v)[back] != u) ++back;
  if (j == 4 || back == 4) return;
  // The test judges the segment Y-X: it must join the two apexes.
  if (std::llabs(row_of(ELEM, u)[j]) != YX[0] || std::llabs(row_of(ELEM, v)[back]) != YX[1]) return;
  kint face[3];
  flip::face_opposite(row_of(ELEM, u), j, face);
  KernelRecord &r = tet_sd_record(k);
  set_face(r, face);
  kint ok = 0;
  tet_face_swap_quality_test(k, COOR, YX[0], YX[1], F, ok);
  // This flip needs only one free place, so the room test is tighter than the 2 n asked by the
  // pipe functions.
  if (!ok || NE >= NEMAX) return;
  const kint pair[2] = {u, v};
  mod2d3(k, pair, ELEM, NEIG, NE, VELEM);
  STATUS.assign(kExiste);
}

namespace {

// The face e shares with its neighbour o, ordered so that e's opposite
// vertex x lies on its positive side; y is o's opposite vertex. False when
// they are not neighbours.
bool shared_face(const kint *ELEM, const kint *NEIG, kint e, kint o, kint *face, kint &x, kint &y) {
  // Neighbour slot j lies across the face opposite vertex j, so the slot where one element names
  // the other also gives its apex.
  const kint *re = row_of(ELEM, e), *ne = row_of(NEIG, e), *no = row_of(NEIG, o);
  int je = 0, jo = 0;
  while (je < 4 && ne[je] != o) ++je;
  while (jo < 4 && no[jo] != e) ++jo;
  if (je == 4 || jo == 4) return false;
  flip::face_opposite(re, je, face);
  x = std::llabs(re[je]);
  y = std::llabs(row_of(ELEM, o)[jo]);
  return true;
}

bool is_edge(kint x, kint y, const kint *AB) { return (x == AB[0] && y == AB[1]) || (x == AB[1] && y == AB[0]); }

}  // namespace

void tet_flip_pipe_faces(const kint &k, const kint &n, const kint *L, const kint *, const kint *AB, kint *ELEM,
                         kint *NEIG, const kint &NEMAX, kint &NE, const double *COOR, kint *MARK, kint &STAMP,
                         const double &T, kint *VELEM, kstatus &STATUS) {
  STATUS.assign(kStable);
  if (n < 1 || NEMAX < NE + 2 * n) return;
  KernelRecord &r = tet_sd_record(k);
  const kint stamp = ++STAMP;
  // MARK is indexed by the element number itself, without subtracting 1. The fresh stamp makes
  // marks from earlier calls void without clearing the array.
  for (kint i = 1; i <= n; ++i) MARK[L[i - 1]] = stamp;
  seed_once(k, r.m_resident.RVFOCOUNT);
  for (kint draws = 0; draws < n; ++draws) {
    // Positions run from 1 to n - 1, so for n > 1 the last list entry is never drawn, though it
    // can take part as a neighbour. Entries may be drawn repeatedly, and spent ones use up a draw.
    const kint e = L[draw(k, n - 1, 1) - 1];
    if (MARK[e] != stamp || row_of(ELEM, e)[0] == 0) continue;
    for (int j = 0; j < 4; ++j) {
      const kint o = row_of(NEIG, e)[j];
      if (o == 0 || MARK[o] != stamp) continue;
      kint face[3], x = 0, y = 0;
      if (!shared_face(ELEM, NEIG, e, o, face, x, y)) continue;
      set_face(r, face);
      kint ok = 0;
      tet_eval_face_flip(k, COOR, x, y, T, ok);
      if (!ok) continue;
      const kint pair[2] = {e, o};
      mod2d3(k, pair, ELEM, NEIG, NE, VELEM);
      if (is_edge(x, y, AB)) {
        STATUS.assign(kExiste);
        return;
      }
      // The two flipped elements are retired by an older stamp. The third, at NE, stays live as a
      // possible neighbour but is not in L, so it is not drawn itself.
      MARK[e] = MARK[o] = stamp - 1;
      MARK[NE] = stamp;
      STATUS.assign(kAvance);
      break;
    }
  }
}

void tet_retriangulate_pipe(const kint &k, const kint &n, const kint *L, const kint *, const kint *AB, kint *ELEM,
                            kint *NEIG, const kint &NEMAX, kint &NE, const double *COOR, kint *MARK, kint &STAMP,
                            const double &, kint *VELEM, kstatus &STATUS) {
  STATUS.assign(kStable);
  KernelRecord &r = tet_sd_record(k);
  const double eps = r.m_volbd.EPSVOL;
  if (n < 1 || NEMAX < NE + 2 * n) return;
  const kint stamp = ++STAMP;
  for (kint i = 1; i <= n; ++i) MARK[L[i - 1]] = stamp;
  seed_once(k, r.m_resident.RWFOCOUNT);
  if (n < 3) return;
  // The flip of g with its neighbour h by the test given; AB made or not.
  auto try_flip = [&](kint g, kint h, bool ratio, bool &made) {
    kint face[3], x = 0, y = 0;
    if (!shared_face(ELEM, NEIG, g, h, face, x, y)) return false;
    set_face(r, face);
    kint ok = 0;
    if (ratio)
      tet_face_swap_volume_test(k, COOR, x, y, nullptr, ok);
    else
      tet_face_swap_inside_test(k, COOR, x, y, nullptr, ok);
    if (!ok) return false;
    const kint pair[2] = {g, h};
    mod2d3(k, pair, ELEM, NEIG, NE, VELEM);
    made = is_edge(x, y, AB);
    return true;
  };
  for (kint draws = 0; draws < n - 2; ++draws) {
    // Draws 2 to n - 1, so the list entries before and after e both exist; with n = 5 the
    // candidates are 2, 3 and 4.
    const kint i = draw(k, n - 2, 2);
    const kint e = L[i - 1];
    const kint *row = row_of(ELEM, e);
    if (row[0] == 0) continue;
    kint g = 0, h = 0, other = 0;
    for (int j = 0; j < 4 && !g; ++j) {
      // Faces shared with another stamped pipe element are skipped, leaving the walls of the pipe.
      // For a face without neighbour this reads MARK[0], so the array needs that slot.
      if (MARK[row_of(NEIG, e)[j]] == stamp && row_of(NEIG, e)[j] != 0) continue;
      kint u[4] = {std::llabs(row[0]), row[1], row[2], row[3]};
      u[j] = AB[0];
      // Replacing vertex j by an end of AB reverses the volume's sign if that end lies beyond face
      // j. For the first end, e is paired with the next pipe element and the previous one is kept
      // for the chained flip.
      if (tet_orient4_sorted(k, COOR, u[0], u[1], u[2], u[3]) <= -eps) {
        g = e, h = L[i], other = L[i - 2];
        break;
      }
      u[j] = AB[1];
      // For the second end the pairing is mirrored: the previous element, if still stamped, is
      // flipped with e, and the next one is kept.
      if (tet_orient4_sorted(k, COOR, u[0], u[1], u[2], u[3]) <= -eps && MARK[L[i - 2]] == stamp) {
        g = L[i - 2], h = e, other = L[i];
        break;
      }
    }
    if (!g) continue;
    bool made = false;
    if (!try_flip(g, h, false, made)) continue;
    if (made) {
      STATUS.assign(kExiste);
      return;
    }
    STATUS.assign(kAvance);
    // One chained flip with the pipe element on the other side.
    const kint created[3] = {g, h, NE};
    for (int c = 0; c < 3; ++c) {
      const kint *nb = row_of(NEIG, created[c]);
      if (nb[0] != other && nb[1] != other && nb[2] != other && nb[3] != other) continue;
      // The newly added element is judged by the volume test, and the two reused numbers by the
      // inside test. A refused second flip leaves the first in place with kAvance.
      if (try_flip(other, created[c], c == 2, made) && made) STATUS.assign(kExiste);
      break;
    }
    // One accepted flip, with at most one chained to it, ends the call; the draws are repeated
    // only while flips are refused.
    return;
  }
}

void tet_pull_vertex_through_face(const kint &k, const kint &P, const kint &Q, double *COOR, double *VALUES,
                                  const double &T, const kint *ELEM, const kint &V, const kint *BALL,
                                  const kint &NBALL, kint &STATUS) {
  // The face is not set here, so the caller must have placed it in the record. If the test already
  // passes, V stays where it is and STATUS is 0.
  kint ok = 0;
  tet_face_swap_quality_test(k, COOR, P, V, T, ok);
  STATUS = ok ? 0 : 1;
  if (ok) return;
  const double eps = tet_sd_record(k).m_volbd.EPSVOL;
  double *pv = COOR + 3 * (V - 1);
  const double *pp = vertex(COOR, P), *pq = vertex(COOR, Q);
  const double v0[3] = {pv[0], pv[1], pv[2]};
  const double d[3] = {pq[0] - pp[0], pq[1] - pp[1], pq[2] - pp[2]};
  const double dl = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  const double l = std::sqrt(qv::dist2_3(pp, v0));
  double target[3];
  // The target lies on the ray from P through Q at V's present distance from P, so P and Q must
  // not coincide: dl is a divisor.
  for (int i = 0; i < 3; ++i) target[i] = pp[i] + l * d[i] / dl;
  double alpha = 0.05;
  for (int step = 0; step < 31; ++step) {
    const double back[3] = {pv[0], pv[1], pv[2]};
    // Steps start from the latest accepted position. Accepted steps of 0.05, 0.1 and 0.2 leave
    // 0.95 * 0.9 * 0.8 = 0.684 of the way to the target.
    for (int i = 0; i < 3; ++i) pv[i] = (1 - alpha) * back[i] + alpha * target[i];
    bool valid = true;
    for (kint b = 1; b <= NBALL && valid; ++b) {
      const kint *r = row_of(ELEM, BALL[b - 1]);
      // Every element of the ball must keep a volume above eps; BALL therefore has to list all
      // elements around V, or an unlisted one could be inverted unnoticed.
      valid = tet_orient4_sorted(k, COOR, std::llabs(r[0]), r[1], r[2], r[3]) > eps;
    }
    if (!valid) {
      // Only this step is undone, while earlier accepted moves stand; the next try is a fifth
      // shorter.
      for (int i = 0; i < 3; ++i) pv[i] = back[i];
      alpha *= 0.8;
      continue;
    }
    tet_face_swap_quality_test(k, COOR, P, V, T, ok);
    if (!ok) {
      // The position is valid but the flip is still refused, so the move is kept and the next step
      // is doubled.
      alpha *= 2;
      continue;
    }
    for (kint b = 1; b <= NBALL; ++b) {
      const kint *r = row_of(ELEM, BALL[b - 1]);
      double w[4];
      tet_point_in_element_coords(k, r, COOR, pv[0], pv[1], pv[2], w);
      if (w[0] < -1e-6 || w[1] < -1e-6 || w[2] < -1e-6 || w[3] < -1e-6) continue;
      double value = 0;
      for (int j = 0; j < 4; ++j) value += w[j] * VALUES[std::llabs(r[j]) - 1];
      VALUES[V - 1] = value;
      STATUS = 0;
      break;
    }
    return;
  }
  // After 31 tries without a passing position V returns to its original coordinates, so a failure
  // leaves the geometry as it was.
  for (int i = 0; i < 3; ++i) pv[i] = v0[i];
  STATUS = 1;
}

}  // namespace qv::tetra
