// Filling the side panel's thumbnail lists.
#pragma once

#include <string>

namespace ie {
class TRedarAzMView;
}

namespace hair {

// The thumbnail caption: the file name without its last four characters.
std::string CaptionOf(const std::string& Name);
// Appends a thumbnail of File with Caption; a file that cannot be shown is
// left out of the list, or with KeepUnread stays with the grid's mark and
// the load's error (the grid's ImageLoadError: the file and why).
void AppendThumbnail(ie::TRedarAzMView* Grid, const std::string& File, const std::string& Caption,
                     bool KeepUnread = false);

// Appends a thumbnail of every regular, not hidden file of Folder matching
// Mask whose content and extension name a known image format (or whose
// header could not be read), in name order; captioned by CaptionOf the name
// when Captions is set. A file whose load fails stays with the grid's mark
// and the load's error, as in the Photos strip.
void AppendImageFiles(ie::TRedarAzMView* Grid, const std::string& Folder, const std::string& Mask, bool Captions);
// The same files, captioned by CaptionOf, with their names only: the grid
// loads each thumbnail when it is first shown (in the background where the
// grid can).
void AppendImageFilesToLoad(ie::TRedarAzMView* Grid, const std::string& Folder, const std::string& Mask);
// Orders the thumbnails by the numbers of their captions: the entry
// numbered k goes to position k - 1 for k = N .. 1; a caption that is not
// a number takes no position of its own.
void OrderByNumber(ie::TRedarAzMView* Grid);

}  // namespace hair
