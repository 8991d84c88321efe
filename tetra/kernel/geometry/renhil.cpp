#include "tetra/kernel/geometry/renhil.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

#include "tetra/kernel/geometry/hilbert_sort.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "common/plp/plp.h"

namespace qv::tetra {
namespace {

// What moves with the vertices, and whether neighbour rows follow their
// elements, for each mode name.
struct renumbering_mode {
  std::string_view name;
  bool values;
  bool values2;
  bool metrics;
  bool neighbours;
};

constexpr renumbering_mode known_modes[] = {
    {"QHXCLA", true, false, false, true},  {"QHXISB", true, false, false, false},
    {"QHXISO", true, true, false, true},   {"QHXANI", false, true, true, true},
    {"QHXANB", false, false, false, false},
};
constexpr renumbering_mode other_mode = {"", false, false, false, true};

const renumbering_mode &find_mode(std::string_view mode) {
  while (!mode.empty() && mode.back() == ' ') mode.remove_suffix(1);
  for (const renumbering_mode &m : known_modes)
    if (m.name == mode) return m;
  return other_mode;
}

constexpr int metric_width = 6;

// Rows of `width` values of items first..count (0-based) copied to scratch,
// at most `span` values per item at a time (the scratch holds `span` per
// item), then written back at their new numbers.
template <class T>
void gather(const T *array, int width, int column, int span, kint first, kint count, T *scratch) {
  for (kint i = first; i < count; ++i)
    for (int c = 0; c < span; ++c) scratch[(i - first) * span + c] = array[i * width + column + c];
}
template <class T>
void scatter(T *array, int width, int column, int span, kint first, kint count, const T *scratch, const kint *rank) {
  for (kint i = first; i < count; ++i)
    for (int c = 0; c < span; ++c) array[(rank[i] - 1) * width + column + c] = scratch[(i - first) * span + c];
}


// New number of a vertex reference: a negative one (flagged element) keeps
// its sign; 0 and numbers outside the mesh stay as they are.
kint renumbered(kint v, kint count, const kint *rank) {
  if (v >= 1 && v <= count) return rank[v - 1];
  if (v < 0 && v >= -count) return -rank[-v - 1];
  return v;
}

void bounding_box(const double *coordinates, kint nv, double box[6]) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  for (int d = 0; d < 3; ++d) {
    box[d] = inf;
    box[3 + d] = -inf;
  }
  for (kint v = 0; v < nv; ++v)
    for (int d = 0; d < 3; ++d) {
      const double x = coordinates[3 * v + d];
      // A NaN compares false and never becomes a bound.
      if (x < box[d]) box[d] = x;
      if (x > box[3 + d]) box[3 + d] = x;
    }
}

// Centroid of the element's vertices that exist; an element with none (a
// deleted one) sits at the box minimum.
void centroid(const kint *vertices, kint nv, const double *coordinates, const double box[6], double *out) {
  double sum[3] = {0, 0, 0};
  int found = 0;
  for (int j = 0; j < 4; ++j) {
    const kint v = vertices[j] < 0 ? -vertices[j] : vertices[j];
    if (v < 1 || v > nv) continue;
    for (int d = 0; d < 3; ++d) sum[d] += coordinates[3 * (v - 1) + d];
    ++found;
  }
  for (int d = 0; d < 3; ++d) out[d] = found ? sum[d] / found : box[d];
}

void identity(kint *rank, kint from, kint count) {
  for (kint i = from; i < count; ++i) rank[i] = i + 1;
}

bool fits_sort(kint n) { return n >= 0 && n <= INT_MAX - 1; }

// Moves a per-vertex array of `width` reals with vertices nfix+1..nv,
// three columns at a time through the work array.
void move_vertex_array(plp_context *context, double *array, int width, kint nfix, kint nv, const kint *rank,
                       double *work) {
  if (!array) return;
  for (int column = 0; column < width; column += 3) {
    const int span = std::min(3, width - column);
    plp_for_chunks(context, nv - nfix, [&](kint first, kint last) {
      gather(array, width, column, span, nfix + first, nfix + last + 1, work + first * span);
    });
    plp_for_chunks(context, nv - nfix, [&](kint first, kint last) {
      scatter(array, width, column, span, nfix + first, nfix + last + 1, work + first * span, rank);
    });
  }
}

}  // namespace

