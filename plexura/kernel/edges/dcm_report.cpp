// The edge mesher's statistics lines and its debug meshes.

#include <cstdio>
#include <cstring>
#include <limits>

#include "plexura/kernel/edges/dcm.h"
#include "quorvane/mesh.h"
#include "quorvane/mesh_file.h"
#include "common/support/qv_memory.h"
#include "quorvane/status.h"

namespace {

// Formats measurements of the meshed lines as text for dcm_message, and writes those lines as edge
// meshes for inspection. dcm_statistics walks the faces, has dcm_face_statistics refresh each
// face's extreme chord ratios, then reports which faces hold the extremes. The figures go out
// through dcm_info_int or dcm_info_real, which share one formatter. dcm_dump_line_meshes is
// independent of the statistics: it picks a context and a name buffer, and its helpers follow each
// segment list first to count, then to emit.
constexpr int kLineSize = 257;
constexpr char kNoLineMemory[] = "Unable to allocate memmory for info message output !\n";

// The format must take an int, a string and then a conversion that matches Value: %i for the int
// caller, %e for the double one. Without memory the line is dropped and the caller goes on, since
// nothing is returned.
template <typename Value>
void send_line(dcm *d, const char *format, const char *key, Value value) {
  char *line = qv::alloc_array<char>(kLineSize);
  if (!line) {
    dcm_message(d, -1, kNoLineMemory);
    return;
  }
  // With 256 given as the size, at most 255 characters and the terminator are written; a longer
  // line is cut.
  std::snprintf(line, kLineSize - 1, format, d->pass, key, value);
  dcm_message(d, 0, line);
  quorvane_free(line);
}

// A per-face key: its template's placeholder filled with "face<number>".
void send_face_line(dcm *d, const char *templ, int face_number, int value) {
  // With face 7, "%s.split_point.count" becomes "face7.split_point.count". The longest name,
  // "face" and an 11-character int, takes 16 bytes with its terminator.
  char name[32], key[96];
  std::snprintf(name, sizeof name, "face%d", face_number);
  std::snprintf(key, sizeof key, templ, name);
  dcm_info_int(d, key, value);
}

// Overload resolution picks this one for the ratios, so they are printed with %e; an argument
// turned into an int would silently switch to the other.
void send_face_line(dcm *d, const char *templ, int face_number, double value) {
  char name[32], key[96];
  std::snprintf(name, sizeof name, "face%d", face_number);
  std::snprintf(key, sizeof key, templ, name);
  dcm_info_real(d, key, value);
}

}  // namespace

void dcm_info_int(dcm *d, const char *key, int value) {
  send_line(d, "VALID.Ondrel.dcm.%d.%s = %i\n", key, value);
}

void dcm_info_real(dcm *d, const char *key, double value) {
  send_line(d, "VALID.Ondrel.dcm.%d.%s = %e\n", key, value);
}

// Compares squared chords, so a chord of 3 against a stored reference of 4 gives 9 / 4 = 2.25. The
// extremes are stored in the face whatever the verbosity, because dcm_statistics reads them
// afterwards.
int dcm_face_statistics(dcm_face *face) {
  double lo = std::numeric_limits<double>::infinity(), hi = 0, sum = 0;
  int counted = 0;
  const dcm *d = face->owner;
  for (int i = 0; i < face->segment_count; ++i) {
    const dcm_segment *s = face->segments[i];
    // A zero reference would be a divisor below; such a segment also stays out of the average.
    if (!s || s->reference_chord2 == 0) continue;
    const double chord = dcm_distance_3d(&d->points[s->start].x, &d->points[s->end].x);
    const double ratio = chord * chord / s->reference_chord2;
    lo = ratio < lo ? ratio : lo;
    hi = ratio > hi ? ratio : hi;
    sum += ratio;
    ++counted;
  }
  // With nothing counted these are infinity and 0, values that cannot win the comparisons in
  // dcm_statistics.
  face->min_ratio = lo;
  face->max_ratio = hi;
  dcm *owner = face->owner;
  if (owner->valid && owner->verbose >= 100) {
    // The number comes from the position in the owner's array, so the face must be an element of
    // that array and not a copy.
    const int number = static_cast<int>(face - owner->faces) + 1;
    send_face_line(owner, "%s.face.number", number, number);
    send_face_line(owner, "%s.bc_point.count", number, face->bc_point_count);
    send_face_line(owner, "%s.thin_strip.split_point.count", number, face->thin_strip_split_point_count);
    send_face_line(owner, "%s.split_point.count", number, face->split_point_count);
    send_face_line(owner, "%s.decim_point.count", number, face->decim_point_count);
    send_face_line(owner, "%s.ac_point.count", number, face->local_point_count);
    send_face_line(owner, "%s.max_diff_to_backmap", number, hi);
    send_face_line(owner, "%s.min_diff_to_backmap", number, lo);
    send_face_line(owner, "%s.average_diff_to_backmap", number, counted ? sum / counted : 0.0);
  }
  return 0;
}

