// SPDX-License-Identifier: MIT
// MD5 and SHA-256 digests, AES-CBC with the device key, and the HTTPS
// certificate pair kept encrypted under /data. libcrypto is loaded by the
// first helper that needs it (crypto_library.h).
#include "vantorshared/digest_crypt.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "bounded_copy.h"
#include "crypto_library.h"
#include "outside_files.h"
#include "raii.h"
#include "run_program.h"

// Pins the layout of the exported context: bit_count takes 8 bytes at 0, state 16 bytes at 8,
// input 64 bytes at 24 and digest 16 bytes at 88, so 88 + 16 gives the 104-byte total. Callers
// that allocate the context themselves rely on this layout.
static_assert(sizeof(VANTOR_MD5_CTX) == 104, "MD5 context size");
static_assert(offsetof(VANTOR_MD5_CTX, bit_count) == 0, "MD5 bit count offset");
static_assert(offsetof(VANTOR_MD5_CTX, state) == 8, "MD5 state offset");
static_assert(offsetof(VANTOR_MD5_CTX, input) == 24, "MD5 input block offset");
static_assert(offsetof(VANTOR_MD5_CTX, digest) == 88, "MD5 digest offset");

namespace {

// ---- MD5 (RFC 1321) ----

constexpr std::uint32_t kMd5Sine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// Left-rotation amounts, four per round.
constexpr int kMd5Shift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// n always comes from kMd5Shift (4 to 23), so neither shift reaches 32.
inline std::uint32_t rotate_left(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Reads four bytes least significant first, as MD5 needs; for example, bytes 01 02 03 04 give
// 0x04030201 whatever the host byte order.
inline std::uint32_t load_le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Writes v back least significant byte first; it is the inverse of load_le32.
inline void store_le32(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

// Folds one 64-byte block into the four-word chaining state: sixteen little-endian message words,
// then 64 steps in four rounds of sixteen.
void md5_transform(std::uint32_t state[4], const unsigned char block[64]) {
    std::uint32_t m[16];
    for (int i = 0; i < 16; ++i) m[i] = load_le32(block + 4 * i);

    // The working copies rotate each step, and the results are added back to state at the end, not
    // assigned.
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        std::uint32_t f;
        int g;
        // Each round has its own mixing function and its own order of message words: round 2 at
        // step 17 reads m[(5*17+1)%16] = m[6], and round 3 at step 33 reads m[(3*33+5)%16] = m[8].
        switch (i / 16) {
            case 0:
                f = (b & c) | (~b & d);
                g = i;
                break;
            case 1:
                f = (d & b) | (~d & c);
                g = (5 * i + 1) % 16;
                break;
            case 2:
                f = b ^ c ^ d;
                g = (3 * i + 5) % 16;
                break;
            default:
                f = c ^ (b | ~d);
                g = (7 * i) % 16;
                break;
        }
        // The shift depends on both the round (i/16) and the position within it (i%4), so each
        // round cycles through its own four amounts.
        std::uint32_t next = b + rotate_left(a + f + kMd5Sine[i] + m[g], kMd5Shift[i / 16][i % 4]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    // Adding rather than assigning makes each block build on the previous ones; a message's digest
    // depends on all of its blocks.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

// ---- Device key ----

// The device key and IV are derived from these at run time and never kept.
constexpr unsigned char kKeyTable[16] = {0x82, 0x29, 0x62, 0x90, 0xD9, 0x7E, 0x69, 0xCF,
                                         0x55, 0x9E, 0x46, 0xC3, 0x2C, 0xC8, 0xA1, 0xAC};
constexpr char kKeySeed[] = "KsAeG";
static_assert(sizeof kKeySeed - 1 == 5, "five-character seed");

// Fills len bytes, each byte being the seed character plus a table entry. The entry index is
// table_base + i%8, so only eight entries from table_base are used, repeating after eight bytes.
// The sum wraps modulo 256 through the unsigned char cast.
void derive(unsigned char* out, int len, char seed, int table_base) {
    for (int i = 0; i < len; ++i)
        out[i] = static_cast<unsigned char>(static_cast<unsigned char>(seed) + kKeyTable[table_base + i % 8]);
}

// AES block size in bytes; it is also the key and IV length used for AES-128.
constexpr int kAesBlock = 16;

// Keeps the library table that created the context, so the same loaded libcrypto frees it.
struct CipherCtxFree {
    const vs::CryptoLibrary* lib;
    void operator()(EVP_CIPHER_CTX* c) const { lib->CIPHER_CTX_free(c); }
};
using UniqueCipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// A heap buffer that may hold clear text: wiped before it is freed.
class ScrubbedBuffer {
public:
    // calloc zero-fills the buffer, so bytes past the data read in (the round-up to a whole block)
    // are zeros. A failed allocation leaves get() null, and callers test for that.
    explicit ScrubbedBuffer(std::size_t size) : data_(static_cast<unsigned char*>(std::calloc(size, 1))), size_(size) {}
    // explicit_bzero is not optimized away like a plain memset before free could be.
    ~ScrubbedBuffer() {
        if (data_ != nullptr) {
            explicit_bzero(data_, size_);
            std::free(data_);
        }
    }
    ScrubbedBuffer(const ScrubbedBuffer&) = delete;
    ScrubbedBuffer& operator=(const ScrubbedBuffer&) = delete;
    unsigned char* get() const { return data_; }

private:
    unsigned char* data_;
    std::size_t size_;
};

// ---- Files ----

constexpr long kMaxPlainFileSize = 49999;
// What the largest plain file encrypts to: it must decrypt again.
constexpr long kMaxCipherFileSize = 50000;

// written reports how far the write got, even on failure, so the caller can log it.
bool write_all(int fd, const unsigned char* data, std::size_t len, std::size_t& written) {
    written = 0;
    while (written < len) {
        ssize_t n = ::write(fd, data + written, len - written);
        // A write interrupted by a signal is retried, not counted as an error.
        if (n < 0 && errno == EINTR) continue;
        // A zero-byte write counts as a failure, so the loop cannot spin forever.
        if (n <= 0) return false;
        written += static_cast<std::size_t>(n);
    }
    return true;
}

// Creates a fresh file beside `path`, so that a rename can put it in place.
// Private until told otherwise: what it receives may be a decrypted key.
vs::UniqueFd create_sibling(const std::string& path, std::string& tmp_path) {
    // Shared by every call in the process, so two calls never try the same name.
    static std::atomic<unsigned> serial{0};
    // Names are path.tmpPID.N. O_EXCL refuses an existing name, or a link under it, and the next N
    // is tried, up to 100 times.
    for (int attempt = 0; attempt < 100; ++attempt) {
        tmp_path = path + ".tmp" + std::to_string(::getpid()) + "." + std::to_string(serial++);
        vs::UniqueFd fd(::open(tmp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        // Success or any error other than EEXIST ends the search. The errno is left for the
        // caller, and an invalid fd is returned.
        if (fd || errno != EEXIST) return fd;
    }
    return vs::UniqueFd();
}

// Replaces out_path with exactly these bytes, or leaves it as it was: a reader
// never sees a truncated file.
int replace_file(const char* out_path, const unsigned char* data, int len) {
    std::string tmp;
    vs::UniqueFd fd = create_sibling(out_path, tmp);
    if (!fd) {
        std::printf("file_out=%s open error\n", out_path);
        return -1;
    }
    struct stat old;
    // When a regular file is being replaced, its permission bits carry over to the new one.
    // Otherwise the new file keeps 0600.
    if (::stat(out_path, &old) == 0 && S_ISREG(old.st_mode)) ::fchmod(fd.get(), old.st_mode & 07777);

    std::size_t written = 0;
    if (!write_all(fd.get(), data, static_cast<std::size_t>(len), written)) {
        std::printf("warning: n_read(%d) != filesize_padding(%d)\n", static_cast<int>(written), len);
        ::unlink(tmp.c_str());
        return -1;
    }
    // Data is flushed before the rename, so the name never points at a file whose contents are not
    // yet on disk. fd is released so it is closed only once.
    if (::fsync(fd.get()) != 0 || ::close(fd.release()) != 0) {
        ::unlink(tmp.c_str());
        return -1;
    }
    // rename within one directory swaps the file in one step. On failure the old file is left and
    // the temporary copy removed.
    if (::rename(tmp.c_str(), out_path) != 0) {
        std::printf("file_out=%s open error\n", out_path);
        ::unlink(tmp.c_str());
        return -1;
    }
    return 0;
}

// ---- Certificate pair ----

constexpr char kCertClear[] = "/tmp/https.crt";
constexpr char kKeyClear[] = "/tmp/https.key";
constexpr char kCertStored[] = "/data/https.c";
constexpr char kKeyStored[] = "/data/https.k";
constexpr char kCertScratch[] = "/tmp/castring.log";
constexpr char kKeyScratch[] = "/tmp/ckstring.log";

// Only exit status 0 counts as success.
bool run_ok(const char* const argv[]) { return vs::run_program(argv) == 0; }

// The whole first line without its line break; false when the file cannot be read.
bool read_first_line(const char* path, std::string& line) {
    line.clear();
    // What openssl wrote for us: only a file of ours counts.
    vs::UniqueFile f = vs::open_input_file(path, vs::kTrusted);
    if (!f) return false;
    // Lines longer than the chunk arrive in pieces and are joined until a newline appears.
    char chunk[600];
    // A last line with no newline is kept whole. An empty file gives an empty line, and the
    // function still returns true.
    while (std::fgets(chunk, sizeof chunk, f.get()) != nullptr) {
        line += chunk;
        if (!line.empty() && line.back() == '\n') {
            line.pop_back();
            break;
        }
    }
    return true;
}

// Runs an openssl command ("openssl ARGS... >SCRATCH") and takes the first
// line of what it wrote. The scratch file is removed before the run, so that
// a link planted under its name is not followed, and after it.
bool command_first_line(const char* const argv[], const char* scratch, std::string& line) {
    ::unlink(scratch);
    // stdout of the command goes to the scratch file. Nothing else about the spawn is changed.
    vs::SpawnIo io;
    io.stdout_path = scratch;
    vs::run_program(argv, io);  // the output, not the status, decides
    bool read = read_first_line(scratch, line);
    ::unlink(scratch);
    return read;
}

// A string shorter than the prefix compares unequal, so it does not match.
bool starts_with(const std::string& s, const char* prefix) { return s.compare(0, std::strlen(prefix), prefix) == 0; }

// 64 hex digits for a 32-byte digest, plus the terminator. Each getSha256Result call overwrites
// it.
char g_sha256_hex[65];

}  // namespace

extern "C" {

// The standard MD5 starting chaining values. A null ctx is ignored.
VANTOR_API void MD5Init(VANTOR_MD5_CTX* ctx) {
    if (ctx == nullptr) return;
    ctx->bit_count[0] = ctx->bit_count[1] = 0;
    ctx->state[0] = 0x67452301;
    ctx->state[1] = 0xefcdab89;
    ctx->state[2] = 0x98badcfe;
    ctx->state[3] = 0x10325476;
}

// Null data or zero length leaves the context as it was.
VANTOR_API void MD5Update(VANTOR_MD5_CTX* ctx, const unsigned char* data, unsigned int len) {
    if (ctx == nullptr || data == nullptr || len == 0) return;
    // Bytes already buffered, taken from the count before this call adds to it: 100 bytes hashed
    // so far gives 800 bits, 800>>3 = 100, and 100 & 63 = 36.
    unsigned int used = (ctx->bit_count[0] >> 3) & 0x3F;

    // The bit count is kept as two 32-bit halves. A wrap of the low half below bits is the carry
    // into the high half.
    std::uint32_t bits = static_cast<std::uint32_t>(len) << 3;
    ctx->bit_count[0] += bits;
    if (ctx->bit_count[0] < bits) ++ctx->bit_count[1];
    // len<<3 loses the top three bits of len; len>>29 adds them to the high half.
    ctx->bit_count[1] += static_cast<std::uint32_t>(len) >> 29;

    while (len > 0) {
        // Fills the block up to 64 bytes, transforms it, and starts again. 100 new bytes with 36
        // already buffered are processed as 28, then 64, and 8 stay buffered.
        unsigned int take = 64 - used;
        if (take > len) take = len;
        std::memcpy(ctx->input + used, data, take);
        used += take;
        data += take;
        len -= take;
        if (used == 64) {
            md5_transform(ctx->state, ctx->input);
            used = 0;
        }
    }
}

VANTOR_API void MD5Final(unsigned char out[16], VANTOR_MD5_CTX* ctx) {
    if (ctx == nullptr) return;
    static const unsigned char kPadding[64] = {0x80};
    // The length is captured before padding, because MD5Update adds the padding bytes to the
    // count.
    unsigned char length[8];
    store_le32(length, ctx->bit_count[0]);
    store_le32(length + 4, ctx->bit_count[1]);

    unsigned int used = (ctx->bit_count[0] >> 3) & 0x3F;
    // Pads so that the 8 length bytes end a block: 10 bytes used gives 46 bytes of padding (to
    // 56), while 60 used gives 60 (to 120, then 128).
    MD5Update(ctx, kPadding, used < 56 ? 56 - used : 120 - used);
    MD5Update(ctx, length, sizeof length);

    for (int i = 0; i < 4; ++i) store_le32(ctx->digest + 4 * i, ctx->state[i]);
    if (out != nullptr) std::memcpy(out, ctx->digest, sizeof ctx->digest);
}

// Returns lowercase hex of the text's SHA-256, or null when libcrypto cannot be loaded or the
// digest fails. The pointer is to a shared static buffer.
VANTOR_API char* getSha256Result(const char* text) {
    if (text == nullptr) return nullptr;
    const vs::CryptoLibrary* lib = vs::crypto_library();
    if (lib == nullptr) return nullptr;
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int md_len = 0;
    // Anything but a 32-byte result is refused, so the 64 hex digits always fit g_sha256_hex.
    if (lib->Digest(text, std::strlen(text), md, &md_len, lib->sha256(), nullptr) != 1 || md_len != 32) return nullptr;
    static const char kHex[] = "0123456789abcdef";
    for (unsigned int i = 0; i < md_len; ++i) {
        g_sha256_hex[2 * i] = kHex[md[i] >> 4];
        g_sha256_hex[2 * i + 1] = kHex[md[i] & 0x0F];
    }
    g_sha256_hex[64] = '\0';
    return g_sha256_hex;
}

// Fills key_len key bytes and iv_len IV bytes. The key uses the first seed character and table
// entries 0 to 7. The IV uses the second seed character and entries 8 to 15.
VANTOR_API int get_crypt_key_iv(unsigned char* key, int key_len, unsigned char* iv, int iv_len) {
    if (key == nullptr || iv == nullptr) return -1;
    // Negative lengths are treated as zero, so nothing is written.
    if (key_len < 0) key_len = 0;
    if (iv_len < 0) iv_len = 0;
    std::memset(key, 0, static_cast<std::size_t>(key_len));
    std::memset(iv, 0, static_cast<std::size_t>(iv_len));
    derive(key, key_len, kKeySeed[0], 0);
    derive(iv, iv_len, kKeySeed[1], 8);
    return 0;
}

// AES-128-CBC with the device key, in place or into out. decrypt nonzero decrypts. Returns 0, or
// -1 on bad arguments or any libcrypto failure.
VANTOR_API int crpyt_buf(const unsigned char* in, unsigned char* out, int len, int decrypt) {
    // A partial last block would be written whole, past the caller's buffer.
    if (in == nullptr || out == nullptr || len < 0 || len % kAesBlock != 0) return -1;
    // An empty buffer succeeds without loading libcrypto.
    if (len == 0) return 0;
    const vs::CryptoLibrary* lib = vs::crypto_library();
    if (lib == nullptr) return -1;

    unsigned char key[kAesBlock];
    unsigned char iv[kAesBlock];
    get_crypt_key_iv(key, sizeof key, iv, sizeof iv);
    UniqueCipherCtx ctx(lib->CIPHER_CTX_new(), CipherCtxFree{lib});
    int done = 0;
    int tail = 0;
    // Padding is off, so len in gives len out. The final call adds no bytes, and done + tail must
    // equal len, or the result is a failure.
    bool ok = ctx && lib->CipherInit_ex(ctx.get(), lib->aes_128_cbc(), nullptr, key, iv, decrypt ? 0 : 1) == 1 &&
              lib->CIPHER_CTX_set_padding(ctx.get(), 0) == 1 &&
              lib->CipherUpdate(ctx.get(), out, &done, in, len) == 1 &&
              lib->CipherFinal_ex(ctx.get(), out + done, &tail) == 1 && done + tail == len;
    // The key material is wiped on both the success and the failure path.
    explicit_bzero(key, sizeof key);
    explicit_bzero(iv, sizeof iv);
    return ok ? 0 : -1;
}

// Reads in_path whole, zero-fills it to a multiple of 16, encrypts or decrypts it, and writes the
// result over out_path through replace_file.
VANTOR_API int crypt_file_by_aes(const char* in_path, const char* out_path, int decrypt) {
    if (in_path == nullptr || out_path == nullptr) return -1;
    struct stat st;
    if (::stat(in_path, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    // Empty files and files above the limits are refused. The decrypt limit is one block larger
    // because 49999 plain bytes round up to 50000 encrypted bytes.
    if (st.st_size < 1 || st.st_size > (decrypt ? kMaxCipherFileSize : kMaxPlainFileSize)) return -1;

    int size = static_cast<int>(st.st_size);
    // Rounds up to whole blocks: 1 to 16 bytes give 16, 17 give 32, and 49999 gives 50000.
    int padded = (size + kAesBlock - 1) / kAesBlock * kAesBlock;
    ScrubbedBuffer plain(static_cast<std::size_t>(padded));
    if (plain.get() == nullptr) {
        std::printf("malloc error");
        return -1;
    }
    {
        vs::UniqueFile f = vs::open_input_file(in_path);
        if (!f) {
            std::printf("file_in=%s open error\n", in_path);
            return -1;
        }
        std::size_t n = std::fread(plain.get(), 1, static_cast<std::size_t>(size), f.get());
        // A short read is only logged. The unread tail stays zeros from calloc.
        if (n != static_cast<std::size_t>(size))
            std::printf("warning: n_read(%d) != filesize(%d)\n", static_cast<int>(n), size);
    }

    ScrubbedBuffer result(static_cast<std::size_t>(padded));
    if (result.get() == nullptr) {
        std::printf("malloc error");
        return -1;
    }
    // The output is always the padded length, so a file that was not a multiple of 16 comes back
    // longer by its zero fill.
    if (crpyt_buf(plain.get(), result.get(), padded, decrypt) != 0) return -1;
    return replace_file(out_path, result.get(), padded);
}

// Makes a new self-signed certificate and key in clear under /tmp, then stores both encrypted.
// Returns 0, or -1 when openssl or either encryption fails.
VANTOR_API int ca_gen(void) {
    // "openssl req -x509 -nodes -days 3650 -newkey rsa:2048 -keyout KEY -out CERT -config /etc/halden.config"
    const char* const command[] = {
        "openssl",  "req",     "-x509",   "-nodes", "-days",    "3650",    "-newkey",
        "rsa:2048", "-keyout", kKeyClear, "-out",   kCertClear, "-config", "/etc/halden.config",
        nullptr};
    // Keep the stored pair until a new one exists.
    if (!run_ok(command)) return -1;

    ::unlink(kKeyStored);
    ::unlink(kCertStored);
    // The certificate is stored first, then the key. Failure of either removes both stored files.
    if (crypt_file_by_aes(kCertClear, kCertStored, 0) != 0 || crypt_file_by_aes(kKeyClear, kKeyStored, 0) != 0) {
        // Half a pair is worse than none: it would never validate.
        ::unlink(kKeyStored);
        ::unlink(kCertStored);
        return -1;
    }
    return 0;
}

// Returns 0 only when both stored files decrypt, the certificate and key report the same modulus,
// and the certificate is not near expiry.
VANTOR_API int ca_validate(void) {
    // Leftover clear copies must not stand in for a stored pair that is gone.
    if (crypt_file_by_aes(kCertStored, kCertClear, 1) != 0) return -1;
    if (crypt_file_by_aes(kKeyStored, kKeyClear, 1) != 0) return -1;

    std::string cert_modulus;
    std::string key_modulus;
    const char* const cert_command[] = {"openssl", "x509", "-noout", "-modulus", "-in", kCertClear, nullptr};
    const char* const key_command[] = {"openssl", "rsa", "-noout", "-modulus", "-in", kKeyClear, nullptr};
    // Each modulus comes from the first line openssl prints. An unreadable scratch file fails the
    // check.
    if (!command_first_line(cert_command, kCertScratch, cert_modulus) ||
        !command_first_line(key_command, kKeyScratch, key_modulus))
        return -1;
    if (!starts_with(cert_modulus, "Modulus=") || !starts_with(key_modulus, "Modulus=")) return -1;
    // Both lines must be identical and longer than five characters; a mismatch means the key does
    // not belong to the certificate.
    if (cert_modulus.size() <= 5 || key_modulus.size() <= 5 || cert_modulus != key_modulus) return -1;
    return ca_expired() == 0 ? 0 : -1;
}

// Returns 0 when openssl says the clear certificate is still valid one day (86400 seconds) from
// now. Returns 1 otherwise, including when openssl gives no output.
VANTOR_API int ca_expired(void) {
    std::string line;
    const char* const command[] = {"openssl", "x509", "-checkend", "86400", "-in", kCertClear, nullptr};
    if (!command_first_line(command, kCertScratch, line)) return 1;
    return starts_with(line, "Certificate will not expire") ? 0 : 1;
}

}  // extern "C"
