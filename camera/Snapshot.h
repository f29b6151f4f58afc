#pragma once

#include "camera/PlateEvent.h"

#include <cstddef>
#include <string>
#include <vector>

namespace gs {

// Files a camera picture under Log/<folder>/<yyyy>/<mm>/<dd>/ as
// "<yyyyMMddHHmmss>_[<prefix>_]<name>[_plate].jpg". When that file exists the
// names "<stamp>_<name>_<n>[_plate].jpg" with n from 0 to 9 are tried (the
// time read again for each); when all exist the one with 9 is replaced.
// With floats, a line for the file goes to the day's "vbr_result.txt".
//
// Texts are UTF-8. The folder, name and prefix are used as single file-name
// parts: "/", "\" and control characters become "_", and a part made only of
// dots is made harmless, so nothing is written outside the Log folder.
// Returns the path written, or the empty text when the folder or the file
// could not be made (the picture is then lost, as nothing else can be done).
std::string SaveSnapshot(const unsigned char* bytes, std::size_t count, const std::string& folder,
                         const std::string& name, bool platePicture, const ExtensionFloats* floats,
                         const std::string& prefix);

// Files the pictures of a plate event as the plate event handler keeps them:
// the full picture, when the event has one, with the extension floats when
// the extension block is present; then the plate close-up, when there is one.
// Folder: the event's camera address; name: the plate; prefix: the extension
// text when the block is present. The event's texts are GBK and are
// converted first, so a Chinese plate comes out right in the file names and
// in "vbr_result.txt". Returns the paths written, full picture first.
std::vector<std::string> SavePlateEventPictures(const PlateEvent& event);

// Appends "<fileName> <name> <f1> ... <f20> \r\n" (six decimals each, GBK) to
// dayFolder/vbr_result.txt, creating the file on first use.
void AppendVbrResult(const std::string& dayFolder, const std::string& fileName, const std::string& name,
                     const ExtensionFloats& floats);

// A text as one safe file-name part (the rules above).
std::string SafeFileNamePart(const std::string& text);

}  // namespace gs
