#pragma once

#include <cstdint>

#include "platform/home/DXTypeConstants.h"

namespace platform::home {

// Characteristic properties, as listed by DXCharacteristic::properties().
inline constexpr const char* DXCharacteristicPropertyReadable = "readable";
inline constexpr const char* DXCharacteristicPropertyWritable = "writable";
inline constexpr const char* DXCharacteristicPropertySupportsEventNotification = "notify";
inline constexpr const char* DXCharacteristicPropertyHidden = "hidden";

// Metadata formats.
inline constexpr const char* DXCharacteristicMetadataFormatBool = "bool";
inline constexpr const char* DXCharacteristicMetadataFormatInt = "int";
inline constexpr const char* DXCharacteristicMetadataFormatFloat = "float";
inline constexpr const char* DXCharacteristicMetadataFormatString = "string";
inline constexpr const char* DXCharacteristicMetadataFormatArray = "array";
inline constexpr const char* DXCharacteristicMetadataFormatDictionary = "dictionary";
inline constexpr const char* DXCharacteristicMetadataFormatUInt8 = "uint8";
inline constexpr const char* DXCharacteristicMetadataFormatUInt16 = "uint16";
inline constexpr const char* DXCharacteristicMetadataFormatUInt32 = "uint32";
inline constexpr const char* DXCharacteristicMetadataFormatUInt64 = "uint64";
inline constexpr const char* DXCharacteristicMetadataFormatData = "data";
inline constexpr const char* DXCharacteristicMetadataFormatTLV8 = "tlv8";

// Metadata units.
inline constexpr const char* DXCharacteristicMetadataUnitsCelsius = "celsius";
inline constexpr const char* DXCharacteristicMetadataUnitsFahrenheit = "fahrenheit";
inline constexpr const char* DXCharacteristicMetadataUnitsPercentage = "percentage";
inline constexpr const char* DXCharacteristicMetadataUnitsArcDegree = "arcdegrees";
inline constexpr const char* DXCharacteristicMetadataUnitsLux = "lux";
inline constexpr const char* DXCharacteristicMetadataUnitsSeconds = "seconds";

// Transport types of an accessory (a bit mask).
enum DXAccessoryTransportType : std::uint64_t {
    DXAccessoryTransportTypeIP = 1,
    DXAccessoryTransportTypeBluetoothLE = 2,
};

// Significant events of event triggers.
inline constexpr const char* DXSignificantEventSunrise = "sunrise";
inline constexpr const char* DXSignificantEventSunset = "sunset";

// Errors of the home framework.
inline constexpr const char* DXErrorDomain = "DXErrorDomain";
enum DXErrorCode : std::int64_t {
    DXErrorNotFound = 1,
    DXErrorAlreadyExists = 2,
    DXErrorInvalidParameter = 3,
    DXErrorAccessoryNotReachable = 4,
    DXErrorReadOnlyCharacteristic = 5,  // a write to a characteristic without the writable property
    DXErrorWriteOnlyCharacteristic = 6,  // a read of a characteristic without the readable property
    DXErrorNotificationNotSupported = 7,
    DXErrorOperationTimedOut = 8,
    DXErrorAuthenticationFailed = 9,  // wrong setup code
    DXErrorAccessoryPairedElsewhere = 10,
    DXErrorAccessoryAlreadyInHome = 11,
    DXErrorAccessoryNotInHome = 12,
    DXErrorInvalidValueType = 13,
    DXErrorValueOutOfRange = 14,
    DXErrorStringTooLong = 15,
    DXErrorInvalidValue = 16,  // not among the valid values, or off the step
    DXErrorAccessoryBusy = 17,
    DXErrorCommunicationFailure = 18,
    DXErrorStreamNotAvailable = 19,
    DXErrorInsufficientPrivileges = 20,
    DXErrorNilParameter = 21,
    DXErrorOperationInProgress = 22,
    DXErrorOperationCancelled = 23,  // also a pairing that the accessory does not finish in time
};

// State of a camera stream control.
enum class DXCameraStreamState : std::int64_t {
    Starting = 1,
    Streaming = 2,
    Stopping = 3,
    NotStreaming = 4,
};

}  // namespace platform::home
