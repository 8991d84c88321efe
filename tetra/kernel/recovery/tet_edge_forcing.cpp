/*
 * Forces missing edges into the tetrahedral mesh one at a time, by local flips, edge removals,
 * small vertex moves and extra points. For each listed edge, force repeats Pass::attempt, which
 * finds what the segment meets on leaving its first end and hands over to pipe (through a face) or
 * shell (beside an edge); pipe goes on to exit_face or exit_edge for the second element. Steps
 * change the mesh in place and return an Outcome telling whether to try again, as a rule from the
 * other end. The counter t limits the attempts and selects the tolerance, while L is scratch that
 * several helpers overwrite.
 */
#include "tetra/kernel/recovery/tet_edge_forcing.h"

#include <cstdlib>
#include <utility>

#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/messages/prierr.h"
#include "tetra/kernel/optimisation/tet_edge_split.h"
#include "tetra/kernel/mesh/tet_element_split.h"
#include "tetra/kernel/operators/tet_flips.h"
#include "tetra/kernel/mesh/tet_hash_lookup.h"
#include "tetra/kernel/recovery/tet_push_off.h"
#include "tetra/kernel/recovery/tet_recovery_flips.h"
#include "tetra/kernel/recovery/tet_segment_pipe.h"
#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/kernel/operators/tet_shell_drivers.h"
#include "tetra/kernel/recovery/tet_shell_reconnect.h"
#include "tetra/kernel/state/tet_status_word.h"
#include "tetra/kernel/geometry/tet_swap_tests.h"
#include "tetra/kernel/mesh/tet_walks.h"

namespace qv::tetra {
namespace {

// Size of the element lists L and L2, passed to the walks as their limit.
constexpr kint kCapacity = 512;

kint *row_of(kint *A, kint e) { return A + 4 * (e - 1); }

// The slot (0-based) of e's row whose neighbour is o, -1 when none.
int slot_toward(const kint *NEIG, kint e, kint o) {
  // Slot j lies across the face opposite vertex j, so the same index in the element's row gives
  // the vertex that is not on the shared face. The callers rely on this to find apexes.
  const kint *n = NEIG + 4 * (e - 1);
  for (int j = 0; j < 4; ++j)
    if (n[j] == o) return j;
  return -1;
}

// The two variants share the whole walk. Forco2 also tries pulling a free vertex through the entry
// face and splitting an element at its centroid; Forcoq asks after some shell steps whether the
// edge has appeared, and retries where Forco2 gives up on an unclassified exit. Their strides
// through the list differ too.
enum class Twin { Forco2, Forcoq };
// What an attempt ends in.
enum class Outcome { Again, Forced, Found, Leave, Full, Abort };

// Holds the arguments for the whole call and the state of the edge being forced. force resets t,
// u, v, the two flags and the ends for each edge; F, K and the lists are set during the attempts.
struct Pass {
  Twin twin;
  const kint &k;
  KernelRecord &r;
  const kint *EENT, *EHEAD;
  kint NEHEAD;
  const kint *EEXTRA, *FENT, *FHEAD;
  kint NFHEAD;
  kint *ELEM, *NEIG;
  kint NEMAX;
  kint &NE;
  double *COOR, *SIZE;
  kint *VELEM;
  kint spare;
  kint &NP;
  kint NFIX, NFREE;
  double H;
  kint *MARK;
  kint &STAMP;

  // Per edge.
  kint t = 0, s0 = 0, s1 = 0, u = 0, v = 0;
  // steiner is set once a point has been put on an exit face and permits no second one for this
  // edge. same_way cancels the end swap of the next attempt only.
  bool steiner = false, same_way = false;
  double F = 0;
  kint K = 0;
  kint L[kCapacity]{}, L2[kCapacity]{}, n = 0;

