// Holds what the hosted backend's client sends against the hosted service's migrations, applied
// to a throw-away PostgreSQL cluster (with_hosted_database.sh): every table, column, embedded
// table, filter, order and server function with its argument names, and the rights the
// `authenticated` role needs for each. What the client uses is read from the requests its
// operations send, so no copy of the names is kept here.

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <set>

#include "services/backend/hosted_service_fixture.hpp"

using namespace qv;
using namespace qv::testing;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// One thing a request needs of the schema. A column need without a column is a right on the
// whole table; the request names the one that needs it.
struct ColumnNeed {
  std::string table, column, privilege, request;
  friend auto operator<=>(const ColumnNeed&, const ColumnNeed&) = default;
};
struct RelationNeed {
  std::string from, to, request;
  friend auto operator<=>(const RelationNeed&, const RelationNeed&) = default;
};
struct FunctionNeed {
  std::string name;
  std::vector<std::string> arguments;
  std::string request;
  friend auto operator<=>(const FunctionNeed&, const FunctionNeed&) = default;
};

struct Needs {
  std::set<ColumnNeed> columns;
  std::set<RelationNeed> relations;
  std::set<FunctionNeed> functions;

  // A column list as the REST interface reads it: "a,b,other(c,d)" names columns of `table` and,
  // through a relation, of the embedded table "other".
  void addSelected(const std::string& table, std::string_view list, const std::string& request) {
    while (!list.empty()) {
      std::size_t end = 0;
      for (int depth = 0; end < list.size() && (depth > 0 || list[end] != ','); ++end) {
        depth += list[end] == '(' ? 1 : list[end] == ')' ? -1 : 0;
      }
      std::string_view item = list.substr(0, end);
      list.remove_prefix(std::min(end + 1, list.size()));
      if (const auto open = item.find('('); open != std::string_view::npos) {
        const std::string embedded(item.substr(0, open));
        relations.insert({table, embedded, request});
        addSelected(embedded, item.substr(open + 1, item.size() - open - 2), request);
      } else {
        columns.insert({table, std::string(item), "SELECT", request});
      }
    }
  }
};

Needs needsOf(const std::vector<Received>& requests) {
  static constexpr std::string_view rest = "/rest/v1/";
  Needs needs;
  for (const Received& sent : requests) {
    if (!sent.path.starts_with(rest)) continue;  // authentication and edge functions
    const std::string request = sent.method + " " + sent.path;
    const std::string name = sent.path.substr(rest.size());
    if (name.starts_with("rpc/")) {
      needs.functions.insert({name.substr(4), sent.object().keys(), request});
      continue;
    }
    for (const auto& [key, value] : sent.params) {
      if (key == "select") {
        needs.addSelected(name, value, request);
      } else if (key == "order") {
        for (std::string_view items = value; !items.empty();) {
          const std::string_view item = items.substr(0, items.find(','));
          needs.columns.insert({name, std::string(item.substr(0, item.find('.'))), "SELECT", request});
          items.remove_prefix(std::min(item.size() + 1, items.size()));
        }
      } else {
        needs.columns.insert({name, key, "SELECT", request});  // a filter
      }
    }
    const std::string written = sent.method == "POST" ? "INSERT" : sent.method == "PATCH" ? "UPDATE" : "";
    for (const std::string& column : written.empty() ? std::vector<std::string>() : sent.object().keys()) {
      needs.columns.insert({name, column, written, request});
    }
    if (sent.method == "DELETE") needs.columns.insert({name, "", "DELETE", request});
  }
  return needs;
}

// A connection to the cluster the wrapper started.
class Catalog {
 public:
  Catalog() : connection_(PQconnectdb("")) {}
  ~Catalog() { PQfinish(connection_); }
  Catalog(const Catalog&) = delete;
  Catalog& operator=(const Catalog&) = delete;

  bool connected() const { return PQstatus(connection_) == CONNECTION_OK; }

  // The first field of the first row, none without a row; a failing statement fails the test.
  std::optional<std::string> value(const char* sql, const std::vector<std::string>& parameters = {}) {
    std::vector<const char*> values;
    for (const auto& parameter : parameters) values.push_back(parameter.c_str());
    PGresult* result = PQexecParams(connection_, sql, static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                                    nullptr, 0);
    std::optional<std::string> first;
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
      ADD_FAILURE() << sql << ": " << PQerrorMessage(connection_);
    } else if (status == PGRES_TUPLES_OK && PQntuples(result) > 0 && !PQgetisnull(result, 0, 0)) {
      first = PQgetvalue(result, 0, 0);
    }
    PQclear(result);
    return first;
  }
  // Runs statements, several at once if need be; a failing one fails the test.
  void execute(const char* sql) {
    PGresult* result = PQexec(connection_, sql);
    if (PQresultStatus(result) != PGRES_COMMAND_OK) ADD_FAILURE() << sql << ": " << PQerrorMessage(connection_);
    PQclear(result);
  }

 private:
  PGconn* connection_;
};

