// THTRAG: entry of the isotropic size-map mesher (h-map tetra, driver).

#include "tetra/sizemap/thtrag.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "tetra/kernel/messages/kernel_lines.h"
#include "tetra/kernel/messages/phierr.h"
#include "tetra/kernel/messages/prierr.h"
#include "tetra/kernel/messages/timer_control.h"
#include "tetra/kernel/messages/unbuilt_routine.h"
#include "tetra/kernel/mesh/tet_upkeep.h"
#include "tetra/kernel/recovery/tctra3.h"
#include "tetra/kernel/recovery/tet_boundary_recovery.h"
#include "tetra/kernel/recovery/tet_face_analysis.h"
#include "tetra/kernel/stages/tet_first_stages.h"
#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/mesh/work_arrays.h"
#include "tetra/sizemap/tet_sizemap_reports.h"
#include "tetra/sizemap/thtra2.h"
#include "tetra/sizemap/tet_sizemap_field_points.h"
#include "tetra/sizemap/tet_sizemap_finish.h"
#include "tetra/kernel/mesh/tet_components.h"
#include "tetra/kernel/reports/tet_quality_histogram.h"
#include "tetra/kernel/reports/tet_heights.h"
#include "tetra/kernel/reports/tet_reports.h"
#include "tetra/kernel/geometry/tet_volume_ratio.h"
#include "tetra/kernel/stages/tet_seed_check.h"
#include "tetra/kernel/messages/units.h"
#include <cassert>

