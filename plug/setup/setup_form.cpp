#include "plug/setup/setup_form.h"

#include "platform/fs.h"
#include "platform/ini.h"
#include "plug/config/host_config.h"
#include "plug/config/settings.h"
#include "plug/misc/utils.h"

namespace plug::setup {

namespace s = plug::settings;

const std::vector<std::string_view>& SetupTextDefaults() {
    static const std::vector<std::string_view> texts = {
        "Настройки библиотеки",                                                          // 0000
        "Сеть",                                                                          // 0001
        "Папки",                                                                         // 0002
        "Поддерживаемые форматы имен файлов",                                            // 0003
        "ОК",                                                                            // 0004
        "Отмена",                                                                        // 0005
        "База книг",                                                                     // 0006
        "Библиотека",                                                                    // 0007
        "Прокси",                                                                        // 0008
        "Параметры закачки",                                                             // 0009
        "Запрашивать дату файлов базы данных на сервере",                                // 0010
        "Сервер",                                                                        // 0011
        "Порт",                                                                          // 0012
        "Логин",                                                                         // 0013
        "Пароль",                                                                        // 0014
        "Использовать прокси",                                                           // 0015
        "Потоков",                                                                       // 0016
        "Таймаут (мс)",                                                                  // 0017
        "Пауза между попытками (мс)",                                                    // 0018
        "Количество попыток",                                                            // 0019
        "Пауза между закачками книг (мс)",                                               // 0020
        "Путь к архивам локальной коллекции",                                            // 0021
        "Размещение скачиваемых файлов библиотеки",                                      // 0022
        "Размещение исходных файлов базы",                                               // 0023
        "Папка для временных файлов",                                                    // 0024
        "Добавить",                                                                      // 0025
        "Удалить",                                                                       // 0026
        "ID книги с любым расширением (bookid.*)",                                       // 0027
        "ID книги в начале файла, отделенный пробелом (bookid *.*)",                     // 0028
        "ID книги, ограниченный \".\" в любом месте имени файла (*.bookid.*)",           // 0029
        "Имя файла из базы с любым расширением (filename.*)",                            // 0030
        "Имя файла из базы (полное совпадение)",                                         // 0031
        "MD5 в начале имени файла (md5*)",                                               // 0032
        "Укороченный MD5 (cutMD5.*)",                                                    // 0033
        "Фиксированная структура библиотеки (\\xx\\yy\\MD5.zip)",                        // 0034
        "Архивы-тысячники  (*xxxxxxxx-yyyyyyyy.zip)",                                    // 0035
        "Если не знаете, какие форматы файлов у Вас на диске, установите все отметки.",  // 0036
        "Чем больше форматов будет отмечено, тем больше времени понадобится программе для "
        "нахождения файла книги.",  // 0037
        "Текущая папка",            // 0038
        "Путь к папке",             // 0039
    };
    return texts;
}

namespace {

using TextField = std::string TSETUPFORM::*;
const TextField kTextFields[] = {
    &TSETUPFORM::pl_fl3_0000, &TSETUPFORM::pl_fl3_0001, &TSETUPFORM::pl_fl3_0002,
    &TSETUPFORM::pl_fl3_0003, &TSETUPFORM::pl_fl3_0004, &TSETUPFORM::pl_fl3_0005,
    &TSETUPFORM::pl_fl3_0006, &TSETUPFORM::pl_fl3_0007, &TSETUPFORM::pl_fl3_0008,
    &TSETUPFORM::pl_fl3_0009, &TSETUPFORM::pl_fl3_0010, &TSETUPFORM::pl_fl3_0011,
    &TSETUPFORM::pl_fl3_0012, &TSETUPFORM::pl_fl3_0013, &TSETUPFORM::pl_fl3_0014,
    &TSETUPFORM::pl_fl3_0015, &TSETUPFORM::pl_fl3_0016, &TSETUPFORM::pl_fl3_0017,
    &TSETUPFORM::pl_fl3_0018, &TSETUPFORM::pl_fl3_0019, &TSETUPFORM::pl_fl3_0020,
    &TSETUPFORM::pl_fl3_0021, &TSETUPFORM::pl_fl3_0022, &TSETUPFORM::pl_fl3_0023,
    &TSETUPFORM::pl_fl3_0024, &TSETUPFORM::pl_fl3_0025, &TSETUPFORM::pl_fl3_0026,
    &TSETUPFORM::pl_fl3_0027, &TSETUPFORM::pl_fl3_0028, &TSETUPFORM::pl_fl3_0029,
    &TSETUPFORM::pl_fl3_0030, &TSETUPFORM::pl_fl3_0031, &TSETUPFORM::pl_fl3_0032,
    &TSETUPFORM::pl_fl3_0033, &TSETUPFORM::pl_fl3_0034, &TSETUPFORM::pl_fl3_0035,
    &TSETUPFORM::pl_fl3_0036, &TSETUPFORM::pl_fl3_0037, &TSETUPFORM::pl_fl3_0038,
    &TSETUPFORM::pl_fl3_0039,
};
static_assert(std::size(kTextFields) == 40);

std::string Spaced(const std::string& s) { return " " + s + " "; }

// A port as the settings file keeps it: an empty edit shows and stores 0.
int PortValue(ui::Edit& e) {
    if (e.text().empty()) e.SetText("0");
    int32_t v = 0;
    return platform::ParseIniInteger(e.text(), v) ? v : 0;
}

}  // namespace

TSETUPFORM::TSETUPFORM(std::string ini_name) : Form("TSETUPFORM"), ini_name_(std::move(ini_name)) {
    SetCaption("Настройки библиотеки");
    SetSize(520, 520);
    client_width = 504;
    client_height = 481;
    resizable = false;
    has_minimize = false;
    owned_by_foreground = true;

    auto edit = [this](ui::Control* parent, const char* name, int l, int t, int w) {
        auto& e = Add<ui::Edit>(parent, name);
        e.SetBounds(l, t, w, 21);
        return &e;
    };
    auto label = [this](ui::Control* parent, const char* name, int l, int t, int w) {
        auto& e = Add<ui::Label>(parent, name);
        e.SetBounds(l, t, w, 15);
        return &e;
    };
    auto group = [this](ui::Control* parent, const char* name, int l, int t, int w, int h) {
        auto& g = AddContainer(parent, ui::Kind::kGroupBox, name);
        g.SetBounds(l, t, w, h);
        return &g;
    };
    auto check = [this](ui::Control* parent, const char* name, int l, int t, int w) {
        auto& c = Add<ui::CheckBox>(parent, name);
        c.SetBounds(l, t, w, 17);
        return &c;
    };
    auto button = [this](ui::Control* parent, const char* name, int l, int t) {
        auto& b = Add<ui::Button>(parent, name);
        b.SetBounds(l, t, 86, 25);
        return &b;
    };

    RzPageControl1 = &Add<ui::PageControl>(nullptr, "RzPageControl1");
    RzPageControl1->SetBounds(0, 0, 504, 440);
    TSNet = &AddContainer(RzPageControl1, ui::Kind::kPage, "TSNet");
    TSDir = &AddContainer(RzPageControl1, ui::Kind::kPage, "TSDir");
    TSFormat = &AddContainer(RzPageControl1, ui::Kind::kPage, "TSFormat");

    // Network page: four group boxes of a server, its port, login and password.
    struct Server {
        ui::Container*& box;
        const char* box_name;
        int left, top;
        ui::Label *&l_server, *&l_port, *&l_login, *&l_password;
        const char *nl_server, *nl_port, *nl_login, *nl_password;
        ui::Edit *&server, *&port, *&login, *&password;
        const char *n_server, *n_port, *n_login, *n_password;
        ui::CheckBox** proxy;
        const char* n_proxy;
    };
    Server servers[] = {
        {GBBase,
         "GBBase",
         8,
         4,
         LBBaseServer,
         LBBasePort,
         LBBaseLgin,
         LBBasePassword,
         "LBBaseServer",
         "LBBasePort",
         "LBBaseLgin",
         "LBBasePassword",
         EDDBSERVER,
         EDDBPORT,
         EDDBLOGIN,
         EDDBPASSWORD,
         "EDDBSERVER",
         "EDDBPORT",
         "EDDBLOGIN",
         "EDDBPASSWORD",
         &CBPROXYBASE,
         "CBPROXYBASE"},
        {GBLib,         "GBLib",     252,          4,
         LBLibServer,   LBLibPort,   LBLibLogin,   LBLibPassword,
         "LBLibServer", "LBLibPort", "LBLibLogin", "LBLibPassword",
         EDLIBSERVER,   EDLIBPORT,   EDLIBLOGIN,   EDLIBPASSWORD,
         "EDLIBSERVER", "EDLIBPORT", "EDLIBLOGIN", "EDLIBPASSWORD",
         &CBPROXYLIB,   "CBPROXYLIB"},
        {GBProxy,
         "GBProxy",
         8,
         182,
         LBProxyServer,
         LBProxyPort,
         LBProxyLogin,
         LBProxyPassword,
         "LBProxyServer",
         "LBProxyPort",
         "LBProxyLogin",
         "LBProxyPassword",
         EDPROXYSERVER,
         EDPROXYPORT,
         EDPROXYLOGIN,
         EDPROXYPASSWORD,
         "EDPROXYSERVER",
         "EDPROXYPORT",
         "EDPROXYLOGIN",
         "EDPROXYPASSWORD",
         nullptr,
         nullptr},
    };
    for (auto& sv : servers) {
        sv.box = group(TSNet, sv.box_name, sv.left, sv.top, 236, sv.proxy ? 172 : 150);
        sv.l_server = label(sv.box, sv.nl_server, 8, 18, 220);
        sv.server = edit(sv.box, sv.n_server, 8, 34, 220);
        sv.l_port = label(sv.box, sv.nl_port, 8, 60, 60);
        sv.port = edit(sv.box, sv.n_port, 8, 76, 60);
        sv.l_login = label(sv.box, sv.nl_login, 76, 60, 152);
        sv.login = edit(sv.box, sv.n_login, 76, 76, 152);
        sv.l_password = label(sv.box, sv.nl_password, 8, 102, 220);
        sv.password = edit(sv.box, sv.n_password, 8, 118, 220);
        sv.password->password = true;
        if (sv.proxy) *sv.proxy = check(sv.box, sv.n_proxy, 8, 148, 220);
    }
    GBParam = group(TSNet, "GBParam", 252, 182, 236, 150);
    struct Spin {
        ui::Label*& label;
        const char* label_name;
        ui::SpinEdit*& spin;
        const char* name;
        int max;
    };
    Spin spins[] = {
        {LBThread, "LBThread", SETHREAD, "SETHREAD", 10},
        {LBTimeout, "LBTimeout", SETIMEOUT, "SETIMEOUT", 999999},
        {LBReconnectAfter, "LBReconnectAfter", SERECONNECTAFTER, "SERECONNECTAFTER", 999999},
        {LBTryCount, "LBTryCount", SETRYCOUNT, "SETRYCOUNT", 999999},
        {LBDelayDownload, "LBDelayDownload", SEDELAYDOWNLOAD, "SEDELAYDOWNLOAD", 999999},
    };
    int y = 18;
    for (auto& sp : spins) {
        sp.label = label(GBParam, sp.label_name, 8, y + 3, 150);
        sp.spin = &Add<ui::SpinEdit>(GBParam, sp.name, 1, sp.max);
        sp.spin->SetBounds(162, y, 66, 21);
        y += 26;
    }
    CBGetDataDB = check(TSNet, "CBGetDataDB", 8, 340, 480);

    // Folders page.
    GBPathLoacal = group(TSDir, "GBPathLoacal", 8, 4, 480, 220);
    SLPATHLOCAL = &Add<ui::CheckList>(GBPathLoacal, "SLPATHLOCAL");
    SLPATHLOCAL->SetBounds(8, 18, 370, 192);
    BTAdd = button(GBPathLoacal, "BTAdd", 386, 18);
    BTDelete = button(GBPathLoacal, "BTDelete", 386, 50);
    BTAdd->on_click = [this] { BTAddClick(); };
    BTDelete->on_click = [this] { BTDeleteClick(); };
    LBPathDownload = label(TSDir, "LBPathDownload", 8, 232, 480);
    EDPATHDOWNLOAD = edit(TSDir, "EDPATHDOWNLOAD", 8, 248, 480);
    LBPathSQL = label(TSDir, "LBPathSQL", 8, 276, 480);
    EDPATHSQL = edit(TSDir, "EDPATHSQL", 8, 292, 480);
    LBPathTemp = label(TSDir, "LBPathTemp", 8, 320, 480);
    EDPATHTEMP = edit(TSDir, "EDPATHTEMP", 8, 336, 480);
    for (auto* e : {EDPATHDOWNLOAD, EDPATHSQL, EDPATHTEMP}) e->has_button = true;
    EDPATHDOWNLOAD->on_button_click = [this] { EDPATHDOWNLOADButtonClick(); };
    EDPATHSQL->on_button_click = [this] { EDPATHSQLButtonClick(); };
    EDPATHTEMP->on_button_click = [this] { EDPATHTEMPButtonClick(); };

    // File-name schemes page.
    CBFormatFile[0] = nullptr;
    for (int i = 1; i <= 9; ++i)
        CBFormatFile[i] =
            check(TSFormat, ("CBFormatFile" + std::to_string(i)).c_str(), 8, 8 + 24 * (i - 1), 480);
    LBFormatTitle1 = label(TSFormat, "LBFormatTitle1", 8, 232, 480);
    LBFormatTitle2 = label(TSFormat, "LBFormatTitle2", 8, 266, 480);
    LBFormatTitle1->SetBounds(8, 232, 480, 30);
    LBFormatTitle2->SetBounds(8, 266, 480, 30);

    RzPanel1 = &AddContainer(nullptr, ui::Kind::kPanel, "RzPanel1");
    RzPanel1->SetBounds(0, 440, 504, 41);
    BTOK = button(RzPanel1, "BTOK", 318, 8);
    BTOK->is_default = true;
    BTOK->on_click = [this] { BTOKClick(); };
    BTCANCEL = button(RzPanel1, "BTCANCEL", 410, 8);
    BTCANCEL->modal_result = ui::mrCancel;
    BTCANCEL->is_cancel = true;

    // The texts start as the built-in ones; SetLang replaces them.
    const auto& defaults = SetupTextDefaults();
    for (size_t i = 0; i < std::size(kTextFields); ++i) this->*kTextFields[i] = defaults[i];
}

void TSETUPFORM::SetLang(const std::string& lang_file) {
    auto texts = ReadLangTexts(lang_file, {"pl_fl3_", SetupTextDefaults()});
    for (size_t i = 0; i < std::size(kTextFields); ++i) this->*kTextFields[i] = texts[i];

    TSNet->SetCaption(pl_fl3_0001);
    TSDir->SetCaption(pl_fl3_0002);
    TSFormat->SetCaption(pl_fl3_0003);
    BTOK->SetCaption(pl_fl3_0004);
    BTCANCEL->SetCaption(pl_fl3_0005);
    GBBase->SetCaption(Spaced(pl_fl3_0006));
    GBLib->SetCaption(Spaced(pl_fl3_0007));
    GBProxy->SetCaption(Spaced(pl_fl3_0008));
    GBParam->SetCaption(Spaced(pl_fl3_0009));
    CBGetDataDB->SetCaption(pl_fl3_0010);
    for (auto* l : {LBBaseServer, LBLibServer, LBProxyServer}) l->SetCaption(pl_fl3_0011);
    for (auto* l : {LBBasePort, LBLibPort, LBProxyPort}) l->SetCaption(pl_fl3_0012);
    for (auto* l : {LBBaseLgin, LBLibLogin, LBProxyLogin}) l->SetCaption(pl_fl3_0013);
    for (auto* l : {LBBasePassword, LBLibPassword, LBProxyPassword}) l->SetCaption(pl_fl3_0014);
    CBPROXYBASE->SetCaption(pl_fl3_0015);
    CBPROXYLIB->SetCaption(pl_fl3_0015);
    LBThread->SetCaption(pl_fl3_0016);
    LBTimeout->SetCaption(pl_fl3_0017);
    LBReconnectAfter->SetCaption(pl_fl3_0018);
    LBTryCount->SetCaption(pl_fl3_0019);
    LBDelayDownload->SetCaption(pl_fl3_0020);
    GBPathLoacal->SetCaption(Spaced(pl_fl3_0021));
    LBPathDownload->SetCaption(pl_fl3_0022);
    LBPathSQL->SetCaption(pl_fl3_0023);
    LBPathTemp->SetCaption(pl_fl3_0024);
    BTAdd->SetCaption(pl_fl3_0025);
    BTDelete->SetCaption(pl_fl3_0026);
    const std::string* formats[] = {&pl_fl3_0027, &pl_fl3_0028, &pl_fl3_0029,
                                    &pl_fl3_0030, &pl_fl3_0031, &pl_fl3_0032,
                                    &pl_fl3_0033, &pl_fl3_0034, &pl_fl3_0035};
    for (int i = 1; i <= 9; ++i) CBFormatFile[i]->SetCaption(*formats[i - 1]);
    LBFormatTitle1->SetCaption(pl_fl3_0036);
    LBFormatTitle2->SetCaption(pl_fl3_0037);
    // pl_fl3_0038 and pl_fl3_0039 label the folder browser when it runs.
}

void TSETUPFORM::loadconf() {
    SetLang(LanguageFilePath());

    platform::IniFile ini(ini_name_);
    auto formats = s::ReadFormats(ini);
    for (int i = 1; i <= 9; ++i) CBFormatFile[i]->SetChecked(formats[i]);

    // Stored passwords that are no valid scrambled value come back empty.
    auto net = s::ReadNet(ini);
    http_liburl = AddUrlSlash(net.liburl);
    http_libport = net.libport;
    http_liblogin = net.liblogin;
    http_libpasswd = net.libpasswd;
    http_baseurl = AddUrlSlash(net.baseurl);
    http_baseport = net.baseport;
    http_baselogin = net.baselogin;
    http_basepasswd = net.basepasswd;
    enable_proxybase = net.enable_proxybase;
    GetDataDB = net.getdatadb;
    enable_proxylib = net.enable_proxylib;
    http_proxyurl = net.proxyurl;
    http_proxyport = net.proxyport;
    http_proxylogin = net.proxylogin;
    http_proxypasswd = net.proxypasswd;
    http_thread = net.thread;
    http_timeout = net.timeout;
    http_TryCount = net.trycount;
    http_ReconnectAfter = net.reconnectafter;
    http_delaydownload = net.delaydownload;

    dlpath = s::ReadDlPath(ini);
    sqlpath = s::ReadSqlPath(ini);
    tmppath = s::ReadTmpPath(ini);

    // An entry with an empty value (only a hand edit makes one) shows as an
    // empty line with its box cleared; the lookups skip it all the same.
    SLPATHLOCAL->Clear();
    for (const auto& b : s::ReadBookLocations(ini))
        SLPATHLOCAL->Add(s::WithDelim(b.folder), b.searched && !b.folder.empty());
}

void TSETUPFORM::FormCreate() {
    loadconf();
    EDDBSERVER->SetText(http_baseurl);
    EDDBPORT->SetText(std::to_string(http_baseport));
    EDDBLOGIN->SetText(http_baselogin);
    EDDBPASSWORD->SetText(http_basepasswd);
    CBPROXYBASE->SetChecked(enable_proxybase);
    EDLIBSERVER->SetText(http_liburl);
    EDLIBPORT->SetText(std::to_string(http_libport));
    EDLIBLOGIN->SetText(http_liblogin);
    EDLIBPASSWORD->SetText(http_libpasswd);
    CBPROXYLIB->SetChecked(enable_proxylib);
    EDPROXYSERVER->SetText(http_proxyurl);
    EDPROXYPORT->SetText(std::to_string(http_proxyport));
    EDPROXYLOGIN->SetText(http_proxylogin);
    EDPROXYPASSWORD->SetText(http_proxypasswd);
    SETHREAD->SetValue(http_thread);
    SETIMEOUT->SetValue(http_timeout);
    SERECONNECTAFTER->SetValue(http_ReconnectAfter);
    SETRYCOUNT->SetValue(http_TryCount);
    SEDELAYDOWNLOAD->SetValue(http_delaydownload);
    EDPATHDOWNLOAD->SetText(dlpath);
    EDPATHSQL->SetText(sqlpath);
    EDPATHTEMP->SetText(tmppath);
    CBGetDataDB->SetChecked(GetDataDB);
}

void TSETUPFORM::FormActivate() { SetCaption(pl_fl3_0000); }

std::optional<std::string> TSETUPFORM::BrowseFolder(const std::string& start) {
    ui::FolderChooserSpec spec;
    spec.title = pl_fl3_0039;
    spec.label = pl_fl3_0038;
    spec.start_folder = start;
    auto folder = ui::CurrentUi().ChooseFolder(spec);
    if (!folder || folder->empty()) return std::nullopt;
    return platform::IncludeTrailingDelim(*folder);
}

void TSETUPFORM::BrowseInto(ui::Edit& edit) {
    if (auto folder = BrowseFolder(edit.text())) edit.UserSetText(*folder);
}

void TSETUPFORM::EDPATHDOWNLOADButtonClick() { BrowseInto(*EDPATHDOWNLOAD); }
void TSETUPFORM::EDPATHSQLButtonClick() { BrowseInto(*EDPATHSQL); }
void TSETUPFORM::EDPATHTEMPButtonClick() { BrowseInto(*EDPATHTEMP); }

void TSETUPFORM::BTAddClick() {
    int sel = SLPATHLOCAL->item_index();
    std::string start = sel >= 0 ? SLPATHLOCAL->items()[static_cast<size_t>(sel)].text : "";
    if (auto folder = BrowseFolder(start)) SLPATHLOCAL->Add(*folder, true);
}

void TSETUPFORM::BTDeleteClick() {
    int sel = SLPATHLOCAL->item_index();
    if (sel >= 0) SLPATHLOCAL->Delete(static_cast<size_t>(sel));
}

void TSETUPFORM::BTOKClick() {
    saveconf();
    SetModalResult(ui::mrOk);
}

void TSETUPFORM::saveconf() {
    platform::IniFile ini(ini_name_);
    // Every value goes into one replacement of the file: a file that cannot be
    // written keeps its old content whole instead of being left half-written.
    ini.BeginUpdate();
    s::Formats formats;
    for (int i = 1; i <= 9; ++i) formats.on[static_cast<size_t>(i)] = CBFormatFile[i]->checked();
    s::WriteFormats(ini, formats);

    s::Net net;
    net.baseurl = EDDBSERVER->text();
    net.baseport = PortValue(*EDDBPORT);
    net.baselogin = EDDBLOGIN->text();
    net.basepasswd = EDDBPASSWORD->text();
    net.liburl = EDLIBSERVER->text();
    net.libport = PortValue(*EDLIBPORT);
    net.liblogin = EDLIBLOGIN->text();
    net.libpasswd = EDLIBPASSWORD->text();
    net.enable_proxybase = CBPROXYBASE->checked();
    net.getdatadb = CBGetDataDB->checked();
    net.enable_proxylib = CBPROXYLIB->checked();
    net.proxyurl = EDPROXYSERVER->text();
    net.proxyport = PortValue(*EDPROXYPORT);
    net.proxylogin = EDPROXYLOGIN->text();
    net.proxypasswd = EDPROXYPASSWORD->text();
    net.thread = SETHREAD->value();
    net.timeout = SETIMEOUT->value();
    net.trycount = SETRYCOUNT->value();
    net.reconnectafter = SERECONNECTAFTER->value();
    net.delaydownload = SEDELAYDOWNLOAD->value();
    s::WriteNet(ini, net);

    s::WriteFolders(ini, EDPATHDOWNLOAD->text(), EDPATHSQL->text(), EDPATHTEMP->text());

    std::vector<s::BookLocation> locations;
    for (const auto& item : SLPATHLOCAL->items()) locations.push_back({item.text, item.checked});
    s::WriteBookLocations(ini, locations);
    ini.Commit();
}

}  // namespace plug::setup
