// The hyperparameter text through the real plug-in's entry_point: an
// accepted text reaches the solver, a rejected one stops the call before it
// with the panic error value and a fault report, and on every path the
// plug-in releases the host's buffer (lowering the held bytes by its
// capacity) and everything it built from it.
#include "call.h"
#include "challenge_data.h"
#include "plugin_library.h"
#include "zelk/plugin.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace {

using zelk::host::ChallengeData;
using zelk::host::ChallengeRecord;
using zelk::host::PluginLibrary;

const char kPanic[] = "Panic occurred calling solve_challenge";

std::string repeated(const std::string& piece, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    out += piece;
  }
  return out;
}

std::string nested_arrays(size_t levels) {
  return "{\"a\":" + repeated("[", levels) + repeated("]", levels) + "}";
}

// What one call did, as the host sees it.
struct Observed {
  std::optional<std::string> error; // message of a nonzero result
  int reports = 0;                  // save_solution calls
  int64_t held_change = 0;          // __curr_memory_usage after minus before
  std::string report_text;          // what went to standard error
};

zelk_error_value count_report(void* context, const zelk_solution*) {
  ++*static_cast<int*>(context);
  return 0;
}

class HyperparametersEndToEnd : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    plugin_ = new PluginLibrary(PluginLibrary::open(ZELK_PLUGIN_PATH));
  }
  static void TearDownTestSuite() { delete plugin_; }

  // The record of `text` in a malloc'd buffer with `spare` bytes beyond the
  // text; an empty text with no spare bytes hands over a placeholder.
  static zelk_optional_text text_record(const std::string& text, uint64_t spare) {
    const uint64_t capacity = text.size() + spare;
    zelk_optional_text record{capacity, reinterpret_cast<uint8_t*>(1), text.size()};
    if (capacity != 0) {
      record.data = static_cast<uint8_t*>(std::malloc(capacity));
      std::memcpy(record.data, text.data(), text.size());
    }
    return record;
  }

  // Calls entry_point on a small challenge with `record` for the text.
  static Observed call(zelk_optional_text record) {
    ChallengeData data;
    data.num_variables = 2;
    data.clauses = {{1, -2}, {2}};
    const ChallengeRecord challenge(data);

    Observed observed;
    const void* table[ZELK_CALLBACK_TABLE_WORDS] = {};
    table[ZELK_SAVE_SOLUTION_SLOT] = reinterpret_cast<const void*>(&count_report);
    plugin_->set_fuel(1'000'000'000'000);
    const int64_t before = plugin_->read_globals().current_memory;
    testing::internal::CaptureStderr();
    const zelk_error_value result =
        plugin_->entry_point(challenge.get(), &observed.reports, table, &record);
    observed.report_text = testing::internal::GetCapturedStderr();
    if (result != 0) {
      observed.error = zelk::host::error_message(result);
      zelk::host::release_error(result);
    }
    observed.held_change = plugin_->read_globals().current_memory - before;
    return observed;
  }

  static PluginLibrary* plugin_;
};

PluginLibrary* HyperparametersEndToEnd::plugin_ = nullptr;

struct TextCase {
  const char* name;
  std::string text;
  uint64_t spare; // capacity beyond the text's length
};

// Accepted texts: the solver runs (its first report is immediate) and the
// call succeeds; the buffer and the map are both gone afterwards.
TEST_F(HyperparametersEndToEnd, AcceptedTextReachesTheSolver) {
  const TextCase cases[] = {
      {"EmptyObject", "{}", 0},
      {"EmptyObjectWithSpareCapacity", "{}", 13},
      {"BlanksAround", " \t\r\n{}\n\r\t ", 3},
      {"NestedValues", R"({"b":[1,-2.5e3,{"c":null}],"a":"\u00e9\ud83d\ude00","d":true})", 7},
      {"DuplicateKey", R"({"a":"first","a":[1,2,3]})", 1},
      {"OuterObjectAnd126LevelsInside", nested_arrays(126), 0},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    const uint64_t capacity = c.text.size() + c.spare;
    const Observed observed = call(text_record(c.text, c.spare));
    EXPECT_EQ(observed.error, std::nullopt);
    EXPECT_GE(observed.reports, 1);
    EXPECT_EQ(observed.held_change, -static_cast<int64_t>(capacity));
    EXPECT_EQ(observed.report_text, "");
  }
}