namespace qv::tetra {

namespace {

// The requester name handed to zaldy1 with each work array.
constexpr std::string_view kCaller = "READRE";

}  // namespace

// Compares exactly seven characters, reading a zero byte as a blank, so "BOITE" matches whether it
// is filled up with blanks or with zeros. text needs seven readable characters, because a match on
// a short word still looks at its padding.
bool tet_sizemap_same_text(const char *text, std::string_view word) {
  for (std::size_t i = 0; i < 7; ++i) {
    const char want = i < word.size() ? word[i] : ' ';
    const char have = text[i] == '\0' ? ' ' : text[i];
    if (have != want) return false;
  }
  return true;
}

// A null or unknown word gives -1, which tet_sizemap_check_entries refuses as a negative kind.
kint tet_sizemap_decode_kind(const char *text) {
  if (!text) return -1;
  if (tet_sizemap_same_text(text, "INITIAL")) return 0;
  if (tet_sizemap_same_text(text, "BOITE")) return 1;
  if (tet_sizemap_same_text(text, "NOBOITE")) return 2;
  return -1;
}

namespace {

// Copies seven characters and no terminator, so shorter words are passed with their blanks, as in
// "BOITE  ".
void set_kind(char *out, const char *text) { std::memcpy(out, text, 7); }

// Overwrites the third INDERR slot, so a message that uses that slot has to be printed before
// progress is reported.
void progress(KernelRecord &r, const kint &k, kint stage) {
  kw::INDERR(r)[2] = stage;
  tet_report_progress(k, 400, kw::INDERR(r), 0.0);
}

// A refused input: LERROR, the numbered message naming the entry.
void refuse(KernelRecord &r, kint code, kint entry, kint slot, kint value) {
  // Only records the refusal; printing is left to tet_sizemap_report_failure, which thtrag reaches
  // through fail.
  kw::CODERR(r) = code;
  kw::LERROR(r) = 1;
  kw::INDERR(r)[0] = entry;
  kw::INDERR(r)[1] = slot;
  kw::INDERR(r)[2] = value;
}

}  // namespace

// Reads the input and writes nothing but the error record, and stops at the first bad entry. The
// loops index the arrays with the counts tested at the top, so that test has to come first.
bool tet_sizemap_check_entries(KernelRecord &r, kint kind, const kint *faces, kint nf, kint nf_edges, kint nv,
                               kint nv_fix, kint nv_max, kint nt, kint nt_max, kint ntb, kint nvb, const kint *bg_elems,
                               const kint *bg_neigh) {
  // A null face table passes only with nf = 0. The background needs at least one element and four
  // vertices, the least that makes a tetrahedron.
  if (kind < 0 || nf < 0 || nf_edges < 0 || nf_edges > nf || nv < 0 || nv_fix < 0 || nv_fix > nv_max || nt < 0 ||
      nt > nt_max || ntb < 1 || nvb < 4 || (nf > 0 && !faces) || !bg_elems || !bg_neigh) {
    refuse(r, kSizemapBadArgument, kind, nf, nv);
    return false;
  }
  // Vertex numbers the tables are laid out for (the box corners included).
  const kint top = kind == 0 ? nv + 8 : nv;
  for (kint i = 0; i < nf; ++i) {
    const kint *f = faces + 3 * i;
    for (int j = 0; j < 3; ++j) {
      // Required edges sit at the end of the list and may carry 0 as third number: with nf = 10
      // and nf_edges = 2, only items 9 and 10 may do so.
      const bool edge_end = j == 2 && f[j] == 0 && i >= nf - nf_edges;
      if (!edge_end && (f[j] < 1 || f[j] > top)) {
        refuse(r, kSizemapBadFace, i + 1, j + 1, f[j]);
        return false;
      }
    }
  }
  for (kint e = 0; e < ntb; ++e)
    for (int j = 0; j < 4; ++j) {
      // A neighbour of 0 is accepted, a vertex of 0 is not. The slot tells the tables apart: 1 to
      // 4 is a vertex, 5 to 8 a neighbour, so slot 7 is the third neighbour.
      const kint v = bg_elems[4 * e + j], n = bg_neigh[4 * e + j];
      if (v < 1 || v > nvb) {
        refuse(r, kSizemapBadBackground, e + 1, j + 1, v);
        return false;
      }
      if (n < 0 || n > ntb) {
        refuse(r, kSizemapBadBackground, e + 1, j + 5, n);
        return false;
      }
    }
  return true;
}

// Prints the closing line whenever output is on, then the error if one of the three flags is up.
// Codes 10101 to 10199, such as the two capacity codes thtrag sets, go through phierr; others go
// through prierr with the given phase number.
void tet_sizemap_report_failure(KernelRecord &r, const kint &k, kint kind) {
  if (kw::IMPRE(r) != 0) phierr(k, 5, 1002);
  if (kw::LERROR(r) == 0 && kw::LWARNI(r) == 0 && kw::LPLMEM(r) == 0) return;
  const kint code = kw::CODERR(r);
  if (code >= 10101 && code <= 10199)
    phierr(k, 1, -1);
  else
    prierr(k, kind, -1);
}

// Identifies the subdomains and gives error 3109 a second look: the boundary faces are counted
// again, and if none is missing the error is withdrawn and the run goes on. Other errors, or a
// missing face, return false with LERROR still set.
bool tet_sizemap_output_subdomains(const kint &k, kint *W, kint *TCFA, kint *TCF2, kint *TDEP, kint *ELEMS,
                                   kint *NEIGH, kint &NT, const kint &NV, kint *SD_SEEDS, const kint &SD_CAPACITY,
                                   const kint &VOFFSET, const kint &FC, const kint &NED, const kint &NF,
                                   const kint &NT_MAX, kint &NSUB) {
  KernelRecord &r = tet_sd_record(k);
  kint a_tpil = 0, a_ttag = 0, st = 0;
  // zaldy1 hands back positions counted from 1 in the super array, hence the - 1 wherever an
  // address is added to W.
  zaldy1(k, kCaller, 1, "TPIL", a_tpil, 2 * NT_MAX, W, st);
  zaldy1(k, kCaller, 1, "TTAG", a_ttag, NT_MAX + 1, W, st);
  tet_identify_subdomains(k, W + a_tpil - 1, W + a_ttag - 1, TDEP, ELEMS, NEIGH, nullptr, NT, NV, SD_SEEDS,
                          SD_CAPACITY, VOFFSET, TCFA, TCF2, nullptr, nullptr, NSUB);
  if (kw::LERROR(r)) {
    if (kw::CODERR(r) != 3109) return false;
    kint missing_edges = 0, missing_faces = 0, a_tarm = 0, a_tfam = 0;
    zaldy1(k, kCaller, 1, "TARM", a_tarm, std::max<kint>(NED, 1), W, st);
    zaldy1(k, kCaller, 1, "TFAM", a_tfam, std::max<kint>(NF, 1), W, st);
    // The edge table is gone by now: only the faces are counted.
    const kint no_edges = 0;
    fabila(k, nullptr, nullptr, nullptr, no_edges, TCFA, TCF2, nullptr, FC, ELEMS, NT, W + a_tarm - 1,
           W + a_tfam - 1, missing_edges, missing_faces);
    tuer(k, "TARM", W);
    tuer(k, "TFAM", W);
    if (missing_faces > 0) {
      // Replaces 3109 by the code that names missing faces; LERROR is still up from the
      // identification.
      kw::CODERR(r) = 3209;
      prierr(k, 3, -1);
      return false;
    }
    kw::CODERR(r) = 0;
    kw::LERROR(r) = 0;
  }
  tuer(k, "TPIL", W);
  tuer(k, "TTAG", W);
  return true;
}

// Runs the mesher from input check to output in numbered phases: boundary hashes, box mesh,
// boundary recovery, field points, optimisation. RUN_MODE can end it early: 1 stops after the box
// mesh, 2 after the recovery, and 3 skips the field points unless the input is "NOBOITE". The work
// arrays live in W under short names, and one asked for again may sit elsewhere, so pointers are
// formed from the a_ addresses at each use.
void thtrag(const kint &k, kint *W, double * /*WORK_REALS*/, char *KIND_IN, kint &EMPTY, kint &VOFFSET,
            char *KIND_OUT, kint &NSUB, kint &RUN_MODE, kint &REPEATS, kint &FILE_KIND_CODE,
            kint &SORT_OPTION, kint *FACES, kint &NF, kint &NF_EDGES, double *COORDS, double *SIZES,
            kint &NV_MAX, kint *ELEMS, kint *NEIGH, kint &NT_MAX, kint *SD_SEEDS,
            kint &SD_CAPACITY, kint &NT, kint &NV, kint &GRID, double *COEF, kint &NV_BLI, kint &NV_FIX,
            double &RATIO, kint &NTB, kint &NVB, kint *BG_ELEMS, kint *BG_NEIGH, double *BG_SIZES,
            double *BG_COORDS, kint *SEEDS) {
  KernelRecord &r = tet_sd_record(k);
  double *timer = r.m_chrono1.CPU_TETRAG.data;
  tet_cpu_timer(k, 1, timer);
  // Both flags are cleared first, because every later test reads them and a value left by an
  // earlier run would count as a failure.
  kw::LERROR(r) = 0;
  kw::LPLMEM(r) = 0;
  // Set before anything can fail, so an early exit leaves this word; the paths that deliver a mesh
  // replace it.
  set_kind(KIND_OUT, "MAUVAIS");
  kint kind_msg = 1;
  // Reports before progress, which overwrites an INDERR slot the error message may use.
  auto fail = [&] {
    tet_sizemap_report_failure(r, k, kind_msg);
    progress(r, k, 10);
    tet_cpu_timer(k, 2, timer);
  };

  // Nothing is written before the input is known to be sound.
  const kint kind = tet_sizemap_decode_kind(KIND_IN);
  if (!tet_sizemap_check_entries(r, kind, FACES, NF, NF_EDGES, NV, NV_FIX, NV_MAX, NT, NT_MAX, NTB, NVB, BG_ELEMS, BG_NEIGH)) {
    fail();
    return;
  }

  // Factor 1 and shift 0 on each axis. thtra2 divides by the factors it finds here, so they have
  // to be nonzero before it is called.
  const double identity[6] = {1.0, 0.0, 1.0, 0.0, 1.0, 0.0};
  std::memcpy(COEF, identity, sizeof identity);
  r.m_grilll.INT64 = GRID;
  if (kw::IMPRE(r) != 0) phierr(k, 5, 1000);
  if (kw::IMPRE(r) > 4 || kw::IMPRE(r) < 0) {
    kw::INDERR(r)[0] = NV_MAX;
    kw::INDERR(r)[1] = NT_MAX;
    phierr(k, 5, 1001);
  }
  if (NF < 1) {
    RATIO = 1.1;
  } else if (kw::IMPRE(r) < 0) {
    // The boundary's box, a coordinate that is not a number replaced.
    double box[6] = {0, 0, 0, 0, 0, 0};
    for (kint v = VOFFSET + 1; v <= NV_FIX; ++v)
      for (int a = 0; a < 3; ++a) {
        const double x = COORDS[3 * (v - 1) + a];
        double &lo = box[2 * a], &hi = box[2 * a + 1];
        // A first value that is not a number is replaced by the next one. Later ones drop out by
        // themselves, since the comparisons in min and max are then false: NaN, 3, 1 gives the
        // range 1 to 3.
        if (v == VOFFSET + 1 || std::isnan(lo)) lo = hi = x;
        lo = std::min(lo, x), hi = std::max(hi, x);
      }
    // The required edges (last, third number 0) are no triangles.
    const kint triangles = NF - NF_EDGES;
    tet_surface_quality_histogram(k, FACES, triangles, VOFFSET, COORDS, box, RATIO);
    // The histogram only informs, so flags it may have raised must not stop the run.
    kw::LERROR(r) = 0;
    kw::LPLMEM(r) = 0;
  }

  // The facet sort is asked for by no caller of this mesher.
  if (FILE_KIND_CODE < 1 && SORT_OPTION > 0) {
    tet_unbuilt_routine(k, "ordfac");
    kind_msg = 1;
    fail();
    return;
  }

  // Boundary hashes (phase 1).
  NV += 8;
  kint n = NV;
  if (kind != 0) {
    NV -= 8;
    n = NV_FIX;
  }
  kint a_tca2 = 0, a_tcfa = 0, a_tnew = 0, a_tcf2 = 0, a_tcar = 0, a_tdep = 0, st = 0;
  zaldy1(k, kCaller, 1, "TCA2", a_tca2, 2 * n, W, st);
  zaldy1(k, kCaller, 1, "TCFA", a_tcfa, 3 * NF, W, st);
  // Also the background vertex-to-element table: room for every one.
  zaldy1(k, kCaller, 1, "TNEW", a_tnew, std::max({NT_MAX, NVB, NV_MAX}) + 1, W, st);
  zaldy1(k, kCaller, 1, "TCF2", a_tcf2, 3 * n, W, st);
  // The worst case, three edges of two ends for each face.
  zaldy1(k, kCaller, 1, "TCAR", a_tcar, 6 * NF, W, st);
  kint fc = 0, ne = 0, nf3 = 3 * NF, n2 = 2 * n, n3 = 3 * n;
  tetra1(k, FACES, NF, NF, fc, nf3, ne, W + a_tcar - 1, W + a_tca2 - 1, n2, W + a_tcfa - 1, W + a_tcf2 - 1, n3,
         VOFFSET);
  if (kw::LERROR(r)) {
    tet_noop_hook(k, W);
    kind_msg = 1;
    fail();
    return;
  }

  // Vertices that no face names.
  zaldy1(k, kCaller, 1, "TDEP", a_tdep, NV + 1, W, st);
  // Short use of TDEP: each vertex gets the number of the last face naming it, and those left at 0
  // are isolated. The array is released and asked for again at full size below.
  kint *tdep = W + a_tdep - 1;
  std::memset(tdep, 0, static_cast<std::size_t>(NV + 1) * sizeof(kint));
  for (kint i = 1; i <= NF; ++i)
    for (int j = 0; j < 3; ++j)
      if (const kint v = FACES[3 * (i - 1) + j]; v != 0) tdep[v - 1] = i;
  kint isolated = 0;
  for (kint v = VOFFSET + 1; v <= NV; ++v)
    if (tdep[v - 1] == 0) ++isolated;
  tuer(k, "TDEP", W);
  kw::INDERR(r)[0] = kw::INDERR(r)[1] = 0;
  // The count is only reported, and only for "INITIAL" input.
  if (kind != 0) isolated = 0;
  if ((isolated != 0 || NF_EDGES != 0) && kw::IMPREA(r) > 4) {
    kw::INDERR(r)[0] = isolated;
    kw::INDERR(r)[1] = NF_EDGES;
    prierr(k, 5, 1004);
  }
  r.m_areski.NNP2 = 2 * n;
  r.m_farski.NNP3 = 3 * n;
  r.m_farski.NNF = NF;
  r.m_areski.NNA = ne;
  // The edge count is known now, so the table is asked for again at its real length: a closed
  // surface of 12 triangles has 18 edges and needs 36 words, not 72.
  zaldy1(k, kCaller, 1, "TCAR", a_tcar, 2 * ne, W, st);

  kint a_tcen = 0, a_ttra = 0, a_tdet = 0;
  // Four reals per element: three for the circumcentre and, from position 3 * NT_MAX, one for the
  // radius.
  zaldy1(k, kCaller, 2, "TCEN", a_tcen, 4 * NT_MAX, W, st);
  // Room for the two parts thtra2 makes of it, marks per element and the work list, each NT_MAX +
  // 1 long.
  zaldy1(k, kCaller, 1, "TTRA", a_ttra, 2 * NT_MAX + 2, W, st);
  zaldy1(k, kCaller, 1, "TDET", a_tdet, NT_MAX + 1, W, st);

  // The background mesh must leave room for the mesh being built.
  if (NVB >= NV_MAX || NTB >= NT_MAX) {
    const bool vertices = NVB >= NV_MAX;
    if (!vertices) zaldy1(k, kCaller, 1, "TDEP", a_tdep, NV_MAX, W, st);
    kw::CODERR(r) = vertices ? 10101 : 10102;
    kw::INDERR(r)[0] = vertices ? NVB : NTB;
    kw::INDERR(r)[1] = vertices ? NV_MAX : NT_MAX;
    kw::LPLMEM(r) = 1;
    kind_msg = 1;
    fail();
    return;
  }
  zaldy1(k, kCaller, 1, "TDEP", a_tdep, NV_MAX, W, st);
  kint a_colo = 0, a_code = 0, a_link = 0, a_tete = 0, a_cods = 0, a_logp = 0;
  // The box set-up takes at least one cell a side, and at most INT64.
  const kint side = std::max<kint>(r.m_grilll.INT64, 1) + 1;
  const kint cells = side * side * side;
  zaldy1(k, kCaller, 1, "COLO", a_colo, NV_MAX, W, st);
  // Used as two tables of 5 * NV_MAX words each, passed on as the first and second code arrays.
  zaldy1(k, kCaller, 1, "CODE", a_code, 10 * NV_MAX, W, st);
  zaldy1(k, kCaller, 1, "LINK", a_link, NV_MAX, W, st);
  zaldy1(k, kCaller, 1, "TETE", a_tete, cells, W, st);
  zaldy1(k, kCaller, 2, "CODS", a_cods, 2 * NV_MAX, W, st);
  zaldy1(k, kCaller, 2, "LOGP", a_logp, NVB, W, st);

  // Background points (phase 2).
  progress(r, k, 1);
  NV_BLI = 0;
  // Goes in as the switch for background points and returns as the number of candidates, which the
  // field-point step receives.
  kint nback = kw::USENPBACK(r);
  const kint grid_copy = r.m_grilll.INT64;
  // The super array's reals are its words seen as doubles: the size-map
  // sources are built without strict aliasing for it.
  auto reals = [&](kint address) { return reinterpret_cast<double *>(W + address - 1); };
  thtra2(k, kind, SORT_OPTION, VOFFSET, COORDS, SIZES, NV_MAX, NV, ELEMS, NEIGH, NT_MAX, NT, reals(a_tcen),
         reals(a_tcen) + 3 * NT_MAX, W + a_tnew - 1, W + a_ttra - 1, W + a_tdet - 1, W + a_colo - 1,
         W + a_tcfa - 1, W + a_tcf2 - 1, n3, NF, NV_BLI, NV_FIX, COEF, FACES, RATIO, W + a_tete - 1,
         W + a_link - 1, grid_copy, W + a_cods - 1, W + a_tdep - 1, W + a_code - 1, W + a_code - 1 + 5 * NV_MAX,
         nback, NTB, NVB, BG_ELEMS, BG_NEIGH, BG_SIZES, reals(a_logp), BG_COORDS, SEEDS);
  if (kw::LERROR(r)) {
    tet_noop_hook(k, W);
    kind_msg = 2;
    fail();
    return;
  }
  progress(r, k, 3);
  tuer(k, "COLO", W);
  tuer(k, "LOGP", W);
  // Reached when thtra2 ran out of room during its retry rounds without raising LERROR.
  if (kw::LPLMEM(r)) {
    kw::CODERR(r) = 4002;
    prierr(k, 4, -1);
    tet_noop_hook(k, W);
    kind_msg = 4;
    fail();
    return;
  }
  kint va = 0, vb = 0;  // the shortest edge of the final report
  // The subdomain switch as the caller gave it: the recovery reuses the word.
  kint sd_switch = NSUB;
  // Finish step: the mesh compacted; for a finished mesh the subdomains,
  // the caller's numbering and frame and the seeds; for the box mesh the
  // recovery arrays; nothing more after a recovery out of memory.
  // False when the run failed on the way.
  auto finish = [&]() -> bool {
    // NV may have grown since TDEP was last filled, so the current count is cleared before the
    // table is rebuilt.
    std::memset(W + a_tdep - 1, 0, static_cast<std::size_t>(NV) * sizeof(kint));
    tet_compact_tetra_neighbours(k, ELEMS, NEIGH, NT);
    kint unused = 0;
    tet_build_vertex_to_tetra(k, ELEMS, NT, W + a_tdep - 1, unused);
    // The edge table goes here, which is why the subdomain step can count only faces afterwards.
    for (const char *name : {"TCAR", "TCA2", "TCEN", "TNEW", "TDET"}) tuer(k, name, W);
    // After a recovery that ran out of memory no new array is asked for; the compacted mesh is all
    // that is delivered.
    if (tet_sizemap_same_text(KIND_OUT, "XBOITE")) {
      tuer(k, "TTRA", W);
      return true;
    }
    kint a_tco1 = 0, a_tpoi = 0, a_tplo = 0;
    zaldy1(k, kCaller, 2, "TCO1", a_tco1, 3 * NV, W, st);
    zaldy1(k, kCaller, 1, "TPOI", a_tpoi, NV, W, st);
    zaldy1(k, kCaller, 2, "TPLO", a_tplo, NV, W, st);
    if (tet_sizemap_same_text(KIND_OUT, "NOBOITE")) {
      // Tests the saved switch and not NSUB, which the recovery may have changed by now.
      if (sd_switch == 1) {
        kind_msg = 3;
        if (!tet_sizemap_output_subdomains(k, W, W + a_tcfa - 1, W + a_tcf2 - 1, W + a_tdep - 1, ELEMS, NEIGH, NT, NV,
                                           SD_SEEDS, SD_CAPACITY, VOFFSET, fc, ne, NF, NT_MAX, NSUB))
          return false;
      } else {
        // Without identification the whole mesh counts as one subdomain with an empty seed record.
        SD_SEEDS[0] = SD_SEEDS[1] = SD_SEEDS[2] = 0;
        NSUB = 1;
      }
      tuer(k, "TCFA", W);
      tuer(k, "TCF2", W);
      kint a_tsge = 0;
      zaldy1(k, kCaller, 1, "TSGE", a_tsge, NV, W, st);
      thtra7(k, ELEMS, NT_MAX, NT, reals(a_tco1), COORDS, reals(a_tplo), SIZES, W + a_tpoi - 1, SEEDS,
             W + a_tsge - 1, W + a_tdep - 1, NV_FIX, NV_MAX, NV, VOFFSET, COEF, va, vb);
      // thtra7 has put the vertices back in the caller's numbering, so the table built before it
      // no longer fits and is made again for chgefi.
      std::memset(W + a_tdep - 1, 0, static_cast<std::size_t>(NV) * sizeof(kint));
      tet_build_vertex_to_tetra(k, ELEMS, NT, W + a_tdep - 1, unused);
      // The visit array holds the background elements and one mark per vertex.
      assert(NTB + NV + 1 <= 2 * NT_MAX + 2);
      kint stamp = 0;
      // thtra2 moved BG_COORDS into the scaled frame in place while COORDS is back in the
      // caller's, so the search is given COEF as well.
      chgefi(k, ELEMS, NEIGH, NT, COORDS, NV, BG_COORDS, COEF, NVB, BG_ELEMS, BG_NEIGH, NTB, W + a_tdep - 1,
             W + a_ttra - 1, stamp, SEEDS);
      if (kw::IMPRE(r) < 0) {
        tet_unit_write(k, kw::IMPRIM(r), " vhrger");
        tet_sizemap_seed_vertices(k, BG_ELEMS, BG_NEIGH, BG_COORDS, nullptr, nullptr, SEEDS, COORDS, NV);
      }
      tuer(k, "TSGE", W);
    } else {
      tet_prepare_failed_recovery_output(k, ELEMS, NT_MAX, NT, reals(a_tco1), COORDS, reals(a_tplo), SIZES,
                                         W + a_tpoi - 1, NV_BLI, EMPTY, NV_FIX, NV_MAX, NV, VOFFSET, COEF);
    }
    for (const char *name : {"TTRA", "TCO1", "TPLO", "TPOI"}) tuer(k, name, W);
    if (kw::IMPREA(r) > 1) {
      if (kw::IMPREA(r) == 5) {
        hautel(k, ELEMS, NT, COORDS);
        outdie(k, ELEMS, NT, COORDS);
      }
      tet_min_boundary_edge_length(k, FACES, NF, COORDS);
      outqua(k, ELEMS, NT, COORDS, RATIO);
    }
    return true;
  };
  // The normal exit. TDEP is released here and not in finish, since one path ends without the
  // finish step.
  auto end = [&] {
    tuer(k, "TDEP", W);
    if (kw::IMPRE(r) != 0) phierr(k, 5, 1002);
    tet_cpu_timer(k, 2, timer);
    progress(r, k, 10);
  };
  auto finish_and_end = [&] {
    // A failed finish goes to fail alone, so the closing line and the final progress step are not
    // issued twice.
    if (!finish()) {
      fail();
      return;
    }
    end();
  };
  // The box mesh is the result. Both the output count and the saved switch become 0, as a box mesh
  // gets no subdomain step.
  if (RUN_MODE == 1) {
    set_kind(KIND_OUT, "BOITE  ");
    NSUB = sd_switch = 0;
    finish_and_end();
    return;
  }

  // Boundary recovery (phase 3).
  const kint nv0 = NV;  // handed to the field points as their vertex-count copy
  kint status = 0;
  // A "NOBOITE" mesh has no box left and its boundary is taken as present, so the recovery is
  // skipped and status is set to the value that lets the run continue.
  if (kind == 2) {
    NSUB = -1;
    status = 1;
  } else {
    kint a_tarm = 0, a_tfam = 0, a_arep = 0, a_mesa = 0, check = 0;
    const kint signal = 0;
    zaldy1(k, kCaller, 1, "TARM", a_tarm, ne, W, st);
    zaldy1(k, kCaller, 1, "TFAM", a_tfam, NF, W, st);
    zaldy1(k, kCaller, 1, "AREP", a_arep, 3 * ne, W, st);
    zaldy1(k, kCaller, 2, "MESA", a_mesa, ne, W, st);
    tetra3(k, W + a_tcar - 1, W + a_tca2 - 1, n2, ne, W + a_tcfa - 1, W + a_tcf2 - 1, n3, fc, ELEMS, NEIGH, NT_MAX,
           NT, COORDS, SIZES, W + a_tdep - 1, NV_MAX, NV, NV_FIX, VOFFSET, NV_BLI, W + a_ttra - 1, W + a_tdet - 1,
           W + a_tarm - 1, W + a_tfam - 1, status, W + a_arep - 1, reals(a_mesa), RATIO, NSUB, signal, check);
    if (kw::LPLMEM(r)) {
      prierr(k, 3, -1);
      // Being out of memory is not treated as a failed run: the kind "XBOITE " makes finish
      // compact and stop, and IMPREA at 0 silences the trace messages that depend on it.
      kw::MEMORY(r) = 2 * W[0];
      set_kind(KIND_OUT, "XBOITE ");
      kw::IMPREA(r) = 0;
      finish_and_end();
      return;
    }
    if (kw::IMPRE(r) < 0) {
      shatar(k, W + a_tcar - 1, W + a_tca2 - 1, n2, SIZES, COORDS);
      if (NT > 0) tet_quality_histogram_all(k, ELEMS, NT, COORDS, RATIO);
    }
    bool keep = false;
    if (kw::LERROR(r)) {
      kind_msg = 3;
      // These two results end the run at once. Other errors are printed and, when check is 1,
      // judged by whether a face is really missing.
      if (status == -1 || status == -2) {
        tet_noop_hook(k, W);
        fail();
        return;
      }
      prierr(k, 3, -1);
      if (check == 1) {
        // A face the recovery left out ends the run; none lets it go on.
        kint missing_edges = 0, missing_faces = 0;
        fabila(k, W + a_tcar - 1, W + a_tca2 - 1, nullptr, ne, W + a_tcfa - 1, W + a_tcf2 - 1, nullptr, fc, ELEMS,
               NT, W + a_tarm - 1, W + a_tfam - 1, missing_edges, missing_faces);
        if (missing_faces > 0) {
          tet_noop_hook(k, W);
          kw::CODERR(r) = 3209;
          kw::LERROR(r) = 1;
          fail();
          return;
        }
        kw::CODERR(r) = 0;
        kw::LERROR(r) = 0;
        // The error is withdrawn, and the four recovery arrays stay allocated on this path.
        keep = true;
      }
    }
    if (!keep)
      for (const char *name : {"TARM", "TFAM", "AREP", "MESA"}) tuer(k, name, W);
  }
  progress(r, k, 5);
  if (RUN_MODE == 3) {
    set_kind(KIND_OUT, "NOBOITE");
    // Turns the subdomain step on even if the caller's NSUB did not ask for it.
    NSUB = sd_switch = 1;
  } else if (RUN_MODE == 2) {
    set_kind(KIND_OUT, "BOITE  ");
    finish_and_end();
    return;
  }
  // Any status but 1 means the boundary was not fully recovered. The box mesh is handed back as
  // the recovery left it, without compaction or renumbering.
  if (status != 1) {
    set_kind(KIND_OUT, "BOITE  ");
    end();
    return;
  }

  // Field points (phase 4).
  set_kind(KIND_OUT, "NOBOITE");
  // Released and asked for again at NT_MAX + 1, since this phase does not use the second part; the
  // address is taken anew.
  tuer(k, "TTRA", W);
  zaldy1(k, kCaller, 1, "TTRA", a_ttra, NT_MAX + 1, W, st);
  kint full = 0, nv_copy = nv0;
  // Plain pointers kept across later allocations, up to the quality report. They hold only while
  // CODE stays where it is, so it is released after that report.
  kint *code1 = W + a_code - 1, *code2 = W + a_code - 1 + 5 * NV_MAX;
  // Tested before RUN_MODE, so a "NOBOITE" input gets field points even in mode 3.
  if (kind == 2) {
    kint unused = 0;
    tet_build_vertex_to_tetra(k, ELEMS, NT, W + a_tdep - 1, unused);
    zaldy1(k, kCaller, 1, "COLO", a_colo, NV_MAX, W, st);
    tet_sizemap_field_points_nobox(k, VOFFSET, REPEATS, W + a_tcar - 1, W + a_tca2 - 1, n2, ne, W + a_tcfa - 1,
                                   W + a_tcf2 - 1, n3, fc, W + a_tdep - 1, NV_FIX, NV_BLI, nv_copy, nback, ELEMS,
                                   NEIGH, NT_MAX, NT, COORDS, SIZES, NV_MAX, NV, reals(a_tcen),
                                   reals(a_tcen) + 3 * NT_MAX, W + a_ttra - 1, W + a_tdet - 1, W + a_tnew - 1,
                                   W + a_colo - 1, W + a_tete - 1, W + a_link - 1, grid_copy, W + a_cods - 1, code1,
                                   code2, RATIO, NTB, NVB, BG_ELEMS, BG_NEIGH, BG_SIZES, BG_COORDS, SEEDS, full);
    tuer(k, "COLO", W);
  } else if (RUN_MODE == 3) {
    // Mode 3 wants the recovered mesh without added points, so the deleted elements are purged and
    // the run goes straight to the finish step.
    tet_purge_deleted_elements(k, W + a_tdep - 1, ELEMS, NEIGH, nullptr, NT, COORDS, nullptr, NV, RATIO);
    if (kw::LERROR(r)) {
      fail();
      return;
    }
    finish_and_end();
    return;
  } else {
    kint a_edge = 0;
    zaldy1(k, kCaller, 1, "COLO", a_colo, NV_MAX, W, st);
    zaldy1(k, kCaller, 1, "EDGE", a_edge, 2 * NF, W, st);
    // Required edges need an insertion routine of their own; it is passed as a function so that
    // the field-point driver stays the same.
    const tet_sizemap_insert_fn insert = NF_EDGES == 0 ? tet_sizemap_insert_trian4 : tet_sizemap_insert_required;
    tet_sizemap_field_points(k, VOFFSET, FACES, NF, W + a_edge - 1, W + a_tcar - 1, W + a_tca2 - 1, n2, ne,
                             W + a_tcfa - 1, W + a_tcf2 - 1, n3, fc, W + a_tdep - 1, NV_FIX, NV_BLI, nv_copy, nback,
                             ELEMS, NEIGH, NT_MAX, NT, COORDS, SIZES, NV_MAX, NV, reals(a_tcen),
                             reals(a_tcen) + 3 * NT_MAX, W + a_ttra - 1, W + a_tdet - 1, W + a_tnew - 1,
                             W + a_colo - 1, W + a_tete - 1, W + a_link - 1, grid_copy, W + a_cods - 1, code1, code2,
                             RATIO, NTB, NVB, BG_ELEMS, BG_NEIGH, BG_SIZES, BG_COORDS, SEEDS, insert, full);
    tuer(k, "COLO", W);
    tuer(k, "EDGE", W);
  }
  if (kw::LERROR(r)) {
    fail();
    return;
  }
  progress(r, k, 7);

  // Optimisation (phase 5).
  for (const char *name : {"TETE", "LINK", "TTRA"}) tuer(k, name, W);
  // Back to the double length for the optimisation and the reports after it.
  zaldy1(k, kCaller, 1, "TTRA", a_ttra, 2 * NT_MAX + 2, W, st);
  tuer(k, "TDEP", W);
  zaldy1(k, kCaller, 1, "TDEP", a_tdep, NV_MAX, W, st);
  // Elements were added and deleted in the last phase, so the mesh is compacted and the vertex
  // table made again before the optimiser relies on it.
  std::memset(W + a_tdep - 1, 0, static_cast<std::size_t>(NV) * sizeof(kint));
  tet_compact_tetra_neighbours(k, ELEMS, NEIGH, NT);
  {
    kint unused = 0;
    tet_build_vertex_to_tetra(k, ELEMS, NT, W + a_tdep - 1, unused);
  }
  tuer(k, "TCEN", W);
  // The circumspheres are finished with; the name now serves a much smaller array of one real per
  // vertex.
  zaldy1(k, kCaller, 2, "TCEN", a_tcen, NV_MAX, W, st);
  tet_sizemap_optimise(k, REPEATS, RUN_MODE, W + a_tcar - 1, W + a_tca2 - 1, n2, ne, W + a_tcfa - 1, W + a_tcf2 - 1,
                       n3, fc, W + a_tdep - 1, NV_FIX, ELEMS, NEIGH, NT_MAX, NT, COORDS, SIZES, reals(a_tcen), NV_MAX,
                       NV, W + a_ttra - 1, RATIO, SEEDS, full);
  progress(r, k, 9);
  if (kw::LERROR(r)) {
    fail();
    return;
  }
  if (NF_EDGES > 0 && kw::IMPREA(r) > 1) {
    kint a_tarm = 0, a_tfam = 0, missing_edges = 0, missing_faces = 0;
    zaldy1(k, kCaller, 1, "TARM", a_tarm, ne, W, st);
    zaldy1(k, kCaller, 1, "TFAM", a_tfam, NF, W, st);
    fabila(k, W + a_tcar - 1, W + a_tca2 - 1, nullptr, ne, W + a_tcfa - 1, W + a_tcf2 - 1, nullptr, fc, ELEMS, NT,
           W + a_tarm - 1, W + a_tfam - 1, missing_edges, missing_faces);
    kw::INDERR(r)[0] = missing_faces;
    kw::INDERR(r)[1] = NF;
    kw::INDERR(r)[2] = missing_edges;
    kw::INDERR(r)[3] = ne;
    prierr(k, 5, 5002);
    tuer(k, "TARM", W);
    tuer(k, "TFAM", W);
    // A missing edge or face at this stage only raises the warning flag; the mesh is still
    // delivered.
    if (missing_edges + missing_faces > 0) kw::LWARNI(r) = 1;
  }
  kint stamp = -2000000;
  if (kw::IMPREA(r) > 1) {
    std::memset(W + a_cods - 1, 0, static_cast<std::size_t>(2 * NV_MAX) * sizeof(kint));
    // Fills va and vb, which finish passes to thtra7; they stay 0 when this report is skipped. It
    // must run before the finish step, while the edge table exists and vertices carry their
    // working numbers.
    qhalar(k, W + a_tcar - 1, W + a_tca2 - 1, ELEMS, NEIGH, NT, COORDS, SIZES, reals(a_tcen), NV_MAX, NV, stamp,
           W + a_ttra - 1, code1, code2, W + a_cods - 1, va, vb);
  }
  if (kw::IMPRE(r) < 0)
    phiqua(k, ELEMS, NEIGH, COORDS, SIZES, NT, NV, NT_MAX, NV_MAX, BG_ELEMS, BG_NEIGH, BG_COORDS, BG_SIZES, NTB, NVB,
           W + a_ttra - 1, stamp, SEEDS);
  tuer(k, "CODE", W);
  tuer(k, "CODS", W);
  finish_and_end();
}

}  // namespace qv::tetra
