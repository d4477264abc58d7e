/*
 * Launches a single kernel that is handed in at construction together with its root signature and
 * group counts. The launch is fixed from then on; an execution checks its parameters and replays
 * it.
 */
#include "metacommands/dstorage_custom.h"

#include "base/exception.h"

namespace NUVRA {

DStorageCustomMetaCommand::DStorageCustomMetaCommand(uint64_t maxStreams, void* rootSignature, PlannedKernel kernel,
                                                     LaunchSize groups, bool syncBeforeLaunch)
    : maxStreams_(maxStreams), rootSignature_(rootSignature),
      launch_{.kernel = AddKernel(std::move(kernel)), .groups = groups, .syncBeforeLaunch = syncBeforeLaunch}
{}

std::optional<uint64_t> DStorageCustomMetaCommand::GetRequiredParameterInfo(MetaCommandStage stage,
                                                                            uint32_t index) const
{
    if (stage != MetaCommandStage::Execution) {
        return std::nullopt;
    }
    // The index counts the four buffers only: input, output, control and scratch.
    const uint64_t buffers[] = {128 << 20, 256 << 20, 8 * maxStreams_ + 4, 4 * maxStreams_};
    // For 100 streams the control buffer takes 8 * 100 + 4 = 804 bytes and the scratch buffer 400.
    // The empty list belongs to initialisation, which has already been turned away above.
    return PickSize(stage, index, {}, buffers);
}

void DStorageCustomMetaCommand::Execute(ByteSpan parameters, LaunchSink& sink) const
{
    const auto args = ReadParameters<DStorageCustomExecuteArgs>(parameters);
    for (const uint64_t value :
         {args.inputBuffer, args.inputBufferSize, args.outputBuffer, args.outputBufferSize, args.controlBuffer,
          args.controlBufferSize, args.scratchBuffer, args.scratchBufferSize}) {
        // Addresses and sizes alike must be nonzero, and this is checked before the sink is first
        // used.
        Require(value != 0);
    }
    sink.BeginLaunches();
    sink.SetComputeRootSignature(rootSignature_);
    sink.Launch(launch_);
}

} // namespace NUVRA
