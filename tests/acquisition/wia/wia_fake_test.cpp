// The acquisition component over the scripted fake device: devices, the item
// tree, properties, thumbnails, transfers, deletion and events, with the
// device misbehaving (short buffers, bogus counts, vanishing midway).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "imaging/acquisition/wia.h"
#include "platform/core/exceptions.h"
#include "platform/devices/fakedevice.h"
#include "platform/services/comctrls.h"
#include "platform/services/uiservices.h"

using namespace ie;
using plat::TDeviceValue;

namespace {

// Registers one backend of scripted devices with a manager of its own, so a TIEWia built on
// rig.manager lists just these devices, in script order. The rig keeps the backend pointer as
// well, because tests go past the component to the device: they read stored properties, post
// events and count deletions there.
struct FakeRig {
  std::shared_ptr<plat::TFakeBackend> backend;
  std::shared_ptr<plat::TDeviceManager> manager = std::make_shared<plat::TDeviceManager>();
  // The scripts are handed over at construction. A test that adjusts a script has to do so before
  // it builds the rig, because the rig gets a copy and later edits to the local script do not
  // reach the device.
  explicit FakeRig(std::vector<plat::TFakeDeviceScript> scripts)
      : backend(plat::CreateFakeBackend(std::move(scripts))) {
    manager->AddBackend(backend);
  }
  std::shared_ptr<plat::TFakeDevice> device(const std::string& id) const { return backend->Device(id); }
};

// Any value that is not a string reads as "?", so a property of the wrong type shows up as a
// failed comparison instead of an exception from std::get.
std::string Text(const TIEVariant& v) { return std::holds_alternative<std::string>(v) ? std::get<std::string>(v) : "?"; }

// The fake pictures' pattern at (x, y): red across, green down, blue from the seed.
void ExpectPattern(TIEBitmap& bmp, int32_t w, int32_t h, int32_t seed) {
  // The size and format are asserted before any pixel is read, since the offsets below rely on
  // them. A failed ASSERT returns from this helper only; the calling test goes on.
  ASSERT_EQ(bmp.Width(), w);
  ASSERT_EQ(bmp.Height(), h);
  ASSERT_EQ(bmp.PixelFormat(), ie24RGB);
  // Nine points are sampled: both edges and one inner column, on the first, middle and last row.
  // Both sizes must be at least 2, because the expected values divide by w - 1 and h - 1. With w =
  // 320 the columns are 0, 106 and 319, giving red 0, 84 and 255.
  for (int32_t y : {0, h / 2, h - 1})
    for (int32_t x : {0, w / 3, w - 1}) {
      // A pixel is three bytes in the order blue, green, red, so p[2] is the red one.
      const auto* p = static_cast<const uint8_t*>(bmp.GetScanLine(y)) + 3 * x;
      EXPECT_EQ(p[2], x * 255 / (w - 1)) << x << "," << y;
      EXPECT_EQ(p[1], y * 255 / (h - 1)) << x << "," << y;
      // Blue is the same over the whole picture and tells pictures apart by seed. The cast wraps
      // as a byte does: seed 3 gives 180, while seed 11 gives 500, which becomes 244.
      EXPECT_EQ(p[0], static_cast<uint8_t>(40 * seed + 60));
    }
}

// Starts from the plain camera's script and replaces the identity and the items, so both cameras
// can stand in one rig. The items form a flat list and the nesting lies in the paths alone; a
// folder is listed before its contents. Seeds 1 to 4 make each picture recognisable after a
// transfer.
plat::TFakeDeviceScript FolderCamera() {
  plat::TFakeDeviceScript s = plat::FakeCameraScript();
  s.Description.ID = "fake:folders";
  s.Description.Name = "Folder Camera";
  s.Items.clear();
  plat::TFakeItem folder;
  folder.Path = "/DCIM";
  folder.Type = plat::ditFolder;
  s.Items.push_back(folder);
  s.Items.push_back(plat::MakeFakePicture("/DCIM/A", 16, 12, 1));
  // Copying the outer folder carries over its folder type, so only the path has to change.
  plat::TFakeItem inner = folder;
  inner.Path = "/DCIM/SUB";
  s.Items.push_back(inner);
  s.Items.push_back(plat::MakeFakePicture("/DCIM/SUB/B", 16, 12, 2));
  s.Items.push_back(plat::MakeFakePicture("/DCIM/C", 16, 12, 3));
  s.Items.push_back(plat::MakeFakePicture("/TOP", 16, 12, 4));
  return s;
}

}  // namespace

TEST(WiaDevices, WithoutDevicesEverythingFailsQuietly) {
  // The manager has no backend at all. The calls below must answer with false, null, zero or an
  // empty variant, and none may throw.
  TIEWia wia(nullptr, std::make_shared<plat::TDeviceManager>());
  EXPECT_EQ(wia.DevicesInfoCount(), 0);
  EXPECT_FALSE(wia.ConnectTo_(0));
  EXPECT_FALSE(wia.ConnectTo_("anything"));
  EXPECT_FALSE(wia.ConnectToUsingDialog_());
  EXPECT_EQ(wia.Device(), nullptr);
  EXPECT_FALSE(wia.Transfer(nullptr, false));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(wia.GetDeviceProperty(plat::dpDevName)));
  TIEBitmap bmp;
  EXPECT_FALSE(wia.GetItemThumbnail(nullptr, &bmp));
  EXPECT_EQ(wia.GetDevicesInfo(0), nullptr);
}

TEST(WiaDevices, ListConnectAndTakePictureByKind) {
  // The order of the scripts fixes the indices used below: 0 is the camera, 1 the scanner.
  FakeRig rig({plat::FakeCameraScript(), plat::FakeScannerScript()});
  TIEWia wia(nullptr, rig.manager);
  // Counting the devices connects to the first one as a side effect.
  EXPECT_EQ(wia.DevicesInfoCount(), 2);
  ASSERT_NE(wia.Device(), nullptr);
  EXPECT_EQ(wia.ConnectedDeviceIndex(), 0);
  EXPECT_FALSE(wia.TakePicture());  // a camera

  const TIEWiaDeviceInfo* cam = wia.GetDevicesInfo(0);
  ASSERT_NE(cam, nullptr);
  EXPECT_EQ(cam->Name, "Fake Camera");
  EXPECT_EQ(cam->ID, "fake:camera");
  EXPECT_EQ(cam->DeviceType, iewDigitalCamera);
  EXPECT_EQ(cam->Vendor, "Test devices");
  EXPECT_EQ(cam->DriverVersion, "1.0");
  EXPECT_EQ(cam->PortName, "memory");
  EXPECT_EQ(cam->ServerName, "local");
  EXPECT_EQ(wia.GetDevicesInfo(1)->DeviceType, iewScanner);
  EXPECT_EQ(wia.GetDevicesInfo(2), nullptr);

  // An empty name must not match the first device by accident. Names are compared without regard
  // to case, as the next call shows.
  EXPECT_FALSE(wia.ConnectTo_(""));
  EXPECT_TRUE(wia.ConnectTo_("fAKE sCANNER"));
  EXPECT_EQ(wia.ConnectedDeviceIndex(), 1);
  // The take-picture setting follows the kind of device connected: on for the scanner, off for the
  // camera. It goes off again below once the camera is chosen.
  EXPECT_TRUE(wia.TakePicture());
  EXPECT_FALSE(wia.ConnectTo_(7));
  EXPECT_EQ(wia.ConnectedDeviceIndex(), 7);  // the attempt is recorded
  ASSERT_NE(wia.Device(), nullptr);          // and the scanner stays connected

  std::string offered;
  // The handler stands in for the selection dialog: it writes the wanted device's ID into the
  // reference and returns true to accept it. The connection then sets the index back from the
  // failed 7 to 0.
  wia.OnSelectDevice = [&](TIEWia*, std::string& id) {
    id = "fake:camera";
    return true;
  };
  EXPECT_TRUE(wia.ConnectToUsingDialog_());
  EXPECT_EQ(wia.ConnectedDeviceIndex(), 0);
  EXPECT_FALSE(wia.TakePicture());
}

