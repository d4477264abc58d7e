#pragma once

#include "hw/record.h"

namespace NUVRA {

/// Does nothing. The tag only shows in traces.
struct NoOperationCommand : Command<NoOperationCommand, 0, 1> {
    static constexpr Field Tag{.dword = 0, .low = 0, .high = 22};

    constexpr NoOperationCommand() : NoOperationCommand(0) {}
    constexpr explicit NoOperationCommand(uint32_t tag) { Set(Tag, tag); }
};

/// Returns from a called batch, or else ends the submission.
struct BatchEndCommand : Command<BatchEndCommand, 0x05000000, 1> {};

struct BatchJumpCommand : Command<BatchJumpCommand, 0x18800101> {
    static constexpr Field IsCall = Bit(0, 22);
    static constexpr AddressField Target{.dword = 1, .low = 2, .form = AddressField::Truncated};

    constexpr BatchJumpCommand() : BatchJumpCommand(0) {}
    constexpr explicit BatchJumpCommand(uint64_t target) { Set(Target, target); }

    /// A jump from which the next `BatchEndCommand` returns. Calls do not nest.
    static constexpr BatchJumpCommand Call(uint64_t target) { return BatchJumpCommand(target).Set(IsCall, true); }
};

/// While this is on, every command obeys the predicate, not only those that ask for it.
struct PredicateModeCommand : Command<PredicateModeCommand, 0x00800000, 1> {
    static constexpr Field Mode{.dword = 0, .low = 0, .high = 1};

    constexpr PredicateModeCommand() : PredicateModeCommand(false) {}
    constexpr explicit PredicateModeCommand(bool on) { Set(Mode, on ? 3 : 0); }
};

enum class PredicateTest { Equal, NotEqual };

/// Sets the predicate result by comparing all 64 bits of the two predicate sources.
struct PredicateCompareCommand : Command<PredicateCompareCommand, 0x06000082, 1> {
    static constexpr Field Test = Bit(0, 6);

    constexpr PredicateCompareCommand() : PredicateCompareCommand(PredicateTest::Equal) {}
    constexpr explicit PredicateCompareCommand(PredicateTest test) { Set(Test, test); }
};

enum class GpuPipeline { Graphics = 0, Gpgpu = 2 };

/// Selects the pipeline that the following work runs on.
struct PipelineModeCommand : Command<PipelineModeCommand, 0x69040300, 1> {
    static constexpr Field Pipeline{.dword = 0, .low = 0, .high = 1};

    constexpr PipelineModeCommand() : PipelineModeCommand(GpuPipeline::Graphics) {}
    constexpr explicit PipelineModeCommand(GpuPipeline pipeline) { Set(Pipeline, pipeline); }
};

struct ProtectedSessionIdCommand : Command<ProtectedSessionIdCommand, 0x07000000, 1> {
    static constexpr Field ApplicationId{.dword = 0, .low = 0, .high = 6};

    constexpr ProtectedSessionIdCommand() : ProtectedSessionIdCommand(0) {}
    constexpr explicit ProtectedSessionIdCommand(uint32_t applicationId) { Set(ApplicationId, applicationId); }
};

} // namespace NUVRA
