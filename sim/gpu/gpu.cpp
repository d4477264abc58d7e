/*
 * Runs submissions of GPU commands one at a time. Execute takes the lock, brings the clock of the
 * context up to date and lets a Submission walk from the given address. Each step fetches one
 * command, tests the predicate, logs the command and performs it, either here or in
 * RunDataCommand. Draws, launches and depth operations are captured as work items and handed to
 * the registered executors, then logged. Faults from any of these steps come back to Execute,
 * which reports them with the last commands.
 */
#include "sim/gpu/gpu.h"

#include "hw/flow_commands.h"
#include "sim/common/faults.h"
#include "sim/common/violation.h"
#include "sim/gpu/built_in_shaders.h"
#include "sim/gpu/data_commands.h"
#include "sim/gpu/internal_work.h"
#include "sim/gpu/statistics.h"

namespace NUVRA::sim {

/// The command streamer while it walks one submission.
class Gpu::Submission {
public:
    Submission(Gpu& gpu, GpuContext& context, uint64_t address)
        : gpu_(gpu), context_(context), next_(TruncatedAddress(address))
    {}

    void Run()
    {
        for (uint64_t steps = 0; !ended_; ++steps) {
            // Stops a batch that loops for ever. With a limit of 3, an end as the third command
            // still passes, and a fourth command faults.
            if (steps == gpu_.settings_.maxCommands) {
                throw GpuFault("the submission does not end");
            }
            Step();
        }
    }

    uint64_t CurrentAddress() const { return current_; }

private:
    // Each command is fetched only now, because the one before it may have written it.
    void Step()
    {
        current_ = next_;
        FetchedCommand command = FetchedCommand::At(gpu_.bus_, current_);
        // Moves on before the command is performed, so that a jump or an end can replace the
        // address and a call can save it as its return point.
        next_ += command.Bytes().size();
        command.skipped = IsSkipped(command);
        // One tick for each command, skipped ones too.
        context_.registers.Add64(Register::Timestamp, 1);

        // The place that this command takes in the log, so that work items can refer back to it.
        commandIndex_ = gpu_.log_.commands.size();
        if (gpu_.settings_.log) {
            // Logged before it is performed, so that the listing for a fault includes the command
            // that caused it.
            gpu_.log_.commands.push_back(command);
        }
        if (!command.skipped) {
            Perform(command);
        } else if (command.type->action == Action::Draw) {
            // A skipped draw is still captured for the log, but it reaches no executor and is not
            // counted. The capture checks the pipeline, so such a draw can fault as well.
            Finish(CaptureDraw(command), {}, gpu_.log_.skippedDraws);
        }
    }

    // Predicated mode covers every command behind it, a jump or the end of a batch too; only the mode command itself
    // still runs, so that the mode can be turned off again. Draws and launches that carry their own predicate bit
    // are skipped outside the mode as well. So a driver keeps each predicated run of commands within one segment.
    bool IsSkipped(const FetchedCommand& command) const
    {
        if (context_.registers.Read(Register::PredicateResult) != 0) {
            return false;
        }
        switch (command.type->action) {
        case Action::SetPredicateMode: return false;
        case Action::Draw:
            return context_.predicateMode || command.As<PrimitiveCommand>().Has(PrimitiveCommand::Predicated);
        case Action::Launch:
            return context_.predicateMode || command.As<ComputeLaunchCommand>().Has(ComputeLaunchCommand::Predicated);
        default: return context_.predicateMode;
        }
    }

    void Perform(const FetchedCommand& command)
    {
        switch (command.type->action) {
        case Action::Nothing: return;
        case Action::End: return End();
        case Action::Jump: return Jump(command.As<BatchJumpCommand>());
        case Action::SetPredicateMode: return SetPredicateMode(command.As<PredicateModeCommand>());
        case Action::KeepState: return context_.state.Keep(command);
        case Action::BindVertexBuffers: return context_.state.BindVertexBuffers(command);
        case Action::MoveBases: return context_.state.MoveBases(command.As<StateBasesCommand>());
        case Action::Draw: return Draw(command);
        case Action::Launch: return Launch(command);
        case Action::DepthOperation: return DepthOperation(command);
        default: return RunDataCommand(command, context_, gpu_.bus_);
        }
    }

    void End()
    {
        // Inside a call there is a return address, and the end goes back to it. Clearing it allows
        // the next call; an end without one finishes the submission.
        ended_ = !returnAddress_;
        next_ = returnAddress_.value_or(0);
        returnAddress_.reset();
    }

