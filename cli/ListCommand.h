#pragma once

#include <memory>
#include <string>
#include <vector>

#include "device/HIDDescriptor.h"
#include "device/hid/HidBus.h"
#include "support/Clock.h"

// One power supply present, as `list` shows it: what the discovery knows of
// it, and whether this user may open it.
struct ListedSupply
{
    std::unique_ptr<HIDDescriptor> descriptor;
    std::string access; // "ok", or why it cannot be opened
};

// The power supplies on the bus: those that may be opened first, in
// enumeration order, then those that may not.
std::vector<ListedSupply> PresentSupplies(HidBus& bus, Clock& clock);
