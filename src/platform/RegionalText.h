#pragma once
// What the program's text files take from the regional settings: the decimal and
// time separators, the date and time patterns, and the 8-bit text of the system.

#include <QByteArray>
#include <QDate>
#include <QLocale>
#include <QString>
#include <QTime>

// The decimal separator of the regional settings ("." or ",").
QString DecimalSeparator();
// The separator between hours and minutes of the regional settings, ":" where none is found.
QString TimeSeparator();
// "d.m.yyyy": day and month without leading zeros, points whatever the regional date separator.
QString ShortDateText(const QDate& date);
// "h:mm:ss" on the 24-hour clock, the hour without a leading zero, the regional time separator.
QString TimeText(const QTime& time);

// Text as the system writes it: its 8-bit code page on Windows, UTF-8 elsewhere.
QByteArray EncodeSystemText(const QString& text);
// Text from a file that may come from either kind of system: valid UTF-8 is read as
// UTF-8 (a leading byte-order mark dropped), anything else in the Windows 8-bit code
// page of the locale, Windows-1252 where no code page fits.
QString DecodeFileText(const QByteArray& bytes);
// The Windows 8-bit code page that serves the locale's language, such as "windows-1250";
// "windows-1252" for languages that have none of their own.
QString WindowsCodePageName(const QLocale& locale);
