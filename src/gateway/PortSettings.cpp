/*
 * Maps each port setting between list rows, register values and register numbers through the
 * single PortSettingRegs table, and turns marked edits into register writes.
 * BuildSettingsWriteList takes both the value (via PortSettingValue) and the register from the
 * same table row, so what is shown and what is saved name the same register. OfferWrites hands a
 * finished list to the communicator. DefaultSettingsImage is filled once and read by
 * DefaultSettingValue.
 */
#include "gateway/PortSettings.h"

#include "platform/Dialogs.h"
#include "gateway/GatewayMap.h"

uint16_t PortSettingRegister(TPortSetting setting, int portIndex)
{
    // Any port other than 0 or 1 returns 0 before the table is read, which keeps the index below
    // inside the two-element Register array. Example: BaudRate on port 1 gives 1004.
    if (portIndex != 0 && portIndex != 1)
        return 0;
    for (const TPortSettingReg& r : PortSettingRegs)
        if (r.Setting == setting)
            return r.Register[static_cast<size_t>(portIndex)];
    return 0;
}

uint16_t PortSettingValue(TPortSetting setting, int row)
{
    // A negative row (nothing selected) is treated as row 0, so an address list with no selection
    // writes 1.
    const int r = row < 0 ? 0 : row;
    switch (setting) {
    case TPortSetting::Address:
    case TPortSetting::StopBits:
        return static_cast<uint16_t>(r + 1);
    case TPortSetting::BaudRate:
        return static_cast<uint16_t>(IndexToBaudCode(r));
    case TPortSetting::Parity:
    case TPortSetting::Delay:
        return static_cast<uint16_t>(r);
    }
    return 0;
}

uint16_t PortSettingRow(TPortSetting setting, uint16_t value)
{
    switch (setting) {
    case TPortSetting::Address:
    case TPortSetting::StopBits:
        // The inverse of the +1 above: an address register holding 5 shows row 4.
        return static_cast<uint16_t>(value - 1);
    case TPortSetting::BaudRate: {
        const int index = BaudCodeToIndex(value);
        return index < 0 ? uint16_t {0xFFFF} : static_cast<uint16_t>(index);
    }
    case TPortSetting::Parity:
    case TPortSetting::Delay:
        return value;
    }
    return 0xFFFF;
}

QStringList PowerLineTexts()
{
    return {QStringLiteral("0 - Power OFF"), QStringLiteral("1 - Power ON"),
        QStringLiteral("2 - Try power OFF every 1 minute while error occurs"),
        QStringLiteral("3 - Try power OFF every 5 minutes while error occurs"),
        QStringLiteral("4 - Try power OFF every 10 minutes while error occurs"),
        QStringLiteral("5 - Try power OFF every 15 minutes while error occurs")};
}

const TRegisterBlock& DefaultSettingsImage()
{
    // The lambda runs once, on the first call; every register not set here stays 0.
    static const TRegisterBlock image = [] {
        TRegisterBlock a {};
        a[Reg::Rs485Address - SettingsBlockStart] = 1;
        a[Reg::Rs485Baud - SettingsBlockStart] = 96;
        a[Reg::Rs232Address - SettingsBlockStart] = 1;
        a[Reg::Rs232Baud - SettingsBlockStart] = 96;
        a[Reg::Rs485StopBits - SettingsBlockStart] = 1;
        a[Reg::Rs232StopBits - SettingsBlockStart] = 1;
        a[Reg::PowerControl - SettingsBlockStart] = 1;
        return a;
    }();
    return image;
}

uint16_t DefaultSettingValue(uint16_t reg)
{
    // Outside 1000..1099 the answer is 0, the same as a register the image leaves unset.
    if (reg < SettingsBlockStart || reg >= SettingsBlockStart + 100)
        return 0;
    return DefaultSettingsImage()[reg - SettingsBlockStart];
}

QVector<TRegWrite> BuildSettingsWriteList(const TPortEdits& com0, const TPortEdits& com1, const TSettingEdit& power)
{
    QVector<TRegWrite> writes;
    const auto port = [&writes](const TPortEdits& edits, int portIndex) {
        for (size_t i = 0; i < PortSettingRegs.size(); ++i) {
            if (!edits[i].Marked)
                continue;
            const TPortSettingReg& r = PortSettingRegs[i];
            // TRegWrite takes the value first and the register second; for example, COM 0's
            // address marked at row 4 writes 5 to register 1001.
            writes.append(
                TRegWrite {PortSettingValue(r.Setting, edits[i].Row), r.Register[static_cast<size_t>(portIndex)]});
        }
    };
    port(com0, 0);
    port(com1, 1);
    // The power control writes its row as the value, and no selection writes 0.
    if (power.Marked)
        writes.append(TRegWrite {static_cast<uint16_t>(power.Row < 0 ? 0 : power.Row), Reg::PowerControl});
    return writes;
}

bool OfferWrites(TModbusKomunikator& communicator, const QVector<TRegWrite>& writes)
{
    const TWriteRefusal refusal = communicator.TryQueueWrites(writes);
    switch (refusal) {
    case TWriteRefusal::None:
        return true;
    case TWriteRefusal::PortInactive:
        // Only a closed port adds the error dialog after the report; the other refusals are only
        // reported.
        ReportWriteRefusal(refusal);
        Dialogs().Error(QString::fromLatin1(TModbusKomunikator::BusyText));
        return false;
    case TWriteRefusal::Busy:
    case TWriteRefusal::LinkTimeout:
    case TWriteRefusal::Invalid:
        ReportWriteRefusal(refusal);
        return false;
    }
    return false;
}
