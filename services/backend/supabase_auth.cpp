/*
 * Talks to a hosted authentication service over HTTP and keeps the one signed-in session in memory
 * and in a secret store. Every request goes through `post`, which builds the address under
 * "/auth/v1", sets the headers and turns transport errors and non-2xx answers into a `Failure`.
 * Token answers are read by `readSession`, and every change of the session passes through
 * `replaceSession`. That function updates memory under `stateLock_`, queues an account `Change`,
 * writes the store under `storeLock_`, and then `deliver` feeds queued changes to the streams with
 * no lock held. For provider and e-mail sign-in, `newVerifier` makes and stores a verifier whose
 * SHA-256 challenge goes to the service, and `sessionFromCallback` later trades the returned code
 * plus that verifier for a session.
 */
#include "backend/supabase_auth.hpp"

#include <fmt/format.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <array>
#include <thread>

#include "backend/hosted_client.hpp"
#include "json/json_record.hpp"
#include "json/json_writer.hpp"

namespace qv {

// A failed call: what the mapping reads, and the HTTP status when the service answered.
struct SupabaseAuth::Failure {
  // The failure handed to callers once the HTTP layer is done with it.
  BackendFailure failure;
  // Stays 0 when no HTTP answer came at all; `accessToken` relies on this to keep the session and
  // hand out the old token.
  int status = 0;
};

namespace {

using Query = std::vector<std::pair<std::string, std::string>>;

// Used when a 2xx body does not parse as the session or user that was expected.
BackendFailure unreadableAnswer() { return OtherFailure{"The authentication service's answer could not be read."}; }
// Used when `RAND_bytes` fails, so no verifier can be made.
BackendFailure noRandomness() { return OtherFailure{"The system gave no random bytes for the sign-in."}; }

// The service's error body: {"code": "...", "message": "..."}, or in older forms "error_code"
// with "msg", or "error" with "error_description".
AuthFailure authFailure(const HTTPResponse& response) {
  AuthFailure failure;
  auto body = JSONValue::parse(response.body);
  const JSONObject* object = body ? body->ifObject() : nullptr;
  auto text = [object](std::initializer_list<std::string_view> keys) -> std::optional<std::string> {
    for (auto key : keys) {
      const JSONValue* value = object != nullptr ? object->getValue(key) : nullptr;
      if (value != nullptr && value->ifString() != nullptr) return *value->ifString();
    }
    return std::nullopt;
  };
  // Keys are tried in order and the first string wins. For example, a body holding only
  // {"error":"invalid_grant"} gives the code "invalid_grant". With none of the three keys, the
  // code is empty.
  failure.code = text({"error_code", "code", "error"}).value_or("");
  // A body that is not JSON, or has no message key, falls back to the status; a 502 gives
  // "...answered with status 502.".
  failure.message = text({"msg", "message", "error_description"})
                        .value_or(fmt::format("The authentication service answered with status {}.", response.status));
  return failure;
}

// Needs a string "id" that parses as a UUID. "email" is optional, and "user_metadata" is kept only
// when it is an object, else the metadata stays empty.
std::optional<AuthUser> readUser(const JSONValue& value) {
  JSONRecordReader read(value);
  const std::string id = read.string("id");
  auto email = read.optionalString("email");
  const JSONValue* metadata = read.optional("user_metadata");
  // A failed read of any member above makes the whole user unreadable.
  if (read.failed()) return std::nullopt;
  auto uuid = UUID::parse(id);
  if (!uuid) return std::nullopt;
  AuthUser user{*uuid, std::move(email), {}};
  if (metadata != nullptr && metadata->ifObject() != nullptr) user.userMetadata = *metadata->ifObject();
  return user;
}

// Expiry figures beyond this many seconds either way are no real expiry, and would overflow the
// clock's nanosecond count.
constexpr std::int64_t expiryLimit = 5'000'000'000;

// An absent figure passes. For example, 3600 passes, while 6,000,000,000 fails and makes the
// session unreadable.
bool isExpiryFigure(const std::optional<std::int64_t>& seconds) {
  return !seconds || (*seconds > -expiryLimit && *seconds < expiryLimit);
}

// A session answer; its expiry is "expires_at" (seconds since 1970) or else "expires_in" from
// `now`.
std::optional<AuthSession> readSession(const JSONValue& value, Date now) {
  JSONRecordReader read(value);
  AuthSession session;
  session.accessToken = read.string("access_token");
  session.refreshToken = read.string("refresh_token");
  auto expiresAt = read.optionalInteger("expires_at");
  auto expiresIn = read.optionalInteger("expires_in");
  const JSONValue* user = read.required("user");
  // At least one expiry figure is needed; a session with neither is refused.
  if (read.failed() || (!expiresAt && !expiresIn)) return std::nullopt;
  if (!isExpiryFigure(expiresAt) || !isExpiryFigure(expiresIn)) return std::nullopt;
  auto sessionUser = readUser(*user);
  if (!sessionUser) return std::nullopt;
  session.user = std::move(*sessionUser);
  // "expires_at" wins when both are given. Otherwise, for example, `now` plus an "expires_in" of
  // 3600 gives an expiry one hour later, cast to `Date`'s duration.
  session.expiresAt = expiresAt ? Date(std::chrono::seconds(*expiresAt))
                                : std::chrono::time_point_cast<Date::duration>(now + std::chrono::seconds(*expiresIn));
  return session;
}

// Base64 with the URL-safe alphabet and no padding. 32 bytes (256 bits) give 42 full characters
// plus 4 leftover bits, 43 characters in all; 64 bytes give 86.
std::string base64URL(const unsigned char* bytes, std::size_t length) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (std::size_t i = 0; i < length; ++i) {
    // Only the low `bits` bits are ever read, and they never exceed 13, so older bits shifted out
    // of the 32-bit buffer do no harm.
    buffer = (buffer << 8) | bytes[i];
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out.push_back(alphabet[(buffer >> bits) & 0x3F]);
    }
  }
  // The leftover bits are shifted up and the low end is filled with zeros to make one last 6-bit
  // character.
  if (bits > 0) out.push_back(alphabet[(buffer << (6 - bits)) & 0x3F]);
  return out;
}

