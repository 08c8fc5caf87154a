#pragma once
// The form of a simulation signal. The period is shown in milliseconds and the phase in degrees;
// the row holds seconds and radians.

#include <string>

#include "configurator/ui/forms/TagView.h"

class CSignalView : public CTagView {
 public:
  enum : int {
    kReadCount = 1061,
    kWriteCount = 1055,
    kRandom = 1056,
    kRamp = 1057,
    kSine = 1058,
    kSquare = 1059,
    kTriangle = 1060,
    kStep = 1062,
    kPosition = 1064,
    kAmplitude = 1063,
    kPeriod = 1065,
    kPhase = 1066,
    kRatio = 1067,
    kNumSteps = 1068,
  };

  CSignalView();
  const char* GetFormClassName() const override { return "CSignalView"; }
  void DBExchange(CDBExchange& dbx) override;
  BOOL UseLargeIcons() override { return TRUE; }
  virtual void UpdateSignalControls();

 protected:
  void DoDataExchange(CDataExchange* pDX) override;

 private:
  std::wstring m_name;
  int m_type = 0;
  double m_position = 0;
  double m_amplitude = 0;
  // Seconds and radians, as stored.
  double m_period = 0;
  double m_phase = 0;
  double m_ratio = 0;
  int m_numSteps = 0;
};
