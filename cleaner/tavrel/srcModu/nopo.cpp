/*
 * Packs a mesh into a NOPO structure and reads it back element by element. conopo creates arrays
 * 0, 2, 4 and 5, with conop5 writing array 5 as a chain of records of varying length. A record can
 * be found only by stepping over those before it, so readers start at position 1 and let clnopo or
 * pm_nopo_next_element advance. The descriptor table is the one in pm_state(), shared by all these
 * routines; it must describe the wanted mesh before clnopo is called, and opening another mesh
 * replaces it.
 */
#include "cleaner/tavrel/srcModu/nopo.h"

#include <algorithm>

#include "cleaner/tavrel/srcC/pm_glue.h"
#include "cleaner/tavrel/srcC/pm_io.h"
#include "cleaner/tavrel/srcModu/arret.h"
#include "cleaner/tavrel/srcModu/data_structures.h"
#include "cleaner/tavrel/srcModu/utilities.h"

namespace tavrel {

namespace {

// Indexed by element code, with entry 0 unused. The -100 of code 8 passes through nbsome, and
// conop5 then refuses the element because its node count is not positive.
constexpr word kVertices[11] = {0, 1, 2, 3, 4, 4, 6, 8, -100, 3, 6};
constexpr word kEdges[11] = {0, 0, 0, 3, 4, 6, 9, 12, -100, 2, 6};
constexpr word kFaces[11] = {0, 0, 0, 0, 0, 4, 5, 6, -100, 0, 0};
// Reference slots of a record read back, codes 1 to 7.
constexpr word kSlotVertices[8] = {0, 1, 2, 3, 4, 4, 6, 8};
// A segment has one edge slot here but no edge in kEdges: conop5 writes no edge reference for it,
// while clnopo accepts one.
constexpr word kSlotEdges[8] = {0, 0, 1, 3, 4, 6, 9, 12};
// Vertices, edges and faces together: 8 + 12 + 6 = 26 for code 7. The number of faces is derived
// as total less vertices less edges, so the three tables must agree.
constexpr word kSlotTotal[8] = {0, 1, 3, 6, 8, 14, 20, 26};

word printer() { return pm_system_value("IMPRIMANTE"); }
bool english() { return pm_system_value("LANGUE") == 1; }

bool any_nonzero(const word *refs, word n) {
  for (word i = 0; i < n; ++i)
    if (refs[i] != 0) return true;
  return false;
}

}  // namespace

word nbsome(word ncge) {
  if (ncge < 1 || ncge > 10) {
    pm_write(printer(), "( ' ** ERREUR NBSOME: CODE ELEMENT INCONNU , NCGE =',I6)", {ncge});
    arret(10);
    return 0;
  }
  return kVertices[ncge];
}

word pm_element_edge_count(word ncge) { return ncge >= 1 && ncge <= 10 ? kEdges[ncge] : 0; }
word pm_element_face_count(word ncge) { return ncge >= 1 && ncge <= 10 ? kFaces[ncge] : 0; }

void pm_element_class_name(word ncge, word &w1, word &w2, word &w3) {
  static constexpr const char *kFrench[8] = {"NOEUD       ", "SEGMENT     ", "TRIANGLE    ", "QUADRANGLE  ",
                                             "TETRAEDRE   ", "PENTAEDRE   ", "HEXAEDRE    ", "SUPER-ELMENT"};
  static constexpr const char *kEnglish[8] = {"NODE        ", "SEGMENT     ", "TRIANGLE    ", "QUADRANGLE  ",
                                              "TETRAHEDRON ", "WEDGE       ", "BRICK       ", "SUPER-ELMENT"};
  pm_globals &s = pm_state();
  // The switch to English is remembered: once it has been seen, the names stay English even if the
  // language setting changes.
  if (!s.english_names && english()) s.english_names = true;
  const char *name = ncge >= 1 && ncge <= 8 ? (s.english_names ? kEnglish : kFrench)[ncge - 1] : "????????????";
  std::string_view text(name, 12);
  w1 = ichar4(text.substr(0, 4));
  w2 = ichar4(text.substr(4, 4));
  w3 = ichar4(text.substr(8, 4));
}

void typcla(word code, word &w1, word &w2) {
  static constexpr const char *kFrench[9] = {"QUELCONQ", "ENTIER  ", "REEL1MOT", "LOGIQUE ", "CARACTER",
                                             "REEL2MOT", "COMPLEXE", "COMPLEX2", "????????"};
  static constexpr const char *kEnglish[9] = {"ANYONE  ", "INTEGER ", "REAL1WOR", "LOGICAL ", "CHARACT.",
                                              "REAL2WOR", "COMPLEX ", "COMPLEX2", "????????"};
  bool en = english();
  const char *name = "????????";
  // Code 8 is within the table and gives question marks without a message; codes outside 0 to 8
  // give the same text with one.
  if (code >= 0 && code <= 8) {
    name = (en ? kEnglish : kFrench)[code];
  } else if (en) {
    pm_write(pm_state().message_unit, "(' %% ERROR TYPCLA : TYPE ',I20,' UNKNOWN ',/)", {code});
  } else {
    pm_write(pm_state().message_unit, "(' %% ERREUR TYPCLA : TYPE ',I20,' INCONNU ',/)", {code});
  }
  std::string_view text(name, 8);
  w1 = ichar4(text.substr(0, 4));
  w2 = ichar4(text.substr(4, 4));
}

// Writes one record per element: code, number of reference words, domain number, node count,
// nodes, then the references if there are any. No separate list of points is written, so the
// stream must be read with coincide nonzero. A triangle without references takes 4 + 3 = 7 words;
// with edge references it takes 7 + 1 + 3 + 3 = 14. On success length is the total number of
// words, and c gathers the counts and the largest domain and reference numbers.
bool conop5(word *nop5, word capacity, word ne, const word *elements, const word *vertex_refs,
            const word *edge_refs, const word *face_refs, word &length, pm_nopo_counts &c) {
  word u = 1;  // the next word to write, from 1
  length = 0;
  for (word e = 0; e < ne; ++e) {
    // The room is checked before the record is written, with a fixed margin instead of the
    // record's exact size. The element number in the message is the count of records already
    // finished.
    if (u + kNopoRecordSlack >= capacity) {
      if (english())
        pm_write(printer(), "(A/A,I10,A,I10)",
                 {" %%  ERROR CONOP5 : NOT ENOUGH MEMORY", " WE ARE AT ELEMENT ", e, " INSTEAD OF ", ne});
      else
        pm_write(printer(), "(A/A,I10,A,I10)",
                 {" %%  ERREUR CONOP5 : TAILLE INSUFFISANTE", " ON EN EST A L'ELEMENT ", e, " SUR ", ne});
      pm_error_exit();
      return false;
    }
    word ncge = elements[0];
    word nno = nbsome(ncge);
    if (nno <= 0) return false;
    word *r = nop5 + (u - 1);
    r[0] = ncge;
    r[2] = elements[1];
    r[3] = nno;
    for (word i = 0; i < nno; ++i) r[4 + i] = elements[2 + i];
    c.ndsd = std::max(c.ndsd, elements[1]);
    word nv = nno, nedge = pm_element_edge_count(ncge), nface = pm_element_face_count(ncge);
    word ining = 0;
    // The test goes from faces down to vertices because each form includes the lower ones: 1
    // stores faces, edges and vertices, 2 edges and vertices, 3 vertices alone. One nonzero
    // reference is enough to store the whole group, zeros included.
    if (nface >= 4 && any_nonzero(face_refs, nface)) ining = 1;
    else if (nedge >= 3 && any_nonzero(edge_refs, nedge)) ining = 2;
    else if (any_nonzero(vertex_refs, nv)) ining = 3;
    word w = 4 + nno;
    if (ining != 0) {
      r[w++] = ining;
      auto put = [&](const word *refs, word n) {
        for (word i = 0; i < n; ++i) {
          r[w++] = refs[i];
          c.ndsr = std::max(c.ndsr, refs[i]);
        }
      };
      if (ining == 1) put(face_refs, nface);
      if (ining <= 2) put(edge_refs, nedge);
      put(vertex_refs, nv);
      // The count includes the word that holds ining, which is why clnopo compares with nmae - 1.
      r[1] = w - (4 + nno);
      ++c.nef;
    } else {
      r[1] = 0;
    }
    switch (ncge) {
      case 1: ++c.nepo; break;
      case 2: ++c.nseg; break;
      case 3: ++c.ntri; break;
      case 4: ++c.nqua; break;
      case 5: ++c.ntet; break;
      case 6: ++c.npent; break;
      case 7: ++c.nhex; break;
      default: ++c.nsup; break;
    }
    u += w;
    length = u - 1;
    // The reference lists advance even when nothing was stored, so they must hold an entry for
    // each vertex, edge and face of every element, zeros included. A triangle uses 5 words of
    // elements, 3 vertex and 3 edge references, and no face reference.
    elements += nno + 2;
    vertex_refs += nv;
    edge_refs += std::max<word>(nedge, 0);
    face_refs += std::max<word>(nface, 0);
  }
  return true;
}

// Steps over the header, the nodes, the list of points if there is one, and the references. A
// triangle at position 1 with 7 reference words leads to 1 + 4 + 3 + 7 = 15.
word pm_nopo_next_element(const word *stream, word position, word coincide) {
  const word *r = stream + (position - 1);
  word next = position + 4 + r[3];
  // The list of points starts with its own length, so it takes one word more than it has points.
  if (coincide == 0) next += 1 + stream[next - 1];
  return next + r[1];
}

// Largest difference between two node numbers of one element, plus 1: nodes 3, 9 and 5 give 7. An
// empty mesh gives 1.
word pm_nopo_node_span(const word *stream, word ne, word coincide) {
  word span = 0;
  word position = 1;
  for (word e = 0; e < ne; ++e) {
    const word *r = stream + (position - 1);
    if (r[3] > 0) {
      word lo = r[4], hi = r[4];
      for (word i = 1; i < r[3]; ++i) {
        lo = std::min(lo, r[4 + i]);
        hi = std::max(hi, r[4 + i]);
      }
      span = std::max(span, hi - lo);
    }
    position = pm_nopo_next_element(stream, position, coincide);
  }
  return span + 1;
}

// The mesh arguments are positions in the work memory, not pointers. Array 5 is made last, since
// its size is not known until the elements are packed.
bool conopo(pm_memory M, word ndim, word ne, word np, word elements, word vertex_refs, word edge_refs,
            word face_refs, word coordinates, word file, word level) {
  pm_globals &s = pm_state();
  word *table = s.nopo_table;
  if (s.talk_level > 0) {
    pm_item title[20];
    for (int i = 0; i < 20; ++i) title[i] = pm_item(s.title_block[i]);
    pm_write_items(s.message_unit, "(/1X,78('&')/' MODULE CONOPO : ',20A4/1X,78('&')/)", title, 20);
    if (s.talk_level > 1)
      pm_write(s.message_unit,
               "(/' DIMENSION OF SPACE    ( NDIM )   :',I6,/,                 ' D.S. NOPO FILE          ( NFNOPO ) :',"
               "I6,/,                     ' LEVEL OF D.S. NOPO      ( NINOPO ) :',I6)",
               {ndim, file, level});
  }
  // An earlier structure of this level goes first, together with its associated arrays; the input
  // arrays must therefore not belong to it.
  tuersd(M, "NOPO", level, 1);
  word pct_word = 0, pct_address = 0;
  inicsd(M, "NOPO", level, table, kNopoTableLength, pct_word, pct_address);
  if (level < 0 || level > 222) return false;
  auto reserve = [&](word k, word type, word length) {
    word address = 0, unchanged = 0;
    readre(type, pm_name_text(sd_name(table, k)).view(), address, length, M, unchanged);
    sd_address(table, k) = address;
    sd_length(table, k) = length;
    // readre also stores its address in the table when it fails, so the callers test this result,
    // where 0 stands for failure.
    return address > 1 ? address : word{0};
  };
  word a0 = reserve(0, 1, 32);
  if (a0 == 0) return false;
  pm_sd_init_array0(M, a0, "NOPO", level, 0);
  word a2 = reserve(2, 1, 27);
  if (a2 == 0) return false;
  // The words not set below must read as 0: word 25 tells sdrech that there is no array 3, and
  // words 17 to 19 make pm_nopo_grid_test answer that the mesh is not a grid.
  pm_clear_block(27, 1, 1, M.at(a2));
  M[a2] = ndim;
  M[a2 + 3] = 1;
  M[a2 + 4] = ne;
  M[a2 + 14] = np;
  M[a2 + 21] = np;
  // The type code of the coordinates, read back by sddesc; it must match the type 2 with which
  // array 4 is allocated.
  M[a2 + 22] = 2;
  M[a2 + 26] = 1;
  if (ndim * np > 0) {
    word a4 = 0;
    alloue(M, pm_name_text(sd_name(table, 4)).view(), ndim * np, 2, a4);
    if (a4 <= 1) return false;
    sd_address(table, 4) = a4;
    sd_length(table, 4) = ndim * np;
    // The coordinates may lie after the new array: copy by position.
    pm_copy_words(M.at(coordinates), M.at(a4), ndim * np);
  }
  word capacity = 0, a5 = 0;
  // Array 5 first takes the capacity that allmax reports, and is reserved again under the same
  // name with its real length once that is known.
  allmax(M, pm_name_text(sd_name(table, 5)).view(), capacity, 1, a5);
  if (a5 <= 1) return false;
  pm_nopo_counts c;
  word length = 0;
  if (!conop5(M.at(a5), capacity, ne, M.at(elements), M.at(vertex_refs), M.at(edge_refs), M.at(face_refs), length,
              c)) {
    tuer(pm_name_text(sd_name(table, 5)).view(), M);
    return false;
  }
  M[a2 + 1] = c.ndsr;
  M[a2 + 2] = c.ndsd;
  const word counts[9] = {c.nepo, c.nseg, c.ntri, c.nqua, c.ntet, c.npent, c.nhex, c.nsup, c.nef};
  // The order of counts is fixed by the layout: these are words 6 to 14 of array 2, which imnopo
  // labels NEPO to NEF and pm_nopo_grid_test reads by number.
  for (int i = 0; i < 9; ++i) M[a2 + 5 + i] = counts[i];
  M[a2 + 23] = pm_nopo_node_span(M.at(a5), ne, 1);
  M[a2 + 25] = length;
  if (length > 0) {
    reserve(5, 1, length);
  } else {
    // Without any element the array is freed and its entry cleared, so that the saved table does
    // not point to freed memory.
    tuer(pm_name_text(sd_name(table, 5)).view(), M);
    sd_address(table, 5) = 0;
    sd_length(table, 5) = 0;
  }
  word count = 0;
  pm_sd_save(M, "NOPO", file, level, table, kNopoTableLength, pct_word, pct_address, count);
  if (s.talk_level > 0) pm_write(s.message_unit, "(/1X,78('&')/' END OF MODULE CONOPO '/1X,78('&'))");
  return true;
}

// Decodes the record at position and advances position to the next one, on success only. After a
// failure the loop must stop, since position still points to the same record.
bool clnopo(pm_memory M, word &position, pm_nopo_element &e) {
  const word *table = pm_state().nopo_table;
  word a2 = table[3 * 2 + 2], a4 = table[3 * 4 + 2], a5 = table[3 * 5 + 2];
  word ndim = M[a2], coincide = M[a2 + 3];
  const word *r = M.at(a5 + position - 1);
  e.ncge = r[0];
  word nmae = r[1];
  e.ndsde = r[2];
  // The copied nodes are limited to 27, but the offsets below use the stored count r[3], so the
  // rest of the record is still found.
  e.nno = std::clamp<word>(r[3], 0, 27);
  for (word i = 0; i < e.nno; ++i) e.nodes[i] = r[4 + i];
  word q = 4 + r[3];
  if (coincide == 1) {
    e.npo = e.nno;
    for (word i = 0; i < e.nno; ++i) e.points[i] = e.nodes[i];
  } else {
    e.npo = std::clamp<word>(r[q], 0, 27);
    for (word i = 0; i < e.npo; ++i) e.points[i] = r[q + 1 + i];
    q += 1 + r[q];
  }
  // Each point takes three places in e.coordinates whatever the dimension; in two dimensions the
  // third is not written here. Points count from 1: with ndim 2, point 5 is read at a4 + 8 and a4
  // + 9.
  for (word p = 0; p < e.npo; ++p)
    for (word d = 0; d < std::min<word>(ndim, 3); ++d) e.coordinates[3 * p + d] = M.real(a4 + ndim * (e.points[p] - 1) + d);
  word code = e.ncge;
  word total = code >= 1 && code <= 7 ? kSlotTotal[code] : 0;
  for (word i = 0; i < 26; ++i) e.references[i] = 0;
  bool consistent = true;
  word ining = 0;
  if (nmae > 0) {
    ining = r[q];
    word nv = code >= 1 && code <= 7 ? kSlotVertices[code] : 0;
    word ne = code >= 1 && code <= 7 ? kSlotEdges[code] : 0;
    word nf = total - nv - ne;
    word wanted = ining == 2 ? ne + nv : (ining == 3 ? nv : nf + ne + nv);
    // The stored length must match what the element code and ining call for. Code 5 with ining 2
    // needs 6 edges + 4 vertices = 10 references, so nmae must be 11. Any value of ining other
    // than 2 and 3 is read as the form with faces.
    consistent = code <= 7 && !(ining == 2 && ne == 0) && !(ining != 2 && ining != 3 && nf == 0) &&
                 wanted == nmae - 1;
    if (consistent) {
      // The record stores faces, edges, vertices, whereas e.references has vertices first, then
      // edges, then faces. For code 7 the vertices go to 0 to 7, the edges to 8 to 19 and the
      // faces to 20 to 25; slots that were not stored stay 0.
      const word *refs = r + q + 1;
      word k = 0;
      if (ining != 2 && ining != 3)
        for (word i = 0; i < nf; ++i) e.references[nv + ne + i] = refs[k++];
      if (ining != 3)
        for (word i = 0; i < ne; ++i) e.references[nv + i] = refs[k++];
      for (word i = 0; i < nv; ++i) e.references[i] = refs[k++];
    }
  }
  if (!consistent) {
    if (english())
      pm_write(pm_state().message_unit,
               "(/,' %% ERROR CLNOPO :',/,                                         ' INCOMPATIBILITY BETWEEN REFERENCES "
               "NUMBERS ',                   'AND ELEMENT TYPE ',/,' INING =',I6,/,                            ' NCGE "
               "=',I6)",
               {ining, code});
    else
      pm_write(pm_state().message_unit,
               "(/,' %% ERREUR CLNOPO :',/,                                        ' INCOMPATIBILITE ENTRE LES NUMEROS "
               "DE ',                         'REFERENCES ET LE TYPE DE L ELEMENT',/,' INING =',I6,/,           ' NCGE "
               "=',I6)",
               {ining, code});
    pm_plain_stop();
    return false;
  }
  position = pm_nopo_next_element(M.at(a5), position, coincide);
  return true;
}

// Opens the structure into the shared table and decides from array 2 alone, without reading any
// element. If it cannot be opened, or array 2 has fewer than 27 words, the answer stays "not a
// grid".
void pm_nopo_grid_test(pm_memory M, word file, word level, word &not_grid, word &npx, word &npy, word &npz) {
  not_grid = 1;
  npx = npy = npz = 0;
  word *table = pm_state().nopo_table;
  word pct_word = 0, pct_address = 0;
  pm_sd_open_array(M, "NOPO", file, level, table, kNopoTableLength, pct_word, pct_address);
  word a2 = table[3 * 2 + 2], l2 = table[3 * 2 + 3];
  if (a2 <= 0 || l2 < 27) return;
  auto w = [&](word i) { return M[a2 + i - 1]; };
  // A grid needs points that coincide with the nodes, some quadrangles or hexahedra, and no
  // triangle, tetrahedron or pentahedron.
  bool candidate = w(4) == 1 && (w(9) > 0 || w(12) > 0) && w(8) == 0 && w(10) == 0 && w(11) == 0;
  if (!candidate) return;
  npx = w(17);
  npy = w(18);
  npz = w(19);
  if (npx != 0 && npy != 0) {
    not_grid = 0;
    // A three-dimensional grid whose third count is 0 is given a single layer.
    if (w(1) == 3 && npz == 0) npz = 1;
  }
}

// The size of print_level sets the detail and its sign is ignored: 0 prints nothing, 1 the kind of
// mesh and the 27 words of array 2, 2 and up add the title, and 5 and up add points and elements.
void imnopo(pm_memory M, word file, word level, word print_level) {
  if (print_level == 0) return;
  word *table = pm_state().nopo_table;
  word pct_word = 0, pct_address = 0;
  pm_sd_open_array(M, "NOPO", file, level, table, kNopoTableLength, pct_word, pct_address);
  word a0 = table[3 * 0 + 2], a2 = table[3 * 2 + 2];
  if (a0 <= 0 || a2 <= 0) return;
  word unit = pm_state().message_unit;
  bool en = english();
  word level_abs = print_level < 0 ? -print_level : print_level;
  if (level_abs > 1) {
    pm_item title[20];
    for (int i = 0; i < 20; ++i) title[i] = pm_item(M[a0 + i]);
    pm_write(unit, en ? "(/' LEVEL',I4)" : "(/' NIVEAU',I4)", {M[a0 + 29]});
    pm_write_items(unit, "(1X,20A4)", title, 20);
  }
  word not_grid = 1, npx = 0, npy = 0, npz = 0;
  pm_nopo_grid_test(M, file, level, not_grid, npx, npy, npz);
  if (en)
    pm_write(unit, not_grid ? "(//, ' THE MESH IS IN FINITE ELEMENTS '/)" : "(//, ' THE MESH IS A GRID MESH '/)");
  else
    pm_write(unit, not_grid ? "(//, ' LE MAILLAGE EST UN MAILLAGE ELEMENTS FINIS'/)"
                            : "(//, ' LE MAILLAGE EST UN MAILLAGE GRILLE'/)");
  static constexpr const char *kNames[27] = {"NDIM", "NDSR",  "NDSD",  "NCOPNP", "NE",    "NEPO",  "NSEG",
                                             "NTRI", "NQUA",  "NTET",  "NPENT",  "NHEX",  "NSUP",  "NEF",
                                             "NOE",  "N1",    "ISET",  "ISEQ",   "ISETE", "ISEPE", "ISEHE",
                                             "NP",   "NTYCOO", "LPGDN", "NBEGM",  "LNOP5", "NTACOO"};
  for (word i = 0; i < 27; ++i) pm_write(unit, "(1X,A8,' = ',I12)", {kNames[i], M[a2 + i]});
  if (level_abs <= 4) return;
  // Levels 5 and 6 show at most 10 points and 10 elements.
  word limit = level_abs <= 6 ? 10 : M[a2 + 21];
  word ndim = M[a2], a4 = table[3 * 4 + 2];
  for (word p = 1; p <= std::min(limit, M[a2 + 21]) && a4 > 0; ++p)
    for (word d = 0; d < ndim; ++d) pm_write(unit, "(1X,I8,I3,E15.7)", {p, d + 1, M.real(a4 + ndim * (p - 1) + d)});
  word position = 1;
  for (word e = 1; e <= std::min(limit, M[a2 + 4]); ++e) {
    pm_nopo_element element;
    // clnopo moves position on, so the elements come out in stored order, and the listing ends at
    // the first record it refuses.
    if (!clnopo(M, position, element)) return;
    word w1 = 0, w2 = 0, w3 = 0;
    pm_element_class_name(element.ncge, w1, w2, w3);
    pm_write(unit, "(1X,I8,1X,3A4,' NDSDE',I8,' NNO',I4)", {e, w1, w2, w3, element.ndsde, element.nno});
  }
}

}  // namespace tavrel
