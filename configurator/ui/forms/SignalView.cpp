/*
 * Builds the form of a simulation signal and moves its values between the database row, the
 * members and the controls. A load fills the members in DBExchange before DoDataExchange shows
 * them; a save runs the two the other way round. Unit conversion belongs to DoDataExchange alone,
 * so the members stay in stored units.
 */
#include "configurator/ui/forms/SignalView.h"

#include <QGridLayout>
#include <QGroupBox>
#include <climits>
#include <cmath>

#include "configurator/ui/forms/DBExchange.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/Dialog.h"

namespace {

constexpr int kTemplateId = 24586;

double Pi() { return 4 * std::atan(1.0); }

}  // namespace

CSignalView::CSignalView() : CTagView(kTemplateId) {
  QGridLayout* body = GetBody();
  // With four rows to a column, Read count to Ramp fill the first column and Sine to Step the
  // second.
  QGroupBox* types = AddRadioGroup(QStringLiteral("&Type"), {{kReadCount, "Read count"},
                                                             {kWriteCount, "Write count"},
                                                             {kRandom, "Random"},
                                                             {kRamp, "Ramp"},
                                                             {kSine, "Sine"},
                                                             {kSquare, "Square"},
                                                             {kTriangle, "Triangle"},
                                                             {kStep, "Step"}},
                                   4);
  body->addWidget(types, 0, 0, 1, 2);
  AddEdit(body, 1, kPosition, QStringLiteral("&Position:"));
  AddEdit(body, 2, kAmplitude, QStringLiteral("&Amplitude:"));
  AddEdit(body, 3, kPeriod, QStringLiteral("P&eriod (ms):"));
  AddEdit(body, 4, kPhase, QStringLiteral("P&hase (deg):"));
  AddEdit(body, 5, kRatio, QStringLiteral("R&atio:"));
  CDialog::SetNumberOnly(AddEdit(body, 6, kNumSteps, QStringLiteral("# of &steps:")));
  OnClicks({kReadCount, kWriteCount, kRandom, kRamp, kSine, kSquare, kTriangle, kStep},
           [this] { UpdateSignalControls(); });
}

void CSignalView::DBExchange(CDBExchange& dbx) {
  DBX_Text(&dbx, "Name", m_name, TRUE);
  DBX_Int(&dbx, "Type", m_type, TRUE);
  DBX_Double(&dbx, "Position", m_position, TRUE);
  DBX_Double(&dbx, "Amplitude", m_amplitude, TRUE);
  DBX_Double(&dbx, "Period", m_period, TRUE);
  DBX_Double(&dbx, "Phase", m_phase, TRUE);
  DBX_Double(&dbx, "Ratio", m_ratio, TRUE);
  DBX_Int(&dbx, "NumSteps", m_numSteps, TRUE);
}

void CSignalView::DoDataExchange(CDataExchange* pDX) {
  DDX_Text(pDX, kNameControl, m_name);
  DDV_MaxChars(pDX, m_name, 50);
  DDX_Radio(pDX, {kReadCount, kWriteCount, kRandom, kRamp, kSine, kSquare, kTriangle, kStep}, m_type);
  DDX_Text(pDX, kPosition, m_position);
  DDX_Text(pDX, kAmplitude, m_amplitude);
  // A stored period of 0.25 shows as 250 and a phase of pi/2 as 90. The shown values live in
  // locals, so the members keep their units.
  double periodMs = m_period * 1000;
  double phaseDegrees = m_phase * 180 / Pi();
  DDX_Text(pDX, kPeriod, periodMs);
  DDX_Text(pDX, kPhase, phaseDegrees);
  DDX_Text(pDX, kRatio, m_ratio);
  DDX_Text(pDX, kNumSteps, m_numSteps);
  DDV_MinMaxInt(pDX, m_numSteps, 2, INT_MAX);
  // Written back on a save only; on a load the round trip could alter the last digits of the
  // stored values.
  if (pDX->m_bSaveAndValidate) {
    m_period = periodMs / 1000;
    m_phase = phaseDegrees / 180 * Pi();
  }
  // Must follow DDX_Radio, since on a load the buttons it sets decide what is enabled.
  UpdateSignalControls();
}

// Reads the buttons rather than m_type, which still holds the old choice when a click calls this
// between exchanges. Random enables position and amplitude; Square adds period, phase and ratio;
// the two counts enable nothing.
void CSignalView::UpdateSignalControls() {
  const bool periodic = IsChecked(kRamp) || IsChecked(kSine) || IsChecked(kSquare) || IsChecked(kTriangle) ||
                        IsChecked(kStep);
  const bool generated = periodic || IsChecked(kRandom);
  EnableControl(kPosition, generated);
  EnableControl(kAmplitude, generated);
  EnableControl(kPeriod, periodic);
  EnableControl(kPhase, periodic);
  EnableControl(kRatio, IsChecked(kSquare) || IsChecked(kTriangle));
  EnableControl(kNumSteps, IsChecked(kStep));
}
