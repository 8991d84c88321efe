#ifndef QV_TETRA_P2_ELEMENTS_H
#define QV_TETRA_P2_ELEMENTS_H

// Ten-node tetrahedra of the quadratic conversion: element tables, the
// Jacobian tests, edge-node creation and numbering, counts and reports.
//
// Element e has vertices V1..V4 (ELEM row e) and edge nodes N1..N6 (row e of
// the node table, six words) on (V1,V2), (V2,V3), (V1,V3), (V1,V4), (V2,V4),
// (V3,V4). Arrays are flat and numbered from 1 (COOR three reals per point,
// rows of 4 or 6 words, lists from 1, MARK from 0). Every routine takes the
// kernel session slot first and reports through the session record.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// The two end slots (0-based, in V1..V4) of local edge j = 0..5.
inline constexpr int kP2EdgeEnds[6][2] = {{0, 1}, {1, 2}, {0, 2}, {0, 3}, {1, 3}, {2, 3}};
// The three edge slots at each vertex slot (V1: N1, N3, N4; ...).
inline constexpr int kP2EdgesAtVertex[4][3] = {{0, 2, 3}, {0, 1, 4}, {1, 2, 5}, {3, 4, 5}};

// ---- Jacobian tests ----------------------------------------------------------

// Jacobian determinant of the ten-node map at the reference point P (x, y, z).
void p2_jacobian_at_point(const kint &k, const kint &E, const kint *NODES, const kint *VERTS, const double *COOR,
                          const double *P, double &AUX, double &DET);
// Validity through the 20 Bernstein coefficients of the cubic Jacobian with
// one edge refinement; SAVJAC receives them. Valid: LOW = smallest, VALUE =
// largest / smallest; invalid: LOW = mean, VALUE = sum of the non-positive.
void p2_jacobian_bounds(const kint &k, const kint &E, const kint *NODES, const kint *VERTS, const double *COOR,
                        double &LOW, double &VALUE);
// (Pb - Pa) . ((Pc - Pa) x (Pd - Pa)).
double p2_linear_jacobian(const kint &k, const double *COOR, const kint &a, const kint &b, const kint &c,
                          const kint &d);
// The coefficients without refinement: invalid gives VALUE = the smallest.
void p2_jacobian_min_coefficient(const kint &k, const kint &E, const kint *NODES, const kint *VERTS,
                                 const double *COOR, double &LOW, double &VALUE);
// The same for edge points given as Bezier control points.
void p2_control_net_jacobian_bounds(const kint &k, const kint &E, const kint *NODES, const kint *VERTS,
                                    const double *COOR, double &LOW, double &VALUE);
// The sum of the non-positive coefficients B5..B20 without refinement
// (the vertex values B1..B4 stored as 0 in COEFFICIENTS(1..20)).
void p2_jacobian_negative_sum(const kint &k, const kint &E, const kint *NODES, const kint *VERTS, const double *COOR,
                              double *COEFFICIENTS, double &SUM);
void p2_triangle_unit_normal(const kint &k, const kint &i1, const kint &i2, const kint &i3, const double *COOR,
                             double &NX, double &NY, double &NZ);
// p2_jacobian_bounds with an early stop at a non-positive vertex value
// (VALUE := it, LOW untouched) and nothing stored in SAVJAC.
void p2_jacobian_ratio_early(const kint &k, const kint &E, const kint *NODES, const kint *VERTS,
                             const double *COOR, double &LOW, double &VALUE);

// Corner K = 1..4: eight times the signed corner volume (the Jacobian at
// vertex K); K = 0: the smallest corner value. MODE "NOEUDS": the six points
// are edge nodes, turned into control points first.
void p2_corner_jacobian(const kint &k, const kint &E, const kint *NODES, const kint *VERTS, const char *MODE,
                        const double *COOR, const kint &K, double &RESULT);
// The elements around (A, B) in turning order, closed or open (then from one
// boundary face to the other); LEN 0 beyond MAXLEN or for a lone element.
void p2_edge_shell(const kint &k, const kint &SEED, const kint &A, const kint &B, const kint *ELEM,
                   const kint *NEIG, kint &LEN, const kint &MAXLEN, kint *L);
// JAC(e) := the value of p2_jacobian_bounds for every listed element.
void p2_update_jacobian_values(const kint &k, const kint *L, const kint &N, const kint *NODES, const kint *ELEM,
                               const double *COOR, double *JAC);