// Rejected texts: no solver, the panic error value, and still the buffer
// released, whatever its capacity.
TEST_F(HyperparametersEndToEnd, RejectedTextStopsTheCallBeforeTheSolver) {
  const TextCase cases[] = {
      {"Empty", "", 0},
      {"EmptyWithCapacity", "", 16},
      {"BlanksOnly", " \t\r\n", 2},
      {"Null", "null", 0},
      {"Array", "[{}]", 4},
      {"SecondObject", "{}{}", 0},
      {"ByteAfterObject", "{} x", 9},
      {"TrailingComma", R"({"a":1,})", 0},
      {"InvalidUtf8", "{\"a\":\"\xc0\xaf\"}", 0},
      {"NumberOutOfRange", R"({"a":1e400})", 0},
      {"PartlyBuiltMap", R"({"a":[1,2,{"b":"x"}],"c":)", 5},
      {"OuterObjectAnd127LevelsInside", nested_arrays(127), 0},
      {"MillionNestedArrays", nested_arrays(1'000'000), 0},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    const uint64_t capacity = c.text.size() + c.spare;
    const Observed observed = call(text_record(c.text, c.spare));
    EXPECT_EQ(observed.error, std::optional<std::string>(kPanic));
    EXPECT_EQ(observed.reports, 0);
    EXPECT_EQ(observed.held_change, -static_cast<int64_t>(capacity));
    EXPECT_NE(observed.report_text.find("zelk-binary/src/entry_point:25:102"), std::string::npos)
        << observed.report_text;
  }
}

// The report names the reader's message and place; the host sees only the
// panic error value.
TEST_F(HyperparametersEndToEnd, FaultReportCarriesTheReadersError) {
  const Observed observed = call(text_record("{\n  \"a\": 1,\n}", 3));
  EXPECT_EQ(observed.error, std::optional<std::string>(kPanic));
  EXPECT_NE(observed.report_text.find("faulted at zelk-binary/src/entry_point:25:102:\n"
                                      "reading the hyperparameters ended in an error: "
                                      "trailing comma at line 3 column 1\n"),
            std::string::npos)
      << observed.report_text;
}

// A record whose length exceeds its buffer is refused before a byte is
// read, and the buffer is still released.
TEST_F(HyperparametersEndToEnd, MalformedRecordIsRefusedUnread) {
  zelk_optional_text record = text_record("{}", 2);
  record.length = 1'000'000;
  const Observed observed = call(record);
  EXPECT_EQ(observed.error, std::optional<std::string>(kPanic));
  EXPECT_EQ(observed.reports, 0);
  EXPECT_EQ(observed.held_change, -4);
  EXPECT_NE(observed.report_text.find("length 1000000 exceeds capacity 4"), std::string::npos)
      << observed.report_text;
}

// No text: the solver runs, nothing is read and nothing released.
TEST_F(HyperparametersEndToEnd, AbsentTextReleasesNothing) {
  const Observed observed =
      call(zelk_optional_text{ZELK_NO_TEXT, reinterpret_cast<uint8_t*>(1), 0});
  EXPECT_EQ(observed.error, std::nullopt);
  EXPECT_GE(observed.reports, 1);
  EXPECT_EQ(observed.held_change, 0);
}

// Fuel, not time: a text of many keys costs about as much in any order. A
// map that moved each new key into place one step at a time spent over a
// thousand times the fuel on descending keys, and a long enough text could
// exhaust any budget.
TEST_F(HyperparametersEndToEnd, KeyOrderBarelyChangesTheFuel) {
  const int keys = 10'000;
  std::string ascending = "{";
  std::string descending = "{";
  for (int i = 0; i < keys; ++i) {
    const std::string separator = i == 0 ? "" : ",";
    ascending += separator + "\"k" + std::to_string(100'000 + i) + "\":1";
    descending += separator + "\"k" + std::to_string(100'000 + keys - 1 - i) + "\":1";
  }
  ascending += "}";
  descending += "}";
  const auto fuel_of = [](const std::string& text) {
    const Observed observed = call(text_record(text, 0));
    EXPECT_EQ(observed.error, std::nullopt);
    return 1'000'000'000'000 - plugin_->read_globals().fuel_remaining;
  };
  const int64_t in_order = fuel_of(ascending);
  const int64_t reversed = fuel_of(descending);
  EXPECT_LT(reversed, 3 * in_order) << "ascending " << in_order << ", descending " << reversed;
}

} // namespace
