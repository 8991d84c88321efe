/*
 * Turns a session's parameter block and array sizes into the values its kernel record holds,
 * replacing unset or out-of-range input on the way. Control runs in two strands that meet in the
 * record: sizes pass through tet_push_problem_sizes, parameters through
 * tet_transfer_run_parameters. A size push with mode 0 also puts defaults into words such as
 * PROPA, COPOID and IMPRE, so it has to precede the parameter transfer or it would wipe out the
 * transferred values. The record is found by the session's num_sd throughout.
 */
#include "tetra/src/run_parameters.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "tetra/kernel/geometry/tet_random.h"
#include "tetra/kernel/messages/interface_words.h"

namespace {

using qv::tetra::KernelRecord;
using qv::tetra::tet_sd_record;

// The kernel's error print limit: 16 by default, never above 1000.
std::int64_t error_print_limit(std::int64_t maxerrprint) {
  // The value -1 means unset. Other values lose one and are then clamped: 100 gives 99, 0 gives 0
  // and 5000 gives 1000.
  if (maxerrprint == -1) return 16;
  return std::clamp<std::int64_t>(maxerrprint - 1, 0, 1000);
}

// A size in the session's coordinates, in the kernel's (unset sizes stay -1).
double scaled_size(double size, double scale) { return size == -1.0 || scale == 0.0 ? size : size * scale; }

// Smallest n >= cbrt of the inner cell count with n^3 >= the outer count.
std::int64_t derived_grid(std::int64_t long1, std::int64_t long2, std::int64_t long3) {
  // The products are formed in double, so large grid dimensions cannot overflow a 64-bit integer.
  const double inner = static_cast<double>(long2 - 1) * static_cast<double>(long1 - 1) * static_cast<double>(long3 - 1);
  const double outer = static_cast<double>(long2 + 1) * static_cast<double>(long3 + 1) * static_cast<double>(long1 + 1);
  // The cube root is only a starting point, and the loop settles the answer exactly. With all
  // three lengths 11, inner is 1000 and outer 1728; the start is 9 or 10 depending on rounding,
  // and the loop ends at 12 because 12^3 is no longer below 1728. An empty inner grid starts from
  // 0.
  std::int64_t n = inner > 0.0 ? static_cast<std::int64_t>(std::floor(std::pow(inner, 1.0 / 3.0))) : 0;
  while (static_cast<double>(n) * static_cast<double>(n) * static_cast<double>(n) < outer) ++n;
  return n;
}

}  // namespace

int tet_transfer_parameter_words(quorvane_tetra_session_t *session) {
  const tet_param_block &p = *session->parameters;
  const std::int64_t k = session->num_sd;
  // The sizes hmin and hmax are lengths in the user's coordinates, so they take the factor
  // coef[0]; the other parameters are passed without it.
  const double scale = session->coef[0];
  tet_set_maxerrprint(k, p.max_error_count);
  tet_set_maxerrstop(k, p.max_error_count);
  tet_set_centralpoint(k, p.centralpoint);
  tet_set_hmin(k, scaled_size(p.hmin, scale));
  tet_set_hmax(k, scaled_size(p.hmax, scale));
  tet_set_maxpropa(k, p.maxpropa);
  tet_set_forcegradation(k, p.forcegradation);
  tet_set_minspeed(k, static_cast<double>(p.minspeed));
  tet_set_qualok(k, p.QualTarget);
  tet_set_sortfacets(k, p.sort_facets);
  tet_set_mstop(k, p.memory_stop);
  tet_set_olderrcodes(k, p.use_deprecated_errors);
  return 0;
}

int tet_transfer_run_parameters(quorvane_tetra_session_t *session) {
  // The parameter words go first, because tet_store_run_parameters below derives MAXERR from
  // MAXERRPRINT and may fill NPCENT from CENTRALPOINT.
  tet_transfer_parameter_words(session);
  tet_param_block &p = *session->parameters;
  // Zero or a negative gradation means the default 1.05, NaN becomes 0.8, and a positive value is
  // raised to at least 0.8: 0.5 gives 0.8 while 1.3 stays.
  double gradation = 1.05;
  if (std::isnan(p.gradation))
    gradation = 0.8;
  else if (p.gradation > 0.0)
    gradation = std::max(p.gradation, 0.8);
  const double scale = p.scale > 0.0 ? p.scale : 1.0;
  const std::int64_t noblind = p.Noblind >= 0 ? p.Noblind : 1;
  const std::int64_t verbosity = p.verbose;
  tet_store_run_parameters(session->num_sd, gradation, scale, noblind, verbosity);
  // Writing the result back is repeatable: a second transfer finds a value of at least 0.8 and
  // leaves it unchanged.
  p.gradation = gradation;
  return 0;
}

