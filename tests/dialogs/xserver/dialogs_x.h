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
// The program's windows are painted anew first: the painting and its copy
// to the server are done before the grab, which goes over the same
// connection, so the picture holds what the windows hold now.
inline QImage GrabClient(plat::TWinControl* C) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible()) w->repaint();
  const plat::TPoint p = C->ClientToScreen(plat::TPoint{0, 0});
  return QGuiApplication::primaryScreen()->grabWindow(0, p.X, p.Y, C->ClientWidth(), C->ClientHeight()).toImage();
}

// Tries of a step run every 50 ms or so before a stuck test gives up: two
// minutes, far beyond what a loaded machine needs.
inline constexpr int kStepTries = 2400;

// The file dialog on screen; nullptr when there is none or after kStepTries
// tries, when it is closed (a stuck test ends rather than hangs).
inline QFileDialog* RunningFileDialog(int& Tries) {
  auto* fd = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
  if (fd == nullptr || ++Tries > kStepTries) {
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
