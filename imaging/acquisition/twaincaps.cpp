// TWAIN capabilities: container readers and writers, the negotiation and
// the cache reader.
#include "imaging/acquisition/twaincaps.h"

#include <cstring>

#include "platform/devices/twainsource.h"

namespace ie {

namespace {

std::string Hex4(uint32_t v) {
  char s[16];
  // The mask keeps the text to four digits, as %04X sets a minimum width and not a maximum.
  std::snprintf(s, sizeof s, "%04X", v & 0xFFFF);
  return s;
}


// A container the source answered with, as far as it holds bytes.
struct TContainer {
  // P must stay declared before Size, because members are initialised in that order and Size tests
  // P.
  const uint8_t* P = nullptr;
  uint64_t Size = 0;
  // A failed lock gives Size 0, so the size tests of the readers also cover a null P. The struct
  // does not own the handle: whoever asked for the container frees it.
  explicit TContainer(TW_HANDLE h) : P(static_cast<const uint8_t*>(TWGlobalLock(h))), Size(P ? TWGlobalSize(h) : 0) {}
};

// The one value of a capability: its item type and 32-bit item.
bool ReadOneValue(tgrec& grec, TW_UINT16 Id, TW_UINT16& ItemType, uint32_t& Item) {
  TW_CAPABILITY cap{};
  if (!GetCapability(grec, cap, Id)) return false;
  const TContainer c(cap.hContainer);
  // A one value takes 6 bytes: the 16-bit item type, then a 32-bit item at offset 2. Another
  // container type or a shorter block is a failure and leaves the outputs unwritten.
  const bool ok = cap.ConType == TWON_ONEVALUE && c.Size >= 6;
  if (ok) {
    ItemType = TWGet16(c.P);
    Item = TWGet32(c.P + 2);
  }
  // Type and item are copied out by now, and c.P must not be read after this.
  TWGlobalFree(cap.hContainer);
  return ok;
}

// Sends one value after the support test.
bool SetOneValue(tgrec& grec, TW_UINT16 Id, TW_UINT16 ItemType, uint32_t Item, const char* Name, const char* OkText) {
  // A successful MSG_GET is the support test. Its answer is not looked at, but the container that
  // came with it still has to be freed.
  TW_CAPABILITY probe{};
  if (!GetCapability(grec, probe, Id)) return false;
  TWGlobalFree(probe.hContainer);
  IETW_Log(Name);
  TW_HANDLE h = TWGlobalAlloc(6);
  auto* p = static_cast<uint8_t*>(TWGlobalLock(h));
  bool ok = false;
  // When the block cannot be locked nothing is sent, and ok stays false.
  if (p) {
    TWPut16(p, ItemType);
    TWPut32(p + 2, Item);
    TW_CAPABILITY cap{Id, TWON_ONEVALUE, h};
    ok = IETW_DS(grec, DG_CONTROL, DAT_CAPABILITY, MSG_SET, &cap);
  }
  // The block stays the caller's after MSG_SET, so it is freed here whether the source took the
  // value or not.
  TWGlobalFree(h);
  IETW_Log(std::string("  ") + Name + (ok ? std::string(" : ") + OkText : " : FAILED!"));
  return ok;
}

// A list's items and current value from an answered container: the common
// part of the two list readers.
template <typename List, typename Convert>
bool FillList(tgrec& grec, List* L, TW_UINT16 Id, bool Fix32, Convert ToValue) {
  TW_CAPABILITY cap{};
  if (!L || !GetCapability(grec, cap, Id)) return false;
  // Cleared only once the source has answered, so a refused request leaves the list as it was. A
  // container that turns out unusable below leaves it cleared.
  L->Clear();
  const char* name = Fix32 ? "GetFix32asDouble" : "GetUINT16asInteger";
  IETW_Log(name);
  const TContainer c(cap.hContainer);
  bool ok = false;
  if (c.Size >= 2) {
    const TW_UINT16 itemType = TWGet16(c.P);
    const int64_t itemSize = TWItemSize(itemType);
    // TwainItemValue is used only on items of 1 to 4 bytes. Strings and types without a known size
    // make the read fail.
    const bool sized = itemSize > 0 && itemSize <= 4;
    switch (cap.ConType) {
      case TWON_ARRAY:
      case TWON_ENUMERATION: {
        const uint64_t header = cap.ConType == TWON_ARRAY ? TW_ARRAY_HEADER : TW_ENUMERATION_HEADER;
        // The header test must come before the count is checked, since c.Size - header is unsigned
        // and would wrap on a shorter block.
        if (!sized || c.Size < header) break;
        // Arrays and enumerations both keep the item count at offset 2. It is checked by dividing
        // the bytes left by the item size, so a huge count cannot overflow a product.
        const uint64_t n = TWGet32(c.P + 2);
        // Only the items the container holds (and an int32 count of them).
        if (n > (c.Size - header) / static_cast<uint64_t>(itemSize) || n > 0x7FFFFFFF) break;
        // A FIX32 enumeration without items is a failure, so the caller's fallback applies. An
        // empty array or an empty integer enumeration succeeds with no items.
        if (cap.ConType == TWON_ENUMERATION && Fix32 && n == 0) break;
        L->SetCount(static_cast<int32_t>(n));
        for (uint64_t i = 0; i < n; ++i)
          L->SetItem(static_cast<int32_t>(i), ToValue(TwainItemValue(itemType, c.P + header + i * itemSize)));
        // An array has no current index, so after one the list's current value is not set here.
        if (cap.ConType == TWON_ENUMERATION) {
          // A current index outside the items gives no current value.
          const uint64_t current = TWGet32(c.P + 6);
          if (current < n) L->SetCurrentValue(L->GetItem(static_cast<int32_t>(current)));
        }
        ok = true;
        break;
      }
      case TWON_ONEVALUE: {
        if (!sized || c.Size < 6) break;
        auto v = ToValue(TwainItemValue(itemType, c.P + 2));
        // A negative resolution is replaced by 300. This applies to the one value container only,
        // not to items of a list or range.
        if (Fix32 && (Id == ICAP_XRESOLUTION || Id == ICAP_YRESOLUTION) && v < 0) v = 300.0;
        L->SetCount(1);
        L->SetItem(0, v);
        L->SetCurrentValue(L->GetItem(0));
        ok = true;
        break;
      }
      case TWON_RANGE: {
        // A range takes 22 bytes: the type, then five 32-bit fields at 2, 6, 10, 14 and 18 for
        // minimum, maximum, step, default and current. The default at 14 is not read, and no items
        // are added to the list.
        if (!sized || c.Size < 22) break;
        L->SetRangeMin(ToValue(TwainItemValue(itemType, c.P + 2)));
        L->SetRangeMax(ToValue(TwainItemValue(itemType, c.P + 6)));
        L->SetRangeStep(ToValue(TwainItemValue(itemType, c.P + 10)));
        L->SetCurrentValue(ToValue(TwainItemValue(itemType, c.P + 18)));
        ok = true;
        break;
      }
      // Other container types leave ok false but still reach the free below.
      default: break;
    }
  }
  TWGlobalFree(cap.hContainer);
  IETW_Log(std::string("  ") + name + (ok ? " : ok" : " : FAILED!"));
  return ok;
}

int32_t Low16(double v) {
  // Written as a negated test so that NaN fails it too. The bounds also keep the conversion to
  // int64_t defined.
  if (!(v > -2147483649.0 && v < 2147483648.0)) return 0;
  // Drops the fraction and keeps the low 16 bits: 2.9 gives 2, 65537 gives 1 and -1 gives 65535.
  return static_cast<uint16_t>(static_cast<uint32_t>(static_cast<int64_t>(v)));
}

// Makes ICAP_UNITS inches when the source says otherwise.
void ForceInches(tgrec& grec, bool Log) {
  if (Log) IETW_Log("  IETW_SetCapabilities : ICAP_UNITS");
  TIEIntegerList units;
  // Inches is unit code 0, so a source already using it gets no message, and neither does one that
  // cannot report its unit.
  if (GetUINT16asInteger(grec, &units, ICAP_UNITS) && units.CurrentValue() != 0) {
    // The value goes into the list first because the setter sends only what the list records as
    // changed.
    units.SetCurrentValue(TWUN_INCHES);
    SetIntegerAsUINT16Capability(grec, &units, ICAP_UNITS);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Readers

bool GetCapability(tgrec& grec, TW_CAPABILITY& Cap, TW_UINT16 Id) {
  Cap.Cap = Id;
  // Leaves the choice of container to the source, which is why callers test ConType before reading
  // fields.
  Cap.ConType = TWON_DONTCARE16;
  Cap.hContainer = nullptr;
  IETW_Log("GetCapability : $" + Hex4(Id));
  const bool ok = IETW_DS(grec, DG_CONTROL, DAT_CAPABILITY, MSG_GET, &Cap);
  IETW_Log(ok ? "  GetCapability : Ok" : "  GetCapability : FAILED!");
  // A container left behind by a failed request is freed here, so callers have one to free only
  // after true.
  if (!ok && Cap.hContainer) {
    TWGlobalFree(Cap.hContainer);
    Cap.hContainer = nullptr;
  }
  return ok;
}

bool GetOneBoolCapability(tgrec& grec, bool& Value, TW_UINT16 Id) {
  TW_UINT16 type = 0;
  uint32_t item = 0;
  if (!ReadOneValue(grec, Id, type, item)) return false;
  // A TWAIN boolean is 16 bits wide, so the upper half of the item is ignored. On failure Value is
  // not touched, and callers supply their own fallback.
  Value = (item & 0xFFFF) != 0;
  return true;
}

bool GetOneUINT16Capability(tgrec& grec, uint16_t& Value, TW_UINT16 Id) {
  TW_UINT16 type = 0;
  uint32_t item = 0;
  if (!ReadOneValue(grec, Id, type, item)) return false;
  Value = static_cast<uint16_t>(item & 0xFFFF);
  return true;
}

bool GetOneINT16Capability(tgrec& grec, int16_t& Value, TW_UINT16 Id) {
  TW_UINT16 type = 0;
  uint32_t item = 0;
  if (!ReadOneValue(grec, Id, type, item)) return false;
  // Goes through uint16_t so that the sign comes from bit 15: an item of 0xFFFF gives -1.
  Value = static_cast<int16_t>(static_cast<uint16_t>(item & 0xFFFF));
  return true;
}

bool GetOneINT32Capability(tgrec& grec, int32_t& Value, TW_UINT16 Id) {
  TW_UINT16 type = 0;
  uint32_t item = 0;
  if (!ReadOneValue(grec, Id, type, item)) return false;
  Value = static_cast<int32_t>(item);
  return true;
}

bool GetOneFIX32asDouble(tgrec& grec, double& Value, TW_UINT16 Id) {
  IETW_Log("GetOnFIX32asDouble");
  TW_UINT16 type = 0;
  uint32_t item = 0;
  const bool ok = ReadOneValue(grec, Id, type, item);
  // FIX32 is a signed 16-bit whole part plus a fraction in 65536ths: whole 2 with fraction 32768
  // is 2.5.
  if (ok) Value = Fix32ToDouble(ItemToFix32(item));
  IETW_Log(ok ? "  GetOneFIX32asDouble : ok" : "  GetOneFIX32asDouble : FAILED!");
  return ok;
}

bool GetOneStringCapability(tgrec& grec, std::string& Value, TW_UINT16 Id) {
  TW_CAPABILITY cap{};
  if (!GetCapability(grec, cap, Id)) return false;
  const TContainer c(cap.hContainer);
  const bool ok = c.Size >= 2;
  if (ok) {
    // The zero-terminated text from the item on, within the container.
    const auto* text = reinterpret_cast<const char*>(c.P + 2);
    // Text without a terminator ends with the container, and a container of just 2 bytes gives an
    // empty string. The copy has to be made before the container is freed.
    Value.assign(text, strnlen(text, static_cast<size_t>(c.Size - 2)));
  }
  TWGlobalFree(cap.hContainer);
  return ok;
}

bool GetFix32asDouble(tgrec& grec, TIEDoubleList* List, TW_UINT16 Id) {
  // The true flag does more than pick the log name: it turns on the rules for empty enumerations
  // and for negative resolutions in FillList.
  return FillList(grec, List, Id, true, [](double v) { return v; });
}

bool GetUINT16asInteger(tgrec& grec, TIEIntegerList* List, TW_UINT16 Id) {
  // Items reach the conversion as doubles, which hold any 32-bit integer exactly, and Low16 then
  // cuts them to an unsigned 16-bit value.
  return FillList(grec, List, Id, false, [](double v) { return Low16(v); });
}

// ---------------------------------------------------------------------------
// Setters

bool SetOnBoolCapability(tgrec& grec, bool Value, TW_UINT16 Id) {
  return SetOneValue(grec, Id, TWTY_BOOL, Value ? 1 : 0, "SetOnBoolCapability", "Ok");
}

bool SetOneUINT16Capability(tgrec& grec, uint16_t Value, TW_UINT16 Id) {
  return SetOneValue(grec, Id, TWTY_UINT16, Value, "SetOneUINT16Capability", "ok");
}

bool SetOneINT16Capability(tgrec& grec, int16_t Value, TW_UINT16 Id) {
  // The cast to uint16_t stops sign extension: -1 is sent as 0x0000FFFF, not 0xFFFFFFFF.
  return SetOneValue(grec, Id, TWTY_INT16, static_cast<uint16_t>(Value), "SetOneINT16Capability", "ok");
}

bool SetOneINT32Capability(tgrec& grec, int32_t Value, TW_UINT16 Id) {
  return SetOneValue(grec, Id, TWTY_INT32, static_cast<uint32_t>(Value), "SetOneINT32Capability", "ok");
}

bool SetOneDoubleAsFIX32Capability(tgrec& grec, double Value, TW_UINT16 Id) {
  return SetOneValue(grec, Id, TWTY_FIX32, Fix32ToItem(DoubleToFix32(Value)), "SetOneDoubleAsFIX32Capability", "ok");
}

namespace {

// Sends what a list's change set asks for: the items as an enumeration,
// the current value as a one value, and (FIX32 only) the range.
template <typename List, typename Encode>
bool SendList(tgrec& grec, List* L, TW_UINT16 Id, TW_UINT16 ItemType, const char* Name, Encode ToItem) {
  TW_CAPABILITY probe{};
  if (!L || !GetCapability(grec, probe, Id)) return false;
  TWGlobalFree(probe.hContainer);
  IETW_Log(Name);
  const int64_t itemSize = TWItemSize(ItemType);
  // Stays true when the change set is empty: a supported capability with nothing to send is a
  // success.
  bool result = true;
  // Allocates a block, lets fill write it, sends it and frees it again. fill runs only on a locked
  // block, and size must cover all it writes.
  auto send = [&](TW_UINT16 conType, uint64_t size, auto fill) {
    TW_HANDLE h = TWGlobalAlloc(size);
    auto* p = static_cast<uint8_t*>(TWGlobalLock(h));
    bool ok = false;
    if (p) {
      fill(p);
      TW_CAPABILITY cap{Id, conType, h};
      ok = IETW_DS(grec, DG_CONTROL, DAT_CAPABILITY, MSG_SET, &cap);
    }
    TWGlobalFree(h);
    return ok;
  };
  const auto changed = L->Changed();
  if (changed.Contains(ielItems)) {
    const int32_t n = L->Count();
    // The fixed fields end at byte 14, so 16 leaves room for them: three UINT16 items ask for 3 *
    // 2 + 16 = 22 bytes.
    result = send(TWON_ENUMERATION, static_cast<uint64_t>(n) * static_cast<uint64_t>(itemSize) + 16, [&](uint8_t* p) {
      TWPut16(p, ItemType);
      TWPut32(p + 2, static_cast<uint32_t>(n));
      TWPut32(p + 6, static_cast<uint32_t>(L->IndexOf(L->CurrentValue())));  // -1 when not among the items
      TWPut32(p + 10, 0);
      for (int32_t i = 0; i < n; ++i) {
        const uint32_t item = ToItem(L->GetItem(i));
        // Copies the first itemSize bytes of the 32-bit item. For UINT16 these are two bytes,
        // which hold the low half on a little-endian machine.
        std::memcpy(p + TW_ENUMERATION_HEADER + static_cast<int64_t>(i) * itemSize, &item, static_cast<size_t>(itemSize));
      }
    });
  }
  // Goes out after the items, so the value is chosen from the new set. A value missing from the
  // items, sent above as index -1, still reaches the source this way.
  if (changed.Contains(ielCurrentValue)) {
    result = send(TWON_ONEVALUE, 6, [&](uint8_t* p) {
      TWPut16(p, ItemType);
      TWPut32(p + 2, ToItem(L->CurrentValue()));
    });
  }
  // Decided at compile time by the list type: an integer list sends no range even when its change
  // set contains ielRange.
  if constexpr (std::is_same_v<List, TIEDoubleList>) {
    if (changed.Contains(ielRange)) {
      // Uses the same 22-byte layout that FillList reads, with 0 written as the default at offset
      // 14.
      result = send(TWON_RANGE, 22, [&](uint8_t* p) {
        TWPut16(p, ItemType);
        TWPut32(p + 2, ToItem(L->RangeMin()));
        TWPut32(p + 6, ToItem(L->RangeMax()));
        TWPut32(p + 10, ToItem(L->RangeStep()));
        TWPut32(p + 14, 0);
        TWPut32(p + 18, ToItem(L->CurrentValue()));
      });
    }
  }
  IETW_Log(std::string("  ") + Name + (result ? " : ok" : " : FAILED!"));
  return result;
}

}  // namespace

bool SetIntegerAsUINT16Capability(tgrec& grec, TIEIntegerList* List, TW_UINT16 Id) {
  return SendList(grec, List, Id, TWTY_UINT16, "SetIntegerAsUINT16Capability",
                  [](int32_t v) { return static_cast<uint32_t>(static_cast<uint16_t>(v)); });
}

bool SetDoubleAsFIX32Capability(tgrec& grec, TIEDoubleList* List, TW_UINT16 Id) {
  return SendList(grec, List, Id, TWTY_FIX32, "SetDoubleAsFIX32Capability",
                  [](double v) { return Fix32ToItem(DoubleToFix32(v)); });
}

// ---------------------------------------------------------------------------
// The acquire frame

void GetAcquireFrame(tgrec& grec, TIEDRect& Frame) {
  IETW_Log("GetAcquireFrame");
  TW_IMAGELAYOUT layout{};
  // The frame comes in the unit set by ICAP_UNITS, so inches must be in force before this call. On
  // failure Frame keeps its earlier values.
  if (IETW_DS(grec, DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET, &layout)) {
    Frame.Left = Fix32ToDouble(layout.Frame.Left);
    Frame.Top = Fix32ToDouble(layout.Frame.Top);
    Frame.Right = Fix32ToDouble(layout.Frame.Right);
    Frame.Bottom = Fix32ToDouble(layout.Frame.Bottom);
    IETW_Log("  GetAcquireFrame : ok");
  } else {
    IETW_Log("  GetAcquireFrame : FAILED!");
  }
}

void SetAcquireFrame(tgrec& grec, double Left, double Top, double Right, double Bottom) {
  IETW_Log("SetAcquireFrame");
  // Zeroed first, so the fields of the layout other than the frame go out as 0.
  TW_IMAGELAYOUT layout{};
  layout.Frame.Left = DoubleToFix32(Left);
  layout.Frame.Top = DoubleToFix32(Top);
  layout.Frame.Right = DoubleToFix32(Right);
  layout.Frame.Bottom = DoubleToFix32(Bottom);
  // The answer is not passed on, so a caller that needs the frame in force has to ask with
  // GetAcquireFrame.
  IETW_DS(grec, DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, &layout);
  IETW_Log("  SetAcquireFrame : end");
}

// ---------------------------------------------------------------------------
// The negotiation

bool IETW_SetCapabilities(tgrec& grec) {
  // Needs an open source. A refused setting does not stop the sequence and each path returns true;
  // what the caller learns is left in grec.TransferMode and grec.BWToInvert.
  IETW_Log("IETW_SetCapabilities");
  TIETwainParams* params = grec.TWParams;
  if (!params) {
    IETW_Log("  IETW_SetCapabilities : end");
    return true;
  }
  // Compatibility mode sends no capability at all and settles on file transfer.
  if (params->CompatibilityMode()) {
    grec.TransferMode = tmFile;
    IETW_Log("  IETW_SetCapabilities : end");
    return true;
  }
  // The settings as they stand: the cache was filled before the source was
  // opened, so reading it here starts no conversation of its own.
  TIETWSourceCaps& c = params->Capabilities();
  auto log = [](const char* Name) { IETW_Log(std::string("  IETW_SetCapabilities : ") + Name); };
  // Lists without pending changes are skipped, which leaves the source's own setting alone and
  // saves the messages.
  auto changed = [](const TIEList* L) { return !L->Changed().Empty(); };

  log("ICAP_PIXELTYPE");  // 1
  // Pixel types above RGB, which is code 2, are replaced by RGB in the caller's settings as well,
  // not just in the message.
  if (c.fPixelType->CurrentValue() > 2) c.fPixelType->SetCurrentValue(TWPT_RGB);
  // Comes before the bit depth, because in TWAIN the depths on offer depend on the current pixel
  // type. The result is kept for steps 17 and 18.
  bool pixelTypeOk = SetIntegerAsUINT16Capability(grec, c.fPixelType.get(), ICAP_PIXELTYPE);
  if (changed(c.fBitDepth.get())) {  // 2
    log("ICAP_BITDEPTH");
    SetIntegerAsUINT16Capability(grec, c.fBitDepth.get(), ICAP_BITDEPTH);
  }
  // Comes before the resolutions and the acquire frame, since the source reads those numbers in
  // the current unit.
  ForceInches(grec, true);  // 3
  if (c.fAutoBright) {  // 4
    log("ICAP_AUTOBRIGHT");
    SetOnBoolCapability(grec, true, ICAP_AUTOBRIGHT);
  }
  if (changed(c.fBrightness.get())) {  // 5
    log("ICAP_BRIGHTNESS");
    SetDoubleAsFIX32Capability(grec, c.fBrightness.get(), ICAP_BRIGHTNESS);
  }
  if (c.fUndefinedImageSize) {  // 6
    log("ICAP_UNDEFINEDIMAGESIZE");
    SetOnBoolCapability(grec, true, ICAP_UNDEFINEDIMAGESIZE);
  }
  if (changed(c.fContrast.get())) {  // 7
    log("ICAP_CONTRAST");
    SetDoubleAsFIX32Capability(grec, c.fContrast.get(), ICAP_CONTRAST);
  }
  if (c.fFilter != ietwUndefined) {  // 8
    log("ICAP_FILTER");
    // TIETWFilter values lie one above the TWAIN codes, with ietwUndefined meaning no choice.
    // IETW_GetCapabilities adds the 1 back when reading.
    SetOneUINT16Capability(grec, static_cast<uint16_t>(c.fFilter - 1), ICAP_FILTER);
  }
  if (changed(c.fThreshold.get())) {  // 9
    log("ICAP_THRESHOLD");
    SetDoubleAsFIX32Capability(grec, c.fThreshold.get(), ICAP_THRESHOLD);
  }
  if (changed(c.fRotation.get())) {  // 10
    log("ICAP_ROTATION");
    SetDoubleAsFIX32Capability(grec, c.fRotation.get(), ICAP_ROTATION);
  }
  log("ICAP_PIXELFLAVOR");  // 11
  SetOneUINT16Capability(grec, TWPF_CHOCOLATE, ICAP_PIXELFLAVOR);
  {
    TIEIntegerList flavor;
    // Reads the flavor back because the source may have refused chocolate, where 0 is black. If it
    // still reports vanilla, the flag is set; a failed read leaves it false.
    grec.BWToInvert = GetUINT16asInteger(grec, &flavor, ICAP_PIXELFLAVOR) && flavor.CurrentValue() == TWPF_VANILLA;
  }
  log("ICAP_COMPRESSION");  // 12
  SetOneUINT16Capability(grec, TWCP_NONE, ICAP_COMPRESSION);
  if (changed(c.fXResolution.get())) {  // 13
    log("ICAP_XRESOLUTION");
    SetDoubleAsFIX32Capability(grec, c.fXResolution.get(), ICAP_XRESOLUTION);
  }
  if (changed(c.fYResolution.get())) {  // 14
    log("ICAP_YRESOLUTION");
    SetDoubleAsFIX32Capability(grec, c.fYResolution.get(), ICAP_YRESOLUTION);
  }
  if (changed(c.fXScaling.get())) {  // 15
    log("ICAP_XSCALING");
    SetDoubleAsFIX32Capability(grec, c.fXScaling.get(), ICAP_XSCALING);
  }
  if (changed(c.fYScaling.get())) {  // 16
    log("ICAP_YSCALING");
    SetDoubleAsFIX32Capability(grec, c.fYScaling.get(), ICAP_YSCALING);
  }
  {  // 17
    TIEIntegerList planar;
    GetUINT16asInteger(grec, &planar, ICAP_PLANARCHUNKY);
    if (planar.CurrentValue() != 0 && pixelTypeOk && c.fPixelType->CurrentValue() == TWPT_RGB) {
      log("TWPC_CHUNKY - ICAP_PLANARCHUNKY");
      // A refusal clears pixelTypeOk, which makes the next step give up buffered transfer.
      pixelTypeOk = SetOneUINT16Capability(grec, TWPC_CHUNKY, ICAP_PLANARCHUNKY);
    }
  }
  // Buffered transfer survives only if the pixel type was accepted, the source lists memory
  // transfer, takes the setting and reports it when asked again. Failing one of these, the mode
  // falls back to native.
  if (grec.TransferMode == tmBuffered && pixelTypeOk) {  // 18
    TIEIntegerList mech;
    GetUINT16asInteger(grec, &mech, ICAP_XFERMECH);
    if (mech.IndexOf(TWSX_MEMORY) < 0) {
      grec.TransferMode = tmNative;
    } else {
      log("TWSX_MEMORY - ICAP_XFERMECH");
      if (!SetOneUINT16Capability(grec, TWSX_MEMORY, ICAP_XFERMECH)) {
        grec.TransferMode = tmNative;
      } else {
        TIEIntegerList again;
        GetUINT16asInteger(grec, &again, ICAP_XFERMECH);
        if (again.CurrentValue() != TWSX_MEMORY) grec.TransferMode = tmNative;
      }
    }
  } else if (grec.TransferMode != tmFile) {
    // Reached in native mode, or in buffered mode when pixelTypeOk is false. File mode passes
    // through unchanged.
    grec.TransferMode = tmNative;
  }
  log("CAP_FEEDERENABLED");  // 19
  // Sent whether on or off, so a feeder left enabled in the source is turned off. Flags such as
  // fAutoFeed below are sent only when set, and false leaves the source's state alone.
  SetOnBoolCapability(grec, c.fFeederEnabled, CAP_FEEDERENABLED);
  if (c.fAutoFeed) {  // 20
    log("CAP_AUTOFEED");
    SetOnBoolCapability(grec, true, CAP_AUTOFEED);
  }
  if (c.fAutoDeskew) {  // 21
    log("ICAP_AUTOMATICDESKEW");
    SetOnBoolCapability(grec, true, ICAP_AUTOMATICDESKEW);
  }
  if (c.fAutoBorderDetection) {  // 22
    log("ICAP_AUTOMATICBORDERDETECTION");
    SetOnBoolCapability(grec, true, ICAP_AUTOMATICBORDERDETECTION);
  }
  if (c.fAutoRotate) {  // 23
    log("ICAP_AUTOMATICROTATE");
    SetOnBoolCapability(grec, true, ICAP_AUTOMATICROTATE);
  }
  // -2 means not set, the same mark IETW_GetCapabilities stores when the source has no answer.
  if (c.fAutoDiscardBlankPages != -2) {  // 24
    log("ICAP_AUTODISCARDBLANKPAGES");
    SetOneINT32Capability(grec, c.fAutoDiscardBlankPages, ICAP_AUTODISCARDBLANKPAGES);
  }
  // The exact comparison works because the reader stores this same literal when the source gives
  // no value.
  if (c.fHighlight != -1.0) {  // 25
    log("ICAP_HIGHLIGHT");
    SetOneDoubleAsFIX32Capability(grec, c.fHighlight, ICAP_HIGHLIGHT);
  }
  if (c.fShadow != -1.0) {  // 26
    log("ICAP_SHADOW");
    SetOneDoubleAsFIX32Capability(grec, c.fShadow, ICAP_SHADOW);
  }
  log("CAP_AUTOSCAN");  // 27
  SetOnBoolCapability(grec, c.fAutoScan, CAP_AUTOSCAN);
  if (c.fAcceptedImages != -2) {  // 28
    log("CAP_XFERCOUNT");
    SetOneINT16Capability(grec, static_cast<int16_t>(c.fAcceptedImages), CAP_XFERCOUNT);
  }
  if (changed(c.fStandardSize.get())) {  // 29
    log("ICAP_SUPPORTEDSIZES");
    SetIntegerAsUINT16Capability(grec, c.fStandardSize.get(), ICAP_SUPPORTEDSIZES);
  }
  if (changed(c.fOrientation.get())) {  // 30
    log("ICAP_ORIENTATION");
    SetIntegerAsUINT16Capability(grec, c.fOrientation.get(), ICAP_ORIENTATION);
  }
  log("CAP_INDICATORS");  // 31
  SetOnBoolCapability(grec, c.fIndicators, CAP_INDICATORS);
  log("CAP_DUPLEXENABLED");  // 32
  SetOnBoolCapability(grec, c.fDuplexEnabled, CAP_DUPLEXENABLED);
  // Sent after unit, size and orientation, so the explicit frame is the last of them to reach the
  // source.
  if (c.fAcquireFrameEnabled) {  // 33
    log("SETACQUIREFRAME");
    SetAcquireFrame(grec, c.fAcquireFrame.Left, c.fAcquireFrame.Top, c.fAcquireFrame.Right, c.fAcquireFrame.Bottom);
  }
  IETW_Log("  IETW_SetCapabilities : end");
  return true;
}

// ---------------------------------------------------------------------------
// The cache reader

bool IETW_GetCapabilities(TIETwainParams* Params, TIETWSourceCaps* Caps, bool SetFirst, HWND hwnd,
                          TIETwainShared* Shared) {
  if (!Params || !Caps) return false;
  tgrec grec;
  IETW_InitGrec(grec);
  grec.callwnd = hwnd;
  grec.PTwainShared = Shared;
  grec.TWParams = Params;
  // Writes to the caller's parameters, so file transfer stays selected after this call.
  if (Params->CompatibilityMode()) Params->SetFileTransfer(true);
  // File transfer wins when both flags are set: buffered is looked at only without it.
  grec.TransferMode = Params->FileTransfer() ? tmFile : Params->BufferedTransfer() ? tmBuffered : tmNative;
  IETW_ClearError(grec);
  grec.proxywnd = CreateProxyWindow(grec);
  bool opened = IETW_LoadSourceManager(grec);
  // The source is opened only if the manager opened. Either failure closes the manager and unloads
  // it here, so the exit below has just the window left to reactivate.
  if (opened && !(IETW_OpenSourceManager(grec, grec.proxywnd) && IETW_OpenSource(grec))) {
    IETW_CloseSourceManager(grec, grec.proxywnd);
    IETW_UnloadSourceManager(grec, false);
    opened = false;
  }
  if (!opened) {
    IETW_ActivateWindow(grec.actwnd);
    return false;
  }
  // Pending settings go first, so the values read below are those the source reports with them
  // applied.
  if (SetFirst) IETW_SetCapabilities(grec);
  TIEList* lists[] = {Caps->fXResolution.get(), Caps->fYResolution.get(), Caps->fXScaling.get(),
                      Caps->fYScaling.get(),    Caps->fPixelType.get(),   Caps->fBitDepth.get(),
                      Caps->fOrientation.get(), Caps->fContrast.get(),    Caps->fBrightness.get(),
                      Caps->fStandardSize.get(), Caps->fThreshold.get(),  Caps->fRotation.get()};
  TIEListChanges remembered[12];
  // Taken before the lists are refilled, because reading changes them. The size 12 must match the
  // entries of lists here and in the restoring loop.
  for (int i = 0; i < 12; ++i) remembered[i] = lists[i]->Changed();
  const bool compatible = Params->CompatibilityMode();
  if (!compatible) ForceInches(grec, false);

  // Clears the list again on failure, since a bad container may have left part of an answer. With
  // OneItem it then holds the single value 1.0, which the two scalings use as no scaling.
  auto doubles = [&](TIEDoubleList* L, TW_UINT16 Id, bool OneItem) {
    if (GetFix32asDouble(grec, L, Id)) return;
    L->Clear();
    if (OneItem) L->Add(1.0);
  };
  auto integers = [&](TIEIntegerList* L, TW_UINT16 Id, bool OneZero) {
    if (GetUINT16asInteger(grec, L, Id)) return;
    L->Clear();
    if (OneZero) L->Add(0);
  };
  auto one = [&](double& V, TW_UINT16 Id, double Fallback) {
    if (!GetOneFIX32asDouble(grec, V, Id)) V = Fallback;
  };
  // The getter leaves V alone on failure, so without the fallback a value from an earlier source
  // would remain.
  auto flag = [&](bool& V, TW_UINT16 Id, bool Fallback) {
    if (!GetOneBoolCapability(grec, V, Id)) V = Fallback;
  };
  doubles(Caps->fXResolution.get(), ICAP_XRESOLUTION, false);
  doubles(Caps->fYResolution.get(), ICAP_YRESOLUTION, false);
  // In compatibility mode just the two resolutions are asked for. The other fields and the change
  // sets are not assigned below.
  if (!compatible) {
    doubles(Caps->fXScaling.get(), ICAP_XSCALING, true);
    doubles(Caps->fYScaling.get(), ICAP_YSCALING, true);
    doubles(Caps->fContrast.get(), ICAP_CONTRAST, false);
    doubles(Caps->fBrightness.get(), ICAP_BRIGHTNESS, false);
    doubles(Caps->fThreshold.get(), ICAP_THRESHOLD, false);
    doubles(Caps->fRotation.get(), ICAP_ROTATION, false);
    integers(Caps->fPixelType.get(), ICAP_PIXELTYPE, false);
    integers(Caps->fBitDepth.get(), ICAP_BITDEPTH, false);
    one(Caps->fGamma, ICAP_GAMMA, 2.2);
    one(Caps->fPhysicalHeight, ICAP_PHYSICALHEIGHT, 0);
    one(Caps->fPhysicalWidth, ICAP_PHYSICALWIDTH, 0);
    flag(Caps->fFeederEnabled, CAP_FEEDERENABLED, false);
    flag(Caps->fAutoFeed, CAP_AUTOFEED, false);
    flag(Caps->fAutoDeskew, ICAP_AUTOMATICDESKEW, false);
    flag(Caps->fAutoBorderDetection, ICAP_AUTOMATICBORDERDETECTION, false);
    flag(Caps->fAutoBright, ICAP_AUTOBRIGHT, false);
    flag(Caps->fAutoRotate, ICAP_AUTOMATICROTATE, false);
    if (!GetOneINT32Capability(grec, Caps->fAutoDiscardBlankPages, ICAP_AUTODISCARDBLANKPAGES))
      Caps->fAutoDiscardBlankPages = -2;
    uint16_t filter = 0;
    // The bound keeps filter + 1 from passing ietwBlack. A larger code, or no answer, becomes
    // ietwUndefined.
    Caps->fFilter = GetOneUINT16Capability(grec, filter, ICAP_FILTER) && filter < ietwBlack
                        ? static_cast<TIETWFilter>(filter + 1)
                        : ietwUndefined;
    one(Caps->fHighlight, ICAP_HIGHLIGHT, -1.0);
    one(Caps->fShadow, ICAP_SHADOW, -1.0);
    flag(Caps->fAutoScan, CAP_AUTOSCAN, false);
    flag(Caps->fDeviceOnline, CAP_DEVICEONLINE, false);
    int16_t accepted = 0;
    Caps->fAcceptedImages = GetOneINT16Capability(grec, accepted, CAP_XFERCOUNT) ? accepted : -2;
    flag(Caps->fFeederLoaded, CAP_FEEDERLOADED, false);
    flag(Caps->fPaperDetectable, CAP_PAPERDETECTABLE, false);
    flag(Caps->fDuplexEnabled, CAP_DUPLEXENABLED, false);
    uint16_t duplex = 0;
    Caps->fDuplexSupported = GetOneUINT16Capability(grec, duplex, CAP_DUPLEX) && duplex != 0;
    integers(Caps->fOrientation.get(), ICAP_ORIENTATION, true);
    integers(Caps->fStandardSize.get(), ICAP_SUPPORTEDSIZES, false);
    // The one flag here that falls back to true: a source that cannot tell is taken to show its
    // indicators.
    flag(Caps->fIndicators, CAP_INDICATORS, true);
    if (Caps->fAcquireFrameEnabled) GetAcquireFrame(grec, Caps->fAcquireFrame);
    // With SetFirst the settings stay pending (sent again next time);
    // otherwise the lists now mirror the source.
    for (int i = 0; i < 12; ++i) lists[i]->SetChanged(SetFirst ? remembered[i] : TIEListChanges{});
  }
  // Closed in the reverse order of opening: the source, its manager, then the library.
  IETW_CloseSource(grec);
  IETW_CloseSourceManager(grec, grec.proxywnd);
  IETW_UnloadSourceManager(grec, false);
  IETW_ActivateWindow(grec.actwnd);
  // True says that a source was opened and asked, not that it answered each request; missing
  // answers show as the fallbacks above.
  return true;
}

}  // namespace ie
