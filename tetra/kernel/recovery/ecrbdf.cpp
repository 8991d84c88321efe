/*
 * Clears the marks left in the recovery face table and, when tracing, dumps that surface to text
 * files. The table is walked twice: the first pass counts the faces in use, because the face file
 * opens with that count; the second unmarks each face, looks it up in the input face table and
 * numbers its vertices in order of first appearance. With tracing off nothing is written, but the
 * unmarking and the numbering still take place.
 */
#include "tetra/kernel/recovery/ecrbdf.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tetra/kernel/messages/debug_files.h"
#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/messages/units.h"
#include "common/support/side_file.h"

namespace qv::tetra {
namespace {

void put(std::FILE *file, const KernelLine &line) {
  const auto text = line.view();
  std::fwrite(text.data(), 1, text.size(), file);
  std::fputc('\n', file);
}

// Leaves the failure in the kernel record for the caller to read. Exactly eight characters of the
// tag are copied, without a terminator, so a tag must not be shorter.
void open_failed(kint k, KernelRecord &r, const char *message, const char *tag) {
  tet_unit_write(k, kw::IMPRIM(r), message);
  std::memcpy(kw::NAMERR(r), tag, 8);
  kw::LERROR(r) = 1;
}

}  // namespace

void ecrbdf(kint k, kint *vertex_map, kint *vertex_list, const kint *face_entries_in, const kint *face_heads_in,
            kint shown_count, kint *face_entries, const kint *, kint face_head_count, kint face_count,
            const double *xyz, kint np) {
  KernelRecord &r = tet_sd_record(k);
  const bool trace = kw::IMPRE(r) < 0;
  const kint unit = kw::IMPRIM(r);
  for (kint v = 0; v < np; ++v) vertex_map[v] = 0;
  char path[4096];
  std::FILE *faces = nullptr;
  if (trace) {
    tet_unit_write(k, unit, "");
    tet_unit_write(k, unit, " ECRITURE DU .points .faces ASSOCIES");
    if (tet_debug_file_path(k, "kcfa.faces", path, sizeof path)) {
      faces = qv::open_side_file(path, "w", qv::side_file_kind::whole);
      if (!faces) {
        open_failed(k, r, "ERREUR OPEN f DANS ECRBDF", "ECRBDF01");
        return;
      }
    }
  }
  kint count = 0;
  for (kint j = 1; j <= face_count; ++j) count += face_entries[4 * j - 4] != 0;
  if (trace) {
    tet_unit_write(k, unit,
                   KernelLine()
                       .text("ecrbdf ")
                       .integer(shown_count)
                       .text(" face donnees")
                       .integer(count)
                       .text(" faces finales ")
                       .integer(face_count)
                       .view());
    if (faces) put(faces, KernelLine().integer(count));
  }
  kint counter = 0, distinct = 0;
  for (kint j = 1; j <= face_count; ++j) {
    kint *entry = face_entries + 4 * (j - 1);
    if (entry[0] == 0) continue;
    // A face is kept as smallest vertex, largest vertex and vertex sum, so the third vertex comes
    // by subtraction: (-3, 9, 17) becomes (3, 9, 17), the triangle 3, 9 and 17 - 3 - 9 = 5.
    entry[0] = std::llabs(entry[0]);
    const kint lo = entry[0], hi = entry[1], sum = entry[2];
    kint origin = 0;
    // The heads cover sums up to face_head_count only; a face with a larger sum would read past
    // them, so it keeps origin 0.
    if (sum >= 1 && sum <= face_head_count) {
      const kint head = face_heads_in[sum - 1];
      if (head == 0) {
        if (trace)
          tet_unit_write(k, unit,
                         KernelLine().text(" %% ECRBDF BIZARRE FACE").integer(j).text(":").integer(lo).integer(
                             hi).integer(sum).view());
        counter = 4;
      }
      // Equal sum, smallest and largest vertex imply an equal third vertex, so two comparisons
      // settle the match. Links are 1-based and 0 ends the chain.
      for (kint n = head; n != 0; n = face_entries_in[3 * n - 1])
        if (face_entries_in[3 * n - 3] == lo && face_entries_in[3 * n - 2] == hi) {
          origin = 1;
          break;
        }
    }
    // A vertex gets its number once, at its first face, so distinct stays within np and
    // vertex_list cannot overflow.
    for (kint v : {lo, hi, sum - lo - hi})
      if (v >= 1 && v <= np && vertex_map[v - 1] == 0) {
        vertex_map[v - 1] = ++distinct;
        vertex_list[distinct - 1] = v;
      }
    if (faces) {
      KernelLine line(KernelLine::Layout::fixed);
      line.integer(3, 2);
      for (kint v : {lo, hi, sum - lo - hi}) line.integer(v, 10).blanks(1);
      line.integer(origin, 4).blanks(1);
      for (int i = 0; i < 3; ++i) line.integer(counter, 4).blanks(1);
      put(faces, line);
    }
  }
  if (!trace) return;
  if (faces) std::fclose(faces);
  tet_unit_write(k, unit, KernelLine().text(" --- ").integer(distinct).text(" VERTICES ").integer(np).view());
  tet_unit_write(k, unit,
                 KernelLine().text(" --- ").integer(shown_count).integer(count).integer(face_count).text(" FACES    ").view());
  if (tet_debug_file_path(k, "kcfa.points", path, sizeof path)) {
    std::FILE *points = qv::open_side_file(path, "w", qv::side_file_kind::whole);
    if (!points) {
      open_failed(k, r, "ERREUR OPEN p DANS ECRBDF", "ECRBDF02");
      return;
    }
    put(points, KernelLine().integer(np));
    // All np points are written, whether a face uses them or not, so that the vertex numbers in
    // the face file remain valid positions here.
    for (kint v = 1; v <= np; ++v)
      put(points, KernelLine().real(xyz[3 * v - 3]).real(xyz[3 * v - 2]).real(xyz[3 * v - 1]).integer(counter));
    std::fclose(points);
  }
  tet_unit_write(k, unit, " FIN ECRITURE DE LA PEAU CASSEE ");
  tet_unit_write(k, unit, "");
}

}  // namespace qv::tetra
