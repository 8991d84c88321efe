// Periodicity declared as sets (faces or edges carried onto a second list
// by a transformation) turned into the pairs of faces, edges and points the
// deprecated pipeline's periodicity tables read. The CAD pre-processor
// declares such pairs on the model it hands over; a run without it finds
// them here: a member of the first list pairs with the member of the second
// onto which the transformation carries every edge, each edge with the edge
// its sample points land on, in the same or the opposite direction.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <new>
#include <vector>

#include "common/numerics/vec.h"
#include "plexura/kernel/ondrel_m/ondrel.h"
#include "plexura/kernel/deprecated/pxr_periodicity.h"
#include "quorvane/cad_periodicity.h"

namespace {

constexpr int kNoMemory = -5;
constexpr int kFaceSetFailedCode = 8005, kEdgeSetFailedCode = 8006;
// Sample points of an edge: its ends and three between, evenly in parameter.
constexpr int kSamples = 5;
// Points along a partner edge from which the distance to it is refined.
constexpr int kPartnerSamples = 32;

using point = std::array<double, 3>;

// An edge occurrence: its CAD ids, the face it is read on and its samples.
struct edge_samples {
  quorvane_cad_edge_t *edge = nullptr;
  int face_id = 0, edge_id = 0, ends[2] = {0, 0};
  double t0 = 0, t1 = 0;
  point at[kSamples] = {};
};

int sample_point(const edge_samples &e, quorvane_cad_face_t *face, double t, point *xyz) {
  double uv[2] = {};
  if (int s = quorvane_cad_edge_curve(e.edge, t, uv, nullptr, nullptr)) return s;
  return quorvane_cad_face_surface(face, uv, xyz->data(), nullptr, nullptr, nullptr, nullptr, nullptr);
}

int read_edge(quorvane_cad_face_t *face, quorvane_cad_edge_t *edge, edge_samples *e) {
  e->edge = edge;
  if (int s = quorvane_cad_face_get_id(face, &e->face_id)) return s;
  if (int s = quorvane_cad_edge_get_id(edge, &e->edge_id)) return s;
  if (int s = quorvane_cad_edge_get_extremities(edge, &e->ends[0], &e->ends[1])) return s;
  if (int s = quorvane_cad_edge_get_range(edge, &e->t0, &e->t1)) return s;
  for (int k = 0; k < kSamples; ++k)
    if (int s = sample_point(*e, face, e->t0 + (e->t1 - e->t0) * k / (kSamples - 1), &e->at[k])) return s;
  return 0;
}

struct face_edges {
  int id = 0;
  quorvane_cad_face_t *face = nullptr;
  std::vector<edge_samples> edges;
};

struct Matcher {
  quorvane_plexura_session_t *session;
  quorvane_cad_t *cad;
  quorvane_cad_t *pairs;
  double tolerance = 0;
  std::vector<face_edges> faces;  // every face of the model with its edges

  const face_edges *face_of_id(int id) const {
    for (const face_edges &f : faces)
      if (f.id == id) return &f;
    return nullptr;
  }

  int read_faces() {
    int n = 0;
    if (int s = quorvane_cad_get_face_count(cad, &n)) return s;
    point lo{1e300, 1e300, 1e300}, hi{-1e300, -1e300, -1e300};
    faces.resize(static_cast<std::size_t>(std::max(n, 0)));
    for (int i = 1; i <= n; ++i) {
      face_edges &f = faces[i - 1];
      int m = 0;
      if (int s = quorvane_cad_get_face(cad, i, &f.face)) return s;
      if (int s = quorvane_cad_face_get_id(f.face, &f.id)) return s;
      if (int s = quorvane_cad_face_get_edge_count(f.face, &m)) return s;
      f.edges.resize(static_cast<std::size_t>(std::max(m, 0)));
      for (int k = 1; k <= m; ++k) {
        quorvane_cad_edge_t *edge = nullptr;
        if (int s = quorvane_cad_face_get_edge(f.face, k, &edge)) return s;
        if (int s = read_edge(f.face, edge, &f.edges[k - 1])) return s;
        for (const point &p : f.edges[k - 1].at)
          for (int c = 0; c < 3; ++c) lo[c] = std::min(lo[c], p[c]), hi[c] = std::max(hi[c], p[c]);
      }
    }
    const xow &w = *session->work;
    const double relative = w.periodic_tolerance_r > 0 ? w.periodic_tolerance_r : 1e-5;
    tolerance = w.periodic_tolerance > 0 ? w.periodic_tolerance : relative * std::max(qv::dist3(lo.data(), hi.data()), 0.0);
    if (!(tolerance > 0)) tolerance = 1e-12;
    return 0;
  }

