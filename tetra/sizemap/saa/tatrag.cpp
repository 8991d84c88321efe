/*
 * Drives one meshing run from input check to output, each stage working on the same ELEMS, NEIGH,
 * COORDS and METRICS, with integer and real work arrays carved by name out of W. The hash tables
 * that tetra1 builds from the facets feed the point insertion, recovery and optimisation that
 * follow. Stages signal trouble through LERROR and LPLMEM in the kernel record, which the driver
 * tests between steps. The ways out go through the local lambdas: fail on an error, end on
 * success, with output run before end when the mesh is to be compacted and renumbered.
 */
#include "tetra/sizemap/saa/tatrag.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "tetra/kernel/messages/kernel_lines.h"
#include "tetra/kernel/messages/phierr.h"
#include "tetra/kernel/messages/prierr.h"
#include "tetra/kernel/messages/timer_control.h"
#include "tetra/kernel/messages/unbuilt_routine.h"
#include "tetra/kernel/messages/units.h"
#include "tetra/kernel/mesh/tet_components.h"
#include "tetra/kernel/mesh/tet_upkeep.h"
#include "tetra/kernel/recovery/tctra3.h"
#include "tetra/kernel/recovery/tet_boundary_recovery.h"
#include "tetra/kernel/recovery/tet_face_analysis.h"
#include "tetra/kernel/reports/tet_heights.h"
#include "tetra/kernel/reports/tet_quality_histogram.h"
#include "tetra/kernel/reports/tet_reports.h"
#include "tetra/kernel/stages/tet_first_stages.h"
#include "tetra/kernel/stages/tet_seed_check.h"
#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/mesh/work_arrays.h"
#include "tetra/sizemap/saa/paierr.h"
#include "tetra/sizemap/saa/tatra2.h"
#include "tetra/sizemap/saa/tatra4.h"
#include "tetra/sizemap/saa/tatra7.h"
#include "tetra/sizemap/saa/tet_aniso_optimise.h"
#include "tetra/sizemap/saa/tet_aniso_reports.h"
#include "tetra/sizemap/tet_sizemap_finish.h"
#include "tetra/sizemap/thtrag.h"

