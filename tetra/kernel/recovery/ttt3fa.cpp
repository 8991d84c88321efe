/*
 * Walks the input face hash and settles one face at a time: a face present in the mesh goes
 * straight into the recovered-face table, a missing one becomes a contour that is clipped against
 * element faces and, if that does not close it, split by coqper and sousfa. FaceStage holds the
 * lookups and the error helpers of this walk over the caller's arrays. WORK is shared by all
 * steps, first as lookup links and contour, later as scratch of the point stages. These start once
 * no face is left unrecovered, stpofa and repofa running before stpoar and repoar. LERROR and
 * LPLMEM are tested between the steps.
 */
#include "tetra/kernel/recovery/ttt3fa.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/containers/linked_table.h"
#include "tetra/kernel/mesh/tet_walks.h"
#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/messages/units.h"
#include "tetra/kernel/recovery/bdarfa.h"
#include "tetra/kernel/recovery/cheper.h"
#include "tetra/kernel/recovery/coqper.h"
#include "tetra/kernel/recovery/pcierr.h"
#include "tetra/kernel/recovery/sousfa.h"
#include "tetra/kernel/recovery/stpoar.h"
#include "tetra/kernel/recovery/stpofa.h"
#include "tetra/kernel/recovery/tet_face_crossing.h"
#include "tetra/kernel/recovery/tet_point_relaxation.h"
#include "tetra/kernel/recovery/tet_recovered_faces.h"
#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/state/m_global_sd.h"

namespace qv::tetra {
namespace {

// Room of the breadth-first list of the edge lookups; a larger ball falls
// back on the scan of every element.
constexpr kint kBallList = 4096;

// Mostly references and pointers to the caller's data, so NE and STAMP changed by a kernel are
// seen here at once. It is filled by position in ttt3fa: the order of the fields must match that
// list.
struct FaceStage {
  const kint &k;
  KernelRecord &r;
  const FaceTable &t;
  const kint nreq;
  const kint *ends, *pieces;
  kint *heads;
  kint *ELEM, *NEIG;
  const kint &NEMAX;
  kint &NE;
  kint *VELEM;
  kint *MARK;
  kint &STAMP;
  kint *WORK;
  const kint capacity;
  std::vector<kint> ball = std::vector<kint>(kBallList + 1, 0);

  bool flagged() const { return r.m_utvor4.LERROR || r.m_utvor4.LPLMEM; }
  void trace(const KernelLine &line) const {
    if (r.m_utvor1.IMPRE < 0) tet_unit_write(k, r.m_utvor1.IMPRIM, line.view());
  }
  // The tag must hold at least eight characters, since eight bytes are copied without looking for
  // an end. LERROR is raised here, so the caller of fail just returns.
  void fail(const char *tag, kint size) {
    std::memcpy(kw::NAMERR(r), tag, 8);
    kw::CODERR(r) = 23600;
    kw::INDERR(r)[0] = size;
    pcierr(k, 3, -1);
    r.m_utvor4.LERROR = true;
  }

