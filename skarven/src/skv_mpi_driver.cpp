// The message-passing driver. Only libqv-skarven_mpi holds it: the threads
// build never links the glue.

#include "skarven/src/skv_mpi_driver.h"

#ifdef QV_SKARVEN_MPI

#include <climits>
#include <cstring>

#include "common/support/qv_memory.h"
#include "quorvane/alloc.h"
#include "quorvane/mpi.h"
#include "skarven/src/skv_merge.h"
#include "skarven/src/skv_mpi_plan.h"
#include "skarven/src/skv_mpi_transfer.h"
#include "skarven/src/skv_phases.h"
#include "skarven/src/skv_stats.h"
#include "skarven/src/skv_threads.h"

namespace {

// The glue's type codes and its one reduction, the maximum.
constexpr int kInt = 1, kDouble = 4, kMaximum = 1;
// Message tags (a subdomain's, 2, is the transfer's): a merge piece, the
// input tags' counts and the vertex, edge and triangle tags, the input's
// coordinates.
constexpr int kTagMerge = 9, kTagTagCounts = 16, kTagInputCoordinates = 17;
constexpr int kTagOfKind[3] = {13, 14, 15};
constexpr int kMaxHandovers = 32;  // a range of 2^31 ids bisects 31 times

struct mpi_run {
  skv_session *session;
  int rank = 0, size = 1;
  skv_mpi_types types{};
  skv_subdomain *record = nullptr;

  ~mpi_run() {
    skv_subdomain_delete(record);
    skv_mpi_free_types(&types);
  }

  bool say(int above) const { return session->verbose > above; }

  // Every rank's status folded into one: 0 when all succeeded.
  int agree(int status) {
    int failed = status != 0 ? 1 : 0, any = 1;
    if (quorvane_mpi_allreduce(&failed, &any, 1, kInt, kMaximum) != 0) return -1;
    return any == 0 ? 0 : status != 0 ? status : -1;
  }

  void progress(double percent) {
    if (rank == 0) skv_report_progress(session, percent);
  }

  // The first subdomain (rank 0) or the one handed over, bisected down to
  // one id; each upper half goes to its rank. A failure still reaches every
  // rank still waiting for a half of this one.
  int split_down() {
    int first = 0, last = 0;
    skv_mpi_process_range(rank, size, &first, &last);
    skv_mpi_handover plan[kMaxHandovers];
    const int handovers = skv_mpi_plan_handovers(first, last, plan, kMaxHandovers);
    const int levels = skv_mpi_level_count(size);
    const int level = skv_mpi_process_range(rank, size, nullptr, nullptr);
    int status = 0;
    if (rank == 0) status = session->input_mesh ? skv_subdomain_from_input(session, &record) : -1;
    if (say(9)) skv_messagef(session, "subdomain recursive level %ld %ld \n", long{level}, long{levels});
    if (rank != 0 && status == 0) status = skv_mpi_receive_subdomain(session, &types, &record);
    if (status == 0 && (record->first != first || record->last != last)) status = -1;
    if (status == 0 && say(2)) skv_message(session, 0, "Main MPI loop\n");
    int sent = 0;
    for (; status == 0 && sent < handovers; ++sent) {
      if (say(9)) skv_message(session, 0, " Splitting...\n");
      skv_subdomain *halves[2] = {nullptr, nullptr};
      status = skv_split_subdomain(record, &halves[0], &halves[1]);
      if (status == 0 && (!halves[1] || halves[1]->first - 1 != plan[sent].rank)) status = -1;
      skv_subdomain_message m{};
      if (status == 0) status = skv_pack_subdomain(halves[1], &m);
      if (status == 0) status = skv_mpi_send_subdomain(session, &types, &m, plan[sent].rank);
      skv_free_transfer_blocks(&m);
      skv_subdomain_delete(halves[1]);
      if (status != 0) {
        skv_subdomain_delete(halves[0]);
        break;
      }
      skv_subdomain_delete(record);
      record = halves[0];
      if (rank == 0) progress(skv_mpi_split_progress(sent + 1, levels));
    }
    if (status == 0 && say(2)) skv_message(session, 0, "End of main MPI loop\n");
    if (status == 0) progress(20);  // a lone process splits nothing
    for (int i = sent; status != 0 && i < handovers && i < kMaxHandovers; ++i) {
      skv_subdomain_message m{};
      skv_failure_message(&m, status);
      skv_mpi_send_subdomain(session, &types, &m, plan[i].rank);
    }
    return status;
  }

