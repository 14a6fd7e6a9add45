// The main window's camera list as a table model: one row per camera of the
// camera set, in the order they were added, with the caption and the seven
// column texts the statistics timer refreshes, the column captions, and the
// state icon slot of each cell (read from the camera when asked, so a repaint
// shows the state of that moment).
//
// Threads: the Qt user-interface thread (the cameras live there).
//
// Borrows the camera set, which must outlive it; while it exists it holds the
// set's hooks and keeps its rows in step with the set. Removing a row removes
// the camera from the set, which destroys it.
#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "common/FormatSettings.h"
#include "recorder/app/CameraSet.h"
#include "recorder/app/CameraTexts.h"

namespace norvista {

class TCameraListModel : public QAbstractTableModel {
 public:
  // The icon slot of a cell (an int; -1 for cells without an icon).
  static constexpr int kIconSlotRole = Qt::UserRole + 1;

  TCameraListModel(TCameraSet& cameras, TFormatSettings fs, QObject* parent = nullptr);
  ~TCameraListModel() override;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  TCameraSet& Cameras() { return m_cameras; }
  TIPCam2& CameraAt(int row) { return m_cameras.Camera(row); }
  const TCamRowTexts& RowTexts(int row) const { return m_rows.at(static_cast<std::size_t>(row)); }
  QString ColumnCaption(int column) const { return m_captions.value(column); }

  // Adds a camera at the end with these row texts (a loaded camera's row
  // when none are given); returns its row.
  int AddCamera(std::unique_ptr<TIPCam2> camera, std::optional<TCamRowTexts> texts = std::nullopt);
  // Removes the row and destroys its camera.
  void RemoveCameraRow(int row);
  // Caption := CamName, column 1 := Host:Port (after loading, adding or
  // editing a camera).
  void UpdateIdentity(int row);

  struct TTotals {
    double fps = 0;
    std::int64_t usedDiskSpace = 0;
  };
  // The statistics timer's step: columns 2 to 7 of every row, then the
  // captions of columns 0, 3 and 7 from the row count and the sums.
  TTotals RefreshStatistics();
  // Every cell changed (the icons follow the cameras' state).
  void Repaint();

  // Raised after a camera's row was added (the window gives it a display),
  // before a row goes (the camera is still alive) and after it went.
  std::function<void(int row, TIPCam2& camera)> OnCameraAdded;
  std::function<void(int row, TIPCam2& camera)> OnCameraRemoving;
  std::function<void(int row)> OnCameraRemoved;

 private:
  TCameraSet& m_cameras;
  TFormatSettings m_fs;
  std::vector<TCamRowTexts> m_rows;
  QStringList m_captions;
  std::optional<TCamRowTexts> m_pendingTexts;
};

}  // namespace norvista
