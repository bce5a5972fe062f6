#pragma once
// Fixture base: a fresh song, screen, player state and chip log per test,
// with the fake platform installed.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/fake_fmport.h"
#include "tests/support/fake_platform.h"

namespace testenv {

class TrackerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Text of `length` cells from (x, y) as characters (0 shows as ' ').
    std::string textAt(int32_t x, int32_t y, int32_t length) const;

    fake::FakePlatform platform;
};

}  // namespace testenv
