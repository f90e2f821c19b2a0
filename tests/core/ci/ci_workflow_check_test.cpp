// The shipped templates rendered for varied configurations, checked by real tools: GitHub's
// workflow parser (schema, expressions, job references) and shellcheck on every `run:` body.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "ci/ci_render.hpp"
#include "ci_test_support.hpp"

using namespace qv;
namespace fs = std::filesystem;

namespace {

const fs::path kCheckFolder = fs::path(__FILE__).parent_path() / "workflow_check";

const char* const kConfigs[] = {
    "{}",
    R"({
      "areas": {"web": ["apps/web/"], "api": ["services/api", "packages/shared"]},
      "schedule": ["0 4 * * 1", "30 2 * * *"],
      "timeouts": {"changes": 3, "unit": 45, "e2e": 60},
      "packagesToken": "NODE_AUTH_TOKEN",
      "env": {"NODE_OPTIONS": "--max-old-space-size=4096", "RETRIES": 3, "STRICT": true},
      "handoffs": true,
      "stages": {
        "changes": [{"run": "npm run generate -- --check", "name": "Generated files", "areas": ["api"]}],
        "static": ["npm run lint", {"run": "npm run typecheck\nnpm run format:check\n", "continue-on-error": true,
                                    "events": ["pull_request", "0 4 * * 1"], "env": {"CHECK_MODE": "strict"}}],
        "unit": [{"run": "npx --no turbo run test $QVT_TURBO -- --coverage", "areas": ["web", "api"],
                  "events": ["merge_group"], "name": "Unit tests with coverage"}],
        "build": ["npx --no turbo run build $QVT_TURBO"]
      },
      "deploy": {"url": "https://example.com", "environment": "Production's own", "health": "/api/health",
                 "pages": ["/", "/pricing"]},
      "e2e": [
        {"name": "web", "dir": "apps/web", "areas": ["web"], "select": "node scripts/select-e2e.mjs \"$QVT_BASE\"",
         "build": "npm run build --workspace apps/web", "output": [".next/", "!.next/cache/", "public/"],
         "setup": "npm run db:seed", "args": "--project=chromium", "shardTests": 20, "runner": "ubuntu-24.04",
         "env": {"BASE_URL": "http://localhost:3000"}, "vars": ["E2E_USER"],
         "secrets": {"E2E_PASSWORD": null, "STRIPE_KEY": "sk_test_it's"}},
        {"name": "admin", "dir": "apps/admin/", "secrets": ["ADMIN_TOKEN"]}
      ],
      "jobs": [
        {"id": "deploy-preview", "after": "build", "workflow": "deploy-preview.yml", "areas": ["web"],
         "secrets": ["VERCEL_TOKEN"], "permissions": {"deployments": "write", "pull-requests": "write"},
         "events": ["pull_request"]},
        {"id": "audit", "after": "static", "workflow": "audit.yaml", "depth": "all", "events": ["0 4 * * 1"],
         "secrets": ["AUDIT_TOKEN"], "permissions": {"contents": "read", "security-events": "write"}}
      ]
    })",
    R"({
      "stages": {"build": [], "unit": ""},
      "e2e": {"dir": "e2e"},
      "deploy": {"url": "http://staging.example.com:8080", "pages": ["/status"]},
      "jobs": [{"id": "docs", "after": "unit", "workflow": "docs.yml", "secrets": "inherit", "permissions": {}}]
    })",
    R"({"e2e": {}, "deploy": {"url": "https://example.com", "health": "/up"}, "schedule": "15 1 * * 0",
        "timeouts": {"build": 90}})",
};

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

TEST(CIWorkflowCheck, RenderedWorkflowsPassTheWorkflowParserAndShellcheck) {
  const auto nodeMajor = qv::testing::capture("node -p \"process.versions.node.split('.')[0]\" 2>/dev/null");
  if (!nodeMajor || std::atoi(nodeMajor->c_str()) < 20) GTEST_SKIP() << "the workflow parser needs node 20 or later";
  if (!fs::exists(kCheckFolder / "node_modules" / "@actions" / "workflow-parser")) {
    GTEST_SKIP() << "the workflow parser is not installed (scripts/bootstrap installs it)";
  }
  const auto& templates = CITemplates::shared();
  ASSERT_FALSE(templates.isFallback());

  // Every configuration rendered into its own folder, then one run of each tool over them all.
  qv::testing::TemporaryFolder folder;
  std::string files;
  for (std::size_t i = 0; i < std::size(kConfigs); ++i) {
    const auto rendered = CI::renderFromText(kConfigs[i], std::nullopt, templates);
    ASSERT_TRUE(rendered.has_value()) << kConfigs[i] << "\n"
                                      << (rendered.error().messages.empty() ? rendered.error().reason
                                                                            : rendered.error().messages.front());
    for (const auto& file : rendered->files) {
      files += " " + folder.write("config" + std::to_string(i) + "/" + file.path, file.text).string();
    }
  }
  const auto runs = folder.path() / "runs";
  const auto problems = qv::testing::capture("node " + (kCheckFolder / "check.mjs").string() + " --runs " +
                                             runs.string() + files + " 2>&1; echo \"exit $?\"");
  ASSERT_TRUE(problems.has_value());
  EXPECT_EQ(*problems, "exit 0\n");

  if (!qv::testing::hasProgram("shellcheck")) GTEST_SKIP() << "shellcheck is not installed";
  std::string scripts;
  std::size_t count = 0;
  for (const auto& entry : fs::directory_iterator(runs)) {
    // Expressions are filled in by the runner before the shell sees the script.
    const std::string script = std::regex_replace(readFile(entry.path()), std::regex(R"(\$\{\{[^}]*\}\})"), "word");
    scripts += " " + folder.write("checked/" + std::to_string(count++) + ".sh", script).string();
  }
  EXPECT_GT(count, 20u);
  const auto lint = qv::testing::capture("shellcheck --shell=bash" + scripts + " 2>&1; echo \"exit $?\"");
  ASSERT_TRUE(lint.has_value());
  EXPECT_EQ(*lint, "exit 0\n");
}
