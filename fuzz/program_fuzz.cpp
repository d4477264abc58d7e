// Reads the input as a program of calls that the runtime would let through, and runs it on one device: it makes and
// destroys resources, views and pipelines, records lists that mix state, draws, dispatches, copies, clears, resolves,
// barriers, queries and bundles, and submits them on queues of each kind. Every call must succeed, the GPU must
// meet no fault, every list must run to its end, and the device must leave nothing behind. A few operations check
// their effect as well. The kind of a program adds to that: several threads at once, the GPU held across
// submissions of several queues, block-compressed and planar formats, predicated work, callbacks that fail, or
// hostile arguments with buffers between guard bytes.

#include "fuzz/fuzz_device.h"
#include "fuzz/guarded_heaps.h"
#include "fuzz/hostile_values.h"
#include "sim/common/faults.h"
#include "sim/runtime/command_list.h"
#include "sim/runtime/command_queue.h"
#include "sim/runtime/command_signature.h"
#include "sim/runtime/copies.h"
#include "sim/runtime/descriptor_heap.h"
#include "sim/runtime/extension.h"
#include "sim/runtime/gpu_scheduler.h"
#include "sim/runtime/metacommand.h"
#include "sim/runtime/pipeline.h"
#include "sim/runtime/residency.h"
#include "sim/runtime/resource.h"
#include "sim/runtime/root_signature.h"
#include "sim/runtime/views.h"

#include <velna/ddi_barriers.h>
#include <velna/ddi_clears.h>
#include <velna/ddi_optional_tables.h>
#include <velna/ddi_queries.h>
#include <velna/ddi_residency.h>
#include <velna/ddi_tiles.h>
#include <velna/extension.h>
#include <velna/metacommand_descs.h>

#include <atomic>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

using namespace NUVRA;

namespace {

using DeviceSlot::CalcPrivateQueryHeapSize;
using DeviceSlot::CopyDescriptorsSimple;
using DeviceSlot::CreateQueryHeap;
using DeviceSlot::DestroyQueryHeap;
using Type = IndirectArgumentType;
using fuzz::Entry;

constexpr uint64_t Tile = 65536;
constexpr size_t CallLimit = 3000;

/// What all inputs of the run did, told now and then and at the end.
struct Totals {
    std::atomic<uint64_t> programs;
    std::atomic<uint64_t> calls;
    std::atomic<uint64_t> submissions;
    std::atomic<uint64_t> heldSubmissions; ///< Made while the GPU was held.
    std::atomic<uint64_t> queueWaits;      ///< Of one queue for another.
    std::atomic<uint64_t> threadPrograms;  ///< Of programs that ran beside others.
    std::atomic<uint64_t> faults;          ///< Fault points made to fail.

    void Tell() const
    {
        const auto n = [](const std::atomic<uint64_t>& count) { return static_cast<unsigned long long>(count.load()); };
        std::fprintf(stderr,
                     "program fuzz: %llu programs, %llu calls, %llu submissions (%llu while the GPU was held, %llu "
                     "waits between queues), %llu programs beside others, %llu injected failures\n",
                     n(programs), n(calls), n(submissions), n(heldSubmissions), n(queueWaits), n(threadPrograms),
                     n(faults));
        fuzz::HostileValues::Tell();
    }

    ~Totals()
    {
        if (programs != 0) {
            Tell();
        }
    }
};
Totals totals;

[[noreturn]] void Fail(const char* what, uint64_t a = 0, uint64_t b = 0)
{
    std::fprintf(stderr, "program fuzz: %s (%llu, %llu)\n", what, static_cast<unsigned long long>(a),
                 static_cast<unsigned long long>(b));
    std::abort();
}

void Expect(bool holds, const char* what, uint64_t a = 0, uint64_t b = 0)
{
    if (!holds) {
        Fail(what, a, b);
    }
}

/// What sets one kind of program apart. The first byte of an input chooses the kind, with the adapter and the
/// interface version; inputs whose first byte is below 36 are plain programs.
struct ProgramKind {
    const char* name;
    /// Programs that run at once, each with the input's share and its own objects, lists and allocators, on one
    /// device and its queues. The runtime lets one call at a time onto a queue.
    uint32_t threads = 1;
    /// The GPU is now and then held across submissions on several queues, which wait for each other's signals.
    bool overlapping = false;
    /// Block-compressed and planar formats join those of the textures that are only sampled and copied.
    bool rareFormats = false;
    /// Each piece of work in a direct or compute list may come under a predicate of either outcome.
    bool predicatedWork = false;
    /// The runtime's callbacks fail now and then. The driver may then refuse the call, and must lose nothing else.
    bool failures = false;
    /// Arguments are now and then hostile, and buffers lie between guard bytes in heaps that they share. A call that
    /// carried a hostile value may be refused; the GPU must not touch a guard byte.
    bool hostile = false;
    /// The most commands in one list.
    uint32_t listLength = 24;
};
constexpr ProgramKind ProgramKinds[] = {
    {.name = "plain"},
    {.name = "threads", .threads = 4},
    {.name = "overlapping", .overlapping = true},
    {.name = "formats", .rareFormats = true},
    {.name = "predication", .predicatedWork = true, .listLength = 96},
    {.name = "failures", .failures = true},
    {.name = "hostile", .hostile = true},
};
constexpr uint32_t PlainChoices = 36;

/// VELNA_PROGRAM_KIND may name one kind for every input, as a run under the thread sanitizer does.
const ProgramKind& KindOf(uint8_t choice)
{
    static const ProgramKind* const only = [] {
        const char* name = std::getenv("VELNA_PROGRAM_KIND");
        for (const ProgramKind& kind : ProgramKinds) {
            if (name != nullptr && std::strcmp(name, kind.name) == 0) {
                return &kind;
            }
        }
        if (name != nullptr) {
            Fail("VELNA_PROGRAM_KIND names no kind of program");
        }
        return static_cast<const ProgramKind*>(nullptr);
    }();
    return only != nullptr ? *only : ProgramKinds[choice / PlainChoices % std::size(ProgramKinds)];
}

/// The queues of a device, one of each engine kind, shared by the programs that run on it. The runtime lets one
/// call at a time onto a queue; each has a fence of the application's, which the driver never sees.
class Queues {
public:
    explicit Queues(const sim::Device& device) : device_(device) {}
    Queues(const Queues&) = delete;
    Queues& operator=(const Queues&) = delete;

    ~Queues()
    {
        for (const auto& [kind, queue] : queues_) {
            if (queue.fence != 0) {
                device_.runtime.fences.erase(queue.fence);
            }
        }
    }

    /// Runs `call` with the queue of `kind`, made when it is first asked for; true when it was made now.
    template <class Call>
    bool With(EngineKind kind, Call call)
    {
        Queue& queue = Find(kind);
        const std::lock_guard lock(queue.mutex);
        const bool made = !queue.queue;
        if (made) {
            queue.queue = std::make_unique<sim::CommandQueue>(device_, sim::QueueOptions{.engineKind = kind});
        }
        call(*queue.queue);
        return made;
    }

    /// The application's fence of a queue and the last value that it was told to signal. Only a program that runs
    /// alone uses them.
    struct Fence {
        KernelHandle handle;
        uint64_t& value;
    };
    Fence FenceOf(EngineKind kind)
    {
        Queue& queue = Find(kind);
        if (queue.fence == 0) {
            queue.fence = device_.runtime.NewHandle();
            device_.runtime.fences[queue.fence] = {};
        }
        return {queue.fence, queue.fenceValue};
    }

    /// Null until the queue is made, and for a queue without a context.
    KernelContextHandle ContextOf(EngineKind kind)
    {
        Queue& queue = Find(kind);
        return queue.queue ? queue.queue->KernelContext() : nullptr;
    }

    /// Each queue's fence has reached the value it was to signal.
    bool AllSignalled()
    {
        const std::lock_guard lock(mutex_);
        for (const auto& [kind, queue] : queues_) {
            if (queue.fence != 0 && device_.runtime.fences.at(queue.fence).value != queue.fenceValue) {
                return false;
            }
        }
        return true;
    }

private:
    struct Queue {
        std::mutex mutex;
        std::unique_ptr<sim::CommandQueue> queue;
        KernelHandle fence = 0;
        uint64_t fenceValue = 0;
    };

    Queue& Find(EngineKind kind)
    {
        const std::lock_guard lock(mutex_);
        return queues_[kind];
    }

    const sim::Device& device_;
    std::mutex mutex_;
    std::map<EngineKind, Queue> queues_;
};

/// Colour formats that can be rendered to, and whether they can take unordered access as well.
struct ColorFormat {
    DxgiFormat format;
    uint32_t bytes;
    bool unordered;
};
constexpr ColorFormat ColorFormats[] = {
    {DxgiFormat::R8G8B8A8_UNORM, 4, true},
    {DxgiFormat::B8G8R8A8_UNORM, 4, false},
    {DxgiFormat::R16G16B16A16_FLOAT, 8, true},
    {DxgiFormat::R32_FLOAT, 4, true},
    {DxgiFormat::R32G32B32A32_FLOAT, 16, true},
    {DxgiFormat::R10G10B10A2_UNORM, 4, false},
    {DxgiFormat::R8_UNORM, 1, true},
    {DxgiFormat::R16G16_FLOAT, 4, true},
    {DxgiFormat::R8G8_UNORM, 2, true},
};
constexpr DxgiFormat DepthFormats[] = {DxgiFormat::D32_FLOAT, DxgiFormat::D24_UNORM_S8_UINT, DxgiFormat::D16_UNORM};

/// Formats of textures that are only sampled and copied, whose elements are blocks of texels or whose planes differ.
/// A plane's copy format, its element's bytes and its side in texels of the first plane.
struct Plane {
    DxgiFormat copyFormat;
    uint32_t bytes;
    uint32_t subsampling;
};
struct RareFormat {
    DxgiFormat format;
    uint32_t block; ///< The side of an element in texels.
    std::array<Plane, 2> planes;
    uint32_t planeCount = 1;
};
constexpr RareFormat RareFormats[] = {
    {DxgiFormat::BC1_UNORM, 4, {{{DxgiFormat::BC1_UNORM, 8, 1}}}},
    {DxgiFormat::BC3_UNORM, 4, {{{DxgiFormat::BC3_UNORM, 16, 1}}}},
    {DxgiFormat::BC5_UNORM, 4, {{{DxgiFormat::BC5_UNORM, 16, 1}}}},
    {DxgiFormat::BC7_UNORM, 4, {{{DxgiFormat::BC7_UNORM, 16, 1}}}},
    {DxgiFormat::NV12, 1, {{{DxgiFormat::R8_TYPELESS, 1, 1}, {DxgiFormat::R8G8_TYPELESS, 2, 2}}}, 2},
    {DxgiFormat::P010, 1, {{{DxgiFormat::R16_TYPELESS, 2, 1}, {DxgiFormat::R16G16_TYPELESS, 4, 2}}}, 2},
};
constexpr uint64_t BufferSizes[] = {256, 4096, 3 * 4096 + 12, Tile, 2 * Tile + 256};
constexpr uint32_t Sides[] = {1, 7, 16, 64, 128, 200};

enum class Use { Color, Depth, Plain };

struct Texture {
    sim::Resource resource;
    sim::TextureDesc desc;
    Use use;
    uint32_t bytes;                   ///< Of an element; 0 for a depth format.
    const RareFormat* rare = nullptr; ///< Of a texture that is only sampled and copied.
    float clearDepth = 0;             ///< Of a depth texture.

