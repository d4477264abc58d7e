/*
 * Stands in for the OmniBridge compiler: Open fills a function table, through which a caller
 * creates an instance, compiles kernels, releases their outputs and closes the instance. The live
 * instances and kernels are held in shared sets under one mutex, which each entry takes first.
 * That lets a release or close check that its handle is still live, and lets tests count what
 * remains. The current probe records arguments before it decides an outcome, so refused and
 * throwing calls are logged as well.
 */
#include "sim/common/faults.h"
#include "sim/common/violation.h"
#include "sim/omnibridge/built_kernel.h"

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>

namespace NUVRA::sim {
namespace {

using omnibridge::BuiltKernel;
using Outcome = OmniBridgeProbe::Outcome;

// Guards the variables below, and through the pointer also the contents of the probe.
std::mutex mutex;
OmniBridgeProbe* probe;
std::set<OmniBridge::Instance> instances;
uint64_t lastInstance;
// Keyed by the handle, which is the kernel's address. The map owns the kernel, so erasing an entry
// frees the memory that its output records point to.
std::map<uint64_t, std::unique_ptr<BuiltKernel>> kernels;

/// Opens every entry.
struct EntryScope {
    StandInScope standIn;
    std::lock_guard<std::mutex> lock{mutex};
};

/// Whether a creating entry is to do its work. Each call is a fault point, and fails by throwing.
bool Proceed(Outcome OmniBridgeProbe::* choice)
{
    const Outcome outcome = probe != nullptr ? probe->*choice : Outcome::Succeed;
    // Strike comes first in the condition, so each call counts as a fault point whatever outcome
    // the probe asks for.
    if (Faults::Strike() || outcome == Outcome::Throw) {
        throw std::runtime_error("injected OmniBridge failure");
    }
    return outcome == Outcome::Succeed;
}

void CheckInstance(OmniBridge::Instance instance)
{
    if (!instances.contains(instance)) {
        Violation("OmniBridge has no instance " + Hex(static_cast<uint64_t>(instance)));
    }
}

uint32_t CreateInstance(const PlatformBlock* platform, const OmniBridge::InstanceBlock* block,
                        const OmniBridge::InstanceOptions* options, OmniBridge::Object* object)
{
    const EntryScope scope;
    if (probe != nullptr) {
        probe->instancePlatform = *platform;
        probe->instanceBlock = *block;
        probe->instanceOptions = *options;
    }
    if (!Proceed(&OmniBridgeProbe::instanceOutcome)) {
        return 1;
    }
    // Numbers start at 1 and are not reused, so an instance that was closed is never mistaken for
    // a newer one. When creation fails, the object is not written.
    object->instance = *instances.insert(OmniBridge::Instance{++lastInstance}).first;
    return 0;
}

void Compile(OmniBridge::Instance instance, const OmniBridge::CompileBlock* block, KernelArgumentLayout* layout,
             ComputeKernelOutput* output, OmniBridge::Status*)
{
    const EntryScope scope;
    CheckInstance(instance);
    // Copied by length, since the text need not end in a zero byte.
    const std::string program(reinterpret_cast<const char*>(block->program.data), block->program.count);
    const std::string options(block->options.data, block->options.count);
    if (probe != nullptr) {
        probe->compiles.push_back(
            {program, options, std::string(block->frontEndLine.data, block->frontEndLine.count), block->toolSupport});
    }
    // A refusal has no return value to show it: the output and layout simply stay as the caller
    // passed them.
    if (Proceed(&OmniBridgeProbe::compileOutcome)) {
        auto kernel = std::make_unique<BuiltKernel>(program, options, probe ? probe->kernel : OmniBridgeKernelTraits{});
        // Describe must run before the insertion, which takes its key from the output. Moving the
        // unique_ptr leaves the kernel at its address, so the pointers just written hold.
        kernel->Describe(*output, *layout);
        kernels.emplace(uint64_t{output->head.handle.value}, std::move(kernel));
    }
}

void ReleaseOutput(ComputeKernelOutput* output, const OmniBridge::Instance* instance, KernelArgumentLayout*,
                   OmniBridge::Status*)
{
    const EntryScope scope;
    CheckInstance(*instance);
    const uint64_t handle = output->head.handle.value;
    // A zero handle is accepted, as for an output that no compile filled in. Any other must be a
    // live kernel, so a second release is reported.
    if (handle != 0 && kernels.erase(handle) == 0) {
        Violation("OmniBridge has no kernel " + Hex(handle));
    }
    if (probe != nullptr) {
        ++probe->releases;
        // Thrown only after the kernel is gone and the release is counted, so the caller must not
        // retry.
        if (probe->throwAfterRelease) {
            throw std::runtime_error("injected OmniBridge failure");
        }
    }
}

void Close(OmniBridge::Object* object)
{
    const EntryScope scope;
    CheckInstance(object->instance);
    // Kernels are not tied to their instance and stay in the map. ReleaseOutput needs a live
    // instance, so outputs have to be released before this.
    instances.erase(object->instance);
    if (probe != nullptr) {
        ++probe->closes;
    }
}

void Open(const OmniBridge::OpenBlock& block)
{
    const EntryScope scope;
    if (probe != nullptr) {
        ++probe->opens;
        probe->openBlock = block;
    }
    // On a version mismatch the table is left untouched, which is the caller's only sign of it.
    // The attempt still counts as an open.
    if (block.version != OmniBridge::Version || (probe != nullptr && probe->leaveTableEmpty)) {
        return;
    }
    block.table->Set<OmniBridge::CreateInstance>(CreateInstance);
    block.table->Set<OmniBridge::Compile>(Compile);
    block.table->Set<OmniBridge::ReleaseOutput>(ReleaseOutput);
    block.table->Set<OmniBridge::Close>(Close);
}

} // namespace

size_t LiveOmniBridgeOutputs()
{
    const std::lock_guard lock(mutex);
    return instances.size() + kernels.size();
}

OmniBridgeProbe::OmniBridgeProbe()
{
    // The lock keeps a probe from appearing or vanishing in the middle of an entry.
    const std::lock_guard lock(mutex);
    probe = this;
}

OmniBridgeProbe::~OmniBridgeProbe()
{
    const std::lock_guard lock(mutex);
    probe = nullptr;
}

} // namespace NUVRA::sim

extern "C" void OpenCompilerDX_OCL(NUVRA::OmniBridge::OpenBlock* block)
{
    NUVRA::sim::Open(*block);
}
