// SPDX-License-Identifier: MIT
// Network interfaces and the WAN: link state and counters from the platform's
// /proc files, a connect with time-out, a bounded directory scan, running a
// program, whole-file reads, and taking the WAN down and up.
#include "vantorshared/net_interfaces.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bounded_copy.h"
#include "outside_files.h"
#include "raii.h"
#include "run_program.h"
#include "timed_lock.h"
#include "vantorshared/event_log.h"

extern char** environ;

static_assert(sizeof(net_if_counters) == 40, "a counter record is 40 bytes");
static_assert(offsetof(net_if_counters, name) == 0, "name first");
static_assert(offsetof(net_if_counters, rx_bytes) == 12, "counters after the 12-byte name");
static_assert(offsetof(net_if_counters, collisions) == 36, "collisions last");

namespace {

constexpr const char* kNetStatus = "/proc/net/net_status";
constexpr const char* kWanStatus = "/proc/net/wan_status";
constexpr const char* kNetDev = "/proc/net/dev";
constexpr const char* kPacketProcessor = "/proc/net/ti_pp";
constexpr const char* kWanInterface = "erouter0";
constexpr const char* kEvalPath =
    "/fss/gw/sbin:/fss/gw/bin:/fss/gw/usr/sbin:/fss/gw/usr/bin:/sbin:/bin:/usr/sbin:/usr/bin";
constexpr int kTrafficMeterEvent = 22;
constexpr int kStatsLookupLimit = 20;
constexpr int kScanLimit = 1024;
constexpr std::size_t kReadChunk = 512;
constexpr std::size_t kReadLimit = std::size_t{64} << 20;
constexpr std::size_t kRouteOutputLimit = std::size_t{256} << 10;
// How long _eval waits for a program it was given no time-out for, and how
// long past its alarm for one that ignores SIGALRM or leaves children behind.
constexpr int kEvalWaitLimitMs = 5 * 60 * 1000;
constexpr int kEvalAlarmGraceMs = 2000;

std::atomic<int> g_wan_down{0};

// The platform's status files: regular files only, never blocking.
vs::UniqueFile open_read(const char* path) { return vs::open_input_file(path); }

// One line of at most size - 1 characters; the rest of a longer line is
// dropped so that the next read starts at the next line.
bool read_line(std::FILE* f, char* buf, std::size_t size) {
    if (std::fgets(buf, static_cast<int>(size), f) == nullptr) return false;
    std::size_t len = std::strlen(buf);
    if (len == size - 1 && buf[len - 1] != '\n') {
        int c;
        while ((c = std::fgetc(f)) != EOF && c != '\n') {
        }
    }
    return true;
}

// One interface line of /proc/net/dev: "name: c1 c2 ... c16".
struct DevLine {
    char name[64];
    unsigned long long column[17];  // 1-based, as the columns are counted
};

bool parse_dev_line(const char* line, DevLine& out) {
    const char* colon = std::strchr(line, ':');
    if (colon == nullptr) return false;
    std::size_t n = 0;
    for (const char* p = line; p < colon; ++p) {
        if (*p == ' ' || *p == '\t') continue;
        if (n + 1 < sizeof out.name) out.name[n++] = *p;
    }
    out.name[n] = '\0';
    std::memset(out.column, 0, sizeof out.column);
    const char* p = colon + 1;
    for (int i = 1; i <= 16; ++i) {
        char* end = nullptr;
        errno = 0;
        unsigned long long v = std::strtoull(p, &end, 10);
        if (end == p) break;
        out.column[i] = v;
        p = end;
    }
    return true;
}

void to_record(const DevLine& line, net_if_counters& rec) {
    std::memset(&rec, 0, sizeof rec);
    vs::copy_text(rec.name, line.name);
    // The record is 32 bits wide on every target: keep the low bits, as the
    // kernel's own 32-bit counters wrap.
    auto low = [](unsigned long long v) { return static_cast<uint32_t>(v); };
    rec.rx_bytes = low(line.column[1]);
    rec.rx_packets = low(line.column[2]);
    rec.rx_frame = low(line.column[6]);
    rec.rx_multicast = low(line.column[8]);
    rec.tx_bytes = low(line.column[9]);
    rec.tx_packets = low(line.column[10]);
    rec.collisions = low(line.column[14]);
}

// getline's growing buffer.
struct LineBuffer {
    char* text = nullptr;
    std::size_t cap = 0;
    LineBuffer() = default;
    LineBuffer(const LineBuffer&) = delete;
    LineBuffer& operator=(const LineBuffer&) = delete;
    ~LineBuffer() { std::free(text); }
};

// Calls each(line) for the interface lines of /proc/net/dev until it returns
// false; false when the file cannot be read.
template <typename Each>
bool for_each_dev_line(Each each) {
    vs::UniqueFile f = open_read(kNetDev);
    if (!f) return false;
    LineBuffer buf;
    int header = 0;
    while (getline(&buf.text, &buf.cap, f.get()) >= 0) {
        if (header < 2) {
            ++header;
            continue;
        }
        DevLine line;
        if (!parse_dev_line(buf.text, line)) continue;
        if (!each(line)) break;
    }
    return true;
}

bool valid_interface_name(const char* name) {
    // The kernel's rule (IFNAMSIZ, no "/" or blank), narrowed to the
    // characters interface names use, and no leading "-" that a tool would
    // take for an option.
    std::size_t len = name == nullptr ? 0 : std::strlen(name);
    if (len == 0 || len > 15 || name[0] == '-') return false;
    for (std::size_t i = 0; i < len; ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
                  c == '_' || c == ':' || c == '@';
        if (!ok) return false;
    }
    return true;
}

int interface_down(const char* name) {
    if (!valid_interface_name(name)) return -1;
    const char* const argv[] = {"ifconfig", name, "down", nullptr};
    return vs::run_program(argv);
}

void sysevent_set(const char* name, const char* value) {
    const char* const with_value[] = {"sysevent", "set", name, value, nullptr};
    const char* const bare[] = {"sysevent", "set", name, nullptr};
    vs::run_program(value != nullptr ? with_value : bare);
}

void sleep_seconds(unsigned int seconds) {
    while (seconds > 0) seconds = ::sleep(seconds);
}

void log_traffic_meter(const char* what) {
    router_log_entry entry;
    logEntryInit(&entry);
    entry.event_type = kTrafficMeterEvent;
    vs::format_text(entry.message, sizeof entry.message, "[Traffic Meter] %s", what);
    addLogEntry(&entry);
}

int write_packet_processor(const char* word) {
    vs::UniqueFd fd(open(kPacketProcessor, O_WRONLY | O_CLOEXEC));
    std::size_t len = std::strlen(word);
    ssize_t n = -1;
    if (fd) {
        do {
            n = write(fd.get(), word, len);
        } while (n < 0 && errno == EINTR);
    }
    if (n != static_cast<ssize_t>(len)) {
        std::puts("Action Failed");
        return -1;
    }
    return 0;
}

long long monotonic_ms() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

long long timeout_ms(const struct timeval& tv) {
    if (tv.tv_sec < 0 || (tv.tv_sec == 0 && tv.tv_usec <= 0)) return 0;
    long long usec = tv.tv_usec < 0 ? 0 : static_cast<long long>(tv.tv_usec);
    long long ms = static_cast<long long>(tv.tv_sec) * 1000 + (usec + 999) / 1000;
    return ms;
}

// qsort hands out void pointers; the caller's comparison takes entries.
thread_local int (*t_compare)(const struct dirent**, const struct dirent**) = nullptr;

int compare_entries(const void* a, const void* b) {
    auto entry = [](const void* p) {
        return const_cast<const struct dirent**>(static_cast<const struct dirent* const*>(p));
    };
    return t_compare(entry(a), entry(b));
}

struct DirCloser {
    void operator()(DIR* d) const {
        if (d) closedir(d);
    }
};

void free_entries(struct dirent** list, int count) {
    for (int i = 0; i < count; ++i) std::free(list[i]);
    std::free(list);
}

// How _eval's child sends standard output to a file.
struct Redirect {
    const char* path = nullptr;
    int flags = 0;
};

Redirect parse_redirect(const char* text) {
    Redirect r;
    if (text == nullptr) return r;
    if (std::strncmp(text, ">>", 2) == 0) {
        r.path = text + 2;
        r.flags = O_WRONLY | O_CREAT | O_APPEND;
    } else if (text[0] == '>') {
        r.path = text + 1;
        r.flags = O_WRONLY | O_CREAT | O_TRUNC;
    } else {
        r.path = text;
        r.flags = O_WRONLY | O_CREAT;
    }
    return r;
}

// Everything the child of _eval needs, built before the fork: between fork
// and exec the child only makes system calls, so a lock held by another
// thread of the caller at the fork cannot hang it.
struct EvalPlan {
    std::vector<std::string> candidates;  // argv[0] on each PATH directory
    std::vector<std::string> env_text;
    std::vector<char*> envp;
    std::vector<char*> shell_argv;  // for a script without "#!": /bin/sh script args...
    Redirect redirect;
};

void plan_eval(char* const argv[], const char* redirect, EvalPlan& plan) {
    const char* program = argv[0];
    if (std::strchr(program, '/') != nullptr) {
        plan.candidates.emplace_back(program);
    } else {
        const char* dir = kEvalPath;
        while (*dir != '\0') {
            const char* end = std::strchr(dir, ':');
            std::size_t len = end ? static_cast<std::size_t>(end - dir) : std::strlen(dir);
            plan.candidates.push_back(std::string(dir, len) + "/" + program);
            dir += len + (end ? 1 : 0);
        }
    }
    for (char** e = environ; e != nullptr && *e != nullptr; ++e)
        if (std::strncmp(*e, "PATH=", 5) != 0) plan.env_text.emplace_back(*e);
    plan.env_text.push_back(std::string("PATH=") + kEvalPath);
    for (std::string& s : plan.env_text) plan.envp.push_back(&s[0]);
    plan.envp.push_back(nullptr);
    plan.shell_argv.push_back(const_cast<char*>("/bin/sh"));
    plan.shell_argv.push_back(nullptr);  // the script, chosen in the child
    for (char* const* a = argv + 1; *a != nullptr; ++a) plan.shell_argv.push_back(*a);
    plan.shell_argv.push_back(nullptr);
    plan.redirect = parse_redirect(redirect);
}

[[noreturn]] void run_eval_child(char* const argv[], int timeout_sec, EvalPlan& plan) {
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < 64; ++sig) sigaction(sig, &dfl, nullptr);
    // A signal the caller blocked would be blocked in the program too, and
    // SIGALRM would then never end it.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);