    /// Elements are blocks, or the planes differ.
    bool Rare() const { return rare != nullptr; }
};

struct Buffer {
    sim::Resource resource;
    uint64_t size;
};

using fuzz::Packed;

/// A small machine-learning layer with a buffer for each of its parameters that needs one. Its parameters are the
/// inputs, then the output, then the persistent and the temporary resource; initialisation takes all but the output.
struct Layer {
    Layer(const sim::Device& device, uint8_t kind)
        : metaCommand(Make(device, kind)), parameters(kind % 2 == 0 ? 4 : 6), output(kind % 2 == 0 ? 1 : 3)
    {
        for (uint32_t parameter = 0; parameter < parameters; ++parameter) {
            const uint64_t size = metaCommand.RequiredSize(MetaCommandStage::Execution, parameter);
            buffers.push_back(size == 0 ? std::nullopt : std::optional(sim::Buffer(device, size)));
        }
    }

    static sim::MetaCommand Make(const sim::Device& device, uint8_t kind)
    {
        if (kind % 2 == 0) {
            const uint64_t channels = 1 + kind / 2 % 4;
            return sim::MetaCommand::From(
                device, MetaCommandId::Pooling,
                PoolingDesc{Packed({1, channels, 8, 8}),
                            Packed({1, channels, 4, 4}),
                            {PoolingFunction::Maximum, TensorDataType::Float32, {{2, 2}, {2, 2}, {}, {}, 2}}});
        }
        const uint64_t side = 1 + kind / 2 % 8;
        const MetaCommandTensorDesc matrix = Packed({1, 1, side, side});
        return sim::MetaCommand::From(
            device, MetaCommandId::Gemm,
            GemmDesc{matrix,
                     matrix,
                     {{}, 1},
                     matrix,
                     {TensorDataType::Float32, {}, {}, 1, 0, {ActivationFunction::None, {}, 1}}});
    }

    sim::MetaCommand metaCommand;
    uint32_t parameters;
    uint32_t output;
    std::vector<std::optional<sim::Resource>> buffers;
};

/// Descriptors are handed out in turn, so that no list overwrites those of a list before it that has not run.
class Descriptors {
public:
    Descriptors(const sim::Device& device, DescriptorHeapType type, uint32_t count,
                Flags<DescriptorHeapFlag> flags = DescriptorHeapFlag::CpuVisible)
        : heap(device, type, count, flags), count_(count)
    {}

    uint32_t Next() { return next_++ % count_; }

    sim::DescriptorHeap heap;

private:
    uint32_t count_;
    uint32_t next_ = 0;
};

class Program {
public:
    /// Programs that run beside each other have numbers of their own.
    Program(const sim::Device& device, fuzz::Input input, const ProgramKind& kind, Queues& queues, uint32_t number = 0)
        : device_(device), input_(input), kind_(kind), queues_(queues), number_(number)
    {}

    void Run()
    {
        while (!input_.empty() && calls_ < CallLimit) {
            Step(Take());
        }
        ReleaseGpu();
        totals.calls += calls_;
    }

private:
    /// One thing that a program does. The GPU is let go first, where it must be done with earlier work.
    struct Operation {
        void (Program::*run)();
        bool needsIdleGpu = false;
    };
    static const Operation Operations[19];

    /// The most submissions while the GPU is held, so that the queues' own batches never run out.
    static constexpr uint32_t MostHeldSubmissions = 6;
    /// Of the buffer that each list's last command writes.
    static constexpr uint32_t EndSlots = 1024;

    uint8_t Take() { return fuzz::TakeByte(input_); }
    uint32_t Pick(size_t count) { return count == 0 ? 0 : static_cast<uint32_t>(Take() % count); }
    bool Coin() { return Take() & 1; }
    void Count(size_t calls = 1) { calls_ += calls; }

    template <class T>
    T* PickFrom(std::vector<T>& items)
    {
        return items.empty() ? nullptr : &items[Pick(items.size())];
    }

    /// A resource of the wrong kind for a call that names the other, if the program has one.
    ResourceHandle AnyTexture() const
    {
        return textures_.empty() ? ResourceHandle{} : textures_.front().resource.Get();
    }
    ResourceHandle AnyBuffer() const { return buffers_.empty() ? ResourceHandle{} : buffers_.front().resource.Get(); }

    void Step(uint8_t op)
    {
        const Operation& operation = Operations[op % std::size(Operations)];
        if (operation.needsIdleGpu) {
            ReleaseGpu();
        } else if (kind_.overlapping && !held_ && Take() % 4 == 0) {
            // A new queue waits for its first batch to run.
            for (const EngineKind kind : Kinds) {
                OnQueue(kind, [](const sim::CommandQueue&) {});
            }
            device_.runtime.Scheduler().Hold();
            held_ = true;
        }
        if (!kind_.failures) {
            return hostile_.Refusable([&] { (this->*operation.run)(); });
        }
        // One of the next few fault points fails, or none. A refused call is then the driver's right answer.
        if (const uint8_t arming = Take(); arming < 128) {
            sim::Faults::Arm(arming % 24);
        }
        try {
            (this->*operation.run)();
        } catch (const sim::DriverError& error) {
            if (!sim::Faults::Disarm()) {
                Fail("the driver refused a call", static_cast<uint32_t>(error.code));
            }
            ++totals.faults;
            return;
        }
        if (sim::Faults::Disarm()) {
            ++totals.faults;
        }
    }

    /// Lets the GPU run what it holds, and looks at what the lists left.
    void ReleaseGpu()
    {
        if (!held_) {
            return;
        }
        held_ = false;
        heldSubmissions_ = 0;
        device_.runtime.Scheduler().Release();
        Expect(queues_.AllSignalled(), "a queue did not reach the value that it was to signal");
        for (const auto& [slot, value] : pendingEnds_) {
            ExpectEnd(slot, value);
        }
        pendingEnds_.clear();
        guarded_.Check();
        inFlight_.clear();
    }

    /// While the GPU is held a list on one queue may wait for the last list on another.
    void WaitForAnother(EngineKind kind)
    {
        const EngineKind other = Kinds[Pick(std::size(Kinds))];
        const Queues::Fence fence = queues_.FenceOf(other);
        const KernelContextHandle context = queues_.ContextOf(kind);
        if (other == kind || fence.value == 0 || context == nullptr || Coin()) {
            return;
        }
        device_.runtime.Scheduler().Wait(context, fence.handle, fence.value);
        ++totals.queueWaits;
        Count();
    }

    void Signal(EngineKind kind)
    {
        const Queues::Fence fence = queues_.FenceOf(kind);
        if (const KernelContextHandle context = queues_.ContextOf(kind)) {
            device_.runtime.Scheduler().Signal(context, fence.handle, ++fence.value);
            Count();
        }
    }

    /// Every list ends by writing a value of its own, which shows that the GPU ran all of it.
    std::optional<std::pair<uint32_t, uint32_t>> MarkEnd(const sim::CommandList& list)
    {
        if (!Offers<ListSlot::WriteBufferImmediate>(list)) {
            return std::nullopt;
        }
        if (!ends_) {
            ends_.emplace(sim::Buffer(device_, EndSlots * sizeof(uint32_t)));
            Count();
        }
        const uint32_t slot = nextEnd_ % EndSlots;
        const uint32_t value = ++nextEnd_;
        const WriteImmediateParameter write{ends_->GpuAddress() + slot * sizeof(uint32_t), value};
        list.Call<ListSlot::WriteBufferImmediate>(1u, &write, static_cast<const WriteImmediateMode*>(nullptr));
        Count();
        return std::pair{slot, value};
    }

    void ExpectEnd(uint32_t slot, uint32_t value) const
    {
        uint32_t landed = 0;
        std::memcpy(&landed, ends_->Bytes().data() + slot * sizeof(uint32_t), sizeof landed);
        Expect(landed == value, "a list did not run to its end", landed, value);
    }

    /// Runs `call` with the queue of the kind.
    template <class Call>
    void OnQueue(EngineKind kind, Call call)
    {
        if (queues_.With(kind, call)) {
            Count();
        }
    }

    // Objects.

    void MakeBuffer()
    {
        const uint64_t size = BufferSizes[Pick(std::size(BufferSizes))];
        const bool mappable = Coin();
        Count();
        if (kind_.hostile) {
            if (auto placed = guarded_.Place(size, mappable ? Flags<ResourceFlag>{} : ResourceFlag::UnorderedAccess)) {
                buffers_.push_back({std::move(*placed), size});
                return;
            }
        }
        buffers_.push_back(
            {mappable ? sim::Buffer(device_, size)
                      : sim::Resource::Committed(device_, sim::BufferDesc(size, ResourceFlag::UnorderedAccess)),
             size});
    }

