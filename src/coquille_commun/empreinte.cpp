/*
 * Hashes a script's text with SHA-256 and writes the digest in base64, as the quoted source that a
 * Content-Security-Policy accepts for a script. sha256 feeds whole 64-byte blocks to bloc, then
 * one or two padded ones. The array h carries the state from one block to the next, so the blocks
 * must go in order.
 */
#include "coquille_commun/empreinte.hpp"

namespace vireol {

namespace {

constexpr std::array<std::uint32_t, 64> K = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must stay between 1 and 31: with 0 the left shift would be by 32, which is undefined. The
// calls use 2 to 25.
std::uint32_t rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

void bloc(std::array<std::uint32_t, 8>& h, const std::uint8_t* p) {
  std::uint32_t w[64];
  for (int i = 0; i < 16; ++i)
    w[i] = (std::uint32_t(p[4 * i]) << 24) | (std::uint32_t(p[4 * i + 1]) << 16) |
           (std::uint32_t(p[4 * i + 2]) << 8) | std::uint32_t(p[4 * i + 3]);
  for (int i = 16; i < 64; ++i) {
    std::uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    std::uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  // Copies, not references: h keeps the state from before the block, which is added back after the
  // rounds.
  auto [a, b, c, d, e, f, g, k] = h;
  for (int i = 0; i < 64; ++i) {
    std::uint32_t t1 = k + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + K[i] + w[i];
    std::uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    // Shifted from the last variable to the first, so that each is read before it is overwritten.
    k = g; g = f; f = e; e = d + t1; d = c; c = b; b = a; a = t1 + t2;
  }
  h[0] += a; h[1] += b; h[2] += c; h[3] += d; h[4] += e; h[5] += f; h[6] += g; h[7] += k;
}

}  // namespace

std::array<std::uint8_t, 32> sha256(std::string_view donnees) {
  std::array<std::uint32_t, 8> h = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                    0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  const auto* p = reinterpret_cast<const std::uint8_t*>(donnees.data());
  std::size_t n = donnees.size();
  std::size_t i = 0;
  for (; i + 64 <= n; i += 64) bloc(h, p + i);
  std::uint8_t fin[128] = {};
  std::size_t reste = n - i;
  for (std::size_t j = 0; j < reste; ++j) fin[j] = p[i + j];
  fin[reste] = 0x80;
  // Padding takes one byte for 0x80 and eight for the length: 55 bytes left over fit in one block
  // (64), 56 need a second (128).
  std::size_t longueur = reste + 1 + 8 <= 64 ? 64 : 128;
  std::uint64_t bits = std::uint64_t(n) * 8;
  // The length in bits ends the last block, highest byte first: for "abc" it is 24, so fin[63] is
  // 0x18 and the seven bytes before it are 0.
  for (int j = 0; j < 8; ++j) fin[longueur - 1 - j] = std::uint8_t(bits >> (8 * j));
  bloc(h, fin);
  if (longueur == 128) bloc(h, fin + 64);
  std::array<std::uint8_t, 32> sortie{};
  for (int j = 0; j < 8; ++j)
    for (int o = 0; o < 4; ++o) sortie[4 * j + o] = std::uint8_t(h[j] >> (24 - 8 * o));
  return sortie;
}

std::string base64(std::string_view donnees) {
  static constexpr char A[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string s;
  s.reserve((donnees.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Through uint8_t first: where char is signed, the byte 0xFF would otherwise widen to 0xFFFFFFFF
  // and spill over the rest of v.
  auto octet = [&](std::size_t j) { return std::uint32_t(std::uint8_t(donnees[j])); };
  for (; i + 3 <= donnees.size(); i += 3) {
    std::uint32_t v = (octet(i) << 16) | (octet(i + 1) << 8) | octet(i + 2);
    s += A[v >> 18]; s += A[(v >> 12) & 63]; s += A[(v >> 6) & 63]; s += A[v & 63];
  }
  std::size_t reste = donnees.size() - i;
  // One or two bytes left over still give four characters: "M" is 77, so v >> 18 is 19 (T), the
  // next six bits are 16 (Q), and the result is TQ==; "Ma" gives TWE=.
  if (reste > 0) {
    std::uint32_t v = octet(i) << 16;
    if (reste == 2) v |= octet(i + 1) << 8;
    s += A[v >> 18];
    s += A[(v >> 12) & 63];
    s += reste == 2 ? A[(v >> 6) & 63] : '=';
    s += '=';
  }
  return s;
}

// The single quotes are part of the value. The hash covers the exact bytes, so one changed space
// in the script gives another result.
std::string empreinte_script(std::string_view contenu) {
  auto d = sha256(contenu);
  return "'sha256-" + base64(std::string_view(reinterpret_cast<const char*>(d.data()), d.size())) + "'";
}

}  // namespace vireol
