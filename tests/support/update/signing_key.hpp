#pragma once
// A throw-away Ed25519 key made per run, to sign feeds and code in tests; no key is kept in the
// repository. Copies share the key.

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "json/json_value.hpp"
#include "json/json_writer.hpp"
#include "text/base64.hpp"

namespace qv::test {

class SigningKey {
 public:
  SigningKey() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EVP_PKEY_free) {
    if (!key_) std::abort();
  }

  // The raw 32 bytes of the public key.
  std::string publicKey() const {
    std::string raw(32, '\0');
    std::size_t length = raw.size();
    if (EVP_PKEY_get_raw_public_key(key_.get(), reinterpret_cast<unsigned char*>(raw.data()), &length) != 1) std::abort();
    return raw;
  }

  // The 64 bytes of the signature over `message`.
  std::string sign(std::string_view message) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::string signature(64, '\0');
    std::size_t length = signature.size();
    if (EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
        EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1) {
      std::abort();
    }
    return signature;
  }

  // The raw 32 bytes of the private key, to make sure none of them is written anywhere.
  std::string privateKey() const {
    std::string raw(32, '\0');
    std::size_t length = raw.size();
    if (EVP_PKEY_get_raw_private_key(key_.get(), reinterpret_cast<unsigned char*>(raw.data()), &length) != 1) std::abort();
    return raw;
  }

  // The private key as PKCS #8 PEM text, for tools that read keys from files.
  std::string privateKeyPEM() const {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    if (PEM_write_bio_PrivateKey(bio.get(), key_.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) std::abort();
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(length));
  }

 private:
  std::shared_ptr<EVP_PKEY> key_;
};

// A feed document carrying `record` as its text, signed by `key` as it stands.
inline std::string signedFeed(std::string_view record, const SigningKey& key) {
  return compactJSON(JSONObject{{"update", std::string(record)}, {"signature", text::base64Encoded(key.sign(record))}});
}

}  // namespace qv::test
