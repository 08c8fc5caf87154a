/*
 * Lists the records of an import that pass a filter and shows the selected record's error text in
 * full below the list. ShowRecords stores the caller's result list by pointer, has OnInitDialog
 * fill the controls and then runs the dialog. Each row carries the index of its record in that
 * list, which is how OnSelectionChanged gets back from a row to the record. OnSave works the other
 * way: it writes the texts of the rows and does not look at the records.
 */
#include "configurator/exchange/CsvImportInfoDetailsDlg.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>
#include <vector>

#include "configurator/exchange/CSVSaveImportResults.h"
#include "configurator/exchange/CsvImportStrings.h"
#include "configurator/exchange/ExchangeStrings.h"
#include "configurator/exchange/ImportReportBitmaps.h"
#include "platform/kernel/text.h"
#include "platform/ui/DialogTexts.h"
#include "platform/ui/WaitCursor.h"
#include "platform/ui/core/MessageBox.h"
#include "platform/ui/core/StringTable.h"
#include "platform/ui/core/framework.h"

namespace {

// Data of column 0 under this role: the record's index in m_results, not its line number.
constexpr int kRecordRole = Qt::UserRole;
constexpr int kMaxColumnWidth = 500;
// Positions in m_images. OnInitDialog adds the bitmaps in this same order, so a change here needs
// the same change there.
constexpr int kImageDone = 0;
constexpr int kImageRejected = 1;
constexpr int kImageError = 2;

QString FromUtf8(const std::string& text) { return QString::fromStdString(text); }

// The list shows one line per row: every line break becomes one blank.
QString OneLine(const std::string& text) {
  // CR LF goes first; replaced after the single characters, it would leave two blanks. "a\r\nb\nc"
  // becomes "a b c".
  QString line = FromUtf8(text);
  line.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
  line.replace(QLatin1Char('\n'), QLatin1Char(' '));
  line.replace(QLatin1Char('\r'), QLatin1Char(' '));
  return line;
}

}  // namespace

CCsvImportInfoDetailsDlg::CCsvImportInfoDetailsDlg(QWidget* parent) : CDialog(kTemplateId, parent) {
  setWindowTitle(QStringLiteral("File Import results - detail view"));
  auto* layout = new QVBoxLayout(this);
  m_list = new QTreeWidget(this);
  SetControlId(m_list, kListId);
  m_list->setRootIsDecorated(false);
  m_list->setSelectionMode(QAbstractItemView::SingleSelection);
  m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_list->setAllColumnsShowFocus(true);
  m_list->setUniformRowHeights(true);
  m_list->setIconSize(QSize(16, 16));
  // The headings take no clicks, so the rows keep the order by line number that OnInitDialog gives
  // them.
  m_list->header()->setSectionsClickable(false);
  m_list->header()->setStretchLastSection(false);
  layout->addWidget(m_list, 1);
  layout->addWidget(new QLabel(QStringLiteral("Error Description:"), this));
  m_description = new QPlainTextEdit(this);
  SetControlId(m_description, kDescriptionId);
  m_description->setReadOnly(true);
  m_description->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  m_description->setMaximumHeight(m_description->fontMetrics().lineSpacing() * 5);
  layout->addWidget(m_description);
  auto* buttons = new QHBoxLayout;
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  SetControlId(ok, IDOK);
  ok->setDefault(true);
  auto* save = new QPushButton(QStringLiteral("&Save..."), this);
  SetControlId(save, kSaveId);
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(save);
  layout->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(save, &QPushButton::clicked, this, [this] { OnSave(); });
  connect(m_list, &QTreeWidget::itemSelectionChanged, this, [this] { OnSelectionChanged(); });
  // Comes last, when all controls exist and have their English texts.
  TranslateDialogTexts(*this);
}

