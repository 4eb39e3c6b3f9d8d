/*
 * Builds the real services over one prefix and bundles them with any caller-supplied overrides.
 * Owned holds every real service, each built over the same WinFs, either the caller's or one it
 * creates. RealPlatform then fills a Platform whose references point into Owned or into the
 * overrides, so owned_ must outlive every use of the bundle.
 */
#include "platform/platform.h"

#include "platform/ado/de_zum.h"
#include "platform/clock/clock.h"
#include "platform/dao/db_engine.h"
#include "platform/process/processes.h"
#include "platform/profile/profile.h"
#include "platform/shell/shell.h"
#include "platform/ui/folder_chooser.h"
#include "platform/ui/message_boxes.h"
#include "platform/ui/mouse_pointer.h"
#include "platform/winfs/winfs.h"

namespace kov {

struct RealPlatform::Owned {
  Owned(const std::filesystem::path& prefix, WinFs* given)
      : ownFs(given ? nullptr : std::make_unique<WinFs>(prefix)),
        fs(given ? *given : *ownFs),
        profile(fs),
        processes(fs),
        shell(fs),
        dao(fs),
        folderChooser(fs) {}
  std::unique_ptr<WinFs> ownFs;  // null when the caller supplied the namespace
  WinFs& fs;
  IniFileProfile profile;
  DesktopProcesses processes;
  DesktopShell shell;
  QtMessageBoxes messageBoxes;
  MousePointer mousePointer;
  Clock clock;
  ado::DeZum deZum;
  dao::DBEngine dao;
  QtFolderChooser folderChooser;
};

RealPlatform::RealPlatform(const std::filesystem::path& prefix, PlatformOverrides o)
    : owned_(std::make_unique<Owned>(prefix, o.fs)) {
  Owned& s = *owned_;
  platform_ = std::make_unique<Platform>(
      Platform{s.fs, o.profile ? *o.profile : s.profile,
               o.processes ? *o.processes : s.processes,
               o.shell ? *o.shell : s.shell,
               o.messageBoxes ? *o.messageBoxes : s.messageBoxes,
               o.mousePointer ? *o.mousePointer : s.mousePointer,
               o.clock ? *o.clock : s.clock,
               o.deZum ? *o.deZum : s.deZum,
               o.dao ? o.dao : &s.dao,
               o.folderChooser ? o.folderChooser : &s.folderChooser});
}

RealPlatform::~RealPlatform() = default;

std::unique_ptr<RealPlatform> makeRealPlatform() {
  std::filesystem::path prefix;
  if (WinFs::prepareDefaultPrefix(&prefix)) return nullptr;
  return std::make_unique<RealPlatform>(prefix);
}

}  // namespace kov