  // Counts of every rank, then their concatenation in rank order.
  int gather_ints(const int *items, int count, int **all, int *total, int **counts_out = nullptr) {
    *all = nullptr;
    *total = 0;
    int *counts = qv::alloc_array<int>(size);
    int *displacements = qv::alloc_array<int>(size);
    int status = counts && displacements ? 0 : -5;
    if (status == 0 && quorvane_mpi_allgather(&count, 1, kInt, counts, 1, kInt) != 0) status = -1;
    long long sum = 0;
    for (int r = 0; status == 0 && r < size; ++r) {
      if (counts[r] < 0) status = -1;
      displacements[r] = static_cast<int>(sum);
      sum += counts[r];
      if (sum > INT_MAX) status = -1;
    }
    if (status == 0) {
      *all = qv::alloc_array<int>(sum > 0 ? sum : 1);
      if (!*all) status = -5;
    }
    // Every rank reached this point: a failure below is everyone's.
    if (status == 0 && quorvane_mpi_allgatherv(const_cast<int *>(items), count, kInt, *all, counts, displacements,
                                               kInt) != 0)
      status = -1;
    if (status == 0) *total = static_cast<int>(sum);
    if (status == 0 && counts_out) {
      *counts_out = counts;
      counts = nullptr;
    }
    quorvane_free(counts);
    quorvane_free(displacements);
    if (status != 0) {
      quorvane_free(*all);
      *all = nullptr;
    }
    return status;
  }

  // The region classes from every rank's regions and open faces.
  int exchange_interfaces() {
    qv::int_array *keys = qv::int_array_new(1111);
    qv::int_array *faces = qv::int_array_new(1111);
    qv::int_array *seeds = qv::int_array_new(111);
    int status = keys && faces && seeds ? 0 : -5;
    // The seed records are rank 0's, which read the input: every rank
    // takes them.
    if (status == 0 && rank == 0) status = skv_seed_records(session, seeds);
    status = agree(status);
    if (status == 0) {
      int *all = nullptr, total = 0;
      status = gather_ints(seeds->items, seeds->count, &all, &total);
      seeds->count = 0;
      for (int i = 0; i < total && status == 0; ++i)
        if (qv::int_array_push(seeds, all[i]) == 0) status = -5;
      quorvane_free(all);
      status = agree(status);
    }
    if (status == 0) status = skv_collect_regions(record, seeds, keys, faces);
    status = agree(status);
    qv::int_array *lists[2] = {nullptr, nullptr};
    for (int k = 0; k < 2 && status == 0; ++k) {
      const qv::int_array *mine = k == 0 ? keys : faces;
      int *all = nullptr, total = 0;
      status = gather_ints(mine->items, mine->count, &all, &total);
      if (status == 0) {
        lists[k] = qv::int_array_new(total + 1);
        if (lists[k]) {
          std::memcpy(lists[k]->items, all, sizeof(int) * static_cast<std::size_t>(total));
          lists[k]->count = total;
        } else {
          status = -5;
        }
      }
      quorvane_free(all);
      status = agree(status);
    }
    if (keys) qv::int_array_free(keys);
    if (faces) qv::int_array_free(faces);
    qv::key_map<qv::int_key> *classes = nullptr;
    if (status == 0) status = skv_merge_region_classes(lists[0], lists[1], seeds, rank == 0 ? session : nullptr, &classes);
    if (seeds) qv::int_array_free(seeds);
    for (qv::int_array *l : lists)
      if (l) qv::int_array_free(l);
    if (status == 0) status = skv_apply_region_classes(record, classes);
    if (classes) qv::key_map_free(classes);
    return agree(status);
  }

  // An empty mesh on every rank with input triangles: nothing closed.
  int check_closed_volume() {
    int *all = nullptr, total = 0;
    int status = gather_ints(&record->kernel->nt, 1, &all, &total);
    if (status == 0) {
      long long tetrahedra = 0;
      for (int r = 0; r < total; ++r) tetrahedra += all[r];
      if (record->nf_total > 0 && tetrahedra == 0) {
        if (rank == 0) skv_message(session, -1, kSkvNoClosedVolume);
        status = -1;
      }
    }
    quorvane_free(all);
    return status;
  }