std::string CCsvImportInfoDetailsDlg::ActionText(const CCSVInfo& record) {
  // A rejection by its reason, from none to an invalid location.
  static constexpr UINT kRejections[] = {IDS_CSV_RESULT_REJECTED, IDS_CSV_RESULT_ERROR_OCCURRED,
                                         IDS_CSV_RESULT_ALREADY_EXISTS, IDS_CSV_RESULT_DOES_NOT_EXIST,
                                         IDS_CSV_RESULT_INVALID_LOCATION};
  UINT id = 0;
  if (record.action == CCSVInfo::kInserted) {
    id = IDS_CSV_RESULT_INSERTED;
  } else if (record.action == CCSVInfo::kUpdated) {
    id = IDS_CSV_RESULT_UPDATED;
  } else if (record.action == CCSVInfo::kRejected) {
    // The reason indexes kRejections, so it is checked at both ends first. Reason 2 gives
    // IDS_CSV_RESULT_ALREADY_EXISTS; 5 or -1 lies outside the five entries and gives the plain
    // "Rejected". The array follows the reasons, not the string numbers: 50063 stands before
    // 50062.
    const bool known = record.reason >= 0 && record.reason < static_cast<int>(std::size(kRejections));
    id = known ? kRejections[record.reason] : IDS_CSV_RESULT_REJECTED;
  } else {
    return std::string();
  }
  return platform::text::ToUtf8(LoadResString(id));
}

int CCsvImportInfoDetailsDlg::ActionImage(const CCSVInfo& record) {
  switch (record.action) {
    case CCSVInfo::kRejected:
      return record.reason == CCSVInfo::kErrorOccurred ? kImageError : kImageRejected;
    case CCSVInfo::kInserted:
    case CCSVInfo::kUpdated:
      return kImageDone;
    default:
      return -1;
  }
}

// The kinds overlap: a record rejected for an error passes kRejected as well as kErrors, so the
// lists of the two kinds share it. An unknown filter still lets records without an action through,
// as they are tested first.
bool CCsvImportInfoDetailsDlg::PassesFilter(const CCSVInfo& record, int filter) {
  if (record.action == 0) return true;
  switch (filter) {
    case kRead:
      return true;
    case kRejected:
      return record.action == CCSVInfo::kRejected;
    case kInserted:
      return record.action == CCSVInfo::kInserted;
    case kUpdated:
      return record.action == CCSVInfo::kUpdated;
    case kErrors:
      return record.action == CCSVInfo::kRejected && record.reason == CCSVInfo::kErrorOccurred;
    default:
      return false;
  }
}

int CCsvImportInfoDetailsDlg::ShowRecords(const CCSVInfoList* results, int filter, const std::string& inputFile,
                                          const std::string& errorFile) {
  // Only the pointer is kept. The list must stay alive and unchanged while the dialog runs, since
  // selecting a row reads the record again by its index.
  m_results = results;
  m_filter = filter;
  m_inputFile = inputFile;
  m_errorFile = errorFile;
  // Filled before the run, so that whoever runs the dialog finds it complete.
  OnInitDialog();
  return DoModal();
}

