/*
 * Turns a status and the numbers left in the kernel record into a message, sends it to the session
 * and ends the run by throwing hex_stop. Whoever detects an error first fills error_int and
 * error_real in the layout its status expects, then calls hex_fatal_error, or
 * hex_raise_from_worker, which stores the integers itself under a lock. Both go through report,
 * which has hex_compose_error write the text, unless error_mode is 2, when they throw without
 * sending anything. An interruption takes a shorter path with a fixed text.
 */
#include "hexa/kernel/messages/hex_errors.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "hexa/kernel/messages/hex_messages.h"
#include "common/support/volume_input.h"
#include "common/session/session_base.h"
#include "common/numerics/number_io.h"

namespace {

// Which line follows the title: none, "In mesh file", "Processing mesh file", or none because the
// detail line names the file itself.
enum file_line { kNone, kIn, kProcessing, kOwn };

// Appends a formatted piece to text (capacity size), cutting at the end.
void append(char *text, std::size_t size, const char *format, ...) __attribute__((format(printf, 3, 4)));
// Text must already be a terminated string, since its length is where the new piece starts. A full
// buffer is left as it is, so a long message loses its end and nothing is written past size.
void append(char *text, std::size_t size, const char *format, ...) {
  const std::size_t used = std::strlen(text);
  if (used + 1 >= size) return;
  std::va_list args;
  va_start(args, format);
  qv::vformat_c(text + used, size - used, format, args);
  va_end(args);
}

// Error integers are 64 bits wide, but %d reads an int. The low 32 bits are kept with their sign:
// -1 stays -1, and 4294967297 becomes 1.
int low32(std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }

const char *signal_line(std::int64_t signal) {
  switch (signal) {
    case 4: return "The signal caught is : Illegal instruction.\n";
    case 6: return "The signal caught is : Abnormal stop.\n";
    case 8: return "The signal caught is : floating-point exeption.\n";
    case 11: return "The signal caught is : Segmentation violation.\n";
    // An empty string, not null, because the result is passed to a %s.
    default: return "";
  }
}

}  // namespace

// Units are steps of 1024: 1023 gives "1023 bytes" and 1536 gives "1.500 KB". Returns text so that
// the call can stand directly among the arguments of a format.
char *hex_format_bytes(char *text, std::size_t size, double bytes) {
  if (bytes < 1024) std::snprintf(text, size, "%d bytes", static_cast<int>(bytes));
  else if (bytes < 1048576) std::snprintf(text, size, "%.3f KB", bytes / 1024);
  else if (bytes < 1073741824) std::snprintf(text, size, "%.3f MB", bytes / 1048576);
  else std::snprintf(text, size, "%.3f GB", bytes / 1073741824);
  return text;
}

