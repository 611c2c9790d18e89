// The product's own sources, linked with the C allocator's entry points
// wrapped (--wrap), so that a test can make the platform allocator refuse
// chosen storage requests and watch the plug-in's failure path. Nothing of
// this is in the product: its exports are checked to be only its ABI.
//
// Requests are numbered from 1 after each zelk_test_refuse_requests; those
// from `first` on, `count` of them, get a null answer. Releases always pass.
// Every counter update of the plug-in comes right before one of these calls,
// so the change of __curr_memory_usage since the previous call is what the
// counters took for the current one: the refused requests' share of it is
// summed, since those bytes stay counted although they were never obtained.
// One caller at a time.
#include "metering/runtime/runtime.h"

#include <cstddef>
#include <cstdint>

extern "C" {
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* block, size_t size);
void* __real_aligned_alloc(size_t alignment, size_t size);
void __real_free(void* block);
}

namespace {

struct Refusals {
  uint64_t first = 0; // 0: refuse nothing
  uint64_t count = 0;
  uint64_t requests = 0;
  int64_t refused_bytes = 0;
  int64_t last_seen = 0; // __curr_memory_usage at the previous call
};

Refusals refusals;

// What the counters took since the previous call.
int64_t counted_since_last_call() {
  const int64_t now = __atomic_load_n(&__curr_memory_usage, __ATOMIC_RELAXED);
  const int64_t counted = now - refusals.last_seen;
  refusals.last_seen = now;
  return counted;
}

bool refuse_this_request() {
  const int64_t counted = counted_since_last_call();
  const uint64_t number = ++refusals.requests;
  const bool refuse =
      refusals.first != 0 && number >= refusals.first && number - refusals.first < refusals.count;
  if (refuse) {
    refusals.refused_bytes += counted;
  }
  return refuse;
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) void zelk_test_refuse_requests(uint64_t first,
                                                                      uint64_t count) {
  refusals = Refusals{first, count, 0, 0, __atomic_load_n(&__curr_memory_usage, __ATOMIC_RELAXED)};
}

__attribute__((visibility("default"))) uint64_t zelk_test_requests_made() {
  return refusals.requests;
}

__attribute__((visibility("default"))) int64_t zelk_test_refused_bytes() {
  return refusals.refused_bytes;
}

void* __wrap_malloc(size_t size) {
  return refuse_this_request() ? nullptr : __real_malloc(size);
}

void* __wrap_calloc(size_t count, size_t size) {
  return refuse_this_request() ? nullptr : __real_calloc(count, size);
}

void* __wrap_realloc(void* block, size_t size) {
  return refuse_this_request() ? nullptr : __real_realloc(block, size);
}

void* __wrap_aligned_alloc(size_t alignment, size_t size) {
  return refuse_this_request() ? nullptr : __real_aligned_alloc(alignment, size);
}

void __wrap_free(void* block) {
  counted_since_last_call();
  __real_free(block);
}
}
