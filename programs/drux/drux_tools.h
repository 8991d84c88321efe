#ifndef QV_DRUX_TOOLS_H
#define QV_DRUX_TOOLS_H

// The two surface tools the hybrid mesher runs as programs:
//   druxw: vertex normals of a surface, written into a mesh and a .bb file;
//   drux:  smoothing of a surface's vertices within a tolerance.
// Each main returns the exit status: 0 done, 1 the input or the run failed,
// 2 bad command line.

#include <string>
#include <vector>

#include "programs/drux/drux_surface.h"

namespace drux {

// A stack that runs out ends the run in words (status 1), a standard
// output whose reader has gone by SIGPIPE, neither leaving a temporary:
// first in main, before a frame of the programs' own.
void catch_stack_overflow(const char *program);

int druxw_main(int argc, char **argv);
int drux_main(int argc, char **argv);

// The output of a tool given only its input: NAME.mesh gives NAME.d.mesh;
// a name already ending in .d.mesh is its own output. Empty for a name that
// is no .mesh/.meshb file.
std::string derived_name(const std::string &input);

// Vertex normals: the vector along which moving a vertex by h moves every
// face round it by about h (unit on a flat, sqrt 2 on a right-angled ridge,
// sqrt 3 at the corner of a cube), from the faces weighted by their corner
// angles; where that is ill-posed (a fold), the angle-weighted mean of the
// face normals lengthened by the mean cosine to them. With
// `given`, a vertex whose normal came with the file keeps it. With `passes`
// above 0 the directions of the vertices off ridges and corners are relaxed
// towards their neighbours' that many times, lengths kept. A vertex on no
// face gets the zero vector. False with the reason when a used vertex gets
// no direction (its faces cancel out).
bool compute_normals(const Surface &s, const std::vector<Edge> &edges, const std::vector<std::array<int, 2>> &ridges,
                     const std::vector<int> &corners, bool given, int passes, std::vector<qv::vec3> &normals,
                     std::string *error);

// Smoothing of the vertices off ridges, corners and open borders: `passes`
// pairs of steps, half way towards the neighbours' mean and a little more
// back (so that a curved surface does not shrink), no vertex ending
// farther from where it started than `tolerance` times the mean length of
// its edges. Returns the largest move.
double smooth_surface(Surface &s, const std::vector<Edge> &edges, const std::vector<std::array<int, 2>> &ridges,
                      const std::vector<int> &corners, double tolerance, int passes);

// The normals as a .bb file: a header "3 9 count 2", then per vertex a
// frame of nine numbers, two unit tangents and the normal, written to PATH
// (a temporary its caller puts in place); false with the reason, which
// names the file NAME it stands for.
bool write_bb(const std::string &path, const std::string &name, const std::vector<qv::vec3> &normals,
              std::string *error);

}  // namespace drux

#endif
