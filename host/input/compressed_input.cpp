/*
 * Turns raw input into text. Head reads ahead just enough to recognise a format, and the InputText
 * constructor then picks a decoder or leaves the bytes as they are. Data is pulled on demand:
 * InputText::read asks the decoder, which refills its Compressed buffer from Head, which hands out
 * its kept bytes before going back to the raw source. A decoder works on until it has some text or
 * the input has ended, because a count of 0 means the end. The binary and size checks come last,
 * so they see decompressed text.
 */
#include "compressed_input.h"

#include "input_error.h"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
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

// Lengths are given where a NUL belongs to the magic, since a plain literal would stop at it. The
// xz literal is split because the '7' would otherwise be read as part of the hex escape.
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
// Must equal the length of the longest entry above, now that of xz: Head reads no further ahead,
// so a longer magic could not match.
constexpr size_t kLongestMagic = 6;

const Magic* magic_of(std::string_view bytes) {
  for (const Magic& magic : kMagics) {
    // substr shortens itself on a short input, so one that ends inside a magic does not match and
    // counts as plain.
    if (bytes.substr(0, magic.bytes.size()) == magic.bytes) {
      return &magic;
    }
  }
  return nullptr;
}

// Text has no NUL bytes; binary data nearly always has some near its start.
// Text with other stray bytes goes on to the reader, which quotes them.
constexpr uint64_t kBinaryWindow = 4096;

} // namespace

// The first bytes of the raw input, read ahead to recognise its format and
// handed out again before the rest.
class InputText::Head final : public ByteSource {
public:
  explicit Head(ByteSource& raw) : raw_(raw) {
    // A source may return fewer bytes than asked for, so this repeats until the magic's length is
    // reached or the input ends.
    while (kept_.size() < kLongestMagic) {
      char buffer[kLongestMagic];
      const size_t got = raw_.read(buffer, kLongestMagic - kept_.size());
      if (got == 0) {
        break;
      }
      kept_.append(buffer, got);
    }
  }

  std::string_view bytes() const { return kept_; }

  size_t read(char* into, size_t most) override {
    if (given_ < kept_.size()) {
      const size_t count = std::min(most, kept_.size() - given_);
      std::memcpy(into, kept_.data() + given_, count);
      given_ += count;
      return count;
    }
    return raw_.read(into, most);
  }

private:
  ByteSource& raw_;
  std::string kept_;
  size_t given_ = 0;
};

namespace {

constexpr size_t kChunk = 1 << 16;

// A decompressor's input side: a buffer refilled from the compressed bytes.
class Compressed {
public:
  explicit Compressed(ByteSource& in, const std::string& name) : in_(in), name_(name) {}

  // Refills when the decompressor has taken everything; false at the end.
  bool refill_if_empty(size_t left) {
    // The result is false both while bytes are left and at the end; decoders tell the two apart
    // with ended(). Once ended_ is set the source is not read again.
    if (left == 0 && !ended_) {
      size_ = in_.read(buffer_, sizeof buffer_);
      ended_ = size_ == 0;
      return size_ != 0;
    }
    return false;
  }
  char* data() { return buffer_; }
  size_t size() const { return size_; }
  bool ended() const { return ended_; }

  [[noreturn]] void corrupt(const char* format, const std::string& why) const {
    throw InputError(name_, 0,
                     std::string("corrupt or truncated ") + format + " data (" + why + ")");
  }

private:
  ByteSource& in_;
  const std::string& name_;
  char buffer_[kChunk];
  size_t size_ = 0;
  bool ended_ = false;
};

// Every gzip member in turn: `gzip -c a b` writes two.
class GzipText final : public ByteSource {
public:
  GzipText(ByteSource& in, const std::string& name) : in_(in, name) {
    // 15 + 16: the largest window, gzip framing only.
    if (inflateInit2(&stream_, 15 + 16) != Z_OK) {
      throw std::bad_alloc();
    }
  }
  GzipText(const GzipText&) = delete;
  GzipText& operator=(const GzipText&) = delete;
  ~GzipText() override { inflateEnd(&stream_); }

