#ifndef QV_CLEANER_TAVREL_NOPO_H
#define QV_CLEANER_TAVREL_NOPO_H

// NOPO, the patch mesher's mesh structure: six arrays (0 the header, 1 the
// associated arrays, 2 the 27 counts, 3 the coarse elements, 4 the
// coordinates, 5 the element stream). An element record in the stream:
// NCGE (code), NMAE (associated words at its end), NDSDE (subdomain), NNO,
// the nodes, [NPO and the points when nodes and points differ], then INING
// (which references follow: 1 faces, edges, vertices; 2 edges, vertices;
// 3 vertices) and the references.

#include "cleaner/tavrel/srcModu/work_memory.h"

namespace tavrel {

inline constexpr word kNopoTableLength = 19;
inline constexpr word kNopoRecordSlack = 99;

// Vertices, edges and faces of an element code (1 node ... 7 brick, 8 the
// super-element, 9 and 10 the curved segment and triangle); nbsome stops
// (code 10) on an unknown code and answers 0.
word nbsome(word ncge);
word pm_element_edge_count(word ncge);
word pm_element_face_count(word ncge);
// The 12-character name of codes 1 to 8 in three name words; English for
// the rest of the run once asked with the language value 1.
void pm_element_class_name(word ncge, word &w1, word &w2, word &w3);
// The 8-character name of a value-type code in two name words.
void typcla(word code, word &w1, word &w2);

struct pm_nopo_counts {
  word ndsr = 0, ndsd = 0, nepo = 0, nseg = 0, ntri = 0, nqua = 0, ntet = 0, npent = 0, nhex = 0, nsup = 0, nef = 0;
};
// Writes the element stream of NE elements into nop5 (capacity words);
// false, after the report and the error exit, when it is full.
bool conop5(word *nop5, word capacity, word ne, const word *elements, const word *vertex_refs,
            const word *edge_refs, const word *face_refs, word &length, pm_nopo_counts &counts);
// Builds the NOPO structure at level `level` from arrays of the work memory
// (addresses) and saves it with file number `file`.
bool conopo(pm_memory M, word ndim, word ne, word np, word elements, word vertex_refs, word edge_refs,
            word face_refs, word coordinates, word file, word level);

struct pm_nopo_element {
  word ncge = 0, ndsde = 0, nno = 0, npo = 0;
  word nodes[27] = {};
  word points[27] = {};
  double coordinates[27 * 3] = {};
  word references[26] = {};
};
// Reads the record at `position` of the structure NOPO's table describes
// and advances `position`; false (after the report and the stop) when its
// references do not match its code.
bool clnopo(pm_memory M, word &position, pm_nopo_element &element);
word pm_nopo_next_element(const word *stream, word position, word coincide);
word pm_nopo_node_span(const word *stream, word ne, word coincide);
void pm_nopo_grid_test(pm_memory M, word file, word level, word &not_grid, word &npx, word &npy, word &npz);
void imnopo(pm_memory M, word file, word level, word print_level);

}  // namespace tavrel

#endif
