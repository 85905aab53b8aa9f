// SPDX-License-Identifier: MIT
// A FIFO planted where a reader expects a file, with nobody writing to it: a
// reader that opens it the plain way waits for ever. The test's call runs on
// a thread of its own; should it still wait after a generous limit, a writer
// comes and goes so that the test ends (and fails) instead of hanging. The
// limit bounds only a failing test: a passing one never waits for it.
#ifndef VANTOR_TEST_FIFO_WATCH_H
#define VANTOR_TEST_FIFO_WATCH_H

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <future>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vt {

// Makes a FIFO at path (replacing what was there); false when it cannot.
inline bool plant_fifo(const std::string& path) {
    ::unlink(path.c_str());
    return ::mkfifo(path.c_str(), 0644) == 0;
}

// True when fn returned without anyone writing to the FIFOs at paths.
inline bool returns_without_writer(const std::vector<std::string>& paths, const std::function<void()>& fn,
                                   int limit_ms = 30000) {
    std::promise<void> done;
    std::future<void> ended = done.get_future();
    std::thread call([&] {
        fn();
        done.set_value();
    });
    bool on_its_own = ended.wait_for(std::chrono::milliseconds(limit_ms)) == std::future_status::ready;
    while (ended.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
        for (const std::string& p : paths) {
            int fd = ::open(p.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) ::close(fd);
        }
    }
    call.join();
    return on_its_own;
}

}  // namespace vt

#endif
