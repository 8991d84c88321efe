// Constraint tables: buckets fixed at creation (never rehashed), entries
// grown by 21 while small and by a seventeenth when large.

#include "skarven/kernel/skv_constraints.h"

#include <climits>
#include <cstring>
#include <initializer_list>

#include "common/containers/linked_table.h"
#include "common/support/qv_memory.h"
#include "quorvane/alloc.h"
#include "skarven/kernel/skv_shell.h"

namespace {

// A sum does not depend on the order of its terms, so each ordering of a tuple reaches the same
// bucket: with 101 buckets, (4, 9, 2) and (9, 2, 4) both give 15. Unsigned arithmetic lets a large
// sum wrap without undefined behaviour.
unsigned bucket_of(const skv_constraint_table *table, int width, const int *tuple) {
  unsigned sum = 0;
  for (int k = 0; k < width; ++k) sum += static_cast<unsigned>(tuple[k]);
  return sum % static_cast<unsigned>(table->bucket_count);
}

// Checks only that each number of a occurs in b. For tuples of distinct numbers of the same width
// this is equality as sets, so (4, 9, 2) matches (9, 2, 4).
bool same_set(const int *a, const int *b, int width) {
  for (int i = 0; i < width; ++i) {
    bool found = false;
    for (int k = 0; k < width && !found; ++k) found = a[i] == b[k];
    if (!found) return false;
  }
  return true;
}

// Matches entry e of the table against the tuple as a set.
auto holds(const skv_constraint_table *table, int width, const int *tuple) {
  return [table, width, tuple](int e) { return same_set(table->entries + static_cast<long>(width) * e, tuple, width); };
}

// Room for one more entry: 0, or -5 with the table as it was.
int grow(skv_constraint_table *table, int width) {
  // Entries are numbered from 1, so the table is full when count equals capacity. A full table of
  // 101 grows to 122, and one of 374 to 396, since 374 / 17 = 22.
  if (table->count < table->capacity) return SKV_OK;
  return skv_constraint_table_set_capacity(table, width,
                                           table->capacity + (table->count <= 373 ? 21 : table->count / 17));
}

// Takes the pointer by reference and nulls it, so the owner's later tests see that the table is
// gone.
void free_table(skv_constraint_table *&table) {
  skv_constraint_table_free(table);
  table = nullptr;
}

}  // namespace

int skv_constraint_table_set_capacity(skv_constraint_table *table, int width, int capacity) {
  int *entries = qv::realloc_array(table->entries, static_cast<long long>(width) * (capacity + 1));
  if (!entries) return SKV_NOMEM;
  // Stored before the second reallocation: if that one fails, the table already points at the
  // valid block and its old capacity still holds.
  table->entries = entries;
  // A table without buckets is a plain list of entries and keeps no chain array.
  if (table->bucket_count > 0) {
    int *next = qv::realloc_array(table->next, capacity + 1LL);
    // The extra slot is entry 0, which is never used because 0 ends a chain.
    if (!next) return SKV_NOMEM;
    next[0] = 0;
    table->next = next;
  }
  table->capacity = capacity;
  if (table->count > capacity) table->count = capacity;
  return SKV_OK;
}

skv_constraint_table *skv_constraint_table_new(int width, int buckets, int capacity) {
  auto *table = qv::alloc_array<skv_constraint_table>(1);
  if (!table) return nullptr;
  table->entries = qv::alloc_array<int>(static_cast<long long>(width) * (capacity + 1));
  table->heads = qv::alloc_array<int>(buckets);
  table->next = qv::alloc_array<int>(capacity + 1LL);
  // The three results are tested together, so a partly built table goes through the same release.
  // Empty buckets rely on heads starting zeroed.
  if (!table->entries || !table->heads || !table->next) {
    skv_constraint_table_free(table);
    return nullptr;
  }
  table->capacity = capacity;
  table->bucket_count = buckets;
  return table;
}

