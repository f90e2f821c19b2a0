#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "ci/ci_render.hpp"
#include "ci/ci_rendering.hpp"
#include "ci/ci_suite_values.hpp"
#include "ci_test_support.hpp"

using namespace qv;
using qv::testing::json;
using qv::testing::object;

namespace {

const std::string kHeader =
    "# Written by Quorvalent from packages/ci 1.4.0. Do not edit it here:\n"
    "# change .github/ci.json, or the templates of Quorvalent (decision 0021).\n";

CITemplates oneFile(std::string templateText, std::vector<CITemplates::OptionalFile> optional = {}) {
  return CITemplates{"1.4.0", {{".github/workflows/qvt-pull-request.yml", std::move(templateText)}}, std::move(optional)};
}

std::string renderedText(std::string_view config, const CITemplates& templates, std::size_t index = 0) {
  const auto rendered = CI::renderFromText(config, std::nullopt, templates);
  if (!rendered) {
    ADD_FAILURE() << config << ": " << rendered.error().reason;
    return {};
  }
  if (rendered->files.size() <= index) {
    ADD_FAILURE() << config << ": only " << rendered->files.size() << " files";
    return {};
  }
  return rendered->files[index].text.substr(kHeader.size());
}

// The text of the literal block whose header ends the line at `at` ("key: |" or "key: |N"), read
// as YAML reads it: with N, the block's lines are indented N spaces more than the key; without,
// as far as its first line that is not empty. A less indented line that is not empty ends the
// block; one final line feed is kept.
std::string literalBlockAt(const std::vector<std::string>& lines, std::size_t at) {
  const std::string& keyLine = lines[at];
  const std::size_t keyIndent = keyLine.find_first_not_of(" -");
  const std::string header = keyLine.substr(keyLine.rfind(' ') + 1);
  std::size_t indent = std::string::npos;
  if (header.size() == 2 && header[1] >= '1' && header[1] <= '9') indent = keyIndent + (header[1] - '0');
  std::vector<std::string> content;
  for (std::size_t i = at + 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const std::size_t spaces = std::min(line.find_first_not_of(' '), line.size());
    if (indent == std::string::npos && spaces < line.size()) indent = spaces;
    if (indent != std::string::npos && spaces >= indent) {
      content.push_back(line.substr(indent));
    } else if (spaces == line.size()) {
      content.emplace_back();
    } else {
      break;
    }
  }
  while (!content.empty() && content.back().empty()) content.pop_back();
  std::string text;
  for (const std::string& line : content) text += line + "\n";
  return text;
}

}  // namespace

// A script whose first line starts with a space is written under "|2", in a rendered job's step
// and in the end-to-end job's preparation, and reads back as configured. Under a plain "|" YAML
// would take that line's spaces for the block's indentation: the spaces would be lost, and the
// next line, less indented, would end the block.
TEST(CIRender, AScriptWhoseFirstLineStartsWithASpaceIsWrittenWithItsIndentation) {
  const auto rendered = CI::renderFromText(R"({
      "stages": {"static": [{"name": "Prepare", "run": "  # prepare\nnpm test"}]},
      "e2e": {"setup": "   # seed\n  npm run seed\n\nnpm run check\n"}})",
                                           std::nullopt, CITemplates::shared());
  ASSERT_TRUE(rendered.has_value()) << rendered.error().reason;
  const auto nightly = std::find_if(rendered->files.begin(), rendered->files.end(), [](const CIFile& file) {
    return file.path == ".github/workflows/qvt-nightly.yml";
  });
  ASSERT_NE(nightly, rendered->files.end());
  std::vector<std::string> lines;
  std::istringstream text(nightly->text);
  for (std::string line; std::getline(text, line);) lines.push_back(line);

  const std::pair<std::string, std::string> cases[] = {
      {"- name: \"Prepare\"", "  # prepare\nnpm test\n"},
      {"- name: Prepare the browser tests", "   # seed\n  npm run seed\n\nnpm run check\n"},
  };
  for (const auto& [step, script] : cases) {
    SCOPED_TRACE(step);
    const auto startsWith = [](const std::string& line, std::string_view start) {
      const std::size_t at = line.find_first_not_of(' ');
      return at != std::string::npos && std::string_view(line).substr(at).starts_with(start);
    };
    const auto named = std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
      return startsWith(line, step) && line.ends_with(step);
    });
    ASSERT_NE(named, lines.end());
    const auto run =
        std::find_if(named, lines.end(), [&](const std::string& line) { return startsWith(line, "run: "); });
    ASSERT_NE(run, lines.end());
    EXPECT_TRUE(run->ends_with("run: |2")) << *run;
    EXPECT_EQ(literalBlockAt(lines, static_cast<std::size_t>(run - lines.begin())), script);
  }
}