  size_t read(char* into, size_t most) override {
    const uInt room = static_cast<uInt>(std::min<size_t>(most, UINT_MAX));
    stream_.next_out = reinterpret_cast<Bytef*>(into);
    stream_.avail_out = room;
    // Input such as a member's header yields no text, and returning 0 for it would look like the
    // end. The loop needs `most` to be at least 1, as ByteSource demands.
    while (stream_.avail_out == room) {
      if (in_.refill_if_empty(stream_.avail_in)) {
        stream_.next_in = reinterpret_cast<Bytef*>(in_.data());
        stream_.avail_in = static_cast<uInt>(in_.size());
      }
      if (stream_.avail_in == 0 && in_.ended()) {
        // Running out of input is a proper end only after a complete member; anywhere else the
        // data was cut off.
        if (between_members_) {
          return 0;
        }
        in_.corrupt("gzip", "ends early");
      }
      if (between_members_) {
        // The reset waits until more input is known to exist; done at the end of a member, it
        // would make the last one look cut off.
        inflateReset(&stream_); // another member follows
        between_members_ = false;
      }
      const int status = inflate(&stream_, Z_NO_FLUSH);
      if (status == Z_STREAM_END) {
        between_members_ = true;
      } else if (status != Z_OK && status != Z_BUF_ERROR) {
        in_.corrupt("gzip", stream_.msg != nullptr ? stream_.msg : "damaged");
      }
    }
    return room - stream_.avail_out;
  }

private:
  Compressed in_;
  z_stream stream_{};
  bool between_members_ = false;
};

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

class XzText final : public ByteSource {
public:
  XzText(ByteSource& in, const std::string& name) : in_(in, name) {
    // UINT64_MAX sets no memory limit in the decoder, and LZMA_CONCATENATED reads several streams
    // as one text.
    if (lzma_stream_decoder(&stream_, UINT64_MAX, LZMA_CONCATENATED) != LZMA_OK) {
      throw std::bad_alloc();
    }
  }
  XzText(const XzText&) = delete;
  XzText& operator=(const XzText&) = delete;
  ~XzText() override { lzma_end(&stream_); }

  size_t read(char* into, size_t most) override {
    stream_.next_out = reinterpret_cast<uint8_t*>(into);
    stream_.avail_out = most;
    while (stream_.avail_out == most && !ended_) {
      if (in_.refill_if_empty(stream_.avail_in)) {
        stream_.next_in = reinterpret_cast<const uint8_t*>(in_.data());
        stream_.avail_in = in_.size();
      }
      // With LZMA_CONCATENATED the decoder reports the end of the stream only under LZMA_FINISH.
      // On truncated data, repeated calls without progress give LZMA_BUF_ERROR, the "ends early"
      // case.
      const lzma_ret status = lzma_code(&stream_, in_.ended() ? LZMA_FINISH : LZMA_RUN);
      if (status == LZMA_STREAM_END) {
        ended_ = true;
      } else if (status != LZMA_OK) {
        in_.corrupt("xz", xz_problem(status));
      }
    }
    return most - stream_.avail_out;
  }

private:
  Compressed in_;
  lzma_stream stream_ = LZMA_STREAM_INIT;
  bool ended_ = false;
};

// Every bzip2 stream in turn, as bzip2 itself reads concatenated files.
class Bzip2Text final : public ByteSource {
public:
  Bzip2Text(ByteSource& in, const std::string& name) : in_(in, name) { begin(); }
  Bzip2Text(const Bzip2Text&) = delete;
  Bzip2Text& operator=(const Bzip2Text&) = delete;
  ~Bzip2Text() override { end(); }

