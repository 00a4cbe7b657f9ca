#include "archive/SHA1Context.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "TestSupport.h"

namespace {

using Engine = SHA1Context::Engine;

// Hashes `message` in chunks of `chunk` bytes (the whole message when 0).
std::string hashInChunks(Engine engine, const std::string& message, std::size_t chunk) {
  SHA1Context context(engine);
  const auto* data = reinterpret_cast<const std::uint8_t*>(message.data());
  if (chunk == 0) chunk = message.size();
  for (std::size_t done = 0; done < message.size(); done += chunk) {
    context.update(data + done, static_cast<std::uint32_t>(std::min(chunk, message.size() - done)));
  }
  context.final();
  return context.digestText();
}

struct Vector {
  std::string message;
  std::string digest;
};

// FIPS 180-1 appendix A and B messages, a million 'a' (appendix C) and the
// empty message.
const std::vector<Vector>& fipsVectors() {
  static const std::vector<Vector> vectors = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  return vectors;
}

class SHA1EngineTest : public testing::TestWithParam<Engine> {
 protected:
  void SetUp() override {
    if (GetParam() == Engine::Hardware && !SHA1Context::hardwareAvailable())
      GTEST_SKIP() << "this CPU has no SHA instructions";
  }
};

TEST_P(SHA1EngineTest, UsesTheChosenTransform) {
  SHA1Context context(GetParam());
  EXPECT_EQ(context.usesHardware(), GetParam() == Engine::Hardware);
}

// Chunks of 1, 55, 63, 64, 65 and 200 bytes put every block boundary in a
// different place relative to the update calls.
TEST_P(SHA1EngineTest, FipsVectorsAcrossChunkBoundaries) {
  for (const auto& vector : fipsVectors()) {
    for (std::size_t chunk : {0, 1, 55, 63, 64, 65, 200}) {
      if (chunk == 1 && vector.message.size() > 100000) continue;  // covered by the larger chunks
      EXPECT_EQ(hashInChunks(GetParam(), vector.message, chunk), vector.digest)
          << "length " << vector.message.size() << " in chunks of " << chunk;
    }
  }
}

TEST_P(SHA1EngineTest, ResetStartsANewMessage) {
  SHA1Context context(GetParam());
  const std::string junk = "some earlier message that is longer than one block of sixty-four bytes...";
  context.update(reinterpret_cast<const std::uint8_t*>(junk.data()), static_cast<std::uint32_t>(junk.size()));
  context.reset();
  context.update(reinterpret_cast<const std::uint8_t*>("abc"), 3);
  context.final();
  EXPECT_EQ(context.digestText(), "a9993e364706816aba3e25717850c26c9cd0d89d");

  // After final the context is wiped; a reset makes it usable again.
  context.reset();
  context.final();
  EXPECT_EQ(context.digestText(), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

INSTANTIATE_TEST_SUITE_P(Engines, SHA1EngineTest, testing::Values(Engine::Portable, Engine::Hardware),
                         [](const auto& paramInfo) {
                           return paramInfo.param == Engine::Portable ? "Portable" : "Hardware";
                         });

// Both transforms agree on every length around the padding limits and on
// random splits of a longer message.
TEST(SHA1Context, HardwareAndPortableAgree) {
  if (!SHA1Context::hardwareAvailable()) GTEST_SKIP() << "this CPU has no SHA instructions";
  const std::string data = testing_support::patternBytes(70000, 7);
  for (std::size_t length = 0; length <= 300; ++length) {
    const std::string message = data.substr(0, length);
    ASSERT_EQ(hashInChunks(Engine::Hardware, message, 0), hashInChunks(Engine::Portable, message, 0))
        << "length " << length;
  }
  std::mt19937 random(11);
  SHA1Context hardware(Engine::Hardware);
  SHA1Context portable(Engine::Portable);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
  for (std::size_t done = 0; done < data.size();) {
    const std::size_t length = std::min<std::size_t>(random() % 1000, data.size() - done);
    hardware.update(bytes + done, static_cast<std::uint32_t>(length));
    portable.update(bytes + done, static_cast<std::uint32_t>(length));
    done += length;
  }
  hardware.final();
  portable.final();
  EXPECT_EQ(hardware.digestText(), portable.digestText());
}

// The automatic choice matches an independent tool on a multi-block message.
TEST(SHA1Context, MatchesSha1sum) {
  const std::string data = testing_support::patternBytes(123457, 3);
  EXPECT_EQ(hashInChunks(Engine::Automatic, data, 4096), testing_support::sha1Of(data));
}

}  // namespace
