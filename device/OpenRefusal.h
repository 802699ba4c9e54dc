#pragma once

#include <string>

#include "device/hid/HidBus.h"

// A power supply that is present but could not be opened: which node, and
// the error its opening failed with.
struct OpenRefusal
{
    std::string path;
    int error = 0;
    HidDeviceInfo device; // what is known of it without opening it

    // What to tell the user: the node, the reason, and for missing rights how
    // to get them.
    std::string Message() const;
    bool PermissionDenied() const;
    // A short state for listings: "permission denied", or the error's text.
    std::string State() const;
};