// ---- Nodes -------------------------------------------------------------------

// Edge-node creation (p2 "construction of nodes"): one node per element
// edge, numbered NVP1 + edge index; boundary nodes at the input surface node
// (p2cono) or at the edge midpoint (p2conod, "d" for straight). Failure:
// CODERR 1000 or 9999, NAMERR "P2CONO  ", LERROR.
void p2cono(const kint &k, const kint *FACES, const kint *FACE_NODES, const kint &NF, kint *FACE_HASH,
            kint *FACE_HEAD, const kint &NEMAX, kint *EDGE_HASH, kint *EDGE_HEAD, const kint *ELEM,
            const kint *NEIG, const kint &NE, double *COOR, const double *COOR_INPUT, const kint &ESTIMATE,
            kint &NV, const kint &NVP1, const kint &NVFIX, kint *NODE_REF, kint *NODE_KIND, kint &STAMP,
            kint *MARK, const kint &MARK_SIZE, kint *TFIRST, kint *TNEXT, const kint &TCAP, kint *THEAD);
void p2conod(const kint &k, const kint *FACES, const kint *FACE_NODES, const kint &NF, kint *FACE_HASH,
             kint *FACE_HEAD, const kint &NEMAX, kint *EDGE_HASH, kint *EDGE_HEAD, const kint *ELEM,
             const kint *NEIG, const kint &NE, double *COOR, const double *COOR_INPUT, const kint &ESTIMATE,
             kint &NV, const kint &NVP1, const kint &NVFIX, kint *NODE_REF, kint *NODE_KIND, kint &STAMP,
             kint *MARK, const kint &MARK_SIZE, kint *TFIRST, kint *TNEXT, const kint &TCAP, kint *THEAD);
// Node numbering ("numbering of nodes"): fills the node table, gives
// boundary nodes their input number and one element to every vertex.
void p2nuno(const kint &k, kint *ELEM, kint &NE, const kint &NV, const kint &NVP1, kint *NODES, kint *NODE_REF,
            kint *NODE_KIND, double *COOR, const kint *TFIRST, const kint *TNEXT, const kint &TCAP,
            const kint *THEAD);

// ---- Counts and reports --------------------------------------------------------

// JAC(1..NE) evaluated, NEG the invalid count, SUM their |value| sum.
void p2load(const kint &k, const kint *ELEM, const kint *NODES, const kint &NE, const double *COOR,
            const kint &NV, const char *MODE, const char *LABEL, kint &NEG, double &SUM, double *JAC);
// The same counted from JAC alone.
void p2stat(const kint &k, const kint *ELEM, const kint *NODES, const kint &NE, const double *JAC,
            const double *COOR, const kint &NV, const char *LABEL, kint &NEG, double &SUM);
// The balance ("bilan") of invalid elements by inverted corners; STATUS in:
// -200 stop at the first, -100 detailed, else count; out: the count.
void p2bilan(const kint &k, const kint *ELEM, const kint *NODES, const kint &NE, const double *COOR,
             const kint &NV, const char *MODE, const char *LABEL, kint &STATUS, double &SUM);
// Deformation histogram of the ratios ("J2 over J1"); LARGEST the largest
// ratio, 1e32 when an element is invalid.
void p2j2j1(const kint &k, const kint *ELEM, const kint *NODES, const kint &NE, const double *COOR,
            const kint &NV, double &LARGEST);

// ---- Node optimisation -----------------------------------------------------------

// Free points (above NVFIX) of valid elements moved while the worst ratio
// around them exceeds THRESHOLD: 2 passes at 5.0, 6 otherwise.
void p2opt2(const kint &k, const kint *ELEM, const kint *NEIG, const kint &NE, double *JAC, double *COOR,
            const double &THRESHOLD, const kint &NV, const kint &NVFIX, const kint *NODES, const char *MODE,
            const kint *NODE_REF, const kint *NODE_KIND, kint *MARK, kint &STAMP, const kint &MARK_SIZE,
            kint &MOVES);
// The link faces of vertex P ("ball of P, 4-simplices"): the three edge
// nodes of the face opposite P in each ball element.
void boup4s(const kint &k, const kint &P, const kint *ELEM, const kint *NODES, const kint *UNUSED, const kint *L,
            const kint &N, kint *LINKS, kint &NLINKS, kint &ERROR);
