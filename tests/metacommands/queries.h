/*
 * Turns one capability query into values that a test can compare. Requirements packs a descriptor
 * and its requests, sends them through Ask and returns the entries in the driver's order, which
 * RankingOf then reduces to number pairs.
 */
#pragma once

#include "harness.h"

#include <velna/metacommand_query.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace NUVRA {

/// The result of the capability query.
HRESULT Ask(const MetaCommandQuery& query, const AdapterRecord& adapter = MlAdapter());

/// The entries with which the driver answers a well-formed query.
template <class Desc>
std::vector<MetaCommandTensorRequirement<Desc>> Requirements(const Guid& id, const Desc& desc,
                                                             const std::vector<TensorRequest<Desc>>& requests,
                                                             const AdapterRecord& adapter = MlAdapter())
{
    alignas(8) MetaCommandTensorRequirementQuery<Desc> input{.requestCount = requests.size(), .desc = desc};
    // The copy has no bounds check, so the requests must fit the fixed array of the query.
    std::ranges::copy(requests, input.requests.begin());
    MetaCommandTensorRequirementList<Desc> output;
    // Bytes that the driver leaves unwritten stay 0xEE instead of passing for zeros.
    std::memset(&output, 0xEE, sizeof output);
    EXPECT_EQ(Ask({id, &input, sizeof input, &output, sizeof output}, adapter), S_OK);
    EXPECT_LE(output.count, requests.size());
    // Clamping keeps a wrong count from the driver from reading past the answered entries.
    return {output.entries.begin(), output.entries.begin() + std::min(output.count, requests.size())};
}

/// The preference and the request index of each entry.
using Ranking = std::vector<std::pair<uint64_t, uint64_t>>;

template <class Entry>
Ranking RankingOf(const std::vector<Entry>& entries)
{
    Ranking ranking;
    for (const Entry& entry : entries) {
        ranking.emplace_back(static_cast<uint64_t>(entry.preference), entry.requestIndex);
    }
    return ranking;
}

} // namespace NUVRA
