/*
 * Shows the outcome of a CSV import: the settings, five counts with a button each, and the notes.
 * The table kRows drives both halves of the work: the constructor builds one line of controls from
 * each entry, and OnInitDialog finds the same controls again by their ids to fill them.
 * ShowResults gathers counts and settings first, then fills the controls and runs the dialog. A
 * button hands its entry's filter to ShowDetails, which opens the list of those records over the
 * report.
 */
#include "configurator/exchange/CsvImportInfoDlg.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <iterator>
#include <utility>
#include <vector>

#include "configurator/exchange/CsvImportInfoDetailsDlg.h"
#include "configurator/exchange/ExchangeUI.h"
#include "configurator/exchange/ImportReportBitmaps.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/DialogTexts.h"
#include "platform/ui/core/framework.h"

namespace {

constexpr int kSettingsPicture = 1203;
constexpr int kInputFile = 1185;
constexpr int kCreateNewItems = 1184;
constexpr int kUpdateExistingItems = 1173;
constexpr int kStatisticsPicture = 1204;
constexpr int kSeparator = 1161;
constexpr int kOrPicture = 1223;
// What the import says of itself as a whole (where it stopped, what it left out).
constexpr int kNotes = 1225;

// One line of the statistics: pictures, label, number and its button.
struct SCountRow {
  // With two pictures the constructor puts the word "or" between them.
  std::vector<std::pair<int, UINT>> pictures;  // control id, bitmap
  // The 0 also tells OnInitDialog to leave the line's button enabled whatever the count.
  int label;                                   // 0: a label without id
  const char* text;
  int count;
  int button;
  const char* buttonText;
  int filter;
};

// The order is fixed by the array counts in OnInitDialog, which is matched to these entries by
// position. A new or moved line must be changed in both places.
const SCountRow kRows[] = {
    {{}, 0, "Read from input file:", 1186, 1191, "&...", CCsvImportInfoDetailsDlg::kRead},
    {{{1220, IDB_RESULT_DONE}}, 1199, "Inserted:", 1187, 1192, "...", CCsvImportInfoDetailsDlg::kInserted},
    {{{1221, IDB_RESULT_DONE}}, 1200, "Updated:", 1188, 1194, "...", CCsvImportInfoDetailsDlg::kUpdated},
    {{{1222, IDB_RESULT_ERROR}, {kOrPicture, IDB_RESULT_REJECTED}}, 1201, "Rejected:", 1189, 1195, "...",
     CCsvImportInfoDetailsDlg::kRejected},
    {{{1224, IDB_RESULT_ERROR}}, 1202, "Errors Occurred:", 1190, 1197, "...", CCsvImportInfoDetailsDlg::kErrors},
};

QLabel* Picture(QWidget* parent, int id) {
  auto* picture = new QLabel(parent);
  CDialog::SetControlId(picture, id);
  return picture;
}

QLineEdit* ReadOnlyEdit(QWidget* parent, int id, bool number) {
  auto* edit = new QLineEdit(parent);
  CDialog::SetControlId(edit, id);
  edit->setReadOnly(true);
  if (number) edit->setAlignment(Qt::AlignRight);
  return edit;
}

// A check box that only shows a setting: a click leaves it as it is.
class CShownSetting : public QCheckBox {
 public:
  CShownSetting(const char* text, QWidget* parent) : QCheckBox(QString::fromUtf8(text), parent) {}

 protected:
  // Qt calls this on a click to toggle the box. setChecked does not pass through it, so
  // OnInitDialog can still set the state, and the box needs no greying out.
  void nextCheckState() override {}
};

QCheckBox* ShownSetting(QWidget* parent, int id, const char* text) {
  auto* box = new CShownSetting(text, parent);
  CDialog::SetControlId(box, id);
  return box;
}

}  // namespace

