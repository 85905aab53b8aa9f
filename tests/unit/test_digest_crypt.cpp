// SPDX-License-Identifier: MIT
// Digests, the device-key cipher, file encryption and the HTTPS certificate pair.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <functional>
#include <openssl/evp.h>
#include <random>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "crypto_library.h"
#include "test_support.h"
#include "vantorshared/digest_crypt.h"

namespace {

std::string hex(const unsigned char* p, std::size_t n) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += kHex[p[i] >> 4];
        out += kHex[p[i] & 15];
    }
    return out;
}

std::string hex(const std::string& s) { return hex(reinterpret_cast<const unsigned char*>(s.data()), s.size()); }

const unsigned char* bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

std::string random_bytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen() & 0xFF);
    return s;
}

// Feeds the message in pieces whose sizes come from the seed (0 = whole).
std::string md5_in_pieces(const std::string& msg, unsigned seed) {
    VANTOR_MD5_CTX ctx;
    std::memset(&ctx, 0xA5, sizeof ctx);  // MD5Init must not rely on a clean context
    MD5Init(&ctx);
    std::mt19937 gen(seed);
    std::size_t pos = 0;
    while (pos < msg.size()) {
        std::size_t piece = seed == 0 ? msg.size() : std::uniform_int_distribution<std::size_t>(0, 70)(gen);
        piece = std::min(piece, msg.size() - pos);
        MD5Update(&ctx, bytes(msg) + pos, static_cast<unsigned>(piece));
        pos += piece;
    }
    unsigned char out[16];
    std::memset(out, 0xFF, sizeof out);
    MD5Final(out, &ctx);
    EXPECT_EQ(0, std::memcmp(out, ctx.digest, sizeof out)) << "digest kept in the context";
    return hex(out, sizeof out);
}

// This program does not link libcrypto (see CryptoOnFirstUse): the
// reference digest asks the library the helpers load.
std::string reference_md5(const std::string& msg) {
    void* lib = dlopen(vs::crypto_library_name(), RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) return "no " + std::string(vs::crypto_library_name());
    auto digest = reinterpret_cast<decltype(&EVP_Digest)>(dlsym(lib, "EVP_Digest"));
    auto md5 = reinterpret_cast<decltype(&EVP_md5)>(dlsym(lib, "EVP_md5"));
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EXPECT_EQ(1, digest(msg.data(), msg.size(), md, &n, md5(), nullptr));
    return hex(md, n);
}

bool libcrypto_mapped() {
    std::string maps = vt::read_file("/proc/self/maps");
    return maps.find("/libcrypto.so") != std::string::npos;
}

// libcrypto is loaded by the first helper that needs it: a process that uses
// none never maps it, and the helpers work in one that never had it before.
TEST(CryptoOnFirstUse, LoadedByTheFirstHelperThatNeedsIt) {
    if (libcrypto_mapped()) GTEST_SKIP() << "an earlier test of this process loaded libcrypto";
    VANTOR_MD5_CTX ctx;
    MD5Init(&ctx);
    unsigned char md5[16];
    MD5Final(md5, &ctx);
    unsigned char key[16], iv[16];
    get_crypt_key_iv(key, sizeof key, iv, sizeof iv);
    EXPECT_FALSE(libcrypto_mapped()) << "helpers that need no cipher leave it alone";

    const char* digest = getSha256Result("abc");
    ASSERT_NE(nullptr, digest);
    EXPECT_STREQ("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", digest);
    EXPECT_TRUE(libcrypto_mapped());
    unsigned char plain[32], cipher[32], back[32];
    for (int i = 0; i < 32; ++i) plain[i] = static_cast<unsigned char>(i * 11);
    ASSERT_EQ(0, crpyt_buf(plain, cipher, sizeof plain, 0));
    ASSERT_EQ(0, crpyt_buf(cipher, back, sizeof cipher, 1));
    EXPECT_EQ(0, std::memcmp(plain, back, sizeof plain));
    EXPECT_NE(0, std::memcmp(plain, cipher, sizeof plain));
}

TEST(Md5, Rfc1321SuiteWholeAndInRandomPieces) {
    struct Case {
        const char* message;
        const char* digest;
    };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Case& c : cases) {
        for (unsigned seed = 0; seed < 20; ++seed)
            EXPECT_EQ(c.digest, md5_in_pieces(c.message, seed)) << '"' << c.message << "\" seed " << seed;
    }
}

