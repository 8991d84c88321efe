/*
 * Keeps the per-zone values of the layer mesher in one table of parallel arrays held in the shared
 * state, with a count of the zones in use. prinit fills it from the caller's arrays, the getters
 * and setters then read and change single values by zone number, and pm_remove_zone closes the gap
 * a finished zone leaves. Zone numbers start at 1 and are slot positions, so a removal renumbers
 * the zones behind it. Access is checked against the table's capacity, not against the count, and
 * a refused number raises error code 10.
 */
#include "cleaner/tavrel/srcMesh/zones.h"

#include <string>

#include "cleaner/tavrel/srcC/pm_glue.h"
#include "cleaner/tavrel/srcC/pm_io.h"

namespace tavrel {

namespace {

// Returns a reference to the shared state, so every change is seen at once by all users of the
// table.
pm_zone_table &table() { return pm_state().zones; }

// The refusal of a zone number outside the table; false after it.
bool zone_ok(word zone, const char *name) {
  // Zero and negative numbers are refused too, although the message speaks only of too many zones.
  // The test keeps zone - 1 inside the arrays.
  if (zone >= 1 && zone <= kZoneCapacity) return true;
  std::string format = std::string("('ERROR ") + name + " : NOMBRE DE ZONES > A',I6)";
  pm_write(6, format, {word{kZoneCapacity}});
  pm_set_error_code(10);
  pm_error_exit();
  return false;
}

// The member pointer selects which array to read, so one body serves both word and double fields.
// A refused zone yields zero once the error has been raised, and the name only labels the message.
template <typename T>
T get(word zone, const char *name, T (pm_zone_table::*field)[kZoneCapacity]) {
  if (!zone_ok(zone, name)) return T{};
  return (table().*field)[zone - 1];
}

// Counterpart of get: a refused zone leaves the table unchanged.
template <typename T>
void set(word zone, const char *name, T (pm_zone_table::*field)[kZoneCapacity], T value) {
  if (!zone_ok(zone, name)) return;
  (table().*field)[zone - 1] = value;
}

}  // namespace

double gprangld(word zone) { return get(zone, "GPRANGLD", &pm_zone_table::angld); }
double gpranglg(word zone) { return get(zone, "GPRANGLG", &pm_zone_table::anglg); }
word gprcontra(word zone) { return get(zone, "GPRCONTRA", &pm_zone_table::contra); }
word gprnbarez(word zone) { return get(zone, "GPRNBAREZ", &pm_zone_table::nbarez); }
word gprnbcomx(word zone) { return get(zone, "GPRNBCOMX", &pm_zone_table::nbcomx); }
word gprnbcouc(word zone) { return get(zone, "GPRNBCOUC", &pm_zone_table::nbcouc); }
word gprnumcom(word zone) { return get(zone, "GPRNUMCOM", &pm_zone_table::numcom); }
word gprnumpri(word zone) { return get(zone, "GPRNUMPRI", &pm_zone_table::numpri); }
double gprpropaz(word zone) { return get(zone, "GPRPROPAZ", &pm_zone_table::propaz); }
double gprtaild(word zone) { return get(zone, "GPRTAILLD", &pm_zone_table::tailld); }
double gprtailg(word zone) { return get(zone, "GPRTAILLG", &pm_zone_table::taillg); }
double gprtaille(word zone) { return get(zone, "GPRTAILLE", &pm_zone_table::taille); }
// The two neighbour values of a zone lie side by side, so zone 3 uses zvois[4] and zvois[5]. On a
// refused zone, pair keeps what the caller had in it.
void gprzvois(word zone, word pair[2]) {
  if (!zone_ok(zone, "GPRZVOIS")) return;
  pair[0] = table().zvois[2 * (zone - 1)];
  pair[1] = table().zvois[2 * (zone - 1) + 1];
}
word pm_zone_count() { return table().count; }

void sprangld(word zone, double value) { set(zone, "SPRANGLD", &pm_zone_table::angld, value); }
void spranglg(word zone, double value) { set(zone, "SPRANGLG", &pm_zone_table::anglg, value); }
void sprcontra(word zone, word value) { set(zone, "SPRCONTRA", &pm_zone_table::contra, value); }
void sprnbarez(word zone, word value) { set(zone, "SPRNBAREZ", &pm_zone_table::nbarez, value); }
void sprnbcomx(word zone, word value) { set(zone, "SPRNBCOMX", &pm_zone_table::nbcomx, value); }
void sprnbcouc(word zone, word value) { set(zone, "SPRNBCOUC", &pm_zone_table::nbcouc, value); }
void sprnumcom(word zone, word value) { set(zone, "SPRNUMCOM", &pm_zone_table::numcom, value); }
void sprnumpri(word zone, word value) { set(zone, "SPRNUMPRI", &pm_zone_table::numpri, value); }
void sprpropaz(word zone, double value) { set(zone, "SPRPROPAZ", &pm_zone_table::propaz, value); }
void sprtaild(word zone, double value) { set(zone, "SPRTAILLD", &pm_zone_table::tailld, value); }
void sprtailg(word zone, double value) { set(zone, "SPRTAILLG", &pm_zone_table::taillg, value); }
void sprtaille(word zone, double value) { set(zone, "SPRTAILLE", &pm_zone_table::taille, value); }
void sprzvois(word zone, const word pair[2]) {
  if (!zone_ok(zone, "SPRZVOIS")) return;
  table().zvois[2 * (zone - 1)] = pair[0];
  table().zvois[2 * (zone - 1) + 1] = pair[1];
}
// Changes only the count; the slots keep their values, so raising it exposes whatever they held
// before.
void pm_set_zone_count(word n) { table().count = n; }

// Loads n zones from arrays with one value per zone, except zvois, which has two. An empty set is
// an error here (code 20), and in both refusals the table keeps its former contents.
void prinit(word n, const word *numcom, const word *numpri, const word *nbcomx, const word *nbarez,
            const double *propaz, const double *taille, const word *contra, const double *anglg,
            const double *angld, const double *taillg, const double *tailld, const word *zvois) {
  if (n == 0) {
    pm_write(pm_system_value("IMPRIMANTE"), "('ERREUR PRINIT : AUCUNE ZONE DEFINIE')");
    pm_set_error_code(20);
    pm_error_exit();
    return;
  }
  // More zones than the table holds: refused before the count is set.
  if (n < 0 || n > kZoneCapacity) {
    // Called for its error report alone: n is already known to be out of range, so the result
    // isn't needed.
    zone_ok(n, "SPRNUMCOM");
    return;
  }
  pm_set_zone_count(n);
  for (word k = 1; k <= n; ++k) {
    sprnumcom(k, numcom[k - 1]);
    sprnumpri(k, numpri[k - 1]);
    // The one field without an input array: each zone starts with zero here.
    sprnbcouc(k, 0);
    sprnbcomx(k, nbcomx[k - 1]);
    sprnbarez(k, nbarez[k - 1]);
    sprpropaz(k, propaz[k - 1]);
    sprtaille(k, taille[k - 1]);
    sprcontra(k, contra[k - 1]);
    sprtailg(k, taillg[k - 1]);
    sprtaild(k, tailld[k - 1]);
    spranglg(k, anglg[k - 1]);
    sprangld(k, angld[k - 1]);
    sprzvois(k, zvois + 2 * (k - 1));
  }
}

// Deletes a zone by moving the later ones down one slot. With four zones, removing zone 2 copies
// slot 3 to 2 and slot 4 to 3, then sets the count to 3; old slot 4 keeps its values but lies
// beyond the count. The zone must be one in use, since the count drops by one in any case.
void pm_remove_zone(word zone) {
  pm_zone_table &z = table();
  word n = z.count;
  if (!zone_ok(zone, "PM_REMOVE_ZONE")) return;
  // Saved first, because the shift overwrites this slot and the neighbour test below still needs
  // the number.
  word removed = z.numpri[zone - 1];
  // Ascending order matters: each slot is copied down before it is itself overwritten. The
  // capacity bound keeps index j inside the arrays.
  for (word j = zone; j <= n - 1 && j < kZoneCapacity; ++j) {
    z.numcom[j - 1] = z.numcom[j];
    z.numpri[j - 1] = z.numpri[j];
    z.nbcouc[j - 1] = z.nbcouc[j];
    z.nbcomx[j - 1] = z.nbcomx[j];
    z.nbarez[j - 1] = z.nbarez[j];
    z.propaz[j - 1] = z.propaz[j];
    z.taille[j - 1] = z.taille[j];
    z.contra[j - 1] = z.contra[j];
    z.taillg[j - 1] = z.taillg[j];
    z.tailld[j - 1] = z.tailld[j];
    z.anglg[j - 1] = z.anglg[j];
    z.angld[j - 1] = z.angld[j];
    for (int s = 0; s < 2; ++s) {
      // Neighbours are compared with the removed zone's numpri value, not its slot number, so the
      // shift itself doesn't invalidate them. A moved zone that bordered the removed one gets 0 on
      // that side.
      word v = z.zvois[2 * j + s];
      z.zvois[2 * (j - 1) + s] = v == removed ? 0 : v;
    }
  }
  z.count = n - 1;
}

}  // namespace tavrel
