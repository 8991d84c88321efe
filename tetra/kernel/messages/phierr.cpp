/*
 * Composes and sends the messages of the size-map meshers, with prierr's line notation and
 * hand-over but a text table of its own. phierr first drops requests that have nothing to print,
 * then updates the warning count and clears LSTOP. It picks the text in one of three ways: built
 * in code for two statistics reports, looked up by find, or an error text when no row matches. The
 * lines gather in one local KernelLines, and a single prierr_send at the end passes them on as one
 * message.
 */
#include "tetra/kernel/messages/phierr.h"

#include <array>
#include <span>

#include "tetra/kernel/messages/kernel_lines.h"
#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/messages/prierr.h"

namespace {

// Selected by the code argument (kinds 5 and 9) or by CODERR.
struct PhierrEntry {
  // A row matches only within its own kind, so the same value could serve two kinds.
  std::int16_t kind;
  // True: value is compared with the code argument. False: it is compared with CODERR.
  bool by_code;
  std::int32_t value;
  // Makes phierr set LSTOP once the lines are composed.
  bool stop;
  // Slots left unset are null, and prierr_compose_lines skips those.
  std::array<const char *, 8> lines;
};

constexpr PhierrEntry kTable[] = {
    {1, false, 10101, true, {"", " -- NOT ENOUGH MEMORY (# OF BG. VERTICES {i1}{i2})"}},
    {1, false, 10102, true, {"", " -- NOT ENOUGH MEMORY (# OF BG. ELEMENTS {i1}{i2})"}},
    // The size-map mesher's entry refusals: entry, position in it, value.
    {1, false, 10103, true, {"", " -- INVALID FACE ENTRY{i1} : VERTEX{i2} IS{i3}"}},
    {1, false, 10104, true, {"", " -- INVALID BG. ELEMENT{i1} : ENTRY{i2} IS{i3}"}},
    {1, false, 10105, true, {"", " -- INVALID ARGUMENT OF THE SIZE-MAP MESHER (KIND{i1} FACES{i2} VERTICES{i3})"}},
    {4, false, 14100, false,
     {"", " ** WARNING, THERE ARE {i1} PRESCRIBED FREE EDGES ",
      " CASE NOT SUPPORTED, I.E., THESE EDGES MAY BE REMOVED ", ""}},
    {5, true, 1001, false, {"", "  MAXIMUM NUMBER OF POINTS   {i1}", "  MAXIMUM NUMBER OF ELEMENTS {i2}"}},
    {5, true, 15006, false, {"", " -- PHASE 41 : OPTIMIZATION (OHTLEN)"}},
    {5, true, 15007, false, {" -- PHASE 41 COMPLETED", "", " -- PHASE 42 : OPTIMIZATION (OPTFRO)"}},
    {5, true, 15008, false, {" -- PHASE 42 COMPLETED", "", " -- PHASE 43 : OPTIMIZATION (OHTITY)"}},
    {5, true, 15009, false, {" -- PHASE 43 COMPLETED", "", " -- PHASE 44 : OPTIMIZATION (FHSIP2)"}},
    {5, true, 15010, false, {" -- PHASE 44 COMPLETED"}},
    {5, true, 15016, false, {" %% THTRA2 : PRE-CYCLING COMPLETED {i1}{i2}{i3}"}},
    {5, true, 15017, false, {" %% THTRA2 {i1} POINTS REMAIN TO BE CYCLED {r1}{r2} FOR {i2} POINTS "}},
    {5, true, 15116, false, {" %% THTRA2 :  RE-CYCLING COMPLETED {i1}{i2}{i3}"}},
    {5, false, 24100, true, {"", "ERR {c}  LOCATION  NOT FOUND FOR{i1} POINTS"}},
    {9, true, 18001, false, {"     {r1}  < L <  {r2}    {i1}%    {i2}"}},
    {9, true, 18002, false, {"", "    |------  HISTOGRAM  ------| ", ""}},
    {9, true, 18003, false, {"", "    NUMBER OF SAMPLE POINTS   {i1}", " -- CONSISTENCY INDEX         {r6}"}},
    {9, true, 18004, false, {"", " -- INITIAL EDGES QUALITY"}},
    {9, true, 18005, false, {"", " -- FINAL EDGES QUALITY"}},
    {9, false, 19000, false, {" -- NO SEED FOR VERTEX {i1}"}},
    {9, false, 19001, false, {" -- NO SEED FOR MORE VERTICES, ... ", ""}},
    {9, false, 19010, false, {" -- VERTEX {i1} IS OUTSIDE"}},
    {9, false, 19011, false, {" -- THERE ARE MORE OUTSIDE VERTICES, ... ", ""}},
    {9, false, 19100, false,
     {"", " -- STATISTICS ABOUT THE INTERPOLATION", "", " -- INTERPOLATION ESTIMATION (IN ) {r1}{r2}",
      " -- INTERPOLATION ESTIMATION (OUT) {r3}{r4}", " -- VERTICES NOT FOUND AND OUTSIDE  {i1}{i2}", ""}},
    {9, false, 19900, false, {"", " -- # OF VERTICES WITH NO SEED {i1}", ""}},
    {9, false, 19901, false, {"", " -- # OF VERTICES NOT FOUND AND WITH NO SEED {i1}{i2}", ""}},
};

constexpr std::array<const char *, 4> kDuringExecution = {
    "", " ERR {c} {n} :  ERROR DURING EXECUTION, CONTACT HOTLINE", "", " %% NO SAVING OPERATION"};
constexpr std::array<const char *, 3> kPrintingError = {" %% PHIERR {k}{c}{m} PRINTING ERROR, CONTACT THE HOT-LINE",
                                                        "", " %% NO SAVING OPERATION"};

// For kinds 5 and 9 the rows keyed by the code argument are tried first, whatever CODERR holds;
// the rows keyed by CODERR come second. Kind 9 with code 18004 finds its row at once, even with
// CODERR 19000 stored. Kind 5 with code -1 and CODERR 24100 fails the first loop and finds the
// location text in the second. Null means that no row fits.
const PhierrEntry *find(std::int64_t kind, std::int64_t code, std::int64_t coderr) {
  const bool code_first = kind == 5 || kind == 9;
  if (code_first)
    for (const PhierrEntry &e : kTable)
      if (e.kind == kind && e.by_code && e.value == code) return &e;
  for (const PhierrEntry &e : kTable)
    if (e.kind == kind && !e.by_code && e.value == coderr) return &e;
  return nullptr;
}

}  // namespace

