#pragma once
// A cpp-httplib server on 127.0.0.1 (or another loopback address, such as 127.0.0.2 for a second
// host) and a free port, listening on its own thread for the life of the object. It answers as
// many requests at once as it has threads (cpp-httplib's default unless given).

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <thread>

namespace qv::testing {

class LoopbackServer {
 public:
  explicit LoopbackServer(std::string host = "127.0.0.1", std::size_t threads = 0) : host_(std::move(host)) {
    if (threads > 0) server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    port_ = server.bind_to_any_port(host_);
    thread_ = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~LoopbackServer() {
    server.stop();
    thread_.join();
  }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::string url(const std::string& path = "") const {
    return "http://" + host_ + ":" + std::to_string(port_) + path;
  }
  int port() const { return port_; }

  httplib::Server server;

 private:
  std::string host_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace qv::testing
