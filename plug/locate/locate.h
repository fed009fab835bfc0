#pragma once
// Book location in the local collection: single-book files, the checksum tree
// and multi-book archives. Outputs are the caller's variables; on an error the
// functions throw and the outputs keep what was set before it.
#include <string>

namespace plug::locate {

void FindFromLocalFile(const std::string& book_id, const std::string& md5,
                       const std::string& file_name, const std::string& ini_name,
                       std::string& arc_name, std::string& fbd_name, std::string& book_name);
void FindAndExtractFromLocalFile(const std::string& book_id, const std::string& md5,
                                 const std::string& file_name, const std::string& ini_name,
                                 const std::string& extract_path, std::string& out_name);
void FindFromArc(const std::string& book_id, const std::string& file_name, const std::string& ext,
                 const std::string& ini_name, std::string& arc_name, std::string& fbd_name,
                 std::string& book_name);
void FindAndExtractFromArc(const std::string& book_id, const std::string& extract_path,
                           const std::string& file_name, const std::string& ext,
                           const std::string& ini_name, std::string& out_name);

}  // namespace plug::locate