void CCsvImportInfoDetailsDlg::OnInitDialog() {
  const CWaitCursor wait;
  // The pictures are loaded on the first filling only; the rows are rebuilt on each one, so
  // ShowRecords can be called again on the same dialog.
  if (!m_images.IsCreated()) {
    m_images.Create(16, 16, CImageList::kColorDDB | CImageList::kMask, 3, 0);
    for (UINT bitmap : {IDB_RESULT_DONE, IDB_RESULT_REJECTED, IDB_RESULT_ERROR})
      m_images.Add(LoadImportReportBitmap(bitmap), kReportMaskColor);
  }
  m_list->clear();
  QStringList headings;
  // The headings are read by counting up from the first one, so their string numbers must follow
  // each other without a gap, in column order.
  for (UINT i = 0; i < CCSVSaveImportResults::kColumnCount; ++i)
    headings << QString::fromStdWString(LoadResString(IDS_CSV_RESULT_FIRST_HEADING + i));
  m_list->setHeaderLabels(headings);
  m_list->headerItem()->setTextAlignment(0, Qt::AlignRight | Qt::AlignVCenter);

  std::vector<size_t> shown;
  if (m_results != nullptr) {
    for (size_t i = 0; i < m_results->GetCount(); ++i)
      if (PassesFilter((*m_results)[i], m_filter)) shown.push_back(i);
  }
  std::stable_sort(shown.begin(), shown.end(),
                   [this](size_t a, size_t b) { return (*m_results)[a].line < (*m_results)[b].line; });

  const QFontMetrics metrics = m_list->fontMetrics();
  // Widths in pixels, starting from the headings. A cell widens its column up to kMaxColumnWidth
  // at most, while a heading counts in full. A cell of 620 under a heading of 90 counts as 500,
  // and with the margin of 16 added below the column gets 516, or 526 if it is column 0.
  std::vector<int> widths;
  for (const QString& heading : headings) widths.push_back(metrics.horizontalAdvance(heading));
  QList<QTreeWidgetItem*> rows;
  for (size_t index : shown) {
    const CCSVInfo& record = (*m_results)[index];
    auto* row = new QTreeWidgetItem;
    row->setText(0, QString::number(record.line));
    row->setTextAlignment(0, Qt::AlignRight | Qt::AlignVCenter);
    row->setText(1, FromUtf8(record.location));
    row->setText(2, FromUtf8(record.itemName));
    row->setText(3, FromUtf8(ActionText(record)));
    row->setText(4, OneLine(record.errorText));
    if (const int image = ActionImage(record); image >= 0) row->setIcon(0, QIcon(m_images.GetImage(image)));
    row->setData(0, kRecordRole, QVariant::fromValue(static_cast<qulonglong>(index)));
    for (int column = 0; column < CCSVSaveImportResults::kColumnCount; ++column) {
      const int width = std::min(metrics.horizontalAdvance(row->text(column)), kMaxColumnWidth);
      widths[column] = std::max(widths[column], width);
    }
    rows.append(row);
  }
  // The list takes ownership of the rows here.
  m_list->addTopLevelItems(rows);
  for (int column = 0; column < CCSVSaveImportResults::kColumnCount; ++column)
    m_list->header()->resizeSection(column, widths[column] + 16 + (column == 0 ? 10 : 0));
  if (!rows.isEmpty()) m_list->setCurrentItem(rows.front());
  // Called directly too, because an empty list selects nothing and the description of an earlier
  // filling would otherwise stay.
  OnSelectionChanged();
}

void CCsvImportInfoDetailsDlg::OnSelectionChanged() {
  const QList<QTreeWidgetItem*> selected = m_list->selectedItems();
  if (selected.isEmpty() || m_results == nullptr) {
    m_description->clear();
    return;
  }
  // The text comes from the record, since the row's cell has lost its line breaks in OneLine.
  const size_t index = selected.front()->data(0, kRecordRole).toULongLong();
  QString text = FromUtf8((*m_results)[index].errorText);
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  m_description->setPlainText(text);
}

void CCsvImportInfoDetailsDlg::OnSave() {
  CCSVSaveImportResults file;
  std::string path;
  try {
    // FALSE for open asks for a file to save to; a cancelled dialog ends the save without a
    // message.
    if (!file.PromptAndOpen(path, false)) return;
    // One row of values serves the whole loop, as each pass overwrites all its cells.
    CCsvRow values(CCSVSaveImportResults::kColumnCount);
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
      const QTreeWidgetItem* row = m_list->topLevelItem(i);
      // The line number goes back from text to a number, so that it is written as an integer cell;
      // the other columns are written as strings.
      values[0] = CComVariant(static_cast<LONG>(row->text(0).toInt()));
      for (int column = 1; column < CCSVSaveImportResults::kColumnCount; ++column)
        values[column] = CComVariant(row->text(column).toStdWString().c_str());
      file.WriteRow(values);
    }
  } catch (const CFileException& error) {
    AfxMessageBox(LoadResString(IDS_CANT_EXPORT) + platform::text::ToWide(error.GetErrorMessage().substr(0, 1024)),
                  MB_ICONERROR);
  }
}
