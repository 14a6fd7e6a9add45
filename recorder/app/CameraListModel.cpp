/*
 * Mirrors the camera set as a table by installing the set's four hooks in the constructor and
 * clearing them in the destructor. Each Append or Remove on the set then becomes a Qt begin/end
 * insert or remove around the matching change to m_rows. Rows cache texts that RefreshStatistics
 * and UpdateIdentity rewrite, while icon slots are read from the live camera on every data() call.
 * AddCamera hands optional row texts to the OnAdded hook through m_pendingTexts.
 */
#include "recorder/app/CameraListModel.h"

namespace norvista {

TCameraListModel::TCameraListModel(TCameraSet& cameras, TFormatSettings fs, QObject* parent)
    : QAbstractTableModel(parent), m_cameras(cameras), m_fs(std::move(fs)) {
  for (int column = 0; column < kCamColumnCount; ++column)
    m_captions << QString::fromUtf8(InitialColumnCaption(column));
  // Rows for cameras already in the set are built before the hooks go in, so m_rows starts with
  // the set's length.
  for (int row = 0; row < m_cameras.Count(); ++row) m_rows.push_back(LoadedRowTexts(m_cameras.Camera(row)));
  m_cameras.OnAdding = [this](int index) { beginInsertRows(QModelIndex(), index, index); };
  m_cameras.OnAdded = [this](int index, TIPCam2& camera) {
    // Texts given to AddCamera win. They are cleared right after, so a later Append made straight
    // on the set, as LoadAll does, gets the loaded defaults.
    m_rows.insert(m_rows.begin() + index, m_pendingTexts ? *m_pendingTexts : LoadedRowTexts(camera));
    m_pendingTexts.reset();
    endInsertRows();
    if (OnCameraAdded) OnCameraAdded(index, camera);
  };
  m_cameras.OnRemoving = [this](int index, TIPCam2& camera) {
    // The model's hook runs before beginRemoveRows, while the camera and its row still exist.
    if (OnCameraRemoving) OnCameraRemoving(index, camera);
    beginRemoveRows(QModelIndex(), index, index);
  };
  m_cameras.OnRemoved = [this](int index) {
    // By now the set has already destroyed the camera; only its cached texts remain to drop.
    m_rows.erase(m_rows.begin() + index);
    endRemoveRows();
    if (OnCameraRemoved) OnCameraRemoved(index);
  };
}

TCameraListModel::~TCameraListModel() {
  // Cleared so that later changes to the set do not call lambdas that capture this model.
  m_cameras.OnAdding = nullptr;
  m_cameras.OnAdded = nullptr;
  m_cameras.OnRemoving = nullptr;
  m_cameras.OnRemoved = nullptr;
}

int TCameraListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int TCameraListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kCamColumnCount; }

QVariant TCameraListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(m_rows.size()) || index.column() >= kCamColumnCount)
    return {};
  if (role == Qt::DisplayRole)
    return QString::fromStdString(
        m_rows[static_cast<std::size_t>(index.row())][static_cast<std::size_t>(index.column())]);
  if (role == kIconSlotRole) {
    // Read from the camera's state at this moment, not from cached texts, so Repaint alone updates
    // icons between statistics refreshes. A row past the set's count gives -1.
    if (index.row() >= m_cameras.Count()) return -1;
    return CellIconSlot(m_cameras.Camera(index.row()), index.column());
  }
  return {};
}

QVariant TCameraListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < kCamColumnCount)
    return m_captions.value(section);
  return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags TCameraListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

int TCameraListModel::AddCamera(std::unique_ptr<TIPCam2> camera, std::optional<TCamRowTexts> texts) {
  // Set before Append, because Append runs OnAdded at once and that hook consumes it.
  m_pendingTexts = std::move(texts);
  return m_cameras.Append(std::move(camera));
}

void TCameraListModel::RemoveCameraRow(int row) { m_cameras.Remove(row); }

void TCameraListModel::UpdateIdentity(int row) {
  if (row < 0 || row >= static_cast<int>(m_rows.size())) return;
  TIPCam2& camera = m_cameras.Camera(row);
  auto& texts = m_rows[static_cast<std::size_t>(row)];
  texts[kColCamera] = camera.CamName();
  texts[kColHostPort] = HostPortText(camera);
  emit dataChanged(index(row, kColCamera), index(row, kColHostPort));
}

TCameraListModel::TTotals TCameraListModel::RefreshStatistics() {
  TTotals totals;
  // Stops at the shorter of the rows and the set, so the sums cover only rows that have a camera.
  for (int row = 0; row < static_cast<int>(m_rows.size()) && row < m_cameras.Count(); ++row) {
    const TIPCam2& camera = m_cameras.Camera(row);
    RefreshRowTexts(camera, m_rows[static_cast<std::size_t>(row)], m_fs);
    totals.fps += camera.Fps();
    totals.usedDiskSpace += camera.UsedDiskSpace();
  }
  const int count = rowCount();
  m_captions[kColFps] = QString::fromStdString(FpsColumnCaption(totals.fps, m_fs));
  m_captions[kColDisk] = QString::fromStdString(DiskColumnCaption(totals.usedDiskSpace, m_fs));
  m_captions[kColCamera] = QString::fromStdString(CameraColumnCaption(count));
  // Every cell is reported changed. The guard skips an empty model, where index(count - 1, ...)
  // would not be a valid index.
  if (count > 0) emit dataChanged(index(0, 0), index(count - 1, kCamColumnCount - 1));
  emit headerDataChanged(Qt::Horizontal, 0, kCamColumnCount - 1);
  return totals;
}

void TCameraListModel::Repaint() {
  const int count = rowCount();
  if (count > 0) emit dataChanged(index(0, 0), index(count - 1, kCamColumnCount - 1));
}

}  // namespace norvista
