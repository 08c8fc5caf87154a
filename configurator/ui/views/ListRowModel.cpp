/*
 * Serves the list pane as a flat table whose rows are identified by object handle, not by
 * position. The name, cut state and handle are stored, while icons and the texts of the other
 * columns are fetched through callbacks when a view asks. Changes to rows and columns are
 * bracketed by the begin and end calls of the Qt model, so that views and persistent indexes
 * follow. Column ids and headers are parallel vectors and have to change together.
 */
#include "configurator/ui/views/ListRowModel.h"

#include <QColor>
#include <QPalette>
#include <algorithm>
#include <numeric>

CListRowModel::CListRowModel(CellText cellText, QObject* parent)
    : QAbstractTableModel(parent), m_cellText(std::move(cellText)) {}

int CListRowModel::rowCount(const QModelIndex& parent) const {
  // A valid parent is a row of this flat table, and rows have no children.
  return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int CListRowModel::columnCount(const QModelIndex& parent) const {
  // The icon modes show the first column also while no column set is up.
  return parent.isValid() ? 0 : std::max(1, static_cast<int>(m_columnIds.size()));
}

QVariant CListRowModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(m_rows.size())) return {};
  const SRow& row = m_rows[static_cast<size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      if (index.column() == 0) return row.name;
      // The placeholder column has no id, and a column whose id is not positive stays blank
      // without asking the owner.
      if (index.column() < static_cast<int>(m_columnIds.size()) && m_columnIds[index.column()] > 0)
        return m_cellText(row.handle, m_columnIds[static_cast<size_t>(index.column())]);
      return {};
    case Qt::DecorationRole:
      return index.column() == 0 && m_rowIcon ? m_rowIcon(row.handle, row.cut) : QVariant();
    case Qt::ForegroundRole:
      // Cut and never-saved objects are drawn ghosted.
      if (row.cut) return QPalette().color(QPalette::Disabled, QPalette::Text);
      return {};
    case Qt::BackgroundRole:
      return m_hilite.Background(row.handle);
    default:
      return {};
  }
}

bool CListRowModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  // Background is the one role accepted, so an editor's commit returns false here and changes
  // nothing.
  if (role != Qt::BackgroundRole || !index.isValid() || index.row() >= static_cast<int>(m_rows.size())) return false;
  // The highlight belongs to a handle, so it stays with its object when rows are sorted. The
  // callback looks up the row anew and skips the repaint when the object is no longer listed.
  m_hilite.Set(GetHandle(index.row()), value, [this](DWORD handle) {
    if (const int row = FindRow(handle); row >= 0)
      emit dataChanged(this->index(row, 0), this->index(row, columnCount() - 1));
  });
  return true;
}

QVariant CListRowModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  if (section < 0 || section >= static_cast<int>(m_headers.size())) return {};
  return m_headers[static_cast<size_t>(section)];
}

Qt::ItemFlags CListRowModel::flags(const QModelIndex& index) const {
  // The empty area below the rows takes drops too, which Qt asks about with an invalid index.
  if (!index.isValid()) return Qt::ItemIsDropEnabled;
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
  // Zero stands for no editable row, so it is ruled out before the handles are compared.
  if (index.column() == 0 && m_editable != 0 && GetHandle(index.row()) == m_editable) flags |= Qt::ItemIsEditable;
  return flags;
}

int CListRowModel::FindColumn(int columnId) const {
  const auto found = std::find(m_columnIds.begin(), m_columnIds.end(), columnId);
  return found == m_columnIds.end() ? -1 : static_cast<int>(found - m_columnIds.begin());
}

void CListRowModel::SetColumns(std::vector<int> ids, std::vector<QString> headers) {
  beginResetModel();
  m_columnIds = std::move(ids);
  m_headers = std::move(headers);
  endResetModel();
}

void CListRowModel::InsertColumn(int index, int columnId, const QString& header) {
  // The first column exists for the icon modes even without ids; it is replaced, not added to.
  const bool placeholder = m_columnIds.empty();
  // columnCount is already 1 with no ids and still 1 after the first one is added. Announcing an
  // inserted column would tell views of a growth that does not happen, hence the reset. The index
  // must lie between 0 and the number of ids.
  if (placeholder) beginResetModel();
  else beginInsertColumns({}, index, index);
  m_columnIds.insert(m_columnIds.begin() + index, columnId);
  m_headers.insert(m_headers.begin() + index, header);
  if (placeholder) endResetModel();
  else endInsertColumns();
}

