// The web access's users: a file of its own (never the program's settings),
// one "name:hash" line per user, written whole and with mode 0600. The hash
// is scrypt through OpenSSL with a random salt per user, stored with its
// parameters ("scrypt$N$r$p$salt$key", salt and key in hex), so a later
// change of the cost still reads older lines.
//
// Free functions, any thread; the file is read afresh by each Load.
#pragma once

#include <map>
#include <string>

#include "common/Status.h"

namespace norvista::web {

inline constexpr const char* kDefaultUsersFile = "web-users";

// A user name: 1 to 64 letters, digits, '.', '_' or '-' (ASCII).
bool ValidUserName(const std::string& name);

// A new hash of `password` with a fresh salt.
std::string HashPassword(const std::string& password);
// True when `password` matches `hash` (compared in constant time); false for
// a hash of another form.
bool VerifyPassword(const std::string& password, const std::string& hash);

// name -> hash; empty for a missing file. Lines that are no user are passed over.
std::map<std::string, std::string> LoadUsers(const std::string& path);
// Adds the user or replaces their password; the file stays 0600.
TStatus SetUserPassword(const std::string& path, const std::string& name, const std::string& password);

}  // namespace norvista::web
