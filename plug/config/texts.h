#pragma once
// A dialog's texts as one typed list. Each dialog declares its texts once, as
// an X-macro of (enum name, language key, built-in text):
//
//   #define PLUG_IMPORT_TEXTS(X)
//       X(kDialogTitle, "pl_fl2_" + 4 digits, "Импорт библиотеки")
//       X(kMissingFile, "", "Файл не найден:")
//   PLUG_TEXT_LIST(plug::import, ImportText, "pl_fl2_", PLUG_IMPORT_TEXTS)
//
// and uses ImportTexts (TextList<ImportText>): the built-in texts, or the language file's
// (FromLangFile), looked up with texts[ImportText::kDialogTitle]. The texts with a
// key come first, at the position their key's number gives; the plug-in's own
// messages follow with an empty key and keep their built-in text in every
// language.
#include <array>
#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "plug/config/host_config.h"

#define PLUG_TEXT_ENUM(name, key, text) name,
#define PLUG_TEXT_ENTRY(name, key, text) ::plug::TextEntry{key, text},

// Declares enum class NS::ID over LIST, its catalogue with the keys' PREFIX and
// NS::ID##s, the list of its texts.
#define PLUG_TEXT_LIST(NS, ID, PREFIX, LIST)                                     \
    namespace NS {                                                               \
    enum class ID { LIST(PLUG_TEXT_ENUM) };                                      \
    using ID##s = ::plug::TextList<ID>;                                          \
    }                                                                            \
    template <>                                                                  \
    struct plug::TextCatalog<NS::ID> {                                           \
        static constexpr std::string_view kPrefix = PREFIX;                      \
        static constexpr ::plug::TextEntry kEntries[] = {LIST(PLUG_TEXT_ENTRY)}; \
    };

namespace plug {

struct TextEntry {
    std::string_view key;      // "" for a text the language file does not carry
    std::string_view builtin;  // the text when the language file has none
};

// Specialised by each dialog: kPrefix (its keys' prefix) and kEntries (in the
// order of its enum).
template <typename Id>
struct TextCatalog;

template <typename Id>
class TextList {
  public:
    using Catalog = TextCatalog<Id>;
    static constexpr size_t kCount = std::size(Catalog::kEntries);

    // The built-in texts.
    TextList() {
        for (size_t i = 0; i < kCount; ++i) texts_[i] = std::string(Catalog::kEntries[i].builtin);
    }
    // The texts of a language file (ReadLangTexts); a text it lacks keeps its
    // built-in one.
    static TextList FromLangFile(std::string_view lang_file) {
        std::vector<std::string_view> defaults;
        for (const TextEntry& e : Catalog::kEntries)
            if (!e.key.empty()) defaults.push_back(e.builtin);
        std::vector<std::string> read = ReadLangTexts(lang_file, {Catalog::kPrefix, defaults});
        TextList list;
        for (size_t i = 0; i < read.size(); ++i) list.texts_[i] = std::move(read[i]);
        return list;
    }

    // The text's language key ("" for one of the plug-in's own).
    static constexpr std::string_view Key(Id id) {
        return Catalog::kEntries[static_cast<size_t>(id)].key;
    }

    const std::string& operator[](Id id) const { return texts_[static_cast<size_t>(id)]; }
    std::string& operator[](Id id) { return texts_[static_cast<size_t>(id)]; }

  private:
    std::array<std::string, kCount> texts_;
};

// The entries of a list whose key is not LangKey(prefix, position) or that
// have a key after one without (none when the list is right): what keeps a list
// in step with the language files.
template <typename Id>
std::vector<std::string> MisplacedTextKeys() {
    std::vector<std::string> bad;
    bool own_seen = false;
    size_t i = 0;
    for (const TextEntry& e : TextCatalog<Id>::kEntries) {
        if (e.key.empty())
            own_seen = true;
        else if (own_seen || e.key != LangKey(TextCatalog<Id>::kPrefix, i))
            bad.push_back(std::to_string(i) + ": " + std::string(e.key));
        ++i;
    }
    return bad;
}

}  // namespace plug
