// SPDX-License-Identifier: MIT
// A stand-in for the Wi-Fi driver's tool in a scratch directory: every run
// is recorded as a line of its arguments, and "-i IF COMMAND [ARG]" prints
// the answer file IF.COMMAND[.ARG] when the test wrote one.
#ifndef TELVAR_TEST_FAKE_WL_H
#define TELVAR_TEST_FAKE_WL_H

#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "test_support.h"

namespace vt {

class FakeWl {
public:
    FakeWl() {
        ::mkdir(dir.file("answers").c_str(), 0755);
        write_file(program(), "#!/bin/sh\necho \"$*\" >> '" + dir.file("calls") +
                                  "'\n[ \"$1\" = -i ] || exit 2\n"
                                  "f='" +
                                  dir.file("answers") + "'/\"$2.$3${4:+.$4}\"\n[ -f \"$f\" ] && cat \"$f\"\nexit 0\n");
        ::chmod(program().c_str(), 0755);
    }
    std::string program() const { return dir.file("wl"); }
    // What "wl -i ifname command [arg]" prints from now on.
    void answer(const std::string& ifname, const std::string& command, const std::string& text,
                const std::string& arg = "") {
        write_file(dir.file("answers/" + ifname + "." + command + (arg.empty() ? "" : "." + arg)), text);
    }
    std::vector<std::string> calls() const {
        std::vector<std::string> out;
        std::istringstream in(read_file(dir.file("calls")));
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    void clear_calls() const { std::remove(dir.file("calls").c_str()); }

    TempDir dir;
};

}  // namespace vt

#endif
