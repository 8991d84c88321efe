// Region classes across subdomains: every region of every subdomain gets a
// key of its own, regions that meet on an open face (a face on the cut
// between subdomains) join one class, and class 0 is the outside.

#include <new>
#include <utility>
#include <vector>

#include "common/predicates/surface_shells.h"
#include "common/support/qv_memory.h"
#include "quorvane/alloc.h"
#include "skarven/kernel/skv_constraints.h"
#include "quorvane/mesh.h"
#include "skarven/src/skv_phases.h"
#include "skarven/src/skv_session.h"

namespace {

// Face j opposite vertex j as the collection takes it, 0-based positions:
// (2,3,4), (1,4,3), (1,2,4), (1,3,2).
constexpr int kCollectionFace[4][3] = {{1, 2, 3}, {0, 3, 2}, {0, 1, 3}, {0, 2, 1}};

bool live(const skv_kernel *kernel, int t) { return skv_tetra_of(kernel, t)[0] != 0; }

int global_of(const skv_subdomain *record, int v) {
  const skv_number_table &t = record->vertex_global;
  return v >= 1 && v <= t.count && t.items ? t.items[v - 1] : 0;
}

void face_vertices(const skv_kernel *kernel, int t, const int *order, int out[3]) {
  const int *tv = skv_tetra_of(kernel, t);
  for (int k = 0; k < 3; ++k) out[k] = skv_abs(tv[order[k]]);
}

int class_of(const qv::key_map<qv::int_key> *classes, int key) {
  const int *c = qv::key_map_find(classes, key);
  return c ? *c : 0;
}

// The cut's triangles of a half (required faces of no input number), by
// vertex triple: the region on their inner side lists them as open faces,
// so that it joins the region across the cut.
using cut_map = qv::key_map<qv::triple_key>;

// The input triangles of a subdomain by vertex triple (local face numbers)
// and the seed records by global triangle number (their row in the list).
struct side_tables {
  const cut_map *input = nullptr;
  const qv::key_map<qv::int_key> *seeds = nullptr;
  const qv::int_array *seed_rows = nullptr;
};

// The region of `seed` labelled `label`, and its open faces listed with
// key label - 1. Its sides are listed too, as (0, kind, value, key): kind
// 1 the count of its input triangles it lies behind, kind 2 the count it
// lies in front of, kind 3 the tag of a seed record that names it.
int collect_one(skv_subdomain *record, int seed, int label, qv::int_array *work, qv::int_array *faces,
                const cut_map *cut, const side_tables &sides) {
  skv_kernel *kernel = record->kernel;
  work->count = 0;
  if (qv::int_array_push(work, seed) == 0) return SKV_NOMEM;
  int status = skv_flood_within_required_faces(kernel, work);
  if (status != 0) return status;
  for (int i = 0; i < work->count; ++i) record->tetra_tags.items[work->items[i] - 1] = label;
  int behind = 0, in_front = 0;
  for (int i = 0; i < work->count && sides.input; ++i) {
    const int t = work->items[i];
    for (int j = 0; j < 4; ++j) {
      int f[3];
      face_vertices(kernel, t, skv_application_face[j], f);
      const int *k = qv::key_map_find(sides.input, qv::int_triple{f[0], f[1], f[2]});
      if (!k) continue;
      const int o = skv_compare_triangles(f, skv_face_of(kernel, *k));
      if (o == 1) ++in_front;
      if (o == -1) ++behind;
      const int global = record->face_global.items[*k - 1];
      const int *row = sides.seeds ? qv::key_map_find(sides.seeds, global) : nullptr;
      // A triangle two solids share seeds a record on each side (as qv-demo
      // writes them): every record from the first on that triangle counts.
      for (int r = row ? *row : 0; row && 3 * r + 2 < sides.seed_rows->count; ++r) {
        if (sides.seed_rows->items[3 * r] != global || sides.seed_rows->items[3 * r + 1] != o) continue;
        for (int value : {0, 3, sides.seed_rows->items[3 * r + 2], label - 1})
          if (qv::int_array_push(faces, value) == 0) return SKV_NOMEM;
      }
    }
  }
  if (sides.input)
    for (int value : {0, 1, behind, label - 1, 0, 2, in_front, label - 1})
      if (qv::int_array_push(faces, value) == 0) return SKV_NOMEM;
  for (int i = 0; i < work->count; ++i) {
    const int t = work->items[i];
    const int *nb = skv_neighbours_of(kernel, t);
    for (int j = 0; j < 4; ++j) {
      int f[3];
      face_vertices(kernel, t, kCollectionFace[j], f);
      if (cut) {
        // The triangle turns the way of this face on its inner side.
        const int *k = qv::key_map_find(cut, qv::int_triple{f[0], f[1], f[2]});
        if (k && skv_compare_triangles(f, skv_face_of(kernel, *k)) == 1) {
          const int g[3] = {global_of(record, f[0]), global_of(record, f[1]), global_of(record, f[2])};
          if (g[0] > 0 && g[1] > 0 && g[2] > 0)
            for (int value : {g[0], g[1], g[2], label - 1})
              if (qv::int_array_push(faces, value) == 0) return SKV_NOMEM;
          continue;
        }
      }
      if (nb[j] != 0) continue;
      if (skv_is_required_face(kernel, f[0], f[1], f[2])) continue;
      const int g[3] = {global_of(record, f[0]), global_of(record, f[1]), global_of(record, f[2])};
      if (g[0] <= 0 || g[1] <= 0 || g[2] <= 0) continue;
      for (int value : {g[0], g[1], g[2], label - 1})
        if (qv::int_array_push(faces, value) == 0) return SKV_NOMEM;
    }
  }
  return 0;
}

// The solids the closed shells of a surface of triangles hold (or, where
// solids share faces, the regions the faces part), as seed rows of their
// own whose tags are the solids' numbers negated (-1, -2, ... in the order
// of their first triangles); none when the surface cannot be read so (the
// kernel's checks name those faults). 0 or -5.
int push_shell_seeds(quorvane_mesh_t *mesh, int triangles, qv::int_array *seeds) {
  int vertices = 0, quadrangles = 0;
  if (quorvane_mesh_get_vertex_count(mesh, &vertices) != 0 || quorvane_mesh_get_quadrangle_count(mesh, &quadrangles) != 0 ||
      quadrangles != 0 || vertices <= 0 || triangles <= 0)
    return 0;
  qv::surface_shells found;
  try {
    std::vector<double> xyz(3 * static_cast<std::size_t>(vertices));
    std::vector<int> corners(3 * static_cast<std::size_t>(triangles));
    for (int i = 1; i <= vertices; ++i)
      if (quorvane_mesh_get_vertex_coordinates(mesh, i, &xyz[3 * static_cast<std::size_t>(i - 1)]) != 0) return 0;
    for (int i = 1; i <= triangles; ++i)
      if (quorvane_mesh_get_triangle_vertices(mesh, i, &corners[3 * static_cast<std::size_t>(i - 1)]) != 0) return 0;
    int read = qv::read_surface_shells(xyz.data(), vertices, corners.data(), triangles, found);
    // Solids sharing faces: the regions the faces part.
    if (read == 0) read = qv::read_surface_solids(xyz.data(), vertices, corners.data(), triangles, found.solids);
    if (read != 1) return read == 0 ? 0 : SKV_NOMEM;
  } catch (const std::bad_alloc &) {
    return SKV_NOMEM;
  }
  for (std::size_t i = 0; i < found.solids.size(); ++i)
    for (int value : {found.solids[i].seed, found.solids[i].orientation, -static_cast<int>(i + 1)})
      if (qv::int_array_push(seeds, value) == 0) return SKV_NOMEM;
  return 0;
}

}  // namespace

