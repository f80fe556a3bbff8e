// What the pads and the LCD need of the file tree when one of its items is dropped on them: the
// tree's selected file. The file tree implements it; drops from any other source are ignored.
#pragma once

#include <string>

class AFileTreeDragSource {
 public:
  virtual ~AFileTreeDragSource() = default;
  // The full disk path of the selected file and whether it is a folder; false when nothing is
  // selected.
  virtual bool GetSelectedFile(std::string& fullPath, bool& isDirectory) const = 0;
};
