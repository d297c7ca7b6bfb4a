#include "recorder/RecorderSettings.h"

#include "platform/Settings.h"
#include "recorder/RecorderSession.h"

namespace {
const QString Key = QStringLiteral("Recorder");
const QString Value = QStringLiteral("Period");
} // namespace

int ReadRecorderPeriod()
{
    int period = DefaultRecorderPeriod;
    try {
        if (const auto key = TRegistryKey::OpenRead(Key))
            period = key->ReadInteger(Value);
    } catch (const ERegistryError&) {
        return DefaultRecorderPeriod;
    }
    // A period the timer cannot run (0, negative, or past the options' maximum).
    if (period < TRecorderSession::MinPeriod || period > TRecorderSession::MaxPeriod)
        return DefaultRecorderPeriod;
    return period;
}

void WriteRecorderPeriod(int seconds)
{
    try {
        const auto key = TRegistryKey::OpenWrite(Key);
        key->WriteInteger(Value, seconds);
        key->Flush();
    } catch (const ERegistryError&) {
        // The period then applies until the program ends.
    }
}