// Returns the entry number, from 1. A result of 0 covers an absent tuple as well as a missing
// table or one without buckets.
int skv_constraint_table_find(const skv_constraint_table *table, int width, const int *tuple) {
  if (!table || !table->heads || table->bucket_count <= 0) return 0;
  return qv::link_chain<int>{table->next}.find(table->heads[bucket_of(table, width, tuple)], holds(table, width, tuple));
}

// A tuple already present in any order succeeds without a new entry, and the stored one keeps its
// original order of vertices. A missing table or one without buckets returns the allocation
// status.
int skv_constraint_table_add(skv_constraint_table *table, int width, const int *tuple) {
  if (!table || !table->heads || table->bucket_count <= 0) return SKV_NOMEM;
  const unsigned bucket = bucket_of(table, width, tuple);
  int last = 0;
  // The search also sets last, the entry the new one is linked after; it starts at 0 for an empty
  // bucket. Growing never changes the bucket count, so the bucket and last stay valid across it.
  if (qv::link_chain<int>{table->next}.find_last(table->heads[bucket], holds(table, width, tuple), last) != 0) return SKV_OK;
  if (grow(table, width) != SKV_OK) return SKV_NOMEM;
  const int e = ++table->count;
  std::memcpy(table->entries + static_cast<long>(width) * e, tuple, sizeof(int) * static_cast<std::size_t>(width));
  qv::link_chain<int>{table->next}.link_after(table->heads[bucket], last, e);  // grow may have moved next
  return SKV_OK;
}

// Unlike the add above, this does not look for an equal tuple: a repeated one takes its own entry,
// and the newest comes first in its chain.
int skv_constraint_table_push_front(skv_constraint_table *table, int width, const int *tuple) {
  if (!table || !table->heads || table->bucket_count <= 0) return SKV_NOMEM;
  if (grow(table, width) != SKV_OK) return SKV_NOMEM;
  const unsigned bucket = bucket_of(table, width, tuple);
  const int e = ++table->count;
  std::memcpy(table->entries + static_cast<long>(width) * e, tuple, sizeof(int) * static_cast<std::size_t>(width));
  qv::link_chain<int>{table->next}.push(table->heads[bucket], e);
  return SKV_OK;
}

// The head may hold a different tuple of the same bucket, as edges (1, 4) and (2, 3) both sum to
// 5. The caller has to compare entries while walking the chain.
int skv_constraint_table_bucket_head(const skv_constraint_table *table, int width, const int *tuple) {
  if (!table || !table->heads || table->bucket_count <= 0) return 0;
  return table->heads[bucket_of(table, width, tuple)];
}

// Removes the entry from its chain only. The count and the stored tuple stay, so lookups no longer
// find it but a scan over 1..count still meets it.
int skv_constraint_table_unlink(skv_constraint_table *table, int width, const int *tuple) {
  if (!table || !table->heads || table->bucket_count <= 0) return 0;
  return qv::link_chain<int>{table->next}.unlink(table->heads[bucket_of(table, width, tuple)], holds(table, width, tuple))
             ? 1
             : 0;
}

void skv_constraint_table_clear(skv_constraint_table *table) {
  if (!table) return;
  table->count = 0;
  // Zeroing the heads is enough: nothing reaches the old chain links any more, and each is written
  // again when its entry is reused. The storage is kept.
  if (table->heads) std::memset(table->heads, 0, sizeof(int) * static_cast<std::size_t>(table->bucket_count));
}

// Expects vertex numbers without their sign. A face with any vertex above nv_fix is answered 0
// without a search, as is any face when no table has been built.
int skv_is_required_face(const skv_kernel *kernel, int a, int b, int c) {
  if (!kernel->required_faces_table) return 0;
  if (a > kernel->nv_fix || b > kernel->nv_fix || c > kernel->nv_fix) return 0;
  const int face[3] = {a, b, c};
  return skv_constraint_table_find(kernel->required_faces_table, 3, face) != 0;
}

