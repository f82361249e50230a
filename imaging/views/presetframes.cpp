/*
 * Builds the process-wide list of preset frames from PNG pictures in the Qt resources, pairing
 * each with its thumbnail rectangle by index. The picture bytes sit in a static cache apart from
 * the list, so freeing the list and filling it again reuses them. The entries only borrow pointers
 * into that cache.
 */
#include "imaging/views/presetframes.h"

#include <QFile>
#include <QString>

#include "imaging/model/libinit.h"

namespace ie {

namespace {

std::vector<std::unique_ptr<TIEPresetImage>>& List() {
  static std::vector<std::unique_ptr<TIEPresetImage>> list;
  return list;
}

// The pictures as compiled into the program; read once, kept for the life
// of the process like any other constant data.
const std::vector<char>& Picture(int32_t index) {
  static std::vector<char> pictures[IEPresetImageCount];
  std::vector<char>& p = pictures[index];
  // Empty also covers a picture that could not be opened: its entry gets Size 0 and null Data, and
  // the next IEInitPresetImages tries it again.
  if (p.empty()) {
    QFile f(QString(":/ie/frames/frame%1.png").arg(index));
    if (f.open(QIODevice::ReadOnly)) {
      const QByteArray bytes = f.readAll();
      p.assign(bytes.begin(), bytes.end());
    }
  }
  return p;
}

constexpr int32_t kPNG = 8;
const TRect kThumbRects[IEPresetImageCount] = {
    {18, 29, 140, 119}, {13, 1, 95, 98}, {30, 14, 147, 92}, {17, 17, 131, 131}};

}  // namespace

void IEInitPresetImages() {
  auto& list = List();
  list.clear();
  for (int32_t i = 0; i < IEPresetImageCount; ++i) {
    auto e = std::make_unique<TIEPresetImage>();
    const std::vector<char>& p = Picture(i);
    e->Size = static_cast<int32_t>(p.size());
    e->Data = p.empty() ? nullptr : p.data();
    e->FileFormat = kPNG;
    e->ThumbRect = kThumbRects[i];
    list.push_back(std::move(e));
  }
}

void IEFreePresetImages() { List().clear(); }

const std::vector<std::unique_ptr<TIEPresetImage>>& IEPresetImages() { return List(); }

}  // namespace ie
