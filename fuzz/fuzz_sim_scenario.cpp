// Feeds arbitrary text to the simulator's scenario loader. A scenario it accepts must
// build a gateway model whose whole readable map can be read and whose simulated time
// can run; one it refuses must say why. The sanitizers catch a number that reaches a
// narrowing conversion unchecked.

#include "sim/GatewayModel.h"
#include "sim/SimScenario.h"
#include "FuzzCheck.h"

#include <QByteArray>
#include <QString>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray json(reinterpret_cast<const char*>(data), static_cast<int>(size));
    TSimScenario scenario;
    QString error;
    if (!ParseScenario(json, scenario, error)) {
        FUZZ_CHECK(!error.isEmpty());
        return 0;
    }
    FUZZ_CHECK(scenario.Devices.size() <= 2 * 64 * 1024);
    TGatewayModel model(scenario);
    uint16_t words[125];
    for (int start = 0; start < 1300; start += 100)
        FUZZ_CHECK(model.ReadRegisters(static_cast<uint16_t>(start), 100, words) == 0);
    model.Advance(1000);
    for (int start = 0; start < 1300; start += 100)
        FUZZ_CHECK(model.ReadRegisters(static_cast<uint16_t>(start), 100, words) == 0);
    return 0;
}