  size_t read(char* into, size_t most) override {
    const unsigned room = static_cast<unsigned>(std::min<size_t>(most, UINT_MAX));
    stream_.next_out = into;
    stream_.avail_out = room;
    while (stream_.avail_out == room) {
      if (in_.refill_if_empty(stream_.avail_in)) {
        stream_.next_in = in_.data();
        stream_.avail_in = static_cast<unsigned>(in_.size());
      }
      if (!live_) {
        if (stream_.avail_in == 0) {
          return 0; // the input ended between streams
        }
        // Begun only now that input is known to follow, so the end of the file after a whole
        // stream is not taken for truncation.
        begin();
      }
      const int status = BZ2_bzDecompress(&stream_);
      if (status == BZ_STREAM_END) {
        end();
      } else if (status != BZ_OK) {
        in_.corrupt("bzip2", "damaged");
      } else if (stream_.avail_in == 0 && in_.ended() && stream_.avail_out == room) {
        // libbz2 returns BZ_OK even when starved of input, so truncation shows only as no input
        // left, none to come and no text produced by this call.
        in_.corrupt("bzip2", "ends early");
      }
    }
    return room - stream_.avail_out;
  }

private:
  // A new stream keeps whatever input and room for output the last one
  // left: initialising touches neither.
  void begin() {
    if (BZ2_bzDecompressInit(&stream_, 0, 0) != BZ_OK) {
      throw std::bad_alloc();
    }
    live_ = true;
  }
  void end() {
    // The end of a stream and the destructor both come here; live_ keeps the library's state from
    // being released twice.
    if (live_) {
      BZ2_bzDecompressEnd(&stream_);
      live_ = false;
    }
  }

  Compressed in_;
  bz_stream stream_{};
  bool live_ = false;
};

std::unique_ptr<ByteSource> decoder_for(const Magic& magic, ByteSource& in,
                                        const std::string& name) {
  const std::string kind = std::string(magic.name) + " data";
  switch (magic.format) {
  case Format::kGzip:
  case Format::kXz:
  case Format::kBzip2:
    break;
  // Formats that are recognised but not decoded, zstd and zip, are refused by name here instead of
  // being passed on as binary text.
  default:
    throw InputError(name, 0, kind + ", which zelk does not read: decompress it first");
  }
  if (magic.format == Format::kGzip) {
    return std::make_unique<GzipText>(in, name);
  }
  if (magic.format == Format::kXz) {
    return std::make_unique<XzText>(in, name);
  }
  return std::make_unique<Bzip2Text>(in, name);
}

} // namespace

std::string past_limit(uint64_t limit) {
  return "more than " + std::to_string(limit) +
         " bytes of text, the limit on an input (--max-input raises it)";
}

InputText::InputText(ByteSource& raw, std::string name, uint64_t limit)
    : head_(std::make_unique<Head>(raw)), name_(std::move(name)), limit_(limit) {
  if (const Magic* magic = magic_of(head_->bytes())) {
    // The decoder keeps references to both arguments, so it gets the members and not the
    // parameters, which end with the constructor.
    decoder_ = decoder_for(*magic, *head_, name_);
  }
}

// Defined here, where Head is a complete type, as unique_ptr needs to delete it.
InputText::~InputText() = default;

size_t InputText::read(char* into, size_t most) {
  ByteSource& source = decoder_ ? *decoder_ : *head_;
  const size_t got = source.read(into, most);
  if (produced_ < kBinaryWindow) {
    // Only the part of this piece inside the window is searched: with 4000 bytes already produced
    // and 1000 read, the first 96.
    const size_t window = static_cast<size_t>(std::min<uint64_t>(got, kBinaryWindow - produced_));
    if (std::memchr(into, '\0', window) != nullptr) {
      throw InputError(name_, 0, "binary data: not text, nor gzip, xz or bzip2 compressed text");
    }
  }
  produced_ += got;
  // Counting output stops a small file that expands hugely. Text of exactly limit_ bytes passes.
  if (produced_ > limit_) {
    throw InputError(name_, 0, past_limit(limit_));
  }
  return got;
}

} // namespace zelk::host
