#pragma once
// An https server on 127.0.0.1 with a certificate made for the run: self-signed, naming
// 127.0.0.1, written with its key into a temporary folder so that a transport can be told to
// trust it. Requires the test target to build cpp-httplib with its OpenSSL support.

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "support/temporary_folder.hpp"

namespace qv::test {

// A self-signed certificate for 127.0.0.1 and its key, as PEM files.
class TestCertificate {
 public:
  TestCertificate() {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"),
                                                            EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> certificate(X509_new(), X509_free);
    if (!key || !certificate) std::abort();
    X509* cert = certificate.get();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), static_cast<long>(std::chrono::system_clock::now().time_since_epoch().count() & 0x7fffffff));
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509_set_pubkey(cert, key.get());
    X509V3_CTX context;
    X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
    for (auto [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"}, std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
      X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
      if (!extension) std::abort();
      X509_add_ext(cert, extension, -1);
      X509_EXTENSION_free(extension);
    }
    if (X509_sign(cert, key.get(), EVP_sha256()) == 0) std::abort();
    write(certificatePath(), [&](FILE* file) { return PEM_write_X509(file, cert); });
    write(keyPath(), [&](FILE* file) { return PEM_write_PrivateKey(file, key.get(), nullptr, nullptr, 0, nullptr, nullptr); });
  }

  std::string certificatePath() const { return (folder_.path() / "certificate.pem").string(); }
  std::string keyPath() const { return (folder_.path() / "key.pem").string(); }

 private:
  template <typename Write>
  static void write(const std::string& path, Write writeTo) {
    FILE* file = std::fopen(path.c_str(), "w");
    if (!file || writeTo(file) != 1) std::abort();
    std::fclose(file);
  }

  TemporaryFolder folder_;
};

// An httplib::SSLServer on 127.0.0.1 and a free port, listening on its own thread for the life
// of the object.
class LoopbackTLSServer {
 public:
  LoopbackTLSServer() : server(certificate.certificatePath().c_str(), certificate.keyPath().c_str()) {
    if (!server.is_valid()) std::abort();
    port_ = server.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~LoopbackTLSServer() {
    server.stop();
    thread_.join();
  }
  LoopbackTLSServer(const LoopbackTLSServer&) = delete;
  LoopbackTLSServer& operator=(const LoopbackTLSServer&) = delete;

  std::string url(const std::string& path = "") const { return "https://127.0.0.1:" + std::to_string(port_) + path; }

  TestCertificate certificate;
  httplib::SSLServer server;

 private:
  int port_ = 0;
  std::thread thread_;
};

}  // namespace qv::test
