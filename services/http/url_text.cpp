#include "http/url_text.hpp"

namespace qv {

std::string percentEncoded(std::string_view value) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size());
  for (unsigned char c : value) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       std::string_view("-._~,()*:!").find(static_cast<char>(c)) != std::string_view::npos;
    if (plain) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 0x0F]);
    }
  }
  return out;
}

std::string encodedPath(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = path.find('/', start);
    out += percentEncoded(path.substr(start, slash - start));
    if (slash == std::string_view::npos) break;
    out.push_back('/');
    start = slash + 1;
  }
  return out;
}

std::string encodedQuery(const URLQuery& items) {
  std::string out;
  for (const auto& [name, value] : items) {
    if (!out.empty()) out.push_back('&');
    out += percentEncoded(name);
    out.push_back('=');
    out += percentEncoded(value);
  }
  return out;
}

std::string appendedURL(std::string_view base, std::string_view path, const URLQuery& query) {
  while (base.ends_with('/')) base.remove_suffix(1);
  std::string url(base);
  url.push_back('/');
  url += encodedPath(path);
  if (!query.empty()) {
    url.push_back('?');
    url += encodedQuery(query);
  }
  return url;
}

}  // namespace qv
