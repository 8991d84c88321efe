/*
 * Selects, from a range of the face table, the triangles that close a polygon, by letting the
 * border advance over each triangle taken. A turn first flags the border edges touched by
 * undecided faces, then marks as sure the faces that alone touch an edge, restores the border from
 * its copy, and applies the sure faces to it. With no sure face it falls back on one that has two
 * edges on the border. What remains is cancelled, compacted and saved for the next turn. Only
 * after the last turn is the face table itself changed.
 */
#include "tetra/kernel/recovery/bulfac.h"

#include <algorithm>
#include <cstdlib>

#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/messages/units.h"
#include "tetra/kernel/state/m_global_sd.h"

namespace qv::tetra {

void bulfac(const kint &k, const kint *POLYGON, const kint &POLYGON_COUNT, kint *LIST,
            const kint &LIST_CAPACITY, kint *BORDER_SAVED, kint *FACES, const kint &FACES_CAPACITY,
            kint &BORDER_LEFT, kint *FACE_ENTRIES, const kint &FACE_COUNT, const kint &FIRST_SUB_FACE,
            kint &FOUND, const kint &INIFA) {
  KernelRecord &r = tet_sd_record(k);
  const bool tracing = r.m_utvor1.IMPRE < 0;
  const auto trace = [&](const KernelLine &line) {
    if (tracing) tet_unit_write(k, KernelUnits::kStandardOutput, line.view());
  };
  // An empty polygon counts as closed at once; FOUND then keeps the caller's value.
  BORDER_LEFT = 0;
  if (POLYGON_COUNT == 0) return;
  const kint first = FIRST_SUB_FACE + INIFA;
  // With FIRST_SUB_FACE 11, INIFA 2 and FACE_COUNT 16, the candidates are entries 13 to 16. The
  // clamp to 0 covers a range in which nothing was entered after the first INIFA faces.
  const kint candidates = std::max<kint>(FACE_COUNT - first + 1, 0);
  // Every face taken adds at most two edges to the border.
  if (POLYGON_COUNT + 2 * candidates > LIST_CAPACITY || candidates > FACES_CAPACITY) {
    r.m_utvor6.NAMERR.assign("BULFAC  ");
    r.m_utvor4.LERROR = true;
    return;
  }
  if (tracing) {
    trace(KernelLine().text(" debut  programme BULFAC , bord de ").integer(POLYGON_COUNT));
    KernelLine line;
    line.text(" soit le bord ");
    for (kint i = 0; i < POLYGON_COUNT; ++i) line.integer(POLYGON[i]);
    trace(line);
    trace(KernelLine().text(" adresse faces ").integer(FIRST_SUB_FACE).integer(FACE_COUNT));
    trace(KernelLine().text(" debut bulfac, # faces  ").integer(FOUND).text(" avec inifa ").integer(INIFA));
  }
  // The sign of FACES(i) is the candidate's state: positive while undecided, negative once sure
  // but not yet applied to the border, 0 once applied.
  for (kint i = 0; i < candidates; ++i) {
    FACES[i] = first + i;
    trace(KernelLine().text(" bulfac adresse face ").integer(i + 1).integer(first + i));
  }

  // Border edge j: (lo, hi) in LIST(2j-1, 2j), lo < hi; lo negated while
  // touched once in a turn, 0 when touched by several.
  kint nb = 0;
  // Also serves to undo the flags of the first turn, when no saved border exists yet.
  const auto from_polygon = [&] {
    nb = POLYGON_COUNT;
    for (kint i = 0; i < nb; ++i) {
      const kint a = POLYGON[i], b = POLYGON[(i + 1) % nb];
      LIST[2 * i] = std::min(a, b), LIST[2 * i + 1] = std::max(a, b);
    }
  };
  struct Face {
    kint e[3][2];
    kint lo, hi, third;
  };
  // Works on marked entries too, since the sign is dropped. Words 4, 9, 19 give the third vertex 6
  // and the edges (4, 9), (6, 9) and (4, 6), each with its smaller end first as in LIST.
  const auto face = [&](kint f) {
    const kint *x = FACE_ENTRIES + 4 * (f - 1);
    const kint lo = std::llabs(x[0]), hi = x[1], third = x[2] - lo - hi;
    return Face{
        {{lo, hi}, {std::min(third, hi), std::max(third, hi)}, {std::min(lo, third), std::max(lo, third)}},
        lo,
        hi,
        third};
  };
  const auto first_word = [&](kint f) -> kint & { return FACE_ENTRIES[4 * (f - 1)]; };
  // The border edge equal to (a, b) among the live ones (lo not 0), -1.
  const auto locate = [&](const kint *e) {
    for (kint j = 0; j < nb; ++j)
      if (std::llabs(LIST[2 * j]) == e[0] && LIST[2 * j + 1] == e[1]) return j;
    return kint{-1};
  };
  const auto trace_face = [&](const char *head, const Face &t, const char *tail) {
    trace(KernelLine().text(head).integer(t.lo).integer(t.hi).integer(t.third).text(tail));
  };

  kint taken = 0, end = 0;
  from_polygon();
  // Each turn that does not break moves at least one face out of the undecided state, so
  // candidates turns can use them all up and one more finds nothing left to take.
  for (kint turn = 1; turn <= candidates + 1; ++turn) {
    for (kint i = 0; i < candidates; ++i) {
      // Faces with a negative first word neither flag an edge here nor get chosen below.
      if (FACES[i] <= 0 || first_word(FACES[i]) <= 0) continue;
      const Face t = face(FACES[i]);
      for (const auto &e : t.e)
        for (kint j = 0; j < nb; ++j) {
          if (std::llabs(LIST[2 * j]) != e[0] || LIST[2 * j + 1] != e[1]) continue;
          // The first touch turns edge (4, 9) into (-4, 9) and the second into (0, 9). A third
          // finds no match, because the lo word is gone.
          if (LIST[2 * j] > 0) {
            LIST[2 * j] = -LIST[2 * j];
          } else if (LIST[2 * j] < 0) {
            trace(
                KernelLine().text(" arete du bord multiple ").integer(-LIST[2 * j]).integer(LIST[2 * j + 1]));
            LIST[2 * j] = 0;
          }
        }
    }
    trace(KernelLine().text(" fin recherche aretes du bord multiple "));
    kint sure = 0, open = 0;
    for (kint i = 0; i < candidates; ++i) {
      if (FACES[i] <= 0) continue;
      const Face t = face(FACES[i]);
      trace(KernelLine().text(" analyse face : ").integer(t.lo).integer(t.hi).integer(t.third));
      trace(KernelLine().text(" rang ").integer(i + 1).integer(candidates));
      // A face newbor accepted is never sure here.
      kint through = -1;
      // One flagged edge is enough: no other undecided face can cover it, so this face must be
      // taken if the border is to close.
      if (first_word(FACES[i]) > 0)
        for (const auto &e : t.e)
          for (kint j = 0; j < nb && through < 0; ++j)
            if (LIST[2 * j] < 0 && -LIST[2 * j] == e[0] && LIST[2 * j + 1] == e[1]) through = j;
      if (through >= 0) {
        trace(KernelLine()
                  .text(" FACE  ")
                  .integer(t.lo)
                  .integer(t.hi)
                  .integer(t.third)
                  .text(" SURE ")
                  .integer(-LIST[2 * through])
                  .integer(LIST[2 * through + 1]));
        FACES[i] = -FACES[i];
        // Counted when found sure, not when applied, so that a face waiting several turns is
        // counted once.
        ++sure, ++taken;
      } else {
        trace(KernelLine()
                  .integer(i + 1)
                  .text(" +++ FACE  ")
                  .integer(t.lo)
                  .integer(t.hi)
                  .integer(t.third)
                  .text(" A DECIDER "));
        ++open;
      }
    }
    trace(KernelLine().text(" # de faces sures            ").integer(sure));
    trace(KernelLine().text(" # de faces encore a decider ").integer(open));
    // The flagging overwrote the lo words, some with 0, so they have to be put back before any
    // edge is toggled. The hi words were not touched, which is why BORDER_SAVED needs one word per
    // edge.
    if (turn == 1) {
      from_polygon();
    } else {
      for (kint j = 0; j < nb; ++j) LIST[2 * j] = BORDER_SAVED[j];
    }
    trace(KernelLine().text(" bord ici dans bulfac ").integer(nb));
    for (kint j = 0; j < nb; ++j)
      trace(KernelLine().integer(j + 1).text(" bord ici  ").integer(LIST[2 * j]).integer(LIST[2 * j + 1]));

    // Toggles e in the border: removed (lo 0) when present, else appended.
    const auto toggle = [&](const kint *e) {
      const kint j = locate(e);
      if (j >= 0) {
        LIST[2 * j] = 0;
      } else {
        LIST[2 * nb] = e[0], LIST[2 * nb + 1] = e[1];
        ++nb;
      }
    };
    if (sure > 0) {
      // This also revisits faces found sure in earlier turns.
      for (kint i = 0; i < candidates; ++i) {
        if (FACES[i] >= 0) continue;
        const Face t = face(-FACES[i]);
        // Earlier toggles may have removed the edge that made this face sure. It stays negative
        // and is tried again once the border reaches it.
        if (locate(t.e[0]) < 0 && locate(t.e[1]) < 0 && locate(t.e[2]) < 0) continue;
        FACES[i] = 0;
        for (const auto &e : t.e) toggle(e);
      }
    } else {
      kint live = 0;
      for (kint j = 0; j < nb; ++j) live += LIST[2 * j] != 0;
      trace(KernelLine().text(" plus rien a decider et reste un bord de ").integer(live));
      // Nothing is left to close, so the loop ends with nb at 0 and end still 0.
      if (live == 0) break;
      for (kint j = 0; j < nb; ++j)
        trace(KernelLine()
                  .integer(j + 1)
                  .text(" bord restant  ")
                  .integer(LIST[2 * j])
                  .integer(LIST[2 * j + 1]));
      // The first face in table order with two or more edges on the border is taken. With exactly
      // two, both go and the third edge enters, which shortens the border by one.
      kint chosen = -1;
      for (kint i = 0; i < candidates && chosen < 0; ++i) {
        if (FACES[i] <= 0 || first_word(FACES[i]) <= 0) continue;
        const Face t = face(FACES[i]);
        const kint at[3] = {locate(t.e[0]), locate(t.e[1]), locate(t.e[2])};
        const int on = (at[0] >= 0) + (at[1] >= 0) + (at[2] >= 0);
        if (on == 0) continue;
        trace(KernelLine()
                  .text(" 2 bord ? pour face : ")
                  .integer(t.lo)
                  .integer(t.hi)
                  .integer(t.third)
                  .text(" arete ")
                  .integer(at[0] + 1)
                  .integer(at[1] + 1)
                  .integer(at[2] + 1));
        if (on >= 2) chosen = i;
      }
      if (chosen < 0) {
        trace(KernelLine().text("------   bulfac rien trouve avec 2 bords "));
        // The border cannot advance further; the edges still in LIST are reported through
        // BORDER_LEFT.
        end = 1;
        break;
      }
      const Face t = face(FACES[chosen]);
      FACES[chosen] = 0;
      for (const auto &e : t.e) toggle(e);
      trace_face(" FACE  ", t, " SURE AVEC AU MOINS 2 BORDS ");
      ++taken;
    }
    // Pairs of equal edges cancel; the rest is compacted and saved.
    for (kint j = 0; j < nb; ++j) {
      if (LIST[2 * j] == 0) continue;
      for (kint q = j + 1; q < nb; ++q)
        if (LIST[2 * q] == LIST[2 * j] && LIST[2 * q + 1] == LIST[2 * j + 1]) {
          LIST[2 * j] = LIST[2 * q] = 0;
          break;
        }
    }
    kint kept = 0;
    for (kint j = 0; j < nb; ++j)
      if (LIST[2 * j] != 0) {
        LIST[2 * kept] = LIST[2 * j], LIST[2 * kept + 1] = LIST[2 * j + 1];
        // Saved after compaction, so that index j means the same edge in both arrays when the next
        // turn restores it.
        BORDER_SAVED[kept] = LIST[2 * kept];
        ++kept;
      }
    nb = kept;
    if (sure > 0) {
      trace(KernelLine().text(" bulfac : bord de ").integer(nb).text("  au tour ").integer(turn));
      for (kint j = 0; j < nb; ++j)
        trace(
            KernelLine().integer(j + 1).text(" bord actuel  ").integer(LIST[2 * j]).integer(LIST[2 * j + 1]));
      trace(KernelLine().text(" ........... on boucle ").integer(turn));
    }
  }
  // Positive entries are the candidates never taken; the others keep their first word.
  for (kint i = 0; i < candidates; ++i) {
    if (FACES[i] <= 0) continue;
    kint &w = first_word(FACES[i]);
    if (w < 0) {
      w = -w;
    } else if (w > 0) {
      const Face t = face(FACES[i]);
      trace(KernelLine()
                .text(" bulfac, on \"tue\" la face ")
                .integer(FACES[i])
                .integer(t.lo)
                .integer(t.hi)
                .integer(t.third));
      // Only the first word is cleared. The link stays, so hash chains running through this entry
      // remain whole.
      w = 0;
    }
  }
  FOUND = taken;
  BORDER_LEFT = nb;
  trace(KernelLine().text(" casser et mjs de la bd "));
  trace(KernelLine().text(" taille du bord               ").integer(nb));
  trace(KernelLine().text(" # de faces trouvees ici      ").integer(FOUND));
  trace(KernelLine().text(" # de faces trouvees deja la  ").integer(INIFA));
  trace(KernelLine().text(" fin  programme bulfac ").integer(end));
}

}  // namespace qv::tetra
