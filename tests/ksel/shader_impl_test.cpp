/*
 * Builds the smallest concrete ShaderImpl and checks what the base class itself answers. Probe
 * points the base's argument fields at its own three words, and GetDispatch then hands out these
 * words and the group count. The last two tests need no Probe: they check the size lookup and the
 * word layout of a key block.
 */
#include "ksel/shader_impl.h"

#include <gtest/gtest.h>

namespace KSEL {
namespace {

/// A description that overrides only what it must.
class Probe : public ShaderImpl {
public:
    // The record is static because the base constructor receives it before any non-static member
    // of Probe exists.
    Probe() : ShaderImpl(record_)
    {
        // The base keeps a pointer into this very object, so a Probe has to stay where it was
        // built.
        scalarArgs = words_.data();
        scalarArgCount = words_.size();
        groupCount = {3, 4, 5};
    }

    void GetBuildOptions(std::string& options) const override { options = " -DPROBE=1"; }
    void SetInputOffset(uint32_t, uint32_t) override {}
    void SetOutputOffset(uint32_t) override {}
    uint32_t GetInputOffset(uint32_t) const override { return 0; }
    uint32_t GetOutputOffset() const override { return 0; }
    uint32_t GetInputSize(uint32_t) const override { return 0; }
    uint32_t GetOutputSize() const override { return 0; }
    std::span<const std::byte> GetKey() const override { return {}; }

private:
    static inline const KernelRecord record_{};
    std::array<uint32_t, 3> words_{7, 8, 9};
};

TEST(ShaderImplTest, BaseAnswersForWhatADescriptionDoesNotOverride)
{
    const Probe probe;
    EXPECT_EQ(probe.GetInputTransform(1), InputTransform::Direct);
    EXPECT_EQ(probe.GetOutputTransform(), InputTransform::Direct);
    EXPECT_EQ(probe.GetAuxiliaryShader(), nullptr);
    EXPECT_EQ(probe.GetInputShader(0), nullptr);
    EXPECT_EQ(probe.GetOutputShader(), nullptr);
    EXPECT_EQ(probe.bufferCount, 2u);
    EXPECT_EQ(probe.dispatchCount, 1u);
    EXPECT_EQ(probe.inputsSwapped, 0u);
    EXPECT_TRUE(probe.argumentOrder.empty());
}

TEST(ShaderImplTest, OnlyTheFirstFullDispatchGivesItsWords)
{
    const Probe probe;
    const struct {
        uint32_t dispatch;
        uint32_t offsetsOnly;
        bool written;
    } cases[] = {{0, 0, true}, {1, 0, false}, {0, 1, false}};
    for (const auto& c : cases) {
        std::array<uint32_t, 3> scalars{};
        std::array<uint32_t, 3> groups{};
        probe.GetDispatch(c.dispatch, scalars.data(), groups, c.offsetsOnly);
        EXPECT_EQ(scalars, c.written ? (std::array<uint32_t, 3>{7, 8, 9}) : (std::array<uint32_t, 3>{}));
        EXPECT_EQ(groups, c.written ? (std::array<uint32_t, 3>{3, 4, 5}) : (std::array<uint32_t, 3>{}));
    }
}

TEST(ShaderImplTest, ElementSizesFollowTheTypeBits)
{
    // A known type is a single bit. No bit (0), two bits (3 = 1 | 2) or an unknown bit (64) gives
    // size 0.
    const std::pair<uint32_t, uint32_t> sizes[] = {{1, 4},  {2, 2}, {4, 4}, {8, 1}, {16, 4},
                                                   {32, 1}, {0, 0}, {3, 0}, {64, 0}};
    for (const auto& [type, size] : sizes) {
        EXPECT_EQ(ElementSize(type), size) << type;
    }
}

TEST(ShaderImplTest, KeyBlockOpensWithTheKernelConstants)
{
    const KernelRecord record{.sourceLength = 21337, .kernelTag = 0xFFFC39A210243136};
    KeyBlock<2> key(record);
    key[1] = 5;
    EXPECT_EQ(key.Bytes().size(), 24u);
    // The tag goes in low half first: 0x10243136, then 0xFFFC39A2. Four constant words precede the
    // block's own two, so key[1] is word 5 and the block takes 6 * 4 = 24 bytes.
    EXPECT_EQ(key.words, (std::array<uint32_t, 6>{0x10243136, 0xFFFC39A2, 21337, 0, 0, 5}));
}

} // namespace
} // namespace KSEL
