// SPDX-License-Identifier: MIT
// Recording stand-ins for the platform commands a library call runs: while a
// RecordedCommands lives, the named commands are found first on PATH and
// each run of one is recorded as a line "name arg1 arg2 ...".
#ifndef VANTOR_TEST_RECORDED_COMMANDS_H
#define VANTOR_TEST_RECORDED_COMMANDS_H

#include <cstdlib>
#include <initializer_list>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "test_support.h"

namespace vt {

// Appends "name args" to $VANTOR_RECORD; prints $VANTOR_RECORD_OUT/NAME when
// that file exists; exits with the number in $VANTOR_RECORD_OUT/NAME.status.
inline const char kRecordingCommand[] = R"sh(#!/bin/sh
name=$(basename "$0")
[ -n "${VANTOR_RECORD:-}" ] && echo "$name $*" >>"$VANTOR_RECORD"
out=${VANTOR_RECORD_OUT:-/nonexistent}/$name
[ -f "$out" ] && cat "$out"
[ -f "$out.status" ] && exit "$(cat "$out.status")"
exit 0
)sh";

class RecordedCommands {
public:
    explicit RecordedCommands(std::initializer_list<const char*> names) {
        const char* path = std::getenv("PATH");
        had_path_ = path != nullptr;
        old_path_ = path ? path : "";
        mkdir_p(dir_.file("bin"));
        mkdir_p(dir_.file("out"));
        // Written out, not linked to the checkout: a test in a private /tmp
        // must find them even when the checkout itself lies under /tmp.
        for (const char* name : names) {
            const std::string path = dir_.file("bin/" + std::string(name));
            write_file(path, kRecordingCommand);
            ::chmod(path.c_str(), 0755);
        }
        setenv("PATH", (dir_.file("bin") + ":" + old_path_).c_str(), 1);
        setenv("VANTOR_RECORD", dir_.file("record").c_str(), 1);
        setenv("VANTOR_RECORD_OUT", dir_.file("out").c_str(), 1);
    }
    ~RecordedCommands() {
        if (had_path_) setenv("PATH", old_path_.c_str(), 1);
        else unsetenv("PATH");
        unsetenv("VANTOR_RECORD");
        unsetenv("VANTOR_RECORD_OUT");
    }
    RecordedCommands(const RecordedCommands&) = delete;
    RecordedCommands& operator=(const RecordedCommands&) = delete;

    // What the command prints on each run from now on.
    void set_output(const std::string& name, const std::string& text) { write_file(dir_.file("out/" + name), text); }

    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::istringstream in(read_file(dir_.file("record")));
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    void clear() { std::remove(dir_.file("record").c_str()); }

private:
    static void mkdir_p(const std::string& path) { ::mkdir(path.c_str(), 0755); }
    TempDir dir_;
    std::string old_path_;
    bool had_path_ = false;
};

}  // namespace vt

#endif
