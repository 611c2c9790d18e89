/*
 * Turns command-line paths and tracks into instances, and an instance with a seed into the
 * challenge of one call. `listed_files` expands the paths, and `track_instance` and
 * `file_instance` do the checking and parsing once per instance. `CallChallenge` then copies a
 * file's parsed record and replaces its seed, while it generates a track's challenge anew each
 * time.
 */
#include "bench_instance.h"

#include "challenges/satisfiability/track_text.h"
#include "compressed_input.h"
#include "dimacs.h"
#include "file_fingerprint.h"
#include "generated_challenge.h"
#include "input_error.h"
#include "input_files.h"
#include "seed_selection.h"
#include "untrusted_text.h"
#include "usage_error.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>

namespace zelk::host::bench {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSuffixes[] = {".cnf", ".cnf.gz", ".cnf.xz", ".cnf.bz2"};

bool is_cnf_name(const std::string& name) {
  return std::any_of(std::begin(kSuffixes), std::end(kSuffixes),
                     [&](const char* suffix) { return name.ends_with(suffix); });
}

void add_folder(const std::string& folder, std::vector<std::string>& files) {
  std::vector<std::string> found;
  std::error_code error;
  // A failure to list the folder ends the loop with `error` set. A failure to look at one entry
  // does not: `increment` overwrites `error`, and that entry is passed over.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    // Regular files only (links to them too): a pipe in a folder would hold
    // the run up until something wrote to it.
    if (is_cnf_name(name) && it->is_regular_file(error)) {
      found.push_back((fs::path(folder) / name).string());
    }
  }
  if (error) {
    throw UsageError(folder + ": cannot list the folder: " + error.message());
  }
  if (found.empty()) {
    throw UsageError(folder + ": the folder holds no .cnf, .cnf.gz, .cnf.xz or .cnf.bz2 file");
  }
  // The order of a directory listing is unspecified, so sorting makes it repeatable. Names compare
  // as text ("10.cnf" before "9.cnf"), and only within this folder: the arguments keep their own
  // order.
  std::sort(found.begin(), found.end());
  files.insert(files.end(), found.begin(), found.end());
}

} // namespace

Instance track_instance(std::string_view track_text) {
  Instance instance;
  instance.track = checked_track(track_text);
  // The name is made from the parsed track, so two spellings of the same track get one name.
  instance.name =
      std::string(zelk_challenges::satisfiability::format_track(*instance.track).view());
  return instance;
}

ReadFile read_challenge_file(const std::string& path) {
  // The stored bytes are hashed, so they are held (compressed, as they
  // are); their text is read as it is decompressed, within the limit
  // `zelk solve` has by default.
  const std::string bytes = read_input_bytes(path, kDefaultInputLimit);
  StringSource stored(bytes);
  InputText text(stored, path, kDefaultInputLimit);
  try {
    return ReadFile{sha256_hex(bytes), read_dimacs(text, path)};
  } catch (const std::bad_alloc&) {
    // Within the limit, a set's clauses can still outgrow the machine.
    throw InputError(path, 0, "its clauses need more memory than zelk can get");
  }
}

Instance file_instance(const std::string& path) {
  ReadFile read = read_challenge_file(path);
  Instance instance;
  instance.name = path;
  instance.sha256 = std::move(read.sha256);
  // Shared, so copies of the instance all refer to one parsed record.
  instance.file = std::make_shared<const ChallengeRecord>(std::move(read.challenge));
  return instance;
}

std::vector<std::string> listed_files(const std::vector<std::string>& paths) {
  std::vector<std::string> files;
  for (const std::string& path : paths) {
    std::error_code error;
    // `status` follows links, so a link to a folder is listed like a folder. A path given twice is
    // kept twice, and a file named outright needs no .cnf ending.
    const fs::file_status status = fs::status(path, error);
    if (error || !fs::exists(status)) {
      throw UsageError(escaped(path) + ": no such file or folder");
    }
    if (fs::is_directory(status)) {
      add_folder(path, files);
    } else {
      files.push_back(path);
    }
  }
  return files;
}

CallChallenge::CallChallenge(const Instance& instance, uint64_t seed) {
  const Seed bytes = decimal_seed(seed);
  if (instance.file) {
    // Only the record is copied: the clauses stay with the instance, which must outlive this
    // object.
    record_ = *instance.file->get();
    std::memcpy(record_.seed, bytes.data(), sizeof record_.seed);
    return;
  }
  generated_.emplace(generate_checked(*instance.track, bytes));
  // `generated_` is kept as a member because it owns the data that the copied record refers to.
  record_ = *generated_->get();
}

} // namespace zelk::host::bench
