/*
 * Tests the navigation values and the Navigation state object. expectDistinct checks equality and
 * hashing of Destination and Sheet, and expectTitles checks the tab enums' titles. Navigation's
 * setters, show and sheet presentation are checked by counting its changed signal with QSignalSpy.
 * Each test builds its own Navigation; X and Y are fixed ids that differ only in their last byte.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "shell/navigation.hpp"

using namespace qv;

namespace {

// Builds an id from a zeroed 16-byte array with n in the last byte; n is cut to 8 bits, so id(1)
// and id(257) are equal.
UUID id(int n) {
  std::array<std::uint8_t, 16> bytes{};
  bytes[15] = static_cast<std::uint8_t>(n);
  return UUID(bytes);
}

const UUID X = id(1), Y = id(2);

// `distinct` are pairwise unequal; each of `equalPairs` is two equal values, equal to one of
// `distinct`. One unordered set of them all holds exactly the distinct ones.
template <class T>
void expectDistinct(const std::vector<T>& distinct, const std::vector<std::pair<T, T>>& equalPairs) {
  // Compares every pair both ways, so each value equals itself and no other.
  for (std::size_t i = 0; i < distinct.size(); ++i) {
    for (std::size_t j = 0; j < distinct.size(); ++j) {
      EXPECT_EQ(distinct[i] == distinct[j], i == j) << i << " vs " << j;
    }
  }
  // The set starts with the distinct values; inserting an equal pair must add nothing, so a pair
  // that is unequal to all of them, or hashed apart, shows up as a larger size.
  std::unordered_set<T> set(distinct.begin(), distinct.end());
  for (const auto& [a, b] : equalPairs) {
    EXPECT_EQ(a, b);
    // Equal values must hash alike, or an unordered set would keep both.
    EXPECT_EQ(std::hash<T>{}(a), std::hash<T>{}(b));
    set.insert(a);
    set.insert(b);
  }
  EXPECT_EQ(set.size(), distinct.size());
}

TEST(NavigationValues, DestinationsAreEqualByCaseAndIdOnly) {
  // Nine values, each differing from the others in case or id.
  expectDistinct<Destination>(
      {Destination::mySettings(), Destination::invitations(), Destination::organizationSettings(X),
       Destination::organizationSettings(Y), Destination::members(X), Destination::project(X),
       Destination::project(Y), Destination::gitHubAccounts(), Destination::account()},
      {{Destination::project(X), Destination::project(X)},
       // A stray id on a case without one takes no part.
       {Destination::account(), Destination{Destination::Case::account, X}}});
}

TEST(NavigationValues, SheetsAreEqualByCaseAndPayload) {
  // The equal pairs show that fields a case does not use are ignored: newOrganization still equals
  // itself with a user target and id Y, and ciConfig compares by its id X alone.
  expectDistinct<Sheet>(
      {Sheet::catalog(LayerTarget::organization(X)), Sheet::catalog(LayerTarget::project(X)),
       Sheet::catalog(LayerTarget::organization(Y)), Sheet::addRepositories(X), Sheet::writeAll(X),
       Sheet::ciWrite(X), Sheet::ciConfig(X), Sheet::newOrganization(), Sheet::newProject(X),
       Sheet::newProject(Y)},
      {{Sheet::catalog(LayerTarget::organization(X)), Sheet::catalog(LayerTarget::organization(X))},
       {Sheet::newProject(X), Sheet::newProject(X)},
       {Sheet::newOrganization(), Sheet{Sheet::Case::newOrganization, LayerTarget::user(X), Y}},
       {Sheet::ciConfig(X), Sheet{Sheet::Case::ciConfig, LayerTarget::project(Y), X}}});
}

template <TabEnum E>
void expectTitles(const std::vector<std::string>& titles) {
  // Collects the titles in all<E>() order and checks that each title reads back to its own tab.
  std::vector<std::string> listed;
  for (E tab : all<E>()) {
    listed.emplace_back(title(tab));
    EXPECT_EQ(fromTitle<E>(title(tab)), tab);
  }
  EXPECT_EQ(listed, titles);
}

TEST(NavigationValues, TabsListTheirTitlesInOrderAndReadThemBack) {
  expectTitles<OrganizationTab>({"Settings", "Statusline", "Skills", "Agents", "Hooks", "Rules", "MCP", "Plugins"});
  expectTitles<ProjectTab>({"Repositories", "GitHub", "Settings", "Statusline", "Skills", "Agents", "Hooks", "Rules",
                            "MCP", "Plugins", "Context"});
  expectTitles<RepositoryTab>(
      {"Review", "Settings", "Statusline", "Skills", "Agents", "Hooks", "Rules", "MCP", "Plugins", "Context"});
  // The third tab's enumerator is thisMac, while its title is This computer.
  expectTitles<MySettingsTab>({"Settings", "Statusline", "This computer"});
  expectTitles<MySettingsShown>({"On my devices", "In my account"});
}

TEST(NavigationValues, OnlyTheWholeTitleInItsOwnLetterCaseNamesATab) {
  EXPECT_EQ(fromTitle<ProjectTab>("GitHub"), ProjectTab::gitHub);
  EXPECT_EQ(fromTitle<MySettingsShown>("In my account"), MySettingsShown::layer);
  EXPECT_EQ(fromTitle<MySettingsTab>("This computer"), MySettingsTab::thisMac);
  // Changed letter case, surrounding spaces, a prefix, the empty string and a lower-case first
  // letter are all refused.
  for (const char* text : {"github", "GITHUB", "GitHub ", " GitHub", "Git", "", "gitHub"}) {
    EXPECT_EQ(fromTitle<ProjectTab>(text), std::nullopt) << text;
  }
  // Neither another title nor the enumerator's own name reads back.
  EXPECT_EQ(fromTitle<MySettingsTab>("This Mac"), std::nullopt);
  EXPECT_EQ(fromTitle<MySettingsTab>("thisMac"), std::nullopt);
}

TEST(Navigation, StartsAtMySettingsWithNoRepositoryOrSheet) {
  Navigation navigation;
  // A fresh Navigation is at My settings, with every tab at the first value its title list gives
  // and nothing open.
  EXPECT_EQ(navigation.destination(), Destination::mySettings());
  EXPECT_EQ(navigation.repository(), std::nullopt);
  EXPECT_EQ(navigation.mySettingsTab(), MySettingsTab::settings);
  EXPECT_EQ(navigation.mySettingsShown(), MySettingsShown::devices);
  EXPECT_EQ(navigation.organizationTab(), OrganizationTab::settings);
  EXPECT_EQ(navigation.projectTab(), ProjectTab::repositories);
  EXPECT_EQ(navigation.repositoryTab(), RepositoryTab::review);
  EXPECT_EQ(navigation.sheet(), std::nullopt);
}

TEST(Navigation, SettersEmitOnlyOnANewValue) {
  Navigation navigation;
  QSignalSpy changed(&navigation, &Navigation::changed);

  // Each of these sets the value already held, so none emits.
  navigation.setProjectTab(ProjectTab::repositories);
  navigation.setRepository(std::nullopt);
  navigation.setSheet(std::nullopt);
  navigation.setDestination(Destination::mySettings());
  navigation.setMySettingsShown(MySettingsShown::devices);
  EXPECT_EQ(changed.count(), 0);

  navigation.setProjectTab(ProjectTab::context);
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(navigation.projectTab(), ProjectTab::context);

  // Setting the same sheet twice emits once; the same case with another id counts as new.
  navigation.setSheet(Sheet::newProject(X));
  navigation.setSheet(Sheet::newProject(X));
  EXPECT_EQ(changed.count(), 2);
  navigation.setSheet(Sheet::newProject(Y));
  EXPECT_EQ(changed.count(), 3);

  // Clearing the destination emits once; the second clear is no change.
  navigation.setDestination(std::nullopt);
  navigation.setDestination(std::nullopt);
  EXPECT_EQ(changed.count(), 4);
  EXPECT_EQ(navigation.destination(), std::nullopt);
}

TEST(Navigation, ShowingAnotherPlaceClosesTheOpenRepository) {
  const UUID repository = id(9);
  struct Case {
    const char* name;
    std::optional<Destination> from;
    Destination to;
    std::optional<UUID> repositoryAfter;
  };
  // The repository survives only when show keeps the same project; starting from no destination
  // clears it too.
  const Case cases[] = {
      {"the same project keeps it", Destination::project(X), Destination::project(X), repository},
      {"another project clears it", Destination::project(X), Destination::project(Y), std::nullopt},
      {"My settings clears it", Destination::project(X), Destination::mySettings(), std::nullopt},
      {"from no place clears it", std::nullopt, Destination::project(X), std::nullopt},
  };
  for (const Case& c : cases) {
    Navigation navigation;
    navigation.setDestination(c.from);
    // The repository is set after the starting destination, so only show decides whether it
    // survives.
    navigation.setRepository(repository);
    navigation.show(c.to);
    EXPECT_EQ(navigation.destination(), c.to) << c.name;
    EXPECT_EQ(navigation.repository(), c.repositoryAfter) << c.name;
  }
}

TEST(Navigation, ShowEmitsOnlyForWhatChanged) {
  Navigation navigation;
  QSignalSpy changed(&navigation, &Navigation::changed);
  // Showing the current destination emits nothing; a new one emits once here, with no repository
  // open to clear.
  navigation.show(Destination::mySettings());
  EXPECT_EQ(changed.count(), 0);
  navigation.show(Destination::gitHubAccounts());
  EXPECT_EQ(changed.count(), 1);
}

TEST(Navigation, ASheetsBindingReadsAndWritesOnlyThatSheet) {
  Navigation navigation;
  QSignalSpy changed(&navigation, &Navigation::changed);
  const Sheet newProject = Sheet::newProject(X);

  // isPresented is true only for the exact sheet that is up, payload included.
  navigation.setSheet(newProject);
  EXPECT_TRUE(navigation.isPresented(newProject));
  EXPECT_FALSE(navigation.isPresented(Sheet::newOrganization()));
  EXPECT_FALSE(navigation.isPresented(Sheet::newProject(Y)));

  // Taking down a sheet that is not up leaves the one that is.
  navigation.setPresented(Sheet::newOrganization(), false);
  EXPECT_EQ(navigation.sheet(), newProject);
  // The count is still one, from the setSheet above.
  EXPECT_EQ(changed.count(), 1);

  // Presenting another sheet replaces the one that is up.
  navigation.setPresented(Sheet::newOrganization(), true);
  EXPECT_EQ(navigation.sheet(), Sheet::newOrganization());
  EXPECT_TRUE(navigation.isPresented(Sheet::newOrganization()));
  EXPECT_FALSE(navigation.isPresented(newProject));

  // Taking down the sheet that is up clears it; three signals in all: set, replace and clear.
  navigation.setPresented(Sheet::newOrganization(), false);
  EXPECT_EQ(navigation.sheet(), std::nullopt);
  EXPECT_EQ(changed.count(), 3);
}

}  // namespace