void renhil(const kint &k, std::string_view mode, const kint &threads, kint *elements, kint *neighbours,
            double *work, const kint &ne, kint *vertex_ranks, double *vertex_values, double *vertex_metrics,
            double *vertex_values2, double *coordinates, const kint &nv, const kint &nfix, kint *element_work,
            kint *element_ranks) {
  KernelRecord *record = tet_sd_find(k);
  if (!record || ne < 0 || nv < 0 || !work || !vertex_ranks || !element_ranks || (nv > 0 && !coordinates) ||
      (ne > 0 && (!elements || !neighbours || !element_work)))
    return;
  const renumbering_mode &rule = find_mode(mode);
  const kint fixed = std::clamp<kint>(nfix, 0, nv);

  plp_context *context = plp_init(static_cast<int>(std::clamp<kint>(threads, 0, plp_max_threads)));
  if (!context) {
    record->m_utvor4.LWARNI = true;
    return;
  }

  double box[6];
  bounding_box(coordinates, nv, box);

  // Vertices after the fixed ones, by position.
  identity(vertex_ranks, 0, nv);
  const kint moving = nv - fixed;
  gather(coordinates, 3, 0, 3, fixed, nv, work);
  if (moving > 0 && fits_sort(moving) &&
      plp_hilbert_renumber(context, static_cast<int>(moving), box, work, vertex_ranks + fixed)) {
    for (kint v = fixed; v < nv; ++v) vertex_ranks[v] += fixed;
    plp_for_chunks(context, moving, [&](kint first, kint last) {
      scatter(coordinates, 3, 0, 3, fixed + first, fixed + last + 1, work + 3 * first, vertex_ranks);
    });
    if (rule.values) move_vertex_array(context, vertex_values, 1, fixed, nv, vertex_ranks, work);
    if (rule.values2) move_vertex_array(context, vertex_values2, 1, fixed, nv, vertex_ranks, work);
    if (rule.metrics) move_vertex_array(context, vertex_metrics, metric_width, fixed, nv, vertex_ranks, work);
    plp_for_chunks(context, ne, [&](kint first, kint last) {
      for (kint i = 4 * first; i < 4 * (last + 1); ++i) elements[i] = renumbered(elements[i], nv, vertex_ranks);
    });
  } else {
    identity(vertex_ranks, fixed, nv);
  }

  // Elements, by centroid.
  plp_for_chunks(context, ne, [&](kint first, kint last) {
    for (kint e = first; e <= last; ++e) centroid(elements + 4 * e, nv, coordinates, box, work + 3 * e);
  });
  if (ne > 0 && fits_sort(ne) && plp_hilbert_renumber(context, static_cast<int>(ne), box, work, element_ranks)) {
    // A column at a time: the element work holds one word an element. The
    // ranks are a permutation, so the chunks' writes never meet.
    for (int column = 0; column < 4; ++column) {
      plp_for_chunks(context, ne, [&](kint first, kint last) {
        gather(elements, 4, column, 1, first, last + 1, element_work + first);
      });
      plp_for_chunks(context, ne, [&](kint first, kint last) {
        scatter(elements, 4, column, 1, first, last + 1, element_work + first, element_ranks);
      });
      if (!rule.neighbours) continue;
      // 0 and below name no element and stay.
      plp_for_chunks(context, ne, [&](kint first, kint last) {
        gather(neighbours, 4, column, 1, first, last + 1, element_work + first);
        for (kint i = first; i <= last; ++i)
          if (element_work[i] > 0) element_work[i] = renumbered(element_work[i], ne, element_ranks);
      });
      plp_for_chunks(context, ne, [&](kint first, kint last) {
        scatter(neighbours, 4, column, 1, first, last + 1, element_work + first, element_ranks);
      });
    }
  } else {
    identity(element_ranks, 0, ne);
  }

  plp_stop(context);
}

}  // namespace qv::tetra
