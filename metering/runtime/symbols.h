// Names of the metering runtime's symbols, spelled once for the runtime and
// for the instrumentation pass that emits references to them.
#pragma once

namespace zelk::metering {

inline constexpr const char kCommitTls[] = "__commit_tls";
inline constexpr const char kCommitTlsInLoop[] = "__commit_tls_in_loop";
inline constexpr const char kCheckFuel[] = "__check_fuel";
inline constexpr const char kStopOutOfFuel[] = "__stop_out_of_fuel";
inline constexpr const char kThreadFuel[] = "__thread_local_fuel_used";
inline constexpr const char kThreadSignature[] = "__thread_local_runtime_signature";

// The profiling flavour's hooks (profile_runtime.h) and the section that
// collects its function table.
inline constexpr const char kProfileEnter[] = "__profile_enter";
inline constexpr const char kProfileExit[] = "__profile_exit";
inline constexpr const char kProfileLanded[] = "__profile_landed";
// The section is an identifier, so the linker defines __start_ and __stop_
// symbols around it.
#define ZELK_PROFILE_FUNCTION_SECTION zelk_profile_functions
#define ZELK_PROFILE_STRINGIFY_(name) #name
#define ZELK_PROFILE_STRINGIFY(name) ZELK_PROFILE_STRINGIFY_(name)
inline constexpr const char kProfileFunctionSection[] =
    ZELK_PROFILE_STRINGIFY(ZELK_PROFILE_FUNCTION_SECTION);

// The signature a freshly loaded plug-in starts from.
inline constexpr unsigned long long kInitialSignature = 0x9E6C63D0676A9A99ULL;
// The budget a freshly loaded plug-in starts with.
inline constexpr long long kInitialFuel = 10000;

} // namespace zelk::metering
