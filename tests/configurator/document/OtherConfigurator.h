#pragma once
// Another configurator on the same database: a process of its own (the program holds one document
// per process) that opens the file, changes the object at a location path and ends.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "configurator/database/DatabaseUIServices.h"
#include "configurator/document/DocumentUIServices.h"
#include "configurator/document/QuarnelConfiguratorDoc.h"
#include "platform/kernel/text.h"

namespace quarnel::test {

// Runs change on the object at location in another configurator; fails the test unless it succeeded.
inline void ChangeInOtherConfigurator(const std::string& database, const std::string& location,
                                      const std::string& table, const std::string& what,
                                      const std::function<bool(CQuarnelConfiguratorDoc&, CTagItem*)>& change) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Without user services: the child reaches no window or dialog of the parent.
    SetDocumentUIServices(nullptr);
    SetDatabaseUIServices(nullptr);
    CQuarnelConfiguratorDoc other;
    const bool open = other.OnOpenDocument(platform::text::ToWide(database).c_str()) != FALSE;
    CTagItem* item = open ? other.FindItemByLocationPath(location, table) : nullptr;
    _exit(item != nullptr && change(other, item) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other configurator " << what << " no " << location;
}

inline void DeleteInOtherConfigurator(const std::string& database, const std::string& location,
                                      const std::string& table) {
  ChangeInOtherConfigurator(database, location, table, "deleted", [](CQuarnelConfiguratorDoc& other, CTagItem* item) {
    return other.DeleteItem(item, nullptr, TRUE) != FALSE;
  });
}

// As a rename in the other configurator's tree: the object edited, its name set and saved.
inline void RenameInOtherConfigurator(const std::string& database, const std::string& location,
                                      const std::string& table, const std::string& name) {
  ChangeInOtherConfigurator(database, location, table, "renamed", [&name](CQuarnelConfiguratorDoc& other, CTagItem* item) {
    return other.BeginItemEdit(item, nullptr) && other.SetItemName(item, name) && other.SaveItemEdit(item, nullptr, TRUE);
  });
}

}  // namespace quarnel::test
