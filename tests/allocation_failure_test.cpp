// Storage the platform cannot give: the plug-in runs inside someone else's
// process, so a refused request must end the call in the panic error value,
// like any other fault, and never end the host. The counters are updated
// before each request; a refused one gives its held bytes back (with what
// its structure counted ahead of it), so the call ends holding what it
// started with, while the total and the peak keep the attempt.
//
// Two platforms refuse: a host process whose address space is limited, and a
// build of the product whose allocator refuses the requests a test picks.
#include "challenge_data.h"
#include "plugin_library.h"
#include "raw_call.h"
#include "target/emulation.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZELK_TEST_UNDER_ASAN 1
#endif
#endif

namespace {

using zelk::host::ChallengeData;
using zelk::host::ChallengeRecord;
using zelk::host::PluginLibrary;

const char kPanic[] = "Panic occurred calling solve_challenge";
const char kRefusal[] = "memory allocation of";

// ---- A host with a limited address space ----------------------------------

// What the child saw, sent back through a pipe.
struct LimitedCall {
  bool limited;  // the limit took (emulators may ignore it)
  bool panicked; // the result was the panic error value
  uint64_t reports;
  int64_t held;       // __curr_memory_usage less its value before
  uint64_t requested; // __total_memory_usage likewise
  int64_t peak;       // __max_memory_usage after the call
};

constexpr rlim_t kAddressSpace = rlim_t{4} << 30;

// In a child: limits the address space, then calls entry_point with no
// clauses and `num_variables` variables, from counters at 0.
LimitedCall call_with_limited_address_space(const PluginLibrary& plugin, uint64_t num_variables) {
  LimitedCall seen{};
  const rlimit limit{kAddressSpace, kAddressSpace};
  rlimit applied{};
  seen.limited = setrlimit(RLIMIT_AS, &limit) == 0 && getrlimit(RLIMIT_AS, &applied) == 0 &&
                 applied.rlim_cur == kAddressSpace;
  if (!seen.limited) {
    return seen;
  }
  ChallengeData data;
  data.num_variables = num_variables;
  const ChallengeRecord record(data);
  plugin.write_globals({int64_t{1} << 60, 0, 0, 0, 0});
  const zelk::test::RawOutcome outcome =
      zelk::test::call_raw(plugin, *record.get(), {ZELK_NO_TEXT, nullptr, 0});
  const zelk::host::Globals after = plugin.read_globals();
  seen.panicked = outcome.error == kPanic;
  seen.reports = outcome.reports.size();
  seen.held = after.current_memory;
  seen.requested = after.total_memory;
  seen.peak = after.peak_memory;
  return seen;
}

LimitedCall run_in_child(const PluginLibrary& plugin, uint64_t num_variables) {
  int ends[2];
  if (pipe(ends) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return {};
  }
  const pid_t child = fork();
  if (child == 0) {
    close(ends[0]);
    const LimitedCall seen = call_with_limited_address_space(plugin, num_variables);
    const bool sent = write(ends[1], &seen, sizeof seen) == sizeof seen;
    _exit(sent ? 0 : 1);
  }
  close(ends[1]);
  LimitedCall seen{};
  const bool received = read(ends[0], &seen, sizeof seen) == sizeof seen;
  close(ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(received && WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the host process did not survive the call (status " << status << ")";
  return seen;
}

struct LimitedCase {
  const char* name;
  uint64_t num_variables;
  uint64_t refused; // the size of the request the limit refuses
  uint64_t reports; // made before it
  bool first;       // it is the call's first request
};

class LimitedAddressSpace : public ::testing::TestWithParam<LimitedCase> {};

// Whichever request the limit refuses, the call ends holding nothing. When
// it is the first (the all-false report's n bytes), the error value's object
// (two words and the message) is the only other request: the total keeps
// both, and the peak, sampled before each, never saw the refused bytes.
TEST_P(LimitedAddressSpace, RefusedRequestFaultsAndTheHostLivesOn) {
#ifdef ZELK_TEST_UNDER_ASAN
  GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space when it starts, so no "
                  "limit below that can be set; the refusing allocator covers the path here";
#endif
  if (zelk::test::kEmulated) {
    GTEST_SKIP() << "user-mode qemu accepts an address-space limit but does not apply it";
  }
  const PluginLibrary plugin = PluginLibrary::open(ZELK_PLUGIN_PATH);
  const LimitedCase& c = GetParam();
  testing::internal::CaptureStderr();
  const LimitedCall seen = run_in_child(plugin, c.num_variables);
  const std::string faults = testing::internal::GetCapturedStderr();
  if (!seen.limited) {
    GTEST_SKIP() << "this platform ignores an address-space limit";
  }
  EXPECT_TRUE(seen.panicked);
  EXPECT_EQ(seen.reports, c.reports);
  EXPECT_NE(faults.find(kRefusal + (" " + std::to_string(c.refused)) + " bytes"), std::string::npos)
      << faults;
  EXPECT_EQ(seen.held, 0) << "the refused request and what was counted ahead of it are given back";
  if (c.first) {
    EXPECT_EQ(seen.requested, c.refused + 16 + std::strlen(kPanic));
    EXPECT_EQ(seen.peak, 0);
  } else {
    EXPECT_GT(seen.requested, c.refused) << "the total keeps the attempt";
  }
}

// 5 * 10^8 variables: the report and the assignment fit, the occurrence
// lists' bounds (2n + 1 four-byte words) do not, after their two arrays of
// list records (24n bytes each) were counted.
INSTANTIATE_TEST_SUITE_P(
    NumVariables, LimitedAddressSpace,
    ::testing::Values(LimitedCase{"report_2_40", uint64_t{1} << 40, uint64_t{1} << 40, 0, true},
                      LimitedCase{"report_2_62", uint64_t{1} << 62, uint64_t{1} << 62, 0, true},
                      LimitedCase{"report_int64_max", INT64_MAX, INT64_MAX, 0, true},
                      LimitedCase{"occurrence_bounds", 500000000, 4000000004, 1, false}),
    [](const testing::TestParamInfo<LimitedCase>& info) { return std::string(info.param.name); });

// ---- An allocator that refuses chosen requests -----------------------------

// The test build's hooks (tests/plugins/refusing_allocator.cpp).
class RefusingPlugin {
public:
  RefusingPlugin() : plugin_(PluginLibrary::open(ZELK_REFUSING_PLUGIN_PATH)) {
    handle_ = dlopen(ZELK_REFUSING_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    refuse_ =
        reinterpret_cast<void (*)(uint64_t, uint64_t)>(dlsym(handle_, "zelk_test_refuse_requests"));
    requests_ = reinterpret_cast<uint64_t (*)()>(dlsym(handle_, "zelk_test_requests_made"));
  }
  RefusingPlugin(const RefusingPlugin&) = delete;
  RefusingPlugin& operator=(const RefusingPlugin&) = delete;
  ~RefusingPlugin() { dlclose(handle_); }

  bool loaded() const { return refuse_ && requests_; }
  const PluginLibrary& library() const { return plugin_; }
  // Refuses requests first .. first + count - 1 of what follows; 0 none.
  void refuse(uint64_t first, uint64_t count) const { refuse_(first, count); }
  uint64_t requests() const { return requests_(); }

private:
  PluginLibrary plugin_;
  void* handle_ = nullptr;
  void (*refuse_)(uint64_t, uint64_t) = nullptr;
  uint64_t (*requests_)() = nullptr;
};

// A call that makes requests on every path of a call: a text whose reading
// builds escaped texts, nested values, a repeated key and keys out of order,
// then a search that reports a solution.
const char kText[] = R"({"b":[1,{"y":"\u00e9t\u00e9","x":null}],"a":"\n","b":true})";

ChallengeData solvable_challenge() {
  ChallengeData data;
  data.num_variables = 3;
  data.clauses = {{1, 2}, {-1, 3}, {2, -3}, {1, -2, 3}};
  return data;
}

struct CallSeen {
  zelk::test::RawOutcome outcome;
  int64_t held; // __curr_memory_usage less its value before
  std::string faults;
};

CallSeen call(const RefusingPlugin& plugin, const ChallengeData& data) {
  auto* buffer = static_cast<uint8_t*>(std::malloc(sizeof kText - 1));
  std::memcpy(buffer, kText, sizeof kText - 1);
  const ChallengeRecord record(data);
  plugin.library().set_fuel(int64_t{1} << 60);
  const int64_t before = plugin.library().read_globals().current_memory;
  testing::internal::CaptureStderr();
  CallSeen seen{zelk::test::call_raw(plugin.library(), *record.get(),
                                     {sizeof kText - 1, buffer, sizeof kText - 1}),
                0,
                {}};
  seen.faults = testing::internal::GetCapturedStderr();
  // The plug-in released the text buffer, which it never counted.
  seen.held = plugin.library().read_globals().current_memory - before +
              static_cast<int64_t>(sizeof kText - 1);
  return seen;
}

struct Refusal {
  const char* name;
  uint64_t count; // requests refused from the chosen one on
};

class RefusedRequests : public ::testing::TestWithParam<Refusal> {};

// Every request of the call is refused in turn: alone (a passing shortage),
// and with every request after it (storage gone for good, the error value's
// own included). Each call panics and ends holding nothing.
TEST_P(RefusedRequests, EachOneEndsTheCallInThePanicValue) {
  const RefusingPlugin plugin;
  ASSERT_TRUE(plugin.loaded()) << dlerror();
  const ChallengeData data = solvable_challenge();

  plugin.refuse(0, 0);
  const CallSeen whole = call(plugin, data);
  ASSERT_FALSE(whole.outcome.error.has_value()) << whole.faults;
  ASSERT_EQ(whole.outcome.reports.size(), 2u);
  EXPECT_EQ(whole.held, 0);
  const uint64_t requests = plugin.requests();
  ASSERT_GT(requests, 10u) << "the call should request storage on many paths";

  for (uint64_t k = 1; k <= requests; ++k) {
    SCOPED_TRACE("request " + std::to_string(k) + " of " + std::to_string(requests));
    plugin.refuse(k, GetParam().count);
    const CallSeen seen = call(plugin, data);
    EXPECT_EQ(seen.outcome.error.value_or("no error"), kPanic);
    EXPECT_NE(seen.faults.find(kRefusal), std::string::npos) << seen.faults;
    EXPECT_LE(seen.outcome.reports.size(), 1u) << "nothing after the refusal is reported";
    EXPECT_EQ(seen.held, 0) << "everything obtained is released, the refused bytes given back";
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, RefusedRequests,
                         ::testing::Values(Refusal{"only_that_request", 1},
                                           Refusal{"that_request_and_all_later", UINT64_MAX}),
                         [](const testing::TestParamInfo<Refusal>& info) {
                           return std::string(info.param.name);
                         });

} // namespace
