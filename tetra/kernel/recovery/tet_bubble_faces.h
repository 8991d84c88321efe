#ifndef QV_TETRA_TET_BUBBLE_FACES_H
#define QV_TETRA_TET_BUBBLE_FACES_H

// The faces of the mesh that close the border of a missing face recovered
// as sub-faces (the bubble), entered in the recovered-face table of
// bdarfa.h. trofac ("trouve les faces") collects every element face spanned
// by a border edge and a border vertex and accepts exactly border - 2 new
// ones; otherwise it advances a front from the border, kills faces that
// cannot belong (a bubble of stray faces) and presumes the rest. trafac
// ("trace les faces") walks the ring of elements around each border edge
// and takes the faces whose third vertex carries the face mark, until the
// border closes. BORDER holds pairs of vertices, BCOUNT of them, room for
// BCAP; an entry whose first vertex is 0 is removed, compaction keeps the
// live ones in order. RESULT 0 the border is closed, 1 not. Face records
// (4 words: smallest, largest, sum, next) of the range entered here are
// negated when sure and 0 when killed. A full table raises LPLMEM (from
// bdarfa) and returns at once.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// The recovered-face table and its edge table, as bdarfa takes them.
struct FaceTable {
  kint face_head_count;
  kint *face_entries, *face_heads;
  kint &face_count;
  kint face_capacity;
  kint edge_head_count;
  kint *edge_entries, *edge_heads;
  kint &edge_count;
  kint edge_capacity;
};

void trofac(const kint &k, const kint *ELEM, const kint *NEIG, const kint &NE, const kint *VELEM, kint *BORDER,
            kint &BCOUNT, const kint &BCAP, kint *MARK, kint &STAMP, kint &RESULT, const FaceTable &table);

// WORK: 1024 elements of scratch; VMARK(v) == FACE_MARK for the points on
// the face; CONTOUR(1..NCONTOUR) its closed polygon; FIRST_FACE the first
// table entry of this face's recovery. More than 1024 collected faces end
// with RESULT 1.
void trafac(const kint &k, kint *WORK, const kint *VMARK, const kint &FACE_MARK, const kint *ELEM, const kint *NEIG,
            const kint *VELEM, kint *BORDER, kint &BCOUNT, const kint &BCAP, const kint *CONTOUR,
            const kint &NCONTOUR, kint *MARK, kint &STAMP, kint &RESULT, const kint &FIRST_FACE,
            const FaceTable &table);

}  // namespace qv::tetra

#endif
