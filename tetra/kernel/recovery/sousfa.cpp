/*
 * Makes a missing face appear in the mesh as a set of sub-faces. sousfa gathers the arrays of the
 * call in a Split and runs its steps in a fixed order: passes removes the crossing edges or puts a
 * vertex on the face for them, merges_and_smoothing thins out and moves the added points,
 * sub_faces enters the triangles whose corners are marked, border_check decides STATUS, and
 * removal_cascade takes added points away again. The steps share LIST, the rows array and the
 * vertex marks, and a set LERROR or LPLMEM ends the call between them. tet_smooth_face_point moves
 * one added point.
 */
#include "tetra/kernel/recovery/sousfa.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/numerics/vec.h"
#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/geometry/tet_random.h"
#include "tetra/kernel/optimisation/tet_edge_split.h"
#include "tetra/kernel/mesh/tet_hash_lookup.h"
#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/kernel/mesh/tet_walks.h"
#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/messages/units.h"
#include "tetra/kernel/operators/tet_edge_collapse.h"
#include "tetra/kernel/recovery/tet_shell_reconnect.h"
#include "tetra/kernel/operators/tet_shell_swap.h"
#include "tetra/kernel/recovery/bdarfa.h"
#include "tetra/kernel/recovery/borpol.h"
#include "tetra/kernel/recovery/bulfac.h"
#include "tetra/kernel/recovery/co3lap.h"
#include "tetra/kernel/recovery/koquep.h"
#include "tetra/kernel/recovery/newbor.h"
#include "tetra/kernel/recovery/tet_collapse_added.h"
#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/state/m_global_sd.h"

namespace qv::tetra {
namespace {

constexpr kint kRetryRows = 127;
// The merge and smoothing cycles, and the smoothing's step count.
constexpr kint kCycles = 9;
constexpr kint kSmoothSteps = 8;
// Rounds of the weighted re-meshing before an insertion is given up.
constexpr kint kRemeshRounds = 8;

const double *at(const double *COOR, kint v) { return COOR + 3 * (v - 1); }

// State of one call. NP, NE, STAMP, row_count and status are references, so changes reach the
// caller at once; the capacities and bounds are copies taken at the start. The members are filled
// by position in sousfa, so their order here and there must stay the same.
struct Split {
  const kint &k;
  KernelRecord &r;
  const FaceTable &t;
  const kint first_sub_face;
  const kint *req_entries, *req_heads;
  const kint req_head_count;
  const kint *f, *polygon;
  const kint npoly;
  const kint *border;
  const kint nborder;
  double *COOR, *SIZE;
  kint *VELEM;
  kint &NP;
  const kint bound, top, npmax;
  kint *ELEM, *NEIG;
  kint &NE;
  const kint NEMAX;
  kint *LIST;
  const kint list_capacity;
  kint *rows;
  const kint row_capacity;
  kint &row_count;
  kint *MARK;
  kint &STAMP;
  kint *VMARK;
  const kint mark;
  kint &status;

  // np0 is the vertex count on entry: a vertex above it was added by this call. written counts the
  // result rows, onface the entries of the on-face list.
  kint np0 = 0, written = 0, onface = 0, pinches = 0, found = 0;
  bool swapped = false, onface_full = false, face_vertices_listed = false, e0_set = false;
  double e0 = 0;
  std::vector<kint> retry{}, scratch{};