// Works in two passes over the status: the first picks the title and the file line, the second
// adds the details. A new status needs a row in the first switch, or the text stays empty; without
// one in the second it gets only its title. The meaning of each error_int and error_real slot
// depends on the status, so a raiser and its row here must change together.
void hex_compose_error(const hex_kernel *k, int status, char *text, std::size_t size) {
  text[0] = '\0';
  const char *title = "";
  file_line file = kNone;
  const char *wrong = "Wrong or corrupted mesh-file.\n";
  const char *memory = "Memory management error.\n";
  const char *parsing = "Arguments parsing error.\n";
  const std::int64_t *ei = k->error_int;
  // Lengths in the input's frame (a run may work at a power of two of it).
  const double unit = k->frame_scale > 0 ? k->frame_scale : 1;
  // A copy, because some rows rescale the values and the kernel record is const.
  double er[6];
  for (int i = 0; i < 6; ++i) er[i] = k->error_real[i];
  // Three buffers, as one message can show three sizes and each must stay intact until append has
  // formatted them all.
  char s0[64], s1[64], s2[64];  // sizes
  // Sizes were stored by a cast from unsigned; casting back keeps a huge request from printing as
  // negative.
  auto size_of = [](char *out, std::int64_t v) {
    return hex_format_bytes(out, 64, static_cast<double>(static_cast<std::uint64_t>(v)));
  };
  // Title and file line first, then the detail lines.
  switch (status) {
    case -4000100: title = "File handling error.\n"; file = kOwn; break;
    case -4000101: title = wrong; file = kOwn; break;
    case -4000103: case -4000104: case -4000105: case -4002100: case -4002210: case -4002211: case -4002212:
    case -4002220: case -4002230: case -4002270: case -4004310: case -4005221: case -4005222: case -4005223:
      title = wrong; file = kIn; break;
    case -4000107: title = "No size map found.\n"; file = kIn; break;
    case -4000401: case -4000402: title = "External signal caught.\n"; file = kProcessing; break;
    case -4000404: title = "Reference problem.\n"; break;
    case -4000600: case -4000601: case -4000602: title = parsing; break;
    case -4002361: title = "Incoherent domain numbering.\n"; file = kIn; break;
    case -4003000: case -4003100: case -4003200: title = memory; file = kProcessing; break;
    case -4003010: title = "No more free vertices available.\n"; file = kIn; break;
    case -4003090: title = "No more free hexes available.\n"; file = kIn; break;
    case -4005105: title = "Meshing problem.\n"; file = kProcessing; break;
    case -4005319: title = "Can't find a hex containing this vertex.\n"; file = kIn; break;
    case -4005390: title = "Empty hex-mesh.\n"; file = kIn; break;
    case -4007210: title = "Problem with buffer layers insertion.\n"; file = kIn; break;
    case -4007220: title = "Cannot generate boundary layers.\n"; file = kIn; break;
    case -4007490: title = "Cannot build a conformal mesh.\n"; file = kIn; break;
    default: return;  // no row: an empty text
  }
  // Passed through %s so that a title is never read as a format.
  append(text, size, "%s", title);
  // For kNone and kOwn neither line is added.
  if (file == kIn) append(text, size, "In mesh file \"%s\",\n", k->error_file);
  if (file == kProcessing) append(text, size, "Processing mesh file \"%s\",\n", k->error_file);
  switch (status) {
    case -4000100: append(text, size, "Cannot open file \"%s\".\n", k->error_file); break;
    case -4000101: append(text, size, "File \"%s\" must be in mesh version 1 or more.\n", k->error_file); break;
    case -4000103: append(text, size, "This mesh hasn't 3 dimensions.\n"); break;
    case -4000104: append(text, size, "This mesh has no vertices !\n"); break;
    case -4000105: append(text, size, "This mesh has no triangles !\n"); break;
    case -4000107:
      append(text, size, "The size map mesh or sol does not contain the SolAtVertices field\n");
      break;
    case -4000401:
      append(text, size, "A major failure occured ! It may be a bug in OXTALIN,\n%s", signal_line(ei[0]));
      break;
    case -4000402: append(text, size, "OXTALIN has been terminated by the user.\n"); break;
    case -4000404: append(text, size, "Too many different refs in a hex.\n"); break;
    case -4000600: append(text, size, "You did not provide a surface mesh.\n"); break;
    case -4000601: append(text, size, "You did not name the destination volume mesh.\n"); break;
    case -4000602: append(text, size, "Wrong verbose mode.\n"); break;
    case -4002100: append(text, size, "This mesh has no dimension !\n"); break;
    case -4002210: append(text, size, "Invalid number of vertices : %d.\n", low32(ei[0])); break;
    case -4002211:
      append(text, size, "Vertex %d has a coordinate that is not a finite number.\n", low32(ei[0]));
      break;
    case -4002212:
      // The flag tells whether the element number counts edges or triangles; hex_raise_from_worker
      // clears it, so its messages say "Triangle".
      append(text, size, "%s number %d points to vertex %d which is undefined.\n",
             k->error_on_edge ? "Edge" : "Triangle", low32(ei[0]), low32(ei[1]));
      break;
    case -4002220:
      // Zero triangles gets a sentence of its own; other counts are printed as they are.
      if (low32(ei[0]) == 0)
        append(text, size, "%s", qv::kNoTriangleText);
      else
        append(text, size, "Invalid number of triangles : %d.\n", low32(ei[0]));
      break;
    case -4002230: {
      char open[160];
      qv::format_open_surface(open, sizeof open, static_cast<long long>(ei[0]));
      // The shared text is a line without its period: one sentence here.
      if (const std::size_t n = std::strlen(open); n > 0 && open[n - 1] == '\n') open[n - 1] = '\0';
      // The integers are the number passed to the shared text, the two vertices of the first edge,
      // and the count of edges with three triangles or more, whose sentence is left out when it is
      // 0.
      append(text, size, "%s.\nThe first joins vertices %d and %d.\n", open, low32(ei[1]), low32(ei[2]));
      if (ei[3] > 0)
        append(text, size, "%lld %s to three triangles or more.\n", static_cast<long long>(ei[3]),
               ei[3] == 1 ? "edge belongs" : "edges belong");
      break;
    }
    case -4002270: append(text, size, "Invalid number of size at vertices : %d.\n", low32(ei[0])); break;
    case -4002361:
      append(text, size,
             "subdomain %d (triangle %d, orientation %d, ref %d) and subdomain %d (triangle %d, orientation %d, "
             "ref %d) are incoherent.\n",
             low32(ei[0]), low32(ei[1]), low32(ei[2]), low32(ei[3]), low32(ei[4]), low32(ei[5]), low32(ei[6]),
             low32(ei[7]));
      break;
    // Matches what hex_try_alloc stores: the active bytes in slot 0 and the bytes asked for in
    // slot 1.
    case -4003000:
      append(text, size, "Not enough memory !\nTotal allocated memory by OXTALIN's data = %s.\n"
             "Failed to allocate = %s of memory.\n", size_of(s0, ei[0]), size_of(s1, ei[1]));
      break;
    case -4003100:
      append(text, size, "Can't free memory at adress %x\n", static_cast<unsigned>(static_cast<std::uint64_t>(ei[0])));
      break;
    // As for -4003000, with the limit in slot 2; it is printed first, which is why the buffers are
    // not in slot order.
    case -4003200:
      append(text, size,
             "Maximal amount of user-defined allocatable memory reached !\n"
             "Maximal memory usage for OXTALIN's data = %s.\nTotal allocated memory by OXTALIN's data = %s.\n"
             "Failed to allocate = %s of memory.\n",
             size_of(s2, ei[2]), size_of(s0, ei[0]), size_of(s1, ei[1]));
      break;
    case -4004310:
      append(text, size, "Invalid angle of ridge (valid range is 0 < angle < 180 degres) : %f.\n", er[0]);
      break;
    case -4005105:
      // All six reals are coordinates here, three per vertex, so all are brought back to the
      // input's frame: at a frame scale of 4, a stored 10 prints as 2.5.
      for (int i = 0; i < 6; ++i) er[i] /= unit;
      append(text, size,
             "The maximal precision of doubleing point has been reached,\nwe can't store vertex %d (%f, %f, %f)\n"
             "and vertex %d (%f, %f, %f) in separate octants,\nthey're too close from each other.\n",
             low32(ei[0]), er[0], er[1], er[2], low32(ei[1]), er[3], er[4], er[5]);
      break;
    // The triangle is in slot 0 and its two vertices in slots 1 and 2, though the sentence names
    // the vertices first.
    case -4005221:
      append(text, size, "Vertex %d and %d of the triangle number %d are the same.\n", low32(ei[1]), low32(ei[2]),
             low32(ei[0]));
      break;
    case -4005222: append(text, size, "Mixed triangles/quadrangles meshes are not allowed.\n"); break;
    case -4005223:
      append(text, size, "Vertices %d and %d of the triangle number %d are at the same place (%lld such triangle%s).\n",
             low32(ei[1]), low32(ei[2]), low32(ei[0]), static_cast<long long>(ei[3]), ei[3] == 1 ? "" : "s");
      break;
    case -4005319: append(text, size, "This vertex number %d has no seed-hex.\n", low32(ei[0])); break;
    // Explains an empty result by the first cause that applies: open surface, size larger than the
    // part, bridged gap, then parts too thin for the level reached. The order matters because
    // slots are reused. Slot 6 marks a relative size in the size case, but an octree stopped by
    // memory in the thin-part case; real 2 is the given size in the one and the gap width in the
    // gap case.
    case -4005390: {
      // Real 0 is a length and is rescaled once for all branches below; real 1 is a number of
      // hexahedra and must not be.
      er[0] /= unit;
      // Whose memory bound the octree.
      const char *limit = k->max_memory != 0 ? "max_memory allows" : "the machine can give";
      // With no earlier cause set, level 6 in slot 1 and 8 in slot 2 lead to a thin-part text
      // naming level 8. If slot 3 also holds a size, the text speaks of memory instead of advising
      // to raise max_level; if slot 2 is not above slot 1, the last, general advice is given.
      if (ei[0] > 0)
        append(text, size, "%lld triangle sides have no neighbour: the surface is not closed.\n",
               static_cast<long long>(ei[0]));
      else if (ei[5] != 0) {
        // er[2] as given: a fraction of the diagonal when relative.
        const double given = ei[6] ? er[2] : er[2] / unit;
        // Value 1 blames max_size, any other nonzero value min_size. For a diagonal of 100 in the
        // input's frame the advice is max_size=50 or min_size=6.25. A relative size of 2 is shown
        // as 2r, without rescaling.
        if (ei[5] == 1)
          append(text, size,
                 "The surface is closed, but max_size=%g%s is larger than the part (its bounding-box diagonal is "
                 "%g): its hexahedra are too coarse to hold any of it (give a max_size below the part's size: "
                 "max_size=%g, half the diagonal, or 0.5r).\n",
                 given, ei[6] ? "r" : "", er[3] / unit, er[3] / unit / 2);
        else
          append(text, size,
                 "The surface is closed, but min_size=%g%s makes hexahedra of up to %g, larger than the part (its "
                 "bounding-box diagonal is %g): they are too coarse to hold any of it (give a min_size of "
                 "min_size=%g, a sixteenth of the diagonal, or less).\n",
                 given, ei[6] ? "r" : "", er[4] / unit, er[3] / unit, er[3] / unit / 16);
      } else if (ei[7] != 0 && er[5] > 0)
        append(text, size,
               "The surface is closed, but a gap of %g between its walls (a slot or groove outside the part) is "
               "narrower than two hexahedra of level %d, the finest these sizes give: they bridge it and leave "
               "the part empty (min_size=%g meshes it, %g hexahedra across the gap).\n",
               er[2] / unit, low32(ei[1]), er[5] / unit, er[1]);
      else if (ei[7] != 0)
        append(text, size,
               "The surface is closed, but a gap of %g between its walls (a slot or groove outside the part) is "
               "narrower than two hexahedra of level %d: they bridge it and leave the part empty (raise "
               "max_level to %d: %g hexahedra across the gap).\n",
               er[2] / unit, low32(ei[1]), low32(ei[7]), er[1]);
      else if (ei[2] > ei[1] && ei[3] > 0 && ei[6] == 1)
        append(text, size,
               "The surface is closed: its parts are thinner than two hexahedra of level %d, where the octree "
               "stopped to keep within the %s of memory %s (half of the surface bounds parts %g across or less; "
               "max_level=%d would give %g hexahedra across, its octree needs %s at the least): no mesh is "
               "produced.\n",
               low32(ei[1]), size_of(s1, ei[4]), limit, er[0], low32(ei[2]), er[1], size_of(s0, ei[3]));
      else if (ei[2] > ei[1] && ei[3] > 0)
        append(text, size,
               "The surface is closed: its parts are thinner than two hexahedra of level %d, the finest this run "
               "reaches (half of the surface bounds parts %g across or less; max_level=%d would give %g hexahedra "
               "across, but its octree needs %s at the least, beyond the %s of memory %s): no mesh is produced.\n",
               low32(ei[1]), er[0], low32(ei[2]), er[1], size_of(s0, ei[3]), size_of(s1, ei[4]), limit);
      else if (ei[2] > ei[1])
        append(text, size,
               "The surface is closed: its parts are thinner than the hexahedra of level %d (raise max_level to "
               "%d: half of the surface bounds parts %g across or less, %g hexahedra across at that level).\n",
               low32(ei[1]), low32(ei[2]), er[0], er[1]);
      else
        append(text, size,
               "The surface is closed: its parts are thinner than the hexahedra of level %d "
               "(raise min_level and max_level).\n",
               low32(ei[1]));
      break;
    }
    case -4007210: append(text, size, "Vertex %ld is not connected to any boundary quad.\n", static_cast<long>(ei[0])); break;
    // Slot 0 holds the hexahedron and slot 1 the face, the reverse of their order in the sentence.
    case -4007220:
      append(text, size, "Face %d of hex %d should have two regular and two BL vertices .\n", low32(ei[1]),
             low32(ei[0]));
      break;
    case -4007490: append(text, size, "Cannot find the middle vertex of edge %d %d.\n", low32(ei[0]), low32(ei[1])); break;
    default: break;
  }
}

