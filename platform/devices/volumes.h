// Mounted volumes, for finding camera memory cards: the system's mount table
// (/proc/self/mounts) with each volume marked removable or not, plus the
// folders of the environment variable IE_DCIM_VOLUMES (colon-separated),
// which stand for removable volumes (a card reader without the hardware).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace plat {

struct TMountedVolume {
  std::string Root;    // the mount point, without a trailing "/"
  std::string Device;  // the mounted device ("" for the environment's folders)
  bool Removable = false;
};

// The volumes of a mount table's text (one "device mount-point type options
// ..." line each, with \040-style octal escapes), in table order. A volume
// is removable when IsRemovableDevice says so of its device, or when it is
// mounted under /media/ or /run/media/ (where desktop automounters put
// cards). Pseudo file systems (no "/" in the device) are left out.
std::vector<TMountedVolume> ParseMountTable(const std::string& Text,
                                            const std::function<bool(const std::string&)>& IsRemovableDevice);

// True when the block device (a /dev path) or the disk holding it reports
// itself removable in /sys/class/block, or is an SD card (a card in a
// computer's own card reader, which the kernel does not call removable).
// SysRoot stands for /sys (tests). False for a name that is not there; raises
// EInOutError with the name and the system's reason when the system cannot
// tell (QueryRealPath).
bool IsRemovableBlockDevice(const std::string& Device, const std::string& SysRoot = "/sys");

// The attributes a FAT or exFAT volume keeps for a file (the kernel's
// FAT_IOCTL_GET_ATTRIBUTES): kVolumeFileHidden, kVolumeFileSystem; 0 for a
// file elsewhere. Or what a reader installed with SetVolumeFileAttributesReader
// answers.
inline constexpr uint32_t kVolumeFileHidden = 0x02;
inline constexpr uint32_t kVolumeFileSystem = 0x04;
uint32_t VolumeFileAttributes(const std::string& Path);
// Replaces the attribute reader (tests; no FAT volume can be mounted
// everywhere); an empty function restores the kernel's. Returns the
// previous reader.
using TVolumeFileAttributesReader = std::function<uint32_t(const std::string& Path)>;
TVolumeFileAttributesReader SetVolumeFileAttributesReader(TVolumeFileAttributesReader Reader);

// The folders of IE_DCIM_VOLUMES, then the system's volumes; or what a
// provider installed with SetMountedVolumesProvider answers.
std::vector<TMountedVolume> MountedVolumes();

// Replaces the listing (tests); an empty function restores the system's.
// Returns the previous provider.
using TMountedVolumesProvider = std::function<std::vector<TMountedVolume>()>;
TMountedVolumesProvider SetMountedVolumesProvider(TMountedVolumesProvider Provider);

}  // namespace plat