    void MakeTexture()
    {
        const uint8_t kind = Take();
        sim::TextureDesc desc;
        desc.width = Sides[Pick(std::size(Sides))];
        desc.height = Sides[Pick(std::size(Sides))];
        Use use = Use::Plain;
        uint32_t bytes = 4;
        switch (kind % 3) {
        case 0: {
            const ColorFormat& format = ColorFormats[Pick(std::size(ColorFormats))];
            desc.format = format.format;
            bytes = format.bytes;
            use = Use::Color;
            desc.flags = ResourceFlag::AllowRenderTarget;
            if (format.unordered && Coin()) {
                desc.flags = desc.flags | ResourceFlag::UnorderedAccess;
            }
            break;
        }
        case 1:
            desc.format = DepthFormats[Pick(std::size(DepthFormats))];
            desc.flags = ResourceFlag::AllowDepthStencil;
            use = Use::Depth;
            bytes = 0;
            break;
        default: desc.format = DxgiFormat::R8G8B8A8_UNORM; break;
        }
        if (use == Use::Plain && kind_.rareFormats && Coin()) {
            return MakeRareTexture(desc);
        }
        const uint8_t shape = Take();
        if (shape & 1 && use != Use::Plain) {
            desc.sampleCount = 1u << (1 + (shape >> 1) % 3);
        } else {
            const uint32_t largest = std::bit_width(std::max<uint64_t>(desc.width, desc.height));
            desc.mipLevels = static_cast<uint16_t>(1 + (shape >> 1) % largest);
            desc.depthOrArraySize = static_cast<uint16_t>(1 + (shape >> 4) % 3);
        }
        // A texture that is only sampled and copied may be a row or a volume.
        if (use == Use::Plain && shape >> 6 == 1) {
            desc.dimension = ResourceDimension::Texture1D;
            desc.height = 1;
        } else if (use == Use::Plain && shape >> 6 == 2) {
            desc.dimension = ResourceDimension::Texture3D;
            desc.mipLevels = 1;
        }
        Count();
        if (use == Use::Depth) {
            // The clear value decides how a clear of the whole view is made.
            const float clearDepth = Take() / 255.0f;
            sim::ResourceExtras extras;
            extras.clearValue = ClearValue{.format = desc.format, .depthStencil = {clearDepth, 0}};
            textures_.push_back({sim::Resource::Committed(device_, desc, sim::GpuOnlyHeap, extras), desc, use, bytes,
                                 nullptr, clearDepth});
            return;
        }
        textures_.push_back({sim::Texture(device_, desc), desc, use, bytes});
    }

    /// A texture of blocks, whose sides are whole blocks, or of two planes, whose sides are even.
    void MakeRareTexture(sim::TextureDesc desc)
    {
        const RareFormat& rare = RareFormats[Pick(std::size(RareFormats))];
        const uint32_t side = rare.planeCount > 1 ? 2 : rare.block;
        desc.format = rare.format;
        desc.width = (desc.width + side - 1) / side * side;
        desc.height = (desc.height + side - 1) / side * side;
        const uint8_t shape = Take();
        const uint32_t largest = std::bit_width(std::max<uint64_t>(desc.width, desc.height));
        desc.mipLevels = rare.planeCount > 1 ? 1 : static_cast<uint16_t>(1 + shape % largest);
        desc.depthOrArraySize = static_cast<uint16_t>(1 + (shape >> 4) % 2);
        Count();
        textures_.push_back({sim::Texture(device_, desc), desc, Use::Plain, rare.planes[0].bytes, &rare});
    }

    /// The subresource of a mip, an array slice and a plane.
    static uint32_t SubresourceOf(const Texture& texture, uint32_t mip, uint32_t slice, uint32_t plane)
    {
        const bool volume = texture.desc.dimension == ResourceDimension::Texture3D;
        const uint32_t slices = volume ? 1 : texture.desc.depthOrArraySize;
        return mip + (slice + plane * slices) * texture.desc.mipLevels;
    }

    void MakeReserved()
    {
        const uint32_t tiles = 1 + Pick(4);
        if (!tilePool_) {
            tilePool_.emplace(device_, 4 * Tile, sim::MappableHeap);
            Count();
        }
        Count();
        reserved_.push_back({sim::Resource::Reserved(device_, sim::BufferDesc(tiles * Tile)), tiles * Tile});
    }

    void Destroy()
    {
        const uint8_t which = Take();
        const auto erase = [&](auto& items) {
            if (!items.empty()) {
                items.erase(items.begin() + Pick(items.size()));
                Count();
            }
        };
        switch (which % 5) {
        case 4: return erase(layers_);
        case 0: return erase(buffers_);
        case 1: return erase(textures_);
        case 2: return erase(reserved_);
        case 3: return erase(bundles_);
        }
    }

    /// Views and samplers of every kind, written into the staging heaps and copied into the visible ones.
    void MakeViews()
    {
        const uint32_t slot = Staging().Next();
        switch (Take() % 6) {
        case 0:
            if (Buffer* buffer = PickFrom(buffers_)) {
                const uint64_t offset = hostile_.Offset(Entry::ConstantBufferView, 0ull, buffer->size, 256);
                Staging().heap.Write(
                    slot, ConstantBufferViewArgs{buffer->resource.GpuAddress() + offset,
                                                 hostile_.Size(Entry::ConstantBufferView, 256u, buffer->size, offset)});
            }
            break;
        case 1:
            if (Buffer* buffer = PickFrom(buffers_)) {
                Staging().heap.Write(slot, sim::RawBufferSrv(buffer->resource));
            }
            break;
        case 2:
            // A view of two planes names one of them; these name none.
            if (Texture* texture = PickFrom(textures_);
                texture && texture->use != Use::Depth && (!texture->rare || texture->rare->planeCount == 1)) {
                Staging().heap.Write(slot, sim::TextureSrv(texture->resource));
            }
            break;
        case 3:
            if (Buffer* buffer = PickFrom(buffers_)) {
                Staging().heap.Write(slot, sim::RawBufferUav(buffer->resource));
            }
            break;
        case 4: {
            constexpr TextureAddressMode Modes[] = {TextureAddressMode::Wrap, TextureAddressMode::Mirror,
                                                    TextureAddressMode::Clamp, TextureAddressMode::Border};
            const TextureAddressMode mode = Modes[Pick(std::size(Modes))];
            const SamplerDesc sampler{.filter = Take() % 2 ? 0x15u : 0u,
                                      .addressU = mode,
                                      .addressV = mode,
                                      .addressW = mode,
                                      .maxAnisotropy = 1,
                                      .borderColor = {Take() / 255.0f, 0, 0, 1},
                                      .maxLod = 16};
            Heap(samplers_, DescriptorHeapType::Sampler, 16).heap.Write(Pick(16), sampler);
            Count();
            return;
        }
        default: {
            const uint32_t count = 1 + Pick(8);
            const uint32_t from = Pick(256 - count), to = Visible().Next() % (256 - count);
            device_.Call<CopyDescriptorsSimple>(
                hostile_.Size(Entry::CopyDescriptors, count, 256, std::max(from, to)), Visible().heap.Cpu(to),
                hostile_.Handle(Entry::CopyDescriptors, Staging().heap.Cpu(from), RtvHandle()),
                DescriptorHeapType::CbvSrvUav);
            break;
        }
        }
        Count();
    }

    /// A buffer placed in a heap that spans others, so that they alias.
    void MakePlaced()
    {
        if (!placedBase_) {
            placedBase_.emplace(sim::Buffer(device_, 4 * Tile));
            Count();
        }
        const uint64_t size = hostile_.Size(Entry::PlacedResource, Tile * (1 + Pick(2)), 4 * Tile);
        const uint64_t offset =
            hostile_.Offset(Entry::PlacedResource, Tile * Pick(4 * Tile / std::max(size, Tile)), 4 * Tile, size);
        sim::Resource placed = sim::Resource::Placed(*placedBase_, offset, sim::BufferDesc(size));
        Count();
        // A hostile size that fits is a buffer of a byte or none, which the calls that pick their ranges from the
        // sizes the program chooses would overrun; it is only kept until the base goes.
        if (size < BufferSizes[0]) {
            tooSmall_.push_back(std::move(placed));
        } else {
            buffers_.push_back({std::move(placed), size});
        }
    }

    /// Makes heaps resident, and may evict them again.
    void Page()
    {
        std::vector<TypedHandle> objects;
        if (tilePool_) {
            objects.push_back(sim::Pageable(tilePool_->Get()));
        }
        if (visible_) {
            objects.push_back(sim::Pageable(visible_->heap.Get()));
        }
        if (objects.empty()) {
            return;
        }
        // Each eviction undoes one of the calls that made the heaps resident, so they stay as they were.
        const auto count = static_cast<uint32_t>(objects.size());
        const uint64_t pagingQueue = 0x51;
        uint64_t pagingFence = 0;
        MakeObjectsResidentArgs resident{{1, &pagingQueue, count, objects.data()}, 0, &pagingFence};
        sim::Check(device_.Try<DeviceSlot::MakeResident>(&resident));
        Count();
        if (Coin()) {
            const EvictObjectsArgs evicted{count, objects.data(), 0};
            sim::Check(device_.Try<DeviceSlot::Evict>(&evicted));
            Count();
        }
    }

    /// Asks through the extension channel for the capabilities, or for a range at a fixed address, which is the
    /// program's own.
    void AskExtension()
    {
        if (!channel_) {
            channel_.emplace(sim::ExtensionChannel(device_));
            Count();
        }
        if (Coin()) {
            sim::Check(sim::SendExtension(*channel_, sim::MakeExtensionHeader(ExtensionFunction::Capabilities,
                                                                              ExtensionCapsFunc::LeastRequestSize)));
        } else if (!reservedFixed_) {
            sim::Check(sim::SendExtension(*channel_, ExtensionFunction::ReserveGpuRange, 48,
                                          std::array<uint64_t, 2>{0x9000'0000'0000 + number_ * Tile, Tile}));
            reservedFixed_ = true;
        }
        Count();
    }

    void MakeLayer()
    {
        // Metacommands came with a later interface.
        if (!device_.Has<DeviceSlot::CreateMetaCommand>()) {
            return;
        }
        Count(8);
        layers_.push_back(std::make_unique<Layer>(device_, Take()));
    }

    /// Gives a reserved buffer the mappings of another, or of itself.
    void CopyMappings()
    {
        Buffer* to = PickFrom(reserved_);
        Buffer* from = PickFrom(reserved_);
        if (!to || !from) {
            return;
        }
        const uint32_t tiles = static_cast<uint32_t>(std::min(to->size, from->size) / Tile);
        const uint32_t count = hostile_.Size(Entry::CopyTileMappings, 1 + Pick(tiles), tiles);
        const uint32_t source =
            hostile_.Offset(Entry::CopyTileMappings, Pick(from->size / Tile - count + 1), from->size / Tile, count);
        const uint32_t target =
            hostile_.Offset(Entry::CopyTileMappings, Pick(to->size / Tile - count + 1), to->size / Tile, count);
        OnQueue(EngineKind::Graphics, [&](const sim::CommandQueue& queue) {
            queue.CopyTileMappings(to->resource, {.x = target}, from->resource, {.x = source}, {.tileCount = count});
        });
        Count();
    }

