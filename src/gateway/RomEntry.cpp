/*
 * Supplies the texts, key filter and mask helpers of ROM code entry, and runs its edit loop.
 * AskChannelRom asks through the supplied input function, parses with ParseRomCode, checks with
 * CheckRomCrc, warns with RomCrcWarningText and reports errors through Dialogs().
 */
#include "gateway/RomEntry.h"

#include "platform/Dialogs.h"

namespace {
QString Hex2(uint8_t byte)
{
    // Two upper-case hexadecimal digits with a leading zero; for example, 10 gives "0A".
    return QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
}
} // namespace

bool RomEntryCharAllowed(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'F') || (u >= 'a' && u <= 'f') || u == 0x08 || u == 0x03
        || u == 0x16;
}

QString RomEntryText(const QString& displayText)
{
    QString text = displayText;
    // Every "-" is removed, wherever it stands.
    text.remove(QLatin1Char('-'));
    return text;
}

int FirstMissingPosition(const QString& displayText)
{
    // Separators are counted, so a text starting "12-3_" gives 4.
    return static_cast<int>(displayText.indexOf(RomEntryBlank));
}

QString EditRomCaption(int displayNumber)
{
    return QStringLiteral("ROM Code - Channel %1").arg(displayNumber);
}

QString EditRomPrompt()
{
    return QStringLiteral("Write a new value in HEX format: \nFF-FF-FF-FF-FF-FF-FF-FF");
}

QString RomCrcWarningText(const TRomWords& words, TRomCrcCheck check)
{
    const std::array<uint8_t, 8> bytes = RomBytes(words);
    // The expected byte is worked out over the first seven bytes in the order as typed, even when
    // the reversed order is the valid one.
    const uint8_t expected = OneWireCrc8(bytes.data(), 7);
    QString text = QStringLiteral("The ROM code %1 fails its check sum: its last byte is %2, the CRC of the first "
                                  "seven bytes is %3.\n\n")
                       .arg(RomCodeText(words), Hex2(bytes[7]), Hex2(expected));
    text += QStringLiteral("The likely causes are a typing error, or a code copied in reversed byte order (the form "
                           "in which some Linux tools show ROM codes).");
    if (check == TRomCrcCheck::Reversed)
        text += QStringLiteral("\nIn reversed byte order the code is valid: %1.").arg(RomCodeText(ReversedRom(words)));
    text += QStringLiteral("\n\nNo device has this ROM code if it is mistyped. Do you want to write it anyway?");
    return text;
}

std::optional<TRomWords> AskChannelRom(int displayNumber, const QString& currentText, const TRomInput& input)
{
    const QString caption = EditRomCaption(displayNumber);
    const QString prompt = EditRomPrompt();
    QString text = currentText;
    for (;;) {
        // text is in-out: after an invalid or refused code the entry reopens showing what was
        // typed, not the starting code.
        if (!input(caption, prompt, text))
            return std::nullopt;
        TRomWords words {};
        if (!ParseRomCode(text, words)) {
            Dialogs().Error(QString::fromLatin1(InvalidInputText));
            continue;
        }
        const TRomCrcCheck check = CheckRomCrc(words);
        // A passing code returns without a question; answering No to the warning loops back to the
        // entry.
        if (check == TRomCrcCheck::Ok || Dialogs().WarningYesNo(RomCrcWarningText(words, check)))
            return words;
    }
}
