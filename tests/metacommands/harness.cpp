#include "harness.h"

#include "hw/sync_commands.h"
#include "metacommands/create_plan.h"
#include "metacommands/parameters.h"
#include "metacommands/refusal.h"
#include "sim/opencl/opencl_launch.h"
#include "sim/runtime/descriptor_heap.h"
#include "sim/runtime/metacommand.h"
#include "sim/runtime/views.h"
#include "tests/support/test_queue.h"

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

/// A buffer whose view leaves out a guard at either end. Its memory is filled on first use.
class GuardedBuffer {
public:
    GuardedBuffer(const sim::Device& device, uint64_t size)
        : size_(size), resource_(sim::Buffer(device, size + 2 * GuardSize))
    {}

    bool Empty() const { return size_ == 0; }

    UnorderedAccessViewArgs View() const
    {
        UnorderedAccessViewArgs view = sim::RawBufferUav(resource_);
        view.buffer.firstElement = GuardSize / sizeof(uint32_t);
        view.buffer.elementCount = Low32(size_ / sizeof(uint32_t));
        return view;
    }

    /// A view of the first `bytes` bytes only, whose size counts bytes.
    UnorderedAccessViewArgs View(uint64_t bytes) const
    {
        UnorderedAccessViewArgs view = sim::RawBufferUav(resource_);
        view.format = DxgiFormat::R8_UINT;
        view.buffer.flags = {};
        view.buffer.firstElement = GuardSize;
        view.buffer.elementCount = Low32(bytes);
        return view;
    }

    std::span<std::byte> Memory()
    {
        if (storage_.empty()) {
            storage_ = {resource_.Map(), size_ + 2 * GuardSize};
            std::memset(storage_.data(), std::to_integer<int>(Untouched), storage_.size());
        }
        return storage_.subspan(GuardSize, size_);
    }

    bool GuardsAreIntact() const
    {
        return IsUntouched(storage_.first(GuardSize)) && IsUntouched(storage_.last(GuardSize));
    }

private:
    uint64_t size_;
    sim::Resource resource_;
    std::span<std::byte> storage_;
};

/// A launch's data does not say how many of its words are buffers and scalars; only compiling the kernel would.
/// A second plan, which is shown the same calls as the driver's, tells that and the kernel's name.
class SignatureOracle final : LaunchSink {
public:
    struct Signature {
        const KernelSource* source;
        size_t buffers;
        size_t scalars;
    };

    explicit SignatureOracle(std::unique_ptr<MetaCommandPlan> plan) : plan_(std::move(plan)) {}

    std::vector<Signature> Record(MetaCommandStage stage, ByteSpan parameters)
    {
        ThrownBy([&] {
            stage == MetaCommandStage::Execution ? plan_->Execute(parameters, *this)
                                                 : plan_->Initialize(parameters, *this);
        });
        return std::exchange(signatures_, {});
    }

private:
    void BeginLaunches() override {}
    void SetComputeRootSignature(void*) override {}
    void Launch(const KernelLaunch& launch) override
    {
        signatures_.push_back({plan_->Kernels()[launch.kernel].source, launch.bindings.Values().size(),
                               launch.scalars.size() / sizeof(uint32_t)});
    }

    std::unique_ptr<MetaCommandPlan> plan_;
    std::vector<Signature> signatures_;
};

std::unique_ptr<MetaCommandPlan> PlanOrExplain(MetaCommandKind kind, ByteSpan desc, const AdapterRecord& adapter)
{
    try {
        return CreateMetaCommandPlan(kind, desc, adapter);
    } catch (const Refusal& refusal) {
        throw std::runtime_error(refusal.Text());
    }
}

/// Whether the GPU waited for earlier writes between the launch before this one and this one.
bool FollowsBarrier(const sim::ExecutionLog& log, const sim::GpuLaunch& launch)
{
    constexpr uint32_t Barrier = 0x00100420;
    for (size_t i = launch.commandIndex; i-- != 0 && !log.commands[i].Is<ComputeLaunchCommand>();) {
        if (log.commands[i].Is<PipelineSyncCommand>() && log.commands[i].dwords[1] == Barrier) {
            return true;
        }
    }
    return false;
}

} // namespace

