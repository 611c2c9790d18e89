// The host's one forked-child layer: what a child inherits and how it ends.
#include "captured_child.h"
#include "child_process.h"
#include "forked_child.h"
#include "message_stream.h"
#include "target/emulation.h"
#include "unique_fd.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using zelk::host::ExitStatus;

// What a child wrote, without the note user-mode qemu adds when its guest
// dies of a signal ("qemu: uncaught target signal 11 ...").
std::string without_emulator_note(std::string output) {
  const size_t at = output.find("qemu: uncaught target signal");
  if (zelk::test::kEmulated && at != std::string::npos) {
    output.erase(at, output.find('\n', at) + 1 - at); // to the end without a line break
  }
  return output;
}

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
    const zelk::test::CapturedRun run = zelk::test::run_capturing(c.body);
    EXPECT_EQ(run.status.signaled, c.expected.signaled) << c.name;
    EXPECT_EQ(run.status.code, c.expected.code) << c.name << ": " << run.status.describe();
    EXPECT_EQ(without_emulator_note(run.output), c.output) << c.name;
  }
}

// A child holds only its standard streams and the pipes it was given: a
// descriptor it inherited by accident would keep another child's pipe open.
TEST(ForkedChild, KeepsOnlyTheDescriptorsItWasGiven) {
  const zelk::host::Pipe pipe = zelk::host::Pipe::open();
  const zelk::host::UniqueFd stray(::fcntl(pipe.write.get(), F_DUPFD, 20));
  ASSERT_TRUE(stray.valid());
  std::string messages;
  const zelk::test::CapturedRun run = zelk::test::run_capturing(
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

void on_alarm(int) {}

// A message goes out in one write where it can; one that a signal cuts
// short (the pipe full, its reader behind) still arrives whole, once.
TEST(ForkedChild, AMessageCutShortBySignalsArrivesWhole) {
  const std::string payload(4 << 20, 'p');
  zelk::host::MessageDecoder decoder(
      [&](uint8_t) { return std::optional(zelk::host::MessageBound::exactly(payload.size())); });
  std::vector<zelk::host::Message> messages;
  const zelk::test::CapturedRun run = zelk::test::run_capturing(
      [&](int message_fd) {
        struct sigaction interrupt {};
        interrupt.sa_handler = on_alarm; // no SA_RESTART: a blocked write returns short
        ::sigaction(SIGALRM, &interrupt, nullptr);
        const itimerval often{{0, 50}, {0, 50}};
        ::setitimer(ITIMER_REAL, &often, nullptr);
        for (int i = 0; i < 3; ++i) {
          if (!zelk::host::send_message(message_fd, static_cast<uint8_t>(i + 1), payload)) {
            throw std::runtime_error("the message pipe closed");
          }
        }
      },
      [&](std::string_view bytes) {
        decoder.feed(bytes);
        while (std::optional<zelk::host::Message> message = decoder.next()) {
          messages.push_back(std::move(*message));
        }
      });
  ASSERT_TRUE(run.status.exited_with(0)) << run.status.describe();
  ASSERT_EQ(messages.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(messages[i].kind, i + 1);
    EXPECT_TRUE(messages[i].payload == payload) << "message " << i << " arrived whole";
  }
  EXPECT_FALSE(decoder.has_partial());
}

} // namespace