skv_edge_shell *skv_edge_shell_new(int capacity) {
  auto *shell = qv::alloc_array<skv_edge_shell>(1);
  if (!shell) return nullptr;
  if (skv_edge_shell_init(shell, capacity) != SKV_OK) {
    skv_edge_shell_free(shell);
    return nullptr;
  }
  return shell;
}

// Empties the shell but keeps the storage of its two lists for the next use; both lists must
// exist.
void skv_edge_shell_reset(skv_edge_shell *shell) {
  if (!shell) return;
  shell->tetras->count = 0;
  shell->ring->count = 0;
  shell->edge_a = shell->edge_b = shell->seed = shell->count = 0;
  shell->region = shell->stamp = shell->max_tetra = 0;
}

int skv_constrain_edge(skv_kernel *kernel, int a, int b) {
  const int edge[2] = {a, b};
  return skv_constraint_table_add(kernel->constrained_edges, 2, edge);
}

int skv_constrain_face(skv_kernel *kernel, int a, int b, int c) {
  const int face[3] = {a, b, c};
  return skv_constraint_table_add(kernel->constrained_faces, 3, face);
}

// For the tetrahedron a, b, c, d this constrains the three faces and the three edges that contain
// d. Face a, b, c and its edges are left to the caller. The first failure stops the sequence, and
// whatever was added before it stays in the tables.
int skv_constrain_apex_faces_edges(skv_kernel *kernel, int a, int b, int c, int d) {
  int status = skv_constrain_face(kernel, a, c, d);
  if (status == SKV_OK) status = skv_constrain_face(kernel, b, d, c);
  if (status == SKV_OK) status = skv_constrain_face(kernel, a, d, b);
  if (status == SKV_OK) status = skv_constrain_edge(kernel, a, d);
  if (status == SKV_OK) status = skv_constrain_edge(kernel, b, d);
  if (status == SKV_OK) status = skv_constrain_edge(kernel, c, d);
  return status;
}

void skv_free_constraint_tables(skv_kernel *kernel) {
  free_table(kernel->constrained_edges);
  free_table(kernel->constrained_faces);
  for (skv_edge_shell *&shell : kernel->edge_shells) {
    skv_edge_shell_free(shell);
    shell = nullptr;
  }
}

int skv_create_constraint_tables(skv_kernel *kernel, int n) {
  skv_free_constraint_tables(kernel);
  // Bucket counts never change after creation, so n should reflect the expected load. Up to n =
  // 100 this gives 101 face buckets and 202 edge buckets; n = 500 gives 500 and 1000.
  const int faces = n > 100 ? n : 101;
  kernel->constrained_edges = skv_constraint_table_new(2, 2 * faces, 2 * faces);
  kernel->constrained_faces = skv_constraint_table_new(3, faces, faces);
  for (skv_edge_shell *&shell : kernel->edge_shells) shell = skv_edge_shell_new(21);
  bool complete = kernel->constrained_edges && kernel->constrained_faces;
  // On failure the pieces that were created remain in the kernel, where the release above or the
  // next creation frees them.
  for (const skv_edge_shell *shell : kernel->edge_shells) complete = complete && shell;
  return complete ? SKV_OK : SKV_NOMEM;
}

void skv_reset_constraint_tables(skv_kernel *kernel) {
  skv_constraint_table_clear(kernel->constrained_edges);
  skv_constraint_table_clear(kernel->constrained_faces);
  for (skv_edge_shell *shell : kernel->edge_shells) skv_edge_shell_reset(shell);
}

int skv_clear_tetra_flags(skv_kernel *kernel) {
  if (skv_ensure_tetra_flags(kernel) != SKV_OK) return SKV_NOMEM;
  // Flags are stored at t - 1, so the first nt bytes cover tetrahedra 1..nt.
  if (kernel->nt > 0) std::memset(kernel->tetra_flags, 0, static_cast<std::size_t>(kernel->nt));
  return SKV_OK;
}