    int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty >= 0) {
        ioctl(tty, TIOCNOTTY, 0);
        close(tty);
    }
    // Standard input is detached onto /dev/null rather than left closed, so
    // that the next file the program opens does not become its input.
    close(STDIN_FILENO);
    int null_in = open("/dev/null", O_RDONLY);
    if (null_in > STDIN_FILENO) {
        dup2(null_in, STDIN_FILENO);
        close(null_in);
    }
    setsid();

    if (plan.redirect.path != nullptr) {
        int fd = open(plan.redirect.path, plan.redirect.flags | O_NOCTTY, 0644);
        if (fd < 0) {
            std::perror(plan.redirect.path);
        } else if (fd != STDOUT_FILENO) {
            dup2(fd, STDOUT_FILENO);
            close(fd);
        }
    }

    alarm(timeout_sec > 0 ? static_cast<unsigned int>(timeout_sec) : 0);
    int err = ENOENT;
    bool denied = false;
    for (std::string& candidate : plan.candidates) {
        execve(candidate.c_str(), argv, plan.envp.data());
        err = errno;
        if (err == ENOEXEC) {
            plan.shell_argv[1] = &candidate[0];
            execve("/bin/sh", plan.shell_argv.data(), plan.envp.data());
            err = errno;
        }
        if (err == EACCES) denied = true;
    }
    err = denied ? EACCES : err;
    errno = err;
    std::perror(argv[0]);
    _exit(err);
}

