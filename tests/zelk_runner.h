// Running the built zelk binary from a test, the way a user runs it: in a
// scratch folder of its own, with standard input from a file and standard
// output and error captured in files (no pipe can fill up and stall it).
#pragma once

#include "target/emulation.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace zelk::test {

namespace fs = std::filesystem;

inline std::string read_file(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

inline void write_file(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

struct ZelkRun {
  int status = -1; // the exit status; -1 when the process did not exit
  std::string out;
  std::string err;
};

// A fresh folder under the system's temporary folder, removed with its
// contents when the owner goes.
class ScratchFolder {
public:
  explicit ScratchFolder(const std::string& prefix) {
    std::string pattern = (fs::temp_directory_path() / (prefix + ".XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("cannot create a scratch folder from " + pattern);
    }
    path_ = pattern;
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder() { fs::remove_all(path_); }

  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

private:
  fs::path path_;
};

struct RunOptions {
  std::string input;               // standard input
  std::string out_name = "stdout"; // the file in the folder that keeps standard output
  // zelk's children may die mid-call (a crash, an exhausted budget): under
  // sanitizers too, a signal kills them and no leak check runs at such an
  // exit (it would find the call's live storage, and its tracer can fail in
  // a forked child, turning the exit status into 1).
  bool ends_mid_call = false;
  // Standard output to this file instead, not read back (such as /dev/full).
  std::string out_device;
  // Standard input open for writing too, as a shell's `<>` opens it.
  bool input_writable = false;
};

// `arguments` as a test runs them: under an emulator, which cannot apply
// the sandbox, the commands that call a plug-in run without it.
inline std::vector<std::string> unsandboxed_when_emulated(std::vector<std::string> arguments) {
  const bool calls = !arguments.empty() &&
                     (arguments[0] == "solve" || arguments[0] == "profile" ||
                      arguments[0] == "bench" || arguments[0] == "sweep" || arguments[0] == "help");
  const bool given =
      std::find(arguments.begin(), arguments.end(), "--no-sandbox") != arguments.end();
  if (kEmulated && calls && !given) {
    arguments.push_back("--no-sandbox");
  }
  return arguments;
}

// Runs `program` (through the cross build's emulator, if any) with
// `arguments`, in `folder`, with the NAME=VALUE settings of `environment`
// over the test's own.
inline ZelkRun run_in(const ScratchFolder& folder, const std::string& program,
                      const std::vector<std::string>& arguments, const RunOptions& options = {},
                      const std::vector<std::string>& environment = {}) {
  write_file(folder / "stdin", options.input);
  const std::vector<std::string> command = target_command(program, arguments);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const auto redirect = [&](const std::string& name, int fd, int flags) {
      const int opened = ::open((folder / name).c_str(), flags, 0600);
      if (opened < 0 || ::dup2(opened, fd) < 0) {
        _exit(127);
      }
      ::close(opened);
    };
    redirect("stdin", STDIN_FILENO, options.input_writable ? O_RDWR : O_RDONLY);
    const std::string out = options.out_device.empty() ? options.out_name : options.out_device;
    redirect(out, STDOUT_FILENO, O_WRONLY | O_CREAT | O_TRUNC);
    redirect("stderr", STDERR_FILENO, O_WRONLY | O_CREAT | O_TRUNC);
    if (::chdir(folder.path().c_str()) != 0) {
      _exit(127);
    }
    if (options.ends_mid_call) {
      for (const char* name : {"ASAN_OPTIONS", "TSAN_OPTIONS"}) {
        const char* set = std::getenv(name);
        ::setenv(name, (std::string(set ? set : "") + ":handle_segv=0:detect_leaks=0").c_str(), 1);
      }
    }
    for (const std::string& setting : environment) {
      ::putenv(const_cast<char*>(setting.c_str()));
    }
    std::vector<char*> argv;
    for (const std::string& word : command) {
      argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return ZelkRun{WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                 options.out_device.empty() ? read_file(folder / options.out_name) : "",
                 read_file(folder / "stderr")};
}

} // namespace zelk::test
