// Feeds arbitrary bytes to the backup file reader. The records of a file it accepts must
// write out as a backup that reads back to the same records, and a file it refuses must
// leave the records it was given untouched.

#include "gateway/BackupFile.h"
#include "FuzzCheck.h"

#include <QByteArray>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    TBackupRecords records {};
    records[0].Number = 77;
    if (!BackupFromBytes(bytes, records)) {
        FUZZ_CHECK(records[0].Number == 77);
        return 0;
    }
    FUZZ_CHECK(bytes.size() >= BackupFileBytes && bytes.size() <= BackupReadLimit);
    const QByteArray written = BackupToBytes(records);
    FUZZ_CHECK(written.size() == BackupFileBytes);
    TBackupRecords again {};
    FUZZ_CHECK(BackupFromBytes(written, again));
    FUZZ_CHECK(again == records);
    return 0;
}