// Every padding boundary (55, 56, 63, 64 bytes and their multiples) against an
// independent implementation.
TEST(Md5, AgreesWithLibcryptoAcrossBlockBoundaries) {
    for (std::size_t len = 0; len <= 200; ++len) {
        std::string msg = random_bytes(len, static_cast<unsigned>(len));
        EXPECT_EQ(reference_md5(msg), md5_in_pieces(msg, static_cast<unsigned>(len) + 1)) << "length " << len;
    }
}

TEST(Md5, BitCountCarriesIntoHighWord) {
    VANTOR_MD5_CTX ctx;
    MD5Init(&ctx);
    ctx.bit_count[0] = 0xFFFFFFF8u;  // one byte short of 2^29 bytes
    const unsigned char two[2] = {'x', 'y'};
    MD5Update(&ctx, two, 2);
    EXPECT_EQ(8u, ctx.bit_count[0]);
    EXPECT_EQ(1u, ctx.bit_count[1]);

    MD5Init(&ctx);
    EXPECT_EQ(0u, ctx.bit_count[0]);
    EXPECT_EQ(0u, ctx.bit_count[1]);
}

TEST(Sha256, KnownDigestsAndSharedBuffer) {
    struct Case {
        std::string text;
        const char* digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        const char* got = getSha256Result(c.text.c_str());
        ASSERT_NE(nullptr, got);
        EXPECT_STREQ(c.digest, got) << "length " << c.text.size();
    }
    const char* first = getSha256Result("abc");
    const char* second = getSha256Result("");
    EXPECT_EQ(first, second) << "one buffer, overwritten by the next call";
    EXPECT_EQ(nullptr, getSha256Result(nullptr));
}

struct DeviceKey {
    unsigned char key[16];
    unsigned char iv[16];
    DeviceKey() { EXPECT_EQ(0, get_crypt_key_iv(key, sizeof key, iv, sizeof iv)); }
};

TEST(DeviceKey, FillsExactlyTheRequestedBytes) {
    unsigned char key[20];
    unsigned char iv[20];
    std::memset(key, 0x5A, sizeof key);
    std::memset(iv, 0x5A, sizeof iv);
    ASSERT_EQ(0, get_crypt_key_iv(key, 16, iv, 16));
    EXPECT_EQ(0x5A, key[16]);
    EXPECT_EQ(0x5A, iv[16]);
    EXPECT_NE(0, std::memcmp(key, iv, 16));

    DeviceKey again;
    EXPECT_EQ(0, std::memcmp(key, again.key, 16)) << "the key is the same on every call";

    EXPECT_EQ(-1, get_crypt_key_iv(nullptr, 16, iv, 16));
    EXPECT_EQ(-1, get_crypt_key_iv(key, 16, nullptr, 16));
}

// Runs the openssl tool over `input` with the device key; "" when it fails.
std::string openssl_cipher(const std::string& input, bool decrypt) {
    vt::TempDir dir;
    DeviceKey k;
    vt::write_file(dir.file("in"), input);
    std::string cmd = "openssl enc -aes-128-cbc -nopad" + std::string(decrypt ? " -d" : "") + " -K " + hex(k.key, 16) +
                      " -iv " + hex(k.iv, 16) + " -in " + dir.file("in") + " -out " + dir.file("out");
    if (vt::run_command(cmd).status != 0) return "";
    return vt::read_file(dir.file("out"));
}

TEST(CrpytBuf, AgreesWithOpensslToolAndRoundTrips) {
    const std::string plain = random_bytes(80, 7);
    std::string cipher(plain.size(), '\0');
    ASSERT_EQ(0, crpyt_buf(bytes(plain), reinterpret_cast<unsigned char*>(&cipher[0]), 80, 0));
    EXPECT_EQ(hex(openssl_cipher(plain, false)), hex(cipher));
    EXPECT_NE(plain, cipher);

    std::string back(plain.size(), '\0');
    ASSERT_EQ(0, crpyt_buf(bytes(cipher), reinterpret_cast<unsigned char*>(&back[0]), 80, 1));
    EXPECT_EQ(hex(plain), hex(back));
    EXPECT_EQ(hex(plain), hex(openssl_cipher(cipher, true)));

    // In place, as callers with one buffer do.
    std::string inplace = plain;
    auto* p = reinterpret_cast<unsigned char*>(&inplace[0]);
    ASSERT_EQ(0, crpyt_buf(p, p, 80, 0));
    EXPECT_EQ(hex(cipher), hex(inplace));
}