    sim::CommandAllocator& Allocator(EngineKind kind)
    {
        auto& allocator = allocators_[kind];
        if (!allocator) {
            allocator = std::make_unique<sim::CommandAllocator>(device_);
            Count();
        }
        return *allocator;
    }

    void MapTiles()
    {
        Buffer* reserved = PickFrom(reserved_);
        if (!reserved) {
            return;
        }
        const uint32_t tiles = static_cast<uint32_t>(reserved->size / Tile);
        const uint32_t chosen = Pick(tiles);
        const TileRegionSize size{.tileCount = hostile_.Size(Entry::MapTiles, 1 + Pick(tiles - chosen), tiles, chosen)};
        const uint32_t first = hostile_.Offset(Entry::MapTiles, chosen, tiles, size.tileCount);
        const uint8_t how = Take();
        // The pool has four tiles.
        const uint32_t count = std::min(size.tileCount, 4u);
        const uint32_t heapTile = hostile_.Offset(Entry::MapTiles, how % 3 == 1 ? Pick(5 - count) : Pick(4), 4, count);
        Count();
        OnQueue(EngineKind::Graphics, [&](const sim::CommandQueue& queue) {
            if (how % 3 == 0) {
                queue.MapTiles(reserved->resource, {.x = first}, size, {}, 0, TileRangeKind::Null);
            } else if (how % 3 == 1) {
                queue.MapTiles(reserved->resource, {.x = first}, {.tileCount = count}, *tilePool_, heapTile);
            } else {
                queue.MapTiles(reserved->resource, {.x = first}, size, *tilePool_, heapTile,
                               TileRangeKind::ReuseSingleTile);
            }
        });
    }

    // Effects that are cheap to check.

    void Submit(EngineKind kind, const sim::CommandList& list)
    {
        list.Close();
        Count();
        if (held_) {
            WaitForAnother(kind);
        }
        OnQueue(kind, [&](const sim::CommandQueue& queue) { queue.Execute({list}); });
        Count();
        ++totals.submissions;
        if (held_) {
            Signal(kind);
            ++totals.heldSubmissions;
        } else {
            guarded_.Check();
        }
    }

    /// Copies noise between two mappable buffers and finds it there.
    void CheckedCopy()
    {
        const fuzz::HostileValues::Calm calm(hostile_);
        const EngineKind kind = Kinds[Pick(std::size(Kinds))];
        const uint64_t size = BufferSizes[Pick(std::size(BufferSizes))];
        const uint64_t from = Pick(64) * 4, to = Pick(64);
        const uint64_t length = 1 + Pick(256) * (size / 256);
        const sim::Resource source = sim::Buffer(device_, size + from);
        const sim::Resource target = sim::Buffer(device_, size + to);
        std::vector<std::byte> noise(size + from);
        for (size_t i = 0; i < noise.size(); ++i) {
            noise[i] = std::byte(i * 131 + 7 + (i >> 8));
        }
        source.Write(noise);
        const uint64_t copied = std::min(length, size);
        const sim::CommandList list(Allocator(kind), {.engineKind = kind});
        sim::CopyBufferRegion(list, target, to, source, from, copied);
        Count(3);
        Submit(kind, list);
        const std::vector<std::byte> landed = target.Bytes();
        for (uint64_t i = 0; i < size + to; ++i) {
            const std::byte expected = i >= to && i < to + copied ? noise[from + i - to] : std::byte{};
            Expect(landed[i] == expected, "a buffer copy left a wrong byte", i, copied);
        }
    }

    /// Clears a render target of four bytes an element to a colour of exact values.
    void CheckedClear()
    {
        const fuzz::HostileValues::Calm calm(hostile_);
        sim::TextureDesc desc{.width = Sides[Pick(std::size(Sides))],
                              .height = Sides[Pick(std::size(Sides))],
                              .flags = ResourceFlag::AllowRenderTarget};
        const sim::Resource texture = sim::Texture(device_, desc);
        const CpuDescriptorHandle view = Rtv().heap.Write(Rtv().Next(), sim::TextureRtv(texture));
        const std::array<uint8_t, 4> value{Take(), Take(), Take(), Take()};
        const std::array<float, 4> color{value[0] / 255.0f, value[1] / 255.0f, value[2] / 255.0f, value[3] / 255.0f};
        const sim::CommandList list(Allocator(EngineKind::Graphics));
        Transition(list, texture, ResourceState::Common, ResourceState::RenderTarget);
        list.Call<ListSlot::ClearRenderTargetView>(view, color.data(), 0u, nullptr);
        Transition(list, texture, ResourceState::RenderTarget, ResourceState::Common);
        Count(5);
        Submit(EngineKind::Graphics, list);
        const std::vector<std::byte> texels = texture.Texels();
        for (size_t i = 0; i < texels.size(); ++i) {
            Expect(texels[i] == std::byte{value[i % 4]}, "a clear left a wrong byte", i, value[i % 4]);
        }
    }

    /// Counts the triangles of a draw, each of which covers one pixel of the target at its corner.
    void CheckedOcclusion()
    {
        const fuzz::HostileValues::Calm calm(hostile_);
        const uint32_t instances = 1 + Pick(5);
        const sim::Resource target =
            sim::Texture(device_, {.width = 16, .height = 16, .flags = ResourceFlag::AllowRenderTarget});
        const CpuDescriptorHandle view = Rtv().heap.Write(Rtv().Next(), sim::TextureRtv(target));
        const auto queries = MakeQueries(QueryHeapType::Occlusion, 1);
        const sim::Resource results = sim::Buffer(device_, 8);
        const sim::CommandList list(Allocator(EngineKind::Graphics));
        Transition(list, target, ResourceState::Common, ResourceState::RenderTarget);
        list.Call<ListSlot::BeginQuery>(queries.Get(), QueryType::Occlusion, 0u);
        BindDraw(list, {view}, 16, 16);
        list.Draw(3, instances);
        list.Call<ListSlot::EndQuery>(queries.Get(), QueryType::Occlusion, 0u);
        list.Call<ListSlot::ResolveQueryData>(queries.Get(), QueryType::Occlusion, 0u, 1u, results.Get(), 0ull);
        Transition(list, target, ResourceState::RenderTarget, ResourceState::Common);
        Count(12);
        Submit(EngineKind::Graphics, list);
        uint64_t count = 0;
        std::memcpy(&count, results.Bytes().data(), sizeof count);
        Expect(count == instances, "an occlusion query counted wrongly", count, instances);
    }

    // Recording.

    /// Whether the list's interface has the entry at all.
    template <class S>
    static bool Offers(const sim::CommandList& list)
    {
        return list.Entry<S>() != nullptr;
    }

    static constexpr EngineKind Kinds[] = {EngineKind::Graphics, EngineKind::Compute, EngineKind::Copy};

    static void Transition(const sim::CommandList& list, ResourceHandle resource, ResourceState before,
                           ResourceState after)
    {
        Issue(list,
              {.type = BarrierType::Transition,
               .transition = {resource, AllSubresources, static_cast<uint32_t>(before), static_cast<uint32_t>(after)}});
    }

    /// Through the entry of the list's interface, which before a certain one takes the shorter record.
    static void Issue(const sim::CommandList& list, const BarrierRecordV2& barrier)
    {
        if (list.Owner().Has<ListSlot::ResourceBarrierV2>()) {
            list.Call<ListSlot::ResourceBarrierV2>(1, &barrier);
        } else {
            const BarrierRecord older{barrier.type, barrier.flags, barrier.transition};
            list.Call<ListSlot::ResourceBarrier>(1, &older);
        }
    }

    /// Each heap is made when it is first needed.
    Descriptors& Heap(std::optional<Descriptors>& heap, DescriptorHeapType type, uint32_t count,
                      Flags<DescriptorHeapFlag> flags = DescriptorHeapFlag::CpuVisible)
    {
        if (!heap) {
            heap.emplace(device_, type, count, flags);
            Count();
        }
        return *heap;
    }

    Descriptors& Rtv() { return Heap(rtv_, DescriptorHeapType::Rtv, 64); }
    /// Descriptors of the wrong heap type for a call that takes the other, once the program has them.
    CpuDescriptorHandle RtvHandle() const { return rtv_ ? rtv_->heap.Cpu(0) : CpuDescriptorHandle{}; }
    CpuDescriptorHandle DsvHandle() const { return dsv_ ? dsv_->heap.Cpu(0) : CpuDescriptorHandle{}; }
    Descriptors& Dsv() { return Heap(dsv_, DescriptorHeapType::Dsv, 64); }
    Descriptors& Staging() { return Heap(staging_, DescriptorHeapType::CbvSrvUav, 256); }
    Descriptors& Visible() { return Heap(visible_, DescriptorHeapType::CbvSrvUav, 256, sim::ShaderVisible); }

    sim::Object<QueryHeap> MakeQueries(QueryHeapType type, uint32_t count)
    {
        Count();
        return device_.Create<QueryHeap, CalcPrivateQueryHeapSize, CreateQueryHeap, DestroyQueryHeap>(
            QueryHeapArgs{type, count, 1});
    }

    struct Pipelines {
        Pipelines(const sim::Device& device, DxgiFormat format, uint32_t samples)
            : root(sim::MakeRootSignature(device,
                                          {sim::Constants(4), sim::Table(DescriptorRangeType::ShaderResource, 2)},
                                          {sim::DefaultStaticSampler()})),
              graphics(device, root, sim::GraphicsDesc{.renderTargets = {format}, .sampleDesc = {samples, 0}}),
              draws(sim::MakeCommandSignature(device, 20, {sim::RootConstantsArgument(0, 1), {.type = Type::Draw}},
                                              root)),
              arguments(sim::Buffer(device, 64))
        {
            // A root constant and a draw of one triangle, twice.
            const uint32_t records[] = {5, 3, 1, 0, 0, 6, 3, 2, 0, 0};
            arguments.Write(std::as_bytes(std::span(records)));
        }

        sim::RootSignature root;
        sim::GraphicsPipeline graphics;
        sim::CommandSignature draws;
        sim::Resource arguments;
    };

    /// Draws through the signature, as many times as the arguments allow.
    void DrawIndirect(const sim::CommandList& list, const Pipelines& pipelines)
    {
        list.Call<ListSlot::ExecuteIndirect>(pipelines.draws.Get(), 1u + Pick(2), pipelines.arguments.Get(), 0ull,
                                             ResourceHandle{}, 0ull);
        Count();
    }

