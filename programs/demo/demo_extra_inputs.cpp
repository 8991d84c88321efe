#include "programs/demo/demo_extra_inputs.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "quorvane/cad_periodicity.h"
#include "common/containers/qv_containers.h"
#include "common/support/output_path.h"
#include "common/support/qv_memory.h"

using qv::int_set;

namespace {

// ---------------------------------------------------------------------------
// Periodicity file

// Room for a few hundred matching points on a line.
constexpr int kLineSize = 16384;
constexpr int kMostPoints = kLineSize / 6;

class line_reader {
 public:
  explicit line_reader(std::FILE *file) : file_(file) {}

  // The next line, or null at the end of the file or for a line too long
  // for the buffer (it would otherwise be read as two).
  const char *next() {
    if (!std::fgets(line_, sizeof line_, file_)) return nullptr;
    const std::size_t n = std::strlen(line_);
    if (n == sizeof line_ - 1 && line_[n - 1] != '\n' && !std::feof(file_)) return nullptr;
    return line_;
  }

  // The integer at the start of the next line (text after it is ignored).
  bool next_int(int *value) {
    const char *line = next();
    if (!line) return false;
    char *end = nullptr;
    errno = 0;
    const long n = std::strtol(line, &end, 10);
    if (end == line || errno == ERANGE || n < INT_MIN || n > INT_MAX) return false;
    *value = static_cast<int>(n);
    return true;
  }

  // The finite reals of the next line, at most `most` of them; -1 for a
  // line that holds anything else or more.
  int next_reals(double *values, int most) {
    const char *line = next();
    if (!line) return -1;
    char *end = const_cast<char *>(line);
    int count = 0;
    for (;;) {
      while (*end == ' ' || (*end >= '\t' && *end <= '\r')) ++end;
      if (*end == '\0') return count;
      if (count == most) return -1;
      const char *from = end;
      errno = 0;
      values[count] = std::strtod(from, &end);
      if (end == from || errno == ERANGE || !std::isfinite(values[count])) return -1;
      ++count;
    }
  }

 private:
  std::FILE *file_;
  char line_[kLineSize];
};

// A count of at least 1 followed by that many ids, one a line; the array
// grows with the lines read, so a count the file does not hold costs nothing.
bool read_id_list(line_reader &in, qv::unique_block<int> *ids, int *count) {
  if (!in.next_int(count) || *count < 1) return false;
  int capacity = 0;
  for (int i = 0; i < *count; ++i) {
    if (i == capacity) {
      const int grown =
          capacity == 0 ? std::min(*count, 64) : (capacity > *count / 2 ? *count : 2 * capacity);
      int *block = qv::realloc_array(ids->get(), grown);
      if (!block) return false;
      ids->release();
      ids->reset(block);
      capacity = grown;
    }
    if (!in.next_int(ids->get() + i)) return false;
  }
  return true;
}

int read_entry(line_reader &in, quorvane_cad_t *cad) {
  int kind = 0, count1 = 0, count2 = 0, transformation = 0;
  qv::unique_block<int> ids1, ids2;
  if (!in.next_int(&kind) || !read_id_list(in, &ids1, &count1) || !read_id_list(in, &ids2, &count2) ||
      !in.next_int(&transformation))
    return -1;
  const bool faces = kind == 3;
  if (transformation == 0) {
    const int status = faces ? quorvane_cad_add_face_multiple_periodicity_with_transformation_function(
                                   cad, ids1.get(), count1, ids2.get(), count2, nullptr, nullptr)
                             : quorvane_cad_add_edge_multiple_periodicity_with_transformation_function(
                                   cad, ids1.get(), count1, ids2.get(), count2, nullptr, nullptr);
    return status == 0 ? 0 : -1;
  }
  // k points for a count k of at least 1; a line of four points also
  // stands for any count outside 1..3, as older files wrote them.
  qv::unique_block<double> first(qv::alloc_array<double>(6 * kMostPoints));
  if (!first) return -1;
  double *images = first.get() + 3 * kMostPoints;
  const int read = in.next_reals(first.get(), 3 * kMostPoints);
  const bool legacy_four = (transformation < 1 || transformation > 3) && read == 12;
  const int points = legacy_four ? 4 : transformation;
  if (points < 1 || points > kMostPoints || read != 3 * points || in.next_reals(images, 3 * kMostPoints) != read)
    return -1;
  const int status = faces
                         ? quorvane_cad_add_face_multiple_periodicity_with_transformation_function_by_points(
                               cad, ids1.get(), count1, ids2.get(), count2, first.get(), points, images, points)
                         : quorvane_cad_add_edge_multiple_periodicity_with_transformation_function_by_points(
                               cad, ids1.get(), count1, ids2.get(), count2, first.get(), points, images, points);
  return status == 0 ? 0 : -1;
}

// ---------------------------------------------------------------------------
// Random discrete CAD

double draw() { return static_cast<double>(std::rand()) / RAND_MAX; }

void discretize_edge(quorvane_dcad_t *dcad, quorvane_cad_face_t *face, quorvane_cad_edge_t *edge) {
  quorvane_dcad_edge_discretization_t *disc = nullptr;
  if (quorvane_dcad_get_edge_discretization(dcad, edge, &disc) != 0 || !disc) return;
  quorvane_dcad_edge_discretization_set_vertex_count(disc, 6);
  double tmin = 0.0, tmax = 0.0;
  quorvane_cad_edge_get_range(edge, &tmin, &tmax);
  for (int k = 1; k <= 6; ++k) {
    const double t = tmin + (tmax - tmin) * 0.2 * (k - 1);
    double uv[2] = {0.0, 0.0}, xyz[3] = {0.0, 0.0, 0.0};
    quorvane_cad_edge_curve(edge, t, uv, nullptr, nullptr);
    quorvane_cad_face_surface(face, uv, xyz, nullptr, nullptr, nullptr, nullptr, nullptr);
    quorvane_dcad_edge_discretization_set_vertex_coordinates(disc, k, t, nullptr, xyz);
    quorvane_dcad_edge_discretization_set_vertex_tag(disc, k, k);
  }
  quorvane_dcad_edge_discretization_set_property(disc, 1);
}

void discretize_wire(quorvane_dcad_t *dcad, quorvane_cad_wire_t *wire) {
  double tmin = 0.0, tmax = 0.0;
  quorvane_cad_wire_get_range(wire, &tmin, &tmax);
  quorvane_dcad_wire_discretization_t *disc = nullptr;
  if (quorvane_dcad_get_wire_discretization(dcad, wire, &disc) != 0 || !disc) return;
  quorvane_dcad_wire_discretization_set_vertex_count(disc, 20);
  for (int k = 0; k < 20; ++k) {
    const double t = tmin + (tmax - tmin) * k / 19.0;
    double xyz[3] = {0.0, 0.0, 0.0};
    quorvane_cad_wire_curve(wire, t, xyz, nullptr, nullptr);
    quorvane_dcad_wire_discretization_set_vertex_coordinates(disc, k + 1, t, xyz);
    quorvane_dcad_wire_discretization_set_vertex_tag(disc, k + 1, k + 1);
  }
  quorvane_dcad_wire_discretization_set_property(disc, 1);
}

}  // namespace

