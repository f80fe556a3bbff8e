// Song mode's loading: the song list, loading a song or the new one, the last song, the song's name and
// copies, the document flows' hooks, the files a browser hands back, and the saved state with every
// entry's pattern.
#include <tinyxml.h>

#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "core/AMessageId.h"
#include "core/ANotificationCenter.h"
#include "core/ATamboroException.h"
#include "documents/ADocumentXml.h"
#include "documents/ATransport.h"
#include "firmware/AMidiClockMaster.h"
#include "lcd/screens/ASongScreen.h"
#include "modes/sequencing/ASongModeController.h"
#include "modes/sequencing/ASongModeInternal.h"
#include "storage/AHardwareFileManager.h"
#include "storage/StorageMessages.h"

namespace {

// Element and attribute names shared by SaveState and RestoreState. Changing one makes state saved
// earlier unreadable.
constexpr const char* kEntryListElement = "EntryList";
constexpr const char* kPatternElement = "Pattern";
constexpr const char* kEntryIndexAttribute = "entryIndex";
constexpr const char* kModeElement = "Mode";
constexpr const char* kNameAttribute = "name";

void WriteFileAttributes(TiXmlElement* element, const AHardwareFile& file) {
  XmlWriteHardwareFile(element, file);
}

// Returns an empty file when either attribute is missing, the path is empty or the path is not
// valid. Callers therefore only need to test GetPath().empty().
AHardwareFile ReadFileAttributes(const TiXmlElement* element) {
  const char* path = element->Attribute(kXmlPathAttribute);
  const char* filesystem = element->Attribute(kXmlFilesystemAttribute);
  if (path == nullptr || filesystem == nullptr || *path == '\0') return AHardwareFile();
  AHardwareFile file(path, std::string(filesystem));
  return file.IsPathValid() ? file : AHardwareFile();
}

}  // namespace

using namespace SongModeInternal;

// --- songs -----------------------------------------------------------------------------------------

void ASongModeController::CurrentObjectChanged(ASong* song) {
  {
    // Hands the song to the transport only when it is the current song and the transport is not
    // already on it. ShowSong runs after the lock is released.
    const std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (song != nullptr && song == GetSong() && transport_->GetMedia() != song) transport_->SetMedia(song);
  }
  ShowSong();
}

void ASongModeController::CurrentObjectReleasing(ASong* song) {
  // Clears the transport only when it holds the song being released, so another song's playback is
  // left alone.
  const std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (transport_->GetMedia() == song) transport_->SetMedia(nullptr);
}

// songPosition_ 0 means the song is the list's current file and -1 means the new song. With no
// saved settings it is the first listed file, or the new song when the list is empty. A stored
// new-song file, or a file the list cannot select, also gives -1.
void ASongModeController::ReadLastSong() {
  AHardwareFileManager* files = Files();
  const bool listHasFiles = songList_ && songList_->GetCount(AFileListView::Range::WholeView) > 0;
  std::unique_ptr<TiXmlElement> element;
  if (files != nullptr) element = files->CopySettingsElement(kSettingsElement);
  if (element == nullptr) {
    songPosition_ = listHasFiles ? 0 : -1;
    return;
  }
  AHardwareFile last;
  AHardwareFile::ReadXml(element->FirstChildElement(kLastSongElement), last);
  if (files != nullptr && last == files->GetNewSongFile()) {
    songPosition_ = -1;
  } else if (songList_ && songList_->SelectFile(last)) {
    songPosition_ = 0;
  } else {
    songPosition_ = -1;
  }
}

void ASongModeController::StoreLastSong() {
  AHardwareFileManager* files = Files();
  if (files == nullptr) return;
  // The song itself rather than the list's cursor, which a browse that was cancelled may have moved.
  AHardwareFile last;
  if (songPosition_ == 0 && GetSong() != nullptr) last = GetSong()->GetFile();
  // The new-song file is stored when the song is not a list song, or when its file has no path.
  if (songPosition_ != 0 || last.GetPath().empty()) last = files->GetNewSongFile();
  TiXmlElement element(kSettingsElement);
  TiXmlElement child(kLastSongElement);
  AHardwareFile::WriteXml(&child, last);
  element.InsertEndChild(child);
  files->SaveSettingsElement(element);
}

