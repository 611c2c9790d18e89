/*
 * Turns the raw bytes of an input into text, choosing a decompressor by the leading bytes. The
 * three decompressors share one pattern: grow the output by a chunk, let the library fill it, then
 * trim it to what was written, until the last concatenated stream ends. Each has to tell input
 * that stops early from a full output buffer, as both can leave the library waiting. The result is
 * checked for NUL bytes whether or not it was compressed.
 */
#include "compressed_input.h"

#include "input_error.h"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <string_view>

namespace zelk::host {
namespace {

enum class Format { kPlain, kGzip, kXz, kBzip2, kZstd, kZip };

struct Magic {
  Format format;
  std::string_view bytes;
  const char* name;
};

// Lengths are given where the bytes hold a NUL, which would otherwise cut the view short. The xz
// literal is split because the 7 is a hex digit and would join the escape before it.
constexpr Magic kMagics[] = {
    {Format::kGzip, std::string_view("\x1f\x8b", 2), "gzip"},
    {Format::kXz,
     std::string_view("\xfd"
                      "7zXZ\0",
                      6),
     "xz"},
    {Format::kBzip2, "BZh", "bzip2"},
    {Format::kZstd, "\x28\xb5\x2f\xfd", "zstd"},
    {Format::kZip, std::string_view("PK\x03\x04", 4), "zip"},
};

// substr clamps to the input's length, so an input shorter than a magic does not match it.
const Magic* magic_of(std::string_view bytes) {
  for (const Magic& magic : kMagics) {
    if (bytes.substr(0, magic.bytes.size()) == magic.bytes) {
      return &magic;
    }
  }
  return nullptr;
}

constexpr size_t kChunk = 1 << 16;

[[noreturn]] void corrupt(const std::string& name, const char* format, const std::string& why) {
  throw InputError(name, 0, std::string("corrupt or truncated ") + format + " data (" + why + ")");
}

// Ends a decompressor's stream however the function that began it leaves.
template <class Stream, class End>
class StreamEnd {
public:
  // Make one only after the library's init call has succeeded, and declare it after the stream it
  // refers to, so that it is destroyed first.
  StreamEnd(Stream& stream, End end) : stream_(stream), end_(end) {}
  StreamEnd(const StreamEnd&) = delete;
  StreamEnd& operator=(const StreamEnd&) = delete;
  ~StreamEnd() { end_(&stream_); }

private:
  Stream& stream_;
  End end_;
};

// Every gzip member in turn: `gzip -c a b` writes two.
std::string gunzip(std::string_view bytes, const std::string& name) {
  z_stream stream{};
  // 15 + 16: the largest window, gzip framing only.
  if (inflateInit2(&stream, 15 + 16) != Z_OK) {
    throw std::bad_alloc();
  }
  const StreamEnd end(stream, inflateEnd);
  std::string out;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  // avail_in is a 32-bit count, so larger inputs are fed in pieces; `fed` is how much has been
  // handed over so far.
  stream.avail_in = static_cast<uInt>(std::min<size_t>(bytes.size(), UINT32_MAX));
  size_t fed = stream.avail_in;
  int status = Z_OK;
  while (true) {
    const size_t had = out.size();
    out.resize(had + kChunk);
    stream.next_out = reinterpret_cast<Bytef*>(out.data() + had);
    stream.avail_out = kChunk;
    status = inflate(&stream, Z_NO_FLUSH);
    out.resize(had + kChunk - stream.avail_out);
    // Refilled before the status is looked at, so that an empty avail_in below means the whole
    // input is used up.
    if (stream.avail_in == 0 && fed < bytes.size()) {
      const size_t more = std::min<size_t>(bytes.size() - fed, UINT32_MAX);
      stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + fed));
      stream.avail_in = static_cast<uInt>(more);
      fed += more;
    }
    if (status == Z_STREAM_END) {
      if (stream.avail_in == 0) {
        break;
      }
      // The reset keeps next_in and avail_in, so decoding goes on at the next byte. Trailing bytes
      // that are no gzip member therefore end in an error.
      inflateReset(&stream); // another member follows
      continue;
    }
    if (status == Z_BUF_ERROR && stream.avail_in == 0) {
      status = Z_DATA_ERROR; // the input ended inside a member
    }
    if (status != Z_OK && status != Z_BUF_ERROR) {
      corrupt(name, "gzip", stream.msg != nullptr ? stream.msg : "ends early");
    }
  }
  return out;
}

