#include "platform/secret_store.hpp"

namespace qv {

std::expected<std::optional<SecretBytes>, KeychainError> InMemorySecretStore::read(std::string_view account) {
  if (!isStorableAccountName(account)) return std::unexpected(KeychainError::invalidAccountName());
  std::lock_guard guard(lock_);
  auto found = secrets_.find(account);
  if (found == secrets_.end()) return std::nullopt;
  return found->second;
}

std::expected<void, KeychainError> InMemorySecretStore::write(const std::optional<SecretBytes>& bytes,
                                                              std::string_view account) {
  if (!isStorableAccountName(account)) return std::unexpected(KeychainError::invalidAccountName());
  std::lock_guard guard(lock_);
  if (bytes) {
    secrets_.insert_or_assign(std::string(account), *bytes);
  } else if (auto found = secrets_.find(account); found != secrets_.end()) {
    secrets_.erase(found);
  }
  return {};
}

std::expected<std::vector<std::string>, KeychainError> InMemorySecretStore::listAccounts() {
  std::lock_guard guard(lock_);
  std::vector<std::string> accounts;
  accounts.reserve(secrets_.size());
  // The map keeps its keys in byte order already.
  for (const auto& [account, bytes] : secrets_) accounts.push_back(account);
  return accounts;
}

}  // namespace qv