  // The distance from p to the edge: the nearest of its samples, refined
  // by golden sections on the two pieces around it.
  double distance_to(const edge_samples &e, const face_edges &on, const point &p) const {
    auto at = [&](double t) {
      point q{};
      return sample_point(e, on.face, t, &q) == 0 ? qv::dist3(p.data(), q.data()) : 1e300;
    };
    const double step = (e.t1 - e.t0) / kPartnerSamples;
    int best = 0;
    double d = at(e.t0);
    for (int k = 1; k <= kPartnerSamples; ++k)
      if (const double dk = at(e.t0 + k * step); dk < d) d = dk, best = k;
    double a = e.t0 + std::max(best - 1, 0) * step, b = e.t0 + std::min(best + 1, kPartnerSamples) * step;
    constexpr double r = 0.6180339887498949;
    double x1 = b - r * (b - a), x2 = a + r * (b - a), f1 = at(x1), f2 = at(x2);
    for (int i = 0; i < 40; ++i) {
      if (f1 < f2) {
        b = x2, x2 = x1, f2 = f1, x1 = b - r * (b - a), f1 = at(x1);
      } else {
        a = x1, x1 = x2, f1 = f2, x2 = a + r * (b - a), f2 = at(x2);
      }
    }
    return std::min({d, f1, f2});
  }

  // The direction in which the images lie along edge `to` of face `on`:
  // 1 the same, -1 the opposite, 0 when they do not lie on it.
  int orientation(const point (&image)[kSamples], const edge_samples &to, const face_edges &on) const {
    auto near = [&](const point &a, const point &b) { return qv::dist3(a.data(), b.data()) <= tolerance; };
    const point &first = image[0], &last = image[kSamples - 1];
    const bool same = near(first, to.at[0]) && near(last, to.at[kSamples - 1]);
    const bool opposite = near(first, to.at[kSamples - 1]) && near(last, to.at[0]);
    if (!same && !opposite) return 0;
    for (int k = 1; k + 1 < kSamples; ++k)
      if (distance_to(to, on, image[k]) > tolerance) return 0;
    if (same && opposite) {
      // A closed edge: the side its first quarter lands on.
      const double d1 = qv::dist3(image[1].data(), to.at[1].data());
      const double d3 = qv::dist3(image[1].data(), to.at[kSamples - 2].data());
      return d1 <= d3 ? 1 : -1;
    }
    return same ? 1 : -1;
  }

  static bool images(const edge_samples &e, quorvane_cad_periodicity_transformation_fn fn, void *data,
                     point (&out)[kSamples]) {
    for (int k = 0; k < kSamples; ++k)
      if (fn(e.at[k].data(), out[k].data(), data) != QUORVANE_STATUS_OK) return false;
    return true;
  }

  struct edge_pair {
    const edge_samples *from, *to;
    int orientation;
    bool faces;  // declared with their faces
  };

