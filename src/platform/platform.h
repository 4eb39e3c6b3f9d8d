// The bundle of platform services the windows and routines receive. Nothing
// above src/platform reaches a service any other way.
#pragma once

#include <filesystem>
#include <memory>

namespace kov {

class WinFs;
class Profile;
class Processes;
class Shell;
class MessageBoxes;
class MousePointer;
class Clock;
class FolderChooser;
namespace dao {
class DBEngine;
}
namespace ado {
class DeZum;
}

struct Platform {
  WinFs& fs;
  Profile& profile;
  Processes& processes;
  Shell& shell;
  MessageBoxes& messageBoxes;
  MousePointer& mousePointer;
  Clock& clock;
  ado::DeZum& deZum;  // the data environment, created at its first use
  dao::DBEngine* dao = nullptr;  // the database engine facade; never null in a RealPlatform
  FolderChooser* folderChooser = nullptr;  // never null in a RealPlatform
};

// Services a caller supplies instead of the real ones (tests pass a scripted
// MessageBoxes, a recording Shell or Processes). Null members get the real
// service.
struct PlatformOverrides {
  MessageBoxes* messageBoxes = nullptr;
  Shell* shell = nullptr;
  MousePointer* mousePointer = nullptr;
  Clock* clock = nullptr;
  dao::DBEngine* dao = nullptr;
  // The Windows namespace the other services are built over; its prefix
  // then stands instead of the one given to RealPlatform.
  WinFs* fs = nullptr;
  FolderChooser* folderChooser = nullptr;
  Profile* profile = nullptr;
  Processes* processes = nullptr;
  ado::DeZum* deZum = nullptr;
};

// Owns the real services over one prefix and hands out the bundle.
class RealPlatform {
 public:
  // `prefix`: the Wine-style prefix (WinFs::defaultPrefix() for the program).
  explicit RealPlatform(const std::filesystem::path& prefix, PlatformOverrides overrides = {});
  ~RealPlatform();
  RealPlatform(const RealPlatform&) = delete;
  RealPlatform& operator=(const RealPlatform&) = delete;

  Platform& platform() { return *platform_; }
  WinFs& fs() { return platform_->fs; }

 private:
  struct Owned;
  std::unique_ptr<Owned> owned_;
  std::unique_ptr<Platform> platform_;
};

// The program's platform: the real services over WinFs::defaultPrefix(),
// prepared; null when that prefix cannot be used.
std::unique_ptr<RealPlatform> makeRealPlatform();

}  // namespace kov
