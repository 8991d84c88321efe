// The face background mesh: from the second pass on, a face meshed again
// reads its sizes from its previous mesh, whose points carry the graded
// sizes. New points are located by a walk in the (u,v) plane started from
// the previous answer or from a bucket grid.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "plexura/kernel/sizing/pxr_sizing.h"
#include "common/support/qv_memory.h"
#include "quorvane/status.h"

namespace {

constexpr int kNoMemory = QUORVANE_STATUS_NOMEM;
constexpr int kStampLimit = 10000000;

// One side of a triangle, in the order the sides were recorded.
struct Side {
  int lo, hi;
  int order;
  int triangle;
  int side;
};

const int *triangle_points(const pxr_background_mesh *b, int t) { return b->uvmesh->elements + 6LL * (t - 1) + 1; }

const double *point_uv(const pxr_background_mesh *b, int p) { return b->uvmesh->points + 2LL * (p - 1); }

// Twice the signed area of (x, y, P) over two, as the walk tests it.
double signed_area(const double *x, const double *y, const double *p) {
  return 0.5 * ((y[0] - x[0]) * (p[1] - x[1]) - (y[1] - x[1]) * (p[0] - x[0]));
}

// The point of the nearest nonempty cell around uv, 0 for none: a cell's
// latest point stands for it.
int grid_point(const pxr_background_mesh *b, const double uv[2]) {
  const qv::bucket_grid<2> &g = *b->grid;
  const int e = g.latest_near(uv, g.frame().n[0] / 2);
  return e != 0 ? g.item(e) : 0;
}

void new_stamp(pxr_background_mesh *b) {
  if (b->stamp_counter > kStampLimit) {
    std::fill(b->stamps, b->stamps + b->uvmesh->element_count, 0);
    b->stamp_counter = 1;
  } else {
    ++b->stamp_counter;
  }
}

// Walks from `start` testing the sides in `order`; the triangle holding uv,
// 0 when the walk leaves the mesh, -1 when it comes back on itself.
int walk(pxr_background_mesh *b, const double uv[2], int start, const int order[3], int *steps) {
  const double tolerance = 1e-6 * b->uv_diagonal;
  int t = start;
  for (;;) {
    b->stamps[t - 1] = b->stamp_counter;
    ++*steps;
    const int *p = triangle_points(b, t);
    const double *corner[3] = {point_uv(b, p[0]), point_uv(b, p[1]), point_uv(b, p[2])};
    int across = -1;
    for (int k = 0; k < 3 && across < 0; ++k) {
      const int side = order[k];
      // Side s joins the points after s: (p2, p3), (p3, p1), (p1, p2).
      if (signed_area(corner[(side + 1) % 3], corner[(side + 2) % 3], uv) < -tolerance) across = side;
    }
    if (across < 0) return t;
    const int next = b->neighbours[3LL * (t - 1) + across];
    if (next == 0) return 0;
    if (b->stamps[next - 1] == b->stamp_counter) return -1;
    t = next;
  }
}

}  // namespace

void pxr_background_free(pxr_background_mesh *b) {
  if (!b) return;
  pxr_uvmesh_free(b->uvmesh);
  quorvane_free(b->metrics);
  quorvane_free(b->xyz);
  qv::destroy(b->grid);
  quorvane_free(b->neighbours);
  quorvane_free(b->point_triangle);
  quorvane_free(b->stamps);
  quorvane_free(b);
}

int pxr_face_keep_background(pxr_face *face) {
  pxr_background_free(face->background);
  face->background = nullptr;
  // A previous mesh without triangles locates nothing: the face is then
  // sized afresh, as in the first pass.
  if (!face->uvmesh || face->uvmesh->element_count <= 0) return 0;
  auto *b = qv::alloc_array<pxr_background_mesh>(1);
  if (!b) return kNoMemory;
  face->background = b;
  b->uvmesh = face->uvmesh;
  face->uvmesh = nullptr;
  const int n = b->uvmesh->point_count;
  b->metrics = qv::alloc_array<float>(9LL * std::max(n, 1));
  b->xyz = qv::alloc_array<double>(3LL * std::max(n, 1));
  if (!b->metrics || !b->xyz) return kNoMemory;
  const pxr_process_cad *model = face->cad_state;
  const float max_size = static_cast<float>(model->process->settings->max_size);
  for (int i = 0; i < n; ++i) {
    const int v = i < face->local_map_capacity ? face->local_map[i] : -1;
    if (v >= 0 && v < model->vertex_used) {
      std::memcpy(b->metrics + 9LL * i, model->vertex_metrics + 9LL * v, 9 * sizeof(float));
      std::memcpy(b->xyz + 3LL * i, model->vertex_xyz + 3LL * v, 3 * sizeof(double));
    } else {
      pxr_metric m{};
      pxr_metric_set_iso(&m, max_size);
      pxr_metric_store(b->metrics + 9LL * i, m);
    }
  }
  return 0;
}

