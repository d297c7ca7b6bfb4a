// The simulated gateway's register model and command interpreter, without a transport.

#include "sim/GatewayModel.h"
#include "sim/SimDevice.h"
#include "sim/SimScenario.h"

#include <QtTest>
#include <cmath>

namespace {
// Reads four consecutive registers one at a time through Register, so it sees a ROM code wherever
// one is stored: at a channel base, in a line's new-ROM registers, or in a found-list entry. The
// caller passes the first register. Channel bases and list entries both keep the family byte in
// the high byte of the first word.
TRomWords ReadRom(const TGatewayModel& m, uint16_t at)
{
    return {m.Register(at), m.Register(at + 1), m.Register(at + 2), m.Register(at + 3)};
}

// Channel n is 1-based. The tests read the four ROM words at offsets 0..3, the values at 4..8 and
// the status code at 9. The drift test indexes raw reads as (n - 1) * 10, so it assumes channel n
// starts at register (n - 1) * 10.
uint16_t Base(int n)
{
    return ChannelFirstRegister(n);
}

// Sequence numbers of the channels the default scenario assigns, and the line's devices
// that are connected but not assigned.
std::vector<int> AssignedChannels(const TSimScenario& s)
{
    std::vector<int> out;
    // A Channel of 0 marks a device that is on the line but not assigned. Positive values are the
    // 1-based channel numbers that the tests pass to Base and ChannelAssigned.
    for (const TScenarioDevice& d : s.Devices)
        if (d.Channel > 0)
            out.push_back(d.Channel);
    return out;
}

// Keeps the scenario's list order. The search tests take front() as the device that find new
// reports first, so the default scenario must list the line's unassigned devices in that order.
std::vector<TRomWords> Unassigned(const TSimScenario& s, int line)
{
    std::vector<TRomWords> out;
    for (const TScenarioDevice& d : s.Devices)
        if (d.Line == line && d.Channel == 0)
            out.push_back(d.Device.Rom());
    return out;
}

// The 1-Wire CRC-8 written the other way round from the simulator's: polynomial 0x31
// shifted out most significant bit first on bit-reversed bytes.
uint8_t Reverse(uint8_t b)
{
    // Bit i of b becomes bit 7 - i. For example, 0x28 (bits 3 and 5) becomes 0x14 (bits 4 and 2),
    // and 0x01 becomes 0x80.
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
        r = static_cast<uint8_t>((r << 1) | ((b >> i) & 1));
    return r;
}
// Runs over the first seven ROM bytes: the high then low byte of words 0..2, then the high byte of
// word 3. The caller compares the result with the low byte of word 3, where the CRC sits.
// Reflecting each byte on the way in and the register on the way out turns this MSB-first loop
// into the same CRC as an LSB-first one, so it agrees with the simulator only if both compute the
// same checksum.
uint8_t IndependentCrc8(const TRomWords& rom)
{
    uint8_t crc = 0;
    for (int i = 0; i < 7; ++i) {
        const uint16_t w = rom[static_cast<size_t>(i / 2)];
        crc ^= Reverse(static_cast<uint8_t>(i % 2 == 0 ? w >> 8 : w & 0xFF));
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint8_t>(crc & 0x80 ? (crc << 1) ^ 0x31 : crc << 1);
    }
    return Reverse(crc);
}

// Reinterprets the word as a signed count of tenths of a degree. For example, 215 gives 21.5 and
// 0xFF83 (-125) gives -12.5.
double Temperature(uint16_t raw)
{
    return static_cast<int16_t>(raw) / 10.0;
}
} // namespace

// Every slot builds its own TGatewayModel or scenario, so no state carries over between slots or
// rows. Each name_data slot supplies the rows that QtTest feeds to the slot of the same name.
class TestSimModel : public QObject
{
    Q_OBJECT
private slots:
    // Exception 0 means success. Thirteen 100-register reads cover 0..1299. The 125-register read
    // at 1175 ends exactly on 1299, which is the largest block and the last readable address
    // together.
    void everyRegisterUpTo1299IsReadable()
    {
        const TGatewayModel m;
        uint16_t words[125];
        for (int start = 0; start < 1300; start += 100)
            QCOMPARE(int(m.ReadRegisters(static_cast<uint16_t>(start), 100, words)), 0);
        QCOMPARE(int(m.ReadRegisters(1175, 125, words)), 0);
        QCOMPARE(int(m.ReadRegisters(1299, 1, words)), 0);
    }