void tet_store_run_parameters(const std::int64_t &k, const double &gradation, const double &scale,
                              const std::int64_t &noblind, const std::int64_t &verbosity) {
  KernelRecord &r = tet_sd_record(k);
  // Applies the lower bound again for direct callers. Unlike the transfer above, it lets NaN
  // through to PROPA.
  if (gradation > 0.8 || std::isnan(gradation))
    kw::PROPA(r) = gradation;
  else
    kw::PROPA(r) = gradation > 0.0 ? 0.8 : 1.05;
  kw::NPBLIN(r) = noblind;
  kw::COPOID(r) = scale * 0.5001;
  kw::MAXERR(r) = error_print_limit(kw::MAXERRPRINT(r));
  // IMPRE keeps the sign of the verbosity and IMPREA its magnitude, so -7 is stored as -7 and 7.
  kw::IMPRE(r) = verbosity;
  kw::IMPREA(r) = std::llabs(verbosity);
  // Zero counts as unset here. A nonzero NPCENT, such as the 7501 that a mode 0 push puts in place
  // of any nonzero value, is kept.
  if (kw::NPCENT(r) == 0) kw::NPCENT(r) = kw::CENTRALPOINT(r);
}

void tet_set_core_problem_sizes(const std::int64_t &k, const std::int64_t &voffset, const std::int64_t &nv_max,
                                const std::int64_t &nt_max, std::int64_t &grid, const std::int64_t &nv2,
                                const std::int64_t &nv3, const std::int64_t &nf, const std::int64_t &ne,
                                const std::int64_t &mode) {
  KernelRecord &record = tet_sd_record(k);
  if (mode == 2) {
    auto &g = record.m_grilll;
    // The derived size can only lower the stored one: with lengths of 11 and a stored 50 the grid
    // becomes 12, but a stored 10 stays 10. No other word of the record is touched in this mode.
    g.INT64 = std::min(derived_grid(g.LONG1, g.LONG2, g.LONG3), static_cast<std::int64_t>(g.INT64));
    grid = g.INT64;
    return;
  }
  record.m_grilll.INT64 = grid;
  record.m_areski.NNP2 = nv2;
  record.m_farski.NNP3 = nv3;
  record.m_farski.NNF = nf;
  record.m_areski.NNA = ne;
  kw::PRCUBE(record) = voffset;
  kw::NFFMAX(record) = 3 * nv_max;
  kw::NPOMAX(record) = nv_max;
  kw::NELMAX(record) = nt_max;
  auto clear_search_counters = [&] {
    auto &r = record.m_resident;
    r.LOCVCOUNT = r.LACVCOUNT = r.RVFOCOUNT = r.RWFOCOUNT = 0;
    record.m_contr7.PRECIS = 0;
  };
  if (mode == 3) clear_search_counters();
  // Mode 1 ends here with the sizes stored and the run state intact, which lets arrays be resized
  // in the middle of a run.
  if (mode > 0) return;

  kw::STANDA(record) = true;
  // After a memory stop MEMAUT is left as it was; otherwise it is switched on. MESTEP restarts
  // from 0 in both cases.
  if (kw::MSTOP(record) == 1) {
    kw::MESTEP(record) = 0;
    tet_set_step(k, 0);
  } else {
    kw::MEMAUT(record) = true;
    kw::MESTEP(record) = 0;
  }
  clear_search_counters();
  kw::IMPRE(record) = kw::IMPREA(record) = 5;
  kw::NBERR(record) = kw::NBERR9(record) = kw::NBWAR(record) = 0;
  kw::COPOID(record) = 0.5001;
  kw::PROPA(record) = 1.05;
  kw::COPTIM(record) = -1;
  if (kw::NPCENT(record) != 0) kw::NPCENT(record) = 7501;
  kw::NPBLIN(record) = 1;
  // MAXERRPRINT is a parameter word that this reset leaves alone, so a limit set earlier still
  // shapes MAXERR.
  kw::MAXERR(record) = error_print_limit(kw::MAXERRPRINT(record));
  kw::PRI8R8(record) = 0.001;
  kw::IGRAND(record) = qv::tetra::kDefaultRandomModulus;
  kw::LWARNI(record) = kw::LERROR(record) = kw::LPLMEM(record) = kw::LSTOP(record) = false;
  kw::IMPRIM(record) = 6;
}

// Passes session->grid by reference, so a mode 2 push updates the session's own grid size; the
// other modes only read it.
int tet_push_problem_sizes(quorvane_tetra_session_t *session, std::int64_t mode) {
  tet_set_core_problem_sizes(session->num_sd, session->voffset, session->nv_max, session->nt_max, session->grid,
                             session->nv2, session->nv3, session->nf, session->ne, mode);
  return 0;
}

// The -1 entries are unset marks that later code recognises: error_print_limit turns -1 into 16.
// Clearing the memory stop word also undoes what an earlier session in the same slot may have
// left.
void tet_reset_parameter_words(const std::int64_t &k) {
  tet_set_maxerrprint(k, -1);
  tet_set_maxerrstop(k, -1);
  tet_set_femcut(k, 0);
  tet_set_sliver(k, 0);
  tet_set_centralpoint(k, -1);
  tet_set_hmin(k, -1.0);
  tet_set_hmax(k, -1.0);
  tet_set_maxpropa(k, -1.0);
  tet_set_forcegradation(k, 0);
  tet_set_minspeed(k, -1.0);
  tet_set_qualok(k, -1.0);
  tet_set_sortfacets(k, 0);
  tet_set_memory(k, 0);
  tet_set_mstop(k, 0);
  tet_set_olderrcodes(k, 0);
}

void tet_reset_parameter_words_of_slot(std::int64_t k) { tet_reset_parameter_words(k); }
