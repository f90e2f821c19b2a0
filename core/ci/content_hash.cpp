/*
 * Produces the Git blob id and the CI lock hash of a text through OpenSSL digests, and orders
 * dotted version texts. Both hashes share digestHex. gitBlobHash feeds it the "blob <size>" header
 * with its terminating zero byte, and lockHash feeds it no header. Version comparison splits each
 * text at full stops and compares the pieces as signed numbers.
 */
#include "ci/content_hash.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <openssl/evp.h>

#include "text/integer_text.hpp"

namespace qv {

namespace {

// The header and the text are hashed as one stream, and the result is written as two lowercase hex
// digits per byte, high nibble first.
std::string digestHex(const EVP_MD* kind, std::string_view header, std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  EVP_DigestInit_ex(context, kind, nullptr);
  EVP_DigestUpdate(context, header.data(), header.size());
  EVP_DigestUpdate(context, text.data(), text.size());
  EVP_DigestFinal_ex(context, digest, &length);
  EVP_MD_CTX_free(context);
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    out.push_back(hex[digest[i] >> 4]);
    out.push_back(hex[digest[i] & 0x0F]);
  }
  return out;
}

// An optional sign and one or more digits that fit in 64 bits; anything else is 0.
std::int64_t versionNumber(std::string_view piece) { return text::signedDecimal(piece).value_or(0); }

std::vector<std::int64_t> versionNumbers(std::string_view text) {
  std::vector<std::int64_t> numbers;
  std::size_t start = 0;
  while (start <= text.size()) {
    // Each piece runs up to the next full stop or the end of the text. Empty pieces are skipped,
    // so "1..2" gives the numbers 1 and 2.
    const std::size_t stop = std::min(text.find('.', start), text.size());
    if (stop > start) numbers.push_back(versionNumber(text.substr(start, stop - start)));
    start = stop + 1;
  }
  return numbers;
}

}  // namespace

std::string gitBlobHash(std::string_view text) {
  std::string header = "blob " + std::to_string(text.size());
  header.push_back('\0');
  return digestHex(EVP_sha1(), header, text);
}

std::string lockHash(std::string_view text) { return "sha256:" + digestHex(EVP_sha256(), {}, text); }

// Missing trailing pieces count as 0, so "1.2" equals "1.2.0" but orders before "1.2.3" because 3
// is compared against 0.
int compareVersions(std::string_view a, std::string_view b) {
  const auto left = versionNumbers(a);
  const auto right = versionNumbers(b);
  for (std::size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
    const std::int64_t x = i < left.size() ? left[i] : 0;
    const std::int64_t y = i < right.size() ? right[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

}  // namespace qv
