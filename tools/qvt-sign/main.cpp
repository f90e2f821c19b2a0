// qvt-sign: signs what the updater reads. Private keys are read from the PEM files named on the
// command line and never leave memory; every key is read before anything is written, and every
// file is written whole or not at all.
//
//   qvt-sign certify --anchor-key <pem> --team <team> --team-key <pem> --output <certificate>
//   qvt-sign sign-bundle --certificate <file> --key <pem> --identifier <id> <bundle>
//   qvt-sign sign-image [--notarize --anchor-key <pem>] --certificate <file> --key <pem>
//                       [--identifier <id>] <archive>
//   qvt-sign feed --key <pem> --version <x.y.z> --build <n> --minimum-system <version>
//                 --address <https address> [--notes <text>] --image <signed archive>
//                 --output <feed>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "json/json_writer.hpp"
#include "settings/content_fingerprint.hpp"
#include "text/base64.hpp"
#include "update/atomic_file.hpp"
#include "update/code_signature_format.hpp"
#include "update/code_signing.hpp"
#include "update/ed25519.hpp"
#include "update/update_feed.hpp"

namespace {

using namespace qv;
namespace fs = std::filesystem;

constexpr const char* usage =
    "usage: qvt-sign certify --anchor-key <pem> --team <team> --team-key <pem> --output <certificate>\n"
    "       qvt-sign sign-bundle --certificate <file> --key <pem> --identifier <id> <bundle>\n"
    "       qvt-sign sign-image [--notarize --anchor-key <pem>] --certificate <file> --key <pem> [--identifier <id>] "
    "<archive>\n"
    "       qvt-sign feed --key <pem> --version <x.y.z> --build <n> --minimum-system <version> --address <https address> "
    "[--notes <text>] --image <signed archive> --output <feed>\n";

struct Failure {
  std::string message;
};

// Options by name, flags, and the one operand a command may take.
struct Arguments {
  std::map<std::string, std::string> options;
  std::set<std::string> flags;
  std::vector<std::string> operands;

  std::string required(const std::string& name) const {
    const auto found = options.find(name);
    if (found == options.end()) throw Failure{"missing --" + name};
    return found->second;
  }
  std::optional<std::string> optional(const std::string& name) const {
    const auto found = options.find(name);
    return found == options.end() ? std::nullopt : std::optional(found->second);
  }
  void noOperands() const {
    if (!operands.empty()) throw Failure{"unexpected " + operands.front()};
  }
  std::string operand() const {
    if (operands.size() != 1) throw Failure{"expected one path"};
    return operands.front();
  }
};

Arguments parse(int argc, char** argv, const std::set<std::string>& known, const std::set<std::string>& knownFlags) {
  Arguments arguments;
  for (int i = 2; i < argc; ++i) {
    const std::string argument = argv[i];
    if (!argument.starts_with("--")) {
      arguments.operands.push_back(argument);
      continue;
    }
    const std::string name = argument.substr(2);
    if (knownFlags.contains(name)) {
      arguments.flags.insert(name);
    } else if (known.contains(name) && i + 1 < argc) {
      arguments.options[name] = argv[++i];
    } else {
      throw Failure{"unknown or incomplete option " + argument};
    }
  }
  return arguments;
}

Ed25519PrivateKey key(const std::string& path) {
  auto key = Ed25519PrivateKey::fromPEMFile(path);
  if (!key) throw Failure{key.error()};
  return std::move(*key);
}

CodeSignature::Certificate certificate(const std::string& path) {
  const auto text = CodeSignature::readSmallFile(path, 64 * 1024);
  if (text) {
    if (const auto value = JSONValue::parse(*text)) {
      if (auto read = CodeSignature::Certificate::fromJSON(*value)) return std::move(*read);
    }
  }
  throw Failure{"cannot read the certificate " + path};
}

void write(const std::string& path, const std::string& text) {
  if (auto written = writeFileAtomically(path, {text}); !written) {
    throw Failure{"cannot write " + path + ": " + written.error().message()};
  }
}

void check(std::expected<void, std::string> done) {
  if (!done) throw Failure{done.error()};
}

std::int64_t number(const std::string& text, const std::string& name) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) throw Failure{"--" + name + " is not a whole number"};
  return value;
}

void certify(const Arguments& arguments) {
  arguments.noOperands();
  const Ed25519PrivateKey anchor = key(arguments.required("anchor-key"));
  const Ed25519PrivateKey team = key(arguments.required("team-key"));
  const auto made = CodeSigning::certify(anchor, arguments.required("team"), team.publicKey());
  write(arguments.required("output"), compactJSON(made.json()) + "\n");
}

void signBundle(const Arguments& arguments) {
  const Ed25519PrivateKey team = key(arguments.required("key"));
  check(CodeSigning::signBundle(arguments.operand(), certificate(arguments.required("certificate")), team,
                                arguments.required("identifier")));
}

void signImage(const Arguments& arguments) {
  const bool notarize = arguments.flags.contains("notarize");
  if (notarize != arguments.options.contains("anchor-key")) throw Failure{"--notarize and --anchor-key go together"};
  const Ed25519PrivateKey team = key(arguments.required("key"));
  const std::optional<Ed25519PrivateKey> anchor =
      notarize ? std::optional(key(arguments.required("anchor-key"))) : std::nullopt;
  const fs::path image = arguments.operand();
  check(CodeSigning::signImage(image, certificate(arguments.required("certificate")), team,
                               arguments.optional("identifier").value_or(image.filename().string()),
                               anchor ? &*anchor : nullptr));
}

void feed(const Arguments& arguments) {
  arguments.noOperands();
  const Ed25519PrivateKey anchor = key(arguments.required("key"));
  const std::string image = arguments.required("image");
  std::error_code error;
  const auto size = fs::file_size(image, error);
  const auto digest = error ? std::nullopt : CodeSignature::fileDigest(image);
  if (!digest) throw Failure{"cannot read the image " + image};
  const AvailableUpdate update{arguments.required("version"),        number(arguments.required("build"), "build"),
                               arguments.required("minimum-system"), arguments.required("address"),
                               static_cast<std::int64_t>(size),     *digest,
                               arguments.optional("notes").value_or("")};
  const std::string record = compactJSON(update.json());
  const std::string body =
      compactJSON(UpdateFeed::Envelope{record, text::base64Encoded(anchor.sign(record))}.json()) + "\n";
  // A feed the application would refuse is not published.
  const auto system = SystemVersion::fromText(update.minimumSystem).value_or(SystemVersion{});
  const UpdateCheck read = UpdateFeed::read(body, anchor.publicKey(), 0, system);
  if (read.kind != UpdateCheck::Case::available) {
    throw Failure{"the application would refuse this feed: " + std::string(rawValue(read.problem))};
  }
  write(arguments.required("output"), body);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  try {
    if (command == "certify") {
      certify(parse(argc, argv, {"anchor-key", "team", "team-key", "output"}, {}));
    } else if (command == "sign-bundle") {
      signBundle(parse(argc, argv, {"certificate", "key", "identifier"}, {}));
    } else if (command == "sign-image") {
      signImage(parse(argc, argv, {"certificate", "key", "identifier", "anchor-key"}, {"notarize"}));
    } else if (command == "feed") {
      feed(parse(argc, argv, {"key", "version", "build", "minimum-system", "address", "notes", "image", "output"}, {}));
    } else {
      std::fputs(usage, stderr);
      return 2;
    }
  } catch (const Failure& failure) {
    std::fprintf(stderr, "qvt-sign: %s\n", failure.message.c_str());
    return 1;
  }
  return 0;
}
