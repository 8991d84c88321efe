#ifndef QV_TETRA_TET_FACE_SWEEPS_H
#define QV_TETRA_TET_FACE_SWEEPS_H

// Sweeps over the required faces of the face hash (FENT, FHEAD keyed by the
// vertex sum, up to KMAX; NFACES faces) that recover the missing ones by
// face forcing or by edge optimisation around them. FLAGS(n) = 1 marks
// face entry n as present; the sweeps set flags and never clear them.
// MISSING := NFACES - found present - flagged. The edge hash (EENT, EHEAD,
// NEHEAD, PASS) is handed to the kernels. Arrays as in tet_shell.h.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// forfac on every unflagged face (keys 30..KMAX; T and F handed to it),
// then a check; repeated in alternate directions over the band of keys
// last worked on while the count falls. A negated STAMP back from forfac
// flags the face and is made positive. LERROR ends it at once, MISSING
// being that of the last check.
void tet_force_missing_faces(const kint &k, const kint *FENT, const kint *FHEAD, const kint &KMAX,
                             const kint &NFACES, const kint *EENT, const kint *EHEAD, const kint &NEHEAD,
                             const kint *PASS, kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE, double *COOR,
                             double *SIZE, kint *VELEM, const kint &NPMAX, const kint &NP, const kint &T,
                             kint *FLAGS, kint &MISSING, const double &F, kint *MARK, kint &STAMP);

// One sweep (descending when STAMP < 0 on entry, which is made positive):
// present faces flagged, optiar (threshold 1.0, limit 32) around the first
// vertex of each missing one, its edges kept. AMEL is 1.0 meanwhile.
void tet_face_enforcement_step(const kint &k, const kint *EENT, const kint *EHEAD, const kint &NEHEAD,
                               const kint *PASS, const kint *FENT, const kint *FHEAD, const kint &KMAX,
                               const kint &NFACES, kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE,
                               const double *COOR, kint *VELEM, const kint &NPMAX, const kint &NP, kint *FLAGS,
                               kint &MISSING, kint *MARK, kint &STAMP);

// The legacy driver's twins: keys from 20, the whole range each sweep,
// STAMP made positive without flagging; VMIN, VMAX := the extreme vertex
// ids of the faces treated in the last sweep (NPMAX and 0 when none).
void tet_force_missing_faces_legacy(const kint &k, const kint *FENT, const kint *FHEAD, const kint &KMAX,
                                    const kint &NFACES, const kint *EENT, const kint *EHEAD, const kint &NEHEAD,
                                    const kint *PASS, kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE,
                                    double *COOR, double *SIZE, kint *VELEM, const kint &NPMAX, const kint &NP,
                                    const kint &T, kint *FLAGS, kint &MISSING, const double &F, kint &VMIN,
                                    kint &VMAX, kint *MARK, kint &STAMP);

// Keys from 6, optiar on the first vertex with its edges, repeated in the
// same direction (threshold 0.9995 after the first) while the changes of a
// sweep exceed NFACES / 2, at most five sweeps; VMIN, VMAX over all sweeps.
void tet_face_enforcement_step_legacy(const kint &k, const kint *EENT, const kint *EHEAD, const kint &NEHEAD,
                                      const kint *PASS, const kint *FENT, const kint *FHEAD, const kint &KMAX,
                                      const kint &NFACES, kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE,
                                      const double *COOR, kint *VELEM, const kint &NPMAX, const kint &NP,
                                      kint *FLAGS, kint &MISSING, kint &VMIN, kint &VMAX, kint *MARK,
                                      kint &STAMP);

}  // namespace qv::tetra

#endif
