// A scratch configuration store and log directory for daemon unit tests.
#ifndef TELVAR_TEST_DAEMON_FIXTURE_H
#define TELVAR_TEST_DAEMON_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "log.h"
#include "test_support.h"

namespace vt {

class DaemonFixture : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SYSCFG_STORE", dir.file("live/syscfg.db").c_str(), 1);
        setenv("SYSCFG_NVRAM", dir.file("nvram/syscfg.db").c_str(), 1);
        telvar::log_set_dir(dir.path().c_str());
        telvar::set_init_log_enabled(true);
    }
    TempDir dir;
};

}  // namespace vt

#endif
