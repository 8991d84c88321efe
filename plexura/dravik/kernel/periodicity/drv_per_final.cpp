// The final periodicity processing: after the repairs every pairing is made
// to agree with the topology, edge pairings first, cluster by cluster, and
// each one that cannot be respected is reported.

#include <vector>

#include "plexura/dravik/kernel/periodicity/drv_per_recovery.h"
#include "common/support/qv_memory.h"
#include "quorvane/status.h"

namespace {

// Runs the last periodicity pass over the working CAD. It rebuilds the containers, maps each
// periodic input edge to a curve, then recovers the edge pairings and after them the face
// pairings. Pairings that share side nodes are taken one after the other. A pairing that cannot be
// recovered is counted and reported without stopping the others, so a zero status does not mean
// that every pairing holds; failed_count tells.
constexpr int kNoMemory = QUORVANE_STATUS_NOMEM;

// Recovers pairing i, reporting it when it fails: 0 or -5.
int treat(drv_cad *cad, drv_periodic_pairing *pairings, int i, int is_face) {
  drv_periodicity *p = cad->periodicity;
  drv_periodic_pairing &s = pairings[i];
  bool failed = true;
  // A pairing that was not accepted is reported as failed without any attempt to recover it.
  if (s.accepted) {
    const int status = drv_per_recover(cad, &s, is_face, i);
    // Recovery can fail through its status or through the shared failure field, so both are read.
    failed = status != 0 || p->failure != 0;
  }
  if (!failed) return 0;
  ++p->failed_count;
  // A missing side counts as 0, which keeps the loops below off its null pointer.
  const int n1 = s.side1 ? s.count1 : 0, n2 = s.side2 ? s.count2 : 0;
  std::vector<int> data;
  data.reserve(static_cast<std::size_t>(n1 + n2 + 3));
  // The message data is the pairing number, then each side's count and ids. Index 2 with sides
  // {11, 12} and {40} gives 3, 2, 11, 12, 1, 40.
  data.push_back(i + 1);
  data.push_back(n1);
  for (int k = 1; k <= n1 && k <= s.side1->count; ++k) data.push_back(s.side1->keys[k]);
  data.push_back(n2);
  for (int k = 1; k <= n2 && k <= s.side2->count; ++k) data.push_back(s.side2->keys[k]);
  drv_send_format_data(cad->session, is_face ? 8005 : 8006, data.data(), static_cast<int>(data.size()), nullptr, 0,
                       is_face ? "Face periodicity #%d cannot be respected\n"
                               : "Edge periodicity #%d cannot be respected\n",
                       i + 1);
  // Left set, this would make the next accepted pairing count as failed even if its recovery
  // succeeds.
  p->failure = 0;
  return 0;
}

// The pairings of one kind, a cluster of pairings sharing side nodes after
// the other: 0 or -5.
int treat_all(drv_cad *cad, drv_periodic_pairing *pairings, int n, int node_count, int is_face) {
  if (n <= 0) return 0;
  try {
    std::vector<int> work(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) work[i] = i;
    std::vector<int> pending;
    pending.reserve(static_cast<std::size_t>(node_count > 1 ? node_count : 1));
    // work holds the untreated pairings, pending the nodes still to visit. For node pairs (1,2),
    // (3,4), (2,5) the order is first, third, second: node 1 leads to 2, node 2 to 5, and only
    // then does a new cluster start at 3.
    while (!work.empty()) {
      if (pending.empty()) pending.push_back(pairings[work[0]].node1);
      const int g = pending[0];
      for (std::size_t k = 0; k < work.size();) {
        drv_periodic_pairing &s = pairings[work[k]];
        if (s.node1 != g && s.node2 != g) {
          ++k;
          continue;
        }
        if (const int status = treat(cad, pairings, work[k], is_face); status != 0) return status;
        // A node may be queued twice; the repeat visit finds no pairing left on it and only costs
        // a scan.
        if (s.node1 == g) pending.push_back(s.node2);
        if (s.node2 == g) pending.push_back(s.node1);
        // The last entry takes the treated one's place, so k is not advanced and that entry is
        // looked at next.
        work[k] = work.back();
        work.pop_back();
      }
      pending[0] = pending.back();
      pending.pop_back();
    }
  } catch (...) {
    // No exception leaves this function; one thrown while treat builds its message data also ends
    // here.
    return kNoMemory;
  }
  return 0;
}

}  // namespace

