// Inputs read as streams: the DIMACS reader and the decompressing text
// source must give the same challenge, or the same error, however the bytes
// arrive, and must judge an input from what they have read so far, not from
// the whole of it.
#include "compressed_input.h"
#include "dimacs.h"
#include "input_error.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using zelk::host::ByteSource;
using zelk::host::InputError;
using zelk::host::InputText;

// `bytes` handed out at most `step` at a time, as a pipe may.
class Trickle final : public ByteSource {
public:
  Trickle(std::string_view bytes, size_t step) : rest_(bytes), step_(step) {}

  size_t read(char* into, size_t most) override {
    const size_t count = std::min({most, step_, rest_.size()});
    std::memcpy(into, rest_.data(), count);
    rest_.remove_prefix(count);
    return count;
  }

private:
  std::string_view rest_;
  size_t step_;
};

// `head`, then `line` for ever; counts what it handed out.
class Endless final : public ByteSource {
public:
  Endless(std::string head, std::string line) : head_(std::move(head)), line_(std::move(line)) {}

  size_t read(char* into, size_t most) override {
    for (size_t i = 0; i < most; ++i, ++given_) {
      into[i] =
          given_ < head_.size() ? head_[given_] : line_[(given_ - head_.size()) % line_.size()];
    }
    return most;
  }
  uint64_t given() const { return given_; }

private:
  std::string head_;
  std::string line_;
  uint64_t given_ = 0;
};

// The clauses read, or "error: " and the message.
std::string outcome_of(ByteSource& text) {
  try {
    const zelk::host::ChallengeRecord record = zelk::host::read_dimacs(text, "t.cnf");
    const zelk_challenge& challenge = *record.get();
    std::string clauses = std::to_string(challenge.num_variables) + ":";
    for (uint64_t c = 0; c < challenge.clauses.length; ++c) {
      for (uint64_t i = 0; i < challenge.clauses.data[c].length; ++i) {
        clauses += std::to_string(challenge.clauses.data[c].data[i]) + " ";
      }
      clauses += "| ";
    }
    return clauses;
  } catch (const InputError& error) {
    return std::string("error: ") + error.what();
  }
}

TEST(DimacsStream, HowTheBytesArriveChangesNothing) {
  const std::string digits(80, '7');
  struct Case {
    const char* name;
    std::string text;
    std::string outcome;
  };
  const Case cases[] = {
      {"clauses across lines", "c x\np cnf 3 2\n1 -2\n 3 0\n\t-3 0", "3:1 -2 3 | -3 | "},
      {"a header on the last line", "p cnf 2 0", "2:"},
      {"the end marker", "p cnf 1 1\n1 0\n%\n0 junk", "1:1 | "},
      {"a long comment", "c " + digits + digits + "\np cnf 1 0\n", "1:"},
      {"no header", "c only\n\n", "error: t.cnf:2: no 'p cnf VARIABLES CLAUSES' header"},
      {"an open last clause", "p cnf 2 1\n1\n2\n",
       "error: t.cnf:3: the last clause (from line 2) does not end with 0"},
      {"a long number", "p cnf 1 1\n" + digits + " 0\n",
       "error: t.cnf:2: '" + digits.substr(0, 40) + "...' does not fit in 32 bits"},
      {"a long token that is no number", "p cnf 1 1\n" + digits + "x 0\n",
       "error: t.cnf:2: '" + digits.substr(0, 40) + "...' is not an integer"},
      {"a header too long", "p cnf 1 1 1\n", "error: t.cnf:1: malformed header"},
  };
  for (const Case& c : cases) {
    zelk::host::StringSource whole(c.text);
    const std::string expected = outcome_of(whole);
    EXPECT_EQ(expected.substr(0, c.outcome.size()), c.outcome) << c.name;
    for (const size_t step : {1, 2, 3, 5, 64}) {
      Trickle trickle(c.text, step);
      EXPECT_EQ(outcome_of(trickle), expected) << c.name << ", " << step << " bytes at a time";
    }
  }
}

// Nothing after the end marker is read: the reader stops at it.
TEST(DimacsStream, StopsReadingAtTheEndMarker) {
  Endless text("p cnf 1 1\n1 0\n%\n", "endless junk\n");
  EXPECT_EQ(outcome_of(text), "1:1 | ");
}

TEST(InputTextStream, JudgesAnEndlessInputFromWhatItHasRead) {
  constexpr uint64_t kLimit = 1 << 20;
  struct Case {
    const char* name;
    std::string line;
    const char* says;
    uint64_t read_at_most; // of the endless input
  };
  const Case cases[] = {
      {"zeros", std::string(1, '\0'), "endless: binary data", 1 << 16},
      {"text", "c more\n", "endless: more than 1048576 bytes of text", kLimit + (1 << 16)},
  };
  for (const Case& c : cases) {
    Endless raw("", c.line);
    InputText text(raw, "endless", kLimit);
    std::vector<char> buffer(1 << 16);
    try {
      while (text.read(buffer.data(), buffer.size()) != 0) {
      }
      ADD_FAILURE() << c.name << ": an endless input ended";
    } catch (const InputError& error) {
      EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
    }
    EXPECT_LE(raw.given(), c.read_at_most) << c.name;
  }
}

// Gzip data of `text`, `copies` times over, made a block at a time.
std::string gzip_repeated(const std::string& text, int copies) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out;
  char buffer[1 << 16];
  for (int i = 0; i <= copies; ++i) {
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = i < copies ? static_cast<uInt>(text.size()) : 0;
    const int flush = i < copies ? Z_NO_FLUSH : Z_FINISH;
    do {
      stream.next_out = reinterpret_cast<Bytef*>(buffer);
      stream.avail_out = sizeof buffer;
      deflate(&stream, flush);
      out.append(buffer, sizeof buffer - stream.avail_out);
    } while (stream.avail_out == 0);
  }
  deflateEnd(&stream);
  return out;
}

// A bomb is text like any other: decompressed only as far as it is read,
// and refused at the limit, whatever its size once whole.
TEST(InputTextStream, ADecompressionBombStopsAtTheLimit) {
  const std::string comments = "c " + std::string(1021, 'x') + "\n";
  const std::string bomb = gzip_repeated(comments, 1 << 16); // 64 MiB of text
  Trickle raw(bomb, 1 << 12);
  InputText text(raw, "bomb.gz", 1 << 24);
  std::vector<char> buffer(1 << 16);
  uint64_t read = 0;
  try {
    while (const size_t got = text.read(buffer.data(), buffer.size())) {
      read += got;
    }
    ADD_FAILURE() << "read past the limit";
  } catch (const InputError& error) {
    EXPECT_NE(std::string(error.what()).find("bomb.gz: more than 16777216 bytes of text"),
              std::string::npos)
        << error.what();
  }
  EXPECT_LE(read, uint64_t{1} << 24);
  EXPECT_GE(read, (uint64_t{1} << 24) - (1 << 16));
}

} // namespace
