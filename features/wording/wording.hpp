#pragma once
// Wording helpers the pages share.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv::Wording {

// A number with its noun and what follows: "1 change", "3 changes to write", "2 repositories
// have CI to write". The plural is `pluralNoun`, else the noun with an "s"; zero is plural. A
// given `pluralTail` follows plural numbers in place of `tail`; an empty tail adds no space.
std::string count(std::int64_t n, std::string_view noun, std::string_view tail = {},
                  std::optional<std::string_view> pluralTail = std::nullopt,
                  std::optional<std::string_view> pluralNoun = std::nullopt);

// `path` for display against the home folder `home`: the home folder itself reads "~", a path
// inside it "~/…"; any other path, a sibling folder whose name merely begins with the home
// folder's among them, is given unchanged. One final "/" of `home` is ignored; an empty `home`
// (none known) changes no path.
std::string describePath(std::string_view path, std::string_view home);

// The person's home folder: $HOME, else the password database's entry of this user; empty when
// neither names one.
std::string homeFolder();

}  // namespace qv::Wording
