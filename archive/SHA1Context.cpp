#include "archive/SHA1Context.h"

#include <cstring>

#include "base/TextHelpers.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define REBUILDER_SHA1_X86 1
#endif

namespace {

inline std::uint32_t rotateLeft(std::uint32_t value, int bits) { return (value << bits) | (value >> (32 - bits)); }

inline std::uint32_t loadBigEndian(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
}

// The 80 steps of FIPS 180-1 over one block, with the message schedule kept
// as a circular buffer of 16 words in `w`.
void sha1BlockPortable(std::uint32_t* state, const std::uint8_t* block, std::uint32_t* w) {
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
  for (int t = 0; t < 80; ++t) {
    std::uint32_t word;
    if (t < 16) {
      word = loadBigEndian(block + 4 * t);
    } else {
      word = rotateLeft(w[(t + 13) & 15] ^ w[(t + 8) & 15] ^ w[(t + 2) & 15] ^ w[t & 15], 1);
    }
    w[t & 15] = word;
    std::uint32_t f, k;
    if (t < 20) {
      f = (b & c) | (~b & d);
      k = 0x5a827999;
    } else if (t < 40) {
      f = b ^ c ^ d;
      k = 0x6ed9eba1;
    } else if (t < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8f1bbcdc;
    } else {
      f = b ^ c ^ d;
      k = 0xca62c1d6;
    }
    const std::uint32_t next = rotateLeft(a, 5) + f + e + k + word;
    e = d;
    d = c;
    c = rotateLeft(b, 30);
    b = a;
    a = next;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
}

#ifdef REBUILDER_SHA1_X86

// Four steps: the fifth word of the state for this group comes from the
// previous group's first word, then the SHA instruction does the rounds.
template <int Function>
[[gnu::target("sha,sse4.1"), gnu::always_inline]] inline void sha1Group(__m128i& abcd, __m128i& previous,
                                                                        __m128i message) {
  const __m128i ePlusMessage = _mm_sha1nexte_epu32(previous, message);
  previous = abcd;
  abcd = _mm_sha1rnds4_epu32(abcd, ePlusMessage, Function);
}

// The next four schedule words from the sixteen before them.
[[gnu::target("sha,sse4.1"), gnu::always_inline]] inline __m128i sha1Schedule(__m128i w16, __m128i w12, __m128i w8,
                                                                              __m128i w4) {
  return _mm_sha1msg2_epu32(_mm_xor_si128(_mm_sha1msg1_epu32(w16, w12), w8), w4);
}

[[gnu::target("sha,sse4.1")]] void sha1BlocksHardware(std::uint32_t* state, const std::uint8_t* data,
                                                      std::size_t count) {
  // Reverses all 16 bytes: four big-endian words with the first in the top lane.
  const __m128i byteOrder = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
  __m128i e = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);

  for (; count != 0; --count, data += 64) {
    const __m128i abcdSaved = abcd;
    const __m128i eSaved = e;
    __m128i m0 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data)), byteOrder);
    __m128i m1 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16)), byteOrder);
    __m128i m2 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 32)), byteOrder);
    __m128i m3 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 48)), byteOrder);

    __m128i previous = abcd;
    abcd = _mm_sha1rnds4_epu32(abcd, _mm_add_epi32(e, m0), 0);  // steps 0-3
    sha1Group<0>(abcd, previous, m1);
    sha1Group<0>(abcd, previous, m2);
    sha1Group<0>(abcd, previous, m3);
    m0 = sha1Schedule(m0, m1, m2, m3);
    sha1Group<0>(abcd, previous, m0);  // steps 16-19
    m1 = sha1Schedule(m1, m2, m3, m0);
    sha1Group<1>(abcd, previous, m1);
    m2 = sha1Schedule(m2, m3, m0, m1);
    sha1Group<1>(abcd, previous, m2);
    m3 = sha1Schedule(m3, m0, m1, m2);
    sha1Group<1>(abcd, previous, m3);
    m0 = sha1Schedule(m0, m1, m2, m3);
    sha1Group<1>(abcd, previous, m0);
    m1 = sha1Schedule(m1, m2, m3, m0);
    sha1Group<1>(abcd, previous, m1);  // steps 36-39
    m2 = sha1Schedule(m2, m3, m0, m1);
    sha1Group<2>(abcd, previous, m2);
    m3 = sha1Schedule(m3, m0, m1, m2);
    sha1Group<2>(abcd, previous, m3);
    m0 = sha1Schedule(m0, m1, m2, m3);
    sha1Group<2>(abcd, previous, m0);
    m1 = sha1Schedule(m1, m2, m3, m0);
    sha1Group<2>(abcd, previous, m1);
    m2 = sha1Schedule(m2, m3, m0, m1);
    sha1Group<2>(abcd, previous, m2);  // steps 56-59
    m3 = sha1Schedule(m3, m0, m1, m2);
    sha1Group<3>(abcd, previous, m3);
    m0 = sha1Schedule(m0, m1, m2, m3);
    sha1Group<3>(abcd, previous, m0);
    m1 = sha1Schedule(m1, m2, m3, m0);
    sha1Group<3>(abcd, previous, m1);
    m2 = sha1Schedule(m2, m3, m0, m1);
    sha1Group<3>(abcd, previous, m2);
    m3 = sha1Schedule(m3, m0, m1, m2);
    sha1Group<3>(abcd, previous, m3);  // steps 76-79

    e = _mm_sha1nexte_epu32(previous, eSaved);
    abcd = _mm_add_epi32(abcd, abcdSaved);
  }

  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
  state[4] = static_cast<std::uint32_t>(_mm_extract_epi32(e, 3));
}