  // 1 when occurrence e runs the way of its edge's first occurrence, else -1.
  int sense(const edge_samples &e) const {
    const face_edges *on = nullptr;
    const edge_samples *first = edge_of_id(e.edge_id, &on);
    if (!first || first == &e) return 1;
    const int last = kSamples - 1;
    const double to_start = qv::dist3(e.at[0].data(), first->at[0].data());
    const double to_end = qv::dist3(e.at[0].data(), first->at[last].data());
    if (to_start > tolerance || to_end > tolerance) return to_start <= to_end ? 1 : -1;
    // Closed: the side of its first quarter.
    return qv::dist3(e.at[1].data(), first->at[1].data()) <= qv::dist3(e.at[1].data(), first->at[last - 1].data())
               ? 1
               : -1;
  }

  int declare(const edge_pair &p) {
    const edge_samples &a = *p.from, &b = *p.to;
    const int fa = p.faces ? a.face_id : 0, fb = p.faces ? b.face_id : 0;
    // The orientation of the two edges, each read the way of its first
    // occurrence; the ends go by the two occurrences matched.
    const int o = p.orientation * sense(a) * sense(b);
    // The store checks nothing: a refusal is its allocation failing.
    if (quorvane_cad_add_edge_periodicity(pairs, fa, a.edge_id, fb, b.edge_id, o)) return kNoMemory;
    for (int k = 0; k < 2; ++k) {
      const int image = p.orientation == 1 ? b.ends[k] : b.ends[1 - k];
      if (a.ends[k] == 0 || image == 0) continue;
      if (quorvane_cad_add_point_periodicity(pairs, a.edge_id, a.ends[k], b.edge_id, image)) return kNoMemory;
    }
    return 0;
  }

  // Every edge of face a carried onto a distinct edge of face b.
  bool face_onto(const face_edges &a, const face_edges &b, quorvane_cad_periodicity_transformation_fn fn,
                 void *data, std::vector<edge_pair> *found) const {
    if (a.edges.size() != b.edges.size()) return false;
    // Nothing to carry: faces without edges pair in the lists' order.
    if (a.edges.empty()) return true;
    // First the cheap look: the image of one end must be an end of b.
    point corner{};
    if (fn(a.edges[0].at[0].data(), corner.data(), data) != QUORVANE_STATUS_OK) return false;
    const auto is_end = [&](const edge_samples &e) {
      return qv::dist3(corner.data(), e.at[0].data()) <= tolerance ||
             qv::dist3(corner.data(), e.at[kSamples - 1].data()) <= tolerance;
    };
    if (std::none_of(b.edges.begin(), b.edges.end(), is_end)) return false;
    std::vector<char> used(b.edges.size(), 0);
    for (const edge_samples &e : a.edges) {
      point image[kSamples];
      if (!images(e, fn, data, image)) return false;
      bool matched = false;
      for (std::size_t j = 0; j < b.edges.size() && !matched; ++j) {
        if (used[j]) continue;
        if (const int o = orientation(image, b.edges[j], b); o != 0) {
          used[j] = 1, matched = true;
          found->push_back({&e, &b.edges[j], o, true});
        }
      }
      if (!matched) return false;
    }
    return true;
  }

  // The first occurrence of edge id on the model's faces.
  const edge_samples *edge_of_id(int id, const face_edges **on) const {
    for (const face_edges &f : faces)
      for (const edge_samples &e : f.edges)
        if (e.edge_id == id) return *on = &f, &e;
    return nullptr;
  }

