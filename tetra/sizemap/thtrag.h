#ifndef QV_TETRA_SIZEMAP_THTRAG_H
#define QV_TETRA_SIZEMAP_THTRAG_H

// THTRAG (tetra, h-map driver): one run of the isotropic size-map mesher of
// a vortel session. It checks its input, lays out the boundary hashes and
// the work arrays in the super array WORK, checks the background mesh
// against the capacities and runs the phases; every failure leaves the
// record's LERROR/LPLMEM, CODERR and the printed message, and KIND_OUT
// "MAUVAIS" when it comes before the box mesh is done. Arguments follow the
// kernel table's size-map entry (37, by reference). The reals of the super
// array are reached through the integer view only (see sizemap_words.h).

#include <string_view>

#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// Entry refusals of the size-map mesher (printed by phierr, kind 1).
constexpr kint kSizemapBadFace = 10103;
constexpr kint kSizemapBadBackground = 10104;
constexpr kint kSizemapBadArgument = 10105;

// What both size-map drivers share of their entry:
// A 7-character kernel text equals `word`, trailing blanks ignored.
bool tet_sizemap_same_text(const char *text, std::string_view word);
// 0 "INITIAL", 1 "BOITE", 2 "NOBOITE"; -1 for anything else (refused).
kint tet_sizemap_decode_kind(const char *text);
// Face and background entries must index what they name: a face vertex in
// 1..nv (third number 0 for a required edge), a background vertex in
// 1..NVB, a background neighbour in 0..NTB. False after a refusal
// (LERROR, CODERR one of the three codes above, INDERR the entry).
bool tet_sizemap_check_entries(KernelRecord &r, kint kind, const kint *faces, kint nf, kint nf_edges, kint nv,
                               kint nv_fix, kint nv_max, kint nt, kint nt_max, kint ntb, kint nvb, const kint *bg_elems,
                               const kint *bg_neigh);
// The failure report: the size-map texts through phierr, the others
// through prierr; always with a defined kind and the code of CODERR.
void tet_sizemap_report_failure(KernelRecord &r, const kint &k, kint kind);
// The subdomains of a finished ("NOBOITE") output, in work arrays of their
// own. A region search that found no start (3109) is no error when every
// boundary face is present; a missing face gives 3209, reported. False when
// the run stops.
bool tet_sizemap_output_subdomains(const kint &k, kint *W, kint *TCFA, kint *TCF2, kint *TDEP, kint *ELEMS,
                                   kint *NEIGH, kint &NT, const kint &NV, kint *SD_SEEDS, const kint &SD_CAPACITY,
                                   const kint &VOFFSET, const kint &FC, const kint &NED, const kint &NF,
                                   const kint &NT_MAX, kint &NSUB);

void thtrag(const kint &k, kint *WORK, double *WORK_REALS, char *KIND_IN, kint &EMPTY, kint &VOFFSET,
            char *KIND_OUT, kint &NSUB, kint &RUN_MODE, kint &REPEATS, kint &FILE_KIND_CODE, kint &SORT_OPTION,
            kint *FACES, kint &NF, kint &NF_EDGES, double *COORDS, double *SIZES, kint &NV_MAX, kint *ELEMS,
            kint *NEIGH, kint &NT_MAX, kint *SD_SEEDS, kint &SD_CAPACITY, kint &NT, kint &NV, kint &GRID,
            double *COEF, kint &NV_BLI, kint &NV_FIX, double &RATIO, kint &NTB, kint &NVB, kint *BG_ELEMS,
            kint *BG_NEIGH, double *BG_SIZES, double *BG_COORDS, kint *SEEDS);

}  // namespace qv::tetra

#endif
