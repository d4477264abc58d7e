#pragma once

#include "base/exception.h"
#include "sim/rla/rla.h"
#include "sim/runtime/device.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace NUVRA {

using sim::Callback;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

/// An open adapter with one device.
struct TestDevice {
    explicit TestDevice(const AdapterRecord& record = sim::DefaultAdapterRecord(),
                        InterfaceVersion version = Interface::C0050Build92);
    explicit TestDevice(InterfaceVersion version) : TestDevice(sim::DefaultAdapterRecord(), version) {}

    sim::Adapter adapter;
    sim::Device device;
    sim::Runtime& runtime = device.runtime;
    /// Holds what the driver asked for since the device was created.
    sim::CallLog& log = runtime.log;
};

/// While it lives, the devices that are created get every GPU address range in the upper half, where an address in
/// its canonical form has bits 48 to 63 set.
struct UpperHalfAddresses {
    UpperHalfAddresses();

    sim::RlaProbe rla;
};

class DeviceTest : public testing::Test, public TestDevice {
protected:
    using TestDevice::TestDevice;
};

/// The code with which a call into the driver's internals fails; S_OK when it does not.
template <class Action>
HRESULT ThrownBy(Action action)
{
    try {
        action();
        return S_OK;
    } catch (const Exception& exception) {
        return exception.Code();
    }
}

} // namespace NUVRA