int skv_seed_records(const skv_session *session, qv::int_array *seeds) {
  quorvane_mesh_t *mesh = session ? session->input_mesh : nullptr;
  int records = 0, triangles = 0;
  if (!mesh || quorvane_mesh_get_subdomain_count(mesh, &records) != 0 ||
      quorvane_mesh_get_triangle_count(mesh, &triangles) != 0)
    return 0;
  for (int i = 1; i <= records; ++i) {
    int tag = 0, type = 0, seed = 0, side = 0;
    if (quorvane_mesh_get_subdomain_description(mesh, i, &tag, &type, &seed, &side) != 0 || type != 2000 ||
        seed < 1 || seed > triangles || (side != 1 && side != -1) || tag <= 0)
      continue;
    for (int value : {seed, side, tag})
      if (qv::int_array_push(seeds, value) == 0) return SKV_NOMEM;
  }
  return push_shell_seeds(mesh, triangles, seeds);
}

void skv_free_face_map(skv_subdomain *record) {
  if (record->face_map) qv::key_map_free(record->face_map);
  record->face_map = nullptr;
}

int skv_collect_regions(skv_subdomain *record, const qv::int_array *seeds, qv::int_array *keys, qv::int_array *faces) {
  skv_kernel *kernel = record->kernel;
  const int nt = kernel->nt;
  if (skv_ensure_neighbours(kernel) != SKV_OK) return SKV_NOMEM;
  if (!kernel->required_faces_table && skv_build_required_tables(kernel) != SKV_OK) return SKV_NOMEM;
  skv_free_face_map(record);
  record->face_map = qv::key_map_new<qv::triple_key>(kernel->nf + 1, kernel->nf + 1);
  if (!record->face_map) return SKV_NOMEM;
  for (int t = 1; t <= nt; ++t) {
    if (!live(kernel, t)) continue;
    const int *nb = skv_neighbours_of(kernel, t);
    for (int j = 0; j < 4; ++j) {
      if (nb[j] != 0) continue;
      int f[3];
      face_vertices(kernel, t, kCollectionFace[j], f);
      const qv::int_triple g{global_of(record, f[0]), global_of(record, f[1]), global_of(record, f[2])};
      if (g.a > 0 && g.b > 0 && g.c > 0 && qv::key_map_put(record->face_map, g, t) == 0) return SKV_NOMEM;
    }
  }
  int cut_count = 0;
  for (int f = 1; f <= kernel->nf && f <= record->face_global.count; ++f)
    if (record->face_global.items[f - 1] == 0) ++cut_count;
  cut_map *cut = cut_count > 0 ? qv::key_map_new<qv::triple_key>(cut_count + 1, cut_count + 1) : nullptr;
  const int input_count = kernel->nf - cut_count;
  cut_map *input = qv::key_map_new<qv::triple_key>(input_count + 1, input_count + 1);
  const int seed_count = seeds ? seeds->count / 3 : 0;
  qv::key_map<qv::int_key> *seed_rows = seed_count > 0 ? qv::key_map_new<qv::int_key>(seed_count + 1, seed_count + 1) : nullptr;
  qv::int_array *work = qv::int_array_new(nt / 3 + 11);
  int *tags = nt > 0 ? qv::alloc_array<int>(nt) : nullptr;
  bool failed = !work || !input || (nt > 0 && !tags) || (cut_count > 0 && !cut) || (seed_count > 0 && !seed_rows);
  for (int f = 1; !failed && f <= kernel->nf && f <= record->face_global.count; ++f) {
    const int *fv = skv_face_of(kernel, f);
    cut_map *into = record->face_global.items[f - 1] == 0 ? cut : input;
    if (qv::key_map_put(into, qv::int_triple{fv[0], fv[1], fv[2]}, f) == 0) failed = true;
  }
  // Each seeded triangle keeps its first record's row; later ones on it
  // are found from there.
  for (int r = seed_count - 1; !failed && r >= 0; --r)
    if (qv::key_map_put(seed_rows, seeds->items[3 * r], r) == 0) failed = true;
  if (failed) {
    if (work) qv::int_array_free(work);
    if (cut) qv::key_map_free(cut);
    if (input) qv::key_map_free(input);
    if (seed_rows) qv::key_map_free(seed_rows);
    quorvane_free(tags);
    return SKV_NOMEM;
  }
  const side_tables sides{input, seed_rows, seeds};
  quorvane_free(record->tetra_tags.items);
  record->tetra_tags.items = tags;
  record->tetra_tags.count = nt;
  int status = 0;
  for (int t = 1; t <= nt && status == 0; ++t) {
    if (!live(kernel, t) || tags[t - 1] != 0) continue;
    const int *tv = skv_tetra_of(kernel, t);
    bool boxed = false;
    for (int k = 0; k < 4; ++k) boxed = boxed || skv_abs(tv[k]) <= kernel->voffset;
    if (boxed) status = collect_one(record, t, 1, work, faces, cut, sides);
  }
  const int n = record->session->number_of_subdomains > 0 ? record->session->number_of_subdomains : 1;
  const long long range = 2147483646LL / n;
  const long long low = (record->first - 1LL) * range;
  long long c = low + 2;
  for (int t = 1; t <= nt && status == 0; ++t) {
    if (!live(kernel, t) || tags[t - 1] != 0) continue;
    if (c < low + 1 || c > low + range) {
      status = -1;
      break;
    }
    if (qv::int_array_push(keys, static_cast<int>(c - 1)) == 0) status = -5;
    if (status == 0) status = collect_one(record, t, static_cast<int>(c), work, faces, cut, sides);
    ++c;
  }
  qv::int_array_free(work);
  if (cut) qv::key_map_free(cut);
  qv::key_map_free(input);
  if (seed_rows) qv::key_map_free(seed_rows);
  if (status != 0) return status;
  for (int t = 1; t <= nt; ++t)
    if (live(kernel, t)) --tags[t - 1];
  return 0;
}