TEST(WiaTree, MirrorsFoldersDepthFirstAndFindsFirstAndLastImage) {
  FakeRig rig({FolderCamera()});
  TIEWia wia(nullptr, rig.manager);
  ASSERT_TRUE(wia.ConnectTo_(0));
  TIEWiaItem* root = wia.Device();
  EXPECT_TRUE(root->ItemType.Contains(witRoot));
  EXPECT_TRUE(root->ItemType.Contains(witFolder));
  // Only DCIM and TOP lie directly under the root; the other four items hang below DCIM according
  // to their paths.
  ASSERT_EQ(root->Children.size(), 2u);
  TIEWiaItem* dcim = root->Children[0].get();
  EXPECT_EQ(dcim->This, "/DCIM");
  ASSERT_EQ(dcim->Children.size(), 3u);
  EXPECT_EQ(dcim->Children[1]->This, "/DCIM/SUB");
  ASSERT_EQ(dcim->Children[1]->Children.size(), 1u);
  EXPECT_TRUE(dcim->Children[0]->ItemType.Contains(witImage));
  EXPECT_TRUE(dcim->Children[0]->ItemType.Contains(witFile));
  EXPECT_TRUE(dcim->Children[0]->ItemType.Contains(witMask));

  // nil stands for the first image item, searched depth first.
  EXPECT_EQ(Text(wia.GetItemProperty(plat::dpItemName, nullptr)), "A");

  // The words follow " ( " each with its own blank, as the device manager's texts read.
  plat::TTreeNodes nodes(nullptr);
  // The second argument adds the item kinds in parentheses; with false the node shows the bare
  // name.
  wia.FillTreeView(&nodes, true);
  // The root counts as a node too: Root, DCIM, A, SUB, B, C, TOP. SUB's content comes before its
  // sibling C, so C is node 5 and TOP node 6.
  ASSERT_EQ(nodes.Count(), 7);
  EXPECT_EQ(nodes.Item(0)->Text(), "Root (  Folder Root Device )");
  EXPECT_EQ(nodes.Item(1)->Text(), "DCIM (  Folder )");
  EXPECT_EQ(nodes.Item(2)->Text(), "A (  Image File )");
  EXPECT_EQ(nodes.Item(3)->Text(), "SUB (  Folder )");
  EXPECT_EQ(nodes.Item(4)->Text(), "B (  Image File )");
  EXPECT_EQ(nodes.Item(6)->Text(), "TOP (  Image File )");
  // A node carries the plain address of the tree's own item, not a copy. The pointer does not keep
  // the item alive, so it is good only as long as something still owns that item.
  EXPECT_EQ(nodes.Item(2)->Data(), dcim->Children[0].get());
}

TEST(WiaTree, ItemTypeFlagsMapOneToOne) {
  // Four separate bits must give exactly their four kinds. witMask is present as well because the
  // bits lie inside the mask; the single bit 0x40000 further down lies outside it and does not set
  // witMask.
  const TIEWiaItemType t = IEWiaItemTypeFromFlags(0x1 | 0x4 | 0x20000 | 0x80000000u);
  EXPECT_TRUE(t.Contains(witImage));
  EXPECT_TRUE(t.Contains(witFolder));
  EXPECT_TRUE(t.Contains(witTwainCapabilityPassThrough));
  EXPECT_TRUE(t.Contains(witRemoved));
  EXPECT_TRUE(t.Contains(witMask));
  EXPECT_FALSE(t.Contains(witFree));
  EXPECT_FALSE(t.Contains(witFile));
  EXPECT_FALSE(IEWiaItemTypeFromFlags(0x40000).Contains(witMask));  // outside the mask's bits
  const TIEWiaAttrib a = IEWiaAttribFromFlags(plat::dpaRead | plat::dpaList | plat::dpaCacheable);
  EXPECT_TRUE(a.Contains(iewaRead));
  EXPECT_TRUE(a.Contains(iewaList));
  EXPECT_TRUE(a.Contains(iewaCacheable));
  EXPECT_FALSE(a.Contains(iewaWrite));
}