    /// A graphics pipeline for the format and sample count of a target.
    Pipelines& GraphicsFor(DxgiFormat format, uint32_t samples)
    {
        auto& pipelines = graphics_[{format, samples}];
        if (!pipelines) {
            pipelines = std::make_unique<Pipelines>(device_, format, samples);
            Count(8);
        }
        return *pipelines;
    }

    struct Compute {
        explicit Compute(const sim::Device& device)
            : root(sim::MakeRootSignature(device, {sim::Constants(4)})), pipeline(device, root),
              dispatches(sim::MakeCommandSignature(device, 12, {{.type = Type::Dispatch}})),
              arguments(sim::Buffer(device, 64))
        {
            const uint32_t groups[] = {2, 3, 1, 1, 1, 1};
            arguments.Write(std::as_bytes(std::span(groups)));
        }

        sim::RootSignature root;
        sim::ComputePipeline pipeline;
        sim::CommandSignature dispatches;
        sim::Resource arguments;
        /// The pipeline stored in a library, and given back by a library opened from its bytes.
        std::optional<sim::Object<PipelineLibrary>> library;
        std::optional<sim::PipelineState> loaded;
    };

    /// Stores the compute pipeline in a library, and creates it again from a library opened from the bytes.
    void Reload()
    {
        using namespace DeviceSlot;
        Compute& work = ComputeWork();
        if (work.loaded || !device_.Has<CreatePipelineLibrary>()) {
            return;
        }
        std::vector<std::byte> blob;
        {
            const auto library = device_.Create<PipelineLibrary, CalcPrivatePipelineLibrarySize, CreatePipelineLibrary,
                                                DestroyPipelineLibrary>(PipelineLibraryArgs{});
            sim::Check(device_.Try<AddPipelineStateToLibrary>(library.Get(), work.pipeline.Get(), 0u));
            blob.resize(device_.Call<CalcSerializedLibrarySize>(library.Get()));
            sim::Check(device_.Try<SerializeLibrary>(library.Get(), static_cast<void*>(blob.data())));
        }
        work.library.emplace(device_.Create<PipelineLibrary, CalcPrivatePipelineLibrarySize, CreatePipelineLibrary,
                                            DestroyPipelineLibrary>(PipelineLibraryArgs{blob.size(), blob.data()}));
        PipelineStateArgs fromLibrary = work.pipeline.Args();
        fromLibrary.library = {work.library->Get().record, 0};
        work.loaded.emplace(sim::MakePipelineState(device_, fromLibrary));
        Count(8);
    }

    Compute& ComputeWork()
    {
        if (!compute_) {
            compute_ = std::make_unique<Compute>(device_);
            Count(4);
        }
        return *compute_;
    }

    void BindDraw(const sim::CommandList& list, const std::vector<CpuDescriptorHandle>& targets, uint32_t width,
                  uint32_t height, DxgiFormat format = DxgiFormat::R8G8B8A8_UNORM, uint32_t samples = 1)
    {
        Pipelines& pipelines = GraphicsFor(format, samples);
        std::vector<CpuDescriptorHandle> given = targets;
        given.resize(hostile_.Records(Entry::RenderTargets, static_cast<uint32_t>(given.size()), 8),
                     targets.empty() ? CpuDescriptorHandle{} : targets.front());
        list.Call<ListSlot::OmSetRenderTargets>(static_cast<uint32_t>(given.size()),
                                                hostile_.Pointer(Entry::RenderTargets, given.data()), 0u,
                                                static_cast<const CpuDescriptorHandle*>(nullptr));
        const std::vector<Viewport> viewports(hostile_.Records(Entry::Viewports, 1, 16),
                                              {0, 0, static_cast<float>(width), static_cast<float>(height), 0, 1});
        list.Call<ListSlot::RsSetViewports>(static_cast<uint32_t>(viewports.size()),
                                            hostile_.Pointer(Entry::Viewports, viewports.data()));
        const std::vector<Rect> scissors(hostile_.Records(Entry::ScissorRects, 1, 16),
                                         {0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)});
        list.Call<ListSlot::RsSetScissorRects>(static_cast<uint32_t>(scissors.size()),
                                               hostile_.Pointer(Entry::ScissorRects, scissors.data()));
        list.SetTopology(4);
        list.SetGraphicsRootSignature(pipelines.root);
        list.SetPipelineState(pipelines.graphics);
        Count(6);
    }

    /// A list of random commands on a queue of a random kind. While the GPU is held, the list is kept until the GPU
    /// has run it.
    void RecordAndSubmit()
    {
        const EngineKind kind = Kinds[Pick(std::size(Kinds))];
        auto list = std::make_unique<sim::CommandList>(Allocator(kind), CommandListDesc{.engineKind = kind});
        Count();
        const uint32_t commands = 1 + Pick(kind_.listLength);
        for (uint32_t i = 0; i < commands && !input_.empty(); ++i) {
            hostile_.Refusable([&] { Command(*list, kind, Take()); });
        }
        if (predicating_) {
            list->Call<ListSlot::SetPredication>(ResourceHandle{}, 0ull, PredicationOperation::EqualZero);
            predicating_ = false;
            Count();
        }
        const auto end = MarkEnd(*list);
        Submit(kind, *list);
        if (held_) {
            inFlight_.push_back(std::move(list));
            if (end) {
                pendingEnds_.push_back(*end);
            }
            if (++heldSubmissions_ == MostHeldSubmissions) {
                ReleaseGpu();
            }
            return;
        }
        if (end) {
            ExpectEnd(end->first, end->second);
        }
        if (Pick(8) == 0) {
            Allocator(kind).Reset();
            Count();
        }
    }

    void Command(const sim::CommandList& list, EngineKind kind, uint8_t op)
    {
        // A copy list takes copies only, a compute list no graphics work.
        const uint32_t choices = kind == EngineKind::Copy ? 6 : kind == EngineKind::Compute ? 11 : 17;
        if (kind_.predicatedWork && kind != EngineKind::Copy) {
            PredicateNext(list);
        }
        switch (op % choices) {
        case 0: return CopyBuffers(list);
        case 1: return CopyTextures(list);
        case 2: return CopyTextureToBuffer(list);
        case 3: return CopyReserved(list);
        case 4: return CopyTiles(list);
        case 5: return WriteValues(list);
        case 6: return Dispatch(list);
        case 7: return ClearUnordered(list);
        case 8: return Barrier(list);
        case 9: return Mark(list);
        case 10: return RunLayer(list);
        case 11: return ClearTarget(list);
        case 12: return Draw(list);
        case 13: return Resolve(list);
        case 14: return Predicate(list);
        case 15: return Query(list);
        default: return Bundle(list);
        }
    }

    void CopyBuffers(const sim::CommandList& list)
    {
        Buffer* to = PickFrom(buffers_);
        Buffer* from = PickFrom(buffers_);
        if (!to || !from || to == from) {
            return;
        }
        if (to->size == from->size && Coin()) {
            const ResourceHandle target = hostile_.Resource(Entry::ResourceCopy, to->resource.Get(), AnyTexture());
            sim::ResourceCopy(list, target, from->resource);
        } else {
            const uint64_t room = std::min(to->size, from->size);
            const uint64_t chosen = 1 + Pick(256) * room / 256;
            const uint64_t target =
                hostile_.Offset(Entry::CopyBufferRegion, Pick(to->size - chosen + 1), to->size, chosen);
            const uint64_t source =
                hostile_.Offset(Entry::CopyBufferRegion, Pick(from->size - chosen + 1), from->size, chosen);
            const uint64_t size = hostile_.Size(Entry::CopyBufferRegion, chosen, to->size, target);
            const ResourceHandle into = hostile_.Resource(Entry::CopyBufferRegion, to->resource.Get(), AnyTexture());
            sim::CopyBufferRegion(list, into, target, from->resource, source, size);
        }
        Count();
    }

    /// Between two textures of one description, whole or by a region of one subresource.
    void CopyTextures(const sim::CommandList& list)
    {
        Texture* from = PickFrom(textures_);
        if (!from) {
            return;
        }
        Texture* to = nullptr;
        for (Texture& texture : textures_) {
            if (&texture != from && texture.desc.format == from->desc.format &&
                texture.desc.sampleCount == from->desc.sampleCount && texture.desc.width == from->desc.width &&
                texture.desc.height == from->desc.height && texture.desc.mipLevels == from->desc.mipLevels &&
                texture.desc.depthOrArraySize == from->desc.depthOrArraySize &&
                texture.desc.dimension == from->desc.dimension) {
                to = &texture;
            }
        }
        if (!to) {
            return;
        }
        if (from->desc.sampleCount > 1 || from->use == Use::Depth || Coin()) {
            sim::ResourceCopy(list, to->resource, from->resource);
        } else if (from->Rare()) {
            // A whole subresource, or on the first mip a box of whole blocks.
            const uint32_t mip = Pick(from->desc.mipLevels);
            const uint32_t subresource =
                SubresourceOf(*from, mip, Pick(from->desc.depthOrArraySize), Pick(from->rare->planeCount));
            const uint32_t block = from->rare->block;
            if (mip == 0 && block > 1 && Coin()) {
                const uint32_t columns = static_cast<uint32_t>(from->desc.width) / block;
                const uint32_t rows = from->desc.height / block;
                const uint32_t x = Pick(columns), y = Pick(rows);
                const Box box{
                    x * block, y * block, 0, (x + 1 + Pick(columns - x)) * block, (y + 1 + Pick(rows - y)) * block, 1};
                sim::CopyTextureRegion(list, {to->resource, subresource}, {box.left, box.top, 0},
                                       {from->resource, subresource}, box);
            } else {
                sim::CopyTextureRegion(list, {to->resource, subresource}, {}, {from->resource, subresource});
            }
        } else {
            // A volume's slices belong to each of its subresources.
            const bool volume = from->desc.dimension == ResourceDimension::Texture3D;
            const uint32_t mip = Pick(from->desc.mipLevels);
            const uint32_t subresources = from->desc.mipLevels * (volume ? 1 : from->desc.depthOrArraySize);
            const uint32_t subresource = hostile_.Index(
                Entry::CopyTextureRegion, mip + (volume ? 0 : Pick(from->desc.depthOrArraySize) * from->desc.mipLevels),
                subresources);
            const uint32_t width = std::max(1u, static_cast<uint32_t>(from->desc.width) >> mip);
            const uint32_t height = std::max(1u, from->desc.height >> mip);
            const uint32_t x = Pick(width), y = Pick(height);
            const Box box{x,
                          y,
                          0,
                          hostile_.Size(Entry::CopyTextureRegion, x + 1 + Pick(width - x), width),
                          hostile_.Size(Entry::CopyTextureRegion, y + 1 + Pick(height - y), height),
                          1};
            const uint32_t toX = hostile_.Offset(Entry::CopyTextureRegion, x, width, box.right - x);
            const ResourceHandle source =
                hostile_.Resource(Entry::CopyTextureRegion, from->resource.Get(), AnyBuffer());
            sim::CopyTextureRegion(list, {to->resource, subresource}, {toX, y, 0}, {source, subresource}, box);
        }
        Count();
    }

