#pragma once
// The walk of a collection folder for the files a mask names.
//
//   std::vector<std::string> books;
//   plug::FindFiles("/books/", "*.fb2", books, true);  // every fb2 file below /books/
#include <string>
#include <string_view>
#include <vector>

namespace plug {

// Appends Folder's files whose names match Mask to `list` (see FileMask), in
// the order the file system gives them; a sub-folder's files where it is met.
// Pending window messages are processed as the walk goes, every few
// milliseconds (platform::ProcessMessagesWhileBusy). Throws InvalidMaskError.
void FindFiles(std::string_view folder, std::string_view mask, std::vector<std::string>& list,
               bool recursive);

}  // namespace plug
