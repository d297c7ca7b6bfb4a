#pragma once
// Typing a channel's ROM code by hand: the texts of the edit flow, the key filter and
// the field's mask as plain functions, and the check-sum warning.

#include "gateway/GatewayMap.h"
#include "gateway/RomCheck.h"

#include <QChar>
#include <QString>
#include <functional>
#include <optional>

// The entry field: sixteen letter-or-digit positions in eight pairs, upper-case,
// "_" marking an empty position; the "-" between the pairs is not part of the text.
constexpr const char* RomEntryMask = ">nn-nn-nn-nn-nn-nn-nn-nn;_";
constexpr QChar RomEntryBlank = QLatin1Char('_');
constexpr const char* MissingCharacterText = "   Missing character.   ";
constexpr const char* InvalidInputText = "   Invalid input data.   ";

// Characters the field takes from the keyboard: hexadecimal digits, backspace and
// the control characters of copy (Ctrl+C) and paste (Ctrl+V).
bool RomEntryCharAllowed(QChar c);

// The field's text with the separators removed: 16 characters, "_" where empty.
QString RomEntryText(const QString& displayText);
// Position in the field's full text (separators included) of the first empty position, or -1.
int FirstMissingPosition(const QString& displayText);

QString EditRomCaption(int displayNumber);
QString EditRomPrompt();

// The question asked when a typed code fails its check sum; Yes writes it anyway.
QString RomCrcWarningText(const TRomWords& words, TRomCrcCheck check);

// Asks for one line of ROM code entry: caption, prompt, in-out text; false on Cancel.
using TRomInput = std::function<bool(const QString& caption, const QString& prompt, QString& text)>;

// The edit loop of a channel's ROM code, starting from the channel's current code.
// A code that does not convert gives "   Invalid input data.   " and the entry opens
// again with it; a code whose check sum fails is written only when the user says so,
// else the entry opens again with it. Returns the words to write, nothing on Cancel.
std::optional<TRomWords> AskChannelRom(int displayNumber, const QString& currentText, const TRomInput& input);