// Vertex P drawn towards the ideal apex of its link, its edge nodes
// following by half; at most 11 accepted moves, 13 rejections in a row.
void p2_vertex_node_move(const kint &k, const kint *ELEM, const kint *NODES, double *COOR, const kint *UNUSED,
                         const kint &P, const kint *L, const kint &N, const kint *LINKS, const kint &NLINKS,
                         double &WORST, kint &WORST_ELEMENT, const double &THRESHOLD, const double &SHRINK,
                         kint *MARK, kint &STAMP, kint &MOVES);

// ---- Surface reports -----------------------------------------------------------

// Trace reports of the curved boundary surface (six-node triangles FACES
// with FACE_NODES): p2cosu, the deviation of the curved corner normals from
// the flat normal, inverted corners counted; p2antr, the angles between the
// curved edges' tangents, THRESHOLD (degrees) the small-angle bound. MARKS[f]
// (entry 0 untouched) gains WEIGHT, or ten times it, per flagged corner of
// facet f. The spare words are not read.
void p2cosu(const kint &k, const kint *FACES, const kint *FACE_NODES, const kint &NF, const double *COOR,
            const kint &SPARE1, const kint &WEIGHT, kint *MARKS, const kint &SPARE2);
void p2antr(const kint &k, const kint *FACES, const kint *FACE_NODES, const kint &NF, const double *COOR,
            const kint &SPARE1, const double &THRESHOLD, const kint &WEIGHT, kint *MARKS, const kint &SPARE2);

// ---- Surface correction --------------------------------------------------------

// The boundary-facet pass. TOUCHED -1 on entry (map mode): NODE_MAP(1..NVMAX)
// cleared, then NODE_MAP(node) := the last element holding it; TOUCHED,
// PASSES and INVALID := 0. Otherwise (check mode) the invalid elements with
// three fixed vertices and three fixed nodes have each vertex of each all-
// fixed face handed to p2trbod until one changes something, pass after
// pass while some change, five at most: TOUCHED the changes, PASSES the
// passes, INVALID the last pass's invalid surface elements; the count line
// at IMPREA 5. JAC is not updated. p2boun is the same in mode 3.
void p2boun(const kint &k, const kint *ELEM, const kint &NE, double *COOR, const kint &NVMAX, const kint &NVFIX,
            const kint *NODES, kint *NODE_MAP, const char *MODE, kint &TOUCHED, kint &PASSES, kint &INVALID);
void p2bound(const kint &k, const kint *ELEM, const kint &NE, double *COOR, const kint &NVMAX, const kint &NVFIX,
             const kint *NODES, kint *NODE_MAP, const char *MODE, kint &TOUCHED, kint &PASSES, kint &INVALID,
             const kint &JACOBIAN_MODE);
// Sub-facet check at vertex S (1-4) of element E (p2trbod): each face of E
// through S whose corner sub-facet at S is folded (normals more than about
// 45 degrees apart, angle at S below about 150) and whose two side nodes
// are fixed (at most NVFIX) gets those nodes changed: with JACOBIAN_MODE > 2
// on the control net, their bows swapped (kept when the element is then
// valid) or else nearly swapped; with mode 2 the two side edges
// straightened; a change kept when the copy is valid or the element's
// value rises. FLAG 2 when nodes were changed, else 0. Each " ERR 3203xx
// FACET " line (session's standard output) takes one from BUDGET, none at 0.
// p2trbo is the same in mode 3.
void p2trbod(const kint &k, const kint *VERTS, const kint *NODES, const kint &E, const kint &NVFIX, double *COOR,
             const char *MODE, const kint &S, kint &BUDGET, kint &FLAG, const kint &JACOBIAN_MODE);
void p2trbo(const kint &k, const kint *VERTS, const kint *NODES, const kint &E, const kint &NVFIX, double *COOR,
            const char *MODE, const kint &S, kint &BUDGET, kint &FLAG);
