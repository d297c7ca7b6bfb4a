#pragma once
// What a channel box shows for a channel record: texts, hints and colours as plain
// values, so the box only puts them on screen.

#include "gateway/ChannelRecord.h"
#include "platform/SystemColours.h"

#include <QString>
#include <array>
#include <cstdint>

constexpr TRgb ClBoxOk {215, 255, 215};
constexpr TRgb ClBoxFault {255, 215, 215};

enum TValueKind : uint8_t {
    vkReserved = 0,
    vkValue = 1,
    vkTemperature = 2,
    vkHumidity = 3,
    vkCurrent = 4,
    vkVoltage = 5,
    vkChipState = 6,
    vkConnectCounter = 7,
    vkConnectIndicator = 8,
};

struct TFamilyInfo
{
    QString Hint; // of the channel label
    std::array<uint8_t, 5> Kinds {}; // of Value1..Value5
};

// Family code (high byte of ROM word 0) to the channel label's hint and the value kinds.
TFamilyInfo FamilyKinds(uint8_t familyCode);

// A raw register value as a number in its kind's unit (°C, %, mA, V; the plain count
// otherwise): the one scaling that the texts and the machine-readable output share.
double ValueNumber(uint16_t raw, uint8_t kind);
// A raw register value as text for its kind; the decimal separator follows the
// default locale. Empty for a kind outside the table.
QString FormatValue(uint16_t raw, uint8_t kind);
// The hint of a value of that kind. The chip state reads the record's Value1.
QString ValueCaption(uint8_t kind, uint16_t recordValue1);
// The hint of value label n (1..5): "Value" gains the label's digit, "Reserved"
// becomes "Value<n> - Reserved".
QString ValueHint(int n, uint8_t kind, uint16_t recordValue1);

QString ErrorText(uint8_t errorCode);
QString ErrorHint(uint8_t errorCode);
TRgb ErrorColour(uint8_t errorCode);

constexpr int MaxDescriptionLength = 30;
// The description cut to its allowed length, never splitting a character in two.
QString CutDescription(const QString& text);

// Texts of a box with sequence number n (1..40).
QString ChannelCaption(int number);
QString SaveNewHint(int number);
QString DeleteHint(int number);
QString DescriptionEditHint();
QString RomCodeEditHint();
QString DescrSwitchHint(bool showDescription);
QString DescriptionDialogCaption(int number);
QString DescriptionDialogPrompt();

// What a box with sequence number boxNumber does with a record it is handed.
enum class TUpdateAction {
    Ignore, // meant for another box
    Clear, // free position
    Freeze, // no device and a line fault or no state: keep what is shown
    Show,
};
TUpdateAction UpdateActionFor(const TChannelRecord& record, int boxNumber);

// The family part of a shown record: the channel label's hint and the five value
// labels' texts and hints.
struct TFamilyView
{
    QString FamilyHint;
    std::array<QString, 5> ValueTexts;
    std::array<QString, 5> ValueHints;
};
TFamilyView FamilyView(uint8_t familyCode, const std::array<uint16_t, 5>& values);

// Everything a shown record puts on the box.
struct TSensorView
{
    QString ROMCodeText;
    TFamilyView Family;
    QString ErrorText;
    QString ErrorHint;
    TRgb Colour;
};
TSensorView DecodeSensorView(const TChannelRecord& record);
