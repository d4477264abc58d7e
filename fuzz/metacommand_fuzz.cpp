// Creates a metacommand from the input, or asks the capability query about it. The first byte chooses the
// metacommand, the second whether to create or to ask, and the size of the query's output.

#include "fuzz/fuzz_device.h"
#include "sim/runtime/metacommand.h"

#include <velna/ddi_caps.h>
#include <velna/metacommand_query.h>

#include <algorithm>

using namespace NUVRA;

namespace {

// An input's first byte, modulo the ten entries, is a place in this list, so a change of order
// gives stored inputs another meaning: byte 13 is place 3, Mvn.
constexpr Guid Ids[] = {MetaCommandId::Convolution, MetaCommandId::Gemm,          MetaCommandId::Pooling,
                        MetaCommandId::Mvn,         MetaCommandId::Lstm,          MetaCommandId::ConvolutionLegacy,
                        MetaCommandId::GemmLegacy,  MetaCommandId::PoolingLegacy, MetaCommandId::DStorageCustom,
                        MetaCommandId::Unlisted};

using fuzz::Packed;

MetaCommandQueryTensorDesc AsQuery(const MetaCommandTensorDesc& tensor)
{
    return {tensor.dataType, tensor.flags, tensor.dimensionCount, tensor.size};
}

template <class Tensor>
constexpr OptionalTensor<Tensor> Absent{{}, 1};
constexpr MetaCommandActivationDesc NoActivation{ActivationFunction::None, {}, 1};

/// The metacommand's place in `Ids`, how to use it, and the bytes.
template <class Desc>
fuzz::Bytes Seed(const Guid& id, uint8_t how, const Desc& desc)
{
    // The id must be in the list. For one that is not, the place would be 10, which Use wraps
    // round to the first entry.
    const auto place = static_cast<uint8_t>(std::ranges::find(Ids, id) - std::begin(Ids));
    fuzz::Bytes seed{std::byte{place}, std::byte{how}};
    const auto bytes = std::as_bytes(std::span(&desc, 1));
    seed.insert(seed.end(), bytes.begin(), bytes.end());
    return seed;
}

/// A small metacommand of three kinds, created and asked about.
std::vector<fuzz::Bytes> Seeds()
{
    const auto matrix = Packed({1, 1, 4, 4});
    const GemmDesc gemm{
        matrix, matrix, Absent<MetaCommandTensorDesc>, matrix, {TensorDataType::Float32, {}, {}, 1, 0, NoActivation}};
    const PoolingDesc pooling{Packed({1, 3, 8, 8}),
                              Packed({1, 3, 4, 4}),
                              {PoolingFunction::Maximum, TensorDataType::Float32, {{2, 2}, {2, 2}, {}, {}, 2}}};
    const auto image = Packed({1, 3, 5, 7});
    alignas(8) const MvnDesc mvn{image,
                                 Absent<MetaCommandTensorDesc>,
                                 Absent<MetaCommandTensorDesc>,
                                 image,
                                 {TensorDataType::Float32, 0, 1, 0.00001f, NoActivation}};

    // Puts a description behind two requests: the first keeps its default flags, the second is
    // filled with Static. requestCount must match the number of requests meant to be read.
    const auto query = [](const auto& desc) {
        using Desc = std::remove_cvref_t<decltype(desc)>;
        alignas(8) MetaCommandTensorRequirementQuery<Desc> input{.requestCount = 2, .desc = desc};
        input.requests[1].fill(TensorFlags::Static);
        return input;
    };
    const GemmQueryDesc gemmQuery{AsQuery(matrix), AsQuery(matrix), Absent<MetaCommandQueryTensorDesc>, AsQuery(matrix),
                                  gemm.attributes};
    const PoolingQueryDesc poolingQuery{AsQuery(pooling.inputDesc), AsQuery(pooling.outputDesc), pooling.attributes};
    // Room for every reply.
    constexpr uint8_t LargeOutput = 240;
    // The second argument takes the path that Use chooses by it: 0 creates, 240 asks with 19200
    // bytes of output, and 1 asks with only 80.
    return {Seed(MetaCommandId::Gemm, 0, gemm),
            Seed(MetaCommandId::Pooling, 0, pooling),
            Seed(MetaCommandId::Mvn, 0, mvn),
            Seed(MetaCommandId::Gemm, LargeOutput, query(gemmQuery)),
            Seed(MetaCommandId::Pooling, LargeOutput, query(poolingQuery)),
            Seed(MetaCommandId::DStorageCustom, 1, uint64_t{4})};
}

void Create(const sim::Device& device, const Guid& id, fuzz::Input desc)
{
    // Only the size queries below have their refusals caught; one from this constructor leaves the
    // function.
    const sim::MetaCommand metaCommand(device, id, desc);
    for (const MetaCommandStage stage : {MetaCommandStage::Initialization, MetaCommandStage::Execution}) {
        // Runs through the same 16 indices for every metacommand, however many parameters it has.
        // The try sits inside the loop so that a refused index does not keep the later ones from
        // being asked.
        for (uint32_t index = 0; index < 16; ++index) {
            try {
                metaCommand.RequiredSize(stage, index);
            } catch (const sim::DriverError&) {
            }
        }
    }
}

void Ask(const sim::Adapter& adapter, const Guid& id, fuzz::Input input, size_t outputSize)
{
    // Aligned as the application's own records are.
    std::vector<uint64_t> in((input.size() + 7) / 8);
    // The vector is rounded up to whole words and starts as zeros: 13 bytes of input take two
    // words, and the last three bytes stay zero. The query still gets the exact size, 13.
    std::ranges::copy(input, reinterpret_cast<std::byte*>(in.data()));
    // Use passes multiples of 80, so the words end exactly where the stated output does, and a
    // write beyond it leaves the allocation.
    std::vector<uint64_t> out((outputSize + 7) / 8);
    MetaCommandQuery query{id, in.data(), input.size(), out.data(), outputSize};
    const GetCapsArgs args{.type = CapsType::MetaCommandSupport, .output = &query, .outputSize = sizeof query};
    // The result is dropped, since a refusal of arbitrary bytes is as good an answer as a reply.
    // The query points into both vectors, which must outlive the call.
    adapter.Try<AdapterSlot::GetCaps>(&args);
}

// Both bytes are taken off the front, and what remains is the description or the query's input.
// Bytes 11 and 0 create a Gemm from the rest; 11 and 2 ask about it with 160 bytes of output.
void Use(const sim::Device& device, fuzz::Input input)
{
    const Guid& id = Ids[fuzz::TakeByte(input) % std::size(Ids)];
    const uint8_t how = fuzz::TakeByte(input);
    if (how == 0) {
        Create(device, id, input);
    } else {
        // Up to the size of the largest reply list, and a little beyond.
        Ask(device.Owner(), id, input, size_t{how} * 80);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::WriteSeedsIfAsked(&Seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Built at the first input and kept for the later ones, so what an input does to the adapter
    // itself would carry over to those after it.
    static const fuzz::FuzzAdapter adapter(fuzz::MetaCommandAdapter());
    adapter.Run([&](const sim::Device& device) { Use(device, fuzz::BytesOf(data, size)); });
    return 0;
}