int skv_merge_region_classes(const qv::int_array *keys, const qv::int_array *faces, const qv::int_array *seeds,
                             skv_session *session, qv::key_map<qv::int_key> **classes) {
  *classes = nullptr;
  const int p = keys->count;
  qv::key_map<qv::int_key> *position = qv::key_map_new<qv::int_key>(p + 1, p + 1);
  int *parent = qv::alloc_array<int>(p + 1LL);
  int *next = qv::alloc_array<int>(p + 1LL);
  qv::key_map<qv::triple_key> *table = qv::key_map_new<qv::triple_key>(faces->count / 6 + 1, faces->count / 6 + 1);
  qv::key_map<qv::int_key> *out = qv::key_map_new<qv::int_key>(p + 1, p + 1);
  int status = position && parent && next && table && out ? 0 : -5;
  if (status == 0 && qv::key_map_put(position, 0, 0) == 0) status = -5;
  for (int i = 1; i <= p && status == 0; ++i)
    if (qv::key_map_put(position, keys->items[i - 1], i) == 0) status = -5;
  for (int i = 0; i <= p && status == 0; ++i) parent[i] = i;
  for (int r = 0; r + 3 < faces->count && status == 0; r += 4) {
    const int *f = faces->items + r;
    if (f[0] == 0) continue;  // a side count or a seed's tag
    const int *pi = qv::key_map_find(position, f[3]);
    if (!pi) continue;  // a key nobody listed: no region to join
    const qv::int_triple triple{f[0], f[1], f[2]};
    const int *stored = qv::key_map_find(table, triple);
    if (!stored) {
      if (qv::key_map_put(table, triple, f[3]) == 0) status = -5;
      continue;
    }
    const int *pj = qv::key_map_find(position, *stored);
    if (!pj || *pi == *pj) continue;
    int l = parent[*pi], m = parent[*pj];
    if (l == m) continue;
    if (m < l) std::swap(l, m);
    int last = m;
    for (int q = m; q != 0; q = next[q]) {
      parent[q] = l;
      last = q;
    }
    next[last] = next[l];
    next[l] = m;
  }
  // The sides of each class, summed over its pieces in every subdomain,
  // and the seeds that name it: a record's tag, or the number of the solid
  // the surface's shells give it (a seed row of negative tag). With the
  // shells read, a class no seed names lies outside the volume (a cavity,
  // however its wall looks). Without them a class lies outside when it
  // lies in front of input triangles and behind none (the hole of a hollow
  // ball); a solid touching another lies in front of the triangles they
  // share and behind its others, so one face alone cannot tell.
  long long *behind = qv::alloc_array<long long>(p + 1LL);
  long long *in_front = qv::alloc_array<long long>(p + 1LL);
  int *tag = qv::alloc_array<int>(p + 1LL);
  int *solid = qv::alloc_array<int>(p + 1LL);
  if (status == 0 && (!behind || !in_front || !tag || !solid)) status = -5;
  for (int i = 0; i <= p && status == 0; ++i) behind[i] = in_front[i] = 0, tag[i] = 0, solid[i] = 0;
  bool tagged = false, shells_read = false;
  for (int r = 0; seeds && r + 2 < seeds->count; r += 3) shells_read = shells_read || seeds->items[r + 2] < 0;
  for (int r = 0; r + 3 < faces->count && status == 0; r += 4) {
    const int *f = faces->items + r;
    if (f[0] != 0) continue;
    const int *pi = qv::key_map_find(position, f[3]);
    if (!pi) continue;
    const int root = parent[*pi];
    if (f[1] == 1) behind[root] += f[2];
    if (f[1] == 2) in_front[root] += f[2];
    if (seeds && f[1] == 3 && f[2] > 0 && (tag[root] == 0 || f[2] < tag[root])) tag[root] = f[2], tagged = true;
    if (seeds && f[1] == 3 && f[2] < 0 && (solid[root] == 0 || -f[2] < solid[root])) solid[root] = -f[2];
  }
  // The chains are no longer needed: `next` takes the class numbers. With
  // seed records a class takes its record's tag, the others follow the
  // largest tag; without records the shells' solids are numbered as
  // records would number them.
  int counter = 0;
  if (tagged)
    for (int r = 0; r + 2 < seeds->count; r += 3) counter = seeds->items[r + 2] > counter ? seeds->items[r + 2] : counter;
  for (int i = 0; i <= p && status == 0; ++i) {
    if (parent[i] != i) {
      next[i] = next[parent[i]];
    } else if (i == 0) {
      next[i] = 0;
    } else if (tag[i] > 0) {
      next[i] = tag[i];
    } else if (shells_read) {
      next[i] = solid[i] == 0 ? 0 : tagged ? ++counter : solid[i];
    } else {
      next[i] = behind[i] == 0 && in_front[i] > 0 ? 0 : ++counter;
    }
    if (qv::key_map_put(out, i == 0 ? 0 : keys->items[i - 1], next[i]) == 0) status = -5;
  }
  // Every solid a record seeds is a region of the volume, or the run fails
  // naming it; so is every solid of the shells, without records, in a
  // volume that has regions (an empty one is refused as such).
  for (int r = 0; status == 0 && seeds && r + 2 < seeds->count; r += 3) {
    const int want = seeds->items[r + 2];
    bool found = want < 0 && (tagged || p == 0);  // the records' numbering stands
    for (int i = 1; i <= p && !found; ++i)
      found = parent[i] == i && (want > 0 ? next[i] == want && tag[i] > 0 : tag[i] == 0 && solid[i] == -want);
    if (found) continue;
    if (session)
      skv_errorf(session, 1,
                 "the region of subdomain %d (seed triangle %d) is missing from the volume: it was "
                 "lost or taken for the outside\n",
                 want < 0 ? -want : want, seeds->items[r]);
    status = -1;
  }
  quorvane_free(behind);
  quorvane_free(in_front);
  quorvane_free(tag);
  quorvane_free(solid);
  if (position) qv::key_map_free(position);
  quorvane_free(parent);
  quorvane_free(next);
  if (table) qv::key_map_free(table);
  if (status != 0) {
    if (out) qv::key_map_free(out);
    return status;
  }
  *classes = out;
  return 0;
}

