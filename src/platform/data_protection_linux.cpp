// This system has no per-user data-protection service, so the program keeps its own: a random
// 32-byte key in a file only the user can read, mixed with the machine's identity. A protected
// buffer is AES-256-GCM with a fresh random nonce: nonce (12 bytes), cipher text, tag (16 bytes).
// Another user cannot read the key file; on another machine the identity differs; any changed
// byte fails the tag. Each of these reads back as nothing.
#include "platform/data_protection.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>
#include <vector>

#include "platform/overrides.h"

namespace kovra::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
constexpr const char* kKeyFileName = "data-protection.key";
// Binds the derived key and every protected buffer to this one use.
constexpr std::string_view kContext = "kovra data protection v1";

struct Secret {
  std::vector<unsigned char> bytes;
  ~Secret() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

// The whole of a small file, read without following a link at its last step; none when it
// cannot be read or is larger than `limit`.
std::optional<std::string> read_small_file(const fs::path& path, std::size_t limit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::size_t>(st.st_size) > limit) {
    ::close(fd);
    return std::nullopt;
  }
  std::string bytes;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
    if (bytes.size() > limit) {
      ::close(fd);
      return std::nullopt;
    }
  }
  ::close(fd);
  return bytes;
}

// The machine's identity (systemd's machine id). A machine without one has the empty identity,
// which still leaves the user's key file as the secret.
std::string machine_identity() {
  std::vector<fs::path> candidates;
  if (auto injected = overrides().machine_id_file) {
    candidates.push_back(*injected);
  } else {
    candidates = {"/etc/machine-id", "/var/lib/dbus/machine-id"};
  }
  for (const fs::path& candidate : candidates) {
    auto text = read_small_file(candidate, 4096);
    if (!text) continue;
    while (!text->empty() && (text->back() == '\n' || text->back() == '\r' || text->back() == ' ' ||
                              text->back() == '\t')) {
      text->pop_back();
    }
    if (!text->empty()) return *text;
  }
  return {};
}

std::optional<Secret> read_key_file(const fs::path& path) {
  auto bytes = read_small_file(path, kKeySize);
  if (!bytes || bytes->size() != kKeySize) return std::nullopt;
  Secret key;
  key.bytes.assign(bytes->begin(), bytes->end());
  OPENSSL_cleanse(bytes->data(), bytes->size());
  return key;
}

// Writes a fresh random key beside `path` and puts it in place: without replacing a key that
// another call made first, unless `replace` (the key there is unusable).
std::optional<Secret> create_key_file(const fs::path& path, bool replace) {
  Secret key;
  key.bytes.resize(kKeySize);
  if (RAND_bytes(key.bytes.data(), static_cast<int>(kKeySize)) != 1) return std::nullopt;
  unsigned char tag[8];
  if (RAND_bytes(tag, sizeof tag) != 1) return std::nullopt;
  std::string suffix;
  for (unsigned char c : tag) suffix += "0123456789abcdef"[c & 15];
  const fs::path temporary = path.parent_path() / (path.filename().string() + "." + suffix);
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return std::nullopt;
  bool written = ::write(fd, key.bytes.data(), kKeySize) == static_cast<ssize_t>(kKeySize);
  written = ::fsync(fd) == 0 && written;
  written = ::close(fd) == 0 && written;
  if (!written) {
    ::unlink(temporary.c_str());
    return std::nullopt;
  }
  if (replace) {
    const bool moved = ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!moved) ::unlink(temporary.c_str());
    return moved ? std::optional<Secret>(std::move(key)) : std::nullopt;
  }
  // A hard link appears whole or not at all, so a reader never meets a half-written key.
  const bool linked = ::link(temporary.c_str(), path.c_str()) == 0;
  const int link_error = errno;
  ::unlink(temporary.c_str());
  if (linked) return key;
  if (link_error == EEXIST) return read_key_file(path);
  return std::nullopt;
}

// The user's key file in `folder`; created when `create` and it is missing or unusable.
std::optional<Secret> user_key(const fs::path& folder, bool create) {
  const fs::path path = folder / kKeyFileName;
  if (auto key = read_key_file(path)) return key;
  if (!create) return std::nullopt;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::nullopt;
  const bool present = fs::symlink_status(path, ec).type() != fs::file_type::not_found;
  if (present && fs::is_directory(fs::symlink_status(path, ec))) return std::nullopt;
  // Another call may have put its key in place since the first read: replacing that one would
  // leave what it protected unreadable. Only a key that is still unusable is replaced.
  if (present) {
    if (auto key = read_key_file(path)) return key;
  }
  return create_key_file(path, present);
}

