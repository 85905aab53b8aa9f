// SPDX-License-Identifier: MIT
// The outbox on disk: what it keeps, what it refuses, what it gives up when
// full, how it sends its backlog and what survives a restart.
#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/json_doc.h"
#include "cycle/outbox.h"
#include "daemon_fixture.h"
#include "test_support.h"

namespace {

using telvar::Outbox;

// A document as the report stage makes it: an envelope stamped by the box.
std::string stamped_document(Outbox& box, int group, std::size_t pad = 0) {
    telvar::JsonPtr doc(cJSON_CreateObject());
    cJSON* env = cJSON_AddObjectToObject(doc.get(), "routerHardware");
    cJSON_AddNumberToObject(env, "eventType", group);
    box.stamp(env);
    cJSON_AddStringToObject(doc.get(), "pad", std::string(pad, 'x').c_str());
    char* text = cJSON_PrintUnformatted(doc.get());
    std::string out = text;
    cJSON_free(text);
    return out;
}

unsigned long long seq_of(const std::string& text) {
    telvar::JsonPtr doc(cJSON_Parse(text.c_str()));
    const cJSON* env = cJSON_GetObjectItem(doc.get(), "routerHardware");
    const cJSON* seq = cJSON_GetObjectItem(cJSON_GetObjectItem(env, "delivery"), "seq");
    return seq != nullptr ? static_cast<unsigned long long>(seq->valuedouble) : 0;
}

std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    while (d != nullptr) {
        dirent* de = readdir(d);
        if (de == nullptr) break;
        std::string n = de->d_name;
        if (n != "." && n != "..") names.push_back(n);
    }
    if (d != nullptr) closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

class OutboxTest : public vt::DaemonFixture {
protected:
    std::string box_dir() const { return dir.file("outbox"); }
    bool attach(Outbox& box, std::size_t max_bytes = 64 * 1024) {
        return box.attach(box_dir().c_str(), max_bytes, "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");
    }
    std::string run_log() const { return vt::read_file(dir.file("ra_run_log")); }
};

TEST_F(OutboxTest, OffUnlessOpenedAndStampsNothingThen) {
    Outbox box;
    EXPECT_FALSE(box.enabled());
    std::string doc = stamped_document(box, 1);
    EXPECT_EQ(std::string::npos, doc.find("delivery")) << doc;
    EXPECT_FALSE(box.keep(1, doc, 100));
    telvar::OutboxCounts c = box.figures();
    EXPECT_FALSE(c.enabled);
    EXPECT_EQ(0u, c.depth);
}

TEST_F(OutboxTest, DirectoryMustBeOurs) {
    vt::write_file(dir.file("plain"), "x");
    ASSERT_EQ(0, symlink(dir.path().c_str(), dir.file("link").c_str()));
    Outbox box;
    EXPECT_FALSE(box.attach(dir.file("plain").c_str(), 1024, "b"));
    EXPECT_FALSE(box.attach(dir.file("link").c_str(), 1024, "b"));
    EXPECT_FALSE(box.enabled());
    ASSERT_TRUE(attach(box));
    struct stat st;
    ASSERT_EQ(0, stat(box_dir().c_str(), &st));
    EXPECT_EQ(0700u, st.st_mode & 0777);
}

// Kept whole under a name of its own, found again by a new daemon with the
// same bytes, and the numbering goes on after the highest ever handed out.
TEST_F(OutboxTest, KeptDocumentsAndSequenceSurviveARestart) {
    std::string first, second;
    unsigned long long last_seq = 0;
    {
        Outbox box;
        ASSERT_TRUE(attach(box));
        first = stamped_document(box, 2);
        second = stamped_document(box, 6);
        last_seq = seq_of(stamped_document(box, 1));  // built, then sent: never kept
        EXPECT_NE(std::string::npos, first.find("\"boot\":\"0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0\"")) << first;
        EXPECT_EQ(1u, seq_of(first));
        EXPECT_EQ(2u, seq_of(second));
        ASSERT_TRUE(box.keep(2, first, 1000));
        ASSERT_TRUE(box.keep(6, second, 1001));
        EXPECT_TRUE(box.keep(6, second, 1002));  // the same document twice is kept once
        EXPECT_EQ(2u, box.figures().depth);
    }
    Outbox box;
    ASSERT_TRUE(attach(box));
    telvar::OutboxCounts c = box.figures();
    EXPECT_TRUE(c.enabled);
    EXPECT_EQ(2u, c.depth);
    EXPECT_EQ(first.size() + second.size(), c.bytes);
    EXPECT_EQ(1000, c.oldest);
    std::vector<std::string> sent;
    box.resend(10, [&](int group, const char* path) {
        sent.push_back(std::to_string(group) + ":" + vt::read_file(path));
        return true;
    });
    EXPECT_EQ((std::vector<std::string>{"2:" + first, "6:" + second}), sent);
    EXPECT_GT(seq_of(stamped_document(box, 1)), last_seq);
    // No temporary name is left behind.
    EXPECT_EQ(std::vector<std::string>{"seq"}, names_in(box_dir()));
}

TEST_F(OutboxTest, SequenceGoesOnAfterTheKeptOnesWhenItsFileIsLost) {
    unsigned long long kept_seq = 0;
    {
        Outbox box;
        ASSERT_TRUE(attach(box));
        for (int i = 0; i < 40; ++i) stamped_document(box, 1);
        std::string doc = stamped_document(box, 1);
        kept_seq = seq_of(doc);
        ASSERT_TRUE(box.keep(1, doc, 5));
    }
    for (const char* seq_text : std::vector<const char*>{"", "garbage\n", nullptr}) {
        if (seq_text != nullptr) vt::write_file(box_dir() + "/seq", seq_text);
        else unlink((box_dir() + "/seq").c_str());
        Outbox box;
        ASSERT_TRUE(attach(box));
        EXPECT_GT(seq_of(stamped_document(box, 1)), kept_seq) << (seq_text ? seq_text : "(no file)");
    }
}

// What we did not write, or did not finish writing, is never sent: each is
// removed with one log line, and a file damaged after it was kept is
// caught when it is about to go.
TEST_F(OutboxTest, TornAndForeignFilesAreRemovedNotSent) {
    std::string good;
    {
        Outbox box;
        ASSERT_TRUE(attach(box));
        good = stamped_document(box, 2);
        ASSERT_TRUE(box.keep(2, good, 10));
    }
    std::string name = names_in(box_dir())[0];
    const struct {
        const char* name;
        std::string content;
    } planted[] = {
        {"doc-00000000000000000007-2-11.json", good.substr(0, good.size() / 2)},  // cut short
        {"doc-00000000000000000008-2-11.json", good},                             // another number inside
        {"doc-00000000000000000009-5-11.json", good},                             // no such group
        {"doc-00000000000000000010-2-11.json.4242.new", good},                    // temporary name
        {"doc-10-2-11.json", good},                                               // not our form
        {"notes.txt", "hello"},
        {"doc-00000000000000000011-2-11.json", ""},
    };
    for (const auto& p : planted) vt::write_file(box_dir() + "/" + p.name, p.content);
    ASSERT_EQ(0, mkfifo((box_dir() + "/doc-00000000000000000012-2-11.json").c_str(), 0600));

    Outbox box;
    ASSERT_TRUE(attach(box));
    EXPECT_EQ((std::vector<std::string>{name, "seq"}), names_in(box_dir()));
    std::string log = run_log();
    for (const auto& p : planted) EXPECT_NE(std::string::npos, log.find(p.name)) << p.name << "\n" << log;

    // Damaged after the start: skipped at the send, never handed out.
    vt::write_file(box_dir() + "/" + name, good.substr(0, 5) + std::string(good.size() - 5, ' '));
    std::string second = stamped_document(box, 6);
    ASSERT_TRUE(box.keep(6, second, 20));
    std::vector<std::string> sent;
    EXPECT_EQ(1u, box.resend(4, [&](int, const char* path) {
        sent.push_back(vt::read_file(path));
        return true;
    }));
    EXPECT_EQ(std::vector<std::string>{second}, sent);
    EXPECT_EQ(0u, box.figures().depth);
}

// Room is made from the least important group, its oldest document first;
// the bytes on disk never pass the limit and every drop is counted.
TEST_F(OutboxTest, FullOutboxGivesUpByRank) {
    struct Case {
        const char* what;
        std::vector<int> kept;       // groups, in the order kept
        int arriving;                // group of the new document
        std::vector<int> remaining;  // indexes into kept, then -1 for the new one
    } cases[] = {
        {"Wi-Fi goes before daily", {1, 3, 3, 1}, 2, {0, 2, 3, -1}},
        {"daily before boot and alarm", {0, 1, 2, 1}, 6, {0, 2, 3, -1}},
        {"the newcomer itself when it ranks lowest", {2, 6, 0, 1}, 3, {0, 1, 2, 3}},
        {"oldest first within the group", {6, 6, 6, 6}, 6, {1, 2, 3, -1}},
        {"events outlast everything", {6, 2, 0, 4}, 6, {0, 1, 2, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vt::TempDir scratch;
        Outbox box;
        std::vector<std::string> docs;
        // Four documents of equal size fill it; the fifth needs one gone.
        Outbox sizer;
        ASSERT_TRUE(sizer.attach((scratch.path() + "/sizer").c_str(), 1 << 20, "b"));
        const std::size_t limit = 4 * stamped_document(sizer, 1, 200).size() + 2;
        ASSERT_TRUE(box.attach((scratch.path() + "/box").c_str(), limit, "b"));
        for (int g : c.kept) {
            docs.push_back(stamped_document(box, g, 200));
            ASSERT_TRUE(box.keep(g, docs.back(), 10));
        }
        std::string fresh = stamped_document(box, c.arriving, 200);
        box.keep(c.arriving, fresh, 20);
        std::vector<unsigned long long> want, got;
        for (int i : c.remaining) want.push_back(seq_of(i < 0 ? fresh : docs[static_cast<std::size_t>(i)]));
        for (const auto& e : box.entries()) got.push_back(e.seq);
        EXPECT_EQ(want, got);
        EXPECT_EQ(1u, box.figures().dropped);
        EXPECT_LE(box.figures().bytes, limit);
    }
}

TEST_F(OutboxTest, DocumentLargerThanTheOutboxIsDroppedAlone) {
    Outbox box;
    ASSERT_TRUE(attach(box, 600));
    std::string small = stamped_document(box, 3, 10);
    ASSERT_TRUE(box.keep(3, small, 1));
    EXPECT_FALSE(box.keep(6, stamped_document(box, 6, 700), 2));
    EXPECT_EQ(1u, box.figures().depth);
    EXPECT_EQ(1u, box.figures().dropped);
}

TEST_F(OutboxTest, SmallerLimitAtStartTrimsByRank) {
    std::vector<std::string> docs;
    {
        Outbox box;
        ASSERT_TRUE(attach(box));
        for (int g : {6, 3, 2, 1}) {
            docs.push_back(stamped_document(box, g, 100));
            ASSERT_TRUE(box.keep(g, docs.back(), 1));
        }
    }
    Outbox box;
    ASSERT_TRUE(attach(box, docs[0].size() + docs[2].size()));
    ASSERT_EQ(2u, box.entries().size());
    EXPECT_EQ(6, box.entries()[0].group);
    EXPECT_EQ(2, box.entries()[1].group);
    EXPECT_EQ(2u, box.figures().dropped);
}

// Oldest first, at most the bound per round, and a document goes only once
// its publisher said it was delivered: a failure stops the round and keeps it.
TEST_F(OutboxTest, ResendIsBoundedOrderedAndRemovesOnlyAfterSuccess) {
    Outbox box;
    ASSERT_TRUE(attach(box));
    std::vector<unsigned long long> seqs;
    for (int i = 0; i < 7; ++i) {
        std::string d = stamped_document(box, i % 2 == 0 ? 1 : 6);
        seqs.push_back(seq_of(d));
        ASSERT_TRUE(box.keep(i % 2 == 0 ? 1 : 6, d, 100 + i));
    }
    std::vector<unsigned long long> offered;
    auto record = [&](bool answer) {
        return [&offered, answer](int, const char* path) {
            offered.push_back(seq_of(vt::read_file(path)));
            return answer;
        };
    };
    EXPECT_EQ(4u, box.resend(telvar::kOutboxResendPerPass, record(true)));
    EXPECT_EQ((std::vector<unsigned long long>{seqs[0], seqs[1], seqs[2], seqs[3]}), offered);
    EXPECT_EQ(3u, box.figures().depth);
    EXPECT_EQ(104, box.figures().oldest);

    offered.clear();
    EXPECT_EQ(0u, box.resend(4, record(false)));
    EXPECT_EQ(std::vector<unsigned long long>{seqs[4]}, offered);
    EXPECT_EQ(3u, box.figures().depth);

    offered.clear();
    EXPECT_EQ(3u, box.resend(4, record(true)));
    EXPECT_EQ((std::vector<unsigned long long>{seqs[4], seqs[5], seqs[6]}), offered);
    EXPECT_EQ(0u, box.figures().depth);
    EXPECT_EQ(0, box.figures().oldest);
}

TEST(OutboxRank, EventsAndAlarmsAreKeptLongest) {
    EXPECT_EQ(5, telvar::outbox_keep_rank(6));
    EXPECT_EQ(4, telvar::outbox_keep_rank(2));
    for (int g : {0, 1, 3, 4}) EXPECT_LT(telvar::outbox_keep_rank(g), telvar::outbox_keep_rank(2)) << g;
    EXPECT_EQ(-1, telvar::outbox_keep_rank(5));
}

}  // namespace
