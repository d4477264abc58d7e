#pragma once

#include "ksel/selection.h"

#include <gtest/gtest.h>

namespace KSEL::Testing {

/// Every selector registered, as the front end finds them; each test starts from an empty database.
class RegisteredSelectorsTest : public testing::Test {
protected:
    void SetUp() override
    {
        kernelDatabase.clear();
        RegisterSelectors(context_);
    }
    void TearDown() override
    {
        DestroyContext(nullptr);
        kernelDatabase.clear();
    }

    Context context_;
};

} // namespace KSEL::Testing
