#include "kit/fixtures.h"

#include <cstring>
#include <map>
#include <utility>

namespace cln_test {

namespace {
std::vector<std::string> g_lines;
void keep_line(const char *text, Stl_Report *) { g_lines.emplace_back(text); }
}  // namespace

void build(Stl_Maillage &mesh, const std::vector<point3> &points, const std::vector<tri3> &triangles) {
  for (std::size_t i = 0; i < points.size(); ++i) mesh.addNumberedPoint(static_cast<int>(i + 1), points[i].data());
  for (const tri3 &t : triangles) mesh.addNumberedTriangleInDomain(t.data());
}

std::vector<Stl_Triangle *> real_triangles(Stl_Maillage &mesh) {
  std::vector<Stl_Triangle *> out;
  cln_pool_iter it;
  cln_pool_iter_init(&it, &mesh.triangles);
  while (auto *t = static_cast<Stl_Triangle *>(cln_pool_iter_next(&it)))
    if (t->real()) out.push_back(t);
  return out;
}

std::vector<Stl_Triangle *> ghosts(Stl_Maillage &mesh) {
  std::vector<Stl_Triangle *> out;
  cln_pool_iter it;
  cln_pool_iter_init(&it, &mesh.triangles);
  while (auto *t = static_cast<Stl_Triangle *>(cln_pool_iter_next(&it)))
    if (t->vertex[1] && !t->vertex[0]) out.push_back(t);
  return out;
}

void link_opposite(Stl_Maillage &mesh) {
  std::map<std::pair<Stl_Point *, Stl_Point *>, std::uintptr_t> edges;
  const std::vector<Stl_Triangle *> tris = real_triangles(mesh);
  for (Stl_Triangle *t : tris)
    for (int k = 0; k < 3; ++k) edges[{t->vertex[kNext[k]], t->vertex[kPrev[k]]}] = cln_make_link(t, k);
  for (Stl_Triangle *t : tris)
    for (int k = 0; k < 3; ++k) {
      auto it = edges.find({t->vertex[kPrev[k]], t->vertex[kNext[k]]});
      t->neighbour[k] = it == edges.end() ? 0 : it->second;
    }
}

Stl_Point *point(Stl_Maillage &mesh, int number) {
  return static_cast<Stl_Point *>(cln_ptr_hash_find(mesh.pointsByNumber, static_cast<std::uint64_t>(number)));
}

int ball_size(const Stl_Point *p) {
  int n = 0;
  for (const Stl_BallNode *b = p->ball; b && n < 100000; b = b->next) ++n;
  return n;
}

int real_in_ball(const Stl_Point *p) {
  int n = 0;
  for (const Stl_BallNode *b = p->ball; b && n < 100000; b = b->next) n += b->triangle->real() ? 1 : 0;
  return n;
}

int edge_from(const Stl_Triangle *t, const Stl_Point *a, const Stl_Point *b) {
  for (int k = 0; k < 3; ++k)
    if (t->vertex[kNext[k]] == a && t->vertex[kPrev[k]] == b) return k;
  return -1;
}

void grid(Stl_Maillage &mesh, int n, double size) {
  std::vector<point3> points;
  std::vector<tri3> tris;
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) points.push_back({i * size, j * size, 0});
  const auto id = [n](int i, int j) { return j * (n + 1) + i + 1; };
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      tris.push_back({id(i, j), id(i + 1, j), id(i + 1, j + 1)});
      tris.push_back({id(i, j), id(i + 1, j + 1), id(i, j + 1)});
    }
  build(mesh, points, tris);
  link_opposite(mesh);
}

recorder::recorder(Stl_Maillage &m) : mesh(m) {
  g_lines.clear();
  Stl_Report::install(&mesh, nullptr, keep_line, nullptr, nullptr, nullptr);
  mesh.setLevels(9, 3);
}

recorder::~recorder() { g_lines.clear(); }

bool recorder::said(const std::string &part) const {
  for (const std::string &l : g_lines)
    if (l.find(part) != std::string::npos) return true;
  return false;
}

int recorder::count(const std::string &name) const {
  for (const cln_warning_type *t = mesh.report ? mesh.report->warningTypes : nullptr; t; t = t->next)
    if (name == t->name) return t->count;
  return 0;
}

}  // namespace cln_test
