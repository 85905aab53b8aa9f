// SPDX-License-Identifier: MIT
#include "reports/dal_event.h"

#include <cstdio>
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

// The event member, or nothing when the text is no object of two members.
void add_second_member(const char* path, const std::string& text, cJSON* doc) {
    const char* error_at = nullptr;
    JsonPtr root(cJSON_ParseWithOpts(text.c_str(), &error_at, 0));
    if (!root) {
        char shown[64];
        vs::copy_text(shown, error_at != nullptr ? error_at : "");
        console("Not %s valid JSON string, Error before: [%s]\n", path, shown);
        return;
    }
    if (!cJSON_IsObject(root.get()) || root->child == nullptr || root->child->next == nullptr) return;
    JsonPtr member(cJSON_DetachItemViaPointer(root.get(), root->child->next));
    char name[64];
    vs::copy_text(name, member->string != nullptr ? member->string : "");
    if (cJSON_AddItemToObject(doc, name, member.get())) member.release();
}

}  // namespace

bool take_dal_event(const char* path, cJSON* doc) {
    struct stat st;
    if (lstat(path, &st) != 0) return false;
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
                    add_second_member(path, text, doc);
                    break;
            }
        }
    }
    unlink(path);
    return true;
}

bool add_dal_event(cJSON* doc) { return take_dal_event(kDalEventFile, doc); }

}  // namespace telvar