TEST(CIRender, DefaultUnitStageIntoATemplate) {
  const auto rendered = CI::renderFromText("{}", std::nullopt, oneFile("steps:\n{{unit}}timeout: {{timeout_unit}}\n"));
  ASSERT_TRUE(rendered.has_value());
  EXPECT_EQ(rendered->version, "1.4.0");
  ASSERT_EQ(rendered->files.size(), 1u);
  EXPECT_EQ(rendered->files[0].path, ".github/workflows/qvt-pull-request.yml");
  EXPECT_EQ(rendered->files[0].text,
            "# Written by Quorvalent from packages/ci 1.4.0. Do not edit it here:\n"
            "# change .github/ci.json, or the templates of Quorvalent (decision 0021).\n"
            "steps:\n"
            "      - name: \"npx --no turbo run test $QVT_TURBO\"\n"
            "        run: |\n"
            "          set -f\n"
            "          # shellcheck disable=SC2086\n"
            "          npx --no turbo run test $QVT_TURBO\n"
            "timeout: 20\n");
  EXPECT_EQ(CI::renderFromText("{}", std::nullopt, oneFile("steps:\n{{unit}}timeout: {{timeout_unit}}\n")), rendered);
}

TEST(CIRender, EntryPointFailures) {
  const auto& shared = CITemplates::shared();
  EXPECT_EQ(CI::renderFromText(R"({"areas":{"Web":["a"]},"jobs":5})", std::nullopt, shared).error(),
            CIRenderError::unreadable("jobs is not a list"));
  EXPECT_EQ(CI::renderFromText("[]", std::nullopt, shared).error(),
            CIRenderError::unreadableFile(JSONFileError::notAnObject()));
  const auto empty = CI::renderFromText("", std::nullopt, shared);
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error().kind, CIRenderError::Case::unreadableFile);
  EXPECT_EQ(empty.error().file.kind, JSONFileError::Case::invalidJSON);
  EXPECT_EQ(CI::renderFromText(R"({"a":1,"a":2})", std::nullopt, shared).error(),
            CIRenderError::unreadableFile(JSONFileError::duplicateKey("a")));

  // Every problem, in order, and nothing rendered, even without templates.
  EXPECT_EQ(CI::renderFromText(R"({"handoffs":1,"jobs":[{"id":"a","after":"static","workflow":"x.yml","depth":0}]})",
                               std::nullopt, CITemplates::fallback())
                .error(),
            CIRenderError::refused({"\"handoffs\" is \"1\"; it is true or false.",
                                    "The job \"a\" has the depth \"0\"; only \"all\" is known."}));

  EXPECT_TRUE(CI::validationMessages(object(R"({"areas":{"web":["apps/web"]}})"))->empty());
  EXPECT_EQ(CI::validationMessages(object(R"({"stages":{"unit":null}})")).error(),
            CIRenderError::unreadable("the stage unit is not a list"));
}

TEST(CIRender, SharedTemplatesAndVersions) {
  const auto& shared = CITemplates::shared();
  const auto rendered = CI::renderFromText("{}", std::nullopt, shared);
  ASSERT_TRUE(rendered.has_value());
  EXPECT_EQ(rendered->version, shared.version);
  EXPECT_EQ(rendered->files.size(), 3u);
  EXPECT_EQ(CI::renderFromText("{}", std::nullopt, shared), rendered);

  const auto given = CI::render(JSONObject{}, "9.9", shared);
  ASSERT_TRUE(given.has_value());
  EXPECT_EQ(given->version, "9.9");
  EXPECT_NE(given->files[0].text.find("packages/ci 9.9."), std::string::npos);

  const auto fallback = CI::renderFromText("{}", std::nullopt, CITemplates::fallback());
  EXPECT_EQ(fallback, (CIRendered{"0", {}}));
}

