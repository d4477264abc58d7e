#pragma once

#include "sim/runtime/driver_call.h"
#include "sim/runtime/shader_cache.h"

#include <velna/ddi_adapter.h>

namespace NUVRA::sim {

/// A plausible adapter with every capability, whose kernel driver maps the GPU addresses.
AdapterRecord DefaultAdapterRecord();

/// The same adapter with GPU addresses that equal CPU addresses.
AdapterRecord SharedAddressAdapterRecord();

/// An open adapter of whichever driver the program is linked with.
class Adapter : public EntryCalls<Adapter> {
public:
    explicit Adapter(const AdapterRecord& record = DefaultAdapterRecord());
    ~Adapter();
    Adapter(const Adapter&) = delete;
    Adapter& operator=(const Adapter&) = delete;

    AdapterHandle Get() const { return handle_; }
    const AdapterRecord& Record() const { return record_; }
    const AdapterTable& Table() const { return table_; }

    template <class S>
    auto* Entry() const
    {
        return table_.Get<S>();
    }

    /// Asks the driver for the first `slotCount` slots of a table.
    template <class Functions>
    Functions FillTable(TableType type, size_t slotCount = Functions::Size, TableVariant variant = TableVariant::Normal,
                        RuntimeTableHandle runtimeTable = nullptr) const
    {
        Functions table;
        Call<AdapterSlot::FillDdiTable>(type, &table, slotCount * sizeof(AnyFunction), variant, runtimeTable);
        return table;
    }

    mutable ShaderCache shaderCache;

private:
    AdapterRecord record_;
    AdapterTable table_;
    AdapterHandle handle_;
};

} // namespace NUVRA::sim
