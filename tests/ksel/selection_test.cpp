/*
 * Checks GEMM selection, the answers to layout queries and the division of managed memory into
 * regions. The first tests run on registered selectors: SelectGemmShader returns null for a
 * product it refuses, QueryGemmTensorRequirements sets the list's count to 0 when it refuses, and
 * GetResourceSizes reports two byte totals while also writing offsets into the shader. The last
 * test needs no registration, because it passes a hand-built Placed with sub-shaders of known
 * sizes. Offsets are counted in elements of the tensor's type, sizes in bytes.
 */
#include "ksel/gemm_shaders.h"
#include "ksel/selection.h"
#include "registered_selectors.h"
#include "tensors.h"

#include <velna/adapter_record.h>

#include <gtest/gtest.h>

#include <initializer_list>

namespace KSEL {
namespace {

using NUVRA::TensorDataType;
using NUVRA::TensorExtents;
using Testing::Gemm;
using Testing::Packed;

/// Every kernel, as registration gives them.
using GemmFrontEndTest = Testing::RegisteredSelectorsTest;

TEST_F(GemmFrontEndTest, SelectsTheGenericKernelForAPackedProduct)
{
    const HolderPtr holder = SelectGemmShader(context_, Gemm({1, 1, 64, 32}, {1, 1, 32, 100}, {1, 1, 64, 100}));
    ASSERT_NE(holder, nullptr);
    const ShaderImpl& shader = *holder->shader;
    // Kernel 7 is fifth in the GEMM registry, so the choice is not simply the first one
    // registered. The shader points at the database record itself, not at a copy.
    EXPECT_EQ(shader.kernelRecord, &kernelDatabase.at(7));
    EXPECT_EQ(shader.groupCount, (std::array<uint32_t, 3>{4, 2, 1}));
    EXPECT_EQ(shader.scalarArgCount, 15u);
}

TEST_F(GemmFrontEndTest, RowsMustBePacked)
{
    NUVRA::GemmDesc spread = Gemm({1, 1, 4, 5}, {1, 1, 5, 8}, {1, 1, 4, 8});
    // Elements lie two apart and rows 5 x 2 = 10 apart: regular, but with gaps inside each row,
    // which is refused.
    spread.aDesc.stride = {40, 40, 10, 2};
    EXPECT_EQ(SelectGemmShader(context_, spread), nullptr);

    NUVRA::GemmDesc column = Gemm({1, 1, 4, 1}, {1, 1, 1, 8}, {1, 1, 4, 8});
    EXPECT_NE(SelectGemmShader(context_, column), nullptr);
    // With a single column this stride never leads from one element to another, yet a 2 in place
    // of the packed value is still refused.
    column.aDesc.stride[3] = 2;
    EXPECT_EQ(SelectGemmShader(context_, column), nullptr);

    // Rows of pitch 2 keep the order of the dimensions, but the single column's stride of 2 is refused.
    NUVRA::GemmDesc product = Gemm({1, 1, 4, 32}, {1, 1, 32, 1}, {1, 1, 4, 1});
    EXPECT_NE(SelectGemmShader(context_, product), nullptr);
    product.outputDesc.stride = {8, 8, 2, 2};
    EXPECT_EQ(SelectGemmShader(context_, product), nullptr);

    // These are the shapes of the product accepted in the test above, so the activation alone
    // causes the refusal.
    NUVRA::GemmDesc softmax = Gemm({1, 1, 64, 32}, {1, 1, 32, 100}, {1, 1, 64, 100});
    softmax.attributes.activation = {NUVRA::ActivationFunction::Softmax, {}, 0};
    EXPECT_EQ(SelectGemmShader(context_, softmax), nullptr);
}

TEST_F(GemmFrontEndTest, QueriesAnswerEachRequestOnce)
{
    GemmLayoutQuery query{};
    // The strides stay zero because a query asks for a layout; one that already carries a stride
    // is turned down, as the end of this test shows.
    query.desc.aDesc = {TensorDataType::Float32, {}, 4, {1, 1, 64, 32}, {}};
    query.desc.bDesc = {TensorDataType::Float32, {}, 4, {1, 1, 32, 100}, {}};
    query.desc.cDesc.isNull = 1;
    query.desc.outputDesc = {TensorDataType::Float32, {}, 4, {1, 1, 64, 100}, {}};
    query.desc.attributes.activation.isNull = 1;
    query.requestCount = 2;
    GemmRequirementList list{};
    // A stale count, which the call has to overwrite.
    list.count = 5;
    QueryGemmTensorRequirements(context_, query, list);
    ASSERT_EQ(list.count, 2u);
    EXPECT_EQ(list.entries[0].preference, NUVRA::RequestPreference::Preferred);
    EXPECT_EQ(list.entries[1].preference, NUVRA::RequestPreference::Supported);
    EXPECT_EQ(list.entries[1].requestIndex, 1u);
    EXPECT_EQ(list.entries[0].tensors[0].adapterRecordValue, 0u); // no platform, no limit

    query.requestCount = 0;
    QueryGemmTensorRequirements(context_, query, list);
    EXPECT_EQ(list.count, 0u);

    // Seventeen requests are refused as a whole, not cut down to a number that fits.
    query.requestCount = 17;
    QueryGemmTensorRequirements(context_, query, list);
    EXPECT_EQ(list.count, 0u);

    // Queries the library cannot serve get no records, however few requests they carry.
    query.requestCount = 1;
    for (const auto& spoil : std::initializer_list<void (*)(GemmLayoutQuery&)>{
             [](GemmLayoutQuery& q) { q.desc.attributes.activation = {NUVRA::ActivationFunction::Softmax, {}, 0}; },
             [](GemmLayoutQuery& q) { q.desc.outputDesc.flags = NUVRA::TensorFlags::Managed; },
             [](GemmLayoutQuery& q) { q.desc.bDesc.size[2] = 0; },
             // The kernels take operands of four dimensions only, and so does selection.
             [](GemmLayoutQuery& q) {
                 // All three tensors lose a dimension together, so the product still fits and only
                 // the rank stands in the way.
                 q.desc.aDesc = {TensorDataType::Float32, {}, 3, {1, 64, 32}, {}};
                 q.desc.bDesc = {TensorDataType::Float32, {}, 3, {1, 32, 100}, {}};
                 q.desc.outputDesc = {TensorDataType::Float32, {}, 3, {1, 64, 100}, {}};
             },
             [](GemmLayoutQuery& q) { q.desc.aDesc = {TensorDataType::Float32, {}, 5, {1, 1, 64, 32, 1}, {}}; },
             [](GemmLayoutQuery& q) { q.desc.cDesc = {{TensorDataType::Float32, {}, 2, {64, 100}, {}}, 0}; },
         }) {
        // Each change is made to a fresh copy, so a refusal comes from that change alone.
        GemmLayoutQuery refused = query;
        spoil(refused);
        list.count = 5;
        QueryGemmTensorRequirements(context_, refused, list);
        EXPECT_EQ(list.count, 0u);
    }
    query.desc.outputDesc.stride[3] = 1; // the layout is the library's to choose
    QueryGemmTensorRequirements(context_, query, list);
    EXPECT_EQ(list.count, 0u);
}

TEST_F(GemmFrontEndTest, ManagedOperandsTakeAlignedPersistentRegions)
{
    NUVRA::GemmDesc desc = Gemm({1, 1, 64, 32}, {1, 1, 32, 100}, {1, 1, 64, 100});
    // Both totals start at 1, so the zeros below show that they are written even when nothing is
    // managed.
    uint64_t persistent = 1;
    uint64_t temporary = 1;
    HolderPtr holder = SelectGemmShader(context_, desc);
    ASSERT_NE(holder, nullptr);
    GetResourceSizes(*holder, desc, persistent, temporary);
    EXPECT_EQ(persistent, 0u);
    EXPECT_EQ(temporary, 0u);

    // 105 half elements are 210 bytes, which take 256; the next region starts there, at element 128.
    NUVRA::GemmDesc managed = Gemm({1, 3, 5, 7}, {1, 3, 7, 4}, {1, 3, 5, 4});
    managed.aDesc.dataType = TensorDataType::Float16;
    managed.aDesc.flags = NUVRA::TensorFlags::Managed;
    managed.bDesc.dataType = TensorDataType::Float16;
    managed.bDesc.flags = NUVRA::TensorFlags::Managed;
    // The holder was selected for another product; sizes and offsets follow the description passed
    // here. B has 84 half elements, 168 bytes, which round up to 192.
    GetResourceSizes(*holder, managed, persistent, temporary);
    EXPECT_EQ(persistent, 256u + 192u);
    EXPECT_EQ(temporary, 0u);
    EXPECT_EQ(holder->shader->GetInputOffset(0), 0u);
    EXPECT_EQ(holder->shader->GetInputOffset(1), 128u);
}

/// A description whose inputs and output may each be prepared by a sub-shader; it keeps the offsets it is given.
class Placed final : public ShaderImpl {
public:
    /// A sub-shader that writes `bytes`.
    static HolderPtr Writing(uint32_t bytes)
    {
        auto holder = std::make_unique<ShaderHolder>(std::make_unique<Placed>());
        static_cast<Placed&>(*holder->shader).outputBytes = bytes;
        return holder;
    }

