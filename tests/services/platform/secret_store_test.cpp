// Run through ctest: every test then has a Secret Service of its own on a private session bus
// (with_secret_service.sh), and no keyring of the person running the tests is touched.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <thread>

#include "json/json_record.hpp"
#include "platform/keychain_store.hpp"
#include "platform/secret_store.hpp"

using namespace qv;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// A value kept as a secret, with every kind of member the JSON form knows.
struct Ticket {
  std::string token;
  SecretTime expiresAt;
  std::optional<std::string> note;

  friend bool operator==(const Ticket&, const Ticket&) = default;
};

JSONValue writeSecretJSON(const Ticket& ticket) {
  JSONObject object{{"token", ticket.token}, {"expiresAt", writeSecretTime(ticket.expiresAt)}};
  if (ticket.note) object.setValue(JSONValue(*ticket.note), "note");
  return JSONValue(std::move(object));
}

std::optional<Ticket> readSecretJSON(const JSONValue& value, std::type_identity<Ticket>) {
  JSONRecordReader read(value);
  Ticket ticket;
  ticket.token = read.string("token");
  const JSONValue* expiresAt = read.required("expiresAt");
  ticket.note = read.optionalString("note");
  if (read.failed()) return std::nullopt;
  auto time = readSecretTime(*expiresAt);
  if (!time) return std::nullopt;
  ticket.expiresAt = *time;
  return ticket;
}

// 2025-03-01 09:30:00.5 UTC: 762,514,200.5 seconds after 2001-01-01.
const SecretTime sampleTime = SecretTime(std::chrono::milliseconds(1'740'821'400'500));

struct InMemory {
  static std::unique_ptr<SecretStore> make(const std::string&) { return std::make_unique<InMemorySecretStore>(); }
};
struct Keychain {
  static std::unique_ptr<SecretStore> make(const std::string& service) {
    return std::make_unique<KeychainStore>(service);
  }
};

// Every contract test starts from an empty store: in a keyring of its own service, named after
// the test, so that what an earlier test left behind in the same keyring session (the whole
// program run under one with_secret_service.sh) is never seen; and what it leaves is deleted.
template <class Kind>
class SecretStoreContract : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    store = Kind::make(std::string("com.quorvalent.test.") + test->test_suite_name() + "." + test->name());
    const auto accounts = store->listAccounts();
    ASSERT_TRUE(accounts.has_value());
    ASSERT_THAT(*accounts, IsEmpty());
  }
  void TearDown() override {
    if (const auto accounts = store->listAccounts()) {
      for (const std::string& account : *accounts) (void)store->write(std::nullopt, account);
    }
  }

  std::unique_ptr<SecretStore> store;
};

using Kinds = ::testing::Types<InMemory, Keychain>;
TYPED_TEST_SUITE(SecretStoreContract, Kinds);

}  // namespace

TYPED_TEST(SecretStoreContract, WritesReplacesReadsAndDeletesOneItemPerAccount) {
  SecretStore& store = *this->store;
  EXPECT_EQ(store.read("alice").value(), std::optional<SecretBytes>());

  // Secrets are bytes: zero bytes and bytes that are no UTF-8 come back as they went in.
  const SecretBytes first("one\0\xff\xfe", 6);
  ASSERT_TRUE(store.write(first, "alice"));
  EXPECT_EQ(store.read("alice").value(), std::optional<SecretBytes>(first));
  ASSERT_TRUE(store.write(SecretBytes("two"), "alice"));
  EXPECT_EQ(store.read("alice").value(), std::optional<SecretBytes>("two"));
  EXPECT_THAT(*store.listAccounts(), ElementsAre("alice"));

  ASSERT_TRUE(store.write(std::nullopt, "alice"));
  EXPECT_EQ(store.read("alice").value(), std::optional<SecretBytes>());
  // Deleting what does not exist succeeds.
  EXPECT_TRUE(store.write(std::nullopt, "alice"));
  EXPECT_TRUE(store.write(std::nullopt, "never-written"));
  EXPECT_THAT(*store.listAccounts(), IsEmpty());
}

TYPED_TEST(SecretStoreContract, ListsAccountNamesSortedAsText) {
  SecretStore& store = *this->store;
  for (const char* name : {"gh-9", "gh-90", "Gh-1", "gh-10", "ä", "b"}) ASSERT_TRUE(store.write(SecretBytes("x"), name));
  EXPECT_THAT(*store.listAccounts(), ElementsAre("Gh-1", "b", "gh-10", "gh-9", "gh-90", "ä"));
}

TYPED_TEST(SecretStoreContract, RefusesAccountNamesTheKeyringCannotHold) {
  SecretStore& store = *this->store;
  ASSERT_TRUE(store.write(SecretBytes("mine"), "gh"));
  // A name that differs from "gh" only after a NUL byte, and names that are no UTF-8.
  for (const std::string& name : {std::string("gh\0other", 8), std::string("gh\xff"), std::string("\xc3")}) {
    auto written = store.write(SecretBytes("theirs"), name);
    ASSERT_FALSE(written.has_value()) << name;
    EXPECT_EQ(written.error(), KeychainError::invalidAccountName());
    EXPECT_EQ(store.read(name).error(), KeychainError::invalidAccountName());
    EXPECT_EQ(store.write(std::nullopt, name).error(), KeychainError::invalidAccountName());
  }
  EXPECT_EQ(store.read("gh").value(), std::optional<SecretBytes>("mine"));
  EXPECT_THAT(*store.listAccounts(), ElementsAre("gh"));
}

