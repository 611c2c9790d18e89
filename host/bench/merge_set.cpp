/*
 * Puts files that were already read and checked back together as one run, in memory. merge_files
 * holds every file's run record against the first file's, then looks for calls that appear twice,
 * then for missing or interrupted shards, and only then combines records and calls. The order
 * matters: a call is known by its index into the instance list and a shard by its index below the
 * shard count, so both mean the same thing across files only once the records are known to agree.
 * A misfit throws InputError and nothing is merged.
 */
#include "merge_set.h"

#include "input_error.h"
#include "machine_description.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>

namespace zelk::host::bench {
namespace {

// The index counts from 0, so the first of four shards reads "0/4", the form parse_shard takes.
std::string shard_text(const Shard& shard) {
  return std::to_string(shard.index) + "/" + std::to_string(shard.count);
}

// Points at the summary line, since that is where a file's run record stands.
std::string where(const SavedFile& file) {
  return file.name + ":" + std::to_string(file.summary_line);
}

std::string limits_text(const RunRecord& run) {
  char timeout[32] = "none";
  if (run.timeout_seconds) {
    std::snprintf(timeout, sizeof timeout, "%g s", *run.timeout_seconds);
  }
  return std::string("(timeout ") + timeout + ", memory limit " +
         (run.memory_limit ? std::to_string(*run.memory_limit) + " B" : "none") + ", sandbox " +
         (run.sandbox ? "on" : "off") + ")";
}

} // namespace

// Returns at the first difference, so a message names one cause even when several fields differ.
// Machine, jobs, wall time, format and zelk version are left out on purpose of the comparison:
// shards of one run may differ in them. A new field that changes what a call does needs a test
// here, or unlike runs would merge.
std::string run_difference(const RunRecord& file, const RunRecord& first) {
  // The order of the instances counts too, because CallPlace::instance is an index into this list.
  if (file.instances != first.instances) {
    return "other instances (tracks or files)";
  }
  if (file.fuel_budget != first.fuel_budget) {
    return "fuel budget " + std::to_string(file.fuel_budget) + ", not " +
           std::to_string(first.fuel_budget);
  }
  if (file.first_seed != first.first_seed || file.seeds != first.seeds) {
    return "seeds " + std::to_string(file.first_seed) + " (" + std::to_string(file.seeds) +
           " of them), not " + std::to_string(first.first_seed) + " (" +
           std::to_string(first.seeds) + ")";
  }
  // Only the count is compared; the shard index is what sets the files of one run apart.
  if (file.shard.count != first.shard.count) {
    return std::to_string(file.shard.count) + " shards, not " + std::to_string(first.shard.count);
  }
  if (file.timeout_seconds != first.timeout_seconds || file.memory_limit != first.memory_limit ||
      file.sandbox != first.sandbox) {
    return "limits " + limits_text(file) + ", not " + limits_text(first);
  }
  // The hash decides and the path is only shown, so the same plug-in file under two paths still
  // matches.
  if (file.plugin_sha256 != first.plugin_sha256) {
    return "plug-in " + file.plugin + " (sha256 " + file.plugin_sha256 + "), not " + first.plugin +
           " (sha256 " + first.plugin_sha256 + ")";
  }
  return "";
}

namespace {

// Needs at least one file, as it reads files.front(); merge_files returns early on an empty list.
void check_same_run(const std::vector<SavedFile>& files) {
  for (const SavedFile& file : files) {
    const std::string differs = run_difference(file.run, files.front().run);
    if (!differs.empty()) {
      throw InputError(file.name, file.summary_line,
                       "not the same run as " + where(files.front()) + ": " + differs);
    }
  }
}

void check_calls_once(const std::vector<SavedFile>& files) {
  // Holds pointers to the origin strings inside `files`, not copies, so the files must stay
  // unchanged while the map is in use.
  std::map<std::pair<uint64_t, uint64_t>, const std::string*> seen;
  for (const SavedFile& file : files) {
    for (const SavedCall& call : file.calls) {
      // emplace leaves an existing entry alone, so for a repeated call `first` still points at the
      // earlier one, whose origin goes into the message.
      const auto [first, fresh] =
          seen.emplace(std::pair(call.place.instance, call.place.seed), &call.origin);
      if (!fresh) {
        throw InputError(file.name, call.line_number,
                         "seed " + std::to_string(call.place.seed) +
                             " of this instance already appears at " + *first->second);
      }
    }
  }
}

// Every shard of the run there, none interrupted; true when so.
bool check_complete(const std::vector<SavedFile>& files, bool allow_partial) {
  const SavedFile& first = files.front();
  for (const SavedFile& file : files) {
    if (file.run.interrupted && !allow_partial) {
      throw InputError(file.name, file.summary_line,
                       "an interrupted run (shard " + shard_text(file.run.shard) +
                           "): finish it with --resume, or give --allow-partial");
    }
  }
  // A set, because several files may hold parts of the same shard and that shard must count once.
  std::set<uint64_t> present;
  for (const SavedFile& file : files) {
    present.insert(file.run.shard.index);
  }
  for (uint64_t index = 0; index < first.run.shard.count; ++index) {
    if (present.count(index) == 0 && !allow_partial) {
      // A missing shard has no file to blame, so the error is placed at the first file's summary.
      throw InputError(first.name, first.summary_line,
                       "shard " + shard_text(Shard{index, first.run.shard.count}) +
                           " of the run is not among the files (give --allow-partial to merge "
                           "without it)");
    }
  }
  const bool interrupted = std::any_of(files.begin(), files.end(),
                                       [](const SavedFile& file) { return file.run.interrupted; });
  // read_run refuses an index at or above the count, so equal sizes mean that every shard is
  // there. With a count of 4 and files for shards 0, 1, 1 and 3, the set has 3 entries and the run
  // is partial.
  return present.size() == first.run.shard.count && !interrupted;
}

} // namespace

MergedRun merge_files(std::vector<SavedFile> files, bool allow_partial) {
  MergedRun merged;
  if (files.empty()) {
    return merged;
  }
  check_same_run(files);
  check_calls_once(files);
  const bool complete = check_complete(files, allow_partial);

  // The checks have shown the first record to speak for all files in the fields they compare.
  // Those that belong to one file are reset or recomputed below; the plug-in path stays the first
  // file's.
  merged.run = files.front().run;
  // The default shard is 0/1, the whole plan.
  merged.run.shard = Shard{};
  merged.run.interrupted = !complete;
  merged.run.merged_files = files.size();
  merged.run.format = kJsonFormat; // written by this zelk, whatever the files were
  merged.run.zelk_version.clear();
  // Back to zero before adding up, or the first file would count twice. Files with 4 jobs for 10 s
  // and 4 jobs for 12 s give 8 jobs and 12 s.
  merged.run.jobs = 0;
  merged.run.wall_seconds = 0;
  std::vector<std::string> machines;
  for (SavedFile& file : files) {
    machines.push_back(file.run.machine);
    merged.run.jobs += file.run.jobs;
    merged.run.wall_seconds = std::max(merged.run.wall_seconds, file.run.wall_seconds);
    merged.calls_per_second += file.calls_per_second;
    // Leaves the file's calls moved from, so nothing after this loop may read them.
    std::move(file.calls.begin(), file.calls.end(), std::back_inserter(merged.calls));
  }
  merged.run.machine = machines_joined(machines);
  // The calls are unique by now, so any sort gives the one order.
  std::sort(merged.calls.begin(), merged.calls.end(), [](const SavedCall& a, const SavedCall& b) {
    return std::pair(a.place.instance, a.place.seed) < std::pair(b.place.instance, b.place.seed);
  });
  return merged;
}

} // namespace zelk::host::bench
