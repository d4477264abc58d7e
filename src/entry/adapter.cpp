#include "entry/adapter.h"

#include "entry/adapter/caps.h"

namespace NUVRA {

Adapter::Adapter(const AdapterRecord& record, RuntimeAdapterHandle runtimeAdapter)
    : context_(record, runtimeAdapter),
      compiler_(context_.record, context_.settings.compilerOptions, context_.toolHooks.enabled),
      companion_(CompanionQuery)
{}

} // namespace NUVRA
