// The recovery mode's whole run in one call, over named slices of the
// super array. The road: input check, boundary points in the box, the
// local-transformation recovery (then the face table, or the Steiner-point
// recovery for what it left), the field points, the bad-element repair and
// the optimisation, the subdomains, the compaction without the box.

#include "tetra/kernel/recovery/tttrag.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "common/numerics/distance.h"
#include "common/numerics/vec.h"
#include "common/predicates/robust_predicates.h"
#include "tetra/kernel/geometry/tet_sorts.h"
#include "tetra/kernel/geometry/tet_volume_ratio.h"
#include "tetra/kernel/messages/kernel_lines.h"
#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/messages/prierr.h"
#include "tetra/kernel/messages/timer_control.h"
#include "tetra/kernel/messages/units.h"
#include "tetra/kernel/mesh/tet_consistency.h"
#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/kernel/mesh/tet_upkeep.h"
#include "tetra/kernel/optimisation/tet_operators.h"
#include "tetra/kernel/optimisation/tet_slivers.h"
#include "tetra/kernel/recovery/cocolp.h"
#include "tetra/kernel/recovery/gkshol.h"
#include "tetra/kernel/recovery/koquep.h"
#include "tetra/kernel/recovery/optfro.h"
#include "tetra/kernel/recovery/optity.h"
#include "tetra/kernel/recovery/pcierr.h"
#include "tetra/kernel/recovery/rembdf.h"
#include "tetra/kernel/recovery/tctra3.h"
#include "tetra/kernel/recovery/tet_boundary_recovery.h"
#include "tetra/kernel/recovery/tet_recovery_optimise.h"
#include "tetra/kernel/recovery/tet_point_smoothing.h"
#include "tetra/kernel/recovery/tet_required_checks.h"
#include "tetra/kernel/recovery/tet_tag_components.h"
#include "tetra/kernel/recovery/tttr4a.h"
#include "tetra/kernel/recovery/tttra3.h"
#include "tetra/kernel/recovery/wolqua.h"
#include "tetra/kernel/reports/tet_heights.h"
#include "tetra/kernel/reports/tet_quality_histogram.h"
#include "tetra/kernel/reports/tet_reports.h"
#include "tetra/kernel/stages/tet_boundary_input.h"
#include "tetra/kernel/stages/tet_first_stages.h"
#include "tetra/kernel/stages/tet_phase3.h"
#include "tetra/kernel/stages/tet_size_propagation.h"
#include "tetra/kernel/stages/tet_vertex_cancellation.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/mesh/work_arrays.h"

namespace qv::tetra {
namespace {

constexpr char kInitial[] = "INITIAL";
constexpr char kNoBox[] = "NOBOITE";
constexpr char kBoxOut[] = "BOITE   ";
constexpr char kNoBoxOut[] = "NOBOITE ";
constexpr char kBad[] = "MAUVAIS ";

constexpr kint kInt = 1, kReal = 2;
constexpr kint kMaxRepairPasses = 6;
// The repair rounds before the field points, those of them with a shell
// pass, the removals around a point in one, and the mark of the elements
// there before them.
constexpr kint kFieldRepairRounds = 31;
constexpr kint kShellRounds = 17;
constexpr kint kPointShellRemovals = 4;
constexpr kint kUnchanged = -367;

// Where the run goes after a step.
enum class Exit { end, error, now };

struct Driver {
  const kint &k;
  KernelRecord &r;
  kint *W;
  double *WR;
  char *kind_in;
  kint &empty, &voffset;
  char *kind_out;
  kint &nsub, &mode, &level, &state, &sublevel;
  double &gradation;
  kint *faces;
  kint &nf, &nf_edges;
  double *coords, *sizes;
  kint &nv_max;
  kint *elems, *neigh;
  kint &nt_max;
  kint *seeds;
  kint &nseedmax, &nt, &nv, &grid, &nv_bli, &nv_fix;
  double &qworst;

  // The working frame tetra2 sets and tetra7 undoes.
  double xform[6] = {1, 0, 1, 0, 1, 0};
  kint kind = 0;  // of the pending error printed at the error exit
  kint na = 0, inf = 0, count = 0, faces_kept = 0;
  kint nsub_in = 0, ifro = -1, hole = 0, start = 0, box_state = 0;
  bool subdomains = false;
  double recovery_ratio = 0;
  // The last point the recovery added (those above nv_fix up to it).
  kint steiner_last = 0;
  // The last point of the box builder (its central point among them): the
  // recovery's own points come after it.
  kint box_last = 0;

  kint *TCA2 = nullptr, *TCA4 = nullptr, *TNEW = nullptr, *TCF2 = nullptr, *TCF4 = nullptr, *TCFA = nullptr,
       *TCAR = nullptr, *TCFC = nullptr, *TCAC = nullptr, *TTRA = nullptr, *TDET = nullptr, *TDEP = nullptr,
       *COLO = nullptr, *TARM = nullptr, *TFAM = nullptr, *AREP = nullptr, *ARDE = nullptr;
  double *TCEN = nullptr, *CODS = nullptr, *MESA = nullptr;

  kint *ints(const char *name, kint length) {
    kint address = 0, status = 0;
    zaldy1(k, "READRE", kInt, name, address, length, W, status);
    return W + address - 1;
  }
  double *reals(const char *name, kint length) {
    kint address = 0, status = 0;
    zaldy1(k, "READRE", kReal, name, address, length, W, status);
    return WR + address - 1;
  }
  // Only a name that is there: the allocator traces the others.
  void release(const char *name) {
    WorkArrayInfo found;
    tet_find_work_array(k, W, name, found);
    if (found.block != 0) tuer(k, name, W);
  }
  void closing_banner() {
    if (r.m_utvor1.IMPRE == 0) return;
    r.m_utvor1.CODERR = 0;
    prierr(k, 5, 1002);
  }
  void sub_stage(kint n) {
    r.m_utvor5.INDERR(3) = n;
    tet_report_progress(k, 200, r.m_utvor5.INDERR.data, 0.0);
  }
  bool flagged() const { return r.m_utvor4.LERROR || r.m_utvor4.LPLMEM; }
  void clear_flags() { r.m_utvor4.LERROR = r.m_utvor4.LPLMEM = r.m_utvor4.LWARNI = false; }
  void set_kind(const char *word) { std::memcpy(kind_out, word, 8); }
  bool kind_is(const char *word) const { return std::memcmp(kind_out, word, 8) == 0; }
  // What the success roads leave at their end: every array, whichever
  // road requested it.
  void release_all() {
    for (const char *name : {"TCA2", "TCA4", "TNEW", "TCF2", "TCF4", "TCFA", "TCAR", "TCFC", "TCAC", "TCEN",
                             "TTRA", "TDET", "TDEP", "COLO", "CODS", "TARM", "TFAM", "AREP", "MESA", "ARDE",
                             "EDGE", "TETE", "LINK", "CODE", "TCO1", "TPOI", "TPLO", "TPIL", "TTAG", "TRAY", "FCFA", "KEYS",
                             "TWRK"})
      release(name);
  }
  void trace(const KernelLine &line) {
    if (r.m_utvor1.IMPRE < 0) tet_unit_write(k, r.m_utvor1.IMPRIM, line.view());
  }

