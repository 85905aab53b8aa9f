// SPDX-License-Identifier: MIT
// The data-model simulator's parameter tree: typed values loaded from a
// fixture, partial-path reads, table rows, and sets that take effect on commit.
#ifndef PLATFORM_CCSP_DM_TREE_H
#define PLATFORM_CCSP_DM_TREE_H

#include <map>
#include <string>
#include <vector>

namespace ccsp {

struct Param {
    std::string name;
    std::string value;
    int type = 0;  // ccsp_data_type_t
};

// Type number of a fixture type word ("string", "int", ...), or -1.
int type_from_word(const std::string& word);
const char* type_word(int type);
bool value_fits_type(int type, const std::string& value);

class DmTree {
public:
    // Loads fixture text; on a malformed line returns false with
    // "LINE: reason" in error and leaves the tree empty.
    bool load(const std::string& text, std::string& error);

    bool supports(const std::string& name_space) const;
    // Exact names and partial paths ending in "."; 9005 on an unknown name.
    int get(const std::vector<std::string>& names, std::vector<Param>& out) const;
    // All or nothing; without commit the values wait for a later commit.
    int set(const std::vector<Param>& values, bool commit, std::string& invalid_name);
    int next_level_instances(const std::string& object, std::vector<unsigned>& out) const;
    int add_row(const std::string& table, int& instance);
    int delete_row(const std::string& row);
    // Defines or replaces a parameter outright (scenario control).
    void define(const Param& p);

    const std::vector<Param>& params() const { return params_; }

private:
    Param* find(const std::string& name);
    const Param* find(const std::string& name) const;
    bool is_table(const std::string& table) const;

    std::vector<Param> params_;
    std::map<std::string, std::vector<Param>> templates_;  // table -> row template ("{i}" removed)
    std::map<std::string, unsigned> last_instance_;        // table -> highest instance handed out
    std::vector<std::string> rows_;                        // rows that exist without parameters
    std::map<std::string, Param> pending_;
};

}  // namespace ccsp

#endif