// The PKCE S256 challenge: the SHA-256 of the verifier text, encoded unpadded base64url, so it is
// always 43 characters.
std::string codeChallenge(std::string_view verifier) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest.data());
  return base64URL(digest.data(), digest.size());
}

// Returns -1 for anything that is not a hex digit, in either case.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes form-style text: '+' becomes a space and "%XY" becomes one byte. A '%' without two hex
// digits after it, such as "%2G", is kept literally.
std::string percentDecoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out.push_back(' ');
    } else if (text[i] == '%' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 && hexDigit(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// The items of a query or fragment, "a=1&b=2"; the first of a repeated name counts.
std::optional<std::string> item(std::string_view items, std::string_view name) {
  while (!items.empty()) {
    const auto end = items.find('&');
    const std::string_view pair = items.substr(0, end);
    const auto equals = pair.find('=');
    if (percentDecoded(pair.substr(0, equals)) == name) {
      return equals == std::string_view::npos ? std::string() : percentDecoded(pair.substr(equals + 1));
    }
    // This was the last pair, since no '&' followed it.
    if (end == std::string_view::npos) break;
    items.remove_prefix(end + 1);
  }
  return std::nullopt;
}

// The storage names follow the backend: "sb-<first label of its host>-auth-token".
std::string sessionAccountName(std::string_view baseURL) {
  std::string_view host = baseURL;
  if (auto scheme = host.find("://"); scheme != std::string_view::npos) host.remove_prefix(scheme + 3);
  // The label ends at the first '/', ':', '.', '?' or '#', so a port or path never reaches the
  // name.
  host = host.substr(0, host.find_first_of("/:.?#"));
  return fmt::format("sb-{}-auth-token", host);
}

// Stripping trailing slashes lets `post` and `providerSignInURL` append "/auth/v1/..." without
// producing a double slash.
std::string withoutTrailingSlash(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

}  // namespace

// Uses camelCase keys, unlike the service's own answers; `readSecretJSON` must read exactly these
// keys. "email" is written only when present.
JSONValue writeSecretJSON(const AuthSession& session) {
  JSONObject user{{"id", session.user.id.text()}};
  if (session.user.email) user.setValue(JSONValue(*session.user.email), "email");
  user.setValue(JSONValue(session.user.userMetadata), "userMetadata");
  return JSONValue(JSONObject{{"accessToken", session.accessToken},
                              {"refreshToken", session.refreshToken},
                              {"expiresAt", writeSecretTime(session.expiresAt)},
                              {"user", JSONValue(std::move(user))}});
}

// Every member written by `writeSecretJSON` is required, and "userMetadata" must be an object. Any
// miss gives none, which the constructor treats as nobody signed in.
std::optional<AuthSession> readSecretJSON(const JSONValue& value, std::type_identity<AuthSession>) {
  JSONRecordReader read(value);
  AuthSession session;
  session.accessToken = read.string("accessToken");
  session.refreshToken = read.string("refreshToken");
  const JSONValue* expiresAt = read.required("expiresAt");
  const JSONValue* user = read.required("user");
  if (read.failed()) return std::nullopt;
  auto time = readSecretTime(*expiresAt);
  JSONRecordReader readUserMembers(*user);
  auto id = UUID::parse(readUserMembers.string("id"));
  auto email = readUserMembers.optionalString("email");
  const JSONValue* metadata = readUserMembers.required("userMetadata");
  if (!time || !id || readUserMembers.failed() || metadata->ifObject() == nullptr) return std::nullopt;
  session.expiresAt = std::chrono::time_point_cast<Date::duration>(*time);
  session.user = {*id, std::move(email), *metadata->ifObject()};
  return session;
}

Account accountOfUser(const AuthUser& user) {
  Account account{user.id, user.email, std::nullopt};
  if (account.email && account.email->empty()) account.email.reset();
  if (const JSONValue* name = user.userMetadata.getValue("user_name"); name != nullptr && name->ifString() != nullptr) {
    account.suggestedUsername = *name->ifString();
  }
  return account;
}

// `Key` is private, so only `create` can construct an instance, and always inside a `shared_ptr`;
// `streamAccountChanges` depends on this to call `shared_from_this`.
std::shared_ptr<SupabaseAuth> SupabaseAuth::create(std::shared_ptr<HTTPTransport> transport, std::string baseURL,
                                                   std::string apiKey, std::shared_ptr<SecretStore> sessionStore,
                                                   Clock clock) {
  return std::make_shared<SupabaseAuth>(Key{}, std::move(transport), std::move(baseURL), std::move(apiKey),
                                        std::move(sessionStore), std::move(clock));
}

// `sessionAccount_` is derived from the trimmed `baseURL_`, which works because the members are
// declared in that order.
SupabaseAuth::SupabaseAuth(Key, std::shared_ptr<HTTPTransport> transport, std::string baseURL, std::string apiKey,
                           std::shared_ptr<SecretStore> sessionStore, Clock clock)
    : transport_(std::move(transport)),
      baseURL_(withoutTrailingSlash(std::move(baseURL))),
      apiKey_(std::move(apiKey)),
      store_(std::move(sessionStore)),
      sessionAccount_(sessionAccountName(baseURL_)),
      verifierAccount_(sessionAccount_ + "-code-verifier"),
      clock_(std::move(clock)) {
  // A store that cannot be read, or a stored session that does not read, leaves nobody signed in.
  if (auto stored = store_->readCodable<AuthSession>(sessionAccount_)) session_ = std::move(*stored);
  // A verifier stored by a sign-in begun before a restart is kept, so that sign-in's callback can
  // still complete.
  if (auto stored = store_->read(verifierAccount_)) verifier_ = std::move(*stored);
}

// Returns a copy taken under the lock, so callers never share the held session.
std::optional<AuthSession> SupabaseAuth::currentSession() const {
  std::lock_guard lock(stateLock_);
  return session_;
}

// A transport failure leaves `status` at 0; any answer outside 200–299 carries its status and the
// parsed service error.
std::expected<std::string, SupabaseAuth::Failure> SupabaseAuth::post(std::string_view path, const Query& query,
                                                                     const JSONObject& body,
                                                                     const std::optional<std::string>& bearer,
                                                                     bool finishesAtClosing) const {
  std::string url = baseURL_ + "/auth/v1/" + std::string(path);
  for (std::size_t i = 0; i < query.size(); ++i) {
    // Each name and value is percent-encoded; '?' comes before the first item and '&' before each
    // later one.
    url += i == 0 ? '?' : '&';
    url += HostedClient::percentEncoded(query[i].first) + "=" + HostedClient::percentEncoded(query[i].second);
  }
  HTTPRequest request{std::move(url), "POST", {}, compactJSON(JSONValue(body))};
  request.headers = {{"apikey", apiKey_},
                     {"Authorization", "Bearer " + bearer.value_or(apiKey_)},
                     {"Content-Type", "application/json"},
                     {"Accept", "application/json"},
                     // Errors then carry "code" and "message".
                     {"X-Supabase-Api-Version", "2024-01-01"}};
  request.finishesAtClosing = finishesAtClosing;
  auto response = transport_->send(request);
  if (!response) {
    // Each kind of transport error is converted to its own `BackendFailure` alternative.
    return std::unexpected(Failure{std::visit([](const auto& failure) { return BackendFailure(failure); },
                                              response.error())});
  }
  if (response->status < 200 || response->status > 299) {
    return std::unexpected(Failure{authFailure(*response), response->status});
  }
  return std::move(response->body);
}

// Asks "token" with the given grant type and reads the session against the clock's current time.
// It stores nothing; each caller decides whether to keep the session.
SupabaseAuth::Result<AuthSession> SupabaseAuth::grantSession(std::string_view grantType, const JSONObject& body) {
  auto answer = post("token", {{"grant_type", std::string(grantType)}}, body, std::nullopt);
  if (!answer) return std::unexpected(std::move(answer.error().failure));
  auto value = JSONValue::parse(*answer);
  auto session = value ? readSession(*value, clock_()) : std::nullopt;
  if (!session) return std::unexpected(unreadableAnswer());
  return std::move(*session);
}

// Takes a quick path without `refreshLock_` when no refresh is due, and checks again once the lock
// is held, so that concurrent callers share one refresh.
SupabaseAuth::Result<std::optional<std::string>> SupabaseAuth::accessToken() {
  auto session = currentSession();
  if (!session) return std::nullopt;
  if (!isDue(*session)) return session->accessToken;

  // While one caller holds this lock, any other caller with a due session waits here and then
  // usually finds the refreshed token.
  std::lock_guard refreshing(refreshLock_);
  // Another caller may have refreshed, or the session may have ended, while this one waited: a
  // request made for a session is never sent without it.
  session = currentSession();
  // A session that ended while this caller waited gives `notSignedIn`, not none, so the request
  // fails instead of going out unauthenticated.
  if (!session) return std::unexpected(BackendFailure(BackendError::notSignedIn()));
  if (!isDue(*session)) return session->accessToken;

  // The service spends the refresh token as it answers (a second use is refused as
  // "refresh_token_already_used"): the answer's session is the only one left, so the request
  // finishes even as the application quits.
  auto body = post("token", {{"grant_type", "refresh_token"}}, JSONObject{{"refresh_token", session->refreshToken}},
                   std::nullopt, /*finishesAtClosing=*/true);
  if (!body) {
    // Without an answer the session stays for a later try, its token given as it is.
    if (body.error().status == 0) return session->accessToken;
    // Only the session codes end it; any other refusal (a proxy's 404, a rate limit) keeps it.
    if (mapBackendFailure(body.error().failure) == BackendError::notSignedIn()) {
      // Passing the spent refresh token means a session replaced in the meantime, by a new sign-in
      // for example, is not removed.
      replaceSession(std::nullopt, session->refreshToken);
    }
    return std::unexpected(std::move(body.error().failure));
  }
  auto value = JSONValue::parse(*body);
  auto refreshed = value ? readSession(*value, clock_()) : std::nullopt;
  // A 2xx answer that cannot be read leaves the held session unchanged and hands out its old
  // token.
  if (!refreshed) return session->accessToken;
  // If the session was replaced or signed out while the request was in flight, the refreshed
  // session is dropped.
  replaceSession(refreshed, session->refreshToken);
  // Read again because `replaceSession` may have skipped the change.
  auto held = currentSession();
  if (!held) return std::unexpected(BackendFailure(BackendError::notSignedIn()));
  return held->accessToken;
}

// Taking and releasing the lock is the whole wait.
void SupabaseAuth::awaitRefresh() { const std::lock_guard refreshing(refreshLock_); }

// Lock order is `storeLock_` then `stateLock_`. Two concurrent replacements therefore reach the
// store in the same order in which they changed memory.
void SupabaseAuth::replaceSession(std::optional<AuthSession> session, const std::optional<std::string>& expected) {
  {
    // Held from the change to its storing, so that the store ends with the last change too.
    std::lock_guard storing(storeLock_);
    {
      std::lock_guard lock(stateLock_);
      // A mismatch returns before anything is stored or delivered.
      if (expected && (!session_ || session_->refreshToken != *expected)) return;
      session_ = session;
      std::optional<Account> account;
      if (session) account = accountOfUser(session->user);
      // A null `only` marks a change for every stream.
      pending_.push_back({std::move(account), nullptr});
    }
    // Kept in memory alone when the store cannot take it.
    (void)store_->writeCodable(session, sessionAccount_);
  }
  // Called after both locks are released, so handlers can call back into this client.
  deliver();
}

// Only one thread delivers at a time; others queue their change and return. Changes queued by a
// handler during `yield` are taken by this same loop.
void SupabaseAuth::deliver() {
  {
    std::lock_guard lock(stateLock_);
    if (delivering_) return;  // the thread delivering now takes this change too, in order
    delivering_ = true;
  }
  for (;;) {
    Change change;
    std::vector<std::shared_ptr<ChangeFeed<std::optional<Account>>>> feeds;
    {
      std::lock_guard lock(stateLock_);
      if (pending_.empty()) {
        delivering_ = false;
        return;
      }
      change = std::move(pending_.front());
      pending_.pop_front();
      if (change.only) {
        // A new stream joins here: it hears every later change.
        feeds_.push_back(change.only);
        feeds.push_back(change.only);
      } else {
        // Streams that were stopped are pruned on each broadcast change.
        std::erase_if(feeds_, [](const auto& feed) { return feed.expired(); });
        for (const auto& weak : feeds_) {
          if (auto feed = weak.lock()) feeds.push_back(std::move(feed));
        }
      }
    }
    // Runs with no lock held, in queue order.
    for (const auto& feed : feeds) feed->yield(change.account);
  }
}

ChangeStream<std::optional<Account>> SupabaseAuth::streamAccountChanges(
    std::function<void(const std::optional<Account>&)> handler) {
  auto feed = std::make_shared<ChangeFeed<std::optional<Account>>>(std::move(handler));
  auto session = currentSession();
  // A due session is refreshed on a detached thread that holds a shared pointer to this client, so
  // the client outlives the refresh.
  if (session && isDue(*session)) {
    // The refresh waits for the network, so it runs apart; the stream starts when it is done.
    std::thread([self = shared_from_this(), feed] {
      (void)self->accessToken();
      self->startFeed(feed);
    }).detach();
  } else {
    startFeed(feed);
  }
  // The client keeps the feed weakly, so stopping the stream is all it takes to leave.
  return ChangeStream<std::optional<Account>>(std::move(feed), [] {});
}

// A held session that has already expired gives none as the first value.
void SupabaseAuth::startFeed(std::shared_ptr<ChangeFeed<std::optional<Account>>> feed) {
  {
    std::lock_guard lock(stateLock_);
    std::optional<Account> account;
    if (session_ && session_->expiresAt > clock_()) account = accountOfUser(session_->user);
    // The feed joins `feeds_` only when this change is taken, so it misses changes queued earlier
    // and hears every later one.
    pending_.push_back({std::move(account), std::move(feed)});
  }
  deliver();
}

// 64 random bytes encode to an 86-character verifier. It replaces any earlier verifier in memory
// and in the store.
std::optional<std::string> SupabaseAuth::newVerifier() {
  std::array<unsigned char, 64> random{};
  // `RAND_bytes` returns 1 on success.
  if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1) return std::nullopt;
  std::string verifier = base64URL(random.data(), random.size());
  {
    std::lock_guard lock(stateLock_);
    verifier_ = verifier;
  }
  (void)store_->write(verifier, verifierAccount_);
  return verifier;
}

// Writing none to the store clears the stored verifier.
void SupabaseAuth::forgetVerifier() {
  {
    std::lock_guard lock(stateLock_);
    verifier_.reset();
  }
  (void)store_->write(std::nullopt, verifierAccount_);
}

// The verifier is made before the request, so the confirmation link's code can later be completed
// by `sessionFromCallback`.
SupabaseAuth::Result<std::optional<AuthSession>> SupabaseAuth::signUp(std::string_view email, std::string_view password,
                                                                       const JSONObject& data,
                                                                       std::string_view redirectTo) {
  // The confirmation link then leads back with a code that this verifier completes.
  auto verifier = newVerifier();
  if (!verifier) return std::unexpected(noRandomness());
  const std::string challenge = codeChallenge(*verifier);
  auto answer = post("signup", {{"redirect_to", std::string(redirectTo)}},
                     JSONObject{{"email", email},
                                {"password", password},
                                {"data", JSONValue(data)},
                                {"code_challenge", challenge},
                                {"code_challenge_method", "s256"}},
                     std::nullopt);
  if (!answer) return std::unexpected(std::move(answer.error().failure));
  auto value = JSONValue::parse(*answer);
  if (!value) return std::unexpected(unreadableAnswer());
  // An answer holding an access token means the person is signed in now, and the session is
  // stored.
  if (value->ifObject() != nullptr && value->ifObject()->getValue("access_token") != nullptr) {
    auto session = readSession(*value, clock_());
    if (!session) return std::unexpected(unreadableAnswer());
    replaceSession(session);
    return session;
  }
  // Only the user: the service waits for the e-mail to be confirmed.
  if (!readUser(*value)) return std::unexpected(unreadableAnswer());
  return std::nullopt;
}

// Only a successful grant replaces the held session.
SupabaseAuth::Result<AuthSession> SupabaseAuth::signInWithPassword(std::string_view email, std::string_view password) {
  auto session = grantSession("password", JSONObject{{"email", email}, {"password", password}});
  if (session) replaceSession(*session);
  return session;
}

// Nothing is sent here. Each call replaces the verifier, so only the newest address's callback can
// complete.
SupabaseAuth::Result<std::string> SupabaseAuth::providerSignInURL(std::string_view provider,
                                                                  std::string_view redirectTo) {
  auto verifier = newVerifier();
  if (!verifier) return std::unexpected(noRandomness());
  return fmt::format("{}/auth/v1/authorize?provider={}&redirect_to={}&code_challenge={}&code_challenge_method=s256",
                     baseURL_, HostedClient::percentEncoded(provider), HostedClient::percentEncoded(redirectTo),
                     codeChallenge(*verifier));
}

// The fragment is whatever follows '#', and the query is what lies between '?' and '#'.
SupabaseAuth::Result<AuthSession> SupabaseAuth::sessionFromCallback(std::string_view callbackURL) {
  std::string_view rest = callbackURL;
  std::string_view fragment;
  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    fragment = rest.substr(hash + 1);
    rest = rest.substr(0, hash);
  }
  std::string_view query;
  if (auto mark = rest.find('?'); mark != std::string_view::npos) query = rest.substr(mark + 1);

  for (std::string_view items : {query, fragment}) {
    if (auto error = item(items, "error")) {
      // The code and the description each fall back to the "error" text when they are missing.
      AuthFailure failure{item(items, "error_code").value_or(*error), item(items, "error_description").value_or(*error)};
      return std::unexpected(BackendFailure(std::move(failure)));
    }
  }
  // The code is taken from the query only; the fragment's items are checked for errors and nothing
  // else.
  auto code = item(query, "code");
  if (!code || code->empty()) {
    return std::unexpected(BackendFailure(OtherFailure{"The sign-in address carries no sign-in code."}));
  }
  std::optional<std::string> verifier;
  {
    std::lock_guard lock(stateLock_);
    verifier = verifier_;
  }
  if (!verifier) {
    return std::unexpected(BackendFailure(OtherFailure{"No sign-in was started from this computer."}));
  }
  auto session = grantSession("pkce", JSONObject{{"auth_code", *code}, {"code_verifier", *verifier}});
  // On failure the verifier is kept, so another callback can still try.
  if (!session) return session;
  forgetVerifier();
  replaceSession(*session);
  return session;
}

