#pragma once

#include <string>

#include "device/hid/HidBus.h"

// A power supply that is present but could not be opened: what is known of
// it without opening it, its node and the error its opening failed with.
struct OpenRefusal
{
    HidDeviceInfo device;

    const std::string& Path() const { return device.path; }
    int Error() const { return device.openError; }

    // What to tell the user: the node, the reason, and for missing rights how
    // to get them.
    std::string Message() const;
    bool PermissionDenied() const;
    // A short state for listings: "permission denied", or the error's text.
    std::string State() const;
};
