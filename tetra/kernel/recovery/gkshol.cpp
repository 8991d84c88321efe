/*
 * Looks for holes in the skin by having edges that belong to a single face reported through a
 * callback. The table is first rewritten in place so that its words are plain vertices for the
 * edge search; the callback counts and prints, and its count becomes the status.
 */
#include "tetra/kernel/recovery/gkshol.h"

#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/messages/prierr.h"
#include "tetra/kernel/mesh/tet_free_edges.h"
#include "tetra/kernel/messages/units.h"

namespace qv::tetra {
namespace {

constexpr int kMaxReports = 1001;

struct Search {
  kint k;
  KernelRecord &r;
  const kint *entries;
  kint offset;
  kint reports;
};

bool report_free_edge(void *context, kint h, int edge, kint a, kint b) {
  Search &s = *static_cast<Search *>(context);
  kw::CODERR(s.r) = 3109;
  kw::LERROR(s.r) = 1;
  kw::INDERR(s.r)[0] = a + s.offset;
  kw::INDERR(s.r)[1] = b + s.offset;
  if (kw::IMPRE(s.r) < 0) {
    static constexpr const char *kWhich[3] = {" 1 face ", " 2 face ", " 3 face "};
    const kint *t = s.entries + 4 * (h - 1);
    tet_unit_write(s.k, KernelUnits::kStandardOutput,
                   KernelLine().text(kWhich[edge]).integer(h).text(" : ").integer(t[0]).integer(t[1]).integer(t[2]).view());
  }
  prierr(s.k, 3, -1);
  // The 1001st report returns false, which asks the search to stop.
  return ++s.reports < kMaxReports;
}

}  // namespace

void gkshol(kint k, kint *face_entries, kint face_count, kint vertex_offset, kint &status) {
  KernelRecord &r = tet_sd_record(k);
  kw::INDERR(r)[0] = face_count;
  prierr(k, 3, 3300);
  for (kint h = 1; h <= face_count; ++h) {
    kint *t = face_entries + 4 * (h - 1);
    // Turns the sum into the middle vertex, marked or not: (-3, 9, 17) gives 17 - (3 + 9) = 5.
    if (t[0] != 0) t[2] -= (t[0] < 0 ? -t[0] : t[0]) + t[1];
  }
  // Edges (smallest, largest), (largest, middle), (smallest, middle).
  static constexpr int kEdges[3][2] = {{0, 1}, {1, 2}, {0, 2}};
  Search search{k, r, face_entries, vertex_offset, 0};
  tet_find_free_edges(face_entries, 4, face_count, kEdges, report_free_edge, &search);
  // Reports overwrite INDERR with vertices, so the face count is put back for the closing message.
  kw::INDERR(r)[0] = face_count;
  prierr(k, 3, 3301);
  status = search.reports;
}

}  // namespace qv::tetra
