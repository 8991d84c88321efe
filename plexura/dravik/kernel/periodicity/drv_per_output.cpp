// The periodicity kept through the repairs, declared on the output CAD, and
// the counters of the final processing.

#include <vector>

#include "plexura/dravik/kernel/model/drv_geometry.h"
#include "plexura/dravik/kernel/periodicity/drv_periodicity.h"

namespace {

// Declares the face and curve groups that survived in the periodicity record on the output CAD,
// two members at a time, and separately reports the counters and distances gathered during
// recovery. The declaration walks the face groups first and then the curve groups through one
// shared group visitor, whose callback stops everything with its first nonzero status. The record
// is only read here, so recovery has to be finished before either entry point is called.
int trace_level(const drv_cad *cad) { return cad->session ? cad->session->tolerances.trace_level : 0; }

// The tuples of every group with two members or more, group after group in
// key-slot order, each group's in row order.
template <class Each>
int for_each_group(const drv_intmultimap *map, Each each) {
  if (!map) return 0;
  qv::key_multimap_cursor cursor;
  qv::key_multimap_cursor_start(&cursor, map);
  while (qv::key_multimap_next_key(&cursor)) {
    std::vector<const int *> members;
    while (const int *t = qv::key_multimap_next_tuple(&cursor)) members.push_back(t);
    // A group of one has no partner to be declared with.
    if (members.size() < 2) continue;
    if (const int status = each(members); status != 0) return status;
  }
  return 0;
}

}  // namespace

// Returns -1 without a CAD or an output and 0 when there is no periodicity. On a failure the
// relations already added to the output are not taken back.
int drv_periodicity_declare_output(drv_cad *cad, quorvane_cad_t *out) {
  if (!cad || !out) return -1;
  const drv_periodicity *p = cad->periodicity;
  if (!p) return 0;
  // The level is 0 without a session, so each trace test below also guards the use of session.
  const int trace = trace_level(cad);
  drv_session *session = cad->session;
  if (p->face_group_count != 0) {
    if (trace > 99) drv_send_message(session, 0, "Transcripting periodic faces informations\n");
    const int status = for_each_group(p->face_groups, [&](const std::vector<const int *> &m) {
      for (std::size_t i = 0; i < m.size(); ++i)
        for (std::size_t k = i + 1; k < m.size(); ++k) {
          const int a = *m[i], b = *m[k];
          if (const int s = quorvane_cad_add_face_periodicity(out, b, a); s != 0) return s;
          if (trace > 19) drv_send_format(session, 0, "\nfaces : %d ----> %d", b, a);
        }
      return 0;
    });
    if (status != 0) return status;
  }
  if (p->curve_group_count == 0) return 0;
  if (trace > 99) drv_send_message(session, 0, "\nTranscripting periodic edges informations\n");
  const auto point_edge = [](const drv_edge *e) { return !e || (e->flags3 & DRV_EDGE_ISOLATED_POINT) != 0; };
  return for_each_group(p->curve_groups, [&](const std::vector<const int *> &m) {
    for (std::size_t i = 0; i < m.size(); ++i)
      for (std::size_t k = i + 1; k < m.size(); ++k) {
        const int *a = m[i], *b = m[k];
        // Stored ids may have been replaced since they were recorded, so curves and end points are
        // resolved to their representatives before being declared.
        const int ca = drv_curve_rep_id(cad, a[0]), cb = drv_curve_rep_id(cad, b[0]);
        // Both signs are relative to the group, so their product is the sense of one curve against
        // the other: -1 and -1 give 1, 1 and -1 give -1.
        const int o = a[2] * b[2];
        const drv_edge *ea = drv_curve_edge(cad, ca), *eb = drv_curve_edge(cad, cb);
        if (!ea || !eb) return -1;
        const int ends_a[2] = {drv_point_rep_id(cad, ea->end_point_ids[0]), drv_point_rep_id(cad, ea->end_point_ids[1])};
        const int ends_b[2] = {drv_point_rep_id(cad, eb->end_point_ids[0]), drv_point_rep_id(cad, eb->end_point_ids[1])};
        // When either curve is an isolated point, the curve relation and the first end are
        // skipped, and only the second end below is declared.
        if (!point_edge(ea) && !point_edge(eb)) {
          int s = quorvane_cad_add_edge_periodicity(out, a[1], ca, b[1], cb, o);
          if (trace > 99) drv_send_format(session, 0, "\ncourbes : (%d, %d) --->(%d, %d)", a[1], ca, b[1], cb);
          if (s != 0) return s;
          // With o = 1 the first end of a meets the first end of b; with any other value it meets
          // the second. The choice after this block is the mirror image, so the two ends never go
          // to the same slot.
          const int pb = o == 1 ? ends_b[0] : ends_b[1];
          s = quorvane_cad_add_point_periodicity(out, ca, ends_a[0], cb, pb);
          if (trace > 99) drv_send_format(session, 0, "\npoints  : (%d, %d) ->(%d, %d)\n", ends_a[0], ca, pb, cb);
          if (s != 0) return s;
        }
        const int pb = o == 1 ? ends_b[1] : ends_b[0];
        const int s = quorvane_cad_add_point_periodicity(out, ca, ends_a[1], cb, pb);
        if (trace > 99) drv_send_format(session, 0, "          (%d, %d) ->(%d, %d)\n", ends_a[1], ca, pb, cb);
        if (s != 0) return s;
      }
    return 0;
  });
}

void drv_periodicity_report(drv_cad *cad) {
  if (!cad || !cad->periodicity || !cad->session) return;
  const drv_periodicity *p = cad->periodicity;
  drv_session *session = cad->session;
  const bool text = trace_level(cad) > 9, valid = session->tolerances.valid != 0;
  // One value can go out twice, as readable text above trace level 9 and as a keyed line when the
  // valid setting is on; the two switches are independent.
  const auto count = [&](const char *format, const char *key, int value) {
    if (text) drv_send_format(session, 0, format, value);
    if (valid) drv_send_format(session, 0, "VALID.Dravik.%s = %i\n", key, value);
  };
  // Failures are printed only when there are some, whereas the counters below appear even at 0.
  if (p->failed_count != 0)
    count("Number of failed periodic specifications : %i\n", "periodicity_issue.count", p->failed_count);
  count("Splits on periodic entities : %i\n", "periodicity.split_curve.count", p->split_count);
  count("Number of periodic specifications : %i\n", "periodic_specifications.count", p->association_count);
  count("Number of periodic tolerance conflicts : %i\n", "periodic_tolerance_conflicts.count",
        p->tolerance_conflict_count);
  // Associations are numbered from 1 but stored from 0; without a distance array the loop does not
  // run.
  for (int j = 1; j <= p->association_count && p->association_distances; ++j) {
    const double d = p->association_distances[j - 1];
    if (text) drv_send_format(session, 0, "association %i : distance : %e\n", j, d);
    if (valid) {
      drv_send_format(session, 0, "VALID.Dravik.%s = %i\n", "association", j);
      drv_send_format(session, 0, "VALID.Dravik.%s = %e\n", "distance", d);
    }
  }
  if (text) drv_send_format(session, 0, "Distance maximum : %e\n", p->distance_max);
  if (valid) drv_send_format(session, 0, "VALID.Dravik.%s = %e\n", "distance.max", p->distance_max);
}