// Surface correction ("signature" of the boundary curvature spread inside):
// the boundary edge nodes' offsets from their straight edges' midpoints
// (NODE_KIND names an element holding each node) carried into the points
// above NVFIX by two in-place sweeps (vertices over their ball, NODE_REF an
// element of theirs; edge nodes over their closed shell of at most 36),
// scaled to the boundary offsets' size at most. D: 3 x NV reals of work.
void p2siga(const kint &k, const kint *ELEM, const kint *NEIG, const kint &SPARE1, double *COOR, double *D,
            const kint &NV, const kint &NVFIX, const kint *NODES, const kint *NODE_REF, const kint *NODE_KIND,
            kint *MARK, kint &STAMP, const kint &SPARE2);

// ---- Node corrections of invalid elements --------------------------------------

// Each visits the elements with JAC <= 0 in alternating passes (the first
// from NE down to 1) and moves free points (above NVFIX) by trial steps from
// STEP, a step kept when the negative sum around the point improves by 0.5 %;
// at most 31 passes, fewer on stagnation. CHANGED: the accepted steps;
// STATUS: in, the invalid count known; out, the last pass's. MODE := "NOEUDS".
// Stagnation: a pass that corrects but does not lower the invalid count
// ends the call when its corrections are at most
// p2_node_correction_threshold(NV, vertex movers or not): max(2, NV / 10000)
// for the vertex movers, max(2, NV / 100) for the edge-node movers.
kint p2_node_correction_threshold(kint NV, bool vertex_movers);
// A trial with negative sum S against S0 before it is kept when S > 0.995 S0
// (half a percent better), or with STRICT (p2cofa's node N4) when S > S0.
bool p2_correction_kept(double s, double s0, bool strict);
// Vertex movers (ball of the vertex): p2baso towards the mean of the nodes at
// it over its ball, p2cnso towards the element's own nodes at it, p2paso
// along the opposite face's normal with its nodes at it.
void p2baso(const kint &k, const kint *ELEM, const kint *NEIG, const kint &NE, double *JAC, double *COOR,
            const kint &NV, const kint &NVP1, const kint &NVFIX, const kint *NODES, const char *&MODE,
            const kint *NODE_REF, const kint *NODE_KIND, const double &STEP, kint *MARK, kint &STAMP,
            const kint &MARK_SIZE, kint &CHANGED, kint &STATUS);
void p2cnso(const kint &k, const kint *ELEM, const kint *NEIG, const kint &NE, double *JAC, double *COOR,
            const kint &NV, const kint &NVP1, const kint &NVFIX, const kint *NODES, const char *&MODE,
            const kint *NODE_REF, const kint *NODE_KIND, const double &STEP, kint *MARK, kint &STAMP,
            const kint &MARK_SIZE, kint &CHANGED, kint &STATUS);
void p2paso(const kint &k, const kint *ELEM, const kint *NEIG, const kint &NE, double *JAC, double *COOR,
            const kint &NV, const kint &NVP1, const kint &NVFIX, const kint *NODES, const char *&MODE,
            const kint *NODE_REF, const kint *NODE_KIND, const double &STEP, kint *MARK, kint &STAMP,
            const kint &MARK_SIZE, kint &CHANGED, kint &STATUS);
// Edge-node movers (closed shell of the node's edge, at most 36): p2cofa
// along the four face normals, p2eqar away from the four nodes beside it,
// p2cou1 away from the edge's midpoint (towards the opposite node when
// within 0.01 of it), p2cou2 towards the opposite node.
void p2cofa(const kint &k, const kint *ELEM, const kint *NEIG, const kint &NE, double *JAC, double *COOR,
            const kint &NV, const kint &NVMAX, const kint &NVFIX, const kint *NODES, const char *&MODE,
            const kint *NODE_REF, const kint *NODE_KIND, const double &STEP, kint &CHANGED, kint &STATUS);
void p2eqar(const kint &k, const kint *ELEM, const kint *NEIG, const kint &NE, double *JAC, double *COOR,
            const kint &NV, const kint &NVP1, const kint &NVFIX, const kint *NODES, const char *&MODE,
            const kint *NODE_REF, const kint *NODE_KIND, const double &STEP, kint &CHANGED, kint &STATUS);
void p2cou1(const kint &k, const kint *ELEM, const kint *NEIG, const kint &NE, double *JAC, double *COOR,
            const kint &NV, const kint &NVMAX, const kint &NVFIX, const kint *NODES, const char *&MODE,
            const double &STEP, kint &CHANGED, kint &STATUS);