  bool free_vertex(kint x) const { return x > NFREE; }
  // u and v are the two vertices that the last flip was made to join. Skipping that pair keeps an
  // attempt from repeating the same flip; both start at 0, which matches no vertex.
  bool last_pair(kint x, kint y) const { return (x == u && y == v) || (x == v && y == u); }
  bool required(kint p, kint q) const {
    // The lookup goes by the sum of the two vertices, so a sum beyond NEHEAD has no list: with
    // NEHEAD 100, the pair (60, 41) is answered without a lookup. The pair itself is passed
    // through IEX1 and IEX2 of the session record.
    if (p > r.m_areski.NP2S2 || q > r.m_areski.NP2S2 || p + q > NEHEAD || p + q < 1) return false;
    r.m_areski.IEX1 = p, r.m_areski.IEX2 = q;
    return tet_edge_hash_lookup(k, EENT, EHEAD) != 0;
  }
  // The flip test takes its face from the session record and not as an argument, so this has to
  // come before each flip_test on another face.
  void set_face(const kint *face) { r.m_farski.IF1 = face[0], r.m_farski.IF2 = face[1], r.m_farski.IF3 = face[2]; }
  bool flip_test(kint p, kint q) {
    kint ok = 0;
    tet_face_swap_quality_test(k, COOR, p, q, F, ok);
    return ok != 0;
  }
  // Keeps ten element slots in reserve: with NEMAX 1000, a flip is still made at NE = 990 but not
  // at 991.
  bool room() const { return NE <= NEMAX - 10; }
  void flip(kint e1, kint e2) {
    const kint pair[2] = {e1, e2};
    mod2d3(k, pair, ELEM, NEIG, NE, VELEM);
  }
  bool edge_exists() {
    const kint seg[2] = {s0, s1};
    // A copy, so that the search can move its starting element without touching VELEM.
    kint start = VELEM[s0 - 1], found = 0;
    tet_find_edge_element(k, seg, ELEM, NE, NEIG, start, found, MARK, STAMP);
    return found != 0;
  }
  // Moves the free vertex x off the plane of (x, s1, s0) within its ball;
  // L is used for the ball.
  void push_off(kint x, kint a) {
    kint nb = 0;
    boulem(k, ELEM, NEIG, x, VELEM[x - 1], L, nb, kCapacity, MARK, STAMP);
    if (nb <= 0) return;
    const kint plane[3] = {a, s1, s0};
    kint out = 0;
    tet_push_vertex_off_plane(k, plane, COOR, SIZE, ELEM, x, L, nb, out);
  }
  kint ball(kint x) {
    kint nb = 0;
    boulem(k, ELEM, NEIG, x, VELEM[x - 1], L, nb, kCapacity, MARK, STAMP);
    return nb;
  }
  // Only proposes the next number, or 0 when the vertex arrays are full. Callers raise NP once the
  // point is really in the mesh, so a failed try leaves the number free.
  kint new_vertex() const { return NP + 1 <= r.m_utvor2.NPOMAX ? NP + 1 : 0; }

