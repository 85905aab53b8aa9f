// SPDX-License-Identifier: MIT
// A scratch configuration store and log directory, and the daemon's state as
// at start, for daemon unit tests.
#ifndef TELVAR_TEST_DAEMON_FIXTURE_H
#define TELVAR_TEST_DAEMON_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "base/log.h"
#include "daemon_state.h"
#include "store_fixture.h"
#include "test_support.h"

namespace vt {

class DaemonFixture : public ::testing::Test {
protected:
    void SetUp() override {
        use_scratch_store(dir);
        reset_daemon_state();
        telvar::log_set_dir(dir.path().c_str());
    }
    TempDir dir;
};

}  // namespace vt

#endif
