/*
 * Decodes and encodes the account records as JSON objects, ranks what roles a member may hand out,
 * picks a repository's main languages and hashes the records for `std::hash`. Reading goes through
 * a `MemberReader` that collects each named member and is closed by `finish`, and writing goes
 * through a chained `MemberWriter` closed by `take`. The member names used in both directions are
 * the same for each record, so a written object carries the names its reader asks for. Each hash
 * folds every field into one seed with `hashCombine`, in declaration order.
 */
#include "backend/account_records.hpp"

#include "backend/hashing.hpp"
#include "catalog/languages.hpp"

namespace qv {

// Viewers and editors may hand out no role; an admin may give any role up to admin, and only an
// owner may give owner.
std::vector<MemberRole> assignableRoles(MemberRole role) {
  switch (role) {
    case MemberRole::viewer:
    case MemberRole::editor: return {};
    case MemberRole::admin: return {MemberRole::viewer, MemberRole::editor, MemberRole::admin};
    case MemberRole::owner: return {MemberRole::viewer, MemberRole::editor, MemberRole::admin, MemberRole::owner};
  }
  // Reached only for a `MemberRole` outside the four listed values, which an enum class can hold;
  // it then gets no roles.
  return {};
}

std::vector<std::pair<std::string, double>> ManagedRepository::mainLanguages() const {
  // A repository with no stored languages is treated like one with an empty map.
  auto shares = Languages::shares(languages.value_or(LanguageBytes{}));
  // The comparison is strict, so a share of exactly 0.05 stays while 0.049 is dropped.
  std::erase_if(shares, [](const auto& share) { return share.second < 0.05; });  // exactly a twentieth stays
  return shares;
}

ManagedRepository ManagedRepository::withLanguages(LanguageBytes replacement) const {
  ManagedRepository copy = *this;
  // The result always has `languages` present, even when `replacement` is empty.
  copy.languages = std::move(replacement);
  return copy;
}

Decoded<Profile> readJSON(const JSONValue& value, const DecodePlace& place, std::type_identity<Profile>) {
  MemberReader read(value, place);
  // The reads are initializers of a braced list, so they run left to right in field order, and all
  // of them have run before `finish` is called.
  return read.finish(Profile{read.required<UUID>("id"), read.required<std::string>("username"),
                             read.optional<std::string>("displayName"), read.optional<std::string>("avatarUrl")});
}

Decoded<Organization> readJSON(const JSONValue& value, const DecodePlace& place, std::type_identity<Organization>) {
  MemberReader read(value, place);
  return read.finish(Organization{read.required<UUID>("id"), read.required<std::string>("slug"),
                                  read.required<std::string>("name")});
}

Decoded<Project> readJSON(const JSONValue& value, const DecodePlace& place, std::type_identity<Project>) {
  MemberReader read(value, place);
  return read.finish(Project{read.required<UUID>("id"), read.required<UUID>("organizationId"),
                             read.required<std::string>("slug"), read.required<std::string>("name")});
}

Decoded<ManagedRepository> readJSON(const JSONValue& value, const DecodePlace& place,
                                    std::type_identity<ManagedRepository>) {
  MemberReader read(value, place);
  return read.finish(ManagedRepository{
      read.required<UUID>("id"), read.required<UUID>("projectId"), read.required<std::int64_t>("githubRepoId"),
      read.required<std::string>("ownerLogin"), read.required<std::string>("name"),
      read.required<std::string>("defaultBranch"), read.required<bool>("isPrivate"),
      read.required<SyncStrategy>("syncStrategy"), read.optional<LanguageBytes>("languages")});
}

JSONObject writeJSON(const Profile& profile) {
  return MemberWriter()
      .set("id", writeJSONValue(profile.id))
      .set("username", profile.username)
      .setIfPresent("displayName", profile.displayName)
      .setIfPresent("avatarUrl", profile.avatarUrl)
      .take();
}

JSONObject writeJSON(const Organization& organization) {
  return MemberWriter()
      .set("id", writeJSONValue(organization.id))
      .set("slug", organization.slug)
      .set("name", organization.name)
      .take();
}

JSONObject writeJSON(const Project& project) {
  return MemberWriter()
      .set("id", writeJSONValue(project.id))
      .set("organizationId", writeJSONValue(project.organizationId))
      .set("slug", project.slug)
      .set("name", project.name)
      .take();
}

JSONObject writeJSON(const ManagedRepository& repository) {
  return MemberWriter()
      .set("id", writeJSONValue(repository.id))
      .set("projectId", writeJSONValue(repository.projectId))
      .set("githubRepoId", writeJSONValue(repository.githubRepoId))
      .set("ownerLogin", repository.ownerLogin)
      .set("name", repository.name)
      .set("defaultBranch", repository.defaultBranch)
      .set("isPrivate", repository.isPrivate)
      .set("syncStrategy", writeJSONValue(repository.syncStrategy))
      .setIfPresent("languages", repository.languages)
      .take();
}

}  // namespace qv

std::size_t std::hash<qv::Organization>::operator()(const qv::Organization& organization) const noexcept {
  // Fields are combined in declaration order, so records that compare equal under the defaulted
  // `==` get equal hashes.
  std::size_t seed = 0;
  qv::hashCombine(seed, organization.id);
  qv::hashCombine(seed, organization.slug);
  qv::hashCombine(seed, organization.name);
  return seed;
}

std::size_t std::hash<qv::Project>::operator()(const qv::Project& project) const noexcept {
  std::size_t seed = 0;
  qv::hashCombine(seed, project.id);
  qv::hashCombine(seed, project.organizationId);
  qv::hashCombine(seed, project.slug);
  qv::hashCombine(seed, project.name);
  return seed;
}

std::size_t std::hash<qv::ManagedRepository>::operator()(const qv::ManagedRepository& repository) const noexcept {
  std::size_t seed = 0;
  qv::hashCombine(seed, repository.id);
  qv::hashCombine(seed, repository.projectId);
  qv::hashCombine(seed, repository.githubRepoId);
  qv::hashCombine(seed, repository.ownerLogin);
  qv::hashCombine(seed, repository.name);
  qv::hashCombine(seed, repository.defaultBranch);
  qv::hashCombine(seed, repository.isPrivate);
  qv::hashCombine(seed, repository.syncStrategy);
  // Hashing presence first keeps an absent map apart from an empty one, since neither would add
  // any entry below.
  qv::hashCombine(seed, repository.languages.has_value());
  if (repository.languages) {
    // `std::map` iterates in key order, so equal maps feed the seed in the same sequence.
    for (const auto& [language, bytes] : *repository.languages) {
      qv::hashCombine(seed, language);
      qv::hashCombine(seed, bytes);
    }
  }
  return seed;
}
