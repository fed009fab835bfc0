#pragma once
// The stand-in host's view of the plug-in: loads it and calls its exports the
// way the real host does, allocating and freeing the strings that cross the
// interface with the OLE string allocator. Text is UTF-8 on this side.
#include <cstdint>
#include <memory>
#include <string>

namespace plughost {

using WindowHandle = std::uintptr_t;

class PlugApi {
  public:
    virtual ~PlugApi() = default;

    // Loads the plug-in at `path`; on failure returns null and says what is missing.
    static std::unique_ptr<PlugApi> Load(const std::string& path, std::string& error);
    // The plug-in's file name beside the running program (libplug.so / plug.dll).
    static std::string DefaultPath();

    virtual std::string PluginType() = 0;
    virtual std::string PluginName() = 0;
    virtual bool PluginOnline() = 0;

    virtual bool PluginSetup(WindowHandle app, WindowHandle call_wnd, const std::string& base,
                             const std::string& ini) = 0;
    virtual bool PluginImportBase(WindowHandle app, WindowHandle call_wnd, const std::string& base,
                                  const std::string& ini, bool auto_run) = 0;
    virtual bool PluginActual(WindowHandle app, WindowHandle call_wnd, const std::string& base,
                              const std::string& ini) = 0;
    virtual bool PluginBackUpData(WindowHandle app, WindowHandle call_wnd, const std::string& base,
                                  const std::string& ini) = 0;
    virtual bool PluginRestoreData(WindowHandle app, WindowHandle call_wnd, const std::string& base,
                                   const std::string& ini) = 0;

    // Output arguments are in/out: they hold what the host's variables hold
    // before the call and what the plug-in stored in them after it.
    virtual void FindFromLocalFile(const std::string& book_id, const std::string& md5,
                                   const std::string& file_name, const std::string& ini,
                                   std::string& arc_name, std::string& fbd_name,
                                   std::string& book_name) = 0;
    virtual void FindAndExtractFromLocalFile(const std::string& book_id, const std::string& md5,
                                             const std::string& file_name, const std::string& ini,
                                             const std::string& extract_path,
                                             std::string& out_name) = 0;
    virtual void FindFromArc(const std::string& book_id, const std::string& file_name,
                             const std::string& ext, const std::string& ini, std::string& arc_name,
                             std::string& fbd_name, std::string& book_name) = 0;
    virtual void FindAndExtractFromArc(const std::string& book_id, const std::string& extract_path,
                                       const std::string& file_name, const std::string& ext,
                                       const std::string& ini, std::string& out_name) = 0;
    virtual void GetBookUrl(const std::string& book_id, const std::string& ini,
                            std::string& err_msg, std::string& url) = 0;
    virtual void GetBookPageUrl(const std::string& book_id, const std::string& ini,
                                std::string& url) = 0;
    virtual void BreakGetBookUrl() = 0;

  protected:
    // Looks every export up; false when one is absent, its name then added to
    // `missing` (comma-separated).
    virtual bool Resolve(std::string& missing) = 0;
    static void NoteMissing(std::string& missing, const char* name) {
        missing += missing.empty() ? name : std::string(", ") + name;
    }
    // The end of Load on each platform: the loaded plug-in with every export
    // resolved, or null and `error` names those it lacks.
    static std::unique_ptr<PlugApi> Resolved(std::unique_ptr<PlugApi> api, const std::string& path,
                                             std::string& error) {
        std::string missing;
        if (api->Resolve(missing)) return api;
        error = "the plug-in " + path + " lacks the export(s): " + missing;
        return nullptr;
    }
};

}  // namespace plughost
