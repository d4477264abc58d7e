#include "harness.h"

#include "metacommands/create_plan.h"
#include "metacommands/parameters.h"
#include "metacommands/refusal.h"
#include "sim/opencl/opencl_kernel.h"
#include "sim/runtime/adapter.h"

#include <gmock/gmock.h>

#include <cmath>

namespace NUVRA {
namespace {

constexpr std::byte Untouched{0xFF};
constexpr size_t GuardSize = 4096;

bool IsUntouched(ByteSpan bytes)
{
    return std::ranges::all_of(bytes, [](std::byte byte) { return byte == Untouched; });
}

/// The value is a normal half, or 0.
uint16_t ToHalf(double value)
{
    int exponent = 0;
    const double fraction = std::frexp(std::abs(value), &exponent);
    const int magnitude = value == 0 ? 0 : ((exponent + 13) << 10) + static_cast<int>(std::lround(fraction * 2048));
    return static_cast<uint16_t>(magnitude | (value < 0) << 15);
}

double FromHalf(uint16_t bits)
{
    const int exponent = bits >> 10 & 31;
    const int fraction = bits & 1023;
    const double magnitude = exponent == 31  ? NAN
                             : exponent == 0 ? std::ldexp(fraction, -24)
                                             : std::ldexp(fraction + 1024, exponent - 25);
    return bits >> 15 ? -magnitude : magnitude;
}

std::span<std::byte> ElementAt(std::span<std::byte> memory, const MetaCommandTensorDesc& tensor, auto... position)
{
    const size_t size = tensor.dataType == Float16 ? 2 : 4;
    const size_t offset = OffsetOf(tensor, position...) * size;
    if (offset + size > memory.size()) {
        throw std::out_of_range("The required size is too small for the tensor");
    }
    return memory.subspan(offset, size);
}

std::vector<std::string> BufferNames(MetaCommandKind kind, MetaCommandStage stage)
{
    std::vector<std::string> names;
    for (const MetaCommandParameterDescription& parameter : ParametersOf(kind, stage)) {
        const std::wstring_view name = parameter.name;
        names.emplace_back(name.begin(), name.begin() + name.rfind(L"Resource"));
    }
    return names;
}

size_t IndexOf(const std::vector<std::string>& names, const std::string& name)
{
    const auto found = std::ranges::find(names, name);
    if (found == names.end()) {
        throw std::out_of_range("No parameter is called " + name);
    }
    return found - names.begin();
}

struct GuardedBuffer {
    uint64_t size;
    std::vector<std::byte> storage; ///< Made on first use.

    std::span<std::byte> Memory()
    {
        storage.resize(size + 2 * GuardSize, Untouched);
        return std::span(storage).subspan(GuardSize, size);
    }

    bool GuardsAreIntact() const
    {
        return storage.empty() ||
               (IsUntouched(std::span(storage).first(GuardSize)) && IsUntouched(std::span(storage).last(GuardSize)));
    }
};

} // namespace

/// Stands where the device, the command list and the GPU would. A buffer's handle is its index plus 1.
struct TestMetaCommand::State final : LaunchSink {
    void BeginLaunches() override { EXPECT_FALSE(std::exchange(begun, true)); }
    void SetComputeRootSignature(void*) override { ADD_FAILURE(); }

    void Launch(const KernelLaunch& launch) override
    {
        EXPECT_TRUE(begun);
        const PlannedKernel& kernel = plan->Kernels()[launch.kernel];
        SeenLaunch seen{.entry = std::string(Required(kernel.source).entry),
                        .options = kernel.options,
                        .groups = launch.groups,
                        .synced = launch.syncBeforeLaunch};
        std::vector<uint32_t> arguments;
        for (const uint32_t handle : launch.bindings.Values()) {
            seen.buffers.push_back(handle != 0 ? names.at(handle - 1) : "");
            arguments.push_back(handle);
        }
        for (size_t offset = 0; offset < launch.scalars.size(); offset += sizeof(uint32_t)) {
            seen.scalars.push_back(arguments.emplace_back(Load<uint32_t>(&launch.scalars[offset])));
        }
        launches.push_back(seen);
        if (running) {
            Run(kernel, arguments, launch.groups);
        }
    }

    void Run(const PlannedKernel& planned, std::span<const uint32_t> arguments, LaunchSize groups)
    {
        const auto& kernel = sim::OpenClKernel::Get(planned.source->text, planned.options);
        EXPECT_EQ(kernel.Name(), planned.source->entry);
        const auto resolve = [this](uint32_t handle) { return buffers.at(handle - 1).Memory(); };
        kernel.Run(arguments, resolve, {groups.x, groups.y, groups.z});
        for (size_t i = 0; i < buffers.size(); ++i) {
            EXPECT_TRUE(buffers[i].GuardsAreIntact()) << kernel.Name() << " wrote outside " << names[i];
        }
    }

    std::vector<SeenLaunch> Record(MetaCommandStage stage, bool run, size_t sizeLimit = SIZE_MAX)
    {
        std::vector<uint64_t> handles;
        for (const std::string& name : BufferNames(kind, stage)) {
            const size_t index = IndexOf(names, name);
            handles.push_back(buffers[index].size != 0 ? index + 1 : 0);
        }
        ByteSpan parameters = std::as_bytes(std::span(handles));
        parameters = parameters.first(std::min(parameters.size(), sizeLimit));
        begun = false;
        running = run;
        launches.clear();
        stage == MetaCommandStage::Execution ? plan->Execute(parameters, *this) : plan->Initialize(parameters, *this);
        return launches;
    }

