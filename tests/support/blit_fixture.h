#pragma once

#include "sim/runtime/copies.h"
#include "sim/runtime/resource.h"
#include "tests/support/test_queue.h"

namespace NUVRA {

using Bytes = std::vector<std::byte>;

/// Bytes without any pattern that a misplaced copy could reproduce. Each seed gives others.
Bytes Noise(size_t size, uint32_t seed = 1);

/// `base` with `size` bytes of `source` put in.
Bytes Overlaid(Bytes base, size_t offset, const Bytes& source, size_t sourceOffset, size_t size);

/// Says where two runs of bytes first differ, instead of printing them.
testing::AssertionResult SameBytes(const Bytes& actual, const Bytes& expected);

/// What a test wants to know of an internal draw: its kernel, the size of its rectangle and its target's format.
struct InternalDraw {
    uint32_t kernel;
    uint32_t width;
    uint32_t height;
    uint32_t format;

    friend bool operator==(const InternalDraw&, const InternalDraw&) = default;
    friend std::ostream& operator<<(std::ostream& out, const InternalDraw& draw);
};

/// For the operations that the driver draws itself.
class BlitTest : public QueueTest {
protected:
    using QueueTest::QueueTest;

    /// Those that ran last, each by its first rectangle.
    std::vector<InternalDraw> InternalDraws() const;

    /// Fills a subresource with noise and returns it.
    Bytes Scramble(const sim::Resource& texture, sim::Subresource subresource = {});

    /// Records on a list that prefers the GPGPU pipeline when `computePath` is set.
    const sim::ExecutionLog& Run(const Recording& recording, const CommandListDesc& desc = {}) const;

    /// As the queue's, on the path that `computePath` chooses.
    testing::AssertionResult RefusedWithoutTrace(const Refusable& call) const
    {
        return TestQueue::RefusedWithoutTrace(
            call, [this](const Recording& recording) -> const sim::ExecutionLog& { return Run(recording); });
    }

    bool computePath = false;

private:
    uint32_t nextSeed_ = 100;
};

/// The two ways in which a list copies and clears: it draws, or, when it prefers the GPGPU pipeline, it runs
/// compute shaders. Both leave the same bytes.
enum class BlitPath { Draw, Compute };

/// For tests of a fixture that run on both paths. Only the draw path has internal draws to look at.
template <class Fixture>
class OnBothPaths : public Fixture, public testing::WithParamInterface<BlitPath> {
protected:
    OnBothPaths() { this->computePath = GetParam() == BlitPath::Compute; }

    bool Drawn() const { return !this->computePath; }
};
using BothPathsTest = OnBothPaths<BlitTest>;

std::string PathName(const testing::TestParamInfo<BlitPath>& info);

#define VELNA_ON_BOTH_PATHS(Suite)                                                                                     \
    INSTANTIATE_TEST_SUITE_P(, Suite, testing::Values(BlitPath::Draw, BlitPath::Compute), PathName)

} // namespace NUVRA