    // Exception 2 comes back whenever any part of the range falls outside 0..1299, as in the row
    // 1250 + 100, which ends at 1349. Exception 3 comes back for a count of 0 or more than 125.
    // The firmware registers at 1375 and up accept writes but are not readable.
    void readLimits_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("exception");
        QTest::newRow("past the found lists") << 1300 << 1 << 2;
        QTest::newRow("runs past 1299") << 1250 << 100 << 2;
        QTest::newRow("firmware registers") << 1375 << 2 << 2;
        QTest::newRow("top of the address space") << 65535 << 1 << 2;
        QTest::newRow("no registers") << 0 << 0 << 3;
        QTest::newRow("more than 125") << 0 << 126 << 3;
    }
    void readLimits()
    {
        QFETCH(int, start);
        QFETCH(int, count);
        QFETCH(int, exception);
        const TGatewayModel m;
        // 200 words covers the largest count in the rows, which is 126.
        uint16_t words[200];
        QCOMPARE(int(m.ReadRegisters(static_cast<uint16_t>(start), static_cast<uint16_t>(count), words)), exception);
    }

    // A read across channel records yields the same words as one register at a time.
    void blockReadMatchesSingleRegisters()
    {
        const TGatewayModel m;
        uint16_t words[125];
        // 195..319 starts mid-record in channel 20 and ends inside channel 32, so the block read
        // crosses record boundaries that each single-register read handles alone.
        QCOMPARE(int(m.ReadRegisters(195, 125, words)), 0);
        for (int i = 0; i < 125; ++i)
            QCOMPARE(words[i], m.Register(static_cast<uint16_t>(195 + i)));
    }

    void serviceBlockDefaults()
    {
        const TGatewayModel m;
        QCOMPARE(m.Register(Reg::FirmwareVersion), uint16_t(109));
        QCOMPARE(m.Register(Reg::HardwareVersion), uint16_t(100));
        QCOMPARE(m.Register(Reg::Rs485Address), uint16_t(1));
        QCOMPARE(m.Register(Reg::Rs485Baud), uint16_t(96));
        QCOMPARE(m.Register(Reg::Rs232Address), uint16_t(1));
        QCOMPARE(m.Register(Reg::Rs232Baud), uint16_t(96));
        QCOMPARE(m.Register(Reg::Rs485StopBits), uint16_t(1));
        QCOMPARE(m.Register(Reg::Rs232StopBits), uint16_t(1));
        QCOMPARE(m.Register(Reg::Rs485Parity), uint16_t(0));
        QCOMPARE(m.Register(Reg::Rs232Parity), uint16_t(0));
        QCOMPARE(m.Register(Reg::Rs485Delay), uint16_t(0));
        QCOMPARE(m.Register(Reg::Rs232Delay), uint16_t(0));
        QCOMPARE(m.Register(Reg::PowerControl), uint16_t(1));
        for (uint16_t r : {Reg::Line1Command, Reg::Line1Status, Reg::Line2Command, Reg::Line2Status})
            QCOMPARE(m.Register(r), uint16_t(0));
        // The new-ROM registers stay empty until a find new succeeds.
        QVERIFY(RomIsEmpty(ReadRom(m, Reg::Line1NewRom)));
        // The found lists of both lines start at Line1Found and run up to 1299. They hold zeros
        // until a find all or find new all fills them.
        for (int r = Reg::Line1Found; r < 1300; ++r)
            QCOMPARE(m.Register(static_cast<uint16_t>(r)), uint16_t(0));
    }

    // What the channel boxes get from the default scenario: the mix of families on both
    // lines, plausible values in the gateway's encoding, free positions with code 255.
    void defaultScenarioChannels()
    {
        const TSimScenario s = DefaultScenario();
        const TGatewayModel m(s);
        const std::vector<int> assigned = AssignedChannels(s);
        QSet<uint8_t> families[2];
        int freeOnLine[2] = {0, 0};
        for (int n = 1; n <= ChannelCount; ++n) {
            const uint16_t b = Base(n);
            // The expectation comes from the scenario itself, so this cross-checks the model's own
            // notion of assignment against the scenario.
            const bool isAssigned = std::find(assigned.begin(), assigned.end(), n) != assigned.end();
            QCOMPARE(m.ChannelAssigned(n), isAssigned);
            if (!isAssigned) {
                // ChannelLine returns 1 or 2, hence the - 1 to index the per-line arrays.
                ++freeOnLine[ChannelLine(n) - 1];
                // A free position is code 255 with its ROM and all five values zeroed.
                QCOMPARE(m.Register(b + 9), uint16_t(255));
                for (int i = 0; i < 9; ++i)
                    QCOMPARE(m.Register(static_cast<uint16_t>(b + i)), uint16_t(0));
                continue;
            }
            QCOMPARE(m.Register(b + 9), uint16_t(0));
            const TRomWords rom = ReadRom(m, b);
            // This needs the IndependentCrc8 helper above, so a CRC bug shared by the simulator's
            // generator and checker would still fail here.
            QCOMPARE(uint8_t(rom[3] & 0xFF), IndependentCrc8(rom));
            const uint8_t family = RomFamily(rom);
            families[ChannelLine(n) - 1].insert(family);
            // The iButton's values are chip state and counters rather than a temperature, so the
            // range check skips it.
            if (family != Family::IButton) {
                const double t = Temperature(m.Register(b + 4));
                QVERIFY2(t > -40 && t < 85, qPrintable(QString::number(t)));
            }
            // The DS28E17 carries a second value at offset 5, which must be positive and at most
            // 1000.
            if (family == Family::DS28E17)
                QVERIFY(m.Register(b + 5) > 0 && m.Register(b + 5) <= 1000);
            // The DS18B20 and DS18S20 have only a temperature, so their remaining value registers
            // stay zero.
            if (family == Family::DS18B20 || family == Family::DS18S20)
                for (int i = 5; i < 9; ++i)
                    QCOMPARE(m.Register(static_cast<uint16_t>(b + i)), uint16_t(0));
        }
        // Each line must hold every temperature family and at least one free position, so that the
        // save commands in later tests have somewhere to go.
        for (int line = 0; line < 2; ++line) {
            QVERIFY(families[line].contains(Family::DS18B20));
            QVERIFY(families[line].contains(Family::DS18S20));
            QVERIFY(families[line].contains(Family::DS28E17));
            QVERIFY(families[line].contains(Family::DS2438));
            QVERIFY(freeOnLine[line] > 0);
        }
        QVERIFY(families[0].contains(Family::IButton));
        QCOMPARE(int(Unassigned(s, 1).size()), 1);
        QCOMPARE(int(Unassigned(s, 2).size()), 2);
        // Temperatures below zero go out as signed tenths, as the channel box reads them.
        QCOMPARE(m.Register(Base(21) + 4), uint16_t(0xFF83));
        QCOMPARE(m.Register(Base(1) + 4), uint16_t(215));
    }

    // Writable settings and their accepted ranges, as the rows show: address 1..247, stop bits
    // 1..2, parity 0..2, delay up to 200, and power control 0..5. For baud, codes 96, 1152 and 12
    // pass while 95 and 0 are refused; the rows label 1152 as 115200 and 12 as 1200. Read-only or
    // unlisted addresses give 2, including the versions, a line status, the new-ROM and found-list
    // registers, channel registers and anything past the map.
    void settingsWrites_data()
    {
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("exception");
        QTest::newRow("RS485 address 247") << 1001 << 247 << 0;
        QTest::newRow("RS485 address 0") << 1001 << 0 << 3;
        QTest::newRow("RS485 address 248") << 1001 << 248 << 3;
        QTest::newRow("RS485 baud 115200") << 1002 << 1152 << 0;
        QTest::newRow("RS485 baud code 95") << 1002 << 95 << 3;
        QTest::newRow("RS232 address 17") << 1003 << 17 << 0;
        QTest::newRow("RS232 baud 1200") << 1004 << 12 << 0;
        QTest::newRow("RS232 baud 0") << 1004 << 0 << 3;
        QTest::newRow("RS485 two stop bits") << 1005 << 2 << 0;
        QTest::newRow("RS485 stop bits 0") << 1005 << 0 << 3;
        QTest::newRow("RS485 stop bits 3") << 1005 << 3 << 3;
        QTest::newRow("RS485 even parity") << 1006 << 2 << 0;
        QTest::newRow("RS485 parity 3") << 1006 << 3 << 3;
        QTest::newRow("RS232 one stop bit") << 1007 << 1 << 0;
        QTest::newRow("RS232 odd parity") << 1008 << 1 << 0;
        QTest::newRow("RS232 parity 0xFFFF") << 1008 << 0xFFFF << 3;
        QTest::newRow("RS485 delay 200") << 1053 << 200 << 0;
        QTest::newRow("RS485 delay 201") << 1053 << 201 << 3;
        QTest::newRow("RS232 delay 25") << 1054 << 25 << 0;
        QTest::newRow("power control 0") << 1055 << 0 << 0;
        QTest::newRow("power control 5") << 1055 << 5 << 0;
        QTest::newRow("power control 6") << 1055 << 6 << 3;
        QTest::newRow("firmware version") << 1000 << 110 << 2;
        QTest::newRow("hardware version") << 1009 << 1 << 2;
        QTest::newRow("status line 1") << 1011 << 0xFFFF << 2;
        QTest::newRow("new ROM code line 2") << 1022 << 0x2800 << 2;
        QTest::newRow("unlisted in the settings block") << 1030 << 1 << 2;
        QTest::newRow("found list") << 1100 << 1 << 2;
        QTest::newRow("ROM code word") << 0 << 0x2800 << 2;
        QTest::newRow("channel value") << 4 << 1 << 2;
        // A single-register write to the firmware erase register is refused here, while
        // firmwareRefusals shows a one-word WriteRegisters there accepted.
        QTest::newRow("firmware erase by 06") << 1376 << 32 << 2;
        QTest::newRow("beyond the map") << 5000 << 1 << 2;
    }
    void settingsWrites()
    {
        QFETCH(int, address);
        QFETCH(int, value);
        QFETCH(int, exception);
        TGatewayModel m;
        const uint16_t a = static_cast<uint16_t>(address);
        // The value is captured first so that a refused write can be shown to leave the register
        // unchanged.
        const uint16_t before = m.Register(a);
        QVector<std::pair<int, int>> notified;
        // The callback must fire exactly once, with the written address and value, for an accepted
        // write, and never for a refused one.
        m.OnSettingWritten = [&](uint16_t at, uint16_t v) { notified.append({at, v}); };
        QCOMPARE(int(m.WriteRegister(a, static_cast<uint16_t>(value))), exception);
        if (exception == 0) {
            QCOMPARE(int(m.Register(a)), value);
            QCOMPARE(notified, (QVector<std::pair<int, int>> {{address, value}}));
        } else {
            QCOMPARE(m.Register(a), before);
            QVERIFY(notified.isEmpty());
        }
    }

    // Command words as the gateway answers them on a fresh default scenario.
    void commandStatus_data()
    {
        QTest::addColumn<int>("line");
        QTest::addColumn<int>("word");
        QTest::addColumn<int>("status");
        QTest::newRow("find new, one new device") << 1 << 0x05FF << 0xFFFF;
        QTest::newRow("find new, two new devices") << 2 << 0x05FF << 0xEEE3;
        QTest::newRow("find new all") << 2 << 0x06FF << 0xFFFF;
        QTest::newRow("find all") << 1 << 0x07FF << 0xFFFF;
        QTest::newRow("save new before find new") << 1 << 0x0909 << 0xEEE3;
        QTest::newRow("save new into line 2 channel") << 1 << 0x0914 << 0xEEE1;
        QTest::newRow("save new past channel 39") << 2 << 0x0928 << 0xEEE1;
        QTest::newRow("delete") << 1 << 0x0F00 << 0xFFFF;
        QTest::newRow("delete channel 19 on line 2") << 2 << 0x0F13 << 0xEEE1;
        QTest::newRow("delete channel 39") << 2 << 0x0F27 << 0xFFFF;
        QTest::newRow("delete past channel 39") << 2 << 0x0FFF << 0xEEE1;
        QTest::newRow("save found before a search") << 1 << 0x8005 << 0xEEE3;
        QTest::newRow("save found into line 1 channel") << 2 << 0x8005 << 0xEEE1;
        QTest::newRow("zero") << 1 << 0x0000 << 0xEEE2;
        QTest::newRow("unknown word") << 2 << 0x1234 << 0xEEE2;
        QTest::newRow("find new with a low byte") << 1 << 0x0500 << 0xEEE2;
    }
    void commandStatus()
    {
        QFETCH(int, line);
        QFETCH(int, word);
        QFETCH(int, status);
        TGatewayModel m;
        // LineCommandRegister takes a 0-based line. The status register follows the command
        // register, hence command + 1.
        const uint16_t command = LineCommandRegister(line - 1);
        // The register write succeeds even when the command fails. The outcome shows up only in
        // the status word, while the command register keeps the word as written.
        QCOMPARE(int(m.WriteRegister(command, static_cast<uint16_t>(word))), 0);
        QCOMPARE(int(m.Register(command)), word);
        QCOMPARE(int(m.Register(command + 1)), status);
        // The other line's service registers stay untouched.
        const uint16_t other = LineCommandRegister(2 - line);
        QCOMPARE(m.Register(other), uint16_t(0));
        QCOMPARE(m.Register(other + 1), uint16_t(0));
    }

    void findNewThenSaveNewDevice()
    {
        const TSimScenario s = DefaultScenario();
        TGatewayModel m(s);
        const TRomWords fresh = Unassigned(s, 1).front();
        m.WriteRegister(Reg::Line1Command, Cmd::FindNew);
        QCOMPARE(m.Register(Reg::Line1Status), Status::Ok);
        QCOMPARE(ReadRom(m, Reg::Line1NewRom), fresh);

        // An argument of 12 is the 0-based index of channel 13. This needs channel 13 free in the
        // default scenario.
        m.WriteRegister(Reg::Line1Command, Cmd::SaveNewDevice + 12);
        QCOMPARE(m.Register(Reg::Line1Status), Status::Ok);
        QCOMPARE(ReadRom(m, Base(13)), fresh);
        QCOMPARE(m.Register(Base(13) + 9), uint16_t(0));
        // A reading is present straight after the save, without any Advance.
        QVERIFY(m.Register(Base(13) + 4) != 0);

        // Now assigned, it is no longer new: the line has nothing left to find.
        m.WriteRegister(Reg::Line1Command, Cmd::FindNew);
        QCOMPARE(m.Register(Reg::Line1Status), Status::RomReadError);
        QVERIFY(RomIsEmpty(ReadRom(m, Reg::Line1NewRom)));
    }

    void findNewWithCrcFault()
    {
        TSimScenario s = DefaultScenario();
        // Only the line-1 device with no channel gets the fault, and it is the one find new would
        // report.
        for (TScenarioDevice& d : s.Devices)
            if (d.Line == 1 && d.Channel == 0)
                d.Device.Fault = TDeviceFault::CrcError;
        TGatewayModel m(s);
        m.WriteRegister(Reg::Line1Command, Cmd::FindNew);
        QCOMPARE(m.Register(Reg::Line1Status), Status::RomCrcError);
    }

    // Find all lists every connected device of the line, find new all only the unassigned
    // ones; each keeps its index in the line's search, which save found device takes.
    void findListsAndSaveFoundDevice()
    {
        const TSimScenario s = DefaultScenario();
        TGatewayModel m(s);
        m.WriteRegister(Reg::Line2Command, Cmd::FindAll);
        QCOMPARE(m.Register(Reg::Line2Status), Status::Ok);
        QVector<TRomWords> all;
        for (int k = 0; k < 20; ++k) {
            // Each found-list entry is five registers: the four ROM words, then the device's index
            // in the line's search. The list holds up to 20 entries and ends at the first empty
            // ROM.
            const uint16_t base = static_cast<uint16_t>(Reg::Line2Found + 5 * k);
            const TRomWords rom = ReadRom(m, base);
            if (RomIsEmpty(rom))
                break;
            QCOMPARE(int(m.Register(base + 4)), k);
            all.append(rom);
        }
        int onLine2 = 0;
        for (const TScenarioDevice& d : s.Devices)
            onLine2 += d.Line == 2 ? 1 : 0;
        QCOMPARE(all.size(), onLine2);
        QVERIFY(RomIsEmpty(ReadRom(m, Reg::Line1Found)));

        m.WriteRegister(Reg::Line2Command, Cmd::FindNewAll);
        const std::vector<TRomWords> fresh = Unassigned(s, 2);
        QVector<int> indices;
        for (int k = 0; k < 20; ++k) {
            const uint16_t base = static_cast<uint16_t>(Reg::Line2Found + 5 * k);
            const TRomWords rom = ReadRom(m, base);
            // Find new all rewrites the list. Entries past the unassigned count read as empty, so
            // nothing from the earlier find all survives there.
            if (k >= int(fresh.size())) {
                QVERIFY(RomIsEmpty(rom));
                continue;
            }
            QVERIFY(std::find(fresh.begin(), fresh.end(), rom) != fresh.end());
            // The index stored with each entry points back into the find-all order. This relies on
            // the two searches visiting the line in the same order.
            QCOMPARE(all.at(m.Register(base + 4)), rom);
            indices.append(m.Register(base + 4));
        }

        const int index = indices.last();
        m.WriteRegister(Reg::Line2Command, static_cast<uint16_t>(((0x80 + index) << 8) | 33));
        QCOMPARE(m.Register(Reg::Line2Status), Status::Ok);
        QCOMPARE(ReadRom(m, Base(34)), all.at(index));
        QCOMPARE(m.Register(Base(34) + 9), uint16_t(0));

        // all.size() is one past the last index, so no found device matches it and the save fails.
        m.WriteRegister(Reg::Line2Command, static_cast<uint16_t>(((0x80 + all.size()) << 8) | 33));
        QCOMPARE(m.Register(Reg::Line2Status), Status::RomReadError);
    }

    void deleteChannelFreesIt()
    {
        TGatewayModel m;
        QVERIFY(m.ChannelAssigned(21));
        m.WriteRegister(Reg::Line2Command, Cmd::DeleteChannel + 20);
        QCOMPARE(m.Register(Reg::Line2Status), Status::Ok);
        QCOMPARE(m.Register(Base(21) + 9), uint16_t(255));
        QVERIFY(RomIsEmpty(ReadRom(m, Base(21))));
    }

    // A ROM code is written as exactly four words at a channel base, one multiple of 10 from 0 to
    // 390. An empty words row stands for the first unassigned line-1 device of the scenario. Four
    // zeros or four 0xFFFF free the position with code 255. A code that no device on the line
    // answers to gets 5.
    void romCodeWrites_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<QVector<int>>("words");
        QTest::addColumn<int>("exception");
        QTest::addColumn<int>("errorCode");
        QTest::newRow("device on the line") << 90 << QVector<int> {} << 0 << 0;
        QTest::newRow("nobody with that code") << 90 << QVector<int> {0x28FF, 0x1234, 0x5678, 0xABCD} << 0 << 5;
        QTest::newRow("zeros free the position") << 0 << QVector<int> {0, 0, 0, 0} << 0 << 255;
        QTest::newRow("ones free the position") << 0 << QVector<int> {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF} << 0 << 255;
        // This row expects 5, while disconnectedAndUnsupportedDevices shows 3 for a connected 0x3A
        // device on channel 40.
        QTest::newRow("unsupported family") << 390 << QVector<int> {0x3A00, 0, 0, 0x0100} << 0 << 5;
        QTest::newRow("not at a channel base") << 91 << QVector<int> {0x28FF, 0x1234, 0x5678, 0xABCD} << 2 << -1;
        QTest::newRow("three words") << 90 << QVector<int> {0x28FF, 0x1234, 0x5678} << 2 << -1;
        QTest::newRow("five words") << 90 << QVector<int> {0x28FF, 0x1234, 0x5678, 0xABCD, 0} << 2 << -1;
        // 400 would be the base of a 41st channel.
        QTest::newRow("past the channels") << 400 << QVector<int> {0x28FF, 0x1234, 0x5678, 0xABCD} << 2 << -1;
        QTest::newRow("settings") << 1001 << QVector<int> {1, 96} << 2 << -1;
    }
    void romCodeWrites()
    {
        QFETCH(int, start);
        QFETCH(QVector<int>, words);
        QFETCH(int, exception);
        QFETCH(int, errorCode);
        const TSimScenario s = DefaultScenario();
        TGatewayModel m(s);
        QVector<uint16_t> values;
        if (words.isEmpty()) {
            const TRomWords fresh = Unassigned(s, 1).front();
            for (uint16_t w : fresh)
                values.append(w);
        } else {
            for (int w : words)
                values.append(static_cast<uint16_t>(w));
        }
        uint16_t before[125];
        // The snapshot covers registers 0..124, which are channels 1..12 and part of 13.
        m.ReadRegisters(0, 125, before);
        QCOMPARE(int(m.WriteRegisters(static_cast<uint16_t>(start), values.constData(), values.size())), exception);
        if (exception != 0) {
            uint16_t after[125];
            m.ReadRegisters(0, 125, after);
            QVERIFY(std::equal(before, before + 125, after));
            return;
        }
        const uint16_t b = static_cast<uint16_t>(start);
        QCOMPARE(int(m.Register(b + 9)), errorCode);
        // The ROM is stored as written even when the code is non-zero, unless the write frees the
        // position.
        if (errorCode != 255)
            QCOMPARE(ReadRom(m, b), (TRomWords {values[0], values[1], values[2], values[3]}));
        else
            QVERIFY(RomIsEmpty(ReadRom(m, b)));
        // Any position that is not healthy reports zeros in all five values.
        if (errorCode != 0)
            for (int i = 4; i < 9; ++i)
                QCOMPARE(m.Register(static_cast<uint16_t>(b + i)), uint16_t(0));
    }

    // A line fault is what every assigned channel of that line reports; free positions stay
    // free and the other line is untouched. Searches on the faulty line find nothing.
    void lineFaults_data()
    {
        QTest::addColumn<int>("line");
        QTest::addColumn<int>("fault");
        QTest::newRow("line 1 short circuit") << 1 << int(TLineFault::ShortCircuit);
        QTest::newRow("line 2 line in high") << 2 << int(TLineFault::LineInHigh);
    }
    void lineFaults()
    {
        QFETCH(int, line);
        QFETCH(int, fault);
        TGatewayModel m;
        // The channel fault is set first to show that the line fault overrides it while active and
        // that it comes back once the line is clear.
        m.SetChannelFault(line == 1 ? 2 : 22, 4);
        m.SetLineFault(line, static_cast<TLineFault>(fault));
        for (int n = 1; n <= ChannelCount; ++n) {
            const uint16_t code = m.Register(Base(n) + 9);
            if (!m.ChannelAssigned(n))
                QCOMPARE(code, uint16_t(255));
            else if (ChannelLine(n) == line)
                QCOMPARE(int(code), fault);
            else
                QCOMPARE(code, uint16_t(0));
        }
        const uint16_t command = LineCommandRegister(line - 1);
        m.WriteRegister(command, Cmd::FindAll);
        // A faulty line fails both find all and find new, and its found list stays empty.
        QCOMPARE(m.Register(command + 1), Status::RomReadError);
        QVERIFY(RomIsEmpty(ReadRom(m, line == 1 ? Reg::Line1Found : Reg::Line2Found)));
        m.WriteRegister(command, Cmd::FindNew);
        QCOMPARE(m.Register(command + 1), Status::RomReadError);

        m.SetLineFault(line, TLineFault::None);
        // Channels 1 and 21 carry no fault of their own, so they return to 0 once the line is
        // clear.
        QCOMPARE(m.Register(Base(line == 1 ? 1 : 21) + 9), uint16_t(0));
        QCOMPARE(m.Register(Base(line == 1 ? 2 : 22) + 9), uint16_t(4));
    }

    void channelFaults_data()
    {
        QTest::addColumn<int>("code");
        QTest::newRow("not supported family") << 3;
        QTest::newRow("CRC error") << 4;
        QTest::newRow("timeout") << 5;
    }
    void channelFaults()
    {
        QFETCH(int, code);
        TGatewayModel m;
        // A channel fault zeroes the values but keeps the ROM, and it leaves the neighbouring
        // channel 3 alone.
        m.SetChannelFault(4, static_cast<uint8_t>(code));
        QCOMPARE(int(m.Register(Base(4) + 9)), code);
        for (int i = 4; i < 9; ++i)
            QCOMPARE(m.Register(static_cast<uint16_t>(Base(4) + i)), uint16_t(0));
        QVERIFY(!RomIsEmpty(ReadRom(m, Base(4))));
        QCOMPARE(m.Register(Base(3) + 9), uint16_t(0));
        // A free position stays free whatever fault is set on it.
        m.SetChannelFault(15, static_cast<uint8_t>(code));
        QCOMPARE(m.Register(Base(15) + 9), uint16_t(255));
    }

    void disconnectedAndUnsupportedDevices()
    {
        TSimScenario s = DefaultScenario();
        // This assumes that the first listed device is assigned, since its channel is used as a
        // register base.
        s.Devices[0].Device.Connected = false;
        TScenarioDevice odd;
        odd.Line = 2;
        odd.Channel = 40;
        odd.Device = TSimDevice(MakeRom(0x3A, 0x112233445566), 20.0);
        s.Devices.push_back(odd);
        TGatewayModel m(s);
        // A disconnected assigned device reports 5, and a connected device of family 0x3A reports
        // 3.
        QCOMPARE(m.Register(Base(s.Devices[0].Channel) + 9), uint16_t(5));
        QCOMPARE(m.Register(Base(40) + 9), uint16_t(3));
    }

    // The upload erases pages 32..62 and programs 192-byte blocks at 16-bit target offsets,
    // one block more than the image fills, the rest of the last one 0xFF.
    void firmwareUpload_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("blocksIntoUnerased");
        // The blocks sent number length / 192 + 1. 1000 bytes take 6 blocks (1152 bytes, the last
        // 152 of them 0xFF). 192 bytes take 2, the second all padding.
        QTest::newRow("1000 bytes") << 1000 << 0;
        QTest::newRow("one byte") << 1 << 0;
        QTest::newRow("exactly one block") << 192 << 0;
        // Page 63 is beyond the pages the upload erases; the last block runs past 64 KiB.
        QTest::newRow("the whole 16-bit range") << 65536 << 12;
    }
    void firmwareUpload()
    {
        QFETCH(int, length);
        QFETCH(int, blocksIntoUnerased);
        TGatewayModel m;
        QByteArray file(length, Qt::Uninitialized);
        for (int i = 0; i < file.size(); ++i)
            file[i] = static_cast<char>((i * 37 + 11) & 0xFF);
        for (uint16_t page = 32; page <= 62; ++page) {
            const uint16_t p = page;
            // Each page is erased with its own one-word WriteRegisters. firmwareRefusals shows
            // that two pages in one write are refused.
            QCOMPARE(int(m.WriteRegisters(Reg::FirmwareErase, &p, 1)), 0);
        }
        QCOMPARE(m.PagesErased(), 31);
        // The <= sends one block more than the file fills. For length 192, offsets 0 and 192 both
        // go out.
        for (int offset = 0; offset <= file.size(); offset += 192) {
            // 97 words: the 16-bit target offset, then 96 data words that hold 192 bytes, high
            // byte first, with 0xFF past the end of the file.
            uint16_t block[97];
            // The largest offset sent is 341 * 192 = 65472, which still fits in 16 bits.
            block[0] = static_cast<uint16_t>(offset);
            for (int i = 0; i < 96; ++i) {
                const int a = offset + 2 * i;
                const uint8_t hi = a < file.size() ? static_cast<uint8_t>(file[a]) : 0xFF;
                const uint8_t lo = a + 1 < file.size() ? static_cast<uint8_t>(file[a + 1]) : 0xFF;
                block[1 + i] = static_cast<uint16_t>((hi << 8) | lo);
            }
            QCOMPARE(int(m.WriteRegisters(Reg::FirmwareProgram, block, 97)), 0);
        }
        QCOMPARE(m.BlocksProgrammed(), length / 192 + 1);
        QCOMPARE(m.BlocksIntoUnerasedPages(), blocksIntoUnerased);
        const QByteArray image = m.FirmwareImage();
        QCOMPARE(image.size(), std::min((length / 192 + 1) * 192, 65536));
        QCOMPARE(image.left(length), file);
        // Whatever the file did not fill reads as 0xFF, both the padding and anything that was
        // erased but never programmed.
        QCOMPARE(image.mid(length), QByteArray(image.size() - length, char(0xFF)));
    }

    void firmwareRefusals_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<QVector<int>>("words");
        QTest::addColumn<int>("exception");
        // Erase accepts pages 32..63 only, one page per write. The upload itself erases only up to
        // 62.
        QTest::newRow("page 31") << 1376 << QVector<int> {31} << 3;
        QTest::newRow("page 64") << 1376 << QVector<int> {64} << 3;
        QTest::newRow("page 63") << 1376 << QVector<int> {63} << 0;
        QTest::newRow("two pages at once") << 1376 << QVector<int> {32, 33} << 3;
        // A program write needs the offset and at least one data word.
        QTest::newRow("offset without data") << 1375 << QVector<int> {0} << 3;
        QTest::newRow("data past 64 KiB") << 1375 << QVector<int> {65535, 0x1234} << 3;
        // Offset 65535 takes byte 0x12 as the last byte of 64 KiB. The rest lies past 64 KiB but
        // is all 0xFF, which is accepted, unlike 0x1234 in the row above.
        QTest::newRow("padding past 64 KiB") << 1375 << QVector<int> {65535, 0x12FF, 0xFFFF} << 0;
        QTest::newRow("last word of 64 KiB") << 1375 << QVector<int> {65534, 0x1234} << 0;
        // A write starting at 1377 is refused as an address, not as a value.
        QTest::newRow("inside the block registers") << 1377 << QVector<int> {0, 1} << 2;
    }
    void firmwareRefusals()
    {
        QFETCH(int, start);
        QFETCH(QVector<int>, words);
        QFETCH(int, exception);
        TGatewayModel m;
        QVector<uint16_t> values;
        for (int w : words)
            values.append(static_cast<uint16_t>(w));
        QCOMPARE(int(m.WriteRegisters(static_cast<uint16_t>(start), values.constData(), values.size())), exception);
    }

    // Flash only clears bits: a second upload over the first without an erase shows it.
    void programmingWithoutEraseKeepsOldBits()
    {
        TGatewayModel m;
        const uint16_t page = 32;
        m.WriteRegisters(Reg::FirmwareErase, &page, 1);
        const uint16_t first[] = {0, 0x0F0F};
        const uint16_t second[] = {0, 0x33CC};
        m.WriteRegisters(Reg::FirmwareProgram, first, 2);
        m.WriteRegisters(Reg::FirmwareProgram, second, 2);
        // 0x0F0F AND 0x33CC = 0x030C: each byte keeps only the bits that both writes left set. The
        // image is only as long as what was programmed.
        QCOMPARE(m.FirmwareImage(), QByteArray::fromHex("030C"));
        QCOMPARE(m.BlocksIntoUnerasedPages(), 0);
        // Offset 4096 lies outside erased page 32, so it counts as a block into unerased pages.
        const uint16_t elsewhere[] = {4096, 0x1234};
        m.WriteRegisters(Reg::FirmwareProgram, elsewhere, 2);
        QCOMPARE(m.BlocksIntoUnerasedPages(), 1);
    }

    // An hour of simulated time: readings move a little every second, stay near where they
    // started, and the same seed gives the same hour.
    void driftIsSlowBoundedAndSeeded()
    {
        // a and b share the default seed and must match every second. c differs only in its seed
        // and must diverge at some point.
        TGatewayModel a;
        TGatewayModel b;
        TSimScenario other = DefaultScenario();
        other.Seed = 99;
        TGatewayModel c(other);
        uint16_t start[100];
        a.ReadRegisters(0, 100, start);
        uint16_t previous[100];
        std::copy(start, start + 100, previous);
        bool moved = false;
        bool differs = false;
        for (int second = 0; second < 3600; ++second) {
            a.Advance(1000);
            b.Advance(1000);
            c.Advance(1000);
            uint16_t now[100], twin[100], stranger[100];
            a.ReadRegisters(0, 100, now);
            b.ReadRegisters(0, 100, twin);
            c.ReadRegisters(0, 100, stranger);
            QVERIFY(std::equal(now, now + 100, twin));
            differs = differs || !std::equal(now, now + 100, stranger);
            // Only channels 1..10 are checked, since they lie within the 100 registers read. The
            // family comes from the high byte of each channel's first ROM word.
            for (int n = 1; n <= 10; ++n) {
                const int v = (n - 1) * 10 + 4;
                const uint8_t family = static_cast<uint8_t>(now[(n - 1) * 10] >> 8);
                if (!a.ChannelAssigned(n) || family == Family::IButton)
                    continue;
                const double step = std::abs(Temperature(now[v]) - Temperature(previous[v]));
                // The per-second step may reach 0.6 °C, while the total drift over the hour stays
                // under 3.1 °C from the start.
                QVERIFY2(step <= 0.6, qPrintable(QStringLiteral("channel %1 jumped %2").arg(n).arg(step)));
                QVERIFY(std::abs(Temperature(now[v]) - Temperature(start[v])) < 3.1);
                moved = moved || now[v] != start[v];
                if (family == Family::DS28E17)
                    QVERIFY(std::abs(int(now[v + 1]) - int(start[v + 1])) <= 80);
            }
            std::copy(now, now + 100, previous);
        }
        QVERIFY(moved);
        QVERIFY(differs);
    }

    // The iButton's values are chip state (Value1), connection counter (Value2) and the
    // connection indicator (Value5), which holds about 20 s after the chip is removed.
    void iButtonValues()
    {
        const TSimScenario s = DefaultScenario();
        TGatewayModel m(s);
        int n = 0;
        // If the scenario has more than one iButton, the last one found is used.
        for (const TScenarioDevice& d : s.Devices)
            if (d.Device.FamilyCode() == Family::IButton)
                n = d.Channel;
        QVERIFY(n > 0);
        const uint16_t b = Base(n);
        int connects = 0;
        // Starting far in the past keeps the indicator off until the first connection.
        int lastRemoval = -1000;
        bool present = false;
        for (int second = 1; second <= 600; ++second) {
            m.Advance(1000);
            // Value1 reads 1 while the chip is present. Sampling once a second means only changes
            // visible at that rate are counted.
            const bool nowPresent = m.Register(b + 4) == 1;
            if (nowPresent && !present)
                ++connects;
            if (!nowPresent && present)
                lastRemoval = second;
            present = nowPresent;
            QCOMPARE(int(m.Register(b + 5)), connects);
            QCOMPARE(m.Register(b + 6), uint16_t(0));
            QCOMPARE(m.Register(b + 7), uint16_t(0));
            // For example, a chip removed at second 100 keeps the indicator at 1 through second
            // 119, and it reads 0 from second 120.
            const bool indicator = present || second - lastRemoval < 20;
            QCOMPARE(m.Register(b + 8), uint16_t(indicator ? 1 : 0));
        }
        QVERIFY(connects >= 5);
    }

    // Family, six serial bytes as the ROM code text reads them, and the CRC byte. The
    // first row is the worked example of the 1-Wire CRC in the device maker's note.
    void romCrc_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<qulonglong>("serial");
        QTest::addColumn<QString>("text");
        // Each text is the family byte, the six serial bytes with the most significant first, then
        // the CRC. For example, 0x28 with 0xFF0A1B2C3D01 gives 28FF0A1B2C3D01 followed by 8C.
        QTest::newRow("application note example") << 0x02 << 0x1CB801000000ull << "021CB801000000A2";
        QTest::newRow("DS18B20") << 0x28 << 0xFF0A1B2C3D01ull << "28FF0A1B2C3D018C";
        QTest::newRow("serial 1") << 0x10 << 0x000000000001ull << "10000000000001A5";
        QTest::newRow("DS2438") << 0x26 << 0x000000000003ull << "2600000000000383";
        QTest::newRow("iButton") << 0x01 << 0x000000000004ull << "010000000000045C";
    }
    void romCrc()
    {
        QFETCH(int, family);
        QFETCH(qulonglong, serial);
        QFETCH(QString, text);
        const TRomWords rom = MakeRom(static_cast<uint8_t>(family), serial);
        QCOMPARE(RomCodeText(rom), text);
        // The expected CRC is the last two hex digits of the text.
        QCOMPARE(int(RomCrc8(rom)), text.right(2).toInt(nullptr, 16));
    }

    // A 1-Wire search meets the devices in the order of their ROM bits read from the
    // least significant bit of the family byte up, 0 before 1 at every branch: here
    // 0x10, 0x28, 0x26, 0x01, 0x19, whatever order the scenario lists them in.
    void findAllListsInSearchOrder()
    {
        const QByteArray json = R"({ "lines": [ { "devices": [
            { "rom": "1900000000000508" }, { "rom": "2600000000000383" }, { "rom": "010000000000045C" },
            { "rom": "28000000000002A2" }, { "rom": "10000000000001A5" } ] } ] })";
        TSimScenario s;
        QString error;
        QVERIFY2(ParseScenario(json, s, error), qPrintable(error));
        TGatewayModel m(s);
        m.WriteRegister(Reg::Line1Command, Cmd::FindAll);
        QCOMPARE(m.Register(Reg::Line1Status), Status::Ok);
        const QStringList expected {QStringLiteral("10000000000001A5"), QStringLiteral("28000000000002A2"),
            QStringLiteral("2600000000000383"), QStringLiteral("010000000000045C"), QStringLiteral("1900000000000508")};
        QStringList found;
        // Six positions are read, one past the five devices, to show that the list ends there.
        // Each entry's stored index matches its position.
        for (int k = 0; k < 6; ++k) {
            const uint16_t base = static_cast<uint16_t>(Reg::Line1Found + 5 * k);
            if (!RomIsEmpty(ReadRom(m, base))) {
                found << RomCodeText(ReadRom(m, base));
                QCOMPARE(int(m.Register(base + 4)), k);
            }
        }
        QCOMPARE(found, expected);
    }

    void scenarioFile()
    {
        // Scenario channels are 0-based: channel 4 lands in Base(5), 25 in Base(26), 39 in
        // Base(40) and 38 in Base(39). The channel fault on 20 hits a free position, which stays
        // 255. Values are stored in tenths, so 22 reads 220, 61.5 reads 615 and -3.5 reads 0xFFDD
        // (-35).
        const QByteArray json = R"({
            "seed": 5,
            "firmwareVersion": 203, "hardwareVersion": 101,
            "settings": { "rs485": { "address": 17, "baudCode": 192, "parity": 2, "stopBits": 2, "delay": 30 },
                          "powerControl": 3 },
            "lines": [
              { "fault": "Short circuit",
                "devices": [ { "rom": "28FF12345678ABCD", "channel": 4, "temperature": -3.5 } ] },
              { "devices": [ { "rom": "19000000000000AA", "channel": 25, "temperature": 22, "humidity": 61.5 },
                             { "rom": "2800000000000042" },
                             { "rom": "2800000000000043", "channel": 39, "connected": false },
                             { "rom": "2800000000000044", "channel": 38, "fault": "CRC error" } ] }
            ],
            "channelFaults": { "20": "timeout" }
        })";
        TSimScenario s;
        QString error;
        QVERIFY2(ParseScenario(json, s, error), qPrintable(error));
        TGatewayModel m(s);
        QCOMPARE(m.Register(Reg::FirmwareVersion), uint16_t(203));
        QCOMPARE(m.Register(Reg::HardwareVersion), uint16_t(101));
        QCOMPARE(m.Register(Reg::Rs485Address), uint16_t(17));
        QCOMPARE(m.Register(Reg::Rs485Baud), uint16_t(192));
        QCOMPARE(m.Register(Reg::Rs485Parity), uint16_t(2));
        QCOMPARE(m.Register(Reg::Rs485StopBits), uint16_t(2));
        QCOMPARE(m.Register(Reg::Rs485Delay), uint16_t(30));
        // Settings the file leaves out keep their defaults.
        QCOMPARE(m.Register(Reg::Rs232Address), uint16_t(1));
        QCOMPARE(m.Register(Reg::PowerControl), uint16_t(3));
        QCOMPARE(m.Register(Base(5) + 9), uint16_t(2));
        QCOMPARE(RomCodeText(ReadRom(m, Base(5))), QStringLiteral("28FF12345678ABCD"));
        QCOMPARE(m.Register(Base(26) + 9), uint16_t(0));
        QCOMPARE(m.Register(Base(26) + 4), uint16_t(220));
        QCOMPARE(m.Register(Base(26) + 5), uint16_t(615));
        QCOMPARE(m.Register(Base(40) + 9), uint16_t(5));
        QCOMPARE(m.Register(Base(39) + 9), uint16_t(4));
        QCOMPARE(m.Register(Base(21) + 9), uint16_t(255));
        m.WriteRegister(Reg::Line2Command, Cmd::FindNew);
        // The only line-2 device with no channel is the one find new reports.
        QCOMPARE(m.Register(Reg::Line2Status), Status::Ok);
        QCOMPARE(RomCodeText(ReadRom(m, Reg::Line2NewRom)), QStringLiteral("2800000000000042"));
        m.SetLineFault(1, TLineFault::None);
        QCOMPARE(m.Register(Base(5) + 4), uint16_t(0xFFDD));
    }

    // The ends of every range are accepted as they stand.
    void scenarioNumberLimits()
    {
        const QByteArray json = R"({
            "seed": 4294967295, "firmwareVersion": 65535, "hardwareVersion": 0,
            "lines": [ { "devices": [ { "rom": "28FF12345678ABCD", "channel": 0, "temperature": -55 },
                                      { "rom": "19000000000000AA", "channel": 19, "temperature": 125,
                                        "humidity": 100 } ] } ]
        })";
        TSimScenario s;
        QString error;
        QVERIFY2(ParseScenario(json, s, error), qPrintable(error));
        QCOMPARE(s.Seed, uint32_t(4294967295u));
        QCOMPARE(s.FirmwareVersion, uint16_t(65535));
        QCOMPARE(s.HardwareVersion, uint16_t(0));
        QCOMPARE(int(s.Devices.size()), 2);
        QCOMPARE(s.Devices[0].Device.TemperatureC(), -55.0);
        QCOMPARE(s.Devices[1].Device.HumidityPct(), 100.0);
        QCOMPARE(s.Devices[1].Channel, 20);
    }

    void scenarioFileErrors_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("mentions");
        QTest::newRow("not JSON") << QByteArray("{ lines: ") << QStringLiteral("JSON");
        QTest::newRow("three lines") << QByteArray(R"({"lines": [{}, {}, {}]})") << QStringLiteral("lines");
        QTest::newRow("channel on the other line")
            << QByteArray(R"({"lines": [{"devices": [{"rom": "28FF12345678ABCD", "channel": 20}]}]})")
            << QStringLiteral("channel 20");
        QTest::newRow("short ROM code") << QByteArray(R"({"lines": [{"devices": [{"rom": "28FF1234"}]}]})")
                                        << QStringLiteral("rom");
        QTest::newRow("unknown line fault")
            << QByteArray(R"({"lines": [{"fault": "on fire"}]})") << QStringLiteral("on fire");
        QTest::newRow("baud code") << QByteArray(R"({"settings": {"rs232": {"baudCode": 95}}, "lines": []})")
                                   << QStringLiteral("rs232.baudCode");
        QTest::newRow("two devices in one channel")
            << QByteArray(R"({"lines": [{"devices": [{"rom": "28FF12345678ABCD", "channel": 3},
                                                      {"rom": "28FF12345678ABCE", "channel": 3}]}]})")
            << QStringLiteral("channel 3");
        QTest::newRow("one ROM code twice on a line")
            << QByteArray(R"({"lines": [{"devices": [{"rom": "28FF12345678ABCD", "channel": 3},
                                                      {"rom": "28ff12345678abcd"}]}]})")
            << QStringLiteral("28FF12345678ABCD");
        QTest::newRow("firmware version")
            << QByteArray(R"({"firmwareVersion": 70000, "lines": []})") << QStringLiteral("firmwareVersion");
        QTest::newRow("channel fault") << QByteArray(R"({"lines": [], "channelFaults": {"40": "timeout"}})")
                                       << QStringLiteral("40");
        // Numbers that a plain cast would turn into undefined behaviour or a silent default.
        QTest::newRow("negative seed") << QByteArray(R"({"seed": -1, "lines": []})") << QStringLiteral("seed");
        QTest::newRow("huge seed") << QByteArray(R"({"seed": 1e300, "lines": []})") << QStringLiteral("seed");
        QTest::newRow("seed past 32 bits")
            << QByteArray(R"({"seed": 4294967296, "lines": []})") << QStringLiteral("seed");
        QTest::newRow("fractional seed") << QByteArray(R"({"seed": 2.5, "lines": []})") << QStringLiteral("seed");
        QTest::newRow("seed as text") << QByteArray(R"({"seed": "7", "lines": []})") << QStringLiteral("seed");
        QTest::newRow("huge version") << QByteArray(R"({"hardwareVersion": 1e300, "lines": []})")
                                      << QStringLiteral("hardwareVersion");
        QTest::newRow("fractional address") << QByteArray(R"({"settings": {"rs485": {"address": 1.5}}, "lines": []})")
                                            << QStringLiteral("rs485.address");
        QTest::newRow("huge power control")
            << QByteArray(R"({"settings": {"powerControl": 1e300}, "lines": []})") << QStringLiteral("powerControl");
        QTest::newRow("huge temperature")
            << QByteArray(R"({"lines": [{"devices": [{"rom": "28FF12345678ABCD", "temperature": 1e300}]}]})")
            << QStringLiteral("temperature");
        QTest::newRow("temperature as text")
            << QByteArray(R"({"lines": [{"devices": [{"rom": "28FF12345678ABCD", "temperature": "warm"}]}]})")
            << QStringLiteral("temperature");
        QTest::newRow("negative humidity")
            << QByteArray(R"({"lines": [{"devices": [{"rom": "19000000000000AA", "humidity": -1}]}]})")
            << QStringLiteral("humidity");
        QTest::newRow("huge channel") << QByteArray(
            R"({"lines": [{"devices": [{"rom": "28FF12345678ABCD", "channel": 1e300}]}]})")
                                      << QStringLiteral("channel");
    }
    void scenarioFileErrors()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, mentions);
        TSimScenario s;
        QString error;
        QVERIFY(!ParseScenario(json, s, error));
        // The mentions column is matched as a substring, so the rest of the message may change
        // freely.
        QVERIFY2(error.contains(mentions), qPrintable(error));
    }
};

// QTEST_GUILESS_MAIN runs the slots under a QCoreApplication. The .moc include after it is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestSimModel)
#include "tst_sim_model.moc"