TYPED_TEST(SecretStoreContract, KeepsValuesAsCompactJSON) {
  SecretStore& store = *this->store;
  EXPECT_EQ(store.template readCodable<Ticket>("ticket").value(), std::optional<Ticket>());

  const Ticket ticket{"tok\"en", sampleTime, std::nullopt};
  ASSERT_TRUE(store.writeCodable(std::optional(ticket), "ticket"));
  EXPECT_EQ(store.read("ticket").value(), std::optional<SecretBytes>(R"({"token":"tok\"en","expiresAt":762514200.5})"));
  EXPECT_EQ(store.template readCodable<Ticket>("ticket").value(), std::optional(ticket));

  ASSERT_TRUE(store.writeCodable(std::optional<Ticket>(), "ticket"));
  EXPECT_EQ(store.read("ticket").value(), std::optional<SecretBytes>());
}

TYPED_TEST(SecretStoreContract, ASecretThatIsNotTheTypeFailsToReadAndStays) {
  SecretStore& store = *this->store;
  // Members the type does not have are ignored; a missing one it needs fails.
  ASSERT_TRUE(store.write(SecretBytes(R"({"token":"t","expiresAt":0,"extra":[1]})"), "ok"));
  EXPECT_EQ(store.template readCodable<Ticket>("ok").value(),
            std::optional(Ticket{"t", SecretTime(std::chrono::seconds(978'307'200)), std::nullopt}));

  for (const SecretBytes& stored : {SecretBytes(R"({"token":"t"})"), SecretBytes("{not json"),
                                    SecretBytes(R"({"token":"t","expiresAt":"soon"})"),
                                    SecretBytes(R"({"token":"t","expiresAt":1e11})")}) {
    ASSERT_TRUE(store.write(stored, "bad"));
    auto read = store.template readCodable<Ticket>("bad");
    ASSERT_FALSE(read.has_value()) << stored;
    const auto* coding = std::get_if<SecretCodingError>(&read.error());
    ASSERT_NE(coding, nullptr);
    EXPECT_THAT(coding->description, ::testing::HasSubstr("bad"));
    EXPECT_THAT(coding->description, ::testing::Not(::testing::HasSubstr(stored)));
    EXPECT_EQ(store.read("bad").value(), std::optional<SecretBytes>(stored));
  }
}

TEST(KeychainStore, ListsOnlyItsOwnServiceAndItemsOfItsOwnKind) {
  KeychainStore mine("com.quorvalent.mine");
  KeychainStore other("com.quorvalent.other");
  ASSERT_TRUE(mine.write(SecretBytes("m"), "shared-name"));
  ASSERT_TRUE(other.write(SecretBytes("o"), "shared-name"));
  ASSERT_TRUE(other.write(SecretBytes("o"), "only-other"));

  // Another program's item with the same attribute names and values.
  static const SecretSchema foreign = {"org.example.Other",
                                       SECRET_SCHEMA_NONE,
                                       {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}}};
  GError* error = nullptr;
  ASSERT_TRUE(secret_password_store_sync(&foreign, SECRET_COLLECTION_DEFAULT, "foreign", "f", nullptr, &error,
                                         "service", "com.quorvalent.mine", "account", "foreign", nullptr));
  ASSERT_EQ(error, nullptr);

  EXPECT_THAT(*mine.listAccounts(), ElementsAre("shared-name"));
  EXPECT_EQ(mine.read("foreign").value(), std::optional<SecretBytes>());
  EXPECT_EQ(mine.read("shared-name").value(), std::optional<SecretBytes>("m"));
  // Deleting in one service leaves the other's item with the same account name.
  ASSERT_TRUE(mine.write(std::nullopt, "shared-name"));
  EXPECT_EQ(other.read("shared-name").value(), std::optional<SecretBytes>("o"));
  // Copies reach the same items.
  KeychainStore copy = other;
  EXPECT_THAT(*copy.listAccounts(), ElementsAre("only-other", "shared-name"));
}

TEST(KeychainStore, FailsWithTheServicesOwnWordsWithoutASecretService) {
  // In a fresh process, so that no earlier connection to the test's bus is reused.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
        KeychainStore store("com.quorvalent.test");
        auto read = store.read("alice");
        auto written = store.write(SecretBytes("x"), "alice");
        auto listed = store.listAccounts();
        if (read || written || listed) std::_Exit(1);
        std::cerr << read.error().domain << ": " << read.error().message();
        std::_Exit(read.error() == written.error() && read.error() == listed.error() ? 0 : 2);
      },
      ::testing::ExitedWithCode(0), "g-io-error-quark: .+");
}

TEST(KeychainError, MessageIsTheServicesWordsElseTheStatus) {
  EXPECT_EQ((KeychainError{"secret-error", 2, "Cannot get secret of a locked object"}.message()),
            "Cannot get secret of a locked object");
  EXPECT_EQ((KeychainError{"secret-error", -25293, ""}.message()), "Keyring error -25293");
  EXPECT_EQ((KeychainError{"a", 2, "x"}), (KeychainError{"a", 2, "y"}));
  EXPECT_NE((KeychainError{"a", 2, "x"}), (KeychainError{"b", 2, "x"}));
}

TEST(InMemorySecretStore, OperationsFromManyThreadsAreEachWhole) {
  InMemorySecretStore store;
  std::vector<std::jthread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&store, t] {
      for (int i = 0; i < 200; ++i) {
        const std::string account = "t" + std::to_string(t) + "-" + std::to_string(i % 10);
        (void)store.write(SecretBytes(account), account);
        auto read = store.read(account);
        if (!read || *read != account) std::abort();
        (void)store.listAccounts();
      }
    });
  }
  threads.clear();
  EXPECT_EQ(store.listAccounts()->size(), 80u);
}