    /// The first mip of a single-sample colour texture into a buffer, in the shape that copies take.
    void CopyTextureToBuffer(const sim::CommandList& list)
    {
        Texture* from = PickFrom(textures_);
        Buffer* to = PickFrom(buffers_);
        if (!from || !to || from->use == Use::Depth || from->desc.sampleCount > 1) {
            return;
        }
        if (from->Rare()) {
            return CopyRareTextureToBuffer(list, *from, *to);
        }
        const uint32_t width = std::min<uint32_t>(static_cast<uint32_t>(from->desc.width), 1 + Pick(16));
        const uint32_t height = std::min<uint32_t>(from->desc.height, 1 + Pick(4));
        const uint32_t pitch = (width * from->bytes + 255) / 256 * 256;
        if (uint64_t{pitch} * height > to->size) {
            return;
        }
        const CopyFootprint shape{from->desc.format,
                                  hostile_.Size(Entry::CopyFootprint, width, static_cast<uint32_t>(from->desc.width)),
                                  hostile_.Size(Entry::CopyFootprint, height, from->desc.height),
                                  hostile_.Size(Entry::CopyFootprint, 1u, 1),
                                  hostile_.Size(Entry::CopyFootprint, pitch, to->size),
                                  pitch * height};
        const uint64_t offset = hostile_.Offset(Entry::CopyFootprint, 0ull, to->size, uint64_t{pitch} * height);
        const bool toBuffer = Coin();
        const Box box{0, 0, 0, width, height, 1};
        if (toBuffer) {
            sim::CopyTextureRegion(list, {to->resource, offset, shape}, {}, {from->resource}, box);
        } else {
            sim::CopyTextureRegion(list, {from->resource}, {}, {to->resource, offset, shape}, box);
        }
        Count();
    }

    /// A corner of the first mip of one plane, in whole blocks, into a buffer or back.
    void CopyRareTextureToBuffer(const sim::CommandList& list, const Texture& texture, const Buffer& buffer)
    {
        const RareFormat& rare = *texture.rare;
        const uint32_t plane = Pick(rare.planeCount);
        const Plane& shape = rare.planes[plane];
        const uint32_t planeWidth = static_cast<uint32_t>(texture.desc.width) / shape.subsampling;
        const uint32_t planeHeight = texture.desc.height / shape.subsampling;
        const uint32_t width = std::min(planeWidth, (1 + Pick(16)) * rare.block);
        const uint32_t height = std::min(planeHeight, (1 + Pick(4)) * rare.block);
        const uint32_t pitch = (width / rare.block * shape.bytes + 255) / 256 * 256;
        const uint32_t rows = height / rare.block;
        if (uint64_t{pitch} * rows > buffer.size) {
            return;
        }
        const CopyFootprint footprint{shape.copyFormat, width, height, 1, pitch, pitch * rows};
        const uint32_t subresource = SubresourceOf(texture, 0, Pick(texture.desc.depthOrArraySize), plane);
        const Box box{0, 0, 0, width, height, 1};
        if (Coin()) {
            sim::CopyTextureRegion(list, {buffer.resource, 0, footprint}, {}, {texture.resource, subresource}, box);
        } else {
            sim::CopyTextureRegion(list, {texture.resource, subresource}, {}, {buffer.resource, 0, footprint}, box);
        }
        Count();
    }

    /// Reads and writes a reserved buffer, whatever its tiles are mapped to.
    void CopyReserved(const sim::CommandList& list)
    {
        Buffer* reserved = PickFrom(reserved_);
        Buffer* other = PickFrom(buffers_);
        if (!reserved || !other) {
            return;
        }
        const uint64_t room = std::min(reserved->size, other->size);
        const uint64_t chosen = 1 + Pick(256) * room / 256;
        const uint64_t at =
            hostile_.Offset(Entry::CopyBufferRegion, Pick(reserved->size / 256) * 256 % (reserved->size - chosen + 1),
                            reserved->size, chosen);
        const uint64_t size = hostile_.Size(Entry::CopyBufferRegion, chosen, reserved->size, at);
        if (Coin()) {
            sim::CopyBufferRegion(list, other->resource, 0, reserved->resource, at, size);
        } else {
            sim::CopyBufferRegion(list, reserved->resource, at, other->resource, 0, size);
        }
        Count();
    }

    /// Between a texture whose whole first mip is one tile and a buffer.
    void CopyTiles(const sim::CommandList& list)
    {
        Buffer* buffer = PickFrom(buffers_);
        if (!buffer || buffer->size < Tile) {
            return;
        }
        if (!tiled_) {
            tiled_.emplace(sim::Texture(device_, {.width = 128, .height = 128}));
            Count();
        }
        const TileCoordinate start{.x = hostile_.Offset(Entry::CopyTiles, 0u, 1, 1),
                                   .subresource = hostile_.Index(Entry::CopyTiles, 0u, 1)};
        const TileRegionSize size{.tileCount = hostile_.Count(Entry::CopyTiles, 1u, 0, Tile)};
        const uint64_t offset = hostile_.Offset(Entry::CopyTiles, 0ull, buffer->size, Tile);
        const TileCopyFlag direction = Coin() ? TileCopyFlag::TiledToLinear : TileCopyFlag::LinearToTiled;
        const ResourceHandle tiled = hostile_.Resource(Entry::CopyTiles, tiled_->Get(), buffer->resource.Get());
        list.Call<ListSlot::CopyTiles>(tiled, &start, &size, buffer->resource.Get(), offset,
                                       static_cast<uint32_t>(direction));
        Count();
    }

    /// Immediate writes, and an atomic copy inside one buffer.
    void WriteValues(const sim::CommandList& list)
    {
        Buffer* buffer = PickFrom(buffers_);
        if (!buffer || !Offers<ListSlot::WriteBufferImmediate>(list) || !Offers<ListSlot::AtomicCopyBuffer>(list)) {
            return;
        }
        const uint64_t at = buffer->resource.GpuAddress() + Pick(buffer->size / 8 - 1) * 8;
        const WriteImmediateParameter writes[] = {{at, Take()}, {at + 4, Take()}};
        const WriteImmediateMode modes[] = {WriteImmediateMode::Default,
                                            Coin() ? WriteImmediateMode::MarkerIn : WriteImmediateMode::MarkerOut};
        list.Call<ListSlot::WriteBufferImmediate>(hostile_.Records(Entry::WriteBufferImmediate, 2u, 0),
                                                  hostile_.Pointer(Entry::WriteBufferImmediate, writes), modes);
        const uint32_t size = hostile_.Size(Entry::AtomicCopyBuffer, Coin() ? 4u : 8u, 8);
        const uint64_t target =
            hostile_.Offset(Entry::AtomicCopyBuffer, Pick(buffer->size / 8) * 8ull, buffer->size, size);
        const uint64_t source =
            hostile_.Offset(Entry::AtomicCopyBuffer, Pick(buffer->size / 8) * 8ull, buffer->size, size);
        list.Call<ListSlot::AtomicCopyBuffer>(buffer->resource.Get(), target, buffer->resource.Get(), source, size);
        Count(2);
    }

    /// Initialises a layer, or runs it; the GPU only looks at its launches.
    void RunLayer(const sim::CommandList& list)
    {
        if (layers_.empty()) {
            return;
        }
        const Layer& layer = *layers_[Pick(layers_.size())];
        std::array<uint64_t, 6> handles{};
        for (uint32_t parameter = 0; parameter < layer.parameters; ++parameter) {
            if (layer.buffers[parameter]) {
                const uint32_t slot = Visible().Next();
                Visible().heap.Write(slot, sim::RawBufferUav(*layer.buffers[parameter]));
                handles[parameter] = Visible().heap.Gpu(slot);
            }
        }
        list.SetDescriptorHeaps({Visible().heap});
        if (Coin()) {
            std::array<uint64_t, 6> initialization{};
            for (uint32_t parameter = 0, next = 0; parameter < layer.parameters; ++parameter) {
                if (parameter != layer.output) {
                    initialization[next++] = handles[parameter];
                }
            }
            list.Call<ListSlot::InitializeMetaCommand>(layer.metaCommand.Get(), initialization.data(),
                                                       (layer.parameters - 1) * sizeof(uint64_t));
        } else {
            list.Call<ListSlot::ExecuteMetaCommand>(layer.metaCommand.Get(), handles.data(),
                                                    layer.parameters * sizeof(uint64_t));
        }
        Count(2);
    }

    void Dispatch(const sim::CommandList& list)
    {
        Compute& work = ComputeWork();
        list.SetComputeRootSignature(work.root);
        list.SetPipelineState(work.loaded && Coin() ? work.loaded->Get() : work.pipeline.Get());
        list.SetComputeRootConstant(hostile_.Index(Entry::RootConstant, 0u, 1), Take(),
                                    hostile_.Index(Entry::RootConstant, 0u, 4));
        Count(3);
        if (Coin()) {
            list.Dispatch(hostile_.Count(Entry::Dispatch, 1 + Pick(4)), hostile_.Count(Entry::Dispatch, 1 + Pick(2)),
                          1);
        } else {
            const uint32_t most = hostile_.Count(Entry::ExecuteIndirect, 1u + Pick(2), 0, 12);
            const uint64_t offset = hostile_.Offset(Entry::ExecuteIndirect, 0ull, 64, 12ull * most);
            list.Call<ListSlot::ExecuteIndirect>(work.dispatches.Get(), most, work.arguments.Get(), offset,
                                                 ResourceHandle{}, 0ull);
        }
        Count();
    }

