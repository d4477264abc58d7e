#include "sim/rla/rla.h"
#include "sim/runtime/resource.h"
#include "sim/video/video_probe.h"
#include "tests/support/library_hooks.h"
#include "tests/support/raw_record.h"
#include "tests/support/test_device.h"

#include <velna/ddi_caps.h>
#include <velna/ddi_formats.h>

namespace NUVRA {
namespace {

constexpr TableType VideoTable{4};
constexpr char LibraryName[] = "libzxd12dxva64.so";

enum class Outcome { Filled, Untouched, Refused };

Outcome AskForVideoTable(const sim::Adapter& adapter)
{
    std::array<std::byte, 16> table{};
    const HRESULT result =
        adapter.Try<AdapterSlot::FillDdiTable>(VideoTable, &table, sizeof table, TableVariant::Normal, nullptr);
    EXPECT_THAT(result, testing::AnyOf(S_OK, E_INVALIDARG));
    if (result != S_OK) {
        return Outcome::Refused;
    }
    return table.back() == sim::VideoTableFiller ? Outcome::Filled : Outcome::Untouched;
}

TEST(VideoCompanionTest, IsLoadedOnceAndClosedWithTheAdapter)
{
    sim::VideoProbe video;
    {
        const TestDevice test(Interface::C001E);
        EXPECT_EQ(AskForVideoTable(test.adapter), Outcome::Filled);
        video.videoTableResult = E_FAIL;
        EXPECT_EQ(AskForVideoTable(test.adapter), Outcome::Refused);

        using Request = sim::VideoProbe::TableRequest;
        EXPECT_THAT(video.opens, ElementsAre(Interface::C001E));
        EXPECT_THAT(video.tableRequests,
                    ElementsAre(Request{TableType::DeviceCore, 736}, Request{VideoTable, 16}, Request{VideoTable, 16}));
        EXPECT_EQ(TimesOpen(LibraryName), 1);
    }
    EXPECT_EQ(TimesOpen(LibraryName), 0);
}

TEST(VideoCompanionTest, GetsTheDeviceCoreTableOfTheInterface)
{
    // An interface between two that have tables of their own gets the smallest.
    const std::pair<InterfaceVersion, size_t> cases[] = {
        {Interface::C001E, 736}, {Interface::C0028, 768},        {MakeInterfaceVersion(0xC0029, 0), 736},
        {Interface::C0032, 912}, {Interface::C003C, 920},        {Interface::C0046, 968},
        {Interface::C0050, 976}, {Interface::C0050Build92, 976},
    };
    for (const auto& [version, size] : cases) {
        SCOPED_TRACE(size);
        sim::VideoProbe video;
        const TestDevice test(version);
        AskForVideoTable(test.adapter);
        ASSERT_FALSE(video.tableRequests.empty());
        EXPECT_EQ(video.tableRequests.front(), (sim::VideoProbe::TableRequest{TableType::DeviceCore, size}));
    }
}

TEST(VideoCompanionTest, IsNotLoadedForOldInterfacesOrAdaptersWithoutVideo)
{
    const sim::VideoProbe video;
    EXPECT_EQ(AskForVideoTable(TestDevice(Interface::C0014).adapter), Outcome::Refused);
    EXPECT_EQ(AskForVideoTable(TestDevice(RecordWithBits({{696, 0}})).adapter), Outcome::Untouched);
    EXPECT_THAT(video.opens, IsEmpty());
}

TEST(VideoCompanionTest, LeavesNoTraceWhenItCannotBeOpened)
{
    sim::VideoProbe video;
    video.throwWhenOpened = true;
    video.entries.Set<CompanionSlot::GetCaps>([](AdapterHandle, const GetCapsArgs*) { return S_OK; });
    video.entries.Set<CompanionSlot::GetProtectionTag>([](ProtectedSessionHandle) { return 0x42u; });

    for (const char* missing : {LibraryName, "OpenDxva12", "nothing"}) {
        SCOPED_TRACE(missing);
        const HiddenFromLoader hidden(missing);
        const sim::RlaProbe rla;
        const TestDevice test;
        EXPECT_EQ(AskForVideoTable(test.adapter), Outcome::Untouched);
        EXPECT_EQ(TimesOpen(LibraryName), 0);

        const GetCapsArgs unknown{CapsType{1}};
        EXPECT_EQ(test.adapter.Try<AdapterSlot::GetCaps>(&unknown), E_INVALIDARG);

        // The last slot is gone too: a protected resource asks nobody for its session's tag.
        DriverHandleRecord session{};
        HeapDesc heap = sim::GpuOnlyHeap;
        heap.byteSize = 1 << 24;
        sim::Resource::Committed(test.device, sim::TextureDesc{}, heap, {.session = ProtectedSessionHandle{&session}});
        ASSERT_FALSE(rla.requests.empty());
        EXPECT_EQ(rla.requests.back().protectionTag, 0u);
    }
}

TEST(VideoCompanionTest, AnswersCapabilityQueriesFirst)
{
    sim::VideoProbe video;
    video.entries.Set<CompanionSlot::GetCaps>(
        [](AdapterHandle, const GetCapsArgs* args) { return args->type == CapsType{1} ? S_OK : E_NOTIMPL; });
    const TestDevice test;
    AskForVideoTable(test.adapter);

    uint32_t word = 0;
    for (const CapsType type : {CapsType{1}, CapsType::PipelineLevel}) {
        const GetCapsArgs args{type, nullptr, &word, sizeof word};
        EXPECT_EQ(test.adapter.Try<AdapterSlot::GetCaps>(&args), S_OK);
    }
    EXPECT_EQ(word, 13u);
}

TEST(VideoCompanionTest, SeesTheEntriesThatSucceed)
{
    const sim::VideoProbe video;
    const TestDevice test;
    AskForVideoTable(test.adapter);

    Flags<FormatSupport> support;
    test.device.Try<DeviceSlot::CheckFormatSupport>(DxgiFormat{116}, &support);
    test.device.Call<DeviceSlot::CheckFormatSupport>(DxgiFormat{28}, &support);

    ASSERT_THAT(video.SlotsCalled(), ElementsAre(0));
    EXPECT_EQ(static_cast<uint32_t>(video.calls[0].arguments[0]), 28u);
    EXPECT_EQ(video.calls[0].arguments[1], reinterpret_cast<uint64_t>(&support));
}

} // namespace
} // namespace NUVRA
