#ifndef SKV_STATS_H
#define SKV_STATS_H

// The statistics report of a message-passing run: each process summarises
// its subdomain in a fixed-size record, rank 0 gathers, prints and combines
// them. The message-passing mesh run ends with it.

#include "skarven/src/skv_subdomain.h"

struct skv_subdomain_stats {
  const skv_subdomain *subdomain;  // summarised; meaningless once sent
  double quality_max;  // largest tetrahedron aspect ratio (the worst)
  double quality_min;  // +infinity when empty
  double quality_mean, quality_variance;
  // Per subdomain the counts; combined, their means over the subdomains.
  double vertices_mean, faces_mean, tetrahedra_mean, neighbours_mean, vertex_messages_mean, face_messages_mean;
  int vertices, faces, tetrahedra, neighbours, vertex_messages, face_messages;
  // The six counts, then the vertex, triangle and tetrahedron global
  // numbers: their minima and maxima.
  int minima[9];
  int maxima[9];
  int subdomain_count;
  int worst_tetrahedron[4];
};

// An empty record, the start of a combination.
void skv_clear_stats(skv_subdomain_stats *stats);
// The record of one subdomain, through its mesh view. 0, -5 or the view's
// status.
int skv_summarise_subdomain(skv_subdomain *record, skv_subdomain_stats *stats);
// `from` merged into `into`.
void skv_combine_stats(const skv_subdomain_stats *from, skv_subdomain_stats *into);
// x a / (a - 1) for a >= 2, x below.
double skv_sample_correction(double x, int a);
// The record as "Subdomain #number stats :" lines, or number 0 as the
// combined "Global stats" block; nothing at verbose 0.
int skv_print_stats(skv_session *session, const skv_subdomain_stats *stats, int number);
// Every process summarises its subdomain; rank 0 gathers the records
// through `record_type` (the statistics record type of the run), prints
// each and their combination. Collective: every rank takes part even when
// its summary fails. 0, -1 or -5 (the same on every rank only through the
// caller's agreement); what the message callback answers is ignored.
int skv_gather_stats(skv_session *session, skv_subdomain *record, int record_type);

#endif
