/*
 * Decorates a connection it owns: each IMonitorConnection call goes to real_, and the results of
 * the two take methods also pass through Observed on their way back to the caller. The observer
 * runs synchronously on the taking thread and cannot alter the result.
 */
#pragma once
// A monitor connection passing every call on to another one and telling an observer of each take
// (whether a record was taken, and which).

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "configurator/document/MonitorConnection.h"

namespace quarnel::test {

class CObservedConnection : public IMonitorConnection {
 public:
  using Observer = std::function<void(bool taken, const SMonitorUpdate& update)>;

  CObservedConnection(std::unique_ptr<IMonitorConnection> real, Observer observer)
      : real_(std::move(real)), observer_(std::move(observer)) {}
  BOOL Connect(const CLSID& clsid) override { return real_->Connect(clsid); }
  void Disconnect() override { real_->Disconnect(); }
  BOOL AddItems(const std::vector<SMonitoredItem>& items) override { return real_->AddItems(items); }
  BOOL RemoveItems(const std::vector<DWORD>& handles) override { return real_->RemoveItems(handles); }
  BOOL ResolveItemID(const std::vector<std::string>& names, std::string& itemID) override {
    return real_->ResolveItemID(names, itemID);
  }
  bool TakeNext(SMonitorUpdate& update) override { return Observed(real_->TakeNext(update), update); }
  bool TakeByHandle(DWORD handle, SMonitorUpdate& update) override {
    return Observed(real_->TakeByHandle(handle, update), update);
  }
  bool IsLost() override { return real_->IsLost(); }

 private:
  // Runs after the real take, because its result is an argument here, so the observer sees the
  // record as the caller will get it. When taken is false the record holds whatever the caller had
  // in it or the real connection left there, so observers check taken first.
  bool Observed(bool taken, const SMonitorUpdate& update) {
    observer_(taken, update);
    return taken;
  }
  std::unique_ptr<IMonitorConnection> real_;
  Observer observer_;
};

}  // namespace quarnel::test
