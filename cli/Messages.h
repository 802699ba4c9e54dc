#pragma once

#include <string>

#include "model/UserTexts.h"

// The tool's own texts. Where the window shows a message for the same
// situation, the tool uses the window's text (model/UserTexts.h, transfer/),
// so that users and scripts meet one wording.
inline constexpr const char* EmptyDevicePathText =
    "The device path is empty: give one as 'list' shows it, or leave out --device for the first power supply found";
inline constexpr const char* EmptySettingsFileNameText = "The settings file name is empty";
inline constexpr const char* DeviceNotOpenedText = "Device found but could not be opened: ";
inline constexpr const char* DeviceLostText = "Could not send to the device: it is no longer connected";
inline constexpr const char* RequestNotTakenText = "The device did not take the request: "; // then the errno text
inline constexpr const char* NoStatusText = "No status report from the device";
inline constexpr const char* BlockReadErrorText = "Could not read device memory - please retry!";
inline constexpr const char* UnknownParameterText = "Unknown parameter: ";
inline constexpr const char* UnlistedParameterText = "Parameter cannot be changed: ";
inline constexpr const char* StepStateText = "Regulator steps can only be changed while the DCDC state is 07; it is ";
inline constexpr const char* StepNumberText = "Step must be a number from 1 to 60";
inline constexpr const char* DefaultsNeedYesText = "Not on a terminal: give --yes to load the factory defaults";
inline constexpr const char* DefaultsCancelledText = "Factory defaults not loaded";
inline constexpr const char* ImportFinishingText =
    "Finishing the import first: stopping now would leave the device's memory half written";
inline constexpr const char* WriteFinishingText =
    "Finishing the write first: stopping now would leave the device's memory half written";
inline constexpr const char* FallbackFailedText =
    "Write error occured! Factory defaults could not be loaded either - check the device and import again!";

// A status text followed by what it does not say: the reason.
inline std::string Explained(const std::string& status, const std::string& problem)
{
    return problem.empty() ? status : status + "\n" + problem;
}
