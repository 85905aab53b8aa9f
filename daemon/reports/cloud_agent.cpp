// SPDX-License-Identifier: MIT
#include "reports/cloud_agent.h"

#include <cstring>
#include <unistd.h>

#include "base/commands.h"
#include "base/text_read.h"
#include "bounded_copy.h"
#include "raii.h"

namespace telvar {

namespace {

constexpr std::size_t kMaxVersionOutput = 64 * 1024;

// The configuration-database key of each query the database answers.
const char* database_key(unsigned code) {
    switch (code) {
        case kAgentId:
            return "relagentcfg[0].rel_agent_id";
        case kAgentClaimCode:
            return "relagentcfg[0].rel_agent_claim_code";
        case kAgentRegistered:
            return "relagentcfg[0].rel_agent_registered";
        case kAgentClaimed:
            return "relagentcfg[0].rel_agent_claimed";
        case kAgentConnected:
            return "relagentstatus[0].Connected";
        default:
            return nullptr;
    }
}

bool write_whole(const char* path, const std::string& text) {
    vs::UniqueFd fd(vs::open_output_file(path, false));
    if (!fd) return false;
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t n = write(fd.get(), p, left);
        if (n <= 0) return false;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

// The version tool's "-v" line, cut to its second field, into the answer file.
bool ask_version_tool(const CloudAgentTools& tools) {
    const char* argv[] = {tools.version_tool, "-v", nullptr};
    std::string output;
    vs::SpawnIo io;
    io.capture = &output;
    io.capture_max = kMaxVersionOutput;
    telvar::run_logged(argv, io);
    return write_whole(tools.answer_file, second_fields(output.c_str()));
}

bool ask_database(const CloudAgentTools& tools, const char* key) {
    const char* argv[] = {tools.database, "-s", key, nullptr};
    vs::SpawnIo io;
    io.stdout_path = tools.answer_file;
    return telvar::run_logged(argv, io) != -1;
}

}  // namespace

const CloudAgentTools kCloudAgentTools = {"ravx", "/opt/relagent/relagent", "/tmp/relagent.txt"};

std::string second_fields(const char* text) {
    std::string out;
    const char* line = nullptr;
    std::size_t len = 0;
    LineReader lines(text);
    while (lines.next(&line, &len)) {
        const char* first = static_cast<const char*>(std::memchr(line, ' ', len));
        if (first == nullptr) {
            out.append(line, len);
        } else {
            const char* field = first + 1;
            std::size_t rest = len - static_cast<std::size_t>(field - line);
            const char* second = static_cast<const char*>(std::memchr(field, ' ', rest));
            out.append(field, second != nullptr ? static_cast<std::size_t>(second - field) : rest);
        }
        out += '\n';
    }
    return out;
}

bool cloud_agent_answer(const char* file_text, char* answer, std::size_t size) {
    char line[64];
    vs::copy_text(line, file_text);
    line[std::strcspn(line, "\n")] = '\0';
    return first_word(line, answer, size);
}

bool query_cloud_agent_with(const CloudAgentTools& tools, unsigned code, char* answer, std::size_t size) {
    if (answer == nullptr || size == 0) return false;
    const char* key = database_key(code);
    bool asked = false;
    if (key != nullptr) asked = ask_database(tools, key);
    else if (code == kAgentVersion) asked = ask_version_tool(tools);
    else return false;
    char text[64];
    // A tool that could not be started leaves the answer empty on purpose:
    // the answer file still holds the previous query's answer, which read
    // now would report, say, the agent's identifier as its claim code.
    if (!asked || !read_file_text(tools.answer_file, text, sizeof text)) return false;
    return cloud_agent_answer(text, answer, size);
}

bool query_cloud_agent(unsigned code, char* answer, std::size_t size) {
    return query_cloud_agent_with(kCloudAgentTools, code, answer, size);
}

}  // namespace telvar

// Inside the daemon this takes the place of the library's function of the
// same name, which reads other settings and has another signature: telvar
// exports it (exported_names.list), and the library binds its own calls to its own
// definition. The answer buffer holds size bytes; 1 when a word was read.
extern "C" __attribute__((visibility("default"))) int getRelagentInformation(unsigned code, char* answer, int size) {
    if (answer == nullptr || size <= 0) return 0;
    return telvar::query_cloud_agent(code, answer, static_cast<std::size_t>(size)) ? 1 : 0;
}