void CListRowModel::RemoveColumn(int index) {
  if (index < 0 || index >= static_cast<int>(m_columnIds.size())) return;
  // The mirror case of InsertColumn: removing the last id leaves columnCount at 1, so this is a
  // reset and not a column removal.
  const bool last = m_columnIds.size() == 1;
  if (last) beginResetModel();
  else beginRemoveColumns({}, index, index);
  m_columnIds.erase(m_columnIds.begin() + index);
  m_headers.erase(m_headers.begin() + index);
  if (last) endResetModel();
  else endRemoveColumns();
}

bool CListRowModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role) {
  if (orientation != Qt::Horizontal || (role != Qt::EditRole && role != Qt::DisplayRole)) return false;
  if (section < 0 || section >= static_cast<int>(m_headers.size())) return false;
  m_headers[static_cast<size_t>(section)] = value.toString();
  emit headerDataChanged(Qt::Horizontal, section, section);
  return true;
}

void CListRowModel::SetRows(std::vector<SRow> rows) {
  beginResetModel();
  m_rows = std::move(rows);
  // Permission to edit a label does not carry over to a new set of rows.
  m_editable = 0;
  endResetModel();
}

void CListRowModel::AppendRow(SRow row) {
  const int at = static_cast<int>(m_rows.size());
  beginInsertRows({}, at, at);
  m_rows.push_back(std::move(row));
  endInsertRows();
}

void CListRowModel::RemoveRow(int row) {
  if (row < 0 || row >= static_cast<int>(m_rows.size())) return;
  beginRemoveRows({}, row, row);
  m_rows.erase(m_rows.begin() + row);
  endRemoveRows();
}

int CListRowModel::FindRow(DWORD handle) const {
  // A linear search, so the cost grows with the list; the first match wins.
  for (size_t row = 0; row < m_rows.size(); ++row)
    if (m_rows[row].handle == handle) return static_cast<int>(row);
  return -1;
}

void CListRowModel::SetName(int row, const QString& name) {
  // The row is used as an index unchecked, so callers pass one that exists, for example a FindRow
  // result that is not -1. The whole row is repainted because the owner's texts for the other
  // cells may have changed with the name.
  m_rows[static_cast<size_t>(row)].name = name;
  emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

void CListRowModel::SetCut(int row, bool cut) {
  // An unchanged state sends no signal and so costs no repaint.
  if (m_rows[static_cast<size_t>(row)].cut == cut) return;
  m_rows[static_cast<size_t>(row)].cut = cut;
  emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

void CListRowModel::Sort(const std::function<bool(DWORD, DWORD)>& less) {
  // This has to come before persistentIndexList is read, because views may create persistent
  // indexes in response to save their selection.
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  std::vector<int> order(m_rows.size());
  std::iota(order.begin(), order.end(), 0);
  // Row numbers are sorted instead of the rows themselves, which gives the mapping needed below;
  // rows that compare equal keep their order. The less function must be a strict ordering, false
  // for equal handles.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return less(m_rows[static_cast<size_t>(a)].handle, m_rows[static_cast<size_t>(b)].handle);
  });
  std::vector<SRow> sorted;
  sorted.reserve(m_rows.size());
  std::vector<int> newRowOf(m_rows.size());
  // order lists old rows by new position, and newRowOf is its inverse. Handles 30, 10, 20 sorted
  // ascending give order 1, 2, 0 and newRowOf 2, 0, 1, so an index on row 0 moves to row 2 with
  // its object.
  for (size_t position = 0; position < order.size(); ++position) {
    sorted.push_back(std::move(m_rows[static_cast<size_t>(order[position])]));
    newRowOf[static_cast<size_t>(order[position])] = static_cast<int>(position);
  }
  m_rows = std::move(sorted);
  const QModelIndexList before = persistentIndexList();
  QModelIndexList after;
  after.reserve(before.size());
  for (const QModelIndex& old : before) after.push_back(index(newRowOf[static_cast<size_t>(old.row())], old.column()));
  changePersistentIndexList(before, after);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}
