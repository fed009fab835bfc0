#pragma once
// The names under which the collection may hold a book, built from its
// catalogue values (id, checksum, file name, type): the name masks of schemes 1
// to 7, the checksum tree of scheme 8 and the candidate entry names of the
// multi-book archives. Shared by the lookups and the actualization scan.
//
// A name built from an empty catalogue value would select any file ("*" from
// an empty checksum, ".*" from an empty file name), so such a mask or candidate
// is left out: it never selects anything.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "plug/config/settings.h"

namespace plug::locate {

// The checksum less its first six characters (counted as UTF-16 units) when it
// has at least 26 of them; otherwise empty.
std::string CutMd5(const std::string& md5);

// The masks of schemes 1 to 7 (index = scheme; index 0 unused), in the order
// they are tried. A scheme that is switched off, or whose mask would be built
// from an empty value, has an empty mask and is not tried.
std::array<std::string, 8> SchemeMasks(const settings::Formats& f, const std::string& book_id,
                                       const std::string& md5, const std::string& file_name);

// The checksum-tree archive (folder + md5[0:2] + md5[2:4] + md5 ".zip") of the
// first folder that holds one. Not probed for an empty checksum, nor for one
// that could lead out of the folder (a delimiter, a colon, a dot in the two
// folder names).
std::optional<std::string> FindTreeArchive(const std::vector<std::string>& folders,
                                           const std::string& md5);

// The entry names tried in a multi-book archive, in order. `fb2_type`: the
// book's type counts as fb2 (each name then ends in ".fb2"). `find` gives the
// list of FindFromArc, else that of FindAndExtractFromArc. Names made of an
// empty book id or an empty file name are left out.
std::vector<std::string> ArcCandidates(const std::string& book_id, const std::string& file_name,
                                       bool fb2_type, bool find);

}  // namespace plug::locate