std::string textArray(const std::vector<std::string>& items) {
  std::string out = "{";
  for (const auto& item : items) {
    if (out.size() > 1) out += ',';
    out += '"';
    for (char c : item) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  return out + "}";
}

std::optional<std::string> tableOid(Catalog& db, const std::string& table) {
  return db.value(
      "select c.oid::text from pg_class c join pg_namespace n on n.oid = c.relnamespace "
      "where n.nspname = 'public' and c.relname = $1 and c.relkind in ('r', 'p', 'v', 'm', 'f')",
      {table});
}

// Every need the schema does not meet, in words that name the table, column or function.
std::set<std::string> problemsOf(Catalog& db, const Needs& needs) {
  std::set<std::string> problems;
  if (db.value("select has_schema_privilege('authenticated', 'public', 'USAGE')::text") != "true") {
    problems.insert("the authenticated role may not use the schema \"public\"");
  }
  for (const ColumnNeed& need : needs.columns) {
    const auto table = tableOid(db, need.table);
    if (!table) {
      problems.insert(fmt::format("{}: there is no table \"{}\"", need.request, need.table));
    } else if (need.column.empty()) {
      if (db.value("select has_table_privilege('authenticated', $1::oid, $2)::text", {*table, need.privilege}) !=
          "true") {
        problems.insert(fmt::format("{}: the authenticated role lacks {} on \"{}\"", need.request, need.privilege,
                                    need.table));
      }
    } else if (!db.value("select 1 from pg_attribute where attrelid = $1::oid and attname = $2 and attnum > 0 "
                         "and not attisdropped",
                         {*table, need.column})) {
      problems.insert(fmt::format("{}: table \"{}\" has no column \"{}\"", need.request, need.table, need.column));
    } else if (db.value("select has_column_privilege('authenticated', $1::oid, $2, $3)::text",
                        {*table, need.column, need.privilege}) != "true") {
      problems.insert(fmt::format("{}: the authenticated role lacks {} on column \"{}\" of \"{}\"", need.request,
                                  need.privilege, need.column, need.table));
    }
  }
  for (const RelationNeed& need : needs.relations) {
    const auto from = tableOid(db, need.from);
    const auto to = tableOid(db, need.to);
    if (!from || !to) continue;  // named above
    if (!db.value("select 1 from pg_constraint where contype = 'f' and ((conrelid = $1::oid and confrelid = $2::oid) "
                  "or (conrelid = $2::oid and confrelid = $1::oid))",
                  {*from, *to})) {
      problems.insert(fmt::format("{}: no foreign key joins \"{}\" and \"{}\"", need.request, need.from, need.to));
    }
  }
  for (const FunctionNeed& need : needs.functions) {
    // A function the call reaches: its input arguments hold every name sent, and every name sent
    // covers the arguments without a default.
    const auto function = db.value(
        "select p.oid::text from pg_proc p join pg_namespace n on n.oid = p.pronamespace "
        "cross join lateral (select coalesce(array_agg(a.name order by a.position) "
        "                             filter (where a.mode in ('i', 'b', 'v')), '{}') as inputs "
        "  from unnest(p.proargnames, coalesce(p.proargmodes, array_fill('i'::\"char\", array[p.pronargs]))) "
        "       with ordinality as a(name, mode, position)) arguments "
        "where n.nspname = 'public' and p.proname = $1 and arguments.inputs @> $2::text[] "
        "  and $2::text[] @> arguments.inputs[1:p.pronargs - p.pronargdefaults]",
        {need.name, textArray(need.arguments)});
    const std::string sent = fmt::format("{}({})", need.name, fmt::join(need.arguments, ", "));
    if (!function) {
      const auto forms = db.value(
          "select string_agg(pg_get_function_arguments(p.oid), ' | ') from pg_proc p "
          "join pg_namespace n on n.oid = p.pronamespace where n.nspname = 'public' and p.proname = $1",
          {need.name});
      problems.insert(forms ? fmt::format("{}: the server function takes ({}), not {}", need.request, *forms, sent)
                            : fmt::format("{}: there is no server function \"{}\"", need.request, need.name));
    } else if (db.value("select has_function_privilege('authenticated', $1::oid, 'EXECUTE')::text", {*function}) !=
               "true") {
      problems.insert(fmt::format("{}: the authenticated role may not execute {}", need.request, sent));
    }
  }
  return problems;
}

class HostedSchemaTest : public HostedBackendTest {
 protected:
  // The needs of every operation that reaches the service's tables and server functions, each
  // called with every optional value present so that each column it can send is sent. The fake
  // service answers most of them with a failure; only the requests count here.
  Needs needsOfEveryOperation() {
    auto backend = signedIn();
    const UUID id = *UUID::parse(userId);
    (void)backend.readProfile();
    (void)backend.isUsernameAvailable("octo");
    (void)backend.createProfile("octo", "Ada");
    (void)backend.findProfile("octo");
    (void)backend.listOrganizations();
    (void)backend.createOrganization("acme", "Acme");
    (void)backend.fetchMyRole(id);
    (void)backend.listMembers(id);
    (void)backend.changeMemberRole(MemberRole::admin, id, id);
    (void)backend.removeMember(id, id);
    (void)backend.listProjects(id);
    (void)backend.createProject("web", "Web", id);
    (void)backend.listRepositories(id);
    (void)backend.setSyncStrategy(SyncStrategy::direct, id);
    (void)backend.removeRepository(id);
    (void)backend.storeLanguages({{"C++", 100}}, id);
    for (const LayerTarget& target :
         {LayerTarget::user(id), LayerTarget::organization(id), LayerTarget::project(id), LayerTarget::repository(id)}) {
      (void)backend.readSettings(target, SettingsKind::hooks);
    }
    (void)backend.saveSettings(SettingsLayer{LayerTarget::project(id), SettingsKind::settings, JSONObject{}, 3, {}});
    (void)backend.readSyncStates(id, SettingsKind::settings);
    (void)backend.recordSync(SyncState{id, SettingsKind::settings, JSONObject{}, JSONObject{}, {{SettingsScope::user, 1}},
                                       SyncStatus::failed, "abc", 7, "refused", std::nullopt});
    (void)backend.registerDevice(DeviceRegistration{id, "Desk", "linux", "1.0"});
    (void)backend.reportDeviceFile(DeviceReport{DeviceReport::State::read, JSONObject{}, {{"env"}}},
                                   SettingsKind::settings, id);
    (void)backend.listDevices();
    (void)backend.removeDevice(id);
    (void)backend.listSentInvitations(id);
    (void)backend.revokeInvitation(id);
    (void)backend.listReceivedInvitations();
    (void)backend.acceptInvitation(id);
    (void)backend.declineInvitation(id);
    (void)backend.deleteAccount();
    return needsOf(service.received());
  }
};

}  // namespace