namespace qv::tetra {

namespace {

constexpr std::string_view kCaller = "READRE";

// Copies exactly seven bytes and no terminator, so the text must be at least seven characters
// long; that is why "BOITE  " and "XBOITE " carry padding.
void set_kind(char *out, const char *text) { std::memcpy(out, text, 7); }

// Code 500: the stage counter set to `stage` and 100 % of it reported.
void progress(KernelRecord &r, const kint &k, kint stage) {
  // Only the third slot is overwritten, so the two sizes an error branch leaves in the first slots
  // survive this call.
  kw::INDERR(r)[2] = stage;
  tet_report_progress(k, 500, kw::INDERR(r), 100.0);
}

}  // namespace

void tatrag(const kint &k, kint *W, double *, char *KIND_IN, kint &, kint &VOFFSET, char *KIND_OUT, kint &NSUB,
            kint &STOP_MODE, kint &OPT_MODE, kint &KIND_CODE, kint &SORT_MODE, kint *FACES, kint &NF, kint &NF_FREE,
            double *COORDS, double *METRICS, kint &NV_MAX, kint *ELEMS, kint *NEIGH, kint &NT_MAX, kint *SD_SEEDS,
            kint &SD_CAPACITY, kint &NT, kint &NV, kint &GRID, double *COEF, kint &NV_SETUP, kint &NV_BND,
            double &PHASE, kint &NTB, kint &NVB, kint *BG_ELEMS, kint *BG_NEIGH, double *BG_METRICS,
            double *BG_COORDS, kint *SEEDS) {
  KernelRecord &r = tet_sd_record(k);
  double *timer = r.m_chrono1.CPU_TETRAG.data;
  tet_cpu_timer(k, 1, timer);
  // Both flags start at zero because the tests after each stage would otherwise take an earlier
  // run's failure for one of this run.
  kw::LERROR(r) = 0;
  kw::LPLMEM(r) = 0;
  set_kind(KIND_OUT, "MAUVAIS");
  // Stops the timer started above. A path out of the function calls either this or end, not both,
  // so the timer is stopped once.
  auto fail = [&](kint stage) {
    tet_sizemap_report_failure(r, k, stage);
    progress(r, k, 10);
    tet_cpu_timer(k, 2, timer);
  };

  // Nothing is written before the input is known to be sound.
  const kint mode = tet_sizemap_decode_kind(KIND_IN);
  if (!tet_sizemap_check_entries(r, mode, FACES, NF, NF_FREE, NV, NV_BND, NV_MAX, NT, NT_MAX, NTB, NVB, BG_ELEMS,
                                 BG_NEIGH)) {
    fail(1);
    return;
  }
  // Reads as three pairs of scale 1 and shift 0, one pair an axis, so a run that fails before the
  // frame is set leaves the identity in COEF.
  const double identity[6] = {1.0, 0.0, 1.0, 0.0, 1.0, 0.0};
  std::memcpy(COEF, identity, sizeof identity);
  r.m_grilll.INT64 = GRID;
  if (kw::IMPRE(r) != 0) paierr(k, 5, 1000);
  if (kw::IMPRE(r) > 4) {
    kw::INDERR(r)[0] = NV_MAX;
    kw::INDERR(r)[1] = NT_MAX;
    phierr(k, 5, 1001);
  }

  // The facet sort is asked for by no caller of this mesher.
  if (KIND_CODE < 1 && SORT_MODE > 0) {
    tet_unbuilt_routine(k, "ordfac");
    fail(1);
    return;
  }

  // Boundary hashes; "INITIAL" counts the box corners from here on.
  kint heads = NV_BND;
  // With NV = 100 points in mode 0, NV becomes 108 and the hashes get 216 and 324 heads; in the
  // other modes they are sized on NV_BND alone.
  if (mode == 0) {
    NV += 8;
    heads = NV;
  }
  // These are addresses counted from 1 inside W, hence the W + a - 1 at each use.
  kint a_tca2 = 0, a_tcfa = 0, a_tnew = 0, a_tcf2 = 0, a_tcar = 0, st = 0;
  const kint n2 = 2 * heads, n3 = 3 * heads;
  // The third argument is 2 for the arrays later viewed through reals, such as TRAY and TCEN, and
  // 1 for integer ones; CODS is also requested with 2 although it is passed on as integers.
  zaldy1(k, kCaller, 1, "TCA2", a_tca2, n2, W, st);
  zaldy1(k, kCaller, 1, "TCFA", a_tcfa, 3 * NF, W, st);
  // Also the background's vertex-to-element table and the retry list.
  zaldy1(k, kCaller, 1, "TNEW", a_tnew, std::max({NT_MAX, NVB, NV_MAX}) + 1, W, st);
  zaldy1(k, kCaller, 1, "TCF2", a_tcf2, n3, W, st);
  // Sized for the worst case, where no two facets share an edge: three edges of two ends each. A
  // closed surface of 12 facets takes 72 words here, and its 18 real edges need only 36 once
  // tetra1 has counted them.
  zaldy1(k, kCaller, 1, "TCAR", a_tcar, 6 * NF, W, st);
  kint fc = 0, ned = 0;
  const kint nf3 = 3 * NF;
  tetra1(k, FACES, NF, NF, fc, nf3, ned, W + a_tcar - 1, W + a_tca2 - 1, n2, W + a_tcfa - 1, W + a_tcf2 - 1, n3,
         VOFFSET);
  if (kw::LERROR(r)) {
    tet_noop_hook(k, W);
    fail(1);
    return;
  }
  // The table sizes are published in the shared record once ned is known, after tetra1 has
  // succeeded.
  r.m_areski.NNA = ned;
  r.m_areski.NNP2 = n2;
  r.m_farski.NNP3 = n3;
  r.m_farski.NNF = NF;
  zaldy1(k, kCaller, 1, "TCAR", a_tcar, 2 * ned, W, st);
  kint a_tray = 0, a_ttra = 0, a_tdep = 0;
  zaldy1(k, kCaller, 2, "TRAY", a_tray, NT_MAX, W, st);
  zaldy1(k, kCaller, 1, "TTRA", a_ttra, 2 * NT_MAX + 1, W, st);

  // The background must leave room for the mesh being built.
  if (NVB >= NV_MAX) {
    kw::CODERR(r) = 10101;
    kw::INDERR(r)[0] = NVB;
    kw::INDERR(r)[1] = NV_MAX;
    kw::LPLMEM(r) = 1;
    fail(1);
    return;
  }
  zaldy1(k, kCaller, 1, "TDEP", a_tdep, NV_MAX, W, st);
  if (NTB >= NT_MAX) {
    kw::CODERR(r) = 10102;
    kw::INDERR(r)[0] = NTB;
    kw::INDERR(r)[1] = NT_MAX;
    kw::LPLMEM(r) = 1;
    fail(1);
    return;
  }
  kint a_colo = 0, a_cods = 0, a_code = 0, a_link = 0, a_tete = 0, a_tcen = 0, a_tdet = 0;
  // One more than GRID along each axis, with GRID below 1 counted as 1: GRID = 20 gives 21 cubed,
  // 9261 cells, and GRID = 0 still gives 8.
  const kint side = std::max<kint>(GRID, 1) + 1;
  zaldy1(k, kCaller, 1, "COLO", a_colo, NV_MAX, W, st);
  zaldy1(k, kCaller, 2, "CODS", a_cods, 2 * NV_MAX, W, st);
  zaldy1(k, kCaller, 1, "CODE", a_code, 10 * NV_MAX, W, st);
  zaldy1(k, kCaller, 1, "LINK", a_link, NV_MAX, W, st);
  zaldy1(k, kCaller, 1, "TETE", a_tete, side * side * side, W, st);
  zaldy1(k, kCaller, 2, "TCEN", a_tcen, 3 * NT_MAX, W, st);
  zaldy1(k, kCaller, 1, "TDET", a_tdet, NT_MAX + 1, W, st);
  progress(r, k, 1);
  // The super array's reals are its words seen as doubles: the size-map
  // sources are built without strict aliasing for it.
  auto reals = [&](kint address) { return reinterpret_cast<double *>(W + address - 1); };
  // CODE is one block of 10 NV_MAX words shared by two tables of 5 NV_MAX each.
  kint *code1 = W + a_code - 1, *code2 = W + a_code - 1 + 5 * NV_MAX;

  // Boundary points.
  NV_SETUP = 0;
  // setup_end and background_end go to tatra2 by reference and are handed on to the field point
  // stage by fill.
  kint hot = 0, interior = 0, setup_end = 0, background_end = 0;
  const kint grid_copy = GRID;
  tatra2(k, mode, SORT_MODE, VOFFSET, COORDS, METRICS, NV_MAX, NV, ELEMS, NEIGH, NT_MAX, NT, reals(a_tcen),
         reals(a_tray), W + a_tnew - 1, W + a_ttra - 1, W + a_tdet - 1, W + a_colo - 1, W + a_tcfa - 1,
         W + a_tcf2 - 1, n3, NF, NV_SETUP, NV_BND, COEF, FACES, PHASE, W + a_tete - 1, W + a_link - 1, grid_copy,
         hot, W + a_cods - 1, W + a_tdep - 1, code1, code2, interior, setup_end, background_end, NTB, NVB, BG_ELEMS,
         BG_NEIGH, BG_METRICS, BG_COORDS, SEEDS);
  progress(r, k, 3);
  if (kw::LERROR(r)) {
    tet_noop_hook(k, W);
    fail(2);
    return;
  }
  // Running out of room is tested apart from LERROR, since a stage may set LPLMEM alone; it gets
  // its own code and failure stage.
  if (kw::LPLMEM(r)) {
    kw::CODERR(r) = 4002;
    prierr(k, 4, -1);
    tet_noop_hook(k, W);
    fail(4);
    return;
  }

  kint va = 0, vb = 0;  // the shortest edge of the final report
  // NSUB is read now because the recovery step overwrites it, while output still needs to know
  // whether the caller asked for subdomains.
  const kint sd_switch = NSUB;
  // The output step: compaction, then the box kept or the caller's
  // numbering, frame and seeds; nothing more after a recovery out of
  // memory. False when a stage of it failed.
  auto output = [&]() -> bool {
    // The vertex table is emptied first and rebuilt only after the compaction, which can renumber
    // the elements it points to.
    std::fill_n(W + a_tdep - 1, NV, 0);
    tet_compact_tetra_neighbours(k, ELEMS, NEIGH, NT);
    kint unused = 0;
    tet_build_vertex_to_tetra(k, ELEMS, NT, W + a_tdep - 1, unused);
    if (tet_sizemap_same_text(KIND_OUT, "XBOITE")) {
      tuer(k, "CODS", W);
      return true;
    }
    // This stop skips the quality report made after the optimisation, so it is made here. It must
    // precede the releases below, as it reads TCAR, TCA2 and CODS; CODE is still allocated on this
    // path.
    if (STOP_MODE == 3 && kw::IMPREA(r) > 1) {
      kint stamp = -2000000;
      qaalar(k, W + a_tcar - 1, W + a_tca2 - 1, n2, ned, ELEMS, NEIGH, NT_MAX, NT, COORDS, METRICS, NV_MAX, NV, stamp,
             W + a_ttra - 1, code1, code2, W + a_cods - 1, va, vb);
    }
    // Given back before the three per-vertex arrays are requested, so that both sets are not held
    // at once.
    for (const char *name : {"CODS", "TCAR", "TCA2", "TRAY", "TNEW"}) tuer(k, name, W);
    kint a_tco1 = 0, a_tpoi = 0, a_tplo = 0;
    zaldy1(k, kCaller, 2, "TCO1", a_tco1, 3 * NV, W, st);
    zaldy1(k, kCaller, 1, "TPOI", a_tpoi, NV, W, st);
    zaldy1(k, kCaller, 2, "TPLO", a_tplo, 6 * NV, W, st);
    if (!tet_sizemap_same_text(KIND_OUT, "NOBOITE")) {
      tet_aniso_renumber_box_output(k, ELEMS, NT_MAX, NT, reals(a_tco1), COORDS, reals(a_tplo), METRICS,
                                    W + a_tpoi - 1, NV_SETUP, NV_SETUP, NV_BND, NV_MAX, NV, VOFFSET, COEF);
    } else {
      // The subdomain search reads the face hash, so TCFA and TCF2 are released only after it.
      // Without the search the mesh counts as one subdomain with a zero seed.
      if (sd_switch == 1) {
        if (!tet_sizemap_output_subdomains(k, W, W + a_tcfa - 1, W + a_tcf2 - 1, W + a_tdep - 1, ELEMS, NEIGH, NT, NV,
                                           SD_SEEDS, SD_CAPACITY, VOFFSET, fc, ned, NF, NT_MAX, NSUB))
          return false;
      } else {
        SD_SEEDS[0] = SD_SEEDS[1] = SD_SEEDS[2] = 0;
        NSUB = 1;
      }
      tuer(k, "TCFA", W);
      tuer(k, "TCF2", W);
      kint a_tsge = 0;
      zaldy1(k, kCaller, 1, "TSGE", a_tsge, NV, W, st);
      tatra7(k, ELEMS, NT_MAX, NT, reals(a_tco1), COORDS, reals(a_tplo), METRICS, W + a_tpoi - 1, SEEDS,
             W + a_tsge - 1, W + a_tdep - 1, NV_BND, NV_MAX, NV, VOFFSET, COEF, va, vb);
      // The vertex table is rebuilt after tatra7 so that chgefi gets links matching the numbering
      // now in ELEMS.
      std::fill_n(W + a_tdep - 1, NV, 0);
      tet_build_vertex_to_tetra(k, ELEMS, NT, W + a_tdep - 1, unused);
      kint stamp = 0;
      chgefi(k, ELEMS, NEIGH, NT, COORDS, NV, BG_COORDS, COEF, NVB, BG_ELEMS, BG_NEIGH, NTB, W + a_tdep - 1,
             W + a_ttra - 1, stamp, SEEDS);
      if (kw::IMPRE(r) < 0)
        tet_sizemap_seed_vertices(k, BG_ELEMS, BG_NEIGH, BG_COORDS, nullptr, nullptr, SEEDS, COORDS, NV);
      tuer(k, "TSGE", W);
    }
    for (const char *name : {"TTRA", "TCO1", "TPLO", "TPOI"}) tuer(k, name, W);
    if (kw::IMPREA(r) > 1) {
      if (kw::IMPREA(r) == 5) {
        hautel(k, ELEMS, NT, COORDS);
        outdie(k, ELEMS, NT, COORDS);
      }
      tet_aniso_quality_histogram(k, ELEMS, NT, COORDS, METRICS);
      prierr(k, -777, 0);
    }
    if (kw::IMPRE(r) < 0) {
      tet_aniso_inner_quality_histogram(k, ELEMS, NT, NV_BND, COORDS, METRICS);
      prierr(k, -777, 0);
    }
    return true;
  };
  auto end = [&] {
    // TDEP goes last because output rebuilds and reads it.
    tuer(k, "TDEP", W);
    if (kw::IMPRE(r) != 0) paierr(k, 5, 1002);
    progress(r, k, 10);
    tet_cpu_timer(k, 2, timer);
  };
  auto output_and_end = [&](kint stage) {
    if (!output()) {
      fail(stage);
      return;
    }
    end();
  };
  if (STOP_MODE == 1) {
    set_kind(KIND_OUT, "BOITE  ");
    output_and_end(3);
    return;
  }

  // Boundary recovery, with the metrics set aside: the recovery reads a
  // neutral field (-123 in the first real says there is no metric).
  const kint np_before = NV;
  kint complete = 0;
  if (mode == 2) {
    // No recovery is run in mode 2, so the mesh is declared complete to get past the test on
    // complete further down.
    NSUB = -1;
    complete = 1;
  } else {
    kint a_tarm = 0, a_tfam = 0, a_arep = 0, a_mesa = 0, a_tmet = 0, check = 0;
    const kint signal = 0;
    // The lower bound of 1 avoids asking for an empty array when there are no edges or facets.
    zaldy1(k, kCaller, 1, "TARM", a_tarm, std::max<kint>(ned, 1), W, st);
    zaldy1(k, kCaller, 1, "TFAM", a_tfam, std::max<kint>(NF, 1), W, st);
    zaldy1(k, kCaller, 1, "AREP", a_arep, std::max<kint>(3 * ned, 1), W, st);
    zaldy1(k, kCaller, 2, "MESA", a_mesa, std::max<kint>(ned, 1), W, st);
    // The metrics' copy gets an array of its own: 6 np reals need not fit
    // the element centres' room.
    zaldy1(k, kCaller, 2, "TMET", a_tmet, 6 * np_before, W, st);
    std::copy_n(METRICS, 6 * np_before, reals(a_tmet));
    // Only the first 2 np reals change: with 100 vertices, reals 0 to 99 become 1, 100 to 199
    // become 0, and the rest keep their values. The full metrics come back from TMET.
    std::fill_n(METRICS, np_before, 1.0);
    std::fill_n(METRICS + np_before, np_before, 0.0);
    METRICS[0] = -123.0;
    tetra3(k, W + a_tcar - 1, W + a_tca2 - 1, n2, ned, W + a_tcfa - 1, W + a_tcf2 - 1, n3, fc, ELEMS, NEIGH, NT_MAX,
           NT, COORDS, METRICS, W + a_tdep - 1, NV_MAX, NV, NV_BND, VOFFSET, NV_SETUP, W + a_ttra - 1,
           W + a_tdet - 1, W + a_tarm - 1, W + a_tfam - 1, complete, W + a_arep - 1, reals(a_mesa), PHASE,
           NSUB, signal, check);
    if (kw::LPLMEM(r)) {
      prierr(k, 3, -1);
      kw::MEMORY(r) = 2 * W[0];
      // The kind must be set before output runs, since output tests it to stop after the
      // compaction.
      set_kind(KIND_OUT, "XBOITE ");
      kw::IMPREA(r) = 0;
      std::copy_n(reals(a_tmet), 6 * np_before, METRICS);
      output_and_end(3);
      return;
    }
    if (NV > np_before) {
      const kint first_new = np_before + 1, unused = 0;
      // With 100 vertices before and 104 now, vertices 101 to 104 get metrics drawn from the saved
      // copy. TMET must therefore outlive this call; the restore that follows touches only the
      // first 100.
      tet_aniso_inherit_vertex_metric(k, ELEMS, NEIGH, W + a_tdep - 1, NT, first_new, NV, unused, COORDS, METRICS,
                                      reals(a_tmet), W + a_tdet - 1, SEEDS);
    }
    std::copy_n(reals(a_tmet), 6 * np_before, METRICS);
    tuer(k, "TMET", W);
    tuer(k, "TCEN", W);
    tuer(k, "TDET", W);
    r.m_typepo.POSTEI = NV;
    bool keep = false;
    if (kw::LERROR(r)) {
      // These two values of complete end the run at once; other errors may be forgiven below.
      if (complete == -1 || complete == -2) {
        tet_noop_hook(k, W);
        fail(3);
        return;
      }
      prierr(k, 3, -1);
      if (check == 1) {
        // A face the recovery left out ends the run; none lets it go on.
        kint missing_edges = 0, missing_faces = 0;
        fabila(k, W + a_tcar - 1, W + a_tca2 - 1, nullptr, ned, W + a_tcfa - 1, W + a_tcf2 - 1, nullptr, fc, ELEMS,
               NT, W + a_tarm - 1, W + a_tfam - 1, missing_edges, missing_faces);
        // Only missing faces decide; missing edges are counted but do not stop the run.
        if (missing_faces > 0) {
          kw::CODERR(r) = 3209;
          tet_noop_hook(k, W);
          fail(3);
          return;
        }
        // Cleared because the LERROR tests after later stages would otherwise end a run that was
        // just accepted.
        kw::CODERR(r) = 0;
        kw::LERROR(r) = 0;
        keep = true;
      }
    }
    if (!keep)
      for (const char *name : {"TARM", "TFAM", "AREP", "MESA"}) tuer(k, name, W);
  }
  progress(r, k, 5);
  if (STOP_MODE == 3) {
    // The box's elements go, and the links to them with them (deleting
    // them alone would leave the domain's hull pointing at holes).
    set_kind(KIND_OUT, "NOBOITE");
    tet_purge_deleted_elements(k, W + a_tdep - 1, ELEMS, NEIGH, nullptr, NT, COORDS, nullptr, NV, PHASE);
    if (kw::LERROR(r)) {
      fail(3);
      return;
    }
    output_and_end(3);
    return;
  }
  if (STOP_MODE == 2) {
    set_kind(KIND_OUT, "BOITE  ");
    output_and_end(3);
    return;
  }
  if (complete != 1) {
    // This exit bypasses output, so the mesh is handed back without compaction or renumbering, box
    // included.
    set_kind(KIND_OUT, "BOITE  ");
    end();
    return;
  }

  // Field points.
  set_kind(KIND_OUT, "NOBOITE");
  kint full = 0;  // a third insertion without element room: read by the sliver pass
  // tatra4 and tatr44 share one signature, which lets both run through this single argument list.
  auto fill = [&](decltype(&tatra4) stage) {
    stage(k, W + a_tcar - 1, W + a_tca2 - 1, n2, ned, W + a_tcfa - 1, W + a_tcf2 - 1, n3, fc, W + a_tdep - 1,
          background_end, setup_end, ELEMS, NEIGH, NT_MAX, NT, COORDS, METRICS, NV_MAX, NV, W + a_ttra - 1,
          W + a_tnew - 1, W + a_tete - 1, W + a_link - 1, W + a_cods - 1, code1, code2, PHASE, NTB, NVB, BG_ELEMS,
          BG_NEIGH, BG_METRICS, BG_COORDS, SEEDS, full);
  };
  if (mode != 2) {
    if (NF_FREE > 0) {
      // A warning only: the code is set for the message and cleared right after it.
      kw::CODERR(r) = 14100;
      kw::INDERR(r)[0] = NF_FREE;
      phierr(k, 4, -1);
      kw::CODERR(r) = 0;
    }
    PHASE = 1.0;
    fill(tatra4);
  } else {
    kint unused = 0;
    tet_build_vertex_to_tetra(k, ELEMS, NT, W + a_tdep - 1, unused);
    // In mode 2 an OPT_MODE above 2 inserts no points and goes straight to the optimisation.
    if (OPT_MODE <= 2) fill(tatr44);
  }
  if (kw::LERROR(r)) {
    fail(3);
    return;
  }
  progress(r, k, 7);

  // Optimisation.
  for (const char *name : {"COLO", "TETE", "LINK", "TTRA"}) tuer(k, name, W);
  // TTRA is requested afresh at the same size. The output lambda captures the addresses by
  // reference, so it follows any change made here.
  zaldy1(k, kCaller, 1, "TTRA", a_ttra, 2 * NT_MAX + 1, W, st);
  zaldy1(k, kCaller, 1, "TDEP", a_tdep, NV_MAX, W, st);
  {
    std::fill_n(W + a_tdep - 1, NV, 0);
    kint unused = 0;
    tet_build_vertex_to_tetra(k, ELEMS, NT, W + a_tdep - 1, unused);
  }
  // The set-up points (box, surface, box faces) keep their places and
  // metrics; the background and field points may move.
  tet_aniso_optimise(k, OPT_MODE, STOP_MODE, W + a_tcar - 1, W + a_tca2 - 1, n2, W + a_tcfa - 1, W + a_tcf2 - 1,
                     W + a_tdep - 1, NV_SETUP, ELEMS, NEIGH, NT_MAX, NT, COORDS, METRICS, reals(a_tray), NV_MAX, NV,
                     W + a_ttra - 1, NTB, BG_ELEMS, BG_NEIGH, BG_METRICS, BG_COORDS, SEEDS);
  progress(r, k, 9);
  if (kw::LERROR(r)) {
    fail(3);
    return;
  }
  // Besides reporting, this fills va and vb, which tatra7 receives during output; without the
  // report they stay 0.
  if (kw::IMPREA(r) > 1) {
    kint stamp = -2000000;
    qaalar(k, W + a_tcar - 1, W + a_tca2 - 1, n2, ned, ELEMS, NEIGH, NT_MAX, NT, COORDS, METRICS, NV_MAX, NV, stamp,
           W + a_ttra - 1, code1, code2, W + a_cods - 1, va, vb);
  }
  if (kw::IMPRE(r) < 0) {
    tet_unit_write(k, kw::IMPRIM(r), " paiqua a ecrire !!!!!!! ");
    paiqua(k, ELEMS, NEIGH, COORDS, METRICS, NT);
    // PHASE is the caller's variable, so this value is what the caller finds after a run with
    // negative IMPRE.
    PHASE = 10.0;
    tet_quality_histogram_all(k, ELEMS, NT, COORDS, PHASE);
  }
  // Output reads CODE only when STOP_MODE is 3, and that case has already returned.
  tuer(k, "CODE", W);
  output_and_end(3);
}

}  // namespace qv::tetra