TEST(WiaProperties, VariantsGuidsAndDeviceIntegers) {
  auto script = plat::FakeScannerScript();
  // These are references into the local script, so the three extra properties have to be added
  // before the rig copies it.
  auto& props = script.Items[0].Properties;
  props[9000] = {std::vector<uint8_t>{1, 2, 3}, plat::dpaRead, {}};
  props[9001] = {std::vector<int16_t>{-5, 7}, plat::dpaRead, {}};
  props[9002] = {std::string(), plat::dpaRead | plat::dpaWrite, {}};
  FakeRig rig({script});
  TIEWia wia(nullptr, rig.manager);
  ASSERT_TRUE(wia.ConnectTo_(0));

  // Identifiers come back as lower-case text in braces. A null item means the first image, which
  // on this scanner is /Flatbed.
  EXPECT_EQ(Text(wia.GetItemProperty(plat::dpFormat, nullptr)), "{b96b3caa-0728-11d3-9d7b-0000f81ef32e}");
  // Arrays keep their element type on the way out: the comparison is between variants, so bytes
  // returned as 16-bit numbers would fail even with equal values.
  EXPECT_EQ(wia.GetItemProperty(9000, nullptr), TIEVariant(std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(wia.GetItemProperty(9001, nullptr), TIEVariant(std::vector<int16_t>{-5, 7}));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(wia.GetItemProperty(4242, nullptr)));

  // A 38-character text with braces and hyphens in place is written as an identifier.
  const std::string jpeg = "{B96B3CAE-0728-11D3-9D7B-0000F81EF32E}";
  EXPECT_TRUE(wia.SetItemPropertyVariant(9002, jpeg, nullptr));
  TDeviceValue stored;
  // The value is read from the device itself, because the component would turn the identifier back
  // into text and hide which type was stored.
  ASSERT_TRUE(rig.device("fake:scanner")->ReadProperty("/Flatbed", 9002, stored));
  EXPECT_EQ(stored, TDeviceValue(plat::DeviceFormatJPEG));
  // A text counts as an identifier when its first 38 characters have the right shape, so the
  // second case passes in spite of the words after it. The third stops at 37 characters, the
  // fourth has round brackets, and the fifth has an underscore where a hyphen belongs.
  struct Case {
    std::string text;
    bool guid;
  } cases[] = {{"{b96b3cae-0728-11d3-9d7b-0000f81ef32e}", true},
               {"{b96b3cae-0728-11d3-9d7b-0000f81ef32e} and more", true},
               {"{b96b3cae-0728-11d3-9d7b-0000f81ef32e", false},
               {"(b96b3cae-0728-11d3-9d7b-0000f81ef32e)", false},
               {"{b96b3cae_0728-11d3-9d7b-0000f81ef32e}", false},
               {"short", false}};
  for (const auto& c : cases) {
    plat::TDeviceGuid g;
    EXPECT_EQ(IEWiaTextToGuid(c.text, g), c.guid) << c.text;
    // The write succeeds for every case. A text that is not an identifier is stored as an ordinary
    // string, so only the stored type differs.
    ASSERT_TRUE(wia.SetItemPropertyVariant(9002, c.text, nullptr));
    ASSERT_TRUE(rig.device("fake:scanner")->ReadProperty("/Flatbed", 9002, stored));
    EXPECT_EQ(std::holds_alternative<plat::TDeviceGuid>(stored), c.guid) << c.text;
  }

  // Device properties are written as integers: a GUID text cannot be one.
  EXPECT_THROW(wia.SetDevicePropertyVariant(plat::dpDocumentHandlingSelect, jpeg), plat::EConvertError);
  // A numeric text is converted before it is written, so "1" is stored and read back as the
  // integer 1.
  EXPECT_TRUE(wia.SetDevicePropertyVariant(plat::dpDocumentHandlingSelect, std::string("1")));
  EXPECT_EQ(wia.GetDeviceProperty(plat::dpDocumentHandlingSelect), TIEVariant(int32_t{1}));
  EXPECT_TRUE(wia.SetDeviceProperty(plat::dpPages, 3));
  EXPECT_EQ(wia.GetDeviceProperty(plat::dpPages), TIEVariant(int32_t{3}));
  // Writing a read-only property is reported by the result, unlike the conversion error above,
  // which throws.
  EXPECT_FALSE(wia.SetItemProperty(plat::dpItemName, 1, nullptr));  // read-only
}

TEST(WiaProperties, AttributesRangeListFlagAndBogusCounts) {
  // Each case gives the attribute flags, the raw attribute data from the device, and what
  // IEWiaFillValues must make of the two.
  struct Case {
    uint32_t flags;
    TDeviceValue raw;
    TIEVariant min, normal, max, step;
    int32_t count;
    std::vector<TIEVariant> values;
  };
  // Fields that are not filled hold the integer zero and not the empty variant. The difference
  // matters because comparing variants compares their types too.
  const TIEVariant z = int32_t{0};
  // Range data is minimum, normal, maximum, step. Integer list data is a count, the normal value,
  // then the entries: {3, 24, 1, 8, 24} means three entries 1, 8, 24 with 24 as normal. A negative
  // count gives no entries, and a lone count fills nothing. A list of identifiers has no such
  // head, so both its elements are entries.
  const Case cases[] = {
      {plat::dpaRange, std::vector<int32_t>{75, 150, 600, 75}, 75, 150, 600, 75, 0, {}},
      {plat::dpaRange, std::vector<int32_t>{75, 150}, 75, 150, z, z, 0, {}},
      {plat::dpaList, std::vector<int32_t>{3, 24, 1, 8, 24}, z, 24, z, z, 3, {1, 8, 24}},
      // The device claims 1000 entries but sends two: only those are read.
      {plat::dpaList, std::vector<int32_t>{1000, 8, 1, 8}, z, 8, z, z, 2, {1, 8}},
      {plat::dpaList, std::vector<int32_t>{-4, 8, 1}, z, 8, z, z, 0, {}},
      {plat::dpaList, std::vector<int32_t>{5}, z, z, z, z, 0, {}},
      {plat::dpaList, std::vector<plat::TDeviceGuid>{plat::DeviceFormatBMP, plat::DeviceFormatJPEG}, z, z, z, z, 2,
       {std::string("{b96b3cab-0728-11d3-9d7b-0000f81ef32e}"), std::string("{b96b3cae-0728-11d3-9d7b-0000f81ef32e}")}},
      {plat::dpaFlag, std::vector<int32_t>{0x201}, z, 0x201, z, z, 0, {}},
      {plat::dpaRange, std::string("not a vector"), z, z, z, z, 0, {}},
  };
  for (const auto& c : cases) {
    TIEWiaValues v;
    IEWiaFillValues(IEWiaAttribFromFlags(c.flags), c.raw, v);
    EXPECT_EQ(v.min, c.min);
    EXPECT_EQ(v.normal, c.normal);
    EXPECT_EQ(v.max, c.max);
    EXPECT_EQ(v.step, c.step);
    EXPECT_EQ(v.count, c.count);
    EXPECT_EQ(v.fValues, c.values);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(v.GetValues(c.count)));  // past the end: empty
  }

  FakeRig rig({plat::FakeScannerScript()});
  TIEWia wia(nullptr, rig.manager);
  TIEWiaAttrib attrib;
  std::unique_ptr<TIEWiaValues> values;
  // The attributes and the values come back through the last two arguments. The pointer is checked
  // before use, and a property can be a range and writable at once.
  wia.GetItemPropertyAttrib(plat::dpXRes, nullptr, attrib, values);
  ASSERT_TRUE(values);
  EXPECT_TRUE(attrib.Contains(iewaRange));
  EXPECT_TRUE(attrib.Contains(iewaWrite));
  EXPECT_EQ(values->max, TIEVariant(int32_t{600}));
}

