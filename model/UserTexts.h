#pragma once

#include <cstdio>
#include <string>

// The messages a person meets in the window's message boxes and, for the same
// situation, on the command line: one wording for both, as the device's own
// software wrote them (spelling included: scripts may look for them).

inline constexpr const char* DeviceNotFoundText = "Device not found";
inline constexpr const char* NoDeviceConnectedText = "No device connected!";
inline constexpr const char* InvalidValueText = "Invalid or too big value!";
inline constexpr const char* WriteErrorText = "Error occured during write - please retry!";
inline constexpr const char* LoadDefaultsQuestion = "Are you sure you want to load defaults?";
inline constexpr const char* NoAnswerText = "No answer from the device";
// Another program holds the device's memory lock beyond the wait's bound.
inline constexpr const char* DeviceBusyText = "The power supply is busy: another program is changing its memory";

// A command reply that reports an error: "Error 3 for message 0C".
inline std::string CommandErrorText(int result, int subCode)
{
    char text[48];
    std::snprintf(text, sizeof text, "Error %d for message %02X", result, subCode);
    return text;
}