// Only position 0 (the list's current file) and -1 (the new song) are accepted. A position at or
// past the list's count becomes -1, e.g. position 0 with an empty list loads the new song; any
// other value returns false.
bool ASongModeController::LoadSongAt(int position) {
  const int count = songList_ ? songList_->GetCount(AFileListView::Range::WholeView) : 0;
  if (position >= count) position = -1;
  if (position != 0 && position != -1) return false;
  AHardwareFile file;
  if (position == -1) {
    if (AHardwareFileManager* files = Files()) file = files->GetNewSongFile();
  } else {
    file = songList_->GetCurrentFile();
  }
  bool loaded = false;
  {
    const std::lock_guard<std::recursive_mutex> lock(mutex_);
    // The transport is detached for the load and the clipboard is emptied, so a copied entry
    // cannot be pasted into another song.
    transport_->SetMedia(nullptr);
    clipboardFull_ = false;
    loaded = LoadObjectFromFile(file);
    if (loaded) songPosition_ = position;
    // A file that could not be read leaves the song that was there (the alert says why).
    if (GetSong() != nullptr) transport_->SetMedia(GetSong());
  }
  return loaded;
}

void ASongModeController::LoadSongFile(const AHardwareFile& file) {
  // When the file is selected but fails to load and a song remains, the remaining song's file is
  // broadcast. Otherwise the file that was passed in is broadcast.
  if (songList_ && songList_->SelectFile(file) && !LoadSongAt(0) && GetSong() != nullptr) {
    ANotificationCenter::Broadcast(kMessageDocumentFileChanged, new AFileMessage(GetSong()->GetFile()));
    return;
  }
  ANotificationCenter::Broadcast(kMessageDocumentFileChanged, new AFileMessage(file));
}

void ASongModeController::RefreshSongLists() {
  if (!songList_) return;
  songList_->Refresh();
  KeepListOnSong();
}

// Only list songs (position 0) are kept in step with the list. When the song's file is still
// listed, selecting it is enough.
void ASongModeController::KeepListOnSong() {
  ASong* song = GetSong();
  if (song == nullptr || songPosition_ != 0) return;
  if (songList_->SelectFile(song->GetFile())) return;
  // The song's file went (its pack was removed): the song under the cursor, or the new song.
  const AHardwareFile next = songList_->GetCurrentFile();
  if (next.GetPath().empty()) {
    LoadSongAt(-1);
  } else {
    LoadSongFile(next);
  }
}

void ASongModeController::RefreshObjectPaths(ASong* song) {
  // Refreshes the list and selects the song's file if it is listed, which makes it a list song.
  if (!songList_ || song == nullptr) return;
  songList_->Refresh();
  // The new song has no place in the list; written under a name it is that file, as a copy or a
  // renamed song is.
  if (songList_->SelectFile(song->GetFile())) {
    songPosition_ = 0;
    return;
  }
  // A song written after a name was chosen again becomes current only after this: the song still
  // current is not looked for in the list.
  if (song == GetSong()) KeepListOnSong();
}

void ASongModeController::CurrentObjectRemoved(ASong*) {
  // Stops the MIDI clock and the transport before the file leaves the list. Then it loads the
  // list's next current file, or the new song when none is left.
  AMidiClockMaster::SendStop();
  StopTransportAndRedraw();
  if (songList_) songList_->RemoveCurrentFile();
  const bool listHasFiles = songList_ && songList_->GetCount(AFileListView::Range::WholeView) > 0;
  LoadSongAt(listHasFiles ? 0 : -1);
}

void ASongModeController::ShowSong() {
  // Without a shown screen or a song only the soft keys are redrawn. Otherwise the name, storage
  // location, entry rows and position are.
  ASongScreen* screen = GetShownScreen();
  ASong* song = GetSong();
  if (screen == nullptr || song == nullptr) {
    DrawSoftKeys();
    return;
  }
  screen->SetName(song->GetFile().GetBaseName());
  screen->SetStorageLocation(song->GetFile().GetFilesystem());
  RefreshEntryList();
  RefreshPosition();
}

void ASongModeController::PromptNewSongCopy() {
  // Does nothing when GetParent returns something or there is no song. The copy is named through
  // OnSaveName.
  if (GetParent() != nullptr || GetSong() == nullptr) return;
  PromptObjectName(CopyObject(GetSong()), &OnSaveName, kNewSongPrompt);
}

void ASongModeController::PromptRenameSong() {
  // A song that is not writable is never renamed in place: the user is asked to name a copy
  // instead.
  ASong* song = GetSong();
  if (song == nullptr) return;
  if (song->IsWritable()) {
    PromptObjectName(song, &OnRenameName, kRenamePrompt);
  } else {
    PromptNewSongCopy();
  }
}

