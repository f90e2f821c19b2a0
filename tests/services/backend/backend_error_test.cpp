#include <gtest/gtest.h>

#include "backend/backend_error.hpp"

using namespace qv;
using Case = BackendError::Case;

namespace {

BackendError plain(Case kind) { return BackendError::of(kind); }

}  // namespace

TEST(BackendError, EqualityComparesCaseAndTheTextOfTextCases) {
  EXPECT_EQ(BackendError::refused("A"), BackendError::refused("A"));
  EXPECT_NE(BackendError::refused("A"), BackendError::refused("B"));
  EXPECT_NE(BackendError::refused("A"), BackendError::unexpected("A"));
  EXPECT_EQ(plain(Case::notFound), plain(Case::notFound));
  EXPECT_EQ(mapBackendFailure(BackendError::unexpected("kept")), BackendError::unexpected("kept"));
}

struct ServerCase {
  std::optional<std::string> code;
  std::optional<int> status;
  BackendError expected;
};

class ServerFailureMapping : public testing::TestWithParam<ServerCase> {};

TEST_P(ServerFailureMapping, CodeDecidesBeforeStatus) {
  const auto& c = GetParam();
  EXPECT_EQ(mapServerFailure(c.code, c.status, "M"), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, ServerFailureMapping,
    testing::Values(ServerCase{"42501", 500, plain(Case::notAllowed)},
                    ServerCase{"40001", std::nullopt, plain(Case::changedBySomeoneElse)},
                    ServerCase{"23505", std::nullopt, plain(Case::alreadyTaken)},
                    ServerCase{"23514", std::nullopt, BackendError::refused("M")},
                    ServerCase{"23503", std::nullopt, BackendError::refused("M")},
                    ServerCase{"22023", std::nullopt, BackendError::refused("M")},
                    ServerCase{"54000", std::nullopt, BackendError::refused("M")},
                    ServerCase{"P0002", std::nullopt, plain(Case::notFound)},
                    ServerCase{"p0002", std::nullopt, BackendError::unexpected("M")},
                    ServerCase{"28000", 403, plain(Case::notSignedIn)},
                    ServerCase{"99999", std::nullopt, BackendError::unexpected("M")},
                    ServerCase{std::nullopt, std::nullopt, BackendError::unexpected("M")}));

INSTANTIATE_TEST_SUITE_P(
    Statuses, ServerFailureMapping,
    testing::Values(ServerCase{std::nullopt, 401, plain(Case::notSignedIn)},
                    ServerCase{std::nullopt, 403, plain(Case::notAllowed)},
                    ServerCase{"99999", 404, plain(Case::notFound)},
                    ServerCase{std::nullopt, 409, plain(Case::alreadyTaken)},
                    ServerCase{std::nullopt, 422, BackendError::refused("M")},
                    ServerCase{std::nullopt, 429, plain(Case::tooManyAttempts)},
                    ServerCase{std::nullopt, 500, BackendError::unexpected("M")},
                    ServerCase{std::nullopt, 400, BackendError::unexpected("M")}));

struct AuthCase {
  const char* code;
  BackendError expected;
};

class AuthFailureMapping : public testing::TestWithParam<AuthCase> {};

TEST_P(AuthFailureMapping, CodesAreComparedExactly) {
  EXPECT_EQ(mapBackendFailure(AuthFailure{GetParam().code, "the service said so"}), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, AuthFailureMapping,
    testing::Values(AuthCase{"invalid_credentials", plain(Case::wrongCredentials)},
                    AuthCase{"email_not_confirmed", plain(Case::emailNotConfirmed)},
                    AuthCase{"user_already_exists", plain(Case::emailInUse)},
                    AuthCase{"email_exists", plain(Case::emailInUse)},
                    AuthCase{"weak_password", BackendError::weakPassword("the service said so")},
                    AuthCase{"over_request_rate_limit", plain(Case::tooManyAttempts)},
                    AuthCase{"over_email_send_rate_limit", plain(Case::tooManyAttempts)},
                    AuthCase{"session_not_found", plain(Case::notSignedIn)},
                    AuthCase{"session_expired", plain(Case::notSignedIn)},
                    AuthCase{"refresh_token_not_found", plain(Case::notSignedIn)},
                    AuthCase{"refresh_token_already_used", plain(Case::notSignedIn)},
                    AuthCase{"Invalid_Credentials", BackendError::unexpected("the service said so")},
                    AuthCase{"something_else", BackendError::unexpected("the service said so")}));

TEST(BackendFailureMapping, RESTFailuresTakeNoStatus) {
  EXPECT_EQ(mapBackendFailure(RESTFailure{"23505", "duplicate key"}), plain(Case::alreadyTaken));
  EXPECT_EQ(mapBackendFailure(RESTFailure{"23514", "M"}), BackendError::refused("M"));
  EXPECT_EQ(mapBackendFailure(RESTFailure{std::nullopt, "M"}), BackendError::unexpected("M"));
}

TEST(BackendFailureMapping, EdgeFunctionBodiesAreReadWholeOrNotAtAll) {
  struct Row {
    int status;
    std::string body;
    BackendError expected;
  };
  const Row cases[] = {
      {401, R"({"code":"42501","message":"no"})", plain(Case::notAllowed)},
      {404, R"({"code":"XX000","message":"gone"})", plain(Case::notFound)},
      {422, R"({"message":"M"})", BackendError::refused("M")},
      {500, R"({"code":null,"message":"M","extra":1})", BackendError::unexpected("M")},
      {429, "", plain(Case::tooManyAttempts)},
      {500, "<html>token=abc</html>", BackendError::unexpected("")},
      {401, R"({"code":"42501"})", plain(Case::notSignedIn)},
      {500, R"({"code":"42501"})", BackendError::unexpected("")},
      {401, R"({"code":42501,"message":"M"})", plain(Case::notSignedIn)},
      {500, R"({"code":"23505","message":7})", BackendError::unexpected("")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mapBackendFailure(FunctionStatusFailure{c.status, c.body}), c.expected) << c.body;
  }
}

TEST(BackendFailureMapping, NetworkFailures) {
  using Code = URLError::Code;
  for (Code code : {Code::notConnectedToInternet, Code::networkConnectionLost, Code::cannotConnectToHost,
                    Code::cannotFindHost, Code::timedOut, Code::dnsLookupFailed}) {
    EXPECT_EQ(mapBackendFailure(URLError{code, "down"}), plain(Case::offline));
  }
  EXPECT_EQ(mapBackendFailure(URLError{Code::cancelled, "cancelled"}), BackendError::unexpected("cancelled"));
  EXPECT_EQ(mapBackendFailure(URLError{Code::serverCertificateUntrusted, "bad certificate"}),
            BackendError::unexpected("bad certificate"));
  EXPECT_EQ(mapBackendFailure(HTTPTransportError{}).kind, Case::unexpected);
}

TEST(BackendFailureMapping, DecodingFailuresKeepTheirDescription) {
  auto decoded = decodeBackendAnswer<Date>(R"("2025-03-01")");
  ASSERT_FALSE(decoded.has_value());
  EXPECT_EQ(mapBackendFailure(decoded.error()), BackendError::unexpected("not a date: 2025-03-01"));
  auto empty = decodeBackendAnswer<Date>(R"("")");
  EXPECT_EQ(mapBackendFailure(empty.error()), BackendError::unexpected("not a date: "));
  // An answer that is not JSON is described without repeating the body.
  auto notJSON = decodeBackendAnswer<bool>("secret-token-xyz");
  ASSERT_FALSE(notJSON.has_value());
  EXPECT_EQ(mapBackendFailure(notJSON.error()).text.find("secret-token-xyz"), std::string::npos);
}
