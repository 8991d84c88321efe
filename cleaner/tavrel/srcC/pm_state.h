#ifndef QV_CLEANER_TAVREL_PM_STATE_H
#define QV_CLEANER_TAVREL_PM_STATE_H

// The patch mesher's process-wide state in one record: the environment's
// answers and the file units, the command library's switches, the glue's
// parameters, slots, error code and error exit, and the work memory.
// Callers hold pm_patch_mesher_lock() around every run, parameter setting
// and code reading; nothing here is guarded on its own.

#include <cstdint>
#include <cstdio>
#include <mutex>

namespace tavrel {

using word = std::int64_t;
struct pm_algorithm_args;

// surface_eval(user_data, uv, xyz, count): count (u, v) pairs to count
// (x, y, z) triples; 0 on success.
using surface_eval = int (*)(word user_data, const double *uv, double *xyz, word count);
// One unit vector per (u, v) pair.
using normal_eval = int (*)(word user_data, const double *uv, double *normals, word count);
using midpoint_eval = int (*)(word user_data, const double *uv_a, const double *uv_b, word *flag,
                              double *uv_mid, double *xyz_mid);

inline constexpr int kUnitCount = 100;
inline constexpr int kReaderStackSize = 20;
inline constexpr word kDefaultWorkWords = 5000000;

struct pm_unit {
  std::FILE *stream = nullptr;  // null: not open (the null sink when `null_sink`)
  bool null_sink = false;       // opened on "/dev/null": output discarded
  bool owned = false;           // ours to close
  char name[81] = {};           // for the trace back of open files
  bool formatted = true;
  bool direct = false;
  word recl = 0;                // direct access: record length given at the opening
  word page_words = 0;          // direct access: page length, 0 while unregistered
  word highest_record = 0;
  word records_at_open = 0;
};

// The per-zone parameters of the zone meshers: 50 zones, zone z at [z-1].
inline constexpr int kZoneCapacity = 50;
struct pm_zone_table {
  word count = 0;
  word numcom[kZoneCapacity] = {};   // contour of the zone
  word numpri[kZoneCapacity] = {};   // priority number (the zone's number at definition)
  word nbcouc[kZoneCapacity] = {};   // layers made
  word nbcomx[kZoneCapacity] = {};   // most layers
  word nbarez[kZoneCapacity] = {};   // edges of the zone
  word contra[kZoneCapacity] = {};
  word zvois[2 * kZoneCapacity] = {};  // left and right neighbours by priority number
  double propaz[kZoneCapacity] = {};   // growth factor
  double taille[kZoneCapacity] = {};
  double taillg[kZoneCapacity] = {};   // sizes at the start and end points
  double tailld[kZoneCapacity] = {};
  double anglg[kZoneCapacity] = {};    // interior angles at the start and end points
  double angld[kZoneCapacity] = {};
};

struct pm_globals {
  // Environment and system values.
  word env_read = 0;
  word language = 0;
  word debug_level = 0;
  word trace_unit = 99;
  pm_unit units[kUnitCount];
  bool english_names = false;  // the element names switched once language 1 was asked

  // Command library.
  word alloc_verbosity = 0;  // 'A'
  word talk_level = 0;       // 'B'
  word echo_value = 0;       // 'E'
  word echo_flag = 0;
  word message_unit = 0;     // I: standard error
  word reader_unit = 5;      // L
  word reader_stack[kReaderStackSize] = {5};
  word reader_lines[kReaderStackSize] = {};
  word reader_depth = 1;
  word reader_counter = 0;   // set by R
  word query_flag = 0;       // ?
  word further_switch = 0;   // MO
  word stack_word = 0;       // SA
  word unit_block_third = 0; // T

