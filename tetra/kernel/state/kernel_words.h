#ifndef QV_TETRA_KERNEL_WORDS_H
#define QV_TETRA_KERNEL_WORDS_H

// Short names for the words of kernel session record k that the interface
// layer, the error printer and the run-end routines read and write:
// kw::CODERR(k) is record k's m_utvor1.CODERR. k must name a record of the
// store (1..N while it exists).
//
// Each name also takes the record itself. A kernel routine binds its record
// once at entry and reads every word through it:
//   KernelRecord &r = tet_sd_record(k);
//   kw::CODERR(r) = 0; ... r.m_utvor1.IMPRIM ...
// The k forms look the store up on every access; keep them for one-off
// uses outside loops.

#include <cstdint>

#include "tetra/kernel/state/m_global_sd.h"

// (module, word) of every word reached by name.
#define TET_KERNEL_WORDS(X)                                                                             \
  X(m_utvor1, CODERR) X(m_utvor1, IMPRE) X(m_utvor1, IMPREA) X(m_utvor1, IMPRIM)                        \
  X(m_utvor2, NELMAX) X(m_utvor2, NFFMAX) X(m_utvor2, NPOMAX) X(m_utvor2, PRCUBE)                        \
  X(m_utvor3, FTRACE) X(m_utvor3, IGRAND) X(m_utvor3, LTRACE) X(m_utvor3, MAXERR) X(m_utvor3, NBERR)    \
  X(m_utvor3, NBERR9) X(m_utvor3, NBWAR) X(m_utvor3, STANDA)                                            \
  X(m_utvor4, LERROR) X(m_utvor4, LPLMEM) X(m_utvor4, LSTOP) X(m_utvor4, LWARNI)                        \
  X(m_utvor7, COPOID) X(m_utvor7, COPTIM) X(m_utvor7, NPBLIN) X(m_utvor7, NPCENT) X(m_utvor7, PROPA)    \
  X(m_utvor8, CALMAX) X(m_utvor8, CALMIN) X(m_utvor8, CPUTOT) X(m_utvor8, NELHT) X(m_utvor8, NELMN)     \
  X(m_qhxmem, MEMAUT) X(m_qhxmem, MESTEP) X(m_qhxpre, PRI8R8)                                           \
  X(m_unites, IMTRAC) X(m_unites, INTERA) X(m_unites, LECTEU) X(m_unites, NFNEWS) X(m_unites, NFSAUV)   \
  X(m_lib001, ECHO) X(m_lib001, KKMODE) X(m_lib001, SOUFFL) X(m_lib001, TRACE) X(m_travai, NNN)

// The words of m_parameters in storage order: (name, accessor suffix, type).
#define TET_PARAMETER_WORDS(X)                        \
  X(HMAX, hmax, double)                               \
  X(MEMORY, memory, std::int64_t)                     \
  X(MAXERRPRINT, maxerrprint, std::int64_t)           \
  X(MINSPEED, minspeed, double)                       \
  X(MAXERRSTOP, maxerrstop, std::int64_t)             \
  X(SORTFACETS, sortfacets, std::int64_t)             \
  X(FEMCUT, femcut, std::int64_t)                     \
  X(QUALOK, qualok, double)                           \
  X(SLIVER, sliver, std::int64_t)                     \
  X(CENTRALPOINT, centralpoint, std::int64_t)         \
  X(OLDERRCODES, olderrcodes, std::int64_t)           \
  X(HMIN, hmin, double)                               \
  X(MSTOP, mstop, std::int64_t)                       \
  X(USENPBACK, usenpback, std::int64_t)               \
  X(MAXPROPA, maxpropa, double)                       \
  X(FORCEGRADATION, forcegradation, std::int64_t)     \
  X(STEP, step, std::int64_t)

namespace kw {

using qv::tetra::KernelRecord;

#define TET_WORD_ACCESSOR(module, name)                                    \
  inline auto &name(KernelRecord &r) { return r.module.name; }             \
  inline const auto &name(const KernelRecord &r) { return r.module.name; } \
  inline auto &name(std::int64_t k) { return name(qv::tetra::tet_sd_record(k)); }
#define TET_PARAMETER_ACCESSOR(name, suffix, type) TET_WORD_ACCESSOR(m_parameters, name)
TET_KERNEL_WORDS(TET_WORD_ACCESSOR)
TET_PARAMETER_WORDS(TET_PARAMETER_ACCESSOR)
#undef TET_WORD_ACCESSOR
#undef TET_PARAMETER_ACCESSOR

// The library's talkative level (m_trava1's IMPRE, not m_utvor1's).
inline auto &BAVARD(KernelRecord &r) { return r.m_trava1.IMPRE; }
inline auto &BAVARD(std::int64_t k) { return BAVARD(qv::tetra::tet_sd_record(k)); }

// The message data, INDERR(i) at [i - 1], and the blank-padded texts.
inline std::int64_t *INDERR(KernelRecord &r) { return r.m_utvor5.INDERR.data; }
inline double *COOERR(KernelRecord &r) { return r.m_utvor5.COOERR.data; }
constexpr int kNamerrLength = 8;
constexpr int kNomcasLength = 5000;
inline char *NAMERR(KernelRecord &r) { return r.m_utvor6.NAMERR.chars; }
inline char *NOMCAS(KernelRecord &r) { return r.m_utvor3.NOMCAS.chars; }
inline std::int64_t *INDERR(std::int64_t k) { return INDERR(qv::tetra::tet_sd_record(k)); }
inline double *COOERR(std::int64_t k) { return COOERR(qv::tetra::tet_sd_record(k)); }
inline char *NAMERR(std::int64_t k) { return NAMERR(qv::tetra::tet_sd_record(k)); }
inline char *NOMCAS(std::int64_t k) { return NOMCAS(qv::tetra::tet_sd_record(k)); }

}  // namespace kw

// True while the store holds a record k.
inline bool tet_record_exists(std::int64_t k) { return qv::tetra::tet_sd_find(k) != nullptr; }

// The store of session records, created with the first session and freed
// with the last: status 0 on success, -1 for n < 1, 5014 when the heap
// refuses the block or the store already holds records.
void tet_allocate_session_records(const std::int64_t &n, std::int64_t &status);
void tet_free_session_records();

#endif
