/*
 * Writes record arrays as a text mesh: a header, then sections that each start with a keyword and
 * a count. Both writers share the same section helpers and do not check single writes; the stream
 * remembers an error, and the closing step turns it into the return value. They differ in the last
 * number of a vertex line, ref in the debug writer and link in the other, and in the volumes they
 * accept.
 */
#include "common/session/debug_file.h"
#include "hybrid/kernel/io/hyb_mesh_writers.h"

#include <cerrno>
#include <cstdio>

#include "common/numerics/number_io.h"

namespace {

// "%1.10lg" in the "C" locale.
void put_real(std::FILE *file, double v) {
  char text[qv::kRealTextSize];
  // Formatted into a buffer because fprintf follows the process locale, which could turn 0.5 into
  // 0,5.
  qv::format_real_precision(text, sizeof text, v, 10);
  std::fputs(text, file);
}

void put_point(std::FILE *file, double x, double y, double z) {
  put_real(file, x);
  std::fputc(' ', file);
  put_real(file, y);
  std::fputc(' ', file);
  put_real(file, z);
}

// SAID: what is written is said on standard output.
std::FILE *open_for(const char *path, bool debug_writer, bool said = true) {
  if (!path) return nullptr;
  // Never through a symbolic link left in the directory.
  std::FILE *file = qv::open_debug_file(path, "w");
  // Without messages even a failed opening is silent here; the caller learns of it from the null
  // stream.
  if (!said) return file;
  if (debug_writer)
    std::printf("write file %s (mesh file)...\n", path);
  else
    std::printf("write file %s (mesh file format)...\n", path);
  if (!file) std::printf("Opening \" %s \" fails", path);
  return file;
}

void write_vertices(std::FILE *file, const hyb_vertex_record *v, int nv, bool link, bool said = true) {
  std::fprintf(file, "\nVertices \n%d\n", nv > 0 ? nv : 0);
  for (int i = 0; i < nv; ++i) {
    put_point(file, v[i].x, v[i].y, v[i].z);
    std::fprintf(file, " %d\n", link ? v[i].link : v[i].ref);
  }
  if (said) std::printf("Points Number    %d\n", nv);
}

void write_faces(std::FILE *file, const hyb_face_record *f, int n, int corners, bool said = true) {
  if (n <= 0) return;
  std::fprintf(file, corners == 3 ? "\nTriangles \n%d\n" : "\nQuadrilaterals \n%d\n", n);
  for (int i = 0; i < n; ++i) {
    // Corners 0, 1, 2 with ref 5 come out as "1 2 3 5".
    for (int c = 0; c < corners; ++c) std::fprintf(file, "%d ", f[i].v[kHybFaceVertex + c] + 1);
    std::fprintf(file, "%d\n", f[i].v[kHybFaceRef]);
  }
  if (said) std::printf(corners == 3 ? "Triangles Number    %d\n" : "Quadrilaterals Number    %d\n", n);
}

void write_volume_line(std::FILE *file, const hyb_volume_record &r, int corners) {
  for (int c = 0; c < corners; ++c) std::fprintf(file, "%d ", r.v[kHybVolumeVertex + c] + 1);
  std::fprintf(file, "%d\n", r.v[kHybVolumeRef]);
}

// Closes FILE: true when everything written reached it (errno says why not).
bool closed_whole(std::FILE *file) {
  // Buffered text may fail only when flushed, for example on a full disk, so the flush belongs to
  // the test.
  const bool written = std::ferror(file) == 0 && std::fflush(file) == 0;
  // Saved now because fclose may overwrite errno. The stream is closed even after a failed write,
  // and EIO stands in when no error number was left.
  const int error = errno;
  const bool closed = std::fclose(file) == 0;
  if (!written) errno = error ? error : EIO;
  return written && closed;
}

}  // namespace

int hyb_write_debug_mesh(const char *path, const hyb_vertex_record *vertices, int nv, const hyb_face_record *triangles,
                         int nt, const hyb_face_record *quadrangles, int nq, const hyb_volume_record *volumes,
                         int nvol, const double *normals, int nn, bool said) {
  std::FILE *file = open_for(path, true, said);
  if (file) {
    std::fputs("MeshVersionFormatted 1\nDimension 3\n", file);
    write_vertices(file, vertices, nv, false, said);
    write_faces(file, triangles, nt, 3, said);
    write_faces(file, quadrangles, nq, 4, said);
    if (nvol > 0) {
      std::fprintf(file, "\nHexahedra \n%d\n", nvol);
      // Eight corners are printed whatever the record holds; a corner of -1 comes out as 0.
      for (int i = 0; i < nvol; ++i) write_volume_line(file, volumes[i], 8);
      if (said) std::printf("Hexahedra Number    %d\n", nvol);
    }
    if (nn > 0) {
      std::fprintf(file, "\nNormals \n%d\n", nn);
      for (int i = 0; i < nn; ++i) {
        put_point(file, normals[3 * i], normals[3 * i + 1], normals[3 * i + 2]);
        std::fputs(" \n", file);
      }
      std::fprintf(file, "\nNormalAtVertices \n%d\n", nn);
      // Pairs vertex i with normal i, so the normals must come in vertex order.
      for (int i = 1; i <= nn; ++i) std::fprintf(file, "%d %d \n", i, i);
    }
    std::fputs("\nEnd\n", file);
  }
  return file && closed_whole(file) ? 1 : 0;
}

int hyb_write_mesh_file(const char *path, const hyb_vertex_record *vertices, int nv, const hyb_face_record *triangles,
                        int nt, const hyb_face_record *quadrangles, int nq, const hyb_volume_record *tetrahedra,
                        int ntet, const hyb_volume_record *hexahedra, int nh) {
  std::FILE *file = open_for(path, false);
  if (!file) return 0;
  std::fputs("MeshVersionFormatted 1\nDimension 3\n", file);
  write_vertices(file, vertices, nv, true);
  write_faces(file, triangles, nt, 3);
  write_faces(file, quadrangles, nq, 4);
  if (ntet > 0) {
    std::fprintf(file, "\nTetrahedra \n%d\n", ntet);
    for (int i = 0; i < ntet; ++i) write_volume_line(file, tetrahedra[i], 4);
    std::printf("Tetrahedra Number    %d\n", ntet);
  }
  if (nh > 0) {
    int kept = 0;
    // The count stands before the lines, so deleted records are counted out first with the same
    // test as the loop below: 10 records with 2 deleted give a header of 8.
    for (int i = 0; i < nh; ++i) kept += hexahedra[i].v[kHybVolumeRef] != kHybDeletedRef;
    std::fprintf(file, "\nHexahedra \n%d\n", kept);
    for (int i = 0; i < nh; ++i)
      if (hexahedra[i].v[kHybVolumeRef] != kHybDeletedRef) write_volume_line(file, hexahedra[i], 8);
    std::printf("Hexahedra Number    %d\n", nh);
  }
  std::fputs("\nEnd \n", file);
  if (!closed_whole(file)) return 0;
  std::printf("End write %s \n", path);
  return 1;
}
