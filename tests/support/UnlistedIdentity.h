#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "device/DeviceIdentity.h"

// Ids of a device the program does not know, for tests of what it is not
// looking for. Never an id "one beside" a listed one, which a new row of the
// identity list may well take.

// A product id of the maker that no row of the identity list has: another
// model of the same vendor.
inline uint16_t UnlistedProductId()
{
    uint16_t id = DeviceProductId;
    const auto listed = [&id] {
        return std::any_of(std::begin(DeviceIdentities), std::end(DeviceIdentities), [&id](const DeviceIdentity& row) {
            return row.vendorId == DeviceVendorId && row.productId == id;
        });
    };
    while (listed())
        ++id;
    return id;
}

// A vendor id that no row of the identity list has.
inline uint16_t UnlistedVendorId()
{
    uint16_t id = DeviceVendorId;
    const auto listed = [&id] {
        return std::any_of(std::begin(DeviceIdentities), std::end(DeviceIdentities),
                           [&id](const DeviceIdentity& row) { return row.vendorId == id; });
    };
    while (listed())
        ++id;
    return id;
}
