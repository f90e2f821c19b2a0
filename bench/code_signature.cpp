// Checking the updater's code signatures: bundles of 100 and 5,000 files (4 KB each, 50 to a
// folder) and images of 10 and 200 MB, each signed and notarized once, then checked against
// their requirement over and over (the files stay in the page cache, so this is hashing and
// walking, not the disk).

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>

#include "update/code_signature.hpp"
#include "update/code_signing.hpp"

namespace {

using namespace qv;
namespace fs = std::filesystem;

class Folder {
 public:
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "qv-bench-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~Folder() { fs::remove_all(path); }
  fs::path path;
};

// A fresh key written as PEM and read back as the signing tool reads it.
Ed25519PrivateKey makeKey(const fs::path& pem) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EVP_PKEY_free);
  FILE* file = std::fopen(pem.c_str(), "w");
  PEM_write_PrivateKey(file, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(file);
  return *Ed25519PrivateKey::fromPEMFile(pem);
}

struct Signer {
  explicit Signer(const fs::path& folder)
      : anchor(makeKey(folder / "anchor.pem")),
        team(makeKey(folder / "team.pem")),
        certificate(CodeSigning::certify(anchor, "QV4TEAM", team.publicKey())),
        signatures(anchor.publicKey()),
        requirements(UpdateRequirements::make("QV4TEAM", "com.quorvalent.app")) {}
  Ed25519PrivateKey anchor;
  Ed25519PrivateKey team;
  CodeSignature::Certificate certificate;
  FileCodeSignatures signatures;
  UpdateRequirements requirements;
};

std::string noise(std::size_t size, unsigned seed) {
  std::mt19937_64 random(seed);
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    const std::uint64_t value = random();
    std::memcpy(bytes.data() + i, &value, 8);
  }
  return bytes;
}

void checkBundle(benchmark::State& state) {
  Folder folder;
  Signer signer(folder.path);
  const fs::path app = folder.path / "Quorvalent.app";
  const auto files = static_cast<std::size_t>(state.range(0));
  for (std::size_t i = 0; i < files; ++i) {
    const fs::path file = app / ("folder" + std::to_string(i / 50)) / ("file" + std::to_string(i));
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << noise(4096, static_cast<unsigned>(i));
  }
  if (!CodeSigning::signBundle(app, signer.certificate, signer.team, "com.quorvalent.app")) {
    state.SkipWithError("cannot sign");
    return;
  }
  for (auto _ : state) {
    if (!signer.signatures.satisfies(app, signer.requirements.app)) state.SkipWithError("not satisfied");
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * files));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * files * 4096));
}

void checkImage(benchmark::State& state) {
  Folder folder;
  Signer signer(folder.path);
  const fs::path image = folder.path / "Quorvalent.image";
  const auto size = static_cast<std::size_t>(state.range(0)) << 20;
  std::ofstream(image, std::ios::binary) << noise(size, 7);
  if (!CodeSigning::signImage(image, signer.certificate, signer.team, "Quorvalent.image", &signer.anchor)) {
    state.SkipWithError("cannot sign");
    return;
  }
  for (auto _ : state) {
    if (!signer.signatures.satisfies(image, signer.requirements.image)) state.SkipWithError("not satisfied");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

}  // namespace

BENCHMARK(checkBundle)->Arg(100)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(checkImage)->Arg(10)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