// Gives the wording for a failed status, except that running out of memory is thrown as bad_alloc,
// since the data is not at fault.
const char* xz_problem(lzma_ret status) {
  switch (status) {
  case LZMA_BUF_ERROR:
    return "ends early";
  case LZMA_FORMAT_ERROR:
    return "not an xz stream";
  case LZMA_OPTIONS_ERROR:
    return "options this library does not support";
  case LZMA_MEM_ERROR:
    throw std::bad_alloc();
  default:
    return "damaged";
  }
}

std::string unxz(std::string_view bytes, const std::string& name) {
  lzma_stream stream = LZMA_STREAM_INIT;
  // UINT64_MAX sets no memory limit for the decoder. LZMA_CONCATENATED makes it go on to further
  // streams instead of stopping after the first.
  if (lzma_stream_decoder(&stream, UINT64_MAX, LZMA_CONCATENATED) != LZMA_OK) {
    throw std::bad_alloc();
  }
  const StreamEnd end(stream, lzma_end);
  std::string out;
  stream.next_in = reinterpret_cast<const uint8_t*>(bytes.data());
  stream.avail_in = bytes.size();
  lzma_ret status = LZMA_OK;
  while (status == LZMA_OK) {
    const size_t had = out.size();
    out.resize(had + kChunk);
    stream.next_out = reinterpret_cast<uint8_t*>(out.data() + had);
    stream.avail_out = kChunk;
    // With LZMA_CONCATENATED the end is reported only after LZMA_FINISH says no more input will
    // come; with LZMA_RUN alone the loop would not reach LZMA_STREAM_END.
    status = lzma_code(&stream, stream.avail_in == 0 ? LZMA_FINISH : LZMA_RUN);
    out.resize(had + kChunk - stream.avail_out);
  }
  if (status != LZMA_STREAM_END) {
    corrupt(name, "xz", xz_problem(status));
  }
  return out;
}

// Every bzip2 stream in turn, as bzip2 itself reads concatenated files.
std::string bunzip2(std::string_view bytes, const std::string& name) {
  std::string out;
  size_t at = 0;
  // Each pass decodes one stream with a fresh decompressor, and `at` carries the input position
  // from one to the next.
  while (at < bytes.size()) {
    bz_stream stream{};
    if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK) {
      throw std::bad_alloc();
    }
    const StreamEnd end(stream, BZ2_bzDecompressEnd);
    int status = BZ_OK;
    while (status == BZ_OK) {
      const size_t in = std::min<size_t>(bytes.size() - at, UINT32_MAX);
      stream.next_in = const_cast<char*>(bytes.data() + at);
      stream.avail_in = static_cast<unsigned>(in);
      const size_t had = out.size();
      out.resize(had + kChunk);
      stream.next_out = out.data() + had;
      stream.avail_out = kChunk;
      status = BZ2_bzDecompress(&stream);
      out.resize(had + kChunk - stream.avail_out);
      at += in - stream.avail_in;
      // BZ2_bzDecompress returns BZ_OK even when the input has run out. Space left in the output
      // shows that nothing more is pending, so the stream was cut short; a full buffer earns
      // another round.
      if (status == BZ_OK && at == bytes.size() && stream.avail_out != 0) {
        status = BZ_UNEXPECTED_EOF;
      }
    }
    if (status != BZ_STREAM_END) {
      corrupt(name, "bzip2", status == BZ_UNEXPECTED_EOF ? "ends early" : "damaged");
    }
  }
  return out;
}

std::string decompress(const Magic& magic, std::string_view bytes, const std::string& name) {
  const std::string kind = std::string(magic.name) + " data";
  switch (magic.format) {
  case Format::kGzip:
  case Format::kXz:
  case Format::kBzip2:
    break;
  default:
    throw InputError(name, 0, kind + ", which zelk does not read: decompress it first");
  }
  if (magic.format == Format::kGzip) {
    return gunzip(bytes, name);
  }
  return magic.format == Format::kXz ? unxz(bytes, name) : bunzip2(bytes, name);
}

// Text has no NUL bytes; binary data nearly always has some near its start.
// Text with other stray bytes goes on to the reader, which quotes them.
bool looks_binary(std::string_view bytes) {
  return bytes.substr(0, 4096).find('\0') != std::string_view::npos;
}

} // namespace

std::string input_text(std::string bytes, const std::string& name) {
  if (const Magic* magic = magic_of(bytes)) {
    // Only one layer is removed: the result is not matched against the magics again.
    bytes = decompress(*magic, bytes, name);
  }
  if (looks_binary(bytes)) {
    throw InputError(name, 0,
                     "binary data: neither DIMACS CNF text nor gzip, xz or bzip2 compressed");
  }
  return bytes;
}

} // namespace zelk::host
