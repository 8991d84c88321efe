// Required segments: a segment whose ends a mesh edge joins is absorbed into
// that edge, which takes its tag; the others stay segments.

#include "cleaner/kernel/mesh/maillage.h"

int Stl_Segment::validate(Stl_Maillage &mesh) {
  Stl_Point *a = point[0], *b = point[1];
  if (a == b) {
    number = 0;
    return 0;
  }
  if (number == 0 || !cln_valid_slot(a) || !cln_valid_slot(b)) return 0;
  for (int end = 0; end < 2; ++end) {
    Stl_Point *e = point[end], *o = point[1 - end];
    if (!e->ball) {
      e->flags |= kPointKept;  // an end off the mesh
      continue;
    }
    Stl_LoopGuard guard(100000, 100);
    for (Stl_BallNode *n = e->ball; n && guard.step(n); n = n->next) {
      Stl_Triangle *t = n->triangle;
      if (!t || !t->real()) continue;
      const int i = static_cast<int>(n->index);
      if (i < 0 || i > 2 || t->vertex[i] != e) continue;
      int j = -1;
      if (t->vertex[kNext[i]] == o) j = kNext[i];
      else if (t->vertex[kPrev[i]] == o) j = kPrev[i];
      if (j < 0) continue;
      const int k = 3 - i - j;  // the edge joining them
      number = 0;
      a->flags &= ~kPointKept, b->flags &= ~kPointKept;
      t->edgeFlags[k] |= kEdgeRidge;
      // Without a tag system there is no composite: the edge keeps its tag.
      if (const int c = mesh.compositeTag(1, 2, t->edgeTag[k], 3, tag)) t->edgeTag[k] = c;
      Stl_Triedge(t, k).propagateEdgeProperties();
      return 0;
    }
  }
  return 1;
}

int Stl_Maillage::countValidSegments() {
  if (!segments.initialised() || segments.liveCount == 0) return 0;
  int valid = 0;
  cln_pool_iter it;
  cln_pool_iter_init(&it, &segments);
  while (auto *s = static_cast<Stl_Segment *>(cln_pool_iter_next(&it))) {
    s->validate(*this);
    if (s->number != 0 && s->point[0] && s->point[1] && s->point[0] != s->point[1]) ++valid;
  }
  printInfo("4nb valid segments", &valid);
  return valid;
}
