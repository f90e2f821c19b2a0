#include "platform/keychain_store.hpp"

#include <fmt/format.h>
#include <libsecret/secret.h>

#include <algorithm>
#include <memory>

namespace qv {

namespace {

// Items of this store carry exactly these attributes; the schema's name is stored with them too,
// so items of other programs with the same attribute names are never matched.
const SecretSchema* itemSchema() {
  static const SecretSchema schema = {
      "com.quorvalent.Secret",
      SECRET_SCHEMA_NONE,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
  };
  return &schema;
}

struct HashTableRelease {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ErrorRelease {
  void operator()(GError* error) const { g_error_free(error); }
};
struct ValueRelease {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
struct ItemListRelease {
  void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};
using HashTable = std::unique_ptr<GHashTable, HashTableRelease>;
using Error = std::unique_ptr<GError, ErrorRelease>;

// The attributes that find an item: the service, and the account unless none is given. The
// table borrows the texts, which must outlive it.
HashTable attributes(const std::string& service, const std::string* account) {
  HashTable table(g_hash_table_new(g_str_hash, g_str_equal));
  g_hash_table_insert(table.get(), const_cast<char*>("service"), const_cast<char*>(service.c_str()));
  if (account != nullptr) {
    g_hash_table_insert(table.get(), const_cast<char*>("account"), const_cast<char*>(account->c_str()));
  }
  return table;
}

KeychainError keychainError(const Error& error) {
  return {g_quark_to_string(error->domain), error->code, error->message != nullptr ? error->message : ""};
}

}  // namespace

std::string KeychainError::message() const {
  if (!systemMessage.empty()) return systemMessage;
  return fmt::format("Keyring error {}", status);
}

std::expected<std::optional<SecretBytes>, KeychainError> KeychainStore::read(std::string_view account) {
  if (!isStorableAccountName(account)) return std::unexpected(KeychainError::invalidAccountName());
  const std::string name(account);
  GError* raw = nullptr;
  std::unique_ptr<SecretValue, ValueRelease> value(
      secret_password_lookupv_binary_sync(itemSchema(), attributes(service_, &name).get(), nullptr, &raw));
  Error error(raw);
  if (error) return std::unexpected(keychainError(error));
  if (!value) return std::nullopt;
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  return SecretBytes(bytes, length);
}

std::expected<void, KeychainError> KeychainStore::write(const std::optional<SecretBytes>& bytes,
                                                        std::string_view account) {
  if (!isStorableAccountName(account)) return std::unexpected(KeychainError::invalidAccountName());
  const std::string name(account);
  const HashTable search = attributes(service_, &name);
  GError* raw = nullptr;
  if (bytes) {
    // Storing under attributes that an item has already replaces that item's secret.
    std::unique_ptr<SecretValue, ValueRelease> value(
        secret_value_new(bytes->data(), static_cast<gssize>(bytes->size()), "application/octet-stream"));
    const std::string label = fmt::format("{} ({})", name, service_);
    secret_password_storev_binary_sync(itemSchema(), search.get(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                       value.get(), nullptr, &raw);
  } else {
    // Removing nothing is no failure: the call then reports false without an error.
    secret_password_clearv_sync(itemSchema(), search.get(), nullptr, &raw);
  }
  Error error(raw);
  if (error) return std::unexpected(keychainError(error));
  return {};
}

std::expected<std::vector<std::string>, KeychainError> KeychainStore::listAccounts() {
  GError* raw = nullptr;
  std::unique_ptr<GList, ItemListRelease> items(secret_password_searchv_sync(
      itemSchema(), attributes(service_, nullptr).get(), SECRET_SEARCH_ALL, nullptr, &raw));
  Error error(raw);
  if (error) return std::unexpected(keychainError(error));
  std::vector<std::string> accounts;
  for (GList* item = items.get(); item != nullptr; item = item->next) {
    HashTable found(secret_retrievable_get_attributes(static_cast<SecretRetrievable*>(item->data)));
    if (!found) continue;
    const auto* account = static_cast<const char*>(g_hash_table_lookup(found.get(), "account"));
    if (account != nullptr) accounts.emplace_back(account);
  }
  std::sort(accounts.begin(), accounts.end());
  return accounts;
}

}  // namespace qv
