#pragma once

#include "commands/command_list.h"
#include "entry/entry_frame.h"

#include <velna/ddi_pmx.h>

// The performance-tool entries. No DDI table holds them; they are reached by linking the driver.

namespace NUVRA::DdiDevicePMX {

template <class Signature>
struct ToolSlot {
    using Function = Signature;
};

namespace Body {
HRESULT Set64BitValueEnable(Device& device, const uint64_t* value);
HRESULT ToolEntry(Device& device, uint64_t ignored, const void* pointer);
HRESULT AddToolHandle(Device& device, const PmxToolHandleArgs* args);
HRESULT RemoveToolHandle(Device& device, const PmxRemoveToolHandleArgs* args);
HRESULT SetToolCallback(Device& device, const PmxToolCallbackArgs* args);
HRESULT QueryToolCapability(Device& device, uint32_t index, PmxCapability* capability);
HRESULT Create(Device& device, const PmxQueryHeapArgs* args);
HRESULT Destroy(Device& device, PmxQueryHeapHandle heap);
HRESULT QueryHeapOperation(Device& device, PmxQueryHeapHandle heap, PmxQueryHeapOperationArgs* operation);
} // namespace Body

template <class Signature, auto Function>
inline constexpr auto* Entry = EntryFrame<ToolSlot<Signature>, Function>::Enter;

inline constexpr auto* Set64BitValueEnable = Entry<DevicePmxSignature::Set64BitValueEnable, Body::Set64BitValueEnable>;
inline constexpr auto* ToolEntry = Entry<DevicePmxSignature::ToolEntry, Body::ToolEntry>;
inline constexpr auto* AddToolHandle = Entry<DevicePmxSignature::AddToolHandle, Body::AddToolHandle>;
inline constexpr auto* RemoveToolHandle = Entry<DevicePmxSignature::RemoveToolHandle, Body::RemoveToolHandle>;
inline constexpr auto* SetToolCallback = Entry<DevicePmxSignature::SetToolCallback, Body::SetToolCallback>;
inline constexpr auto* QueryToolCapability = Entry<DevicePmxSignature::QueryToolCapability, Body::QueryToolCapability>;

inline constexpr auto* Create = Entry<DevicePmxSignature::Create, Body::Create>;
inline constexpr auto* Destroy = Entry<DevicePmxSignature::Destroy, Body::Destroy>;
inline constexpr auto* QueryHeapOperation = Entry<DevicePmxSignature::QueryHeapOperation, Body::QueryHeapOperation>;

} // namespace NUVRA::DdiDevicePMX

namespace NUVRA::DdiCommandQueuePMX {

namespace Body {
HRESULT SetToolHandle(CommandQueue& queue, const uint64_t* toolHandle);
} // namespace Body

inline constexpr auto* SetToolHandle = DdiDevicePMX::Entry<QueuePmxSignature::SetToolHandle, Body::SetToolHandle>;

} // namespace NUVRA::DdiCommandQueuePMX

namespace NUVRA::DdiCommandListPMX {

namespace Body {
void PMXBeginQuery(CommandList& list, PmxQueryHeapHandle heap, const PmxIssueData* data);
void PMXEndQuery(CommandList& list, PmxQueryHeapHandle heap, const PmxIssueData* data);
void PMXQueryHeapCopy(CommandList& list, const PmxCopyData* data);
void PMXSetMarker(CommandList& list, const PmxMarkerData* data);
void PMXOverride(CommandList& list, const PmxOverrideData* data);
} // namespace Body

using DdiDevicePMX::Entry;

inline constexpr auto* PMXBeginQuery = Entry<ListPmxSignature::Query, Body::PMXBeginQuery>;
inline constexpr auto* PMXEndQuery = Entry<ListPmxSignature::Query, Body::PMXEndQuery>;
inline constexpr auto* PMXQueryHeapCopy = Entry<ListPmxSignature::QueryHeapCopy, Body::PMXQueryHeapCopy>;
inline constexpr auto* PMXSetMarker = Entry<ListPmxSignature::SetMarker, Body::PMXSetMarker>;
inline constexpr auto* PMXOverride = Entry<ListPmxSignature::Override, Body::PMXOverride>;

// The recorders keep a call of the entry above in a bundle, with copies of the caller's data, and do nothing on any
// other list. Nobody hears of a call that could not be kept.
void RecordPMXBeginQuery(CommandListHandle list, PmxQueryHeapHandle heap, const PmxIssueData* data) noexcept;
void RecordPMXEndQuery(CommandListHandle list, PmxQueryHeapHandle heap, const PmxIssueData* data) noexcept;
void RecordPMXQueryHeapCopy(CommandListHandle list, const PmxCopyData* data) noexcept;
void RecordPMXSetMarker(CommandListHandle list, const PmxMarkerData* data) noexcept;
void RecordPMXOverride(CommandListHandle list, const PmxOverrideData* data) noexcept;

} // namespace NUVRA::DdiCommandListPMX
