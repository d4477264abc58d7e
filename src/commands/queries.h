#pragma once

#include <velna/ddi_queries.h>

namespace NUVRA {

class CommandList;
class QueryHeap;

/// Fails with E_INVALIDARG for a type that has no queries, and for the begin of a timestamp.
void BeginQuery(CommandList& list, const QueryHeap& heap, QueryType type, uint32_t index);
void EndQuery(CommandList& list, const QueryHeap& heap, QueryType type, uint32_t index);

/// Fails with E_INVALIDARG for a type that has no queries, or unless the slots of `count` queries of the type from
/// `start` on lie within the heap, whichever type the heap was made for.
void RequireQueries(const QueryHeap& heap, QueryType type, uint32_t start, uint32_t count);

/// The bytes that a resolve of `count` queries of the type writes to its destination.
uint64_t ResolvedBytes(QueryType type, uint32_t count);

/// Writes the results of `count` queries from `start` on to `destination`, a GPU address.
void ResolveQueryData(CommandList& list, const QueryHeap& heap, QueryType type, uint32_t start, uint32_t count,
                      uint64_t destination);

} // namespace NUVRA
