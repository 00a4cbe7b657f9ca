// Streaming SHA-1 (FIPS 180-1) used for every entry hash of the archive layer.
// The block transform uses the CPU's SHA instructions when the processor has
// them and portable code otherwise; both give the same digests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class SHA1Context {
 public:
  // Which block transform to use. Automatic picks the SHA instructions when
  // the CPU has them; Hardware falls back to Portable on a CPU without them.
  enum class Engine { Automatic, Portable, Hardware };

  explicit SHA1Context(Engine engine = Engine::Automatic);
  ~SHA1Context();
  SHA1Context(const SHA1Context&) = delete;
  SHA1Context& operator=(const SHA1Context&) = delete;

  // Starts a new message. Cannot fail.
  void reset();
  // Adds bytes to the message (at most 4 GiB - 1 per call). Cannot fail.
  void update(const std::uint8_t* data, std::uint32_t length);
  // Pads the message, writes the 20-byte digest and wipes the working state.
  void final();

  // The digest written by final(): 20 bytes.
  const std::uint8_t* digest() const { return digest_; }
  // The digest as 40 lower-case hexadecimal digits.
  std::string digestText() const;

  // True when this context uses the CPU's SHA instructions.
  bool usesHardware() const { return hardware_; }
  // True when the CPU offers the SHA instructions (checked once).
  static bool hardwareAvailable();

 private:
  // Compresses one 64-byte block into the state.
  void transform(const std::uint8_t* block);
  // Compresses `count` consecutive 64-byte blocks into the state.
  void transformBlocks(const std::uint8_t* data, std::size_t count);

  std::uint32_t state_[5];
  std::uint32_t count_[2];  // message length in bits: low word, high word
  std::uint8_t buffer_[64];
  std::uint8_t digest_[20];
  std::uint32_t workspace_[16];  // message schedule of the portable transform
  bool hardware_;
};
