/*
 * Checks which devices HIDDevices picks from a bus, what it prints and records when one cannot be
 * opened, and how HIDDescriptor and NarrowString turn bus data into fixed char buffers. A finder
 * test fills a SimulatedHidBus with supplies and decoys, builds a finder on it and compares paths,
 * refusals and printed text. The bus is declared before its finder, so it is destroyed after it.
 * Found descriptors belong to the test, which deletes them or passes them on to OpenDevice.
 */
#include "device/HIDDevices.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "device/DeviceIdentity.h"
#include "sim/SimulatedHidBus.h"
#include "tests/support/UnlistedIdentity.h"

namespace
{
// Starts from the simulated supply's own info and swaps in another product string, so a match on
// this device shows that the product text plays no part in the choice.
HidDeviceInfo Matching()
{
    HidDeviceInfo info = SimulatedHidBus::PowerSupplyInfo();
    info.product = u"anything";
    return info;
}

// Shifts a to z only, so u'q' (0x71) becomes u'Q' (0x51). The case that uses it needs a
// manufacturer with at least one small letter; otherwise the text would stay equal and still
// match.
std::u16string Upper(std::u16string text)
{
    for (auto& c : text)
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - u'a' + u'A');
    return text;
}

// A bus whose enumeration fails outright.
class BrokenBus : public HidBus
{
public:
    HidEnumeration Enumerate() override { return {.error = 19, .devices = {}}; }
    std::unique_ptr<HidPort> Open(const std::string&) override { return nullptr; }
    std::unique_ptr<HidWatch> Watch(ChangeCallback) override { return nullptr; }
};
} // namespace

TEST(HIDDevices, OnlyTheExactIdentityAndReportLengthsMatch)
{
    struct Case
    {
        const char* what;
        void (*change)(HidDeviceInfo&);
        bool accepted;
    };
    const Case cases[] = {
        {"exact", [](HidDeviceInfo&) {}, true},
        {"product string absent", [](HidDeviceInfo& i) { i.product.reset(); }, true},
        {"input length 25", [](HidDeviceInfo& i) { i.inputReportLength = 25; }, false},
        {"output length 25", [](HidDeviceInfo& i) { i.outputReportLength = 25; }, false},
        {"lengths unknown", [](HidDeviceInfo& i) { i.inputReportLength = i.outputReportLength = 0; }, false},
        {"manufacturer in other case", [](HidDeviceInfo& i) { i.manufacturer = Upper(*i.manufacturer); }, false},
        {"manufacturer absent", [](HidDeviceInfo& i) { i.manufacturer.reset(); }, false},
        {"manufacturer longer", [](HidDeviceInfo& i) { *i.manufacturer += u"x"; }, false},
        {"manufacturer shorter", [](HidDeviceInfo& i) { i.manufacturer->pop_back(); }, false},
        {"other vendor", [](HidDeviceInfo& i) { i.vendorId = UnlistedVendorId(); }, false},
        {"other product", [](HidDeviceInfo& i) { i.productId = UnlistedProductId(); }, false},
    };
    for (const auto& c : cases)
    {
        // A new bus per row keeps the altered device alone on it, so a non-null result can come
        // from no other device.
        SimulatedHidBus bus;
        HidDeviceInfo info = Matching();
        c.change(info);
        bus.AddDecoy(info);
        HIDDevices finder(bus);
        testing::internal::CaptureStdout();
        std::unique_ptr<HIDDescriptor> chosen(finder.ChooseDevice(DeviceManufacturer));
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(chosen != nullptr, c.accepted) << c.what;
    }
}

