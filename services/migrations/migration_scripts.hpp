#pragma once
// The SQL scripts that bring the device store's schema up to date, shipped inside the program.

#include <string>
#include <vector>

namespace qv {

struct MigrationScript {
  std::string name;  // the identifier: the file name without ".sql"
  std::string text;  // SQL, possibly several statements
};

// The shipped scripts (services/migrations/*.sql), sorted by name; listed once per process.
const std::vector<MigrationScript>& shippedMigrations();

}  // namespace qv