TEST(WiaThumbnail, BottomUpPaddedRowsAndShortBuffers) {
  // 3 x 2 pixels: rows of 9 bytes padded to 12, stored bottom-up.
  std::vector<uint8_t> rows(24, 0);
  // Row 0 holds 0 to 8 and row 1 holds 10 to 18, with zeros left as padding, so swapped rows or
  // copied padding would show in the comparisons.
  for (int k = 0; k < 2; ++k)
    for (int b = 0; b < 9; ++b) rows[k * 12 + b] = static_cast<uint8_t>(10 * k + b);
  TIEBitmap bmp;
  ASSERT_TRUE(IEWiaThumbnailToBitmap(rows, 3, 2, &bmp));
  ASSERT_EQ(bmp.Width(), 3);
  ASSERT_EQ(bmp.PixelFormat(), ie24RGB);
  EXPECT_EQ(std::memcmp(bmp.GetScanLine(1), rows.data(), 9), 0);       // source row 0 is the bottom
  EXPECT_EQ(std::memcmp(bmp.GetScanLine(0), rows.data() + 12, 9), 0);  // source row 1 the top

  // Buffers that cannot hold the rows, zero sizes and wrong types leave the bitmap alone.
  struct Case {
    TIEVariant thumb;
    int32_t w, h;
  } bad[] = {{std::vector<uint8_t>(23), 3, 2}, {std::vector<uint8_t>(), 3, 2}, {rows, 0, 2}, {rows, 3, 0},
             {rows, -3, 2}, {rows, 0x7fffffff, 0x7fffffff}, {std::string("bytes"), 3, 2}, {TIEVariant(), 3, 2}};
  // The bitmap still holds the 3 x 2 picture from the successful call, so an unchanged size shows
  // that a refusal comes before the bitmap is touched.
  for (const auto& c : bad) {
    EXPECT_FALSE(IEWiaThumbnailToBitmap(c.thumb, c.w, c.h, &bmp));
    EXPECT_EQ(bmp.Width(), 3);
    EXPECT_EQ(bmp.Height(), 2);
  }

  // Through a device: the fake camera's 80 x 60 thumbnail; a scanner has none.
  FakeRig rig({plat::FakeCameraScript(), plat::FakeScannerScript()});
  TIEWia wia(nullptr, rig.manager);
  ASSERT_TRUE(wia.ConnectTo_(0));
  TIEBitmap thumb;
  // Children[1] is the second picture, hence seed 2 in the pattern. The scanner's refusal further
  // down must leave this 80-pixel-wide thumbnail in place.
  ASSERT_TRUE(wia.GetItemThumbnail(wia.Device()->Children[1].get(), &thumb));
  ExpectPattern(thumb, 80, 60, 2);
  ASSERT_TRUE(wia.ConnectTo_(1));
  EXPECT_FALSE(wia.GetItemThumbnail(nullptr, &thumb));
  EXPECT_EQ(thumb.Width(), 80);
}

TEST(WiaTransfer, BandsMakePagesInArrivalOrder) {
  std::vector<std::vector<uint8_t>> pages;
  TWiaDataCallBack cb;
  // The page bytes are copied out of the callback's buffer here, because that buffer is emptied
  // again when a new page starts.
  cb.OnGetPage = [&](const plat::TDeviceDataHeader&, const uint8_t* d, int64_t n) {
    pages.emplace_back(d, d + n);
    return true;
  };
  plat::TDeviceDataHeader header;
  const uint8_t a[] = {1, 2}, b[] = {3};
  // A header announces a page, data messages append to it, and the termination delivers it. The
  // status message in between carries no bytes and must add none, so the page is 1, 2, 3.
  EXPECT_TRUE(cb.BandedDataCallback(plat::dmDataHeader, 0, &header, nullptr, 0));
  EXPECT_TRUE(cb.BandedDataCallback(plat::dmData, 10, nullptr, a, 2));
  EXPECT_TRUE(cb.BandedDataCallback(plat::dmData, 20, nullptr, b, 1));
  EXPECT_TRUE(cb.BandedDataCallback(plat::dmStatus, 20, nullptr, nullptr, 0));
  EXPECT_TRUE(cb.BandedDataCallback(plat::dmTermination, 100, nullptr, nullptr, 0));
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0], (std::vector<uint8_t>{1, 2, 3}));
  // A termination without an announced page delivers nothing.
  EXPECT_TRUE(cb.BandedDataCallback(plat::dmTermination, 100, nullptr, nullptr, 0));
  EXPECT_EQ(pages.size(), 1u);

  // New page, then the rest; a false page result and a false progress stop.
  TWiaDataCallBack multi;
  int delivered = 0;
  // Returns true for the first page and false for the second, so the stop has to come out of the
  // termination below.
  multi.OnGetPage = [&](const plat::TDeviceDataHeader&, const uint8_t*, int64_t) { return ++delivered < 2; };
  EXPECT_TRUE(multi.BandedDataCallback(plat::dmDataHeader, 0, &header, nullptr, 0));
  EXPECT_TRUE(multi.BandedDataCallback(plat::dmData, 0, nullptr, a, 2));
  // A new-page message delivers the page gathered so far and empties the buffer; the bytes of the
  // next page would otherwise be appended to the first.
  EXPECT_TRUE(multi.BandedDataCallback(plat::dmNewPage, 50, nullptr, nullptr, 0));
  EXPECT_EQ(multi.DataLen(), 0);
  EXPECT_TRUE(multi.BandedDataCallback(plat::dmDataHeader, 50, &header, nullptr, 0));  // each page has its header
  EXPECT_TRUE(multi.BandedDataCallback(plat::dmData, 60, nullptr, b, 1));
  EXPECT_FALSE(multi.BandedDataCallback(plat::dmTermination, 100, nullptr, nullptr, 0));
  EXPECT_EQ(delivered, 2);
  // Returning false asks for a stop. At 49 percent the data is taken and the callback goes on; at
  // 50 it returns false.
  multi.OnProgress = [](int32_t percent) { return percent < 50; };
  EXPECT_TRUE(multi.BandedDataCallback(plat::dmData, 49, nullptr, a, 2));
  EXPECT_FALSE(multi.BandedDataCallback(plat::dmData, 50, nullptr, a, 2));
}

TEST(WiaTransfer, PictureArrivesDecodedWithItsResolution) {
  auto script = plat::FakeCameraScript();
  // The pixel rows alone take 320 x 3 x 240 = 230400 bytes, so bands of 1000 bytes make at least
  // 231 of them. That is why more than 200 progress calls are expected below.
  script.BandSize = 1000;  // many bands
  FakeRig rig({script});
  TIEWia wia(nullptr, rig.manager);
  ASSERT_TRUE(wia.ConnectTo_(0));
  TIEBitmap target;
  // The component is given the address of the caller's bitmap and decodes into it, so the bitmap
  // has to exist for as long as a transfer may write to it. The page handler receives this same
  // pointer.
  wia.ProcessingBitmap = &target;
  int progressCalls = 0;
  // The result is always true, which keeps the transfer going while the calls are counted.
  wia.OnProgress = [&](int32_t) { return ++progressCalls > 0; };
  int perImage = 0;
  wia.OnGetPage = [&](TIEBitmap* b, TObject*&, int32_t dpiX, int32_t) {
    ++perImage;
    EXPECT_EQ(b, &target);
    EXPECT_EQ(dpiX, 96);
  };
  ASSERT_TRUE(wia.Transfer(wia.Device()->Children[2].get(), false)) << wia.LastError();
  ExpectPattern(target, 320, 240, 3);
  EXPECT_EQ(perImage, 1);
  EXPECT_GT(progressCalls, 200);
  EXPECT_EQ(wia.ProcessingInfo.DPIX, 96);
  EXPECT_EQ(rig.device("fake:camera")->DeleteCount(), 0);
}