// Discovery takes the ids of any row of the identity list, as pairs: a device
// with one row's vendor id and another's product id is not the power supply.
TEST(HIDDevices, AnyRowOfTheIdentityListMatchesAndNoOtherIds)
{
    const DeviceIdentity models[] = {{0x16C0, 0x05DF, "First model"}, {0x1D50, 0x6018, "Second model"}};
    SimulatedHidBus bus;
    bus.AddPowerSupply(); // the build's own row, not in this list
    // The second model is added before the first, so bus order is the reverse of list order and
    // the comparison below can tell which one the search follows.
    const int second = bus.AddPowerSupply(ReportLayout::Full, models[1]);
    // Vendor 0x16C0 comes from the first row and product 0x6018 from the second; checking the two
    // ids independently against the list would accept this device.
    HidDeviceInfo crossed = SimulatedHidBus::PowerSupplyInfo(models[0]);
    crossed.productId = models[1].productId;
    bus.AddDecoy(crossed);
    HidDeviceInfo nextProduct = SimulatedHidBus::PowerSupplyInfo(models[0]);
    ++nextProduct.productId;
    bus.AddDecoy(nextProduct);
    const int first = bus.AddPowerSupply(ReportLayout::Full, models[0]);

    HIDDevices finder(bus);
    HList<HIDDescriptor> found;
    finder.FindDevices(found, DeviceManufacturer, models);
    std::vector<std::string> paths;
    for (HIDDescriptor* d = found.First(); d != nullptr; d = found.Next())
    {
        // The path is copied before the descriptor is deleted, and the loop's Next() runs after
        // that, so the list must step on without reading the deleted object.
        paths.push_back(d->m_path);
        delete d;
    }
    EXPECT_EQ(paths, (std::vector<std::string>{bus.PathOf(second), bus.PathOf(first)}));

    // Each simulated model names itself in its product string.
    EXPECT_EQ(SimulatedHidBus::ProductString(models[1]), "Second model (simulated)");
}

// The bus holds, in order, a matching device that refuses to open, a foreign one that also
// refuses, one with a wrong input length, and two good supplies; the search returns the last two.
TEST(HIDDevices, FirstMatchIsChosenAndUnopenableDevicesAreSkipped)
{
    SimulatedHidBus bus;
    HidDeviceInfo unopenable = Matching();
    unopenable.openError = EACCES;
    bus.AddDecoy(unopenable);
    HidDeviceInfo rootOnlyKeyboard = Matching(); // not ours: nothing is said of it
    rootOnlyKeyboard.vendorId = UnlistedVendorId();
    rootOnlyKeyboard.openError = EACCES;
    bus.AddDecoy(rootOnlyKeyboard);
    HidDeviceInfo decoy = Matching();
    decoy.inputReportLength = 25;
    bus.AddDecoy(decoy);
    const int first = bus.AddPowerSupply();
    bus.AddPowerSupply();

    HIDDevices finder(bus);
    HList<HIDDescriptor> found;
    testing::internal::CaptureStdout();
    finder.FindDevices(found, DeviceManufacturer, DeviceIdentities);
    // The foreign device has the same open error, yet a single line is printed: a refusal is
    // reported for a device only if its ids match.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Cannot open sim:0\n");
    ASSERT_EQ(finder.Refused().size(), 1u);
    EXPECT_EQ(finder.Refused()[0].Path(), "sim:0");
    EXPECT_EQ(finder.Refused()[0].Error(), EACCES);
    EXPECT_EQ(found.Count(), 2);
    for (HIDDescriptor* d = found.First(); d != nullptr; d = found.Next())
        delete d;

    testing::internal::CaptureStdout();
    std::unique_ptr<HIDDescriptor> chosen(finder.ChooseDevice(DeviceManufacturer));
    testing::internal::GetCapturedStdout();
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->m_path, bus.PathOf(first));
    EXPECT_STREQ(chosen->m_manufacturer, DeviceManufacturer);
    EXPECT_STREQ(chosen->m_product, "Quorrel power supply (simulated)");

    // release() gives up ownership before the call, so chosen does not delete the descriptor as
    // well. The device comes back already open and with its reader running.
    std::unique_ptr<HIDDevice> device(finder.OpenDevice(chosen.release()));
    EXPECT_TRUE(device->IsOpen());
    EXPECT_TRUE(device->IsReading());
}

TEST(HIDDevices, APowerSupplyThatCannotBeOpenedIsNamedWithTheReason)
{
    SimulatedHidBus bus;
    const int supply = bus.AddPowerSupply();
    bus.SetOpenError(supply, EACCES);
    HIDDevices finder(bus);
    testing::internal::CaptureStdout();
    EXPECT_EQ(finder.ChooseDevice(DeviceManufacturer), nullptr);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(finder.Refused().size(), 1u);
    EXPECT_EQ(finder.Refused()[0].Message(),
              "Cannot open the power supply at sim:0: permission denied. Access without root needs the udev rule: "
              "see \"Access to the device without root\" in the README.");
    // EACCES gets the advice about the udev rule, while EBUSY gives just the system's reason. The
    // refusal is built from a path and an error alone, with no bus involved.
    HidDeviceInfo busy;
    busy.path = "/dev/hidraw3";
    busy.openError = EBUSY;
    EXPECT_EQ(OpenRefusal{busy}.Message(), "Cannot open the power supply at /dev/hidraw3: device or resource busy");

    // Given the rights, the next search finds it, and forgets the refusal.
    bus.SetOpenError(supply, 0);
    testing::internal::CaptureStdout();
    // The same finder is used again, so an entry left from the first search would still show in
    // Refused().
    std::unique_ptr<HIDDescriptor> chosen(finder.ChooseDevice(DeviceManufacturer));
    testing::internal::GetCapturedStdout();
    EXPECT_NE(chosen, nullptr);
    EXPECT_TRUE(finder.Refused().empty());
}

