#ifndef QV_TETRA_TET_SHELL_RECONNECT_H
#define QV_TETRA_TET_SHELL_RECONNECT_H

// Making a missing edge (a, b) appear by local re-triangulation: shells
// reduced by 2-3 flips, faces of its pipe flipped, the edges of its
// neighbourhood removed, a vertex pulled until a flip passes. Answers are
// the status words of tet_status_word.h. A routine that may add elements
// first asks for NE + 2 x (shell or pipe size) <= NEMAX.

#include "tetra/kernel/state/state_fields.h"
#include "tetra/kernel/state/tet_status_word.h"

namespace qv::tetra {

// The shell L(1..n) of (c, d) normalised, then reduced to four elements by
// flipping its first two elements while the metric test of the edge SEG
// accepts the new edge (after more than n refusals in a row of the turning
// list, it stops); n and L follow the shell.
void rafonc(const kint &k, kint &n, kint *L, const kint &CAPACITY, const kint &C, const kint &D, const kint *SEG,
            kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE, const double *COOR, kint *VELEM, kstatus &STATUS);
// The same judged by the edge measure with tolerance T, on shells of more
// than six, down to six; it returns after the flip that leaves a shell
// below eight, with the list and count as they were.
void refonc(const kint &k, kint &n, kint *L, const kint &CAPACITY, const kint &C, const kint &D, kint *ELEM,
            kint *NEIG, const kint &NEMAX, kint &NE, const double *COOR, const double &T, kint *VELEM,
            kstatus &STATUS);
// rafonc whose new edges must also not pierce the face held in IF1..IF3 on
// entry.
void tet_reduce_shell_guarded(const kint &k, kint &n, kint *L, const kint &CAPACITY, const kint &C,
                              const kint &D, const kint *SEG, kint *ELEM, kint *NEIG, const kint &NEMAX,
                              const kint *UNUSED, kint &NE, const double *COOR, kint *VELEM, kstatus &STATUS);

// The shell L(1..n) of the edge (IEX1, IEX2) ordered (jordon), then
// reduced by 2-3 flips, each the first of the turning list whose flip the
// repair's volume evaluation accepts and whose new edge is not yet in the
// mesh, down to three elements; STATUS "AVANCE" when one was made.
void tet_reduce_edge_shell(const kint &k, kint &n, kint *L, const kint &CAPACITY, kint *ELEM, kint *NEIG,
                           const kint &NEMAX, kint &NE, const double *COOR, kint *VELEM, kint *MARK, kint &STAMP,
                           kstatus &STATUS);
// The same reduction of the shell L(1..n) of (A, B) for the recovery of a
// missing face, down to four elements: a flip is tried only when two of
// its three outer vertices carry FACE_MARK in VMARK, and taken when the
// face-flip shape test accepts it with FACTOR.
void tet_shell_reduce_by_flips(const kint &k, kint &n, kint *L, const kint &CAPACITY, const kint &A, const kint &B,
                               kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE, const double *COOR,
                               const double &FACTOR, kint *VELEM, kstatus &STATUS, const kint *VMARK,
                               const kint &FACE_MARK);

// The edges around the vertices of the listed elements (shuffled in place,
// repeatably per session), other than those touching AB, the edge CD and
// required edges, removed by modcoq (shells below 7) or refonc until AB
// exists or the mesh changed. BALLCAP is clamped to 512.
void locvoi(const kint &k, const kint *EENT, const kint *EHEAD, const kint &NEHEAD, const kint *PASS, kint *L,
            const kint &n, kint &BALLCAP, const kint *AB, const kint *CD, kint *ELEM, kint *NEIG, const kint &NEMAX,
            kint &NE, const double *COOR, const double &T, const kint *UNUSED1, const kint *UNUSED2, kint *VELEM,
            const kint *UNUSED3, kstatus &STATUS, kint *MARK, kint &STAMP);
// The same in list order over every other ball element, shells above
// MAXSHELL going to refonc; BALLCAP is multiplied by 4 before the clamp.
void secvoi(const kint &k, const kint *UNUSED, const kint *EHEAD, const kint &NEHEAD, const kint *PASS, kint *L,
            const kint &n, kint &BALLCAP, const kint *AB, const kint *EENT, kint *ELEM, kint *NEIG,
            const kint &NEMAX, kint &NE, const double *COOR, const double &T, const kint *UNUSED1,
            const kint *UNUSED2, kint *VELEM, const kint &MAXSHELL, kstatus &STATUS, kint *MARK, kint &STAMP);

// The edges near the missing edge YX = (Y, X) around the elements of
// LIST(1..N) (shuffled in place, repeatably per session), other than those
// touching Y or X, the edge E12 and required edges, re-triangulated toward
// YX (tet_modcoq_twin below seven elements, rafonc above) until YX exists
// or a list entry has made 32 changes; elements holding a box corner
// (vertices 1..8) are left. CAPW (the ball capacity) is clamped to 512.
void lacvoi(const kint &k, const kint *EENT, const kint *EHEAD, const kint &NEHEAD, const kint *PASS, kint *LIST,
            const kint &N, kint &CAPW, const kint *YX, const kint *E12, kint *ELEM, kint *NEIG, const kint &NEMAX,
            kint &NE, const double *COOR, const double &F, kint *VELEM, kstatus &STATUS, kint *MARK, kint &STAMP);
// The same in list order, answering EXISTE as soon as a visited element
// holds YX, with 2 x CAPW changes per entry. CAPW 2: LIST(1), LIST(2) are
// neighbours whose opposite vertices are Y and X, flipped 2-3 when the
// quality test with F accepts.
void tet_list_edge_pass(const kint &k, const kint *EENT, const kint *EHEAD, const kint &NEHEAD, const kint *PASS,
                        kint *LIST, const kint &N, kint &CAPW, const kint *YX, kint *ELEM, kint *NEIG,
                        const kint &NEMAX, kint &NE, const double *COOR, const double &F, kint *VELEM,
                        kstatus &STATUS, kint *MARK, kint &STAMP);

// Faces inside the pipe L(1..n) of AB flipped in random order when the
// shape test with tolerance T passes; EXISTE as soon as AB is made.
void tet_flip_pipe_faces(const kint &k, const kint &n, const kint *L, const kint *UNUSED, const kint *AB,
                         kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE, const double *COOR, kint *MARK,
                         kint &STAMP, const double &T, kint *VELEM, kstatus &STATUS);
// One flip toward AB in the pipe L(1..n) (from a's end to b's), with one
// chained flip after it.
void tet_retriangulate_pipe(const kint &k, const kint &n, const kint *L, const kint *UNUSED, const kint *AB,
                            kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE, const double *COOR, kint *MARK,
                            kint &STAMP, const double &UNUSED2, kint *VELEM, kstatus &STATUS);

// Moves V in damped steps toward the ray from P through Q, its ball
// BALL(1..NBALL) kept valid, until the segment P-V passes the flip test of
// the face IF1..IF3 with tolerance T; VALUES(V) is interpolated there.
// STATUS 0 when it passes, 1 (V back in place) when not.
void tet_pull_vertex_through_face(const kint &k, const kint &P, const kint &Q, double *COOR, double *VALUES,
                                  const double &T, const kint *ELEM, const kint &V, const kint *BALL,
                                  const kint &NBALL, kint &STATUS);

// While one is alive on a thread, the near-edge walks there (locvoi,
// secvoi, lacvoi, tet_list_edge_pass) keep the edges they found unchanged
// and the balls they walked, and treat them again only after a change
// that can bear on them. The default road's recovery keeps one; the
// recovery mode's walks run as before.
class WalkMemoryScope {
 public:
  WalkMemoryScope();
  ~WalkMemoryScope();
  WalkMemoryScope(const WalkMemoryScope &) = delete;
  WalkMemoryScope &operator=(const WalkMemoryScope &) = delete;

 private:
  bool previous_;
};

}  // namespace qv::tetra

#endif
