#pragma once
// The backup and restore dialog's texts: the language file's pl_fl1_0000 ..
// pl_fl1_0030, then the plug-in's own messages (no key, the same in every
// language).
#include "plug/config/texts.h"

// clang-format off
#define PLUG_BACKUP_TEXTS(X) \
    X(kBackupTitle, "pl_fl1_0000", "Экспорт личных данных") \
    X(kRestoreTitle, "pl_fl1_0001", "Импорт личных данных") \
    X(kRating, "pl_fl1_0002", "Рейтинг") \
    X(kKeywords, "pl_fl1_0003", "Ключевые слова") \
    X(kNotes, "pl_fl1_0004", "Примечания") \
    X(kDownloadedMark, "pl_fl1_0005", "Отметка \"Скачано\" в основных таблицах") \
    X(kNewBooks, "pl_fl1_0006", "Новинки") \
    X(kDownloadManager, "pl_fl1_0007", "Менеджер закачек") \
    X(kGroups, "pl_fl1_0008", "Группы") \
    X(kStart, "pl_fl1_0009", "Начать") \
    X(kExit, "pl_fl1_0010", "Выход") \
    X(kBackupFiles, "pl_fl1_0011", "Файлы резервного копирования") \
    X(kAllFiles, "pl_fl1_0012", "Все файлы") \
    X(kError, "pl_fl1_0013", "Ошибка.") \
    X(kBackingUpMain, "pl_fl1_0014", "Экспортируются данные основных таблиц.") \
    X(kBackingUpShared, "pl_fl1_0015", "Экспортируются данные общих таблиц.") \
    X(kBackupDone, "pl_fl1_0016", "Экспорт личных данных завершен.") \
    X(kSavedTo, "pl_fl1_0017", "Данные сохранены в файл") \
    X(kRestoringFrom, "pl_fl1_0018", "Импорт данных из") \
    X(kLoadingStaging, "pl_fl1_0019", "Загрузка данных во временную базу.") \
    X(kProcessing, "pl_fl1_0020", "Обработка...") \
    X(kDownloaded, "pl_fl1_0021", "Скачано") \
    X(kTable, "pl_fl1_0022", "Таблица") \
    X(kMissingInBackup, "pl_fl1_0023", "отсутствует в файле резервного копирования.") \
    X(kProcessingDownloads, "pl_fl1_0024", "Обработка таблиц менеджера закачек") \
    X(kProcessingGroups, "pl_fl1_0025", "Обработка таблиц групп") \
    X(kMovingData, "pl_fl1_0026", "Перенос данных в основные таблицы...") \
    X(kDroppingStaging, "pl_fl1_0027", "Удаляем временную базу.") \
    X(kRestoreDone, "pl_fl1_0028", "Импорт данных завершен.") \
    X(kBackupMode, "pl_fl1_0029", "Экспорт") \
    X(kRestoreMode, "pl_fl1_0030", "Импорт") \
    X(kWindowTitle, "", "Импорт / Экспорт личных данных") \
    X(kBackupNotWritten, "", "Резервная копия не создана, файл не изменен:") \
    X(kRestoreWouldRefuse, "", "Восстановление не примет такой файл:") \
    X(kNotABackup, "", "Файл не является резервной копией личных данных:") \
    X(kCutShort, "", "Файл резервной копии поврежден или неполон:") \
    X(kNothingChanged, "", "Данные библиотеки не изменены.") \
    X(kUnmappedLinks, "", "Книги в группах, отсутствующих в файле, не перенесены. Группа") \
    X(kGroupLoop, "", "Группы образуют цикл, группа перенесена на верхний уровень:") \
    X(kDataSetSkipped, "", "Данные не перенесены, прежние сохранены:") \
    X(kReferencedBy, "", "На таблицу ссылается внешним ключом другая таблица, ее нельзя заменить:") \
    X(kRestoreFailed, "", "Импорт данных не завершен. Повторите импорт того же файла.")
// clang-format on

PLUG_TEXT_LIST(plug::userdata, BackupText, "pl_fl1_", PLUG_BACKUP_TEXTS)