TEST(HIDDevices, NoDeviceSaysSoOnStandardOutput)
{
    SimulatedHidBus empty;
    HIDDevices finder(empty);
    testing::internal::CaptureStdout();
    EXPECT_EQ(finder.ChooseDevice(DeviceManufacturer), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "No device found - set the -manuf, -product, -vendor, -pid propperly:\n");

    BrokenBus broken;
    HIDDevices brokenFinder(broken);
    testing::internal::CaptureStdout();
    EXPECT_EQ(brokenFinder.ChooseDevice(DeviceManufacturer), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "SetupDiGetClassDevs failed with error: 19\n"
              "No device found - set the -manuf, -product, -vendor, -pid propperly:\n");
}

TEST(HIDDescriptor, NarrowingKeepsLowBytesStopsAtZeroAndIsAlwaysTerminated)
{
    struct Case
    {
        std::u16string text;
        std::string narrowed;
    };
    // The explicit length 5 in one row is needed because a u16string built from a bare literal
    // would end at the embedded zero and lose "cd". The 255 and 300 rows lie at and beyond what a
    // 256-byte buffer can hold with its terminator.
    const Case cases[] = {
        {u"Quorrel", "Quorrel"},
        {u"Qu\u00F6rrel", "Qu\xF6rrel"},      // 8-bit characters stay
        {u"ab\u0141c", "abAc"},               // U+0141 is cut to its low byte 0x41
        {u"ab\u0100cd", "ab"},                // low byte 0 ends the string
        {std::u16string(u"ab\0cd", 5), "ab"}, // and so does a real 0
        {u"", ""},
        {std::u16string(255, u'x'), std::string(255, 'x')},
        {std::u16string(300, u'x'), std::string(255, 'x')}, // at most 255, then the terminator
    };
    for (const auto& c : cases)
    {
        char out[256];
        std::memset(out, 0x7F, sizeof out); // whatever was there before
        NarrowString(c.text, out);
        // The whole buffer: the text, then nothing but zeros (copying stops, it
        // does not go on past a zero).
        std::string expected = c.narrowed;
        // For "ab" this gives two letters and 254 zeros, and the comparison takes the buffer by
        // size, not up to its first zero.
        expected.resize(sizeof out, '\0');
        EXPECT_EQ(std::string(out, sizeof out), expected) << c.narrowed;
    }
}

TEST(HIDDescriptor, TakesWhatTheBusEnumerated)
{
    HidDeviceInfo info;
    info.path = "/dev/hidraw7";
    info.vendorId = 0x1234;
    info.productId = 0x5678;
    // The low byte of U+0100 is 0, so narrowing ends the text after "Maker". The product is left
    // unset and yields the placeholder instead of an empty string.
    info.manufacturer = u"Maker\u0100ignored";
    info.inputReportLength = 24;
    info.outputReportLength = 65;
    const HIDDescriptor descriptor(info);
    EXPECT_EQ(descriptor.m_path, "/dev/hidraw7");
    EXPECT_EQ(descriptor.m_vendorId, 0x1234);
    EXPECT_EQ(descriptor.m_productId, 0x5678);
    EXPECT_STREQ(descriptor.m_manufacturer, "Maker");
    EXPECT_STREQ(descriptor.m_product, "- not present -");
    EXPECT_EQ(descriptor.m_inputReportLength, 24);
    EXPECT_EQ(descriptor.m_outputReportLength, 65);

    const HIDDescriptor nothingKnown{HidDeviceInfo{}};
    EXPECT_STREQ(nothingKnown.m_manufacturer, "- not present -");
    EXPECT_STREQ(nothingKnown.m_product, "- not present -");
}
