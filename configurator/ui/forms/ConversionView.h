/*
 * Declares the conversion form, whose members hold the values between the item's columns and the
 * controls.
 */
#pragma once
// The form of a conversion: linear or square-root scaling between the raw and the engineering
// range, and clamping.

#include <string>

#include "configurator/ui/forms/TagView.h"

class CConversionView : public CTagView {
 public:
  // The ids follow no button order, so the position of a radio button comes from the lists in
  // DoDataExchange and cannot be computed from its id.
  enum : int {
    kTypeNone = 1081,
    kTypeLinear = 1079,
    kTypeSquareRoot = 1077,
    kLowEU = 1084,
    kHighEU = 1085,
    kLowIR = 1086,
    kHighIR = 1087,
    kClampNone = 1082,
    kClampOnEU = 1076,
    kClampAsSpecified = 1078,
    kLowClamp = 1088,
    kHighClamp = 1075,
  };

  CConversionView();
  const char* GetFormClassName() const override { return "CConversionView"; }
  void DBExchange(CDBExchange& dbx) override;
  BOOL UseLargeIcons() override { return TRUE; }
  virtual void UpdateConversionControls();

 protected:
  void DoDataExchange(CDataExchange* pDX) override;

 private:
  std::wstring m_name;
  // Position of the chosen type button, which is also the stored code.
  int m_type = 0;
  double m_lowEU = 0;
  double m_highEU = 0;
  double m_lowIR = 0;
  double m_highIR = 0;
  int m_clamping = 0;
  double m_lowClamp = 0;
  double m_highClamp = 0;
};
