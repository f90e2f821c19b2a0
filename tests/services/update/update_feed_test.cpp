#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/json_writer.hpp"
#include "support/update/signing_key.hpp"
#include "support/update/update_printers.hpp"
#include "text/base64.hpp"
#include "update/update_feed.hpp"

using namespace qv;
using qv::test::SigningKey;
using qv::test::signedFeed;

namespace {

const SigningKey key;

constexpr std::int64_t runningBuild = 41;
constexpr SystemVersion runningSystem{15, 3, 9};

AvailableUpdate sampleUpdate() {
  return {"2.1.0", 42, "15.3", "https://downloads.example.com/Quorvalent-2.1.0.dmg", 1234567,
          std::string(64, 'a'), "Faster reviews.\nFixes \"quoted\" names."};
}

// The sample record with one member replaced (or, with none, removed), as compact JSON text.
std::string recordWith(const std::string& member, std::optional<JSONValue> value) {
  JSONValue record = sampleUpdate().json();
  record.ifObject()->setValue(std::move(value), member);
  return compactJSON(record);
}

UpdateCheck read(const std::string& body, SystemVersion system = runningSystem) {
  return UpdateFeed::read(body, key.publicKey(), runningBuild, system);
}

const UpdateCheck refusedSignature = UpdateCheck::refused(UpdateProblem::signature);
const UpdateCheck refusedMalformed = UpdateCheck::refused(UpdateProblem::malformed);
const UpdateCheck refusedInsecure = UpdateCheck::refused(UpdateProblem::insecureAddress);

}  // namespace

TEST(UpdateFeed, TheRecordTextVerifiesAsItStandsAndNothingElseDoes) {
  const std::string record =
      "{ \"notes\" :\"Faster reviews.\\nFixes \\\"quoted\\\" names.\",\n\t\"sha256\":\"" + std::string(64, 'a') +
      "\", \"size\": 1234567,\"address\":\"https://downloads.example.com/Quorvalent-2.1.0.dmg\",\n"
      "  \"minimumSystem\":\"15.3\", \"build\" : 42, \"version\":\"2.1.0\", \"extra\": [1, 2] }";
  EXPECT_EQ(read(signedFeed(record, key)), UpdateCheck::available(sampleUpdate()));

  // The signature over the text as it stands does not cover the same text with one space more,
  // the record written another way, or a signature by another key.
  const std::string signature = text::base64Encoded(key.sign(record));
  const auto envelope = [](const std::string& update, JSONValue signature) {
    return compactJSON(JSONObject{{"update", update}, {"signature", std::move(signature)}});
  };
  EXPECT_EQ(read(envelope(record + " ", signature)), refusedSignature);
  EXPECT_EQ(read(envelope(compactJSON(sampleUpdate().json()), signature)), refusedSignature);
  EXPECT_EQ(read(signedFeed(record, SigningKey())), refusedSignature);

  // The message is the string's value with its escapes resolved, not the envelope's raw text.
  const std::string escaped = "{\"update\":" + quoteJSONString(record) + ",\"signature\":\"" + signature + "\"}";
  EXPECT_EQ(read(escaped), UpdateCheck::available(sampleUpdate()));
}

