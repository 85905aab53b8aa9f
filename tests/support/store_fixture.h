// SPDX-License-Identifier: MIT
// A scratch configuration store for tests: a live copy and a committed copy
// of their own, empty at the start of each test.
#ifndef VANTOR_TEST_STORE_FIXTURE_H
#define VANTOR_TEST_STORE_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "syscfg.h"
#include "test_support.h"

namespace vt {

// Points the store at files under dir (below sub, when given).
inline void use_scratch_store(const TempDir& dir, const std::string& sub = "") {
    std::string base = sub.empty() ? dir.path() : dir.file(sub);
    setenv("SYSCFG_STORE", (base + "/live/syscfg.db").c_str(), 1);
    setenv("SYSCFG_NVRAM", (base + "/nvram/syscfg.db").c_str(), 1);
}

class StoreFixture : public ::testing::Test {
protected:
    void SetUp() override {
        use_scratch_store(dir);
        ASSERT_EQ(0, syscfg_init());
    }
    TempDir dir;
};

}  // namespace vt

#endif
