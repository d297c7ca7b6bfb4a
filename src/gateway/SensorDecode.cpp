/*
 * Turns a channel record into the texts, hints and colour the sensor box shows. The ROM's family
 * code picks a row of FamilyTable, whose five kinds say how each value position is scaled,
 * formatted and named. ErrorText, ErrorHint and ErrorColour read the record's error code.
 * UpdateActionFor decides from the record's number, code and ROM what a box does with it. The
 * command hints put the channel's index into the command numbers they show.
 */
#include "gateway/SensorDecode.h"

#include <QLocale>

namespace {
struct TFamilyRow
{
    uint8_t Code;
    const char* Hint;
    // The kind of each of the five values, by position.
    std::array<uint8_t, 5> Kinds;
};

// FamilyKinds searches this table in order; a code not listed falls back to the unknown-family row
// there.
const TFamilyRow FamilyTable[] = {
    {0x01, "iButton|Serial number iButton. (Family code: 0x01)", {6, 7, 0, 0, 8}},
    {0x10, "DS18S20|Digital thermometer. (Family code: 0x10)", {2, 0, 0, 0, 0}},
    {0x19, "DS28E17|Temperature and humidity sensor. (Family code: 0x19)", {2, 3, 0, 0, 0}},
    {0x26, "DS2438|Smart battery monitor. (Family code: 0x26)", {2, 1, 1, 1, 1}},
    {0x28, "DS18B20|Digital thermometer. (Family code: 0x28)", {2, 0, 0, 0, 0}},
};

// Group separators would turn 6553.5 into "6,553.5"; the values are short numbers.
QString Decimal(double value, int decimals)
{
    // The default locale is used, so the decimal separator follows the regional settings; only
    // grouping is switched off.
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    return locale.toString(value, 'f', decimals);
}
} // namespace

TFamilyInfo FamilyKinds(uint8_t familyCode)
{
    for (const TFamilyRow& row : FamilyTable)
        if (row.Code == familyCode)
            return {QString::fromLatin1(row.Hint), row.Kinds};
    // Any code not in the table gets this hint and the same kind at all five positions.
    return {QStringLiteral("Unknown family code"), {1, 1, 1, 1, 1}};
}

double ValueNumber(uint16_t raw, uint8_t kind)
{
    switch (kind) {
    case vkTemperature:
        // Only temperatures read the raw word as signed: 65535 gives -0.1 and 215 gives 21.5.
        return static_cast<int16_t>(raw) / 10.0;
    case vkHumidity:
        return raw / 10.0;
    case vkVoltage:
        // Voltage is in hundredths: 1234 gives 12.34.
        return raw / 100.0;
    default:
        return raw;
    }
}

QString FormatValue(uint16_t raw, uint8_t kind)
{
    switch (kind) {
    case vkReserved:
    case vkValue:
    case vkChipState:
    case vkConnectCounter:
    case vkConnectIndicator:
        return QString::number(raw);
    case vkTemperature:
        return Decimal(ValueNumber(raw, kind), 1) + QStringLiteral(" \u00B0C");
    case vkHumidity:
        return Decimal(ValueNumber(raw, kind), 1) + QStringLiteral(" %");
    case vkCurrent:
        return QString::number(raw) + QStringLiteral(" mA");
    case vkVoltage:
        return Decimal(ValueNumber(raw, kind), 2) + QStringLiteral(" V");
    default:
        return {};
    }
}

QString ValueCaption(uint8_t kind, uint16_t recordValue1)
{
    // Only the low seven bits choose the caption, while FormatValue above switches on the full
    // byte.
    switch (kind & 0x7F) {
    case vkReserved:
        return QStringLiteral("Reserved");
    case vkValue:
        return QStringLiteral("Value");
    case vkTemperature:
        return QStringLiteral("Temperature");
    case vkHumidity:
        return QStringLiteral("Humidity");
    case vkCurrent:
        return QStringLiteral("Current");
    case vkVoltage:
        return QStringLiteral("Voltage");
    case vkChipState:
        // This is the only caption that depends on a value: the record's first value, where 1
        // means connected.
        return recordValue1 == 1 ? QStringLiteral("Chip is connected|Chip detected on the probe.")
                                 : QStringLiteral("Chip is not connected|No chip detected on the probe.");
    case vkConnectCounter:
        return QStringLiteral("Connections counter");
    case vkConnectIndicator:
        return QStringLiteral("Connection indicator|Indicates connection approximately 20 seconds after the chip is "
                              "removed.");
    default:
        return {};
    }
}

QString ValueHint(int n, uint8_t kind, uint16_t recordValue1)
{
    const QString caption = ValueCaption(kind, recordValue1);
    const QString value = QStringLiteral("Value") + QString::number(n);
    // The choice is made by caption text: a "Value" caption becomes for example "Value3", a
    // "Reserved" one "Value3 - Reserved", and any other caption is returned as is.
    if (caption == QLatin1String("Value"))
        return value;
    if (caption == QLatin1String("Reserved"))
        return value + QStringLiteral(" - Reserved");
    return caption;
}