TEST(UpdateFeed, EnvelopeAndSignatureProblems) {
  const std::string record = compactJSON(sampleUpdate().json());
  const std::string signature = text::base64Encoded(key.sign(record));
  const std::string update = "\"update\":" + quoteJSONString(record);
  const struct {
    std::string body;
    UpdateCheck expected;
  } cases[] = {
      {"not json", refusedMalformed},
      {"[" + quoteJSONString(record) + "]", refusedMalformed},
      {"{\"signature\":\"" + signature + "\"}", refusedMalformed},
      {"{\"update\":{},\"signature\":\"" + signature + "\"}", refusedMalformed},
      {"{" + update + ",\"signature\":64}", refusedMalformed},
      {"{" + update + "}", refusedSignature},
      {"{" + update + ",\"signature\":null}", refusedSignature},
      {"{" + update + ",\"signature\":\"" + signature.substr(0, 44) + "\\n" + signature.substr(44) + "\"}",
       refusedSignature},
      {"{" + update + ",\"signature\":\"" + signature.substr(0, 86) + "\"}", refusedSignature},
      {"{" + update + ",\"signature\":\"" + text::base64Encoded(key.sign(record).substr(0, 63)) + "\"}",
       refusedSignature},
      {"{" + update + ",\"signature\":\"" + text::base64Encoded(key.sign(record) + "x") + "\"}", refusedSignature},
      {"{" + update + ",\"signature\":\"" + signature + "\",\"other\":1}", UpdateCheck::available(sampleUpdate())},
  };
  for (const auto& [body, expected] : cases) EXPECT_EQ(read(body), expected) << body;

  // A key that is not 32 bytes refuses every feed.
  EXPECT_EQ(UpdateFeed::read(signedFeed(record, key), key.publicKey().substr(1), runningBuild, runningSystem),
            refusedSignature);
}

TEST(UpdateFeed, RecordFieldsBreakingTheirRulesAreMalformedBeforeAnInsecureAddress) {
  const struct {
    std::string member;
    std::optional<JSONValue> value;
    UpdateCheck expected;
  } cases[] = {
      {"notes", std::nullopt, refusedMalformed},
      {"notes", JSONValue(nullptr), refusedMalformed},
      {"build", JSONValue("42"), refusedMalformed},
      {"build", JSONValue(0), refusedMalformed},
      {"build", JSONValue(JSONNumber{"9223372036854775808"}), refusedMalformed},
      {"build", JSONValue(JSONNumber{"42.5"}), refusedMalformed},
      {"size", JSONValue(0), refusedMalformed},
      {"size", JSONValue(-5), refusedMalformed},
      {"version", JSONValue("1.2"), refusedMalformed},
      {"version", JSONValue("1.2.3.4"), refusedMalformed},
      {"version", JSONValue("v1.2.3"), refusedMalformed},
      {"version", JSONValue("1.2.3 "), refusedMalformed},
      {"version", JSONValue("1..3"), refusedMalformed},
      {"sha256", JSONValue(std::string(63, 'a')), refusedMalformed},
      {"sha256", JSONValue(std::string(63, 'a') + "A"), refusedMalformed},
      {"sha256", JSONValue(std::string(63, 'a') + "g"), refusedMalformed},
      {"minimumSystem", JSONValue("2.36.1.0"), refusedMalformed},
      {"minimumSystem", JSONValue("15."), refusedMalformed},
      {"minimumSystem", JSONValue(".15"), refusedMalformed},
      {"minimumSystem", JSONValue("9223372036854775808"), refusedMalformed},
      {"minimumSystem", JSONValue("9223372036854775807.0.1"), UpdateCheck::needsNewerSystem("9223372036854775807.0.1")},
      {"address", JSONValue("not an address"), refusedMalformed},
      {"address", JSONValue("https://example.com/a b.dmg"), refusedMalformed},
      {"address", JSONValue("https://example.com/a.dmg#part"), refusedMalformed},
      {"address", JSONValue("http://downloads.example.com/Quorvalent.dmg"), refusedInsecure},
      {"address", JSONValue("HTTPS://downloads.example.com/Quorvalent.dmg"), refusedInsecure},
      {"address", JSONValue("https:"), refusedInsecure},
      {"address", JSONValue("ftp://downloads.example.com/Quorvalent.dmg"), refusedInsecure},
      {"address", JSONValue("https://[::1]:8443/Quorvalent.dmg?v=2"), UpdateCheck::available([] {
         AvailableUpdate update = sampleUpdate();
         update.address = "https://[::1]:8443/Quorvalent.dmg?v=2";
         return update;
       }())},
  };
  for (const auto& [member, value, expected] : cases) {
    const std::string record = recordWith(member, value);
    EXPECT_EQ(read(signedFeed(record, key)), expected) << record;
  }

  // A record that is no JSON object, and one whose version and address are both wrong.
  EXPECT_EQ(read(signedFeed("not json", key)), refusedMalformed);
  EXPECT_EQ(read(signedFeed("[]", key)), refusedMalformed);
  JSONValue both = sampleUpdate().json();
  both.ifObject()->setValue(JSONValue("1.2"), "version");
  both.ifObject()->setValue(JSONValue("http://example.com/a.dmg"), "address");
  EXPECT_EQ(read(signedFeed(compactJSON(both), key)), refusedMalformed);
}