  bool flagged() const { return r.m_utvor4.LERROR || r.m_utvor4.LPLMEM; }
  void trace(const KernelLine &line) const {
    if (r.m_utvor1.IMPRE < 0) tet_unit_write(k, KernelUnits::kStandardOutput, line.view());
  }
  bool marked(kint v) const { return v >= 1 && VMARK[v - 1] == mark; }
  // Two lists share the array: words 1 and 2 of a row are a result pair, word 3 belongs to the
  // on-face list, which has its own length. An input row leads to one pair at most, so written
  // stays within the rows read.
  void write(kint a, kint b) {
    ++written;
    rows[3 * written - 3] = a;
    rows[3 * written - 2] = b;
  }
  void on_face(kint v) {
    if (onface >= row_capacity) {
      onface_full = true;
      return;
    }
    rows[3 * onface + 2] = v;
    ++onface;
  }
  void push_retry(kint a, kint b, kint kind) {
    if (static_cast<kint>(retry.size()) >= 3 * kRetryRows) return;
    retry.push_back(a);
    retry.push_back(b);
    retry.push_back(kind);
  }
  // The shell of (a, b) into LIST, its length; 0 when the edge is absent.
  kint shell(kint a, kint b) {
    if (VELEM[a - 1] < 1 || VELEM[b - 1] < 1) return 0;
    kint queued = 0, e = 0;
    tet_find_edge_in_ball(k, a, b, ELEM, nullptr, NEIG, LIST, queued, list_capacity, VELEM[a - 1], e, MARK,
                          STAMP);
    if (e < 1) return 0;
    kint len = 0;
    tet_edge_shell_checked(k, e, a, b, ELEM, NEIG, len, list_capacity, LIST);
    return r.m_utvor4.LERROR ? 0 : len;
  }
  // Like shell, this overwrites LIST; a caller that changes the mesh or lists again while it reads
  // must copy the result first.
  kint ball(kint v) {
    kint len = 0;
    boulem(k, ELEM, NEIG, v, VELEM[v - 1], LIST, len, list_capacity, MARK, STAMP);
    return len;
  }
  void input_edge(kint a, kint b, bool &input, bool &table) const {
    // IEX1 and IEX2 are the key of both lookups, which are not given the vertices as arguments.
    r.m_areski.IEX1 = a, r.m_areski.IEX2 = b;
    // A vertex sum above the head count has no chain in the input hash, so the lookup is skipped.
    input = a + b <= req_head_count && tet_edge_hash_lookup(k, req_entries, req_heads) != 0;
    table = tet_lookup_boundary_edge(k, t.edge_entries, t.edge_heads) != 0;
  }
  // A point the earlier rounds added inside the volume: not a box corner,
  // numbered no higher than the input points' bound, and no edge of its
  // ball a boundary edge. Like a Steiner point of an earlier edge it may
  // be taken onto the face; left as an input point it would stop every
  // insertion next to it and leave a hole in the sub-faces. LIST is kept
  // (it holds the shell of the row being broken).
  bool free_point(kint v) {
    if (v <= 8 || v > bound || VELEM[v - 1] < 1) return false;
    if (scratch.empty()) scratch.assign(static_cast<std::size_t>(list_capacity), 0);
    kint len = 0;
    boulem(k, ELEM, NEIG, v, VELEM[v - 1], scratch.data(), len, list_capacity, MARK, STAMP);
    if (len == 0 || flagged()) return false;
    for (kint i = 0; i < len; ++i) {
      const kint *x = ELEM + 4 * (std::llabs(scratch[i]) - 1);
      for (int c = 0; c < 4; ++c) {
        if (x[c] == v) continue;
        bool input = false, table = false;
        input_edge(v, x[c], input, table);
        if (input || table) return false;
      }
    }
    return true;
  }
  // The registration rule: an older entry equal to t is dropped and t
  // entered again, so the face's entries stay from FIRST_SUB_FACE on.
  bool enter(kint a, kint b, kint c) {
    kint is_new = 0, index = 0;
    bdarfa(k, a, b, c, t.face_head_count, t.face_entries, t.face_heads, t.face_count, t.face_capacity,
           t.edge_head_count, t.edge_entries, t.edge_heads, t.edge_count, t.edge_capacity, is_new, index);
    if (flagged()) return false;
    if (index > 0 && index < first_sub_face) {
      t.face_entries[4 * index - 4] = 0;
      bdarfa(k, a, b, c, t.face_head_count, t.face_entries, t.face_heads, t.face_count, t.face_capacity,
             t.edge_head_count, t.edge_entries, t.edge_heads, t.edge_count, t.edge_capacity, is_new, index);
      if (flagged()) return false;
    }
    found += is_new;
    return true;
  }

  bool row(kint a, kint b, kint kind);
  bool passes(const std::vector<kint> &input);
  void merges_and_smoothing();
  bool sub_faces();
  void border_check();
  void confirm_tiling();
  void removal_cascade();

