#ifndef QV_DEMO_SOLID_SHELLS_H
#define QV_DEMO_SOLID_SHELLS_H

// The solids of a CAD model on the surface mesh made of it: each solid's
// shell is the triangles of its faces (a face two solids share belongs to
// both), checked on its own for holes and orientation, described as a
// subdomain of its own tag, and checked against the other shells for
// overlaps. The mesher knows faces only; qv-demo knows the solids.

#include <functional>
#include <string>
#include <vector>

#include "quorvane/mesh.h"

// The common volume of two solids in the CAD.
struct demo_common {
  bool known = false;
  double volume = 0.0;            // 0: none
  double area = 0.0;              // of the common part's faces
  double centre[3] = {0, 0, 0};   // of the common volume
  bool touch = false;             // the given faces come within the tolerances
  double place[3] = {0, 0, 0};    // where they come closest
  // What the two hold in common on their boundaries, as Open CASCADE's
  // general fuse of the pair finds it: the faces' area, else the edges'
  // length, else the points; all 0 when unknown.
  double contact_area = 0.0, contact_length = 0.0;
  int contact_points = 0;
};

// Solid s (0-based) holds the faces tags[start[s]] .. tags[start[s + 1] - 1].
struct demo_solid_faces {
  std::vector<int> start{0};
  std::vector<int> tags;
  // The clearance between solids a and b (0-based) in the CAD: positive when
  // they are apart, 0 when they touch or share volume, negative when
  // unknown. Asked only for solids whose meshes cross; none when unset.
  std::function<double(int, int)> gap;
  // Whether faces fa and fb (base tags) of solids a and b come within the
  // solids' tolerances in the CAD: when they do, the solids' gap is 0. Asked
  // first, for faces whose triangles cross: far cheaper than the gap of two
  // whole solids. None when unset.
  std::function<bool(int, int, int, int)> faces_meet;
  // What solids a and b hold in common in the CAD, and where faces fa and
  // fb (base tags, 0: unknown) come closest; asked for solids whose meshes
  // cross though they are not apart and that the fuse did not find
  // sharing volume. None when unset.
  std::function<struct demo_common(int, int, int, int)> common;
  // The distance between faces fa and fb (base tags) in the CAD, negative
  // when unknown; none when unset.
  std::function<double(int, int)> face_distance;
  // The pairs of solids the fuse found sharing volume (a < b, 0-based),
  // with what they share.
  struct shared_pair {
    int a = 0, b = 0;
    demo_common common;
  };
  std::vector<shared_pair> shared;
  // Each solid's volume over the area of its curved faces (0 when it has
  // none or it is unknown), and the model's diagonal: what the default
  // sizes bound the facets' deviation by, so that every solid, however
  // small, keeps its volume.
  std::vector<double> thickness;
  double diagonal = 0;
  // Each solid's volume in the CAD (0 when unknown): what its shell's
  // enclosed volume is measured against.
  std::vector<double> volumes;
  // The distance within which faces touch in the CAD (demo_model_tolerance):
  // triangles of two solids, or of two faces of one solid, that come that
  // close without sharing their corners are a contact meshed apart, where a
  // volume mesher may fail. 0: not looked for.
  double tolerance = 0;
  // The pre-processor's sewing tolerance for the run, held below the
  // smallest gap between solids the CAD keeps apart within its default;
  // 0: its default.
  double sewing = 0;
  int count() const { return static_cast<int>(start.size()) - 1; }
  void add_solid(const std::vector<int> &face_tags) {
    tags.insert(tags.end(), face_tags.begin(), face_tags.end());
    start.push_back(static_cast<int>(tags.size()));
  }
};

struct demo_shell {
  int triangles = 0;
  int free_sides = 0;   // sides of one of its triangles: holes of the solid
  int misoriented = 0;  // sides its faces cannot be turned to run opposite ways along
  int seed = 0;         // 1-based triangle of the shell, 0 for an empty shell
  int orientation = 0;  // +1: the solid lies on the side the seed's normal points to; -1 the other
  double volume = 0.0;  // enclosed, its faces turned to agree (of a closed shell)
};

struct demo_overlap {
  int a = 0, b = 0;   // 1-based solids, a < b
  int pairs = 0;      // triangle pairs of the two shells that cross
  double gap = -1.0;  // the solids' clearance in the CAD (demo_solid_faces::gap)
  int face_a = 0, face_b = 0;  // base tags of the faces of a first crossing pair
  demo_common common;          // what the CAD holds in common, when asked
  int held = 0;                // a or b when the other holds it whole, else 0
};

// Faces of two solids (or of one, a == b) closer than the tolerance that
// the mesh keeps apart: where they come closest.
struct demo_contact {
  int a = 0, b = 0;          // 1-based solids, a <= b
  int face_a = 0, face_b = 0;  // base tags of the closest pair's faces, face_a of solid a
  int pairs = 0;             // triangle pairs closer than the tolerance
  double distance = 0.0;     // the closest pair's distance
  double point[3] = {0, 0, 0};  // midway between the closest pair's nearest points
};

// A triangle of a face of a solid that crosses one of another solid the CAD
// keeps apart: the face is meshed coarser than the gap allows.
struct demo_close_triangle {
  int face = 0;       // base tag
  double side = 0.0;  // the triangle's longest side
};

// A record a volume mesher would read wrong: solids a and b (1-based)
// seeding one side of one triangle, or (b 0) solid a's seed side outside
// the solid.
struct demo_record_fault {
  int a = 0, b = 0;
  int seed = 0, side = 0;
};

struct demo_shells_report {
  std::vector<demo_shell> shells;  // by solid
  std::vector<demo_overlap> overlaps;
  std::vector<demo_close_triangle> close;  // both triangles of each crossing pair of solids apart
  std::vector<demo_contact> contacts;      // solids, or a solid with itself, touching but meshed apart
  double tolerance = 0.0;                  // the one contacts were looked for within
  std::vector<demo_record_fault> records;  // records that cannot be written as they are
  std::vector<std::vector<int>> merged;    // base tags of each face the mesher merged from several
  bool defective() const;  // a shell lost, open or misoriented, solids crossing or a contact meshed apart
};

// Checks the shells of the solids on the mesh's triangles (by tag). 0, -1
// when the mesh cannot be read, -5 without memory.
int demo_check_solid_shells(quorvane_mesh_t *mesh, const demo_solid_faces &solids, demo_shells_report *report);

// The line that refuses records a volume mesher would read wrong (one
// clause a fault), "" when there are none.
std::string demo_record_faults_text(const demo_shells_report &report);

// One warning line per solid with a hole or misoriented sides, per pair
// of solids whose shells cross and per contact meshed apart (the solids,
// their faces and the place): solids apart in the CAD are told apart from
// overlapping ones (their common volume, depth and place, when measured)
// and from solids touching with no common volume (the faces and place).
void demo_print_shell_warnings(const demo_shells_report &report);

// One line per face the pre-processor removed (ids, base tags): a face
// merged into another is said with the other, the solids of both and their
// distance in the CAD, a warning where they lie farther apart than the
// CAD's tolerance (what the CAD keeps apart is joined there); report and
// solids null: "Face N was optimized out" alone.
void demo_print_removed_faces(const demo_shells_report *report, const demo_solid_faces *solids,
                              const std::vector<int> &ids);

// A view of the mesh that also describes one subdomain per solid: tag the
// solid's number, its seed triangle and orientation. The report must
// outlive the view; null on failure.
quorvane_mesh_t *demo_mesh_with_solids(quorvane_mesh_t *mesh, const demo_shells_report *report);

#endif