CCsvImportInfoDlg::CCsvImportInfoDlg(QWidget* parent) : CDialog(kTemplateId, parent) {
  setWindowTitle(QStringLiteral("File Import results"));
  auto* layout = new QVBoxLayout(this);

  auto* settings = new QGroupBox(QStringLiteral("Used Import settings"), this);
  auto* settingsGrid = new QGridLayout(settings);
  settingsGrid->addWidget(Picture(settings, kSettingsPicture), 0, 0, 2, 1, Qt::AlignTop);
  settingsGrid->addWidget(new QLabel(QStringLiteral("Input file:"), settings), 0, 1);
  settingsGrid->addWidget(ReadOnlyEdit(settings, kInputFile, false), 0, 2, 1, 2);
  settingsGrid->addWidget(ShownSetting(settings, kCreateNewItems, "Create new items"), 1, 2);
  settingsGrid->addWidget(ShownSetting(settings, kUpdateExistingItems, "Update existing items"), 1, 3);
  settingsGrid->setColumnStretch(2, 1);
  layout->addWidget(settings);

  auto* statistics = new QGroupBox(QStringLiteral("Record Statistics"), this);
  auto* grid = new QGridLayout(statistics);
  grid->addWidget(Picture(statistics, kStatisticsPicture), 0, 0, Qt::AlignTop);
  int line = 0;
  for (const SCountRow& row : kRows) {
    if (line == 1) {
      auto* separator = new QFrame(statistics);
      SetControlId(separator, kSeparator);
      separator->setFrameShape(QFrame::HLine);
      separator->setFrameShadow(QFrame::Sunken);
      grid->addWidget(separator, line++, 1, 1, 4);
    }
    auto* pictures = new QHBoxLayout;
    for (size_t i = 0; i < row.pictures.size(); ++i) {
      if (i > 0) pictures->addWidget(new QLabel(QStringLiteral("or"), statistics));
      pictures->addWidget(Picture(statistics, row.pictures[i].first));
    }
    pictures->addStretch(1);
    grid->addLayout(pictures, line, 1);
    auto* label = new QLabel(QString::fromUtf8(row.text), statistics);
    if (row.label != 0) SetControlId(label, row.label);
    grid->addWidget(label, line, 2);
    grid->addWidget(ReadOnlyEdit(statistics, row.count, true), line, 3);
    auto* button = new QPushButton(QString::fromUtf8(row.buttonText), statistics);
    SetControlId(button, row.button);
    const int filter = row.filter;
    // The connection is made before there are results. ShowDetails reads m_results only when
    // clicked, so it gets those of the latest ShowResults.
    connect(button, &QPushButton::clicked, this, [this, filter] { ShowDetails(filter); });
    grid->addWidget(button, line++, 4);
  }
  layout->addWidget(statistics);

  auto* notes = new QLabel(this);
  SetControlId(notes, kNotes);
  notes->setWordWrap(true);
  // A note can quote headings taken from the file; with QLabel's automatic format a text that
  // looks like markup would be rendered as such.
  notes->setTextFormat(Qt::PlainText);
  notes->setTextInteractionFlags(Qt::TextSelectableByMouse);
  notes->hide();
  layout->addWidget(notes);

  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  SetControlId(ok, IDOK);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  layout->addWidget(ok, 0, Qt::AlignRight);
  TranslateDialogTexts(*this);
}

int CCsvImportInfoDlg::ShowResults(const CCSVInfoList* results, const std::string& inputFile,
                                   const std::string* errorFile) {
  // The list is not copied and must outlive the dialog's run, as the details dialogs read it
  // through this pointer.
  m_results = results;
  m_inputFile = inputFile;
  m_errorFile = errorFile != nullptr ? *errorFile : std::string();
  // Reset first, so that a call without results shows zeros and not the counts of the call before.
  m_counts = SCSVResultCounts();
  if (results != nullptr) results->CountResults(m_counts);
  // The settings are read from the options at this moment, so the report has to be opened before
  // they change again.
  const SCsvOptions options = CurrentCsvOptions();
  m_insertNewItems = options.InsertNewItems;
  m_updateExistingItems = options.UpdateExistingItems;
  // Filled before the run, so that whoever runs the dialog finds it complete.
  OnInitDialog();
  return DoModal();
}

void CCsvImportInfoDlg::OnInitDialog() {
  // The casts in this method are unchecked: each id must belong to the widget class the
  // constructor created for it.
  static_cast<QLineEdit*>(FindControl(this, kInputFile))->setText(QString::fromStdString(m_inputFile));
  static_cast<QCheckBox*>(FindControl(this, kCreateNewItems))->setChecked(m_insertNewItems != FALSE);
  static_cast<QCheckBox*>(FindControl(this, kUpdateExistingItems))->setChecked(m_updateExistingItems != FALSE);
  // In the order of kRows; counts[i] belongs to kRows[i].
  const int counts[] = {m_counts.read, m_counts.inserted, m_counts.updated, m_counts.rejected, m_counts.errors};
  for (size_t i = 0; i < std::size(kRows); ++i) {
    const SCountRow& row = kRows[i];
    static_cast<QLineEdit*>(FindControl(this, row.count))->setText(QString::number(counts[i]));
    // The records read can always be listed: also the lines that are no records.
    if (row.label == 0) continue;
    // With nothing inserted, for example, button 1192 and label 1199 are disabled, while the edit
    // field still shows 0.
    FindControl(this, row.button)->setEnabled(counts[i] != 0);
    FindControl(this, row.label)->setEnabled(counts[i] != 0);
  }
  QStringList notes;
  if (m_results != nullptr)
    for (const std::string& note : m_results->GetNotes()) notes << QString::fromStdString(note);
  auto* shown = static_cast<QLabel*>(FindControl(this, kNotes));
  // One note per line. Without notes the label is hidden and takes no room in the layout.
  shown->setText(notes.join('\n'));
  shown->setVisible(!notes.isEmpty());
  // Taken from the palette at each filling, so the pictures are matched to the colours in force
  // when the report opens.
  const QColor face = palette().color(QPalette::Button);
  static_cast<QLabel*>(FindControl(this, kSettingsPicture))
      ->setPixmap(MapLightGrey(LoadImportReportBitmap(IDB_IMPORT_SETTINGS), face));
  static_cast<QLabel*>(FindControl(this, kStatisticsPicture))
      ->setPixmap(MapLightGrey(LoadImportReportBitmap(IDB_IMPORT_STATISTICS), face));
  for (const SCountRow& row : kRows)
    for (const auto& [id, bitmap] : row.pictures)
      static_cast<QLabel*>(FindControl(this, id))->setPixmap(MapLightGrey(LoadImportReportBitmap(bitmap), face));
}

void CCsvImportInfoDlg::ShowDetails(int filter) {
  // A new dialog for each click, run modally on top of the report. Null results are passed on as
  // they are: the button of the records read stays enabled even then, and the details dialog shows
  // an empty list.
  CCsvImportInfoDetailsDlg details(this);
  details.ShowRecords(m_results, filter, m_inputFile, m_errorFile);
}
