// The icon of a pack (file system): the registry image named after the pack, or the picture that
// the pack's identity names in its root folder. Storage knows the names; the LCD makes the images.
#pragma once

#include "lcd/ALcdImage.h"
#include "storage/AFilesystem.h"

// The null pack has no icon. A pack whose identity names no "Icon" takes the registry image named
// after its FilesystemName (none for a name the registry lacks). Otherwise the named picture in the
// mounted pack's root is loaded through the image cache; a name that is not a plain file name
// (a separator, "." or ".."), an unmounted pack, or a file that does not decode gives no icon.
ALcdImage GetFilesystemIcon(const AFilesystem& filesystem);

// True for a name that stays inside the folder it is looked up in.
bool IsPlainFileName(const std::string& name);
