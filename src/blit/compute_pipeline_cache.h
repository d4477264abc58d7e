#pragma once

#include "base/exception.h"
#include "base/pinned.h"

#include <velna/ddi_pipelines.h>
#include <velna/ddi_root_signatures.h>
#include <velna/ddi_shaders.h>
#include <velna/ddi_tables.h>

#include <array>
#include <cstddef>
#include <memory>
#include <vector>

namespace NUVRA {

/// The driver's own device-core and command-list entries. The compute copies and clears make their objects and
/// record their work through them, as the runtime would.
struct InternalEntries {
    DeviceHandle device;
    const DeviceCoreTable* deviceTable;
    InterfaceVersion deviceVersion;
    const CommandListTable* listTable;
    InterfaceVersion listVersion;

    template <class S, class... Args>
    decltype(auto) Device(Args&&... args) const
    {
        return Required(EntryOf<S>(*deviceTable, deviceVersion))(device, std::forward<Args>(args)...);
    }

    template <class S, class... Args>
    decltype(auto) List(CommandListHandle list, Args&&... args) const
    {
        return Required(EntryOf<S>(*listTable, listVersion))(list, std::forward<Args>(args)...);
    }
};

/// The kinds of the driver's own compute shaders, each with a root signature of its own.
enum class ComputeFamily : uint8_t { UavClearShaderSet, CopyShaderSet, TileCopyShaderSet };

/// The shaders, root signatures and pipelines of the compute copies and clears of one device, made on first use and
/// kept until the device goes. A creation that fails leaves nothing behind: the operation fails with its error, and
/// the next one tries again.
class ComputePipelineCache : Pinned {
public:
    explicit ComputePipelineCache(const InternalEntries& entries);

    struct Pipeline {
        RootSignatureHandle rootSignature;
        PipelineStateHandle pipeline;
    };

    /// Fails with E_INVALIDARG for a kernel that has no code.
    Pipeline Get(ComputeFamily family, uint32_t kernel);

    /// The copy kernels that map their coordinates through a table take three views; variant 1 binds them.
    RootSignatureHandle CopyRootSignature(uint32_t variant);

    const InternalEntries& Entries() const { return entries_; }

private:
    /// The private memory of one object, which starts with its handle record.
    using ObjectMemory = std::unique_ptr<std::byte[]>;

    /// An object made through the entries, which goes through the entry `Destroy` with its memory. Empty until the
    /// object exists.
    template <class T, class Destroy>
    class OwnObject {
    public:
        OwnObject() = default;
        OwnObject(OwnObject&&) noexcept = default;
        OwnObject& operator=(OwnObject&&) = delete;
        ~OwnObject()
        {
            if (memory_) {
                entries_->Device<Destroy>(Get());
            }
        }

        explicit operator bool() const { return memory_ != nullptr; }
        Handle<T> Get() const { return {reinterpret_cast<DriverHandleRecord*>(memory_.get())}; }

        /// Once the entry has made the object in `memory`.
        void Take(const InternalEntries& entries, ObjectMemory memory)
        {
            entries_ = &entries;
            memory_ = std::move(memory);
        }

    private:
        const InternalEntries* entries_ = nullptr;
        ObjectMemory memory_;
    };

    // Members go in the reverse of their order here: the shader of a slot before its pipeline, and the root signatures
    // of a family before its slots. The standard library that the driver is built with destroys the elements of a
    // vector from the first to the last.
    struct Slot {
        /// The shader reads it until its pipeline is made.
        std::vector<uint32_t> program;
        OwnObject<PipelineState, DeviceSlot::DestroyPipelineState> pipeline;
        OwnObject<Shader, DeviceSlot::DestroyShader> shader;
    };
    struct Table {
        std::vector<Slot> slots;
        std::vector<OwnObject<class RootSignature, DeviceSlot::DestroyRootSignature>> rootSignatures;
    };

    RootSignatureHandle RootSignature(ComputeFamily family, uint32_t variant);

    const InternalEntries entries_;
    /// By family, which go from the last to the first.
    std::array<Table, 3> tables_;
};

} // namespace NUVRA
