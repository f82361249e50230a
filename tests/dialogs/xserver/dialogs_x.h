// What the dialog tests on a real X server share: the screen's picture of
// a control, and the platform's file dialog while it runs.
#pragma once

#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QImage>
#include <QListView>
#include <QPixmap>
#include <QScreen>
#include <string>

#include "platform/windowing/wincontrol.h"

namespace ie::xtest {

// The screen's picture of a control's client area, as the X server shows it.
inline QImage GrabClient(plat::TWinControl* C) {
  const plat::TPoint p = C->ClientToScreen(plat::TPoint{0, 0});
  return QGuiApplication::primaryScreen()->grabWindow(0, p.X, p.Y, C->ClientWidth(), C->ClientHeight()).toImage();
}

// The file dialog on screen; nullptr when there is none or after 200
// tries, when it is closed (a stuck test ends rather than hangs).
inline QFileDialog* RunningFileDialog(int& Tries) {
  auto* fd = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
  if (fd == nullptr || ++Tries > 200) {
    if (fd != nullptr) fd->reject();
    return nullptr;
  }
  return fd;
}

// Makes Path the current entry of the dialog's list, once the folder's
// listing has it.
inline void SelectFileEntry(QFileDialog* Dialog, const std::string& Path) {
  auto* list = Dialog->findChild<QListView*>(QStringLiteral("listView"));
  auto* model = Dialog->findChild<QFileSystemModel*>();
  if (list == nullptr || model == nullptr) return;
  const QModelIndex i = model->index(QString::fromStdString(Path));
  if (i.isValid()) list->setCurrentIndex(i);
}

}  // namespace ie::xtest