int pxr_faces_keep_background(pxr_process_cad *model) {
  for (int i = 0; i < model->face_count; ++i)
    if (model->faces[i].flags & kPxrFaceToMesh)
      if (int status = pxr_face_keep_background(&model->faces[i])) return status;
  return 0;
}

int pxr_background_prepare(pxr_background_mesh *b, double uv_min[2], double uv_max[2]) {
  if (!b || !b->uvmesh || b->uvmesh->element_count <= 0) return kNoMemory;
  const pxr_uvmesh &m = *b->uvmesh;
  const int ne = m.element_count, np = m.point_count + 4;
  for (int *array : {b->neighbours, b->point_triangle, b->stamps}) quorvane_free(array);
  qv::destroy(b->grid);
  b->neighbours = qv::alloc_array<int>(3LL * ne);
  b->point_triangle = qv::alloc_array<int>(np);
  b->stamps = qv::alloc_array<int>(ne);
  b->grid = nullptr;
  b->stamp_counter = 0;
  if (!b->neighbours || !b->point_triangle || !b->stamps) return kNoMemory;

  // Sides in recording order: the box triangles first, so that a point's
  // triangle is one of the face's own whenever it has one.
  qv::unique_block<Side> sides(qv::alloc_array<Side>(3LL * ne));
  if (!sides) return kNoMemory;
  int count = 0;
  auto record = [&](int t) {
    const int *p = triangle_points(b, t);
    for (int k = 0; k < 3; ++k)
      if (p[k] >= 1 && p[k] <= np) b->point_triangle[p[k] - 1] = t;
    // (p1, p2) is side 2, (p2, p3) side 0, (p3, p1) side 1.
    const int ends[3][3] = {{p[0], p[1], 2}, {p[1], p[2], 0}, {p[2], p[0], 1}};
    for (const auto &e : ends) {
      sides.get()[count] = {std::min(e[0], e[1]), std::max(e[0], e[1]), count, t, e[2]};
      ++count;
    }
  };
  for (int t = m.inside_count + 1; t <= ne; ++t) record(t);
  for (int t = 1; t <= std::min(m.inside_count, ne); ++t) record(t);
  Side *s = sides.get();
  std::sort(s, s + count, [](const Side &x, const Side &y) {
    if (x.lo != y.lo) return x.lo < y.lo;
    if (x.hi != y.hi) return x.hi < y.hi;
    return x.order < y.order;
  });
  // Each entry of a pair sees the next one's triangle, the last the first's.
  for (int first = 0; first < count;) {
    int last = first;
    while (last + 1 < count && s[last + 1].lo == s[first].lo && s[last + 1].hi == s[first].hi) ++last;
    for (int i = first; i <= last; ++i) {
      const int next = i < last ? s[i + 1].triangle : (last > first ? s[first].triangle : 0);
      b->neighbours[3LL * (s[i].triangle - 1) + s[i].side] = next;
    }
    first = last + 1;
  }
  sides.reset();

  // The box from its four corners.
  b->uv_min[0] = b->uv_min[1] = HUGE_VAL;
  b->uv_max[0] = b->uv_max[1] = -HUGE_VAL;
  for (int c = 1; c <= 4; ++c) {
    const double *uv = point_uv(b, m.point_count + c);
    for (int k = 0; k < 2; ++k) {
      b->uv_min[k] = std::min(b->uv_min[k], uv[k]);
      b->uv_max[k] = std::max(b->uv_max[k], uv[k]);
    }
  }
  b->uv_diagonal = std::hypot(b->uv_max[0] - b->uv_min[0], b->uv_max[1] - b->uv_min[1]);

  const int n = static_cast<int>(std::ceil(std::sqrt(ne + 1.0)) / 2 + 1);
  const int counts[2] = {n, n};
  double side[2];
  for (int k = 0; k < 2; ++k) {
    side[k] = (b->uv_max[k] - b->uv_min[k]) / n;
    if (!(side[k] > 0)) side[k] = 1;
  }
  qv::grid_frame<2> frame;
  if (!frame.lay(b->uv_min, side, counts, qv::grid_order::last_axis_fastest)) return kNoMemory;
  auto *grid = qv::create<qv::bucket_grid<2>>();
  if (!grid || !grid->reset(frame) || !grid->reserve(static_cast<std::size_t>(np))) {
    qv::destroy(grid);
    return kNoMemory;
  }
  for (int i = 1; i <= np; ++i) grid->insert(i, point_uv(b, i));
  b->grid = grid;
  uv_min[0] = b->uv_min[0], uv_min[1] = b->uv_min[1];
  uv_max[0] = b->uv_max[0], uv_max[1] = b->uv_max[1];
  return 0;
}

