#ifndef QV_CLEANER_TAVREL_ZONES_H
#define QV_CLEANER_TAVREL_ZONES_H

// The per-zone parameters of the zone meshers: one getter ("gpr") and one
// setter ("spr") per field, the initialisation, the count and the removal.
// A zone number outside 1 .. 50 is refused: a line on standard output,
// code 10 and the error exit (a getter then returns 0, a setter stores
// nothing).

#include "cleaner/tavrel/srcC/pm_state.h"

namespace tavrel {

double gprangld(word zone);
double gpranglg(word zone);
word gprcontra(word zone);
word gprnbarez(word zone);
word gprnbcomx(word zone);
word gprnbcouc(word zone);
word gprnumcom(word zone);
word gprnumpri(word zone);
double gprpropaz(word zone);
double gprtaild(word zone);
double gprtailg(word zone);
double gprtaille(word zone);
void gprzvois(word zone, word pair[2]);
word pm_zone_count();

void sprangld(word zone, double value);
void spranglg(word zone, double value);
void sprcontra(word zone, word value);
void sprnbarez(word zone, word value);
void sprnbcomx(word zone, word value);
void sprnbcouc(word zone, word value);
void sprnumcom(word zone, word value);
void sprnumpri(word zone, word value);
void sprpropaz(word zone, double value);
void sprtaild(word zone, double value);
void sprtailg(word zone, double value);
void sprtaille(word zone, double value);
void sprzvois(word zone, const word pair[2]);
void pm_set_zone_count(word n);

// Zones 1 .. n from the arrays (zvois: 2n words); NBCOUC starts at 0.
// n = 0: "ERREUR PRINIT : AUCUNE ZONE DEFINIE", code 20; n > 50 is
// refused with code 10 before anything is set.
void prinit(word n, const word *numcom, const word *numpri, const word *nbcomx, const word *nbarez,
            const double *propaz, const double *taille, const word *contra, const double *anglg,
            const double *angld, const double *taillg, const double *tailld, const word *zvois);
// Removes a zone: the later ones move down, their neighbour pairs forget
// the removed zone's priority number.
void pm_remove_zone(word zone);

}  // namespace tavrel

#endif
