#pragma once
// The real configurator application on a temporary registry and folder of databases, with every
// message box recorded and answered by the test.

#include <gtest/gtest.h>

#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "configurator/document/QuarnelConfiguratorDoc.h"
#include "configurator/ui/app/QuarnelConfiguratorApp.h"
#include "platform/kernel/text.h"
#include "platform/ui/FrameWnd.h"
#include "platform/ui/SingleDocTemplate.h"
#include "tests/support/TempRegistry.h"
#include "tests/support/ui/DatabaseFolder.h"
#include "tests/support/ui/MessageBoxRecorder.h"
#include "tests/support/ui/RegistryProbe.h"

namespace quarnel::test {

inline const std::string kUserKey = "Software\\Brevant\\QuarnelConfigurator";
inline const std::string kRuntimeConfiguration = "Software\\Brevant\\Ardentis and Ardentis\\Configuration";

class ConfiguratorTest : public ::testing::Test {
 protected:
  // Runs the program with arguments; look runs once its event loop has started and then closes
  // the main window (unless look has ended the program itself). Answers the exit code.
  int RunWith(const std::vector<std::wstring>& arguments, std::function<void()> look = {}) {
    // Gone with the call: a run that never starts its loop leaves nothing for the next one.
    QTimer start;
    start.setSingleShot(true);
    QObject::connect(&start, &QTimer::timeout, [this, &look] {
      if (look) look();
      if (app_.GetMainWnd() != nullptr) app_.GetMainWnd()->close();
    });
    start.start(0);
    return app_.Run(arguments);
  }

  CQuarnelConfiguratorDoc* Document() const {
    return static_cast<CQuarnelConfiguratorDoc*>(app_.GetDocTemplate()->GetDocument());
  }
  std::wstring Title() const { return app_.GetMainWnd()->windowTitle().toStdWString(); }

  // The objects a test starts from, made as the program's edits make them.
  CTagLevel* RootRow(const std::string& table) const {
    for (CTagLevel* level : Document()->GetRoot()->GetChildLevels())
      if (level->GetTable()->TableName == table) return level;
    return nullptr;
  }
  CTagItem* Add(CTagLevel* parent, int type, const wchar_t* name) const {
    if (parent == nullptr) return nullptr;
    CTagItem* item = Document()->InsertNewItem(parent, type);
    if (item == nullptr || !Document()->SetItemValueByName(item, "Name", CComVariant(name), FALSE) ||
        !Document()->SaveItemEdit(item, nullptr, TRUE))
      return nullptr;
    return item;
  }
  CTagLevel* AddLevel(CTagLevel* parent, int type, const wchar_t* name) const {
    return dynamic_cast<CTagLevel*>(Add(parent, type, name));
  }

  static void SetActive(const char* name, const std::wstring& path) {
    WriteText(HKEY_LOCAL_MACHINE, kRuntimeConfiguration, name, platform::text::ToUtf8(path));
  }

  TempRegistry registry_;
  DatabaseFolder folder_;
  MessageBoxRecorder boxes_;
  CQuarnelConfiguratorApp app_;
};

}  // namespace quarnel::test