TEST(CIRendering, Placeholders) {
  const CI::PlaceholderTable table{{"env", "ENV"}, {"a", "{{env}}"}, {"9x", "nine"}, {"e2e_id", "-web"}};
  struct Case {
    const char* text;
    const char* filled;
  } const cases[] = {
      {"{{env}}", "ENV"},
      {"{{{env}}}", "{ENV}"},
      {"{{unknown_name}}", "{{unknown_name}}"},
      {"{{}}", "{{}}"},
      {"{{ env }}", "{{ env }}"},
      {"{{env-name}}", "{{env-name}}"},
      {"{{a}}", "{{env}}"},  // inserted text is not scanned again
      {"{{9x}}", "nine"},
      {"{{env}", "{{env}"},
      {"x{{env}}y{{env}}", "xENVyENV"},
      {"{{", "{{"},
      {"{{{{env}}", "{{ENV"},
  };
  for (const auto& c : cases) EXPECT_EQ(CI::fillPlaceholders(c.text, std::nullopt, table), c.filled) << c.text;
  EXPECT_EQ(CI::fillPlaceholders("{{e2e_id}} {{env}} {{e2e_}} {{e2e_other}}", "e2e_", table),
            "-web {{env}} {{e2e_}} {{e2e_other}}");
}

TEST(CIRendering, Regions) {
  const std::string text = "a\n# qvt:build:start\nb\n# qvt:build:end\nc\n";
  EXPECT_EQ(CI::switchRegion(text, "build", true), "a\nb\nc\n");
  EXPECT_EQ(CI::switchRegion(text, "build", false), "ac\n");
  EXPECT_EQ(CI::switchRegionKeepingBreak(text, "build", false), "a\nc\n");
  EXPECT_EQ(CI::switchRegionKeepingBreak(text, "build", true), "a\nb\nc\n");

  // Markers that are not found leave the text as it is.
  for (const std::string& unchanged : {std::string("# qvt:build:start\nb\n# qvt:build:end\n"),
                                      std::string("a\r\n# qvt:build:start\r\nb\r\n# qvt:build:end\r\n"),
                                      std::string("a\n# qvt:build:start\nb\n")}) {
    EXPECT_EQ(CI::switchRegion(unchanged, "build", false), unchanged);
  }
  // Only the first region of a name is handled.
  EXPECT_EQ(CI::switchRegion(text + text, "build", false), "ac\n" + text);

  const std::string e2e = "before\n# qvt:e2e:start\n  e2e{{e2e_id}}: {{timeout_e2e}}\n# qvt:e2e:end\nafter";
  EXPECT_EQ(CI::repeatRegion(e2e, "e2e", {{{"e2e_id", "-a"}}, {{"e2e_id", "-b"}}}),
            "before\n  e2e-a: {{timeout_e2e}}\n\n  e2e-b: {{timeout_e2e}}\nafter");
  EXPECT_EQ(CI::repeatRegion(e2e, "e2e", {}), "before\nafter");
  EXPECT_EQ(CI::e2eBlocks("x{{e2e_id}}\n", {}), "\n");
}

TEST(CIRendering, FilesOptionalTemplatesAndHeaders) {
  const std::vector<CITemplates::File> files{
      {"a.yml", "s={{stages_secrets}} p={{stages_permissions}}\n# qvt:e2e:start\nE{{e2e_id}}\n# qvt:e2e:end\n"}};
  const std::vector<CITemplates::OptionalFile> optional{
      {"tool.mjs", "flag", "{{stages_secrets}}|{{deploy_close_if}}\n# qvt:e2e:start\nx\n# qvt:e2e:end\n"},
      {"tool.js", "flag", "js\n"}};
  const std::pair<const char*, bool> flags[] = {
      {"0", false}, {"\"\"", false}, {"null", false}, {"false", false}, {"[]", true}, {"{}", true}, {"\"x\"", true}};
  for (const auto& [flag, rendered] : flags) {
    const auto out = CI::renderFiles("2", object(std::string(R"({"flag":)") + flag + "}"), files, optional);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->size(), rendered ? 3u : 1u) << flag;
  }

  const auto out = CI::renderFiles("2", object(R"({"flag":1,"deploy":{"url":"https://a.b"},"e2e":[{"name":"x"}],
                                                 "jobs":[{"secrets":["S"]}]})"),
                                   files, optional);
  ASSERT_TRUE(out.has_value());
  ASSERT_EQ(out->size(), 3u);
  EXPECT_EQ((*out)[0].text, "# Written by Quorvalent from packages/ci 2. Do not edit it here:\n"
                            "# change .github/ci.json, or the templates of Quorvalent (decision 0021).\n"
                            "s=    secrets:\n      S: ${{ secrets.S }}\n p=\nE-x\n");
  EXPECT_EQ((*out)[1].path, "tool.mjs");
  EXPECT_EQ((*out)[1].text, "// Written by Quorvalent from packages/ci 2. Do not edit it here:\n"
                            "// change .github/ci.json, or the templates of Quorvalent (decision 0021).\n"
                            "{{stages_secrets}}|success()\n# qvt:e2e:start\nx\n# qvt:e2e:end\n");
  EXPECT_EQ((*out)[2].text.substr(0, 2), "# ");

  // Builders that cannot read a member stop the rendering with their reason.
  const std::pair<const char*, const char*> failures[] = {
      {R"({"e2e":{"output":5}})", "the e2e output is not a list"},
      {R"({"e2e":{"areas":"web"}})", "areas is not a list"},
      {R"({"stages":{"unit":[3]}})", "a step is neither a command nor an object"},
      {R"({"e2e":{"secrets":"S"}})", "the e2e secrets is text, not an object"},
  };
  for (const auto& [config, reason] : failures) {
    EXPECT_EQ(CI::renderFiles("2", object(config), files, {}).error().reason, reason) << config;
  }
}

