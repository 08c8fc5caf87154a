/*
 * Holds the monitor's rows sorted by their text without regard to case, with a checkbox and icon
 * in the first column and the other cells supplied by a callback. InsertRow and SetText both place
 * rows through PlaceOf, which keeps the order that its binary search relies on. Positions shift as
 * texts change, so the handle is the lasting identity of a row. A check made through setData first
 * goes to the m_changing handler, while SetChecked sets the state without asking.
 */
#include "configurator/ui/views/MonitorRowModel.h"

#include <algorithm>

CMonitorRowModel::CMonitorRowModel(int columnCount, QObject* parent)
    : QAbstractTableModel(parent), m_columnCount(columnCount) {}

void CMonitorRowModel::SetHeaders(const QStringList& headers) {
  m_headers = headers;
  emit headerDataChanged(Qt::Horizontal, 0, m_columnCount - 1);
}

// The rows must already be sorted. With "A", "b", "B", "c", the text "b" gets place 3, behind both
// equal rows.
int CMonitorRowModel::PlaceOf(const QString& text) const {
  // After the rows of an equal text, as a sorted list control inserts.
  const auto place = std::upper_bound(m_rows.begin(), m_rows.end(), text, [](const QString& t, const SRow& row) {
    return QString::compare(t, row.text, Qt::CaseInsensitive) < 0;
  });
  return static_cast<int>(place - m_rows.begin());
}

int CMonitorRowModel::InsertRow(DWORD handle, const QString& text, const QIcon& icon, bool checked) {
  const int row = PlaceOf(text);
  beginInsertRows({}, row, row);
  m_rows.insert(m_rows.begin() + row, SRow{handle, text, icon, checked});
  endInsertRows();
  return row;
}

void CMonitorRowModel::RemoveRow(int row) {
  if (row < 0 || row >= GetRowCount()) return;
  beginRemoveRows({}, row, row);
  m_rows.erase(m_rows.begin() + row);
  endRemoveRows();
}

void CMonitorRowModel::Clear() {
  if (m_rows.empty()) return;
  beginResetModel();
  m_rows.clear();
  endResetModel();
}

int CMonitorRowModel::SetText(int row, const QString& text) {
  if (row < 0 || row >= GetRowCount()) return -1;
  // The row is taken out before the search, since its old text would no longer fit the order and
  // it must not be counted in its own new place. It then goes back to its old position, because
  // beginMoveRows has to be called while the rows still stand as the views know them.
  SRow moved = m_rows[row];
  moved.text = text;
  m_rows.erase(m_rows.begin() + row);
  const int place = PlaceOf(text);
  m_rows.insert(m_rows.begin() + row, moved);
  // Qt does not accept a move of a row onto itself, so an unchanged place needs only the repaint.
  // Renaming "a" to "d" in "a", "c", "e" gives place 1 among "c", "e"; the move is announced with
  // destination 2, and the result is "c", "d", "e".
  if (place != row) {
    // The destination counts the row still in its old place.
    beginMoveRows({}, row, row, {}, place > row ? place + 1 : place);
    m_rows.erase(m_rows.begin() + row);
    m_rows.insert(m_rows.begin() + place, moved);
    endMoveRows();
  }
  // The other cells read "NA" while the row's item ID is unknown: a change of the ID text repaints
  // them too, or a row resolved late would keep showing "NA" where the quality stayed the same.
  emit dataChanged(index(place, 0), index(place, m_columnCount - 1), {Qt::DisplayRole});
  return place;
}

void CMonitorRowModel::SetChecked(int row, bool checked) {
  // Leaving early on an equal state avoids needless change signals.
  if (row < 0 || row >= GetRowCount() || m_rows[row].checked == checked) return;
  m_rows[row].checked = checked;
  emit dataChanged(index(row, 0), index(row, m_columnCount - 1));
}

int CMonitorRowModel::FindRow(DWORD handle) const {
  const auto found = std::find_if(m_rows.begin(), m_rows.end(), [handle](const SRow& row) { return row.handle == handle; });
  return found == m_rows.end() ? -1 : static_cast<int>(found - m_rows.begin());
}

int CMonitorRowModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : GetRowCount(); }

int CMonitorRowModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_columnCount; }

QVariant CMonitorRowModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= GetRowCount()) return {};
  const SRow& row = m_rows[index.row()];
  // The highlight is looked up by handle before the columns are told apart, so it covers the full
  // row.
  if (role == Qt::BackgroundRole) return m_hilite.Background(row.handle);
  if (index.column() == 0) {
    switch (role) {
      case Qt::DisplayRole:
      case Qt::ToolTipRole:
        return row.text;
      case Qt::DecorationRole:
        return row.icon;
      case Qt::CheckStateRole:
        return row.checked ? Qt::Checked : Qt::Unchecked;
      default:
        return {};
    }
  }
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
  // The callback gets the row's current position, not its handle, and without a callback the cells
  // stay empty.
  return m_texts ? m_texts(index.row(), index.column()) : QString();
}

QVariant CMonitorRowModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= m_headers.size()) return {};
  return m_headers[section];
}

Qt::ItemFlags CMonitorRowModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (index.column() == 0) flags |= Qt::ItemIsUserCheckable;
  return flags;
}

bool CMonitorRowModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || index.row() >= GetRowCount()) return false;
  if (role == Qt::BackgroundRole) {
    // The callback finds the row by handle, as its position may have changed since it was
    // highlighted; a row that is gone is skipped.
    m_hilite.Set(m_rows[index.row()].handle, value, [this](DWORD handle) {
      if (const int row = FindRow(handle); row >= 0)
        emit dataChanged(this->index(row, 0), this->index(row, m_columnCount - 1));
    });
    return true;
  }
  if (role != Qt::CheckStateRole || index.column() != 0) return false;
  // A partially checked value counts as unchecked.
  const bool checked = value.toInt() == Qt::Checked;
  // Setting the state a row already has succeeds without calling the handler.
  if (m_rows[index.row()].checked == checked) return true;
  // Saved before the handler runs, because index may point at another row afterwards.
  const DWORD handle = m_rows[index.row()].handle;
  // The handler can refuse by returning false, and the stored state then stays as it was. Without
  // a handler the change is accepted.
  if (m_changing && !m_changing(index.row(), checked)) return false;
  // The handler may have moved or removed rows.
  const int row = FindRow(handle);
  if (row < 0) return false;
  SetChecked(row, checked);
  return true;
}