/// Names, buffers and descriptors are all in the order of the execution parameters.
struct TestMetaCommand::State : TestQueue {
    State(const Guid& id, ByteSpan desc, const AdapterRecord& record)
        : TestQueue(record), kind(KindFromGuid(id)), oracle(PlanOrExplain(kind, desc, record)),
          metaCommand(device, id, desc)
    {
        for (uint32_t i = 0; i < names.size(); ++i) {
            const GuardedBuffer& buffer =
                buffers.emplace_back(device, metaCommand.RequiredSize(MetaCommandStage::Execution, i));
            heap.Write(i, buffer.View());
        }
        gpu.OnLaunch([this](const sim::GpuLaunch& launch, sim::GpuContext& context, const sim::GpuBus& bus) {
            if (running) {
                RunBetweenGuards(launch, context, bus);
            }
        });
    }

    void RunBetweenGuards(const sim::GpuLaunch& launch, sim::GpuContext& context, const sim::GpuBus& bus)
    {
        std::ranges::for_each(buffers, &GuardedBuffer::Memory);
        sim::RunOpenClLaunch(launch, context, bus);
        for (size_t i = 0; i < buffers.size(); ++i) {
            EXPECT_TRUE(buffers[i].GuardsAreIntact()) << "A kernel wrote outside " << names[i];
        }
    }

    std::vector<GpuDescriptorHandle> Handles(MetaCommandStage stage) const
    {
        std::vector<GpuDescriptorHandle> handles;
        for (const std::string& name : BufferNames(kind, stage)) {
            const uint32_t index = Low32(IndexOf(names, name));
            handles.push_back(buffers[index].Empty() ? 0 : heap.Gpu(index));
        }
        return handles;
    }

    SeenLaunch See(const sim::GpuLaunch& launch, const SignatureOracle::Signature& signature) const
    {
        const sim::OpenClLaunch decoded = sim::OpenClLaunch::Decode(launch, gpu.Bus()).value();
        EXPECT_TRUE(decoded.source == signature.source->text) << "This is not " << signature.source->entry;
        SeenLaunch seen{.entry = std::string(signature.source->entry),
                        .options = decoded.options,
                        .groups = {launch.groups[0], launch.groups[1], launch.groups[2]},
                        .synced = FollowsBarrier(executed, launch)};
        for (size_t i = 0; i < signature.buffers; ++i) {
            const uint32_t offset = sim::DescriptorOffsetOf(decoded.arguments.at(i));
            seen.buffers.push_back(offset != 0 ? names.at((offset - Low32(heap.Gpu())) / sizeof(SurfaceState)) : "");
        }
        for (size_t i = 0; i < signature.scalars; ++i) {
            seen.scalars.push_back(decoded.arguments.at(signature.buffers + i));
        }
        return seen;
    }

    /// Leaves what the GPU saw in `launches`, and returns the code that the driver reported.
    HRESULT Submit(MetaCommandStage stage, bool run, std::vector<SeenLaunch>& launches, size_t sizeLimit = SIZE_MAX)
    {
        const std::vector<GpuDescriptorHandle> handles = Handles(stage);
        ByteSpan parameters = std::as_bytes(std::span(handles));
        parameters = parameters.first(std::min(parameters.size(), sizeLimit));

        HRESULT code = S_OK;
        running = run;
        Run([&](sim::CommandList& list) {
            list.SetDescriptorHeaps({heap});
            auto* const entry = stage == MetaCommandStage::Execution ? list.Entry<ListSlot::ExecuteMetaCommand>()
                                                                     : list.Entry<ListSlot::InitializeMetaCommand>();
            code = sim::TryDriver(entry, list.Get(), metaCommand.Get(), parameters.data(), parameters.size());
        });

        launches.clear();
        if (code != S_OK) {
            EXPECT_TRUE(executed.launches.empty()) << "A refused call launched kernels";
            return code;
        }
        const auto signatures = oracle.Record(stage, parameters);
        EXPECT_EQ(executed.launches.size(), signatures.size());
        for (const sim::GpuLaunch& launch : executed.launches) {
            launches.push_back(See(launch, signatures.at(launches.size())));
        }
        return code;
    }