int pxr_background_locate(pxr_background_mesh *b, const double uv[2], int hint, int *triangle, int *steps) {
  *triangle = 0;
  if (!b || !b->grid) return 0;
  int start = hint >= 1 && hint <= b->uvmesh->element_count ? hint : 0;
  if (start == 0) {
    const int p = grid_point(b, uv);
    if (p == 0) return 0;
    start = b->point_triangle[p - 1];
    if (start == 0) return 0;
  }
  static constexpr int kOrder[3] = {0, 1, 2};
  static constexpr int kAlternative[3] = {2, 1, 0};
  new_stamp(b);
  int t = walk(b, uv, start, kOrder, steps);
  if (t < 0) {
    new_stamp(b);
    t = walk(b, uv, start, kAlternative, steps);
  }
  *triangle = t > 0 ? t : 0;
  return 0;
}

int pxr_background_size(const pxr_background_mesh *b, const pxr_settings &s, const double xyz[3], int triangle,
                        float *size) {
  const float max_size = static_cast<float>(s.max_size);
  const float rate = static_cast<float>(s.log_gradation);
  const int *p = triangle_points(b, triangle);
  bool found = false;
  float h = max_size;
  for (int k = 0; k < 3; ++k) {
    if (p[k] < 1 || p[k] > b->uvmesh->point_count) continue;  // a box corner
    const double *x = b->xyz + 3LL * (p[k] - 1);
    const float d = static_cast<float>(std::sqrt((xyz[0] - x[0]) * (xyz[0] - x[0]) +
                                                 (xyz[1] - x[1]) * (xyz[1] - x[1]) +
                                                 (xyz[2] - x[2]) * (xyz[2] - x[2])));
    const float c = b->metrics[9LL * (p[k] - 1)] + rate * d;
    if (!found || c < h) h = c;
    found = true;
  }
  // A triangle of box corners only carries no size.
  *size = found ? std::min(h, max_size) : max_size;
  return 0;
}

int pxr_background_metric(const pxr_background_mesh *b, const pxr_settings &s, const double xyz[3], int triangle,
                          const pxr_metric &metric, pxr_metric *out) {
  const float rate = static_cast<float>(s.log_gradation);
  const int *p = triangle_points(b, triangle);
  pxr_metric m = metric;
  for (int k = 0; k < 3; ++k) {
    if (p[k] < 1 || p[k] > b->uvmesh->point_count) continue;
    const double *x = b->xyz + 3LL * (p[k] - 1);
    const float c = rate * static_cast<float>(std::sqrt((xyz[0] - x[0]) * (xyz[0] - x[0]) +
                                                        (xyz[1] - x[1]) * (xyz[1] - x[1]) +
                                                        (xyz[2] - x[2]) * (xyz[2] - x[2])));
    pxr_metric grown = pxr_metric_load(b->metrics + 9LL * (p[k] - 1));
    grown.h1 += c, grown.h2 += c, grown.h3 += c;
    if (int status = pxr_metric_intersect(s, m, grown, &m)) return status;
  }
  *out = m;
  return 0;
}