void p2cou2(const kint &k, const kint *ELEM, const kint *NEIG, const kint &NE, double *JAC, double *COOR,
            const kint &NV, const kint &NVMAX, const kint &NVFIX, const kint *NODES, const char *&MODE,
            const double &STEP, kint &CHANGED, kint &STATUS);

// ---- Corner repairs of one invalid element -------------------------------------

// Each works on a copy of element E (VERTS its four vertices, NODES its six
// nodes; local points 1-4 and 5-10) and writes kept node positions to COOR;
// only nodes above NVFIX move, JAC is not updated.
// The local node NODE pulled towards the midpoint of local points A and B
// inside LOCAL (ten points) until the element value is >= 0, then given
// back as far as that stays; BEFORE the value before. FLAG: 1 success, 0 not
// (the node then left where the last try put it).
void p2_pull_node_to_midpoint(const kint &k, const kint &A, const kint &B, const kint &NODE, double *LOCAL,
                              const kint &UNUSED, const double &BEFORE, const kint &E, const kint *VERTS,
                              const kint *NODES, kint &FLAG);
// The first pair of inverted corners: its node drawn a quarter of the way to
// the pair's midpoint (kept above 95 % of the value before), then the free
// nodes at each corner still invalid pulled to their edges' midpoints.
// CORNER: the corner tried last; FLAG untouched when nothing was tried, else
// the last attempt's result.
void p2_fix_corner_pair(const kint &k, const kint *VERTS, const kint *NODES, const kint &E, const kint &NVFIX,
                        double *COOR, const char *MODE, kint &CORNER, kint &FLAG);
// The three nodes at corner CORNER (1-4) moved: FLAG 10 on entry pulls them
// to their midpoints one by one, any other value moves them by the shape of
// the fixed ones (one fixed: both free follow its offset; two fixed: the free
// one pushed across their curved facet; none: the three spread apart). FLAG
// out: 1 when the element became valid (or the spread wrote a move), else 0.
void p2_fix_corner(const kint &k, const kint *VERTS, const kint *NODES, const kint &E, const kint &NVFIX,
                   double *COOR, const char *MODE, const kint &CORNER, kint &FLAG);

// The corner repair on the control net (p2tri4) at corner S (1-4): a pair
// of side edges whose control points leave S less than about 30 degrees
// apart is opened towards the chords when both nodes are free (FLAG 1), or
// nearly swapped when both are fixed and JACOBIAN_MODE > 2 (FLAG 2, kept
// only when valid and better); failing that, with two side edges about
// 175 degrees apart, S itself is moved against their bow until its corner
// is positive (FLAG 1, or 2 for a fixed S). Only accepted points are
// written; " ERR 3203xx INVALID SUB-FACET BY " and " ERR 3205 s-face  "
// lines (session's standard output) each take one from BUDGET.
void p2tri4(const kint &k, const kint *VERTS, const kint *NODES, const kint &E, const kint &NVFIX, double *COOR,
            const char *MODE, const kint &S, kint &BUDGET, kint &FLAG, const kint &JACOBIAN_MODE);

// The corner untangler: the free nodes of corner CORNER pushed along the
// corner Jacobian's gradient (only a validating position is written), then
// every free node of E walked towards its chord's midpoint while E gains
// (at most three sweeps). RESULT 1 when E became valid or the walk wrote
// a gain, else 0. The hook for a corner that cannot move sets RESULT 0.
void p2_untangle_corner(const kint &k, const kint *VERTS, const kint *NODES, const kint &E, const kint &NVFIX,
                        double *COOR, const char *MODE, const kint &CORNER, kint &RESULT);
void p2_fixed_corner_hook(const kint &k, const kint *VERTS, const kint *NODES, const kint &E, const kint &NVFIX,
                          double *COOR, const char *MODE, const kint &CORNER, kint &RESULT);

