// SPDX-License-Identifier: MIT
// Configuration store stand-in. The live store is one text file replaced
// atomically (write a temporary, then rename) under an exclusive lock, so
// readers never see a half-written store and concurrent writers of different
// keys lose nothing. A commit copies the live store to the nvram file.
// Reading a value takes no heap memory, as reading the router's store (shared
// memory) takes none; libcrypto is loaded only for the encrypted values.
#include "syscfg.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bounded_copy.h"
#include "crypto_library.h"
#include "raii.h"

namespace {

// decrypt_text recognises sealed values by this prefix; anything without it is handed out
// unchanged by syscfg_get_encrypt.
constexpr const char* kEncryptedMark = "$enc$";
// The stand-in's at-rest key; the router keeps its own in hardware.
constexpr unsigned char kStoreKey[16] = {0x5a, 0x31, 0xc4, 0x07, 0x9e, 0x62, 0xb8, 0x1d,
                                         0x43, 0xf0, 0x2a, 0x95, 0x7c, 0xe6, 0x18, 0xd3};

// A variable that is set but empty counts as unset.
const char* env_or(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return (v != nullptr && *v != '\0') ? v : fallback;
}

// The read paths use live_file to avoid building a std::string.
const char* live_file() { return env_or("SYSCFG_STORE", "/tmp/syscfg/syscfg.db"); }
std::string live_path() { return live_file(); }
std::string nvram_path() { return env_or("SYSCFG_NVRAM", "/nvram/syscfg.db"); }

// SYSCFG_STATS names a file of two unsigned 64-bit counters of this machine,
// kept for a benchmark that reads them from outside: the writes (sets and
// unsets) and the commits this process made.
enum StatIndex { kStatWrites = 0, kStatCommits = 1 };

// The counters are mapped once, on the first call, by the function-local static. The descriptor is
// closed right after, but the shared mapping stays until exit. If the variable is unset or the
// file is shorter than two counters, counting is silently off. The add is atomic because other
// processes write the same mapping.
void count(StatIndex which) {
    static volatile std::uint64_t* counters = []() -> volatile std::uint64_t* {
        const char* path = std::getenv("SYSCFG_STATS");
        if (path == nullptr || *path == '\0') return nullptr;
        vs::UniqueFd fd(open(path, O_RDWR | O_CLOEXEC));
        struct stat st;
        if (!fd || fstat(fd.get(), &st) != 0 || st.st_size < static_cast<off_t>(2 * sizeof(std::uint64_t)))
            return nullptr;
        void* map = mmap(nullptr, 2 * sizeof(std::uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
        return map == MAP_FAILED ? nullptr : static_cast<volatile std::uint64_t*>(map);
    }
    ();
    if (counters != nullptr) __atomic_add_fetch(&counters[which], 1, __ATOMIC_RELAXED);
}

// Creates each ancestor directory but not the last component. For "/tmp/syscfg/syscfg.db" it makes
// "/tmp" and then "/tmp/syscfg". The search starts at index 1 to skip the root slash, and existing
// directories are accepted.
bool make_parent_dirs(const std::string& path) {
    for (std::size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1)) {
        std::string dir = path.substr(0, pos);
        if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    return true;
}

// When this returns false, out may hold a partial read.
bool read_file(const std::string& path, std::string& out) {
    out.clear();
    vs::UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return false;
    char chunk[4096];
    for (;;) {
        ssize_t n = read(fd.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        out.append(chunk, static_cast<std::size_t>(n));
    }
}

// The temporary name carries the pid so concurrent processes never share one. The inner block
// closes the descriptor before the rename. With durable set, the data is fsynced first, which only
// commit requests. Every failure path removes the temporary.
bool write_file_atomic(const std::string& path, const std::string& data, bool durable) {
    std::string tmp = path + ".tmp." + std::to_string(getpid());
    {
        vs::UniqueFd fd(open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        if (!fd) return false;
        const char* p = data.data();
        std::size_t left = data.size();
        while (left > 0) {
            ssize_t n = write(fd.get(), p, left);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                unlink(tmp.c_str());
                return false;
            }
            p += n;
            left -= static_cast<std::size_t>(n);
        }
        if (durable && fsync(fd.get()) != 0) {
            unlink(tmp.c_str());
            return false;
        }
    }
    if (rename(tmp.c_str(), path.c_str()) != 0) {
        unlink(tmp.c_str());
        return false;
    }
    return true;
}

// Serialises writers across processes for as long as it lives.
class StoreLock {
public:
    // Locks a file beside the live store and blocks until the lock is exclusive. The lock is
    // released when fd_ closes with the object. If the open fails, held() is false.
    StoreLock() : fd_(open((live_path() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        if (fd_) {
            while (flock(fd_.get(), LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    bool held() const { return fd_.valid(); }

private:
    vs::UniqueFd fd_;
};

// The first check takes no lock. The second, under the lock, covers another process creating the
// store in between. The store is seeded from nvram so committed settings return after a reboot.
bool ensure_live() {
    if (access(live_file(), F_OK) == 0) return true;
    std::string live = live_path();
    if (!make_parent_dirs(live)) return false;
    StoreLock lock;
    if (!lock.held()) return false;
    if (access(live.c_str(), F_OK) == 0) return true;
    std::string saved;
    read_file(nvram_path(), saved);  // no committed store yet: start empty
    return write_file_atomic(live, saved, false);
}

// Keys may not contain '=' or line breaks, because '=' ends the key and a newline ends the entry.
bool valid_key(const std::string& key) { return !key.empty() && key.find_first_of("=\n\r") == std::string::npos; }

// For example, ns "wifi" and key "ssid" give "wifi::ssid". A null or empty ns leaves the key as
// given.
bool full_key(const char* ns, const char* key, std::string& out) {
    if (key == nullptr) return false;
    out.clear();
    if (ns != nullptr && *ns != '\0') {
        out = ns;
        out += "::";
    }
    out += key;
    return valid_key(out);
}

// Escaping keeps each entry on one line, since both readers split on raw newlines. For example,
// "a", newline, "b" is stored as a, backslash, n, b.
void escape_into(std::string& out, const char* value) {
    for (const char* p = value; *p != '\0'; ++p) {
        if (*p == '\\') out += "\\\\";
        else if (*p == '\n') out += "\\n";
        else if (*p == '\r') out += "\\r";
        else out += *p;
    }
}

// Any other escaped character loses its backslash, and a lone trailing backslash is kept.
std::string unescape(const char* p, const char* end) {
    std::string out;
    out.reserve(static_cast<std::size_t>(end - p));
    for (; p < end; ++p) {
        if (*p == '\\' && p + 1 < end) {
            ++p;
            out += (*p == 'n') ? '\n' : (*p == 'r') ? '\r' : *p;
        } else {
            out += *p;
        }
    }
    return out;
}

// Finds the line of key; [line_begin, line_end) spans it without the newline.
bool find_line(const std::string& store, const std::string& key, std::size_t& line_begin, std::size_t& line_end) {
    std::size_t pos = 0;
    while (pos < store.size()) {
        std::size_t eol = store.find('\n', pos);
        if (eol == std::string::npos) eol = store.size();
        // The length test guarantees the '=' index is in range. A key must be followed directly by
        // '=', so key "a" does not match the line "ab=1".
        if (eol - pos > key.size() && store.compare(pos, key.size(), key) == 0 && store[pos + key.size()] == '=') {
            line_begin = pos;
            line_end = eol;
            return true;
        }
        pos = eol + 1;
    }
    return false;
}

// The live store as one read gives it, for as long as the view lives: a
// small store is read into the view itself, a larger one is mapped. A writer
// replaces the file by a rename, so either way the view holds one store whole.
class StoreView {
public:
    // Reads up to 8192 bytes. End of file before the buffer fills means the copy is the whole
    // store. A full buffer means the file may be larger, so the whole file is mapped through the
    // same descriptor, which the renames never rewrite. If the open fails, data_ stays null and
    // find() returns false.
    StoreView() {
        vs::UniqueFd fd(open(live_file(), O_RDONLY | O_CLOEXEC));
        if (!fd) return;
        std::size_t n = 0;
        for (;;) {
            ssize_t got = read(fd.get(), small_ + n, sizeof small_ - n);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            n += static_cast<std::size_t>(got);
            if (n == sizeof small_) break;
        }
        if (n < sizeof small_) {
            data_ = small_;
            size_ = n;
            return;
        }
        struct stat st;
        if (fstat(fd.get(), &st) != 0 || st.st_size <= 0) return;
        void* map = mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd.get(), 0);
        if (map == MAP_FAILED) return;
        data_ = static_cast<const char*>(map);
        size_ = static_cast<std::size_t>(st.st_size);
        mapped_ = true;
    }
    ~StoreView() {
        if (mapped_) munmap(const_cast<char*>(data_), size_);
    }
    StoreView(const StoreView&) = delete;
    StoreView& operator=(const StoreView&) = delete;

    // The stored (escaped) value of ns::key, as [*begin, *end).
    bool find(const char* ns, const char* key, const char** begin, const char** end) const {
        std::size_t ns_len = ns != nullptr ? std::strlen(ns) : 0;
        std::size_t key_len = std::strlen(key);
        if (data_ == nullptr) return false;
        const char* p = data_;
        const char* stop = data_ + size_;
        while (p < stop) {
            const char* eol = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(stop - p)));
            if (eol == nullptr) eol = stop;
            const char* q = p;
            bool match = true;
            if (ns_len > 0) {
                match = static_cast<std::size_t>(eol - q) > ns_len + 2 && std::memcmp(q, ns, ns_len) == 0 &&
                        q[ns_len] == ':' && q[ns_len + 1] == ':';
                q += ns_len + 2;
            }
            if (match && static_cast<std::size_t>(eol - q) > key_len && std::memcmp(q, key, key_len) == 0 &&
                q[key_len] == '=') {
                *begin = q + key_len + 1;
                *end = eol;
                return true;
            }
            p = eol + 1;
        }
        return false;
    }

private:
    char small_[8192];
    const char* data_ = nullptr;
    std::size_t size_ = 0;
    bool mapped_ = false;
};

// Whether ns::key is a key the store can hold, without building it.
bool valid_parts(const char* ns, const char* key) {
    // An empty key is accepted only with a namespace, matching full_key: ns "x" with key "" still
    // forms the non-empty key "x::".
    if (key == nullptr || (*key == '\0' && (ns == nullptr || *ns == '\0'))) return false;
    for (const char* part : {ns, key})
        if (part != nullptr && std::strpbrk(part, "=\n\r") != nullptr) return false;
    return true;
}

bool lookup(const char* ns, const char* key, std::string& value) {
    if (!valid_parts(ns, key) || !ensure_live()) return false;
    StoreView view;
    const char *b = nullptr, *e = nullptr;
    if (!view.find(ns, key, &b, &e)) return false;
    value = unescape(b, e);
    return true;
}

// The value straight into buf, unescaped and cut to size - 1 characters.
bool lookup_into(const char* ns, const char* key, char* buf, int size) {
    if (!valid_parts(ns, key) || !ensure_live()) return false;
    StoreView view;
    const char *p = nullptr, *e = nullptr;
    if (!view.find(ns, key, &p, &e)) return false;
    std::size_t room = static_cast<std::size_t>(size) - 1, n = 0;
    for (; p < e && n < room; ++p) {
        char c = *p;
        if (c == '\\' && p + 1 < e) {
            ++p;
            c = (*p == 'n') ? '\n' : (*p == 'r') ? '\r' : *p;
        }
        buf[n++] = c;
    }
    buf[n] = '\0';
    return true;
}

// Replaces (value != nullptr) or removes the key's line under the writer lock.
int update(const char* ns, const char* key, const char* value) {
    std::string k;
    if (!full_key(ns, key, k) || !ensure_live()) return -1;
    StoreLock lock;
    if (!lock.held()) return -1;
    std::string store;
    if (!read_file(live_path(), store)) return -1;
    std::size_t b = 0, e = 0;
    bool found = find_line(store, k, b, e);
    if (found) store.erase(b, (e < store.size()) ? e - b + 1 : e - b);
    else if (value == nullptr) return 0;
    if (value != nullptr) {
        // A store that was edited by hand without a final newline gets one, so the new entry
        // starts its own line.
        if (!store.empty() && store.back() != '\n') store += '\n';
        store += k;
        store += '=';
        escape_into(store, value);
        store += '\n';
    }
    count(kStatWrites);
    return write_file_atomic(live_path(), store, false) ? 0 : -1;
}

int copy_out(const std::string& value, char* buf, int size) {
    if (buf == nullptr || size <= 0) return -1;
    vs::copy_text(buf, static_cast<std::size_t>(size), value.c_str());
    return 0;
}

// When the crypto library cannot be loaded, ctx stays null and both callers fail.
struct CipherCtx {
    const vs::CryptoLibrary* lib = vs::crypto_library();
    EVP_CIPHER_CTX* ctx = lib != nullptr ? lib->CIPHER_CTX_new() : nullptr;
    ~CipherCtx() {
        if (ctx != nullptr) lib->CIPHER_CTX_free(ctx);
    }
};

const char kHex[] = "0123456789abcdef";

// The output is the mark, then 32 hex digits of a random IV, then the ciphertext in hex. CBC pads
// to whole 16-byte blocks, so len + 32 bytes is enough room. For example, 5 clear characters give
// 16 cipher bytes and 5 + 32 + 32 = 69 characters. Because the IV is fresh each time, sealing the
// same text twice gives different stored values.
bool encrypt_text(const char* clear, std::string& out) {
    CipherCtx c;
    unsigned char iv[16];
    if (c.ctx == nullptr || c.lib->RAND_bytes(iv, sizeof iv) != 1) return false;
    std::size_t len = std::strlen(clear);
    std::string ct(len + 32, '\0');
    int n1 = 0, n2 = 0;
    auto* dst = reinterpret_cast<unsigned char*>(&ct[0]);
    if (c.lib->CipherInit_ex(c.ctx, c.lib->aes_128_cbc(), nullptr, kStoreKey, iv, 1) != 1 ||
        c.lib->CipherUpdate(c.ctx, dst, &n1, reinterpret_cast<const unsigned char*>(clear), static_cast<int>(len)) !=
            1 ||
        c.lib->CipherFinal_ex(c.ctx, dst + n1, &n2) != 1)
        return false;
    ct.resize(static_cast<std::size_t>(n1 + n2));
    out = kEncryptedMark;
    for (unsigned char b : iv) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    for (unsigned char b : ct) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return true;
}

// Only lowercase digits are accepted, matching what kHex writes.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool decrypt_text(const std::string& stored, std::string& clear) {
    std::size_t mark = std::strlen(kEncryptedMark);
    if (stored.compare(0, mark, kEncryptedMark) != 0) return false;
    std::string hex = stored.substr(mark);
    // The value must hold the IV plus at least one block (64 hex digits), in whole blocks of 32
    // digits. Failing this, or failing decryption, makes syscfg_get_encrypt return the stored text
    // as is.
    if (hex.size() < 64 || hex.size() % 32 != 0) return false;
    std::string raw(hex.size() / 2, '\0');
    for (std::size_t i = 0; i < raw.size(); ++i) {
        int hi = hex_value(hex[2 * i]), lo = hex_value(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        raw[i] = static_cast<char>(hi * 16 + lo);
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(raw.data());
    std::string pt(raw.size(), '\0');
    auto* dst = reinterpret_cast<unsigned char*>(&pt[0]);
    CipherCtx c;
    int n1 = 0, n2 = 0;
    // The first 16 bytes are the IV and the rest is ciphertext; the final 0 selects decryption.
    if (c.ctx == nullptr || c.lib->CipherInit_ex(c.ctx, c.lib->aes_128_cbc(), nullptr, kStoreKey, bytes, 0) != 1 ||
        c.lib->CipherUpdate(c.ctx, dst, &n1, bytes + 16, static_cast<int>(raw.size() - 16)) != 1 ||
        c.lib->CipherFinal_ex(c.ctx, dst + n1, &n2) != 1)
        return false;
    pt.resize(static_cast<std::size_t>(n1 + n2));
    clear = pt.c_str();  // a clear text never holds a zero byte
    return true;
}

}  // namespace

extern "C" {

int syscfg_init(void) { return ensure_live() ? 0 : -1; }

int syscfg_get(const char* ns, const char* key, char* buf, int size) {
    if (buf == nullptr || size <= 0) return -1;
    return lookup_into(ns, key, buf, size) ? 0 : -1;
}

int syscfg_set(const char* ns, const char* key, const char* value) {
    if (value == nullptr) return -1;
    return update(ns, key, value);
}

int syscfg_unset(const char* ns, const char* key) { return update(ns, key, nullptr); }

// The copy runs under the writer lock so no set lands halfway through it. The nvram file is
// fsynced before the rename.
int syscfg_commit(void) {
    if (!ensure_live()) return -1;
    StoreLock lock;
    if (!lock.held()) return -1;
    std::string store;
    std::string nvram = nvram_path();
    if (!read_file(live_path(), store) || !make_parent_dirs(nvram)) return -1;
    count(kStatCommits);
    return write_file_atomic(nvram, store, true) ? 0 : -1;
}

int syscfg_is_match(const char* ns, const char* key, const char* value, unsigned int* out_match) {
    // From here on, out_match reads 0 on every failure, and a missing key gives -1 rather than a
    // non-match.
    if (out_match == nullptr) return -1;
    *out_match = 0;
    std::string stored;
    if (!lookup(ns, key, stored)) return -1;
    *out_match = (value != nullptr && stored == value) ? 1 : 0;
    return 0;
}

int syscfg_get_encrypt(const char* ns, const char* key, char* buf, int size) {
    std::string stored, clear;
    if (!lookup(ns, key, stored)) return -1;
    // A value set in the clear (by an older firmware, say) is handed out as it is.
    return copy_out(decrypt_text(stored, clear) ? clear : stored, buf, size);
}

int syscfg_set_encrypt(const char* ns, const char* key, const char* value) {
    std::string sealed;
    // The sealed text is only the mark and hex digits, so escaping in update leaves it unchanged.
    if (value == nullptr || !encrypt_text(value, sealed)) return -1;
    return update(ns, key, sealed.c_str());
}

}  // extern "C"
