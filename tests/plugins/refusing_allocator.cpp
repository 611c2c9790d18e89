// The product's own sources, linked with the C allocator's entry points
// wrapped (--wrap), so that a test can make the platform allocator refuse
// chosen storage requests and watch the plug-in's failure path. Nothing of
// this is in the product: its exports are checked to be only its ABI.
//
// Requests are numbered from 1 after each zelk_test_refuse_requests; those
// from `first` on, `count` of them, get a null answer. Releases always pass.
// One caller at a time.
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
};

Refusals refusals;

bool refuse_this_request() {
  const uint64_t number = ++refusals.requests;
  return refusals.first != 0 && number >= refusals.first &&
         number - refusals.first < refusals.count;
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) void zelk_test_refuse_requests(uint64_t first,
                                                                      uint64_t count) {
  refusals = Refusals{first, count, 0};
}

__attribute__((visibility("default"))) uint64_t zelk_test_requests_made() {
  return refusals.requests;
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
  __real_free(block);
}
}