int dcm_statistics(dcm *d) {
  int strips = 0, strips_face = 0, splits = 0, splits_face = 0, decims = 0, decims_face = 0;
  double lo = std::numeric_limits<double>::infinity(), hi = 0;
  int lo_face = 0, hi_face = 0;
  for (int f = 0; f < d->face_count; ++f) {
    dcm_face &face = d->faces[f];
    // Must precede the ratio comparisons, which read what this call stores in the face.
    dcm_face_statistics(&face);
    // The strict comparisons keep the first face on a tie: split counts 2, 5, 5 report 5 and face
    // 2. When every count is 0 the index stays 0 and is printed as face 1.
    if (face.thin_strip_split_point_count > strips) strips = face.thin_strip_split_point_count, strips_face = f;
    if (face.split_point_count > splits) splits = face.split_point_count, splits_face = f;
    if (face.decim_point_count > decims) decims = face.decim_point_count, decims_face = f;
    if (face.max_ratio > hi) hi = face.max_ratio, hi_face = f;
    if (face.min_ratio < lo) lo = face.min_ratio, lo_face = f;
  }
  if (!d->valid) return 0;
  dcm_info_int(d, "max_strip_split.count", strips);
  dcm_info_int(d, "max_strip_split.face.number", strips_face + 1);
  dcm_info_int(d, "max_split.count", splits);
  dcm_info_int(d, "max_split.face.number", splits_face + 1);
  dcm_info_int(d, "max_decim.count", decims);
  dcm_info_int(d, "max_decim.face.number", decims_face + 1);
  dcm_info_real(d, "min_diff_to_backmap", lo);
  dcm_info_int(d, "min_diff_to_backmap.face.number", lo_face + 1);
  dcm_info_real(d, "max_diff_to_backmap", hi);
  dcm_info_int(d, "max_diff_to_backmap.face.number", hi_face + 1);
  return 0;
}

