// SPDX-License-Identifier: MIT
#include "dm_tree.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "ccsp_bus.h"

namespace ccsp {

namespace {

// Fixture type words in ccsp_data_type_t order, so type_from_word and type_word convert by
// position: "uint" sits at index 2, which is ccsp_unsignedInt.
const char* const kTypeWords[] = {"string", "int",    "uint",  "bool",   "datetime", "base64",
                                  "long",   "unlong", "float", "double", "byte",     "void"};
// Keeps the word table in step with the enum, so adding a bus type without adding its word stops
// the build.
static_assert(sizeof kTypeWords / sizeof kTypeWords[0] == ccsp_none + 1, "one word per bus type");

bool starts_with(const std::string& s, const std::string& prefix) {
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

// Accepts only 1 to 9 decimal digits with a nonzero value, which keeps the number below 10^9.
// "007" gives 7, while "", "0", "-1", "x1" and "1234567890" are rejected.
bool parse_instance(const std::string& s, unsigned& out) {
    if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos) return false;
    out = static_cast<unsigned>(std::strtoul(s.c_str(), nullptr, 10));
    return out > 0;
}

// True when name continues past table with an instance number segment.
bool has_row_under(const std::string& name, const std::string& table, unsigned* instance = nullptr) {
    // For example, name "Device.X.3.Enable" under table "Device.X." yields 3. A bare row
    // "Device.X.3." also matches because its trailing dot ends the segment. "Device.X.Enable" and
    // "Device.X.3" do not match.
    if (!starts_with(name, table)) return false;
    std::size_t dot = name.find('.', table.size());
    unsigned n = 0;
    if (dot == std::string::npos || !parse_instance(name.substr(table.size(), dot - table.size()), n)) return false;
    if (instance != nullptr) *instance = n;
    return true;
}

// Decodes a value that starts with a quote. A backslash takes the next character literally, except
// that n becomes a newline, and the closing quote must be the last character. So "a\"b" in quotes
// yields a"b, while text after the closing quote or a missing closing quote returns false.
bool parse_quoted(const std::string& in, std::string& out) {
    out.clear();
    for (std::size_t i = 1; i < in.size(); ++i) {
        char c = in[i];
        if (c == '"') return i + 1 == in.size();
        // A backslash that is the final character is kept as is. The loop then ends without
        // finding a closing quote and returns false.
        if (c == '\\' && i + 1 < in.size()) {
            char n = in[++i];
            out += (n == 'n') ? '\n' : n;
        } else {
            out += c;
        }
    }
    return false;
}

// Names must be printable ASCII without blanks, must not start or end with a dot, and must have no
// empty segment. "Device..X" and "Device.X." are rejected, which is why table names are checked
// with their trailing dot removed.
bool valid_name(const std::string& name) {
    if (name.empty() || name.back() == '.' || name.front() == '.') return false;
    if (name.find("..") != std::string::npos) return false;
    for (unsigned char c : name)
        if (c <= ' ' || c >= 0x7f) return false;
    return true;
}

}  // namespace

// Linear, case-sensitive search over the word table. "String" or "uint32" give -1.
int type_from_word(const std::string& word) {
    for (int i = 0; i <= ccsp_none; ++i)
        if (word == kTypeWords[i]) return i;
    return -1;
}

// Type numbers outside the enum, such as one read from the bus, print as "?".
const char* type_word(int type) { return (type >= 0 && type <= ccsp_none) ? kTypeWords[type] : "?"; }

// Numeric types must parse completely in base 10. The integer types also use errno to reject
// out-of-range values. String, dateTime, base64 and none accept any text, including an empty one,
// and byte is not limited to 0..255.
bool value_fits_type(int type, const std::string& value) {
    const char* s = value.c_str();
    char* end = nullptr;
    // errno is cleared first because the strto functions only set it on a range error.
    errno = 0;
    switch (type) {
        case ccsp_boolean:
            return value == "true" || value == "false";
        case ccsp_int:
        case ccsp_long:
            if (value.empty()) return false;
            std::strtoll(s, &end, 10);
            return *end == '\0' && errno == 0;
        case ccsp_unsignedInt:
        case ccsp_unsignedLong:
        case ccsp_byte:
            // A minus sign is refused up front because strtoull would otherwise accept "-1" and
            // wrap it to a large value.
            if (value.empty() || value[0] == '-') return false;
            std::strtoull(s, &end, 10);
            return *end == '\0' && errno == 0;
        case ccsp_float:
        case ccsp_double:
            if (value.empty()) return false;
            std::strtod(s, &end);
            return *end == '\0';
        default:
            return true;
    }
}

// Parses into a separate tree and moves it into this one only after every line passes, so a failed
// load leaves the current contents as they were. Each line is "table NAME." or "NAME TYPE VALUE",
// and the value runs to the end of the line.
bool DmTree::load(const std::string& text, std::string& error) {
    DmTree fresh;
    std::istringstream in(text);
    std::string line;
    for (int lineno = 1; std::getline(in, line); ++lineno) {
        // Strips the carriage return from CRLF files so it does not end up in names or values.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::size_t b = line.find_first_not_of(" \t");
        if (b == std::string::npos || line[b] == '#') continue;
        auto fail = [&](const std::string& why) {
            error = std::to_string(lineno) + ": " + why;
            return false;
        };
        std::size_t e = line.find_first_of(" \t", b);
        std::string name = line.substr(b, e == std::string::npos ? std::string::npos : e - b);
        if (name == "table") {  // "table Device.X.Y." declares a table that may start empty
            // Everything after the word "table", with trailing blanks trimmed, is the table name.
            // For example, "table Device.WiFi.SSID." gives a table that exists with no rows.
            std::string rest = e == std::string::npos ? "" : line.substr(line.find_first_not_of(" \t", e));
            while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.pop_back();
            if (rest.empty() || rest.back() != '.' || !valid_name(rest.substr(0, rest.size() - 1)))
                return fail("a table name must end with \".\"");
            // Creates an empty template only if none exists. Later "{i}" lines for the same table
            // append their leaves to it.
            fresh.templates_[rest];
            continue;
        }
        if (e == std::string::npos) return fail("expected NAME TYPE VALUE");
        std::size_t tb = line.find_first_not_of(" \t", e);
        if (tb == std::string::npos) return fail("missing type");
        std::size_t te = line.find_first_of(" \t", tb);
        std::string word = line.substr(tb, te == std::string::npos ? std::string::npos : te - tb);
        int type = type_from_word(word);
        if (type < 0) return fail("unknown type \"" + word + "\"");
        std::string value;
        if (te != std::string::npos) {
            std::size_t vb = line.find_first_not_of(" \t", te);
            if (vb != std::string::npos) value = line.substr(vb);
        }
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
        // Quoting lets a value keep leading or trailing blanks or begin with a quote. Unquoted
        // values are kept as written, including any inner spaces.
        if (!value.empty() && value.front() == '"') {
            std::string unq;
            if (!parse_quoted(value, unq)) return fail("unterminated quoted value");
            value = unq;
        }
        if (!value_fits_type(type, value)) return fail("value \"" + value + "\" is not a " + word);

        // A line "Device.X.{i}.Name string a" adds leaf "Name" to the template of table
        // "Device.X.", and the name is checked as "Device.X.1.Name". Only the first "{i}" splits
        // the name, and the 5 is the length of ".{i}.".
        std::size_t tmpl = name.find(".{i}.");
        if (tmpl != std::string::npos) {
            std::string table = name.substr(0, tmpl + 1);
            std::string leaf = name.substr(tmpl + 5);
            if (!valid_name(table + "1." + leaf)) return fail("bad parameter name \"" + name + "\"");
            fresh.templates_[table].push_back(Param{leaf, value, type});
            continue;
        }
        if (!valid_name(name)) return fail("bad parameter name \"" + name + "\"");
        // Duplicates are checked only among plain parameters. Template leaves may repeat.
        if (fresh.find(name) != nullptr) return fail("duplicate parameter \"" + name + "\"");
        fresh.params_.push_back(Param{name, value, type});
    }
    *this = std::move(fresh);
    error.clear();
    return true;
}

// Linear scan by exact name. get and set call this once per requested name.
Param* DmTree::find(const std::string& name) {
    for (auto& p : params_)
        if (p.name == name) return &p;
    return nullptr;
}

const Param* DmTree::find(const std::string& name) const {
    for (const auto& p : params_)
        if (p.name == name) return &p;
    return nullptr;
}

// A table exists if it has a template, or if any parameter or bare row has an instance segment
// right after it. For example, "Device.X." is a table once "Device.X.2.Name" exists.
bool DmTree::is_table(const std::string& table) const {
    if (templates_.count(table) != 0) return true;
    for (const auto& p : params_)
        if (has_row_under(p.name, table)) return true;
    for (const auto& r : rows_)
        if (has_row_under(r, table)) return true;
    return false;
}

// Matches when a parameter or row starts with ns, or when a template table and ns are prefixes one
// of the other. A template for "Device.X." therefore supports both "Device." and
// "Device.X.5.Name". An empty ns is never supported.
bool DmTree::supports(const std::string& ns) const {
    if (ns.empty()) return false;
    for (const auto& p : params_)
        if (starts_with(p.name, ns)) return true;
    for (const auto& r : rows_)
        if (starts_with(r, ns)) return true;
    for (const auto& t : templates_)
        if (starts_with(t.first, ns) || starts_with(ns, t.first)) return true;
    return false;
}

// A name ending in "." adds every parameter beneath it, in stored order. A supported partial path
// with no parameters, such as an empty declared table, adds nothing but still succeeds. The first
// unknown name returns 9005, with earlier matches left in out.
int DmTree::get(const std::vector<std::string>& names, std::vector<Param>& out) const {
    out.clear();
    for (const auto& name : names) {
        if (!name.empty() && name.back() == '.') {
            bool any = false;
            for (const auto& p : params_)
                if (starts_with(p.name, name)) {
                    out.push_back(p);
                    any = true;
                }
            if (!any && !supports(name)) return CCSP_BUS_ERR_INVALID_PARAMETER_NAME;
            continue;
        }
        const Param* p = find(name);
        if (p == nullptr) return CCSP_BUS_ERR_INVALID_PARAMETER_NAME;
        out.push_back(*p);
    }
    return CCSP_BUS_SUCCESS;
}

// Every value is validated before any is staged, so one bad name or value changes nothing and
// invalid_name holds the first offender. Values are checked against the stored type; the type that
// was sent is ignored.
int DmTree::set(const std::vector<Param>& values, bool commit, std::string& invalid_name) {
    invalid_name.clear();
    for (const auto& v : values) {
        const Param* p = find(v.name);
        if (p == nullptr) {
            invalid_name = v.name;
            return CCSP_BUS_ERR_INVALID_PARAMETER_NAME;
        }
        if (!value_fits_type(p->type, v.value)) {
            invalid_name = v.name;
            return CCSP_BUS_ERR_INVALID_PARAMETER_VALUE;
        }
    }
    // Staged values are keyed by name, so a later value replaces an earlier one. A commit applies
    // everything staged, including values from earlier calls without commit. Only the value is
    // copied, and the stored type stays.
    for (const auto& v : values) pending_[v.name] = v;
    if (commit) {
        for (const auto& kv : pending_)
            if (Param* p = find(kv.first)) p->value = kv.second.value;
        pending_.clear();
    }
    return CCSP_BUS_SUCCESS;
}

// Returns the distinct instance numbers directly under the table, in ascending order. For nested
// tables only the segment right after object is read, so deeper numbers are ignored.
int DmTree::next_level_instances(const std::string& object, std::vector<unsigned>& out) const {
    out.clear();
    if (object.empty() || object.back() != '.' || !is_table(object)) return CCSP_BUS_ERR_INVALID_PARAMETER_NAME;
    auto collect = [&](const std::string& name) {
        unsigned n = 0;
        if (has_row_under(name, object, &n) && std::find(out.begin(), out.end(), n) == out.end()) out.push_back(n);
    };
    for (const auto& p : params_) collect(p.name);
    for (const auto& r : rows_) collect(r);
    std::sort(out.begin(), out.end());
    return CCSP_BUS_SUCCESS;
}

int DmTree::add_row(const std::string& table, int& instance) {
    if (table.empty() || table.back() != '.' || !is_table(table)) return CCSP_BUS_ERR_INVALID_PARAMETER_NAME;
    std::vector<unsigned> existing;
    next_level_instances(table, existing);
    // The new number is above both the largest existing instance and every number handed out
    // before. With rows 1 and 3 and a last number of 5, the next is max(4, 6) = 6; after deleting
    // 6, the next is 7.
    unsigned next = existing.empty() ? 1 : existing.back() + 1;
    next = std::max(next, last_instance_[table] + 1);
    last_instance_[table] = next;
    std::string row = table + std::to_string(next) + ".";
    // The row is recorded in rows_ so it still exists when the template has no leaves. Template
    // leaves are copied under it with their fixture values as defaults.
    rows_.push_back(row);
    auto t = templates_.find(table);
    if (t != templates_.end())
        for (const auto& leaf : t->second) params_.push_back(Param{row + leaf.name, leaf.value, leaf.type});
    instance = static_cast<int>(next);
    return CCSP_BUS_SUCCESS;
}

// The argument must end with a dot and its last segment must be an instance number, so for
// "Device.X.2." the parent "Device.X." is checked. Everything beneath the row is removed,
// including nested rows. The result is 9005 when nothing was removed, and last_instance_ is left
// as it was.
int DmTree::delete_row(const std::string& row) {
    if (row.size() < 2 || row.back() != '.') return CCSP_BUS_ERR_INVALID_PARAMETER_NAME;
    // Searching from size minus 2 skips the trailing dot and finds the dot in front of the
    // instance segment.
    std::size_t dot = row.rfind('.', row.size() - 2);
    if (dot == std::string::npos || !has_row_under(row, row.substr(0, dot + 1)))
        return CCSP_BUS_ERR_INVALID_PARAMETER_NAME;
    std::size_t before = params_.size() + rows_.size();
    params_.erase(
        std::remove_if(params_.begin(), params_.end(), [&](const Param& p) { return starts_with(p.name, row); }),
        params_.end());
    rows_.erase(std::remove_if(rows_.begin(), rows_.end(), [&](const std::string& r) { return starts_with(r, row); }),
                rows_.end());
    return params_.size() + rows_.size() == before ? CCSP_BUS_ERR_INVALID_PARAMETER_NAME : CCSP_BUS_SUCCESS;
}

// Replaces the name, value and type of an existing parameter, or appends a new one. The name is
// not checked here, and staged values are left alone.
void DmTree::define(const Param& p) {
    if (Param* existing = find(p.name)) *existing = p;
    else params_.push_back(p);
}

}  // namespace ccsp