TEST(WiaTransfer, BitmapFilePagesAndIntegerConversions) {
  auto script = plat::FakeCameraScript();
  auto& item = script.Items[0];
  // Builds a bitmap file from the item's bare bitmap: 14 bytes of file header starting with "BM",
  // then the old data. Byte 10 begins the offset of the pixels, 14 + 40 = 54. The format is
  // changed along with the data, so the 14 bytes are expected and skipped.
  std::vector<uint8_t> file = {'B', 'M'};
  file.resize(14);
  file[10] = 54;
  file.insert(file.end(), item.Data.begin(), item.Data.end());
  item.Data = file;
  item.Format = plat::DeviceFormatBMP;
  FakeRig rig({script});
  TIEWia wia(nullptr, rig.manager);
  ASSERT_TRUE(wia.ConnectTo_(0));
  TIEBitmap target;
  wia.ProcessingBitmap = &target;
  ASSERT_TRUE(wia.Transfer(nullptr, false)) << wia.LastError();
  ExpectPattern(target, 320, 240, 1);

  // Halves go to the even neighbour: 2.5 becomes 2 but 3.5 becomes 4, and -2.5 becomes -2. An
  // empty variant counts as 0.
  struct Case {
    TIEVariant v;
    int32_t expected;
  } cases[] = {{int32_t{-7}, -7}, {2.5, 2}, {3.5, 4}, {-2.5, -2}, {std::string("42"), 42}, {TIEVariant(), 0}};
  for (const auto& c : cases) EXPECT_EQ(IEWiaValueToInt(c.v), c.expected);
  // What has no 32-bit integer value throws instead of being cut to fit: trailing letters, numbers
  // too large as text or as floating point, and byte arrays.
  for (const TIEVariant& bad : {TIEVariant(std::string("4x")), TIEVariant(std::string("")),
                                TIEVariant(std::string("99999999999")), TIEVariant(1e12),
                                TIEVariant(std::vector<uint8_t>{1})})
    EXPECT_THROW(IEWiaValueToInt(bad), plat::EConvertError);
}

TEST(WiaTransfer, MultiPageAcceptedOrFallsBackToOnePage) {
  for (bool accepts : {true, false}) {
    auto script = plat::FakeScannerScript();
    // A device that refuses several pages does not fail the transfer. The request is still for a
    // batch, but one page arrives and the result is true.
    script.AcceptsMultiPage = accepts;
    script.Items[0].Pages = 3;
    FakeRig rig({script});
    TIEWia wia(nullptr, rig.manager);
    ASSERT_TRUE(wia.ConnectTo_(0));
    // Connecting to a scanner switches picture taking on. It is switched off here so that the
    // transfer reads the flatbed item as scripted.
    wia.SetTakePicture(false);
    TIEBitmap target;
    wia.ProcessingBitmap = &target;
    int pages = 0;
    wia.OnGetPage = [&](TIEBitmap*, TObject*&, int32_t, int32_t) { ++pages; };
    ASSERT_TRUE(wia.Transfer(nullptr, true));
    EXPECT_EQ(pages, accepts ? 3 : 1) << accepts;
    EXPECT_EQ(target.Width(), 200);
  }
}

// A page of a batch that cannot be decoded is not skipped in silence: the
// pages around it still arrive, and the transfer reports the loss.
TEST(WiaTransfer, APageOfABatchThatCannotBeDecodedFailsTheTransfer) {
  struct Case {
    const char* name;
    std::vector<uint8_t> second;
    const char* error;
  };
  const plat::TFakeItem good = plat::MakeFakePicture("/Flatbed", 200, 280, 5);
  // Half the data keeps the header whole, so the announced size is readable and the missing rows
  // are noticed.
  std::vector<uint8_t> cut = good.Data;
  cut.resize(cut.size() / 2);
  for (const Case& c : {Case{"cut short", cut, "incomplete"}, Case{"empty", {}, "no picture"},
                        Case{"garbage", std::vector<uint8_t>(600, 0xAB), "incomplete"}}) {
    auto script = plat::FakeScannerScript();
    script.Items[0].Pages = 3;
    // The faulty page sits in the middle, so the test sees both that the first page was delivered
    // and that the batch went on to the third.
    script.Items[0].PageData = {good.Data, c.second, good.Data};
    FakeRig rig({script});
    TIEWia wia(nullptr, rig.manager);
    ASSERT_TRUE(wia.ConnectTo_(0));
    wia.SetTakePicture(false);
    TIEBitmap target;
    wia.ProcessingBitmap = &target;
    int pages = 0;
    // The handler runs only for pages that were decoded, so it counts two and checks both against
    // the good picture. The loss shows in the false result and in the error text, which names both
    // the number lost and the cause.
    wia.OnGetPage = [&](TIEBitmap* b, TObject*&, int32_t, int32_t) {
      ++pages;
      ExpectPattern(*b, 200, 280, 5);
    };
    EXPECT_FALSE(wia.Transfer(nullptr, true)) << c.name;
    EXPECT_EQ(pages, 2) << c.name;
    EXPECT_NE(wia.LastError().find("1 page of 3"), std::string::npos) << c.name << ": " << wia.LastError();
    EXPECT_NE(wia.LastError().find(c.error), std::string::npos) << c.name << ": " << wia.LastError();
  }
}

// A stopped transfer, a page nothing can decode and a device that vanishes
// midway all fail and leave the target as it was.
TEST(WiaTransfer, FailuresLeaveTheTargetAlone) {
  // Each case changes the camera's script or stops the transfer through the progress handler, and
  // names a part of the error text to expect. The cuts test both ends: 30 bytes do not fill the
  // 40-byte header, while the other cut loses just the last byte. "vanishes" drops the device
  // after two bands of 100 bytes.
  struct Case {
    const char* name;
    std::function<void(plat::TFakeDeviceScript&)> setup;
    std::function<bool(int32_t)> progress;
    const char* error;
  } cases[] = {
      {"unknown format", [](auto& s) { s.Items[0].Format = {0x12345678, 1, 2, {}}; }, nullptr, "could not be decoded"},
      {"garbage bytes", [](auto& s) { s.Items[0].Data.assign(500, 0xAB); }, nullptr, "incomplete"},
      {"no bytes", [](auto& s) { s.Items[0].Data.clear(); }, nullptr, "no picture"},
      {"cut in the header", [](auto& s) { s.Items[0].Data.resize(30); }, nullptr, "incomplete"},
      {"cut in the rows", [](auto& s) { s.Items[0].Data.resize(s.Items[0].Data.size() - 1); }, nullptr, "incomplete"},
      {"vanishes", [](auto& s) { s.GoneAfterBands = 2; s.BandSize = 100; }, nullptr, "no longer connected"},
      {"stopped", [](auto&) {}, [](int32_t p) { return p < 30; }, "stopped"},
  };
  for (const auto& c : cases) {
    auto script = plat::FakeCameraScript();
    c.setup(script);
    FakeRig rig({script});
    TIEWia wia(nullptr, rig.manager);
    ASSERT_TRUE(wia.ConnectTo_(0));
    TIEBitmap target;
    // A small filled bitmap is the witness: a failed transfer must change neither its size nor its
    // pixels, so a page has to be checked before the target is resized.
    target.Allocate(5, 4, ie24RGB);
    target.Fill(77);
    // The byte is read back after filling, so the check does not depend on how Fill spreads its
    // argument over the channels.
    const uint8_t before = static_cast<const uint8_t*>(target.GetScanLine(0))[0];
    wia.ProcessingBitmap = &target;
    wia.OnProgress = c.progress;
    EXPECT_FALSE(wia.Transfer(wia.Device()->Children[0].get(), false)) << c.name;
    EXPECT_NE(wia.LastError().find(c.error), std::string::npos) << c.name << ": " << wia.LastError();
    EXPECT_EQ(target.Width(), 5) << c.name;
    EXPECT_EQ(target.Height(), 4) << c.name;
    EXPECT_EQ(static_cast<const uint8_t*>(target.GetScanLine(0))[0], before) << c.name;
  }
}

