/*
 * Declares a form whose members hold a device's settings between the screen and the database
 * record, both exchanges working on the same members. The parameters choice is the exception, as
 * it lives in its combo, and m_templates exchanges its own part.
 */
#pragma once
// The form of a Modbus slave device: address, model, custom parameters, timeouts, merge limits
// and the template it follows.

#include <string>

#include "configurator/ui/forms/TagView.h"
#include "configurator/ui/forms/TemplateControls.h"

class QComboBox;

class CDeviceView : public CTagView {
 public:
  enum : int {
    kAddress = 1076,
    kSimulate = 1083,
    kParameters = 1013,
    kReadTimeout = 1054,
    kWriteTimeout = 1056,
    kTimeoutsToSuspend = 1078,
    kSuspendPeriod = 1080,
    kMaxMergeBits = 1058,
    kMaxMergeWords = 1060,
    // Must equal the id of the first entry in kModels, since UpdateParametersControl finds the
    // custom button by it.
    kCustom = 1004,
  };

  CDeviceView();
  const char* GetFormClassName() const override { return "CDeviceView"; }
  void DBExchange(CDBExchange& dbx) override;
  BOOL UseLargeIcons() override { return TRUE; }
  virtual void UpdateParametersControl();

 protected:
  void DoDataExchange(CDataExchange* pDX) override;

 private:
  std::wstring m_name;
  int m_address = 0;
  int m_simulate = 0;
  int m_type = 0;
  int m_readTimeout = 0;
  int m_writeTimeout = 0;
  int m_timeoutsToSuspend = 0;
  UINT m_suspendPeriod = 0;
  int m_maxMergeBits = 0;
  int m_maxMergeWords = 0;
  QComboBox* m_pParameters = nullptr;
  CTemplateControls m_templates;
};