namespace {

// Composes and sends; the caller decides whether to leave.
void report(hex_kernel *kernel, int status) {
  // Lives on the stack, so reporting a memory failure does not itself need a tracked block; append
  // cuts whatever does not fit.
  char text[qv::session_base::kTextSize];
  hex_compose_error(kernel, status, text, sizeof text);
  hex_send_message(kernel->sink, status, text);
}

}  // namespace

// The error slots must be filled before the call, as the text is composed from them at once. In
// mode 2 nothing is sent and the status travels only in the exception.
void hex_fatal_error(hex_kernel *kernel, int status) {
  if (kernel->error_mode == 2) throw hex_stop{status};
  report(kernel, status);
  // The one status that returns to the caller after its message, so code raising it must be able
  // to carry on. For the others, lines after the call are not reached.
  if (status == kHexIncoherentSeeds) return;
  throw hex_stop{status};
}

// Unlike hex_fatal_error this throws for every status. The exception has to be caught on the
// worker's own thread, because one that leaves a thread's function ends the process.
void hex_raise_from_worker(hex_kernel *kernel, int status, const std::int64_t *ints, int n) {
  {
    // Held over both storing and sending, so that two workers failing together cannot mix their
    // numbers in one message. The block ends before the throw, so the lock is free while the stack
    // unwinds.
    std::lock_guard<std::mutex> hold(kernel->error_lock);
    // At most 8 integers are taken; slots from n upwards keep their earlier values, so a worker
    // should pass each one its message prints.
    for (int i = 0; i < n && i < 8; ++i) kernel->error_int[i] = ints[i];
    kernel->error_on_edge = 0;
    if (kernel->error_mode != 2) report(kernel, status);
  }
  throw hex_stop{status};
}

// Meant to be called between steps of the work: it returns at once unless the session reports an
// interruption. Without a sink or a session behind it, a run cannot be interrupted this way.
void hex_stop_if_interrupted(hex_kernel *kernel) {
  if (!kernel->sink || !kernel->sink->base || !kernel->sink->base->interrupted()) return;
  // Sent directly, whatever error_mode says. The message carries kHexInterrupted while the
  // exception carries -1, so a catcher sees a different number from the one in the message.
  hex_send_message(kernel->sink, kHexInterrupted, "The run was interrupted: no mesh is produced.\n");
  throw hex_stop{-1};
}
