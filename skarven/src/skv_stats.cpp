// Per-subdomain and global statistics.

#include "skarven/src/skv_stats.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <limits>

#include "common/support/qv_memory.h"
#include "quorvane/alloc.h"
#include "quorvane/mesh.h"
#include "quorvane/statistics.h"
#include "skarven/src/skv_results.h"
#ifdef QV_SKARVEN_MPI
#include "quorvane/mpi.h"
#endif

namespace {

// Views the six ints that start at vertices as an array, so those fields must stay adjacent and in
// the order skv_print_stats indexes them: vertices, faces, tetrahedra, neighbours, vertex
// messages, face messages. means_of relies on the same order for the doubles, and minima and
// maxima use it for entries 0 to 5.
int *counts_of(skv_subdomain_stats *s) { return &s->vertices; }
const int *counts_of(const skv_subdomain_stats *s) { return &s->vertices; }
double *means_of(skv_subdomain_stats *s) { return &s->vertices_mean; }
const double *means_of(const skv_subdomain_stats *s) { return &s->vertices_mean; }

// Only widens the bounds it is given and skips entries of zero or below: {0, 7, 3} on cleared
// bounds gives 3 and 7. A table without a positive entry leaves both bounds as they were.
void table_extent(const skv_number_table &t, int *lo, int *hi) {
  for (int i = 0; i < t.count; ++i)
    if (t.items[i] > 0) {
      *lo = std::min(*lo, t.items[i]);
      *hi = std::max(*hi, t.items[i]);
    }
}

// The mean of two means by weight, 0 when the weights sum to nothing. For example 2 with weight 1
// and 5 with weight 3 give 17 / 4 = 4.25.
double weighted(double a, double wa, double b, double wb) { return wa + wb > 0 ? (a * wa + b * wb) / (wa + wb) : 0; }

}  // namespace

void skv_clear_stats(skv_subdomain_stats *s) {
  *s = skv_subdomain_stats{};
  // Infinity here and INT_MAX below lose to any real value in a minimum, so a cleared record can
  // serve as the start of a running total.
  s->quality_min = std::numeric_limits<double>::infinity();
  for (int &m : s->minima) m = INT_MAX;
}

// On failure the status comes back with s only partly filled, so the caller must not use the
// figures then.
int skv_summarise_subdomain(skv_subdomain *record, skv_subdomain_stats *s) {
  skv_clear_stats(s);
  s->subdomain = record;
  s->subdomain_count = 1;
  quorvane_mesh_t *view = nullptr;
  int status = skv_make_mesh_view(record, &view);
  if (status != 0) return status;
  status = quorvane_mesh_get_vertex_count(view, &s->vertices);
  if (status == 0) status = quorvane_mesh_get_triangle_count(view, &s->faces);
  if (status == 0) status = quorvane_mesh_get_tetrahedron_count(view, &s->tetrahedra);
  double sum = 0, mean = 0, m2 = 0;
  int worst = 0;
  for (int i = 1; status == 0 && i <= s->tetrahedra; ++i) {
    double q = 0;
    status = quorvane_mesh_get_tetrahedron_aspect_ratio(view, i, &q);
    if (status != 0) break;
    // The strict comparison keeps the first of equally bad tetrahedra; worst stays 0, which is no
    // valid number here, when none exceeds the starting maximum.
    if (q > s->quality_max) {
      s->quality_max = q;
      worst = i;
    }
    s->quality_min = std::min(s->quality_min, q);
    sum += q;
    // Welford's running variance.
    const double d = q - mean;
    // Ratios 1 and 3 move the mean from 1 to 2 and bring m2 to 2 * (3 - 2) = 2, a variance of 2 /
    // 2 = 1. The line below needs both the old mean (in d) and the new one.
    mean += d / i;
    m2 += d * (q - mean);
  }
  if (status == 0 && worst > 0) status = quorvane_mesh_get_tetrahedron_vertices(view, worst, s->worst_tetrahedron);
  // Runs before the status is tested, so a failed query in the loop does not leave the view
  // behind.
  skv_delete_mesh_view(record, view);
  if (status != 0) return status;
  // Without tetrahedra there is nothing to divide by, and quality_min stays at infinity.
  if (s->tetrahedra > 0) {
    s->quality_mean = sum / s->tetrahedra;
    s->quality_variance = m2 / s->tetrahedra;
  }
  // For a single subdomain the mean, minimum and maximum of a count are the count itself;
  // skv_combine_stats spreads them later.
  for (int k = 0; k < 6; ++k) {
    means_of(s)[k] = counts_of(s)[k];
    s->minima[k] = s->maxima[k] = counts_of(s)[k];
  }
  // Entries 6 to 8 hold the range of global numbers, not of counts; the global report prints their
  // maxima as the mesh totals.
  table_extent(record->vertex_global, &s->minima[6], &s->maxima[6]);
  table_extent(record->face_global, &s->minima[7], &s->maxima[7]);
  table_extent(record->tetra_global, &s->minima[8], &s->maxima[8]);
  return 0;
}

