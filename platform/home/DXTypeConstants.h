/*
 * Names the type identifiers of services, characteristics and accessory categories as compile-time
 * strings, then lists them again in three tables that pair each with its bare name. Single
 * constants serve code that knows which type it wants; the tables serve code that loops over a
 * whole family or looks one up by name. Nothing links a constant to its row except the row itself,
 * so adding a type takes both a definition and a table entry. Everything is inline constexpr, so
 * the header can be included from many sources without duplicate definitions.
 */
#pragma once

// The type identifiers of resources/types/known-types.json as constants.  Kept in step with the
// table: the tests check every constant listed below against it.

namespace platform::home {

// Service types.
inline constexpr const char* DXServiceTypeAccessoryInformation = "00000200-0000-1000-8000-00D4A7C35E19";
// The service identifiers share everything after the first group and differ only in that group,
// which counts up by one from 00000200. They are plain C strings: compare their text, for instance
// through std::string or std::string_view, since == on two pointers compares addresses.
inline constexpr const char* DXServiceTypeFan = "00000201-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXServiceTypeGarageDoorOpener = "00000202-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXServiceTypeLightbulb = "00000203-0000-1000-8000-00D4A7C35E19";
// This name and the next differ in one word and their identifiers in one digit, 204 against 205.
// The characteristics below use the same two words as prefixes, so check the whole name when
// picking one.
inline constexpr const char* DXServiceTypeLockManagement = "00000204-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXServiceTypeLockMechanism = "00000205-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXServiceTypeOutlet = "00000206-0000-1000-8000-00D4A7C35E19";
// Two further service names end in "Switch", with the identifiers 212 and 213. A comparison with
// this constant matches neither of them.
inline constexpr const char* DXServiceTypeSwitch = "00000207-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXServiceTypeThermostat = "00000208-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXServiceTypeAirQualitySensor = "00000209-0000-1000-8000-00D4A7C35E19";
// The count is hexadecimal, so 00000209 is followed by 0000020A and not by 00000210, which belongs
// to DXServiceTypeMotionSensor. The letters are upper case, and a plain text comparison with a
// lower-case spelling of the same identifier fails.
inline constexpr const char* DXServiceTypeCarbonMonoxideSensor = "0000020A-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXServiceTypeContactSensor = "0000020B-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXServiceTypeDoor = "0000020C-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXServiceTypeHumiditySensor = "0000020D-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXServiceTypeLeakSensor = "0000020E-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXServiceTypeLightSensor = "0000020F-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXServiceTypeMotionSensor = "00000210-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXServiceTypeOccupancySensor = "00000211-0000-1000-8000-00D4A7C35E19";
// Easily confused with the next constant: the names differ only in "Stateful" and "Stateless", the
// identifiers only in the last digit of the first group, 212 against 213. A mix-up compiles
// without complaint.
inline constexpr const char* DXServiceTypeStatefulProgrammableSwitch = "00000212-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXServiceTypeStatelessProgrammableSwitch = "00000213-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXServiceTypeSmokeSensor = "00000214-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXServiceTypeTemperatureSensor = "00000215-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXServiceTypeWindow = "00000216-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXServiceTypeWindowCovering = "00000217-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXServiceTypeBattery = "00000218-0000-1000-8000-00D4A7C35E19";
// Far from its near namesake: the monoxide sensor is 20A and this one 219.
inline constexpr const char* DXServiceTypeCarbonDioxideSensor = "00000219-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXServiceTypeDoorbell = "0000021A-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXServiceTypeSecuritySystem = "0000021B-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXServiceTypeCameraRTPStreamManagement = "0000021C-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXServiceTypeCameraControl = "0000021D-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXServiceTypeMicrophone = "0000021E-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXServiceTypeSpeaker = "0000021F-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXServiceTypeAirPurifier = "00000220-0000-1000-8000-00D4A7C35E19";
// A separate type from DXServiceTypeFan, 221 against 201. Code that should accept both has to test
// for both.
inline constexpr const char* DXServiceTypeVentilationFan = "00000221-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXServiceTypeFilterMaintenance = "00000222-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXServiceTypeHeaterCooler = "00000223-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXServiceTypeHumidifierDehumidifier = "00000224-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXServiceTypeSlats = "00000225-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXServiceTypeLabel = "00000226-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXServiceTypeIrrigationSystem = "00000227-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXServiceTypeValve = "00000228-0000-1000-8000-00D4A7C35E19";
// Ends the unbroken service run. From 200 to 229 in hexadecimal makes 0x29 + 1 = 42 identifiers,
// the same as the number of rows in kDXServiceTypeConstants.
inline constexpr const char* DXServiceTypeFaucet = "00000229-0000-1000-8000-00D4A7C35E19";

// Characteristic types.
inline constexpr const char* DXCharacteristicTypeAdminOnlyAccess = "00000100-0000-1000-8000-00D4A7C35E19";
// Characteristics use the same tail as services but other numbers in the first group. Those here
// stay at or below 151 while services start at 200, so no identifier in this header stands for
// both a service and a characteristic.
inline constexpr const char* DXCharacteristicTypeAudioFeedback = "00000101-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXCharacteristicTypeBrightness = "00000102-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXCharacteristicTypeCoolingThreshold = "00000103-0000-1000-8000-00D4A7C35E19";
// Some names come in Current and Target pairs, but one identifier cannot be computed from the
// other. The door states are 104 and 118, a distance of 0x14; the horizontal tilts are 124 and
// 134, a distance of 0x10; the security system states are 13F and 142, a distance of 3. Use the
// named constants for both halves.
inline constexpr const char* DXCharacteristicTypeCurrentDoorState = "00000104-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXCharacteristicTypeCurrentHeatingCooling = "00000105-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXCharacteristicTypeCurrentLockMechanismState = "00000106-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXCharacteristicTypeCurrentRelativeHumidity = "00000107-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXCharacteristicTypeCurrentTemperature = "00000108-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXCharacteristicTypeHeatingThreshold = "00000109-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXCharacteristicTypeHue = "0000010A-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXCharacteristicTypeIdentify = "0000010B-0000-1000-8000-00D4A7C35E19";
// One declaration over two lines. A line-by-line text search that expects the name and the
// identifier together will miss this one and the two stream configurations further down that are
// split the same way.
inline constexpr const char* DXCharacteristicTypeLockManagementAutoSecureTimeout =
    "0000010C-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXCharacteristicTypeLockManagementControlPoint = "0000010D-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXCharacteristicTypeLockMechanismLastKnownAction = "0000010E-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXCharacteristicTypeLogs = "0000010F-0000-1000-8000-00D4A7C35E19";
// Outside the run: this constant and the next use 20 and 21, and the count goes on after them,
// from 10F for the logs to 110 for detected motion. The gap is not a slip in the sequence, so do
// not renumber the pair to fit it; the identifiers have to agree with the table of known types.
inline constexpr const char* DXCharacteristicTypeManufacturer = "00000020-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXCharacteristicTypeModel = "00000021-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXCharacteristicTypeMotionDetected = "00000110-0000-1000-8000-00D4A7C35E19";
// Its row in the table reads "Name", which is the bare name of this characteristic and not a
// heading or a placeholder.
inline constexpr const char* DXCharacteristicTypeName = "00000111-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXCharacteristicTypeObstructionDetected = "00000112-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXCharacteristicTypeOutletInUse = "00000113-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXCharacteristicTypePowerState = "00000114-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXCharacteristicTypeRotationDirection = "00000115-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXCharacteristicTypeRotationSpeed = "00000116-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXCharacteristicTypeSaturation = "00000117-0000-1000-8000-00D4A7C35E19";
// Another number outside the run, 30, placed between 117 and 118. Position in the list therefore
// says nothing certain about an identifier.
inline constexpr const char* DXCharacteristicTypeSerialNumber = "00000030-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXCharacteristicTypeTargetDoorState = "00000118-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXCharacteristicTypeTargetHeatingCooling = "00000119-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXCharacteristicTypeTargetLockMechanismState = "0000011A-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXCharacteristicTypeTargetRelativeHumidity = "0000011B-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXCharacteristicTypeTargetTemperature = "0000011C-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXCharacteristicTypeTemperatureUnits = "0000011D-0000-1000-8000-00D4A7C35E19";
// One of four names that end in "Version". The other three, for firmware, hardware and software,
// stand further down with identifiers of their own, so this one does not cover them.
inline constexpr const char* DXCharacteristicTypeVersion = "0000011E-0000-1000-8000-00D4A7C35E19";
// The names were in alphabetical order up to here and start again at "Air" with this one. The list
// as a whole is thus not sorted by name, and neither is the table built from it.
inline constexpr const char* DXCharacteristicTypeAirParticulateDensity = "0000011F-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXCharacteristicTypeAirParticulateSize = "00000120-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXCharacteristicTypeBatteryLevel = "00000121-0000-1000-8000-00D4A7C35E19";
// The monoxide identifiers are split up: detection is 122, while level and peak level are 13C and
// 13D. The dioxide ones sit together as 139, 13A and 13B. A range test on the numbers would mix
// the two gases.
inline constexpr const char* DXCharacteristicTypeCarbonMonoxideDetected = "00000122-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXCharacteristicTypeContactState = "00000123-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXCharacteristicTypeCurrentHorizontalTilt = "00000124-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXCharacteristicTypeCurrentLightLevel = "00000125-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXCharacteristicTypeCurrentPosition = "00000126-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXCharacteristicTypeCurrentVerticalTilt = "00000127-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXCharacteristicTypeHoldPosition = "00000128-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXCharacteristicTypeInputEvent = "00000129-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXCharacteristicTypeLeakDetected = "0000012A-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXCharacteristicTypeOccupancyDetected = "0000012B-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXCharacteristicTypeOutputState = "0000012C-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXCharacteristicTypePositionState = "0000012D-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXCharacteristicTypeSmokeDetected = "0000012E-0000-1000-8000-00D4A7C35E19";
// Starts five neighbours with the prefix "Status", 12F to 133. Their order carries no ranking.
inline constexpr const char* DXCharacteristicTypeStatusActive = "0000012F-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXCharacteristicTypeStatusFault = "00000130-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXCharacteristicTypeStatusJammed = "00000131-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXCharacteristicTypeStatusLowBattery = "00000132-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXCharacteristicTypeStatusTampered = "00000133-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXCharacteristicTypeTargetHorizontalTilt = "00000134-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXCharacteristicTypeTargetPosition = "00000135-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXCharacteristicTypeTargetVerticalTilt = "00000136-0000-1000-8000-00D4A7C35E19";
// The security system characteristics are spread out: this one is 137, the current state 13F and
// the target state 142. The other two put "Current" or "Target" before "SecuritySystem", so a
// search by this prefix finds only the first.
inline constexpr const char* DXCharacteristicTypeSecuritySystemAlarmType = "00000137-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXCharacteristicTypeAirQuality = "00000138-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXCharacteristicTypeCarbonDioxideDetected = "00000139-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXCharacteristicTypeCarbonDioxideLevel = "0000013A-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXCharacteristicTypeCarbonDioxidePeakLevel = "0000013B-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXCharacteristicTypeCarbonMonoxideLevel = "0000013C-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXCharacteristicTypeCarbonMonoxidePeakLevel = "0000013D-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXCharacteristicTypeChargingState = "0000013E-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXCharacteristicTypeCurrentSecuritySystemState = "0000013F-0000-1000-8000-00D4A7C35E19";
// The last of the four numbers outside the run: 52, between 13F and 140. The other three are 20,
// 21 and 30.
inline constexpr const char* DXCharacteristicTypeFirmwareVersion = "00000052-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXCharacteristicTypeHardwareVersion = "00000140-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXCharacteristicTypeSoftwareVersion = "00000141-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXCharacteristicTypeTargetSecuritySystemState = "00000142-0000-1000-8000-00D4A7C35E19";
// The identifiers from here to the selected stream configuration are consecutive, 143 to 148,
// though the names are no longer in alphabetical order.
inline constexpr const char* DXCharacteristicTypeStreamingStatus = "00000143-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXCharacteristicTypeSetupStreamEndpoint = "00000144-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXCharacteristicTypeSupportedVideoStreamConfiguration =
    "00000145-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXCharacteristicTypeSupportedAudioStreamConfiguration =
    "00000146-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXCharacteristicTypeSupportedRTPConfiguration = "00000147-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXCharacteristicTypeSelectedStreamConfiguration = "00000148-0000-1000-8000-00D4A7C35E19";
// Volume and mute are two identifiers, 149 and 14A; code that handles one still has to look for
// the other on its own.
inline constexpr const char* DXCharacteristicTypeVolume = "00000149-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXCharacteristicTypeMute = "0000014A-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXCharacteristicTypeNightVision = "0000014B-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXCharacteristicTypeOpticalZoom = "0000014C-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXCharacteristicTypeDigitalZoom = "0000014D-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXCharacteristicTypeImageRotation = "0000014E-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXCharacteristicTypeImageMirroring = "0000014F-0000-1000-8000-00D4A7C35E19";
inline constexpr const char* DXCharacteristicTypeColorTemperature = "00000150-0000-1000-8000-00D4A7C35E19";
// Ends the characteristic run. From 100 to 151 in hexadecimal makes 0x51 + 1 = 82 identifiers, and
// with the four outside the run there are 86, one for each row of kDXCharacteristicTypeConstants.
inline constexpr const char* DXCharacteristicTypeLockPhysicalControls = "00000151-0000-1000-8000-00D4A7C35E19";

// Accessory categories.
inline constexpr const char* DXAccessoryCategoryTypeOther = "accessory-category.Other";
// Categories are readable text instead of the UUID form used above: the prefix
// "accessory-category." followed by the bare name that the table gives. The text is case-sensitive
// under a plain comparison, and it cannot equal a service or characteristic identifier.
inline constexpr const char* DXAccessoryCategoryTypeBridge = "accessory-category.Bridge";
// This string is the beginning of the next one, "accessory-category.DoorLock". Compare whole
// strings, because a prefix test for a door would accept a door lock as well.
inline constexpr const char* DXAccessoryCategoryTypeDoor = "accessory-category.Door";
inline constexpr const char* DXAccessoryCategoryTypeDoorLock = "accessory-category.DoorLock";
inline constexpr const char* DXAccessoryCategoryTypeVideoDoorbell = "accessory-category.VideoDoorbell";
// "Fan" is also a bare name in the service table, as are "Door", "Outlet", "Switch" and several
// others. A bare name is therefore only meaningful together with the table it came from: here it
// leads to "accessory-category.Fan", there to a UUID.
inline constexpr const char* DXAccessoryCategoryTypeFan = "accessory-category.Fan";
inline constexpr const char* DXAccessoryCategoryTypeGarageDoorOpener = "accessory-category.GarageDoorOpener";
inline constexpr const char* DXAccessoryCategoryTypeIPCamera = "accessory-category.IPCamera";
inline constexpr const char* DXAccessoryCategoryTypeLightbulb = "accessory-category.Lightbulb";
inline constexpr const char* DXAccessoryCategoryTypeOutlet = "accessory-category.Outlet";
// One category stands beside two service types, the stateful and the stateless switch. There is no
// service row named just "ProgrammableSwitch", so a lookup of this name in the service table finds
// nothing.
inline constexpr const char* DXAccessoryCategoryTypeProgrammableSwitch = "accessory-category.ProgrammableSwitch";
inline constexpr const char* DXAccessoryCategoryTypeRangeExtender = "accessory-category.RangeExtender";
inline constexpr const char* DXAccessoryCategoryTypeSecuritySystem = "accessory-category.SecuritySystem";
inline constexpr const char* DXAccessoryCategoryTypeSensor = "accessory-category.Sensor";
inline constexpr const char* DXAccessoryCategoryTypeSwitch = "accessory-category.Switch";
inline constexpr const char* DXAccessoryCategoryTypeThermostat = "accessory-category.Thermostat";
// As with the door, this text is a prefix of the following constant, so
// "accessory-category.WindowCovering" would pass a starts-with test meant for windows.
inline constexpr const char* DXAccessoryCategoryTypeWindow = "accessory-category.Window";
inline constexpr const char* DXAccessoryCategoryTypeWindowCovering = "accessory-category.WindowCovering";
inline constexpr const char* DXAccessoryCategoryTypeAirPurifier = "accessory-category.AirPurifier";
inline constexpr const char* DXAccessoryCategoryTypeAirHeater = "accessory-category.AirHeater";
inline constexpr const char* DXAccessoryCategoryTypeAirConditioner = "accessory-category.AirConditioner";
// Humidifier and dehumidifier are two categories, while the service list has one combined type,
// DXServiceTypeHumidifierDehumidifier. Categories and services do not map one to one, and a
// category cannot be turned into a service type by swapping the prefix.
inline constexpr const char* DXAccessoryCategoryTypeAirHumidifier = "accessory-category.AirHumidifier";
inline constexpr const char* DXAccessoryCategoryTypeAirDehumidifier = "accessory-category.AirDehumidifier";
inline constexpr const char* DXAccessoryCategoryTypeSprinkler = "accessory-category.Sprinkler";
inline constexpr const char* DXAccessoryCategoryTypeFaucet = "accessory-category.Faucet";
// The last of 26 categories. A new one needs its row in kDXAccessoryCategoryTypeConstants too;
// without it the code still compiles, but loops over the table pass it by.
inline constexpr const char* DXAccessoryCategoryTypeShowerHead = "accessory-category.ShowerHead";

// Every constant above with its name in the table.
struct DXTypeConstant {
    // The bare name, without the DX prefix: "Fan" and not "DXServiceTypeFan". It comes first in
    // each row. Both fields have the same type, so a row with the two swapped would compile and
    // simply give wrong lookups.
    const char* name;
    // Points to a string literal, here and in `name`, so it stays valid for the whole run and must
    // not be freed. Copying a row copies two pointers and no text.
    const char* type;
};
// The array length is taken from the rows, 42 of them, and no null row marks the end, so loop with
// range-for or std::size. The rows follow the identifiers upwards and not the names: "Thermostat"
// comes before "AirQualitySensor". A binary search by name would miss entries; scan from the
// start.
inline constexpr DXTypeConstant kDXServiceTypeConstants[] = {
    {"AccessoryInformation", DXServiceTypeAccessoryInformation},
    {"Fan", DXServiceTypeFan},
    {"GarageDoorOpener", DXServiceTypeGarageDoorOpener},
    {"Lightbulb", DXServiceTypeLightbulb},
    {"LockManagement", DXServiceTypeLockManagement},
    {"LockMechanism", DXServiceTypeLockMechanism},
    {"Outlet", DXServiceTypeOutlet},
    {"Switch", DXServiceTypeSwitch},
    {"Thermostat", DXServiceTypeThermostat},
    {"AirQualitySensor", DXServiceTypeAirQualitySensor},
    {"CarbonMonoxideSensor", DXServiceTypeCarbonMonoxideSensor},
    {"ContactSensor", DXServiceTypeContactSensor},
    {"Door", DXServiceTypeDoor},
    {"HumiditySensor", DXServiceTypeHumiditySensor},
    {"LeakSensor", DXServiceTypeLeakSensor},
    {"LightSensor", DXServiceTypeLightSensor},
    {"MotionSensor", DXServiceTypeMotionSensor},
    {"OccupancySensor", DXServiceTypeOccupancySensor},
    {"StatefulProgrammableSwitch", DXServiceTypeStatefulProgrammableSwitch},
    {"StatelessProgrammableSwitch", DXServiceTypeStatelessProgrammableSwitch},
    {"SmokeSensor", DXServiceTypeSmokeSensor},
    {"TemperatureSensor", DXServiceTypeTemperatureSensor},
    {"Window", DXServiceTypeWindow},
    {"WindowCovering", DXServiceTypeWindowCovering},
    {"Battery", DXServiceTypeBattery},
    {"CarbonDioxideSensor", DXServiceTypeCarbonDioxideSensor},
    {"Doorbell", DXServiceTypeDoorbell},
    {"SecuritySystem", DXServiceTypeSecuritySystem},
    {"CameraRTPStreamManagement", DXServiceTypeCameraRTPStreamManagement},
    {"CameraControl", DXServiceTypeCameraControl},
    {"Microphone", DXServiceTypeMicrophone},
    {"Speaker", DXServiceTypeSpeaker},
    {"AirPurifier", DXServiceTypeAirPurifier},
    {"VentilationFan", DXServiceTypeVentilationFan},
    {"FilterMaintenance", DXServiceTypeFilterMaintenance},
    {"HeaterCooler", DXServiceTypeHeaterCooler},
    {"HumidifierDehumidifier", DXServiceTypeHumidifierDehumidifier},
    {"Slats", DXServiceTypeSlats},
    {"Label", DXServiceTypeLabel},
    {"IrrigationSystem", DXServiceTypeIrrigationSystem},
    {"Valve", DXServiceTypeValve},
    {"Faucet", DXServiceTypeFaucet},
};
// Sorted neither by name nor by identifier, since the rows keep the order of the definitions,
// where 20 and 21 follow 10F. To find the name for an identifier, go through the rows and compare
// the text of `type`: "0000010A-0000-1000-8000-00D4A7C35E19" ends at the row "Hue". An identifier
// not listed has to be handled by the caller, as the table holds no fallback row.
inline constexpr DXTypeConstant kDXCharacteristicTypeConstants[] = {
    {"AdminOnlyAccess", DXCharacteristicTypeAdminOnlyAccess},
    {"AudioFeedback", DXCharacteristicTypeAudioFeedback},
    {"Brightness", DXCharacteristicTypeBrightness},
    {"CoolingThreshold", DXCharacteristicTypeCoolingThreshold},
    {"CurrentDoorState", DXCharacteristicTypeCurrentDoorState},
    {"CurrentHeatingCooling", DXCharacteristicTypeCurrentHeatingCooling},
    {"CurrentLockMechanismState", DXCharacteristicTypeCurrentLockMechanismState},
    {"CurrentRelativeHumidity", DXCharacteristicTypeCurrentRelativeHumidity},
    {"CurrentTemperature", DXCharacteristicTypeCurrentTemperature},
    {"HeatingThreshold", DXCharacteristicTypeHeatingThreshold},
    {"Hue", DXCharacteristicTypeHue},
    {"Identify", DXCharacteristicTypeIdentify},
    {"LockManagementAutoSecureTimeout", DXCharacteristicTypeLockManagementAutoSecureTimeout},
    {"LockManagementControlPoint", DXCharacteristicTypeLockManagementControlPoint},
    {"LockMechanismLastKnownAction", DXCharacteristicTypeLockMechanismLastKnownAction},
    {"Logs", DXCharacteristicTypeLogs},
    {"Manufacturer", DXCharacteristicTypeManufacturer},
    {"Model", DXCharacteristicTypeModel},
    {"MotionDetected", DXCharacteristicTypeMotionDetected},
    {"Name", DXCharacteristicTypeName},
    {"ObstructionDetected", DXCharacteristicTypeObstructionDetected},
    {"OutletInUse", DXCharacteristicTypeOutletInUse},
    {"PowerState", DXCharacteristicTypePowerState},
    {"RotationDirection", DXCharacteristicTypeRotationDirection},
    {"RotationSpeed", DXCharacteristicTypeRotationSpeed},
    {"Saturation", DXCharacteristicTypeSaturation},
    {"SerialNumber", DXCharacteristicTypeSerialNumber},
    {"TargetDoorState", DXCharacteristicTypeTargetDoorState},
    {"TargetHeatingCooling", DXCharacteristicTypeTargetHeatingCooling},
    {"TargetLockMechanismState", DXCharacteristicTypeTargetLockMechanismState},
    {"TargetRelativeHumidity", DXCharacteristicTypeTargetRelativeHumidity},
    {"TargetTemperature", DXCharacteristicTypeTargetTemperature},
    {"TemperatureUnits", DXCharacteristicTypeTemperatureUnits},
    {"Version", DXCharacteristicTypeVersion},
    {"AirParticulateDensity", DXCharacteristicTypeAirParticulateDensity},
    {"AirParticulateSize", DXCharacteristicTypeAirParticulateSize},
    {"BatteryLevel", DXCharacteristicTypeBatteryLevel},
    {"CarbonMonoxideDetected", DXCharacteristicTypeCarbonMonoxideDetected},
    {"ContactState", DXCharacteristicTypeContactState},
    {"CurrentHorizontalTilt", DXCharacteristicTypeCurrentHorizontalTilt},
    {"CurrentLightLevel", DXCharacteristicTypeCurrentLightLevel},
    {"CurrentPosition", DXCharacteristicTypeCurrentPosition},
    {"CurrentVerticalTilt", DXCharacteristicTypeCurrentVerticalTilt},
    {"HoldPosition", DXCharacteristicTypeHoldPosition},
    {"InputEvent", DXCharacteristicTypeInputEvent},
    {"LeakDetected", DXCharacteristicTypeLeakDetected},
    {"OccupancyDetected", DXCharacteristicTypeOccupancyDetected},
    {"OutputState", DXCharacteristicTypeOutputState},
    {"PositionState", DXCharacteristicTypePositionState},
    {"SmokeDetected", DXCharacteristicTypeSmokeDetected},
    {"StatusActive", DXCharacteristicTypeStatusActive},
    {"StatusFault", DXCharacteristicTypeStatusFault},
    {"StatusJammed", DXCharacteristicTypeStatusJammed},
    {"StatusLowBattery", DXCharacteristicTypeStatusLowBattery},
    {"StatusTampered", DXCharacteristicTypeStatusTampered},
    {"TargetHorizontalTilt", DXCharacteristicTypeTargetHorizontalTilt},
    {"TargetPosition", DXCharacteristicTypeTargetPosition},
    {"TargetVerticalTilt", DXCharacteristicTypeTargetVerticalTilt},
    {"SecuritySystemAlarmType", DXCharacteristicTypeSecuritySystemAlarmType},
    {"AirQuality", DXCharacteristicTypeAirQuality},
    {"CarbonDioxideDetected", DXCharacteristicTypeCarbonDioxideDetected},
    {"CarbonDioxideLevel", DXCharacteristicTypeCarbonDioxideLevel},
    {"CarbonDioxidePeakLevel", DXCharacteristicTypeCarbonDioxidePeakLevel},
    {"CarbonMonoxideLevel", DXCharacteristicTypeCarbonMonoxideLevel},
    {"CarbonMonoxidePeakLevel", DXCharacteristicTypeCarbonMonoxidePeakLevel},
    {"ChargingState", DXCharacteristicTypeChargingState},
    {"CurrentSecuritySystemState", DXCharacteristicTypeCurrentSecuritySystemState},
    {"FirmwareVersion", DXCharacteristicTypeFirmwareVersion},
    {"HardwareVersion", DXCharacteristicTypeHardwareVersion},
    {"SoftwareVersion", DXCharacteristicTypeSoftwareVersion},
    {"TargetSecuritySystemState", DXCharacteristicTypeTargetSecuritySystemState},
    {"StreamingStatus", DXCharacteristicTypeStreamingStatus},
    {"SetupStreamEndpoint", DXCharacteristicTypeSetupStreamEndpoint},
    {"SupportedVideoStreamConfiguration", DXCharacteristicTypeSupportedVideoStreamConfiguration},
    {"SupportedAudioStreamConfiguration", DXCharacteristicTypeSupportedAudioStreamConfiguration},
    {"SupportedRTPConfiguration", DXCharacteristicTypeSupportedRTPConfiguration},
    {"SelectedStreamConfiguration", DXCharacteristicTypeSelectedStreamConfiguration},
    {"Volume", DXCharacteristicTypeVolume},
    {"Mute", DXCharacteristicTypeMute},
    {"NightVision", DXCharacteristicTypeNightVision},
    {"OpticalZoom", DXCharacteristicTypeOpticalZoom},
    {"DigitalZoom", DXCharacteristicTypeDigitalZoom},
    {"ImageRotation", DXCharacteristicTypeImageRotation},
    {"ImageMirroring", DXCharacteristicTypeImageMirroring},
    {"ColorTemperature", DXCharacteristicTypeColorTemperature},
    {"LockPhysicalControls", DXCharacteristicTypeLockPhysicalControls},
};
// In these rows `type` is the category prefix with `name` appended, so "Bridge" belongs to
// "accessory-category.Bridge". Keep the two in step when adding a row. "Other" is an ordinary
// entry at the front, not a default that a failed lookup returns by itself.
inline constexpr DXTypeConstant kDXAccessoryCategoryTypeConstants[] = {
    {"Other", DXAccessoryCategoryTypeOther},
    {"Bridge", DXAccessoryCategoryTypeBridge},
    {"Door", DXAccessoryCategoryTypeDoor},
    {"DoorLock", DXAccessoryCategoryTypeDoorLock},
    {"VideoDoorbell", DXAccessoryCategoryTypeVideoDoorbell},
    {"Fan", DXAccessoryCategoryTypeFan},
    {"GarageDoorOpener", DXAccessoryCategoryTypeGarageDoorOpener},
    {"IPCamera", DXAccessoryCategoryTypeIPCamera},
    {"Lightbulb", DXAccessoryCategoryTypeLightbulb},
    {"Outlet", DXAccessoryCategoryTypeOutlet},
    {"ProgrammableSwitch", DXAccessoryCategoryTypeProgrammableSwitch},
    {"RangeExtender", DXAccessoryCategoryTypeRangeExtender},
    {"SecuritySystem", DXAccessoryCategoryTypeSecuritySystem},
    {"Sensor", DXAccessoryCategoryTypeSensor},
    {"Switch", DXAccessoryCategoryTypeSwitch},
    {"Thermostat", DXAccessoryCategoryTypeThermostat},
    {"Window", DXAccessoryCategoryTypeWindow},
    {"WindowCovering", DXAccessoryCategoryTypeWindowCovering},
    {"AirPurifier", DXAccessoryCategoryTypeAirPurifier},
    {"AirHeater", DXAccessoryCategoryTypeAirHeater},
    {"AirConditioner", DXAccessoryCategoryTypeAirConditioner},
    {"AirHumidifier", DXAccessoryCategoryTypeAirHumidifier},
    {"AirDehumidifier", DXAccessoryCategoryTypeAirDehumidifier},
    {"Sprinkler", DXAccessoryCategoryTypeSprinkler},
    {"Faucet", DXAccessoryCategoryTypeFaucet},
    {"ShowerHead", DXAccessoryCategoryTypeShowerHead},
};

}  // namespace platform::home
