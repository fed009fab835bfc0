#pragma once
// What the backup and restore runs tell the user: the dialog's texts
// (pl_fl1_0000..pl_fl1_0030 of the language file, with their built-in Russian
// defaults) and the log the runs write to.
#include <string>
#include <string_view>
#include <vector>

namespace plug::userdata {

// The built-in texts pl_fl1_0000..pl_fl1_0030, in key order.
const std::vector<std::string_view>& BackupTextDefaults();

// The dialog's texts by number: texts[13] is pl_fl1_0013.
using Texts = std::vector<std::string>;
Texts DefaultTexts();

// Messages of our own runs that the language file has no key for.
namespace msg {
inline constexpr std::string_view kBackupNotWritten =
    "Резервная копия не создана, файл не изменен:";
inline constexpr std::string_view kNotABackup = "Файл не является резервной копией личных данных:";
inline constexpr std::string_view kCutShort = "Файл резервной копии поврежден или неполон:";
inline constexpr std::string_view kNothingChanged = "Данные библиотеки не изменены.";
inline constexpr std::string_view kUnmappedLinks =
    "Книги в группах, отсутствующих в файле, не перенесены. Группа";
inline constexpr std::string_view kGroupLoop =
    "Группы образуют цикл, группа перенесена на верхний уровень:";
inline constexpr std::string_view kDataSetSkipped = "Данные не перенесены, прежние сохранены:";
inline constexpr std::string_view kRestoreFailed =
    "Импорт данных не завершен. Повторите импорт того же файла.";
}  // namespace msg

// Where a run reports. Line() appends one log line, with the time stamp when
// `stamp` is true; Progress() moves the progress bar (0..100).
class RunLog {
  public:
    virtual ~RunLog() = default;
    virtual void Line(const std::string& text, bool stamp) = 0;
    virtual void Progress(int percent) {}

    // "Ошибка. message" (pl_fl1_0013), stamped.
    void Error(const Texts& t, const std::string& message) { Line(t[13] + " " + message, true); }
};

// The local time as the log stamps it ("hh:mm:ss").
std::string LongTimeText();

}  // namespace plug::userdata
