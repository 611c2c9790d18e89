// The plug-in fingerprint in bench records is SHA-256, checked against the
// standard's own examples (block boundaries included).
#include "file_fingerprint.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(FileFingerprint, Sha256OfKnownTexts) {
  struct Case {
    std::string text;
    const char* digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1'000'000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(zelk::host::sha256_hex(c.text), c.digest) << c.text.size() << " bytes";
  }
}

} // namespace
