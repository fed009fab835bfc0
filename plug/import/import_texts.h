#pragma once
// The import dialog's texts: the language file's pl_fl2_0000 .. pl_fl2_0046,
// then the plug-in's own messages (no key, the same in every language).
#include "plug/config/texts.h"

// clang-format off
#define PLUG_IMPORT_TEXTS(X) \
    X(kDialogTitle, "pl_fl2_0000", "Импорт библиотеки") \
    X(kOptionDownload, "pl_fl2_0001", "Загружать из интернета") \
    X(kOptionAutoClose, "pl_fl2_0002", "Закрыть окно после удачной загрузки") \
    X(kStart, "pl_fl2_0003", "Начать") \
    X(kCancel, "pl_fl2_0004", "Отмена") \
    X(kExit, "pl_fl2_0005", "Выход") \
    X(kDownloading, "pl_fl2_0006", "Загрузка:") \
    X(kSeconds, "pl_fl2_0007", "сек") \
    X(kError, "pl_fl2_0008", "Ошибка") \
    X(kFileDateUnknown, "pl_fl2_0009", "Дата файлов базы данных не определена") \
    X(kDateUnknown, "pl_fl2_0010", "не определена.") \
    X(kFileDate, "pl_fl2_0011", "Дата файлов базы данных") \
    X(kDownloadFailed, "pl_fl2_0012", "Ошибка загрузки.") \
    X(kDownloadCancelled, "pl_fl2_0013", "Загрузка прервана.") \
    X(kUnpacked, "pl_fl2_0014", "Распаковано") \
    X(kOf, "pl_fl2_0015", "из") \
    X(kImportFailed, "pl_fl2_0016", "Ошибка импорта базы. База обновлена не будет.") \
    X(kUpdateFailed, "pl_fl2_0017", "Ошибка обновления базы.") \
    X(kAskingFileDate, "pl_fl2_0018", "Определяем дату файлов на сервере...") \
    X(kAskingLastArrival, "pl_fl2_0019", "Определяем дату последнего поступления...") \
    X(kLastArrival, "pl_fl2_0020", "Дата последнего поступления") \
    X(kNoLastArrival, "pl_fl2_0021", "Данные о дате последнего поступления отсутствуют.") \
    X(kFileDateOff, "pl_fl2_0022", "Определение даты файлов базы данных на сервере отключено.") \
    X(kConnectFailed, "pl_fl2_0023", "Ошибка подключения к базе.") \
    X(kEmptyDump, "pl_fl2_0024", "Файл базы данных не содержит информации.") \
    X(kImporting, "pl_fl2_0025", "Импортируется") \
    X(kLoadDone, "pl_fl2_0026", "Загрузка завершена") \
    X(kPasses, "pl_fl2_0027", "Проходов") \
    X(kReplacements, "pl_fl2_0028", "Замен") \
    X(kLoadFailed, "pl_fl2_0029", "При загрузке базы произошла ошибка. База не обновлена.") \
    X(kLoadCancelled, "pl_fl2_0030", "Загрузка базы прервана. База не обновлена.") \
    X(kDownloadingFile, "pl_fl2_0031", "Закачивается") \
    X(kDownloadFailedNotUpdated, "pl_fl2_0032", "Ошибка загрузки. База обновлена не будет.") \
    X(kUnpackCancelled, "pl_fl2_0033", "Распаковка прервана. База не обновлена.") \
    X(kUnpacking, "pl_fl2_0034", "Распаковка") \
    X(kUnpackFailed, "pl_fl2_0035", "Ошибка распаковки. База обновлена не будет.") \
    X(kDeleteFailed, "pl_fl2_0036", "Ошибка удаления") \
    X(kOk, "pl_fl2_0037", "Ok") \
    X(kSelectingNewBooks, "pl_fl2_0038", "Производится отбор новинок...") \
    X(kCriterion, "pl_fl2_0039", "Критерий") \
    X(kRecords, "pl_fl2_0040", "записей") \
    X(kPreviousUpdate, "pl_fl2_0041", "Дата предыдущего обновления") \
    X(kLastUpdate, "pl_fl2_0042", "Дата последнего обновления") \
    X(kBooksInLibrary, "pl_fl2_0043", "Книг в библиотеке") \
    X(kNewBooksAdded, "pl_fl2_0044", "Добавлено новых книг") \
    X(kAddedToNew, "pl_fl2_0045", "Добавлено в \"Новинки\"") \
    X(kNewIdRange, "pl_fl2_0046", "Диапазон ID новых книг") \
    X(kMissingFile, "", "Файл не найден:") \
    X(kCriterionRefused, "", "Условие критерия должно быть одним выражением; критерий пропущен:") \
    X(kNoTables, "", "Список таблиц пуст: загружать нечего.") \
    X(kBadTableName, "", "Недопустимое имя файла в списке таблиц:") \
    X(kSameName, "", "Сжатый и распакованный файлы совпадают:") \
    X(kMoveFailed, "", "Ошибка перемещения") \
    X(kMoreErrors, "", "... ещё ошибок в этом файле:") \
    X(kRefusedStatement, "", "Файл отклонён: в дампе недопустимая команда; файл, строка:") \
    X(kCutShort, "", "Файл отклонён: дамп обрезан:") \
    X(kDumpTableMissing, "", "Таблица дампа не загружена:") \
    X(kDumpColumnMissing, "", "В таблице дампа нет нужного столбца:") \
    X(kDumpShrunk, "", "Дамп libbook содержит меньше половины книг каталога; база не обновлена. Книг в дампе и в каталоге:") \
    X(kNoCatalogueTable, "", "В библиотеке нет таблицы каталога:") \
    X(kCatalogueKept, "", "Каталог оставлен без изменений.") \
    X(kAfterSwapFailed, "", "Каталог обновлён, но уборка после него не закончена:") \
    X(kNoRoom, "", "Загрузка остановлена: на диске осталось бы слишком мало места:") \
    X(kImportRunning, "", "Импорт этой библиотеки уже идёт (в другом окне или на другом компьютере); этот запуск ничего не изменит.") \
    X(kWhyCutShort, "", "файл кончается посреди команды или без заключительной строки дампа") \
    X(kWhyCharset, "", "кодировка, в которой кавычка может оказаться частью символа:") \
    X(kWhySetting, "", "настройка, которая дампу не нужна:") \
    X(kWhyGlobal, "", "глобальная настройка сервера:") \
    X(kWhyStatement, "", "команда, которой нет в дампе одной таблицы:") \
    X(kWhyOtherTable, "", "другая таблица:") \
    X(kWhyTableOption, "", "параметр таблицы, который дампу не нужен:") \
    X(kWhyColumn, "", "недопустимый тип или свойство столбца:") \
    X(kWhyKey, "", "недопустимый ключ:") \
    X(kWhyValue, "", "в значениях не литерал:") \
    X(kWhyColumnCount, "", "число значений не совпадает с числом столбцов") \
    X(kWhyNoDefinition, "", "строки до определения таблицы") \
    X(kWhySyntax, "", "команда не разобрана:") \
    X(kWhyTooLong, "", "команда или значение длиннее допустимого") \
    X(kDumpTableShrunk, "", "Дамп содержит меньше половины строк таблицы; база не обновлена. Таблица, строк в дампе и до загрузки:")
// clang-format on

PLUG_TEXT_LIST(plug::import, ImportText, "pl_fl2_", PLUG_IMPORT_TEXTS)
