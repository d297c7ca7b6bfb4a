/*
 * Maps gateway status words to texts and baud codes to list positions, fills the link-setting
 * lists for each port, and pulls stored list positions back into those lists. It also converts ROM
 * codes between four words and 16 hex digits. The lists are built on demand: CommSettingsInLists
 * fills each one for port 0 only to learn its size.
 */
#include "gateway/GatewayMap.h"

#include "platform/Settings.h"

#include <QLocale>

QString StatusText(uint16_t status)
{
    switch (status) {
    case Status::NoCommand:
        return QStringLiteral("No command received");
    case Status::ChannelOutOfRange:
        return QStringLiteral("Channel number out of range");
    case Status::UnsupportedCommand:
        return QStringLiteral("Unsupported command number");
    case Status::RomReadError:
        return QStringLiteral("Error reading ROM code");
    case Status::RomCrcError:
        return QStringLiteral("CRC error when reading ROM code");
    case Status::Ok:
        return QStringLiteral("OK");
    default:
        return QStringLiteral("Undefined error code");
    }
}

int BaudCodeToIndex(int code)
{
    // Scanning does not stop at a match, so the last match would win. For example, 576 gives 11,
    // and an unknown code gives -1.
    int found = NoBaudIndex;
    for (int i = 0; i < static_cast<int>(BaudCodes.size()); ++i)
        if (BaudCodes[i] == code)
            found = i;
    return found;
}

int IndexToBaudCode(int position)
{
    if (position < 0 || position >= static_cast<int>(BaudCodes.size()))
        return 0;
    return BaudCodes[position];
}

void FillBaudRateList(QStringList& list, int portIndex)
{
    if (portIndex < 0 || portIndex > 2)
        return;
    // The system's decimal separator, as the user reads numbers everywhere else.
    const QLocale locale;
    // The code is divided by 10 to give kBd. In a locale with a decimal point, 96 becomes "9.6
    // kBd" and 1152 becomes "115.2 kBd".
    for (const uint16_t code : BaudCodes)
        list << locale.toString(code / 10.0, 'f', 1) + QStringLiteral(" kBd");
}

void FillAddressList(QStringList& list, int portIndex)
{
    if (portIndex == 0 || portIndex == 1) {
        // RS485 and RS232 list the Modbus addresses 1..247, so list position p stands for address
        // p + 1.
        for (int a = 1; a <= 247; ++a)
            list << QString::number(a);
    } else if (portIndex == 2) {
        list << QStringLiteral("1");
    }
}

void FillParityList(QStringList& list, int portIndex)
{
    if (portIndex >= 0 && portIndex <= 2)
        list << QStringLiteral("NONE") << QStringLiteral("ODD") << QStringLiteral("EVEN");
}

void FillStopBitsList(QStringList& list, int portIndex)
{
    if (portIndex >= 0 && portIndex <= 2)
        list << QStringLiteral("One") << QStringLiteral("Two");
}

TCommSettings CommSettingsInLists(TCommSettings settings)
{
    // An empty optional stays empty. For example, a baud position of 16 lies past the 16-entry
    // list and becomes 5.
    const auto within = [](std::optional<int>& position, void (*fill)(QStringList&, int), int fallback) {
        if (!position)
            return;
        QStringList list;
        fill(list, 0);
        if (*position < 0 || *position >= list.size())
            position = fallback;
    };
    within(settings.BR_Index, &FillBaudRateList, DefaultBaudPosition);
    within(settings.SlaveAddr_Index, &FillAddressList, DefaultAddressPosition);
    within(settings.Parity_Index, &FillParityList, DefaultParityPosition);
    within(settings.Stopbit_Index, &FillStopBitsList, DefaultStopBitsPosition);
    return settings;
}

QString RomCodeText(uint16_t w0, uint16_t w1, uint16_t w2, uint16_t w3)
{
    return QStringLiteral("%1%2%3%4")
        .arg(w0, 4, 16, QLatin1Char('0'))
        .arg(w1, 4, 16, QLatin1Char('0'))
        .arg(w2, 4, 16, QLatin1Char('0'))
        .arg(w3, 4, 16, QLatin1Char('0'))
        .toUpper();
}

QString RomCodeText(const TRomWords& words)
{
    return RomCodeText(words[0], words[1], words[2], words[3]);
}

bool ParseRomCode(const QString& text, TRomWords& words)
{
    // Fewer than 16 characters are refused. More are accepted only while the extra leading digits
    // are zero: the check below refuses a digit once the value already holds 16 significant
    // digits.
    if (text.size() < 16)
        return false;
    uint64_t value = 0;
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        int digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            return false;
        if (value >> 60)
            return false; // would not fit in 64 bits
        value = (value << 4) | static_cast<uint64_t>(digit);
    }
    // Word 0 takes the first four digits, so "0123456789ABCDEF" gives 0x0123, 0x4567, 0x89AB and
    // 0xCDEF.
    words[0] = static_cast<uint16_t>(value >> 48);
    words[1] = static_cast<uint16_t>(value >> 32);
    words[2] = static_cast<uint16_t>(value >> 16);
    words[3] = static_cast<uint16_t>(value);
    return true;
}
