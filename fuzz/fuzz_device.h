#pragma once

#include "sim/runtime/command_list.h"
#include "sim/runtime/device.h"

#include <velna/metacommand_tensor.h>

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

// What the fuzz targets share. Each keeps one adapter for the whole run, since opening it costs far more than an
// input, and gives every input a new device. The device's runtime checks as it goes away that the driver gave back
// all that it took, and ends the run if not; the address sanitizer does the same for the heap.

namespace NUVRA::fuzz {

using Input = std::span<const std::byte>;
using Bytes = std::vector<std::byte>;

class FuzzAdapter {
public:
    explicit FuzzAdapter(const AdapterRecord& record = sim::DefaultAdapterRecord());

    /// Runs one input on a new device. A failure that the driver reports is a fine answer to bad bytes.
    template <class Action>
    void Run(Action action) const
    {
        sim::Device device(adapter);
        device.runtime.log.enabled = false;
        try {
            action(device);
        } catch (const sim::DriverError&) {
        }
        Settle(device);
    }

    sim::Adapter adapter;

private:
    static void Settle(sim::Device& device);
};

/// Records a list, closes it and runs it on the GPU.
void RunList(const sim::Device& device, const std::function<void(const sim::CommandList&)>& record);

/// An adapter that runs every metacommand.
AdapterRecord MetaCommandAdapter();

/// A tensor of 32-bit floats whose elements follow each other without gaps.
MetaCommandTensorDesc Packed(TensorExtents size);

/// Records a list that dispatches with a compute pipeline, or draws with a graphics one in the given topology, and
/// runs it on the GPU, which checks every address that the commands lead it to.
void DispatchWith(const sim::Device& device, RootSignatureHandle rootSignature, PipelineStateHandle pipeline);
void DrawWith(const sim::Device& device, RootSignatureHandle rootSignature, PipelineStateHandle pipeline,
              uint32_t topology);

/// When VELNA_FUZZ_SEEDS names a folder, writes the valid inputs that `seeds` makes into it, one file each, and ends
/// the program. The fuzzer starts from them.
void WriteSeedsIfAsked(const std::function<std::vector<Bytes>()>& seeds);

/// The input as bytes, and a byte read from its front, which is then dropped from it.
Input BytesOf(const uint8_t* data, size_t size);
uint8_t TakeByte(Input& input);

} // namespace NUVRA::fuzz