TEST(CrpytBuf, RefusesPartialBlocksWithoutWritingPastTheLength) {
    unsigned char in[32] = {1, 2, 3};
    unsigned char out[32];
    for (int len : {1, 15, 17, 20, -16}) {
        std::memset(out, 0xFF, sizeof out);
        EXPECT_EQ(-1, crpyt_buf(in, out, len, 0)) << len;
        for (unsigned char b : out) ASSERT_EQ(0xFF, b) << len;
    }
    EXPECT_EQ(-1, crpyt_buf(nullptr, out, 16, 0));
    EXPECT_EQ(-1, crpyt_buf(in, nullptr, 16, 1));
}

std::vector<std::string> entries_of(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

class CryptFile : public ::testing::Test {
protected:
    std::string path(const char* name) const { return dir.file(name); }
    vt::TempDir dir;
};

TEST_F(CryptFile, PadsToBlocksAndDecryptsWithTrailingZeros) {
    for (int size : {1, 15, 16, 17, 20, 49999}) {
        SCOPED_TRACE(size);
        const std::string plain = random_bytes(static_cast<std::size_t>(size), static_cast<unsigned>(size));
        const std::size_t padded = (static_cast<std::size_t>(size) + 15) / 16 * 16;
        vt::write_file(path("plain"), plain);
        vt::write_file(path("enc"), std::string(60000, 'x'));  // replaced, not overwritten in part

        ASSERT_EQ(0, crypt_file_by_aes(path("plain").c_str(), path("enc").c_str(), 0));
        std::string enc = vt::read_file(path("enc"));
        ASSERT_EQ(padded, enc.size());
        EXPECT_EQ(hex(openssl_cipher(plain + std::string(padded - plain.size(), '\0'), false)), hex(enc));

        ASSERT_EQ(0, crypt_file_by_aes(path("enc").c_str(), path("dec").c_str(), 1));
        EXPECT_EQ(hex(plain + std::string(padded - plain.size(), '\0')), hex(vt::read_file(path("dec"))));
    }
    EXPECT_EQ((std::vector<std::string>{"dec", "enc", "plain"}), entries_of(dir.path())) << "no stray files";
}

TEST_F(CryptFile, TwentyBytesGiveThirtyTwoAndTwelveZerosBack) {
    vt::write_file(path("plain"), "twenty bytes of text");
    ASSERT_EQ(0, crypt_file_by_aes(path("plain").c_str(), path("enc").c_str(), 0));
    EXPECT_EQ(32u, vt::read_file(path("enc")).size());
    ASSERT_EQ(0, crypt_file_by_aes(path("enc").c_str(), path("dec").c_str(), 1));
    EXPECT_EQ(std::string("twenty bytes of text") + std::string(12, '\0'), vt::read_file(path("dec")));
}

TEST_F(CryptFile, NewOutputIsPrivateAndAnExistingOneKeepsItsMode) {
    vt::write_file(path("key"), "-----BEGIN PRIVATE KEY-----");
    ASSERT_EQ(0, crypt_file_by_aes(path("key").c_str(), path("enc").c_str(), 0));
    ASSERT_EQ(0, crypt_file_by_aes(path("enc").c_str(), path("clear").c_str(), 1));
    struct stat st;
    ASSERT_EQ(0, stat(path("clear").c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 07777) << "a decrypted key readable by all";
    chmod(path("clear").c_str(), 0640);
    ASSERT_EQ(0, crypt_file_by_aes(path("enc").c_str(), path("clear").c_str(), 1));
    ASSERT_EQ(0, stat(path("clear").c_str(), &st));
    EXPECT_EQ(0640u, st.st_mode & 07777);
}

TEST_F(CryptFile, SamePathForInputAndOutput) {
    vt::write_file(path("f"), "in place");
    ASSERT_EQ(0, crypt_file_by_aes(path("f").c_str(), path("f").c_str(), 0));
    EXPECT_EQ(16u, vt::read_file(path("f")).size());
    ASSERT_EQ(0, crypt_file_by_aes(path("f").c_str(), path("f").c_str(), 1));
    EXPECT_EQ(std::string("in place") + std::string(8, '\0'), vt::read_file(path("f")));
}

TEST_F(CryptFile, RefusedInputsLeaveNoOutput) {
    vt::write_file(path("50000"), std::string(50000, 'b'));
    vt::write_file(path("50016"), std::string(50016, 'b'));
    vt::write_file(path("empty"), "");
    ::mkdir(path("subdir").c_str(), 0755);
    // The inputs lie in /tmp (/tmp/https.crt): a link planted there must not
    // make root encrypt the file it points to.
    vt::write_file(path("secret"), "not for the output");
    ASSERT_EQ(0, ::symlink(path("secret").c_str(), path("link").c_str()));
    struct Case {
        const char* input;
        int decrypt;
    };
    // 50000 bytes are refused only for encryption: 49999 plain bytes encrypt to that.
    const Case cases[] = {{"50000", 0},   {"50016", 1},   {"empty", 0},  {"empty", 1},
                          {"missing", 0}, {"missing", 1}, {"subdir", 0}, {"link", 0}};
    const std::string out = path("out");
    for (const Case& c : cases) {
        EXPECT_EQ(-1, crypt_file_by_aes(path(c.input).c_str(), out.c_str(), c.decrypt)) << c.input << c.decrypt;
        EXPECT_FALSE(vt::file_exists(out)) << c.input << c.decrypt;
    }
    EXPECT_EQ(-1, crypt_file_by_aes(nullptr, out.c_str(), 0));
    EXPECT_EQ(-1, crypt_file_by_aes(path("empty").c_str(), nullptr, 0));
    EXPECT_FALSE(vt::file_exists(out));
}

TEST_F(CryptFile, OutputThatCannotBeCreatedIsReported) {
    vt::write_file(path("plain"), "x");
    const std::string out = path("no/such/dir/out");
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(-1, crypt_file_by_aes(path("plain").c_str(), out.c_str(), 0));
    EXPECT_EQ("file_out=" + out + " open error\n", ::testing::internal::GetCapturedStdout());
}

// A write that stops half-way (here: the file size limit) must leave the
// previous output intact and no partial file behind.
TEST_F(CryptFile, FailedWriteKeepsThePreviousOutput) {
    vt::write_file(path("plain"), random_bytes(20000, 3));
    vt::write_file(path("enc"), "previous");
    std::fflush(stdout);
    pid_t pid = fork();
    ASSERT_NE(-1, pid);
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim = {4096, 4096};
        setrlimit(RLIMIT_FSIZE, &lim);
        _exit(crypt_file_by_aes(path("plain").c_str(), path("enc").c_str(), 0) == -1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status)) << "the cut-short write must fail";
    EXPECT_EQ("previous", vt::read_file(path("enc")));
    EXPECT_EQ((std::vector<std::string>{"enc", "plain"}), entries_of(dir.path()));
}

// ---- Certificate pair: fixed paths under /tmp, /data and /etc ----

constexpr int kSandboxRefused = 77;

bool mount_ok(const std::string& src, const std::string& target, const char* type, unsigned long flags,
              const std::string& data = "") {
    return ::mount(src.c_str(), target.c_str(), type, flags, data.empty() ? nullptr : data.c_str()) == 0;
}

// Enters a private view of the file system: the host's root through an overlay
// that keeps every change in memory, with empty /tmp and /data.
bool enter_router_root(const std::string& base) {
    if (::unshare(CLONE_NEWNS) != 0) return false;
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    if (!mount_ok("tmpfs", base, "tmpfs", 0, "mode=0755")) return false;
    const std::string upper = base + "/upper", work = base + "/work", root = base + "/root";
    for (const std::string& d : {upper, work, root})
        if (::mkdir(d.c_str(), 0755) != 0) return false;
    if (!mount_ok("overlay", root, "overlay", 0, "lowerdir=/,upperdir=" + upper + ",workdir=" + work)) return false;
    if (!mount_ok("/dev", root + "/dev", nullptr, MS_BIND | MS_REC)) return false;
    if (!mount_ok("/proc", root + "/proc", nullptr, MS_BIND | MS_REC)) return false;
    if (!mount_ok("tmpfs", root + "/tmp", "tmpfs", 0, "mode=1777")) return false;
    ::mkdir((root + "/data").c_str(), 0755);
    if (!mount_ok("tmpfs", root + "/data", "tmpfs", 0, "mode=0755")) return false;
    return ::chroot(root.c_str()) == 0 && ::chdir("/") == 0;
}

const char kHaldenConfig[] =
    "[req]\nprompt = no\ndistinguished_name = dn\nx509_extensions = ext\n"
    "[dn]\nCN = router.local\nO = Test\n"
    "[ext]\nbasicConstraints = CA:FALSE\n";

class CertificatePair : public ::testing::Test {
protected:
    // Runs the body in a child inside the private view; skips where mounts are not permitted.
    void in_router_root(const std::function<void()>& body) {
        vt::TempDir base;
        std::fflush(stdout);
        pid_t pid = fork();
        ASSERT_NE(-1, pid);
        if (pid == 0) {
            if (!enter_router_root(base.path())) _exit(kSandboxRefused);
            vt::write_file("/etc/halden.config", kHaldenConfig);
            body();
            std::fflush(stdout);
            _exit(::testing::Test::HasFailure() ? 1 : 0);
        }
        int status = 0;
        ASSERT_EQ(pid, waitpid(pid, &status, 0));
        ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        if (WEXITSTATUS(status) == kSandboxRefused) GTEST_SKIP() << "private mount namespace not permitted";
        EXPECT_EQ(0, WEXITSTATUS(status)) << "failures reported by the child above";
    }
};

// A key and certificate made with the openssl tool, valid for `days`.
void make_pair(const std::string& key, const std::string& cert, int days) {
    std::string cmd = "openssl req -x509 -nodes -days " + std::to_string(days) + " -newkey rsa:2048 -keyout " + key +
                      " -out " + cert + " -config /etc/halden.config 2>/dev/null";
    ASSERT_EQ(0, vt::run_command(cmd).status) << cmd;
}

void store_pair(const std::string& key, const std::string& cert) {
    ASSERT_EQ(0, crypt_file_by_aes(cert.c_str(), "/data/https.c", 0));
    ASSERT_EQ(0, crypt_file_by_aes(key.c_str(), "/data/https.k", 0));
}

TEST_F(CertificatePair, GeneratedPairValidatesAndIsStoredEncrypted) {
    in_router_root([] {
        ASSERT_EQ(0, ca_gen());
        std::string stored = vt::read_file("/data/https.c");
        ASSERT_FALSE(stored.empty());
        EXPECT_EQ(std::string::npos, stored.find("BEGIN")) << "the stored certificate is not in clear";
        EXPECT_EQ(std::string::npos, vt::read_file("/data/https.k").find("PRIVATE KEY"));

        std::remove("/tmp/https.crt");
        std::remove("/tmp/https.key");
        EXPECT_EQ(0, ca_validate());
        EXPECT_NE(std::string::npos, vt::read_file("/tmp/https.crt").find("BEGIN CERTIFICATE"));
        EXPECT_EQ(0, ca_expired());
        EXPECT_FALSE(vt::file_exists("/tmp/castring.log"));
        EXPECT_FALSE(vt::file_exists("/tmp/ckstring.log"));
    });
}

TEST_F(CertificatePair, MismatchedCorruptedOrExpiringPairsFail) {
    in_router_root([] {
        make_pair("/tmp/a.key", "/tmp/a.crt", 3650);
        make_pair("/tmp/b.key", "/tmp/b.crt", 3650);
        make_pair("/tmp/short.key", "/tmp/short.crt", 1);

        store_pair("/tmp/a.key", "/tmp/a.crt");
        ASSERT_EQ(0, ca_validate()) << "a sound pair, as a baseline";

        store_pair("/tmp/b.key", "/tmp/a.crt");
        EXPECT_EQ(-1, ca_validate()) << "key of another pair";

        store_pair("/tmp/a.key", "/tmp/a.crt");
        std::string damaged = vt::read_file("/data/https.c");
        ASSERT_GT(damaged.size(), 400u);
        damaged.replace(200, 32, std::string(32, '\0'));
        vt::write_file("/data/https.c", damaged);
        EXPECT_EQ(-1, ca_validate()) << "corrupted certificate";

        store_pair("/tmp/short.key", "/tmp/short.crt");
        EXPECT_EQ(-1, ca_validate()) << "expires within a day";
        EXPECT_EQ(1, ca_expired());
    });
}

TEST_F(CertificatePair, MissingFilesFail) {
    in_router_root([] {
        EXPECT_EQ(1, ca_expired()) << "no certificate at all";

        make_pair("/tmp/https.key", "/tmp/https.crt", 3650);
        EXPECT_EQ(0, ca_expired());
        EXPECT_EQ(-1, ca_validate()) << "clear copies alone are not a stored pair";

        store_pair("/tmp/https.key", "/tmp/https.crt");
        std::remove("/data/https.k");
        EXPECT_EQ(-1, ca_validate());
    });
}

TEST_F(CertificatePair, FailedGenerationKeepsTheStoredPair) {
    in_router_root([] {
        ASSERT_EQ(0, ca_gen());
        const std::string cert = vt::read_file("/data/https.c");
        const std::string key = vt::read_file("/data/https.k");
        std::remove("/etc/halden.config");
        EXPECT_EQ(-1, ca_gen());
        EXPECT_EQ(cert, vt::read_file("/data/https.c"));
        EXPECT_EQ(key, vt::read_file("/data/https.k"));
        EXPECT_EQ(0, ca_validate());
    });
}

}  // namespace
