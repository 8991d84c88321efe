#include "quorvane/run_files.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

// One table for the process: every library reaches it through this shared
// object, whatever copy of the side-file rule it holds. Plain allocation,
// as the allocation wrappers beside it.

namespace {

struct Entry {
  int role;
  unsigned long long device, inode;
  char *name;   // the entry in the folder device/inode; null for a file
  char *shown;  // the name the run gave it
};

std::mutex g_lock;
Entry *g_entries = nullptr;
std::size_t g_count = 0, g_room = 0;

bool same_place(const Entry &e, unsigned long long device, unsigned long long inode, const char *name) {
  if (e.device != device || e.inode != inode) return false;
  if (!e.name || !name) return !e.name && !name;
  return std::strcmp(e.name, name) == 0;
}

char *copy(const char *text) {
  const std::size_t n = std::strlen(text) + 1;
  char *out = static_cast<char *>(std::malloc(n));
  if (out) std::memcpy(out, text, n);
  return out;
}

}  // namespace

int quorvane_run_file_note(int role, unsigned long long device, unsigned long long inode, const char *name_in_folder,
                           const char *shown) {
  if (role != QUORVANE_RUN_FILE_INPUT && role != QUORVANE_RUN_FILE_OUTPUT && role != QUORVANE_RUN_FILE_OUTPUT_NAME)
    return -1;
  std::lock_guard<std::mutex> hold(g_lock);
  for (std::size_t i = 0; i < g_count; ++i)
    if (g_entries[i].role == role && same_place(g_entries[i], device, inode, name_in_folder)) return 0;
  if (g_count == g_room) {
    const std::size_t room = g_room ? 2 * g_room : 16;
    auto *grown = static_cast<Entry *>(std::realloc(g_entries, room * sizeof(Entry)));
    if (!grown) return -5;
    g_entries = grown;
    g_room = room;
  }
  Entry e{role, device, inode, nullptr, copy(shown ? shown : "")};
  if (name_in_folder) e.name = copy(name_in_folder);
  if (!e.shown || (name_in_folder && !e.name)) {
    std::free(e.shown);
    std::free(e.name);
    return -5;
  }
  g_entries[g_count++] = e;
  return 0;
}

int quorvane_run_file_find(unsigned long long device, unsigned long long inode, const char *name_in_folder,
                           char *shown, size_t size) {
  if (shown && size) shown[0] = '\0';
  std::lock_guard<std::mutex> hold(g_lock);
  const Entry *found = nullptr;
  int roles = 0;
  for (std::size_t i = 0; i < g_count; ++i)
    if (same_place(g_entries[i], device, inode, name_in_folder)) {
      roles |= 1 << g_entries[i].role;
      if (!found || g_entries[i].role < found->role) found = &g_entries[i];
    }
  if (found && shown && size) std::snprintf(shown, size, "%s", found->shown);
  return roles;
}

int quorvane_run_file_count(int role) {
  std::lock_guard<std::mutex> hold(g_lock);
  int n = 0;
  for (std::size_t i = 0; i < g_count; ++i) n += g_entries[i].role == role;
  return n;
}

void quorvane_run_file_forget(unsigned long long device, unsigned long long inode) {
  std::lock_guard<std::mutex> hold(g_lock);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < g_count; ++i) {
    Entry &e = g_entries[i];
    if (e.role == QUORVANE_RUN_FILE_INPUT && same_place(e, device, inode, nullptr)) {
      std::free(e.shown);
      std::free(e.name);
    } else {
      g_entries[kept++] = e;
    }
  }
  g_count = kept;
}

void quorvane_run_files_clear(void) {
  std::lock_guard<std::mutex> hold(g_lock);
  for (std::size_t i = 0; i < g_count; ++i) {
    std::free(g_entries[i].shown);
    std::free(g_entries[i].name);
  }
  g_count = 0;
}

namespace {

// The temporaries under way, in fixed slots (0 free, 1 being filled, 2
// live) that a signal handler reads without a lock: no memory a thread
// may free.
constexpr int kTemporaries = 256;
struct Temporary {
  std::atomic<int> state;
  int folder;
  char name[NAME_MAX + 1];
};
Temporary g_temporaries[kTemporaries];

}  // namespace

int quorvane_run_temporary_note(int folder, const char *name) {
  if (!name || std::strlen(name) >= sizeof Temporary::name) return 0;
  for (int i = 0; i < kTemporaries; ++i) {
    int expected = 0;
    Temporary &slot = g_temporaries[i];
    if (slot.state.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
      slot.folder = folder;
      std::strcpy(slot.name, name);
      slot.state.store(2, std::memory_order_release);
      return i + 1;
    }
  }
  return 0;
}

void quorvane_run_temporary_forget(int handle) {
  if (handle > 0 && handle <= kTemporaries) g_temporaries[handle - 1].state.store(0, std::memory_order_release);
}

void quorvane_run_temporaries_remove(void) {
  for (Temporary &slot : g_temporaries)
    if (slot.state.load(std::memory_order_acquire) == 2) ::unlinkat(slot.folder, slot.name, 0);
}