void phierr(std::int64_t k, std::int64_t kind, std::int64_t code) {
  auto &r = qv::tetra::tet_sd_record(k);
  const std::int64_t *inderr = kw::INDERR(r);
  // The silent requests return before any counter or LSTOP is touched, so a stop flag set earlier
  // survives them.
  if (kind == 5 && (code == 1000 || code == 1002)) return;
  if (kind == 9 && code == 29000 && inderr[0] < 1 && inderr[1] < 1) return;
  if (kw::LWARNI(r)) kw::NBWAR(r) += 1;
  // From here on LSTOP reflects this message alone: a stop left by an earlier one is cleared, and
  // only the branches below set it again.
  kw::LSTOP(r) = 0;

  KernelLines lines;
  // Shared by the compose calls below: each continues at the line where the previous one ended.
  int next = 0;
  auto compose = [&](std::span<const char *const> patterns) {
    prierr_compose_lines(k, kind, code, patterns, lines, next);
  };
  if (kind == 9 && code == 18000) {
    // INDERR(1) below 1 selects the boundary heading and is printed with its sign turned, so -12
    // shows as 12. The "@" lines have one more blank in their text because the fixed layout adds
    // no leading blank; that way the labels of all lines start in the same column.
    const std::array<const char *, 5> head = {
        inderr[0] < 1 ? "    BOUNDARY EDGE LENGTHS     {-i1}" : "    RESULTING EDGE NUMBER     {i1}",
        "@     SMALLEST EDGE LENGTH      {g1}", "@     LARGEST  EDGE LENGTH      {g2}",
        "@     MINIMUM EDGE              {i2:10}{i3:10}", "@                              {G5}{G3}{G4}"};
    compose(head);
    // -1000 in INDERR(4) means that this line is left out.
    if (inderr[3] != -1000) compose(std::array<const char *, 1>{"    RESULTING ADMISSIBLE VERTICES {i4}"});
    compose(std::array<const char *, 2>{"@     EFFICIENCY INDEX          {g6}", ""});
  } else if (kind == 9 && code == 29000) {
    // At least one of the two counts is positive here, since the test at the top has already
    // returned otherwise.
    if (inderr[0] >= 1) compose(std::array<const char *, 1>{"  NUMBER OF EDGE COLLAPSING(S)  {i1}"});
    if (inderr[1] >= 1) compose(std::array<const char *, 1>{"  NUMBER OF EDGE CUT(S)         {i2}"});
  } else if (const PhierrEntry *entry = find(kind, code, kw::CODERR(r))) {
    compose(entry->lines);
    if (entry->stop) kw::LSTOP(r) = 1;
  } else {
    if (kw::CODERR(r) == 9999)
      compose(kDuringExecution);
    else
      compose(kPrintingError);
    kw::LSTOP(r) = 1;
  }
  // CODERR is left as it was, so prierr_send also uses it to decide on the trace copy.
  prierr_send(k, code, lines);
}