// Waits for _eval's child within its time-out (plus a grace for the alarm)
// or kEvalWaitLimitMs; past it the child's session (its own process group)
// is killed and the result is that of a SIGKILL.
int wait_for_eval(pid_t pid, int timeout_sec) {
    int limit_ms = kEvalWaitLimitMs;
    if (timeout_sec > 0 && timeout_sec < (kEvalWaitLimitMs - kEvalAlarmGraceMs) / 1000)
        limit_ms = timeout_sec * 1000 + kEvalAlarmGraceMs;
    vs::Deadline until(limit_ms);
    int pause = 1;
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : status;
        if (r < 0 && errno != EINTR) return errno;
        if (until.passed()) {
            vs::end_program(pid);
            return SIGKILL;
        }
        int left = until.left_ms();
        vs::pause_ms(pause < left ? pause : (left > 0 ? left : 1));
        if (pause < 50) pause *= 2;
    }
}

}  // namespace

extern "C" {

VANTOR_API int get_eth_link_status(int which, char* dst) {
    if (dst == nullptr) return 1;
    vs::UniqueFile f = open_read(kNetStatus);
    if (!f) return 1;
    char lines[2][32] = {"", ""};
    if (read_line(f.get(), lines[0], sizeof lines[0])) read_line(f.get(), lines[1], sizeof lines[1]);
    if (which != 0 && which != 1) return 0;
    const char* line = lines[which];
    if (std::strstr(line, which == 0 ? "LAN" : "WAN") == nullptr) return 0;
    // From the fifth character on; a shorter line leaves nothing to copy.
    std::size_t len = std::strlen(line);
    vs::copy_text(dst, ETH_LINK_STATUS_SIZE, len >= 4 ? line + 4 : line + len);
    return 0;
}

VANTOR_API int get_wan_link_status(void) {
    vs::UniqueFile f = open_read(kWanStatus);
    if (!f) return 0;
    char line[128] = "";
    read_line(f.get(), line, sizeof line);
    return std::strstr(line, "Link Down") != nullptr ? 0 : 1;
}

VANTOR_API int getStatsFromFile(net_if_counters* dst, int n) {
    if (dst == nullptr || n < 0) return -1;
    std::memset(dst, 0, sizeof *dst * static_cast<std::size_t>(n));
    int filled = 0;
    bool read = for_each_dev_line([&](const DevLine& line) {
        if (filled >= n) return false;
        to_record(line, dst[filled++]);
        return filled < n;
    });
    return read ? 0 : -1;
}

VANTOR_API int get_if_stats(const char* name, net_if_counters* out) {
    if (name == nullptr || out == nullptr) return -1;
    int seen = 0;
    bool found = false;
    // The full name is compared, not the record's cut one: a long name must
    // not match another interface that shares its first characters.
    for_each_dev_line([&](const DevLine& line) {
        if (std::strcmp(line.name, name) == 0) {
            to_record(line, *out);
            found = true;
            return false;
        }
        return ++seen < kStatsLookupLimit;
    });
    return found ? 0 : -1;
}

VANTOR_API int connectWithTimeout(int sock, const struct sockaddr* addr, socklen_t len, const struct timeval* timeout) {
    if (timeout == nullptr) return connect(sock, addr, len);
    int flags = fcntl(sock, F_GETFL);
    if (flags < 0 || ((flags & O_NONBLOCK) == 0 && fcntl(sock, F_SETFL, flags | O_NONBLOCK) != 0)) return -1;
    if (connect(sock, addr, len) == 0) return 0;
    if (errno != EINPROGRESS && errno != EALREADY) return -1;

    // poll rather than select: a descriptor above FD_SETSIZE must not write
    // outside the set.
    const long long deadline = monotonic_ms() + timeout_ms(*timeout);
    for (;;) {
        long long left = deadline - monotonic_ms();
        if (left < 0) left = 0;
        struct pollfd p = {sock, POLLOUT, 0};
        int r = poll(&p, 1, left > 0x7fffffff ? 0x7fffffff : static_cast<int>(left));
        if (r > 0) break;
        if (r < 0 && errno == EINTR && left > 0) continue;
        errno = ETIMEDOUT;
        return -1;
    }
    struct sockaddr_storage peer;
    socklen_t peer_len = sizeof peer;
    if (getpeername(sock, reinterpret_cast<struct sockaddr*>(&peer), &peer_len) == 0) return 0;
    // Not connected: say why (refused, unreachable) rather than ENOTCONN.
    int err = 0;
    socklen_t err_len = sizeof err;
    if (getsockopt(sock, SOL_SOCKET, SO_ERROR, &err, &err_len) == 0 && err != 0) errno = err;
    return -1;
}

VANTOR_API int qx_scandir(const char* path, struct dirent*** namelist, int (*filter)(const struct dirent*),
                          int (*compar)(const struct dirent**, const struct dirent**)) {
    if (path == nullptr || namelist == nullptr) return -1;
    std::unique_ptr<DIR, DirCloser> dir(opendir(path));
    if (!dir) return -1;
    auto** list = static_cast<struct dirent**>(std::calloc(kScanLimit, sizeof(struct dirent*)));
    if (list == nullptr) return -1;
    int count = 0;
    while (count < kScanLimit) {
        errno = 0;
        struct dirent* e = readdir(dir.get());
        if (e == nullptr) {
            if (errno != 0) {
                free_entries(list, count);
                return -1;
            }
            break;
        }
        if (filter != nullptr && filter(e) == 0) continue;
        // Field by field: the kernel's record may be shorter than struct dirent.
        auto* copy = static_cast<struct dirent*>(std::calloc(1, sizeof(struct dirent)));
        if (copy == nullptr) {
            free_entries(list, count);
            return -1;
        }
        copy->d_ino = e->d_ino;
        copy->d_off = e->d_off;
        copy->d_reclen = sizeof(struct dirent);
        copy->d_type = e->d_type;
        vs::copy_text(copy->d_name, e->d_name);
        list[count++] = copy;
    }
    if (compar != nullptr && count > 1) {
        auto* outer = t_compare;
        t_compare = compar;
        std::qsort(list, static_cast<std::size_t>(count), sizeof *list, compare_entries);
        t_compare = outer;
    }
    std::size_t keep = static_cast<std::size_t>(count > 0 ? count : 1);
    if (auto* shrunk = static_cast<struct dirent**>(std::realloc(list, keep * sizeof *list))) list = shrunk;
    *namelist = list;
    return count;
}

VANTOR_API int _eval(char* const argv[], const char* redirect, int timeout_sec, int* pid_out) {
    if (argv == nullptr || argv[0] == nullptr || argv[0][0] == '\0') return EINVAL;
    EvalPlan plan;
    plan_eval(argv, redirect, plan);
    pid_t pid = fork();
    if (pid < 0) {
        int err = errno;
        std::perror("fork");
        return err;
    }
    if (pid == 0) run_eval_child(argv, timeout_sec, plan);
    if (pid_out != nullptr) {
        *pid_out = pid;
        return 0;
    }
    return wait_for_eval(pid, timeout_sec);
}

VANTOR_API char* fd_to_str(int fd) {
    vs::UniqueFd owner(fd);
    if (fd < 0) return nullptr;
    std::size_t cap = kReadChunk;
    vs::UniqueMalloc<char> buf(static_cast<char*>(std::malloc(cap + 1)));
    if (!buf) return nullptr;
    std::size_t len = 0;
    for (;;) {
        if (len == cap) {
            if (cap == kReadLimit) {
                // Full at the limit: only the end of the input may follow. The
                // terminator's byte takes the probe.
                ssize_t more = read(fd, buf.get() + len, 1);
                if (more < 0 && errno == EINTR) continue;
                if (more < 0) return nullptr;
                if (more == 0) break;
                errno = EFBIG;
                return nullptr;
            }
            std::size_t grown = cap + (cap > kReadChunk ? cap / 2 / kReadChunk * kReadChunk : kReadChunk);
            if (grown > kReadLimit) grown = kReadLimit;
            char* bigger = static_cast<char*>(std::realloc(buf.get(), grown + 1));
            if (bigger == nullptr) return nullptr;
            buf.release();
            buf.reset(bigger);
            cap = grown;
        }
        ssize_t n = read(fd, buf.get() + len, cap - len);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return nullptr;
        if (n == 0) break;
        len += static_cast<std::size_t>(n);
    }
    buf.get()[len] = '\0';
    return buf.release();
}

VANTOR_API char* fd2str(int fd) { return fd_to_str(fd); }

VANTOR_API char* file_to_str(const char* path) {
    if (path == nullptr) return nullptr;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::perror(path);
        return nullptr;
    }
    return fd_to_str(fd);
}

