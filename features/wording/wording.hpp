#pragma once
// Wording helpers the pages share.

#include <string>
#include <string_view>

namespace qv::Wording {

// `path` for display against the home folder `home`: the home folder itself reads "~", a path
// inside it "~/…"; any other path, a sibling folder whose name merely begins with the home
// folder's among them, is given unchanged. One final "/" of `home` is ignored; an empty `home`
// (none known) changes no path.
std::string describePath(std::string_view path, std::string_view home);

// The person's home folder: $HOME, else the password database's entry of this user; empty when
// neither names one.
std::string homeFolder();

}  // namespace qv::Wording