  Exit entry();
  Exit input_check();
  bool centre_well_inside();
  Exit boundary_points();
  Exit recovery();
  Exit field_points();
  bool repair_rounds(kint rounds, kint &nlist, kint &nnull, kint &nneg);
  void field_repair_rounds(kint &nlist, kint &nnull, kint &nneg);
  void remove_lost_points();
  kint collapse_steiner_points();
  void tttra4();
  void insert_field_points(kint *EDGE);
  void centre_steiner_points();
  void optimise(kint word);
  Exit quality_pass();
  Exit final_compaction();
  void bounding_box_report();
  void end();
  void error_exit();
  void run();
};

void Driver::bounding_box_report() {
  double box[6] = {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                   std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                   std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  for (kint p = voffset + 1; p <= nv_fix; ++p)
    for (int a = 0; a < 3; ++a) {
      const double x = coords[3 * (p - 1) + a];
      // A NaN never wins a comparison: it leaves the box alone.
      if (x < box[2 * a]) box[2 * a] = x;
      if (x > box[2 * a + 1]) box[2 * a + 1] = x;
    }
  if (r.m_utvor1.IMPRE < 0) tet_surface_quality_histogram(k, faces, nf, voffset, coords, box, qworst);
}

Exit Driver::entry() {
  tet_cpu_timer(k, 1, r.m_chrono1.CPU_TETRAG.data);
  r.m_grilll.INT64 = grid;
  if (std::memcmp(kind_in, kNoBox, 7) == 0) {
    std::memcpy(kind_out, kNoBox, 7);
    kind_out[7] = '\0';
    r.m_utvor4.LWARNI = true;
    return Exit::now;
  }
  const bool initial = std::memcmp(kind_in, kInitial, 7) == 0;
  box_state = initial ? 0 : 1;
  r.m_utvor1.CODERR = 0;
  if (r.m_utvor1.IMPRE != 0) {
    prierr(k, 5, 1000);
    if (r.m_utvor1.IMPRE > 4) {
      r.m_utvor5.INDERR(1) = nv_max;
      r.m_utvor5.INDERR(2) = nt_max;
      prierr(k, 5, 1001);
    }
  }
  if (nf < 1)
    qworst = 1.1;
  else
    bounding_box_report();
  clear_flags();
  set_kind(kBad);
  if (state <= 0 && sublevel > 0) {
    kint *fac = ints(":FAC", 3 * nf), *aux = ints(":AUX", nf);
    double *cri = reals(":CRI", nf), *cri2 = reals(":CRI2", nf);
    ++sublevel;
    kint companion = 0;
    ordfac(k, nf, companion, faces, faces, fac, nullptr, coords, aux, cri, nullptr, sublevel);
    --sublevel;
    (void)cri2;
    for (const char *name : {":FAC", ":AUX", ":CRI", ":CRI2"}) release(name);
    if (r.m_utvor4.LERROR) {
      kind = 1;
      return Exit::error;
    }
  }
  nv += 8;
  count = nv;
  if (!initial) {
    nv -= 8;
    count = nv_fix;
  }
  return Exit::end;
}

Exit Driver::input_check() {
  TCA2 = ints("TCA2", 2 * count);
  TCA4 = ints("TCA4", 2 * count);
  TNEW = ints("TNEW", nt_max + 1);
  TCF2 = ints("TCF2", 3 * count);
  TCF4 = ints("TCF4", 3 * count);
  if (nf >= 1) {
    TCFA = ints("TCFA", 6 * nf);
    TCAR = ints("TCAR", 12 * nf);
    const kint fclear = 2 * nf, eclear = 6 * nf, le = 2 * count, lf = 3 * count;
    tetra1(k, faces, fclear, nf, inf, eclear, na, TCAR, TCA2, le, TCFA, TCF2, lf, voffset);
    if (r.m_utvor4.LERROR) {
      tet_noop_hook(k, W);
      kind = 1;
      return Exit::error;
    }
    r.m_farski.NNF = nf;
    r.m_areski.NNA = na;
  } else {
    mode = 1;
    na = 0;
    r.m_farski.NNF = 0;
    r.m_areski.NNA = 0;
    std::fill(TCF2, TCF2 + 3 * count, 0);
  }
  r.m_areski.NNP2 = 2 * count;
  r.m_farski.NNP3 = 3 * count;
  if (nf >= 1) {
    const kint m = std::max(nv_max, na);
    TCFC = ints("TCFC", 4 * m);
    TCAC = ints("TCAC", 3 * m);
  }
  TCEN = reals("TCEN", 4 * nt_max);
  TTRA = ints("TTRA", 2 * nt_max + 2);
  TDET = ints("TDET", nt_max + 1);
  TDEP = ints("TDEP", nv_max);
  COLO = ints("COLO", nv_max + 1);
  CODS = reals("CODS", 2 * nv_max);
  return Exit::end;
}

// Whether the centre of the given points' box lies inside the surface
// (winding number) at a distance from it of at least a fixed share of the
// box's half diagonal.
bool Driver::centre_well_inside() {
  // Stout solids (balls, cubes, short cylinders) stand at 0.53 to 0.58,
  // the most a box centre can have; plates and disks at about 0.01.
  constexpr double kMargin = 0.25;
  if (nv_fix <= voffset || nf < 1) return false;
  double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
  for (kint v = voffset + 1; v <= nv_fix; ++v)
    for (int a = 0; a < 3; ++a) {
      lo[a] = std::min(lo[a], coords[3 * (v - 1) + a]);
      hi[a] = std::max(hi[a], coords[3 * (v - 1) + a]);
    }
  const qv::vec3 c = 0.5 * (qv::vec3::of(lo) + qv::vec3::of(hi));
  const double half_diagonal = 0.5 * qv::norm(qv::vec3::of(hi) - qv::vec3::of(lo));
  const auto at = [&](kint v) { return qv::vec3::of(coords + 3 * (v - 1)); };
  double closest2 = 1e300, turns = 0;
  for (kint f = 0; f < nf; ++f) {
    const kint *t = faces + 3 * f;
    if (t[2] == 0) continue;
    const qv::vec3 A = at(t[0]), B = at(t[1]), C = at(t[2]);
    closest2 = std::min(closest2, qv::point_triangle_dist2(c, A, B, C));
    turns += qv::triangle_solid_angle(c, A, B, C);
  }
  const double winding = turns / (4 * std::acos(-1.0));
  trace(KernelLine().text(" central point: winding ").real(winding).text(" distance / half diagonal ")
            .real(std::sqrt(closest2) / half_diagonal));
  return std::abs(winding) > 0.5 && std::sqrt(closest2) >= kMargin * half_diagonal;
}

Exit Driver::boundary_points() {
  sub_stage(1);
  // With field points to come the box builder's central point stays where
  // it lies well inside: without an inner point every element of a surface
  // whose vertices share a sphere has that sphere for circumsphere, and
  // the first field points' cavities outgrow their list (globe-174x141:
  // 1st-percentile dihedral 12.4 against 16.4, a third fewer elements).
  // Near the boundary it stands in the recovery's way (thin parts:
  // helper_disk-r2 fails with it). Boundary-only runs and point clouds
  // keep none.
  const bool centre_kept = (mode == 0 || mode == 4) && empty != 0 && centre_well_inside();
  if (!centre_kept) empty = 0;
  const kint remembered = nv_bli;
  nv_bli = -1;
  kint quadratic = 0;
  tetra2(k, box_state, sublevel, voffset, coords, sizes, nv_max, nv, elems, neigh, nt_max, nt, TCEN,
         TCEN + 3 * nt_max, TNEW, TTRA, TDET, COLO, TCFA, TCF2, r.m_farski.NNP3, nf, nv_bli, nv_fix, xform, empty,
         quadratic, faces, faces, qworst, start, reinterpret_cast<kint *>(CODS), TDEP);
  sub_stage(3);
  box_last = centre_kept ? nv : nv_fix;
  nv_bli += remembered;
  release("CODS");
  if (r.m_utvor4.LERROR) {
    tet_noop_hook(k, W);
    kind = 2;
    return Exit::error;
  }
  if (r.m_utvor4.LPLMEM) {
    r.m_utvor1.CODERR = 4002;
    prierr(k, 4, 4002);
    r.m_utvor1.CODERR = 0;
    tet_noop_hook(k, W);
    kind = 4;
    return Exit::error;
  }
  return Exit::end;
}

Exit Driver::recovery() {
  nsub_in = nsub;
  TARM = ints("TARM", std::max<kint>(na, 1));
  TFAM = ints("TFAM", std::max<kint>(nf, 1));
  AREP = ints("AREP", std::max<kint>(3 * na, 1));
  MESA = reals("MESA", std::max<kint>(na, 1));
  CODS = reals("CODS", 2 * nv_max);
  std::fill(CODS, CODS + 2 * nv_max, 0.0);
  ARDE = ints("ARDE", std::max<kint>(2 * na, 1));
  r.m_farski.NNF = std::max(nv_max, na);

  kint print_flag = nsub_in;
  tctra3(k, TCAR, TCA2, r.m_areski.NNP2, na, TCFA, TCF2, r.m_farski.NNP3, inf, elems, neigh, nt_max, nt, coords,
         sizes, TDEP, nv_max, nv, nv_fix, voffset, nv_bli, TTRA, TDET, TARM, TFAM, ifro, AREP, MESA, recovery_ratio,
         print_flag, start, hole);

  const kint code = r.m_utvor1.CODERR;
  if (!r.m_utvor4.LERROR || code == 3000 || code == 12345) {
    r.m_utvor4.LERROR = false;
    if (ifro != 1)
      tttra3(k, TCAR, TCA2, r.m_areski.NNP2, na, TCFA, TCF2, r.m_farski.NNP3, inf, elems, neigh, nt_max, nt, coords,
             sizes, TDEP, nv_max, nv, nv_fix, voffset, nv_bli, TTRA, TDET, TARM, TFAM, ifro, AREP, MESA,
             recovery_ratio, print_flag, start, hole);
    if (ifro == 1 && (!r.m_utvor4.LERROR || r.m_utvor1.CODERR == 12345)) {
      r.m_utvor4.LERROR = false;
      faces_kept = 0;
      rembdf(k, TDET, TTRA, TCFA, TCF2, nullptr, TCFC, TCF4, r.m_farski.NNP3, faces_kept);
    }
  } else {
    kind = 3;
    return Exit::error;
  }

  trace(KernelLine().text(" out de tttra3").integer(r.m_utvor4.LERROR).integer(r.m_utvor1.CODERR).text("#ne").integer(nt));
  sub_stage(5);
  trace(KernelLine()
            .text("LERROR=")
            .integer(r.m_utvor4.LERROR)
            .text(" coderr=")
            .integer(r.m_utvor1.CODERR)
            .text("namerr=")
            .text(r.m_utvor6.NAMERR.view()));
  trace(KernelLine().text("IFRO=").integer(ifro).text("TROU=").integer(hole));

  if (r.m_utvor4.LERROR) {
    if (r.m_utvor1.CODERR == 27000) {
      std::memcpy(kind_out, kBad, 7);
      kind_out[7] = '\0';
      pcierr(k, 3, -1);
      return Exit::now;
    }
    if (r.m_utvor1.CODERR != 12345) {
      // A boundary handed back with turned elements carries the quality
      // code 9002, whose text the printer holds under kind 9 only.
      kind = r.m_utvor1.CODERR == 9002 ? 9 : 3;
      return Exit::error;
    }
  }
  if (r.m_utvor4.LPLMEM) {
    r.m_utvor1.CODERR = 3005;
    prierr(k, 3, -1);
    r.m_utvor4.LERROR = true;
    mode = 3;
  }
  release("CODS");
  release("ARDE");
  release("FCFA");
  if (r.m_utvor4.LERROR) {
    kind = 3;
    if (ifro != -1 && ifro != -2) {
      prierr(k, 3, -1);
      if (hole == 1) {
        kint stamp = 1;
        tet_check_missing_faces(k, TCFA, TCF2, r.m_farski.NNP3, inf, elems, neigh, nt, TDEP, TDET, stamp);
        tet_noop_hook(k, W);
        r.m_utvor1.CODERR = 3209;
        return Exit::error;
      }
      set_kind(kBoxOut);
      release_all();
      closing_banner();
      return Exit::end;
    }
    tet_noop_hook(k, W);
    if (ifro == -2) prierr(k, 3, -1);
    return Exit::error;
  }
  for (const char *name : {"TARM", "TFAM", "AREP", "MESA"}) release(name);
  if (r.m_utvor1.IMPRE < 0 && nt > 0) tet_quality_histogram_all(k, elems, nt, coords, qworst);

  for (kint p = nv_fix + 1; p <= nv; ++p) sizes[p - 1] = 1e-8;
  dopropa(k, nv, coords, TDEP, nt, elems, neigh, TDET, sizes, TTRA);

  subdomains = nsub_in == 1;
  if (mode == 3 && ifro == 1) {
    set_kind(kNoBoxOut);
    subdomains = true;
  } else if (mode == 3 || (ifro != 0 && ifro != 1)) {
    set_kind(kBoxOut);
    return final_compaction();
  }
  return field_points();
}

Exit Driver::field_points() {
  clear_flags();
  // A collapse can open the way for a point tried before it: a few sweeps.
  kint collapsed = 0;
  for (int sweep = 0; sweep < 4 && nf_edges == 0; ++sweep) {
    const kint now = collapse_steiner_points();
    collapsed += now;
    if (now == 0) break;
  }
  if (collapsed > 0) {
    tet_compact_tetra_array_plain(k, elems, neigh, TDEP, nt);
    remove_lost_points();
    if (flagged()) return Exit::error;
  }
  kint *EDGE = nullptr;
  kint nreq = 0;
  if (nf_edges != 0) {
    EDGE = ints("EDGE", 2 * nf);
    // The hashes rebuilt as they were; the required edges listed as pairs
    // (entry, sum), turned into (first, other).
    kint faces_seen = 0, edges_seen = 0;
    tet_check_boundary_input(k, faces, nf, faces_seen, 6 * nf, edges_seen, TCAR, TCA2, r.m_areski.NNP2, TCFA, TCF2,
                             r.m_farski.NNP3, EDGE, nreq);
    for (kint i = 0; i < nreq; ++i) {
      const kint v = TCAR[2 * (EDGE[2 * i] - 1)];
      EDGE[2 * i + 1] -= v;
      EDGE[2 * i] = v;
    }
  }
  release("CODS");
  clear_flags();
  set_kind(kNoBoxOut);
  release("TTRA");
  const kint cells = grid + 1;
  ints("TETE", cells * cells * cells);
  TTRA = ints("TTRA", nt_max + 1);
  ints("LINK", nv_max);
  CODS = reals("CODS", 2 * nv_max);
  ints("CODE", 10 * nv_max);
  if (nf_edges != 0) {
    kind = 5;
    set_kind(kNoBoxOut);
    r.m_utvor4.LWARNI = true;
    trace(KernelLine().text(" %% WARNING  !!! en cours , cas d'aretes pendantes"));
    if (mode != 3) {
      // This road records no pieces of floating edges: the split leaves
      // the list as it is, then the insertion keeps every required edge.
      tttr4a(k, nf - nreq, EDGE, nreq, nullptr, nullptr, 0);
      if (!flagged()) insert_field_points(EDGE);
      release("EDGE");
      if (flagged()) return Exit::error;
      return quality_pass();
    }
  } else {
    kind = 5;
    if (mode != 3) {
      tttra4();
      if (flagged()) return Exit::error;
      return quality_pass();
    }
  }
  // Mode 3: the field-point arrays go unused.
  for (const char *name : {"COLO", "TETE", "LINK", "CODS", "CODE", "EDGE"}) release(name);
  double threshold = qworst;
  tet_purge_deleted_elements(k, TDEP, elems, neigh, nullptr, nt, coords, nullptr, nv, threshold);
  if (r.m_utvor4.LERROR) {
    kind = 3;  // nothing left inside: an error the printer tells as one
    return Exit::error;
  }
  return final_compaction();
}

// Rounds of edge-shell re-triangulation (cocolp) over the listed bad
// elements, each element through the slot after the list, whose rest holds
// the balls and shells cocolp walks; only the points the run added move.
// Ends after a round that changed nothing, a raised flag, or ROUNDS.
// True when some round changed the mesh.
bool Driver::repair_rounds(kint rounds, kint &nlist, kint &nnull, kint &nneg) {
  wolqua(k, elems, nt, coords, TNEW, nlist, nnull, nneg);
  bool any = false;
  for (kint pass = 1;; ++pass) {
    if (r.m_utvor1.IMPRE < 0 && nneg > 0)
      trace(KernelLine().text(" avant cocolp de apres pts internes ").integer(nlist));
    if (nneg == 0 && nnull == 0) break;
    r.m_utvor4.LERROR = false;
    bool changed = false;
    const kint room = nt_max + 1 - nlist, movable = nv_fix + 1;
    std::fill(TDET, TDET + nt_max + 1, 0);
    kint stamp = 0;
    for (kint i = 1; i <= nlist && !flagged(); ++i) {
      kint *slot = TNEW + nlist;
      slot[0] = TNEW[i - 1];
      kint n = 1, status = 0, did = 0;
      cocolp(k, elems, neigh, nt_max, nt, slot, n, TCAR, TCA2, nullptr, nullptr, TCFC, TCF4, nullptr,
             r.m_farski.NNP3, movable, coords, TDEP, room, TDET, stamp, nv, status, did);
      changed = changed || did != 0;
    }
    any = any || changed;
    const bool stopped = flagged();
    wolqua(k, elems, nt, coords, TNEW, nlist, nnull, nneg);
    if (stopped || !changed || pass >= rounds) break;
  }
  return any;
}

// The repair of the recovery's small, flat and inverted elements before
// the field points, up to 31 rounds. In each of the first 17 the listed
// elements go to cocolp, walked forwards or backwards; a round that changed
// the mesh reverses the walk, lists again the elements made since (the
// others still carry -367) and starts the next round. Otherwise the listed
// elements' vertices are smoothed (kokolp), then every point the recovery
// added gets edge removals around it, from the seventh round also a move
// in its ball. The rounds end with an empty list, or when the point rounds
// changed something after the fifth.
void Driver::field_repair_rounds(kint &nlist, kint &nnull, kint &nneg) {
  for (kint e = 1; e <= nt; ++e) TTRA[e] = kUnchanged;
  wolqua(k, elems, nt, coords, TNEW, nlist, nnull, nneg);
  if (nlist == 0) return;
  trace(KernelLine().text(" au depart, still  ").integer(nlist).integer(nnull).integer(nneg).text(
      " small, nul and negative tets ").integer(nt));
  const kint movable = nv_fix + 1, first = r.m_areski.NNP2 / 2 + 1;
  r.m_areski.NP2S2 = r.m_areski.NNP2 / 2;
  std::fill(TDET, TDET + nt_max + 1, 0);
  kint stamp = 0, direction = 1, shell_rounds = 0;
  // Each listed element through the slot after the list.
  const auto each_listed = [&](auto &&treat) {
    bool changed = false;
    for (kint i = 0; i < nlist && !flagged(); ++i) {
      kint *slot = TNEW + nlist;
      slot[0] = TNEW[direction == 1 ? i : nlist - 1 - i];
      changed = treat(slot, nt_max + 1 - nlist) || changed;
    }
    return changed;
  };
  const auto relist = [&] {
    kint negative = 0;
    wolqum(k, elems, nt, coords, TNEW, nlist, nnull, negative, TTRA, kUnchanged);
  };
  for (kint round = 1; round <= kFieldRepairRounds && !flagged(); ++round) {
    if (shell_rounds < kShellRounds) {
      ++shell_rounds;
      const bool changed = each_listed([&](kint *slot, kint room) {
        kint n = 1, status = 0, did = 0;
        cocolp(k, elems, neigh, nt_max, nt, slot, n, TCAR, TCA2, nullptr, nullptr, TCFC, TCF4, nullptr,
               r.m_farski.NNP3, movable, coords, TDEP, room, TDET, stamp, nv, status, did);
        return did != 0;
      });
      if (flagged()) return;
      if (changed) {
        direction = -direction;
        relist();
        if (nlist == 0) return;
        continue;
      }
      const bool smoothed = each_listed([&](kint *slot, kint room) {
        kint n = 1, moved = 0;
        kokolp(k, elems, neigh, nullptr, nullptr, slot, n, movable, coords, TDEP, room, TDET, stamp, nullptr, moved);
        return moved != 0;
      });
      if (flagged()) return;
      if (smoothed) relist();
    }
    bool points = false;
    kint *ball = TNEW + nlist;
    const kint room = nt_max + 1 - nlist;
    // Every point's element, live and holding it, for the walks.
    std::fill(TDEP, TDEP + nv_max, 0);
    tet_build_vertex_to_tetra(k, elems, nt, TDEP, nv_max);
    for (kint j = 0; j <= nv - first && !flagged(); ++j) {
      const kint v = direction == 1 ? first + j : nv - j;
      const kint e = TDEP[v - 1];
      if (e < 1 || e > nt || elems[4 * (e - 1)] <= 0) continue;
      kint removed = 0;
      tet_remove_edges_around_vertex(k, v, removed, kPointShellRemovals, TCAR, TCA2, elems, neigh, nt_max, nt,
                                     coords, TDEP, TDET, stamp);
      points = points || removed > 0;
      if (round < 7 || TDEP[v - 1] < 1) continue;
      kint n = 0, moved = 0;
      boulem(k, elems, neigh, v, TDEP[v - 1], ball, n, room, TDET, stamp);
      tet_point_move_pass(k, v, ball, n, elems, coords, moved);
      points = points || moved != 0;
    }
    if (flagged()) return;
    wolqua(k, elems, nt, coords, TNEW, nlist, nnull, nneg);
    if (nlist == 0 || (points && round > 5)) return;
  }
}

// The points the recovery left inside the volume, each collapsed onto a
// neighbour where every element of its ball that does not hold the
// neighbour keeps its orientation, exactly, with the neighbour in the
// point's place, none of them nearly flat: the ball is then star-shaped
// from the neighbour, so its
// border, and with it every boundary face, stays as it was. The neighbour
// taken is the one whose new elements' worst shape is best. The elements
// along the collapsed edge become holes; the point loses every element
// (remove_lost_points takes its number). Returns the points collapsed.
kint Driver::collapse_steiner_points() {
  constexpr double kFlatShape = 1e-6;
  const kint first = std::max(nv_fix, box_last) + 1;
  if (nv < first) return 0;
  const auto point = [&](kint v) { return coords + 3 * (v - 1); };
  const auto live = [&](kint e) { return elems[4 * (e - 1)] > 0; };
  // The balls of the added points, kept up to date as points go.
  std::vector<std::vector<kint>> balls(static_cast<std::size_t>(nv - first + 1));
  for (kint e = 1; e <= nt; ++e) {
    const kint *row = elems + 4 * (e - 1);
    if (row[0] == 0) continue;
    for (int j = 0; j < 4; ++j) {
      const kint v = std::llabs(row[j]);
      if (v >= first && v <= nv) balls[static_cast<std::size_t>(v - first)].push_back(e);
    }
  }
  const auto holds = [&](kint e, kint v) {
    const kint *row = elems + 4 * (e - 1);
    return row[0] != 0 && (std::llabs(row[0]) == v || row[1] == v || row[2] == v || row[3] == v);
  };
  const auto sign = [&](const kint *row) {
    return qv::orient3d_sign(point(row[0]), point(row[1]), point(row[2]), point(row[3]));
  };
  // A shape measure of 1 for the regular element, 0 for a flat one.
  const auto shape = [&](const kint *row) {
    const double *x[4] = {point(row[0]), point(row[1]), point(row[2]), point(row[3])};
    double u[3][3], l2 = 0;
    for (int a = 0; a < 3; ++a)
      for (int d = 0; d < 3; ++d) u[a][d] = x[a + 1][d] - x[0][d];
    for (int a = 0; a < 4; ++a)
      for (int b = a + 1; b < 4; ++b)
        for (int d = 0; d < 3; ++d) l2 += (x[a][d] - x[b][d]) * (x[a][d] - x[b][d]);
    const double v6 = std::abs(u[0][0] * (u[1][1] * u[2][2] - u[1][2] * u[2][1]) -
                               u[0][1] * (u[1][0] * u[2][2] - u[1][2] * u[2][0]) +
                               u[0][2] * (u[1][0] * u[2][1] - u[1][1] * u[2][0]));
    return l2 > 0 ? 6 * std::sqrt(2.0) * v6 / std::pow(l2 / 6, 1.5) / 6 : 0.0;
  };
  kint collapsed = 0;
  std::vector<kint> ball;
  for (kint p = first; p <= nv; ++p) {
    ball.clear();
    for (kint e : balls[static_cast<std::size_t>(p - first)])
      if (holds(e, p) && std::find(ball.begin(), ball.end(), e) == ball.end()) ball.push_back(e);
    if (ball.size() < 4) continue;
    // Inside the volume only: no flagged element around it.
    if (!std::all_of(ball.begin(), ball.end(), live)) continue;
    std::vector<kint> around;
    for (kint e : ball)
      for (int j = 0; j < 4; ++j) {
        const kint v = elems[4 * (e - 1) + j];
        if (v != p && std::find(around.begin(), around.end(), v) == around.end()) around.push_back(v);
      }
    kint best = 0;
    double best_shape = 0;
    for (kint q : around) {
      double worst = 1;
      bool ok = true;
      for (kint e : ball) {
        const kint *row = elems + 4 * (e - 1);
        if (row[0] == q || row[1] == q || row[2] == q || row[3] == q) continue;
        kint moved[4] = {row[0], row[1], row[2], row[3]};
        for (kint &v : moved)
          if (v == p) v = q;
        const int was = sign(row), now = sign(moved);
        // Well clear of flat too: the element checks measure in rounded
        // arithmetic.
        const double measure = shape(moved);
        if (was == 0 || now != was || !(measure > kFlatShape)) {
          ok = false;
          break;
        }
        worst = std::min(worst, measure);
      }
      if (ok && worst > best_shape) best = q, best_shape = worst;
    }
    if (best == 0) continue;
    const kint q = best;
    const auto slot_of = [&](kint e, kint v) {
      const kint *row = elems + 4 * (e - 1);
      for (int j = 0; j < 4; ++j)
        if (row[j] == v) return j;
      return -1;
    };
    // Links first: a face of a kept element on an element of the edge
    // goes to what that element had across its face opposite p.
    for (kint e : ball) {
      if (slot_of(e, q) >= 0) continue;
      const int sp = slot_of(e, p);
      for (int s = 0; s < 4; ++s) {
        if (s == sp) continue;
        const kint f = neigh[4 * (e - 1) + s];
        if (f < 1 || slot_of(f, q) < 0 || slot_of(f, p) < 0) continue;
        const kint g = neigh[4 * (f - 1) + slot_of(f, p)];
        neigh[4 * (e - 1) + s] = g;
        if (g >= 1)
          for (int t = 0; t < 4; ++t)
            if (neigh[4 * (g - 1) + t] == f) neigh[4 * (g - 1) + t] = e;
      }
    }
    std::vector<kint> &qball = balls[static_cast<std::size_t>(q >= first ? q - first : 0)];
    for (kint e : ball) {
      kint *row = elems + 4 * (e - 1);
      if (slot_of(e, q) >= 0) {
        std::fill(row, row + 4, 0);
        std::fill(neigh + 4 * (e - 1), neigh + 4 * e, 0);
        continue;
      }
      row[slot_of(e, p)] = q;
      if (q >= first) qball.push_back(e);
    }
    ++collapsed;
  }
  return collapsed;
}

// The points the recovery added that lost every element: the last point
// takes the place of each (its number moves down), then nv drops. The new
// numbers are written in one sweep over every element, the flagged outer
// ones included (their first vertex negated), so that no element keeps a
// number above nv.
void Driver::remove_lost_points() {
  std::fill(TDEP, TDEP + nv_max, 0);
  kint unused = 0;
  tet_build_vertex_to_tetra(k, elems, nt, TDEP, unused);
  std::vector<char> used(static_cast<std::size_t>(nv) + 1, 0);
  for (kint e = 1; e <= nt; ++e) {
    const kint *row = elems + 4 * (e - 1);
    if (row[0] == 0) continue;
    for (int j = 0; j < 4; ++j) used[static_cast<std::size_t>(std::llabs(row[j]))] = 1;
  }
  const auto lost = [&](kint p) {
    const kint e = TDEP[p - 1];
    return e < 1 || e > nt || elems[4 * (e - 1)] <= 0;
  };
  // A point some element still names keeps a number.
  const auto gone = [&](kint p) { return lost(p) && !used[static_cast<std::size_t>(p)]; };
  // renumbered: by original number, the number it ends with; origin: by
  // number, the original point now there (a moved point may move again).
  std::vector<kint> renumbered(static_cast<std::size_t>(nv) + 1, 0), origin(static_cast<std::size_t>(nv) + 1);
  for (kint p = 0; p <= nv; ++p) origin[static_cast<std::size_t>(p)] = p;
  kint last = nv, kept = 0;
  const kint first = r.m_areski.NNP2 / 2 + 1;
  for (kint p = nv; p >= first; --p) {
    if (!gone(p)) {
      ++kept;
      continue;
    }
    while (last > p && gone(last)) --last;
    if (last == p) {
      --last;
      continue;
    }
    if (last < p) continue;
    renumbered[static_cast<std::size_t>(origin[static_cast<std::size_t>(last)])] = p;
    origin[static_cast<std::size_t>(p)] = origin[static_cast<std::size_t>(last)];
    std::copy(coords + 3 * (last - 1), coords + 3 * last, coords + 3 * (p - 1));
    sizes[p - 1] = sizes[last - 1];
    used[static_cast<std::size_t>(p)] = 1;
    used[static_cast<std::size_t>(last)] = 0;
    TDEP[p - 1] = TDEP[last - 1];
    TDEP[last - 1] = 0;
    --last;
  }
  for (kint e = 1; e <= nt; ++e) {
    kint *row = elems + 4 * (e - 1);
    if (row[0] == 0) continue;
    for (int j = 0; j < 4; ++j) {
      const kint v = std::llabs(row[j]), to = v <= nv ? renumbered[static_cast<std::size_t>(v)] : 0;
      if (to != 0) row[j] = row[j] < 0 ? -to : to;
    }
  }
  while (last >= first && gone(last)) --last;
  nv = last;
  if (r.m_utvor1.IMPRE < 0) {
    r.m_utvor5.INDERR(1) = kept;
    prierr(k, 5, 5041);
  }
}

// The field points of the mode: the recovery's bad elements repaired, its
// lost points removed, then the mode's size-driven insertion passes over
// the recovered mesh, whose boundary faces no cavity crosses. A full
// element array ends the passes with nt negated.
void Driver::tttra4() {
  clear_flags();
  r.m_utvor1.CODERR = 0;
  kint nlist = 0, nnull = 0, nneg = 0;
  tet_cpu_timer(k, 1, r.m_chrono1.CPU_TETRA4.data);
  field_repair_rounds(nlist, nnull, nneg);
  tet_cpu_timer(k, 2, r.m_chrono1.CPU_TETRA4.data);
  if (flagged()) return;
  if (r.m_utvor1.IMPRE < 0) {
    if (nlist > 0)
      trace(KernelLine().text(" a priori, still   ").integer(nlist).integer(nnull).integer(nneg).text(
          " small, nul and negative tets ").integer(nt));
    else
      trace(KernelLine().text(" a priori, ok car  ").integer(nlist).text(" small tets ").integer(nt));
  }
  remove_lost_points();
  if (flagged()) return;
  tet_compact_tetra_array_plain(k, elems, neigh, TDEP, nt);
  insert_field_points(nullptr);
}

// The field points: the mode's own passes, or with the required edges of
// EDGE kept, the default road's tetr4a.
void Driver::insert_field_points(kint *EDGE) {
  steiner_last = nv;
  // The insertion's work arrays, zero on entry.
  const kint cells = grid + 1;
  kint *ghead = nullptr, *gnext = nullptr, *ea = nullptr;
  {
    WorkArrayInfo found;
    tet_find_work_array(k, W, "TETE", found);
    ghead = W + found.address - 1;
    tet_find_work_array(k, W, "LINK", found);
    gnext = W + found.address - 1;
    tet_find_work_array(k, W, "CODE", found);
    ea = W + found.address - 1;
  }
  double *keys = reals("KEYS", nt_max + 1);
  kint *ephead = reinterpret_cast<kint *>(CODS);
  std::fill(ghead, ghead + cells * cells * cells, 0);
  std::fill(gnext, gnext + nv_max, 0);
  std::fill(ea, ea + 10 * nv_max, 0);
  std::fill(ephead, ephead + 2 * nv_max, 0);
  std::fill(keys, keys + nt_max + 1, 0.0);
  std::fill(TTRA, TTRA + nt_max + 1, 0);
  std::fill(TNEW, TNEW + nt_max + 1, 0);
  double *cent = TCEN, *rad = TCEN + 3 * nt_max;
  r.m_qhxmem.MEMTET = 0;
  kint pass = 0, proposed = 0;
  double ratio = qworst;
  const kint nv2 = r.m_areski.NNP2, nv3 = r.m_farski.NNP3, unused = 0;
  // This run never makes the second call a memory exit asks for, so the
  // insertion handles its limits in place (a cavity beyond its list cut to
  // its first part, a full array ending the passes), and removes the box.
  const auto mstop = r.m_parameters.MSTOP;
  r.m_parameters.MSTOP = 1;
  if (EDGE == nullptr) {
    // The default road's passes over the recovered mesh: the mode's own
    // (larger cavities, more faces off the empty-sphere rule) left sphere-6
    // at 22.5 degrees of 1st-percentile dihedral against 29.3, in 3.6 times
    // the time. No sphere points (the recovered mesh holds its own).
    const kint no_spheres = 1;
    tetra4(k, voffset, TCAR, TCA2, nv2, na, TCFA, TCF2, nv3, unused, TDEP, nv_fix, unused, elems, neigh, nt_max, nt,
           coords, sizes, nv_max, nv, cent, rad, TTRA, keys, TNEW, ghead, gnext, grid, ephead, ea, ea + 5 * nv_max,
           no_spheres, gradation, ratio, pass, proposed);
  } else {
    kint *work = ints("TWRK", nv_max);
    if (flagged()) {
      r.m_parameters.MSTOP = mstop;
      release("KEYS");
      return;
    }
    std::fill(work, work + nv_max, 0);
    // The points the recovery added stay where it put them.
    const kint nprec = nv;
    tetr4a(k, voffset, faces, nf, EDGE, TCAR, TCA2, nv2, 6 * nf, TCFA, TCF2, nv3, unused, TDEP, nv_fix, nprec,
           elems, neigh, nt_max, nt, coords, sizes, nv_max, nv, cent, rad, TTRA, keys, TNEW, work, ghead, gnext,
           grid, ephead, ea, ea + 5 * nv_max, ratio, pass, proposed);
    release("TWRK");
  }
  r.m_parameters.MSTOP = mstop;
  release("KEYS");
  // A full element array ends the field points there: the mesh is whole.
  if (r.m_utvor4.LPLMEM && !r.m_utvor4.LERROR) {
    r.m_utvor4.LPLMEM = false;
    r.m_qhxmem.MEMTET = 0;
    r.m_utvor1.CODERR = 4002;
    prierr(k, 4, 4002);
    r.m_utvor1.CODERR = 0;
    r.m_utvor4.LWARNI = false;
    if (nt > 0) nt = -nt;
  }
}

Exit Driver::quality_pass() {
  sub_stage(7);
  for (const char *name : {"COLO", "TETE", "LINK", "CODS", "CODE", "TTRA"}) release(name);
  TTRA = ints("TTRA", 2 * nt_max + 2);
  nt = std::abs(nt);
  if (mode == 4) {
    nt = std::abs(nt);
    return final_compaction();
  }
  const kint word = level;
  if (level == -1) level = 0;
  if (level == 0 && mode == 3) {
    nt = std::abs(nt);
    return final_compaction();
  }
  kint nlist = 0, nnull = 0, nneg = 0;
  repair_rounds(kMaxRepairPasses, nlist, nnull, nneg);
  if (nneg > 0 || nnull > 0) {
    if (r.m_utvor4.LERROR) {
      r.m_utvor1.CODERR = 9002;
      r.m_utvor5.INDERR(1) = nneg;
      prierr(k, 9, -1);
      kind = 9;
      set_kind(kBad);
      return Exit::error;
    }
  } else {
    // The input edge and face hashes (the default road's layout), the
    // element qualities in the last nt_max reals of TCEN, marks in TTRA.
    optimise(word);
    if (r.m_utvor4.LERROR) {
      set_kind(kBad);
      return Exit::error;
    }
    centre_steiner_points();
  }
  sub_stage(9);
  if (r.m_utvor1.IMPRE < 0) tet_quality_histogram_all(k, elems, nt, coords, qworst);
  return final_compaction();
}

// The default road's optimisation at the level the word stands for (-1
// light, 0 none, 1 the run's default, 2 strong, 3 heavy), then the mode's
// closing checks. The mode's own phases (edge removals around very bad
// elements, the shape-class treatment, the element-driven sweeps) left
// sphere-6 at 1.4 degrees worst and 27.4 at the 1st percentile against the
// default road's 17.8 and 29.3 over the same field points.
void Driver::optimise(kint word) {
  kint olevel = -1;
  if (word < 0)
    olevel = 1;
  else if (word == 0)
    olevel = 0;
  else if (word == 2)
    olevel = 4;
  else if (word >= 3)
    olevel = 5;
  nt = std::abs(nt);
  tet_compact_tetra_array_plain(k, elems, neigh, TDEP, nt);
  std::fill(TDEP, TDEP + nv_max, 0);
  tet_build_vertex_to_tetra(k, elems, nt, TDEP, nv_max);
  double *qual = reals("QUAL", nt_max + 1);
  if (flagged()) return;
  std::fill(TTRA, TTRA + 2 * nt_max + 2, 0);
  const kint loop = -1, run_mode = 1, linear = 0;
  double target = r.m_parameters.QUALOK;
  optim(k, olevel, loop, target, run_mode, TCAR, TCA2, r.m_areski.NNP2, na, TCFA, TCF2, r.m_farski.NNP3, nf, faces,
        faces, elems, neigh, linear, nt_max, nt, coords, sizes, nv_max, nv, nv_fix, TTRA, TDEP, qworst, qual);
  release("QUAL");
  if (r.m_utvor4.LERROR || r.m_utvor4.LPLMEM) return;
  tet_compact_tetra_array_plain(k, elems, neigh, TDEP, nt);
  kint nlist = 0, nnull = 0, nneg = 0;
  wolqua(k, elems, nt, coords, TNEW, nlist, nnull, nneg);
  if (nneg > 0) {
    r.m_utvor1.CODERR = 9002;
    r.m_utvor5.INDERR(1) = nneg;
    r.m_utvor4.LERROR = true;
  }
  if (!r.m_utvor4.LERROR) conto3(k, nt, elems, neigh);
  if (r.m_utvor4.LERROR) {
    prierr(k, 5, 0);
    r.m_utvor1.CODERR = 0;
  }
}

// The points the recovery added inside are left where their edge or face
// crossing put them, and the relocations above pull each one towards only
// a sample of its ball: each is moved once more towards the mean of its
// ball's opposite-face centroids when that lowers the ball's worst shape
// measure without closing its smallest dihedral angle.
void Driver::centre_steiner_points() {
  const kint first = nv_fix + 1, last = std::min(steiner_last, nv);
  if (last < first) return;
  std::fill(TDEP, TDEP + nv_max, 0);
  tet_build_vertex_to_tetra(k, elems, nt, TDEP, nv_max);
  std::fill(TDET, TDET + nt_max + 1, 0);
  kint stamp = 0;
  // The largest dihedral cosine of the ball: its smallest angle's.
  const auto sharpest = [&](kint n) {
    double c = -1, cosines[6];
    for (kint i = 0; i < n; ++i) {
      const kint *x = elems + 4 * (TNEW[i] - 1);
      c = std::max(c, tet_dihedral_cosines(coords + 3 * (x[0] - 1), coords + 3 * (x[1] - 1),
                                           coords + 3 * (x[2] - 1), coords + 3 * (x[3] - 1), cosines));
    }
    return c;
  };
  for (kint v = first; v <= last; ++v) {
    if (TDEP[v - 1] < 1) continue;
    kint n = 0, moved = 0;
    boulem(k, elems, neigh, v, TDEP[v - 1], TNEW, n, nt_max, TDET, stamp);
    if (n < 1) continue;
    double *x = coords + 3 * (v - 1);
    const double before = sharpest(n), at[3] = {x[0], x[1], x[2]};
    tet_smooth_point_quality(k, v, TNEW, n, elems, coords, moved);
    if (moved && sharpest(n) > before) std::copy(at, at + 3, x);
  }
}

Exit Driver::final_compaction() {
  std::fill(TDEP, TDEP + std::min(nv, nv_max), 0);
  tet_compact_tetra_neighbours(k, elems, neigh, nt);
  tet_build_vertex_to_tetra(k, elems, nt, TDEP, nv_max);
  for (const char *name : {"TCAR", "TCAC", "TCA2", "TCA4", "TCEN", "TRAY", "TNEW", "TTRA", "TDET"}) release(name);
  double *TCO1 = reals("TCO1", 3 * nv);
  kint *TPOI = ints("TPOI", nv);
  double *TPLO = reals("TPLO", nv);
  std::fill(TPOI, TPOI + nv, 0);
  if (kind_is(kNoBoxOut)) {
    if (subdomains) {
      kint *TPIL = ints("TPIL", 2 * nt_max), *TTAG = ints("TTAG", nt_max + 1);
      tet_tag_components(k, TPIL, TTAG, TDEP, elems, neigh, nt_max, nt, nv, seeds, nseedmax, voffset, TCFC, TCF4,
                         r.m_farski.NNP3, faces_kept, nsub);
      if (flagged()) {
        kind = 3;
        if (r.m_utvor1.CODERR != 3109) return Exit::error;
        kint holes = 0;
        gkshol(k, TCFC, faces_kept, voffset, holes);
        if (holes != 0) {
          r.m_utvor1.CODERR = 3209;
          prierr(k, 3, -1);
          return Exit::error;
        }
        r.m_utvor1.CODERR = 0;
        r.m_utvor4.LERROR = false;
      }
      release("TPIL");
      release("TTAG");
    } else {
      std::fill(seeds, seeds + 3, 0);
      nsub = 1;
    }
    // Every element kept must be inside: an outer one left (a stage ended
    // before removing the box) is a fault, never handed out as a mesh.
    const auto inside = [this](kint v) { return v > voffset && v <= nv; };
    for (kint e = 1; e <= nt; ++e) {
      const kint *row = elems + 4 * (e - 1);
      if (inside(row[0]) && inside(row[1]) && inside(row[2]) && inside(row[3])) continue;
      r.m_utvor1.CODERR = 9999;
      r.m_utvor6.NAMERR.assign("TTTRAG  ");
      r.m_utvor4.LERROR = true;
      set_kind(kBad);
      return Exit::error;
    }
    if (nf > 0) release("TCFA");
    release("TCF2");
    tetra7(k, elems, nt_max, nt, TCO1, coords, TPLO, sizes, TPOI, TDEP, nv_fix, nv_max, nv, voffset, xform);
    std::fill(TDEP, TDEP + nv_max, 0);
    tet_build_vertex_to_tetra(k, elems, nt, TDEP, nv_max);
  } else {
    tet_compact_tetra_neighbours(k, elems, neigh, nt);
    tet_prepare_failed_recovery_output(k, elems, nt_max, nt, TCO1, coords, TPLO, sizes, TPOI, nv_bli, empty, nv_fix,
                                       nv_max, nv, voffset, xform);
  }
  for (const char *name : {"TCFC", "TCF4", "TCO1", "TPLO"}) release(name);
  if (r.m_utvor1.IMPRE < 0) {
    if (r.m_utvor1.IMPREA == 5) {
      hautel(k, elems, nt, coords);
      outdie(k, elems, nt, coords);
    }
    tet_min_boundary_edge_length(k, faces, nf, coords);
    outqua(k, elems, nt, coords, qworst);
  }
  release_all();
  closing_banner();
  return Exit::end;
}

void Driver::end() {
  tet_cpu_timer(k, 2, r.m_chrono1.CPU_TETRAG.data);
  kind_out[7] = '\0';
  sub_stage(10);
}

void Driver::error_exit() {
  if (r.m_utvor1.IMPRE != 0) {
    const kint code = r.m_utvor1.CODERR;
    prierr(k, 5, 1002);
    r.m_utvor1.CODERR = code;
  }
  if (r.m_utvor4.LERROR || r.m_utvor4.LWARNI) prierr(k, kind, -1);
  end();
}

void Driver::run() {
  Exit e = entry();
  if (e == Exit::end) e = input_check();
  if (e == Exit::end) e = boundary_points();
  if (e == Exit::end && mode == 1) {
    set_kind(kBoxOut);
    if (nf > 0) {
      e = final_compaction();
    } else {
      r.m_utvor4.LERROR = true;
      release_all();
      closing_banner();
    }
  } else if (e == Exit::end) {
    e = recovery();
  }
  switch (e) {
    case Exit::now:
      return;
    case Exit::error:
      error_exit();
      return;
    case Exit::end:
      end();
      return;
  }
}

}  // namespace

void tttrag(const kint &k, kint *WORK, double *WORK_REALS, char *KIND_IN, kint &EMPTY, kint &VOFFSET,
            char *KIND_OUT, kint &NSUB, kint &MODE, kint &LEVEL, kint &STATE, kint &SUBLEVEL, double &GRADATION,
            kint *FACES, kint &NF, kint &NF_EDGES, double *COORDS, double *SIZES, kint &NV_MAX, kint *ELEMS,
            kint *NEIGH, kint &NT_MAX, kint *SEEDS, kint &NSEEDMAX, kint &NT, kint &NV, kint &GRID, kint &NV_BLI,
            kint &NV_FIX, double &QWORST) {
  Driver d{k,     tet_sd_record(k), WORK,   WORK_REALS, KIND_IN, EMPTY,  VOFFSET, KIND_OUT, NSUB,    MODE,
           LEVEL, STATE,            SUBLEVEL, GRADATION, FACES,  NF,     NF_EDGES, COORDS,  SIZES,   NV_MAX,
           ELEMS, NEIGH,            NT_MAX, SEEDS,      NSEEDMAX, NT,    NV,      GRID,     NV_BLI,  NV_FIX,
           QWORST};
  d.run();
}

}  // namespace qv::tetra
