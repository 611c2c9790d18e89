// The one place this program forks a child process: what the child keeps
// (its standard output and the pipes it is given, nothing else
// inherited), that it dies with its parent, how it ends (the named exit
// statuses), and that the parent kills and reaps it. Every child the host
// starts (a `zelk solve` call, a bench worker) is one of these, so whatever
// bounds a child must have is set here once, in ChildSpec and ForkedChild.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace zelk::host {

// How a child ends when it cannot go on (the sysexits.h numbers): its body
// threw, or it could not set itself up.
inline constexpr int kChildBodyThrew = 70;
inline constexpr int kChildSetupFailed = 71;

inline constexpr size_t kMaxKeptFds = 8;

// How a child process ended.
struct ExitStatus {
  bool signaled = false;
  int code = 0; // the exit status, or the signal number when signaled

  bool exited_with(int status) const { return !signaled && code == status; }
  // "exited with status 3", "killed by signal 11 (Segmentation fault)"
  std::string describe() const;
};

// What a child starts with. Standard input and standard error are the
// parent's; every other descriptor but the kept ones (at the same numbers)
// is closed in the child.
struct ChildSpec {
  int standard_output = -1; // becomes the child's descriptor 1; -1 keeps the parent's
  std::vector<int> kept;    // at most kMaxKeptFds, none of them 0 to 2
};

// A forked child running `body`. The child is killed (SIGKILL) when its
// parent dies, starts with the default SIGPIPE action, flushes its standard
// output when the body returns and ends with _exit(0), or with
// kChildBodyThrew when the body throws; the parent's exit handlers and
// static destructors never run in it. The destructor kills and reaps a child
// not yet waited for, so none outlives its owner.
class ForkedChild {
public:
  ForkedChild(const ChildSpec& spec, const std::function<void()>& body);
  ForkedChild(const ForkedChild&) = delete;
  ForkedChild& operator=(const ForkedChild&) = delete;
  ~ForkedChild();

  // Waits for the child to end and reaps it; once only.
  ExitStatus wait();

private:
  pid_t pid_ = -1;
};

} // namespace zelk::host
