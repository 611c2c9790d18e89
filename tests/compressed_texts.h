// Texts compressed as benchmark sets ship them (gzip, xz, bzip2), with the
// libraries zelk reads them with, for tests of compressed input.
#pragma once

#include <bzlib.h>
#include <gtest/gtest.h>
#include <lzma.h>
#include <zlib.h>

#include <string>

namespace zelk::test {

inline std::string gzip_of(const std::string& text) {
  z_stream stream{};
  // Window bits 15 ask for the largest window, 32 KiB; the added 16 makes zlib write a gzip header
  // and trailer instead of its own.
  EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // The bound depends on the settings made above, so it comes after the init; with that much room
  // one Z_FINISH call reaches the stream's end.
  std::string out(deflateBound(&stream, text.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

inline std::string xz_of(const std::string& text) {
  std::string out(lzma_stream_buffer_bound(text.size()), '\0');
  // Both the offset to write at and, after success, the end of the output, so it must start at 0.
  size_t written = 0;
  EXPECT_EQ(lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr,
                                    reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                                    reinterpret_cast<uint8_t*>(out.data()), &written, out.size()),
            LZMA_OK);
  out.resize(written);
  return out;
}

inline std::string bzip2_of(const std::string& text) {
  // Room for bzip2's worst case, 1% growth plus 600 bytes: 1000 bytes of text get 1610. The call
  // takes this as capacity and overwrites it with the compressed size.
  auto length = static_cast<unsigned>(text.size() + text.size() / 100 + 600);
  std::string out(length, '\0');
  EXPECT_EQ(BZ2_bzBuffToBuffCompress(out.data(), &length, const_cast<char*>(text.data()),
                                     static_cast<unsigned>(text.size()), 9, 0, 0),
            BZ_OK);
  out.resize(length);
  return out;
}

} // namespace zelk::test
