#include "merge_input.h"

#include "host/lib/input_error.h"
#include "summary_output.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <optional>
#include <stdexcept>

namespace zelk::host::bench {
namespace {

using Json = nlohmann::ordered_json;

class FileReader {
public:
  FileReader(const std::string& file, SavedRuns& runs) : file_(file), runs_(runs) {
    for (const SavedCall& call : runs.calls) {
      seen_.emplace(call.figures.seed, call.origin);
    }
  }

  void read_line(std::string_view line, uint64_t number) {
    if (line.find_first_not_of(" \t\r") == std::string_view::npos) {
      return; // a blank line carries nothing
    }
    if (summary_line_) {
      fail(number, "a line after the summary line " + std::to_string(*summary_line_));
    }
    const Json object = parse(line, number);
    if (object.contains("compare") || object.contains("plugin")) {
      fail(number, "the output of a --compare run cannot be merged");
    }
    if (object.contains("summary")) {
      read_summary(object["summary"], number);
    } else {
      read_call(object, line, number);
    }
  }

  void finish() const {
    if (!summary_line_) {
      fail(0, "no summary line: the run did not finish, or this is not `zelk bench --json` output");
    }
    if (calls_ != expected_calls_) {
      fail(*summary_line_, "the summary counts " + std::to_string(expected_calls_) +
                               " calls but the file has " + std::to_string(calls_));
    }
  }

private:
  [[noreturn]] void fail(uint64_t line, const std::string& message) const {
    throw InputError(file_, line, message);
  }

  Json parse(std::string_view line, uint64_t number) const {
    Json object;
    try {
      object = Json::parse(line);
    } catch (const Json::parse_error& error) {
      fail(number, std::string("not JSON: ") + error.what());
    }
    if (!object.is_object()) {
      fail(number, "not a JSON object");
    }
    return object;
  }

  void read_summary(const Json& summary, uint64_t number) {
    try {
      const SummaryHead head = read_summary_head(summary);
      expected_calls_ = head.calls;
      runs_.calls_per_second += head.calls_per_second;
    } catch (const std::invalid_argument& error) {
      fail(number, error.what());
    }
    summary_line_ = number;
  }

  void read_call(const Json& object, std::string_view line, uint64_t number) {
    SavedCall call;
    try {
      call.figures = read_seed_figures(object);
    } catch (const std::invalid_argument& error) {
      fail(number, std::string("not a bench call: ") + error.what());
    }
    call.origin = file_ + ":" + std::to_string(number);
    const auto [first, fresh] = seen_.emplace(call.figures.seed, call.origin);
    if (!fresh) {
      fail(number,
           "seed " + std::to_string(call.figures.seed) + " already appears at " + first->second);
    }
    call.line = std::string(line);
    runs_.calls.push_back(std::move(call));
    ++calls_;
  }

  const std::string& file_;
  SavedRuns& runs_;
  std::map<uint64_t, std::string> seen_; // seed: where it was first read
  std::optional<uint64_t> summary_line_;
  uint64_t expected_calls_ = 0;
  uint64_t calls_ = 0;
};

} // namespace

void read_saved_runs(std::string_view text, const std::string& file, SavedRuns& runs) {
  FileReader reader(file, runs);
  uint64_t number = 0;
  while (!text.empty()) {
    const size_t newline = text.find('\n');
    reader.read_line(text.substr(0, newline), ++number);
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
  }
  reader.finish();
}

// Reading refuses a repeated seed, so a plain sort gives the one order (and
// libstdc++ 12's stable sort trips clang 19's deprecation warning).
void order_by_seed(SavedRuns& runs) {
  std::sort(runs.calls.begin(), runs.calls.end(),
            [](const SavedCall& a, const SavedCall& b) { return a.figures.seed < b.figures.seed; });
}

} // namespace zelk::host::bench
