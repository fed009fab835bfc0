/*
 * Builds a settings dialog in code and carries its values between an INI file and the controls.
 * The constructor lays out three pages and a button strip and wires the handlers. FormCreate then
 * has ReadSettings load the captions and the stored values, most of them into member fields, and
 * copies those fields into the controls. From then on the controls hold the current state: the
 * browse, add and delete handlers change them alone, and WriteSettings collects from them, not
 * from the fields. FormCreate must therefore run before SaveAndClose, or the controls' initial
 * contents would replace the stored settings.
 */
#include "plug/setup/setup_form.h"

#include "platform/fs.h"
#include "platform/ini.h"
#include "plug/config/host_config.h"
#include "plug/config/settings.h"
#include "plug/misc/paths.h"

namespace plug::setup {

namespace s = plug::settings;

namespace {

using Text = SetupText;

// Used for the group box captions alone, where the blanks keep the text off the frame line:
// "Proxy" becomes " Proxy ".
std::string Spaced(const std::string& s) { return " " + s + " "; }

// A port as the settings file keeps it: an empty edit shows and stores 0.
int PortValue(ui::Edit& e) {
    // The zero is put into the control itself, so the parse below reads "0" and the user sees the
    // value that is stored.
    if (e.text().empty()) e.SetText("0");
    int32_t v = 0;
    // Text that is no integer also yields 0, but the edit keeps what was typed, unlike the empty
    // case above.
    return platform::ParseIniInteger(e.text(), v) ? v : 0;
}

}  // namespace

// Keeps just the name of the INI file; the file is opened in ReadSettings and again in
// WriteSettings. Coordinates are fixed numbers, so moving or enlarging one control means checking
// its neighbours by hand.
SetupDialog::SetupDialog(std::string ini_name)
    : Form("TSETUPFORM"), ini_name_(std::move(ini_name)) {
    // A first caption; FormActivate replaces it with kDialogTitle.
    SetCaption(texts_[Text::kWindowTitle]);
    SetSize(520, 520);
    // The client area is filled exactly by the page control (504 x 440) and the button panel below
    // it (504 x 41, top at 440): 440 + 41 = 481. The three sizes have to change together.
    client_width = 504;
    client_height = 481;
    resizable = false;
    has_minimize = false;
    owned_by_foreground = true;

    // The helpers below return plain pointers that the form's members keep for later access.
    // Heights are fixed per kind, and the rows rely on them: a label at 18 is 15 high and ends at
    // 33, just above its edit at 34.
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
    // The one helper that takes a height, since the boxes differ in how many rows they hold.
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

    pages_ = &Add<ui::PageControl>(nullptr, "RzPageControl1");
    pages_->SetBounds(0, 0, 504, 440);
    network_page_ = &AddContainer(pages_, ui::Kind::kPage, "TSNet");
    folders_page_ = &AddContainer(pages_, ui::Kind::kPage, "TSDir");
    formats_page_ = &AddContainer(pages_, ui::Kind::kPage, "TSFormat");

    // Network page: four group boxes of a server, its port, login and password.
    struct Server {
        // The fields are references to the form's pointer members, so an assignment through a row
        // in the loop below sets the member itself.
        ui::Container*& box;
        const char* box_name;
        int left, top;
        ui::Label *&l_server, *&l_port, *&l_login, *&l_password;
        const char *nl_server, *nl_port, *nl_login, *nl_password;
        ui::Edit *&server, *&port, *&login, *&password;
        const char *n_server, *n_port, *n_login, *n_password;
        // A pointer rather than a reference because it may be null: the proxy's own box has no
        // "use proxy" check box.
        ui::CheckBox** proxy;
        const char* n_proxy;
    };
    // Rows are filled by position, and neighbouring fields share a type. Swapping two labels,
    // edits or names would still compile, but would tie a member to the wrong place or name.
    Server servers[] = {
        {base_group_,
         "GBBase",
         8,
         4,
         base_server_label_,
         base_port_label_,
         base_login_label_,
         base_password_label_,
         "LBBaseServer",
         "LBBasePort",
         "LBBaseLgin",
         "LBBasePassword",
         base_server_edit_,
         base_port_edit_,
         base_login_edit_,
         base_password_edit_,
         "EDDBSERVER",
         "EDDBPORT",
         "EDDBLOGIN",
         "EDDBPASSWORD",
         &base_proxy_box_,
         "CBPROXYBASE"},
        {library_group_,
         "GBLib",
         252,
         4,
         library_server_label_,
         library_port_label_,
         library_login_label_,
         library_password_label_,
         "LBLibServer",
         "LBLibPort",
         "LBLibLogin",
         "LBLibPassword",
         library_server_edit_,
         library_port_edit_,
         library_login_edit_,
         library_password_edit_,
         "EDLIBSERVER",
         "EDLIBPORT",
         "EDLIBLOGIN",
         "EDLIBPASSWORD",
         &library_proxy_box_,
         "CBPROXYLIB"},
        {proxy_group_,
         "GBProxy",
         8,
         182,
         proxy_server_label_,
         proxy_port_label_,
         proxy_login_label_,
         proxy_password_label_,
         "LBProxyServer",
         "LBProxyPort",
         "LBProxyLogin",
         "LBProxyPassword",
         proxy_server_edit_,
         proxy_port_edit_,
         proxy_login_edit_,
         proxy_password_edit_,
         "EDPROXYSERVER",
         "EDPROXYPORT",
         "EDPROXYLOGIN",
         "EDPROXYPASSWORD",
         nullptr,
         nullptr},
    };
    for (auto& sv : servers) {
        // The box has to exist before its contents, which take it as parent. With the check box
        // the last row ends at 148 + 17 = 165, inside 172; without it the password edit ends at
        // 118 + 21 = 139, inside 150.
        sv.box = group(network_page_, sv.box_name, sv.left, sv.top, 236, sv.proxy ? 172 : 150);
        sv.l_server = label(sv.box, sv.nl_server, 8, 18, 220);
        sv.server = edit(sv.box, sv.n_server, 8, 34, 220);
        sv.l_port = label(sv.box, sv.nl_port, 8, 60, 60);
        sv.port = edit(sv.box, sv.n_port, 8, 76, 60);
        sv.l_login = label(sv.box, sv.nl_login, 76, 60, 152);
        sv.login = edit(sv.box, sv.n_login, 76, 76, 152);
        sv.l_password = label(sv.box, sv.nl_password, 8, 102, 220);
        sv.password = edit(sv.box, sv.n_password, 8, 118, 220);
        sv.password->password = true;
        // Stores through the pointer into the member, which ApplyLanguage and FormCreate use
        // later; the null row is skipped.
        if (sv.proxy) *sv.proxy = check(sv.box, sv.n_proxy, 8, 148, 220);
    }
    // Takes the fourth cell of the grid, beside the proxy box, with the same top and height.
    // Columns start at 8 and 252: 8 + 236 = 244 leaves a gap of 8.
    download_group_ = group(network_page_, "GBParam", 252, 182, 236, 150);
    struct Spin {
        ui::Label*& label;
        const char* label_name;
        ui::SpinEdit*& spin;
        const char* name;
        int max;
    };
    // Each value has 1 as its lower bound and the last column as its upper one. As in the server
    // table, the references let the loop fill the members.
    Spin spins[] = {
        {threads_label_, "LBThread", threads_spin_, "SETHREAD", 10},
        {timeout_label_, "LBTimeout", timeout_spin_, "SETIMEOUT", 999999},
        {reconnect_label_, "LBReconnectAfter", reconnect_spin_, "SERECONNECTAFTER", 999999},
        {tries_label_, "LBTryCount", tries_spin_, "SETRYCOUNT", 999999},
        {delay_label_, "LBDelayDownload", delay_spin_, "SEDELAYDOWNLOAD", 999999},
    };
    // Rows are 26 apart, with tops at 18, 44, 70, 96 and 122; the fifth ends at 122 + 21 = 143,
    // inside the group's 150. One more row would need a taller group.
    int y = 18;
    for (auto& sp : spins) {
        // The offset of 3 centres a label 15 high beside a spin edit 21 high: 3 + 15 + 3 = 21.
        sp.label = label(download_group_, sp.label_name, 8, y + 3, 150);
        sp.spin = &Add<ui::SpinEdit>(download_group_, sp.name, 1, sp.max);
        sp.spin->SetBounds(162, y, 66, 21);
        y += 26;
    }
    // Sits below both rows of boxes, the lower of which ends at 182 + 150 = 332.
    file_date_box_ = check(network_page_, "CBGetDataDB", 8, 340, 480);

    // Folders page.
    collection_group_ = group(folders_page_, "GBPathLoacal", 8, 4, 480, 220);
    collection_list_ = &Add<ui::CheckList>(collection_group_, "SLPATHLOCAL");
    collection_list_->SetBounds(8, 18, 370, 192);
    add_button_ = button(collection_group_, "BTAdd", 386, 18);
    delete_button_ = button(collection_group_, "BTDelete", 386, 50);
    add_button_->on_click = [this] { AddCollectionFolder(); };
    delete_button_->on_click = [this] { DeleteCollectionFolder(); };
    download_folder_label_ = label(folders_page_, "LBPathDownload", 8, 232, 480);
    download_folder_edit_ = edit(folders_page_, "EDPATHDOWNLOAD", 8, 248, 480);
    sql_folder_label_ = label(folders_page_, "LBPathSQL", 8, 276, 480);
    sql_folder_edit_ = edit(folders_page_, "EDPATHSQL", 8, 292, 480);
    temp_folder_label_ = label(folders_page_, "LBPathTemp", 8, 320, 480);
    temp_folder_edit_ = edit(folders_page_, "EDPATHTEMP", 8, 336, 480);
    // Gives the three folder edits a button of their own; the handlers set next open the folder
    // chooser from it.
    for (auto* e : {download_folder_edit_, sql_folder_edit_, temp_folder_edit_})
        e->has_button = true;
    download_folder_edit_->on_button_click = [this] { BrowseDownloadFolder(); };
    sql_folder_edit_->on_button_click = [this] { BrowseSqlFolder(); };
    temp_folder_edit_->on_button_click = [this] { BrowseTempFolder(); };

    // File-name schemes page.
    format_boxes_[0] = nullptr;
    // The index is the scheme's number, from 1 to 9, as in the settings, so slot 0 stays null and
    // loops must start at 1. Box 9 has its top at 8 + 24 * 8 = 200 and ends at 217, above the
    // advice label at 232.
    for (int i = 1; i <= 9; ++i)
        format_boxes_[i] = check(formats_page_, ("CBFormatFile" + std::to_string(i)).c_str(), 8,
                                 8 + 24 * (i - 1), 480);
    format_advice_label_ = label(formats_page_, "LBFormatTitle1", 8, 232, 480);
    format_cost_label_ = label(formats_page_, "LBFormatTitle2", 8, 266, 480);
    // The helper made these labels 15 high; they get 30 here to make room for longer texts.
    format_advice_label_->SetBounds(8, 232, 480, 30);
    format_cost_label_->SetBounds(8, 266, 480, 30);

    button_panel_ = &AddContainer(nullptr, ui::Kind::kPanel, "RzPanel1");
    button_panel_->SetBounds(0, 440, 504, 41);
    ok_button_ = button(button_panel_, "BTOK", 318, 8);
    ok_button_->is_default = true;
    // The button gets no modal_result here: SaveAndClose sets the result itself, after the
    // settings are written.
    ok_button_->on_click = [this] { SaveAndClose(); };
    cancel_button_ = button(button_panel_, "BTCANCEL", 410, 8);
    // Closes with a result alone. No handler runs, so changes made in the controls never reach the
    // file.
    cancel_button_->modal_result = ui::mrCancel;
    cancel_button_->is_cancel = true;

    // The texts start as the built-in ones; ApplyLanguage replaces them.
}

// Replaces the whole text table first, then hands the captions out again, so a later call with
// another file switches the language. The window caption is not set here; FormActivate takes it
// from the same table.
void SetupDialog::ApplyLanguage(const std::string& lang_file) {
    texts_ = SetupTexts::FromLangFile(lang_file);

    network_page_->SetCaption(texts_[Text::kNetworkPage]);
    folders_page_->SetCaption(texts_[Text::kFoldersPage]);
    formats_page_->SetCaption(texts_[Text::kFormatsPage]);
    ok_button_->SetCaption(texts_[Text::kOk]);
    cancel_button_->SetCaption(texts_[Text::kCancel]);
    base_group_->SetCaption(Spaced(texts_[Text::kBooksBase]));
    library_group_->SetCaption(Spaced(texts_[Text::kLibrary]));
    proxy_group_->SetCaption(Spaced(texts_[Text::kProxy]));
    download_group_->SetCaption(Spaced(texts_[Text::kDownloadParams]));
    file_date_box_->SetCaption(texts_[Text::kAskFileDate]);
    for (auto* l : {base_server_label_, library_server_label_, proxy_server_label_})
        l->SetCaption(texts_[Text::kServer]);
    for (auto* l : {base_port_label_, library_port_label_, proxy_port_label_})
        l->SetCaption(texts_[Text::kPort]);
    for (auto* l : {base_login_label_, library_login_label_, proxy_login_label_})
        l->SetCaption(texts_[Text::kLogin]);
    for (auto* l : {base_password_label_, library_password_label_, proxy_password_label_})
        l->SetCaption(texts_[Text::kPassword]);
    base_proxy_box_->SetCaption(texts_[Text::kUseProxy]);
    library_proxy_box_->SetCaption(texts_[Text::kUseProxy]);
    threads_label_->SetCaption(texts_[Text::kThreads]);
    timeout_label_->SetCaption(texts_[Text::kTimeout]);
    reconnect_label_->SetCaption(texts_[Text::kReconnectAfter]);
    tries_label_->SetCaption(texts_[Text::kTryCount]);
    delay_label_->SetCaption(texts_[Text::kDownloadDelay]);
    collection_group_->SetCaption(Spaced(texts_[Text::kCollectionFolders]));
    download_folder_label_->SetCaption(texts_[Text::kDownloadFolder]);
    sql_folder_label_->SetCaption(texts_[Text::kSqlFolder]);
    temp_folder_label_->SetCaption(texts_[Text::kTempFolder]);
    add_button_->SetCaption(texts_[Text::kAdd]);
    delete_button_->SetCaption(texts_[Text::kDelete]);
    // The order is the numbering of the schemes: box i gets formats[i - 1], so box 1 shows
    // kFormatBookIdAnyExt and box 9 kFormatRangeArchives. Reordering would put a caption on a box
    // whose state is stored under another number.
    const Text formats[] = {
        Text::kFormatBookIdAnyExt,   Text::kFormatBookIdFirst,   Text::kFormatBookIdDotted,
        Text::kFormatFileNameAnyExt, Text::kFormatFileNameExact, Text::kFormatMd5First,
        Text::kFormatShortMd5,       Text::kFormatMd5Tree,       Text::kFormatRangeArchives};
    for (int i = 1; i <= 9; ++i) format_boxes_[i]->SetCaption(texts_[formats[i - 1]]);
    format_advice_label_->SetCaption(texts_[Text::kFormatAdvice]);
    format_cost_label_->SetCaption(texts_[Text::kFormatCost]);
    // kCurrentFolder and kFolderPath label the folder browser when it runs.
}

// Fills the scheme boxes and the collection list directly, but puts network values and the three
// folders into fields that FormCreate copies to the edits. Called alone, it leaves those edits as
// they were.
void SetupDialog::ReadSettings() {
    ApplyLanguage(LanguageFilePath());

    platform::IniFile ini(ini_name_);
    auto formats = s::ReadFormats(ini);
    for (int i = 1; i <= 9; ++i) format_boxes_[i]->SetChecked(formats[i]);

    // Stored passwords that are no valid scrambled value come back empty.
    auto net = s::ReadNet(ini);
    // The address is shown in the form AddUrlSlash gives it, and that form goes back to the file
    // on saving, since WriteSettings takes the edit's text.
    http_liburl = AddUrlSlash(net.liburl);
    http_libport = net.libport;
    http_liblogin = net.liblogin;
    http_libpasswd = net.libpasswd;
    http_baseurl = AddUrlSlash(net.baseurl);
    http_baseport = net.baseport;
    http_baselogin = net.baselogin;
    http_basepasswd = net.basepasswd;
    enable_proxybase = net.enable_proxybase;
    ask_file_date = net.getdatadb;
    enable_proxylib = net.enable_proxylib;
    http_proxyurl = net.proxyurl;
    http_proxyport = net.proxyport;
    http_proxylogin = net.proxylogin;
    http_proxypasswd = net.proxypasswd;
    http_thread = net.thread;
    http_timeout = net.timeout;
    http_try_count = net.trycount;
    http_reconnect_after = net.reconnectafter;
    http_delaydownload = net.delaydownload;

    download_folder = s::ReadDlPath(ini);
    sql_folder = s::ReadSqlPath(ini);
    temp_folder = s::ReadTmpPath(ini);

    // An entry with an empty value (only a hand edit makes one) shows as an
    // empty line with its box cleared; the lookups skip it all the same.
    collection_list_->Clear();
    // The tick stands for `searched`; WriteSettings turns it back into that flag.
    for (const auto& b : s::ReadBookLocations(ini))
        collection_list_->Add(s::WithDelim(b.folder), b.searched && !b.folder.empty());
}

// ReadSettings has to come first, as the lines after it copy the fields it loads. A port of 0
// appears as "0", which PortValue reads back as 0, so an untouched port survives a save.
void SetupDialog::FormCreate() {
    ReadSettings();
    base_server_edit_->SetText(http_baseurl);
    base_port_edit_->SetText(std::to_string(http_baseport));
    base_login_edit_->SetText(http_baselogin);
    base_password_edit_->SetText(http_basepasswd);
    base_proxy_box_->SetChecked(enable_proxybase);
    library_server_edit_->SetText(http_liburl);
    library_port_edit_->SetText(std::to_string(http_libport));
    library_login_edit_->SetText(http_liblogin);
    library_password_edit_->SetText(http_libpasswd);
    library_proxy_box_->SetChecked(enable_proxylib);
    proxy_server_edit_->SetText(http_proxyurl);
    proxy_port_edit_->SetText(std::to_string(http_proxyport));
    proxy_login_edit_->SetText(http_proxylogin);
    proxy_password_edit_->SetText(http_proxypasswd);
    threads_spin_->SetValue(http_thread);
    timeout_spin_->SetValue(http_timeout);
    reconnect_spin_->SetValue(http_reconnect_after);
    tries_spin_->SetValue(http_try_count);
    delay_spin_->SetValue(http_delaydownload);
    download_folder_edit_->SetText(download_folder);
    sql_folder_edit_->SetText(sql_folder);
    temp_folder_edit_->SetText(temp_folder);
    file_date_box_->SetChecked(ask_file_date);
}

// Uses whatever table is loaded, so the title is in the chosen language once ReadSettings has run.
void SetupDialog::FormActivate() { SetCaption(texts_[Text::kDialogTitle]); }

// Returns nullopt when no folder was chosen, and callers then leave their control alone. A chosen
// folder comes back with a trailing delimiter: on Windows "C:\Books" becomes "C:\Books\".
std::optional<std::string> SetupDialog::BrowseFolder(const std::string& start) {
    ui::FolderChooserSpec spec;
    spec.title = texts_[Text::kFolderPath];
    spec.label = texts_[Text::kCurrentFolder];
    spec.start_folder = start;
    auto folder = ui::CurrentUi().ChooseFolder(spec);
    if (!folder || folder->empty()) return std::nullopt;
    return platform::IncludeTrailingDelim(*folder);
}

// Opens the chooser at the folder the edit names now. The result lands in the edit alone and is
// stored when the dialog is saved.
void SetupDialog::BrowseInto(ui::Edit& edit) {
    if (auto folder = BrowseFolder(edit.text())) edit.UserSetText(*folder);
}

void SetupDialog::BrowseDownloadFolder() { BrowseInto(*download_folder_edit_); }
void SetupDialog::BrowseSqlFolder() { BrowseInto(*sql_folder_edit_); }
void SetupDialog::BrowseTempFolder() { BrowseInto(*temp_folder_edit_); }

// Browsing starts at the selected entry's folder, or with an empty start when nothing is selected.
// The new entry comes in ticked, so it is saved as searched.
void SetupDialog::AddCollectionFolder() {
    int sel = collection_list_->item_index();
    // The sign test must precede the cast: a negative index turned into size_t would become a huge
    // one.
    std::string start = sel >= 0 ? collection_list_->items()[static_cast<size_t>(sel)].text : "";
    if (auto folder = BrowseFolder(start)) collection_list_->Add(*folder, true);
}

// Drops the entry from the list alone; the folder on disk is not touched, and the settings change
// only on saving.
void SetupDialog::DeleteCollectionFolder() {
    int sel = collection_list_->item_index();
    if (sel >= 0) collection_list_->Delete(static_cast<size_t>(sel));
}

// Writing comes before the result, so if WriteSettings throws, the dialog is not marked as
// accepted.
void SetupDialog::SaveAndClose() {
    WriteSettings();
    SetModalResult(ui::mrOk);
}

// Reads the controls and leaves the loaded member fields as they were, so after a save those still
// hold the earlier values until ReadSettings runs again.
void SetupDialog::WriteSettings() {
    platform::IniFile ini(ini_name_);
    // Every value goes into one replacement of the file: a file that cannot be
    // written keeps its old content whole instead of being left half-written.
    ini.BeginUpdate();
    s::Formats formats;
    // Slot 0 of the array keeps its default, matching the unused slot of format_boxes_.
    for (int i = 1; i <= 9; ++i) formats.on[static_cast<size_t>(i)] = format_boxes_[i]->checked();
    s::WriteFormats(ini, formats);

    // Starts from defaults, not from what the file holds: a setting added to the structure must
    // also be filled here, or WriteNet receives its default in place of the stored value.
    s::Net net;
    net.baseurl = base_server_edit_->text();
    // This call may alter the control as well: an empty port edit turns into "0" while saving.
    net.baseport = PortValue(*base_port_edit_);
    net.baselogin = base_login_edit_->text();
    net.basepasswd = base_password_edit_->text();
    net.liburl = library_server_edit_->text();
    net.libport = PortValue(*library_port_edit_);
    net.liblogin = library_login_edit_->text();
    net.libpasswd = library_password_edit_->text();
    net.enable_proxybase = base_proxy_box_->checked();
    net.getdatadb = file_date_box_->checked();
    net.enable_proxylib = library_proxy_box_->checked();
    net.proxyurl = proxy_server_edit_->text();
    net.proxyport = PortValue(*proxy_port_edit_);
    net.proxylogin = proxy_login_edit_->text();
    net.proxypasswd = proxy_password_edit_->text();
    net.thread = threads_spin_->value();
    net.timeout = timeout_spin_->value();
    net.trycount = tries_spin_->value();
    net.reconnectafter = reconnect_spin_->value();
    net.delaydownload = delay_spin_->value();
    s::WriteNet(ini, net);

    // The folders go out as the edits hold them; nothing here adds a trailing delimiter to one
    // typed by hand.
    s::WriteFolders(ini, download_folder_edit_->text(), sql_folder_edit_->text(),
                    temp_folder_edit_->text());

    std::vector<s::BookLocation> locations;
    // The list is rebuilt whole from the control, so entries deleted there are missing from what
    // is passed on.
    for (const auto& item : collection_list_->items())
        locations.push_back({item.text, item.checked});
    s::WriteBookLocations(ini, locations);
    // Ends the update opened by BeginUpdate. A new Write call belongs above this line, or it would
    // fall outside the single replacement of the file.
    ini.Commit();
}

}  // namespace plug::setup
