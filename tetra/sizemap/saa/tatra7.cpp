/*
 * Finishes an anisotropic mesh: vertices without a seed inherit one with its metric, and the
 * vertex arrays are then renumbered and returned to the caller's frame. Both renumberings work
 * alike: transformed copies go to scratch arrays, TPOI is preset for vertices whose number is
 * fixed, the elements hand out the remaining numbers, and the copies are written to their new
 * places. The inheritance relies on TDEP and SEEDS being current.
 */
#include "tetra/sizemap/saa/tatra7.h"

#include <algorithm>
#include <cstdlib>

#include "common/numerics/vec.h"
#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/messages/units.h"
#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/state/m_global_sd.h"

namespace qv::tetra {

namespace {

constexpr kint kBallLimit = 1024;
constexpr double kNearest = 1e12;  // the squared distance the seed search starts from

// XFORM holds a scale and an offset per axis. With scale 2 and offset 1, a working coordinate of 7
// returns to (7 - 1) / 2 = 3.
void map_back(const double *COOR, const double *XFORM, kint np, double *TCO1) {
  for (kint i = 0; i < np; ++i)
    for (int d = 0; d < 3; ++d) TCO1[3 * i + d] = (COOR[3 * i + d] - XFORM[2 * d + 1]) / XFORM[2 * d];
}

// The elements renumbered through TPOI; a vertex met first gets the next
// number after `given`.
void renumber(kint *ELEM, kint ne, kint *TPOI, kint given) {
  // TPOI must be 0 for each vertex still to be numbered. With `given` = 3 and vertex 2 preset to
  // 2, element (2, 7, 5, 9) becomes (2, 4, 5, 6). Signs on the old numbers are lost.
  for (kint e = 0; e < ne; ++e)
    for (int j = 0; j < 4; ++j) {
      kint &w = ELEM[4 * e + j];
      const kint old = std::llabs(w);
      if (TPOI[old - 1] == 0) TPOI[old - 1] = ++given;
      w = TPOI[old - 1];
    }
}

}  // namespace

void tet_aniso_inherit_vertex_metric(const kint &k, const kint *ELEM, const kint *NEIG, kint *TDEP, const kint &NE,
                                     const kint &FIRST_NEW, const kint &NP, const kint &, const double *COOR,
                                     double *MET, const double *SAVED, kint *TDET, kint *SEEDS) {
  const kint np0 = FIRST_NEW - 1;
  std::fill_n(TDET, NE + 1, 0);
  kint stamp = 0;
  // The ball list lives past the marks' room: NE + 1 words, the ball of one
  // vertex far fewer.
  kint ball[kBallLimit];
  // Going downwards, a vertex that has just inherited a seed can pass it on to lower ones.
  for (kint v = NP; v > np0; --v) {
    if (TDEP[v - 1] <= 0 || SEEDS[v - 1] != 0) continue;
    kint n = 0;
    boulem(k, ELEM, NEIG, v, TDEP[v - 1], ball, n, kBallLimit, TDET, stamp);
    if (n <= 0) {
      TDEP[v - 1] = 0;
      continue;
    }
    const double *x = COOR + 3 * (v - 1);
    kint nearest = 0;
    double best = kNearest;
    for (kint i = 0; i < n; ++i)
      for (int j = 0; j < 4; ++j) {
        const kint w = std::llabs(ELEM[4 * (ball[i] - 1) + j]);
        if (w == v || SEEDS[w - 1] == 0) continue;
        const double d = qv::dist2_3(x, COOR + 3 * (w - 1));
        if (d <= best) best = d, nearest = w;
      }
    // Without a seeded neighbour the vertex keeps its metric and stays unseeded.
    if (nearest == 0) continue;
    SEEDS[v - 1] = SEEDS[nearest - 1];
    const double *from = nearest <= np0 ? SAVED + 6 * (nearest - 1) : MET + 6 * (nearest - 1);
    std::copy_n(from, 6, MET + 6 * (v - 1));
  }
}

void tatra7(const kint &k, kint *ELEM, const kint &, const kint &NE, double *TCO1, double *COOR, double *TPLO,
            double *MET, kint *TPOI, kint *SEEDS, kint *TSGE, const kint *TDEP, kint &NV_BND, const kint &,
            kint &NP, const kint &VOFFSET, const double *XFORM, const kint &A, const kint &B) {
  const KernelRecord &r = tet_sd_record(k);
  const kint s = VOFFSET, m = NV_BND, np = NP;
  // Multiplying by the squared scale keeps metric lengths: at scale 0.5 a coefficient 16 becomes
  // 4, and an edge of 0.5 in the working frame, 1 in the caller's, measures 4 squared either way.
  const double f = XFORM[0] * XFORM[0];
  map_back(COOR, XFORM, np, TCO1);
  for (kint i = 1; i <= m; ++i) TPOI[i - 1] = i > s ? i - s : 0;
  for (kint i = m + 1; i <= np; ++i) TPOI[i - 1] = 0;
  for (kint i = s + 1; i <= np; ++i) {
    TSGE[i - 1] = SEEDS[i - 1];
    for (int c = 0; c < 6; ++c) TPLO[6 * (i - 1) + c] = f * MET[6 * (i - 1) + c];
  }
  // A cancelled vertex is only reported; its preset number stays, so the surface numbering has no
  // gaps.
  for (kint i = s + 1; i <= m; ++i)
    if (TDEP[i - 1] < 1)
      tet_unit_write(k, kw::IMPRIM(r),
                     KernelLine().text(" %% WARNING : VERTEX").integer(i - s).text(" CANCELLED ").view());
  renumber(ELEM, NE, TPOI, m - s);
  kint count = 0;
  // No element may hold a vertex up to VOFFSET: it would be given a number but never copied here.
  // The scratch copies are needed because a target slot can belong to a vertex not yet moved.
  for (kint i = s + 1; i <= np; ++i) {
    const kint u = TPOI[i - 1];
    if (u == 0) continue;
    std::copy_n(TCO1 + 3 * (i - 1), 3, COOR + 3 * (u - 1));
    std::copy_n(TPLO + 6 * (i - 1), 6, MET + 6 * (u - 1));
    SEEDS[u - 1] = TSGE[i - 1];
    ++count;
  }
  NP = count;
  NV_BND = m - s;
  if (A >= 1 && B >= 1 && kw::IMPRE(r) < 0) {
    tet_unit_write(k, kw::IMPRIM(r), "");
    tet_unit_write(k, kw::IMPRIM(r), KernelLine().text(" -- ").integer(TPOI[A - 1]).integer(TPOI[B - 1]).view());
  }
}

void tet_aniso_renumber_box_output(const kint &, kint *ELEM, const kint &, const kint &NE, double *TCO1,
                                   double *COOR, double *TPLO, double *MET, kint *TPOI, const kint &NV_FIX,
                                   const kint &, const kint &NV_BND, const kint &, kint &NP, const kint &VOFFSET,
                                   double *XFORM) {
  const kint np = NP;
  const double f = XFORM[0] * XFORM[0];
  map_back(COOR, XFORM, np, TCO1);
  const double identity[6] = {1, 0, 1, 0, 1, 0};
  // The reset has to wait until the scale and map_back() have used the old values.
  std::copy_n(identity, 6, XFORM);
  // Vertices up to `kept` hold their number even when no element uses them; only those above it
  // can be dropped.
  const kint kept = VOFFSET != 0 ? NV_FIX : NV_BND;
  for (kint i = 1; i <= np; ++i) {
    TPOI[i - 1] = i <= kept ? i : 0;
    for (int c = 0; c < 6; ++c) TPLO[6 * (i - 1) + c] = f * MET[6 * (i - 1) + c];
  }
  renumber(ELEM, NE, TPOI, kept);
  kint count = 0;
  for (kint i = 1; i <= np; ++i) {
    const kint u = std::llabs(TPOI[i - 1]);
    if (u == 0) continue;
    std::copy_n(TCO1 + 3 * (i - 1), 3, COOR + 3 * (u - 1));
    std::copy_n(TPLO + 6 * (i - 1), 6, MET + 6 * (u - 1));
    ++count;
  }
  NP = count;
}

}  // namespace qv::tetra
