// CallHeap: where one solve call's small blocks live. The counting allocator
// still counts every request and release where it is made; only the storage
// behind a small request changes hands: it is cut from large blocks obtained
// from the C library, kept in per-size free lists while released, and all of
// it goes back to the C library at once when the call ends. A flip's
// short-lived list then costs a free-list pop and push instead of a malloc
// and a free, the formula's many small blocks carry no per-block header, and
// the teardown frees a few large blocks instead of millions of small ones.
//
// The heap serves its thread while a CallHeapScope is alive (a solve call),
// and nothing else: requests made outside any scope, of more than kLargest
// bytes or of an alignment above 16 go to the C library as before. Since
// every release passes the size of its block, the size alone tells which of
// the two a block came from; a block requested inside a scope is released
// inside it, which a call guarantees (it releases what it built before it
// returns, and unwinding releases it before the scope ends).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace zelk::support {

class CallHeap {
public:
  static constexpr size_t kLargest = 4096;
  static constexpr size_t kAlignment = 16;

  CallHeap() = default;
  CallHeap(const CallHeap&) = delete;
  CallHeap& operator=(const CallHeap&) = delete;
  ~CallHeap() {
    while (chunks_ != nullptr) {
      Chunk* next = chunks_->next;
      std::free(chunks_);
      chunks_ = next;
    }
  }

  [[gnu::always_inline]] static bool serves(size_t size, size_t alignment) {
    return size <= kLargest && alignment <= kAlignment;
  }

  // Size classes of 16, 32, 64, ... 4096 bytes: the growable arrays double,
  // so their blocks fill their classes.
  [[gnu::always_inline]] static unsigned size_class(size_t size) {
    return size <= kAlignment ? 0 : 64 - __builtin_clzll(size - 1) - 4;
  }

  // A released block of the class if there is one, else the next bytes of
  // the current chunk: both inline, since building a formula takes a fresh
  // block per clause and every call of ours ends in a commit. Null only when
  // a new chunk is refused: the caller knows what the request counted.
  [[gnu::always_inline]] void* take(size_t size) {
    const unsigned index = size_class(size);
    FreeBlock* block = free_[index];
    if (block != nullptr) [[likely]] {
      free_[index] = block->next;
      return block;
    }
    const size_t bytes = kAlignment << index;
    if (static_cast<size_t>(end_ - cursor_) >= bytes) [[likely]] {
      void* fresh = cursor_;
      __builtin_assume(fresh != nullptr); // room in a chunk: so no refusal to test for
      cursor_ += bytes;
      return fresh;
    }
    return carve_from_new_chunk(bytes);
  }

  [[gnu::always_inline]] void give(void* block, size_t size) {
    const unsigned index = size_class(size);
    auto* freed = static_cast<FreeBlock*>(block);
    freed->next = free_[index];
    free_[index] = freed;
  }

private:
  static constexpr unsigned kClasses = 9;
  static constexpr size_t kChunkBytes = size_t{1} << 20;

  struct FreeBlock {
    FreeBlock* next;
  };
  struct alignas(kAlignment) Chunk {
    Chunk* next;
  };

  // Starts a new chunk and cuts the block from it: once per chunk. Null
  // when the C library refuses the chunk.
  __attribute__((noinline)) void* carve_from_new_chunk(size_t bytes) {
    auto* chunk = static_cast<Chunk*>(std::malloc(kChunkBytes));
    if (chunk == nullptr) [[unlikely]] {
      return nullptr;
    }
    chunk->next = chunks_;
    chunks_ = chunk;
    cursor_ = reinterpret_cast<char*>(chunk + 1);
    end_ = reinterpret_cast<char*>(chunk) + kChunkBytes;
    void* block = cursor_;
    cursor_ += bytes;
    return block;
  }

  FreeBlock* free_[kClasses] = {};
  char* cursor_ = nullptr;
  char* end_ = nullptr;
  Chunk* chunks_ = nullptr;
};

namespace detail {
// The heap that serves this thread's requests now, if any.
constinit inline thread_local CallHeap* current_heap = nullptr;
} // namespace detail

// Makes `heap` serve this thread's small requests until the scope ends.
class CallHeapScope {
public:
  explicit CallHeapScope(CallHeap* heap) : previous_(detail::current_heap) {
    detail::current_heap = heap;
  }
  CallHeapScope(const CallHeapScope&) = delete;
  CallHeapScope& operator=(const CallHeapScope&) = delete;
  ~CallHeapScope() { detail::current_heap = previous_; }

private:
  CallHeap* previous_;
};

} // namespace zelk::support
