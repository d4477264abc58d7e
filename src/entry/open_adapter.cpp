#include "entry/adapter.h"
#include "entry/ddi_tables.h"

#include <algorithm>

namespace NUVRA {
namespace {

void OpenAdapter(OpenAdapterArgs& args)
{
    AdapterInfoBlock& info = Required(static_cast<AdapterInfoBlock*>(args.adapter));
    Require(info.size == sizeof info);
    AdapterTable& table = Required(args.adapterTable);
    info.adapterCount = 1;

    auto adapter = std::make_unique<Adapter>(info.records.front(), args.runtimeAdapter);
    std::ranges::fill(table.slots, nullptr);
    WriteRows(table.slots, InterfaceVersion{}, DdiAdapter::AdapterEntries());
    args.adapter = adapter.release()->DdiHandle().record;
}

} // namespace

extern "C" [[gnu::visibility("default")]] HRESULT OpenAdapter_Velna(OpenAdapterArgs* args)
{
    return Catching([&] {
        OpenAdapter(Required(args));
        return S_OK;
    });
}

} // namespace NUVRA