int drv_per_map_edge_curves(drv_cad *cad) {
  drv_periodicity *p = cad->periodicity;
  if (p->edge_decl_count == 0) return 0;
  drv_intmap_free(p->edge_curve_of);
  const int n = p->periodic_edge_ids && p->periodic_edge_ids->count > 0 ? p->periodic_edge_ids->count : 1;
  p->edge_curve_of = drv_intmap_new(n, n);
  if (!p->edge_curve_of) return kNoMemory;
  // The input edge id of a live use on a live face, 0 when not periodic.
  const auto periodic_id = [&](const drv_face *face, const drv_edge *e) {
    // Goes from the use's original curve to the input edge id, then asks whether that id is
    // periodic. A missing map or set gives 0.
    int id = 0;
    if (!face || (face->flags & DRV_FACE_REMOVED) || !e || e->original_curve_id == 0 || !cad->original_edge_map ||
        !drv_intmap_find(cad->original_edge_map, e->original_curve_id, &id) || !p->periodic_edge_ids ||
        !drv_intset_find(p->periodic_edge_ids, id))
      return 0;
    return id;
  };
  // Drops the half-filled map so that later steps cannot take it for a complete one.
  const auto fail = [&] {
    drv_intmap_free(p->edge_curve_of);
    p->edge_curve_of = nullptr;
    return kNoMemory;
  };
  for (int f = 0; f < cad->face_count; ++f) {
    const drv_face *face = drv_cad_face(cad, f);
    for (int u = 0; face && u < face->edge_use_count; ++u)
      if (const int id = periodic_id(face, drv_face_edge(face, u)); id != 0)
        if (drv_intmap_set(p->edge_curve_of, id, drv_face_edge(face, u)->curve_id) == 0) return fail();
  }
  // An input edge the repairs cut in pieces: every live piece is listed
  // under the curve the map names, so that the whole edge takes part.
  for (int f = 0; p->curve_links_final && f < cad->face_count; ++f) {
    const drv_face *face = drv_cad_face(cad, f);
    for (int u = 0; face && u < face->edge_use_count; ++u) {
      const drv_edge *e = drv_face_edge(face, u);
      const int id = periodic_id(face, e);
      int k = 0;
      if (id == 0 || (e->flags1 & DRV_EDGE_REMOVED) || !drv_intmap_find(p->edge_curve_of, id, &k)) continue;
      // Needs the finished map of the first loop. If input edge 7 now lies on curves 31 and 45 and
      // the map names 45, both are listed under 45.
      if (drv_intmultimap_insert(p->curve_links_final, k, e->curve_id) == 0) return fail();
    }
  }
  return 0;
}

// The node count passed on only reserves queue space; it does not limit the nodes visited.
int drv_per_treat_edge_specs(drv_cad *cad) {
  drv_periodicity *p = cad->periodicity;
  return treat_all(cad, p->edge_pairings, p->edge_pairing_count, p->edge_node_count, 0);
}

int drv_per_treat_face_specs(drv_cad *cad) {
  drv_periodicity *p = cad->periodicity;
  return treat_all(cad, p->face_pairings, p->face_pairing_count, p->face_node_count, 1);
}

int drv_per_process_final(drv_cad *cad) {
  if (!cad || !cad->periodicity) return -1;
  drv_periodicity *p = cad->periodicity;
  p->curve_group_count = p->face_group_count = 0;
  p->failure = p->failed_count = 0;
  p->mode = 1;
  p->history_limit = 10;
  // Must come before the containers are built, because building overwrites their pointers.
  drv_periodicity_clear_work(cad);
  if (const int status = drv_per_containers_init(cad, 1); status != 0) return status;
  if (p->edge_pairing_count > 0 || p->face_pairing_count > 0) {
    // Comes after the containers, since it fills curve_links_final, and before the pairings are
    // recovered.
    if (const int status = drv_per_map_edge_curves(cad); status != 0) return status;
    if (p->edge_pairing_count > 0)
      if (const int status = drv_per_treat_edge_specs(cad); status != 0) return status;
    if (p->face_pairing_count > 0)
      if (const int status = drv_per_treat_face_specs(cad); status != 0) return status;
  }
  // Reached even without pairings, but not when an earlier step returned a status.
  drv_periodicity_report(cad);
  return 0;
}
