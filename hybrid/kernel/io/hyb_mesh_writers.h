#ifndef QV_HYB_MESH_WRITERS_H
#define QV_HYB_MESH_WRITERS_H

// Text keyword mesh files straight from the record arrays, for debug dumps
// and the outside normal tool's input. Vertex numbers are written plus 1.
// A count of 0 or less omits its section (the vertex section is always
// written). 1 once the whole file was written, 0 when it cannot be (errno
// then says why). What is written is said on standard output, unless
// SAID is false (a file made for an outside tool, not a dump).

#include "hybrid/kernel/records/hyb_records.h"

// Vertices (with ref), triangles, quadrangles, every volume record as a
// hexahedron, and optional normals (three doubles a vertex).
int hyb_write_debug_mesh(const char *path, const hyb_vertex_record *vertices, int nv, const hyb_face_record *triangles,
                         int nt, const hyb_face_record *quadrangles, int nq, const hyb_volume_record *volumes,
                         int nvol, const double *normals, int nn, bool said = true);
// Vertices (with link), triangles, quadrangles, tetrahedra and hexahedra,
// leaving out hexahedron records of ref 9999.
int hyb_write_mesh_file(const char *path, const hyb_vertex_record *vertices, int nv, const hyb_face_record *triangles,
                        int nt, const hyb_face_record *quadrangles, int nq, const hyb_volume_record *tetrahedra,
                        int ntet, const hyb_volume_record *hexahedra, int nh);

#endif