    // The record is static, so the kernelRecord pointer stays valid however many Placed objects
    // come and go.
    Placed() : ShaderImpl(record_) {}

    void GetBuildOptions(std::string&) const override {}
    uint32_t GetInputTransform(uint32_t input) const override
    {
        // The presence of a sub-shader decides the transform, so the two cannot disagree. `input`
        // must be below 3.
        return inputShaders[input] != nullptr ? InputTransform::Padded : InputTransform::Direct;
    }
    uint32_t GetOutputTransform() const override
    {
        return outputShader != nullptr ? InputTransform::Padded : InputTransform::Direct;
    }
    void SetInputOffset(uint32_t input, uint32_t offset) override { inputOffsets[input] = offset; }
    void SetOutputOffset(uint32_t offset) override { outputOffset = offset; }
    uint32_t GetInputOffset(uint32_t input) const override { return inputOffsets[input]; }
    uint32_t GetOutputOffset() const override { return outputOffset; }
    // Region sizes therefore have to come from elsewhere: from the tensor description for a direct
    // input, from the sub-shader's GetOutputSize for a prepared one.
    uint32_t GetInputSize(uint32_t) const override { return 0; }
    uint32_t GetOutputSize() const override { return outputBytes; }
    ShaderHolder* GetAuxiliaryShader() const override { return auxiliary.get(); }
    ShaderHolder* GetInputShader(uint32_t input) const override { return inputShaders[input].get(); }
    ShaderHolder* GetOutputShader() const override { return outputShader.get(); }
    std::span<const std::byte> GetKey() const override { return {}; }