  Outcome attempt();
  Outcome pipe(kint slot);
  Outcome exit_face(kint w, const kint *entry);
  Outcome exit_edge(kint e1, kint e2, kint U);
  Outcome shell(kint e1, kint e2);
  Outcome after_locvoi(kint e1, kint e2);
  kstatus locvoi_status();
};

Outcome Pass::attempt() {
  // The first attempts are strict and later ones ten times looser: H = 0.5 gives F = 0.6 while t
  // is 0 and 6 afterwards. K limits the steps of the sliding point in exit_face.
  F = t == 0 ? 1.2 * H : 12 * H;
  K = t == 0 ? 6 : 9;
  // Attempts alternate between the ends of the segment, since what blocks it from one side may
  // give way from the other. After a Steiner point the end is kept, so that the flip just tested
  // is met next.
  if (!same_way) std::swap(s0, s1);
  same_way = false;
  const kint seg[2] = {s0, s1};
  kstatus w;
  kint pair[2] = {0, 0};
  tet_pipe_start(k, ELEM, NEIG, COOR, seg, L, n, kCapacity, VELEM, w, pair, MARK, STAMP);
  if (w == kExiste) return Outcome::Found;
  // Nothing was found from this end; the next attempt starts at the other.
  if (n == 0) {
    ++t;
    return Outcome::Again;
  }
  // Only two elements separate the ends, so one flip across their common face makes the edge.
  if (w == kPipeTwo) {
    if (!room()) return Outcome::Full;
    flip(L[0], L[1]);
    return Outcome::Forced;
  }
  if (w == kPipeStart) return pipe(pair[0]);
  if (w == kPipeShell) return shell(pair[0], pair[1]);
  return Outcome::Leave;
}

// The segment leaves L(1) through its face opposite SLOT into L(2).
Outcome Pass::pipe(kint slot) {
  const kint e1 = L[0], e2 = L[1];
  // The entry face, L(1)'s own vertex on its positive side.
  kint entry[3];
  // The slot is counted from 1 and face_opposite from 0. The face is copied here because the
  // elements may change before it is used again.
  flip::face_opposite(row_of(ELEM, e1), static_cast<int>(slot - 1), entry);
  const int back = slot_toward(NEIG, e2, e1);
  if (back < 0) return Outcome::Leave;
  const kint x = std::llabs(row_of(ELEM, e2)[back]);
  if (free_vertex(x)) push_off(x, x);
  // push_off fills L with the ball of x, so the two pipe elements are put back.
  L[0] = e1, L[1] = e2;
  // Flipping e1 and e2 joins s0 to x, which shortens the pipe by one element.
  if (!last_pair(s0, x)) {
    set_face(entry);
    if (flip_test(s0, x)) {
      if (!room()) return Outcome::Full;
      flip(e1, e2);
      u = s0, v = x;
      ++t;
      return Outcome::Again;
    }
    // The flip failed on quality, so x itself is moved if it is free. Status 0 means that the move
    // worked and the flip can be made after all.
    if (twin == Twin::Forco2 && free_vertex(x)) {
      const kint nb = ball(x);
      kint status = 1;
      if (nb > 0) {
        set_face(entry);
        tet_pull_vertex_through_face(k, s0, s1, COOR, SIZE, 1.0, ELEM, x, L, nb, status);
      }
      L[0] = e1, L[1] = e2;
      if (status == 0) {
        if (!room()) return Outcome::Full;
        ++t;
        flip(e1, e2);
        u = s0, v = x;
        return Outcome::Again;
      }
    }
  }
  // Limited to the first two values of t, so that an edge does not gather centroid points. The new
  // vertex takes the mean size of the four corners of e2.
  if (twin == Twin::Forco2 && t <= 1) {
    if (const kint p = new_vertex()) {
      const kint *row2 = row_of(ELEM, e2);
      SIZE[p - 1] = (SIZE[std::llabs(row2[0]) - 1] + SIZE[row2[1] - 1] + SIZE[row2[2] - 1] + SIZE[row2[3] - 1]) / 4;
      kint status = 1;
      tet_split_element_at_centroid(k, COOR, ELEM, NEIG, NE, NEMAX, p, 0, e2, VELEM, status);
      if (status == 0) {
        NP = p;
        ++t;
        return Outcome::Again;
      }
    }
  }
  const kint seg[2] = {s0, s1};
  kint triple[3] = {e1, e2, 0};
  char exit = 'R';
  kint w = 0;
  // Exit F means through a face, with w its slot and the triple holding three elements. Exit A
  // means beside an edge, with the triple holding the two edge ends and one element around it.
  tet_pipe_step(k, ELEM, NEIG, COOR, NFIX, seg, triple, exit, w);
  L[0] = triple[0], L[1] = triple[1], L[2] = triple[2];
  if (exit == 'F') return exit_face(w, entry);
  if (exit == 'A') return exit_edge(triple[0], triple[1], triple[2]);
  if (twin == Twin::Forcoq) {
    t += 2;
    return Outcome::Again;
  }
  return Outcome::Leave;
}

// The segment leaves L(2) through the inside of its face opposite W into
// L(3).
Outcome Pass::exit_face(kint w, const kint *entry) {
  const kint e1 = L[0], e2 = L[1], e3 = L[2];
  if (e3 <= 0) return Outcome::Leave;
  const kint *row2 = row_of(ELEM, e2);
  const kint y = std::llabs(row2[w - 1]);
  kint f[3];
  flip::face_opposite(row2, static_cast<int>(w - 1), f);
  const int back = slot_toward(NEIG, e3, e2);
  if (back < 0) return Outcome::Leave;
  const kint z = std::llabs(row_of(ELEM, e3)[back]);
  if (free_vertex(y)) push_off(y, y);
  if (free_vertex(z)) push_off(z, z);
  L[0] = e1, L[1] = e2, L[2] = e3;
  // The same flip one element further on: y and z are the apexes of e2 and e3 on the two sides of
  // the exit face.
  if (!last_pair(y, z)) {
    set_face(f);
    if (flip_test(y, z)) {
      if (!room()) return Outcome::Full;
      ++t;
      flip(e2, e3);
      u = y, v = z;
      return Outcome::Again;
    }
  }
  if (steiner) return Outcome::Leave;
  const bool all_free = free_vertex(f[0]) && free_vertex(f[1]) && free_vertex(f[2]);
  if (!all_free) {
    if (edge_exists()) return Outcome::Leave;
    const int gs = slot_toward(NEIG, e2, e1);
    if (gs < 0) return Outcome::Leave;
    // The vertex of e2 off the entry face. It must lie on the exit face, so it is one of f and the
    // other two are the far ends of the edges tried below.
    const kint g = std::llabs(row_of(ELEM, e2)[gs]);
    kint others[2];
    if (g == f[0]) others[0] = f[1], others[1] = f[2];
    else if (g == f[1]) others[0] = f[0], others[1] = f[2];
    else if (g == f[2]) others[0] = f[1], others[1] = f[0];
    else return Outcome::Leave;
    // Tries to remove an edge of the exit face that starts at g. Boundary edges must stay, free
    // far ends are passed over, and shells above six elements are not attempted.
    for (kint h : others) {
      if (free_vertex(h) || required(g, h)) continue;
      kint len = 0;
      tet_edge_shell_checked(k, e2, g, h, ELEM, NEIG, len, kCapacity, L2);
      if (len > 6) continue;
      const kint edge[2] = {g, h}, target[2] = {s0, s1};
      kstatus status;
      tet_modcoq_twin(k, EENT, EHEAD, NEHEAD, EEXTRA, ELEM, NEIG, NEMAX, NE, COOR, VELEM, nullptr, edge, target, L2,
                      len, F, status);
      if (status == kExiste) return Outcome::Forced;
      if (status == kAvance) {
        t += 2;
        return Outcome::Again;
      }
    }
    // A Steiner point on the exit face, slid from g toward the crossing
    // until the entry face's flip toward it passes.
    double q[3] = {0, 0, 0}, sq = 0;
    kint fail = 1;
    tet_segment_plane_point(k, COOR, SIZE, nullptr, f, s0, s1, 0.0, q, sq, fail);
    const kint p = new_vertex();
    if (fail || p == 0) return Outcome::Leave;
    double *at = COOR + 3 * (p - 1);
    const double *from = COOR + 3 * (g - 1);
    for (int i = 0; i < 3; ++i) at[i] = from[i];
    // Each step covers a quarter of the remaining way to the crossing. With K = 6 there are up to
    // 7 steps, leaving 0.75^7, about 13 percent, of the distance; with K = 9 there are 10, leaving
    // about 6 percent. The first position that passes is used.
    for (kint i = 0; i <= K; ++i) {
      for (int c = 0; c < 3; ++c) at[c] = 0.25 * q[c] + 0.75 * at[c];
      SIZE[p - 1] = 0.25 * sq + 0.75 * SIZE[g - 1];
      set_face(entry);
      if (!flip_test(s0, p)) continue;
      const kint ne0 = NE;
      kint refused = 1;
      cr6tet(k, COOR, ELEM, NEIG, NE, NEMAX, p, nullptr, e2, e3, VELEM, refused);
      if (r.m_utvor4.LERROR) return Outcome::Abort;
      if (refused) return Outcome::Leave;
      NP = p;
      same_way = true;
      // Splitting e2 and e3 at a point on their common face gives six elements: the two old
      // numbers are reused and four are appended after ne0, which is why NE was saved beforehand.
      const kint six[6] = {e2, e3, ne0 + 1, ne0 + 2, ne0 + 3, ne0 + 4};
      tet_flip_split_star(k, FENT, FHEAD, NFHEAD, six, ELEM, NEIG, NEMAX, NE, COOR, VELEM, p, 1.0);
      // t is not raised here, yet the loop in force still ends because this branch runs at most
      // once per edge.
      steiner = true;
      return Outcome::Again;
    }
  }
  // Free face vertices moved off the segment's planes through the others.
  for (int i = 0; i < 3; ++i) {
    const kint x = f[i];
    if (!free_vertex(x)) continue;
    static constexpr int kOthers[3][2] = {{1, 2}, {0, 2}, {1, 0}};
    if (ball(x) <= 0) continue;
    push_off(x, f[kOthers[i][0]]);
    push_off(x, f[kOthers[i][1]]);
  }
  // Counts double, so that this weak step uses up the attempts faster than a flip does.
  t += 2;
  return Outcome::Again;
}

// The segment leaves next to the edge (e1, e2) of U.
Outcome Pass::exit_edge(kint e1, kint e2, kint U) {
  tet_edge_shell_checked(k, U, e1, e2, ELEM, NEIG, n, kCapacity, L);
  if (n == 0) return Outcome::Leave;
  const bool req = required(e1, e2);
  kstatus status;
  // Reads as no progress until a call writes something else, so the checks below never see an
  // unset status.
  status.assign(kStable);
  auto cross_and_reduce = [&]() {
    tet_check_edges_cross(k, COOR, spare, s0, s1, e1, e2);
    if (r.m_utvor4.LERROR) return false;
    refonc(k, n, L, kCapacity, e1, e2, ELEM, NEIG, NEMAX, NE, COOR, F, VELEM, status);
    return true;
  };
  // A boundary edge may not be removed. Its crossing with the segment is checked first and its
  // shell is then only reduced. Other edges are removed directly when the shell has fewer than
  // five elements, or handed to rafonc when it is larger.
  if (req) {
    if (!cross_and_reduce()) return Outcome::Abort;
  } else if (n < 5) {
    const kint edge[2] = {e1, e2}, target[2] = {s0, s1};
    tet_modcoq_twin(k, EENT, EHEAD, NEHEAD, EEXTRA, ELEM, NEIG, NEMAX, NE, COOR, VELEM, nullptr, edge, target, L, n,
                    F, status);
    if (status == kExiste) return Outcome::Forced;
  } else {
    const kint seg[2] = {s0, s1};
    rafonc(k, n, L, kCapacity, e1, e2, seg, ELEM, NEIG, NEMAX, NE, COOR, VELEM, status);
  }
  if (r.m_utvor4.LERROR) return Outcome::Abort;
  if (status == kAvance) {
    ++t;
    return Outcome::Again;
  }
  if (free_vertex(e1) && free_vertex(e2)) {
    t += 2;
    return Outcome::Again;
  }
  // No point is put on a boundary edge here: its shell gets a second reduction before the next
  // attempt.
  if (req) {
    if (!cross_and_reduce()) return Outcome::Abort;
    t += 2;
    return Outcome::Again;
  }
  const kint ne0 = NE;
  kint ok = 0;
  casco4(k, e1, e2, s0, s1, n, L, ELEM, NEIG, COOR, SIZE, NEMAX, NE, r.m_utvor2.NPOMAX, NP, VELEM, ok);
  if (r.m_utvor4.LERROR) return Outcome::Abort;
  // L past its n shell elements serves as two work areas: with n = 79 they start at offsets 79 and
  // 237 of its 512 words. Larger shells keep the split without the flips that follow it.
  if (ok == 1 && n <= 79)
    tet_flip_shell_star(k, FENT, FHEAD, NFHEAD, L, n, ne0, ELEM, NEIG, NEMAX, NE, COOR, VELEM, NP, 1.0, L + n,
                        L + 3 * n);
  t += 2;
  return Outcome::Again;
}

kstatus Pass::locvoi_status() {
  kint tries = 12;
  // The pair joined by the last flip goes along with the segment, as in last_pair.
  const kint seg[2] = {s0, s1}, last[2] = {u, v};
  kstatus status;
  locvoi(k, EENT, EHEAD, NEHEAD, EEXTRA, L, n, tries, seg, last, ELEM, NEIG, NEMAX, NE, COOR, F, nullptr, nullptr,
         VELEM, nullptr, status, MARK, STAMP);
  return status;
}

// After a locvoi of the shell case: the edge may be forced; the twin asks
// whether it exists.
Outcome Pass::after_locvoi(kint, kint) {
  if (locvoi_status() == kExiste) return Outcome::Forced;
  if (r.m_utvor4.LERROR) return Outcome::Abort;
  if (twin == Twin::Forcoq && edge_exists()) return Outcome::Leave;
  ++t;
  return Outcome::Again;
}

// The segment passes next to the edge (e1, e2); L(1..n) holds its shell.
Outcome Pass::shell(kint e1, kint e2) {
  // With both ends free the edge can go: removal or reduction of the shell comes first, and locvoi
  // is the second try. If neither makes progress the edge is left for this call.
  if (free_vertex(e1) && free_vertex(e2)) {
    const kint edge[2] = {e1, e2}, target[2] = {s0, s1};
    kstatus status;
    if (n < 7) {
      tet_modcoq_twin(k, EENT, EHEAD, NEHEAD, EEXTRA, ELEM, NEIG, NEMAX, NE, COOR, VELEM, nullptr, edge, target, L,
                      n, F, status);
      if (status == kExiste) return Outcome::Forced;
    } else {
      refonc(k, n, L, kCapacity, e1, e2, ELEM, NEIG, NEMAX, NE, COOR, F, VELEM, status);
    }
    if (r.m_utvor4.LERROR) return Outcome::Abort;
    if (status == kAvance) {
      t += 2;
      return Outcome::Again;
    }
    status = locvoi_status();
    if (status == kExiste) return Outcome::Forced;
    if (status == kAvance) {
      t += 2;
      return Outcome::Again;
    }
    return Outcome::Leave;
  }
  if (required(e1, e2)) {
    tet_check_edges_cross(k, COOR, spare, s0, s1, e1, e2);
    if (r.m_utvor4.LERROR) return Outcome::Abort;
    if (twin == Twin::Forcoq && edge_exists()) return Outcome::Leave;
    ++t;
    return Outcome::Again;
  }
  // Only before any counted attempt: if a shell element already touches the far end, poicoq may
  // name a better edge to work on than (e1, e2).
  if (t == 0 && n > 0) {
    bool near_s1 = false;
    for (kint i = 0; i < n && !near_s1; ++i) {
      const kint *row = row_of(ELEM, L[i]);
      for (int j = 0; j < 4; ++j) near_s1 = near_s1 || std::llabs(row[j]) == s1;
    }
    if (near_s1) {
      kint j = 0;
      poicoq(k, ELEM, NEIG, nullptr, nullptr, COOR, nullptr, nullptr, L, kCapacity, e1, e2, s0, s1, n, nullptr, j);
      if (r.m_utvor4.LERROR) return Outcome::Abort;
      if (j != 0) {
        // The sign of j tells which end stays: j = -3 keeps e1, j = 3 continues from the old e2.
        // In both cases the new far end is the fourth vertex of element L(3), read before the
        // search below overwrites L.
        if (j < 0) j = -j;
        else e1 = e2;
        e2 = std::llabs(row_of(ELEM, L[j - 1])[3]);
        kint found = 0, visited = 0;
        tet_find_edge_in_ball(k, e1, e2, ELEM, nullptr, NEIG, L, visited, kCapacity, VELEM[e1 - 1], found, MARK,
                              STAMP);
        n = 0;
        if (found > 0) tet_edge_shell_checked(k, found, e1, e2, ELEM, NEIG, n, kCapacity, L);
        if (n == 0) return Outcome::Leave;
      }
    }
  }
  // Asked again because the edge may have been replaced above. A boundary edge is not split, so
  // only locvoi remains, and t rises by two in all when that does not force the edge.
  if (required(e1, e2)) {
    ++t;
    return after_locvoi(e1, e2);
  }
  const kint ne0 = NE;
  kint ok = 0;
  casco4(k, e1, e2, s0, s1, n, L, ELEM, NEIG, COOR, SIZE, NEMAX, NE, r.m_utvor2.NPOMAX, NP, VELEM, ok);
  if (r.m_utvor4.LERROR) return Outcome::Abort;
  // casco4 put a new point in, so the elements around it are improved by flips and the segment is
  // tried again. When it declines, locvoi is the fallback.
  if (ok == 1) {
    if (n <= 79)
      tet_flip_shell_star(k, FENT, FHEAD, NFHEAD, L, n, ne0, ELEM, NEIG, NEMAX, NE, COOR, VELEM, NP, 1.0, L + n,
                          L + 3 * n);
    if (twin == Twin::Forcoq && edge_exists()) return Outcome::Leave;
    ++t;
    return Outcome::Again;
  }
  ++t;
  return after_locvoi(e1, e2);
}

void force(Twin twin, const kint &k, const kint *EENT, const kint *EHEAD, const kint &NEHEAD, const kint *EEXTRA,
           const kint *FENT, const kint *FHEAD, const kint &NFHEAD, kint *ELEM, kint *NEIG, const kint &NEMAX,
           kint &NE, double *COOR, double *SIZE, kint *VELEM, const kint *SPARE, kint &NP, const kint &NFIX,
           const kint &NFREE, const kint &NMISS, const kint *PAIRS, kint *LIST, const double &H, kint *MARK,
           kint &STAMP) {
  KernelRecord &r = tet_sd_record(k);
  r.m_no2facemo.NAME.assign(twin == Twin::Forco2 ? "FORCO2" : "FORCOQ");
  if (NMISS < 1) return;
  // Put back on each way out below, so changes made to ALPHA during the forcing do not outlast the
  // call.
  const double alpha = r.m_change.ALPHA;
  // Long lists are only sampled, from the end: with NMISS = 120, Forco2 visits 120, 114 and so on
  // down to 6, which is 20 edges, while Forcoq steps by 4. Entries passed over keep their positive
  // number.
  kint stride = 1;
  if (twin == Twin::Forco2)
    stride = NMISS > 1000 ? 10 : NMISS > 100 ? 6 : NMISS > 50 ? 2 : 1;
  else
    stride = NMISS > 1000 ? 6 : NMISS > 100 ? 4 : NMISS > 50 ? 2 : 1;
  Pass pass{.twin = twin,
            .k = k,
            .r = r,
            .EENT = EENT,
            .EHEAD = EHEAD,
            .NEHEAD = NEHEAD,
            .EEXTRA = EEXTRA,
            .FENT = FENT,
            .FHEAD = FHEAD,
            .NFHEAD = NFHEAD,
            .ELEM = ELEM,
            .NEIG = NEIG,
            .NEMAX = NEMAX,
            .NE = NE,
            .COOR = COOR,
            .SIZE = SIZE,
            .VELEM = VELEM,
            .spare = SPARE ? SPARE[0] : 0,
            .NP = NP,
            .NFIX = NFIX,
            .NFREE = NFREE,
            .H = H,
            .MARK = MARK,
            .STAMP = STAMP};
  kint forced = 0, found = 0;
  for (kint pos = NMISS; pos >= 1; pos -= stride) {
    const kint m = LIST[pos - 1];
    // Entries already turned negative by a success are skipped.
    if (m <= 0) continue;
    pass.t = 0;
    pass.u = pass.v = 0;
    pass.steiner = pass.same_way = false;
    // The first attempt walks from the second end (s0, s1 are swapped on
    // entry).
    pass.s0 = PAIRS[2 * m - 2];
    pass.s1 = PAIRS[2 * m - 1];
    // Each repeat raises t by one or two, except the single one after a Steiner point, so an edge
    // gets at most nine attempts.
    Outcome outcome = Outcome::Again;
    while (outcome == Outcome::Again && pass.t <= 7) outcome = pass.attempt();
    if (outcome == Outcome::Full) {
      r.m_utvor1.CODERR = 3108;
      r.m_utvor4.LPLMEM = true;
    }
    // No room or an error ends the whole call; the remaining edges stay listed as missing.
    if (outcome == Outcome::Full || outcome == Outcome::Abort) {
      r.m_change.ALPHA = alpha;
      return;
    }
    if (outcome == Outcome::Forced || outcome == Outcome::Found) {
      ++(outcome == Outcome::Forced ? forced : found);
      // The minus sign marks the edge as present, whether it was made here or found in place. An
      // edge that was left keeps its positive entry.
      LIST[pos - 1] = -m;
    }
  }
  if (r.m_utvor1.IMPRE < 0) {
    r.m_utvor5.INDERR(1) = forced;
    r.m_utvor5.INDERR(2) = found;
    prierr(k, 5, 5003);
  }
  r.m_change.ALPHA = alpha;
}

}  // namespace

void forco2(const kint &k, const kint *EENT, const kint *EHEAD, const kint &NEHEAD, const kint *EEXTRA,
            const kint *FENT, const kint *FHEAD, const kint &NFHEAD, const kint *, kint *ELEM, kint *NEIG,
            const kint &NEMAX, kint &NE, double *COOR, double *SIZE, kint *VELEM, const kint *SPARE, kint &NP,
            const kint &NFIX, const kint &NFREE, const kint &NMISS, const kint *PAIRS, kint *LIST,
            const double &H, kint *MARK, kint &STAMP) {
  force(Twin::Forco2, k, EENT, EHEAD, NEHEAD, EEXTRA, FENT, FHEAD, NFHEAD, ELEM, NEIG, NEMAX, NE, COOR, SIZE, VELEM,
        SPARE, NP, NFIX, NFREE, NMISS, PAIRS, LIST, H, MARK, STAMP);
}

void forcoq(const kint &k, const kint *EENT, const kint *EHEAD, const kint &NEHEAD, const kint *EEXTRA,
            const kint *FENT, const kint *FHEAD, const kint &NFHEAD, const kint *, kint *ELEM, kint *NEIG,
            const kint &NEMAX, kint &NE, double *COOR, double *SIZE, kint *VELEM, const kint *SPARE, kint &NP,
            const kint &NFIX, const kint &NFREE, const kint &, const kint &NMISS, const kint *PAIRS, kint *LIST,
            const double &H, kint *MARK, kint &STAMP) {
  force(Twin::Forcoq, k, EENT, EHEAD, NEHEAD, EEXTRA, FENT, FHEAD, NFHEAD, ELEM, NEIG, NEMAX, NE, COOR, SIZE, VELEM,
        SPARE, NP, NFIX, NFREE, NMISS, PAIRS, LIST, H, MARK, STAMP);
}

}  // namespace qv::tetra