// The untangling stage (p2unco): every invalid element with exactly one
// inverted corner gets p2_fix_corner (shape, then pull), then p2tri4, then
// p2_untangle_corner, JAC refreshed around every point that moved (a
// vertex's ball through MARK and STAMP); at most five passes while they
// correct. TOUCHED counts fixed nodes moved by p2tri4; MODIFICATIONS :=
// TOUCHED + corrections; NEGATIVE_COUNT the last pass's invalid elements,
// or -10 after a corner whose four points are all fixed (" ERR 3204,
// INVALID FACET BY " within the budget: 12 at IMPREA 5, 100 in trace mode,
// shared with p2tri4). MODE := "NOEUDS".
void p2unco(const kint &k, const kint *ELEM, const kint *NEIG, const kint &NT, double *JAC, double *COOR,
            const kint &NV, const kint &NV_ENTRY, const kint &NVFIX, const kint *NODES, const char *&MODE,
            kint *MARK, kint &STAMP, const kint &MARK_SIZE, kint &TOUCHED, kint &MODIFICATIONS,
            kint &NEGATIVE_COUNT, const kint &JACOBIAN_MODE);

// Flat-edge moves (p2face): at each edge of E whose two faces' inward
// normals meet at a cosine >= 0.966, with its node free, a free end vertex
// and its nodes are pushed off the faces while the element value improves;
// FLAG 1 when a move was kept. JAC is not updated.
void p2face(const kint &k, const kint &E, const kint &UNUSED1, const kint *VERTS, const kint *NODES, double *COOR,
            const kint &NVFIX, const kint &UNUSED2, kint &FLAG);

// The stage for elements with two inverted corners (p2dxco): the invalid
// elements with exactly two corners <= 0 get p2face, else
// p2_fix_corner_pair, else p2tri4 at each inverted corner, JAC refreshed
// around every moved point; at most ten passes while they correct. STATUS:
// in, the invalid count known (0: nothing done); out, the invalid elements
// of the last pass. TOUCHED counts the elements whose input surface points
// p2tri4 moved, CORRECTIONS the repairs and those. MODE := "NOEUDS".
void p2dxco(const kint &k, const kint *ELEM, const kint *NEIG, const kint &NT, double *JAC, double *COOR,
            const kint &NV, const kint &NVP1, const kint &NVFIX, const kint *NODES, const char *&MODE, kint *MARK,
            kint &STAMP, const kint &MARK_SIZE, kint &TOUCHED, kint &CORRECTIONS, kint &STATUS,
            const kint &JACOBIAN_MODE);

// Straightening (p2dxyz): in one pass over the elements, each invalid one
// gets the edge nodes at its vertices put back at their edge midpoints:
// at every vertex with MODE <= 2, at the fixed vertices (up to NVFIX)
// only with MODE >= 3; input surface nodes move too. STRAIGHTENED counts
// the elements with a node put back, STATUS those still invalid. JAC is
// not touched (the caller refreshes it).
void p2dxyz(const kint &k, const kint *ELEM, const kint *NEIG, const kint &NT, double *COOR, const kint &NV,
            const kint &NVFIX, const kint *NODES, const char *MODE_NAME, kint &STRAIGHTENED, kint &STATUS,
            const kint &MODE);

// Straightening under curved boundary faces (p2relo): an invalid element
// with two or more inverted corners, its face (V1, V2, V3) carrying fixed
// nodes and V4 free, gets V4 moved by half the face's bulge and V4's edges
// straight (kept when the ball's negative sum falls below 0.99 of what it
// was); at most five sweeps while they straighten, the invalid elements
// turned between them to bring another all-fixed face first. Then each free
// edge node farther than |edge| / sqrt 8 from its midpoint is pulled 10 %
// back while its element gains (at most six times), and every free node
// within a third of an end is moved 10 % towards the other. JAC is kept
// current; CHANGES = straightenings + pulls that made an element valid,
// STATUS the elements left invalid. MODE := "NOEUDS".
void p2relo(const kint &k, kint *ELEM, kint *NEIG, const kint &NT, double *JAC, double *COOR, const kint &NV,
            const kint &NVP1, const kint &NVFIX, kint *NODES, const char *&MODE, const kint &UNUSED1,
            const kint &UNUSED2, kint *MARK, kint &STAMP, const kint &UNUSED3, kint &CHANGES, kint &STATUS);

// Edge-node grid search (p2nxyz): in each invalid element, the free node of
// each edge with a non-positive edge coefficient or a folded end corner
// tried on a 7 x 7 x 7 grid of step FACTOR x its distance to the opposite
// node, kept where the negative sum (edge and face coefficients, folded
// corners) shrinks by 0.5 %, the search ending at a valid element.
// MODIFICATIONS: the kept moves; INVALID: the elements found invalid.
void p2nxyz(const kint &k, const kint *ELEM, const kint &SPARE1, const kint &NT, double *COOR, const double &FACTOR,
            const kint &SPARE2, const kint &SPARE3, const kint &NVFIX, const kint *NODES, const char *&MODE,
            const kint &SPARE4, const kint &SPARE5, const kint &SPARE6, const kint &SPARE7, const kint &SPARE8,
            kint &MODIFICATIONS, kint &INVALID);