QString ErrorText(uint8_t errorCode)
{
    switch (errorCode) {
    case 0:
        return QStringLiteral("OK");
    case 1:
        return QStringLiteral("Line in high");
    case 2:
        return QStringLiteral("Short circuit");
    case 3:
        return QStringLiteral("Not supp. family");
    case 4:
        return QStringLiteral("CRC error");
    case 5:
        return QStringLiteral("Timeout");
    case 254:
        // Code 254 gives an empty text rather than the undefined-code text.
        return {};
    case 255:
        return QStringLiteral("Free position");
    default:
        return QStringLiteral("Undefined error code");
    }
}

QString ErrorHint(uint8_t errorCode)
{
    return QStringLiteral("Error code|Error code: ") + ErrorText(errorCode);
}

TRgb ErrorColour(uint8_t errorCode)
{
    // 0 is ok, 1 to 5 are faults and 255 is white; 254 and every other code get the button face.
    if (errorCode == 0)
        return ClBoxOk;
    if (errorCode >= 1 && errorCode <= 5)
        return ClBoxFault;
    if (errorCode == 255)
        return ClWhite;
    return ClBtnFace;
}

QString CutDescription(const QString& text)
{
    if (text.size() <= MaxDescriptionLength)
        return text;
    int length = MaxDescriptionLength;
    // A character outside the basic plane takes two code units; keep it whole or drop it.
    if (text.at(length - 1).isHighSurrogate())
        --length;
    return text.left(length);
}

QString ChannelCaption(int number)
{
    return QStringLiteral("Ch") + QString::number(ChannelDisplayNumber(number));
}

namespace {
QString CommandSuffix(int number)
{
    // The low byte of ChannelIndex is written as two upper-case hex digits after the command byte;
    // for example, an index of 10 gives "0x090A" in the save hint.
    return QStringLiteral("%1").arg(ChannelIndex(number) & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
}
} // namespace

QString SaveNewHint(int number)
{
    return QStringLiteral("Save new|Save the new device, which was found using the command 0x05FF. (Send command "
                          "0x09%1)")
        .arg(CommandSuffix(number));
}

QString DeleteHint(int number)
{
    return QStringLiteral("Delete|Delete the position. (Send command 0x0F%1)").arg(CommandSuffix(number));
}

QString DescriptionEditHint()
{
    return QStringLiteral("Edit description|Write a short description. (max %1 characters)").arg(MaxDescriptionLength);
}

QString RomCodeEditHint()
{
    return QStringLiteral("Edit channel|It allows to modify the ROM code.");
}

QString DescrSwitchHint(bool showDescription)
{
    return showDescription ? QStringLiteral("Switch to ROM code") : QStringLiteral("Switch to description");
}

QString DescriptionDialogCaption(int number)
{
    return QStringLiteral("Edit description - Channel %1").arg(ChannelDisplayNumber(number));
}

QString DescriptionDialogPrompt()
{
    return QStringLiteral("Write a short description (max %1 characters):").arg(MaxDescriptionLength);
}

TUpdateAction UpdateActionFor(const TChannelRecord& record, int boxNumber)
{
    // A record for another channel leaves this box unchanged.
    if (record.Number != boxNumber)
        return TUpdateAction::Ignore;
    if (record.ErrorCode == 255)
        return TUpdateAction::Clear;
    const TRomWords& rom = record.ROMCode;
    // A ROM of four 0xFFFF words counts as no device, the same as an empty one.
    const bool allSet = rom[0] == 0xFFFF && rom[1] == 0xFFFF && rom[2] == 0xFFFF && rom[3] == 0xFFFF;
    const bool noDevice = allSet || RomIsEmpty(rom);
    const uint8_t code = record.ErrorCode;
    // Freeze is chosen only when there is no device and the code is 1, 2 or 254; a free position
    // (255) was already sent to Clear above.
    if (noDevice && (code == 1 || code == 2 || code == 254))
        return TUpdateAction::Freeze;
    return TUpdateAction::Show;
}

TFamilyView FamilyView(uint8_t familyCode, const std::array<uint16_t, 5>& values)
{
    TFamilyView view;
    const TFamilyInfo family = FamilyKinds(familyCode);
    view.FamilyHint = family.Hint;
    for (int i = 0; i < 5; ++i) {
        view.ValueTexts[i] = FormatValue(values[i], family.Kinds[i]);
        // Every position's hint is given values[0], which only the chip-state caption reads.
        view.ValueHints[i] = ValueHint(i + 1, family.Kinds[i], values[0]);
    }
    return view;
}

TSensorView DecodeSensorView(const TChannelRecord& record)
{
    TSensorView view;
    view.ROMCodeText = RomCodeText(record.ROMCode);
    // The family comes from the record's ROM, not from a separate field.
    view.Family = FamilyView(RomFamily(record.ROMCode), record.Values);
    view.ErrorText = ErrorText(record.ErrorCode);
    view.ErrorHint = ErrorHint(record.ErrorCode);
    view.Colour = ErrorColour(record.ErrorCode);
    return view;
}