  // The patch mesher's global blocks as the structures read them: the title
  // block (title, date, user: 28 name words; blank until set), the packed
  // attribute divisors, the real-size word and NOPO's descriptor table.
  word title_block[28] = {};
  word attribute_d1 = 1024;
  word attribute_d2 = 1048576;
  word real_size_word = 2;
  word nopo_table[19] = {};

  // Glue parameters.
  word error_code = 0;
  word skip_turn_check = 0;
  word ioptsd = 0;
  word triangle_patch_mode = 1;
  double size_factor = -1.0;
  double tolerance = 0.01;
  word trace_to_file = 0;
  char trace_dir[4096] = {};
  word renumber_mode = 0;
  word quad_postprocess = 0;
  double quad_threshold = 10.0;
  word quad_quality_check = 0;
  word reduction_parameter = 0;
  word zone_flag = 0;
  double init_tolerance = 0.0;
  word work_words = kDefaultWorkWords;
  // Front entries per contour point: the room a paving front grows into.
  word front_entries_per_point = 10;
  double mesher_reals[6] = {5.0, 2.3, 2.0, 0.6, 5.0 / 7.0, 1.7};
  // The paving's own parameters, copied from the glue by pm_load_glue_params.
  double paving_params[7] = {5.0, 10.0, 2.3, 2.0, 0.6, 5.0 / 7.0, 1.7};
  double real_param = 1.0;
  word qpav2d_option = 1;
  double real_option = 1.1;
  double chesab_angle = 0.26179939166666666;
  word check_flag = 0;
  word front_mode = 1;
  word pavor_options[2] = {1, 1};
  word unread_word = 0;     // written by the zone mesher, read by nobody
  double unread_real = 0.0;
  double problem_point[3] = {};
  word sticky = 0;          // the surface's user data for the evaluation routines
  word run_algorithm = 0;   // for the orientation messages
  // Set by a triangulation that ended in option 3: its mesh is in the
  // internal numbering (box corners 1-4, given points from 5).
  bool internal_numbering = false;
  std::FILE *entry_trace = nullptr;  // the patch entry's trace; null discards

  surface_eval surface = nullptr;  // null: the flat evaluator
  normal_eval normal = nullptr;
  midpoint_eval midpoint = nullptr;

  // Transform state of the patch mesher's scaling (reset by the error exit):
  // IUVXYZ 1 while the points' u are stretched by RUVXYZ.
  word iuvxyz = 0;
  double ruvxyz = 1.0;
  // 2D scaling: umin, umax, vmin, vmax, su, ou, sv, ov; 3D scaling: the box,
  // then sx, ox, sy, oy, sz, oz (working value = scale x value + offset).
  double scale_2d[8] = {0, 0, 0, 0, 1, 0, 1, 0};
  double scale_3d[12] = {0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0};
  // The paving's patch box: cell size h, umin, vmin, umax, vmax.
  double patch_box[5] = {};
  // A test double standing in for the algorithm routine of the dispatch.
  void (*algorithm_double)(const pm_algorithm_args &) = nullptr;

  pm_zone_table zones;

  // Error exit.
  bool exit_armed = false;

  // Work memory: words 1 .. work_size at work[0 .. work_size - 1].
  word *work = nullptr;
  word work_size = 0;
  // Head table of the planar triangulation's bucket grid: made on first
  // use, freed with the work memory.
  word *grid_2d = nullptr;
  // The same for the surface triangulation's 3D grid.
  word *grid_3d = nullptr;
  // The insertion kernel's work lists (cavity.h): made on first use, freed
  // with the work memory.
  void *kernel_lists = nullptr;
  // Reference size of the background size mesh's uniform test ("tailleUV"):
  // 1e-20 from the start of every run.
  double size_uv = 1e-20;
};

pm_globals &pm_state();

// Puts the record back to its load values, closing what it opened and
// releasing the work memory (tests only).
void pm_reset_state_for_tests();

// The cleaner's patch-mesher lock.
std::mutex &pm_patch_mesher_lock();

}  // namespace tavrel

#endif
