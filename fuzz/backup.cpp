// The check a restore makes of a backup file before it runs anything: any
// bytes are either refused (the file is no backup, or one cut short) with a
// message, or accepted as a file whose every statement is one the format
// writes, on the staging tables.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/support/sandbox.h"
#include "plug/run/errors.h"
#include "plug/userdata/backup_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1 << 16)) return 0;
    fuzz::Sandbox& box = fuzz::Sandbox::Get();
    box.Clear();
    const std::string path =
        box.Write("backup.sql", std::string(reinterpret_cast<const char*>(data), size));
    try {
        plug::userdata::CheckBackupFile(path);
    } catch (const plug::userdata::BadBackupFile& e) {
        FUZZ_CHECK(std::string(e.what()).size() > 0, "a refusal says why");
    } catch (const plug::FileIoError&) {
        FUZZ_CHECK(false, "a file that is there can be read");
    }
    return 0;
}