SupabaseAuth::Result<void> SupabaseAuth::resendSignUpConfirmation(std::string_view email, std::string_view redirectTo) {
  auto answer = post("resend", {{"redirect_to", std::string(redirectTo)}}, JSONObject{{"type", "signup"}, {"email", email}},
                     std::nullopt);
  if (!answer) return std::unexpected(std::move(answer.error().failure));
  return {};
}

SupabaseAuth::Result<void> SupabaseAuth::signOut(SignOutScope scope) {
  // Runs first so a due token is refreshed and the session re-read reflects that refresh.
  auto token = accessToken();
  auto session = currentSession();
  if (!session) return {};  // nobody is signed in here, or the refresh found the session gone
  // The session ends locally before the network call, so a failing logout still signs the person
  // out here.
  replaceSession(std::nullopt);
  // When the refresh failed, the held token is the best the service can be told.
  const std::string bearer = token && *token ? **token : session->accessToken;
  auto answer = post("logout", {{"scope", scope == SignOutScope::global ? "global" : "local"}}, JSONObject{}, bearer);
  // 401, 403 and 404: the service has no such session, or no such user, any more.
  if (!answer && answer.error().status != 401 && answer.error().status != 403 && answer.error().status != 404) {
    return std::unexpected(std::move(answer.error().failure));
  }
  return {};
}

}  // namespace qv