int demo_read_periodicity_file(quorvane_cad_t *cad, const char *file_name) {
  // Never opened when a pipe: the open would wait for a writer.
  if (!file_name || qv::input_refusal(file_name)) return -1;
  std::FILE *file = std::fopen(file_name, "r");
  if (!file) return -1;
  qv::note_run_input(fileno(file), file_name);
  line_reader in(file);
  int entries = 0;
  // A negative count announces nothing a file could hold.
  int status = in.next_int(&entries) && entries >= 0 ? 0 : -1;
  for (int i = 0; status == 0 && i < entries; ++i) status = read_entry(in, cad);
  std::fclose(file);
  return status;
}

quorvane_dcad_t *demo_build_random_dcad(quorvane_cad_t *cad) {
  quorvane_dcad_t *dcad = quorvane_dcad_new(cad);
  if (!dcad) return nullptr;
  int faces = 0, wires = 0;
  quorvane_cad_get_face_count(cad, &faces);
  quorvane_cad_get_wire_count(cad, &wires);
  // An edge shared by two faces is discretised once.
  int_set seen{};
  if (int_set_init(&seen, faces + 1, faces + 1) != 0) {
    quorvane_dcad_delete(dcad);
    return nullptr;
  }
  for (int i = 1; i <= faces; ++i) {
    quorvane_cad_face_t *face = nullptr;
    int edges = 0, tag = 0;
    if (quorvane_cad_get_face(cad, i, &face) != 0) continue;
    quorvane_cad_face_get_edge_count(face, &edges);
    quorvane_cad_face_get_tag(face, &tag);
    for (int j = 1; j <= edges; ++j) {
      quorvane_cad_edge_t *edge = nullptr;
      if (quorvane_cad_face_get_edge(face, j, &edge) != 0) continue;
      if (draw() > 0.1) continue;
      std::printf("k : %i \n", tag);
      int id = 0;
      quorvane_cad_edge_get_id(edge, &id);
      if (int_set_find(&seen, id) != 0) continue;
      // A set that cannot grow only loses the memory of this edge.
      int_set_insert(&seen, id);
      discretize_edge(dcad, face, edge);
    }
  }
  for (int j = 1; j <= wires; ++j) {
    quorvane_cad_wire_t *wire = nullptr;
    if (quorvane_cad_get_wire(cad, j, &wire) != 0) continue;
    if (draw() > 0.5) continue;
    discretize_wire(dcad, wire);
  }
  int_set_release(&seen);
  return dcad;
}