TEST(CIRendering, BuildAndHealthRegionsFromTheConfiguration) {
  const auto templates = oneFile("a\n# qvt:build:start\n{{build}}# qvt:build:end\nb\n",
                                 {{"check.yml", "deploy", "x\n# qvt:health:start\nh\n# qvt:health:end\ny {{deploy_health}}\n"}});
  EXPECT_EQ(renderedText(R"({"stages":{"build":[]}})", templates), "ab\n");
  EXPECT_NE(renderedText("{}", templates).find("run build"), std::string::npos);
  EXPECT_EQ(renderedText(R"({"deploy":{"url":"https://a.b","pages":["/"]}})", templates, 1), "x\ny \"\"\n");
  EXPECT_EQ(renderedText(R"({"deploy":{"url":"https://a.b","health":"/up"}})", templates, 1), "x\nh\ny \"/up\"\n");
}

TEST(CISuiteValues, DefaultsAndMembers) {
  const auto config = object("{}");
  EXPECT_EQ(*CI::suiteValues(json("null"), config),
            (CI::PlaceholderTable{
                {"e2e_id", ""},
                {"e2e_label", ""},
                {"e2e_after", "build"},
                {"e2e_when", "needs.changes.outputs.code == 'true'"},
                {"e2e_env", ""},
                {"e2e_dir", "."},
                {"e2e_select", "          # Every test.\n          printf 'run=true\\nargs=\\n' >> \"$GITHUB_OUTPUT\""},
                {"e2e_args", ""},
                {"e2e_shard_tests", "0"},
                {"e2e_build", ""},
                {"e2e_download", ""},
                {"e2e_setup", ""},
                {"e2e_runner", "ubuntu-latest"},
                {"e2e_report", "playwright-report/"},
                {"e2e_blob", "blob-report/"},
            }));
  EXPECT_EQ(CI::suiteValues(json("{}"), object(R"({"stages":{"build":""}})"))->at("e2e_after"), "unit");

  const auto suite = *CI::suiteValues(json(R"({"name":"admin","dir":"web/","areas":["web"],"shardTests":4,
      "select":"echo a\n","build":"npm run build\n","output":["dist/","!**/*.map"],"setup":"npm run seed",
      "args":"--project=x","runner":"big","env":{"A":1},"vars":["V"],"secrets":["S","S","T"]})"),
                                       config);
  EXPECT_EQ(suite.at("e2e_id"), "-admin");
  EXPECT_EQ(suite.at("e2e_label"), " admin");
  EXPECT_EQ(suite.at("e2e_when"), "(contains(fromJSON(needs.changes.outputs.areas), 'web'))");
  EXPECT_EQ(suite.at("e2e_env"),
            "    env:\n      A: \"1\"\n      V: ${{ vars.V }}\n      S: ${{ secrets.S }}\n      T: ${{ secrets.T }}\n");
  EXPECT_EQ(suite.at("e2e_dir"), "web/");
  EXPECT_EQ(suite.at("e2e_report"), "web/playwright-report/");
  EXPECT_EQ(suite.at("e2e_shard_tests"), "4");
  EXPECT_EQ(suite.at("e2e_select"),
            "          set -euo pipefail\n"
            "          # The arguments to Playwright, from the repository's own command:\n"
            "          # nothing printed means no test covers the change.\n"
            "          {\n"
            "            echo a\n"
            "          } > \"$RUNNER_TEMP/qvt-e2e-args.txt\"\n"
            "          args=\"$(tr '\\n' ' ' < \"$RUNNER_TEMP/qvt-e2e-args.txt\" | sed -E 's/^ +| +$//g')\"\n"
            "          if [ -n \"$args\" ]; then run=true; else run=false; fi\n"
            "          printf 'run=%s\\nargs=%s\\n' \"$run\" \"$args\" >> \"$GITHUB_OUTPUT\"");
  EXPECT_EQ(suite.at("e2e_build"),
            "      # Once a run, only when a shard will run.\n"
            "      - name: Build for the browser tests\n"
            "        id: build\n"
            "        if: steps.count.outcome == 'success'\n"
            "        run: |\n"
            "          npm run build\n"
            "      - uses: actions/upload-artifact@cf430e030ddbb5b0abf93d22962f4752f3646cd9 # v7.0.2\n"
            "        if: steps.build.outcome == 'success'\n"
            "        with:\n"
            "          name: qvt-e2e-build-admin\n"
            "          path: |\n"
            "            web/dist/\n"
            "            !web/**/*.map\n"
            "          include-hidden-files: true\n"
            "          if-no-files-found: error\n"
            "          retention-days: 1\n");
  EXPECT_EQ(suite.at("e2e_download"),
            "      # The build of e2e-prepare, where the build put it.\n"
            "      - uses: actions/download-artifact@9000827ccba6bdab643e8b6fd33ac0654aef8333 # v8.0.2\n"
            "        with:\n"
            "          name: qvt-e2e-build-admin\n"
            "          path: web/dist\n");
  EXPECT_EQ(suite.at("e2e_setup"),
            "      # The repository's own preparation, at the root, before the tests.\n"
            "      - name: Prepare the browser tests\n"
            "        run: |\n"
            "          npm run seed\n");

  EXPECT_EQ(CI::suiteValues(json(R"({"secrets":{"K":"it's"}})"), config)->at("e2e_env"),
            "    env:\n      K: \"${{ secrets.K || 'it''s' }}\"\n");
  EXPECT_NE(CI::suiteValues(json(R"({"dir":".","build":"b","output":["dist/"]})"), config)
                ->at("e2e_download")
                .find("path: dist\n"),
            std::string::npos);
}

TEST(CISuiteValues, CommonFolder) {
  using V = std::vector<std::string>;
  EXPECT_EQ(CI::commonFolder(V{"web/dist/", "web/.next/static/app.js"}), "web");
  EXPECT_EQ(CI::commonFolder(V{"dist/"}), "dist");
  EXPECT_EQ(CI::commonFolder(V{"index.html"}), ".");
  EXPECT_EQ(CI::commonFolder(V{"!dist/**/*.map"}), ".");
  EXPECT_EQ(CI::commonFolder(V{}), ".");
  EXPECT_EQ(CI::commonFolder(V{"a/b/c/", "a/b/d/x", "!a/e"}), "a/b");
  EXPECT_EQ(CI::commonFolder(V{"a/x", "b/y"}), ".");
}

TEST(CISuiteValues, DeployValues) {
  const auto defaults = CI::deployValues(json("true"));
  EXPECT_EQ(defaults, (CI::PlaceholderTable{{"deploy_environment", "'Production'"},
                                            {"deploy_url", "null"},
                                            {"deploy_health", "\"\""},
                                            {"deploy_pages", ""},
                                            {"deploy_pages_if", ""},
                                            {"deploy_close_if", "success()"}}));
  const auto full = CI::deployValues(
      json(R"({"url":"https://a.b","environment":"it's","health":null,"pages":["/","/x"]})"));
  EXPECT_EQ(full.at("deploy_environment"), "'it''s'");
  EXPECT_EQ(full.at("deploy_url"), "\"https://a.b\"");
  EXPECT_EQ(full.at("deploy_health"), "\"\"");
  EXPECT_EQ(full.at("deploy_pages"), "          /\n          /x\n");
  EXPECT_EQ(full.at("deploy_pages_if"), "        if: steps.health.outputs.superseded != 'true'\n");
  EXPECT_EQ(full.at("deploy_close_if"), "success() && steps.health.outputs.superseded != 'true'");
  EXPECT_TRUE(CI::deployHasHealth(object(R"({"deploy":{"health":null}})")));
  EXPECT_FALSE(CI::deployHasHealth(object(R"({"deploy":true})")));
}
