// The header the packager patches into the stub and the fixed texts of the built-in data. Owns
// SfxHeader (its only copy of the marker), HeaderCorruptText and the fixed texts; ReadSfxHeader is called by start-up and the archive walker.
#include "SfxShared.h"
#include "image/Image.h"

namespace sfx {

// The header stays in writable data so that the compiler can neither fold its fields into the
// code nor place a second copy of the marker before it: the packager finds the header by the
// marker's first occurrence in the file and patches the fields there (layout in
// image/ImageLayout.h).
uint8_t SfxHeader[SfxHeaderSize] = {HeaderMarkerByte(0), HeaderMarkerByte(1), HeaderMarkerByte(2),
                                    HeaderMarkerByte(3), HeaderMarkerByte(4), HeaderMarkerByte(5),
                                    HeaderMarkerByte(6), HeaderMarkerByte(7)};
static_assert(MarkerSize == 8);

// Reads through a volatile view: the bytes are the file's, patched after the build.
SfxHeaderFields ReadSfxHeader() {
  uint8_t copy[SfxHeaderSize];
  const volatile uint8_t* header = SfxHeader;
  for (int i = 0; i < SfxHeaderSize; ++i) copy[i] = header[i];
  SfxHeaderFields fields{};
  fields.StubCrc = LittleU32(copy + StubCrcField);
  fields.ArchiveOffset = LittleU32(copy + ArchiveOffsetField);
  fields.ConfigOffset = LittleU32(copy + ConfigOffsetField);
  fields.EndRecordOffset = LittleU32(copy + EndRecordOffsetField);
  fields.TotalSize = LittleU32(copy + TotalSizeField);
  fields.SfxFlags = copy[SfxFlagsField];
  fields.SfxFlags2 = copy[SfxFlags2Field];
  return fields;
}

const char HeaderCorruptText[] =
    "Tarnel Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error";

const char EmptyText[] = "";
const char ZipKeyText[] = "zip";
const char DisplayDeviceText[] = "DISPLAY";
const char MeterFontFace[] = "Helv";
const char NoMemoryForResources[] = "no memory for resources";
const char CaptionFormat[] = "%s [%s]";
const char Ctl3dV2LibraryName[] = "CTL3DV2.DLL";
const char Ctl3dLibraryName[] = "CTL3D.DLL";
const char Ctl3dAutoSubclassName[] = "Ctl3dAutoSubclass";
const char Ctl3dRegisterName[] = "Ctl3dRegister";
const char Ctl3dUnregisterName[] = "Ctl3dUnregister";
const char MeterClassName[] = "Meter";
const char MeterProbeText[] = "X";
const char NotEnoughMemoryText[] = "not enough memory";

}  // namespace sfx