TEST(WiaTransfer, NothingToTransferWithoutImagesOrTakePicture) {
  auto script = plat::FakeCameraScript();
  // With no items there is no first image for the null argument to stand for, and a camera does
  // not take a picture by default. The target was never allocated, so its width stays 0.
  script.Items.clear();
  FakeRig rig({script});
  TIEWia wia(nullptr, rig.manager);
  ASSERT_TRUE(wia.ConnectTo_(0));
  TIEBitmap target;
  wia.ProcessingBitmap = &target;
  EXPECT_FALSE(wia.Transfer(nullptr, false));
  EXPECT_EQ(target.Width(), 0);
}

// Take, transfer, delete: only the picture just taken is removed, and only
// after it arrived.
TEST(WiaTransfer, TakeThenDeleteRemovesOnlyTheNewPictureOnceItIsHere) {
  {
    FakeRig rig({plat::FakeCameraScript()});
    TIEWia wia(nullptr, rig.manager);
    ASSERT_TRUE(wia.ConnectTo_(0));
    wia.SetTakePicture(true);
    wia.SetDeleteTakenPicture(true);
    TIEBitmap target;
    wia.ProcessingBitmap = &target;
    std::vector<TIEWiaEvent> events;
    // Collects the events in the order they are raised. The deletion must follow the creation, and
    // the handler's sender is the component itself.
    wia.OnItemsTreeUpdated = [&](TObject* s) {
      EXPECT_EQ(s, &wia);
      events.push_back(wia.LastEvent());
    };
    ASSERT_TRUE(wia.Transfer(nullptr, false)) << wia.LastError();
    // The size and the seed both differ from the scripted 320 x 240 pictures, so this proves that
    // the new picture was transferred and not an older one.
    ExpectPattern(target, 160, 120, 11);
    auto dev = rig.device("fake:camera");
    EXPECT_EQ(dev->DeleteCount(), 1);
    uint32_t flags = 0;
    // The device still knows the path after the deletion and reports it with the deleted flag
    // alone.
    ASSERT_TRUE(dev->ItemType("/TAKEN1", flags));
    EXPECT_EQ(flags, plat::ditDeleted);
    EXPECT_EQ(events, (std::vector<TIEWiaEvent>{ieeItemCreated, ieeItemDeleted}));
    EXPECT_EQ(dev->Script().Items.size(), 3u);  // the older pictures are all there
  }
  {
    // The camera cannot take pictures: the last picture is transferred but stays.
    auto script = plat::FakeCameraScript();
    script.CanTakePicture = false;
    FakeRig rig({script});
    TIEWia wia(nullptr, rig.manager);
    ASSERT_TRUE(wia.ConnectTo_(0));
    // Both switches are on, yet nothing new comes into being. Deletion must depend on a picture
    // having been taken and not on the switch alone, or the user's last picture would be lost.
    wia.SetTakePicture(true);
    wia.SetDeleteTakenPicture(true);
    TIEBitmap target;
    wia.ProcessingBitmap = &target;
    rig.device("fake:camera")->PostEvent(plat::deTreeUpdated, "");  // ends the synchronise loop at once
    ASSERT_TRUE(wia.Transfer(nullptr, false));
    ExpectPattern(target, 320, 240, 3);
    EXPECT_EQ(rig.device("fake:camera")->DeleteCount(), 0);
  }
}

TEST(WiaEvents, DeletingReportsAndMarksTheItem) {
  FakeRig rig({plat::FakeCameraScript()});
  TIEWia wia(nullptr, rig.manager);
  ASSERT_TRUE(wia.ConnectTo_(0));
  int raised = 0;
  wia.OnItemsTreeUpdated = [&](TObject*) { ++raised; };
  // This copies the shared pointer, so the item stays usable whatever happens to the tree later.
  auto item = wia.Device()->Children[0];
  EXPECT_FALSE(wia.IsItemDeleted(item.get()));
  wia.DeleteItem(item.get());
  EXPECT_EQ(raised, 1);
  EXPECT_EQ(wia.LastEvent(), ieeItemDeleted);
  EXPECT_TRUE(wia.IsItemDeleted(item.get()));
  // The local tree is not changed; the tree view leaves the item out.
  EXPECT_EQ(wia.Device()->Children.size(), 3u);
  plat::TTreeNodes nodes(nullptr);
  wia.FillTreeView(&nodes, false);
  // The root and two pictures remain. The deleted one is skipped while filling, so the second
  // picture moves up to node 1.
  EXPECT_EQ(nodes.Count(), 3);
  EXPECT_EQ(nodes.Item(1)->Text(), "PICT0002");
  rig.device("fake:camera")->PostEvent(plat::deTreeUpdated, "");
  // The posted event waits at the device until the component is told to process events; only then
  // does LastEvent change.
  wia.ProcessEvents();
  EXPECT_EQ(wia.LastEvent(), ieeTreeUpdated);
  // Reading the tree again from the device is what finally drops the deleted item, from three
  // children to two.
  wia.UpdateItems();
  EXPECT_EQ(wia.Device()->Children.size(), 2u);
}

// Items kept from an earlier tree stay valid objects; using them fails
// cleanly, and a cancelled device choice keeps the connection.
TEST(WiaItems, ItemsOfAnEarlierConnectionAreRefused) {
  FakeRig rig({plat::FakeCameraScript(), plat::FakeScannerScript()});
  TIEWia wia(nullptr, rig.manager);
  ASSERT_TRUE(wia.ConnectTo_(0));
  // The shared pointer keeps the item alive past the reconnection. The raw pointer is what the
  // component's methods take, so they have to recognise a stale item themselves.
  std::shared_ptr<TIEWiaItem> kept = wia.Device()->Children[0];
  TIEWiaItem* keptRaw = kept.get();

  wia.OnSelectDevice = [](TIEWia*, std::string&) { return false; };  // cancelled
  EXPECT_FALSE(wia.ConnectToUsingDialog_());
  ASSERT_NE(wia.Device(), nullptr);
  TIEBitmap target;
  wia.ProcessingBitmap = &target;
  // The transfer of the kept item still works, which shows that the cancelled choice left the
  // connection itself in place and not just some device.
  EXPECT_TRUE(wia.Transfer(keptRaw, false));

  ASSERT_TRUE(wia.ConnectTo_(0));  // the same device again: a new connection
  // The new size marks the target: it must still be 2 wide after the refused transfer.
  target.Allocate(2, 2, ie24RGB);
  EXPECT_FALSE(wia.Transfer(keptRaw, false));
  EXPECT_NE(wia.LastError().find("earlier connection"), std::string::npos);
  EXPECT_EQ(target.Width(), 2);
  EXPECT_FALSE(wia.GetItemThumbnail(keptRaw, &target));
  EXPECT_FALSE(wia.SetItemProperty(plat::dpTymed, 128, keptRaw));
  EXPECT_EQ(kept->This, "/PICT0001");  // still a valid object
  // DeleteItem is not checked through a result here, so the refusal is read from the device's
  // count of deletions.
  wia.DeleteItem(keptRaw);
  EXPECT_EQ(rig.device("fake:camera")->DeleteCount(), 0);

  // Refreshing the tree keeps handed-out items alive too.
  auto fresh = wia.Device()->Children[1];
  wia.UpdateItems();
  EXPECT_EQ(fresh->This, "/PICT0002");
  // A refresh within one connection does not make older items stale, unlike the reconnection
  // above, so this transfer succeeds.
  EXPECT_TRUE(wia.Transfer(fresh.get(), false));
}

