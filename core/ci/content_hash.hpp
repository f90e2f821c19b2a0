#pragma once
// Hashes of file texts and the order of version texts, for the CI files and their lock.

#include <string>
#include <string_view>

namespace qv {

// The object id Git gives a blob with these bytes: SHA-1 of "blob <size>\0" and the bytes, as
// 40 lowercase hexadecimal digits. GitHub reports it for each file of a tree.
std::string gitBlobHash(std::string_view text);

// "sha256:" and the SHA-256 of the bytes in lowercase hexadecimal: what the CI lock records.
std::string lockHash(std::string_view text);

// -1, 0 or 1 as a orders before, with or after b: the numbers between full stops compared in
// turn, empty pieces dropped, a missing or unreadable piece counting as 0.
int compareVersions(std::string_view a, std::string_view b);

}  // namespace qv
