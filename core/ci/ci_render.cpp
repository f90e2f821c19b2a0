/*
 * Entry points of CI rendering. renderFromText parses the text, requires an object at the root and
 * passes it to render, which validates before filling the templates. Every failure comes back as a
 * CIRenderError: parse and root failures as unreadableFile, validation messages as refused, and
 * failures raised inside validation or rendering as unreadable with their reason.
 */
#include "ci/ci_render.hpp"

#include "ci/ci_rendering.hpp"
#include "ci/ci_validation.hpp"
#include "json/json_locations.hpp"

namespace qv::CI {

std::expected<CIRendered, CIRenderError> renderFromText(std::string_view text, std::optional<std::string> version,
                                                        const CITemplates& templates) {
  auto root = JSONLocations::parse(text);
  if (!root) return std::unexpected(CIRenderError::unreadableFile(root.error()));
  JSONValue value = std::move(*root).value();
  const JSONObject* config = value.ifObject();
  if (!config) return std::unexpected(CIRenderError::unreadableFile(JSONFileError::notAnObject()));
  return render(*config, std::move(version), templates);
}

std::expected<CIRendered, CIRenderError> render(const JSONObject& config, std::optional<std::string> version,
                                                const CITemplates& templates) {
  auto messages = validationMessages(config);
  if (!messages) return std::unexpected(messages.error());
  if (!messages->empty()) return std::unexpected(CIRenderError::refused(std::move(*messages)));
  // A version given by the caller wins; otherwise the templates' own version goes into both the
  // result and the headers.
  std::string used = version.value_or(templates.version);
  auto files = renderFiles(used, config, templates.files, templates.optional);
  if (!files) return std::unexpected(CIRenderError::unreadable(files.error().reason));
  return CIRendered{std::move(used), std::move(*files)};
}

std::expected<std::vector<std::string>, CIRenderError> validationMessages(const JSONObject& config) {
  auto found = problems(config);
  if (!found) return std::unexpected(CIRenderError::unreadable(found.error().reason));
  return std::move(*found);
}

}  // namespace qv::CI