TEST(UpdateFeed, BuildComparedBeforeTheSystem) {
  const auto feed = [](std::int64_t build, const std::string& minimumSystem) {
    AvailableUpdate update = sampleUpdate();
    update.build = build;
    update.minimumSystem = minimumSystem;
    return std::pair{signedFeed(compactJSON(update.json()), key), update};
  };
  const auto [equal, equalUpdate] = feed(runningBuild, "15");
  EXPECT_EQ(read(equal), UpdateCheck::upToDate());
  AvailableUpdate older = sampleUpdate();
  older.build = runningBuild - 1;
  older.version = "99.0.0";
  EXPECT_EQ(read(signedFeed(compactJSON(older.json()), key)), UpdateCheck::upToDate());
  EXPECT_EQ(read(feed(runningBuild, "99").first), UpdateCheck::upToDate());

  const auto [needs154, update154] = feed(runningBuild + 1, "15.4");
  EXPECT_EQ(read(needs154, {15, 3, 9}), UpdateCheck::needsNewerSystem("15.4"));
  EXPECT_EQ(read(needs154, {15, 4, 0}), UpdateCheck::available(update154));
  const auto [needs15, update15] = feed(runningBuild + 1, "15");
  EXPECT_EQ(read(needs15, {15, 0, 0}), UpdateCheck::available(update15));
  EXPECT_EQ(read(needs15, {14, 99, 99}), UpdateCheck::needsNewerSystem("15"));
  // Parts compare as numbers, not as text.
  const auto [needs210, update210] = feed(runningBuild + 1, "2.10");
  EXPECT_EQ(read(needs210, {2, 9, 0}), UpdateCheck::needsNewerSystem("2.10"));
}

TEST(UpdateFeed, ValuesWriteAndReadAsJSON) {
  const AvailableUpdate update = sampleUpdate();
  EXPECT_EQ(update.json().ifObject()->keys(),
            (std::vector<std::string>{"version", "build", "minimumSystem", "address", "size", "sha256", "notes"}));
  EXPECT_EQ(AvailableUpdate::fromJSON(update.json()), update);

  const UpdateFeed::Envelope unsigned_{"{}", std::nullopt};
  EXPECT_EQ(compactJSON(unsigned_.json()), "{\"update\":\"{}\"}");
  EXPECT_EQ(UpdateFeed::Envelope::fromJSON(compactJSON(unsigned_.json())), unsigned_);
  const UpdateFeed::Envelope signed_{"{}", "c2ln"};
  EXPECT_EQ(compactJSON(signed_.json()), "{\"update\":\"{}\",\"signature\":\"c2ln\"}");
  EXPECT_EQ(rawValue(UpdateProblem::insecureAddress), "insecure-address");
}

TEST(SystemVersion, ReadsOneToThreeNumbers) {
  EXPECT_EQ(SystemVersion::fromText("2.36"), (SystemVersion{2, 36, 0}));
  EXPECT_EQ(SystemVersion::fromText("15"), (SystemVersion{15, 0, 0}));
  EXPECT_EQ(SystemVersion::fromText("1.2.3"), (SystemVersion{1, 2, 3}));
  for (const char* broken : {"", "1.2.3.4", "1.", "+1", "1.-2", "a", "١"}) {
    EXPECT_EQ(SystemVersion::fromText(broken), std::nullopt) << broken;
  }
  EXPECT_GT(SystemVersion::current(), (SystemVersion{2, 0, 0}));
}
