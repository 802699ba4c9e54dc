/*
 * Words a refused opening for the user from its errno value; Message builds on State, and both
 * treat missing rights apart.
 */
#include "device/OpenRefusal.h"

#include <cctype>
#include <cerrno>
#include <cstring>

bool OpenRefusal::PermissionDenied() const
{
    return Error() == EACCES || Error() == EPERM;
}

std::string OpenRefusal::State() const
{
    if (PermissionDenied())
        return "permission denied";
    std::string text = std::strerror(Error());
    // Lowercased to follow the colon in Message: "No such device" becomes "no such device". The
    // cast keeps tolower defined for negative chars.
    if (!text.empty())
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

std::string OpenRefusal::Message() const
{
    std::string message = "Cannot open the power supply at " + Path() + ": " + State();
    if (PermissionDenied())
        message +=
            ". Access without root needs the udev rule: see \"Access to the device without root\" in the README.";
    return message;
}
