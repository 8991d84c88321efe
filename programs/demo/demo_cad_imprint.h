#ifndef QV_DEMO_CAD_IMPRINT_H
#define QV_DEMO_CAD_IMPRINT_H

#include <TopoDS_Shape.hxx>

#include <vector>

// Two solids that share volume, as the fuse found them: the volume, area
// and centre of the pieces both hold. a < b, 0-based in the order of the
// shape's solids.
struct demo_shared_volume {
  int a = 0, b = 0;
  double volume = 0.0, area = 0.0;
  double centre[3] = {0, 0, 0};
};

// What the fuse learnt of the solids: when known, pairs holds every pair
// sharing volume (none when no two boxes meet), solids the count they are
// numbered in.
struct demo_fuse_facts {
  bool known = false;
  int solids = 0;
  std::vector<demo_shared_volume> pairs;
};

// Solids of an assembly that touch along faces each carry their own copy of
// the contact, meshed apart and crossing. When the shape holds several
// solids whose boxes meet, they are fused: each solid's faces are split
// where the others touch it, and a contact becomes one face that both solids
// hold. The solids come back in their order, one for one, with nothing else
// of the shape lost. Faces closer than tolerance (demo_model_tolerance)
// touch: when it is above Open CASCADE's confusion distance the fuse takes
// it as its fuzzy value, so solids a file keeps that close apart come out
// sharing the contact; when that fuse fails, it is run again at the shapes'
// own tolerances, with a warning. Solids that share volume are left out of
// the fuse, one of each such pair (left to the overlap report); the others
// are fused whatever their neighbours overlap, and a solid left out is then
// fused with those it touches when no face or edge they hold with the rest
// changes by it. The shape comes
// back unchanged when it has one solid, when no two boxes meet, or when the
// fuse fails or runs past time_limit seconds; the last two with a warning.
// The fuse runs in a child process: a crash inside it also leaves the shape
// unchanged, with a warning. No exception leaves it. facts, when given,
// gets the pairs of solids the general fuse found sharing volume (every
// pair, whether its faces cross or one holds the other whole), known when
// the fuse ran or no two boxes meet.
TopoDS_Shape demo_imprint_touching_solids(const TopoDS_Shape &shape, double time_limit, double tolerance = 0.0,
                                          demo_fuse_facts *facts = nullptr) noexcept;

// Whether two solids of the shape surely share volume (a vertex, an edge's
// middle or a face's middle of one deeper inside another than their
// tolerances). False when unsure, and for a solid turned inside out.
bool demo_solids_surely_overlap(const TopoDS_Shape &shape) noexcept;

// The largest vertex tolerance of the shape: points closer than it coincide.
double demo_vertex_tolerance(const TopoDS_Shape &shape);

// The distance within which the model's faces touch: the file's
// uncertainty (0: none given), at least Open CASCADE's confusion distance
// (1e-7) and at most 1e-4 of the shape's diagonal, past which an
// uncertainty would merge what the model draws apart. No exception leaves it.
double demo_model_tolerance(const TopoDS_Shape &shape, double uncertainty) noexcept;

#endif
