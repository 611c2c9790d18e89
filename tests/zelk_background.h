// zelk run in the background, for tests that act on it while it runs:
// signal it, or wait for its first line of output.
#pragma once

#include "zelk_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace zelk::test {

// zelk started with its standard output in `out` (a file of the folder, or
// the write end of a pipe), so the test can act while it runs.
class Background {
public:
  Background(const char* binary, const fs::path& folder, const std::vector<std::string>& arguments,
             int out) {
    pid_ = ::fork();
    if (pid_ == 0) {
      const int err = ::open((folder / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (::dup2(out, STDOUT_FILENO) < 0 || ::dup2(err, STDERR_FILENO) < 0 ||
          ::chdir(folder.c_str()) != 0) {
        _exit(127);
      }
      std::vector<std::string> words = target_command(binary, unsandboxed_when_emulated(arguments));
      std::vector<char*> argv;
      for (std::string& word : words) {
        argv.push_back(word.data());
      }
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      _exit(127);
    }
  }
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;
  ~Background() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      wait();
    }
  }

  void signal(int number) const { ::kill(pid_, number); }

  // The exit status, or -1 when it did not exit.
  int wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

private:
  pid_t pid_ = -1;
};

// Waits until `path` holds a whole line: the run is under way.
void wait_for_a_line(const fs::path& path) {
  while (read_file(path).find('\n') == std::string::npos) {
    ::usleep(10'000);
  }
}

} // namespace zelk::test
