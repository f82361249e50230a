// TF_SIDE, the side-view window: a photograph of the current style seen
// from the side (only collection "Styles6" has them). It stays on top, has a
// single border with only the system menu, and takes the size of its picture.
// It shows at the main view's bottom-left corner (off the menu, the toolbar,
// the side panel and the head) and leaves the keyboard focus where it was.
#pragma once

#include <string>

#include "platform/windowing/forms.h"

namespace ie {
class TRedarAzView;
}

namespace hair {

using namespace plat;

class TF_SIDE : public TForm {
 public:
  explicit TF_SIDE(TComponent* AOwner);
  ~TF_SIDE() override;

  // Loads the JPEG File into the view, captions the window, sizes its client
  // area to the picture and shows it. False (window unchanged) when the
  // file cannot be read.
  bool ShowPicture(const std::string& Caption, const std::string& File);
  // Shows the window at the main view's bottom-left corner.
  void ShowBesideTheWork();
  // Closing the side view unticks "Side" on the main window.
  void FormClose(TObject* Sender, TCloseAction& Action);

  ie::TRedarAzView* Image6b = nullptr;

 protected:
  // Shown beside the work, never taking the keyboard from the main window.
  void CreateParams(TCreateParams& Params) override;
};

}  // namespace hair
