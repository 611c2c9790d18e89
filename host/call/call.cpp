/*
 * Makes one call into a plug-in and hands what happens to an observer. call_observed sets the
 * fuel, reads the globals and runs entry_point, which reaches the observer through record_solution
 * and the Recorder passed as context. call_plugin is the same call with an observer that copies
 * each report into the outcome. Error values cross the boundary as pointers to objects that begin
 * with their own table, so either side's errors are read and released the same way.
 */
#include "call.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace zelk::host {
namespace {

// The table pointer must stay the first member: error_message and release_error find it by reading
// this address as a zelk_error_object.
struct HostError {
  const zelk_error_ops* ops;
  std::string message;
};

void release_host_error(void* error) {
  delete static_cast<HostError*>(error);
}

// The text points into the error's own string, so it must be copied before the error is released.
size_t host_error_message(const void* error, const uint8_t** text) {
  const auto* host_error = static_cast<const HostError*>(error);
  *text = reinterpret_cast<const uint8_t*>(host_error->message.data());
  return host_error->message.size();
}

constexpr zelk_error_ops kHostErrorOps = {release_host_error, host_error_message};

// The callback's context: where each report goes, and what to answer.
struct Recorder {
  CallObserver* observer;
  bool returns_error;
};

zelk_error_value record_solution(void* context, const zelk_solution* solution) {
  auto* recorder = static_cast<Recorder*>(context);
  const zelk_assignment& assignment = solution->assignment;
  // With capacity 0 the data pointer is a placeholder and must not be read.
  const size_t length = assignment.capacity == 0 ? 0 : assignment.length;
  recorder->observer->reported(length == 0 ? nullptr : assignment.data, length);
  // Each refusal allocates a new error, which the receiver must release through its table; 0 means
  // accepted.
  return recorder->returns_error ? make_host_error("solution refused by the host") : 0;
}

class CollectingObserver final : public CallObserver {
public:
  explicit CollectingObserver(std::vector<std::vector<uint8_t>>& reports) : reports_(reports) {}
  void started(const Globals&) override {}
  void reported(const uint8_t* assignment, size_t length) override {
    reports_.emplace_back(assignment, assignment + length);
  }

private:
  std::vector<std::vector<uint8_t>>& reports_;
};

} // namespace

zelk_error_value make_host_error(const std::string& message) {
  return reinterpret_cast<zelk_error_value>(new HostError{&kHostErrorOps, message});
}

std::string error_message(zelk_error_value value) {
  const auto* object = reinterpret_cast<const zelk_error_object*>(value);
  const uint8_t* text = nullptr;
  const size_t length = object->ops->message(object, &text);
  return std::string(reinterpret_cast<const char*>(text), length);
}

void release_error(zelk_error_value value) {
  if (value != 0) {
    auto* object = reinterpret_cast<zelk_error_object*>(value);
    object->ops->release(object);
  }
}

// The first and last fields tell the cases apart: "ab" gives {2, buffer, 2}, an empty string {0,
// 1, 0}, and no text ZELK_NO_TEXT with length 0. Only the first case allocates, so address 1 must
// be neither read nor freed.
zelk_optional_text make_text(const std::optional<std::string>& text) {
  if (!text) {
    return zelk_optional_text{ZELK_NO_TEXT, reinterpret_cast<uint8_t*>(1), 0};
  }
  if (text->empty()) {
    return zelk_optional_text{0, reinterpret_cast<uint8_t*>(1), 0};
  }
  auto* buffer = static_cast<uint8_t*>(std::malloc(text->size()));
  if (buffer == nullptr) {
    throw std::bad_alloc();
  }
  std::memcpy(buffer, text->data(), text->size());
  return zelk_optional_text{text->size(), buffer, text->size()};
}

CallEnd call_observed(const PluginLibrary& plugin, const zelk_challenge& challenge,
                      const CallOptions& options, CallObserver& observer) {
  CallEnd end;
  Recorder recorder{&observer, options.callback_returns_error};
  const void* table[ZELK_CALLBACK_TABLE_WORDS] = {};
  table[ZELK_SAVE_SOLUTION_SLOT] = reinterpret_cast<const void*>(&record_solution);
  zelk_optional_text text = make_text(options.hyperparameters);

  // Set before the globals are read, so that end.before shows the new budget.
  plugin.set_fuel(options.fuel);
  end.before = plugin.read_globals();
  observer.started(end.before);
  // Cleared after the observer has run, since its own work may set errno.
  errno = 0;
  const zelk_error_value result = plugin.entry_point(&challenge, &recorder, table, &text);
  // Read at once, before the error's functions can change errno.
  end.out_of_memory = errno == ENOMEM;
  if (result != 0) {
    end.error = error_message(result);
    release_error(result);
  }
  // Read after the error value is released, so a call that leaks nothing
  // leaves the held bytes where they were.
  end.after = plugin.read_globals();
  return end;
}

CallOutcome call_plugin(const PluginLibrary& plugin, const zelk_challenge& challenge,
                        const CallOptions& options) {
  CallOutcome outcome;
  CollectingObserver observer(outcome.reports);
  CallEnd end = call_observed(plugin, challenge, options, observer);
  outcome.error = std::move(end.error);
  outcome.before = end.before;
  outcome.after = end.after;
  return outcome;
}

} // namespace zelk::host