  // Entries found before the splitting; added points alive at step 20;
  // merges of the cycles.
  kint inifa = 0, alive = 0, merges = 0;
  // The recovered edges (for the collapses along them).
  const kint *chain_ends = nullptr, *chain_points = nullptr;
  kint chain_count = 0;
};

// One crossing edge: false when the session flags stop the call.
bool Split::row(kint a, kint b, kint kind) {
  // Kinds other than 0, 1 and the fan's: an input error, never the
  // previous row's triangle.
  if (!(kind == 0 || kind == 1 || (kind < 0 && -kind <= npoly))) {
    // kind tells which triangle the edge crosses: 0 the face itself, 1 the polygon's first three
    // vertices, -i the i-th triangle of the fan around the polygon's centre.
    std::memcpy(kw::NAMERR(r), "SOUSFA04", 8);
    r.m_utvor4.LERROR = true;
    return false;
  }
  // An end that has left the mesh took the edge with it; the row counts as dealt with and leaves
  // no result.
  if (VELEM[a - 1] == 0 || VELEM[b - 1] == 0) return true;
  kint s = shell(a, b);
  // A failed search also returns 0, so the flags are read before 0 is taken as an absent edge.
  if (flagged()) return false;
  if (s == 0) return true;
  bool input = false, table = false;
  input_edge(a, b, input, table);
  const bool boundary = input || table;
  if (!boundary && s <= 6) {
    // Each shell element has two corners besides a and b. With a and b off the face, 2s marked
    // corners (8 for a shell of 4) mean the whole ring lies on the face, and swapping the edge
    // away leaves the face free without a new point.
    kint on = 0;
    for (kint i = 1; i <= s; ++i)
      for (int j = 0; j < 4; ++j) on += marked(ELEM[4 * (std::llabs(LIST[i - 1]) - 1) + j]);
    if (on == 2 * s) {
      const kint edge[2] = {a, b};
      kint done = 0;
      tet_try_shell_swap(k, ELEM, NEIG, NE, COOR, VELEM, edge, LIST, s, done);
      if (flagged()) return false;
      if (done == 1) {
        swapped = true;
        return true;
      }
    }
  }
  // A shell made smaller by flips through the face is listed again and the
  // row taken anew: each flip takes an element out of it.
  if (s > 4) {
    // s is passed by reference and may shrink. The row calls itself only after a smaller shell, so
    // the recursion ends at the latest when 4 elements are left.
    const kint before = s;
    kstatus outcome;
    tet_shell_reduce_by_flips(k, s, LIST, list_capacity, a, b, ELEM, NEIG, NEMAX, NE, COOR, 0.975, VELEM,
                              outcome, VMARK, mark);
    if (flagged()) return false;
    if (s < before) return row(a, b, kind);
  }
  kint tri[3];
  if (kind == 0) {
    std::copy(f, f + 3, tri);
  } else if (kind == 1) {
    std::copy(polygon, polygon + 3, tri);
  } else {
    // npmax is the fan's centre, stored there by sousfa. The modulo closes the fan: with 5 polygon
    // vertices, kind -5 takes polygon[4] and polygon[0].
    tri[0] = npmax, tri[1] = polygon[-kind - 1], tri[2] = polygon[(-kind) % npoly];
  }
  double d = 0, w[3] = {0, 0, 0};
  kint code = 0;
  tet_segment_crosses_triangle(k, COOR, nullptr, tri[0], tri[1], tri[2], a, b, d, w, code);
  // d divides the weights below, so 0 is refused together with a nonzero code; the row goes to the
  // retry list because the rows still to come may change the mesh around it.
  if (code != 0 || d == 0) {
    trace(KernelLine()
              .text(" arete ")
              .integer(a)
              .integer(b)
              .text(" contre face ")
              .integer(tri[0])
              .integer(tri[1])
              .integer(tri[2]));
    trace(KernelLine()
              .text(" surfag sousfa ")
              .real(w[0])
              .real(w[1])
              .real(w[2])
              .real(d)
              .text(" JRET non 0 ")
              .integer(code));
    trace(KernelLine().text(" ERREUR, ON NE SAIT PAS INSERER UN POINT "));
    status = 1;
    push_retry(a, b, kind);
    return true;
  }
  double p[3], ab[3];
  for (int c = 0; c < 3; ++c)
    p[c] = (w[0] * at(COOR, tri[0])[c] + w[1] * at(COOR, tri[1])[c] + w[2] * at(COOR, tri[2])[c]) / d;
  sub3(at(COOR, b), at(COOR, a), ab);
  // Place of the crossing along the edge: 0 at a, 1 at b, 0.25 a quarter of the way from a.
  const double alpha = dist3(p, at(COOR, a)) / norm3(ab);
  // Takes an end that lies almost on the face as the face's point: it gets the number NP + 1, is
  // marked and is paired with the other end. A number above np0 makes the later steps treat it as
  // an added point, to be merged, smoothed or removed.
  const auto renumber = [&](kint end, kint other) {
    kint done = 0;
    const kint fresh = NP + 1;
    // Slot npmax holds the fan's centre, so the highest number a point may take is npmax - 1.
    if (fresh >= npmax) {
      std::memcpy(kw::NAMERR(r), "SOUSFA03", 8);
      r.m_utvor4.LPLMEM = true;
      return false;
    }
    tet_substitute_vertex(k, end, fresh, ELEM, NEIG, NE, VELEM, COOR, SIZE, LIST, list_capacity, MARK, STAMP,
                          done);
    if (flagged()) return false;
    NP = fresh;
    VMARK[fresh - 1] = mark;
    write(other, fresh);
    return true;
  };
  bool regular = alpha >= 0.005 && alpha <= 0.995;
  if (alpha > 0.995) {
    // Near b there are three outcomes. A vertex numbered above bound and up to top, or a free one,
    // is renumbered; otherwise alpha 0.997 still gets a new point, and alpha 0.999995 puts b
    // itself on the face, since a point that close would make almost flat elements.
    if ((b > bound && b <= top) || free_point(b)) {
      trace(KernelLine().text(" .. la, point ste ").integer(b).real(alpha).text(" avec ").integer(a));
      return renumber(b, a);
    }
    if (alpha <= 0.99999) {
      regular = true;
    } else {
      trace(KernelLine().text(" arete ").integer(a).integer(b).text(" alpha tres grand ").real(alpha));
      VMARK[b - 1] = mark;
      write(a, b);
      on_face(b);
      return true;
    }
  } else if (alpha < 0.005) {
    // The mirror of the case above, with limits 0.005 and 1e-5. The pair is written the other way
    // round so that its second word is the vertex on the face, the one merges_and_smoothing
    // follows as P.
    if ((a > bound && a <= top) || free_point(a)) {
      trace(KernelLine().text(" .. ici, point ste ").integer(a).real(alpha).text(" avec ").integer(b));
      return renumber(a, b);
    }
    if (alpha >= 1e-5) {
      regular = true;
    } else {
      trace(KernelLine().text(" arete ").integer(a).integer(b).text(" alpha tres petit ").real(alpha));
      VMARK[a - 1] = mark;
      write(b, a);
      on_face(a);
      return true;
    }
  }
  // Reached with alpha not a number, as 0 / 0 gives when the crossing point and both ends
  // coincide; no limit test above holds for it.
  if (!regular) return true;
  // No point is inserted in a boundary edge: one of its ends is marked as lying on the face if the
  // crossing is near enough to it (above 0.6 b, below 0.4 a). A crossing in between goes back to
  // the retry list.
  if (boundary) {
    // A successful insertion returns with EPSVOL still lowered; e0 is the value from before the
    // first one.
    if (e0_set) r.m_volbd.EPSVOL = e0;
    trace(KernelLine().text(input ? " arete initiale " : " arete init cassee ").integer(a).integer(b));
    if (alpha > 0.6) {
      VMARK[b - 1] = mark;
      write(a, b);
      on_face(a);
      ++pinches;
      trace(KernelLine().text(" WARNING b pince FAIT ").integer(b).text(" misare de ").integer(a));
    } else if (alpha < 0.4) {
      VMARK[a - 1] = mark;
      write(a, b);
      on_face(b);
      ++pinches;
      trace(KernelLine().text(" WARNING a  pince FAIT ").integer(a).text(" misare de ").integer(b));
    } else {
      trace(KernelLine().text(" tres bizarre ").real(alpha).text(" ni grd ni petit "));
      trace(KernelLine().text(" tres bizarre, QUE FAIRE ???, bouger a ou b "));
      trace(KernelLine()
                .text(" AUTO-INTERSECTION ")
                .integer(a)
                .integer(b)
                .text(" AVEC ")
                .integer(f[0])
                .integer(f[1])
                .integer(f[2]));
      trace(KernelLine().text(" ERREUR, ON TROUVE UNE AUTO-INTERSECTION "));
      push_retry(a, b, kind);
      status = 1;
    }
    return true;
  }
  const kint v = NP + 1;
  if (v >= npmax) {
    std::memcpy(kw::NAMERR(r), "SOUSFA03", 8);
    r.m_utvor4.LPLMEM = true;
    return false;
  }
  for (int c = 0; c < 3; ++c) COOR[3 * (v - 1) + c] = at(COOR, a)[c] + alpha * ab[c];
  SIZE[v - 1] = (w[0] * SIZE[tri[0] - 1] + w[1] * SIZE[tri[1] - 1] + w[2] * SIZE[tri[2] - 1]) / d;
  // Saved once, before EPSVOL is first lowered; a later save would keep the lowered value.
  if (!e0_set) e0 = r.m_volbd.EPSVOL, e0_set = true;
  // coquep tries the insertion and koquep reworks the mesh after a failure, so the shell is listed
  // again before the next try. With kRemeshRounds at 8 there are at most 9 tries before the row
  // goes to the retry list.
  for (kint round = 0;; ++round) {
    r.m_volbd.EPSVOL = std::min(e0, 0.001);
    kint ok = 0;
    coquep(k, a, b, v, s, LIST, ELEM, NEIG, COOR, NEMAX, NE, 0, NP, VELEM, ok);
    if (flagged()) return false;
    if (ok == 1) {
      VMARK[v - 1] = mark;
      write(a, v);
      return true;
    }
    trace(KernelLine().text("       ++ insertion RATEE  dans coquep ").integer(NP));
    trace(KernelLine().text(" ERREUR, ON NE SAIT PAS INSERER UN POINT "));
    kint again = 0;
    koquep(k, a, b, v, s, LIST, ELEM, NEIG, alpha, COOR, NEMAX, NE, again);
    r.m_volbd.EPSVOL = e0;
    if (flagged()) return false;
    if (again == 1 && round < kRemeshRounds) {
      s = shell(a, b);
      if (s > 0) continue;
    }
    status = 1;
    trace(KernelLine().text(" pincement presume ??? ").real(alpha).integer(a).integer(b));
    push_retry(a, b, kind);
    return true;
  }
}

// Works through the rows, then through those put back by row, for as long as a pass deals with at
// least one. If 3 of 10 come back, 7 were dealt with and the 3 are read again; if the 3 come back
// once more the loop stops with status 1. It still returns true then, and the later steps judge
// the result.
bool Split::passes(const std::vector<kint> &input) {
  std::vector<kint> reading = input;
  for (;;) {
    retry.clear();
    const kint read = static_cast<kint>(reading.size() / 3);
    for (kint i = 0; i < read; ++i)
      if (!row(reading[3 * i], reading[3 * i + 1], reading[3 * i + 2])) return false;
    const kint rr = static_cast<kint>(retry.size() / 3), dealt = read - rr;
    if (rr == 0) break;
    for (kint i = 0; i < rr; ++i)
      trace(KernelLine()
                .text(" arete a retraiter ")
                .integer(retry[3 * i])
                .integer(retry[3 * i + 1])
                .integer(retry[3 * i + 2]));
    trace(KernelLine().text(" on boucle ou abandon ? ").integer(rr).integer(dealt));
    if (dealt == 0) {
      status = 1;
      break;
    }
    reading = retry;
  }
  row_count = written;
  trace(KernelLine().text(" sousfa # de percantes corrige ").integer(written));
  return true;
}

// Alternates merging sweeps, repeated until one merges nothing, with sweeps that move the added
// points, since a move can make a refused merge possible.
void Split::merges_and_smoothing() {
  const kint nrows = row_count;
  for (kint cycle = 0; cycle < kCycles; ++cycle) {
    for (;;) {
      kint sweep = 0;
      for (kint i = 1; i <= nrows; ++i) {
        for (bool again = true; again;) {
          again = false;
          const kint a = rows[3 * i - 3], P = rows[3 * i - 2];
          if (!(VELEM[a - 1] > 0 && VELEM[P - 1] > 0)) break;
          const kint s = shell(a, P);
          if (s == 0) break;
          // The shell is copied: the collapse below changes the mesh.
          std::vector<kint> around(LIST, LIST + s);
          for (kint j = 0; j < s && !again; ++j) {
            const kint *row_e = ELEM + 4 * (std::llabs(around[j]) - 1);
            kint o[3], n = 0;
            for (int c = 0; c < 4; ++c)
              if (row_e[c] != a && n < 3) o[n++] = row_e[c];
            // The three corners besides a must lie on the face; then the element rests on it with
            // one triangle, whose edges are the candidates for a merge.
            if (n != 3 || !marked(o[0]) || !marked(o[1]) || !marked(o[2])) continue;
            const kint pairs[3][2] = {{o[0], o[1]}, {o[0], o[2]}, {o[1], o[2]}};
            for (const auto &e : pairs) {
              const kint u = e[0], v = e[1];
              if (VELEM[u - 1] == 0 || VELEM[v - 1] == 0 || !(u > np0 || v > np0)) continue;
              const double ref = tet_element_shape_quality(k, row_e, COOR);
              tuecoq(k, ELEM, NEIG, u, v, np0, COOR, VELEM, ref, MARK, STAMP);
              // Which end went is read from VELEM, which is 0 for a vertex taken out; if neither
              // is 0 there was no merge.
              kint gone = 0, kept = 0;
              if (VELEM[u - 1] == 0)
                gone = u, kept = v;
              else if (VELEM[v - 1] == 0)
                gone = v, kept = u;
              else
                continue;
              // NP drops only when the last vertex went. Other numbers stay as gaps with VELEM 0,
              // which is why loops over the added points test VELEM.
              if (NP == gone) NP = gone - 1;
              if (gone == P) {
                rows[3 * i - 2] = kept;
                // The row now ends in a vertex from before the call, which sub_faces does not
                // visit among the added points; the triangle's corners go on the on-face list
                // instead.
                if (kept <= np0)
                  for (const kint x : o) on_face(x);
              }
              ++sweep;
              if ((kept == f[0] || kept == f[1] || kept == f[2]) && !face_vertices_listed) {
                for (int c = 0; c < 3; ++c) on_face(f[c]);
                face_vertices_listed = true;
              }
              // The shell of (a, P) is out of date after a merge, so the row is taken again from
              // the start.
              again = true;
              break;
            }
          }
        }
      }
      merges += sweep;
      // As many merges as rows is taken to mean that no added point is left; sub_faces makes the
      // same comparison.
      if (merges >= nrows) return;
      if (sweep == 0) break;
    }
    bool first_moved = false;
    for (kint sweepno = 1; sweepno <= kCycles; ++sweepno) {
      bool any = false;
      for (kint v = np0 + 1; v <= np0 + nrows && v <= NP; ++v) {
        if (VELEM[v - 1] <= 0) continue;
        const kint len = ball(v);
        if (len == 0) continue;
        kint moved = 0;
        tet_smooth_face_point(k, ELEM, LIST, len, COOR, v, VMARK, mark, kSmoothSteps, moved);
        any = any || moved == 1;
      }
      if (sweepno == 1) first_moved = any;
      if (!any) break;
    }
    // When the first smoothing sweep reports no move, a further cycle would have nothing new to
    // merge.
    if (!first_moved) return;
  }
}

// Steps 20 and 21: the sub-faces around the added points and the on-face
// list; false when the call must return.
bool Split::sub_faces() {
  const kint nrows = row_count;
  if (nrows > 0 && merges != nrows) {
    for (kint v = np0 + 1; v <= np0 + nrows && v <= NP; ++v) {
      if (VELEM[v - 1] <= 0) continue;
      ++alive;
      const kint len = ball(v);
      if (len == 0) {
        trace(KernelLine().text(" boule pete dans sousfa ").integer(v));
        std::memcpy(kw::NAMERR(r), "SOUSFA01", 8);
        r.m_utvor4.LERROR = true;
        return false;
      }
      std::vector<kint> around(LIST, LIST + len);
      for (const kint e : around) {
        const kint *x = ELEM + 4 * (std::llabs(e) - 1);
        bool flag[4];
        int flags = 0;
        for (int j = 0; j < 4; ++j) {
          // flag[j] says that the triangle opposite corner j has its three corners on the face.
          // Three marked corners give one flag and four give four, so 3 or more means an element
          // with all its corners on the face, which is passed over.
          flag[j] = true;
          for (int c = 0; c < 4; ++c)
            if (c != j && !marked(x[c])) flag[j] = false;
          flags += flag[j];
        }
        if (flags >= 3) {
          trace(KernelLine()
                    .text(" trop de FAces, 1 bulle ? ")
                    .integer(flag[0])
                    .integer(flag[1])
                    .integer(flag[2])
                    .integer(flag[3]));
          trace(KernelLine().text(" tetra ").integer(x[0]).integer(x[1]).integer(x[2]).integer(x[3]));
          continue;
        }
        for (int j = 0; j < 4; ++j) {
          if (!flag[j] || x[j] > np0) continue;
          kint tri[3], n = 0;
          for (int c = 0; c < 4; ++c)
            if (c != j) tri[n++] = x[c];
          if (!enter(tri[0], tri[1], tri[2])) return false;
        }
      }
    }
  }
  // The on-face list without repetitions, first occurrences in order.
  kint kept = 0;
  for (kint i = 0; i < onface; ++i) {
    const kint v = rows[3 * i + 2];
    bool seen = false;
    for (kint j = 0; j < kept && !seen; ++j) seen = rows[3 * j + 2] == v;
    if (!seen) rows[3 * (kept++) + 2] = v;
  }
  onface = kept;
  for (kint i = 0; i < onface; ++i) {
    const kint v = rows[3 * i + 2];
    if (v < 1 || VELEM[v - 1] <= 0) continue;
    const kint len = ball(v);
    if (len == 0) {
      trace(KernelLine().text(" boule pete dans sousfa ").integer(v));
      std::memcpy(kw::NAMERR(r), "SOUSFA02", 8);
      r.m_utvor4.LERROR = true;
      return false;
    }
    std::vector<kint> around(LIST, LIST + len);
    for (const kint e : around) {
      const kint *x = ELEM + 4 * (std::llabs(e) - 1);
      for (int j = 0; j < 4; ++j) {
        // There is no bubble test here: an element with its four corners marked enters its four
        // triangles, and border_check is left to judge them.
        bool all = true;
        for (int c = 0; c < 4; ++c)
          if (c != j && !marked(x[c])) all = false;
        if (!all) continue;
        kint tri[3], n = 0;
        for (int c = 0; c < 4; ++c)
          if (c != j) tri[n++] = x[c];
        if (!enter(tri[0], tri[1], tri[2])) return false;
      }
    }
  }
  return true;
}

void Split::border_check() {
  const kint candidates = std::max<kint>(t.face_count - first_sub_face + 1, 0);
  std::vector<kint> active(static_cast<std::size_t>(2 * candidates + nborder + 16), 0);
  kint left = 0, result = 1;
  borpol(k, LIST, list_capacity / 4, active.data(), static_cast<kint>(active.size()), t.face_entries,
         first_sub_face, t.face_count, border, nborder, left, result);
  if (flagged()) return;
  if (result == 0) {
    status = 0;
    return;
  }
  trace(KernelLine().text(" # bord trouve apres borpol ").integer(left).text(" retour ").integer(result));
  // A disc with m inner points and npoly border points has 2m - 2 + npoly triangles: 3 and 5 give
  // 9. The figure is traced for comparison and decides nothing.
  const kint m = alive + pinches;
  trace(KernelLine().text(" Euler en defaut "));
  trace(KernelLine().text(" inifa ").integer(inifa).text(" icol ").integer(merges));
  trace(KernelLine().text(" # de faces trouvee   ").integer(found));
  trace(KernelLine().text(" # de faces theorique ").integer(2 * m - 2 + npoly));
  trace(KernelLine().text(" probablement reussie neanmoins "));
  // Set ahead of the fallback: confirm_tiling puts it back to 1 when the sub-faces do not tile the
  // border.
  status = 0;
  // The bubble fallback: ears off the polygon, then the classification of
  // the faces entered for it.
  std::vector<kint> poly(polygon, polygon + npoly), kinds(static_cast<std::size_t>(nborder + 1), 0);
  tet_face_side_labels(f, border, nborder, kinds.data());
  const kint room = npoly + 2 * candidates + 4;
  std::vector<kint> edges(static_cast<std::size_t>(3 * room), 0), saved(static_cast<std::size_t>(room), 0),
      faces(static_cast<std::size_t>(candidates + 1), 0);
  kint count = npoly, bubble_left = 0, seen = found;
  newbor(k, poly.data(), count, edges.data(), room, border, nborder, kinds.data(), faces.data(),
         candidates + 1, bubble_left, t.face_entries, t.face_count, first_sub_face + inifa, seen, inifa);
  if (flagged()) return;
  if (bubble_left < 1) return confirm_tiling();
  bulfac(k, poly.data(), count, edges.data(), room, saved.data(), faces.data(), candidates + 1, bubble_left,
         t.face_entries, t.face_count, first_sub_face, seen, inifa);
  if (flagged()) return;
  if (r.m_utvor1.IMPRE < 0) {
    trace(KernelLine().text(" # de faces reellement trouvee    ").integer(inifa + seen));
    for (kint e = first_sub_face; e <= t.face_count; ++e) {
      const kint *x = t.face_entries + 4 * (e - 1);
      trace(KernelLine().integer(x[0]).integer(x[1]).integer(x[2] - std::llabs(x[0]) - x[1]));
    }
  }
  if (bubble_left < 1) return confirm_tiling();
  trace(KernelLine().text(" les faces voulues existent deja ? "));
  status = 1;
  // The border edges bulfac left, (lo, hi) each, for the searches.
  const std::vector<kint> remaining(edges.begin(), edges.begin() + 2 * bubble_left);
  kint edge_count = bubble_left;
  const kint cap = static_cast<kint>(edges.size() / 2);
  kint res = 1;
  trofac(k, ELEM, NEIG, NE, VELEM, edges.data(), edge_count, cap, MARK, STAMP, res, t);
  if (flagged()) return;
  if (res == 0) {
    status = 0;
    return confirm_tiling();
  }
  trace(KernelLine().text(" faire recherche par coquille ").integer(status));
  // trofac works on its own copy of the edges: the remaining border again.
  std::copy(remaining.begin(), remaining.end(), edges.begin());
  edge_count = static_cast<kint>(remaining.size() / 2);
  std::vector<kint> work(1025, 0);
  trafac(k, work.data(), VMARK, mark, ELEM, NEIG, VELEM, edges.data(), edge_count, cap, border, nborder, MARK,
         STAMP, res, first_sub_face, t);
  if (flagged()) return;
  if (res == 0) status = 0;
  trace(KernelLine().text(" fin faire recherche par coquille ").integer(res));
  if (res == 0) confirm_tiling();
}

// The bubble fallback's success is presumed, not proved (trafac may close
// the border by counting faces already entered on the other side): the
// face counts as recovered only when its sub-faces are one disc on its
// border; otherwise it is left missing, never handed on as present.
void Split::confirm_tiling() {
  if (status != 0 || tet_sub_faces_tile_border(t.face_entries, first_sub_face, t.face_count, border, nborder))
    return;
  trace(KernelLine().text(" sous-faces sans pavage du bord ").integer(t.face_count - first_sub_face + 1));
  status = 1;
}


// Step 24: the added points still in the mesh are collapsed onto other
// corners of their sub-faces or merged with each other where the mesh
// allows it; the cascade starts again at its first pass whenever a pass
// changed something.
void Split::removal_cascade() {
  kint before = 0;
  for (kint v = np0 + 1; v <= NP; ++v) before += VELEM[v - 1] > 0;
  if (before == 0) return;
  trace(KernelLine().text(" sousfa, a priori ").integer(NP - np0).integer(before).text(" added points"));
  // One head slot per sum of two vertex numbers, zero between the calls.
  std::vector<kint> heads(static_cast<std::size_t>(2 * npmax + 2), 0);
  const kint first_added = np0 + 1;
  // The loop ends after five passes in a row without a change: a change in pass 3 sends it back to
  // 0, and passes 0 to 4 must then each leave the mesh as it is.
  for (int pass = 0; pass < 5;) {
    kint changed = 0;
    switch (pass) {
      case 0:
        tet_collapse_added_pairs(k, t, first_sub_face, border, nborder, LIST, list_capacity, first_added,
                                 ELEM, NEIG, NE, COOR, VELEM, MARK, STAMP, changed);
        break;
      case 1:
        tet_collapse_added_points(k, t, first_sub_face, chain_ends, chain_points, chain_count, border,
                                  nborder, LIST, list_capacity, first_added, ELEM, NEIG, NE, COOR, VELEM,
                                  MARK, STAMP, changed);
        break;
      case 2:
        co4lap(k, t, first_sub_face, border, nborder, first_added, ELEM, NEIG, NE, NEMAX, COOR, NP, VELEM,
               MARK, STAMP, LIST, list_capacity, heads.data(), changed);
        break;
      case 3:
        co3lap(k, t, first_sub_face, first_added, ELEM, NEIG, NE, NEMAX, COOR, VELEM, MARK, STAMP, LIST,
               list_capacity, heads.data(), changed);
        break;
      default:
        co5lap(k, t, first_sub_face, border, nborder, LIST, list_capacity, VMARK, mark, first_added, ELEM,
               NEIG, NE, COOR, VELEM, MARK, STAMP, changed);
        break;
    }
    if (flagged()) return;
    pass = changed > 0 ? 0 : pass + 1;
  }
}

}  // namespace

void sousfa(const kint &k, const FaceTable &t, const kint &FIRST_SUB_FACE, const kint &INIFA,
            const kint *CHAIN_ENDS, const kint *CHAIN_POINTS, const kint &CHAIN_COUNT,
            const kint *REQ_ENTRIES, const kint *REQ_HEADS, const kint &REQ_HEAD_COUNT,
            const kint *FACE_VERTICES, const kint *POLYGON, const kint &POLYGON_COUNT, const kint *BORDER,
            const kint &BORDER_COUNT, double *COOR, double *SIZE, kint *VELEM, kint &NP,
            const kint &EDGE_POINT_BOUND, const kint &EDGE_POINT_TOP, const kint &NPMAX, kint *ELEM,
            kint *NEIG, kint &NE, const kint &NEMAX, kint *LIST, const kint &LIST_CAPACITY, kint *CROSS_EDGES,
            const kint &CROSS_CAPACITY, kint &CROSS_COUNT, kint *MARK, kint &STAMP, kint *VMARK,
            const kint &FACE_MARK, kint &STATUS) {
  KernelRecord &r = tet_sd_record(k);
  // Set first, so that a return before border_check leaves the face reported as missing.
  STATUS = 1;
  Split sp{k,
           r,
           t,
           FIRST_SUB_FACE,
           REQ_ENTRIES,
           REQ_HEADS,
           REQ_HEAD_COUNT,
           FACE_VERTICES,
           POLYGON,
           POLYGON_COUNT,
           BORDER,
           BORDER_COUNT,
           COOR,
           SIZE,
           VELEM,
           NP,
           EDGE_POINT_BOUND,
           EDGE_POINT_TOP,
           NPMAX,
           ELEM,
           NEIG,
           NE,
           NEMAX,
           LIST,
           LIST_CAPACITY,
           CROSS_EDGES,
           CROSS_CAPACITY,
           CROSS_COUNT,
           MARK,
           STAMP,
           VMARK,
           FACE_MARK,
           STATUS};
  // Taken before passes raises NP; the later tests for an added point compare with it.
  sp.np0 = NP;
  sp.inifa = INIFA;
  sp.chain_ends = CHAIN_ENDS, sp.chain_points = CHAIN_POINTS, sp.chain_count = CHAIN_COUNT;
  const double volmin = r.m_volbd.VOLMIN;
  r.m_volbd.VOLMIN = 1e-5;
  r.m_compte.FACTOR = 0.975;
  double c[3] = {0, 0, 0}, size = 0;
  for (kint i = 0; i < POLYGON_COUNT; ++i) {
    for (int d = 0; d < 3; ++d) c[d] += at(COOR, POLYGON[i])[d];
    size += SIZE[POLYGON[i] - 1];
  }
  const double n = static_cast<double>(std::max<kint>(POLYGON_COUNT, 1));
  // Slot NPMAX serves as the centre of the fan used by row: the mean of the polygon's points, with
  // the mean size. An empty polygon divides by 1.
  for (int d = 0; d < 3; ++d) COOR[3 * (NPMAX - 1) + d] = c[d] / n;
  SIZE[NPMAX - 1] = size / n;

  // The rows are read from a copy: the results and the on-face list are
  // written over the same array.
  const std::vector<kint> input(CROSS_EDGES, CROSS_EDGES + 3 * std::min(CROSS_COUNT, CROSS_CAPACITY));
  if (!sp.passes(input)) {
    r.m_volbd.VOLMIN = volmin;
    return;
  }
  // Without a written pair, or after a swap, some sub-faces may have no added point as a corner,
  // so the face's vertices and the polygon's are listed for sub_faces to visit.
  if (sp.written == 0 || sp.swapped) {
    for (int i = 0; i < 3; ++i) sp.on_face(FACE_VERTICES[i]);
    for (kint i = 0; i < POLYGON_COUNT; ++i) sp.on_face(POLYGON[i]);
    sp.face_vertices_listed = true;
  }
  r.m_volbd.VOLMIN = volmin;
  if (sp.written > 0) sp.merges_and_smoothing();
  if (sp.flagged()) return;
  if (!sp.sub_faces()) return;
  if (sp.onface_full) {
    // More points on the face than the list holds: not recovered.
    STATUS = 1;
    return;
  }
  sp.border_check();
  if (sp.flagged()) return;
  if (STATUS == 1) {
    sp.trace(KernelLine().text(" ERREUR EN FIN DE SOUSFA "));
    return;
  }
  sp.removal_cascade();
  if (sp.flagged()) return;
  kint alive = 0;
  for (kint v = sp.np0 + 1; v <= NP; ++v) alive += VELEM[v - 1] > 0;
  if (alive > 0) sp.trace(KernelLine().text(" sousfa : a posteriori ").integer(alive).text(" added points "));
}

// Moves V by small steps towards the mean of its marked neighbours and keeps a step when the
// elements of the ball all come out larger than the smallest one was at the start. V is left in
// place when the ball is empty, when an element of it has no positive measure or when no neighbour
// is marked.
void tet_smooth_face_point(const kint &, const kint *ELEM, const kint *BALL, const kint &N, double *COOR,
                           const kint &V, const kint *VMARK, const kint &FACE_MARK, const kint &STEPS,
                           kint &MOVED) {
  MOVED = 0;
  if (N <= 0) return;
  double *x = COOR + 3 * (V - 1);
  const double x0[3] = {x[0], x[1], x[2]};
  // The face opposite V in each element (corner A, normal N), by V's slot.
  static constexpr int kOpposite[4][3] = {{3, 2, 1}, {0, 2, 3}, {3, 1, 0}, {0, 1, 2}};
  // Six times the signed volume of the element with V moved to p. The -1 for an element without V
  // makes the sign test below reject the ball.
  const auto measure = [&](kint e, const double *p) {
    const kint *row = ELEM + 4 * (std::llabs(e) - 1);
    int slot = 0;
    while (slot < 4 && row[slot] != V) ++slot;
    if (slot == 4) return -1.0;
    const double *a = at(COOR, row[kOpposite[slot][0]]), *b = at(COOR, row[kOpposite[slot][1]]),
                 *c = at(COOR, row[kOpposite[slot][2]]);
    double ab[3], ac[3], nn[3], ap[3];
    sub3(b, a, ab);
    sub3(c, a, ac);
    cross3(ab, ac, nn);
    sub3(p, a, ap);
    return dot3(ap, nn);
  };
  double smin = 1e6, g[3] = {0, 0, 0};
  kint count = 0;
  for (kint i = 0; i < N; ++i) {
    const double s = measure(BALL[i], x0);
    if (s <= 0) return;
    smin = std::min(smin, s);
    const kint *row = ELEM + 4 * (std::llabs(BALL[i]) - 1);
    for (int c = 0; c < 4; ++c) {
      const kint v = row[c];
      if (v == V || VMARK[v - 1] != FACE_MARK) continue;
      // A neighbour is added once for each ball element it belongs to, so one shared by three
      // elements weighs three times as much as one in a single element.
      for (int d = 0; d < 3; ++d) g[d] += at(COOR, v)[d];
      ++count;
    }
  }
  if (count == 0) return;
  for (double &gd : g) gd /= static_cast<double>(count);
  // With 8 steps the first step is 0.1 / 8 = 0.0125 of the way; at a distance of 1 the tolerance
  // is 1.25e-5.
  double step = 0.1 / static_cast<double>(STEPS);
  const double tolerance = 0.001 * step * dist3(g, x0);
  double p[3] = {x0[0], x0[1], x0[2]};
  for (kint trial = 1;; ++trial) {
    double y[3];
    for (int d = 0; d < 3; ++d) y[d] = p[d] + step * (g[d] - p[d]);
    std::copy(y, y + 3, x);
    bool accepted;
    // A step this short can end the search: y is kept when the first element is above smin,
    // without setting MOVED.
    if (dist3(y, p) <= tolerance) {
      if (measure(BALL[0], y) > smin) return;
      accepted = false;
    } else {
      accepted = true;
      // smin stays the minimum from the start, so accepted steps are measured against the first
      // position, not the last.
      for (kint i = 0; i < N && accepted; ++i) accepted = measure(BALL[i], y) > smin;
    }
    if (accepted) {
      MOVED = 1;
      std::copy(y, y + 3, p);
      if (trial > STEPS) return;
      continue;
    }
    // A rejected step puts V back at the last accepted place and is halved, 0.0125 to 0.00625; an
    // accepted one leaves the step factor as it is.
    std::copy(p, p + 3, x);
    if (trial > STEPS) return;
    step *= 0.5;
  }
}

}  // namespace qv::tetra
