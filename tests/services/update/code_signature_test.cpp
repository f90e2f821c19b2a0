/*
 * Tests for building requirement text and compiling it, for the file-based signature checks on
 * bundles and images, and for the command-line signing tool. Each test takes keys, a certificate,
 * a team, an identifier and a checker from a SigningKit. It signs bundles or images either in
 * process or by running the tool at QVT_SIGN_PATH, alters them, and asks satisfies whether they
 * still meet a requirement. Requirement text is compiled by CodeRequirement::compile, and the
 * tests expect text it refuses to compile to be satisfied by nothing.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

#include "json/json_writer.hpp"
#include "platform/process_runner.hpp"
#include "support/update/signing_kit.hpp"
#include "text/base64.hpp"
#include "update/code_signature.hpp"
#include "update/code_signature_format.hpp"
#include "update/update_feed.hpp"

using namespace qv;
using qv::test::SigningKit;
using qv::test::TemporaryFolder;
namespace fs = std::filesystem;

namespace {

// The literal is split after "\x7f" so that the following E is not read as another hex digit of
// the escape. The content starts like an ELF header.
const std::string program = "\x7f" "ELF pretend program";

// A failure to run the tool comes back as an error; a run that fails comes back as a nonzero
// status with its errors text.
std::expected<CommandResult, CommandError> qvtSign(const std::vector<std::string>& arguments) {
  return ProcessRunner().run(QVT_SIGN_PATH, arguments, std::nullopt, {}, std::chrono::seconds(60));
}

// A bundle with a nested folder, a file that is not executable and a link inside it.
fs::path makeRichBundle(const fs::path& folder) {
  // The bundle is made at folder/Quorvalent.app.
  const fs::path app = folder / "Quorvalent.app";
  test::makeBundle(app, program, "42");
  test::writeFile(app / "share" / "docs" / "notes.txt", "release notes\n");
  // Both folders are set to 0755 so their modes do not depend on the umask; the signing tool
  // refuses entries writable by group or others.
  for (const auto& made : {app / "share", app / "share" / "docs"}) ::chmod(made.c_str(), 0755);
  // The relative target keeps the link inside the bundle wherever the bundle is placed.
  fs::create_directory_symlink("share/docs", app / "docs");
  return app;
}

// Every file under `root`, with its bytes.
std::map<fs::path, std::string> filesUnder(const fs::path& root) {
  // Keyed by path and holding bytes, so two snapshots are equal only when the same regular files
  // exist with the same contents. Folders and links are not recorded, and the iterator does not
  // descend into linked folders.
  std::map<fs::path, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) files[entry.path()] = test::readFile(entry.path());
  }
  return files;
}

}  // namespace

// The compiled fields are anchored, notarized, teams and identifiers, in that order. Only the
// image requirement is notarized, and only the app requirement names an identifier.
TEST(UpdateRequirements, PutsTeamAndIdentifierInTheirQuotedPlaces) {
  const auto requirements = UpdateRequirements::make("QV4TEAM", "com.quorvalent.app");
  EXPECT_EQ(requirements.image, R"(anchor apple generic and certificate leaf[subject.OU] = "QV4TEAM" and notarized)");
  EXPECT_EQ(requirements.app,
            R"(anchor apple generic and identifier "com.quorvalent.app" and certificate leaf[subject.OU] = "QV4TEAM")");
  EXPECT_EQ(CodeRequirement::compile(requirements.app),
            (CodeRequirement{true, false, {"QV4TEAM"}, {"com.quorvalent.app"}}));
  EXPECT_EQ(CodeRequirement::compile(requirements.image), (CodeRequirement{true, true, {"QV4TEAM"}, {}}));
}

TEST(CodeRequirement, CompilesOnlyClausesJoinedByAnd) {
  // The "and" inside the quotes stays part of the identifier rather than splitting the clause.
  EXPECT_EQ(CodeRequirement::compile(R"(identifier "R and D" and notarized)"),
            (CodeRequirement{false, true, {}, {"R and D"}}));
  // Refused: empty text, a trailing and, or, parentheses, an incomplete anchor clause, a doubled
  // space between clauses, an unterminated quote, two quoted values, and a certificate field other
  // than OU.
  for (const std::string text : {
           "",
           "notarized and",
           "anchor apple generic or notarized",
           "anchor apple generic and (notarized)",
           "anchor apple",
           "notarized and  notarized",
           R"(identifier "unterminated)",
           R"(identifier "a" "b")",
           R"(certificate leaf[subject.CN] = "QV4TEAM")",
       }) {
    EXPECT_EQ(CodeRequirement::compile(text), std::nullopt) << text;
  }
  // A quote in the team either breaks the text or adds a condition; it never takes one away.
  for (const std::string team : {R"(Acme "R&D")", R"(X")", R"(")"}) {
    const auto requirements = UpdateRequirements::make(team, "com.quorvalent.app");
    EXPECT_EQ(CodeRequirement::compile(requirements.image), std::nullopt) << team;
    EXPECT_EQ(CodeRequirement::compile(requirements.app), std::nullopt) << team;
  }
  // The team closes its quote early and adds an identifier clause, giving `leaf[subject.OU] = "T"
  // and identifier "x" and notarized`. That text requires more, not less.
  const auto widened = CodeRequirement::compile(UpdateRequirements::make(R"(T" and identifier "x)", "id").image);
  ASSERT_TRUE(widened);
  EXPECT_EQ(widened->teams, std::vector<std::string>{"T"});
  EXPECT_EQ(widened->identifiers, std::vector<std::string>{"x"});
  EXPECT_TRUE(widened->anchored && widened->notarized);
}

TEST(FileCodeSignatures, AToolSignedBundleSatisfiesItsAppRequirementUntilAnythingInItChanges) {
  SigningKit kit;
  TemporaryFolder folder;
  // 0654 sets only the group execute bit on the build information, and 0644 clears every execute
  // bit of the program. The absolute link still reaches the same folder, yet it is a change all
  // the same.
  const std::vector<std::pair<std::string, std::function<void(const fs::path&)>>> changes = {
      {"unchanged", [](const fs::path&) {}},
      {"a byte of a nested file", [](const fs::path& app) { test::writeFile(app / "share/docs/notes.txt", "release notez\n"); }},
      {"a file added", [](const fs::path& app) { test::writeFile(app / "share/extra", ""); }},
      {"a folder added", [](const fs::path& app) { fs::create_directory(app / "share/more"); }},
      {"a file removed", [](const fs::path& app) { fs::remove(app / "share/docs/notes.txt"); }},
      {"an execute bit set", [](const fs::path& app) { ::chmod((app / "build-info.json").c_str(), 0654); }},
      {"an execute bit cleared", [](const fs::path& app) { ::chmod((app / "bin/quorvalent").c_str(), 0644); }},
      {"a link to an absolute path",
       [](const fs::path& app) {
         fs::remove(app / "docs");
         fs::create_directory_symlink(app / "share/docs", app / "docs");
       }},
      {"a link leading outside",
       [](const fs::path& app) {
         fs::remove(app / "docs");
         fs::create_directory_symlink("../..", app / "docs");
       }},

      {"a pipe added", [](const fs::path& app) { ::mkfifo((app / "pipe").c_str(), 0644); }},
      {"the block rewritten as another identifier",
       [](const fs::path& app) {
         const fs::path blockPath = app / "_CodeSignature/Signature.json";
         // The block is edited after signing and its signature is left as it was.
         auto block = CodeSignature::Block::fromJSON(test::readFile(blockPath));
         block->identifier = "com.other.app";
         test::writeFile(blockPath, compactJSON(block->json()));
       }},
      {"an extra file in the signature folder",
       [](const fs::path& app) { test::writeFile(app / "_CodeSignature/more.json", "{}"); }},
  };
  // Each case gets its own bundle, named after the case, and only the unchanged one may still
  // satisfy the requirement.
  for (const auto& [name, change] : changes) {
    const fs::path app = makeRichBundle(folder.path() / name);
    const auto signedByTool = qvtSign({"sign-bundle", "--certificate", kit.certificatePath(), "--key", kit.teamPEM(),
                                       "--identifier", kit.identifier, app.string()});
    ASSERT_TRUE(signedByTool && signedByTool->status == 0) << (signedByTool ? signedByTool->errors : "");
    change(app);
    EXPECT_EQ(kit.signatures().satisfies(app, kit.requirements().app), name == "unchanged") << name;
  }
}

TEST(FileCodeSignatures, NothingIsCheckedThroughALink) {
  SigningKit kit;
  TemporaryFolder folder;
  const fs::path app = makeRichBundle(folder.path() / "real");
  kit.signBundle(app);
  const fs::path image = folder.path() / "real.image";
  test::writeFile(image, "archive");
  kit.signImage(image);
  // The links point at real, properly signed targets, yet checking through either of them fails.
  fs::create_directory_symlink(app, folder.path() / "Linked.app");
  fs::create_symlink(image, folder.path() / "linked.image");

  EXPECT_TRUE(kit.signatures().satisfies(app, kit.requirements().app));
  EXPECT_TRUE(kit.signatures().satisfies(image, kit.requirements().image));
  EXPECT_FALSE(kit.signatures().satisfies(folder.path() / "Linked.app", kit.requirements().app));
  EXPECT_FALSE(kit.signatures().satisfies(folder.path() / "linked.image", kit.requirements().image));

  // A link that leaves the bundle and comes back in through its name leads elsewhere once the
  // bundle has another name, as the copy beside the running application has: it is not signed.
  const fs::path back = makeRichBundle(folder.path() / "back");
  fs::remove(back / "docs");
  // Here the link does lead back into this very bundle, but through its parent and its current
  // name. Signing refuses it.
  fs::create_directory_symlink("../Quorvalent.app/share/docs", back / "docs");
  const auto signedBack = CodeSigning::signBundle(back, kit.certificate, SigningKit::load(kit.teamPEM()), kit.identifier);
  ASSERT_FALSE(signedBack);
  EXPECT_EQ(signedBack.error(), "the link docs does not resolve inside the bundle");
}

TEST(FileCodeSignatures, AnImageSatisfiesTheImageRequirementOnlyNotarizedAndAsSigned) {
  SigningKit kit;
  TemporaryFolder folder;
  // 100,000 filler bytes followed by a tail, signed with or without notarization.
  const auto image = [&](const std::string& name, bool notarize) {
    const fs::path path = folder.path() / name;
    test::writeFile(path, std::string(100'000, 'q') + "archive end");
    kit.signImage(path, notarize);
    return path;
  };
  const auto signatures = kit.signatures();
  const auto requirements = kit.requirements();
  EXPECT_TRUE(signatures.satisfies(image("notarized.image", true), requirements.image));

  const fs::path plain = image("signed.image", false);
  EXPECT_FALSE(signatures.satisfies(plain, requirements.image));
  // Signed by the team all the same: only the notarization is missing.
  EXPECT_TRUE(signatures.satisfies(plain, R"(anchor apple generic and certificate leaf[subject.OU] = "QV4TEAM")"));

  const fs::path appended = image("appended.image", true);
  // One byte appended after signing.
  std::ofstream(appended, std::ios::app) << 'x';
  EXPECT_FALSE(signatures.satisfies(appended, requirements.image));

  const fs::path changed = image("changed.image", true);
  std::fstream file(changed, std::ios::in | std::ios::out | std::ios::binary);
  // Offset 5000 lies inside the filler. The stream is opened for reading and writing, so put
  // overwrites that byte without truncating the file.
  file.seekp(5000);
  file.put('r');
  file.close();
  EXPECT_FALSE(signatures.satisfies(changed, requirements.image));
}

// Only the update key notarizes: an image signed by the team and notarized by any other key,
// the team's own among them, is refused.
TEST(FileCodeSignatures, AnImageNotarizedByAnyKeyButTheUpdateKeyIsRefused) {
  SigningKit kit;
  TemporaryFolder folder;
  const test::SigningKey stranger;
  // Written 0600, as the key files the kit gives are used.
  test::writeFile(folder.path() / "stranger.pem", stranger.privateKeyPEM(), 0600);
  const std::vector<std::pair<std::string, fs::path>> notaries = {
      {"the update key", kit.anchorPEM()},
      {"the team key", kit.teamPEM()},
      {"another key", folder.path() / "stranger.pem"},
  };
  for (const auto& [name, notaryPEM] : notaries) {
    const fs::path image = folder.path() / (name + ".image");
    test::writeFile(image, std::string(10'000, 'q') + "archive end");
    const Ed25519PrivateKey notary = SigningKit::load(notaryPEM);
    // Signed by the team key in every case; only the notarizing key differs.
    ASSERT_TRUE(
        CodeSigning::signImage(image, kit.certificate, SigningKit::load(kit.teamPEM()), kit.identifier, &notary));
    EXPECT_EQ(kit.signatures().satisfies(image, kit.requirements().image), name == "the update key") << name;
  }
}

TEST(FileCodeSignatures, TrustsOnlyTheAnchorsTeamsAndTheRequiredNames) {
  SigningKit kit;
  TemporaryFolder folder;
  const auto signedBundle = [&](const std::string& name, const SigningKit& by) {
    const fs::path app = makeRichBundle(folder.path() / name);
    by.signBundle(app);
    return app;
  };
  const auto requirements = kit.requirements();
  const auto signatures = kit.signatures();

  // This kit's own checker accepts its bundle, which shows the bundle is validly signed; only the
  // anchor differs.
  SigningKit otherAnchor;  // the same team name and identifier, certified by another anchor
  const fs::path otherAnchors = signedBundle("other-anchor", otherAnchor);
  EXPECT_TRUE(otherAnchor.signatures().satisfies(otherAnchors, requirements.app));
  EXPECT_FALSE(signatures.satisfies(otherAnchors, requirements.app));

  // Certified by the right anchor, for another team.
  SigningKit otherTeam("OTHERTEAM", kit.identifier, kit.anchor);
  EXPECT_FALSE(signatures.satisfies(signedBundle("other-team", otherTeam), requirements.app));

  // Same team, anchor and team key; only the identifier differs.
  SigningKit otherIdentifier(kit.team, "com.quorvalent.other", kit.anchor, kit.teamKey);
  EXPECT_FALSE(signatures.satisfies(signedBundle("other-identifier", otherIdentifier), requirements.app));

  // A block signed by a key other than the one its certificate names.
  const fs::path forged = signedBundle("forged", kit);
  const fs::path blockPath = forged / "_CodeSignature/Signature.json";
  auto block = CodeSignature::Block::fromJSON(test::readFile(blockPath));
  // A fresh key signs the same message, so the block is well formed but its signature does not
  // match the certificate's key.
  block->signature = text::base64Encoded(test::SigningKey().sign(block->message()));
  test::writeFile(blockPath, compactJSON(block->json()));
  EXPECT_FALSE(signatures.satisfies(forged, requirements.app));

  const fs::path good = signedBundle("good", kit);
  EXPECT_TRUE(signatures.satisfies(good, requirements.app));
  EXPECT_FALSE(signatures.satisfies(folder.path() / "missing.app", requirements.app));
  EXPECT_FALSE(signatures.satisfies(makeRichBundle(folder.path() / "unsigned"), requirements.app));
  // A requirement joined by or does not compile, so even the good bundle fails it.
  EXPECT_FALSE(signatures.satisfies(good, R"(identifier "com.quorvalent.app" or certificate leaf[subject.OU] = "QV4TEAM")"));
}

TEST(FileCodeSignatures, ATeamWithAQuoteInItsNameNeverPasses) {
  SigningKit kit(R"(Acme "R&D")");
  TemporaryFolder folder;
  const fs::path app = makeRichBundle(folder.path());
  kit.signBundle(app);
  const fs::path image = folder.path() / "update.image";
  test::writeFile(image, "archive");
  kit.signImage(image);
  // Without a team clause the requirement compiles and passes. The kit's own requirements quote
  // the team, so they cannot compile.
  EXPECT_TRUE(kit.signatures().satisfies(app, R"(anchor apple generic and identifier "com.quorvalent.app")"));
  EXPECT_FALSE(kit.signatures().satisfies(app, kit.requirements().app));
  EXPECT_FALSE(kit.signatures().satisfies(image, kit.requirements().image));
}

TEST(QvtSign, MakesWhatTheUpdaterTrustsAndNoKeyByteIsInIt) {
  SigningKit kit;
  TemporaryFolder out;
  const fs::path certificate = out.path() / "certificate.json";
  const fs::path app = makeRichBundle(out.path());
  const fs::path image = out.path() / "Quorvalent.image";
  test::writeFile(image, std::string(4096, 'i'));
  const fs::path feed = out.path() / "feed.json";
  // Run in order: certify writes the certificate the two signing steps use, and the feed is made
  // last, from the image as signed.
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {"certify", "--anchor-key", kit.anchorPEM(), "--team", kit.team, "--team-key", kit.teamPEM(), "--output",
            certificate},
           {"sign-bundle", "--certificate", certificate, "--key", kit.teamPEM(), "--identifier", kit.identifier, app},
           {"sign-image", "--notarize", "--anchor-key", kit.anchorPEM(), "--certificate", certificate, "--key",
            kit.teamPEM(), image},
           {"feed", "--key", kit.anchorPEM(), "--version", "2.1.0", "--build", "42", "--minimum-system", "2.31",
            "--address", "https://downloads.example.com/Quorvalent.image", "--notes", "Faster.", "--image", image,
            "--output", feed},
       }) {
    const auto result = qvtSign(arguments);
    ASSERT_TRUE(result && result->status == 0) << arguments.front() << ": " << (result ? result->errors : "");
  }
  EXPECT_TRUE(kit.signatures().satisfies(app, kit.requirements().app));
  EXPECT_TRUE(kit.signatures().satisfies(image, kit.requirements().image));
  // Build 41 is below 42 and system 2.36.0 is above the minimum 2.31, so the update is available.
  // Its size and digest must match the signed image.
  const auto update = UpdateFeed::read(test::readFile(feed), kit.anchor.publicKey(), 41, SystemVersion{2, 36, 0});
  ASSERT_EQ(update.kind, UpdateCheck::Case::available);
  EXPECT_EQ(update.update->size, static_cast<std::int64_t>(fs::file_size(image)));
  EXPECT_EQ(update.update->sha256, CodeSignature::fileDigest(image));

  // Nothing the four steps wrote may hold a private key.
  EXPECT_EQ(kit.filesHoldingAPrivateKey(out.path()), std::vector<fs::path>{});
}

TEST(QvtSign, RefusesToSignABundleThatGroupOrOthersCouldWrite) {
  SigningKit kit;
  TemporaryFolder out;
  // A nested folder, a file, and the bundle root (".") are each made group-writable in turn.
  for (const auto& [entry, mode] : std::vector<std::pair<std::string, mode_t>>{
           {"share/docs", 0777}, {"build-info.json", 0664}, {".", 0775}}) {
    // Each case gets its own bundle; with ".", both the bundle and the entry are the bundle folder
    // itself.
    const fs::path app = makeRichBundle(out.path() / entry);
    ::chmod((app / entry).c_str(), mode);
    const auto result = qvtSign({"sign-bundle", "--certificate", kit.certificatePath(), "--key", kit.teamPEM(),
                                 "--identifier", kit.identifier, app.string()});
    ASSERT_TRUE(result);
    EXPECT_NE(result->status, 0) << entry;
    EXPECT_NE(result->errors.find("is writable by group or others"), std::string::npos) << result->errors;
    // The refusal comes before any signature folder is made.
    EXPECT_FALSE(fs::exists(app / "_CodeSignature")) << entry;
  }
}

TEST(QvtSign, AMissingKeyFileStopsItBeforeAnythingIsWritten) {
  SigningKit kit;
  TemporaryFolder out;
  const fs::path app = makeRichBundle(out.path());
  const fs::path image = out.path() / "Quorvalent.image";
  test::writeFile(image, "archive");
  const std::string missing = (out.path() / "missing.pem").string();
  // A snapshot of every file and its bytes, taken before any command runs.
  const auto before = filesUnder(out.path());
  // The missing path takes each key position in turn: the anchor key and the team key when
  // certifying, and the signing, notarizing and feed keys.
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {"certify", "--anchor-key", missing, "--team", kit.team, "--team-key", kit.teamPEM(), "--output",
            out.path() / "certificate.json"},
           {"certify", "--anchor-key", kit.anchorPEM(), "--team", kit.team, "--team-key", missing, "--output",
            out.path() / "certificate.json"},
           {"sign-bundle", "--certificate", kit.certificatePath(), "--key", missing, "--identifier", kit.identifier, app},
           {"sign-image", "--notarize", "--anchor-key", missing, "--certificate", kit.certificatePath(), "--key",
            kit.teamPEM(), image},
           {"feed", "--key", missing, "--version", "2.1.0", "--build", "42", "--minimum-system", "2.31", "--address",
            "https://downloads.example.com/u.image", "--image", image, "--output", out.path() / "feed.json"},
       }) {
    const auto result = qvtSign(arguments);
    ASSERT_TRUE(result);
    EXPECT_NE(result->status, 0) << arguments.front();
    EXPECT_NE(result->errors.find(missing), std::string::npos) << result->errors;
    // A failing command must leave every file, and its contents, exactly as they were.
    EXPECT_EQ(filesUnder(out.path()), before) << arguments.front();
  }
}
