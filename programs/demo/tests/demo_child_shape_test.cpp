// Open CASCADE work in a child process: the shape comes back exactly, and a
// crash, a hang, an exception or an oversized result in the child leaves
// the program running with the reason.

#include "programs/demo/demo_child_shape.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <Standard_Failure.hxx>
#include <TopExp.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <string>

#include "programs/demo/demo_cad_samples.h"

namespace {

// The indexed map keeps one entry per distinct sub-shape, ignoring orientation, so a face or edge
// reached by several paths counts once.
int count(const TopoDS_Shape &shape, TopAbs_ShapeEnum kind) {
  TopTools_IndexedMapOfShape m;
  TopExp::MapShapes(shape, kind, m);
  return m.Extent();
}

}  // namespace

TEST(DemoChildShape, ShapeComesBackWithItsSharing) {
  const demo_child_outcome out =
      demo_shape_from_child([] { return demo_sample_touching_boxes(); }, 30.0, std::size_t{1} << 26);
  // Stops here on any other end, since the counts below need a shape to walk.
  ASSERT_EQ(out.end, demo_child_end::shape);
  const TopoDS_Shape in = demo_sample_touching_boxes();
  EXPECT_EQ(count(out.shape, TopAbs_SOLID), count(in, TopAbs_SOLID));
  EXPECT_EQ(count(out.shape, TopAbs_FACE), count(in, TopAbs_FACE));
  // Lost sharing would show here: a plain box has 12 edges, each used by two faces, and would
  // count 24 if every face had its own copies.
  EXPECT_EQ(count(out.shape, TopAbs_EDGE), count(in, TopAbs_EDGE));
}

TEST(DemoChildShape, FailuresInTheChildStayThere) {
  struct expect {
    const char *name;
    // Lambdas that only throw or exit spell out their return type; deduced as void, they would not
    // convert to this.
    std::function<TopoDS_Shape()> job;
    demo_child_end end;
    // The signal number for a crash, the exit status for an abnormal end, 0 otherwise.
    int code;
    std::size_t max_bytes;
  };
  const expect cases[] = {
      {"segfault", [] { raise(SIGSEGV); return TopoDS_Shape(); }, demo_child_end::crashed, SIGSEGV, 1 << 26},
      {"abort", [] { abort(); return TopoDS_Shape(); }, demo_child_end::crashed, SIGABRT, 1 << 26},
      {"hang", [] { for (;;) pause(); return TopoDS_Shape(); }, demo_child_end::timed_out, 0, 1 << 26},
      {"exception", []() -> TopoDS_Shape { throw Standard_Failure("broken"); }, demo_child_end::declined, 0,
       1 << 26},
      {"no shape", [] { return TopoDS_Shape(); }, demo_child_end::declined, 0, 1 << 26},
      {"declined", []() -> TopoDS_Shape { demo_child_decline(); }, demo_child_end::declined, 0, 1 << 26},
      {"exit", []() -> TopoDS_Shape { _exit(7); }, demo_child_end::abnormal, 7, 1 << 26},
      {"too large", [] { return demo_sample_box(); }, demo_child_end::too_large, 0, 16},
  };
  for (const expect &c : cases) {
    SCOPED_TRACE(c.name);
    // Only the hang row should use up the 1.0 limit; its loop resumes pause() if a handled signal
    // wakes it.
    const demo_child_outcome out = demo_shape_from_child(c.job, 1.0, c.max_bytes);
    EXPECT_EQ(out.end, c.end);
    EXPECT_EQ(out.code, c.code);
    // Holds for the oversized row too, though its job did build a box.
    EXPECT_TRUE(out.shape.IsNull());
  }
}
