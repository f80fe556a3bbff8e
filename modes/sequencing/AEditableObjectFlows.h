// What every document flow of the editing modes shares, whatever the document: the texts of the
// questions, the test of a typed name, the file a name stands for, and which controllers are alive.
//
// Design note
// - A target file is formed, never moved into place: the flows test exactly the file they will write
//   before anything is written (AHardwareFile::WithCategory), so no file in any group is replaced
//   without being asked about.
// - The questions are screens that call back later on the firmware thread. A controller that left in
//   the meantime (a forced quit) must not be reached through a callback: the flows register their
//   controllers and every callback asks first.
#pragma once

#include <string>

#include "storage/AFilesystem.h"
#include "storage/AHardwareFile.h"

namespace EditableObjectFlows {

inline constexpr const char* kNo = "No";
inline constexpr const char* kYes = "Yes";
inline constexpr const char* kOk = "OK";
inline constexpr const char* kChooseNewName = "Choose a new name.";
inline constexpr const char* kNameExists = "Choose another name. An item with this name already exists.";
inline constexpr const char* kRenameExists = "Choose another name. An item with that name exists.";
inline constexpr const char* kNewItemPrompt = "Enter a name for the new item:";
inline constexpr const char* kCannotDelete = "This item cannot be deleted.";
inline constexpr const char* kDeletePrefix = "Are you sure you want to delete ";
inline constexpr const char* kDeleteErrorPrefix = "An unknown error occured when deleting ";
inline constexpr const char* kDeleteErrorSuffix = ". Please restart.";
inline constexpr const char* kExitPrefix = "\nExiting...\n\n\n\n";
inline constexpr const char* kCopySuffix = "_copy";
inline constexpr int kSaveResultSeconds = 1;

// A name the user typed that can name a file: not empty, not "." or "..", and without '\', '/' or a
// control character. Anything else would leave the folder or not name a file at all.
bool IsAcceptableName(const std::string& name);
// A group: none (empty) or an acceptable name.
bool IsAcceptableGroup(const std::string& group);

// The file that saving under the name and group on the location writes: the folder of the document's
// file, the name and the document's extension, placed in the group's folder. Touches nothing on disk.
AHardwareFile FormTargetFile(const AHardwareFile& current, const std::string& name, const std::string& group,
                             const AFilesystem& location);

// True when something is at the file's place on disk; throws AFileException when its pack is not
// mounted or the path leaves the pack.
bool IsOnDisk(const AHardwareFile& file);

// The alert about a document file that could not be read: "The <kind> <name> could not be loaded."
// and what is wrong (the reader's reason; without one, whether the file is missing or damaged).
std::string LoadFailureText(const std::string& kind, const AHardwareFile& file, const std::string& reason);

// The controllers whose callbacks may still run. Firmware thread.
void RegisterLiveController(const void* controller);
void UnregisterLiveController(const void* controller);
bool IsLiveController(const void* controller);

}  // namespace EditableObjectFlows
