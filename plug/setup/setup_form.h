#pragma once
// The settings dialog: edits one library's settings file (the export passes
// LibIniName). It reads the file when it is created and writes it back only on OK.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui.h"
#include "plug/setup/setup_texts.h"

namespace plug::setup {

namespace ui = platform::ui;

class SetupDialog : public ui::Form {
  public:
    explicit SetupDialog(std::string ini_name);

    // The texts (built-in until ApplyLanguage reads the language file).
    SetupTexts texts_;

    // Working copies of the settings, filled by ReadSettings (passwords decoded).
    std::string download_folder, sql_folder, temp_folder;
    std::string http_liburl, http_liblogin, http_libpasswd;
    std::string http_baseurl, http_baselogin, http_basepasswd;
    std::string http_proxyurl, http_proxylogin, http_proxypasswd;
    int http_libport = 0, http_baseport = 0, http_proxyport = 0;
    int http_delaydownload = 0, http_thread = 0, http_timeout = 0, http_try_count = 0,
        http_reconnect_after = 0;
    bool enable_proxylib = false, enable_proxybase = false, ask_file_date = false;

    // Reads the texts from the language file and puts them into the dialog.
    void ApplyLanguage(const std::string& lang_file);
    void ReadSettings();
    // Writes the settings file in one piece; throws platform::IniWriteError
    // (naming the file) when it cannot be written, which leaves it as it was.
    void WriteSettings();

    void FormCreate() override;
    void FormActivate() override;
    void BrowseDownloadFolder();
    void BrowseSqlFolder();
    void BrowseTempFolder();
    void AddCollectionFolder();
    void DeleteCollectionFolder();
    void SaveAndClose();

    // Controls.
    ui::PageControl* pages_;
    ui::Container *network_page_, *folders_page_, *formats_page_, *button_panel_;
    ui::Container *base_group_, *library_group_, *proxy_group_, *download_group_,
        *collection_group_;
    ui::Edit *base_server_edit_, *base_port_edit_, *base_login_edit_, *base_password_edit_;
    ui::Edit *library_server_edit_, *library_port_edit_, *library_login_edit_,
        *library_password_edit_;
    ui::Edit *proxy_server_edit_, *proxy_port_edit_, *proxy_login_edit_, *proxy_password_edit_;
    ui::CheckBox *base_proxy_box_, *library_proxy_box_, *file_date_box_;
    ui::SpinEdit *threads_spin_, *timeout_spin_, *reconnect_spin_, *tries_spin_, *delay_spin_;
    ui::Label *base_server_label_, *base_port_label_, *base_login_label_, *base_password_label_;
    ui::Label *library_server_label_, *library_port_label_, *library_login_label_,
        *library_password_label_;
    ui::Label *proxy_server_label_, *proxy_port_label_, *proxy_login_label_, *proxy_password_label_;
    ui::Label *threads_label_, *timeout_label_, *reconnect_label_, *tries_label_, *delay_label_;
    ui::CheckList* collection_list_;
    ui::Button *add_button_, *delete_button_, *ok_button_, *cancel_button_;
    ui::Edit *download_folder_edit_, *sql_folder_edit_, *temp_folder_edit_;
    ui::Label *download_folder_label_, *sql_folder_label_, *temp_folder_label_;
    ui::CheckBox* format_boxes_[10];  // CBFormatFile1..CBFormatFile9; [0] unused
    ui::Label *format_advice_label_, *format_cost_label_;

  private:
    std::string ini_name_;
    // The folder browser DLG: the chosen folder with a trailing delimiter.
    std::optional<std::string> BrowseFolder(const std::string& start);
    void BrowseInto(ui::Edit& edit);
};

}  // namespace plug::setup