#endif  // REBUILDER_SHA1_X86

}  // namespace

bool SHA1Context::hardwareAvailable() {
#ifdef REBUILDER_SHA1_X86
  static const bool available = [] {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
    const bool vectors = (ecx & bit_SSSE3) != 0 && (ecx & bit_SSE4_1) != 0;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return false;
    return vectors && (ebx & bit_SHA) != 0;
  }();
  return available;
#else
  return false;
#endif
}

SHA1Context::SHA1Context(Engine engine)
    : state_{}, count_{}, buffer_{}, digest_{}, workspace_{},
      hardware_(engine != Engine::Portable && hardwareAvailable()) {
  reset();
}

SHA1Context::~SHA1Context() { reset(); }

void SHA1Context::reset() {
  state_[0] = 0x67452301;
  state_[1] = 0xefcdab89;
  state_[2] = 0x98badcfe;
  state_[3] = 0x10325476;
  state_[4] = 0xc3d2e1f0;
  count_[0] = 0;
  count_[1] = 0;
}

void SHA1Context::transform(const std::uint8_t* block) { transformBlocks(block, 1); }

void SHA1Context::transformBlocks(const std::uint8_t* data, std::size_t count) {
#ifdef REBUILDER_SHA1_X86
  if (hardware_) {
    sha1BlocksHardware(state_, data, count);
    return;
  }
#endif
  for (; count != 0; --count, data += 64) sha1BlockPortable(state_, data, workspace_);
}

void SHA1Context::update(const std::uint8_t* data, std::uint32_t length) {
  std::uint32_t index = (count_[0] >> 3) & 63;
  const std::uint32_t before = count_[0];
  count_[0] += length << 3;
  if (count_[0] < before) ++count_[1];
  count_[1] += length >> 29;

  std::uint32_t done = 0;
  if (std::uint64_t{index} + length >= 64) {
    done = 64 - index;
    std::memcpy(buffer_ + index, data, done);
    transform(buffer_);
    const std::size_t blocks = (length - done) / 64;
    transformBlocks(data + done, blocks);
    done += static_cast<std::uint32_t>(blocks * 64);
    index = 0;
  }
  if (length > done) std::memcpy(buffer_ + index, data + done, length - done);
}

void SHA1Context::final() {
  std::uint8_t lengthBytes[8];
  for (int i = 0; i < 4; ++i) {
    lengthBytes[i] = static_cast<std::uint8_t>(count_[1] >> (24 - 8 * i));
    lengthBytes[4 + i] = static_cast<std::uint8_t>(count_[0] >> (24 - 8 * i));
  }
  const std::uint8_t marker = 0x80;
  const std::uint8_t zero = 0x00;
  update(&marker, 1);
  while ((count_[0] & 504) != 448) update(&zero, 1);
  update(lengthBytes, 8);
  for (int i = 0; i < 20; ++i) digest_[i] = static_cast<std::uint8_t>(state_[i >> 2] >> (24 - 8 * (i & 3)));

  // Leave no trace of the message in the object.
  std::memset(buffer_, 0, sizeof buffer_);
  std::memset(state_, 0, sizeof state_);
  std::memset(count_, 0, sizeof count_);
  transform(buffer_);
  std::memset(workspace_, 0, sizeof workspace_);
}

std::string SHA1Context::digestText() const { return digestToHex(digest_); }