TEST_F(HostedSchemaTest, EveryNameTheClientSendsExistsWithTheRightsItNeeds) {
  Catalog db;
  ASSERT_TRUE(db.connected()) << "run through ctest, which starts the database";
  const Needs needs = needsOfEveryOperation();
  // The reading of the requests found what it should: a sample of each kind.
  EXPECT_TRUE(needs.columns.contains({"profiles", "display_name", "INSERT", "POST /rest/v1/profiles"}));
  EXPECT_TRUE(needs.relations.contains({"devices", "device_reports", "GET /rest/v1/devices"}));
  EXPECT_TRUE(needs.columns.contains({"settings_documents", "repository_id", "SELECT", "GET /rest/v1/settings_documents"}));
  EXPECT_TRUE(needs.columns.contains({"invitations", "", "DELETE", "DELETE /rest/v1/invitations"}));
  const auto recordSync = std::find_if(needs.functions.begin(), needs.functions.end(),
                                       [](const FunctionNeed& need) { return need.name == "record_sync"; });
  ASSERT_NE(recordSync, needs.functions.end());
  EXPECT_EQ(recordSync->arguments.size(), 9u);  // every optional value was sent

  EXPECT_THAT(problemsOf(db, needs), IsEmpty());
}

TEST_F(HostedSchemaTest, AChangedMigrationIsNamedByWhatTheClientMisses) {
  Catalog db;
  ASSERT_TRUE(db.connected()) << "run through ctest, which starts the database";
  const Needs needs = needsOfEveryOperation();
  struct Case {
    const char* change;
    std::string named;
  };
  const std::vector<Case> cases{
      {"alter table public.profiles rename column display_name to shown_name",
       "POST /rest/v1/profiles: table \"profiles\" has no column \"display_name\""},
      {"do $$ declare name text; begin "
       "  select conname into name from pg_constraint where conrelid = 'public.device_reports'::regclass "
       "     and confrelid = 'public.devices'::regclass; "
       "  execute format('alter table public.device_reports drop constraint %I', name); end $$",
       "no foreign key joins \"devices\" and \"device_reports\""},
      {"revoke update on public.organization_members from authenticated",
       "the authenticated role lacks UPDATE on column \"role\" of \"organization_members\""},
      {"revoke delete on public.devices from authenticated", "the authenticated role lacks DELETE on \"devices\""},
      {"alter function public.find_profile(text) rename to find_profiles",
       "there is no server function \"find_profile\""},
      {"revoke execute on function public.my_invitations() from authenticated",
       "the authenticated role may not execute my_invitations()"},
      {"alter function public.register_device(uuid, text, text, text) rename to register_devices; "
       "create function public.register_device(device_id uuid, device_name text) returns void "
       "language sql as 'select'",
       "the server function takes (device_id uuid, device_name text), not register_device(device_id, device_name, "
       "device_platform, device_app_version)"},
  };
  for (const Case& c : cases) {
    db.execute("begin");
    db.execute(c.change);
    const auto problems = problemsOf(db, needs);
    db.execute("rollback");
    EXPECT_THAT(std::vector<std::string>(problems.begin(), problems.end()), ::testing::Contains(HasSubstr(c.named)))
        << c.change;
  }
  EXPECT_THAT(problemsOf(db, needs), IsEmpty());
}
