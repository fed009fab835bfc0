#pragma once
// The settings dialog: edits one library's settings file (the export passes
// LibIniName). It reads the file when it is created and writes it back only on OK.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui.h"

namespace plug::setup {

namespace ui = platform::ui;

// The built-in Russian texts pl_fl3_0000..pl_fl3_0039.
const std::vector<std::string_view>& SetupTextDefaults();

class TSETUPFORM : public ui::Form {
  public:
    explicit TSETUPFORM(std::string ini_name);

    // Texts, named like their keys in the language file.
    std::string pl_fl3_0000;
    std::string pl_fl3_0001;
    std::string pl_fl3_0002;
    std::string pl_fl3_0003;
    std::string pl_fl3_0004;
    std::string pl_fl3_0005;
    std::string pl_fl3_0006;
    std::string pl_fl3_0007;
    std::string pl_fl3_0008;
    std::string pl_fl3_0009;
    std::string pl_fl3_0010;
    std::string pl_fl3_0011;
    std::string pl_fl3_0012;
    std::string pl_fl3_0013;
    std::string pl_fl3_0014;
    std::string pl_fl3_0015;
    std::string pl_fl3_0016;
    std::string pl_fl3_0017;
    std::string pl_fl3_0018;
    std::string pl_fl3_0019;
    std::string pl_fl3_0020;
    std::string pl_fl3_0021;
    std::string pl_fl3_0022;
    std::string pl_fl3_0023;
    std::string pl_fl3_0024;
    std::string pl_fl3_0025;
    std::string pl_fl3_0026;
    std::string pl_fl3_0027;
    std::string pl_fl3_0028;
    std::string pl_fl3_0029;
    std::string pl_fl3_0030;
    std::string pl_fl3_0031;
    std::string pl_fl3_0032;
    std::string pl_fl3_0033;
    std::string pl_fl3_0034;
    std::string pl_fl3_0035;
    std::string pl_fl3_0036;
    std::string pl_fl3_0037;
    std::string pl_fl3_0038;
    std::string pl_fl3_0039;

    // Working copies of the settings, filled by loadconf (passwords decoded).
    std::string dlpath, sqlpath, tmppath;
    std::string http_liburl, http_liblogin, http_libpasswd;
    std::string http_baseurl, http_baselogin, http_basepasswd;
    std::string http_proxyurl, http_proxylogin, http_proxypasswd;
    int http_libport = 0, http_baseport = 0, http_proxyport = 0;
    int http_delaydownload = 0, http_thread = 0, http_timeout = 0, http_TryCount = 0,
        http_ReconnectAfter = 0;
    bool enable_proxylib = false, enable_proxybase = false, GetDataDB = false;

    // Reads the texts from the language file and puts them into the dialog.
    void SetLang(const std::string& lang_file);
    void loadconf();
    // Writes the settings file in one piece; throws platform::IniWriteError
    // (naming the file) when it cannot be written, which leaves it as it was.
    void saveconf();

    void FormCreate() override;
    void FormActivate() override;
    void EDPATHDOWNLOADButtonClick();
    void EDPATHSQLButtonClick();
    void EDPATHTEMPButtonClick();
    void BTAddClick();
    void BTDeleteClick();
    void BTOKClick();

    // Controls.
    ui::PageControl* RzPageControl1;
    ui::Container *TSNet, *TSDir, *TSFormat, *RzPanel1;
    ui::Container *GBBase, *GBLib, *GBProxy, *GBParam, *GBPathLoacal;
    ui::Edit *EDDBSERVER, *EDDBPORT, *EDDBLOGIN, *EDDBPASSWORD;
    ui::Edit *EDLIBSERVER, *EDLIBPORT, *EDLIBLOGIN, *EDLIBPASSWORD;
    ui::Edit *EDPROXYSERVER, *EDPROXYPORT, *EDPROXYLOGIN, *EDPROXYPASSWORD;
    ui::CheckBox *CBPROXYBASE, *CBPROXYLIB, *CBGetDataDB;
    ui::SpinEdit *SETHREAD, *SETIMEOUT, *SERECONNECTAFTER, *SETRYCOUNT, *SEDELAYDOWNLOAD;
    ui::Label *LBBaseServer, *LBBasePort, *LBBaseLgin, *LBBasePassword;
    ui::Label *LBLibServer, *LBLibPort, *LBLibLogin, *LBLibPassword;
    ui::Label *LBProxyServer, *LBProxyPort, *LBProxyLogin, *LBProxyPassword;
    ui::Label *LBThread, *LBTimeout, *LBReconnectAfter, *LBTryCount, *LBDelayDownload;
    ui::CheckList* SLPATHLOCAL;
    ui::Button *BTAdd, *BTDelete, *BTOK, *BTCANCEL;
    ui::Edit *EDPATHDOWNLOAD, *EDPATHSQL, *EDPATHTEMP;
    ui::Label *LBPathDownload, *LBPathSQL, *LBPathTemp;
    ui::CheckBox* CBFormatFile[10];  // CBFormatFile1..CBFormatFile9; [0] unused
    ui::Label *LBFormatTitle1, *LBFormatTitle2;

  private:
    std::string ini_name_;
    // The folder browser DLG: the chosen folder with a trailing delimiter.
    std::optional<std::string> BrowseFolder(const std::string& start);
    void BrowseInto(ui::Edit& edit);
};

}  // namespace plug::setup