  // Provisional vertex numbers (above the input's) get final ones in rank
  // order, the same on every rank; new vertices and tetrahedra follow in
  // rank order.
  int number_globally() {
    skv_number_table &table = record->vertex_global;
    const int inputs = record->nv_total;
    int *mine = qv::alloc_array<int>(table.count > 0 ? table.count : 1);
    int n = 0, status = mine ? 0 : -5;
    for (int i = 0; status == 0 && i < table.count; ++i)
      if (table.items[i] > inputs) mine[n++] = table.items[i];
    status = agree(status);
    int *all = nullptr, total = 0;
    if (status == 0) status = gather_ints(mine, n, &all, &total);
    quorvane_free(mine);
    status = agree(status);
    if (status != 0) {
      quorvane_free(all);
      return status;
    }
    int next = inputs;
    skv_number_table *tables[1] = {&table};
    status = skv_number_provisional(all, total, inputs, tables, 1, &next);
    quorvane_free(all);
    if (status == 0) status = skv_size_number_tables(record);
    status = agree(status);
    if (status != 0) return status;
    int counts[2];
    skv_count_new_entities(record, counts);
    int *gathered = nullptr, items = 0;
    status = gather_ints(counts, 2, &gathered, &items);
    if (status == 0 && items != 2 * size) status = -1;
    if (status == 0) status = skv_number_new_entities(record->vertex_global, record->tetra_global, gathered, rank, next);
    quorvane_free(gathered);
    return agree(status);
  }

  // Rank 0 reads the input's tags and sends them; a kind whose tags are all
  // 0 travels as its flag alone.
  int distribute_tags() {
    skv_input_tags tags{};
    int status = 0;
    if (rank == 0) {
      status = skv_read_input_tags(session->input_mesh, record->nv_total, record->ne_total, record->nf_total, &tags);
      int header[7] = {status != 0 ? -1 : 0, tags.counts[0], tags.counts[1], tags.counts[2],
                       tags.nonzero[0], tags.nonzero[1], tags.nonzero[2]};
      for (int r = 1; r < size; ++r) {
        if (quorvane_mpi_send(header, 7, kInt, r, kTagTagCounts) != 0) status = -1;
        for (int k = 0; k < 3 && header[0] == 0; ++k)
          if (tags.nonzero[k] && quorvane_mpi_send(tags.items[k], tags.counts[k], kInt, r, kTagOfKind[k]) != 0)
            status = -1;
      }
    } else {
      int header[7] = {-1, 0, 0, 0, 0, 0, 0};
      if (quorvane_mpi_recv(header, 7, kInt, 0, kTagTagCounts) != 0) status = -1;
      if (status == 0 && header[0] != 0) status = -1;
      const int expected[3] = {record->nv_total, record->ne_total, record->nf_total};
      for (int k = 0; k < 3 && status == 0; ++k)
        if (header[1 + k] != expected[k] || header[4 + k] < 0 || header[4 + k] > 1) status = -1;
      for (int k = 0; k < 3 && status == 0; ++k) {
        tags.counts[k] = expected[k];
        if (!header[4 + k] || expected[k] == 0) continue;
        tags.items[k] = qv::alloc_array<int>(expected[k]);
        // The message is received whatever happens, so that the pair stays in step.
        if (!tags.items[k]) status = -5;
        else if (quorvane_mpi_recv(tags.items[k], expected[k], kInt, 0, kTagOfKind[k]) != 0) status = -1;
      }
    }
    if (status == 0) status = skv_fill_tags(record, tags);
    skv_free_input_tags(&tags);
    return agree(status);
  }

  // Rank 0 sends the input's coordinates as read: every rank's input
  // vertices take them back from the frame its kernel rounded them in.
  // Every rank has its room before any is sent, so that no send is left
  // waiting for a rank that could not receive.
  int distribute_coordinates() {
    double *xyz = nullptr;
    const int nv = record->nv_total;
    int status = nv < 1 || 3LL * nv > INT_MAX ? -1 : 0;
    if (status == 0 && rank == 0) status = skv_read_input_coordinates(session->input_mesh, nv, &xyz);
    if (status == 0 && rank != 0) {
      xyz = qv::alloc_array<double>(3LL * nv);
      if (!xyz) status = -5;
    }
    status = agree(status);
    const bool send = status == 0 && rank == 0;
    for (int r = 1; send && r < size; ++r)
      if (quorvane_mpi_send(xyz, 3 * nv, kDouble, r, kTagInputCoordinates) != 0) status = -1;
    if (status == 0 && rank != 0 && quorvane_mpi_recv(xyz, 3 * nv, kDouble, 0, kTagInputCoordinates) != 0) status = -1;
    if (status == 0) status = skv_restore_input_coordinates(record, xyz, nv);
    quorvane_free(xyz);
    return agree(status);
  }

