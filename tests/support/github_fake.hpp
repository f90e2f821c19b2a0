#pragma once
// A scripted GitHub on 127.0.0.1: logs every request it gets (method, path as sent, query,
// headers, body) and answers from a list, one answer per request in order; when the list is
// used up it asks `fallback`, and without one answers 599 so a test sees the stray request.

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "github/github_client.hpp"
#include "json/json_value.hpp"
#include "services/loopback_server.hpp"

namespace qv::testing {

struct LoggedRequest {
  std::string method;
  std::string path;  // as sent, percent-encoding and all, without the query
  std::string rawQuery;  // as sent, without the "?"
  std::multimap<std::string, std::string> query;
  std::vector<std::pair<std::string, std::string>> headers;  // what the client set, by name
  std::string body;

  std::string line() const { return method + " " + path; }
  std::string queryValue(const std::string& name) const {
    const auto found = query.find(name);
    return found == query.end() ? std::string() : found->second;
  }
  JSONValue json() const { return *JSONValue::parse(body); }
};

struct FakeAnswer {
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

class FakeGitHub {
 public:
  FakeGitHub() {
    const auto handle = [this](const httplib::Request& request, httplib::Response& response) {
      const FakeAnswer answer = record(request);
      response.status = answer.status;
      for (const auto& [name, value] : answer.headers) response.set_header(name, value);
      response.set_content(answer.body, "application/json");
    };
    server_.server.Get(".*", handle);
    server_.server.Post(".*", handle);
    server_.server.Put(".*", handle);
    server_.server.Patch(".*", handle);
    server_.server.Delete(".*", handle);
  }

  // Answers given in order, one per request.
  void script(std::vector<FakeAnswer> answers) {
    std::lock_guard lock(mutex_);
    for (auto& answer : answers) answers_.push_back(std::move(answer));
  }
  void setFallback(std::function<FakeAnswer(const LoggedRequest&)> fallback) {
    std::lock_guard lock(mutex_);
    fallback_ = std::move(fallback);
  }

  std::vector<LoggedRequest> log() const {
    std::lock_guard lock(mutex_);
    return log_;
  }
  // "METHOD /path" of every request, in order.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const auto& request : log()) out.push_back(request.line());
    return out;
  }

  std::string url() const { return server_.url(); }
  // A client whose REST and web bases are this server, with a fixed clock unless given one.
  GitHubClient client(GitHubClient::Clock now = [] { return GitHubTime(std::chrono::seconds(1'800'000'000)); }) const {
    return GitHubClient(std::make_shared<CurlTransport>(), url(), url() + "/web", std::move(now));
  }

 private:
  FakeAnswer record(const httplib::Request& request) {
    const std::size_t mark = request.target.find('?');
    LoggedRequest logged{request.method, request.target.substr(0, mark),
                         mark == std::string::npos ? std::string() : request.target.substr(mark + 1), {}, {},
                         request.body};
    for (const auto& [name, value] : request.params) logged.query.emplace(name, value);
    for (const auto& [name, value] : request.headers) {
      // What the transport and the test server add themselves.
      if (name == "Host" || name == "Accept-Encoding" || name == "Content-Length" || name == "User-Agent" ||
          name.starts_with("REMOTE_") || name.starts_with("LOCAL_")) {
        continue;
      }
      logged.headers.emplace_back(name, value);
    }
    std::lock_guard lock(mutex_);
    log_.push_back(logged);
    if (!answers_.empty()) {
      FakeAnswer answer = std::move(answers_.front());
      answers_.pop_front();
      return answer;
    }
    if (fallback_) return fallback_(logged);
    return {599, R"({"message":"no answer scripted"})"};
  }

  LoopbackServer server_;
  mutable std::mutex mutex_;
  std::deque<FakeAnswer> answers_;
  std::function<FakeAnswer(const LoggedRequest&)> fallback_;
  std::vector<LoggedRequest> log_;
};

}  // namespace qv::testing
