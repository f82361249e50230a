// The Qt and project headers of the test programs' second precompiled header
// (ie_test_pch_gui, tests/CMakeLists.txt): the Qt classes the tests use most
// and the project's most-included public headers, which together were about
// as much of a test unit's compile time as GoogleTest's and the standard
// library's. Include lines in the tests stay as they are (each source still
// includes what it uses; the release preset compiles them without this).
#pragma once

#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <numeric>
#include <optional>
#include <regex>
#include <span>
#include <string_view>
#include <unordered_map>
#include <variant>

#include <QApplication>
#include <QColor>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include "platform/core/exceptions.h"
#include "platform/core/files.h"
#include "platform/core/filestreams.h"
#include "platform/core/streams.h"
#include "platform/core/sysutils.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/colors.h"
#include "platform/services/clipboard.h"
#include "platform/services/comctrls.h"
#include "platform/services/printers.h"
#include "platform/services/stdctrls.h"
#include "platform/services/uiservices.h"
#include "platform/windowing/application.h"
#include "platform/windowing/forms.h"
#include "platform/windowing/timers.h"
#include "imaging/model/fileutils.h"
#include "imaging/model/iebitmap.h"
#include "imaging/model/iemask.h"
#include "imaging/model/iostreams.h"
#include "imaging/model/libinit.h"
#include "imaging/model/messages.h"
#include "imaging/model/threadpool.h"
#include "imaging/routines/pixelhelpers.h"
#include "imaging/io/codechooks.h"
#include "imaging/io/detect.h"
#include "imaging/io/formatregistry.h"
#include "imaging/io/iounit.h"
#include "imaging/io/ioparams.h"
#include "imaging/io/ioutils.h"
#include "imaging/io/jpegmarkers.h"
#include "imaging/io/redarazio.h"
#include "imaging/formats/registry.h"
#include "imaging/views/multiimageio.h"
#include "imaging/processing/proc.h"
#include "imaging/dialogs/dialogwords.h"