// Folds a into b. The order matters: the worst tetrahedron is chosen before quality_max is
// overwritten, and the weighted means are taken before the tetrahedron and subdomain counts that
// weight them are summed.
void skv_combine_stats(const skv_subdomain_stats *a, skv_subdomain_stats *b) {
  if (a->quality_max > b->quality_max) std::copy(a->worst_tetrahedron, a->worst_tetrahedron + 4, b->worst_tetrahedron);
  const double ta = a->tetrahedra, tb = b->tetrahedra;
  b->quality_mean = weighted(a->quality_mean, ta, b->quality_mean, tb);
  b->quality_variance = weighted(a->quality_variance, ta, b->quality_variance, tb);
  // Weighted by subdomains, not by elements: a count of 100 joined to a mean of 40 over three
  // subdomains gives (100 + 120) / 4 = 55.
  for (int k = 0; k < 6; ++k)
    means_of(b)[k] = weighted(means_of(a)[k], a->subdomain_count, means_of(b)[k], b->subdomain_count);
  for (int k = 0; k < 6; ++k) counts_of(b)[k] += counts_of(a)[k];
  b->quality_min = std::min(a->quality_min, b->quality_min);
  b->quality_max = std::max(a->quality_max, b->quality_max);
  for (int k = 0; k < 9; ++k) {
    b->minima[k] = std::min(a->minima[k], b->minima[k]);
    b->maxima[k] = std::max(a->maxima[k], b->maxima[k]);
  }
  b->subdomain_count += a->subdomain_count;
}

// Scales by a / (a - 1), so 4 from 5 samples becomes 5; below two samples x is returned unchanged,
// which avoids a zero divisor.
double skv_sample_correction(double x, int a) { return a >= 2 ? x * a / (a - 1) : x; }