// Boundary corner repair (p2surf): at an inverted corner of an invalid
// element on a boundary vertex, two boundary nodes of three get the third
// pushed off their facet (p2_push_corner_node, MOVED 1 when the element is
// then valid, OTHER the vertex slot 1-4 at the far end of the pushed node's
// edge) and JAC refreshed around that edge; three are counted unmovable
// (" ERR 3201" lines within a budget). LAST: the last sweep's successful
// pushes, or the unmovable corners when sweeps ran out; TOTAL: all
// successful pushes; INVALID: the last sweep's invalid elements.
void p2_push_corner_node(const kint &k, const kint *VERTS, const kint *NODES, const kint &E, const kint &NVFIX,
                         double *COOR, const char *MODE, const kint &CORNER, kint &CORNER_OUT, kint &OTHER,
                         kint &MOVED);
void p2surf(const kint &k, const kint *ELEM, const kint *NEIG, const kint &NT, double *JAC, double *COOR,
            const kint &SPARE, const kint &NVFIX, const kint *NODES, const char *&MODE, kint &LAST, kint &TOTAL,
            kint &INVALID);

// The cascade's swap stage (p2sw23): declines every swap, printing so in
// trace mode; CHANGES and STATUS := 0, nothing else read or written.
void p2sw23(const kint &k, const kint *ELEM, const kint *NEIG, const kint &NT, const double *JAC, const double *COOR,
            const kint &NV, const kint &NVP1, const kint &NVFIX, const kint *NODES, const char *MODE,
            const kint *MARK, const kint &STAMP, const double &FACTOR, const kint &MARK_SIZE, const kint &SPARE1,
            const kint &SPARE2, kint &CHANGES, kint &STATUS);

// The two-to-three swap of the elements PAIR(1), PAIR(2) sharing a face:
// three elements around the new edge (p, q) of the two opposite vertices,
// its node NV + 1 at the midpoint, made when all three are positive, valid
// and below 0.9 x LIMIT; refused (CHANGED 0) when NV + 1 > NVMAX or
// NT + 1 > NTMAX. NODE_REF / NODE_KIND: an element of each vertex / node.
void p2_swap_two_to_three(const kint &k, const kint *PAIR, kint *ELEM, kint *NODES, kint *NEIG, kint &NT,
                          const kint &NTMAX, kint *NODE_REF, kint *NODE_KIND, double *COOR, const double &LIMIT,
                          kint &NV, const kint &NVMAX, kint &CHANGED);

// Node-and-vertex relaxation (p2vv21): in every invalid element (JAC <= 0)
// the free edge nodes (above NVFIX), last element first, drawn towards the
// weighted mean of the control points around their closed edge shell (at
// most 36; a node without one stays), then the free vertices, first element
// first, stepped away from the element's centroid with their three nodes
// (a vertex whose ball cannot be listed stays). A step is kept when the
// distortion energy around it is at most ENERGY_FACTOR times and the
// deficit at most DEFICIT_FACTOR times what it was; JAC is kept current.
// Repeats while the vertex phase corrects more than p2vv21_threshold(NV),
// 31 times at most. STAMP rises by 1 plus the balls listed; the two count
// lines (verbose) go to the session's standard output. MODE := "NOEUDS".
kint p2vv21_threshold(kint NV);
void p2vv21(const kint &k, const kint *ELEM, const kint *NEIG, const kint &NT, double *JAC, double *COOR,
            const kint &NV, const kint &NV_ENTRY, const kint &NVFIX, const kint *NODES, const char *&MODE,
            const double &DEFICIT_FACTOR, const double &ENERGY_FACTOR, kint *MARK, kint &STAMP,
            const kint &MARK_SIZE, kint &MODIFICATIONS, kint &NEGATIVE_COUNT);

// ---- Conversion ----------------------------------------------------------------