// The list is both the queue and the result: the caller puts the seeds in, and it ends with every
// tetrahedron reachable from them without crossing a required face.
int skv_flood_within_required_faces(skv_kernel *kernel, qv::int_array *list) {
  if (list->count == 0) return SKV_OK;
  // A fresh mark value makes all earlier marks stale, so the array need not be cleared for each
  // flood.
  if (skv_next_tetra_mark(kernel) != SKV_OK) return SKV_NOMEM;
  const int mark = kernel->tetra_mark;
  int *marks = kernel->tetra_marks;
  for (int i = 0; i < list->count; ++i) marks[list->items[i]] = mark;
  // The count is read again on each pass because pushes extend the list during the loop. Marking
  // on push, not on visit, keeps a tetrahedron from entering twice through two neighbours.
  for (int i = 0; i < list->count; ++i) {
    const int t = list->items[i];
    const int *tv = skv_tetra_of(kernel, t);
    const int *nb = skv_neighbours_of(kernel, t);
    for (int j = 0; j < 4; ++j) {
      const int n = nb[j];
      if (n == 0 || marks[n] == mark) continue;
      const int *f = skv_opposite_face[j];
      // Only this crossing is refused and n stays unmarked, so the flood may still reach it
      // through another face that is not required.
      if (skv_is_required_face(kernel, skv_abs(tv[f[0]]), skv_abs(tv[f[1]]), skv_abs(tv[f[2]]))) continue;
      marks[n] = mark;
      if (qv::int_array_push(list, n) == 0) return SKV_NOMEM;
    }
  }
  return SKV_OK;
}

int skv_collect_interface_faces(skv_kernel *kernel, int t, skv_constraint_table *table) {
  if (skv_ensure_tetra_flags(kernel) != SKV_OK) return SKV_NOMEM;
  qv::int_array *list = qv::int_array_new(kernel->nt / 3 + 1);
  if (!list) return SKV_NOMEM;
  int status = qv::int_array_push(list, t) != 0 ? SKV_OK : SKV_NOMEM;
  if (status == SKV_OK) status = skv_flood_within_required_faces(kernel, list);
  for (int i = 0; i < list->count && status == SKV_OK; ++i) {
    const int u = list->items[i];
    // Flags outlast the call: tetrahedra handled from an earlier start are skipped, so several
    // starts can fill one table without repeating faces. Clear the flags first to begin a new
    // collection.
    if (kernel->tetra_flags[u - 1] != 0) continue;
    const int *tv = skv_tetra_of(kernel, u);
    const int *nb = skv_neighbours_of(kernel, u);
    for (int j = 0; j < 4 && status == SKV_OK; ++j) {
      // Neighbour j lies across the face opposite vertex j. Only faces with nothing behind them
      // that are not required are collected.
      if (nb[j] != 0) continue;
      const int *f = skv_opposite_face[j];
      const int face[3] = {skv_abs(tv[f[0]]), skv_abs(tv[f[1]]), skv_abs(tv[f[2]])};
      if (skv_is_required_face(kernel, face[0], face[1], face[2])) continue;
      // Each tetrahedron is handled once, so the face is appended without a search for an equal
      // one. Growth comes first because it may move both the entries and the chains.
      status = grow(table, 3);
      if (status != SKV_OK) break;
      const int e = ++table->count;
      std::memcpy(table->entries + 3L * e, face, sizeof face);
      // A table without buckets is accepted and simply receives the faces as a list.
      if (table->heads && table->bucket_count > 0) {
        const unsigned bucket = bucket_of(table, 3, face);
        qv::link_chain<int>{table->next}.push(table->heads[bucket], e);
      }
    }
    kernel->tetra_flags[u - 1] = 1;
  }
  qv::int_array_free(list);
  return status;
}

