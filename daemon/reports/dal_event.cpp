// SPDX-License-Identifier: MIT
#include "reports/dal_event.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "base/json_doc.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/text_read.h"
#include "bounded_copy.h"
#include "config/policy.h"
#include "raii.h"

namespace telvar {

namespace {

// A member name the event's writer wrote, whole: the cloud files the event
// under it, so a name cut to fit would file it under one nobody wrote.
constexpr std::size_t kMaxEventName = 63;

// Adds the event member (the second of the top-level object); false, with
// nothing added, when the text holds none that can be published as written.
bool add_second_member(const char* path, const std::string& text, cJSON* doc) {
    const char* error_at = nullptr;
    JsonPtr root(cJSON_ParseWithOpts(text.c_str(), &error_at, 0));
    if (!root) {
        char shown[64];
        vs::copy_text(shown, error_at != nullptr ? error_at : "");
        console("Not %s valid JSON string, Error before: [%s]\n", path, shown);
        return false;
    }
    if (!cJSON_IsObject(root.get()) || root->child == nullptr || root->child->next == nullptr) return false;
    const std::string name = root->child->next->string != nullptr ? root->child->next->string : "";
    // The name is not echoed: it is any text another program wrote.
    if (name.size() > kMaxEventName) {
        run_log("%s: event not published: its name has %zu bytes, more than %zu\n", path, name.size(), kMaxEventName);
        return false;
    }
    // The envelope goes in later under this name: a document with two
    // members of one name says nothing certain under it.
    if (name == "routerHardware") {
        run_log("%s: event not published: routerHardware is the envelope's name\n", path);
        return false;
    }
    JsonPtr member(cJSON_DetachItemViaPointer(root.get(), root->child->next));
    if (!cJSON_AddItemToObject(doc, name.c_str(), member.get())) return false;
    member.release();
    return true;
}

}  // namespace

bool take_dal_event(const char* path, cJSON* doc) {
    struct stat st;
    if (lstat(path, &st) != 0) return false;
    bool added = false;
    {
        // A FIFO or a link left at the path is not opened, only removed.
        vs::UniqueFile f = open_input_file(path);
        std::string text;
        if (!f) {
            console("Failed to open %s! \n", path);
        } else {
            switch (read_document(f.get(), kMaxPolicyFileSize, text)) {
                case DocumentRead::kNoSize:
                    console("stat %s failed!\n", path);
                    break;
                case DocumentRead::kTooLarge:
                    console("Unable to allocate memory to read DRI file!");
                    break;
                case DocumentRead::kOk:
                    added = add_second_member(path, text, doc);
                    break;
            }
        }
    }
    unlink(path);
    return added;
}

bool add_dal_event(cJSON* doc) { return take_dal_event(kDalEventFile, doc); }

}  // namespace telvar