// The driver's final numbering: vertices 1..NV_ENTRY keep their numbers,
// the nodes of NODES(6, NE) in use follow from NV_ENTRY + 1 in order of
// first use over the elements and their local edges 1..6 (a shared node one
// number), the others are dropped with their coordinates; NV := the new
// count. SAVED (3 x NV) and NEW_NUMBER (NV) are work space.
void p2_renumber_nodes(kint *NODES, const kint &NE, double *COOR, double *SAVED, kint &NV, const kint &NV_ENTRY,
                       kint *NEW_NUMBER);

// The conversion driver ("linear to quadratic"), in the kernel table's 36
// arguments.
void trp1p2_dist(const kint &k, kint *ELEM, kint *NEIG, kint &NE, kint &NEMAX, double *COOR, double *SAVED,
                 kint &NV, kint &NV_ENTRY, kint &NVMAX, kint &NVFIX, kint *FACE_RECORDS, kint &FACE_RECORD_COUNT,
                 kint *NODES, kint *FACES, kint *FACE_NODES, kint &NF, kint *FACE_HASH, kint *FACE_HEAD,
                 kint &NEDGE_MAX, kint *EDGE_HASH, kint *EDGE_HEAD, kint &JACOBIAN_OPTION, kint &NEG,
                 kint &CONVERSION_STATUS, kint *VERTEX_ELEMENT, kint *NODE_ELEMENT, kint &LIST_COUNT,
                 kint *LIST, kint &LIST_SIZE, kint *TFIRST, kint *TNEXT, kint &TCAP, kint *THEAD,
                 kint *VALUES, kint &VALUES_SIZE);

// ---- Boundary slivers of phase 4 ------------------------------------------------

// p2_edge_shell with the edge taken from the edge-key words IEX1, IEX2.
void p2_edge_shell_from_key(const kint &k, const kint &SEED, const kint *ELEM, const kint *NEIG, kint &LEN,
                            const kint &MAXLEN, kint *L);
// The kernel's split-point search, also successful where every new element
// of the ring is positive: FAIL 0 on success; P keeps its last place.
void p2_split_point_search(const kint &k, double *COOR, const kint *RING, const kint &P, const kint &n,
                           const kint &A, const kint &B, const double *PLANE, kint &FAIL);
// The split of interior edge (A, B) (closed shell L(1..n)) at NP + 1 after
// casco4 refused: RESULT 1 split, 0 refused (no sizes or an end size of
// 1e-7 or less, a shell outside 1..255, no room for the elements or the
// point, no place found), 100 a long edge of A's seed element chosen instead
// (A, B become it; nothing split). O1, O2: the opposite edge of the element
// that asked; BOUND the boundary vertex bound.
void c2sco4(const kint &k, kint &A, kint &B, const kint &O1, const kint &O2, const kint &n, kint *L, kint *ELEM,
            kint *NEIG, double *COOR, double *SIZE, const kint &NEMAX, kint &NE, const kint &NPMAX, kint &NP,
            const kint &BOUND, kint *VELEM, const kint *EENT, const kint *EHEAD, kint &RESULT);
// Every element whose edges all join boundary vertices (1..NV2 / 2) and
// which the curved nodes of its boundary triangles (TRIA, TRIA_P2) would
// invert gets its interior edge split (casco4, then c2sco4), elements added
// by a split visited in the same sweep; sets the relocation factors 0.99 and
// 0.024. Counts at IMPREA 5 on IMPRIM.
void optfr2(const kint &k, const kint *EENT, const kint *EHEAD, const kint &NV2, const kint *FENT,
            const kint *FHEAD, const kint &NV3, const kint *TRIA, const kint *TRIA_P2, kint *VELEM, kint *ELEM,
            kint *NEIG, const kint &NEMAX, kint &NE, double *COOR, double *SIZE, const kint &NPMAX, kint &NP);
// optfr2 timed on CPU_FOSIP2 after REFUS 0.1, FACTOR 0.95, then with IMPRE
// negative the sliver report slitet.
void p2_topo_sliver_pass(const kint &k, const kint *EENT, const kint *EHEAD, const kint &NV2, const kint *FENT,
                         const kint *FHEAD, const kint &NV3, const kint *TRIA, const kint *TRIA_P2, kint *VELEM,
                         kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE, double *COOR, double *SIZE,
                         const kint &NPMAX, kint &NP);

}  // namespace qv::tetra

#endif
