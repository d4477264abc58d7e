/*
 * Two models for recording work meet here and split at `Interface::C0028`. In the older one a list
 * is created on an allocator and reset with an allocator; in the newer one a recorder is pointed
 * at an allocator, and the list is reset with that recorder. Both reuse the same slot indices with
 * different signatures, so the version range in an alias decides which signature applies. For
 * queues, allocators, lists and recorders, the size query takes the same record as the matching
 * create entry, so the two can work from equal input.
 */
#pragma once

#include <velna/ddi_tables.h>
#include <velna/flags.h>

// Queues, allocators, recorders and command lists, and the list entries that need no pipeline.

namespace NUVRA {

using CommandAllocatorHandle = Handle<class CommandAllocator>;
using CommandRecorderHandle = Handle<struct CommandRecorder>;

/// The kinds of work that a queue takes or a list records.
enum class EngineKind : uint32_t {
    Graphics = 0x1,
    Compute = 0x2,
    Copy = 0x4,
    Paging = 0x8,
    VideoDecode = 0x10,
    VideoProcess = 0x20,
    VideoEncode = 0x40,
    // A mask of the three video bits, 0x10 + 0x20 + 0x40 = 0x70, and not a further engine.
    AnyVideo = VideoDecode | VideoProcess | VideoEncode,
};
// Declares an overload for the enum and defines nothing. The enums here whose values are bits have
// such a line; `ListType`, `PredicationOperation` and `WriteImmediateMode`, whose values exclude
// each other, have none.
void IsFlagEnum(EngineKind);

// Carried only by `CreateCommandQueueArgsV2`, so a queue made through an interface before C0014
// has no way to ask for it.
enum class QueueCreationFlag : uint32_t { Realtime = 0x1 };
void IsFlagEnum(QueueCreationFlag);

enum class ListType : uint32_t { Direct = 0, Bundle = 1 };

/// Either bit makes a list record markers.
enum class Instrumentation : uint32_t { Markers = 0x1, Timing = 0x2 };
void IsFlagEnum(Instrumentation);

// Both handles travel inside this record. From C0014 on they are separate parameters of
// `CreateCommandQueueV2`, and the record shrinks to plain words.
struct CreateCommandQueueArgs {
    CommandQueueHandle queue;
    RuntimeCommandQueueHandle runtimeQueue;
    Flags<EngineKind> engineKind;
    uint32_t nodeMask;
};
static_assert(offsetof(CreateCommandQueueArgs, engineKind) == 16);

// Not an extension of the older record: its first eight bytes are the engine kind and the node
// mask, where the older one has the queue handle. Reading one form as the other would turn flags
// into a pointer.
struct CreateCommandQueueArgsV2 {
    Flags<EngineKind> engineKind;
    uint32_t nodeMask;
    Flags<QueueCreationFlag> flags;
};
static_assert(offsetof(CreateCommandQueueArgsV2, flags) == 8);

struct CreateCommandAllocatorArgs {
    CommandAllocatorHandle allocator;
    ListType listType;
    Flags<EngineKind> engineKind;
};
static_assert(sizeof(CreateCommandAllocatorArgs) == 16);

// Says neither list type nor engine kind, unlike the older record. In the newer model the engine
// kind comes with the recorder and with the list's description.
struct CreateCommandAllocatorArgsV2 {
    uint32_t flags;
};

// Names no allocator; `CommandRecorderSetCommandPoolAsTarget` supplies that in a call of its own.
struct CreateCommandRecorderArgs {
    Flags<EngineKind> engineKind;
    uint32_t flags;
};

/// All that the newer list model says about a new list.
struct CommandListDesc {
    ListType listType = ListType::Direct;
    Flags<EngineKind> engineKind = EngineKind::Graphics;
    uint64_t listId = 0;
    Flags<Instrumentation> instrumentationFlags;
};
// Two 4-byte words precede the 64-bit id, so it lands at 8 without padding. The older model embeds
// this same record at 24, which puts the id at 24 + 8 = 32 there.
static_assert(offsetof(CommandListDesc, listId) == 8 && offsetof(CommandListDesc, instrumentationFlags) == 16);

// Three 8-byte handles and then the description that the newer model passes alone, so code that
// needs only the description can take `desc` and serve both models.
struct CreateCommandListArgs {
    CommandListHandle list;
    RuntimeCommandListHandle runtimeList;
    CommandAllocatorHandle allocator;
    CommandListDesc desc;
};
static_assert(offsetof(CreateCommandListArgs, desc) == 24);

struct ResetCommandListArgs {
    CommandAllocatorHandle allocator;
    // Keeps `listId` at 16. Without these eight bytes the id would move to 8 and be read from the
    // wrong place.
    uint64_t reserved;
    uint64_t listId;
    Flags<Instrumentation> instrumentationFlags;
};
static_assert(offsetof(ResetCommandListArgs, listId) == 16);

// Has no reserved word, so the id lies at 8 and the flags at 16, against 16 and 24 in the older
// record.
struct ResetCommandListArgsV2 {
    CommandRecorderHandle recorder;
    uint64_t listId;
    Flags<Instrumentation> instrumentationFlags;
};
static_assert(offsetof(ResetCommandListArgsV2, instrumentationFlags) == 16);

/// When predicated work is skipped.
enum class PredicationOperation : uint32_t { EqualZero = 0, NotEqualZero = 1 };

// The members take 12 bytes, and the alignment of `address` rounds that up to 16.
// `WriteBufferImmediate` receives an array of these, so the stride matters: the third one starts
// at byte 32.
struct WriteImmediateParameter {
    uint64_t address;
    uint32_t value;
};
static_assert(sizeof(WriteImmediateParameter) == 16);

// Modes arrive in an array of their own beside the parameters, with one count for both.
enum class WriteImmediateMode : uint32_t { Default = 0, MarkerIn = 1, MarkerOut = 2 };

/// Where the work of a scheduling group is to run.
struct QueueSchedulingInfo {
    // Sixteen bytes that place the answer at the offset the assertion checks.
    uint32_t reserved[4];
    uint32_t engineMask; ///< Out.
};
static_assert(offsetof(QueueSchedulingInfo, engineMask) == 16);

/// The older list model has no recorders: a list is created on an allocator and records at once.
inline constexpr VersionRange OlderListModel = Before(Interface::C0028);
// Shares its bound with the older range, so an interface falls in exactly one of the two. Moving
// one bound alone would leave some interface with two signatures for a slot, or with none.
inline constexpr VersionRange NewerListModel = Since(Interface::C0028);

namespace DeviceSlot {
using CalcPrivateCommandQueueSize =
    DeviceCoreSlot<26, size_t(DeviceHandle, const CreateCommandQueueArgs*), Before(Interface::C0014)>;
using CalcPrivateCommandQueueSizeV2 =
    DeviceCoreSlot<26, size_t(DeviceHandle, const CreateCommandQueueArgsV2*), Since(Interface::C0014)>;
using CreateCommandQueue =
    DeviceCoreSlot<27, HRESULT(DeviceHandle, const CreateCommandQueueArgs*), Before(Interface::C0014)>;
using CreateCommandQueueV2 = DeviceCoreSlot<
    27, HRESULT(DeviceHandle, const CreateCommandQueueArgsV2*, CommandQueueHandle, RuntimeCommandQueueHandle),
    Since(Interface::C0014)>;
using DestroyCommandQueue = DeviceCoreSlot<28, void(DeviceHandle, CommandQueueHandle)>;

using CalcPrivateCommandAllocatorSize =
    DeviceCoreSlot<29, size_t(DeviceHandle, const CreateCommandAllocatorArgs*), OlderListModel>;
using CalcPrivateCommandAllocatorSizeV2 =
    DeviceCoreSlot<29, size_t(DeviceHandle, const CreateCommandAllocatorArgsV2*), NewerListModel>;
using CreateCommandAllocator =
    DeviceCoreSlot<30, HRESULT(DeviceHandle, const CreateCommandAllocatorArgs*), OlderListModel>;
using CreateCommandAllocatorV2 =
    DeviceCoreSlot<30, HRESULT(DeviceHandle, const CreateCommandAllocatorArgsV2*, CommandAllocatorHandle),
                   NewerListModel>;
using DestroyCommandAllocator = DeviceCoreSlot<31, void(DeviceHandle, CommandAllocatorHandle)>;
using ResetCommandAllocator = DeviceCoreSlot<32, void(CommandAllocatorHandle), OlderListModel>;
using ResetCommandAllocatorV2 = DeviceCoreSlot<32, void(DeviceHandle, CommandAllocatorHandle), NewerListModel>;

using CalcPrivateCommandListSize =
    DeviceCoreSlot<36, size_t(DeviceHandle, const CreateCommandListArgs*), OlderListModel>;
using CalcPrivateCommandListSizeV2 = DeviceCoreSlot<36, size_t(DeviceHandle, const CommandListDesc*), NewerListModel>;
using CreateCommandList =
    DeviceCoreSlot<37, HRESULT(DeviceHandle, const CreateCommandListArgs*, void* companionArgument), OlderListModel>;
using CreateCommandListV2 =
    DeviceCoreSlot<37, HRESULT(DeviceHandle, const CommandListDesc*, CommandListHandle, RuntimeCommandListHandle),
                   NewerListModel>;
using DestroyCommandList = DeviceCoreSlot<38, void(DeviceHandle, CommandListHandle)>;

using CalcPrivateCommandRecorderSize =
    DeviceCoreSlot<92, size_t(DeviceHandle, const CreateCommandRecorderArgs*), NewerListModel>;
using CreateCommandRecorder =
    DeviceCoreSlot<93, HRESULT(DeviceHandle, const CreateCommandRecorderArgs*, CommandRecorderHandle), NewerListModel>;
using DestroyCommandRecorder = DeviceCoreSlot<94, void(DeviceHandle, CommandRecorderHandle), NewerListModel>;
using CommandRecorderSetCommandPoolAsTarget =
    DeviceCoreSlot<95, void(DeviceHandle, CommandRecorderHandle, CommandAllocatorHandle), NewerListModel>;

// Only the video companion has scheduling groups; the driver passes these arguments on unread.
using CalcPrivateSchedulingGroupSize = DeviceCoreSlot<96, size_t(DeviceHandle, const void*), Since(Interface::C0032)>;
using CreateSchedulingGroup =
    DeviceCoreSlot<97, HRESULT(DeviceHandle, const void*, void*, void*, void*, void*), Since(Interface::C0032)>;
using DestroySchedulingGroup = DeviceCoreSlot<98, void(DeviceHandle, void*), Since(Interface::C0032)>;
} // namespace DeviceSlot

namespace ListSlot {
using CloseCommandList = Slot<0, void(CommandListHandle)>;
using ResetCommandList = Slot<1, void(CommandListHandle, const ResetCommandListArgs*), OlderListModel>;
using ResetCommandListV2 = Slot<1, void(CommandListHandle, const ResetCommandListArgsV2*), NewerListModel>;
using SetPredication = Slot<23, void(CommandListHandle, ResourceHandle, uint64_t offset, PredicationOperation)>;
using AtomicCopyBuffer = Slot<51, void(CommandListHandle, ResourceHandle destination, uint64_t destinationOffset,
                                       ResourceHandle source, uint64_t sourceOffset, uint32_t size)>;
using SetProtectedResourceSession = Slot<55, void(CommandListHandle, ProtectedSessionHandle)>;
using WriteBufferImmediate =
    Slot<56, void(CommandListHandle, uint32_t count, const WriteImmediateParameter*, const WriteImmediateMode*)>;
} // namespace ListSlot

namespace QueueSlot {
using ExecuteCommandLists = Slot<0, void(CommandQueueHandle, uint32_t count, const CommandListHandle*)>;
using QueryScheduling = Slot<5, void(CommandQueueHandle, QueueSchedulingInfo*)>;
using NotifyScheduling = Slot<6, void(CommandQueueHandle)>;
} // namespace QueueSlot

} // namespace NUVRA
