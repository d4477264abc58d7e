#include "blit/filter_ddi_client.h"

namespace NUVRA {

FilterDdiClient::FilterDdiClient(const FilterCreateArgs& args)
    : device(args.device), runtimeDevice(args.runtimeDevice), kernelCallbacks(args.kernelCallbacks),
      version(MakeInterfaceVersion(FilterInterface, args.versionWord)), pagingQueue(args.pagingQueue),
      pagingFenceObject(args.pagingFenceObject)
{
    args.fillTables(version, deviceTable, commandListTable);
}

} // namespace NUVRA