    void Jump(const BatchJumpCommand& jump)
    {
        if (jump.Has(BatchJumpCommand::IsCall)) {
            // There is room for one return address, so a called batch cannot call again. A plain
            // jump inside it is allowed and leaves the address alone.
            if (returnAddress_) {
                throw GpuFault("nested call");
            }
            returnAddress_ = next_;
        }
        next_ = jump.Get(BatchJumpCommand::Target);
    }

    void SetPredicateMode(const PredicateModeCommand& mode) { context_.predicateMode = mode.Has(mode.Mode); }

    GpuDraw CaptureDraw(const FetchedCommand& command) const
    {
        RequirePipeline(GpuPipeline::Graphics, "draw under the GPGPU pipeline");
        return GpuDraw::Capture(command.As<PrimitiveCommand>(), context_, gpu_.bus_);
    }

    void Draw(const FetchedCommand& command)
    {
        GpuDraw draw = CaptureDraw(command);
        // Counted before the executors run, so they find the statistics of the context with this
        // draw included.
        CountDraw(draw, gpu_.settings_.pixelsPerPrimitive, context_);
        Finish(std::move(draw), gpu_.drawExecutors_, gpu_.log_.draws);
    }

    void Launch(const FetchedCommand& command)
    {
        RequirePipeline(GpuPipeline::Gpgpu, "launch under the 3D pipeline");
        GpuLaunch launch = GpuLaunch::Capture(command.As<ComputeLaunchCommand>(), context_, gpu_.bus_);
        CountLaunch(launch, context_);
        Finish(std::move(launch), gpu_.launchExecutors_, gpu_.log_.launches);
    }

    void DepthOperation(const FetchedCommand& command)
    {
        RequirePipeline(GpuPipeline::Graphics, "depth operation under the GPGPU pipeline");
        GpuDepthOperation operation{{.state = context_.state}, command.As<DepthHierarchyOpCommand>()};
        Finish(std::move(operation), gpu_.depthExecutors_, gpu_.log_.depthOperations);
    }

    void RequirePipeline(GpuPipeline pipeline, const char* fault) const
    {
        if (context_.state.Get<PipelineModeCommand>().Get<GpuPipeline>(PipelineModeCommand::Pipeline) != pipeline) {
            throw GpuFault(fault);
        }
    }

    // Hands the work to each executor in turn, and the log comes last because the work is moved
    // into it.
    template <class Work>
    void Finish(Work work, const std::vector<Executor<Work>>& executors, std::vector<Work>& log)
    {
        work.commandIndex = commandIndex_;
        for (const Executor<Work>& executor : executors) {
            executor(work, context_, gpu_.bus_);
        }
        if (gpu_.settings_.log) {
            log.push_back(std::move(work));
        }
    }

    Gpu& gpu_;
    GpuContext& context_;
    uint64_t current_ = 0;
    uint64_t next_;
    std::optional<uint64_t> returnAddress_;
    size_t commandIndex_ = 0;
    bool ended_ = false;
};

Gpu::Gpu(const GpuMemory& memory) : bus_(memory)
{
    // The simulator's own executors are registered here, before a user of the class can add
    // others.
    OnDraw(RunInternalDraw);
    OnLaunch(RunBuiltInShader);
    OnDepthOperation(RunDepthOperation);
}

void Gpu::Execute(GpuContext& context, uint64_t address)
{
    if (!settings_.execute) {
        return;
    }
    const StandInScope scope;
    const std::lock_guard lock(mutex_);
    RegisterFile& registers = context.registers;
    // Time does not run backwards between contexts: with the clock at 500 and the context at 120,
    // the submission starts at 500. After 30 commands that leave the register alone, the clock is
    // set to 530.
    registers.Write64(Register::Timestamp, std::max(clock_, registers.Read64(Register::Timestamp)));

    // Declared outside the try block, so that the handler can still ask for the address of the
    // faulting command.
    Submission submission(*this, context, address);
    try {
        submission.Run();
    } catch (const GpuFault& fault) {
        constexpr size_t ListedCommands = 20;
        // The listing comes from the log, so with logging turned off it lacks the commands of this
        // submission.
        Violation("GPU fault at " + Hex(submission.CurrentAddress()) + ": " + fault.what() + "\n" +
                  log_.Listing(ListedCommands));
    }
    clock_ = registers.Read64(Register::Timestamp);
}

} // namespace NUVRA::sim
