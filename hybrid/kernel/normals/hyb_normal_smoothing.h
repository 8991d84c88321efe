#ifndef QV_HYB_NORMAL_SMOOTHING_H
#define QV_HYB_NORMAL_SMOOTHING_H

// Smoothing of the extrusion vectors away from sharp edges, vectors from
// the outside surface tool, and unit vertex normals from the face ring of a
// front. Front vertex i is working-mesh vertex i; vectors are three doubles
// a vertex. The front vertices' remap field is used as a mark: -1 on no
// face or an open ring, 2 / 3 on a sharp edge (3 when the neighbour rises to
// the side the face normal points to).

#include <string>

#include "hybrid/kernel/front/hyb_front.h"

// Marks sharp-edge vertices, relaxes the others towards their neighbours
// for 100 passes and gives them unit length. 0, or -5 before any change
// when scratch storage cannot be obtained.
int hyb_smooth_normals(hyb_front *front, double *normals);

// Vectors of vertices 0..count-1 from the outside tool "druxw", run in a
// private temporary directory: 0, or -1 when the tool is missing or fails
// or its "normals.bb" is missing or malformed, with the reason in *fault
// (when given; empty on success). debug keeps the directory.
int hyb_normals_from_outside_tool(hyb_front *front, double *normals, int count, int debug = 0,
                                  std::string *fault = nullptr);

// Where an outside tool is run from: beside the running program (the
// directory of /proc/self/exe), else the first executable of that name on
// the PATH (relative entries taken from the current directory); "" when
// neither has one.
std::string hyb_outside_tool_path(const char *name);
// A new private directory "qv-hybrid-<purpose>-XXXXXX" for an outside
// tool's files, under $TMPDIR when that is an absolute directory, else
// /tmp, removed with its files when the object goes unless kept. While it
// exists an end signal that the program handles (through
// quorvane_remove_unfinished_files) ends the tool running there and removes
// the directory too. A run ended where no handler runs (SIGKILL) takes its
// tool with it, and its directory goes with the next one made: each holds
// a file "owner.lock" locked by the run that made it, and a directory of
// this user whose lock no process holds is one of a run gone.
class hyb_tool_folder {
 public:
  explicit hyb_tool_folder(const char *purpose);
  ~hyb_tool_folder();
  hyb_tool_folder(const hyb_tool_folder &) = delete;
  hyb_tool_folder &operator=(const hyb_tool_folder &) = delete;
  // "" when none could be made (errno says why).
  const std::string &path() const { return path_; }
  // Runs the program at TOOL with ARGV (null-terminated) in the directory,
  // standard input from /dev/null, no command interpreter, ended with this
  // process however it ends: "" when it exits with 0, else what went wrong
  // ("failed with exit status 3", ...).
  std::string run(const std::string &tool, const char *const argv[]);
  // Left in place (a debug run looks at it), never taken by a later run.
  void keep();

 private:
  std::string path_;
  int handle_ = 0;
  int lock_ = -1;  // owner.lock, held locked while the object lives
  bool kept_ = false;
};

// Unit normals of vertices first..end-1 into out; the number that came out
// zero, or -2 at the first open ring (later vertices untouched).
int hyb_front_vertex_normals(hyb_front *front, int first, int end, double *out);
// Mean of the unit normals of the faces round the vertex (at most 10): 0;
// -1 when the vertex has no face; -2 when its ring is open (marked -1).
int hyb_front_vertex_normal(hyb_front *front, int vertex, double out[3]);
// (P1 - P0) x (P2 - P0) of the face's first three vertices.
void hyb_front_face_cross_normal(const hyb_front *front, int face, double out[3]);

#endif
