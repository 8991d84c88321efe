/*
 * Expands the module lists into constant field tables, and lets one generic init and one generic
 * dump serve every module by walking its table. Compile-time checks compare the tables with the
 * declared word counts before anything relies on their offsets. The per-module routines at the end
 * only pass their table entry and block on, or publish the block's address in a shared array of
 * views that module_view reads and clear_module_views resets.
 */
#include "tetra/kernel/state/state_modules.h"

#include <cstdio>
#include <cstring>

#include "common/format/fortran_format.h"

namespace qv::tetra {

namespace {

// Field descriptions, one table per module, in storage order.
#define QV_TETRA_FIELD_INFO(name, ...) make_field_info<__VA_ARGS__>(#name, offsetof(Module, name), false),
#define QV_TETRA_TRAILING_INFO(name, ...) make_field_info<__VA_ARGS__>(#name, offsetof(Module, name), true),
// Each module gets its own namespace, so the alias Module can name a different struct each time
// and the offsetof in the field macros resolves against the right one.
#define QV_TETRA_MODULE_FIELDS(module, title, words)                                      \
  namespace fields_##module {                                                             \
  using Module = mod::module;                                                             \
  constexpr FieldInfo table[] = {                                                         \
      QV_TETRA_FIELDS_##module(QV_TETRA_FIELD_INFO, QV_TETRA_TRAILING_INFO)};             \
  }
QV_TETRA_MODULES(QV_TETRA_MODULE_FIELDS)
#undef QV_TETRA_MODULE_FIELDS
#undef QV_TETRA_TRAILING_INFO
#undef QV_TETRA_FIELD_INFO

constexpr ModuleInfo kModules[] = {
#define QV_TETRA_MODULE_INFO(module, title, words) \
  {#module, #title, words, offsetof(KernelRecord, module), fields_##module::table},
    QV_TETRA_MODULES(QV_TETRA_MODULE_INFO)
#undef QV_TETRA_MODULE_INFO
};
static_assert(std::size(kModules) == kModuleCount);

// Each field lies inside its module's words, in storage order.
constexpr bool fields_fit(const ModuleInfo &info) {
  // End of the previous field in bytes; a field starting before it overlaps or is out of order.
  std::size_t end = 0;
  for (const FieldInfo &f : info.fields) {
    std::size_t value_bytes = f.kind == FieldKind::text ? f.text_length : 8;
    if (f.offset < end) return false;
    end = f.offset + static_cast<std::size_t>(f.count) * value_bytes;
  }
  // Less than one word may be left over at the end, which allows for texts: 12 characters fit a
  // module of 2 words (12 <= 16 and 20 > 16) but not one of 3 (20 > 24 fails).
  return end <= info.words * 8 && end + 8 > info.words * 8;
}
constexpr bool all_fields_fit() {
  for (const ModuleInfo &info : kModules)
    if (!fields_fit(info)) return false;
  return true;
}
static_assert(all_fields_fit(), "a module's fields do not tile its words");

// One bound block per module, shared by the whole process and null until bound. Release stores
// pair with the acquire load in module_view, so a thread that sees an address also sees what was
// written to the block before binding.
constinit std::atomic<void *> g_views[kModuleCount] = {};

// The id serves directly as a table index, so ModuleId must follow the order of QV_TETRA_MODULES.
constexpr std::size_t index_of(ModuleId id) { return static_cast<std::size_t>(id); }

// Buffered lines on standard output, in the dump's layout.
class DumpWriter {
 public:
  // Holds the stream lock for the writer's lifetime: a dump stays in one piece among other
  // threads' output, and flush may use the unlocked write.
  DumpWriter() { flockfile(stdout); }
  ~DumpWriter() {
    // The buffer has to go out while the lock is still held.
    flush();
    funlockfile(stdout);
  }
  DumpWriter(const DumpWriter &) = delete;
  DumpWriter &operator=(const DumpWriter &) = delete;

  // Splits text across flushes: with 4 bytes of room, 10 characters go out as 4, a flush, then 6.
  void text(const char *s, std::size_t n) {
    while (n > 0) {
      std::size_t room = sizeof buffer_ - used_;
      if (room == 0) {
        flush();
        continue;
      }
      std::size_t take = n < room ? n : room;
      std::memcpy(buffer_ + used_, s, take);
      used_ += take;
      s += take;
      n -= take;
    }
  }
  void text(const char *s) { text(s, std::strlen(s)); }
  void newline() { text("\n", 1); }

  // count values of one field, ten to a line, separated by one blank.
  void values(const FieldInfo &f, const unsigned char *base) {
    // Twelve values give a line of ten and a line of two; a scalar gets a line of its own.
    for (long i = 0; i < f.count; ++i) {
      if (i % 10 != 0) text(" ", 1);
      value(f, base, i);
      if (i % 10 == 9 || i + 1 == f.count) newline();
    }
  }

 private:
  void value(const FieldInfo &f, const unsigned char *base, long i) {
    const unsigned char *p = base + f.offset;
    char field[edit::kMaxFieldChars];
    std::size_t n = 0;
    switch (f.kind) {
      case FieldKind::integer: {
        kint v;
        std::memcpy(&v, p + i * 8, sizeof v);
        n = edit::format_integer(field, v, 8);
        break;
      }
      case FieldKind::real: {
        kreal v;
        std::memcpy(&v, p + i * 8, sizeof v);
        n = edit::format_real(field, v, 15, 8);
        break;
      }
      case FieldKind::logical: {
        std::int64_t v;
        std::memcpy(&v, p + i * 8, sizeof v);
        n = edit::format_logical(field, v != 0, 5);
        break;
      }
      case FieldKind::text:
        // Texts are packed back to back, so the step is the text length rather than 8 bytes, and
        // they bypass the small edit buffer.
        text(reinterpret_cast<const char *>(p) + static_cast<std::size_t>(i) * f.text_length, f.text_length);
        return;
    }
    text(field, n);
  }

  void flush() {
    if (used_ > 0) fwrite_unlocked(buffer_, 1, used_, stdout);
    used_ = 0;
  }

  char buffer_[16384];
  std::size_t used_ = 0;
};

}  // namespace

std::span<const ModuleInfo, kModuleCount> module_table() { return std::span<const ModuleInfo, kModuleCount>(kModules); }

const ModuleInfo &module_info(ModuleId id) { return kModules[index_of(id)]; }

// Writes to text fields only, leaving the rest of the block untouched.
void blank_module_texts(const ModuleInfo &info, void *block) {
  auto *base = static_cast<unsigned char *>(block);
  for (const FieldInfo &f : info.fields)
    if (f.kind == FieldKind::text) std::memset(base + f.offset, ' ', static_cast<std::size_t>(f.count) * f.text_length);
}

void init_module(const ModuleInfo &info, void *block) {
  // Zeroing comes first; done after the blanks, it would wipe them.
  std::memset(block, 0, info.words * 8);
  blank_module_texts(info, block);
}

void dump_module(const ModuleInfo &info, const void *block) {
  const auto *base = static_cast<const unsigned char *>(block);
  DumpWriter out;
  out.text(info.title);
  out.newline();
  for (const FieldInfo &f : info.fields) {
    if (f.trailing) continue;
    out.text("==== ");
    out.text(f.name);
    out.newline();
    out.values(f, base);
  }
  // Trailing fields need a second pass to come after all the others, whatever their place in
  // storage.
  for (const FieldInfo &f : info.fields)
    if (f.trailing) out.values(f, base);
  static constexpr char rule[] =
      "--------------------------------------------------------------------------------\n";
  // 80 dashes, the newline and the terminator; the terminator is not written.
  static_assert(sizeof rule == 82);
  out.text(rule, sizeof rule - 1);
}

void *module_view(ModuleId id) { return g_views[index_of(id)].load(std::memory_order_acquire); }

void clear_module_views() {
  for (auto &view : g_views) view.store(nullptr, std::memory_order_release);
}

// A bound view keeps the caller's address, not a copy, so the block must outlive the binding.
#define QV_TETRA_MODULE_ROUTINES(module, title, words)                                        \
  void module##_set_pointers(mod::module *block) {                                            \
    g_views[index_of(ModuleId::module)].store(block, std::memory_order_release);              \
  }                                                                                           \
  void module##_init(mod::module *block) { init_module(module_info(ModuleId::module), block); } \
  void module##_dump(const mod::module *block) { dump_module(module_info(ModuleId::module), block); }
QV_TETRA_MODULES(QV_TETRA_MODULE_ROUTINES)
#undef QV_TETRA_MODULE_ROUTINES

}  // namespace qv::tetra