namespace {

// Points of a line read along its segment list.
int line_point_count(const dcm_segment *first) {
  if (!first) return 0;
  // Starts at 1 because a line has one point more than it has segments: three segments give 4.
  int n = 1;
  for (const dcm_segment *s = first; s; s = s->next) ++n;
  return n;
}

// Appends the line's points and edges from vertex `base` + 1 on; 0 or the
// mesh's status.
int add_line(quorvane_mesh_t *mesh, const dcm *d, const dcm_segment *first, int tag, bool in_uv, int *vertex,
             int *edge) {
  int status = 0;
  // The counter is raised before use, so the first vertex is number 1 and *vertex names the last
  // one written.
  auto put = [&](int point) {
    const dcm_point &p = d->points[point];
    double xyz[3] = {p.x, p.y, p.z};
    if (in_uv) {
      const bool seam = p.flags & kDcmPointSeamCopy;
      xyz[0] = seam ? p.seam_u : p.u, xyz[1] = seam ? p.seam_v : p.v, xyz[2] = 0;
    }
    return quorvane_mesh_set_vertex_coordinates(mesh, ++*vertex, xyz);
  };
  // Only the first segment's start is written; after it each segment adds its end, as neighbours
  // share a point. Lines of 3 and 2 points give vertices 1 to 3 and 4 to 5, with edges 1-2, 2-3
  // and 4-5.
  status = put(first->start);
  for (const dcm_segment *s = first; s && status == 0; s = s->next) {
    status = put(s->end);
    int ends[2] = {*vertex - 1, *vertex};
    if (status == 0) status = quorvane_mesh_set_edge_vertices(mesh, ++*edge, ends);
    if (status == 0) status = quorvane_mesh_set_edge_tag(mesh, *edge, &tag);
  }
  return status;
}

// One mesh of the given lines, written under name; -5 when it cannot be
// made, the writer's status is ignored.
template <typename Lines>
int write_lines(quorvane_context_t *context, const dcm *d, int vertices, int edges, bool in_uv, const char *name,
                Lines lines) {
  quorvane_mesh_t *mesh = quorvane_mesh_new_in_memory(context);
  if (!mesh) return QUORVANE_STATUS_NOMEM;
  // The counts are set before filling, so they must match what the callback emits; a line without
  // segments counts 0 and is passed over.
  int status = quorvane_mesh_set_vertex_count(mesh, vertices);
  if (status == 0) status = quorvane_mesh_set_edge_count(mesh, edges);
  int vertex = 0, edge = 0;
  if (status == 0)
    lines([&](const dcm_segment *first, int tag) {
      if (status == 0 && first) status = add_line(mesh, d, first, tag, in_uv, &vertex, &edge);
    });
  if (status == 0) quorvane_mesh_write_mesh(mesh, name);
  quorvane_mesh_delete(mesh);
  // Only lack of memory is passed on. Another failure while filling leaves this mesh unwritten,
  // and dump continues with the next.
  return status == QUORVANE_STATUS_NOMEM ? QUORVANE_STATUS_NOMEM : 0;
}

int dump(dcm *d, quorvane_context_t *context, const char *prefix, char *name, std::size_t size) {
  int number = 0;
  for (int f = 0; f < d->face_count; ++f) {
    const dcm_face &face = d->faces[f];
    // Raised before an empty face is skipped, so file numbers stay equal to face numbers and may
    // have gaps.
    ++number;
    if (face.segment_count == 0) continue;
    int vertices = 0, edges = 0;
    // No edge joins two uses: uses of 4 and 3 points need 7 vertices and 5 edges.
    for (int i = 0; i < face.use_count; ++i) {
      const int n = line_point_count(face.uses[i].first_segment);
      vertices += n;
      edges += n > 0 ? n - 1 : 0;
    }
    auto lines = [&face](auto &&emit) {
      for (int i = 0; i < face.use_count; ++i) emit(face.uses[i].first_segment, face.uses[i].edge_id);
    };
    std::snprintf(name, size, "%s.xyz.%05i.mesh", prefix, number);
    if (int status = write_lines(context, d, vertices, edges, false, name, lines)) return status;
    std::snprintf(name, size, "%s.uv.%05i.mesh", prefix, number);
    if (int status = write_lines(context, d, vertices, edges, true, name, lines)) return status;
  }
  for (int w = 0; w < d->wire_count; ++w) {
    const dcm_wire &wire = d->wires[w];
    const int n = line_point_count(wire.first_segment);
    std::snprintf(name, size, "%s.wire.xyz.%05i.mesh", prefix, w + 1);
    auto lines = [&wire](auto &&emit) { emit(wire.first_segment, wire.wire_id); };
    if (int status = write_lines(context, d, n, n > 0 ? n - 1 : 0, false, name, lines)) return status;
  }
  return 0;
}

}  // namespace

int dcm_dump_line_meshes(dcm *d, const char *prefix) {
  // Room for the longest suffix with any int.
  const std::size_t size = std::strlen(prefix) + 40;
  // The longest suffix is ".wire.xyz.", 11 characters of number and ".mesh": 26, plus the
  // terminator.
  char *name = qv::alloc_array<char>(static_cast<long long>(size));
  if (!name) return QUORVANE_STATUS_NOMEM;
  // A context is made only if the mesher has none, and only that one is deleted below.
  quorvane_context_t *own = d->context ? nullptr : quorvane_context_new();
  quorvane_context_t *context = d->context ? d->context : own;
  const int status = context ? dump(d, context, prefix, name, size) : QUORVANE_STATUS_NOMEM;
  if (own) quorvane_context_delete(own);
  quorvane_free(name);
  return status;
}