VANTOR_API char* file2str(const char* path) { return file_to_str(path); }

VANTOR_API int setWanAdminStatus(int status) {
    if (status == 1) {
        sysevent_set("traffic_stop_wan", "0");
        sysevent_set("wan-stop", nullptr);
        sysevent_set("wan-start", nullptr);
        sleep_seconds(3);
    } else if (status == 2) {
        interface_down(kWanInterface);
        sysevent_set("traffic_stop_wan", "1");
    }
    return 1;
}

VANTOR_API int bringUpInterfaceWan(void) {
    log_traffic_meter("Internet connected.");
    setWanAdminStatus(1);
    sleep_seconds(1);
    g_wan_down = 0;
    return 1;
}

VANTOR_API int bringDownInterfaceWan(void) {
    log_traffic_meter("Internet disconnected.");
    int state = wanGetLinkState();
    if (state != 1) return state;
    setWanAdminStatus(2);
    sleep_seconds(1);
    g_wan_down = 1;
    return 1;
}

VANTOR_API int wanGetLinkState(void) {
    const char* const argv[] = {"ip", "route", nullptr};
    std::string out;
    vs::SpawnIo io;
    io.capture = &out;
    io.capture_max = kRouteOutputLimit;
    if (vs::run_program(argv, io) < 0) return 0;
    return out.find(kWanInterface) != std::string::npos ? 1 : 0;
}

VANTOR_API int wanDownStatus(void) { return g_wan_down; }

VANTOR_API int SysPpEnable(void) { return write_packet_processor("enable"); }

VANTOR_API int SysPpDisable(void) { return write_packet_processor("disable"); }

}  // extern "C"
