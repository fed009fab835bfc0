#pragma once
// The actualization dialog's texts: the language file's pl_fl4_0000 ..
// pl_fl4_0038, then the plug-in's own messages (no key, the same in every
// language); and the export's pre-check messages, pl_fl_0000 and pl_fl_0001.
#include "plug/config/texts.h"

// clang-format off
#define PLUG_ACTUAL_TEXTS(X) \
    X(kDialogTitle, "pl_fl4_0000", "Актуализация библиотеки") \
    X(kScan, "pl_fl4_0001", "Сканировать") \
    X(kApply, "pl_fl4_0002", "Актуализировать") \
    X(kClose, "pl_fl4_0003", "Выйти") \
    X(kColumnBookId, "pl_fl4_0004", "bookid") \
    X(kColumnAuthor, "pl_fl4_0005", "Автор") \
    X(kColumnTitle, "pl_fl4_0006", "Название") \
    X(kColumnFileName, "pl_fl4_0007", "Имя файла в базе") \
    X(kColumnType, "pl_fl4_0008", "Тип") \
    X(kColumnStatus, "pl_fl4_0009", "Статус") \
    X(kTotalBooks, "pl_fl4_0010", "Всего книг") \
    X(kRemoveMissing, "pl_fl4_0011", "Удалить отсутствующие книги") \
    X(kAddNew, "pl_fl4_0012", "Добавить новые книги") \
    X(kApplying, "pl_fl4_0013", "Производится актуализация базы...") \
    X(kApplyDone, "pl_fl4_0014", "Актуализация базы завершена.") \
    X(kFindMissing, "pl_fl4_0015", "Искать отсутствующие книги") \
    X(kFindNew, "pl_fl4_0016", "Искать новые книги") \
    X(kStop, "pl_fl4_0017", "Прервать") \
    X(kSearchingMissing, "pl_fl4_0018", "Производится поиск отсутствующих книг...") \
    X(kMarkedBooks, "pl_fl4_0019", "В базе отмечено книг") \
    X(kNoBookData, "pl_fl4_0020", "Отсутствует информация о книгах") \
    X(kBooksToCheck, "pl_fl4_0021", "Книг к обработке") \
    X(kSearchStopped, "pl_fl4_0022", "Поиск прерван.") \
    X(kMissingSearchDone, "pl_fl4_0023", "Поиск отсутствующих книг завершен.") \
    X(kNotFound, "pl_fl4_0024", "Не найдено книг") \
    X(kSearchingNew, "pl_fl4_0025", "Производится поиск новых книг...") \
    X(kScanningFolders, "pl_fl4_0026", "Сканируем каталоги...") \
    X(kUniqueBooksFound, "pl_fl4_0027", "Найдено уникальных книг") \
    X(kFillingTempTable, "pl_fl4_0028", "Добавляем записи во временную таблицу...") \
    X(kProcessing, "pl_fl4_0029", "Производим обработку данных...") \
    X(kScanCancelled, "pl_fl4_0030", "Сканирование прервано пользователем.") \
    X(kNewBooksFound, "pl_fl4_0031", "Найдено новых книг") \
    X(kUnknownBooksFound, "pl_fl4_0032", "Найдено неопознанных книг") \
    X(kNewSearchDone, "pl_fl4_0033", "Поиск новых книг завершен.") \
    X(kMismatchesFound, "pl_fl4_0034", "Найдено несоответствий") \
    X(kScanDone, "pl_fl4_0035", "Сканирование завершено.") \
    X(kPressApply, "pl_fl4_0036", "Для удаления несоответствий нажмите кнопку \"Актуализировать базу\".") \
    X(kNoMismatches, "pl_fl4_0037", "Расхождений не найдено.") \
    X(kAskRemoveOrphans, "pl_fl4_0038", "Удалить данные об отсутствующих в базе книгах из таблицы закачки?") \
    X(kWindowTitle, "", "Актуализация библиотеки") \
    X(kConfirmTitle, "", "Актуализация") \
    X(kOkButton, "", "Ок") \
    X(kCancelButton, "", "Отмена") \
    X(kStatusMissing, "", "Отсутствует") \
    X(kStatusNew, "", "Новый") \
    X(kFailure, "", "Ошибка:") \
    X(kSkipped, "", "Пропущено (не читается или имя не является текстом):") \
    X(kFolderUnreadable, "", "Папка коллекции недоступна, отсутствующие книги не определялись:")
// clang-format on

PLUG_TEXT_LIST(plug::actual, ActualText, "pl_fl4_", PLUG_ACTUAL_TEXTS)

// clang-format off
#define PLUG_PRECHECK_TEXTS(X) \
    X(kNoFormat, "pl_fl_0000", "Не выбран ни один формат имен файлов в настройках текущей библиотеки.") \
    X(kOnlyArchives, "pl_fl_0001", "Актуализация многофайловых архивов не поддерживается.")
// clang-format on

PLUG_TEXT_LIST(plug::actual, PrecheckText, "pl_fl_", PLUG_PRECHECK_TEXTS)