// The acquire dialog lists the device's pictures (nested ones too); the
// chosen ones, in list order, become the root's only children; a cancel
// rebuilds the whole tree; without a device nothing is asked.
TEST(WiaItems, AcquireDialogChoosesTheRootsChildren) {
  auto owned = std::make_unique<plat::TScriptedUIServices>();
  // The plain pointer is taken before ownership moves to the global slot. It stays good until the
  // previous services are put back at the end, after the inner block has destroyed the components
  // that use them.
  plat::TScriptedUIServices* ui = owned.get();
  auto previous = plat::SetUIServices(std::move(owned));
  {
    FakeRig rig({plat::FakeCameraScript(), FolderCamera()});
    TIEWia wia(nullptr, rig.manager);
    ASSERT_TRUE(wia.ConnectTo_(0));
    // The answer names picture 3 before picture 2, yet the children must come out as 2, then 3:
    // the order of the list decides, not the order of choosing.
    ui->ExpectListMultiChoice(std::vector<std::string>{"PICT0003", "PICT0002"});
    ASSERT_TRUE(wia.ShowAcquireDialog(true));
    ASSERT_EQ(ui->Shown().size(), 1u);
    EXPECT_EQ(ui->Shown()[0].Caption, "Fake Camera");
    EXPECT_EQ(ui->Shown()[0].Text, "Pictures to bring in");
    ASSERT_EQ(wia.Device()->Children.size(), 2u);
    EXPECT_EQ(wia.Device()->Children[0]->This, "/PICT0002");
    EXPECT_EQ(wia.Device()->Children[1]->This, "/PICT0003");
    EXPECT_TRUE(wia.Device()->Children[0]->ItemType.Contains(witImage));
    TIEBitmap target;
    wia.ProcessingBitmap = &target;
    ASSERT_TRUE(wia.Transfer(nullptr, false));  // the first chosen picture
    ExpectPattern(target, 320, 240, 2);

    auto kept = wia.Device()->Children[1];
    // An empty answer plays the user's cancel. The call returns false, and the earlier choice of
    // two is undone: all three pictures are back.
    ui->ExpectListMultiChoice(std::nullopt);
    EXPECT_FALSE(wia.ShowAcquireDialog(false));
    ASSERT_EQ(wia.Device()->Children.size(), 3u);  // the whole tree again
    EXPECT_EQ(wia.Device()->Children[0]->This, "/PICT0001");
    EXPECT_EQ(kept->This, "/PICT0003");  // items handed out stay valid
    EXPECT_TRUE(wia.Transfer(kept.get(), false));

    // Pictures inside folders are offered with their folder.
    ASSERT_TRUE(wia.ConnectTo_("Folder Camera"));
    // Nested pictures are labelled with their path without the leading slash. A chosen one becomes
    // a direct child of the root but keeps its full path, so it can still be transferred.
    ui->ExpectListMultiChoice(std::vector<std::string>{"TOP", "DCIM/SUB/B"});
    ASSERT_TRUE(wia.ShowAcquireDialog(true));
    ASSERT_EQ(wia.Device()->Children.size(), 2u);
    EXPECT_EQ(wia.Device()->Children[0]->This, "/DCIM/SUB/B");
    EXPECT_EQ(wia.Device()->Children[1]->This, "/TOP");
    ASSERT_TRUE(wia.Transfer(nullptr, false));
    ExpectPattern(target, 16, 12, 2);
    EXPECT_EQ(ui->Pending(), 0u);

    TIEWia none(nullptr, std::make_shared<plat::TDeviceManager>());
    EXPECT_FALSE(none.ShowAcquireDialog(true));
    EXPECT_EQ(none.Device(), nullptr);
    // The count stays at the three dialogs shown before: two choices and one cancel. Without a
    // device the call returns before it asks.
    EXPECT_EQ(ui->Shown().size(), 3u);
    EXPECT_TRUE(ui->Unexpected().empty());
  }
  plat::SetUIServices(std::move(previous));
}

