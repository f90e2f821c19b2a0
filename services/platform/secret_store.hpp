#pragma once
// Small secrets kept under an account name: a few bytes per account, read, replaced, deleted and
// listed. `KeychainStore` keeps them in the desktop's Secret Service; `InMemorySecretStore` keeps
// them in process memory. `readCodable` and `writeCodable` store any value that has a JSON form.
//
// Errors never carry a secret: their texts come from the Secret Service or describe what failed.

#include <cstdint>
#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "json/json_value.hpp"
#include "platform/secret_json.hpp"
#include "text/utf8.hpp"

namespace qv {

// The bytes of one secret.
using SecretBytes = std::string;

// A failure of the Secret Service: the error's domain and code as the service's library gives
// them, and its own words for it.
struct KeychainError {
  std::string domain;
  std::int32_t status = 0;
  std::string systemMessage;  // empty when the library gave no words

  // The text shown to people: the service's own words, else "Keyring error " and the status.
  std::string message() const;

  // An account name the Secret Service cannot hold (see `isStorableAccountName`).
  static KeychainError invalidAccountName() {
    return {"quorvalent-secret-store", 1,
            "The account name cannot be kept in the keyring: it is not UTF-8 text or it holds a NUL byte."};
  }

  // Two errors are the same failure when their domain and status are.
  friend bool operator==(const KeychainError& a, const KeychainError& b) {
    return a.domain == b.domain && a.status == b.status;
  }
};

using SecretCodableFailure = std::variant<KeychainError, SecretCodingError>;

// The Secret Service keeps account names as UTF-8 texts ending at a NUL byte: any other name would
// be lost, or would share an item with the name before its NUL. Every store refuses such names
// with `KeychainError::invalidAccountName`, before anything is read or stored.
inline bool isStorableAccountName(std::string_view account) {
  return account.find('\0') == std::string_view::npos && text::isValidUtf8(account);
}

class SecretStore {
 public:
  virtual ~SecretStore() = default;

  // The account's bytes, or none when it has no secret.
  virtual std::expected<std::optional<SecretBytes>, KeychainError> read(std::string_view account) = 0;
  // Stores the bytes as the account's secret, replacing any earlier one; none deletes the
  // account's secret, and deleting a secret that does not exist succeeds.
  virtual std::expected<void, KeychainError> write(const std::optional<SecretBytes>& bytes,
                                                   std::string_view account) = 0;
  // The account names of every secret of this store, sorted ascending byte by byte.
  virtual std::expected<std::vector<std::string>, KeychainError> listAccounts() = 0;

  // The account's secret read as a `T`; none when the account has no secret (nothing is
  // decoded). A secret that does not decode is left as it is.
  template <SecretCodable T>
  std::expected<std::optional<T>, SecretCodableFailure> readCodable(std::string_view account) {
    auto bytes = read(account);
    if (!bytes) return std::unexpected(SecretCodableFailure(std::move(bytes.error())));
    if (!*bytes) return std::optional<T>();
    auto value = decodeSecretJSON<T>(**bytes, account);
    if (!value) return std::unexpected(SecretCodableFailure(std::move(value.error())));
    return std::optional<T>(std::move(*value));
  }

  // Stores the value's compact JSON text as the account's secret; none deletes the secret.
  template <SecretCodable T>
  std::expected<void, SecretCodableFailure> writeCodable(const std::optional<T>& value, std::string_view account) {
    std::optional<SecretBytes> bytes;
    if (value) bytes = encodeSecretJSON(*value);
    auto written = write(bytes, account);
    if (!written) return std::unexpected(SecretCodableFailure(std::move(written.error())));
    return {};
  }
};

// The same behaviour in process memory only; one lock is held for the whole of each operation,
// so one instance may be used from any thread. Fails only for the account names that the Secret
// Service cannot hold, as the live store does.
class InMemorySecretStore final : public SecretStore {
 public:
  std::expected<std::optional<SecretBytes>, KeychainError> read(std::string_view account) override;
  std::expected<void, KeychainError> write(const std::optional<SecretBytes>& bytes, std::string_view account) override;
  std::expected<std::vector<std::string>, KeychainError> listAccounts() override;

 private:
  std::mutex lock_;
  std::map<std::string, SecretBytes, std::less<>> secrets_;
};

}  // namespace qv
