#pragma once
// The live secret store: every secret is one item of the desktop's Secret Service (the login
// keyring), found by two attributes, the store's service name and the account name. Items are
// made with the Secret Service's defaults: the default collection and a label naming the account
// and the service. Within one service an account names at most one item.
//
// A plain value, safe to copy and to call from any thread; each operation is one or two blocking
// calls to the Secret Service on the caller's thread. Sequences of operations are not atomic.
// Without a reachable Secret Service every operation fails with a `KeychainError`.

#include <string>

#include "platform/secret_store.hpp"

namespace qv {

class KeychainStore final : public SecretStore {
 public:
  explicit KeychainStore(std::string service) : service_(std::move(service)) {}

  const std::string& service() const { return service_; }

  std::expected<std::optional<SecretBytes>, KeychainError> read(std::string_view account) override;
  std::expected<void, KeychainError> write(const std::optional<SecretBytes>& bytes, std::string_view account) override;
  std::expected<std::vector<std::string>, KeychainError> listAccounts() override;

 private:
  std::string service_;
};

}  // namespace qv