    std::vector<SeenLaunch> Submit(MetaCommandStage stage, bool run)
    {
        std::vector<SeenLaunch> launches;
        sim::Check(Submit(stage, run, launches));
        return launches;
    }

    std::span<std::byte> Memory(const std::string& name) { return buffers[IndexOf(names, name)].Memory(); }

    const MetaCommandKind kind;
    SignatureOracle oracle;
    const sim::MetaCommand metaCommand;
    const std::vector<std::string> names = BufferNames(kind, MetaCommandStage::Execution);
    const sim::DescriptorHeap heap{device, DescriptorHeapType::CbvSrvUav, Low32(names.size()), sim::ShaderVisible};
    std::vector<GuardedBuffer> buffers;
    uint32_t nextSeed = 1;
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
    : state_(std::make_unique<State>(id, desc, adapter))
{}

TestMetaCommand::~TestMetaCommand() = default;

uint64_t TestMetaCommand::RequiredSize(MetaCommandStage stage, const std::string& buffer) const
{
    const uint32_t index = Low32(IndexOf(BufferNames(state_->kind, stage), buffer));
    return state_->metaCommand.RequiredSize(stage, index);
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
    return state_->Submit(MetaCommandStage::Initialization, true);
}

std::vector<SeenLaunch> TestMetaCommand::Execute()
{
    return state_->Submit(MetaCommandStage::Execution, true);
}

std::vector<SeenLaunch> TestMetaCommand::Record(MetaCommandStage stage)
{
    return state_->Submit(stage, false);
}

HRESULT TestMetaCommand::RecordTruncated(MetaCommandStage stage, size_t size, std::vector<SeenLaunch>& launches)
{
    return state_->Submit(stage, false, launches, size);
}

HRESULT TestMetaCommand::RecordWithView(MetaCommandStage stage, const std::string& buffer, uint64_t bytes)
{
    const uint32_t index = Low32(IndexOf(state_->names, buffer));
    state_->heap.Write(index, state_->buffers[index].View(bytes));
    std::vector<SeenLaunch> launches;
    const HRESULT code = state_->Submit(stage, false, launches);
    state_->heap.Write(index, state_->buffers[index].View());
    EXPECT_EQ(launches.empty(), code != S_OK);
    return code;
}

void TestMetaCommand::ExpectInitialCopies(std::initializer_list<PersistentCopy> copies)
{
    const std::vector<SeenLaunch> launches = Record(MetaCommandStage::Initialization);
    ASSERT_EQ(launches.size(), copies.size());
    for (size_t i = 0; i < launches.size(); ++i) {
        const PersistentCopy& copy = copies.begin()[i];
        SCOPED_TRACE(copy.source);
        EXPECT_EQ(launches[i].entry, "copy");
        EXPECT_THAT(launches[i].buffers, testing::ElementsAre(copy.source, "Persistent"));
        EXPECT_THAT(launches[i].scalars, testing::ElementsAre(copy.elements, 0, copy.offset));
    }

    std::vector<SeenLaunch> none;
    EXPECT_EQ(RecordTruncated(MetaCommandStage::Initialization, 0, none), S_OK);
    EXPECT_TRUE(none.empty());
}

Verdict TryCreate(const Guid& id, ByteSpan desc, const AdapterRecord& adapter)
{
    const TestDevice test(adapter);
    Verdict verdict{sim::ResultOf([&] { sim::MetaCommand(test.device, id, desc); })};

    // The entry keeps the reason to itself.
    ThrownBy([&] {
        try {
            CreateMetaCommandPlan(KindFromGuid(id), desc, adapter);
        } catch (const Refusal& refusal) {
            verdict.text = refusal.Text();
        }
    });
    return verdict;
}

void ExpectVerdict(const Verdict& verdict, HRESULT code, const char* text)
{
    EXPECT_EQ(verdict.code, code) << "expected \"" << text << "\", got \"" << verdict.text << '"';
    EXPECT_THAT(verdict.text, testing::HasSubstr(text));
}

} // namespace NUVRA
