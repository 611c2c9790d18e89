/*
 * Draws a Chart by running gnuplot as a child process and collecting the SVG from its standard
 * output. draw_svg calls render_svg, which finds the program, has gnuplot_script turn the chart
 * into commands and passes them to run_gnuplot; only then does write_file touch the target path.
 * Failures on the way are thrown as PlotError, with gnuplot's own error output in the message when
 * it exits badly.
 */
#include "gnuplot.h"

#include "child_process.h"
#include "fd_io.h"
#include "gnuplot_script.h"
#include "unique_fd.h"

#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

extern char** environ;

namespace zelk::host::plot {
namespace {

// An anonymous in-memory file: gnuplot's standard streams. With files
// rather than pipes, neither process can stall waiting for the other.
UniqueFd memory_file(const char* name) {
  // Close-on-exec keeps the original descriptors out of gnuplot; the copies that dup2 makes on 0,
  // 1 and 2 do not inherit the flag and stay open.
  UniqueFd fd(::memfd_create(name, MFD_CLOEXEC));
  if (!fd.valid()) {
    throw PlotError(std::string("cannot run gnuplot: memfd_create: ") + std::strerror(errno));
  }
  return fd;
}

// Reads with pread from offset 0 because the child's copy of the descriptor shares this file's
// position, which its writes have left at the end: a plain read would find nothing.
std::string contents(int fd) {
  std::string text;
  char buffer[1 << 16];
  off_t at = 0;
  ssize_t got = 0;
  while ((got = ::pread(fd, buffer, sizeof buffer, at)) > 0) {
    text.append(buffer, static_cast<size_t>(got));
    at += got;
  }
  return text;
}

ExitStatus wait_for(pid_t pid) {
  int status = 0;
  // A signal handler can interrupt the wait while gnuplot still runs, so EINTR means wait again.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      throw PlotError(std::string("waiting for gnuplot: ") + std::strerror(errno));
    }
  }
  if (WIFSIGNALED(status)) {
    return ExitStatus{true, WTERMSIG(status)};
  }
  return ExitStatus{false, WEXITSTATUS(status)};
}

// Runs gnuplot on `script`; returns what it wrote to standard output.
std::string run_gnuplot(const std::string& program, const std::string& script) {
  const UniqueFd in = memory_file("zelk-gnuplot-script");
  const UniqueFd out = memory_file("zelk-gnuplot-output");
  const UniqueFd err = memory_file("zelk-gnuplot-errors");
  // Rewound for the same shared position: without the seek gnuplot would start reading after the
  // script's last byte and see an empty one.
  if (!write_all(in.get(), script.data(), script.size()) || ::lseek(in.get(), 0, SEEK_SET) != 0) {
    throw PlotError(std::string("cannot hand gnuplot its script: ") + std::strerror(errno));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in.get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err.get(), STDERR_FILENO);
  // -d: no initialisation file of the user's changes the picture.
  char* const argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("-d"), nullptr};
  pid_t pid = -1;
  // posix_spawn returns its error number rather than setting errno, and does not search PATH, so
  // `program` must be a full path, as find_gnuplot gives.
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    throw PlotError("cannot run " + program + ": " + std::strerror(spawned));
  }
  const ExitStatus status = wait_for(pid);
  if (!status.exited_with(0)) {
    std::string said = contents(err.get());
    while (!said.empty() && (said.back() == '\n' || said.back() == ' ')) {
      said.pop_back();
    }
    throw PlotError("gnuplot " + status.describe() + (said.empty() ? "" : ":\n" + said));
  }
  return contents(out.get());
}

// Synced, so a write the disk refuses late is still reported; a pipe or a
// terminal (--plot /dev/stdout) has nothing to sync.
void write_file(const std::string& path, std::string_view text) {
  const UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd.valid() || !write_all(fd.get(), text.data(), text.size()) ||
      (::fsync(fd.get()) != 0 && errno != EINVAL)) {
    throw PlotError(path + ": cannot write the picture: " + std::strerror(errno));
  }
}

// The regular-file test matters because a directory named gnuplot can pass the X_OK check too;
// stat follows symbolic links, so a link to the program counts.
bool executable_file(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

} // namespace

std::optional<std::string> find_gnuplot() {
  const char* path = std::getenv("PATH");
  std::string_view folders = path != nullptr ? path : "";
  while (!folders.empty()) {
    const size_t colon = folders.find(':');
    const std::string_view folder = folders.substr(0, colon);
    // Without the npos case, colon + 1 would wrap to 0 after the last folder and the loop would
    // never end.
    folders.remove_prefix(colon == std::string_view::npos ? folders.size() : colon + 1);
    // Only absolute folders are searched; an empty entry would mean the current directory. For
    // "/usr/bin::bin:/opt" the candidates are /usr/bin/gnuplot and /opt/gnuplot.
    if (folder.empty() || folder.front() != '/') {
      continue;
    }
    std::string candidate = std::string(folder) + "/gnuplot";
    if (executable_file(candidate)) {
      return candidate;
    }
  }
  return std::nullopt;
}

std::string gnuplot_missing_message() {
  return "gnuplot was not found on PATH (Debian package gnuplot-nox; scripts/bootstrap installs "
         "it)";
}

std::string render_svg(const Chart& chart) {
  const std::optional<std::string> gnuplot = find_gnuplot();
  if (!gnuplot) {
    throw PlotError("cannot draw the picture: " + gnuplot_missing_message());
  }
  std::string svg = run_gnuplot(*gnuplot, gnuplot_script(chart));
  // An exit status of 0 does not prove there is a picture, so empty output counts as a failure
  // too.
  if (svg.empty()) {
    throw PlotError("gnuplot drew nothing");
  }
  return svg;
}

void draw_svg(const Chart& chart, const std::string& path) {
  std::string svg;
  try {
    svg = render_svg(chart);
  } catch (const PlotError& error) {
    throw PlotError(path + ": " + error.what());
  }
  // Opening the file truncates it, so this waits until the drawing has succeeded: a failed one
  // leaves an earlier picture intact. It stays outside the try because its errors already name the
  // path.
  write_file(path, svg);
}

} // namespace zelk::host::plot
