// Filling the side panel's thumbnail lists.
#pragma once

#include <string>
#include <vector>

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

// Deletes File: "" when it is gone (or was not there), else a message
// naming it and the system's reason.
std::string DeleteOrSayWhy(const std::string& File);
// Messages one a line.
std::string JoinLines(const std::vector<std::string>& Lines);
// Deletes the hidden temporary files of whole-file writes in Folder that
// no live writer holds any more (a save cut short by the end of its
// process, of this copy of the program or another); one still being
// written stays.
void SweepAbandonedTemporaries(const std::string& Folder);

}  // namespace hair
