// The host's one forked-child layer: what a child inherits and how it ends.
#include "host/lib/child_process.h"
#include "host/lib/forked_child.h"
#include "host/lib/unique_fd.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>

namespace {

using zelk::host::ExitStatus;

struct EndCase {
  const char* name;
  std::function<void(int)> body;
  ExitStatus expected;
  const char* output;
};

TEST(ForkedChild, EndsAsItsBodyDid) {
  const EndCase cases[] = {
      {"returns", [](int) { std::printf("unflushed"); }, {false, 0}, "unflushed"},
      {"throws",
       [](int) { throw std::runtime_error("no"); },
       {false, zelk::host::kChildBodyThrew},
       ""},
      {"exits", [](int) { _exit(87); }, {false, 87}, ""},
      {"crashes", [](int) { ::raise(SIGSEGV); }, {true, SIGSEGV}, ""},
  };
  for (const EndCase& c : cases) {
    const zelk::host::ChildRun run = zelk::host::run_in_child(c.body, [](std::string_view) {});
    EXPECT_EQ(run.status.signaled, c.expected.signaled) << c.name;
    EXPECT_EQ(run.status.code, c.expected.code) << c.name << ": " << run.status.describe();
    EXPECT_EQ(run.output, c.output) << c.name;
  }
}

// A child holds only its standard streams and the pipes it was given: a
// descriptor it inherited by accident would keep another child's pipe open.
TEST(ForkedChild, KeepsOnlyTheDescriptorsItWasGiven) {
  const zelk::host::Pipe pipe = zelk::host::Pipe::open();
  const zelk::host::UniqueFd stray(::fcntl(pipe.write.get(), F_DUPFD, 20));
  ASSERT_TRUE(stray.valid());
  std::string messages;
  const zelk::host::ChildRun run = zelk::host::run_in_child(
      [&](int message_fd) {
        const char verdict = ::fcntl(stray.get(), F_GETFD) < 0 ? 'c' : 'o';
        if (::write(message_fd, &verdict, 1) != 1) {
          throw std::runtime_error("no message pipe");
        }
      },
      [&](std::string_view bytes) { messages.append(bytes); });
  ASSERT_TRUE(run.status.exited_with(0)) << run.status.describe();
  EXPECT_EQ(messages, "c");
}

} // namespace