    std::span<std::byte> Memory(const std::string& name) { return buffers[IndexOf(names, name)].Memory(); }

    MetaCommandKind kind;
    std::unique_ptr<MetaCommandPlan> plan;
    std::vector<std::string> names;
    std::vector<GuardedBuffer> buffers;
    std::vector<SeenLaunch> launches;
    uint32_t nextSeed = 1;
    bool begun = false;
    bool running = false;
};

AdapterRecord MlAdapter(uint32_t product, int32_t generation)
{
    AdapterRecord adapter = sim::DefaultAdapterRecord();
    adapter.Set(AdapterValue::Platform, {.product = product, .coreGeneration = generation});
    adapter.Set(AdapterValue::TensorPlacement, 0x1122334455667788);
    adapter.Set(AdapterValue::LocalMemorySize, 65536);
    adapter.Set(AdapterValue::HardwareUnitCount, 96).Set(AdapterValue::HardwareThreadCount, 672);
    adapter.Set(AdapterValue::SubsliceCount, 6);
    return adapter;
}

void PrintTo(const LaunchSize& size, std::ostream* stream)
{
    *stream << '(' << size.x << ", " << size.y << ", " << size.z << ')';
}

TestMetaCommand::TestMetaCommand(const Guid& id, ByteSpan desc, const AdapterRecord& adapter)
    : state_(std::make_unique<State>())
{
    state_->kind = KindFromGuid(id);
    try {
        state_->plan = CreateMetaCommandPlan(state_->kind, desc, adapter);
    } catch (const Refusal& refusal) {
        throw std::runtime_error(refusal.Text());
    }
    state_->names = BufferNames(state_->kind, MetaCommandStage::Execution);
    for (const std::string& name : state_->names) {
        state_->buffers.push_back({RequiredSize(MetaCommandStage::Execution, name)});
    }
}

TestMetaCommand::~TestMetaCommand() = default;

uint64_t TestMetaCommand::RequiredSize(MetaCommandStage stage, const std::string& buffer) const
{
    const uint32_t index = Low32(IndexOf(BufferNames(state_->kind, stage), buffer));
    return AlignUp(state_->plan->GetRequiredParameterInfo(stage, index).value(), 4);
}

void TestMetaCommand::Upload(const std::string& buffer, const MetaCommandTensorDesc& tensor, const Values& values)
{
    const std::span<std::byte> memory = state_->Memory(buffer);
    ForEachElement(tensor.size, [&](auto... at) {
        std::byte* element = ElementAt(memory, tensor, at...).data();
        tensor.dataType == Float16 ? Store(element, ToHalf(values(at...)))
                                   : Store(element, static_cast<float>(values(at...)));
    });
}

Values TestMetaCommand::UploadRandom(const std::string& buffer, const MetaCommandTensorDesc& tensor)
{
    const Values values = Values::Random(tensor, state_->nextSeed++);
    Upload(buffer, tensor, values);
    return values;
}

void TestMetaCommand::Discard(const std::string& buffer)
{
    std::ranges::fill(state_->Memory(buffer), Untouched);
}

Values TestMetaCommand::Download(const std::string& buffer, const MetaCommandTensorDesc& tensor) const
{
    const std::span<std::byte> memory = state_->Memory(buffer);
    std::vector<std::byte> rest(memory.begin(), memory.end());
    Values values(tensor.size);
    ForEachElement(tensor.size, [&](auto... at) {
        const std::span<std::byte> element = ElementAt(rest, tensor, at...);
        values(at...) =
            tensor.dataType == Float16 ? FromHalf(Load<uint16_t>(element.data())) : Load<float>(element.data());
        std::ranges::fill(element, Untouched);
    });
    EXPECT_TRUE(IsUntouched(rest)) << "A gap in " << buffer << " was written";
    return values;
}

std::vector<SeenLaunch> TestMetaCommand::Initialize()
{
    return state_->Record(MetaCommandStage::Initialization, true);
}

std::vector<SeenLaunch> TestMetaCommand::Execute()
{
    return state_->Record(MetaCommandStage::Execution, true);
}

std::vector<SeenLaunch> TestMetaCommand::Record(MetaCommandStage stage)
{
    return state_->Record(stage, false);
}

HRESULT TestMetaCommand::RecordTruncated(MetaCommandStage stage, size_t size, std::vector<SeenLaunch>& launches)
{
    HRESULT code = S_OK;
    try {
        state_->Record(stage, false, size);
    } catch (const Exception& failure) {
        code = failure.Code();
    }
    launches = state_->launches;
    return code;
}

Verdict TryCreate(const Guid& id, ByteSpan desc, const AdapterRecord& adapter)
{
    try {
        CreateMetaCommandPlan(KindFromGuid(id), desc, adapter);
        return {S_OK};
    } catch (const Refusal& refusal) {
        return {refusal.Code(), refusal.Text()};
    } catch (const Exception& failure) {
        return {failure.Code()};
    }
}

void ExpectVerdict(const Verdict& verdict, HRESULT code, const char* text)
{
    EXPECT_EQ(verdict.code, code) << "expected \"" << text << "\", got \"" << verdict.text << '"';
    EXPECT_THAT(verdict.text, testing::HasSubstr(text));
}

} // namespace NUVRA