    HolderPtr auxiliary;
    std::array<HolderPtr, 3> inputShaders;
    HolderPtr outputShader;
    // All ones marks an offset that was never set, since 0 is a valid offset.
    std::array<uint32_t, 3> inputOffsets{~0u, ~0u, ~0u};
    uint32_t outputOffset = ~0u;
    uint32_t outputBytes = 0;

private:
    static inline const KernelRecord record_{};
};

uint32_t OutputOffsetOf(const HolderPtr& holder)
{
    return holder->shader->GetOutputOffset();
}

TEST(ResourceSizeTest, SubShadersTakeTheResourceOfTheTensorTheyPrepare)
{
    // The kernel takes its two factors the other way round: B is its input 0 and A its input 1.
    ShaderHolder holder{std::make_unique<Placed>()};
    auto& placed = static_cast<Placed&>(*holder.shader);
    // From here on index 1 means A and index 0 means B; C stays at index 2.
    placed.inputsSwapped = 1;
    placed.auxiliary = Placed::Writing(100);
    placed.inputShaders[1] = Placed::Writing(70);  // prepares A
    placed.inputShaders[0] = Placed::Writing(200); // prepares B
    placed.outputShader = Placed::Writing(10);
    NUVRA::GemmDesc desc = Gemm({1, 1, 4, 5}, {1, 1, 5, 3}, {1, 1, 4, 3});
    desc.aDesc.dataType = TensorDataType::Float16;
    // Being managed puts the prepared A in the persistent resource. B is not managed, so its
    // prepared form is temporary, and so is the output before its sub-shader runs.
    desc.aDesc.flags = NUVRA::TensorFlags::Managed;
    desc.cDesc = {Packed({1, 1, 1, 3}), 0};
    desc.cDesc.tensor.flags = NUVRA::TensorFlags::Managed;

    uint64_t persistent = 0;
    uint64_t temporary = 0;
    GetResourceSizes(holder, desc, persistent, temporary);

    // Persistent: the auxiliary buffer (128 bytes), prepared A (128 bytes at half element 64), C itself (3 floats
    // in 64 bytes at float 64).
    EXPECT_EQ(OutputOffsetOf(placed.auxiliary), 0u);
    // Reader and writer must agree: byte 128 is half element 64 both for the kernel's input 1 and
    // for the sub-shader that fills it.
    EXPECT_EQ(placed.inputOffsets[1], 64u);
    EXPECT_EQ(OutputOffsetOf(placed.inputShaders[1]), 64u);
    // C has no sub-shader, so its 12 bytes come from the description. It starts at byte 128 + 128
    // = 256, which is float 64: the same number as for A, but another address.
    EXPECT_EQ(placed.inputOffsets[2], 64u);
    EXPECT_EQ(persistent, 128u + 128 + 64);
    // Temporary: prepared B (256 bytes at 0), then the prepared output (64 bytes at float 64).
    EXPECT_EQ(placed.inputOffsets[0], 0u);
    EXPECT_EQ(OutputOffsetOf(placed.inputShaders[0]), 0u);
    // The 200 bytes of prepared B round up to 256, so the output begins at 256 / 4 = 64; its own
    // 10 bytes round up to 64.
    EXPECT_EQ(placed.outputOffset, 64u);
    EXPECT_EQ(OutputOffsetOf(placed.outputShader), 64u);
    EXPECT_EQ(temporary, 256u + 64);
}

} // namespace
} // namespace KSEL
