#ifndef QV_OUTPUT_SET_H
#define QV_OUTPUT_SET_H

// The outputs of one run, put in place together: each written to a temporary
// beside the file its name reaches, then all renamed in one step (a lock on
// the first one's folder, every signal held) once all are whole; an end
// signal before that removes every temporary. An interrupt leaves every
// earlier file or every new one, never a mix.
//
// A temporary keeps its name's ending, so a writer that picks its format by
// the ending (the core's .mesh/.meshb/.sol/.solb) writes the right one. A
// link is followed: its target is replaced, the link stays; a replaced file's
// permissions stay with its name.

#include <cstddef>
#include <deque>
#include <string>

class cli_output_set {
 public:
  explicit cli_output_set(const char *program);
  ~cli_output_set();  // removes every temporary not put in place
  cli_output_set(const cli_output_set &) = delete;
  cli_output_set &operator=(const cli_output_set &) = delete;

  // The temporary to write NAME's data to, beside its target; null when it
  // cannot be had, the reason said on standard error in PROGRAM's name.
  const char *add(const std::string &name);
  // A file of an earlier run that this run's set leaves out (a numbered
  // member beyond the new count): removed in the step that puts the set in
  // place, and only then. Only a regular file or a symbolic link itself
  // goes, never what a link reaches, nor a folder, a pipe or a device.
  void retire(const std::string &name) { retired_.push_back(name); }
  // Renames every temporary over its name, in one step, and removes the
  // retired files; false with the reason said (the temporaries removed).
  // A member whose temporary was never written fails the set before
  // anything is renamed.
  bool put_in_place();
  void discard();  // removes the temporaries, nothing put in place

  // LINE with each member's temporary replaced by the name it stands for,
  // so that a writer's message names the output.
  std::string named(std::string line) const;
  // The temporary of member K (in the order added), empty once put in place.
  const std::string &temporary(std::size_t k) const { return members_[k].temporary; }
  std::size_t size() const { return members_.size(); }

 private:
  struct member {
    std::string name;       // as given
    std::string target;     // the file it reaches (its links followed)
    std::string folder;     // the target's folder, "" for the current one
    std::string temporary;  // in that folder, with the same ending
    int pending = -1;       // its handle in the end-signal handler's list
  };
  void remove_temporaries();

  std::string program_;
  unsigned serial_;             // this set's number in the process
  std::deque<member> members_;  // never moved: add() hands out c_str()
  std::deque<std::string> retired_;
};

#endif