int skv_apply_region_classes(skv_subdomain *record, const qv::key_map<qv::int_key> *classes) {
  if (!record->tetra_tags.items) return 0;
  skv_kernel *kernel = record->kernel;
  const int *keys = record->tetra_tags.items;
  const int nt = record->tetra_tags.count < kernel->nt ? record->tetra_tags.count : kernel->nt;
  const int size = classes->set.count / 2 + 1;
  qv::key_set<qv::int_key> *seen = qv::key_set_new<qv::int_key>(size, size);
  if (!seen) return SKV_NOMEM;
  int status = 0;
  for (int t = 1; t <= nt && status == 0; ++t)
    if (live(kernel, t) && keys[t - 1] > 0 && class_of(classes, keys[t - 1]) > 0 &&
        qv::key_set_insert(seen, keys[t - 1]) == 0)
      status = -5;
  const int count = seen->count;
  qv::key_set_free(seen);
  seen = nullptr;
  quorvane_free(record->interfaces);
  record->interfaces = nullptr;
  record->interface_count = 0;
  if (status == 0 && count > 0) {
    record->interfaces = qv::alloc_array<skv_interface_face>(count);
    seen = qv::key_set_new<qv::int_key>(count, count);
    if (!record->interfaces || !seen) status = -5;
    if (status == 0) record->interface_count = count;
  }
  // Required faces first, then open faces, one record per key.
  for (int pass = 0; pass < 2 && status == 0 && count > 0; ++pass) {
    for (int t = 1; t <= nt && status == 0; ++t) {
      const int key = keys[t - 1];
      if (!live(kernel, t) || key <= 0) continue;
      const int region_class = class_of(classes, key);
      if (region_class <= 0 || qv::key_set_find(seen, key) != 0) continue;
      const int *nb = skv_neighbours_of(kernel, t);
      for (int j = 0; j < 4; ++j) {
        int f[3];
        face_vertices(kernel, t, skv_application_face[j], f);
        int triangle = 0, orientation = 0;
        if (pass == 0) {
          if (!skv_is_required_face(kernel, f[0], f[1], f[2])) continue;
          for (int k = 1; k <= kernel->nf && triangle == 0; ++k) {
            const int o = skv_compare_triangles(f, skv_face_of(kernel, k));
            if (o != 0) {
              triangle = k;
              orientation = o;
            }
          }
        } else if (nb[j] != 0) {
          continue;
        }
        const int entry = qv::key_set_insert(seen, key);
        if (entry == 0) {
          status = -5;
          break;
        }
        record->interfaces[entry - 1] = skv_interface_face{f[0], f[1], f[2], region_class, triangle, orientation};
        break;
      }
    }
  }
  if (seen) qv::key_set_free(seen);
  // The merge gave the outside's classes 0.
  if (status == 0) status = skv_clear_tetra_flags(kernel);
  if (status != 0) return status;
  for (int t = 1; t <= nt; ++t) {
    if (!live(kernel, t)) continue;
    kernel->tetra_flags[t - 1] = class_of(classes, keys[t - 1]) < 1 ? 1 : 0;
  }
  quorvane_free(record->tetra_tags.items);
  record->tetra_tags.items = nullptr;
  record->tetra_tags.count = 0;
  return 0;
}