namespace {

// Empties the table (kept when it exists) and gives it `buckets` buckets,
// or creates it with that many buckets and entries; a non-positive count
// frees its chains and buckets instead. 0 or -5.
int empty_table(skv_constraint_table *&table, int width, int buckets) {
  if (!table) {
    if (buckets <= 0) return SKV_OK;
    table = skv_constraint_table_new(width, buckets, buckets);
    return table ? SKV_OK : SKV_NOMEM;
  }
  table->count = 0;
  if (buckets <= 0) {
    // The entries and their capacity survive. With no buckets, lookups then return 0 and additions
    // are refused until buckets are given again.
    quorvane_free(table->heads);
    quorvane_free(table->next);
    table->heads = table->next = nullptr;
    table->bucket_count = 0;
    return SKV_OK;
  }
  // Changing the number of buckets is possible here only because the table has just been emptied:
  // stored entries would otherwise sit in the wrong chains.
  if (buckets != table->bucket_count || !table->heads) {
    int *heads = qv::realloc_array(table->heads, buckets);
    if (!heads) return SKV_NOMEM;
    table->heads = heads;
    table->bucket_count = buckets;
  }
  // The chain array is missing if an earlier call removed the buckets. It is rebuilt for the
  // current capacity, which may have changed meanwhile.
  if (!table->next) {
    table->next = qv::alloc_array<int>(table->capacity + 1LL);
    if (!table->next) return SKV_NOMEM;
  }
  std::memset(table->heads, 0, sizeof(int) * static_cast<std::size_t>(buckets));
  return SKV_OK;
}

// Tuples are read from index 0 while entries start at 1. Repeated tuples are dropped, so an entry
// number cannot be taken as the position in the source array plus one.
int add_tuples(skv_constraint_table *table, int width, const int *tuples, int count) {
  for (int i = 0; i < count; ++i)
    if (skv_constraint_table_add(table, width, tuples + static_cast<long>(width) * i) != SKV_OK) return SKV_NOMEM;
  return SKV_OK;
}

int build_tables(skv_kernel *kernel, bool face_edges) {
  // Computed in 64 bits so that the limit test sees the true sum. With ne = 10 and nf = 100 this
  // gives 211 buckets with face edges and 11 without; the added 1 keeps it positive for an empty
  // list.
  const long long buckets = kernel->ne + 1LL + (face_edges ? 2LL * kernel->nf : 0);
  if (buckets > INT_MAX) return SKV_NOMEM;
  int status = empty_table(kernel->required_edges_table, 2, static_cast<int>(buckets));
  if (status == SKV_OK) status = add_tuples(kernel->required_edges_table, 2, kernel->edges, kernel->ne);
  for (int f = 1; face_edges && f <= kernel->nf && status == SKV_OK; ++f) {
    const int *v = skv_face_of(kernel, f);
    // An edge shared by two faces comes up once from each, usually in opposite directions; the add
    // keeps a single entry.
    const int sides[3][2] = {{v[0], v[1]}, {v[1], v[2]}, {v[2], v[0]}};
    for (const auto &side : sides)
      if (status == SKV_OK) status = skv_constraint_table_add(kernel->required_edges_table, 2, side);
  }
  // With no faces this still asks for one bucket, so the table exists and lookups in it find
  // nothing.
  if (status == SKV_OK) status = empty_table(kernel->required_faces_table, 3, kernel->nf + 1);
  if (status == SKV_OK) status = add_tuples(kernel->required_faces_table, 3, kernel->faces, kernel->nf);
  return status;
}

}  // namespace

// Holds only the listed edges as required, whereas the recovery variant below also enters the
// three sides of each face. Both fill the same two tables, so each call replaces the result of the
// other.
int skv_build_required_tables(skv_kernel *kernel) { return build_tables(kernel, false); }

int skv_build_recovery_tables(skv_kernel *kernel) { return build_tables(kernel, true); }

// Once the pointers are null, the required face test answers 0 for every face, so a flood is no
// longer stopped by any.
void skv_free_required_tables(skv_kernel *kernel) {
  free_table(kernel->required_edges_table);
  free_table(kernel->required_faces_table);
}
