// SPDX-License-Identifier: MIT
// The maker's cloud agent as the reports see it: its identifier, claim code,
// registration and claim flags from the configuration database, its version
// from its own tool, and whether it is connected to the cloud.
#ifndef TELVAR_CLOUD_AGENT_H
#define TELVAR_CLOUD_AGENT_H

#include <cstddef>
#include <string>

namespace telvar {

// The query codes of getRelagentInformation.
enum CloudAgentQuery : unsigned {
    kAgentId = 1,
    kAgentClaimCode = 2,
    kAgentRegistered = 4,
    kAgentClaimed = 5,
    kAgentVersion = 7,
    kAgentConnected = 8,
};

struct CloudAgentTools {
    const char* database;      // the configuration-database tool, looked up in PATH
    const char* version_tool;  // the agent's own program
    const char* answer_file;   // every answer goes here and is read back; left in place
};
extern const CloudAgentTools kCloudAgentTools;

// Puts the answer to one query into answer (size bytes, cleared by the
// caller): the first word of the answer's first line, cut to the buffer. A
// code not listed runs nothing; like an empty answer it leaves answer as it
// was. True when a word was read. The daemon exports this as
// getRelagentInformation.
bool query_cloud_agent(unsigned code, char* answer, std::size_t size);
bool query_cloud_agent_with(const CloudAgentTools& tools, unsigned code, char* answer, std::size_t size);

// The answer in the text of the answer file (its first line, at most 63
// characters, then its first word); false, answer untouched, when there is none.
bool cloud_agent_answer(const char* file_text, char* answer, std::size_t size);
// What "cut -d ' ' -f 2" prints for a text: per line the text between its
// first and second blank (every blank separates), or the whole line when it
// has none.
std::string second_fields(const char* text);

}  // namespace telvar

#endif
