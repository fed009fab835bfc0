// The language file on any bytes: its code page entry picks the decoding, every
// text of a dialog's family comes back (its default when the file has none),
// and every text is well-formed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/support/sandbox.h"
#include "plug/config/host_config.h"

namespace {

const std::vector<std::string_view> kDefaults = {
    "Настройки", "OK", "Отмена", "", "Папка", "Сервер", "Порт", "Пользователь",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz::Sandbox::Get().Write(
        "Russian.lng", std::string_view(reinterpret_cast<const char*>(data), size));
    const plug::LangFamily family{"pl_fl3_", kDefaults};
    const std::vector<std::string> texts = plug::ReadLangTexts(path, family);
    FUZZ_CHECK(texts.size() == kDefaults.size(), "a text of the family is missing");
    for (const auto& t : texts) FUZZ_CHECK(fuzz::IsUtf8(t), "a text is no UTF-8");
    return 0;
}