    /// Clears a buffer or a texture that takes unordered access, through views in both heaps.
    void ClearUnordered(const sim::CommandList& list)
    {
        UnorderedAccessViewArgs view{};
        ResourceHandle resource;
        if (Coin()) {
            Buffer* buffer = PickFrom(buffers_);
            if (!buffer || !buffer->resource.Desc().flags.Has(ResourceFlag::UnorderedAccess)) {
                return;
            }
            view = Coin() ? sim::RawBufferUav(buffer->resource)
                          : sim::TypedBufferUav(buffer->resource, DxgiFormat::R32_UINT, 0,
                                                static_cast<uint32_t>(buffer->size / 4));
            resource = buffer->resource;
        } else {
            Texture* texture = PickFrom(textures_);
            if (!texture || !texture->desc.flags.Has(ResourceFlag::UnorderedAccess)) {
                return;
            }
            view = sim::TextureUav(texture->resource, Pick(texture->desc.mipLevels));
            resource = texture->resource;
        }
        const uint32_t slot = Visible().Next();
        Visible().heap.Write(slot, view);
        const CpuDescriptorHandle cpu = Staging().heap.Write(Staging().Next(), view);
        list.SetDescriptorHeaps({Visible().heap});
        Transition(list, resource, ResourceState::Common, ResourceState::UnorderedAccess);
        const std::array<uint32_t, 4> values{Take(), Take(), 0x3F800000, Take()};
        const uint32_t rects = hostile_.Records(Entry::ClearUnorderedAccess, 0u, 0);
        const std::vector<ClearRect> rect(rects, ClearRect{0, 0, 1, 1});
        const ClearRect* const given = hostile_.Pointer(Entry::ClearUnorderedAccess, rect.data());
        const CpuDescriptorHandle named = hostile_.Handle(Entry::ClearUnorderedAccess, cpu, RtvHandle());
        const ResourceHandle cleared = hostile_.Resource(Entry::ClearUnorderedAccess, resource, AnyBuffer());
        if (Coin()) {
            list.Call<ListSlot::ClearUnorderedAccessViewUint>(Visible().heap.Gpu(slot), named, cleared, values.data(),
                                                              rects, given);
        } else {
            const std::array<float, 4> floats{values[0] / 255.0f, 0.5f, 1.0f, 0};
            list.Call<ListSlot::ClearUnorderedAccessViewFloat>(Visible().heap.Gpu(slot), named, cleared, floats.data(),
                                                               rects, given);
        }
        Transition(list, resource, ResourceState::UnorderedAccess, ResourceState::Common);
        Count(6);
    }

    void Barrier(const sim::CommandList& list)
    {
        BarrierRecordV2 barrier{.type = Coin() ? BarrierType::UnorderedAccess : BarrierType::Aliasing};
        if (Buffer* buffer = PickFrom(buffers_); buffer && Coin()) {
            barrier.transition.resource = buffer->resource;
        }
        const uint32_t count = hostile_.Records(Entry::Barrier, 1, 0);
        if (count == 1 && hostile_.Pointer(Entry::Barrier, &barrier) != nullptr) {
            Issue(list, barrier);
        } else if (list.Owner().Has<ListSlot::ResourceBarrierV2>()) {
            // None, or a count with no records.
            list.Call<ListSlot::ResourceBarrierV2>(count == 1 ? 1u : 0u, static_cast<const BarrierRecordV2*>(nullptr));
        } else {
            list.Call<ListSlot::ResourceBarrier>(count == 1 ? 1u : 0u, static_cast<const BarrierRecord*>(nullptr));
        }
        Count();
    }

    void Mark(const sim::CommandList& list)
    {
        list.Call<ListSlot::SetMarker>(uint64_t{Take()} << 32 | Take());
        Count();
    }

    void ClearTarget(const sim::CommandList& list)
    {
        Texture* texture = PickFrom(textures_);
        if (!texture || texture->use == Use::Plain) {
            return;
        }
        const uint32_t mip = texture->desc.sampleCount > 1 ? 0 : Pick(texture->desc.mipLevels);
        const Entry entry = texture->use == Use::Color ? Entry::ClearRenderTarget : Entry::ClearDepthStencil;
        const auto width = static_cast<uint32_t>(texture->desc.width);
        const ClearRect rect{hostile_.Offset(entry, 0, width, 1), hostile_.Offset(entry, 0, texture->desc.height, 1),
                             hostile_.Size(entry, static_cast<int32_t>(1 + Pick(8)), width),
                             hostile_.Size(entry, static_cast<int32_t>(1 + Pick(8)), texture->desc.height)};
        const uint32_t rects = Coin() ? 1 : 0;
        const ClearRect* const given = hostile_.Pointer(entry, rects ? &rect : nullptr);
        if (texture->use == Use::Color) {
            const CpuDescriptorHandle view = hostile_.Handle(
                entry, Rtv().heap.Write(Rtv().Next(), sim::TextureRtv(texture->resource, mip)), DsvHandle());
            const std::array<float, 4> color{Take() / 255.0f, 0.25f, 1.0f, 0.5f};
            Transition(list, texture->resource, ResourceState::Common, ResourceState::RenderTarget);
            list.Call<ListSlot::ClearRenderTargetView>(view, color.data(), rects, given);
            Transition(list, texture->resource, ResourceState::RenderTarget, ResourceState::Common);
        } else {
            const CpuDescriptorHandle view = hostile_.Handle(
                entry, Dsv().heap.Write(Dsv().Next(), sim::TextureDsv(texture->resource, mip)), RtvHandle());
            const bool stencil = texture->desc.format == DxgiFormat::D24_UNORM_S8_UINT;
            Transition(list, texture->resource, ResourceState::Common, ResourceState::DepthWrite);
            if (Coin()) {
                list.Call<ListSlot::DiscardResource>(texture->resource.Get(),
                                                     static_cast<const DiscardRegion*>(nullptr));
                Count();
            }
            // At the clear value a whole view is cleared by the depth operation.
            const float depth = Coin() ? texture->clearDepth : Take() / 255.0f;
            list.Call<ListSlot::ClearDepthStencilView>(view, stencil ? 3u : 1u, depth, uint32_t{Take()}, rects, given);
            Transition(list, texture->resource, ResourceState::DepthWrite, ResourceState::Common);
        }
        Count(4);
    }

    void Draw(const sim::CommandList& list)
    {
        Texture* texture = PickFrom(textures_);
        if (!texture || texture->use != Use::Color) {
            return;
        }
        const CpuDescriptorHandle view = Rtv().heap.Write(Rtv().Next(), sim::TextureRtv(texture->resource));
        Transition(list, texture->resource, ResourceState::Common, ResourceState::RenderTarget);
        BindDraw(list, {view}, static_cast<uint32_t>(texture->desc.width), texture->desc.height, texture->desc.format,
                 texture->desc.sampleCount);
        list.SetGraphicsRootConstant(hostile_.Index(Entry::RootConstant, 0u, 1), Take(),
                                     hostile_.Index(Entry::RootConstant, 0u, 4));
        if (Coin()) {
            list.Draw(hostile_.Count(Entry::Draw, 3 * (1 + Pick(3))), hostile_.Count(Entry::Draw, 1 + Pick(3), 0, 3),
                      hostile_.Offset(Entry::Draw, 0u, 0, 3), hostile_.Offset(Entry::Draw, 0u, 0, 1));
        } else {
            DrawIndirect(list, GraphicsFor(texture->desc.format, texture->desc.sampleCount));
        }
        Transition(list, texture->resource, ResourceState::RenderTarget, ResourceState::Common);
        Count(5);
    }

    void Resolve(const sim::CommandList& list)
    {
        Texture* from = PickFrom(textures_);
        if (!from || from->desc.sampleCount == 1 || from->use != Use::Color) {
            return;
        }
        sim::TextureDesc desc = from->desc;
        desc.sampleCount = 1;
        desc.flags = {};
        const sim::Resource& to = resolved_.emplace_back(sim::Texture(device_, desc));
        Transition(list, from->resource, ResourceState::Common, ResourceState::ResolveSource);
        Transition(list, to, ResourceState::Common, ResourceState::ResolveDest);
        const uint32_t subresources = desc.mipLevels * desc.depthOrArraySize;
        list.Call<ListSlot::ResourceResolveSubresource>(
            hostile_.Resource(Entry::Resolve, to.Get(), AnyBuffer()), hostile_.Index(Entry::Resolve, 0u, subresources),
            from->resource.Get(), hostile_.Index(Entry::Resolve, 0u, subresources), desc.format);
        Transition(list, from->resource, ResourceState::ResolveSource, ResourceState::Common);
        Transition(list, to, ResourceState::ResolveDest, ResourceState::Common);
        Count(6);
    }

    void Predicate(const sim::CommandList& list)
    {
        // The predicate lives as long as the program, and holds its value until the next predicated list.
        if (!predicated_) {
            predicated_.emplace(sim::Buffer(device_, 8));
        }
        const uint64_t value = Coin();
        predicated_->Write(std::as_bytes(std::span(&value, 1)));
        predicating_ = true;
        list.Call<ListSlot::SetPredication>(hostile_.Resource(Entry::Predication, predicated_->Get(), AnyTexture()),
                                            hostile_.Offset(Entry::Predication, 0ull, 8, 8),
                                            Coin() ? PredicationOperation::EqualZero
                                                   : PredicationOperation::NotEqualZero);
        Count(2);
    }

    /// Puts what comes next under a predicate that lets it run or skips it, takes the predicate away, or leaves it.
    void PredicateNext(const sim::CommandList& list)
    {
        if (!predicates_) {
            predicates_.emplace(sim::Buffer(device_, 16));
            const uint64_t values[] = {0, 1};
            predicates_->Write(std::as_bytes(std::span(values)));
            Count();
        }
        const uint8_t choice = Take() % 4;
        if (choice < 2) {
            list.Call<ListSlot::SetPredication>(
                predicates_->Get(), hostile_.Offset(Entry::Predication, uint64_t{choice} * 8, 16, 8),
                Coin() ? PredicationOperation::EqualZero : PredicationOperation::NotEqualZero);
            predicating_ = true;
        } else if (choice == 2) {
            list.Call<ListSlot::SetPredication>(ResourceHandle{}, 0ull, PredicationOperation::EqualZero);
        }
        Count(choice < 3 ? 1 : 0);
    }

