/*
 * Fixes the memory layout of a kernel record, so that a moved, resized or re-based field is
 * noticed. A table of module names, titles and sizes is checked against the module descriptions by
 * summing sizes into offsets; further tests take addresses inside a record and compare them with
 * word or byte positions. The rest covers index bounds, the order of two-dimensional tables and
 * the way logicals and fixed-width texts store their values. Sizes count words of 8 bytes. Adding
 * or resizing a module means changing the table, the total and the later positions together.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "tetra/kernel/state/m_global_sd.h"

namespace {

using namespace qv::tetra;

// One expected module: its member name in the record, its title in dumps and its size in 8-byte
// words. Entry order matters, because offsets are derived from the sizes before it.
struct Composition {
  const char *name;
  const char *title;
  std::size_t words;
};

// The composition of a record as published, in storage order.
constexpr Composition kComposition[] = {
    {"m_areski", "ARESKI", 5},         {"m_farski", "FARSKI", 6},
    {"m_grilll", "GRILLL", 4},         {"m_resident", "RESIDENT", 4},
    {"m_contr7", "CONTR7", 4},         {"m_typfil", "TYPFIL", 3},
    {"m_volbd", "VOLBD", 3},           {"m_contr4", "CONTR4", 3},
    {"m_sittes", "SITTES", 3},         {"m_contr5", "CONTR5", 7},
    {"m_conlon", "CONLON", 2},         {"m_contr6", "CONTR6", 6},
    {"m_contr9", "CONTR9", 1},         {"m_evalua", "EVALUA", 23},
    {"m_triedg", "TRIEDG", 6},         {"m_criedg", "CRIEDG", 6},
    {"m_compte", "COMPTE", 2},         {"m_dejaoa", "DEJAOA", 12},
    {"m_etoile", "ETOILE", 1},         {"m_change", "CHANGE", 3},
    {"m_areani", "AREANI", 3},         {"m_armani", "ARMANI", 8},
    {"m_avevol", "AVEVOL", 5},         {"m_casecase", "CASECASE", 4},
    {"m_contr8", "CONTR8", 1},         {"m_unites", "UNITES", 32},
    {"m_qhxkor", "QHXKOR", 294912},    {"m_qhxqor", "QHXQOR", 14336},
    {"m_jacjac", "JACJAC", 20},        {"m_areman", "AREMAN", 5},
    {"m_angleplis", "ANGLEPLIS", 7},   {"m_mouchardbave", "MOUCHARDBAVE", 1},
    {"m_rejetes", "REJETES", 386},     {"m_oteote", "OTEOTE", 1},
    {"m_conrem", "CONREM", 4},         {"m_statnuage", "STATNUAGE", 4},
    {"m_jvwqor", "JVWQOR", 14336},     {"m_jvwkor", "JVWKOR", 294912},
    {"m_avesom", "AVESOM", 4},         {"m_est68r", "EST68R", 14},
    {"m_est68l", "EST68L", 6},         {"m_est681", "EST681", 6},
    {"m_est682", "EST682", 6},         {"m_est683", "EST683", 6},
    {"m_typepo", "TYPEPO", 6},         {"m_c5shap", "C5SHAP", 15},
    {"m_c3shap", "C3SHAP", 9},         {"m_regene", "REGENE", 1},
    {"m_est68w", "EST68W", 60},        {"m_est68v", "EST68V", 40},
    {"m_est68u", "EST68U", 36},        {"m_voltes", "VOLTES", 1},
    {"m_refusnik", "REFUSNIK", 5},     {"m_trava1", "TRAVA1", 33},
    {"m_lib001", "LIB001", 261},       {"m_lib002", "LIB002", 428},
    {"m_travai", "TRAVAI", 1024},      {"m_chrono1", "CHRONO1", 42},
    {"m_mshdat", "MSHDAT", 5},         {"m_lsufix", "LSUFIX", 10},
    {"m_ssufix", "SSUFIX", 16},        {"m_utvor1", "UTVOR1", 4},
    {"m_utvor2", "UTVOR2", 4},         {"m_utvor3", "UTVOR3", 633},
    {"m_utvor4", "UTVOR4", 4},         {"m_utvor5", "UTVOR5", 12},
    {"m_utvor6", "UTVOR6", 1},         {"m_no1facemo", "NO1FACEMO", 1},
    {"m_no2facemo", "NO2FACEMO", 1},   {"m_utvor7", "UTVOR7", 5},
    {"m_utvor8", "UTVOR8", 9},         {"m_qhxmem", "QHXMEM", 6},
    {"m_qhxpre", "QHXPRE", 1},         {"m_parameters", "PARAMETERS", 17},
    {"m_randods", "RANDODS", 57},
};

TEST(RecordLayout, ModulesFollowTheCompositionWithoutGaps) {
  auto modules = module_table();
  ASSERT_EQ(modules.size(), std::size(kComposition));
  // Running sum of the sizes so far, and so the word where the next module must begin. For
  // instance, 5 + 6 + 4 + 4 puts m_contr7 at word 19, byte 152. A gap or an overlap shows at the
  // first module after it.
  std::size_t word = 0;
  for (std::size_t i = 0; i < modules.size(); ++i) {
    SCOPED_TRACE(kComposition[i].name);
    EXPECT_STREQ(modules[i].name, kComposition[i].name);
    EXPECT_STREQ(modules[i].title, kComposition[i].title);
    EXPECT_EQ(modules[i].words, kComposition[i].words);
    EXPECT_EQ(modules[i].offset, word * 8);
    word += kComposition[i].words;
  }
  EXPECT_EQ(word, 621870u);
  // The size of the type must equal the sum, so no padding may follow the last module.
  EXPECT_EQ(sizeof(KernelRecord), 621870u * 8);
}

// Gives the word in which a field starts, counted from 0. The division rounds down, so a text that
// begins inside a word gives that word; byte positions need the plain pointer difference. The
// field must belong to the record passed.
std::size_t word_of(const KernelRecord &r, const void *field) {
  return static_cast<std::size_t>(static_cast<const char *>(field) - reinterpret_cast<const char *>(&r)) / 8;
}

TEST(RecordLayout, FieldsSitAtTheirWords) {
  // A record takes nearly 5 MB, too much for many stacks, so it has static storage, which also
  // starts out zeroed.
  static KernelRecord r;
  struct Case {
    const void *field;
    std::size_t word;
  };
  // Positions are written as module start plus distance inside the module. In m_utvor3, seven
  // words come before NOMCAS, whose 5000 characters fill 625 words, which puts STANDA at 7 + 625 =
  // 632.
  const Case cases[] = {
      {&r.m_areski.IEX1, 0},
      {&r.m_contr7.INDICX, 19},
      {&r.m_contr7.PRECIS, 22},
      {&r.m_qhxkor.TABLE1(1), 157},
      {&r.m_qhxkor.TABLE4(1), 157 + 3 * 73728},
      {&r.m_qhxqor.ABC(1, 1), 295069},
      {&r.m_qhxqor.CORA1(1), 295069 + 3072},
      {&r.m_jvwkor.TABLE1(0), 324169},
      {&r.m_jvwqor.ELEG(0), 309833 + 9216},
      {&r.m_utvor3.FTRACE, 621123},
      {&r.m_utvor3.NOMCAS, 621123 + 7},
      {&r.m_utvor3.STANDA, 621123 + 632},
      {&r.m_utvor4.LERROR, 621756},
      {&r.m_parameters.HMAX, 621796},
      {&r.m_parameters.STEP, 621796 + 16},
      {&r.m_randods.RDMPOS, 621813},
      {&r.m_randods.RDM(0), 621814},
      {&r.m_randods.RDM(55), 621869},
  };
  for (const Case &c : cases) EXPECT_EQ(word_of(r, c.field), c.word);
}

TEST(RecordLayout, TextsPackBackToBack) {
  static KernelRecord r;
  const char *lib002 = reinterpret_cast<const char *>(&r.m_lib002);
  EXPECT_EQ(r.m_lib002.CSTRNG.chars - lib002, 256);
  EXPECT_EQ(r.m_lib002.IBUF(1).chars - lib002, 512);
  EXPECT_EQ(r.m_lib002.ID(1).chars - lib002, 768);
  // Entries are 12 bytes apart with no rounding to words, so the second starts in mid-word at 768
  // + 12 = 780. The 200 entries take 2400 bytes, and IDENT follows at once.
  EXPECT_EQ(r.m_lib002.ID(2).chars - lib002, 780);
  EXPECT_EQ(r.m_lib002.IDENT.chars - lib002, 768 + 2400);
  const char *ssufix = reinterpret_cast<const char *>(&r.m_ssufix);
  EXPECT_EQ(r.m_ssufix.SPOINTS.chars - ssufix, 8 * 14);
}

// Arrays keep their own lower bounds: the first word of each table is its
// lowest index, whether 0 or 1.
TEST(RecordLayout, ArrayBoundsStartWhereDeclared) {
  static KernelRecord r;
  using J = mod::m_jvwkor;
  using Q = mod::m_jvwqor;
  // The bounds are part of the array type and need no object. TABLE1 and TABLE2 both hold 73728
  // entries, but one counts from 0 and the other from 1, so an index valid in one can be out of
  // range in the other.
  EXPECT_EQ(decltype(J::TABLE1)::lbound(), 0);
  EXPECT_EQ(decltype(J::TABLE1)::ubound(), 73727);
  EXPECT_EQ(decltype(J::TABLE2)::lbound(), 1);
  EXPECT_EQ(decltype(J::TABLE2)::ubound(), 73728);
  EXPECT_EQ(decltype(Q::ELEG)::lbound(), 0);
  EXPECT_EQ(decltype(Q::SEGECH)::lbound(), 1);
  EXPECT_EQ(decltype(Q::BIDON)::ubound(), 9216);
  EXPECT_EQ(decltype(mod::m_randods::RDM)::lbound(), 0);
  EXPECT_EQ(decltype(mod::m_criedg::CRITER)::lbound(), 1);
  EXPECT_EQ(decltype(mod::m_est68r::REJETT)::ubound(), 14);

  // Writing TABLE2(1) and TABLE4(1) touches the first word of the one and
  // the second of the other.
  r.m_jvwkor.TABLE2(1) = 11;
  r.m_jvwkor.TABLE4(1) = 44;
  EXPECT_EQ(r.m_jvwkor.TABLE2.data[0], 11);
  EXPECT_EQ(r.m_jvwkor.TABLE4.data[1], 44);
  EXPECT_EQ(&r.m_jvwqor.SEGECH(1), &r.m_jvwqor.SEGECH.data[0]);
  EXPECT_EQ(&r.m_jvwqor.PARBGR(0), &r.m_jvwqor.PARBGR.data[0]);

  // Two-dimensional tables: first index fastest.
  EXPECT_EQ(&r.m_qhxqor.ABC(2, 1) - &r.m_qhxqor.ABC(1, 1), 1);
  // A column of ABC has three rows, so the next column starts three entries on. In TABREJ the same
  // rule gives (128 - 1) * 3 + (3 - 1) = 383.
  EXPECT_EQ(&r.m_qhxqor.ABC(1, 2) - &r.m_qhxqor.ABC(1, 1), 3);
  EXPECT_EQ(&r.m_rejetes.TABREJ(3, 128) - &r.m_rejetes.TABREJ(1, 1), 383);

  // The descriptions the dump reads carry the same bounds.
  const ModuleInfo &jvwkor = module_info(ModuleId::m_jvwkor);
  ASSERT_EQ(jvwkor.fields.size(), 4u);
  // The dump works from these descriptions and not from the array types, so the two have to agree
  // on lower bound and count.
  EXPECT_EQ(jvwkor.fields[0].lower, 0);
  EXPECT_EQ(jvwkor.fields[1].lower, 1);
  EXPECT_EQ(jvwkor.fields[1].count, 73728);
}

TEST(RecordLayout, LogicalsAndTextsBehaveAsKernelWords) {
  static KernelRecord r;
  r.m_utvor4.LERROR = true;
  // A logical fills a whole word holding exactly 1 or 0, which is what the raw word shows.
  EXPECT_EQ(r.m_utvor4.LERROR.word, 1);
  r.m_utvor4.LERROR = false;
  EXPECT_EQ(r.m_utvor4.LERROR.word, 0);

  r.m_utvor6.NAMERR.assign("INOUT");
  // A text has no terminator: view gives the full width with its blanks and trimmed drops them.
  // Comparison ignores trailing blanks on either side, but a shorter prefix such as INOU still
  // differs.
  EXPECT_EQ(r.m_utvor6.NAMERR.view(), "INOUT   ");
  EXPECT_EQ(r.m_utvor6.NAMERR.trimmed(), "INOUT");
  EXPECT_TRUE(r.m_utvor6.NAMERR == "INOUT");
  EXPECT_TRUE(r.m_utvor6.NAMERR == "INOUT  ");
  EXPECT_FALSE(r.m_utvor6.NAMERR == "INOU");
  // Fifteen characters go into a field of eight, so the first eight are kept. The field fills its
  // one-word module, and any further character would land in KAS, the next word of the record.
  r.m_utvor6.NAMERR.assign("CAVMIS01TOOLONG");
  EXPECT_EQ(r.m_utvor6.NAMERR.view(), "CAVMIS01");
  // The neighbouring word is untouched.
  EXPECT_EQ(r.m_no1facemo.KAS, 0);
}

}  // namespace