TEST(WiaTransfer, SavesTheRawPageWhenAsked) {
  FakeRig rig({plat::FakeCameraScript()});
  TIEWia wia(nullptr, rig.manager);
  ASSERT_TRUE(wia.ConnectTo_(0));
  // A name of this process's own: a run at the same time never shares it.
  const std::string file = testing::TempDir() + "/wia_raw_page_" + std::to_string(::getpid()) + ".dib";
  wia.SetSaveTransferBufferAs(file);
  TIEBitmap target;
  wia.ProcessingBitmap = &target;
  // The null item means the first picture. The saved file must be as long as that item's scripted
  // data, which shows that the page is written as received and not as decoded.
  ASSERT_TRUE(wia.Transfer(nullptr, false));
  FILE* f = std::fopen(file.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::fseek(f, 0, SEEK_END);
  EXPECT_EQ(std::ftell(f), static_cast<long>(rig.device("fake:camera")->Script().Items[0].Data.size()));
  std::fclose(f);
  std::remove(file.c_str());
}

TEST(WiaTransfer, BitmapPageSizesFromTheirHeaders) {
  const std::vector<uint8_t> rgb(5 * 3 * 3, 9), grey(5 * 3, 9);
  const auto dib24 = plat::MakeDeviceDIB(rgb.data(), 5, 3, 3, 72);   // rows of 15 bytes padded to 16
  const auto dib8 = plat::MakeDeviceDIB(grey.data(), 5, 3, 1, 72);   // 256 palette entries, rows of 8
  EXPECT_EQ(dib24.size(), 40u + 16 * 3);
  EXPECT_EQ(dib8.size(), 40u + 1024 + 8 * 3);
  // The result is the whole size the headers call for: 40 + 16 x 3 = 88, and with a palette 40 +
  // 1024 + 8 x 3 = 1088. The last argument says whether a 14-byte file header comes first, which
  // makes 102 of the 88.
  EXPECT_EQ(IEWiaDibBytesNeeded(dib24.data(), static_cast<int64_t>(dib24.size()), false), 88);
  EXPECT_EQ(IEWiaDibBytesNeeded(dib8.data(), static_cast<int64_t>(dib8.size()), false), 1088);
  std::vector<uint8_t> file = {'B', 'M'};
  file.resize(14);
  file.insert(file.end(), dib24.begin(), dib24.end());
  EXPECT_EQ(IEWiaDibBytesNeeded(file.data(), static_cast<int64_t>(file.size()), true), 102);
  EXPECT_EQ(IEWiaDibBytesNeeded(dib24.data(), static_cast<int64_t>(dib24.size()), true), -1);  // no "BM"

  // Overwrites four bytes, lowest first, in a fresh copy of the 24-bit bitmap, so each check
  // changes one header field alone: the header size at 0, the width at 4, the height at 8, the
  // compression at 16.
  auto patched = [&](size_t at, uint32_t v) {
    auto d = dib24;
    for (int i = 0; i < 4; ++i) d[at + i] = static_cast<uint8_t>(v >> (8 * i));
    return IEWiaDibBytesNeeded(d.data(), static_cast<int64_t>(d.size()), false);
  };
  EXPECT_EQ(patched(8, static_cast<uint32_t>(-3)), 88);  // top-down rows
  EXPECT_EQ(patched(4, 0), -1);                          // no width
  // A huge width is not refused here; the size is worked out in 64 bits as 19327352872. In 32 bits
  // it would wrap round to a small number that a short buffer might seem to satisfy.
  EXPECT_EQ(patched(4, 0x7fffffff), 40 + int64_t{((0x7fffffffLL * 24 + 31) / 32) * 4} * 3);
  EXPECT_EQ(patched(0, 13), -1);                         // unknown header size
  EXPECT_EQ(patched(0, 0xffffffff), -1);
  EXPECT_EQ(patched(16, 7), -1);                         // unknown compression
  // One byte less than the 40-byte header is already too little to read the fields from.
  EXPECT_EQ(IEWiaDibBytesNeeded(dib24.data(), 39, false), -1);
  EXPECT_EQ(IEWiaDibBytesNeeded(nullptr, 0, false), -1);
}

// A user without hardware picks the fake devices with IE_FAKE_DEVICES.
TEST(WiaDevices, TheEnvironmentOffersTheFakeDevices) {
  // The setting is a list separated by commas. Unknown names and empty entries are passed over, so
  // "bogus," yields no device and no error.
  EXPECT_EQ(plat::FakeScriptsFromSetting("1").size(), 1u);
  EXPECT_EQ(plat::FakeScriptsFromSetting("camera,scanner").size(), 2u);
  EXPECT_TRUE(plat::FakeScriptsFromSetting("bogus,").empty());

  // The process's manager keeps SANE running while it has its scanner
  // backend; the tests of the real libraries need it stopped between them
  // (and find it so when this program runs its tests again).
  struct StopSane {
    // The destructor does the stopping, so it also happens when a failed ASSERT leaves the test
    // early.
    ~StopSane() { plat::DefaultDeviceManager()->RemoveBackend("sane"); }
  } stopSane;
  // The variable has to be set before the process's manager is first made, since it is read at
  // that moment. It is removed straight afterwards so that later code does not see it.
  setenv("IE_FAKE_DEVICES", "scanner,camera", 1);
  TIEWia wia(nullptr);  // the process's manager, made now from the environment
  unsetenv("IE_FAKE_DEVICES");
  std::vector<std::string> ids;
  for (int32_t i = 0; i < wia.DevicesInfoCount(); ++i) ids.push_back(wia.GetDevicesInfo(i)->ID);
  // At least two and not exactly two, because devices really attached to the machine may follow
  // the fake ones.
  ASSERT_GE(ids.size(), 2u);
  EXPECT_EQ(ids[0], "fake:scanner");  // the fake devices come first
  EXPECT_EQ(ids[1], "fake:camera");
  ASSERT_TRUE(wia.ConnectTo_("Fake Camera"));
  EXPECT_EQ(wia.Device()->Children.size(), 3u);
}

// Two scripted backends in one manager share their prefix: the devices of
// each are reached.
TEST(WiaDevices, DevicesOfBackendsSharingAPrefixAllOpen) {
  auto manager = std::make_shared<plat::TDeviceManager>();
  manager->AddBackend(plat::CreateFakeBackend({plat::FakeCameraScript()}));
  // The scanner sits in the second backend. Connecting to it would fail if the search ended at the
  // first backend whose prefix fits.
  manager->AddBackend(plat::CreateFakeBackend({plat::FakeScannerScript()}));
  TIEWia wia(nullptr, manager);
  ASSERT_EQ(wia.DevicesInfoCount(), 2);
  ASSERT_TRUE(wia.ConnectTo_("Fake Scanner"));
  EXPECT_EQ(wia.GetDevicesInfo(wia.ConnectedDeviceIndex())->DeviceType, iewScanner);
  ASSERT_TRUE(wia.ConnectTo_("Fake Camera"));
  EXPECT_EQ(wia.GetDevicesInfo(wia.ConnectedDeviceIndex())->DeviceType, iewDigitalCamera);
}

// Without a handler the user chooses from the device names; a cancel keeps
// the connection, and without devices nothing is asked.
TEST(WiaDevices, TheUserChoosesTheDevice) {
  auto owned = std::make_unique<plat::TScriptedUIServices>();
  plat::TScriptedUIServices* ui = owned.get();
  auto previous = plat::SetUIServices(std::move(owned));
  {
    FakeRig rig({plat::FakeCameraScript(), plat::FakeScannerScript()});
    TIEWia wia(nullptr, rig.manager);
    // Three answers are queued and used up in this order by the three dialog calls below; the
    // empty one is the cancel.
    ui->ExpectListChoice("Fake Scanner").ExpectListChoice(std::nullopt).ExpectListChoice("Fake Camera");
    const TIEWiaDeviceInfo* before = wia.GetDevicesInfo(0);
    ASSERT_TRUE(wia.ConnectToUsingDialog_());  // the list is read again for the choice
    EXPECT_EQ(before->Name, "Fake Camera");    // and entries handed out stay valid
    ASSERT_EQ(ui->Shown().size(), 1u);
    EXPECT_EQ(ui->Shown()[0].Caption, "Select Device");
    EXPECT_EQ(ui->Shown()[0].Text, "Camera or scanner");
    EXPECT_EQ(wia.ConnectedDeviceIndex(), 1);
    // The address of the root is kept to show that a cancel leaves the very same tree in place; a
    // new connection to the same scanner would not be enough.
    TIEWiaItem* scanner = wia.Device();
    EXPECT_FALSE(wia.ConnectToUsingDialog_());  // cancelled
    EXPECT_EQ(wia.Device(), scanner);
    ASSERT_TRUE(wia.ConnectToUsingDialog_());
    EXPECT_EQ(wia.ConnectedDeviceIndex(), 0);
    EXPECT_EQ(ui->Pending(), 0u);

    TIEWia none(nullptr, std::make_shared<plat::TDeviceManager>());
    EXPECT_FALSE(none.ConnectToUsingDialog_());
    // Still the three dialogs from above: with no devices the call returns false without showing
    // an empty list.
    EXPECT_EQ(ui->Shown().size(), 3u);
  }
  // The previous services go back only after the inner block has ended, so nothing in it is left
  // using the scripted ones when they are destroyed.
  plat::SetUIServices(std::move(previous));
}