  // Set i of either kind: its pairs declared, or its failure reported.
  int one_set(bool of_faces, int i, int *ids1, int *ids2) {
    int n1 = 0, n2 = 0;
    quorvane_cad_periodicity_transformation_fn fn = nullptr;
    void *data = nullptr;
    const int read = of_faces ? quorvane_cad_get_face_multiple_periodicity(cad, i, &ids1, &n1, &ids2, &n2, &fn, &data)
                              : quorvane_cad_get_edge_multiple_periodicity(cad, i, &ids1, &n1, &ids2, &n2, &fn, &data);
    if (read != 0) return read;
    std::vector<edge_pair> found;
    std::vector<std::array<int, 2>> face_pairs;
    bool ok = fn != nullptr && n1 == n2;
    std::vector<char> taken(static_cast<std::size_t>(std::max(n2, 0)), 0);
    for (int k = 0; ok && k < n1; ++k) {
      bool matched = false;
      if (of_faces) {
        const face_edges *a = face_of_id(ids1[k]);
        for (int j = 0; a && j < n2 && !matched; ++j) {
          const face_edges *b = face_of_id(ids2[j]);
          if (taken[j] || !b) continue;
          const std::size_t before = found.size();
          matched = face_onto(*a, *b, fn, data, &found);
          if (matched)
            taken[j] = 1, face_pairs.push_back({a->id, b->id});
          else
            found.resize(before);
        }
      } else {
        const face_edges *on_a = nullptr;
        const edge_samples *a = edge_of_id(ids1[k], &on_a);
        point image[kSamples];
        if (a && images(*a, fn, data, image))
          for (int j = 0; j < n2 && !matched; ++j) {
            const face_edges *on_b = nullptr;
            const edge_samples *b = taken[j] ? nullptr : edge_of_id(ids2[j], &on_b);
            if (!b) continue;
            if (const int o = orientation(image, *b, *on_b); o != 0) {
              taken[j] = 1, matched = true;
              found.push_back({a, b, o, false});
            }
          }
      }
      ok = matched;
    }
    if (!ok) {
      // Reported as the pre-processor reports a set it cannot respect.
      std::vector<int> report = {i, n1};
      for (int k = 0; k < n1; ++k) report.push_back(ids1[k]);
      report.push_back(n2);
      for (int k = 0; k < n2; ++k) report.push_back(ids2[k]);
      char text[96];
      std::snprintf(text, sizeof text, "%s periodicity #%d cannot be respected\n", of_faces ? "Face" : "Edge", i);
      pxr_message_data(session, of_faces ? kFaceSetFailedCode : kEdgeSetFailedCode, report.data(),
                       static_cast<int>(report.size()), nullptr, 0, text);
      return 0;
    }
    for (const auto &[a, b] : face_pairs)
      if (quorvane_cad_add_face_periodicity(pairs, a, b)) return kNoMemory;
    for (const edge_pair &p : found)
      if (int s = declare(p)) return s;
    return 0;
  }
};

}  // namespace

int pxr_pairs_from_periodic_sets(quorvane_plexura_session_t *session, quorvane_cad_t *cad, quorvane_cad_t **pairs) {
  *pairs = nullptr;
  int face_sets = 0, edge_sets = 0;
  if (int s = quorvane_cad_get_face_multiple_periodicity_count(cad, &face_sets)) return s;
  if (int s = quorvane_cad_get_edge_multiple_periodicity_count(cad, &edge_sets)) return s;
  if (face_sets <= 0 && edge_sets <= 0) return 0;
  Matcher m{session, cad, quorvane_cad_new(session->context), 0, {}};
  if (!m.pairs) return kNoMemory;
  int *ids1 = static_cast<int *>(quorvane_cad_calloc_generic_buffer(cad));
  int *ids2 = static_cast<int *>(quorvane_cad_calloc_generic_buffer(cad));
  int status = ids1 && ids2 ? 0 : kNoMemory;
  try {
    if (status == 0) status = m.read_faces();
    for (int i = 1; status == 0 && i <= face_sets; ++i) status = m.one_set(true, i, ids1, ids2);
    for (int i = 1; status == 0 && i <= edge_sets; ++i) status = m.one_set(false, i, ids1, ids2);
  } catch (const std::bad_alloc &) {
    status = kNoMemory;
  }
  quorvane_cad_free_generic_buffer(ids1);
  quorvane_cad_free_generic_buffer(ids2);
  if (status != 0) {
    quorvane_cad_delete(m.pairs);
    return status;
  }
  *pairs = m.pairs;
  return 0;
}
