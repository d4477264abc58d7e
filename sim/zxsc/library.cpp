/*
 * Fills the driver's table of compiler entries and implements those for instances and system
 * routines. Both are backed by an Output, whose address serves as the handle, and each is given
 * back through the entry recorded at its creation. Inputs are noted in the probe, which can also
 * make creation or opening fail.
 */
#include "sim/common/violation.h"
#include "sim/zxsc/entry_frame.h"
#include "sim/zxsc/kernel_writer.h"

namespace NUVRA::sim::zxsc {
namespace {

uint8_t CreateInstance(const PlatformBlock* platform, const Zxsc::InstanceBlock* block,
                       const Zxsc::InstanceOptions* options, Zxsc::Object* object)
{
    Note([&](CompilerProbe& probe) {
        probe.instancePlatform = *platform;
        probe.instanceBlock = *block;
        probe.instanceOptions = *options;
    });
    // The inputs are noted before this, so a refused call still shows in the probe. The object is
    // left untouched.
    if (Probe() != nullptr && Probe()->refuseInstance) {
        return false;
    }
    object->instance = Zxsc::Instance{Output::Create(Zxsc::DestroyInstance::Index).Handle().value};
    return true;
}

void DestroyInstance(Zxsc::Object* object, uint32_t entry)
{
    // The instance has to go first: while its output is live, DropOrphans() finds an instance and
    // drops nothing.
    Output::Release(static_cast<uint64_t>(object->instance), entry);
    Output::DropOrphans();
}

void GetSystemRoutine(Zxsc::Instance, uint32_t kind, const SystemRoutineBinary** binary)
{
    if (kind != Zxsc::DebugSystemRoutine) {
        Violation("unknown kind of system routine");
        return;
    }
    const auto code = DataBytes(Probe() ? Probe()->systemRoutineSize : CompilerProbe::DefaultSystemRoutineSize);
    // The bytes are copied into the output because `code` ends with this call, while the driver
    // keeps the pointer until it releases the routine.
    Output& output = Output::Create(Zxsc::ReleaseSystemRoutine::Index);
    output.routine = {output.Keep(code).data, code.size()};
    *binary = &output.routine;
}

void ReleaseSystemRoutine(const SystemRoutineBinary* binary, uint32_t entry)
{
    // The routine is the first member of its output, so its address equals the handle. A null
    // pointer becomes zero, which is ignored.
    Output::Release(reinterpret_cast<uintptr_t>(binary), entry);
}

void Open(const Zxsc::OpenBlock& block)
{
    const StandInScope scope;
    Note([&](CompilerProbe& probe) { probe.openBlock = block; });
    // On another version the table is left as the caller passed it, but the block has already been
    // noted.
    if (block.version != Zxsc::Version || (Probe() != nullptr && Probe()->leaveTableEmpty)) {
        return;
    }
    Zxsc::Table& table = *block.table;
    SetCreating<Zxsc::CreateInstance, CreateInstance>(table);
    SetReleasing<Zxsc::DestroyInstance, DestroyInstance>(table);
    SetCreating<Zxsc::GetSystemRoutine, GetSystemRoutine>(table);
    SetReleasing<Zxsc::ReleaseSystemRoutine, ReleaseSystemRoutine>(table);
    FillRootLayoutEntries(table);
    FillShaderEntries(table);
    FillGraphicsKernelEntries(table);
    FillComputeKernelEntries(table);
}

} // namespace
} // namespace NUVRA::sim::zxsc

extern "C" void OpenCompiler12(NUVRA::Zxsc::OpenBlock* block)
{
    NUVRA::sim::zxsc::Open(*block);
}
