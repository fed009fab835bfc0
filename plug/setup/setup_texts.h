#pragma once
// The settings dialog's texts: the language file's pl_fl3_0000 .. pl_fl3_0039,
// then the plug-in's own (no key, the same in every language).
#include "plug/config/texts.h"

// clang-format off
#define PLUG_SETUP_TEXTS(X) \
    X(kDialogTitle, "pl_fl3_0000", "Настройки библиотеки") \
    X(kNetworkPage, "pl_fl3_0001", "Сеть") \
    X(kFoldersPage, "pl_fl3_0002", "Папки") \
    X(kFormatsPage, "pl_fl3_0003", "Поддерживаемые форматы имен файлов") \
    X(kOk, "pl_fl3_0004", "ОК") \
    X(kCancel, "pl_fl3_0005", "Отмена") \
    X(kBooksBase, "pl_fl3_0006", "База книг") \
    X(kLibrary, "pl_fl3_0007", "Библиотека") \
    X(kProxy, "pl_fl3_0008", "Прокси") \
    X(kDownloadParams, "pl_fl3_0009", "Параметры закачки") \
    X(kAskFileDate, "pl_fl3_0010", "Запрашивать дату файлов базы данных на сервере") \
    X(kServer, "pl_fl3_0011", "Сервер") \
    X(kPort, "pl_fl3_0012", "Порт") \
    X(kLogin, "pl_fl3_0013", "Логин") \
    X(kPassword, "pl_fl3_0014", "Пароль") \
    X(kUseProxy, "pl_fl3_0015", "Использовать прокси") \
    X(kThreads, "pl_fl3_0016", "Потоков") \
    X(kTimeout, "pl_fl3_0017", "Таймаут (мс)") \
    X(kReconnectAfter, "pl_fl3_0018", "Пауза между попытками (мс)") \
    X(kTryCount, "pl_fl3_0019", "Количество попыток") \
    X(kDownloadDelay, "pl_fl3_0020", "Пауза между закачками книг (мс)") \
    X(kCollectionFolders, "pl_fl3_0021", "Путь к архивам локальной коллекции") \
    X(kDownloadFolder, "pl_fl3_0022", "Размещение скачиваемых файлов библиотеки") \
    X(kSqlFolder, "pl_fl3_0023", "Размещение исходных файлов базы") \
    X(kTempFolder, "pl_fl3_0024", "Папка для временных файлов") \
    X(kAdd, "pl_fl3_0025", "Добавить") \
    X(kDelete, "pl_fl3_0026", "Удалить") \
    X(kFormatBookIdAnyExt, "pl_fl3_0027", "ID книги с любым расширением (bookid.*)") \
    X(kFormatBookIdFirst, "pl_fl3_0028", "ID книги в начале файла, отделенный пробелом (bookid *.*)") \
    X(kFormatBookIdDotted, "pl_fl3_0029", "ID книги, ограниченный \".\" в любом месте имени файла (*.bookid.*)") \
    X(kFormatFileNameAnyExt, "pl_fl3_0030", "Имя файла из базы с любым расширением (filename.*)") \
    X(kFormatFileNameExact, "pl_fl3_0031", "Имя файла из базы (полное совпадение)") \
    X(kFormatMd5First, "pl_fl3_0032", "MD5 в начале имени файла (md5*)") \
    X(kFormatShortMd5, "pl_fl3_0033", "Укороченный MD5 (cutMD5.*)") \
    X(kFormatMd5Tree, "pl_fl3_0034", "Фиксированная структура библиотеки (\\xx\\yy\\MD5.zip)") \
    X(kFormatRangeArchives, "pl_fl3_0035", "Архивы-тысячники  (*xxxxxxxx-yyyyyyyy.zip)") \
    X(kFormatAdvice, "pl_fl3_0036", "Если не знаете, какие форматы файлов у Вас на диске, установите все отметки.") \
    X(kFormatCost, "pl_fl3_0037", "Чем больше форматов будет отмечено, тем больше времени понадобится программе для нахождения файла книги.") \
    X(kCurrentFolder, "pl_fl3_0038", "Текущая папка") \
    X(kFolderPath, "pl_fl3_0039", "Путь к папке") \
    X(kWindowTitle, "", "Настройки библиотеки")
// clang-format on

PLUG_TEXT_LIST(plug::setup, SetupText, "pl_fl3_", PLUG_SETUP_TEXTS)