// The encryption key: HKDF-SHA256 over the user's key and the machine's identity.
std::optional<Secret> derive_key(const Secret& user, const std::string& machine) {
  Secret input;
  input.bytes = user.bytes;
  input.bytes.insert(input.bytes.end(), machine.begin(), machine.end());
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
      EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr), &EVP_PKEY_CTX_free);
  if (!ctx) return std::nullopt;
  Secret out;
  out.bytes.resize(kKeySize);
  std::size_t length = kKeySize;
  const auto* context = reinterpret_cast<const unsigned char*>(kContext.data());
  if (EVP_PKEY_derive_init(ctx.get()) <= 0 ||
      EVP_PKEY_CTX_set_hkdf_md(ctx.get(), EVP_sha256()) <= 0 ||
      EVP_PKEY_CTX_set1_hkdf_salt(ctx.get(), context, static_cast<int>(kContext.size())) <= 0 ||
      EVP_PKEY_CTX_set1_hkdf_key(ctx.get(), input.bytes.data(),
                                 static_cast<int>(input.bytes.size())) <= 0 ||
      EVP_PKEY_CTX_add1_hkdf_info(ctx.get(), context, static_cast<int>(kContext.size())) <= 0 ||
      EVP_PKEY_derive(ctx.get(), out.bytes.data(), &length) <= 0 || length != kKeySize) {
    return std::nullopt;
  }
  return out;
}

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

std::optional<std::string> seal(const Secret& key, std::string_view plain) {
  unsigned char nonce[kNonceSize];
  if (RAND_bytes(nonce, sizeof nonce) != 1) return std::nullopt;
  CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  if (!ctx) return std::nullopt;
  std::string out(kNonceSize + plain.size() + kTagSize, '\0');
  auto* data = reinterpret_cast<unsigned char*>(out.data());
  std::copy(nonce, nonce + kNonceSize, data);
  int n = 0;
  int final_n = 0;
  if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes.data(), nonce) != 1 ||
      EVP_EncryptUpdate(ctx.get(), nullptr, &n,
                        reinterpret_cast<const unsigned char*>(kContext.data()),
                        static_cast<int>(kContext.size())) != 1 ||
      EVP_EncryptUpdate(ctx.get(), data + kNonceSize, &n,
                        reinterpret_cast<const unsigned char*>(plain.data()),
                        static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), data + kNonceSize + n, &final_n) != 1 ||
      static_cast<std::size_t>(n + final_n) != plain.size() ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize,
                          data + kNonceSize + plain.size()) != 1) {
    return std::nullopt;
  }
  return out;
}

std::optional<std::string> open_sealed(const Secret& key, std::string_view sealed) {
  if (sealed.size() < kNonceSize + kTagSize) return std::nullopt;
  const auto* data = reinterpret_cast<const unsigned char*>(sealed.data());
  const std::size_t cipher_size = sealed.size() - kNonceSize - kTagSize;
  CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  if (!ctx) return std::nullopt;
  std::string plain(cipher_size, '\0');
  unsigned char tag[kTagSize];
  std::copy(data + kNonceSize + cipher_size, data + sealed.size(), tag);
  int n = 0;
  int final_n = 0;
  if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes.data(), data) != 1 ||
      EVP_DecryptUpdate(ctx.get(), nullptr, &n,
                        reinterpret_cast<const unsigned char*>(kContext.data()),
                        static_cast<int>(kContext.size())) != 1 ||
      EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &n,
                        data + kNonceSize, static_cast<int>(cipher_size)) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + n,
                          &final_n) != 1) {
    OPENSSL_cleanse(plain.data(), plain.size());
    return std::nullopt;
  }
  return plain;
}

}  // namespace

std::optional<std::string> protect_data(std::string_view bytes, const fs::path& key_folder) {
  auto user = user_key(key_folder, true);
  if (!user) return std::nullopt;
  auto key = derive_key(*user, machine_identity());
  if (!key) return std::nullopt;
  return seal(*key, bytes);
}

std::optional<std::string> unprotect_data(std::string_view protected_bytes,
                                          const fs::path& key_folder) {
  auto user = user_key(key_folder, false);
  if (!user) return std::nullopt;
  auto key = derive_key(*user, machine_identity());
  if (!key) return std::nullopt;
  return open_sealed(*key, protected_bytes);
}

}  // namespace kovra::platform