    void Query(const sim::CommandList& list)
    {
        const auto& [heap, results] =
            queryHeaps_.emplace_back(MakeQueries(QueryHeapType::Timestamp, 2), sim::Buffer(device_, 16));
        list.Call<ListSlot::EndQuery>(heap.Get(), QueryType::Timestamp, hostile_.Index(Entry::Query, 0u, 2));
        list.Call<ListSlot::EndQuery>(heap.Get(), QueryType::Timestamp, 1u);
        const uint32_t first = hostile_.Offset(Entry::Query, 0u, 2, 2);
        list.Call<ListSlot::ResolveQueryData>(
            heap.Get(), QueryType::Timestamp, first, hostile_.Size(Entry::Query, 2u, 2, first),
            hostile_.Resource(Entry::Query, results.Get(), AnyTexture()), hostile_.Offset(Entry::Query, 0ull, 16, 16));
        Count(4);
    }

    void Bundle(const sim::CommandList& list)
    {
        Texture* texture = PickFrom(textures_);
        if (!texture || texture->use != Use::Color) {
            return;
        }
        const DxgiFormat format = texture->desc.format;
        const uint32_t samples = texture->desc.sampleCount;
        Pipelines& pipelines = GraphicsFor(format, samples);
        auto& bundle = bundles_.emplace_back(std::make_unique<sim::CommandList>(
            Allocator(EngineKind::Graphics), CommandListDesc{.listType = ListType::Bundle}));
        bundle->SetGraphicsRootSignature(pipelines.root);
        bundle->SetPipelineState(pipelines.graphics);
        if (Coin()) {
            bundle->Draw(3, 1 + Pick(2));
        } else {
            DrawIndirect(*bundle, pipelines);
        }
        bundle->Close();
        const CpuDescriptorHandle view = Rtv().heap.Write(Rtv().Next(), sim::TextureRtv(texture->resource));
        Transition(list, texture->resource, ResourceState::Common, ResourceState::RenderTarget);
        BindDraw(list, {view}, static_cast<uint32_t>(texture->desc.width), texture->desc.height, format, samples);
        if (Coin()) {
            DrawIndirect(list, pipelines);
        }
        list.Call<ListSlot::ExecuteBundle>(bundle->Get());
        Transition(list, texture->resource, ResourceState::RenderTarget, ResourceState::Common);
        Count(8);
    }

    const sim::Device& device_;
    fuzz::Input input_;
    const ProgramKind& kind_;
    Queues& queues_;
    uint32_t number_;
    fuzz::HostileValues hostile_{input_, kind_.hostile};
    size_t calls_ = 0;
    bool held_ = false;
    uint32_t heldSubmissions_ = 0;

    // Destroyed in the reverse order: lists and bundles before their allocators, views before their heaps.
    std::map<EngineKind, std::unique_ptr<sim::CommandAllocator>> allocators_;
    std::optional<sim::Heap> tilePool_;
    std::optional<Descriptors> rtv_, dsv_, staging_, visible_;
    std::map<std::pair<DxgiFormat, uint32_t>, std::unique_ptr<Pipelines>> graphics_;
    std::unique_ptr<Compute> compute_;
    std::optional<sim::Resource> placedBase_;
    std::vector<sim::Resource> tooSmall_;
    fuzz::GuardedHeaps guarded_{device_};
    std::vector<Buffer> buffers_;
    std::vector<Texture> textures_;
    std::vector<Buffer> reserved_;
    std::vector<sim::Resource> resolved_;
    std::vector<std::pair<sim::Object<QueryHeap>, sim::Resource>> queryHeaps_;
    std::optional<sim::Resource> predicated_;
    bool predicating_ = false;
    std::optional<sim::Resource> tiled_;
    std::optional<Descriptors> samplers_;
    std::optional<sim::Resource> channel_;
    bool reservedFixed_ = false;
    std::vector<std::unique_ptr<Layer>> layers_;
    std::vector<std::unique_ptr<sim::CommandList>> bundles_;
    std::optional<sim::Resource> predicates_;
    std::optional<sim::Resource> ends_;
    uint32_t nextEnd_ = 0;
    std::vector<std::pair<uint32_t, uint32_t>> pendingEnds_;
    std::vector<std::unique_ptr<sim::CommandList>> inFlight_;
};

const Program::Operation Program::Operations[19] = {
    {&Program::MakeBuffer},
    {&Program::MakeTexture},
    {&Program::MakeReserved},
    {&Program::Destroy, true},
    {&Program::MapTiles},
    {&Program::CheckedCopy, true},
    {&Program::CheckedClear, true},
    {&Program::CheckedOcclusion, true},
    {&Program::MakeLayer},
    {&Program::CopyMappings},
    {&Program::MakeViews},
    {&Program::MakePlaced},
    {&Program::Page, true},
    {&Program::AskExtension},
    {&Program::Reload},
    {&Program::RecordAndSubmit},
    {&Program::RecordAndSubmit},
    {&Program::RecordAndSubmit},
    {&Program::RecordAndSubmit},
};

/// Programs of bytes that step through the operations, short ones and some that run long.
std::vector<fuzz::Bytes> Seeds()
{
    std::vector<fuzz::Bytes> seeds;
    for (uint8_t first = 0; first < 24; ++first) {
        fuzz::Bytes seed;
        for (uint32_t i = 0; i < (first < 16 ? 256u : 4096u); ++i) {
            seed.push_back(std::byte(first * 37 + i * 11 + (i >> 3)));
        }
        seeds.push_back(seed);
    }
    // Long programs of each kind, on each adapter.
    for (uint8_t kind = 0; kind < std::size(ProgramKinds); ++kind) {
        for (uint8_t adapter = 0; adapter < 4; ++adapter) {
            fuzz::Bytes seed{std::byte(kind * PlainChoices + adapter)};
            for (uint32_t i = 1; i < 4096; ++i) {
                seed.push_back(std::byte(kind * 53 + adapter * 29 + i * 13 + (i >> 4)));
            }
            seeds.push_back(seed);
        }
    }
    // A depth texture, then long direct lists that clear all of it to its clear value under a predicate that skips
    // the clear, with marks between some of them: the commands of the clears meet the ends of segments at many places.
    for (uint8_t variant = 0; variant < 8; ++variant) {
        fuzz::Bytes seed{std::byte(4 * PlainChoices)};
        const auto add = [&](std::initializer_list<uint8_t> bytes) {
            for (const uint8_t byte : bytes) {
                seed.push_back(std::byte(byte));
            }
        };
        add({1, 1, 3, 3, static_cast<uint8_t>(variant % 2 * 2), 0, 128});
        for (uint32_t list = 0; list < 4; ++list) {
            add({15, 0, 63});
            for (uint32_t i = 0; i < 64; ++i) {
                if ((i * 7 + variant * 3 + list) % 5 == 0) {
                    add({9, static_cast<uint8_t>(2 + (i + variant) % 2), 5, 6});
                } else {
                    add({11, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0});
                }
            }
            add({1});
        }
        seeds.push_back(seed);
    }
    return seeds;
}

/// The adapters that programs run on: submission through contexts with page tables that the kernel updates, shared
/// addresses with hardware queues, page tables that the GPU's commands update, and a part that runs every layer.
AdapterRecord RecordOf(uint32_t kind)
{
    AdapterRecord record = sim::DefaultAdapterRecord();
    switch (kind) {
    case 1: return sim::SharedAddressAdapterRecord().Set(AdapterFlag::HardwareQueues, true);
    case 2: return record.Set(RecordFlag{616, 32}).Set(RecordFlag{616, 33});
    case 3: return fuzz::MetaCommandAdapter();
    default: return record;
    }
}

/// Each is opened when a program first asks for it, and kept for the run.
const sim::Adapter& AdapterFor(uint8_t choice)
{
    static std::array<std::unique_ptr<fuzz::FuzzAdapter>, 4> adapters;
    std::unique_ptr<fuzz::FuzzAdapter>& adapter = adapters[choice % adapters.size()];
    if (!adapter) {
        adapter = std::make_unique<fuzz::FuzzAdapter>(RecordOf(choice % adapters.size()));
    }
    return adapter->adapter;
}

/// The optional features that a device offers follow from its own interface, not from the devices before it: from
/// the interface that brings the companion object on, the adapter's two features of it join the driver's two.
void ExpectOwnFeatures(const sim::Device& device)
{
    const auto table = device.Owner().FillTable<OptionalFeatureTable>(TableType::OptionalFeatures);
    uint32_t count = 0;
    sim::CallDriver(table.Get<FeatureSlot::FeatureList>(), device.Get(), &count, nullptr);
    const uint32_t expected = device.Version() >= Interface::C001E ? 4 : 2;
    Expect(count == expected, "a device offers the features of another", count, expected);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::WriteSeedsIfAsked(&Seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first byte chooses the adapter and the interface version of the device.
    static constexpr InterfaceVersion Versions[] = {Interface::C0050Build92, Interface::C0050, Interface::C0046,
                                                    Interface::C003C,        Interface::C0032, Interface::C0028,
                                                    Interface::C001E,        Interface::C0014, Interface::C000A};
    fuzz::Input input = fuzz::BytesOf(data, size);
    const uint8_t choice = fuzz::TakeByte(input);
    const ProgramKind& kind = KindOf(choice);
    sim::Device device(AdapterFor(choice), Versions[choice / 4 % std::size(Versions)]);
    device.runtime.log.enabled = false;
    // The program makes only calls that the runtime lets through, so the driver has no cause to refuse one unless a
    // callback failed.
    const auto run = [&](fuzz::Input share, Queues& queues, uint32_t number) {
        try {
            Program(device, share, kind, queues, number).Run();
        } catch (const sim::DriverError& error) {
            Fail("the driver refused a call", static_cast<uint32_t>(error.code));
        }
    };
    try {
        ExpectOwnFeatures(device);
    } catch (const sim::DriverError& error) {
        Fail("the driver refused a call", static_cast<uint32_t>(error.code));
    }
    {
        Queues queues(device);
        if (kind.threads == 1) {
            run(input, queues, 0);
        } else {
            // Each thread takes an equal share of the input.
            std::vector<std::thread> threads;
            const size_t share = input.size() / kind.threads;
            for (uint32_t i = 0; i < kind.threads; ++i) {
                const size_t length = i + 1 == kind.threads ? input.size() - i * share : share;
                threads.emplace_back(run, input.subspan(i * share, length), std::ref(queues), i);
            }
            for (std::thread& thread : threads) {
                thread.join();
            }
            totals.threadPrograms += kind.threads;
        }
    }
    device.runtime.background.RunAll();
    if (++totals.programs % 1000 == 0) {
        totals.Tell();
    }
    return 0;
}