  // Every rank's piece to rank 0, which builds the merged mesh.
  int merge() {
    skv_merge_piece piece{};
    int status = skv_make_merge_piece(record, &piece);
    status = agree(status);
    if (status != 0) return status;
    if (rank != 0) {
      int counts[4] = {piece.nv, piece.ne, piece.nf, piece.nt};
      if (quorvane_mpi_send(counts, 4, kInt, 0, kTagMerge) != 0 ||
          quorvane_mpi_send(piece.ints, static_cast<int>(skv_merge_piece_ints(piece)), kInt, 0, kTagMerge) != 0 ||
          quorvane_mpi_send(piece.reals, 3 * piece.nv, kDouble, 0, kTagMerge) != 0)
        status = -1;
      skv_free_merge_piece(&piece);
      return agree(status);
    }
    skv_merge_piece *pieces = qv::alloc_array<skv_merge_piece>(size);
    if (!pieces) status = -5;
    int held = 0;
    if (status == 0) pieces[held++] = piece;
    else skv_free_merge_piece(&piece);
    for (int r = 1; r < size && status == 0; ++r) {
      skv_merge_piece &p = pieces[held];
      p = skv_merge_piece{};
      int counts[4] = {-1, -1, -1, -1};
      if (quorvane_mpi_recv(counts, 4, kInt, r, kTagMerge) != 0) status = -1;
      for (int c : counts)
        if (c < 0) status = -1;
      if (status != 0) break;
      p.nv = counts[0];
      p.ne = counts[1];
      p.nf = counts[2];
      p.nt = counts[3];
      status = skv_alloc_merge_piece(&p);
      if (status != 0) break;
      ++held;
      if (quorvane_mpi_recv(p.ints, static_cast<int>(skv_merge_piece_ints(p)), kInt, r, kTagMerge) != 0 ||
          quorvane_mpi_recv(p.reals, 3 * p.nv, kDouble, r, kTagMerge) != 0)
        status = -1;
    }
    quorvane_mesh_t *mesh = nullptr;
    if (status == 0)
      status = skv_merge_pieces(session->context, pieces, held, record->ne_total, record->nf_total, &mesh);
    if (status == -1) skv_message(session, -1, "ERROR : invalid merge message\n");
    for (int i = 0; i < held; ++i) skv_free_merge_piece(&pieces[i]);
    quorvane_free(pieces);
    if (status == 0) {
      if (session->merged_mesh) quorvane_mesh_delete(session->merged_mesh);
      session->merged_mesh = mesh;
    }
    return agree(status);
  }

  // The phase's failure traced under this rank's subdomain id.
  int phase(int status, const char *failed) {
    if (status != 0 && record && say(9)) skv_messagef(session, "%s meshing failed for %ld\n", failed, long{record->first});
    return status;
  }

  int run() {
    int status = split_down();
    if (status == 0 && say(9)) skv_messagef(session, "Meshing %ld\n", long{record->first});
    if (status == 0) status = phase(skv_mesh_required_entities(record), "required entities");
    status = agree(status);
    if (status != 0) return status;
    progress(35);
    status = exchange_interfaces();
    if (status != 0) return status;
    status = agree(phase(skv_mesh_final(record), "final"));
    if (status == 0) status = agree(check_closed_volume());
    if (status != 0) return status;
    progress(95);
    status = number_globally();
    if (status == 0) status = distribute_tags();
    if (status == 0) status = distribute_coordinates();
    if (status == 0 && !session->discard_subdomains) status = agree(skv_export_results(session, &record, 1));
    if (status == 0 && session->merge_subdomains) status = merge();
    // Every rank's statistics, printed once by rank 0 with the total
    // element count, merged or not.
    if (status == 0) status = agree(skv_gather_stats(session, record, types.stats));
    if (status == 0) progress(100);
    return status;
  }
};

}  // namespace

int skv_mpi_mesh_driver(skv_session *session) {
  mpi_run run{session};
  // A failed registration or query (the stub's) ends the run at once.
  if (skv_mpi_create_types(&run.types) != 0) return -1;
  run.rank = 0;
  run.size = 1;
  if (quorvane_mpi_rank(&run.rank) != 0 || quorvane_mpi_size(&run.size) != 0) return -1;
  if (run.size < 1 || run.rank < 0 || run.rank >= run.size) return -1;
  session->number_of_subdomains = run.size;  // one subdomain per process
  // Relative sizes were made absolute where the input is (rank 0); every
  // rank splits with the same ones.
  double sizes[2] = {session->min_size, session->max_size}, agreed[2] = {0, 0};
  if (quorvane_mpi_allreduce(sizes, agreed, 2, kDouble, kMaximum) != 0) return -1;
  session->min_size = agreed[0];
  session->max_size = agreed[1];
  const int status = run.run();
  if (status != 0 && run.record && run.say(0))
    skv_messagef(session, "UNABLE to complete subdomain %ld\n", long{run.record->first});
  return status;
}

#else

int skv_mpi_mesh_driver(skv_session *) { return -1; }

#endif
