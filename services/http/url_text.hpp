#pragma once
// Building request addresses and form bodies: one percent-encoder for every client.

#include <map>
#include <string>
#include <string_view>

namespace qv {

// Query items and form fields by name; written sorted by name.
using URLQuery = std::map<std::string, std::string>;

// The characters that stay as they are: letters, digits, "-._~" and the marks ",()*:!"; every
// other byte is written as %XX, so "&", "=", "+", "/" and "%" inside a value arrive intact.
std::string percentEncoded(std::string_view value);

// The path with each "/"-separated segment percent-encoded; every "/", a trailing one included,
// stays, and "." and ".." segments are kept as they are.
std::string encodedPath(std::string_view path);

// "name=value" pairs joined by "&", sorted by name, both sides percent-encoded; also the body
// of a form ("application/x-www-form-urlencoded").
std::string encodedQuery(const URLQuery& items);

// The base address (without its trailing "/"), "/", the encoded path and, for a non-empty
// query, "?" and the encoded query.
std::string appendedURL(std::string_view base, std::string_view path, const URLQuery& query = {});

}  // namespace qv