  // A positive answer of the ball search means found and 0 means absent; a negative one leaves the
  // question open, and the whole element list is scanned. A vertex x without an element has no
  // edges.
  bool edge_exists(kint x, kint y) {
    kint n = 0, out = 0;
    const kint start = VELEM[x - 1];
    if (start < 1) return false;
    tet_find_edge_in_ball(k, x, y, ELEM, nullptr, NEIG, ball.data(), n, kBallList, start, out, MARK, STAMP);
    if (out > 0) return true;
    if (out == 0) return false;
    kint found = 0;
    tet_edge_in_element_list(k, x, y, ELEM, NE, NEMAX, found);
    return found == 1;
  }
  bool face_exists(kint p, kint q, kint s) {
    const kint face[3] = {p, q, s};
    kint start = VELEM[p - 1], found = 0;
    if (start < 1) return false;
    tet_find_face_element(k, face, ELEM, NEIG, NE, start, found, MARK, STAMP);
    return found == 1;
  }
  // The required edge (x, y), 0 when absent; its chain kept in list order.
  // Required edge i's successor is WORK(i).
  qv::dense_link_chain<kint> lookup() const { return {WORK}; }
  // Goes from the last edge to the first, so that pushing leaves the lowest index at the head and
  // a duplicate edge resolves to its first listing. Edges whose sum is outside 0..sums are left
  // out, as they have no head.
  void build_lookup(kint sums) {
    std::fill(heads, heads + sums + 1, 0);
    for (kint i = nreq; i >= 1; --i) {
      const kint s = ends[2 * i - 2] + ends[2 * i - 1];
      if (s < 0 || s > sums) continue;
      lookup().push(heads[s], i);
    }
  }
  // Sum and smaller end together fix the pair in either direction: (12, 30) and (20, 22) both have
  // sum 42, but the smaller ends 12 and 20 tell them apart.
  kint required(kint x, kint y, kint sums) const {
    const kint s = x + y, lo = std::min(x, y);
    if (s > sums) return 0;
    return lookup().find(heads[s], [this, lo](kint i) { return std::min(ends[2 * i - 2], ends[2 * i - 1]) == lo; });
  }
};

}  // namespace

void ttt3fa(const kint &k, const kint *FENT, const kint *FHEAD, const kint &NFHEAD, const kint &NF,
            const kint *EENT, const kint *EHEAD, const kint &NEHEAD, const FaceTable &t, const kint &NREQ,
            const kint *REQ_ENDS, const kint *REQ_PIECES, kint *REQ_HEADS, kint *ELEM, kint *NEIG,
            const kint &NEMAX, kint &NE, double *COOR, double *SIZE, kint *VELEM, const kint &NPMAX, kint &NP,
            const kint &NP_BEFORE, kint *MARK, kint &STAMP, kint *WORK, const kint &WORK_CAPACITY,
            kint *VMARK, const kint &VMARK_LENGTH, kint &UNRECOVERED) {
  KernelRecord &r = tet_sd_record(k);
  FaceStage fs{k,    r,     t,  NREQ,  REQ_ENDS, REQ_PIECES, REQ_HEADS, ELEM,
               NEIG, NEMAX, NE, VELEM, MARK,     STAMP,      WORK,      WORK_CAPACITY};
  UNRECOVERED = 0;
  // The stage enters sub-face edges in this table, so one already full at entry is refused before
  // anything is changed.
  if (t.edge_count >= t.edge_capacity) {
    fs.fail("TTT3FA01", t.edge_capacity);
    return;
  }
  const kint sums = r.m_areski.NNP2;
  fs.build_lookup(sums);
  std::fill(t.face_heads, t.face_heads + t.face_head_count, 0);
  t.face_count = 0;
  std::fill(VMARK, VMARK + VMARK_LENGTH, 0);
  kint kept = 0, lost = 0, from_splitting = 0, next_mark = 0;
  // The Steiner points of the edges end here; the splitting adds the
  // points inside faces above it.
  const kint edge_point_top = NP;
  // The first NREQ words hold the chain links that required() reads for later faces, so the
  // per-face lists start after them and are rewritten for each missing face.
  kint *contour = WORK + NREQ;
  const kint labels_room = WORK_CAPACITY - NREQ;

  const qv::linked_table<3, const kint> faces{FENT};
  // Vertices 1 to 8 are the box corners, so the smallest sum of three distinct boundary vertices
  // is 9 + 10 + 11 = 30.
  for (kint s = 30; s <= NFHEAD; ++s) {
    for (kint n = FHEAD[s - 1]; n != 0; n = qv::linked_next(faces, n)) {
      const kint p = FENT[3 * n - 3], q = FENT[3 * n - 2], rr = s - p - q;
      // The slot the next table entry will take; the sub-faces entered for this face are counted
      // from it as face_count - first + 1.
      const kint first = t.face_count + 1;
      if (fs.face_exists(p, q, rr)) {
        kint is_new = 0, index = 0;
        bdarfa(k, p, q, rr, t.face_head_count, t.face_entries, t.face_heads, t.face_count, t.face_capacity,
               t.edge_head_count, t.edge_entries, t.edge_heads, t.edge_count, t.edge_capacity, is_new, index);
        if (fs.flagged()) return;
        ++kept;
        continue;
      }
      ++lost;
      fs.trace(KernelLine().text("   "));
      fs.trace(KernelLine().text(" ------  FACE PERDUE A TRAITER ").integer(p).integer(q).integer(rr));
      kint length = 0;
      bool broken = false;
      const kint corners[3] = {p, q, rr};
      // Each side adds its start vertex and its inner points but not its end, which the next side
      // adds. With (p, q) cut into 3 pieces from point 50 and the other sides whole, the contour
      // is p, 50, 51, q, rr.
      for (int e = 0; e < 3 && !broken; ++e) {
        const kint x = corners[e], y = corners[(e + 1) % 3];
        if (fs.edge_exists(x, y)) {
          if (!(NREQ + 1 + length + 1 < WORK_CAPACITY)) {
            fs.trace(KernelLine()
                         .text(" MEMOIRE INSUFFISANTE ")
                         .integer(NREQ + length + 2)
                         .integer(WORK_CAPACITY));
            fs.fail("TTT3FA03", WORK_CAPACITY);
            return;
          }
          contour[length++] = x;
          continue;
        }
        fs.trace(KernelLine().text("     --  MISSING EDGE ").integer(x).integer(y));
        // An absent side that is not a listed edge has no chain to follow, so the contour cannot
        // be built: the face is counted as unrecovered and the walk goes on with the next one.
        const kint i = fs.required(x, y, sums);
        if (i == 0) {
          tet_unit_write(k, r.m_utvor1.IMPRIM, KernelLine().text(" TTT3FA, PAS DE SUITE ").view());
          fs.trace(KernelLine().text(" EDGE ").integer(x).integer(y).text(" NOT RECOVERED "));
          fs.trace(KernelLine().text(" FACE ").integer(p).integer(q).integer(rr).text(" NOT RECOVERED "));
          ++UNRECOVERED;
          broken = true;
          break;
        }
        // An abandoned edge is stored as (0, 0) and counts as one piece here, so it adds no inner
        // point and its f is not used.
        const kint pieces = std::max<kint>(REQ_PIECES[2 * i - 2], 1), f = REQ_PIECES[2 * i - 1];
        if (!(NREQ + 1 + length + pieces < WORK_CAPACITY)) {
          fs.fail("TTT3FA02", WORK_CAPACITY);
          return;
        }
        contour[length++] = x;
        // The chain is numbered from the stored first end, so a side walked the other way reads it
        // backwards: with 4 pieces and f = 50, forward gives 50, 51, 52 and backward 52, 51, 50.
        const bool forward = REQ_ENDS[2 * i - 2] == x;
        for (kint j = 0; j < pieces - 1; ++j) contour[length++] = forward ? f + j : f + pieces - 2 - j;
      }
      if (broken) continue;
      // The side labels after the contour, in the same work list.
      if (labels_room < 3 * length + 2) {
        fs.fail("TTT3FA02", WORK_CAPACITY);
        return;
      }
      kint clipped = 0, status = 1;
      tet_clip_face_polygon(k, ELEM, NEIG, NE, VELEM, corners, contour, length, clipped, MARK, STAMP,
                            contour + length, status, t);
      if (fs.flagged()) return;
      // Status 0 means the clipping closed the whole contour with element faces, and no splitting
      // is needed.
      if (status == 0) {
        from_splitting += t.face_count - first + 1;
        continue;
      }
      if (r.m_utvor1.IMPRE < 0) {
        KernelLine line;
        line.text(" contour ");
        for (kint j = 0; j < length; ++j) line.integer(contour[j]);
        fs.trace(line.text(" oreilles ").integer(clipped));
      }
      // Counted as lost in advance and taken back if sousfa succeeds, so the early continue below
      // leaves the count right.
      ++UNRECOVERED;
      // A new negative value per face, so VMARK needs no clearing between faces: marks of earlier
      // faces and the initial 0 differ from it.
      const kint mark = --next_mark;
      // The whole contour is the border the sub-faces must tile with the
      // ears clipped; the vertices still present are the polygon to split.
      kint *border = contour + length;
      kint remaining = 0;
      // Clipped vertices are negative in the contour, hence the absolute value. This copy must
      // come before the packing below, which overwrites the contour in place. It reuses the words
      // the side labels held.
      for (kint j = 0; j < length; ++j) {
        const kint v = std::llabs(contour[j]);
        border[j] = v;
        if (v <= VMARK_LENGTH) VMARK[v - 1] = mark;
      }
      for (kint j = 0; j < length; ++j)
        if (contour[j] > 0) contour[remaining++] = contour[j];
      kint *cross = border + length;
      // The rest of WORK is counted in groups of three words: 100 words left give a capacity of
      // 33. Too little room or fewer than three vertices gives up this face without raising an
      // error flag.
      const kint cross_capacity = (WORK_CAPACITY - (cross - WORK)) / 3;
      if (remaining < 3 || cross_capacity < 16) {
        fs.trace(KernelLine()
                     .text("  %% FACE ")
                     .integer(p - 8)
                     .integer(q - 8)
                     .integer(rr - 8)
                     .text(" NOT RECOVERED "));
        continue;
      }
      kint entered = 0, crossing = 0;
      status = 1;
      coqper(k, t, entered, EENT, EHEAD, NEHEAD, corners, contour, remaining, contour, remaining, COOR, VELEM,
             NPMAX, ELEM, NEIG, NE, fs.ball.data(), kBallList, cross, cross_capacity, crossing, MARK, STAMP);
      if (fs.flagged()) return;
      // The number of sub-faces already in the table for this face when sousfa takes over.
      const kint inifa = t.face_count - first + 1;
      sousfa(k, t, first, inifa, REQ_ENDS, REQ_PIECES, NREQ, EENT, EHEAD, NEHEAD, corners, contour, remaining,
             border, length, COOR, SIZE, VELEM, NP, NP_BEFORE, edge_point_top, NPMAX, ELEM, NEIG, NE, NEMAX,
             fs.ball.data(), kBallList, cross, cross_capacity, crossing, MARK, STAMP, VMARK, mark, status);
      if (fs.flagged()) return;
      if (status == 0) {
        --UNRECOVERED;
        from_splitting += t.face_count - first;
      } else if (r.m_utvor1.IMPRE != 0) {
        tet_unit_write(k, r.m_utvor1.IMPRIM,
                       KernelLine()
                           .text("  %% FACE ")
                           .integer(p - 8)
                           .integer(q - 8)
                           .integer(rr - 8)
                           .text(" NOT RECOVERED ")
                           .view());
      }
    }
  }
  // The added points stay in the mesh in this case, and the caller learns of it through
  // UNRECOVERED.
  if (UNRECOVERED != 0) return;

  // Every face recovered: the added points leave the faces and edges.
  kint removed = 0;
  tet_remove_points_by_kind(k, t, REQ_ENDS, REQ_PIECES, NREQ, COOR, VELEM, NP_BEFORE, edge_point_top, ELEM,
                            NEIG, MARK, STAMP, removed);
  if (fs.flagged()) return;
  fs.trace(KernelLine().text(" points enleves des faces ").integer(removed));
  // From here WORK is plain scratch: the lookup links are overwritten and required() must not be
  // called any more. A capacity of 6000 gives a slice of 999.
  const kint slice = WORK_CAPACITY / 6 - 1;
  kint status = 0;
  if (r.m_utvor1.IMPRE < 0) {
    kint on_edges = 0, in_faces = 0;
    for (kint v = NP_BEFORE + 1; v <= NP; ++v)
      if (VELEM[v - 1] > 0) ++(v > edge_point_top ? in_faces : on_edges);
    fs.trace(KernelLine()
                 .text(" points restants sur aretes ")
                 .integer(on_edges)
                 .text(" dans faces ")
                 .integer(in_faces));
  }
  stpofa(k, t, REQ_ENDS, REQ_PIECES, NREQ, COOR, SIZE, VELEM, NP, edge_point_top, NPMAX, ELEM, NEIG, NE,
         NEMAX, WORK, slice, MARK, STAMP, status);
  if (fs.flagged()) return;
  // A point left inside a face: the later stages do not run, and the
  // faces still missing end the recovery.
  if (status != 0) return;
  repofa(k, t.face_entries, t.face_count, nullptr, COOR, VELEM, NP, edge_point_top, NP, edge_point_top,
         nullptr, ELEM, NEIG, nullptr, WORK, WORK + slice, WORK_CAPACITY, MARK, STAMP, status);
  if (fs.flagged()) return;
  // The status of repofa is not read; it is reset so that the tests below see what stpoar reports.
  status = 0;
  stpoar(k, t, REQ_ENDS, REQ_PIECES, NREQ, COOR, SIZE, VELEM, NP, NP_BEFORE, NP, NPMAX, ELEM, NEIG, NE, NEMAX,
         WORK, slice, MARK, STAMP, status);
  if (fs.flagged()) return;
  // Both signals are set, so the caller stops whether it looks at LERROR or at UNRECOVERED.
  // Another nonzero status skips repoar but still reaches the report.
  if (status == -1) {
    UNRECOVERED = std::max<kint>(UNRECOVERED, 1);
    r.m_utvor4.LERROR = true;
    return;
  }
  if (status == 0)
    repoar(k, t.face_entries, t.face_count, nullptr, COOR, VELEM, NP, nullptr, NP_BEFORE, nullptr, nullptr,
           ELEM, NEIG, nullptr, WORK, WORK + slice, WORK_CAPACITY, MARK, STAMP, status);
  if (fs.flagged()) return;
  kint points = 0;
  for (kint v = NP_BEFORE + 1; v <= NP; ++v) points += VELEM[v - 1] > 0;
  if (r.m_utvor1.IMPRE < 0) {
    fs.trace(KernelLine().text("    NOMBRE DE FACES INITIALES            ").integer(NF));
    fs.trace(KernelLine().text("    NOMBRE DE FACES INITIALES GARDEES    ").integer(kept));
    fs.trace(KernelLine().text("    NOMBRE DE FACES INITIALES PERDUES    ").integer(lost));
    fs.trace(KernelLine().text("    NOMBRE DE FACES ISSUES DU DECOUPAGE  ").integer(from_splitting));
    fs.trace(KernelLine());
    fs.trace(KernelLine().text("   NOMBRE D'ARETES APRES CASSAGE     ").integer(t.edge_count));
    fs.trace(KernelLine().text("   NOMBRE DE FACES APRES CASSAGE     ").integer(t.face_count));
    fs.trace(KernelLine().text("   NOMBRE DE POINTS ISSUS DU CASSAGE ").integer(points));
  }
}

}  // namespace qv::tetra
