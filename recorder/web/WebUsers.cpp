/*
 * Hashes web passwords with scrypt through OpenSSL and keeps them in a users file of "name:hash"
 * lines. HashPassword writes the cost, the salt and the key as one '$'-separated text.
 * VerifyPassword reads those fields back and recomputes the key with the stored cost, so lines
 * hashed at another cost still verify within its bounds. SetUserPassword loads the whole file with
 * LoadUsers, changes one entry and rewrites every line through a staging file before committing.
 */
#include "recorder/web/WebUsers.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <vector>

#include "common/FileReplacement.h"

namespace norvista::web {
namespace {

// About 64 MiB and a tenth of a second per hash on a desktop processor.
constexpr std::uint64_t kScryptN = 1u << 16;
constexpr std::uint64_t kScryptR = 8;
constexpr std::uint64_t kScryptP = 1;
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kKeyBytes = 32;
// This is passed to OpenSSL as the memory ceiling. Parameters that need more make the derivation
// fail instead of allocating.
constexpr std::uint64_t kMaxMemory = 256ull * 1024 * 1024;

std::string Hex(const unsigned char* data, std::size_t size) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}

// Only lowercase digits are accepted, as Hex writes them. An odd length or an uppercase digit is
// refused.
bool Unhex(const std::string& text, std::vector<unsigned char>& out) {
  if (text.size() % 2 != 0) return false;
  auto value = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  out.clear();
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int hi = value(text[i]);
    const int lo = value(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out.push_back(static_cast<unsigned char>(hi * 16 + lo));
  }
  return true;
}

// The derived key's length is key.size(), so the caller sizes key first.
bool Scrypt(const std::string& password, const std::vector<unsigned char>& salt, std::uint64_t n, std::uint64_t r,
            std::uint64_t p, std::vector<unsigned char>& key) {
  return EVP_PBE_scrypt(password.data(), password.size(), salt.data(), salt.size(), n, r, p, kMaxMemory, key.data(),
                        key.size()) == 1;
}

// getline drops a trailing empty field, so "a$b$" gives two parts.
std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, sep)) parts.push_back(part);
  return parts;
}

}  // namespace

// A name can never hold ':' or a line break, so a name always ends at the first colon of its line.
bool ValidUserName(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  for (const char c : name) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::string HashPassword(const std::string& password) {
  std::vector<unsigned char> salt(kSaltBytes);
  std::vector<unsigned char> key(kKeyBytes);
  // An empty result marks a failed random source or hash. SetUserPassword turns it into an error.
  if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) return {};
  if (!Scrypt(password, salt, kScryptN, kScryptR, kScryptP, key)) return {};
  // With the constants above, a line reads "scrypt$65536$8$1$", then 32 hex digits of salt, a '$'
  // and 64 hex digits of key.
  std::ostringstream out;
  out << "scrypt$" << kScryptN << '$' << kScryptR << '$' << kScryptP << '$' << Hex(salt.data(), salt.size()) << '$'
      << Hex(key.data(), key.size());
  return out.str();
}

bool VerifyPassword(const std::string& password, const std::string& hash) {
  const auto parts = Split(hash, '$');
  if (parts.size() != 6 || parts[0] != "scrypt") return false;
  std::uint64_t n = 0, r = 0, p = 0;
  try {
    // stoull throws on text that is no number, and the catch below turns that into a refused hash.
    n = std::stoull(parts[1]);
    r = std::stoull(parts[2]);
    p = std::stoull(parts[3]);
  } catch (...) {
    return false;
  }
  // A line edited by hand must not make one login take the machine.
  if (n < 2 || n > (1u << 20) || r < 1 || r > 32 || p < 1 || p > 16) return false;
  std::vector<unsigned char> salt, stored;
  if (!Unhex(parts[4], salt) || !Unhex(parts[5], stored) || stored.empty()) return false;
  // The key is derived at the stored key's length, so CRYPTO_memcmp compares equal sizes. An empty
  // stored key is refused above because a zero-length compare would match any password.
  std::vector<unsigned char> key(stored.size());
  if (!Scrypt(password, salt, n, r, p, key)) return false;
  return CRYPTO_memcmp(key.data(), stored.data(), key.size()) == 0;
}

std::map<std::string, std::string> LoadUsers(const std::string& path) {
  std::map<std::string, std::string> users;
  // A missing or unreadable file leaves the stream failed, so the loop never runs and the map is
  // empty.
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    // This drops a Windows line ending, which would otherwise end up in the hash and fail every
    // verify.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string name = line.substr(0, colon);
    // Everything after the first colon is the hash. A later line with the same name replaces an
    // earlier one.
    if (ValidUserName(name)) users[name] = line.substr(colon + 1);
  }
  return users;
}

TStatus SetUserPassword(const std::string& path, const std::string& name, const std::string& password) {
  if (!ValidUserName(name)) return TStatus::Error(TErrorKind::Argument, "unusable user name: " + name);
  const std::string hash = HashPassword(password);
  if (hash.empty()) return TStatus::Error(TErrorKind::System, "the password could not be hashed");
  auto users = LoadUsers(path);
  users[name] = hash;
  TFileReplacement file(path, 0600);
  if (TStatus status = file.Begin(); !status) return status;
  {
    std::ofstream out(file.StagingPath(), std::ios::trunc);
    // The map writes the lines sorted by name, one per user.
    for (const auto& [user, userHash] : users) out << user << ':' << userHash << '\n';
    // The flush makes a write error show in the stream's state here, so Commit is reached only
    // after a complete write.
    out.flush();
    if (!out) return TStatus::Error(TErrorKind::System, file.StagingPath() + ": write failed");
  }
  // The staging file starts as a copy of the old one with its mode; the
  // hashes are nobody else's business whatever that mode was.
  if (chmod(file.StagingPath().c_str(), 0600) != 0)
    return TStatus::Error(TErrorKind::System, file.StagingPath() + ": chmod failed");
  return file.Commit();
}

}  // namespace norvista::web
