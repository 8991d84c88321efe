#ifndef QV_DEMO_CHILD_SHAPE_H
#define QV_DEMO_CHILD_SHAPE_H

// Open CASCADE work that can crash or hang on damaged CAD (a reader, a fuse)
// runs in a forked child process: the program receives only the finished
// shape, in Open CASCADE's exact binary form, over a pipe. A fault, a hang or
// an oversized result in the child never reaches the program.

#include <TopoDS_Shape.hxx>

#include <cstddef>
#include <functional>
#include <vector>

// How the child ended.
enum class demo_child_end {
  shape,       // the shape came back
  declined,    // the job gave no shape (it printed why) or called demo_child_decline
  crashed,     // ended by a signal (demo_child_outcome::code)
  abnormal,    // exited with another status (code)
  unreadable,  // its result cannot be read back
  timed_out,   // ran past its time: killed
  too_large,   // its result grew beyond the bytes allowed: killed
  no_process,  // no pipe or no process for it
};

struct demo_child_outcome {
  demo_child_end end = demo_child_end::no_process;
  int code = 0;
  TopoDS_Shape shape;
  bool incomplete = false;  // the job marked its shape as read with losses
  double tolerance = 0.0;   // what the job set with demo_child_set_tolerance, 0 when nothing
  std::vector<double> values;  // what the job set with demo_child_set_values
};

// Runs job in a child process killed after seconds, and reads back the shape
// it returns (at most max_bytes in binary form). The job's exceptions end
// the child as declined, after a line on standard output. The job may print;
// standard output is flushed before the fork and before the child ends.
demo_child_outcome demo_shape_from_child(const std::function<TopoDS_Shape()> &job, double seconds,
                                         std::size_t max_bytes) noexcept;

// Ends a job in its child without a shape (declined): for a job that has
// said why it stops.
[[noreturn]] void demo_child_decline();
// Marks, in the child, the shape the job returns as complete in its shapes
// but read with losses the job has named (demo_child_outcome::incomplete).
void demo_child_mark_incomplete();
// Hands, from the child, a length back with the shape: the distance within
// which the file says points coincide (demo_child_outcome::tolerance).
void demo_child_set_tolerance(double tolerance);
// Hands, from the child, numbers back with the shape
// (demo_child_outcome::values): facts the job found on the way.
void demo_child_set_values(std::vector<double> values);

#endif
