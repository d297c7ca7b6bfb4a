/*
 * Formats dates and times using the regional separators, and converts text between QString and the
 * bytes systems write. TimeSeparator reads the separator out of the locale's short time pattern,
 * and TimeText uses it. DecodeFileText tries strict UTF-8 first. It falls back to the locale's
 * Windows code page, chosen by WindowsCodePageName, then to Windows-1252, then to Latin-1.
 */
#include "platform/RegionalText.h"

#include <QStringConverter>
#include <QStringDecoder>
#include <QStringEncoder>

QString DecimalSeparator()
{
    return QLocale().decimalPoint();
}

QString TimeSeparator()
{
    // The separator is what stands between the hour and the minute fields of the
    // locale's time pattern ("HH:mm", "H.mm", "h:mm AP").
    const QString format = QLocale().timeFormat(QLocale::ShortFormat);
    // Trace for "H.mm": skip to the first h or H (index 0), past the hour letters (index 1), then
    // up to the first m (index 2). The separator is ".". "h:mm AP" gives ":" the same way.
    int i = 0;
    while (i < format.size() && format[i] != QLatin1Char('h') && format[i] != QLatin1Char('H'))
        ++i;
    while (i < format.size() && (format[i] == QLatin1Char('h') || format[i] == QLatin1Char('H')))
        ++i;
    const int start = i;
    while (i < format.size() && format[i] != QLatin1Char('m'))
        ++i;
    const QString separator = format.mid(start, i - start);
    // Three cases fall back to ":": no minute field after the hour, fields directly adjacent, or
    // quoted literal text between them, as in "HH 'h' mm".
    if (i >= format.size() || separator.isEmpty() || separator.contains(QLatin1Char('\'')))
        return QStringLiteral(":");
    return separator;
}

QString ShortDateText(const QDate& date)
{
    // Day and month are not padded; the year is padded to four digits, so year 987 is written
    // "0987".
    return QStringLiteral("%1.%2.%3").arg(date.day()).arg(date.month()).arg(date.year(), 4, 10, QLatin1Char('0'));
}

QString TimeText(const QTime& time)
{
    const QString sep = TimeSeparator();
    // The hour comes from the 24-hour field without padding: 9 h 5 min 7 s with a "." separator
    // gives "9.05.07".
    return QString::number(time.hour()) + sep + QStringLiteral("%1").arg(time.minute(), 2, 10, QLatin1Char('0')) + sep
        + QStringLiteral("%1").arg(time.second(), 2, 10, QLatin1Char('0'));
}

QByteArray EncodeSystemText(const QString& text)
{
    // On Windows "System" is the ANSI code page; everywhere else it is UTF-8.
    QStringEncoder encoder(QStringConverter::System);
    return encoder.encode(text);
}

QString WindowsCodePageName(const QLocale& locale)
{
    // The choice rests on the language alone, except Serbian, Bosnian and Chinese, where the
    // script decides between two code pages.
    switch (locale.language()) {
    case QLocale::Czech:
    case QLocale::Slovak:
    case QLocale::Polish:
    case QLocale::Hungarian:
    case QLocale::Slovenian:
    case QLocale::Croatian:
    case QLocale::Romanian:
    case QLocale::Albanian:
    case QLocale::LowerSorbian:
    case QLocale::UpperSorbian:
        return QStringLiteral("windows-1250");
    case QLocale::Serbian:
    case QLocale::Bosnian:
        return locale.script() == QLocale::CyrillicScript ? QStringLiteral("windows-1251")
                                                          : QStringLiteral("windows-1250");
    case QLocale::Russian:
    case QLocale::Ukrainian:
    case QLocale::Belarusian:
    case QLocale::Bulgarian:
    case QLocale::Macedonian:
    case QLocale::Kazakh:
    case QLocale::Kyrgyz:
    case QLocale::Tatar:
    case QLocale::Mongolian:
        return QStringLiteral("windows-1251");
    case QLocale::Greek:
        return QStringLiteral("windows-1253");
    case QLocale::Turkish:
    case QLocale::Azerbaijani:
        return QStringLiteral("windows-1254");
    case QLocale::Hebrew:
        return QStringLiteral("windows-1255");
    case QLocale::Arabic:
    case QLocale::Persian:
    case QLocale::Urdu:
        return QStringLiteral("windows-1256");
    case QLocale::Estonian:
    case QLocale::Latvian:
    case QLocale::Lithuanian:
        return QStringLiteral("windows-1257");
    case QLocale::Vietnamese:
        return QStringLiteral("windows-1258");
    case QLocale::Thai:
        return QStringLiteral("windows-874");
    case QLocale::Japanese:
        return QStringLiteral("Shift_JIS");
    case QLocale::Korean:
        return QStringLiteral("windows-949");
    case QLocale::Chinese:
        return locale.script() == QLocale::TraditionalChineseScript ? QStringLiteral("Big5") : QStringLiteral("GBK");
    default:
        return QStringLiteral("windows-1252");
    }
}

QString DecodeFileText(const QByteArray& bytes)
{
    // Stateless decodes the whole buffer in one call. hasError then says whether any byte sequence
    // was invalid UTF-8. Plain ASCII is valid UTF-8 and is returned as decoded.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString asUtf8 = utf8.decode(bytes);
    if (!utf8.hasError())
        return asUtf8.startsWith(QChar(0xFEFF)) ? asUtf8.mid(1) : asUtf8;

#ifdef Q_OS_WIN
    QStringDecoder legacy(QStringConverter::System);
#else
    // A code page name that this Qt build cannot decode gives an invalid decoder, hence the
    // Windows-1252 step.
    QStringDecoder legacy(WindowsCodePageName(QLocale()).toLatin1().constData());
    if (!legacy.isValid())
        legacy = QStringDecoder("windows-1252");
#endif
    // Latin-1 maps every byte to a character, so this last decoder always decodes.
    if (!legacy.isValid()) // a Qt built without the code page tables
        legacy = QStringDecoder(QStringConverter::Latin1);
    return legacy.decode(bytes);
}
