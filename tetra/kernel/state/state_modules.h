#ifndef QV_TETRA_STATE_MODULES_H
#define QV_TETRA_STATE_MODULES_H

// The kernel session record: 75 state modules of fixed layout, one after
// another without gaps, 621,870 words in all. Kernel code reaches a field
// directly, as record.m_utvor1.CODERR or record.m_qhxkor.TABLE1(i): a fixed
// offset, no lookup.
//
// Each module also has its three routines, generated from its description in
// state_modules.def: m_<name>_set_pointers (binds the module's process-wide
// view), m_<name>_init (zeros, blank texts) and m_<name>_dump (prints the
// block on standard output).

#include <array>
#include <atomic>
#include <cstddef>
#include <span>
#include <type_traits>

#include "tetra/kernel/state/state_fields.h"
#include "tetra/kernel/state/state_modules.def"

namespace qv::tetra {

inline constexpr std::size_t kRecordWords = 621870;

// One struct per module, named after it.
namespace mod {
#define QV_TETRA_FIELD_DECL(name, ...) __VA_ARGS__ name;
#define QV_TETRA_MODULE_STRUCT(module, title, words)                              \
  struct alignas(8) module {                                                      \
    QV_TETRA_FIELDS_##module(QV_TETRA_FIELD_DECL, QV_TETRA_FIELD_DECL)            \
  };                                                                              \
  static_assert(sizeof(module) == std::size_t{words} * 8, #module " has the wrong size"); \
  static_assert(std::is_standard_layout_v<module> && std::is_trivially_copyable_v<module>);
QV_TETRA_MODULES(QV_TETRA_MODULE_STRUCT)
#undef QV_TETRA_MODULE_STRUCT
#undef QV_TETRA_FIELD_DECL
}  // namespace mod

// One kernel session record.
struct KernelRecord {
#define QV_TETRA_MODULE_MEMBER(module, title, words) mod::module module;
  QV_TETRA_MODULES(QV_TETRA_MODULE_MEMBER)
#undef QV_TETRA_MODULE_MEMBER
};
static_assert(sizeof(KernelRecord) == kRecordWords * 8, "modules must fill the record without gaps");
static_assert(std::is_standard_layout_v<KernelRecord> && std::is_trivially_copyable_v<KernelRecord>);

enum class ModuleId {
#define QV_TETRA_MODULE_ENUM(module, title, words) module,
  QV_TETRA_MODULES(QV_TETRA_MODULE_ENUM)
#undef QV_TETRA_MODULE_ENUM
};

#define QV_TETRA_MODULE_COUNT(module, title, words) +1
inline constexpr std::size_t kModuleCount = 0 QV_TETRA_MODULES(QV_TETRA_MODULE_COUNT);
#undef QV_TETRA_MODULE_COUNT
static_assert(kModuleCount == 75);

// The description of one module, from which init and dump work.
struct ModuleInfo {
  const char *name;   // "m_utvor3"
  const char *title;  // "UTVOR3", the dump's first line
  std::size_t words;
  std::size_t offset;  // bytes from the start of the record
  std::span<const FieldInfo> fields;
};

// Every module in storage order.
std::span<const ModuleInfo, kModuleCount> module_table();
const ModuleInfo &module_info(ModuleId id);

template <class Module>
struct module_traits;
#define QV_TETRA_MODULE_TRAITS(module, title, words)        \
  template <>                                               \
  struct module_traits<mod::module> {                       \
    static constexpr ModuleId id = ModuleId::module;        \
  };
QV_TETRA_MODULES(QV_TETRA_MODULE_TRAITS)
#undef QV_TETRA_MODULE_TRAITS

// Generic routines over a module's block, driven by its description.
void init_module(const ModuleInfo &info, void *block);
// Blanks the module's texts and leaves every other byte alone.
void blank_module_texts(const ModuleInfo &info, void *block);
void dump_module(const ModuleInfo &info, const void *block);

// Process-wide views: the block each module's set-pointers routine last
// bound, or null. Kernel routines never read them: they address the record
// of the slot they are given. The views only help when debugging.
void *module_view(ModuleId id);
template <class Module>
Module *module_view() {
  return static_cast<Module *>(module_view(module_traits<Module>::id));
}
void clear_module_views();

// Per-module routines, named after each module.
#define QV_TETRA_MODULE_ROUTINES(module, title, words) \
  void module##_set_pointers(mod::module *block);      \
  void module##_init(mod::module *block);              \
  void module##_dump(const mod::module *block);
QV_TETRA_MODULES(QV_TETRA_MODULE_ROUTINES)
#undef QV_TETRA_MODULE_ROUTINES

}  // namespace qv::tetra

#endif
