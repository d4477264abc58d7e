#pragma once

#include "commands/recording_arena.h"

#include <exception>

namespace NUVRA {

class CommandList;
class PipelineState;

// The pieces of the frame, for an operation that cannot use the frame itself. Each writes into the stream of the
// list's mode, and gives a list that has none yet the mode that its work prefers.

/// The compute-shader invocation counter must not count the driver's own threads, so it is parked in a register of
/// the command streamer while they run.
void SaveComputeInvocationCount(CommandList& list);
void RestoreComputeInvocationCount(CommandList& list);

/// Makes what the driver's dispatches wrote visible to the work that follows them.
void EmitInternalOperationSync(CommandList& list);

/// What the application had in force when an internal operation began, and the internal bindings do not keep.
struct ApplicationBindings {
    const PipelineState* pipeline = nullptr;
    uint64_t viewHeapAddress = 0;
    ByteSpan viewHeapMemory;
};

ApplicationBindings CaptureApplicationBindings(const CommandList& list);

/// Makes the application's bindings current again: its pipeline, root arguments and descriptor heaps, and the bases
/// that the heaps were bound with. Writes nothing while they are current already.
void RestoreApplicationBindingState(CommandList& list, const ApplicationBindings& bindings);

/// Wraps a compute operation of the driver's own that records through the list's own entries. The application
/// sees neither its threads counted nor its bindings changed.
///
/// A failure that cuts the operation off leaves the internal bindings current; the list has reported the error and
/// must be reset.
class InternalOperationFrame : Pinned {
public:
    explicit InternalOperationFrame(CommandList& list);
    ~InternalOperationFrame() noexcept(false);

private:
    CommandList& list_;
    const ApplicationBindings bindings_;
    const int uncaughtExceptions_ = std::uncaught_exceptions();
};

} // namespace NUVRA
