// The platform services on Qt Widgets and Qt Multimedia (see model/platform_services.h).
#pragma once

#include "model/platform_services.h"

#include <QCursor>

#include <map>
#include <memory>
#include <string>

class QSoundEffect;

namespace mirvo {

class QtPlatformServices : public PlatformServices {
 public:
  QtPlatformServices();
  ~QtPlatformServices() override;

  MessageAnswer ShowMessage(const MessageRequest& request) override;
  std::vector<std::string> OpenFileDialog(const FileDialogRequest& request, bool multiple) override;
  std::optional<std::string> SaveFileDialog(const FileDialogRequest& request) override;
  std::optional<BgrColour> ChooseColour(BgrColour start) override;
  void PlaySoundFile(const std::string& path) override;
  void Beep() override;
  CursorId LoadCursorFile(const std::string& path) override;
  void SetWidgetCursor(const std::string& widgetName, CursorId cursor) override;
  void ShowWaitCursor() override;
  void RestoreDefaultCursor() override;
  int SystemTextHeight() override;
  void ProcessPendingEvents() override;
  ProcessResult RunProcess(const ProcessRequest& request) override;

  // The hot spot stored in a .cur file's first directory entry (Qt's reader does not expose it);
  // (0, 0) when the file is not a cursor file.
  static QPoint CursorHotSpot(const std::string& path);

 private:
  std::map<CursorId, QCursor> cursors_;
  std::map<std::string, std::unique_ptr<QSoundEffect>> sounds_;
  CursorId nextCursor_ = 1;
};

}  // namespace mirvo