// A positive number selects the report of one subdomain, anything else the global one.
int skv_print_stats(skv_session *session, const skv_subdomain_stats *s, int number) {
  if (session->verbose <= 0) return 0;
  int status = 0;
  // Keeps the first non-zero status; later lines are still sent, since the argument is evaluated
  // before the test.
  auto say = [&](int sent) {
    if (status == 0) status = sent;
  };
  auto quality = [&] {
    say(skv_messagef(session, "    min : %5.5le\n", s->quality_min));
    say(skv_messagef(session, "    max : %5.5le\n", s->quality_max));
    say(skv_messagef(session, "    avg : %5.5le\n", s->quality_mean));
    say(skv_messagef(session, "    var : %5.5le\n", s->quality_variance));
  };
  if (number > 0) {
    say(skv_messagef(session, "Subdomain #%i stats :\n", number));
    say(skv_messagef(session, "  Geometry :\n"));
    say(skv_messagef(session, "    vertices   : %i\n", s->vertices));
    say(skv_messagef(session, "    faces      : %i\n", s->faces));
    say(skv_messagef(session, "    tetrahedra : %i\n", s->tetrahedra));
    say(skv_messagef(session, "  Quality :\n"));
    quality();
    say(skv_messagef(session, "  Connectivty :\n"));
    say(skv_messagef(session, "    number of neighbours      : %i\n", s->neighbours));
    say(skv_messagef(session, "    number of vertex messages : %i\n", s->vertex_messages));
    say(skv_messagef(session, "    number of faces messages  : %i\n", s->face_messages));
    return status;
  }
  say(skv_messagef(session, "Global stats (%i subdomains) :\n", s->subdomain_count));
  say(skv_messagef(session, "  Global geometry :\n"));
  say(skv_messagef(session, "  vertices   : %i\n", s->maxima[6]));
  say(skv_messagef(session, "  faces      : %i\n", s->maxima[7]));
  say(skv_messagef(session, "  tetrahedrag: %i\n", s->maxima[8]));
  say(skv_messagef(session, "  tetrahedra : %i\n", s->tetrahedra));
  say(skv_messagef(session, "  Global quality :\n"));
  quality();
  say(skv_messagef(session, "  Global connectivty :\n"));
  say(skv_messagef(session, "    total number of vertex messages : %i\n", s->vertex_messages));
  say(skv_messagef(session, "    total number of face messages   : %i\n", s->face_messages));
  auto range = [&](const char *name, int k) {
    say(skv_messagef(session, "    %-16s (min, avg, max) : (%i, %.1f, %i)\n", name, s->minima[k], means_of(s)[k],
                     s->maxima[k]));
  };
  range("neighbours", 3);
  range("vertex messages", 4);
  range("face messages", 5);
  say(skv_messagef(session, "  Repartition :\n"));
  range("vertices", 0);
  range("faces", 1);
  range("tetrahedra", 2);
  // Over the tetrahedron counts: the farther extreme from the mean in per
  // cent of the mean, and the spread in per cent of the smallest.
  const double mean = s->tetrahedra_mean, lo = s->minima[2], hi = s->maxima[2];
  // With a mean of 100 and extremes 80 and 130 this gives 30, and the spread below 50 / 80 = 62.5
  // per cent. A zero mean or smallest count yields 0 instead of a division by zero.
  const double from_mean = mean > 0 ? std::max(std::fabs(lo - mean), std::fabs(hi - mean)) / mean * 100 : 0;
  const double spread = lo > 0 ? std::fabs(hi - lo) / lo * 100 : 0;
  say(skv_messagef(session, "    deviation (avg, minmax) :  %5.1le%% %5.1le%%\n", from_mean, spread));
  return status;
}

#ifdef QV_SKARVEN_MPI

// Each rank has to make this call, even with a null record: an early return would leave the others
// waiting in the gather. Errors are therefore kept in status until the gather is done.
int skv_gather_stats(skv_session *session, skv_subdomain *record, int record_type) {
  skv_subdomain_stats mine{};
  int status = record ? skv_summarise_subdomain(record, &mine) : -1;
  mine.subdomain = nullptr;  // a zeroed double on the wire
  int rank = 0, size = 1;
  if (quorvane_mpi_rank(&rank) != 0 || quorvane_mpi_size(&size) != 0) status = -1;
  // Rank 0 always has room to receive, so that no rank waits on a gather
  // that never comes.
  skv_subdomain_stats spare{};
  skv_subdomain_stats *all = rank == 0 && size > 0 ? qv::alloc_array<skv_subdomain_stats>(size) : nullptr;
  if (rank == 0 && !all) status = -5;
  // A rank that failed still takes part, but sends a cleared record in place of half-filled
  // figures.
  if (status != 0) skv_clear_stats(&mine);
  if (quorvane_mpi_gather(&mine, 1, record_type, all ? all : &spare, all ? 1 : 0, record_type, 0) != 0) status = -1;
  else session->typed_records_sent[3] += 1;
  if (rank == 0 && all && status == 0) {
    session->typed_records_received[3] += size;
    skv_subdomain_stats total{};
    // Zero initialisation alone would not do: zeros would win the minima against positive counts.
    skv_clear_stats(&total);
    for (int r = 0; r < size; ++r) {
      // Ranks are shown from 1, as number 0 asks for the global report.
      skv_print_stats(session, &all[r], r + 1);
      skv_combine_stats(&all[r], &total);
    }
    skv_print_stats(session, &total, 0);
  }
  quorvane_free(all);
  return status;
}

#else

// Without MPI there is no gather, and the call reports failure.
int skv_gather_stats(skv_session *, skv_subdomain *, int) { return -1; }

#endif