void ASongModeController::LoadBrowsedFile(const AHardwareFile& file) {
  // The audition page has no entry to give a pattern to: what it browses is songs.
  if (BrowsesPatterns()) {
    SetSelectedEntryPatternFile(file);
  } else {
    LoadSongFile(file);
  }
}

// Loads the file first, so the edit screen opens on that song.
void ASongModeController::EditBrowsedFile(const AHardwareFile& file) {
  LoadSongFile(file);
  ShowEditScreen();
}

void ASongModeController::OpenFileMenu(const AHardwareFile& file) {
  LoadSongFile(file);
  PromptRenameSong();
}

// --- saved state ---------------------------------------------------------------------------------

void ASongModeController::SaveState(TiXmlElement& element) {
  // Writes a Mode element holding the song's file, its XML and one Pattern per entry. Patterns are
  // loaded first so each one is written with its kits, and entryIndex records the entry's place so
  // RestoreState can match it. The base class state follows.
  TiXmlElement mode(kModeElement);
  mode.SetAttribute(kNameAttribute, kStateModeName);
  if (ASong* song = GetSong()) {
    const EntryLock lock(*this);
    LoadSongPatterns();
    TiXmlElement data(ASong::RootElementName());
    WriteFileAttributes(&data, song->GetFile());
    song->WriteXml(&data);
    TiXmlElement list(kEntryListElement);
    int index = 0;
    for (ASong::APatternEntry& entry : song->GetEntries()) {
      TiXmlElement pattern(kPatternElement);
      entry.pattern.WriteXmlWithKits(&pattern);
      pattern.SetAttribute(kEntryIndexAttribute, index++);
      WriteFileAttributes(&pattern, entry.patternFile);
      list.InsertEndChild(pattern);
    }
    data.InsertEndChild(list);
    mode.InsertEndChild(data);
  }
  element.InsertEndChild(mode);
  AModeController::SaveState(element);
}

bool ASongModeController::RestoreState(TiXmlElement& element) {
  // A missing song element is not a failure and returns true. A song that cannot be read is
  // deleted and returns false.
  const TiXmlElement* data = element.FirstChildElement(ASong::RootElementName());
  if (data == nullptr) return true;
  auto* song = new (std::nothrow) ASong();
  if (song == nullptr) throw AAllocationException("ASongModeController::RestoreState. Not enough resources");
  if (!song->ReadXml(data)) {
    delete song;
    return false;
  }
  song->SetFile(ReadFileAttributes(data));
  // Adds the restored file to the song list and treats it as a list song.
  if (songList_ && !song->GetFile().GetPath().empty()) songList_->AddFile(song->GetFile());
  songPosition_ = 0;
  {
    const std::lock_guard<std::recursive_mutex> lock(mutex_);
    transport_->SetMedia(nullptr);
    // The song is made current before its entries are read, and it is marked not writable after
    // that.
    SetCurrentObject(song);
  }
  CurrentObjectChanged(song);
  song->SetWritable(false);
  const EntryLock lock(*this);
  if (const TiXmlElement* list = data->FirstChildElement(kEntryListElement)) {
    for (const TiXmlElement* item = list->FirstChildElement(kPatternElement); item != nullptr;
         item = item->NextSiblingElement(kPatternElement)) {
      int index = -1;
      // Patterns with no index, with an index that matches no entry, or that cannot be read are
      // skipped. The entry then keeps what ASong read for it.
      if (item->QueryIntAttribute(kEntryIndexAttribute, &index) != TIXML_SUCCESS) continue;
      ASong::APatternEntry* entry = song->GetEntryAtIndex(index);
      if (entry == nullptr) continue;
      auto pattern = std::make_unique<APattern>();
      if (!APattern::ReadXmlNoThrow(*pattern, item)) continue;
      APattern::ReadKitList(pattern.get(), item);
      pattern->SetFile(ReadFileAttributes(item), false);
      pattern->SetWritable(false);
      if (pattern->GetFile().GetPath().empty()) continue;  // the trailing empty entry
      entry->SetPattern(*pattern);
      entry->pattern.SetWritable(false);
    }
  }
  // The trailing empty entry is restored before the transport gets the song and the rows are
  // drawn.
  song->EnsureTrailingEmptyEntry();
  transport_->SetMedia(song);
  RefreshEntryList();
  return true;
}
