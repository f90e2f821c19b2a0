#pragma once
// What the context page tests share: repositories on a loopback GitHub read by the live reader,
// a token from a connected account kept in an in-memory secret store, the locale pinned to
// en_US, and a look at the widgets of a page.

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QLocale>
#include <QTest>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "accounts/github_token_source.hpp"
#include "context/context_model.hpp"
#include "context/context_read_service.hpp"
#include "platform/secret_store.hpp"
#include "runtime/tasks.hpp"
#include "services/github/repository_fake.hpp"
#include "support/view_pictures.hpp"

namespace qv::testing {

// Numbers are grouped the English way in every test of the program.
class EnglishLocale : public ::testing::Environment {
 public:
  void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
};
inline const auto* const englishLocale = ::testing::AddGlobalTestEnvironment(new EnglishLocale);

inline ManagedRepository managed(std::string owner, std::string name, std::int64_t githubID) {
  ManagedRepository repository;
  repository.id = UUID::random();
  repository.githubRepoId = githubID;
  repository.ownerLogin = std::move(owner);
  repository.name = std::move(name);
  repository.defaultBranch = "main";
  return repository;
}

// One connected account (GitHub user 7) whose token never runs out; the token function asks the
// token source for it through `tasks`, as the application's lookup does.
class ConnectedAccount {
 public:
  explicit ConnectedAccount(const FakeRepository& github, bool connected = true)
      : source_(github.client(), secrets_, "client", [] { return GitHubTime{}; }) {
    if (!connected) return;
    GitHubUser user;
    user.id = 7;
    user.login = "lee";
    EXPECT_TRUE(source_.storeAccount({user, GitHubTokens{"token-7", std::nullopt, std::nullopt, std::nullopt}}));
  }

  ContextModel::TokenFunction token(Tasks& tasks) {
    return [this, &tasks](const ManagedRepository&) -> QCoro::Task<std::optional<std::string>> {
      auto call = [this] { return source_.accessToken(7); };
      auto token = co_await tasks.run(std::move(call));
      if (!token) co_return std::nullopt;
      co_return *token;
    };
  }

 private:
  InMemorySecretStore secrets_;
  GitHubTokenSource source_;
};

inline std::shared_ptr<ContextModel> liveContextModel(const FakeRepository& github, ConnectedAccount& account,
                                                      Tasks& tasks, ManagedRepository repository) {
  auto reader = std::make_shared<LiveContextReadService>(RepositoryContextReader(github.client()));
  return std::make_shared<ContextModel>(std::move(repository), reader, account.token(tasks), tasks);
}

// Lays out what is pending, as the event loop would before the next frame, and saves the picture.
inline void look(QWidget& page, const std::string& name) {
  settleLayouts();
  savePicture(page, name);
}

inline void showPage(QWidget& page, QSize size = {900, 1100}) {
  page.resize(size);
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
}

}  // namespace qv::testing
